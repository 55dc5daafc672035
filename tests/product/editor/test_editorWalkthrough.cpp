// The editor as a new user meets it: a new bank, the three amplifiers inserted
// through the chooser, one dragged below another, the program saved, renamed and
// loaded again. Every step leaves a screenshot under test-output/editor.
#include "tests/product/editor/qvEditorTestSupport.h"

#include "primitives/qelAudioPlugin/gui/chooseModuleDialog.h"
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "product/editor/chainHeaderPanel.h"
#include "tests/primitives/qelAudioPlugin/gui/dialogTestSupport.h"

using namespace qveditor;

namespace {

class EditorWalkthrough : public EditorTest {
protected:
    static void click(wxWindow* window, int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }
    // Presses the first filler's insert button and picks the module in the chooser.
    void insertThroughChooser(const char* name)
    {
        const int index = engine->findFirstFromStock(name);
        wxWindow* insert = editor->getFiller(0)->FindWindow(XRCID("IDS_INSERT_MODULE_LAST"));
        ASSERT_NE(insert, nullptr);
        const bool timedOut = dialogtest::insideNextModal<chooseModuleDialog>(
            [&] { click(insert, insert->GetId()); },
            [&](chooseModuleDialog& open) {
                wxWindow* select = wxWindow::FindWindowById(chooseModuleDialog::kSelectBaseId + index, &open);
                ASSERT_NE(select, nullptr) << name;
                click(select, select->GetId());
            });
        EXPECT_FALSE(timedOut);
        pump();
    }
    std::vector<std::string> chain()
    {
        std::vector<std::string> names;
        for (int i = 0; i < engine->getCurrentModuleNumber(); ++i) names.push_back(engine->getModules()[i]->getName());
        return names;
    }
};

TEST_F(EditorWalkthrough, InsertDragSaveRenameAndReloadInANewBank)
{
    makeEditor(12);
    auto* header = dynamic_cast<chainHeaderPanel*>(editor->getHeaderPanel());
    ASSERT_NE(header, nullptr);
    screenshot("walk_0_start");

    // A new bank opens the list's name editor at once.
    click(header, XRCID("IDS_NEW_BANK"));
    EXPECT_TRUE(header->m_pBankList->isUserEditing());
    header->m_pBankList->finishUserEdit(false);
    pump();
    const int bank = engine->getCurrentlySelectedBank();
    ASSERT_GE(bank, 0);
    EXPECT_EQ(header->m_pBankList->GetSelectionByExtra(), bank);
    screenshot("walk_1_new_bank");

    insertThroughChooser("amp_harlundBasalt");
    screenshot("walk_2_basalt");
    insertThroughChooser("amp_harlundDiruzeruvu");
    insertThroughChooser("amp_harlundCobalt");
    EXPECT_EQ(chain(), (std::vector<std::string>{"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundCobalt"}));
    screenshot("walk_3_three_amplifiers");

    // The Basalt, dragged by its left edge below the Basalt Plus.
    TestPanel* first = panelOf(0);
    const int height = first->GetSize().y;
    wxMouseEvent down = mouseAt(wxEVT_LEFT_DOWN, 12, 40);
    first->OnMouseClick(down);
    wxMouseEvent move = mouseAt(wxEVT_MOTION, 12, 40 + height);
    first->OnMouseMove(move);
    screenshot("walk_4_dragging", first->dragCanvas());
    wxMouseEvent up = mouseAt(wxEVT_LEFT_UP, 12, 40 + height);
    first->OnMouseUp(up);
    pump();
    EXPECT_EQ(chain(), (std::vector<std::string>{"amp_harlundDiruzeruvu", "amp_harlundBasalt", "amp_harlundCobalt"}));
    screenshot("walk_5_dragged");

    // Save: nothing is selected, so a new program is made and its name editor opens.
    click(header, XRCID("IDS_SAVE_PROGRAM"));
    EXPECT_TRUE(header->m_pProgramList->isUserEditing());
    header->m_pProgramList->finishUserEdit(false);
    pump();
    const int program = header->m_pProgramList->GetSelectionByExtra();
    EXPECT_EQ(header->m_pProgramList->GetSelectionByString(), "New program");
    screenshot("walk_6_saved");

    // Rename it as the list's editor would.
    header->m_pProgramList->entries[header->m_pProgramList->selection].text = wxT("Three amps");
    wxCommandEvent renamed(wxEVT_TEXT, XRCID("IDS_DROPDOWN_PROGRAMS"));
    header->GetEventHandler()->ProcessEvent(renamed);
    pump();
    EXPECT_EQ(engine->getPresetManager()->getPresetName(bank, program), wxString(wxT("Three amps")));
    screenshot("walk_7_renamed");

    // Clear the rack, then load the program again from the list.
    engine->setNullPreset();
    pump();
    EXPECT_EQ(engine->getCurrentModuleNumber(), 0);
    screenshot("walk_8_cleared");
    engine->loadProgram(program);
    pump();
    EXPECT_EQ(chain(), (std::vector<std::string>{"amp_harlundDiruzeruvu", "amp_harlundBasalt", "amp_harlundCobalt"}));
    EXPECT_EQ(header->m_pProgramList->GetSelectionByString(), "Three amps");
    screenshot("walk_9_reloaded");
}

}  // namespace
