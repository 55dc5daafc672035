/*
 * Checks the signal split, a potentiometer with a capacitor modelled as one first-order filter and
 * a few mixing weights. setup() stores the parts and the configuration, and setCoeff() then
 * recomputes corner and weights for a new position, so most tests call setup() once and move the
 * control. Each configuration has its own processing step, and the expected responses are built
 * from the corner the block reports.
 */
#include "primitives/qelCircuit/qelSignalSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/primitives/qelCircuit/circuitTestUtil.h"
#include "tests/support/qvDsp.h"

namespace {

constexpr int kRate = 44100;

template <typename T>
class SignalSplitTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SignalSplitTest, SampleTypes);

TYPED_TEST(SignalSplitTest, TrebleGainAtHalfPosition)
{
    qelcSignalSplit<TypeParam> split;
    split.setup(kRate, 1000000, TypeParam(1.8e-10), TypeParam(0.5), -1, false, QEL_SPLIT_TREBLEGAIN);
    // At half position the two halves of the pot are in parallel, 250 kOhm, and 1 / (6.283 *
    // 250000 * 1.8e-10) is 3537 Hz.
    EXPECT_NEAR(split.filter.frequency, 3537.0, 1.0);
    EXPECT_EQ(split.filter.filterType, QEL_GF_HP);
    EXPECT_NEAR(split.filter.overallGain, 1.0, 1e-9);
    EXPECT_NEAR(split.trebleGain, 0.5, 1e-7);

    // The step is the high pass plus half of what it removes.
    const double fc = split.filter.frequency;
    for (double hz : {100.0, 1000.0, 3537.0, 12000.0}) {
        const auto want = 0.5 + 0.5 * circuittest::onePoleHighPass(fc, 1, hz, kRate);
        const auto got = circuittest::measure<TypeParam>(
            [&](TypeParam x) { return split.inline_process_treblegain(x, 0); }, hz, kRate);
        EXPECT_NEAR(qvdsp::toDb(std::abs(got)), qvdsp::toDb(std::abs(want)), 0.01) << hz;
    }
}

TYPED_TEST(SignalSplitTest, TrebleGainPositionsAndEnds)
{
    qelcSignalSplit<TypeParam> split;
    split.setup(kRate, 1000000, TypeParam(1.8e-10), TypeParam(0.25), -1, false, QEL_SPLIT_TREBLEGAIN);
    EXPECT_NEAR(split.filter.frequency, 4716.0, 1.5);
    EXPECT_NEAR(split.trebleGain, 0.25, 1e-7);
    split.setCoeff(TypeParam(0.75));
    // 0.25 and 0.75 both put 250 and 750 kOhm in parallel, 187.5 kOhm, so the corner is the same
    // and only the treble gain differs.
    EXPECT_NEAR(split.filter.frequency, 4716.0, 1.5);
    EXPECT_NEAR(split.trebleGain, 0.75, 1e-7);

    // Position 0: corner far above the band, reduced gain, nothing of the rest.
    split.setCoeff(0);
    EXPECT_EQ(split.trebleGain, 0);
    // The resistance is taken as 1 Ohm here, giving about 884 MHz. The filter is held at 0.49 of
    // the rate, and the gain drops to 0.45 * 44100 / f, about 0.000022, to make up for it.
    const double f = 1.0 / (static_cast<double>(6.283f) * static_cast<double>(TypeParam(1.8e-10)));
    EXPECT_NEAR(split.filter.overallGain, 0.45 * kRate / f, 1e-9);
    EXPECT_NEAR(split.filter.frequency, 0.49 * kRate, 0.01);
    // Position 1: the step returns its input.
    split.setCoeff(1);
    EXPECT_EQ(split.trebleGain, 1);
    for (int n = 0; n < 100; ++n) {
        const TypeParam x = TypeParam(std::sin(0.3 * n));
        // The output is the high pass plus all of what it removed, so only rounding separates it
        // from the input.
        ASSERT_NEAR(split.inline_process_treblegain(x, 1), x, 1e-6);
    }
    // Linear position 2: remainder negative, treble gain clamps to 1.
    split.setCoeff(2);
    EXPECT_EQ(split.trebleGain, 1);
    // NaN is cleaned to the middle of the control.
    split.setCoeff(std::numeric_limits<TypeParam>::quiet_NaN());
    EXPECT_NEAR(split.trebleGain, 0.5, 1e-7);
}

TYPED_TEST(SignalSplitTest, PresenceLossWeights)
{
    qelcSignalSplit<TypeParam> split;
    split.setup(kRate, 39000, TypeParam(1.33e-7), 1, 4700, false, QEL_SPLIT_PRESENCELOSS);
    // 39000 and 4700 Ohm in parallel are about 4195 Ohm, which gives 285.3 Hz with 0.133 uF. The
    // weight is 39000 / 43700 = 0.8924.
    EXPECT_NEAR(split.filter.frequency, 285.3, 0.1);
    EXPECT_NEAR(split.filteredWeight, 0.8924, 1e-4);
    EXPECT_EQ(split.directWeight, 0);
    EXPECT_EQ(split.filter.filterType, QEL_GF_LP);

    const double fc = split.filter.frequency;
    for (double hz : {50.0, 285.0, 2000.0}) {
        const auto want = static_cast<double>(split.filteredWeight) * circuittest::onePoleLowPass(fc, 1, hz, kRate);
        const auto got = circuittest::measure<TypeParam>(
            [&](TypeParam x) { return split.process_presenceloss(x, 0); }, hz, kRate);
        EXPECT_NEAR(qvdsp::toDb(std::abs(got)), qvdsp::toDb(std::abs(want)), 0.01) << hz;
    }

    split.setCoeff(0);
    // The same divider share has moved from the filtered path to the direct one.
    EXPECT_NEAR(split.directWeight, 39000.0 / 43700.0, 1e-5);
    EXPECT_EQ(split.filteredWeight, 0);
    EXPECT_NEAR(split.filter.frequency, 0.49 * kRate, 0.01);

    // Without a load the ends of the control would divide zero by zero.
    split.setup(kRate, 39000, TypeParam(1.33e-7), 1, 0, false, QEL_SPLIT_PRESENCELOSS);
    EXPECT_TRUE(std::isfinite(split.directWeight) && std::isfinite(split.filteredWeight));
}

TYPED_TEST(SignalSplitTest, LogTaperAndOtherConfigurations)
{
    qelcSignalSplit<TypeParam> split;
    split.setup(kRate, 1000, TypeParam(1e-6), 0, 0, true, QEL_SPLIT_LOWPASS);
    // The direct weight is 1 - p. The logarithmic taper starts at 0.01, so the direct path never
    // gets the full signal, even at position 0.
    EXPECT_NEAR(split.directWeight, 1 - 0.01, 1e-6);  // p = 0.01 at position 0
    split.setCoeff(2);
    EXPECT_NEAR(split.directWeight, 0, 1e-6);  // clamped to 1
    EXPECT_NEAR(split.filter.frequency, 1.0 / (static_cast<double>(6.283f) * 1000 * 1e-6), 0.05);

    // A configuration outside 0..5 leaves filter and weights alone.
    qelcSignalSplit<TypeParam> other;
    other.setup(kRate, 1000, TypeParam(1e-6), TypeParam(0.3), 0, false, static_cast<qelcSignalSplitConfig>(9));
    EXPECT_EQ(other.filter.filterType, QEL_GF_EQ);
    // The treble gain still follows the position, since it does not depend on the configuration
    // here.
    EXPECT_NEAR(other.trebleGain, 0.3, 1e-7);
    EXPECT_EQ(other.directWeight, 0);
    EXPECT_EQ(other.filteredWeight, 0);
}

}  // namespace
