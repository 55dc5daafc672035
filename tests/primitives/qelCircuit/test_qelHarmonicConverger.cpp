/*
 * Checks how the harmonic converger turns its record into working values: the template defaults,
 * the gain and drive factors, the filter settings and the transformer, and what setup() makes of
 * damaged input. No audio is run through the block.
 */
#include "primitives/qelCircuit/qelHarmonicConverger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

template <typename T>
class HarmonicConvergerTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(HarmonicConvergerTest, SampleTypes);

TYPED_TEST(HarmonicConvergerTest, DefaultsAndSetup)
{
    HARMONICCONVERGER_SET r;
    qelcHarmonicConverger<TypeParam>::loadTemplate(&r);
    EXPECT_EQ(float(r.lowPassHz), 6500.0f);
    EXPECT_EQ(float(r.lowPassQ), 0.7f);
    EXPECT_EQ(float(r.gainDb), -5.0f);
    EXPECT_EQ(float(r.drive), 1.0f);

    qelcHarmonicConverger<TypeParam> hc;
    hc.setup(48000, &r);
    // Decibels are divided by 8.656 here, giving 0.5612 for -5 dB. The exact 10^(-5/20) is 0.5623,
    // which this tolerance would reject.
    EXPECT_NEAR(hc.gainFactor, std::exp(-5.0 / 8.656), 1e-6);
    EXPECT_NEAR(hc.driveScale, 15.0, 1e-6);
    EXPECT_NEAR(hc.inverseDriveScale, 1.0 / 15, 1e-7);
    EXPECT_EQ(hc.lowPassFilter.filterType, QEL_GF_LP);
    EXPECT_NEAR(hc.lowPassFilter.frequency, 6500.0, 1e-3);
    EXPECT_NEAR(hc.highPassFilters[2].frequency, 100.0, 1e-6);
    EXPECT_FALSE(hc.transformer.ideal);
    EXPECT_NEAR(hc.transformer.coreScale, 9000.0, 1e-3);  // template 3
    EXPECT_EQ(hc.transformer.effectiveness, 0);
}

TYPED_TEST(HarmonicConvergerTest, DriveFloorAndCleaning)
{
    HARMONICCONVERGER_SET r;
    qelcHarmonicConverger<TypeParam>::loadTemplate(&r);
    qelcHarmonicConverger<TypeParam> hc;
    r.drive = -2.0f;
    hc.setup(44100, &r);
    // The scale is 15 per unit of drive, so 1.5 corresponds to a drive floor of 0.1, and the 7.5
    // below to NaN being replaced by 0.5.
    EXPECT_NEAR(hc.driveScale, 1.5, 1e-6);
    r.drive = std::numeric_limits<float>::quiet_NaN();
    hc.setup(44100, &r);
    EXPECT_NEAR(hc.driveScale, 7.5, 1e-6);
    r.gainDb = -3.4028235e38f;
    hc.setup(44100, &r);
    EXPECT_EQ(hc.gainFactor, 0);
}

}  // namespace
