/*
 * Measures how far each of six strings is from its chosen note. Samples of channel 0 are
 * band-limited, thinned to 5000 Hz or a little more and gathered in a ring; when it is full,
 * analyse takes one spectrum and searches it near each string's target, leaving the cents and
 * ratio values that the meter rows read. The targets come from the note table, which the reference
 * rebuilds, and the note numbers in the record. prepare must run before process, because it sets
 * filters, decimation and hop for the sample rate.
 */
#include "product/modules/utility/utl_multi_tuner.h"

#include <cstdio>

namespace {
// A bin position kept within the analysed bins; not a number gives bin 0.
template <typename S>
int binWithin(S position, int top) noexcept
{
    if (!(position >= S(0))) return 0;
    return position > S(top) ? top : static_cast<int>(position);
}

template <typename R>
constexpr qvFieldSet readsFalse(const R&)
{
    qvFieldSet s;
    s.readsZero = true;
    return s;
}
}  // namespace

void qvMultiTunerFactorySettings(PRESET_UTL_MULTI_TUNER& record)
{
    // Entries of the note table: at 440 Hz entry 19 is 27.5 * 2^(19/12) = 82.4 Hz ("E 1") and
    // entry 43 is 329.6 Hz ("E 3").
    static const int32_t openStrings[kQvStrings] = {19, 24, 29, 34, 38, 43};
    record.reference = 440.0;
    record.silence = false;
    for (int s = 0; s < kQvStrings; ++s) record.notes[s] = openStrings[s];
}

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
    // build blanks the spare entry along with the others, so it is written again after each
    // successful build.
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
    // 44100 Hz gives 8 and a decimated rate of 5512.5 Hz; a sample rate below 5000 Hz is held at
    // 1.
    decimation = std::max(1, static_cast<int>(std::floor(sampleRate / 5000.0f)));
    decimationLowPass.setupLP(r, T(2500), T(0.7f));
    countdown = decimation;
    // Counted in decimated samples, so analyses repeat about every kLength / 4 input samples; at
    // least 1, or a full ring would never make room.
    hop = std::max(1, (kLength / decimation) / 4);
}

template <typename T, int P>
void qvStringAnalyser<T, P>::process(const T* x, int count, int c, const int32le* notes) noexcept
{
    for (int i = 0; i < count; ++i) {
        const T y = bandHighPass.inline_process_2nd_denorm(bandLowPass.inline_process_2nd_denorm(x[i], c), c);
        // The ring, the countdown and the write position exist once, so samples of a second
        // channel would mix into the first one's.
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
    // A target of 82.4 Hz is cut to 82, so the window runs from 80.4 to 83.6 Hz; floor and ceil
    // then widen it to whole bins of fd / kLength Hz.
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
    // Real parts start at 0 and imaginary parts at half; the magnitudes replace the real parts,
    // while m[0] stays as the transform left it.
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
        // Centre of gravity in fractions of a bin: magnitudes 1 and 3 in bins 30 and 31 give 123 /
        // 4 = 30.75. Without energy the top of the window stands in.
        T centre = sum > T(0) ? moment / sum : static_cast<T>(hi);
        if (!(centre >= T(0))) centre = T(0);  // a negative bin-0 value can pull it below
        if (centre > T(kTopBin)) centre = T(kTopBin);
        const T found = centre * static_cast<T>(fd) / T(kLength);
        // Sets the centre against bins at about two thirds and three halves of it: centre 30.75
        // looks at bins 20 and 46, and a magnitude of 6 against 1 and 2 gives a ratio of 2.
        const int a = std::max(1, static_cast<int>(std::floor(twoThirds * centre)));
        const int b = std::min(kTopBin, static_cast<int>(std::floor(centre / twoThirds)));
        const T d = m[a] + m[b];
        ratio[s] = d != T(0) ? m[static_cast<int>(centre)] / d : T(1000);
        cents[s] = qvCents<T>(found, static_cast<T>(target));
    }

    // Keeps the newest kLength - hop samples at the front, so consecutive windows overlap and the
    // next analysis needs hop new ones.
    ring.move(hop, 0, kLength - hop);
    writePosition -= hop;
}

// The rows of string S: its cents and ratio meters, its note entry (stored as
// sent, answered 0) and that entry's name.
template <typename M, int S>
struct qvStringRows {
    using R = PRESET_UTL_MULTI_TUNER;
    using P = qvParams<M>;
    static constexpr qvParamRow<M> cents()
    {
        return P::meterParam(qvMultiTunerId::FirstCents + 2 * S,
                             [](M& m) { return qelCleanFloat(static_cast<float>(m.analyser.cents[S])); });
    }
    static constexpr qvParamRow<M> ratio()
    {
        return P::meterParam(qvMultiTunerId::FirstRatio + S,
                             [](M& m) { return qelCleanFloat(static_cast<float>(m.analyser.ratio[S])); });
    }
    static constexpr qvParamRow<M> note()
    {
        // An entry of the note table (96: none).
        return P::intParam(qvMultiTunerId::FirstNote + 2 * S, offsetof(R, notes) + 4 * S).answers(false, false).range(0, 96);
    }
    // Shares the id of note(), which takes the number; this row answers the text. The number is
    // stored as sent, so usableNote comes before the table index.
    static constexpr qvParamRow<M> name()
    {
        return P::meterParam(qvMultiTunerId::FirstNote + 2 * S, [](M& m, wxString& text) {
            const int entry = m.analyser.usableNote(m.record.notes[S]);
            text = wxString::FromUTF8(m.analyser.table.entries[entry].name);
        });
    }
};

template <typename T, int Q>
qvParamTable<utl_multi_tuner<T, Q>> utl_multi_tuner<T, Q>::paramTable()
{
    using M = utl_multi_tuner<T, Q>;
    using R = PRESET_UTL_MULTI_TUNER;
    using P = qvParams<M>;
    using Id = qvTunerId;
    using S0 = qvStringRows<M, 0>;
    using S1 = qvStringRows<M, 1>;
    using S2 = qvStringRows<M, 2>;
    using S3 = qvStringRows<M, 3>;
    using S4 = qvStringRows<M, 4>;
    using S5 = qvStringRows<M, 5>;
    static const qvParamRow<M> rows[] = {
        P::switchParam(Id::Silence, offsetof(R, silence), [](M& m, bool on) { m.silenced = on; }),
        P::switchParam(Id::Noise, &readsFalse<R>).readOnly(),
        // The table follows the stored value itself: one that is not a positive
        // finite number keeps the table it has.
        P::floatParam(Id::Reference, offsetof(R, reference),
                      [](M& m, float) { m.analyser.setReference(m.record.reference.getNative()); })
            .widened()
            .answers(true, false)
            .range(400, 480),  // the panel's knob
        S0::cents(), S1::cents(), S2::cents(), S3::cents(), S4::cents(), S5::cents(),
        S0::note(),  S1::note(),  S2::note(),  S3::note(),  S4::note(),  S5::note(),
        S0::name(),  S1::name(),  S2::name(),  S3::name(),  S4::name(),  S5::name(),
        S0::ratio(), S1::ratio(), S2::ratio(), S3::ratio(), S4::ratio(), S5::ratio(),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
void utl_multi_tuner<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    // prepare takes the reference from the record itself, so only Silence needs a replay.
    analyser.prepare(this->getSampleRate(), this->record.reference);
    this->replayParams({qvTunerId::Silence});
}

template <typename T, int Q>
void utl_multi_tuner<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // The notes are read from the record on each pass, so a changed note counts from the next
    // analysis.
    qvTunerPass(this->getPanel() != nullptr, channels, count, channelCount, silenced,
                [this](T* x, int n, int c) { analyser.process(x, n, c, this->record.notes); });
}

void utl_multi_tuner_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<utl_multi_tuner>(stock); }

template class qvStringAnalyser<float, 0>;
template class qvStringAnalyser<double, 1>;
template class utl_multi_tuner<float, 0>;
template class utl_multi_tuner<double, 1>;
