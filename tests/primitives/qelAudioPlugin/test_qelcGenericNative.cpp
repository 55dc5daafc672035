#include "qelAudioPluginTestSupport.h"

#include "primitives/qelAudioPlugin/qelcEngineLevels.h"
#include "primitives/qelAudioPlugin/qelcRoadPasses.h"

#include "tests/support/qvDsp.h"
#include "tests/support/qvKnobMeasure.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace qeltest;

// Runs `total` frames of the generator through the engine in blocks (separate
// stereo buffers); answers channel 0 of the output.
template <typename E>
std::vector<float> run(E& engine, int total, int blockSize, const std::function<float(int)>& input,
                       std::vector<float>* right = nullptr)
{
    std::vector<float> out;
    std::vector<float> l(static_cast<size_t>(blockSize)), r(static_cast<size_t>(blockSize));
    std::vector<float> ol(static_cast<size_t>(blockSize)), orr(static_cast<size_t>(blockSize));
    for (int start = 0; start < total; start += blockSize) {
        const int n = std::min(blockSize, total - start);
        for (int i = 0; i < n; ++i) l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = input(start + i);
        float* in[2] = {l.data(), r.data()};
        float* o[2] = {ol.data(), orr.data()};
        engine.processReplacing32bit(in, o, n);
        out.insert(out.end(), ol.begin(), ol.begin() + n);
        if (right != nullptr) right->insert(right->end(), orr.begin(), orr.begin() + n);
    }
    return out;
}

std::function<float(int)> constant(float v)
{
    return [v](int) { return v; };
}

// Steady left and right levels through the engine in 120 blocks of 256 separate
// stereo frames; answers the last output frame.
template <typename E>
std::pair<float, float> lastFrameOfSteadyStereo(E& engine, float left, float right)
{
    std::vector<float> l(256, left), r(256, right), o0(256), o1(256);
    for (int b = 0; b < 120; ++b) {
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {o0.data(), o1.data()};
        engine.processReplacing32bit(ins, outs, 256);
    }
    return {o0[255], o1[255]};
}

template <typename P>
class GenericNative : public ::testing::Test {
protected:
    using T = typename P::first_type;
    static constexpr int Q = P::second_type::value;
    using Engine = TestEngine<T, Q>;
    void SetUp() override { qvtest::clearMessages(); }
};

TYPED_TEST_SUITE(GenericNative, Precisions);

// ---------------------------------------------------------------------------
// Skip counter and ramps (32-bit engine: the timings are in host samples)

TEST(EngineRamps, FreshEngineOutputsTheSlowSkipRamp)
{
    Engine32 engine;
    engine.insertModuleLast(Engine32::kPass);
    const std::vector<float> out = run(engine, 24000, 512, constant(0.5f));
    int firstSound = -1;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0f) {
            firstSound = static_cast<int>(i);
            break;
        }
    // The output gain climbs from -1 by 0.0001 per sample: silent for about
    // 10000 samples, then a straight line to 0.5 over about 10000 more.
    EXPECT_NEAR(firstSound, 10000, 2);
    for (int i : {12000, 15000, 18000}) EXPECT_NEAR(out[static_cast<size_t>(i)], 0.5 * (i - 10000) * 0.0001, 2e-4) << i;
    const double slope = (out[17000] - out[13000]) / 4000.0;
    EXPECT_NEAR(slope, 0.5 * 0.0001, 1e-7);
    for (size_t i = 20010; i < out.size(); ++i) ASSERT_EQ(out[i], 0.5f) << i;
}

TEST(EngineRamps, FastSkipSilencesTwentySamplesAndRampsInTwentyMore)
{
    Engine32 engine;
    engine.insertModuleLast(Engine32::kPass);
    run(engine, 25600, 512, constant(0.5f));
    engine.doSkipProcessing(true, false);
    engine.dontSkipProcessing();
    const std::vector<float> out = run(engine, 512, 512, constant(0.5f));
    // Output ramp from -1 by 0.05; the chain's input ramps in from 0 by 0.001 (float steps).
    float inRamp = 0.0f, outRamp = -1.0f;
    for (int i = 0; i < 200; ++i) {
        const double expected = 0.5 * inRamp * std::max(0.0f, outRamp);
        if (i < 20) {
            ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
        }
        ASSERT_NEAR(out[static_cast<size_t>(i)], expected, 1e-6) << i;
        inRamp += 0.001f;
        if (outRamp < 1.0f) {
            outRamp += 0.05f;
            if (outRamp >= 1.0f) outRamp = 1.0f;
        }
    }
    EXPECT_EQ(outRamp, 1.0f);
    EXPECT_GT(out[40], 0.0f);
}

// A module at gain 0.5 on a steady 0.5: 0.25 while it runs, 0.5 once bypassed.
TEST(EngineRamps, EnableSwitchFadesOutThenTheChainFollowsBehindTheFastRamp)
{
    Engine32 engine;
    engine.insertModuleLast(Engine32::kPass);
    auto* module = engine.moduleAt(0);
    module->record.gain = 0.5f;
    EXPECT_EQ(run(engine, 25600, 512, constant(0.5f)).back(), 0.25f);
    const int fade = static_cast<int>(std::round(0.005 * 44100.0));
    struct Step {
        bool on;
        float before;
        float after;
    } steps[] = {{false, 0.25f, 0.5f}, {true, 0.5f, 0.25f}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.on ? "on" : "off");
        const int blocksBefore = module->blocks;
        // Readers see the switch at once; nothing waits and no skip is left raised.
        EXPECT_TRUE(module->paramToCore(QEL_PARAM_ENABLE, s.on));
        EXPECT_EQ(module->isEnabled(), s.on);
        EXPECT_EQ(engine.getSkipCount(), 0);
        // The next block still runs the chain as it was and fades it out.
        const std::vector<float> out = run(engine, 512, 512, constant(0.5f));
        EXPECT_EQ(module->blocks, blocksBefore + (s.on ? 0 : 1));
        EXPECT_NEAR(out[0], s.before, 1e-3);
        for (int i = 1; i < 512; ++i) ASSERT_LE(out[static_cast<size_t>(i)], out[static_cast<size_t>(i - 1)]) << i;
        for (int i = fade; i < 512; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
        // Then the fast skip's twenty silent samples, and the sound comes back
        // with the chain following the switch.
        const std::vector<float> back = run(engine, 4096, 512, constant(0.5f));
        for (int i = 0; i < 20; ++i) ASSERT_EQ(back[static_cast<size_t>(i)], 0.0f) << i;
        EXPECT_GT(back[100], 0.0f);
        EXPECT_EQ(back.back(), s.after);
        EXPECT_EQ(module->blocks, blocksBefore + (s.on ? 8 : 1));
    }
}

TEST(EngineRamps, FromZeroStartsTheSlowRampAtOnce)
{
    Engine32 engine;
    engine.insertModuleLast(Engine32::kPass);
    run(engine, 25600, 512, constant(0.5f));
    engine.doSkipProcessing(false, true);
    engine.dontSkipProcessing();
    const std::vector<float> out = run(engine, 4096, 512, constant(0.5f));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_GT(out[1], 0.0f);
    EXPECT_NEAR(out[3000], 0.5 * 0.3, 1e-3);
}

TEST(EngineRamps, OutputStaysSilentUntilEverySkipIsLowered)
{
    Engine32 engine;
    engine.insertModuleLast(Engine32::kPass);
    run(engine, 25600, 512, constant(0.5f));
    engine.doSkipProcessing(true, false);
    engine.doSkipProcessing(true, false);
    engine.dontSkipProcessing();
    for (float v : run(engine, 2048, 512, constant(0.5f))) ASSERT_EQ(v, 0.0f);
    engine.dontSkipProcessing();
    const std::vector<float> out = run(engine, 512, 512, constant(0.5f));
    EXPECT_GT(out[100], 0.0f);
}

TEST(EngineRamps, ScheduledFadeOutWaitsForABlockThatRunsTheChain)
{
    Engine32 engine;
    engine.insertModuleLast(Engine32::kPass);
    run(engine, 25600, 512, constant(0.5f));
    engine.doSkipProcessing(true, false);
    engine.scheduleFadeWholeChunk(false);
    for (float v : run(engine, 512, 512, constant(0.5f))) ASSERT_EQ(v, 0.0f);
    engine.dontSkipProcessing();
    const std::vector<float> out = run(engine, 512, 512, constant(0.5f));
    // Input ramp, the fade on the chain's input and again on its output, the fast output ramp.
    float inRamp = 0.0f, fade = 1.0f, outRamp = -1.0f;
    for (size_t i = 0; i < 512; ++i) {
        const double expected = 0.5 * inRamp * fade * fade * std::max(0.0f, outRamp);
        ASSERT_NEAR(out[i], expected, 1e-6) << i;
        inRamp += 0.001f;
        fade -= 1.0f / 512.0f;
        outRamp = std::min(1.0f, outRamp + 0.05f);
    }
    run(engine, 1024, 512, constant(0.5f));
    EXPECT_EQ(run(engine, 512, 512, constant(0.5f))[511], 0.5f);  // one block only
}

// ---------------------------------------------------------------------------
// Limiter

TEST(EngineLimiter, PeakOfOnePointFiveLeavesAtThreeQuartersFromItsSampleOn)
{
    Engine32 engine;
    engine.insertModuleLast(Engine32::kPass);
    run(engine, 25600, 512, constant(0.5f));
    engine.enableLimiter(true);
    const std::vector<float> out = run(engine, 512, 512, [](int i) { return i == 100 ? 1.5f : 0.5f; });
    const float s = 3.1415f / 100.0f;
    float phi = 0.0f;
    for (int i = 0; i < 100; ++i) {
        const double c = (std::cos(static_cast<double>(phi)) + 1.0) * 0.5;
        const double gain = c * 1.0 + (1.0 - c) * 0.5;
        ASSERT_NEAR(out[static_cast<size_t>(i)], 0.5 * gain, 1e-6) << i;
        phi += s;
    }
    EXPECT_EQ(out[100], 0.75f);
    for (size_t i = 101; i < 512; ++i) ASSERT_EQ(out[i], 0.25f) << i;
    EXPECT_EQ(engine.getCurrentLimiting(), 1.0f);
}

TEST(EngineLimiter, PeakExactlyAtTheThresholdTakesTheReleasePath)
{
    Engine32 engine;
    engine.insertModuleLast(Engine32::kPass);
    run(engine, 25600, 512, constant(0.5f));
    engine.enableLimiter(true);
    const std::vector<float> out = run(engine, 512, 512, constant(0.75f));
    EXPECT_EQ(out[511], 0.75f);  // gain 1: untouched
    EXPECT_EQ(engine.getCurrentLimiting(), 0.0f);
    engine.enableLimiter(false);
    run(engine, 512, 512, constant(0.5f));
    EXPECT_EQ(engine.getCurrentLimiting(), 0.0f);
}

// ---------------------------------------------------------------------------
// Block passes: every instruction set's fused passes answer the plain loops
// at every length and offset (the tails after the last whole vector and the
// last group of four included), for both types.

template <typename T>
void checkBlockPasses(const qelcEngine::qelcRoadPasses<T>& passes)
{
    std::vector<T> data(160);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<T>((static_cast<double>(i % 13) - 6.5) * 0.01 * (i % 3 == 0 ? -1 : 1));
    const auto plainPeak = [](const std::vector<T>& x, T start) {
        for (T v : x)
            if (std::abs(v) > start) start = std::abs(v);
        return start;
    };
    for (int offset = 0; offset < 3; ++offset) {
        for (int n = 0; n <= 80; ++n) {
            SCOPED_TRACE(::testing::Message() << "offset " << offset << " n " << n << " size " << sizeof(T));
            const std::vector<T> x(data.begin() + offset, data.begin() + offset + n);
            const T* add = data.data() + 3;
            // Gains (1 leaves the samples alone) and the noise, element by element, and
            // the peak after them: the largest magnitude, anywhere, a negative one too.
            for (T gain : {T(1), T(0.7), T(-2)}) {
                std::vector<T> scaled = x;
                std::vector<T> expected = x;
                for (T& v : expected) v *= gain;
                EXPECT_EQ(passes.scalePeak(scaled.data(), n, gain, T(0.001)), plainPeak(expected, T(0.001)));
                EXPECT_EQ(scaled, expected);
            }
            std::vector<T> added = x, expected = x;
            for (int i = 0; i < n; ++i) expected[static_cast<size_t>(i)] += add[i];
            EXPECT_EQ(passes.addPeak(added.data(), add, n, T(0.001)), plainPeak(expected, T(0.001)));
            EXPECT_EQ(added, expected);
            std::vector<T> folded = x, mean = x;
            for (int i = 0; i < n; ++i) mean[static_cast<size_t>(i)] = T(0.5) * (x[static_cast<size_t>(i)] + add[i]);
            passes.mean(folded.data(), add, n);
            EXPECT_EQ(folded, mean);
            // A large start stays; a NaN never becomes the peak; a large sample anywhere does.
            std::vector<T> y = x;
            EXPECT_EQ(passes.scalePeak(y.data(), n, T(1), T(5)), T(5));
            for (int at = 0; at < n; at += 5) {
                y = x;
                y[static_cast<size_t>(at)] = T(-0.9);
                EXPECT_EQ(passes.scalePeak(y.data(), n, T(1), T(0.001)), T(0.9)) << "at " << at;
                y[static_cast<size_t>(at)] = std::numeric_limits<T>::quiet_NaN();
                std::vector<T> rest = x;
                rest.erase(rest.begin() + at);
                EXPECT_EQ(passes.scalePeak(y.data(), n, T(1), T(0.001)), plainPeak(rest, T(0.001))) << "at " << at;
            }
            // Finite checks: the chain's, and the input copy's, which copies all the same.
            EXPECT_TRUE(passes.allFinite(x.data(), n));
            std::vector<float> host(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                host[static_cast<size_t>(i)] = static_cast<float>(x[static_cast<size_t>(i)]) * 3;
            std::vector<T> in(static_cast<size_t>(n) + 1, T(5));
            EXPECT_TRUE(passes.copyInChecked(host.data(), in.data(), n));
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(in[static_cast<size_t>(i)], static_cast<T>(host[static_cast<size_t>(i)]));
            EXPECT_EQ(in[static_cast<size_t>(n)], T(5));  // nothing written past the end
            for (int bad = 0; bad < n; bad += 7)
                for (T v : {std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
                            std::numeric_limits<T>::quiet_NaN()}) {
                    y = x;
                    y[static_cast<size_t>(bad)] = v;
                    EXPECT_FALSE(passes.allFinite(y.data(), n)) << "at " << bad;
                    std::vector<float> badHost = host;
                    badHost[static_cast<size_t>(bad)] = static_cast<float>(v);
                    EXPECT_FALSE(passes.copyInChecked(badHost.data(), in.data(), n)) << "at " << bad;
                    EXPECT_TRUE(std::isnan(in[static_cast<size_t>(bad)]) || std::isinf(in[static_cast<size_t>(bad)]));
                }
            std::vector<float> out(static_cast<size_t>(n) + 1, 5.0f);
            passes.copyOut(x.data(), out.data(), n);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(out[static_cast<size_t>(i)], static_cast<float>(x[static_cast<size_t>(i)]));
            EXPECT_EQ(out[static_cast<size_t>(n)], 5.0f);
        }
    }
}

template <typename T>
void checkEveryInstructionSet()
{
    using Passes = qelcEngine::qelcRoadPasses<T>;
    checkBlockPasses(Passes::portable());
    if (Passes::wide() != nullptr) checkBlockPasses(*Passes::wide());
    EXPECT_TRUE(&Passes::chosen() == &Passes::portable() || &Passes::chosen() == Passes::wide());
}

TEST(EngineBlockPasses, AnswerThePlainLoops)
{
    checkEveryInstructionSet<float>();
    checkEveryInstructionSet<double>();
}

// Interleaved pairs: split into two buffers and joined back in place.
template <typename T>
void checkPairs()
{
    for (int n = 0; n <= 40; ++n) {
        SCOPED_TRACE(::testing::Message() << "n " << n << " size " << sizeof(T));
        std::vector<float> pairs(2 * static_cast<size_t>(n) + 1, 5.0f);
        for (int i = 0; i < 2 * n; ++i) pairs[static_cast<size_t>(i)] = static_cast<float>(i) - 0.25f;
        std::vector<T> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
        qelcEngine::splitPairs(pairs.data(), left.data(), right.data(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(left[static_cast<size_t>(i)], static_cast<T>(2 * i) - T(0.25));
            EXPECT_EQ(right[static_cast<size_t>(i)], static_cast<T>(2 * i + 1) - T(0.25));
        }
        qelcEngine::joinPairs(right.data(), left.data(), pairs.data(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(pairs[2 * static_cast<size_t>(i)], static_cast<float>(2 * i + 1) - 0.25f);
            EXPECT_EQ(pairs[2 * static_cast<size_t>(i) + 1], static_cast<float>(2 * i) - 0.25f);
        }
        EXPECT_EQ(pairs[2 * static_cast<size_t>(n)], 5.0f);
    }
}

TEST(EngineBlockPasses, PairsSplitAndJoin)
{
    checkPairs<float>();
    checkPairs<double>();
}

// ---------------------------------------------------------------------------
// Audio path (both engines)

TYPED_TEST(GenericNative, MonoSeparateBlockNeverLeavesAStaleOutput)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    std::vector<float> in(512, 0.5f), o0(512, 777.0f), o1(512, 777.0f);
    for (int b = 0; b < 80; ++b) {
        float* ins[2] = {in.data(), nullptr};
        float* outs[2] = {o0.data(), o1.data()};
        engine.processReplacing32bit(ins, outs, 512);
    }
    EXPECT_EQ(engine.getBlockChannels(), 1);
    EXPECT_NEAR(o0[511], 0.5f, 1e-5);
    EXPECT_EQ(o1, o0);
    EXPECT_EQ(engine.moduleAt(0)->lastChannelCount, 1);
}

TYPED_TEST(GenericNative, NoInputLayoutLeavesAStaleOutput)
{
    // Which input pointers the host passes, and what each output must then hold:
    // the processed channel (1), its copy or silence (0), never what was left there.
    struct Case {
        const char* what;
        bool left, right;
        float expectLeft, expectRight;
    };
    const Case cases[] = {
        {"no inputs", false, false, 0.0f, 0.0f},
        {"right only", false, true, 0.0f, 0.5f},
        {"left only", true, false, 0.5f, 0.5f},
        {"both", true, true, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        typename TestFixture::Engine engine;
        engine.insertModuleLast(TestFixture::Engine::kPass);
        std::vector<float> in(512, 0.5f), o0(512), o1(512);
        for (int b = 0; b < 80; ++b) {
            std::fill(o0.begin(), o0.end(), 777.0f);
            std::fill(o1.begin(), o1.end(), 777.0f);
            float* ins[2] = {c.left ? in.data() : nullptr, c.right ? in.data() : nullptr};
            float* outs[2] = {o0.data(), o1.data()};
            engine.processReplacing32bit(ins, outs, 512);
            for (size_t i = 0; i < 512; ++i) {
                ASSERT_NE(o0[i], 777.0f) << c.what << " block " << b << " sample " << i;
                ASSERT_NE(o1[i], 777.0f) << c.what << " block " << b << " sample " << i;
            }
        }
        EXPECT_NEAR(o0[511], c.expectLeft, 1e-5) << c.what;
        EXPECT_NEAR(o1[511], c.expectRight, 1e-5) << c.what;
    }
}

TYPED_TEST(GenericNative, InterleavedStereoIsProcessedInPlace)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    engine.moduleAt(0)->record.gain = 0.5f;
    std::vector<float> buffer(2 * 256);
    for (int b = 0; b < 120; ++b) {
        for (int i = 0; i < 256; ++i) {
            buffer[static_cast<size_t>(2 * i)] = 0.4f;
            buffer[static_cast<size_t>(2 * i + 1)] = -0.8f;
        }
        engine.processReplacing32bit(buffer.data(), 256, 2);
    }
    EXPECT_NEAR(buffer[510], 0.2f, 1e-5);
    EXPECT_NEAR(buffer[511], -0.4f, 1e-5);
}

TYPED_TEST(GenericNative, StereoBlockThroughAMonoModuleLeavesTheAverageOnBothChannels)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kMono);
    const auto [left, right] = lastFrameOfSteadyStereo(engine, 0.6f, 0.2f);
    EXPECT_NEAR(left, 0.4f, 1e-5);
    EXPECT_EQ(left, right);
    EXPECT_EQ(engine.moduleAt(0)->lastChannelCount, 1);
}

TYPED_TEST(GenericNative, ChainMonoHandsEveryModuleOneChannel)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    engine.setChainMono(true);
    const auto [left, right] = lastFrameOfSteadyStereo(engine, 0.6f, 0.2f);
    EXPECT_NEAR(left, 0.4f, 1e-5);
    EXPECT_EQ(left, right);
    EXPECT_EQ(engine.moduleAt(0)->lastChannelCount, 1);
}

TYPED_TEST(GenericNative, SilenceBypassesTheChainOnceTheOutputMeterHasFallen)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    run(engine, 25600, 512, constant(0.5f));
    run(engine, 512 * 200, 512, constant(0.0f));  // the output meter decays below -80 dB
    const int blocks = engine.moduleAt(0)->blocks;
    const std::vector<float> out = run(engine, 2048, 512, constant(0.0f));
    EXPECT_EQ(engine.moduleAt(0)->blocks, blocks);
    for (float v : out) ASSERT_LE(std::fabs(v), 5.12e-18f);
    run(engine, 512, 512, constant(0.5f));
    EXPECT_EQ(engine.moduleAt(0)->blocks, blocks + 1);
}

// The chain's levels turned while a tone plays, written before each
// 256-frame block, sound as the same turn written before every frame: no more
// than -70 dB added above 2 kHz (see qvdsp::addedAboveDb); the level standing
// after the turn is the level law's exactly.
TYPED_TEST(GenericNative, ChainLevelsTurnedWhilePlayingDoNotCrackle)
{
    constexpr int kSteady = 11264, kSweep = 44100, kLength = kSteady + kSweep + kSteady;
    const auto tone = [](int n) { return static_cast<float>(0.25 * std::sin(2 * M_PI * 110.0 * n / 44100.0)); };
    for (const bool input : {false, true}) {
        const auto sweep = [&](int block) {
            typename TestFixture::Engine engine;
            engine.insertModuleLast(TestFixture::Engine::kPass);
            std::vector<float> out;
            for (int start = 0; start < kLength; start += block) {
                const double t = std::clamp(static_cast<double>(start - kSteady) / kSweep, 0.0, 1.0);
                engine.setChainHeaderLevelDb(static_cast<typename TestFixture::T>(-20.0 + 30.0 * t), input, false);
                const std::vector<float> y = run(engine, std::min(block, kLength - start), block,
                                                 [&](int n) { return tone(start + n); });
                out.insert(out.end(), y.begin(), y.end());
            }
            return out;
        };
        const std::vector<float> frames = sweep(1), blocks = sweep(256);
        const double added = qvdsp::addedAboveDb(blocks, frames, kSteady + 2048, kSteady + kSweep, 2000.0, 44100.0);
        std::printf("[ measure  ] chain %s level -20 to +10 dB: added above 2 kHz %.1f dB\n", input ? "input" : "output",
                    added);
        EXPECT_LE(added, -70.0) << (input ? "input" : "output");
        float peak = 0;
        for (int n = kLength - 2048; n < kLength; ++n) peak = std::max(peak, std::fabs(blocks[static_cast<size_t>(n)]));
        EXPECT_NEAR(peak, 0.25 * std::exp(10.0 / 8.656), 1e-3) << (input ? "input" : "output");
    }
}

TYPED_TEST(GenericNative, InputAndOutputLevelsFollowTheLevelLaw)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    EXPECT_TRUE(engine.paramToCoreDefault(QEL_PARAM_CHAIN_OUTPUT, 6.0f));
    EXPECT_FALSE(engine.paramToCoreDefault(27, 6.0f));
    float level = 0;
    EXPECT_TRUE(engine.paramFromCoreDefault(QEL_PARAM_CHAIN_OUTPUT, level));
    EXPECT_EQ(level, 6.0f);
    const std::vector<float> out = run(engine, 25600, 512, constant(0.25f));
    EXPECT_NEAR(out.back(), 0.25 * std::exp(6.0 / 8.656), 1e-4);
    RecordingEditor editor;
    engine.setEditor(&editor);
    engine.setChainHeaderLevelDb(static_cast<typename TestFixture::T>(kQelMinusInfDb), true, true);
    EXPECT_EQ(editor.reflects, 1);
    // The level falls over its 10 ms ramp; then the 64-bit engine's filters ring out.
    const std::vector<float> silent = run(engine, 1024, 512, constant(0.25f));
    EXPECT_NEAR(silent[441 + 300], 0.0f, 1e-12);
    engine.setEditor(nullptr);
}

TYPED_TEST(GenericNative, InputNormalisingMovesATenthOfTheWayPerBlock)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    run(engine, 25600, 512, constant(0.5f));
    engine.setChainHeaderLevelDb(0, true, false);
    engine.resetNormalizeInput();
    engine.doNormalizeInput(true);
    run(engine, 512, 512, constant(0.5f));
    const double target = -3.0 + 8.656 * std::log(2.0);
    EXPECT_NEAR(engine.getChainHeaderLevelDb(true), 0.1 * target, 1e-4);
    run(engine, 512 * 200, 512, constant(0.5f));
    EXPECT_NEAR(engine.getChainHeaderLevelDb(true), target, 1e-3);
    engine.doNormalizeInput(false);
}

TYPED_TEST(GenericNative, MetersReportTheLevelLawAndClampTheOutputMeter)
{
    typename TestFixture::Engine engine;
    EXPECT_EQ(engine.getCurrentDacLevelDb(), kQelMinusInfDb);
    engine.insertModuleLast(TestFixture::Engine::kPass);
    run(engine, 80000, 512, constant(0.5f));
    EXPECT_NEAR(engine.getCurrentDacLevelDb(), 8.656 * std::log(0.5), 0.01);
    EXPECT_NEAR(engine.getCurrentOutputLevelDb(), 8.656 * std::log(0.5), 0.01);
    engine.setChainHeaderLevelDb(40, false, false);  // gain about 101: the meter climbs past 1000
    run(engine, 80000, 512, constant(50.0f));
    EXPECT_NEAR(engine.getCurrentOutputLevelDb(), 8.656 * std::log(1000.0), 0.01);
}

// A change of rate swaps in a twin of every module, prepared once at the new rate.
TYPED_TEST(GenericNative, SampleRateChangesRepareEveryModuleOnce)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    LogCapture log;
    engine.setExternalSampleRate(48000.0f);
    auto* m = engine.moduleAt(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->prepares, 1);
    EXPECT_TRUE(m->isPrepared());
    EXPECT_EQ(log.countContaining("Switching samplerate from 44100.000000 Hz to 48000.000000 Hz"), 1);
    engine.setExternalSampleRate(48000.0f);
    EXPECT_EQ(engine.moduleAt(0), m);
    EXPECT_EQ(m->prepares, 1);
    EXPECT_EQ(engine.getInternalSampleRate(), TestFixture::Q == 1 ? 192000.0f : 48000.0f);
}

// A change of rate takes the modules it replaces down after the swap, with the
// engine's lock free (no block waits for them); a module that gets no twin (its
// name is not in the stock) is prepared again in place, at the new rate.
TYPED_TEST(GenericNative, SampleRateChangesTakeTheReplacedModulesDownWithoutTheLock)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    auto* unlisted = new TestModule<typename TestFixture::T, TestFixture::Q>(&engine, "unlisted");
    unlisted->postCtor();
    {
        std::lock_guard<qelEngineLock> guard(engine.getCriticalSectionGUI());
        engine.injectModuleCoreInList(unlisted, engine.getModules(), 1, engine.getParamMap());
    }
    ASSERT_TRUE(unlisted->isPrepared());
    auto* original = engine.moduleAt(0);
    std::atomic<int> lockFree{-1};
    original->lockFreeAtUnprepare = &lockFree;
    engine.setExternalSampleRate(48000.0f);
    EXPECT_EQ(lockFree.load(), 1) << "the replaced module was taken down under the engine's lock";
    EXPECT_NE(engine.moduleAt(0), original);
    EXPECT_TRUE(engine.moduleAt(0)->isPreparedForRate());
    ASSERT_EQ(engine.moduleAt(1), unlisted) << "no twin can be made of it";
    EXPECT_EQ(unlisted->unprepares, 1);
    EXPECT_EQ(unlisted->prepares, 2);
    EXPECT_TRUE(unlisted->isPreparedForRate());
    EXPECT_EQ(engine.getSkipCount(), 0);
}

// The chain's settings copied in pieces are those of one moment, while another
// thread writes and blocks run: a writer sets the gain of the first module, then
// of the second, to 1, 2, 3, ... so at any moment the first is the second or one
// above it; every copy must find that.
TYPED_TEST(GenericNative, ChainSettingsCopiedInPiecesAreThoseOfOneMoment)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    engine.insertModuleLast(TestFixture::Engine::kPass);
    auto* first = engine.moduleAt(0);
    auto* second = engine.moduleAt(1);
    std::atomic<bool> done{false};
    std::atomic<long> writes{0};
    std::thread writer([&] {
        for (int v = 1; !done.load(); ++v) {
            first->paramToCore(kGainId, static_cast<float>(v % 1000) * 1e-3f);
            second->paramToCore(kGainId, static_cast<float>(v % 1000) * 1e-3f);
            writes.fetch_add(1);
        }
    });
    std::thread audio([&] {
        while (!done.load()) run(engine, 64, 64, constant(0.25f));
    });
    while (writes.load() < 10) std::this_thread::yield();
    int inconsistent = 0;
    for (int copy = 0; copy < 10000; ++copy) {
        std::vector<float> gains;
        engine.copyChainSettings([&](auto&) { gains.clear(); },
                                 [&](auto* module, size_t) {
                                     gains.push_back(static_cast<TestModule<typename TestFixture::T,
                                                                            TestFixture::Q>*>(module)
                                                         ->record.gain.getNative());
                                 });
        ASSERT_EQ(gains.size(), 2u);
        const long a = std::lround(gains[0] * 1e3f), b = std::lround(gains[1] * 1e3f);
        if (a != b && a != (b + 1) % 1000) ++inconsistent;
    }
    done.store(true);
    writer.join();
    audio.join();
    EXPECT_EQ(inconsistent, 0);
}

// The twin swap's phases, one at a time.
template <typename T, int Q>
class TwinPhaseEngine : public TestEngine<T, Q> {
public:
    using Base = qelcGenericNative<T, Q>;
    using typename Base::TwinRound;
    using Base::copyForTwins;
    using Base::prepareTwins;
    using Base::swapTwins;
};

// The copy holds queued writes back (preparingTwins) until the swap; the twins are
// prepared with the settings copied while the chain stays as it was; the swap
// puts a twin in its original's place only where the chain, and the original's
// settings, are as they were at the copy, and names an original whose settings
// changed for another round.
TYPED_TEST(GenericNative, TwinsReplaceTheirOriginalsOnlyWhereTheChainIsAsCopied)
{
    using E = TwinPhaseEngine<typename TestFixture::T, TestFixture::Q>;
    using Module = qelcModuleCore<typename TestFixture::T, TestFixture::Q>;
    enum class Meanwhile { nothing, chainEdited, settingWritten };
    for (const Meanwhile meanwhile : {Meanwhile::nothing, Meanwhile::chainEdited, Meanwhile::settingWritten}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        E engine;
        engine.insertModuleLast(E::kPass);
        engine.insertModuleLast(E::kPass);
        engine.moduleAt(0)->paramToCore(kGainId, 0.25f);
        const std::vector<Module*> originals = engine.getModules();
        typename E::TwinRound round;
        engine.copyForTwins(round, false, nullptr);
        ASSERT_EQ(round.twins.size(), 2u);
        EXPECT_TRUE(engine.preparingTwins());
        engine.prepareTwins(round);
        for (const auto& t : round.twins) {
            ASSERT_NE(t.twin, nullptr);
            EXPECT_TRUE(t.twin->isPrepared());
        }
        EXPECT_EQ(engine.getModules(), originals) << "the chain is left alone until the swap";
        if (meanwhile == Meanwhile::chainEdited) engine.insertModuleLast(E::kPass);
        if (meanwhile == Meanwhile::settingWritten) engine.moduleAt(1)->paramToCore(kGainId, 0.5f);
        std::vector<Module*> again;
        engine.swapTwins(round, false, false, again);
        EXPECT_FALSE(engine.preparingTwins());
        const std::vector<Module*> twins = {round.twins[0].twin, round.twins[1].twin};
        switch (meanwhile) {
        case Meanwhile::nothing:
            EXPECT_EQ(engine.getModules(), twins);
            EXPECT_EQ(round.removed, originals);
            EXPECT_FLOAT_EQ(engine.moduleAt(0)->record.gain.getNative(), 0.25f);
            EXPECT_TRUE(again.empty());
            break;
        case Meanwhile::chainEdited:
            EXPECT_EQ(engine.getModules()[0], originals[0]);
            EXPECT_EQ(engine.getModules()[1], originals[1]);
            EXPECT_EQ(round.removed, twins);
            EXPECT_TRUE(again.empty()) << "the originals are prepared for the rate";
            break;
        case Meanwhile::settingWritten:
            EXPECT_EQ(engine.getModules(), (std::vector<Module*>{twins[0], originals[1]}));
            EXPECT_EQ(round.removed, (std::vector<Module*>{originals[0], twins[1]}));
            EXPECT_EQ(again, (std::vector<Module*>{originals[1]}));
            EXPECT_FLOAT_EQ(engine.moduleAt(1)->record.gain.getNative(), 0.5f);
            break;
        }
        engine.disposeModules(round.removed);
    }
}

// A module prepared outside the chain (a twin for a stream start or a reset)
// leaves the engine's skip alone: only a module prepared in the chain silences
// the blocks while it prepares (an insert skips for its own edit, a change of
// rate for the whole change).
TYPED_TEST(GenericNative, OnlyAModulePreparedInTheChainSkipsTheBlocks)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    engine.prepareProcessing();
    EXPECT_EQ(engine.moduleAt(0)->skipWhilePrepared, 0) << "a twin for a stream start";
    engine.setExternalSampleRate(48000.0f);
    EXPECT_EQ(engine.moduleAt(0)->skipWhilePrepared, 1) << "a twin for the new rate, the chain silent";
    engine.moduleAt(0)->unprepare();
    engine.moduleAt(0)->prepare();
    EXPECT_EQ(engine.moduleAt(0)->skipWhilePrepared, 1) << "prepared in the chain";
    EXPECT_EQ(engine.getSkipCount(), 0);
}

TYPED_TEST(GenericNative, PrepareProcessingFallsBackToTwoChannelsAndKeepsAGivenRate)
{
    typename TestFixture::Engine engine;
    engine.setExternalSampleRate(48000.0f);
    engine.insertModuleLast(TestFixture::Engine::kPass);
    EXPECT_TRUE(engine.prepareProcessing());
    EXPECT_EQ(engine.getBlockChannels(), 2);
    EXPECT_EQ(engine.getExternalSampleRate(), 48000.0f);
    EXPECT_EQ(engine.moduleAt(0)->prepares, 1);
    engine.unprepareProcessing();
    EXPECT_FALSE(engine.moduleAt(0)->isPrepared());
}

TYPED_TEST(GenericNative, ZeroSampleBlockWritesNothing)
{
    typename TestFixture::Engine engine;
    float a = 3.0f, b = 4.0f;
    float* ins[2] = {&a, nullptr};
    float* outs[2] = {&b, nullptr};
    engine.processReplacing32bit(ins, outs, 0);
    EXPECT_EQ(b, 4.0f);
}

// The line is written off the audio thread: by the engine's worker or, at the
// latest, when the stream stops.
TEST(EngineQuality, ChunkSizeIsReportedAtTheInternalRate)
{
    Engine64 engine;
    LogCapture log;
    run(engine, 256, 256, constant(0.1f));
    engine.OnStopStream();
    EXPECT_EQ(log.countContaining("Chunk size is now 1024 samples"), 1);
}

// ---------------------------------------------------------------------------
// Four-times oversampling (64-bit engine)

// Direct-path gain of the oversampled road at f cycles per host sample: linear
// interpolation, two up- and two down-sampling filter stages, mean of four.
double oversampledGainDb(double f)
{
    const double w = 2 * M_PI * f / 4;  // at the internal rate
    const std::complex<double> z = std::polar(1.0, -w);
    const double b[9] = {1, 8, 28, 56, 70, 56, 28, 8, 1};
    const double a[8] = {-0.0155076153, 0.1863424777, -1.0016965796, 3.1560252607,
                         -6.4001540603, 8.5998150648, -7.5362341101, 3.9837842732};
    std::complex<double> num = 0, den = 1;
    for (int k = 0; k <= 8; ++k) num += b[k] * std::pow(z, 8 - k);
    for (int k = 0; k < 8; ++k) den -= a[k] * std::pow(z, 8 - k);
    const double stage = std::abs(num / 9266.871417 / den);
    const double box = w == 0 ? 1.0 : std::abs(std::sin(2 * w) / (4 * std::sin(w / 2)));
    const double triangle = box * box;  // the interpolation kernel, normalised
    return qvdsp::toDb(triangle * box * std::pow(stage, 4));
}

double measuredGainDb(double f)
{
    Engine64 engine;
    engine.insertModuleLast(Engine64::kPass);
    const std::vector<float> out =
        run(engine, 32768, 256, [f](int n) { return static_cast<float>(0.5 * std::sin(2 * M_PI * f * n)); });
    return qvdsp::toDb(qvdsp::fitAmplitude(out, 16384, f) / 0.5);
}

TEST(EngineQuality, ConstantOneStaysOneAfterWarmUp)
{
    Engine64 engine;
    engine.insertModuleLast(Engine64::kPass);
    const std::vector<float> out = run(engine, 20000, 256, constant(1.0f));
    for (size_t i = 15000; i < out.size(); ++i) ASSERT_NEAR(out[i], 1.0f, 1e-6) << i;
    EXPECT_EQ(engine.getInternalSampleRate(), 176400.0f);
}

TEST(EngineQuality, OneKilohertzKeepsItsAmplitude)
{
    EXPECT_NEAR(measuredGainDb(1000.0 / 44100.0), 0.0, 0.1);
}

TEST(EngineQuality, ContentNearTheHostNyquistIsAttenuatedAsTheFiltersImply)
{
    for (double f : {0.25, 0.35, 0.4, 0.45}) {
        const double expected = oversampledGainDb(f);
        EXPECT_NEAR(measuredGainDb(f), expected, 0.3) << "f = " << f << " expected " << expected;
    }
    EXPECT_LT(oversampledGainDb(0.45), -10.0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Bad audio: non-finite host input and non-finite module output

TYPED_TEST(GenericNative, NonFiniteInputIsZeroedAtTheChainEntryWithOneLogLine)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    run(engine, 25600, 512, constant(0.5f));
    LogCapture log;
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf};
    // Ten blocks (about 0.1 s) with a bad sample in each.
    const std::vector<float> out = run(engine, 5120, 512, [&](int i) { return i % 512 == 100 ? bad[i / 512 % 3] : 0.5f; });
    EXPECT_FALSE(engine.moduleAt(0)->sawNonFiniteInput);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    // The line waits in the audio path's ring until a drain (the reset worker's) writes it.
    qlsDrainAudioPathLog();
    EXPECT_EQ(log.countContaining("not finite"), 1);
    // Nothing latched: clean input comes out clean.
    const std::vector<float> after = run(engine, 25600, 512, constant(0.5f));
    EXPECT_NEAR(after.back(), 0.5f, 1e-4);
}

// A block not finite, or over the output ceiling (a finite blow-up no circuit gives).
TYPED_TEST(GenericNative, ModuleWithNonFiniteOutputGivesZerosAndIsPreparedAgainOffTheAudioThread)
{
    using T = typename TestFixture::T;
    for (const T poison : {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                           static_cast<T>(kQelModuleOutputCeiling * 1.01), static_cast<T>(-3.0e6)}) {
    SCOPED_TRACE(poison);
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    engine.insertModuleLast(TestFixture::Engine::kPass);
    run(engine, 25600, 512, constant(0.5f));
    auto* module = engine.moduleAt(0);
    LogCapture log;
    module->poison = poison;
    module->poisoned = true;  // stays poisoned until prepared again
    std::vector<float> out = run(engine, 512, 512, constant(0.5f));
    EXPECT_FALSE(engine.moduleAt(1)->sawNonFiniteInput);
    // The tail of the block (past the 64-bit engine's rate-change filters) is silent.
    for (size_t i = 256; i < out.size(); ++i) ASSERT_LT(std::fabs(out[i]), 1e-6f) << i;
    // Blocks go on while the worker builds and prepares a twin without the lock;
    // no program load or prepare call is made here.
    for (int wait = 0; wait < 1000 && engine.lockedModuleAt(0) == module; ++wait) {
        out = run(engine, 512, 512, constant(0.5f));
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto* twin = engine.lockedModuleAt(0);
    ASSERT_NE(twin, module);
    EXPECT_FALSE(twin->isResetPending());
    EXPECT_TRUE(twin->isPrepared());
    EXPECT_EQ(twin->skipWhilePrepared, 0) << "the twin's preparation silenced the chain";
    out = run(engine, 51200, 512, constant(0.5f));
    EXPECT_NEAR(out.back(), 0.5f, 1e-4);
    EXPECT_FALSE(engine.moduleAt(1)->sawNonFiniteInput);
    EXPECT_EQ(log.countContaining("preparing the module again"), 1);
    }
}

// An input block peaking far past full scale is no signal: it leaves the chain
// and the meters alone and comes out as the silence a block over the output
// ceiling gives, never passed through; the chain plays on after it, and up to
// the limit a block is processed.
TYPED_TEST(GenericNative, OverloadedInputLeavesTheChainAndTheMetersAndComesOutSilent)
{
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    engine.moduleAt(0)->record.gain = 0.5f;
    run(engine, 25600, 512, constant(0.5f));
    for (const float peak : {150.0f, 200.0f, 1.0e6f, 1.0e30f}) {
        SCOPED_TRACE(peak);
        const float meter = engine.getCurrentInputLevelDb();
        const int blocks = engine.moduleAt(0)->blocks;
        const std::vector<float> out = run(engine, 5120, 512, [peak](int i) { return peak * std::sin(0.05f * i); });
        EXPECT_EQ(engine.moduleAt(0)->blocks, blocks);
        EXPECT_EQ(engine.getCurrentInputLevelDb(), meter);
        // Past the 64-bit engine's rate-change filters, which ring out the signal before.
        for (size_t i = 256; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
        const std::vector<float> after = run(engine, 25600, 512, constant(0.5f));
        EXPECT_NEAR(after.back(), 0.25f, 1e-4);
    }
    const std::vector<float> limit = run(engine, 25600, 512, constant(100.0f));
    EXPECT_NEAR(limit.back(), 50.0f, 1e-2) << "at the limit the block is processed";
}

// Loud but within the ceiling: the block is the module's, and nothing resets.
TYPED_TEST(GenericNative, ModuleOutputUpToTheCeilingIsKept)
{
    using T = typename TestFixture::T;
    typename TestFixture::Engine engine;
    engine.insertModuleLast(TestFixture::Engine::kPass);
    run(engine, 25600, 512, constant(0.5f));
    auto* module = engine.moduleAt(0);
    LogCapture log;
    module->poison = static_cast<T>(kQelModuleOutputCeiling * 0.99);
    module->poisoned = true;
    const std::vector<float> out = run(engine, 2048, 512, constant(0.5f));
    EXPECT_NEAR(out.back(), kQelModuleOutputCeiling * 0.99, 0.1);
    EXPECT_FALSE(module->isResetPending());
    EXPECT_EQ(log.countContaining("preparing the module again"), 0);
}

namespace {

// Where each module of a program load settled: the thread and its nice value.
struct SettleSeen {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<int> nices;
};

class SettleProbe : public TestModule<float, 0> {
public:
    SettleProbe(qelcGenericNative<float, 0>* engine, SettleSeen& seen) : TestModule<float, 0>(engine), seen(seen) {}
    double OnSettleBoundSeconds() override
    {
        std::lock_guard<std::mutex> guard(seen.mutex);
        seen.threads.insert(std::this_thread::get_id());
        seen.nices.push_back(::getpriority(PRIO_PROCESS, 0));
        return 0.0;  // nothing to run
    }
    SettleSeen& seen;
};

class SettleEngine : public TestEngine<float, 0> {
public:
    using TestEngine<float, 0>::settleTogether;
};

// Every module settles once, on no more threads than asked; niced workers run at
// their nice value and leave the loading thread waiting, otherwise it works too.
TEST(SettleWorkers, EveryModuleSettlesOnTheWorkersAskedFor)
{
    const int base = ::getpriority(PRIO_PROCESS, 0);
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    struct Case {
        qelSettleWorkers workers;
        unsigned mostThreads;
        int nice;
        bool loaderWorks;
    };
    const Case cases[] = {
        {qelDefaultSettleWorkers(), processors, base, true},
        {{3, 0}, 3, base, true},
        {{2, 10}, 2, std::min(19, base + 10), false},
        {{1, 5}, 1, std::min(19, base + 5), false},
    };
    SettleEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.workers.threads << " threads, nice " << c.workers.niceness);
        qelSetSettleWorkers(c.workers);
        SettleSeen seen;
        std::vector<std::unique_ptr<SettleProbe>> owned;
        SettleEngine::ModuleVector fresh;
        for (int k = 0; k < 12; ++k) {
            owned.push_back(std::make_unique<SettleProbe>(&engine, seen));
            fresh.push_back(owned.back().get());
        }
        SettleEngine::settleTogether(fresh);
        EXPECT_EQ(seen.nices.size(), fresh.size());
        EXPECT_LE(seen.threads.size(), c.mostThreads);
        if (!c.loaderWorks) {
            EXPECT_EQ(seen.threads.count(std::this_thread::get_id()), 0u) << "the loading thread only waits";
        }
        for (int nice : seen.nices) EXPECT_EQ(nice, c.nice);
    }
    qelSetSettleWorkers(qelDefaultSettleWorkers());
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), base) << "the loading thread keeps its priority";
}

}  // namespace
