// Loudspeaker driven hard: two tabulated curves, a logarithmic one (type A) and
// an arctangent one (type B), inside a chain of differentiators and leaky
// integrators that runs at twice the owner's rate.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelDiffint.h"
#include "primitives/qelFilter/qelFilterRun.h"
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
    template <typename, int>
    friend class qelSpeakerRun;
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

// speaker_dist::process over a run of one channel's samples, with the stage's
// memories, coefficients and curves held in locals (the same operations in
// the same order, so every sample rounds as process gives it). For a stage
// whose curves are set up (fits()); the memories go back when the run ends.
template <typename T, int P>
class qelSpeakerRun {
public:
    using Stage = speaker_dist<T, P>;

    static bool fits(const Stage& s) noexcept { return s.tableA.isReady(0) && s.tableB.isReady(0); }

    qelSpeakerRun(Stage& s, int c) noexcept
        : stage(s), channel(c), curveA(s.tableA), curveB(s.tableB), interpolation(s.interpolation, c),
          antiAlias(s.antiAlias, c), highPassA(s.pairs[1].highPass, c), highPassB(s.pairs[3].highPass, c),
          ratioA(s.pairs[1].rateRatio), leakA(s.pairs[1].secondLeak), inverseA(s.pairs[1].inverseRateRatio),
          ratioB(s.pairs[3].rateRatio), leakB(s.pairs[3].secondLeak), inverseB(s.pairs[3].inverseRateRatio),
          memory(s.memory[c]), previousA(s.pairs[1].previous[c]), integralA(s.pairs[1].integral[c]),
          previousB(s.pairs[3].previous[c]), integralB(s.pairs[3].integral[c])
    {
    }
    ~qelSpeakerRun()
    {
        stage.memory[channel] = memory;
        stage.pairs[1].previous[channel] = previousA;
        stage.pairs[1].integral[channel] = integralA;
        stage.pairs[3].previous[channel] = previousB;
        stage.pairs[3].integral[channel] = integralB;
    }
    qelSpeakerRun(const qelSpeakerRun&) = delete;
    qelSpeakerRun& operator=(const qelSpeakerRun&) = delete;

    // speaker_dist::process(x, channel). audio thread
    [[gnu::always_inline]] inline T step(T x) noexcept
    {
        const T v = (memory + x) * T(0.5);
        memory = x;
        const T w1 = interpolation.step2nd(v);
        const T w2 = interpolation.step2nd(x);
        const T first = subSample(w1);
        const T second = subSample(w2);
        return (first + second) * T(0.5);
    }

private:
    // A curve's row 0 and its range (qelcAutoLut::lookupUpValue).
    struct Curve {
        using Table = qelcAutoLut<Stage::kPoints, 1, T, P>;
        explicit Curve(const Table& t) noexcept
            : row(t.rowTable[0]), inputMin(t.inputMin), inverseStep(t.inverseStep), lowerSlope(t.lowerSlope),
              upperSlope(t.upperSlope)
        {
        }
        // speaker_dist::lookupOdd.
        [[gnu::always_inline]] inline T odd(T a) const noexcept
        {
            constexpr int N = Stage::kPoints;
            const T u = (std::abs(a) - inputMin) * inverseStep;
            T y;
            if (!(u >= T(0)))
                y = row[0] + u * lowerSlope;
            else if (u >= T(N - 1))
                y = row[N - 1] + (u - T(N - 1)) * upperSlope;
            else {
                const int i = static_cast<int>(u);
                const T f = u - static_cast<T>(i);
                y = (T(1) - f) * row[i] + f * row[i + 1];
            }
            return a > T(0) ? y : -y;
        }
        const T* row;
        T inputMin, inverseStep, lowerSlope, upperSlope;
    };

    [[gnu::always_inline]] inline T subSample(T w) noexcept
    {
        const T d = (w - previousA) * ratioA;
        previousA = w;
        const T e = curveA.odd(d);
        integralA = (integralA + e) * leakA;
        const T g = highPassA.step1st(integralA);
        integralB = (integralB + g * inverseA) * leakB;
        const T j = highPassB.step1st(integralB) * inverseB;
        const T z = curveB.odd(j);
        const T l = (z - previousB) * ratioB;
        previousB = z;
        return antiAlias.step2nd(l);
    }

    Stage& stage;
    const int channel;
    const Curve curveA, curveB;
    qelFilterRun<T, P, int> interpolation, antiAlias, highPassA, highPassB;
    const T ratioA, leakA, inverseA, ratioB, leakB, inverseB;
    T memory, previousA, integralA, previousB, integralB;
};

extern template class speaker_dist<float, 0>;
extern template class speaker_dist<double, 1>;
