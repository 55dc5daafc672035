// Loudspeaker driven hard: two tabulated curves, a logarithmic one (type A) and
// an arctangent one (type B), inside a chain of differentiators and leaky
// integrators that runs at twice the owner's rate.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelDiffint.h"
#include "primitives/qelFilter/qelFilterRun.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLanes.h"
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

// speaker_dist::process over a run of one channel's samples. In floats the
// chain's four filters (the interpolation biquad, the two first-order high
// passes, the anti-alias biquad) step side by side in the lanes of one
// vector, each four half-rate steps behind the one before it: at step t the
// interpolation takes half-rate sample t, the first high pass sample t - 4,
// the second t - 8 and the anti-alias filter t - 12, so that the four steps
// are independent and none waits for the steps just before, and the two
// curves are read as one pair. Doubles take
// process's steps one after another with the memories in locals (four
// doubles fill two SSE registers, whose lanes cost more to fill and read
// than the steps save). Every operation is the per-sample form's in its
// order (a first-order lane is a biquad whose second-order terms add zeros,
// which the flush leaves as +0), so every sample rounds as process gives it.
// For a stage whose curves are set up (fits()); the memories go back when
// the run ends.
template <typename T, int P>
class qelSpeakerRun {
public:
    using Stage = speaker_dist<T, P>;

    static bool fits(const Stage& s) noexcept { return s.tableA.isReady(0) && s.tableB.isReady(0); }

    qelSpeakerRun(Stage& s, int c) noexcept : stage(s), channel(c) { load(); }
    ~qelSpeakerRun() { store(); }
    qelSpeakerRun(const qelSpeakerRun&) = delete;
    qelSpeakerRun& operator=(const qelSpeakerRun&) = delete;

    // speaker_dist::process(data[i], channel) for i = 0 .. n-1, in place. audio thread
    void run(T* data, int n) noexcept
    {
        if (n <= 0) return;
        if constexpr (sizeof(T) == 8) {
            store();
            runSerial(data, n);
            load();
        } else {
            // In a local, so that the stores to data cannot reach the state.
            Lanes l = lanes;
            const int last = 2 * n - 1;  // the run's last half-rate sample
            Flow flow{data, last, {}, T(0)};
            for (V& y : flow.y) y = l.y1;
            // Until every lane is inside the run.
            int t = 0;
            for (; t < 3 * kSkew; ++t) l.template step<true, -1>(flow, t);
            // Groups of kSkew steps while every lane is inside the run, each
            // step knowing its place in the group.
            for (; t + kSkew - 1 <= last; t += kSkew) steps(l, flow, t, std::make_integer_sequence<int, kSkew>());
            for (; t <= last + 3 * kSkew; ++t) l.template step<true, -1>(flow, t);
            lanes = l;
        }
    }

private:
    static constexpr int kLanes = 4;
    // Each filter runs this many half-rate steps behind the one before it,
    // so that a step's lanes never wait for the step just before.
    static constexpr int kSkew = 4;
    static_assert(kSkew % 2 == 0, "a group of steps makes whole samples");
    using V = qelVector<T, kLanes>;
    using M = qelVectorMask<T, kLanes>;

    void load() noexcept
    {
        Stage& s = stage;
        const int c = channel;
        Lanes& l = lanes;
        l.curves = {{s.tableA.rowTable[0], s.tableB.rowTable[0]},
                    {s.tableA.inputMin, s.tableB.inputMin, 0, 0},
                    {s.tableA.inverseStep, s.tableB.inverseStep, 0, 0},
                    {s.tableA.lowerSlope, s.tableB.lowerSlope},
                    {s.tableA.upperSlope, s.tableB.upperSlope}};
        l.ratioA = s.pairs[1].rateRatio;
        l.leakA = s.pairs[1].secondLeak;
        l.inverseA = s.pairs[1].inverseRateRatio;
        l.ratioB = s.pairs[3].rateRatio;
        l.leakB = s.pairs[3].secondLeak;
        l.inverseB = s.pairs[3].inverseRateRatio;
        l.curveScale = V{l.ratioA, l.inverseB, T(0), T(0)};
        l.memory = s.memory[c];
        l.previousA = s.pairs[1].previous[c];
        l.integralA = s.pairs[1].integral[c];
        l.previousB = s.pairs[3].previous[c];
        l.integralB = s.pairs[3].integral[c];
        const qelcGenfilter<T, P>* f[kLanes] = {&s.interpolation, &s.pairs[1].highPass, &s.pairs[3].highPass,
                                                &s.antiAlias};
        for (int k = 0; k < kLanes; ++k) {
            const bool second = k == 0 || k == 3;
            l.b0[k] = second ? f[k]->nb0 : f[k]->fb0;
            l.b1[k] = second ? f[k]->nb1 : f[k]->fb1;
            l.b2[k] = second ? f[k]->nb2 : T(0);
            l.a1[k] = second ? f[k]->na1 : -f[k]->fa1;
            l.a2[k] = second ? f[k]->na2 : T(0);
            l.x1[k] = f[k]->x1[c];
            l.x2[k] = second ? f[k]->x2[c] : T(0);
            l.y1[k] = f[k]->y1[c];
            l.y2[k] = second ? f[k]->y2[c] : T(0);
        }
    }
    void store() noexcept
    {
        Stage& s = stage;
        const int c = channel;
        const Lanes& l = lanes;
        s.memory[c] = l.memory;
        s.pairs[1].previous[c] = l.previousA;
        s.pairs[1].integral[c] = l.integralA;
        s.pairs[3].previous[c] = l.previousB;
        s.pairs[3].integral[c] = l.integralB;
        qelcGenfilter<T, P>* f[kLanes] = {&s.interpolation, &s.pairs[1].highPass, &s.pairs[3].highPass, &s.antiAlias};
        for (int k = 0; k < kLanes; ++k) {
            f[k]->x1[c] = l.x1[k];
            f[k]->y1[c] = l.y1[k];
            if (k == 0 || k == 3) {
                f[k]->x2[c] = l.x2[k];
                f[k]->y2[c] = l.y2[k];
            }
        }
    }

    // speaker_dist::process's steps on the stage's memories held in locals.
    void runSerial(T* data, int n) noexcept
    {
        Stage& s = stage;
        const int c = channel;
        const Curves curves = lanes.curves;
        qelFilterRun<T, P, int> interpolation(s.interpolation, c), antiAlias(s.antiAlias, c),
            highPassA(s.pairs[1].highPass, c), highPassB(s.pairs[3].highPass, c);
        const T ratioA = s.pairs[1].rateRatio, leakA = s.pairs[1].secondLeak, inverseA = s.pairs[1].inverseRateRatio;
        const T ratioB = s.pairs[3].rateRatio, leakB = s.pairs[3].secondLeak, inverseB = s.pairs[3].inverseRateRatio;
        T memory = s.memory[c], previousA = s.pairs[1].previous[c], integralA = s.pairs[1].integral[c];
        T previousB = s.pairs[3].previous[c], integralB = s.pairs[3].integral[c];
        auto subSample = [&](T w) {
            const T d = (w - previousA) * ratioA;
            previousA = w;
            integralA = (integralA + curves.odd(0, d)) * leakA;
            const T g = highPassA.step1st(integralA);
            integralB = (integralB + g * inverseA) * leakB;
            const T z = curves.odd(1, highPassB.step1st(integralB) * inverseB);
            const T l = (z - previousB) * ratioB;
            previousB = z;
            return antiAlias.step2nd(l);
        };
        for (int i = 0; i < n; ++i) {
            const T x = data[i];
            const T v = (memory + x) * T(0.5);
            memory = x;
            const T w1 = interpolation.step2nd(v);
            const T w2 = interpolation.step2nd(x);
            const T first = subSample(w1);
            const T second = subSample(w2);
            data[i] = (first + second) * T(0.5);
        }
        s.memory[c] = memory;
        s.pairs[1].previous[c] = previousA;
        s.pairs[1].integral[c] = integralA;
        s.pairs[3].previous[c] = previousB;
        s.pairs[3].integral[c] = integralB;
    }

    // The run's samples, its last half-rate sample, the lanes' outputs of the
    // step before, and the first anti-alias output of the sample being made.
    struct Flow {
        T* data;
        int last;
        V y[kSkew];  // by the place t % kSkew of the step that gave them
        T earlier;
    };

    // Curve A (lane 0) and curve B (lane 1): row 0 and range of each
    // (qelcAutoLut::lookupUpValue).
    struct Curves {
        const T* row[2];
        // Lanes 2 and 3 of the vector forms are unused.
        alignas(16) T inputMin[4], inverseStep[4];
        T lowerSlope[2], upperSlope[2];

        // speaker_dist::lookupOdd of curve k at a.
        [[gnu::always_inline]] inline T odd(int k, T a) const noexcept
        {
            constexpr int N = Stage::kPoints;
            const T u = (std::abs(a) - inputMin[k]) * inverseStep[k];
            T y;
            if (!(u >= T(0)))
                y = row[k][0] + u * lowerSlope[k];
            else if (u >= T(N - 1))
                y = row[k][N - 1] + (u - T(N - 1)) * upperSlope[k];
            else {
                const int i = static_cast<int>(u);
                const T f = u - static_cast<T>(i);
                y = (T(1) - f) * row[k][i] + f * row[k][i + 1];
            }
            return a > T(0) ? y : -y;
        }
        // odd(0, a) and odd(1, b) of x's lanes a, b, read side by side when
        // both fall inside their tables (the usual case); floats only.
        [[gnu::always_inline]] inline __m128 oddPair(__m128 x) const noexcept
        {
            constexpr int N = Stage::kPoints;
            alignas(16) static const float kSign[4] = {-0.0f, -0.0f, -0.0f, -0.0f};
            alignas(16) static const float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            const __m128 sign = _mm_load_ps(kSign);
            const __m128 u = _mm_mul_ps(_mm_sub_ps(_mm_andnot_ps(sign, x), _mm_load_ps(inputMin)),
                                        _mm_load_ps(inverseStep));
            const __m128 inside = _mm_and_ps(_mm_cmpge_ps(u, _mm_setzero_ps()),
                                             _mm_cmplt_ps(u, _mm_set1_ps(static_cast<float>(N - 1))));
            if (__builtin_expect((_mm_movemask_ps(inside) & 3) != 3, 0))
                return _mm_setr_ps(odd(0, _mm_cvtss_f32(x)),
                                   odd(1, _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)))), 0, 0);
            const __m128i index = _mm_cvttps_epi32(u);
            const int i0 = _mm_cvtsi128_si32(index);
            const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(1, 1, 1, 1)));
            // Lanes: A[i0], B[i1], A[i0 + 1], B[i1 + 1].
            const __m128 entries = _mm_unpacklo_ps(qelLoadFloatPair(row[0] + i0), qelLoadFloatPair(row[1] + i1));
            const __m128 f = _mm_sub_ps(u, _mm_cvtepi32_ps(index));
            const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_load_ps(kOne), f), entries),
                                        _mm_mul_ps(f, _mm_movehl_ps(entries, entries)));
            // -y where the input is not above zero.
            return _mm_xor_ps(y, _mm_andnot_ps(_mm_cmpgt_ps(x, _mm_setzero_ps()), sign));
        }
    };

    // The pipeline's coefficients and memories. Lanes of the filters:
    // interpolation, high pass A, high pass B, anti-alias.
    struct Lanes {
        V b0, b1, b2, a1, a2;
        V x1, x2, y1, y2;
        V curveScale;  // ratioA, inverseB: the scales of the curves' inputs
        Curves curves;
        T ratioA, leakA, inverseA, ratioB, leakB, inverseB;
        T memory, previousA, integralA, previousB, integralB;

        // Half-rate step t, whose place t % kSkew is Place (any when -1).
        // At the run's edges (Edge) a lane whose sample lies outside
        // 0 .. last keeps its memories and its part of the chain does not run.
        template <bool Edge, int Place>
        [[gnu::always_inline]] inline void step(Flow& flow, int t) noexcept
        {
            const bool odd = Place < 0 ? (t & 1) != 0 : (Place & 1) != 0;
            auto live = [&](int k) { return !Edge || (t - kSkew * k >= 0 && t - kSkew * k <= flow.last); };
            // The lanes' outputs of step t - kSkew.
            V& y = flow.y[Place < 0 ? t % kSkew : Place];
            // The interpolation takes the mean of the previous and the current
            // input, then the input.
            T in0 = 0, in1 = 0, in2 = 0, in3 = 0;
            if (live(0)) {
                if (!odd) {
                    const T input = flow.data[t >> 1];
                    in0 = (memory + input) * T(0.5);
                    memory = input;
                } else {
                    in0 = memory;
                }
            }
            // Curve A after the interpolation, curve B after the second high pass.
            // Lanes: (y[0] - previousA) * ratioA, y[2] * inverseB.
            const __m128 yv = (__m128)y;
            const __m128 dj = _mm_mul_ps(_mm_sub_ss(_mm_shuffle_ps(yv, yv, _MM_SHUFFLE(2, 0, 2, 0)), _mm_set_ss(previousA)),
                                         (__m128)curveScale);
            T curveA = 0, curveB = 0;
            if (!Edge || (live(1) && live(3))) {
                const __m128 z = curves.oddPair(dj);
                curveA = _mm_cvtss_f32(z);
                curveB = _mm_cvtss_f32(_mm_shuffle_ps(z, z, _MM_SHUFFLE(1, 1, 1, 1)));
            } else if (live(1)) {
                curveA = curves.odd(0, _mm_cvtss_f32(dj));
            } else if (live(3)) {
                curveB = curves.odd(1, _mm_cvtss_f32(_mm_shuffle_ps(dj, dj, _MM_SHUFFLE(1, 1, 1, 1))));
            }
            if (live(1)) {
                previousA = y[0];
                integralA = (integralA + curveA) * leakA;
                in1 = integralA;
            }
            if (live(2)) {
                integralB = (integralB + y[1] * inverseA) * leakB;
                in2 = integralB;
            }
            if (live(3)) {
                in3 = (curveB - previousB) * ratioB;
                previousB = curveB;
            }
            const V x = {in0, in1, in2, in3};
            V out = (((b0 * x + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2;
            // qelFlushDenorm in every lane: magnitudes below the smallest normal
            // float (2^-1021 for a double) give +0, a NaN is kept.
            const T smallest = std::numeric_limits<T>::min() * (sizeof(T) == 4 ? T(1) : T(2));
            const V magnitude = (V)((M)out & ~(M)(-V{}));
            out = (V)((M)out & ~(M)(magnitude < smallest));
            if (Edge) {
                M on = {};
                for (int k = 0; k < kLanes; ++k) on[k] = live(k) ? -1 : 0;
                x2 = (V)(((M)x1 & on) | ((M)x2 & ~on));
                x1 = (V)(((M)x & on) | ((M)x1 & ~on));
                y2 = (V)(((M)y1 & on) | ((M)y2 & ~on));
                y1 = (V)(((M)out & on) | ((M)y1 & ~on));
            } else {
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = out;
            }
            y = out;
            // The anti-alias output of half-rate sample t - 3; the second of a
            // pair completes its sample.
            if (live(3)) {
                if (odd)
                    flow.data[(t - 3 * kSkew) >> 1] = (flow.earlier + out[3]) * T(0.5);
                else
                    flow.earlier = out[3];
            }
        }
    };

    template <int... Place>
    [[gnu::always_inline]] static inline void steps(Lanes& l, Flow& flow, int t,
                                                    std::integer_sequence<int, Place...>) noexcept
    {
        (l.template step<false, Place>(flow, t + Place), ...);
    }

    Stage& stage;
    const int channel;
    Lanes lanes;
};

extern template class speaker_dist<float, 0>;
extern template class speaker_dist<double, 1>;
