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
        const V y = qvPowerOutput(transformer, qvPowerSection(ltpPositive, outputStage, supply, transformer, x, fb, taps, T(0.25), feedback,
                                   feedbackGain, c), c);
        qvStoreChecked(data, i, io.process_output(y, c) * outputGain, nonFiniteOutput);
    }
}

// ---------------------------------------------------------------------------
// Module.

template <typename T, int Q>
void power_harlundBasalt<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    using Id = qvBasaltId;
    this->prepareChain();
    this->replayParams({Id::Presence, Id::Resonance, Id::OutputLevelAlias});
}

template <typename T, int Q>
qvParamTable<power_harlundBasalt<T, Q>> power_harlundBasalt<T, Q>::paramTable()
{
    using M = power_harlundBasalt<T, Q>;
    using R = PRESET_POWER_HARLUNDBASALT;
    using P = qvParams<M>;
    using Id = qvBasaltId;
    static const qvParamRow<M> rows[] = {
        P::floatParam({Id::OutputLevel, Id::OutputLevelAlias}, offsetof(R, outputLevelDb),
                      [](M& m, float v) { m.chain.setOutputLevel(v); }).smoothed(),
        P::floatParam(Id::Presence, offsetof(R, presence), [](M& m, float v) { m.chain.setPresence(v); }),
        P::floatParam(Id::Resonance, offsetof(R, resonance), [](M& m, float v) { m.chain.setResonance(v); }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool power_harlundBasalt<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_POWER_HARLUNDBASALT& r = this->record;
    auto& chain = this->chain;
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
    qvRegisterModule<power_harlundBasalt>(stock);
}

template class qvBasaltPowerChain<float, 0>;
template class qvBasaltPowerChain<double, 1>;
template class power_harlundBasalt<float, 0>;
template class power_harlundBasalt<double, 1>;
