/*
 * Checks a recursive filter with eight samples of history in two ways: bit for bit against a plain
 * reference that shifts its histories, and by measuring the gain of one or two stages on sine
 * waves. The filter takes one sample and a channel number per call, and the two channels must not
 * disturb each other.
 */
#include "primitives/qelAudioPlugin/but8pole025.h"
#include "tests/support/qvDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The filter step written out with shifted histories, its textbook form.
struct ShiftingReference {
    double x[9] = {};
    double y[9] = {};
    double process(double in)
    {
        for (int k = 0; k < 8; ++k) {
            x[k] = x[k + 1];
            y[k] = y[k + 1];
        }
        // Index 8 holds the newest sample and index 0 the one eight steps back. Regrouping the sum
        // below could change its rounding and break the exact comparison.
        x[8] = in / 9266.871417;
        y[8] = (x[0] + x[8]) + 8 * (x[1] + x[7]) + 28 * (x[2] + x[6]) + 56 * (x[3] + x[5]) + 70 * x[4]
               - 0.0155076153 * y[0] + 0.1863424777 * y[1] - 1.0016965796 * y[2] + 3.1560252607 * y[3]
               - 6.4001540603 * y[4] + 8.5998150648 * y[5] - 7.5362341101 * y[6] + 3.9837842732 * y[7];
        return y[8];
    }
};

TEST(But8Pole025, MatchesTheShiftedFormBitForBitOnBothChannels)
{
    but8pole025 filter;
    ShiftingReference left, right;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int n = 0; n < 5000; ++n) {
        const double a = noise(random);
        const double b = noise(random);
        ASSERT_EQ(filter.process(a, 0), left.process(a)) << n;
        ASSERT_EQ(filter.process(b, 1), right.process(b)) << n;
    }
    filter.clear();
    ShiftingReference fresh;
    EXPECT_EQ(filter.process(0.5, 0), fresh.process(0.5));
}

double stageGainDb(double f, int stages)
{
    // Each stage needs its own past, hence one object per stage; stages may be at most 2.
    but8pole025 filter[2];
    std::vector<double> out(40000);
    for (size_t n = 0; n < out.size(); ++n) {
        // f is in cycles per sample, so 0.125 is one cycle in eight samples.
        double y = std::sin(2 * M_PI * f * static_cast<double>(n));
        for (int k = 0; k < stages; ++k) y = filter[k].process(y, 0);
        out[n] = y;
    }
    return qvdsp::toDb(qvdsp::fitAmplitude(out, 20000, f));
}

TEST(But8Pole025, CornerAtAnEighthOfTheRateAndSixDecibelsForTwoStages)
{
    EXPECT_NEAR(stageGainDb(0.01, 1), 0.0, 1e-3);
    // -3.01 dB is half the power, and two stages in series add their decibels to -6.02.
    EXPECT_NEAR(stageGainDb(0.125, 1), -3.01, 0.05);
    EXPECT_NEAR(stageGainDb(0.125, 2), -6.02, 0.1);
    EXPECT_LT(stageGainDb(0.25, 2), -80.0);
}

}  // namespace
