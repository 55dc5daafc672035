/*
 * Runs the filter chains of several delay taps in parallel lanes and sums them into a wet buffer.
 * Both routines scale each tap by its level, pass it through its two filters and add the results
 * in tap order. One gives each lane a tap of a single channel; the other puts both channels of two
 * taps in one register and the third tap in a pair.
 */
#include "primitives/qelDelay/qelTapSum.h"

#include <xmmintrin.h>

void qelTapLanesMono(qelcGenfilter<float, 0>* const* firsts, qelcGenfilter<float, 0>* const* seconds,
                     const float* levels, int channel, const float* const* in, int taps, bool start, float* wet,
                     int count) noexcept
{
    qelcGenfilter<float, 0>* first4[4] = {};
    qelcGenfilter<float, 0>* second4[4] = {};
    const int channels[4] = {channel, channel, channel, channel};
    alignas(16) float level[4] = {1, 1, 1, 1};
    const float* from[4];
    // Feeds the lanes that have no tap. It holds kQelTapLanesMaxCount zeros, so with fewer than
    // four taps a longer block would read past its end.
    static const float silence[kQelTapLanesMaxCount] = {};
    for (int k = 0; k < 4; ++k) {
        from[k] = k < taps ? in[k] : silence;
        if (k < taps) {
            first4[k] = firsts[k];
            second4[k] = seconds[k];
            level[k] = levels[k];
        }
    }
    using Lanes = qelFilterLanes<float, 0, 2, 4>;
    Lanes first(first4, channels), second(second4, channels);
    Lanes::V gains;
    qelVectorLoad(gains, level);
    const auto chain = [&](Lanes::V& x) __attribute__((always_inline)) {
        x *= gains;
        first.step2nd(&x);
        second.step2nd(&x);
    };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Lanes::V r0 = _mm_loadu_ps(from[0] + i), r1 = _mm_loadu_ps(from[1] + i), r2 = _mm_loadu_ps(from[2] + i),
                 r3 = _mm_loadu_ps(from[3] + i);
        // Turns four runs of samples into four instants: r0 then holds sample i of all the lanes.
        // The filters keep memory, so the chain must take r0 to r3 in that order.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        chain(r0);
        chain(r1);
        chain(r2);
        chain(r3);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const Lanes::V rows[4] = {r0, r1, r2, r3};
        Lanes::V sum = start ? Lanes::V{} : Lanes::V(_mm_loadu_ps(wet + i));
        // Leaves out the spare lanes and adds the taps one by one, because float addition in
        // another order can round differently.
        for (int k = 0; k < taps; ++k) sum += rows[k];
        _mm_storeu_ps(wet + i, sum);
    }
    // Takes the last count % 4 samples singly; for a count of 10 these are samples 8 and 9.
    for (; i < count; ++i) {
        Lanes::V y = {from[0][i], from[1][i], from[2][i], from[3][i]};
        chain(y);
        float sum = start ? 0.0f : wet[i];
        for (int k = 0; k < taps; ++k) sum += y[k];
        wet[i] = sum;
    }
}

[[gnu::target("avx2")]] void qelTapLanesWide3(qelcGenfilter<double, 1>* const* firsts,
                                              qelcGenfilter<double, 1>* const* seconds, const double* levels,
                                              const double* const (&in)[2][3], bool start, qelPairD* wet,
                                              int count) noexcept
{
    using Quad = qelFilterLanes<double, 1, 2, 4, 4>;
    // Each filter appears twice, once for each channel number in channels.
    qelcGenfilter<double, 1>* const first4[4] = {firsts[0], firsts[0], firsts[1], firsts[1]};
    qelcGenfilter<double, 1>* const second4[4] = {seconds[0], seconds[0], seconds[1], seconds[1]};
    const int channels[4] = {0, 1, 0, 1};
    Quad first(first4, channels), second(second4, channels);
    qelTapChain<double, 1, qelBoth> third(*firsts[2], *seconds[2], levels[2], qelBoth());
    const Quad::V level = {levels[0], levels[0], levels[1], levels[1]};
    const double *const a0 = in[0][0], *const a1 = in[1][0], *const b0 = in[0][1], *const b1 = in[1][1];
    const double *const c0 = in[0][2], *const c1 = in[1][2];
    for (int i = 0; i < count; ++i) {
        Quad::V x = {a0[i], a1[i], b0[i], b1[i]};
        x *= level;
        first.step2nd(&x);
        second.step2nd(&x);
        const qelPairD y2 = third.stepRare(qelPairD(c0[i], c1[i]));
        const qelPairD sum = start ? qelPairD(0.0) : wet[i];
        const qelPairD lo(__builtin_shufflevector(x, x, 0, 1)), hi(__builtin_shufflevector(x, x, 2, 3));
        // The brackets fix the order wet, tap 0, tap 1, tap 2, on which the exact rounding
        // depends.
        wet[i] = ((sum + lo) + hi) + y2;
    }
}
