// Measuring helpers shared by the circuit-block tests.
#pragma once

#include "tests/support/qvDsp.h"

#include <cmath>
#include <complex>

namespace circuittest {

// Complex response of a per-sample step at an integer frequency: half a second
// of settling, then one whole second measured (an integer number of cycles).
template <typename T, typename Step>
std::complex<double> measure(Step&& step, double hz, int rate)
{
    return qvdsp::sineResponse<T>(step, hz, rate, 22050, rate);
}

// Responses of the general filter's first-order designs at the corner fc
// (already limited to 0.49 of the rate) and gain g.
inline std::complex<double> onePoleLowPass(double fc, double g, double hz, double rate)
{
    const double p = std::exp(-static_cast<double>(6.283f) * fc / rate);
    const double b0 = g * (1 - p) / (1 + static_cast<double>(0.12f));
    const auto zi = qvdsp::zInverse(hz, rate);
    return b0 * (1.0 + static_cast<double>(0.12f) * zi) / (1.0 - p * zi);
}

inline std::complex<double> onePoleHighPass(double fc, double g, double hz, double rate)
{
    const double p = std::exp(-static_cast<double>(6.283f) * fc / rate);
    const double b0 = g * (1 + p) * 0.5;
    const auto zi = qvdsp::zInverse(hz, rate);
    return b0 * (1.0 - zi) / (1.0 - p * zi);
}

}  // namespace circuittest
