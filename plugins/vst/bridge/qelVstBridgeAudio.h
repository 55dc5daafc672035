// The audio side of the bridge, in the host's process: the blocks a host's
// audio thread hands over, the silent skip, the priority locks.
//
// Invariants:
// - Everything here but the hand-over words below is the audio thread's own.
//   Nothing on this path allocates, takes a lock, or waits but on the helper's
//   answer, within the block's bound; then the block is silence.
// - A block runs in the segment it entered, held until it leaves (a segment a
//   thread is in is never dropped). It is heard only when that segment's
//   publication is the live one, when its answer came and still when it was
//   copied out; what the thread kept of a helper (numbers, turns, the settled
//   silence) goes when it first enters a fresh helper's segment.
// - An output not finite or past the ceiling, or a block not answered within
//   its bound, is silence; a late answer is known by its number, and nothing
//   new is posted until it came.
// - A silent block goes unsent while the helper's last answer said settled and
//   neither side's count of changes (stirs) moved since that block was posted.
// - The host's audio thread sleeps on the posted block's turn (a
//   priority-inheriting lock) only while the turn names one of the helper's
//   threads and the helper's answers and its locks agree; else on the reply word.
#pragma once

#include "platform/bridge/qelBridgeSegments.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace qelVstBridge {

class AudioSide {
public:
    // The record's channel counts and the helper's segments are the control
    // side's; `ours` says whether this is still the process that made them.
    AudioSide(const AEffect& record, qelBridgeSegments& segments, bool (*ours)(uint32_t), uint32_t forks)
        : effect(record), segments(segments), oursTest(ours), forks(forks)
    {
    }

    // The host's audio thread.
    template <typename T>
    void process(T** inputs, T** outputs, int32_t frames) noexcept;
    void storeEvents(const VstEvents* events) noexcept;

    // Any thread but the audio thread.
    bool onAudioThread() const noexcept;
    // Bumped by whatever the host sends that may change the effect's blocks
    // (parameter writes, calls); a settled silence ends with it.
    void stir() noexcept { stirs.fetch_add(1, std::memory_order_release); }
    // Waits, within the bound, for a block under way to end (before the segments go).
    void awaitOut(int64_t boundNs) const noexcept;

    // The hand-over words, written by the control side (up also by the audio
    // thread, when a block stays unanswered past kAudioDeadNs).
    std::atomic<bool> up{false};  // the helper is up and given the state: blocks are posted
    // The publication of the segment whose answers the host may hear (0: none).
    std::atomic<uint32_t> liveGeneration{0};
    std::atomic<pid_t> helperPid{-1};  // whose threads the turns may name
    std::atomic<float> rate{44100.0f};
    std::atomic<bool> firstBlock{true};  // the next block gets kFirstBlockBoundNs

private:
    void followSegment(const qelBridgeSegments::Entry& in) noexcept;
    template <typename T>
    bool processPiece(T** inputs, T** outputs, int32_t offset, int32_t frames, bool withEvents) noexcept;
    template <typename T>
    bool silenceHolds(T** inputs, int32_t frames) const noexcept;
    void followProcessor() noexcept;

    const AEffect& effect;
    qelBridgeSegments& segments;
    bool (*const oursTest)(uint32_t);
    const uint32_t forks;
    std::atomic<pthread_t> audioThread{};  // the thread of the last block
    std::atomic<bool> inProcess{false};
    std::atomic<uint32_t> stirs{0};

    // The audio thread's own.
    Channel* audioChannel = nullptr;  // the segment of the block under way
    uint32_t audioGeneration = 0;
    uint32_t sequence = 0;
    uint32_t outstanding = 0;  // a block that timed out, still unanswered
    int64_t outstandingSince = 0;
    int32_t processor = -1;  // as the helper was last told
    pthread_t idThread{};    // the thread whose id is threadId
    uint32_t threadId = 0;
    // turnOwner: the helper's thread the turns named last.
    bool turnsWork = true;
    uint32_t turnOwner = 0;
    // The last reply said settled.
    bool settled = false;
    int32_t settledSampleBytes = 0;
    uint32_t settledStirs = 0;        // ours
    uint32_t settledHelperStirs = 0;  // the helper's
    VstEvent events[kMaxEvents];
    int32_t eventCount = 0;
};

}  // namespace qelVstBridge
