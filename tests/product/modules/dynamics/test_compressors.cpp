// The RMS compressors, the simple compressor and the limiter: records, laws and
// what they do to steady levels and sines, in both engines.
#include "product/modules/dynamics/compressor2.h"
#include "product/modules/dynamics/compressor_simple.h"
#include "product/modules/dynamics/compressor_tube.h"
#include "tests/product/modules/dynamics/qvEffectTestSupport.h"

#include <limits>

namespace {

using namespace qvtest_fx;

// Creates each effect module in a one-off engine, sets its parameters, feeds it steady levels or
// sines, and compares the stored record bytes, the live processing chain and the output samples
// against worked figures. The fixture is empty, so no test shares a module with another, and each
// body runs twice: float at 44.1 kHz and double at 176.4 kHz. Lengths given as plain sample counts
// therefore last a quarter as long in the double engine, while those built from kRate last equally
// long in both. Where a test reads gains or filter settings from the chain, it calls prepare
// first, and later parameter writes show there without a second prepare.
template <typename E>
class Compressors : public ::testing::Test {};
TYPED_TEST_SUITE(Compressors, BothEngines);

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TYPED_TEST(Compressors, Compressor2RecordLawsAndMeter)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("compressor2");
    ASSERT_NE(u.module, nullptr);
    // Offsets are checked as raw bytes because presets are stored in this layout: moving a field
    // would break saved settings even if every parameter id still worked. Attack sits at byte 0,
    // which the NaN check further down reads again.
    const auto r = u.record();
    ASSERT_EQ(r.size(), 52u);
    EXPECT_EQ(floatAt(r, 0), 10.0f);
    EXPECT_EQ(floatAt(r, 4), 100.0f);
    EXPECT_EQ(floatAt(r, 8), -24.0f);
    EXPECT_EQ(floatAt(r, 12), 4.0f);
    EXPECT_EQ(floatAt(r, 16), 0.0f);
    EXPECT_EQ(u.module->getCategory(), 1);
    EXPECT_EQ(u.module->OnDefaultProcessingChannels(), 1);

    u.module->prepare();
    auto& c = u.template as<compressor2<T, Q>>().chain.compressor;
    EXPECT_EQ(c.outputGain, T(1));
    EXPECT_TRUE(u.module->paramToCore(kQvIdOutputLevel, 16.0f));
    // The law is exp(dB / 8.656), not the exact 20 / ln 10 = 8.686: 16 dB gives 6.350 here, where
    // the exact law would give 6.310. Both tolerances are tight enough to tell the two apart.
    EXPECT_NEAR(c.outputGain, 6.35, 0.005);
    EXPECT_NEAR(c.outputGain, std::exp(16.0 / 8.656), 1e-5);
    EXPECT_TRUE(u.module->paramToCore(kQvIdOutputLevel, 0.0f));

    // The meter writes (k - 1) x envelope and answers 0; it cannot be written.
    std::vector<T> loud = qvdsp::sine<T>(0.5, 1000, kRate<Q>, 8820);
    u.runMono(loud);
    float meter = 0;
    // A false answer does not mean that the variable was left alone: the meter value is written
    // all the same. With the factory compression of 4 the factor is 4 - 1 = 3, so a reading above
    // 10 needs an envelope above 3.33.
    EXPECT_FALSE(u.module->paramFromCore(kQvIdMeter, meter));
    EXPECT_NEAR(meter, 3.0 * static_cast<double>(c.envelope), 1e-3);
    EXPECT_GT(meter, 10.0f);
    EXPECT_FALSE(u.module->paramToCore(kQvIdMeter, 1.0f));

    // Values are held to their ranges: a NaN is cleaned to 0.5 and then held,
    // like a release of 0, at the least 1 ms.
    EXPECT_TRUE(u.module->paramToCore(kQvIdAttack, kNaN));
    EXPECT_EQ(floatAt(u.record(), 0), 1.0f);
    EXPECT_EQ(u.readFloat(kQvIdAttack), 1.0f);
    EXPECT_EQ(c.getAttack(), T(1));
    EXPECT_TRUE(u.module->paramToCore(kQvIdRelease, 0.0f));
    EXPECT_EQ(c.getRelease(), T(1));
}

// The detector is shared by the channels: a loud sine on the left must pull down a right channel
// that lies at -60 dB, far below the -24 dB threshold.
TYPED_TEST(Compressors, Compressor2StereoSignalOnOneChannelReducesBothAlike)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("compressor2");
    u.module->setCurrentProcessingChannels(2);
    u.module->prepare();
    const size_t n = static_cast<size_t>(kRate<Q>);
    std::vector<std::vector<T>> x{qvdsp::sine<T>(0.5, 440, kRate<Q>, n), qvdsp::sine<T>(0.001, 1000, kRate<Q>, n)};
    auto y = x;
    u.run(y);
    // Output over input recovers the gain of each frame, which works because the output gain is 1
    // at the factory 0 dB. The first half is left out so that the envelope has settled, and zero
    // samples are skipped since they would divide by zero.
    for (size_t i = n / 2; i < n; ++i) {
        if (x[0][i] == T(0) || x[1][i] == T(0)) continue;
        const T g0 = y[0][i] / x[0][i], g1 = y[1][i] / x[1][i];
        ASSERT_NEAR(g0, g1, 1e-5 * g0) << i;
        ASSERT_LT(g1, T(0.5)) << i;  // the quiet channel alone would pass at unity
    }
}

TYPED_TEST(Compressors, CompressorTubeDriveOutputAndBassCut)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("compressor_tube");
    ASSERT_NE(u.module, nullptr);
    const auto r = u.record();
    ASSERT_EQ(r.size(), 592u);
    // Factory settings, from the record's own table.
    EXPECT_EQ(floatAt(r, 0), 10.0f);
    EXPECT_EQ(floatAt(r, 12), 4.0f);
    // Two stage records of the same shape start at bytes 16 and 196, 180 bytes apart, and the next
    // part starts at 196 + 180 = 376. Writing offsets as base plus field lets the same field be
    // compared in both stages.
    EXPECT_EQ(floatAt(r, 16 + 40), 450.0f);
    EXPECT_EQ(floatAt(r, 16 + 84), 1.0f);
    EXPECT_EQ(floatAt(r, 16 + 92), 0.01f);
    EXPECT_EQ(floatAt(r, 16 + 112), 1.0f);
    EXPECT_EQ(floatAt(r, 16 + 4), 100.0f);  // template 1's MU
    EXPECT_EQ(intAt(r, 196 + 28), 2);
    EXPECT_EQ(intAt(r, 196 + 124), 2006);
    EXPECT_EQ(floatAt(r, 196 + 128), -16.0f);
    EXPECT_EQ(intAt(r, 16 + 124), 0);
    EXPECT_EQ(intAt(r, 376), 3);
    EXPECT_EQ(floatAt(r, 380), 10.0f);
    EXPECT_EQ(floatAt(r, 384), 12000.0f);
    EXPECT_EQ(floatAt(r, 388), 0.05f);
    EXPECT_EQ(floatAt(r, 392), -1.0f);
    EXPECT_EQ(floatAt(r, 396), 0.0003f);
    EXPECT_EQ(floatAt(r, 452), 0.0f);
    // Bass cut is kept as an integer, not a bool: 2006 reads back as on, and switching it off
    // stores 0.
    EXPECT_EQ(intAt(r, 456), 2006);
    EXPECT_EQ(floatAt(r, 460), 0.0f);

    u.module->prepare();
    auto& chain = u.template as<compressor_tube<T, Q>>().chain;
    // Drive is 0.1 plus the saturation and the make-up is its reciprocal, so the two cancel for
    // small signals: 0.1 pairs with 10, and a saturation of 10 gives 10.1 with 1 / 10.1 = 0.099.
    // The 0.1 keeps the make-up finite at zero saturation.
    EXPECT_NEAR(static_cast<double>(chain.drive.value()), 0.1, 1e-7);
    EXPECT_NEAR(static_cast<double>(chain.makeUp.value()), 10.0, 1e-5);
    EXPECT_NEAR(chain.compressor.outputGain, 4.0, 0.005);  // 0 dB is applied as +12 dB
    // Bass cut only moves the corner of the detector's filter, 200 when on and 10 when off; the
    // filter stays in place either way.
    EXPECT_EQ(chain.detectorFilter.frequency, T(200));
    bool on = false;
    EXPECT_TRUE(u.module->paramFromCore(kQvIdBassCut, on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(u.module->paramToCore(kQvIdBassCut, false));
    EXPECT_EQ(chain.detectorFilter.frequency, T(10));
    EXPECT_EQ(intAt(u.record(), 456), 0);
    u.module->paramToCore(kQvIdSaturation, 10.0f);
    EXPECT_NEAR(static_cast<double>(chain.drive.value()), 10.1, 1e-5);
    EXPECT_NEAR(static_cast<double>(chain.makeUp.value()), 0.099, 1e-3);
    u.module->paramToCore(kQvIdOutputLevel, -16.0f);
    // The fixed 12 dB is added before the conversion: -16 + 12 = -4 dB, a gain of about 0.63. At 0
    // dB the same sum gives exp(12 / 8.656) = 4.0.
    EXPECT_NEAR(chain.compressor.outputGain, std::exp(-4.0 / 8.656), 1e-5);
    // Minus infinity dB is held at the range's end of -16 dB.
    u.module->paramToCore(kQvIdOutputLevel, kQelMinusInfDb);
    EXPECT_NEAR(chain.compressor.outputGain, std::exp(-4.0 / 8.656), 1e-5);
}

TYPED_TEST(Compressors, CompressorTubeCompressesThroughItsValves)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    // Output level of a 1 kHz sine over its last half, compression 1 against 8.
    auto level = [](float compression, double amplitude) {
        FxUnit<T, Q> u("compressor_tube");
        // Written before prepare, so this also relies on prepare keeping a value set earlier.
        u.module->paramToCore(kQvIdCompression, compression);
        u.module->prepare();
        // The stages' start-up settles within the first second and a half.
        const size_t n = static_cast<size_t>(kRate<Q>) * 2;
        const std::vector<T> y = u.runMono(qvdsp::sine<T>(amplitude, 1000, kRate<Q>, n));
        for (T v : y) EXPECT_TRUE(std::isfinite(v));
        // Measuring starts at three quarters of two seconds, 1.5 s in, so the start-up of the
        // stages stays out of the result.
        return qvdsp::amplitudeAt(y, n * 3 / 4, 1000, kRate<Q>);
    };
    // Each amplitude is measured with compression 8 and with 1, and only their ratio is judged.
    // The gain of valves and transformer is common to both runs and drops out, so no absolute
    // output level is needed.
    const double quiet = level(8.0f, 0.001), loud = level(8.0f, 0.3);
    const double quietOpen = level(1.0f, 0.001), loudOpen = level(1.0f, 0.3);
    EXPECT_GT(quiet, 0.0);
    // Below the threshold the compression factor changes nothing; above it, it
    // takes many dB off.
    EXPECT_NEAR(qvdsp::toDb(quiet / quietOpen), 0.0, 0.5);
    EXPECT_LT(qvdsp::toDb(loud / loudOpen), -10.0);
}

TYPED_TEST(Compressors, CompressorTubeOffersItsStagesAndTransformer)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("compressor_tube");
    // Stands in for the editor's list and notes each offered record with the column current at
    // that moment. Captions grow only through addTweakEntry, so their indices match those of
    // entries only while the captioned stages come first.
    struct Sink : qelTweakSink {
        void addTweak(int kind, const char*, void* record) override { entries.push_back({kind, record, column}); }
        void addTweakEntry(const qelTweakEntry& e) override
        {
            entries.push_back({e.kind, e.record, column});
            // A null caption is stored as an empty string, because a std::string must not be built
            // from a null pointer.
            captions.push_back(e.caption ? e.caption : "");
        }
        void nextColumn() override { ++column; }
        struct E {
            int kind;
            void* record;
            int column;
        };
        std::vector<E> entries;
        std::vector<std::string> captions;
        int column = 0;
    } sink;
    EXPECT_TRUE(u.module->setupTweakableList(&sink));
    auto& m = u.template as<compressor_tube<T, Q>>();
    // An assertion that stops the test, since the checks below index entries up to 2.
    ASSERT_EQ(sink.entries.size(), 3u);
    EXPECT_EQ(sink.captions[0], "Input stage");
    EXPECT_EQ(sink.captions[1], "Output stage");
    // The pointers must be the addresses of the module's own record members, not of copies, or
    // edits made through the list would never reach the module.
    EXPECT_EQ(sink.entries[0].record, &m.record.inputStage);
    EXPECT_EQ(sink.entries[1].record, &m.record.outputStage);
    EXPECT_EQ(sink.entries[2].kind, QEL_TWEAK_TRANSFORMER);
    EXPECT_EQ(sink.entries[2].record, &m.record.transformer);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(sink.entries[k].column, k);
}

TYPED_TEST(Compressors, CompressorTubeBlockSizesDoNotMatter)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    // The threshold of -30 dB, about 0.032, lies between the helper's burst, up to 1.04, and its
    // tail, up to 0.013. The input thus crosses it, and the short attack and added drive keep gain
    // and valves moving across block borders.
    expectBlockSizesDoNotMatter<T, Q>("compressor_tube", [](qelcModuleCore<T, Q>& m) {
        m.paramToCore(kQvIdSaturation, 6.0f);
        m.paramToCore(kQvIdAttack, 2.0f);
        m.paramToCore(kQvIdThreshold, -30.0f);
    });
}

TYPED_TEST(Compressors, SimpleCompressorDefaultsMakeUpAndReadBack)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("compressor_simple");
    ASSERT_NE(u.module, nullptr);
    const auto r = u.record();
    ASSERT_EQ(r.size(), 80u);
    EXPECT_EQ(floatAt(r, 0), -48.0f);
    // The record holds a hundred times the knob's value: 500 here reads back as 5.0 below. The
    // lower limit of 1 applies to the stored number, so a knob at 0 reads back as 0.01.
    EXPECT_EQ(floatAt(r, 4), 500.0f);
    EXPECT_EQ(floatAt(r, 8), 100.0f);
    EXPECT_EQ(floatAt(r, 44), 0.0f);
    EXPECT_EQ(u.module->getCategory(), 5);
    EXPECT_EQ(u.readFloat(kQvIdCompression), 5.0f);
    EXPECT_EQ(u.readFloat(kQvIdThreshold), -48.0f);
    EXPECT_EQ(u.readFloat(kQvIdOutputLevel), 0.0f);
    EXPECT_EQ(u.readFloat(kQvIdAttackSpeed), 100.0f);
    // Starts at 1 so that the 0 found afterwards proves the call wrote it, although it answers
    // false.
    float meter = 1;
    EXPECT_FALSE(u.module->paramFromCore(kQvIdMeter, meter));
    EXPECT_EQ(meter, 0.0f);

    u.module->prepare();
    auto& chain = u.template as<compressor_simple<T, Q>>().chain;
    // The make-up is the reciprocal of the curve at a level of 0.125, about -18 dB: 1 / 0.0972 =
    // 10.28. A signal at that level leaves with its level unchanged.
    EXPECT_NEAR(chain.curveGain(T(0.125)), 0.0972, 5e-4);
    EXPECT_NEAR(chain.makeUp, 10.28, 0.02);
    EXPECT_NEAR(chain.makeUp * chain.curveGain(T(0.125)), 1.0, 1e-6);

    // Below the threshold (and outside the table cell holding it) only the
    // make-up acts, and the meter reads 0 dB.
    u.module->paramToCore(kQvIdThreshold, -10.0f);
    // A constant input lets the level settle at exactly 0.1, or -20 dB, well under the new -10 dB
    // threshold. The make-up is read after the change, as it depends on the curve.
    const std::vector<T> y = u.runMono(std::vector<T>(44100, T(0.1)));
    EXPECT_NEAR(y.back(), 0.1 * chain.makeUp, 1e-6);
    EXPECT_FALSE(u.module->paramFromCore(kQvIdMeter, meter));
    EXPECT_EQ(meter, 0.0f);

    EXPECT_TRUE(u.module->paramToCore(kQvIdCompression, 0.0f));
    EXPECT_EQ(floatAt(u.record(), 4), 1.0f);
    EXPECT_NEAR(u.readFloat(kQvIdCompression), 0.01f, 1e-7);
    // A NaN knob is cleaned to 0.5, a factor of 50.
    EXPECT_TRUE(u.module->paramToCore(kQvIdCompression, kNaN));
    EXPECT_EQ(floatAt(u.record(), 4), 50.0f);
    EXPECT_TRUE(u.module->paramToCore(kQvIdThreshold, -20.0f));
    EXPECT_EQ(floatAt(u.record(), 0), -20.0f);
    EXPECT_TRUE(u.module->paramToCore(kQvIdThreshold, -96.0f));
    EXPECT_EQ(floatAt(u.record(), 0), -48.0f);
    // An id the module does not know is refused, just like a write to the meter.
    EXPECT_FALSE(u.module->paramToCore(112, 5.0f));
    EXPECT_FALSE(u.module->paramToCore(kQvIdMeter, 5.0f));
}

// A stored threshold of minus infinity (once a flat zero curve) is held at
// -48 dB: the make-up still brings the curve to unity and the output is bounded.
TYPED_TEST(Compressors, SimpleCompressorWithAnInfiniteStoredThresholdKeepsTheOutputGain)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    // Both values lie below the least stored compression of 1. They come in through a preset,
    // which bypasses the parameter calls, so the limits must hold on that path too.
    for (float compression : {0.0f, -5.0f}) {
        FxUnit<T, Q> u("compressor_simple");
        PRESET_COMPRESSOR_SIMPLE r;
        qvCompressorSimpleFactorySettings(r);
        r.blocks.compression = compression;
        r.blocks.thresholdDb = kQelMinusInfDb;
        u.module->OnSetPreset(reinterpret_cast<const char*>(&r), sizeof r);
        u.module->prepare();
        auto& chain = u.template as<compressor_simple<T, Q>>().chain;
        EXPECT_EQ(floatAt(u.record(), 0), -48.0f) << compression;
        // The curve must stay above zero here because the make-up is its reciprocal; a zero would
        // leave no finite gain.
        EXPECT_GT(chain.curveGain(T(0.125)), T(0)) << compression;
        EXPECT_NEAR(chain.makeUp * chain.curveGain(T(0.125)), 1.0, 1e-5) << compression;
        const std::vector<T> y = u.runMono(qvdsp::sine<T>(0.5, 440, kRate<Q>, 4410));
        for (T v : y) ASSERT_TRUE(std::isfinite(v));
        EXPECT_GT(qvtest_fx::peakOf(y, 2000), 0.1) << compression;
        EXPECT_LT(qvtest_fx::peakOf(y, 2000), 1.0) << compression;
    }
}

TYPED_TEST(Compressors, SimpleCompressorChannelsAreIndependent)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("compressor_simple");
    u.module->setCurrentProcessingChannels(2);
    u.module->prepare();
    const size_t n = 8820;
    std::vector<std::vector<T>> y{std::vector<T>(n, T(0)), std::vector<T>(n, T(0.5))};
    u.run(y);
    auto& chain = u.template as<compressor_simple<T, Q>>().chain;
    // The second channel ends below half of what make-up alone would give, so it is clearly being
    // compressed while the first stays silent.
    EXPECT_LT(y[1].back(), T(0.5) * chain.makeUp * T(0.5));
    EXPECT_EQ(chain.blocks[0].level, T(0));
    // The meter stays at 0 dB although the second channel is reduced, so that channel's reduction
    // alone does not move it.
    EXPECT_EQ(u.readFloat(kQvIdMeter), 0.0f);
}

TYPED_TEST(Compressors, LimiterHoldsSteadyLevelsAtTheThreshold)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    const struct {
        // The output settles near exp(-16 / 8.656) = 0.1575, and doubling the input adds only
        // about 0.0001. The meter is the gain in the same 8.656 law: 8.656 x ln(0.1592 / 1) =
        // -15.91 and 8.656 x ln(0.1593 / 2) = -21.90.
        double input, output, meterDb;
    } cases[] = {{1.0, 0.1592, -15.91}, {2.0, 0.1593, -21.90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        FxUnit<T, Q> u("limiter");
        ASSERT_NE(u.module, nullptr);
        u.module->prepare();
        const std::vector<T> y = u.runMono(std::vector<T>(static_cast<size_t>(kRate<Q>), T(c.input)));
        EXPECT_NEAR(y.back(), c.output, 2e-4);
        float meter = 0;
        EXPECT_FALSE(u.module->paramFromCore(kQvIdMeter, meter));
        EXPECT_NEAR(meter, c.meterDb, 0.01);
    }
}

TYPED_TEST(Compressors, LimiterLimitsASineOnItsMeanRectifiedLevel)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("limiter");
    u.module->prepare();
    const size_t n = static_cast<size_t>(kRate<Q>);
    const std::vector<T> y = u.runMono(qvdsp::sine<T>(1.0, 440, kRate<Q>, n));
    // The detector follows the mean of the rectified signal, 2 / pi = 0.637 for a full sine, not
    // its peak. Holding that mean near 0.159 takes a gain of 0.159 / 0.637 = 0.25, which is also
    // the peak left of a sine of amplitude 1.
    EXPECT_NEAR(qvtest_fx::peakOf(y, n / 2), 0.250, 0.01);
    EXPECT_NEAR((u.template as<limiter<T, Q>>().chain.blocks[0].level), 0.637, 0.01);
}

TYPED_TEST(Compressors, LimiterRecordAndIds)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("limiter");
    const auto r = u.record();
    ASSERT_EQ(r.size(), 80u);
    EXPECT_EQ(floatAt(r, 0), -16.0f);
    EXPECT_EQ(floatAt(r, 4), 5000.0f);
    EXPECT_EQ(floatAt(r, 8), 50.0f);
    EXPECT_EQ(floatAt(r, 44), 0.0f);
    EXPECT_EQ(u.readFloat(kQvIdCompression), 50.0f);
    float meter = 1;
    EXPECT_FALSE(u.module->paramFromCore(kQvIdMeter, meter));
    EXPECT_EQ(meter, 0.0f);
    u.module->prepare();

    auto& chain = u.template as<limiter<T, Q>>().chain;
    // A speed of 0 is held at the least 1 ms.
    EXPECT_TRUE(u.module->paramToCore(kQvIdAttackSpeed, 0.0f));
    EXPECT_EQ(u.readFloat(kQvIdAttackSpeed), 1.0f);
    // The 1 ms time becomes a smoother frequency of 1000, its reciprocal per second. Both
    // channels' blocks must receive it, not just the first.
    for (auto& b : chain.blocks) EXPECT_EQ(b.smoother.frequency, T(1000));
    EXPECT_TRUE(u.module->paramToCore(kQvIdCompression, 0.0f));
    EXPECT_NEAR(u.readFloat(kQvIdCompression), 0.01f, 1e-7);
    EXPECT_TRUE(u.module->paramToCore(kQvIdCompression, 5.0f));
    EXPECT_EQ(u.readFloat(kQvIdCompression), 5.0f);
    // The limiter's output level has its own id with a range of 32 dB either way; the id used by
    // the other compressors is refused below. At 32 dB the gain is exp(32 / 8.656), about 40.3.
    EXPECT_TRUE(u.module->paramToCore(kQvIdOutputLevel2, 32.0f));
    EXPECT_NEAR(chain.makeUp, std::exp(32.0 / 8.656), 1e-3);
    EXPECT_FALSE(u.module->paramToCore(kQvIdOutputLevel, 1.0f));
    // Minus infinity dB is held at -32 dB.
    u.module->paramToCore(kQvIdOutputLevel2, kQelMinusInfDb);
    EXPECT_NEAR(chain.makeUp, std::exp(-32.0 / 8.656), 1e-5);
}

}  // namespace
