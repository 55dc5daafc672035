// Times the waits of pthread_mutex_lock on a thread that arms the probe, and the
// holds of those same locks by every other thread. The program defines the lock
// functions itself and exports them, so a plug-in loaded with dlopen binds its
// locks (the engine's lock among them) to these as well.
// With QUOVANE_LOCK_HOLD_TRACE=<file> set, a hold of an audio lock by another
// thread longer than QUOVANE_LOCK_HOLD_TRACE_MS (0.5 ms unless set) is written
// to that file after its release: the holder's thread, wall and CPU time of the
// hold, and the backtrace where it took the lock; a wait of the armed thread
// as long, with the backtrace where it waited, once its call is over. Unset,
// nothing of it runs.
#include "bench/plugins/qvBenchPacedAudio.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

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

long long threadCpuNs() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// This thread's context switches so far: waits it went into, and preemptions.
void threadSwitches(long& voluntary, long& involuntary) noexcept
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    voluntary = usage.ru_nvcsw;
    involuntary = usage.ru_nivcsw;
}

// The trace of long holds: its file and threshold, read once before threads start.
struct HoldTrace {
    int fd = -1;
    long long thresholdNs = 500000;
    HoldTrace()
    {
        const char* path = getenv("QUOVANE_LOCK_HOLD_TRACE");
        if (path == nullptr || *path == 0) return;
        if (const char* ms = getenv("QUOVANE_LOCK_HOLD_TRACE_MS")) thresholdNs = static_cast<long long>(atof(ms) * 1e6);
        fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        void* warm[4];
        backtrace(warm, 4);  // loads the unwinder now, not under a lock
    }
};
const HoldTrace& holdTrace() noexcept
{
    static const HoldTrace trace;
    return trace;
}
[[maybe_unused]] const bool kTraceReadAtStart = holdTrace().fd >= -1;
std::atomic_flag gTraceWriting = ATOMIC_FLAG_INIT;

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
constexpr int kTraceFrames = 40;
struct Hold {
    pthread_mutex_t* mutex;
    int depth;
    long long startNs;
    long long startCpuNs;
    long startWaits;
    long startPreemptions;
    int frameCount;
    void* frames[kTraceFrames];
};
constexpr int kHolds = 8;
thread_local Hold tHolds[kHolds];
thread_local int tHoldCount = 0;

// A long hold seen at its release, written once the lock is free.
struct LongHold {
    bool pending = false;
    long long wallNs = 0;
    long long cpuNs = 0;
    long waits = 0;
    long preemptions = 0;
    int frameCount = 0;
    void* frames[kTraceFrames];
};
thread_local LongHold tLongHold;
// A long wait of the armed thread, written once its call is over (takeLockWaits).
thread_local LongHold tLongWait;

void writeLongHold() noexcept
{
    LongHold& h = tLongHold;
    h.pending = false;
    const int fd = holdTrace().fd;
    char name[32] = "?";
    pthread_getname_np(pthread_self(), name, sizeof name);
    while (gTraceWriting.test_and_set()) {
    }
    dprintf(fd, "=== hold %.3f ms wall, %.3f ms cpu, %ld waits, %ld preemptions, thread %ld (%s)\n",
            static_cast<double>(h.wallNs) / 1e6, static_cast<double>(h.cpuNs) / 1e6, h.waits, h.preemptions,
            static_cast<long>(syscall(SYS_gettid)), name);
    backtrace_symbols_fd(h.frames, h.frameCount, fd);
    gTraceWriting.clear();
}

void noteTaken(pthread_mutex_t* mutex) noexcept
{
    for (int i = 0; i < tHoldCount; ++i) {
        if (tHolds[i].mutex == mutex) {
            ++tHolds[i].depth;
            return;
        }
    }
    if (!gWatchingHolds.load(std::memory_order_relaxed) || !isAudioLock(mutex) || tHoldCount >= kHolds) return;
    Hold& hold = tHolds[tHoldCount++];
    hold.mutex = mutex;
    hold.depth = 1;
    hold.frameCount = 0;
    hold.startCpuNs = 0;
    if (holdTrace().fd >= 0) {
        hold.frameCount = backtrace(hold.frames, kTraceFrames);
        hold.startCpuNs = threadCpuNs();
        threadSwitches(hold.startWaits, hold.startPreemptions);
    }
    hold.startNs = monotonicNs();
}

void noteReleased(pthread_mutex_t* mutex) noexcept
{
    for (int i = 0; i < tHoldCount; ++i) {
        if (tHolds[i].mutex != mutex) continue;
        if (--tHolds[i].depth == 0) {
            if (gWatchingHolds.load(std::memory_order_relaxed)) {
                const long long wall = monotonicNs() - tHolds[i].startNs;
                keepLongest(gLongestHoldNs, wall);
                if (holdTrace().fd >= 0 && wall > holdTrace().thresholdNs) {
                    LongHold& h = tLongHold;
                    h.pending = true;
                    h.wallNs = wall;
                    h.cpuNs = threadCpuNs() - tHolds[i].startCpuNs;
                    threadSwitches(h.waits, h.preemptions);
                    h.waits -= tHolds[i].startWaits;
                    h.preemptions -= tHolds[i].startPreemptions;
                    h.frameCount = tHolds[i].frameCount;
                    for (int f = 0; f < h.frameCount; ++f) h.frames[f] = tHolds[i].frames[f];
                }
            }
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
    if (holdTrace().fd >= 0 && waited > holdTrace().thresholdNs && !tLongWait.pending) {
        tLongWait.pending = true;
        tLongWait.wallNs = waited;
        tLongWait.frameCount = backtrace(tLongWait.frames, kTraceFrames);
    }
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
    const int result = realUnlock()(mutex);
    if (tLongHold.pending && tHoldCount == 0) writeLongHold();  // no audio lock held while writing
    return result;
}

namespace qvbench {

void armLockWaitProbe(bool on) noexcept { tArmed = on; }

LockWaits takeLockWaits() noexcept
{
    if (tLongWait.pending) {
        tLongWait.pending = false;
        while (gTraceWriting.test_and_set()) {
        }
        dprintf(holdTrace().fd, "=== audio thread waited %.3f ms\n", static_cast<double>(tLongWait.wallNs) / 1e6);
        backtrace_symbols_fd(tLongWait.frames, tLongWait.frameCount, holdTrace().fd);
        gTraceWriting.clear();
    }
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
