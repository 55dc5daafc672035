#include "standalone/MyApp.h"

#include "primitives/qelSplash/qelSplash.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBitmap/qelImageFile.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
#include "product/editor/QvKxGUI.h"
#include "product/engine/QvKxNative.h"
#include "standalone/mainFrame.h"
#include "standalone/qelDisplayLoss.h"

#include <wx/debug.h>
#include <wx/log.h>
#include <wx/sizer.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

MyApp* g_pApp = nullptr;
bool g_liveRestartWanted = false;

wxBEGIN_EVENT_TABLE(wxPanelDiscrete, wxPanel)
    EVT_ERASE_BACKGROUND(wxPanelDiscrete::OnVisualControlEraseBackground)
wxEND_EVENT_TABLE()

wxPanelDiscrete::wxPanelDiscrete(wxWindow* parent, const wxSize& size)
    : wxPanel(parent, wxID_ANY, wxPoint(0, 0), size, wxNO_BORDER | wxCLIP_CHILDREN), width(size.x), height(size.y)
{
}

namespace {
void logToolkitAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                      const wxString& message)
{
    QLOG(QLS_BUG, "Toolkit assertion %s failed in %s (%s:%d): %s", static_cast<const char*>(condition.utf8_str()),
         static_cast<const char*>(function.utf8_str()), static_cast<const char*>(file.utf8_str()), line,
         static_cast<const char*>(message.utf8_str()));
}
}  // namespace

bool qelLoadLastProgram(Zed_miscNativeAccess* engine, const std::string& path)
{
    if (engine == nullptr) return false;
    qelFile file(path, qelFile::kRead);
    if (!file.IsOpened()) return false;
    size_t length = 0;
    std::unique_ptr<unsigned char[]> block(file.getAsBlock(length));
    if (!block || length == 0 || length > static_cast<size_t>(INT32_MAX)) {
        block.reset();
        length = 0;
    }
    // An empty or unreadable file leaves an empty chain, not the program the
    // engine's start-up took from the factory bank.
    if (!engine->setPreset(reinterpret_cast<const char*>(block.get()), static_cast<int>(length), false))
        engine->setPreset(nullptr, 0, false);
    return true;
}

bool qelSaveLastProgram(Zed_miscNativeAccess* engine, const std::string& path)
{
    if (engine == nullptr) return false;
    char* data = nullptr;
    int length = 0;
    const bool got = engine->getPreset(&data, &length) != 0;
    std::unique_ptr<char[]> owned(data);
    if (!got || length < 0) {
        QLOG(QLS_ERROR, "No program to keep in %s", path.c_str());
        return false;
    }
    if (!qelWriteFileAtomically(path, {data}, {static_cast<size_t>(length)})) {
        QLOG(QLS_ERROR, "Could not write %s; the program of the last run is kept", path.c_str());
        return false;
    }
    return true;
}

void qelRememberLastProgramIdentity(Zed_miscNativeAccess* engine, qelPref& preferences)
{
    if (engine == nullptr) return;
    preferences.setInt(wxT("last bank"), engine->getCurrentlySelectedBank());
    preferences.setInt(wxT("last program"), engine->getCurrentlySelectedPreset());
    preferences.setString(wxT("last program name"), engine->getProgramName());
}

bool qelAdoptLastProgramIdentity(Zed_miscNativeAccess* engine, qelPref& preferences)
{
    if (engine == nullptr) return false;
    const int program = preferences.getInt(wxT("last program"), -1);
    if (program < 0) return false;
    return engine->adoptProgram(preferences.getInt(wxT("last bank"), -1), program,
                                preferences.getString(wxT("last program name"), wxString()));
}

mainFrame* qelCreateMainFrame(qelFormatWrapper& wrapper, qelPref& preferences)
{
    int width = 0;
    int height = 0;
    wrapper.getGUISize(width, height);
    auto* frame = new mainFrame(wrapper.getProductString(), &wrapper, &preferences);
    frame->SetClientSize(width, height);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    frame->SetSizer(sizer);
    auto* panel = new wxPanelDiscrete(frame, wxSize(width, height));
    sizer->Add(panel, 0, wxEXPAND, 0);
    wrapper.createGUI(panel);
    sizer->Fit(frame);
    frame->Layout();
    frame->Centre(wxBOTH);
    return frame;
}

bool MyApp::OnInit()
{
    g_pApp = this;
    // Toolkit errors and failed toolkit assertions go to the log (the session log
    // takes them over when it runs), never to a box the user would have to close.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxSetAssertHandler(&logToolkitAssert);
    qelRegisterImageHandlers(true);  // ICO for the frame icon
    qvInstallEditorGui();
    qelInstallAboutWindow();
    // The start answers nobody's input and never waits for a person: what the
    // engine finds meanwhile (a program's impulse gone) is logged and told as a
    // notice once the loop runs, as inside a host's call.
    qelHostCallScope start;
    createOurNativePlug(&wrapper);
    // The title of the application's own message boxes.
    SetAppDisplayName(wrapper.getProductString());
    wrapper.enableLimiter(true);
    wrapper.setMidiAwareGlobally(true);
    preferences.associateWithFile(wxString::FromUTF8((g_resourceDirectory + "/preferences.dat").c_str()));
    preferences.loadFromFile();
    wrapper.setChannels(preferences.getInt(wxT("audio device channels"), 2));
    wrapper.setExternalSampleRate(static_cast<float>(preferences.getInt(wxT("audio samplerate"), 44100)));
    if (qelLoadLastProgram(wrapper.getCurrentEngine(), g_resourceDirectory + "/live_preset.dat"))
        qelAdoptLastProgramIdentity(wrapper.getCurrentEngine(), preferences);

    mainFrame* created = qelCreateMainFrame(wrapper, preferences);
    frame = created;
    for (int k = 1; k < argc; ++k)
        if (argv[k] == kQelAskForDevicesArgument) created->askForDevicesAtStart();
    created->setRestartHandler([] {
        g_liveRestartWanted = true;
        if (g_pApp != nullptr && g_pApp->getFrame() != nullptr) g_pApp->getFrame()->requestExit();
    });
    // The application ends with its frame, even while another top-level window stands.
    created->setClosedHandler([] {
        if (g_pApp != nullptr) g_pApp->ExitMainLoop();
    });
    // Logout (SIGTERM, or SIGHUP from the session's terminal) and Ctrl-C end the
    // application as Exit does, so the last program is kept; once the frame is gone
    // the loop ends at once. The toolkit runs these handlers from its event loop,
    // never inside the signal.
    const auto endApplication = [](int) {
        if (g_pApp == nullptr) return;
        if (mainFrame* open = g_pApp->getFrame())
            open->requestExit();
        else
            g_pApp->ExitMainLoop();
    };
    for (const int signal : kQelEndSignals) SetSignalHandler(signal, endApplication);
    // The X server went with the session: the toolkit ends the process where it
    // finds that out, so the program is kept there.
    qelOnDisplayLost([] {
        if (g_pApp != nullptr) g_pApp->keepLastProgram();
    });
    return true;
}

void MyApp::keepLastProgram()
{
    if (!qelSaveLastProgram(wrapper.getCurrentEngine(), g_resourceDirectory + "/live_preset.dat")) return;
    qelRememberLastProgramIdentity(wrapper.getCurrentEngine(), preferences);
    preferences.saveToFile();
}

mainFrame* MyApp::getFrame() const
{
    return frame.get();
}

int MyApp::OnExit()
{
    qelBoundTheExit(kQelExitBoundSeconds);
    // The loop may end before the toolkit has deleted the frame (from its close, or
    // from a signal): its audio and its editor go before the program is kept.
    if (mainFrame* open = frame.get()) delete open;
    frame = nullptr;
    keepLastProgram();
    // The program is kept: another signal ends the process at once.
    for (const int signal : kQelEndSignals) std::signal(signal, SIG_DFL);
    destroyOurNativePlug(&wrapper);
    return 0;
}

void qelBoundTheExit(int seconds)
{
    // A stop that hangs (a JACK server that no longer answers, a plug-in's thread)
    // must not keep the process: it ends after the bound whatever still runs.
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        QLOG(QLS_ERROR, "The application did not end within %d s of its exit: ended now", seconds);
        std::_Exit(kQelExitForcedStatus);
    }).detach();
}
