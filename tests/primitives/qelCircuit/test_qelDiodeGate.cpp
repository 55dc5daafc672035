/*
 * Checks the diode gate, which turns a control signal into an envelope and lets that envelope pick
 * one of 500 first-order low-pass sections for the audio. The tests follow the same path, from the
 * record and the resistance table to the section coefficients, the envelope and the filtered
 * signal. Envelope, previous control and previous output are kept per channel and survive setup(),
 * so a test that needs a clean start takes a new gate. At the default sensitivity the envelope is
 * a thousand times the rectified control, so 0.2505 gives 250.5 and section 250.
 */
#include "primitives/qelCircuit/qelDiodeGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/primitives/qelCircuit/circuitTestUtil.h"
#include "tests/support/qvDsp.h"

namespace {

constexpr int kRate = 44100;

template <typename T>
class DiodeGateTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DiodeGateTest, SampleTypes);

DIODEGATE_SET defaults(float amount)
{
    DIODEGATE_SET r;
    qelcDiodeGate<float>::loadTemplate(&r, -1);
    r.amount = amount;
    return r;
}

// Corner (Hz) and gain at 0 Hz of a section's first-order low pass.
template <typename T>
double cornerOf(const typename qelcDiodeGate<T>::Coefficients& c)
{
    // Solves fa1 = exp(-6.283 * fc / rate) for fc, with the same rounded two pi as the response
    // helpers. For example 0.9627 gives 0.0380 * 44100 / 6.283, about 267 Hz.
    return -std::log(static_cast<double>(c.fa1)) * kRate / static_cast<double>(6.283f);
}
template <typename T>
double gainOf(const typename qelcDiodeGate<T>::Coefficients& c)
{
    // At 0 Hz the one-sample delay is a factor of 1, so the response shrinks to this quotient.
    return (static_cast<double>(c.fb0) + c.fb1) / (1.0 - c.fa1);
}

TEST(DiodeGateRecord, TemplateWritesDefaultsAndKeepsReserved)
{
    DIODEGATE_SET r;
    r.reserved[1] = 9;
    qelcDiodeGate<double>::loadTemplate(&r, 3);
    EXPECT_EQ(float(r.loadResistance), 1680000.0f);
    EXPECT_EQ(float(r.bleedResistance), 1000000.0f);
    EXPECT_EQ(float(r.amount), 0.0f);
    EXPECT_EQ(float(r.capacitance), 1e-9f);
    EXPECT_EQ(float(r.riseHz), 1000.0f);
    EXPECT_EQ(float(r.fallHz), 10.0f);
    EXPECT_EQ(int(r.reserved[1]), 9);
}

TEST(DiodeGateTable, DiodeResistanceInterpolates)
{
    EXPECT_EQ(qelcDiodeGate<float>::diodeResistance(0.0f), 12000000.0f);
    EXPECT_EQ(qelcDiodeGate<float>::diodeResistance(0.5f), 10000.0f);
    // 0.15f and 0.1f have no exact binary form, so these two need a tolerance where 0 and 0.5
    // compare exactly.
    EXPECT_NEAR(qelcDiodeGate<float>::diodeResistance(0.15f), 2750000.0f, 1.0f);
    EXPECT_NEAR(qelcDiodeGate<float>::diodeResistance(0.1f), 4500000.0f, 1.0f);
}

TYPED_TEST(DiodeGateTest, SectionsAtFullAmount)
{
    qelcDiodeGate<TypeParam> gate;
    DIODEGATE_SET r = defaults(10);
    gate.setup(kRate, &r);
    // The figures fit 12 MOhm (diode at 0), 1 MOhm and 1.68 MOhm in parallel, about 596 kOhm: with
    // 1 nF the corner is 267 Hz, and 1.68 / (1.68 + 0.596) gives the gain 0.738.
    EXPECT_NEAR(cornerOf<TypeParam>(gate.sections[0]), 267.0, 1.0);
    EXPECT_NEAR(gainOf<TypeParam>(gate.sections[0]), 0.738, 0.001);
    for (int k : {450, 475, 499}) {
        EXPECT_NEAR(cornerOf<TypeParam>(gate.sections[k]), 16200.0, 100.0) << k;
        EXPECT_NEAR(gainOf<TypeParam>(gate.sections[k]), 0.994, 0.001) << k;
    }
    for (int k = 1; k < 500; ++k) ASSERT_GE(gate.sections[k].fb0, gate.sections[k - 1].fb0);

    // With a silent control the block is section 0: measure it with sines.
    auto step = [&](TypeParam x) { return gate.process(x, 0, 0); };
    const auto dc = circuittest::measure<TypeParam>(step, 5, kRate);
    // A one-pole filter is 3 dB down at its corner. Dividing by the 5 Hz response takes the
    // section's own gain of 0.738 out of the comparison.
    const auto corner = circuittest::measure<TypeParam>(step, 267, kRate);
    EXPECT_NEAR(std::abs(dc), 0.738, 0.002);
    EXPECT_NEAR(qvdsp::toDb(std::abs(corner) / std::abs(dc)), -3.0, 0.2);
}

TYPED_TEST(DiodeGateTest, NoAmountIsTransparent)
{
    qelcDiodeGate<TypeParam> gate;
    DIODEGATE_SET r = defaults(0);
    gate.setup(kRate, &r);
    // The signal is its own control here, so these peaks reach from 0.1 to 5000 in envelope units,
    // from section 0 to far past the last one. Every section visited has to be flat.
    for (double amplitude : {0.0001, 0.003, 0.05, 0.3, 1.0, 5.0}) {
        for (double hz : {30.0, 100.0, 200.0}) {
            const auto got = circuittest::measure<TypeParam>(
                [&](TypeParam x) {
                    const TypeParam in = TypeParam(amplitude * x);
                    return gate.process(in, in, 1);
                },
                hz, kRate);
            EXPECT_NEAR(std::abs(got) / amplitude, 1.0, 0.002) << amplitude << " " << hz;
        }
    }
}

TYPED_TEST(DiodeGateTest, EnvelopeSelectsSections)
{
    qelcDiodeGate<TypeParam> gate;
    DIODEGATE_SET r = defaults(10);
    gate.setup(kRate, &r);
    // The half step keeps the envelope away from a whole number, so a small rounding error cannot
    // move the index to 249 or 251.
    for (int n = 0; n < 20000; ++n) gate.process(0, TypeParam(0.2505), 0);
    EXPECT_NEAR(gate.envelope[0], 250.5, 0.01);
    EXPECT_EQ(qelcDiodeGate<TypeParam>::sectionIndex(gate.envelope[0]), 250);
    // The negative control is rectified to 700, and the index is held at the last section.
    for (int n = 0; n < 20000; ++n) gate.process(0, TypeParam(-0.7), 0);
    EXPECT_EQ(qelcDiodeGate<TypeParam>::sectionIndex(gate.envelope[0]), 499);
    // Silence: the envelope falls with the 10 Hz corner and ends on section 0.
    for (int n = 0; n < 200000; ++n) gate.process(0, 0, 0);
    EXPECT_EQ(qelcDiodeGate<TypeParam>::sectionIndex(gate.envelope[0]), 0);
    EXPECT_LT(gate.envelope[0], 1e-3);
    EXPECT_EQ(gate.envelope[1], 0);  // channel 1 untouched
}

TYPED_TEST(DiodeGateTest, RiseIsFastAndFallIsSlow)
{
    qelcDiodeGate<TypeParam> gate;
    DIODEGATE_SET r = defaults(10);
    gate.setup(kRate, &r);
    for (int n = 0; n < 441; ++n) gate.process(0, TypeParam(0.3), 0);  // 10 ms at the 1000 Hz corner
    EXPECT_GT(gate.envelope[0], 299.0);
    for (int n = 0; n < 441; ++n) gate.process(0, 0, 0);  // 10 ms at the 10 Hz corner
    // After 10 ms at 10 Hz about exp(-0.628) = 0.53 of the envelope is left, near 160 of 300.
    EXPECT_GT(gate.envelope[0], 150.0);
    // A control equal to the envelope counts as falling.
    qelcDiodeGate<TypeParam> equal;
    equal.setup(kRate, &r);
    equal.envelope[0] = 100;
    // With a previous control of 100 both corners would return exactly 100. Zero drops the fb1
    // term, so the fall corner gives about 99.98 and the rise corner 98.6.
    equal.previousControl[0] = 0;
    equal.process(0, TypeParam(0.1), 0);  // rectified and scaled: 100
    const auto& f = equal.fallCoefficients;
    EXPECT_NEAR(equal.envelope[0], f.fb0 * 100 + f.fa1 * 100, 1e-3);
    EXPECT_GT(equal.envelope[0], 99.9);  // the rise corner would give about 98.6
}

TYPED_TEST(DiodeGateTest, BadValuesKeepTheIndexInRange)
{
    qelcDiodeGate<TypeParam> gate;
    DIODEGATE_SET r = defaults(10);
    gate.setup(kRate, &r);
    for (TypeParam e : {TypeParam(-5), TypeParam(1e30), std::numeric_limits<TypeParam>::quiet_NaN(),
                        std::numeric_limits<TypeParam>::infinity(), -std::numeric_limits<TypeParam>::infinity()}) {
        const int k = qelcDiodeGate<TypeParam>::sectionIndex(e);
        EXPECT_TRUE(k >= 0 && k < 500) << e;
    }
    // A NaN or infinite control does not stick in the envelope.
    gate.process(TypeParam(0.1), std::numeric_limits<TypeParam>::quiet_NaN(), 0);
    gate.process(TypeParam(0.1), std::numeric_limits<TypeParam>::infinity(), 0);
    EXPECT_TRUE(std::isfinite(gate.envelope[0]));
    // Settling on the usual value shows that the gate still follows its control after the bad
    // samples, beyond merely being finite.
    for (int n = 0; n < 20000; ++n) gate.process(0, TypeParam(0.2505), 0);
    EXPECT_NEAR(gate.envelope[0], 250.5, 0.01);

    // Negative corners from a damaged record: indexes stay valid.
    r.riseHz = -100.0f;
    r.fallHz = -5.0f;
    gate.setup(kRate, &r);
    for (int n = 0; n < 1000; ++n) ASSERT_TRUE(std::isfinite(gate.process(TypeParam(0.5), TypeParam(0.5), 1)));
}

TYPED_TEST(DiodeGateTest, LevelAndSensitivityAtMinusInfinity)
{
    qelcDiodeGate<TypeParam> gate;
    DIODEGATE_SET r = defaults(5);
    // The lowest float stands for minus infinity decibels and must give a gain of exactly zero,
    // hence the exact comparison.
    r.levelDb = -3.4028235e38f;
    gate.setup(kRate, &r);
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(gate.process(TypeParam(std::sin(0.1 * n)), 1, 0), 0);

    qelcDiodeGate<TypeParam> deaf;
    r = defaults(5);
    r.sensitivityDb = -3.4028235e38f;
    deaf.setup(kRate, &r);
    EXPECT_EQ(deaf.controlGain, 0.0f);
    for (int n = 0; n < 1000; ++n) deaf.process(0, 100, 0);
    EXPECT_EQ(deaf.envelope[0], 0);
}

TYPED_TEST(DiodeGateTest, SetupKeepsTheRunningState)
{
    qelcDiodeGate<TypeParam> gate;
    DIODEGATE_SET r = defaults(10);
    gate.setup(kRate, &r);
    for (int n = 0; n < 5000; ++n) gate.process(TypeParam(std::sin(0.05 * n)), TypeParam(0.2), 0);
    // The state is far from zero by now, so a setup() that cleared it would show.
    const TypeParam envelope = gate.envelope[0];
    const TypeParam output = gate.previousOutput[0];
    r.amount = 3.0f;
    gate.setup(kRate, &r);
    EXPECT_EQ(gate.envelope[0], envelope);
    EXPECT_EQ(gate.previousOutput[0], output);
}

}  // namespace
