// Basalt preamp: the whole Basalt amplifier chain, registered as a preamp. It
// runs the chain with V1B (lead), V2A, V2B and V5B on the plain plate
// follower and the feedback unshaped, answers neither presence nor resonance,
// and idles its output stage at class 0.25.
#pragma once

#include "product/modules/amps/amp_harlundBasalt.h"

// The preamp stores the amplifier's record.
using PRESET_PRE_HARLUNDBASALT = PRESET_AMP_HARLUNDBASALT;
static_assert(sizeof(PRESET_PRE_HARLUNDBASALT) == 2704, "the Basalt preamp record is a stored format");

// Writes the preamp's factory settings over record (named fields only).
void qvBasaltPreampFactorySettings(PRESET_PRE_HARLUNDBASALT& record);

template <typename T, int Q>
class pre_harlundBasalt : public qvBasaltModule<pre_harlundBasalt<T, Q>, T, Q> {
public:
    static constexpr qvModuleSpec<PRESET_PRE_HARLUNDBASALT> kSpec{"pre_harlundBasalt", kQvCategoryPreamps,
                                                                  kQvCategoryAmps, 1, &qvBasaltPreampFactorySettings};
    static constexpr bool kOversampledStages = false;
    static constexpr bool kShapedFeedback = false;
    static constexpr qvBasaltCaptions kCaptions{"Input stage", "Triode smallcap", "Triode largecap", "Triode",
                                                "Triode",      "Triode",          "Triode",          "Triode"};
    using qvBasaltModule<pre_harlundBasalt<T, Q>, T, Q>::qvBasaltModule;
};

void pre_harlundBasalt_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvBasaltModule<pre_harlundBasalt<float, 0>, float, 0>;
extern template class qvBasaltModule<pre_harlundBasalt<double, 1>, double, 1>;
extern template class pre_harlundBasalt<float, 0>;
extern template class pre_harlundBasalt<double, 1>;
