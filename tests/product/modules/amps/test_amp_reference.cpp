// Every model setting of the reference phrase, both engines: the frozen
// per-sample code still renders what it rendered when it was frozen (pinned
// hashes), the 64-bit modules stay within -90 dB of it, the 32-bit modules
// render what they rendered when pinned (their tube stages round differently
// from the frozen code: a float render is judged by its sound, with soundrule,
// not by a sample bound), and a stereo run gives each channel exactly the bits
// of a mono run (over the phrase's first 3 s, which hold notes, the riff and
// the first chord).
#include "tools/ampref/qvAmpReference.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <tuple>

namespace {

constexpr double kToleranceDb = -90.0;

template <typename T, int Q>
void checkAgainstReference(size_t index)
{
    const qvAmpSetting& s = qvAmpReferenceSettings()[index];
    const std::vector<T> frozen = qvRenderAmp<T, Q>(s, {1.0}, true)[0];
    EXPECT_EQ(qvRenderHash(frozen), kQvAmpReferenceHashes[index][Q])
        << s.model << " / " << s.name << ": the frozen render changed; a block it calls sounds different";
    double peak = 0.0;
    for (T v : frozen) peak = std::max(peak, std::abs(static_cast<double>(v)));
    EXPECT_GT(peak, 1e-3) << s.model << " / " << s.name;
    const std::vector<T> current = qvRenderAmp<T, Q>(s, {1.0}, false)[0];
    const double db = qvRenderDifferenceDb(current, frozen);
    std::printf("%s / %s (%s): peak %.3f, difference from the reference %.1f dB\n", s.model, s.name,
                Q ? "double" : "float", peak, db);
    if (Q)
        EXPECT_LE(db, kToleranceDb) << s.model << " / " << s.name << " double";
    else
        EXPECT_EQ(qvRenderHash(current), kQvAmpCurrentFloatHashes[index])
            << s.model << " / " << s.name << ": the 32-bit module's render changed";
}

template <typename T, int Q>
void checkStereoMatchesMono(size_t index, int blockSize)
{
    const qvAmpSetting& s = qvAmpReferenceSettings()[index];
    const double seconds = 3.0;
    const std::vector<std::vector<T>> stereo = qvRenderAmp<T, Q>(s, {1.0, 0.7}, false, blockSize, seconds);
    const std::vector<T> left = qvRenderAmp<T, Q>(s, {1.0}, false, blockSize, seconds)[0];
    const std::vector<T> right = qvRenderAmp<T, Q>(s, {0.7}, false, blockSize, seconds)[0];
    EXPECT_EQ(qvRenderHash(stereo[0]), qvRenderHash(left)) << s.model << " / " << s.name << " left";
    EXPECT_EQ(qvRenderHash(stereo[1]), qvRenderHash(right)) << s.model << " / " << s.name << " right";
}

}  // namespace

// One case per model setting and engine.
class AmpReference : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

INSTANTIATE_TEST_SUITE_P(Settings, AmpReference,
                         ::testing::Combine(::testing::Range(size_t(0), size_t(9)), ::testing::Bool()));

TEST_P(AmpReference, KeepsItsReferenceRender)
{
    const auto [index, wide] = GetParam();
    if (wide)
        checkAgainstReference<double, 1>(index);
    else
        checkAgainstReference<float, 0>(index);
}

TEST_P(AmpReference, StereoChannelsAreBitIdenticalToMonoRuns)
{
    const auto [index, wide] = GetParam();
    if (wide)
        checkStereoMatchesMono<double, 1>(index, 256);
    else
        checkStereoMatchesMono<float, 0>(index, index % 2 == 0 ? 256 : 97);
}

// The -90 dB comparison is sharp enough to catch a change: a drive 0.001 dB
// hotter already lies above the tolerance.
TEST(AmpReferenceCheck, AThousandthOfADecibelMoreDriveFailsTheComparison)
{
    for (size_t i : {size_t(0), size_t(3), size_t(6)}) {
        const qvAmpSetting& s = qvAmpReferenceSettings()[i];
        const std::vector<float> frozen = qvRenderAmp<float, 0>(s, {1.0}, true)[0];
        const std::vector<float> hotter = qvRenderAmp<float, 0>(s, {1.000115}, true)[0];
        const double db = qvRenderDifferenceDb(hotter, frozen);
        std::printf("%s, 0.001 dB more drive: %.1f dB from the reference\n", s.model, db);
        EXPECT_GT(db, kToleranceDb) << s.model;
    }
}
