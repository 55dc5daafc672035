// Simple compressor and limiter: one soft-knee table compressor per channel,
// both set up from the record's leading SIMPLECOMPRESSOR_SET, and an output
// gain after them. No stereo link; the meter follows channel 0.
#pragma once

#include "product/modules/dynamics/qvDynamicsIds.h"
#include "product/modules/frame/qvModuleFrame.h"

#include "primitives/qelFilter/qelSimpleCompressor.h"

// The record of both modules (80 bytes).
#pragma pack(push, 1)
struct PRESET_SIMPLE_COMPRESSOR {
    SIMPLECOMPRESSOR_SET blocks;  // threshold (id 111), compression factor (id 110), speed (id 262)
    float32le outputLevelDb;      // id 113 (compressor) or 229 (limiter)
    int32le reserved[8];

    PRESET_SIMPLE_COMPRESSOR() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

using PRESET_COMPRESSOR_SIMPLE = PRESET_SIMPLE_COMPRESSOR;
using PRESET_LIMITER = PRESET_SIMPLE_COMPRESSOR;

static_assert(sizeof(PRESET_SIMPLE_COMPRESSOR) == 80, "the simple compressor and limiter record is a stored format");
static_assert(offsetof(PRESET_SIMPLE_COMPRESSOR, blocks) == 0);
static_assert(offsetof(PRESET_SIMPLE_COMPRESSOR, outputLevelDb) == 44);
static_assert(offsetof(PRESET_SIMPLE_COMPRESSOR, reserved) == 48);

void qvCompressorSimpleFactorySettings(PRESET_SIMPLE_COMPRESSOR& record);
void qvLimiterFactorySettings(PRESET_SIMPLE_COMPRESSOR& record);

// Compression knob 0..10 to the stored curve factor: 100 x value, at least 1 (NaN gives 1).
inline float qvCompressionFactor(float value) noexcept
{
    const float k = 100.0f * value;
    return k > 1.0f ? k : 1.0f;
}

template <typename T, int P>
class qvSimpleCompressorChain {
public:
    // Curves and detectors from the record, detector levels cleared (every prepare).
    void prepare(const PRESET_SIMPLE_COMPRESSOR& r, T rate) { setup(rate, r.blocks, true); }
    void setup(T rate, const SIMPLECOMPRESSOR_SET& set, bool resetLevel)
    {
        for (auto& b : blocks) b.setup(rate, &set, resetLevel);
    }
    void setSpeedMs(T ms)
    {
        for (auto& b : blocks) b.setSpeedMs(ms);
    }
    // Gain of channel 0's curve at a detector level (1 before the first set-up).
    T curveGain(T level) const { return blocks[0].tableReady ? blocks[0].gainTable.lookupUpValue(level, 0) : T(1); }
    // Channel 0's gain in dB by the level law; 0 before the first set-up.
    float meterDb() const
    {
        return blocks[0].tableReady ? qelGainToDb(static_cast<float>(blocks[0].currentGain())) : 0.0f;
    }

    // In place, each channel on its own block. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    void rebuild() { qvRebuildBlock(*this); }

    qelcSimpleCompressor<T, P> blocks[2];
    T makeUp = 1;
    bool nonFiniteOutput = false;
};

// The two modules differ in the output-level id and its law, and in defaults.
// M gives kSpec, paramTable() (rows from simpleCompressorRows) and
// applyOutputLevel(float cleaned dB).
template <typename M, typename T, int Q>
class qvSimpleCompressorModule
    : public qvChainModuleFrame<M, T, Q, PRESET_SIMPLE_COMPRESSOR, qvSimpleCompressorChain<T, Q>> {
public:
    using Frame = qvChainModuleFrame<M, T, Q, PRESET_SIMPLE_COMPRESSOR, qvSimpleCompressorChain<T, Q>>;
    using Frame::Frame;

    // Both curves from the record (their detector levels kept), then the make-up.
    void rebuildCurves()
    {
        this->chain.setup(this->rate(), this->record.blocks, false);
        static_cast<M&>(*this).applyOutputLevel(this->record.outputLevelDb);
    }

protected:
    // The rows both modules declare: compression, threshold, speed, the output
    // level under the module's own id, and the meter.
    using Row = qvParamRow<M>;
    using P = qvParams<M>;
    static float factorToKnob(float factor) { return factor / 100.0f; }
    static Row compressionRow()
    {
        return P::floatParam(kQvIdCompression, offsetof(PRESET_SIMPLE_COMPRESSOR, blocks.compression),
                             [](M& m, float) { m.rebuildCurves(); })
            .laws(&qvCompressionFactor, &factorToKnob);
    }
    static Row thresholdRow()
    {
        return P::floatParam(kQvIdThreshold, offsetof(PRESET_SIMPLE_COMPRESSOR, blocks.thresholdDb),
                             [](M& m, float) { m.rebuildCurves(); });
    }
    static Row speedRow()
    {
        return P::floatParam(kQvIdAttackSpeed, offsetof(PRESET_SIMPLE_COMPRESSOR, blocks.attackMs),
                             [](M& m, float ms) { m.chain.setSpeedMs(T(ms)); });
    }
    static Row outputRow(const qvParamFacts& id)
    {
        return P::floatParam(id, offsetof(PRESET_SIMPLE_COMPRESSOR, outputLevelDb),
                             [](M& m, float dB) { m.applyOutputLevel(dB); })
            .smoothed();
    }
    static Row meterRow()
    {
        return P::meterParam(kQvIdMeter, [](M& m) { return m.chain.meterDb(); });
    }
};

template <typename T, int Q>
class compressor_simple : public qvSimpleCompressorModule<compressor_simple<T, Q>, T, Q> {
public:
    static constexpr qvModuleSpec<PRESET_SIMPLE_COMPRESSOR> kSpec{"compressor_simple", kQvCategoryStompBoxes,
                                                                  kQvCategoryStompBoxes, 1,
                                                                  &qvCompressorSimpleFactorySettings};
    using qvSimpleCompressorModule<compressor_simple<T, Q>, T, Q>::qvSimpleCompressorModule;

    static qvParamTable<compressor_simple> paramTable();
    void OnPrepare() override;
    // G / r, r the curve's gain at 0.125: a steady level of 0.125 leaves at the
    // output level. A curve that is 0 there (compression 0, lowest threshold)
    // keeps G instead of dividing by zero.
    void applyOutputLevel(float dB);
};

template <typename T, int Q>
class limiter : public qvSimpleCompressorModule<limiter<T, Q>, T, Q> {
public:
    static constexpr qvModuleSpec<PRESET_SIMPLE_COMPRESSOR> kSpec{"limiter", kQvCategoryStompBoxes,
                                                                  kQvCategoryStompBoxes, 1, &qvLimiterFactorySettings};
    using qvSimpleCompressorModule<limiter<T, Q>, T, Q>::qvSimpleCompressorModule;

    static qvParamTable<limiter> paramTable();
    void OnPrepare() override;
    void applyOutputLevel(float dB) { this->chain.makeUp = T(qelDbToGain(dB)); }
};

void compressor_simple_register(std::vector<MODULE_CORE_INFO>& stock);
void limiter_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvSimpleCompressorChain<float, 0>;
extern template class qvSimpleCompressorChain<double, 1>;
extern template class compressor_simple<float, 0>;
extern template class compressor_simple<double, 1>;
extern template class limiter<float, 0>;
extern template class limiter<double, 1>;
