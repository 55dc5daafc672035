// The wet sum of a multi-tap delay's taps: each tap's samples times its level,
// through its first biquad and then its second (inline_process_2nd_denorm),
// added to the sum in the taps' order. qelTapChain is the plain per-sample
// form; the lanes forms below run several taps side by side in one register
// and give its sums bit for bit.
#pragma once

#include "primitives/qelFilter/qelFilterRun.h"

// One tap's two filters on one channel (an int) or both (qelBoth), their
// memories in registers for a block loop (stored back when the chain ends).
template <typename T, int P, typename C>
struct qelTapChain {
    using V = qelLane<T, C>;
    qelFilterRun<T, P, C> first, second;
    T level;

    qelTapChain(qelcGenfilter<T, P>& f1, qelcGenfilter<T, P>& f2, T l, C c) noexcept
        : first(f1, c), second(f2, c), level(l)
    {
    }
    // The tap's filtered sample. audio thread
    [[gnu::always_inline]] inline V step(V x) noexcept { return second.step2nd(first.step2nd(x * level)); }
    // step, the flush masking only where a lane needs it: the same values. audio thread
    [[gnu::always_inline]] inline V stepRare(V x) noexcept
    {
        return second.step2ndRare(first.step2ndRare(x * level));
    }
};

// The most samples a lanes call takes.
constexpr int kQelTapLanesMaxCount = 64;

// Taps 0 to taps - 1 (1 to 4) of one channel of float side by side in the
// lanes of one register, four samples at a time turned into four registers of
// the taps and back: tap k's filters firsts[k] and seconds[k] on channel,
// its level levels[k], its samples in[k]. Adds the taps' outputs into wet in
// their order, wet starting at 0 when start (count at most
// kQelTapLanesMaxCount). qelTapChain<float, 0, int>::step bit for bit. audio thread
void qelTapLanesMono(qelcGenfilter<float, 0>* const* firsts, qelcGenfilter<float, 0>* const* seconds,
                     const float* levels, int channel, const float* const* in, int taps, bool start, float* wet,
                     int count) noexcept;

// Three taps of double on both channels, for a processor with AVX2 only: taps
// 0 and 1 in one register (lanes: tap 0's channels, then tap 1's), tap 2 in a
// pair; in[c][k] tap k's samples on channel c. Adds the taps' outputs into the
// pairs of wet in their order, wet starting at 0 when start.
// qelTapChain<double, 1, qelBoth>::step bit for bit. audio thread
void qelTapLanesWide3(qelcGenfilter<double, 1>* const* firsts, qelcGenfilter<double, 1>* const* seconds,
                      const double* levels, const double* const (&in)[2][3], bool start, qelPairD* wet,
                      int count) noexcept;
