/*
 * Simulates a two-channel tube amplifier sample by sample and ties its controls to a preset
 * record. Factory functions fill the record, prepare() designs the fixed stages from it, and
 * applyParams() designs the filters that depend on channel, crunch and bright. The parameter rows
 * pass control changes on to the chain, where gains move as ramps that run() reads and process()
 * advances after each block. The power section's feedback is carried from one sample to the next.
 * prepare() must come before applyParams(), which uses the sample rate stored there. The module
 * template also serves the preamp.
 */
#include "product/modules/amps/amp_harlundBasalt.h"

#include "product/modules/preamps/pre_harlundBasalt.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelCircuit/qelTonestack.h"

#include <algorithm>

namespace {
// Lead-gain shelf tables: (control l = 10 x taper(0.05), value).
const iARRAY ultraPreSplitterHz[] = {{0.0f, 200.0f}, {5.0f, 200.0f}, {7.5f, 200.0f}, {10.0f, 200.0f}};
// The low-shelf cut shrinks as the lead gain rises, from -24 dB at l = 0 through -11 dB at 5 to -6
// dB at 10. The lengths of these tables are written out by hand in designLeadGain() and must
// change with them.
const iARRAY ultraPreSplitterDb[] = {{0.0f, -24.0f}, {1.0f, -22.0f}, {2.5f, -15.5f},
                                     {5.0f, -11.0f}, {7.5f, -8.2f},  {10.0f, -6.0f}};
// Plain factors, not decibels: 0 at the bottom of the knob and 1 from l = 1 upwards.
const iARRAY ultraPreSplitterGain[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {10.0f, 1.0f}};
}  // namespace

// Fills the complete record: first everything the power-section function covers, then the rows of
// the preamp tubes, which that function does not touch.
void qvBasaltFactorySettings(PRESET_AMP_HARLUNDBASALT& r)
{
    qvBasaltPowerFactorySettings(r);
    qvWriteTubeRow(r.v1a, 1, {{&TUBE_SET::couplingFrequency, 13}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::cathodeResistor, 1.82f}, {&TUBE_SET::cathodeCapacitor, 1}, {&TUBE_SET::plateLoad, 220}, {&TUBE_SET::gridResistor, 68}});
    qvWriteTubeRow(r.v1bSmallCap, 1, {{&TUBE_SET::couplingFrequency, 7}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::dynamicBiasAmount, 0}, {&TUBE_SET::cathodeResistor, 1.82f}, {&TUBE_SET::cathodeCapacitor, 1.5f}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 470}});
    // The copy has to follow the row above, since it takes over all its values. Only the cathode
    // capacitor then differs, 23 against 1.5, so an edit to the small-capacitor row changes both
    // variants.
    r.v1bLargeCap = r.v1bSmallCap;
    r.v1bLargeCap.cathodeCapacitor = 23.0f;
    qvWriteTubeRow(r.v2a, 1, {{&TUBE_SET::couplingFrequency, 10}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::dynamicBiasAmount, 3}, {&TUBE_SET::cathodeResistor, 39}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 3}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.v2b, 1, {{&TUBE_SET::couplingFrequency, 6}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::dynamicBiasAmount, 0}, {&TUBE_SET::cathodeResistor, 1.82f}, {&TUBE_SET::cathodeCapacitor, 1}, {&TUBE_SET::plateLoad, 220}, {&TUBE_SET::gridResistor, 220}, {&TUBE_SET::attenuation, -21}});
    qvWriteTubeRow(r.v5b, 1, {{&TUBE_SET::couplingFrequency, 3}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::dynamicBiasAmount, 2}, {&TUBE_SET::cathodeResistor, 2.2f}, {&TUBE_SET::plateLoad, 220}, {&TUBE_SET::gridResistor, 80}, {&TUBE_SET::attenuation, -6}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.v5a, 1, {{&TUBE_SET::couplingFrequency, 20}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::dynamicBiasAmount, 3}, {&TUBE_SET::cathodeResistor, 2.2f}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 300}, {&TUBE_SET::attenuation, 0}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.v3a, 1, {{&TUBE_SET::couplingFrequency, 4}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::cathodeResistor, 3.3f}, {&TUBE_SET::cathodeCapacitor, 0.0047f}, {&TUBE_SET::plateLoad, 68}, {&TUBE_SET::gridResistor, 80}, {&TUBE_SET::attenuation, -4.7f}});
}

// Can be used without the function above: it sets the input and output stage, phase splitter,
// output tubes, tone stack, supply, transformer and front controls, but leaves v1a to v3a as they
// were.
void qvBasaltPowerFactorySettings(PRESET_AMP_HARLUNDBASALT& r)
{
    // The template is loaded first and single fields are changed after it; the other way round, it
    // could overwrite them. The supply and the transformer below follow the same order.
    qelcSignalIO<float, 0>::loadTemplate(&r.signalIO);
    r.signalIO.nominalInputLevel = 1.0f;
    GENFILTER_SET& out0 = r.signalIO.outputShaping[0];
    out0.frequency = 200.0f;
    out0.bandGainDb = 4.0f;
    out0.q = 0.5f;
    out0.gainDb = 0.0f;
    out0.type = QEL_GF_LS;
    r.inputAttenuation = true;
    r.outputLevelDb = 0.0f;

    qvWriteTubeRow(r.ltpPositive, 1, {{&TUBE_SET::couplingFrequency, 19.5f}, {&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::dynamicBiasAmount, 2}, {&TUBE_SET::clipSoftness, 1}, {&TUBE_SET::cathodeResistor, 1}, {&TUBE_SET::plateLoad, 82}, {&TUBE_SET::gridResistor, 27}, {&TUBE_SET::attenuation, -12}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.ltpNegative, 1, {{&TUBE_SET::couplingFrequency, 10.5f}, {&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::dynamicBiasAmount, 2}, {&TUBE_SET::clipSoftness, 1}, {&TUBE_SET::cathodeResistor, 1}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 27}, {&TUBE_SET::attenuation, -12}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.outputStage, 10, {{&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::classBias, 0.99f}, {&TUBE_SET::configuration, 2}, {&TUBE_SET::cathodeResistor, 0}, {&TUBE_SET::cathodeCapacitor, 0.01f}, {&TUBE_SET::plateLoad, 4}});

    r.leadGain = 5.0f;
    r.leadPostGain = 7.0f;
    r.rhythmGain = 5.0f;
    r.rhythmPostGain = 10.0f;

    qvWriteTonestack(r.tonestack, 5.0f, 5.0f, 5.0f, 11);
    r.tonestack.reservedSwitch = true;
    // Only a starting value: the channel row overwrites this word with the active channel's post
    // gain. With the defaults here, the lead channel is active and its 7 replaces the 5.
    r.tonestack.reservedControl2 = 5.0f;

    qelcPowerSupply<float, 0>::loadTemplate(4, r.supply);
    r.supply.capacitorSize = 5.0f;
    qelcTransformer<float, 0>::loadTemplate(5, r.transformer);
    r.transformer.secondaryLowPass = 14000.0f;
    r.transformer.matching = 0.5f;

    r.rhythmChannel = false;
    r.crunch = false;
    r.bright = false;
    r.presence = 5.0f;
    r.resonance = 10.0f;
    r.negativeFeedback = 1.0f;
}

// ---------------------------------------------------------------------------
// Chain.

template <typename T, int P>
float qvBasaltChain<T, P>::postGain(float value)
{
    // A voltage divider: a track of 1000000 split at g, with 2200000 (1 / 4.5454544e-07) across
    // its lower part. At g = 0.5, h is 500000, l about 407407 and the result about 0.449, less
    // than the 0.5 of an unloaded track. At g = 1 the result is 1.
    const float g = linToLogTaper(qvPosition(value), 0.15f);
    const float h = 1000000.0f * g;
    // The test avoids dividing by zero at the bottom of the knob. There l is 1 and the result
    // about 0.000001, not exactly 0.
    const float l = h > 0.0f ? 1.0f / (1.0f / h + 4.5454544e-07f) : 1.0f;
    return l / ((1.0f - g) * 1000000.0f + l);
}

template <typename T, int P>
void qvBasaltChain<T, P>::prepare(PRESET_AMP_HARLUNDBASALT& r, T rate)
{
    // Kept because applyParams() and designLeadGain() design filters later without being given a
    // rate.
    sampleRate = rate;
    supply.setup(rate, &r.supply);
    io.sampleRate = static_cast<float>(rate);
    io.refresh(&r.signalIO);
    // Uses the supply set up above and is handed the tube records, so it stands between
    // supply.setup() and the tube setups that read those records.
    qvWriteDipVoltage(supply, {&r.v1a, &r.v1bSmallCap, &r.v1bLargeCap, &r.v2a, &r.v2b, &r.v5b, &r.v5a, &r.v3a,
                               &r.ltpPositive, &r.ltpNegative, &r.outputStage});
    const float fr = static_cast<float>(rate);
    v1a.setup(fr, &r.v1a);
    v1bSmall.setup(fr, &r.v1bSmallCap);
    v1bLarge.setup(fr, &r.v1bLargeCap);
    v2b.setup(fr, &r.v2b);
    v3a.setup(fr, &r.v3a);
    v5b.setup(fr, &r.v5b);
    v5a.setup(fr, &r.v5a);
    v2a.setup(fr, &r.v2a);
    ltpPositive.setup(fr, &r.ltpPositive);
    ltpNegative.setup(fr, &r.ltpNegative);
    // Both halves must be set up before they are paired. run() then hands only ltpPositive to the
    // power section.
    ltpPositive.makeLTPpair(&ltpNegative, T(16000));
    outputStage.setup(fr, &r.outputStage);

    v2aLoad.setupLP(rate, T(2000), T(0.5));
    v2aLoad.setGain_in_DB(T(-2.4f));
    tonestack.setup(rate, &r.tonestack);
    transformer.setup(rate, &r.transformer, false, supply.getEffectivness());
    // Calculated from the three power stages, so it has to follow their setup.
    feedbackGain = static_cast<T>(qvFeedbackGain(ltpPositive, ltpNegative, outputStage, 0.9f * 4.02f,
                                                 r.negativeFeedback.raw()));
    // Clears what the last sample before this call left behind, so the first new sample starts
    // without old feedback.
    feedback[0] = feedback[1] = 0;
    // The coefficient starts as a plain tenth of the knob value, 0.5 for 5. designRhythmGain()
    // replaces it with the tapered position once the gain is set.
    split.setup(rate, T(1000000.0), T(1.8e-10), T(0.1f * static_cast<float>(r.rhythmGain)), T(-1), false,
                QEL_SPLIT_TREBLEGAIN);

    // The filters from here on are the same for both channels. Whatever depends on channel, crunch
    // or bright belongs in applyParams().
    inputShelf.setupHSm(rate, T(10000), T(-3), T(0.5));
    inputShelf.setGainDB(T(-0.25f));
    v5bLoadCut.setupLSm(rate, T(19300), T(-23.3f), T(0.5));
    v5bLowRestore.setupLSm(rate, T(2), T(23.3f), T(0.5));
    v5aTreble.setupHSm(rate, T(2700), T(-1.5f), T(0.5));
    v5aTreble.setGainDB(T(-1.05f));
    v5aMid.setupHSm(rate, T(620), T(0.9f), T(0.5));
    toneStackFeed.setupHSm(rate, T(100), T(-8), T(0.5));
    toneStackFeed.setGain(T(0.07021277f));
    postCoupling.setupHP(rate, T(20), T(0.5));
    postCoupling.setGain_in_DB(T(-0.6f));

    qvBasaltPresenceNetwork(presence, rate);
}

template <typename T, int P>
void qvBasaltChain<T, P>::applyParams(const PRESET_AMP_HARLUNDBASALT& r)
{
    // Designs the filters of the channel the record names and leaves the other channel's alone.
    // That is enough because run() uses only the active channel's filters, and the channel row
    // calls this again on a switch. v1bGain, v1aCoupling and v1aShelf serve both channels, so both
    // branches set them.
    const T rate = sampleRate;
    if (r.rhythmChannel.raw() != kQvOn) {
        // The exponents are the single-precision values of -3 / kLevelLaw and -11.2 / kLevelLaw.
        v1bGain = static_cast<T>(std::exp(static_cast<double>(-0.3465804159641266f)));
        v1aShelf.setupLSm(rate, T(10500), T(-1), T(0.5));
        v1aCoupling.setupHP(rate, T(7), T(0.5));
        leadTreble.setupHSm(rate, T(800), T(-1.2f), T(0.5));
        leadTreble.setGainDB(T(0.2f));
        leadMidShelf.setupLSm(rate, T(1500), T(0.7f), T(0.5));
        leadBassCut.setupLSm(rate, T(40), T(-3.5f), T(0.5));
        leadMidShelf.setGainDB(T(-0.45f));
        return;
    }
    // A factor of about 0.274, against about 0.707 on the lead channel.
    v1bGain = static_cast<T>(std::exp(static_cast<double>(-1.2939001321792603f)));
    v1aCoupling.setupHP(rate, T(7), T(0.5));
    v1aShelf.setupLSm(rate, T(8200), T(-0.9f), T(0.5));
    // rhythmCrunchShelf is a high shelf with crunch on and a low shelf with it off, so the switch
    // needs a full new setup and not just another gain.
    if (r.crunch.raw() == kQvOn) {
        rhythmLowShelf.setupLSm(rate, T(210), T(-5.5f), T(0.5));
        rhythmCrunchShelf.setupHSm(rate, T(2070), T(-3.8f), T(0.5));
        rhythmCrunchShelf.setGainDB(T(-7.15f));
        rhythmTreble.setupHSm(rate, T(280), T(0.4f), T(0.5));
    } else {
        rhythmLowShelf.setupLSm(rate, T(1700), T(-3.4f), T(0.5));
        rhythmCrunchShelf.setupLSm(rate, T(211), T(-2), T(0.5));
        rhythmCrunchShelf.setGain_in_DB(T(-22.7f));
        rhythmTreble.setupHSm(rate, T(20), T(-12.2f), T(0.5));
        rhythmTreble.setGainDB(T(8));
    }
    if (r.bright.raw() == kQvOn) {
        brightMid.setupHSm(rate, T(750), T(7), T(0.5));
        brightMid.setGain_in_DB(T(-1));
        brightTreble.setupHSm(rate, T(10500), T(19.5f), T(0.5));
        brightBass.setupLSm(rate, T(70), T(1), T(0.5));
    } else {
        // run() sends the rhythm signal through these three filters whether bright is on or off,
        // so off has to replace the bright design and cannot just leave it in place.
        brightMid.setupNONE(false);
        brightTreble.setupNONE(false);
        brightBass.setupNONE(false);
    }
}

template <typename T, int P>
void qvBasaltChain<T, P>::setLeadGain(float value, int samples)
{
    // With no ramp the filter is designed at once, because followGainKnobs() only acts on a moving
    // knob. With a ramp, run() redesigns it step by step as the value travels.
    leadGainKnob.set(T(value), samples);
    if (samples <= 0) designLeadGain(value);
}

template <typename T, int P>
void qvBasaltChain<T, P>::setRhythmGain(float value, int samples)
{
    // Works as setLeadGain() does, but the design goes to the treble-gain splitter.
    rhythmGainKnob.set(T(value), samples);
    if (samples <= 0) designRhythmGain(value);
}

template <typename T, int P>
void qvBasaltChain<T, P>::followGainKnobs(int i) noexcept
{
    // Each step takes the value at its last sample: the step that holds the
    // ramp's end takes the value sent.
    const int last = i + kGainPotStep - 1;
    // The knobs ramp independently; one at rest already has its final design and is not calculated
    // again.
    if (leadGainKnob.isRamping()) designLeadGain(static_cast<float>(leadGainKnob.at(last)));
    if (rhythmGainKnob.isRamping()) designRhythmGain(static_cast<float>(rhythmGainKnob.at(last)));
}

template <typename T, int P>
void qvBasaltChain<T, P>::designLeadGain(float value)
{
    // The taper spreads the knob over 0 to 10, the scale of the tables. Where l is 2.5, the shelf
    // gets 200 Hz, -15.5 dB and a gain of 1.
    const float l = 10.0f * linToLogTaper(qvPosition(value), 0.05f);
    // These settings describe one filter and are made as a single change; a further setting of
    // this shelf belongs inside the same call.
    leadShelf.changeTogether([&] {
        leadShelf.setType(QEL_GF_LS);
        leadShelf.setSamplerate(sampleRate);
        leadShelf.setFreq(T(getInterArray(ultraPreSplitterHz, 4, l)));
        leadShelf.setDB(T(getInterArray(ultraPreSplitterDb, 6, l)));
        leadShelf.setGain(T(getInterArray(ultraPreSplitterGain, 3, l)));
    });
}

template <typename T, int P>
void qvBasaltChain<T, P>::designRhythmGain(float value)
{
    // The factors 10 and 0.1 cancel apart from rounding, so the coefficient is the tapered knob
    // position itself.
    split.setCoeff(T(10.0f * linToLogTaper(qvPosition(value), 0.05f) * 0.1f));
}

template <typename T, int P>
void qvBasaltChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    qvRunChannels(channels, count, channelCount, [this](T* const* data, int n, auto c) { run(data, n, c); });
    // Advanced once per block and only after the channels have run: run() reads the ramps by
    // sample index from the start of the block, so advancing any earlier would shift them. A new
    // ramped gain must be added to this list, or it never moves on.
    for (qvRampedGain<T>* gain : {&leadPost, &rhythmPost, &outputGain, &leadGainKnob, &rhythmGainKnob})
        gain->advance(count);
}

template <typename T, int P>
template <typename C>
void qvBasaltChain<T, P>::run(T* const* data, int count, C c) noexcept
{
    using V = qelLane<T, C>;
    const auto post = (rhythm ? rhythmPost : leadPost).stretch();
    const auto output = outputGain.stretch();
    // Tested once per block, which is enough because the ramps do not advance until process() has
    // finished running the channels. With both knobs at rest, the loop skips the redesign
    // altogether.
    const bool knobsMove = leadGainKnob.isRamping() || rhythmGainKnob.isRamping();
    // The large-capacitor variant of v1b is used only on the rhythm channel, and only while the
    // alternative is off; otherwise v1bSmall runs. Just one of the two processes a given sample.
    const bool largeCap = rhythm && !alternativeV1b;
    for (int i = 0; i < count; ++i) {
        if (knobsMove && i % kGainPotStep == 0) followGainKnobs(i);
        V x = io.process_input(qvLoadFrame(data, i, c), c) * inputAttenuation;
        // Read once per sample, so its stages all see one state of the supply. Tap s3 feeds v1a,
        // v1b and v2a; tap s2 feeds v2b, v5b, v5a and v3a.
        const qvSupplyTaps<V> taps = qvReadTaps(supply, c);
        x = inputShelf.inline_process_1st(x, c);
        x = v1a.process_triode(x, taps.s3, c);
        // Each linear run between two stages is one product and one sum on
        // the sample's path in the 64-bit engine (qelLinearRun).
        {
            qelLinearRun<T, P, C> run(x, c);
            run.scale(T(1.1f)).first(v1aCoupling).first(v1aShelf);
            if (!rhythm) {
                run.first(leadTreble).first(leadShelf);
            } else {
                run.first(rhythmLowShelf).first(rhythmCrunchShelf).first(rhythmTreble).first(brightMid);
                run.first(brightTreble).first(brightBass);
            }
            x = run.output();
        }
        // The rhythm gain acts here, after that channel's filters. The lead gain has already
        // acted, as leadShelf in the run above.
        if (rhythm) x = split.inline_process_treblegain(x, c);
        x = largeCap ? v1bLarge.process_triode(x, taps.s3, c) : plateFollower(v1bSmall, x, taps.s3, c);
        {
            qelLinearRun<T, P, C> run(x, c);
            run.scale(v1bGain).scale(T(1.059464f));
            if (!rhythm) run.first(leadMidShelf).first(leadBassCut);
            x = run.output();
        }
        x = plateFollower(v2a, x, taps.s3, c);
        {
            qelLinearRun<T, P, C> run(x, c);
            x = run.first(v2aLoad).scale(T(0.943873f)).output();
        }
        x = plateFollower(v2b, x, taps.s2, c);
        x = plateFollower(v5b, x * T(1.059464f), taps.s2, c);
        {
            qelLinearRun<T, P, C> run(x, c);
            x = run.first(v5bLoadCut).first(v5bLowRestore).first(v5aTreble).first(v5aMid).output();
        }
        x = v5a.process_triode(x, taps.s2, c);
        x = toneStackFeed.inline_process_1st(x, c);
        x = tonestack.inline_process(x, c);
        // The post gain comes ahead of the coupling filter and v3a, so it sets how hard v3a and
        // the power section are driven, not just the loudness.
        x = postCoupling.inline_process_1st(x * post.at(i), c);
        x = v3a.process_triode(x, taps.s2, c);
        // This is what the previous sample left, which puts a delay of one sample into the
        // feedback loop. If it is shaped, the shaped value is also written back, because the power
        // section is handed the array as well as fb.
        V fb = qelGet(feedback, c);
        if (shapeFeedback) {
            fb = presence.processPresenceResonance(fb, c);
            qelPut(feedback, c, fb);
        }
        V y = qvPowerOutput(transformer, qvPowerSection(ltpPositive, outputStage, supply, transformer, x * T(1.059464f), fb, taps, T(0.25),
                             feedback, feedbackGain, c), c);
        y = io.process_output(y, c);
        // The output level is the last factor, applied outside the feedback loop, so it alters
        // loudness without changing the drive of any stage.
        qvStoreChecked(data, i, y * output.at(i), nonFiniteOutput);
    }
}

// ---------------------------------------------------------------------------
// Module.

template <typename T, int Q>
wxString amp_harlundBasalt<T, Q>::prefersDefaultCabinet()
{
    return qvDefaultCabinet("Basalt 4x12", "md441 (a).ewav");
}

template <typename M, typename T, int Q>
void qvBasaltModule<M, T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    using Id = qvBasaltId;
    // The chain is prepared first, as the replayed setters work on its stages. The channel comes
    // last in the list because its setter copies the active post gain into the tone stack record.
    // The tone controls are not listed: prepare() sets up the tone stack from the record.
    this->prepareChain();
    this->replayParams({Id::Presence, Id::Resonance, Id::OutputLevelAlias, Id::InputAttenuation, Id::LeadGain,
                        Id::RhythmGain, Id::LeadPostGain, Id::RhythmPostGain, Id::RhythmChannel});
    // Bright and crunch are not among the replayed ids; this call picks both up from the record.
    this->chain.applyParams(this->record);
}

template <typename M, typename T, int Q>
qvParamTable<M> qvBasaltModule<M, T, Q>::paramTable()
{
    using R = PRESET_AMP_HARLUNDBASALT;
    using P = qvParams<M>;
    using Id = qvBasaltId;
    // Built once for each module type and shared by its instances, so the setters capture nothing
    // and get their module as an argument.
    static const qvParamRow<M> rows[] = {
        P::floatParam({Id::Bass, Id::BassAlias}, offsetof(R, tonestack.bass),
                      [](M& m, float v) { m.chain.setTone(0, v); }).smoothed(kQvSmoothMs, kQvDesignStep),
        P::floatParam({Id::Mid, Id::MidAlias}, offsetof(R, tonestack.mid),
                      [](M& m, float v) { m.chain.setTone(1, v); }).smoothed(kQvSmoothMs, kQvDesignStep),
        P::floatParam({Id::Treble, Id::TrebleAlias}, offsetof(R, tonestack.treble),
                      [](M& m, float v) { m.chain.setTone(2, v); }).smoothed(kQvSmoothMs, kQvDesignStep),
        P::switchParam(Id::InputAttenuation, offsetof(R, inputAttenuation),
                       [](M& m, bool on) { m.chain.setInputAttenuation(on); }),
        // The tone stack record mirrors the active channel's post-gain word (see the channel row),
        // kept in step here so that a stored program reads the same before and after a reload.
        P::floatParam(Id::LeadPostGain, offsetof(R, leadPostGain),
                      [](M& m, float v) {
                          m.chain.setLeadPostGain(v, m.rampSamples());
                          R& r = m.record;
                          // Moving the idle channel's post gain leaves the mirrored word alone;
                          // the channel row copies the right one on a switch.
                          if (r.rhythmChannel.raw() != kQvOn) qvCopyRawWord(r.tonestack.reservedControl2, r.leadPostGain);
                      }).smoothed(kQvSmoothMs, kQvRampInDsp),
        P::floatParam(Id::RhythmPostGain, offsetof(R, rhythmPostGain),
                      [](M& m, float v) {
                          m.chain.setRhythmPostGain(v, m.rampSamples());
                          R& r = m.record;
                          if (r.rhythmChannel.raw() == kQvOn) qvCopyRawWord(r.tonestack.reservedControl2, r.rhythmPostGain);
                      }).smoothed(kQvSmoothMs, kQvRampInDsp),
        P::floatParam({Id::OutputLevel, Id::OutputLevelAlias}, offsetof(R, outputLevelDb),
                      [](M& m, float v) { m.chain.setOutputLevel(v, m.rampSamples()); }).smoothed(kQvSmoothMs, kQvRampInDsp),
        P::floatParam(Id::LeadGain, offsetof(R, leadGain), [](M& m, float v) { m.chain.setLeadGain(v, m.rampSamples()); })
            .smoothed(kQvSmoothMs, kQvRampInDsp),
        P::floatParam(Id::RhythmGain, offsetof(R, rhythmGain),
                      [](M& m, float v) { m.chain.setRhythmGain(v, m.rampSamples()); })
            .smoothed(kQvSmoothMs, kQvRampInDsp),
        P::switchParam(Id::RhythmChannel, offsetof(R, rhythmChannel),
                       [](M& m, bool rhythm) {
                           R& r = m.record;
                           m.chain.setChannel(rhythm);
                           // The tone stack record remembers the active channel's post-gain word.
                           qvCopyRawWord(r.tonestack.reservedControl2, rhythm ? r.rhythmPostGain : r.leadPostGain);
                           // Needed on each switch, since applyParams() designs only one channel's
                           // filters. It reads the channel from the record and not from this
                           // setter's argument.
                           m.setUpFromRecord([](M& amp) { amp.chain.applyParams(amp.record); });
                       }),
        P::switchParam(Id::Bright, offsetof(R, bright), [](M& m, bool) { m.chain.applyParams(m.record); }).fromRecord(),
        P::switchParam(Id::Crunch, offsetof(R, crunch), [](M& m, bool) { m.chain.applyParams(m.record); }).fromRecord(),
        // Presence and resonance shape the feedback: the last two rows, only where it is shaped.
        P::floatParam(Id::Presence, offsetof(R, presence), [](M& m, float v) { m.chain.setPresence(v); }),
        P::floatParam(Id::Resonance, offsetof(R, resonance), [](M& m, float v) { m.chain.setResonance(v); }),
    };
    qvParamTable<M> table(rows);
    // Drops the last two rows, presence and resonance, by shortening this table; the shared rows
    // stay untouched. New rows must go above those two, or the wrong ones disappear.
    if (!M::kShapedFeedback) table.count -= 2;
    return table;
}

template <typename M, typename T, int Q>
bool qvBasaltModule<M, T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_AMP_HARLUNDBASALT& r = this->record;
    auto& chain = this->chain;
    const qvBasaltCaptions& captions = M::kCaptions;
    // The stages are listed in the order run() passes through them, with the two v1b variants side
    // by side. Each entry pairs a stage's record with the live stage in the chain.
    qvTweakBoard board(dialog);
    board.tube(r.v1a, captions.v1a, &chain.v1a).next();
    board.tube(r.v1bSmallCap, captions.v1bSmall, &chain.v1bSmall)
        .tube(r.v1bLargeCap, captions.v1bLarge, &chain.v1bLarge)
        .next();
    board.tube(r.v2a, captions.v2a, &chain.v2a).next();
    board.tube(r.v2b, captions.v2b, &chain.v2b).next();
    board.tube(r.v5b, captions.v5b, &chain.v5b).next();
    board.tube(r.v5a, captions.v5a, &chain.v5a).next();
    board.picture("tweak_arrow_right.png").next();
    board.tonestack(r.tonestack, "Tonestack").next();
    board.picture("tweak_arrow_right.png").next();
    board.tube(r.v3a, captions.v3a, &chain.v3a).next();
    qvTweakPowerSection(board, r, chain);
    return true;
}

void amp_harlundBasalt_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<amp_harlundBasalt>(stock);
}

// The template bodies are in this file, so the preamp's versions of the module are instantiated
// here too; without those lines the preamp would not link.
template class qvBasaltChain<float, 0>;
template class qvBasaltChain<double, 1>;
template class qvBasaltModule<amp_harlundBasalt<float, 0>, float, 0>;
template class qvBasaltModule<amp_harlundBasalt<double, 1>, double, 1>;
template class qvBasaltModule<pre_harlundBasalt<float, 0>, float, 0>;
template class qvBasaltModule<pre_harlundBasalt<double, 1>, double, 1>;
template class amp_harlundBasalt<float, 0>;
template class amp_harlundBasalt<double, 1>;
