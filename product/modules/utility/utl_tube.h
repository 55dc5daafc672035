// One triode stage as a module: input level, the stage at full supply, a
// one-pole 25 Hz high pass and an output level. The stage's record is edited
// in the tube editor and takes effect at the next prepare.
#pragma once

#include "primitives/qelTube/qelTube.h"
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

struct qvTubeStageId {
    static constexpr qvParamFacts InputLevel = qvFloatFacts(202, "Input level", -32, 32);
    static constexpr const qvParamFacts& OutputLevel = kQvParamOutputLevel;
};

// Input 0 dB, output -16 dB, the stage from tube template 1 ("12AX7 / ECC83 Triode (Syl)").
void qvTubeStageFactorySettings(PRESET_UTL_TUBE& record);

template <typename T, int Q>
class utl_tube : public qvModuleFrame<utl_tube<T, Q>, T, Q, PRESET_UTL_TUBE> {
public:
    static constexpr qvModuleSpec<PRESET_UTL_TUBE> kSpec{"utl_tube", kQvCategoryTools, kQvCategoryTools, 1,
                                                         &qvTubeStageFactorySettings};
    explicit utl_tube(qelcGenericNative<T, Q>* engine)
        : qvModuleFrame<utl_tube<T, Q>, T, Q, PRESET_UTL_TUBE>(engine), highPass(1, T(44100))
    {
    }

    static qvParamTable<utl_tube> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    // The panel's tube editor: the module's stage record, itself, its live stage, "Apply" on, feedback slider kept.
    void setupTweakableItem(TweakModuleTubeV2* editor, int index) override;
    using qelcModuleCore<T, Q>::setupTweakableItem;
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;

    qelcTube3<T, Q> tube;
    qelcGenfilter<T, Q> highPass;  // only its one-pole high-pass path
    T inputGain = T(1);
    T outputGain = T(1);
};

void utl_tube_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class utl_tube<float, 0>;
extern template class utl_tube<double, 1>;
