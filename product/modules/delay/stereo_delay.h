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

template <typename T, int Q>
class stereo_delay : public qvEffectFrame<T, Q, PRESET_STEREO_DELAY, 1, 2> {
public:
    using Frame = qvEffectFrame<T, Q, PRESET_STEREO_DELAY, 1, 2>;
    using Frame::OnParamFromCore;
    using Frame::OnParamToCore;
    static constexpr float kLineSeconds = 0.15f;

    explicit stereo_delay(qelcGenericNative<T, Q>* engine) : Frame(engine) { this->OnSetPreset(nullptr, 0); }

    const char* getName() override { return "stereo_delay"; }
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;

    T levelGain[2] = {1, 1};
    T ambianceGain[2] = {1, 1};
    qelcGenfilter<T, Q> ambianceFilter[2];
    qelcDelayline<T, Q> delayLine[2];
    bool ambianceOn = true;

protected:
    void loadFactorySettings() override { qvStereoDelayFactorySettings(this->record); }

private:
    void setDelay(int channel, float ms) noexcept;
};

void stereo_delay_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class stereo_delay<float, 0>;
extern template class stereo_delay<double, 1>;
