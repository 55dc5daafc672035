#include "product/modules/dynamics/compressor_tube.h"

#include "primitives/qelBase/qelLog.h"

#include <cmath>

namespace {
void writeStage(TUBE_SET& t)
{
    qelcTube3<float, 0>::loadTemplate(1, t);
    t.supplyVoltage = 450.0f;
    t.clipSoftness = 1.0f;
    t.cathodeCapacitor = 0.01f;
    t.gridResistor = 1.0f;
}

// A stage set up from a copy of its record whose attenuation scales the stage's
// gain by 2 / MU; the stored attenuation is not used.
template <typename T, int P>
void setupStage(qelcTube3<T, P>& stage, const TUBE_SET& stored, T rate)
{
    TUBE_SET copy = stored;
    const float ratio = 2.0f / static_cast<float>(copy.mu);
    copy.attenuation = ratio > 0.0f ? 8.656f * std::log(ratio) : kQelMinusInfDb;
    stage.setup(static_cast<float>(rate), &copy);
}
}  // namespace

void qvCompressorTubeFactorySettings(PRESET_COMPRESSOR_TUBE& r)
{
    r.attackMs = 10.0f;
    r.releaseMs = 100.0f;
    r.thresholdDb = -24.0f;
    r.compression = 4.0f;
    r.saturation = 0.0f;
    r.bassCut = true;
    r.outputLevelDb = 0.0f;
    writeStage(r.inputStage);
    writeStage(r.outputStage);
    r.outputStage.character = 2;
    r.outputStage.cathodeUnbypassed = true;
    r.outputStage.extraHeadroom = -16.0f;
    r.transformer.transformerTemplate = 3;
    r.transformer.primaryHighPass = 10.0f;
    r.transformer.secondaryLowPass = 12000.0f;
    r.transformer.directContribution = 0.05f;
    r.transformer.matching = -1.0f;
    r.transformer.fluxLeakage = 0.0003f;
}

template <typename T, int P>
void qvCompressorTubeChain<T, P>::prepare(const PRESET_COMPRESSOR_TUBE& r, T rate)
{
    setupStage(inputStage, r.inputStage, rate);
    setupStage(outputStage, r.outputStage, rate);
    transformer.setup(rate, &r.transformer, false, 1.0f);
    detectorFilter.setupHP(rate, T(10), T(0.5));
    qvPrepareRmsCompressor(compressor, rate, r.attackMs, r.releaseMs, r.thresholdDb, r.compression);
}

template <typename T, int P>
void qvCompressorTubeChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    const T one = T(1);
    T reference = 0;
    T* a = channels[0].getData();
    if (channelCount == 1) {
        for (int i = 0; i < count; ++i) {
            const T f = inputStage.process_triode(a[i] * drive, one, 0) * makeUp;
            const T h = detectorFilter.inline_process_1st_denorm(f, 0);
            const T g = compressor.gainForKey(T(2) * h * h);
            const T b = outputStage.process_triode(f * g * drive, one, 0);
            const T y = transformer.process(b * makeUp, 0, one, reference);
            a[i] = qvCheckedOutput(y * compressor.outputGain, nonFiniteOutput);
        }
        return;
    }
    // Two channels in lockstep (each lane exactly as its channel alone), one shared gain.
    using V = qelPair<T>;
    const qelBoth both;
    const V unit(one);
    V pairReference;
    T* c = channels[1].getData();
    for (int i = 0; i < count; ++i) {
        const V f = inputStage.process_triode(V(a[i], c[i]) * drive, unit, both) * makeUp;
        const V h = detectorFilter.inline_process_1st_denorm(f, both);
        const T h0 = h.lane(0), h1 = h.lane(1);
        const T g = compressor.gainForKey(h0 * h0 + h1 * h1);
        const V b = outputStage.process_triode(f * g * drive, unit, both);
        const V y = transformer.process(b * makeUp, both, unit, pairReference) * compressor.outputGain;
        a[i] = qvCheckedOutput(y.lane(0), nonFiniteOutput);
        c[i] = qvCheckedOutput(y.lane(1), nonFiniteOutput);
    }
}

template <typename T, int Q>
void compressor_tube<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->prepareChain();
    this->replayParams({kQvIdBassCut, kQvIdSaturation, kQvIdOutputLevel});
}

template <typename T, int Q>
qvParamTable<compressor_tube<T, Q>> compressor_tube<T, Q>::paramTable()
{
    using M = compressor_tube<T, Q>;
    using R = PRESET_COMPRESSOR_TUBE;
    using P = qvParams<M>;
    static const qvParamRow<M> rows[] = {
        P::floatParam(kQvIdCompression, offsetof(R, compression),
                      [](M& m, float v) { m.chain.compressor.setCompression(v); }),
        P::floatParam(kQvIdThreshold, offsetof(R, thresholdDb), [](M& m, float v) { m.chain.compressor.setThresh(T(v)); }),
        P::floatParam(kQvIdAttack, offsetof(R, attackMs), [](M& m, float v) { m.chain.compressor.setAttack(T(v)); }),
        P::floatParam(kQvIdRelease, offsetof(R, releaseMs), [](M& m, float v) { m.chain.compressor.setRelease(T(v)); }),
        P::floatParam(kQvIdOutputLevel, offsetof(R, outputLevelDb), [](M& m, float v) { m.chain.setOutputLevel(v); }),
        P::floatParam(kQvIdSaturation, offsetof(R, saturation), [](M& m, float v) { m.chain.setSaturation(v); }),
        P::switchParam(kQvIdBassCut, offsetof(R, bassCut), [](M& m, bool on) { m.chain.setBassCut(on); }),
        P::meterParam(kQvIdMeter, [](M& m) { return static_cast<float>(m.chain.compressor.meterReading()); }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool compressor_tube<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_COMPRESSOR_TUBE& r = this->record;
    qvTweakBoard board(dialog);
    board.tube(r.inputStage, "Input stage", &this->chain.inputStage).next();
    board.tube(r.outputStage, "Output stage", &this->chain.outputStage).next();
    if (dialog != nullptr) {
        qelTweakEntry e;
        e.kind = QEL_TWEAK_TRANSFORMER;
        e.record = &r.transformer;
        dialog->addTweakEntry(e);
    }
    return true;
}

void compressor_tube_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<compressor_tube>(stock);
}

template class qvCompressorTubeChain<float, 0>;
template class qvCompressorTubeChain<double, 1>;
template class compressor_tube<float, 0>;
template class compressor_tube<double, 1>;
