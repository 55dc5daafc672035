// The audio stream of the main frame.
#include "standalone/Audiodevices.h"
#include "standalone/mainFrame.h"
#include "standalone/qelJackPatch.h"

#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelDigest.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelPref/qelPref.h"
#include "primitives/qelSplash/qelSplash.h"

#include <wx/intl.h>
#include <wx/utils.h>

#include <algorithm>

namespace {
// Runs the frame's audio stream from device search to shutdown. The start timer prepares audio,
// starts it, then does the same for MIDI; the devices command stops the stream, initialises
// PortAudio afresh, shows the dialog and starts again. A start turns the stored choice into a
// StreamSetup and fills the callback block, which the stream receives as its user data. A timer on
// the GUI side notices a stream that ended by itself. Such a stream moves to lostStream, which
// from then on blocks new streams and keeps Pa_Terminate from being called.
constexpr int kErrorBox = QEL_MB_OK | QEL_MB_ICON_ERROR;
// A stop that takes longer than this means the device's server is gone.
constexpr int kStopTimeoutMs = 1500;
const char* const kNoDevicesText =
    "No audio device was found: no JACK server is running and no sound card is present.\n"
    "Start the JACK server or connect a sound card, then choose File > Audio devices.";
// Shown by onStreamLost when it is asked to tell, and by OnAudioDevices when no restart handler is
// set. With a handler, OnAudioDevices shows kRestartText instead.
const char* const kLostText =
    "The audio device has gone away (its JACK server stopped or the sound card was removed).\n"
    "Audio is off. When the device is back, choose File > Audio devices.";
const char* const kRestartText =
    "The audio device went away while it was playing, and the audio system cannot open it again "
    "in this session.\nQuovane restarts now to find the audio devices again; your program is kept.";
}

// Does its work once: startTimer is null from the first tick on, so a further event returns at
// once. The closing flag is tested between the steps because preparing and starting can run modal
// boxes, during which the user may quit.
void mainFrame::OnTimerStartAudio(wxTimerEvent&)
{
    QSCOPE("OnTimerStartAudio");
    if (startTimer == nullptr || closing) return;
    startTimer->Stop();
    // The timer is the event's source: it is deleted once its event has been handled.
    wxTimer* fired = startTimer;
    startTimer = nullptr;
    CallAfter([fired] { delete fired; });
    prepareAudioSubSystem();
    if (closing) return;
    startAudio();
    if (closing) return;
    prepareMidiSubSystem();
    startMidi();
}

// Initialises PortAudio, lists the devices, loads the stored choice and checks it against the
// devices present. Returns false only when PortAudio fails to initialise; having no device still
// counts as prepared. It may open the devices dialog, which can start the stream too, so callers
// look at stream and closing afterwards.
bool mainFrame::prepareAudioSubSystem()
{
    QSCOPE("prepareAudioSubSystem");
    if (audioPrepared) {
        QLOG(QLS_WARNING, "Audio already prepared.");
        return true;
    }
    // Set before the work begins: OnAudioDevices, called further down, must see audio as prepared
    // or it would call back into this method.
    audioPrepared = true;
    splashSay(_("Finding audio devices..."));
    stream = nullptr;
    callbackBlock.stream = nullptr;
    const PaError initError = qelPaInitialize();
    if (initError != paNoError) {
        qelMessage(kErrorBox, "%s", static_cast<const char*>(_("Could not init audio!").utf8_str()));
        QLOG(QLS_ERROR, "Audio could not initialize! %s", Pa_GetErrorText(initError));
        return false;
    }
    // Pa_GetDeviceCount returns a negative error code on failure, which is treated here as no
    // devices.
    deviceCount = std::max(Pa_GetDeviceCount(), 0);
    QLOG(QLS_TEXTDUMP, "%s (Build %d)", Pa_GetVersionText(), Pa_GetVersion());
    QLOG(QLS_TEXTDUMP, "PA Api's: %d", Pa_GetHostApiCount());
    QLOG(QLS_TEXTDUMP, "Device counts: %d", deviceCount);
    // Adds the line that the loop then overwrites with one device name after another, so the
    // heading stays above it. Without devices no line is added, and the final count replaces the
    // heading itself.
    if (deviceCount > 0) splashSay(wxT(" "));
    for (int d = 0; d < deviceCount; ++d) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (info == nullptr) continue;
        splashReplace(wxString::FromUTF8(info->name != nullptr ? info->name : ""));
        // The pauses apply only while the splash is there to be read. With 20 devices they add 20
        // * 15 + 100 = 400 ms to the start.
        if (g_pQelSplash != nullptr) wxMilliSleep(15);
        QLOG(QLS_TEXTDUMP, "%s, input channels %d, output channels %d", info->name != nullptr ? info->name : "",
             info->maxInputChannels, info->maxOutputChannels);
    }
    if (g_pQelSplash != nullptr) wxMilliSleep(100);
    splashReplace(wxString::Format(_("%d input and output devices found"), deviceCount));

    technology = preferences->getInt(wxT("audio tech"), qelDefaultTechnology());
    inputChoice = preferences->getInt(wxT("audio device in"), -1);
    outputChoice = preferences->getInt(wxT("audio device out"), -1);
    processingChunk = preferences->getInt(wxT("audio processing chunk"), 1024);
    sampleRate = preferences->getInt(wxT("audio samplerate"), 44100);
    bufferMultiplier = preferences->getInt(wxT("audio buffer multiplier"), 4);
    callbackBlock.streamInputChannels = 0;
    callbackBlock.streamOutputChannels = 0;

    // The user's choice stands while its technology offers both chosen devices by
    // name (their indices may have moved); other devices may come and go.
    const std::vector<qelDeviceListing> devices = qelListDevices();
    const wxString inputName = preferences->getString(wxT("audio device in name"), wxString());
    const wxString outputName = preferences->getString(wxT("audio device out name"), wxString());
    // Looks the name up in the current list and rebuilds the choice from the device's new index
    // and the old channel selector. A card stored as device 3 that is now listed as 5 keeps its
    // selector and gets index 5. On failure the choice is left as it was.
    const auto findAgain = [&](int& choice, const wxString& name) {
        const int device = qelFindDevice(devices, technology, std::string(name.utf8_str()));
        if (choice == -1 || device < 0) return false;
        choice = qelMakeChoice(device, qelChoiceSelector(choice));
        return true;
    };
    bool known = false;
    const bool hadChoice = !inputName.empty() || !outputName.empty();
    if (hadChoice) {
        // The input may already be rewritten when the output is not found. No half-updated pair
        // remains, because both are reset to -1 below whenever known is false.
        known = findAgain(inputChoice, inputName) && findAgain(outputChoice, outputName);
    } else {
        // Preferences of an older version keep a fingerprint of the whole list instead.
        const std::string fingerprint = md5(qelAudioFingerprintText(technology));
        const wxString stored = preferences->getString(wxT("audio configuration md5"), wxString());
        // Indices run from 0 to deviceCount - 1, so with 4 devices a stored index of 4 is stale.
        const auto staleChoice = [this](int choice) { return choice == -1 || qelChoiceDevice(choice) >= deviceCount; };
        known = !stored.empty() && wxString::FromUTF8(fingerprint.c_str()) == stored && !staleChoice(inputChoice) &&
                !staleChoice(outputChoice);
        // Stores the device names next to the indices, so that the next start can match by name
        // instead of by fingerprint.
        if (known) rememberDeviceChoice();
    }
    QLOG(QLS_TEXTDUMP, "Chosen devices: %s / %s, %s", static_cast<const char*>(inputName.utf8_str()),
         static_cast<const char*>(outputName.utf8_str()), known ? "found" : "not found");
    if (!known) {
        QLOG(QLS_WARNING, "The chosen audio devices are not there: asking for the devices");
        // With both at -1, startAudio refuses to run until the dialog has set a new choice.
        inputChoice = -1;
        outputChoice = -1;
        // On a first start there is neither a stored name nor a fingerprint, so the dialog opens
        // without the text about changed devices.
        if (hadChoice || !preferences->getString(wxT("audio configuration md5"), wxString()).empty())
            devicesMessage = wxT("Please select a device for audio input and output.\n"
                                 "The number of available devices has changed.\n ");
        // Without any device there is nothing to choose: no dialog.
        if (deviceCount > 0) {
            wxCommandEvent none;
            OnAudioDevices(none);
        }
    } else if (askForDevices && deviceCount > 0) {
        // Here the restored choice is kept, unlike in the branch above, so the dialog receives it.
        wxCommandEvent none;
        OnAudioDevices(none);
    }
    // The request holds for one preparation only.
    askForDevices = false;
    // OnAudioDevices counts the devices again, so this test also catches devices that disappeared
    // between the first look and the dialog.
    if (deviceCount == 0 && !closing) {
        QLOG(QLS_ERROR, "No audio device found");
        qelMessage(kErrorBox, "%s", kNoDevicesText);
    }
    QLOG(QLS_STATUS, "Audio subsystem prepared.");
    return true;
}

// Opens and starts a stream from the current members; needs prepareAudioSubSystem first and both
// choices set. True means that a stream is there, including one that was already running. After a
// loss it returns false for the rest of the process.
bool mainFrame::startAudio()
{
    QSCOPE("startAudio");
    if (stream != nullptr) return true;
    if (lostStream != nullptr) {
        QLOG(QLS_WARNING, "Audio device lost earlier: no new stream in this process");
        return false;
    }
    if (!audioPrepared || inputChoice == -1 || outputChoice == -1) {
        QLOG(QLS_BUG, "No devices selected!");
        return false;
    }
    StreamSetup setup;
    if (!chooseStream(setup) || !openStream(setup)) return false;
    reportStream(setup);
    const PaError error = Pa_StartStream(stream);
    if (error != paNoError) {
        QLOG(QLS_ERROR, "Pa_StartStream returns %s", Pa_GetErrorText(error));
        qelMessage(kErrorBox, "%s", Pa_GetErrorText(error));
        qelPaCloseStream(stream);
        callbackBlock.stream = nullptr;
        return false;
    }
    // Reached only once the stream runs, so a choice that fails to open does not trigger this
    // write.
    preferences->saveToFile();
    return true;
}

// Fills the setup and the callback block, then prepares the wrapper for them. The order counts:
// the channel numbers are needed for the rate test, and the rate, channels and block length must
// be settled before prepareProcessing.
bool mainFrame::chooseStream(StreamSetup& setup)
{
    callbackBlock.processingChannels = -1;
    callbackBlock.streamInputChannels = -1;
    callbackBlock.streamOutputChannels = -1;
    int inputCount = 0;
    int outputCount = 0;
    if (qelTechnologyUsesSelectors(technology)) {
        QLOG(QLS_STATUS, "Configuring %s stream", qelTechnologyName(technology));
        int channels[2] = {0, 0};
        inputCount = getChannelSelector(qelChoiceSelector(inputChoice), channels);
        // PortAudio opens a device's channels from 0 upwards, so the stream must reach as far as
        // the last selected one. Selected channels 2 and 3 give a count of 2 for processing, but a
        // stream of 3 + 1 = 4 channels.
        callbackBlock.streamInputChannels = inputCount > 0 ? channels[inputCount - 1] + 1 : 0;
        outputCount = getChannelSelector(qelChoiceSelector(outputChoice), channels);
        callbackBlock.streamOutputChannels = outputCount > 0 ? channels[outputCount - 1] + 1 : 0;
    } else if (technology == paWDMKS) {
        QLOG(QLS_STATUS, "Starting WDM stream.");
        // No selector is read in this branch: both directions are stereo, so the count checks
        // below pass.
        inputCount = outputCount = 2;
        callbackBlock.streamInputChannels = callbackBlock.streamOutputChannels = 2;
    }
    // One number, processingChannels, serves both directions, so for example 1 input against 2
    // outputs is refused.
    if (inputCount != outputCount) {
        QLOG(QLS_BUG, "Number of input and output channels do not match!");
        return false;
    }
    if (inputCount < 1) {
        QLOG(QLS_BUG, "No channels selected!");
        return false;
    }
    callbackBlock.processingChannels = inputCount;
    callbackBlock.wrapper = wrapper;

    if (technology == paInDevelopment) {
        // setup.hostApi keeps its initial 0 here, so neither of the host API checks at the end can
        // fail for this type.
        QLOG(QLS_STATUS, "Host api type is set to 0 => paInDevelopement. Using Host api 0.");
    } else {
        setup.hostApi = Pa_HostApiTypeIdToHostApiIndex(static_cast<PaHostApiTypeId>(technology));
    }
    PaStreamParameters& input = setup.input;
    input.device = qelChoiceDevice(inputChoice);
    input.channelCount = callbackBlock.streamInputChannels;
    // Non-interleaved means that the callback gets one buffer pointer per channel instead of a
    // single buffer with the channels mixed in turn.
    input.sampleFormat = paFloat32 | paNonInterleaved;
    // A request only: PortAudio settles the real latency when it opens the stream, and
    // reportStream logs it.
    input.suggestedLatency = 0.0;
    // The output shares the sample format and latency; only the device and the channel count are
    // replaced.
    setup.output = input;
    setup.output.device = qelChoiceDevice(outputChoice);
    setup.output.channelCount = callbackBlock.streamOutputChannels;
    // Must come before the wrapper is given the rate, because it may change sampleRate.
    fallBackToDeviceRate(input, setup.output);
    {
        // Preparing the chain for the stream answers nobody's input: what it finds
        // (an impulse gone) is told as a notice, and the stream starts.
        const qelHostCallScope preparing;
        wrapper->setExternalSampleRate(static_cast<float>(sampleRate));
        wrapper->setChannels(callbackBlock.processingChannels);
        setup.frames = qelFramesPerBuffer(technology, bufferMultiplier);
        // A length of 0 lets PortAudio choose the block size, so there is no maximum to announce.
        // A negative length is passed on in the setup and makes openStream fail.
        if (setup.frames > 0) wrapper->setMaximumBlockSize(setup.frames);
        wrapper->prepareProcessing();
    }
    // paHostApiNotFound is itself a negative error code, so it has to be tested before the general
    // check below to get its own message.
    if (setup.hostApi == paHostApiNotFound) {
        qelMessage(kErrorBox, "Driver technology %s is not available.", qelTechnologyName(technology));
        QLOG(QLS_ERROR, "Technology \"%s\" not available.", qelTechnologyName(technology));
        return false;
    }
    if (setup.hostApi < 0) {
        qelMessage(kErrorBox, "Audio error: %s", Pa_GetErrorText(setup.hostApi));
        QLOG(QLS_ERROR, "PA: \"%s\"", Pa_GetErrorText(setup.hostApi));
        return false;
    }
    return true;
}

// Opens the stream but does not start it. On failure stream is set back to null, since the other
// methods take a non-null pointer to mean an open stream.
bool mainFrame::openStream(const StreamSetup& setup)
{
    // Stays in force when the block length is negative: Pa_OpenStream is then skipped and the
    // failure path below reports this error.
    PaError error = paInvalidFlag;
    if (setup.frames >= 0)
        error = Pa_OpenStream(&stream, &setup.input, &setup.output, sampleRate,
                              static_cast<unsigned long>(setup.frames), paClipOff | paDitherOff, &paCallback,
                              &callbackBlock);
    callbackBlock.stream = stream;
    // The same block serves each stream the frame opens, so the flag is reset before the new one
    // starts.
    callbackBlock.finished.store(false);
    if (error == paNoError) {
        // PortAudio accepts this callback only while the stream is stopped, hence between opening
        // and starting.
        Pa_SetStreamFinishedCallback(stream, &qelPaStreamFinished);
        return true;
    }
    stream = nullptr;
    callbackBlock.stream = nullptr;
    const std::string inName = qelDeviceName(setup.input.device);
    const std::string outName = qelDeviceName(setup.output.device);
    QLOG(QLS_ERROR, "Pa_OpenStream returns %s", Pa_GetErrorText(error));
    QLOG(QLS_ERROR, "Device was in: %d, out: %d, apiType: %d", setup.input.device, setup.output.device, technology);
    QLOG(QLS_ERROR, "Device was in: %s, out: %s, apiType: %s", inName.c_str(), outName.c_str(),
         qelTechnologyName(technology));
    qelMessage(kErrorBox,
               "%s\nInput device = %s (%d)\nOutput device = %s (%d)\nDriver mode = %s\n"
               "PortAudioChannels = %d->%d\nProcessChannels = %d",
               Pa_GetErrorText(error), inName.c_str(), setup.input.device, outName.c_str(), setup.output.device,
               qelTechnologyName(technology), callbackBlock.streamInputChannels, callbackBlock.streamOutputChannels,
               callbackBlock.processingChannels);
    return false;
}

// Only logs, and changes no state. Information that PortAudio cannot give is skipped or replaced
// by a placeholder, so a gap here does not stop the start.
void mainFrame::reportStream(const StreamSetup& setup)
{
    QLOG(QLS_VERBOSE, "Starting stream with devices %d, %d, %s", setup.input.device, setup.output.device,
         qelTechnologyName(technology));
    if (const PaStreamInfo* info = Pa_GetStreamInfo(stream)) {
        QLOG(QLS_TEXTDUMP, "Actual soundcard samplerate: %f", info->sampleRate);
        QLOG(QLS_TEXTDUMP, "Built in soundcard latency: in: %f / out: %f sec", info->inputLatency,
             info->outputLatency);
        // Seconds times rate gives samples: 0.01 s at 48000 Hz is 480 samples.
        QLOG(QLS_TEXTDUMP, "Built in soundcard latency: %f, %f samples", info->inputLatency * info->sampleRate,
             info->outputLatency * info->sampleRate);
    }
    const PaDeviceInfo* inputInfo = Pa_GetDeviceInfo(setup.input.device);
    if (inputInfo == nullptr) return;
    const PaHostApiInfo* api = Pa_GetHostApiInfo(setup.hostApi);
    QLOG(QLS_TEXTDUMP, "Device: %s", qelDeviceName(setup.input.device).c_str());
    QLOG(QLS_TEXTDUMP, "HostApi: %d", inputInfo->hostApi);
    QLOG(QLS_TEXTDUMP, "Api type: %d, %s, %s", api != nullptr ? static_cast<int>(api->type) : -1,
         api != nullptr ? qelTechnologyName(api->type) : "", api != nullptr ? api->name : "");
    QLOG(QLS_TEXTDUMP, "defaultLowInputLatency: %f", inputInfo->defaultLowInputLatency);
    QLOG(QLS_TEXTDUMP, "defaultLowOutputLatency: %f", inputInfo->defaultLowOutputLatency);
    QLOG(QLS_TEXTDUMP, "defaultHighInputLatency: %f", inputInfo->defaultHighInputLatency);
    QLOG(QLS_TEXTDUMP, "defaultHighOutputLatency: %f", inputInfo->defaultHighOutputLatency);
}

// Tries the input device's default rate, then the output's, and tests each against both directions
// together. With 44100 stored and a pair that opens only at its default of 48000, sampleRate
// becomes 48000 and the note is set. If neither opens, sampleRate stays and opening the stream
// reports the error.
void mainFrame::fallBackToDeviceRate(const PaStreamParameters& input, const PaStreamParameters& output)
{
    // Cleared first, so that a note from an earlier start does not remain once the stored rate
    // opens.
    rateNote.clear();
    const PaDeviceInfo* inputInfo = Pa_GetDeviceInfo(input.device);
    const PaDeviceInfo* outputInfo = Pa_GetDeviceInfo(output.device);
    if (inputInfo == nullptr || outputInfo == nullptr) return;
    if (Pa_IsFormatSupported(&input, &output, sampleRate) == paFormatIsSupported) return;
    // The stored rate may be one the device never had (another card, a JACK server
    // started at another rate): its own default rate, when that opens, rather than
    // a start that fails. The stored choice stays for a device that has it.
    for (const PaDeviceInfo* info : {inputInfo, outputInfo}) {
        const int rate = static_cast<int>(info->defaultSampleRate);
        // A default equal to the stored rate has just been refused, so testing it again would gain
        // nothing.
        if (rate <= 0 || rate == sampleRate) continue;
        if (Pa_IsFormatSupported(&input, &output, rate) != paFormatIsSupported) continue;
        QELC_LOG(QLS_WARNING, "The stored sample rate of %d Hz does not open on %s: running at the device's %d Hz",
                 sampleRate, info->name != nullptr ? info->name : "", rate);
        rateNote = wxString::Format(wxT("The stored rate of %d Hz does not open on this device: it runs at its "
                                        "default rate of %d Hz."),
                                    sampleRate, rate);
        sampleRate = rate;
        return;
    }
}

// Returns true also when the stream turned out to be lost; callers tell the two cases apart by
// lostStream, as OnAudioDevices does.
bool mainFrame::stopAudio()
{
    QSCOPE("stopAudio");
    if (!audioPrepared) {
        QLOG(QLS_WARNING, "Audio not prepared");
        return false;
    }
    if (stream == nullptr) {
        QLOG(QLS_WARNING, "No audio stream");
        return false;
    }
    // A stream whose device went away cannot be stopped (PortAudio's JACK host waits
    // for a server that never answers): it is kept aside instead.
    if (qelPaStreamEnded(stream, callbackBlock) || !qelPaStopStreamBounded(stream, kStopTimeoutMs)) {
        // Reached in two ways: the stream had already ended, and then no stop is tried, or the
        // stop did not succeed within kStopTimeoutMs. No message is asked for, since
        // OnAudioDevices shows its own.
        onStreamLost(false);
        return true;
    }
    qelPaCloseStream(stream);
    callbackBlock.stream = nullptr;
    // Comes after the close, so that the callback no longer runs while the wrapper leaves its
    // prepared state.
    wrapper->unprepareProcessing();
    return true;
}

void mainFrame::onStreamLost(bool tell)
{
    QLOG(QLS_ERROR, "The audio stream has ended by itself: its device or server is gone");
    lostStream = stream;
    stream = nullptr;
    callbackBlock.stream = nullptr;
    wrapper->unprepareProcessing();
    Zed_miscNativeAccess* engine = wrapper->getCurrentEngine();
    // The same -1 that OnTimerCPU reports while there is no stream, in place of a load in percent.
    if (engine != nullptr) engine->SayCPU(-1.0f);
    SetTitle(titleWithoutCpu());
    // The message box is modal, so it is queued to open after the timer's handler has returned.
    // The flag is tested again inside because the frame may begin to close before the queued call
    // runs.
    if (tell && !closing)
        CallAfter([this] {
            if (!closing) qelMessage(kErrorBox, "%s", kLostText);
        });
}

wxString mainFrame::titleWithoutCpu() const
{
    return lostStream != nullptr ? baseTitle + wxT(" - no audio: device lost") : baseTitle;
}

bool mainFrame::unprepareAudioSubSystem()
{
    QSCOPE("unprepareAudioSubSystem");
    if (audioPrepared) {
        // Must come first: stopping is what may discover that the stream is lost, and the test
        // below depends on it.
        stopAudio();
        // PortAudio would try to close the lost stream and wait for its server.
        if (lostStream == nullptr) Pa_Terminate();
        audioPrepared = false;
        QLOG(QLS_STATUS, "Audio subsystem unprepared");
    } else {
        QLOG(QLS_WARNING, "Audio not prepared.");
    }
    return true;
}

void mainFrame::rememberDeviceChoice()
{
    preferences->setInt(wxT("audio tech"), technology);
    preferences->setInt(wxT("audio device in"), inputChoice);
    preferences->setInt(wxT("audio device out"), outputChoice);
    // No choice gives an empty name. If both names are empty, the next start takes the preferences
    // as having no choice by name.
    const auto nameOf = [](int choice) {
        return choice == -1 ? wxString() : wxString::FromUTF8(qelDeviceName(qelChoiceDevice(choice)).c_str());
    };
    preferences->setString(wxT("audio device in name"), nameOf(inputChoice));
    preferences->setString(wxT("audio device out name"), nameOf(outputChoice));
    preferences->setInt(wxT("audio samplerate"), sampleRate);
    preferences->setInt(wxT("audio buffer multiplier"), bufferMultiplier);
}

// Stops the stream, looks for devices again, runs the dialog and starts with the result. The JACK
// links have to be read first, while the stream's ports still exist.
void mainFrame::OnAudioDevices(wxCommandEvent&)
{
    QSCOPE("OnAudioDevices");
    // Before the start timer has run: prepare first (which may run this command
    // itself for a changed configuration, and then there is nothing left to do).
    if (!audioPrepared) {
        prepareAudioSubSystem();
        if (stream != nullptr || closing) return;
    }
    // The user's own connections of our JACK ports go with the stream: they are made
    // again on the new one (PortAudio's own connection to the system ports stands
    // only when there were none).
    const std::vector<qelJackLink> links =
        stream != nullptr && technology == paJACK ? qelReadJackLinks(qelPortAudioJackClient()) : std::vector<qelJackLink>();
    stopAudio();
    if (lostStream != nullptr) {
        if (restartHandler) {
            qelMessage(QEL_MB_OK | QEL_MB_ICON_INFORMATION, "%s", kRestartText);
            if (!closing) restartHandler();
        } else {
            qelMessage(kErrorBox, "%s", kLostText);
        }
        return;
    }
    // No stream is open: look at the devices afresh (a JACK server may have started
    // or come back since the last look).
    Pa_Terminate();
    if (qelPaInitialize() != paNoError) QLOG(QLS_ERROR, "Audio could not initialize again");
    deviceCount = std::max(Pa_GetDeviceCount(), 0);
    QLOG(QLS_VERBOSE, "Before Audiodevices dialog. in: %d, out: %d, api: %d", inputChoice, outputChoice, technology);
    closeSplash();
    Audiodevices dialog(this, 10000, wxT("Audio devices"), wxDefaultPosition, wxSize(300, 16));
    // The dialog gets pointers to the members, so what it writes is already in place when
    // ShowModal returns.
    dialog.setup(&technology, &inputChoice, &outputChoice, &sampleRate, &bufferMultiplier, devicesMessage);
    dialog.showRateNote(rateNote);
    dialog.ShowModal();
    // If the frame began to close while the dialog was open, nothing is stored and no stream is
    // started.
    if (closing) return;
    QLOG(QLS_VERBOSE, "After Audiodevices dialog. in: %d, out: %d, api: %d", inputChoice, outputChoice, technology);
    rememberDeviceChoice();
    devicesMessage.clear();
    // The dialog's return value is not looked at: the stream stopped above has to be started again
    // in either case. The list of links is empty unless a JACK stream was running before.
    if (startAudio() && technology == paJACK) qelRestoreJackLinks(qelPortAudioJackClient(), links);
}

void mainFrame::OnTimerCPU(wxTimerEvent&)
{
    Zed_miscNativeAccess* engine = wrapper->getCurrentEngine();
    // Checked before the load is read: onStreamLost clears stream, so the same tick goes on to the
    // branch without a stream.
    if (stream != nullptr && qelPaStreamEnded(stream, callbackBlock)) onStreamLost(true);
    if (stream != nullptr) {
        // PortAudio gives the load as a fraction, so 0.25 becomes 25 and the title ends in "CPU:
        // 25.0 %".
        const float load = static_cast<float>(Pa_GetStreamCpuLoad(stream)) * 100.0f;
        if (engine != nullptr) engine->SayCPU(load);
        SetTitle(baseTitle + wxString::Format(wxT(" - CPU: %.1f %%"), static_cast<double>(load)));
    } else {
        if (engine != nullptr) engine->SayCPU(-1.0f);
        SetTitle(titleWithoutCpu());
    }
}
