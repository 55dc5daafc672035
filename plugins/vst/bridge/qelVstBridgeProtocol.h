// The bridge between QuovaneVST.so (in the host's process) and quovane-vsthelper
// (the effect, in a process of its own): the shared segment, every message and
// sub-operation, how each forwarded dispatcher call crosses, and every bound
// with its reason. Both sides are built from this one header; the segment's
// magic and size check that.
//
// The segment holds:
// - the audio block: the host side fills the inputs and events and posts a
//   sequence number; the helper processes, writes the outputs and answers that
//   number (a late answer to an abandoned block is told apart by it);
// - parameter positions written from any host thread (wanted + dirty flags the
//   helper applies) and the positions the host reads back;
// - one control call at a time (a request and its reply), with host callbacks
//   the helper makes while serving it crossing back on the same call, and calls
//   the host makes from inside such a callback served within it;
// - rings of host callbacks made at other times, for the host's next call.
//
// Neither side trusts what the other wrote: each reads a field once into its
// own copy, checks it against its bound, and uses only the copy.
#pragma once

#include "platform/bridge/qelBridgeRing.h"
#include "platform/vst2/qelVst2.h"
#include "plugins/vst/qelVstVendorCalls.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qelVstBridge {

// The helper's file name, beside the bridge's own file.
constexpr const char* kHelperName = "quovane-vsthelper";

constexpr uint32_t kMagic = 0x51564236;  // "QVB6"
constexpr int kMaxChannels = 8;
constexpr int kMaxFrames = 4096;  // a longer block crosses in pieces
constexpr int kMaxParameters = 512;
constexpr int kMaxEvents = 512;
constexpr size_t kPayloadBytes = size_t(1) << 20;  // a longer chunk crosses in pieces
constexpr size_t kMaxChunkBytes = size_t(64) << 20;  // far past any program or bank the effect writes
constexpr size_t kTextBytes = 512;
// The effect offers this many program slots; a record claiming more is held to it.
constexpr int kMaxPrograms = 128;
// The flags the effect may have; a record with others has them cleared.
constexpr int32_t kEffectFlags =
    effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanDoubleReplacing;
// No screen is wider or taller: an editor or window size past it is refused.
constexpr int32_t kMaxWindowExtent = 16384;
// No sample the engine hands out is larger (its modules' output ceiling); a
// block from the helper with a larger one, or one not finite, is silence.
constexpr float kOutputCeiling = 1000.0f;

// ---------------------------------------------------------------------------
// Bounds. A sanitizer's build runs many times slower: its bounds grow alike
// (they are there for a helper that hangs, not for a slow one).
#ifdef QUOVANE_SANITIZER
constexpr int64_t kSlowdown = 20;
#else
constexpr int64_t kSlowdown = 1;
#endif
constexpr int64_t kMs = 1000000;
// A helper gets this long to start and make its effect (measured: 50-200 ms
// under load, the first start copying the factory content included); one that
// never answers costs a host's scan no more.
constexpr int64_t kCreateBoundNs = 5000 * kMs * kSlowdown;
// A control call gets this long without a sign of life from the helper (a
// chunk load prepares modules, an editor builds its windows); each host
// callback it makes is one. Then the helper is killed and a fresh one starts
// at the next call; the call answers 0.
constexpr int64_t kControlBoundNs = 30000 * kMs * kSlowdown;
// A control call's whole time, however often the helper shows a sign of life
// meanwhile (callbacks that keep coming, a chunk trickled in small pieces):
// then it fails as one that timed out. Twice the quiet bound: a chunk load
// that calls back now and then still ends. A restart the call needs (a fresh
// helper made and given the state) is within it.
constexpr int64_t kCallBoundNs = 2 * kControlBoundNs;
// Another host thread's call waits this long for the one in progress (a chunk
// load with a slow helper, its restart); then it answers 0.
constexpr int64_t kControlLockBoundNs = kCallBoundNs + kCreateBoundNs;
// The host's idle call (effEditIdle, which only pumps the editor's events) waits
// this long for the helper's answer; a helper that is busy (a dialog's loop, a
// load, stopped) answers it later, and the host's GUI thread goes on meanwhile.
constexpr int64_t kIdleWaitNs = 3 * kMs;
// The host side's control waits sleep in slices this long, to see a helper that died.
constexpr int64_t kHostSliceNs = 20 * kMs;
// The helper's threads sleep in slices this long while nothing comes (a host
// that is gone is seen at once, by a thread that waits for the end of its pipe).
constexpr int64_t kHelperSliceNs = 500 * kMs;
// The first block after a start, a resume or a format change waits this long
// (the engine's first block touches what it had not touched yet).
constexpr int64_t kFirstBlockBoundNs = 1000 * kMs * kSlowdown;
// Any other block waits four times its own length at the rate set, at least
// 50 ms: a busy machine may keep a woken thread waiting for some ms, and a
// freewheeling export may run a heavy chain below real time. Then the block is
// silence and stays outstanding; its late answer is known by its number.
constexpr int64_t blockBoundNs(int32_t frames, double rate)
{
    const double ns = 4.0e9 * static_cast<double>(frames) / (rate > 1000.0 ? rate : 1000.0);
    return kSlowdown * (ns > 50.0 * kMs ? static_cast<int64_t>(ns) : 50 * kMs);
}
// A block still unanswered after this long marks the helper dead (its audio
// thread never waits for more than the engine's own short lock).
constexpr int64_t kAudioDeadNs = 2000 * kMs * kSlowdown;
// A closed helper gets this long to exit before it is killed.
constexpr int64_t kExitBoundNs = 5000 * kMs * kSlowdown;
// A restart that failed (the fresh helper made no effect, or could not be
// given the state within the call's bound) is tried again no sooner than this,
// twice as long after each further one, up to the longest: the instance is
// silent and answers at once meanwhile, and a helper that fails the same way
// each time costs a call's bound now and then, not on every call.
constexpr int64_t kRestartBackOffNs = 5000 * kMs;
constexpr int64_t kRestartBackOffMaxNs = 300000 * kMs;
// After the effect moved its positions itself (its editor, MIDI), the ones the
// host reads are refreshed at most this often; a host's display polls about as
// often. Each read takes the engine's lock, which the audio thread then finds taken.
constexpr int64_t kRefreshNs = 30 * kMs;
// A host thread that reads a parameter it has just written waits this long for
// the effect's own answer (the helper's parameter thread applies the write and
// reads every position back: well under a millisecond), then answers as the
// effect is expected to hold it. The audio thread never waits.
constexpr int64_t kAnswerBoundNs = 200 * kMs * kSlowdown;
// Silence without a round trip. A silent block (no sample above kSettledPeak:
// a host that guards against denormals fills its silence with a tiny bias)
// goes unsent, its outputs zeros, while the effect's answer to the last block
// said it came out settled and nothing was sent since (no events, parameter
// writes or calls that change the effect, nothing of the helper's own). The
// helper says settled once this many silent frames in a row took the engine's
// silent branch with nothing moving and came out below kSettledPeak: the
// 64-bit engine's rate change has let its history out by then, and a silent
// block sounds as the skip.
constexpr int32_t kSettleFrames = 2048;
constexpr float kSettledPeak = 1e-9f;  // -180 dBFS: the engine's denormal noise, far under any sound

// ---------------------------------------------------------------------------
// The segment.

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free,
              "atomics in shared memory must not need a lock");

struct Audio {
    alignas(64) std::atomic<uint32_t> request{0};  // futex word: the block posted
    std::atomic<uint32_t> requestSleepers{0};      // the helper's audio thread sleeping on it
    alignas(64) std::atomic<uint32_t> reply{0};    // futex word: the block done
    std::atomic<uint32_t> replySleepers{0};        // the host's audio thread sleeping on it
    std::atomic<uint32_t> settled{0};              // with the reply: 1, the block came out settled in silence
    // Bumped by the helper when something of its own (its editor, a write it
    // applied, a call it served) wants blocks again after a settled one.
    alignas(64) std::atomic<uint32_t> stirs{0};
    alignas(64) int32_t frames = 0;
    int32_t sampleBytes = 4;  // 4 float, 8 double
    int32_t events = 0;
    // The processor the host's audio thread ran its last block on, for the
    // helper's audio thread to run on.
    std::atomic<uint32_t> processorSerial{0};
    int32_t processor = -1;
    // Priority-inheriting locks (qelPiLockUntil), one for the blocks of each
    // parity of their number. The helper's audio thread holds the next block's
    // before it answers a block and gives that block's up once its reply is
    // written; the host's audio thread sleeps on the posted block's lock, so the
    // helper runs each block at the host thread's priority. A block whose lock
    // did not hold it is waited for on the reply word.
    alignas(64) std::atomic<uint32_t> turn[2] = {};
    VstEvent eventData[kMaxEvents];  // MIDI events only: they are whole in their 32 bytes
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

// A shape as read from the segment, or a continuous one where it makes no sense.
inline ParameterShape checkedShape(ParameterShape shape) noexcept
{
    const bool stepped = shape.kind == kStepped && shape.minimum < shape.maximum;
    return stepped || shape.kind == kSwitch ? shape : ParameterShape{kContinuous, 0, 0};
}

// Each host write carries a stamp from one counter; the helper applies the
// pending writes in the order of their stamps (two parameters may share one
// value), reads every position back and then answers the newest stamp applied.
struct Parameters {
    std::atomic<uint32_t> pending{0};  // any dirty flag set
    std::atomic<uint32_t> answered{0};  // futex word: the newest write applied and read back
    std::atomic<float> wanted[kMaxParameters];
    std::atomic<uint32_t> dirty[kMaxParameters];
    std::atomic<uint32_t> stamp[kMaxParameters];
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

// Message flags.
enum : int32_t {
    kStaged = 1 << 0,      // effSetChunk: the chunk came in kChunkPart pieces
    kNullEffect = 1 << 1,  // a host callback made with no effect record
    kHasPointer = 1 << 2,  // effVendorSpecific: the host passed a pointer
    kTaken = 1 << 3,       // effSetChunk's answer: the effect took the chunk
    kReplayed = 1 << 4,    // effSetChunk: the kept state, given again to a fresh helper; opt = ms since
                           // the host's last chunk the effect took (its program changes held off till then)
};

// Whether stamp a was made after stamp b (the counter wraps).
constexpr bool stampAfter(uint32_t a, uint32_t b) noexcept { return static_cast<int32_t>(a - b) > 0; }

// Control opcodes of our own: negative, apart from the dispatcher's.
enum : int32_t {
    kCreate = -1,     // make the effect; answers the record below in the text
    kChunkPart = -2,  // host to helper: value = offset of payload bytes of a chunk to set
    kChunkRead = -3,  // helper to host: value = offset of the last chunk got to read
    kLog = -4,        // text: a line for the session log
};

// Where a control call stands; the futex words carry the hand-overs.
enum Phase : uint32_t {
    kIdle = 0,
    kRequest = 1,       // host to helper: a call (within a callback: a nested call)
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

static_assert(std::is_standard_layout<Channel>::value, "the segment is laid out alike in both processes");
static_assert(sizeof(Message) == 552 && offsetof(Message, text) == 36, "Message layout");
static_assert(offsetof(Channel, audio) == 64 && offsetof(Audio, samples) % 64 == 0 &&
                  offsetof(Control, payload) % 64 == 0,
              "the segment's parts start on cache lines");
static_assert(sizeof(Audio::eventData[0]) == 32, "events cross whole in 32 bytes");

// What a host sees in the effect record, and may see change: every reply
// starts its text with it; an answer's own text or record follows it.
struct EffectRecord {
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    int32_t uniqueID;
    int32_t version;
    int32_t initialDelay;
    float ioRatio;
    int32_t program;  // the program in use
};
static_assert(sizeof(EffectRecord) == 40, "EffectRecord layout");
constexpr size_t kAnswerBytes = kTextBytes - sizeof(EffectRecord);  // an answer's own text or record

// ---------------------------------------------------------------------------
// How a dispatcher call's pointer crosses. Both sides take it from here: the
// bridge packs the host's pointer into the message and unpacks the answer, the
// helper gives the effect a pointer of its own.
enum class Crossing {
    kRefused,      // not forwarded: answers 0
    kNone,         // no pointer
    kTextIn,       // a text of the host's, into Message::text
    kTextOut,      // the effect writes a text: limit bytes with the zero, after the record
    kWindowIn,     // effEditOpen: the host's window id, in Message::value
    kRectOut,      // effEditGetRect: the effect's ERect, after the record
    kRectIn,       // an ERect of the host's, into Message::text
    kPropertiesOut,  // effGetParameterProperties: the record, after the effect's record
    kChunk,        // effGetChunk and effSetChunk: the payload, in pieces past its size
};

struct Encoding {
    Crossing crossing;
    size_t limit;  // kTextOut: the host buffer's bytes with the zero
};

constexpr Encoding encodingOf(int32_t opcode, int64_t value, int32_t index) noexcept
{
    switch (opcode) {
    case effOpen:
    case effClose:
    case effSetProgram:
    case effGetProgram:
    case effSetSampleRate:
    case effSetBlockSize:
    case effMainsChanged:
    case effEditClose:
    case effEditIdle:
    case effCanBeAutomated:
    case effGetPlugCategory:
    case effGetVendorVersion:
    case effGetTailSize:
    case effGetVstVersion:
    case effBeginSetProgram:
    case effEndSetProgram:
    case effStartProcess:
    case effStopProcess:
        return {Crossing::kNone, 0};
    case effSetProgramName:
    case effCanDo:
        return {Crossing::kTextIn, 0};
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
        return {Crossing::kTextOut, 64};  // hosts pass more than the 8 characters; what the effect writes crosses
    case effGetProgramName:
    case effGetProgramNameIndexed:
        return {Crossing::kTextOut, kVstMaxProgNameLen + 1};
    case effGetEffectName:
        return {Crossing::kTextOut, kVstMaxEffectNameLen + 1};
    case effGetVendorString:
    case effGetProductString:
        return {Crossing::kTextOut, kVstMaxVendorStrLen + 1};
    case effEditOpen:
        return {Crossing::kWindowIn, 0};
    case effEditGetRect:
        return {Crossing::kRectOut, 0};
    case effGetParameterProperties:
        return {Crossing::kPropertiesOut, 0};
    case effGetChunk:
    case effSetChunk:
        return {Crossing::kChunk, 0};
    case effVendorSpecific:
        // Only our own wrappers' calls mean anything to the effect.
        if (index != kQelVendorSpecificIndex) return {Crossing::kRefused, 0};
        switch (value) {
        case kQelVendorRefreshArea:
            return {Crossing::kRectIn, 0};
        case kQelVendorLog:
        case kQelVendorGuiOverrides:
            return {Crossing::kTextIn, 0};
        default:
            return {Crossing::kNone, 0};
        }
    default:
        return {Crossing::kRefused, 0};
    }
}

static_assert(sizeof(ERect) <= kAnswerBytes && sizeof(VstParameterProperties) <= kAnswerBytes,
              "the records cross after the effect's");

// Whether a dispatcher call may change what the effect's blocks give: all
// but the questions, and the editor's idle call (the helper tells its
// editor's own changes).
constexpr bool stirsEffect(int32_t opcode) noexcept
{
    switch (opcode) {
    case effGetProgram:
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effEditGetRect:
    case effEditIdle:
    case effGetChunk:
    case effCanBeAutomated:
    case effGetProgramNameIndexed:
    case effGetParameterProperties:
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
    case effGetVendorVersion:
    case effCanDo:
    case effGetTailSize:
    case effGetVstVersion:
    case effGetPlugCategory:
    case kChunkRead:
    case kLog:
        return false;
    default:
        return true;
    }
}

// The host callbacks the helper may ask for. A queued one carries no pointer.
constexpr bool crossesToHost(int32_t opcode, bool queued) noexcept
{
    switch (opcode) {
    case audioMasterAutomate:
    case audioMasterIdle:
    case audioMasterWantMidi:
    case audioMasterNeedIdle:
    case audioMasterSizeWindow:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterUpdateDisplay:
        return true;
    case audioMasterVersion:
    case audioMasterGetTime:
    case audioMasterGetSampleRate:
    case audioMasterGetBlockSize:
    case audioMasterGetCurrentProcessLevel:
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
    case audioMasterGetVendorVersion:
    case audioMasterCanDo:
        return !queued;
    default:
        return false;
    }
}

}  // namespace qelVstBridge
