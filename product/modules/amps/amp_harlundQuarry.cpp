/*
 * Runs a three-channel amplifier (clean, crunch, lead) and ties it to its stored record, its
 * parameter ids and its editor. An id writes a word of the record, and applyParams or a short
 * callback then turns that word into the filter designs and factors the audio loop reads. The
 * chain does the sound: prepare builds its blocks from the record, applyParams adds what depends
 * on the channel, and run carries samples through the shared triodes, the clean or drive path and
 * the power section. The module keeps the order: prepare, channel flags, replayed controls,
 * applyParams, because applyParams looks at the flags and reworks blocks that prepare has set up.
 */
#include "product/modules/amps/amp_harlundQuarry.h"
#include "product/modules/amps/qvAmpChains.h"

#include <algorithm>

#include "primitives/qelAudioPlugin/qelcLog.h"

void qvQuarryFactorySettings(PRESET_AMP_HARLUNDQRY& r)
{
    // The template goes in first, so that the nominal input level set by hand below is the value
    // that remains.
    qelcSignalIO<float, 0>::loadTemplate(&r.signalIO);
    r.marker = 2006;
    r.signalIO.nominalInputLevel = 0.3f;
    r.master = 5.0f;
    r.cleanGain = 10.0f;
    r.crunchGain = 5.0f;
    r.leadGain = 10.0f;
    r.crunchVolume = 9.0f;
    r.leadVolume = 7.0f;
    // Crunch is the starting channel. The three select words are exclusive, so the other two are
    // written off here as well.
    r.crunchSelect = true;
    r.outputLevel = 0.0f;
    r.cleanSelect = false;
    r.leadSelect = false;

    // Columns of the stage table: +40, +96, +88, +112, +92, +24, then the further fields.
    TUBE_SET* t = r.tubes;
    qvWriteTubeRow(t[kQuarryV1A], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::cathodeCapacitor, 1.25f}, {&TUBE_SET::couplingFrequency, 17}, {&TUBE_SET::trebleBoost, 1.4f}});
    qvWriteTubeRow(t[kQuarryV1B], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::couplingFrequency, 15}});
    qvWriteTubeRow(t[kQuarryV2A], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::gridResistor, 500}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::couplingFrequency, 78}});
    qvWriteTubeRow(t[kQuarryV2B], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 150}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::couplingFrequency, 10}});
    qvWriteTubeRow(t[kQuarryV3A], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::cathodeCapacitor, 0.022f}, {&TUBE_SET::couplingFrequency, 30}});
    qvWriteTubeRow(t[kQuarryV3B], 1, {{&TUBE_SET::supplyVoltage, 340}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1.5f}, {&TUBE_SET::gridResistor, 1}, {&TUBE_SET::cathodeCapacitor, 22}, {&TUBE_SET::couplingFrequency, 5}});
    // The two LTP rows describe one pair, which prepare joins. They differ in plate load (82 and
    // 100) and coupling frequency (19.5 and 10.5).
    qvWriteTubeRow(t[kQuarryLtpPositive], 1, {{&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::plateLoad, 82}, {&TUBE_SET::cathodeResistor, 1}, {&TUBE_SET::gridResistor, 27}, {&TUBE_SET::couplingFrequency, 19.5f}, {&TUBE_SET::attenuation, -6}, {&TUBE_SET::dynamicBiasAmount, 0}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(t[kQuarryLtpNegative], 1, {{&TUBE_SET::supplyVoltage, 380}, {&TUBE_SET::plateLoad, 100}, {&TUBE_SET::cathodeResistor, 1}, {&TUBE_SET::gridResistor, 27}, {&TUBE_SET::couplingFrequency, 10.5f}, {&TUBE_SET::attenuation, -6}, {&TUBE_SET::cathodeUnbypassed, 1}});
    qvWriteTubeRow(t[kQuarryOutputStage], 15, {{&TUBE_SET::supplyVoltage, 480}, {&TUBE_SET::plateLoad, 1}, {&TUBE_SET::cathodeResistor, 0}, {&TUBE_SET::cathodeCapacitor, 0.01f}, {&TUBE_SET::classBias, 0.99f}, {&TUBE_SET::configuration, 2}});

    qvWriteTonestack(r.tonestacks[kQuarryClean], 5.0f, 5.0f, 5.0f, 22);
    qvWriteTonestack(r.tonestacks[kQuarryCrunch], 5.0f, 5.0f, 5.0f, 20);
    qvWriteTonestack(r.tonestacks[kQuarryLead], 5.5f, 4.0f, 7.0f, 20);

    // Template first, then the one field that departs from it. The supply below follows the same
    // pattern with its capacitor size.
    qelcDiodeGate<float, 0>::loadTemplate(&r.gate, -1);
    r.gate.amount = 3.0f;
    qelcPowerSupply<float, 0>::loadTemplate(4, r.supply);
    r.supply.capacitorSize = 5.0f;
    qelcTransformer<float, 0>::loadTemplate(5, r.transformer);
    r.reservedA = 5.0f;
    r.reservedB = 5.0f;
    r.feedbackAmount = 1.0f;
}

// Turns a 0..10 knob into a gain factor: 5 becomes position 0.5, which then goes through the log
// taper. Lead uses taper 0.3 for both its gain and its volume, crunch 0.15 for both. The value is
// cleaned here because applyParams passes raw record words.
float qvQuarryDriveFactor(float value, bool lead)
{
    return linToLogTaper(qelCleanFloat(value) / 10.0f, lead ? 0.3f : 0.15f);
}

// Level 32 comes out at unity gain. The factory level of 0 is converted as -32 dB, so most of the
// stage level built up in the chain is taken off here.
float qvQuarryOutputGain(float level)
{
    return qelDbToGain(qelCleanFloat(level) - 32.0f);
}

// ---------------------------------------------------------------------------
// Chain.

template <typename T, int P>
void qvQuarryChain<T, P>::prepare(PRESET_AMP_HARLUNDQRY& r, T rate)
{
    sampleRate = rate;
    const float fr = static_cast<float>(rate);
    const T q = T(0.5);
    inputOutput.sampleRate = fr;
    inputOutput.refresh(&r.signalIO);
    gate.setup(fr, &r.gate);
    supply.setup(rate, &r.supply);
    // The dip voltage exists only once the supply is set up, and the tube setups below are handed
    // these slots, so this has to stay between the two. It writes into the caller's record, not
    // into a copy.
    const float dip = supply.getDipVoltage();
    for (TUBE_SET& slot : r.tubes) slot.sagSupplyFactor = dip;
    TUBE_SET* t = r.tubes;
    v1a.setup(fr, &t[kQuarryV1A]);
    v1b.setup(fr, &t[kQuarryV1B]);
    v2a.setup(fr, &t[kQuarryV2A]);
    v2b.setup(fr, &t[kQuarryV2B]);
    v3a.setup(fr, &t[kQuarryV3A]);
    v3b.setup(fr, &t[kQuarryV3B]);
    ltpPositive.setup(fr, &t[kQuarryLtpPositive]);
    ltpNegative.setup(fr, &t[kQuarryLtpNegative]);
    // Both halves must be set up before they are joined. run passes only ltpPositive to the power
    // section, so this pairing is what links ltpNegative to it.
    ltpPositive.makeLTPpair(&ltpNegative, T(16000));
    outputStage.setup(fr, &t[kQuarryOutputStage]);
    tonestackClean.setup(rate, &r.tonestacks[kQuarryClean]);
    tonestackCrunch.setup(rate, &r.tonestacks[kQuarryCrunch]);
    tonestackLead.setup(rate, &r.tonestacks[kQuarryLead]);

    // The p filters serve every channel, the c filters the clean path and the d filters the drive
    // path. d[2] to d[4] are absent here because their type and frequency depend on the channel:
    // applyParams designs them, so prepare alone does not complete the drive path.
    p[1].setupLP(rate, T(70000), q);
    p[1].setGainDB(T(-0.4f));
    p[2].setupLS(rate, T(350), T(-4), q);
    p[2].setGainDB(T(0.5f));
    p[3].setupLS(rate, T(60), T(6), q);
    p[4].setupLS(rate, T(560), T(1), q);
    p[5].setupLS(rate, T(80), T(-1.5f), q);
    p[6].setupLS(rate, T(2500), T(-2.5f), q);
    p[7].setupLS(rate, T(530), T(1.5f), q);
    c[1].setupHS(rate, T(8000), T(-1), q);
    c[1].setGainDB(T(-6.5f));
    c[2].setupLS(rate, T(80), T(-2), q);
    d[1].setupLP(rate, T(1700), q);
    d[1].setGainDB(T(-7));
    d[5].setupLS(rate, T(1150), T(-2.2f), q);
    d[5].setGainDB(T(-2.8f));
    d[6].setupLS(rate, T(250), T(0.6f), q);
    d[7].setupHP(rate, T(18), q);
    d[8].setupHS(rate, T(14000), T(4), q);
    d[9].setupHS(rate, T(6000), T(-4), q);
    d[9].setGainDB(T(0.8f));
    d[10].setupLS(rate, T(2500), T(-4.4f), q);
    d[10].setGainDB(T(-4.3f));
    d[11].setupHS(rate, T(11000), T(-7), q);
    d[12].setupHS(rate, T(220), T(-5.4f), q);
    d[13].setupHS(rate, T(2500), T(2), q);
    d[13].setGainDB(T(-7));

    // Takes the supply's effectiveness, so it has to follow supply.setup.
    transformer.setup(rate, &r.transformer, false, supply.getEffectivness());
    // Worked out from both LTP halves and the output stage, hence after their setups and after the
    // pairing. The tap is cleared next, so that the first sample after a prepare meets no feedback
    // from earlier audio.
    feedbackGain = static_cast<T>(qvFeedbackGain(ltpPositive, ltpNegative, outputStage, 0.9f * 4.5f, r.feedbackAmount.raw()));
    feedbackTap[0] = feedbackTap[1] = 0;
    // The coefficient given here is only a start value; applyParams replaces it with the tapered
    // clean gain whenever the clean channel is on.
    cleanBright.setup(rate, T(1470000), T(1.8e-10f), T(1), T(-1), false, QEL_SPLIT_TREBLEGAIN);
}

// Loads the settings of one channel and leaves those of the others as they were, so it has to run
// again after each channel change. Clean is decided by the chain's flag but lead by the record's
// word, which means the flags must be up to date before the call. Clean is tested first and wins
// if both are on.
template <typename T, int P>
void qvQuarryChain<T, P>::applyParams(const PRESET_AMP_HARLUNDQRY& r)
{
    const T q = T(0.5);
    if (cleanActive) {
        qvLoadTone(tonestackClean, r.tonestacks[kQuarryClean]);
        // The clean gain acts through the bright network's coefficient instead of a plain factor,
        // with its own taper of 0.2. The factory gain of 10 gives position 1.0, the top of the
        // travel.
        cleanBright.setCoeff(T(linToLogTaper(r.cleanGain.getNative() * 0.1f, 0.2f)));
        return;
    }
    if (r.leadSelect.raw() == kQvOn) {
        firstGainFactor = T(qvQuarryDriveFactor(r.leadGain.raw(), true));
        // Lead and crunch share the slots d[2] to d[4] but put different filter types in them:
        // d[2] is a low shelf for lead and a high pass for crunch. run can therefore loop over the
        // same numbers without asking which channel is on. The gain of d[2] is set in both
        // branches, since each needs its own value.
        d[2].setupLS(sampleRate, T(500), T(-3), q);
        d[2].setGainDB(T(-2.7f));
        d[3].setupLS(sampleRate, T(150), T(-2), q);
        d[4].setupHP(sampleRate, T(25), q);
        qvLoadTone(tonestackLead, r.tonestacks[kQuarryLead]);
        secondGainFactor = T(qvQuarryDriveFactor(r.leadVolume.raw(), true));
        return;
    }
    // Crunch, and also no channel at all: the chain then runs the drive path
    // with the lead tone stack, as the amplifier always did.
    firstGainFactor = T(qvQuarryDriveFactor(r.crunchGain.raw(), false));
    d[2].setupHP(sampleRate, T(380), q);
    d[2].setGainDB(T(-0.75f));
    d[3].setupHS(sampleRate, T(1000), T(-1.4f), q);
    d[4].setupHS(sampleRate, T(370), T(-0.7f), q);
    // With no channel on, run plays tonestackLead, so this load is then not the one that is heard.
    qvLoadTone(tonestackCrunch, r.tonestacks[kQuarryCrunch]);
    secondGainFactor = T(qvQuarryDriveFactor(r.crunchVolume.raw(), false));
}

// The type of ch selects the lane type in run at compile time, so one body serves each way
// qvRunChannels splits the channels.
template <typename T, int P>
void qvQuarryChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    qvRunChannels(channels, count, channelCount, [this](T* const* data, int n, auto ch) { run(data, n, ch); });
}

// V3A's input for a chunk depends on V1A's output for that same chunk, so the two can only be
// computed side by side if V3A lags one chunk behind. y therefore carries the current chunk
// through the preamp, while z carries the previous one through V3A and the power section to the
// output.
template <typename T, int P>
template <typename C>
void qvQuarryChain<T, P>::run(T* const* data, int count, C ch) noexcept
{
    using V = qelLane<T, C>;
    const V one(T(1));
    // Read once per call. As the loop below drains z before it returns, no chunk is left half way
    // when the channel changes between calls.
    const bool clean = cleanActive;
    qelcTonestack<T, P>& driveTone = crunchActive ? tonestackCrunch : tonestackLead;
    // The preamp takes no supply and no feedback: it runs stage after stage
    // over each chunk; the power section's loop runs sample after sample. V1A
    // of a chunk runs with V3A of the chunk before (qvTriodePair).
    qvTriodePair<T, P, C> triodes(v1a, v3a, ch);
    V y[kQvChunk];  // this chunk, up to V1A's input and on from its output to V3A's input
    V z[kQvChunk];  // the chunk before, from V3A's output on
    int before = 0, beforeStart = 0;  // frames and start of the chunk whose V3A input is in z
    for (int start = 0; start < count || before > 0; start += kQvChunk) {
        // Example with two and a half chunks of input: the passes have n = full, full, half, 0 and
        // before = 0, full, full, half. The fourth pass takes in nothing and only finishes the
        // last half chunk. With count 0 the loop body is not entered at all.
        const int n = start < count ? std::min(kQvChunk, count - start) : 0;
        qvPass(n, [&](int j) {
            y[j] = p[1].inline_process_1st(inputOutput.process_input(qvLoadFrame(data, start + j, ch), ch), ch);
        });
        // V1B comes before V1A in the signal path, on every channel.
        qvPass(n, [&](int j) { y[j] = qvWideTriode(v1b, y[j], ch); });
        if (clean) {
            qvPass(n, [&](int j) {
                V v = c[1].inline_process_1st(y[j], ch);
                v = c[2].inline_process_1st(v, ch);
                v = tonestackClean.inline_process(v, ch);
                y[j] = cleanBright.inline_process_treblegain(v, ch);
            });
        } else {
            qvPass(n, [&](int j) {
                V v = y[j];
                for (int k = 1; k <= 4; ++k) v = d[k].inline_process_1st(v, ch);
                y[j] = v * firstGainFactor;
            });
        }
        // Slot 0 feeds V1A with the current chunk, slot 1 feeds V3A with the previous one. The two
        // lengths differ on the first pass, on the last, and around a short final chunk, so run is
        // given both.
        qvPass(n, [&](int j) { triodes.put(j, 0, y[j]); });
        qvPass(before, [&](int j) { triodes.put(j, 1, z[j]); });
        triodes.run(n, before);
        qvPass(before, [&](int j) {
            V v = triodes.take(j, 1) * masterFactor;
            v = p[6].inline_process_1st(v, ch);
            z[j] = p[7].inline_process_1st(v, ch);
        });
        qvPass(before, [&](int j) {
            // The output stage and the transformer see the charge the previous sample left.
            const qvSupplyTaps<V> taps{qelGet(supply.taps[0], ch), one, one, one};
            // The feedback tap is read for this sample and also handed over to be updated for the
            // next one. This pass must therefore keep sample order and cannot be split by stage as
            // the preamp is. Of the four supply taps only the first follows the sag; the others
            // stay at 1.
            z[j] = qvPowerSection(ltpPositive, outputStage, supply, transformer, z[j], qelGet(feedbackTap, ch), taps,
                                  T(0.25f), feedbackTap, feedbackGain, ch);
        });
        qvPass(before, [&](int j) {
            const V t = qvPowerOutput(transformer, z[j], ch);
            // Writes to the previous chunk's frames, whose input was read one pass earlier. That
            // lag is what allows input and output to share the same buffer.
            qvStoreChecked(data, beforeStart + j, inputOutput.process_output(t, ch) * outputGain, nonFiniteOutput);
        });
        // Collects V1A's output for the current chunk. Clean then goes straight to the scaling at
        // the end of the loop, while drive first passes V2B, V2A and V3B.
        qvPass(n, [&](int j) { y[j] = p[3].inline_process_1st(p[2].inline_process_1st(triodes.take(j, 0), ch), ch); });
        if (!clean) {
            qvPass(n, [&](int j) {
                V v = y[j];
                for (int k = 5; k <= 8; ++k) v = d[k].inline_process_1st(v, ch);
                // The constant one stands where a supply ratio would go: the preamp triodes see no
                // sag.
                y[j] = v2b.process_triode_os(v, one, ch);
            });
            qvPass(n, [&](int j) {
                // The gate is run for each channel separately with its index k, and the signal
                // serves as both of its inputs.
                const V v = qelEachChannel(y[j], ch, [this](T s, int k) { return gate.process(s, s, k); });
                y[j] = v2a.process_triode_os(d[9].inline_process_1st(v, ch), one, ch);
            });
            qvPass(n, [&](int j) {
                V v = y[j];
                for (int k = 10; k <= 12; ++k) v = d[k].inline_process_1st(v, ch);
                // The crunch or lead volume acts here, ahead of V3B, so it also sets how hard that
                // triode is driven. 0.08 is a fixed scale on top of it.
                y[j] = v3b.process_triode_os(v * secondGainFactor * T(0.08f), one, ch);
            });
            qvPass(n, [&](int j) { y[j] = d[13].inline_process_1st(driveTone.inline_process(y[j], ch), ch); });
        }
        // Clean and drive meet again here. z may be overwritten only now, after the previous chunk
        // has been stored; moving this pass up would destroy audio that is still on its way out.
        qvPass(n, [&](int j) {
            V v = qvScaleDouble(y[j], 0.035075);
            v = p[4].inline_process_1st(v, ch);
            z[j] = p[5].inline_process_1st(v, ch);
        });
        before = n;
        beforeStart = start;
    }
}

// ---------------------------------------------------------------------------
// Module.

template <typename T, int Q>
wxString amp_harlundQuarry<T, Q>::prefersDefaultCabinet()
{
    return qvDefaultCabinet("Quarry 4x12", "md441 (a).ewav");
}

template <typename T, int Q>
void amp_harlundQuarry<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    using Id = qvQuarryId;
    PRESET_AMP_HARLUNDQRY& r = this->record;
    this->prepareChain();
    // A rebuild forgets the flags; re-sending the select words restores them.
    // Each clears the other two words, so only the first one on survives.
    qvResendChannels(*this, {{&r.cleanSelect, Id::Clean}, {&r.crunchSelect, Id::Crunch}, {&r.leadSelect, Id::Lead}});
    // These two controls write straight into the chain (outputGain, masterFactor) and applyParams
    // does not touch them, so they need a replay. One of the two level ids is enough, as both
    // share a row in the table.
    this->replayParams({Id::OutputLevelAlias, Id::Master});
    // Comes last because it branches on the flags restored above.
    this->chain.applyParams(r);
}

template <typename T, int Q>
void amp_harlundQuarry<T, Q>::selectChannel(boolxe& word, bool on)
{
    PRESET_AMP_HARLUNDQRY& r = this->record;
    auto& chain = this->chain;
    // Words and flags are matched by position, so both lists must keep the order clean, crunch,
    // lead. Switching the active channel off can leave none selected, and run then takes the drive
    // path.
    qvSelectChannel(word, on, {&r.cleanSelect, &r.crunchSelect, &r.leadSelect},
                    {&chain.cleanActive, &chain.crunchActive, &chain.leadActive});
    // With other writes of the same block, once after them all.
    this->setUpFromRecord([](amp_harlundQuarry& m) { m.chain.applyParams(m.record); });
}

namespace {
using QuarryRecord = PRESET_AMP_HARLUNDQRY;
// Offset 0 stands for "this channel has no such word".
constexpr size_t kQuarryNone = 0;

// The selected channels' copies of a per-channel word, in the order clean,
// crunch, lead: every selected copy takes a value and the last one answers.
// With no channel selected (or one without the word) nothing is written and
// the caller's value is left as it was.
template <size_t Clean, size_t Crunch, size_t Lead>
qvFieldSet quarrySelected(const QuarryRecord& r)
{
    // The select words are read at each call, so the same knob id reaches another field as soon as
    // the channel changes. The offsets are template arguments because the table rows take the
    // plain address of this function. Example: with clean on, the volume id finds only kQuarryNone
    // and has no effect.
    return qvSelectedCopies({{r.cleanSelect.raw() == kQvOn, Clean},
                             {r.crunchSelect.raw() == kQvOn, Crunch},
                             {r.leadSelect.raw() == kQvOn, Lead}},
                            false);
}
}  // namespace

template <typename T, int Q>
qvParamTable<amp_harlundQuarry<T, Q>> amp_harlundQuarry<T, Q>::paramTable()
{
    using M = amp_harlundQuarry<T, Q>;
    using R = PRESET_AMP_HARLUNDQRY;
    using P = qvParams<M>;
    using Id = qvQuarryId;
    // Ignores the value it is given and reloads the whole selected channel from the record, so the
    // record must already hold the new value when this runs.
    const auto apply = [](M& m, float) { m.chain.applyParams(m.record); };
    // Built once per instantiation, on the first call. Master is linear, unlike the tapered gain
    // and volume knobs: 5 gives a factor of 0.5.
    static const qvParamRow<M> rows[] = {
        P::floatParam({Id::Bass, Id::BassAlias},
                      &quarrySelected<offsetof(R, tonestacks[kQuarryClean].bass),
                                      offsetof(R, tonestacks[kQuarryCrunch].bass), offsetof(R, tonestacks[kQuarryLead].bass)>,
                      apply).fromRecord().smoothed(),
        P::floatParam({Id::Mid, Id::MidAlias},
                      &quarrySelected<offsetof(R, tonestacks[kQuarryClean].mid), offsetof(R, tonestacks[kQuarryCrunch].mid),
                                      offsetof(R, tonestacks[kQuarryLead].mid)>,
                      apply).fromRecord().smoothed(),
        P::floatParam({Id::Treble, Id::TrebleAlias},
                      &quarrySelected<offsetof(R, tonestacks[kQuarryClean].treble),
                                      offsetof(R, tonestacks[kQuarryCrunch].treble),
                                      offsetof(R, tonestacks[kQuarryLead].treble)>,
                      apply).fromRecord().smoothed(),
        P::floatParam(Id::Gain, &quarrySelected<offsetof(R, cleanGain), offsetof(R, crunchGain), offsetof(R, leadGain)>,
                      apply).fromRecord().smoothed(),
        // The clean channel has no volume: 107 writes nothing there and reads nothing.
        P::floatParam(Id::Volume, &quarrySelected<kQuarryNone, offsetof(R, crunchVolume), offsetof(R, leadVolume)>, apply)
            .fromRecord().smoothed(),
        P::switchParam(Id::Lead, offsetof(R, leadSelect), [](M& m, bool on) { m.selectChannel(m.record.leadSelect, on); }),
        P::switchParam(Id::Crunch, offsetof(R, crunchSelect),
                       [](M& m, bool on) { m.selectChannel(m.record.crunchSelect, on); }),
        P::switchParam(Id::Clean, offsetof(R, cleanSelect), [](M& m, bool on) { m.selectChannel(m.record.cleanSelect, on); }),
        P::floatParam(Id::Master, offsetof(R, master), [](M& m, float v) { m.chain.masterFactor = T(v / 10.0f); }).smoothed(),
        P::floatParam({Id::OutputLevel, Id::OutputLevelAlias}, offsetof(R, outputLevel),
                      [](M& m, float v) { m.chain.outputGain = T(qvQuarryOutputGain(v)); }).smoothed(),
    };
    return qvParamTable<M>(rows);
}

// The board is filled in call order, which follows the signal path in run from V1B to the output
// stage, with the clean and drive branches interleaved. Tubes are given both their record slot and
// the live block, so a reordered or renamed stage has to be changed in both arguments.
template <typename T, int Q>
bool amp_harlundQuarry<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_AMP_HARLUNDQRY& r = this->record;
    auto& chain = this->chain;
    TUBE_SET* t = r.tubes;
    const char* arrow = "tweak_arrow_right.png";
    const char* gain = "tweak_gain.png";
    qvTweakBoard board(dialog);
    board.tube(t[kQuarryV1B], "Triode (V1B)", &chain.v1b).next();
    board.tonestack(r.tonestacks[kQuarryClean], "Tonestack Clean");
    board.picture(arrow).next();
    board.picture(gain, "Clean Gain");
    board.picture(gain, "Crunch & Lead Gain").next();
    board.tube(t[kQuarryV1A], "Triode (V1A)", &chain.v1a).next();
    board.picture(arrow);
    board.tube(t[kQuarryV2B], "Triode (V2B)", &chain.v2b).next();
    board.picture(arrow);
    board.picture(arrow).next();
    board.picture(arrow);
    board.tube(t[kQuarryV2A], "Triode (V2A)", &chain.v2a).next();
    board.picture(arrow);
    board.tonestack(r.tonestacks[kQuarryLead], "Tonestack Lead").next();
    board.picture(arrow);
    board.tonestack(r.tonestacks[kQuarryCrunch], "Tonestack Crunch").next();
    board.picture(arrow);
    board.picture(gain, "Lead & Crunch Volume").next();
    board.picture(arrow);
    board.tube(t[kQuarryV3B], "Triode (V3B)", &chain.v3b).next();
    // Matches the point in run where clean, having skipped V2B, V2A and V3B, rejoins the drive
    // path ahead of V3A.
    board.picture("tweak_add_2.png", "Channel merge").next();
    board.picture(arrow);
    board.tube(t[kQuarryV3A], "Triode (V3A)", &chain.v3a).next();
    board.picture(gain, "Master Volume").next();
    board.tube(t[kQuarryLtpPositive], "LTP (Positive input)", &chain.ltpPositive);
    board.tube(t[kQuarryLtpNegative], "LTP (Negative input)", &chain.ltpNegative).next();
    board.tube(t[kQuarryOutputStage], "Output stage", &chain.outputStage).next();
    board.circuit(r.supply, &chain.supply, r.transformer, r.feedbackAmount, r.signalIO, &chain.inputOutput);
    return true;
}

void amp_harlundQuarry_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<amp_harlundQuarry>(stock);
}

// The template members are defined in this .cpp, so other units can link only against the pairs
// instantiated here. A further sample type needs its own lines for both the chain and the module.
template class qvQuarryChain<float, 0>;
template class qvQuarryChain<double, 1>;
template class amp_harlundQuarry<float, 0>;
template class amp_harlundQuarry<double, 1>;
