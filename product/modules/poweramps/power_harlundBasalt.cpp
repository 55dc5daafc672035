#include "product/modules/poweramps/power_harlundBasalt.h"

#include "primitives/qelAudioPlugin/qelcLog.h"

void qvBasaltPowerAmpFactorySettings(PRESET_POWER_HARLUNDBASALT& r)
{
    qvBasaltPowerFactorySettings(r);
    r.signalIO.nominalInputLevel = 10.0f;
}

// ---------------------------------------------------------------------------
// Chain.

template <typename T, int P>
void qvBasaltPowerChain<T, P>::prepare(PRESET_POWER_HARLUNDBASALT& r, T rate)
{
    supply.setup(rate, &r.supply);
    io.sampleRate = static_cast<float>(rate);
    io.refresh(&r.signalIO);
    qvWriteDipVoltage(supply, {&r.ltpPositive, &r.ltpNegative, &r.outputStage});
    const float fr = static_cast<float>(rate);
    ltpPositive.setup(fr, &r.ltpPositive);
    ltpNegative.setup(fr, &r.ltpNegative);
    ltpPositive.makeLTPpair(&ltpNegative, T(16000));
    outputStage.setup(fr, &r.outputStage);
    transformer.setup(rate, &r.transformer, false, supply.getEffectivness());
    feedbackGain = static_cast<T>(
        qvFeedbackGain(ltpPositive, ltpNegative, outputStage, 0.9f * 4.02f, r.negativeFeedback.raw()));
    feedback[0] = feedback[1] = 0;
    qvBasaltPresenceNetwork(presence, rate);
}

template <typename T, int P>
void qvBasaltPowerChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    qvRunChannels(channels, count, channelCount, [this](T* const* data, int n, auto c) { run(data, n, c); });
}

template <typename T, int P>
template <typename C>
void qvBasaltPowerChain<T, P>::run(T* const* data, int count, C c) noexcept
{
    using V = qelLane<T, C>;
    for (int i = 0; i < count; ++i) {
        const V x = io.process_input(qvLoadFrame(data, i, c), c) * T(3);
        qvSupplyTaps<V> taps;
        taps.s0 = qelGet(supply.taps[0], c);
        taps.s1 = supply.getTap(1, c);
        const V fb = presence.processPresenceResonance(qelGet(feedback, c), c);
        qelPut(feedback, c, fb);
        const V y = qvPowerSection(ltpPositive, outputStage, supply, transformer, x, fb, taps, T(0.25), feedback,
                                   feedbackGain, c);
        qvStoreChecked(data, i, io.process_output(y, c) * outputGain, nonFiniteOutput);
    }
}

// ---------------------------------------------------------------------------
// Module.

template <typename T, int Q>
void power_harlundBasalt<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_POWER_HARLUNDBASALT& r = this->record;
    this->prepareChain();
    this->paramToCore(247, float(r.presence));
    this->paramToCore(261, float(r.resonance));
    this->paramToCore(248, float(r.outputLevelDb));
}

template <typename T, int Q>
bool power_harlundBasalt<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    PRESET_POWER_HARLUNDBASALT& r = this->record;
    const float v = qelCleanFloat(f);
    switch (id) {
    case 28:
    case 248:
        r.outputLevelDb = f;
        chain.setOutputLevel(v);
        return true;
    case 247:
        r.presence = f;
        chain.setPresence(v);
        return true;
    case 261:
        r.resonance = f;
        chain.setResonance(v);
        return true;
    default: return false;
    }
}

template <typename T, int Q>
bool power_harlundBasalt<T, Q>::OnParamFromCore(int id, float& f, int&, bool&)
{
    const PRESET_POWER_HARLUNDBASALT& r = this->record;
    switch (id) {
    case 28:
    case 248: f = r.outputLevelDb; return true;
    case 247: f = r.presence; return true;
    case 261: f = r.resonance; return true;
    default: return false;
    }
}

template <typename T, int Q>
bool power_harlundBasalt<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_POWER_HARLUNDBASALT& r = this->record;
    qvTweakBoard board(dialog);
    board.tube(r.ltpPositive, "LTP (Positive input)", &chain.ltpPositive)
        .tube(r.ltpNegative, "LTP (Negative input)", &chain.ltpNegative)
        .next();
    board.tube(r.outputStage, "Output stage", &chain.outputStage).next();
    board.circuit(r.supply, &chain.supply, r.transformer, r.negativeFeedback, r.signalIO, &chain.io);
    return true;
}

void power_harlundBasalt_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<power_harlundBasalt>(stock, "power_harlundBasalt", 2);
}

template class qvBasaltPowerChain<float, 0>;
template class qvBasaltPowerChain<double, 1>;
template class power_harlundBasalt<float, 0>;
template class power_harlundBasalt<double, 1>;
