// The chorus delay-line block: sweep rate and depth, blend, buffer rules and
// records that would read outside the buffer.
#include "primitives/qelChorus/qelChorus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

template <typename T>
class ChorusBlock : public ::testing::Test {
public:
    static constexpr int P = std::is_same<T, double>::value ? 1 : 0;
    using Block = qelcChorus<T, P>;

    // A plain record: no feedback, no colouring, a fixed delay of 1 + delayMs.
    static CHORUS_SET plainRecord(float delayMs, float bufferMs = 200.0f)
    {
        CHORUS_SET r;
        r.delayMs = delayMs;
        r.bufferMs = bufferMs;
        r.mix = 100.0f;
        return r;
    }
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ChorusBlock, SampleTypes);

TYPED_TEST(ChorusBlock, AnAllZeroRecordPassesTheInputThrough)
{
    using T = TypeParam;
    typename TestFixture::Block block;
    CHORUS_SET zero;
    block.setup(44100.0f, &zero, 0);
    EXPECT_EQ(0, block.wrapLength);
    for (T x : {T(0.3), T(-1.7), T(1e-3)}) {
        EXPECT_EQ(x, block.inline_process_filters(x));
        EXPECT_EQ(x, block.inline_process_tonestack(x));
    }
}

TYPED_TEST(ChorusBlock, FullMixIsHalfDryHalfDelayedAtOnePlusTheBaseDelay)
{
    using T = TypeParam;
    typename TestFixture::Block block;
    const CHORUS_SET r = TestFixture::plainRecord(1.0f);  // 48 samples at 48 kHz
    block.setup(48000.0f, &r, 0);
    EXPECT_EQ(9600, block.wrapLength);
    std::vector<T> y;
    for (int n = 0; n < 100; ++n) y.push_back(block.inline_process_filters(n == 0 ? T(1) : T(0)));
    for (int n = 0; n < 100; ++n) EXPECT_EQ(n == 0 || n == 49 ? T(0.5) : T(0), y[n]) << n;
}

TYPED_TEST(ChorusBlock, MixZeroGivesTheInputExactly)
{
    using T = TypeParam;
    typename TestFixture::Block block;
    CHORUS_SET r = TestFixture::plainRecord(20.0f);
    r.mix = 0.0f;
    r.feedback = 4.0f;
    r.depth = 2.0f;
    r.speed = 3.0f;
    block.setup(44100.0f, &r, 0);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int n = 0; n < 20000; ++n) {
        const T x = static_cast<T>(noise(random));
        ASSERT_EQ(static_cast<T>(static_cast<float>(x)), block.inline_process_filters(x)) << n;
    }
}

// The sweep: 0.775 Hz per unit of speed whatever the rate.
TYPED_TEST(ChorusBlock, SweepRateFollowsSpeedAtAnyRate)
{
    for (float rate : {44100.0f, 176400.0f}) {
        typename TestFixture::Block block;
        CHORUS_SET r = TestFixture::plainRecord(5.0f);
        r.speed = 1.0f;
        block.setup(rate, &r, 0);
        const int samples = static_cast<int>(rate);
        for (int n = 0; n < samples; ++n) block.inline_process_filters(TypeParam(0));
        // One second advances 0.7752 cycles of the 256-point curve.
        EXPECT_NEAR(0.0045 * 44100.0, static_cast<double>(block.lfoPhase), 0.1) << rate;
    }
}

// Depth 10 sweeps 2 a = 100 samples (2.27 ms) at 44.1 kHz, measured from where
// the delayed impulse lands (the linear read splits it over two samples).
TYPED_TEST(ChorusBlock, DepthTenSweepsTwoPointTwoSevenMilliseconds)
{
    using T = TypeParam;
    typename TestFixture::Block block;
    CHORUS_SET r = TestFixture::plainRecord(10.0f);
    r.depth = 10.0f;
    r.speed = 1.0f;  // 0.775 Hz: a cycle every 56900 samples
    block.setup(44100.0f, &r, 0);
    const int spacing = 800;
    std::vector<T> y;
    for (int n = 0; n < 60000; ++n) y.push_back(block.inline_process_filters(n % spacing == 0 ? T(1) : T(0)));
    double lowest = 1e9, highest = -1e9;
    for (int start = 0; start + spacing <= static_cast<int>(y.size()); start += spacing) {
        double sum = 0, moment = 0;
        for (int k = 1; k < spacing; ++k) {
            sum += 2.0 * y[start + k];
            moment += 2.0 * y[start + k] * k;
        }
        ASSERT_NEAR(1.0, sum, 0.01);  // a moving read stretches the pulse a little
        lowest = std::min(lowest, moment / sum);
        highest = std::max(highest, moment / sum);
    }
    EXPECT_NEAR(1.0 + 441.0, lowest, 0.5);
    EXPECT_NEAR(100.0, highest - lowest, 0.5);
    EXPECT_NEAR(2.27e-3, (highest - lowest) / 44100.0, 1e-5);
}

TYPED_TEST(ChorusBlock, ChannelOneLeadsByTheWidthAndFollowsItsChanges)
{
    typename TestFixture::Block left, right;
    CHORUS_SET r = TestFixture::plainRecord(5.0f);
    r.stereoWidth = 10.0f;
    left.setup(44100.0f, &r, 0);
    right.setup(44100.0f, &r, 1);
    EXPECT_EQ(TypeParam(0), left.lfoPhase);
    EXPECT_NEAR(128.0, static_cast<double>(right.lfoPhase), 1e-4);
    right.setStereoWidthLin10(9.0f);
    left.setStereoWidthLin10(9.0f);
    EXPECT_NEAR(115.2, static_cast<double>(right.lfoPhase), 1e-3);
    right.setStereoWidthLin10(4.0f);
    EXPECT_NEAR(51.2, static_cast<double>(right.lfoPhase), 1e-3);
    EXPECT_EQ(TypeParam(0), left.lfoPhase);
}

// Stored records the controls never make: the read stays inside the line, the
// line stays a sane size and a huge sweep speed never hangs.
TYPED_TEST(ChorusBlock, RecordsBeyondTheBufferStayInsideIt)
{
    using T = TypeParam;
    struct Case {
        float delayMs, bufferMs, depth, speed, feedback;
        int wrapLength;
    };
    const float huge = std::numeric_limits<float>::max();
    for (const Case& c : {Case{150.0f, 5.0f, 10.0f, 1.0f, 4.0f, 220}, Case{-150.0f, 5.0f, -10.0f, 1.0f, 0.0f, 220},
                          Case{huge, 1e30f, 10.0f, huge, 0.0f, 220500}, Case{1e6f, -1e30f, huge, -huge, 0.0f, 220500},
                          Case{2.0f, 0.06f, 0.0f, 0.0f, 0.0f, 2}}) {
        typename TestFixture::Block block;
        CHORUS_SET r = TestFixture::plainRecord(c.delayMs, c.bufferMs);
        r.depth = c.depth;
        r.speed = c.speed;
        r.feedback = c.feedback;
        block.setup(44100.0f, &r, 1);
        EXPECT_EQ(c.wrapLength, block.wrapLength) << c.delayMs << " " << c.bufferMs;
        EXPECT_GE(block.buffer.getCount(), std::max(c.wrapLength, 4));
        std::mt19937 random(5);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        bool finite = true;
        for (int n = 0; n < 5000; ++n) {
            finite = finite && std::isfinite(block.inline_process_filters(static_cast<T>(noise(random))));
            EXPECT_TRUE(block.writeIndex >= 0 && block.writeIndex < block.wrapLength);
        }
        EXPECT_TRUE(finite) << c.delayMs;
    }
}

TYPED_TEST(ChorusBlock, SetupAgainClearsTheLineAndRestartsTheSweep)
{
    using T = TypeParam;
    typename TestFixture::Block block;
    CHORUS_SET r = TestFixture::plainRecord(3.0f);
    r.speed = 2.0f;
    r.depth = 4.0f;
    r.feedback = 5.0f;  // no colouring: the filters' histories do not reach the output
    std::vector<T> first, second;
    for (auto* out : {&first, &second}) {
        block.setup(44100.0f, &r, 0);
        EXPECT_EQ(T(0), block.lfoPhase);
        for (int n = 0; n < 3000; ++n) out->push_back(block.inline_process_filters(T(std::sin(n * 0.01))));
    }
    EXPECT_EQ(first, second);
}

}  // namespace

namespace {

// The wide block form against the per-sample delay step, bit for bit: taps and
// the line's contents, over blocks of several sizes, for records whose reads
// stay behind a block's writes, records whose reads meet them (a short delay)
// and records that reach the end of the line, with feedback of either sign and
// a sweep running either way.
TYPED_TEST(ChorusBlock, WideBlockFormGivesThePerSampleTaps)
{
    using T = TypeParam;
    struct Case {
        float delayMs, depth, speed, feedback, bufferMs, rate;
    };
    const Case cases[] = {{5.0f, 6.0f, 0.1f, 6.0f, 200.0f, 44100.0f},  {1.95f, 4.02f, 0.271f, -5.1f, 200.0f, 176400.0f},
                          {0.2f, 10.0f, 2.0f, 9.0f, 200.0f, 44100.0f}, {3.0f, 10.0f, 9.0f, -9.0f, 6.0f, 44100.0f},
                          {4.0f, 2.0f, 50.0f, 3.0f, 5.2f, 44100.0f},   {1.406f, 0.1f, 10.0f, 9.0f, 200.0f, 44100.0f},
                          {4.0f, 2.0f, -50.0f, 3.0f, 5.2f, 44100.0f}};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(-0.8, 0.8);
    std::vector<T> x(6000);
    for (T& v : x) v = static_cast<T>(u(random));
    const int sizes[] = {64, 1, 37, 64, 5, 63, 64, 17};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delayMs << " ms, buffer " << c.bufferMs << " ms at " << c.rate);
        CHORUS_SET r = TestFixture::plainRecord(c.delayMs, c.bufferMs);
        r.depth = c.depth;
        r.speed = c.speed;
        r.feedback = c.feedback;
        typename TestFixture::Block one, wide;
        one.setup(c.rate, &r, 1);
        wide.setup(c.rate, &r, 1);
        std::vector<float> expected(x.size()), got(x.size());
        for (size_t i = 0; i < x.size(); ++i) one.delayBlock(&x[i], &expected[i], 1);
        for (size_t start = 0, k = 0; start < x.size(); ++k) {
            const int n = std::min<int>(sizes[k % 8], static_cast<int>(x.size() - start));
            wide.delayBlockWide(&x[start], &got[start], n);
            start += static_cast<size_t>(n);
        }
        ASSERT_EQ(expected, got);
        EXPECT_EQ(one.writeIndex, wide.writeIndex);
        EXPECT_EQ(one.lfoPhase, wide.lfoPhase);
        for (int i = 0; i < one.wrapLength; ++i) ASSERT_EQ(one.buffer[i], wide.buffer[i]) << i;
    }
}

}  // namespace
