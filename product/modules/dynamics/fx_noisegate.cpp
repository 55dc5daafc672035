/*
 * Gates a block in place by picking, for each sample and band, one of 1000 precomputed biquads and
 * running the signal through the four bands in turn. calculateCF fills the coefficient tables from
 * the record, setThreshold or learn sets the levels that scale an envelope to a table position,
 * and process only looks up and filters. The parameter rows tie record changes to these calls.
 * Tables, levels and envelopes all live in the chain, so prepare must run first and the thresholds
 * must be sent after it.
 */
#include "product/modules/dynamics/fx_noisegate.h"

#include "primitives/qelBase/qelFloatModes.h"
#include "primitives/qelBase/qelLog.h"

#include <cmath>

namespace {
// Band constants, one column per band.
const float kSplitHz[4] = {10000.0f, 750.0f, 200.0f, 1000.0f};
const int kSplitType[4] = {QEL_GF_LP, QEL_GF_BP, QEL_GF_LP, QEL_GF_BP};
// Band 1's gate moves its cutoff with the position; the other three keep their frequency and move
// their gain.
const int kGateType[4] = {QEL_GF_LP, QEL_GF_EQ, QEL_GF_LS, QEL_GF_EQ};
const float kGateHz[3] = {750.0f, 200.0f, 0.0f};  // bands 2 and 3; band 4 from the record
constexpr float kQ = 0.5f;
}  // namespace

// The later assignments win: range 10, band 4 at 3500 Hz, and a depth of 0 dB for band 4, whose
// gate is therefore flat at every position until a depth is set.
void qvNoiseGateFactorySettings(PRESET_FX_NOISEGATE& r)
{
    r.range = 1.0f;
    r.unused4 = 1.0f;
    r.unused8 = 1.0f;
    r.band4Frequency = 1.0f;
    for (auto& t : r.threshold) t = 2.0f;
    r.unused32 = -16.0f;
    for (auto& d : r.depthDb) d = -16.0f;
    r.range = 10.0f;
    r.band4Frequency = 3500.0f;
    r.depthDb[2] = 0.0f;
}

// Knob 0 gives baseLevel itself, 5 about 31.6 times it and 10 a thousand times it. baseLevel must
// be above 0, since the span divides by it.
double qvNoiseGateLevel(float baseLevel, float knob)
{
    const float span = 1000.0f * baseLevel / baseLevel;
    return static_cast<double>(baseLevel) * std::exp(static_cast<double>(knob / 10.0f) * std::log(static_cast<double>(span)));
}

template <typename T, int P>
void qvNoiseGateChain<T, P>::setThreshold(int band, float knob)
{
    level[band] = static_cast<T>(qvNoiseGateLevel(baseLevel[band], knob));
    // The inverse lets the audio path multiply instead of divide; a level of 0 takes 1 so that no
    // infinity gets in.
    inverse[band] = level[band] > T(0) ? T(1) / level[band] : T(1);
}

// The order b0, b1, b2, a1, a2 is the one process indexes, where the two a terms are subtracted.
template <typename T, int P>
void qvNoiseGateChain<T, P>::copyDesign(const qelcGenfilter<T, P>& f, int band, int position)
{
    T* c = table[band][position];
    c[0] = f.nb0;
    c[1] = f.nb1;
    c[2] = f.nb2;
    c[3] = f.na1;
    c[4] = f.na2;
}

template <typename T, int P>
void qvNoiseGateChain<T, P>::calculateCF(const PRESET_FX_NOISEGATE& r, int band)
{
    const T fs = sampleRate;
    // Range law: how far band 1's low pass closes.
    const float range = r.range;
    // g falls from 1 at range 0 to 0 at range 10. At 44100 Hz, range 5 gives about 0.095, a closed
    // cutoff near 2100 Hz; above roughly 6.4 the 1000 Hz floor below takes over.
    T g = T((std::exp((10.0f - range) * 0.1f * 4.5f) - 1.0f) / (std::exp(4.5f) - 1.0f));
    g = g > T(1) ? T(1) : (g > T(0) ? g : T(0));
    const T half = fs * T(0.5);
    const T start = fs * g * T(0.5) > T(1000) ? fs * g * T(0.5) : T(1000);
    // Range 10 at 44100 Hz steps by 21.05 Hz, so position 999 ends one step short of half the
    // rate. At range 0 the step is 0 and all positions are equally open.
    const T step = (half - start) / T(kPositions);

    qelcGenfilter<T, P> f;
    f.setSamplerate(fs);
    if (band == 0 || band == -1) {
        f.setType(kGateType[0]);
        f.setQ(T(kQ));
        T hz = start;
        for (int i = 0; i < kPositions; ++i) {
            f.setFreq(hz);
            copyDesign(f, 0, i);
            hz += step;
        }
    }
    for (int b = 1; b < kBands; ++b) {
        if (band != b && band != -1) continue;
        const float depth = r.depthDb[b - 1];
        f.setType(kGateType[b]);
        f.setQ(T(kQ));
        f.setFreq(T(b == 3 ? static_cast<float>(r.band4Frequency) : kGateHz[b - 1]));
        for (int i = 0; i < kPositions; ++i) {
            // Position 0 gets 0.999 of the depth and position 999 exactly 0 dB, so a fully open
            // band passes unchanged.
            f.setDB(T(depth) * T(999 - i) * T(0.001));
            copyDesign(f, b, i);
        }
        // Band 4's detector and the audition share these filters, so they have to follow the
        // gate's frequency.
        if (b == 3) {
            for (auto& s : split) {
                s[3].setSamplerate(fs);
                s[3].setFreq(T(static_cast<float>(r.band4Frequency)));
                s[3].setType(QEL_GF_BP);
                s[3].setQ(T(kQ));
            }
        }
    }
}

template <typename T, int P>
void qvNoiseGateChain<T, P>::prepare(const PRESET_FX_NOISEGATE& r, T rate)
{
    sampleRate = rate;
    countdown = -1;
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < kBands; ++k) {
            meter[c][k] = 1;
            envelope[c][k] = 0;
            split[c][k].setSamplerate(rate);
            split[c][k].setFreq(T(kSplitHz[k]));
            split[c][k].setType(kSplitType[k]);
            split[c][k].setQ(T(kQ));
        }
    }
    for (int k = 0; k < kBands; ++k) {
        const float base = k == 2 ? 0.9998f : 0.999f;
        // Raising the base to 44100 / rate keeps the decay time the same at any rate: 0.999
        // becomes about 0.9995 at 88200 Hz. Band 3 decays about five times slower than the others.
        coefficient[k] = static_cast<T>(std::pow(static_cast<double>(base), 44100.0 / static_cast<double>(rate)));
    }
    // Has to come last: it needs sampleRate and replaces the 1000 Hz just given to band 4's split
    // filters with the record's frequency.
    calculateCF(r, -1);
}

template <typename T, int P>
void qvNoiseGateChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // Low resonant sections: their silence decays to exact zeros only with
    // gradual underflow (qelAudioFloatModes).
    const qelAudioFloatModes gradualUnderflow(false);
    const bool audition = countdown > 0;
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* d = channels[c].getData();
        // Audition runs only band 4's split filter; envelopes, meters and gate states hold their
        // values meanwhile.
        if (audition) {
            for (int i = 0; i < count; ++i)
                d[i] = qvCheckedOutput(split[c][3].inline_process_2nd_denorm(d[i], 0), nonFiniteOutput);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            T s = d[i];
            for (int k = 0; k < kBands; ++k) {
                const T u = split[c][k].inline_process_2nd_denorm(s, 0);
                // The envelope smooths the absolute difference between the band's input and its
                // split filter's output.
                T e = qelFlushDenorm(envelope[c][k] * coefficient[k] + std::abs(s - u) * (T(1) - coefficient[k]));
                // A non-finite envelope starts again from 0 rather than latching.
                if (!(std::abs(e) <= std::numeric_limits<T>::max())) e = 0;
                envelope[c][k] = e;
                // With level 0.0004 and envelope 0.0001, n is 0.25 and the position 249; a depth
                // of -16 dB then gives -12 dB.
                const T n = e > level[k] ? T(1) : e * inverse[k];
                meter[c][k] = n;
                const T p = n * T(999);
                // Keeps the index inside the table; a NaN fails the first comparison and lands on
                // 0.
                const int position = p >= T(0) ? (p < T(999) ? static_cast<int>(p) : 999) : 0;
                const T* b = table[k][position];
                T* z = gateState[c][k];
                // Direct form I: the state holds past inputs and outputs, not values tied to one
                // design, so the table row can change on every sample.
                const T y = qelFlushDenorm(b[0] * s + b[1] * z[0] + b[2] * z[1] - b[3] * z[2] - b[4] * z[3]);
                z[1] = z[0];
                z[0] = s;
                z[3] = z[2];
                z[2] = y;
                // The next band's detector and gate both work on this band's output.
                s = y;
            }
            d[i] = qvCheckedOutput(s, nonFiniteOutput);
        }
    }
    // Counts down by whole blocks: at 44100 Hz, 88200 samples in blocks of 512 last 173 blocks,
    // the last one auditioned in full. An idle -1 stays at -1.
    countdown = countdown - count >= 0 ? countdown - count : -1;
}

template <typename T, int Q>
void fx_noisegate<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    // The thresholds live in the chain: re-sent after its set-up, which may have rebuilt it.
    this->prepareChain();
    this->replayParams({kQvIdGateThreshold1, kQvIdGateThreshold2, kQvIdGateThreshold3, kQvIdGateThreshold4});
}

template <typename T, int Q>
void fx_noisegate<T, Q>::learn()
{
    PRESET_FX_NOISEGATE& r = this->record;
    auto& chain = this->chain;
    for (int k = 0; k < 4; ++k) {
        const float base = chain.baseLevel[k];
        // The threshold goes 25 times, about 28 dB, above the louder channel's present envelope.
        const T l = T(25) * chain.learnEnvelope(k);
        chain.level[k] = l;
        chain.inverse[k] = l > T(0) ? T(1) / l : T(1);
        const float span = std::log(1000.0f * base / base);
        // Inverts qvNoiseGateLevel: base 0.0003 and envelope 0.00012 give l = 0.003, ten times the
        // base, so knob 3.33, which the halving below turns into 1.67.
        r.threshold[k] = static_cast<float>(10.0 * std::log(static_cast<double>(l) / base) / span);
        // On silence this is minus infinity, which cleans to 0.5.
        if (k < 3) r.threshold[k] = static_cast<float>(r.threshold[k]) * 0.5f;
    }
    for (int k = 0; k < 4; ++k)
        this->paramToCore(kQvIdGateThreshold1 + k, static_cast<float>(r.threshold[k]));
    // Written straight to the record, so the tables are rebuilt here; band 1 now closes down to
    // 1000 Hz.
    r.range = 10.0f;
    chain.calculateCF(r, -1);
}

namespace {
// Ids with no record word: 47 answers and does nothing; learn (48) reads released.
qvFieldSet noField(const PRESET_FX_NOISEGATE&) { return qvFields(); }
qvFieldSet releasedButton(const PRESET_FX_NOISEGATE&)
{
    qvFieldSet s;
    s.readsZero = true;
    return s;
}
}  // namespace

template <typename T, int Q>
qvParamTable<fx_noisegate<T, Q>> fx_noisegate<T, Q>::paramTable()
{
    using M = fx_noisegate<T, Q>;
    using R = PRESET_FX_NOISEGATE;
    using P = qvParams<M>;
    // Ignores the value passed and reads the record, which must already hold the new depth.
    const auto allTables = [](M& m, float) { m.chain.calculateCF(m.record, -1); };
    // The rows are static and shared by all instances, so their functions capture nothing and
    // reach the module through m. The gate meters show the first channel only.
    static const qvParamRow<M> rows[] = {
        P::floatParam(kQvIdGateRange, offsetof(R, range), [](M& m, float) { m.chain.calculateCF(m.record, 0); })
            .range(0, 10),  // the panel's range knob
        P::floatParam(kQvIdGateNothing, &noField).range(0, 10),
        P::switchParam(kQvIdGateLearn, &releasedButton,
                       [](M& m, bool on) {
                           if (on) m.learn();
                       }),
        P::floatParam(kQvIdGateThreshold1, offsetof(R, threshold[0]), [](M& m, float v) { m.chain.setThreshold(0, v); }),
        P::floatParam(kQvIdGateThreshold2, offsetof(R, threshold[1]),
                      [](M& m, float v) { m.chain.setThreshold(1, v); }),
        P::floatParam(kQvIdGateThreshold3, offsetof(R, threshold[2]),
                      [](M& m, float v) { m.chain.setThreshold(2, v); }),
        P::floatParam(kQvIdGateThreshold4, offsetof(R, threshold[3]), [](M& m, float v) { m.chain.setThreshold(3, v); }),
        P::floatParam(kQvIdGateFrequency, offsetof(R, band4Frequency),
                      [](M& m, float) {
                          // The rate comes first because both the audition's length and the filter
                          // designs depend on it. Each call restarts the two seconds.
                          m.chain.sampleRate = m.rate();
                          m.chain.startAudition();
                          m.chain.calculateCF(m.record, 3);
                      }).smoothed(kQvSmoothMs, kQvDesignStep),
        P::floatParam(kQvIdGateDepth2, offsetof(R, depthDb[0]), allTables),
        P::floatParam(kQvIdGateDepth3, offsetof(R, depthDb[1]), allTables),
        P::floatParam(kQvIdGateDepth4, offsetof(R, depthDb[2]), allTables),
        P::meterParam(kQvIdGateMeter1, [](M& m) { return static_cast<float>(m.chain.meter[0][0]); }),
        P::meterParam(kQvIdGateMeter1 + 1, [](M& m) { return static_cast<float>(m.chain.meter[0][1]); }),
        P::meterParam(kQvIdGateMeter1 + 2, [](M& m) { return static_cast<float>(m.chain.meter[0][2]); }),
        P::meterParam(kQvIdGateMeter4, [](M& m) { return static_cast<float>(m.chain.meter[0][3]); }),
        P::meterParam(kQvIdGateAudition, [](M& m) { return m.chain.auditioning() ? 1.0f : 0.0f; }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool fx_noisegate<T, Q>::OnParamFromCore(int id, float& f, int& i, bool& b)
{
    // Only the boolean is filled in here; the return value remains the frame's.
    if (id == kQvIdGateAudition) b = this->chain.auditioning();
    return Frame::OnParamFromCore(id, f, i, b);
}

void fx_noisegate_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<fx_noisegate>(stock);
}

// The header declares these instantiations extern and the template bodies are here, so another
// type pair needs an entry in both places to link.
template class qvNoiseGateChain<float, 0>;
template class qvNoiseGateChain<double, 1>;
template class fx_noisegate<float, 0>;
template class fx_noisegate<double, 1>;
