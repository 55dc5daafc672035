#include "qelFftConvTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace fftconvtest;

namespace {

template <typename T>
class FftConvPrepare : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FftConvPrepare, SampleTypes);

TYPED_TEST(FftConvPrepare, NormalisationBringsEachChannelToMinus55OnTheLevelLaw)
{
    using T = TypeParam;
    std::vector<T> zeros(64, T(0));
    Conv<T>::normalizeImpulses(zeros.data(), 64);
    EXPECT_EQ(zeros, std::vector<T>(64, T(0)));

    std::vector<T> ones(100, T(1));
    Conv<T>::normalizeImpulses(ones.data(), 100);
    // The target is the single-precision value of exp(-55 / 8.656), widened.
    for (T v : ones) ASSERT_EQ(v, static_cast<T>(0.0017398195f));

    T pair[2] = {3, -4};
    Conv<T>::normalizeImpulses(pair, 2);
    EXPECT_NEAR(pair[0], 0.0014763, 1e-7);
    EXPECT_NEAR(pair[1], -0.0019684, 1e-7);

    T untouched[2] = {3, -4};
    Conv<T>::normalizeImpulses(untouched, 0);
    EXPECT_EQ(untouched[0], 3);

    // Squares that underflow leave the channel as it is, although its peak is not 0.
    const T tiny = std::is_same<T, float>::value ? T(1e-30) : T(1e-200);
    std::vector<T> small(8, tiny);
    Conv<T>::normalizeImpulses(small.data(), 8);
    EXPECT_EQ(small, std::vector<T>(8, tiny));
}

TYPED_TEST(FftConvPrepare, TrimmingUsesStrictThresholdsOnEitherChannel)
{
    using T = TypeParam;
    const float lead = 0.024801338f, tail = 0.000015255457f;
    // Left: the lead level exactly (does not start), right: the first sample above it.
    std::vector<float> stereo = {lead, 0.0f, 0.01f, 0.0f, 0.0f, 0.03f, 0.5f, 0.2f, tail * 2, 0.0f, tail, tail, 0.0f, 0.0f};
    Conv<T> conv;
    ASSERT_TRUE(conv.loadImpulse(stereo.data(), 7, 2, 44100.0f, 44100.0f, false));
    // Frames 2 .. 4: from the first sample above the lead level to the last above the tail level.
    ASSERT_EQ(conv.getPreparedFrames(), 3);
    const std::vector<double> right = preparedImpulse<T>(conv, 1, 44100);
    EXPECT_NEAR(right[0], 0.03 * 0.0017398195 / std::sqrt((0.03 * 0.03 + 0.2 * 0.2 + tail * tail) / 3.0), 1e-7);
}

TYPED_TEST(FftConvPrepare, QuietImpulseIsUsedAsLoaded)
{
    using T = TypeParam;
    // Nothing above the lead level: no trim, no resampling, no normalisation.
    std::vector<float> quiet = {0.0f, 0.02f, -0.01f, 0.0f, 0.005f, 0.0f};
    Conv<T> conv;
    ASSERT_TRUE(conv.loadImpulse(quiet.data(), 6, 1, 48000.0f, 44100.0f, false));
    ASSERT_EQ(conv.getPreparedFrames(), 6);
    const std::vector<double> p = preparedImpulse<T>(conv, 0, 44100);
    for (size_t i = 0; i < quiet.size(); i++) EXPECT_NEAR(p[i], quiet[i], 1e-7) << i;
}

TYPED_TEST(FftConvPrepare, ShortImpulsesAreNotResampled)
{
    using T = TypeParam;
    struct Case {
        int frames, expected;
    };
    for (const Case& c : {Case{3, 3}, Case{4, static_cast<int>(4 * (44100.0f / 96000.0f))}, Case{1000, static_cast<int>(1000 * (44100.0f / 96000.0f))}}) {
        std::vector<float> h(static_cast<size_t>(c.frames), 0.5f);
        Conv<T> conv;
        ASSERT_TRUE(conv.loadImpulse(h.data(), c.frames, 1, 96000.0f, 44100.0f, false));
        EXPECT_EQ(conv.getPreparedFrames(), c.expected) << c.frames;
        EXPECT_EQ(conv.getPartitionCount(), c.expected / kB + 1);
    }
}

TYPED_TEST(FftConvPrepare, AbsurdInputIsRefused)
{
    using T = TypeParam;
    const float h[4] = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f, INFINITY};
    Conv<T> conv;
    EXPECT_FALSE(conv.loadImpulse(h, 4, 3, 44100.0f, 44100.0f, false));
    EXPECT_FALSE(conv.loadImpulse(nullptr, 4, 1, 44100.0f, 44100.0f, false));
    EXPECT_FALSE(conv.loadImpulse(h, 4, 1, 0.0f, 44100.0f, false));
    EXPECT_FALSE(conv.loadImpulse(h, 4, 1, 44100.0f, std::nanf(""), false));
    // A header rate that would blow a short file up to millions of frames.
    std::vector<float> longer(200000, 0.5f);
    EXPECT_FALSE(conv.loadImpulse(longer.data(), 200000, 1, 1000.0f, 192000.0f, false));
    EXPECT_EQ(conv.getPartitionCount(), 0);
    // Non-finite samples make the whole impulse damaged: refused.
    EXPECT_FALSE(conv.loadImpulse(h, 4, 1, 44100.0f, 44100.0f, false));
    EXPECT_EQ(conv.getPartitionCount(), 0);
    const float finite[4] = {0.5f, 0.0f, 0.25f, 0.125f};
    ASSERT_TRUE(conv.loadImpulse(finite, 4, 1, 44100.0f, 44100.0f, false));
    const std::vector<double> p = preparedImpulse<T>(conv, 0, 44100);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_NEAR(rms(p), 0.0017398195, 1e-8);
}

}  // namespace
