#include "primitives/qelFilter/qelLut.h"

#include <gtest/gtest.h>

#include "tests/support/qvAllocationCounter.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

template <typename T>
class Curve : public qelcLutTransferFunction<T> {
public:
    explicit Curve(std::function<T(T)> f) : fn(std::move(f)) {}
    T transferFunction(T x) override
    {
        calls++;
        return fn(x);
    }
    std::function<T(T)> fn;
    int calls = 0;
};

template <typename T>
class LutTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(LutTyped, SampleTypes);

TYPED_TEST(LutTyped, InterpolatesInsideAndExtrapolatesAtBothEnds)
{
    using T = TypeParam;
    Curve<T> curve([](T x) { return x * x; });
    qelcAutoLut<64, 1, T> lut;
    lut.setupLut(-1, 3, &curve, false, 0);
    EXPECT_EQ(lut.getBins(), 64);
    EXPECT_EQ(lut.step, T(4) / 64);
    const T* t = lut.rowTable[0];
    EXPECT_EQ(lut.lookupUpValue(-1, 0), t[0]);
    EXPECT_NEAR(lut.lookupUpValue(T(-1) + 63 * lut.step, 0), t[63], 1e-5);
    EXPECT_NEAR(lut.lookupUpValue(3, 0), t[63] + lut.upperSlope, 1e-5);
    EXPECT_EQ(lut.upperSlope, t[63] - t[62]);
    EXPECT_EQ(lut.lowerSlope, t[1] - t[0]);
    // Halfway between entries 10 and 11.
    EXPECT_NEAR(lut.lookupUpValue(T(-1) + T(10.5) * lut.step, 0), (t[10] + t[11]) / 2, 1e-6);
    // Below the range: the first segment continued.
    const T u = -3;
    EXPECT_NEAR(lut.lookupUpValue(T(-1) + u * lut.step, 0), t[0] + u * lut.lowerSlope, 1e-5);
    // Continuous at both joins.
    const T eps = T(1e-4);
    EXPECT_NEAR(lut.lookupUpValue(T(-1) - eps, 0), lut.lookupUpValue(T(-1) + eps, 0), 1e-2);
    const T end = T(-1) + 63 * lut.step;
    EXPECT_NEAR(lut.lookupUpValue(end - eps, 0), lut.lookupUpValue(end + eps, 0), 1e-2);
    // Far outside the range and NaN do not crash.
    EXPECT_TRUE(std::isfinite(lut.lookupUpValue(T(1e30), 0)));
    EXPECT_TRUE(std::isnan(lut.lookupUpValue(std::numeric_limits<T>::quiet_NaN(), 0)));
}

TYPED_TEST(LutTyped, SecondRowReadsFirstUntilSetUp)
{
    using T = TypeParam;
    Curve<T> a([](T x) { return x; });
    Curve<T> b([](T x) { return -x; });
    qelcAutoLut<32, 2, T> lut;
    lut.setupLut(0, 1, &a, false, 0);
    EXPECT_EQ(lut.lookupUpValue(T(0.5), 1), lut.lookupUpValue(T(0.5), 0));
    lut.setupLut(0, 1, &b, false, 1);
    EXPECT_NEAR(lut.lookupUpValue(T(0.5), 1), T(-0.5), 1e-6);
    EXPECT_NEAR(lut.lookupUpValue(T(0.5), 0), T(0.5), 1e-6);
    lut.deleteLUT();
    EXPECT_FALSE(lut.isReady(0));
    EXPECT_EQ(lut.lookupUpValue(T(0.5), 0), T(0));
}

TYPED_TEST(LutTyped, RebuildRefillsTheRowsInPlaceWithoutAllocating)
{
    using T = TypeParam;
    QV_NEEDS_ALLOCATION_COUNTER();
    Curve<T> a([](T x) { return x; });
    Curve<T> b([](T x) { return T(2) * x * x; });
    qelcAutoLut<1024, 2, T> lut;
    lut.setupLut(0, 1, &a, false, 0);
    lut.setupLut(0, 1, &a, false, 1);
    const T* rows[2] = {lut.rowTable[0], lut.rowTable[1]};
    const qvtest::AllocationCount count = qvtest::countAllocations([&] {
        lut.setupLut(0, 2, &b, true, 0);
        lut.setupLut(0, 2, &b, false, 1);
    });
    EXPECT_EQ(count.allocations, 0);
    EXPECT_EQ(count.frees, 0);
    EXPECT_EQ(lut.rowTable[0], rows[0]);
    EXPECT_EQ(lut.rowTable[1], rows[1]);
    // The new curve and range, not the old one: row 1 is 2 x^2 over [0, 2).
    EXPECT_NEAR(lut.lookupUpValue(T(1), 1), T(2), 1e-2);
    EXPECT_NEAR(lut.rowTable[0][1023], T(10), 1e-4);
}

TYPED_TEST(LutTyped, NormalisingPutsTheLastEntryAtTen)
{
    using T = TypeParam;
    Curve<T> curve([](T x) { return 3 * x + 1; });
    qelcAutoLut<128, 1, T> lut;
    lut.setupLut(0, 2, &curve, true, 0);
    EXPECT_NEAR(lut.rowTable[0][127], 10, 1e-5);
    // A curve already ending on 10 is left exactly as sampled.
    Curve<T> ten([](T) { return T(10); });
    lut.setupLut(0, 2, &ten, true, 0);
    EXPECT_EQ(lut.rowTable[0][5], T(10));
    // A curve ending on 0 cannot be normalised and stays as sampled.
    Curve<T> zero([](T) { return T(0); });
    lut.setupLut(0, 2, &zero, true, 0);
    EXPECT_EQ(lut.rowTable[0][127], T(0));
}

TYPED_TEST(LutTyped, ValuesAboveTheCapContinueTheLastSegment)
{
    using T = TypeParam;
    qelcAutoLut<16, 1, T> lut;
    // Exceeds the cap from entry 5: entries 5.. continue the line through 3 and 4.
    Curve<T> steep([](T x) { return x < T(4.5) ? x * x : T(200000); });
    lut.setupLut(0, 16, &steep, false, 0);
    const T* t = lut.rowTable[0];
    EXPECT_EQ(steep.calls, 6);
    EXPECT_EQ(t[4], T(16));
    EXPECT_EQ(t[5], T(16 + 7));
    EXPECT_EQ(t[15], T(16 + 7 * 11));
    // Cap at entry 1: the row continues flat at entry 0.
    Curve<T> early([](T x) { return x < T(0.5) ? T(3) : T(1e9); });
    lut.setupLut(0, 16, &early, false, 0);
    EXPECT_EQ(lut.rowTable[0][15], T(3));
    // Cap at entry 0: the whole row is 0.
    Curve<T> none([](T) { return T(1e9); });
    lut.setupLut(0, 16, &none, false, 0);
    EXPECT_EQ(lut.rowTable[0][0], T(0));
    EXPECT_EQ(lut.rowTable[0][15], T(0));
}

TYPED_TEST(LutTyped, OutputToInputKeepsItsStepRule)
{
    using T = TypeParam;
    Curve<T> line([](T x) { return x * T(0.5); });
    qelcAutoLut<16, 1, T> lut;
    lut.setupLut(0, 16, &line, false, 0);
    bool found = false;
    // Exactly an entry's value gives that entry's input.
    EXPECT_EQ(lut.output2input(T(2.5), 0, &found), T(5));
    EXPECT_TRUE(found);
    // Between entries the position comes from the output difference itself:
    // 2.25 resolves in segment 4..5 with d = 0.25, p = 4 * 0.25 + 5 * 0.75.
    EXPECT_EQ(lut.output2input(T(2.25), 0, &found), T(4.75));
    // At or below entry 1 the position may fall below the range.
    EXPECT_EQ(lut.output2input(T(-1), 0, &found), T(0) * T(1.5) + T(1) * T(-0.5));
    // Above the last entry: not found.
    EXPECT_EQ(lut.output2input(T(100), 0, &found), T(0));
    EXPECT_FALSE(found);
    EXPECT_EQ(lut.output2input(T(1), 0, nullptr), T(2));
    // A row that does not rise: not found.
    Curve<T> falling([](T x) { return -x; });
    lut.setupLut(0, 16, &falling, false, 0);
    found = true;
    EXPECT_EQ(lut.output2input(T(-3), 0, &found), T(0));
    EXPECT_FALSE(found);
}

TYPED_TEST(LutTyped, ScalingRefreshesSlopes)
{
    using T = TypeParam;
    Curve<T> line([](T x) { return 2 * x; });
    qelcAutoLut<16, 1, T> lut;
    lut.setupLut(0, 16, &line, false, 0);
    lut.upperSlope = lut.lowerSlope = 99;
    lut.scaleLUT(0, 1);
    EXPECT_EQ(lut.rowTable[0][3], T(6));
    EXPECT_EQ(lut.upperSlope, T(2));
    EXPECT_EQ(lut.lowerSlope, T(2));
    lut.scaleLUT(0, 3);
    EXPECT_EQ(lut.rowTable[0][3], T(18));
    EXPECT_EQ(lut.upperSlope, T(6));
}

// The pair look-up gives each lane as the scalar form does: inside, on the
// entries, at both ends, beyond them and for NaN, whichever lane holds which.
TYPED_TEST(LutTyped, PairLookupMatchesTheScalarForm)
{
    using T = TypeParam;
    struct Curve : qelcLutTransferFunction<T> {
        T transferFunction(T x) override { return std::tanh(x) + T(0.1) * x; }
    } curve;
    qelcAutoLut<64, 1, T> lut;
    lut.setupLut(T(-2), T(3), &curve, false, 0);
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const T positions[] = {T(0), T(0.5), T(17.25), T(62), T(62.999), T(63), T(63.5), T(80), T(-0.001), T(-5), nan, T(31)};
    for (T a : positions) {
        for (T b : positions) {
            const qelPair<T> y = lut.lookupPairAtPosition(qelPair<T>(a, b), 0);
            const T want[2] = {lut.lookupAtPosition(a, 0), lut.lookupAtPosition(b, 0)};
            for (int k = 0; k < 2; ++k) {
                if (std::isnan(want[k]))
                    EXPECT_TRUE(std::isnan(y.lane(k))) << a << " " << b;
                else
                    EXPECT_EQ(y.lane(k), want[k]) << a << " " << b << " lane " << k;
            }
        }
    }
}

}  // namespace
