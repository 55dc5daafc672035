// The tweak window: a module's circuit board with one icon per editable
// component and a row of analysis tools. The module describes itself through
// setupTweakableList; a click opens the component's editor, modal, on the
// module's own record, and re-prepares the module after the editors that
// change what its blocks are built from.
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModalHost.h"
#include "primitives/qelAudioPlugin/gui/qelModuleDialogGuard.h"
#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelBase/qelTypes.h"

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <atomic>
#include <memory>
#include <vector>

class qelBitmap;
class qelFontBunch;
class qelModulePanel;
class wxBoxSizer;
class Zed_miscCoreAccess;
class Zed_qelcTube;
class Zed_qelcPowerSupply;
class Zed_qelcSignalIO;
struct GENFILTER_SET;
struct TUBE_SET;
struct TONESTACK_SET;
struct RECTIFIER_SET;
struct TRANSFORMER_SET;
struct SIGNALIO_SET;

// One item of the board, in list order (composition and hit-test order).
struct TWEAK_PARAM {
    int kind = 0;
    void* record = nullptr;
    const char* caption = nullptr;  // not owned; null: none
    int x = -1;                     // icon centre on the board; -1, -1: placed in its column
    int y = -1;
    int column = -1;                // -1: top row
    std::unique_ptr<qelBitmap> icon;
    int argument = 0;               // filter: controller flags; tube: option bits
    void* block = nullptr;          // speakers: the speaker model record
    int option = 0;                 // filter: the filter count
    qelcGenfilter<float, 0>* filterFloat = nullptr;
    qelcGenfilter<double, 1>* filterDouble = nullptr;
};

class tweakModuleDialog : public wxDialog, public qelTweakSink {
public:
    enum : int { kWindowId = 10010 };
    static constexpr int kBoardWidth = 750;
    static constexpr int kBoardHeight = 402;
    static constexpr int kColumnStep = 64;
    static constexpr int kTopRowY = 40;
    static constexpr int kBoardMargin = 10;  // free board around the outermost icons

    tweakModuleDialog();
    // parent: the module panel of the module to tweak.
    tweakModuleDialog(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxSize(400, 300), long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~tweakModuleDialog() override;

    bool Create(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();

    // qelTweakSink: what the modules call while CreateControls runs.
    void addTweak(int kind, const char* picture, void* record) override;
    void addTweakEntry(const qelTweakEntry& entry) override;
    void nextColumn() override { ++currentColumn; }

    // The typed forms of the kind table.
    void addTweak(GENFILTER_SET* set, qelcGenfilter<float, 0>* filter, int option, const char* caption,
                  int argument);
    void addTweak(GENFILTER_SET* set, qelcGenfilter<double, 1>* filter, int option, const char* caption,
                  int argument);
    void addTweak(TUBE_SET* set, const char* caption, Zed_qelcTube* tube, int ignored, int argument);
    void addTweak(TONESTACK_SET* set, const char* caption, int ignored, int x, int y);
    void addTweak(RECTIFIER_SET* set, Zed_qelcPowerSupply* ignored);
    void addTweak(TRANSFORMER_SET* set);
    void addTweak(float32le* feedback);
    void addTweak(SIGNALIO_SET* set, Zed_qelcSignalIO* io);
    void addTweak(const wxString& file, const char* caption, int x, int y);
    void addTweakFrequencyAnalysis();
    void addTweakTHDanalysis();
    void addTweakOscilloscope();
    void addTweakTransient();
    void addTweakIR();

    // The board that holds the whole circuit (the board picture's size at least),
    // worked out from the items before they are placed.
    wxSize boardSize() const;
    // Places the column items on the board picture (needs the picture).
    void setXandY();
    // Index of the item under the window point, or -1.
    int mouseInsideWhichTweakRect(int x, int y) const;
    // The hover caption of an item ("" for none).
    wxString hoverCaption(int index) const;
    // The click on an item: its editor, modal, then the re-prepare where the kind needs it.
    void openItem(int index);
    // The module left the chain: nothing of it is touched any more.
    bool isDetached() const { return guard.isDetached(); }

    const std::vector<TWEAK_PARAM>& getItems() const { return items; }
    int getHoveredItem() const { return hoveredItem; }
    // The composed board picture, null before the first paint.
    const qelBitmap* getBoard() const { return boardBitmap.get(); }
    // Where the board is drawn in the window.
    wxPoint boardOrigin() const;
    Zed_miscCoreAccess* moduleCore() const;
    // How many times the board was composed (once per window).
    int compositions() const { return composeCount; }
    // The window's picture as painted, with the frame and caption of the hovered item.
    wxImage renderPicture();

    // Whether a kind's editor changes what the module's blocks are built from.
    static bool needsPrepare(int kind);
    // The tube type's display name ("" outside 0 to 17).
    static const char* tubeTypeName(int type);

    int currentColumn = 0;

    void OnCloseWindow(wxCloseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnCancelClick(wxCommandEvent& event);

    wxBitmap GetBitmapResource(const wxString&) { return wxNullBitmap; }
    wxIcon GetIconResource(const wxString&) { return wxNullIcon; }
    static bool ShowToolTips() { return true; }

private:
    void clearMembers();
    wxSize boardExtent{kBoardWidth, kBoardHeight};
    void append(TWEAK_PARAM item);
    void loadIcon(TWEAK_PARAM& item, const wxString& file);
    void composeBoard();
    void drawOverlay(wxDC& dc);
    void updateHover(int x, int y);
    void reloadCabinetPicture(TWEAK_PARAM& item);
    void reprepare();

    // The module's release reaches the window at once unless one of its editors
    // is open; that editor ends first, and the window follows when it returns.
    class Guard : public qelModuleDialogGuard {
    public:
        explicit Guard(tweakModuleDialog* window) : qelModuleDialogGuard(window), window(window) {}
        void release() { qelModuleDialogGuard::onModuleRemoved(); }

    protected:
        void onModuleRemoved() override
        {
            if (window->editorsOpen.load() == 0) release();
        }

    private:
        tweakModuleDialog* window;
    };

    std::vector<TWEAK_PARAM> items;
    int topRowX = 10;
    int hoveredItem = -1;
    std::unique_ptr<qelBitmap> boardBitmap;
    wxBitmap boardPainted;
    int composeCount = 0;
    wxBoxSizer* boardSizer = nullptr;
    std::unique_ptr<qelFontBunch> fontBunch;
    autoModalWindow modalGuard;
    qelModulePanel* parentPanel = nullptr;
    std::atomic<int> editorsOpen{0};
    Guard guard{this};

    wxDECLARE_DYNAMIC_CLASS(tweakModuleDialog);
    wxDECLARE_EVENT_TABLE();
};

// The GUI library's tweak opener: the window for a module's panel, modal; false
// when the module has no panel to open it over.
bool qvOpenTweakWindow(Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine);
// The window's title: the module's name as the user knows it, then "Tweak".
wxString qvTweakWindowTitle(Zed_miscCoreAccess* module);
// The module panel of a module in the chain, or null.
qelModulePanel* qvPanelOfModule(Zed_miscCoreAccess* module);
