// The hosted plug-in's editor window and the plug-in manager, under Xvfb with real
// windows: our test plug-in for exact call orders, Debian's plug-ins for real
// editors embedded in our dialog's X11 window.
#include "primitives/qelVSThost/gui/qelVSTEditorProxy.h"
#include "primitives/qelVSThost/gui/vstpluginsgui.h"

#include "platform/x11/qelX11Embed.h"
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelControl/qelValueModel.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelVSThost/vstscanhelper.h"
#include "tests/primitives/qelVSThost/qvPluginLog.h"
#include "tests/support/qvPeers.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Xlib last: its macros clash with the test framework.
#include "tests/support/qvX11Host.h"

using qvtest::PluginLog;
using qvtest::pluginPath;

namespace {

// Queued calls run first, then the waiting window events. Several rounds are made because a
// handler may queue more work, such as the delayed deletion of a window. Yield(true) returns
// quietly when a yield is already running instead of raising an assertion.
void pump(int rounds = 3)
{
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

// Pumps events for about ms milliseconds (the editors' idle timer needs real time).
void pumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pump(1);
        // The short sleep keeps the loop from taking a whole processor, which editors running in
        // other processes need as well.
        wxMilliSleep(10);
    }
}

// rfind with position 0 tests the start of the line and nothing further. Callers end the prefix
// with a space so that "dispatch 1 " would not count "dispatch 14 ".
int countLines(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::string outputFile(const std::string& name)
{
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    return std::string(QUOVANE_TEST_OUTPUT_DIR) + "/" + name;
}

// The checked cast gives null for an empty slot as well as for a window of another class.
qelVSTEditorProxy* proxyOf(qelVSThost& host) { return dynamic_cast<qelVSTEditorProxy*>(*host.editorSlot()); }

// Installs the GUI once for the suite and gives each test a shared folder of its own. A test must
// close or unload what it opened, because TearDown counts the editor windows still alive.
class HostGui : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qelInstallVSTHostGui(); }
    void SetUp() override
    {
        // Set before the shared root is set up, so that lists and settings land in this test's
        // temporary folder.
        setenv("QUOVANE_SHARED_DIR", shared.path().c_str(), 1);
        qelSetupSharedRoot("Quovane LUX", "Harlund Electronics");
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        // Reset here because the test of the old mouse mode leaves the flag switched on.
        g_bOldStyleVSThostMouseProcessing = false;
        qvtest::clearMessages();
    }
    void TearDown() override
    {
        // Closed windows are deleted from the event loop, so the count below is right only after
        // pumping. The host of the test body is already gone at this point.
        pump();
        EXPECT_EQ(qelVSTEditorProxy::liveWindows(), 0);
    }
    qvtest::TempDir shared;
};

TEST_F(HostGui, LoadProcessEditorAndUnloadGiveThePluginItsCallsInOrder)
{
    PluginLog log("qvtp_chunk");
    // Emptied before loading, so that "entry" is the first line of the log.
    log.clear();
    {
        // The inner block destroys the host before the log is read, so calls made by its
        // destructor would show up in the list too.
        qelVSThost host;
        ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_chunk")));
        std::vector<float> l(256, 0.0f), r(256, 0.0f);
        float* ch[2] = {l.data(), r.data()};
        host.processReplacing(ch, 256, 2, 44100.0f);
        host.openGUI(nullptr);
        ASSERT_TRUE(host.isGUIOpen());
        qelVSTEditorProxy* proxy = proxyOf(host);
        ASSERT_NE(proxy, nullptr);
        EXPECT_TRUE(proxy->hasEditor());
        EXPECT_NE(proxy->editorParentWindow(), 0u) << "the plug-in gets our X11 window";
        // The plug-in asked for 320 x 140 inside effEditOpen, after a rectangle of 300 x 120.
        EXPECT_EQ(proxy->GetClientSize(), wxSize(320, 140));
        EXPECT_EQ(proxy->GetTitle(), "QvTest 2/2");
        // Lets the open editor run for a while. Whatever it makes the host call in that time must
        // be one of the two kinds filtered out below, or the list no longer matches.
        pumpFor(350);
        host.unloadPlugin();
        EXPECT_FALSE(host.isGUIOpen());
    }
    // Lines of kinds 25 and 23 are left out of the order check. The rest is cut to 14 characters,
    // which keeps the opcode and index but drops the value: switching on and switching off both
    // become "dispatch 12 0 ".
    std::vector<std::string> calls;
    for (const std::string& l : log.lines())
        if (l.rfind("dispatch 25 ", 0) != 0 && l.rfind("dispatch 23 ", 0) != 0) calls.push_back(l.substr(0, 14));
    // Read as four stages: loading, the first audio block, opening the editor, unloading. On
    // unloading the editor closes (15) before the plug-in is switched off (12) and closed (1).
    const std::vector<std::string> expected = {
        "entry",          "dispatch 0 0 0",  "dispatch 45 0 ", "dispatch 48 0 ", "dispatch 51 0 ",
        "canDo receiveV", "dispatch 10 0 ",  "dispatch 11 0 ", "dispatch 12 0 ", "processReplaci",
        "dispatch 13 0 ", "dispatch 14 0 ",  "dispatch 15 0 ", "dispatch 12 0 ",
        "dispatch 1 0 0",
    };
    EXPECT_EQ(calls, expected);
    // Indexes the unfiltered log, where the ninth line is the first 12. That holds as long as no
    // line of a filtered kind comes before it. The longer cut of 16 characters includes the value
    // 1.
    EXPECT_EQ(log.lines()[8].substr(0, 16), "dispatch 12 0 1 ") << "switched on";
}

TEST_F(HostGui, ToggledTwiceTheEditorOpensOnceAndClosesOnce)
{
    PluginLog log("qvtp_chunk");
    qelVSThost host;
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_chunk")));
    // Cleared after loading, so that the counts below start with the first toggle.
    log.clear();
    wxWindow* window = nullptr;
    host.toggleGUI(nullptr);
    ASSERT_TRUE(host.isGUIOpen());
    // Kept because the host no longer gives the window after closing, yet the ignore set must be
    // asked about this same one.
    window = proxyOf(host);
    EXPECT_TRUE(shouldIgnoreMouseProcessing(window)) << "new-style mouse mode";
    pump();
    host.toggleGUI(nullptr);
    EXPECT_FALSE(host.isGUIOpen());
    EXPECT_FALSE(shouldIgnoreMouseProcessing(window));
    const auto lines = log.lines();
    EXPECT_EQ(countLines(lines, "dispatch 14 "), 1);
    EXPECT_EQ(countLines(lines, "dispatch 15 "), 1);

    // The close box: the host sees no window at once and the next toggle opens a new one.
    host.toggleGUI(nullptr);
    ASSERT_TRUE(host.isGUIOpen());
    // No events are pumped between Close and the check below: the host has to forget the window
    // during the call itself, not when the window is deleted later.
    proxyOf(host)->Close(true);
    EXPECT_FALSE(host.isGUIOpen());
    pump();
    // Two in all, one from the second toggle and one from the close box, since the log was not
    // cleared in between.
    EXPECT_EQ(countLines(log.lines(), "dispatch 15 "), 2);
    host.toggleGUI(nullptr);
    EXPECT_TRUE(host.isGUIOpen());
    host.unloadPlugin();
}

TEST_F(HostGui, OldStyleMouseModeLeavesTheIgnoreSetAlone)
{
    // Set before the editor opens. With the flag off, the same window would be in the ignore set,
    // as the toggle test checks.
    g_bOldStyleVSThostMouseProcessing = true;
    qelVSThost host;
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_chunk")));
    host.openGUI(nullptr);
    ASSERT_TRUE(host.isGUIOpen());
    EXPECT_FALSE(shouldIgnoreMouseProcessing(proxyOf(host)));
    host.closeGUI();
}

TEST_F(HostGui, WithoutAnEditorThePluginGetsOneSliderPerParameter)
{
    PluginLog log("qvtp_io22");
    qelVSThost host;
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_io22")));
    host.openGUI(nullptr);
    qelVSTEditorProxy* proxy = proxyOf(host);
    ASSERT_NE(proxy, nullptr);
    EXPECT_FALSE(proxy->hasEditor());
    ASSERT_EQ(proxy->params().size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const vst_param_map& p = proxy->params()[static_cast<size_t>(k)];
        EXPECT_EQ(p.index, k);
        EXPECT_EQ(p.control->GetSize(), wxSize(256, 16));
        EXPECT_EQ(p.label, "%n%s") << "a hostile label is only ever drawn as text";
        EXPECT_EQ(p.name, wxString::Format("P%d", k));
        EXPECT_EQ(p.display, "50 %");
        EXPECT_FLOAT_EQ(p.control->getValue(), 0.5f);
        // The display text ends up in the slider's value format, where a percent sign has a
        // meaning of its own. Formatting must give back "50 %" unchanged, whatever the value
        // passed in.
        EXPECT_EQ(qelFormatValue(p.control->valuePrintf, p.control->getValue(), wxString()), "50 %");
        EXPECT_EQ(p.control->caption, "%n%s");
    }
    // A parameter whose unit label is empty keeps its value text above the track.
    qelSlider* unlabelled = proxy->params()[0].control;
    unlabelled->setLabel(wxString());
    unlabelled->layout();
    EXPECT_TRUE(unlabelled->hasTextBand());
    // The text band takes the top 12 of the control's 16 pixels, so the track starts below it.
    EXPECT_EQ(unlabelled->trackTop, 12);
    // The label is put back so that the picture shows the sliders as the plug-in describes them.
    unlabelled->setLabel("%n%s");
    pump();
    qvtest::X11Host x;
    ASSERT_NE(x.display, nullptr);
    EXPECT_TRUE(x.savePng(qelXidOf(proxy), outputFile("vsthost_sliders.png")));

    // Dragging slider 1 sends each new value and shows the plug-in's new text.
    log.clear();
    qelSlider* slider = proxy->params()[1].control;
    slider->setValue(0.25f);
    // The scroll event is made by hand in place of a mouse drag. It carries the slider's id and
    // object, from which the parameter can be found.
    wxScrollEvent track(wxEVT_SCROLL_THUMBTRACK, slider->GetId());
    track.SetEventObject(slider);
    proxy->GetEventHandler()->ProcessEvent(track);
    // Parameter 1 belongs to the second slider. The value goes to the plug-in first and the text
    // is then fetched again: 0.25 comes back as "25 %".
    EXPECT_TRUE(log.mentions("setParameter 1 0.25"));
    EXPECT_EQ(proxy->params()[1].display, "25 %");
    EXPECT_EQ(qelFormatValue(slider->valuePrintf, slider->getValue(), wxString()), "25 %");
    // Closes the editor but leaves the plug-in loaded, so the load that follows has to replace it
    // within the same host.
    host.closeGUI();

    // No parameters and no editor: an empty dialog titled with the plug-in's name.
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_io42")));
    host.openGUI(nullptr);
    ASSERT_NE(proxyOf(host), nullptr);
    EXPECT_TRUE(proxyOf(host)->params().empty());
    EXPECT_EQ(proxyOf(host)->GetTitle(), "QvTest 4/2");
    host.unloadPlugin();
}

TEST_F(HostGui, UnloadFromAnotherThreadClosesTheEditorBeforeThePlugin)
{
    PluginLog log("qvtp_chunk");
    qelVSThost host;
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_chunk")));
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    float* ch[2] = {l.data(), r.data()};
    // Processing a block switches the plug-in on; that is why a 12 is expected between closing the
    // editor and closing the plug-in.
    host.processReplacing(ch, 64, 2, 44100.0f);
    host.openGUI(nullptr);
    ASSERT_TRUE(host.isGUIOpen());
    log.clear();
    std::thread other([&] { host.unloadPlugin(); });
    // The GUI thread stands still in join() and handles no events. An unloadPlugin() that waited
    // for the GUI thread would therefore block here for good; it has to leave its work in the
    // queue and return.
    other.join();
    EXPECT_FALSE(host.isPluginLoaded());
    EXPECT_FALSE(host.isGUIOpen());
    EXPECT_TRUE(log.lines().empty()) << "nothing reaches the plug-in off the GUI thread";
    // The queued work runs now, on the GUI thread, in the order given below: editor closed,
    // plug-in switched off, plug-in closed.
    pump();
    std::vector<std::string> calls;
    for (const std::string& line : log.lines()) calls.push_back(line.substr(0, 14));
    const std::vector<std::string> expected = {"dispatch 15 0 ", "dispatch 12 0 ", "dispatch 1 0 0"};
    EXPECT_EQ(calls, expected);
}

// Debian's editors open inside our dialog: lsp at the size it asks for while it
// opens, zam and dragonfly at their rectangles.
TEST_F(HostGui, PeersEditorsAreEmbeddedInOurDialog)
{
    struct Peer {
        const char* path;
        const char* shot;
        wxSize size;  // expected client size; default: whatever the plug-in's rectangle gives
    };
    const Peer peers[] = {
        {"/usr/lib/vst/lsp-plugins/compressor-stereo.so", "vsthost_editor_lsp.png", wxSize(972, 525)},
        {"/usr/lib/vst/ZamDelay-vst.so", "vsthost_editor_zam.png", wxDefaultSize},
        {"/usr/lib/vst/ZamComp-vst.so", "vsthost_editor_zamcomp.png", wxDefaultSize},
        {"/usr/lib/lxvst/DragonflyRoomReverb-vst.so", "vsthost_editor_dragonfly.png", wxDefaultSize},
        // Our own, whose editor runs in its helper process beside ours.
        {QUOVANE_VST_SO, "vsthost_editor_quovane.png", wxDefaultSize},
    };
    qvtest::X11Host x;
    ASSERT_NE(x.display, nullptr);
    for (const Peer& peer : peers) {
        QV_REQUIRE_PEER(peer.path);
        qelVSThost host;
        ASSERT_TRUE(host.loadPlugin(peer.path)) << peer.path;
        host.openGUI(nullptr);
        qelVSTEditorProxy* proxy = proxyOf(host);
        ASSERT_NE(proxy, nullptr) << peer.path;
        ASSERT_TRUE(proxy->hasEditor()) << peer.path;
        // Real editors create and draw their windows over time, some from another process, so this
        // waits in real time and not for a number of rounds.
        pumpFor(1500);
        if (peer.size != wxDefaultSize) {
            EXPECT_EQ(proxy->GetClientSize(), peer.size) << peer.path;
        }
        // The X server is asked, not the toolkit, because a window made by the plug-in is unknown
        // to wxWidgets.
        const std::vector<Window> children = x.children(proxy->editorParentWindow());
        ASSERT_FALSE(children.empty()) << peer.path << ": the editor's window is a child of our dialog";
        int cx = 0, cy = 0;
        unsigned width = 0, height = 0;
        x.geometry(children.back(), cx, cy, width, height);
        // Exact sizes differ between plug-ins. The limit of 100 just rules out an empty or
        // placeholder window.
        EXPECT_GT(width, 100u) << peer.path;
        EXPECT_GT(height, 100u) << peer.path;
        EXPECT_TRUE(x.mapped(children.back())) << peer.path;
        EXPECT_TRUE(x.savePng(proxy->editorParentWindow(), outputFile(peer.shot)));
        host.toggleGUI(nullptr);
        EXPECT_FALSE(host.isGUIOpen());
        // Lets the closed window be deleted before the plug-in behind it is unloaded.
        pump();
        host.unloadPlugin();
    }
}

// An editor opened from a panel at the screen's right edge lies on the screen, and
// a size the plug-in asks for later keeps it there. No window manager runs: what
// keeps it there is ours (a manager may or may not).
TEST_F(HostGui, AnEditorOpenedAtTheScreensEdgeLiesOnTheScreen)
{
    const char* lsp = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";
    QV_REQUIRE_PEER(lsp);
    qvtest::X11Host x;
    ASSERT_NE(x.display, nullptr);
    const wxRect screen = wxDisplay(0u).GetGeometry();
    // The panel starts 300 pixels from the right edge. An editor 972 wide placed at the panel's
    // left edge would end about 672 pixels beyond the screen, so it has to be shifted when it
    // opens.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "panel at the edge", wxPoint(screen.GetRight() - 300, 300),
                              wxSize(280, 150));
    frame->Show();
    pumpFor(500);
    const auto onScreen = [&](Window window, const wxSize& size) {
        Window child = 0;
        int left = 0, top = 0;
        // Converts the window's origin to root coordinates on the server. This gives the place
        // where the window really is, not the one the toolkit last asked for.
        XTranslateCoordinates(x.display, window, DefaultRootWindow(x.display), 0, 0, &left, &top, &child);
        const wxRect rect(left, top, size.x, size.y);
        EXPECT_TRUE(screen.Contains(rect)) << "at " << left << ", " << top << " size " << size.x << " x " << size.y;
    };
    qelVSThost host;
    ASSERT_TRUE(host.loadPlugin(lsp));
    host.openGUI(frame);
    qelVSTEditorProxy* proxy = proxyOf(host);
    ASSERT_NE(proxy, nullptr);
    pumpFor(1500);
    ASSERT_EQ(proxy->GetClientSize(), wxSize(972, 525));
    onScreen(proxy->editorParentWindow(), proxy->GetClientSize());
    EXPECT_TRUE(x.savePng(DefaultRootWindow(x.display), outputFile("vsthost_editor_at_screen_edge.png")));
    // The plug-in grows its editor after it has opened.
    proxy->Move(screen.GetRight() - 1000, 100);
    pumpFor(500);
    ASSERT_TRUE(proxy->resizeClient(1100, 600));
    pumpFor(500);
    onScreen(proxy->editorParentWindow(), wxSize(1100, 600));
    // The editor goes first, then the plug-in, and last the frame, which was handed to openGUI as
    // the parent.
    host.toggleGUI(nullptr);
    pump();
    host.unloadPlugin();
    frame->Destroy();
    pump();
}

// ---------------------------------------------------------------------------
// The plug-in manager

void writeText(const std::string& path, const std::string& text)
{
    // The stream is closed on return, so the file is complete before a dialog reads it.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Adds a visible parent frame for the dialogs. The base SetUp has to run first, since the list
// files live under the shared root it prepares.
class Manager : public HostGui {
protected:
    void SetUp() override
    {
        HostGui::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "manager parent", wxPoint(10, 10), wxSize(200, 100));
        frame->Show();
    }
    void TearDown() override
    {
        // Destroyed before the base TearDown, whose pumping carries out the delayed deletion.
        frame->Destroy();
        HostGui::TearDown();
    }
    // A list of four records: one plug-in, a disabled one, a crashed one and a file
    // that is not a plug-in.
    void writeList()
    {
        // As signed 32-bit numbers 4294967295 is -1 and 4294967294 is -2. The record with -1 is
        // shown as crashed and the one with -2 is a library, which the list box hides. The Version
        // line keeps the list from being reported as outdated.
        writeText(VSTpluginList::pluginsFilePath().ToStdString(),
                  "0_id = 1\n0_name = Stereo Delay\n0_path = /p/a.so\n0_enabled = yes\n"
                  "1_id = 2\n1_name = Old Reverb\n1_path = /p/b.so\n1_enabled = no\n"
                  "2_id = 4294967295\n2_name = Broken DELAY\n2_path = /p/c.so\n2_enabled = no\n"
                  "3_id = 4294967294\n3_name = Library\n3_path = /p/d.so\n3_enabled = no\n"
                  "CRC = 5\nVersion = 2\n");
    }
    // Reads the texts of the list box, that is what the user sees after marking, hiding and
    // filtering, not the records behind it.
    std::vector<wxString> rows(VSTpluginsgui& d)
    {
        std::vector<wxString> out;
        for (unsigned i = 0; i < d.m_pPluginsBox->GetCount(); ++i) out.push_back(d.m_pPluginsBox->GetString(i));
        return out;
    }
    wxFrame* frame = nullptr;
};

TEST_F(Manager, ListShowsMarksHidesLibrariesAndFilters)
{
    writeList();
    bool autoScan = false;
    VSTpluginsgui dialog(frame, &autoScan);
    EXPECT_EQ(dialog.GetId(), VSTpluginsgui::ID_DIALOG);
    EXPECT_TRUE(dialog.m_pCountLabel->GetLabel().StartsWith("Counting..."));
    // Called directly so that the test need not wait for the start-up timer. Until then the label
    // still says that it is counting.
    dialog.startUp();
    EXPECT_EQ(rows(dialog),
              (std::vector<wxString>{"Stereo Delay", "DISABLED - Old Reverb", "DISABLED - CRASHED - Broken DELAY"}));
    // Four records are on file, but the hidden library is not counted.
    EXPECT_EQ(dialog.m_pCountLabel->GetLabel(), "Number of items in list: 3");
    // No search-path file: the default folders.
    EXPECT_EQ(dialog.searchPaths, defaultVstFolders());
    EXPECT_EQ(dialog.m_pPathsBox->GetCount(), defaultVstFolders().size());

    // SetValue sends a text event, which filters at once. Case does not matter: "delay" finds both
    // "Delay" and "DELAY".
    dialog.m_pSearch->SetValue("delay");
    EXPECT_EQ(rows(dialog), (std::vector<wxString>{"Stereo Delay", "DISABLED - CRASHED - Broken DELAY"}));
    dialog.m_pSearch->SetValue("nothing like it");
    EXPECT_TRUE(rows(dialog).empty());
    EXPECT_EQ(dialog.m_pCountLabel->GetLabel(), "Number of items in list: 0");
    wxCommandEvent clear(wxEVT_BUTTON, VSTpluginsgui::ID_BUTTON);
    dialog.GetEventHandler()->ProcessEvent(clear);
    EXPECT_EQ(rows(dialog).size(), 3u);

    // The check box writes the caller's flag at once.
    dialog.m_pAlwaysScan->SetValue(true);
    // Setting a check box from code sends no event, so the click is sent separately.
    wxCommandEvent tick(wxEVT_CHECKBOX, VSTpluginsgui::ID_SALWAYSQUICKSCAN);
    dialog.GetEventHandler()->ProcessEvent(tick);
    EXPECT_TRUE(autoScan);

    pump();
    qvtest::X11Host x;
    ASSERT_NE(x.display, nullptr);
    dialog.Show();
    pump();
    EXPECT_TRUE(x.savePng(qelXidOf(&dialog), outputFile("vsthost_manager.png")));
}

TEST_F(Manager, AnOutdatedListIsToldOnlyWithAParent)
{
    // Has neither a CRC nor a Version line, which makes the list an outdated one.
    writeText(VSTpluginList::pluginsFilePath().ToStdString(), "0_id = 1\n0_name = A\n0_path = /p/a.so\n");
    {
        VSTpluginsgui dialog(nullptr, nullptr);
        dialog.startUp();
        EXPECT_TRUE(qvtest::messages().empty());
        // The record is still read and shown; without a parent just the message is left out.
        EXPECT_EQ(rows(dialog).size(), 1u);
    }
    VSTpluginsgui dialog(frame, nullptr);
    dialog.startUp();
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].style, QEL_MB_OK | QEL_MB_ICON_INFORMATION);
}

TEST_F(Manager, ChoosingEndsTheDialogAndDecliningADisabledOneKeepsItOpen)
{
    writeList();
    bool autoScan = false;
    VSTpluginsgui dialog(frame, &autoScan);
    int declined = -1;
    // Queued before ShowModal, which blocks until the dialog ends. The steps run inside the modal
    // loop, and pumpFor keeps events flowing there.
    dialog.CallAfter([&] {
        // The start-up timer fills the list.
        for (int i = 0; i < 1000 && dialog.m_pPluginsBox->GetCount() == 0; ++i) pumpFor(10);
        // Row 1 is disabled: answering No keeps the dialog open with nothing selected.
        qvtest::setMessageAnswer(QEL_MB_NO);
        dialog.m_pPluginsBox->SetSelection(1);
        // The event names no row, so the selection has to be set in the box before each use. That
        // also lets one event serve for both rows.
        wxCommandEvent pick(wxEVT_LISTBOX, VSTpluginsgui::ID_SPLUGINSBOX);
        dialog.GetEventHandler()->ProcessEvent(pick);
        // Saved for the check after the modal loop, because the second pick ends the dialog.
        declined = dialog.m_pPluginsBox->GetSelection();
        EXPECT_TRUE(dialog.chosenPlugin.path.empty());
        EXPECT_TRUE(dialog.IsModal());
        dialog.m_pPluginsBox->SetSelection(0);
        dialog.GetEventHandler()->ProcessEvent(pick);
    });
    const int code = dialog.ShowModal();
    EXPECT_EQ(declined, wxNOT_FOUND);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(dialog.chosenPlugin.path, "/p/a.so");
    EXPECT_EQ(dialog.chosenPlugin.id, 1);
    EXPECT_TRUE(wxFileExists(VSTpluginList::pathsFilePath())) << "the folders were saved";
    // The answer outlives this dialog, so it is put back to Yes for later tests.
    qvtest::setMessageAnswer(QEL_MB_YES);
}

TEST_F(Manager, AutoScanRefreshesOnceFromTheEventLoop)
{
    // The variants that crash, hang or are no plug-in, and a folder loop.
    qvtest::TempDir tree;
    ASSERT_TRUE(wxCopyFile(pluginPath("qvtp_io22"), tree.file("first.so")));
    ASSERT_EQ(::mkdir(tree.file("sub").c_str(), 0700), 0);
    for (const char* variant : {"qvtp_crashopen", "qvtp_hang", "qvtp_noentry"})
        ASSERT_TRUE(wxCopyFile(pluginPath(variant), tree.file(std::string("sub/") + variant + ".so")));
    // The link leads back to the top folder. A search that followed it would find the same files
    // again and again, and the count of four below would not hold.
    ASSERT_EQ(::symlink(tree.path().c_str(), tree.file("sub/loop").c_str()), 0);
    writeText(VSTpluginList::pathsFilePath().ToStdString(), "[Paths]\n0 = " + tree.path() + "\n");
    bool autoScan = true;
    VSTpluginsgui dialog(frame, &autoScan);
    VSTScanRunner runner(QV_VSTSCAN);
    // The hanging variant is given up after 1.5 seconds, which keeps the test short.
    runner.setTimeoutMs(1500);
    dialog.setQueryFunction(runner);
    wxActivateEvent first(wxEVT_ACTIVATE, true);
    dialog.GetEventHandler()->ProcessEvent(first);
    wxActivateEvent again(wxEVT_ACTIVATE, true);
    dialog.GetEventHandler()->ProcessEvent(again);
    // Waits at most 1000 times 10 ms or slightly more for the refresh. The pause after it gives a
    // second refresh, if one was started, time to raise the count.
    for (int i = 0; i < 1000 && dialog.queriedCount == 0; ++i) pumpFor(10);
    pumpFor(300);
    // The four are first.so and the three variants. The one without an entry point is queried too
    // but missing from the rows, as it is no plug-in.
    EXPECT_EQ(dialog.queriedCount, 4) << "one refresh for the first activation only";
    EXPECT_EQ(rows(dialog), (std::vector<wxString>{"QvTest 2/2", "DISABLED - CRASHED - qvtp_crashopen",
                                                   "DISABLED - CRASHED - qvtp_hang"}));
    EXPECT_EQ(dialog.m_pChangeLabel->GetLabel(), "(Changes were found!)");
    EXPECT_TRUE(dialog.m_pRefresh->IsEnabled());

    // Refresh with no change: nothing queried, the change label cleared.
    wxCommandEvent refresh(wxEVT_BUTTON, VSTpluginsgui::ID_SQUICKRESCAN);
    dialog.GetEventHandler()->ProcessEvent(refresh);
    // Still four: the files that crashed or hung are remembered as such and not tried again while
    // they are unchanged.
    EXPECT_EQ(dialog.queriedCount, 4);
    EXPECT_TRUE(dialog.m_pChangeLabel->GetLabel().empty());

    // Delete! on Yes forgets the list and its file.
    qvtest::setMessageAnswer(QEL_MB_YES);
    wxCommandEvent forget(wxEVT_BUTTON, VSTpluginsgui::ID_DELETE);
    dialog.GetEventHandler()->ProcessEvent(forget);
    EXPECT_TRUE(rows(dialog).empty());
    EXPECT_FALSE(wxFileExists(VSTpluginList::pluginsFilePath()));
}

// The folder buttons edit the list in memory; closing the window saves it.
TEST_F(Manager, FoldersAreEditedAndSavedWhenTheWindowCloses)
{
    // Replaces the folder chooser, which would wait for a user. It returns a prepared answer, an
    // empty one standing for Cancel, and records the folder it was asked to start in.
    class Chooser : public VSTpluginsgui {
    public:
        using VSTpluginsgui::VSTpluginsgui;
        wxString getOnePath(const wxString& start) override
        {
            starts.push_back(start);
            return answer;
        }
        wxString answer;
        std::vector<wxString> starts;
    };
    writeText(VSTpluginList::pathsFilePath().ToStdString(), "[Paths]\n0 = /first\n1 = /second\n");
    Chooser dialog(frame, nullptr);
    dialog.startUp();
    ASSERT_EQ(dialog.searchPaths, (std::vector<wxString>{"/first", "/second"}));
    const auto click = [&](int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        dialog.GetEventHandler()->ProcessEvent(event);
    };
    dialog.answer = "/added";
    click(VSTpluginsgui::ID_SADD);
    dialog.answer.clear();
    click(VSTpluginsgui::ID_SADD);  // cancelled
    EXPECT_EQ(dialog.searchPaths, (std::vector<wxString>{"/first", "/second", "/added"}));
    EXPECT_EQ(dialog.m_pPathsBox->GetCount(), 3u);
    click(VSTpluginsgui::ID_SDELETE);  // nothing selected
    EXPECT_EQ(dialog.searchPaths.size(), 3u);
    // Deleting goes by the selected row, so row 0 removes "/first" and moves the others up.
    dialog.m_pPathsBox->SetSelection(0);
    click(VSTpluginsgui::ID_SDELETE);
    EXPECT_EQ(dialog.searchPaths, (std::vector<wxString>{"/second", "/added"}));
    // A double click replaces the selected folder, starting the chooser there.
    dialog.answer = "/replaced";
    dialog.m_pPathsBox->SetSelection(1);
    wxCommandEvent twice(wxEVT_LISTBOX_DCLICK, VSTpluginsgui::ID_SPATHSBOX);
    dialog.GetEventHandler()->ProcessEvent(twice);
    // Row 1 held "/added" at the time of the double click, so that is where the chooser must have
    // started.
    EXPECT_EQ(dialog.starts.back(), "/added");
    EXPECT_EQ(dialog.searchPaths, (std::vector<wxString>{"/second", "/replaced"}));

    wxCloseEvent close(wxEVT_CLOSE_WINDOW, dialog.GetId());
    close.SetEventObject(&dialog);
    dialog.GetEventHandler()->ProcessEvent(close);
    // A fresh list reads the file again, so the check does not depend on what the dialog holds in
    // memory.
    VSTpluginList saved;
    saved.loadPaths();
    EXPECT_EQ(saved.searchPaths, (std::vector<wxString>{"/second", "/replaced"}));
}

// The dialog closes by its Close button and by Escape (keeping the folders), and its
// folder list shows the six default folders without scrolling.
TEST_F(Manager, CloseButtonAndEscapeEndTheDialogAndTheFoldersShowWhole)
{
    writeText(VSTpluginList::pathsFilePath().ToStdString(), "[Paths]\n0 = /a\n1 = /b\n2 = /c\n3 = /d\n4 = /e\n5 = /f\n");
    for (const bool escape : {false, true}) {
        // Each round starts without a file, so the six folders read back at the end must have been
        // written on closing. In the second round the file of the first would otherwise still be
        // there.
        ASSERT_TRUE(wxRemoveFile(VSTpluginList::pathsFilePath()) || !wxFileExists(VSTpluginList::pathsFilePath()));
        VSTpluginsgui dialog(frame, nullptr);
        int shownRows = -1;
        bool closeButton = false;
        dialog.CallAfter([&] {
            dialog.searchPaths = {"/a", "/b", "/c", "/d", "/e", "/f"};
            dialog.fillPaths();
            pumpFor(300);
            shownRows = dialog.m_pPathsBox->GetCountPerPage();
            auto* close = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_CANCEL));
            closeButton = close != nullptr && close->GetLabel() == "Close" && close->IsShownOnScreen();
            if (!escape) {
                wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                click.SetEventObject(close);
                if (close != nullptr) close->GetEventHandler()->ProcessEvent(click);
            } else {
                wxKeyEvent key(wxEVT_CHAR_HOOK);
                key.m_keyCode = WXK_ESCAPE;
                // The key goes to the search field, where a user may be typing. This event type
                // travels up through the parents, so the dialog gets to see it.
                key.SetEventObject(dialog.m_pSearch);
                dialog.m_pSearch->GetEventHandler()->ProcessEvent(key);
            }
            // A dialog that did not close would hold the test: end it the hard way.
            dialog.CallAfter([&dialog] {
                // 12345 is not the code expected below, so a dialog that had to be ended here
                // fails the test instead of blocking it.
                if (dialog.IsModal()) dialog.EndModal(12345);
            });
        });
        const int code = dialog.ShowModal();
        EXPECT_EQ(code, wxID_CANCEL) << (escape ? "Escape" : "Close");
        EXPECT_TRUE(closeButton);
        EXPECT_GE(shownRows, VSTpluginsgui::kShownPathRows);
        VSTpluginList saved;
        saved.loadPaths();
        EXPECT_EQ(saved.searchPaths.size(), 6u) << "closing keeps the folders";
    }
}

// With no scanner beside the binary, Refresh now says so instead of listing nothing.
TEST_F(Manager, RefreshWithoutTheScannerTellsTheUser)
{
    qvtest::TempDir tree;
    ASSERT_TRUE(wxCopyFile(pluginPath("qvtp_io22"), tree.file("first.so")));
    writeText(VSTpluginList::pathsFilePath().ToStdString(), "[Paths]\n0 = " + tree.path() + "\n");
    VSTpluginsgui dialog(frame, nullptr);
    // The path lies in the temporary folder, where no such program exists, so starting the scanner
    // fails.
    dialog.setQueryFunction(VSTScanRunner(tree.path() + "/quovane-vstscan"));
    dialog.startUp();
    wxCommandEvent refresh(wxEVT_BUTTON, VSTpluginsgui::ID_SQUICKRESCAN);
    dialog.GetEventHandler()->ProcessEvent(refresh);
    // The folder does hold a working plug-in, so an empty list alone would mislead; the message
    // checked next tells the user why.
    EXPECT_TRUE(rows(dialog).empty());
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].style, QEL_MB_OK | QEL_MB_ICON_ERROR);
    EXPECT_NE(qvtest::messages()[0].text.find("could not be run"), std::string::npos);
    pump();
    qvtest::X11Host x;
    ASSERT_NE(x.display, nullptr);
    dialog.Show();
    pump();
    EXPECT_TRUE(x.savePng(qelXidOf(&dialog), outputFile("vsthost_manager_closable.png")));
}

}  // namespace
