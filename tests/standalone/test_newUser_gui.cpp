// A new user's first session, in process with the real editor, a dummy JACK server
// and the fake PortMidi: no preferences, the devices dialog picks "system", an
// amplifier goes in, a MIDI mapping is learned, quit, start again. Screenshots of
// every step go to the test-output folder.
#include "primitives/qelAudioPlugin/gui/autoParamMidiMap.h"
#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelRackImage.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelPref/qelPref.h"
#include "product/editor/QvKxGUI.h"
#include "standalone/Audiodevices.h"
#include "standalone/MyApp.h"
#include "standalone/mainFrame.h"
#include "tests/standalone/qvFakePortMidi.h"
#include "tests/standalone/qvJack.h"
#include "tests/standalone/qvLiveSupport.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/xrc/xmlres.h>

#include <functional>

namespace {

template <typename W>
W* findTopLevel()
{
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext())
        // A window of an earlier step that only waits for deletion does not count.
        if (auto* found = dynamic_cast<W*>(node->GetData()); found && !wxPendingDelete.Member(found)) return found;
    return nullptr;
}

// Runs act once on the first timer tick that finds a window of type W (inside
// whatever modal loop is running then).
template <typename W>
class WhenShown {
public:
    explicit WhenShown(std::function<void(W*)> action) : act(std::move(action))
    {
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (done) return;
            if (W* window = findTopLevel<W>(); window != nullptr && window->IsShown()) {
                done = true;
                timer.Stop();
                act(window);
            }
        });
        timer.Start(100);
    }
    bool happened() const { return done; }

private:
    std::function<void(W*)> act;
    wxTimer timer;
    bool done = false;
};

// The editor's picture as the rack composes it (GTK windows are not read back).
bool saveEditorImage(Zed_miscNativeAccess& core, const char* fileName)
{
    qvtest::pumpFor(300);
    auto* editor = dynamic_cast<qelGenericGUI*>(core.getGUI());
    if (editor == nullptr) return false;
    std::unique_ptr<qelBitmap> picture = qelComposeRackImage(editor);
    return picture && picture->cloneToImage().SaveFile(wxString(QUOVANE_TEST_OUTPUT_DIR) + "/" + fileName,
                                                       wxBITMAP_TYPE_PNG);
}

}  // namespace

TEST(NewUser, FirstSessionAndRestart)
{
    qvtest::JackServer server;
    ASSERT_TRUE(server.ok()) << server.log();
    qvtest::g_fakePm = qvtest::FakePm();
    qvtest::g_fakePm.devices = {PmDeviceInfo{1, "ALSA", "Midi Through Port-0", 1, 1, 0}};
    qelSetPortMidiCalls(&qvtest::kFakePortMidi);
    qvInstallEditorGui();
    std::vector<char> lastProgram;
    {
        qvtest::LiveEngine engine;
        qelCopyFactoryContent(QUOVANE_SHARE_DIR, g_resourceDirectory);
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        core.setNullPreset();
        qelPref store;
        store.associateWithFile(wxString::FromUTF8((g_resourceDirectory + "/preferences.dat").c_str()));
        store.loadFromFile();
        // First start: no fingerprint stored, so the devices dialog opens at the start timer.
        WhenShown<Audiodevices> pick([](Audiodevices* dialog) {
            qvtest::saveScreenshot(dialog, "live_new_user_1_devices.png");
            dialog->inputDevices->SetSelection(0);
            wxCommandEvent chosen(wxEVT_CHOICE, 10002);
            dialog->OnSInputDevicesSelected(chosen);
            wxCommandEvent done(wxEVT_BUTTON, 10004);
            dialog->OnSDoneClick(done);
        });
        mainFrame* frame = qelCreateMainFrame(engine.wrapper, store);
        frame->Show();
        ASSERT_TRUE(qvtest::pumpUntil([&] { return frame->getStream() != nullptr; }, 30000));
        EXPECT_TRUE(pick.happened());
        EXPECT_EQ(frame->getTechnology(), paJACK);
        EXPECT_TRUE(frame->GetIcon().IsOk());  // the generated "live.ico"
        EXPECT_TRUE(saveEditorImage(core, "live_new_user_2_running.png"));

        // The amplifier brings its cabinet stage.
        core.insertModuleLast(core.findFirstFromStock("amp_harlundBasalt"));
        qvtest::pumpFor(500);
        EXPECT_EQ(core.getCurrentModuleNumber(), 2);
        EXPECT_TRUE(saveEditorImage(core, "live_new_user_3_amplifier.png"));

        // File > MIDI mapping: select the chain header's output level, turn CC 7.
        WhenShown<autoParamMidiMap> learn([](autoParamMidiMap* dialog) {
            wxListEvent selected(wxEVT_LIST_ITEM_SELECTED, 10001);
            selected.m_itemIndex = 0;
            dialog->OnListctrlSelected(selected);
            qvtest::g_fakePm.waiting.push_back(qvtest::pmEvent(0xB0, 7, 64));
            qvtest::pumpUntil([dialog] { return dialog->getSelectedRow() == -1; }, 5000);
            dialog->EndModal(wxID_CANCEL);
        });
        wxCommandEvent map(wxEVT_MENU, XRCID("IDS_MIDI_MAP"));
        frame->ProcessWindowEvent(map);
        EXPECT_TRUE(learn.happened());
        int status = 0, data = 0;
        core.getAutoParamMidiMap(0, status, data);
        EXPECT_EQ(status, 176);
        EXPECT_EQ(data, 7);

        // Quit as Exit does, then what the application does after its event loop.
        frame->Close(true);
        qvtest::pumpFor(200);
        ASSERT_TRUE(qelSaveLastProgram(&core, g_resourceDirectory + "/live_preset.dat"));
        store.saveToFile();
        store.associateWithFile(wxString());
        const std::vector<unsigned char> bytes = qvtest::readFile(g_resourceDirectory + "/live_preset.dat");
        lastProgram.assign(bytes.begin(), bytes.end());
    }
    {
        qvtest::LiveEngine engine;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        qelPref store(wxString::FromUTF8((g_resourceDirectory + "/preferences.dat").c_str()));
        ASSERT_TRUE(qelLoadLastProgram(&core, g_resourceDirectory + "/live_preset.dat"));
        WhenShown<Audiodevices> unexpected([](Audiodevices* dialog) { dialog->EndModal(0); });
        mainFrame* frame = qelCreateMainFrame(engine.wrapper, store);
        frame->Show();
        ASSERT_TRUE(qvtest::pumpUntil([&] { return frame->getStream() != nullptr; }, 30000));
        EXPECT_FALSE(unexpected.happened());
        EXPECT_EQ(core.getCurrentModuleNumber(), 2);
        EXPECT_EQ(core.getCurrentlySelectedPreset(), -1);
        int status = 0, data = 0;
        core.getAutoParamMidiMap(0, status, data);
        EXPECT_EQ(status, 176);
        qvtest::pumpFor(500);
        EXPECT_TRUE(saveEditorImage(core, "live_new_user_4_restarted.png"));
        frame->Close(true);
        qvtest::pumpFor(200);
        store.associateWithFile(wxString());
    }
    qelSetPortMidiCalls(nullptr);
    // The GUI start-up replaced the recording message box of the other tests.
    qvtest::installSeams();
}
