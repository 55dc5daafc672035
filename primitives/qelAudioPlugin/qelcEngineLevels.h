// The engine's chain level range and audio helpers, shared by its source files.
#pragma once

#include "primitives/qelBase/qelTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <type_traits>

namespace qelcEngine {

constexpr double kChainLevelLimitDb = 32.0;  // the range of the two chain level parameters

// The engine's clock for noting when blocks arrive, in nanoseconds: the
// monotonic clock as the kernel last ticked it (within a few milliseconds), a
// tenth of the cost of a precise reading per block.
inline long long engineClockNs() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

template <typename T>
inline T absOf(T v) noexcept
{
    return v < T(0) ? -v : v;
}

// Interleaved host pairs (left, right, left, ...) into the engine's two buffers.
template <typename T>
inline void splitPairs(const float* in, T* left, T* right, int n) noexcept
{
    typedef float F4 __attribute__((vector_size(16)));
    typedef T T4 __attribute__((vector_size(4 * sizeof(T))));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        F4 p, q;
        std::memcpy(&p, in + 2 * i, sizeof p);
        std::memcpy(&q, in + 2 * i + 4, sizeof q);
        const T4 l = __builtin_convertvector(__builtin_shufflevector(p, q, 0, 2, 4, 6), T4);
        const T4 r = __builtin_convertvector(__builtin_shufflevector(p, q, 1, 3, 5, 7), T4);
        std::memcpy(left + i, &l, sizeof l);
        std::memcpy(right + i, &r, sizeof r);
    }
    for (; i < n; ++i) {
        left[i] = static_cast<T>(in[2 * i]);
        right[i] = static_cast<T>(in[2 * i + 1]);
    }
}

// The engine's two buffers back into interleaved host pairs.
template <typename T>
inline void joinPairs(const T* left, const T* right, float* out, int n) noexcept
{
    typedef float F4 __attribute__((vector_size(16)));
    typedef T T4 __attribute__((vector_size(4 * sizeof(T))));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        T4 l, r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        const F4 a = __builtin_convertvector(l, F4), b = __builtin_convertvector(r, F4);
        const F4 p = __builtin_shufflevector(a, b, 0, 4, 1, 5), q = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        std::memcpy(out + 2 * i, &p, sizeof p);
        std::memcpy(out + 2 * i + 4, &q, sizeof q);
    }
    for (; i < n; ++i) {
        out[2 * i] = static_cast<float>(left[i]);
        out[2 * i + 1] = static_cast<float>(right[i]);
    }
}

// The chain level a gain is made from: the stored value within the parameter's range,
// a non-finite one as 0 dB, whatever a program, host or controller handed in.
// kQelMinusInfDb (mute) passes unchanged.
template <typename T>
T usableChainLevelDb(T dB)
{
    if (dB == static_cast<T>(kQelMinusInfDb)) return dB;
    if (!std::isfinite(dB)) return T(0);
    return std::clamp(dB, static_cast<T>(-kChainLevelLimitDb), static_cast<T>(kChainLevelLimitDb));
}

}  // namespace qelcEngine
