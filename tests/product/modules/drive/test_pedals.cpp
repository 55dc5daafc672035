// The distortion and overdrive pedals: records, the gain-following stage-2
// corners, the tone law, the clipper curves, the mix and the symmetry of the
// clipping, in both engines.
#include <algorithm>
#include "product/modules/drive/ped_guvnor.h"
#include "product/modules/drive/ped_screamer.h"
#include "tests/product/modules/dynamics/qvEffectTestSupport.h"

#include <complex>
#include <limits>

namespace {

using namespace qvtest_fx;

template <typename E>
class Pedals : public ::testing::Test {};
TYPED_TEST_SUITE(Pedals, BothEngines);

TYPED_TEST(Pedals, GuvnorStage2CornersFollowTheGainAfterAKnobMoveAndAfterAPrepare)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    const struct {
        float gain, lowPassHz, highPassHz;
    } cases[] = {{0, 1300, 150}, {3, 1480, 180}, {6, 1700, 240}, {10, 3500, 570}, {-2, 1300, 150}, {12, 3500, 570}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        FxUnit<T, Q> u("ped_guvnor");
        ASSERT_NE(u.module, nullptr);
        auto& chain = u.template as<ped_guvnor<T, Q>>().chain;
        u.module->prepare();
        EXPECT_TRUE(u.module->paramToCore(kQvIdPedalGain, c.gain));
        EXPECT_NEAR(chain.stage2LowPass.frequency, c.lowPassHz, 1e-3);
        EXPECT_NEAR(chain.stage2HighPass.frequency, c.highPassHz, 1e-3);
        EXPECT_EQ(chain.stage2LowPass.filterType, QEL_GF_LP);
        EXPECT_EQ(chain.stage2HighPass.filterType, QEL_GF_HP);
        // Gains outside 0..10 are held at the range's end; the corners saturate there too.
        EXPECT_NEAR(chain.gainFactor, std::clamp(c.gain, 0.0f, 10.0f) * 6.4, 1e-5);
        u.module->unprepare();
        u.module->prepare();
        EXPECT_NEAR(chain.stage2LowPass.frequency, c.lowPassHz, 1e-3);
        EXPECT_NEAR(chain.stage2HighPass.frequency, c.highPassHz, 1e-3);
    }
}

TYPED_TEST(Pedals, GuvnorRecordSynonymsAndLevels)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("ped_guvnor");
    const auto r = u.record();
    ASSERT_EQ(r.size(), 404u);
    const struct {
        size_t at;
        float hz;
        int type;
    } filters[] = {{0, 723, 5}, {40, 1023, 4}, {76, 100, 5}, {112, 190, 2}, {148, 783, 5}};
    for (const auto& f : filters) {
        EXPECT_EQ(floatAt(r, f.at), f.hz) << f.at;
        EXPECT_EQ(floatAt(r, f.at + 8), 0.5f) << f.at;
        EXPECT_EQ(intAt(r, f.at + 16), f.type) << f.at;
    }
    EXPECT_EQ(floatAt(r, 36), 3.0f);
    EXPECT_EQ(floatAt(r, 184), 5.0f);
    EXPECT_EQ(floatAt(r, 188), 5.0f);
    EXPECT_EQ(floatAt(r, 192), 5.0f);
    EXPECT_EQ(intAt(r, 200), 2);
    EXPECT_EQ(floatAt(r, 332), 0.0f);
    EXPECT_EQ(floatAt(r, 336), 100.0f);
    EXPECT_EQ(u.module->getCategory(), 5);

    const std::pair<int, int> synonyms[] = {{kQvIdPedalGain, kQvIdGuvnorGain}, {kQvIdPedalVolume, kQvIdOutputLevelAmp},
                                            {kQvIdPedalBass, kQvIdToneBass},   {kQvIdPedalMid, kQvIdToneMid},
                                            {kQvIdPedalTreble, kQvIdToneTreble}, {kQvIdPedalMix, kQvIdDryWetMix}};
    for (auto [id, other] : synonyms) {
        EXPECT_TRUE(u.module->paramToCore(other, 7.0f)) << other;
        EXPECT_EQ(u.readFloat(id), 7.0f) << id;
    }
    EXPECT_FALSE(u.module->paramToCore(235, 1.0f));
    EXPECT_FALSE(u.module->paramToCore(240, 1.0f));
    EXPECT_TRUE(u.module->paramToCore(kQvIdPedalGain, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(u.readFloat(kQvIdGuvnorGain), 0.5f);
    EXPECT_NEAR((u.template as<ped_guvnor<T, Q>>().chain.gainFactor), 3.2, 1e-6);

    auto& chain = u.template as<ped_guvnor<T, Q>>().chain;
    u.module->paramToCore(kQvIdPedalVolume, -32.0f);
    EXPECT_NEAR(chain.outputGain, 0.00276, 1e-5);
    u.module->paramToCore(kQvIdPedalVolume, 32.0f);
    EXPECT_NEAR(chain.outputGain, 4.49, 0.01);
}

TYPED_TEST(Pedals, GuvnorMixZeroPassesTheInputRaisedByTenAtMinusNineteenDecibels)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("ped_guvnor");
    u.module->paramToCore(kQvIdPedalMix, 0.0f);
    u.module->prepare();
    const std::vector<T> x = qvdsp::sine<T>(0.3, 440, kRate<Q>, 4410);
    const std::vector<T> y = u.runMono(x);
    const double gain = 10.0 * std::exp(-19.0 / 8.656);
    EXPECT_NEAR(gain, 1.114, 0.001);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i] * gain, 1e-6) << i;
}

TYPED_TEST(Pedals, GuvnorDistortsAndOffersItsFilters)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("ped_guvnor");
    u.module->paramToCore(kQvIdPedalGain, 8.0f);
    u.module->prepare();
    const size_t n = static_cast<size_t>(kRate<Q>);
    const std::vector<T> y = u.runMono(qvdsp::sine<T>(0.1, 220, kRate<Q>, n));
    for (T v : y) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(qvdsp::amplitudeAt(y, n / 2, 220, kRate<Q>), 0.01);
    EXPECT_GT(qvdsp::thdDb(y, n / 2, 220, kRate<Q>), -20.0);

    struct Sink : qelTweakSink {
        void addTweak(int kind, const char*, void*) override { kinds.push_back(kind); }
        void addTweakEntry(const qelTweakEntry& e) override
        {
            kinds.push_back(e.kind);
            columns.push_back(column);
            captions.push_back(e.caption ? e.caption : (e.picture ? e.picture : ""));
            records.push_back(e.record);
        }
        void nextColumn() override { ++column; }
        std::vector<int> kinds, columns;
        std::vector<std::string> captions;
        std::vector<void*> records;
        int column = 0;
    } sink;
    auto& m = u.template as<ped_guvnor<T, Q>>();
    EXPECT_TRUE(u.module->setupTweakableList(&sink));
    ASSERT_EQ(sink.kinds.size(), 5u);
    EXPECT_EQ(sink.captions[0], "Stage 1 pre-shape filter");
    EXPECT_EQ(sink.records[0], &m.record.preShapeFilter);
    EXPECT_EQ(sink.kinds[0], Q == 0 ? 1 : 22);
    EXPECT_EQ(sink.kinds[1], QEL_TWEAK_PICTURE);
    EXPECT_EQ(sink.captions[2], "Tonestack");
    EXPECT_EQ(sink.records[2], &m.record.tonestack);
    EXPECT_EQ(sink.captions[4], "Post filter");
    for (int k = 0; k < 5; ++k) EXPECT_EQ(sink.columns[k], k);
    EXPECT_EQ(sink.column, 5);
}

TYPED_TEST(Pedals, GuvnorClipperStageInverts)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("ped_guvnor");
    u.module->paramToCore(kQvIdPedalGain, 0.0f);
    u.module->prepare();
    // Every filter but the tone stack made transparent (the stage-2 high pass
    // only removes the bias): at small levels the path is then x 68 (stage 2),
    // the clipper in its linear part, the tone stack and the output gain.
    auto& chain = u.template as<ped_guvnor<T, Q>>().chain;
    for (auto* f : {&chain.preShape, &chain.stage2LowPass, &chain.postFilter, &chain.antiAlias[0],
                    &chain.antiAlias[1], &chain.antiAlias[2]})
        f->setupNONE(false);
    chain.stage2HighPass.setFreq(T(20));
    const double rate = kRate<Q>;
    const size_t n = static_cast<size_t>(rate);
    const std::vector<T> x = qvdsp::sine<T>(0.01, 1000, rate, n);
    const std::vector<T> y = u.runMono(x);

    TONESTACK_SET set;
    set.bass = 5.0f;
    set.mid = 5.0f;
    set.treble = 5.0f;
    set.tonestackId = 2;
    qelcTonestack<T, Q> stack;
    stack.setup(T(rate), &set);
    std::vector<T> z(n);
    for (size_t i = 0; i < n; ++i) z[i] = stack.inline_process(x[i], 0);

    const std::complex<double> path = qvdsp::toneAt(y, n / 2, 1000, rate) / qvdsp::toneAt(x, n / 2, 1000, rate);
    const std::complex<double> stackOnly = qvdsp::toneAt(z, n / 2, 1000, rate) / qvdsp::toneAt(x, n / 2, 1000, rate);
    const std::complex<double> rest = path / (stackOnly * 68.0 * std::exp(-19.0 / 8.656));
    EXPECT_NEAR(rest.real(), -1.0, 0.03);
    EXPECT_NEAR(rest.imag(), 0.0, 0.05);
}

TEST(ScreamerTone, KnobToShelfLaw)
{
    const struct {
        float knob, hz, dB, tolHz, tolDb;
    } cases[] = {{0, 3200, -14, 0.01f, 1e-4f},   {4, 361, -2.74f, 1.0f, 0.01f}, {5, 36, 0, 0.01f, 1e-4f},
                 {5.1f, 147.5f, 0.79f, 1.0f, 0.01f}, {6, 361, 2.74f, 1.0f, 0.01f}, {7.5f, 699, 5.0f, 1.0f, 0.01f},
                 {10, 3200, 14, 0.01f, 1e-4f}, {-3, 3200, -14, 0.01f, 1e-4f}, {13, 3200, 14, 0.01f, 1e-4f}};
    for (const auto& c : cases) {
        const qvScreamerShelf s = qvScreamerTone(c.knob);
        EXPECT_NEAR(s.hz, c.hz, c.tolHz) << c.knob;
        EXPECT_NEAR(s.dB, c.dB, c.tolDb) << c.knob;
    }
}

TYPED_TEST(Pedals, ScreamerDefaultsDriveToneAndMix)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("ped_screamer");
    ASSERT_NE(u.module, nullptr);
    const auto r = u.record();
    ASSERT_EQ(r.size(), 92u);
    EXPECT_EQ(floatAt(r, 0), 2.0f);
    EXPECT_EQ(floatAt(r, 4), 5.0f);
    EXPECT_EQ(floatAt(r, 8), 0.0f);
    EXPECT_EQ(intAt(r, 12), 0);
    EXPECT_EQ(floatAt(r, 16), 100.0f);
    u.module->prepare();
    auto& chain = u.template as<ped_screamer<T, Q>>().chain;
    EXPECT_EQ(chain.driveGain, T(30));
    EXPECT_NEAR(chain.outputGain, 0.1486, 1e-4);
    EXPECT_NEAR(chain.toneShelf.frequency, 36.0, 1e-3);
    EXPECT_EQ(chain.toneShelf.filterType, QEL_GF_HS);

    EXPECT_TRUE(u.module->paramToCore(kQvIdPedalGain, 0.0f));
    EXPECT_EQ(chain.driveGain, T(10));  // knob 0 still drives the clipper x10
    EXPECT_NEAR(chain.outputGain, std::exp(-16.0 / 8.656), 1e-5);
    u.module->paramToCore(kQvIdPedalVolume, 32.0f);
    EXPECT_NEAR(chain.outputGain, 6.35, 0.01);
    u.module->paramToCore(kQvIdScreamerDrive, 10.0f);
    EXPECT_EQ(chain.driveGain, T(110));
    u.module->paramToCore(kQvIdScreamerVolume, -32.0f);
    EXPECT_NEAR(chain.outputGain, 0.00293, 2e-5);

    const float tones[][3] = {{0, 3200, -14}, {4, 361, -2.74f}, {5, 36, 0}, {7.5f, 699, 5.0f}, {10, 3200, 14}};
    for (const auto& t : tones) {
        EXPECT_TRUE(u.module->paramToCore(kQvIdPedalTone, t[0]));
        EXPECT_NEAR(chain.toneShelf.frequency, t[1], 1.0) << t[0];
        EXPECT_NEAR(chain.toneShelf.bandGainDb, t[2], 0.01) << t[0];
    }

    EXPECT_TRUE(u.module->paramToCore(kQvIdPedalBass, 5.0f));
    EXPECT_EQ(u.readFloat(kQvIdBandDb1), 0.0f);
    EXPECT_EQ(u.readFloat(kQvIdPedalBass), 5.0f);
    EXPECT_TRUE(u.module->paramToCore(kQvIdBandDb1, 8.0f));
    EXPECT_EQ(u.readFloat(kQvIdPedalBass), 10.0f);
    EXPECT_FALSE(u.module->paramToCore(235, 1.0f));
    EXPECT_FALSE(u.module->paramToCore(239, 1.0f));

    // Mix 0: ten times the input at the output gain (1.486 at the defaults).
    FxUnit<T, Q> dry("ped_screamer");
    dry.module->paramToCore(kQvIdPedalMix, 0.0f);
    dry.module->prepare();
    const std::vector<T> x = qvdsp::sine<T>(0.3, 440, kRate<Q>, 2048);
    const std::vector<T> y = dry.runMono(x);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i] * 1.486, 1e-3 * std::abs(x[i]) + 1e-7) << i;
}

TYPED_TEST(Pedals, ScreamerDiodesSaturateAtTheirOwnLevels)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("ped_screamer");
    u.module->prepare();
    auto& chain = u.template as<ped_screamer<T, Q>>().chain;
    bool germanium = true;
    EXPECT_TRUE(u.module->paramFromCore(kQvIdGermanium, germanium));
    EXPECT_FALSE(germanium);
    // Knee 0.48, softness 25: 0.48 + ln(1 + 25 x 29.52) / 25 at the table's end.
    EXPECT_NEAR(chain.diode.process(T(29.99)), 0.48 + std::log(1 + 25 * 29.51) / 25, 0.005);
    EXPECT_NEAR(chain.diode.process(T(29.99)), 0.744, 0.005);
    EXPECT_NEAR(chain.diode.process(T(-0.2)), -0.2, 1e-3);
    EXPECT_TRUE(u.module->paramToCore(kQvIdGermanium, true));
    EXPECT_EQ(intAt(u.record(), 12), 2006);
    EXPECT_NEAR(chain.diode.process(T(29.99)), 0.335, 0.005);
    EXPECT_NEAR(chain.diode.process(T(0.05)), 0.05, 1e-3);
}

TYPED_TEST(Pedals, ScreamerClippingMakesNoEvenHarmonics)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    for (bool germanium : {false, true}) {
        SCOPED_TRACE(germanium ? "germanium" : "silicon");
        FxUnit<T, Q> u("ped_screamer");
        u.module->paramToCore(kQvIdGermanium, germanium);
        u.module->paramToCore(kQvIdPedalGain, 6.0f);
        u.module->prepare();
        // 441 Hz over whole seconds: every harmonic, aliased or not, falls on its own bin.
        const size_t n = static_cast<size_t>(kRate<Q>) * 2;
        const std::vector<T> y = u.runMono(qvdsp::sine<T>(0.5, 441, kRate<Q>, n));
        const size_t from = n / 2;
        EXPECT_GT(qvdsp::harmonicDb(y, from, 441, 3, kRate<Q>), -40.0);  // it clips
        for (int k : {2, 4, 6, 8}) EXPECT_LT(qvdsp::harmonicDb(y, from, 441, k, kRate<Q>), -80.0) << k;
    }
}

TYPED_TEST(Pedals, ScreamerBlockSizesDoNotMatter)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    expectBlockSizesDoNotMatter<T, Q>("ped_screamer", [](qelcModuleCore<T, Q>& m) {
        m.paramToCore(kQvIdPedalGain, 7.0f);
        m.paramToCore(kQvIdPedalTone, 6.5f);
        m.paramToCore(kQvIdPedalMix, 70.0f);
        m.paramToCore(kQvIdPedalMid, 8.0f);
    });
}

// Tone, bass and mid at their neutral settings are passed by; a knob moved
// away from neutral while playing takes up from the signal's own history, as
// a section running all along would: no step where it comes in.
TYPED_TEST(Pedals, ScreamerNeutralSectionsComeBackWithoutAStep)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    const size_t n = static_cast<size_t>(kRate<Q> / 10);
    std::vector<T> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<T>(0.05 * std::sin(2 * M_PI * 330.0 * static_cast<double>(i) / kRate<Q>));
    std::vector<T> out[2];
    for (int nearlyNeutral : {0, 1}) {
        FxUnit<T, Q> u("ped_screamer");
        if (nearlyNeutral) {
            u.module->paramToCore(kQvIdPedalTone, 5.0001f);
            u.module->paramToCore(kQvIdBandDb1, 0.001f);
            u.module->paramToCore(kQvIdBandDb2, 0.001f);
        }
        u.module->prepare();
        std::vector<std::vector<T>> io{x, x};
        u.run(io);
        u.module->paramToCore(kQvIdPedalTone, 7.0f);
        u.module->paramToCore(kQvIdBandDb1, 6.0f);
        u.module->paramToCore(kQvIdBandDb2, -4.0f);
        std::vector<std::vector<T>> more{x, x};
        u.run(more);
        out[nearlyNeutral] = more[1];
    }
    const double peak = peakOf(out[1], 0);
    ASSERT_GT(peak, 0.0);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(out[0][i], out[1][i], 1e-3 * peak) << i;
}

}  // namespace
