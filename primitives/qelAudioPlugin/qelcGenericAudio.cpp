// The engine's audio path: buffers, block entries, ramps, fades, noise, the
// four-times rate change, the module loop, meters, normalising and the limiter.
#include "primitives/qelAudioPlugin/qelcGenericNative.h"

#include "primitives/qelAudioPlugin/qelcEngineLevels.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelAudioPlugin/qelcRoadPasses.h"
#include "primitives/qelBase/qelFloatModes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace qelcEngine;

// The input gain restarts at 0 and climbs over the next blocks. An output gain of -1 is a delay:
// runBlock clamps negative gains to 0, so the output stays silent for the first half of the climb,
// which gives modules time to settle before they are heard.
template <typename T, int Q>
void qelcGenericNative<T, Q>::rearmRamps() noexcept
{
    inputRampGain = 0;
    outputRampGain = outputRampFromZero.load() ? T(0) : T(-1);
}

// Linear fade over exactly one block: for n = 4 the gains are 0, 0.25, 0.5, 0.75 going in and 1,
// 0.75, 0.5, 0.25 going out. runBlock applies it before the chain and again after it, so through a
// chain of unit gain the two multiply to a squared curve.
template <typename T, int Q>
void qelcGenericNative<T, Q>::applyChunkFade(bool fadeIn, int n) noexcept
{
    if (n <= 0) return;
    const float step = 1.0f / static_cast<float>(n);
    for (int c = 0; c < activeChannels; ++c) {
        T* x = inputBuffers[c].getData();
        float gain = fadeIn ? 0.0f : 1.0f;
        for (int i = 0; i < n; ++i) {
            x[i] *= static_cast<T>(gain);
            gain += fadeIn ? step : -step;
        }
    }
}

// Records when a block came and how long it lasts, counted in host frames: 480 frames at 48000 Hz
// give 10000000 ns. A rate that is not yet known gives a span of 0 instead of a division by zero.
// A host block that runs in pieces is noted once per piece.
template <typename T, int Q>
void qelcGenericNative<T, Q>::noteBlockArrival(int frames) noexcept
{
    const float rate = externalSampleRate.load();
    lastBlockNs.store(engineClockNs());
    lastBlockSpanNs.store(rate > 0.0f ? static_cast<long long>(1e9 * frames / static_cast<double>(rate)) : 0);
}

// Decides at the block's start whether the chain is skipped. While the fade-out still runs the
// answer is false, since fadeOutForChange needs sounding blocks to finish it. Once the gain is 0,
// a waiting change holds the output at silence block after block, whereas a module switch alone
// restarts the sound at once.
template <typename T, int Q>
bool qelcGenericNative<T, Q>::heldSilentForChange(int m) noexcept
{
    const bool changeWaits = changeFadeWanted.load() > 0;
    if (!changeWaits && !switchFadeWanted) {
        changeFadeGain = 1;
        if (changeFadedOut.load()) changeFadedOut.store(false);
        return false;
    }
    if (changeFadeGain > T(0)) return false;
    if (!changeWaits) {
        // Faded out for a switch only: what a fast skip gives, from this block's
        // start (silent), then the fade back in. The chain follows the switch
        // in this block (followEnableSwitches).
        fastOutputRamp.store(true);
        // This puts outputRampGain at or below 0, the condition under which followEnableSwitches
        // carries out the switch later in this same block and clears switchFadeWanted. With that
        // flag cleared, fadeOutForChange does not start a second fade on the gain just set back to
        // 1.
        rearmRamps();
        switchFadeInGain = 0;
        changeFadeGain = 1;
        changeFadedOut.store(false);
        return false;
    }
    for (int c = 0; c < activeChannels; ++c) std::fill(inputBuffers[c].getData(), inputBuffers[c].getData() + m, T(0));
    return true;
}

namespace {
constexpr double kPi = 3.14159265358979323846;
// The limiter's reference peak for a block under the threshold: 99 % of it, so
// a held-down gain recovers towards unity over the following blocks.
constexpr double kLimiterRecoveryPeak = 0.7425;
// Half a turn as the limiter's raised-cosine gain curve has always been drawn.
constexpr float kLimiterHalfTurn = 3.1415f;
// The meters' and the limiter's fall: this factor once per block and once more
// for every whole kMeterDecayFrames of it.
constexpr double kMeterDecay = 0.99;
constexpr int kMeterDecayFrames = 64;
// A chain input peak above this (40 dB over full scale) is no signal: the block
// leaves the chain and the meters alone and comes out as silence, as a module's
// block over kQelModuleOutputCeiling does.
constexpr double kChainInputPeakLimit = 100.0;

// Samples of a change fade at the engine's internal rate.
template <typename T>
T changeFadeStep(double seconds, float rate) noexcept
{
    // The floor of one sample keeps the step at 1 or below, also for a rate of 0. For example,
    // 0.01 s at 192000 Hz is 1920 samples, a step of 1/1920.
    return T(1) / static_cast<T>(std::max(1.0, std::round(seconds * static_cast<double>(rate))));
}

// A raised cosine of a position 0..1: no corner where a fade starts or ends.
template <typename T>
T raisedCosine(T position) noexcept
{
    // Positions 0, 0.25, 0.5 and 1 give gains of 0, about 0.146, 0.5 and 1.
    return static_cast<T>(0.5 - 0.5 * std::cos(kPi * static_cast<double>(position)));
}
}  // namespace

// Carries out pending module switches only where the output starts from silence; otherwise it asks
// for a fade-out and leaves the modules as they are. The request lasts over several blocks:
// fadeOutForChange lowers the gain, heldSilentForChange then rearms the ramps, and the next call
// here finds the output ramp at or below 0. It must run before the module loop, so that a block
// sees one state of the switches throughout.
template <typename T, int Q>
void qelcGenericNative<T, Q>::followEnableSwitches() noexcept
{
    bool pending = false;
    for (const Module* module : modules) pending = pending || module->isSwitchPending();
    if (!pending) {
        switchFadeWanted = false;
        return;
    }
    if (outputRampGain <= T(0)) {
        for (Module* module : modules) module->followEnableSwitch();
        switchFadeWanted = false;
        return;
    }
    switchFadeWanted = true;
}

// Brings the sound back after a switch, on top of the output ramp. The position lives in
// switchFadeInGain, so a fade longer than a block carries on in the next one. It moves before it
// is used, which makes the last faded sample come out at exactly unity.
template <typename T, int Q>
void qelcGenericNative<T, Q>::fadeInAfterSwitch(T* x0, T* x1, int m) noexcept
{
    if (!(switchFadeInGain < T(1))) return;
    const T step = changeFadeStep<T>(kChangeFadeSeconds, getInternalSampleRate());
    for (int i = 0; i < m; ++i) {
        switchFadeInGain = std::min(T(1), switchFadeInGain + step);
        const T gain = raisedCosine(switchFadeInGain);
        if (x0 != nullptr) x0[i] *= gain;
        if (x1 != nullptr) x1[i] *= gain;
        // The samples after the end of the fade are already at full level and stay as they are.
        if (!(switchFadeInGain < T(1))) break;
    }
}

// Takes the finished output down to silence when a change or a switch waits, continuing from
// changeFadeGain across blocks. Once the gain has reached 0, later calls return at the top, so one
// fade gives one notification.
template <typename T, int Q>
void qelcGenericNative<T, Q>::fadeOutForChange(T* x0, T* x1, int m) noexcept
{
    if ((changeFadeWanted.load() == 0 && !switchFadeWanted) || !(changeFadeGain > T(0))) return;
    const T step = changeFadeStep<T>(kChangeFadeSeconds, getInternalSampleRate());
    for (int i = 0; i < m; ++i) {
        // The fade may end in the middle of a block; from there on this 0 applies, so the rest of
        // the block does not jump back to full level.
        T gain = 0;
        if (changeFadeGain > T(0)) {
            changeFadeGain -= step;
            if (changeFadeGain < T(0)) changeFadeGain = 0;
            gain = raisedCosine(changeFadeGain);
        }
        if (x0 != nullptr) x0[i] *= gain;
        if (x1 != nullptr) x1[i] *= gain;
    }
    if (!(changeFadeGain > T(0))) {
        // The flag is set before the notification, so that a thread woken by it finds the fade
        // already marked as done.
        changeFadedOut.store(true);
        changeFadeWake.notify_all();
    }
}

// Fills the table of tiny values that runBlock adds to the chain's input to keep it away from
// denormal numbers. The same table serves each block and both channels. The new storage is filled
// completely before it replaces the old one.
template <typename T, int Q>
void qelcGenericNative<T, Q>::makeNoise(int n)
{
    qelSafeStorage<T> fresh(n);
    T* noise = fresh.getData();
    for (int i = 0; i < n; ++i) {
        // The engine's own generator (the C library's rand() may lock).
        noiseSeed = noiseSeed * 1103515245u + 12345u;
        // Bits 16 to 30 of the seed are used, because the low bits of such a generator repeat
        // after short periods. The result runs from -512e-20 to 511e-20: r = 700 gives 1.88e-18,
        // far below audibility yet far above the smallest normal float.
        const int r = static_cast<int>((noiseSeed >> 16) & 0x7fffu);
        noise[i] = static_cast<T>(((r % 1024) - 512) * 1e-20);
    }
    denormalNoise = std::move(fresh);
}

// Notes the size only; sizeBuffers does the allocation. A size of zero or less leaves the earlier
// announcement in force.
template <typename T, int Q>
void qelcGenericNative<T, Q>::setMaximumBlockSize(int frames)
{
    QSCOPE("setMaximumBlockSize");
    if (frames <= 0) return;
    maxBlockFrames.store(frames);
    QELC_LOG(QLS_TEXTDUMP, "Largest block announced: %d samples", frames);
}

// Allocates for the announced block size and does nothing when that size is already prepared. The
// four-times engine needs four values per host frame, as its rate change works in place: 512
// frames need 2048 values per channel. The contents of the old buffers are not kept. The noise
// table is replaced only when it is too short.
template <typename T, int Q>
void qelcGenericNative<T, Q>::sizeBuffers()
{
    const int frames = std::max(1, maxBlockFrames.load());
    if (frames == preparedFrames) return;
    const int internal = Q == 1 ? kQelHighRateFactor * frames : frames;
    // The audio path reads these without the lock; the host announces and prepares
    // while no block runs.
    std::lock_guard<qelEngineLock> guard(lock);
    for (auto& buffer : inputBuffers) buffer = qelSafeStorage<T>(internal);
    for (INTERNAL_STREAM_INFO<T>* split : {&splitStreamA, &splitStreamB}) {
        split->sampleCount = internal;
        split->channel[0] = qelSafeStorage<T>(internal);
        split->channel[1] = qelSafeStorage<T>(internal);
    }
    if (denormalNoise.getCount() < internal) makeNoise(internal);
    preparedFrames = frames;
}

// Separate-channel entry. The channel count is the highest connected input plus one, so a block
// with only the right input runs as two channels with silence on the left. A block of zero frames
// still makes one pass through runBlock, so that pending requests and switches are looked at.
template <typename T, int Q>
void qelcGenericNative<T, Q>::processReplacing32bit(float** inputs, float** outputs, int frames) noexcept  // audio thread
{
    const qlsAudioPathScope audioPath;
    const qelAudioFloatModes floatModes;
    const int total = std::max(frames, 0);
    int channels = 0;
    for (int c = 0; c < 2; ++c)
        if (inputs != nullptr && inputs[c] != nullptr) channels = c + 1;
    activeChannels = channels;
    blockChannels.store(channels);
    // A block longer than announced runs in pieces: no buffer grows here.
    const int piece = pieceFrames();
    const qelcRoadPasses<T>& passes = roadPasses;
    for (int offset = 0; offset < total || (total == 0 && offset == 0); offset += piece) {
        const int n = std::min(piece, total - offset);
        bool finite = true;
        for (int c = 0; c < channels; ++c) {
            T* x = inputBuffers[c].getData();
            // The copy stands first in the condition on purpose: with finite on the left, a bad
            // first channel would short-circuit and leave the second one uncopied.
            if (inputs[c] != nullptr)
                finite = passes.copyInChecked(inputs[c] + offset, x, n) && finite;
            else
                std::fill(x, x + n, T(0));
        }
        // Both inputs of this piece have been read by now and outputs are written afterwards, so a
        // host may hand in the same buffers for input and output.
        runBlock(n, finite);
        if (outputs != nullptr) {
            for (int c = 0; c < 2; ++c) {
                float* out = outputs[c];
                if (out == nullptr) continue;
                out += offset;
                // An output the block did not fill gets channel 0 (a mono block) or silence,
                // never whatever the host left in it.
                if (channels == 0) {
                    std::fill(out, out + n, 0.0f);
                    continue;
                }
                passes.copyOut(inputBuffers[c < channels ? c : 0].getData(), out, n);
            }
        }
        if (total == 0) break;
    }
}

// Interleaved entry, in place in the host's buffer. Beyond two channels, the first two are
// processed and the others keep what the host put there.
template <typename T, int Q>
void qelcGenericNative<T, Q>::processReplacing32bit(float* interleaved, int frames, int channels) noexcept  // audio thread
{
    const qlsAudioPathScope audioPath;
    const qelAudioFloatModes floatModes;
    const int total = std::max(frames, 0);
    if (interleaved == nullptr || channels <= 0) return;
    const int used = std::min(channels, 2);
    activeChannels = used;
    blockChannels.store(used);
    const int piece = pieceFrames();
    const qelcRoadPasses<T>& passes = roadPasses;
    for (int offset = 0; offset < total || (total == 0 && offset == 0); offset += piece) {
        const int n = std::min(piece, total - offset);
        // The offset counts frames, hence the factor: at 6 channels, frame 256 starts at float
        // 1536. The product is formed in size_t so that it does not overflow an int.
        float* frame = interleaved + static_cast<size_t>(offset) * static_cast<size_t>(channels);
        // Stays false for the layouts whose copy does not look at the values; zeroNonFiniteInput
        // then scans them itself.
        bool finite = false;
        if (channels == 2) {
            splitPairs(frame, inputBuffers[0].getData(), inputBuffers[1].getData(), n);
        } else if (channels == 1) {
            finite = passes.copyInChecked(frame, inputBuffers[0].getData(), n);
        } else {
            for (int c = 0; c < used; ++c) {
                T* x = inputBuffers[c].getData();
                for (int i = 0; i < n; ++i) x[i] = static_cast<T>(frame[i * channels + c]);
            }
        }
        runBlock(n, finite);
        if (channels == 2) {
            joinPairs(inputBuffers[0].getData(), inputBuffers[1].getData(), frame, n);
        } else if (channels == 1) {
            passes.copyOut(inputBuffers[0].getData(), frame, n);
        } else {
            for (int c = 0; c < used; ++c) {
                const T* x = inputBuffers[c].getData();
                for (int i = 0; i < n; ++i) frame[i * channels + c] = static_cast<float>(x[i]);
            }
        }
        if (total == 0) break;
    }
}

// Replaces non-finite samples by 0, with a quick test per channel so that the sample loop runs
// only where something was found. A block already checked during the copy skips the scan, but the
// quiet time of the log still counts down.
template <typename T, int Q>
void qelcGenericNative<T, Q>::zeroNonFiniteInput(int n, bool checked) noexcept
{
    long found = 0;
    for (int c = 0; c < activeChannels && !checked; ++c) {
        T* x = inputBuffers[c].getData();
        if (roadPasses.allFinite(x, n)) continue;
        for (int i = 0; i < n; ++i) {
            if (!std::isfinite(x[i])) {
                x[i] = 0;
                ++found;
            }
        }
    }
    nonFiniteInputs += found;
    // Limits the warning to about one per ten seconds of audio, counted in host frames (480000 at
    // 48000 Hz). What is found meanwhile adds up and goes into the next message.
    if (inputLogQuiet > 0) inputLogQuiet -= n;
    if (nonFiniteInputs > 0 && inputLogQuiet <= 0) {
        QELC_LOG(QLS_WARNING, "Input held %ld samples that were not finite; they were replaced by 0", nonFiniteInputs);
        nonFiniteInputs = 0;
        inputLogQuiet = 10.0 * externalSampleRate.load();
    }
}

// Runs one piece: n counts host frames and m the values at the internal rate, which is what the
// ramps, fades and modules work on. From the upsampling on, each way out passes through
// downsampleInternalData, because the host needs n values back and the filters must see an
// unbroken stream.
template <typename T, int Q>
void qelcGenericNative<T, Q>::runBlock(int n, bool inputFinite) noexcept
{
    // The chain's entry: nothing that is not finite reaches the rate change or a module.
    zeroNonFiniteInput(n, inputFinite);
    noteBlockArrival(n);
    // Cleared first, so that the early returns below leave the block marked as not settled.
    settledBlock.store(false, std::memory_order_relaxed);
    silentBranch = false;
    const int m = upsampleInternalData(n);
    const std::thread::id self = std::this_thread::get_id();
    if (audioThreadId.load() == std::thread::id()) {
        audioThreadId.store(self);
        QELC_LOG(QLS_STATUS, "Our critical thread id is %d",
                 static_cast<int>(std::hash<std::thread::id>()(self) & 0x7fffffff));
    }
    if (m != lastBlockSize) {
        lastBlockSize = m;
        blockSizeSeen.store(m, std::memory_order_relaxed);
    }
    // Comparing a running number catches a skip that began and ended between two blocks, which
    // skipCounter alone would miss.
    const unsigned requests = skipRequests.load();
    if (requests != skipRequestsSeen) {
        skipRequestsSeen = requests;
        rearmRamps();
    }
    if (skipCounter.load() > 0) {
        for (int c = 0; c < activeChannels; ++c) std::fill(inputBuffers[c].getData(), inputBuffers[c].getData() + m, T(0));
        // Rearmed for as long as the skip lasts, so the first sounding block starts its ramps from
        // the bottom.
        rearmRamps();
        downsampleInternalData(n);
        return;
    }
    if (heldSilentForChange(m)) {
        downsampleInternalData(n);
        return;
    }
    T* x0 = activeChannels >= 1 ? inputBuffers[0].getData() : nullptr;
    T* x1 = activeChannels >= 2 ? inputBuffers[1].getData() : nullptr;
    // Takes about 1000 internal samples, some 250 host frames in the four-times engine. The end is
    // set to exactly 1 because isStill and the test above compare for equality, which a sum of
    // rounded steps might miss.
    if (inputRampGain != T(1)) {
        for (int i = 0; i < m && inputRampGain < T(1); ++i) {
            if (x0 != nullptr) x0[i] *= inputRampGain;
            if (x1 != nullptr) x1[i] *= inputRampGain;
            inputRampGain += T(0.001);
            if (inputRampGain >= T(1)) inputRampGain = T(1);
        }
    }
    // Both flags are read once, so that the fades before and after the chain agree. A request that
    // arrives during the block is not cleared below and takes effect in the next one.
    const bool fadeOut = fadeOutChunk.load();
    const bool fadeIn = fadeInChunk.load();
    // Taken before the chain runs: a ramp that ends inside this block would otherwise make the
    // whole block look settled.
    const bool stillBefore = !fadeOut && !fadeIn && isStill();
    if (fadeOut) applyChunkFade(false, m);
    if (fadeIn) applyChunkFade(true, m);
    // The noise, and the chain input's peak with it (the level normalising weighs
    // leaves the samples as they are).
    const qelcRoadPasses<T>& passes = roadPasses;
    const T* noise = denormalNoise.getData();
    chainInputPeak = 0;
    if (x0 != nullptr) chainInputPeak = passes.addPeak(x0, noise, m, chainInputPeak);
    if (x1 != nullptr) chainInputPeak = passes.addPeak(x1, noise, m, chainInputPeak);
    {
        // The queued writes and the chain run under one hold of the lock that sizeBuffers also
        // takes. The writes are given the host frame count, the chain the internal one.
        std::lock_guard<qelEngineLock> guard(lock);
        OnApplyQueuedWritesForBlock(n);
        OnProcessInPlace(m);
    }
    if (fadeOut) applyChunkFade(false, m);
    if (fadeIn) applyChunkFade(true, m);
    if (fadeOut) fadeOutChunk.store(false);
    if (fadeIn) fadeInChunk.store(false);
    // From -1, the slow step gives about 10000 silent samples and 10000 rising ones, the fast step
    // about 20 and 20. Reaching 1 clears both options, so they hold for one ramp and the next is
    // slow and delayed unless they are set again.
    if (outputRampGain != T(1)) {
        const T step = fastOutputRamp.load() ? T(0.05) : T(0.0001);
        for (int i = 0; i < m && outputRampGain < T(1); ++i) {
            const T gain = std::max(T(0), outputRampGain);
            if (x0 != nullptr) x0[i] *= gain;
            if (x1 != nullptr) x1[i] *= gain;
            outputRampGain += step;
            if (outputRampGain >= T(1)) {
                outputRampGain = T(1);
                fastOutputRamp.store(false);
                outputRampFromZero.store(false);
            }
        }
    }
    fadeInAfterSwitch(x0, x1, m);
    fadeOutForChange(x0, x1, m);
    settledBlock.store(silentBranch && stillBefore && isStill(), std::memory_order_relaxed);
    downsampleInternalData(n);
}

// True when nothing in the engine is moving the level by itself. Normalising counts as movement
// even on a steady signal, since it changes its level from block to block.
template <typename T, int Q>
bool qelcGenericNative<T, Q>::isStill() const noexcept
{
    return inputRampGain == T(1) && outputRampGain == T(1) && !inputRamp.isRamping() && !outputRamp.isRamping() &&
           changeFadeWanted.load() == 0 && !switchFadeWanted && !(switchFadeInGain < T(1)) &&
           !normalizeInputOn.load() && !normalizeOutputOn.load();
}

// Folds the settings' edition and the switches that disturb a steady state into one number, so
// that a caller can detect a change by one comparison. Multiplying before adding makes the order
// count: fade-out 1 with fade-in 0 differs from the reverse. Starting at 2, a part of 5 gives
// 2000011. Overflow wraps, as unsigned arithmetic does, and two different states can in principle
// share a number.
template <typename T, int Q>
unsigned long qelcGenericNative<T, Q>::stirEdition() const noexcept
{
    unsigned long edition = settingsEdition.load(std::memory_order_relaxed);
    for (const unsigned long part :
         {static_cast<unsigned long>(skipRequests.load()), static_cast<unsigned long>(skipCounter.load()),
          static_cast<unsigned long>(changeFadeWanted.load()), static_cast<unsigned long>(fadeOutChunk.load()),
          static_cast<unsigned long>(fadeInChunk.load()), static_cast<unsigned long>(normalizeInputOn.load()),
          static_cast<unsigned long>(normalizeOutputOn.load()), static_cast<unsigned long>(limiterOn.load())})
        edition = edition * 1000003ul + part;
    return edition;
}

// Returns the number of values per channel the chain has to work on: n = 128 gives 512 in the
// four-times engine. The branch is chosen at compile time, as the rate changers take doubles and
// would not compile for the float engine.
template <typename T, int Q>
int qelcGenericNative<T, Q>::upsampleInternalData(int n) noexcept
{
    if constexpr (Q == 0) {
        return n;
    } else {
        if (n <= 0) return 0;
        T* x0 = activeChannels >= 1 ? inputBuffers[0].getData() : nullptr;
        T* x1 = activeChannels >= 2 ? inputBuffers[1].getData() : nullptr;
        upsampler.process(x0, x1, n);
        return kQelHighRateFactor * n;
    }
}

// Takes the host frame count, not the internal one: n = 128 reads 512 values and leaves 128 at the
// front of the buffer.
template <typename T, int Q>
int qelcGenericNative<T, Q>::downsampleInternalData(int n) noexcept
{
    if constexpr (Q == 0) {
        return n;
    } else {
        if (n <= 0) return 0;
        T* x0 = activeChannels >= 1 ? inputBuffers[0].getData() : nullptr;
        T* x1 = activeChannels >= 2 ? inputBuffers[1].getData() : nullptr;
        return downsampler.process(x0, x1, n);
    }
}

// Changes a stream to k channels: two become their mean, one is copied to the second, and an equal
// count costs nothing. Widening needs storage in the second channel, which mainStream lacks for a
// mono host; runModuleLoop therefore keeps k at 1 there.
template <typename T, int Q>
void qelcGenericNative<T, Q>::foldStream(INTERNAL_STREAM_INFO<T>& stream, int k, int n) noexcept
{
    T* a = stream.channel[0].getData();
    T* b = stream.channel[1].getData();
    if (k == 1 && stream.channelCount == 2)
        qelcRoadPasses<T>::chosen().mean(a, b, n);
    else if (k == 2 && stream.channelCount == 1)
        std::memcpy(b, a, sizeof(T) * static_cast<size_t>(n));
    stream.channelCount = k;
}

// The chain at the internal rate, called with the lock held: switches, input level, meters,
// modules, output level, limiter. A block over the input limit or below the silence threshold
// leaves before the modules.
template <typename T, int Q>
bool qelcGenericNative<T, Q>::OnProcessInPlace(int n) noexcept
{
    followEnableSwitches();
    // Recomputed only when the block size changes. For n = 256 the factor is 0.99 to the fifth
    // power, about 0.951: one for the block and four for its 64-value parts.
    if (n != meterDecayBlockSize) {
        meterDecayBlockSize = n;
        T decay = T(kMeterDecay);
        for (int k = 0; k < n / kMeterDecayFrames; ++k) decay *= T(kMeterDecay);
        meterDecay = decay;
    }
    const int ch = activeChannels;
    qelSafeStorage<T>* c0 = ch >= 1 ? &inputBuffers[0] : nullptr;
    qelSafeStorage<T>* c1 = ch >= 2 ? &inputBuffers[1] : nullptr;
    // Comes before the level is applied, since it sets the inputGain that the ramp takes as its
    // target in this same block.
    if (normalizeInputOn.load()) normalize(c0, c1, n, inputPeakHold, inputLevelDb, inputGain);

    const T p = chainInputPeak;
    if (c0 != nullptr)
        applyChainLevel(inputRamp, inputGain, c0->getData(), c1 != nullptr ? c1->getData() : nullptr, n, T(0));
    if (p > T(kChainInputPeakLimit)) {
        for (qelSafeStorage<T>* c : {c0, c1})
            if (c != nullptr) std::fill(c->getData(), c->getData() + n, T(0));
        return true;
    }
    // A running mean per block: a steady peak of 1 reads 0.1, 0.19, 0.271 and so on.
    converterMeter.store(T(0.1) * p + T(0.9) * converterMeter.load());
    const T q = p * inputGain;
    inputMeter.store(T(0.1) * q + T(0.9) * inputMeter.load());
    T outMeter = outputMeter.load();
    // Without this reset a bad value would stay in the meter for good, because nine tenths of the
    // old reading go into the next one.
    if (qelIsUncleanFloat(static_cast<float>(outMeter))) {
        outMeter = 0;
        outputMeter.store(0);
    }
    // A quiet input alone is not enough: the output meter must have fallen too, so that the tail
    // of a reverb or delay can ring out before the modules are passed over.
    if (silenceThreshold > q && silenceThreshold > outMeter) {
        silentBranch = true;
        return true;
    }
    if (ch <= 0) return true;

    mainStream.sampleCount = n;
    // The stream borrows the engine's buffers, so modules on the main path work in place. It is
    // detached again after the loop and holds no pointer that sizeBuffers could make stale.
    mainStream.channel[0].attach(c0->getData(), n);
    if (c1 != nullptr)
        mainStream.channel[1].attach(c1->getData(), n);
    else
        mainStream.channel[1].attach(nullptr, 0);
    mainStream.channelCount = ch;
    if (chainMono) foldStream(mainStream, 1, n);
    INTERNAL_STREAM_INFO<T>* current = runModuleLoop(n);
    if (current->channelCount == 1 && ch == 2)
        std::memcpy(current->channel[1].getData(), current->channel[0].getData(), sizeof(T) * static_cast<size_t>(n));
    mainStream.channel[0].attach(nullptr, 0);
    mainStream.channel[1].attach(nullptr, 0);

    if (normalizeOutputOn.load()) normalize(c0, c1, n, outputPeakHold, outputLevelDb, outputGain);
    T* x0 = c0->getData();
    T* x1 = c1 != nullptr ? c1->getData() : nullptr;
    const T peak = applyChainLevel(outputRamp, outputGain, x0, x1, n, T(0));
    // Set after both level stages, so that in the first block to get this far both gains jump to
    // their value; from then on they glide.
    levelsRunning = true;
    outputMeter.store(T(0.1) * peak + T(0.9) * outputMeter.load());
    if (limiterOn.load()) {
        runLimiter(x0, x1, n, peak);
    } else {
        // With the limiter off its gain returns to unity, so switching it on later does not start
        // from an old reduction.
        limiterGain = 1;
        limitingMeter.store(0);
    }
    return true;
}

namespace {

// Whether a module's block is one a circuit can give: every sample finite and
// within the engine's output ceiling.
template <typename T>
bool withinCeiling(const qelcRoadPasses<T>& passes, const INTERNAL_STREAM_INFO<T>& stream, int k, int n) noexcept
{
    constexpr T ceiling = static_cast<T>(kQelModuleOutputCeiling);
    for (int c = 0; c < k; ++c) {
        const T* x = stream.channel[c].getData();
        // The finite test has to come first: a comparison with NaN is false, so the peak test
        // alone could let one through. The gain of 1 leaves the samples unchanged, which is what
        // permits the const_cast.
        if (!passes.allFinite(x, n) || passes.scalePeak(const_cast<T*>(x), n, T(1), T(0)) > ceiling) return false;
    }
    return true;
}

}  // namespace

// Runs the sounding modules in order and moves between three streams. Kind 1 starts branch A and
// kind 2 branch B, both from a copy of the main stream; kind 3 mixes the branches back into it. In
// the order X, 1, Y, 2, Z, 3, X works on the main stream, Y on A and Z on B. Since modules inside
// the branches leave the main stream alone, B starts from the same signal as A.
template <typename T, int Q>
INTERNAL_STREAM_INFO<T>* qelcGenericNative<T, Q>::runModuleLoop(int n) noexcept
{
    const int ch = activeChannels;
    INTERNAL_STREAM_INFO<T>* current = &mainStream;
    for (size_t index = 0; index < modules.size(); ++index) {
        Module* module = modules[index];
        if (!module->isSounding()) continue;
        const int kind = module->isSplitterModule();
        if (kind == 1 || kind == 2) {
            INTERNAL_STREAM_INFO<T>& split = kind == 1 ? splitStreamA : splitStreamB;
            split.channelCount = mainStream.channelCount;
            for (int c = 0; c < 2; ++c)
                if (mainStream.channel[c].getData() != nullptr)
                    std::memcpy(split.channel[c].getData(), mainStream.channel[c].getData(),
                                sizeof(T) * static_cast<size_t>(n));
            current = &split;
        } else if (kind == 3) {
            current = &mainStream;
            // Both branches are brought to one width before the mix, as their last modules may
            // have left one mono and the other stereo.
            const int k = (chainMono || ch == 1) ? 1 : 2;
            foldStream(splitStreamA, k, n);
            foldStream(splitStreamB, k, n);
            module->processSamplesFX(splitStreamA.channel, splitStreamB.channel, mainStream.channel, n, k);
            mainStream.channelCount = k;
            continue;
        }
        int k = module->getCurrentProcessingChannels() == 1 ? 1 : 2;
        if (chainMono || ch == 1) k = 1;
        foldStream(*current, k, n);
        if (module->isResetPending()) {
            // Waiting for the reset worker: zeros in place of the module's output.
            for (int c = 0; c < k; ++c) std::fill(current->channel[c].getData(), current->channel[c].getData() + n, T(0));
            continue;
        }
        module->fadeInStreamIfNeeded(current->channel, n, k, true);
        module->processChainBlock(current->channel, n, k);
        module->fadeInStreamIfNeeded(current->channel, n, k, false);
        // One bad sample silences the module's whole block, so it does not reach the following
        // modules. The reset requested here keeps the module at zeros through the pending test
        // above until it is done.
        if (!withinCeiling(roadPasses, *current, k, n)) {
            for (int c = 0; c < k; ++c) std::fill(current->channel[c].getData(), current->channel[c].getData() + n, T(0));
            module->requestReset();
        }
    }
    return current;
}

// Applies a level and returns the peak after it, or start if that is larger. The glide takes 10 ms
// at the internal rate, for example 1920 samples at 192000 Hz. x0 must exist; x1 may be null.
template <typename T, int Q>
T qelcGenericNative<T, Q>::applyChainLevel(qelcSmoothed<T>& ramp, T gain, T* x0, T* x1, int n, T start) noexcept
{
    const qelcRoadPasses<T>& passes = roadPasses;
    ramp.setLength(static_cast<int>(getInternalSampleRate() * 0.01f));
    if (levelsRunning)
        ramp.setTarget(gain);
    else
        ramp.jumpTo(gain);
    if (!ramp.isRamping()) {
        // Standing: the gain exactly, as a level that never moved.
        T peak = passes.scalePeak(x0, n, gain, start);
        if (x1 != nullptr) peak = passes.scalePeak(x1, n, gain, peak);
        return peak;
    }
    T peak = start;
    for (int i = 0; i < n; ++i) {
        // One gain per sample for both channels, so the stereo balance holds during the glide.
        const T g = ramp.next();
        x0[i] *= g;
        peak = std::max(peak, absOf(x0[i]));
        if (x1 != nullptr) {
            x1[i] *= g;
            peak = std::max(peak, absOf(x1[i]));
        }
    }
    return peak;
}

// Steers a level so that the held peak comes to -3 dB, covering a tenth of the remaining way per
// block. With d = -13 the goal is 10 dB, and from 0 the level goes 1, 1.9, 2.71. The peak hold
// only rises here, so a quieter passage does not pull the level up again.
template <typename T, int Q>
void qelcGenericNative<T, Q>::normalize(qelSafeStorage<T>* ch0, qelSafeStorage<T>* ch1, int n,
                                        std::atomic<T>& peakHold, T& levelDb, T& gain) noexcept
{
    T held = peakHold.load();
    for (qelSafeStorage<T>* buffer : {ch0, ch1}) {
        if (buffer == nullptr) continue;
        const T* x = buffer->getData();
        for (int i = 0; i < n; ++i) {
            const T a = absOf(x[i]);
            if (a > held) held = a;
        }
    }
    peakHold.store(held);
    // Near silence there is nothing to measure: the logarithm would run towards minus infinity and
    // push the level to its upper limit.
    if (!(held > T(1e-5))) return;
    const double d = std::log(static_cast<double>(held)) * kLevelLaw;
    T target = static_cast<T>((-3.0 - d) * 0.1 + static_cast<double>(levelDb) * 0.9);
    if (target > T(16)) target = T(16);
    // The block entry holds the engine's lock.
    levelDb = target;
    const T used = usableChainLevelDb(target);
    gain = used == static_cast<T>(kQelMinusInfDb) ? T(0) : static_cast<T>(std::exp(used / T(kLevelLaw)));
    // The header shows the new level: the reset worker posts the refresh.
    headerRefreshWanted.store(true, std::memory_order_relaxed);
}

// Moves the gain from last block's value g0 to a new value w along half a cosine that ends at
// sample k. Over the threshold, k is the loudest sample, so the reduction is complete when that
// sample comes. Under it, a lowered gain recovers across the whole block, and a gain already at 1
// returns early with the samples untouched.
template <typename T, int Q>
void qelcGenericNative<T, Q>::runLimiter(T* x0, T* x1, int n, T peak) noexcept
{
    const T g0 = limiterGain;
    const T decay = meterDecay;
    int k;
    T l;
    if (peak > T(kLimiterThreshold)) {
        limitingMeter.store(1);
        k = 0;
        l = 0;
        for (int i = 0; i < n; ++i) {
            T m = absOf(x0[i]);
            if (x1 != nullptr && absOf(x1[i]) > m) m = absOf(x1[i]);
            if (m > l) {
                l = m;
                k = i;
            }
        }
    } else {
        limitingMeter.store(limitingMeter.load() * decay);
        if (g0 >= T(1)) {
            limiterGain = 1;
            return;
        }
        k = n - 1;
        l = T(kLimiterRecoveryPeak);
    }
    // o is the peak that g0 would bring exactly to the threshold. If it exceeds l, the gain may
    // rise, but the mix keeps that slow: with a threshold of 0.75, g0 = 0.5 and decay 0.99, o is
    // 1.5, l becomes about 1.4924 and w about 0.5025. A peak of 1.5 at g0 = 1 skips the mix and
    // gives w = 0.5 within this block.
    const T o = T(kLimiterThreshold) / g0;
    if (o > l) l = decay * o + (T(1) - decay) * l;
    const T w = std::min(T(1), T(kLimiterThreshold) / l);
    // With the peak at the first sample there is no room for a curve; the test avoids the division
    // by zero and w applies from the start.
    const float s = k > 0 ? kLimiterHalfTurn / static_cast<float>(k) : 0.0f;
    float phi = 0.0f;
    T gain = g0;
    for (int i = 0; i < n; ++i) {
        if (i < k) {
            const T c = static_cast<T>((std::cos(static_cast<double>(phi)) + 1.0) * 0.5);
            gain = c * g0 + (T(1) - c) * w;
        } else {
            gain = w;
        }
        phi += s;
        x0[i] *= gain;
        if (x1 != nullptr) x1[i] *= gain;
    }
    // The last sample has reached w, which becomes the next block's g0 and joins the curves
    // without a step. An empty block leaves the stored gain alone.
    if (n > 0) limiterGain = gain;
}

// The member templates are defined in this source file, so the engines in use are instantiated
// here: float at the host rate and double at four times it.
template class qelcGenericNative<float, 0>;
template class qelcGenericNative<double, 1>;
