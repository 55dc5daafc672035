// The dialog in which the user picks a module: category buttons along the top, one
// card per module of the chosen category (logo, name, description, "Select") below.
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"

#include <wx/dialog.h>

#include <vector>

class wxBoxSizer;
class wxPanel;
class wxScrolledWindow;

// The category shown (by id); survives the dialog and is shared by every chooser.
extern int g_selectedModuleCategory;

// Replaces "(R)", "(C)" and "(TM)", and the Windows-1252 forms of the three signs,
// by the Unicode signs.
void qelPseudoAndWin2NativeRCTM(wxString& text);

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

    static int columnsForScreenWidth(int width) { return width >= 810 ? 2 : 1; }
    // Screen width in pixels (tests replace it); null restores the real screen.
    static void setScreenWidthProvider(int (*provider)());

    static constexpr int kSelectBaseId = 20000;
    static constexpr int kCategoryBaseId = 21000;

private:
    void CreateControls();
    void OnSelectModule(wxCommandEvent& event);
    void OnSelectCategory(wxCommandEvent& event);

    int m_nSelectedModule = -1;
    wxPanel* m_pModuleGrid = nullptr;
    bool m_bCentred = false;
    std::vector<MODULE_CORE_CATEGORIES> m_categories;
    std::vector<MODULE_CORE_INFO> m_modules;
    wxBoxSizer* m_pCategorySizer = nullptr;
    wxScrolledWindow* m_pScrolledWindow = nullptr;
    int m_iColumns = 1;

    wxDECLARE_DYNAMIC_CLASS(chooseModuleDialog);
    wxDECLARE_EVENT_TABLE();
};
