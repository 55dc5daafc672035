/*
 * Compares the polyphase four-times upsampler and downsampler with the direct forms, and the wide
 * vector kernels with the portable ones. Both sides get the same input in buffers that are
 * processed in place: n samples grow to 4n on the way up and shrink back to n on the way down. The
 * objects and state arrays keep their history between calls, so the tests feed runs of successive
 * blocks through them and compare the results within tolerances.
 */
#include "primitives/qelAudioPlugin/but8pole025.h"
#include "primitives/qelAudioPlugin/qelRate4Kernels.h"
#include "primitives/qelAudioPlugin/qelRate4Polyphase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The direct form: interpolation and two stages up; two stages and the mean of four down.
struct DirectDown {
    qelRate4Filter filter;
    int process(double* x0, double* x1, int n)
    {
        filter.process(x0, x1, 4 * n);
        for (double* x : {x0, x1}) {
            if (x == nullptr) continue;
            // Averaging in place works because output k is written at or before the four inputs it
            // reads: k = 1 reads 4 to 7 and writes 1.
            for (int k = 0; k < n; ++k) x[k] = (x[4 * k] + x[4 * k + 1] + x[4 * k + 2] + x[4 * k + 3]) * 0.25;
        }
        return n;
    }
};

// Collects the peak of the reference b and the largest difference from it over all blocks added.
// db() is their ratio: a difference of 1e-6 at a peak of 1 gives -120 dB. With no difference it
// returns -400 instead of taking the logarithm of zero.
struct Worst {
    double peak = 0, difference = 0;
    void add(const double* a, const double* b, int n)
    {
        for (int i = 0; i < n; ++i) {
            peak = std::max(peak, std::abs(b[i]));
            difference = std::max(difference, std::abs(a[i] - b[i]));
        }
    }
    double db() const { return difference == 0 ? -400.0 : 20.0 * std::log10(difference / peak); }
};

// Blocks of many lengths, stereo and mono, noise and a loud low sine: the
// polyphase forms answer today's direct forms within -120 dB of the peak.
TEST(Rate4Polyphase, MatchesTheDirectFormsOnEveryBlockLength)
{
    qelUpsampler4 directUp;
    DirectDown directDown;
    qelRate4Up up;
    qelRate4Down down;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const int lengths[] = {1, 3, 17, 18, 63, 64, 65, 256, 1000, 5, 0, 128};
    Worst upWorst, downWorst;
    long t = 0;
    for (int round = 0; round < 40; ++round) {
        for (int n : lengths) {
            // Rounds 3, 10, 17, 24, 31 and 38 are mono, so both forms also have to cope with a
            // channel that pauses and comes back.
            const bool mono = round % 7 == 3;
            // The four extra elements keep the vectors from being empty when n is 0.
            std::vector<double> a0(4 * static_cast<size_t>(n) + 4), a1(a0.size());
            for (int i = 0; i < n; ++i, ++t) {
                a0[i] = round % 2 ? noise(random) : 0.9 * std::sin(0.001 * static_cast<double>(t));
                a1[i] = noise(random) * 0.5;
            }
            std::vector<double> b0 = a0, b1 = a1;
            ASSERT_EQ(up.process(a0.data(), mono ? nullptr : a1.data(), n), 4 * n);
            directUp.process(b0.data(), mono ? nullptr : b1.data(), n);
            upWorst.add(a0.data(), b0.data(), 4 * n);
            upWorst.add(a1.data(), b1.data(), 4 * n);
            // Down from the same fast signal, with noise on top.
            for (int i = 0; i < 4 * n; ++i) {
                // Both forms get the same direct result, plus the same noise on the first channel;
                // otherwise the difference left by the upsamplers would count against the
                // downsamplers.
                a0[i] = b0[i] += 0.01 * noise(random);
                a1[i] = b1[i];
            }
            ASSERT_EQ(down.process(a0.data(), mono ? nullptr : a1.data(), n), n);
            directDown.process(b0.data(), mono ? nullptr : b1.data(), n);
            downWorst.add(a0.data(), b0.data(), n);
            downWorst.add(a1.data(), b1.data(), n);
        }
    }
    EXPECT_LT(upWorst.db(), -120.0);
    EXPECT_LT(downWorst.db(), -120.0);
    std::printf("polyphase against direct: up %.1f dB, down %.1f dB\n", upWorst.db(), downWorst.db());
}

TEST(Rate4Polyphase, ConstantStaysConstantAndEmptyBlocksChangeNothing)
{
    qelRate4Up up;
    qelRate4Down down;
    std::vector<double> x(4 * 256);
    // x is refilled for each block, so after the loop it holds only the last result, by which time
    // the start from silence has faded.
    for (int block = 0; block < 40; ++block) {
        std::fill(x.begin(), x.end(), 1.0);
        up.process(x.data(), nullptr, 256);
        down.process(x.data(), nullptr, 256);
    }
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(x[i], 1.0, 1e-8);  // the stages' rounded coefficients: unity within 1e-9
    x[0] = 0.5;
    EXPECT_EQ(up.process(x.data(), x.data(), 0), 0);
    EXPECT_EQ(down.process(x.data(), x.data(), 0), 0);
    EXPECT_EQ(x[0], 0.5);
}

// The wide kernels (when this processor has them) agree with the portable ones.
TEST(Rate4Polyphase, WideAndPortableKernelsAgree)
{
    using namespace qelRate4Detail;
    const Kernels* wide = wideKernels();
    if (wide == nullptr) GTEST_SKIP() << "no AVX2 with FMA here";
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> in(64 + 4 * 100);
    for (double& v : in) v = noise(random);
    // Whole groups of four outputs and the single outputs after them.
    for (int count : {100, 99, 3}) {
        std::vector<double> a(400, 0.0), b(400, 0.0);
        portableKernels().upFir(in.data() + 17, a.data(), count, coefficients());
        wide->upFir(in.data() + 17, b.data(), count, coefficients());
        for (int i = 0; i < 400; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << count << " " << i;
        portableKernels().downFir(in.data() + 64, a.data(), count, coefficients());
        wide->downFir(in.data() + 64, b.data(), count, coefficients());
        for (int i = 0; i < 100; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << count << " " << i;
    }
    // The recursions, stereo and mono, in pieces of many lengths (the state carried across).
    double stateA[kSections][kOrder][2] = {}, stateB[kSections][kOrder][2] = {};
    // The second channel is the input reversed, so swapped channels would show.
    std::vector<double> a0(in.begin(), in.begin() + 400), a1(in.rbegin(), in.rbegin() + 400);
    std::vector<double> b0 = a0, b1 = a1;
    int at = 0;
    // The pieces add up to 400. Those of 3 and 90 run in mono in the middle of the stream, so both
    // kernels have to leave the second channel's state in agreement for the stereo pieces that
    // follow.
    for (int piece : {1, 2, 5, 64, 100, 1, 3, 90, 64, 70}) {
        const bool mono = piece == 3 || piece == 90;
        portableKernels().sections(a0.data() + at, mono ? nullptr : a1.data() + at, piece, stateA, coefficients());
        wide->sections(b0.data() + at, mono ? nullptr : b1.data() + at, piece, stateB, coefficients());
        at += piece;
    }
    ASSERT_EQ(at, 400);
    for (int i = 0; i < 400; ++i) {
        EXPECT_NEAR(a0[i], b0[i], 1e-12) << i;
        EXPECT_NEAR(a1[i], b1[i], 1e-12) << i;
    }
}

// After a loud impulse, silence decays to exact zeros without passing through
// subnormal values (which would make every later step slow), in both kernels.
TEST(Rate4Polyphase, SilenceDecaysToZeroWithoutSubnormals)
{
    using namespace qelRate4Detail;
    std::vector<const Kernels*> all = {&portableKernels()};
    if (wideKernels() != nullptr) all.push_back(wideKernels());
    for (const Kernels* k : all) {
        double state[kSections][kOrder][2] = {};
        std::vector<double> x0(512), x1(512);
        long subnormal = 0;
        for (int block = 0; block < 60; ++block) {
            std::fill(x0.begin(), x0.end(), 0.0);
            std::fill(x1.begin(), x1.end(), 0.0);
            if (block == 0) x0[0] = x1[3] = 1e6;
            k->sections(x0.data(), x1.data(), 512, state, coefficients());
            // The outputs of all 60 blocks are classified, because subnormals could appear on the
            // way down and be gone by the last block.
            for (double v : x0) subnormal += std::fpclassify(v) == FP_SUBNORMAL;
            for (double v : x1) subnormal += std::fpclassify(v) == FP_SUBNORMAL;
        }
        SCOPED_TRACE(k == &portableKernels() ? "portable" : "wide");
        EXPECT_EQ(subnormal, 0);
        for (int i = 0; i < 512; ++i) {
            EXPECT_EQ(x0[i], 0.0) << i;
            EXPECT_EQ(x1[i], 0.0) << i;
        }
        // The state has to be zero too, since a tiny leftover there might not show in the outputs.
        for (auto& section : state)
            for (auto& past : section) EXPECT_TRUE(past[0] == 0.0 && past[1] == 0.0);
    }
}

}  // namespace
