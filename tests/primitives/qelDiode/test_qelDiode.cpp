/*
 * Tests the diode curve for float and double. A record's threshold and curvature are turned by
 * setup into a table of 8192 entries, which process and processAdd then read. Expected values come
 * from the closed formula, threshold + ln(1 + (x - threshold) * curvature) / curvature, or from
 * comparing a raw table with a smoothed one. A record must be loaded first and adjusted
 * afterwards, because loadTemplate clears normaliseTable.
 */
#include "primitives/qelDiode/qelDiode.h"

#include <gtest/gtest.h>

#include "tests/support/qvAllocationCounter.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The fixture holds nothing and exists to run each test once per sample type.
template <typename T>
class DiodeTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DiodeTyped, SampleTypes);

TYPED_TEST(DiodeTyped, TypeOneBendsAboveItsThreshold)
{
    using T = TypeParam;
    for (bool smooth : {false, true}) {
        DIODE_SET record;
        qelcDiode<T>::loadTemplate(1, record);
        qelcDiode<T> d;
        d.setup(44100, &record, smooth);
        // Type 1 has threshold 0.48 and curvature 25. At input 1 the argument is 1 + 0.52 * 25 =
        // 14, and 0.48 + ln(14) / 25 is about 0.5856, with or without smoothing because the knee
        // is far away.
        EXPECT_NEAR(d.curveTable.lookupUpValue(1, 0), 0.48 + std::log(14.0) / 25, 1e-4) << smooth;
        EXPECT_NEAR(d.curveTable.lookupUpValue(1, 0), 0.5856, 1e-4) << smooth;
        // Odd function per sample.
        EXPECT_EQ(d.process(T(-1)), -d.process(T(1)));
        // Below the knee the table is the identity.
        EXPECT_NEAR(d.process(T(0.3)), T(0.3), 1e-6);
        EXPECT_NEAR(d.process(T(-0.2)), T(-0.2), 1e-6);
    }
}

TYPED_TEST(DiodeTyped, TemplatesAndUnknownTypes)
{
    using T = TypeParam;
    // Threshold and curvature of types 1 to 11, found at type - 1. They are compared as float
    // without tolerance.
    const float expected[11][2] = {{0.48f, 25}, {0.07f, 25}, {2.8f, 10}, {0.1f, 2.5f}, {0.8f, 0.1f}, {0.4f, 0.02f},
                                   {0.8f, 0.4f}, {1.6f, 25},  {0.5f, 2.5f}, {0.5f, 10}, {1.6f, 25}};
    for (int type = 1; type <= 11; type++) {
        DIODE_SET record;
        // A value other than zero beforehand proves that loading clears the field.
        record.normaliseTable = 2006;
        qelcDiode<T>::loadTemplate(type, record);
        EXPECT_EQ(static_cast<float>(record.threshold), expected[type - 1][0]) << type;
        EXPECT_EQ(static_cast<float>(record.curvature), expected[type - 1][1]) << type;
        EXPECT_EQ(static_cast<int>(record.normaliseTable), 0);
        EXPECT_EQ(static_cast<int>(record.diodeType), type);
    }
    // Type 12 has no template: threshold and curvature keep what the record held, yet
    // normaliseTable is cleared and the type is stored.
    DIODE_SET record;
    record.threshold = 0.3f;
    record.curvature = 7.0f;
    record.normaliseTable = 2006;
    qelcDiode<T>::loadTemplate(12, record);
    EXPECT_EQ(static_cast<float>(record.threshold), 0.3f);
    EXPECT_EQ(static_cast<float>(record.curvature), 7.0f);
    EXPECT_EQ(static_cast<int>(record.normaliseTable), 0);
    EXPECT_EQ(static_cast<int>(record.diodeType), 12);
}

TYPED_TEST(DiodeTyped, ZeroCurvatureIsAHardClip)
{
    using T = TypeParam;
    DIODE_SET record;
    record.threshold = 0.5f;
    record.curvature = 0.0f;
    qelcDiode<T> d;
    d.setup(44100, &record, false);
    // The formula would divide by zero here. With 1 as the inverse, the logarithm of 1 + 0 adds
    // nothing and the curve stays at 0.5 for every input above the threshold.
    EXPECT_EQ(d.inverseCurvature, T(1));
    EXPECT_NEAR(d.process(T(2)), 0.5, 1e-6);
    EXPECT_NEAR(d.process(T(-29)), -0.5, 1e-6);
}

TYPED_TEST(DiodeTyped, NormalisedTableEndsOnTen)
{
    using T = TypeParam;
    DIODE_SET record;
    qelcDiode<T>::loadTemplate(3, record);
    // Set after loadTemplate, which would put it back to 0. The value 2006 scales the table to end
    // on 10, while 1 further down leaves the curve as it is.
    record.normaliseTable = 2006;
    qelcDiode<T> d;
    d.setup(44100, &record, false);
    EXPECT_NEAR(d.curveTable.rowTable[0][8191], 10, 1e-5);
    record.normaliseTable = 1;
    d.setup(44100, &record, false);
    // Entry k belongs to input k * 30 / 8192, so the last one stands for 29.9963 and not for 30.
    // The curve there is 2.8 + ln(272.96) / 10, about 3.36.
    const double lastInput = 30.0 / 8192 * 8191;
    EXPECT_NEAR(d.curveTable.rowTable[0][8191], 2.8 + std::log(1 + (lastInput - 2.8) * 10) / 10, 1e-4);
}

TYPED_TEST(DiodeTyped, SmoothingRoundsOnlyTheKneeAndEndsOnALine)
{
    using T = TypeParam;
    DIODE_SET record;
    qelcDiode<T>::loadTemplate(8, record);
    qelcDiode<T> raw, smooth;
    raw.setup(44100, &record, false);
    smooth.setup(44100, &record, true);
    const T* r = raw.curveTable.rowTable[0];
    const T* s = smooth.curveTable.rowTable[0];
    EXPECT_EQ(s[0], r[0]);
    // Far below the knee (1.6) the identity is untouched.
    for (int k = 1; k < 400; k++) ASSERT_NEAR(s[k], r[k], 1e-6) << k;
    // At the knee the mean of 21 entries lies below the sharp corner.
    const int knee = static_cast<int>(1.6 / (30.0 / 8192));
    // 1.6 falls on entry 436. The curve bends downwards there, so averaging its neighbours can
    // only lower it.
    EXPECT_LT(s[knee], r[knee]);
    EXPECT_NEAR(s[knee], r[knee], 0.05);
    // Entry 8181 is the last with ten neighbours above it. The ten entries after it carry on with
    // the step from 8180 to 8181.
    const T d = s[8181] - s[8180];
    for (int k = 8182; k < 8192; k++) EXPECT_NEAR(s[k], s[k - 1] + d, 1e-6) << k;
    // Both outer slopes must come from the smoothed entries; slopes of the raw table would put a
    // corner at the table's end.
    EXPECT_EQ(smooth.curveTable.upperSlope, s[8191] - s[8190]);
    EXPECT_EQ(smooth.curveTable.lowerSlope, s[1] - s[0]);
}

TYPED_TEST(DiodeTyped, SmoothedTableIsTheCentredMeanAndRebuildsWithoutAllocating)
{
    using T = TypeParam;
    DIODE_SET record;
    qelcDiode<T>::loadTemplate(1, record);
    qelcDiode<T> raw, smooth;
    raw.setup(44100, &record, false);
    smooth.setup(44100, &record, true);
    const T* r = raw.curveTable.rowTable[0];
    const T* s = smooth.curveTable.rowTable[0];
    for (int k = 0; k <= 8181; k++) {
        // The window shrinks near the start to stay centred: entry 3 is the mean of entries 0 to
        // 6, entry 0 is itself, and from entry 10 on there are 21.
        const int h = k < 10 ? k : 10;
        T sum = 0;
        // Equality is exact, so setup has to add in the same rising order and read raw values, not
        // neighbours it has already smoothed.
        for (int j = k - h; j <= k + h; j++) sum += r[j];
        ASSERT_EQ(s[k], sum / static_cast<T>(2 * h + 1)) << k;
    }
    // A switch rebuilds the table in place.
    qelcDiode<T>::loadTemplate(2, record);
    const qvtest::AllocationCount count = qvtest::countAllocations([&] { smooth.setup(44100, &record, true); });
    // Type 2 near the end of the table gives 0.07 + ln(749) / 25, about 0.335, which proves that
    // the rebuild took the new record.
    EXPECT_NEAR(smooth.process(T(29.99)), 0.335, 0.005);
    QV_NEEDS_ALLOCATION_COUNTER();
    EXPECT_EQ(count.allocations, 0);
}

TYPED_TEST(DiodeTyped, BadRecordValuesStayFinite)
{
    using T = TypeParam;
    DIODE_SET record;
    // A threshold that is not a number is replaced by 0.5. With curvature -3 an input of 1 gives
    // the argument -0.5, whose logarithm is NaN. Smoothing would spread one such entry over its
    // neighbours, hence the check of the whole table.
    record.threshold = std::numeric_limits<float>::quiet_NaN();
    record.curvature = -3.0f;  // the logarithm's argument reaches 0 above 0.5 + 1/3
    qelcDiode<T> d;
    d.setup(44100, &record, true);
    EXPECT_EQ(d.threshold, T(0.5));
    for (int k = 0; k < 8192; k++) ASSERT_TRUE(std::isfinite(d.curveTable.rowTable[0][k])) << k;
    EXPECT_TRUE(std::isfinite(d.process(T(25))));
}

// The block form gives every value exactly as the one-value form, inside the
// table, beyond both ends, at the table's last entry and for signed zeros and
// NaN, whatever the group a value falls into, in place too.
TYPED_TEST(DiodeTyped, BlockFormMatchesTheOneValueForm)
{
    using T = TypeParam;
    DIODE_SET record;
    qelcDiode<T>::loadTemplate(1, record);
    qelcDiode<T> d;
    d.setup(44100, &record, true);
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const std::vector<T> x = {T(0.3),   T(-0.3),  T(0),     T(-0.0),     T(1.7),   T(-2.9),  T(29.99), T(-29.99),
                              T(30),    T(-30),   T(45),    T(-1000),    T(1e-30), T(0.48),  nan,      T(7.125),
                              T(-0.01), T(12),    T(-12.5), T(29.9963),  T(0.02),  T(-0.61), T(3),     T(-3.3)};
    // Starts at -2 and rises by 0.25, so a value added at the wrong place changes the result.
    std::vector<T> add(x.size());
    for (size_t i = 0; i < add.size(); ++i) add[i] = T(0.25) * static_cast<T>(i) - T(2);
    for (int count : {0, 1, 3, 4, 7, static_cast<int>(x.size())}) {
        // Entries still holding 99 show where nothing was written; a count of 0 must leave them
        // all.
        std::vector<T> out(x.size(), T(99));
        d.processAdd(x.data(), add.data(), out.data(), count);
        for (int i = 0; i < count; ++i) {
            const T want = d.process(x[static_cast<size_t>(i)]) + add[static_cast<size_t>(i)];
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(out[static_cast<size_t>(i)])) << count << " " << i;
            else
                EXPECT_EQ(out[static_cast<size_t>(i)], want) << count << " " << i;
        }
        for (size_t i = static_cast<size_t>(count); i < x.size(); ++i) ASSERT_EQ(out[i], T(99)) << "wrote past the block";
    }
    // Input and output are the same memory here, so each input must be read before its place is
    // overwritten.
    std::vector<T> inPlace = x;
    d.processAdd(inPlace.data(), add.data(), inPlace.data(), static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        if (!std::isnan(x[i])) {
            EXPECT_EQ(inPlace[i], d.process(x[i]) + add[i]) << i;
        }
    }
}

}  // namespace
