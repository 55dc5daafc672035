// Heron preamp: identity and record, its output law, the spring reverb's
// switching and road, where its chain stops, and its circuit board.
#include "product/modules/preamps/pre_harlundHeron.h"
#include "tests/product/modules/amps/qvHeronTestSupport.h"
#include "tests/product/modules/preamps/qvAmpPartTestSupport.h"

#include <cstring>

namespace {

template <typename T>
class HeronPreamp : public ::testing::Test {
public:
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Pre = pre_harlundHeron<T, Q>;
    qvtest_heron::SpringFolder folder;
    qvtest_heron::NoticeRecorder recorder;
    qvtest_module::ModuleUnderTest<Pre> pre{"pre_harlundHeron"};
    Pre& m() { return *pre; }
    std::vector<T> run(std::vector<T> x)
    {
        std::vector<std::vector<T>> channels{std::move(x)};
        pre.run(channels, 256);
        return channels[0];
    }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(HeronPreamp, Precisions);

// Bytes of a block's whole state.
template <typename B>
std::vector<unsigned char> snapshot(const B& block)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&block);
    return std::vector<unsigned char>(p, p + sizeof(B));
}

}  // namespace

TYPED_TEST(HeronPreamp, IdentityAndTheAmplifiersRecord)
{
    auto& p = this->m();
    EXPECT_STREQ(p.getName(), "pre_harlundHeron");
    EXPECT_EQ(p.getCategory(), 4);
    EXPECT_EQ(p.OnDefaultProcessingChannels(), 1);
    EXPECT_EQ(p.OnGetPresetSize(), 2300);
    const std::vector<MODULE_CORE_INFO>& stock = this->pre.engine->getStock();
    auto entry = std::find_if(stock.begin(), stock.end(), [](const MODULE_CORE_INFO& e) { return e.name == "pre_harlundHeron"; });
    ASSERT_NE(entry, stock.end());
    EXPECT_EQ(entry->category, 0);
    // The defaults are the amplifier's, byte for byte.
    qvtest_module::ModuleUnderTest<amp_harlundHeron<TypeParam, TestFixture::Q>> amp("amp_harlundHeron");
    EXPECT_EQ(this->pre.record(), amp.record());
    // A fresh module answers the stored controls.
    float v = -1;
    bool b = false;
    for (int id : {qvHeronId::NormalVolume, qvHeronId::PreGain, qvHeronId::PostGain}) {
        EXPECT_TRUE(p.paramFromCore(id, v));
        EXPECT_EQ(v, 5.0f) << id;
    }
    for (int id : {qvHeronId::ReverbAmount, qvHeronId::OutputLevel}) {
        EXPECT_TRUE(p.paramFromCore(id, v));
        EXPECT_EQ(v, 0.0f) << id;
    }
    EXPECT_TRUE(p.paramFromCore(qvHeronId::Clean, b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(p.paramFromCore(qvHeronId::Boost, b));
    EXPECT_FALSE(b);
}

TYPED_TEST(HeronPreamp, OutputLawAndTheSharedControls)
{
    auto& p = this->m();
    p.prepare();
    auto& c = p.chain;
    EXPECT_NEAR(double(c.outputGain), 0.0062, 0.0062 * 2e-3);  // exp(-44 / 8.656)
    struct Level {
        float level;
        double gain;
    } levels[] = {{44, 0.25}, {32, 0.25}, {-32, 0.000154}};  // 44 dB is held at the range's end of 32
    for (const Level& l : levels) {
        p.paramToCore(qvHeronId::OutputLevel, l.level);
        EXPECT_NEAR(double(c.outputGain), l.gain, l.gain * 2e-3) << l.level;
    }
    p.paramToCore(qvHeronId::OutputLevel, 32.0f);
    const TypeParam most = c.outputGain;
    p.paramToCore(qvHeronId::OutputLevel, 44.0f);
    EXPECT_EQ(c.outputGain, most);
    c.reverbSend = 0;
    EXPECT_TRUE(p.paramToCore(qvHeronId::Clean, false));
    EXPECT_FALSE(c.cleanActive);
    EXPECT_EQ(c.reverbSend, TypeParam(0.0425f));
    p.paramToCore(qvHeronId::NormalVolume, 0.0f);
    EXPECT_NEAR(double(c.normalFactor), 0.09, 1e-6);
    EXPECT_NEAR(double(c.filter[qvHeronChain<TypeParam, TestFixture::Q>::C3].frequency), 496.8, 0.05);
    p.paramToCore(qvHeronId::PreGain, 5.0f);
    EXPECT_NEAR(double(c.preRatio), 0.0489, 1e-4);
    p.paramToCore(qvHeronId::PostGain, 0.0f);
    EXPECT_NEAR(double(c.postFactor), 0.09, 1e-6);
    // The preamp's first gain-channel shelf: 800 Hz, -1.6 dB, then -0.5 dB.
    const auto& g1 = c.filter[qvHeronChain<TypeParam, TestFixture::Q>::L1];
    EXPECT_EQ(double(g1.frequency), 800.0);
    EXPECT_NEAR(double(g1.bandGainDb), -1.6, 1e-6);
    EXPECT_EQ(g1.filterType, QEL_GF_HSM);
}

TYPED_TEST(HeronPreamp, ReverbSwitchesOnAndDropsItsTailAtOnce)
{
    auto& p = this->m();
    p.prepare();
    auto& reverb = p.chain.reverb;
    ASSERT_TRUE(reverb.exists());
    EXPECT_FALSE(reverb.isActive());  // factory record: amount 0
    const double rate = p.getSampleRate();
    const std::vector<TypeParam> note = qvdsp::sine<TypeParam>(0.3, 220, rate, 4096);
    // 0 -> 50 between blocks: the reverb is on and its wet answer follows.
    const std::vector<TypeParam> dry = this->run(note);
    p.paramToCore(qvHeronId::ReverbAmount, 50.0f);
    EXPECT_TRUE(reverb.isActive());
    this->run(note);
    // 50 -> 0.2: off at once, its history dropped. Switched on again, the
    // convolver gives zeros for a whole block and then at most the few samples
    // its half-rate resampler still holds (kept by design), far under the tail
    // that the same history rings with when nothing is switched.
    p.paramToCore(qvHeronId::ReverbAmount, 0.2f);
    EXPECT_FALSE(reverb.isActive());
    EXPECT_EQ(reverb.processWet(TypeParam(0.5), 0, 1), TypeParam(0));
    p.paramToCore(qvHeronId::ReverbAmount, 50.0f);
    double remnant = 0;
    for (int i = 0; i < 8192; ++i) {
        const double w = std::abs(double(reverb.processWet(TypeParam(0), 0, 1)));
        if (i < 256) {
            ASSERT_EQ(w, 0.0) << i;
        }
        remnant += w * w;
    }
    qvtest_module::ModuleUnderTest<pre_harlundHeron<TypeParam, TestFixture::Q>> other("pre_harlundHeron");
    other->prepare();
    std::vector<std::vector<TypeParam>> x{note};
    other.run(x, 256);
    other->paramToCore(qvHeronId::ReverbAmount, 50.0f);
    x[0] = note;
    other.run(x, 256);
    double tail = 0;
    for (int i = 0; i < 8192; ++i) {
        const double w = double(other->chain.reverb.processWet(0, 0, 1));
        tail += w * w;
    }
    std::printf("Heron preamp reverb: energy of the kept tail %.3g, after silencing %.3g\n", tail, remnant);
    EXPECT_LT(remnant, 0.01 * tail);
}

TYPED_TEST(HeronPreamp, ReverbLatencyIsTheOneSamplePaths)
{
    // 3N/2 = 768 samples at N = 512, full rate (not 256).
    using M = pre_harlundHeron<TypeParam, TestFixture::Q>;
    const size_t onset = qvtest_heron::reverbOnset<M>("pre_harlundHeron", false, [](M&) {});
    std::printf("Heron preamp reverb onset: %zu samples\n", onset);
    // In float the first wet samples, scaled by the fade-in (0.001 per sample),
    // lie below the dry signal's rounding step.
    if (TestFixture::Q == 1) {
        EXPECT_EQ(onset, 768u);
    } else {
        EXPECT_GE(onset, 768u);
        EXPECT_LE(onset, 800u);
    }
}

TYPED_TEST(HeronPreamp, ChainStopsAfterV3A)
{
    // Nothing after V3A moves: driver, output stage, supply, transformer and
    // the feedback tap keep the state the prepare left.
    auto& p = this->m();
    p.paramToCore(qvHeronId::Clean, false);
    p.paramToCore(qvHeronId::PreGain, 10.0f);
    p.prepare();
    auto& c = p.chain;
    const auto v3b = snapshot(c.v3b), out = snapshot(c.outputStage), supply = snapshot(c.supply),
               transformer = snapshot(c.transformer);
    const auto v3a = snapshot(c.v3a);
    const std::vector<TypeParam> y = this->run(qvdsp::sine<TypeParam>(0.5, 110, p.getSampleRate(), 8192));
    EXPECT_EQ(snapshot(c.v3b), v3b);
    EXPECT_EQ(snapshot(c.outputStage), out);
    EXPECT_EQ(snapshot(c.supply), supply);
    EXPECT_EQ(snapshot(c.transformer), transformer);
    EXPECT_EQ(c.feedbackTap[0], TypeParam(0));
    EXPECT_NE(snapshot(c.v3a), v3a);  // the last stage that runs
    double peak = 0;
    for (TypeParam v : y) peak = std::max(peak, std::abs(double(v)));
    EXPECT_GT(peak, 1e-4);
}

TYPED_TEST(HeronPreamp, CircuitBoardEndsWithTheConditioning)
{
    auto& p = this->m();
    qvtest_amp::RecordingTweakDialog dialog;
    EXPECT_TRUE(p.setupTweakableList(&dialog));
    const unsigned char* base = reinterpret_cast<const unsigned char*>(&p.record);
    struct Item {
        int kind, column;
        const char* caption;
        int at;
    } items[] = {
        {QEL_TWEAK_TUBE, 0, "Input stage V1A", 16},  {QEL_TWEAK_PICTURE, 1, "Clean gain", -1},
        {QEL_TWEAK_PICTURE, 1, "Pre gain", -1},      {QEL_TWEAK_PICTURE, 2, "", -1},
        {QEL_TWEAK_TUBE, 2, "Stage V2A", 380},       {QEL_TWEAK_PICTURE, 3, "", -1},
        {QEL_TWEAK_TUBE, 3, "Stage V2B", 560},       {QEL_TWEAK_PICTURE, 4, "", -1},
        {QEL_TWEAK_PICTURE, 4, "Post gain", -1},     {QEL_TWEAK_TUBE, 5, "Stage V1B", 196},
        {QEL_TWEAK_TONESTACK, 6, "Tonestack", 1280}, {QEL_TWEAK_TUBE, 7, "Stage V3A", 740},
        {QEL_TWEAK_SIGNALIO, 8, "", 1928},
    };
    ASSERT_EQ(dialog.entries.size(), sizeof items / sizeof items[0]);
    for (size_t k = 0; k < dialog.entries.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& e = dialog.entries[k];
        EXPECT_EQ(e.entry.kind, items[k].kind);
        EXPECT_EQ(e.column, items[k].column);
        if (items[k].kind != QEL_TWEAK_SIGNALIO) {
            EXPECT_EQ(e.caption, items[k].caption);
        }
        if (items[k].at >= 0) {
            EXPECT_EQ(static_cast<const unsigned char*>(e.entry.record), base + items[k].at);
        } else {
            EXPECT_EQ(e.entry.record, nullptr);
        }
    }
    EXPECT_EQ(dialog.entries.back().entry.block, static_cast<Zed_qelcSignalIO*>(&p.chain.io));
}
