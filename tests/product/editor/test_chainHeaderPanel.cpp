// The chain header: normalise buttons and their countdown, level knobs, the program
// and bank lists and their commands.
#include "qvEditorTestSupport.h"

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelMessageDialog.h"
#include "primitives/qelStatic/qelStatic.h"
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelControl.h"
#include "primitives/qelAudioPlugin/gui/qelLauncher.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelFileSelector/qelFileSelector.h"
#include "product/editor/chainHeaderPanel.h"
#include "tests/primitives/qelAudioPlugin/gui/dialogTestSupport.h"
#include "tests/support/qvWindowShot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/utils.h>
#include <wx/filefn.h>
#include <wx/xrc/xmlres.h>

#include <cstring>
#include <thread>

using namespace qveditor;

namespace {

// Drives the header with made-up events and reads the result from its controls and from the
// engine, so a test can tell what is shown from what is stored.
class ChainHeader : public EditorTest {
protected:
    chainHeaderPanel* header()
    {
        // The check here does not stop the caller, since a fatal assertion needs a void function;
        // tests that go on to use the pointer assert it again.
        auto* panel = dynamic_cast<chainHeaderPanel*>(editor->getHeaderPanel());
        EXPECT_NE(panel, nullptr);
        return panel;
    }
    void tick(chainHeaderPanel* panel, int times)
    {
        // Calls the timer's handler directly, so a countdown can be stepped by an exact number of
        // ticks without waiting.
        wxTimer timer;
        wxTimerEvent event(timer);
        for (int i = 0; i < times; ++i) panel->OnTimerDisplayLevels(event);
    }
    static void click(wxWindow* window, int id)
    {
        // The event goes to the window given, not to the button; the id alone says which button it
        // stands for. It therefore gets through even when that button is disabled, which the help
        // test relies on.
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }
    static void turn(qelControl* knob, float value)
    {
        // The value is set before the event is sent, so a handler that reads the knob finds the
        // new one. The event's own position is cut to a whole number, which changes neither -6 nor
        // 3.
        knob->setValue(value);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, knob->GetId(), static_cast<int>(value));
        event.SetEventObject(knob);
        knob->GetEventHandler()->ProcessEvent(event);
    }
    std::vector<wxString> programNames(chainHeaderPanel* panel)
    {
        std::vector<wxString> names;
        // The names come from the engine's cache for the current bank, not from the list on
        // screen; the check below only ties the two together by count. Call this after the header
        // has refilled its lists, or the counts differ.
        for (const CACHED_NAMES& n : engine->getPresetManager()->getCachedPresetNames(engine->getCurrentlySelectedBank()))
            names.push_back(n.name);
        EXPECT_EQ(panel->m_pProgramList->entries.size(), names.size());
        return names;
    }
    // A writable bank of our own, current, holding two programs.
    int makeBank()
    {
        const int bank = engine->newBank();
        EXPECT_GE(bank, 0);
        EXPECT_TRUE(engine->selectBank(bank));
        // In the new bank, saving at -1 returns ids 0 and 1 in turn, and the tests address the
        // programs by these ids.
        EXPECT_EQ(engine->savePresetToBank(wxT("Mine"), bank, wxT("First"), -1), 0);
        EXPECT_EQ(engine->savePresetToBank(wxT("Mine"), bank, wxT("Second"), -1), 1);
        return bank;
    }
};

TEST_F(ChainHeader, BuiltFromTheSkinWithEveryControl)
{
    makeEditor(2);
    chainHeaderPanel* panel = header();
    ASSERT_NE(panel, nullptr);
    for (qelControl* c : {panel->m_pInputLevel, panel->m_pOutputLevel, panel->m_pInputMeter, panel->m_pOutputMeter,
                          panel->m_pDacMeter})
        EXPECT_NE(c, nullptr);
    EXPECT_NE(panel->m_pNormalizeInput, nullptr);
    EXPECT_NE(panel->m_pProgramList, nullptr);
    EXPECT_NE(panel->m_pBankList, nullptr);
    EXPECT_EQ(panel->GetSize(), wxSize(750, 64));
    auto* options = dynamic_cast<qelControl*>(panel->FindWindow(XRCID("IDS_OPTIONS")));
    ASSERT_NE(options, nullptr);
    // The options button's picture type follows the engine's quality mode, so the expected number
    // is chosen from the engine and not fixed.
    EXPECT_EQ(options->type, engine->isRunningQualityMode() ? 96 : 88);
    // The lamp exists exactly when the limiter is enabled.
    EXPECT_EQ(panel->m_pLimitLamp != nullptr, engine->isLimiterEnabled());
    makeBank();
    // The bank was made through the engine, so the lists are refilled before the picture is taken.
    panel->refreshDropDownGUI();
    pump();
    screenshot("chain_header");
}

TEST_F(ChainHeader, NormaliseEndsOnTheSeventeenthTickOrWhenItsKnobTurns)
{
    makeEditor(2);
    chainHeaderPanel* panel = header();
    ASSERT_NE(panel, nullptr);
    // Ticks of the running timer would add to the counted ones and end the countdown early.
    panel->m_pLevelTimer->Stop();  // the test drives the ticks
    panel->m_pNormalizeInput->press(true, true);
    // The press reaches the header as a pending event, so the countdown is looked at only after
    // this call.
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(panel->m_pNormalizeInput->isPressed());
    EXPECT_EQ(panel->m_nNormalizeInputCountdown, 16);
    // Input goes from 16 to 8 here. The eight ticks after output is pressed take input to 0 and
    // output from 16 to 8.
    tick(panel, 8);
    panel->m_pNormalizeOutput->press(true, true);
    wxTheApp->ProcessPendingEvents();
    tick(panel, 8);
    // A countdown of 0 still leaves the button down; it comes up when the count passes to -1.
    EXPECT_TRUE(panel->m_pNormalizeInput->isPressed());
    tick(panel, 1);  // the 17th tick after the press
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(panel->m_pNormalizeInput->isPressed());
    EXPECT_EQ(panel->m_nNormalizeInputCountdown, -1);

    // Output, pressed eight ticks later, runs on; turning its knob ends it alone.
    ASSERT_TRUE(panel->m_pNormalizeOutput->isPressed());
    // Output started at 16 and has seen nine ticks, which leaves 7.
    EXPECT_EQ(panel->m_nNormalizeOutputCountdown, 7);
    // Input is pressed again so that turning the output knob can be seen to leave it alone.
    panel->m_pNormalizeInput->press(true, true);
    wxTheApp->ProcessPendingEvents();
    turn(panel->m_pOutputLevel, -6.0f);
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(panel->m_pNormalizeOutput->isPressed());
    EXPECT_EQ(panel->m_nNormalizeOutputCountdown, -1);
    EXPECT_TRUE(panel->m_pNormalizeInput->isPressed());
    // Turning the output knob must reach the engine as parameter 28 and, further down, the input
    // knob as 202; each level is read back from the engine, not from the knob.
    EXPECT_EQ(panel->m_nLastParamId, 28);
    float level = 0.0f;
    ASSERT_TRUE(engine->paramFromCoreDefault(28, level));
    EXPECT_FLOAT_EQ(level, -6.0f);
    turn(panel->m_pInputLevel, 3.0f);
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(panel->m_pNormalizeInput->isPressed());
    EXPECT_EQ(panel->m_nLastParamId, 202);
    ASSERT_TRUE(engine->paramFromCoreDefault(202, level));
    EXPECT_FLOAT_EQ(level, 3.0f);
}

TEST_F(ChainHeader, ProgramLoadsFromAnyThreadRefillTheListsOnTheGuiThread)
{
    makeEditor(2);
    chainHeaderPanel* panel = header();
    ASSERT_NE(panel, nullptr);
    const int bank = makeBank();
    panel->refreshDropDownGUI();
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    ASSERT_EQ(programNames(panel), (std::vector<wxString>{"First", "Second"}));
    // A program saved behind the header's back appears only after the posted refill.
    ASSERT_EQ(engine->savePresetToBank(wxT("Mine"), bank, wxT("Third"), -1), 2);
    // The join ensures that the load has finished, so the unchanged count after it means the
    // refill is still waiting, not that the load is slow.
    std::thread([this] { engine->loadProgram(2); }).join();
    EXPECT_EQ(panel->m_pProgramList->entries.size(), 2u);
    // Runs the posted refill on this thread, the one that owns the windows.
    pump();
    EXPECT_EQ(programNames(panel), (std::vector<wxString>{"First", "Second", "Third"}));
    // The entry's extra value is the program id, so 2 is the program just loaded.
    EXPECT_EQ(panel->m_pProgramList->GetSelectionByExtra(), 2);
    EXPECT_EQ(panel->m_pBankList->GetSelectionByExtra(), bank);
    EXPECT_EQ(panel->m_pBankList->GetSelectionByString(), "Mine");
}

TEST_F(ChainHeader, SaveWithNothingSelectedCreatesANewProgramAndOpensItsEditor)
{
    makeEditor(2);
    chainHeaderPanel* panel = header();
    ASSERT_NE(panel, nullptr);
    makeBank();
    // Makes "First" the current program, so that clearProgram removes that one and leaves nothing
    // selected.
    engine->loadProgram(0);
    engine->clearProgram(false);
    panel->refreshDropDownGUI();
    // A negative index means no entry is selected, the state in which saving has to create a
    // program.
    ASSERT_LT(panel->m_pProgramList->selection, 0);
    click(panel, XRCID("IDS_SAVE_PROGRAM"));
    EXPECT_TRUE(panel->m_pProgramList->isUserEditing());
    // Closes the name editor that the save opened before the names are compared.
    panel->m_pProgramList->finishUserEdit(false);
    const std::vector<wxString> names = programNames(panel);
    // Two programs, less the one deleted, plus the new one, make two again.
    ASSERT_EQ(names.size(), 2u);  // "First" was deleted by clearProgram, "Second" kept
    EXPECT_EQ(panel->m_pProgramList->GetSelectionByString(), "New program");
    EXPECT_EQ(panel->m_pProgramList->GetSelectionByExtra(), 0);  // the first free id
}

TEST_F(ChainHeader, SavingTheBankWithoutAProgramOnlyRenamesIt)
{
    makeEditor(2);
    chainHeaderPanel* panel = header();
    ASSERT_NE(panel, nullptr);
    const int bank = makeBank();
    engine->loadProgram(0);
    pump();
    qelSafeStorage<char> before;
    // The stored bytes of program 0 are kept to compare with those after the rename.
    ASSERT_TRUE(engine->getPresetManager()->getPresetContent(bank, 0, &before, nullptr));
    // Nothing selected in the program list: program 0 must stay as it is.
    panel->m_pProgramList->SelectByExtra(-12345);
    // No entry carries the extra value -12345, so asking for it clears the selection.
    ASSERT_LT(panel->m_pProgramList->selection, 0);
    // Without this change, saving the chain over program 0 could go unnoticed, as the bytes might
    // come out the same.
    engine->insertModuleLast(0);  // the chain differs from program 0 now
    pump();
    ASSERT_TRUE(engine->getPresetManager()->renameBank(bank, wxT("Mine")));
    panel->refreshDropDownGUI();
    // Refilling the lists may select an entry again, so the selection is cleared once more just
    // before the rename.
    panel->m_pProgramList->SelectByExtra(-12345);
    // The user typed a new bank name into the list's editor.
    panel->m_pBankList->entries[panel->m_pBankList->selection].text = wxT("Renamed");
    // The new text is put into the entry first; the event then tells the header that it changed.
    wxCommandEvent renamed(wxEVT_TEXT, XRCID("IDS_DROPDOWN_BANKS"));
    panel->GetEventHandler()->ProcessEvent(renamed);
    // The bank made by this test is the last in the cached list.
    EXPECT_EQ(engine->getPresetManager()->getCachedBankNames().back().name, wxString(wxT("Renamed")));
    qelSafeStorage<char> after;
    ASSERT_TRUE(engine->getPresetManager()->getPresetContent(bank, 0, &after, nullptr));
    // Equal counts are asserted first, so the byte comparison stays inside both buffers.
    ASSERT_EQ(after.getCount(), before.getCount());
    EXPECT_EQ(std::memcmp(after.getData(), before.getData(), static_cast<size_t>(after.getCount())), 0);
    EXPECT_EQ(programNames(panel), (std::vector<wxString>{"First", "Second"}));
}

TEST_F(ChainHeader, DeletingABankAsksAndOnlyYesDeletes)
{
    makeEditor(2);
    chainHeaderPanel* panel = header();
    ASSERT_NE(panel, nullptr);
    const int bank = makeBank();
    panel->refreshDropDownGUI();
    // Answers the editor's skinned box with the labelled button; checks what it asked.
    const auto answer = [&](const char* label) {
        // The first function opens the box and the second runs while it is open; a true result
        // means the wait ran out.
        const bool timedOut = dialogtest::insideNextModal<qelMessageDialog>(
            [&] { click(panel, XRCID("IDS_DELETE_BANK")); },
            [&](qelMessageDialog& dialog) {
                EXPECT_EQ(dialog.layout().iconName, "mb_exclamation");
                EXPECT_TRUE(dialog.text().StartsWith("Do you wish to delete the current bank from disk?"))
                    << dialog.text();
                // One picture is enough, so it is taken only on the "No" pass.
                if (std::string(label) == "No") {
                    dialog.SetTitle("Delete bank");
                    qvtest::windowShot(&dialog, "h-delete-bank.png");
                }
                // The box's buttons are static texts, found by their label. Both labels and their
                // order are checked before either is pressed, because a press ends the box.
                std::vector<wxString> labels;
                for (wxWindow* child : dialog.GetChildren())
                    if (auto* button = dynamic_cast<qelStaticText*>(child)) labels.push_back(button->getLabel());
                EXPECT_EQ(labels, (std::vector<wxString>{"Yes", "No"}));
                for (wxWindow* child : dialog.GetChildren())
                    if (auto* button = dynamic_cast<qelStaticText*>(child); button && button->getLabel() == label)
                        dialogtest::press(button);
            });
        EXPECT_FALSE(timedOut) << label;
    };
    answer("No");
    // "No" must leave the bank in place, which also leaves it there for the "Yes" pass to delete.
    EXPECT_TRUE(engine->getPresetManager()->checkBankID(bank));
    answer("Yes");
    EXPECT_FALSE(engine->getPresetManager()->checkBankID(bank));
    // After the deletion the list must show whichever bank the engine has moved to.
    EXPECT_EQ(panel->m_pBankList->GetSelectionByExtra(), engine->getCurrentlySelectedBank());
}

// EXP opens the file selector in the home folder and names that folder; the program
// is written there, and IMP starts in the same folder.
TEST_F(ChainHeader, ExportAndImportStartInTheHomeFolderAndShowIt)
{
    makeEditor(2);
    makeBank();
    ASSERT_TRUE(engine->loadProgram(0));
    qvtest::TempDir home;
    wxString savedHome;
    wxGetEnv("HOME", &savedHome);
    // HOME changes after the editor is built, so the test passes only if the selector takes the
    // folder at the click.
    wxSetEnv("HOME", wxString::FromUTF8(home.path().c_str()));
    const wxString folder = wxString::FromUTF8(home.path().c_str());
    wxString exportFolder, importFolder, shownFolder;
    const bool exportTimedOut = dialogtest::insideNextModal<qelFileSelector>(
        [&] { click(header(), XRCID("IDS_EXPORT_PROGRAM")); },
        [&](qelFileSelector& selector) {
            // Copied out while the selector is open and compared once it has closed.
            exportFolder = selector.logic().currentFolder;
            shownFolder = selector.folderLabel->GetLabel();
            // Gives the selector time to paint before its picture is taken.
            dialogtest::settle(5);
            EXPECT_TRUE(grabWindow(&selector, outputFolder() + "/export_program_selector.png"));
            selector.fileNameEntry->SetValue("Exported");
            click(&selector, 10003);
        });
    EXPECT_FALSE(exportTimedOut);
    EXPECT_EQ(exportFolder, folder);
    EXPECT_NE(shownFolder.Find(folder), wxNOT_FOUND) << shownFolder;
    // The name was typed without a suffix, so the file on disk must have the engine's program
    // suffix added.
    const std::string written = home.file("Exported." + std::string(engine->OnGetProgramFileSuffix().utf8_str()));
    EXPECT_FALSE(qvtest::readFile(written).empty()) << written;

    qvtest::setMessageAnswer(QEL_MB_NO);  // import into an empty position
    const bool importTimedOut = dialogtest::insideNextModal<qelFileSelector>(
        [&] { click(header(), XRCID("IDS_IMPORT_PROGRAM")); },
        [&](qelFileSelector& selector) {
            importFolder = selector.logic().currentFolder;
            click(&selector, 10004);
        });
    EXPECT_FALSE(importTimedOut);
    EXPECT_EQ(importFolder, folder);
    // The variable belongs to the whole process, so later tests would otherwise look in the
    // temporary folder.
    wxSetEnv("HOME", savedHome);
}

std::vector<wxString> g_launched;
// Stands in for the real launcher: it notes the target, opens nothing and returns true, so the
// header sees a success.
bool recordLaunch(const wxString& target, bool)
{
    g_launched.push_back(target);
    return true;
}

// HELP is greyed while no guide is installed; a guide gone since is told as missing
// (not blamed on the reader); an installed guide is opened.
TEST_F(ChainHeader, HelpIsGreyedWithoutAGuideAndAMissingGuideIsToldAsMissing)
{
    const std::string guide = g_resourceDirectory + "/userguide.pdf";
    ::unlink(guide.c_str());
    g_launched.clear();
    qelSetLauncher(&recordLaunch);
    // The guide is removed before the editor is built, so the button is checked on a header that
    // never had one.
    makeEditor(2);
    wxWindow* help = header()->FindWindow(XRCID("IDS_HELP_FILE"));
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(help->IsEnabled());
    // The event bypasses the greyed button and so reaches the same handler as a click made after
    // the guide had vanished.
    click(header(), XRCID("IDS_HELP_FILE"));
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_NE(qvtest::messages()[0].text.find("missing"), std::string::npos) << qvtest::messages()[0].text;
    EXPECT_EQ(qvtest::messages()[0].text.find("reader"), std::string::npos);
    EXPECT_TRUE(g_launched.empty());
    destroyEditor();

    // Four bytes are enough, since the recorder never opens the file. The editor is built anew, so
    // its button is set with the guide present.
    ASSERT_TRUE(qvtest::writeFile(guide, {'%', 'P', 'D', 'F'}));
    qvtest::clearMessages();
    makeEditor(2);
    help = header()->FindWindow(XRCID("IDS_HELP_FILE"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->IsEnabled());
    click(header(), XRCID("IDS_HELP_FILE"));
    EXPECT_TRUE(qvtest::messages().empty());
    ASSERT_EQ(g_launched.size(), 1u);
    EXPECT_EQ(g_launched[0], wxString::FromUTF8(guide.c_str()));
    // Null puts the default launcher back in place of the recorder.
    qelSetLauncher(nullptr);
    ::unlink(guide.c_str());
}

// The desktop launcher says what is missing, by what is on the PATH: no opener at all,
// an opener without a program for PDF files (it exits with a failure later), or an
// opener that fails with a program there.
TEST(ChainHeaderHelp, AGuideThatDoesNotOpenSaysWhatIsMissing)
{
    qvtest::TempDir dir;
    const std::string guide = dir.file("userguide.pdf");
    ASSERT_TRUE(qvtest::writeFile(guide, {'%', 'P', 'D', 'F'}));
    // Writes an executable shell script into the folder that will be the whole PATH. The scripts
    // use only shell built-ins or full paths, because no other program can be found there.
    const auto script = [&](const char* name, const std::string& body) {
        const std::string text = "#!/bin/sh\n" + body;
        ASSERT_TRUE(qvtest::writeFile(dir.file(name), std::vector<unsigned char>(text.begin(), text.end())));
        ASSERT_EQ(::chmod(dir.file(name).c_str(), 0755), 0);
    };
    wxString savedPath;
    wxGetEnv("PATH", &savedPath);
    // With only this folder on the PATH, an installed xdg-open or xdg-mime cannot affect the
    // result.
    wxSetEnv("PATH", wxString::FromUTF8(dir.path().c_str()));
    qelSetLauncher(nullptr);
    const wxString path = wxString::FromUTF8(guide.c_str());
    // Each case pairs an opener and a default program with the words the message must contain; a
    // null opener means that no xdg-open script is written.
    const struct {
        const char* opener;      // its script; none: not installed
        const char* defaultApp;  // what xdg-mime names for PDF files
        const char* says;
    } cases[] = {
        {nullptr, "", "install the package xdg-utils"},
        {"exit 3\n", "", "no program for PDF files (application/pdf) is installed"},
        {"exit 4\n", "reader.desktop", "xdg-open could not open it with the program set for PDF files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        ::unlink(dir.file("xdg-open").c_str());
        if (c.opener != nullptr) script("xdg-open", c.opener);
        // Replaces xdg-mime: its second argument selects the answer, the file type for filetype
        // and the program for default. An empty program prints a blank line, which stands for no
        // program set.
        script("xdg-mime", std::string("case \"$2\" in filetype) echo application/pdf;; default) echo ") +
                               c.defaultApp + ";; esac\n");
        // The diagnosis is asked for directly first; the message shown after the help call must
        // then contain the same words.
        EXPECT_NE(std::string(qelDocumentOpenerProblem(path).utf8_str()).find(c.says), std::string::npos)
            << qelDocumentOpenerProblem(path);
        qvtest::clearMessages();
        // Without an opener the click is answered at once; with one, when it exits.
        EXPECT_EQ(qelOpenHelpDocument(path), c.opener != nullptr);
        // Waits for the opener to exit and the message to arrive, at most 3000 rounds of 5 ms,
        // about 15 seconds, and leaves as soon as there is one.
        for (int i = 0; i < 3000 && qvtest::messages().empty(); ++i) {
            wxTheApp->Yield(true);
            wxMilliSleep(5);
        }
        ASSERT_EQ(qvtest::messages().size(), 1u);
        EXPECT_NE(qvtest::messages()[0].text.find(c.says), std::string::npos) << qvtest::messages()[0].text;
    }
    // A query that never ends is given up: the answer is the opener's failure.
    script("xdg-mime", "exec /bin/sleep 600\n");
    // The script now sleeps for 600 seconds, so an answer comes only if the query is abandoned.
    // The opener of the last case is still in place, so the text is the one for an opener that
    // fails.
    EXPECT_NE(std::string(qelDocumentOpenerProblem(path).utf8_str()).find("could not open it with the program set"),
              std::string::npos);
    wxSetEnv("PATH", savedPath);
    qvtest::clearMessages();
}

TEST(ChainHeaderHelp, LocalisedGuideOnlyWhenPresent)
{
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::writeFile(dir.file("userguide.pdf"), {1}));
    ASSERT_TRUE(qvtest::writeFile(dir.file("userguide_fr.pdf"), {1}));
    const wxString folder = wxString::FromUTF8(dir.path());
    // The language part of the locale goes before the extension: fr_FR looks for userguide_fr.pdf,
    // which exists. No file was written for es or de, so those two fall back to the plain guide.
    EXPECT_EQ(chainHeaderPanel::helpFilePath(folder, "userguide.pdf", "fr_FR"), folder + "/userguide_fr.pdf");
    EXPECT_EQ(chainHeaderPanel::helpFilePath(folder, "userguide.pdf", "es_ES"), folder + "/userguide.pdf");
    EXPECT_EQ(chainHeaderPanel::helpFilePath(folder, "userguide.pdf", "de_DE"), folder + "/userguide.pdf");
}

}  // namespace
