// Heron preamp: the Heron amplifier's chain from the input to V3A, closed by
// the output filters and its own output law; every triode runs plainly at full
// supply. It keeps the spring reverb.
#pragma once

#include "product/modules/amps/amp_harlundHeron.h"

// The preamp stores the amplifier's record, with the amplifier's defaults.
using PRESET_PRE_HARLUNDHERON = PRESET_AMP_HARLUNDHERON;
static_assert(sizeof(PRESET_PRE_HARLUNDHERON) == 2300, "the Heron preamp record is a stored format");

template <typename T, int Q>
class pre_harlundHeron : public qvHeronModule<pre_harlundHeron<T, Q>, T, Q> {
public:
    static constexpr qvModuleSpec<PRESET_PRE_HARLUNDHERON> kSpec{"pre_harlundHeron", kQvCategoryPreamps,
                                                                 kQvCategoryAmps, 1, &qvHeronFactorySettings};
    static constexpr qvHeronSection kSection = qvHeronSection::Preamp;
    using qvHeronModule<pre_harlundHeron<T, Q>, T, Q>::qvHeronModule;
};

void pre_harlundHeron_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvHeronModule<pre_harlundHeron<float, 0>, float, 0>;
extern template class qvHeronModule<pre_harlundHeron<double, 1>, double, 1>;
extern template class pre_harlundHeron<float, 0>;
extern template class pre_harlundHeron<double, 1>;
