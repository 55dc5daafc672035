// Meridian power amp: the back half of the Meridian amplifier chain fed from
// the input/output stage: the input joins the feedback from the presence
// network, then V3A, V3B, the driver shelves, the push-pull output stage with
// supply sag and the output transformer, with plain (not oversampled) triodes
// and V3A unsagged. The record keeps the amplifier's reverb settings and hands
// them back, but no step here runs a reverb, so none is made or loaded.
#pragma once

#include "product/modules/amps/amp_harlundMeridian.h"

// The power amp stores the amplifier's record.
using PRESET_POWER_HARLUNDMERIDIAN = PRESET_AMP_HARLUNDMERIDIAN;
static_assert(sizeof(PRESET_POWER_HARLUNDMERIDIAN) == 2696, "the Meridian power amp record is a stored format");

// Writes the power amp's factory settings over record (named fields only; the
// five preamp stages keep what they hold).
void qvMeridianPowerAmpFactorySettings(PRESET_POWER_HARLUNDMERIDIAN& record);

template <typename T, int Q>
class power_harlundMeridian : public qvChainModuleFrame<power_harlundMeridian<T, Q>, T, Q,
                                                        PRESET_POWER_HARLUNDMERIDIAN, qvMeridianChain<T, Q, T>> {
public:
    using Frame =
        qvChainModuleFrame<power_harlundMeridian<T, Q>, T, Q, PRESET_POWER_HARLUNDMERIDIAN, qvMeridianChain<T, Q, T>>;
    static constexpr qvModuleSpec<PRESET_POWER_HARLUNDMERIDIAN> kSpec{
        "power_harlundMeridian", kQvCategoryPoweramps, kQvCategoryAmps, 1, &qvMeridianPowerAmpFactorySettings};

    explicit power_harlundMeridian(qelcGenericNative<T, Q>* engine) : Frame(engine, qvMeridianRole::PowerAmp, 16.0f)
    {
    }

    static qvParamTable<power_harlundMeridian> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;
};

void power_harlundMeridian_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class power_harlundMeridian<float, 0>;
extern template class power_harlundMeridian<double, 1>;
