// Stereo spatialiser: two static all-pass networks whose corners differ
// between left and right, an enhancer that delays the lows behind the highs,
// an optional short ambience per side and a final dry/wet mix.
#pragma once

#include "primitives/qelDelay/qelDelayline.h"
#include "primitives/qelDelay/qelPhaser.h"
#include "primitives/qelDelay/qelReverbchannel.h"
#include "product/modules/frame/qvEffectLoop.h"

#pragma pack(push, 1)
struct PRESET_FX_VOLUME {
    float32le depth1;  // wet share of network 1 in tenths (id 144)
    float32le depth2;  // wet share of network 2 in tenths (id 165)
    GENFILTER_SET coloring1;
    GENFILTER_SET coloring2;
    float32le enhancerFreq;   // Hz (id 127)
    float32le enhancerDelay;  // ms (id 128)
    float32le reverbLength;   // 0..3000 (id 24)
    float32le reverbAmount;   // percent (id 162)
    GENFILTER_SET ambienceColoringA;
    GENFILTER_SET ambienceColoringB;
    GENFILTER_SET ambienceColoringC;
    float32le dryPercent;  // 100 minus the mix of id 141
    int32le reserved[31];

    PRESET_FX_VOLUME() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PRESET_FX_VOLUME) == 332, "the spatialiser record is 332 bytes");
static_assert(offsetof(PRESET_FX_VOLUME, coloring2) == 44);
static_assert(offsetof(PRESET_FX_VOLUME, enhancerFreq) == 80);
static_assert(offsetof(PRESET_FX_VOLUME, ambienceColoringA) == 96);
static_assert(offsetof(PRESET_FX_VOLUME, dryPercent) == 204);

void qvSpatialiserFactorySettings(PRESET_FX_VOLUME& record);

// Parameter ids of the spatialiser.
struct qvSpatialiserId {
    static constexpr const qvParamFacts& ReverbLength = kQvParamReverbLength;
    static constexpr qvParamFacts EnhancerFreq = qvFloatFacts(127, "Enhancer frequency", 1000, 3000);
    static constexpr qvParamFacts EnhancerDelay = qvFloatFacts(128, "Enhancer delay", 0, 20);
    static constexpr const qvParamFacts& Mix = kQvParamDryWetMix;
    static constexpr const qvParamFacts& Depth = kQvParamDepth;
    static constexpr const qvParamFacts& ReverbAmount = kQvParamReverbAmount;
    static constexpr const qvParamFacts& FilterDb = kQvParamFilterAmount;
    static constexpr qvParamFacts Filter2Db = qvFloatFacts(164, "Filter 2 amount", -16, 16);
    static constexpr qvParamFacts Depth2 = qvFloatFacts(165, "Depth 2", 0, 10);
};

template <typename T, int Q>
class fx_volume : public qvEffectFrame<fx_volume<T, Q>, T, Q, PRESET_FX_VOLUME> {
public:
    using Frame = qvEffectFrame<fx_volume<T, Q>, T, Q, PRESET_FX_VOLUME>;
    static constexpr qvModuleSpec<PRESET_FX_VOLUME> kSpec{"fx_volume", kQvCategoryEffects, kQvCategoryEffects, 2,
                                                          &qvSpatialiserFactorySettings};
    using Frame::Frame;
    static qvParamTable<fx_volume> paramTable();

    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    // processSamples sample by sample, channel by channel: the reference the
    // pass form equals bit for bit. audio thread
    void processPlain(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    bool setupTweakableList(qelTweakSink* dialog) override;
    // Both enhancer lines delay the lows by ms (1 sample .. their length).
    void positionEnhancer(float ms) noexcept;

    qelcPhaser<T, Q> stereoLows;
    qelcPhaser<T, Q> stereoHighs;
    qelcDelayline<T, Q> enhancerLines[2];
    qelcGenfilter<T, Q> enhancerSplit;
    qelcReverbchannel<T, Q> ambience[2];
    qelcGenfilter<T, Q> ambienceFilterA;
    qelcGenfilter<T, Q> ambienceFilterB;
    qelcGenfilter<T, Q> ambienceFilterC;
    T ambienceMix = 0;
    T outputWet = 1;
    T outputDry = 0;

private:
    static constexpr int kPass = qelcReverbchannel<T, Q>::kBlock;
    template <typename C>
    bool runPass(T* const* data, int n, C channels) noexcept;
    bool fitsFused(int n) const noexcept;
    bool runPassFused(T* const* data, int n) noexcept;
};

void fx_volume_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class fx_volume<float, 0>;
extern template class fx_volume<double, 1>;
