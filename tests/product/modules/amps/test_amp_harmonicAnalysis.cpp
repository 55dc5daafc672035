// The harmonic analysis of the measurement views on a real amplifier.
#include "qvAmpTestSupport.h"

#include "primitives/qelModeling/qelMeasurement.h"

#include <algorithm>

namespace {

using namespace qvtest_amp;

// Drives a sine through the Basalt's lead channel at a lead gain of 10 and compares the strongest
// odd and even harmonics that come out. The settings are sent after prepare, the sine is processed
// in place, and the analysis then reads the processed left channel. The fundamental is skipped.
TEST(AmpHarmonicAnalysis, BasaltAtFullLeadGainDistortsWithOddOrdersAboveEvenOnes)
{
    AmpUnderTest<float, 0> basalt("amp_harlundBasalt");
    ASSERT_NE(nullptr, basalt.module);
    basalt.module->prepare();
    ASSERT_TRUE(basalt.module->paramToCore(qvBasaltId::RhythmChannel, false));  // the lead channel
    ASSERT_TRUE(basalt.module->paramToCore(qvBasaltId::LeadGain, 10.0f));
    const float rate = basalt.module->getSampleRate();
    std::vector<float> left(kQelSpectrumLength), right(kQelSpectrumLength), levels(kQelSpectrumBins);
    qelSineTest(left.data(), kQelSpectrumLength, 150.0f, 0.0f, rate);
    right = left;
    float* channels[2] = {left.data(), right.data()};
    {
        qelMeasurementRun run(basalt.module.get());
        ASSERT_TRUE(run.process(channels, 2, kQelSpectrumLength, 0));
    }
    const std::vector<qelHarmonic> orders = qelHarmonicAnalysis(left.data(), levels.data(), 150.0f, rate, 6);
    // The floor of -400 stays if no order of that parity is reported; with both still there, the
    // first check fails.
    float odd = -400.0f, even = -400.0f;
    for (const qelHarmonic& h : orders) {
        if (h.order == 1) continue;
        float& strongest = h.order % 2 == 1 ? odd : even;
        strongest = std::max(strongest, h.level);
    }
    EXPECT_GT(odd, even);
    EXPECT_GT(odd, -40.0f) << "a full lead gain distorts audibly";
}

}  // namespace
