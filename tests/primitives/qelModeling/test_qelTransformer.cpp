/*
 * Checks a transformer model in float and in double, from its settings record to single samples. A
 * template number or a matching value fills a TRANSFORMER_SET; setup turns that record, the rate,
 * a boost flag and an effectiveness into filters, a core scale and a flux integrator; process then
 * takes one sample with its channel and supply level. Filter and flux memory persist between
 * process calls, so tests that compare two transformers feed both in lockstep, and a new setup
 * clears the flux. The last test holds the block-loop form to the very samples that process gives.
 */
#include "primitives/qelModeling/qelTransformer.h"
#include "primitives/qelModeling/qelTransformerRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <limits>
#include <string>
#include <type_traits>

#include "primitives/qelBase/qelLog.h"
#include "tests/primitives/qelCircuit/circuitTestUtil.h"
#include "tests/support/qvDsp.h"
#include "tests/support/qvTest.h"

namespace {

constexpr int kRate = 44100;

template <typename T>
class TransformerTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(TransformerTest, SampleTypes);

TEST(TransformerRecord, TemplatesWriteTheirFieldsOnly)
{
    TRANSFORMER_SET r;
    // The 11 is a marker: both loaders must leave reserved fields as they find them.
    r.reserved[4] = 11;
    qelcTransformer<float>::loadTemplate(5, r);
    EXPECT_EQ(int(r.transformerTemplate), 5);
    EXPECT_EQ(float(r.primaryHighPass), 10.0f);
    EXPECT_EQ(float(r.secondaryLowPass), 12000.0f);
    EXPECT_EQ(float(r.directContribution), 0.05f);
    EXPECT_EQ(float(r.matching), -1.0f);
    EXPECT_EQ(float(r.fluxLeakage), 0.0003f);
    EXPECT_EQ(int(r.reserved[4]), 11);
    qelcTransformer<float>::loadTemplate2(0.25f, r);
    // The two loaders exclude each other: loadTemplate sets matching to -1, and loadTemplate2 sets
    // the template to -1. The low pass of template 5 stays, so loadTemplate2 changes the core
    // choice and not the filters checked here.
    EXPECT_EQ(int(r.transformerTemplate), -1);
    EXPECT_EQ(float(r.matching), 0.25f);
    EXPECT_EQ(float(r.secondaryLowPass), 12000.0f);
}

// Template 0 is exactly the first-order 20 Hz high pass of the general filter.
TYPED_TEST(TransformerTest, IdealIsAnExactTwentyHertzHighPass)
{
    TRANSFORMER_SET r;  // zero: template 0
    qelcTransformer<TypeParam> t;
    t.setup(kRate, &r, false, 0.5f);
    EXPECT_TRUE(t.ideal);
    qelcGenfilter<TypeParam> reference;
    reference.setupHP(kRate, 20, TypeParam(0.5f));
    // The marker 123 shows that the ideal path never writes the output reference; callers must not
    // expect a value there.
    TypeParam outputReference = TypeParam(123);
    for (int n = 0; n < 5000; ++n) {
        const TypeParam x = TypeParam(std::sin(0.01 * n) + 0.3 * std::sin(0.9 * n));
        // The supply of 0.2 and the effectiveness of 0.5 have no influence in the ideal case: the
        // reference filter gets x unscaled and the results are still identical.
        ASSERT_EQ(t.process(x, 1, TypeParam(0.2), outputReference), reference.inline_process_1st_denorm(x, 1));
    }
    EXPECT_EQ(outputReference, TypeParam(123));  // left alone

    // And so its measured response is the one-pole high pass at 20 Hz.
    for (double hz : {5.0, 20.0, 100.0, 1000.0}) {
        // Channel 0 is used here, whose filter memory the loop above on channel 1 has not touched.
        const auto got = circuittest::measure<TypeParam>(
            [&](TypeParam x) { return t.process(x, 0, 1, outputReference); }, hz, kRate);
        const auto want = circuittest::onePoleHighPass(20, 1, hz, kRate);
        EXPECT_NEAR(qvdsp::toDb(std::abs(got)), qvdsp::toDb(std::abs(want)), 0.01) << hz;
    }
}

TYPED_TEST(TransformerTest, CoreSizeFromTemplateOrMatching)
{
    struct Case {
        int templateNumber;  // -1: matching through loadTemplate2
        float matching;
        bool boost;
        double scale;
    };
    // A template gives 3000 times its number (5 gives 15000), and boost multiplies by 20. The
    // matching values follow 9000 * exp(6 * (m - 0.5)): 0.5 gives 9000, as template 3 does, and
    // 0.1 gives 816.5.
    const Case cases[] = {
        {5, 0, false, 15000},      {5, 0, true, 300000},      {-1, 0.5f, false, 9000}, {-1, 0.5f, true, 180000},
        {-1, 0.1f, false, 816.5},  {-1, 1.0f, false, 180770}, {3, 0, false, 9000},
    };
    for (const auto& c : cases) {
        TRANSFORMER_SET r;
        if (c.templateNumber >= 0)
            qelcTransformer<TypeParam>::loadTemplate(c.templateNumber, r);
        else
            qelcTransformer<TypeParam>::loadTemplate2(c.matching, r);
        qelcTransformer<TypeParam> t;
        t.setup(kRate, &r, c.boost, 0);
        // The ratio is tested and not the difference, because the scales run from 816.5 to 300000
        // and one absolute tolerance would not suit both.
        EXPECT_NEAR(t.coreScale / c.scale, 1.0, 2e-4) << c.templateNumber << " " << c.matching;
        EXPECT_NEAR(t.inverseCoreScale * t.coreScale, 1.0, 1e-6);
        EXPECT_FALSE(t.ideal);
    }
}

TEST(TransformerLog, NamesTheCoreSizeRule)
{
    qvtest::TempDir dir;
    const std::string path = dir.file("Session.htm");
    ASSERT_TRUE(qlsStartSessionLog("transformer", path.c_str()));
    TRANSFORMER_SET r;
    qelcTransformer<float> t;
    qelcTransformer<float>::loadTemplate(5, r);
    t.setup(kRate, &r, false, 0);
    qelcTransformer<float>::loadTemplate2(0.5f, r);
    t.setup(kRate, &r, false, 0);
    // The log is closed before it is read, so that the file is complete.
    qlsStopSessionLog();
    const auto bytes = qvtest::readFile(path);
    const std::string log(bytes.begin(), bytes.end());
    const auto oldRule = log.find("Using old matching integer");
    const auto newRule = log.find("Using new matching coefficient");
    // Both finds must be checked before the order: a missing second message gives npos, the
    // largest value, and the order test alone would pass.
    EXPECT_NE(oldRule, std::string::npos);
    EXPECT_NE(newRule, std::string::npos);
    EXPECT_LT(oldRule, newRule);
}

TYPED_TEST(TransformerTest, SupplyScalesTheInputByEffectiveness)
{
    TRANSFORMER_SET r;
    qelcTransformer<TypeParam>::loadTemplate(2, r);
    qelcTransformer<TypeParam> a, b, c;
    a.setup(kRate, &r, false, 0.25f);
    b.setup(kRate, &r, false, 0.25f);
    c.setup(kRate, &r, false, 0.7f);
    TypeParam refA = 0, refB = 0, refC = 0;
    for (int n = 0; n < 20000; ++n) {
        const TypeParam x = TypeParam(300 * std::sin(0.002 * n));
        // Empty supply with effectiveness 0.25 is the input scaled by 0.75.
        ASSERT_EQ(a.process(x, 0, 0, refA), b.process(TypeParam(0.75) * x, 0, 1, refB));
        // A full supply makes the effectiveness irrelevant.
        ASSERT_EQ(b.process(x, 1, 1, refB), c.process(x, 1, 1, refC));
    }
}

TYPED_TEST(TransformerTest, SmallSignalsPassLargeLowSignalsSaturate)
{
    TRANSFORMER_SET r;
    qelcTransformer<TypeParam>::loadTemplate(1, r);  // core size 3000
    qelcTransformer<TypeParam> t;
    t.setup(kRate, &r, false, 0);
    TypeParam ref = 0;
    // Small: about (1 + direct) through the primary high pass and secondary low pass.
    const auto small = circuittest::measure<TypeParam>([&](TypeParam x) { return t.process(x, 0, 1, ref); }, 1000, kRate);
    EXPECT_NEAR(std::abs(small), 1.05, 0.01);
    EXPECT_NEAR(ref / TypeParam(t.primaryFilter.y1[0]), 1.05, 0.02);

    // Large and low: the flux reaches the flat part of the core and the level drops.
    t.setup(kRate, &r, false, 0);
    // Flux is an integral of the signal, so it grows as frequency falls: leak and high pass apart,
    // 20 Hz builds 50 times the flux that the same amplitude builds at 1000 Hz.
    const double amplitude = 400;
    const auto large = circuittest::measure<TypeParam>(
        [&](TypeParam x) { return t.process(TypeParam(amplitude) * x, 0, 1, ref); }, 20, kRate);
    // The result is divided by the amplitude because measure relates the output to its own unit
    // tone, not to the scaled input.
    EXPECT_LT(std::abs(large) / amplitude, 0.6);
}

TYPED_TEST(TransformerTest, ZeroInZeroOutAndSetupClearsTheFlux)
{
    TRANSFORMER_SET r;
    qelcTransformer<TypeParam>::loadTemplate(4, r);
    qelcTransformer<TypeParam> t;
    t.setup(kRate, &r, false, 0.1f);
    // Starting from 1 proves that process writes the reference, since it must read 0 afterwards.
    TypeParam ref = 1;
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(t.process(0, 0, TypeParam(0.5), ref), 0);
    EXPECT_EQ(ref, 0);
    for (int n = 0; n < 1000; ++n) t.process(TypeParam(std::sin(0.01 * n)), 1, 1, ref);
    EXPECT_NE(t.fluxIntegrator.integral[1], 0);
    t.setup(kRate, &r, false, 0.1f);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(t.fluxIntegrator.integral[c], 0);
        EXPECT_EQ(t.fluxIntegrator.previous[c], 0);
    }
}

TYPED_TEST(TransformerTest, FluxLeakageRules)
{
    TRANSFORMER_SET r;
    qelcTransformer<TypeParam>::loadTemplate(2, r);
    qelcTransformer<TypeParam> standard, zero;
    standard.setup(kRate, &r, false, 0);
    r.fluxLeakage = 0.0f;  // zero behaves as the default 0.0003
    zero.setup(kRate, &r, false, 0);
    EXPECT_EQ(standard.fluxIntegrator.leak, zero.fluxIntegrator.leak);
    EXPECT_NEAR(standard.fluxIntegrator.leak, 0.9997, 1e-7);
    standard.setup(96000, &r, false, 0);
    // The leak is defined per sample at 44100 Hz. The exponent 44100 / 96000 keeps the decay per
    // second the same at other rates, here about 0.99986 a sample.
    EXPECT_NEAR(standard.fluxIntegrator.leak, std::pow(0.9997, 44100.0 / 96000), 1e-7);

    // Damaged records: the leak stays below 1 and at least 0, the output finite.
    for (float bad : {-0.5f, -1e-9f, 1e-12f, 2.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        // At 176400 the exponent is 0.25, and a negative base raised to it would be NaN, so
        // limiting must come before the rate conversion.
        for (double rate : {44100.0, 176400.0}) {
            r.fluxLeakage = bad;
            qelcTransformer<TypeParam> t;
            t.setup(TypeParam(rate), &r, false, 0);
            EXPECT_LT(t.fluxIntegrator.leak, 1) << bad;
            EXPECT_GE(t.fluxIntegrator.leak, 0) << bad;
            TypeParam ref = 0, y = 0;
            // The pulses run between 0 and 1 with a mean of 0.5, and 200000 samples give an
            // integrator that doesn't leak time to drift.
            for (int n = 0; n < 200000; ++n) y = t.process(TypeParam(n % 2000 < 1000 ? 1 : 0), 0, 1, ref);
            EXPECT_TRUE(std::isfinite(y)) << bad;
            EXPECT_LT(std::abs(t.fluxIntegrator.integral[0]), 1e7) << bad;
        }
    }
}

TYPED_TEST(TransformerTest, NegativeCoreIsAStraightLine)
{
    TRANSFORMER_SET r;
    qelcTransformer<TypeParam>::loadTemplate2(0, r);  // template -1, no matching: S = -3000
    qelcTransformer<TypeParam> t;
    t.setup(kRate, &r, false, 0);
    EXPECT_NEAR(t.coreScale, -3000, 1e-3);
    const TypeParam slope = t.saturationTable.lookupUpValue(1, 0) - t.saturationTable.lookupUpValue(0, 0);
    // The line is followed to 100000, far outside the first step that gave the slope; the
    // tolerance of 10 slopes is 0.01 percent of that distance.
    EXPECT_NEAR(t.saturationTable.lookupUpValue(100000, 0) - t.saturationTable.lookupUpValue(0, 0), 100000 * slope,
                std::abs(slope) * 10);

    // Absurd matching keeps a finite core.
    qelcTransformer<TypeParam>::loadTemplate2(1e30f, r);
    t.setup(kRate, &r, false, 0);
    EXPECT_TRUE(std::isfinite(t.coreScale));
    TypeParam ref = 0;
    for (int n = 0; n < 1000; ++n) ASSERT_TRUE(std::isfinite(t.process(TypeParam(std::sin(0.1 * n)), 0, 1, ref)));
}

// The block-loop form gives the transformer's own samples bit for bit, one
// channel or both in lockstep, ideal or with a core driven into saturation
// and beyond its table, across runs that end and start again.
TYPED_TEST(TransformerTest, RunGivesTheTransformersOwnSamples)
{
    using T = TypeParam;
    using V = qelPair<T>;
    constexpr int P = std::is_same<T, double>::value ? 1 : 0;
    for (int number : {0, 3, 1}) {
        SCOPED_TRACE(number);
        TRANSFORMER_SET r;
        qelcTransformer<T>::loadTemplate(number, r);
        // Each stepping form has a transformer of its own, since every sample changes the memory
        // and a shared one would advance twice.
        qelcTransformer<T> own, run, single, singleRun;
        for (auto* t : {&own, &run, &single, &singleRun}) t->setup(kRate, &r, false, 0.7f);
        const int n = 3000;
        const T supply = T(0.8);
        std::vector<T> left(n), right(n);
        for (int i = 0; i < n; ++i) {
            // The left channel is loud and low to drive the core into saturation, the right is
            // small. As the lanes differ, a mix-up between them would show.
            left[i] = T(900 * std::sin(2 * M_PI * 30.0 * i / kRate) + 0.3 * std::sin(2 * M_PI * 1000.0 * i / kRate));
            right[i] = T(0.5 * std::sin(2 * M_PI * 440.0 * i / kRate));
        }
        // Runs of 37 samples divide 3000 into 81 full ones and a last one of 3, which is why the
        // inner loop takes the smaller end.
        for (int start = 0; start < n; start += 37) {
            // The run objects end with each round, so the memory must be back in the transformer
            // by then; otherwise the first sample of the next round would differ.
            qelTransformerRun<T, P, qelBoth> pair(run, qelBoth(), V(supply));
            qelTransformerRun<T, P, int> one(singleRun, 0, supply);
            for (int i = start; i < std::min(n, start + 37); ++i) {
                V wantReference, gotReference;
                // Both references start at 0 because template 0 leaves them unwritten, and the
                // comparison below would otherwise read undefined values.
                T wantOne = 0, gotOne = 0;
                const V want = own.process(V(left[i], right[i]), qelBoth(), V(supply), wantReference);
                const V got = pair.step(V(left[i], right[i]), gotReference);
                ASSERT_EQ(got.lane(0), want.lane(0)) << i;
                ASSERT_EQ(got.lane(1), want.lane(1)) << i;
                ASSERT_EQ(gotReference.lane(0), wantReference.lane(0)) << i;
                const T w = single.process(left[i], 0, supply, wantOne);
                ASSERT_EQ(one.step(left[i], gotOne), w) << i;
                ASSERT_EQ(gotOne, wantOne) << i;
            }
        }
    }
}

}  // namespace
