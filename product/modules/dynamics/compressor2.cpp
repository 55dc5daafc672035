/*
 * Scales one or two channels in place by a gain that a single RMS compressor computes once per
 * frame, so both channels of a frame get the same gain. The parameter rows act directly on that
 * compressor object, which also holds the output gain that process reads.
 */
#include "product/modules/dynamics/compressor2.h"

#include "primitives/qelBase/qelLog.h"

void qvCompressor2FactorySettings(PRESET_COMPRESSOR2& r)
{
    r.attackMs = 10.0f;
    r.releaseMs = 100.0f;
    r.thresholdDb = -24.0f;
    r.compression = 4.0f;
    r.outputLevelDb = 0.0f;
}

template <typename T, int P>
void qvCompressor2Chain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    qelCompressorRMS<T, P>& c = compressor;
    // Copied once, so the output gain stays constant through the call.
    const T out = c.outputGain;
    T* a = channels[0].getData();
    if (channelCount == 1) {
        for (int i = 0; i < count; ++i) {
            const T x = a[i];
            // Doubling the square gives one channel the key that two identical channels would
            // give: a sample of 0.5 yields 2 x 0.25 = 0.5, just as 0.25 + 0.25 does. The threshold
            // thus acts alike in mono and stereo.
            const T g = c.gainForKey(T(2) * x * x);
            a[i] = qvCheckedOutput(x * g * out, nonFiniteOutput);
        }
        return;
    }
    // With more than two channels, the first two are processed and the others stay untouched.
    T* b = channels[1].getData();
    for (int i = 0; i < count; ++i) {
        const T x0 = a[i], x1 = b[i];
        const T g = c.gainForKey(x0 * x0 + x1 * x1);
        a[i] = qvCheckedOutput(x0 * g * out, nonFiniteOutput);
        b[i] = qvCheckedOutput(x1 * g * out, nonFiniteOutput);
    }
}

template <typename T, int Q>
void compressor2<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->prepareChain();
    // qvPrepareRmsCompressor sets rate, times, ratio and threshold but not outputGain, so the
    // level is replayed here.
    this->replayParams({kQvIdOutputLevel});
}

template <typename T, int Q>
qvParamTable<compressor2<T, Q>> compressor2<T, Q>::paramTable()
{
    using M = compressor2<T, Q>;
    using R = PRESET_COMPRESSOR2;
    using P = qvParams<M>;
    static const qvParamRow<M> rows[] = {
        P::floatParam(kQvIdCompression, offsetof(R, compression),
                      [](M& m, float v) { m.chain.compressor.setCompression(v); }).smoothed(),
        P::floatParam(kQvIdThreshold, offsetof(R, thresholdDb), [](M& m, float v) { m.chain.compressor.setThresh(T(v)); }),
        P::floatParam(kQvIdAttack, offsetof(R, attackMs), [](M& m, float v) { m.chain.compressor.setAttack(T(v)); }),
        P::floatParam(kQvIdRelease, offsetof(R, releaseMs), [](M& m, float v) { m.chain.compressor.setRelease(T(v)); }),
        P::floatParam(kQvIdOutputLevel, offsetof(R, outputLevelDb),
                      [](M& m, float v) { m.chain.compressor.outputGain = T(qelDbToGain(v)); }).smoothed(),
        P::meterParam(kQvIdMeter, [](M& m) { return static_cast<float>(m.chain.compressor.meterReading()); }),
    };
    return qvParamTable<M>(rows);
}

void compressor2_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<compressor2>(stock);
}

// The member templates are defined in this source, so these pairs must match the header's extern
// template lines.
template class qvCompressor2Chain<float, 0>;
template class qvCompressor2Chain<double, 1>;
template class compressor2<float, 0>;
template class compressor2<double, 1>;
