// Times the waits of pthread_mutex_lock on a thread that arms the probe, and the
// holds of those same locks by every other thread. The program defines the lock
// functions itself and exports them, so a plug-in loaded with dlopen binds its
// locks (the engine's lock among them) to these as well.
#include "bench/plugins/qvBenchPacedAudio.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

namespace {
using LockFunction = int (*)(pthread_mutex_t*);

// The C library's own functions, found once, before the program's threads start.
LockFunction real(const char* name) noexcept { return reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, name)); }
LockFunction realLock() noexcept
{
    static const LockFunction found = real("pthread_mutex_lock");
    return found;
}
LockFunction realTryLock() noexcept
{
    static const LockFunction found = real("pthread_mutex_trylock");
    return found;
}
LockFunction realUnlock() noexcept
{
    static const LockFunction found = real("pthread_mutex_unlock");
    return found;
}
[[maybe_unused]] const bool kFoundAtStart = realLock() != nullptr && realTryLock() != nullptr && realUnlock() != nullptr;

long long monotonicNs() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void keepLongest(std::atomic<long long>& longest, long long value) noexcept
{
    long long seen = longest.load();
    while (value > seen && !longest.compare_exchange_weak(seen, value)) {
    }
}

// The locks the armed thread has taken.
constexpr int kAudioLocks = 16;
std::atomic<pthread_mutex_t*> gAudioLocks[kAudioLocks];
std::atomic<int> gAudioLockCount{0};
std::atomic<bool> gLearning{false};
std::atomic<bool> gWatchingHolds{false};
std::atomic<long long> gLongestHoldNs{0};

bool isAudioLock(pthread_mutex_t* mutex) noexcept
{
    const int n = gAudioLockCount.load();
    for (int i = 0; i < n && i < kAudioLocks; ++i)
        if (gAudioLocks[i].load() == mutex) return true;
    return false;
}

void noteAudioLock(pthread_mutex_t* mutex) noexcept
{
    if (!gLearning.load(std::memory_order_relaxed) || isAudioLock(mutex)) return;
    const int slot = gAudioLockCount.load();
    if (slot >= kAudioLocks) return;
    gAudioLocks[slot].store(mutex);
    gAudioLockCount.store(slot + 1);  // only the armed thread appends
}

thread_local bool tArmed = false;
thread_local long tCalls = 0;
thread_local long long tLongestNs = 0;

// This thread's outermost holds of audio locks: recursive locks count depth.
struct Hold {
    pthread_mutex_t* mutex;
    int depth;
    long long startNs;
};
constexpr int kHolds = 8;
thread_local Hold tHolds[kHolds];
thread_local int tHoldCount = 0;

void noteTaken(pthread_mutex_t* mutex) noexcept
{
    for (int i = 0; i < tHoldCount; ++i) {
        if (tHolds[i].mutex == mutex) {
            ++tHolds[i].depth;
            return;
        }
    }
    if (!gWatchingHolds.load(std::memory_order_relaxed) || !isAudioLock(mutex) || tHoldCount >= kHolds) return;
    tHolds[tHoldCount++] = Hold{mutex, 1, monotonicNs()};
}

void noteReleased(pthread_mutex_t* mutex) noexcept
{
    for (int i = 0; i < tHoldCount; ++i) {
        if (tHolds[i].mutex != mutex) continue;
        if (--tHolds[i].depth == 0) {
            if (gWatchingHolds.load(std::memory_order_relaxed)) keepLongest(gLongestHoldNs, monotonicNs() - tHolds[i].startNs);
            tHolds[i] = tHolds[--tHoldCount];
        }
        return;
    }
}
}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    if (!tArmed) {
        const int result = realLock()(mutex);
        if (result == 0) noteTaken(mutex);
        return result;
    }
    ++tCalls;
    noteAudioLock(mutex);
    // A free lock (or one this thread already holds) is not a wait.
    if (realTryLock()(mutex) == 0) return 0;
    const long long t0 = monotonicNs();
    const int result = realLock()(mutex);
    const long long waited = monotonicNs() - t0;
    if (waited > tLongestNs) tLongestNs = waited;
    return result;
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept
{
    const int result = realTryLock()(mutex);
    if (result == 0 && !tArmed) noteTaken(mutex);
    return result;
}

extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex) noexcept
{
    if (!tArmed && tHoldCount > 0) noteReleased(mutex);
    return realUnlock()(mutex);
}

namespace qvbench {

void armLockWaitProbe(bool on) noexcept { tArmed = on; }

LockWaits takeLockWaits() noexcept
{
    const LockWaits waits{tCalls, static_cast<double>(tLongestNs) / 1e6};
    tCalls = 0;
    tLongestNs = 0;
    return waits;
}

void learnAudioLocks(bool on) noexcept { gLearning.store(on); }

void watchOtherHolds(bool on) noexcept
{
    if (on) gLongestHoldNs.store(0);
    gWatchingHolds.store(on);
}

double longestOtherHoldMs() noexcept { return static_cast<double>(gLongestHoldNs.load()) / 1e6; }

}  // namespace qvbench
