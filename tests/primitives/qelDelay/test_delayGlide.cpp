// A delay line moved while it plays: it glides between stored samples and
// rests exactly where a set delay would.
#include "primitives/qelDelay/qelDelayline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

namespace {

template <typename T>
class DelayGlide : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DelayGlide, SampleTypes);

template <typename T>
T tone(int n)
{
    return static_cast<T>(0.25 * std::sin(2 * M_PI * 110.0 * n / 44100.0));
}

TYPED_TEST(DelayGlide, LandsBitForBitWhereASetDelayStands)
{
    using T = TypeParam;
    struct Case {
        int from, to, over;
    };
    for (const Case c : {Case{100, 137, 4}, Case{137, 100, 1}, Case{1, 900, 64}, Case{50, 50, 8}}) {
        qelcDelayline<T, 0> moved, set;
        moved.setLength(1000);
        set.setLength(1000);
        moved.setDelay(c.from);
        set.setDelay(c.to);
        int n = 0;
        for (; n < 1200; ++n) {
            moved.inline_process(tone<T>(n));
            set.inline_process(tone<T>(n));
        }
        moved.glideTo(static_cast<T>(c.to), c.over);
        for (int k = 0; k < c.over; ++k, ++n) {
            moved.inline_process(tone<T>(n));
            set.inline_process(tone<T>(n));
        }
        EXPECT_FALSE(moved.isGliding()) << c.from << " to " << c.to;
        EXPECT_GT(moved.blockRoom(), 0);
        for (int k = 0; k < 500; ++k, ++n) ASSERT_EQ(moved.inline_process(tone<T>(n)), set.inline_process(tone<T>(n)));
    }
}

TYPED_TEST(DelayGlide, ReadsBetweenSamplesOnTheWay)
{
    using T = TypeParam;
    qelcDelayline<T, 0> line;
    line.setLength(64);
    line.setDelay(10);
    for (int n = 0; n < 100; ++n) line.inline_process(static_cast<T>(n));
    // A straight input read 10.5 samples back gives the value between.
    line.glideTo(T(10.5), 1);
    EXPECT_EQ(line.inline_process(T(100)), T(89.5));
    EXPECT_TRUE(line.isGliding());
    EXPECT_EQ(line.blockRoom(), 0);  // block forms wait until it stands on a whole sample
    EXPECT_EQ(line.inline_process(T(101)), T(90.5));
}

TYPED_TEST(DelayGlide, ZeroPassesThroughAndKeepsTheHistory)
{
    using T = TypeParam;
    qelcDelayline<T, 0> line;
    line.setLength(64);
    line.setDistance(0);
    for (int n = 0; n < 100; ++n) ASSERT_EQ(line.inline_process(tone<T>(n)), tone<T>(n));
    line.glideTo(T(5), 1);
    EXPECT_EQ(line.inline_process(tone<T>(100)), tone<T>(95));
    EXPECT_FALSE(line.isGliding());
    EXPECT_EQ(line.inline_process(tone<T>(101)), tone<T>(96));
}

// Moved every sample, as a ramp does it, the output follows the tone played
// slower or faster and never steps further than that tone would (float holds
// a position 15000 samples back to about a thousandth of a sample).
TYPED_TEST(DelayGlide, AMovingReadNeverSteps)
{
    using T = TypeParam;
    const double toneStep = 0.25 * 2 * std::sin(M_PI * 110.0 / 44100.0);
    for (const double speed : {0.3, -0.3, 0.01}) {
        qelcDelayline<T, 0> line;
        line.setLength(30000);
        line.setDelay(15000);
        double d = 15000;
        T last = 0;
        double largest = 0;
        for (int n = 0; n < 40000; ++n) {
            if (n >= 20000) {
                d += speed;
                line.glideTo(static_cast<T>(d), 1);
            }
            const T y = line.inline_process(tone<T>(n));
            if (n > 15001) largest = std::max(largest, std::fabs(static_cast<double>(y - last)));
            last = y;
        }
        const double rounding = std::is_same<T, float>::value ? 2e-3 : 1e-9;
        EXPECT_LE(largest, toneStep * (1 + std::max(0.0, -speed)) * (1 + rounding)) << speed;
    }
}

}  // namespace
