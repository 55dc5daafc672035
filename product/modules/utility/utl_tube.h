// One triode stage as a module: input level, the stage at full supply, a
// one-pole 25 Hz high pass and an output level. The stage's record is edited
// in the tube editor and takes effect at the next prepare.
#pragma once

#include "product/modules/utility/utl_levels.h"

#pragma pack(push, 1)
struct PRESET_UTL_TUBE {
    float32le inputLevel;   // id 202, dB
    TUBE_SET tube;          // edited in place by the tube editor
    float32le outputLevel;  // id 28, dB
    int32le reserved[16];   // written 0, never read

    PRESET_UTL_TUBE() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_UTL_TUBE) == 252, "the tube module record is a stored format");
static_assert(offsetof(PRESET_UTL_TUBE, tube) == 4);
static_assert(offsetof(PRESET_UTL_TUBE, outputLevel) == 184);
static_assert(offsetof(PRESET_UTL_TUBE, reserved) == 188);

template <typename T, int Q>
class utl_tube : public qvAmpFrame<T, Q, PRESET_UTL_TUBE, kQvCategoryTools, 1> {
public:
    explicit utl_tube(qelcGenericNative<T, Q>* engine)
        : qvAmpFrame<T, Q, PRESET_UTL_TUBE, kQvCategoryTools, 1>(engine), highPass(1, T(44100))
    {
        this->OnSetPreset(nullptr, 0);
    }

    const char* getName() override { return "utl_tube"; }
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;

    qelcTube3<T, Q> tube;
    qelcGenfilter<T, Q> highPass;  // only its one-pole high-pass path
    T inputGain = T(1);
    T outputGain = T(1);

protected:
    void loadFactorySettings() override;
};

void utl_tube_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class utl_tube<float, 0>;
extern template class utl_tube<double, 1>;
