/*
 * Checks that the lane routines for summing filtered taps give exactly the bits of a plain chain
 * that runs one tap after the other. Each test copies one pool of filters, so that all routes
 * start from equal memories, and feeds every route the same reproducible blocks. Sums are compared
 * after each block and filter memories after the last one. The memories carry over from block to
 * block, so all routes must see the blocks in the same order.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "primitives/qelDelay/qelTapSum.h"
#include "primitives/qelTube/qelTriodeQuad.h"
#include "tests/support/qvDsp.h"

namespace {

using qvdsp::bitsOf;

// With the limits in tapBlock, blocks 0 to 3 are loud, 4 to 7 quiet and 8 to 11 zeros. Changing
// this number alone would shorten or lengthen the silent part.
constexpr int kBlocks = 12;  // loud, quiet enough to reach the flush, then silence

// Two filters a tap (a tap's low pass and high pass, and shelves and peaks),
// their memories on both channels already run in.
template <typename T, int P>
std::vector<qelcGenfilter<T, P>> tapFilters(int taps)
{
    const T rate = 48000;
    // Tap k owns filters 2 k and 2 k + 1. The pool gets its full size here because the tests later
    // keep pointers to its elements, which growth would invalidate.
    std::vector<qelcGenfilter<T, P>> pool(static_cast<size_t>(2 * taps));
    for (int k = 0; k < taps; ++k) {
        qelcGenfilter<T, P>& a = pool[static_cast<size_t>(2 * k)];
        qelcGenfilter<T, P>& b = pool[static_cast<size_t>(2 * k + 1)];
        // Each tap gets a different pair of filters, so that a lane working with a neighbour's
        // coefficients changes the result. The default case serves k = 3.
        switch (k) {
        case 0: a.setupLP(rate, T(16000), T(0.7)), b.setupHP(rate, T(40), T(0.7)); break;
        case 1: a.setupLP(rate, T(2500), T(1.3)), b.setupEQ(rate, T(900), T(6), T(1.4)); break;
        case 2: a.setupLS(rate, T(300), T(-5), T(0.8)), b.setupHP(rate, T(250), T(0.5)); break;
        default: a.setupLPm(rate, T(4000), T(-3), T(1)), b.setupHPm(rate, T(90), T(0), T(1)); break;
        }
    }
    std::mt19937 noise(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Forty samples per channel leave memories other than zero, so a routine that forgot to load
    // them would already differ in the first block.
    for (auto& f : pool)
        for (int i = 0; i < 40; ++i)
            for (int c = 0; c < 2; ++c) f.inline_process_2nd_denorm(static_cast<T>(u(noise)), c);
    return pool;
}

// Block b of tap k on channel c.
template <typename T>
std::vector<T> tapBlock(int k, int c, int b, int count)
{
    // The seed tells block, tap and channel apart: block 2, tap 1, channel 1 gives 2011. The tests
    // use tap 9 for the earlier contents of the sum, here 2091, which no real tap reaches.
    std::mt19937 noise(static_cast<unsigned>(1000 * b + 10 * k + c));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Just above the smallest normal number (about 1.2e-38 for float, 2.2e-308 for double), so
    // that small draws, the tap levels and the decay in the filters lead below it.
    const double quiet = sizeof(T) == 4 ? 1e-37 : 1e-306;
    std::vector<T> x(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double v = u(noise);
        // Every third silent sample is a negative zero: the comparison is by bits, so a route that
        // loses the sign of a zero is noticed.
        x[static_cast<size_t>(i)] = b < 4 ? static_cast<T>(v) : b < 8 ? static_cast<T>(v * quiet)
                                                              : (i % 3 == 0 ? T(-0.0) : T(0));
    }
    return x;
}

// Every filter's memories on both channels, bit for bit.
template <typename T, int P>
void expectSameMemories(const std::vector<qelcGenfilter<T, P>>& want, const std::vector<qelcGenfilter<T, P>>& got)
{
    // Bits are compared because == takes 0.0 and -0.0 as equal and a NaN as unequal to itself.
    // EXPECT lets one run list every memory that differs.
    for (size_t j = 0; j < want.size(); ++j)
        for (int c = 0; c < 2; ++c) {
            const T a[4] = {want[j].x1[c], want[j].x2[c], want[j].y1[c], want[j].y2[c]};
            const T b[4] = {got[j].x1[c], got[j].x2[c], got[j].y1[c], got[j].y2[c]};
            for (int m = 0; m < 4; ++m)
                EXPECT_EQ(bitsOf(a[m]), bitsOf(b[m])) << "filter " << j << " channel " << c << " memory " << m;
        }
}

// Each tap's filtered samples through the plain chain (tap k: filters 2 k and
// 2 k + 1 of pool), one tap after the other.
template <typename T, int P, typename C, typename V>
std::vector<std::vector<V>> plainTaps(std::vector<qelcGenfilter<T, P>>& pool, const T* levels, C channel,
                                      const std::vector<std::vector<V>>& in)
{
    std::vector<std::vector<V>> out;
    for (size_t k = 0; k < in.size(); ++k) {
        // A chain lasts for one tap of one block, while the tests rely on the memories carrying on
        // in pool. Running the taps in turn gives the same samples as interleaving them, since no
        // two taps share a filter.
        qelTapChain<T, P, C> chain(pool[2 * k], pool[2 * k + 1], levels[k], channel);
        out.emplace_back();
        for (const V& x : in[k]) out.back().push_back(chain.step(x));
    }
    return out;
}

// The float lanes against the plain chain and against the filters' own
// per-sample steps, for one to four taps, a block a whole number of frames of
// four, one with a tail and one shorter than a frame, starting the sum or
// adding to it: every sum and every filter memory afterwards, bit for bit.
TEST(TapSum, FloatLanesEqualThePlainChainBitForBit)
{
    // Channel 1 shows up a routine that always works on channel 0. The memories of channel 0 are
    // compared as well and must stay as they were run in.
    const int channel = 1;
    // 24 cases in all. A block of 61 samples is 15 frames of four and one sample over; a block of
    // 3 has no full frame.
    for (int taps = 1; taps <= 4; ++taps)
        for (int count : {kQelTapLanesMaxCount, 61, 3})
            for (bool start : {true, false}) {
                SCOPED_TRACE(std::to_string(taps) + " taps, " + std::to_string(count) + " samples" +
                             (start ? ", starting the sum" : ", adding to it"));
                std::vector<qelcGenfilter<float, 0>> lanes = tapFilters<float, 0>(taps), plain = lanes,
                                                     steps = lanes;
                const float levels[4] = {1.0f, 0.25f, 0.0625f, 0.015625f};
                // Slots from taps upwards stay null, so the routine must go by the count it is
                // given.
                qelcGenfilter<float, 0>*firsts[4] = {}, *seconds[4] = {};
                for (int k = 0; k < taps; ++k) {
                    firsts[k] = &lanes[static_cast<size_t>(2 * k)];
                    seconds[k] = &lanes[static_cast<size_t>(2 * k + 1)];
                }
                for (int b = 0; b < kBlocks; ++b) {
                    std::vector<std::vector<float>> in;
                    const float* from[4] = {};
                    for (int k = 0; k < taps; ++k) in.push_back(tapBlock<float>(k, channel, b, count));
                    for (int k = 0; k < taps; ++k) from[k] = in[static_cast<size_t>(k)].data();
                    // Noise stands in the output even when the sum is to be started, so adding to
                    // it by mistake cannot go unnoticed.
                    const std::vector<float> before = tapBlock<float>(9, channel, b, count);
                    std::vector<float> got = before, want = before, stepped = before;
                    qelTapLanesMono(firsts, seconds, levels, channel, from, taps, start, got.data(), count);
                    const std::vector<std::vector<float>> tapped = plainTaps<float, 0>(plain, levels, channel, in);
                    for (int i = 0; i < count; ++i) {
                        // The taps must be added in rising order, as float addition rounds
                        // differently in another order. Beginning with 0.0f also matters: 0.0f +
                        // -0.0f is +0.0f, whereas copying the first tap would keep the minus sign.
                        float sum = start ? 0.0f : want[static_cast<size_t>(i)];
                        for (int k = 0; k < taps; ++k) sum += tapped[static_cast<size_t>(k)][static_cast<size_t>(i)];
                        want[static_cast<size_t>(i)] = sum;
                    }
                    for (int i = 0; i < count; ++i) {
                        float sum = start ? 0.0f : stepped[static_cast<size_t>(i)];
                        for (int k = 0; k < taps; ++k) {
                            // The level is applied before the first filter, so it also scales what
                            // the filters remember.
                            const float x = in[static_cast<size_t>(k)][static_cast<size_t>(i)] * levels[k];
                            sum += steps[static_cast<size_t>(2 * k + 1)].inline_process_2nd_denorm(
                                steps[static_cast<size_t>(2 * k)].inline_process_2nd_denorm(x, channel), channel);
                        }
                        stepped[static_cast<size_t>(i)] = sum;
                    }
                    for (int i = 0; i < count; ++i) {
                        // ASSERT ends the test at the first difference, since every later sample
                        // would inherit it through the memories.
                        ASSERT_EQ(bitsOf(want[static_cast<size_t>(i)]), bitsOf(got[static_cast<size_t>(i)]))
                            << "block " << b << " sample " << i;
                        ASSERT_EQ(bitsOf(stepped[static_cast<size_t>(i)]), bitsOf(want[static_cast<size_t>(i)]))
                            << "block " << b << " sample " << i;
                    }
                }
                expectSameMemories(plain, lanes);
                expectSameMemories(steps, lanes);
            }
}

// The double lanes of three taps on both channels (where the processor has
// AVX2) against the plain chains of both channels: every pair of sums and
// every filter memory afterwards, bit for bit.
TEST(TapSum, DoubleWideLanesEqualThePlainChainBitForBit)
{
    if (!qelTriodeQuadHasAvx2()) GTEST_SKIP() << "no AVX2 here";
    constexpr int kTaps = 3;
    const int count = kQelTapLanesMaxCount;
    for (bool start : {true, false}) {
        SCOPED_TRACE(start ? "starting the sum" : "adding to it");
        std::vector<qelcGenfilter<double, 1>> lanes = tapFilters<double, 1>(kTaps), plain = lanes;
        // Unlike the float levels these are not powers of two, so the multiplication itself rounds
        // and must round alike on both routes.
        const double levels[kTaps] = {0.7, 0.175, 0.04375};
        qelcGenfilter<double, 1>*firsts[kTaps], *seconds[kTaps];
        for (int k = 0; k < kTaps; ++k) {
            firsts[k] = &lanes[static_cast<size_t>(2 * k)];
            seconds[k] = &lanes[static_cast<size_t>(2 * k + 1)];
        }
        for (int b = 0; b < kBlocks; ++b) {
            // These vectors own the samples that from points to, so they have to outlive the call
            // of the lane routine.
            std::vector<double> in[2][kTaps];
            const double* from[2][kTaps];
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < kTaps; ++k) {
                    in[c][k] = tapBlock<double>(k, c, b, count);
                    from[c][k] = in[c][k].data();
                }
            std::vector<qelPairD> got(static_cast<size_t>(count)), want(static_cast<size_t>(count));
            const std::vector<double> before0 = tapBlock<double>(9, 0, b, count);
            const std::vector<double> before1 = tapBlock<double>(9, 1, b, count);
            for (int i = 0; i < count; ++i)
                got[static_cast<size_t>(i)] = want[static_cast<size_t>(i)] =
                    qelPairD(before0[static_cast<size_t>(i)], before1[static_cast<size_t>(i)]);
            qelTapLanesWide3(firsts, seconds, levels, from, start, got.data(), count);
            // Lane 0 of a pair holds channel 0 and lane 1 channel 1. One pass of the plain chain
            // with qelBoth() thus advances both channels.
            std::vector<std::vector<qelPairD>> pairs(kTaps);
            for (int k = 0; k < kTaps; ++k)
                for (int i = 0; i < count; ++i)
                    pairs[static_cast<size_t>(k)].emplace_back(in[0][k][static_cast<size_t>(i)],
                                                               in[1][k][static_cast<size_t>(i)]);
            const std::vector<std::vector<qelPairD>> tapped = plainTaps<double, 1>(plain, levels, qelBoth(), pairs);
            for (int i = 0; i < count; ++i) {
                const size_t n = static_cast<size_t>(i);
                // The order is the same as in the float test: zero or the old pair first, then
                // taps 0, 1 and 2.
                qelPairD sum = start ? qelPairD(0.0) : want[n];
                for (int k = 0; k < kTaps; ++k) sum = sum + tapped[static_cast<size_t>(k)][n];
                want[n] = sum;
            }
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(bitsOf(want[static_cast<size_t>(i)].lane(c)), bitsOf(got[static_cast<size_t>(i)].lane(c)))
                        << "block " << b << " sample " << i << " channel " << c;
        }
        expectSameMemories(plain, lanes);
    }
}

}  // namespace
