// Diruzeruvu amplifier: per-channel controls, the lead pre-gain network and
// the rhythm branch's switch-dependent filters.
#include "qvAmpTestSupport.h"

using namespace qvtest_amp;

namespace {

// Gives each test a newly built module in one of the two precisions, so controls set in one test
// do not carry over into the next.
template <typename T>
class DiruzeruvuTest : public ::testing::Test {
public:
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Amp = amp_harlundDiruzeruvu<T, Q>;
    AmpUnderTest<T, Q> amp{"amp_harlundDiruzeruvu"};
    Amp& diru() { return amp.template as<Amp>(); }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DiruzeruvuTest, Precisions);

}  // namespace

TYPED_TEST(DiruzeruvuTest, LeadPreGainSetsFilterFourAndTheDividerRatio)
{
    auto& d = this->diru();
    d.prepare();
    EXPECT_NEAR(static_cast<double>(d.chain.filter[4].frequency), 677.2551, 1e-3) << "after prepare";
    struct Case {
        float position;
        double hz, ratio;
    } cases[] = {{0.0f, 1013.354, 0.0049813}, {5.0f, 969.008, 0.0930787}, {10.0f, 677.2547, 0.999999},
                 {-2.0f, 1013.354, 0.0049813}, {12.0f, 677.2547, 0.999999}};
    // Positions -2 and 12 must give the results of 0 and 10, which shows that the control is held
    // to its range before the filter and the divider are set. The order of the cases matters: 12
    // comes last, so the record check after the loop sees the held value 10, not 12.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_TRUE(d.paramToCore(qvDiruzeruvuId::PreGain, c.position));
        EXPECT_NEAR(static_cast<double>(d.chain.filter[4].frequency), c.hz, 2e-3);
        EXPECT_NEAR(static_cast<double>(d.chain.leadGainRatio), c.ratio, 2e-7);
    }
    EXPECT_EQ(d.record.leadPreGain.raw(), 10.0f);  // held to 0..10
}

TYPED_TEST(DiruzeruvuTest, ChannelControlsAreKeptPerChannelAcrossSwitches)
{
    auto& d = this->diru();
    d.prepare();
    // The lead channel is selected at this point. The same ids address whichever channel is
    // selected, so the test sets lead values, switches, sets rhythm values, and switches back to
    // see that neither set has overwritten the other.
    d.paramToCore(qvDiruzeruvuId::Bass, 2.0f);   // lead bass
    d.paramToCore(qvDiruzeruvuId::PostGain, 5.0f);  // lead post
    d.paramToCore(qvDiruzeruvuId::RhythmChannel, true);
    float v = -1;
    EXPECT_TRUE(d.paramFromCore(qvDiruzeruvuId::Bass, v));
    EXPECT_EQ(v, 5.0f) << "rhythm bass is its own";
    d.paramToCore(qvDiruzeruvuId::BassAlias, 8.0f);  // rhythm bass
    d.paramToCore(qvDiruzeruvuId::PostGain, 5.0f);   // rhythm post
    // The post gain laws differ between the channels: position 5 gives 0.1 on rhythm but 0.3 on
    // lead.
    EXPECT_NEAR(static_cast<double>(d.chain.rhythmPost), 0.1, 1e-6);
    EXPECT_EQ(static_cast<float>(d.chain.rhythmTonestack.settings.bass), 8.0f);
    EXPECT_EQ(static_cast<float>(d.chain.leadTonestack.settings.bass), 2.0f);
    d.paramToCore(qvDiruzeruvuId::RhythmChannel, false);
    // The rhythm bass was written through BassAlias and is later read through Bass, while here the
    // alias reads what Bass wrote on lead. Both ids thus reach one control.
    EXPECT_TRUE(d.paramFromCore(qvDiruzeruvuId::BassAlias, v));
    EXPECT_EQ(v, 2.0f);
    EXPECT_NEAR(static_cast<double>(d.chain.leadPost), 0.3, 1e-6);
    d.paramToCore(qvDiruzeruvuId::RhythmChannel, true);
    EXPECT_TRUE(d.paramFromCore(qvDiruzeruvuId::Bass, v));
    EXPECT_EQ(v, 8.0f);
    EXPECT_EQ(d.record.leadTonestack.bass.raw(), 2.0f);
    EXPECT_EQ(d.record.rhythmTonestack.bass.raw(), 8.0f);
    // A prepare with rhythm selected brings the rhythm values back to the blocks.
    d.unprepare();
    d.prepare();
    EXPECT_EQ(static_cast<float>(d.chain.rhythmTonestack.settings.bass), 8.0f);
    EXPECT_TRUE(d.chain.rhythm);
}

TYPED_TEST(DiruzeruvuTest, NaNBassIsStoredAndBecomesHalfAfterAChannelRoundTrip)
{
    auto& d = this->diru();
    d.prepare();
    d.paramToCore(qvDiruzeruvuId::Bass, std::nanf(""));
    EXPECT_EQ(d.record.leadTonestack.bass.raw(), 0.5f);  // cleaned, then stored
    float v = 0;
    EXPECT_TRUE(d.paramFromCore(qvDiruzeruvuId::Bass, v));
    EXPECT_EQ(v, 0.5f);
    // Switching away and back loads the stored values again, so the cleaned 0.5 must come through
    // unchanged.
    d.paramToCore(qvDiruzeruvuId::RhythmChannel, true);
    d.paramToCore(qvDiruzeruvuId::RhythmChannel, false);
    EXPECT_EQ(d.record.leadTonestack.bass.raw(), 0.5f);
}

TYPED_TEST(DiruzeruvuTest, OutputAndPostGainLaws)
{
    auto& d = this->diru();
    d.prepare();
    // The value equals exp(-40 / 8.656). The level -32 tested below lies 32 lower and gives
    // exp(-72 / 8.656), about 0.0002441.
    EXPECT_NEAR(static_cast<double>(d.chain.outputGain), 0.0098422, 1e-7);
    d.paramToCore(qvDiruzeruvuId::OutputLevelAlias, 32.0f);
    const double atEnd = static_cast<double>(d.chain.outputGain);
    d.paramToCore(qvDiruzeruvuId::OutputLevelAlias, 40.0f);  // beyond the range: its end
    EXPECT_EQ(static_cast<double>(d.chain.outputGain), atEnd);
    d.paramToCore(qvDiruzeruvuId::OutputLevel, -32.0f);
    EXPECT_NEAR(static_cast<double>(d.chain.outputGain), 0.0002441, 1e-7);
    d.paramToCore(qvDiruzeruvuId::PostGain, 10.0f);
    // At position 10 both post gain laws reach exactly 1, although they differ further down.
    EXPECT_EQ(static_cast<double>(d.chain.leadPost), 1.0);
    d.paramToCore(qvDiruzeruvuId::RhythmChannel, true);
    d.paramToCore(qvDiruzeruvuId::PostGain, 10.0f);
    EXPECT_EQ(static_cast<double>(d.chain.rhythmPost), 1.0);
}

TYPED_TEST(DiruzeruvuTest, RhythmFiltersFollowPreGainCrunchAndBright)
{
    auto& d = this->diru();
    d.prepare();
    d.paramToCore(qvDiruzeruvuId::RhythmChannel, true);
    d.paramToCore(qvDiruzeruvuId::PreGain, 10.0f);
    // The shelf gain falls from 11.5 dB at pre gain 0 to 1.5 dB at 10, but not in a straight line:
    // a linear law would give 6.3 dB at 5.2, where the test still expects 11.5 within 0.02.
    EXPECT_NEAR(static_cast<double>(d.chain.filter[2].bandGainDb), 1.5, 1e-5);
    EXPECT_NEAR(static_cast<double>(d.chain.filter[2].frequency), 430.0, 1e-4);
    EXPECT_EQ(static_cast<double>(d.chain.filter[16].sampleRate), 44100.0);
    d.paramToCore(qvDiruzeruvuId::PreGain, 0.0f);
    EXPECT_NEAR(static_cast<double>(d.chain.filter[2].bandGainDb), 11.5, 1e-5);
    d.paramToCore(qvDiruzeruvuId::PreGain, 5.2f);
    EXPECT_NEAR(static_cast<double>(d.chain.filter[2].bandGainDb), 11.5, 2e-2);
    d.paramToCore(qvDiruzeruvuId::Crunch, true);
    // Crunch moves this filter's corner from 430 to 930 Hz.
    EXPECT_NEAR(static_cast<double>(d.chain.filter[2].frequency), 930.0, 1e-4);
    EXPECT_NEAR(static_cast<double>(d.chain.filter[16].frequency), 5750.0, 1e-3);
    EXPECT_TRUE(d.chain.crunchOn);
    // Bright off cuts 5.018909 dB above 1500 Hz; on makes filter 1 neutral.
    EXPECT_NEAR(static_cast<double>(d.chain.filter[1].bandGainDb), -5.018909, 1e-5);
    d.paramToCore(qvDiruzeruvuId::Bright, true);
    EXPECT_EQ(static_cast<double>(d.chain.filter[1].bandGainDb), 0.0);
    EXPECT_EQ(d.chain.filter[1].filterType, QEL_GF_LS);
}

TYPED_TEST(DiruzeruvuTest, BrightSwitchedOnLeadActsOnceRhythmIsSelected)
{
    constexpr int Q = TestFixture::Q;
    // Builds a new amplifier for each call, so the two renders differ only in the bright switch.
    // The lead block is run first and returned whole; then rhythm is selected on the same module
    // and half a second is rendered. Its level is read from the second half over 300 cycles, 4410
    // samples at a rate of 44100, which leaves the switching transient out.
    auto render = [](bool brightFirst) {
        AmpUnderTest<TypeParam, Q> amp("amp_harlundDiruzeruvu");
        amp.module->prepare();
        if (brightFirst) amp.module->paramToCore(qvDiruzeruvuId::Bright, true);
        const double rate = amp.module->getSampleRate();
        std::vector<std::vector<TypeParam>> lead{qvdsp::sine<TypeParam>(0.0002, 3000.0, rate, 4096)};
        amp.run(lead);
        amp.module->paramToCore(qvDiruzeruvuId::RhythmChannel, true);
        std::vector<std::vector<TypeParam>> rhythm{qvdsp::sine<TypeParam>(0.0002, 3000.0, rate, size_t(rate / 2))};
        amp.run(rhythm);
        return std::make_pair(lead[0], qvdsp::amplitudeAt(rhythm[0].data() + rhythm[0].size() / 2,
                                                          size_t(rate / 3000.0 * 300), 3000.0, rate));
    };
    const auto off = render(false);
    const auto on = render(true);
    // The comparison is exact, sample by sample: the switch may be stored while lead plays but
    // must not touch its signal.
    EXPECT_EQ(off.first, on.first) << "the lead channel does not hear the bright switch";
    // Bright removes a cut of about 5 dB, a factor of roughly 1.8 at full depth. The limit of 1.3
    // leaves room for 3000 Hz lying only partly on the shelf, whose corner is at 1500 Hz.
    EXPECT_GT(on.second, off.second * 1.3) << "bright lifts the rhythm channel's treble";
}

TYPED_TEST(DiruzeruvuTest, TweakListFollowsTheCircuit)
{
    auto& d = this->diru();
    RecordingTweakDialog dialog;
    EXPECT_TRUE(d.setupTweakableList(&dialog));
    const char* arrow = "tweak_arrow_right.png";
    // For a picture, text holds the picture's file name; for the other kinds it holds the caption.
    // The loop picks the matching field of the entry.
    struct Row {
        int kind;
        const char* text;
        int column;
    } rows[] = {{QEL_TWEAK_TUBE, "Input stage (V1A)", 0}, {QEL_TWEAK_TUBE, "Triode (V1B)", 1},
                {QEL_TWEAK_TUBE, "Triode", 1},            {QEL_TWEAK_TUBE, "Triode (V2A)", 2},
                {QEL_TWEAK_TUBE, "Triode (V6B)", 2},      {QEL_TWEAK_TUBE, "Triode (V2B)", 3},
                {QEL_TWEAK_PICTURE, arrow, 3},            {QEL_TWEAK_TUBE, "Triode (V5B)", 4},
                {QEL_TWEAK_PICTURE, arrow, 4},            {QEL_TWEAK_TUBE, "Triode (V5A)", 5},
                {QEL_TWEAK_PICTURE, arrow, 5},            {QEL_TWEAK_PICTURE, arrow, 6},
                {QEL_TWEAK_TONESTACK, "Tonestack (Lead)", 7}, {QEL_TWEAK_TONESTACK, "Tonestack (Rhythm)", 7},
                {QEL_TWEAK_PICTURE, arrow, 8},            {QEL_TWEAK_TUBE, "Triode (V3A)", 9},
                {QEL_TWEAK_TUBE, "LTP (Positive input)", 10}, {QEL_TWEAK_TUBE, "LTP (Negative input)", 10},
                {QEL_TWEAK_TUBE, "Output stage", 11},     {QEL_TWEAK_SUPPLY, "", 12},
                {QEL_TWEAK_TRANSFORMER, "", 12},          {QEL_TWEAK_FEEDBACK, "", 12},
                {QEL_TWEAK_SIGNALIO, "", 12}};
    ASSERT_EQ(dialog.entries.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const auto& e = dialog.entries[i];
        EXPECT_EQ(e.entry.kind, rows[i].kind);
        EXPECT_EQ(rows[i].kind == QEL_TWEAK_PICTURE ? e.picture : e.caption, rows[i].text);
        EXPECT_EQ(e.column, rows[i].column);
    }
    // Entry 2 is captioned only "Triode", so its record is checked here to tell it from the other
    // tubes. Entry 21 has no caption either way.
    EXPECT_EQ(dialog.entries[2].entry.record, &d.record.rhythmTriode);
    EXPECT_EQ(dialog.entries[21].entry.record, &d.record.negativeFeedback);
}
