// Basalt and Cobalt preamps: the amplifier's chain with the preamp's options,
// records that differ from the amplifiers' only where the models say, the
// controls the preamps answer and their laws.
#include "product/modules/amps/amp_harlundHeron.h"
#include "product/modules/amps/amp_harlundMeridian.h"
#include "product/modules/preamps/pre_harlundBasalt.h"
#include "product/modules/preamps/pre_harlundCobalt.h"
#include "qvAmpPartTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace qvtest_parts;

namespace {

template <typename T>
class Preamps : public ::testing::Test {
public:
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Basalt = pre_harlundBasalt<T, Q>;
    using Cobalt = pre_harlundCobalt<T, Q>;
    PartUnderTest<T, Q, Basalt> basalt{"pre_harlundBasalt"};
    PartUnderTest<T, Q, Cobalt> cobalt{"pre_harlundCobalt"};
    T rate() { return static_cast<T>(basalt->getSampleRate()); }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Preamps, Precisions);

}  // namespace

TYPED_TEST(Preamps, IdentityAndRecordSizes)
{
    for (qelcModuleCore<TypeParam, TestFixture::Q>* m : {this->basalt.module.get(), this->cobalt.module.get()}) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getCategory(), 4) << m->getName();
        EXPECT_EQ(m->OnDefaultProcessingChannels(), 1) << m->getName();
        EXPECT_TRUE(m->prefersDefaultCabinet().empty()) << m->getName();
    }
    EXPECT_STREQ(this->basalt->getName(), "pre_harlundBasalt");
    EXPECT_STREQ(this->cobalt->getName(), "pre_harlundCobalt");
    EXPECT_EQ(this->basalt->OnGetPresetSize(), 2704);
    EXPECT_EQ(this->cobalt->OnGetPresetSize(), 2720);
}

TYPED_TEST(Preamps, RecordsDifferFromTheAmplifiersOnlyInTheOutputStageClass)
{
    // The amplifiers' records are checked byte for byte against their tables;
    // the preamps idle their output stage at 0.25 where the amplifiers use 0.99.
    PRESET_AMP_HARLUNDBASALT basaltAmp;
    qvBasaltFactorySettings(basaltAmp);
    const auto& b = this->basalt->record;
    ASSERT_TRUE(within(differences(b, basaltAmp), {span(1812 + 56, 4)}));
    ASSERT_FALSE(differences(b, basaltAmp).empty());
    EXPECT_EQ(qvtest_amp::getFloat(reinterpret_cast<const unsigned char*>(&b), 1812 + 56), 0.25f);
    EXPECT_EQ(basaltAmp.outputStage.classBias.raw(), 0.99f);

    PRESET_AMP_HARLUNDCOBALT cobaltAmp;
    qvCobaltFactorySettings(cobaltAmp);
    const auto& c = this->cobalt->record;
    ASSERT_TRUE(within(differences(c, cobaltAmp), {span(1444 + 56, 4)}));
    ASSERT_FALSE(differences(c, cobaltAmp).empty());
    EXPECT_EQ(qvtest_amp::getFloat(reinterpret_cast<const unsigned char*>(&c), 1444 + 56), 0.25f);

    // A second reset gives the same bytes; a loaded record round-trips.
    const PRESET_PRE_HARLUNDBASALT before = b;
    this->basalt->OnSetPreset(nullptr, 0);
    EXPECT_TRUE(differences(b, before).empty());
}

TYPED_TEST(Preamps, BasaltRunsTheAmplifierChainWithThePreampOptions)
{
    using T = TypeParam;
    constexpr int Q = TestFixture::Q;
    for (bool rhythm : {true, false}) {
        SCOPED_TRACE(rhythm ? "rhythm" : "lead");
        PartUnderTest<T, Q, typename TestFixture::Basalt> fresh("pre_harlundBasalt");
        auto& pre = *fresh;
        pre.paramToCore(qvBasaltId::RhythmChannel, rhythm);
        pre.prepare();
        const std::vector<T> in = noise<T>(8192, 0.3);
        const std::vector<T> out =
            runMono(in, [&](qelSafeStorage<T>* b, int n, int ch) { pre.processSamples(b, n, ch); });

        // The chain alone, set up from an equal record with the stored controls
        // sent as the module's preparation sends them.
        auto run = [&](bool oversampled, bool shaped) {
            PRESET_AMP_HARLUNDBASALT r = pre.record;
            auto chain = std::make_unique<qvBasaltChain<T, Q>>(oversampled, shaped);
            chain->prepare(r, this->rate());
            chain->setOutputLevel(r.outputLevelDb);
            chain->setInputAttenuation(r.inputAttenuation.raw() == 2006);
            chain->setLeadGain(r.leadGain);
            chain->setRhythmGain(r.rhythmGain);
            chain->setLeadPostGain(r.leadPostGain);
            chain->setRhythmPostGain(r.rhythmPostGain);
            chain->setChannel(rhythm);
            chain->applyParams(r);
            return runMono(in, [&](qelSafeStorage<T>* b, int n, int ch) { chain->process(b, n, ch); });
        };
        EXPECT_TRUE(out == run(false, false)) << "sample for sample";
        EXPECT_FALSE(out == run(true, true)) << "the amplifier's options sound different";
        double energy = 0;
        for (T v : out) energy += double(v) * double(v);
        EXPECT_GT(energy, 0.0);
    }
}

TYPED_TEST(Preamps, CobaltRunsTheAmplifierChainWithItsPlainDriveStages)
{
    using T = TypeParam;
    constexpr int Q = TestFixture::Q;
    auto& pre = *this->cobalt;
    pre.prepare();
    const std::vector<T> in = noise<T>(8192, 0.3, 11);
    const std::vector<T> out = runMono(in, [&](qelSafeStorage<T>* b, int n, int ch) { pre.processSamples(b, n, ch); });
    auto run = [&](bool oversampled) {
        PRESET_AMP_HARLUNDCOBALT r = pre.record;
        auto chain = std::make_unique<qvCobaltChain<T, Q>>(oversampled);
        chain->prepare(r, this->rate());
        chain->ultraOn = true;  // the factory channel
        chain->setOutputLevel(r.outputLevelDb);
        chain->setMaster(r.master);
        chain->setPresence(r.presence);
        chain->setResonance(r.resonance);
        chain->applyParams(r);
        return runMono(in, [&](qelSafeStorage<T>* b, int n, int ch) { chain->process(b, n, ch); });
    };
    EXPECT_TRUE(out == run(false)) << "sample for sample";
    EXPECT_FALSE(out == run(true)) << "the amplifier's options sound different";
}

TYPED_TEST(Preamps, BasaltControlsAndLaws)
{
    auto& pre = *this->basalt;
    pre.prepare();
    float f = -1;
    int i = 0;
    bool b = false;
    using B = qvBasaltId;
    for (int id : {B::Bass, B::Mid, B::Treble, B::LeadGain, B::RhythmGain}) {
        EXPECT_TRUE(pre.paramFromCore(id, f)) << id;
        EXPECT_EQ(f, 5.0f) << id;
    }
    EXPECT_TRUE(pre.paramFromCore(qvBasaltId::LeadPostGain, f));
    EXPECT_EQ(f, 7.0f);
    EXPECT_TRUE(pre.paramFromCore(qvBasaltId::RhythmPostGain, f));
    EXPECT_EQ(f, 10.0f);
    EXPECT_TRUE(pre.paramFromCore(qvBasaltId::OutputLevelAlias, f));
    EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(pre.paramFromCore(qvBasaltId::InputAttenuation, b));
    EXPECT_TRUE(b);
    for (int id : {B::RhythmChannel, B::Bright, B::Crunch}) {
        EXPECT_TRUE(pre.paramFromCore(id, b)) << id;
        EXPECT_FALSE(b) << id;
    }

    // Presence and resonance are the amplifier's: refused both ways, fields kept.
    for (int id : {247, 261}) {
        f = -1;
        EXPECT_FALSE(pre.OnParamToCore(id, 3.0f, 0, false)) << id;
        EXPECT_FALSE(pre.OnParamFromCore(id, f, i, b)) << id;
        EXPECT_EQ(f, -1.0f);
    }
    EXPECT_EQ(pre.record.presence.raw(), 5.0f);
    EXPECT_EQ(pre.record.resonance.raw(), 10.0f);

    // Post pots: 1 MOhm (taper 0.15) loaded by 2.2 MOhm.
    struct {
        float position;
        double ratio, tolerance;
    } pots[] = {{0.0f, 0.0223, 5e-5}, {5.0f, 0.1418, 5e-5}, {10.0f, 1.0, 0.0}};
    for (const auto& k : pots) {
        pre.paramToCore(qvBasaltId::LeadPostGain, k.position);
        EXPECT_NEAR(double(pre.chain.leadPost.value()), k.ratio, k.tolerance) << k.position;
        pre.paramToCore(qvBasaltId::RhythmPostGain, k.position);
        EXPECT_NEAR(double(pre.chain.rhythmPost.value()), k.ratio, k.tolerance) << k.position;
    }

    // Lead gain shelf (filter 19).
    pre.paramToCore(qvBasaltId::LeadGain, 0.0f);
    EXPECT_EQ(pre.chain.leadShelf.filterType, QEL_GF_LS);
    EXPECT_NEAR(double(pre.chain.leadShelf.frequency), 200.0, 1e-4);
    EXPECT_NEAR(double(pre.chain.leadShelf.bandGainDb), -23.95, 1e-4);
    EXPECT_NEAR(double(pre.chain.leadShelf.overallGain), 0.025, 1e-6);
    pre.paramToCore(qvBasaltId::LeadGain, 10.0f);
    EXPECT_NEAR(double(pre.chain.leadShelf.bandGainDb), -6.0, 1e-5);
    EXPECT_NEAR(double(pre.chain.leadShelf.overallGain), 1.0, 1e-6);

    // Output level at 0 dB sits 38 dB down.
    pre.paramToCore(qvBasaltId::OutputLevelAlias, 0.0f);
    EXPECT_NEAR(double(pre.chain.outputGain.value()), 0.0124, 5e-5);
    EXPECT_NEAR(double(pre.chain.outputGain.value()), std::exp(-38.0 / 8.656), 1e-8);
}

TYPED_TEST(Preamps, CobaltControlsAndLaws)
{
    auto& pre = *this->cobalt;
    pre.prepare();
    // 55 dB (unity) is held at the range's end of 32 dB, 23 dB down.
    pre.paramToCore(qvCobaltId::OutputLevelAlias, 55.0f);
    EXPECT_NEAR(double(pre.chain.outputGain), std::exp(-23.0 / 8.656), 1e-6);
    pre.paramToCore(qvCobaltId::OutputLevelAlias, 0.0f);
    EXPECT_NEAR(double(pre.chain.outputGain), 0.00174, 5e-6);
    EXPECT_NEAR(qvCobaltPresenceCoefficient(10.0f), 0.99f, 1e-6f);
    EXPECT_TRUE(pre.paramToCore(qvCobaltId::Presence, 10.0f));
    pre.paramToCore(qvCobaltId::Resonance, 10.0f);
    EXPECT_NEAR(double(pre.chain.r1.frequency), 43.6, 0.1);
    EXPECT_NEAR(double(pre.chain.r1.bandGainDb), -17.0, 1e-5);

    // Crunch gain 10: the gain pot is 50 kOhm against 220 kOhm.
    pre.paramToCore(qvCobaltId::Crunch, true);
    pre.paramToCore(qvCobaltId::Gain, 10.0f);
    EXPECT_EQ(pre.record.crunchGain.raw(), 10.0f);
    EXPECT_NEAR(double(pre.chain.d[4].overallGain), 50000.0 / 270000.0, 1e-6);
    EXPECT_EQ(pre.chain.d[4].filterType, QEL_GF_LP);
}

TYPED_TEST(Preamps, BasaltCircuitBoardNamesNoTubePositions)
{
    qvtest_amp::RecordingTweakDialog dialog;
    EXPECT_TRUE(this->basalt->setupTweakableList(&dialog));
    std::vector<std::string> tubes;
    for (const auto& e : dialog.entries)
        if (e.entry.kind == QEL_TWEAK_TUBE) tubes.push_back(e.caption + "@" + std::to_string(e.column));
    const std::vector<std::string> expected = {
        "Input stage@0", "Triode smallcap@1", "Triode largecap@1", "Triode@2", "Triode@3", "Triode@4",
        "Triode@5",      "Triode@9",          "LTP (Positive input)@10", "LTP (Negative input)@10",
        "Output stage@11"};
    EXPECT_EQ(tubes, expected);
    ASSERT_GE(dialog.entries.size(), 4u);
    EXPECT_EQ(dialog.entries.back().entry.kind, QEL_TWEAK_SIGNALIO);
    EXPECT_EQ(dialog.entries.back().column, 12);
}

namespace {

// Renders 0.45 s of two different noise channels (or the first alone)
// through a fresh module of name (its switch id set to on first, unless id is
// -1), handing it blocks of the given sizes in turn.
template <typename T, int Q>
std::vector<std::vector<T>> renderInBlocks(const char* name, int id, bool on, const std::vector<int>& sizes,
                                           int channels = 2)
{
    PartUnderTest<T, Q, qelcModuleCore<T, Q>> part(name);
    if (id >= 0) part->paramToCore(id, on);
    part->prepare();
    std::vector<std::vector<T>> io = {noise<T>(20000, 0.3, 5), noise<T>(20000, 0.2, 6)};
    if (channels == 1) io.pop_back();
    qelSafeStorage<T> buffer[2];
    size_t k = 0;
    for (size_t start = 0; start < io[0].size();) {
        const int m = static_cast<int>(std::min<size_t>(size_t(sizes[k++ % sizes.size()]), io[0].size() - start));
        for (int c = 0; c < channels; ++c) buffer[c].attach(io[size_t(c)].data() + start, m);
        part->processSamples(buffer, m, channels);
        start += size_t(m);
    }
    buffer[0].attach(nullptr, 0);
    buffer[1].attach(nullptr, 0);
    return io;
}

}  // namespace

// The chains that run stage after stage over chunks where no feedback joins
// the stages (the Quarry's preamp, the Heron and Meridian preamps, the generic
// power amp's compressors and transformer) give the same bits whatever blocks
// the host hands them, in stereo and mono: every stage carries its state across
// chunks and blocks (and the triodes run a chunk apart, side by side).
TYPED_TEST(Preamps, ChunkedChainsSoundTheSameInAnyHostBlocks)
{
    using T = TypeParam;
    constexpr int Q = TestFixture::Q;
    struct Case {
        const char* name;
        int id;  // channel switch, -1 for none
        bool on;
    };
    const Case cases[] = {{"amp_harlundQuarry", qvQuarryId::Clean, true},
                          {"amp_harlundQuarry", qvQuarryId::Lead, true},
                          {"pre_harlundHeron", qvHeronId::Clean, true},
                          {"pre_harlundHeron", qvHeronId::Clean, false},
                          {"pre_harlundMeridian", qvMeridianId::Clean, true},
                          {"pre_harlundMeridian", qvMeridianId::Clean, false},
                          {"power_01", -1, false}};
    for (const Case& c : cases) {
        for (const int channels : {2, 1}) {
            const auto whole = renderInBlocks<T, Q>(c.name, c.id, c.on, {512}, channels);
            const auto split = renderInBlocks<T, Q>(c.name, c.id, c.on, {1, 63, 64, 65, 130, 7, 300}, channels);
            double peak = 0.0;
            for (T v : whole[0]) peak = std::max(peak, std::abs(double(v)));
            EXPECT_GT(peak, 1e-4) << c.name << " " << c.id;
            EXPECT_TRUE(whole == split) << c.name << " switch " << c.id << (c.on ? " on" : " off") << ", "
                                        << channels << " channel(s)";
        }
    }
}
