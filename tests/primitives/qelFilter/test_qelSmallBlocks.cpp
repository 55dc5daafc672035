/*
 * Checks several small signal blocks against values worked out by hand or against a second way of
 * computing them. The flush tests compare the ways of clearing tiny numbers by their bit patterns,
 * for pairs of doubles and of floats. The typed tests run the leaky integrator and differentiator,
 * the transient detector built on a moving maximum, and that maximum by itself, in float and in
 * double. The last two tests cover the sine table with its interpolated lookup and the window
 * shapes with their gain and reciprocal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "primitives/qelBase/qelFloatModes.h"
#include "primitives/qelFilter/qelDiffint.h"
#include "primitives/qelFilter/qelWide.h"
#include "primitives/qelFilter/qelWindowFunction.h"
#include "primitives/qelFilter/qelZine.h"

namespace {

// The flush by magnitude keeps and clears exactly what the exponent flush
// does, bit for bit, around every edge: both zeros, the smallest and largest
// subnormals, the exponents the flush clears and the first it keeps, NaN and
// the infinities, in either lane.
TEST(FlushByMagnitude, AnswersTheExponentFlushBitForBit)
{
    // 0x1p-1022 is the smallest normal double, and its neighbour towards zero is the largest
    // subnormal. The values around 0x1p-1021 do the same for the next exponent, so both sides of
    // each step are tried.
    const double edges[] = {0.0,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::nextafter(0x1p-1022, 0.0),
                            0x1p-1022,
                            -0x1p-1022,
                            std::nextafter(0x1p-1021, 0.0),
                            -std::nextafter(0x1p-1021, 0.0),
                            0x1p-1021,
                            -0x1p-1021,
                            std::nextafter(0x1p-1021, 1.0),
                            1e-300,
                            -0.25,
                            1.0,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN()};
    // Compares as integers because == calls -0 and +0 equal and NaN unequal to itself; memcpy is
    // the well-defined way to read the bits.
    const auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    // Pairs each of the 20 values with each of the 20 in the other lane. A flush that decided for
    // both lanes by looking at one would fail on a mixed pair, such as a subnormal next to 1.0.
    for (double a : edges)
        for (double b : edges) {
            double got[2], want[2];
            qelFlushByMagnitude(qelPairD(a, b)).store(got);
            qelFlushDenorm(qelPairD(a, b)).store(want);
            EXPECT_EQ(bits(want[0]), bits(got[0])) << a;
            EXPECT_EQ(bits(want[1]), bits(got[1])) << b;
            // The scalar overload must agree with the lane of the pair version.
            EXPECT_EQ(bits(qelFlushDenorm(a)), bits(want[0])) << a;
            // Overwrites got, so it has to come after the checks of the magnitude flush.
            qelFlushDenormRare(qelPairD(a, b)).store(got);
            EXPECT_EQ(bits(want[0]), bits(got[0])) << a;
            EXPECT_EQ(bits(want[1]), bits(got[1])) << b;
        }
}

// The branching flush of the filter steps gives the masking flush's bits in a float pair.
TEST(FlushRare, AnswersTheMaskingFlushBitForBitInFloat)
{
    const float edges[] = {0.0f,
                           -0.0f,
                           std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::denorm_min(),
                           std::nextafter(0x1p-126f, 0.0f),
                           0x1p-126f,
                           -0x1p-126f,
                           1e-30f,
                           -0.25f,
                           std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    const auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (float a : edges)
        for (float b : edges) {
            // The pair occupies the low two lanes of a four-float register. The store writes four
            // floats, so the arrays need four elements although two are compared.
            float got[4], want[4];
            _mm_storeu_ps(got, qelFlushDenormRare(qelPairF(a, b)).v);
            _mm_storeu_ps(want, qelFlushDenorm(qelPairF(a, b)).v);
            EXPECT_EQ(bits(want[0]), bits(got[0])) << a;
            EXPECT_EQ(bits(want[1]), bits(got[1])) << b;
        }
}

template <typename T>
class SmallBlocksTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SmallBlocksTyped, SampleTypes);

TYPED_TEST(SmallBlocksTyped, DiffintScalesAndLeaksFollowTheRate)
{
    using T = TypeParam;
    // Expected values relative to 44100 Hz. The leaks are raised to the inverse ratio so that the
    // decay per second stays the same: at 88200 Hz the leak is about 0.99985, and two steps of it
    // multiply to 0.9997 again.
    struct Case {
        T rate;
        double up, down, first, second;
    } cases[] = {{44100, 1, 1, 0.9997, 0.999},
                 {88200, 2, 0.5, std::pow(0.9997, 0.5), std::pow(0.999, 0.5)},
                 {176400, 4, 0.25, std::pow(0.9997, 0.25), std::pow(0.999, 0.25)}};
    for (const Case& c : cases) {
        qelcDiffint<T> d;
        d.reset(c.rate, 220, 8000);
        EXPECT_NEAR(d.rateRatio, c.up, 1e-7);
        EXPECT_NEAR(d.inverseRateRatio, c.down, 1e-7);
        EXPECT_NEAR(d.leak, c.first, 1e-7);
        EXPECT_NEAR(d.secondLeak, c.second, 1e-7);
        EXPECT_EQ(d.thirdLeak, d.leak);
        EXPECT_EQ(d.highPass.filterType, 5);
        EXPECT_NEAR(d.highPass.q, 0.5, 1e-7);
        EXPECT_NEAR(d.lowPass.frequency, 8000, 1e-3);
        EXPECT_NEAR(d.highPass.fb0, (1 + d.highPass.fa1) * T(0.5), 1e-7);
    }
}

TYPED_TEST(SmallBlocksTyped, DiffintSteps)
{
    using T = TypeParam;
    qelcDiffint<T> d;
    d.reset(44100, 220, 8000);
    T y = 0;
    // The integrator settles where y = (y + 1) * leak, that is at leak / (1 - leak), or 999 for
    // 0.999. After 100000 steps what remains of the approach is far below the tolerance.
    for (int i = 0; i < 100000; i++) y = d.integrate(T(1), 0, d.secondLeak);
    // Read back in the precision it was stored in. Near this limit an error in the leak is
    // magnified about a million times, so a float rounding of 3e-8 moves the result by 0.03.
    const double leak = d.secondLeak;
    EXPECT_NEAR(y, leak / (1 - leak), 0.05);
    EXPECT_NEAR(y, 999, 0.1);
    // Integrating on channel 0 must leave channel 1 untouched.
    EXPECT_EQ(d.integral[1], T(0));

    d.reset(88200, 220, 8000);
    // The rate ratio is 2 here, so the step from 0 to 0.5 gives 1; repeating the same input gives
    // a difference of 0.
    EXPECT_EQ(d.differentiate(T(0.5), 1), T(1));  // first result: x * up scale
    EXPECT_EQ(d.differentiate(T(0.5), 1), T(0));
    // A lower band limit above 0.49 of the rate is lowered to it.
    d.reset(1000, 900, 8000);
    EXPECT_NEAR(d.highPass.frequency, 490, 1e-3);
    // An unusable rate is taken as 44100 Hz.
    d.reset(0, 220, 8000);
    EXPECT_EQ(d.rateRatio, T(1));
    // The integral of silence decays to exact zero.
    d.reset(44100, 220, 8000);
    {
        const qelAudioFloatModes floatModes;  // as the engine runs its blocks
        d.integrate(T(1), 0, d.leak);
        // At 0.9997 per step a double needs about 2.4 million steps to fall to the smallest normal
        // number (708 / 0.0003), so 4 million leave room to reach zero.
        for (int i = 0; i < 4000000; i++) y = d.integrate(T(0), 0, d.leak);
    }
    EXPECT_EQ(y, T(0));
}

TYPED_TEST(SmallBlocksTyped, TransientDetectorSetup)
{
    using T = TypeParam;
    qelcTransientDetector<T> det;
    det.setup(44100);
    for (const auto& m : det.maxima) {
        // 100 ms at 44100 Hz. After setup the window is empty: zeroed buffer, position 0, and
        // index -1, since no sample holds the maximum yet.
        EXPECT_EQ(m.length, 4410);
        EXPECT_EQ(m.position, 0);
        EXPECT_EQ(m.value, T(0));
        EXPECT_EQ(m.index, -1);
        ASSERT_NE(m.buffer, nullptr);
        for (int i = 0; i < m.length; i++) ASSERT_EQ(m.buffer[i], T(0));
    }
    EXPECT_NEAR(det.highPass.frequency, 50, 1e-4);
    EXPECT_NEAR(det.diffint.lowPass.frequency, 8000, 1e-3);
    // Calling setup again on the same object has to resize both windows for the new rate.
    det.setup(96000);
    EXPECT_EQ(det.maxima[0].length, 9600);
    EXPECT_EQ(det.maxima[1].length, 9600);
    // A click shows in the moving maximum for 100 ms and then leaves it.
    T peak = 0, after = 0;
    // The window is 9600 samples now, so a click at 100 is gone from about 9700 on. The peak is
    // taken before 9000, well inside the window, and the last sample lies some 10000 past its end.
    for (int i = 0; i < 20000; i++) {
        const T v = det.process(i == 100 ? T(1) : T(0), 0);
        if (i < 9000) peak = std::max(peak, v);
        if (i == 19999) after = v;
    }
    EXPECT_GT(peak, T(0.5));
    EXPECT_LT(after, T(1e-3));
}

TYPED_TEST(SmallBlocksTyped, MovingMaximumTracksTheWindow)
{
    using T = TypeParam;
    qelcMovingMaximum<T> m;
    m.setup(4);
    const T in[] = {1, 3, 2, 0.5, 0.25, 0.1, 0.2, 5, 0};
    // With a window of 4, the 3 pushed at index 1 holds through index 4. At index 5 the window is
    // 2, 0.5, 0.25, 0.1 and the maximum falls to 2; at index 6 it falls to 0.5, a value older than
    // the ones after it.
    const T want[] = {1, 3, 3, 3, 3, 2, 0.5, 5, 5};
    for (int i = 0; i < 9; i++) EXPECT_EQ(m.push(in[i]), want[i]) << i;
}

TEST(SineTable, ConstructionResetAndPhaseUnwrapping)
{
    qelcZine<256> z;
    EXPECT_EQ(z.getBinz(), 256);
    EXPECT_EQ(z.table[0], 0.0f);
    // The table holds one period, so entry 1 is sin(2 pi / 256) and the peak lies a quarter of the
    // way in, at 64.
    EXPECT_NEAR(z.table[1], 0.024541229f, 1e-9);
    int top = 0;
    for (int i = 0; i < 256; i++)
        if (z.table[i] > z.table[top]) top = i;
    EXPECT_EQ(top, 64);
    qelcZine<256> copy;
    copy.reset(1, 0);
    for (int i = 0; i < 256; i++) EXPECT_NEAR(copy.table[i], z.table[i], 3e-5);  // accumulated phase
    // Scale and offset of 0.5 move the sine from -1..1 to 0..1.
    copy.reset(0.5f, 0.5f);
    for (int i = 0; i < 256; i++) {
        EXPECT_GE(copy.table[i], 0.0f);
        EXPECT_LE(copy.table[i], 1.0f);
    }
    EXPECT_NEAR(z.lookup(64.0f), 1.0f, 1e-6);
    // Positions wrap around the period and fractions are interpolated: 256.5 reads halfway between
    // entries 0 and 1, and -1 below reads entry 255.
    EXPECT_NEAR(z.lookup(256.0f + 0.5f), (z.table[0] + z.table[1]) / 2, 1e-7);
    EXPECT_NEAR(z.lookup(-1.0f), z.table[255], 1e-6);

    EXPECT_EQ(qelcZine<256>::getRadians(1, 0, 0, 1), 1.5707962f);
    EXPECT_EQ(qelcZine<256>::getRadians(-1, 0, 0, 1), -1.5707962f);
    // The angle comes back shifted by whole turns to lie near the reference: pi plus one turn is
    // about 9.42, which is within pi of 10.
    const float r = qelcZine<256>::getRadians(0, -1, 10, 1);
    EXPECT_GE(r, 10 - 3.1415925f);
    EXPECT_LE(r, 10 + 3.1415925f);
    // A reference far beyond float resolution ends instead of looping forever.
    EXPECT_TRUE(std::isfinite(qelcZine<256>::getRadians(1, 1, 1e30f, 0.75f)));

    qelcZine<512, double> wide;
    EXPECT_NEAR(wide.table[128], 1.0, 1e-6);
}

TEST(WindowFunction, ShapesGainAndReciprocal)
{
    // The arguments are length, shape number and scale. This shape is 0.5 - 0.5 * cos(2 pi i /
    // (length - 1)), zero at both ends and about 1 in the middle.
    qelcWindowFunction<> hann(8192, 1, 1.0f);
    EXPECT_TRUE(hann.isValid());
    EXPECT_EQ(hann.window[0], 0.0f);
    EXPECT_NEAR(hann.window[4095], 1.0f, 1e-6);
    EXPECT_NEAR(hann.window[8191], 0.0f, 1e-7);
    // Where the window is 0 the reciprocal is 1 instead of infinity, so multiplying by it stays
    // finite.
    EXPECT_EQ(hann.reciprocal[0], 1.0f);
    EXPECT_NEAR(hann.reciprocal[4095], 1.0f, 1e-6);
    // The window's mean is about 0.5, and the gain that makes up for it is about 2.
    EXPECT_NEAR(hann.gain, 2.0f, 1e-3);
    std::vector<float> data(8192, 2.0f);
    hann.apply(data.data());
    EXPECT_NEAR(data[4095], 2.0f, 1e-5);
    EXPECT_EQ(data[0], 0.0f);

    qelcWindowFunction<> hamming(64, 0, 1.0f);
    EXPECT_NEAR(hamming.window[0], 0.08f, 1e-6);
    EXPECT_NEAR(hamming.window[63], 0.08f, 1e-6);

    qelcWindowFunction<> triangle(4, 6, 1.0f);
    // The peak lies at length / 2 and the falling side stops before reaching 0, so the shape is
    // not symmetric.
    const float tri[] = {0, 0.5f, 1.0f, 0.5f};
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(triangle.window[i], tri[i]);

    qelcWindowFunction<> decay(300, 4, 1.0f);
    EXPECT_EQ(decay.window[299], 0.0f);
    // The first entry is 5 x * 0.01^(x * x) with x = 299/300, about 0.051; at the last index x is
    // 0, which makes that entry exactly 0.
    EXPECT_NEAR(decay.window[0], 5 * 299.0 / 300 * std::pow(0.01, (299.0 / 300) * (299.0 / 300)), 1e-6);

    qelcWindowFunction<> doubled(8192, 1, 2.0f);
    EXPECT_NEAR(doubled.window[4095], 2.0f, 2e-6);
    // The scale changes the window's values but not the gain.
    EXPECT_NEAR(doubled.gain, hann.gain, 1e-6);

    qelcWindowFunction<> detrend(8, 5, 1.0f);
    float line[8];
    for (int i = 0; i < 8; i++) line[i] = 1.0f + 0.5f * i;
    detrend.apply(line);
    EXPECT_EQ(line[0], 0.0f);
    // apply takes out the line through the ends for this shape. Its slope is the rise of 3.5
    // divided by the length 8, not by the 7 gaps, so the last point keeps 4.5 - 1 - 7 * 3.5 / 8 =
    // 0.4375.
    EXPECT_NEAR(line[7], 3.5f / 8, 1e-6);

    qelcWindowFunction<> none(0, 1, 1.0f);
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(none.gain, 1.0f);
    // With length 0 there is nothing to multiply, and the call has to return without touching the
    // data.
    none.apply(line);

    qelcWindowFunction<> missing(16, 2, 1.0f);
    EXPECT_FALSE(missing.isValid());
    // A shape number without a formula reports itself as not valid, yet its entries are 1, so
    // applying it would leave a signal as it was.
    EXPECT_EQ(missing.window[3], 1.0f);

    qelcWindowFunction<double> wide(16, 1, 1.0);
    // The tight tolerance shows that the double version is computed in double throughout; a float
    // step on the way would miss 1e-12.
    EXPECT_NEAR(wide.window[8], 0.5 - 0.5 * std::cos(2 * 3.141592653589793 * 8 / 15), 1e-12);
}

}  // namespace
