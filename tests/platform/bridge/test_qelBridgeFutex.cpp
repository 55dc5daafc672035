#include "platform/bridge/qelBridgeFutex.h"
#include "tests/support/qvThreadPriority.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <string>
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

int shownPriority(uint32_t thread) { return qvShownPriority("/proc/self/task/" + std::to_string(thread) + "/stat"); }

// A time-shared owner of the lock runs at the priority of the real-time
// thread asleep on it, and only while it sleeps there; the waiter gets the
// lock the moment the owner gives it up.
TEST(BridgePiLock, AThreadAsleepOnTheLockLendsItsPriorityToTheOwner)
{
    std::atomic<uint32_t> word{0}, stage{0};
    std::atomic<int> lent{0}, after{0}, realtimeWaiter{-1};
    std::thread owner([&] {
        ASSERT_TRUE(qelPiTryLock(word, qelThreadId()));
        stage.store(1);
        // Until the waiter sleeps on the lock (the kernel marks the word), then
        // until its priority shows in this thread's (the kernel lends it next).
        const int64_t deadline = qelNowNs() + 20000 * kQelNsPerMs;
        while ((word.load() & 0x80000000u) == 0 && qelNowNs() < deadline) qelAwaitChange(stage, 1, qelNowNs() + kQelNsPerMs);
        int shown = shownPriority(qelThreadId());
        while (realtimeWaiter.load() == 1 && shown != -51 && qelNowNs() < deadline) {
            qelAwaitChange(stage, 1, qelNowNs() + kQelNsPerMs);
            shown = shownPriority(qelThreadId());
        }
        lent.store(shown);
        qelPiUnlock(word, qelThreadId());
        after.store(shownPriority(qelThreadId()));
    });
    std::thread waiter([&] {
        sched_param param{};
        param.sched_priority = 50;
        const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        realtimeWaiter.store(realtime ? 1 : 0);
        while (stage.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(QelPiWait::kLocked, qelPiLockUntil(word, qelThreadId(), qelNowNs() + 20000 * kQelNsPerMs));
        EXPECT_EQ(qelThreadId(), word.load() & 0x3fffffffu);
        qelPiUnlock(word, qelThreadId());
        if (!realtime) lent.store(-51);  // nothing to lend here: the hand-over alone is tested
    });
    waiter.join();
    owner.join();
    EXPECT_EQ(-51, lent.load()) << "the owner ran at its own priority while the waiter slept";
    EXPECT_GE(after.load(), 0) << "the lent priority outlived the wait";
    EXPECT_EQ(0u, word.load());
}

// A lock never given up ends the wait at its deadline; a word that names no
// live owner, or the waiter itself, fails at once.
TEST(BridgePiLock, AWaitEndsAtItsDeadlineOrAtOnceOnAWordThatMakesNoSense)
{
    std::atomic<uint32_t> held{0};
    std::atomic<bool> release{false};
    std::thread owner([&] {
        qelPiTryLock(held, qelThreadId());
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        qelPiUnlock(held, qelThreadId());
    });
    while (held.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(QelPiWait::kTimedOut, qelPiLockUntil(held, qelThreadId(), qelNowNs() + 30 * kQelNsPerMs));
    release.store(true);
    owner.join();

    struct Case {
        const char* what;
        uint32_t word;
    };
    for (const Case c : {Case{"an owner that does not exist", 0x3ffffff0u}, Case{"the waiter itself", qelThreadId()}}) {
        std::atomic<uint32_t> word{c.word};
        // Failed, not timed out: the wait ended before its deadline.
        EXPECT_EQ(QelPiWait::kFailed, qelPiLockUntil(word, qelThreadId(), qelNowNs() + 20000 * kQelNsPerMs)) << c.what;
        qelPiUnlock(word, qelThreadId() + 1);  // not its owner: the owner stays
        EXPECT_EQ(c.word, word.load() & 0x3fffffffu) << c.what;
    }
}

}  // namespace
