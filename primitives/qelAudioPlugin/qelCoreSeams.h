// Seams through which the engine core reaches GUI things without depending on
// GUI code. The GUI library fills them at start-up; tests fill them with recorders.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

class Zed_miscCoreAccess;
class Zed_miscNativeAccess;
class wxWindow;

// What skinned controls call on mouse presses; the engine's object brackets host
// automation gestures with them.
class qelControlCallback {
public:
    virtual void OncbOnMouseLeftClickDown() = 0;
    virtual void OncbOnMouseLeftClickUp() = 0;
    virtual void OncbOnMouseMove() = 0;

protected:
    ~qelControlCallback() = default;
};

// Where a new panel is placed inside the editor, in pixels.
struct qelPanelPosition {
    int x = 0;
    int y = 0;
};

// A module panel (or the chain header panel) as the core sees it. GUI panels
// implement it beside their window base; Destroy() has wxWindow's signature so
// one override serves both bases.
class qelPanelHandle {
public:
    // Removes the panel window (deferred by the toolkit).
    virtual bool Destroy() = 0;
    // false: post a refresh to the GUI thread and return at once (any thread);
    // true: refresh now (GUI thread only).
    virtual void reflectPresetOnGUI(bool synchronous) = 0;
    // Documentation snapshot of a set-up panel (GUI thread, inside the engine's
    // snapshot run): picture, logo, descriptor page, registration skeletons.
    virtual void saveSnapshotOfModule(int /*category*/) {}
    // The panel's window, parent of the dialogs its module opens; null without one.
    virtual wxWindow* panelWindow() { return nullptr; }

protected:
    ~qelPanelHandle() = default;
};

// The editor window as the engine sees it. Every call only posts a command to
// the GUI thread and returns; none builds or touches windows on the caller's thread.
class qelEditorLink {
public:
    // Posts "IDS_ASYNC_REFRESH_MODULES": the rack is rebuilt on the GUI thread.
    virtual void postRefreshModules() = 0;
    // Rebuilds the rack now (GUI thread only; the snapshot run needs the panels at once).
    // An editor that cannot rebuild synchronously posts the rebuild.
    virtual void refreshModulesNow() { postRefreshModules(); }
    // The chain header panel's reflectPresetOnGUI(false): posts "IDS_ASYNC_REFLECT_GUI".
    virtual void postReflectGUI() = 0;
    // Posts "IDS_LOAD_DEFAULT_CABINET" with the impulse path as text and the module
    // as client data. The module is only compared with the chain, never dereferenced.
    virtual void postLoadDefaultCabinet(const wxString& impulsePath, Zed_miscCoreAccess* module) = 0;
    // The editor's CPU-load notification (percent, -1 when no stream runs).
    virtual void sayCPU(float load) = 0;
    // Marks a rebuild as pending (program loading calls it before changing the chain).
    virtual void freezeGUI() {}
    // Posts a refill of the chain header's program and bank lists to the GUI thread.
    virtual void postRefreshHeaderLists() {}

    // GUI thread only: the engine's own editor operations.
    // Creates the editor window and its first rack; called once, right after construction.
    virtual bool createPanel() { return true; }
    // Repaints the whole editor.
    virtual void refreshEditor() {}
    // The chain header panel, null before the first rebuild.
    virtual qelPanelHandle* getChainHeader() { return nullptr; }
    // Destroys the editor window (the engine's OnDestroyGUI).
    virtual void destroyEditor() {}

protected:
    ~qelEditorLink() = default;
};

// Panel factories, one per module name ("eq8", "utl_splitter_b", ...). A module
// whose OnGetGUI is not overridden asks the factory registered under its name.
using qelPanelFactory = qelPanelHandle* (*)(qelEditorLink* editor, Zed_miscCoreAccess* module,
                                            Zed_miscNativeAccess* engine, const qelPanelPosition& position);
void qelRegisterPanelFactory(const char* moduleName, qelPanelFactory factory);
// Null when no factory is registered under the name.
qelPanelFactory qelFindPanelFactory(const char* moduleName);
void qelClearPanelFactories();

// Builds the product's editor window for an engine inside a parent window (without
// creating its panel: the engine calls createPanel once it has stored the editor).
// Installed by the GUI library; without one the engine has no editor.
using qelEditorFactory = qelEditorLink* (*)(Zed_miscNativeAccess* engine, wxWindow* parent);
void qelSetEditorFactory(qelEditorFactory factory);
qelEditorFactory qelGetEditorFactory();

// Entry kinds of the tweak dialog's circuit board.
enum : int {
    QEL_TWEAK_GENFILTER = 1,          // filter record with float blocks
    QEL_TWEAK_FREQUENCY_RESPONSE = 3, // analysis row
    QEL_TWEAK_THD = 7,                // analysis row
    QEL_TWEAK_OSCILLOSCOPE = 9,       // analysis row
    QEL_TWEAK_CABINETBOX = 10,        // CABINETBOX_SET
    QEL_TWEAK_PICTURE = 11,
    QEL_TWEAK_SPEAKERS = 12,          // CABINETBOX_SET in record, SPEAKER_MODEL_SET in block
    QEL_TWEAK_MIKING = 13,            // MIKING_SET
    QEL_TWEAK_SUPPLY = 14,
    QEL_TWEAK_TUBE = 15,
    QEL_TWEAK_TONESTACK = 16,
    QEL_TWEAK_IR = 17,                // analysis row
    QEL_TWEAK_TRANSFORMER = 18,
    QEL_TWEAK_FEEDBACK = 19,
    QEL_TWEAK_GENFILTER_DOUBLE = 22,  // filter record with double blocks
    QEL_TWEAK_SIGNALIO = 24,
    QEL_TWEAK_TRANSIENT = 25,         // analysis row
};

template <typename T, int P>
class qelcGenfilter;

// One circuit-board entry with everything the dialog's full addTweak forms carry.
struct qelTweakEntry {
    int kind = 0;
    const char* picture = nullptr;  // skin file of a picture entry
    const char* caption = nullptr;  // null: the dialog's own caption for the kind
    void* record = nullptr;         // settings record inside the module's preset, edited in place
    void* block = nullptr;          // the block's editor interface (Zed_qelcTube*, ...), or null
    int option = 0;                 // tone stack: its number argument; filter: the disabled controls
    int blockCount = 0;             // filter: live blocks from block on that follow the record
    int x = -1;                     // position hints (tubes pass 0, 0)
    int y = -1;
    // Filter items: the live blocks of the record's precision (the other one null);
    // option then carries the controller flags and blockCount the filter count.
    qelcGenfilter<float, 0>* filterFloat = nullptr;
    qelcGenfilter<double, 1>* filterDouble = nullptr;
    int tubeOptions = 0;            // tube items: the editor's option bits (bit 0: plate-to-grid feedback)
};

// The tweak dialog's list as a module's setupTweakableList sees it: one addTweak
// per editable component, naming its kind, its picture and its settings record.
// The dialog keeps a current column that every entry takes; nextColumn advances it.
class qelTweakSink {
public:
    virtual void addTweak(int kind, const char* picture, void* record) = 0;
    virtual void addTweakEntry(const qelTweakEntry& entry) { addTweak(entry.kind, entry.picture, entry.record); }
    virtual void nextColumn() {}

protected:
    ~qelTweakSink() = default;
    // addTweak for a sink that takes every entry through addTweakEntry.
    void addTweakAsEntry(int kind, const char* picture, void* record)
    {
        qelTweakEntry entry;
        entry.kind = kind;
        entry.picture = picture;
        entry.record = record;
        addTweakEntry(entry);
    }
};

// Opens the tweak window for a module (one at a time). Installed by the GUI library;
// without one nothing opens and the call answers false.
using qelTweakDialogOpener = bool (*)(Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine);
void qelSetTweakDialogOpener(qelTweakDialogOpener opener);
bool qelOpenTweakDialog(Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine);

class wxWindow;

// The MIDI-map dialog as the engine sees it while it runs the dialog modally.
class qelMidiMapDialogHandle {
public:
    // Any thread (the one delivering MIDI, inside the engine's lock): takes the
    // message when the dialog waits for one; touches no window and allocates nothing.
    virtual bool learnMidiMessage(unsigned char status, unsigned char data1, unsigned char data2) = 0;
    // GUI thread: the modal run, then the window's destruction.
    virtual int runModal() = 0;
    virtual void destroyDialog() = 0;

protected:
    ~qelMidiMapDialogHandle() = default;
};
// Makes the dialog for a module index and parameter id (-1 and -1: the whole list),
// already bound to the engine. Installed by the GUI library; without it nothing opens.
using qelMidiMapDialogFactory = qelMidiMapDialogHandle* (*)(wxWindow* parent, Zed_miscNativeAccess* engine,
                                                          int moduleIndex, int paramId);
void qelSetMidiMapDialogFactory(qelMidiMapDialogFactory factory);
qelMidiMapDialogFactory qelGetMidiMapDialogFactory();

// Opens the about window: a picture with the given lines over it, closing by itself.
// Installed by the GUI library; without one nothing opens and the call answers false.
using qelAboutOpener = void (*)(wxWindow* parent, const wxString& picturePath, const wxArrayString& lines);
void qelSetAboutOpener(qelAboutOpener opener);
bool qelOpenAboutWindow(wxWindow* parent, const wxString& picturePath, const wxArrayString& lines);
