/*
 * Finds the pitch of channel 0 in two stages and offers note, deviation and clarity as meters.
 * Each sample is low-passed and high-passed, then collected for a spectrum whose peak retunes a
 * band pass. The rising zero crossings of that band pass give the period, which is smoothed and
 * looked up in the note table. Everything runs in the audio call, sample by sample, and only while
 * a panel is present.
 */
#include "product/modules/utility/utl_tuner.h"

namespace {
// The value cleaning in the sample type: not finite gives 0.5, a denormal 0.
template <typename S>
S cleanValue(S v) noexcept
{
    if (!std::isfinite(v)) return S(0.5);
    return std::fpclassify(v) == FP_SUBNORMAL ? S(0) : v;
}

// Fields of a row that stores nothing and reads false.
template <typename R>
constexpr qvFieldSet readsFalse(const R&)
{
    qvFieldSet s;
    s.readsZero = true;
    return s;
}
}  // namespace

void qvTunerFactorySettings(PRESET_UTL_TUNER& record)
{
    record.reference = 440.0;
    record.silence = false;
}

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
    // Measuring restarts from fixed values. With previous at 1 the first sample can't count as a
    // rising crossing, and with lastCrossing at -1 the first crossing only sets a start time.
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
        // Straight-line position of the zero between two samples: -0.25 then 0.75 gives 0.25. The
        // divisor is positive because the signs differ. Adding it to clock puts every crossing one
        // sample late, which cancels in the difference of two crossings.
        const T fraction = (T(0) - previous) / (y - previous);
        const double t = clock + static_cast<double>(fraction);
        if (lastCrossing >= 0) {
            // A period of at least one sample keeps the frequency at or below the sample rate and
            // the division away from zero.
            const double period = std::max(t - lastCrossing, 1.0);
            const T hz = static_cast<T>(static_cast<double>(rate) / period);
            // One crossing moves the estimate by a tenth: from 80 Hz, a measured 110 Hz gives 11 +
            // 72 = 83 Hz. A result outside 35 to 800 Hz, or one that is not a number, is dropped
            // and the old estimate stays.
            const T candidate = T(0.1f) * hz + T(0.9f) * smoothed;
            if (candidate >= T(35) && candidate <= T(800)) {
                smoothed = candidate;
                takeNote();
            }
        }
        // The time moves on even when the candidate was refused, so the next period spans one
        // cycle and not two.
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
    // measure() writes at samples[fill] on the next call, so the index must return to 0 before the
    // block is left. Windowing in place is harmless because the next block overwrites all 16384
    // samples.
    fill = 0;
    window.apply(samples.getData());
    fft.do_fft(spectrum.getData(), samples.getData());
    magnitude[0] = std::abs(spectrum[0]);
    // Bin 0 has no 1/k weight; zero also keeps it from ever looking like a rival to bin 1.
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
    // With the peak at bin 100, bin 50 is the rival; since the weights carry 1/k, the peak stands
    // only if its magnitude is over 32 times that of bin 50. Otherwise bins 1 to 74 are searched
    // next. If the fourth try fails too, the first peak is taken. Silence ends with peak 0.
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
    // One bin is rate / 16384 wide: at 44100 Hz about 2.69 Hz, so bin 41 means about 110.4 Hz.
    coarse = static_cast<T>(peak) * T(1.0 / 8192.0) * rate * T(0.5);
    const T a = magnitude[peak];
    const T b = magnitude[peak / 2];
    // Either magnitude at zero gives 0, which avoids a division by zero; a ratio of 8 gives ln 9,
    // about 2.2.
    clarity = a > T(0) && b > T(0) ? std::log(T(1) + a / b) : T(0);
    // At 35 Hz or below, silence included, the band pass keeps its last tuning.
    if (coarse > T(35)) bandPass.setFreq(coarse);
}

template <typename T, int Q>
qvParamTable<utl_tuner<T, Q>> utl_tuner<T, Q>::paramTable()
{
    using M = utl_tuner<T, Q>;
    using R = PRESET_UTL_TUNER;
    using P = qvParams<M>;
    using Id = qvTunerId;
    static const qvParamRow<M> rows[] = {
        P::switchParam(Id::Silence, offsetof(R, silence), [](M& m, bool on) { m.silenced = on; }),
        P::switchParam(Id::Noise, &readsFalse<R>, [](M& m, bool) { m.noiseRequest = true; }),
        P::meterParam(Id::Deviation, [](M& m) { return qelCleanFloat(static_cast<float>(m.tracker.deviation)); }),
        P::meterParam(Id::Note, [](M& m) { return m.tracker.note; }),
        // The table follows the stored value itself: one that is not a positive
        // finite number keeps the table it has.
        P::floatParam(Id::Reference, offsetof(R, reference),
                      [](M& m, float) { m.tracker.setReference(m.record.reference.getNative()); })
            .widened()
            .answers(true, false)
            .range(400, 480),  // the panel's knob
        P::meterParam(Id::Clarity,
                      [](M& m) {
                          m.tracker.clarity = cleanValue(m.tracker.clarity);
                          return qelCleanFloat(static_cast<float>(m.tracker.clarity));
                      }),
        // An entry of the note table; -1 and 96 name none.
        P::intParam(Id::SelectName, [](const R&) { return qvFields(); }, [](M& m, int entry) { m.selectedName = entry; })
            .answers(false, false)
            .range(-1, 96),
        P::meterParam(Id::Name,
                      [](M& m, wxString& text) {
                          // An index outside the table gives an empty text. Reading uses the
                          // selection up, so each name needs a new SelectName first.
                          const int k = m.selectedName;
                          text = k >= 0 && k < qvNoteTable::kNotes ? wxString::FromUTF8(m.tracker.table.entries[k].name)
                                                                  : wxString();
                          m.selectedName = -1;
                      }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
void utl_tuner<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    tracker.prepare(this->getSampleRate(), this->record.reference);
    this->replayParams({qvTunerId::Silence});
}

template <typename T, int Q>
void utl_tuner<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    qvTunerPass(this->getPanel() != nullptr, channels, count, channelCount, silenced, [this](T* x, int n, int c) {
        // Channel 1 is never measured, but the pass still silences it when the tuner mutes.
        if (c == 0)
            for (int i = 0; i < n; ++i) tracker.measure(x[i]);
    });
}

void utl_tuner_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<utl_tuner>(stock); }

template class qvPitchTracker<float, 0>;
template class qvPitchTracker<double, 1>;
template class utl_tuner<float, 0>;
template class utl_tuner<double, 1>;
