// Cobalt amplifier: channel selection, control laws, the feedback shaping and
// the tweak board.
#include "qvAmpTestSupport.h"

using namespace qvtest_amp;

namespace {

// Each test body below runs twice, once in float and once in double, on a newly built module.
// Tests reach the members through this-> because the fixture is a dependent base class.
template <typename T>
class CobaltTest : public ::testing::Test {
public:
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Amp = amp_harlundCobalt<T, Q>;
    AmpUnderTest<T, Q> amp{"amp_harlundCobalt"};
    Amp& cobalt() { return amp.template as<Amp>(); }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(CobaltTest, Precisions);

}  // namespace

TYPED_TEST(CobaltTest, ResonanceSetsTheFeedbackShelf)
{
    auto& c = this->cobalt();
    c.prepare();
    struct Case {
        float position;
        double hz, dB;
    } cases[] = {{10.0f, 43.6, -17.0}, {5.0f, 74.8, -1.3}, {0.0f, 697.0, -0.065}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.position);
        EXPECT_TRUE(c.paramToCore(qvCobaltId::Resonance, k.position));
        // The description rounds the corners to three digits.
        EXPECT_NEAR(static_cast<double>(c.chain.r1.frequency), k.hz, k.hz * 2e-3);
        EXPECT_NEAR(static_cast<double>(c.chain.r1.bandGainDb), k.dB, 1e-5);
        EXPECT_EQ(c.chain.r1.filterType, QEL_GF_LS);
    }
}

TYPED_TEST(CobaltTest, ResonanceShelfCutsTheLowsByItsLevel)
{
    // The shelf as the feedback path runs it (first-order step): at 10 the lows
    // sit 17 dB (level law) under the highs.
    auto& c = this->cobalt();
    c.prepare();
    c.paramToCore(qvCobaltId::Resonance, 10.0f);
    auto& r1 = c.chain.r1;
    const double rate = c.getSampleRate();
    // Runs four seconds of a unit sine through the filter and measures only the last two, once the
    // start has died away. hz * 2 whole cycles fill those two seconds: for 2 Hz at a rate of 44100
    // that is 4 cycles of 22050 samples, read from sample 88200 of 176400.
    auto gainAt = [&](double hz) {
        // Clears what the previous tone left behind, so that the two measurements stay
        // independent.
        r1.resetHistory();
        const size_t n = size_t(rate * 4);
        std::vector<TypeParam> y(n);
        for (size_t i = 0; i < n; ++i)
            y[i] = r1.inline_process_1st_denorm(static_cast<TypeParam>(std::sin(2 * M_PI * hz * i / rate)), 0);
        const size_t cycles = size_t(hz * 2);
        return qvdsp::amplitudeAt(y.data() + n / 2, size_t(rate / hz * cycles), hz, rate);
    };
    const double low = gainAt(2.0);
    const double high = gainAt(5000.0);
    // The level law counts 8.656 per natural-log unit, where exact decibels would count 8.686. A
    // level of -17 thus means a ratio of exp(-17 / 8.656), about 0.140. The tolerance leaves room
    // for tones that are not quite on the shelf's plateaus.
    EXPECT_NEAR(8.656 * std::log(low / high), -17.0, 0.5);
}

TYPED_TEST(CobaltTest, MasterOutputAndPresenceLaws)
{
    auto& c = this->cobalt();
    c.prepare();
    EXPECT_NEAR(static_cast<double>(c.chain.outputGain), std::exp(-55.0 / 8.656), 1e-8);
    EXPECT_EQ(static_cast<double>(c.chain.masterGain), 1.0);
    c.paramToCore(qvCobaltId::Master, 0.0f);
    // The master law is 0.3^(2 * (1 - position / 10)), which gives 0.09 at 0 and 1 at 10.
    EXPECT_NEAR(static_cast<double>(c.chain.masterGain), 0.09, 1e-6);
    c.paramToCore(qvCobaltId::OutputLevelAlias, 32.0f);
    const double atEnd = static_cast<double>(c.chain.outputGain);
    c.paramToCore(qvCobaltId::OutputLevelAlias, 55.0f);  // beyond the range: its end
    EXPECT_EQ(static_cast<double>(c.chain.outputGain), atEnd);
    struct Case {
        float position, coefficient;
    } cases[] = {{0.0f, 0.0f}, {5.0f, 0.9f}, {10.0f, 0.99f}};
    // The three points lie on 1 - 10^(-position / 5): position 5 gives 1 - 0.1 and position 10
    // gives 1 - 0.01.
    for (const Case& k : cases) EXPECT_NEAR(qvCobaltPresenceCoefficient(k.position), k.coefficient, 1e-6f);
    // A NaN is replaced by 0.5 before it reaches the record. The gain must then follow from that
    // same position, 0.3^1.9 or about 0.1015, so that record, read-back and chain agree.
    c.paramToCore(qvCobaltId::Master, std::nanf(""));
    EXPECT_EQ(c.record.master.raw(), 0.5f);  // cleaned, then stored
    float v = 0;
    EXPECT_TRUE(c.paramFromCore(qvCobaltId::Master, v));
    EXPECT_EQ(v, 0.5f);
    EXPECT_NEAR(static_cast<double>(c.chain.masterGain), std::pow(0.3, 2.0 * (1.0 - 0.05)), 1e-6);
}

TYPED_TEST(CobaltTest, ChannelIdsAreExclusive)
{
    auto& c = this->cobalt();
    c.prepare();
    EXPECT_TRUE(c.chain.ultraOn);
    c.paramToCore(qvCobaltId::Clean, true);
    EXPECT_TRUE(c.chain.cleanOn);
    EXPECT_FALSE(c.chain.ultraOn);
    // The record has to follow the chain, or a saved state would name two channels at once. A
    // selection word holds 2006 for on and 0 for off.
    EXPECT_EQ(c.record.ultraSelected.raw(), 0);
    EXPECT_EQ(c.record.cleanSelected.raw(), 2006);
    // The clean channel stores no volume and reads it as 0.
    c.paramToCore(qvCobaltId::Volume, 9.0f);
    EXPECT_EQ(c.record.crunchVolume.raw(), 5.0f);
    EXPECT_EQ(c.record.ultraVolume.raw(), 5.0f);
    float v = -1;
    EXPECT_TRUE(c.paramFromCore(qvCobaltId::Volume, v));
    EXPECT_EQ(v, 0.0f);
    // Fat on the clean channel stores nothing and reads the crunch word.
    c.paramToCore(qvCobaltId::Fat, false);
    bool fat = false;
    EXPECT_TRUE(c.paramFromCore(qvCobaltId::Fat, fat));
    EXPECT_TRUE(fat);
    // A channel id with false leaves no channel selected; the controls then store nothing.
    c.paramToCore(qvCobaltId::Crunch, false);
    EXPECT_FALSE(c.chain.cleanOn || c.chain.crunchOn || c.chain.ultraOn);
    c.paramToCore(qvCobaltId::Bass, 1.0f);
    c.paramToCore(qvCobaltId::Gain, 1.0f);
    EXPECT_EQ(c.record.cleanTonestack.bass.raw(), 10.0f);
    EXPECT_EQ(c.record.crunchGain.raw(), 5.0f);
    // With no channel selected the call still answers true but leaves the caller's variable alone,
    // so the answer alone does not prove that a value was written. The 42 makes this visible.
    v = 42.0f;
    EXPECT_TRUE(c.paramFromCore(qvCobaltId::Bass, v));
    EXPECT_EQ(v, 42.0f);
    for (int id : {180, 181, 182}) {
        bool on = true;
        EXPECT_TRUE(c.paramFromCore(id, on));
        EXPECT_FALSE(on);
    }
}

TYPED_TEST(CobaltTest, PreparationSelectsTheFirstChannelWordThatIsOn)
{
    auto& c = this->cobalt();
    // Writing the word straight into the record goes round the exclusive selection in paramToCore,
    // so two channels are on when prepare has to choose. It writes its choice back and clears the
    // ultra word.
    c.record.crunchSelected = true;  // ultra is on too
    c.prepare();
    EXPECT_TRUE(c.chain.crunchOn);
    EXPECT_FALSE(c.chain.ultraOn);
    EXPECT_EQ(c.record.ultraSelected.raw(), 0);
}

TYPED_TEST(CobaltTest, DriveGainSetsTheGainFilter)
{
    auto& c = this->cobalt();
    c.prepare();
    c.paramToCore(qvCobaltId::Gain, 10.0f);  // ultra: R = 1 MOhm
    // The corner comes from 270 pF and R in parallel with 220 kOhm: 1 MOhm gives about 180328
    // ohms, hence about 3269 Hz. The overall gain is the divider R / (220000 + R), here about
    // 0.820.
    double r = 1e6, rp = 1.0 / (1.0 / r + 1.0 / 220000.0);
    EXPECT_NEAR(static_cast<double>(c.chain.d[4].frequency), 1.0 / (2 * M_PI * 270e-12 * rp), 1.0);
    EXPECT_NEAR(static_cast<double>(c.chain.d[4].overallGain), r / (220000.0 + r), 1e-6);
    c.paramToCore(qvCobaltId::Gain, 0.0f);  // ultra: R = 2500 ohms; the corner passes the filter's limit
    r = 2500.0;
    // By the formula 2500 ohms would put the corner near 238 kHz, so it is held at 0.49 of the
    // rate, 21609 Hz at 44100. The divider has no such limit and falls to about 0.0112.
    EXPECT_NEAR(static_cast<double>(c.chain.d[4].frequency), 0.49 * c.getSampleRate(), 1.0);
    EXPECT_NEAR(static_cast<double>(c.chain.d[4].overallGain), r / (220000.0 + r), 1e-6);
    c.paramToCore(qvCobaltId::Crunch, true);  // crunch at gain 0: R = 2000 ohms
    c.paramToCore(qvCobaltId::Gain, 0.0f);
    r = 2000.0;
    EXPECT_NEAR(static_cast<double>(c.chain.d[4].overallGain), r / (220000.0 + r), 1e-6);
    // The crunch channel's fat switch is on in the factory record, which puts this filter at 714
    // Hz; switching it off moves the corner to 1480 Hz.
    EXPECT_NEAR(static_cast<double>(c.chain.d[3].frequency), 714.0, 1e-3);
    c.paramToCore(qvCobaltId::Fat, false);
    EXPECT_NEAR(static_cast<double>(c.chain.d[3].frequency), 1480.0, 1e-3);
}

TYPED_TEST(CobaltTest, GateControlReachesTheGate)
{
    auto& c = this->cobalt();
    c.prepare();
    c.paramToCore(qvCobaltId::Gate, 7.0f);
    EXPECT_EQ(c.record.gate.amount.raw(), 7.0f);
    EXPECT_EQ(static_cast<float>(c.chain.gate.settings.amount), 7.0f);
    float v = 0;
    EXPECT_TRUE(c.paramFromCore(qvCobaltId::Gate, v));
    EXPECT_EQ(v, 7.0f);
}

TYPED_TEST(CobaltTest, TweakSeamReceivesThirtyEntriesInTheirColumns)
{
    auto& c = this->cobalt();
    RecordingTweakDialog dialog;
    EXPECT_TRUE(c.setupTweakableList(&dialog));
    const char* arrow = "tweak_arrow_right.png";
    const char* gain = "tweak_gain.png";
    auto* tubes = c.record.tubes;
    // One expected entry; pictures have no record to bind. Columns follow from the next flags: the
    // first row stands alone in column 0, the second and third share column 1, the fourth and
    // fifth column 2.
    struct Row {
        int kind;
        const char* caption;
        const char* picture;
        const void* record;
        bool next;  // the column advances after this entry
    } rows[] = {
        {QEL_TWEAK_TUBE, "Triode (V1A)", "", &tubes[0], true},
        {QEL_TWEAK_TONESTACK, "Tonestack Clean", "", &c.record.cleanTonestack, false},
        {QEL_TWEAK_PICTURE, "Crunch & Ultra Gain", gain, nullptr, true},
        {QEL_TWEAK_PICTURE, "Clean Gain", gain, nullptr, false},
        {QEL_TWEAK_PICTURE, "", arrow, nullptr, true},
        {QEL_TWEAK_TUBE, "Triode (V1B)", "", &tubes[1], true},
        {QEL_TWEAK_PICTURE, "", arrow, nullptr, false},
        {QEL_TWEAK_TUBE, "Triode (V2A)", "", &tubes[2], true},
        {QEL_TWEAK_PICTURE, "", arrow, nullptr, false},
        {QEL_TWEAK_PICTURE, "", arrow, nullptr, true},
        {QEL_TWEAK_PICTURE, "", arrow, nullptr, false},
        {QEL_TWEAK_TUBE, "Triode (V2B)", "", &tubes[3], true},
        {QEL_TWEAK_PICTURE, "", arrow, nullptr, false},
        {QEL_TWEAK_TONESTACK, "Tonestack Ultra", "", &c.record.ultraTonestack, true},
        {QEL_TWEAK_PICTURE, "", arrow, nullptr, false},
        {QEL_TWEAK_TONESTACK, "Tonestack Crunch", "", &c.record.crunchTonestack, true},
        {QEL_TWEAK_PICTURE, "", arrow, nullptr, false},
        {QEL_TWEAK_PICTURE, "Ultra & Crunch Volume", gain, nullptr, true},
        {QEL_TWEAK_PICTURE, "", arrow, nullptr, false},
        {QEL_TWEAK_TUBE, "Triode (V3A)", "", &tubes[4], true},
        {QEL_TWEAK_PICTURE, "Channel merge", "tweak_add_2.png", nullptr, true},
        {QEL_TWEAK_TUBE, "Triode (V3B)", "", &tubes[5], true},
        {QEL_TWEAK_PICTURE, "Master Volume", gain, nullptr, true},
        {QEL_TWEAK_TUBE, "LTP (Positive input)", "", &tubes[6], false},
        {QEL_TWEAK_TUBE, "LTP (Negative input)", "", &tubes[7], true},
        {QEL_TWEAK_TUBE, "Output stage", "", &tubes[8], true},
        {QEL_TWEAK_SUPPLY, "", "", &c.record.supply, false},
        {QEL_TWEAK_TRANSFORMER, "", "", &c.record.transformer, false},
        {QEL_TWEAK_FEEDBACK, "", "", &c.record.negativeFeedback, false},
        {QEL_TWEAK_SIGNALIO, "", "", &c.record.signalIO, false},
    };
    // Stops the test on a wrong count, since the loop indexes both lists up to 30.
    ASSERT_EQ(dialog.entries.size(), 30u);
    int column = 0;
    for (size_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(i + 1);
        const auto& e = dialog.entries[i];
        EXPECT_EQ(e.entry.kind, rows[i].kind);
        EXPECT_EQ(e.caption, rows[i].caption);
        EXPECT_EQ(e.picture, rows[i].picture);
        EXPECT_EQ(e.entry.record, rows[i].record);
        EXPECT_EQ(e.column, column);
        if (rows[i].kind == QEL_TWEAK_TUBE) {
            // Subtracting the start of the array turns the record's address back into a slot
            // number. The entry's block must then be the chain tube of the same number, so a
            // record paired with a neighbouring tube fails.
            const auto slot = static_cast<const TUBE_SET*>(rows[i].record) - tubes;
            EXPECT_EQ(e.entry.block, static_cast<Zed_qelcTube*>(&c.chain.tubes[slot]));
            EXPECT_EQ(e.entry.x, 0);
            EXPECT_EQ(e.entry.y, 0);
        }
        if (rows[i].kind == QEL_TWEAK_TONESTACK || rows[i].kind == QEL_TWEAK_PICTURE) {
            EXPECT_EQ(e.entry.x, -1);
            EXPECT_EQ(e.entry.y, -1);
        }
        if (rows[i].next) ++column;
    }
    // Together with the loop, the first two lines pin the named slots to 0 and 8. The last two
    // check blocks that the loop does not look at, because it compares block pointers for tubes
    // only.
    EXPECT_EQ(dialog.entries[0].entry.block, static_cast<Zed_qelcTube*>(&c.chain.tubes[kCobaltV1A]));
    EXPECT_EQ(dialog.entries[25].entry.block, static_cast<Zed_qelcTube*>(&c.chain.tubes[kCobaltOutputStage]));
    EXPECT_EQ(dialog.entries[26].entry.block, static_cast<Zed_qelcPowerSupply*>(&c.chain.supply));
    EXPECT_EQ(dialog.entries[29].entry.block, static_cast<Zed_qelcSignalIO*>(&c.chain.io));
}
