/*
 * Defines the C library's heap and mutex entry points again, so that calls to them pass through
 * here, are counted and then go on to the real ones. Start zeroes the calling thread's counters
 * and raises its flag; stop lowers the flag and hands back the totals. Both therefore have to run
 * on the thread being measured, and work it passes to other threads is not counted. Under
 * QUOVANE_SANITIZER only stubs are built.
 */
#include "qvAllocationCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>

#if defined(QUOVANE_SANITIZER)

namespace qvtest {

bool allocationCounterLinked() noexcept { return false; }
void startCountingAllocations() noexcept {}
AllocationCount stopCountingAllocations() noexcept { return AllocationCount(); }

}  // namespace qvtest

#else

// glibc's own entry points: the replacements below forward to them.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {
// Initial-exec TLS in the executable: reading it never allocates.
thread_local bool t_counting = false;
// Being per thread, the counters need no lock, which would itself come back through the replaced
// mutex calls.
thread_local long t_allocations = 0;
thread_local long t_frees = 0;
thread_local long t_mutexTakes = 0;

using MutexCall = int (*)(pthread_mutex_t*);

// The C library's own mutex calls, looked up once (the first take of any mutex
// in the program, long before counting starts).
MutexCall nextMutexCall(MutexCall& cache, const char* name) noexcept
{
    MutexCall call = __atomic_load_n(&cache, __ATOMIC_ACQUIRE);
    if (call == nullptr) {
        // RTLD_NEXT skips the definitions in this file; a plain lookup by name could find the
        // replacement, which would then call itself forever. Threads racing here look up the same
        // function and store the same pointer.
        call = reinterpret_cast<MutexCall>(dlsym(RTLD_NEXT, name));
        __atomic_store_n(&cache, call, __ATOMIC_RELEASE);
    }
    return call;
}
MutexCall g_lock = nullptr;
MutexCall g_trylock = nullptr;

inline void noteAllocation() noexcept
{
    // Counts requests, so one that fails is included.
    if (t_counting) ++t_allocations;
}
}  // namespace

namespace qvtest {

bool allocationCounterLinked() noexcept { return true; }

void startCountingAllocations() noexcept
{
    t_allocations = 0;
    t_frees = 0;
    t_mutexTakes = 0;
    t_counting = true;
}

AllocationCount stopCountingAllocations() noexcept
{
    t_counting = false;
    AllocationCount count;
    count.allocations = t_allocations;
    count.frees = t_frees;
    count.mutexTakes = t_mutexTakes;
    return count;
}

}  // namespace qvtest

extern "C" {

void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    // A resize is one allocation and no free, even when the block moves.
    noteAllocation();
    return __libc_realloc(pointer, size);
}

void free(void* pointer)
{
    if (pointer != nullptr && t_counting) ++t_frees;
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    noteAllocation();
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
    // gives EINVAL. The size test also rejects 0. Errors are returned and leave *result untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *result = pointer;
    return 0;
}

void* valloc(size_t size)
{
    noteAllocation();
    return __libc_memalign(4096, size);
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (t_counting) ++t_mutexTakes;
    return nextMutexCall(g_lock, "pthread_mutex_lock")(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    // Counts the attempt, whether or not the mutex was free.
    if (t_counting) ++t_mutexTakes;
    return nextMutexCall(g_trylock, "pthread_mutex_trylock")(mutex);
}

}  // extern "C"

#endif  // QUOVANE_SANITIZER
