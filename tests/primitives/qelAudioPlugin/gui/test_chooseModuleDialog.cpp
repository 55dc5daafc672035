// The choose-module dialog: columns, cards, indexes, categories and text cleaning.
#include "primitives/qelAudioPlugin/gui/chooseModuleDialog.h"
#include "primitives/qelAudioPlugin/gui/qelLauncher.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelStatic/qelStatic.h"
#include "tests/primitives/qelAudioPlugin/gui/dialogTestSupport.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvWindowShot.h"
#include "tests/support/qvWxAsserts.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

namespace {

// Two text helpers are tested on their own, then the chooser dialog is driven through the
// ChooserGui fixture. The fixture replaces the screen width and the launcher with local fakes, so
// column counts can be chosen and no browser is started. A test loads categories and modules,
// sends the dialog made-up button, mouse or wheel events, and reads the result back from the
// cards' button ids and label texts. The selected category, the recorded launches and the
// collected messages outlive a dialog, so SetUp resets them before each test.
TEST(ChooserText, PseudoAndWindowsSignsBecomeUnicode)
{
    const struct {
        const wchar_t* in;
        const char* utf8;
    } cases[] = {
        {L"Amp(TM)", "Amp\xE2\x84\xA2"},
        {L"(R) and (C)", "\xC2\xAE and \xC2\xA9"},
        {L"x\x0099y", "x\xE2\x84\xA2y"},  // a Windows-1252 trademark byte read as Latin-1
        {L"\x00AE\x00A9", "\xC2\xAE\xC2\xA9"},
        {L"(TM)(TM)(r)", "\xE2\x84\xA2\xE2\x84\xA2(r)"},
        {L"plain", "plain"},
    };
    for (const auto& c : cases) {
        wxString text(c.in);
        // The helper rewrites its argument in place, so each case starts from a fresh string. The
        // lower-case (r) in the fifth case has to stay as it is.
        qelPseudoAndWin2NativeRCTM(text);
        EXPECT_EQ(std::string(text.utf8_str()), c.utf8);
    }
}

// The old promise gives way only where it ends the description. In the third case it comes first,
// so it stays and the note is added at the end.
TEST(ChooserText, TheCabinetNoteFollowsTheDescriptionInPlaceOfAnOldPromise)
{
    const struct {
        const char* description;
        const char* card;
    } cases[] = {
        {"Three-channel amplifier.", "Three-channel amplifier. Adds no cabinet."},
        {"Three-channel amplifier. Brings its cabinet.", "Three-channel amplifier. Adds no cabinet."},
        {"Brings its cabinet. Loud.", "Brings its cabinet. Loud. Adds no cabinet."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qelCardWithCabinetNote(c.description, "Adds no cabinet."), wxString(c.card)) << c.description;
}

// The provider is a plain function without arguments, so the width it answers has to live in a
// global that tests can change.
int g_fakeScreenWidth = 1280;
int fakeScreenWidth() { return g_fakeScreenWidth; }

std::vector<std::pair<wxString, bool>> g_launched;
// Answers true, as a launch that worked, but only notes the target and whether it was a web page.
bool recordLaunch(const wxString& target, bool webPage)
{
    g_launched.emplace_back(target, webPage);
    return true;
}

MODULE_CORE_INFO entry(const char* name, int category, bool available = true)
{
    MODULE_CORE_INFO info;
    info.name = name;
    info.category = category;
    info.available = available;
    return info;
}

class ChooserGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        delete wxLog::SetActiveTarget(new wxLogStderr);
        savedRoot = g_resourceDirectory;
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        // Both fakes go in before any dialog is built. TearDown takes them out again so that they
        // do not reach later tests.
        chooseModuleDialog::setScreenWidthProvider(&fakeScreenWidth);
        qelSetLauncher(&recordLaunch);
        g_launched.clear();
        qvtest::clearMessages();
        // 1280 is above the two-column limit of 810, so a test that needs one column has to lower
        // it before building its dialog.
        g_fakeScreenWidth = 1280;
        g_selectedModuleCategory = 0;
        frame = new wxFrame(nullptr, wxID_ANY, "editor", wxPoint(0, 0), wxSize(766, 256));
        frame->Show();
        // The ids are deliberately not the positions: the first entry has id 5. Tests address a
        // category by its id.
        categories = {{5, "Stomp boxes", 11}, {4, "Amps", 14},   {0, "Preamps", 8}, {2, "Poweramps", 9},
                      {3, "Speakers", 10},    {1, "Effects", 12}, {6, "Tools", 13}};
        // Positions matter here, since they are the indexes the dialog reports: 0, 2 and 3 are the
        // amplifiers, 1 is switched off and 4 is the one available tool. Categories 0 and 2 have
        // no module at all.
        modules = {entry("amp_harlundBasalt", 4), entry("utl_splitter_b", 6, false), entry("amp_harlundCobalt", 4),
                   entry("amp_harlundDiruzeruvu", 4), entry("utl_splitter_a", 6)};
    }
    void TearDown() override
    {
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        chooseModuleDialog::setScreenWidthProvider(nullptr);
        qelSetLauncher(nullptr);
        g_resourceDirectory = savedRoot;
    }
    // The list indexes behind the cards, from their "Select" buttons' ids.
    static std::vector<int> cardIndexes(chooseModuleDialog& dialog)
    {
        // Goes two levels down, from the grid to its cards and from a card to its children. A
        // button with id kSelectBaseId + 2 gives index 2, and the order is that of the cards.
        std::vector<int> indexes;
        for (wxWindow* card : dialog.moduleGrid()->GetChildren())
            for (wxWindow* child : card->GetChildren())
                if (dynamic_cast<wxButton*>(child)) indexes.push_back(child->GetId() - chooseModuleDialog::kSelectBaseId);
        return indexes;
    }
    // Each label is followed by a bar, so a test can pin the end of a label ("Basalt|") or an
    // empty one ("|Description: |").
    static wxString cardTexts(chooseModuleDialog& dialog)
    {
        wxString all;
        for (wxWindow* card : dialog.moduleGrid()->GetChildren())
            for (wxWindow* child : card->GetChildren())
                if (auto* text = dynamic_cast<wxStaticText*>(child)) all += text->GetLabel() + "|";
        return all;
    }
    std::string savedRoot;
    wxFrame* frame = nullptr;
    std::vector<MODULE_CORE_CATEGORIES> categories;
    std::vector<MODULE_CORE_INFO> modules;
};

TEST_F(ChooserGui, ScreenWidthChoosesOneOrTwoColumns)
{
    // 809 and 810 are the two sides of the limit. Each pass sets the width first and then builds a
    // new dialog.
    for (const auto& [width, columns] : {std::pair<int, int>{809, 1}, {810, 2}}) {
        g_fakeScreenWidth = width;
        chooseModuleDialog dialog(frame, 10004, "Modules");
        dialog.loadCategoriesAndModules(categories, modules, 4);
        EXPECT_EQ(dialog.columns(), columns) << width;
        auto* grid = dynamic_cast<wxFlexGridSizer*>(dialog.moduleGrid()->GetSizer());
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->GetCols(), columns);
        // Three amplifiers: side by side in two columns, stacked in one.
        const wxSize size = dialog.moduleGrid()->GetSize();
        if (columns == 2) EXPECT_GT(size.x, 700);
        else EXPECT_LT(size.x, 500);
    }
}

TEST_F(ChooserGui, SwitchedOffEntriesHaveNoCardAndIndexesStayTheCallers)
{
    // Has to be set before loading, because the -1 passed there falls back on this value.
    g_selectedModuleCategory = 6;
    chooseModuleDialog dialog(frame, 10004, "Modules");
    dialog.loadCategoriesAndModules(categories, modules, -1);  // -1: the category shown last
    EXPECT_EQ(cardIndexes(dialog), (std::vector<int>{4}));   // the merger is switched off
    auto* shownLast =
        dynamic_cast<qelPushButton*>(wxWindow::FindWindowById(chooseModuleDialog::kCategoryBaseId + 6, &dialog));
    ASSERT_TRUE(shownLast);
    EXPECT_TRUE(shownLast->isPressed());

    // Sent straight to the dialog with the category button's id, which is enough to switch; the
    // button itself is not pressed.
    wxCommandEvent amps(wxEVT_BUTTON, chooseModuleDialog::kCategoryBaseId + 4);
    dialog.ProcessWindowEvent(amps);
    EXPECT_EQ(g_selectedModuleCategory, 4);
    EXPECT_EQ(cardIndexes(dialog), (std::vector<int>{0, 2, 3}));
    // The same button object is asked again, so refilling the cards must leave the category
    // buttons in place.
    EXPECT_FALSE(shownLast->isPressed());
    // ShowModal blocks until the second function, run inside its loop, has clicked a Select
    // button. A false result means that the click closed the dialog and the watchdog did not have
    // to.
    const bool timedOut = dialogtest::insideNextModal<chooseModuleDialog>(
        [&] { dialog.ShowModal(); },
        [&](chooseModuleDialog& open) {
            // The pictures are taken before the click, since the click ends the dialog.
            EXPECT_TRUE(dialogtest::grabWindow(&open, "chooser_amps.png"));
            qvtest::windowShot(&open, "h-chooser-amps.png");
            wxCommandEvent click(wxEVT_BUTTON, chooseModuleDialog::kSelectBaseId + 2);
            click.SetEventObject(wxWindow::FindWindowById(chooseModuleDialog::kSelectBaseId + 2, &open));
            open.ProcessWindowEvent(click);
        });
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(dialog.getSelectedModule(), 2);  // Cobalt, third in the caller's list
    EXPECT_TRUE(qvtest::messages().empty());
}

TEST_F(ChooserGui, CategoryLabelActsAsItsButtonAndNamesShowTheSigns)
{
    chooseModuleDialog dialog(frame, 10004, "Modules");
    dialog.loadCategoriesAndModules(categories, modules, 0);
    EXPECT_TRUE(cardIndexes(dialog).empty());  // no preamps: an empty grid
    // The area keeps its minimum height of 512 even when there is no card to fill it.
    EXPECT_GE(dialog.FindWindowById(10019, &dialog)->GetMinSize().y, 512);
    dialog.Show();
    dialogtest::settle(3);
    qelStaticText* label = nullptr;
    for (wxWindow* child : dialog.GetChildren())
        if (auto* text = dynamic_cast<qelStaticText*>(child); text && text->getLabel() == "Amps") label = text;
    ASSERT_NE(label, nullptr);
    dialogtest::press(label);
    // Runs whatever the press has queued, so the checks below see the category already switched.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(g_selectedModuleCategory, 4);
    EXPECT_EQ(cardIndexes(dialog), (std::vector<int>{0, 2, 3}));
    const wxString texts = cardTexts(dialog);
    EXPECT_NE(texts.Find("Basalt|"), wxNOT_FOUND);
    EXPECT_NE(texts.Find("Description: Two-channel"), wxNOT_FOUND) << texts;
    // Switching the category must not count as choosing a module.
    EXPECT_EQ(dialog.getSelectedModule(), -1);
}

// The category buttons stay where they are: every category gives the dialog one
// width, an empty one and one of a single card included.
TEST_F(ChooserGui, EveryCategoryGivesTheDialogOneWidth)
{
    // Replaces the fixture's list to cover different fillings: categories 0 and 2 are empty, 3 and
    // 6 have one card, and 1, 4 and 5 have three each.
    modules = {entry("amp_harlundBasalt", 4),  entry("amp_harlundCobalt", 4), entry("amp_harlundQuarry", 4),
               entry("convolver", 3),          entry("ped_screamer", 5),      entry("ped_guvnor", 5),
               entry("fx_03", 1),              entry("delay2", 1),            entry("reverb_2", 1),
               entry("utl_splitter_a", 6),     entry("fx_noisegate", 5)};
    chooseModuleDialog dialog(frame, 10004, "Modules");
    dialog.loadCategoriesAndModules(categories, modules, 4);
    dialog.Show();
    dialogtest::settle(3);
    const int width = dialog.GetSize().x;
    for (const MODULE_CORE_CATEGORIES& c : categories) {
        wxCommandEvent click(wxEVT_BUTTON, chooseModuleDialog::kCategoryBaseId + c.id);
        dialog.ProcessWindowEvent(click);
        EXPECT_EQ(dialog.GetSize().x, width) << c.name;
        // The area must be exactly as wide as its minimum, neither squeezed nor stretched by the
        // cards in it.
        EXPECT_EQ(dialog.scrolledArea()->GetSize().x, dialog.scrolledArea()->GetMinSize().x) << c.name;
    }
}

// A wheel notch moves the cards by a whole row (the toolkit's own step is a few
// pixels), and back; a partial notch waits for the rest of its turn.
TEST_F(ChooserGui, AWheelNotchScrollsOneCardRow)
{
    g_fakeScreenWidth = 700;  // one column: a row per card
    modules = {entry("fx_03", 1),   entry("delay2", 1),     entry("reverb_2", 1), entry("fx_02", 1),
               entry("fx_01", 1),   entry("eq8", 1),        entry("fx_gr8", 1),   entry("fx_volume", 1),
               entry("reverb_3", 1), entry("stereo_delay", 1)};
    chooseModuleDialog dialog(frame, 10004, "Modules");
    dialog.loadCategoriesAndModules(categories, modules, 1);
    dialog.Show();
    dialogtest::settle(3);
    wxScrolledWindow* area = dialog.scrolledArea();
    const int firstRow = dialog.moduleGrid()->GetChildren()[0]->GetSize().y;
    // If the cards fitted the view, nothing could scroll and the checks below would say nothing.
    ASSERT_GT(dialog.moduleGrid()->GetSize().y, area->GetClientSize().y) << "the cards fill more than the view";
    // The view start is counted in scroll units, so it is multiplied by the pixels per unit to
    // compare with card heights.
    const auto top = [area] {
        int ux = 1, uy = 1;
        area->GetScrollPixelsPerUnit(&ux, &uy);
        return area->GetViewStart().y * uy;
    };
    // With a delta of 120, a rotation of -120 is one notch down, -60 is half a notch and 240 is
    // two notches up.
    const auto turn = [area](int rotation) {
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.m_wheelRotation = rotation;
        wheel.m_wheelDelta = 120;
        wheel.m_linesPerAction = 3;
        wheel.SetEventObject(area);
        area->GetEventHandler()->ProcessEvent(wheel);
        wxTheApp->ProcessPendingEvents();
    };
    EXPECT_EQ(top(), 0);
    turn(-120);
    EXPECT_GE(top(), firstRow) << "one notch down shows the second card at the top";
    EXPECT_EQ(top(), dialog.wheelTarget(0, -1));
    turn(-60);
    EXPECT_EQ(top(), dialog.wheelTarget(0, -1)) << "half a notch waits";
    turn(-60);
    // The two halves add up to one notch, so the view now stands two notches below the top.
    EXPECT_EQ(top(), dialog.wheelTarget(0, -2));
    turn(240);
    EXPECT_EQ(top(), 0);
    // Ten notches reach the end and stop there.
    for (int i = 0; i < 10; ++i) turn(-120);
    // The furthest position is the height of the cards less that of the view: 2000 pixels of cards
    // in a view of 500 would stop at 1500.
    EXPECT_EQ(top(), dialog.moduleGrid()->GetSize().y - area->GetClientSize().y);
}

TEST_F(ChooserGui, NoCategoriesShowEveryModuleAndMissingFilesAreReportedOncePerRun)
{
    // The site outlasts the dialogs, so the end of the test clears it again.
    qelSetMakerWebSite("https://help.example");
    std::vector<MODULE_CORE_INFO> withStranger = modules;
    // Added last, so its index is 5; no logo or ini file exists under this name.
    withStranger.push_back(entry("stranger", 1));
    {
        chooseModuleDialog dialog(frame, 10004, "Modules");
        dialog.loadCategoriesAndModules({}, withStranger, -1);
        // Without categories there is no filter by category, but the switched-off entry at index 1
        // still gets no card.
        EXPECT_EQ(cardIndexes(dialog), (std::vector<int>{0, 2, 3, 4, 5}));
        ASSERT_EQ(qvtest::messages().size(), 2u);
        // 516 is the style that the message dialog tests expect to show the error icon and a
        // single Ok button.
        EXPECT_EQ(qvtest::messages()[0].style, 516);
        EXPECT_EQ(qvtest::messages()[0].text, "jpg logo for module stranger does not exist.");
        EXPECT_EQ(qvtest::messages()[1].text, "*.ini file for module stranger does not exist.");
        // Two files are missing but only one page is opened, the one about the ini file.
        ASSERT_EQ(g_launched.size(), 1u);
        EXPECT_TRUE(g_launched[0].second);
        EXPECT_EQ(g_launched[0].first, "https://help.example/help/stranger_dot_ini");
        EXPECT_NE(cardTexts(dialog).Find("|Description: |"), wxNOT_FOUND);
        // Refilling the cards, and opening the chooser again, reports nothing more.
        dialog.PopulateScrollWindow();
    }
    // The first dialog is gone by now, so the memory of what was reported cannot be kept in the
    // dialog object.
    chooseModuleDialog again(frame, 10004, "Modules");
    again.loadCategoriesAndModules({}, withStranger, -1);
    EXPECT_EQ(qvtest::messages().size(), 2u);
    EXPECT_EQ(g_launched.size(), 1u);
    qelSetMakerWebSite(wxString());
}

TEST_F(ChooserGui, WithoutAHelpSiteNoBrowserOpens)
{
    std::vector<MODULE_CORE_INFO> withNewcomer = modules;
    // A name not used in the test above: reports come once per run, so "stranger" could give no
    // messages here if both tests run in one process.
    withNewcomer.push_back(entry("newcomer", 1));
    chooseModuleDialog dialog(frame, 10004, "Modules");
    dialog.loadCategoriesAndModules({}, withNewcomer, -1);
    // Both messages still appear without a help site; only the launch is left out.
    ASSERT_EQ(qvtest::messages().size(), 2u);
    EXPECT_EQ(qvtest::messages()[1].text, "*.ini file for module newcomer does not exist.");
    EXPECT_TRUE(g_launched.empty());
}

}  // namespace
