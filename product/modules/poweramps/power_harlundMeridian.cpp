#include "product/modules/poweramps/power_harlundMeridian.h"

#include "product/modules/preamps/pre_harlundMeridian.h"

#include "primitives/qelAudioPlugin/qelcLog.h"

void qvMeridianPowerAmpFactorySettings(PRESET_POWER_HARLUNDMERIDIAN& r)
{
    qvMeridianUnitFactorySettings(r);
    qelcSignalIO<float, 0>::loadTemplate(&r.signalIO);
    r.signalIO.nominalInputLevel = 10.0f;
}

template <typename T, int Q>
void power_harlundMeridian<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    using Id = qvMeridianId;
    this->prepareChain();
    this->replayParams({Id::OutputLevelAlias, Id::Presence, Id::Resonance});
}

template <typename T, int Q>
qvParamTable<power_harlundMeridian<T, Q>> power_harlundMeridian<T, Q>::paramTable()
{
    using M = power_harlundMeridian<T, Q>;
    using R = PRESET_POWER_HARLUNDMERIDIAN;
    using P = qvParams<M>;
    using Id = qvMeridianId;
    static const qvParamRow<M> rows[] = {
        P::floatParam({Id::OutputLevel, Id::OutputLevelAlias}, offsetof(R, outputLevel),
                      [](M& m, float v) { m.chain.setOutputLevel(v); }).smoothed(),
        P::floatParam(Id::Presence, offsetof(R, presence), [](M& m, float v) { m.chain.setPresence(v); }),
        P::floatParam(Id::Resonance, offsetof(R, resonance), [](M& m, float v) { m.chain.setResonance(v); }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool power_harlundMeridian<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_POWER_HARLUNDMERIDIAN& r = this->record;
    auto& chain = this->chain;
    qvTweakBoard board(dialog);
    board.tube(r.v3a, "Triode (V3A)", &chain.v3a).next();
    board.tube(r.v3b, "Triode (V3B)", &chain.v3b).next();
    board.picture("tweak_gain.png", "Master Volume").next();
    board.tube(r.outputStage, "Output stage", &chain.outputStage).next();
    board.circuit(r.supply, &chain.supply, r.transformer, r.nfbAmount, r.signalIO, &chain.io);
    return true;
}

void power_harlundMeridian_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<power_harlundMeridian>(stock);
}

template class power_harlundMeridian<float, 0>;
template class power_harlundMeridian<double, 1>;
