/*
 * Checks the sample rate converter qelResample in float and in double. It has two forms: one takes
 * a plain array and returns a new one that the caller owns, the other converts a qelSafeStorage in
 * place. Both report the resulting frame count through a reference argument. The tests cover that
 * count, the accuracy of the interpolated values, who owns which memory, and what comes back when
 * the rates cannot be used.
 */
#include "primitives/qelFilter/qelResample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/support/qvDsp.h"

namespace {

template <typename T>
class ResampleTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ResampleTyped, SampleTypes);

TYPED_TEST(ResampleTyped, OutputLengthFollowsTheRatio)
{
    using T = TypeParam;
    // The expected count is frames * to / from with the fraction dropped: 1000 frames from 44100
    // to 48000 make 1088.4, hence 1088, and the way back makes 918.75, hence 918.
    struct Case {
        float from, to;
        int frames, expected;
    } cases[] = {{44100, 48000, 1000, 1088}, {48000, 44100, 1000, 918}, {44100, 176400, 1000, 4000},
                 {44100, 48000, 441, 480},   {44100, 48000, 0, 0},      {48000, 48000, 777, 777}};
    for (const Case& c : cases) {
        // Two interleaved channels; the extra element keeps the vector non-empty, and its pointer
        // usable, in the case of 0 frames.
        std::vector<T> in(static_cast<size_t>(c.frames) * 2 + 1, T(0.25));
        qelResample<T> r(c.from, c.to);
        int outFrames = -1;
        // The result is an array the caller must release with delete[], hence unique_ptr<T[]>. The
        // last argument is false because the vector keeps ownership of the input.
        std::unique_ptr<T[]> out(r.resampleBlock(in.data(), c.frames, 2, outFrames, false));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(outFrames, c.expected) << c.from << " -> " << c.to;
        for (int i = 0; i < outFrames * 2; i++) ASSERT_EQ(out[i], T(0.25));  // a constant stays exact

        qelSafeStorage<T> storage(c.frames);
        int storageFrames = -1;
        r.resampleBlock(storage, c.frames, storageFrames);
        EXPECT_EQ(storageFrames, c.expected);
    }
}

TYPED_TEST(ResampleTyped, RoundTripLengths)
{
    using T = TypeParam;
    std::vector<T> in(1000, T(0));
    int up = 0, down = 0;
    qelResample<T> toHigh(44100, 48000);
    std::unique_ptr<T[]> a(toHigh.resampleBlock(in.data(), 1000, 1, up, false));
    qelResample<T> toLow(48000, 44100);
    std::unique_ptr<T[]> b(toLow.resampleBlock(in.data(), 1000, 1, down, false));
    EXPECT_EQ(up, 1088);
    EXPECT_EQ(down, 918);
    int back = 0;
    // Each conversion drops its fraction, so a round trip may lose a frame: 1088 * 0.91875 is
    // 999.6, which gives 999 instead of 1000.
    std::unique_ptr<T[]> c(toLow.resampleBlock(a.get(), up, 1, back, false));
    EXPECT_EQ(back, 999);
}

TYPED_TEST(ResampleTyped, SineIsConvertedWithin80dBOfTheIdealSine)
{
    using T = TypeParam;
    const int frames = 44100;
    std::vector<T> in(frames);
    const double w = 2 * qvdsp::kPi * 1000;
    for (int i = 0; i < frames; i++) in[i] = static_cast<T>(std::sin(w * i / 44100.0));
    qelResample<T> r(44100, 48000);
    int outFrames = 0;
    std::unique_ptr<T[]> out(r.resampleBlock(in.data(), frames, 1, outFrames, false));
    ASSERT_EQ(outFrames, 48000);
    // Distance between outputs, counted in input samples, about 0.91875. The ideal sine is read at
    // a position rounded to float, even when T is double, so that this rounding is not counted as
    // interpolation error.
    const float step = 1.0f / (48000.0f / 44100.0f);
    double errorPower = 0, signalPower = 0;
    // Away from the clamped ends.
    for (int i = 100; i < outFrames - 100; i++) {
        const double ideal = std::sin(w * static_cast<double>(static_cast<float>(i) * step) / 44100.0);
        errorPower += (out[i] - ideal) * (out[i] - ideal);
        signalPower += ideal * ideal;
    }
    // A ratio of powers, hence the factor 10: -80 dB allows an error power of 1e-8 of the
    // signal's.
    EXPECT_LT(10 * std::log10(errorPower / signalPower), -80.0);
}

TYPED_TEST(ResampleTyped, DoublingKeepsEvenSamplesAndReproducesPolynomials)
{
    using T = TypeParam;
    const int frames = 64;
    std::vector<T> in(frames);
    for (int i = 0; i < frames; i++) in[i] = static_cast<T>(0.01 * i * i - 0.3 * i + 2);
    qelResample<T> r(22050, 44100);
    int outFrames = 0;
    std::unique_ptr<T[]> out(r.resampleBlock(in.data(), frames, 1, outFrames, false));
    ASSERT_EQ(outFrames, 128);
    // At twice the rate, output 2i falls exactly on input i and must return it unchanged.
    for (int i = 0; i < 64; i++) EXPECT_EQ(out[2 * i], in[i]);
    // Odd outputs lie halfway between inputs: output 9 stands at x = 4.5, where the quadratic
    // gives 0.8525. The ends are left out, since the interpolation lacks real neighbours there.
    for (int i = 4; i < 58; i++) {
        const double x = i + 0.5;
        EXPECT_NEAR(out[2 * i + 1], 0.01 * x * x - 0.3 * x + 2, 1e-4) << i;
    }
    // The last outputs approach the last input without reading past the block.
    EXPECT_NEAR(out[127], in[63], std::abs(in[63] - in[62]));
}

TYPED_TEST(ResampleTyped, StorageFormGrowsOrKeepsItsLength)
{
    using T = TypeParam;
    qelSafeStorage<T> s(100);
    for (int i = 0; i < 100; i++) s[i] = T(i);
    int outFrames = 0;
    qelResample<T>(48000, 24000).resampleBlock(s, 100, outFrames);
    EXPECT_EQ(outFrames, 50);
    // Halving the rate leaves the storage at its old length; outFrames, not getCount(), tells how
    // much of it is result.
    EXPECT_EQ(s.getCount(), 100);
    EXPECT_EQ(s[99], T(99));  // beyond the result: untouched
    EXPECT_EQ(s[0], T(0));

    qelSafeStorage<T> u(100);
    for (int i = 0; i < 100; i++) u[i] = T(1);
    qelResample<T>(24000, 48000).resampleBlock(u, 100, outFrames);
    EXPECT_EQ(outFrames, 200);
    EXPECT_EQ(u.getCount(), 200);
    EXPECT_EQ(u[199], T(1));

    qelSafeStorage<T> same(10);
    same[3] = T(7);
    qelResample<T>(44100, 44100).resampleBlock(same, 10, outFrames);
    EXPECT_EQ(outFrames, 10);
    EXPECT_EQ(same[3], T(7));

    // A borrowed block that cannot grow receives what fits.
    T external[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    qelSafeStorage<T> borrowed;
    // The storage works on the local array without owning it. Doubling 8 frames would need 16, so
    // the result stops at 8 and outFrames reports that.
    borrowed.attach(external, 8);
    qelResample<T>(24000, 48000).resampleBlock(borrowed, 8, outFrames);
    EXPECT_EQ(outFrames, 8);
}

TYPED_TEST(ResampleTyped, FreesTheInputWhenAsked)
{
    using T = TypeParam;
    T* in = new T[40]();
    int outFrames = 0;
    // Passing true hands the input over, so it must come from new[] and may not be touched or
    // deleted here afterwards. 20 frames become 21.77, cut to 21.
    std::unique_ptr<T[]> out(qelResample<T>(44100, 48000).resampleBlock(in, 20, 2, outFrames, true));
    EXPECT_EQ(outFrames, 21);
}

TYPED_TEST(ResampleTyped, UnusableRatesCopyInsteadOfConverting)
{
    using T = TypeParam;
    std::vector<T> in(50, T(0.5));
    // Zero, negative, NaN and infinite rates are tried on either side of the ratio; the frame
    // count must stay 50.
    for (float bad : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        int outFrames = -1;
        std::unique_ptr<T[]> out(qelResample<T>(bad, 48000).resampleBlock(in.data(), 50, 1, outFrames, false));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(outFrames, 50);
        out.reset(qelResample<T>(44100, bad).resampleBlock(in.data(), 50, 1, outFrames, false));
        EXPECT_EQ(outFrames, 50);
    }
    // An absurd ratio is refused rather than allocating gigabytes.
    int outFrames = -1;
    // The ratio would ask for 50 * 1e9 frames. Refusal shows as a null result together with a
    // count of 0, so a caller has to check the pointer before use.
    T* out = qelResample<T>(1, 1e9f).resampleBlock(in.data(), 50, 1, outFrames, false);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outFrames, 0);
}

}  // namespace
