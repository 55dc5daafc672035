#include "product/modules/utility/utl_tuner.h"

namespace {
enum : int {
    kIdSilence = 19,
    kIdNoise = 20,
    kIdDeviation = 175,
    kIdNote = 176,
    kIdReference = 177,
    kIdClarity = 204,
    kIdSelectName = 251,
    kIdName = 252,
};

// The value cleaning in the sample type: not finite gives 0.5, a denormal 0.
template <typename S>
S cleanValue(S v) noexcept
{
    if (!std::isfinite(v)) return S(0.5);
    return std::fpclassify(v) == FP_SUBNORMAL ? S(0) : v;
}

}  // namespace

template <typename T, int P>
qvPitchTracker<T, P>::qvPitchTracker()
    : lowPass(1, T(44100)), highPass(1, T(44100)), bandPass(1, T(44100)), fft(kLength),
      window(kLength, QEL_WINDOW_HANN, T(1)), samples(kLength), spectrum(kLength), magnitude(kBins), weight(kBins)
{
}

template <typename T, int P>
void qvPitchTracker<T, P>::prepare(float sampleRate, double reference) noexcept
{
    table.build(reference);
    rate = static_cast<T>(sampleRate);
    coarse = T(10);
    lastCrossing = -1;
    previous = T(1);
    smoothed = T(80);
    clock = 0;
    fill = 0;
    bandPass.setupBP(rate, coarse, T(5));
    lowPass.setupLP(rate, T(600), T(0.7f));
    highPass.setupHP(rate, T(35), T(0.7f));
}

template <typename T, int P>
void qvPitchTracker<T, P>::crossingStep(T y) noexcept
{
    if (y > T(0) && previous < T(0)) {
        const T fraction = (T(0) - previous) / (y - previous);
        const double t = clock + static_cast<double>(fraction);
        if (lastCrossing >= 0) {
            const double period = std::max(t - lastCrossing, 1.0);
            const T hz = static_cast<T>(static_cast<double>(rate) / period);
            const T candidate = T(0.1f) * hz + T(0.9f) * smoothed;
            if (candidate >= T(35) && candidate <= T(800)) {
                smoothed = candidate;
                takeNote();
            }
        }
        lastCrossing = t;
    }
    previous = y;
    clock += 1;
}

template <typename T, int P>
void qvPitchTracker<T, P>::takeNote() noexcept
{
    // The search runs on the single-precision value in both engines.
    const float searched = static_cast<float>(smoothed);
    note = table.nearest<T>(static_cast<T>(searched));
    const T target = static_cast<T>(table.entries[note].frequency);
    deviation = qvCents<T>(smoothed, target);
}

template <typename T, int P>
void qvPitchTracker<T, P>::estimateFrequency() noexcept
{
    fill = 0;
    window.apply(samples.getData());
    fft.do_fft(spectrum.getData(), samples.getData());
    magnitude[0] = std::abs(spectrum[0]);
    weight[0] = T(0);
    for (int k = 1; k < kBins; ++k) {
        const T re = spectrum[k];
        const T im = spectrum[kBins + k];
        magnitude[k] = std::sqrt(re * re + im * im);
        weight[k] = magnitude[k] / static_cast<T>(k);
    }
    // Strongest weighted bin below the limit; a peak with a rival near half its
    // bin may be a harmonic, so look again lower down, three times at most.
    int limit = kBins;
    int first = 0;
    int peak = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        peak = 0;
        T best = T(0);
        for (int k = 1; k < limit; ++k) {
            if (weight[k] > best) {
                best = weight[k];
                peak = k;
            }
        }
        if (attempt == 0) first = peak;
        if (weight[peak] > T(16) * weight[peak / 2]) break;
        if (attempt == 3) {
            peak = first;
            break;
        }
        limit = static_cast<int>(0.75f * static_cast<float>(peak));
    }
    coarse = static_cast<T>(peak) * T(1.0 / 8192.0) * rate * T(0.5);
    const T a = magnitude[peak];
    const T b = magnitude[peak / 2];
    clarity = a > T(0) && b > T(0) ? std::log(T(1) + a / b) : T(0);
    if (coarse > T(35)) bandPass.setFreq(coarse);
}

template <typename T, int Q>
void utl_tuner<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    tracker.prepare(this->getSampleRate(), this->record.reference);
    this->paramToCore(kIdSilence, this->record.silence.raw() == boolxe::kTrue);
}

template <typename T, int Q>
void utl_tuner<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (this->getPanel() == nullptr || channels == nullptr) return;
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* x = channels[c].getData();
        if (x == nullptr) continue;
        for (int i = 0; i < count; ++i) {
            if (c == 0) tracker.measure(x[i]);
            if (silenced) x[i] = T(0);
        }
    }
}

template <typename T, int Q>
bool utl_tuner<T, Q>::OnParamToCore(int id, float f, int i, bool b)
{
    switch (id) {
    case kIdSilence:
        this->record.silence = b;
        silenced = b;
        return true;
    case kIdNoise:
        noiseRequest = true;
        return true;
    case kIdReference:
        this->record.reference = static_cast<double>(f);
        tracker.setReference(static_cast<double>(f));
        return true;
    case kIdSelectName:
        selectedName = i;
        return false;
    default:
        return false;
    }
}

template <typename T, int Q>
bool utl_tuner<T, Q>::OnParamFromCore(int id, float& f, int& i, bool& b)
{
    switch (id) {
    case kIdSilence:
        b = this->record.silence.raw() == boolxe::kTrue;
        return true;
    case kIdNoise:
        b = false;
        return true;
    case kIdDeviation:
        f = qelCleanFloat(static_cast<float>(tracker.deviation));
        return false;
    case kIdNote:
        i = tracker.note;
        return false;
    case kIdReference:
        f = qelCleanFloat(static_cast<float>(this->record.reference.getNative()));
        return false;
    case kIdClarity:
        tracker.clarity = cleanValue(tracker.clarity);
        f = qelCleanFloat(static_cast<float>(tracker.clarity));
        return false;
    default:
        return false;
    }
}

template <typename T, int Q>
bool utl_tuner<T, Q>::OnParamFromCore(int id, wxString& text)
{
    if (id != kIdName) return false;
    const bool valid = selectedName >= 0 && selectedName < qvNoteTable::kNotes;
    text = valid ? wxString::FromUTF8(tracker.table.entries[selectedName].name) : wxString();
    selectedName = -1;
    return false;
}

void utl_tuner_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<utl_tuner>(stock, "utl_tuner", kQvCategoryTools);
}

template class qvPitchTracker<float, 0>;
template class qvPitchTracker<double, 1>;
template class utl_tuner<float, 0>;
template class utl_tuner<double, 1>;
