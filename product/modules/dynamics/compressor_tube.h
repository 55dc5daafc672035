// Tube compressor: input triode, the RMS compressor's gain, output triode and
// output transformer. The detector listens to the input stage through a high
// pass (10 Hz, or 200 Hz with the bass cut); saturation drives both stages
// harder and scales their outputs back by the inverse.
#pragma once

#include "product/modules/dynamics/compressor2.h"
#include "product/modules/frame/qvRampedGain.h"

#include "primitives/qelModeling/qelTransformer.h"
#include "primitives/qelTube/qelTube.h"

#pragma pack(push, 1)
struct PRESET_COMPRESSOR_TUBE {
    float32le attackMs;       // id 206
    float32le releaseMs;      // id 207
    float32le thresholdDb;    // id 111
    float32le compression;    // id 110, factor
    TUBE_SET inputStage;
    TUBE_SET outputStage;
    TRANSFORMER_SET transformer;
    float32le saturation;     // id 208, 0..10
    boolxe bassCut;           // id 19
    float32le outputLevelDb;  // id 113; applied 12 dB higher
    int32le reserved[32];

    PRESET_COMPRESSOR_TUBE() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_COMPRESSOR_TUBE) == 592, "the tube compressor record is a stored format");
static_assert(offsetof(PRESET_COMPRESSOR_TUBE, inputStage) == 16);
static_assert(offsetof(PRESET_COMPRESSOR_TUBE, outputStage) == 196);
static_assert(offsetof(PRESET_COMPRESSOR_TUBE, transformer) == 376);
static_assert(offsetof(PRESET_COMPRESSOR_TUBE, saturation) == 452);
static_assert(offsetof(PRESET_COMPRESSOR_TUBE, bassCut) == 456);
static_assert(offsetof(PRESET_COMPRESSOR_TUBE, outputLevelDb) == 460);
static_assert(offsetof(PRESET_COMPRESSOR_TUBE, reserved) == 464);

void qvCompressorTubeFactorySettings(PRESET_COMPRESSOR_TUBE& record);

template <typename T, int P>
class qvCompressorTubeChain {
public:
    // Stages, transformer, detector filter at 10 Hz and the compressor from r;
    // saturation, bass cut and output level are the owner's to send.
    void prepare(const PRESET_COMPRESSOR_TUBE& r, T rate);
    // The gains ramp over `samples` (0: at once).
    void setSaturation(float value, int samples = 0)
    {
        drive.set(T(value + 0.1f), samples);
        makeUp.set(T(1.0f / (value + 0.1f)), samples);
    }
    void setBassCut(bool on) { detectorFilter.setFreq(T(on ? 200 : 10)); }
    void setCompression(float k, int samples = 0)
    {
        compression.set(T(k), samples);
        if (samples <= 0) compressor.setCompression(k);
    }
    void setOutputLevel(float dB, int samples = 0)
    {
        compressor.outputGain = T(qelDbToGain(dB + 12.0f));
        outputGain.set(compressor.outputGain, samples);
    }

    // In place; with two channels one gain serves both. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    template <typename C>
    void run(T* left, T* right, int count, C c) noexcept;
    void rebuild() { qvRebuildBlock(*this); }

    qelCompressorRMS<T, P> compressor;
    qelcTube3<T, P> inputStage;
    qelcTube3<T, P> outputStage;
    qelcTransformer<T, P> transformer;
    qelcGenfilter<T, P> detectorFilter{1, T(44100)};
    // Chunk buffers, two chunks in flight: the input stage's output (both
    // channels interleaved) and the detector keys, then the gains.
    static constexpr int kChunk = 64;
    alignas(16) T shaped[2][2 * kChunk];
    T key[2][kChunk];
    // The stages' four lanes of a chunk's frames, in and out.
    T frames[4 * kChunk];
    qvRampedGain<T> drive{T(1)};
    qvRampedGain<T> makeUp{T(1)};
    qvRampedGain<T> outputGain{T(1)};  // ramps to compressor.outputGain
    qvRampedGain<T> compression{T(1)};  // the compressor's factor
    T ratios[kChunk];                   // the keys' ratios while the factor ramps
    bool nonFiniteOutput = false;
};

template <typename T, int Q>
class compressor_tube : public qvChainModuleFrame<compressor_tube<T, Q>, T, Q, PRESET_COMPRESSOR_TUBE,
                                                  qvCompressorTubeChain<T, Q>> {
public:
    using Frame =
        qvChainModuleFrame<compressor_tube<T, Q>, T, Q, PRESET_COMPRESSOR_TUBE, qvCompressorTubeChain<T, Q>>;
    static constexpr qvModuleSpec<PRESET_COMPRESSOR_TUBE> kSpec{"compressor_tube", kQvCategoryEffects,
                                                                kQvCategoryEffects, 1, &qvCompressorTubeFactorySettings};
    using Frame::Frame;

    static qvParamTable<compressor_tube> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;
};

void compressor_tube_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvCompressorTubeChain<float, 0>;
extern template class qvCompressorTubeChain<double, 1>;
extern template class compressor_tube<float, 0>;
extern template class compressor_tube<double, 1>;
