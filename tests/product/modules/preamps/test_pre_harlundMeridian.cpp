// Meridian preamp: its own defaults, the amplifier's controls without
// presence and resonance, the output law at 5 dB, the gain boost only on the
// lead channel, the reverb's latency, a chain that stops after the reverb sum,
// and the circuit board.
#include "primitives/qelFile/qelFolders.h"
#include "product/modules/preamps/pre_harlundMeridian.h"
#include "tests/product/modules/amps/qvMeridianTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

using namespace qvtest_parts;
using namespace qvtest_meridian;

namespace {

// Checks the Meridian preamp in float and in double, partly by reading its record and chain and
// partly by comparing whole renders. The render helper gives each setup a fresh preamp and the
// same seeded noise, so two outputs that differ must owe it to the setup. Tests use this to show
// which record fields reach the sound: change a field, render again and expect equality or a
// difference. The setup runs before prepare(), so direct record edits are in place when the chain
// is prepared.
template <typename T>
class MeridianPreamp : public ::testing::Test {
public:
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Unit = pre_harlundMeridian<T, Q>;
    using Under = PartUnderTest<T, Q, Unit>;
    Under pre{"pre_harlundMeridian"};

    // Output of a fresh preamp set up by setUp, for the same noise.
    template <typename F>
    static std::vector<T> render(F setUp, size_t n = 8192)
    {
        Under u("pre_harlundMeridian");
        setUp(*u);
        u->prepare();
        std::vector<std::vector<T>> x{noise<T>(n, 0.3, 11)};
        // The first 512 samples are silent, so the stages run for a while before the noise
        // arrives. This needs n to be at least 512.
        std::fill(x[0].begin(), x[0].begin() + 512, T(0));
        runChannels(*u.module, x);
        return x[0];
    }

protected:
    // GoogleTest calls SetUp after the fixture's members are constructed, so pre already exists
    // when the shared directory is set. The directory has to be in place before prepare(), as the
    // reverb's response is a file named in the record.
    void SetUp() override { g_sharedDirectory = QUOVANE_SHARE_DIR; }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MeridianPreamp, Precisions);

}  // namespace

TYPED_TEST(MeridianPreamp, RecordAndIdentity)
{
    auto& m = *this->pre;
    expectTranscription(meridianUnitDefaults(true), reinterpret_cast<const unsigned char*>(&m.record),
                        "pre_harlundMeridian");
    EXPECT_STREQ("pre_harlundMeridian", m.getName());
    EXPECT_EQ(0, m.getCategory());
    EXPECT_EQ(2696, m.OnGetPresetSize());
    EXPECT_EQ(1, m.OnDefaultProcessingChannels());
    EXPECT_TRUE(m.prefersDefaultCabinet().empty());
    EXPECT_STREQ("Amps/Meridian.ewav", m.record.reverb.fileName);

    // The selected channel's knobs: clean 6, 4, 10 and gain 10; lead 6, 4, 7 and 5.
    auto knobs = [&m] {
        std::vector<float> v;
        using Id = qvMeridianId;
        // The three tone ids are aliases that follow the selected channel, so the same ids give
        // different values after a channel change.
        for (int id : {Id::BassAlias, Id::MidAlias, Id::TrebleAlias, Id::Gain}) {
            float f = -1.0f;
            EXPECT_TRUE(m.paramFromCore(id, f));
            v.push_back(f);
        }
        return v;
    };
    EXPECT_EQ((std::vector<float>{6, 4, 10, 10}), knobs());
    m.paramToCore(qvMeridianId::Clean, false);
    EXPECT_EQ((std::vector<float>{6, 4, 7, 5}), knobs());
    m.paramToCore(qvMeridianId::BassAlias, 3.0f);
    m.paramToCore(qvMeridianId::Clean, true);
    // The bass of 3 was written while the lead channel was selected. It must land in the lead tone
    // stack and leave the clean value of 6 alone.
    EXPECT_EQ(6.0f, knobs()[0]) << "the clean bass is the clean channel's own";
    EXPECT_EQ(3.0f, m.record.leadTonestack.bass.raw());
}

TYPED_TEST(MeridianPreamp, OutputLawReverbAmountAndUnansweredIds)
{
    using T = TypeParam;
    auto& m = *this->pre;
    m.prepare();
    m.paramToCore(qvMeridianId::OutputLevelAlias, 5.0f);
    // The gain is exp((level - 5) / 8.656): 5 gives unity, 0 gives exp(-0.5776) = 0.561, and 8.656
    // above unity gives e.
    EXPECT_NEAR(m.chain.outputGain, T(1), T(1e-6));
    m.paramToCore(qvMeridianId::OutputLevel, 0.0f);
    EXPECT_NEAR(m.chain.outputGain, T(0.561), T(5e-4));
    m.paramToCore(qvMeridianId::OutputLevel, 5.0f + 8.656f);
    EXPECT_NEAR(m.chain.outputGain, T(std::exp(1.0)), T(1e-5));

    // Wet 0 by default: the reverb is off after the prepare.
    ASSERT_TRUE(m.reverb.exists());
    EXPECT_FALSE(m.reverb.isActive());
    auto* conv = dynamic_cast<qelcFFTConvolver<T, TestFixture::Q, 9, 512>*>(m.reverb.get());
    ASSERT_NE(nullptr, conv);
    // A wet amount of 0 still leaves a gain of 0.09 in the convolver, so the silence at 0 comes
    // from the reverb being inactive and not from its gain.
    EXPECT_NEAR(conv->getWetGain(), 0.09f, 1e-6f);
    m.paramToCore(qvMeridianId::ReverbAmount, 100.0f);
    // The control runs from 0 to 100 while the record stores a tenth of it, so 100 becomes 10.
    EXPECT_EQ(10.0f, m.record.reverb.wet.raw());
    EXPECT_NEAR(conv->getWetGain(), 1.0f, 1e-6f);
    m.paramToCore(qvMeridianId::ReverbAmount, 0.2f);
    // The switching point lies between 0.2 and 0.3 on the control's scale. The amount need not be
    // exactly 0 for the reverb to go off.
    EXPECT_FALSE(m.reverb.isActive());
    m.paramToCore(qvMeridianId::ReverbAmount, 0.3f);
    EXPECT_TRUE(m.reverb.isActive());

    // Presence and resonance belong to the amplifier, not to this unit.
    float f = -1.0f;
    int i = 0;
    bool b = false;
    // The ids must be refused both ways, and the record keeps its 5.0 in both fields.
    EXPECT_FALSE(m.OnParamToCore(247, 1.0f, 0, false));
    EXPECT_FALSE(m.OnParamToCore(261, 1.0f, 0, false));
    EXPECT_FALSE(m.OnParamFromCore(247, f, i, b));
    EXPECT_EQ(-1.0f, f);
    EXPECT_EQ(5.0f, m.record.presence.raw());
    EXPECT_EQ(5.0f, m.record.resonance.raw());
}

TYPED_TEST(MeridianPreamp, GainBoostSwitchesTheCapacitorStageOnTheLeadChannelOnly)
{
    using Unit = typename TestFixture::Unit;
    const auto cleanOff = TestFixture::render([](Unit& u) { u.paramToCore(qvMeridianId::Clean, true); });
    const auto cleanOn = TestFixture::render([](Unit& u) {
        u.paramToCore(qvMeridianId::Clean, true);
        u.paramToCore(qvMeridianId::CathodeCap, true);
    });
    // Exact equality is a fair demand here, because both renders start from fresh preamps and the
    // same noise.
    EXPECT_EQ(cleanOff, cleanOn) << "on the clean channel the boost changes nothing";
    const auto leadOff = TestFixture::render([](Unit& u) { u.paramToCore(qvMeridianId::Clean, false); });
    const auto leadOn = TestFixture::render([](Unit& u) {
        u.paramToCore(qvMeridianId::Clean, false);
        u.paramToCore(qvMeridianId::CathodeCap, true);
    });
    EXPECT_NE(leadOff, leadOn);
    // The lead path with the boost is the capacitor stage followed by the boost shelf.
    const auto alteredCap = TestFixture::render([](Unit& u) {
        u.paramToCore(qvMeridianId::Clean, false);
        u.paramToCore(qvMeridianId::CathodeCap, true);
        u.record.v1bCap.plateLoad = 220.0f;
    });
    // Changing the plate load of one stage shows whether that stage is in the path. With the boost
    // on, the capacitor stage must alter the sound, and the stage without capacitor must not.
    EXPECT_NE(leadOn, alteredCap) << "the boost runs the capacitor stage";
    const auto alteredNoCap = TestFixture::render([](Unit& u) {
        u.paramToCore(qvMeridianId::Clean, false);
        u.paramToCore(qvMeridianId::CathodeCap, true);
        u.record.v1bNoCap.plateLoad = 220.0f;
    });
    EXPECT_EQ(leadOn, alteredNoCap) << "and not the stage without capacitor";
}

TYPED_TEST(MeridianPreamp, TheChainStopsAfterTheReverbSumAndOutputFilters)
{
    using Unit = typename TestFixture::Unit;
    const auto plain = TestFixture::render([](Unit& u) { u.paramToCore(qvMeridianId::Clean, false); });
    // The power stages, transformer, feedback and presence fields drive nothing here.
    const auto altered = TestFixture::render([](Unit& u) {
        u.paramToCore(qvMeridianId::Clean, false);
        u.record.v3a.plateLoad = 47.0f;
        u.record.v3b.supplyVoltage = 200.0f;
        u.record.outputStage.classBias = 0.9f;
        u.record.transformer.matching = 2.0f;
        u.record.nfbAmount = 5.0f;
        u.record.presence = 0.0f;
    });
    // All these fields are changed in one render, so a failure tells that one of them reaches the
    // output but not which.
    EXPECT_EQ(plain, altered);
    // The supply does not sag the preamp's stages.
    const auto heavy = TestFixture::render([](Unit& u) {
        u.paramToCore(qvMeridianId::Clean, false);
        // The supply has a render of its own, which keeps a sagging supply apart from the fields
        // above.
        u.record.supply.drainAmount = 5.0f;
    });
    EXPECT_EQ(plain, heavy);
}

TYPED_TEST(MeridianPreamp, TheReverbIsHeardAfterTheConvolversOneSampleDelay)
{
    using T = TypeParam;
    // Runs of silence with the reverb at 50 and at 0: the stages' start-up
    // settling feeds the reverb from the first sample on, so the runs part
    // where the wet path's delay ends.
    auto silence = [](float amount, size_t* latency) {
        typename TestFixture::Under u("pre_harlundMeridian");
        u->paramToCore(qvMeridianId::Clean, false);
        u->paramToCore(qvMeridianId::ReverbAmount, amount);
        u->prepare();
        // The latency is measured after prepare(), since it depends on the sample rate and on the
        // reverb settings in this record. The dry run passes a null pointer and skips the
        // measurement.
        if (latency != nullptr)
            *latency = oneSampleOnset<T, TestFixture::Q>(static_cast<float>(u->getSampleRate()), u->record.reverb,
                                                         wxString(QUOVANE_SHARE_DIR) + "/reverbs/");
        std::vector<std::vector<T>> x{std::vector<T>(8192, T(0))};
        runChannels(*u.module, x);
        return x[0];
    };
    size_t latency = 0;
    const auto wet = silence(50.0f, &latency);
    const auto dry = silence(0.0f, nullptr);
    // 768 samples at full rate; at half rate 1280 plus the resampling filters.
    if (TestFixture::Q == 0) {
        EXPECT_EQ(1280u, latency);
    }
    // The two runs share everything but the reverb amount, so the first differing sample marks the
    // arrival of the wet signal.
    const size_t first = firstDifference(wet, dry);
    std::printf("pre_harlundMeridian (%s): one-sample path %zu, runs part at %zu\n",
                TestFixture::Q ? "double" : "float", latency, first);
    EXPECT_GE(first, latency);
    // The wet signal may not come early, but it may be up to 16 samples late, as its first samples
    // can be too small to change the sum. In float the accepted range is 1280 to 1296.
    EXPECT_LE(first, latency + 16);
}

TYPED_TEST(MeridianPreamp, CircuitBoard)
{
    qvtest_amp::RecordingTweakDialog dialog;
    EXPECT_TRUE(this->pre->setupTweakableList(&dialog));
    std::vector<std::string> items;
    // Each entry becomes "column:kind:caption", so one vector comparison covers count, order,
    // column, kind and caption. The kinds are plain numbers here, so renumbering those constants
    // makes this test fail. Record addresses are not compared.
    for (const auto& e : dialog.entries)
        items.push_back(std::to_string(e.column) + ":" + std::to_string(e.entry.kind) + ":" + e.caption);
    const std::vector<std::string> expected = {
        "0:15:Triode (V1A)",
        "1:11:Clean Gain",
        "1:11:",
        "2:11:",
        "2:15:Triode (V1B No Cap)",
        "2:15:Triode (V1B Cap)",
        "3:11:",
        "3:15:Triode (V2A)",
        "4:11:",
        "4:11:",
        "5:11:",
        "5:15:Triode (V2B)",
        "6:11:",
        "6:11:Ultra & Crunch Volume",
        "7:11:",
        "7:15:Triode (V3A)",
        "8:11:Channel merge",
        "9:15:Triode (V3B)",
        "10:11:Master Volume",
        "11:15:Output stage",
        "12:14:",
        "12:18:",
        "12:19:",
        "12:24:",
    };
    EXPECT_EQ(expected, items);
}
