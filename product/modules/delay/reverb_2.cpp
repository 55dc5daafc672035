#include "product/modules/delay/reverb_2.h"

#include "primitives/qelFilter/qelFilterRun.h"

#include <algorithm>

namespace {
void writeFilter(GENFILTER_SET& f, float hz, float dB, float q, int type)
{
    f.frequency = hz;
    f.bandGainDb = dB;
    f.q = q;
    f.gainDb = 0.0f;
    f.type = type;
}
}  // namespace

void qvReverb2FactorySettings(PRESET_REVERB_2& r)
{
    r.reverbLength = 600.0f;
    r.reverbAmount = 5.0f;
    r.preDelayMs = 70.0f;
    writeFilter(r.character1, 170.0f, 7.0f, 0.7f, QEL_GF_LS);
    writeFilter(r.character2, 350.0f, 3.0f, 0.5f, QEL_GF_EQ);
    writeFilter(r.character3, 1500.0f, 6.0f, 0.5f, QEL_GF_EQ);
    r.modulationDepth = 2.0f;
    r.damping = 5.0f;
}

template <typename T, int Q>
qvParamTable<reverb_2<T, Q>> reverb_2<T, Q>::paramTable()
{
    using M = reverb_2<T, Q>;
    using P = qvParams<M>;
    using Id = qvReverbId;
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::Length, offsetof(PRESET_REVERB_2, reverbLength),
                      [](M& m, float v) {
                          for (auto& channel : m.reverbChannels) channel.setLength(qvReverbLengthLaw<T>(v));
                      }),
        // The lines hold the longest pre-delay: a new time moves the read position.
        P::floatParam(Id::PreDelay, offsetof(PRESET_REVERB_2, preDelayMs),
                      [](M& m, float v) {
                          const float rate = m.getSampleRate();
                          const float exact = qvDelaySamplesExact(rate, v, kQvMaxReverbDelayMs);
                          for (auto& line : m.preDelayLines)
                              if (line) m.moveDelay(*line, exact, qvDelaySamples(rate, v, kQvMaxReverbDelayMs));
                      })
            .smoothed(kQvGlideMs),
        // The vibratos are set up at prepare; until then the depth only waits in the record.
        P::floatParam(Id::Modulation, offsetof(PRESET_REVERB_2, modulationDepth),
                      [](M& m, float v) {
                          for (auto& channel : m.reverbChannels)
                              if (channel.vibrato.isSetUp) channel.setModulationLin10(static_cast<T>(v));
                      }),
        P::floatParam(Id::Amount, offsetof(PRESET_REVERB_2, reverbAmount),
                      [](M& m, float v) {
                          m.wetGain = static_cast<T>(v) * T(0.01);
                          m.dryGain = T(1) - m.wetGain;
                      }).smoothed(),
        P::floatParam(Id::Damping, offsetof(PRESET_REVERB_2, damping),
                      [](M& m, float v) { m.dampingFilter.setFreq(static_cast<T>(10000.0f - 950.0f * v)); }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
void reverb_2<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_REVERB_2& r = this->record;
    this->rebuildAfterBlowUp([this] {
        for (auto* f : {&characterFilter1, &characterFilter2, &characterFilter3, &dampingFilter}) f->resetHistory();
    });
    const T rate = static_cast<T>(this->getSampleRate());
    characterFilter1.sampleRate = rate;
    characterFilter1.set(&r.character1);
    characterFilter2.sampleRate = rate;
    characterFilter2.set(&r.character2);
    characterFilter3.sampleRate = rate;
    characterFilter3.set(&r.character3);
    dampingFilter.setupLP(rate, T(3000), T(0.5));
    const int capacity = qvDelaySamples(this->getSampleRate(), kQvMaxReverbDelayMs, kQvMaxReverbDelayMs);
    for (int ch = 0; ch < 2; ++ch) {
        reverbChannels[ch].setup(rate, static_cast<T>(float(r.reverbLength)) * T(0.001), static_cast<T>(ch));
        preDelayLines[ch] = std::make_unique<qelcDelayline<T, Q>>();
        preDelayLines[ch]->reserve(capacity);
        preDelayLines[ch]->resize(capacity);
        preDelayLines[ch]->setDistance(qvDelaySamples(this->getSampleRate(), r.preDelayMs, kQvMaxReverbDelayMs));
    }
    wetGain = static_cast<T>(float(r.reverbAmount)) * T(0.01);
    dryGain = T(1) - wetGain;
    this->replayParams({qvReverbId::Length});
    // The vibrato of each network is set up here, for this rate; a rate change
    // sets it up again.
    r.modulationDepth = float(r.modulationDepth);
    for (auto& channel : reverbChannels) {
        channel.vibrato.isSetUp = false;
        channel.setModulationLin10(static_cast<T>(float(r.modulationDepth)));
    }
    this->replayParams({qvReverbId::Damping});
}

template <typename T, int Q>
void reverb_2<T, Q>::OnUnprepare()
{
    for (auto& line : preDelayLines) line.reset();
}

// The runs' end() reads the inputs the loops put, which the compiler cannot
// follow (n is at least 1).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <typename T, int Q>
void reverb_2<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (!preDelayLines[0] || !preDelayLines[1]) return;
    constexpr int kBlock = qelcReverbchannel<T, Q>::kBlock;
    bool blownUp = false;
    qvRunPairsThenChannels<kBlock>(
        channels, count, channelCount,
        // Both channels together: the networks answer a block from what their
        // lines hold, so the dampings and the module's own filters of both
        // channels run in one loop, each kind in one register; the vibratos
        // and the combs take the damped samples afterwards.
        [&](T* x0, T* x1, int n) {
            using V = qelPair<T>;
            constexpr int kCombs = 6, kAllpasses = 3;
            qelcReverbchannel<T, Q>& networkL = reverbChannels[0];
            qelcReverbchannel<T, Q>& networkR = reverbChannels[1];
            if (!networkL.linesAheadFit(kCombs, n) || !networkR.linesAheadFit(kCombs, n) || !networkL.vibrato.sweepable(n) ||
                !networkR.vibrato.sweepable(n))
                return false;
            T p[2][kBlock], r[2][kBlock];
            preDelayLines[0]->processBlock(x0, p[0], n);
            preDelayLines[1]->processBlock(x1, p[1], n);
            networkL.linesAhead(r[0], kCombs, kAllpasses, n);
            networkR.linesAhead(r[1], kCombs, kAllpasses, n);
            // The filters keep their inputs in block arrays of pairs, so that
            // the runs of a loop keep their output memories in registers: the
            // dampings, the vibratos' input filters and the first two character
            // filters in one loop; the vibratos' sweeps; their output filters
            // and the rest of the module's filters in another.
            constexpr int kMemory = 2 * (kBlock + 2);
            T dampingMemory[kMemory], inMemory[kMemory], outMemory[kMemory], memory1[kMemory], memory2[kMemory],
                memory3[kMemory], memory4[kMemory];
            T coloured[2 * kBlock], modulated[2 * kBlock];
            qelFilterRunPairs<T, Q> damping(networkL.damping, 0, networkR.damping, 0, dampingMemory);
            qelFilterRunPairs<T, Q> vibratoIn(networkL.vibrato.inputFilter, 0, networkR.vibrato.inputFilter, 0, inMemory);
            qelFilterRunPairs<T, Q> vibratoOut(networkL.vibrato.outputFilter, 0, networkR.vibrato.outputFilter, 0,
                                               outMemory);
            qelFilterRunPairs<T, Q> c1(characterFilter1, memory1), c2(characterFilter2, memory2),
                c3(characterFilter3, memory3), damp(dampingFilter, memory4);
            qelInterleave(p[0], p[1], damping.inputs(), n);
            qelInterleave(r[0], r[1], c1.inputs(), n);
            for (int i = 0; i < n; ++i) {
                const V a = damping.step(i, damping.input(i));
                vibratoIn.put(i, a);
                vibratoIn.step(i, a).store(modulated + 2 * i);
                const V c = c1.step(i, c1.input(i));
                c2.put(i, c);
                c3.put(i, c2.step(i, c));
            }
            qelDeinterleave(modulated, p[0], p[1], n);
            qelcVibrato<T, Q>::sweepPair(networkL.vibrato, 0, p[0], p[0], networkR.vibrato, 0, p[1], p[1], n);
            qelInterleave(p[0], p[1], vibratoOut.inputs(), n);
            for (int i = 0; i < n; ++i) {
                vibratoOut.step(i, vibratoOut.input(i)).store(modulated + 2 * i);
                const V c = c3.step(i, c3.input(i));
                damp.put(i, c);
                damp.step(i, c).store(coloured + 2 * i);
            }
            for (auto* run : {&damping, &vibratoIn, &vibratoOut, &c1, &c2, &c3, &damp}) run->end(n);
            qelDeinterleave(modulated, p[0], p[1], n);
            networkL.feedCombs(p[0], kCombs, n);
            networkR.feedCombs(p[1], kCombs, n);
            qelDeinterleave(coloured, r[0], r[1], n);
            qvReverbMix(x0, r[0], dryGain, wetGain, n, blownUp);
            qvReverbMix(x1, r[1], dryGain, wetGain, n, blownUp);
            return true;
        },
        // Each stage over a block in turn, its memories in registers.
        [&](T* x, int n, int ch) {
            T r[kBlock];
            preDelayLines[ch]->processBlock(x, r, n);
            reverbChannels[ch].processModulationBlock(r, r, n);
            qelFilterRun<T, Q, int> c1(characterFilter1, ch), c2(characterFilter2, ch), c3(characterFilter3, ch),
                damp(dampingFilter, ch);
            for (int i = 0; i < n; ++i) {
                const T c = damp.step2nd(c3.step2nd(c2.step2nd(c1.step2nd(r[i]))));
                x[i] = qvCheckedOutput(x[i] * dryGain + c * wetGain, blownUp);
            }
        });
    if (blownUp) this->reportBlownUp();
}
#pragma GCC diagnostic pop

void reverb_2_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<reverb_2>(stock); }

template class reverb_2<float, 0>;
template class reverb_2<double, 1>;
