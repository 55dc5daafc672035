// Meridian preamp: the Meridian amplifier chain up to the reverb sum and the
// two output filters, with plain (not oversampled) triodes and no supply sag,
// the first triode in the module's own precision, and the output law's offset
// at 5 dB. Its controls are the amplifier's but presence and resonance; the
// power stages are set up for the circuit board only.
#pragma once

#include "product/modules/amps/amp_harlundMeridian.h"

// The preamp stores the amplifier's record.
using PRESET_PRE_HARLUNDMERIDIAN = PRESET_AMP_HARLUNDMERIDIAN;
static_assert(sizeof(PRESET_PRE_HARLUNDMERIDIAN) == 2696, "the Meridian preamp record is a stored format");

// The fields every Meridian unit writes alike: channels, tone stacks, knobs,
// supply, feedback, transformer, diode clamp and reverb (with its wet at 0);
// the stages and the input level are each unit's.
void qvMeridianUnitFactorySettings(PRESET_AMP_HARLUNDMERIDIAN& record);
// Writes the preamp's factory settings over record (named fields only).
void qvMeridianPreampFactorySettings(PRESET_PRE_HARLUNDMERIDIAN& record);
// The three power stages (V3A, V3B, output stage) of the Meridian units.
void qvMeridianUnitPowerStages(PRESET_AMP_HARLUNDMERIDIAN& record);

template <typename T, int Q>
class pre_harlundMeridian : public qvMeridianModule<pre_harlundMeridian<T, Q>, T, Q, T> {
public:
    static constexpr qvModuleSpec<PRESET_PRE_HARLUNDMERIDIAN> kSpec{
        "pre_harlundMeridian", kQvCategoryPreamps, kQvCategoryPreamps, 1, &qvMeridianPreampFactorySettings};
    static constexpr qvMeridianRole kRole = qvMeridianRole::Preamp;
    static constexpr float kOutputOffsetDb = 5.0f;
    static constexpr bool kPresenceControls = false;
    using qvMeridianModule<pre_harlundMeridian<T, Q>, T, Q, T>::qvMeridianModule;

    bool setupTweakableList(qelTweakSink* dialog) override;
};

void pre_harlundMeridian_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvMeridianModule<pre_harlundMeridian<float, 0>, float, 0, float>;
extern template class qvMeridianModule<pre_harlundMeridian<double, 1>, double, 1, double>;
extern template class pre_harlundMeridian<float, 0>;
extern template class pre_harlundMeridian<double, 1>;
