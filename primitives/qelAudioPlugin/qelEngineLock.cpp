/*
 * Builds the engine lock as a recursive pthread mutex, with priority inheritance if the system
 * grants it and plain otherwise, and throws std::system_error when neither can be made. It also
 * measures holds: noteStart stores two clock readings in the lock, noteEnd turns them into
 * durations and keeps the longest in counters shared by all locks of the process. startHoldProbe
 * zeroes those counters before it switches probing on.
 */
#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"

#include "primitives/qelAudioPlugin/qelcLog.h"

#include <string.h>
#include <time.h>

#include <system_error>

namespace {
std::atomic<long long> g_longestCpuNs{0};
std::atomic<long long> g_longestWallNs{0};
std::atomic<long> g_takes{0};

long long nowNs(clockid_t clock) noexcept
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void keepLongest(std::atomic<long long>& longest, long long value) noexcept
{
    long long seen = longest.load();
    // A failed exchange loads the newer maximum into seen and the test repeats. With seen 500 and
    // value 800, another thread's 900 makes the exchange fail, seen becomes 900 and the loop ends
    // with 900 kept.
    while (value > seen && !longest.compare_exchange_weak(seen, value)) {
    }
}
}  // namespace

std::atomic<bool> qelEngineLock::probing{false};

namespace {
// A recursive mutex, with priority inheritance when asked; answers the error of the first call that failed.
int makeRecursive(pthread_mutex_t& mutex, bool inherit) noexcept
{
    pthread_mutexattr_t attributes;
    int error = pthread_mutexattr_init(&attributes);
    if (error != 0) return error;
    error = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (error == 0 && inherit) error = pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    // Reached only when the settings succeeded, so a refused first attempt leaves the mutex
    // uninitialised and the constructor may try again on the same object.
    if (error == 0) error = pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return error;
}
}  // namespace

qelEngineLock::qelEngineLock()
{
    const int error = makeRecursive(mutex, true);
    if (error == 0) return;
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        char text[128];
        QELC_LOG(QLS_WARNING, "Engine lock without priority inheritance (%s): a plain recursive mutex",
                 strerror_r(error, text, sizeof text));
    }
    const int plain = makeRecursive(mutex, false);
    if (plain != 0) throw std::system_error(plain, std::generic_category(), "engine lock");
}

qelEngineLock::~qelEngineLock() { pthread_mutex_destroy(&mutex); }

void qelEngineLock::refused(int error) { throw std::system_error(error, std::generic_category(), "engine lock"); }

void qelEngineLock::startHoldProbe() noexcept
{
    g_longestCpuNs.store(0);
    g_longestWallNs.store(0);
    g_takes.store(0);
    probing.store(true);
}

qelEngineLock::Holds qelEngineLock::stopHoldProbe() noexcept
{
    probing.store(false);
    Holds holds;
    holds.longestCpuUs = static_cast<double>(g_longestCpuNs.load()) / 1000.0;
    holds.longestWallUs = static_cast<double>(g_longestWallNs.load()) / 1000.0;
    holds.takes = g_takes.load();
    return holds;
}

void qelEngineLock::noteStart() noexcept
{
    g_takes.fetch_add(1, std::memory_order_relaxed);
    // This clock counts the calling thread's own CPU time, so noteEnd must run on the same thread
    // for the difference to mean anything.
    startCpuNs = nowNs(CLOCK_THREAD_CPUTIME_ID);
    startWallNs = nowNs(CLOCK_MONOTONIC);
}

void qelEngineLock::noteEnd() noexcept
{
    // A hold that began before the probe was switched on is not counted.
    if (startCpuNs >= 0) {
        keepLongest(g_longestCpuNs, nowNs(CLOCK_THREAD_CPUTIME_ID) - startCpuNs);
        keepLongest(g_longestWallNs, nowNs(CLOCK_MONOTONIC) - startWallNs);
    }
    // -1 marks that no measured hold is open; without it a later hold that skipped noteStart would
    // be measured from these old readings.
    startCpuNs = startWallNs = -1;
}
