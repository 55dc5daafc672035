// Sample-format conversion: to float, down from float with error feedback and
// limits, byte swapping, and the half-wave analysis helpers.
#include "primitives/qelmmFileHandling/qelDitherSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::vector<float> toFloat(int code, const std::vector<unsigned char>& stored, int channels = 1)
{
    const int size = qelDitherSamples::getBytesSizeOfSampleFormat(code);
    const int64_t frames = int64_t(stored.size()) / size / channels;
    std::vector<float> out(size_t(frames * channels), -99.0f);
    qelDitherSamples d(code, QEL_SAMPLE_FLOAT32);
    EXPECT_TRUE(d.dither(stored.data(), out.data(), frames, channels));
    return out;
}

TEST(DitherToFloat, IntegerScalesOfEveryCode)
{
    struct {
        int code;
        std::vector<unsigned char> stored;
        std::vector<float> expected;
    } cases[] = {
        {QEL_SAMPLE_UINT8, {128, 255, 0, 127}, {0.0f, 0.9921875f, -1.0f, -0.0078125f}},
        {QEL_SAMPLE_INT8, {0x7F, 0x80, 0}, {0.9921875f, -1.0f, 0.0f}},
        {QEL_SAMPLE_INT16, {0xFF, 0x7F, 0x00, 0x80}, {1.0f, float(-32768.0 / 32767.0)}},
        {QEL_SAMPLE_INT16_SWAPPED, {0x7F, 0xFF, 0x80, 0x00}, {1.0f, float(-32768.0 / 32767.0)}},
        {QEL_SAMPLE_INT24, {0xFF, 0xFF, 0x7F}, {float(double(0x7FFFFF00) / 2147418112.0)}},
        {QEL_SAMPLE_INT24_SWAPPED, {0x7F, 0xFF, 0xFF}, {float(double(0x7FFFFF00) / 2147418112.0)}},
        {QEL_SAMPLE_INT32, {0x00, 0x00, 0xFF, 0x7F}, {1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::vector<float> out = toFloat(c.code, c.stored);
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
    }
    // Full-scale 24-bit lands just above 1.
    EXPECT_NEAR(toFloat(QEL_SAMPLE_INT24, {0xFF, 0xFF, 0x7F})[0], 1.0000304f, 1e-6f);
}

TEST(DitherToFloat, FloatCodesAndScaledFloats)
{
    auto bytesOf = [](const auto& values) {
        std::vector<unsigned char> b(sizeof(values[0]) * values.size());
        std::memcpy(b.data(), values.data(), b.size());
        return b;
    };
    EXPECT_EQ(toFloat(QEL_SAMPLE_FLOAT32, bytesOf(std::vector<float>{0.5f, -2.0f})), (std::vector<float>{0.5f, -2.0f}));
    EXPECT_EQ(toFloat(QEL_SAMPLE_FLOAT32_INT24, bytesOf(std::vector<float>{8388608.0f, -4194304.0f})),
              (std::vector<float>{1.0f, -0.5f}));
    EXPECT_EQ(toFloat(QEL_SAMPLE_FLOAT32_INT16, bytesOf(std::vector<float>{32767.0f})), (std::vector<float>{1.0f}));
    EXPECT_EQ(toFloat(QEL_SAMPLE_FLOAT64, bytesOf(std::vector<double>{0.1, -1.0})),
              (std::vector<float>{0.1f, -1.0f}));
    std::vector<unsigned char> swapped = bytesOf(std::vector<float>{0.25f});
    std::reverse(swapped.begin(), swapped.end());
    EXPECT_EQ(toFloat(QEL_SAMPLE_FLOAT32_SWAPPED, swapped), (std::vector<float>{0.25f}));
}

TEST(DitherToFloat, LongBlocksConvertAcrossStepBoundaries)
{
    // 300 stereo frames cross the 128-frame steps; every sample must land in place.
    std::vector<unsigned char> stored;
    for (int i = 0; i < 600; ++i) {
        const int16_t v = int16_t(i * 50 - 15000);
        stored.push_back(uint8_t(v));
        stored.push_back(uint8_t(uint16_t(v) >> 8));
    }
    const std::vector<float> out = toFloat(QEL_SAMPLE_INT16, stored, 2);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(out[size_t(i)], float(i * 50 - 15000) / 32767.0f) << i;
}

TEST(DitherDown, SixteenBitsLimitAndCarryTheErrorPerChannel)
{
    qelDitherSamples d(QEL_SAMPLE_FLOAT32, QEL_SAMPLE_INT16);
    const float in[4] = {1.0f, -1.0f, 0.0f, 0.0f};
    int16_t out[4];
    ASSERT_TRUE(d.dither(in, out, 2, 2));
    EXPECT_EQ(out[0], 32766);
    EXPECT_EQ(out[1], -32766);
    // The error of 1.0 of each channel reaches that channel's next sample.
    EXPECT_FLOAT_EQ(d.getError(0), 0.0f);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], -1);
}

TEST(DitherDown, ErrorFeedbackKeepsTheAverageOfAQuietSignal)
{
    // 0.3 LSB of DC: truncation alone would give 0; feedback gives 0.3 on average.
    qelDitherSamples d(QEL_SAMPLE_FLOAT32, QEL_SAMPLE_INT16);
    std::vector<float> in(1000, 0.3f / 32767.0f);
    std::vector<int16_t> out(1000);
    ASSERT_TRUE(d.dither(in.data(), out.data(), 1000, 1));
    double sum = 0;
    for (int16_t v : out) sum += v;
    EXPECT_NEAR(sum / 1000.0, 0.3, 0.01);
}

TEST(DitherDown, EightBitCodesRoundTripSilenceAndLimit)
{
    // Three channels keep three separate error states.
    const float in[3] = {0.0f, 2.0f, -2.0f};
    qelDitherSamples u(QEL_SAMPLE_FLOAT32, QEL_SAMPLE_UINT8);
    unsigned char out[3];
    ASSERT_TRUE(u.dither(in, out, 1, 3));
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 0);
    qelDitherSamples s(QEL_SAMPLE_FLOAT32, QEL_SAMPLE_INT8);
    signed char sout[3];
    ASSERT_TRUE(s.dither(in, sout, 1, 3));
    EXPECT_EQ(sout[0], 0);
    EXPECT_EQ(sout[1], 127);
    EXPECT_EQ(sout[2], -127);
}

TEST(DitherDown, TwentyFourAndThirtyTwoBitsLimitAt099AndNanGoesToTheTop)
{
    qelDitherSamples d24(QEL_SAMPLE_FLOAT32, QEL_SAMPLE_INT24);
    const float in[3] = {1.5f, -1.5f, NAN};
    unsigned char out[9];
    ASSERT_TRUE(d24.dither(in, out, 3, 1));
    const std::vector<float> back = toFloat(QEL_SAMPLE_INT24, std::vector<unsigned char>(out, out + 9));
    EXPECT_NEAR(back[0], 0.99f, 1e-6f);
    EXPECT_NEAR(back[1], -0.99f, 1e-6f);
    EXPECT_NEAR(back[2], 0.99f, 1e-6f);
    qelDitherSamples d32(QEL_SAMPLE_FLOAT32, QEL_SAMPLE_INT32_SWAPPED);
    int32_t w[1];
    ASSERT_TRUE(d32.dither(in, w, 1, 1));
    uint32_t u;
    std::memcpy(&u, w, 4);
    EXPECT_EQ(int32_t(__builtin_bswap32(u)), int32_t(0.99 * 2147418112.0));
}

TEST(DitherDown, NanIntoSixteenBitsDoesNotPoisonTheChannel)
{
    qelDitherSamples d(QEL_SAMPLE_FLOAT32, QEL_SAMPLE_INT16);
    const float in[2] = {NAN, 0.5f};
    int16_t out[2];
    ASSERT_TRUE(d.dither(in, out, 2, 1));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 16383);
}

TEST(DitherDown, RefusedTargetsWriteNothing)
{
    const float in[2] = {0.5f, 0.5f};
    for (int code : {int(QEL_SAMPLE_FLOAT32_SWAPPED), 0, 21, -3}) {
        qelDitherSamples d(QEL_SAMPLE_FLOAT32, code);
        unsigned char out[16];
        std::memset(out, 0xAB, sizeof out);
        EXPECT_FALSE(d.errorDown(in, out, 2, 1)) << code;
        EXPECT_EQ(out[0], 0xAB);
    }
    // Error feedback covers 24 channels; more are refused instead of overrun.
    std::vector<float> wide(25, 0.1f);
    std::vector<int16_t> out(25);
    qelDitherSamples d(QEL_SAMPLE_FLOAT32, QEL_SAMPLE_INT16);
    EXPECT_FALSE(d.dither(wide.data(), out.data(), 1, 25));
}

TEST(DitherSwap, SwapsEachSampleOfItsSize)
{
    unsigned char b3[6] = {1, 2, 3, 4, 5, 6};
    qelDitherSamples::swapByteStream(b3, QEL_SAMPLE_INT24_SWAPPED, 2, 1);
    EXPECT_EQ(std::vector<unsigned char>(b3, b3 + 6), (std::vector<unsigned char>{3, 2, 1, 6, 5, 4}));
    unsigned char b8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    qelDitherSamples::swapBetweenNativeStream(b8, QEL_SAMPLE_FLOAT64, 1, 1);  // native: untouched
    EXPECT_EQ(b8[0], 1);
    qelDitherSamples::swapBetweenNativeStream(b8, QEL_SAMPLE_FLOAT64_SWAPPED, 1, 1);
    EXPECT_EQ(std::vector<unsigned char>(b8, b8 + 8), (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(qelDitherSamples::getBytesSizeOfSampleFormat(99), 1);
}

TEST(DitherLut, SixteenBitTableDividesBy32767)
{
    initLUT_int16_flt32();
    ASSERT_NE(pDitherTruncateInt16ToFlt32, nullptr);
    EXPECT_EQ(pDitherTruncateInt16ToFlt32[32767], 1.0f);
    EXPECT_EQ(pDitherTruncateInt16ToFlt32[0], 0.0f);
    EXPECT_EQ(pDitherTruncateInt16ToFlt32[-32768], -32768.0f / 32767.0f);
}

TEST(DitherAnalysis, ZeroCrossings)
{
    const float starts0[3] = {0.0f, 1.0f, -1.0f};
    EXPECT_EQ(qelDitherSamples::findFirstZero(starts0, 3, 1), 0);
    const float wave[6] = {0.5f, 0.7f, -0.2f, -0.4f, 0.1f, 0.3f};
    EXPECT_EQ(qelDitherSamples::findFirstZero(wave, 6, 1), 2);
    EXPECT_EQ(qelDitherSamples::findNextZero(wave, 2, 6, 1), 4);
    EXPECT_EQ(qelDitherSamples::findNextZero(wave, 4, 6, 1), -1);
    EXPECT_EQ(qelDitherSamples::findNextZero(wave, 5, 6, 1), -1);
    const float positive[3] = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(qelDitherSamples::findFirstZero(positive, 3, 1), -1);
    // Stride 2 looks at one channel only.
    const float stereo[6] = {0.5f, -9.0f, 0.4f, 9.0f, -0.1f, 9.0f};
    EXPECT_EQ(qelDitherSamples::findFirstZero(stereo, 3, 2), 2);
    EXPECT_FLOAT_EQ(qelDitherSamples::getMaxValue(stereo, 0, 3, 2), 0.5f);
}

TEST(DitherAnalysis, SoftClippingHalvesAWholeHalfWaveWithPeakTwo)
{
    std::vector<float> quiet = {0.5f, -0.5f, 1.0f, -1.0f};
    const std::vector<float> before = quiet;
    EXPECT_FALSE(qelDitherSamples::softClipping(quiet.data(), 4, 1));
    EXPECT_EQ(quiet, before);

    // Crossings at 1 and 4: the half-wave 1..3 peaks at -2 and is halved; the
    // samples before the first and after the last crossing stay.
    std::vector<float> loud = {0.5f, -1.0f, -2.0f, -0.5f, 3.0f, 0.5f};
    EXPECT_TRUE(qelDitherSamples::softClipping(loud.data(), 6, 1));
    EXPECT_EQ(loud, (std::vector<float>{0.5f, -0.5f, -1.0f, -0.25f, 3.0f, 0.5f}));
    EXPECT_FLOAT_EQ(qelDitherSamples::compressThisSegment(loud.data(), 0, 2, 0.5f, 1), 1.0f);
}

}  // namespace
