// Measuring filters with steady sines.
#pragma once

#include <cmath>
#include <complex>
#include <functional>

namespace filtertest {

constexpr double kPi = 3.14159265358979323846;

// Gain of a per-sample step at hz: a sine runs for settle samples, then the
// output's component at hz is taken over measure samples (whole cycles when
// hz * measure / rate is an integer).
template <typename T>
double measureGain(const std::function<T(T)>& step, double hz, double rate, int settle = 20000, int measure = 44100)
{
    const double w = 2.0 * kPi * hz / rate;
    for (int n = 0; n < settle; n++) step(static_cast<T>(std::sin(w * n)));
    std::complex<double> acc = 0;
    for (int n = settle; n < settle + measure; n++) {
        const double y = static_cast<double>(step(static_cast<T>(std::sin(w * n))));
        acc += y * std::polar(1.0, -w * n);
    }
    return 2.0 * std::abs(acc) / measure;
}

// |H| of (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) at hz.
inline double biquadGain(double b0, double b1, double b2, double a1, double a2, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

inline double toDb(double g)
{
    return 20.0 * std::log10(g);
}

}  // namespace filtertest
