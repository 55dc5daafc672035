// The skinned window of one rack slot: a module's panel (every module panel class
// derives from it), the chain header, or a filler slot without a module. It owns the
// background, the small buttons, the parameter bridge to the module, the popup
// commands, module parameter files and the edge drag that reorders or deletes.
//
// Writing a module panel:
//   class eq8_gui : public qelModulePanel {
//   public:
//       eq8_gui(qelGenericGUI* gui, Zed_miscCoreAccess* core, Zed_miscNativeAccess* engine, const wxPoint& pos)
//           : qelModulePanel(gui, core, engine, pos) {}
//       wxString OnGetBackgroundBitmap() override { return "eq8_background.jpg"; }
//       bool OnCreatePanelAndControls() override
//       {   const bool ok = loadSkinPanel("IDS_EQ8_GUI");
//           gain = dynamic_cast<qelControl*>(FindWindow(XRCID("IDS_GAIN")));  // ...
//           Layout();
//           return ok; }
//       void OnReflectPresetOnGUI() override;  // paramFromCore -> control->setValue
//       // knob handler: paramToCore(id, control->getValue(), true)
//   };
//   qelRegisterModulePanel<eq8_gui>("eq8");  // in the GUI library's start-up
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelAudioPlugin/qelCoreSeams.h"

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include <vector>

// Every scroll event of the skin control named name, for an event table.
#define QEL_ALL_SCROLL(name, handler)                   \
    EVT_COMMAND_SCROLL_TOP(XRCID(name), handler)        \
    EVT_COMMAND_SCROLL_BOTTOM(XRCID(name), handler)     \
    EVT_COMMAND_SCROLL_LINEUP(XRCID(name), handler)     \
    EVT_COMMAND_SCROLL_LINEDOWN(XRCID(name), handler)   \
    EVT_COMMAND_SCROLL_PAGEUP(XRCID(name), handler)     \
    EVT_COMMAND_SCROLL_PAGEDOWN(XRCID(name), handler)   \
    EVT_COMMAND_SCROLL_THUMBTRACK(XRCID(name), handler) \
    EVT_COMMAND_SCROLL_THUMBRELEASE(XRCID(name), handler) \
    EVT_COMMAND_SCROLL_CHANGED(XRCID(name), handler)

class qelBitmap;
class qelControl;
class qelPushButton;
class qelFilmStripControl;
class qelGenericGUI;
class wxMenu;
enum class qelChainPlace;

// Button mask bits (OnGetButtonsMask).
enum : int {
    QEL_BUTTON_LOAD = 1,
    QEL_BUTTON_SAVE = 2,
    QEL_BUTTON_MONO_STEREO = 4,
    QEL_BUTTON_SPARE = 8,
    QEL_BUTTON_TWEAK = 16,
    QEL_BUTTON_BYPASS = 32,
    QEL_BUTTON_NORMALIZE = 64,
};

// Width of the drag handles at each side of a module panel, in pixels.
constexpr int QEL_PANEL_EDGE = 32;
constexpr int QEL_PANEL_WIDTH = 750;
constexpr int QEL_SLOT_HEIGHT = 64;

class qelModulePanel : public wxPanel, public qelPanelHandle {
public:
    qelModulePanel(qelGenericGUI* gui, Zed_miscCoreAccess* core, Zed_miscNativeAccess* engine,
                   const wxPoint& position);
    ~qelModulePanel() override;

    // qelPanelHandle
    // Parked by the editor while a modal window is open, destroyed at once otherwise.
    bool Destroy() override;
    void reflectPresetOnGUI(bool sync) override;
    // Documentation snapshot (qelModuleSnapshot.h): nothing unless the panel is set up
    // and "docs/skins" exists beside the shared folder.
    void saveSnapshotOfModule(int category) override;
    wxWindow* panelWindow() override { return this; }

    // Hooks, in slot order.
    virtual void OnEnableDisableControls();
    virtual int OnGetButtonsMask();
    virtual wxString OnGetBackgroundBitmap();
    virtual bool OnCreatePanelAndControls();
    virtual bool OnCreateEmptyPanelAndControls();
    virtual void OnDebugToggle(wxCommandEvent& event);
    virtual wxPoint getPreferredButtonPosition();
    virtual void OnReflectPresetOnGUI();

    // Builds the window once: background, skin panel, small buttons; true when the
    // full panel was built (a second call answers true and does nothing).
    bool setUpPanel();
    void MoveY(int y);
    qelGenericGUI* getMainGUI();
    int getButtonsMask();
    // resource root + "/skins/" + OnGetBackgroundBitmap(), or empty.
    wxString getBackgroundBitmap();
    // Loads the skin panel resource into this panel with the editor as parent.
    bool loadSkinPanel(const wxString& resourceName);

    // Parameter bridge (the module, or the engine's own parameters without one).
    void paramToCore(int id, bool value, bool notifyHost);
    void paramToCore(int id, int value, bool notifyHost);
    void paramToCore(int id, float value, bool notifyHost);
    void paramToCore(int id, const wxString& value, bool notifyHost);
    bool paramFromCore(int id, bool& value);
    bool paramFromCore(int id, int& value);
    bool paramFromCore(int id, float& value);
    bool paramFromCore(int id, float* values, int count);
    bool paramFromCore(int id, wxString& value);

    void doEnableDisableAllControls();

    // Commands.
    int askUserChooseModule(qelChainPlace place);
    // Module parameter files. Load checks the whole file before the module changes
    // (false with a message when it does not fit); save writes through a temporary
    // file (false with a message when it cannot be written).
    bool loadModuleParameters(const wxString& path);
    bool saveModuleParameters(const wxString& path);
    // resource root + "/moduleparams".
    static wxString moduleParamsFolder();
    // Opens the popup menu of the panel face (prepared from the skin's menu).
    void openPopupMenu();
    // The skin's popup menu with its entries checked and enabled for this module; null without one.
    wxMenu* preparePopupMenu();

    // Event handlers.
    void OnPaint(wxPaintEvent& event);
    void OnVisualControlEraseBackground(wxEraseEvent&) {}
    void OnMouseClick(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event) { event.Skip(); }
    void OnMove(wxMoveEvent& event) { event.Skip(); }
    void OnReplaceModule(wxCommandEvent& event);
    void OnInsertModuleBefore(wxCommandEvent& event);
    void OnInsertModuleAfter(wxCommandEvent& event);
    void OnInsertModuleLast(wxCommandEvent& event);
    void OnDeleteModule(wxCommandEvent& event);
    void OnDeleteAllModules(wxCommandEvent& event);
    void OnResetPreset(wxCommandEvent& event);
    void OnLoadPreset(wxCommandEvent& event);
    void OnSavePreset(wxCommandEvent& event);
    void OnForceMono(wxCommandEvent& event);
    void OnForceStereo(wxCommandEvent& event);
    void OnToggleMonoStereo(wxCommandEvent& event);
    void OnTweak(wxCommandEvent& event);
    void OnTweakMenu(wxCommandEvent& event);
    void OnEnable(wxCommandEvent& event);
    void OnMidiLearnControl(wxCommandEvent& event);
    void OnMidiClearControl(wxCommandEvent& event);
    void OnAsyncReflectPresetOnGUI(wxCommandEvent& event);
    void OnDebugToggleEvent(wxCommandEvent& event) { OnDebugToggle(event); }

    // Dragging (edge zones).
    bool isDragging() const { return m_bDragging; }
    bool isDeletePending() const { return m_bDeletePending; }
    qelModulePanel* dropTarget() const { return m_pDropPanel; }
    // The stock cursor the panel set last.
    wxStockCursor shownCursor() const { return m_nCursor; }
    // The drag canvas (the editor's picture with the overlay), null outside a drag.
    const qelBitmap* dragCanvas() const { return m_pDragCanvas; }

    // The background this panel paints: its own, or the editor's filler image.
    const qelBitmap* paintedBackground() const;

    qelGenericGUI* m_pGUI;
    qelBitmap* m_pBackground = nullptr;
    qelBitmap* m_pBorrowedBackground = nullptr;
    qelBitmap* m_pMoveMarker = nullptr;
    qelBitmap* m_pDeleteMarker = nullptr;
    bool m_bDeletePending = false;
    Zed_miscCoreAccess* m_pCore;
    Zed_miscNativeAccess* m_pZedPlugin;
    int m_nPosX;
    int m_nPosY;
    qelPushButton* m_pDebugToggle = nullptr;
    qelFilmStripControl* m_pDebugAdjust = nullptr;
    bool m_bSetUp = false;
    bool m_bDragging = false;
    int m_nDragStartY = 0;
    int m_nBandTop = 0;
    int m_nBandBottom = 0;
    qelModulePanel* m_pDropPanel = nullptr;
    qelPushButton* m_pLoadButton = nullptr;
    qelPushButton* m_pSaveButton = nullptr;
    qelPushButton* m_pMonoStereoButton = nullptr;
    qelPushButton* m_pTweakButton = nullptr;
    qelPushButton* m_pBypassButton = nullptr;
    qelBitmap* m_pDragSnapshot = nullptr;
    qelBitmap* m_pDragCanvas = nullptr;
    int m_nLastParamId = -1;
    wxStockCursor m_nCursor = wxCURSOR_ARROW;

protected:
    // Shows the prepared popup menu (takes it); tests record instead.
    virtual void showPopupMenu(wxMenu* menu);
    // Asks the user for a module parameter file (empty: cancelled).
    virtual wxString chooseModuleParamFile(bool forSaving, const wxString& title);
    // Posts a chain command to the editor window (module in the client data).
    void postToEditor(const char* command, int stockIndex);
    // The module's chain position (-1 for the chain header).
    int moduleIndex();
    void skipAndResume();

private:
    template <typename V>
    void sendToCore(int id, V value, bool notifyHost);
    void addSmallButtons(wxPoint origin);
    void addDebugButtons();
    void bindChildrenToBackground();
    void startDrag(int y);
    // The painted background in the toolkit's form, and the image it was made from.
    wxBitmap m_paintBitmap;
    const qelBitmap* m_pPaintSource = nullptr;
    void endDrag();
    void freeDragImages();
    bool isEdge(int x) const;
    void showCursor(wxStockCursor cursor);

    wxDECLARE_EVENT_TABLE();
};

// Builds every skin panel of resource class "wxPanel" in place of the toolkit's own
// handler: a module panel keeps the position its editor gave it.
class wxPanelXmlHandler2 : public wxXmlResourceHandler {
public:
    wxPanelXmlHandler2();
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(wxPanelXmlHandler2);
};

// Shows the choose-module dialog over parent with the catalogue copy (entries whose
// flag is false are not offered) opened on a category; answers the chosen entry's
// catalogue index or -1. Installed by the GUI library (the chooser dialog).
using qelModuleChooser = int (*)(wxWindow* parent, Zed_miscNativeAccess* engine,
                                 const std::vector<MODULE_CORE_INFO>& cores, int startCategory);
void qelSetModuleChooser(qelModuleChooser chooser);
qelModuleChooser qelGetModuleChooser();

// The editor window behind an editor link (null for a link that is not one).
qelGenericGUI* qelEditorOf(qelEditorLink* link);

// Registers the panel class P (constructed from editor, module, engine, position) as
// the panel factory of a module name.
template <class P>
void qelRegisterModulePanel(const char* moduleName)
{
    qelRegisterPanelFactory(moduleName, [](qelEditorLink* editor, Zed_miscCoreAccess* module,
                                           Zed_miscNativeAccess* engine,
                                           const qelPanelPosition& position) -> qelPanelHandle* {
        return new P(qelEditorOf(editor), module, engine, wxPoint(position.x, position.y));
    });
}
