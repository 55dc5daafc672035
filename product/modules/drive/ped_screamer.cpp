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
    const PRESET_PED_SCREAMER& r = this->record;
    this->rebuildIfBlownUp(chain.nonFiniteOutput, [this] { chain.rebuild(); });
    chain.setDiodes(r.germanium.raw() == kQvOn);
    this->paramToCore(kQvIdScreamerDrive, static_cast<float>(r.drive));
    chain.designFilters(this->rate());
    this->paramToCore(kQvIdScreamerTone, static_cast<float>(r.tone));
    this->paramToCore(kQvIdDryWetMix, static_cast<float>(r.mixPercent));
    this->paramToCore(kQvIdBandDb1, static_cast<float>(r.bassDb));
    this->paramToCore(kQvIdBandDb2, static_cast<float>(r.midDb));
}

template <typename T, int Q>
bool ped_screamer<T, Q>::OnParamToCore(int id, float f, int, bool b)
{
    PRESET_PED_SCREAMER& r = this->record;
    const float v = qelCleanFloat(f);
    switch (id) {
    case kQvIdScreamerDrive:
    case kQvIdPedalGain:
        r.drive = f;
        chain.setDrive(v);
        this->paramToCore(kQvIdScreamerVolume, static_cast<float>(r.volumeDb));
        return true;
    case kQvIdScreamerTone:
    case kQvIdPedalTone: r.tone = f; chain.setTone(v); return true;
    case kQvIdScreamerVolume:
    case kQvIdPedalVolume: r.volumeDb = f; chain.setOutput(v, r.drive); return true;
    case kQvIdGermanium: r.germanium = b; chain.setDiodes(b); return true;
    case kQvIdDryWetMix:
    case kQvIdPedalMix: r.mixPercent = f; chain.setMix(v); return true;
    case kQvIdBandDb1: r.bassDb = f; chain.bassShelf.setDB(T(v)); return true;
    case kQvIdPedalBass: r.bassDb = f * 1.6f - 8.0f; chain.bassShelf.setDB(T(float(r.bassDb))); return true;
    case kQvIdBandDb2: r.midDb = f; chain.midPeak.setDB(T(v)); return true;
    case kQvIdPedalMid: r.midDb = f * 1.6f - 8.0f; chain.midPeak.setDB(T(float(r.midDb))); return true;
    default: return false;
    }
}

template <typename T, int Q>
bool ped_screamer<T, Q>::OnParamFromCore(int id, float& f, int&, bool& b)
{
    const PRESET_PED_SCREAMER& r = this->record;
    switch (id) {
    case kQvIdScreamerDrive:
    case kQvIdPedalGain: f = r.drive; return true;
    case kQvIdScreamerTone:
    case kQvIdPedalTone: f = r.tone; return true;
    case kQvIdScreamerVolume:
    case kQvIdPedalVolume: f = r.volumeDb; return true;
    case kQvIdDryWetMix:
    case kQvIdPedalMix: f = r.mixPercent; return true;
    case kQvIdBandDb1: f = r.bassDb; return true;
    case kQvIdBandDb2: f = r.midDb; return true;
    case kQvIdPedalBass: f = (r.bassDb + 8.0f) / 1.6f; return true;
    case kQvIdPedalMid: f = (r.midDb + 8.0f) / 1.6f; return true;
    case kQvIdGermanium: b = r.germanium.raw() == kQvOn; return true;
    default: return false;
    }
}

void ped_screamer_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<ped_screamer>(stock, "ped_screamer", kQvCategoryStompBoxes);
}

template class qvScreamerChain<float, 0>;
template class qvScreamerChain<double, 1>;
template class ped_screamer<float, 0>;
template class ped_screamer<double, 1>;
