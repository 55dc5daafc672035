// Times the waits of pthread_mutex_lock on a thread that arms the probe. The
// program defines the function itself and exports it, so a plug-in loaded with
// dlopen binds its locks (the engine's lock among them) to this one as well.
#include "bench/plugins/qvBenchPacedAudio.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

namespace {
using LockFunction = int (*)(pthread_mutex_t*);

// The C library's own function, found once, before the program's threads start.
LockFunction realLock() noexcept
{
    static LockFunction found = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return found;
}
[[maybe_unused]] const LockFunction kFoundAtStart = realLock();

thread_local bool tArmed = false;
thread_local long tCalls = 0;
thread_local long long tLongestNs = 0;

long long monotonicNs() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}
}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    if (!tArmed) return realLock()(mutex);
    ++tCalls;
    // A free lock (or one this thread already holds) is not a wait.
    if (pthread_mutex_trylock(mutex) == 0) return 0;
    const long long t0 = monotonicNs();
    const int result = realLock()(mutex);
    const long long waited = monotonicNs() - t0;
    if (waited > tLongestNs) tLongestNs = waited;
    return result;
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

}  // namespace qvbench
