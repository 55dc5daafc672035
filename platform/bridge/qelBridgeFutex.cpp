#include "platform/bridge/qelBridgeFutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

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
