/*
 * Runs a two-channel tube amplifier from its input triode to the output transformer, and can also
 * run just its preamp or power amp part. The settings functions fill a record, prepare builds the
 * blocks from it, and applyParams then derives the values that depend on the channel and knobs,
 * using the rate that prepare stored. process turns the role into a template argument and enters
 * run, which sends samples through the clean or the lead stages, mixes in the reverb, and for the
 * power roles goes on through back with its supply and feedback loop. The module owns the reverb,
 * and its parameter table ties the controls to record fields and chain updates.
 */
#include "product/modules/amps/amp_harlundMeridian.h"

#include "product/modules/preamps/pre_harlundMeridian.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelCircuit/qelTonestack.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

// Fills only the fields named here, so the caller must have the rest of the set in a defined
// state.
void qvMeridianReverbSettings(FFT_CONVOLVER_SET& set, float wet)
{
    static const char kName[] = "Amps/Meridian.ewav";
    // sizeof counts the terminating zero: 18 characters plus 1 give 19 bytes copied. Bytes of
    // fileName beyond that keep their old content.
    std::memcpy(set.fileName, kName, sizeof kName);
    set.relativePath = kQvOn;
    set.halfRate = kQvOn;
    set.wet = wet;
    set.spare = 0;
}

void qvMeridianFactorySettings(PRESET_AMP_HARLUNDMERIDIAN& r)
{
    qvWriteTubeRow(r.v1a, 1, {{&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::gridResistor, 50}, {&TUBE_SET::couplingFrequency, 17}});
    qvWriteTubeRow(r.v1bNoCap, 1, {{&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::cathodeResistor, 2.2f}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::couplingFrequency, 12}, {&TUBE_SET::cathodeUnbypassed, 1}});
    // The two V1B variants share all values except the cathode capacitor and the unbypassed flag.
    // The copy has to follow the row above, and a later change to that row reaches both variants.
    r.v1bCap = r.v1bNoCap;
    r.v1bCap.cathodeCapacitor = 0.47f;
    r.v1bCap.cathodeUnbypassed = false;
    qvWriteTubeRow(r.v2a, 1, {{&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::couplingFrequency, 5}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.v2b, 1, {{&TUBE_SET::supplyVoltage, 420}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::gridResistor, 260}, {&TUBE_SET::couplingFrequency, 25}});
    qvWriteTubeRow(r.v3a, 1, {{&TUBE_SET::supplyVoltage, 420}, {&TUBE_SET::plateLoad, 220}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::couplingFrequency, 2}});
    qvWriteTubeRow(r.v3b, 1, {{&TUBE_SET::supplyVoltage, 420}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::couplingFrequency, 2}, {&TUBE_SET::cathodeUnbypassed, 1}, {&TUBE_SET::finalStage, 1}});
    qvWriteTubeRow(r.outputStage, 10, {{&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::plateLoad, 4}, {&TUBE_SET::cathodeResistor, 0}, {&TUBE_SET::cathodeCapacitor, 0.01f}, {&TUBE_SET::classBias, 0.25f}, {&TUBE_SET::configuration, 2}});

    r.cleanSelected = true;
    qvWriteTonestack(r.cleanTonestack, 8.0f, 4.0f, 6.0f, 18);
    r.cleanBright = true;
    r.cleanGain = 2.0f;
    qvWriteTonestack(r.leadTonestack, 6.0f, 4.0f, 7.0f, 19);
    r.leadGain = 5.0f;
    r.leadGain2 = 5.0f;
    r.leadCathodeCap = false;
    r.leadVoicing = false;
    r.presence = 10.0f;
    r.resonance = 10.0f;

    // Load the template first and then override single fields. In the other order the template
    // could replace the values set here; the same holds for the transformer, diode gate and signal
    // set-up below.
    qelcPowerSupply<float, 0>::loadTemplate(4, r.supply);
    r.supply.capacitorSize = 15.0f;
    r.supply.drainAmount = 0.005f;
    r.supply.chargeSpeed = 0.0008f;
    r.supply.influence = 0.0f;
    r.nfbAmount = 1.0f;
    r.nfbTrim = 1.0f;
    r.outputLevel = 0.0f;
    qelcTransformer<float, 0>::loadTemplate(5, r.transformer);
    r.transformer.matching = 0.31f;
    r.transformer.secondaryLowPass = 10000.0f;
    qelcDiodeGate<float, 0>::loadTemplate(&r.diodeGate, -1);
    r.diodeGate.amount = 5.0f;
    r.diodeGate.sensitivityDb = 0.0f;
    r.diodeGate.levelDb = -3.5f;
    qelcSignalIO<float, 0>::loadTemplate(&r.signalIO);
    r.signalIO.nominalInputLevel = 0.08f;
    qvMeridianReverbSettings(r.reverb, 5.0f);
}

// ---------------------------------------------------------------------------
// Chain.

template <typename T, int P, typename V1>
qvMeridianChain<T, P, V1>::qvMeridianChain(qvMeridianRole chainRole, float outputOffsetDb)
    : role(chainRole), outputOffset(outputOffsetDb)
{
}

// Rebuilds the blocks the role needs, and writes into the stage records as it goes, so the record
// is not read-only here. It doesn't set filters 23 to 25, the gains or the tone knobs; applyParams
// does, and must run afterwards.
template <typename T, int P, typename V1>
void qvMeridianChain<T, P, V1>::prepare(PRESET_AMP_HARLUNDMERIDIAN& r, T rate)
{
    // The full amplifier makes both flags true. The Preamp role skips only the transformer, while
    // the PowerAmp role skips the gate, the first stages, the tonestacks and most filters.
    const bool preamp = role != qvMeridianRole::PowerAmp;
    const bool power = role != qvMeridianRole::Preamp;
    const float fr = static_cast<float>(rate);
    sampleRate = rate;
    // The rate goes in ahead of refresh, so that anything refresh derives from it uses the new
    // one.
    io.sampleRate = fr;
    io.refresh(&r.signalIO);
    // The supply comes first because the dip voltage written into the stage records is taken from
    // it, and the stages read those records in their own setup calls.
    supply.setup(rate, &r.supply);
    if (preamp) {
        diodeGate.setup(fr, &r.diodeGate);
        qvWriteDipVoltage(supply, {&r.v1a, &r.v1bNoCap, &r.v1bCap, &r.v2a, &r.v2b, &r.v3a, &r.v3b, &r.outputStage});
        v1a.setup(fr, &r.v1a);
        v1bNoCap.setup(fr, &r.v1bNoCap);
        v1bCap.setup(fr, &r.v1bCap);
        v2a.setup(fr, &r.v2a);
        v2b.setup(fr, &r.v2b);
    } else {
        // The power amp writes only the three stage records it runs, leaving those of the earlier
        // stages as they were.
        qvWriteDipVoltage(supply, {&r.v3a, &r.v3b, &r.outputStage});
    }
    // These three are set up even for the Preamp role, which doesn't run them, because the
    // feedback normalisation below asks each for its final stage gain.
    v3a.setup(fr, &r.v3a);
    v3b.setup(fr, &r.v3b);
    outputStage.setup(fr, &r.outputStage);
    if (power) transformer.setup(rate, &r.transformer, false, supply.getEffectivness());
    if (preamp) {
        cleanTonestack.setup(rate, &r.cleanTonestack);
        leadTonestack.setup(rate, &r.leadTonestack);
    }

    // Feedback normalisation: V3B's final gain counts as 1; a product of 0 counts as 1.
    float v = v3a.getFinalStageGain() * v3b.getFinalStageGain() * outputStage.getFinalStageGain() *
              static_cast<float>(std::exp(6.5 / kLevelLaw)) * (qelCleanFloat(r.nfbTrim.raw()) + 1.0f);
    if (v == 0.0f) v = 1.0f;
    // Dividing by v keeps the loop strength steady when the stage gains change: with nfbAmount 1,
    // a v of 16 gives 0.5 and a v of 32 gives 0.25. An nfbTrim of -1 makes the product 0, so v
    // becomes 1 and the gain is 8 times nfbAmount.
    nfbGain = T(8.0f / v * qelCleanFloat(r.nfbAmount.raw()));
    // Drops the value held for the next sample on both channels, so that the first sample after a
    // set-up doesn't receive feedback computed with the old settings.
    feedback[0] = feedback[1] = 0;

    qvSetPresenceParts(presence, rate, {1350.0, 33000.0, 10000.0, 2.2e-7f, 1000000.0, 1e-8f});
    presence.applyParams();

    // Filters 14 and 15 sit between V3B and the output stage, so they must be set before the early
    // return below, which the PowerAmp role takes.
    filter[14].setupHSm(rate, T(15), T(6.5f), T(0.5));
    filter[15].setupHSm(rate, T(4000), T(-0.4f), T(0.5));
    if (!preamp) return;

    split.setup(rate, T(1000000.0), T(2.7e-10f), T(1), T(-1), false, QEL_SPLIT_TREBLEGAIN);
    // Filter numbers are not the signal order. Clean runs 0, 13, 21, 22, then 1 after V1B. Lead
    // runs 2, 3, 16, 9, 10 and 19 before V1B, then 20, 12, 4, 5, 11, 17, then 26 after the gate, 6
    // and 18 before its tonestack, and 23, 24, 25 after it. Filters 19 and 20 run only with the
    // cathode capacitor on, and both channels end in 7 and 8.
    filter[0].setupHSm(rate, T(270), T(-0.8f), T(0.5));
    filter[0].setGainDB(T(-0.2f));
    filter[1].setupHSm(rate, T(2800), T(-1), T(0.5));
    filter[2].setupHSm(rate, T(400), T(-2.2f), T(0.5));
    filter[2].setGainDB(T(-2.395f));
    filter[3].setupHSm(rate, T(750), T(-0.9f), T(0.5));
    filter[4].setupHSm(rate, T(10), T(-3), T(0.5));
    filter[5].setupHSm(rate, T(3600), T(-0.65f), T(0.5));
    filter[6].setupHSm(rate, T(2700), T(-5.9f), T(0.5));
    filter[6].setGainDB(T(-6.73f));
    filter[7].setupHP(rate, T(35), T(0.5));
    filter[8].setupLP(rate, T(7300), T(0.5));
    filter[9].setupHP(rate, T(480), T(0.5));
    filter[10].setupLP(rate, T(2000), T(0.5));
    filter[10].setGain_in_DB(T(-3.25f));
    filter[11].setupHSm(rate, T(950), T(4.4f), T(0.5));
    filter[11].setGain_in_DB(T(-6.15f));
    filter[12].setupHP(rate, T(150), T(0.5));
    filter[13].setupLSm(rate, T(150), T(0.4f), T(0.5));
    filter[16].setupHSm(rate, T(9000), T(1.8f), T(0.5));
    filter[17].setupLSm(rate, T(120), T(0.65f), T(0.5));
    filter[18].setupLSm(rate, T(65), T(3.3f), T(0.5));
    // filter[19] keeps its constructed pass-through state.
    filter[20].setupHSm(rate, T(130), T(2.8f), T(0.5));
    filter[20].setGainDB(T(-0.9f));
    filter[21].setupLSm(rate, T(575), T(-1), T(0.5));
    filter[22].setupLSm(rate, T(180), T(1), T(0.5));
    filter[26].setupHSm(rate, T(6000), T(-6), T(0.5));
}

// Treats the second lead gain as a voltage divider and returns its two legs as well as the ratio,
// because the tonestack needs their sum as its load.
template <typename T, int P, typename V1>
typename qvMeridianChain<T, P, V1>::LeadVolume qvMeridianChain<T, P, V1>::leadVolume(float value, bool voicing)
{
    LeadVolume v;
    v.taper = linToLogTaper(qvPosition(value), 0.15f);
    // The shunt sits across the lower leg. At a taper of 0.5 that leg is 500000, so a shunt of
    // 150000 pulls it down to about 115400, while 100000000 leaves about 497500. Voicing therefore
    // raises the level and lightens the load together.
    const float shunt = voicing ? 100000000.0f : 150000.0f;
    const float leg = v.taper * 1000000.0f;
    // At a taper of 0 the leg is 0 and its reciprocal can't be used, so the lower leg becomes 1.
    // The ratio then stays tiny but above zero.
    v.lower = shunt > 0.0f && leg > 0.0f ? 1.0f / (1.0f / shunt + 1.0f / leg) : 1.0f;
    v.upper = qelParallellResistors((1.0f - v.taper) * 1000000.0f, 3900000.0f);
    v.ratio = v.lower / (v.upper + v.lower);
    return v;
}

// Recomputes everything for the selected channel from the record, whichever control moved. The
// other channel's values stay as they were, so a channel switch must call this too, which its row
// in the parameter table does.
template <typename T, int P, typename V1>
void qvMeridianChain<T, P, V1>::applyParams(const PRESET_AMP_HARLUNDMERIDIAN& r)
{
    // Only the exact value kQvOn counts as on; any other stored number reads as off.
    capOn = r.leadCathodeCap.raw() == kQvOn;
    cleanOn = r.cleanSelected.raw() == kQvOn;
    brightOn = r.cleanBright.raw() == kQvOn;
    if (cleanOn) {
        qvLoadTone(cleanTonestack, r.cleanTonestack);
        cleanVolume = T(linToLogTaper(qvPosition(r.cleanGain.raw()), 0.15f));
        // The bright path takes its volume from split and the plain path from cleanVolume. Both
        // are updated together, so toggling bright finds the current volume in either path.
        split.setCoeff(cleanVolume);
        // Leaving here keeps the lead tonestack and filters 23 to 25 from being recalculated while
        // the clean channel plays.
        return;
    }
    leadPreGain = T(linToLogTaper(qvPosition(r.leadGain.raw()), 0.3f));
    const bool voicing = r.leadVoicing.raw() == kQvOn;
    const LeadVolume v = leadVolume(r.leadGain2.raw(), voicing);
    // The volume's load and the knobs go in together: one recalculation.
    leadTonestack.externalResistance = T(v.upper + v.lower);
    qvLoadTone(leadTonestack, r.leadTonestack);
    leadPostRatio = T(v.ratio);

    // Filters 23 to 25 depend on the voicing switch and are therefore designed here, at the rate
    // prepare stored. Both branches must set all three, including the gain of 25, or a toggle
    // would leave part of the other voicing in place.
    const T rate = sampleRate;
    if (voicing) {
        filter[23].setupHSm(rate, T(220), T(-3.4f), T(0.5));
        filter[24].setupLSm(rate, T(50), T(-2), T(0.5));
        filter[25].setupHSm(rate, T(2200), T(5), T(0.5));
        filter[25].setGainDB(T(-7));
    } else {
        filter[23].setupHSm(rate, T(900), T(6.5f), T(0.5));
        // This voicing needs no filter in this place, but leadV2b still runs number 24, so it is
        // set to none to displace the shelf of the other voicing.
        filter[24].setupNONE(false);
        filter[25].setupLSm(rate, T(250), T(2.3f), T(0.5));
        filter[25].setGainDB(T(-12.2f));
    }
}

// Chooses the role once per block, so the sample loops are compiled separately for each role and
// don't test it per sample.
template <typename T, int P, typename V1>
void qvMeridianChain<T, P, V1>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // This limited count goes to the reverb; qvRunChannels still receives the caller's full
    // channelCount.
    const int n = std::min(channelCount, 2);
    switch (role) {
    case qvMeridianRole::Amplifier:
        qvRunChannels(channels, count, channelCount,
                      [this, n](T* const* data, int k, auto c) { run<qvMeridianRole::Amplifier>(data, k, c, n); });
        break;
    case qvMeridianRole::Preamp:
        qvRunChannels(channels, count, channelCount,
                      [this, n](T* const* data, int k, auto c) { run<qvMeridianRole::Preamp>(data, k, c, n); });
        break;
    case qvMeridianRole::PowerAmp:
        qvRunChannels(channels, count, channelCount,
                      [this, n](T* const* data, int k, auto c) { run<qvMeridianRole::PowerAmp>(data, k, c, n); });
        break;
    }
}

template <typename T, int P, typename V1>
template <typename C>
inline qelLane<T, C> qvMeridianChain<T, P, V1>::firstTriode(qelLane<T, C> x, C c) noexcept
{
    // V1 sets the precision path of the first triode independently of T: the float engine with V1
    // = double takes the wide version. Neither branch receives a sag value, so supply dips don't
    // reach this stage here.
    if constexpr (std::is_same<V1, double>::value)
        return qvWideTriode(v1a, x, c);
    else
        return v1a.process_triode(x, qelLane<T, C>(T(1)), c);
}

// Input to the output filters after the reverb sum; sag feeds the V1B and
// lead stages (the preamp gives 1). audio thread
template <typename T, int P, typename V1>
template <qvMeridianRole R, typename C>
inline qelLane<T, C> qvMeridianChain<T, P, V1>::front(qelLane<T, C> x, qelLane<T, C> sag, C c,
                                                      int channelCount) noexcept
{
    using V = qelLane<T, C>;
    // The preamp's chunked loop repeats this scaling and the same order of stages, so a change
    // here has to be made in run as well.
    V y = firstTriode(x * T(0.95f), c);
    if (cleanOn)
        y = cleanFromV1b<R>(cleanToV1b(y, c), sag, c);
    else
        y = leadV2b<R>(leadV2a<R>(leadV1b<R>(leadToV1b(y, c), sag, c), sag, c), sag, c);
    return frontEnd(y, c, channelCount);
}

template <typename T, int P, typename V1>
template <typename C>
inline qelLane<T, C> qvMeridianChain<T, P, V1>::cleanToV1b(qelLane<T, C> y, C c) noexcept
{
    y = filter[0].inline_process_1st(y, c);
    y = cleanTonestack.inline_process(qvScaleDouble(y, 0.465), c);
    qelLinearRun<T, P, C> run(y, c);
    run.first(filter[13]).first(filter[21]).first(filter[22]);
    // split already holds the clean volume through setCoeff, so cleanVolume must not be applied
    // again on this path. The factor 4 is common to both paths.
    if (brightOn) return split.inline_process_treblegain(run.output(), c) * T(4);
    return run.scale(cleanVolume).scale(T(4)).output();
}

template <typename T, int P, typename V1>
template <qvMeridianRole R, typename C>
inline qelLane<T, C> qvMeridianChain<T, P, V1>::cleanFromV1b(qelLane<T, C> y, qelLane<T, C> sag, C c) noexcept
{
    // The clean channel uses the V1B without capacitor whatever the capOn switch says; that switch
    // belongs to the lead channel.
    y = frontStage<R>(v1bNoCap, y, sag, c);
    y = filter[1].inline_process_1st(y, c);
    // Together the factors are about 0.5908. They are applied as two multiplications, and folding
    // them into one could change the last bits of the result.
    return qvScaleDouble(qvScaleDouble(y, 0.855015), 0.69095179032);
}

template <typename T, int P, typename V1>
template <typename C>
inline qelLane<T, C> qvMeridianChain<T, P, V1>::leadToV1b(qelLane<T, C> y, C c) noexcept
{
    // Each linear run between two non-linear blocks is one product and one
    // sum on the sample's path in the 64-bit engine (qelLinearRun).
    qelLinearRun<T, P, C> run(y, c);
    run.first(filter[2]).first(filter[3]).first(filter[16]).first(filter[9]).first(filter[10]).scale(leadPreGain);
    // capOn is tested here and again in leadV1b, which picks the V1B variant and adds filter 20.
    // The three choices belong together.
    if (capOn) run.first(filter[19]);
    return run.output();
}

template <typename T, int P, typename V1>
template <qvMeridianRole R, typename C>
inline qelLane<T, C> qvMeridianChain<T, P, V1>::leadV1b(qelLane<T, C> y, qelLane<T, C> sag, C c) noexcept
{
    qelLinearRun<T, P, C> run(frontStage<R>(capOn ? v1bCap : v1bNoCap, y, sag, c), c);
    if (capOn) run.first(filter[20]);
    return run.first(filter[12]).first(filter[4]).first(filter[5]).first(filter[11]).first(filter[17]).output();
}

template <typename T, int P, typename V1>
template <qvMeridianRole R, typename C>
inline qelLane<T, C> qvMeridianChain<T, P, V1>::leadV2a(qelLane<T, C> y, qelLane<T, C> sag, C c) noexcept
{
    y = frontStage<R>(v2a, y, sag, c);
    // The gate is not part of a linear run: it works on one channel's value at a time, with k
    // telling it which channel, and gets the same value for both signal arguments.
    y = qelEachChannel(y, c, [this](T v, int k) { return diodeGate.process(v, v, k); });
    return filter[26].inline_process_1st(y, c);
}

template <typename T, int P, typename V1>
template <qvMeridianRole R, typename C>
inline qelLane<T, C> qvMeridianChain<T, P, V1>::leadV2b(qelLane<T, C> y, qelLane<T, C> sag, C c) noexcept
{
    using Run = qelLinearRun<T, P, C>;
    // The tonestack is processed by its own call, so the filters before and after it form two
    // separate runs.
    y = Run(frontStage<R>(v2b, y, sag, c), c).first(filter[6]).first(filter[18]).output();
    Run run(leadTonestack.inline_process(y, c), c);
    return run.first(filter[23]).first(filter[24]).first(filter[25]).scale(leadPostRatio).scale(T(0.66f)).output();
}

template <typename T, int P, typename V1>
template <typename C>
inline qelLane<T, C> qvMeridianChain<T, P, V1>::frontEnd(qelLane<T, C> y, C c, int channelCount) noexcept
{
    using V = qelLane<T, C>;
    // The reverb's send and the sum's scale are double constants in both engines.
    V wet(T(0));
    // The reverb is optional. With no reverb, or an inactive one, wet stays 0 and only the dry
    // signal goes on.
    if (reverb != nullptr && reverb->isActive()) {
        // The send is 0.2112 of the channel signal and taken before the sum, so wet output doesn't
        // return to the reverb input.
        const V send = qvScaleDouble(y, 0.32 * 0.66);
        wet = qelEachChannel(send, c, [this, channelCount](T v, int k) { return reverb->processWet(v, k, channelCount); });
    }
    // The scale applies with or without reverb, so the dry level doesn't change when the reverb
    // becomes active.
    y = qvScaleDouble(wet + y, 0.242875949283);
    return qelLinearRun<T, P, C>(y, c).first(filter[7]).first(filter[8]).output();
}

// Feedback sum to the transformer output. audio thread
template <typename T, int P, typename V1>
template <qvMeridianRole R, typename C>
inline qelLane<T, C> qvMeridianChain<T, P, V1>::back(qelLane<T, C> x, const qvSupplyTaps<qelLane<T, C>>& taps,
                                                     C c) noexcept
{
    using V = qelLane<T, C>;
    constexpr bool oversampled = R == qvMeridianRole::Amplifier;
    // The loop is closed with one sample of delay: the value stored at the end of this function
    // for sample i is shaped here and added to the input of sample i + 1. This is why the power
    // roles can't be run stage by stage over a chunk.
    const V fb = presence.processPresenceResonance(qelGet(feedback, c), c);
    qelPut(feedback, c, fb);
    const V u = fb + x;
    // The full amplifier runs V3A oversampled with supply sag. The power amp alone runs it plain
    // at full supply, so there only V3B, the output stage and the transformer receive the taps.
    V y = oversampled ? v3a.process_triode_os(u, taps.s3, c) : v3a.process_triode(u, V(T(1)), c);
    y = qvScaleDouble(y, 0.98282);
    y = oversampled ? v3b.process_triode_os(y, taps.s2, c) : v3b.process_triode(y, taps.s2, c);
    y = qelLinearRun<T, P, C>(y, c).first(filter[14]).first(filter[15]).output();
    const V o = outputStage.process_pentode_os(y, V(T(0)), taps.s0, c) * T(0.25);
    // The taps used in this sample were read before this drain, so a loud sample lowers the supply
    // from the next sample on. drain precedes charge, and swapping them would change the sag.
    supply.drain(o, c);
    supply.charge(c);
    V reference = fb;
    const V t = transformer.process(o, c, taps.s0, reference);
    // What is fed back is reference as it stands after the transformer call, times the normalised
    // gain. It starts as fb, so it must be initialised before that call.
    qelPut(feedback, c, reference * nfbGain);
    return t;
}

template <typename T, int P, typename V1>
template <qvMeridianRole R, typename C>
void qvMeridianChain<T, P, V1>::run(T* const* data, int count, C c, int channelCount) noexcept
{
    using V = qelLane<T, C>;
    // Passing over a chunk stage by stage gives the same result as going sample by sample, because
    // each block still sees its samples in order and no later stage feeds an earlier one. A block
    // that adds such feedback would have to move to the per-sample loop below.
    if constexpr (R == qvMeridianRole::Preamp) {
        // No supply and no feedback: stage after stage over each chunk.
        const V full(T(1));
        V y[kQvChunk];
        for (int start = 0; start < count; start += kQvChunk) {
            // The last chunk may be shorter: with a chunk of 32 and a count of 70, the passes
            // would cover 32, 32 and 6 samples.
            const int n = std::min(kQvChunk, count - start);
            qvPass(n, [&](int j) {
                const V x = io.process_input(qvLoadFrame(data, start + j, c), c);
                y[j] = firstTriode(x * T(0.95f), c);
            });
            if (cleanOn) {
                qvPass(n, [&](int j) { y[j] = cleanToV1b(y[j], c); });
                // full is 1, so the preamp's stages run without sag.
                qvPass(n, [&](int j) { y[j] = cleanFromV1b<R>(y[j], full, c); });
            } else {
                qvPass(n, [&](int j) { y[j] = leadToV1b(y[j], c); });
                qvPass(n, [&](int j) { y[j] = leadV1b<R>(y[j], full, c); });
                qvPass(n, [&](int j) { y[j] = leadV2a<R>(y[j], full, c); });
                qvPass(n, [&](int j) { y[j] = leadV2b<R>(y[j], full, c); });
            }
            qvPass(n, [&](int j) {
                const V o = frontEnd(y[j], c, channelCount);
                qvStoreChecked(data, start + j, io.process_output(o, c) * outputGain, nonFiniteOutput);
            });
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const V x = io.process_input(qvLoadFrame(data, i, c), c);
        V y;
        {
            // Read once per sample and handed to both halves, so that every stage of one sample
            // works from the same supply state, before back drains it.
            const qvSupplyTaps<V> taps = qvReadTaps(supply, c);
            if constexpr (R == qvMeridianRole::Amplifier)
                y = back<R>(front<R>(x, taps.s3, c, channelCount), taps, c);
            else
                y = back<R>(qvScaleDouble(x, 0.17537), taps, c);
        }
        qvStoreChecked(data, i, io.process_output(y, c) * outputGain, nonFiniteOutput);
    }
}

// ---------------------------------------------------------------------------
// Modules.

template <typename M, typename T, int Q, typename V1>
void qvMeridianModule<M, T, Q, V1>::OnPrepare()
{
    QSCOPE("OnPrepare");
    using Id = qvMeridianId;
    // prepareChain gets a callback that silences the reverb, since the module and not the chain
    // owns it. The reverb is then prepared at the new rate, before its stored amount is sent
    // again.
    this->prepareChain([this] { reverb.silence(); });
    reverb.prepare(static_cast<float>(this->getSampleRate()), this->record.reverb);
    // Output level, reverb amount, presence and resonance have their own setters and are not
    // covered by applyParams, so they are replayed. Modules without presence controls have no
    // table rows for those two and must not replay them.
    if (M::kPresenceControls)
        this->replayParams({Id::OutputLevelAlias, Id::ReverbAmount, Id::Presence, Id::Resonance});
    else
        this->replayParams({Id::OutputLevelAlias, Id::ReverbAmount});
    // Needs the sample rate and the blocks that prepareChain has set up, so it can't move ahead of
    // that call.
    this->chain.applyParams(this->record);
}

namespace {
using MeridianRecord = PRESET_AMP_HARLUNDMERIDIAN;

bool cleanSelected(const MeridianRecord& r) { return r.cleanSelected.raw() == kQvOn; }
// One knob serves both channels, so its record field is looked up from the channel selected at
// that moment. With clean selected, bass goes to cleanTonestack, otherwise to leadTonestack; when
// both change, the channel switch must come first.
qvFieldSet selectedBass(const MeridianRecord& r)
{
    return qvFields(cleanSelected(r) ? offsetof(MeridianRecord, cleanTonestack.bass)
                                     : offsetof(MeridianRecord, leadTonestack.bass));
}
qvFieldSet selectedMid(const MeridianRecord& r)
{
    return qvFields(cleanSelected(r) ? offsetof(MeridianRecord, cleanTonestack.mid)
                                     : offsetof(MeridianRecord, leadTonestack.mid));
}
qvFieldSet selectedTreble(const MeridianRecord& r)
{
    return qvFields(cleanSelected(r) ? offsetof(MeridianRecord, cleanTonestack.treble)
                                     : offsetof(MeridianRecord, leadTonestack.treble));
}
// Only the first gain follows the channel. The second lead gain has a fixed field and its own row
// in the table.
qvFieldSet selectedGain(const MeridianRecord& r)
{
    return qvFields(cleanSelected(r) ? offsetof(MeridianRecord, cleanGain) : offsetof(MeridianRecord, leadGain));
}
// The two laws undo each other: 5 becomes 0.5 and 0.5 becomes 5.
float tenth(float v) { return v / 10.0f; }
float tenfold(float v) { return v * 10.0f; }
}  // namespace

template <typename M, typename T, int Q, typename V1>
qvParamTable<M> qvMeridianModule<M, T, Q, V1>::paramTable()
{
    using R = PRESET_AMP_HARLUNDMERIDIAN;
    using P = qvParams<M>;
    using Id = qvMeridianId;
    // The value passed in is ignored, because applyParams reads the record. Rows using these two
    // handlers therefore depend on the record already holding the new value, and carry fromRecord.
    constexpr auto apply = [](M& m, float) { m.chain.applyParams(m.record); };
    constexpr auto applySwitch = [](M& m, bool) { m.chain.applyParams(m.record); };
    static const qvParamRow<M> rows[] = {
        P::floatParam({Id::Bass, Id::BassAlias}, &selectedBass, apply).fromRecord().smoothed(),
        P::floatParam({Id::Mid, Id::MidAlias}, &selectedMid, apply).fromRecord().smoothed(),
        P::floatParam({Id::Treble, Id::TrebleAlias}, &selectedTreble, apply).fromRecord().smoothed(),
        P::switchParam(Id::Clean, offsetof(R, cleanSelected), applySwitch).fromRecord(),
        P::switchParam(Id::Bright, offsetof(R, cleanBright), applySwitch).fromRecord(),
        P::switchParam(Id::LeadVoicing, offsetof(R, leadVoicing), applySwitch).fromRecord(),
        P::switchParam(Id::CathodeCap, offsetof(R, leadCathodeCap), applySwitch).fromRecord(),
        P::floatParam(Id::Gain, &selectedGain, apply).fromRecord().smoothed(),
        P::floatParam(Id::LeadGain2, offsetof(R, leadGain2), apply).fromRecord(),
        P::floatParam({Id::OutputLevel, Id::OutputLevelAlias}, offsetof(R, outputLevel),
                      [](M& m, float v) { m.chain.setOutputLevel(v); }).smoothed(),
        P::floatParam(Id::ReverbAmount, offsetof(R, reverb.wet), [](M& m, float v) { m.setReverbAmount(v); })
            .laws(&tenth, &tenfold),
        // Presence and resonance: the last two rows, only where the module answers them.
        P::floatParam(Id::Presence, offsetof(R, presence), [](M& m, float v) { m.chain.setPresence(v); }),
        P::floatParam(Id::Resonance, offsetof(R, resonance), [](M& m, float v) { m.chain.setResonance(v); }),
    };
    qvParamTable<M> table(rows);
    // Cuts the table by count and not by id, so a row added after resonance would be cut in place
    // of presence.
    if (!M::kPresenceControls) table.count -= 2;
    return table;
}

template <typename T, int Q>
wxString amp_harlundMeridian<T, Q>::prefersDefaultCabinet()
{
    return qvDefaultCabinet("Meridian 4x12", "sm57 (b).ewav");
}

// Pairs stage records with the chain blocks built from them, listed roughly along the signal path.
template <typename T, int Q>
bool amp_harlundMeridian<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_AMP_HARLUNDMERIDIAN& r = this->record;
    auto& chain = this->chain;
    const char* arrow = "tweak_arrow_right.png";
    const char* gain = "tweak_gain.png";
    qvTweakBoard board(dialog);
    board.tube(r.v1a, "Triode (V1A)", &chain.v1a).next();
    board.tonestack(r.cleanTonestack, "Clean tonestack").picture(arrow).next();
    board.picture(gain, "Clean Gain").picture(gain, "Lead Gain").next();
    // This V1B also serves the clean channel, so an edit here is heard there as well as in the
    // lead channel with the capacitor off.
    board.tube(r.v1bNoCap, "Triode (V1B No Cap)", &chain.v1bNoCap)
        .tube(r.v1bCap, "Triode (V1B Cap)", &chain.v1bCap)
        .next();
    board.picture(arrow).tube(r.v2a, "Triode (V2A)", &chain.v2a).next();
    board.picture(arrow).tube(r.v2b, "Triode (V2B)", &chain.v2b).next();
    board.picture(arrow).tonestack(r.leadTonestack, "Tonestack Lead").next();
    board.picture(arrow).picture(gain, "Lead gain").next();
    board.tube(r.v3a, "Triode (V3A)", &chain.v3a).next();
    board.tube(r.v3b, "Triode (V3B)", &chain.v3b).next();
    board.tube(r.outputStage, "Output stage", &chain.outputStage).next();
    board.circuit(r.supply, &chain.supply, r.transformer, r.nfbAmount, r.signalIO, &chain.io);
    return true;
}

void amp_harlundMeridian_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<amp_harlundMeridian>(stock);
}

// The template bodies live in this source file, so every combination used elsewhere needs a line
// here or it won't link. Three chains serve four modules: both double modules share one, while the
// float amplifier and the float preamp differ in the precision of the first triode.
template class qvMeridianChain<float, 0, double>;
template class qvMeridianChain<double, 1, double>;
template class qvMeridianChain<float, 0, float>;
template class qvMeridianModule<amp_harlundMeridian<float, 0>, float, 0, double>;
template class qvMeridianModule<amp_harlundMeridian<double, 1>, double, 1, double>;
template class qvMeridianModule<pre_harlundMeridian<float, 0>, float, 0, float>;
template class qvMeridianModule<pre_harlundMeridian<double, 1>, double, 1, double>;
template class amp_harlundMeridian<float, 0>;
template class amp_harlundMeridian<double, 1>;
