#include "plugins/vst/bridge/qelVstBridgeAudio.h"

#include "platform/bridge/qelBridgeFutex.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qelVstBridge {

bool AudioSide::onAudioThread() const noexcept
{
    const pthread_t audio = audioThread.load(std::memory_order_relaxed);
    return audio != pthread_t{} && pthread_equal(audio, pthread_self()) != 0;
}

void AudioSide::awaitOut(int64_t boundNs) const noexcept
{
    for (const int64_t until = qelNowNs() + boundNs; inProcess.load() && qelNowNs() < until;) {
        struct timespec pause{0, kMs / 10};
        nanosleep(&pause, nullptr);
    }
}

void AudioSide::storeEvents(const VstEvents* list) noexcept  // audio thread
{
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->numEvents && eventCount < kMaxEvents; ++i) {
        const VstEvent* e = list->events[i];
        // MIDI events are whole in their 32 bytes; others carry pointers and stay here.
        if (e == nullptr || e->type != kVstMidiType) continue;
        std::memcpy(&events[eventCount++], e, sizeof(VstEvent));
    }
}

// The helper's audio thread runs on the processor this thread ran on: the
// hand-over then wakes no idle processor, and this thread sleeps through the
// block where the helper runs (at this thread's priority: it sleeps on the
// block's turn). Hosts move their threads: the processor is looked at every
// block (a read of the kernel's per-thread page, no system call).
void AudioSide::followProcessor() noexcept  // audio thread
{
    const pthread_t self = pthread_self();
    audioThread.store(self, std::memory_order_relaxed);
    if (threadId == 0 || !pthread_equal(self, idThread)) {
        idThread = self;
        threadId = qelThreadId();
    }
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu == processor) return;
    processor = cpu;
    Audio& a = audioChannel->audio;
    a.processor = cpu;
    a.processorSerial.fetch_add(1, std::memory_order_release);
}

template <typename T>
void AudioSide::process(T** inputs, T** outputs, int32_t frames) noexcept  // audio thread
{
    if (outputs == nullptr || frames <= 0) return;
    inProcess.store(true);
    qelBridgeSegments::Entry in = segments.enter();  // this block's segment stays mapped until it leaves
    followSegment(in);
    bool sounded = in && up.load() && oursTest(forks) && in.generation() == liveGeneration.load();
    if (sounded && silenceHolds(inputs, frames)) {
        sounded = false;  // the outputs get the zeros the effect would give
    } else if (sounded) {
        followProcessor();
        for (int32_t offset = 0; offset < frames && sounded; offset += kMaxFrames)
            sounded = processPiece(inputs, outputs, offset, std::min(kMaxFrames, frames - offset), offset == 0);
    }
    if (!sounded) {
        for (int c = 0; c < effect.numOutputs; ++c)
            if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(T) * static_cast<size_t>(frames));
    }
    eventCount = 0;
    in.leave();
    inProcess.store(false);
}

// A block in a segment other than the last block's: its helper is a fresh one,
// and what this thread kept of the one before goes.
void AudioSide::followSegment(const qelBridgeSegments::Entry& in) noexcept  // audio thread
{
    audioChannel = static_cast<Channel*>(in.data());
    if (in.generation() == audioGeneration) return;
    audioGeneration = in.generation();
    sequence = 0;
    outstanding = 0;
    firstBlock.store(true);
    processor = -1;
    turnsWork = true;
    turnOwner = 0;
    settled = false;
}

// A silent block with nothing sent since a block the helper answered settled.
template <typename T>
bool AudioSide::silenceHolds(T** inputs, int32_t frames) const noexcept  // audio thread
{
    if (!settled || eventCount != 0 || settledSampleBytes != static_cast<int32_t>(sizeof(T))) return false;
    if (stirs.load(std::memory_order_acquire) != settledStirs ||
        audioChannel->audio.stirs.load(std::memory_order_acquire) != settledHelperStirs)
        return false;
    for (int c = 0; c < effect.numInputs && inputs != nullptr; ++c) {
        const T* in = inputs[c];
        if (in == nullptr) continue;
        int sounding = 0;
        for (int32_t i = 0; i < frames; ++i) sounding |= !(std::fabs(in[i]) <= static_cast<T>(kSettledPeak)) ? 1 : 0;  // NaN too
        if (sounding != 0) return false;
    }
    return true;
}

template <typename T>
bool AudioSide::processPiece(T** inputs, T** outputs, int32_t offset, int32_t frames, bool withEvents) noexcept
{
    Audio& a = audioChannel->audio;
    settled = false;
    if (outstanding != 0) {
        // A block that timed out: nothing new is posted until its late answer came.
        if (a.reply.load(std::memory_order_acquire) != outstanding) {
            if (qelNowNs() - outstandingSince > kAudioDeadNs) up.store(false);
            return false;
        }
        outstanding = 0;
    }
    const size_t bytes = sizeof(T) * static_cast<size_t>(frames);
    for (int c = 0; c < effect.numInputs; ++c) {
        if (inputs != nullptr && inputs[c] != nullptr)
            std::memcpy(a.plane(0, c), inputs[c] + offset, bytes);
        else
            std::memset(a.plane(0, c), 0, bytes);
    }
    a.frames = frames;
    a.sampleBytes = sizeof(T);
    a.events = withEvents ? eventCount : 0;
    if (withEvents) std::memcpy(a.eventData, events, static_cast<size_t>(eventCount) * sizeof(VstEvent));
    if (++sequence == 0) sequence = 2;  // 0 is no block; the turns keep alternating
    const uint32_t stirsPosted = stirs.load(std::memory_order_acquire);
    const uint32_t helperStirsPosted = a.stirs.load(std::memory_order_acquire);
    qelPublish(a.request, sequence, a.requestSleepers);
    const int64_t start = qelNowNs();
    const int64_t bound = firstBlock.exchange(false, std::memory_order_relaxed)
                              ? kFirstBlockBoundNs
                              : blockBoundNs(frames, static_cast<double>(rate.load(std::memory_order_relaxed)));
    // The helper's work is the block's cost: this thread sleeps through it
    // rather than spend a second processor waiting, on the block's turn, which
    // the helper holds until its reply is written. A turn that was free, or
    // that failed, leaves the reply word to wait on.
    uint32_t seen = a.reply.load(std::memory_order_acquire);
    if (seen != sequence && turnsWork) {
        std::atomic<uint32_t>& turn = a.turn[sequence & 1];
        // Slept on only while it names a thread of the helper's: this thread
        // never lends its priority to one of the host's, nor waits on it.
        const uint32_t owner = qelPiOwner(turn);
        if (owner != 0 && owner != turnOwner && qelThreadOf(helperPid.load(std::memory_order_relaxed), owner))
            turnOwner = owner;
        if (owner != 0 && owner == turnOwner) {
            const QelPiWait waited = qelPiLockUntil(turn, threadId, start + bound);
            if (waited == QelPiWait::kLocked) qelPiUnlock(turn, threadId);
            seen = a.reply.load(std::memory_order_acquire);
            if (waited == QelPiWait::kFailed || waited == QelPiWait::kUnsupported ||
                (waited == QelPiWait::kTimedOut && seen == sequence))
                turnsWork = false;
        }
    }
    while (seen != sequence && qelNowNs() - start < bound)
        seen = qelAwaitChange(a.reply, seen, start + bound, &a.replySleepers);
    if (seen != sequence) {
        outstanding = sequence;
        outstandingSince = start;
        return false;
    }
    // The helper was given up while the block waited: its answer is not heard.
    if (liveGeneration.load() != audioGeneration) return false;
    // Copied out first, then looked at: the helper's side may write the planes again.
    bool sound = true;
    for (int c = 0; c < effect.numOutputs; ++c) {
        if (outputs[c] == nullptr) continue;
        T* out = outputs[c] + offset;
        std::memcpy(out, a.plane(1, c), bytes);
        for (int32_t i = 0; i < frames; ++i)
            if (!(std::fabs(out[i]) <= static_cast<T>(kOutputCeiling))) sound = false;  // NaN too
    }
    if (!sound)
        for (int c = 0; c < effect.numOutputs; ++c)
            if (outputs[c] != nullptr) std::memset(outputs[c] + offset, 0, bytes);
    settled = sound && a.settled.load(std::memory_order_relaxed) == 1;
    settledSampleBytes = static_cast<int32_t>(sizeof(T));
    settledStirs = stirsPosted;
    settledHelperStirs = helperStirsPosted;
    return true;
}

template void AudioSide::process<float>(float**, float**, int32_t) noexcept;
template void AudioSide::process<double>(double**, double**, int32_t) noexcept;

}  // namespace qelVstBridge
