// Long impulses: the tail runs in larger partitions, the result and the delay
// stay those of the uniform partitions.
#include "qelFftConvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace fftconvtest;

namespace {

template <typename T>
class FftConvLongTail : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FftConvLongTail, SampleTypes);

// Runs x through a convolver in calls of the given sizes (cycled); wet only.
template <typename T>
std::vector<T> wet(Conv<T>& conv, const std::vector<float>& x, const std::vector<int>& calls, int channels)
{
    conv.setWetLin10(10.0f);
    std::vector<T> a(x.begin(), x.end()), b(a.size());
    for (size_t i = 0; i < a.size(); i++) b[i] = -a[a.size() - 1 - i];
    size_t offset = 0;
    for (size_t k = 0; offset < a.size(); k++) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(calls[k % calls.size()]), a.size() - offset));
        T* ch[2] = {a.data() + offset, b.data() + offset};
        conv.process(ch, n, channels);
        offset += static_cast<size_t>(n);
    }
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TYPED_TEST(FftConvLongTail, TailPartitionsMatchTheUniformResultAndDelay)
{
    using T = TypeParam;
    struct Case {
        int frames;     // impulse length
        bool halfRate;
        int channels;
    };
    // Lengths around the level bounds (8192 uniform, 16384 where the third level
    // starts) and a three-second stereo impulse.
    for (const Case c : {Case{8192, false, 2}, Case{8193, false, 2}, Case{16384 + 300, false, 1},
                         Case{132300, false, 2}, Case{40000, true, 2}}) {
        std::vector<float> h = decayingImpulse(c.frames, 51);
        std::vector<float> stereo;
        for (size_t i = 0; i < h.size(); i++) {
            stereo.push_back(h[i]);
            stereo.push_back(i % 3 == 0 ? h[i] : -h[i]);
        }
        Conv<T> uniform, tail;
        uniform.setTailPartitioning(false);
        ASSERT_TRUE(uniform.loadImpulse(stereo.data(), c.frames, 2, 44100.0f, 44100.0f, c.halfRate));
        ASSERT_TRUE(tail.loadImpulse(stereo.data(), c.frames, 2, 44100.0f, 44100.0f, c.halfRate));
        ASSERT_EQ(uniform.getTailLevelCount(), 0);
        ASSERT_EQ(tail.getTailLevelCount() > 0, tail.getPreparedFrames() > 8192) << c.frames;
        EXPECT_EQ(tail.getPartitionCount(), uniform.getPartitionCount());
        const std::vector<float> x = noise(c.frames + 60000, 52, 0.5f);
        const std::vector<T> expected = wet(uniform, x, {256}, c.channels);
        const std::vector<T> got = wet(tail, x, {1, 100, 256, 1000, 4096, 77}, c.channels);
        ASSERT_EQ(got.size(), expected.size());
        double worst = 0, peak = 0;
        for (size_t i = 0; i < got.size(); i++) {
            worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - static_cast<double>(expected[i])));
            peak = std::max(peak, std::fabs(static_cast<double>(expected[i])));
        }
        // Half rate: the decimating and the up-sampling filters carry the rounding
        // differences of the single-precision transforms a little further.
        const double tolerance = c.halfRate ? 2e-6 : 1e-6;
        EXPECT_LT(worst, tolerance) << c.frames << " half rate " << c.halfRate;
        EXPECT_GT(peak, 0.01) << c.frames;  // the comparison saw real signal
        // The delay is the uniform one: nothing before N.
        for (int i = 0; i < kN; i++) ASSERT_EQ(got[static_cast<size_t>(i)], T(0)) << i;
    }
}

// Direct convolution of x with h in double: the reference the stream must meet.
std::vector<double> directConvolution(const std::vector<double>& h, const std::vector<float>& x)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < x.size(); t++) {
        double sum = 0;
        const size_t taps = std::min(h.size(), t + 1);
        for (size_t j = 0; j < taps; j++) sum += h[j] * x[t - j];
        y[t] = sum;
    }
    return y;
}

TYPED_TEST(FftConvLongTail, EveryLevelGivesTheDirectConvolutionWhateverTheCallSizes)
{
    using T = TypeParam;
    // Three levels behind the head (from 4096, 32768 and 262144 would be the next):
    // 40000 taps reach into the second; the input runs past the impulse's end.
    const int frames = 40000;
    const std::vector<float> h = decayingImpulse(frames, 61);
    const std::vector<float> x = noise(frames + 12000, 62, 0.5f);
    // The prepared impulse (normalised, times 22050 / rate), delayed by N.
    static const std::vector<double> reference = [&] {
        std::vector<double> scaled = normalised(h);
        for (double& v : scaled) v *= 0.5;
        return directConvolution(scaled, x);
    }();
    for (const std::vector<int>& calls : std::vector<std::vector<int>>{{1}, {443}, {4096}, {256}, {1, 100, 4096, 77, 443, 2}}) {
        Conv<T> conv;
        ASSERT_TRUE(conv.loadImpulse(h.data(), frames, 1, 44100.0f, 44100.0f, false));
        ASSERT_EQ(conv.getTailLevelCount(), 2);
        const std::vector<T> got = wet(conv, x, calls, 2);
        const size_t n = x.size();
        double worst = 0, peak = 0;
        for (size_t t = 0; t < n; t++) {
            const double expected = t < static_cast<size_t>(kN) ? 0.0 : reference[t - kN];
            worst = std::max(worst, std::fabs(static_cast<double>(got[t]) - expected));
            peak = std::max(peak, std::fabs(expected));
        }
        // Sums of 40000 products: float rounding of the spectra, transforms and
        // impulse preparation, far below anything audible.
        const double tolerance = std::is_same<T, float>::value ? 2e-5 : 1e-7;
        EXPECT_LT(worst, tolerance * peak) << "first call " << calls.front() << " worst " << worst;
        EXPECT_GT(peak, 0.01);
    }
}

TYPED_TEST(FftConvLongTail, SilenceAndLayoutChangesDropTheTailToo)
{
    using T = TypeParam;
    const int frames = 30000;
    const std::vector<float> h = decayingImpulse(frames, 53);
    Conv<T> conv;
    ASSERT_TRUE(conv.loadImpulse(h.data(), frames, 1, 44100.0f, 44100.0f, false));
    ASSERT_GT(conv.getTailLevelCount(), 0);
    conv.setWetLin10(10.0f);
    std::vector<T> a(20000, T(0.3)), b(20000, T(-0.3));
    T* ch[2] = {a.data(), b.data()};
    conv.process(ch, 20000, 2);
    conv.silenceBuffers();
    std::vector<T> z(40000, T(0)), y(40000, T(0));
    T* zz[2] = {z.data(), y.data()};
    conv.process(zz, 40000, 2);
    for (size_t i = 0; i < z.size(); i++) ASSERT_EQ(z[i], T(0)) << i;
    for (size_t i = 0; i < y.size(); i++) ASSERT_EQ(y[i], T(0)) << i;
}

}  // namespace
