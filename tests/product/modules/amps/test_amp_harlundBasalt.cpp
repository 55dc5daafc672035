// Basalt amplifier: control laws, channel switching and what the amp does to a sine.
#include "qvAmpTestSupport.h"

using namespace qvtest_amp;

namespace {

// Each test gets its own engine and amplifier, so parameter writes in one test cannot leak into
// the next. The fixture leaves the module unprepared; tests that need prepared blocks call
// prepare() themselves.
template <typename T>
class BasaltTest : public ::testing::Test {
public:
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Amp = amp_harlundBasalt<T, Q>;
    AmpUnderTest<T, Q> amp{"amp_harlundBasalt"};
    // The cast is unchecked: it holds only while the catalogue name above creates exactly this Amp
    // type in the same precision.
    Amp& basalt() { return amp.template as<Amp>(); }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(BasaltTest, Precisions);

// A 1 kHz sine through the prepared amp; distortion over the last 0.5 s. The
// amp has six triode stages in a row: -46 dBFS (a guitar's level) already
// saturates it at lead gain 10.
template <typename T, int Q>
struct SineResult {
    double thd;
    double odd;   // harmonics 3, 5, 7, 9 against the fundamental, dB
    double even;  // harmonics 2, 4, 6, 8
    // Largest magnitude over the whole second, start-up included, whereas the harmonic figures
    // come from the second half alone.
    double peak;
    bool finite;
};

// The module must already be prepared and have its parameters set. Filter and tube state carries
// on from earlier runs, so results are compared between separate modules.
template <typename T, int Q>
SineResult<T, Q> runSine(AmpUnderTest<T, Q>& amp, double amplitude)
{
    const double rate = amp.module->getSampleRate();
    const size_t n = static_cast<size_t>(rate);  // 1 s
    // A single inner vector means the amp runs with one channel; run() overwrites it with the
    // output.
    std::vector<std::vector<T>> x{qvdsp::sine<T>(amplitude, 1000.0, rate, n)};
    amp.run(x);
    SineResult<T, Q> r{};
    r.finite = true;
    for (T v : x[0]) {
        // Finiteness needs its own flag because a NaN would not show in the peak: std::max keeps
        // its first argument when the comparison with NaN is false.
        r.finite = r.finite && std::isfinite(static_cast<double>(v));
        r.peak = std::max(r.peak, std::abs(static_cast<double>(v)));
    }
    // Skipping the first half keeps the onset out of the measurement. The window stays inside the
    // buffer: at 48000 Hz it starts at 24000 and takes 48 * 500 = 24000 samples, ending exactly at
    // the last one.
    const size_t start = n / 2;
    const size_t length = static_cast<size_t>(rate / 1000.0) * 500;  // 500 whole cycles
    r.thd = qvdsp::thdDb(x[0].data() + start, length, 1000.0, rate);
    const double f = qvdsp::amplitudeAt(x[0].data() + start, length, 1000.0, rate);
    double odd = 0, even = 0;
    for (int k = 2; k <= 9; ++k) {
        const double a = qvdsp::amplitudeAt(x[0].data() + start, length, 1000.0 * k, rate);
        (k % 2 ? odd : even) += a * a;
    }
    // The squares were summed, so the root gives the combined level of the group. Harmonics of 0.3
    // and 0.4 against a fundamental of 1 give 0.5, about -6 dB.
    r.odd = 20.0 * std::log10(std::sqrt(odd) / f);
    r.even = 20.0 * std::log10(std::sqrt(even) / f);
    return r;
}

}  // namespace

// The law is a static function of the chain, so it is checked here without an engine or a module.
TEST(BasaltControls, PostGainFollowsTheLoadedPotLaw)
{
    struct Case {
        float position, factor;
    } cases[] = {{0.0f, 0.02228f}, {2.5f, 0.05668f}, {5.0f, 0.14178f}, {7.0f, 0.29152f}, {10.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The table is rounded to five decimals, so the tolerance is half a unit of its last
        // digit.
        EXPECT_NEAR((qvBasaltChain<float, 0>::postGain(c.position)), c.factor, 5e-6f);
    }
    // Full position must give exactly unity, and positions above 10 are held there instead of
    // extrapolating the curve.
    EXPECT_EQ((qvBasaltChain<float, 0>::postGain(10.0f)), 1.0f);
    EXPECT_EQ((qvBasaltChain<float, 0>::postGain(25.0f)), 1.0f);
}

TYPED_TEST(BasaltTest, PostGainIdsSetTheirChannelsFactor)
{
    auto& b = this->basalt();
    b.prepare();
    // No channel is selected in this test: both ids must be accepted and update their own factor
    // whichever channel is active.
    for (float position : {0.0f, 5.0f, 10.0f}) {
        EXPECT_TRUE(b.paramToCore(qvBasaltId::LeadPostGain, position));
        EXPECT_TRUE(b.paramToCore(qvBasaltId::RhythmPostGain, position));
        // The expected factor comes from the float chain for both precisions, hence the casts to
        // float below.
        const float expected = qvBasaltChain<float, 0>::postGain(position);
        EXPECT_FLOAT_EQ(static_cast<float>(b.chain.leadPost.value()), expected);
        EXPECT_FLOAT_EQ(static_cast<float>(b.chain.rhythmPost.value()), expected);
    }
}

TYPED_TEST(BasaltTest, FactoryGainsAndOutputLevel)
{
    auto& b = this->basalt();
    b.prepare();
    EXPECT_NEAR(static_cast<double>(b.chain.v1bGain), 0.7071, 1e-4);
    EXPECT_NEAR(static_cast<double>(b.chain.outputGain.value()), 0.0124005, 1e-7);
    EXPECT_EQ(static_cast<double>(b.chain.inputAttenuation), 0.5);
    b.paramToCore(qvBasaltId::OutputLevelAlias, 32.0f);
    // The end value is taken from the amp itself, so the check pins the limit at 32 and not a
    // particular gain; 38 must give the identical result.
    const double atEnd = static_cast<double>(b.chain.outputGain.value());
    b.paramToCore(qvBasaltId::OutputLevelAlias, 38.0f);  // beyond the range: its end
    EXPECT_EQ(static_cast<double>(b.chain.outputGain.value()), atEnd);
    b.paramToCore(qvBasaltId::InputAttenuation, false);
    EXPECT_EQ(static_cast<double>(b.chain.inputAttenuation), 1.0);
    b.paramToCore(qvBasaltId::RhythmChannel, true);
    // The expression is about 0.2742, so choosing the rhythm channel replaces the factory value of
    // about 0.7071 checked above.
    EXPECT_NEAR(static_cast<double>(b.chain.v1bGain), std::exp(-11.2 / 8.656), 1e-6);
}

TYPED_TEST(BasaltTest, LeadGainMovesTheShelf)
{
    auto& b = this->basalt();
    b.prepare();
    // The dB column is not linear in the knob: a straight line from -23.95 to -6 would pass -14.98
    // at position 5, where the law gives -23. The last two rows lie outside 0 to 10 and must
    // repeat the end values.
    struct Case {
        float position, dB, gain;
    } cases[] = {{0.0f, -23.95f, 0.025f}, {5.0f, -23.0f, 0.5f}, {10.0f, -6.0f, 1.0f}, {-3.0f, -23.95f, 0.025f},
                 {14.0f, -6.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        b.paramToCore(qvBasaltId::LeadGain, c.position);
        EXPECT_EQ(b.chain.leadShelf.filterType, QEL_GF_LS);
        EXPECT_NEAR(static_cast<double>(b.chain.leadShelf.frequency), 200.0, 1e-4);
        EXPECT_NEAR(static_cast<double>(b.chain.leadShelf.bandGainDb), c.dB, 1e-4);
        EXPECT_NEAR(static_cast<double>(b.chain.leadShelf.overallGain), c.gain, 1e-6);
    }
}

TYPED_TEST(BasaltTest, ChannelSwitchCopiesThePostGainWordIntoTheToneRecord)
{
    auto& b = this->basalt();
    // The two positions differ so that the copied word shows which channel it came from. The
    // record holds the knob position itself, not the factor computed from it.
    b.paramToCore(qvBasaltId::LeadPostGain, 3.0f);
    b.paramToCore(qvBasaltId::RhythmPostGain, 8.0f);
    b.paramToCore(qvBasaltId::RhythmChannel, true);
    EXPECT_EQ(b.record.tonestack.reservedControl2.raw(), 8.0f);
    EXPECT_TRUE(b.chain.rhythm);
    EXPECT_FALSE(b.chain.alternativeV1b);
    b.paramToCore(qvBasaltId::RhythmChannel, false);
    EXPECT_EQ(b.record.tonestack.reservedControl2.raw(), 3.0f);
    EXPECT_TRUE(b.chain.alternativeV1b);
}

TYPED_TEST(BasaltTest, SharedIdsNameOneFieldAndNaNIsStoredButActsAsHalf)
{
    auto& b = this->basalt();
    b.prepare();
    b.paramToCore(qvBasaltId::Bass, 3.5f);
    float v = 0;
    EXPECT_TRUE(b.paramFromCore(qvBasaltId::BassAlias, v));
    EXPECT_EQ(v, 3.5f);
    // The clean-up must happen before the store, so the record, the value read back and the
    // running tone stack all agree on 0.5. A stored NaN would fail these checks, since it equals
    // nothing.
    b.paramToCore(qvBasaltId::Bass, std::nanf(""));
    EXPECT_EQ(b.record.tonestack.bass.raw(), 0.5f);  // cleaned, then stored
    EXPECT_TRUE(b.paramFromCore(qvBasaltId::Bass, v));
    EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(static_cast<float>(b.chain.tonestack.settings.bass), 0.5f);
}

TYPED_TEST(BasaltTest, BrightAndCrunchTouchOnlyTheRhythmFilters)
{
    auto& b = this->basalt();
    b.prepare();
    const int builtType = b.chain.brightMid.filterType;
    b.paramToCore(qvBasaltId::Bright, true);  // lead selected: the rhythm filters keep their set-up
    b.paramToCore(qvBasaltId::Crunch, true);
    EXPECT_EQ(b.chain.brightMid.filterType, builtType);
    EXPECT_EQ(b.chain.brightMid.filterType, builtType);
    // Selecting rhythm applies the Bright and Crunch settings made while lead was active, so the
    // switches are remembered even though they left the filters alone.
    b.paramToCore(qvBasaltId::RhythmChannel, true);
    EXPECT_EQ(b.chain.brightMid.filterType, QEL_GF_HSM);
    EXPECT_NEAR(static_cast<double>(b.chain.brightTreble.bandGainDb), 19.5, 1e-6);
    EXPECT_NEAR(static_cast<double>(b.chain.rhythmTreble.frequency), 280.0, 1e-4);
    // With rhythm selected the switch acts at once, without another prepare.
    b.paramToCore(qvBasaltId::Crunch, false);
    EXPECT_NEAR(static_cast<double>(b.chain.rhythmTreble.frequency), 20.0, 1e-4);
    EXPECT_NEAR(static_cast<double>(b.chain.rhythmLowShelf.frequency), 1700.0, 1e-3);
    b.paramToCore(qvBasaltId::Bright, false);
    for (const auto* f : {&b.chain.brightMid, &b.chain.brightTreble, &b.chain.brightBass}) {  // neutral set-up
        EXPECT_EQ(f->filterType, QEL_GF_LS);
        EXPECT_EQ(static_cast<double>(f->bandGainDb), 0.0);
        EXPECT_EQ(static_cast<double>(f->overallGain), 1.0);
    }
    // Back on lead, the lead filters are set again and the rhythm ones are left.
    b.paramToCore(qvBasaltId::RhythmChannel, false);
    EXPECT_NEAR(static_cast<double>(b.chain.v1aShelf.frequency), 10500.0, 1e-2);
    EXPECT_EQ(b.chain.brightMid.filterType, QEL_GF_LS);
}

TYPED_TEST(BasaltTest, LeadGainTenDistortsWithStrongOddHarmonicsAndGainZeroStaysClean)
{
    constexpr int Q = TestFixture::Q;
    // Two separate amps are used so that the state left by the loud run cannot colour the quiet
    // one.
    AmpUnderTest<TypeParam, Q> hot("amp_harlundBasalt");
    hot.module->prepare();
    hot.module->paramToCore(qvBasaltId::LeadGain, 10.0f);
    const auto loud = runSine(hot, 0.005);

    AmpUnderTest<TypeParam, Q> clean("amp_harlundBasalt");
    clean.module->prepare();
    clean.module->paramToCore(qvBasaltId::InputAttenuation, true);  // the clean (attenuated) input
    clean.module->paramToCore(qvBasaltId::LeadGain, 0.0f);
    const auto quiet = runSine(clean, 0.005);

    EXPECT_TRUE(loud.finite);
    EXPECT_TRUE(quiet.finite);
    EXPECT_LT(loud.peak, 2.0);
    EXPECT_GT(loud.odd, -15.0) << "odd harmonics of the driven amp";
    // Both figures are in dB, so the clean run must lie at least 20 dB lower: with -10 dB at gain
    // 10, gain 0 has to stay below -30 dB.
    EXPECT_LT(quiet.thd, loud.thd - 20.0) << "gain 0 " << quiet.thd << " dB, gain 10 " << loud.thd << " dB";
    std::printf("Basalt %s: gain 10 THD %.1f dB (odd %.1f, even %.1f, peak %.3f); gain 0 THD %.1f dB\n",
                Q ? "double" : "float", loud.thd, loud.odd, loud.even, loud.peak, quiet.thd);
}

TYPED_TEST(BasaltTest, TweakListFollowsTheCircuit)
{
    auto& b = this->basalt();
    RecordingTweakDialog dialog;
    EXPECT_TRUE(b.setupTweakableList(&dialog));
    // Expected order of the list. Rows sharing a column number were added with no nextColumn()
    // between them, as with the two V1B variants.
    struct Row {
        int kind;
        const char* text;  // caption, or picture file for pictures
        int column;
    } rows[] = {{QEL_TWEAK_TUBE, "Input stage (V1A)", 0},
                {QEL_TWEAK_TUBE, "Triode (V1B, small cap)", 1},
                {QEL_TWEAK_TUBE, "Triode (V1B, large cap)", 1},
                {QEL_TWEAK_TUBE, "Triode (V2A)", 2},
                {QEL_TWEAK_TUBE, "Triode (V2B)", 3},
                {QEL_TWEAK_TUBE, "Triode (V5B)", 4},
                {QEL_TWEAK_TUBE, "Triode (V5A)", 5},
                {QEL_TWEAK_PICTURE, "tweak_arrow_right.png", 6},
                {QEL_TWEAK_TONESTACK, "Tonestack", 7},
                {QEL_TWEAK_PICTURE, "tweak_arrow_right.png", 8},
                {QEL_TWEAK_TUBE, "Triode (V3A)", 9},
                {QEL_TWEAK_TUBE, "LTP (Positive input)", 10},
                {QEL_TWEAK_TUBE, "LTP (Negative input)", 10},
                {QEL_TWEAK_TUBE, "Output stage", 11},
                {QEL_TWEAK_SUPPLY, "", 12},
                {QEL_TWEAK_TRANSFORMER, "", 12},
                {QEL_TWEAK_FEEDBACK, "", 12},
                {QEL_TWEAK_SIGNALIO, "", 12}};
    // A fatal check, because the loop below indexes both lists by the same counter.
    ASSERT_EQ(dialog.entries.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const auto& e = dialog.entries[i];
        EXPECT_EQ(e.entry.kind, rows[i].kind);
        EXPECT_EQ(rows[i].kind == QEL_TWEAK_PICTURE ? e.picture : e.caption, rows[i].text);
        EXPECT_EQ(e.column, rows[i].column);
    }
    // Entries must point into the module's own record, since edits are written straight through
    // these pointers. Indices 8 and 16 are the tonestack and feedback rows of the table above.
    EXPECT_EQ(dialog.entries[0].entry.record, &b.record.v1a);
    EXPECT_EQ(dialog.entries[0].entry.block, static_cast<Zed_qelcTube*>(&b.chain.v1a));
    EXPECT_EQ(dialog.entries[8].entry.record, &b.record.tonestack);
    EXPECT_EQ(dialog.entries[16].entry.record, &b.record.negativeFeedback);
}

TYPED_TEST(BasaltTest, TweakEditsInTheRecordTakeEffectAtTheNextPrepare)
{
    auto& b = this->basalt();
    b.prepare();
    // A non-zero start is needed, or the zero expected at the end would prove nothing.
    EXPECT_GT(static_cast<double>(b.chain.feedbackGain), 0.0);
    RecordingTweakDialog dialog;
    b.setupTweakableList(&dialog);
    for (const auto& e : dialog.entries) {
        // The record pointer is untyped, so the kind of entry decides the cast: feedback is a
        // single float, a tube a whole TUBE_SET.
        if (e.entry.kind == QEL_TWEAK_FEEDBACK) *static_cast<float32le*>(e.entry.record) = 0.0f;
        if (e.caption == "Input stage (V1A)") static_cast<TUBE_SET*>(e.entry.record)->plateLoad = 150.0f;
    }
    // The edit bypasses paramToCore, so the running chain keeps its old gain until prepare() reads
    // the record again.
    EXPECT_GT(static_cast<double>(b.chain.feedbackGain), 0.0) << "nothing changes before the prepare";
    b.unprepare();
    b.prepare();
    EXPECT_EQ(static_cast<double>(b.chain.feedbackGain), 0.0);
    EXPECT_EQ(static_cast<float>(b.chain.v1a.settings.plateLoad), 150.0f);
}
