// Measuring blocks with steady sines: tone amplitudes, gains and harmonic content.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qvdsp {

constexpr double kPi = 3.14159265358979323846;

// A sample's bits, to compare results bit for bit (the sign of a zero counts).
template <typename T>
uint64_t bitsOf(T v)
{
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

// Amplitude ratio in dB.
inline double toDb(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// n samples of amplitude * sin(2 pi hz i / rate).
template <typename T>
std::vector<T> sine(double amplitude, double hz, double rate, size_t n)
{
    std::vector<T> x(n);
    for (size_t i = 0; i < n; i++)
        x[i] = static_cast<T>(amplitude * std::sin(2 * kPi * hz * static_cast<double>(i) / rate));
    return x;
}

// Complex amplitude of frequency hz in y[0..n) (single-bin DFT, phase taken from
// y[0]); a sine of amplitude a over whole cycles gives magnitude a.
template <typename T>
std::complex<double> toneAt(const T* y, size_t n, double hz, double rate)
{
    std::complex<double> sum = 0;
    for (size_t i = 0; i < n; i++)
        sum += static_cast<double>(y[i]) * std::polar(1.0, -2 * kPi * hz * static_cast<double>(i) / rate);
    return sum * 2.0 / static_cast<double>(n);
}

// The same over y[start..].
template <typename T>
std::complex<double> toneAt(const std::vector<T>& y, size_t start, double hz, double rate)
{
    return toneAt(y.data() + start, y.size() - start, hz, rate);
}

// Amplitude of frequency hz in y[0..n) (whole cycles give the sine's amplitude).
template <typename T>
double amplitudeAt(const T* y, size_t n, double hz, double rate)
{
    return std::abs(toneAt(y, n, hz, rate));
}

// The same over y[start..].
template <typename T>
double amplitudeAt(const std::vector<T>& y, size_t start, double hz, double rate)
{
    return amplitudeAt(y.data() + start, y.size() - start, hz, rate);
}

// Harmonic k of a sine at hz against its fundamental in y[start..], in dB.
template <typename T>
double harmonicDb(const std::vector<T>& y, size_t start, double hz, int k, double rate)
{
    return toDb(amplitudeAt(y, start, hz * k, rate) / amplitudeAt(y, start, hz, rate));
}

// Harmonic distortion of a sine at hz in y[0..n): harmonics 2..highest
// (power sum) against the fundamental, in dB.
template <typename T>
double thdDb(const T* y, size_t n, double hz, double rate, int highest = 9)
{
    double power = 0;
    for (int k = 2; k <= highest; k++) {
        const double a = amplitudeAt(y, n, hz * k, rate);
        power += a * a;
    }
    return toDb(std::sqrt(power) / amplitudeAt(y, n, hz, rate));
}

// The same over y[start..].
template <typename T>
double thdDb(const std::vector<T>& y, size_t start, double hz, double rate, int highest = 9)
{
    return thdDb(y.data() + start, y.size() - start, hz, rate, highest);
}

// Amplitude of a sine of known frequency (cycles per sample) in y[start..], by a
// least-squares fit of sine and cosine: needs no whole number of cycles.
template <typename T>
double fitAmplitude(const std::vector<T>& y, size_t start, double frequency)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t n = start; n < y.size(); ++n) {
        const double s = std::sin(2 * kPi * frequency * static_cast<double>(n));
        const double c = std::cos(2 * kPi * frequency * static_cast<double>(n));
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += static_cast<double>(y[n]) * s;
        yc += static_cast<double>(y[n]) * c;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// Complex gain at hz of a per-sample step y = step(x): a unit sine runs through
// the step for settle samples, then for count more over which the output is
// correlated with sine and cosine (whole cycles when hz * count / rate is an
// integer). The magnitude is the gain, the argument the phase lead.
template <typename T, typename Step>
std::complex<double> sineResponse(Step&& step, double hz, double rate, int settle, int count)
{
    const double w = 2.0 * kPi * hz / rate;
    for (int n = 0; n < settle; ++n) step(static_cast<T>(std::sin(w * n)));
    double re = 0, im = 0;
    for (int n = 0; n < count; ++n) {
        const double phase = w * (n + settle);
        const double y = static_cast<double>(step(static_cast<T>(std::sin(phase))));
        re += y * std::sin(phase);
        im += y * std::cos(phase);
    }
    return {2.0 * re / count, 2.0 * im / count};
}

// z^-1 on the unit circle at hz.
inline std::complex<double> zInverse(double hz, double rate)
{
    return std::polar(1.0, -2.0 * kPi * hz / rate);
}

// |H| of (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) at hz.
inline double biquadGain(double b0, double b1, double b2, double a1, double a2, double hz, double rate)
{
    const std::complex<double> z1 = zInverse(hz, rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

}  // namespace qvdsp
