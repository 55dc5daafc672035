// Shared helpers of the FFT convolution tests.
#pragma once

#include "primitives/qelConvolver/qelFftConv.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace fftconvtest {

template <typename T>
using Conv = qelcFFTConvolver<T, std::is_same<T, double>::value ? 1 : 0, 9, 512>;
constexpr int kN = 512;
constexpr int kB = 256;
constexpr double kTargetRms = 0.0017398195;

inline std::vector<float> noise(int n, unsigned seed, float level = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v) x = dist(rng);
    return v;
}

// A decaying noise impulse whose first and last samples lie above both trim levels,
// so that preparation keeps every frame.
inline std::vector<float> decayingImpulse(int frames, unsigned seed)
{
    std::vector<float> h = noise(frames, seed);
    for (int i = 0; i < frames; i++) h[static_cast<size_t>(i)] *= std::exp(-3.0f * i / frames);
    h.front() = 0.9f;
    h.back() = 0.05f;
    return h;
}

inline std::vector<double> normalised(const std::vector<float>& h)
{
    double energy = 0;
    for (float v : h) energy += static_cast<double>(v) * v;
    const double rms = std::sqrt(energy / static_cast<double>(h.size()));
    std::vector<double> out(h.size());
    for (size_t i = 0; i < h.size(); i++) out[i] = h[i] * kTargetRms / rms;
    return out;
}

// The prepared impulse of channel c, read back from its partition spectra and
// divided by the partition scale 22050 / rate / N.
template <typename T, typename C>
std::vector<double> preparedImpulse(const C& conv, int c, double rate)
{
    FFTReal<double> fft(kN);
    std::vector<double> spectrum(kN), time(kN), out;
    const double scale = 22050.0 / rate / kN;
    for (int p = 0; p < conv.getHeadPartitionCount(); p++) {
        const T* slot = conv.getImpulsePartition(c, p);
        for (int i = 0; i < kN; i++) spectrum[static_cast<size_t>(i)] = slot[i];
        fft.do_ifft(spectrum.data(), time.data());
        for (int i = 0; i < kB; i++) out.push_back(time[static_cast<size_t>(i)] / kN / scale);
    }
    out.resize(std::min(out.size(), static_cast<size_t>(conv.getPreparedFrames())));
    return out;
}

inline double rms(const std::vector<double>& v)
{
    double e = 0;
    for (double x : v) e += x * x;
    return v.empty() ? 0.0 : std::sqrt(e / static_cast<double>(v.size()));
}

}  // namespace fftconvtest
