/*
 * Runs the application's main window from the splash to the exit. The constructor builds the
 * menus, binds the commands, reports through the splash, runs a timed self-check and arms a
 * one-shot timer whose handler is OnTimerStartAudio. Menu commands are mostly passed on to the
 * wrapper or its current engine. Leaving goes through requestExit or OnClose, which both consult
 * openDialogs, a process-wide record of running modal dialogs, so that the frame is destroyed
 * after their loops have ended. The destructor then stops the timers, audio and MIDI.
 */
#include "standalone/mainFrame.h"

#include "primitives/qelAudioPlugin/gui/autoParamMidiMap.h"

#include "primitives/qelAudioPlugin/gui/qelLauncher.h"
#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelDigest.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelSplash/qelSplash.h"

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/dialog.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Sum of the rounding errors found by doSystemsCheck. It is not reset there, so a second run would
// add to the first.
float g_floorError = 0.0f;

// The dialogs of the process that run a modal loop right now, innermost last.
class qelOpenDialogs : public wxModalDialogHook {
public:
    // Registering makes wxWidgets call Enter and Exit for modal dialogs anywhere in the process,
    // not just for children of the frame.
    qelOpenDialogs() { Register(); }
    ~qelOpenDialogs() override { Unregister(); }
    bool empty() const { return open.empty(); }
    // Asks every open modal loop to end (innermost first).
    void endAll()
    {
        for (auto at = open.rbegin(); at != open.rend(); ++at)
            if ((*at)->IsModal()) (*at)->EndModal(wxID_CANCEL);
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        open.push_back(dialog);
        // wxID_NONE lets the dialog open as usual; another value would be taken as its result
        // without showing it.
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        // The dialog is looked up by its pointer, so removal does not depend on dialogs leaving in
        // the reverse of the order they came.
        const auto at = std::find(open.begin(), open.end(), dialog);
        if (at != open.end()) open.erase(at);
    }

private:
    std::vector<wxDialog*> open;
};

namespace {
constexpr int kCustomCommands = 8;

int customId(int k)
{
    // wxWidgets assigns a number to an XRC name when it is first asked for and returns the same
    // one afterwards. That is why bindCommands and OnCustomMenu agree on the ids without storing
    // them.
    return wxXmlResource::GetXRCID(wxString::Format(wxT("IDS_CUSTOM_MENU_%d"), k));
}

uint32_t bits32(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

uint64_t bits64(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
}  // namespace

mainFrame::mainFrame(const wxString& title, qelFormatWrapper* formatWrapper, qelPref* store)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN),
      wrapper(formatWrapper), preferences(store), cpuTimer(this, kQelCpuTimerId), baseTitle(title),
      openDialogs(std::make_unique<qelOpenDialogs>())
{
    const wxString icon = wxString::FromUTF8((g_resourceDirectory + "/skins/live.ico").c_str());
    if (wxFileExists(icon)) SetIcon(wxIcon(icon, wxBITMAP_TYPE_ICO));
    buildMenus();
    bindCommands();
    // MIDI reaches the application only through the input device it opens.
    autoParamMidiMap::setMidiInputPresent(false);
    // The splash shows this frame after 2 s, or at once when it goes away sooner.
    auto* splash = new qelSplash(this, wxString::FromUTF8((g_resourceDirectory + "/skins/splash.jpg").c_str()), 2000,
                                 6000);
    if (g_pQelSplash == splash) qelMessageBoxAllergy(splash);

    Zed_miscNativeAccess* engine = wrapper->getCurrentEngine();
    if (engine != nullptr) {
        splashSay(engine->getProductString());
        splashSay(wxT("Build date: ") + wxString::FromUTF8(getProgramBuildDate().c_str()));
        splashSay(wxString::Format(wxT("Copyright Harlund Electronics 2006-%d"), wxDateTime::Now().GetYear()));
        splashSay(wxT(" "));
        splashSay(engine->isRunningQualityMode() ? wxT("64 bit DSP") : wxT("32 bit DSP"));
        splashSay(wxT(" "));
        splashSay(wxString::Format(wxT("Portaudio version: %d"), Pa_GetVersion()));
        splashSay(wxT(" "));
        // The credit blocks line by line, as the about window shows them.
        for (const wxString& line : wxSplit(engine->getAboutCredits(), '\n', 0)) splashSay(line);
        // Escape character 0 switches off wxSplit's default backslash escaping, so a backslash in
        // the text is kept as it is.
        for (const wxString& line : wxSplit(engine->getAboutCopyrights(), '\n', 0)) splashSay(line);
        splashSay(wxT(" "));
        if (isLoggingOn()) {
            splashSay(_("Logging is turned on"));
            splashSay(wxT(" "));
        }
    }
    doSystemsCheck();

    // 2.5 s is half a second past the splash's 2 s. The timer sends one event to this frame, and
    // requestExit can still stop it before then.
    startTimer = new wxTimer(this, kQelStartTimerId);
    if (!startTimer->Start(2500, wxTIMER_ONE_SHOT)) QLOG(QLS_ERROR, "Could not start timer");
    wrapper->setExternalSampleRate(44100.0f);
    wrapper->setChannels(2);
    cpuTimer.Start(250, wxTIMER_CONTINUOUS);
}

// The timers go first, so that no tick reaches the frame while audio is being taken down. Audio
// and MIDI are each stopped before their subsystem is unprepared.
mainFrame::~mainFrame()
{
    cpuTimer.Stop();
    if (startTimer != nullptr) {
        startTimer->Stop();
        delete startTimer;
        startTimer = nullptr;
    }
    stopAudio();
    unprepareAudioSubSystem();
    stopMidi();
    unprepareMidiSubSystem();
}

bool mainFrame::isLoggingOn() const
{
    return IsQlsLoggingEnabled();
}

// The splash can go away by itself at its own time, so the pointer is tested on each call and a
// late line is dropped.
void mainFrame::splashSay(const wxString& line)
{
    if (g_pQelSplash != nullptr) g_pQelSplash->saySomething(line);
}

void mainFrame::splashReplace(const wxString& line)
{
    if (g_pQelSplash != nullptr) g_pQelSplash->replaceSomething(line);
}

void mainFrame::closeSplash()
{
    if (g_pQelSplash == nullptr) return;
    qelSplash* splash = g_pQelSplash;
    // The message boxes are told to forget the splash before it is destroyed, so they do not keep
    // a pointer to a dead window.
    qelMessageBoxAllergy(nullptr);
    // wxWidgets may delay the deletion of a top-level window until idle time; hiding it takes it
    // off the screen at once.
    splash->Hide();
    splash->Destroy();
}

void mainFrame::buildMenus()
{
    auto* fileMenu = new wxMenu;
    auto* helpMenu = new wxMenu;
    helpMenu->Append(wxID_ABOUT, wxT("&About..."), wxString());
    fileMenu->Append(XRCID("IDS_AUDIO_DEVICES"), wxT("Audio devices"), wxT("Audio devices"));
    fileMenu->Append(XRCID("IDS_MIDI_DEVICES"), wxT("MIDI devices"), wxT("MIDI devices"));
    fileMenu->Append(XRCID("IDS_MIDI_MAP"), wxT("MIDI mapping"), wxT("MIDI mapping"));
    // Decided once, when the frame is built: switching logging on later does not add the entry.
    if (isLoggingOn()) fileMenu->Append(XRCID("IDS_SAVE_SNAPSHOTS"), wxT("Save snapshots"), wxT("Save snapshots"));
    fileMenu->Append(wxID_EXIT, wxT("E&xit\tAlt-X"), wxT("Quit this program"));
    helpMenu->Append(XRCID("IDS_USERGUIDE"), wxT("Userguide"), wxT("Userguide"));
    helpMenu->Append(XRCID("IDS_WEBSITE"), wxT("Go to web site"), wxT("Go to web site"));
    helpMenu->Enable(XRCID("IDS_WEBSITE"), !qelMakerWebSite().empty());
    // Greyed while no guide is installed (looked at each time the menu opens).
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) {
        const wxString guide = userGuidePath();
        event.Enable(!guide.empty() && wxFileExists(guide));
    }, XRCID("IDS_USERGUIDE"));
    auto* bar = new wxMenuBar;
    bar->Append(fileMenu, wxT("&File"));
    bar->Append(helpMenu, wxT("&Help"));
    // The engine gets the complete bar before it is attached to the frame, so entries it changes
    // are already in their final state when the bar appears.
    if (wrapper->getCurrentEngine() != nullptr) wrapper->getCurrentEngine()->filterFrameMenu(bar);
    SetMenuBar(bar);
}

void mainFrame::bindCommands()
{
    // All eight ids share one handler, which works out the index again from the id.
    for (int k = 0; k < kCustomCommands; ++k) Bind(wxEVT_MENU, &mainFrame::OnCustomMenu, this, customId(k));
    Bind(wxEVT_MENU, &mainFrame::OnQuit, this, wxID_EXIT);
    Bind(wxEVT_CLOSE_WINDOW, &mainFrame::OnClose, this);
    Bind(wxEVT_MENU, &mainFrame::OnAbout, this, wxID_ABOUT);
    // Menu entries and skinned buttons with these ids inside the editor reach the same handlers.
    for (const wxEventTypeTag<wxCommandEvent>& type : {wxEVT_MENU, wxEVT_BUTTON}) {
        Bind(type, &mainFrame::OnAudioDevices, this, XRCID("IDS_AUDIO_DEVICES"));
        Bind(type, &mainFrame::OnMidiDevices, this, XRCID("IDS_MIDI_DEVICES"));
        Bind(type, &mainFrame::OnUserguide, this, XRCID("IDS_USERGUIDE"));
        Bind(type, &mainFrame::OnWebsite, this, XRCID("IDS_WEBSITE"));
    }
    Bind(wxEVT_MENU, &mainFrame::OnMidiMap, this, XRCID("IDS_MIDI_MAP"));
    Bind(wxEVT_MENU, &mainFrame::OnSaveSnapshots, this, XRCID("IDS_SAVE_SNAPSHOTS"));
    // The three timers send their events to this frame and are told apart by id alone, so these
    // ids must stay distinct.
    Bind(wxEVT_TIMER, &mainFrame::OnCheckMidiEvents, this, kQelMidiPollTimerId);
    Bind(wxEVT_TIMER, &mainFrame::OnTimerStartAudio, this, kQelStartTimerId);
    Bind(wxEVT_TIMER, &mainFrame::OnTimerCPU, this, kQelCpuTimerId);
}

// Logs how the processor treats very small numbers, then times a floor computation and checks its
// accuracy. It runs inside the constructor, so its duration adds directly to the start-up time.
void mainFrame::doSystemsCheck()
{
    const double probe = 36753.0;
    QLOG(QLS_STATUS, "Test of 32 bit finite. Value: %f wxFinite: %d", probe, std::isfinite(probe) ? 1 : 0);
    QLOG(QLS_STATUS, "Test of 64 bit finite. Value: %f wxFinite: %d", probe, std::isfinite(probe) ? 1 : 0);
    QLOG(QLS_STATUS, "Denormals dealt with in software.");
    float x = 1.0f;
    for (int i = 0; i < 100; ++i) {
        // The value shrinks by a factor of about 11 per step. The 37th product, about 2e-39, is
        // the first below the smallest normal float (about 1.18e-38), so the log normally names
        // iteration 36.
        x = x * 0.09f;
        QLOG(QLS_STATUS, "32 bit Denormal test, float: %.020g, uint word: 0x%08x.", static_cast<double>(x), bits32(x));
        if (x == 0.0f) QLOG(QLS_STATUS, "Reached zero after %d iterations.", i);
        // The mask selects the exponent bits, which are clear for a denormal and for zero alike.
        // If the processor flushes denormals to zero, both messages appear and the loop still ends
        // here.
        if ((bits32(x) & 0x7f800000u) == 0) {
            QLOG(QLS_STATUS, "Reached 32 bit denormal after %d iteration.", i);
            break;
        }
    }
    double y = 1.0;
    // The float constant is widened, not written as 0.09, so both tests multiply by the same
    // value. Here the 295th product, iteration 294, is the first below the normal range.
    const double factor = static_cast<double>(0.09f);
    for (int i = 0; i < 500; ++i) {
        y = y * factor;
        const uint64_t b = bits64(y);
        QLOG(QLS_STATUS, "64 bit Denormal test, double: %.020g, uint word: 0x%08x 0x%08x.", y,
             static_cast<unsigned>(b & 0xffffffffu), static_cast<unsigned>(b >> 32));
        if (y == 0.0) QLOG(QLS_STATUS, "Reached zero after %d iterations.", i);
        if ((b & 0x7ff0000000000000ull) == 0) {
            QLOG(QLS_STATUS, "Reached 64 bit denormal after %d iteration.", i);
            break;
        }
    }
    std::vector<float> table(1024);
    for (size_t k = 0; k < table.size(); ++k) {
        const float v = static_cast<float>(std::rand() % 1000) * 0.057f;
        // Entries range from 0 to about 56.9 in size, with the odd positions negated so that both
        // branches of the floor computation are used.
        table[k] = (k % 2 == 1) ? -v : v;
    }
    const wxLongLong start = wxGetLocalTimeMillis();
    for (int pass = 0; pass < 10240; ++pass) {
        for (float v : table) {
            // The cast truncates towards zero, so negatives need one less to become a floor: -2.3
            // gives -2, then -3, with a remainder of 0.7. A whole negative such as -4.0 would give
            // -5 and a remainder of 1.0, which still adds up to the value.
            int n = static_cast<int>(v);
            if (v < 0.0f) n = n - 1;
            const float r = v - static_cast<float>(n);
            const float e = (static_cast<float>(n) + r) - v;
            g_floorError = static_cast<float>(static_cast<double>(g_floorError) + std::fabs(e));
        }
    }
    const wxLongLong took = wxGetLocalTimeMillis() - start;
    // The limit applies to the sum over 10240 passes of 1024 values, about 10.5 million steps, or
    // roughly 0.00001 per step. Changing the passes or the table size changes what it means.
    if (g_floorError > 100.0f) qelMessage(QEL_MB_OK, "Algorithm error!");
    splashSay(wxString::Format(wxT("Systems check %d ms."), static_cast<int>(took.GetValue())));
}

void mainFrame::OnCustomMenu(wxCommandEvent& event)
{
    // Turns the id back into the index 0 to 7 that the engine expects; without an engine the
    // command does nothing.
    for (int k = 0; k < kCustomCommands; ++k)
        if (event.GetId() == customId(k) && wrapper->getCurrentEngine() != nullptr)
            wrapper->getCurrentEngine()->processCustomMenuCommand(k);
}

void mainFrame::OnAbout(wxCommandEvent&)
{
    QSCOPE("OnAbout");
    wrapper->OnOpenAbout(this);
}

void mainFrame::OnSaveSnapshots(wxCommandEvent&)
{
    QSCOPE("OnSaveSnapshots");
    wrapper->saveSnapshotOfModules();
    std::string folder = g_sharedDirectory;
    qelShaveOffToSlash(folder);
    folder += "/docs/skins";
    // The module snapshots are already saved at this point; without a docs/skins folder just the
    // two text files are left out.
    if (!wxDirExists(wxString::FromUTF8(folder.c_str()))) return;
    const auto write = [&folder](const char* name, const wxString& text) {
        // The named buffer keeps the UTF-8 bytes alive until the write has returned. Its length
        // counts bytes, not characters, so text with accents is written whole.
        const wxScopedCharBuffer bytes = text.utf8_str();
        qelWriteFileAtomically(folder + "/" + name, {bytes.data()}, {bytes.length()});
    };
    write("credits.txt", wrapper->getAboutCredits());
    write("copyrights.txt", wrapper->getAboutCopyrights());
}

void mainFrame::OnUserguide(wxCommandEvent&)
{
    QSCOPE("OnUserguide");
    qelOpenHelpDocument(userGuidePath());
}

wxString mainFrame::userGuidePath() const
{
    const wxString file = wrapper->getHelpFile();
    // Empty when the wrapper names no help file. A path returned here may still lead to a missing
    // file; the update handler in buildMenus tests for that separately.
    return file.empty() ? wxString() : wxString::FromUTF8(g_sharedDirectory.c_str()) + "/" + file;
}

void mainFrame::OnWebsite(wxCommandEvent&)
{
    QSCOPE("OnWebsite");
    const wxString site = qelMakerWebSite();
    // The menu entry is greyed without a site, but a skinned button in the editor can send the
    // same command, so it is tested again here.
    if (site.empty()) {
        QLOG(QLS_STATUS, "No web site configured");
        return;
    }
    qelOpenWebPage(site);
}

bool mainFrame::hasOpenDialogs() const
{
    return !openDialogs->empty();
}

void mainFrame::OnQuit(wxCommandEvent&)
{
    requestExit();
}

void mainFrame::OnClose(wxCloseEvent& event)
{
    if (!openDialogs->empty()) {
        // Destroying the frame now would destroy a dialog under its own modal loop.
        if (event.CanVeto()) event.Veto();
        // Returning without Skip is what keeps wxWidgets' default handler from destroying the
        // frame, even when the close cannot be vetoed. requestExit ends the dialogs and closes the
        // frame later.
        requestExit();
        return;
    }
    closing = true;
    // Skip lets the default handler destroy the frame after this method returns, so closedHandler
    // still runs with the frame in existence.
    event.Skip();
    if (closedHandler) closedHandler();
}

// May run several times for one exit: it asks the open dialogs to end, queues itself and looks
// again, until none is left and the frame can close.
void mainFrame::requestExit()
{
    closing = true;
    // Stopped before anything else, so that audio is not started by the timer while the
    // application is waiting for dialogs to end.
    cpuTimer.Stop();
    if (startTimer != nullptr) startTimer->Stop();
    if (openDialogs->empty()) {
        // A forced close reaches OnClose with no dialog open, so it takes the branch that lets the
        // frame be destroyed.
        Close(true);
        return;
    }
    QLOG(QLS_STATUS, "Exit requested while a dialog is open: ending it first");
    // EndModal just asks a loop to finish; the dialog leaves the list when its loop unwinds.
    // Testing the list right here would still find it, so the next look is queued.
    openDialogs->endAll();
    // Again once the loops have returned to their callers.
    CallAfter([this] { requestExit(); });
}
