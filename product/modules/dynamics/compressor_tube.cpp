#include "product/modules/dynamics/compressor_tube.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFilter/qelFilterRun.h"
#include "primitives/qelModeling/qelTransformerRun.h"
#include "primitives/qelTube/qelTriodeQuad.h"
#include "product/modules/frame/qvCheckedStore.h"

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
    copy.attenuation = ratio > 0.0f ? static_cast<float>(kLevelLaw) * std::log(ratio) : kQelMinusInfDb;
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
    compression.set(T(static_cast<float>(r.compression)), 0);
}

// Over chunks of the block: the input stage and the detector of a chunk, the
// gains of the whole chunk, then the output stage and the transformer, and the
// checked store. The next chunk's input stage runs with the output stage, both
// stages in one four-lane run (input stage in lanes 0 and 1, output stage in
// lanes 2 and 3) over the chunk's frames. Two channels run in lockstep (each
// lane exactly as its channel alone) with one shared gain, interleaved in the
// chunk buffers; every sample takes the per-sample form's operations in the
// same order.
template <typename T, int P>
template <typename C>
void qvCompressorTubeChain<T, P>::run(T* left, T* right, int count, C c) noexcept
{
    using V = qelLane<T, C>;
    constexpr int lanes = std::is_same<C, qelBoth>::value ? 2 : 1;
    const V unit(T(1));
    V reference = unit;
    qelFilterRun<T, P, C> detector(detectorFilter, c);
    qelTransformerRun<T, P, C> output(transformer, c, unit);
    // Mono runs lanes 0 and 2; lanes 1 and 3 repeat them.
    qelTriodeQuadRun<T, P> stages(inputStage, outputStage, lanes == 2 ? 15u : 5u);
    const auto driveAt = drive.stretch(), makeUpAt = makeUp.stretch(), outputAt = outputGain.stretch();
    // Lanes 0 and 1 of frame i: the input stage's drive from frame f (or silence).
    const auto inputDrive = [&](int i, int f) {
        T* q = frames + 4 * i;
        if (f < 0) {
            q[0] = q[1] = T(0);
        } else {
            const T d = driveAt.at(f);
            q[0] = left[f] * d;
            q[1] = lanes == 2 ? right[f] * d : q[0];
        }
    };
    // Lanes 2 and 3: the output stage's drive from the chunk's shaped input w and
    // gain g, for frame f of the block.
    const auto outputDrive = [&](int i, const T* w, const T* g, int f) {
        T* q = frames + 4 * i;
        const T d = driveAt.at(f);
        q[2] = (w[lanes * i] * g[i]) * d;
        q[3] = lanes == 2 ? (w[lanes * i + 1] * g[i]) * d : q[2];
    };
    // A stage's lanes of frame i (h = 0: input stage, 1: output stage) times the
    // make-up, for frame f of the block.
    const auto half = [&](int i, int h, int f) { return qelLoadLanes<C>(frames + 4 * i + 2 * h) * V(makeUpAt.at(f)); };
    // The input side's shaped output and detector key of a frame (frame f of the block).
    const auto inputSide = [&](int slot, int i, int at) {
        const V f = half(i, 0, at);
        qelStoreLanes<C>(shaped[slot] + lanes * i, f);
        const V h = detector.step1st(f);
        if constexpr (lanes == 2) {
            const T h0 = h.lane(0), h1 = h.lane(1);
            key[slot][i] = h0 * h0 + h1 * h1;
        } else {
            key[slot][i] = T(2) * h * h;
        }
    };
    // The gains of n keys from frame `at` of the block; a ramping compression
    // factor gives every key its own ratio.
    const auto gains = [this](int slot, int at, int n) {
        if (!compression.isRamping()) {
            compressor.gainsForKeys(key[slot], n);
            return;
        }
        const auto factor = compression.stretch();
        for (int i = 0; i < n; ++i) ratios[i] = compressor.ratioFor(static_cast<float>(factor.at(at + i)));
        compressor.gainsForKeys(key[slot], n, ratios);
    };
    int n = std::min(count, kChunk);
    {
        // The output stage waits for the first chunk's gains.
        for (int i = 0; i < n; ++i) {
            inputDrive(i, i);
            frames[4 * i + 2] = frames[4 * i + 3] = T(0);
        }
        const auto before = stages.snapshot();
        stages.run(frames, frames, n);
        stages.keep(before, 1);
        for (int i = 0; i < n; ++i) inputSide(0, i, i);
    }
    gains(0, 0, n);
    for (int done = 0, slot = 0; done < count; slot ^= 1) {
        T* const w = shaped[slot];
        const T* const g = key[slot];
        const int next = done + n;
        // A chunk is never longer than the one before it.
        const int m = std::min(count - next, kChunk);
        for (int i = 0; i < n; ++i) {
            inputDrive(i, i < m ? next + i : -1);
            outputDrive(i, w, g, done + i);
        }
        stages.run(frames, frames, m);
        if (m < n) {
            const auto before = stages.snapshot();
            stages.run(frames + 4 * m, frames + 4 * m, n - m);
            stages.keep(before, 0);
        }
        for (int i = 0; i < n; ++i) {
            qelStoreLanes<C>(w + lanes * i, output.step(half(i, 1, done + i), reference) * V(outputAt.at(done + i)));
            if (i < m) inputSide(slot ^ 1, i, next + i);
        }
        gains(slot ^ 1, next, m);
        qvCheckedStore(w, left + done, lanes == 2 ? right + done : nullptr, n, nonFiniteOutput);
        done = next;
        n = m;
    }
}

template <typename T, int P>
void qvCompressorTubeChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channelCount == 1)
        run(channels[0].getData(), nullptr, count, 0);
    else
        run(channels[0].getData(), channels[1].getData(), count, qelBoth());
    for (qvRampedGain<T>* gain : {&drive, &makeUp, &outputGain, &compression}) gain->advance(count);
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
                      [](M& m, float v) { m.chain.setCompression(v, m.rampSamples()); })
            .smoothed(kQvSmoothMs, kQvRampInDsp),
        P::floatParam(kQvIdThreshold, offsetof(R, thresholdDb), [](M& m, float v) { m.chain.compressor.setThresh(T(v)); }),
        P::floatParam(kQvIdAttack, offsetof(R, attackMs), [](M& m, float v) { m.chain.compressor.setAttack(T(v)); }),
        P::floatParam(kQvIdRelease, offsetof(R, releaseMs), [](M& m, float v) { m.chain.compressor.setRelease(T(v)); }),
        P::floatParam(kQvIdOutputLevel, offsetof(R, outputLevelDb), [](M& m, float v) { m.chain.setOutputLevel(v, m.rampSamples()); })
            .smoothed(kQvSmoothMs, kQvRampInDsp),
        P::floatParam(kQvIdSaturation, offsetof(R, saturation), [](M& m, float v) { m.chain.setSaturation(v, m.rampSamples()); })
            .smoothed(kQvSmoothMs, kQvRampInDsp),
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
