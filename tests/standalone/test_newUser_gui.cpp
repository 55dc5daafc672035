// A new user's first session, in process with the real editor, a dummy JACK server
// and the fake PortMidi: no preferences, the devices dialog picks "system", an
// amplifier goes in, a MIDI mapping is learned, quit, start again. Screenshots of
// every step go to the test-output folder.
#include "primitives/qelAudioPlugin/gui/autoParamMidiMap.h"
#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelRackImage.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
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
#include <wx/weakref.h>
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
        qvtest::closeAndWait(frame);
        ASSERT_TRUE(qelSaveLastProgram(&core, g_resourceDirectory + "/live_preset.dat"));
        store.saveToFile();
        store.associateWithFile(wxString());
        const std::vector<unsigned char> bytes = qvtest::readFile(g_resourceDirectory + "/live_preset.dat");
        lastProgram.assign(bytes.begin(), bytes.end());
    }
    {
        // Another JACK client runs now: PortAudio lists it as one more device, and the
        // devices chosen in the first run are still there.
        qvtest::JackProbe otherClient;
        ASSERT_TRUE(otherClient.ok());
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
        qvtest::closeAndWait(frame);
        store.associateWithFile(wxString());
    }
    qelSetPortMidiCalls(nullptr);
    // Both splashes have gone by themselves: the next box destroys no window in
    // their name (one at a closed splash's address may be another test's frame).
    static std::vector<wxWindow*> handed;
    handed.clear();
    qelSetAllergyHandler([](wxWindow* window) { handed.push_back(window); });
    qvtest::installSeams();
    qelMessage(QEL_MB_OK, "%s", "a box after the session");
    qvtest::clearMessages();
    EXPECT_TRUE(handed.empty());
    qvInstallEditorGui();
    // The GUI start-up replaced the recording message box of the other tests.
    qvtest::installSeams();
}

// ---------------------------------------------------------------------------
// A fresh install: the factory content copied into an empty shared folder before
// the engine starts, a window manager on the display, the real editor in a frame.

#include "primitives/qelAudioPlugin/gui/chooseModuleDialog.h"
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelSplash/qelSplash.h"
#include "primitives/qelTextFile/qelTextFile.h"
#include "product/editor/chainHeaderPanel.h"
#include "product/engine/QvKxNative.h"
#include "tests/support/qvWindowManager.h"
#include "tests/support/qvWxAsserts.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <cstdlib>

namespace {

using qvtest::WindowManager;

// An empty shared folder with the factory content in it, as the first start of an
// installed program finds it; the process's folders come back afterwards.
class FreshInstall {
public:
    FreshInstall()
        : savedShared(g_sharedDirectory), savedResource(g_resourceDirectory)
    {
        const char* previous = std::getenv("QUOVANE_SHARED_DIR");
        savedEnv = previous != nullptr ? previous : "";
        setenv("QUOVANE_SHARED_DIR", folder.path().c_str(), 1);
        copied = qelCopyFactoryContent(QUOVANE_SHARE_DIR, folder.path());
    }
    ~FreshInstall()
    {
        setenv("QUOVANE_SHARED_DIR", savedEnv.c_str(), 1);
        g_sharedDirectory = savedShared;
        g_resourceDirectory = savedResource;
    }
    const std::string& path() const { return folder.path(); }
    int copied = 0;

private:
    qvtest::TempDir folder;
    std::string savedEnv, savedShared, savedResource;
};

// The engine's editor in a plain frame (no audio).
struct EditorWindow {
    explicit EditorWindow(qelFormatWrapper& wrapper)
    {
        int width = 0, height = 0;
        wrapper.getGUISize(width, height);
        frame = new wxFrame(nullptr, wxID_ANY, "Quovane", wxPoint(40, 40), wxDefaultSize);
        auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(width, height));
        frame->SetClientSize(width, height);
        wrapper.createGUI(panel);
        frame->Show();
        qvtest::pumpFor(300);
        editor = dynamic_cast<qelGenericGUI*>(wrapper.getGUI());
        header = editor != nullptr ? dynamic_cast<chainHeaderPanel*>(editor->getChainHeader()) : nullptr;
    }
    ~EditorWindow() { qvtest::destroyAndWait(frame); }
    wxFrame* frame = nullptr;
    qelGenericGUI* editor = nullptr;
    chainHeaderPanel* header = nullptr;
};

std::vector<wxStaticText*> cardTexts(chooseModuleDialog& dialog)
{
    std::vector<wxStaticText*> texts;
    for (wxWindow* card : dialog.moduleGrid()->GetChildren())
        for (wxWindow* child : card->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child)) texts.push_back(text);
    return texts;
}

wxString iniValue(const std::string& shared, const std::string& module, const char* key)
{
    qelTextFile file;
    file.forceUtf8(true);
    if (!file.Open(wxString::FromUTF8((shared + "/skins/" + module + ".ini").c_str()))) return wxString();
    wxString value = file.getFirstMatchingValue(key, wxString());
    qelPseudoAndWin2NativeRCTM(value);
    return value;
}

// Opens the chooser as the rack's "+ INSERT MODULE" button does and runs act in it;
// then, after its own modal loop has run (and painted) for a while, finish, and closes it.
void insideChooser(EditorWindow& window, const std::function<void(chooseModuleDialog*)>& act,
                   const std::function<void(chooseModuleDialog*)>& finish = nullptr)
{
    wxTimer later;
    chooseModuleDialog* open = nullptr;
    later.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (finish) finish(open);
        if (open->IsModal()) open->EndModal(0);
    });
    WhenShown<chooseModuleDialog> shown([&](chooseModuleDialog* dialog) {
        open = dialog;
        act(dialog);
        later.StartOnce(800);
    });
    wxCommandEvent insert(wxEVT_BUTTON, XRCID("IDS_INSERT_MODULE_LAST"));
    window.header->GetEventHandler()->ProcessEvent(insert);
    EXPECT_TRUE(shown.happened());
}

}  // namespace

TEST(NewUser, FreshInstallChooserShowsEveryModuleOfEveryCategoryWithoutAMessage)
{
    WindowManager wm;
    EXPECT_TRUE(wm.running()) << "no window manager installed";
    FreshInstall fresh;
    ASSERT_GT(fresh.copied, 0);
    qvInstallEditorGui();
    qvtest::installSeams();
    qvtest::clearMessages();
    {
        qvtest::LiveEngine engine;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        EditorWindow window(engine.wrapper);
        ASSERT_NE(window.header, nullptr);
        const std::vector<MODULE_CORE_INFO>& stock = core.getAvailableCores();
        const auto* lux = dynamic_cast<QvKxNative<float, 0>*>(&core);
        ASSERT_NE(lux, nullptr);
        const std::vector<MODULE_CORE_CATEGORIES> categories = lux->getModuleCategories();
        ASSERT_EQ(categories.size(), 7u);

        // One opening per category, as a user browses: each opening starts where the last one ended.
        int expectedStart = 4;
        for (const MODULE_CORE_CATEGORIES& category : categories) {
            SCOPED_TRACE(std::string(category.name.utf8_str()));
            insideChooser(window, [&](chooseModuleDialog* dialog) {
                EXPECT_EQ(g_selectedModuleCategory, expectedStart);
                wxCommandEvent choose(wxEVT_BUTTON, chooseModuleDialog::kCategoryBaseId + category.id);
                dialog->ProcessWindowEvent(choose);
                qvtest::pumpFor(200);
                size_t expected = 0;
                for (const MODULE_CORE_INFO& info : stock) expected += info.category == category.id && info.available;
                const std::vector<wxStaticText*> texts = cardTexts(*dialog);
                ASSERT_EQ(texts.size(), 2 * expected) << "a name and a description per module";
                size_t t = 0;
                for (const MODULE_CORE_INFO& info : stock) {
                    if (info.category != category.id || !info.available) continue;
                    SCOPED_TRACE(info.name);
                    const wxString name = iniValue(fresh.path(), info.name, "Module name");
                    const wxString description = iniValue(fresh.path(), info.name, "Description");
                    ASSERT_FALSE(name.empty()) << "the factory card names the module";
                    ASSERT_GT(description.length(), 40u) << "and says what it is and does";
                    EXPECT_EQ(texts[t]->GetLabel(), name);
                    // Wrapped, never cut: every word is there, and the text gets the room its lines need.
                    wxStaticText* text = texts[t + 1];
                    wxString shown = text->GetLabel();
                    shown.Replace("\n", " ");
                    // An amplifier's card ends with what the default-cabinet rule does in this chain.
                    const bool amplifier = info.name.rfind("amp_", 0) == 0;
                    EXPECT_EQ(shown, "Description: " + description + (amplifier ? " " + g_chooserCabinetNote : ""));
                    EXPECT_GE(text->GetSize().x, text->GetBestSize().x);
                    EXPECT_GE(text->GetSize().y, text->GetBestSize().y);
                    EXPECT_GE(text->GetParent()->GetSize().y, text->GetPosition().y + text->GetSize().y);
                    t += 2;
                }
            }, [&](chooseModuleDialog* dialog) {
                const std::string file = "new_user_chooser_" + std::to_string(category.id) + ".png";
                // Xvfb gives back a process's first screenshot only: one category per run,
                // the first by default, another by QUOVANE_TEST_CHOOSER_SHOT=<category id>.
                const char* wanted = std::getenv("QUOVANE_TEST_CHOOSER_SHOT");
                if (wanted != nullptr ? std::atoi(wanted) == category.id : &category == &categories.front()) {
                    EXPECT_TRUE(qvtest::saveScreenshot(dialog, file.c_str()));
                }
            });
            expectedStart = category.id;
        }
        // The chooser opens again on the category shown last (Tools, the bar's last).
        insideChooser(window, [&](chooseModuleDialog*) { EXPECT_EQ(g_selectedModuleCategory, 6); });
        EXPECT_TRUE(qvtest::messages().empty()) << qvtest::messages().front().text;

        // A card a user deleted is reported once per module in a run, with no browser.
        std::remove((fresh.path() + "/skins/chorus.ini").c_str());
        std::remove((fresh.path() + "/skins/chorus_logo.jpg").c_str());
        for (int opening = 0; opening < 2; ++opening)
            insideChooser(window, [&](chooseModuleDialog* dialog) {
                wxCommandEvent stomps(wxEVT_BUTTON, chooseModuleDialog::kCategoryBaseId + 5);
                dialog->ProcessWindowEvent(stomps);
                dialog->ProcessWindowEvent(stomps);
            });
        ASSERT_EQ(qvtest::messages().size(), 2u);
        EXPECT_EQ(qvtest::messages()[0].text, "jpg logo for module chorus does not exist.");
        EXPECT_EQ(qvtest::messages()[1].text, "*.ini file for module chorus does not exist.");
    }
    qvtest::installSeams();
}

TEST(NewUser, FreshInstallStartsOnTheFactoryBankAndSavesIntoIt)
{
    WindowManager wm;
    FreshInstall fresh;
    qvInstallEditorGui();
    qvtest::installSeams();
    qvtest::clearMessages();
    {
        qvtest::LiveEngine engine;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        // The start-up loads the factory bank's first program: an amplifier with its cabinet.
        EXPECT_EQ(core.getCurrentlySelectedBank(), 0);
        EXPECT_EQ(core.getCurrentlySelectedPreset(), 0);
        EXPECT_EQ(core.getCurrentModuleNumber(), 2);
        EditorWindow window(engine.wrapper);
        ASSERT_NE(window.header, nullptr);
        ASSERT_NE(window.header->m_pProgramList, nullptr);
        EXPECT_EQ(window.header->m_pProgramList->GetSelectionByString(), "Basalt Clean");
        EXPECT_EQ(window.header->m_pBankList->GetSelectionByString(), "Factory");
        // Every factory program loads: an amplifier with its cabinet, effects around it.
        const std::list<CACHED_NAMES> programs = core.getPresetManager()->getCachedPresetNames(0);
        EXPECT_GE(programs.size(), 12u) << "each amplifier's clean and drive channel";
        for (const CACHED_NAMES& program : programs) {
            SCOPED_TRACE(std::string(program.name.utf8_str()));
            ASSERT_TRUE(core.loadProgram(program.id));
            EXPECT_EQ(core.getCurrentlySelectedPreset(), program.id);
            EXPECT_GE(core.getCurrentModuleNumber(), 2);
            EXPECT_NE(core.findFirstModule("convolver"), nullptr);
        }
        EXPECT_TRUE(qvtest::messages().empty()) << qvtest::messages().front().text;
        ASSERT_TRUE(core.loadProgram(0));
        qvtest::pumpFor(300);

        // SAVE keeps the changed chain in the bank, under the program shown.
        core.insertModuleLast(core.findFirstFromStock("chorus"));
        qvtest::pumpFor(300);
        wxCommandEvent save(wxEVT_BUTTON, XRCID("IDS_SAVE_PROGRAM"));
        window.header->GetEventHandler()->ProcessEvent(save);
        qvtest::pumpFor(200);
        EXPECT_TRUE(qvtest::messages().empty()) << qvtest::messages().front().text;
        qelSafeStorage<char> stored;
        BANK_FILE_PROGRAM_HEADER header;
        ASSERT_TRUE(core.getPresetManager()->getPresetContent(0, 0, &stored, &header));
        char* blob = nullptr;
        int size = 0;
        ASSERT_TRUE(core.getPreset(&blob, &size));
        std::unique_ptr<char[]> owned(blob);
        ASSERT_EQ(stored.getCount(), size);
        EXPECT_EQ(std::memcmp(stored.getData(), blob, static_cast<size_t>(size)), 0);
        EXPECT_EQ(qelNameFromField(header.name), "Basalt Clean");
        // The factory file beside the program is untouched: the user's copy took the save.
        EXPECT_NE(qvtest::readFile(fresh.path() + "/banks/0.bank"),
                  qvtest::readFile(std::string(QUOVANE_SHARE_DIR) + "/banks/0.bank"));
        EXPECT_TRUE(saveEditorImage(core, "new_user_saved.png"));
    }
    qvtest::installSeams();
}

TEST(NewUser, AfterARestartTheHeaderShowsTheRestoredProgram)
{
    WindowManager wm;
    FreshInstall fresh;
    qvInstallEditorGui();
    qvtest::installSeams();
    const std::string preferences = fresh.path() + "/preferences.dat";
    {
        qvtest::LiveEngine engine;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        ASSERT_TRUE(core.loadProgram(3));
        EXPECT_EQ(core.getProgramName(), "Basalt Plus Lead");
        qelPref store(wxString::FromUTF8(preferences.c_str()));
        // Exit: the program of the last run and where it came from.
        ASSERT_TRUE(qelSaveLastProgram(&core, g_resourceDirectory + "/live_preset.dat"));
        qelRememberLastProgramIdentity(&core, store);
    }
    {
        qvtest::LiveEngine engine;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        qelPref store(wxString::FromUTF8(preferences.c_str()));
        store.loadFromFile();
        // Start: the engine's own start-up loaded program 0; the last run's chain replaces it.
        ASSERT_TRUE(qelLoadLastProgram(&core, g_resourceDirectory + "/live_preset.dat"));
        EXPECT_EQ(core.getCurrentlySelectedPreset(), -1);
        EXPECT_TRUE(qelAdoptLastProgramIdentity(&core, store));
        EXPECT_EQ(core.getCurrentlySelectedPreset(), 3);
        EXPECT_EQ(core.getProgramName(), "Basalt Plus Lead");
        EXPECT_EQ(core.getCurrentModuleNumber(), 2);
        EditorWindow window(engine.wrapper);
        ASSERT_NE(window.header, nullptr);
        EXPECT_EQ(window.header->m_pProgramList->GetSelectionByString(), "Basalt Plus Lead");
        EXPECT_TRUE(saveEditorImage(core, "new_user_restarted_header.png"));
        store.associateWithFile(wxString());
    }
    {
        // A program renamed in its bank since is not claimed: the chain stays, unnamed.
        qvtest::LiveEngine engine;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        ASSERT_GE(core.getPresetManager()->savePresetToBank(wxString(), 0, "Renamed", 3, "x", 1), 0);
        qelPref store(wxString::FromUTF8(preferences.c_str()));
        ASSERT_TRUE(qelLoadLastProgram(&core, g_resourceDirectory + "/live_preset.dat"));
        EXPECT_FALSE(qelAdoptLastProgramIdentity(&core, store));
        EXPECT_EQ(core.getCurrentlySelectedPreset(), -1);
        store.associateWithFile(wxString());
    }
    qvtest::installSeams();
}

// NEW bank, SAVE as a new program, rename it in the list, Exit, start again: the
// header shows the user's own bank and program.
TEST(NewUser, AProgramOfTheUsersOwnBankIsRestored)
{
    WindowManager wm;
    FreshInstall fresh;
    qvInstallEditorGui();
    qvtest::installSeams();
    const std::string preferences = fresh.path() + "/preferences.dat";
    int bank = -1;
    {
        qvtest::LiveEngine engine;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        bank = core.newBank();
        ASSERT_GT(bank, 0);
        const int id = core.savePresetToBank(wxT("Empty bank"), bank, wxT("New program"), -1);
        ASSERT_GE(id, 0);
        // The name typed into the program list is saved over the new program.
        ASSERT_EQ(core.savePresetToBank(wxT("Empty bank"), bank, wxT("Newuser1"), id), id);
        EXPECT_EQ(core.getProgramName(), "Newuser1");
        qelPref store(wxString::FromUTF8(preferences.c_str()));
        ASSERT_TRUE(qelSaveLastProgram(&core, g_resourceDirectory + "/live_preset.dat"));
        qelRememberLastProgramIdentity(&core, store);
    }
    {
        qvtest::LiveEngine engine;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        qelPref store(wxString::FromUTF8(preferences.c_str()));
        store.loadFromFile();
        ASSERT_TRUE(qelLoadLastProgram(&core, g_resourceDirectory + "/live_preset.dat"));
        EXPECT_TRUE(qelAdoptLastProgramIdentity(&core, store));
        EXPECT_EQ(core.getCurrentlySelectedBank(), bank);
        EXPECT_EQ(core.getProgramName(), "Newuser1");
        EditorWindow window(engine.wrapper);
        ASSERT_NE(window.header, nullptr);
        EXPECT_EQ(window.header->m_pProgramList->GetSelectionByString(), "Newuser1");
        EXPECT_EQ(window.header->m_pBankList->GetSelectionByString(), "Empty bank");
        store.associateWithFile(wxString());
    }
    qvtest::installSeams();
}

TEST(NewUser, StartUpSplashKeepsItsLinesClearOfTheLogo)
{
    WindowManager wm;
    FreshInstall fresh;
    qvInstallEditorGui();
    qvtest::installSeams();
    {
        qvtest::LiveEngine engine;
        qelPref store;
        mainFrame* frame = qelCreateMainFrame(engine.wrapper, store);
        ASSERT_NE(g_pQelSplash, nullptr);
        qelSplash* splash = g_pQelSplash;
        // The splash closes itself after its display time: on a machine slow
        // enough for that to pass first there is nothing left to look at.
        wxWeakRef<qelSplash> alive(splash);
        qvtest::pumpFor(300);
        const bool saved = alive && qvtest::saveScreenshot(splash, "new_user_splash.png");
        if (!alive) {
            qvtest::closeAndWait(frame);
            GTEST_SKIP() << "the splash's display time ran out before it was looked at";
        }
        EXPECT_TRUE(saved);
        const qelBitmap* back = splash->backBuffer();
        ASSERT_TRUE(back != nullptr && back->Ok());
        EXPECT_EQ(splash->lastPaint().size(), splash->lines().size()) << "every start-up line fits";
        for (const qelSplash::DrawnLine& line : splash->lastPaint()) {
            EXPECT_GE(line.x, back->GetWidth() / 10) << line.text;
            EXPECT_EQ(line.text.Find('\n'), wxNOT_FOUND) << "credit blocks come line by line";
        }
        qvtest::closeAndWait(frame);
    }
    qvtest::installSeams();
}

// NEW bank opens the name editor over the bank list, shown, with the keyboard and
// the old name selected; SAVE while it is open ends it (the typed name kept) and then
// saves a new program, whose own name editor opens; NEW program ends that one.
TEST(NewUser, TheNameEditorShowsItselfAndTheOtherButtonsEndIt)
{
    WindowManager wm;
    FreshInstall fresh;
    qvInstallEditorGui();
    qvtest::installSeams();
    {
        qvtest::LiveEngine engine;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        EditorWindow window(engine.wrapper);
        ASSERT_NE(window.header, nullptr);
        chainHeaderPanel& header = *window.header;
        const auto click = [&header](const char* id) {
            wxCommandEvent event(wxEVT_BUTTON, XRCID(id));
            header.GetEventHandler()->ProcessEvent(event);
        };
        click("IDS_NEW_BANK");
        qelDropDownEditable* editor = header.m_pBankList->getNameEditor();
        ASSERT_NE(editor, nullptr) << "the editor is open without a modal loop";
        ASSERT_TRUE(qvtest::pumpUntil([&] { return wxWindow::FindFocus() == editor; }, 5000))
            << "the editor has the keyboard";
        EXPECT_TRUE(editor->IsShownOnScreen());
        long from = -1, to = -1;
        editor->GetSelection(&from, &to);
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, static_cast<long>(wxString("Empty bank").length())) << "the old name is selected";
        // It lies over the bank list's field, inside the header.
        const wxRect list = header.m_pBankList->GetScreenRect();
        const wxRect field = editor->GetScreenRect();
        EXPECT_TRUE(list.Contains(wxPoint(field.x + 2, list.y + list.height / 2)));
        EXPECT_TRUE(header.GetScreenRect().Contains(field));
        editor->WriteText("Gig bank");
        EXPECT_TRUE(qvtest::saveScreenshot(window.frame, "new_user_bank_name_editor.png"));

        click("IDS_SAVE_PROGRAM");
        EXPECT_FALSE(header.m_pBankList->isUserEditing());
        const int bank = core.getCurrentlySelectedBank();
        EXPECT_NE(bank, 0);
        wxString name;
        for (const CACHED_NAMES& entry : core.getPresetManager()->getCachedBankNames())
            if (entry.id == bank) name = entry.name;
        EXPECT_EQ(name, "Gig bank");
        EXPECT_EQ(header.m_pBankList->GetSelectionByString(), "Gig bank");
        // SAVE did its own work too: a new program, its name editor open.
        EXPECT_EQ(core.getPresetManager()->getPresetsInBank(bank), 1);
        EXPECT_EQ(header.m_pProgramList->GetSelectionByString(), "New program");
        qelDropDownEditable* programEditor = header.m_pProgramList->getNameEditor();
        ASSERT_NE(programEditor, nullptr);
        ASSERT_TRUE(qvtest::pumpUntil([&] { return wxWindow::FindFocus() == programEditor; }, 5000));
        programEditor->WriteText("Newuser1");

        click("IDS_NEW_PROGRAM");
        EXPECT_EQ(core.getPresetManager()->getPresetName(bank, 0), "Newuser1");
        EXPECT_EQ(core.getPresetManager()->getPresetsInBank(bank), 2);
        ASSERT_NE(header.m_pProgramList->getNameEditor(), nullptr) << "NEW program opened its own editor";
        // Return ends the last one.
        wxCommandEvent enter(wxEVT_TEXT_ENTER, header.m_pProgramList->getNameEditor()->GetId());
        header.m_pProgramList->getNameEditor()->GetEventHandler()->ProcessEvent(enter);
        qvtest::pumpFor(300);
        EXPECT_FALSE(header.m_pProgramList->isUserEditing());
        EXPECT_EQ(header.m_pProgramList->GetSelectionByString(), "New program");
        EXPECT_EQ(header.m_pBankList->GetSelectionByString(), "Gig bank");
    }
    qvtest::installSeams();
}

#include "primitives/qelAudioPlugin/gui/qelLauncher.h"
#include <wx/menu.h>

// A fresh install holds the user guide: Help > Userguide and the header's HELP open
// it; once it is gone the menu entry is greyed.
TEST(NewUser, TheUserGuideIsInstalledAndBothHelpEntriesOpenIt)
{
    WindowManager wm;
    FreshInstall fresh;
    qvInstallEditorGui();
    qvtest::installSeams();
    static std::vector<wxString> launched;
    launched.clear();
    qelSetLauncher([](const wxString& target, bool) {
        launched.push_back(target);
        return true;
    });
    {
        qvtest::LiveEngine engine;
        const std::string guide = g_sharedDirectory + "/userguide.pdf";
        const std::vector<unsigned char> bytes = qvtest::readFile(guide);
        ASSERT_GE(bytes.size(), 1000u) << guide;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");
        qelPref store;
        mainFrame* frame = qelCreateMainFrame(engine.wrapper, store);
        frame->Show();
        qvtest::pumpFor(300);
        wxMenuBar* bar = frame->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        bar->UpdateMenus();
        EXPECT_TRUE(bar->IsEnabled(XRCID("IDS_USERGUIDE")));
        wxCommandEvent menu(wxEVT_MENU, XRCID("IDS_USERGUIDE"));
        frame->ProcessWindowEvent(menu);
        auto* editor = dynamic_cast<qelGenericGUI*>(engine.wrapper.getGUI());
        ASSERT_NE(editor, nullptr);
        auto* header = dynamic_cast<chainHeaderPanel*>(editor->getChainHeader());
        ASSERT_NE(header, nullptr);
        wxWindow* help = header->FindWindow(XRCID("IDS_HELP_FILE"));
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->IsEnabled());
        wxCommandEvent click(wxEVT_BUTTON, XRCID("IDS_HELP_FILE"));
        header->GetEventHandler()->ProcessEvent(click);
        ASSERT_EQ(launched.size(), 2u);
        EXPECT_EQ(launched[0], wxString::FromUTF8(guide.c_str()));
        EXPECT_EQ(launched[1], wxString::FromUTF8(guide.c_str()));
        EXPECT_TRUE(qvtest::messages().empty());
        ASSERT_EQ(::unlink(guide.c_str()), 0);
        bar->UpdateMenus();
        EXPECT_FALSE(bar->IsEnabled(XRCID("IDS_USERGUIDE")));
        frame->Close(true);
        qvtest::pumpFor(300);
    }
    qelSetLauncher(nullptr);
    qvtest::installSeams();
}

#include "primitives/qelAudioPlugin/gui/qelMessageDialog.h"

// A message box over the editor (as the chooser's first box came) stands whole over
// the editor's frame, at the size its text needs, under a window manager.
TEST(NewUser, AMessageBoxStandsWholeOverTheEditor)
{
    WindowManager wm;
    FreshInstall fresh;
    qvInstallEditorGui();
    {
        qvtest::LiveEngine engine;
        EditorWindow window(engine.wrapper);
        wxRect box, frame;
        wxSize client, wanted;
        wxWindow* parent = nullptr;
        wxString title;
        wxTimer look;
        wxWeakRef<qelMessageDialog> open;
        look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!open) return;  // gone before the look
            title = open->GetTitle();
            box = open->GetScreenRect();
            client = open->GetClientSize();
            wanted = wxSize(open->layout().width, open->layout().height);
            parent = open->GetParent();
            frame = window.frame->GetScreenRect();
            open->EndModal(QEL_MB_OK);
        });
        WhenShown<qelMessageDialog> shown([&](qelMessageDialog* dialog) {
            open = dialog;
            look.StartOnce(800);
        });
        EXPECT_EQ(qelMessage(516, "jpg logo for module %s does not exist.", "chorus"), QEL_MB_OK);
        ASSERT_TRUE(shown.happened());
        EXPECT_EQ(parent, window.frame);
        EXPECT_EQ(title, engine.wrapper.getProductString()) << "the window list names the application";
        EXPECT_EQ(client, wanted) << "the whole face, its button included";
        EXPECT_TRUE(frame.Contains(box.GetTopLeft()))
            << "over the editor, not in a corner: the box at " << box.x << "," << box.y;
        EXPECT_TRUE(frame.Contains(box.GetBottomRight()));
    }
    qvtest::installSeams();
}

// A box of the application's own (the audio device's loss, no devices at start)
// comes while the top window is the main frame, not the editor.
TEST(NewUser, AMessageBoxOfTheApplicationStandsOverItsFrame)
{
    WindowManager wm;
    FreshInstall fresh;
    qvInstallEditorGui();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Quovane", wxPoint(300, 200), wxSize(700, 600));
    frame->Show();
    wxWindow* before = wxTheApp->GetTopWindow();
    wxTheApp->SetTopWindow(frame);
    qvtest::pumpFor(300);
    wxRect box, outer;
    wxWindow* parent = nullptr;
    wxTimer look;
    wxWeakRef<qelMessageDialog> open;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!open) return;  // gone before the look
        box = open->GetScreenRect();
        parent = open->GetParent();
        outer = frame->GetScreenRect();
        open->EndModal(QEL_MB_OK);
    });
    WhenShown<qelMessageDialog> shown([&](qelMessageDialog* dialog) {
        open = dialog;
        look.StartOnce(800);
    });
    EXPECT_EQ(qelMessage(16, "The audio device has gone away."), QEL_MB_OK);
    ASSERT_TRUE(shown.happened());
    EXPECT_EQ(parent, frame);
    EXPECT_TRUE(outer.Contains(box.GetTopLeft())) << "over the frame, not in the screen's corner";
    EXPECT_TRUE(outer.Contains(box.GetBottomRight()));
    wxTheApp->SetTopWindow(before);
    qvtest::destroyAndWait(frame);
    qvtest::installSeams();
}
