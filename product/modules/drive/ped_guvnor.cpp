/*
 * Runs each sample through two amplifying stages that clip at supply rails, then a diode clipper,
 * a tone stack and a post filter, and blends the result with the input. The chain object holds the
 * signal state and coefficients, while the module around it maps stored parameters to chain
 * setters and lists the editable parts. The gain knob sets the first stage's drive and also moves
 * the second stage's two filter corners. Preparation therefore loads the record's filters first
 * and applies the gain afterwards.
 */
#include "product/modules/drive/ped_guvnor.h"

#include "primitives/qelBase/qelFloatModes.h"
#include "primitives/qelBase/qelLog.h"

namespace {
// Stage-2 corners over the gain knob (knob, Hz), falling.
const iARRAY stage2lp[] = {{10, 3500}, {9, 3000}, {8, 2500}, {7, 1800}, {5, 1600}, {0, 1300}};
// Both tables run from the highest knob value down, and their six rows are matched by the literal
// 6 in qvGuvnorStage2Corners; adding a row means changing that count too.
const iARRAY stage2hp[] = {{10, 570}, {9, 500}, {8, 400}, {7, 280}, {5, 200}, {0, 150}};
constexpr int kClipperKind = 8;

void writeFilter(GENFILTER_SET& f, float hz, int type)
{
    f.frequency = hz;
    f.bandGainDb = 0.0f;
    f.q = 0.5f;
    f.gainDb = 0.0f;
    f.type = type;
}
}  // namespace

void qvGuvnorFactorySettings(PRESET_PED_GUVNOR& r)
{
    writeFilter(r.preShapeFilter, 723.0f, QEL_GF_HP);
    // This corner and the high pass below are only starting values: setGain replaces both with
    // corners looked up from the gain knob.
    writeFilter(r.stage2LowPass, 1023.0f, QEL_GF_LP);
    writeFilter(r.stage2HighPass, 100.0f, QEL_GF_HP);
    writeFilter(r.postFilter, 190.0f, QEL_GF_LS);
    writeFilter(r.fifthFilter, 783.0f, QEL_GF_HP);
    r.gain = 3.0f;
    r.tonestack.bass = 5.0f;
    r.tonestack.mid = 5.0f;
    r.tonestack.treble = 5.0f;
    r.tonestack.tonestackId = 2;
    r.volumeDb = 0.0f;
    r.mixPercent = 100.0f;
}

qvGuvnorStage2 qvGuvnorStage2Corners(float gain)
{
    return {getInterArray(stage2lp, 6, gain), getInterArray(stage2hp, 6, gain)};
}

template <typename T, int P>
void qvGuvnorChain<T, P>::setGain(float gain)
{
    gainKnob = gain;
    // Knob 3 gives a drive of 19.2, knob 10 gives 64.
    gainFactor = T(gain * 6.4f);
    const qvGuvnorStage2 corners = qvGuvnorStage2Corners(gain);
    stage2HighPass.setFreq(T(corners.highPassHz));
    stage2LowPass.setFreq(T(corners.lowPassHz));
}

template <typename T, int P>
void qvGuvnorChain<T, P>::prepare(PRESET_PED_GUVNOR& r, T rate)
{
    tonestack.setup(rate, &r.tonestack);
    // The two arrays are paired by index, so their order must match. The sample rate goes in
    // before the settings of each filter.
    const GENFILTER_SET* sets[] = {&r.preShapeFilter, &r.stage2LowPass, &r.stage2HighPass, &r.postFilter};
    qelcGenfilter<T, P>* blocks[] = {&preShape, &stage2LowPass, &stage2HighPass, &postFilter};
    for (int k = 0; k < 4; ++k) {
        blocks[k]->setSamplerate(rate);
        blocks[k]->set(sets[k]);
    }
    // Has to follow the loop, which has just loaded the stage-2 corners stored in the record; the
    // remembered knob value puts the table's corners back.
    setGain(gainKnob);
    // Takes the 4.5 V bias off the second stage's output, so the diode clipper receives a signal
    // centred on zero.
    couplingHighPass.setupHP(rate, T(15), T(0.5));
    DIODE_SET clipper;
    qelcDiode<T, P>::loadTemplate(kClipperKind, clipper);
    diode.setup(rate, &clipper, true);
    for (auto& f : antiAlias) f.setupAA(rate);
}

template <typename T, int P>
void qvGuvnorChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // Low resonant sections: their silence decays to exact zeros only with
    // gradual underflow (qelAudioFloatModes).
    const qelAudioFloatModes gradualUnderflow(false);
    const T bias = T(4.5), rail = T(9);
    // At most two channels are processed. The channel number also selects the filter history, so
    // the two signals do not mix inside the shared filters.
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* d = channels[c].getData();
        for (int i = 0; i < count; ++i) {
            const T x = d[i];
            const T p = preShape.inline_process_1st_denorm(gainFactor * x, c);
            // The signal rides on half the supply and is cut at 0 V and 9 V, which leaves a swing
            // of 4.5 V each way: 6 V in becomes 10.5 V and is held at 9 V. An anti-alias filter
            // follows each of the three clipping steps.
            const T a = std::max(std::min(p + bias, rail), T(0));
            const T h = antiAlias[0].inline_process_2nd_denorm(a, c);
            // Non-inverting stage: the input plus the amplified part; the high pass removes the bias.
            const T s = stage2HighPass.inline_process_1st_denorm(h + x, c);
            const T u = stage2LowPass.inline_process_1st_denorm(s, c);
            // With a gain of 68, an input of 0.05 V reaches 7.9 V and passes, while 0.1 V would
            // reach 11.3 V and is cut to 9 V.
            const T b = std::max(std::min(u * T(68) + bias, rail), T(0));
            const T k = couplingHighPass.inline_process_1st_denorm(b, c);
            const T j = antiAlias[1].inline_process_2nd_denorm(k, c);
            const T r = -diode.process(j);  // the clipper stage inverts
            const T q = antiAlias[2].inline_process_2nd_denorm(r, c);
            const T t = tonestack.inline_process(q, c);
            const T y = postFilter.inline_process_2nd_denorm(t, c);
            // The dry path is the input raised by 10, not 1.
            d[i] = qvCheckedOutput((x * dry * T(10) + y * wet) * outputGain, nonFiniteOutput);
        }
    }
}

template <typename T, int Q>
void ped_guvnor<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    // After the chain's set-up, which may have rebuilt it: the gain, level and mix live in the chain.
    this->prepareChain();
    // The tone knobs are not in this list because the chain's prepare hands them to the tone stack
    // with the record.
    this->replayParams({kQvIdGuvnorGain, kQvIdOutputLevelAmp, kQvIdDryWetMix});
}

template <typename T, int Q>
qvParamTable<ped_guvnor<T, Q>> ped_guvnor<T, Q>::paramTable()
{
    using M = ped_guvnor<T, Q>;
    using R = PRESET_PED_GUVNOR;
    using P = qvParams<M>;
    // Each row answers to two ids that share one record field and one setter, so a change through
    // either has the same effect.
    static const qvParamRow<M> rows[] = {
        P::floatParam({kQvIdPedalGain, kQvIdGuvnorGain}, offsetof(R, gain), [](M& m, float v) { m.chain.setGain(v); }).smoothed(),
        P::floatParam({kQvIdPedalVolume, kQvIdOutputLevelAmp}, offsetof(R, volumeDb),
                      [](M& m, float v) { m.chain.setOutput(v); }).smoothed(),
        P::floatParam({kQvIdPedalBass, kQvIdToneBass}, offsetof(R, tonestack.bass),
                      [](M& m, float v) { m.chain.tonestack.setBassLin10(T(v)); }).smoothed(),
        P::floatParam({kQvIdPedalMid, kQvIdToneMid}, offsetof(R, tonestack.mid),
                      [](M& m, float v) { m.chain.tonestack.setMidLin10(T(v)); }).smoothed(),
        P::floatParam({kQvIdPedalTreble, kQvIdToneTreble}, offsetof(R, tonestack.treble),
                      [](M& m, float v) { m.chain.tonestack.setTrebleLin10(T(v)); }).smoothed(),
        P::floatParam({kQvIdPedalMix, kQvIdDryWetMix}, offsetof(R, mixPercent), [](M& m, float v) { m.chain.setMix(v); }).smoothed(),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool ped_guvnor<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_PED_GUVNOR& r = this->record;
    const char* arrow = "tweak_arrow_right.png";
    qvTweakBoard board(dialog);
    // The stage-2 filters are not offered here; a frequency set on them would be overwritten by
    // the next setGain.
    board.genfilter(r.preShapeFilter, "Stage 1 pre-shape filter", &this->chain.preShape, 1).next();
    board.picture(arrow).next();
    board.tonestack(r.tonestack, "Tonestack").next();
    board.picture(arrow).next();
    board.genfilter(r.postFilter, "Post filter", &this->chain.postFilter, 1).next();
    return true;
}

void ped_guvnor_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<ped_guvnor>(stock);
}

// The header declares these instantiations extern, so the member bodies above are emitted for
// other sources only through these lines.
template class qvGuvnorChain<float, 0>;
template class qvGuvnorChain<double, 1>;
template class ped_guvnor<float, 0>;
template class ped_guvnor<double, 1>;
