// Heron amplifier: factory record, control laws, the spring reverb's road and
// life cycle, channel sound, the tweak board and a pinned render.
#include "tests/product/modules/amps/qvHeronTestSupport.h"
#include "tools/ampref/qvAmpReference.h"

#include "qvAmpTestSupport.h"

#include <filesystem>
#include <string>

namespace {

namespace amp = qvtest_amp;

// ---------------------------------------------------------------------------
// The factory record as the record description tabulates it.

struct StageRow {
    // One tube stage: at is the byte offset of its record in the factory image, type selects the
    // template it starts from, and the cells are the values that differ, with offsets counted from
    // at. The cell {40, 260} of the stage at 16 thus lands at byte 56.
    size_t at;
    int type;
    std::vector<amp::Cell> cells;
};

// Stage records are 180 bytes apart, except that a separate word at 376 pushes the third stage to
// 380. Offsets 60 and 124 are not floats; heronImage gives them their own encoding.
std::vector<StageRow> heronStageTable()
{
    return {
        {16, 16, {{24, 4}, {40, 260}, {88, 1.5f}, {92, 22}, {96, 150}, {112, 68}}},
        {196, 16, {{40, 275}, {88, 1.5f}, {92, 22}, {96, 150}, {112, 190}}},
        {380, 16, {{24, 150}, {40, 260}, {88, 1.5f}, {92, 0.47f}, {96, 150}, {112, 0}}},
        {560, 16, {{40, 275}, {88, 1}, {92, 22}, {96, 100}, {112, 0}}},
        {740, 16, {{40, 275}, {88, 1.5f}, {92, 22}, {96, 100}, {112, 0}, {124, 1}}},
        {920, 16, {{24, 30}, {40, 275}, {88, 1.5f}, {96, 68}, {112, 0}, {124, 1}}},
        {1100, 8, {{36, 0.75f}, {40, 332}, {56, 0.99f}, {60, 2}, {88, 0}, {92, 0.01f}, {96, 1}}},
    };
}

// Fields outside the stage records: offset, value, integer word.
struct FieldRow {
    size_t at;
    float value;
    // Tells heronImage to store the value as a 32-bit integer. Keeping integers in a float is
    // exact here, since words such as 2006 are far below 2^24.
    bool integer;
};

std::vector<FieldRow> heronFieldTable()
{
    return {
        {0, 2006, true},      {4, 5, false},         {8, 5, false},       {12, 5, false},
        {376, 0, true},       {1280, 7, false},      {1284, 5, false},    {1288, 7, false},
        {1296, 12, true},     {1444, 5, false},      {1508, 1, false},    {1512, 0, false},
        {1516, 5, true},      {1520, 10, false},     {1524, 12000, false}, {1528, 0.05f, false},
        {1532, -1, false},    {1536, 0.0003f, false}, {1848, 2006, true},  {1852, 2006, true},
        {1856, 0, false},     {1860, 0, true},       {1928, 0.17f, false},
    };
}

// The whole factory image built from the tables (stage templates and the
// supply and conditioning templates are the blocks' own).
std::vector<unsigned char> heronImage(const std::vector<StageRow>& stages, const std::vector<FieldRow>& fields)
{
    // Starts from zeros, lays down the templates, and then writes the table values over them. This
    // order matters: the field at 1444, for example, lies inside the supply template that starts
    // at 1428 and must replace what the template put there.
    std::vector<unsigned char> b(2300, 0);
    SIGNALIO_SET io;
    qelcSignalIO<float, 0>::loadTemplate(&io);
    amp::putRecord(b, 1928, io);
    RECTIFIER_SET supply;
    qelcPowerSupply<float, 0>::loadTemplate(4, supply);
    amp::putRecord(b, 1428, supply);
    for (const StageRow& s : stages) {
        // The empty cell list leaves the stage at its template; the loop below then writes the
        // cells itself, because two offsets need an integer instead of a float.
        amp::putTubeRow(b, s.at, s.type, {});
        for (const amp::Cell& c : s.cells) {
            if (c.offset == 60)
                amp::putInt(b, s.at + 60, static_cast<int32_t>(c.value));
            else if (c.offset == 124)
                amp::putInt(b, s.at + 124, c.value != 0 ? 2006 : 0);
            else
                amp::putFloat(b, s.at + static_cast<size_t>(c.offset), c.value);
        }
    }
    amp::putInt(b, 920 + 144, 2006);  // V3B counts as gain 1 in the feedback scaling
    for (const FieldRow& f : fields) {
        if (f.integer)
            amp::putInt(b, f.at, static_cast<int32_t>(f.value));
        else
            amp::putFloat(b, f.at, f.value);
    }
    const char name[] = "Amps/Heron spring.ewav";
    // sizeof counts the terminating zero, so 23 bytes are copied and the rest of the name field
    // stays zero in this image.
    std::memcpy(b.data() + 1592, name, sizeof name);
    return b;
}

// Returns the index of the first byte that differs, or -1 when both are equal. If one is a prefix
// of the other, the shorter length is returned, so images of 2300 and 2296 bytes with equal starts
// give 2296.
int firstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return static_cast<int>(i);
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

// Members are built in the order of their declaration and destroyed in reverse. The spring folder
// and the notice recorder therefore exist before the module and outlive it, and notices can safely
// refer into recorder. Keep heron last.
template <typename T>
class HeronTest : public ::testing::Test {
public:
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Amp = amp_harlundHeron<T, Q>;
    qvtest_heron::SpringFolder folder;
    qvtest_heron::NoticeRecorder recorder;
    std::vector<std::string>& notices = recorder.notices;
    qvtest_module::ModuleUnderTest<Amp> heron{"amp_harlundHeron"};
    Amp& m() { return *heron; }
    // The wet gain of the convolver now set.
    double wetGain()
    {
        // The chain holds the convolver through its base type, so the cast checks the concrete
        // one. It yields null when there is no convolver or it has another type, and the -1
        // returned then cannot match an expected gain.
        auto* c = dynamic_cast<qelcFFTConvolver<T, Q, 9, 512>*>(m().chain.reverb.get());
        return c != nullptr ? static_cast<double>(c->getWetGain()) : -1.0;
    }
    // A block of count samples: an impulse of height at sample 0, then silence.
    std::vector<T> impulseResponse(size_t count, double height = 0.5)
    {
        std::vector<std::vector<T>> x{std::vector<T>(count, T(0))};
        x[0][0] = static_cast<T>(height);
        heron.run(x, 256);
        return x[0];
    }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(HeronTest, Precisions);

}  // namespace

TEST(HeronRecord, FactoryRecordMatchesTheTablesByteForByte)
{
    // One expected image serves both engines: the record layout and its values must not depend on
    // the sample precision.
    const std::vector<unsigned char> expected = heronImage(heronStageTable(), heronFieldTable());
    for (int q = 0; q < 2; ++q) {
        SCOPED_TRACE(q);
        std::vector<unsigned char> got;
        if (q == 0)
            got = qvtest_module::ModuleUnderTest<amp_harlundHeron<float, 0>>("amp_harlundHeron").record();
        else
            got = qvtest_module::ModuleUnderTest<amp_harlundHeron<double, 1>>("amp_harlundHeron").record();
        ASSERT_EQ(got.size(), 2300u);
        const int diff = firstDifference(expected, got);
        EXPECT_EQ(diff, -1) << "first difference at byte " << diff;
    }
}

TEST(HeronRecord, TranscriptionCheckCatchesEveryPlantedSlip)
{
    // The comparison above must see a slip in any single cell of the tables.
    const std::vector<unsigned char> module =
        qvtest_module::ModuleUnderTest<amp_harlundHeron<float, 0>>("amp_harlundHeron").record();
    int cells = 0, caught = 0;
    const std::vector<StageRow> stages = heronStageTable();
    for (size_t s = 0; s < stages.size(); ++s) {
        for (size_t k = 0; k < stages[s].cells.size(); ++k) {
            std::vector<StageRow> slipped = stages;
            // The word at offset 124 treats every non-zero value alike, so going from 1 to 2 would
            // still store 2006 and change nothing. Subtracting 1 gives 0 and a real difference.
            // The other cells are stored by value, so adding 1 shows.
            slipped[s].cells[k].value += slipped[s].cells[k].offset == 124 ? -1.0f : 1.0f;
            ++cells;
            // A cell that a later write in heronImage covered up would leave the image equal to
            // the module's record and would not be counted as caught.
            caught += firstDifference(heronImage(slipped, heronFieldTable()), module) >= 0;
        }
    }
    const std::vector<FieldRow> fields = heronFieldTable();
    for (size_t k = 0; k < fields.size(); ++k) {
        std::vector<FieldRow> slipped = fields;
        slipped[k].value += 1.0f;
        ++cells;
        caught += firstDifference(heronImage(stages, slipped), module) >= 0;
    }
    std::printf("Heron transcription: %d table cells, %d planted slips caught\n", cells, caught);
    ::testing::Test::RecordProperty("cells", cells);
    EXPECT_EQ(caught, cells);
    // The stage table holds 41 cells and the field table 23. A fixed total makes an entry that is
    // dropped from or added to the tables show up here.
    EXPECT_EQ(cells, 64);
}

TEST(HeronRecord, DefaultsOverwriteOnlyTheNamedFields)
{
    qvtest_module::ModuleUnderTest<amp_harlundHeron<float, 0>> heron("amp_harlundHeron");
    std::vector<unsigned char> bytes = heron.record();
    // The planted name is longer than the factory name. Defaults write 23 bytes, so the last 24 of
    // its 47 bytes must survive, which is what the second memcmp checks.
    const std::string longer = "Some/much/longer/earlier/reverb/file/name.ewav";
    std::memcpy(bytes.data() + 1592, longer.c_str(), longer.size() + 1);
    // Fills the 32 words from 2172 to the end of the 2300-byte record with numbers that defaults
    // must leave alone.
    for (size_t k = 0; k < 32; ++k) amp::putInt(bytes, 2172 + 4 * k, int32_t(k + 1));
    amp::putInt(bytes, 1928 - 4 * 16, 77);  // a reserved word of the reverb settings
    heron.module->OnSetPreset(reinterpret_cast<const char*>(bytes.data()), 2300);
    EXPECT_EQ(heron.record(), bytes);
    // A null preset asks for the defaults. They are written over the record as it stands, without
    // clearing it first, so bytes outside the named fields keep what the earlier preset left.
    heron.module->OnSetPreset(nullptr, 0);
    const std::vector<unsigned char> after = heron.record();
    const char name[] = "Amps/Heron spring.ewav";
    EXPECT_EQ(std::memcmp(after.data() + 1592, name, sizeof name), 0);
    EXPECT_EQ(std::memcmp(after.data() + 1592 + sizeof name, longer.c_str() + sizeof name,
                          longer.size() + 1 - sizeof name),
              0);
    for (size_t k = 0; k < 32; ++k) EXPECT_EQ(amp::getInt(after.data(), 2172 + 4 * k), int32_t(k + 1));
    EXPECT_EQ(amp::getInt(after.data(), 1928 - 4 * 16), 77);
}

TYPED_TEST(HeronTest, IdentityCabinetAndDipVoltage)
{
    auto& h = this->m();
    EXPECT_STREQ(h.getName(), "amp_harlundHeron");
    EXPECT_EQ(h.getCategory(), 4);
    EXPECT_EQ(h.OnDefaultProcessingChannels(), 1);
    EXPECT_EQ(std::string(h.prefersDefaultCabinet().utf8_str()), "Harlund Collection/Heron 2x12/md421.ewav");
    EXPECT_TRUE(std::filesystem::exists(std::string(QUOVANE_SHARE_DIR) +
                                        "/impulses/Harlund Collection/Heron 2x12/md421.ewav"));
    h.prepare();
    const std::vector<unsigned char> r = this->heron.record();
    // prepare writes 0.95 into this word of the seven stage records, including the output stage at
    // 1100, whose factory value is 0.75. The record read after prepare therefore no longer equals
    // the factory image.
    for (size_t at : {16, 196, 380, 560, 740, 920, 1100}) EXPECT_FLOAT_EQ(amp::getFloat(r.data(), at + 36), 0.95f) << at;
}

TYPED_TEST(HeronTest, VolumeGainAndLevelLaws)
{
    auto& h = this->m();
    h.prepare();
    // c is a reference, so decltype(c) is a reference type as well; it has to be stripped before
    // the filter names inside the chain type can be used.
    auto& c = h.chain;
    using F = decltype(c);
    struct Volume {
        // The factor follows 0.3^(2 * (1 - knob / 10)), so 5 gives 0.3. The same knob also moves
        // the shelf's corner up and makes its cut smaller as it is turned up.
        float knob, factor, hz, dB;
    } volumes[] = {{0, 0.09f, 496.8f, -32.71f}, {5, 0.3f, 606, -23.27f}, {10, 1, 970, -14.85f}};
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.knob);
        EXPECT_TRUE(h.paramToCore(qvHeronId::NormalVolume, v.knob));
        EXPECT_NEAR(double(c.normalFactor), v.factor, 1e-6);
        const auto& shelf = c.filter[std::remove_reference_t<F>::C3];
        EXPECT_NEAR(double(shelf.frequency), v.hz, 0.05);
        EXPECT_NEAR(double(shelf.bandGainDb), v.dB, 0.01);
        EXPECT_EQ(shelf.filterType, QEL_GF_LSM);
    }
    struct Pre {
        float knob, ratio;
        double lowPassHz;
    } pres[] = {{0, 0.002497f, 135944}, {5, 0.04894f, 7283}, {10, 1, 3.386e8}};
    for (const Pre& p : pres) {
        SCOPED_TRACE(p.knob);
        h.paramToCore(qvHeronId::PreGain, p.knob);
        EXPECT_NEAR(double(c.preRatio), p.ratio, p.ratio * 2e-4);
        // The low pass is capped at 0.49 of the rate.
        const double rate = h.getSampleRate();
        // At a rate of 44100 the cap is 21609 Hz. Positions 0 and 10 both run into it, so only
        // position 5, with 7283 Hz, tests the law itself.
        EXPECT_NEAR(double(c.filter[std::remove_reference_t<F>::L4].frequency), std::min(p.lowPassHz, 0.49 * rate),
                    std::min(p.lowPassHz, 0.49 * rate) * 2e-4);
    }
    struct Post {
        float knob, factor;
    } posts[] = {{0, 0.09f}, {5, 0.3f}, {10, 1}};
    for (const Post& p : posts) {
        h.paramToCore(qvHeronId::PostGain, p.knob);
        EXPECT_NEAR(double(c.postFactor), p.factor, 1e-6);
    }
    struct Level {
        float level;
        double gain;
    } levels[] = {{20, 1.0}, {0, 0.0992}, {32, 4.0}};
    for (const Level& l : levels) {
        h.paramToCore(qvHeronId::OutputLevel, l.level);
        EXPECT_NEAR(double(c.outputGain), l.gain, l.gain * 5e-4) << l.level;
    }
}

TYPED_TEST(HeronTest, SwitchesAndStoredValues)
{
    auto& h = this->m();
    h.prepare();
    auto& c = h.chain;
    // Id 4 picks the channel and sets the send whatever its value.
    c.reverbSend = 0;
    EXPECT_TRUE(h.paramToCore(qvHeronId::Clean, false));
    EXPECT_FALSE(c.cleanActive);
    // The send is the float 0.0425 widened to the sample type, so in the double engine an exact
    // comparison with 0.0425 written as a double would fail.
    EXPECT_EQ(c.reverbSend, TypeParam(0.0425f));
    EXPECT_EQ(h.record.cleanChannel.raw(), 0);
    c.reverbSend = 0;
    h.paramToCore(qvHeronId::Clean, true);
    EXPECT_TRUE(c.cleanActive);
    EXPECT_EQ(c.reverbSend, TypeParam(0.0425f));
    // No other id touches the send.
    c.reverbSend = 0;
    // The send was set to 0 just before, so if one of these ids wrote to it the check below would
    // see it.
    for (int id : {106, 107, 162, 244, 245, 246, 248, 250}) h.paramToCore(id, 3.0f);
    h.paramToCore(qvHeronId::Boost, true);
    EXPECT_EQ(c.reverbSend, TypeParam(0));

    h.paramToCore(qvHeronId::Boost, true);
    EXPECT_TRUE(c.tonestack.boostSwitch);
    EXPECT_EQ(h.record.boost.raw(), 2006);
    h.paramToCore(qvHeronId::Boost, false);
    EXPECT_FALSE(c.tonestack.boostSwitch);

    // Tone controls read back the raw value, also outside 0..10; the tone stack gets it cleaned.
    float v = 0;
    h.paramToCore(qvHeronId::Bass, 12.5f);
    EXPECT_TRUE(h.paramFromCore(qvHeronId::Bass, v));
    EXPECT_EQ(v, 10.0f);  // held to 0..10
    h.paramToCore(qvHeronId::Treble, std::nanf(""));
    EXPECT_EQ(h.record.tonestack.treble.raw(), 0.5f);  // cleaned, then stored
    EXPECT_EQ(c.tonestack.settings.treble.raw(), 0.5f);
    // Infinity is not held to the upper end 10 but replaced by 0.5, just as a NaN is.
    h.paramToCore(qvHeronId::NormalVolume, std::numeric_limits<float>::infinity());
    h.paramFromCore(qvHeronId::NormalVolume, v);
    EXPECT_EQ(v, 0.5f);
    // Unknown ids answer 0 and change nothing.
    const std::vector<unsigned char> before = this->heron.record();
    EXPECT_FALSE(h.paramToCore(23, 1.0f));
    EXPECT_FALSE(h.paramToCore(247, 1.0f));
    EXPECT_EQ(this->heron.record(), before);
}

TYPED_TEST(HeronTest, ReverbAmountLaw)
{
    auto& h = this->m();
    // Before the first prepare: stored only, applied by the prepare's replay.
    EXPECT_TRUE(h.paramToCore(qvHeronId::ReverbAmount, 50.0f));
    EXPECT_FALSE(h.chain.reverb.exists());
    EXPECT_FLOAT_EQ(h.record.reverb.wet.raw(), 5.0f);
    h.prepare();
    ASSERT_TRUE(h.chain.reverb.exists());
    EXPECT_TRUE(h.chain.reverb.isActive());
    EXPECT_NEAR(this->wetGain(), 0.3, 1e-6);
    struct Case {
        // The record stores a tenth of the amount, and the wet gain is 0.3^(2 * (1 - stored /
        // 10)): amount 50 is stored as 5 and gives 0.3. The reverb switches on somewhere between a
        // stored 0.02 and 0.03. A wet of -1 means that the gain is not checked.
        float amount, stored;
        bool on;
        double wet;
    } cases[] = {{0, 0, false, 0.09}, {0.2f, 0.02f, false, -1}, {0.3f, 0.03f, true, 0.0907},
                 {50, 5, true, 0.3},  {100, 10, true, 1.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.amount);
        h.paramToCore(qvHeronId::ReverbAmount, k.amount);
        EXPECT_FLOAT_EQ(h.record.reverb.wet.raw(), k.stored);
        EXPECT_EQ(h.chain.reverb.isActive(), k.on);
        if (k.wet > 0) {
            // The gain is checked at amount 0 too: there the law still gives 0.09, and it is the
            // active flag that silences the reverb.
            EXPECT_NEAR(this->wetGain(), k.wet, 2e-4);
        }
    }
    float v = 0;
    // 37 is stored as 3.7 and scaled back when read, so the comparison allows for float rounding.
    h.paramToCore(qvHeronId::ReverbAmount, 37.0f);
    EXPECT_TRUE(h.paramFromCore(qvHeronId::ReverbAmount, v));
    EXPECT_FLOAT_EQ(v, 37.0f);
}

TYPED_TEST(HeronTest, ReverbRoadStartsAfterTheConvolutionDelay)
{
    // Difference of the runs at amount 50 and 0: the wet path alone. Half
    // rate: 1280 samples plus the resampling filters (one sample); full rate:
    // 768. The first wet samples come in under the fade-in (0.001 per sample):
    // in float they lie below the dry signal's rounding step for a few samples.
    using M = amp_harlundHeron<TypeParam, TestFixture::Q>;
    for (bool half : {true, false}) {
        SCOPED_TRACE(half);
        const size_t onset =
            qvtest_heron::reverbOnset<M>("amp_harlundHeron", half,
                                         [](M& m) { m.paramToCore(qvHeronId::NormalVolume, 10.0f); });
        std::printf("Heron reverb onset (%s rate): %zu samples\n", half ? "half" : "full", onset);
        const size_t expected = half ? 1281 : 768;
        // The double engine resolves the first faint wet sample, so its onset must be exact. Float
        // may show it up to six samples late but not early, because an earlier sample would mean a
        // shorter delay.
        if (TestFixture::Q == 1) {
            EXPECT_EQ(onset, expected);
        } else {
            EXPECT_GE(onset, expected);
            EXPECT_LE(onset, expected + 6);
        }
    }
}

TYPED_TEST(HeronTest, ReverbObjectLivesAcrossPreparesAndReloadsItsFile)
{
    auto& h = this->m();
    EXPECT_FALSE(h.chain.reverb.exists());  // a never-prepared module has none to delete
    h.paramToCore(qvHeronId::ReverbAmount, 100.0f);
    h.prepare();
    Zed_fftconv<TypeParam, TestFixture::Q>* first = h.chain.reverb.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->radix, 9);
    // Sums the energy from sample 1500 on. That is past the later of the two onsets, 1281, so the
    // sum contains the reverb at either convolution rate.
    auto tailEnergy = [&] {
        std::vector<TypeParam> y = this->impulseResponse(8192);
        double e = 0;
        for (size_t i = 1500; i < y.size(); ++i) e += double(y[i]) * double(y[i]);
        return e;
    };
    h.paramToCore(qvHeronId::Clean, false);
    h.paramToCore(qvHeronId::PreGain, 10.0f);
    const double before = tailEnergy();
    // A new file on disk is read by the next prepare, into the same object.
    this->folder.writeSpring(-8.0f);
    // The file is read during prepare, so the new spring is heard only after this pair of calls.
    h.unprepare();
    h.prepare();
    // The convolver is kept and reloaded, not replaced, so a pointer to it stays valid over a new
    // prepare.
    EXPECT_EQ(h.chain.reverb.get(), first);
    // A change of more than 1 % in the tail shows that the new file was really read; the unchanged
    // pointer alone would not prove it.
    EXPECT_GT(std::abs(tailEnergy() - before), before * 0.01);
    EXPECT_TRUE(this->notices.empty());
}

TYPED_TEST(HeronTest, MissingSpringIsReportedAndTheAmpPlaysOn)
{
    auto& h = this->m();
    std::filesystem::remove(this->folder.path());
    h.paramToCore(qvHeronId::ReverbAmount, 80.0f);
    h.prepare();
    // Stops here on a wrong count, because the next line reads the first notice.
    ASSERT_EQ(this->notices.size(), 1u);
    EXPECT_NE(this->notices[0].find("Heron spring.ewav"), std::string::npos) << this->notices[0];
    std::vector<std::vector<TypeParam>> x{qvdsp::sine<TypeParam>(0.3, 440, h.getSampleRate(), 22050)};
    this->heron.run(x);
    double peak = 0;
    for (TypeParam v : x[0]) {
        ASSERT_TRUE(std::isfinite(double(v)));
        peak = std::max(peak, std::abs(double(v)));
    }
    // Finite samples alone would also fit a silent output, so the peak shows that the dry path
    // still passes the signal.
    EXPECT_GT(peak, 1e-3);
}

TYPED_TEST(HeronTest, FeedbackAmountZeroOpensTheLoop)
{
    auto& h = this->m();
    // Set directly in the record, which prepare reads to work out the feedback gain. That is why
    // the second half of the test needs a new prepare after changing it.
    h.record.feedbackAmount = 0.0f;
    h.prepare();
    EXPECT_EQ(h.chain.feedbackGain, TypeParam(0));
    std::vector<std::vector<TypeParam>> x{qvdsp::sine<TypeParam>(0.5, 200, h.getSampleRate(), 4000)};
    this->heron.run(x);
    // The tap has to be zero even after a loud signal has passed, which shows that nothing is fed
    // back.
    EXPECT_EQ(h.chain.feedbackTap[0], TypeParam(0));
    h.record.feedbackAmount = 1.0f;
    h.unprepare();
    h.prepare();
    // 0.9 x 0.75 / (g(output) x g(V3B) x 2 x g(V3A)), V3B a final stage (gain 1).
    EXPECT_EQ(h.chain.v3b.getFinalStageGain(), 1.0f);
    const double loop = double(h.chain.outputStage.getFinalStageGain()) * 2.0 * h.chain.v3a.getFinalStageGain();
    EXPECT_NEAR(double(h.chain.feedbackGain), 0.675 / loop, 1e-6 * 0.675 / loop);
}

TYPED_TEST(HeronTest, LeadChannelDistortsFarMoreThanClean)
{
    auto& h = this->m();
    h.prepare();
    const double rate = h.getSampleRate();
    // Sets the channel and the three gain controls on every call, so the result does not depend on
    // which channel was measured before. One second is rendered and the analysis starts halfway,
    // after the stages have settled.
    auto thd = [&](bool clean, double amplitude) {
        h.paramToCore(qvHeronId::Clean, clean);
        h.paramToCore(qvHeronId::NormalVolume, 5.0f);
        h.paramToCore(qvHeronId::PreGain, 10.0f);
        h.paramToCore(qvHeronId::PostGain, 10.0f);
        std::vector<std::vector<TypeParam>> x{qvdsp::sine<TypeParam>(amplitude, 1000, rate, size_t(rate))};
        this->heron.run(x);
        return qvdsp::thdDb(x[0], size_t(rate / 2), 1000, rate);
    };
    // Clean at its factory volume, lead with pre and post gain at 10; a guitar-level sine.
    const double clean = thd(true, 0.01);
    const double lead = thd(false, 0.01);
    std::printf("Heron THD at 1 kHz: clean %.1f dB, lead %.1f dB\n", clean, lead);
    EXPECT_GE(lead - clean, 20.0);
}

TYPED_TEST(HeronTest, StereoChannelsEqualTheMonoRuns)
{
    const double rate = this->m().getSampleRate();
    // Takes its input by value because run overwrites the samples, and builds a new module for
    // each call so that no filter or reverb state passes from one render to the next.
    auto render = [&](std::vector<std::vector<TypeParam>> x, float reverb) {
        qvtest_module::ModuleUnderTest<amp_harlundHeron<TypeParam, TestFixture::Q>> h("amp_harlundHeron");
        h->paramToCore(qvHeronId::ReverbAmount, reverb);
        h->paramToCore(qvHeronId::Clean, false);
        h->prepare();
        h.run(x, 300);
        return x;
    };
    const size_t n = 6000;
    const auto left = qvdsp::sine<TypeParam>(0.4, 330, rate, n);
    const auto right = qvdsp::sine<TypeParam>(0.2, 523, rate, n);
    // The factory record (reverb off): each channel of a stereo run is the mono run.
    const auto stereo = render({left, right}, 0.0f);
    EXPECT_EQ(stereo[0], render({left}, 0.0f)[0]);
    EXPECT_EQ(stereo[1], render({right}, 0.0f)[0]);
    // Reverb on: the convolver restarts its stream when the channel count it is
    // fed changes, so a mono run differs from a stereo one; within a stereo run
    // each channel keeps its own state, reverb included.
    const auto wet = render({left, right}, 60.0f);
    // Shows that the reverb really adds to the output; without this the two comparisons below
    // could pass with the reverb silent.
    EXPECT_NE(wet[0], stereo[0]);
    // The left signal in the second channel must give what it gave in the first one, next to a
    // different neighbour. This proves both that the channels do not mix and that they are
    // processed alike.
    EXPECT_EQ(render({left, left}, 60.0f)[1], wet[0]);
    EXPECT_EQ(render({right, right}, 60.0f)[0], wet[1]);
}

TYPED_TEST(HeronTest, TweakBoardHoldsEighteenItems)
{
    auto& h = this->m();
    amp::RecordingTweakDialog dialog;
    // The board's columns count from wherever the dialog stands, so starting at 1 makes the first
    // item land in column 1 and the last in 11.
    dialog.column = 1;
    EXPECT_TRUE(h.setupTweakableList(&dialog));
    const unsigned char* base = reinterpret_cast<const unsigned char*>(&h.record);
    struct Item {
        int kind, column;
        const char* caption;
        const char* picture;
        int at;  // bound record offset, -1 none
    } items[] = {
        {QEL_TWEAK_TUBE, 1, "Input stage V1A", "", 16},
        {QEL_TWEAK_PICTURE, 2, "Clean gain", "tweak_gain.png", -1},
        {QEL_TWEAK_PICTURE, 2, "Pre gain", "tweak_gain.png", -1},
        {QEL_TWEAK_PICTURE, 3, "", "tweak_arrow_right.png", -1},
        {QEL_TWEAK_TUBE, 3, "Stage V2A", "", 380},
        {QEL_TWEAK_PICTURE, 4, "", "tweak_arrow_right.png", -1},
        {QEL_TWEAK_TUBE, 4, "Stage V2B", "", 560},
        {QEL_TWEAK_PICTURE, 5, "", "tweak_arrow_right.png", -1},
        {QEL_TWEAK_PICTURE, 5, "Post gain", "tweak_gain.png", -1},
        {QEL_TWEAK_TUBE, 6, "Stage V1B", "", 196},
        {QEL_TWEAK_TONESTACK, 7, "Tonestack", "", 1280},
        {QEL_TWEAK_TUBE, 8, "Stage V3A", "", 740},
        {QEL_TWEAK_TUBE, 9, "Driver stage V3B", "", 920},
        {QEL_TWEAK_TUBE, 10, "Output stage", "", 1100},
        {QEL_TWEAK_SUPPLY, 11, "", "", 1428},
        {QEL_TWEAK_TRANSFORMER, 11, "", "", 1516},
        {QEL_TWEAK_FEEDBACK, 11, "", "", 1508},
        {QEL_TWEAK_SIGNALIO, 11, "", "", 1928},
    };
    ASSERT_EQ(dialog.entries.size(), sizeof items / sizeof items[0]);
    EXPECT_EQ(dialog.column, 11);
    const void* blocks[] = {&h.chain.v1a, &h.chain.v2a, &h.chain.v2b, &h.chain.v1b, &h.chain.v3a, &h.chain.v3b,
                            &h.chain.outputStage};
    int tube = 0;
    for (size_t k = 0; k < dialog.entries.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& e = dialog.entries[k];
        EXPECT_EQ(e.entry.kind, items[k].kind);
        const bool placed =
            items[k].kind == QEL_TWEAK_TUBE || items[k].kind == QEL_TWEAK_PICTURE || items[k].kind == QEL_TWEAK_TONESTACK;
        if (placed) {
            EXPECT_EQ(e.column, items[k].column);
            EXPECT_EQ(e.caption, items[k].caption);
        }
        if (items[k].kind == QEL_TWEAK_PICTURE) {
            EXPECT_EQ(e.picture, items[k].picture);
        }
        // Compares the bound address with the start of the record plus the offset, which ties each
        // control to its exact field. Pictures have -1 and must carry no record.
        if (items[k].at >= 0)
            EXPECT_EQ(static_cast<const unsigned char*>(e.entry.record), base + items[k].at);
        else
            EXPECT_EQ(e.entry.record, nullptr);
        if (items[k].kind == QEL_TWEAK_TUBE) {
            // Each tube item hands the block that the bound record sets up.
            const void* block = nullptr;
            switch (items[k].at) {
            case 16: block = blocks[0]; break;
            case 380: block = blocks[1]; break;
            case 560: block = blocks[2]; break;
            case 196: block = blocks[3]; break;
            case 740: block = blocks[4]; break;
            case 920: block = blocks[5]; break;
            default: block = blocks[6]; break;
            }
            // The entry's pointer refers to the tube's base class, which need not lie at the start
            // of the object. Casting down to the full tube type gives the address that blocks
            // holds.
            EXPECT_EQ(static_cast<const void*>(static_cast<qelcTube3<TypeParam, TestFixture::Q>*>(
                          static_cast<Zed_qelcTube*>(e.entry.block))),
                      block);
            ++tube;
        }
    }
    // Confirms that the block check above ran for seven tubes and was not skipped by a wrong kind.
    EXPECT_EQ(tube, 7);
}

TYPED_TEST(HeronTest, PinnedRender)
{
    // Lead channel with boost and reverb through the generated factory spring,
    // a plucked phrase. The hashes pin this build's rounding in both engines
    // (the sound itself is judged with soundrule): any change to the chain or a
    // block shows.
    g_sharedDirectory = QUOVANE_SHARE_DIR;
    auto& h = this->m();
    h.paramToCore(qvHeronId::Clean, false);
    h.paramToCore(qvHeronId::Boost, true);
    h.paramToCore(qvHeronId::ReverbAmount, 40.0f);
    // The shared directory and the controls must be set before this call: prepare loads the spring
    // file and applies the stored reverb amount.
    h.prepare();
    const double rate = h.getSampleRate();
    const size_t n = size_t(rate * 0.5);
    std::vector<TypeParam> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // Two tones a fifth apart, 110 and 165 Hz, under a decay that falls to exp(-3), about 5 %,
        // by the end of the half second.
        x[i] = TypeParam(0.3 * std::exp(-6.0 * t) * (std::sin(2 * M_PI * 110 * t) + 0.5 * std::sin(2 * M_PI * 165 * t)));
    }
    std::vector<std::vector<TypeParam>> channels{x};
    this->heron.run(channels, 512);
    double peak = 0;
    for (TypeParam v : channels[0]) peak = std::max(peak, std::abs(double(v)));
    const uint64_t hash = qvRenderHash(channels[0]);
    std::printf("Heron pinned render (%s): peak %.6f hash %016llx\n", TestFixture::Q ? "double" : "float", peak,
                static_cast<unsigned long long>(hash));
    // One hash for each engine, indexed by Q: float first, then double. The line printed above
    // shows the new value when a change is intended; both entries then have to be renewed.
    const uint64_t pinned[2] = {0xca43815fa5c3f93aull, 0x3522d02daa40bc6cull};
    EXPECT_EQ(hash, pinned[TestFixture::Q]);
}
