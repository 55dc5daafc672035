// The shared sine-measurement helpers, on signals whose content is known.
#include "tests/support/qvDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

// At this rate 1000 Hz takes exactly 48 samples a cycle; the sample counts and offsets below
// depend on that.
constexpr double kRate = 48000;

// a1 sin(w n) + a2 sin(2 w n + 0.3) + a3 sin(3 w n - 1), n samples.
std::vector<double> threeHarmonics(double hz, double a1, double a2, double a3, size_t n)
{
    std::vector<double> y(n);
    for (size_t i = 0; i < n; i++) {
        // The phase is computed from the index and not summed up step by step, so rounding errors
        // do not accumulate over 48000 samples.
        const double w = 2 * qvdsp::kPi * hz * static_cast<double>(i) / kRate;
        y[i] = a1 * std::sin(w) + a2 * std::sin(2 * w + 0.3) + a3 * std::sin(3 * w - 1);
    }
    return y;
}

TEST(QvDsp, ToneAmplitudesHarmonicLevelsAndThdOfAKnownSignal)
{
    const std::vector<double> y = threeHarmonics(1000, 0.8, 0.008, 0.004, 48000);
    EXPECT_NEAR(qvdsp::amplitudeAt(y, 0, 1000, kRate), 0.8, 1e-9);
    EXPECT_NEAR(qvdsp::amplitudeAt(y, 4800, 2000, kRate), 0.008, 1e-9);
    EXPECT_NEAR(qvdsp::amplitudeAt(y, 0, 5000, kRate), 0.0, 1e-9);
    // 0.008 / 0.8 is 0.01, which is -40 dB. The distortion over both harmonics is slightly higher,
    // about -39 dB, and limiting it to the second harmonic brings it back to -40.
    EXPECT_NEAR(qvdsp::harmonicDb(y, 0, 1000, 2, kRate), -40.0, 1e-6);
    EXPECT_NEAR(qvdsp::thdDb(y, 0, 1000, kRate), qvdsp::toDb(std::hypot(0.008, 0.004) / 0.8), 1e-6);
    EXPECT_NEAR(qvdsp::thdDb(y, 0, 1000, kRate, 2), -40.0, 1e-6);
    // The phase is taken from the first sample analysed: a sine there, a cosine a
    // quarter cycle (12 samples) on.
    const std::complex<double> sine = qvdsp::toneAt(y.data(), 48, 1000, kRate);
    const std::complex<double> cosine = qvdsp::toneAt(y.data() + 12, 48, 1000, kRate);
    EXPECT_NEAR(std::abs(sine - std::complex<double>(0, -0.8)), 0.0, 1e-9);
    EXPECT_NEAR(std::abs(cosine - std::complex<double>(0.8, 0)), 0.0, 1e-9);
}

TEST(QvDsp, SineAndFitAgreeForAnyNumberOfCycles)
{
    const std::vector<float> x = qvdsp::sine<float>(0.25, 1234.5, kRate, 3001);
    // The 3001 samples hold about 77.18 cycles, deliberately not a whole number, so the fit cannot
    // rely on complete cycles.
    EXPECT_NEAR(x[1], 0.25 * std::sin(2 * qvdsp::kPi * 1234.5 / kRate), 1e-7);
    EXPECT_NEAR(qvdsp::fitAmplitude(x, 100, 1234.5 / kRate), 0.25, 1e-6);
}

TEST(QvDsp, SineResponseOfADelayAndAGainMatchesTheClosedForm)
{
    double previous = 0;
    // Captures previous by reference, so the delay keeps its state from one call to the next.
    auto delayAndHalve = [&](double x) {
        const double y = 0.5 * previous;
        previous = x;
        return y;
    };
    const double hz = 3000;
    const std::complex<double> h = qvdsp::sineResponse<double>(delayAndHalve, hz, kRate, 100, 48000);
    const std::complex<double> want = 0.5 * qvdsp::zInverse(hz, kRate);
    EXPECT_NEAR(std::abs(h - want), 0.0, 1e-9);
    // At 0 Hz the gain is the sum of the feed-forward terms over one plus the feedback terms: 0.5
    // + 0.25 = 0.75, and 1 / (1 - 0.5) = 2.
    EXPECT_NEAR(qvdsp::biquadGain(0.5, 0.25, 0, 0, 0, 0, kRate), 0.75, 1e-12);
    EXPECT_NEAR(qvdsp::biquadGain(1, 0, 0, -0.5, 0, 0, kRate), 2.0, 1e-12);
}

}  // namespace
