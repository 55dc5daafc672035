/*
 * Checks the input and output stages, which scale the input by a nominal level and run up to three
 * switchable shaping filters on each side. Settings travel from the record through refresh() into
 * the filters, so a change to the record or to sampleRate has no effect on them until refresh() is
 * called again. The tests go from the byte layout and the template to measured responses and
 * damaged records.
 */
#include "primitives/qelCircuit/qelSignalIO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/primitives/qelCircuit/circuitTestUtil.h"
#include "tests/support/qvDsp.h"

namespace {

// Chosen unlike the 44100 that a type-0 filter falls back to, so the tests can tell which rate a
// filter received.
constexpr int kRate = 48000;

template <typename T>
class SignalIOTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SignalIOTest, SampleTypes);

TEST(SignalIORecord, LayoutAndTemplate)
{
    SIGNALIO_SET set;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&set);
    set.outputShaping[2].type = 0x0a0b0c0d;
    // Numbers are stored low byte first at fixed offsets. The switch below works alike: true is
    // written as 2006, which is 0x07d6, so the bytes are d6 and 07.
    EXPECT_EQ(bytes[184 + 16], 0x0d);
    set.outputShapingOn[2] = true;
    EXPECT_EQ(bytes[240], 0xd6);
    EXPECT_EQ(bytes[241], 0x07);

    set.inputShaping[1].reserved[2] = 77;  // reserved words are left alone
    EXPECT_EQ(qelcSignalIO<float>::loadTemplate(&set), 0);
    EXPECT_NEAR(float(set.nominalInputLevel), 0.0992, 1e-4);
    // -20 dB gives 0.0992 and not 0.1, as exp(-20 / 8.656) does.
    EXPECT_NEAR(float(set.nominalInputLevel), qelDbToGain(-20.0f), 1e-6);
    EXPECT_EQ(int(set.inputShaping[0].type), 2);
    EXPECT_EQ(float(set.inputShaping[1].frequency), 550.0f);
    EXPECT_EQ(float(set.inputShaping[1].q), 0.4f);
    EXPECT_EQ(float(set.outputShaping[0].frequency), 50.0f);
    EXPECT_EQ(float(set.outputShaping[2].frequency), 4250.0f);
    EXPECT_EQ(int(set.inputShaping[1].reserved[2]), 77);
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(set.inputShapingOn[k] || set.outputShapingOn[k]);
}

TYPED_TEST(SignalIOTest, TemplateWithSwitchesOffScalesInputOnly)
{
    SIGNALIO_SET set;
    qelcSignalIO<TypeParam>::loadTemplate(&set);
    qelcSignalIO<TypeParam> io;
    io.sampleRate = kRate;
    io.refresh(&set);
    const TypeParam level = float(set.nominalInputLevel);
    for (int n = 0; n < 500; ++n) {
        const TypeParam x = TypeParam(std::sin(0.03 * n));
        ASSERT_EQ(io.process_output(x, 0), x);
        ASSERT_EQ(io.process_input(x, 1), x * level);
    }
}

TYPED_TEST(SignalIOTest, SwitchesAndFilters)
{
    SIGNALIO_SET set;
    qelcSignalIO<TypeParam>::loadTemplate(&set);
    set.outputShapingOn[1].setRaw(1);  // only 2006 switches on
    set.outputShapingOn[0] = true;     // 50 Hz shelf at 0 dB: flat
    set.inputShapingOn[0] = true;
    // This gain uses exact decibels, unlike the nominal level.
    set.inputShaping[0].bandGainDb = 6.0f;  // low shelf +6 dB (true decibels)
    qelcSignalIO<TypeParam> io;
    io.sampleRate = kRate;
    io.refresh(&set);
    EXPECT_FALSE(io.outputOn[1]);
    EXPECT_TRUE(io.outputOn[0]);
    EXPECT_EQ(io.inputFilters[0].sampleRate, TypeParam(kRate));

    const auto out = circuittest::measure<TypeParam>([&](TypeParam x) { return io.process_output(x, 0); }, 1000, kRate);
    EXPECT_NEAR(std::abs(out), 1.0, 1e-5);
    const double level = float(set.nominalInputLevel);
    const auto low = circuittest::measure<TypeParam>([&](TypeParam x) { return io.process_input(x, 0); }, 20, kRate);
    const auto high = circuittest::measure<TypeParam>([&](TypeParam x) { return io.process_input(x, 0); }, 8000, kRate);
    // process_input() also applies the nominal level, so it is divided out to leave the shelf
    // alone.
    EXPECT_NEAR(qvdsp::toDb(std::abs(low) / level), 6.0, 0.3);
    EXPECT_NEAR(qvdsp::toDb(std::abs(high) / level), 0.0, 0.05);
}

TYPED_TEST(SignalIOTest, CorruptValuesAndRateChanges)
{
    SIGNALIO_SET set;
    qelcSignalIO<TypeParam>::loadTemplate(&set);
    set.nominalInputLevel = std::numeric_limits<float>::quiet_NaN();
    qelcSignalIO<TypeParam> io;
    io.sampleRate = kRate;
    io.refresh(&set);
    // NaN is replaced by 0.5, while 1e-42, too small for a normal float, becomes zero.
    EXPECT_EQ(io.inputLevel, TypeParam(0.5));
    set.nominalInputLevel = 1e-42f;
    io.refresh(&set);
    EXPECT_EQ(io.inputLevel, TypeParam(0));

    // A type-0 filter record is neutral and takes the rate 44100.
    set.outputShaping[1].type = 0;
    set.outputShapingOn[1] = true;
    io.refresh(&set);
    // The fallback rate applies although the stage itself runs at 48000.
    EXPECT_EQ(io.outputFilters[1].sampleRate, TypeParam(44100));
    EXPECT_NEAR(io.process_output(TypeParam(0.25), 0), 0.25, 1e-6);

    // The rate reaches the filters only with the next refresh.
    io.sampleRate = 96000;
    EXPECT_EQ(io.outputFilters[0].sampleRate, TypeParam(kRate));
    io.refresh(&set);
    EXPECT_EQ(io.outputFilters[0].sampleRate, TypeParam(96000));
}

}  // namespace
