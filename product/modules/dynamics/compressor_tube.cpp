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

// Over chunks of the block: the input stage and the detector of a chunk, the
// gains of the whole chunk, then the output stage and the transformer, and the
// checked store. The next chunk's input stage runs in the output stage's loop,
// both stages in one four-lane step (input stage in lanes 0 and 1, output
// stage in lanes 2 and 3). Two channels run in lockstep (each lane exactly as
// its channel alone) with one shared gain, interleaved in the chunk buffers;
// every sample takes the per-sample form's operations in the same order.
template <typename T, int P>
template <typename C>
void qvCompressorTubeChain<T, P>::run(T* left, T* right, int count, C c) noexcept
{
    using V = qelLane<T, C>;
    using Quad = qelQuad<T>;
    constexpr int lanes = std::is_same<C, qelBoth>::value ? 2 : 1;
    const V unit(T(1));
    V reference = unit;
    qelFilterRun<T, P, C> detector(detectorFilter, c);
    qelTransformerRun<T, P, C> output(transformer, c, unit);
    // Mono runs lanes 0 and 2; lanes 1 and 3 repeat them.
    qelTriodeQuadRun<T, P> stages(inputStage, outputStage, lanes == 2 ? 15u : 5u);
    const auto quad = [](V in, V out) {
        if constexpr (std::is_same<T, float>::value) {
            if constexpr (lanes == 2)
                return Quad(_mm_movelh_ps(in.v, out.v));
            else
                return Quad(_mm_setr_ps(in, in, out, out));
        } else {
            if constexpr (lanes == 2)
                return Quad{in.v, out.v};
            else
                return Quad{_mm_set1_pd(in), _mm_set1_pd(out)};
        }
    };
    const auto inputHalf = [](Quad y) {
        if constexpr (std::is_same<T, float>::value) {
            if constexpr (lanes == 2) return V(y.v); else return _mm_cvtss_f32(y.v);
        } else {
            if constexpr (lanes == 2) return V(y.lo); else return _mm_cvtsd_f64(y.lo);
        }
    };
    const auto outputHalf = [](Quad y) {
        if constexpr (std::is_same<T, float>::value) {
            if constexpr (lanes == 2) return V(_mm_movehl_ps(y.v, y.v)); else return _mm_cvtss_f32(_mm_movehl_ps(y.v, y.v));
        } else {
            if constexpr (lanes == 2) return V(y.hi); else return _mm_cvtsd_f64(y.hi);
        }
    };
    const auto frame = [&](int f) {
        if constexpr (lanes == 2) return V(left[f], right[f]); else return left[f];
    };
    const Quad driveQuad = qelQuadOf<T>::make(drive, drive, drive, drive);
    const Quad makeUpQuad = qelQuadOf<T>::make(makeUp, makeUp, makeUp, makeUp);
    // The input side's detector key of a frame, from the stage's output f.
    const auto inputSide = [&](V f, int slot, int i) {
        qelStoreLanes<C>(shaped[slot] + lanes * i, f);
        const V h = detector.step1st(f);
        if constexpr (lanes == 2) {
            const T h0 = h.lane(0), h1 = h.lane(1);
            key[slot][i] = h0 * h0 + h1 * h1;
        } else {
            key[slot][i] = T(2) * h * h;
        }
    };
    const auto outputSide = [&](V b, T* w, int i) {
        qelStoreLanes<C>(w + lanes * i, output.step(b, reference) * compressor.outputGain);
    };
    const auto gains = [this](int slot, int n) {
        for (int i = 0; i < n; ++i) key[slot][i] = compressor.gainForKey(key[slot][i]);
    };
    const V silence(T(0));
    int n = std::min(count, kChunk);
    {
        // The output stage waits for the first chunk's gains.
        const auto before = stages.snapshot();
        for (int i = 0; i < n; ++i)
            inputSide(inputHalf(stages.step(quad(frame(i), silence) * driveQuad) * makeUpQuad), 0, i);
        stages.keep(before, 1);
    }
    gains(0, n);
    for (int done = 0, slot = 0; done < count; slot ^= 1) {
        T* const w = shaped[slot];
        const T* const g = key[slot];
        const int next = done + n;
        // A chunk is never longer than the one before it.
        const int m = std::min(count - next, kChunk);
        int i = 0;
        for (; i < m; ++i) {
            const Quad y = stages.step(quad(frame(next + i), qelLoadLanes<C>(w + lanes * i) * g[i]) * driveQuad) * makeUpQuad;
            outputSide(outputHalf(y), w, i);
            inputSide(inputHalf(y), slot ^ 1, i);
        }
        if (i < n) {
            const auto before = stages.snapshot();
            for (; i < n; ++i) {
                const Quad y = stages.step(quad(silence, qelLoadLanes<C>(w + lanes * i) * g[i]) * driveQuad) * makeUpQuad;
                outputSide(outputHalf(y), w, i);
            }
            stages.keep(before, 0);
        }
        gains(slot ^ 1, m);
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
