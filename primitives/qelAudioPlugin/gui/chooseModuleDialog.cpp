/*
 * Lets the user pick a module from cards sorted by category and keeps the choice as an index into
 * the module list. After Create, loadCategoriesAndModules copies both lists, builds the category
 * buttons and fills the scrolled area; each change of category builds that area anew. Card texts
 * and logos come from the skins folder, with fallbacks for missing files. Button ids carry the
 * data: a base plus the category id or the module index, which the handlers subtract again. The
 * current category is a global, so it outlives the dialog.
 */
#include "primitives/qelAudioPlugin/gui/chooseModuleDialog.h"

#include "primitives/qelAudioPlugin/gui/qelLauncher.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelStatic/qelStatic.h"
#include "primitives/qelTextFile/qelTextFile.h"

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

int g_selectedModuleCategory = 0;
// While this is empty, card descriptions stay as their files give them.
wxString g_chooserCabinetNote;

namespace {
constexpr int kScrolledAreaId = 10019;
constexpr int kAreaHeight = 512;
// Every card has this width, so the dialog keeps one width whatever the category.
constexpr int kCardWidth = 410;
// When set, replaces the system's screen width, which decides the number of card columns.
int (*g_screenWidth)() = nullptr;

int screenWidth() { return g_screenWidth ? g_screenWidth() : wxSystemSettings::GetMetric(wxSYS_SCREEN_X); }

// A card file that is missing is reported once per run, not at every fill of its category.
bool firstReportOf(const wxString& path)
{
    static std::set<std::string> reported;
    // The insertion succeeds only for a path not seen before. Logo and .ini paths share the set
    // but differ in name, so each gets its own report.
    return reported.insert(std::string(path.utf8_str())).second;
}
}  // namespace

// Changes the text in place: "Amp(TM)" ends in the single trademark sign. Matching is
// case-sensitive, so "(tm)" stays.
void qelPseudoAndWin2NativeRCTM(wxString& text)
{
    const wxUniChar registered(0x00AE), copyright(0x00A9), trademark(0x2122);
    text.Replace("(R)", registered);
    text.Replace("(C)", copyright);
    text.Replace("(TM)", trademark);
    // Windows-1252 bytes that reached the text as Latin-1: 0xAE and 0xA9 already are
    // the Unicode signs; 0x99 becomes the C1 control U+0099.
    text.Replace(wxUniChar(0x0099), trademark);
}

// Gives the internal name unchanged when the .ini file is missing, cannot be opened or yields an
// empty title, so the result is empty only for an empty name.
wxString qelModuleTitle(const std::string& name)
{
    const wxString internal = wxString::FromUTF8(name.c_str());
    const wxString iniPath = wxString::FromUTF8(g_resourceDirectory) + "/skins/" + internal + ".ini";
    wxString title;
    if (wxFileExists(iniPath)) {
        qelTextFile file;
        file.forceUtf8(true);
        if (file.Open(iniPath)) title = file.getFirstMatchingValue("Module name", internal);
    }
    if (title.empty()) return internal;
    qelPseudoAndWin2NativeRCTM(title);
    return title;
}

// Works on its own copy of the description. "Warm tone. Brings its cabinet." with the note "Uses
// yours." becomes "Warm tone. Uses yours."; without that ending the note is simply added after a
// space.
wxString qelCardWithCabinetNote(wxString description, const wxString& note)
{
    // Cards copied into the shared folder by an earlier version promise the cabinet
    // whatever the chain holds; the note says what really happens instead.
    if (description.EndsWith(" Brings its cabinet.")) description.RemoveLast(wxStrlen(" Brings its cabinet."));
    return description + " " + note;
}

wxIMPLEMENT_DYNAMIC_CLASS(chooseModuleDialog, wxDialog);

// Each range covers 1000 ids, so module indices and category ids must stay within 0 to 999 for
// their buttons to be handled.
wxBEGIN_EVENT_TABLE(chooseModuleDialog, wxDialog)
    EVT_COMMAND_RANGE(chooseModuleDialog::kSelectBaseId, chooseModuleDialog::kSelectBaseId + 999,
                      wxEVT_BUTTON, chooseModuleDialog::OnSelectModule)
    EVT_COMMAND_RANGE(chooseModuleDialog::kCategoryBaseId, chooseModuleDialog::kCategoryBaseId + 999,
                      wxEVT_BUTTON, chooseModuleDialog::OnSelectCategory)
wxEND_EVENT_TABLE()

chooseModuleDialog::chooseModuleDialog() = default;

chooseModuleDialog::chooseModuleDialog(wxWindow* parent, int id, const wxString& caption, const wxPoint& position,
                                       const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

void chooseModuleDialog::setScreenWidthProvider(int (*provider)()) { g_screenWidth = provider; }

bool chooseModuleDialog::Create(wxWindow* parent, int id, const wxString& caption, const wxPoint& position,
                                const wxSize& size, long style)
{
    // Stays -1 unless a Select button is pressed, which tells a closed dialog from a choice.
    m_nSelectedModule = -1;
    m_pModuleGrid = nullptr;
    m_pCategorySizer = nullptr;
    m_pScrolledWindow = nullptr;
    m_categories.clear();
    m_modules.clear();
    // Makes the first fill centre the dialog again, once its real size is known.
    m_bCentred = false;
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, position, size, style, "dialog");
    CreateControls();
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void chooseModuleDialog::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    m_pCategorySizer = new wxBoxSizer(wxHORIZONTAL);
    top->Add(m_pCategorySizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_pScrolledWindow = new wxScrolledWindow(this, kScrolledAreaId, wxDefaultPosition, wxSize(-1, kAreaHeight),
                                             wxNO_BORDER | wxHSCROLL | wxVSCROLL, "panel");
    m_pScrolledWindow->SetBackgroundColour(*wxWHITE);
    // No scroll range yet; PopulateScrollWindow sets it from the size of the cards.
    m_pScrolledWindow->SetScrollbars(1, 1, 0, 0);
    // The toolkit's own wheel step is a few pixels; a notch here moves one card row.
    m_pScrolledWindow->Bind(wxEVT_MOUSEWHEEL, &chooseModuleDialog::OnMouseWheel, this);
    top->Add(m_pScrolledWindow, 0, wxGROW | wxALL, 5);
    // An invisible spacer that keeps the dialog at least 400 pixels wide.
    top->Add(400, 1, 0, wxALIGN_CENTER_HORIZONTAL);
}

// Create must have run, since the buttons go into the sizer made there. Each call appends a button
// per category, so one call per Create is expected. The lists are copied and the caller need not
// keep them.
void chooseModuleDialog::loadCategoriesAndModules(const std::vector<MODULE_CORE_CATEGORIES>& categories,
                                                  const std::vector<MODULE_CORE_INFO>& modules, int category)
{
    m_categories = categories;
    m_modules = modules;
    // -1 keeps the category chosen last, also from an earlier dialog.
    if (category != -1) g_selectedModuleCategory = category;
    for (const MODULE_CORE_CATEGORIES& c : m_categories) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        m_pCategorySizer->Add(column, 0, wxALIGN_CENTER_VERTICAL);
        // The id is built from c.id, not from the position in the list, so it matches the category
        // value stored in the modules.
        auto* button = new qelPushButton(this, kCategoryBaseId + c.id, wxDefaultPosition, wxSize(64, 64), wxNO_BORDER,
                                         wxDefaultValidator, "control");
        button->setType(c.buttonType);
        button->setToolTip(wxEmptyString, false);
        button->setBitmapPath("skins");
        button->loadBitmaps();
        button->setHSLModifiers(wxEmptyString);
        button->group = 1;
        button->sticky = true;
        column->Add(button, 0, wxALIGN_CENTER_HORIZONTAL);
        auto* label = new qelStaticText(this, wxID_ANY, wxDefaultPosition, wxSize(64, 14), wxNO_BORDER,
                                        wxDefaultValidator, "control");
        label->setLabel(c.name);
        label->setAdditionalID_int(kCategoryBaseId + c.id);
        column->Add(label, 0, wxALIGN_CENTER_HORIZONTAL);
    }
    Fit();
    Layout();
    pressButtonInGroup(g_selectedModuleCategory);
}

void chooseModuleDialog::pressButtonInGroup(int category)
{
    // The cast gives null when no button has this id; the cards are still filled for the current
    // g_selectedModuleCategory.
    if (auto* button = dynamic_cast<qelPushButton*>(wxWindow::FindWindowById(kCategoryBaseId + category, this)))
        button->press(true, false);
    PopulateScrollWindow();
}

// Replaces the whole card panel. Pressing a button and choosing the category are left to the
// callers; this reads g_selectedModuleCategory.
void chooseModuleDialog::PopulateScrollWindow()
{
    QSCOPE("PopulateScrollWindow");
    m_pScrolledWindow->Scroll(0, 0);
    // Drawing is held back until Thaw, so the removal and rebuilding of the cards does not
    // flicker. Any return added in between would leave the window frozen.
    Freeze();
    if (m_pModuleGrid) m_pModuleGrid->Destroy();
    m_pModuleGrid = new wxPanel(m_pScrolledWindow, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    const int width = screenWidth();
    m_iColumns = columnsForScreenWidth(width);
    QLOG(QLS_STATUS, "Screen width is %d pixels. Using %d columns in module chooser", width, m_iColumns);
    auto* grid = new wxFlexGridSizer(m_iColumns, 0, 0);
    m_pModuleGrid->SetSizer(grid);
    for (size_t i = 0; i < m_modules.size(); ++i) {
        // Without categories the filter is off and all available modules appear.
        if (!m_categories.empty() && m_modules[i].category != g_selectedModuleCategory) continue;
        // The card gets the index in m_modules, not its place in the grid. If module 7 is the
        // first card shown, its button still carries kSelectBaseId + 7.
        if (wxPanel* card = createOneModulePanel(m_pModuleGrid, static_cast<int>(i))) grid->Add(card, 0, 0);
    }
    grid->Fit(m_pModuleGrid);
    m_pModuleGrid->Layout();
    const wxSize size = m_pModuleGrid->GetSize();
    m_rowHeights.clear();
    // Taken after the layout, when the heights are final; wheelTarget builds its stops from them.
    for (int h : grid->GetRowHeights()) m_rowHeights.push_back(h);
    m_pScrolledWindow->SetVirtualSize(size);
    // As wide as a full row of cards whatever this category holds.
    const int rowWidth = std::max(size.x, m_iColumns * kCardWidth);
    m_pScrolledWindow->SetMinSize(wxSize(rowWidth + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X), kAreaHeight));
    // One vertical scroll unit is one pixel, so the wheel can stop exactly at a row's top. Coarser
    // units would round those positions.
    m_pScrolledWindow->SetScrollbars(10, 1, 1, size.y, 0, 0);
    Thaw();
    GetSizer()->Fit(this);
    Layout();
    Refresh(true);
    Update();
    // Only the first fill moves the dialog; later category changes leave it where the user put it.
    if (!m_bCentred) {
        CentreOnScreen(wxBOTH);
        m_bCentred = true;
    }
}

// Returns null for a module that is not available, and the caller then adds nothing to the grid.
// The parent panel owns the card and deletes it at the next fill.
wxPanel* chooseModuleDialog::createOneModulePanel(wxWindow* parent, int index)
{
    const MODULE_CORE_INFO& module = m_modules[static_cast<size_t>(index)];
    if (!module.available) return nullptr;
    const wxString name = wxString::FromUTF8(module.name.c_str());

    auto* card = new wxPanel(parent, wxID_ANY, wxPoint(0, 0), wxSize(400, -1), wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    card->SetBackgroundColour(*wxWHITE);
    auto* cardSizer = new wxBoxSizer(wxVERTICAL);
    card->SetSizer(cardSizer);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    cardSizer->Add(row, 0, 0);

    auto* logo = new qelStaticBitmap(card, wxID_ANY);
    // The module's own logo is tried first, then the common placeholder. A missing logo is
    // reported once, but the placeholder is loaded at each fill.
    if (!logo->setBitmapFile("skins/" + name + "_logo.jpg")) {
        if (firstReportOf(wxString::FromUTF8(g_resourceDirectory) + "/skins/" + name + "_logo.jpg"))
            qelMessage(516, "jpg logo for module %s does not exist.", module.name.c_str());
        logo->deleteBitmap();
        logo->setBitmapFile("skins/no_logo.jpg");
    }
    if (qelBitmap* image = logo->image(); image && image->Ok()) {
        image->drawFrame(wxColour(0, 0, 0));
        logo->SetSize(image->GetWidth(), image->GetHeight());
        // This minimum width is read again below to work out how much room the texts have.
        logo->SetMinSize(wxSize(image->GetWidth(), image->GetHeight()));
        logo->refreshControl(false);
    }
    row->Add(logo, 0, wxALL, 5);

    auto* column = new wxBoxSizer(wxVERTICAL);
    row->Add(column, 0, 0);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    column->Add(line, 0, 0);
    line->Add(new wxButton(card, kSelectBaseId + index, "Select"), 0, wxALL, 5);

    wxString title, description;
    const wxString iniPath = wxString::FromUTF8(g_resourceDirectory) + "/skins/" + name + ".ini";
    if (wxFileExists(iniPath)) {
        qelTextFile file;
        file.forceUtf8(true);
        if (file.Open(iniPath)) {
            title = file.getFirstMatchingValue("Module name", name);
            description = file.getFirstMatchingValue("Description", "No description available");
            qelPseudoAndWin2NativeRCTM(title);
            qelPseudoAndWin2NativeRCTM(description);
        } else {
            QLOG(QLS_ERROR, "Could not open %s", static_cast<const char*>(iniPath.utf8_str()));
        }
    } else if (firstReportOf(iniPath)) {
        qelMessage(516, "*.ini file for module %s does not exist.", module.name.c_str());
        QLOG(QLS_WARNING, "Could not find ini file. Couldn't release filelock?");
        if (const wxString page = qelHelpPage(name + "_dot_ini"); !page.empty()) qelOpenWebPage(page);
    }
    const auto at = static_cast<size_t>(index);
    // Runs after the .ini is read, since it edits the description found there. The size test
    // covers a flag list shorter than the module list, and an index past its end counts as false.
    if (at < m_namesCabinet.size() && m_namesCabinet[at] && !g_chooserCabinetNote.empty())
        description = qelCardWithCabinetNote(description, g_chooserCabinetNote);
    // The texts wrap within the card's fixed width, beside the logo.
    const int logoWidth = logo->GetMinSize().x > 0 ? logo->GetMinSize().x : 130;
    // A logo 130 pixels wide leaves 410 - 130 - 20 = 260 for text. The floor of 120 keeps the text
    // readable beside a very wide logo.
    const int textWidth = std::max(120, kCardWidth - logoWidth - 20);
    auto* nameText = new wxStaticText(card, wxID_ANY, title);
    // The line holds only the Select button at this point, so its minimum width is what the name
    // must leave free. If that is 95, then 260 - 95 - 10 = 155 remain. Adding the name before
    // wrapping would count it against itself.
    nameText->Wrap(std::max(60, textWidth - line->GetMinSize().x - 10));
    line->Add(nameText, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    auto* descriptionText = new wxStaticText(card, wxID_ANY, "Description: " + description);
    descriptionText->Wrap(textWidth);
    column->Add(descriptionText, 0, wxALL, 5);

    cardSizer->Fit(card);
    // The grid keeps the card at the size its content needs (a card squeezed
    // narrower would let the toolkit wrap the description again and cut its last
    // lines), and never narrower than the card width.
    card->SetMinSize(wxSize(std::max(kCardWidth, card->GetSize().x), card->GetSize().y));
    card->Layout();
    return card;
}

wxBitmap chooseModuleDialog::GetBitmapResource(const wxString&) { return wxNullBitmap; }

wxIcon chooseModuleDialog::GetIconResource(const wxString&) { return wxNullIcon; }

void chooseModuleDialog::OnSelectCategory(wxCommandEvent& event)
{
    // Stored globally, so a later dialog loaded with category -1 opens here.
    g_selectedModuleCategory = event.GetId() - kCategoryBaseId;
    if (auto* button = dynamic_cast<qelPushButton*>(wxWindow::FindWindowById(event.GetId(), this)))
        button->press(true, false);
    PopulateScrollWindow();
}

// Gives the new top in pixels; negative notches go down. With five rows of 150 and a 512 pixel
// window, bottom is 750 - 512 = 238. One notch down from 0 gives 150, the next aims at 300 and is
// held at 238, and one up from 238 returns to 150.
int chooseModuleDialog::wheelTarget(int top, int notches) const
{
    // Row tops in pixels; a notch down goes to the next row's top, up to the row above.
    std::vector<int> tops(1, 0);
    for (int h : m_rowHeights) tops.push_back(tops.back() + h);
    const int bottom = std::max(0, tops.back() - m_pScrolledWindow->GetClientSize().y);
    int target = top;
    for (int n = 0; n < std::abs(notches); ++n) {
        if (notches < 0) {
            // Strictly greater, so a view already at a row's top moves on; lower_bound below does
            // the same for the way up.
            auto next = std::upper_bound(tops.begin(), tops.end(), target);
            target = next != tops.end() ? *next : tops.back();
        } else {
            auto previous = std::lower_bound(tops.begin(), tops.end(), target);
            target = previous != tops.begin() ? *std::prev(previous) : 0;
        }
    }
    // When all rows fit in the window, bottom is 0 and the view stays at the top.
    return std::min(std::max(target, 0), bottom);
}

void chooseModuleDialog::OnMouseWheel(wxMouseEvent& event)
{
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelDelta() <= 0) {
        // Horizontal wheels keep the toolkit's handling. Vertical events are not skipped, or the
        // area would scroll a second time.
        event.Skip();
        return;
    }
    // Fine-grained wheels send parts of a notch, which add up here. With a delta of 120, three
    // turns of 40 make one notch; a turn of -150 gives one notch down and leaves -30 for the next
    // event.
    m_wheelRotation += event.GetWheelRotation();
    const int notches = m_wheelRotation / event.GetWheelDelta();
    if (notches == 0) return;
    m_wheelRotation -= notches * event.GetWheelDelta();
    int unitX = 1, unitY = 1;
    m_pScrolledWindow->GetScrollPixelsPerUnit(&unitX, &unitY);
    // The view start is in scroll units and wheelTarget works in pixels, hence the conversion here
    // and back. The lower limit of 1 prevents a division by zero.
    const int top = m_pScrolledWindow->GetViewStart().y * std::max(unitY, 1);
    // -1 leaves the horizontal position as it is.
    m_pScrolledWindow->Scroll(-1, wheelTarget(top, notches) / std::max(unitY, 1));
}

void chooseModuleDialog::OnSelectModule(wxCommandEvent& event)
{
    m_nSelectedModule = event.GetId() - kSelectBaseId;
    // The modal result is the same for every module, so the choice has to be read from
    // m_nSelectedModule.
    EndModal(-1);
}
