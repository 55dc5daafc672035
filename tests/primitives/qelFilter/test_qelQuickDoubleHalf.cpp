/*
 * Checks the two-to-one decimator qelQuickDoubleHalf, in float and in double, by its output and by
 * the members it exposes. sampleDown2 works in place: it overwrites the front of the caller's
 * buffer with the halved signal and returns how many samples it wrote. The decimator keeps state
 * per channel between calls, so a stream cut into blocks must go through one object in order,
 * which decimateInBlocks does. Most tests compare two such runs sample for sample, while others
 * measure gain, decay to zero, or equality with a plain filter-and-average loop.
 */
#include "primitives/qelFilter/qelQuickDoubleHalf.h"
#include "primitives/qelBase/qelFloatModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/qvDsp.h"

namespace {

template <typename T>
class DecimatorTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DecimatorTyped, SampleTypes);

// Fixed pseudo-random test signal: the same n and seed give the same samples, so two runs can be
// compared exactly. The seed wraps as unsigned arithmetic, which is well defined. The shifted
// value fits in 24 bits and stays non-negative as an int, so the remainder lies in 0 to 20000 and
// the samples in -1 to 1, in steps of 1e-4.
template <typename T>
std::vector<T> noise(int n, unsigned seed)
{
    std::vector<T> v(n);
    for (int i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = static_cast<T>(static_cast<int>(seed >> 8) % 20001 - 10000) * T(1e-4);
    }
    return v;
}

// Feeds consecutive pieces of one stream to d and joins the results. d comes in by reference
// because its carried sample and filter history must survive from block to block. The block
// lengths may not add up to more than in.size(), or the iterators run past its end.
template <typename T>
std::vector<T> decimateInBlocks(qelQuickDoubleHalf<T>& d, std::vector<T> in, const std::vector<int>& blocks, int channel)
{
    std::vector<T> out;
    size_t at = 0;
    for (int n : blocks) {
        // A fresh copy per block, since the call overwrites its buffer; afterwards the first e
        // samples are output and the rest is of no interest.
        std::vector<T> buf(in.begin() + at, in.begin() + at + n);
        const int e = d.sampleDown2(buf.data(), n, channel);
        out.insert(out.end(), buf.begin(), buf.begin() + e);
        at += n;
    }
    return out;
}

TYPED_TEST(DecimatorTyped, BlockSplitDoesNotChangeTheResult)
{
    using T = TypeParam;
    const auto in = noise<T>(128, 7);
    // With one sample pending at the start, 128 inputs give 64 outputs however they are cut. For
    // {1, 1, 1, 125} the calls return 1, 0, 1 and 62.
    const std::vector<std::vector<int>> splits = {{128}, {63, 65}, {64, 64}, {1, 127}, {1, 1, 1, 125}, {127, 1}};
    qelQuickDoubleHalf<T> reference;
    const auto whole = decimateInBlocks(reference, in, {128}, 0);
    for (const auto& split : splits) {
        qelQuickDoubleHalf<T> d;
        const auto got = decimateInBlocks(d, in, split, 0);
        ASSERT_EQ(got.size(), whole.size());
        // Exact equality is intended: a split may not change even the rounding.
        for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], whole[i]) << i;
    }
}

TYPED_TEST(DecimatorTyped, OutputCountsFollowTheCarriedSample)
{
    using T = TypeParam;
    qelQuickDoubleHalf<T> d;
    std::vector<T> buf(200, T(0));
    // Fresh channel: a zero is pending.
    EXPECT_EQ(d.sampleDown2(buf.data(), 64, 0), 32);
    EXPECT_TRUE(d.carryPending[0]);
    EXPECT_EQ(d.sampleDown2(buf.data(), 63, 0), 32);
    EXPECT_FALSE(d.carryPending[0]);
    EXPECT_EQ(d.sampleDown2(buf.data(), 64, 0), 32);
    EXPECT_EQ(d.sampleDown2(buf.data(), 63, 0), 31);
    EXPECT_EQ(d.sampleDown2(buf.data(), 65, 0), 33);
    EXPECT_EQ(d.sampleDown2(buf.data(), 1, 0), 0);
    EXPECT_TRUE(d.carryPending[0]);
    // A call with no samples leaves a pending sample where it is.
    buf[0] = T(0.75);
    d.sampleDown2(buf.data(), 1, 1);  // pairs the pending zero, leaves none
    d.sampleDown2(buf.data(), 1, 1);  // 0.75 pending
    // Read back from the object, so the check asks just that the empty call leaves the value
    // alone, whatever it is.
    const T before = d.carrySample[1];
    EXPECT_EQ(d.sampleDown2(buf.data(), 0, 1), 0);
    EXPECT_TRUE(d.carryPending[1]);
    EXPECT_EQ(d.carrySample[1], before);
    EXPECT_EQ(d.sampleDown2(nullptr, 5, 1), 0);
}

TYPED_TEST(DecimatorTyped, EmptyCallsLeaveEveryStateAsItWas)
{
    using T = TypeParam;
    const auto in = noise<T>(257, 11);
    // The first block leaves a sample pending; empty and refused calls in between
    // must not disturb it nor any filter history.
    qelQuickDoubleHalf<T> plain, interrupted;
    const auto reference = decimateInBlocks(plain, in, {100, 157}, 0);
    std::vector<T> first(in.begin(), in.begin() + 100);
    std::vector<T> out;
    int e = interrupted.sampleDown2(first.data(), 100, 0);
    out.insert(out.end(), first.begin(), first.begin() + e);
    // 1 + 100 is odd, so 50 outputs leave one sample waiting. Without it the calls below would
    // have no carried sample to disturb.
    ASSERT_TRUE(interrupted.carryPending[0]);
    // Loud values, so that a refused call which took them in would show in the later output.
    T spare[4] = {T(0.9), T(-0.9), T(0.9), T(-0.9)};
    EXPECT_EQ(interrupted.sampleDown2(spare, 0, 0), 0);
    EXPECT_EQ(interrupted.sampleDown2(nullptr, 4, 0), 0);
    // Channels 0 and 1 are the valid ones; an index outside them, like a negative count, returns
    // 0.
    EXPECT_EQ(interrupted.sampleDown2(spare, 4, 2), 0);
    EXPECT_EQ(interrupted.sampleDown2(spare, 4, -1), 0);
    EXPECT_EQ(interrupted.sampleDown2(spare, -3, 0), 0);
    std::vector<T> second(in.begin() + 100, in.end());
    e = interrupted.sampleDown2(second.data(), 157, 0);
    out.insert(out.end(), second.begin(), second.begin() + e);
    ASSERT_EQ(out.size(), reference.size());
    for (size_t i = 0; i < out.size(); i++) EXPECT_EQ(out[i], reference[i]) << i;
}

TYPED_TEST(DecimatorTyped, ChannelsAreIndependent)
{
    using T = TypeParam;
    const auto a = noise<T>(256, 1);
    const auto b = noise<T>(256, 2);
    qelQuickDoubleHalf<T> alone0, alone1, both;
    const auto ref0 = decimateInBlocks(alone0, a, {100, 156}, 0);
    const auto ref1 = decimateInBlocks(alone1, b, {100, 156}, 1);
    std::vector<T> x0(a.begin(), a.begin() + 100), x1(b.begin(), b.begin() + 100);
    // Both channels run through one object, one after the other. If they shared a carry or a
    // filter history, channel 1 would differ from the run where it had an object to itself.
    const int e0 = both.sampleDown2(x0.data(), 100, 0);
    const int e1 = both.sampleDown2(x1.data(), 100, 1);
    for (int i = 0; i < e0; i++) EXPECT_EQ(x0[i], ref0[i]);
    for (int i = 0; i < e1; i++) EXPECT_EQ(x1[i], ref1[i]);
}

TYPED_TEST(DecimatorTyped, UnityAtDcAndDeepStopBand)
{
    using T = TypeParam;
    const double rate = 48000;
    // Gain of a fresh decimator for one input of amplitude 1: the mean output at 0 Hz, the
    // magnitude of the tone otherwise. Inputs above a quarter of the rate fold down, but can still
    // be measured at hz: sampled at 24000 Hz, 14400 Hz gives the samples of 9600 Hz with the sign
    // turned.
    auto gainAt = [&](double hz) {
        qelQuickDoubleHalf<T> d;
        const int n = 96000;
        std::vector<T> x(n);
        for (int i = 0; i < n; i++) x[i] = static_cast<T>(hz == 0 ? 1.0 : std::sin(2 * qvdsp::kPi * hz * i / rate));
        const int e = d.sampleDown2(x.data(), n, 0);
        // The output runs at half the rate (sample j stands at input time 2j - 1).
        const int from = 4000;
        double dc = 0;
        for (int j = from; j < e; j++) dc += static_cast<double>(x[j]);
        return hz == 0 ? dc / (e - from) : std::abs(qvdsp::toneAt(x.data() + from, size_t(e - from), hz, rate / 2));
    };
    EXPECT_NEAR(gainAt(0), 1.0, 1e-5);
    for (double hz : {0.3 * rate, 0.33 * rate, 0.37 * rate, 0.42 * rate, 0.45 * rate, 0.49 * rate})
        EXPECT_LT(qvdsp::toDb(gainAt(hz)), -70.0) << hz;
    // In the pass band the pair average is the only loss: cos(pi f / rate).
    EXPECT_NEAR(qvdsp::toDb(gainAt(0.1 * rate)), qvdsp::toDb(std::cos(qvdsp::kPi * 0.1)), 0.01);
}

TYPED_TEST(DecimatorTyped, SilenceDecaysToExactZeros)
{
    using T = TypeParam;
    qelQuickDoubleHalf<T> d;
    std::vector<T> buf(4096, T(0));
    buf[0] = T(1);
    const qelAudioFloatModes floatModes;  // as the engine runs its blocks
    d.sampleDown2(buf.data(), 4096, 0);
    for (int k = 0; k < 200; k++) {
        // The buffer has to be cleared before each call, because the previous call left its output
        // in the front half.
        std::fill(buf.begin(), buf.end(), T(0));
        d.sampleDown2(buf.data(), 4096, 0);
    }
    for (int i = 0; i < 2048; i++) ASSERT_EQ(buf[i], T(0));
}

TYPED_TEST(DecimatorTyped, UpSamplingPartsStartDesigned)
{
    using T = TypeParam;
    qelQuickDoubleHalf<T> d;
    EXPECT_NEAR(d.lowPass.frequency, 21609, 0.01);
    EXPECT_EQ(d.lowPass.filterType, 4);
    EXPECT_EQ(d.heldSample[0], T(0));
    EXPECT_FALSE(d.phaseFlag[1]);
    // The half-band's first output for a unit impulse: half the product of cascade A.
    EXPECT_NEAR(d.upFilter.process(T(1), 0), 0.5 * 0.07986642623635751 * 0.5453536510711322, 1e-7);
    // Channel 1 gives zero although channel 0 has just taken an impulse, so the two histories are
    // separate.
    EXPECT_EQ(d.upFilter.process(T(0), 1), T(0));
}

// The decimation against its plain form: the stream (the initial carried zero,
// then every input) through the half-band filter sample by sample, each pair of
// outputs averaged.
TYPED_TEST(DecimatorTyped, BlocksGiveThePairedMeansOfTheFilteredStreamBitForBit)
{
    using T = TypeParam;
    std::vector<T> in = noise<T>(3000, 5);
    // The 17000 zeros after the noise bring the decaying filter tail into the comparison.
    in.resize(20000, T(0));
    qelcHalfBandFilter<T> plain;
    std::vector<T> expected;
    // Stands for the zero that a fresh channel has pending, so the first mean pairs it with in[0],
    // the next pairs in[1] with in[2], and so on. That is why output appears at even i.
    T previous = plain.process(T(0), 1);
    for (size_t i = 0; i < in.size(); ++i) {
        const T y = plain.process(in[i], 1);
        if (i % 2 == 0) expected.push_back((previous + y) * T(0.5));
        previous = y;
    }
    qelQuickDoubleHalf<T> d;
    std::vector<int> blocks;
    // Lengths run 1, 8, 57, 400, 241 and so on, at most 512, mixing odd and even blocks; the last
    // is cut to what remains.
    for (int total = 0, n = 1; total < static_cast<int>(in.size()); total += n, n = n * 7 % 512 + 1)
        blocks.push_back(std::min(n, static_cast<int>(in.size()) - total));
    const auto got = decimateInBlocks(d, in, blocks, 1);
    ASSERT_EQ(got.size(), expected.size());
    // Comparing bytes also tells -0 from +0, which == would accept as equal.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(T)), 0) << i;
}

}  // namespace
