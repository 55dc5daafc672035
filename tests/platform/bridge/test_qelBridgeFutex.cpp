#include "platform/bridge/qelBridgeFutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Two threads hand a counter back and forth with no spinning, so every
// hand-over goes through the sleeper count: a wake skipped while the other side
// sleeps would leave it waiting until the watchdog deadline.
TEST(BridgeFutex, HandOversThatSkipTheWakeCallNeverLoseAWaiter)
{
    constexpr uint32_t kRounds = 20000;
    constexpr int64_t kWatchdogNs = 20000 * kQelNsPerMs;
    std::atomic<uint32_t> ping{0}, pingSleepers{0}, pong{0}, pongSleepers{0};
    std::atomic<uint32_t> missed{0};
    std::thread other([&] {
        for (uint32_t k = 1; k <= kRounds; ++k) {
            const int64_t deadline = qelNowNs() + kWatchdogNs;
            uint32_t seen = k - 1;
            while (seen == k - 1 && qelNowNs() < deadline) seen = qelAwaitChange(ping, seen, deadline, &pingSleepers);
            if (seen != k || qelNowNs() >= deadline) missed.fetch_add(1);
            qelPublish(pong, k, pongSleepers);
        }
    });
    for (uint32_t k = 1; k <= kRounds; ++k) {
        qelPublish(ping, k, pingSleepers);
        const int64_t deadline = qelNowNs() + kWatchdogNs;
        uint32_t seen = k - 1;
        while (seen == k - 1 && qelNowNs() < deadline) seen = qelAwaitChange(pong, seen, deadline, &pongSleepers);
        ASSERT_TRUE(seen == k && qelNowNs() < deadline) << "round " << k << " was answered only by the watchdog";
    }
    other.join();
    EXPECT_EQ(missed.load(), 0u);
    EXPECT_EQ(pingSleepers.load(), 0u);
    EXPECT_EQ(pongSleepers.load(), 0u);
}

// A waiter gone past its deadline answers the value it saw and counts itself
// out again.
TEST(BridgeFutex, AWaitPastItsDeadlineLeavesNoSleeperCounted)
{
    std::atomic<uint32_t> word{7}, sleepers{0};
    EXPECT_EQ(qelAwaitChange(word, 7, qelNowNs() + kQelNsPerMs, &sleepers), 7u);
    EXPECT_EQ(sleepers.load(), 0u);
    EXPECT_EQ(qelAwaitChange(word, 6, qelNowNs() + kQelNsPerMs, &sleepers), 7u);
}

}  // namespace
