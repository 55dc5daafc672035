// The pieces of the audio stream that are not windows: the callback and its block,
// channel selectors, the stream helpers, technology names and the fingerprint.
#pragma once

#include <portaudio.h>

#include <atomic>
#include <string>
#include <vector>

class Zed_miscNativeAccess;

// What PortAudio hands to paCallback. Written on the GUI thread only while no
// stream is started; read by the callback without a lock.
struct qelLiveCallbackBlock {
    Zed_miscNativeAccess* wrapper = nullptr;
    int processingChannels = -1;
    int streamInputChannels = 0;
    int streamOutputChannels = 0;
    PaStream* stream = nullptr;
    // Set by PortAudio's stream-finished callback: the stream ended by itself.
    std::atomic<bool> finished{false};
};

// The name the application shows in JACK's patchbays.
constexpr const char* kQelJackClientName = "Quovane";
// Pa_Initialize under the application's JACK client name.
PaError qelPaInitialize();
// PortAudio's stream-finished callback (user data: the callback block).
void qelPaStreamFinished(void* user);
// True when a started stream no longer runs: it finished, failed or its server
// went away. PortAudio answers this at once.
bool qelPaStreamEnded(PaStream* stream, const qelLiveCallbackBlock& block);
// Pa_StopStream on a helper thread, waiting at most timeoutMs: false (logged) when
// it did not return in time; the stream must then never be touched again.
bool qelPaStopStreamBounded(PaStream* stream, int timeoutMs);

// Blocks whose measured load is above this (percent) are silenced.
constexpr float kQelOverloadGuardPercent = 95.0f;

// PortAudio's stream callback (audio thread): the processed channels are the last
// ones of each direction; other output channels are silence. Always continues.
int paCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
               PaStreamCallbackFlags flags, void* user);

// Decodes a channel selector (bits 16..31 of a device choice word) into zero-based
// channel indices; answers the count (0 for a negative selector or no array).
int getChannelSelector(int selector, int* channels);
// Device index and selector of a device choice word.
inline int qelChoiceDevice(int choice) { return choice & 0xFFFF; }
inline int qelChoiceSelector(int choice) { return (choice >> 16) & 0xFFFF; }
inline int qelMakeChoice(int device, int selector) { return (device & 0xFFFF) | (selector << 16); }
// Stereo selectors are divisible by 3 (0 included).
inline bool qelSelectorIsStereo(int selector) { return selector % 3 == 0; }

bool qelPaStopStream(PaStream* stream);
// Closes the stream; the handle is none afterwards whatever happened.
bool qelPaCloseStream(PaStream*& stream);

// Name of a PortAudio host-interface type id ("" after the last, 12).
const char* qelTechnologyName(int type);
// Technologies whose devices offer channel entries and use the selector path.
bool qelTechnologyUsesSelectors(int type);
// A device's channel count as the channel entries see it (at most 8).
int qelOfferedChannels(int maximum);
// Name of a device ("" when PortAudio has no information for it).
std::string qelDeviceName(int device);

// PortAudio's version text followed by the names of the devices of one technology,
// in index order (the configuration fingerprint is its md5; older preferences hold
// only that).
std::string qelAudioFingerprintText(int technology);

// A device as PortAudio lists it: its technology (host API type) and name.
struct qelDeviceListing {
    int technology = -1;
    std::string name;
};
// Every device PortAudio lists, in index order.
std::vector<qelDeviceListing> qelListDevices();
// The index of the first device named name under technology; -1 when there is none.
// Other JACK clients come and go as devices of their own, so a chosen device is
// found again by its name, not by its index or the whole list.
int qelFindDevice(const std::vector<qelDeviceListing>& devices, int technology, const std::string& name);
// Frames per buffer the stream asks for with a technology and multiplier
// (0: PortAudio chooses; -1: no stream for that technology).
int qelFramesPerBuffer(int technology, int multiplier);
// The technology PortAudio takes by default.
int qelDefaultTechnology();
