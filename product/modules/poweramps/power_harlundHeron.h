// Heron power amp: the Heron amplifier's driver triode V3B with its phase
// split, the push-pull pentodes with supply sag and the output transformer,
// framed by the input/output stage. It answers only the output level; the
// record keeps (and round-trips) the amplifier's other settings, the reverb's
// included, but no reverb is made or loaded: no step of this unit runs one.
#pragma once

#include "product/modules/amps/amp_harlundHeron.h"

// The power amp stores the amplifier's record.
using PRESET_POWER_HARLUNDHERON = PRESET_AMP_HARLUNDHERON;
static_assert(sizeof(PRESET_POWER_HARLUNDHERON) == 2300, "the Heron power amp record is a stored format");

// The amplifier's factory settings with the input level 10.
void qvHeronPowerAmpFactorySettings(PRESET_POWER_HARLUNDHERON& record);

template <typename T, int Q>
class power_harlundHeron : public qvHeronModule<power_harlundHeron<T, Q>, T, Q> {
public:
    static constexpr qvModuleSpec<PRESET_POWER_HARLUNDHERON> kSpec{
        "power_harlundHeron", kQvCategoryPoweramps, kQvCategoryAmps, 1, &qvHeronPowerAmpFactorySettings};
    static constexpr qvHeronSection kSection = qvHeronSection::PowerAmp;
    using qvHeronModule<power_harlundHeron<T, Q>, T, Q>::qvHeronModule;
};

void power_harlundHeron_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvHeronModule<power_harlundHeron<float, 0>, float, 0>;
extern template class qvHeronModule<power_harlundHeron<double, 1>, double, 1>;
extern template class power_harlundHeron<float, 0>;
extern template class power_harlundHeron<double, 1>;
