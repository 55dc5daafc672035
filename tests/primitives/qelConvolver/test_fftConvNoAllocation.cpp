// The stream path must not allocate: counts operator new while audio runs.
#include "qelFftConvTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
}  // namespace

// The replacements pair malloc with free themselves; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace fftconvtest;

namespace {

template <typename T>
class FftConvNoAllocation : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FftConvNoAllocation, SampleTypes);

TYPED_TEST(FftConvNoAllocation, StreamingAllocatesNothingWhateverTheCalls)
{
    using T = TypeParam;
    g_allocations = 0;
    g_counting = true;
    std::unique_ptr<Conv<T>> probe(new Conv<T>());  // the counter sees allocations
    g_counting = false;
    ASSERT_GT(g_allocations.load(), 0);

    for (bool halfRate : {false, true}) {
        const std::vector<float> h = decayingImpulse(3000, 41);
        Conv<T> conv;
        ASSERT_TRUE(conv.loadImpulse(h.data(), 3000, 1, 44100.0f, 44100.0f, halfRate));
        conv.enabled = true;
        std::vector<T> a(9000, T(0.25)), b(9000, T(-0.25));
        T* ch[2] = {a.data(), b.data()};
        g_allocations = 0;
        g_counting = true;
        for (int n : {1, 7, 256, 1000, 9000, 255, 257})
            conv.process(ch, n, 2);
        conv.process(ch, 700, 1);  // layout change down and back up
        conv.process(ch, 700, 2);
        conv.silenceBuffers();
        for (int i = 0; i < 2000; i++) conv.processWet(T(0.1), i & 1, 2);
        g_counting = false;
        EXPECT_EQ(g_allocations.load(), 0) << "half rate " << halfRate;
    }
}

}  // namespace
