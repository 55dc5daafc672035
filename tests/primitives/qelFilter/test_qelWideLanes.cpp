// The register forms of qelWide.h and qelLanes.h against their plain forms,
// bit for bit: the range check and flush of output samples, the widening and
// narrowing of pairs, the gathers, the lane moves and the quad runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "primitives/qelBase/qelFloatModes.h"
#include "primitives/qelFilter/qelFilterRun.h"
#include "primitives/qelFilter/qelWide.h"
#include "tests/support/qvDsp.h"

namespace {

using qvdsp::bitsOf;

// Values a check of output samples must tell apart: zeros of both signs,
// denormals, the smallest normals, the bound and just past it, infinities,
// NaNs of both signs, and ordinary samples.
template <typename T>
std::vector<T> edgeValues()
{
    using L = std::numeric_limits<T>;
    const T bound = T(1e9);
    return {T(0),
            T(-0.0),
            L::denorm_min(),
            -L::denorm_min(),
            L::min() - L::denorm_min(),
            -(L::min() - L::denorm_min()),
            L::min(),
            -L::min(),
            T(2) * L::min(),
            T(0.5),
            T(-0.75),
            T(1),
            bound,
            -bound,
            std::nextafter(bound, L::infinity()),
            -std::nextafter(bound, L::infinity()),
            std::nextafter(bound, T(0)),
            L::max(),
            L::infinity(),
            -L::infinity(),
            L::quiet_NaN(),
            -L::quiet_NaN(),
            T(3.25e-3),
            T(-123456.5)};
}

// The values spread over a block, every value meeting every lane position.
template <typename T>
std::vector<T> edgeBlock(int count, int shift)
{
    const std::vector<T> e = edgeValues<T>();
    std::vector<T> x(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) x[static_cast<size_t>(i)] = e[static_cast<size_t>((i * 7 + shift) % int(e.size()))];
    return x;
}

// Entries s, s + stride, s + 2 stride, ... of the values (round the end).
template <typename T, size_t N>
void pick(const std::vector<T>& e, size_t s, size_t stride, T (&out)[N])
{
    for (size_t j = 0; j < N; ++j) out[j] = e[(s + stride * j) % e.size()];
}

template <typename T>
struct PairOf;
template <>
struct PairOf<float> {
    static constexpr int kLanes = 4;  // the float register's four lanes all checked
};
template <>
struct PairOf<double> {
    static constexpr int kLanes = 2;
};

// The register check of every lane against the plain check of that lane:
// the value and whether it was inside.
template <typename T>
void expectRegisterCheckAsPlain()
{
    constexpr int L = PairOf<T>::kLanes;
    const std::vector<T> e = edgeValues<T>();
    for (size_t s = 0; s < e.size(); ++s) {
        T lanes[L], got[L];
        pick(e, s, 5, lanes);
        int inside = -1;
        qelWide<T>::store(got, qelFlushWithin(qelWide<T>::load(lanes), T(1e9), inside));
        for (int k = 0; k < L; ++k) {
            bool in = false;
            const T want = qelFlushWithin(lanes[k], T(1e9), in);
            EXPECT_EQ(bitsOf(want), bitsOf(got[k])) << "value " << lanes[k] << " in lane " << k;
            EXPECT_EQ(in, ((inside >> k) & 1) != 0) << "value " << lanes[k] << " in lane " << k;
        }
        EXPECT_EQ(0, inside >> L);
    }
}

// The plain check itself: what passes, what leaves as +0, what is outside.
template <typename T>
void expectPlainCheck()
{
    using Lim = std::numeric_limits<T>;
    struct Case {
        T in;
        T out;
        bool inside;
    };
    const Case cases[] = {
        {T(0.5), T(0.5), true},
        {T(-0.0), T(0), true},  // a zero leaves positive, as a denormal does
        {Lim::denorm_min(), T(0), true},
        {-Lim::denorm_min(), T(0), true},
        {-Lim::min(), sizeof(T) == 4 ? -Lim::min() : T(0), true},  // a double flushes below 2^-1021
        {T(2) * Lim::min(), T(2) * Lim::min(), true},
        {T(-1e9), T(-1e9), true},
        {std::nextafter(T(1e9), Lim::infinity()), T(0), false},
        {-Lim::infinity(), T(0), false},
        {Lim::quiet_NaN(), T(0), false},
    };
    for (const Case& c : cases) {
        bool inside = !c.inside;
        const T got = qelFlushWithin(c.in, T(1e9), inside);
        EXPECT_EQ(bitsOf(c.out), bitsOf(got)) << c.in;
        EXPECT_EQ(c.inside, inside) << c.in;
    }
}

// Blocks of whole registers, with a tail, shorter than a register and empty,
// of one channel and of two interleaved: every stored sample and the flag.
template <typename T>
void expectStoreAsPlain()
{
    for (bool interleaved : {false, true})
        for (int frames : {0, 1, 2, 3, 4, 5, 7, 8, 31, 64})
            for (int shift : {0, 3, 11})
                for (bool before : {false, true}) {
                    SCOPED_TRACE(std::to_string(frames) + " frames" + (interleaved ? ", interleaved" : "") +
                                 ", shift " + std::to_string(shift) + (before ? ", flag set before" : ""));
                    const int count = interleaved ? 2 * frames : frames;
                    // One sample at shift 11 is inside: the flag stays as it was.
                    const std::vector<T> y = edgeBlock<T>(count, shift);
                    std::vector<T> left(static_cast<size_t>(frames) + 1, T(7)), right = left;
                    std::vector<T> wantLeft = left, wantRight = right;
                    bool outside = before, wantOutside = before;
                    qelFlushWithinStore(y.data(), left.data(), interleaved ? right.data() : nullptr, frames, T(1e9),
                                        outside);
                    for (int i = 0; i < count; ++i) {
                        bool in = true;
                        const T w = qelFlushWithin(y[static_cast<size_t>(i)], T(1e9), in);
                        wantOutside = wantOutside || !in;
                        if (!interleaved)
                            wantLeft[static_cast<size_t>(i)] = w;
                        else
                            ((i & 1) == 0 ? wantLeft : wantRight)[static_cast<size_t>(i / 2)] = w;
                    }
                    EXPECT_EQ(wantOutside, outside);
                    for (size_t i = 0; i < left.size(); ++i) {
                        ASSERT_EQ(bitsOf(wantLeft[i]), bitsOf(left[i])) << "left " << i;
                        ASSERT_EQ(bitsOf(wantRight[i]), bitsOf(right[i])) << "right " << i;
                    }
                }
}

// Each case with the processor's modes as the caller has them and as the
// audio blocks run (flush to zero, denormals read as zero).
template <typename F>
void inBothModes(F f)
{
    {
        SCOPED_TRACE("gradual underflow");
        f();
    }
    {
        SCOPED_TRACE("audio modes");
        qelAudioFloatModes modes;
        f();
    }
}

TEST(WideLanes, OutputCheckInRegistersEqualsThePlainCheck)
{
    inBothModes([] {
        expectPlainCheck<float>();
        expectPlainCheck<double>();
        expectRegisterCheckAsPlain<float>();
        expectRegisterCheckAsPlain<double>();
    });
}

TEST(WideLanes, CheckedStoreOfBlocksEqualsThePlainCheck)
{
    inBothModes([] {
        expectStoreAsPlain<float>();
        expectStoreAsPlain<double>();
    });
}

// Widening and narrowing of pairs against static_cast lane by lane: values
// that round, that narrow to denormals or overflow, zeros and NaNs.
TEST(WideLanes, WidenAndNarrowEqualTheScalarConversions)
{
    inBothModes([] {
        const std::vector<float> f = edgeValues<float>();
        for (size_t s = 0; s < f.size(); ++s) {
            const float a = f[s], b = f[(s + 5) % f.size()];
            const qelPairD w = qelWiden(qelPairF(a, b));
            EXPECT_EQ(bitsOf(static_cast<double>(a)), bitsOf(w.lane(0))) << a;
            EXPECT_EQ(bitsOf(static_cast<double>(b)), bitsOf(w.lane(1))) << b;
        }
        std::vector<double> d = edgeValues<double>();
        const double more[] = {1.0 + 0x1p-24, 1.0 + 0x1p-24 + 0x1p-52, 1e-40, -3e-42, 1e-46, 3.5e38, -1e39, 0.1};
        d.insert(d.end(), std::begin(more), std::end(more));
        for (size_t s = 0; s < d.size(); ++s) {
            const double a = d[s], b = d[(s + 7) % d.size()];
            float lanes[4];
            qelWide<float>::store(lanes, qelNarrow(qelPairD(a, b)));
            EXPECT_EQ(bitsOf(static_cast<float>(a)), bitsOf(lanes[0])) << a;
            EXPECT_EQ(bitsOf(static_cast<float>(b)), bitsOf(lanes[1])) << b;
            EXPECT_EQ(0u, bitsOf(lanes[2]));
            EXPECT_EQ(0u, bitsOf(lanes[3]));
        }
    });
}

template <typename T>
void expectPairsOfFive()
{
    const std::vector<T> e = edgeValues<T>();
    for (size_t s = 0; s < e.size(); ++s) {
        T a[5], b[5];
        pick(e, s, 1, a);
        pick(e, s + 1, 3, b);
        qelPair<T> got[5];
        qelPairsOfFive(a, b, got);
        for (int j = 0; j < 5; ++j) {
            const qelPair<T> want(a[j], b[j]);
            EXPECT_EQ(bitsOf(want.lane(0)), bitsOf(got[j].lane(0))) << "coefficient " << j;
            EXPECT_EQ(bitsOf(want.lane(1)), bitsOf(got[j].lane(1))) << "coefficient " << j;
        }
    }
}

TEST(WideLanes, PairsOfFiveHoldBothEntriesLaneByLane)
{
    expectPairsOfFive<float>();
    expectPairsOfFive<double>();
}

// The lane moves of four floats against the same moves on arrays.
TEST(WideLanes, LaneMovesOfFourFloats)
{
    const std::vector<float> e = edgeValues<float>();
    for (size_t s = 0; s < e.size(); ++s) {
        float a[4], b[4];
        pick(e, s, 1, a);
        pick(e, s + 9, 2, b);
        const qelPairF x = qelWide<float>::load(a), y = qelWide<float>::load(b);
        float low[4], high[4], joined[4];
        qelWide<float>::store(low, qelLowLanes(x));
        qelWide<float>::store(high, qelHighLanes(x));
        qelWide<float>::store(joined, qelLowThenHigh(x, y));
        const float wantLow[4] = {a[0], a[1], 0.0f, 0.0f}, wantHigh[4] = {a[2], a[3], a[2], a[3]};
        const float wantJoined[4] = {a[0], a[1], b[2], b[3]};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(bitsOf(wantLow[k]), bitsOf(low[k])) << "lane " << k;
            EXPECT_EQ(bitsOf(wantHigh[k]), bitsOf(high[k])) << "lane " << k;
            EXPECT_EQ(bitsOf(wantJoined[k]), bitsOf(joined[k])) << "lane " << k;
        }
    }
}

TEST(WideLanes, InterleavedQuadsOfFourBlocks)
{
    for (int n : {0, 1, 3, 4, 5, 8, 13, 64}) {
        std::vector<float> x[4];
        for (int k = 0; k < 4; ++k) x[k] = edgeBlock<float>(n, 5 * k);
        const float* const from[4] = {x[0].data(), x[1].data(), x[2].data(), x[3].data()};
        std::vector<float> quads(static_cast<size_t>(4 * n) + 4, 7.0f);
        qelInterleaveQuads(from, quads.data(), n);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(bitsOf(x[k][static_cast<size_t>(i)]), bitsOf(quads[static_cast<size_t>(4 * i + k)]))
                    << n << " samples, quad " << i << " lane " << k;
        for (size_t j = static_cast<size_t>(4 * n); j < quads.size(); ++j) EXPECT_EQ(7.0f, quads[j]);
    }
}

// A filter's memories on both channels, as bits.
std::vector<uint64_t> memoriesOf(const qelcGenfilter<float, 0>& f)
{
    std::vector<uint64_t> bits;
    for (const float* m : {f.x1, f.x2, f.y1, f.y2})
        for (int c = 0; c < 2; ++c) bits.push_back(bitsOf(m[c]));
    return bits;
}

// Filters for the quad runs, their memories on both channels run in.
std::vector<qelcGenfilter<float, 0>> quadFilters()
{
    const float rate = 48000;
    std::vector<qelcGenfilter<float, 0>> pool(3);
    pool[0].setupLP(rate, 2100.0f, 0.7f);
    pool[1].setupLS(rate, 340.0f, 6.0f, 0.7f);
    pool[2].setupEQ(rate, 1300.0f, -6.0f, 0.5f);
    std::vector<float> runIn = edgeBlock<float>(30, 0);
    for (float& x : runIn) x = std::isfinite(x) && std::abs(x) <= 1.0f ? x : 0.5f;
    for (auto& f : pool)
        for (int c = 0; c < 2; ++c) f.process2nd(runIn.data(), std::vector<float>(runIn.size()).data(), 30, c);
    return pool;
}

// The quad runs against each lane's filter stepping on its own
// (inline_process_2nd on its channel): lanes of one filter on two channels
// and of different filters on one channel, blocks of several lengths, loud,
// in the denormal range and silent with zeros of both signs: every output and
// every memory afterwards, bit for bit.
TEST(WideLanes, QuadRunEqualsEachFiltersOwnStep)
{
    struct Layout {
        int filter[4];
        int channel[4];
    };
    const Layout layouts[] = {{{0, 0, 1, 1}, {0, 1, 0, 1}}, {{2, 2, 1, 1}, {0, 1, 0, 1}}, {{0, 2, 1, 1}, {0, 0, 0, 1}}};
    for (const Layout& layout : layouts)
        for (int n : {1, 3, 4, 17, 64}) {
            SCOPED_TRACE(std::to_string(n) + " samples, filters " + std::to_string(layout.filter[0]) +
                         std::to_string(layout.filter[1]) + std::to_string(layout.filter[2]) +
                         std::to_string(layout.filter[3]));
            std::vector<qelcGenfilter<float, 0>> quads = quadFilters(), plain = quads;
            qelcGenfilter<float, 0>* const f[4] = {&quads[static_cast<size_t>(layout.filter[0])],
                                                   &quads[static_cast<size_t>(layout.filter[1])],
                                                   &quads[static_cast<size_t>(layout.filter[2])],
                                                   &quads[static_cast<size_t>(layout.filter[3])]};
            std::mt19937 noise(static_cast<unsigned>(n));
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            for (int b = 0; b < 9; ++b) {
                const double scale = b < 3 ? 1.0 : b < 6 ? 1e-39 : 0.0;
                std::vector<float> memory(static_cast<size_t>(4 * (n + 2)));
                qelFilterRunQuads run(f, layout.channel, memory.data());
                std::vector<float> in(static_cast<size_t>(4 * n));
                for (size_t j = 0; j < in.size(); ++j)
                    in[j] = scale == 0.0 ? (j % 3 == 0 ? -0.0f : 0.0f) : static_cast<float>(u(noise) * scale);
                std::copy(in.begin(), in.end(), run.inputs());
                for (int i = 0; i < n; ++i) {
                    float got[4];
                    qelWide<float>::store(got, run.step(i, run.input(i)));
                    for (int k = 0; k < 4; ++k) {
                        const float want = plain[static_cast<size_t>(layout.filter[k])].inline_process_2nd(
                            in[static_cast<size_t>(4 * i + k)], layout.channel[k]);
                        ASSERT_EQ(bitsOf(want), bitsOf(got[k])) << "block " << b << " sample " << i << " lane " << k;
                    }
                }
                run.end(n);
            }
            for (size_t j = 0; j < quads.size(); ++j) EXPECT_EQ(memoriesOf(plain[j]), memoriesOf(quads[j])) << "filter " << j;
        }
}

}  // namespace
