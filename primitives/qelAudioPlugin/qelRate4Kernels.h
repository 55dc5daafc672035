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
inline V splat(double a) noexcept
{
    V v;
    for (int lane = 0; lane < static_cast<int>(sizeof(V) / sizeof(double)); ++lane) v[lane] = a;
    return v;
}

// Four outputs at a time, every sum in a register of its own: each coefficient
// vector is loaded once for four products and the four sums never wait on each other.
template <typename V, typename Isa>
void upFirBody(const double* r, double* out, int count, const Coefficients& c) noexcept
{
    constexpr int kWidth = sizeof(V) / sizeof(double);
    constexpr int kVectors = 4 / kWidth;
    static_assert(kUpTaps % 2 == 0, "taps in pairs");
    int k = 0;
    for (; k + 4 <= count; k += 4) {
#pragma GCC unroll 2
        for (int v = 0; v < kVectors; ++v) {
            V even0 = {}, odd0 = {}, even1 = {}, odd1 = {}, even2 = {}, odd2 = {}, even3 = {}, odd3 = {};
#pragma GCC unroll 9
            for (int m = 0; m < kUpTaps; m += 2) {
                const V a = loadLanes<V, Isa>(c.up[m] + v * kWidth);
                const V b = loadLanes<V, Isa>(c.up[m + 1] + v * kWidth);
                even0 += a * splat<V, Isa>(r[k - m]);
                odd0 += b * splat<V, Isa>(r[k - m - 1]);
                even1 += a * splat<V, Isa>(r[k + 1 - m]);
                odd1 += b * splat<V, Isa>(r[k - m]);
                even2 += a * splat<V, Isa>(r[k + 2 - m]);
                odd2 += b * splat<V, Isa>(r[k + 1 - m]);
                even3 += a * splat<V, Isa>(r[k + 3 - m]);
                odd3 += b * splat<V, Isa>(r[k + 2 - m]);
            }
            storeLanes<V, Isa>(out + 4 * k + v * kWidth, even0 + odd0);
            storeLanes<V, Isa>(out + 4 * k + 4 + v * kWidth, even1 + odd1);
            storeLanes<V, Isa>(out + 4 * k + 8 + v * kWidth, even2 + odd2);
            storeLanes<V, Isa>(out + 4 * k + 12 + v * kWidth, even3 + odd3);
        }
    }
    for (; k < count; ++k) {
#pragma GCC unroll 2
        for (int v = 0; v < kVectors; ++v) {
            V even = {}, odd = {};  // two sums: half the dependency chain
#pragma GCC unroll 9
            for (int m = 0; m < kUpTaps; m += 2) {
                even += loadLanes<V, Isa>(c.up[m] + v * kWidth) * splat<V, Isa>(r[k - m]);
                odd += loadLanes<V, Isa>(c.up[m + 1] + v * kWidth) * splat<V, Isa>(r[k - m - 1]);
            }
            storeLanes<V, Isa>(out + 4 * k + v * kWidth, even + odd);
        }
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
    // Four outputs at a time, each sum in a register of its own: each coefficient
    // vector is loaded once for four products.
    for (; k + 4 <= count; k += 4) {
        const double* window = u + 4 * k - (kDownTaps - 4);
        V acc0 = {}, acc1 = {}, acc2 = {}, acc3 = {};
#pragma GCC unroll 34
        for (int i = 0; i < kDownTaps; i += kWidth) {
            const V weight = loadLanes<V, Isa>(c.down + i);
            acc0 += weight * loadLanes<V, Isa>(window + i);
            acc1 += weight * loadLanes<V, Isa>(window + 4 + i);
            acc2 += weight * loadLanes<V, Isa>(window + 8 + i);
            acc3 += weight * loadLanes<V, Isa>(window + 12 + i);
        }
        if constexpr (kWidth == 4) {
            // The four lane sums at once, lane by lane in the order laneSum adds them.
            const V lo01 = __builtin_shufflevector(acc0, acc1, 0, 4, 2, 6);
            const V hi01 = __builtin_shufflevector(acc0, acc1, 1, 5, 3, 7);
            const V lo23 = __builtin_shufflevector(acc2, acc3, 0, 4, 2, 6);
            const V hi23 = __builtin_shufflevector(acc2, acc3, 1, 5, 3, 7);
            const V lane0 = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
            const V lane1 = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
            const V lane2 = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
            const V lane3 = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
            storeLanes<V, Isa>(w + k, (((V{} + lane0) + lane1) + lane2) + lane3);
        } else {
            w[k] = laneSum<V, Isa>(acc0);
            w[k + 1] = laneSum<V, Isa>(acc1);
            w[k + 2] = laneSum<V, Isa>(acc2);
            w[k + 3] = laneSum<V, Isa>(acc3);
        }
    }
    for (; k < count; ++k) {
        const double* window = u + 4 * k - (kDownTaps - 4);
        V acc = {};
#pragma GCC unroll 34
        for (int i = 0; i < kDownTaps; i += kWidth) acc += loadLanes<V, Isa>(c.down + i) * loadLanes<V, Isa>(window + i);
        w[k] = laneSum<V, Isa>(acc);
    }
}

// The sections over two channels in the two lanes of V2 (x1 null: mono, and
// channel 1's state is left as it was). The second section runs one value
// behind the first, so the two recursions of one pass never wait on each other;
// each lane takes the same operations in the same order as one value through
// both sections at once.
template <typename V2, typename Isa>
void sectionsBody(double* x0, double* x1, int count, double (*state)[kOrder][2], const Coefficients& c) noexcept
{
    static_assert(sizeof(V2) == 16, "two lanes");
    static_assert(kSections == 2, "two sections, the second one value behind");
    using Bits = long long __attribute__((vector_size(16)));
    if (count <= 0) return;
    V2 first[kOrder], second[kOrder], weight[kOrder];
    for (int j = 0; j < kOrder; ++j) {
        first[j] = loadLanes<V2, Isa>(state[0][j]);
        second[j] = loadLanes<V2, Isa>(state[1][j]);
        weight[j] = splat<V2, Isa>(c.recursion[j]);
    }
    const Bits exponent = Bits{} + 0x7fe0000000000000ll;
    // One step of one section: oldest first, the newest output joins last, on the shortest path.
    const auto step = [&weight, exponent](V2 y, V2* past) noexcept {
#pragma GCC unroll 8
        for (int j = kOrder - 1; j >= 0; --j) y -= weight[j] * past[j];
        Bits bits;
        std::memcpy(&bits, &y, sizeof bits);
        y = (bits & exponent) != 0 ? y : V2{};  // the denormal flush of qelFlushDenorm, per lane
#pragma GCC unroll 8
        for (int j = kOrder - 1; j > 0; --j) past[j] = past[j - 1];
        past[0] = y;
        return y;
    };
    V2 pending = step(V2{x0[0], x1 != nullptr ? x1[0] : 0.0}, first);
    for (int i = 1; i < count; ++i) {
        const V2 next = step(V2{x0[i], x1 != nullptr ? x1[i] : 0.0}, first);
        const V2 out = step(pending, second);
        pending = next;
        x0[i - 1] = out[0];
        if (x1 != nullptr) x1[i - 1] = out[1];
    }
    const V2 out = step(pending, second);
    x0[count - 1] = out[0];
    if (x1 != nullptr) x1[count - 1] = out[1];
    for (int j = 0; j < kOrder; ++j) {
        state[0][j][0] = first[j][0];
        state[1][j][0] = second[j][0];
        if (x1 != nullptr) {
            state[0][j][1] = first[j][1];
            state[1][j][1] = second[j][1];
        }
    }
}

}  // namespace qelRate4Detail
