/*
 * Holds the block runner qelWithTonestackRun to the result of inline_process, bit for bit, in
 * float and double. For each circuit one configured stack is copied twice: one copy goes through
 * the runner in passes of 64 samples, the other is stepped sample by sample. Outputs are compared
 * first and then the filter memories, so a runner that sounds right but writes its state back
 * wrongly still fails.
 */
#include "primitives/qelCircuit/qelTonestackRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The value is copied into a zeroed integer, so a float leaves the upper half at 0. Comparing
// integers tells -0 from +0.
template <typename T>
uint64_t bitsOf(T v)
{
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

template <typename T>
std::vector<T> input(unsigned seed)
{
    std::mt19937 noise(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // The last 400 samples are scaled close to the smallest normal number of the type, about
    // 1.2e-38 for float, so denormal values are part of the comparison as well.
    const double quiet = sizeof(T) == 4 ? 1e-37 : 1e-306;
    std::vector<T> x(1000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<T>(i < 600 ? u(noise) : u(noise) * quiet);
    return x;
}

// The runs over passes of 64 samples against the stack's own per-sample step,
// on channel 0, on channel 1 and on both: every output and every section's
// memories afterwards, bit for bit.
template <typename T>
void checkEveryCircuit()
{
    constexpr int P = std::is_same<T, double>::value ? 1 : 0;
    const std::vector<T> x0 = input<T>(1), x1 = input<T>(2);
    for (const TONESTACK_ID_NAME& row : g_tonestack_id_name) {
        TONESTACK_SET set;
        set.tonestackId = row.id;
        set.bass = 2.0f;
        set.mid = 7.0f;
        set.treble = 4.0f;
        qelcTonestack<T, P> stack;
        stack.setup(T(44100), &set);
        for (int mode : {0, 1, 2}) {
            SCOPED_TRACE(std::string(row.name) + (mode == 2 ? ", both channels" : ", channel " + std::to_string(mode)));
            // Both copies start with the same coefficients and memories. The stack itself is never
            // run, so each mode begins from the same state.
            qelcTonestack<T, P> run = stack, reference = stack;
            std::vector<T> y0 = x0, y1 = x1;
            // 1000 samples make 15 passes of 64 and one of 40. Each pass begins with the memories
            // the previous one stored in run, which tests the write-back at every boundary.
            for (size_t start = 0; start < x0.size(); start += 64) {
                const size_t end = std::min(x0.size(), start + 64);
                if (mode == 2) {
                    qelWithTonestackRun(run, qelBoth(), [&](auto&& step) {
                        for (size_t i = start; i < end; ++i) {
                            const qelPair<T> y = step(qelPair<T>(x0[i], x1[i]));
                            y0[i] = y.lane(0);
                            y1[i] = y.lane(1);
                        }
                    });
                } else {
                    std::vector<T>& y = mode == 0 ? y0 : y1;
                    const std::vector<T>& x = mode == 0 ? x0 : x1;
                    qelWithTonestackRun(run, mode, [&](auto&& step) {
                        for (size_t i = start; i < end; ++i) y[i] = step(x[i]);
                    });
                }
            }
            for (size_t i = 0; i < x0.size(); ++i)
                for (int c = 0; c < 2; ++c) {
                    // Skipping also leaves the reference's memories for the idle channel
                    // untouched. The comparison below therefore requires that the runner did not
                    // touch that channel either.
                    if (mode != 2 && mode != c) continue;
                    const T want = reference.inline_process((c == 0 ? x0 : x1)[i], c);
                    ASSERT_EQ(bitsOf(want), bitsOf((c == 0 ? y0 : y1)[i])) << "channel " << c << " at " << i;
                }
            for (int k = 0; k < stack.sectionCount; ++k)
                for (auto filter : {&qelcRCFilterPair<T, P>::firstFilter, &qelcRCFilterPair<T, P>::secondFilter}) {
                    const qelcGenfilter<T, P>& want = reference.pairs[k].*filter;
                    const qelcGenfilter<T, P>& got = run.pairs[k].*filter;
                    for (int c = 0; c < 2; ++c) {
                        EXPECT_EQ(bitsOf(want.x1[c]), bitsOf(got.x1[c])) << "section " << k << " channel " << c;
                        EXPECT_EQ(bitsOf(want.y1[c]), bitsOf(got.y1[c])) << "section " << k << " channel " << c;
                    }
                }
        }
    }
}

TEST(TonestackRun, EqualsTheStacksPerSampleStepOnEveryCircuit)
{
    {
        SCOPED_TRACE("float");
        checkEveryCircuit<float>();
    }
    {
        SCOPED_TRACE("double");
        checkEveryCircuit<double>();
    }
}

}  // namespace
