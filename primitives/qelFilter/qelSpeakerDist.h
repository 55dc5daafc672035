// Loudspeaker driven hard: two tabulated curves, a logarithmic one (type A) and
// an arctangent one (type B), inside a chain of differentiators and leaky
// integrators that runs at twice the owner's rate.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelDiffint.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLut.h"

#pragma pack(push, 1)
struct SPEAKER_DIST_SET {
    float32le stressA;  // strength of curve A, 0..10
    float32le stressB;  // strength of curve B, 0..10
};
#pragma pack(pop)

static_assert(sizeof(SPEAKER_DIST_SET) == 8, "SPEAKER_DIST_SET is an 8-byte stored record");
static_assert(offsetof(SPEAKER_DIST_SET, stressB) == 4);

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class speaker_dist : public qelcLutTransferFunction<T, P> {
public:
    static constexpr int kPoints = 2048;
    // Below this strength a curve is a straight line.
    static constexpr float kLinearBelow = 0.03f;

    speaker_dist();
    ~speaker_dist() override = default;

    // Build curve A (or B) with its integrator pair and both low passes for
    // the owner's rate. Tables are allocated at the first set-up only.
    void setupA(T rate, const SPEAKER_DIST_SET* set);
    void setupB(T rate, const SPEAKER_DIST_SET* set);

    T transferFunction(T x) override;

    // One sample of channel c (0 or 1). audio thread
    inline T process(T x, int c) noexcept
    {
        const T v = (memory[c] + x) * T(0.5);
        memory[c] = x;
        const T w1 = interpolation.inline_process_2nd_denorm(v, c);
        const T w2 = interpolation.inline_process_2nd_denorm(x, c);
        // The two half-rate steps share the stage's state: the earlier one first.
        const T first = subSample(w1, c);
        const T second = subSample(w2, c);
        return (first + second) * T(0.5);
    }

    // Odd-symmetric look-up of a table at a. audio thread
    static inline T lookupOdd(const qelcAutoLut<kPoints, 1, T, P>& table, T a) noexcept
    {
        const T y = table.lookupUpValue(std::abs(a), 0);
        return a > T(0) ? y : -y;
    }

    qelcAutoLut<kPoints, 1, T, P> tableA;  // inputs 0..2
    qelcAutoLut<kPoints, 1, T, P> tableB;  // inputs 0..100
    bool logarithmic = true;  // curve of the set-up in progress
    bool linear = true;
    // Working values of the set-up in progress, in double so that strengths far
    // beyond the control range still give finite tables.
    double drive = 0;
    double outputScale = 1;
    qelcDiffint<T, P> pairs[4];  // pairs[1] serves curve A, pairs[3] curve B
    T memory[2] = {0, 0};        // previous input per channel
    qelcGenfilter<T, P> interpolation;  // after the doubling
    qelcGenfilter<T, P> antiAlias;      // before averaging back

private:
    void setupFilters(T rate);

    inline T subSample(T w, int c) noexcept
    {
        qelcDiffint<T, P>& a = pairs[1];
        qelcDiffint<T, P>& b = pairs[3];
        const T d = (w - a.previous[c]) * a.rateRatio;
        a.previous[c] = w;
        const T e = lookupOdd(tableA, d);
        a.integral[c] = (a.integral[c] + e) * a.secondLeak;
        const T g = a.highPass.inline_process_1st_denorm(a.integral[c], c);
        b.integral[c] = (b.integral[c] + g * a.inverseRateRatio) * b.secondLeak;
        const T j = b.highPass.inline_process_1st_denorm(b.integral[c], c) * b.inverseRateRatio;
        const T z = lookupOdd(tableB, j);
        const T l = (z - b.previous[c]) * b.rateRatio;
        b.previous[c] = z;
        return antiAlias.inline_process_2nd_denorm(l, c);
    }
};

extern template class speaker_dist<float, 0>;
extern template class speaker_dist<double, 1>;
