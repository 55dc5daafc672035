/*
 * Checks the compressor qelcSimpleCompressor in float and in double. setup turns a parameter
 * record into a threshold, a table of gains over the input level, and a smoother for the measured
 * level; process then follows the level and scales the sample by the gain found for it. The tests
 * build records with makeRecord, hold a constant input with settle until the level stops moving,
 * and compare the output or the table with the curve worked out by hand. They also cover unusual
 * parameters and changing the curve without allocating.
 */
#include "primitives/qelFilter/qelSimpleCompressor.h"

#include <gtest/gtest.h>

#include "tests/support/qvAllocationCounter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

template <typename T>
class CompressorTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(CompressorTyped, SampleTypes);

// Builds a parameter record in which whatever is not set here is zero, so no field holds an
// indeterminate value.
SIMPLECOMPRESSOR_SET makeRecord(float thresholdDb, float compression, float attackMs)
{
    SIMPLECOMPRESSOR_SET r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.thresholdDb = thresholdDb;
    r.compression = compression;
    r.attackMs = attackMs;
    return r;
}

// Feeds the same sample repeatedly and returns the last output. With enough samples the smoothed
// level has reached the input, so the result is a point on the static curve.
template <typename T>
T settle(qelcSimpleCompressor<T>& c, T x, int samples)
{
    T y = 0;
    for (int i = 0; i < samples; i++) y = c.process(x);
    return y;
}

TYPED_TEST(CompressorTyped, SteadyLevelsAtMinus48dBAndCompression500)
{
    using T = TypeParam;
    qelcSimpleCompressor<T> c;
    const auto record = makeRecord(-48, 500, 100);
    c.setup(44100, &record, true);
    EXPECT_TRUE(c.tableReady);
    // The threshold t is exp(-48 / 8.656), about 0.0039. Above it the output is t + log(1 + (x -
    // t) * 500) / 500, which for x = 0.1 gives 0.0039 + 0.0078 = 0.0117.
    EXPECT_NEAR(settle<T>(c, T(0.1), 44100 * 3), 0.01169, 1e-4);
    EXPECT_NEAR(c.level, 0.1, 1e-4);
    EXPECT_NEAR(settle<T>(c, T(1.0), 44100 * 3), 0.01633, 1e-4);
    // Negative input: same gain, sign kept.
    EXPECT_NEAR(settle<T>(c, T(-1.0), 44100 * 3), -0.01633, 1e-4);
}

TYPED_TEST(CompressorTyped, GainTableRules)
{
    using T = TypeParam;
    qelcSimpleCompressor<T> c;
    auto record = makeRecord(-20, 10, 50);
    c.setup(48000, &record, true);
    const T t = c.threshold;
    EXPECT_NEAR(t, std::exp(-20 / 8.656), 1e-6);
    // The table stores output divided by level, which has no value at level 0, so that entry has
    // to be 1.
    EXPECT_EQ(c.gainTable.rowTable[0][0], T(1));
    EXPECT_EQ(c.gainTable.lookupUpValue(0, 0), T(1));
    EXPECT_NEAR(c.gainTable.lookupUpValue(t * T(0.5), 0), 1, 1e-6);
    const T x = 3;
    // With t about 0.099, level 3 comes out at about 0.439, a gain of 0.146.
    EXPECT_NEAR(c.gainTable.lookupUpValue(x, 0), (t + std::log(1 + (x - t) * 10) / 10) / x, 1e-4);
    // 2048 entries at 102.4 per unit cover levels from 0 to 20.
    EXPECT_NEAR(c.gainTable.inverseStep, 102.4, 1e-4);

    // Compression 0: a hard limiter at the threshold.
    record = makeRecord(-20, 0, 50);
    c.setup(48000, &record, true);
    EXPECT_EQ(c.curveScale, T(1));
    // Gain times level is the output, so a limiter gives t at any level above the threshold.
    EXPECT_NEAR(c.gainTable.lookupUpValue(2, 0) * 2, t, 1e-4);

    // A negative factor acts as 0: the same flat curve, never NaN.
    record = makeRecord(-20, -3, 50);
    c.setup(48000, &record, true);
    EXPECT_EQ(c.compression, T(0));
    // Used as it stands, a factor of -3 would make the logarithm's argument negative for levels
    // more than a third above the threshold.
    for (int i = 0; i < 2048; i++) ASSERT_TRUE(std::isfinite(c.gainTable.rowTable[0][i])) << i;
    EXPECT_NEAR(c.gainTable.lookupUpValue(2, 0) * 2, t, 1e-4);
    EXPECT_NEAR(c.gainTable.lookupUpValue(19, 0) * 19, t, 1e-3);

    // Threshold at the lowest float: every level is compressed.
    record = makeRecord(kQelMinusInfDb, 100, 50);
    c.setup(48000, &record, true);
    EXPECT_EQ(c.threshold, T(0));
    EXPECT_NEAR(c.gainTable.lookupUpValue(1, 0), std::log(101.0) / 100, 1e-4);

    // A threshold above the range leaves the whole table at 1.
    record = makeRecord(30, 100, 50);
    c.setup(48000, &record, true);
    // exp(30 / 8.656) is about 32, beyond the table's top level of 20.
    for (int i = 0; i < 2048; i++) ASSERT_NEAR(c.gainTable.rowTable[0][i], 1, 1e-6);
}

TYPED_TEST(CompressorTyped, DetectorAndSmoother)
{
    using T = TypeParam;
    qelcSimpleCompressor<T> c;
    auto record = makeRecord(-48, 500, 0);
    c.setup(44100, &record, true);
    // The smoother's frequency is 1000 divided by the time in ms, so 10 ms gives 100 Hz and 1000
    // ms gives 1 Hz.
    EXPECT_NEAR(c.smoother.frequency, 100, 1e-4);  // 0 ms means 10 ms
    c.setSpeedMs(-5);
    EXPECT_NEAR(c.smoother.frequency, 100, 1e-4);
    record = makeRecord(-48, 500, 1000);
    c.setup(44100, &record, true);
    EXPECT_NEAR(c.smoother.frequency, 1, 1e-6);
    // Plants a value no design would leave there; if it survives, setting an unchanged time did
    // not redesign the smoother.
    c.smoother.nb0 = 42;  // a redesign would overwrite it
    c.setSpeedMs(1000);
    EXPECT_EQ(c.smoother.nb0, T(42));

    // Large or NaN input feeds 20 to the smoother.
    record = makeRecord(-48, 500, 1);
    c.setup(44100, &record, true);
    settle<T>(c, T(1000), 44100);
    EXPECT_NEAR(c.level, 20, 1e-3);
    // A NaN let into a recursive smoother would stay in its memory for good.
    settle<T>(c, std::numeric_limits<T>::quiet_NaN(), 44100);
    EXPECT_NEAR(c.level, 20, 1e-3);

    // setup without resetLevel keeps the level and the smoother's memory.
    const T kept = c.level;
    c.setup(44100, &record, false);
    EXPECT_EQ(c.level, kept);
    c.setup(44100, &record, true);
    EXPECT_EQ(c.level, T(0));
}

TYPED_TEST(CompressorTyped, BadRecordFloatsAreCleaned)
{
    using T = TypeParam;
    qelcSimpleCompressor<T> c;
    const auto record = makeRecord(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-42f);
    c.setup(44100, &record, true);
    // NaN and infinity are both replaced by 0.5, and the subnormal attack time acts like 0 ms.
    EXPECT_EQ(c.compression, T(0.5));
    EXPECT_NEAR(c.threshold, std::exp(0.5 / 8.656), 1e-6);
    EXPECT_NEAR(c.smoother.frequency, 100, 1e-4);
    EXPECT_TRUE(std::isfinite(settle<T>(c, T(0.5), 1000)));
}

TYPED_TEST(CompressorTyped, WithoutTablePassesTheSignal)
{
    using T = TypeParam;
    qelcSimpleCompressor<T> c;
    EXPECT_FALSE(c.tableReady);
    EXPECT_EQ(c.process(T(0.3)), T(0.3));
    EXPECT_EQ(c.currentGain(), T(1));
}

}  // namespace

TYPED_TEST(CompressorTyped, NewCurveFromAParameterAllocatesNothing)
{
    using T = TypeParam;
    qelcSimpleCompressor<T> c;
    SIMPLECOMPRESSOR_SET r = makeRecord(-20.0f, 4.0f, 10.0f);
    c.setup(T(44100), &r, true);
    r = makeRecord(-30.0f, 8.0f, 5.0f);
    // The counter encloses just the second setup, so the first may allocate the table that this
    // one has to reuse.
    const qvtest::AllocationCount count = qvtest::countAllocations([&] { c.setup(T(44100), &r, false); });
    // The new curve is in use: a loud steady input is pulled down harder than before.
    qelcSimpleCompressor<T> reference;
    reference.setup(T(44100), &r, true);
    // Compared before the counter macro, so this check does not depend on allocations being
    // counted.
    EXPECT_NEAR(settle<T>(c, T(0.5), 44100 * 3), settle<T>(reference, T(0.5), 44100 * 3), 1e-5);
    QV_NEEDS_ALLOCATION_COUNTER();
    EXPECT_EQ(count.allocations, 0);
    EXPECT_EQ(count.frees, 0);
}
