/*
 * Carries audio between PortAudio and the engine, and wraps the PortAudio calls that the windows
 * need for devices and streams. The GUI side fills a qelLiveCallbackBlock while no stream is
 * started. PortAudio then passes that block to paCallback for each buffer, and to
 * qelPaStreamFinished when the stream ends. qelPaStreamEnded reads the resulting flag back on the
 * GUI side. The device helpers query PortAudio's device and host API tables, so they need
 * qelPaInitialize to have succeeded first.
 */
#include "standalone/liveAudio.h"

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelBase/qelLog.h"

#include <alsa/asoundlib.h>
#include <pa_jack.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

int paCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void* user)  // audio thread
{
    auto* block = static_cast<qelLiveCallbackBlock*>(user);
    const int n = static_cast<int>(frames);
    // Two is the size of the pointer arrays below. The -1 of a fresh block becomes 0, which makes
    // outOffset cover all output channels, so the whole output is silence.
    const int channels = std::min(std::max(block->processingChannels, 0), 2);
    // The processed channels sit at the end of each direction: with 8 output channels and 2
    // processed, outOffset is 6, channels 0 to 5 are zeroed and the engine writes 6 and 7.
    const int inOffset = std::max(block->streamInputChannels - channels, 0);
    const int outOffset = std::max(block->streamOutputChannels - channels, 0);
    // Both buffers are read as arrays of channel pointers, so the stream must be opened with
    // paNonInterleaved sample formats.
    auto* const* in = static_cast<float* const*>(const_cast<void*>(input));
    auto* const* out = static_cast<float* const*>(output);
    if (out == nullptr) return paContinue;
    // Channels below the processed ones are written by nobody else.
    for (int c = 0; c < outOffset; ++c) std::memset(out[c], 0, sizeof(float) * frames);
    // PortAudio gives the load as a fraction, 1.0 being the whole buffer time; the guard is in
    // percent.
    const float load = static_cast<float>(Pa_GetStreamCpuLoad(block->stream)) * 100.0f;
    if (load > kQelOverloadGuardPercent || in == nullptr || block->wrapper == nullptr) {
        if (load > kQelOverloadGuardPercent)
            QLOG(QLS_TEXTDUMP, "CPU usage: %f %%. Zeroing %d samples", static_cast<double>(load), n);
        for (int c = 0; c < channels; ++c) std::memset(out[outOffset + c], 0, sizeof(float) * frames);
        return paContinue;
    }
    float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    for (int c = 0; c < channels; ++c) {
        inputs[c] = in[inOffset + c];
        outputs[c] = out[outOffset + c];
    }
    block->wrapper->processReplacing32bit(inputs, outputs, n);
    return paContinue;
}

// Selectors from 1 up come in threes per channel pair: first channel, second channel, both.
// Selector 4 gives p = 1, r = 1 and channel 2; selector 5 gives r = 2 and channel 3; selector 6
// gives r = 3 and channels 2 and 3. 0 and 0xFFFF both mean the first pair. The array needs room
// for two entries, and with a count of 1 the second is left untouched.
int getChannelSelector(int selector, int* channels)
{
    if (selector < 0 || channels == nullptr) return 0;
    if (selector == 0 || selector == 0xFFFF) {
        channels[0] = 0;
        channels[1] = 1;
        return 2;
    }
    const int p = (selector - 1) / 3;
    const int r = selector - 3 * p;
    if (r == 2) {
        channels[0] = 2 * p + 1;
        return 1;
    }
    if (r == 3) {
        channels[0] = 2 * p;
        channels[1] = 2 * p + 1;
        return 2;
    }
    channels[0] = 2 * p;
    return 1;
}

bool qelPaStopStream(PaStream* stream)
{
    QSCOPE("qelPaStopStream");
    const PaError error = Pa_StopStream(stream);
    // A stream that had already stopped counts as success, so stopping twice is no error.
    if (error == paNoError || error == paStreamIsStopped) {
        QLOG(QLS_STATUS, "Stream stopped");
        return true;
    }
    QLOG(QLS_ERROR, "Pa_StopStream fails to stop audio.");
    QLOG(QLS_ERROR, "Pa_StopStream returns %s", Pa_GetErrorText(error));
    return false;
}

namespace {
// ALSA prints its own errors (one per configured PCM it cannot open while PortAudio
// probes the devices) to the error output; they belong in the session log.
__attribute__((format(printf, 5, 6))) void logAlsaError(const char* file, int line, const char* function, int error,
                                                        const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QLOG(QLS_VERBOSE, "ALSA lib %s:%d:(%s) %s%s%s", file != nullptr ? file : "", line,
         function != nullptr ? function : "", text, error != 0 ? ": " : "", error != 0 ? snd_strerror(error) : "");
}
}  // namespace

PaError qelPaInitialize()
{
    // Both settings come before Pa_Initialize because that call probes the ALSA devices and
    // connects to JACK, using the handler and the client name.
    snd_lib_error_set_handler(&logAlsaError);
    PaJack_SetClientName(kQelJackClientName);
    return Pa_Initialize();
}

void qelPaStreamFinished(void* user)  // audio thread
{
    static_cast<qelLiveCallbackBlock*>(user)->finished.store(true);
}

bool qelPaStreamEnded(PaStream* stream, const qelLiveCallbackBlock& block)
{
    // Pa_IsStreamActive answers 1 when running, 0 when not and a negative code on error, so
    // comparing with 1 treats an error as an end too.
    return stream != nullptr && (block.finished.load() || Pa_IsStreamActive(stream) != 1);
}

bool qelPaStopStreamBounded(PaStream* stream, int timeoutMs)
{
    // A host whose server went away between the check and the stop can keep
    // Pa_StopStream waiting for minutes: the GUI never waits that long.
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool result = false;
    };
    // The detached thread can outlive this call after a timeout, so it holds its own reference to
    // the shared state; locals captured by reference would be gone by then.
    auto shared = std::make_shared<Shared>();
    std::thread([stream, shared] {
        // The stop runs before the lock is taken; holding the lock here would block the waiting
        // side beyond its timeout.
        const bool result = qelPaStopStream(stream);
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->finished = true;
        shared->result = result;
        shared->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(shared->lock);
    // The predicate covers a helper that finished before the wait began, as well as spurious
    // wake-ups. A stop that returns in time but fails also gives false, through result.
    if (!shared->done.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return shared->finished; })) {
        QLOG(QLS_ERROR, "Pa_StopStream did not return within %d ms: the stream is left alone", timeoutMs);
        return false;
    }
    return shared->result;
}

bool qelPaCloseStream(PaStream*& stream)
{
    QSCOPE("qelPaCloseStream");
    const PaError error = Pa_CloseStream(stream);
    stream = nullptr;
    if (error == paNoError) {
        QLOG(QLS_STATUS, "Stream closed");
        return true;
    }
    QLOG(QLS_ERROR, "Pa_CloseStream fails to close device.");
    QLOG(QLS_ERROR, "Pa_CloseStream returns %s", Pa_GetErrorText(error));
    return false;
}

const char* qelTechnologyName(int type)
{
    // Indexed by PaHostApiTypeId, so the order must follow PortAudio's numbering: paALSA is 8 and
    // gives "ALSA". No type has the number 6, hence the second "Unknown".
    static const char* const names[] = {"Unknown", "DirectSound", "MME", "ASIO", "SoundManager", "CoreAudio", "Unknown",
                                        "OSS",     "ALSA",        "AL",  "BeOS", "WDMKS",        "JACK"};
    if (type < 0 || type >= static_cast<int>(sizeof names / sizeof names[0])) return "";
    return names[type];
}

bool qelTechnologyUsesSelectors(int type)
{
    return type == paCoreAudio || type == paALSA || type == paJACK;
}

int qelOfferedChannels(int maximum)
{
    // ALSA's virtual devices report 32 to 128 channels: entries stop at 8.
    return std::min(std::max(maximum, 0), 8);
}

std::string qelDeviceName(int device)
{
    const PaDeviceInfo* info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
    return info != nullptr && info->name != nullptr ? info->name : "";
}

std::string qelAudioFingerprintText(int technology)
{
    std::string text = Pa_GetVersionText();
    // Devices carry the index of their host API, not its type, so the type is converted first. For
    // a technology that is absent the result is a negative error code, no device matches and the
    // text is the version alone.
    const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(static_cast<PaHostApiTypeId>(technology));
    const int count = Pa_GetDeviceCount();
    for (int d = 0; d < count; ++d) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (info == nullptr || info->hostApi != api || info->name == nullptr) continue;
        text += info->name;
    }
    return text;
}

std::vector<qelDeviceListing> qelListDevices()
{
    std::vector<qelDeviceListing> devices;
    const int count = Pa_GetDeviceCount();
    for (int d = 0; d < count; ++d) {
        qelDeviceListing entry;
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(d)) {
            const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
            if (api != nullptr) entry.technology = static_cast<int>(api->type);
            if (info->name != nullptr) entry.name = info->name;
        }
        // A device without information is added too, with technology -1 and no name, so that
        // positions in the list stay equal to PortAudio's device indices, which qelFindDevice
        // returns.
        devices.push_back(entry);
    }
    return devices;
}

int qelFindDevice(const std::vector<qelDeviceListing>& devices, int technology, const std::string& name)
{
    if (name.empty()) return -1;
    for (size_t d = 0; d < devices.size(); ++d)
        if (devices[d].technology == technology && devices[d].name == name) return static_cast<int>(d);
    return -1;
}

int qelDefaultTechnology()
{
    const PaHostApiInfo* info = Pa_GetHostApiInfo(Pa_GetDefaultHostApi());
    // The fallback, paInDevelopment, is 0: qelTechnologyName calls it "Unknown" and
    // qelFramesPerBuffer answers -1 for it.
    return info != nullptr ? static_cast<int>(info->type) : static_cast<int>(paInDevelopment);
}

int qelFramesPerBuffer(int technology, int multiplier)
{
    switch (technology) {
    case paCoreAudio:
    // A multiplier of 4 gives 256 frames; 0 or a negative one counts as 1 and gives 64.
    case paALSA: return 64 * std::max(multiplier, 1);
    case paOSS: return 256;
    case paDirectSound:
    case paMME:
    case paASIO:
    case paWDMKS:
    case paJACK: return paFramesPerBufferUnspecified;
    default: return -1;
    }
}
