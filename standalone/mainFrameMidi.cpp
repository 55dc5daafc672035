// MIDI input of the main frame.
#include "standalone/Mididevices.h"
#include "standalone/mainFrame.h"

#include "primitives/qelAudioPlugin/gui/autoParamMidiMap.h"
#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelPref/qelPref.h"
#include "primitives/qelSplash/qelSplash.h"

#include <wx/intl.h>
#include <wx/utils.h>

namespace {
// Reads one PortMidi input and hands its messages to the wrapper. Preparing lists the devices and
// picks the stored or default one; starting opens it and creates a timer whose ticks empty the
// queue on the GUI thread. The devices command stores a new choice and reopens the input. stopMidi
// has to run before unprepareMidiSubSystem, because it does nothing once midiPrepared is false.
constexpr int kMidiPollMs = 20;
// Room for the events that arrive between two ticks: up to 100 can wait in PortMidi's buffer.
constexpr int kMidiBufferEvents = 100;

// Passing a null pointer for %s is undefined, so missing device texts become empty ones.
const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}
}  // namespace

bool mainFrame::prepareMidiSubSystem()
{
    QSCOPE("prepareMidiSubSystem");
    if (midiPrepared) return true;
    midiPrepared = true;
    splashSay(wxT("Finding midi devices..."));
    midiStream = nullptr;
    const qelPortMidiCalls& pm = qelPm();
    const int count = pm.countDevices();
    QLOG(QLS_STATUS, "Finding MIDI devices");
    QLOG(QLS_TEXTDUMP, "Midi device counts: %d", count);
    int inputs = 0;
    for (int id = 0; id < count; ++id) {
        const PmDeviceInfo* info = pm.getDeviceInfo(id);
        // PortMidi numbers inputs and outputs in one sequence, so an id is not a count of inputs:
        // with an output at 0 and an input at 1, the input has id 1 and inputs ends at 1.
        if (info == nullptr || info->input <= 0) continue;
        ++inputs;
        splashReplace(wxString::FromUTF8(orEmpty(info->name)));
        if (g_pQelSplash != nullptr) wxMilliSleep(15);
        QLOG(QLS_TEXTDUMP, "DEVICE: %d,   %s, %s, input:%s, output:%s", id, orEmpty(info->name),
             orEmpty(info->interf), info->input > 0 ? "YES" : "no", info->output > 0 ? "YES" : "no");
    }
    if (g_pQelSplash != nullptr) wxMilliSleep(100);
    splashReplace(wxString::Format(_("%d midi input devices found"), inputs));
    midiDevice = preferences->getInt(wxT("midi device in"), pm.getDefaultInputDeviceID());
    if (inputs == 0) {
        QLOG(QLS_STATUS, "No midi input devices, disabling midi...");
        // Overrides a stored id as well, and makes startMidi return without opening anything.
        midiDevice = -1;
    }
    return true;
}

bool mainFrame::startMidi()
{
    QSCOPE("startMidi");
    if (midiStream != nullptr) return true;
    if (midiDevice == -1) {
        QLOG(QLS_STATUS, "No midi device selected. Will not use midi.");
        return false;
    }
    QLOG(QLS_STATUS, "MIDI device %d selected. Starting...", midiDevice);
    const qelPortMidiCalls& pm = qelPm();
    pm.timeStart(1, nullptr, nullptr);
    // Opened into a local, so that midiStream stays null after a failed open and a later start can
    // try again.
    PortMidiStream* opened = nullptr;
    const PmError error = pm.openInput(&opened, midiDevice, nullptr, kMidiBufferEvents, qelPmTimeProc(), nullptr);
    if (error != pmNoError) {
        const PmDeviceInfo* info = pm.getDeviceInfo(midiDevice);
        const char* name = info != nullptr ? orEmpty(info->name) : "";
        QLOG(QLS_ERROR, "Could not open MIDI device %s", name);
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "Could not open MIDI device %s.\nError code %d", name,
                   static_cast<int>(error));
        return false;
    }
    midiStream = opened;
    autoParamMidiMap::setMidiInputPresent(true);
    midiTimer = std::make_unique<wxTimer>(this, kQelMidiPollTimerId);
    // Only the first tick is a one-shot; OnCheckMidiEvents starts the timer again itself after
    // each round.
    if (!midiTimer->Start(kMidiPollMs, wxTIMER_ONE_SHOT)) QLOG(QLS_ERROR, "Could not start timer");
    return true;
}

bool mainFrame::stopMidi()
{
    QSCOPE("stopMidi");
    if (!midiPrepared || midiStream == nullptr) return false;
    // The timer goes first, so that no new tick polls a stream that is being closed.
    midiTimer.reset();
    qelPm().close(midiStream);
    midiStream = nullptr;
    autoParamMidiMap::setMidiInputPresent(false);
    return true;
}

bool mainFrame::unprepareMidiSubSystem()
{
    QSCOPE("unprepareMidiSubSystem");
    if (midiPrepared) {
        midiPrepared = false;
        qelPm().terminate();
    }
    return true;
}

void mainFrame::OnCheckMidiEvents(wxTimerEvent&)
{
    // Covers a tick that was still waiting when stopMidi ran.
    if (midiStream == nullptr || !midiTimer) return;
    // Stopped while the queue is emptied, so the next 20 ms count from the end of the work and not
    // from its start.
    midiTimer->Stop();
    const qelPortMidiCalls& pm = qelPm();
    // Only an exact "data waiting" goes on; an error ends the tick, as does a read
    // that yields nothing, so a failing device cannot keep the GUI thread here.
    while (pm.poll(midiStream) == pmGotData) {
        PmEvent event;
        if (pm.read(midiStream, &event, 1) != 1) break;
        const PmMessage message = event.message;
        QLOG(QLS_VERBOSE, "MIDI event: time %ld, %2lx %2lx %2lx", static_cast<long>(event.timestamp),
             static_cast<unsigned long>(Pm_MessageStatus(message)), static_cast<unsigned long>(Pm_MessageData1(message)),
             static_cast<unsigned long>(Pm_MessageData2(message)));
        // The status is the lowest byte of the message and the data bytes follow: 0x403C90 is
        // passed on as 0x90, 0x3C, 0x40.
        wrapper->processMidiMessage(static_cast<unsigned char>(Pm_MessageStatus(message)),
                                    static_cast<unsigned char>(Pm_MessageData1(message)),
                                    static_cast<unsigned char>(Pm_MessageData2(message)));
    }
    midiTimer->Start(kMidiPollMs, wxTIMER_CONTINUOUS);
}

void mainFrame::OnMidiDevices(wxCommandEvent&)
{
    QSCOPE("OnMidiDevices");
    // Before the start timer: enumerate first, so that the device read from the
    // preferences cannot later replace the user's choice.
    prepareMidiSubSystem();
    closeSplash();
    Mididevices dialog(this, 10000, wxT("MIDI devices"), wxDefaultPosition, wxSize(300, -1));
    // The dialog writes through this pointer, so midiDevice may change while the old stream is
    // still open.
    dialog.setup(&midiDevice);
    dialog.ShowModal();
    if (closing) return;
    preferences->setInt(wxT("midi device in"), midiDevice);
    // Needed before startMidi, which returns at once while a stream is open and would keep the old
    // device.
    stopMidi();
    startMidi();
}

void mainFrame::OnMidiMap(wxCommandEvent&)
{
    QSCOPE("OnMidiMap");
    wrapper->dialogMidiMap(this, -1, -1);
}
