/*
 * Runs up to two channels, each through its own compressor block, then through one shared make-up
 * gain. Both modules use the same record, chain and rows, and differ in how the output level
 * becomes that gain: compressor_simple divides it by the curve's gain at a reference level, while
 * the limiter takes it as it is. Curves therefore have to be built before the level is applied,
 * both on prepare and in rebuildCurves.
 */
#include "product/modules/dynamics/compressor_simple.h"

#include "primitives/qelBase/qelLog.h"

#include <cmath>

void qvCompressorSimpleFactorySettings(PRESET_SIMPLE_COMPRESSOR& r)
{
    r.blocks.thresholdDb = -48.0f;
    // This is the stored factor, not the knob position: factorToKnob shows it as 500 / 100 = 5.
    r.blocks.compression = 500.0f;
    r.blocks.attackMs = 100.0f;
    r.outputLevelDb = 0.0f;
}

void qvLimiterFactorySettings(PRESET_SIMPLE_COMPRESSOR& r)
{
    r.blocks.thresholdDb = -16.0f;
    r.blocks.compression = 5000.0f;
    r.blocks.attackMs = 50.0f;
    r.outputLevelDb = 0.0f;
}

template <typename T, int P>
void qvSimpleCompressorChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // The bound of 2 is the size of blocks; further channels pass unchanged.
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* d = channels[c].getData();
        qelcSimpleCompressor<T, P>& b = blocks[c];
        for (int i = 0; i < count; ++i) d[i] = qvCheckedOutput(b.process(d[i]) * makeUp, nonFiniteOutput);
    }
}

template <typename T, int Q>
qvParamTable<compressor_simple<T, Q>> compressor_simple<T, Q>::paramTable()
{
    using B = qvSimpleCompressorModule<compressor_simple<T, Q>, T, Q>;
    static const qvParamRow<compressor_simple> rows[] = {B::compressionRow(), B::thresholdRow(), B::speedRow(),
                                                         B::outputRow(kQvIdOutputLevel), B::meterRow()};
    return qvParamTable<compressor_simple>(rows);
}

template <typename T, int Q>
qvParamTable<limiter<T, Q>> limiter<T, Q>::paramTable()
{
    using B = qvSimpleCompressorModule<limiter<T, Q>, T, Q>;
    // The limiter's factory curve stands at 50, past the pedal's 0..10 knob.
    static const qvParamRow<limiter> rows[] = {B::compressionRow().range(0, 50), B::thresholdRow(), B::speedRow(),
                                               B::outputRow(kQvIdOutputLevel2), B::meterRow()};
    return qvParamTable<limiter>(rows);
}

template <typename T, int Q>
void compressor_simple<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->prepareChain();
    // Must follow prepareChain, because the make-up is derived from the curve through curveGain.
    applyOutputLevel(this->record.outputLevelDb);
}

// The limiter re-sends its level, which stores it cleaned.
template <typename T, int Q>
void limiter<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->prepareChain();
    this->replayParams({kQvIdOutputLevel2});
}

template <typename T, int Q>
void compressor_simple<T, Q>::applyOutputLevel(float dB)
{
    const float g = qelDbToGain(dB);
    // With dB = 0 and a curve gain of 0.25 here, makeUp becomes 1 / 0.25 = 4, and a level of 0.125
    // leaves at 0.125 x 0.25 x 4 = 0.125.
    const T r = this->chain.curveGain(T(0.125));
    const T makeUp = T(g) / r;
    // A NaN r fails the comparison, and a tiny r whose quotient overflows to infinity is caught by
    // isfinite; both fall back to the plain gain.
    this->chain.makeUp = r > T(0) && std::isfinite(makeUp) ? makeUp : T(g);
}

void compressor_simple_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<compressor_simple>(stock);
}

void limiter_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<limiter>(stock);
}

template class qvSimpleCompressorChain<float, 0>;
template class qvSimpleCompressorChain<double, 1>;
template class compressor_simple<float, 0>;
template class compressor_simple<double, 1>;
template class limiter<float, 0>;
template class limiter<double, 1>;
