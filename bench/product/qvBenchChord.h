// The engine benchmarks' test signal: a decaying three-note chord repeated
// every second, as floats at rate.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

inline std::vector<float> qvBenchChord(double rate, size_t frames)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        x[i] = static_cast<float>(0.2 * std::exp(-2.0 * std::fmod(t, 1.0)) *
                                  (std::sin(2 * M_PI * 82.41 * t) + std::sin(2 * M_PI * 123.47 * t) +
                                   std::sin(2 * M_PI * 164.81 * t)));
    }
    return x;
}
