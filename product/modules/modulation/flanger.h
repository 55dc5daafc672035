// Flanger stomp box: two swept delay stages in series (the second faster,
// shallower and shorter, feeding back with the opposite sign), each wet path a
// tone stack, then a fixed low pass and an output level.
#pragma once

#include "primitives/qelChorus/qelChorus.h"
#include "product/modules/frame/qvEffectLoop.h"

#pragma pack(push, 1)
struct PRESET_FLANGER {
    CHORUS_SET stage1;
    CHORUS_SET stage2;
    float32le outputDb;
    int32le reserved[4];

    PRESET_FLANGER() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PRESET_FLANGER) == 724, "the flanger record is 724 bytes");
static_assert(offsetof(PRESET_FLANGER, stage2) == 352);
static_assert(offsetof(PRESET_FLANGER, outputDb) == 704);

void qvFlangerFactorySettings(PRESET_FLANGER& record);

// Parameter ids of the flanger.
struct qvFlangerId : qvSweptDelayId {
    static constexpr const qvParamFacts& Output = kQvParamEffectOutputLevel;
    static constexpr qvParamFacts Mix2 = qvFloatFacts(203, "Dry/wet mix (No 2)", 0, 100);
};

template <typename T, int Q>
class flanger : public qvEffectFrame<flanger<T, Q>, T, Q, PRESET_FLANGER> {
public:
    using Frame = qvEffectFrame<flanger<T, Q>, T, Q, PRESET_FLANGER>;
    static constexpr qvModuleSpec<PRESET_FLANGER> kSpec{"flanger", kQvCategoryStompBoxes, kQvCategoryStompBoxes, 1,
                                                        &qvFlangerFactorySettings};
    using Frame::Frame;
    using Frame::OnParamToCore;
    static qvParamTable<flanger> paramTable();

    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    // Stage 2's delay, feedback, speed and depth words follow the words stage 1
    // stores for the value sent (after the feedback and speed laws) by fixed
    // factors; set here before the frame's rows store stage 1's word and run
    // the action, which sets both stages up.
    bool OnParamToCore(int id, float f, int i, bool b) override;

    // Both channels' wet paths run on the channel-0 blocks' tone stacks (their
    // two channel states), in lockstep; the channel-1 blocks' stay unused.
    qelcChorus<T, Q> stage1[2];
    qelcChorus<T, Q> stage2[2];
    qelcGenfilter<T, Q> outputFilter;
    T outputGain = T(1);

private:
    // One stage over n samples of the channels C names, in place.
    template <typename C>
    void runStage(qelcChorus<T, Q>* stage, T* const* data, int n, C channels) noexcept;
    template <typename C>
    bool runOutput(T* const* data, int n, C channels) noexcept;
};

void flanger_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class flanger<float, 0>;
extern template class flanger<double, 1>;
