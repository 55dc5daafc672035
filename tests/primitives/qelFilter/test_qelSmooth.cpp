// The ramp smoothed values follow: straight, of a fixed length, ending on the target exactly.
#include "primitives/qelFilter/qelSmooth.h"

#include <gtest/gtest.h>

namespace {

template <typename T>
class Smoothed : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Smoothed, SampleTypes);

TYPED_TEST(Smoothed, EndsOnTheTargetExactlyAfterItsLength)
{
    using T = TypeParam;
    for (const T target : {T(0.1), T(-3.7), T(1e-7), T(441)}) {
        qelcSmoothed<T> v;
        v.setLength(441);
        v.jumpTo(T(0.3));
        v.setTarget(target);
        T last = T(0.3);
        for (int n = 0; n < 440; ++n) {
            const T now = v.next();
            EXPECT_TRUE(target > T(0.3) ? now >= last : now <= last) << n;
            last = now;
        }
        EXPECT_TRUE(v.isRamping());
        EXPECT_EQ(v.next(), target);
        EXPECT_FALSE(v.isRamping());
        EXPECT_EQ(v.next(), target);
    }
}

TYPED_TEST(Smoothed, SkipsAsManySamplesAsItsSteps)
{
    using T = TypeParam;
    qelcSmoothed<T> stepped, skipped;
    for (auto* v : {&stepped, &skipped}) {
        v->setLength(8);
        v->jumpTo(T(0));
        v->setTarget(T(1));
    }
    for (int n = 0; n < 3; ++n) stepped.next();
    EXPECT_EQ(skipped.peek(3), stepped.getCurrent());
    EXPECT_EQ(skipped.getCurrent(), T(0));
    EXPECT_EQ(skipped.skip(3), stepped.getCurrent());
    EXPECT_EQ(skipped.peek(100), T(1));
    EXPECT_EQ(skipped.skip(100), T(1));
}

// A target written every block restarts the ramp from where it stands: the
// value moves on without a jump and reaches the last target one ramp after it.
TYPED_TEST(Smoothed, ANewTargetRestartsFromWhereItStands)
{
    using T = TypeParam;
    qelcSmoothed<T> v;
    v.setLength(10);
    v.jumpTo(T(0));
    v.setTarget(T(10));
    for (int n = 0; n < 5; ++n) v.next();
    EXPECT_EQ(v.getCurrent(), T(5));
    v.setTarget(T(0));
    EXPECT_EQ(v.next(), T(4.5));
    for (int n = 0; n < 8; ++n) v.next();
    EXPECT_EQ(v.next(), T(0));
    EXPECT_FALSE(v.isRamping());
}

}  // namespace
