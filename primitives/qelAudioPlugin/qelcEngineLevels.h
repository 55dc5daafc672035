// The engine's level law and the chain levels' range, shared by its source files.
#pragma once

#include "primitives/qelBase/qelTypes.h"

#include <algorithm>
#include <cmath>

namespace qelcEngine {

constexpr double kLevelLaw = 8.656;          // dB = 8.656 * ln(gain)
constexpr double kChainLevelLimitDb = 32.0;  // the range of the two chain level parameters

template <typename T>
inline T absOf(T v) noexcept
{
    return v < T(0) ? -v : v;
}

// The largest |x[i]| of n values and start (the same answer as one running
// maximum; four keep the comparisons from waiting on each other).
template <typename T>
inline T peakOf(const T* x, int n, T start) noexcept
{
    T p[4] = {start, start, start, start};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) {
            const T a = absOf(x[i + k]);
            if (a > p[k]) p[k] = a;
        }
    for (; i < n; ++i) {
        const T a = absOf(x[i]);
        if (a > p[0]) p[0] = a;
    }
    for (int k = 1; k < 4; ++k)
        if (p[k] > p[0]) p[0] = p[k];
    return p[0];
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
