// What a plug-in bridge and its helper process share, laid out in one segment:
// - the audio block: the host side fills the inputs and events and posts a
//   sequence number; the helper processes, writes the outputs and answers that
//   number (a late answer to an abandoned block is told apart by it);
// - parameter values written from any host thread (wanted + dirty flags the
//   helper applies) and the helper's current values that the host reads;
// - one control call at a time (a request and its reply), with host callbacks
//   the helper makes while serving it crossing back on the same call;
// - rings of host callbacks made at other times, for the host's next call.
// Both sides are built from this one header; the magic and size check that.
#pragma once

#include "platform/bridge/qelBridgeRing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qelBridge {

constexpr uint32_t kMagic = 0x51564233;       // "QVB3"
constexpr int kMaxChannels = 8;
constexpr int kMaxFrames = 4096;              // a longer block crosses in pieces
constexpr int kMaxParameters = 512;
constexpr int kMaxEvents = 512;
constexpr int kEventBytes = 32;
constexpr size_t kPayloadBytes = size_t(1) << 20;  // a longer chunk crosses in pieces
constexpr size_t kTextBytes = 512;

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free,
              "atomics in shared memory must not need a lock");

struct Audio {
    alignas(64) std::atomic<uint32_t> request{0};  // futex word: the block posted
    std::atomic<uint32_t> requestSleepers{0};      // the helper's audio thread sleeping on it
    alignas(64) std::atomic<uint32_t> reply{0};    // futex word: the block done
    std::atomic<uint32_t> replySleepers{0};        // the host's audio thread sleeping on it
    alignas(64) int32_t frames = 0;
    int32_t sampleBytes = 4;  // 4 float, 8 double
    int32_t inputs = 0;
    int32_t outputs = 0;
    int32_t events = 0;
    int64_t periodNs = 0;  // the block's length at the host's rate: when the next one is due
    // The host's audio thread's scheduling, for the helper's audio thread to take.
    std::atomic<uint32_t> schedulingSerial{0};
    int32_t schedulingPolicy = 0;
    int32_t schedulingPriority = 0;
    uint8_t eventData[kMaxEvents][kEventBytes];
    alignas(64) uint8_t samples[2][kMaxChannels][kMaxFrames * sizeof(double)];  // [in, out]

    void* plane(int direction, int channel) { return samples[direction][channel]; }
};

// How the effect holds a written position (0..1), so that the host side reads
// back at once what the effect will answer once the write is applied. The
// helper writes them once, when it has made the effect; the host side takes a
// checked copy.
enum ParameterKind : int32_t { kContinuous = 0, kSwitch = 1, kStepped = 2 };
struct ParameterShape {
    int32_t kind;
    int32_t minimum;  // kStepped: the whole steps the position spans
    int32_t maximum;
};

// The position the effect answers after a write of `position` (finite, 0..1).
inline float heldLikeEffect(float position, const ParameterShape& shape) noexcept
{
    switch (shape.kind) {
    case kSwitch:
        return position > 0.5f ? 1.0f : 0.0f;
    case kStepped: {
        const float low = static_cast<float>(shape.minimum), high = static_cast<float>(shape.maximum);
        const float value = std::min(high, std::max(low, low + (high - low) * position));
        // A hundredth over: a position that came from a step lands on it.
        const float step = static_cast<float>(std::floor(static_cast<double>(value) + 0.01));
        return (step - low) / (high - low);
    }
    default:
        return position;
    }
}

struct Parameters {
    std::atomic<uint32_t> pending{0};  // any dirty flag set
    std::atomic<float> wanted[kMaxParameters];
    std::atomic<uint32_t> dirty[kMaxParameters];
    std::atomic<float> current[kMaxParameters];
    ParameterShape shape[kMaxParameters];
};

// A dispatcher call, an answer, or a host callback: numbers and a small text.
struct Message {
    int32_t opcode = 0;
    int32_t index = 0;
    int64_t value = 0;
    float opt = 0.0f;
    int32_t flags = 0;
    int64_t result = 0;
    uint32_t payloadBytes = 0;  // bytes of Control::payload in use
    char text[kTextBytes];
};

// Where a control call stands; the futex words carry the hand-overs.
enum Phase : uint32_t {
    kIdle = 0,
    kRequest = 1,       // host to helper: a call
    kCallback = 2,      // helper to host: a host callback while serving
    kCallbackDone = 3,  // host to helper: its answer
    kReply = 4,         // helper to host: the call's answer
};

struct QueuedCallback {
    int32_t opcode;
    int32_t index;
    int64_t value;
    float opt;
};

struct Control {
    alignas(64) std::atomic<uint32_t> toHelper{0};  // futex word, bumped by the host
    alignas(64) std::atomic<uint32_t> toHost{0};    // futex word, bumped by the helper
    std::atomic<uint32_t> phase{kIdle};
    Message call;
    Message callback;
    // Host callbacks from the helper's audio thread and from its other threads.
    qelBridgeRing<QueuedCallback, 256> fromAudio;
    qelBridgeRing<QueuedCallback, 256> fromOthers;
    alignas(64) uint8_t payload[kPayloadBytes];
};

struct Channel {
    uint32_t magic = kMagic;
    uint32_t bytes = sizeof(Channel);
    Audio audio;
    Parameters parameters;
    Control control;
};


}  // namespace qelBridge
