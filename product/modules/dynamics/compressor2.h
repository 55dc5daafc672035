// Stereo-linked RMS compressor: the detector hears exactly what is compressed;
// with two channels both feed one key and get one gain.
#pragma once

#include "product/modules/dynamics/qvDynamicsIds.h"
#include "product/modules/frame/qvModuleFrame.h"

#include "primitives/qelFilter/qelCompressorRMS.h"

#pragma pack(push, 1)
struct PRESET_COMPRESSOR2 {
    float32le attackMs;       // id 206
    float32le releaseMs;      // id 207
    float32le thresholdDb;    // id 111
    float32le compression;    // id 110, factor
    float32le outputLevelDb;  // id 113
    int32le reserved[8];

    PRESET_COMPRESSOR2() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_COMPRESSOR2) == 52, "the compressor2 record is a stored format");
static_assert(offsetof(PRESET_COMPRESSOR2, thresholdDb) == 8);
static_assert(offsetof(PRESET_COMPRESSOR2, compression) == 12);
static_assert(offsetof(PRESET_COMPRESSOR2, outputLevelDb) == 16);
static_assert(offsetof(PRESET_COMPRESSOR2, reserved) == 20);

void qvCompressor2FactorySettings(PRESET_COMPRESSOR2& record);

// Rate, time constants, ratio and threshold of an RMS compressor from cleaned
// record values, and its running state cleared (every prepare).
template <typename T, int P>
void qvPrepareRmsCompressor(qelCompressorRMS<T, P>& c, T rate, float attackMs, float releaseMs, float thresholdDb,
                            float compression)
{
    c.setSampleRate(rate);
    c.setAttack(T(attackMs));
    c.setRelease(T(releaseMs));
    c.setCompression(compression);
    c.setThresh(T(thresholdDb));
    c.initRuntime();
}

template <typename T, int P>
class qvCompressor2Chain {
public:
    void prepare(const PRESET_COMPRESSOR2& r, T rate)
    {
        qvPrepareRmsCompressor(compressor, rate, r.attackMs, r.releaseMs, r.thresholdDb, r.compression);
    }
    // In place; one channel keys on 2 x², two on x0² + x1². audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    void rebuild() { qvRebuildBlock(*this); }

    qelCompressorRMS<T, P> compressor;
    bool nonFiniteOutput = false;
};

template <typename T, int Q>
class compressor2
    : public qvChainModuleFrame<compressor2<T, Q>, T, Q, PRESET_COMPRESSOR2, qvCompressor2Chain<T, Q>> {
public:
    using Frame = qvChainModuleFrame<compressor2<T, Q>, T, Q, PRESET_COMPRESSOR2, qvCompressor2Chain<T, Q>>;
    static constexpr qvModuleSpec<PRESET_COMPRESSOR2> kSpec{"compressor2", kQvCategoryEffects, kQvCategoryEffects, 1,
                                                            &qvCompressor2FactorySettings};
    using Frame::Frame;

    static qvParamTable<compressor2> paramTable();
    void OnPrepare() override;
};

void compressor2_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvCompressor2Chain<float, 0>;
extern template class qvCompressor2Chain<double, 1>;
extern template class compressor2<float, 0>;
extern template class compressor2<double, 1>;
