#include "product/modules/delay/fx_02.h"

#include "primitives/qelFilter/qelFilterRun.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace {
void writeFilter(GENFILTER_SET& f, float hz, float dB, float q, int type)
{
    f.frequency = hz;
    f.bandGainDb = dB;
    f.q = q;
    f.gainDb = 0.0f;
    f.type = type;
}

// A line holding the longest time, set to delay by ms.
template <typename T, int Q>
std::unique_ptr<qelcDelayline<T, Q>> makeLine(float rate, float ms)
{
    auto line = std::make_unique<qelcDelayline<T, Q>>();
    const int capacity = qvDelaySamples(rate, kQvMaxReverbDelayMs, kQvMaxReverbDelayMs);
    line->reserve(capacity);
    line->resize(capacity);
    line->setDistance(qvDelaySamples(rate, ms, kQvMaxReverbDelayMs));
    return line;
}
}  // namespace

void qvEchoReverbFactorySettings(PRESET_FX_02& r)
{
    r.reverbLength = 600.0f;
    r.reverbAmount = 5.0f;
    r.preDelayMs = 25.0f;
    writeFilter(r.character1, 340.0f, 6.0f, 0.7f, QEL_GF_LS);
    writeFilter(r.character2, 1300.0f, -6.0f, 0.5f, QEL_GF_EQ);
    writeFilter(r.character3, 3500.0f, 0.0f, 0.5f, QEL_GF_LP);
    r.echoFeedback = 7.0f;
    r.echoAmountDb = -18.0f;
    r.echoMs = 370.0f;
    writeFilter(r.echoFilter, 2100.0f, 0.0f, 0.7f, QEL_GF_LP);
}

template <typename T, int Q>
qvParamTable<fx_02<T, Q>> fx_02<T, Q>::paramTable()
{
    using M = fx_02<T, Q>;
    using P = qvParams<M>;
    using Id = qvEchoReverbId;
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::Length, offsetof(PRESET_FX_02, reverbLength),
                      [](M& m, float v) {
                          for (auto& channel : m.reverbChannels) channel.setLength(qvReverbLengthLaw<T>(v));
                      }),
        P::floatParam(Id::EchoTime, offsetof(PRESET_FX_02, echoMs), [](M& m, float v) { m.resizeLines(m.echoLines, v); })
            .range(1, 1000).smoothed(kQvGlideMs),  // the panel's echo knob
        P::floatParam(Id::EchoAmount, offsetof(PRESET_FX_02, echoAmountDb), [](M& m, float v) { m.setEchoAmount(v); }).smoothed(),
        P::floatParam(Id::PreDelay, offsetof(PRESET_FX_02, preDelayMs),
                      [](M& m, float v) { m.resizeLines(m.preDelayLines, v); }).smoothed(kQvGlideMs),
        P::floatParam(Id::Feedback, offsetof(PRESET_FX_02, echoFeedback), [](M& m, float v) { m.setEchoFeedback(v); }).smoothed(),
        P::floatParam(Id::Amount, offsetof(PRESET_FX_02, reverbAmount),
                      [](M& m, float v) {
                          m.wetGain = static_cast<T>(v) * T(0.01);
                          m.dryGain = T(1) - m.wetGain;
                      }).smoothed(),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
void fx_02<T, Q>::setEchoAmount(float dB) noexcept
{
    echoAmountGain = dB == std::numeric_limits<float>::lowest() ? T(0)
                                                                : static_cast<T>(std::exp(dB / static_cast<float>(kLevelLaw)));
}

template <typename T, int Q>
void fx_02<T, Q>::setEchoFeedback(float value) noexcept
{
    echoFeedbackGain = static_cast<T>(std::clamp(value, -10.0f, 10.0f)) * T(0.1);
}

template <typename T, int Q>
void fx_02<T, Q>::resizeLines(std::unique_ptr<qelcDelayline<T, Q>>* lines, float ms) noexcept
{
    const float rate = this->getSampleRate();
    const int n = qvDelaySamples(rate, ms, kQvMaxReverbDelayMs);
    const float exact = qvDelaySamplesExact(rate, ms, kQvMaxReverbDelayMs);
    for (int ch = 0; ch < 2; ++ch)
        if (lines[ch]) this->moveDelay(*lines[ch], exact, n);
}

template <typename T, int Q>
void fx_02<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_FX_02& r = this->record;
    this->rebuildAfterBlowUp([this] {
        for (auto* f : {&characterFilter1, &characterFilter2, &characterFilter3, &echoLoopFilter}) f->resetHistory();
    });
    setEchoAmount(r.echoAmountDb);
    setEchoFeedback(r.echoFeedback);
    const float rate = this->getSampleRate();
    const T sampleRate = static_cast<T>(rate);
    characterFilter1.sampleRate = sampleRate;
    characterFilter1.set(&r.character1);
    characterFilter2.sampleRate = sampleRate;
    characterFilter2.set(&r.character2);
    characterFilter3.sampleRate = sampleRate;
    characterFilter3.set(&r.character3);
    echoLoopFilter.sampleRate = sampleRate;
    echoLoopFilter.set(&r.echoFilter);
    for (int ch = 0; ch < 2; ++ch) {
        reverbChannels[ch].setup(sampleRate, static_cast<T>(float(r.reverbLength)) * T(0.001), static_cast<T>(ch));
        echoState[ch] = 0;
        echoLines[ch] = makeLine<T, Q>(rate, r.echoMs);
        preDelayLines[ch] = makeLine<T, Q>(rate, r.preDelayMs);
    }
    wetGain = static_cast<T>(float(r.reverbAmount)) * T(0.01);
    dryGain = T(1) - wetGain;
    this->replayParams({qvEchoReverbId::Length});
}

template <typename T, int Q>
void fx_02<T, Q>::OnUnprepare()
{
    for (int ch = 0; ch < 2; ++ch) {
        preDelayLines[ch].reset();
        echoLines[ch].reset();
    }
}

template <typename T, int Q>
void fx_02<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        if (!preDelayLines[ch] || !echoLines[ch]) return;
    constexpr int kBlock = qelcReverbchannel<T, Q>::kBlock;
    bool blownUp = false;
    qvRunPairsThenChannels<kBlock>(
        channels, count, channelCount,
        [this, &blownUp](T* x0, T* x1, int n) { return runBlockPair(x0, x1, n, blownUp); },
        // Each stage over a block in turn, its memories in registers.
        [this, &blownUp](T* x, int n, int ch) {
            // e[i]: the echo state as sample i starts.
            T e[kBlock + 1], u[kBlock], v[kBlock];
            e[0] = echoState[ch];
            qelcDelayline<T, Q>& echo = *echoLines[ch];
            {
                qelFilterRun<T, Q, int> loop(echoLoopFilter, ch);
                if (n <= echo.blockRoom()) {
                    // The loop is longer than the block: its outputs are all known ahead.
                    echo.readAhead(v, n);
                    for (int i = 0; i < n; ++i) e[i + 1] = echoFeedbackGain * loop.step2nd(v[i]);
                    for (int i = 0; i < n; ++i) u[i] = x[i] + e[i];
                    echo.writeBlock(u, n);
                } else {
                    for (int i = 0; i < n; ++i)
                        e[i + 1] = echoFeedbackGain * loop.step2nd(echo.inline_process(x[i] + e[i]));
                }
            }
            echoState[ch] = e[n];
            preDelayLines[ch]->processBlock(x, v, n);
            for (int i = 0; i < n; ++i) v[i] += echoAmountGain * e[i];
            reverbChannels[ch].processBlock(v, v, n);
            qelFilterRun<T, Q, int> c1(characterFilter1, ch), c2(characterFilter2, ch), c3(characterFilter3, ch);
            for (int i = 0; i < n; ++i) {
                const T c = c3.step2nd(c2.step2nd(c1.step2nd(v[i])));
                x[i] = qvCheckedOutput(x[i] * dryGain + c * wetGain, blownUp);
            }
        });
    if (blownUp) this->reportBlownUp();
}

// Both channels' block when both echoes and every comb reach further back than
// the block: the networks answer the block from what their lines hold, so the
// echo loop, the dampings and the character filters of both channels run in
// one loop (each kind in one register), and the combs take the damped samples
// afterwards.
// The runs' end() reads the inputs the loop put, which the compiler cannot
// follow (n is at least 1).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <typename T, int Q>
bool fx_02<T, Q>::runBlockPair(T* x0, T* x1, int n, bool& blownUp) noexcept
{
    constexpr int kBlock = qelcReverbchannel<T, Q>::kBlock;
    constexpr int kCombs = 4, kAllpasses = 2;
    for (int c = 0; c < 2; ++c)
        if (n > echoLines[c]->blockRoom() || !reverbChannels[c].linesAheadFit(kCombs, n)) return false;
    using V = qelPair<T>;
    T echoed[2][kBlock], p[2][kBlock], r[2][kBlock];
    T* const x[2] = {x0, x1};
    for (int c = 0; c < 2; ++c) {
        echoLines[c]->readAhead(echoed[c], n);
        preDelayLines[c]->processBlock(x[c], p[c], n);
        reverbChannels[c].linesAhead(r[c], kCombs, kAllpasses, n);
    }
    // Pairs of the two channels; the filters keep their inputs in arrays, so
    // that the runs keep their outputs' memories in registers. In float, two
    // kinds share a register: the echo loop with the first character filter
    // (their inputs known ahead), the dampings with the second (whose input is
    // the first's output of the same sample).
    constexpr int kMemory = 2 * (kBlock + 2);
    T pre[2 * kBlock], states[2 * kBlock], damped[2 * kBlock], coloured[2 * kBlock];
    qelInterleave(p[0], p[1], pre, n);
    V e(echoState[0], echoState[1]);
    if constexpr (std::is_same<T, float>::value) {
        float firstMemory[2 * kMemory], secondMemory[2 * kMemory], memory3[kMemory];
        qelFilterRunQuads first({&echoLoopFilter, &echoLoopFilter, &characterFilter1, &characterFilter1},
                                {0, 1, 0, 1}, firstMemory);
        qelFilterRunQuads second(
            {&reverbChannels[0].damping, &reverbChannels[1].damping, &characterFilter2, &characterFilter2},
            {0, 0, 0, 1}, secondMemory);
        qelFilterRunPairs<T, Q> c3(characterFilter3, memory3);
        qelInterleaveQuads({echoed[0], echoed[1], r[0], r[1]}, first.inputs(), n);
        for (int i = 0; i < n; ++i) {
            const V y = first.step(i, first.input(i));
            // The echo state of the next sample (the upper lanes cleared).
            const V next = echoFeedbackGain * qelLowLanes(y);
            const V in = V::load(pre + 2 * i) + echoAmountGain * e;
            const V x = qelLowThenHigh(in, y);
            second.put(i, x);
            const V z = second.step(i, x);
            z.store(damped + 2 * i);
            e.store(states + 2 * i);
            e = next;
            const V c = qelHighLanes(z);
            c3.put(i, c);
            c3.step(i, c).store(coloured + 2 * i);
        }
        first.end(n);
        second.end(n);
        c3.end(n);
    } else {
        T loopMemory[kMemory], memory1[kMemory], dampMemory[kMemory], memory2[kMemory], memory3[kMemory];
        qelFilterRunPairs<T, Q> loop(echoLoopFilter, loopMemory), c1(characterFilter1, memory1),
            c2(characterFilter2, memory2), c3(characterFilter3, memory3);
        qelFilterRunPairs<T, Q> damp(reverbChannels[0].damping, 0, reverbChannels[1].damping, 0, dampMemory);
        qelInterleave(echoed[0], echoed[1], loop.inputs(), n);
        qelInterleave(r[0], r[1], c1.inputs(), n);
        for (int i = 0; i < n; ++i) {
            const V next = echoFeedbackGain * loop.step(i, loop.input(i));
            const V in = V::load(pre + 2 * i) + echoAmountGain * e;
            damp.put(i, in);
            damp.step(i, in).store(damped + 2 * i);
            e.store(states + 2 * i);
            e = next;
            V c = c1.step(i, c1.input(i));
            c2.put(i, c);
            c = c2.step(i, c);
            c3.put(i, c);
            c3.step(i, c).store(coloured + 2 * i);
        }
        loop.end(n);
        damp.end(n);
        c1.end(n);
        c2.end(n);
        c3.end(n);
    }
    echoState[0] = e.lane(0);
    echoState[1] = e.lane(1);
    // The echo lines take the input plus the state each sample started with.
    qelDeinterleave(states, echoed[0], echoed[1], n);
    qelDeinterleave(damped, p[0], p[1], n);
    qelDeinterleave(coloured, r[0], r[1], n);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < n; ++i) echoed[c][i] += x[c][i];
        echoLines[c]->writeBlock(echoed[c], n);
        reverbChannels[c].feedCombs(p[c], kCombs, n);
        qvReverbMix(x[c], r[c], dryGain, wetGain, n, blownUp);
    }
    return true;
}
#pragma GCC diagnostic pop

void fx_02_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<fx_02>(stock); }

template class fx_02<float, 0>;
template class fx_02<double, 1>;
