// Meridian amplifier: factory record, control laws, the owned reverb (null
// safety, amount law, onset, failed loads), the circuit board, channel sound
// and a pinned render.
#include "primitives/qelFile/qelFolders.h"
#include "product/modules/amps/amp_harlundMeridian.h"
#include "tests/product/modules/amps/qvMeridianTestSupport.h"
#include "tests/support/qvTest.h"
#include "tools/ampref/qvAmpReference.h"

#include <cmath>
#include <string>

using namespace qvtest_amp;
using namespace qvtest_parts;
using namespace qvtest_meridian;

namespace {

// The sink is registered as a plain function pointer, which can't carry state, so the texts
// collect at namespace scope. SetUp empties the list, which lets a test count its own notices from
// zero.
std::vector<std::string> notices;
void recordNotice(const std::string& text) { notices.push_back(text); }

// Typed fixture: a test body runs once for float and once for double, on a fresh module each time
// because the framework builds a new fixture object per test.
template <typename T>
class MeridianTest : public ::testing::Test {
public:
    // Q follows the sample type, 0 for float and 1 for double, and must be passed along with T
    // wherever the amplifier, the convolver or a helper is named. A mismatched pair names a
    // different template instance.
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Amp = amp_harlundMeridian<T, Q>;
    PartUnderTest<T, Q, Amp> amp{"amp_harlundMeridian"};
    Amp& meridian() { return *amp; }
    std::vector<unsigned char> record() { return bytesOf(meridian().record); }

    // Copies the object's raw bytes, so the result is a snapshot: after a later parameter write or
    // prepare it has to be taken again.
    template <typename R>
    static std::vector<unsigned char> bytesOf(const R& r)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&r);
        return std::vector<unsigned char>(p, p + sizeof(R));
    }
    // The cast yields null when no convolver is held or when its template arguments differ from
    // the ones written here. Callers therefore assert on the pointer before using it.
    auto* convolver() { return dynamic_cast<qelcFFTConvolver<T, Q, 9, 512>*>(meridian().reverb.get()); }

    // Runs channels (1 or 2) through the module in blocks of 256.
    void run(std::vector<std::vector<T>>& x) { runOn(*amp.module, x); }
    // Static, so tests that build further units can run them without going through the fixture's
    // own module. The samples are processed in place: after the call x holds the output, and a
    // caller that still needs the input must copy it first.
    static void runOn(qelcModuleCore<T, Q>& m, std::vector<std::vector<T>>& x) { runChannels(m, x); }

protected:
    void SetUp() override
    {
        // Done before the test body because a prepare reads the reverb's impulse file.
        g_sharedDirectory = QUOVANE_SHARE_DIR;
        notices.clear();
        qelSetConvolverNoticeSink(&recordNotice);
        qvtest::clearMessages();
    }
    // The sink is global and outlives the fixture, so it is unhooked here; otherwise a later test
    // would go on adding to this list.
    void TearDown() override { qelSetConvolverNoticeSink(nullptr); }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MeridianTest, Precisions);

}  // namespace

TYPED_TEST(MeridianTest, FactoryRecordMatchesTheDefaultsTables)
{
    auto& m = this->meridian();
    const std::vector<unsigned char> expected = meridianDefaults();
    const std::vector<unsigned char> actual = this->record();
    // Asserted rather than expected: the next call gets a bare pointer without a length, so a
    // shorter record would be read past its end.
    ASSERT_EQ(expected.size(), actual.size());
    expectTranscription(expected, actual.data(), "amp_harlundMeridian");
    EXPECT_EQ(2696, m.OnGetPresetSize());
    EXPECT_STREQ("amp_harlundMeridian", m.getName());
    EXPECT_EQ(4, m.getCategory());
    EXPECT_EQ(1, m.OnDefaultProcessingChannels());
    EXPECT_EQ("Harlund Collection/Meridian 4x12/sm57 (b).ewav", m.prefersDefaultCabinet());

    // The capacitor twin differs from its stage only in the capacitor and the bypass word.
    const auto ranges = differences(m.record.v1bNoCap, m.record.v1bCap);
    // The spans are byte offsets within a stage, four bytes long. The count is checked too, so a
    // twin that lost one of its two differences fails.
    EXPECT_TRUE(within(ranges, {span(92, 4), span(124, 4)}));
    EXPECT_EQ(2u, ranges.size());

    // A prepare writes the supply's dip voltage (1.0 with these supply values) into every stage.
    m.prepare();
    // The eight stages lie 180 bytes apart from the start of the record, so the value of stage 3
    // is read at 3 * 180 + 36 = 576. The record is copied after the prepare, since the earlier
    // snapshot would still show the old bytes.
    for (size_t stage = 0; stage < 8; ++stage)
        EXPECT_EQ(1.0f, getFloat(this->record().data(), stage * 180 + 36)) << "stage " << stage;

    // A long file name is reset to the Meridian impulse with its terminator.
    std::memset(m.record.reverb.fileName, 'x', sizeof m.record.reverb.fileName - 1);
    // Called with no preset data, so what is tested is the handling of the name already in the
    // record.
    m.OnSetPreset(nullptr, 0);
    EXPECT_STREQ("Amps/Meridian.ewav", m.record.reverb.fileName);
}

TYPED_TEST(MeridianTest, KnobsAddressTheSelectedChannelAndTheLawsHold)
{
    using T = TypeParam;
    auto& m = this->meridian();
    m.prepare();
    // Tone and gain knobs follow the selection as it was before the write.
    EXPECT_TRUE(m.paramToCore(qvMeridianId::Bass, 3.0f));
    // The clean channel is selected at this point, so its bass moves to 3 while the lead's stays
    // at 6.
    EXPECT_EQ(3.0f, m.record.cleanTonestack.bass.raw());
    EXPECT_EQ(6.0f, m.record.leadTonestack.bass.raw());
    // The float and integer arguments both say 1 and the boolean says false. The selection ends at
    // 0, which shows which of the three is used.
    EXPECT_TRUE(m.OnParamToCore(4, 1.0f, 1, false)) << "the boolean decides";
    EXPECT_EQ(0, m.record.cleanSelected.raw());
    // The alias must reach the same control as the main id, now on the lead channel; the clean
    // value set earlier has to survive.
    EXPECT_TRUE(m.paramToCore(qvMeridianId::BassAlias, 2.0f));
    EXPECT_EQ(2.0f, m.record.leadTonestack.bass.raw());
    EXPECT_EQ(3.0f, m.record.cleanTonestack.bass.raw());
    m.paramToCore(qvMeridianId::Gain, 7.0f);
    EXPECT_EQ(7.0f, m.record.leadGain.raw());
    EXPECT_EQ(2.0f, m.record.cleanGain.raw());
    // With the knob at 7 of 10 the exponent is 2 * (1 - 0.7) = 0.6, so the gain is 0.3^0.6, about
    // 0.486.
    EXPECT_NEAR(m.chain.leadPreGain, std::pow(0.3, 2 * 0.3), 1e-6);

    // Output level: exp((x - 16) / 8.656), the lowest float gives 0.
    m.paramToCore(qvMeridianId::OutputLevelAlias, 0.0f);
    EXPECT_NEAR(m.chain.outputGain, T(0.15748), T(2e-5));
    m.paramToCore(qvMeridianId::OutputLevel, 16.0f);
    // At 16 the exponent is zero, so the gain can be compared exactly; at 0 it is exp(-16 /
    // 8.656), about 0.1575, and needs a tolerance.
    EXPECT_EQ(T(1), m.chain.outputGain);
    m.paramToCore(qvMeridianId::OutputLevel, -32.0f);
    const T atEnd = m.chain.outputGain;
    m.paramToCore(qvMeridianId::OutputLevel, -3.4028235e38f);  // beyond the range: its end
    EXPECT_EQ(atEnd, m.chain.outputGain);

    // Second lead gain: t = 0.15^2 at 0; at 10 the upper leg is 1 ohm.
    const auto low = decltype(m.chain)::leadVolume(0.0f, false);
    EXPECT_NEAR(low.taper, 0.0225f, 1e-7f);
    // The lower leg is 150000 ohms in parallel with 22500, where 22500 is the taper 0.0225 times
    // 1000000. That gives about 19565 ohms.
    EXPECT_NEAR(low.lower, 1.0f / (1.0f / 150000.0f + 1.0f / 22500.0f), 1e-2f);
    const auto high = decltype(m.chain)::leadVolume(10.0f, true);
    EXPECT_EQ(1.0f, high.upper);
    EXPECT_NEAR(high.ratio, high.lower / (1.0f + high.lower), 1e-7f);
    m.paramToCore(qvMeridianId::LeadGain2, 0.0f);
    // Turning the knob to 0 must feed both results of the law into the chain: the sum of the two
    // legs loads the lead tonestack, and their ratio sets the level after it.
    EXPECT_NEAR(m.chain.leadTonestack.externalResistance, T(low.upper + low.lower), T(0.5));
    EXPECT_NEAR(m.chain.leadPostRatio, T(low.ratio), T(1e-7));

    // A NaN is stored as sent and read back cleaned.
    m.paramToCore(qvMeridianId::Presence, std::nanf(""));
    EXPECT_EQ(m.record.presence.raw(), 0.5f);  // cleaned, then stored
    float read = 0.0f;
    m.paramFromCore(qvMeridianId::Presence, read);
    EXPECT_EQ(0.5f, read);
    EXPECT_EQ(T(0.5), m.chain.presence.presence);
    // Ids the Meridian does not own.
    int i = 0;
    bool b = false;
    EXPECT_FALSE(m.OnParamToCore(23, 1.0f, 0, true));
    EXPECT_FALSE(m.OnParamFromCore(180, read, i, b));
}

TYPED_TEST(MeridianTest, ReverbAmountSetsTheWetLevelAndTheSwitch)
{
    auto& m = this->meridian();
    // Before a prepare only the record changes: no convolver exists.
    EXPECT_TRUE(m.paramToCore(qvMeridianId::ReverbAmount, 50.0f));
    // The control runs from 0 to 100 and the record holds a tenth of it, so 50 is stored as 5.
    EXPECT_EQ(5.0f, m.record.reverb.wet.raw());
    EXPECT_FALSE(m.reverb.exists());
    m.prepare();
    auto* conv = this->convolver();
    ASSERT_NE(nullptr, conv);
    EXPECT_TRUE(conv->enabled);
    // The gain law is 0.3^(2 * (1 - amount / 100)): 50 gives 0.3^1 = 0.3, and 100 gives 0.3^0 = 1.
    EXPECT_NEAR(conv->getWetGain(), 0.3f, 1e-6f) << "setWetLin10(3.0)";
    m.paramToCore(qvMeridianId::ReverbAmount, 37.0f);
    float read = 0.0f;
    m.paramFromCore(qvMeridianId::ReverbAmount, read);
    // 37 is stored as 3.7 and scaled back on reading, so the comparison allows for float rounding.
    EXPECT_NEAR(37.0f, read, 1e-5f);
    m.paramToCore(qvMeridianId::ReverbAmount, 0.1f);
    // The switch point lies between 0.1 and 0.3. The wet gain is still updated while the convolver
    // is off, here to about 0.09.
    EXPECT_FALSE(conv->enabled);
    EXPECT_NEAR(conv->getWetGain(), 0.1f * std::pow(0.3f, 2.0f * (1.0f - 0.001f)) * 10.0f, 1e-6f);
    m.paramToCore(qvMeridianId::ReverbAmount, 0.3f);
    EXPECT_TRUE(conv->enabled);
    m.paramToCore(qvMeridianId::ReverbAmount, 100.0f);
    EXPECT_NEAR(conv->getWetGain(), 1.0f, 1e-6f);
}

TYPED_TEST(MeridianTest, WithoutAConvolverTheModuleAddsNoWetSignal)
{
    using T = TypeParam;
    auto& m = this->meridian();
    // Never prepared: no convolver, output stays finite, nothing is dereferenced.
    std::vector<std::vector<T>> x{noise<T>(2048, 0.5)};
    this->run(x);
    for (T v : x[0]) ASSERT_TRUE(std::isfinite(v));
    // Processing must not create the convolver as a side effect.
    EXPECT_FALSE(m.reverb.exists());
}

TYPED_TEST(MeridianTest, TheWetPathStartsAfterTheOneSampleConvolverDelay)
{
    using T = TypeParam;
    // Silence with the reverb at 50 and at 0: the stages' start-up settling
    // feeds the reverb from the first sample on, so the runs part where the
    // wet path's delay ends (the dry path has none).
    auto silence = [](float amount, size_t* latency) {
        PartUnderTest<T, TestFixture::Q, typename TestFixture::Amp> u("amp_harlundMeridian");
        u->paramToCore(qvMeridianId::Clean, false);
        u->paramToCore(qvMeridianId::ReverbAmount, amount);
        u->prepare();
        if (latency != nullptr)
            *latency = oneSampleOnset<T, TestFixture::Q>(static_cast<float>(u->getSampleRate()), u->record.reverb,
                                                         wxString(QUOVANE_SHARE_DIR) + "/reverbs/");
        std::vector<std::vector<T>> x{std::vector<T>(8192, T(0))};
        TestFixture::runOn(*u.module, x);
        return x[0];
    };
    size_t latency = 0;
    const auto wet = silence(50.0f, &latency);
    const auto dry = silence(0.0f, nullptr);
    if (TestFixture::Q == 0) {
        EXPECT_EQ(1280u, latency);
    }
    const size_t first = firstDifference(wet, dry);
    std::printf("amp_harlundMeridian (%s): one-sample path %zu, runs part at %zu\n",
                TestFixture::Q ? "double" : "float", latency, first);
    // The runs must be identical up to the latency and differ within 16 samples of it; for float
    // the first difference has to fall between 1280 and 1296.
    EXPECT_GE(first, latency);
    EXPECT_LE(first, latency + 16);
}

TYPED_TEST(MeridianTest, PreparesKeepTheConvolverAndReadTheFileEachTime)
{
    using T = TypeParam;
    auto& m = this->meridian();
    m.prepare();
    m.unprepare();
    // Taken after the unprepare, so the comparison further down also shows that unpreparing leaves
    // the convolver in place.
    auto* first = m.reverb.get();
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(notices.empty());
    // The file goes missing: the next prepare reads it again and reports it,
    // keeps the same convolver and the amplifier keeps playing.
    std::strcpy(m.record.reverb.fileName, "Amps/missing.ewav");
    m.prepare();
    EXPECT_EQ(first, m.reverb.get());
    // Asserted because the next check indexes the first notice. Exactly one also means the
    // earlier, successful load reported nothing.
    ASSERT_EQ(1u, notices.size());
    EXPECT_NE(std::string::npos, notices[0].find("Could not load file")) << notices[0];
    std::vector<std::vector<T>> x{noise<T>(4096, 0.3)};
    this->run(x);
    double energy = 0;
    for (T v : x[0]) {
        ASSERT_TRUE(std::isfinite(v));
        energy += double(v) * double(v);
    }
    // Finite samples alone would also be true of silence, so the output must carry some energy.
    EXPECT_GT(energy, 0.0);
}

TYPED_TEST(MeridianTest, AFreshModuleWithAMissingFileIsTheDryAmplifier)
{
    using T = TypeParam;
    PartUnderTest<T, TestFixture::Q, typename TestFixture::Amp> dry("amp_harlundMeridian");
    auto& m = this->meridian();
    std::strcpy(m.record.reverb.fileName, "Amps/missing.ewav");
    dry->paramToCore(qvMeridianId::ReverbAmount, 0.0f);
    m.prepare();
    dry->prepare();
    // Two modules were prepared but one notice is expected: the dry unit keeps the factory file
    // name, so its load succeeds.
    EXPECT_EQ(1u, notices.size());
    EXPECT_TRUE(m.reverb.isActive()) << "the amount still stands";
    std::vector<std::vector<T>> a{noise<T>(4096, 0.3)}, b = a;
    this->run(a);
    TestFixture::runOn(*dry.module, b);
    // Exact equality, sample by sample. The two inputs are copies of one noise buffer, made before
    // either run overwrites its own.
    EXPECT_EQ(a, b) << "an empty convolver adds nothing";
}

TYPED_TEST(MeridianTest, CircuitBoardHoldsTheTwentyTwoItems)
{
    auto& m = this->meridian();
    RecordingTweakDialog dialog;
    EXPECT_TRUE(m.setupTweakableList(&dialog));
    const auto& r = m.record;
    auto* base = reinterpret_cast<const unsigned char*>(&r);
    struct Item {
        int column;  // 0: top row
        int kind;
        const char* caption;
        int offset;  // -1: no record
        // Compared as an untyped address, so the table first casts a block to its base class: a
        // base part may sit at another address than the whole object. Null means the block is not
        // checked.
        void* block;
    };
    auto& c = m.chain;
    // Order matters, as entry k of the dialog is compared with row k. Offsets count bytes from the
    // start of the record, and a null caption skips the caption check.
    const Item items[] = {
        {1, QEL_TWEAK_TUBE, "Triode (V1A)", 0, static_cast<Zed_qelcTube*>(&c.v1a)},
        {2, QEL_TWEAK_TONESTACK, "Clean tonestack", 1444, nullptr},
        {2, QEL_TWEAK_PICTURE, "", -1, nullptr},
        {3, QEL_TWEAK_PICTURE, "Clean Gain", -1, nullptr},
        {3, QEL_TWEAK_PICTURE, "Lead Gain", -1, nullptr},
        {4, QEL_TWEAK_TUBE, "Triode (V1B No Cap)", 180, static_cast<Zed_qelcTube*>(&c.v1bNoCap)},
        {4, QEL_TWEAK_TUBE, "Triode (V1B Cap)", 360, static_cast<Zed_qelcTube*>(&c.v1bCap)},
        {5, QEL_TWEAK_PICTURE, "", -1, nullptr},
        {5, QEL_TWEAK_TUBE, "Triode (V2A)", 540, static_cast<Zed_qelcTube*>(&c.v2a)},
        {6, QEL_TWEAK_PICTURE, "", -1, nullptr},
        {6, QEL_TWEAK_TUBE, "Triode (V2B)", 720, static_cast<Zed_qelcTube*>(&c.v2b)},
        {7, QEL_TWEAK_PICTURE, "", -1, nullptr},
        {7, QEL_TWEAK_TONESTACK, "Tonestack Lead", 1600, nullptr},
        {8, QEL_TWEAK_PICTURE, "", -1, nullptr},
        {8, QEL_TWEAK_PICTURE, "Lead gain", -1, nullptr},
        {9, QEL_TWEAK_TUBE, "Triode (V3A)", 900, static_cast<Zed_qelcTube*>(&c.v3a)},
        {10, QEL_TWEAK_TUBE, "Triode (V3B)", 1080, static_cast<Zed_qelcTube*>(&c.v3b)},
        {11, QEL_TWEAK_TUBE, "Output stage", 1260, static_cast<Zed_qelcTube*>(&c.outputStage)},
        {0, QEL_TWEAK_SUPPLY, nullptr, 1772, static_cast<Zed_qelcPowerSupply*>(&c.supply)},
        {0, QEL_TWEAK_TRANSFORMER, nullptr, 1864, nullptr},
        {0, QEL_TWEAK_FEEDBACK, nullptr, 1852, nullptr},
        {0, QEL_TWEAK_SIGNALIO, nullptr, 1988, static_cast<Zed_qelcSignalIO*>(&c.io)},
    };
    ASSERT_EQ(22u, dialog.entries.size());
    // Columns are checked relative to the first entry, so the dialog may start anywhere. Column
    // 11, the output stage, must land at firstColumn + 10; top-row items have no column check.
    const int firstColumn = dialog.entries[0].column;
    for (size_t k = 0; k < 22; ++k) {
        SCOPED_TRACE(k + 1);
        const auto& e = dialog.entries[k];
        EXPECT_EQ(items[k].kind, e.entry.kind);
        if (items[k].caption != nullptr) {
            EXPECT_EQ(items[k].caption, e.caption);
        }
        if (items[k].column > 0) {
            EXPECT_EQ(firstColumn + items[k].column - 1, e.column);
        }
        if (items[k].offset >= 0) {
            EXPECT_EQ(base + items[k].offset, static_cast<const unsigned char*>(e.entry.record));
        } else {
            // A picture has no settings behind it, so its record pointer must be null.
            EXPECT_EQ(nullptr, e.entry.record);
        }
        if (items[k].block != nullptr) {
            EXPECT_EQ(items[k].block, e.entry.block);
        }
    }
    EXPECT_EQ(firstColumn + 11, dialog.column) << "the column advances after the output stage";
}

TYPED_TEST(MeridianTest, LeadAtFullGainDistortsFarMoreThanClean)
{
    using T = TypeParam;
    // The double module is driven at four times the base rate, 176400 instead of 44100, so the
    // tone's frequency has to be worked out from this rate.
    const double rate = 44100.0 * (TestFixture::Q == 1 ? 4 : 1);
    // A quiet note: the clean channel at full gain stays nearly clean, the lead breaks up.
    const double amplitude = 0.005;
    auto thdOf = [&](bool clean) {
        PartUnderTest<T, TestFixture::Q, typename TestFixture::Amp> unit("amp_harlundMeridian");
        // Reverb off, so that its tail does not enter the distortion figure.
        unit->paramToCore(qvMeridianId::ReverbAmount, 0.0f);
        unit->paramToCore(qvMeridianId::Clean, clean);
        unit->paramToCore(qvMeridianId::Gain, 10.0f);
        unit->prepare();
        std::vector<std::vector<T>> x{qvdsp::sine<T>(amplitude, 1000.0, rate, size_t(rate))};
        TestFixture::runOn(*unit.module, x);
        // The buffer lasts one second and measurement starts halfway, which keeps the start-up
        // settling out of the result.
        return qvdsp::thdDb(x[0], size_t(rate / 2), 1000.0, rate);
    };
    const double clean = thdOf(true);
    const double lead = thdOf(false);
    std::printf("Meridian (%s) THD at gain 10: clean %.1f dB, lead %.1f dB\n", TestFixture::Q ? "double" : "float",
                clean, lead);
    // 20 dB is a factor of ten in distortion amplitude. The margin is relative, so the two
    // absolute figures may drift together.
    EXPECT_GE(lead - clean, 20.0);
}

TYPED_TEST(MeridianTest, EachChannelOfAStereoRunEqualsItsMonoRun)
{
    using T = TypeParam;
    using Unit = PartUnderTest<T, TestFixture::Q, typename TestFixture::Amp>;
    // The channel count is set before the prepare. The unit lives on the heap so the lambda can
    // hand it over without copying or moving the module.
    auto make = [](int channels) {
        auto u = std::make_unique<Unit>("amp_harlundMeridian");
        (*u)->paramToCore(qvMeridianId::ReverbAmount, 0.0f);
        (*u)->paramToCore(qvMeridianId::Clean, false);
        (*u)->setCurrentProcessingChannels(channels);
        (*u)->prepare();
        return u;
    };
    auto stereo = make(2), left = make(1), right = make(1);
    // The signal starts after 2048 samples of silence, as a played note does.
    std::vector<std::vector<T>> s{noise<T>(8000, 0.4, 3), noise<T>(8000, 0.2, 4)};
    for (auto& x : s) std::fill(x.begin(), x.begin() + 2048, T(0));
    // The mono inputs have to be copied before the stereo run, which overwrites s with its output.
    std::vector<std::vector<T>> l{s[0]}, r{s[1]};
    TestFixture::runOn(*stereo->module, s);
    TestFixture::runOn(*left->module, l);
    TestFixture::runOn(*right->module, r);
    // Exact equality: with different noise on the two sides, any leak from one channel into the
    // other or any shared state would show.
    EXPECT_EQ(s[0], l[0]);
    EXPECT_EQ(s[1], r[0]);
}

// A deterministic render of the factory amplifier, reverb included, through the
// 32-bit module: any change to the chain, its blocks or the convolver moves it.
// The hashes pin this build's float rounding; the sound itself is judged with
// soundrule.
TEST(MeridianRender, FactorySettingsRenderIsPinned)
{
    // This test does not use the fixture, so it sets the directory itself; without the impulse
    // file the tail check and the hashes would not hold.
    g_sharedDirectory = QUOVANE_SHARE_DIR;
    for (bool clean : {true, false}) {
        // A new amplifier per channel, so the clean render leaves no reverb tail or stage state in
        // the lead render.
        PartUnderTest<float, 0, amp_harlundMeridian<float, 0>> amp("amp_harlundMeridian");
        amp->paramToCore(qvMeridianId::Clean, clean);
        amp->prepare();
        // A decaying two-note phrase, then silence for the reverb's tail.
        std::vector<float> x(44100);
        // Only the first half second is filled; the remaining 22050 samples stay zero from the
        // vector's construction.
        for (size_t i = 0; i < 22050; ++i) {
            const double t = double(i) / 44100.0;
            x[i] = float(0.4 * std::exp(-3.0 * t) * (std::sin(2 * M_PI * 110.0 * t) + 0.5 * std::sin(2 * M_PI * 164.8 * t)));
        }
        std::vector<std::vector<float>> y{x};
        MeridianTest<float>::runOn(*amp.module, y);
        double peak = 0, tail = 0;
        for (size_t i = 0; i < y[0].size(); ++i) {
            peak = std::max(peak, std::abs(double(y[0][i])));
            // The tail is measured from 0.75 s, a quarter second after the input stops at 0.5 s,
            // so what is heard there is decay rather than the note.
            if (i >= 33075) tail = std::max(tail, std::abs(double(y[0][i])));
        }
        const uint64_t hash = qvRenderHash(y[0]);
        std::printf("Meridian %s render: peak %.5f, tail peak %.3g, hash 0x%016llx\n", clean ? "clean" : "lead", peak,
                    tail, static_cast<unsigned long long>(hash));
        EXPECT_GT(peak, 0.01);
        EXPECT_GT(tail, 1e-5) << "the reverb's tail";
        // The hash is printed before the checks, so after an intended change in sound the new
        // value can be read from the test's output. Clean and lead have separate hashes.
        EXPECT_EQ(clean ? 0xfae87ada67878ce3ull : 0x89d0b8d923d0f963ull, hash);
    }
}
