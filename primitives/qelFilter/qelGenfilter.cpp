/*
 * Turns one set of filter parameters into the coefficients of a biquad and a first-order section,
 * and runs either section over blocks of samples. Each setter or set-up stores its parameters and
 * calls redesign(), which runs design() and then copies the results into the register-wide form
 * the pair steps read. design() clamps the stored values, derives the trigonometry once, lets the
 * function of the filter's type fill both sections, and replaces non-finite results by a flat
 * gain. The sample history is separate from the design, so parameters can change mid-stream
 * without clearing it.
 */
#include "primitives/qelFilter/qelGenfilter.h"

#include "primitives/qelBase/qelQuotient.h"

#include <cmath>
#include <limits>

namespace {

// Design constants are the single-precision values of their decimals, widened
// to double in the double block.
template <typename T>
struct GenfilterConst {
    // Every corner goes through this shortened value: a quarter of the sample rate gives omega
    // 1.57075, not 1.570796. More digits would shift all coefficients slightly.
    static constexpr T twoPi = T(6.283f);
    static constexpr T freqCap = T(0.49f);
    static constexpr T qFloor = T(0.05f);
    static constexpr T shelfLow = T(0.5f);
    static constexpr T shelfHigh = T(1.9f);
    static constexpr T zeroAt = T(0.12f);
    // Divisor that brings the low pass's first-order section to its DC gain. In double the sum
    // keeps bits of 0.12f that the literal 1.12f has already rounded off.
    static constexpr T onePlusZero = std::is_same<T, float>::value ? T(1.12f) : T(1) + T(0.12f);
};

// Lowest frequency the design uses; below it (or for 0, negative or NaN values)
// the first-order shelves would divide by zero.
constexpr double kMinDesignHz = 0.01;
// Rate used for the design when the stored rate is 0, negative or not finite.
constexpr double kFallbackRate = 44100.0;

template <typename T>
inline T dExp(T v)
{
    return static_cast<T>(std::exp(static_cast<double>(v)));
}

// The level is narrowed to float even in the double block, so dB values closer than a float step
// give the same gain.
template <typename T>
inline T levelGain(T dB)
{
    return static_cast<T>(qelDbToGain(static_cast<float>(dB)));
}

// Decides only whether design() limits Q and slope to 0.5..1.9. LPM and HPM count here although
// designFamily() gives them pass-filter coefficients.
inline bool isShelfFamily(int type)
{
    return type == QEL_GF_LS || type == QEL_GF_HS || type == QEL_GF_LSM || type == QEL_GF_HSM || type == QEL_GF_LPM ||
           type == QEL_GF_HPM;
}


// What every family's design reads: the corner, the level and the corner's
// trigonometry as design() derived them.
template <typename T>
struct DesignPoint {
    int type;
    T f, rate, dB;  // corner in Hz (at least kMinDesignHz), design rate, band gain in dB
    T A;            // amplitude: sqrt of the band gain as a factor
    T s, c;         // sine and cosine of omega
    T alpha, beta, omega;
    T G;  // overall gain
};

// A family's two sections: the biquad (nb over na) and the first-order one
// (pole p1, zeros q0 and q1). The defaults leave the first-order section a wire.
template <typename T>
struct DesignSections {
    // No defaults: each family function must write all six values, because design() reads them
    // unconditionally. They exclude the overall gain, which design() applies to nb afterwards.
    T nb[3], na[3];
    // Peak, notch and band pass keep these values, so for them the overall gain reaches the biquad
    // only.
    T p1 = 0, q0 = 1, q1 = 0;
};

// At the corner the response is (alpha * A) / (alpha / A) = A * A, the full band gain: +20 dB
// gives A = 3.162 and a factor of 10. At DC and at half the sample rate both polynomials agree, so
// the gain there is 1.
template <typename T>
void designPeak(const DesignPoint<T>& d, DesignSections<T>& out)
{
    out.nb[0] = T(1) + d.alpha * d.A;
    out.nb[1] = T(-2) * d.c;
    out.nb[2] = T(1) - d.alpha * d.A;
    out.na[0] = T(1) + qelIeeeQuotient(d.alpha, d.A);
    out.na[1] = T(-2) * d.c;
    out.na[2] = T(1) - qelIeeeQuotient(d.alpha, d.A);
}

// The resonant denominator the pass, notch and band forms share.
template <typename T>
void resonantPoles(const DesignPoint<T>& d, DesignSections<T>& out)
{
    out.na[0] = T(1) + d.alpha;
    out.na[1] = T(-2) * d.c;
    out.na[2] = T(1) - d.alpha;
}

template <typename T>
void designLowPass(const DesignPoint<T>& d, DesignSections<T>& out)
{
    using K = GenfilterConst<T>;
    // The numerator has a double zero at half the sample rate, and its sum 2 (1 - c) equals the
    // denominator's, which makes the DC gain 1.
    out.nb[0] = (T(1) - d.c) * T(0.5);
    out.nb[1] = T(1) - d.c;
    out.nb[2] = (T(1) - d.c) * T(0.5);
    resonantPoles(d, out);
    out.p1 = dExp(-d.omega);
    // At DC the section yields q0 * (1 + 0.12) / (1 - p1), so this scaling makes that exactly the
    // overall gain, up to rounding.
    out.q0 = d.G * (T(1) - out.p1) / K::onePlusZero;
    out.q1 = K::zeroAt * out.q0;
}

template <typename T>
void designHighPass(const DesignPoint<T>& d, DesignSections<T>& out)
{
    // Mirror of the low pass: a double zero at DC and gain 1 at half the sample rate.
    out.nb[0] = (T(1) + d.c) * T(0.5);
    out.nb[1] = T(-1) - d.c;
    out.nb[2] = (T(1) + d.c) * T(0.5);
    resonantPoles(d, out);
    out.p1 = dExp(-d.omega);
    // Normalised at half the sample rate, where the section yields 2 * q0 / (1 + p1) = G. The
    // opposite q1 puts its zero at DC.
    out.q0 = d.G * (T(1) + out.p1) * T(0.5);
    out.q1 = -out.q0;
}

template <typename T>
void designNotch(const DesignPoint<T>& d, DesignSections<T>& out)
{
    // The zeros lie on the unit circle at omega, so the corner frequency itself is cancelled
    // completely.
    out.nb[0] = T(1);
    out.nb[1] = T(-2) * d.c;
    out.nb[2] = T(1);
    resonantPoles(d, out);
}

// Band pass with a 0 dB peak.
template <typename T>
void designBandPass(const DesignPoint<T>& d, DesignSections<T>& out)
{
    out.nb[0] = d.alpha;
    out.nb[1] = T(0);
    out.nb[2] = -d.alpha;
    resonantPoles(d, out);
}

// Low and high shelves, plain (LS, HS) and mid-gain (LSM, HSM).
template <typename T>
void designShelf(const DesignPoint<T>& d, DesignSections<T>& out)
{
    using K = GenfilterConst<T>;
    const T A = d.A, c = d.c, s = d.s, beta = d.beta;
    const bool low = d.type == QEL_GF_LS || d.type == QEL_GF_LSM;
    if (low) {
        // The biquad low shelf has gain A * A at DC and 1 at half the sample rate. The high shelf
        // below is the same form with c negated and the middle coefficients' signs flipped, which
        // swaps the two ends.
        out.nb[0] = A * ((A + T(1)) - (A - T(1)) * c + beta * s);
        out.nb[1] = T(2) * A * ((A - T(1)) - (A + T(1)) * c);
        out.nb[2] = A * ((A + T(1)) - (A - T(1)) * c - beta * s);
        out.na[0] = (A + T(1)) + (A - T(1)) * c + beta * s;
        out.na[1] = T(-2) * ((A - T(1)) + (A + T(1)) * c);
        out.na[2] = (A + T(1)) + (A - T(1)) * c - beta * s;
    } else {
        out.nb[0] = A * ((A + T(1)) + (A - T(1)) * c + beta * s);
        out.nb[1] = T(-2) * A * ((A - T(1)) + (A + T(1)) * c);
        out.nb[2] = A * ((A + T(1)) + (A - T(1)) * c - beta * s);
        out.na[0] = (A + T(1)) - (A - T(1)) * c + beta * s;
        out.na[1] = T(2) * ((A - T(1)) - (A + T(1)) * c);
        out.na[2] = (A + T(1)) - (A - T(1)) * c - beta * s;
    }

    const T f = d.f, dB = d.dB, G = d.G;
    T g, fz, fp, gainK;
    if (d.type == QEL_GF_LS || d.type == QEL_GF_HS) {
        // The first-order section is built as a gain step upwards in frequency, from gainK at DC
        // to about gainK * fp / fz above. A low shelf therefore uses the opposite level and gets
        // its DC gain from gainK = G / g, which returns the top end to G.
        g = levelGain(low ? -dB : dB);
        if (dB >= T(0)) {
            // Example for a high shelf with g = 2 and f = 1000: the zero goes to 500 Hz, the pole
            // stays at 1000 Hz, and the gain rises from G to about 2 G.
            fz = qelIeeeQuotient(f, g);
            fp = f;
        } else {
            // Equals f up to rounding for an ordinary g, but a g of 0 or infinity makes it NaN,
            // which leads design() to the flat gain. Shortening it to f would lose that.
            fz = qelIeeeQuotient(f, g) * g;
            fp = f * g;
        }
        gainK = low ? qelIeeeQuotient(G, g) : G;
    } else {
        // Half the level on each side centres the transition on f: with g = 2 and f = 1000 the
        // zero is at 500 Hz and the pole at 2000 Hz, a ratio of g * g. That is why the low shelf
        // divides by g * g.
        g = levelGain(low ? -dB * T(0.5) : dB * T(0.5));
        fz = qelIeeeQuotient(f, g);
        fp = f * g;
        gainK = low ? qelIeeeQuotient(G, g * g) : G;
    }
    const T z = dExp(-K::twoPi * fz / d.rate);
    out.p1 = dExp(-K::twoPi * fp / d.rate);
    // A zero at z = 1 (no corner left): the quotient is not finite and the
    // shelf becomes the flat gain design() falls back to.
    out.q0 = qelIeeeQuotient((T(1) - out.p1) * gainK, std::abs(z - T(1)));
    // With this q1 the DC gain (q0 + q1) / (1 - p1) comes out as gainK.
    out.q1 = -z * out.q0;
}

template <typename T>
void designFamily(const DesignPoint<T>& d, DesignSections<T>& out)
{
    switch (d.type) {
    case QEL_GF_EQ: designPeak(d, out); break;
    case QEL_GF_LS:
    case QEL_GF_LSM:
    case QEL_GF_HS:
    case QEL_GF_HSM: designShelf(d, out); break;
    // LPM and HPM share the plain pass designs; their shelf shape arises only in
    // inline_process_1stp, which blends the input back in by mixLevel.
    case QEL_GF_LP:
    case QEL_GF_LPM: designLowPass(d, out); break;
    case QEL_GF_HP:
    case QEL_GF_HPM: designHighPass(d, out); break;
    case QEL_GF_NOTCH: designNotch(d, out); break;
    // Takes the band pass; design() has already turned away codes outside 1..11.
    default: designBandPass(d, out); break;
    }
}

}  // namespace

// Falls from base squared at x = 0 to 1 at x = 1: with base 10, x = 0.5 gives 10. The base must be
// positive, and a NaN x passes through the clamp.
float logTaper(float x, float base)
{
    const float xc = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    const float lnBase = static_cast<float>(std::log(static_cast<double>(base)));
    return static_cast<float>(std::exp(static_cast<double>(2.0f * lnBase * (1.0f - xc))));
}

template <typename T, int P>
qelcGenfilter<T, P>::qelcGenfilter(int type, T rate)
    : sampleRate(rate), q(1), slope(1), bandGainDb(0), overallGain(1), mixLevel(0), filterType(type)
{
    switch (type) {
    case QEL_GF_EQ: frequency = 600; break;
    case QEL_GF_LS:
    case QEL_GF_LSM: frequency = 160; break;
    case QEL_GF_HS:
    case QEL_GF_HSM: frequency = 12000; break;
    default: frequency = 1000; break;
    }
    // The history arrays have no initialiser, so they must be cleared before the first sample is
    // run.
    resetHistory();
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::resetHistory() noexcept
{
    // Both sections keep their last input and output in x1 and y1, so one object should run only
    // one of the two sections on a channel.
    for (int c = 0; c < 2; c++) y2[c] = y1[c] = x2[c] = x1[c] = 0;
}

template <typename T, int P>
void qelcGenfilter<T, P>::redesign()
{
    // Only a note is left here; changeTogether() calls again once its setters are done.
    if (holdingDesign) {
        designHeld = true;
        return;
    }
    design();
    // Must follow design(). Otherwise the pair steps would go on with the previous coefficients
    // while the single-channel steps use the new ones.
    fillLanes();
}

template <typename T, int P>
void qelcGenfilter<T, P>::fillLanes() noexcept
{
    filled.fa1.fill(fa1);
    filled.fb0.fill(fb0);
    filled.fb1.fill(fb1);
    filled.nb0.fill(nb0);
    filled.nb1.fill(nb1);
    filled.nb2.fill(nb2);
    filled.na1.fill(na1);
    filled.na2.fill(na2);
    filled.mixLevel.fill(mixLevel);
}

template <typename T, int P>
void qelcGenfilter<T, P>::design()
{
    using K = GenfilterConst<T>;
    // Stays false when the type is out of range; computed still tells whether an earlier design
    // succeeded.
    valid = false;

    // Written as a negation so that a NaN also takes the floor. The limited value replaces the
    // stored q.
    if (!(q > K::qFloor)) q = K::qFloor;
    fb0 = 1;
    fa1 = 0;
    fb1 = 0;

    // The fallback serves this design only; the stored rate is kept as given.
    const T rate = (sampleRate > 0 && std::isfinite(sampleRate)) ? sampleRate : T(kFallbackRate);
    // The cap is written back, about 21609 Hz at 44100 Hz. Raising the rate later does not restore
    // a higher corner requested earlier.
    if (frequency >= K::freqCap * rate) frequency = K::freqCap * rate;
    const T f = frequency >= T(kMinDesignHz) ? frequency : T(kMinDesignHz);

    // Q is limited in a local copy, so the stored q survives a change to a non-shelf type, whereas
    // slope is limited in place.
    T qe = q;
    if (isShelfFamily(filterType)) {
        qe = qe < K::shelfHigh ? qe : K::shelfHigh;
        qe = qe > K::shelfLow ? qe : K::shelfLow;
        slope = slope < K::shelfHigh ? slope : K::shelfHigh;
        slope = slope > K::shelfLow ? slope : K::shelfLow;
    }

    const T dB = bandGainDb;
    // Beyond 1000 dB either way the biquad is designed as if for 0 dB. The first-order shelf still
    // receives the unlimited dB and relies on the finite check further down.
    const T dBa = (dB < T(-1000) || dB > T(1000)) ? T(0) : dB;
    // Square root of the gain factor, because the peak and shelf formulas apply A twice: +12 dB is
    // a factor of 3.98 and A is about 1.995.
    const T A = std::sqrt(static_cast<T>(std::pow(10.0, static_cast<double>(dBa / T(20)))));
    amplitude = A;
    omega = K::twoPi * f / rate;
    sinOmega = static_cast<T>(std::sin(static_cast<double>(omega)));
    cosOmega = static_cast<T>(std::cos(static_cast<double>(omega)));
    alpha = sinOmega / (T(2) * qe);
    const T r = qelIeeeQuotient(A * A + T(1), slope) - (A - T(1)) * (A - T(1));
    // A steep slope with a large gain makes r negative: A = 10 and slope 1.9 give 53.2 - 81. Zero
    // then stands in, which also covers a NaN.
    beta = r > T(0) ? std::sqrt(r) : T(0);

    // By now the first-order section is a wire, while the biquad keeps the coefficients it had
    // before the call.
    if (filterType < QEL_GF_EQ || filterType > QEL_GF_HPM) return;

    const T G = overallGain;
    const DesignPoint<T> point{filterType, f, rate, dB, A, sinOmega, cosOmega, alpha, beta, omega, G};
    DesignSections<T> sections;
    designFamily(point, sections);
    // A shelf whose level factor over- or underflows degenerates to a flat gain.
    if (qelAllFinite({sections.p1, sections.q0, sections.q1})) {
        fa1 = sections.p1;
        fb0 = sections.q0;
        fb1 = sections.q1;
    } else {
        fa1 = 0;
        fb0 = G;
        fb1 = 0;
    }

    // The blended step outputs mix * x + (1 - mix) * y. At unity overall gain the input passes
    // unchanged where y equals x, and is scaled by mix where the section fades out. A mix of 1
    // therefore passes the input.
    if (filterType == QEL_GF_LPM || filterType == QEL_GF_HPM) {
        const T mix = levelGain(dB) * G;
        mixLevel = std::isfinite(mix) ? mix : T(1);
    }

    b0 = sections.nb[0];
    b1 = sections.nb[1];
    b2 = sections.nb[2];
    a0 = sections.na[0];
    a1 = sections.na[1];
    a2 = sections.na[2];
    // The overall gain scales only the feed-forward terms; in the feedback it would move the
    // poles.
    nb0 = G * b0 / a0;
    nb1 = G * b1 / a0;
    nb2 = G * b2 / a0;
    // The biquad step subtracts na1 and na2, whereas the first-order step adds fa1, so the two
    // sign conventions must not be mixed.
    na1 = a1 / a0;
    na2 = a2 / a0;
    if (!qelAllFinite({nb0, nb1, nb2, na1, na2})) {
        // If one coefficient is not finite, all five are replaced together, leaving a plain gain
        // without feedback.
        nb0 = std::isfinite(G) ? G : T(0);
        nb1 = nb2 = na1 = na2 = 0;
    }
    valid = true;
    computed = true;
}

// A low shelf at 0 dB has equal biquad numerator and denominator, so it is flat; muting only sets
// the overall gain to 0. The filter reports type LS afterwards, and its rate becomes 44100.
template <typename T, int P>
void qelcGenfilter<T, P>::setupNONE(bool mute)
{
    sampleRate = 44100;
    frequency = 1000;
    bandGainDb = 0;
    q = slope = T(0.5);
    overallGain = mute ? T(0) : T(1);
    filterType = QEL_GF_LS;
    redesign();
}

// Resets the overall gain to 1, so a caller that wants another output gain must set it after the
// set-up call.
template <typename T, int P>
void qelcGenfilter<T, P>::assign(T rate, T freq, T dB, T qAndSlope, int type)
{
    sampleRate = rate;
    frequency = freq;
    bandGainDb = dB;
    q = slope = qAndSlope;
    overallGain = 1;
    filterType = type;
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::setupEQ(T rate, T freq, T dB, T v)
{
    assign(rate, freq, dB, v, QEL_GF_EQ);
}

template <typename T, int P>
void qelcGenfilter<T, P>::setupLS(T rate, T freq, T dB, T v)
{
    assign(rate, freq, dB, v, QEL_GF_LS);
}

template <typename T, int P>
void qelcGenfilter<T, P>::setupHS(T rate, T freq, T dB, T v)
{
    assign(rate, freq, dB, v, QEL_GF_HS);
}

template <typename T, int P>
void qelcGenfilter<T, P>::setupLSm(T rate, T freq, T dB, T v)
{
    assign(rate, freq, dB, v, QEL_GF_LSM);
}

template <typename T, int P>
void qelcGenfilter<T, P>::setupHSm(T rate, T freq, T dB, T v)
{
    assign(rate, freq, dB, v, QEL_GF_HSM);
}

template <typename T, int P>
void qelcGenfilter<T, P>::setupLPm(T rate, T freq, T dB, T v)
{
    assign(rate, freq, dB, v, QEL_GF_LPM);
}

template <typename T, int P>
void qelcGenfilter<T, P>::setupHPm(T rate, T freq, T dB, T v)
{
    assign(rate, freq, dB, v, QEL_GF_HPM);
}

template <typename T, int P>
void qelcGenfilter<T, P>::setupLP(T rate, T freq, T v)
{
    assign(rate, freq, T(0), v, QEL_GF_LP);
}

template <typename T, int P>
void qelcGenfilter<T, P>::setupHP(T rate, T freq, T v)
{
    assign(rate, freq, T(0), v, QEL_GF_HP);
}

template <typename T, int P>
void qelcGenfilter<T, P>::setupBP(T rate, T freq, T v)
{
    assign(rate, freq, T(0), v, QEL_GF_BP);
}


template <typename T, int P>
void qelcGenfilter<T, P>::setupAA(T rate)
{
    sampleRate = rate;
    // The corner is 0.375 of the rate, 16537.5 Hz at 44100 Hz, which stays below the 0.49 cap.
    frequency = rate * T(0.5f) * T(0.75f);
    bandGainDb = 0;
    q = slope = T(0.7f);
    overallGain = 1;
    filterType = QEL_GF_LP;
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::setType(int type)
{
    if (type == filterType) return;
    filterType = type;
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::setFreq(T hz)
{
    // Compares with the stored, possibly capped corner: repeating a request for 30000 Hz at a
    // 44100 Hz rate redesigns each time.
    if (hz == frequency) return;
    frequency = hz;
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::setDB(T dB)
{
    if (dB == bandGainDb) return;
    bandGainDb = dB;
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::setQ(T value)
{
    if (value == q) return;
    // Both are set from the same value, but design() limits them separately, so they can differ
    // afterwards.
    q = slope = value;
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::setGain(T gain)
{
    if (gain == overallGain) return;
    overallGain = gain;
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::setGain_in_DB(T dB)
{
    const T gain = levelGain(dB);
    if (gain == overallGain) return;
    overallGain = gain;
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::setSamplerate(T rate)
{
    if (rate == sampleRate) return;
    sampleRate = rate;
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::set(const GENFILTER_SET* record)
{
    if (record == nullptr) return;
    const int type = record->type;
    // The record holds no sample rate. Other types keep the current one, but this path sets 44100,
    // which then lasts until a call changes the rate.
    if (type == QEL_GF_NONE) {
        setupNONE(false);
        return;
    }
    bandGainDb = static_cast<float>(record->bandGainDb);
    frequency = static_cast<float>(record->frequency);
    overallGain = levelGain(static_cast<T>(static_cast<float>(record->gainDb)));
    q = slope = static_cast<float>(record->q);
    filterType = type;
    redesign();
}

template <typename T, int P>
void qelcGenfilter<T, P>::process2nd(const T* in, T* out, int count, int channel) noexcept
{
    // Each input is read before its output is written, so in and out may be the same buffer. The
    // history carries over from one call to the next.
    for (int i = 0; i < count; i++) out[i] = inline_process_2nd_denorm(in[i], channel);
}

template <typename T, int P>
void qelcGenfilter<T, P>::process1st(const T* in, T* out, int count, int channel) noexcept
{
    for (int i = 0; i < count; i++) out[i] = inline_process_1st_denorm(in[i], channel);
}

template <typename T, int P>
std::string qelcGenfilter<T, P>::getType(int type, int order)
{
    // The order matters only for the types that need a biquad; the other names ignore it.
    switch (type) {
    case QEL_GF_EQ:
        return order == 2 ? "Equalizer" : order == 1 ? "Equalizer (Not available for 1st order filters)" : "Error";
    case QEL_GF_LS:
    case QEL_GF_LSM:
    case QEL_GF_LPM: return "Low shelf";
    case QEL_GF_HS:
    case QEL_GF_HSM:
    case QEL_GF_HPM: return "High shelf";
    case QEL_GF_LP: return "Low pass";
    case QEL_GF_HP: return "High pass";
    case QEL_GF_NOTCH:
        return order == 2 ? "Notch" : order == 1 ? "Notch (Not available for 1st order filters)" : "Error";
    case QEL_GF_BP:
        return order == 2 ? "Band pass" : order == 1 ? "Band pass (Not available for 1st order filters)" : "Error";
    default: return "Error";
    }
}

// Maps 0 to 0 and 1 to 1 with a slow start: x = 0.5 gives 1 - ln 3.5 / ln 6, about 0.30. The
// logarithm needs x below 1.2.
template <typename T, int P>
T qelcGenfilter<T, P>::getLogA(T x)
{
    const T inner = (T(1) - x) * T(5) + T(1);
    return T(1) - static_cast<T>(std::log(static_cast<double>(inner))) / static_cast<T>(std::log(6.0));
}

// Same curve as getLogA but far more bent: x = 0.5 gives about 0.10. Here x must stay below 1.001.
template <typename T, int P>
T qelcGenfilter<T, P>::getLogB(T x)
{
    const T inner = (T(1) - x) * T(1000) + T(1);
    return T(1) - static_cast<T>(std::log(static_cast<double>(inner))) / static_cast<T>(std::log(1001.0));
}

// The member functions are defined in this source file, so only these two combinations link;
// another pairing of T and P needs its own line here.
template class qelcGenfilter<float, 0>;
template class qelcGenfilter<double, 1>;
