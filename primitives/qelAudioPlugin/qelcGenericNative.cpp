#include "primitives/qelAudioPlugin/qelcGenericNative.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelAudioPlugin/utl_splitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace {
constexpr double kLevelLaw = 8.656;
constexpr unsigned kMaxChannels = 2;

constexpr double kChainLevelLimitDb = 32.0;  // the range of the two chain level parameters

template <typename T>
inline T absOf(T v) noexcept
{
    return v < T(0) ? -v : v;
}

// The chain level a gain is made from: the stored value within the parameter's range,
// a non-finite one as 0 dB, whatever a program, host or controller handed in.
// kQelMinusInfDb (mute) passes unchanged.
template <typename T>
T usableChainLevelDb(T dB)
{
    if (dB == static_cast<T>(kQelMinusInfDb)) return dB;
    if (!std::isfinite(dB)) return T(0);
    return std::clamp(dB, static_cast<T>(-kChainLevelLimitDb), static_cast<T>(kChainLevelLimitDb));
}
}  // namespace

template <typename T, int Q>
qelcGenericNative<T, Q>::qelcGenericNative(qelFormatWrapper* wrapper)
    : owner(wrapper), parameterInfo(QEL_PARAMETER_COUNT), silenceThreshold(static_cast<T>(std::exp(-80.0 / kLevelLaw)))
{
    clearParamMap(paramMap, modules, -1);
    enumerateParamMap(paramMap, modules, -1);
    verifyParamMap(paramMap, modules);
    makeNoise(1024);
    sizeBuffers();
}

template <typename T, int Q>
qelcGenericNative<T, Q>::~qelcGenericNative()
{
    std::lock_guard<qelEngineLock> guard(lock);
    deleteCurrentModules(paramMap, modules);
}

// ---------------------------------------------------------------------------
// Skip counter and fades.

template <typename T, int Q>
void qelcGenericNative<T, Q>::doSkipProcessing(bool fast, bool fromZero)
{
    if (fast) fastOutputRamp.store(true);
    if (fromZero) outputRampFromZero.store(true);
    // The ramps are re-armed by the audio thread when it sees the new request.
    skipRequests.fetch_add(1);
    const int count = skipCounter.fetch_add(1) + 1;
    QELC_LOG(QLS_VERBOSE, "doSkipProcessing = %d", count);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::dontSkipProcessing()
{
    const int count = skipCounter.fetch_sub(1) - 1;
    QELC_LOG(QLS_VERBOSE, "dontSkipProcessing = %d", count);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::scheduleFadeWholeChunk(bool fadeIn)
{
    if (fadeIn)
        fadeInChunk.store(true);
    else
        fadeOutChunk.store(true);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::rearmRamps() noexcept
{
    inputRampGain = 0;
    outputRampGain = outputRampFromZero.load() ? T(0) : T(-1);
}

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

template <typename T, int Q>
void qelcGenericNative<T, Q>::makeNoise(int n)
{
    qelSafeStorage<T> fresh(n);
    T* noise = fresh.getData();
    for (int i = 0; i < n; ++i) {
        // The engine's own generator (the C library's rand() may lock).
        noiseSeed = noiseSeed * 1103515245u + 12345u;
        const int r = static_cast<int>((noiseSeed >> 16) & 0x7fffu);
        noise[i] = static_cast<T>(((r % 1024) - 512) * 1e-20);
    }
    denormalNoise = std::move(fresh);
}

// ---------------------------------------------------------------------------
// Buffers: made for the announced maximum before any block runs.

template <typename T, int Q>
void qelcGenericNative<T, Q>::setMaximumBlockSize(int frames)
{
    QSCOPE("setMaximumBlockSize");
    if (frames <= 0) return;
    maxBlockFrames.store(frames);
    QELC_LOG(QLS_TEXTDUMP, "Largest block announced: %d samples", frames);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::sizeBuffers()
{
    const int frames = std::max(1, maxBlockFrames.load());
    if (frames == preparedFrames) return;
    const int internal = Q == 1 ? 4 * frames : frames;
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

// ---------------------------------------------------------------------------
// Block entries.

template <typename T, int Q>
void qelcGenericNative<T, Q>::processReplacing32bit(float** inputs, float** outputs, int frames) noexcept  // audio thread
{
    const int total = std::max(frames, 0);
    int channels = 0;
    for (int c = 0; c < 2; ++c)
        if (inputs != nullptr && inputs[c] != nullptr) channels = c + 1;
    activeChannels = channels;
    blockChannels.store(channels);
    // A block longer than announced runs in pieces: no buffer grows here.
    const int piece = pieceFrames();
    for (int offset = 0; offset < total || (total == 0 && offset == 0); offset += piece) {
        const int n = std::min(piece, total - offset);
        for (int c = 0; c < channels; ++c) {
            T* x = inputBuffers[c].getData();
            if (inputs[c] != nullptr)
                for (int i = 0; i < n; ++i) x[i] = static_cast<T>(inputs[c][offset + i]);
            else
                std::fill(x, x + n, T(0));
        }
        runBlock(n);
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
                const T* x = inputBuffers[c < channels ? c : 0].getData();
                for (int i = 0; i < n; ++i) out[i] = static_cast<float>(x[i]);
            }
        }
        if (total == 0) break;
    }
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::processReplacing32bit(float* interleaved, int frames, int channels) noexcept  // audio thread
{
    const int total = std::max(frames, 0);
    if (interleaved == nullptr || channels <= 0) return;
    const int used = std::min(channels, 2);
    activeChannels = used;
    blockChannels.store(used);
    const int piece = pieceFrames();
    for (int offset = 0; offset < total || (total == 0 && offset == 0); offset += piece) {
        const int n = std::min(piece, total - offset);
        float* frame = interleaved + static_cast<size_t>(offset) * static_cast<size_t>(channels);
        for (int c = 0; c < used; ++c) {
            T* x = inputBuffers[c].getData();
            for (int i = 0; i < n; ++i) x[i] = static_cast<T>(frame[i * channels + c]);
        }
        runBlock(n);
        for (int c = 0; c < used; ++c) {
            const T* x = inputBuffers[c].getData();
            for (int i = 0; i < n; ++i) frame[i * channels + c] = static_cast<float>(x[i]);
        }
        if (total == 0) break;
    }
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::runBlock(int n) noexcept
{
    const int m = upsampleInternalData(n);
    const std::thread::id self = std::this_thread::get_id();
    if (audioThreadId.load() == std::thread::id()) {
        audioThreadId.store(self);
        QELC_LOG(QLS_STATUS, "Our critical thread id is %d",
                 static_cast<int>(std::hash<std::thread::id>()(self) & 0x7fffffff));
    }
    if (m != lastBlockSize) {
        lastBlockSize = m;
        QELC_LOG(QLS_TEXTDUMP, "Chunk size is now %d samples", m);
    }
    const unsigned requests = skipRequests.load();
    if (requests != skipRequestsSeen) {
        skipRequestsSeen = requests;
        rearmRamps();
    }
    if (skipCounter.load() > 0) {
        for (int c = 0; c < activeChannels; ++c) std::fill(inputBuffers[c].getData(), inputBuffers[c].getData() + m, T(0));
        rearmRamps();
        downsampleInternalData(n);
        return;
    }
    T* x0 = activeChannels >= 1 ? inputBuffers[0].getData() : nullptr;
    T* x1 = activeChannels >= 2 ? inputBuffers[1].getData() : nullptr;
    if (inputRampGain != T(1)) {
        for (int i = 0; i < m && inputRampGain < T(1); ++i) {
            if (x0 != nullptr) x0[i] *= inputRampGain;
            if (x1 != nullptr) x1[i] *= inputRampGain;
            inputRampGain += T(0.001);
            if (inputRampGain >= T(1)) inputRampGain = T(1);
        }
    }
    const bool fadeOut = fadeOutChunk.load();
    const bool fadeIn = fadeInChunk.load();
    if (fadeOut) applyChunkFade(false, m);
    if (fadeIn) applyChunkFade(true, m);
    const T* noise = denormalNoise.getData();
    for (int i = 0; i < m; ++i) {
        if (x0 != nullptr) x0[i] += noise[i];
        if (x1 != nullptr) x1[i] += noise[i];
    }
    {
        std::lock_guard<qelEngineLock> guard(lock);
        OnProcessInPlace(m);
    }
    if (fadeOut) applyChunkFade(false, m);
    if (fadeIn) applyChunkFade(true, m);
    if (fadeOut) fadeOutChunk.store(false);
    if (fadeIn) fadeInChunk.store(false);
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
    downsampleInternalData(n);
}

// ---------------------------------------------------------------------------
// Four-times rate change (64-bit engine).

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
        return 4 * n;
    }
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::downsampleInternalData(int n) noexcept
{
    if constexpr (Q == 0) {
        return n;
    } else {
        if (n <= 0) return 0;
        T* x0 = activeChannels >= 1 ? inputBuffers[0].getData() : nullptr;
        T* x1 = activeChannels >= 2 ? inputBuffers[1].getData() : nullptr;
        downFilter.process(x0, x1, 4 * n);
        for (T* x : {x0, x1}) {
            if (x == nullptr) continue;
            for (int k = 0; k < n; ++k) x[k] = (x[4 * k] + x[4 * k + 1] + x[4 * k + 2] + x[4 * k + 3]) * T(0.25);
        }
        return n;
    }
}

// ---------------------------------------------------------------------------
// The per-block hook.

template <typename T, int Q>
void qelcGenericNative<T, Q>::foldStream(INTERNAL_STREAM_INFO<T>& stream, int k, int n) noexcept
{
    T* a = stream.channel[0].getData();
    T* b = stream.channel[1].getData();
    if (k == 1 && stream.channelCount == 2)
        for (int i = 0; i < n; ++i) a[i] = T(0.5) * (a[i] + b[i]);
    else if (k == 2 && stream.channelCount == 1)
        std::memcpy(b, a, sizeof(T) * static_cast<size_t>(n));
    stream.channelCount = k;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::OnProcessInPlace(int n) noexcept
{
    if (n != meterDecayBlockSize) {
        meterDecayBlockSize = n;
        T decay = T(0.99);
        for (int k = 0; k < n / 64; ++k) decay *= T(0.99);
        meterDecay = decay;
    }
    const int ch = activeChannels;
    qelSafeStorage<T>* c0 = ch >= 1 ? &inputBuffers[0] : nullptr;
    qelSafeStorage<T>* c1 = ch >= 2 ? &inputBuffers[1] : nullptr;
    if (normalizeInputOn.load()) normalize(c0, c1, n, inputPeakHold, inputLevelDb, inputGain);

    T p = 0;
    for (qelSafeStorage<T>* buffer : {c0, c1}) {
        if (buffer == nullptr) continue;
        T* x = buffer->getData();
        for (int i = 0; i < n; ++i) {
            const T a = absOf(x[i]);
            if (a > p) p = a;
            x[i] *= inputGain;
        }
    }
    if (p > T(100)) return true;
    converterMeter.store(T(0.1) * p + T(0.9) * converterMeter.load());
    const T q = p * inputGain;
    inputMeter.store(T(0.1) * q + T(0.9) * inputMeter.load());
    T outMeter = outputMeter.load();
    if (qelIsUncleanFloat(static_cast<float>(outMeter))) {
        outMeter = 0;
        outputMeter.store(0);
    }
    if (silenceThreshold > q && silenceThreshold > outMeter) return true;
    if (ch <= 0) return true;

    mainStream.sampleCount = n;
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
    for (int i = 0; i < n; ++i) x0[i] *= outputGain;
    if (x1 != nullptr)
        for (int i = 0; i < n; ++i) x1[i] *= outputGain;
    T peak = 0;
    for (const T* x : {static_cast<const T*>(x0), static_cast<const T*>(x1)}) {
        if (x == nullptr) continue;
        for (int i = 0; i < n; ++i) {
            const T a = absOf(x[i]);
            if (a > peak) peak = a;
        }
    }
    outputMeter.store(T(0.1) * peak + T(0.9) * outputMeter.load());
    if (limiterOn.load()) {
        runLimiter(x0, x1, n, peak);
    } else {
        limiterGain = 1;
        limitingMeter.store(0);
    }
    return true;
}

template <typename T, int Q>
INTERNAL_STREAM_INFO<T>* qelcGenericNative<T, Q>::runModuleLoop(int n) noexcept
{
    const int ch = activeChannels;
    INTERNAL_STREAM_INFO<T>* current = &mainStream;
    for (size_t index = 0; index < modules.size(); ++index) {
        Module* module = modules[index];
        if (!module->isEnabled()) continue;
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
        module->fadeInStreamIfNeeded(current->channel, n, k, true);
        module->processSamples(current->channel, n, k);
        module->fadeInStreamIfNeeded(current->channel, n, k, false);
    }
    return current;
}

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
    if (!(held > T(1e-5))) return;
    const double d = std::log(static_cast<double>(held)) * 4.328 * 2;
    T target = static_cast<T>((-3.0 - d) * 0.1 + static_cast<double>(levelDb) * 0.9);
    if (target > T(16)) target = T(16);
    // The block entry holds the engine's lock.
    levelDb = target;
    const T used = usableChainLevelDb(target);
    gain = used == static_cast<T>(kQelMinusInfDb) ? T(0) : static_cast<T>(std::exp(used / T(kLevelLaw)));
    if (editor != nullptr) editor->postReflectGUI();
}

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
        l = T(0.7425);
    }
    const T o = T(kLimiterThreshold) / g0;
    if (o > l) l = decay * o + (T(1) - decay) * l;
    const T w = std::min(T(1), T(kLimiterThreshold) / l);
    const float s = k > 0 ? 3.1415f / static_cast<float>(k) : 0.0f;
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
    if (n > 0) limiterGain = gain;
}

// ---------------------------------------------------------------------------
// Preparation, rate, levels, meters.

template <typename T, int Q>
bool qelcGenericNative<T, Q>::prepareProcessing()
{
    QSCOPE("prepareProcessing");
    const float rate = getExternalSampleRate();
    // Each fallback on its own: a rate set before the channel count is kept.
    if (blockChannels.load() <= 0) blockChannels.store(2);
    if (!(rate > 0.0f)) setExternalSampleRate(44100.0f);
    return OnPrepareProcessing();
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::unprepareProcessing()
{
    QSCOPE("unprepareProcessing");
    return OnUnprepareProcessing();
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::OnPrepareProcessing()
{
    sizeBuffers();
    std::lock_guard<qelEngineLock> guard(lock);
    for (size_t i = 0; i < modules.size(); ++i) modules[i]->prepare();
    return true;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::OnUnprepareProcessing()
{
    std::lock_guard<qelEngineLock> guard(lock);
    for (size_t i = 0; i < modules.size(); ++i) modules[i]->unprepare();
    return true;
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::getInternalSampleRate()
{
    return isRunningQualityMode() ? externalSampleRate.load() * 4.0f : externalSampleRate.load();
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::setExternalSampleRate(float rate)
{
    QSCOPE("setExternalSampleRate");
    const float old = externalSampleRate.load();
    if (rate == old) return;
    QELC_LOG(QLS_TEXTDUMP, "Switching samplerate from %f Hz to %f Hz", static_cast<double>(old),
             static_cast<double>(rate));
    externalSampleRate.store(rate);
    unprepareProcessing();
    prepareProcessing();
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::setChannels(int channels)
{
    QSCOPE("setChannels");
    blockChannels.store(channels);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::OnStartStream()
{
    QSCOPE("OnStartStream");
    audioThreadId.store(std::thread::id());
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::OnStopStream()
{
    QSCOPE("OnStopStream");
    audioThreadId.store(std::thread::id());
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::SayCPU(float load)
{
    if (editor != nullptr) editor->sayCPU(load);
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::meterToDb(T meter)
{
    if (!(meter > T(0))) return kQelMinusInfDb;
    return static_cast<float>(std::log(static_cast<double>(meter)) * 4.328 * 2);
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::getCurrentDacLevelDb()
{
    return meterToDb(converterMeter.load());
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::getCurrentInputLevelDb()
{
    return meterToDb(inputMeter.load());
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::getCurrentOutputLevelDb()
{
    T meter = outputMeter.load();
    if (meter > T(1000)) meter = T(1000);
    if (meter < T(-1000)) meter = T(-1000);
    outputMeter.store(meter);
    return meterToDb(meter);
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::getCurrentLimiting()
{
    const T value = limitingMeter.load();
    if (absOf(value) < T(1e-20)) {
        limitingMeter.store(0);
        return 0.0f;
    }
    return static_cast<float>(value);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::setChainHeaderLevelDb(T dB, bool input, bool refresh)
{
    std::lock_guard<qelEngineLock> guard(lock);
    const T used = usableChainLevelDb(dB);
    const T gain = used == static_cast<T>(kQelMinusInfDb)
                       ? T(0)
                       : static_cast<T>(std::exp(static_cast<float>(used) / static_cast<float>(kLevelLaw)));
    if (input) {
        inputLevelDb = dB;
        inputGain = gain;
    } else {
        outputLevelDb = dB;
        outputGain = gain;
    }
    if (refresh && editor != nullptr) editor->postReflectGUI();
}

template <typename T, int Q>
T qelcGenericNative<T, Q>::getChainHeaderLevelDb(bool input)
{
    std::lock_guard<qelEngineLock> guard(lock);
    return input ? inputLevelDb : outputLevelDb;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::setEditor(qelEditorLink* link)
{
    std::lock_guard<qelEngineLock> guard(lock);
    editor = link;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramToCoreDefault(int id, float value)
{
    std::lock_guard<qelEngineLock> guard(lock);
    if (id != QEL_PARAM_CHAIN_INPUT && id != QEL_PARAM_CHAIN_OUTPUT) return false;
    setChainHeaderLevelDb(static_cast<T>(value), id == QEL_PARAM_CHAIN_INPUT, false);
    return true;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramToCoreDefault(int id, int value)
{
    return paramToCoreDefault(id, static_cast<float>(value));
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramToCoreDefault(int id, bool value)
{
    return paramToCoreDefault(id, value ? 1.0f : 0.0f);
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramFromCoreDefault(int id, float& value)
{
    std::lock_guard<qelEngineLock> guard(lock);
    if (id == QEL_PARAM_CHAIN_INPUT) value = static_cast<float>(inputLevelDb);
    else if (id == QEL_PARAM_CHAIN_OUTPUT) value = static_cast<float>(outputLevelDb);
    else return false;
    return true;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramFromCoreDefault(int id, int&)
{
    std::lock_guard<qelEngineLock> guard(lock);
    return id == QEL_PARAM_CHAIN_INPUT || id == QEL_PARAM_CHAIN_OUTPUT;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramFromCoreDefault(int id, bool&)
{
    std::lock_guard<qelEngineLock> guard(lock);
    return id == QEL_PARAM_CHAIN_INPUT || id == QEL_PARAM_CHAIN_OUTPUT;
}

// ---------------------------------------------------------------------------
// Chain.

template <typename T, int Q>
typename qelcGenericNative<T, Q>::Module* qelcGenericNative<T, Q>::findModule(Zed_miscCoreAccess* module,
                                                                               int* position)
{
    // Compared by identity only: the pointer may name a module that has already gone.
    for (size_t i = 0; i < modules.size(); ++i) {
        if (static_cast<Zed_miscCoreAccess*>(modules[i]) == module) {
            if (position != nullptr) *position = static_cast<int>(i);
            return modules[i];
        }
    }
    return nullptr;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::postRefresh()
{
    if (editor != nullptr) editor->postRefreshModules();
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::indexOfModuleCore(Zed_miscCoreAccess* module)
{
    if (module == nullptr) return -2;
    int position = -1;
    findModule(module, &position);
    return position;
}

template <typename T, int Q>
typename qelcGenericNative<T, Q>::Module* qelcGenericNative<T, Q>::createNewModule(int stockIndex, bool requestWanted)
{
    QSCOPE("createNewModule");
    // No lock: the stock never shrinks and the new module is in no chain yet.
    if (stockIndex < 0 || stockIndex >= static_cast<int>(stock.size())) {
        QELC_LOG(QLS_ERROR, "createNewModule: Index %d is not in stock", stockIndex);
        return nullptr;
    }
    const MODULE_CORE_INFO& entry = stock[static_cast<size_t>(stockIndex)];
    QELC_LOG(QLS_VERBOSE, "createNewModule: Index = %d, Name = %s", stockIndex, entry.name.c_str());
    Module* module = nullptr;
    if constexpr (Q == 0) {
        if (entry.create32 != nullptr) module = entry.create32(this);
    } else {
        if (entry.create64 != nullptr) module = entry.create64(this);
    }
    if (module == nullptr) return nullptr;
    module->postCtor();
    if (requestWanted) {
        const wxString cabinet = module->prefersDefaultCabinet();
        if (!cabinet.empty() && getPrefBool(wxT("auto select cabs"), true)) {
            QELC_LOG(QLS_VERBOSE, "Module wishes to load cabinet %s", static_cast<const char*>(cabinet.utf8_str()));
            if (editor != nullptr) editor->postLoadDefaultCabinet(cabinet, module);
        }
    }
    return module;
}

template <typename T, int Q>
typename qelcGenericNative<T, Q>::Module* qelcGenericNative<T, Q>::createNewModule(const char* name)
{
    if (name != nullptr)
        for (size_t i = 0; i < stock.size(); ++i)
            if (stock[i].name == name) return createNewModule(static_cast<int>(i), false);
    QELC_LOG(QLS_VERBOSE, "createNewModule: Failed to create module = %s", name != nullptr ? name : "");
    return nullptr;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::injectModuleCoreInList(Module* module, ModuleVector& vector, int position,
                                                     ParamMap& list)
{
    if (module == nullptr) return;
    position = std::clamp(position, 0, static_cast<int>(vector.size()));
    auto place = [&](Module* m) {
        vector.insert(vector.begin() + position, m);
        for (auto& entry : list)
            if (entry.moduleIndex >= position) ++entry.moduleIndex;
        enumerateParamMap(list, vector, position);
        m->prepare();  // the chain's own edits hand in modules prepared before the lock
    };
    place(module);
    if (module->isSplitterModule() == 3) {
        QELC_LOG(QLS_STATUS, "User inserts Splitter merge module. Inserting chain A & B as well");
        Module* chainB = new utl_splitter_b<T, Q>(this);
        chainB->postCtor();
        place(chainB);
        Module* chainA = new utl_splitter_a<T, Q>(this);
        chainA->postCtor();
        vector.insert(vector.begin() + position, chainA);
        insertModuleParamMap(list, vector, position);
        chainA->prepare();
    }
    postRefresh();
    verifyParamMap(list, vector);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::rejectModuleCoreFromList(ModuleVector& vector, int& position, ParamMap& list,
                                                       ModuleVector* removed)
{
    if (position < 0 || position >= static_cast<int>(vector.size())) return;
    auto remove = [&](int at) {
        Module* module = vector[static_cast<size_t>(at)];
        if (removed == nullptr) disposeModule(module);
        vector.erase(vector.begin() + at);
        clearParamMap(list, vector, at);
        if (removed != nullptr) removed->push_back(module);
    };
    const int kind = vector[static_cast<size_t>(position)]->isSplitterModule();
    remove(position);
    if (kind > 0) {
        for (;;) {
            int found = -1;
            for (size_t i = 0; i < vector.size(); ++i)
                if (vector[i]->isSplitterModule() > 0) {
                    found = static_cast<int>(i);
                    break;
                }
            if (found < 0) break;
            remove(found);
        }
    }
    verifyParamMap(list, vector);
    if (kind == 3)
        position -= 2;
    else if (kind == 2)
        position -= 1;
    position = std::clamp(position, 0, static_cast<int>(vector.size()));
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::deleteCurrentModules(ParamMap& list, ModuleVector& vector, ModuleVector* removed)
{
    if (removed != nullptr)
        removed->insert(removed->end(), vector.begin(), vector.end());
    else
        for (Module* module : vector) disposeModule(module);
    vector.clear();
    clearParamMap(list, vector, -1);
    verifyParamMap(list, vector);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::disposeModule(Module* module)
{
    module->destroyGUI();
    module->unprepare();
    delete module;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::disposeModules(ModuleVector& removed)
{
    for (Module* module : removed) disposeModule(module);
    removed.clear();
}

template <typename T, int Q>
typename qelcGenericNative<T, Q>::Module* qelcGenericNative<T, Q>::makeReadyModule(int stockIndex, bool requestWanted)
{
    Module* module = createNewModule(stockIndex, requestWanted);
    if (module != nullptr) module->prepareDetached();
    return module;
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::positionOf(Zed_miscCoreAccess* module)
{
    std::lock_guard<qelEngineLock> guard(lock);
    int position = -1;
    if (module == nullptr || findModule(module, &position) == nullptr) return -1;
    return position;
}

// Chain edits build and prepare a new module before they take the lock and only
// swap it in under it, so a block never waits for a module's preparation; what
// leaves the chain is taken down after the lock is released.

template <typename T, int Q>
void qelcGenericNative<T, Q>::insertModuleLast(int stockIndex)
{
    QSCOPE("insertModuleLast");
    Module* fresh = makeReadyModule(stockIndex, true);
    if (fresh == nullptr) return;
    std::lock_guard<qelEngineLock> guard(lock);
    injectModuleCoreInList(fresh, modules, static_cast<int>(modules.size()), paramMap);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::insertModuleNextTo(Zed_miscCoreAccess* module, int stockIndex, int offset)
{
    if (positionOf(module) < 0) return;
    Module* fresh = makeReadyModule(stockIndex, true);
    if (fresh == nullptr) return;
    {
        std::lock_guard<qelEngineLock> guard(lock);
        // Found again: the chain may have changed while the module was prepared.
        int position = -1;
        if (findModule(module, &position) != nullptr) {
            injectModuleCoreInList(fresh, modules, position + offset, paramMap);
            return;
        }
    }
    disposeModule(fresh);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::insertModuleAfter(Zed_miscCoreAccess* module, int stockIndex)
{
    QSCOPE("insertModuleAfter");
    insertModuleNextTo(module, stockIndex, 1);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::insertModuleBefore(Zed_miscCoreAccess* module, int stockIndex)
{
    QSCOPE("insertModuleBefore");
    insertModuleNextTo(module, stockIndex, 0);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::replaceModule(Zed_miscCoreAccess* module, int stockIndex)
{
    QSCOPE("replaceModule");
    if (positionOf(module) < 0) return;
    Module* fresh = makeReadyModule(stockIndex, true);
    if (fresh == nullptr) return;
    ModuleVector removed;
    {
        std::lock_guard<qelEngineLock> guard(lock);
        int position = -1;
        if (findModule(module, &position) != nullptr) {
            rejectModuleCoreFromList(modules, position, paramMap, &removed);
            injectModuleCoreInList(fresh, modules, position, paramMap);
            fresh = nullptr;
        }
    }
    if (fresh != nullptr) removed.push_back(fresh);
    disposeModules(removed);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::deleteModule(Zed_miscCoreAccess* module)
{
    QSCOPE("deleteModule");
    ModuleVector removed;
    {
        std::lock_guard<qelEngineLock> guard(lock);
        int position = -1;
        if (module == nullptr || findModule(module, &position) == nullptr) return;
        rejectModuleCoreFromList(modules, position, paramMap, &removed);
        postRefresh();
    }
    disposeModules(removed);
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::moveModule(int from, int to)
{
    QSCOPE("moveModule");
    std::lock_guard<qelEngineLock> guard(lock);
    if (from == to) return true;
    const int size = static_cast<int>(modules.size());
    if (from < 0 || to < 0 || from >= size || to >= size) return false;
    Module* module = modules[static_cast<size_t>(from)];
    modules.erase(modules.begin() + from);
    modules.insert(modules.begin() + to, module);
    postRefresh();
    moveParamMap(paramMap, modules, from, to);
    verifyParamMap(paramMap, modules);
    return true;
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::isSplitterModule(int position)
{
    if (position < 0 || position >= static_cast<int>(modules.size())) return 0;
    return modules[static_cast<size_t>(position)]->isSplitterModule();
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::getCategoryFromId(const wxString& moduleName)
{
    const std::string name = std::string(moduleName.utf8_str());
    for (const auto& entry : stock)
        if (entry.name == name) return entry.category;
    return -1;
}

template <typename T, int Q>
Zed_miscCoreAccess* qelcGenericNative<T, Q>::findFirstModule(const char* name)
{
    if (name == nullptr) return nullptr;
    for (Module* module : modules)
        if (std::strcmp(module->getName(), name) == 0) return module;
    return nullptr;
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::findFirstFromStock(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < stock.size(); ++i)
        if (stock[i].name == name) return static_cast<int>(i);
    return -1;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::forcefullyRemoveModuleFromStock(const char* name)
{
    if (name == nullptr) return;
    for (auto& entry : stock) {
        if (entry.name != name) continue;
        entry.name.clear();
        entry.category = QEL_CATEGORY_BLANK;
        entry.create32 = nullptr;
        entry.create64 = nullptr;
        entry.available = false;
        QELC_LOG(QLS_STATUS, "Deleted module %s from stock", name);
        return;
    }
}

template <typename T, int Q>
qelPanelHandle* qelcGenericNative<T, Q>::getModuleGUI(int position, qelEditorLink* editorLink)
{
    std::lock_guard<qelEngineLock> guard(lock);
    QSCOPE("getGUI");
    if (position < 0 || position >= static_cast<int>(modules.size())) return nullptr;
    Module* module = modules[static_cast<size_t>(position)];
    if (module->getPanel() != nullptr) return module->getPanel();
    qelPanelHandle* panel = module->OnGetGUI(editorLink, qelPanelPosition());
    module->setPanel(panel);
    return panel;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    OnProcessMidiMessage(status, data1, data2);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::OnProcessMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    std::lock_guard<qelEngineLock> guard(lock);
    for (size_t i = 0; i < modules.size(); ++i) modules[i]->OnProcessMidiMessage(status, data1, data2);
}

// ---------------------------------------------------------------------------
// MIDI-mappable parameter list.

template <typename T, int Q>
bool qelcGenericNative<T, Q>::isParamMappable(ModuleVector& vector, int position, int id)
{
    if (id < 0 || id >= QEL_PARAMETER_COUNT) return false;
    if (position >= static_cast<int>(vector.size())) return false;
    const int type = parameterInfo[static_cast<size_t>(id)].valueType;
    float f = 0.0f;
    int i = 0;
    bool b = false;
    if (position < 0) {
        switch (type) {
        case QEL_PARAM_TYPE_INT: return paramFromCoreDefault(id, i);
        case QEL_PARAM_TYPE_FLOAT: return paramFromCoreDefault(id, f);
        case QEL_PARAM_TYPE_BOOL: return paramFromCoreDefault(id, b);
        default: return false;
        }
    }
    Module* module = vector[static_cast<size_t>(position)];
    switch (type) {
    case QEL_PARAM_TYPE_INT: return module->paramFromCore(id, i);
    case QEL_PARAM_TYPE_FLOAT: return module->paramFromCore(id, f);
    case QEL_PARAM_TYPE_BOOL: return module->paramFromCore(id, b);
    default: return false;
    }
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::enumerateParamMap(ParamMap& list, ModuleVector& vector, int index)
{
    for (int p = 0; p < static_cast<int>(vector.size()); ++p) {
        if (index != -1 && p != index) continue;
        for (int id = 0; id < QEL_MIDI_MAPPABLE_LIMIT; ++id) {
            if (!isParamMappable(vector, p, id)) continue;
            auto existing = std::find_if(list.begin(), list.end(), [p, id](const AUTO_PARAMETER_MAP& e) {
                return e.moduleIndex == p && e.paramId == id;
            });
            if (existing != list.end()) {
                existing->midiStatus = -1;
                existing->midiData = -1;
                QELC_LOG(QLS_VERBOSE, "Updating mappable parameter. Module %d, Param %d.", p, id);
            } else {
                list.push_back(AUTO_PARAMETER_MAP{p, id, -1, -1});
                QELC_LOG(QLS_VERBOSE, "Making parameter mappable. Module %d, Param %d.", p, id);
            }
        }
    }
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::insertModuleParamMap(ParamMap& list, ModuleVector& vector, int index)
{
    for (auto& entry : list)
        if (entry.moduleIndex >= index) ++entry.moduleIndex;
    enumerateParamMap(list, vector, index);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::moveParamMap(ParamMap& list, ModuleVector&, int from, int to)
{
    if (from == to) return;
    constexpr int kMark = -10;
    for (auto& entry : list)
        if (entry.moduleIndex == from) entry.moduleIndex = kMark;
    for (auto& entry : list) {
        if (entry.moduleIndex < 0) continue;
        if (from < to && entry.moduleIndex > from && entry.moduleIndex <= to)
            --entry.moduleIndex;
        else if (from > to && entry.moduleIndex >= to && entry.moduleIndex < from)
            ++entry.moduleIndex;
    }
    for (auto& entry : list)
        if (entry.moduleIndex == kMark) entry.moduleIndex = to;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::clearParamMap(ParamMap& list, ModuleVector&, int index)
{
    QSCOPE("clearParamMap");
    if (index == -1) {
        list.clear();
        return;
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [index](const AUTO_PARAMETER_MAP& e) { return e.moduleIndex == index; }),
               list.end());
    for (auto& entry : list)
        if (entry.moduleIndex > index) --entry.moduleIndex;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::verifyParamMap(ParamMap& list, ModuleVector& vector)
{
    QSCOPE("verifyParamMap");
    for (const auto& entry : list) {
        const int position = entry.moduleIndex < 0 ? -1 : entry.moduleIndex;
        if (!isParamMappable(vector, position, entry.paramId))
            QELC_LOG(QLS_WARNING, "Mapping %d in module %d is no longer mappable. Old preset?", entry.paramId,
                     entry.moduleIndex);
    }
    if (vector.empty()) return;
    for (int p = 0; p < static_cast<int>(vector.size()); ++p) {
        for (int id = 0; id < QEL_MIDI_MAPPABLE_LIMIT; ++id) {
            if (!isParamMappable(vector, p, id)) continue;
            const bool present = std::any_of(list.begin(), list.end(), [p, id](const AUTO_PARAMETER_MAP& e) {
                return e.moduleIndex == p && e.paramId == id;
            });
            if (present) continue;
            list.push_back(AUTO_PARAMETER_MAP{p, id, -1, -1});
            QELC_LOG(QLS_VERBOSE, "Making parameter mappable. Module %d, Param %d.", p, id);
        }
    }
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::getAutoParamMidiMap(int entry, int& midiStatus, int& midiData)
{
    if (entry < 0 || entry >= static_cast<int>(paramMap.size())) return false;
    midiStatus = paramMap[static_cast<size_t>(entry)].midiStatus;
    midiData = paramMap[static_cast<size_t>(entry)].midiData;
    return true;
}

template <typename T, int Q>
wxString qelcGenericNative<T, Q>::getAutoParamSubModuleName(int entry)
{
    const int position = getAutoParamSubModuleNumber(entry);
    if (position < 0 || position >= static_cast<int>(modules.size())) return wxString();
    return wxString::FromUTF8(modules[static_cast<size_t>(position)]->getName());
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::getAutoParamSubModuleNumber(int entry)
{
    if (entry < 0 || entry >= static_cast<int>(paramMap.size())) return -1;
    return paramMap[static_cast<size_t>(entry)].moduleIndex;
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::getPreset(char** data, int* size)
{
    const int self = static_cast<int>(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0x7fffffff);
    if (isAudioThread()) {
        // On the audio thread the lock may be ours already mid-block: silence instead of waiting.
        QELC_LOG(QLS_STATUS, "Thread is critical (%d). Will skip processing during getPreset", self);
        doSkipProcessing(false, false);
        const int result = OnGetPreset(data, size, false);
        dontSkipProcessing();
        return result;
    }
    const std::thread::id audio = audioThreadId.load();
    QELC_LOG(QLS_STATUS, "Thread (%d) is not critical (%d). Will not skip processing.", self,
             static_cast<int>(std::hash<std::thread::id>()(audio) & 0x7fffffff));
    return OnGetPreset(data, size, false);
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::setPreset(const char* data, int size, bool flag)
{
    doSkipProcessing(true, false);
    const int result = OnSetPreset(data, size, flag);
    dontSkipProcessing();
    return result;
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::OnGetPreset(char** data, int* length, bool)
{
    if (data != nullptr) *data = nullptr;
    if (length != nullptr) *length = 0;
    return 0;
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::OnSetPreset(const char*, int, bool)
{
    return 0;
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::getBank(char** data, int* size)
{
    if (data != nullptr) *data = nullptr;
    if (size != nullptr) *size = 0;
    return 0;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::getProgramName(char* name)
{
    if (name != nullptr) name[0] = '\0';
}

template class qelcGenericNative<float, 0>;
template class qelcGenericNative<double, 1>;
