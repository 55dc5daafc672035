#include "qelFftConvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace fftconvtest;

namespace {

template <typename T>
class FftConvHalfRate : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FftConvHalfRate, SampleTypes);

// Feeds x through process() in calls whose lengths repeat `pattern`; returns the output.
template <typename T>
std::vector<T> streamInCalls(const std::vector<float>& h, const std::vector<float>& x, const std::vector<int>& pattern)
{
    Conv<T> conv;
    EXPECT_TRUE(conv.loadImpulse(h.data(), static_cast<int>(h.size()), 1, 44100.0f, 44100.0f, true));
    EXPECT_TRUE(conv.isHalfRate());
    conv.setWetLin10(10);
    std::vector<T> y(x.begin(), x.end());
    size_t pos = 0;
    for (size_t call = 0; pos < y.size(); call++) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(pattern[call % pattern.size()]), y.size() - pos));
        T* ch[1] = {y.data() + pos};
        conv.process(ch, n, 1);
        pos += static_cast<size_t>(n);
    }
    return y;
}

TYPED_TEST(FftConvHalfRate, CallsOfAnyLengthGiveTheSameStream)
{
    using T = TypeParam;
    const std::vector<float> h = decayingImpulse(900, 21);
    const std::vector<float> x = noise(12000, 22);
    const std::vector<T> alternating = streamInCalls<T>(h, x, {255, 257});
    EXPECT_EQ(alternating.size(), x.size());
    for (const std::vector<int>& pattern : std::vector<std::vector<int>>{{1}, {256}, {1000}, {3, 2}}) {
        const std::vector<T> other = streamInCalls<T>(h, x, pattern);
        EXPECT_EQ(other, alternating) << "first call length " << pattern[0];
    }
    double energy = 0;
    for (T v : alternating) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1e-6);
}

TYPED_TEST(FftConvHalfRate, ImpulseIsPreparedForHalfTheRateAndTheWetPathIsLateBy2N)
{
    using T = TypeParam;
    const float one = 0.5f;
    Conv<T> conv;
    ASSERT_TRUE(conv.loadImpulse(&one, 1, 1, 44100.0f, 44100.0f, true));
    conv.setWetLin10(10);
    std::vector<T> x(4000, T(0));
    x[0] = 1;
    T* ch[1] = {x.data()};
    conv.process(ch, 4000, 1);
    // Nothing arrives before 2N samples; the filters spread the response just after.
    for (int t = 0; t < 2 * kN; t++) ASSERT_EQ(x[static_cast<size_t>(t)], 0) << t;
    const auto peak = std::max_element(x.begin(), x.end(), [](T a, T b) { return std::fabs(a) < std::fabs(b); });
    const long at = peak - x.begin();
    EXPECT_GE(at, 2 * kN);
    EXPECT_LT(at, 2 * kN + 16);
}

TYPED_TEST(FftConvHalfRate, WhiteNoiseComesOutBandLimitedToAQuarterOfTheRate)
{
    using T = TypeParam;
    const std::vector<float> h = decayingImpulse(2000, 23);
    Conv<T> conv;
    ASSERT_TRUE(conv.loadImpulse(h.data(), 2000, 1, 44100.0f, 44100.0f, true));
    conv.setWetLin10(10);
    const int length = 4 * kN + 32768;
    std::vector<float> x = noise(length, 24);
    std::vector<T> y(x.begin(), x.end());
    for (int pos = 0; pos < length; pos += 255) {
        T* ch[1] = {y.data() + pos};
        conv.process(ch, std::min(255, length - pos), 1);
    }
    // Hann-windowed spectrum of the settled part.
    const int n = 32768;
    std::vector<double> frame(n), spectrum(n);
    for (int i = 0; i < n; i++)
        frame[static_cast<size_t>(i)] = y[static_cast<size_t>(length - n + i)] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    FFTReal<double> fft(n);
    fft.do_fft(spectrum.data(), frame.data());
    double below = 0, above = 0;
    for (int m = 1; m < n / 2; m++) {
        const double re = spectrum[static_cast<size_t>(m)];
        const double im = spectrum[static_cast<size_t>(n / 2 + m)];
        (m < n / 4 ? below : above) += re * re + im * im;
    }
    ASSERT_GT(below, 0);
    EXPECT_LT(above / below, 0.01) << "energy above fs/4 relative to below: " << above / below;
    ::testing::Test::RecordProperty("EnergyAboveQuarterRate", std::to_string(above / below));
}

}  // namespace
