// The hosting module's panel on the generated skin, over the real module in the
// real engine, hosting our test plug-in.
#include "qvPanelTestSupport.h"

#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelStatic/qelStatic.h"
#include "primitives/qelVSThost/gui/qelVSTEditorProxy.h"
#include "primitives/qelVSThost/gui/vstpluginsgui.h"

#include <wx/listbox.h>
#include "product/engine/QvKxParameterTable.h"
#include "product/modules/vsthost/vsthost.h"
#include "product/panels/vsthost/vsthost_gui.h"
#include "tests/primitives/qelVSThost/qvPluginLog.h"

using namespace qvpanels;
using qvtest::PluginLog;
using qvtest::pluginPath;

namespace {

// Every test runs against a real module appended to the engine and a panel built through the
// registered factory, so an event sent to the panel travels to the module and its host. The two
// pointers are only borrowed: nothing in the fixture deletes them.
class VsthostPanel : public PanelTest {
protected:
    VsthostPanel() : PanelTest("vsthost panel") {}
    void SetUp() override
    {
        PanelTest::SetUp();
        // Installed before the factory is looked up, and again after each test because one test
        // replaces the plug-in manager's factory with its own function and must not leave it in
        // place.
        qelInstallVSTHostGui();
        module = dynamic_cast<vsthost<float, 0>*>(engine->appendReal("vsthost"));
        ASSERT_NE(module, nullptr);
        const qelPanelFactory factory = qelFindPanelFactory("vsthost");
        ASSERT_NE(factory, nullptr);
        panel = dynamic_cast<vsthost_gui*>(factory(editor, module, engine.get(), qelPanelPosition{0, 0}));
        ASSERT_NE(panel, nullptr);
        module->setPanel(panel);
        ASSERT_TRUE(panel->setUpPanel());
        pump();
    }
    void TearDown() override
    {
        // module is still null when setup stopped early, hence the check. The plug-in is unloaded
        // before the base class takes down its part, because module is not touched after that.
        if (module != nullptr) module->host().unloadPlugin();
        PanelTest::TearDown();
        qelInstallVSTHostGui();
    }
    // The tests load plug-ins and set parameters directly on the module, behind the panel's back.
    // This makes the panel read the state again and then lets pending events run, so the
    // expectations see the new state.
    void refresh()
    {
        panel->reflectPresetOnGUI(true);
        pump();
    }
    // The event goes straight to the panel's handler, without a mouse or the button itself, so it
    // arrives even if the button is disabled. ProcessEvent returns only when the handler is done.
    void click(const char* id)
    {
        wxCommandEvent event(wxEVT_BUTTON, XRCID(id));
        panel->GetEventHandler()->ProcessEvent(event);
        pump();
    }

    vsthost<float, 0>* module = nullptr;
    vsthost_gui* panel = nullptr;
};

TEST_F(VsthostPanel, WithoutAPluginThePanelShowsTheHostsNameAndNothingToOpen)
{
    ASSERT_NE(panel->m_pEditorButton, nullptr);
    ASSERT_NE(panel->m_pName, nullptr);
    ASSERT_NE(panel->m_pPrograms, nullptr);
    ASSERT_NE(panel->m_pInput, nullptr);
    ASSERT_NE(panel->m_pOutput, nullptr);
    EXPECT_NE(panel->FindWindow(XRCID("IDS_LOAD")), nullptr);
    EXPECT_EQ(panel->OnGetBackgroundBitmap(), "vsthost_background.jpg");
    refresh();
    EXPECT_EQ(panel->m_pName->getLabel(), "Quovane VST host");
    EXPECT_TRUE(panel->m_pPrograms->entries.empty());
    EXPECT_FALSE(panel->m_pEditorButton->IsEnabled());
    EXPECT_FLOAT_EQ(panel->m_pInput->getValue(), 0.0f);
    EXPECT_FLOAT_EQ(panel->m_pOutput->getValue(), 0.0f);
    save(picture(panel), "vsthost_panel_empty.png");
}

TEST_F(VsthostPanel, ProgramsListUpTo128AndTheEditorButtonFollowsBypass)
{
    PluginLog log("qvtp_chunk");
    ASSERT_TRUE(module->host().loadPlugin(pluginPath("qvtp_chunk")));
    refresh();
    EXPECT_EQ(panel->m_pName->getLabel(), "QvTest 2/2");
    // Entries carry the program number as their extra value: with 200 programs the list stops at
    // 128 entries, so the last one is number 127 and programs 128 to 199 cannot be chosen here.
    ASSERT_EQ(panel->m_pPrograms->entries.size(), 128u) << "200 programs list 0 to 127";
    EXPECT_EQ(panel->m_pPrograms->entries.front().text, "Program 0");
    EXPECT_EQ(panel->m_pPrograms->entries.back().text, "Program 127");
    EXPECT_EQ(panel->m_pPrograms->entries.back().extra, 127);
    EXPECT_FALSE(panel->m_pPrograms->hasSelection());
    EXPECT_TRUE(panel->m_pEditorButton->IsEnabled());
    save(picture(panel), "vsthost_panel_loaded.png");

    // Choosing the entry with extra value 7 switches the plug-in to program 7.
    log.clear();
    // The selection is set first and the event sent by hand afterwards, so that the handler finds
    // entry 7 selected when it runs.
    panel->m_pPrograms->selectByExtra(7);
    wxCommandEvent choose(wxEVT_COMBOBOX, XRCID("IDS_DROPDOWN_PRESETS"));
    panel->GetEventHandler()->ProcessEvent(choose);
    // The space after the 7 ends the number, so a switch to program 70 would not match.
    EXPECT_TRUE(log.mentions("dispatch 2 0 7 ")) << "effSetProgram 7";

    // Bypass disables the editor button, also with a plug-in loaded.
    module->paramToCore(QEL_PARAM_ENABLE, false);
    refresh();
    EXPECT_FALSE(panel->m_pEditorButton->IsEnabled());
    module->paramToCore(QEL_PARAM_ENABLE, true);
    refresh();
    EXPECT_TRUE(panel->m_pEditorButton->IsEnabled());
}

TEST_F(VsthostPanel, EditorButtonOpensTheEditorOverThePanelAndClosesIt)
{
    PluginLog log("qvtp_chunk");
    ASSERT_TRUE(module->host().loadPlugin(pluginPath("qvtp_chunk")));
    refresh();
    // Loading has already written to the log. Clearing it here means the counts below cover just
    // the two clicks.
    log.clear();
    click("IDS_OPEN_GUI");
    ASSERT_TRUE(module->host().isGUIOpen());
    auto* proxy = dynamic_cast<qelVSTEditorProxy*>(*module->host().editorSlot());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->GetParent(), panel);
    click("IDS_OPEN_GUI");
    EXPECT_FALSE(module->host().isGUIOpen());
    int opens = 0, closes = 0;
    for (const std::string& l : log.lines()) {
        // rfind with position 0 tests for a prefix, and the comparison adds 0 or 1. Opcodes 14 and
        // 15 are effEditOpen and effEditClose, so one of each proves that the second click closed
        // the editor rather than opening it again.
        opens += l.rfind("dispatch 14 ", 0) == 0;
        closes += l.rfind("dispatch 15 ", 0) == 0;
    }
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(closes, 1);
}

// The manager runs while the engine plays silence; the chosen plug-in shows at once.
PanelEngine* gEngine = nullptr;
wxWindow* gManagerParent = nullptr;
// The starting values of this and the next variable make the test fail if the manager function is
// never called: -1 is not a skip count plus one, and true contradicts the expected false.
int gSkipsSeen = -1;
bool gBoxesDeferred = true;
// Takes the manager's place without showing a window: it notes the state in which the panel called
// it and answers with a path at once. What it sees reaches the test through the globals above.
wxString chooseTestPlugin(wxWindow* parent, bool* autoScan)
{
    gManagerParent = parent;
    gBoxesDeferred = qelMessageMustDefer();
    gSkipsSeen = gEngine->getSkipCount();
    EXPECT_NE(autoScan, nullptr);
    return wxString(pluginPath("qvtp_io22"));
}

TEST_F(VsthostPanel, LoadButtonChoosesAPluginInsideASkipOfProcessing)
{
    gEngine = engine.get();
    qelSetVSTManagerFactory(&chooseTestPlugin);
    const int before = engine->getSkipCount();
    click("IDS_LOAD");
    EXPECT_EQ(gManagerParent, panel);
    // The count must be one higher while the manager runs and back at its old value afterwards,
    // for instance 0, 1, 0. A skip left open would show as a higher count after the click.
    EXPECT_EQ(gSkipsSeen, before + 1);
    EXPECT_FALSE(gBoxesDeferred) << "the manager can ask its questions: the engine's lock is not held";
    EXPECT_EQ(engine->getSkipCount(), before);
    EXPECT_TRUE(module->host().isPluginLoaded());
    EXPECT_EQ(panel->m_pName->getLabel(), "QvTest 2/2");
    EXPECT_TRUE(panel->m_pPrograms->entries.empty()) << "a plug-in without programs";
    EXPECT_TRUE(panel->m_pEditorButton->IsEnabled());
}

// Load through the real plug-in manager: a click on a row chooses the plug-in.
TEST_F(VsthostPanel, LoadButtonOpensTheManagerAndLoadsTheChosenPlugin)
{
    qvtest::TempDir empty;
    const auto write = [](const wxString& path, const std::string& text) {
        ASSERT_TRUE(qvtest::writeFile(path.ToStdString(), std::vector<unsigned char>(text.begin(), text.end())));
    };
    // The search path is an empty folder, so the single entry in the manager's list comes from the
    // plug-ins file written next, not from a scan.
    write(VSTpluginList::pathsFilePath(), "[Paths]\n0 = " + empty.path() + "\n");
    write(VSTpluginList::pluginsFilePath(), "0_id = 1364459521\n0_name = QvTest 2/2\n0_path = " +
                                                pluginPath("qvtp_io22") + "\n0_enabled = yes\nCRC = 0\nVersion = 2\n");
    bool chose = false;
    // Queued before the click, because the code after the click expects the choice to be made
    // already. The function captures locals by reference, so it has to run before the test
    // returns; chose records that it got to its end.
    wxTheApp->CallAfter([&] {
        VSTpluginsgui* manager = nullptr;
        for (int i = 0; i < 1000 && manager == nullptr; ++i) {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<VSTpluginsgui*>(w)) manager = d;
            if (manager == nullptr) wxMilliSleep(10);
        }
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetParent(), panel);
        // The list may be filled later, so events are let through for up to 1000 rounds of 10 ms,
        // about ten seconds. The argument true makes a nested Yield return quietly instead of
        // asserting.
        for (int i = 0; i < 1000 && manager->m_pPluginsBox->GetCount() == 0; ++i) {
            wxTheApp->Yield(true);
            wxMilliSleep(10);
        }
        ASSERT_EQ(manager->m_pPluginsBox->GetCount(), 1u);
        // SetSelection sends no event in wxWidgets, so the pick is sent by hand.
        manager->m_pPluginsBox->SetSelection(0);
        wxCommandEvent pick(wxEVT_LISTBOX, VSTpluginsgui::ID_SPLUGINSBOX);
        manager->GetEventHandler()->ProcessEvent(pick);
        chose = true;
    });
    click("IDS_LOAD");
    EXPECT_TRUE(chose);
    EXPECT_TRUE(module->host().isPluginLoaded());
    // This is the 0_id written above: 0x51540001 is 1364459521 in decimal.
    EXPECT_EQ(module->host().getVSTIdOfLoadedPlugin(), 0x51540001);
    EXPECT_EQ(panel->m_pName->getLabel(), "QvTest 2/2");
}

TEST_F(VsthostPanel, KnobsSendTheLevelsAndReportOnlyTheAutomatableOneToTheHost)
{
    panel->m_pInput->setValue(-6.0f);
    // A drag sends THUMBTRACK while the knob moves and THUMBRELEASE at its end. The test uses one
    // kind for each knob, so both have to carry the value to the module.
    wxScrollEvent track(wxEVT_SCROLL_THUMBTRACK, XRCID("IDS_INPUT"));
    panel->GetEventHandler()->ProcessEvent(track);
    EXPECT_FLOAT_EQ(module->record().inputLevelDb, -6.0f);
    panel->m_pOutput->setValue(3.5f);
    wxScrollEvent release(wxEVT_SCROLL_THUMBRELEASE, XRCID("IDS_OUTPUT"));
    panel->GetEventHandler()->ProcessEvent(release);
    EXPECT_FLOAT_EQ(module->record().outputLevelDb, 3.5f);
    // The input level has no host index: it goes to the module only.
    ASSERT_FALSE(qvIsAutomatable(QEL_PARAM_CHAIN_INPUT));
    ASSERT_TRUE(qvIsAutomatable(QEL_PARAM_CHAIN_OUTPUT));
    // One call is expected although two knobs moved: the -6 of the input must be absent, and the
    // output arrives as 3.5, the same number the module's record holds.
    const std::vector<HostCall> expected = {{qvVstHostId::OutputLevel, 3.5f}};
    EXPECT_EQ(engine->hostCalls, expected);
}

}  // namespace
