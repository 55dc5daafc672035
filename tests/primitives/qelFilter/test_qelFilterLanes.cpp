/*
 * Checks that filters stepped side by side in vector lanes give the same bits as each filter's own
 * per-sample step. A pool of six filters with used memories is copied; the lanes run one copy over
 * the whole input, then the scalar steps run the other over the same input. Outputs are compared
 * sample by sample, and afterwards the memories of the whole pool. The copy has to be taken before
 * the lanes run, because they change the pool they are given. The check covers both filter orders,
 * empty lanes passed through or not, and the default instruction set as well as AVX2.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "primitives/qelFilter/qelFilterRun.h"

namespace {

// Three stretches of 200 samples, one for each kind of signal in laneInput.
constexpr int kLength = 600;

// Comparing integers tells -0.0 from 0.0, which == would call equal. A float fills four of the
// eight bytes and the rest stay zero from the initialiser.
template <typename T>
uint64_t bitsOf(T v)
{
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

// Filters of several designs, their memories on both channels already run in.
template <typename T, int P>
std::vector<qelcGenfilter<T, P>> filterPool()
{
    const T rate = 48000;
    std::vector<qelcGenfilter<T, P>> pool(6);
    pool[0].setupLP(rate, T(1200), T(0.7));
    pool[1].setupHP(rate, T(180), T(0.5));
    pool[2].setupEQ(rate, T(2500), T(7), T(1.4));
    pool[3].setupLS(rate, T(300), T(-5), T(0.8));
    pool[4].setupHPm(rate, T(90), T(0), T(1));
    pool[5].setupLPm(rate, T(4000), T(-3), T(1));
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Both steps run on each channel so that the lanes start from non-zero memories and must load
    // them, not assume silence.
    for (auto& f : pool)
        for (int i = 0; i < 50; ++i)
            for (int c = 0; c < 2; ++c) {
                const T x = static_cast<T>(u(noise));
                f.inline_process_2nd_denorm(x, c);
                f.inline_process_1st_denorm(x, c);
            }
    return pool;
}

// Lane k's input: loud noise, then noise so quiet that the steps reach the
// flush, then silence with negative zeros among it.
template <typename T>
std::vector<T> laneInput(int lane)
{
    std::mt19937 noise(100 + static_cast<unsigned>(lane));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Slightly above the smallest normal values, about 1.2e-38 for float and 2.2e-308 for double,
    // so that a product with a small coefficient falls below them.
    const double quiet = sizeof(T) == 4 ? 1e-37 : 1e-306;
    std::vector<T> x(kLength);
    for (int i = 0; i < kLength; ++i) {
        const double v = u(noise);
        x[i] = i < 200 ? static_cast<T>(v) : i < 400 ? static_cast<T>(v * quiet) : (i % 3 == 0 ? T(-0.0) : T(0));
    }
    return x;
}

// A lane: a filter of the pool (or -1, none) and its channel.
struct Lane {
    int filter;
    int channel;
};

// The lanes over the inputs, out[k] lane k's results.
template <typename L, typename T, int P>
[[gnu::always_inline]] inline void runLanes(std::vector<qelcGenfilter<T, P>>& pool, const std::vector<Lane>& lanes,
                                            bool passEmpty, const std::vector<std::vector<T>>& in,
                                            std::vector<std::vector<T>>& out)
{
    // Slots past the end of the list stay null, which makes the padding lanes of a partly filled
    // register empty ones.
    qelcGenfilter<T, P>* filters[64] = {};
    int channels[64] = {};
    for (size_t k = 0; k < lanes.size(); ++k) {
        filters[k] = lanes[k].filter >= 0 ? &pool[static_cast<size_t>(lanes[k].filter)] : nullptr;
        channels[k] = lanes[k].channel;
    }
    // The lanes object ends with this function, and checkLanes reads the filters' memories
    // straight after, so they must be back in the pool by then.
    L run(filters, channels, passEmpty);
    for (int i = 0; i < kLength; ++i) {
        typename L::V x[L::kRegs];
        // Lane k sits in register k / kWidth at place k % kWidth: with four to a register, lane 5
        // is x[1][1]. Lanes beyond the list are fed zeros.
        for (int k = 0; k < L::kLanes; ++k)
            x[k / L::kWidth][k % L::kWidth] = k < static_cast<int>(lanes.size()) ? in[k][i] : T(0);
        if constexpr (L::kOrder == 1)
            run.step1st(x);
        else
            run.step2nd(x);
        for (size_t k = 0; k < lanes.size(); ++k) out[k][i] = x[k / L::kWidth][k % L::kWidth];
    }
}

// The target attribute holds for one function, so the shared body is forced inline here to be
// compiled with AVX2. Call it only after checking the processor.
template <typename L, typename T, int P>
[[gnu::target("avx2")]] void runLanesAvx2(std::vector<qelcGenfilter<T, P>>& pool, const std::vector<Lane>& lanes,
                                          bool passEmpty, const std::vector<std::vector<T>>& in,
                                          std::vector<std::vector<T>>& out)
{
    runLanes<L>(pool, lanes, passEmpty, in, out);
}

// The same body compiled for the build's default instruction set.
template <typename L, typename T, int P>
void noInlining(std::vector<qelcGenfilter<T, P>>& pool, const std::vector<Lane>& lanes, bool passEmpty,
                const std::vector<std::vector<T>>& in, std::vector<std::vector<T>>& out)
{
    runLanes<L>(pool, lanes, passEmpty, in, out);
}

// Lanes of N filters (W to a register) against each filter's own per-sample
// step, in both orders, with and without passing the empty lanes: every lane's
// results and every filter's memories afterwards, bit for bit.
template <typename T, int P, int N, int W>
void checkLanes(const std::vector<Lane>& lanes, bool avx2)
{
    ASSERT_EQ(static_cast<size_t>(N), lanes.size());
    if (avx2) {
        __builtin_cpu_init();
        // On a processor without AVX2 the check ends here without a failure, since executing those
        // instructions would stop the program.
        if (!__builtin_cpu_supports("avx2")) return;
    }
    std::vector<std::vector<T>> in;
    for (int k = 0; k < N; ++k) in.push_back(laneInput<T>(k));
    for (int order : {1, 2})
        for (bool passEmpty : {false, true}) {
            SCOPED_TRACE("order " + std::to_string(order) + (passEmpty ? ", empty lanes pass" : "") +
                         (avx2 ? ", AVX2" : ""));
            // expected is a copy of the run-in pool, so both sides start from identical
            // coefficients and memories.
            std::vector<qelcGenfilter<T, P>> pool = filterPool<T, P>(), expected = pool;
            std::vector<std::vector<T>> out(N, std::vector<T>(kLength));
            using First = qelFilterLanes<T, P, 1, N, W>;
            using Second = qelFilterLanes<T, P, 2, N, W>;
            if (avx2 && order == 1)
                runLanesAvx2<First>(pool, lanes, passEmpty, in, out);
            else if (avx2)
                runLanesAvx2<Second>(pool, lanes, passEmpty, in, out);
            else if (order == 1)
                noInlining<First>(pool, lanes, passEmpty, in, out);
            else
                noInlining<Second>(pool, lanes, passEmpty, in, out);
            for (int i = 0; i < kLength; ++i)
                for (int k = 0; k < N; ++k) {
                    const Lane& lane = lanes[k];
                    // An empty lane has a defined result only when passEmpty is set, and then it
                    // is its input, down to the sign of zero.
                    if (lane.filter < 0) {
                        if (passEmpty) {
                            ASSERT_EQ(bitsOf(in[k][i]), bitsOf(out[k][i])) << "lane " << k << " at " << i;
                        }
                        continue;
                    }
                    qelcGenfilter<T, P>& f = expected[static_cast<size_t>(lane.filter)];
                    // Lanes that share a filter use different channels, so stepping them one after
                    // the other here cannot disturb either's memories.
                    const T want = order == 1 ? f.inline_process_1st_denorm(in[k][i], lane.channel)
                                              : f.inline_process_2nd_denorm(in[k][i], lane.channel);
                    ASSERT_EQ(bitsOf(want), bitsOf(out[k][i])) << "lane " << k << " at " << i;
                }
            // Filters that no lane uses are compared too: they must still hold their run-in
            // memories, which shows that the lanes write nowhere else.
            for (size_t j = 0; j < pool.size(); ++j)
                for (int c = 0; c < 2; ++c) {
                    EXPECT_EQ(bitsOf(expected[j].x1[c]), bitsOf(pool[j].x1[c])) << "filter " << j << " channel " << c;
                    EXPECT_EQ(bitsOf(expected[j].x2[c]), bitsOf(pool[j].x2[c])) << "filter " << j << " channel " << c;
                    EXPECT_EQ(bitsOf(expected[j].y1[c]), bitsOf(pool[j].y1[c])) << "filter " << j << " channel " << c;
                    EXPECT_EQ(bitsOf(expected[j].y2[c]), bitsOf(pool[j].y2[c])) << "filter " << j << " channel " << c;
                }
        }
}

// A full register of filters on mixed channels; empty lanes among them; fewer
// filters than lanes; more filters than one register holds; one filter on both
// channels in neighbouring lanes; four doubles in one AVX register.
TEST(FilterLanes, EqualThePerSampleStepsBitForBit)
{
    {
        SCOPED_TRACE("float, four lanes");
        checkLanes<float, 0, 4, 4>({{0, 0}, {1, 1}, {2, 0}, {3, 1}}, false);
    }
    {
        SCOPED_TRACE("float, empty lanes");
        checkLanes<float, 0, 4, 4>({{0, 0}, {-1, 0}, {4, 1}, {-1, 1}}, false);
    }
    {
        SCOPED_TRACE("float, three of four lanes");
        checkLanes<float, 0, 3, 4>({{5, 1}, {4, 0}, {2, 1}}, false);
    }
    {
        SCOPED_TRACE("float, two registers");
        // Lanes 4 and 5 fall into a second register, whose other two places are padding.
        checkLanes<float, 0, 6, 4>({{0, 0}, {1, 0}, {2, 0}, {-1, 0}, {4, 1}, {5, 1}}, false);
    }
    {
        SCOPED_TRACE("double, two registers of two");
        checkLanes<double, 1, 3, 2>({{3, 0}, {-1, 0}, {1, 1}}, false);
    }
    for (bool avx2 : {false, true}) {
        SCOPED_TRACE("double, four lanes in one vector");
        checkLanes<double, 1, 4, 4>({{0, 0}, {0, 1}, {2, 0}, {2, 1}}, avx2);
    }
}

}  // namespace
