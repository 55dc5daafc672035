#include "platform/bridge/qelBridgeFutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

int64_t qelNowNs() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void qelFutexWaitUntil(const std::atomic<uint32_t>& word, uint32_t seen, int64_t deadlineNs) noexcept
{
    if (deadlineNs <= qelNowNs()) return;
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadlineNs / 1000000000LL);
    until.tv_nsec = static_cast<long>(deadlineNs % 1000000000LL);
    // Shared between processes: not the private form. The bitset form takes an
    // absolute CLOCK_MONOTONIC deadline, so a wait woken early keeps its bound.
    syscall(SYS_futex, const_cast<std::atomic<uint32_t>*>(&word), FUTEX_WAIT_BITSET, seen, &until, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void qelFutexWake(std::atomic<uint32_t>& word) noexcept { syscall(SYS_futex, &word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

void qelPublish(std::atomic<uint32_t>& word, uint32_t value, const std::atomic<uint32_t>& sleepers) noexcept
{
    // Both sides order a store before a load (value then count here, count then
    // value in the waiter): either the waiter sees the value or this sees it.
    word.store(value, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) != 0) qelFutexWake(word);
}

uint32_t qelAwaitChange(const std::atomic<uint32_t>& word, uint32_t seen, int64_t deadlineNs,
                        std::atomic<uint32_t>* sleepers) noexcept
{
    uint32_t now = word.load(std::memory_order_acquire);
    if (now != seen) return now;
    if (sleepers != nullptr) sleepers->fetch_add(1, std::memory_order_seq_cst);
    while ((now = word.load(std::memory_order_seq_cst)) == seen && qelNowNs() < deadlineNs)
        qelFutexWaitUntil(word, seen, deadlineNs);
    if (sleepers != nullptr) sleepers->fetch_sub(1, std::memory_order_relaxed);
    return now;
}

uint32_t qelThreadId() noexcept { return static_cast<uint32_t>(syscall(SYS_gettid)); }

bool qelPiTryLock(std::atomic<uint32_t>& word, uint32_t self) noexcept
{
    uint32_t free = 0;
    return word.compare_exchange_strong(free, self, std::memory_order_acquire, std::memory_order_relaxed);
}

QelPiWait qelPiLockUntil(std::atomic<uint32_t>& word, uint32_t self, int64_t deadlineNs) noexcept
{
    if (qelPiTryLock(word, self)) return QelPiWait::kLocked;
    // The second form takes a CLOCK_MONOTONIC deadline; older kernels have only
    // the first, whose deadline is CLOCK_REALTIME.
    static std::atomic<bool> monotonic{true};
    for (;;) {
        const int64_t now = qelNowNs();
        if (now >= deadlineNs) return QelPiWait::kTimedOut;
        const bool second = monotonic.load(std::memory_order_relaxed);
        int64_t until = deadlineNs;
        if (!second) {
            timespec real{};
            clock_gettime(CLOCK_REALTIME, &real);
            until = static_cast<int64_t>(real.tv_sec) * 1000000000LL + real.tv_nsec + (deadlineNs - now);
        }
        timespec limit{};
        limit.tv_sec = static_cast<time_t>(until / 1000000000LL);
        limit.tv_nsec = static_cast<long>(until % 1000000000LL);
        const int op = second ? FUTEX_LOCK_PI2 : FUTEX_LOCK_PI;
        if (syscall(SYS_futex, &word, op, 0, &limit, nullptr, 0) == 0) return QelPiWait::kLocked;
        switch (errno) {
        case EINTR:
            continue;
        case ETIMEDOUT:
            return QelPiWait::kTimedOut;
        case ENOSYS:
            if (second) {
                monotonic.store(false, std::memory_order_relaxed);
                continue;
            }
            return QelPiWait::kUnsupported;
        default:  // ESRCH, EDEADLK, EINVAL, EPERM, EAGAIN (its owner is exiting): not a lock to wait on
            return QelPiWait::kFailed;
        }
    }
}

void qelPiUnlock(std::atomic<uint32_t>& word, uint32_t self) noexcept
{
    uint32_t held = self;
    if (word.compare_exchange_strong(held, 0, std::memory_order_release, std::memory_order_relaxed)) return;
    // A sleeper marked the word: the kernel hands the lock on and wakes it.
    if ((held & FUTEX_TID_MASK) == self) syscall(SYS_futex, &word, FUTEX_UNLOCK_PI, 0, nullptr, nullptr, 0);
}

uint32_t qelPiOwner(const std::atomic<uint32_t>& word) noexcept
{
    return word.load(std::memory_order_relaxed) & FUTEX_TID_MASK;
}

bool qelThreadOf(int process, uint32_t thread) noexcept
{
    return process > 0 && thread != 0 && syscall(SYS_tgkill, process, static_cast<pid_t>(thread), 0) == 0;
}
