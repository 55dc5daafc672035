// The kernels of the four-times rate changes, on a vector type V of two or
// four doubles. Included by the portable source and by the AVX2 source, whose
// build contracts the products and sums into FMAs. Each source instantiates
// them with a tag type of its own (in an unnamed namespace), so the two builds
// never merge at link time.
#pragma once

#include "primitives/qelAudioPlugin/qelRate4Polyphase.h"

#include <cstring>

namespace qelRate4Detail {

template <typename V, typename Isa>
inline V loadLanes(const double* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V, typename Isa>
inline void storeLanes(double* p, V v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

template <typename V, typename Isa>
void upFirBody(const double* r, double* out, int count, const Coefficients& c) noexcept
{
    constexpr int kWidth = sizeof(V) / sizeof(double);
    constexpr int kVectors = 4 / kWidth;
    static_assert(kUpTaps % 2 == 0, "taps in pairs");
    for (int k = 0; k < count; ++k) {
        V even[kVectors] = {}, odd[kVectors] = {};  // two sums: half the dependency chain
        for (int m = 0; m < kUpTaps; m += 2) {
            const V a = V{} + r[k - m];
            const V b = V{} + r[k - m - 1];
            for (int v = 0; v < kVectors; ++v) {
                even[v] += loadLanes<V, Isa>(c.up[m] + v * kWidth) * a;
                odd[v] += loadLanes<V, Isa>(c.up[m + 1] + v * kWidth) * b;
            }
        }
        for (int v = 0; v < kVectors; ++v) storeLanes<V, Isa>(out + 4 * k + v * kWidth, even[v] + odd[v]);
    }
}

template <typename V, typename Isa>
inline double laneSum(V v) noexcept
{
    double sum = 0.0;
    for (int lane = 0; lane < static_cast<int>(sizeof(V) / sizeof(double)); ++lane) sum += v[lane];
    return sum;
}

template <typename V, typename Isa>
void downFirBody(const double* u, double* w, int count, const Coefficients& c) noexcept
{
    constexpr int kWidth = sizeof(V) / sizeof(double);
    static_assert(kDownTaps % kWidth == 0, "taps fill whole vectors");
    int k = 0;
    // Four outputs at a time: each coefficient vector is loaded once for four products.
    for (; k + 4 <= count; k += 4) {
        const double* window = u + 4 * k - (kDownTaps - 4);
        V acc[4] = {};
        for (int i = 0; i < kDownTaps; i += kWidth) {
            const V weight = loadLanes<V, Isa>(c.down + i);
            for (int q = 0; q < 4; ++q) acc[q] += weight * loadLanes<V, Isa>(window + 4 * q + i);
        }
        for (int q = 0; q < 4; ++q) w[k + q] = laneSum<V, Isa>(acc[q]);
    }
    for (; k < count; ++k) {
        const double* window = u + 4 * k - (kDownTaps - 4);
        V acc = {};
        for (int i = 0; i < kDownTaps; i += kWidth) acc += loadLanes<V, Isa>(c.down + i) * loadLanes<V, Isa>(window + i);
        w[k] = laneSum<V, Isa>(acc);
    }
}

// The sections over two channels in the two lanes of V2 (x1 null: mono, and
// channel 1's state is left as it was).
template <typename V2, typename Isa>
void sectionsBody(double* x0, double* x1, int count, double (*state)[kOrder][2], const Coefficients& c) noexcept
{
    static_assert(sizeof(V2) == 16, "two lanes");
    using Bits = long long __attribute__((vector_size(16)));
    V2 past[kSections][kOrder], weight[kOrder];
    for (int s = 0; s < kSections; ++s)
        for (int j = 0; j < kOrder; ++j) past[s][j] = loadLanes<V2, Isa>(state[s][j]);
    for (int j = 0; j < kOrder; ++j) weight[j] = V2{} + c.recursion[j];
    const Bits exponent = Bits{} + 0x7fe0000000000000ll;
    for (int i = 0; i < count; ++i) {
        V2 v = {x0[i], x1 != nullptr ? x1[i] : 0.0};
#pragma GCC unroll 2
        for (int s = 0; s < kSections; ++s) {
            // Oldest first: the newest output joins last, on the shortest path.
            V2 y = v;
#pragma GCC unroll 8
            for (int j = kOrder - 1; j >= 0; --j) y -= weight[j] * past[s][j];
            Bits bits;
            std::memcpy(&bits, &y, sizeof bits);
            y = (bits & exponent) != 0 ? y : V2{};  // the denormal flush of qelFlushDenorm, per lane
#pragma GCC unroll 8
            for (int j = kOrder - 1; j > 0; --j) past[s][j] = past[s][j - 1];
            past[s][0] = y;
            v = y;
        }
        x0[i] = v[0];
        if (x1 != nullptr) x1[i] = v[1];
    }
    for (int s = 0; s < kSections; ++s)
        for (int j = 0; j < kOrder; ++j) {
            state[s][j][0] = past[s][j][0];
            if (x1 != nullptr) state[s][j][1] = past[s][j][1];
        }
}

}  // namespace qelRate4Detail
