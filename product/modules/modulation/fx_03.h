// Phaser stomp box: six first-order all-pass sections swept by an LFO (a sine
// through all six, or a ramp through two faded groups of three half a cycle
// apart), with feedback, a colour filter and a dry/wet mix.
#pragma once

#include "primitives/qelDelay/qelPhaser.h"
#include "product/modules/frame/qvEffectLoop.h"

#pragma pack(push, 1)
struct PRESET_FX_03 {
    PHASER_SET phaser;
    int32le reserved[4];

    PRESET_FX_03() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PRESET_FX_03) == 120, "the phaser record is 120 bytes");
static_assert(offsetof(PRESET_FX_03, reserved) == 104);

void qvPhaserFactorySettings(PRESET_FX_03& record);

// Parameter ids of the phaser.
struct qvPhaserId {
    static constexpr qvParamFacts FromHz = qvFloatFacts(29, "From frequency", 100, 500);
    static constexpr qvParamFacts ToHz = qvFloatFacts(30, "To frequency", 200, 2000);
    static constexpr qvParamFacts LfoRate = qvFloatFacts(31, "LFO rate", 0, 10);
    static constexpr const qvParamFacts& Feedback = kQvParamFeedback;
    static constexpr const qvParamFacts& Depth = kQvParamDepth;
    static constexpr const qvParamFacts& Width = kQvParamStereoWidth;
    static constexpr const qvParamFacts& FilterDb = kQvParamFilterAmount;
    enum : int { Sine = 185 };
};

template <typename T, int Q>
class fx_03 : public qvEffectFrame<fx_03<T, Q>, T, Q, PRESET_FX_03> {
public:
    using Frame = qvEffectFrame<fx_03<T, Q>, T, Q, PRESET_FX_03>;
    static constexpr qvModuleSpec<PRESET_FX_03> kSpec{"fx_03", kQvCategoryStompBoxes, kQvCategoryStompBoxes, 2,
                                                      &qvPhaserFactorySettings};
    using Frame::Frame;
    using Frame::OnParamFromCore;
    static qvParamTable<fx_03> paramTable();

    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    // Id 185 reads back whether the sweep type is the sine (0).
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;
    bool setupTweakableList(qelTweakSink* dialog) override;

    qelcPhaser<T, Q> phaser;
};

void fx_03_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class fx_03<float, 0>;
extern template class fx_03<double, 1>;
