/*
 * Runs a power amplifier as a chain of compressor, input stage, triode, output stage, transformer
 * and two shelves, with a supply that the output stage drains and that in turn weights the tubes.
 * The chain class holds the sound, while the module class connects it to the record, the
 * parameters and the tweak panel. Preparing the chain must come before processing, and the drive
 * replay that follows sets the gains.
 */
#include "product/modules/poweramps/power_01.h"

#include "primitives/qelAudioPlugin/qelcLog.h"

#include <algorithm>

namespace {
// Both character filters share this low shelf and differ only in corner frequency.
void writeShelf(GENFILTER_SET& f, float hz)
{
    f.frequency = hz;
    f.bandGainDb = 3.0f;
    f.q = 0.5f;
    f.gainDb = 0.0f;
    f.type = QEL_GF_LS;
}
}  // namespace

void qvPower01FactorySettings(PRESET_POWER_01& r)
{
    r.drive = 3.0f;
    r.outputLevelDb = 0.0f;
    r.unused8 = 0.0f;
    r.unused12 = 10.0f;
    r.unused16 = 0;

    qvWriteTubeRow(r.inputStage, 1, {{&TUBE_SET::dynamicBiasAmount, 3}, {&TUBE_SET::gridResistor, 220}, {&TUBE_SET::attenuation, -15}});
    r.inputStage.character = 5;  // "No character"
    qvWriteTubeRow(r.triode, 1, {{&TUBE_SET::dynamicBiasAmount, 3}, {&TUBE_SET::clipLimit, 3.5f}, {&TUBE_SET::clipSoftness, 1}, {&TUBE_SET::attenuation, -5}});
    r.triode.character = 4;  // "Clean"
    qvWriteTubeRow(r.outputStage, 8, {});

    r.compressor.thresholdDb = -48.0f;
    r.compressor.compression = 15.0f;
    r.compressor.attackMs = 250.0f;

    // The values of supply template 1 and transformer template 5, written
    // directly; the supply starts discharged.
    r.supply.supplyTemplate = 1;
    r.supply.reservedFlag = 0;
    r.supply.drainAmount = 0.025f;
    r.supply.chargeSpeed = 0.0002f;
    r.supply.capacitorSize = 15.0f;
    r.supply.influenceValid = kQvOn;
    r.supply.influence = 0.1f;
    r.transformer.transformerTemplate = 5;
    r.transformer.primaryHighPass = 10.0f;
    r.transformer.secondaryLowPass = 12000.0f;
    r.transformer.directContribution = 0.05f;
    r.transformer.matching = -1.0f;
    r.transformer.fluxLeakage = 0.0003f;

    writeShelf(r.postCharacter, 330.0f);
    writeShelf(r.preCharacter, 180.0f);
}

// ---------------------------------------------------------------------------
// Chain.

template <typename T, int P>
T qvPower01Chain<T, P>::driveFactor(float drive)
{
    // The drive is cleaned and clamped to 0..10, then scaled to 0..1 for getLogA. outputGainFor
    // uses the same limits, so both gains respond to the same drive.
    const T d = T(std::min(10.0f, std::max(0.0f, qelCleanFloat(drive))));
    return qelcGenfilter<T, P>::getLogA(d / T(10));
}

template <typename T, int P>
float qvPower01Chain<T, P>::outputGainFor(float levelDb, float drive)
{
    const float d = std::min(10.0f, std::max(0.0f, qelCleanFloat(drive)));
    // Each unit of drive takes 1 dB off the output, on top of a fixed 32 dB: level 0 with drive 3
    // gives -35 dB, and a drive of 14 counts as 10 and gives -42 dB.
    return qelDbToGain(qelCleanFloat(levelDb) - 32.0f - d);
}

template <typename T, int P>
void qvPower01Chain<T, P>::prepare(PRESET_POWER_01& r, T rate)
{
    // The supply comes first because the tube records are passed along with it on the next line,
    // ahead of the tube setups that read them, and because the transformer setup asks it for its
    // effectiveness.
    supply.setup(rate, &r.supply);
    qvWriteDipVoltage(supply, {&r.inputStage, &r.triode, &r.outputStage});
    // The channels share one set of compressor settings, but each has its own compressor and so
    // its own state.
    for (qelcSimpleCompressor<T, P>& c : compressor) c.setup(rate, &r.compressor, true);
    postCharacter.setSamplerate(rate);
    postCharacter.set(&r.postCharacter);
    preCharacter.setSamplerate(rate);
    preCharacter.set(&r.preCharacter);
    const float fr = static_cast<float>(rate);
    inputStage.setup(fr, &r.inputStage);
    triode.setup(fr, &r.triode);
    outputStage.setup(fr, &r.outputStage);
    // The transformer has to know how the output stage is wired, so this is read from the same
    // record that set the stage up.
    const bool singleEnded = r.outputStage.configuration.raw() == QEL_TUBE_SINGLE_ENDED;
    transformer.setup(rate, &r.transformer, singleEnded, supply.getEffectivness());
}

template <typename T, int P>
void qvPower01Chain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    qvRunChannels(channels, count, channelCount, [this](T* const* data, int n, auto c) { run(data, n, c); });
}

template <typename T, int P>
template <typename C>
void qvPower01Chain<T, P>::run(T* const* data, int count, C c) noexcept
{
    using V = qelLane<T, C>;
    // Only the stages from the input stage to the supply drain feed back into
    // each other (through the supply). The compressors before them and the
    // transformer and character shelves after them run as passes of their
    // own over each chunk, every block in its own sample order.
    constexpr int kChunk = 64;
    V in[kChunk], weight[kChunk], plate[kChunk];
    for (int start = 0; start < count; start += kChunk) {
        // The last chunk may be shorter: 150 samples run as 64, 64 and 22. A chunk is read
        // completely before any of it is stored, so working in place is fine.
        const int n = std::min(kChunk, count - start);
        for (int i = 0; i < n; ++i)
            in[i] = qelEachChannel(qvLoadFrame(data, start + i, c), c,
                                   [this](T v, int ch) { return compressor[ch].process(v); });
        for (int i = 0; i < n; ++i) {
            // The supply is read once per sample, before the drain, so all three tubes get the
            // same weight, the one the previous sample left behind.
            const V s = qelGet(supply.taps[0], c);
            const V w = s * s;
            V x = inputStage.process_triode(in[i], w, c);
            // The drive acts here, between the input stage and the triode, so the input stage's
            // own input does not depend on it.
            x = triode.process_triode(x * drivingFactor * T(0.33f), w, c);
            // The output stage takes the signal and its negation as its two inputs.
            const V p = outputStage.process_pentode_os(x, -x, w, c);
            // Drain and charge follow the output stage because the drain needs its result; their
            // effect reaches the tubes with the next sample.
            supply.drain(p * T(0.25), c);
            supply.charge(c);
            // The weight is kept because the supply has already moved on to the end of the chunk
            // when the transformer pass runs, and that pass needs the value belonging to each
            // sample.
            weight[i] = w;
            plate[i] = p;
        }
        for (int i = 0; i < n; ++i) {
            V unused = plate[i];
            // One shelf shapes the plate signal ahead of the transformer and the other its result,
            // so swapping them would change what the transformer receives.
            V y = transformer.process(preCharacter.inline_process_1st(plate[i], c), c, weight[i], unused);
            y = postCharacter.inline_process_1st(y, c);
            qvStoreChecked(data, start + i, y * outputGain, nonFiniteOutput);
        }
    }
}

// ---------------------------------------------------------------------------
// Module.

template <typename T, int Q>
void power_01<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->prepareChain();
    // Replaying the drive alone is enough, because its action sets the output level as well.
    this->replayParams({qvPower01Id::Drive});
}

template <typename T, int Q>
qvParamTable<power_01<T, Q>> power_01<T, Q>::paramTable()
{
    using M = power_01<T, Q>;
    using R = PRESET_POWER_01;
    using P = qvParams<M>;
    using Id = qvPower01Id;
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::Drive, offsetof(R, drive),
                      [](M& m, float v) {
                          // Raising the drive from 3 to 5 at level 0 moves the output from -35 to
                          // -37 dB, so the level must be recomputed on every drive change.
                          m.chain.setDrive(v);
                          // The output level follows the drive (the level row's action, without a second write).
                          m.chain.setOutputLevel(float(m.record.outputLevelDb), float(m.record.drive));
                      }).smoothed(),
        P::floatParam({Id::OutputLevel, Id::OutputLevelAlias}, offsetof(R, outputLevelDb),
                      [](M& m, float v) { m.chain.setOutputLevel(v, float(m.record.drive)); }).smoothed(),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool power_01<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_POWER_01& r = this->record;
    auto& chain = this->chain;
    qvTweakBoard board(dialog);
    board.tube(r.inputStage, "Input stage", &chain.inputStage).next();
    board.picture("tweak_gain.png").next();
    board.tube(r.triode, "Triode", &chain.triode).next();
    board.tube(r.outputStage, "Output stage", &chain.outputStage).next();
    board.genfilter(r.preCharacter, "Character", &chain.preCharacter, 1).next();
    board.genfilter(r.postCharacter, "Character", &chain.postCharacter, 1).next();
    // Supply and transformer are added together with no step between them; the compressor gets no
    // entry on the board.
    board.supply(r.supply, &chain.supply).transformer(r.transformer);
    return true;
}

void power_01_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<power_01>(stock); }

// The chain is a template of its own with its code in this file, so it is instantiated alongside
// the module.
template class qvPower01Chain<float, 0>;
template class qvPower01Chain<double, 1>;
template class power_01<float, 0>;
template class power_01<double, 1>;
