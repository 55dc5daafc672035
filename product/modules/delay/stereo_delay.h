// Stereo delay: each channel its own delay (up to 0.15 s) and level, with an
// optional ambiance stage that makes a channel duller and quieter the longer
// its delay. No feedback and no dry signal.
#pragma once

#include "primitives/qelDelay/qelDelayline.h"
#include "product/modules/frame/qvEffectLoop.h"

#pragma pack(push, 1)
struct PRESET_STEREO_DELAY {
    float32le levelLeftDb;   // id 129; the lowest float silences
    float32le levelRightDb;  // id 130
    float32le delayLeftMs;   // id 140
    float32le delayRightMs;  // id 232
    int32le ambiance;        // 2006 on (id 19)
    unsigned char reserved1[36];
    unsigned char reserved2[36];
    int32le reserved[16];

    PRESET_STEREO_DELAY() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PRESET_STEREO_DELAY) == 156, "the stereo delay record is 156 bytes");
static_assert(offsetof(PRESET_STEREO_DELAY, ambiance) == 16);
static_assert(offsetof(PRESET_STEREO_DELAY, reserved) == 92);

void qvStereoDelayFactorySettings(PRESET_STEREO_DELAY& record);

// Parameter ids of the stereo delay.
struct qvStereoDelayId {
    static constexpr const qvParamFacts& Ambiance = kQvParamFeature1;
    static constexpr const qvParamFacts& DelayLeft = kQvParamDelay;
    static constexpr qvParamFacts DelayRight = qvFloatFacts(232, "Delay 2", 0, 100);
    enum : int { LevelLeft = 129, LevelRight = 130 };
};

template <typename T, int Q>
class stereo_delay : public qvEffectFrame<stereo_delay<T, Q>, T, Q, PRESET_STEREO_DELAY> {
public:
    using Frame = qvEffectFrame<stereo_delay<T, Q>, T, Q, PRESET_STEREO_DELAY>;
    static constexpr qvModuleSpec<PRESET_STEREO_DELAY> kSpec{"stereo_delay", kQvCategoryEffects, kQvCategoryEffects, 2,
                                                             &qvStereoDelayFactorySettings};
    static constexpr float kLineSeconds = 0.15f;
    using Frame::Frame;
    static qvParamTable<stereo_delay> paramTable();

    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    void setDelay(int channel, float ms) noexcept;
    void setLevel(int channel, float dB) noexcept;

    T levelGain[2] = {1, 1};
    T ambianceGain[2] = {1, 1};
    qelcGenfilter<T, Q> ambianceFilter[2];
    qelcDelayline<T, Q> delayLine[2];
    bool ambianceOn = true;
};

void stereo_delay_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class stereo_delay<float, 0>;
extern template class stereo_delay<double, 1>;
