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

// Priority-inheriting locks on a word in shared memory (the kernel's PI
// futexes: the word holds its owner's thread id). A thread that sleeps on one
// lends its priority to the owner, whatever that owner's own policy, for as
// long as it sleeps: a helper that holds the lock while it works runs at the
// waiting host thread's priority, and no scheduling call is made on either
// side. Neither side trusts the word: a lock that is not what it should be
// fails the call, and every wait has a deadline.

// This thread's id as the lock words hold it (a system call: callers keep it).
uint32_t qelThreadId() noexcept;

// Takes the lock when it is free; never sleeps.
bool qelPiTryLock(std::atomic<uint32_t>& word, uint32_t self) noexcept;

enum class QelPiWait { kLocked, kTimedOut, kFailed, kUnsupported };
// Sleeps until the lock is this thread's or deadlineNs (qelNowNs time) passed.
// kFailed: the word names no live owner, or this thread, or makes no sense;
// kUnsupported: the kernel has no such locks.
QelPiWait qelPiLockUntil(std::atomic<uint32_t>& word, uint32_t self, int64_t deadlineNs) noexcept;

// Gives the lock up, to the thread sleeping on it if one does; nothing when
// the word does not name this thread.
void qelPiUnlock(std::atomic<uint32_t>& word, uint32_t self) noexcept;

// The thread the word names as the lock's owner (0: free).
uint32_t qelPiOwner(const std::atomic<uint32_t>& word) noexcept;

// Whether the thread is one of the process's (a signal-free check, no file).
bool qelThreadOf(int process, uint32_t thread) noexcept;
