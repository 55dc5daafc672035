// The block loop of a four-lane triode run (see qelTriodeQuad.h) over packed
// coefficients and memories, written once for every register form: Ops names
// the value type V and its lane-wise operations (each an IEEE operation per
// lane, so every lane rounds as the one-value form). Kept free of the stage's
// own types and of any function that does not depend on Ops, so that a
// translation unit built for a wider instruction set can instantiate it for
// its own Ops without sharing a single function with the other units.
#pragma once

// Coefficients and memories, four lanes each (lanes 0 and 1: stage a's
// channels, lanes 2 and 3: stage b's).
template <typename T>
struct qelTriodeQuadPack {
    enum : int {
        kPreX1, kPreX2, kPreY1, kPreY2, kShelfX1, kShelfY1, kMillerX1, kMillerY1, kBiasX1, kBiasY1, kCathodeX1,
        kCathodeY1, kDcX1, kDcY1, kCouplingX1, kCouplingY1, kPostX1, kPostX2, kPostY1, kPostY2, kShift, kIdle,
        // Rest (float): the value a quiet run started at, the previous true
        // value, the value fed while resting, the resting mask, the count of
        // quiet calls (an integer in the lane's bits).
        kRestFirst, kRestLast, kRestHeld, kRestOn, kRestCount, kStates
    };
    enum : int {
        kPreB0, kPreB1, kPreB2, kPreA1, kPreA2, kShelfB0, kShelfB1, kShelfA1, kMillerB0, kMillerB1, kMillerA1,
        kBiasB0, kBiasB1, kBiasA1, kCathodeB0, kCathodeB1, kCathodeA1, kDcB0, kDcB1, kDcA1, kCouplingB0,
        kCouplingB1, kCouplingA1, kPostB0, kPostB1, kPostB2, kPostA1, kPostA2, kGridBias, kInputMin, kInverseStep,
        kClip, kDivider, kLineSlope, kLineOffset, kInverseStageGain, kLowerSlope, kUpperSlope, kTableFirst,
        kTableLast, kRestLimit, kCoefficients
    };
    alignas(32) T s[kStates][4];
    alignas(32) T c[kCoefficients][4];
    const T* table[2];  // row 0 of stage a and of stage b
    // Halves (bit 0: stage a, bit 1: stage b) whose idle level is still to be
    // taken from the next plate value (lane 0 or 2).
    unsigned capture = 0;
};

// Frames in[4 i .. 4 i + 3] through both stages into out (in place allowed).
template <typename Ops>
void qelTriodeQuadBlock(qelTriodeQuadPack<typename Ops::T>& k, const typename Ops::T* in, typename Ops::T* out,
                        int count) noexcept
{
    using T = typename Ops::T;
    using V = typename Ops::V;
    using K = qelTriodeQuadPack<T>;
    constexpr int N = Ops::kTablePoints;
    const auto c = [&k](int i) { return Ops::load(k.c[i]); };
    V s[K::kStates];
    for (int i = 0; i < K::kStates; ++i) s[i] = Ops::load(k.s[i]);
    const auto first = [&](int b0, int x1, int y1, V x) __attribute__((always_inline)) {
        const V y = Ops::flush((c(b0) * x + c(b0 + 1) * s[x1]) + c(b0 + 2) * s[y1]);
        s[y1] = y;
        s[x1] = x;
        return y;
    };
    const auto second = [&](int b0, int x1, int x2, int y1, int y2, V x) __attribute__((always_inline)) {
        const V y = Ops::flush((((c(b0) * x + c(b0 + 1) * s[x1]) + c(b0 + 2) * s[x2]) - c(b0 + 3) * s[y1]) -
                               c(b0 + 4) * s[y2]);
        s[x2] = s[x1];
        s[x1] = x;
        s[y2] = s[y1];
        s[y1] = y;
        return y;
    };
    const T last = static_cast<T>(N - 1);
    for (int i = 0; i < count; ++i) {
        const V input = Ops::load(in + 4 * i);
        const V p = second(K::kPreB0, K::kPreX1, K::kPreX2, K::kPreY1, K::kPreY2, Ops::flush(input));
        const V g = first(K::kMillerB0, K::kMillerX1, K::kMillerY1, first(K::kShelfB0, K::kShelfX1, K::kShelfY1, p));
        const V u = (((c(K::kGridBias) - s[K::kShift]) + g) - c(K::kInputMin)) * c(K::kInverseStep);
        const V e = Ops::ifGreater(g, c(K::kClip), g - c(K::kClip), Ops::set1(T(0)));
        // qelcAutoLut::lookupAtPosition.
        const V inside = Ops::interpolate(u, k.table);
        const V below = c(K::kTableFirst) + u * c(K::kLowerSlope);
        const V above = c(K::kTableLast) + (u - Ops::set1(last)) * c(K::kUpperSlope);
        const V curve = Ops::ifNotAtLeast(u, Ops::set1(T(0)), below, Ops::ifNotAtLeast(u, Ops::set1(last), inside, above));
        const V plate = curve - e * c(K::kDivider);
        const V line = c(K::kLineSlope) * u + c(K::kLineOffset);
        const V shift = first(K::kBiasB0, K::kBiasX1, K::kBiasY1, (plate - line) * c(K::kInverseStageGain));
        const V cathode = first(K::kDcB0, K::kDcX1, K::kDcY1, first(K::kCathodeB0, K::kCathodeX1, K::kCathodeY1, plate));
        s[K::kShift] = cathode - shift;
        if (__builtin_expect(k.capture != 0, 0)) {
            // The first plate value of a stage after its set-up is its idle level (its channel 0's).
            alignas(32) T lane[4], idle[4];
            Ops::store(lane, plate);
            Ops::store(idle, s[K::kIdle]);
            for (int h = 0; h < 2; ++h)
                if (k.capture & (1u << h)) idle[2 * h] = idle[2 * h + 1] = lane[2 * h];
            s[K::kIdle] = Ops::load(idle);
            k.capture = 0;
        }
        V w = plate - s[K::kIdle];
        if constexpr (Ops::kRests) w = Ops::rest(s, c(K::kRestLimit), w, input);
        const V coupled = first(K::kCouplingB0, K::kCouplingX1, K::kCouplingY1, w);
        Ops::store(out + 4 * i, -second(K::kPostB0, K::kPostX1, K::kPostX2, K::kPostY1, K::kPostY2, coupled));
    }
    for (int i = 0; i < K::kStates; ++i) Ops::store(k.s[i], s[i]);
}
