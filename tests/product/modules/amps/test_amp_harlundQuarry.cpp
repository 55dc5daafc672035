// Quarry amplifier: the factory record against the model's tables, the
// control laws, channel selection (and the drive path run with no channel),
// the double-precision first triode, the tweak board, sound and a pinned render.
#include "qvAmpTestSupport.h"

#include "tools/ampref/qvAmpReference.h"

#include <limits>
#include <type_traits>

using namespace qvtest_amp;

namespace {

// The stage table of the model: template type, then +40, +96, +88, +112,
// +92, +24 (NaN: the template's value stays), then the further fields.
constexpr float kTemplate = std::numeric_limits<float>::quiet_NaN();
// One tube record of the expected image. The field at is the byte offset where the record starts
// in the 2696-byte preset, and the offsets in further count from there. Fields named at112 and
// at24 are known only by their byte offset within the record.
struct StageRow {
    size_t at;
    int type;
    float supplyVolts, plateLoad, cathodeResistor, at112, cathodeCapacitor, at24;
    std::initializer_list<Cell> further;
};
// The records lie 180 bytes apart, from 4 up to 1444, so the last one ends at 1624, where the
// first tone stack begins. The further cells also carry integer fields as floats; expectedQuarry
// tells them apart by offset.
const StageRow kStages[] = {
    {4, 1, 340, 100, 1.5f, 1, 1.25f, 17, {{76, 1.4f}}},
    {184, 1, 340, 150, 1.5f, 1, 22, 15, {}},
    {364, 1, 340, 100, 1.5f, 500, 22, 78, {}},
    {544, 1, 340, 150, 1.5f, 1, 22, 10, {}},
    {724, 1, 340, 100, 1.5f, 1, 0.022f, 30, {}},
    {904, 1, 340, 100, 1.5f, 1, 22, 5, {}},
    {1084, 1, 380, 82, 1, 27, kTemplate, 19.5f, {{116, -6}, {72, 0}, {124, 2006}}},
    {1264, 1, 380, 100, 1, 27, kTemplate, 10.5f, {{116, -6}, {124, 2006}}},
    {1444, 15, 480, 1, 0, kTemplate, 0.01f, kTemplate, {{56, 0.99f}, {60, 2}}},
};

// Builds the factory preset byte by byte, independently of the module. The buffer starts as zeros
// and the record test compares every byte, so a byte that nothing here writes is asserted to be
// zero.
std::vector<unsigned char> expectedQuarry()
{
    std::vector<unsigned char> b(2696, 0);
    const std::vector<unsigned char> io = signalIOTemplate(0.3f);
    std::memcpy(b.data() + 2324, io.data(), io.size());
    putInt(b, 0, 2006);
    putFloat(b, 2088, 5.0f);   // master
    putFloat(b, 2068, 10.0f);  // clean gain
    putFloat(b, 2072, 5.0f);   // crunch gain
    putFloat(b, 2076, 10.0f);  // lead gain
    putFloat(b, 2084, 9.0f);   // crunch volume
    putFloat(b, 2080, 7.0f);   // lead volume
    putInt(b, 2268, 2006);     // crunch selected
    for (const StageRow& s : kStages) {
        std::vector<Cell> cells;
        // Offsets and values are parallel arrays, so their order must match. A NaN value yields no
        // cell: the output stage row has two, at112 and at24, and so produces four cells, for +40,
        // +96, +88 and +92.
        const int offsets[] = {40, 96, 88, 112, 92, 24};
        const float values[] = {s.supplyVolts, s.plateLoad, s.cathodeResistor, s.at112, s.cathodeCapacitor, s.at24};
        for (int k = 0; k < 6; ++k)
            if (!std::isnan(values[k])) cells.push_back({offsets[k], values[k]});
        // The template row has to go in first, because the cells written after it replace single
        // fields and the others keep the template's value.
        putTubeRow(b, s.at, s.type, {});
        for (const Cell& c : cells) putFloat(b, s.at + size_t(c.offset), c.value);
        for (const Cell& c : s.further) {
            // Offsets 60 and 124 hold integers, so the float from the table is converted back
            // before writing. 2006 and 2 are exact in float and survive the trip; putFloat would
            // store a different bit pattern.
            if (c.offset == 60 || c.offset == 124)
                putInt(b, s.at + size_t(c.offset), static_cast<int32_t>(c.value));
            else
                putFloat(b, s.at + size_t(c.offset), c.value);
        }
    }
    // The three tone stacks follow each other every 148 bytes in the order clean, crunch, lead.
    // The last one ends at 2068, where the clean gain starts.
    putTonestack(b, 1624, 5.0f, 5.0f, 5.0f, 22);
    putTonestack(b, 1772, 5.0f, 5.0f, 5.0f, 20);
    putTonestack(b, 1920, 5.5f, 4.0f, 7.0f, 20);
    DIODEGATE_SET gate;
    // The gate starts from its template and is copied into the image before the float at +8 is
    // replaced by 3; in the opposite order the copy would overwrite that value.
    qelcDiodeGate<float, 0>::loadTemplate(&gate, -1);
    putRecord(b, 2276, gate);
    putFloat(b, 2276 + 8, 3.0f);
    putSupply(b, 2100);
    TRANSFORMER_SET tr;
    qelcTransformer<float, 0>::loadTemplate(5, tr);
    putRecord(b, 2188, tr);
    putFloat(b, 2092, 5.0f);
    putFloat(b, 2096, 5.0f);
    putFloat(b, 2180, 1.0f);  // feedback amount
    return b;
}

// Fixture that runs each typed test once with the float engine and once with the double engine,
// with a new module for each test.
template <typename T>
class QuarryTest : public ::testing::Test {
public:
    // Engine number that goes with the sample type: 0 for float, 1 for double. Tests also use it
    // to choose the sample rate, four times 44100 for the double engine.
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Amp = amp_harlundQuarry<T, Q>;
    AmpUnderTest<T, Q> amp{"amp_harlundQuarry"};
    Amp& quarry() { return amp.template as<Amp>(); }
    // Snapshot of the current record. OnGetPreset hands over an array that the caller must free,
    // so it is held by a unique_ptr while its 2696 bytes are copied.
    const std::vector<unsigned char> record()
    {
        std::unique_ptr<char[]> bytes(quarry().OnGetPreset());
        return std::vector<unsigned char>(bytes.get(), bytes.get() + 2696);
    }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(QuarryTest, Precisions);

// A mono run of input through a freshly prepared module (record edited
// first), after the channel id (0: none sent) and the knobs.
template <typename T, int Q>
std::vector<T> render(const std::vector<std::pair<int, float>>& knobs, int channelId, const std::vector<T>& input,
                      void (*edit)(PRESET_AMP_HARLUNDQRY&) = nullptr)
{
    // A new module for every call, so no filter or tube state passes from one render to the next
    // and two renders can be compared sample for sample.
    AmpUnderTest<T, Q> amp("amp_harlundQuarry");
    auto& m = amp.template as<amp_harlundQuarry<T, Q>>();
    // The edit comes before prepare because prepare takes the chain's settings from the record; a
    // direct write to the record afterwards would not reach the chain by itself.
    if (edit != nullptr) edit(m.record);
    m.prepare();
    // The channel goes before the knobs because gain, volume and tone ids act on the channel
    // selected at that moment. With id 180 and knob 106 at 10 the lead gain is set; in the
    // opposite order it would be the crunch gain. With id 0 the selection stored in the record
    // stands.
    if (channelId != 0) m.paramToCore(channelId, true);
    for (const auto& k : knobs) m.paramToCore(k.first, k.second);
    std::vector<std::vector<T>> channels{input};
    // The run works in place, so the buffer that held the input holds the output afterwards.
    amp.run(channels);
    return channels[0];
}

}  // namespace

// Checks the whole preset first as loaded and then after prepare, which is expected to store the
// supply's dip voltage at +36 of all nine tube records.
TYPED_TEST(QuarryTest, FactoryRecordMatchesTheTablesAndPrepareWritesTheDipVoltage)
{
    const std::vector<unsigned char> expected = expectedQuarry();
    const std::vector<unsigned char> got = this->record();
    ASSERT_EQ(this->quarry().OnGetPresetSize(), 2696);
    // ASSERT stops at the first differing byte, so one wrong field does not report every byte
    // behind it. The offset in the message can be looked up in expectedQuarry.
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "first difference at byte " << i;
    // The output stage's record selects the push-pull pentode.
    EXPECT_EQ(getInt(got.data(), 1444 + 60), 2);
    EXPECT_EQ(getInt(got.data(), 1444), 15);

    this->quarry().prepare();
    const std::vector<unsigned char> prepared = this->record();
    const float dip = this->quarry().chain.supply.getDipVoltage();
    // Shows that prepare really changed the word. Without this check the comparisons below could
    // pass on a factory value that happened to equal the dip voltage.
    EXPECT_NE(dip, getFloat(got.data(), 4 + 36));
    for (const StageRow& s : kStages) EXPECT_EQ(getFloat(prepared.data(), s.at + 36), dip) << s.at;
}

// Loading defaults with a null preset writes the named settings over the existing record rather
// than clearing it first. The two reserved values must survive, while the lead switch set here
// goes back to 0 and crunch to 2006, the stored form of true.
TYPED_TEST(QuarryTest, DefaultsOverAUsedRecordKeepTheUnnamedWords)
{
    auto& q = this->quarry();
    q.record.reserved[5] = 77;
    q.record.tonestacks[kQuarryLead].reservedControl1 = 3.0f;
    q.record.leadSelect = true;
    q.OnSetPreset(nullptr, 0);
    EXPECT_EQ(q.record.reserved[5], 77);
    EXPECT_EQ(q.record.tonestacks[kQuarryLead].reservedControl1.raw(), 3.0f);
    EXPECT_EQ(q.record.leadSelect.raw(), 0);
    EXPECT_EQ(q.record.crunchSelect.raw(), 2006);
}

// Sends values through paramToCore and compares the factors that arrive in the chain with numbers
// worked out by hand.
TYPED_TEST(QuarryTest, ControlLawsAtTheModelsNumbers)
{
    using T = TypeParam;
    auto& q = this->quarry();
    auto& chain = q.chain;
    q.prepare();
    // Output level (28 and 248 alike): 32 is unity.
    struct Level {
        int id;
        float value;
        double gain, tolerance;
    } levels[] = {{248, 32.0f, 1.0, 0.0}, {28, 0.0f, 0.0248, 5e-5}, {248, -32.0f, 0.000615, 2e-6}, {28, 32.0f, 1.0, 0.0}};
    // The three levels lie on one exponential: every 32 units down multiplies the gain by 0.0248.
    // So 32 gives 1, 0 gives 0.0248 and -32 gives 0.0248 squared, about 0.000615.
    for (const Level& k : levels) {
        SCOPED_TRACE(k.value);
        EXPECT_TRUE(q.paramToCore(k.id, k.value));
        EXPECT_NEAR(double(chain.outputGain), k.gain, k.tolerance);
    }
    // Factory setting: level 0.
    q.OnSetPreset(nullptr, 0);
    // The last row of the table left the gain at 1, so reading 0.0248 after this shows that
    // prepare applied the level from the reloaded record.
    q.unprepare();
    q.prepare();
    EXPECT_NEAR(double(chain.outputGain), 0.0248, 5e-5);

    // Gain and volume tapers of the drive path; the master without a limit.
    struct Drive {
        int channel;
        int id;
        float value;
        double factor;
    } drives[] = {{180, 106, 0.0f, 0.09}, {180, 106, 10.0f, 1.0}, {180, 107, 0.0f, 0.09}, {180, 106, 5.0f, 0.3},
                  {181, 106, 0.0f, 0.0225}, {181, 107, 0.0f, 0.0225}, {181, 107, 10.0f, 1.0}, {181, 106, 5.0f, 0.15},
                  {181, 106, 14.0f, 1.0}, {181, 106, -3.0f, 0.0225}};
    // The taper is base^(2 * (1 - v / 10)), with base 0.3 for lead and 0.15 for crunch. Value 5
    // gives the base itself, 0 gives its square (0.09 or 0.0225) and 10 gives 1. The rows with 14
    // and -3 show that v is held to 0..10.
    for (const Drive& k : drives) {
        SCOPED_TRACE(testing::Message() << k.channel << " / " << k.id << " = " << k.value);
        // Selected anew for each row, since ids 106 and 107 mean the gain and volume of whichever
        // channel is active.
        q.paramToCore(k.channel, true);
        EXPECT_TRUE(q.paramToCore(k.id, k.value));
        const T factor = k.id == 106 ? chain.firstGainFactor : chain.secondGainFactor;
        EXPECT_NEAR(double(factor), k.factor, 1e-6);
    }
    for (float v : {0.0f, 5.0f, 12.0f}) {
        EXPECT_TRUE(q.paramToCore(qvQuarryId::Master, v));
        EXPECT_NEAR(double(chain.masterFactor), std::min(v, 10.0f) / 10.0, 1e-7);  // held to 0..10
    }

    // The clean bright network: 0.04 at gain 0, 1 at 10.
    q.paramToCore(qvQuarryId::Clean, true);
    // Same form of taper with base 0.2: gain 5 gives 0.2, and gain 0 gives 0.2 squared, 0.04.
    for (const auto& k : {std::pair<float, float>{0.0f, 0.04f}, {10.0f, 1.0f}, {5.0f, 0.2f}}) {
        q.paramToCore(qvQuarryId::Gain, k.first);
        // The expected treble gain comes from a second splitter set up at the module's rate and
        // given the coefficient directly. The test therefore pins the taper and the setup values,
        // not the splitter's own arithmetic.
        qelcSignalSplit<T, QuarryTest<T>::Q> reference;
        reference.setup(T(q.getSampleRate()), T(1470000), T(1.8e-10f), T(1), T(-1), false, QEL_SPLIT_TREBLEGAIN);
        reference.setCoeff(T(k.second));
        EXPECT_NEAR(double(chain.cleanBright.trebleGain), double(reference.trebleGain), 1e-6) << k.first;
    }

    // A NaN is stored as sent, read back as 0.5 and used as 0.5.
    q.paramToCore(qvQuarryId::Crunch, true);
    EXPECT_TRUE(q.paramToCore(qvQuarryId::Gain, std::nanf("")));
    EXPECT_EQ(q.record.crunchGain.raw(), 0.5f);  // cleaned, then stored
    float v = 0;
    EXPECT_TRUE(q.paramFromCore(qvQuarryId::Gain, v));
    EXPECT_EQ(v, 0.5f);
    // Gain 0.5 is 0.05 of the range, so the exponent is 2 * 0.95 = 1.9 and the factor about
    // 0.0272, a little above the 0.0225 of gain 0.
    EXPECT_NEAR(double(chain.firstGainFactor), std::pow(0.15, 2.0 * (1.0 - 0.05)), 1e-7);
}

// Follows the selection through the three places that must agree: the record's words, the chain's
// flags and the values read back through paramFromCore.
TYPED_TEST(QuarryTest, ChannelSelectionIsExclusiveAndEachChannelKeepsItsKnobs)
{
    auto& q = this->quarry();
    auto& r = q.record;
    auto& chain = q.chain;
    q.prepare();
    // The factory record has crunch selected, so prepare alone must raise that flag and no other.
    EXPECT_TRUE(chain.crunchActive);
    EXPECT_FALSE(chain.cleanActive || chain.leadActive);
    const struct {
        int id;
        const boolxe* word;
        const bool* flag;
    } channels[] = {{180, &r.leadSelect, &chain.leadActive},
                    {181, &r.crunchSelect, &chain.crunchActive},
                    {182, &r.cleanSelect, &chain.cleanActive}};
    for (const auto& selected : channels) {
        SCOPED_TRACE(selected.id);
        EXPECT_TRUE(q.paramToCore(selected.id, true));
        for (const auto& other : channels) {
            const bool same = other.id == selected.id;
            EXPECT_EQ(other.word->raw(), same ? 2006 : 0);
            EXPECT_EQ(*other.flag, same);
            // Starts as the opposite of the expected answer, so a read that returns true but
            // writes nothing fails the check below.
            bool on = !same;
            EXPECT_TRUE(q.paramFromCore(other.id, on));
            EXPECT_EQ(on, same);
        }
    }

    // Knobs go to the selected channel only: a tone value on crunch leaves lead's own.
    q.paramToCore(qvQuarryId::Crunch, true);
    // Written through the alias id and read back below through the plain id, on lead. The 5.5
    // found there is lead's factory bass, which the crunch edit must not have touched.
    q.paramToCore(qvQuarryId::BassAlias, 2.0f);
    EXPECT_EQ(r.tonestacks[kQuarryCrunch].bass.raw(), 2.0f);
    EXPECT_EQ(float(chain.tonestackCrunch.settings.bass), 2.0f);
    EXPECT_EQ(r.tonestacks[kQuarryLead].bass.raw(), 5.5f);
    q.paramToCore(qvQuarryId::Lead, true);
    float v = 0;
    EXPECT_TRUE(q.paramFromCore(qvQuarryId::Bass, v));
    EXPECT_EQ(v, 5.5f);
    EXPECT_EQ(float(chain.tonestackLead.settings.bass), 5.5f);
    EXPECT_EQ(float(chain.tonestackCrunch.settings.bass), 2.0f);
    EXPECT_TRUE(q.paramFromCore(qvQuarryId::Volume, v));
    EXPECT_EQ(v, 7.0f);

    // Clean has no volume: 107 writes nothing, still answers 1, and reads nothing.
    q.paramToCore(qvQuarryId::Clean, true);
    EXPECT_TRUE(q.paramToCore(qvQuarryId::Volume, 1.0f));
    EXPECT_EQ(r.crunchVolume.raw(), 9.0f);
    EXPECT_EQ(r.leadVolume.raw(), 7.0f);
    // A marker value: if it is still 42 after the call, the read left the variable alone.
    v = 42.0f;
    EXPECT_TRUE(q.paramFromCore(qvQuarryId::Volume, v));
    EXPECT_EQ(v, 42.0f);

    // Master and output level leave the channel settings alone.
    q.paramToCore(qvQuarryId::Crunch, true);
    r.crunchGain = 0.0f;  // not applied until something runs the channel settings
    // Still the factor for the factory crunch gain of 5, which is 0.15, although the record now
    // says 0.
    const auto factor = chain.firstGainFactor;
    q.paramToCore(qvQuarryId::Master, 3.0f);
    q.paramToCore(qvQuarryId::OutputLevelAlias, 10.0f);
    q.paramToCore(qvQuarryId::OutputLevel, 10.0f);
    EXPECT_EQ(chain.firstGainFactor, factor);
    // A tone knob runs the settings of the whole channel, so it also picks up the gain of 0
    // written to the record above, and the factor drops to 0.15 squared, 0.0225.
    q.paramToCore(qvQuarryId::Bass, 5.0f);
    EXPECT_NEAR(double(chain.firstGainFactor), 0.0225, 1e-7);
}

// Covers the state in which no channel is selected: knob ids are still answered with true, but
// nothing is stored and nothing is read.
TYPED_TEST(QuarryTest, NoChannelLeavesEveryWordClearAndTheKnobsUnwritten)
{
    auto& q = this->quarry();
    auto& r = q.record;
    q.prepare();
    // Switching lead off while crunch is the active channel clears crunch too; a false sent to a
    // channel id does not fall back to another channel.
    EXPECT_TRUE(q.paramToCore(qvQuarryId::Lead, false));
    EXPECT_EQ(r.leadSelect.raw(), 0);
    EXPECT_EQ(r.crunchSelect.raw(), 0);
    EXPECT_EQ(r.cleanSelect.raw(), 0);
    EXPECT_FALSE(q.chain.cleanActive || q.chain.crunchActive || q.chain.leadActive);
    const std::vector<unsigned char> before = this->record();
    for (int id : {1, 2, 3, 106, 107, 244}) {
        EXPECT_TRUE(q.paramToCore(id, 1.0f)) << id;
        float v = 42.0f;
        EXPECT_TRUE(q.paramFromCore(id, v)) << id;
        EXPECT_EQ(v, 42.0f) << id;
    }
    // Comparing the whole record catches a knob value written to any channel or to an unrelated
    // word.
    EXPECT_EQ(this->record(), before);
    for (int id : {180, 181, 182}) {
        bool on = true;
        EXPECT_TRUE(q.paramFromCore(id, on));
        EXPECT_FALSE(on);
    }
    // The drive path then has the crunch settings.
    EXPECT_NEAR(double(q.chain.firstGainFactor), 0.15, 1e-7);
    EXPECT_EQ(q.chain.d[2].filterType, QEL_GF_HP);
}

// Compares three renders. No channel with altered lead knobs must equal crunch with the same knobs
// in its own tone stack, sample for sample; crunch with only lead's knobs altered must sound
// clearly different.
TYPED_TEST(QuarryTest, NoChannelRunsTheDrivePathWithTheLeadToneStack)
{
    using T = TypeParam;
    constexpr int Q = QuarryTest<T>::Q;
    const std::vector<T> x = qvdsp::sine<T>(0.3, 220.0, 44100.0, 22050);
    // Lead's tone stack set far from crunch's factory knobs.
    auto leadTone = [](PRESET_AMP_HARLUNDQRY& r) {
        r.tonestacks[kQuarryLead].bass = 10.0f;
        r.tonestacks[kQuarryLead].mid = 0.0f;
        r.tonestacks[kQuarryLead].treble = 1.0f;
    };
    // Crunch with crunch's tone stack holding those knobs.
    auto crunchTone = [](PRESET_AMP_HARLUNDQRY& r) {
        r.tonestacks[kQuarryCrunch].bass = 10.0f;
        r.tonestacks[kQuarryCrunch].mid = 0.0f;
        r.tonestacks[kQuarryCrunch].treble = 1.0f;
    };
    // The same knobs as leadTone, with crunch switched off as well. Channel id 0 matters here,
    // because any channel message sent with true would select a channel again. The edit is a plain
    // function pointer, so these lambdas cannot capture anything.
    const std::vector<T> none = render<T, Q>({}, 0, x, +[](PRESET_AMP_HARLUNDQRY& r) {
        r.tonestacks[kQuarryLead].bass = 10.0f;
        r.tonestacks[kQuarryLead].mid = 0.0f;
        r.tonestacks[kQuarryLead].treble = 1.0f;
        r.crunchSelect = false;
    });
    const std::vector<T> crunchWithLeadKnobs = render<T, Q>({}, 181, x, +crunchTone);
    const std::vector<T> crunch = render<T, Q>({}, 181, x, +leadTone);
    EXPECT_EQ(none, crunchWithLeadKnobs);
    // Guards the equality above: if the knobs hardly changed the sound, that check would pass
    // whichever tone stack was in use.
    EXPECT_GT(qvRenderDifferenceDb(crunch, crunchWithLeadKnobs), -20.0);
}

// Runs crunch first so that the drive path holds some state, then runs clean and expects the saved
// values to be exactly unchanged.
TYPED_TEST(QuarryTest, CleanChannelLeavesTheDrivePathStateAlone)
{
    using T = TypeParam;
    auto& q = this->quarry();
    auto& chain = q.chain;
    q.prepare();
    std::vector<std::vector<T>> x{qvdsp::sine<T>(0.5, 330.0, 44100.0, 4410)};
    this->amp.run(x);
    const T d5 = chain.d[5].y1[0], d13 = chain.d[13].y1[0];
    const T envelope = chain.gate.envelope[0];
    const T v2bShift = chain.v2b.gridShift[0];
    // If the state were still zero, the comparisons after the clean run would prove nothing.
    ASSERT_NE(d5, T(0));
    q.paramToCore(qvQuarryId::Clean, true);
    // The first run replaced the sine with its output, so the input is generated again.
    x[0] = qvdsp::sine<T>(0.5, 330.0, 44100.0, 4410);
    this->amp.run(x);
    EXPECT_EQ(chain.d[5].y1[0], d5);
    EXPECT_EQ(chain.d[13].y1[0], d13);
    EXPECT_EQ(chain.v2b.gridShift[0], v2bShift);
    EXPECT_EQ(chain.gate.envelope[0], envelope);
}

// When several words are set, prepare keeps one in the order clean, crunch, lead and clears the
// others in the record. Crunch and lead together leave crunch; all three together leave clean.
TYPED_TEST(QuarryTest, PreparationKeepsOnlyTheFirstSelectedChannel)
{
    auto& q = this->quarry();
    auto& r = q.record;
    r.leadSelect = true;  // crunch is on too
    q.prepare();
    EXPECT_TRUE(q.chain.crunchActive);
    EXPECT_FALSE(q.chain.leadActive);
    EXPECT_EQ(r.leadSelect.raw(), 0);
    r.cleanSelect = true;
    r.leadSelect = true;
    // Crunch survived the first prepare, so at this point all three words are set.
    q.unprepare();
    q.prepare();
    EXPECT_TRUE(q.chain.cleanActive);
    EXPECT_EQ(r.crunchSelect.raw(), 0);
    EXPECT_EQ(r.leadSelect.raw(), 0);
    // A stored record with none selected leaves the flags as they were: a new
    // module runs the drive path.
    r.cleanSelect = false;
    q.unprepare();
    q.prepare();
    EXPECT_TRUE(q.chain.cleanActive);
    AmpUnderTest<TypeParam, QuarryTest<TypeParam>::Q> fresh("amp_harlundQuarry");
    // This copy has all three words clear. Loaded into a new module, whose flags have never been
    // raised, it leaves them all down, unlike the used module above, which stays on clean.
    std::unique_ptr<char[]> none(q.OnGetPreset());
    fresh.module->OnSetPreset(none.get(), 2696);
    fresh.module->prepare();
    auto& other = fresh.template as<typename QuarryTest<TypeParam>::Amp>();
    EXPECT_FALSE(other.chain.cleanActive || other.chain.crunchActive || other.chain.leadActive);
}

TYPED_TEST(QuarryTest, FirstTriodeIsADoubleStageInBothEngines)
{
    using Chain = typename QuarryTest<TypeParam>::Amp::Frame;
    // Checked at compile time; declval is never evaluated, so no chain is built. A change of the
    // member's type stops the build instead of shifting the sound slightly.
    static_assert(std::is_same<decltype(std::declval<Chain&>().chain.v1b), qelcTube3<double, 1>>::value,
                  "V1B computes in double precision");
    static_assert(std::is_same<decltype(std::declval<Chain&>().chain.v1a), qelcTube3<TypeParam>>::value,
                  "the other stages have the engine's precision");
    // The stage set up from its own record, at the module's rate.
    auto& q = this->quarry();
    q.prepare();
    // 150 is the plate load in the table row at offset 184. The row at offset 4 has 100, so a
    // stage set up from the neighbouring record would be noticed.
    EXPECT_EQ(q.chain.v1b.settings.plateLoad.raw(), 150.0f);
    EXPECT_EQ(q.chain.v1b.settings.sagSupplyFactor.raw(), q.record.tubes[kQuarryV1B].sagSupplyFactor.raw());
    EXPECT_EQ(double(q.chain.v1b.sampleRate), q.getSampleRate());
}

// The factory feedback amount is 1. With 0 in the record the tap must stay exactly zero through a
// run, not merely small.
TYPED_TEST(QuarryTest, FeedbackAmountZeroKeepsTheTapsAtZero)
{
    using T = TypeParam;
    auto& q = this->quarry();
    q.record.feedbackAmount = 0.0f;
    q.prepare();
    EXPECT_EQ(q.chain.feedbackGain, T(0));
    std::vector<std::vector<T>> x{qvdsp::sine<T>(0.5, 110.0, 44100.0, 4410)};
    this->amp.run(x);
    EXPECT_EQ(q.chain.feedbackTap[0], T(0));
    double peak = 0;
    for (T v : x[0]) peak = std::max(peak, std::abs(double(v)));
    // The output must carry signal, otherwise the zero tap could simply come from a silent chain.
    EXPECT_GT(peak, 1e-3);
}

TYPED_TEST(QuarryTest, TweakSeamReceivesThirtyOneEntriesInTheirColumns)
{
    auto& q = this->quarry();
    RecordingTweakDialog dialog;
    dialog.column = 1;  // the dialog's input picture sits in column 0
    EXPECT_TRUE(q.setupTweakableList(&dialog));
    const char* arrow = "tweak_arrow_right.png";
    const char* gain = "tweak_gain.png";
    auto& c = q.chain;
    auto& r = q.record;
    auto* bytes = reinterpret_cast<unsigned char*>(&r);
    struct Row {
        int column;  // -1: the top row
        int kind;
        const char* caption;
        const char* picture;
        // Counted in bytes from the start of the record. With -1 the entry must have a null record
        // pointer, so this field is checked in every row.
        int offset;  // bound record, -1: none
        // Unlike offset, a null here means that the block is not compared. The casts to the base
        // type matter because the address of a base part can differ from that of the whole object.
        const void* block;
    } rows[] = {
        {1, QEL_TWEAK_TUBE, "Triode (V1B)", "", 184, static_cast<Zed_qelcTube*>(&c.v1b)},
        {2, QEL_TWEAK_TONESTACK, "Tonestack Clean", "", 1624, nullptr},
        {2, QEL_TWEAK_PICTURE, "", arrow, -1, nullptr},
        {3, QEL_TWEAK_PICTURE, "Clean Gain", gain, -1, nullptr},
        {3, QEL_TWEAK_PICTURE, "Crunch & Lead Gain", gain, -1, nullptr},
        {4, QEL_TWEAK_TUBE, "Triode (V1A)", "", 4, static_cast<Zed_qelcTube*>(&c.v1a)},
        {5, QEL_TWEAK_PICTURE, "", arrow, -1, nullptr},
        {5, QEL_TWEAK_TUBE, "Triode (V2B)", "", 544, static_cast<Zed_qelcTube*>(&c.v2b)},
        {6, QEL_TWEAK_PICTURE, "", arrow, -1, nullptr},
        {6, QEL_TWEAK_PICTURE, "", arrow, -1, nullptr},
        {7, QEL_TWEAK_PICTURE, "", arrow, -1, nullptr},
        {7, QEL_TWEAK_TUBE, "Triode (V2A)", "", 364, static_cast<Zed_qelcTube*>(&c.v2a)},
        {8, QEL_TWEAK_PICTURE, "", arrow, -1, nullptr},
        {8, QEL_TWEAK_TONESTACK, "Tonestack Lead", "", 1920, nullptr},
        {9, QEL_TWEAK_PICTURE, "", arrow, -1, nullptr},
        {9, QEL_TWEAK_TONESTACK, "Tonestack Crunch", "", 1772, nullptr},
        {10, QEL_TWEAK_PICTURE, "", arrow, -1, nullptr},
        {10, QEL_TWEAK_PICTURE, "Lead & Crunch Volume", gain, -1, nullptr},
        {11, QEL_TWEAK_PICTURE, "", arrow, -1, nullptr},
        {11, QEL_TWEAK_TUBE, "Triode (V3B)", "", 904, static_cast<Zed_qelcTube*>(&c.v3b)},
        {12, QEL_TWEAK_PICTURE, "Channel merge", "tweak_add_2.png", -1, nullptr},
        {13, QEL_TWEAK_PICTURE, "", arrow, -1, nullptr},
        {13, QEL_TWEAK_TUBE, "Triode (V3A)", "", 724, static_cast<Zed_qelcTube*>(&c.v3a)},
        {14, QEL_TWEAK_PICTURE, "Master Volume", gain, -1, nullptr},
        {15, QEL_TWEAK_TUBE, "LTP (Positive input)", "", 1084, static_cast<Zed_qelcTube*>(&c.ltpPositive)},
        {15, QEL_TWEAK_TUBE, "LTP (Negative input)", "", 1264, static_cast<Zed_qelcTube*>(&c.ltpNegative)},
        {16, QEL_TWEAK_TUBE, "Output stage", "", 1444, static_cast<Zed_qelcTube*>(&c.outputStage)},
        {-1, QEL_TWEAK_SUPPLY, "", "", 2100, static_cast<Zed_qelcPowerSupply*>(&c.supply)},
        {-1, QEL_TWEAK_TRANSFORMER, "", "", 2188, nullptr},
        {-1, QEL_TWEAK_FEEDBACK, "", "", 2180, nullptr},
        {-1, QEL_TWEAK_SIGNALIO, "", "", 2324, static_cast<Zed_qelcSignalIO*>(&c.inputOutput)},
    };
    // ASSERT rather than EXPECT, since the loop below indexes 31 entries and would read past the
    // end of a shorter list.
    ASSERT_EQ(dialog.entries.size(), 31u);
    for (size_t i = 0; i < 31; ++i) {
        SCOPED_TRACE(i + 1);
        const auto& e = dialog.entries[i];
        const Row& row = rows[i];
        EXPECT_EQ(e.entry.kind, row.kind);
        EXPECT_EQ(e.caption, row.caption);
        EXPECT_EQ(e.picture, row.picture);
        EXPECT_EQ(e.entry.record, row.offset < 0 ? nullptr : static_cast<void*>(bytes + row.offset));
        if (row.column >= 0) {
            EXPECT_EQ(e.column, row.column);
        }
        if (row.block != nullptr) {
            EXPECT_EQ(e.entry.block, row.block);
        }
        if (row.kind == QEL_TWEAK_TUBE) {
            EXPECT_EQ(e.entry.x, 0);
            EXPECT_EQ(e.entry.y, 0);
        }
        if (row.kind == QEL_TWEAK_TONESTACK || row.kind == QEL_TWEAK_PICTURE) {
            EXPECT_EQ(e.entry.x, -1);
            EXPECT_EQ(e.entry.y, -1);
        }
    }
    // The column moves on once more after the output stage.
    EXPECT_EQ(dialog.column, 17);
    // Editing the V2A item edits the stage that runs V2A.
    EXPECT_EQ(dialog.entries[11].entry.record, &r.tubes[kQuarryV2A]);
    EXPECT_EQ(dialog.entries[11].entry.block, static_cast<Zed_qelcTube*>(&c.v2a));
}

// Besides the fixed names and channel counts, this checks that every OnGetPreset call returns a
// separate buffer: the byte changed in the first one must not show up in a later one.
TYPED_TEST(QuarryTest, IdentityAndDefaultCabinet)
{
    auto& q = this->quarry();
    EXPECT_STREQ(q.getName(), "amp_harlundQuarry");
    EXPECT_EQ(q.getCategory(), 4);
    EXPECT_EQ(q.OnDefaultProcessingChannels(), 1);
    EXPECT_EQ(q.getCurrentProcessingChannels(), 1);
    EXPECT_EQ(q.prefersDefaultCabinet(), wxT("Harlund Collection/Quarry 4x12/md441 (a).ewav"));
    std::unique_ptr<char[]> a(q.OnGetPreset()), b(q.OnGetPreset());
    EXPECT_NE(a.get(), b.get());
    a[2100] = 0x11;
    std::unique_ptr<char[]> c(q.OnGetPreset());
    EXPECT_EQ(std::memcmp(b.get(), c.get(), 2696), 0);
}

// Sound: the lead channel at full gain distorts a sine far more than the clean one.
TYPED_TEST(QuarryTest, LeadDistortsFarMoreThanClean)
{
    using T = TypeParam;
    constexpr int Q = QuarryTest<T>::Q;
    const double rate = 44100.0 * (Q ? 4 : 1);
    // One second of samples at the engine's rate, 44100 for float and 176400 for double.
    const size_t n = size_t(rate);
    // A guitar-level sine: the clean channel stays clean, the lead clips hard.
    const std::vector<T> x = qvdsp::sine<T>(0.03, 1000.0, rate, n);
    // Only the gain is sent here, because clean has no volume for id 107 to set.
    const std::vector<T> clean = render<T, Q>({{106, 10.0f}}, 182, x);
    const std::vector<T> lead = render<T, Q>({{106, 10.0f}, {107, 10.0f}}, 180, x);
    const double cleanThd = qvdsp::thdDb(clean, n / 2, 1000.0, rate, 6);
    const double leadThd = qvdsp::thdDb(lead, n / 2, 1000.0, rate, 6);
    std::printf("THD at 1 kHz (%s): clean %.1f dB, lead %.1f dB\n", Q ? "double" : "float", cleanThd, leadThd);
    // The limit is on the difference, not on either figure: 20 dB means ten times the distortion
    // amplitude relative to the signal.
    EXPECT_GE(leadThd - cleanThd, 20.0);
}

// A stereo run gives each channel exactly the samples of a mono run from the same state.
TYPED_TEST(QuarryTest, StereoChannelsEqualMonoRuns)
{
    using T = TypeParam;
    constexpr int Q = QuarryTest<T>::Q;
    const std::vector<double> phrase = qvAmpReferencePhrase(44100.0 * (Q ? 4 : 1));
    const size_t n = phrase.size() / 5;
    for (int channel : {180, 181, 182}) {
        SCOPED_TRACE(channel);
        std::vector<T> left(n), right(n);
        for (size_t i = 0; i < n; ++i) {
            left[i] = T(phrase[i]);
            // The right channel is a scaled copy rather than an equal one. With equal inputs,
            // state shared or swapped between the two channels could go unnoticed.
            right[i] = T(0.6 * phrase[i]);
        }
        AmpUnderTest<T, Q> stereo("amp_harlundQuarry");
        stereo.module->setCurrentProcessingChannels(2);
        stereo.module->prepare();
        stereo.module->paramToCore(channel, true);
        std::vector<std::vector<T>> both{left, right};
        stereo.run(both);
        // The comparison is exact, against a new mono module for each side. The extra parentheses
        // are needed because the macro would otherwise split its arguments at the comma in the
        // template list.
        EXPECT_EQ(both[0], (render<T, Q>({}, channel, left)));
        EXPECT_EQ(both[1], (render<T, Q>({}, channel, right)));
    }
}

// The reference phrase through each channel, pinned by the hash of its samples
// (both engines; changes to any block the chain runs show here). The hashes pin
// this build's rounding; the sound itself is judged with soundrule.
TEST(QuarryRender, PinnedPhraseRenders)
{
    // Two hashes per channel, hash32 for the float engine at 44100 and hash64 for the double
    // engine at 176400. They belong to the first 30 percent of the phrase with knob 106 at 7, so
    // changing either input changes them all.
    const struct {
        int channel;
        uint64_t hash32, hash64;
    } cases[] = {
        {182, 0x955a8c55244277cdull, 0x514543abf918629full},
        {181, 0xc0f422c6f25bf9eeull, 0xc1374316e492b2deull},
        {180, 0xa14b45095109d853ull, 0x942dec8e73edc12full},
    };
    auto phrase = [](double rate) {
        const std::vector<double> p = qvAmpReferencePhrase(rate);
        return std::vector<double>(p.begin(), p.begin() + std::ptrdiff_t(p.size() * 3 / 10));
    };
    const std::vector<double> p32 = phrase(44100.0), p64 = phrase(176400.0);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.channel);
        const std::vector<float> y32 =
            render<float, 0>({{106, 7.0f}}, k.channel, std::vector<float>(p32.begin(), p32.end()));
        const std::vector<double> y64 = render<double, 1>({{106, 7.0f}}, k.channel, p64);
        double peak = 0;
        for (float v : y32) peak = std::max(peak, std::abs(double(v)));
        // Prints the hashes in the literal form of the table above, so after an intended change of
        // sound the new values can be copied from the log.
        std::printf("channel %d: peak %.4f, hashes 0x%016llxull, 0x%016llxull\n", k.channel, peak,
                    static_cast<unsigned long long>(qvRenderHash(y32)), static_cast<unsigned long long>(qvRenderHash(y64)));
        // A hash would pin a silent render just as readily, so the float output must also have a
        // measurable peak.
        EXPECT_GT(peak, 1e-3);
        EXPECT_EQ(qvRenderHash(y32), k.hash32);
        EXPECT_EQ(qvRenderHash(y64), k.hash64);
    }
}
