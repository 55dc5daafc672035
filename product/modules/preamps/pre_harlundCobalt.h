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
class pre_harlundCobalt : public amp_harlundCobalt<T, Q> {
public:
    explicit pre_harlundCobalt(qelcGenericNative<T, Q>* engine) : amp_harlundCobalt<T, Q>(engine, false)
    {
        this->OnSetPreset(nullptr, 0);  // the base wrote the amplifier's settings
    }

    const char* getName() override { return "pre_harlundCobalt"; }
    wxString prefersDefaultCabinet() override { return wxString(); }

protected:
    void loadFactorySettings() override { qvCobaltPreampFactorySettings(this->record); }
};

void pre_harlundCobalt_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class pre_harlundCobalt<float, 0>;
extern template class pre_harlundCobalt<double, 1>;
