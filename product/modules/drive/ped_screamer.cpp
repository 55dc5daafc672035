#include "product/modules/drive/ped_screamer.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelCircuit/qelTonestack.h"

#include <cmath>

namespace {
// Tone shelf over the knob's taper position, falling from 1 to 0.
const iARRAY toneFreq[] = {{1.0f, 3200.0f}, {0.95f, 700.0f}, {0.9f, 387.0f}, {0.8f, 224.0f},
                           {0.65f, 80.0f},  {0.5f, 36.0f},   {0.35f, 80.0f}, {0.2f, 224.0f},
                           {0.1f, 387.0f},  {0.05f, 700.0f}, {0.0f, 3200.0f}};
const iARRAY toneDb[] = {{1.0f, 14.0f},  {0.95f, 5.0f},   {0.9f, 3.0f},   {0.8f, 1.4f},
                         {0.65f, 0.25f}, {0.5f, 0.0f},    {0.35f, -0.25f}, {0.2f, -1.4f},
                         {0.1f, -3.0f},  {0.05f, -5.0f},  {0.0f, -14.0f}};
constexpr int kTonePoints = 11;
constexpr int kSilicon = 1;
constexpr int kGermanium = 2;
}  // namespace

void qvScreamerFactorySettings(PRESET_PED_SCREAMER& r)
{
    r.drive = 2.0f;
    r.tone = 5.0f;
    r.volumeDb = 0.0f;
    r.germanium = false;
    r.mixPercent = 100.0f;
    r.bassDb = 0.0f;
    r.midDb = 0.0f;
}

qvScreamerShelf qvScreamerTone(float knob)
{
    const float t = 0.1f * knob - 0.5f;
    const float s = t > 0.0f ? 1.0f : -1.0f;
    const float u = 2.0f * std::abs(t);
    // Logarithmic taper outward from the centre, most of the change near 5.
    const float p = static_cast<float>(0.5 + s * 0.5 * std::log(1.0 + 1000.0 * u) / std::log(1001.0));
    return {getInterArray(toneFreq, kTonePoints, p), getInterArray(toneDb, kTonePoints, p)};
}

template <typename T, int P>
void qvScreamerChain<T, P>::setDiodes(bool germanium)
{
    DIODE_SET set;
    qelcDiode<T, P>::loadTemplate(germanium ? kGermanium : kSilicon, set);
    diode.setup(T(44100), &set, true);
}

template <typename T, int P>
void qvScreamerChain<T, P>::designFilters(T rate)
{
    inputHighPass.setupHP(rate, T(720.484), T(0.5));
    opampLowPass.setupLP(rate, T(723.431), T(0.5));
    toneShelf.setSamplerate(rate);
    toneShelf.setType(QEL_GF_HS);
    bassShelf.setupLS(rate, T(190), T(0), T(0.5));
    midPeak.setupEQ(rate, T(450), T(0), T(0.5));
}

template <typename T, int P>
void qvScreamerChain<T, P>::setTone(float knob)
{
    const qvScreamerShelf shelf = qvScreamerTone(knob);
    toneShelf.setFreq(T(shelf.hz));
    toneShelf.setDB(T(shelf.dB));
}

template <typename T, int P>
void qvScreamerChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* d = channels[c].getData();
        for (int i = 0; i < count; ++i) {
            const T a = d[i];
            const T h = inputHighPass.inline_process_1st_denorm(driveGain * a, c);
            const T g = diode.process(h) + a;
            const T y1 = opampLowPass.inline_process_1st_denorm(g, c);
            const T y2 = toneShelf.inline_process_1st_denorm(y1, c);
            const T y3 = bassShelf.inline_process_1st_denorm(y2, c);
            const T y4 = midPeak.inline_process_2nd_denorm(y3, c);
            // The dry path is the input raised by 10, not 1.
            d[i] = qvCheckedOutput((a * dry * T(10) + y4 * wet) * outputGain, nonFiniteOutput);
        }
    }
}

template <typename T, int Q>
void ped_screamer<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    auto& chain = this->chain;
    this->rebuildIfBlownUp(chain.nonFiniteOutput, [&chain] { chain.rebuild(); });
    chain.setDiodes(this->record.germanium.raw() == kQvOn);
    this->replayParams({kQvIdScreamerDrive});
    chain.designFilters(this->rate());
    this->replayParams({kQvIdScreamerTone, kQvIdDryWetMix, kQvIdBandDb1, kQvIdBandDb2});
}

namespace {
// Bass and mid knobs 0..10 are stored as -8..+8 dB.
float knobToDb(float knob) { return knob * 1.6f - 8.0f; }
float dbToKnob(float dB) { return (dB + 8.0f) / 1.6f; }
}  // namespace

template <typename T, int Q>
qvParamTable<ped_screamer<T, Q>> ped_screamer<T, Q>::paramTable()
{
    using M = ped_screamer<T, Q>;
    using R = PRESET_PED_SCREAMER;
    using P = qvParams<M>;
    static const qvParamRow<M> rows[] = {
        // The drive law moves the output level too.
        P::floatParam({kQvIdScreamerDrive, kQvIdPedalGain}, offsetof(R, drive),
                      [](M& m, float v) {
                          m.chain.setDrive(v);
                          m.paramToCore(kQvIdScreamerVolume, static_cast<float>(m.record.volumeDb));
                      }),
        P::floatParam({kQvIdScreamerTone, kQvIdPedalTone}, offsetof(R, tone), [](M& m, float v) { m.chain.setTone(v); }),
        P::floatParam({kQvIdScreamerVolume, kQvIdPedalVolume}, offsetof(R, volumeDb),
                      [](M& m, float v) { m.chain.setOutput(v, m.record.drive); }),
        P::switchParam(kQvIdGermanium, offsetof(R, germanium), [](M& m, bool on) { m.chain.setDiodes(on); }),
        P::floatParam({kQvIdDryWetMix, kQvIdPedalMix}, offsetof(R, mixPercent), [](M& m, float v) { m.chain.setMix(v); }),
        // The dB ids share their words with the knobs: the same -8..+8 dB.
        P::floatParam(kQvIdBandDb1, offsetof(R, bassDb), [](M& m, float dB) { m.chain.bassShelf.setDB(T(dB)); })
            .range(-8, 8),
        P::floatParam(kQvIdPedalBass, offsetof(R, bassDb), [](M& m, float dB) { m.chain.bassShelf.setDB(T(dB)); })
            .laws(&knobToDb, &dbToKnob),
        P::floatParam(kQvIdBandDb2, offsetof(R, midDb), [](M& m, float dB) { m.chain.midPeak.setDB(T(dB)); })
            .range(-8, 8),
        P::floatParam(kQvIdPedalMid, offsetof(R, midDb), [](M& m, float dB) { m.chain.midPeak.setDB(T(dB)); })
            .laws(&knobToDb, &dbToKnob),
    };
    return qvParamTable<M>(rows);
}

void ped_screamer_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<ped_screamer>(stock);
}

template class qvScreamerChain<float, 0>;
template class qvScreamerChain<double, 1>;
template class ped_screamer<float, 0>;
template class ped_screamer<double, 1>;
