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

template <typename T, int Q>
class fx_03 : public qvEffectFrame<T, Q, PRESET_FX_03, 5, 2> {
public:
    using Frame = qvEffectFrame<T, Q, PRESET_FX_03, 5, 2>;
    using Frame::OnParamFromCore;
    using Frame::OnParamToCore;

    explicit fx_03(qelcGenericNative<T, Q>* engine) : Frame(engine) { this->OnSetPreset(nullptr, 0); }

    const char* getName() override { return "fx_03"; }
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;

    qelcPhaser<T, Q> phaser;

protected:
    void loadFactorySettings() override { qvPhaserFactorySettings(this->record); }
};

void fx_03_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class fx_03<float, 0>;
extern template class fx_03<double, 1>;
