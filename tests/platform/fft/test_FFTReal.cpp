/*
 * Checks a real-input FFT in float and double against a directly summed DFT, against its own
 * inverse, on single sinusoids and on lengths it must refuse. The reference and the tests each
 * rebuild the input signal from its length, and the error bounds follow the length and the
 * precision of the sample type.
 */
#include "platform/fft/FFTReal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Test signal as float values, so that both precisions transform the same numbers.
std::vector<float> makeSignal(long n)
{
    // Seeding with the length alone makes repeated calls return identical values; otherwise the
    // cached spectrum would describe another signal than the one transformed.
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (auto& v : x) v = dist(rng);
    return x;
}

// Naive DFT in double, in the layout of FFTReal. Cached per length.
const std::vector<double>& naiveSpectrum(long n)
{
    // One spectrum takes about n * n / 2 steps, some 537 million for 32768, so the second sample
    // type reuses the first one's. Map nodes stay put, so returned references survive later
    // insertions.
    static std::map<long, std::vector<double>> cache;
    auto found = cache.find(n);
    if (found != cache.end()) return found->second;
    const std::vector<float> x = makeSignal(n);
    std::vector<double> cosTable(static_cast<size_t>(n)), sinTable(static_cast<size_t>(n));
    const long double twoPi = 6.283185307179586476925286766559L;
    for (long i = 0; i < n; ++i) {
        cosTable[static_cast<size_t>(i)] = static_cast<double>(std::cos(twoPi * i / n));
        sinTable[static_cast<size_t>(i)] = static_cast<double>(std::sin(twoPi * i / n));
    }
    std::vector<double> layout(static_cast<size_t>(n), 0.0);
    const long half = n / 2;
    for (long m = 0; m <= half; ++m) {
        long double re = 0, im = 0;
        long index = 0;
        for (long t = 0; t < n; ++t) {
            re += static_cast<long double>(x[static_cast<size_t>(t)]) * cosTable[static_cast<size_t>(index)];
            im -= static_cast<long double>(x[static_cast<size_t>(t)]) * sinTable[static_cast<size_t>(index)];
            // index is m * t modulo n. As m is at most n / 2, one subtraction is enough: n = 8, m
            // = 3 gives 0, 3, 6, 1, 4, 7, 2, 5.
            index += m;
            if (index >= n) index -= n;
        }
        layout[static_cast<size_t>(m)] = static_cast<double>(re);
        // Bins 0 and n / 2 have no imaginary part for real input, so n slots suffice: for n = 8,
        // slots 0 to 4 hold real parts, 5 to 7 the negated imaginary parts of bins 1 to 3.
        if (m > 0 && m < half) layout[static_cast<size_t>(half + m)] = static_cast<double>(-im);
    }
    return cache.emplace(n, std::move(layout)).first->second;
}

template <typename T>
double tolerance(long n)
{
    const double eps = std::is_same<T, float>::value ? 1.2e-7 : 2.3e-16;
    // sqrt(n) is the typical growth of a noise spectrum, log2(n) that of the passes of an FFT:
    // about 9.8e-5 for float at n = 512.
    return 4.0 * eps * std::sqrt(static_cast<double>(n)) * std::log2(static_cast<double>(n));
}

template <typename T>
class FFTRealTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FFTRealTest, SampleTypes);

TYPED_TEST(FFTRealTest, ForwardMatchesNaiveDftInTheLayout)
{
    using T = TypeParam;
    for (long n : {8L, 512L, 32768L}) {
        SCOPED_TRACE(n);
        const std::vector<float> x = makeSignal(n);
        std::vector<T> in(x.begin(), x.end());
        std::vector<T> out(static_cast<size_t>(n));
        FFTReal<T> fft(n);
        ASSERT_EQ(fft.get_length(), n);
        fft.do_fft(out.data(), in.data());
        const std::vector<double>& expected = naiveSpectrum(n);
        double worst = 0;
        for (long i = 0; i < n; ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(out[static_cast<size_t>(i)]) - expected[static_cast<size_t>(i)]));
        EXPECT_LT(worst, tolerance<T>(n));
        // The input is left as it was.
        for (long i = 0; i < n; ++i) ASSERT_EQ(in[static_cast<size_t>(i)], static_cast<T>(x[static_cast<size_t>(i)]));
    }
}

TYPED_TEST(FFTRealTest, InverseReturnsNTimesTheSignal)
{
    using T = TypeParam;
    for (long n : {8L, 512L, 32768L}) {
        SCOPED_TRACE(n);
        const std::vector<float> x = makeSignal(n);
        std::vector<T> spectrum(static_cast<size_t>(n)), back(static_cast<size_t>(n));
        std::vector<T> in(x.begin(), x.end());
        FFTReal<T> fft(n);
        fft.do_fft(spectrum.data(), in.data());
        // Both directions take the spectrum first and the signal second, so here the source is the
        // first argument.
        fft.do_ifft(spectrum.data(), back.data());
        double worst = 0;
        for (long i = 0; i < n; ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(back[static_cast<size_t>(i)]) - n * static_cast<double>(x[static_cast<size_t>(i)])));
        // The inverse is unscaled, so its bound carries the factor n too; after rescale the plain
        // bound applies.
        EXPECT_LT(worst, n * tolerance<T>(n));
        fft.rescale(back.data());
        for (long i = 0; i < n; ++i)
            ASSERT_NEAR(back[static_cast<size_t>(i)], x[static_cast<size_t>(i)], tolerance<T>(n));
    }
}

TYPED_TEST(FFTRealTest, InPlaceTransformsGiveTheSameResult)
{
    using T = TypeParam;
    const long n = 512;
    const std::vector<float> x = makeSignal(n);
    std::vector<T> separate(static_cast<size_t>(n));
    std::vector<T> inPlace(x.begin(), x.end());
    FFTReal<T> fft(n);
    fft.do_fft(separate.data(), inPlace.data());
    // The separate transform has to run first, because this one overwrites its own input.
    fft.do_fft(inPlace.data(), inPlace.data());
    EXPECT_EQ(separate, inPlace);
    fft.do_ifft(inPlace.data(), inPlace.data());
    fft.do_ifft(separate.data(), separate.data());
    EXPECT_EQ(separate, inPlace);
}

TYPED_TEST(FFTRealTest, SingleBinsLandWhereTheLayoutSays)
{
    // A cosine and a sine at bin 3 of N = 32: real part at slot 3, the negated
    // imaginary part at slot 16 + 3 (positive N/2 for a sine), nothing elsewhere.
    using T = TypeParam;
    const long n = 32;
    std::vector<T> c(n), s(n), outC(n), outS(n);
    for (long t = 0; t < n; ++t) {
        c[static_cast<size_t>(t)] = static_cast<T>(std::cos(2 * M_PI * 3 * t / n));
        s[static_cast<size_t>(t)] = static_cast<T>(std::sin(2 * M_PI * 3 * t / n));
    }
    FFTReal<T> fft(n);
    fft.do_fft(outC.data(), c.data());
    fft.do_fft(outS.data(), s.data());
    for (long i = 0; i < n; ++i) {
        // cos squared averages one half over whole periods, so 32 samples sum to 16.
        EXPECT_NEAR(outC[static_cast<size_t>(i)], i == 3 ? n / 2.0 : 0.0, 1e-4) << i;
        EXPECT_NEAR(outS[static_cast<size_t>(i)], i == 16 + 3 ? n / 2.0 : 0.0, 1e-4) << i;
    }
}

TEST(FFTRealLength, RefusesLengthsThatAreNotSupportedPowersOfTwo)
{
    // 1 is a power of two but below the smallest accepted length, 2; 1 << 17 is the first power
    // above the largest, 1 << 16.
    for (long n : {0L, 1L, 3L, 100L, 513L, 1L << 17, -8L}) {
        EXPECT_THROW(FFTReal<float> fft(n), std::invalid_argument) << n;
        EXPECT_THROW(FFTReal<double> fft(n), std::invalid_argument) << n;
    }
    EXPECT_NO_THROW(FFTReal<float> fft(2));
    EXPECT_NO_THROW(FFTReal<double> fft(1L << 16));
}

}  // namespace
