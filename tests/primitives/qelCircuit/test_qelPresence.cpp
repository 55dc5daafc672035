/*
 * Checks the presence and resonance controls, two filter stages in series that each blend their
 * direct input with a filtered copy. Resistances, capacitances and control positions are plain
 * members, and applyParams() turns them into corners and mix levels, so it must be called after
 * every change. The first tests compare those values with the resistor network, and the last one
 * measures the sound path against them.
 */
#include "primitives/qelCircuit/qelPresence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "tests/primitives/qelCircuit/circuitTestUtil.h"
#include "tests/support/qvDsp.h"

namespace {

constexpr int kRate = 44100;

template <typename T>
class PresenceTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PresenceTest, SampleTypes);

// The amplifier values: 4700 shunt, 39000 feedback, 10k presence pot with
// 0.133 uF, 1 MOhm resonance pot with 10 nF.
template <typename T>
void amplifierValues(qelcPresence<T>& p)
{
    p.sampleRate = kRate;
    p.shuntResistance = 4700;
    p.feedbackResistance = 39000;
    p.presencePot = 10000;
    p.presenceCap = T(1.33e-7);
    p.resonancePot = 1e6;
    p.resonanceCap = T(1e-8);
}

double par(double a, double b)
{
    // Two resistors in parallel; 4700 and 225 Ohm, for instance, make about 214.7 Ohm.
    return 1.0 / (1.0 / a + 1.0 / b);
}

TYPED_TEST(PresenceTest, ControlEndsGiveTheNetworkRatios)
{
    qelcPresence<TypeParam> p;
    amplifierValues(p);
    p.presence = 0;
    p.resonance = 0;
    p.applyParams();
    EXPECT_NEAR(p.presenceFilter.mixLevel, 1.0, 1e-6);  // presence 0: stage passes its input
    const double rx0 = par(4700, 10000) + 39000;
    // The shunt side is 3197 + 39000 = 42197 Ohm, so the ratio is 42197 / 44697, about 0.944.
    // Presence therefore also shifts the resonance stage.
    EXPECT_NEAR(p.resonanceFilter.mixLevel, rx0 / (2500 + rx0), 1e-5);  // Rr = 2500

    p.presence = 10;
    p.resonance = 10;
    p.applyParams();
    EXPECT_NEAR(p.presenceFilter.mixLevel, par(4700, 225) / par(4700, 10000), 1e-5);  // about 0.0672
    // The literal holds the ratio down independently of par(), which the line above relies on.
    EXPECT_NEAR(p.presenceFilter.mixLevel, 0.0672, 5e-4);
    const double rx10 = par(4700, 225) + 39000;
    EXPECT_NEAR(p.resonanceFilter.mixLevel, rx10 / (1e6 + rx10), 1e-5);  // Rr = 1 MOhm
    EXPECT_NEAR(p.presenceFilter.frequency, 1.0 / (6.283185 * 1.33e-7 * 4700), 0.01);

    // Controls beyond 0..10 act as the ends.
    p.presence = 25;
    p.resonance = -3;
    p.applyParams();
    EXPECT_NEAR(p.presenceFilter.mixLevel, par(4700, 225) / par(4700, 10000), 1e-5);
    EXPECT_NEAR(p.resonanceFilter.mixLevel, rx10 / (2500 + rx10), 1e-5);
}

TYPED_TEST(PresenceTest, ZeroShuntGivesUnitPresenceRatio)
{
    qelcPresence<TypeParam> p;
    amplifierValues(p);
    // With no shunt both parallel resistances in the presence ratio are zero, and the plain
    // formula would divide zero by zero.
    p.shuntResistance = 0;
    p.presence = 7;
    p.resonance = 10;
    p.applyParams();
    EXPECT_NEAR(p.presenceFilter.mixLevel, 1.0, 1e-6);
    EXPECT_NEAR(p.resonanceFilter.mixLevel, 39001.0 / (1e6 + 39001.0), 1e-6);
}

TYPED_TEST(PresenceTest, MeasuredResponseIsTheTwoBlendedStages)
{
    for (double presence : {0.0, 4.0, 10.0}) {
        for (double resonance : {0.0, 6.0, 10.0}) {
            qelcPresence<TypeParam> p;
            amplifierValues(p);
            p.presence = TypeParam(presence);
            p.resonance = TypeParam(resonance);
            p.applyParams();
            // Corners and ratios are taken from the block itself, so this test judges only the
            // processing. A mix level r passes r of the input directly and 1 - r through the
            // filter: presence lowers the highs towards r1, resonance the lows towards r2.
            const double r1 = p.presenceFilter.mixLevel, f1 = p.presenceFilter.frequency;
            const double r2 = p.resonanceFilter.mixLevel, f2 = p.resonanceFilter.frequency;
            for (double hz : {30.0, 200.0, 1000.0, 5000.0, 15000.0}) {
                const auto want = (r1 + (1 - r1) * circuittest::onePoleLowPass(f1, 1, hz, kRate)) *
                                  (r2 + (1 - r2) * circuittest::onePoleHighPass(f2, 1, hz, kRate));
                const auto got = circuittest::measure<TypeParam>(
                    [&](TypeParam x) { return p.processPresenceResonance(x, 1); }, hz, kRate);
                EXPECT_NEAR(qvdsp::toDb(std::abs(got)), qvdsp::toDb(std::abs(want)), 0.02)
                    << presence << " " << resonance << " " << hz;
            }
        }
    }
}

}  // namespace
