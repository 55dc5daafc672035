// The level modules' block pass: the gain, the output check and the two
// peaks in one pass, on vectors of Isa::kBytes (one body for every
// instruction set, each lane doing the scalar operations, so every set answers
// the same bits); the meter takes the widest set the processor has.
#pragma once

#include "primitives/qelAudioPlugin/qelcRoadPasses.h"

template <typename T>
struct qvMeterBlock {
    // x[i] = gain * x[i], written as 0 where that is out of range (above 1e9,
    // not finite) and flushed where it is denormal; learned rises to the
    // largest (signed) x[i] before the gain; peak becomes the largest |x[i]|
    // written. audio thread
    using Pass = void (*)(T* x, int n, T gain, T& learned, T& peak) noexcept;
    static Pass portable() noexcept;
    static Pass wide() noexcept;  // null where the processor lacks AVX2
    static Pass chosen() noexcept;
};

// Built by utl_levelsAvx2.cpp for 32-byte vectors.
extern const qvMeterBlock<float>::Pass kMeterBlockWideFloat;
extern const qvMeterBlock<double>::Pass kMeterBlockWideDouble;

template <typename T, typename Isa>
void qvMeterBlockBody(T* x, int n, T gain, T& learned, T& peak) noexcept
{
    using L = qelcEngine::qelcRoadDetail::Lanes<T, Isa>;
    using V = typename L::V;
    constexpr int W = L::kWidth;
    // Kept where tiny <= |y| <= 1e9: tiny is the smallest magnitude the denormal
    // flush keeps (a biased exponent of 1 for floats, of 2 for doubles).
    const T tiny = sizeof(T) == 4 ? T(0x1p-126) : T(0x1p-1021);
    const T limit = T(1e9);
    // Two running maxima of each kind, so that no comparison waits on the one before.
    V learnedLanes[2] = {V{} + learned, V{} + learned};
    V peakLanes[2] = {V{}, V{}};
    const auto step = [x, gain, tiny, limit](int i, V& rising, V& highest) noexcept {
        const V v = L::template load<V>(x + i);
        rising = L::larger(v, rising);
        const V y = v * gain;
        const V magnitude = L::magnitude(y);
        const auto keep = (magnitude <= limit) & (magnitude >= tiny);
        L::store(x + i, keep ? y : V{});
        highest = L::larger(keep ? magnitude : V{}, highest);
    };
    int i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        step(i, learnedLanes[0], peakLanes[0]);
        step(i + W, learnedLanes[1], peakLanes[1]);
    }
    for (; i + W <= n; i += W) step(i, learnedLanes[0], peakLanes[0]);
    // Maxima merge in any order: no lane holds a NaN.
    const V rising = L::larger(learnedLanes[1], learnedLanes[0]);
    const V highest = L::larger(peakLanes[1], peakLanes[0]);
    T m = T(0);
    for (int k = 0; k < W; ++k) {
        learned = L::larger(rising[k], learned);
        m = L::larger(highest[k], m);
    }
    for (; i < n; ++i) {
        learned = L::larger(x[i], learned);
        const T y = x[i] * gain;
        const T magnitude = L::magnitude(y);
        const bool keep = magnitude <= limit && magnitude >= tiny;
        x[i] = keep ? y : T(0);
        m = L::larger(keep ? magnitude : T(0), m);
    }
    peak = m;
}
