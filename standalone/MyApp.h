// The standalone application: its engine (through the format wrapper), its
// preferences, the program of the last run, the main frame with the editor.
#pragma once

#include "primitives/qelPref/qelPref.h"
#include "standalone/qelFormatWrapperLive.h"

#include <wx/app.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <csignal>

class mainFrame;

// A panel that always asks its sizer for the size it was made with.
class wxPanelDiscrete : public wxPanel {
public:
    wxPanelDiscrete(wxWindow* parent, const wxSize& size);
    ~wxPanelDiscrete() override = default;
    wxSize DoGetBestSize() const override { return wxSize(width, height); }
    void OnVisualControlEraseBackground(wxEraseEvent&) {}

private:
    int width;
    int height;
    wxDECLARE_EVENT_TABLE();
};

class MyApp : public wxApp {
public:
    ~MyApp() override = default;
    bool OnInit() override;
    int OnExit() override;

    qelFormatWrapperLive& getWrapper() { return wrapper; }
    qelPref& getPreferences() { return preferences; }
    mainFrame* getFrame() const;
    // Writes "live_preset.dat" with the program in use (whole or not at all) and
    // keeps its bank identity in the preferences.
    void keepLastProgram();

private:
    qelFormatWrapperLive wrapper;
    qelPref preferences;
    wxWeakRef<mainFrame> frame;
};

extern MyApp* g_pApp;
// Set when audio must start again in a new process: main starts it once the toolkit has ended.
extern bool g_liveRestartWanted;
// The signals that end the application as Exit does (logout, a hang-up, Ctrl-C).
constexpr int kQelEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Once the event loop has ended, the process ends within this bound whatever hangs,
// with kQelExitForcedStatus.
constexpr int kQelExitBoundSeconds = 10;
constexpr int kQelExitForcedStatus = 70;
void qelBoundTheExit(int seconds);
// The argument that makes the application open the audio devices dialog at its start.
constexpr const char* kQelAskForDevicesArgument = "--audio-devices";

// The main frame around the engine's editor, sized to it and centred (not shown:
// the splash window shows it).
mainFrame* qelCreateMainFrame(qelFormatWrapper& wrapper, qelPref& preferences);
// Reads "live_preset.dat" into the engine (an unreadable or empty file gives no
// data); answers whether the file was there.
bool qelLoadLastProgram(Zed_miscNativeAccess* engine, const std::string& path);
// Writes the engine's program to path through a temporary file; false (logged)
// when the engine gives nothing or the file cannot be written whole.
bool qelSaveLastProgram(Zed_miscNativeAccess* engine, const std::string& path);
// The bank program the last run's chain came from (bank, program id and name) is kept
// in the preferences beside "live_preset.dat", so that the next start makes it current
// again and the header shows its name; a program no longer in its bank is not adopted.
void qelRememberLastProgramIdentity(Zed_miscNativeAccess* engine, qelPref& preferences);
bool qelAdoptLastProgramIdentity(Zed_miscNativeAccess* engine, qelPref& preferences);
