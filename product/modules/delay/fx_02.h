// Reverb with echo: per channel an echo loop (a delay line whose filtered
// output feeds back into it) and a pre-delay feed one reverb network (damping,
// four combs, two diffusion lines), coloured by three character filters and
// mixed with the input. The echo is heard only through the reverb.
#pragma once

#include "primitives/qelDelay/qelDelayline.h"
#include "primitives/qelDelay/qelReverbchannel.h"
#include "product/modules/delay/reverb_2.h"
#include "product/modules/frame/qvEffectLoop.h"

#include <memory>

#pragma pack(push, 1)
struct PRESET_FX_02 {
    float32le reverbLength;  // 0..3000 (id 24)
    float32le reverbAmount;  // percent (id 162)
    float32le preDelayMs;    // id 140
    GENFILTER_SET character1;
    GENFILTER_SET character2;
    GENFILTER_SET character3;
    float32le echoFeedback;  // 0..10 (id 142)
    float32le echoAmountDb;  // -24..0 (id 72)
    float32le echoMs;        // id 70
    GENFILTER_SET echoFilter;
    int32le reserved[8];

    PRESET_FX_02() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PRESET_FX_02) == 200, "the echo reverb record is 200 bytes");
static_assert(offsetof(PRESET_FX_02, echoFeedback) == 120);
static_assert(offsetof(PRESET_FX_02, echoMs) == 128);
static_assert(offsetof(PRESET_FX_02, echoFilter) == 132);
static_assert(offsetof(PRESET_FX_02, reserved) == 168);

void qvEchoReverbFactorySettings(PRESET_FX_02& record);

// Parameter ids of the echo reverb.
struct qvEchoReverbId {
    static constexpr const qvParamFacts& Length = kQvParamReverbLength;
    static constexpr qvParamFacts EchoAmount = qvFloatFacts(72, "Echo amount", -24, 0);
    static constexpr const qvParamFacts& PreDelay = kQvParamDelay;
    static constexpr const qvParamFacts& Feedback = kQvParamFeedback;
    static constexpr const qvParamFacts& Amount = kQvParamReverbAmount;
    enum : int { EchoTime = 70 };
};

template <typename T, int Q>
class fx_02 : public qvReverbFrame<fx_02<T, Q>, T, Q, PRESET_FX_02> {
public:
    using Frame = qvReverbFrame<fx_02<T, Q>, T, Q, PRESET_FX_02>;
    static constexpr qvModuleSpec<PRESET_FX_02> kSpec{"fx_02", kQvCategoryEffects, kQvCategoryEffects, 2,
                                                      &qvEchoReverbFactorySettings};
    using Frame::Frame;
    using Frame::setupTweakableItem;
    static qvParamTable<fx_02> paramTable();

    void OnPrepare() override;
    void OnUnprepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    void setEchoAmount(float dB) noexcept;
    // A loop gain above 1 would run away: the feedback used is at most 10 either way.
    void setEchoFeedback(float value) noexcept;
    // The lines hold the longest time: a new time only empties and re-sizes them.
    void resizeLines(std::unique_ptr<qelcDelayline<T, Q>>* lines, float ms) noexcept;

    // Both channels' block at once when the echoes and the networks' lines allow
    // (else false, untouched).
    bool runBlockPair(T* x0, T* x1, int n, bool& blownUp) noexcept;

    std::unique_ptr<qelcDelayline<T, Q>> preDelayLines[2];
    qelcReverbchannel<T, Q> reverbChannels[2];
    qelcGenfilter<T, Q> characterFilter1;
    qelcGenfilter<T, Q> characterFilter2;
    qelcGenfilter<T, Q> characterFilter3;
    qelcGenfilter<T, Q> echoLoopFilter;
    T echoFeedbackGain = 0;
    T echoAmountGain = 0;
    T echoState[2] = {0, 0};
    std::unique_ptr<qelcDelayline<T, Q>> echoLines[2];
    T wetGain = 0;
    T dryGain = 1;
};

void fx_02_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class fx_02<float, 0>;
extern template class fx_02<double, 1>;
