// Cobalt preamp: the whole Cobalt amplifier chain, registered as a preamp. It
// runs V2A, V2B and V3A on the plain plate follower and idles its output stage
// at class 0.25; controls, channels and circuit board are the amplifier's.
#pragma once

#include "product/modules/amps/amp_harlundCobalt.h"

// The preamp stores the amplifier's record.
using PRESET_PRE_HARLUNDCOBALT = PRESET_AMP_HARLUNDCOBALT;
static_assert(sizeof(PRESET_PRE_HARLUNDCOBALT) == 2720, "the Cobalt preamp record is a stored format");

// Writes the preamp's factory settings over record (named fields only).
void qvCobaltPreampFactorySettings(PRESET_PRE_HARLUNDCOBALT& record);

template <typename T, int Q>
class pre_harlundCobalt : public qvCobaltModule<pre_harlundCobalt<T, Q>, T, Q> {
public:
    static constexpr qvModuleSpec<PRESET_PRE_HARLUNDCOBALT> kSpec{"pre_harlundCobalt", kQvCategoryPreamps,
                                                                  kQvCategoryAmps, 1, &qvCobaltPreampFactorySettings};
    static constexpr bool kOversampledDriveStages = false;
    using qvCobaltModule<pre_harlundCobalt<T, Q>, T, Q>::qvCobaltModule;
};

void pre_harlundCobalt_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvCobaltModule<pre_harlundCobalt<float, 0>, float, 0>;
extern template class qvCobaltModule<pre_harlundCobalt<double, 1>, double, 1>;
extern template class pre_harlundCobalt<float, 0>;
extern template class pre_harlundCobalt<double, 1>;
