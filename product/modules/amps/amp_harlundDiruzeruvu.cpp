/*
 * Simulates a two-channel amplifier one sample at a time and binds its stored record to the
 * parameters and the editor. After a common first triode the signal takes either the rhythm path
 * or the longer lead path, and both meet again at one triode in front of the power section with
 * its feedback loop. The chain holds the running filters and tubes, while the record holds the
 * settings for both channels; the parameter setters carry values from one to the other. The chain
 * has to be prepared first, because later filter changes use the sample rate stored there, and
 * then the parameters are sent again so that gains and switch-dependent filters match the record.
 */
#include "product/modules/amps/amp_harlundDiruzeruvu.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBase/qelLog.h"

#include <algorithm>

// Assigns the listed fields one by one and does not clear the record first. The bright and crunch
// switches are not among them, so they keep whatever the caller's record already holds.
void qvDiruzeruvuFactorySettings(PRESET_AMP_HARLUNDDIRUZERUVU& r)
{
    // The template has to be loaded before the input level is set, since the single field written
    // afterwards is meant to replace the template's value. The supply further down follows the
    // same order with its capacitor size.
    qelcSignalIO<float, 0>::loadTemplate(&r.signalIO);
    r.signalIO.nominalInputLevel = 0.25f;
    r.outputLevelDb = 0.0f;

    // Attenuations of the pot dividers 2/3 and 22/69 under the level law.
    const float a = qelGainToDb(2.0f / 3.0f);
    // Both ratios are below one, so a and b are negative decibel values. a becomes the attenuation
    // of V1B on the lead path and b that of the first triode on the rhythm path.
    const float b = qelGainToDb(22.0f / 69.0f);
    qvWriteTubeRow(r.v1a, 1, {{&TUBE_SET::couplingFrequency, 18}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::trebleBoost, 0.83f}, {&TUBE_SET::cathodeResistor, 1.82f}, {&TUBE_SET::cathodeCapacitor, 1}, {&TUBE_SET::plateLoad, 210}, {&TUBE_SET::gridResistor, 34}});
    qvWriteTubeRow(r.v1b, 1, {{&TUBE_SET::couplingFrequency, 100}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::dynamicBiasAmount, 0}, {&TUBE_SET::trebleBoost, 1.17f}, {&TUBE_SET::cathodeResistor, 1.82f}, {&TUBE_SET::cathodeCapacitor, 2}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 470}, {&TUBE_SET::attenuation, a}});
    qvWriteTubeRow(r.v2a, 1, {{&TUBE_SET::couplingFrequency, 30}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::dynamicBiasAmount, 2}, {&TUBE_SET::cathodeResistor, 39}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 0}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.v2b, 1, {{&TUBE_SET::couplingFrequency, 20}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::dynamicBiasAmount, 0}, {&TUBE_SET::cathodeResistor, 1.82f}, {&TUBE_SET::cathodeCapacitor, 1}, {&TUBE_SET::plateLoad, 220}, {&TUBE_SET::gridResistor, 220}, {&TUBE_SET::attenuation, -21}});
    qvWriteTubeRow(r.v5b, 1, {{&TUBE_SET::couplingFrequency, 6}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::dynamicBiasAmount, 2}, {&TUBE_SET::cathodeResistor, 2.2f}, {&TUBE_SET::plateLoad, 220}, {&TUBE_SET::gridResistor, 0}, {&TUBE_SET::attenuation, -8}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.v5a, 1, {{&TUBE_SET::couplingFrequency, 5.5f}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::dynamicBiasAmount, 2}, {&TUBE_SET::cathodeResistor, 2.2f}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 300}, {&TUBE_SET::attenuation, -6}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.rhythmTriode, 1, {{&TUBE_SET::couplingFrequency, 12}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::cathodeResistor, 2.2f}, {&TUBE_SET::cathodeCapacitor, 0.5f}, {&TUBE_SET::plateLoad, 220}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::attenuation, b}});
    qvWriteTubeRow(r.v6b, 1, {{&TUBE_SET::couplingFrequency, 12}, {&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::dynamicBiasAmount, 0}, {&TUBE_SET::trebleBoost, 0.55f}, {&TUBE_SET::clipSoftness, 0.4f}, {&TUBE_SET::cathodeResistor, 2.2f}, {&TUBE_SET::cathodeCapacitor, 2.2f}, {&TUBE_SET::plateLoad, 220}, {&TUBE_SET::gridResistor, 100}, {&TUBE_SET::attenuation, 0}});
    qvWriteTubeRow(r.v3a, 1, {{&TUBE_SET::couplingFrequency, 4.5f}, {&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::trebleBoost, 0.25f}, {&TUBE_SET::cathodeResistor, 3.3f}, {&TUBE_SET::cathodeCapacitor, 0.01f}, {&TUBE_SET::plateLoad, 68}, {&TUBE_SET::gridResistor, 0}, {&TUBE_SET::attenuation, -8.3f}});

    r.leadPreGain = 5.0f;
    r.rhythmPreGain = 5.0f;
    r.leadPostGain = 10.0f;
    r.rhythmPostGain = 10.0f;
    qvWriteTonestack(r.leadTonestack, 5.0f, 5.0f, 5.0f, 13);
    qvWriteTonestack(r.rhythmTonestack, 5.0f, 5.0f, 5.0f, 14);

    // The two inverter halves are deliberately separate rows: coupling is 19.5 against 10.5 and
    // plate load 82 against 100, while the other values agree. A change to one half does not carry
    // over to the other.
    qvWriteTubeRow(r.ltpPositive, 1, {{&TUBE_SET::couplingFrequency, 19.5f}, {&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::dynamicBiasAmount, 2}, {&TUBE_SET::clipSoftness, 1}, {&TUBE_SET::cathodeResistor, 1}, {&TUBE_SET::plateLoad, 82}, {&TUBE_SET::gridResistor, 27}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.ltpNegative, 1, {{&TUBE_SET::couplingFrequency, 10.5f}, {&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::dynamicBiasAmount, 2}, {&TUBE_SET::clipSoftness, 1}, {&TUBE_SET::cathodeResistor, 1}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::gridResistor, 27}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(r.outputStage, 10, {{&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::classBias, 0.99f}, {&TUBE_SET::configuration, 2}, {&TUBE_SET::cathodeResistor, 0}, {&TUBE_SET::cathodeCapacitor, 0.01f}, {&TUBE_SET::plateLoad, 6}});

    qelcPowerSupply<float, 0>::loadTemplate(4, r.supply);
    r.supply.capacitorSize = 5.0f;
    qelcTransformer<float, 0>::loadTemplate(5, r.transformer);
    // The factory state starts on the lead channel. Presence and resonance are stored once per
    // channel although the chain has a single presence block, so switching channels has to send
    // them again.
    r.rhythmChannel = false;
    r.leadPresence = 5.0f;
    r.leadResonance = 10.0f;
    r.rhythmPresence = 5.0f;
    r.rhythmResonance = 10.0f;
    r.negativeFeedback = 1.0f;
}

// ---------------------------------------------------------------------------
// Chain.

template <typename T, int P>
void qvDiruzeruvuChain<T, P>::prepare(Record& r, T rate)
{
    // Kept because setupRythmFilters is also called from gain and switch changes, where no rate is
    // passed in. Filters 1, 2 and 16 get their setup there and not in this method, and filter 4
    // gets its setup in OnPrepare.
    sampleRate = rate;
    const float fr = static_cast<float>(rate);
    supply.setup(rate, &r.supply);
    io.sampleRate = fr;
    io.refresh(&r.signalIO);

    qvSetPresenceParts(presence, rate, kQvBasaltPresenceParts);

    // The supply must be set up before this call, and the call must come before the tube setups
    // below, because it writes the dip voltage into the same stage records that those setups are
    // given. A stage added to the chain needs an entry in this list as well as its own setup.
    qvWriteDipVoltage(supply, {&r.v1a, &r.v1b, &r.v2a, &r.v2b, &r.v5b, &r.v5a, &r.rhythmTriode, &r.v6b, &r.v3a,
                               &r.ltpPositive, &r.ltpNegative, &r.outputStage});
    v1a.setup(fr, &r.v1a);
    v1b.setup(fr, &r.v1b);
    v2b.setup(fr, &r.v2b);
    v3a.setup(fr, &r.v3a);
    rhythmTriode.setup(fr, &r.rhythmTriode);
    v6b.setup(fr, &r.v6b);
    v5b.setup(fr, &r.v5b);
    v5a.setup(fr, &r.v5a);
    v2a.setup(fr, &r.v2a);
    ltpPositive.setup(fr, &r.ltpPositive);
    ltpNegative.setup(fr, &r.ltpNegative);
    // Pairing comes after both halves have been set up, since it joins two finished stages.
    ltpPositive.makeLTPpair(&ltpNegative, T(16000));
    outputStage.setup(fr, &r.outputStage);

    const T q = T(0.5);
    filter[3].setupLSm(rate, T(680), T(-3.2f), q);
    filter[3].setGain_in_DB(T(-2.8f));
    filter[6].setupLSm(rate, T(30), T(7), q);
    filter[7].setupLSm(rate, T(220), T(5.2f), q);
    filter[8].setupHSm(rate, T(3000), T(4), q);
    filter[8].setGain_in_DB(T(-30.7f));
    filter[17].setupHSm(rate, T(3800), T(-4), q);
    filter[18].setupHSm(rate, T(4300), T(-1.7f), q);
    filter[19].setupLSm(rate, T(300), T(-0.7f), q);
    filter[19].setGain_in_DB(T(0.2f));
    filter[20].setupHSm(rate, T(470), T(-3.8f), q);
    filter[23].setupLSm(rate, T(600), T(1.2f), q);
    filter[9].setupHP(rate, T(20), q);

    leadTonestack.setup(rate, &r.leadTonestack);
    rhythmTonestack.setup(rate, &r.rhythmTonestack);

    filter[10].setupHSm(rate, T(180), T(-10.2f), q);
    filter[10].setGainDB(T(-14.5f));
    filter[11].setupHPm(rate, T(4600), T(-15), q);
    filter[12].setupHP(rate, T(170), q);
    filter[13].setupHSm(rate, T(200), T(-1.5f), q);
    filter[13].setGainDB(T(0.2f));
    filter[14].setupHSm(rate, T(5600), T(-1.3f), q);
    filter[15].setupLP(rate, T(11500), q);

    // Takes its effectiveness figure from the supply, so the supply has to be set up by this
    // point.
    transformer.setup(rate, &r.transformer, false, supply.getEffectivness());
    filter[21].setupHSm(rate, T(240), T(1.2f), q);
    filter[22].setupHSm(rate, T(2740), T(-1), q);

    // Worked out from the two inverter halves and the output stage, so it has to follow their
    // setup. The factor 0.9 * 6.0 is 5.4, and the record's negativeFeedback word is passed in
    // beside it.
    feedbackGain = static_cast<T>(
        qvFeedbackGain(ltpPositive, ltpNegative, outputStage, 0.9f * 6.0f, r.negativeFeedback.raw()));
    // Clears what the loop carried over from earlier audio, so the first sample after a prepare
    // starts without feedback.
    feedback[0] = feedback[1] = 0;

    // Uses the plain knob position, so 5 gives 0.5. This is only a starting value:
    // setupRythmFilters sets the split up again with the tapered position as soon as the bright or
    // crunch switch is sent.
    split.setup(rate, T(1000000.0), T(6.8e-11), T(0.1f * static_cast<float>(r.rhythmPreGain)), T(-1), false,
                QEL_SPLIT_TREBLEGAIN);
    filter[5].setupLP(rate, T(2000), q);
    filter[5].setGain_in_DB(T(-2.5f));
    filter[24].setupLSm(rate, T(19300), T(-15.3f), q);
    filter[25].setupLSm(rate, T(2), T(23.3f), q);
    filter[26].setupHSm(rate, T(2700), T(-1.5f), q);
    filter[26].setGainDB(T(-1.05f));
    filter[27].setupHSm(rate, T(620), T(0.9f), q);

}

// Rebuilds the rhythm channel parts that depend on pre gain, crunch or bright. Everything is read
// from the record, so the record must hold the new setting before the call. It does not ask which
// channel is active, so the rhythm filters are kept up to date while lead is playing.
template <typename T, int P>
void qvDiruzeruvuChain<T, P>::setupRythmFilters(const Record& r)
{
    const T rate = sampleRate;
    const T q = T(0.5);
    const float u = linToLogTaperB(qvPosition(r.rhythmPreGain.raw()));
    // With crunch on, filter 2 has a fixed level and pre gain acts through the split alone. With
    // crunch off, pre gain also changes the level of filter 2.
    if (r.crunch.raw() == kQvOn) {
        split.setup(rate, T(1000000.0), T(6.8e-11), T(u), T(-1), false, QEL_SPLIT_TREBLEGAIN);
        filter[2].setupHSm(rate, T(930), T(2.2f), q);
        filter[2].setGain_in_DB(T(-28.77342f));
        filter[16].setupHSm(rate, T(5750), T(-1), q);
    } else {
        split.setup(rate, T(22000.0), T(6.8e-11), T(u), T(-1), false, QEL_SPLIT_TREBLEGAIN);
        // Lower gain gets more level in filter 2. At full gain u is 1 and l is 0 dB, so d is 0 and
        // the level is 1.5 dB. At l = -4 dB, d is 10 - 6 = 4 and the level is 5.5 dB. From -10 dB
        // downwards the max holds the sum at 0, so d stops at 10 and the level at 11.5 dB.
        const float l = qelGainToDb(u);
        const float d = 10.0f - std::max(0.0f, l + 10.0f);
        filter[2].setupHSm(rate, T(430), T(1.5f + d), q);
        filter[2].setGainDB(T(-26));
        // Designed for 44100 Hz whatever the module's rate.
        filter[16].setupLS(T(44100.0), T(1000), T(0), q);
    }
    // Bright works by taking a cut away: switched off, filter 1 lowers the range above 1500 Hz by
    // about 5 dB, and switched on, the filter does nothing.
    if (r.bright.raw() == kQvOn)
        filter[1].setupNONE(false);
    else
        filter[1].setupHSm(rate, T(1500), T(-5.018909f), q);
}

// Each channel has its own stored gain and its own taper, so setting one leaves the other
// untouched. run applies the gain directly after that channel's tone stack. The value is a knob
// position from 0 to 10.
template <typename T, int P>
void qvDiruzeruvuChain<T, P>::setPostGain(bool rhythmChannel, float value)
{
    if (rhythmChannel)
        rhythmPost = T(linToLogTaperA(value / 10.0f));
    else
        leadPost = T(linToLogTaperB(value / 10.0f));
}

template <typename T, int P>
void qvDiruzeruvuChain<T, P>::setPreGain(const Record& r, float value)
{
    // On the rhythm channel the 10 and the 0.1 cancel, so the coefficient is the tapered position
    // itself. The rebuild that follows reads the position from the record and not from value.
    if (r.rhythmChannel.raw() == kQvOn) {
        split.setCoeff(T((10.0f * linToLogTaperB(value / 10.0f)) * 0.1f));
        setupRythmFilters(r);
        return;
    }
    // Treats the lead pre gain as a 1 megohm pot split at l. r1 is the upper part and r2 is r1
    // with 1 megohm in parallel; h is the lower part. For l = 0.5, r1 is 500k, r2 about 333k, h
    // 500k and t about 833k.
    const float l = linToLogTaper(value / 10.0f, 0.05f);
    const float r1 = (1.0f - l) * 1000000.0f;
    // At l = 1 the upper part is 0, and the test avoids dividing by it; 1 ohm stands in for the
    // result.
    const float r2 = r1 > 0.0f ? 1.0f / (1.0f / r1 + 1e-6f) : 1.0f;
    const float h = 1000000.0f * l;
    const float t = r2 + h;
    // The total, again with 1 megohm in parallel, sets the corner of filter 4. With t at 833k, rr
    // is about 455k and the corner about 745 Hz. At l = 0, rr is about 333k and the corner rises
    // to about 1016 Hz, so turning the gain down also thins the low end.
    const float rr = t > 0.0f ? 1.0f / (1.0f / t + 1e-6f) : 1.0f;
    // 2.9530969e-9 = 2 pi x 470 pF.
    filter[4].setFreq(T(1.0f / (std::max(1e-12f, rr) * 2.9530969e-9f)));
    // The divider ratio, 0.6 for l = 0.5 and 0 for l = 0. For l between 0 and 1, t never falls
    // below 500k, so the division is well defined. The ratio and the corner of filter 4 describe
    // the same pot position and are used in the same filter run.
    leadGainRatio = T(h / t);
}

template <typename T, int P>
void qvDiruzeruvuChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // The type of c fixes the lane type inside run, so one body serves every channel layout that
    // qvRunChannels passes in.
    qvRunChannels(channels, count, channelCount, [this](T* const* data, int n, auto c) { run(data, n, c); });
}

// Computes one sample completely, from input to output, before starting the next. The order cannot
// be turned into one loop per stage, because the supply taps and the feedback are read anew for
// each sample.
template <typename T, int P>
template <typename C>
void qvDiruzeruvuChain<T, P>::run(T* const* data, int count, C c) noexcept
{
    using V = qelLane<T, C>;
    {
        for (int i = 0; i < count; ++i) {
            V x = io.process_input(qvLoadFrame(data, i, c), c);
            // Read once per sample, so all stages of that sample see the same supply state. The
            // stages fed from s3 are those with a factory supply voltage of 340, and those fed
            // from s2 have 380; a stage moved along the chain needs its tap and its record value
            // to agree.
            const qvSupplyTaps<V> taps = qvReadTaps(supply, c);
            x = v1a.process_triode(x * T(0.98f), taps.s3, c);
            // Each linear run between two non-linear blocks is one product and
            // one sum on the sample's path in the 64-bit engine (qelLinearRun).
            using Run = qelLinearRun<T, P, C>;
            // The two channels share some filters: filter 9 ends both paths, and filter 15 serves
            // the crunch run as well as the start of the lead path. Changing their setup in
            // prepare therefore changes both sounds.
            if (rhythm) {
                if (!crunchOn) {
                    x = filter[11].inline_process_1stp(Run(x, c).first(filter[17]).first(filter[10]).output(), c);
                } else {
                    Run run(x, c);
                    run.first(filter[17]).first(filter[12]).first(filter[13]).first(filter[14]).first(filter[15]);
                    x = run.output();
                }
                x = split.inline_process_treblegain(x, c);
                x = filter[3].inline_process_1st(x, c);
                x = rhythmTriode.process_triode(x, taps.s3, c);
                x = v6b.process_triode(qvScaleDouble(x, 0.954841), taps.s3, c);
                x = Run(x, c).first(filter[1]).first(filter[2]).first(filter[16]).output();
                x = Run(rhythmTonestack.inline_process(x, c), c).scale(rhythmPost).first(filter[9]).output();
            } else {
                {
                    Run run(x, c);
                    run.first(filter[15]).first(filter[4]).first(filter[18]).first(filter[19]).first(filter[20]);
                    x = run.scale(leadGainRatio).output();
                }
                // All five lead triodes from here to V5A use the os variant of the triode call,
                // while the rhythm triodes and the shared V1A and V3A use the plain one.
                x = v1b.process_triode_os(x, taps.s3, c);
                x = Run(x, c).first(filter[21]).first(filter[22]).output();
                x = v2a.process_triode_os(x, taps.s3, c);
                x = Run(x, c).first(filter[5]).output();
                x = v2b.process_triode_os(x, taps.s2, c);
                x = Run(x, c).first(filter[23]).output();
                x = v5b.process_triode_os(x, taps.s2, c);
                {
                    Run run(x, c);
                    x = run.first(filter[24]).first(filter[25]).first(filter[26]).first(filter[27]).output();
                }
                x = v5a.process_triode_os(x, taps.s2, c);
                x = Run(x, c).first(filter[6]).first(filter[7]).first(filter[8]).output();
                x = Run(leadTonestack.inline_process(x, c), c).scale(leadPost).first(filter[9]).output();
            }
            x = v3a.process_triode(x, taps.s2, c);
            // The stored feedback is filtered before the power section runs for this sample, so it
            // can only hold what earlier samples left behind. That delay lets the loop be computed
            // without solving for the current output.
            const V fb = presence.processPresenceResonance(qelGet(feedback, c), c);
            qelPut(feedback, c, fb);
            V y = qvPowerOutput(transformer, qvPowerSection(ltpPositive, outputStage, supply, transformer, x, fb, taps, T(0.25), feedback,
                                 feedbackGain, c), c);
            // The output level is multiplied in after the power section and the output block, so
            // turning it does not alter feedback, supply sag or distortion.
            y = io.process_output(y, c);
            qvStoreChecked(data, i, y * outputGain, nonFiniteOutput);
        }
    }
}

// ---------------------------------------------------------------------------
// Module.

template <typename T, int Q>
wxString amp_harlundDiruzeruvu<T, Q>::prefersDefaultCabinet()
{
    return qvDefaultCabinet("Basalt 4x12", "sm7 (b).ewav");
}

// Ends with filter 4 at 677.2551 Hz, the corner that setPreGain's formula gives for 500k, which is
// its result at about l = 1. leadGainRatio keeps the value from the replay, and the next lead pre
// gain change moves the filter again.
template <typename T, int Q>
void amp_harlundDiruzeruvu<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    using Id = qvDiruzeruvuId;
    this->prepareChain();
    // The chain must be prepared before this, as the setters use its stored rate. RhythmChannel
    // stands for more than itself: its setter sends post gain, pre gain, the three tone controls,
    // presence and resonance again, which is why those are not listed.
    this->replayParams({Id::OutputLevelAlias, Id::Bright, Id::Crunch, Id::RhythmChannel});
    // The lead pre gain's re-send moved filter 4; the prepared amp starts from the fixed corner.
    this->chain.filter[4].setupHP(this->rate(), T(677.2551f), T(0.5));
}

namespace {
using DiruzeruvuRecord = PRESET_AMP_HARLUNDDIRUZERUVU;

// The selected channel's copy of a per-channel word.
template <size_t Lead, size_t Rhythm>
qvFieldSet diruzeruvuSelected(const DiruzeruvuRecord& r)
{
    // The choice is made on each call, so the same parameter id reaches the other channel's field
    // as soon as the switch word changes. Any word other than kQvOn counts as lead. The offsets
    // are template arguments, so each pair yields a plain function whose address can be put in the
    // table.
    return qvFields(r.rhythmChannel.raw() == kQvOn ? Rhythm : Lead);
}
bool rhythmSelected(const DiruzeruvuRecord& r) { return r.rhythmChannel.raw() == kQvOn; }
}  // namespace

template <typename T, int Q>
qvParamTable<amp_harlundDiruzeruvu<T, Q>> amp_harlundDiruzeruvu<T, Q>::paramTable()
{
    using M = amp_harlundDiruzeruvu<T, Q>;
    using R = PRESET_AMP_HARLUNDDIRUZERUVU;
    using P = qvParams<M>;
    using Id = qvDiruzeruvuId;
    // Built once per instantiation and static, so the rows outlive the call. The setters capture
    // nothing and reach the module only through m, which lets all instances share one table.
    static const qvParamRow<M> rows[] = {
        P::floatParam({Id::Bass, Id::BassAlias},
                      &diruzeruvuSelected<offsetof(R, leadTonestack.bass), offsetof(R, rhythmTonestack.bass)>,
                      [](M& m, float v) { m.chain.setTone(rhythmSelected(m.record), 0, v); }).smoothed(),
        P::floatParam({Id::Mid, Id::MidAlias},
                      &diruzeruvuSelected<offsetof(R, leadTonestack.mid), offsetof(R, rhythmTonestack.mid)>,
                      [](M& m, float v) { m.chain.setTone(rhythmSelected(m.record), 1, v); }).smoothed(),
        P::floatParam({Id::Treble, Id::TrebleAlias},
                      &diruzeruvuSelected<offsetof(R, leadTonestack.treble), offsetof(R, rhythmTonestack.treble)>,
                      [](M& m, float v) { m.chain.setTone(rhythmSelected(m.record), 2, v); }).smoothed(),
        P::floatParam(Id::PostGain, &diruzeruvuSelected<offsetof(R, leadPostGain), offsetof(R, rhythmPostGain)>,
                      [](M& m, float v) { m.chain.setPostGain(rhythmSelected(m.record), v); }).smoothed(),
        P::floatParam({Id::OutputLevel, Id::OutputLevelAlias}, offsetof(R, outputLevelDb),
                      [](M& m, float v) { m.chain.setOutputLevel(v); }).smoothed(),
        P::floatParam(Id::PreGain, &diruzeruvuSelected<offsetof(R, leadPreGain), offsetof(R, rhythmPreGain)>,
                      [](M& m, float v) { m.chain.setPreGain(m.record, v); }).smoothed(),
        P::switchParam(Id::RhythmChannel, offsetof(R, rhythmChannel),
                       [](M& m, bool on) {
                           // The flag steers run, but the setters replayed next choose their
                           // channel from the record, so the record must already hold the new
                           // switch value here. Without the replay, presence and resonance would
                           // stay at the old channel's setting.
                           m.chain.rhythm = on;
                           m.replayParams({Id::PostGain, Id::PreGain, Id::BassAlias, Id::MidAlias, Id::TrebleAlias,
                                           Id::Presence, Id::Resonance});
                       }),
        P::switchParam(Id::Bright, offsetof(R, bright), [](M& m, bool) { m.chain.setupRythmFilters(m.record); }),
        P::switchParam(Id::Crunch, offsetof(R, crunch),
                       [](M& m, bool on) {
                           // Both steps are needed: the flag selects the filter run after V1A, and
                           // the rebuild fits the split and filters 2 and 16 to the same switch.
                           m.chain.crunchOn = on;
                           m.chain.setupRythmFilters(m.record);
                       }),
        P::floatParam(Id::Presence, &diruzeruvuSelected<offsetof(R, leadPresence), offsetof(R, rhythmPresence)>,
                      [](M& m, float v) { m.chain.setPresence(v); }),
        P::floatParam(Id::Resonance, &diruzeruvuSelected<offsetof(R, leadResonance), offsetof(R, rhythmResonance)>,
                      [](M& m, float v) { m.chain.setResonance(v); }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool amp_harlundDiruzeruvu<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_AMP_HARLUNDDIRUZERUVU& r = this->record;
    const char* arrow = "tweak_arrow_right.png";
    auto& c = this->chain;
    qvTweakBoard board(dialog);
    // The rows follow the signal order in run. Where both channels have a stage, the lead one is
    // added first and the rhythm one beside it; the arrows fill the place where the rhythm path
    // has no further triode. Each entry pairs a record with its running tube, so the two must
    // belong to the same stage.
    board.tube(r.v1a, "Input stage (V1A)", &c.v1a).next();
    board.tube(r.v1b, "Triode (V1B)", &c.v1b).tube(r.rhythmTriode, "Triode", &c.rhythmTriode).next();
    board.tube(r.v2a, "Triode (V2A)", &c.v2a).tube(r.v6b, "Triode (V6B)", &c.v6b).next();
    board.tube(r.v2b, "Triode (V2B)", &c.v2b).picture(arrow).next();
    board.tube(r.v5b, "Triode (V5B)", &c.v5b).picture(arrow).next();
    board.tube(r.v5a, "Triode (V5A)", &c.v5a).picture(arrow).next();
    board.picture(arrow).next();
    board.tonestack(r.leadTonestack, "Tonestack (Lead)").tonestack(r.rhythmTonestack, "Tonestack (Rhythm)").next();
    board.picture(arrow).next();
    board.tube(r.v3a, "Triode (V3A)", &c.v3a).next();
    qvTweakPowerSection(board, r, c);
    return true;
}

void amp_harlundDiruzeruvu_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<amp_harlundDiruzeruvu>(stock);
}

// The template bodies are defined in this source file, so other units can link only against the
// combinations named here: float with 0 and double with 1.
template class qvDiruzeruvuChain<float, 0>;
template class qvDiruzeruvuChain<double, 1>;
template class amp_harlundDiruzeruvu<float, 0>;
template class amp_harlundDiruzeruvu<double, 1>;
