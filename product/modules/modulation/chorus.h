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

// Parameter ids of the chorus.
struct qvChorusId : qvSweptDelayId {};

template <typename T, int Q>
class chorus : public qvEffectFrame<chorus<T, Q>, T, Q, PRESET_CHORUS> {
public:
    using Frame = qvEffectFrame<chorus<T, Q>, T, Q, PRESET_CHORUS>;
    static constexpr qvModuleSpec<PRESET_CHORUS> kSpec{"chorus", kQvCategoryStompBoxes, kQvCategoryStompBoxes, 1,
                                                       &qvChorusFactorySettings};
    using Frame::Frame;
    static qvParamTable<chorus> paramTable();

    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    bool setupTweakableList(qelTweakSink* dialog) override;

    qelcChorus<T, Q> blocks[2];
};

void chorus_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class chorus<float, 0>;
extern template class chorus<double, 1>;
