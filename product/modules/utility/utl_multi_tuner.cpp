#include "product/modules/utility/utl_multi_tuner.h"

#include <cstdio>

namespace {
enum : int {
    kIdSilence = 19,
    kIdNoise = 20,
    kIdReference = 177,
    kIdFirstCents = 211,  // 211 .. 221, odd
    kIdFirstNote = 212,   // 212 .. 222, even
    kIdLastNote = 222,
    kIdFirstRatio = 223,  // 223 .. 228
};
constexpr int32_t kDefaultNotes[kQvStrings] = {19, 24, 29, 34, 38, 43};  // E 1 .. E 3 at 440 Hz

// String 0..5 of a cents id (odd) or a note id (even) from 211 to 222, else -1.
int stringOf(int id, int first)
{
    const int offset = id - first;
    return offset >= 0 && offset < 2 * kQvStrings && offset % 2 == 0 ? offset / 2 : -1;
}

// A bin position kept within the analysed bins; not a number gives bin 0.
template <typename S>
int binWithin(S position, int top) noexcept
{
    if (!(position >= S(0))) return 0;
    return position > S(top) ? top : static_cast<int>(position);
}
}  // namespace

template <typename T, int P>
qvStringAnalyser<T, P>::qvStringAnalyser()
    : bandLowPass(1, T(44100)), bandHighPass(1, T(44100)), decimationLowPass(1, T(44100)),
      window(kLength, QEL_WINDOW_HANN, T(1)), fft(kLength), ring(kLength + 10), windowed(kLength + 10),
      spectrum(kLength + 10)
{
}

template <typename T, int P>
bool qvStringAnalyser<T, P>::setReference(double reference) noexcept
{
    if (!table.build(reference)) return false;
    table.entries[kRest].frequency = 0.0;
    std::snprintf(table.entries[kRest].name, sizeof table.entries[kRest].name, "-");
    return true;
}

template <typename T, int P>
void qvStringAnalyser<T, P>::prepare(float sampleRate, double reference) noexcept
{
    setReference(reference);
    writePosition = 0;
    for (int s = 0; s < kQvStrings; ++s) cents[s] = ratio[s] = T(0);
    rate = sampleRate;
    const T r = static_cast<T>(sampleRate);
    bandLowPass.setupLP(r, T(600), T(0.7f));
    bandHighPass.setupHP(r, T(80), T(0.7f));
    decimation = std::max(1, static_cast<int>(std::floor(sampleRate / 5000.0f)));
    decimationLowPass.setupLP(r, T(2500), T(0.7f));
    countdown = decimation;
    hop = std::max(1, (kLength / decimation) / 4);
}

template <typename T, int P>
void qvStringAnalyser<T, P>::process(const T* x, int count, int c, const int32le* notes) noexcept
{
    for (int i = 0; i < count; ++i) {
        const T y = bandHighPass.inline_process_2nd_denorm(bandLowPass.inline_process_2nd_denorm(x[i], c), c);
        if (c != 0) continue;
        const T z = decimationLowPass.inline_process_2nd_denorm(y, 0);
        if (--countdown > 0) continue;
        countdown = decimation;
        ring[writePosition] = z;
        if (++writePosition == kLength) analyse(notes);
    }
}

template <typename T, int P>
void qvStringAnalyser<T, P>::searchWindow(double target, float fd, int& lo, int& hi) noexcept
{
    const float whole = static_cast<float>(std::trunc(target));
    lo = binWithin(std::floor(static_cast<T>(whole / 1.02f) * T(kLength) / static_cast<T>(fd)), kTopBin);
    hi = binWithin(std::ceil(static_cast<T>(whole * 1.02f) * T(kLength) / static_cast<T>(fd)), kTopBin);
}

template <typename T, int P>
void qvStringAnalyser<T, P>::analyse(const int32le* notes) noexcept
{
    const float fd = rate / static_cast<float>(decimation);  // decimated rate, Hz
    for (int i = 0; i < kLength; ++i) windowed[i] = ring[i] * window.window[i];
    fft.do_fft(spectrum.getData(), windowed.getData());
    T* m = spectrum.getData();
    const int half = kLength / 2;
    for (int k = 1; k < half; ++k) m[k] = std::sqrt(m[k] * m[k] + m[half + k] * m[half + k]);

    const T twoThirds = static_cast<T>(0.66f);
    for (int s = 0; s < kQvStrings; ++s) {
        const double target = table.entries[usableNote(notes[s])].frequency;
        int lo, hi;
        searchWindow(target, fd, lo, hi);
        T sum = T(0), moment = T(0);
        for (int k = lo; k <= hi; ++k) {
            sum += m[k];
            moment += static_cast<T>(k) * m[k];
        }
        T centre = sum > T(0) ? moment / sum : static_cast<T>(hi);
        if (!(centre >= T(0))) centre = T(0);  // a negative bin-0 value can pull it below
        if (centre > T(kTopBin)) centre = T(kTopBin);
        const T found = centre * static_cast<T>(fd) / T(kLength);
        const int a = std::max(1, static_cast<int>(std::floor(twoThirds * centre)));
        const int b = std::min(kTopBin, static_cast<int>(std::floor(centre / twoThirds)));
        const T d = m[a] + m[b];
        ratio[s] = d != T(0) ? m[static_cast<int>(centre)] / d : T(1000);
        cents[s] = qvCents<T>(found, static_cast<T>(target));
    }

    ring.move(hop, 0, kLength - hop);
    writePosition -= hop;
}

template <typename T, int Q>
void utl_multi_tuner<T, Q>::loadFactorySettings()
{
    PRESET_UTL_MULTI_TUNER& r = this->record;
    r.reference = 440.0;
    r.silence = false;
    for (int s = 0; s < kQvStrings; ++s) r.notes[s] = kDefaultNotes[s];
}

template <typename T, int Q>
void utl_multi_tuner<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    analyser.prepare(this->getSampleRate(), this->record.reference);
    this->paramToCore(kIdSilence, this->record.silence.raw() == boolxe::kTrue);
}

template <typename T, int Q>
void utl_multi_tuner<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (this->getPanel() == nullptr || channels == nullptr) return;
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* x = channels[c].getData();
        if (x == nullptr) continue;
        analyser.process(x, count, c, this->record.notes);
        if (silenced) std::fill(x, x + std::max(count, 0), T(0));
    }
}

template <typename T, int Q>
bool utl_multi_tuner<T, Q>::OnParamToCore(int id, float f, int i, bool b)
{
    if (id == kIdSilence) {
        this->record.silence = b;
        silenced = b;
        return true;
    }
    if (id == kIdReference) {
        this->record.reference = static_cast<double>(f);
        analyser.setReference(static_cast<double>(f));
        return true;
    }
    const int s = stringOf(id, kIdFirstNote);
    if (s >= 0) this->record.notes[s] = i;  // stored as sent, used within the table
    return false;
}

template <typename T, int Q>
bool utl_multi_tuner<T, Q>::OnParamFromCore(int id, float& f, int& i, bool& b)
{
    if (id == kIdSilence) {
        b = this->record.silence.raw() == boolxe::kTrue;
        return true;
    }
    if (id == kIdNoise) {
        b = false;
        return true;
    }
    if (id == kIdReference) {
        f = qelCleanFloat(static_cast<float>(this->record.reference.getNative()));
        return false;
    }
    int s = stringOf(id, kIdFirstCents);
    if (s >= 0) {
        f = qelCleanFloat(static_cast<float>(analyser.cents[s]));
        return false;
    }
    s = stringOf(id, kIdFirstNote);
    if (s >= 0) {
        i = this->record.notes[s];
        return false;
    }
    if (id >= kIdFirstRatio && id < kIdFirstRatio + kQvStrings) {
        f = qelCleanFloat(static_cast<float>(analyser.ratio[id - kIdFirstRatio]));
        return false;
    }
    return false;
}

template <typename T, int Q>
bool utl_multi_tuner<T, Q>::OnParamFromCore(int id, wxString& text)
{
    const int s = stringOf(id, kIdFirstNote);
    if (s >= 0) text = wxString::FromUTF8(analyser.table.entries[analyser.usableNote(this->record.notes[s])].name);
    return false;
}

void utl_multi_tuner_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<utl_multi_tuner>(stock, "utl_multi_tuner", kQvCategoryTools);
}

template class qvStringAnalyser<float, 0>;
template class qvStringAnalyser<double, 1>;
template class utl_multi_tuner<float, 0>;
template class utl_multi_tuner<double, 1>;
