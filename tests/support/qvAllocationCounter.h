// Counts every heap call of the C library (malloc, calloc, realloc, the aligned
// forms and free) and every mutex take (pthread_mutex_lock and trylock) made by
// the calling thread between start and stop, so that operator new, FFTW, any C
// code and every std::mutex are all seen. Link the object library
// qv_allocationcounter into a test executable to replace those calls there.
//
// Under a sanitizer (QUOVANE_SANITIZER) its runtime owns the heap and mutex calls:
// the counter stands aside (nothing is replaced, every count is zero) and the
// tests that count are skipped.
#pragma once

#include <gtest/gtest.h>

// Where a test relies on the counts: skipped under a sanitizer, failed when the
// executable does not link the counting allocator.
#if defined(QUOVANE_SANITIZER)
#define QV_NEEDS_ALLOCATION_COUNTER() \
    GTEST_SKIP() << "allocation counting stands aside under a sanitizer, whose runtime owns malloc"
#else
#define QV_NEEDS_ALLOCATION_COUNTER() ASSERT_TRUE(qvtest::allocationCounterLinked())
#endif

namespace qvtest {

struct AllocationCount {
    long allocations = 0;  // malloc, calloc, realloc, memalign and kin
    long frees = 0;        // free of a non-null pointer
    long mutexTakes = 0;   // pthread_mutex_lock and pthread_mutex_trylock
};

// True when this executable's allocator is the counting one.
bool allocationCounterLinked() noexcept;
void startCountingAllocations() noexcept;
AllocationCount stopCountingAllocations() noexcept;

// Counts what fn does on this thread.
template <typename F>
AllocationCount countAllocations(F&& fn)
{
    startCountingAllocations();
    fn();
    return stopCountingAllocations();
}

}  // namespace qvtest
