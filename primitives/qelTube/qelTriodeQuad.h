// Two plate-follower stages (process_triode at full supply) stepped together in
// one four-lane value: stage a's channels 0 and 1 in lanes 0 and 1, stage b's
// in lanes 2 and 3. Each lane takes exactly the one-value operations of
// process_triode<int>(x, 1, channel) in the same order, so every lane rounds as
// that call does. At a supply weight of exactly 1 the sagged row and its line
// term only add zeros (the full row's value times 1 is that value), so they
// are left out: the results are the same whenever the sagged row's value is
// finite and the full row's value is not a zero.
//
// Use: construct over the two stages after their set-ups, step() once per
// frame, and the memories go back to the stages when the run ends. A run
// whose halves do not both carry audio (a mono owner, or a stretch where one
// stage has nothing to do) names the live lanes; the other lanes' results are
// to be ignored, and their memories are not written back. For a stretch in
// which one half must not advance, take a snapshot before it and keep() that
// half afterwards.
#pragma once

#include "primitives/qelFilter/qelLanes.h"
#include "primitives/qelTube/qelTube.h"

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

// Four doubles as two SSE2 pairs (lanes 0 and 1 in lo): lane-wise IEEE operations.
struct qelQuadD {
    __m128d lo, hi;
};
inline qelQuadD operator+(qelQuadD a, qelQuadD b) noexcept { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline qelQuadD operator-(qelQuadD a, qelQuadD b) noexcept { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
inline qelQuadD operator*(qelQuadD a, qelQuadD b) noexcept { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline qelQuadD operator-(qelQuadD a) noexcept
{
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_xor_pd(a.lo, sign), _mm_xor_pd(a.hi, sign)};
}
inline qelQuadD qelFlushDenorm(qelQuadD y) noexcept
{
    return {qelFlushDenorm(qelPairD(y.lo)).v, qelFlushDenorm(qelPairD(y.hi)).v};
}
inline qelQuadD qelIfGreater(qelQuadD a, qelQuadD b, qelQuadD yes, qelQuadD no) noexcept
{
    return {qelIfGreater(qelPairD(a.lo), qelPairD(b.lo), qelPairD(yes.lo), qelPairD(no.lo)).v,
            qelIfGreater(qelPairD(a.hi), qelPairD(b.hi), qelPairD(yes.hi), qelPairD(no.hi)).v};
}
inline qelQuadD qelIfNotAtLeast(qelQuadD a, qelQuadD b, qelQuadD yes, qelQuadD no) noexcept
{
    return {qelIfNotAtLeast(qelPairD(a.lo), qelPairD(b.lo), qelPairD(yes.lo), qelPairD(no.lo)).v,
            qelIfNotAtLeast(qelPairD(a.hi), qelPairD(b.hi), qelPairD(yes.hi), qelPairD(no.hi)).v};
}

// The four-lane value of T: all four lanes of a float register, or two double pairs.
template <typename T>
struct qelQuadOf;
template <>
struct qelQuadOf<float> {
    using type = qelPairF;
    static qelPairF make(float a, float b, float c, float d) noexcept { return qelPairF(_mm_setr_ps(a, b, c, d)); }
    static void split(qelPairF v, float* out) noexcept { _mm_storeu_ps(out, v.v); }
    static qelPairF select(qelPairF mask, qelPairF yes, qelPairF no) noexcept
    {
        return qelPairF(_mm_or_ps(_mm_and_ps(mask.v, yes.v), _mm_andnot_ps(mask.v, no.v)));
    }
};
template <>
struct qelQuadOf<double> {
    using type = qelQuadD;
    static qelQuadD make(double a, double b, double c, double d) noexcept
    {
        return {_mm_setr_pd(a, b), _mm_setr_pd(c, d)};
    }
    static void split(qelQuadD v, double* out) noexcept
    {
        _mm_storeu_pd(out, v.lo);
        _mm_storeu_pd(out + 2, v.hi);
    }
    static qelQuadD select(qelQuadD mask, qelQuadD yes, qelQuadD no) noexcept
    {
        return {_mm_or_pd(_mm_and_pd(mask.lo, yes.lo), _mm_andnot_pd(mask.lo, no.lo)),
                _mm_or_pd(_mm_and_pd(mask.hi, yes.hi), _mm_andnot_pd(mask.hi, no.hi))};
    }
};
template <typename T>
using qelQuad = typename qelQuadOf<T>::type;

template <typename T, int P>
class qelTriodeQuadRun {
    using Stage = qelcTube3<T, P>;
    static constexpr bool kRests = Stage::kRests;
    enum : int {
        kPreX1, kPreX2, kPreY1, kPreY2, kShelfX1, kShelfY1, kMillerX1, kMillerY1, kBiasX1, kBiasY1, kCathodeX1,
        kCathodeY1, kDcX1, kDcY1, kCouplingX1, kCouplingY1, kPostX1, kPostX2, kPostY1, kPostY2, kShift,
        // Rest (float): the value a quiet run started at, the previous true
        // value, the value fed while resting, the resting mask, the count of
        // quiet calls (integers in the lanes' bits).
        kRestFirst, kRestLast, kRestHeld, kRestOn, kRestCount, kStates
    };

public:
    using Q = qelQuadOf<T>;
    using V = qelQuad<T>;
    static constexpr int N = Stage::kTablePoints;

    // live: bit k set when lane k carries audio (lanes 0..3 as above).
    qelTriodeQuadRun(Stage& a, Stage& b, unsigned live) noexcept : stage{&a, &b}, live(live)
    {
        using F = typename Stage::Filter;
        const auto coefficient = [](T F::*member, const F& fa, const F& fb) {
            return Q::make(fa.*member, fa.*member, fb.*member, fb.*member);
        };
        const auto memory = [this](T (F::*member)[2], const F& fa, const F& fb) {
            return Q::make((fa.*member)[0], (fa.*member)[laneChannel(1)], (fb.*member)[0],
                           (fb.*member)[laneChannel(3)]);
        };
        const auto first = [&](First& f, F Stage::*filter, int x1, int y1) {
            const F& fa = a.*filter;
            const F& fb = b.*filter;
            f.b0 = coefficient(&F::fb0, fa, fb);
            f.b1 = coefficient(&F::fb1, fa, fb);
            f.a1 = coefficient(&F::fa1, fa, fb);
            s[x1] = memory(&F::x1, fa, fb);
            s[y1] = memory(&F::y1, fa, fb);
        };
        const auto second = [&](Second& f, F Stage::*filter, int x1, int x2, int y1, int y2) {
            const F& fa = a.*filter;
            const F& fb = b.*filter;
            f.b0 = coefficient(&F::nb0, fa, fb);
            f.b1 = coefficient(&F::nb1, fa, fb);
            f.b2 = coefficient(&F::nb2, fa, fb);
            f.a1 = coefficient(&F::na1, fa, fb);
            f.a2 = coefficient(&F::na2, fa, fb);
            s[x1] = memory(&F::x1, fa, fb);
            s[x2] = memory(&F::x2, fa, fb);
            s[y1] = memory(&F::y1, fa, fb);
            s[y2] = memory(&F::y2, fa, fb);
        };
        second(pre, &Stage::preFilter, kPreX1, kPreX2, kPreY1, kPreY2);
        first(shelf, &Stage::cathodeShelfFilter, kShelfX1, kShelfY1);
        first(miller, &Stage::millerFilter, kMillerX1, kMillerY1);
        first(biasLowPass, &Stage::biasShiftFilter, kBiasX1, kBiasY1);
        first(cathode, &Stage::cathodeBypassFilter, kCathodeX1, kCathodeY1);
        first(dcBlock, &Stage::dcBlockFilter, kDcX1, kDcY1);
        first(coupling, &Stage::outputFilter, kCouplingX1, kCouplingY1);
        second(post, &Stage::postFilter, kPostX1, kPostX2, kPostY1, kPostY2);
        s[kShift] = Q::make(a.biasShift[0], a.biasShift[laneChannel(1)], b.biasShift[0], b.biasShift[laneChannel(3)]);

        const auto perStage = [&](auto value) { return Q::make(value(a), value(a), value(b), value(b)); };
        gridBias = Q::make(a.gridBias[0][0], a.gridBias[0][laneChannel(1)], b.gridBias[0][0],
                           b.gridBias[0][laneChannel(3)]);
        inputMin = perStage([](const Stage& t) { return t.lut.inputMin; });
        inverseStep = perStage([](const Stage& t) { return t.lut.inverseStep; });
        clip = perStage([](const Stage& t) { return t.clipInput[0]; });
        divider = perStage([](const Stage& t) { return t.gridCurrentDivider; });
        lineSlope = perStage([](const Stage& t) { return t.lineSlope[0]; });
        lineOffset = perStage([](const Stage& t) { return t.lineOffset[0]; });
        inverseStageGain = perStage([](const Stage& t) { return t.inverseStageGain; });
        lowerSlope = perStage([](const Stage& t) { return t.lut.lowerSlope; });
        upperSlope = perStage([](const Stage& t) { return t.lut.upperSlope; });
        // A stage never set up has no table: its curve reads 0 (as the stage's own look-up gives it).
        static const T noTable[N] = {};
        for (int k = 0; k < 2; ++k) table[k] = stage[k]->lut.rowTable[0] != nullptr ? stage[k]->lut.rowTable[0] : noTable;
        tableFirst = Q::make(table[0][0], table[0][0], table[1][0], table[1][0]);
        tableLast = Q::make(table[0][N - 1], table[0][N - 1], table[1][N - 1], table[1][N - 1]);
        idle = perStage([](const Stage& t) { return t.idleOutput; });
        capturePending = (!a.idleOutputCaptured && (live & 1u)) || (!b.idleOutputCaptured && (live & 4u));
        if constexpr (kRests) loadRest();
    }
    ~qelTriodeQuadRun() { store(); }
    qelTriodeQuadRun(const qelTriodeQuadRun&) = delete;
    qelTriodeQuadRun& operator=(const qelTriodeQuadRun&) = delete;

    // One frame of both stages: the grid drive of each lane in, each lane's
    // process_triode result out. audio thread
    [[gnu::always_inline]] inline V step(V input) noexcept
    {
        const V p = second2<kPreX1, kPreX2, kPreY1, kPreY2>(pre, qelFlushDenorm(input));
        const V g = first1<kMillerX1, kMillerY1>(miller, first1<kShelfX1, kShelfY1>(shelf, p));
        const V u = (((gridBias - s[kShift]) + g) - inputMin) * inverseStep;
        const V e = qelIfGreater(g, clip, g - clip, Q::make(0, 0, 0, 0));
        const V plate = lookup(u) - e * divider;
        const V line = lineSlope * u + lineOffset;
        const V shift = first1<kBiasX1, kBiasY1>(biasLowPass, (plate - line) * inverseStageGain);
        const V k = first1<kDcX1, kDcY1>(dcBlock, first1<kCathodeX1, kCathodeY1>(cathode, plate));
        s[kShift] = k - shift;
        if (__builtin_expect(capturePending, 0)) captureIdle(plate);
        V w = plate - idle;
        if constexpr (kRests) w = rest(w, input);
        return -second2<kPostX1, kPostX2, kPostY1, kPostY2>(post, first1<kCouplingX1, kCouplingY1>(coupling, w));
    }

    // Every memory of the run, to keep() one half of afterwards.
    struct Snapshot {
        V s[kStates];
        bool captured[2];
        T idleOutput[2];
    };
    Snapshot snapshot() const noexcept
    {
        Snapshot k;
        for (int i = 0; i < kStates; ++i) k.s[i] = s[i];
        for (int h = 0; h < 2; ++h) {
            k.captured[h] = stage[h]->idleOutputCaptured;
            k.idleOutput[h] = stage[h]->idleOutput;
        }
        return k;
    }
    // Puts back the memories of one half (0: stage a, 1: stage b) as they were at k.
    void keep(const Snapshot& k, int half) noexcept
    {
        const V mask = laneMask(half);
        for (int i = 0; i < kStates; ++i) s[i] = Q::select(mask, k.s[i], s[i]);
        stage[half]->idleOutputCaptured = k.captured[half];
        stage[half]->idleOutput = k.idleOutput[half];
        idle = Q::make(stage[0]->idleOutput, stage[0]->idleOutput, stage[1]->idleOutput, stage[1]->idleOutput);
        capturePending = (!stage[0]->idleOutputCaptured && (live & 1u)) || (!stage[1]->idleOutputCaptured && (live & 4u));
    }

    // Writes the live lanes' memories back to the stages (also done at the end of the run).
    void store() noexcept
    {
        using F = typename Stage::Filter;
        alignas(16) T lane[4];
        const auto put = [&](int index, auto target) {
            Q::split(s[index], lane);
            for (int k = 0; k < 4; ++k)
                if (live & (1u << k)) target(*stage[k / 2], k & 1) = lane[k];
        };
        const auto first = [&](F Stage::*filter, int x1, int y1) {
            put(x1, [filter](Stage& t, int c) -> T& { return (t.*filter).x1[c]; });
            put(y1, [filter](Stage& t, int c) -> T& { return (t.*filter).y1[c]; });
        };
        const auto second = [&](F Stage::*filter, int x1, int x2, int y1, int y2) {
            put(x1, [filter](Stage& t, int c) -> T& { return (t.*filter).x1[c]; });
            put(x2, [filter](Stage& t, int c) -> T& { return (t.*filter).x2[c]; });
            put(y1, [filter](Stage& t, int c) -> T& { return (t.*filter).y1[c]; });
            put(y2, [filter](Stage& t, int c) -> T& { return (t.*filter).y2[c]; });
        };
        second(&Stage::preFilter, kPreX1, kPreX2, kPreY1, kPreY2);
        first(&Stage::cathodeShelfFilter, kShelfX1, kShelfY1);
        first(&Stage::millerFilter, kMillerX1, kMillerY1);
        first(&Stage::biasShiftFilter, kBiasX1, kBiasY1);
        first(&Stage::cathodeBypassFilter, kCathodeX1, kCathodeY1);
        first(&Stage::dcBlockFilter, kDcX1, kDcY1);
        first(&Stage::outputFilter, kCouplingX1, kCouplingY1);
        second(&Stage::postFilter, kPostX1, kPostX2, kPostY1, kPostY2);
        put(kShift, [](Stage& t, int c) -> T& { return t.biasShift[c]; });
        if constexpr (kRests) storeRest();
    }

private:
    struct First {
        V b0, b1, a1;
    };
    struct Second {
        V b0, b1, b2, a1, a2;
    };

    // Lane 1 and 3 read channel 1 only when they carry audio; otherwise they
    // shadow channel 0 (so their values stay ordinary).
    int laneChannel(int laneIndex) const noexcept { return (live & (1u << laneIndex)) ? 1 : 0; }

    // qelcGenfilter's inline_process_1st_denorm and inline_process_2nd_denorm.
    template <int X1, int Y1>
    [[gnu::always_inline]] inline V first1(const First& f, V x) noexcept
    {
        const V y = qelFlushDenorm((f.b0 * x + f.b1 * s[X1]) + f.a1 * s[Y1]);
        s[Y1] = y;
        s[X1] = x;
        return y;
    }
    template <int X1, int X2, int Y1, int Y2>
    [[gnu::always_inline]] inline V second2(const Second& f, V x) noexcept
    {
        const V y = qelFlushDenorm((((f.b0 * x + f.b1 * s[X1]) + f.b2 * s[X2]) - f.a1 * s[Y1]) - f.a2 * s[Y2]);
        s[X2] = s[X1];
        s[X1] = x;
        s[Y2] = s[Y1];
        s[Y1] = y;
        return y;
    }

    // qelcAutoLut::lookupAtPosition of each lane in its stage's row 0.
    [[gnu::always_inline]] inline V lookup(V u) const noexcept
    {
        const T last = static_cast<T>(N - 1);
        V inside;
        if constexpr (std::is_same<T, float>::value) {
            const __m128 inTable = _mm_and_ps(_mm_cmpge_ps(u.v, _mm_setzero_ps()), _mm_cmplt_ps(u.v, _mm_set1_ps(last)));
            // Lanes off the table (NaN among them) read entry 0; their result is replaced below.
            const __m128i index = _mm_and_si128(_mm_cvttps_epi32(u.v), _mm_castps_si128(inTable));
            alignas(16) int i[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
            const auto pairAt = [](const float* p) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))); };
            // Lanes: entry i0, entry i1, entry i0 + 1, entry i1 + 1 (and the same for lanes 2 and 3).
            const __m128 ab01 = _mm_unpacklo_ps(pairAt(table[0] + i[0]), pairAt(table[0] + i[1]));
            const __m128 ab23 = _mm_unpacklo_ps(pairAt(table[1] + i[2]), pairAt(table[1] + i[3]));
            const V a(_mm_movelh_ps(ab01, ab23));
            const V b(_mm_movehl_ps(ab23, ab01));
            const V f = u - V(_mm_cvtepi32_ps(index));
            inside = (T(1) - f) * a + f * b;
        } else {
            const auto half = [&](__m128d x, const double* t, __m128d& a, __m128d& b, __m128d& f) {
                const __m128d inTable = _mm_and_pd(_mm_cmpge_pd(x, _mm_setzero_pd()), _mm_cmplt_pd(x, _mm_set1_pd(last)));
                const __m128i mask = _mm_shuffle_epi32(_mm_castpd_si128(inTable), _MM_SHUFFLE(3, 3, 2, 0));
                const __m128i index = _mm_and_si128(_mm_cvttpd_epi32(x), mask);
                const int i0 = _mm_cvtsi128_si32(index);
                const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(1, 1, 1, 1)));
                const __m128d p0 = _mm_loadu_pd(t + i0), p1 = _mm_loadu_pd(t + i1);
                a = _mm_unpacklo_pd(p0, p1);
                b = _mm_unpackhi_pd(p0, p1);
                f = _mm_sub_pd(x, _mm_cvtepi32_pd(index));
            };
            V a, b, f;
            half(u.lo, table[0], a.lo, b.lo, f.lo);
            half(u.hi, table[1], a.hi, b.hi, f.hi);
            inside = (V(Q::make(1, 1, 1, 1)) - f) * a + f * b;
        }
        const V below = tableFirst + u * lowerSlope;
        const V above = tableLast + (u - Q::make(last, last, last, last)) * upperSlope;
        const V zero = Q::make(0, 0, 0, 0);
        return qelIfNotAtLeast(u, zero, below, qelIfNotAtLeast(u, Q::make(last, last, last, last), inside, above));
    }

    // The first value after a set-up becomes a stage's idle reference (its channel 0's).
    void captureIdle(V plate) noexcept
    {
        alignas(16) T lane[4];
        Q::split(plate, lane);
        for (int k = 0; k < 2; ++k) {
            Stage& t = *stage[k];
            if (!t.idleOutputCaptured && (live & (1u << (2 * k)))) {
                t.idleOutput = lane[2 * k];
                t.idleOutputCaptured = true;
            }
        }
        idle = Q::make(stage[0]->idleOutput, stage[0]->idleOutput, stage[1]->idleOutput, stage[1]->idleOutput);
        capturePending = false;
    }

    // All ones in the lanes of one half.
    static V laneMask(int half) noexcept
    {
        if constexpr (std::is_same<T, float>::value) {
            const __m128i ones = _mm_set1_epi32(-1);
            return V(_mm_castsi128_ps(half == 0 ? _mm_unpacklo_epi64(ones, _mm_setzero_si128())
                                                : _mm_unpacklo_epi64(_mm_setzero_si128(), ones)));
        } else {
            const __m128d ones = _mm_castsi128_pd(_mm_set1_epi32(-1));
            return half == 0 ? V{ones, _mm_setzero_pd()} : V{_mm_setzero_pd(), ones};
        }
    }

    // The float stage's rest, lane by lane (the stage's restStep).
    void loadRest() noexcept
    {
        if constexpr (kRests) {
            alignas(16) float first[4], last[4], held[4];
            alignas(16) int on[4], count[4], limit[4];
            for (int k = 0; k < 4; ++k) {
                const typename Stage::Rest& r = stage[k / 2]->rest[(k & 1) ? laneChannel(k) : 0];
                first[k] = r.first;
                last[k] = r.last;
                held[k] = r.held;
                on[k] = r.on ? -1 : 0;
                count[k] = r.count;
                limit[k] = stage[k / 2]->restSamples;
            }
            s[kRestFirst] = V(_mm_load_ps(first));
            s[kRestLast] = V(_mm_load_ps(last));
            s[kRestHeld] = V(_mm_load_ps(held));
            s[kRestOn] = V(_mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(on))));
            s[kRestCount] = V(_mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(count))));
            restLimit = _mm_load_si128(reinterpret_cast<const __m128i*>(limit));
        }
    }
    void storeRest() noexcept
    {
        if constexpr (kRests) {
            alignas(16) float first[4], last[4], held[4];
            alignas(16) int on[4], count[4];
            _mm_store_ps(first, s[kRestFirst].v);
            _mm_store_ps(last, s[kRestLast].v);
            _mm_store_ps(held, s[kRestHeld].v);
            _mm_store_si128(reinterpret_cast<__m128i*>(on), _mm_castps_si128(s[kRestOn].v));
            _mm_store_si128(reinterpret_cast<__m128i*>(count), _mm_castps_si128(s[kRestCount].v));
            for (int k = 0; k < 4; ++k) {
                if (!(live & (1u << k))) continue;
                typename Stage::Rest& r = stage[k / 2]->rest[k & 1];
                r.first = first[k];
                r.last = last[k];
                r.held = held[k];
                r.on = on[k] != 0;
                r.count = count[k];
            }
        }
    }
    template <typename W>
    [[gnu::always_inline]] inline W rest(W w, W input) noexcept
    {
        if constexpr (!kRests) {
            return w;
        } else {
            const __m128 sign = _mm_set1_ps(-0.0f);
            const __m128 first = s[kRestFirst].v;
            const __m128 bound = _mm_mul_ps(_mm_add_ps(_mm_andnot_ps(sign, first), _mm_andnot_ps(sign, idle.v)),
                                            _mm_set1_ps(1e-6f));
            const __m128 wake =
                _mm_or_ps(_mm_cmpnlt_ps(_mm_andnot_ps(sign, input.v), _mm_set1_ps(Stage::kRestInput)),
                          _mm_cmpnle_ps(_mm_andnot_ps(sign, _mm_sub_ps(w.v, first)), bound));
            const __m128 on = s[kRestOn].v;
            // A resting lane that wakes hands the coupling filter its previous true value.
            const __m128 handBack = _mm_and_ps(wake, on);
            s[kCouplingX1] = V(_mm_or_ps(_mm_and_ps(handBack, s[kRestLast].v), _mm_andnot_ps(handBack, s[kCouplingX1].v)));
            const __m128i count = _mm_castps_si128(s[kRestCount].v);
            const __m128i counted = _mm_add_epi32(count, _mm_set1_epi32(1));
            const __m128 offOn = _mm_castsi128_ps(_mm_cmpgt_epi32(restLimit, counted));  // still short of resting
            const __m128 becomes = _mm_andnot_ps(wake, _mm_andnot_ps(on, _mm_andnot_ps(offOn, _mm_castsi128_ps(_mm_set1_epi32(-1)))));
            const __m128 quietOff = _mm_andnot_ps(wake, _mm_andnot_ps(on, _mm_castsi128_ps(_mm_set1_epi32(-1))));
            const __m128i newCount = _mm_or_si128(_mm_and_si128(_mm_castps_si128(quietOff), counted),
                                                  _mm_andnot_si128(_mm_castps_si128(_mm_or_ps(wake, quietOff)), count));
            const __m128 newOn = _mm_andnot_ps(wake, _mm_or_ps(on, becomes));
            const __m128 newHeld = _mm_andnot_ps(wake, _mm_or_ps(_mm_and_ps(becomes, w.v), _mm_andnot_ps(becomes, s[kRestHeld].v)));
            s[kRestFirst] = V(_mm_or_ps(_mm_and_ps(wake, w.v), _mm_andnot_ps(wake, first)));
            s[kRestLast] = w;
            s[kRestHeld] = V(newHeld);
            s[kRestOn] = V(newOn);
            s[kRestCount] = V(_mm_castsi128_ps(newCount));
            return V(_mm_or_ps(_mm_and_ps(newOn, newHeld), _mm_andnot_ps(newOn, w.v)));
        }
    }

    Stage* stage[2];
    unsigned live;
    V s[kStates];
    Second pre, post;
    First shelf, miller, biasLowPass, cathode, dcBlock, coupling;
    V gridBias, inputMin, inverseStep, clip, divider, lineSlope, lineOffset, inverseStageGain;
    V lowerSlope, upperSlope, tableFirst, tableLast, idle;
    const T* table[2];
    __m128i restLimit = _mm_setzero_si128();
    bool capturePending = false;
};
