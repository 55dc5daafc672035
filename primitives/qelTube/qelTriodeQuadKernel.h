// The block loop of a four-lane triode run (see qelTriodeQuad.h) over packed
// coefficients and memories, written once for every register form: Ops names
// the value type V and its lane-wise operations (each an IEEE operation per
// lane, so every lane rounds as the one-value form). Kept free of the stage's
// own types and of any function that does not depend on Ops, so that a
// translation unit built for a wider instruction set can instantiate it for
// its own Ops without sharing a single function with the other units.
#pragma once

#include <emmintrin.h>

// Coefficients and memories, four lanes each (lanes 0 and 1: stage a's
// channels, lanes 2 and 3: stage b's).
template <typename T>
struct qelTriodeQuadPack {
    enum : int {
        kPreX1, kPreX2, kPreY1, kPreY2, kShelfX1, kShelfY1, kMillerX1, kMillerY1, kBiasX1, kBiasY1, kCathodeX1,
        kCathodeY1, kDcX1, kDcY1, kCouplingX1, kCouplingY1, kPostX1, kPostX2, kPostY1, kPostY2, kShift,
        // The idle plate level less the stage's base, and the whole level.
        kIdle, kIdleOutput,
        // The bias path's twin (qelcTube3::heldStep): histories, the value two
        // steps back, the value held once settled, settled (every bit set) or
        // not (0). The histories run on past settling (see store()).
        kHeldX1, kHeldY1, kHeldTwoBack, kHeldValue, kHeldSettled,
        // The cathode path's twins (qelcTube3::baseStep) and their settled flag.
        kLowX1, kLowY1, kHighX1, kHighY1, kBaseSettled,
        // Rest (float): the value a quiet run started at, the previous true
        // value, the value fed while resting, the resting mask, the count of
        // quiet calls (an integer in the lane's bits).
        kRestFirst, kRestLast, kRestHeld, kRestOn, kRestCount, kStates
    };
    enum : int {
        kPreB0, kPreB1, kPreB2, kPreA1, kPreA2, kShelfB0, kShelfB1, kShelfA1, kMillerB0, kMillerB1, kMillerA1,
        kBiasB0, kBiasB1, kBiasA1, kCathodeB0, kCathodeB1, kCathodeA1, kDcB0, kDcB1, kDcA1, kCouplingB0,
        kCouplingB1, kCouplingA1, kPostB0, kPostB1, kPostB2, kPostA1, kPostA2, kInverseStep, kClip, kDivider,
        kLineSlope, kLineFromRow0, kInverseStageGain, kLowerSlope, kUpperSlope, kBiasFraction, kPositionLow,
        kPositionHigh, kFirstEntry, kLastEntry, kPlateBase,
        kDcPole,  // 1 - the cathode high pass's pole, for its difference form
        // 1 in the lanes whose cathode high pass takes the plain step, or whose
        // filter is skipped as the identity (0 elsewhere).
        kDcPlain, kPreIdentity, kShelfIdentity, kMillerIdentity, kPostIdentity,
        // The twins' coefficients, the bias twin's drive, the bias path's
        // settled offset, 1 where the cathode twins can settle (0 elsewhere).
        kHeldB0, kHeldB1, kHeldA1, kHeldDrive, kBiasOffset, kLowB0, kLowB1, kLowA1, kHighB0, kHighB1, kHighA1,
        kBaseCanSettle, kRestLimit, kCoefficients
    };
    // Bits of mixed: some lane takes the plain cathode step, or skips a filter.
    enum : unsigned { kMixDcPlain = 1, kMixPre = 2, kMixShelf = 4, kMixMiller = 8, kMixPost = 16 };
    alignas(32) T s[kStates][4];
    alignas(32) T c[kCoefficients][4];
    alignas(16) int entry[4];  // table entry of each lane's operating point (row 0)
    const T* table[2];         // row 0 of stage a and of stage b
    unsigned mixed = 0;
    // Halves (bit 0: stage a, bit 1: stage b) whose idle level is still to be
    // taken from the next plate value (lane 0 or 2).
    unsigned capture = 0;
};

// The stage's rest of a float run, lane by lane (qelcTube3::restStep), on a
// value type V holding four floats in the SSE register v; limit holds the
// stages' rest lengths as integers. A template on V, so that each unit's
// build stays its own.
template <typename V>
[[gnu::always_inline]] inline V qelTriodeQuadRest(V* s, V limit, V w, V input) noexcept
{
    using K = qelTriodeQuadPack<float>;
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 loud = _mm_cmpnlt_ps(_mm_andnot_ps(sign, input.v), _mm_set1_ps(1e-6f));
    const __m128 on = s[K::kRestOn].v;
    if (__builtin_expect(_mm_movemask_ps(loud) == 15 && _mm_movemask_ps(on) == 0, 1)) {
        // Every lane plays and none rests: each starts a new quiet run at w.
        s[K::kRestFirst] = w;
        s[K::kRestLast] = w;
        s[K::kRestHeld] = V(_mm_setzero_ps());
        s[K::kRestCount] = V(_mm_setzero_ps());
        return w;
    }
    const __m128 ones = _mm_castsi128_ps(_mm_set1_epi32(-1));
    const __m128 first = s[K::kRestFirst].v;
    const __m128 bound = _mm_mul_ps(_mm_add_ps(_mm_andnot_ps(sign, first), _mm_andnot_ps(sign, s[K::kIdleOutput].v)),
                                    _mm_set1_ps(1e-6f));
    const __m128 wake = _mm_or_ps(loud, _mm_cmpnle_ps(_mm_andnot_ps(sign, _mm_sub_ps(w.v, first)), bound));
    // A resting lane that wakes hands the coupling filter its previous true value.
    const __m128 handBack = _mm_and_ps(wake, on);
    s[K::kCouplingX1] =
        V(_mm_or_ps(_mm_and_ps(handBack, s[K::kRestLast].v), _mm_andnot_ps(handBack, s[K::kCouplingX1].v)));
    const __m128i count = _mm_castps_si128(s[K::kRestCount].v);
    const __m128i counted = _mm_add_epi32(count, _mm_set1_epi32(1));
    const __m128 short_ = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_castps_si128(limit.v), counted));
    const __m128 quietOff = _mm_andnot_ps(wake, _mm_andnot_ps(on, ones));  // counts this call
    const __m128 becomes = _mm_andnot_ps(short_, quietOff);
    const __m128i newCount = _mm_or_si128(_mm_and_si128(_mm_castps_si128(quietOff), counted),
                                          _mm_andnot_si128(_mm_castps_si128(_mm_or_ps(wake, quietOff)), count));
    const __m128 newOn = _mm_andnot_ps(wake, _mm_or_ps(on, becomes));
    const __m128 newHeld =
        _mm_andnot_ps(wake, _mm_or_ps(_mm_and_ps(becomes, w.v), _mm_andnot_ps(becomes, s[K::kRestHeld].v)));
    s[K::kRestFirst] = V(_mm_or_ps(_mm_and_ps(wake, w.v), _mm_andnot_ps(wake, first)));
    s[K::kRestLast] = w;
    s[K::kRestHeld] = V(newHeld);
    s[K::kRestOn] = V(newOn);
    s[K::kRestCount] = V(_mm_castsi128_ps(newCount));
    return V(_mm_or_ps(_mm_and_ps(newOn, newHeld), _mm_andnot_ps(newOn, w.v)));
}

// The steps of qelTriodeQuadBlock that run only while a lane's twins settle,
// and its rare idle capture, each inlined where the block had it: the same
// operations in the same order. Templates on Ops, as the block is.

// qelcTube3::heldStep; a settled lane keeps its value. Answers the held value.
template <typename Ops>
[[gnu::always_inline]] inline typename Ops::V qelTriodeQuadHeldStep(const qelTriodeQuadPack<typename Ops::T>& k,
                                                                     typename Ops::V* s) noexcept
{
    using V = typename Ops::V;
    using K = qelTriodeQuadPack<typename Ops::T>;
    const auto c = [&k](int i) { return Ops::load(k.c[i]); };
    const V was = s[K::kHeldSettled];
    const V last = s[K::kHeldY1], drive = c(K::kHeldDrive);
    const V y = (c(K::kHeldB0) * drive + c(K::kHeldB1) * s[K::kHeldX1]) + c(K::kHeldA1) * last;
    const V fixed = Ops::maskAnd(Ops::maskEqual(s[K::kHeldX1], drive),
                                 Ops::maskOr(Ops::maskEqual(y, last), Ops::maskEqual(y, s[K::kHeldTwoBack])));
    const V held = Ops::select(was, s[K::kHeldValue], y);
    s[K::kHeldValue] = held;
    s[K::kHeldSettled] = Ops::maskOr(was, fixed);
    s[K::kHeldTwoBack] = last;
    s[K::kHeldY1] = y;
    s[K::kHeldX1] = drive;
    return held;
}

// qelcTube3::baseStep. Once its twins sit at their fixed point a further step
// gives the same low pass value and a high pass value of +0 (the step's own
// answer when settled), so the lanes step on until the block ends and are
// marked settled there (qelTriodeQuadMarkBaseSettled). Answers the base;
// lastLow takes the low pass value the step started from.
template <typename Ops>
[[gnu::always_inline]] inline typename Ops::V qelTriodeQuadBaseStep(const qelTriodeQuadPack<typename Ops::T>& k,
                                                                     typename Ops::V* s,
                                                                     typename Ops::V& lastLow) noexcept
{
    using V = typename Ops::V;
    using K = qelTriodeQuadPack<typename Ops::T>;
    const auto c = [&k](int i) { return Ops::load(k.c[i]); };
    const V plateBase = c(K::kPlateBase);
    lastLow = s[K::kLowY1];
    const V low = (c(K::kLowB0) * plateBase + c(K::kLowB1) * s[K::kLowX1]) + c(K::kLowA1) * lastLow;
    const V base = (c(K::kHighB0) * low + c(K::kHighB1) * s[K::kHighX1]) + c(K::kHighA1) * s[K::kHighY1];
    s[K::kLowY1] = low;
    s[K::kLowX1] = plateBase;
    s[K::kHighY1] = base;
    s[K::kHighX1] = low;
    return base;
}

// The first plate value of a stage after its set-up is its idle level (its
// channel 0's): the halves named in capture take it.
template <typename Ops>
[[gnu::always_inline]] inline void qelTriodeQuadCapture(const qelTriodeQuadPack<typename Ops::T>& k,
                                                        typename Ops::V* s, unsigned capture,
                                                        typename Ops::V plate) noexcept
{
    using T = typename Ops::T;
    using K = qelTriodeQuadPack<T>;
    alignas(32) T lane[4], idle[4], whole[4], plateBase[4];
    Ops::store(lane, plate);
    Ops::store(idle, s[K::kIdle]);
    Ops::store(whole, s[K::kIdleOutput]);
    Ops::store(plateBase, Ops::load(k.c[K::kPlateBase]));
    for (int half = 0; half < 2; ++half)
        if (capture & (1u << half)) {
            idle[2 * half] = idle[2 * half + 1] = lane[2 * half];
            whole[2 * half] = whole[2 * half + 1] = plateBase[2 * half] + lane[2 * half];
        }
    s[K::kIdle] = Ops::load(idle);
    s[K::kIdleOutput] = Ops::load(whole);
}

// The settle test of a block's last base step, lane by lane (lastLow: the low
// pass value that step started from), on the memories stored back.
template <typename Ops>
[[gnu::always_inline]] inline void qelTriodeQuadMarkBaseSettled(qelTriodeQuadPack<typename Ops::T>& k,
                                                                typename Ops::V lastLow) noexcept
{
    using T = typename Ops::T;
    using K = qelTriodeQuadPack<T>;
    alignas(32) T previous[4];
    Ops::store(previous, lastLow);
    for (int lane = 0; lane < 4; ++lane)
        if (k.s[K::kHighY1][lane] == T(0) && k.s[K::kLowY1][lane] == previous[lane] &&
            k.s[K::kLowX1][lane] == k.c[K::kPlateBase][lane] && k.c[K::kBaseCanSettle][lane] > T(0))
            k.s[K::kBaseSettled][lane] = T(1);
}

// Frames in[4 i .. 4 i + 3] through both stages into out (in place allowed).
template <typename Ops>
void qelTriodeQuadBlock(qelTriodeQuadPack<typename Ops::T>& k, const typename Ops::T* in, typename Ops::T* out,
                        int count) noexcept
{
    using T = typename Ops::T;
    using V = typename Ops::V;
    using K = qelTriodeQuadPack<T>;
    const auto c = [&k](int i) { return Ops::load(k.c[i]); };
    V s[K::kStates];
    for (int i = 0; i < K::kStates; ++i) s[i] = Ops::load(k.s[i]);
    const V zero = Ops::set1(T(0));
    const unsigned mixed = k.mixed;
    // Locals the loop's stores cannot reach.
    alignas(16) int entry[4] = {k.entry[0], k.entry[1], k.entry[2], k.entry[3]};
    const T* const table[2] = {k.table[0], k.table[1]};
    unsigned capture = k.capture;
    // Lanes whose filter is the identity pass x through (their histories are not kept).
    const auto pass = [&](unsigned bit, int identity, V x, V y) __attribute__((always_inline)) {
        return (mixed & bit) ? Ops::ifGreater(c(identity), zero, x, y) : y;
    };
    const auto first = [&](int b0, int x1, int y1, V x) __attribute__((always_inline)) {
        const V y = (c(b0) * x + c(b0 + 1) * s[x1]) + c(b0 + 2) * s[y1];
        s[y1] = y;
        s[x1] = x;
        return y;
    };
    const auto second = [&](int b0, int x1, int x2, int y1, int y2, V x) __attribute__((always_inline)) {
        // The order of qelcGenfilter::inline_process_2nd_input_late, as the stage's own steps.
        const V y = ((c(b0 + 1) * s[x1] + c(b0 + 2) * s[x2]) + c(b0) * x) - (c(b0 + 3) * s[y1] + c(b0 + 4) * s[y2]);
        s[x2] = s[x1];
        s[x1] = x;
        s[y2] = s[y1];
        s[y1] = y;
        return y;
    };
    // A linear run's gain and the part known before its input (qelLinearRun),
    // each step folded in before the step itself; lanes whose filter is the
    // identity keep both.
    struct Run {
        V gain, rest;
    };
    const V one = Ops::set1(T(1));
    // As qelLinearRun: the fused output in the 64-bit engine only.
    constexpr bool kFused = sizeof(T) == sizeof(double);
    const auto fold = [&](Run& run, unsigned bit, int identity, V b0, V known) __attribute__((always_inline)) {
        const V gain = run.gain * b0, rest = b0 * run.rest + known;
        run.gain = pass(bit, identity, run.gain, gain);
        run.rest = pass(bit, identity, run.rest, rest);
    };
    const auto foldFirst = [&](Run& run, unsigned bit, int identity, int b0, int x1, int y1)
        __attribute__((always_inline)) { fold(run, bit, identity, c(b0), c(b0 + 1) * s[x1] + c(b0 + 2) * s[y1]); };
    const auto foldSecond = [&](Run& run, unsigned bit, int identity, int b0, int x1, int x2, int y1, int y2)
        __attribute__((always_inline)) {
            fold(run, bit, identity, c(b0),
                 (c(b0 + 1) * s[x1] + c(b0 + 2) * s[x2]) - (c(b0 + 3) * s[y1] + c(b0 + 4) * s[y2]));
        };
    // The twins step only while some lane's have not settled.
    bool heldSettling = false, baseSettling = false;
    for (int lane = 0; lane < 4; ++lane) {
        heldSettling = heldSettling || k.s[K::kHeldSettled][lane] == k.s[K::kHeldSettled][lane];  // 0, not all bits
        baseSettling = baseSettling || !(k.s[K::kBaseSettled][lane] > T(0));
    }
    V lastLow = s[K::kLowY1];
    for (int i = 0; i < count; ++i) {
        V held = s[K::kHeldValue], base = zero;
        if (heldSettling) held = qelTriodeQuadHeldStep<Ops>(k, s);
        if (baseSettling) base = qelTriodeQuadBaseStep<Ops>(k, s, lastLow);
        const V x = Ops::load(in + 4 * i);
        // The grid chain as one linear run (qelLinearRun: the stage's gridChain).
        Run grid{one, zero};
        foldSecond(grid, K::kMixPre, K::kPreIdentity, K::kPreB0, K::kPreX1, K::kPreX2, K::kPreY1, K::kPreY2);
        const V p = pass(K::kMixPre, K::kPreIdentity, x, second(K::kPreB0, K::kPreX1, K::kPreX2, K::kPreY1, K::kPreY2, x));
        foldFirst(grid, K::kMixShelf, K::kShelfIdentity, K::kShelfB0, K::kShelfX1, K::kShelfY1);
        const V h = pass(K::kMixShelf, K::kShelfIdentity, p, first(K::kShelfB0, K::kShelfX1, K::kShelfY1, p));
        foldFirst(grid, K::kMixMiller, K::kMillerIdentity, K::kMillerB0, K::kMillerX1, K::kMillerY1);
        const V plainGrid =
            pass(K::kMixMiller, K::kMillerIdentity, h, first(K::kMillerB0, K::kMillerX1, K::kMillerY1, h));
        const V g = kFused ? grid.gain * x + grid.rest : plainGrid;
        const V d = (g - s[K::kShift]) * c(K::kInverseStep);
        const V w = c(K::kBiasFraction) + d;
        const V e = Ops::ifGreater(g, c(K::kClip), g - c(K::kClip), zero);
        // qelcTube3::rowValue of row 0.
        const V inside = Ops::rowInside(w, c(K::kPositionLow), c(K::kPositionHigh), entry, table, c(K::kPlateBase));
        const V below = c(K::kFirstEntry) + (w - c(K::kPositionLow)) * c(K::kLowerSlope);
        const V above = c(K::kLastEntry) + (w - c(K::kPositionHigh)) * c(K::kUpperSlope);
        const V curve = Ops::ifNotAtLeast(w, c(K::kPositionLow), below,
                                          Ops::ifNotAtLeast(w, c(K::kPositionHigh), inside, above));
        const V plate = curve - e * c(K::kDivider);
        const V line = c(K::kLineSlope) * d + c(K::kLineFromRow0);
        const V shift = first(K::kBiasB0, K::kBiasX1, K::kBiasY1, (plate - line) * c(K::kInverseStageGain)) +
                        (held + c(K::kBiasOffset));
        const V low = first(K::kCathodeB0, K::kCathodeX1, K::kCathodeY1, plate);
        // qelcTube3::highPassStep: the difference form, or the plain step in the lanes that take it.
        const V dcY1 = s[K::kDcY1];
        V high = dcY1 + ((low - s[K::kDcX1]) * c(K::kDcB0) - dcY1 * c(K::kDcPole));
        if (mixed & K::kMixDcPlain) {
            const V plain = (c(K::kDcB0) * low + c(K::kDcB1) * s[K::kDcX1]) + c(K::kDcA1) * dcY1;
            high = Ops::ifGreater(c(K::kDcPlain), zero, plain, high);
        }
        s[K::kDcY1] = high;
        s[K::kDcX1] = low;
        s[K::kShift] = (high + base) - shift;
        if (__builtin_expect(capture != 0, 0)) {
            qelTriodeQuadCapture<Ops>(k, s, capture, plate);
            capture = 0;
        }
        V r = plate - s[K::kIdle];
        if constexpr (Ops::kRests) r = Ops::rest(s, c(K::kRestLimit), r, x);
        // The output chain as one linear run (the stage's outputChain), its
        // input taken as the difference from the coupling filter's last input.
        const V fromLast = r - s[K::kCouplingX1];
        Run output{c(K::kCouplingB0),
                   (c(K::kCouplingB0) + c(K::kCouplingB1)) * s[K::kCouplingX1] + c(K::kCouplingA1) * s[K::kCouplingY1]};
        const V coupled = first(K::kCouplingB0, K::kCouplingX1, K::kCouplingY1, r);
        foldSecond(output, K::kMixPost, K::kPostIdentity, K::kPostB0, K::kPostX1, K::kPostX2, K::kPostY1, K::kPostY2);
        const V plainOutput = pass(K::kMixPost, K::kPostIdentity, coupled,
                                   second(K::kPostB0, K::kPostX1, K::kPostX2, K::kPostY1, K::kPostY2, coupled));
        Ops::store(out + 4 * i, -(kFused ? output.gain * fromLast + output.rest : plainOutput));
    }
    for (int i = 0; i < K::kStates; ++i) Ops::store(k.s[i], s[i]);
    k.capture = capture;
    if (baseSettling && count > 0) qelTriodeQuadMarkBaseSettled<Ops>(k, lastLow);
}
