#include "product/modules/preamps/pre_harlundMeridian.h"

void qvMeridianUnitPowerStages(PRESET_AMP_HARLUNDMERIDIAN& r)
{
    qvWriteTubeRow(r.v3a, 1, {{&TUBE_SET::couplingFrequency, 2}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::plateLoad, 400}, {&TUBE_SET::gridResistor, 1}});
    qvWriteTubeRow(r.v3b, 1, {{&TUBE_SET::couplingFrequency, 2}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::cathodeUnbypassed, 1}, {&TUBE_SET::finalStage, 1}});
    qvWriteTubeRow(r.outputStage, 10, {{&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::cathodeResistor, 0}, {&TUBE_SET::cathodeCapacitor, 0.01f}, {&TUBE_SET::plateLoad, 4}, {&TUBE_SET::classBias, 0.25f}, {&TUBE_SET::configuration, 2}});
}

void qvMeridianUnitFactorySettings(PRESET_AMP_HARLUNDMERIDIAN& r)
{
    r.cleanSelected = true;
    r.cleanTonestack.bass = 6.0f;
    r.cleanTonestack.mid = 4.0f;
    r.cleanTonestack.treble = 10.0f;
    r.cleanTonestack.tonestackId = 18;
    r.cleanBright = true;
    r.cleanGain = 10.0f;
    r.leadTonestack.bass = 6.0f;
    r.leadTonestack.mid = 4.0f;
    r.leadTonestack.treble = 7.0f;
    r.leadTonestack.tonestackId = 19;
    r.leadGain = 5.0f;
    r.leadGain2 = 5.0f;
    r.leadCathodeCap = false;
    r.leadVoicing = false;
    r.presence = 5.0f;
    r.resonance = 5.0f;
    qelcPowerSupply<float, 0>::loadTemplate(4, r.supply);
    r.supply.capacitorSize = 5.0f;
    r.nfbAmount = 1.0f;
    r.nfbTrim = 1.0f;
    r.outputLevel = 0.0f;
    qelcTransformer<float, 0>::loadTemplate(5, r.transformer);
    r.transformer.primaryHighPass = 10.0f;
    r.transformer.secondaryLowPass = 10000.0f;
    r.transformer.directContribution = 0.05f;
    r.transformer.matching = 0.31f;
    r.transformer.fluxLeakage = 0.0003f;
    qelcDiodeGate<float, 0>::loadTemplate(&r.diodeGate, -1);
    r.diodeGate.amount = 5.0f;
    r.diodeGate.sensitivityDb = 0.0f;
    r.diodeGate.levelDb = -3.5f;
    qvMeridianReverbSettings(r.reverb, 0.0f);
    qvMeridianUnitPowerStages(r);
}

void qvMeridianPreampFactorySettings(PRESET_PRE_HARLUNDMERIDIAN& r)
{
    qvMeridianUnitFactorySettings(r);
    qvWriteTubeRow(r.v1a, 1, {{&TUBE_SET::couplingFrequency, 17}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::gridResistor, 50}});
    qvWriteTubeRow(r.v1bNoCap, 1, {{&TUBE_SET::couplingFrequency, 12}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::cathodeResistor, 2.2f}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::cathodeUnbypassed, 1}});
    r.v1bCap = r.v1bNoCap;
    r.v1bCap.cathodeCapacitor = 0.47f;
    r.v1bCap.cathodeUnbypassed = false;
    qvWriteTubeRow(r.v2a, 1, {{&TUBE_SET::couplingFrequency, 5}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.v2b, 1, {{&TUBE_SET::couplingFrequency, 25}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 260}});
    qelcSignalIO<float, 0>::loadTemplate(&r.signalIO);
    r.signalIO.nominalInputLevel = 0.02f;
}

template <typename T, int Q>
bool pre_harlundMeridian<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_PRE_HARLUNDMERIDIAN& r = this->record;
    auto& chain = this->chain;
    const char* arrow = "tweak_arrow_right.png";
    const char* gain = "tweak_gain.png";
    qvTweakBoard board(dialog);
    board.tube(r.v1a, "Triode (V1A)", &chain.v1a).next();
    board.picture(gain, "Clean Gain").picture(arrow).next();
    board.picture(arrow)
        .tube(r.v1bNoCap, "Triode (V1B No Cap)", &chain.v1bNoCap)
        .tube(r.v1bCap, "Triode (V1B Cap)", &chain.v1bCap)
        .next();
    board.picture(arrow).tube(r.v2a, "Triode (V2A)", &chain.v2a).next();
    board.picture(arrow).picture(arrow).next();
    board.picture(arrow).tube(r.v2b, "Triode (V2B)", &chain.v2b).next();
    board.picture(arrow).picture(gain, "Ultra & Crunch Volume").next();
    board.picture(arrow).tube(r.v3a, "Triode (V3A)", &chain.v3a).next();
    board.picture("tweak_add_2.png", "Channel merge").next();
    board.tube(r.v3b, "Triode (V3B)", &chain.v3b).next();
    board.picture(gain, "Master Volume").next();
    board.tube(r.outputStage, "Output stage", &chain.outputStage).next();
    board.circuit(r.supply, &chain.supply, r.transformer, r.nfbAmount, r.signalIO, &chain.io);
    return true;
}

void pre_harlundMeridian_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<pre_harlundMeridian>(stock); }

template class pre_harlundMeridian<float, 0>;
template class pre_harlundMeridian<double, 1>;
