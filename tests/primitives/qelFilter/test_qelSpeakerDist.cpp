// The loudspeaker block: its two curves at the factory strengths and at the
// linear threshold, its chain's silence and symmetry, and table refills that
// allocate nothing.
#include "primitives/qelFilter/qelSpeakerDist.h"

#include <gtest/gtest.h>

#include "tests/support/qvAllocationCounter.h"
#include "tests/support/qvDsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// The fixture holds nothing; it only gives the typed tests a name to hang on, so each test body
// runs once with TypeParam float and once with double.
template <typename T>
class SpeakerDist : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SpeakerDist, SampleTypes);

// One set serves both set-ups: stressA shapes tableA through setupA, stressB shapes tableB through
// setupB.
SPEAKER_DIST_SET stresses(float a, float b)
{
    SPEAKER_DIST_SET set;
    set.stressA = a;
    set.stressB = b;
    return set;
}

template <typename T>
auto bitsOf(T x)
{
    // Copying into an unsigned of the same size makes +0 and -0 differ and lets a NaN equal
    // itself, which == on T would not do. memcpy reads the representation without breaking the
    // aliasing rules.
    std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t> bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The table read as the chain reads it, and its small-signal slope.
template <typename T>
T curveAt(const qelcAutoLut<2048, 1, T>& table, double x)
{
    return speaker_dist<T>::lookupOdd(table, static_cast<T>(x));
}
template <typename T>
double smallSignalSlope(const qelcAutoLut<2048, 1, T>& table)
{
    // The slope of the first table interval: the rise per table step times the steps per unit of
    // x. It is a chord from 0 to the first entry, so it comes out slightly under the curve's true
    // slope at 0.
    return static_cast<double>(table.lowerSlope) * static_cast<double>(table.inverseStep);
}

TYPED_TEST(SpeakerDist, FactoryCurvesHaveTheirSlopesAndLevels)
{
    using T = TypeParam;
    speaker_dist<T> s;
    // Strength 1.2 gives curve A a drive of 3 * 1.2 = 3.6 and a scale of 2.71 / (1 + 3.6) = 0.589,
    // so the slope near 0 is 3.6 * 0.589 = 2.12.
    const SPEAKER_DIST_SET set = stresses(1.2f, 2.4f);
    s.setupA(44100, &set);
    s.setupB(44100, &set);

    // Curve A: ln(1 + 3.6 x) * 2.71 / 4.6 over 0..2, a straight line beyond.
    EXPECT_NEAR(smallSignalSlope(s.tableA), 2.12, 0.01);
    // ln(4.6) * 0.589 = 0.899 here, and ln(8.2) * 0.589 = 1.240 at the table's end.
    EXPECT_NEAR(curveAt(s.tableA, 1.0), 0.899, 0.001);
    EXPECT_NEAR(curveAt(s.tableA, 2.0), 1.240, 0.001);
    // Past x = 2 the line keeps the curve's last slope: 3.6 / 8.2 * 0.589 = 0.26 for each unit of
    // x.
    EXPECT_NEAR(curveAt(s.tableA, 3.0) - curveAt(s.tableA, 2.0), 0.26, 0.005);
    EXPECT_NEAR(curveAt(s.tableA, -1.0), -curveAt(s.tableA, 1.0), 1e-7);

    // Curve B: atan(0.012 x) * 100 / 0.56 over 0..100.
    EXPECT_NEAR(smallSignalSlope(s.tableB), 2.14, 0.01);
    // atan(1.2) * 178.57 = 156.4. The slope there is 0.012 / (1 + 1.44) * 178.57 = 0.88, so ten
    // units beyond the end add 8.8.
    EXPECT_NEAR(curveAt(s.tableB, 100.0), 156.4, 0.1);
    EXPECT_NEAR(curveAt(s.tableB, 110.0) - curveAt(s.tableB, 100.0), 8.8, 0.05);
    EXPECT_EQ(curveAt(s.tableB, 0.0), T(0));
}

TYPED_TEST(SpeakerDist, BelowThreeHundredthsTheCurveIsStraight)
{
    using T = TypeParam;
    speaker_dist<T> s;
    // 0.029 lies just under the threshold, where each curve must be the identity and not merely a
    // weak bend.
    const SPEAKER_DIST_SET linear = stresses(0.029f, 0.029f);
    s.setupA(44100, &linear);
    s.setupB(44100, &linear);
    // 7.0 here and 300.0 for curve B lie past the tables' ends at 2 and 100, so the extrapolated
    // line is checked too. The tolerance grows with x because rounding errors do.
    for (double x : {0.001, 0.5, 1.9, 7.0}) EXPECT_NEAR(curveAt(s.tableA, x), x, 1e-5 * (1 + x)) << x;
    for (double x : {0.1, 50.0, 99.0, 300.0}) EXPECT_NEAR(curveAt(s.tableB, x), x, 1e-4 * (1 + x)) << x;

    const SPEAKER_DIST_SET bent = stresses(0.03f, 0.03f);
    s.setupA(44100, &bent);
    // Drive 0.09, scale 2.71 / 1.09: the step at 0.03 belongs to the curve.
    EXPECT_NEAR(smallSignalSlope(s.tableA), 0.09 * 2.71 / 1.09, 0.001);
    EXPECT_NEAR(curveAt(s.tableA, 1.0), std::log(1.09) * 2.71 / 1.09, 1e-4);
}

TYPED_TEST(SpeakerDist, EachSetUpRebuildsOnlyItsOwnCurve)
{
    using T = TypeParam;
    speaker_dist<T> s;
    const SPEAKER_DIST_SET set = stresses(1.2f, 2.4f);
    s.setupA(44100, &set);
    s.setupB(44100, &set);
    // A copy, since the comparison below needs the entries as they stood before setupA ran again.
    const std::vector<T> b(s.tableB.rowTable[0], s.tableB.rowTable[0] + 2048);
    // Both strengths change, so a setupA that also touched table B would show up as a different
    // row.
    const SPEAKER_DIST_SET other = stresses(5.0f, 9.0f);
    s.setupA(88200, &other);
    EXPECT_EQ(b, std::vector<T>(s.tableB.rowTable[0], s.tableB.rowTable[0] + 2048));
    // Strength 5 gives drive 15 and scale 2.71 / 16. The expected value is the chord over one
    // table step of 2 / 2048 = 1 / 1024, about 2.522; the tangent's 2.541 would miss the tolerance
    // of 1e-4.
    EXPECT_NEAR(smallSignalSlope(s.tableA), std::log(1 + 15.0 / 1024) * 1024 * 2.71 / 16, 1e-4);
    // The pair of curve A follows the new rate (differentiator 2 r / 44100).
    EXPECT_NEAR(static_cast<double>(s.pairs[1].rateRatio), 4.0, 1e-6);
    // Curve B was last set up at 44100, so its pair must still hold 2 * 44100 / 44100 = 2.
    EXPECT_NEAR(static_cast<double>(s.pairs[3].rateRatio), 2.0, 1e-6);
}

TYPED_TEST(SpeakerDist, SilenceGivesSilenceAndTheChainIsOddSymmetric)
{
    using T = TypeParam;
    // The chain carries history from sample to sample, so the signal and its negation each need an
    // instance of their own with the same set-up.
    speaker_dist<T> plus, minus;
    const SPEAKER_DIST_SET set = stresses(1.2f, 2.4f);
    for (auto* s : {&plus, &minus}) {
        s->setupA(44100, &set);
        s->setupB(44100, &set);
    }
    // The silence goes to channel 0 of one instance only; the symmetry run below uses channel 1 on
    // both.
    for (int i = 0; i < 1000; i++) ASSERT_EQ(plus.process(0, 0), T(0));
    const std::vector<T> x = qvdsp::sine<T>(0.8, 220, 44100, 4410);
    for (size_t i = 0; i < x.size(); i++) {
        const T a = plus.process(x[i], 1);
        const T b = minus.process(-x[i], 1);
        // Exact equality can be asked for because round-to-nearest treats both signs alike. The
        // comparison is by value, so +0 against -0 passes.
        ASSERT_EQ(a, -b) << i;
        ASSERT_TRUE(std::isfinite(a));
    }
}

TYPED_TEST(SpeakerDist, HardDriveBendsTheCurveAndSmallSignalsStayNearlyLinear)
{
    using T = TypeParam;
    // Third harmonic of a 200 Hz sine through the chain, at a low and a high level.
    auto third = [](float stress, double amplitude) {
        speaker_dist<T> s;
        // Both curves get the same strength, so 2.4 is curve B's factory value but twice curve
        // A's.
        const SPEAKER_DIST_SET set = stresses(stress, stress);
        s.setupA(44100, &set);
        s.setupB(44100, &set);
        const std::vector<T> x = qvdsp::sine<T>(amplitude, 200, 44100, 44100);
        std::vector<T> y(x.size());
        for (size_t i = 0; i < x.size(); i++) y[i] = s.process(x[i], 0);
        return qvdsp::harmonicDb(y, 22050, 200, 3, 44100);
    };
    // Strength 0 is under the threshold, so both curves are straight and even full level must
    // leave almost no harmonic. The next two lines then vary level and strength against that
    // floor.
    EXPECT_LT(third(0.0f, 1.0), -80);
    EXPECT_LT(third(2.4f, 0.001), -60);
    EXPECT_GT(third(10.0f, 1.0), -40);
}

// The run form gives the per-sample form's bits, runs of any length on either
// channel carrying on where the last left off: straight curves, the factory
// strengths and hard drive, with signals past both tables' ends and silence
// (whose zeros keep their signs).
TYPED_TEST(SpeakerDist, TheRunGivesTheBitsOfTheSampleForm)
{
    using T = TypeParam;
    struct Case {
        float a, b;
        double amplitude, hz;
    };
    const Case cases[] = {{0.0f, 0.0f, 0.5, 220}, {1.2f, 2.4f, 0.5, 220}, {1.2f, 2.4f, 40.0, 9000},
                          {10.0f, 10.0f, 2.0, 3000}, {1.2f, 2.4f, 0.0, 100}};
    // One round of these lengths takes 844 samples. Two rounds take 1688 of the 2048; the third
    // runs 1, 7, 64 and 255, then cuts 512 down to the 33 samples left.
    const int runs[] = {1, 7, 64, 255, 512, 3, 2};
    for (const Case& c : cases) {
        speaker_dist<T> plain, fast;
        const SPEAKER_DIST_SET set = stresses(c.a, c.b);
        for (auto* s : {&plain, &fast}) {
            s->setupA(44100, &set);
            s->setupB(44100, &set);
        }
        using Run = qelSpeakerRun<T, std::is_same<T, double>::value ? 1 : 0>;
        // Checked before any run, since the run form is only meant for a block that it fits.
        ASSERT_TRUE(Run::fits(fast));
        const std::vector<T> x = qvdsp::sine<T>(c.amplitude, c.hz, 44100, 2048);
        size_t at = 0;
        for (int r = 0; at < x.size(); r++) {
            const int n = std::min<int>(runs[r % 7], static_cast<int>(x.size() - at));
            for (int ch = 0; ch < 2; ch++) {
                std::vector<T> expected(n), got(n);
                // Channel 1 gets the signal at half level with its sign turned, so histories mixed
                // up between channels would change the bits. On silence the factor also turns the
                // sign of the zeros.
                for (int i = 0; i < n; i++) expected[i] = plain.process(x[at + i] * T(ch ? -0.5 : 1), ch);
                for (int i = 0; i < n; i++) got[i] = x[at + i] * T(ch ? -0.5 : 1);
                // The run object lives for this one statement and works in place, so whatever
                // carries over to the next run has to be back in fast when it is gone.
                Run(fast, ch).run(got.data(), n);
                for (int i = 0; i < n; i++)
                    ASSERT_EQ(bitsOf(expected[i]), bitsOf(got[i]))
                        << "strengths " << c.a << "/" << c.b << ", " << c.hz << " Hz, channel " << ch << ", sample "
                        << at + i;
            }
            at += static_cast<size_t>(n);
        }
    }
}

TYPED_TEST(SpeakerDist, RebuildingACurveAllocatesNothing)
{
    using T = TypeParam;
    QV_NEEDS_ALLOCATION_COUNTER();
    speaker_dist<T> s;
    SPEAKER_DIST_SET set = stresses(1.2f, 2.4f);
    // The first builds happen outside the counted part, so only refills are measured.
    s.setupA(44100, &set);
    s.setupB(44100, &set);
    const qvtest::AllocationCount count = qvtest::countAllocations([&] {
        // 0 takes the straight-line branch and the other two the curve, so refills of both kinds
        // are counted.
        for (float v : {0.0f, 3.0f, 10.0f}) {
            set.stressA = v;
            set.stressB = v;
            s.setupA(44100, &set);
            s.setupB(44100, &set);
        }
    });
    EXPECT_EQ(count.allocations, 0);
}

TYPED_TEST(SpeakerDist, AbsurdStrengthsGiveFiniteCurves)
{
    using T = TypeParam;
    // Curve A's drive is three times the strength, which for 3.4e38 is more than a float can hold.
    // NaN fails every ordered comparison, so a plain threshold test or clamp may let it through;
    // 1e-40 is a denormal.
    for (float v : {3.4e38f, -3.4e38f, NAN, INFINITY, 1e-40f}) {
        speaker_dist<T> s;
        const SPEAKER_DIST_SET set = stresses(v, v);
        s.setupA(44100, &set);
        s.setupB(44100, &set);
        for (int k = 0; k < 2048; k++) {
            ASSERT_TRUE(std::isfinite(s.tableA.rowTable[0][k])) << v;
            ASSERT_TRUE(std::isfinite(s.tableB.rowTable[0][k])) << v;
        }
        // Finite tables are not enough: slopes, extrapolation and filter histories also have to
        // stay finite, so the whole chain runs on a sine of amplitude 1.
        for (int i = 0; i < 4410; i++) ASSERT_TRUE(std::isfinite(s.process(T(std::sin(i * 0.1)), 0))) << v;
    }
}

}  // namespace
