#include "primitives/qelFilter/qelCompressorRMS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

template <typename T>
class CompressorRmsTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(CompressorRmsTyped, SampleTypes);

// Mean gain in dB over the last second of a mono sine of the given peak level,
// two seconds long, at 44.1 kHz.
template <typename T>
double sineGainDb(qelCompressorRMS<T>& c, double peakDb, double hz = 1000.0)
{
    const double a = std::pow(10.0, peakDb / 20.0);
    double sum = 0;
    int n = 0;
    for (int i = 0; i < 88200; ++i) {
        const T x = static_cast<T>(a * std::sin(2 * M_PI * hz * i / 44100.0));
        const T g = c.gainForKey(T(2) * x * x);
        if (i >= 44100) {
            sum += 20.0 * std::log10(static_cast<double>(g));
            ++n;
        }
    }
    return sum / n;
}

TYPED_TEST(CompressorRmsTyped, AttackAndReleaseNeverFallBelowATenthOfAMillisecond)
{
    using T = TypeParam;
    qelCompressorRMS<T> c;
    for (T ms : {T(0), T(-5), std::numeric_limits<T>::quiet_NaN(), T(0.1), T(0.05)}) {
        c.setAttack(ms);
        c.setRelease(ms);
        EXPECT_EQ(c.getAttack(), T(0.1)) << ms;
        EXPECT_EQ(c.getRelease(), T(0.1)) << ms;
    }
    c.setAttack(T(3));
    EXPECT_EQ(c.getAttack(), T(3));
    EXPECT_NEAR(c.attack.coefficient, std::exp(-1000.0 / (3.0 * 44100.0)), 1e-7);
    // A window of 0 follows the key at once.
    c.setWindow(0);
    EXPECT_EQ(c.average.coefficient, T(0));
}

TYPED_TEST(CompressorRmsTyped, SilenceGivesAGainOfExactlyOne)
{
    using T = TypeParam;
    qelCompressorRMS<T> c;
    c.setSampleRate(T(44100));
    c.setThresh(T(-48));
    c.setCompression(10.0f);
    c.initRuntime();
    for (int i = 0; i < 44100; ++i) ASSERT_EQ(c.gainForKey(T(0)), T(1)) << i;
    EXPECT_EQ(c.meanSquares, static_cast<T>(1e-25));
    // After a loud burst the release brings the gain back to exactly 1.
    for (int i = 0; i < 4410; ++i) c.gainForKey(T(1));
    EXPECT_LT(c.gainForKey(T(1)), T(0.1));
    T g = 0;
    for (int i = 0; i < 20 * 44100; ++i) g = c.gainForKey(T(0));
    EXPECT_EQ(g, T(1));
}

TYPED_TEST(CompressorRmsTyped, CompressionOneIsUnityAtAnyLevel)
{
    using T = TypeParam;
    qelCompressorRMS<T> c;
    c.setThresh(T(-48));
    c.setCompression(1.0f);
    EXPECT_EQ(c.getRatio(), T(1));
    for (double dB : {-60.0, -20.0, 0.0, 20.0}) EXPECT_EQ(sineGainDb(c, dB), 0.0) << dB;
}

TYPED_TEST(CompressorRmsTyped, FourToOneTakesNineDecibelsOffASineTwelveOverTheThreshold)
{
    using T = TypeParam;
    qelCompressorRMS<T> c;
    c.setSampleRate(T(44100));
    c.setThresh(T(-24));
    c.setCompression(4.0f);
    c.initRuntime();
    // A sine of peak A has the key 2 x², whose mean A² reads 20 log10 A.
    EXPECT_NEAR(sineGainDb(c, -12.0), -9.0, 0.3);
    // The meter reads (k - 1) x envelope: +27 dB here, not the applied -9 dB.
    EXPECT_NEAR(c.meterReading(), 3 * 12.0, 0.6);
}

TYPED_TEST(CompressorRmsTyped, ExpansionBelowCompressionOneIsCappedAtFortyEightDecibels)
{
    using T = TypeParam;
    qelCompressorRMS<T> c;
    c.setThresh(T(-24));
    c.setCompression(0.0f);
    EXPECT_EQ(c.getRatio(), static_cast<T>(1.0f / 0.01f));
    // Ratio 100 would want +99 dB per dB over: the gain stops at +48 dB.
    const double g = sineGainDb(c, 0.0);
    EXPECT_NEAR(g, 48.0, 1e-3);
    EXPECT_TRUE(std::isfinite(g));
    // Half a dB over the threshold is below the cap and follows the law.
    qelCompressorRMS<T> d;
    d.setThresh(T(-24));
    d.setCompression(0.5f);
    EXPECT_NEAR(sineGainDb(d, -23.5), 0.5, 0.05);
}

TYPED_TEST(CompressorRmsTyped, TwoChannelsShareOneKey)
{
    using T = TypeParam;
    qelCompressorRMS<T> mono, stereo;
    for (auto* c : {&mono, &stereo}) {
        c->setThresh(T(-30));
        c->setCompression(4.0f);
    }
    // A mono sample x has the key of the stereo pair (x, x).
    for (int i = 0; i < 4410; ++i) {
        const T x = static_cast<T>(0.5 * std::sin(2 * M_PI * 440.0 * i / 44100.0));
        ASSERT_EQ(mono.gainForKey(T(2) * x * x), stereo.gainForKey(x * x + x * x));
    }
}

// The block form follows the one-value form over runs of any length: within
// a few units in the last place while it compresses (its logarithms and
// exponentials come from the vector library), exactly 1 on silence, and both
// leave the detector where the other does.
TYPED_TEST(CompressorRmsTyped, TheBlockFormFollowsTheOneValueForm)
{
    using T = TypeParam;
    const double tolerance = std::is_same<T, float>::value ? 1e-5 : 1e-12;
    struct Case {
        float compression;
        T thresholdDb;
    };
    for (const Case& k : {Case{4.0f, T(-30)}, Case{10.0f, T(-48)}, Case{0.5f, T(-20)}}) {
        qelCompressorRMS<T> one, block;
        for (auto* c : {&one, &block}) {
            c->setSampleRate(T(44100));
            c->setThresh(k.thresholdDb);
            c->setCompression(k.compression);
            c->setAttack(T(3));
            c->setRelease(T(60));
            c->initRuntime();
        }
        // Silence, a decaying burst, silence again.
        std::vector<T> keys(3 * 44100, T(0));
        for (int i = 4410; i < 2 * 44100; ++i) {
            const double x = 0.9 * std::exp(-3.0 * (i - 4410) / 44100.0) * std::sin(2 * M_PI * 220.0 * i / 44100.0);
            keys[i] = static_cast<T>(2 * x * x);
        }
        const int runs[] = {1, 3, 64, 100, 7, 256};
        std::vector<T> gains = keys;
        for (size_t at = 0, r = 0; at < keys.size(); ++r) {
            const int n = std::min<int>(runs[r % 6], static_cast<int>(keys.size() - at));
            block.gainsForKeys(gains.data() + at, n);
            for (int i = 0; i < n; ++i) {
                const T g = one.gainForKey(keys[at + i]);
                if (keys[at + i] == T(0) && g == T(1)) {
                    ASSERT_EQ(gains[at + i], T(1)) << at + i;
                } else {
                    ASSERT_NEAR(static_cast<double>(gains[at + i]) / static_cast<double>(g), 1.0, tolerance)
                        << "compression " << k.compression << ", sample " << at + i;
                }
            }
            at += static_cast<size_t>(n);
        }
        EXPECT_NEAR(static_cast<double>(block.envelope), static_cast<double>(one.envelope), 1e-3);
        EXPECT_EQ(block.meanSquares, one.meanSquares);
    }
}

}  // namespace
