// The standalone application's one top-level window: menus and commands, the
// start-up splash lines, the systems check, three timers, the audio stream
// through PortAudio and MIDI input through PortMidi.
#pragma once

#include "standalone/liveAudio.h"
#include "standalone/qelPortMidi.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <vector>

class qelFormatWrapper;
class qelPref;
class Audiodevices;
class qelOpenDialogs;

extern float g_floorError;

enum : int {
    kQelMidiPollTimerId = 100,
    kQelStartTimerId = 101,
    kQelCpuTimerId = 103,
};

class mainFrame : public wxFrame {
public:
    // The wrapper and the preferences store belong to the application and outlive the frame.
    mainFrame(const wxString& title, qelFormatWrapper* wrapper, qelPref* preferences);
    ~mainFrame() override;

    void doSystemsCheck();

    // --- Audio stream ---
    bool prepareAudioSubSystem();
    bool startAudio();
    bool stopAudio();
    bool unprepareAudioSubSystem();
    void OnAudioDevices(wxCommandEvent& event);
    void OnTimerStartAudio(wxTimerEvent& event);
    void OnTimerCPU(wxTimerEvent& event);

    // --- MIDI input ---
    bool prepareMidiSubSystem();
    bool startMidi();
    bool stopMidi();
    bool unprepareMidiSubSystem();
    void OnMidiDevices(wxCommandEvent& event);
    void OnMidiMap(wxCommandEvent& event);
    void OnCheckMidiEvents(wxTimerEvent& event);

    // --- Commands ---
    void OnCustomMenu(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnSaveSnapshots(wxCommandEvent& event);
    void OnUserguide(wxCommandEvent& event);
    void OnWebsite(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    // Every way out (Exit, the close box, SIGTERM, Ctrl-C): ends the modal loops of
    // open dialogs first and closes the frame once they have unwound.
    void requestExit();
    bool isClosing() const { return closing; }
    // A dialog of the process runs its modal loop.
    bool hasOpenDialogs() const;
    // Called when audio must start again after its device went away, which PortAudio
    // cannot do in this process (the application restarts); none: only a message.
    void setRestartHandler(std::function<void()> handler) { restartHandler = std::move(handler); }
    // Called when the frame's close goes ahead: the application ends then, whatever
    // other top-level windows (a notice, a plug-in's editor) still stand.
    void setClosedHandler(std::function<void()> handler) { closedHandler = std::move(handler); }
    // Opens the devices dialog at the start timer even when the devices are known.
    void askForDevicesAtStart() { askForDevices = true; }

    // State, for the application and tests.
    bool isAudioPrepared() const { return audioPrepared; }
    PaStream* getStream() const { return stream; }
    // The stream's device went away: audio stays off in this process.
    bool isAudioLost() const { return lostStream != nullptr; }
    const qelLiveCallbackBlock& getCallbackBlock() const { return callbackBlock; }
    int getTechnology() const { return technology; }
    int getInputChoice() const { return inputChoice; }
    int getOutputChoice() const { return outputChoice; }
    int getSampleRate() const { return sampleRate; }
    int getBufferMultiplier() const { return bufferMultiplier; }
    const wxString& getDevicesMessage() const { return devicesMessage; }
    // Why the stream runs at another rate than the stored one (empty: it does not).
    const wxString& getRateNote() const { return rateNote; }
    bool hasStartTimer() const { return startTimer != nullptr; }
    bool isMidiPrepared() const { return midiPrepared; }
    PortMidiStream* getMidiStream() const { return midiStream; }
    int getMidiDevice() const { return midiDevice; }
    wxTimer* getMidiTimer() const { return midiTimer.get(); }

private:
    void bindCommands();
    void buildMenus();
    // Adds or replaces the last line of the start-up splash window while it is shown.
    void splashSay(const wxString& line);
    void splashReplace(const wxString& line);
    // The application's own modal dialogs remove the start-up splash first, as a message box does.
    void closeSplash();
    bool isLoggingOn() const;
    // A started stream that ended by itself: kept aside, never touched again.
    void onStreamLost(bool tell);
    wxString titleWithoutCpu() const;
    // The user guide in the shared folder (empty: the engine has none).
    wxString userGuidePath() const;
    // Stores the technology, the chosen devices (by index and by name), rate and block length.
    void rememberDeviceChoice();
    // The stream a start opens: its two directions, host API and block length.
    struct StreamSetup {
        PaStreamParameters input = {};
        PaStreamParameters output = {};
        int hostApi = 0;
        int frames = 0;
    };
    // The steps of startAudio: choose the channels, rate and block length from the
    // stored choice (and prepare the engine for them), open the stream, log what opened.
    // The first two tell the user why they failed.
    bool chooseStream(StreamSetup& setup);
    bool openStream(const StreamSetup& setup);
    void reportStream(const StreamSetup& setup);
    // A stored rate the chosen devices cannot open gives way to a device's default
    // rate, with one log line and the rate note.
    void fallBackToDeviceRate(const PaStreamParameters& input, const PaStreamParameters& output);

    qelFormatWrapper* wrapper;
    qelPref* preferences;
    wxTimer* startTimer = nullptr;
    wxTimer cpuTimer;
    wxString baseTitle;
    std::unique_ptr<qelOpenDialogs> openDialogs;
    bool closing = false;
    bool askForDevices = false;
    std::function<void()> restartHandler;
    std::function<void()> closedHandler;

    // Audio.
    bool audioPrepared = false;
    PaStream* stream = nullptr;
    PaStream* lostStream = nullptr;
    int technology = 0;
    int inputChoice = -1;
    int outputChoice = -1;
    int sampleRate = 44100;
    int bufferMultiplier = 4;
    int processingChunk = 1024;
    int deviceCount = 0;
    wxString devicesMessage;
    wxString rateNote;
    qelLiveCallbackBlock callbackBlock;

    // MIDI.
    bool midiPrepared = false;
    PortMidiStream* midiStream = nullptr;
    int midiDevice = -1;
    std::unique_ptr<wxTimer> midiTimer;
};
