// One passive tone stack as a module: bass, mid and treble act at once; the
// circuit (tone-stack id, chosen in the tone-stack chooser) at the next prepare.
#pragma once

#include "product/modules/utility/utl_levels.h"

#pragma pack(push, 1)
struct PRESET_UTL_TONESTACK {
    TONESTACK_SET tonestack;  // edited in place by the chooser
    int32le reserved[16];     // written 0, never read

    PRESET_UTL_TONESTACK() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_UTL_TONESTACK) == 212, "the tone-stack module record is a stored format");
static_assert(offsetof(PRESET_UTL_TONESTACK, reserved) == 148);

template <typename T, int Q>
class utl_tonestack : public qvAmpFrame<T, Q, PRESET_UTL_TONESTACK, kQvCategoryTools, 1> {
public:
    explicit utl_tonestack(qelcGenericNative<T, Q>* engine)
        : qvAmpFrame<T, Q, PRESET_UTL_TONESTACK, kQvCategoryTools, 1>(engine)
    {
        this->OnSetPreset(nullptr, 0);
    }

    const char* getName() override { return "utl_tonestack"; }
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;

    qelcTonestack<T, Q> tonestack;

protected:
    void loadFactorySettings() override;
};

void utl_tonestack_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class utl_tonestack<float, 0>;
extern template class utl_tonestack<double, 1>;
