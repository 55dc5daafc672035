/*
 * Runs a tube amplifier with three channels: clean, crunch and ultra share the stages V1A, V1B and
 * V3B and the power section, while crunch and ultra add a longer run of drive stages between V1B
 * and V3B. Stored settings live in the record; prepare sets the blocks up from it, applyParams
 * derives the filters and volumes that depend on the channel, and run carries each sample through.
 * The chain keeps its own channel flags beside the record's selection words, so a set-up has to go
 * prepare, channel words, remaining controls, applyParams. Parameter handlers mostly have the
 * chain read the record again instead of using the value passed to them.
 */
#include "product/modules/amps/amp_harlundCobalt.h"
#include "product/modules/amps/qvAmpChains.h"

#include "product/modules/preamps/pre_harlundCobalt.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBase/qelLog.h"

#include <algorithm>

namespace {
// Resonance shelf level over the resonance taper: (taper value, dB), descending.
const iARRAY toneDb[] = {{1.0f, -17.0f}, {0.5f, -12.0f}, {0.25f, -6.5f}, {0.0f, 0.0f}};
}  // namespace

void qvCobaltFactorySettings(PRESET_AMP_HARLUNDCOBALT& r)
{
    // The template loaders fill a whole block, so single-field changes have to follow them:
    // nominalInputLevel here, and further down the supply's capacitorSize and the gate's amount.
    qelcSignalIO<float, 0>::loadTemplate(&r.signalIO);
    r.signalIO.nominalInputLevel = 0.2f;
    r.moduleSwitch = true;
    // Exactly one of the three selection words is on. applyParams and cobaltSelected both choose
    // the channel's values by these words.
    r.ultraSelected = true;
    r.crunchSelected = false;
    r.cleanSelected = false;
    r.outputLevelDb = 0.0f;
    r.master = 10.0f;
    r.cleanGain = 10.0f;
    r.crunchGain = 5.0f;
    r.ultraGain = 5.0f;
    r.crunchVolume = 5.0f;
    r.ultraVolume = 5.0f;
    r.ultraFat = true;
    r.crunchFat = true;

    // The kCobalt constants index this array and the chain's tubes alike: prepare sets tubes[k] up
    // from r.tubes[k], so a row written to the wrong slot would shape another stage.
    TUBE_SET* t = r.tubes;
    qvWriteTubeRow(t[kCobaltV1A], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::gridResistor, 50}, {&TUBE_SET::couplingFrequency, 15}});
    qvWriteTubeRow(t[kCobaltV1B], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 0.47f}, {&TUBE_SET::gridResistor, 50}, {&TUBE_SET::couplingFrequency, 140}});
    qvWriteTubeRow(t[kCobaltV2A], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::couplingFrequency, 20}});
    qvWriteTubeRow(t[kCobaltV2B], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::gridResistor, 260}, {&TUBE_SET::couplingFrequency, 80}, {&TUBE_SET::attenuation, -4}});
    qvWriteTubeRow(t[kCobaltV3A], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::couplingFrequency, 5}});
    qvWriteTubeRow(t[kCobaltV3B], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::cathodeCapacitor, 0.01f}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::couplingFrequency, 30}, {&TUBE_SET::attenuation, 0}});
    qvWriteTubeRow(t[kCobaltLtpPositive], 1, {{&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::plateLoad, 82}, {&TUBE_SET::cathodeResistor, 1}, {&TUBE_SET::gridResistor, 27}, {&TUBE_SET::couplingFrequency, 19.5f}, {&TUBE_SET::clipSoftness, 1}, {&TUBE_SET::cathodeUnbypassed, 1}, {&TUBE_SET::attenuation, -12}, {&TUBE_SET::dynamicBiasAmount, 0}});
    qvWriteTubeRow(t[kCobaltLtpNegative], 1, {{&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1}, {&TUBE_SET::gridResistor, 27}, {&TUBE_SET::couplingFrequency, 10.5f}, {&TUBE_SET::clipSoftness, 1}, {&TUBE_SET::cathodeUnbypassed, 1}, {&TUBE_SET::attenuation, -12}});
    qvWriteTubeRow(t[kCobaltOutputStage], 15, {{&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::plateLoad, 4}, {&TUBE_SET::cathodeResistor, 0}, {&TUBE_SET::cathodeCapacitor, 0.01f}, {&TUBE_SET::classBias, 0.99f}, {&TUBE_SET::configuration, 2}});

    // Every channel owns a full tone stack record, so switching channels brings back that
    // channel's own bass, mid and treble.
    qvWriteTonestack(r.cleanTonestack, 10.0f, 7.0f, 10.0f, 17);
    qvWriteTonestack(r.crunchTonestack, 10.0f, 6.0f, 10.0f, 16);
    qvWriteTonestack(r.ultraTonestack, 10.0f, 6.0f, 10.0f, 15);

    qelcPowerSupply<float, 0>::loadTemplate(4, r.supply);
    r.supply.capacitorSize = 5.0f;
    qelcTransformer<float, 0>::loadTemplate2(0.5f, r.transformer);
    r.presence = 5.0f;
    r.resonance = 10.0f;
    // Takes effect through prepare, which folds it into feedbackGain together with the phase
    // splitter and output tubes.
    r.negativeFeedback = 1.0f;
    qelcDiodeGate<float, 0>::loadTemplate(&r.gate, -1);
    r.gate.amount = 3.0f;
    qelcHarmonicConverger<float, 0>::loadTemplate(&r.converger);
}

// Turns the resonance knob into the corner and level of the shelf r1 in the feedback path. The
// knob acts as a 1 MOhm pot with a log taper of 0.05; its resistance sets the corner, its taper
// value the level.
qvCobaltResonance qvCobaltResonanceShelf(float value)
{
    // g is the taper value, not the knob position, and toneDb is indexed by it as well. A new
    // taper constant would therefore move both the corner and the level.
    const float g = linToLogTaper(qvPosition(value), 0.05f);
    const float h = 1000000.0f * g;
    // h in parallel with 39 kOhm.
    const float l = h > 0.0f ? 1.0f / (1.0f / h + 2.5641026e-5f) : 1.0f;
    qvCobaltResonance shelf;
    // At g = 1, h is 1 MOhm and l about 37.5 kOhm, which gives roughly 44 Hz and, from the table,
    // -17 dB. At g = 0, l is set to 1 Ohm to avoid dividing by zero; the corner then lands near
    // 1.6 MHz, but the level is 0 dB, so the shelf does nothing. The floor of 1e-12 covers an h so
    // small that 1/h overflows and l becomes 0.
    shelf.hz = 1.0f / (std::max(l, 1e-12f) * 6.283185f * 6.8e-9f) * 0.1f * 0.7f;
    shelf.dB = getInterArray(toneDb, 4, g);
    return shelf;
}

// The pot is read backwards: position 0 gives g = 1 and position 1 gives g = 0. The taper is
// applied to that reversed value and the result subtracted from 1, so the coefficient grows with
// the knob. The factors 10 and 0.1 cancel out.
float qvCobaltPresenceCoefficient(float value)
{
    const float g = std::min(1.0f, std::max(0.0f, 1.0f - qvPosition(value)));
    return (1.0f - linToLogTaper(g, 0.1f)) * 10.0f * 0.1f;
}

// ---------------------------------------------------------------------------
// Chain.

template <typename T, int P>
void qvCobaltChain<T, P>::prepare(PRESET_AMP_HARLUNDCOBALT& r, T rate)
{
    // applyParams designs d[4] at this stored rate, so prepare has to have run before it.
    sampleRate = rate;
    const float fr = static_cast<float>(rate);
    const T q = T(0.5);
    io.sampleRate = fr;
    io.refresh(&r.signalIO);
    gate.setup(fr, &r.gate);
    supply.setup(rate, &r.supply);
    const float dip = supply.getDipVoltage();
    // Changes the caller's record. The dip voltage is known only once the supply is set up, and it
    // has to be in every slot before the tubes are set up from those slots below.
    for (TUBE_SET& slot : r.tubes) slot.sagSupplyFactor = dip;
    for (int k = 0; k <= kCobaltLtpNegative; ++k) tubes[k].setup(fr, &r.tubes[k]);
    // Joins the two phase splitter halves, so it comes after the loop that has set them both up.
    tubes[kCobaltLtpPositive].makeLTPpair(&tubes[kCobaltLtpNegative], T(16000));
    tubes[kCobaltOutputStage].setup(fr, &r.tubes[kCobaltOutputStage]);
    cleanTonestack.setup(rate, &r.cleanTonestack);
    crunchTonestack.setup(rate, &r.crunchTonestack);
    ultraTonestack.setup(rate, &r.ultraTonestack);

    // c1 to c5 shape the clean path, d[1] to d[17] the crunch and ultra path, numbered in the
    // order run passes them. All share q = 0.5. d[4] is left out because it depends on the gain
    // pot; applyParams designs it.
    c1.setupHSm(rate, T(580), T(-4.4f), q);
    c1.setGain_in_DB(T(-1.3f));
    c2.setupHSm(rate, T(18000), T(-1.5f), q);
    c3.setupLSm(rate, T(50), T(1), q);
    c4.setupHSm(rate, T(10000), T(-0.3f), q);
    c5.setupHSm(rate, T(90), T(-0.3f), q);
    c5.setGainDB(T(-1.1f));
    d[1].setupLSm(rate, T(30), T(-1.8f), q);
    d[2].setupLSm(rate, T(450), T(-0.4f), q);
    d[2].setGainDB(T(-1.8f));
    // The 1000 Hz is only a starting point: for crunch and ultra, applyParams moves this high pass
    // to 714 or 1480 Hz according to the fat switch.
    d[3].setupHP(rate, T(1000), q);
    d[5].setupHSm(rate, T(70), T(-1.2f), q);
    d[5].setGain_in_DB(T(-1.6f));
    d[6].setupHSm(rate, T(550), T(-2.5f), q);
    d[7].setupHSm(rate, T(2000), T(-1.6f), q);
    d[8].setupLSm(rate, T(13000), T(-3), q);
    d[8].setGainDB(T(-1.4f));
    d[9].setupLSm(rate, T(1200), T(-2.2f), q);
    d[10].setupLSm(rate, T(270), T(-2), q);
    d[11].setupHSm(rate, T(40), T(-3.9f), q);
    d[12].setupHSm(rate, T(200), T(-7.4f), q);
    d[13].setupHSm(rate, T(4000), T(-0.9f), q);
    d[14].setupHSm(rate, T(25), T(-3.0f), q);
    d[15].setupLSm(rate, T(25), T(6), q);
    d[15].setGainDB(T(-0.5f));
    d[16].setupHSm(rate, T(160), T(5.4f), q);
    d[16].setGainDB(T(-1.8f));
    d[17].setupHSm(rate, T(9700), T(2.7f), q);

    // A fresh transformer: its filters keep their histories across set-ups,
    // and a previous record's huge (finite) state would play on long after.
    qvRebuildBlock(transformer);
    // Needs the supply set up first, since its effectiveness is passed in.
    transformer.setup(rate, &r.transformer, false, supply.getEffectivness());
    // Computed from three tubes, so it has to follow their set-up; the fixed factor is 0.9 x 1.5 =
    // 1.35.
    feedbackGain = static_cast<T>(qvFeedbackGain(tubes[kCobaltLtpPositive], tubes[kCobaltLtpNegative],
                                                 tubes[kCobaltOutputStage], 0.9f * 1.5f, r.negativeFeedback.raw()));
    // run carries the feedback from one sample to the next, so a remainder from the previous
    // settings would otherwise enter the first sample.
    feedback[0] = feedback[1] = 0;
    presenceSplit.setup(rate, T(39000), T(1.33e-7f), T(0.5), T(4700), false, QEL_SPLIT_PRESENCELOSS);
    cleanVolume.setup(rate, T(1000000), T(1e-10f), T(1), T(-1), false, QEL_SPLIT_TREBLEGAIN);
    // Starts flat at 0 dB. setResonance gives it its real corner and level, which is why the
    // resonance control has to be sent again after each prepare.
    r1.setupLS(rate, T(1000), T(0), q);
}

template <typename T, int P>
void qvCobaltChain<T, P>::applyParams(const PRESET_AMP_HARLUNDCOBALT& r)
{
    // The clean channel uses none of the values below, so they keep their last state while it is
    // on. Leaving clean therefore needs another applyParams, which selectChannel asks for. This
    // test reads the chain's flag while the ones below read the record, so both have to be up to
    // date before the call.
    if (cleanOn) {
        qvLoadTone(cleanTonestack, r.cleanTonestack);
        cleanVolume.setCoeff(T(linToLogTaper(qvPosition(r.cleanGain.raw()), 0.2f)));
        return;
    }
    // Whatever is neither clean nor ultra is treated as crunch; run picks its tone stack by the
    // same rule.
    const bool ultra = r.ultraSelected.raw() == kQvOn;
    const bool fat = ultra ? r.ultraFat.raw() == kQvOn : r.crunchFat.raw() == kQvOn;
    // Fat lowers the high pass corner from 1480 to 714 Hz, letting more low end into V1B.
    d[3].setFreq(fat ? T(714) : T(1480));
    float resistance;
    if (ultra) {
        // Ultra's gain pot is 1 MOhm with taper 0.05, crunch's 50 kOhm with taper 0.2. The same
        // formulas below thus give crunch a much smaller level and a higher treble corner.
        resistance = 1000000.0f * linToLogTaper(qvPosition(r.ultraGain.raw()), 0.05f);
        volume = T(linToLogTaper(qvPosition(r.ultraVolume.raw()), 0.2f));
        qvLoadTone(ultraTonestack, r.ultraTonestack);
    } else {
        resistance = 50000.0f * linToLogTaper(qvPosition(r.crunchGain.raw()), 0.2f);
        volume = T(linToLogTaper(qvPosition(r.crunchVolume.raw()), 0.2f));
        qvLoadTone(crunchTonestack, r.crunchTonestack);
    }
    // The gain pot in parallel with 220 kOhm against 270 pF (2 pi x 270e-12 = 1.69646e-9).
    const float rp = resistance > 0.0f ? 1.0f / (1.0f / resistance + 4.5454544e-6f) : 1.0f;
    // With ultra's pot fully up, rp is about 180 kOhm and the low pass sits near 3.3 kHz; with
    // crunch's fully up, rp is about 40.7 kOhm and the corner near 14.5 kHz. A resistance of 0
    // would divide by zero, so rp is then set to 1 Ohm.
    d[4].setupLP(sampleRate, T(1.0f / (std::max(rp, 1e-12f) * 1.69646e-9f)), T(0.5));
    // The pot forms a divider with 220 kOhm: 1 MOhm passes about 0.82 of the signal, 50 kOhm about
    // 0.185, and 0 Ohm nothing, which mutes the drive path.
    d[4].setGain(T(resistance / (220000.0f + resistance)));
}

template <typename T, int P>
void qvCobaltChain<T, P>::setResonance(float value)
{
    // One knob moves two things, the shelf's corner and its level, so both are written from the
    // same result.
    const qvCobaltResonance shelf = qvCobaltResonanceShelf(value);
    r1.setFreq(T(shelf.hz));
    r1.setDB(T(shelf.dB));
}

template <typename T, int P>
void qvCobaltChain<T, P>::setGateControl(float value)
{
    // Works on a copy of the gate's current settings so that only amount changes and the other
    // gate values go back in as they were.
    DIODEGATE_SET copy = gate.settings;
    copy.amount = value;
    gate.setup(gate.sampleRate, &copy);
}

template <typename T, int P>
void qvCobaltChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // The generic lambda lets run be compiled for each lane type that qvRunChannels passes as c,
    // from one body.
    qvRunChannels(channels, count, channelCount, [this](T* const* data, int n, auto c) { run(data, n, c); });
}

template <typename T, int P>
template <typename C>
void qvCobaltChain<T, P>::run(T* const* data, int count, C c) noexcept
{
    using V = qelLane<T, C>;
    Tube& v1a = tubes[kCobaltV1A];
    Tube& v1b = tubes[kCobaltV1B];
    Tube& v2a = tubes[kCobaltV2A];
    Tube& v2b = tubes[kCobaltV2B];
    Tube& v3a = tubes[kCobaltV3A];
    Tube& v3b = tubes[kCobaltV3B];
    qelcTonestack<T, P>& driveTone = ultraOn ? ultraTonestack : crunchTonestack;
    // Clean drives V1A harder: with the 0.95 at the input the total factor is about 1.8, against
    // 0.95 for the drive channels.
    const T v1aScale = cleanOn ? T(1.9f) : T(1);
    {
        for (int i = 0; i < count; ++i) {
            const V x = io.process_input(qvLoadFrame(data, i, c), c);
            // Read once per sample, so the preamp stages, which all use tap s3, and the power
            // section work from the same supply state.
            const qvSupplyTaps<V> taps = qvReadTaps(supply, c);
            V y = v1a.process_triode(qvScaleDouble(x, 0.95) * v1aScale, taps.s3, c);
            // Each linear run between two non-linear blocks is one product and
            // one sum on the sample's path in the 64-bit engine (qelLinearRun).
            using Run = qelLinearRun<T, P, C>;
            // Clean passes its tone stack and volume before V1B and then goes straight to the
            // merge at V3B.
            if (cleanOn) {
                y = cleanTonestack.inline_process(Run(y, c).first(c1).secondDirect(c2).first(c3).first(c4).output(), c);
                y = cleanVolume.inline_process_treblegain(y * T(0.8f), c);
                y = v1b.process_triode(y, taps.s3, c);
                y = Run(y, c).first(c5).scale(T(0.0374f)).output();
            } else {
                {
                    Run run(y, c);
                    // The loop starts at 1 because d[0] has no part in the path. It includes the
                    // fat high pass d[3] and the gain pot d[4], so both act ahead of V1B.
                    for (int k = 1; k <= 7; ++k) run.first(d[k]);
                    y = run.output();
                }
                y = v1b.process_triode(y, taps.s3, c);
                y = Run(y, c).first(d[8]).first(d[9]).first(d[10]).output();
                y = driveStage(v2a, y, taps.s3, c);
                y = Run(y, c).first(d[11]).output();
                // The gate sits between V2A and V2B and is run one channel at a time, with the
                // channel index k passed along.
                y = qelEachChannel(y, c, [this](T v, int k) { return gate.process(v, v, k); });
                y = driveStage(v2b, y, taps.s3, c);
                {
                    Run run(y, c);
                    // The channel volume acts here, after V2B and before V3A, so it also sets how
                    // hard V3A is driven.
                    run.first(d[12]).first(d[13]).first(d[14]).first(d[15]).scale(volume).scale(T(0.08f));
                    y = run.output();
                }
                y = driveStage(v3a, y, taps.s3, c);
                y = driveTone.inline_process(y, c);
                // Ends in the same 0.0374 as the clean branch, so a change to the level into V3B
                // has to be made in both.
                y = Run(y, c).scale(T(0.31f)).first(d[16]).first(d[17]).scale(T(0.0374f)).output();
            }
            // From here on all channels share one path. The master comes after V3B, so it changes
            // the drive of the power section but not of the preamp.
            const V a = v3b.process_triode(y, taps.s3, c) * T(0.8f) * masterGain;
            // feedback still holds what the previous sample left there, so the loop closes with
            // one sample of delay. The signal passes the presence network, then the resonance
            // shelf, and goes back into the array because the power section takes its feedback
            // from there.
            V f = presenceSplit.process_presenceloss(qelGet(feedback, c), c);
            qelPut(feedback, c, f);
            f = r1.inline_process_1st(f, c);
            qelPut(feedback, c, f);
            const V t = qvPowerOutput(transformer, qvPowerSection(tubes[kCobaltLtpPositive], tubes[kCobaltOutputStage], supply, transformer, a, f,
                                       taps, T(1), feedback, feedbackGain, c), c);
            // The output gain is applied last, outside the feedback loop, so it changes loudness
            // without changing the drive. The store gets nonFiniteOutput to report a bad sample.
            qvStoreChecked(data, i, io.process_output(t, c) * outputGain, nonFiniteOutput);
        }
    }
}

// ---------------------------------------------------------------------------
// Module.

template <typename T, int Q>
wxString amp_harlundCobalt<T, Q>::prefersDefaultCabinet()
{
    return qvDefaultCabinet("Cobalt 4x12", "bo bm3 (b).ewav");
}

template <typename M, typename T, int Q>
void qvCobaltModule<M, T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    using Id = qvCobaltId;
    PRESET_AMP_HARLUNDCOBALT& r = this->record;
    // A rebuild forgets the selected channel, which lives in the chain; the re-sent channel words restore it.
    this->prepareChain();
    qvResendChannels(*this,
                     {{&r.cleanSelected, Id::Clean}, {&r.crunchSelected, Id::Crunch}, {&r.ultraSelected, Id::Ultra}});
    // These are the controls whose record values prepare does not read. The gate is absent because
    // prepare sets it up from r.gate, amount included.
    this->replayParams({Id::OutputLevelAlias, Id::Master, Id::Presence, Id::Resonance});
    // Comes after the channel words, because it branches on the chain's cleanOn. It supplies what
    // prepare leaves open: d[4], the volumes and the fat corner.
    this->chain.applyParams(r);
}

template <typename M, typename T, int Q>
void qvCobaltModule<M, T, Q>::selectChannel(boolxe& word, bool on)
{
    PRESET_AMP_HARLUNDCOBALT& r = this->record;
    auto& chain = this->chain;
    // Both lists run clean, crunch, ultra, so each record word lines up with its flag in the
    // chain. Reordering only one would make the sound and the stored selection disagree.
    qvSelectChannel(word, on, {&r.cleanSelected, &r.crunchSelected, &r.ultraSelected},
                    {&chain.cleanOn, &chain.crunchOn, &chain.ultraOn});
    // With other writes of the same block, once after them all.
    this->setUpFromRecord([](M& m) { m.chain.applyParams(m.record); });
}

namespace {
using CobaltRecord = PRESET_AMP_HARLUNDCOBALT;
// Offset 0 stands for "this channel has no such word".
constexpr size_t kCobaltNone = 0;

// The selected channels' copies of a per-channel word, in the order clean,
// crunch, ultra: every selected copy takes a value, the last one answers. A
// selected channel without the word reads 0 unless a later one answers.
template <size_t Clean, size_t Crunch, size_t Ultra>
qvFieldSet cobaltSelected(const CobaltRecord& r)
{
    // With only ultra selected, a bass change resolves to ultraTonestack.bass, and the clean and
    // crunch copies keep their own values.
    return qvSelectedCopies({{r.cleanSelected.raw() == kQvOn, Clean},
                             {r.crunchSelected.raw() == kQvOn, Crunch},
                             {r.ultraSelected.raw() == kQvOn, Ultra}},
                            true);
}

// Fat: the crunch and ultra words take a value while their channel is
// selected; the ultra word answers while ultra is selected, else the crunch word.
qvFieldSet cobaltFat(const CobaltRecord& r)
{
    qvFieldSet s;
    const bool ultra = r.ultraSelected.raw() == kQvOn;
    // With only clean selected nothing is added, so a write has no target, while reading still
    // gives the crunch word.
    if (r.crunchSelected.raw() == kQvOn) s.add(offsetof(CobaltRecord, crunchFat));
    if (ultra) s.add(offsetof(CobaltRecord, ultraFat));
    s.readOffset = static_cast<int>(ultra ? offsetof(CobaltRecord, ultraFat) : offsetof(CobaltRecord, crunchFat));
    return s;
}
}  // namespace

template <typename M, typename T, int Q>
qvParamTable<M> qvCobaltModule<M, T, Q>::paramTable()
{
    using R = PRESET_AMP_HARLUNDCOBALT;
    using P = qvParams<M>;
    using Id = qvCobaltId;
    // Ignores the value it is handed: the parameter may belong to any selected channel, so
    // applyParams takes it from the record. The record has to hold the new value before this runs.
    const auto apply = [](M& m, float) { m.chain.applyParams(m.record); };
    // Static, so the rows outlive the call; being inside a template, each module type M gets its
    // own table.
    static const qvParamRow<M> rows[] = {
        P::floatParam({Id::Bass, Id::BassAlias},
                      &cobaltSelected<offsetof(R, cleanTonestack.bass), offsetof(R, crunchTonestack.bass),
                                      offsetof(R, ultraTonestack.bass)>,
                      apply).fromRecord().smoothed(),
        P::floatParam({Id::Mid, Id::MidAlias},
                      &cobaltSelected<offsetof(R, cleanTonestack.mid), offsetof(R, crunchTonestack.mid),
                                      offsetof(R, ultraTonestack.mid)>,
                      apply).fromRecord().smoothed(),
        P::floatParam({Id::Treble, Id::TrebleAlias},
                      &cobaltSelected<offsetof(R, cleanTonestack.treble), offsetof(R, crunchTonestack.treble),
                                      offsetof(R, ultraTonestack.treble)>,
                      apply).fromRecord().smoothed(),
        P::floatParam(Id::Gain, &cobaltSelected<offsetof(R, cleanGain), offsetof(R, crunchGain), offsetof(R, ultraGain)>,
                      apply).fromRecord().smoothed(),
        // The clean channel has no volume: it reads 0.
        P::floatParam(Id::Volume, &cobaltSelected<kCobaltNone, offsetof(R, crunchVolume), offsetof(R, ultraVolume)>,
                      apply).fromRecord().smoothed(),
        P::switchParam(Id::Ultra, offsetof(R, ultraSelected), [](M& m, bool on) { m.selectChannel(m.record.ultraSelected, on); }),
        P::switchParam(Id::Crunch, offsetof(R, crunchSelected),
                       [](M& m, bool on) { m.selectChannel(m.record.crunchSelected, on); }),
        P::switchParam(Id::Clean, offsetof(R, cleanSelected), [](M& m, bool on) { m.selectChannel(m.record.cleanSelected, on); }),
        P::switchParam(Id::Fat, &cobaltFat, [](M& m, bool) { m.chain.applyParams(m.record); }).fromRecord(),
        P::floatParam(Id::Master, offsetof(R, master), [](M& m, float v) { m.chain.setMaster(v); }).smoothed(),
        P::floatParam({Id::OutputLevel, Id::OutputLevelAlias}, offsetof(R, outputLevelDb),
                      [](M& m, float v) { m.chain.setOutputLevel(v); }).smoothed(),
        P::floatParam(Id::Gate, offsetof(R, gate.amount), [](M& m, float v) { m.chain.setGateControl(v); }),
        P::floatParam(Id::Presence, offsetof(R, presence), [](M& m, float v) { m.chain.setPresence(v); }),
        P::floatParam(Id::Resonance, offsetof(R, resonance), [](M& m, float v) { m.chain.setResonance(v); }),
    };
    return qvParamTable<M>(rows);
}

template <typename M, typename T, int Q>
bool qvCobaltModule<M, T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_AMP_HARLUNDCOBALT& r = this->record;
    auto& chain = this->chain;
    auto& t = chain.tubes;
    const char* arrow = "tweak_arrow_right.png";
    qvTweakBoard board(dialog);
    // Tubes are handed over twice, as the stored record and as the live tube of the chain.
    board.tube(r.tubes[kCobaltV1A], "Triode (V1A)", &t[kCobaltV1A]).next();
    // Up to the channel merge, the first entry of a pair between two next() calls belongs to the
    // clean path and the second to the drive path. Arrows fill a place where that path has no
    // stage, so a new drive stage needs an arrow on the clean side too.
    board.tonestack(r.cleanTonestack, "Tonestack Clean");
    board.picture("tweak_gain.png", "Crunch & Ultra Gain").next();
    board.picture("tweak_gain.png", "Clean Gain");
    board.picture(arrow).next();
    board.tube(r.tubes[kCobaltV1B], "Triode (V1B)", &t[kCobaltV1B]).next();
    board.picture(arrow);
    board.tube(r.tubes[kCobaltV2A], "Triode (V2A)", &t[kCobaltV2A]).next();
    board.picture(arrow);
    board.picture(arrow).next();
    board.picture(arrow);
    board.tube(r.tubes[kCobaltV2B], "Triode (V2B)", &t[kCobaltV2B]).next();
    board.picture(arrow);
    board.tonestack(r.ultraTonestack, "Tonestack Ultra").next();
    board.picture(arrow);
    board.tonestack(r.crunchTonestack, "Tonestack Crunch").next();
    board.picture(arrow);
    board.picture("tweak_gain.png", "Ultra & Crunch Volume").next();
    board.picture(arrow);
    board.tube(r.tubes[kCobaltV3A], "Triode (V3A)", &t[kCobaltV3A]).next();
    board.picture("tweak_add_2.png", "Channel merge").next();
    board.tube(r.tubes[kCobaltV3B], "Triode (V3B)", &t[kCobaltV3B]).next();
    board.picture("tweak_gain.png", "Master Volume").next();
    board.tube(r.tubes[kCobaltLtpPositive], "LTP (Positive input)", &t[kCobaltLtpPositive]);
    board.tube(r.tubes[kCobaltLtpNegative], "LTP (Negative input)", &t[kCobaltLtpNegative]).next();
    board.tube(r.tubes[kCobaltOutputStage], "Output stage", &t[kCobaltOutputStage]).next();
    board.circuit(r.supply, &chain.supply, r.transformer, r.negativeFeedback, r.signalIO, &chain.io);
    return true;
}

void amp_harlundCobalt_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<amp_harlundCobalt>(stock);
}

// The template bodies are defined in this .cpp, so each combination used elsewhere has to be
// instantiated here or it will not link.
template class qvCobaltChain<float, 0>;
template class qvCobaltChain<double, 1>;
template class qvCobaltModule<amp_harlundCobalt<float, 0>, float, 0>;
template class qvCobaltModule<amp_harlundCobalt<double, 1>, double, 1>;
// The preamp runs on the same module template, so its versions are instantiated here too, which is
// what its header is included for.
template class qvCobaltModule<pre_harlundCobalt<float, 0>, float, 0>;
template class qvCobaltModule<pre_harlundCobalt<double, 1>, double, 1>;
template class amp_harlundCobalt<float, 0>;
template class amp_harlundCobalt<double, 1>;
