// Meridian power amp: its defaults, the output law, presence and resonance,
// the feedback normalisation, no reverb made or read while the record keeps
// the reverb's settings, and the circuit board.
#include "primitives/qelFile/qelFolders.h"
#include "product/modules/poweramps/power_harlundMeridian.h"
#include "tests/product/modules/amps/qvMeridianTestSupport.h"
#include "tests/support/qvTest.h"

#include <cmath>
#include <string>
#include <vector>

using namespace qvtest_parts;
using namespace qvtest_meridian;

namespace {

// The sink is a plain function with no fixture to reach, so the notices gather in this shared list
// and every test has to start by clearing it.
std::vector<std::string> notices;
void recordNotice(const std::string& text) { notices.push_back(text); }

// The module is a member, so it is built before SetUp installs the sink and destroyed after
// TearDown removes it. Notices are therefore collected only while a test body runs.
template <typename T>
class MeridianPower : public ::testing::Test {
public:
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Unit = power_harlundMeridian<T, Q>;
    PartUnderTest<T, Q, Unit> power{"power_harlundMeridian"};

protected:
    void SetUp() override
    {
        notices.clear();
        qelSetConvolverNoticeSink(&recordNotice);
        qvtest::clearMessages();
    }
    // Removes the pointer to recordNotice so that later tests in the same program do not write
    // into this list.
    void TearDown() override { qelSetConvolverNoticeSink(nullptr); }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MeridianPower, Precisions);

}  // namespace

// The defaults are compared before prepare, since prepare writes dip voltages into the three power
// stages and the bytes would no longer match.
TYPED_TEST(MeridianPower, RecordIdentityAndOutputLaw)
{
    using T = TypeParam;
    auto& m = *this->power;
    expectTranscription(meridianUnitDefaults(false), reinterpret_cast<const unsigned char*>(&m.record),
                        "power_harlundMeridian");
    EXPECT_STREQ("power_harlundMeridian", m.getName());
    EXPECT_EQ(4, m.getCategory());
    EXPECT_EQ(2696, m.OnGetPresetSize());

    m.prepare();
    // The gains fit exp((level - 16) / 8.656), so 0 dB gives exp(-1.8484) = 0.15748 and level 16
    // gives exactly 1.
    EXPECT_NEAR(m.chain.outputGain, T(0.15748), T(2e-5)) << "0 dB by default";
    m.paramToCore(qvMeridianId::OutputLevelAlias, 16.0f);
    EXPECT_EQ(T(1), m.chain.outputGain);
    // The same level is sent through both ids and the gains compared exactly, so the alias must
    // share the law, not approximate it.
    m.paramToCore(qvMeridianId::OutputLevel, 6.0f);
    const T six = m.chain.outputGain;
    m.paramToCore(qvMeridianId::OutputLevelAlias, 6.0f);
    EXPECT_EQ(six, m.chain.outputGain);
    // -FLT_MAX is held at the range's end of -32 dB.
    m.paramToCore(qvMeridianId::OutputLevel, -3.4028235e38f);
    // At -32 the gain is exp(-48 / 8.656), about 0.0039. Without the clamp, -FLT_MAX would drive
    // the exponential to 0, which the last check rules out.
    const T least = m.chain.outputGain;
    m.paramToCore(qvMeridianId::OutputLevel, -32.0f);
    EXPECT_EQ(least, m.chain.outputGain);
    EXPECT_GT(least, T(0));

    // A NaN becomes 0.5 in the record, in the running presence network and in the value read back.
    m.paramToCore(qvMeridianId::Presence, std::nanf(""));
    EXPECT_EQ(0.5f, m.record.presence.raw());
    EXPECT_EQ(T(0.5), m.chain.presence.presence);
    float f = -1.0f;
    m.paramFromCore(qvMeridianId::Presence, f);
    EXPECT_EQ(0.5f, f);
    m.paramToCore(qvMeridianId::Resonance, 3.0f);
    EXPECT_EQ(T(3), m.chain.presence.resonance);
    // The amplifier's channel and knob ids are not the power amp's.
    int i = 0;
    bool b = false;
    // Reset to a value that the refused reads must leave in place.
    f = -1.0f;
    for (int id : {4, 1, 106, 107, 162, 21}) {
        EXPECT_FALSE(m.OnParamToCore(id, 1.0f, 1, true)) << id;
        EXPECT_FALSE(m.OnParamFromCore(id, f, i, b)) << id;
    }
    EXPECT_EQ(-1.0f, f);
}

// The feedback gain is 8 times the feedback amount, divided by the product of the stage gains and
// a level factor. The product is rebuilt here from the prepared stages, so the check follows their
// actual gains.
TYPED_TEST(MeridianPower, FeedbackNormalisation)
{
    using T = TypeParam;
    auto& m = *this->power;
    m.prepare();
    const auto& c = m.chain;
    // The level factor exp(6.5 / 8.656) * 2 is about 4.24; if the stage gains multiplied to 1, the
    // feedback gain would be 8 / 4.24, about 1.89.
    const double w = double(c.outputStage.getFinalStageGain()) * c.v3a.getFinalStageGain() *
                     c.v3b.getFinalStageGain() * std::exp(6.5 / 8.656) * 2.0;
    EXPECT_EQ(1.0f, c.v3b.getFinalStageGain()) << "V3B's final gain counts as 1";
    EXPECT_NEAR(double(c.nfbGain), 8.0 / w, 8.0 / w * 1e-5);
    // With the spare level at -1 the product is 0 and counts as 1.
    m.record.nfbTrim = -1.0f;
    // Halving the amount separates the two effects: with the product counted as 1, the gain is 8 *
    // 0.5 = 4, and no division by zero takes place.
    m.record.nfbAmount = 0.5f;
    // The fields were written straight into the record, so a fresh prepare is needed before the
    // chain takes them up.
    m.unprepare();
    m.prepare();
    EXPECT_EQ(T(4), m.chain.nfbGain);
}

// A zero amount must give an exact zero, not just a small value, after every block while noise
// runs through the stages.
TYPED_TEST(MeridianPower, WithoutFeedbackThePresenceNetworkSeesOnlyZeros)
{
    using T = TypeParam;
    auto& m = *this->power;
    m.record.nfbAmount = 0.0f;
    m.prepare();
    std::vector<T> x = noise<T>(256, 0.5);
    qelSafeStorage<T> buffer[2];
    for (int block = 0; block < 16; ++block) {
        // Attached anew for every block, because assigning fresh noise to x at the end of the loop
        // can move its memory.
        buffer[0].attach(x.data(), 256);
        m.processSamples(buffer, 256, 1);
        ASSERT_EQ(T(0), m.chain.feedback[0]) << "block " << block;
        for (T v : x) ASSERT_TRUE(std::isfinite(v));
        x = noise<T>(256, 0.5, unsigned(block));
    }
    // The last assignment to x may have left the buffer pointing at released memory, so it is
    // detached before it goes out of scope.
    buffer[0].attach(nullptr, 0);
}

// The file name points at a reverb that is not in the empty folder, so an attempt to load it would
// have to fail; silence in both message lists shows none was made.
TYPED_TEST(MeridianPower, NoReverbIsMadeOrReadButItsSettingsRoundTrip)
{
    using T = TypeParam;
    // A shared folder without reverbs: nothing is read, so nothing is reported.
    qvtest::TempDir empty;
    g_sharedDirectory = empty.path();
    auto& m = *this->power;
    std::strcpy(m.record.reverb.fileName, "Amps/missing.ewav");
    m.record.reverb.wet = 7.5f;
    m.record.reverb.halfRate = 0;
    // Taken after the edits and before the first prepare, so the later differences come from
    // preparing alone.
    const PRESET_POWER_HARLUNDMERIDIAN before = m.record;
    m.prepare();
    m.unprepare();
    m.prepare();
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(qvtest::messages().empty());
    // The caller owns the returned array, and the smart pointer frees it with delete[]. The
    // allowed spans are one four-byte float at offset 36 of each stage, the stages lying 180 bytes
    // apart.
    std::unique_ptr<char[]> saved(m.OnGetPreset());
    // Only the three power stages' dip voltages move at a prepare.
    EXPECT_TRUE(within(differences(*reinterpret_cast<const PRESET_POWER_HARLUNDMERIDIAN*>(saved.get()), before),
                       {span(900 + 36, 4), span(1080 + 36, 4), span(1260 + 36, 4)}));
    EXPECT_EQ(0, std::memcmp(saved.get() + 2232, &before.reverb, sizeof(FFT_CONVOLVER_SET)));
    EXPECT_EQ(0.0f, m.record.v1a.sagSupplyFactor.raw()) << "the preamp stages stay unwritten";
    // The input reaches the output through the power stages.
    std::vector<std::vector<T>> x{qvdsp::sine<T>(0.3, 220.0, m.getSampleRate(), 8192)};
    runChannels(*this->power.module, x);
    // A low floor against an input of 0.3: it proves that the tone gets through, not how loud it
    // is.
    EXPECT_GT(qvdsp::amplitudeAt(x[0], 4096, 220.0, m.getSampleRate()), 1e-3);
}

// Each entry is flattened to column:kind:caption, so one comparison covers order, layout and
// labels, and a failure prints the whole list. The last four share column 4 and have empty
// captions.
TYPED_TEST(MeridianPower, CircuitBoard)
{
    qvtest_amp::RecordingTweakDialog dialog;
    auto& m = *this->power;
    EXPECT_TRUE(m.setupTweakableList(&dialog));
    std::vector<std::string> items;
    for (const auto& e : dialog.entries)
        items.push_back(std::to_string(e.column) + ":" + std::to_string(e.entry.kind) + ":" + e.caption);
    const std::vector<std::string> expected = {"0:15:Triode (V3A)",  "1:15:Triode (V3B)", "2:11:Master Volume",
                                               "3:15:Output stage", "4:14:",             "4:18:",
                                               "4:19:",             "4:24:"};
    EXPECT_EQ(expected, items);
    // Stops the test here if entries are missing, since the lines below index up to 6.
    ASSERT_EQ(8u, dialog.entries.size());
    EXPECT_EQ(&m.record.v3a, dialog.entries[0].entry.record);
    // The cast yields the address of the tube's base part, which can differ from the address of
    // the whole object.
    EXPECT_EQ(static_cast<Zed_qelcTube*>(&m.chain.v3b), dialog.entries[1].entry.block);
    EXPECT_EQ(&m.record.nfbAmount, dialog.entries[6].entry.record);
}
