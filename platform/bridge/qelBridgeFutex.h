// Bounded hand-overs between processes on a 32-bit word in shared memory: a
// waiter sleeps in the kernel while the word holds the value it saw, a writer
// changes the word and wakes it. Every wait has a deadline.
#pragma once

#include <atomic>
#include <cstdint>

static_assert(std::atomic<uint32_t>::is_always_lock_free, "a futex word is a plain 32-bit word");

// CLOCK_MONOTONIC in nanoseconds.
int64_t qelNowNs() noexcept;
constexpr int64_t kQelNsPerMs = 1000000;

// Sleeps while word == seen, until deadlineNs (qelNowNs time). May return early
// (a change, a signal); callers look at the word again.
void qelFutexWaitUntil(const std::atomic<uint32_t>& word, uint32_t seen, int64_t deadlineNs) noexcept;

// Wakes every process sleeping on the word.
void qelFutexWake(std::atomic<uint32_t>& word) noexcept;

// Publishes value and wakes the word's sleepers, making the wake call (a
// system call, about a microsecond on a virtual machine) only when the count
// that qelAwaitChange keeps says somebody sleeps.
void qelPublish(std::atomic<uint32_t>& word, uint32_t value, const std::atomic<uint32_t>& sleepers) noexcept;

// Sleeps until the word differs from seen, and answers its value; it still
// equals seen when deadlineNs passed first. It never spins: on a virtual
// machine the answer to a hand-over takes longer than a spin could last, and a
// spin of each instance's threads would show as the host's load. With
// sleepers, counts itself there while it sleeps, for a writer using qelPublish.
uint32_t qelAwaitChange(const std::atomic<uint32_t>& word, uint32_t seen, int64_t deadlineNs,
                        std::atomic<uint32_t>* sleepers = nullptr) noexcept;
