// Basalt power amp: the power section of the Basalt amplifier fed from the
// input/output stage instead of the preamp: long-tailed pair, push-pull
// output stage with supply sag, output transformer, and the feedback through
// the presence network back to the phase inverter one sample later.
#pragma once

#include "product/modules/amps/amp_harlundBasalt.h"

// The power amp stores the amplifier's record; it uses the supply, the
// transformer, the phase inverter and output stages, presence, resonance,
// feedback amount, output level and the input/output stage.
using PRESET_POWER_HARLUNDBASALT = PRESET_AMP_HARLUNDBASALT;
static_assert(sizeof(PRESET_POWER_HARLUNDBASALT) == 2704, "the Basalt power amp record is a stored format");

// Writes the power amp's factory settings over record (named fields only; the
// eight preamp stages keep what they hold).
void qvBasaltPowerAmpFactorySettings(PRESET_POWER_HARLUNDBASALT& record);

template <typename T, int P>
class qvBasaltPowerChain {
public:
    // The presence network has its parts from the start, so a presence or
    // resonance sent before the first prepare is applied, not lost.
    qvBasaltPowerChain() { qvBasaltPresenceNetwork(presence, T(44100)); }

    // Sets every block up from record at rate (writes the supply's dip voltage
    // into the three stage records); controls are the owner's to re-send.
    void prepare(PRESET_POWER_HARLUNDBASALT& record, T rate);

    void setOutputLevel(float dB) { outputGain = T(qelDbToGain(dB - 30.0f)); }
    void setPresence(float value)
    {
        presence.presence = T(value);
        presence.applyParams();
    }
    void setResonance(float value)
    {
        presence.resonance = T(value);
        presence.applyParams();
    }

    // In place, channel after channel. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // Every block and value as newly constructed (after non-finite output).
    void rebuild() { qvRebuildBlock(*this); }

    qelcSignalIO<T, P> io;
    qelcPowerSupply<T, P> supply;
    qelcTube3<T, P> ltpPositive, ltpNegative, outputStage;
    T outputGain = 0;
    qelcTransformer<T, P> transformer;
    T feedback[2] = {0, 0};
    T feedbackGain = 0;
    qelcPresence<T, P> presence;
    bool nonFiniteOutput = false;  // set by process, cleared by rebuild

private:
    template <typename C>
    void run(T* const* data, int count, C channel) noexcept;
};

template <typename T, int Q>
class power_harlundBasalt : public qvChainModuleFrame<power_harlundBasalt<T, Q>, T, Q, PRESET_POWER_HARLUNDBASALT,
                                                      qvBasaltPowerChain<T, Q>> {
public:
    static constexpr qvModuleSpec<PRESET_POWER_HARLUNDBASALT> kSpec{
        "power_harlundBasalt", kQvCategoryPoweramps, kQvCategoryAmps, 1, &qvBasaltPowerAmpFactorySettings};
    using qvChainModuleFrame<power_harlundBasalt<T, Q>, T, Q, PRESET_POWER_HARLUNDBASALT,
                             qvBasaltPowerChain<T, Q>>::qvChainModuleFrame;

    static qvParamTable<power_harlundBasalt> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;
};

void power_harlundBasalt_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvBasaltPowerChain<float, 0>;
extern template class qvBasaltPowerChain<double, 1>;
extern template class power_harlundBasalt<float, 0>;
extern template class power_harlundBasalt<double, 1>;
