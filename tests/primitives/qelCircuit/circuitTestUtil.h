// Measuring helpers shared by the circuit-block tests.
#pragma once

#include <cmath>
#include <complex>

namespace circuittest {

constexpr double kPi = 3.14159265358979323846;

// Complex response of a per-sample step at an integer frequency: a sine runs
// through the step for settle samples, then for a whole second, over which the
// output is correlated with sine and cosine (an integer number of cycles).
template <typename T, typename Step>
std::complex<double> measure(Step&& step, double hz, int rate, int settle = 22050)
{
    const double w = 2.0 * kPi * hz / rate;
    for (int n = 0; n < settle; ++n) step(static_cast<T>(std::sin(w * n)));
    double re = 0, im = 0;
    for (int n = 0; n < rate; ++n) {
        const double phase = w * (n + settle);
        const double y = static_cast<double>(step(static_cast<T>(std::sin(phase))));
        re += y * std::sin(phase);
        im += y * std::cos(phase);
    }
    return {2.0 * re / rate, 2.0 * im / rate};
}

inline double toDb(double magnitude)
{
    return 20.0 * std::log10(magnitude);
}

// z^-1 on the unit circle at hz.
inline std::complex<double> zInverse(double hz, double rate)
{
    return std::polar(1.0, -2.0 * kPi * hz / rate);
}

// Responses of the general filter's first-order designs at the corner fc
// (already limited to 0.49 of the rate) and gain g.
inline std::complex<double> onePoleLowPass(double fc, double g, double hz, double rate)
{
    const double p = std::exp(-static_cast<double>(6.283f) * fc / rate);
    const double b0 = g * (1 - p) / (1 + static_cast<double>(0.12f));
    const auto zi = zInverse(hz, rate);
    return b0 * (1.0 + static_cast<double>(0.12f) * zi) / (1.0 - p * zi);
}

inline std::complex<double> onePoleHighPass(double fc, double g, double hz, double rate)
{
    const double p = std::exp(-static_cast<double>(6.283f) * fc / rate);
    const double b0 = g * (1 + p) * 0.5;
    const auto zi = zInverse(hz, rate);
    return b0 * (1.0 - zi) / (1.0 - p * zi);
}

}  // namespace circuittest
