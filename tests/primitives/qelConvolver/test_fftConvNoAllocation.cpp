// The stream path must not allocate: every heap call of the C library is
// counted (operator new, FFTW and C code alike) while audio runs.
#include "qelFftConvTestSupport.h"
#include "tests/support/qvAllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace fftconvtest;

namespace {

template <typename T>
class FftConvNoAllocation : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FftConvNoAllocation, SampleTypes);

TYPED_TEST(FftConvNoAllocation, StreamingAllocatesNothingWhateverTheCalls)
{
    using T = TypeParam;
    QV_NEEDS_ALLOCATION_COUNTER();
    std::unique_ptr<Conv<T>> probe;
    const qvtest::AllocationCount made = qvtest::countAllocations([&] { probe = std::make_unique<Conv<T>>(); });
    ASSERT_GT(made.allocations, 0);  // the counter sees allocations

    // Short impulses, and one long enough for two tail levels whose jobs run.
    for (const auto& [frames, halfRate] : {std::pair(3000, false), std::pair(3000, true), std::pair(40000, false)}) {
        const std::vector<float> h = decayingImpulse(frames, 41);
        Conv<T> conv;
        ASSERT_TRUE(conv.loadImpulse(h.data(), frames, 1, 44100.0f, 44100.0f, halfRate));
        conv.enabled = true;
        std::vector<T> a(9000, T(0.25)), b(9000, T(-0.25));
        T* ch[2] = {a.data(), b.data()};
        qvtest::startCountingAllocations();
        for (int n : {1, 7, 256, 1000, 9000, 255, 257})
            conv.process(ch, n, 2);
        conv.process(ch, 700, 1);  // layout change down and back up
        conv.process(ch, 700, 2);
        conv.silenceBuffers();
        for (int i = 0; i < 2000; i++) conv.processWet(T(0.1), i & 1, 2);
        for (int i = 0; i < 8; i++) conv.process(ch, 9000, 2);
        const qvtest::AllocationCount count = qvtest::stopCountingAllocations();
        EXPECT_EQ(count.allocations, 0) << "half rate " << halfRate;
        EXPECT_EQ(count.frees, 0) << "half rate " << halfRate;
        EXPECT_EQ(count.mutexTakes, 0) << "half rate " << halfRate;
    }
}

}  // namespace
