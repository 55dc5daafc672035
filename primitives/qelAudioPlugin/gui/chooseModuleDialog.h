// The dialog in which the user picks a module: category buttons along the top, one
// card per module of the chosen category (logo, name, description, "Select") below.
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"

#include <wx/dialog.h>

#include <string>
#include <utility>
#include <vector>

class wxBoxSizer;
class wxPanel;
class wxScrolledWindow;
class Zed_miscCoreAccess;

// The category shown (by id); survives the dialog and is shared by every chooser.
extern int g_selectedModuleCategory;
// What the default-cabinet rule will do for a module that names a cabinet, in the
// chain the chooser is opened over; the module panel sets it before it opens one.
extern wxString g_chooserCabinetNote;
// Where a chosen module goes: at the end of the chain, or before, after or in
// place of a module.
enum class qelChainPlace { last, before, after, replace };
// The modules the default-cabinet rule counts as cabinets.
bool qelIsCabinetModule(const char* name);
// That sentence for the engine's chain as it is, for a module placed at `at`
// (ignored for the end of the chain).
wxString qelDefaultCabinetNote(Zed_miscNativeAccess* engine, Zed_miscCoreAccess* at, qelChainPlace place);
// A card's description followed by the cabinet note (in place of the promise that
// cards of earlier versions end with).
wxString qelCardWithCabinetNote(wxString description, const wxString& note);

// Replaces "(R)", "(C)" and "(TM)", and the Windows-1252 forms of the three signs,
// by the Unicode signs.
void qelPseudoAndWin2NativeRCTM(wxString& text);

// The title a user knows a module by: the "Module name" of its card file in the
// skins, or the catalogue name when the card has none.
wxString qelModuleTitle(const std::string& name);

class chooseModuleDialog : public wxDialog {
public:
    chooseModuleDialog();
    chooseModuleDialog(wxWindow* parent, int id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                       const wxSize& size = wxSize(-1, 512), long style = wxDEFAULT_DIALOG_STYLE);
    bool Create(wxWindow* parent, int id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxSize(-1, 512), long style = wxDEFAULT_DIALOG_STYLE);

    // Copies both lists, shows `category` unless it is -1, builds the category bar and the cards.
    void loadCategoriesAndModules(const std::vector<MODULE_CORE_CATEGORIES>& categories,
                                  const std::vector<MODULE_CORE_INFO>& modules, int category);
    // The modules (by index in the list) that name a default cabinet: their cards
    // end with the cabinet note. Before loadCategoriesAndModules.
    void setNamesDefaultCabinet(std::vector<bool> names) { m_namesCabinet = std::move(names); }
    void PopulateScrollWindow();
    // The card of module `index`, or null when the module is switched off.
    wxPanel* createOneModulePanel(wxWindow* parent, int index);
    void pressButtonInGroup(int category);

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    // The chosen module's index in the caller's list, -1 without a choice.
    int getSelectedModule() const { return m_nSelectedModule; }
    wxPanel* moduleGrid() const { return m_pModuleGrid; }
    int columns() const { return m_iColumns; }
    wxScrolledWindow* scrolledArea() const { return m_pScrolledWindow; }
    // Where a wheel turn of notches (positive: up) moves the view from pixel row top:
    // from one card row's top to the next.
    int wheelTarget(int top, int notches) const;

    static int columnsForScreenWidth(int width) { return width >= 810 ? 2 : 1; }
    // Screen width in pixels (tests replace it); null restores the real screen.
    static void setScreenWidthProvider(int (*provider)());

    static constexpr int kSelectBaseId = 20000;
    static constexpr int kCategoryBaseId = 21000;

private:
    void CreateControls();
    void OnSelectModule(wxCommandEvent& event);
    void OnSelectCategory(wxCommandEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

    int m_nSelectedModule = -1;
    wxPanel* m_pModuleGrid = nullptr;
    bool m_bCentred = false;
    std::vector<MODULE_CORE_CATEGORIES> m_categories;
    std::vector<MODULE_CORE_INFO> m_modules;
    wxBoxSizer* m_pCategorySizer = nullptr;
    wxScrolledWindow* m_pScrolledWindow = nullptr;
    int m_iColumns = 1;
    std::vector<bool> m_namesCabinet;
    std::vector<int> m_rowHeights;  // of the card grid shown, in pixels
    int m_wheelRotation = 0;        // part of a notch not acted on yet

    wxDECLARE_DYNAMIC_CLASS(chooseModuleDialog);
    wxDECLARE_EVENT_TABLE();
};
