#include "qelFftConvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace fftconvtest;

namespace {

template <typename T>
class FftConvStreaming : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FftConvStreaming, SampleTypes);

template <typename T>
double tol()
{
    return std::is_same<T, float>::value ? 2e-5 : 1e-12;
}

// Runs the wet block path over a whole signal in calls of `call` samples.
template <typename T>
std::vector<T> runBlocks(Conv<T>& conv, const std::vector<float>& x, int call, int channel = 0, int channels = 1)
{
    std::vector<T> buf(x.begin(), x.end());
    for (size_t pos = 0; pos < buf.size(); pos += static_cast<size_t>(call)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(call), buf.size() - pos));
        conv.processWet(buf.data() + pos, n, channel, channels);
    }
    return buf;
}

TEST(FftConvFactory, RadixFollowsTheRequestAndFallsBackTo128Points)
{
    struct Case {
        int asked;
        int radix;
    };
    const Case cases[] = {{7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14},
                          {6, 7}, {15, 7}, {0, 7}, {-1, 7}};
    for (const Case& c : cases) {
        std::unique_ptr<Zed_fftconv<float, 0>> f(Zed_fftconv<float, 0>::createReverb(c.asked));
        std::unique_ptr<Zed_fftconv<double, 1>> d(Zed_fftconv<double, 1>::createReverb(c.asked));
        EXPECT_EQ(f->radix, c.radix) << c.asked;
        EXPECT_EQ(d->radix, c.radix) << c.asked;
        EXPECT_FALSE(f->enabled);
        EXPECT_FALSE(d->enabled);
    }
    EXPECT_EQ((Zed_fftconv<double, 1>::suggestRadix(0.0f, nullptr)), 9);
    EXPECT_EQ((Zed_fftconv<double, 1>::suggestRadix(192000.0f, nullptr)), 9);
}

TEST(FftConvFactory, WetLevelIsSingleAndNotClamped)
{
    Conv<double> conv;
    struct Case {
        float x, wet, dry;
    };
    const Case cases[] = {{0, 0, 1}, {10, 1, 1.0f - 0.1f * 10}, {5, 0.5f, 0.5f}, {12, 0.1f * 12, 1.0f - 0.1f * 12}};
    for (const Case& c : cases) {
        conv.setWetLin10(c.x);
        EXPECT_EQ(conv.getWetGain(), c.wet) << c.x;
        EXPECT_EQ(conv.getDryGain(), c.dry) << c.x;
    }
}

TYPED_TEST(FftConvStreaming, BlockPathIsDirectConvolutionDelayedByNWhateverTheCallSize)
{
    using T = TypeParam;
    const std::vector<float> h0 = decayingImpulse(700, 1);
    const std::vector<float> h1 = decayingImpulse(300, 2);
    std::vector<float> stereo;
    for (size_t i = 0; i < h0.size(); i++) {
        stereo.push_back(h0[i]);
        stereo.push_back(i < h1.size() ? h1[i] : 0.0f);
    }
    // The right channel ends early; trimming follows the longer left one.
    const std::vector<float> x0 = noise(6000, 3);
    const std::vector<float> x1 = noise(6000, 4);
    const double rate = 48000;

    std::vector<std::vector<T>> outputs;
    for (int call : {1, 7, 256, 1000}) {
        Conv<T> conv;
        ASSERT_TRUE(conv.loadImpulse(stereo.data(), 700, 2, 48000.0f, 48000.0f, false));
        ASSERT_EQ(conv.getPartitionCount(), 3);
        std::vector<T> y0(x0.begin(), x0.end()), y1(x1.begin(), x1.end());
        for (size_t pos = 0; pos < y0.size(); pos += static_cast<size_t>(call)) {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(call), y0.size() - pos));
            conv.processWet(y0.data() + pos, n, 0, 2);
            conv.processWet(y1.data() + pos, n, 1, 2);
        }
        if (outputs.empty()) {
            // The reference: direct convolution with the prepared impulse, times 22050 / rate.
            const std::vector<double> p0 = preparedImpulse<T>(conv, 0, rate);
            const std::vector<double> p1 = preparedImpulse<T>(conv, 1, rate);
            const std::vector<double> e0 = normalised(h0);
            for (size_t i = 0; i < e0.size(); i++) ASSERT_NEAR(p0[i], e0[i], 1e-6 * kTargetRms * 100) << i;
            const double level = 22050.0 / rate;
            double worst = 0, peak = 0;
            for (int t = 0; t < 6000; t++) {
                double ref0 = 0, ref1 = 0;
                for (int j = 0; j < 700 && j <= t - kN; j++) {
                    ref0 += p0[static_cast<size_t>(j)] * x0[static_cast<size_t>(t - kN - j)];
                    ref1 += p1[static_cast<size_t>(j)] * x1[static_cast<size_t>(t - kN - j)];
                }
                ref0 *= level;
                ref1 *= level;
                if (t < kN) {
                    ASSERT_EQ(y0[static_cast<size_t>(t)], 0) << t;
                    ASSERT_EQ(y1[static_cast<size_t>(t)], 0) << t;
                }
                worst = std::max({worst, std::fabs(y0[static_cast<size_t>(t)] - ref0), std::fabs(y1[static_cast<size_t>(t)] - ref1)});
                peak = std::max(peak, std::fabs(ref0));
            }
            EXPECT_GT(peak, 1e-3);
            EXPECT_LT(worst, tol<T>() * peak);
        }
        y0.insert(y0.end(), y1.begin(), y1.end());
        outputs.push_back(y0);
    }
    for (size_t i = 1; i < outputs.size(); i++) EXPECT_EQ(outputs[i], outputs[0]) << "call size index " << i;
}

TYPED_TEST(FftConvStreaming, ImpulseResponseStartsAtNOnTheBlockPathAnd3NOver2PerSample)
{
    using T = TypeParam;
    const float one = 0.5f;
    Conv<T> block, single;
    ASSERT_TRUE(block.loadImpulse(&one, 1, 1, 44100.0f, 44100.0f, false));
    ASSERT_TRUE(single.loadImpulse(&one, 1, 1, 44100.0f, 44100.0f, false));
    // A one-frame impulse of 0.5 is normalised to the target level.
    EXPECT_NEAR(preparedImpulse<T>(block, 0, 44100)[0], kTargetRms, 1e-9);

    std::vector<T> x(2000, T(0));
    x[0] = 1;
    block.processWet(x.data(), 2000, 0, 2);
    const double expected = static_cast<double>(static_cast<float>(kTargetRms)) * 0.5;
    for (int t = 0; t < 2000; t++) {
        if (t == kN)
            EXPECT_NEAR(x[static_cast<size_t>(t)], expected, 1e-6 * expected) << t;
        else
            EXPECT_NEAR(x[static_cast<size_t>(t)], 0, 1e-6 * expected) << t;
    }

    single.enabled = true;
    single.setWetLin10(10);
    for (int t = 0; t < 2000; t++) {
        const T y = single.processWet(t == 0 ? T(1) : T(0), 0, 1);
        // The first input sample went in through the fade-in at 0.001.
        if (t == 3 * kN / 2)
            EXPECT_NEAR(y, 0.001 * expected, 1e-5 * expected) << t;
        else
            EXPECT_NEAR(y, 0, 1e-6 * expected) << t;
    }
}

TYPED_TEST(FftConvStreaming, WithoutAnImpulseTheWetPathIsSilentAndTheDryPassesAtDryGain)
{
    using T = TypeParam;
    Conv<T> conv;
    EXPECT_FALSE(conv.enabled);
    EXPECT_EQ(conv.getPartitionCount(), 0);
    conv.setWetLin10(3);
    std::vector<float> x = noise(1000, 9);
    std::vector<T> a(x.begin(), x.end()), b(x.begin(), x.end());
    T* channels[2] = {a.data(), b.data()};
    conv.process(channels, 1000, 2);
    for (size_t i = 0; i < x.size(); i++) {
        const T expected = static_cast<T>(conv.getDryGain() * x[i] + conv.getWetGain() * 0.0f);
        ASSERT_EQ(a[i], expected);
        ASSERT_EQ(b[i], expected);
    }
    conv.enabled = true;
    for (int i = 0; i < 2000; i++) ASSERT_EQ(conv.processWet(T(1), 0, 2), T(0));
    conv.silenceBuffers();  // touches nothing that does not exist
}

TYPED_TEST(FftConvStreaming, MixIsSinglePrecisionAndDryOnlyPassesTheInput)
{
    using T = TypeParam;
    const std::vector<float> h = decayingImpulse(300, 5);
    Conv<T> conv;
    ASSERT_TRUE(conv.loadImpulse(h.data(), 300, 1, 44100.0f, 44100.0f, false));
    conv.setWetLin10(0);
    std::vector<T> x(1500);
    for (size_t i = 0; i < x.size(); i++) x[i] = static_cast<T>(std::sin(0.01 * i) * (1 + 1e-9));
    std::vector<T> y = x;
    T* ch[1] = {y.data()};
    conv.process(ch, static_cast<int>(y.size()), 1);
    for (size_t i = 0; i < x.size(); i++) ASSERT_EQ(y[i], static_cast<T>(static_cast<float>(x[i])));

    // Fully wet: process gives the block path's wet signal.
    Conv<T> wet, ref;
    ASSERT_TRUE(wet.loadImpulse(h.data(), 300, 1, 44100.0f, 44100.0f, false));
    ASSERT_TRUE(ref.loadImpulse(h.data(), 300, 1, 44100.0f, 44100.0f, false));
    wet.setWetLin10(10);
    std::vector<float> in = noise(3000, 6);
    std::vector<T> a(in.begin(), in.end());
    T* cha[1] = {a.data()};
    wet.process(cha, 3000, 1);
    const std::vector<T> b = runBlocks(ref, in, 3000);
    for (size_t i = 0; i < a.size(); i++) ASSERT_EQ(a[i], static_cast<T>(static_cast<float>(b[i])));
}

TYPED_TEST(FftConvStreaming, DisabledOneSamplePathAnswersZeroAndResumesWhereItStopped)
{
    using T = TypeParam;
    const std::vector<float> h = decayingImpulse(400, 7);
    Conv<T> a, b;
    ASSERT_TRUE(a.loadImpulse(h.data(), 400, 1, 44100.0f, 44100.0f, false));
    ASSERT_TRUE(b.loadImpulse(h.data(), 400, 1, 44100.0f, 44100.0f, false));
    a.enabled = b.enabled = true;
    a.setWetLin10(10);
    b.setWetLin10(10);
    const std::vector<float> x = noise(3000, 8);
    std::vector<T> ya, yb;
    for (size_t i = 0; i < x.size(); i++) {
        ya.push_back(a.processWet(static_cast<T>(x[i]), 0, 1));
        if (i == 1000) {
            b.enabled = false;
            for (int j = 0; j < 777; j++) ASSERT_EQ(b.processWet(T(5), 0, 1), T(0));
            b.enabled = true;
        }
        yb.push_back(b.processWet(static_cast<T>(x[i]), 0, 1));
    }
    EXPECT_EQ(ya, yb);
}

TYPED_TEST(FftConvStreaming, SilenceBuffersDropsTheTailAndKeepsTheLatency)
{
    using T = TypeParam;
    const std::vector<float> h = decayingImpulse(2000, 11);
    Conv<T> conv;
    ASSERT_TRUE(conv.loadImpulse(h.data(), 2000, 1, 44100.0f, 44100.0f, false));
    conv.setWetLin10(10);
    std::vector<float> x = noise(3000, 12);
    std::vector<T> y = runBlocks(conv, x, 300);
    EXPECT_NE(y.back(), 0);
    conv.silenceBuffers();
    std::vector<T> quiet(3000, T(0));
    quiet[700] = 1;  // new input after the silence
    conv.processWet(quiet.data(), 3000, 0, 1);
    // Exact zeros until the block holding the new input comes out, then nothing but
    // transform round-off before the response itself.
    const double response = std::fabs(static_cast<double>(quiet[700 + kN]));
    EXPECT_GT(response, 1e-5);
    for (int t = 0; t < 512 + kN; t++) ASSERT_EQ(quiet[static_cast<size_t>(t)], 0) << t;
    for (int t = 512 + kN; t < 700 + kN; t++) ASSERT_LT(std::fabs(quiet[static_cast<size_t>(t)]), 1e-5 * response) << t;

    // The one-sample path: the next answers are zero, and the input ramps in again.
    Conv<T> one;
    ASSERT_TRUE(one.loadImpulse(h.data(), 2000, 1, 44100.0f, 44100.0f, false));
    one.enabled = true;
    one.setWetLin10(10);
    for (float v : noise(5000, 13)) one.processWet(static_cast<T>(v), 0, 1);
    one.silenceBuffers();
    for (int t = 0; t < 3 * kN / 2; t++) ASSERT_EQ(one.processWet(T(0), 0, 1), T(0)) << t;
}

TYPED_TEST(FftConvStreaming, ChannelCountChangesRebuildTheQueuesOnlyWhenRising)
{
    using T = TypeParam;
    const std::vector<float> h = decayingImpulse(300, 14);
    Conv<T> conv;
    ASSERT_TRUE(conv.loadImpulse(h.data(), 300, 1, 44100.0f, 44100.0f, false));
    conv.setWetLin10(10);
    std::vector<T> a(1000, T(1)), b(1000, T(1));
    T* ch[2] = {a.data(), b.data()};
    conv.process(ch, 1000, 2);
    EXPECT_EQ(conv.getStreamChannels(), 2);
    // Down to mono: channel 1 is left alone, channel 0 keeps its queued output.
    std::vector<T> m(100, T(0)), untouched(100, T(3));
    T* mono[2] = {m.data(), untouched.data()};
    conv.process(mono, 100, 1);
    EXPECT_EQ(conv.getStreamChannels(), 1);
    EXPECT_NE(m[0], 0);
    EXPECT_EQ(untouched, std::vector<T>(100, T(3)));
    // Back to stereo: both channels restart from N + B queued zeros.
    std::vector<T> s0(kN + 10, T(0)), s1(kN + 10, T(0));
    T* st[2] = {s0.data(), s1.data()};
    conv.process(st, kN + 10, 2);
    for (int t = 0; t < kN + 10; t++) {
        ASSERT_EQ(s0[static_cast<size_t>(t)], 0) << t;
        ASSERT_EQ(s1[static_cast<size_t>(t)], 0) << t;
    }
}

TYPED_TEST(FftConvStreaming, SilentRightChannelGivesSilenceOnChannelOneOnly)
{
    using T = TypeParam;
    const std::vector<float> h = decayingImpulse(500, 15);
    std::vector<float> stereo;
    for (float v : h) {
        stereo.push_back(v);
        stereo.push_back(0.0f);
    }
    Conv<T> conv;
    ASSERT_TRUE(conv.loadImpulse(stereo.data(), 500, 2, 44100.0f, 44100.0f, false));
    conv.setWetLin10(10);
    const std::vector<float> x = noise(3000, 16);
    std::vector<T> a(x.begin(), x.end()), b(x.begin(), x.end());
    T* ch[2] = {a.data(), b.data()};
    conv.process(ch, 3000, 2);
    EXPECT_EQ(b, std::vector<T>(3000, T(0)));
    double energy = 0;
    for (T v : a) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1e-6);
}

TYPED_TEST(FftConvStreaming, ExactMultipleOfTheBlockAddsOneSilentPartition)
{
    using T = TypeParam;
    struct Case {
        int frames, partitions;
    };
    for (const Case& c : {Case{255, 1}, Case{256, 2}, Case{257, 2}, Case{512, 3}}) {
        std::vector<float> h(static_cast<size_t>(c.frames), 0.5f);
        Conv<T> conv;
        ASSERT_TRUE(conv.loadImpulse(h.data(), c.frames, 1, 44100.0f, 44100.0f, false));
        EXPECT_EQ(conv.getPartitionCount(), c.partitions) << c.frames;
    }
}

}  // namespace
