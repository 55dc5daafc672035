#include "platform/bridge/qelHostSchedule.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kUs = 1000;
constexpr int64_t kLost = 20000 * kUs;
constexpr int64_t kPeriod = 5805 * kUs;  // 256 frames at 44.1 kHz

// A host that wakes late now and then still posts its next block on time: the
// expected time must stay on the schedule, not move by the lateness, else the
// next, punctual block finds the helper asleep.
TEST(HostSchedule, ALateBlockDoesNotPushTheNextOneLater)
{
    qelHostSchedule s(kLost);
    for (int k = 0; k < 10; ++k) s.arrived(k * kPeriod, kPeriod);
    ASSERT_EQ(s.due(), 10 * kPeriod);
    s.arrived(10 * kPeriod + 800 * kUs, kPeriod);
    EXPECT_EQ(s.due(), 11 * kPeriod + 100 * kUs);  // an eighth of the lateness
    s.arrived(11 * kPeriod, kPeriod);               // on time again
    EXPECT_EQ(s.due(), 12 * kPeriod);
}

struct Case {
    const char* what;
    int64_t arrival;  // of the block after ten punctual ones
    int64_t due;      // of the one after it
};

TEST(HostSchedule, EarlyBlocksSetItAndLostOnesStartItAgain)
{
    const int64_t on = 10 * kPeriod;
    const Case cases[] = {
        {"on time", on, on + kPeriod},
        {"early: a host catching up", on - 2000 * kUs, on - 2000 * kUs + kPeriod},
        {"late within the bound", on + 16000 * kUs, on + 2000 * kUs + kPeriod},
        {"late past the bound: a pause", on + 25000 * kUs, on + 25000 * kUs + kPeriod},
    };
    for (const Case& c : cases) {
        qelHostSchedule s(kLost);
        for (int k = 0; k < 10; ++k) s.arrived(k * kPeriod, kPeriod);
        s.arrived(c.arrival, kPeriod);
        EXPECT_EQ(s.due(), c.due) << c.what;
    }
}

TEST(HostSchedule, TheFirstBlockAndBlocksOfChangingLengthCount)
{
    qelHostSchedule s(kLost);
    EXPECT_EQ(s.due(), 0);
    s.arrived(123456789, 64 * kUs);
    EXPECT_EQ(s.due(), 123456789 + 64 * kUs);
    s.arrived(123456789 + 64 * kUs, 4096 * kUs);
    EXPECT_EQ(s.due(), 123456789 + 4160 * kUs);
    s.arrived(123456789 + 4160 * kUs, -1);  // no length known: due at once
    EXPECT_EQ(s.due(), 123456789 + 4160 * kUs);
}

}  // namespace
