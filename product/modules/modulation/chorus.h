// Chorus stomp box: per channel a swept delay line with feedback, three
// colouring filters on the delayed signal and a dry/wet blend.
#pragma once

#include "primitives/qelChorus/qelChorus.h"
#include "product/modules/frame/qvEffectLoop.h"

#pragma pack(push, 1)
struct PRESET_CHORUS {
    CHORUS_SET chorus;
    int32le reserved[8];

    PRESET_CHORUS() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PRESET_CHORUS) == 384, "the chorus record is 384 bytes");
static_assert(offsetof(PRESET_CHORUS, reserved) == 352);

// Factory values of the chorus record (the named fields only).
void qvChorusFactorySettings(PRESET_CHORUS& record);

template <typename T, int Q>
class chorus : public qvEffectFrame<T, Q, PRESET_CHORUS, 5, 1> {
public:
    using Frame = qvEffectFrame<T, Q, PRESET_CHORUS, 5, 1>;
    using Frame::OnParamFromCore;
    using Frame::OnParamToCore;

    explicit chorus(qelcGenericNative<T, Q>* engine) : Frame(engine) { this->OnSetPreset(nullptr, 0); }

    const char* getName() override { return "chorus"; }
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;

    qelcChorus<T, Q> blocks[2];

protected:
    void loadFactorySettings() override { qvChorusFactorySettings(this->record); }
};

void chorus_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class chorus<float, 0>;
extern template class chorus<double, 1>;
