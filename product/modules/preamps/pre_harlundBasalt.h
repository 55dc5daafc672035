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
class pre_harlundBasalt : public amp_harlundBasalt<T, Q> {
public:
    explicit pre_harlundBasalt(qelcGenericNative<T, Q>* engine) : amp_harlundBasalt<T, Q>(engine, false, false)
    {
        this->OnSetPreset(nullptr, 0);  // the base wrote the amplifier's settings
    }

    const char* getName() override { return "pre_harlundBasalt"; }
    wxString prefersDefaultCabinet() override { return wxString(); }
    bool setupTweakableList(qelTweakSink* dialog) override;
    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;

protected:
    void loadFactorySettings() override { qvBasaltPreampFactorySettings(this->record); }
};

void pre_harlundBasalt_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class pre_harlundBasalt<float, 0>;
extern template class pre_harlundBasalt<double, 1>;
