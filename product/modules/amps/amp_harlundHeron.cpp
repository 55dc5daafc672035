/*
 * Runs one amplifier voice in three cuts, chosen by section: the whole amplifier, its preamp or
 * its power amp. prepare comes first, because it sets the sample rate at which the volume and gain
 * mappings later design their filters; process then picks the loop for the section. The amplifier
 * and power amp loops go frame by frame, since the supply state (and the amplifier's feedback tap)
 * left by one frame shapes the next, while the preamp goes stage by stage over chunks. The module
 * layer prepares the chain, replays stored controls into it, and routes parameters and editor rows
 * to its blocks.
 */
#include "product/modules/amps/amp_harlundHeron.h"

#include "product/modules/poweramps/power_harlundHeron.h"
#include "product/modules/preamps/pre_harlundHeron.h"

#include "primitives/qelAudioPlugin/qelcLog.h"

#include <algorithm>

namespace {
// Copies text and its terminating zero only: the bytes behind it keep what they held.
void writeName(char (&field)[256], const char* text)
{
    std::memcpy(field, text, std::min(std::strlen(text) + 1, sizeof field));
}
}  // namespace

// Templates are loaded into the signal IO and supply records first and single fields are written
// after them, so the values given here stand over the template's. Moving a loadTemplate call below
// its field writes could undo them.
void qvHeronFactorySettings(PRESET_AMP_HARLUNDHERON& r)
{
    qelcSignalIO<float, 0>::loadTemplate(&r.signalIO);
    r.signalIO.nominalInputLevel = 0.17f;
    r.normalVolume = 5.0f;
    r.preGain = 5.0f;
    r.postGain = 5.0f;
    r.cleanChannel = kQvOn;
    r.outputLevel = 0.0f;
    r.boost = 0;

    qvWriteTubeRow(r.stageV1A, 16, {{&TUBE_SET::couplingFrequency, 4}, {&TUBE_SET::supplyVoltage, 260}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::gridResistor, 68}});
    qvWriteTubeRow(r.stageV1B, 16, {{&TUBE_SET::supplyVoltage, 275}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::gridResistor, 190}});
    qvWriteTubeRow(r.stageV2A, 16, {{&TUBE_SET::couplingFrequency, 150}, {&TUBE_SET::supplyVoltage, 260}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 0.47f}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::gridResistor, 0}});
    qvWriteTubeRow(r.stageV2B, 16, {{&TUBE_SET::supplyVoltage, 275}, {&TUBE_SET::cathodeResistor, 1}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 0}});
    qvWriteTubeRow(r.stageV3A, 16, {{&TUBE_SET::supplyVoltage, 275}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 0}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.stageV3B, 16, {{&TUBE_SET::couplingFrequency, 30}, {&TUBE_SET::supplyVoltage, 275}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::plateLoad, 68}, {&TUBE_SET::gridResistor, 0}, {&TUBE_SET::cathodeUnbypassed, 1}, {&TUBE_SET::finalStage, 1}});
    qvWriteTonestack(r.tonestack, 7.0f, 5.0f, 7.0f, 12);
    qvWriteTubeRow(r.stageOutput, 8, {{&TUBE_SET::sagSupplyFactor, 0.75f}, {&TUBE_SET::supplyVoltage, 332}, {&TUBE_SET::classBias, 0.99f}, {&TUBE_SET::configuration, 2}, {&TUBE_SET::cathodeResistor, 0}, {&TUBE_SET::cathodeCapacitor, 0.01f}, {&TUBE_SET::plateLoad, 1}});

    qelcPowerSupply<float, 0>::loadTemplate(4, r.supply);
    r.supply.capacitorSize = 5.0f;

    r.transformer.transformerTemplate = 5;
    r.transformer.primaryHighPass = 10.0f;
    r.transformer.secondaryLowPass = 12000.0f;
    r.transformer.directContribution = 0.05f;
    r.transformer.matching = -1.0f;
    r.transformer.fluxLeakage = 0.0003f;

    writeName(r.reverb.fileName, "Default.ewav");
    writeName(r.reverb.fileName, "Amps/Heron spring.ewav");
    r.reverb.relativePath = kQvOn;
    r.reverb.halfRate = kQvOn;
    r.reverb.wet = 0.0f;
    r.reverb.spare = 0;

    r.feedbackAmount = 1.0f;
}

// ---------------------------------------------------------------------------
// Chain.

template <typename T, int P>
void qvHeronChain<T, P>::prepare(PRESET_AMP_HARLUNDHERON& r, T rate)
{
    // setNormalVolume and setPreGain read this member instead of taking a rate, so it has to be
    // current before either is called.
    sampleRate = rate;
    io.sampleRate = static_cast<float>(rate);
    io.refresh(&r.signalIO);
    supply.setup(rate, &r.supply);
    // Must stay between supply.setup and the stage setups: the value comes from the supply just
    // set up, and each stage reads it from its own record. This is also why prepare takes the
    // record as non-const and changes it.
    qvWriteDipVoltage(supply, {&r.stageV1A, &r.stageV1B, &r.stageV2A, &r.stageV2B, &r.stageV3A, &r.stageV3B,
                               &r.stageOutput});
    const float fr = static_cast<float>(rate);
    v1a.setup(fr, &r.stageV1A);
    v1b.setup(fr, &r.stageV1B);
    v2a.setup(fr, &r.stageV2A);
    v2b.setup(fr, &r.stageV2B);
    v3a.setup(fr, &r.stageV3A);
    v3b.setup(fr, &r.stageV3B);
    outputStage.setup(fr, &r.stageOutput);

    // Divides the feedback by the gain of the stages inside the loop, so the stages must already
    // be set up here. With a product of 30 and an amount of 1 the result is 0.9 * 0.75 / 30 =
    // 0.0225. A product of zero is replaced by 1 to keep the division finite.
    float loop = outputStage.getFinalStageGain() * v3b.getFinalStageGain() * 2.0f * v3a.getFinalStageGain();
    if (loop == 0.0f) loop = 1.0f;
    feedbackGain = static_cast<T>(0.9f * 0.75f / loop * qelCleanFloat(r.feedbackAmount.raw()));
    // Clears both channels' taps, so that the first frame after a prepare does not mix in feedback
    // from the signal before it.
    feedbackTap[0] = feedbackTap[1] = 0;
    filter[N1].setupLSm(rate, T(280), T(static_cast<float>(kLevelLaw) * std::log(0.3125f)), T(0.5));
    tonestack.setup(rate, &r.tonestack);
    // Asks the supply for its effectiveness, so this too has to come after supply.setup.
    transformer.setup(rate, &r.transformer, false, supply.getEffectivness());

    // Most of the filters from here on have fixed settings. C3, L3 and L4 are absent because they
    // follow the controls: setNormalVolume designs C3, and setPreGain designs L3 and L4.
    filter[M3].setupHS(rate, T(2200), T(-1.75f), T(0.5));
    filter[M3].setGain_in_DB(T(-9));
    filter[L5].setupLSm(rate, T(850), T(-2.5f), T(0.5));
    filter[L5].setGain_in_DB(T(-2.7f));
    filter[L6].setupHSm(rate, T(580), T(-4.4f), T(0.5));
    filter[L6].setGain_in_DB(T(-39.5f));
    filter[C2].setupLSm(rate, T(150), T(-1), T(0.5));
    filter[C1].setupHSm(rate, T(1850), T(-5), T(0.5));
    filter[M1].setupHSm(rate, T(1000), T(-1), T(0.5));
    filter[M1].setGain_in_DB(T(0.3f));
    filter[M2].setupHSm(rate, T(6500), T(-1.6f), T(0.5));
    filter[M4].setupLSm(rate, T(5000), T(-10), T(0.5));
    filter[M5].setupLSm(rate, T(550), T(-1.4f), T(0.5));
    filter[M6].setupLSm(rate, T(15), T(5), T(0.5));
    filter[M6].setGain_in_DB(T(-0.1f));
    filter[M7].setupLSm(rate, T(300), T(-0.7f), T(0.5));
    filter[M7].setGain_in_DB(T(0.4f));
    // The preamp's first lead shelf is deeper than the amplifier's.
    filter[L1].setupHSm(rate, T(800), section == qvHeronSection::Preamp ? T(-1.6f) : T(-1), T(0.5));
    filter[L1].setGain_in_DB(T(-0.5f));
    filter[L2].setupHSm(rate, T(200), T(0.8f), T(0.5));
    filter[L7].setupHSm(rate, T(7000), T(-3.3f), T(0.5));

    // The power amp has no processing step that runs a reverb: it neither makes
    // nor loads one (its record keeps the settings).
    if (section != qvHeronSection::PowerAmp) reverb.prepare(fr, r.reverb);
}

// Turns the clean volume, 0 to 10, into two things that cleanSection uses together: the plain
// factor normalFactor and the low shelf C3, whose corner and depth move with the same tapered
// value e. The corner runs from 450 Hz at e = 0 to 970 Hz at e = 1.
template <typename T, int P>
void qvHeronChain<T, P>::setNormalVolume(float value)
{
    const float e = linToLogTaper(value / 10.0f, 0.3f);
    normalFactor = T(e);
    const float lower = 250000.0f * e;
    // Puts 370000 (1 / 2.7027027e-6) in parallel with the lower part of a 250000 divider. At e = 1
    // this gives g = 149194 and a ratio of 149194 / 829194, about 0.18. At e = 0 the reciprocal of
    // lower would divide by zero, so g becomes 1 and the ratio stays just above zero, which keeps
    // its level in dB finite.
    const float g = lower > 0.0f ? 1.0f / (1.0f / lower + 2.7027027e-6f) : 1.0f;
    const float ratio = g / (680000.0f + g + 250000.0f * (1.0f - e));
    Filter& shelf = filter[C3];
    shelf.setupLSm(sampleRate, T(450.0f + 520.0f * e), T(qelGainToDb(ratio)), T(0.5));
    shelf.setGain_in_DB(T(1.2f));
}

// Models the pre gain as a 1000000 divider whose lower part is loaded by 2200000 (1 /
// 4.5454544e-7). Both the level preRatio and the corner of the low-pass L4 come from it, so the
// treble changes along with the gain.
template <typename T, int P>
void qvHeronChain<T, P>::setPreGain(float value)
{
    const float t = linToLogTaper(0.1f * value, 0.05f);
    const float upper = (1.0f - t) * 1000000.0f;
    const float lower0 = 1000000.0f - upper;
    const float lower = lower0 > 0.0f ? 1.0f / (1.0f / lower0 + 4.5454544e-7f) : 1.0f;
    preRatio = T(lower / (upper + lower));
    // The two parts in parallel drive 4.7e-10 farad, which sets the corner of L4. For t = 0.5,
    // upper is 500000 and lower 407407, so preRatio is 0.449, source about 224490 and the corner
    // about 1508 Hz. At the ends of the travel source falls to about 1, which puts the corner far
    // above the audio band.
    const float source = upper > 0.0f && lower > 0.0f ? 1.0f / (1.0f / upper + 1.0f / lower) : 1.0f;
    const T rate = sampleRate;
    filter[L4].setupLP(rate, T(1.0f / (std::max(1e-12f, source) * 6.283185f * 4.7e-10f)), T(0.5));
    filter[L3].setupHP(rate, T(190), T(0.5));
    filter[L3].setGain_in_DB(T(-7.6f));
}

template <typename T, int P>
void qvHeronChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // The count handed to the reverb is at most two, while qvRunChannels still gets the full
    // channelCount. The power amp loop runs no reverb and so takes no count.
    const int n = std::min(channelCount, 2);
    switch (section) {
    case qvHeronSection::Amplifier:
        qvRunChannels(channels, count, channelCount,
                      [this, n](T* const* data, int k, auto c) { runAmplifier(data, k, c, n); });
        break;
    case qvHeronSection::Preamp:
        qvRunChannels(channels, count, channelCount,
                      [this, n](T* const* data, int k, auto c) { runPreamp(data, k, c, n); });
        break;
    case qvHeronSection::PowerAmp:
        qvRunChannels(channels, count, channelCount,
                      [this](T* const* data, int k, auto c) { runPowerAmp(data, k, c); });
        break;
    }
}

// Computes only the active branch, so the filters and triodes of the other one keep their state
// until the channel is switched back. runPreamp makes the same choice itself, because it needs the
// lead branch in separate passes.
template <typename T, int P>
template <typename C>
qelLane<T, C> qvHeronChain<T, P>::channelSection(qelLane<T, C> y, qelLane<T, C> t2, qelLane<T, C> t3, C c) noexcept
{
    if (cleanActive) return cleanSection(y, c);
    return leadBack(leadV2b(leadFront(y, t3, c), t2, c), c);
}

template <typename T, int P>
template <typename C>
qelLane<T, C> qvHeronChain<T, P>::cleanSection(qelLane<T, C> y, C c) noexcept
{
    qelLinearRun<T, P, C> run(y, c);
    return run.first(filter[C1]).first(filter[C2]).first(filter[C3]).scale(normalFactor).output();
}

template <typename T, int P>
template <typename C>
qelLane<T, C> qvHeronChain<T, P>::leadFront(qelLane<T, C> y, qelLane<T, C> t3, C c) noexcept
{
    // The calls on run build up inside the object, so their return value can be dropped and
    // run.output() still gives the whole sequence. preRatio sits before L3 and L4 and therefore
    // sets how hard V2A is driven.
    qelLinearRun<T, P, C> run(y, c);
    run.first(filter[L1]).first(filter[L2]).scale(preRatio).first(filter[L3]).first(filter[L4]);
    return filter[L5].inline_process_1st(v2a.process_triode(run.output(), t3, c), c);
}

template <typename T, int P>
template <typename C>
qelLane<T, C> qvHeronChain<T, P>::leadV2b(qelLane<T, C> y, qelLane<T, C> t2, C c) noexcept
{
    // The preamp runs every triode plainly; the amplifier oversamples V2B.
    return section == qvHeronSection::Preamp ? v2b.process_triode(y, t2, c) : v2b.process_triode_os(y, t2, c);
}

template <typename T, int P>
template <typename C>
qelLane<T, C> qvHeronChain<T, P>::leadBack(qelLane<T, C> y, C c) noexcept
{
    qelLinearRun<T, P, C> run(y, c);
    return run.first(filter[L6]).first(filter[L7]).scale(postFactor).output();
}

// The wet signal joins after M3: it skips the 0.58 scaling and M1 to M3 but shares M4 to M6 with
// the dry path. The reverb works on single channels, so when c stands for both, the two lanes are
// sent through it one after the other.
template <typename T, int P>
template <typename C>
qelLane<T, C> qvHeronChain<T, P>::reverbMix(qelLane<T, C> a, C c, int channelCount) noexcept
{
    using V = qelLane<T, C>;
    const V send = a * reverbSend;
    V wet;
    if constexpr (std::is_same<C, qelBoth>::value)
        wet = V(reverb.processWet(send.lane(0), 0, channelCount), reverb.processWet(send.lane(1), 1, channelCount));
    else
        wet = reverb.processWet(send, c, channelCount);
    // One linear run from a: the wet signal (formed from a's send, off the
    // path) joins the rest.
    qelLinearRun<T, P, C> run(a, c);
    run.scale(T(0.58f)).first(filter[M1]).first(filter[M2]).first(filter[M3]).add(wet);
    return run.first(filter[M4]).first(filter[M5]).first(filter[M6]).output();
}

template <typename T, int P>
template <typename C>
void qvHeronChain<T, P>::runAmplifier(T* const* data, int count, C c, int channelCount) noexcept
{
    using V = qelLane<T, C>;
    for (int i = 0; i < count; ++i) {
        const V x = io.process_input(qvLoadFrame(data, i, c), c);
        // Read once, before drain and charge, so all stages of a frame see the supply as the
        // previous frame left it.
        const qvSupplyTaps<V> taps = qvReadTaps(supply, c);
        const V y = v1a.process_triode(x * T(0.91f), taps.s3, c);
        const V a = channelSection(y, taps.s2, taps.s3, c);
        V m = reverbMix(a, c, channelCount);
        m = v1b.process_triode(m * T(1.85f), taps.s2, c);
        V k = tonestack.inline_process(qelLinearRun<T, P, C>(m, c).first(filter[M7]).output(), c);
        // The tap still holds what the previous frame stored, so the feedback arrives one frame
        // late. That delay lets the loop be computed without solving it within the frame.
        k = k + filter[N1].inline_process_1st(qelGet(feedbackTap, c), c);
        const V d = v3a.process_triode_os(k, taps.s2, c);
        const V e = v3b.process_triode_os(d, taps.s2, c);
        // The output stage's second input is 0.068 of the driver's input minus 0.932 of its
        // output. With d = 1 and e = -10 it gets 0.068 + 9.32 = 9.388 against -10 on the first
        // input.
        const V p = outputStage.process_pentode_os(e, d * T(0.068f) - e * T(0.932f), taps.s0, c) * T(0.25f);
        supply.drain(p, c);
        supply.charge(c);
        // reference goes into the transformer holding the old tap, and what it holds after the
        // call is scaled by feedbackGain and stored. The store must follow transformer.process,
        // and the tap must not be overwritten before the read that feeds V3A.
        V reference = qelGet(feedbackTap, c);
        const V o = transformer.process(p, c, taps.s0, reference);
        qelPut(feedbackTap, c, reference * feedbackGain);
        qvStoreChecked(data, i, io.process_output(o, c) * outputGain, nonFiniteOutput);
    }
}

template <typename T, int P>
template <typename C>
void qvHeronChain<T, P>::runPreamp(T* const* data, int count, C c, int channelCount) noexcept
{
    using V = qelLane<T, C>;
    // Stands in for the supply taps: with no supply in this unit, each stage here sees a constant
    // 1.
    const V full(T(1));
    // No supply and no feedback: stage after stage over each chunk. V1A of a
    // chunk runs with V3A of the chunk before (qvTriodePair).
    qvTriodePair<T, P, C> triodes(v1a, v3a, c);
    V y[kQvChunk];  // this chunk, from V1A's output to V3A's input
    int before = 0, beforeStart = 0;  // frames and start of the chunk whose V3A input was put
    // Runs one round more than there are chunks, because V3A lags V1A by a chunk. For kQvChunk +
    // 10 frames, round one only fills V3A's input, round two stores the first chunk, and round
    // three has n = 0 and before = 10 and stores the rest. Nothing is left pending between calls,
    // and a count of zero skips the loop.
    for (int start = 0; start < count || before > 0; start += kQvChunk) {
        const int n = start < count ? std::min(kQvChunk, count - start) : 0;
        qvPass(n, [&](int j) { triodes.put(j, 0, io.process_input(qvLoadFrame(data, start + j, c), c) * T(0.91f)); });
        triodes.run(n, before);
        // Writes in place over the previous chunk, whose input was read a round earlier. Storing
        // at beforeStart puts each frame back where it came from, so the lag adds no delay to the
        // output.
        qvPass(before, [&](int j) {
            qvStoreChecked(data, beforeStart + j, io.process_output(triodes.take(j, 1), c) * outputGain, nonFiniteOutput);
        });
        qvPass(n, [&](int j) { y[j] = triodes.take(j, 0); });
        if (cleanActive) {
            qvPass(n, [&](int j) { y[j] = cleanSection(y[j], c); });
        } else {
            qvPass(n, [&](int j) { y[j] = leadFront(y[j], full, c); });
            qvPass(n, [&](int j) { y[j] = leadV2b(y[j], full, c); });
            qvPass(n, [&](int j) { y[j] = leadBack(y[j], c); });
        }
        qvPass(n, [&](int j) { y[j] = reverbMix(y[j], c, channelCount); });
        qvPass(n, [&](int j) { y[j] = v1b.process_triode(y[j] * T(1.85f), full, c); });
        // Fills V3A's input for the next round, so it has to come after this round's run and after
        // its results were taken.
        qvPass(n, [&](int j) {
            const V m = filter[M7].inline_process_1st(y[j], c);
            triodes.put(j, 1, tonestack.inline_process(m, c));
        });
        before = n;
        beforeStart = start;
    }
}

template <typename T, int P>
template <typename C>
void qvHeronChain<T, P>::runPowerAmp(T* const* data, int count, C c) noexcept
{
    using V = qelLane<T, C>;
    for (int i = 0; i < count; ++i) {
        // The input, raised tenfold, takes the place that V3A's output has in runAmplifier: it
        // drives V3B and also enters the output stage's second input directly.
        const V d = io.process_input(qvLoadFrame(data, i, c), c) * T(10);
        const qvSupplyTaps<V> taps = qvReadTaps(supply, c);
        const V y = v3b.process_triode(d, taps.s3, c);
        const V p = outputStage.process_pentode_os(y, d * T(0.068f) - y * T(0.932f), taps.s0, c) * T(0.25f);
        supply.drain(p, c);
        supply.charge(c);
        V unused = V(T(0));  // the unit takes no feedback from the transformer
        const V o = transformer.process(p, c, taps.s0, unused);
        qvStoreChecked(data, i, io.process_output(o, c) * outputGain, nonFiniteOutput);
    }
}

// ---------------------------------------------------------------------------
// Module.

template <typename T, int Q>
wxString amp_harlundHeron<T, Q>::prefersDefaultCabinet()
{
    return qvDefaultCabinet("Heron 2x12", "md421.ewav");
}

template <typename M, typename T, int Q>
void qvHeronModule<M, T, Q>::OnLoadFiles()
{
    // prepare never sets up the reverb in this section, so there is nothing to load a file into.
    if (this->chain.getSection() == qvHeronSection::PowerAmp) return;
    this->chain.reverb.load(this->getSampleRate(), this->record.reverb, this->getEngine()->getCriticalSectionGUI(),
                            this->lifeToken());
}

template <typename M, typename T, int Q>
void qvHeronModule<M, T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    using Id = qvHeronId;
    // Has to come before the replay, since the replayed volume and gain design filters at the
    // chain's sample rate. Bass, mid and treble are not replayed: the tonestack takes them from
    // the record when it is set up.
    this->prepareChain();
    // Ids a unit does not answer are skipped.
    this->replayParams({Id::NormalVolume, Id::PreGain, Id::PostGain, Id::Clean, Id::Boost, Id::OutputLevel,
                        Id::ReverbAmount});
}

template <typename M, typename T, int Q>
qvParamTable<M> qvHeronModule<M, T, Q>::paramTable()
{
    using R = PRESET_AMP_HARLUNDHERON;
    using P = qvParams<M>;
    using Id = qvHeronId;
    // The rows are static within each instantiation, so every unit type has its own array with
    // lambdas for its own class. The two laws of the reverb row undo each other: one divides by
    // ten and the other multiplies, so 3.5 pairs with 0.35.
    static const qvParamRow<M> rows[] = {
        // The output level first: the power amp answers only this row.
        P::floatParam(Id::OutputLevel, offsetof(R, outputLevel), [](M& m, float v) { m.chain.setOutputLevel(v); }).smoothed(),
        P::switchParam(Id::Clean, offsetof(R, cleanChannel), [](M& m, bool on) { m.chain.setChannel(on); }),
        P::floatParam(Id::NormalVolume, offsetof(R, normalVolume),
                      [](M& m, float v) { m.chain.setNormalVolume(v); }).smoothed(),
        P::floatParam(Id::PreGain, offsetof(R, preGain), [](M& m, float v) { m.chain.setPreGain(v); }).smoothed(),
        P::floatParam(Id::PostGain, offsetof(R, postGain), [](M& m, float v) { m.chain.setPostGain(v); }).smoothed(),
        P::floatParam(Id::ReverbAmount, offsetof(R, reverb.wet),
                      [](M& m, float v) { m.chain.setReverbAmount(v); })
            .laws([](float v) { return v / 10.0f; }, [](float v) { return v * 10.0f; }),
        P::switchParam(Id::Boost, offsetof(R, boost), [](M& m, bool on) { m.chain.setBoost(on); }),
        P::floatParam(Id::Bass, offsetof(R, tonestack.bass), [](M& m, float v) { m.chain.setTone(0, v); }).smoothed(),
        P::floatParam(Id::Mid, offsetof(R, tonestack.mid), [](M& m, float v) { m.chain.setTone(1, v); }).smoothed(),
        P::floatParam(Id::Treble, offsetof(R, tonestack.treble), [](M& m, float v) { m.chain.setTone(2, v); }).smoothed(),
    };
    qvParamTable<M> table(rows);
    // Shortens the table to its first row, so the row order above matters; the other two units
    // keep all ten.
    if (M::kSection == qvHeronSection::PowerAmp) table.count = 1;
    return table;
}

template <typename M, typename T, int Q>
bool qvHeronModule<M, T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_AMP_HARLUNDHERON& r = this->record;
    auto& chain = this->chain;
    qvTweakBoard board(dialog);
    // The rows follow the signal path of the unit's loop. The power amp lists just the driver, the
    // output stage and the circuit, while the preamp leaves below after V3A, before the stages it
    // does not run.
    if (M::kSection == qvHeronSection::PowerAmp) {
        board.tube(r.stageV3B, "Driver stage V3B", &chain.v3b).next().next();
        board.tube(r.stageOutput, "Output stage", &chain.outputStage).next();
        board.circuit(r.supply, &chain.supply, r.transformer, r.feedbackAmount, r.signalIO, &chain.io);
        return true;
    }
    board.tube(r.stageV1A, "Input stage V1A", &chain.v1a).next();
    board.picture("tweak_gain.png", "Clean gain").picture("tweak_gain.png", "Pre gain").next();
    board.picture("tweak_arrow_right.png").tube(r.stageV2A, "Stage V2A", &chain.v2a).next();
    board.picture("tweak_arrow_right.png").tube(r.stageV2B, "Stage V2B", &chain.v2b).next();
    board.picture("tweak_arrow_right.png").picture("tweak_gain.png", "Post gain").next();
    board.tube(r.stageV1B, "Stage V1B", &chain.v1b).next();
    board.tonestack(r.tonestack, "Tonestack").next();
    board.tube(r.stageV3A, "Stage V3A", &chain.v3a).next();
    if (M::kSection == qvHeronSection::Preamp) {
        board.signalIO(r.signalIO, &chain.io);
        return true;
    }
    board.tube(r.stageV3B, "Driver stage V3B", &chain.v3b).next();
    board.tube(r.stageOutput, "Output stage", &chain.outputStage).next();
    board.circuit(r.supply, &chain.supply, r.transformer, r.feedbackAmount, r.signalIO, &chain.io);
    return true;
}

void amp_harlundHeron_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<amp_harlundHeron>(stock);
}

// The template bodies live in this source file, so the type pairs other files link against must be
// instantiated here. That includes the shared module base for the preamp and power amp classes,
// which is why their headers are included above.
template class qvHeronChain<float, 0>;
template class qvHeronChain<double, 1>;
template class qvHeronModule<amp_harlundHeron<float, 0>, float, 0>;
template class qvHeronModule<amp_harlundHeron<double, 1>, double, 1>;
template class qvHeronModule<pre_harlundHeron<float, 0>, float, 0>;
template class qvHeronModule<pre_harlundHeron<double, 1>, double, 1>;
template class qvHeronModule<power_harlundHeron<float, 0>, float, 0>;
template class qvHeronModule<power_harlundHeron<double, 1>, double, 1>;
template class amp_harlundHeron<float, 0>;
template class amp_harlundHeron<double, 1>;
