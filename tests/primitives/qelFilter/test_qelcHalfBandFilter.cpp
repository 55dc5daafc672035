/*
 * Checks a half-band low-pass built from two all-pass cascades, whose output is half the sum of
 * cascade A's output and cascade B's output of one sample earlier. reset picks a coefficient row
 * from order and steepness, and the cascades' getters let the tests read that row back. The signal
 * tests then drive process, one sample at a time, with tones, an impulse, constants and decaying
 * noise. The last test rebuilds the structure from two plain cascades and holds both process and
 * processBlock to it, with the histories of the two channels kept apart.
 */
#include "primitives/qelFilter/qelcHalfBandFilter.h"
#include "primitives/qelBase/qelFloatModes.h"
#include "tests/support/qvDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// An empty fixture: the typed tests need only its name, and each runs for float and for double.
template <typename T>
class HalfBandFilter : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(HalfBandFilter, SampleTypes);

// The gain in dB at a frequency given in cycles per sample, so 0.5 is the Nyquist frequency and
// 0.25 the middle of the band. The tone has amplitude 1, which makes the fitted output amplitude
// the gain itself.
template <typename T>
double gainDbAt(double frequency)
{
    qelcHalfBandFilter<T> filter;
    filter.reset(4, false);
    std::vector<double> out(24000);
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = static_cast<double>(
            filter.process(static_cast<T>(std::sin(2 * M_PI * frequency * static_cast<double>(n))), 0));
    return qvdsp::toDb(qvdsp::fitAmplitude(out, 4000, frequency));
}

TYPED_TEST(HalfBandFilter, GentleOrderFourIsFlatToPointTwoAndDeepFromPointThree)
{
    for (double f : {0.01, 0.05, 0.1, 0.15, 0.18, 0.2})
        EXPECT_NEAR(gainDbAt<TypeParam>(f), 0.0, 1e-4) << "pass band at " << f;
    for (double f : {0.3, 0.31, 0.33, 0.36, 0.4, 0.45, 0.49})
        EXPECT_LE(gainDbAt<TypeParam>(f), -68.0) << "stop band at " << f;
    // At the middle of the band the two paths are a quarter turn apart, so half their sum has
    // magnitude sqrt(2) / 2, or -3.01 dB.
    EXPECT_NEAR(gainDbAt<TypeParam>(0.25), -3.0, 0.1);
}

TYPED_TEST(HalfBandFilter, ImpulseGivesHalfTheProductOfCascadeACoefficientsAndChannelsStaySeparate)
{
    qelcHalfBandFilter<TypeParam> filter;
    filter.reset(4, false);
    const TypeParam first = filter.process(TypeParam(1), 0);
    // An all-pass section answers the first sample of an impulse with its coefficient, so cascade
    // A gives 0.0799 * 0.5454 = 0.04356. Cascade B arrives a sample later and adds nothing yet,
    // which leaves 0.0218 after halving.
    const TypeParam expected = TypeParam(0.5) * (TypeParam(0.07986642623635751) * TypeParam(0.5453536510711322));
    EXPECT_NEAR(first, expected, 1e-7);
    // Channel 1 is stepped between the samples of the ringing channel 0, and its zeros must be
    // exact: any shared history would leak in here.
    for (int n = 0; n < 200; ++n) {
        EXPECT_EQ(filter.process(TypeParam(0), 1), TypeParam(0));
        filter.process(TypeParam(0), 0);
    }
}

TYPED_TEST(HalfBandFilter, ConstantPassesAndNyquistIsRemoved)
{
    // Neither filter is reset, so construction alone has to leave a usable coefficient set and
    // clear histories.
    qelcHalfBandFilter<TypeParam> dc;
    qelcHalfBandFilter<TypeParam> alternating;
    TypeParam a = 0, b = 0;
    // Both paths pass a constant unchanged, so their mean is the constant. For an alternating
    // signal the extra sample of delay turns the sign of cascade B's share, and the two cancel.
    // 2000 samples let the start-up transient fall below the tolerance.
    for (int n = 0; n < 2000; ++n) {
        a = dc.process(TypeParam(0.7), 1);
        b = alternating.process(n % 2 == 0 ? TypeParam(1) : TypeParam(-1), 1);
    }
    EXPECT_NEAR(a, 0.7, 1e-6);
    EXPECT_NEAR(b, 0.0, 1e-6);
}

TYPED_TEST(HalfBandFilter, OrdersWithoutARowTakeTheOneSectionSet)
{
    // Rows exist for the even orders 4 to 12. Anything else, including 0 and negative orders, must
    // fall back to one section per cascade, the same for both values of steep.
    for (int order : {2, 3, 5, 7, 9, 11, 13, 0, -4}) {
        for (bool steep : {false, true}) {
            qelcHalfBandFilter<TypeParam> filter;
            filter.reset(order, steep);
            // These two stop the test on a wrong count before coefficients are read by index.
            ASSERT_EQ(filter.getCascadeA().getSectionCount(), 1) << order;
            ASSERT_EQ(filter.getCascadeB().getSectionCount(), 1) << order;
            EXPECT_EQ(filter.getCascadeA().getCoefficient(0), TypeParam(0.23647102099689224));
            EXPECT_EQ(filter.getCascadeB().getCoefficient(0), TypeParam(0.7145421497126001));
        }
    }
}

// Across the cascades the coefficients have to interleave in rising order, a0 < b0 < a1 < b1 and
// so on, with order / 2 sections in each; order 4 gives two per cascade. A swapped or mistyped
// table entry breaks the chain.
TYPED_TEST(HalfBandFilter, EveryRowRisesAndAlternatesBetweenTheCascades)
{
    for (int order : {4, 6, 8, 10, 12}) {
        for (bool steep : {false, true}) {
            qelcHalfBandFilter<TypeParam> filter;
            filter.reset(order, steep);
            const auto& a = filter.getCascadeA();
            const auto& b = filter.getCascadeB();
            ASSERT_EQ(a.getSectionCount(), order / 2);
            ASSERT_EQ(b.getSectionCount(), order / 2);
            for (int i = 0; i < order / 2; ++i) {
                EXPECT_LT(a.getCoefficient(i), b.getCoefficient(i)) << order << steep << i;
                // The last section of cascade B has no following section in cascade A to compare
                // with.
                if (i + 1 < order / 2) {
                    EXPECT_LT(b.getCoefficient(i), a.getCoefficient(i + 1)) << order << steep << i;
                }
            }
        }
    }
}

TYPED_TEST(HalfBandFilter, SilenceAfterSignalDecaysToExactZeros)
{
    qelcHalfBandFilter<TypeParam> filter;
    // Starts away from 0, so the final check depends on what the loop stored.
    TypeParam last = 1;
    {
        // The modes apply while this object lives, hence the inner block. Without flushing, a
        // decaying history can linger among the denormals and never become an exact zero.
        const qelAudioFloatModes floatModes;  // as the engine runs its blocks
        for (int n = 0; n < 100; ++n) filter.process(TypeParam(std::sin(n * 0.3)), 0);
        for (int n = 0; n < 200000; ++n) last = filter.process(TypeParam(0), 0);
    }
    EXPECT_EQ(last, TypeParam(0));
    // The comparison above also accepts -0; this line insists on a positive zero.
    EXPECT_FALSE(std::signbit(last));
}

// A burst of noise, then silence long enough for the float histories to reach
// the denormal range and the flush.
template <typename T>
std::vector<T> burstThenSilence()
{
    std::vector<T> v(30000, T(0));
    // A fixed seed gives the same noise on every run, and the unsigned arithmetic below wraps by
    // definition.
    unsigned seed = 11;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Dropping 8 bits leaves a value that fits a non-negative int; the remainder 0 .. 20000
        // less 10000, times 1e-4, spreads the noise over -1 .. 1.
        v[static_cast<size_t>(i)] = static_cast<T>(static_cast<int>(seed >> 8) % 20001 - 10000) * T(1e-4);
    }
    return v;
}

// Bit for bit, a zero of either sign as one: the plain flush gives +0 where the
// processor's gives the zero the sign of the tiny result (zeros of either sign
// add and multiply to the same values).
template <typename T>
bool sameOrBothZero(T a, T b)
{
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    Bits x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    // Shifting left by one drops the sign bit, so only +0 and -0 become 0; all other values must
    // agree in every bit.
    return x == y || (x << 1 == 0 && y << 1 == 0);
}

TYPED_TEST(HalfBandFilter, SideBySideCascadesAndBlocksGiveThePlainCascadesBitForBit)
{
    using T = TypeParam;
    const std::vector<T> in = burstThenSilence<T>();
    // Order 3 has no row and so covers the one-section set; the others cover two to six sections
    // per cascade.
    for (int order : {3, 4, 6, 8, 10, 12}) {
        for (bool steep : {false, true}) {
            qelcHalfBandFilter<T> bySample, byBlock;
            bySample.reset(order, steep);
            byBlock.reset(order, steep);
            const auto& a = bySample.getCascadeA();
            const auto& b = bySample.getCascadeB();
            // The plain cascades get the very coefficients that reset chose, so a difference can
            // only come from the stepping.
            std::vector<T> ka, kb;
            for (int i = 0; i < a.getSectionCount(); ++i) {
                ka.push_back(a.getCoefficient(i));
                kb.push_back(b.getCoefficient(i));
            }
            qelcAllPassCascade<T> plainA(ka.data(), a.getSectionCount());
            qelcAllPassCascade<T> plainB(kb.data(), b.getSectionCount());
            // Channel 1 carries the signal, channel 0 silence: they must stay
            // apart. The side-by-side steps leave the flush to the engine's
            // modes; the plain cascades flush on their own.
            const qelAudioFloatModes floatModes;
            std::vector<T> block(in);
            T delayedB = 0;
            size_t at = 0;
            // Uneven lengths, one of them empty, total 843 samples; the call after the loop takes
            // the other 29157. Each call must carry on from the histories the last one left.
            for (int n : {1, 7, 256, 3, 512, 0, 64}) {
                const size_t end = std::min(in.size(), at + static_cast<size_t>(n));
                byBlock.processBlock(block.data() + at, static_cast<int>(end - at), 1);
                at = end;
            }
            byBlock.processBlock(block.data() + at, static_cast<int>(in.size() - at), 1);
            for (size_t i = 0; i < in.size(); ++i) {
                // The sum uses cascade B's previous output, so it has to come before delayedB is
                // overwritten on the next line.
                const T expected = (plainA.process(in[i], 1) + delayedB) * T(0.5);
                delayedB = qelFlushDenorm(plainB.process(in[i], 1));
                const T got = bySample.process(in[i], 1);
                ASSERT_TRUE(sameOrBothZero(got, expected)) << order << steep << " sample " << i;
                ASSERT_TRUE(sameOrBothZero(block[i], expected)) << order << steep << " block, sample " << i;
            }
            // Channel 0's histories stayed clear.
            T silent[2] = {0, 0};
            // Two samples are needed because cascade B is heard one sample late: its first step on
            // this channel shows only in silent[1].
            byBlock.processBlock(silent, 2, 0);
            EXPECT_EQ(silent[1], T(0)) << order << steep;
        }
    }
}

}  // namespace
