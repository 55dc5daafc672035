// The Basalt power amp and the generic power amp: records, the controls they
// answer and their laws, the supply, and what the feedback loop does.
#include "product/modules/poweramps/power_01.h"
#include "product/modules/poweramps/power_harlundBasalt.h"
#include "tests/product/modules/preamps/qvAmpPartTestSupport.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace qvtest_parts;
using qvtest_amp::putFloat;
using qvtest_amp::putInt;
using qvtest_amp::putTubeRow;

namespace {

// Checks two power amp modules in float and in double, each made by name through the catalogue of
// its own engine. Tests write knobs through paramToCore or set record fields directly before
// prepare(), then read the gains and supply charge in the chain or compare rendered audio. Record
// tests work on raw bytes, so field offsets and untouched gaps count as well as values. Both
// modules are built anew for each test, so no state carries over from one to the next.
template <typename T>
class PowerAmps : public ::testing::Test {
public:
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Basalt = power_harlundBasalt<T, Q>;
    using Generic = power_01<T, Q>;
    PartUnderTest<T, Q, Basalt> basalt{"power_harlundBasalt"};
    PartUnderTest<T, Q, Generic> generic{"power_01"};
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PowerAmps, Precisions);

// The result of paramFromCore is dropped here. The start value -99 equals none of the readings the
// tests expect, so a value left unwritten makes the caller's comparison fail.
template <typename T, int Q>
float read(qelcModuleCore<T, Q>& m, int id)
{
    float v = -99;
    m.paramFromCore(id, v);
    return v;
}

}  // namespace

TYPED_TEST(PowerAmps, IdentityAndRecordSizes)
{
    EXPECT_STREQ(this->basalt->getName(), "power_harlundBasalt");
    EXPECT_EQ(this->basalt->getCategory(), 4);
    EXPECT_EQ(this->basalt->OnGetPresetSize(), 2704);
    EXPECT_STREQ(this->generic->getName(), "power_01");
    EXPECT_EQ(this->generic->getCategory(), 2);
    EXPECT_EQ(this->generic->OnGetPresetSize(), 992);
    EXPECT_EQ(this->basalt->OnDefaultProcessingChannels(), 1);
    EXPECT_EQ(this->generic->OnDefaultProcessingChannels(), 1);
}

// The allowed spans are bytes 4 to 543, 552 to 1451 and 2332 to 2335. Everything outside them,
// such as bytes 544 to 551, has to equal the amplifier's factory settings, so a changed amplifier
// default fails here unless the power amp follows it.
TYPED_TEST(PowerAmps, BasaltRecordDiffersFromTheAmplifierInLevelAndPreampStages)
{
    PRESET_AMP_HARLUNDBASALT amp;
    qvBasaltFactorySettings(amp);
    const auto& r = this->basalt->record;
    // The eight preamp-side stages (at 4, 184, 364 and 552..1271) stay zero; the level is 10.
    EXPECT_TRUE(within(differences(r, amp), {span(4, 540), span(552, 900), span(2332, 4)}));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    // Each stage takes 180 bytes: three in a row from 4 (3 x 180 = 540) and five from 552 (5 x 180
    // = 900), which are the first two spans above. The spans merely permit a difference there;
    // this loop demands zeros.
    for (size_t at : {size_t(4), size_t(184), size_t(364), size_t(552), size_t(732), size_t(912), size_t(1092),
                      size_t(1272)})
        for (size_t k = 0; k < 180; ++k) ASSERT_EQ(bytes[at + k], 0) << at + k;
    EXPECT_EQ(qvtest_amp::getFloat(bytes, 2332), 10.0f);
    // Byte 1868 lies outside the allowed spans, so the amplifier's record holds the same 0.99.
    EXPECT_EQ(qvtest_amp::getFloat(bytes, 1812 + 56), 0.99f);

    // Defaults written over a loaded record keep the stages the power amp does not write.
    auto& m = *this->basalt;
    m.record.v2a.mu = 42.0f;
    // A null preset of size 0 makes the module write its defaults. They go in field by field:
    // clearing the record first would lose the 42 set in v2a.
    m.OnSetPreset(nullptr, 0);
    EXPECT_EQ(m.record.v2a.mu.raw(), 42.0f);
}

TYPED_TEST(PowerAmps, BasaltOutputLevelPresenceAndResonance)
{
    auto& m = *this->basalt;
    EXPECT_EQ(read(m, qvBasaltId::OutputLevelAlias), 0.0f);
    EXPECT_EQ(read(m, qvBasaltId::Presence), 5.0f);
    EXPECT_EQ(read(m, qvBasaltId::Resonance), 10.0f);
    m.prepare();
    // The gain is exp((level - 30) / 8.656), so the default level of 0 gives exp(-3.466) =
    // 0.031248.
    EXPECT_NEAR(double(m.chain.outputGain), 0.031248, 1e-6);
    for (TUBE_SET* s : {&m.record.ltpPositive, &m.record.ltpNegative, &m.record.outputStage})
        EXPECT_EQ(s->sagSupplyFactor.raw(), 0.95f);

    struct {
        float level;
        double gain, tolerance;
    } laws[] = {{30.0f, 1.0, 0.0}, {32.0f, 1.25993, 1e-5}, {-32.0f, 0.000775, 1e-6}, {-3.4028235e38f, 0.000775, 1e-6}};  // held at -32 dB
    // Level 30 is unity and 32 gives exp(2 / 8.656) = 1.25993. The lowest finite float has to give
    // the same gain as -32, exp(-62 / 8.656) = 0.000775, which shows that the level is limited
    // before the exponential is taken.
    for (const auto& k : laws) {
        EXPECT_TRUE(m.paramToCore(qvBasaltId::OutputLevelAlias, k.level));
        EXPECT_NEAR(double(m.chain.outputGain), k.gain, k.tolerance) << k.level;
    }
    // The two output level ids reach one stored value: what is written through the first is read
    // back through the alias.
    EXPECT_TRUE(m.paramToCore(qvBasaltId::OutputLevel, 12.0f));
    EXPECT_EQ(read(m, qvBasaltId::OutputLevelAlias), 12.0f);

    // A NaN is stored and used cleaned.
    EXPECT_TRUE(m.paramToCore(qvBasaltId::Presence, std::numeric_limits<float>::quiet_NaN()));
    // Record, read-back and chain must all hold the replacement 0.5. If the cleaning happened on
    // the way to the chain alone, the NaN would stay in the record and be saved with it.
    EXPECT_EQ(m.record.presence.raw(), 0.5f);
    EXPECT_EQ(read(m, qvBasaltId::Presence), 0.5f);
    EXPECT_EQ(double(m.chain.presence.presence), 0.5);
    EXPECT_TRUE(m.paramToCore(qvBasaltId::Resonance, 3.0f));
    EXPECT_EQ(double(m.chain.presence.resonance), 3.0);

    // The amplifier's other controls are not the power amp's.
    const PRESET_POWER_HARLUNDBASALT before = m.record;
    // Both directions must return false for these ids. The untouched f and the unchanged record
    // show that a refused id has no side effect either.
    for (int id : {4, 23, 106, 107, 180, 181, 182, 250}) {
        float f = -1;
        int i = 0;
        bool b = false;
        EXPECT_FALSE(m.OnParamToCore(id, 1.0f, 1, true)) << id;
        EXPECT_FALSE(m.OnParamFromCore(id, f, i, b)) << id;
        EXPECT_EQ(f, -1.0f);
    }
    EXPECT_TRUE(differences(m.record, before).empty());
}

// No prepare() is called in this test, so the filters can learn of the new presence through
// paramToCore alone.
TYPED_TEST(PowerAmps, BasaltPresenceSentBeforeThePrepareIsApplied)
{
    using T = TypeParam;
    auto& m = *this->basalt;
    // A step through the network: its settled value depends on the controls.
    auto settled = [&](float presence) {
        m.paramToCore(qvBasaltId::Presence, presence);
        // Both histories are cleared after the knob moves, so each measurement starts from the
        // same state. Otherwise the second result would still carry the first one's signal, and
        // the two could differ without any effect of presence.
        m.chain.presence.presenceFilter.resetHistory();
        m.chain.presence.resonanceFilter.resetHistory();
        T y = 0;
        for (int i = 0; i < 200; ++i) y = m.chain.presence.processPresenceResonance(T(1), 0);
        return y;
    };
    const T at0 = settled(0.0f);
    const T at10 = settled(10.0f);
    // The finite checks are needed because a NaN compares unequal to everything and would let the
    // last expectation pass.
    EXPECT_TRUE(std::isfinite(double(at0)));
    EXPECT_TRUE(std::isfinite(double(at10)));
    EXPECT_NE(at0, at10);
}

TYPED_TEST(PowerAmps, BasaltWithoutFeedbackPresenceHasNoLastingEffect)
{
    using T = TypeParam;
    constexpr int Q = TestFixture::Q;
    const std::vector<T> in = noise<T>(6000, 0.05);
    // Every call builds a fresh module and fills its record before prepare(), so the renders
    // differ in these three values and in nothing else. runMono takes its input by value, which
    // leaves the noise in place for the next render.
    auto render = [&](float feedback, float presence, float resonance) {
        PartUnderTest<T, Q, typename TestFixture::Basalt> fresh("power_harlundBasalt");
        auto& m = *fresh;
        m.record.negativeFeedback = feedback;
        m.record.presence = presence;
        m.record.resonance = resonance;
        m.prepare();
        return runMono(in, [&](qelSafeStorage<T>* b, int n, int ch) { m.processSamples(b, n, ch); });
    };
    const std::vector<T> open = render(0.0f, 0.0f, 0.0f);
    // With feedback at 0 the two renders must match sample for sample; with feedback at 1 the same
    // knob change must be heard. The second check keeps the first from passing merely because
    // presence and resonance are disconnected altogether.
    EXPECT_TRUE(open == render(0.0f, 10.0f, 10.0f));
    EXPECT_FALSE(render(1.0f, 0.0f, 0.0f) == render(1.0f, 10.0f, 10.0f));
    double energy = 0;
    // Two silent outputs would also be equal, so the open render must carry some signal.
    for (T v : open) energy += double(v) * double(v);
    EXPECT_GT(energy, 0.0);
}

TYPED_TEST(PowerAmps, BasaltWithTheTransformerBypassedStaysFinite)
{
    using T = TypeParam;
    auto& m = *this->basalt;
    // The template is changed before prepare(), so the chain is set up with it from the start.
    m.record.transformer.transformerTemplate = 0;
    m.prepare();
    const std::vector<T> out =
        runMono(noise<T>(4096, 0.5), [&](qelSafeStorage<T>* b, int n, int ch) { m.processSamples(b, n, ch); });
    double energy = 0;
    for (T v : out) {
        ASSERT_TRUE(std::isfinite(double(v)));
        energy += double(v) * double(v);
    }
    EXPECT_GT(energy, 0.0);
}

TYPED_TEST(PowerAmps, BasaltCircuitBoardIsTheAmplifiersPowerSection)
{
    qvtest_amp::RecordingTweakDialog dialog;
    auto& m = *this->basalt;
    EXPECT_TRUE(m.setupTweakableList(&dialog));
    // An assertion rather than an expectation: the loop below indexes seven entries and would read
    // past the end of a shorter list.
    ASSERT_EQ(dialog.entries.size(), 7u);
    const struct {
        int kind;
        const char* caption;
        int column;
        void* record;
    } expected[] = {{QEL_TWEAK_TUBE, "LTP (Positive input)", 0, &m.record.ltpPositive},
                    {QEL_TWEAK_TUBE, "LTP (Negative input)", 0, &m.record.ltpNegative},
                    {QEL_TWEAK_TUBE, "Output stage", 1, &m.record.outputStage},
                    {QEL_TWEAK_SUPPLY, "", 2, &m.record.supply},
                    {QEL_TWEAK_TRANSFORMER, "", 2, &m.record.transformer},
                    {QEL_TWEAK_FEEDBACK, "", 2, &m.record.negativeFeedback},
                    {QEL_TWEAK_SIGNALIO, "", 2, &m.record.signalIO}};
    // Order, column and address all count. The addresses must point into this module's own record,
    // as a dialog given a copy would edit values the module never sees. The feedback entry points
    // at a single field, not at a block of them.
    for (size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(dialog.entries[k].entry.kind, expected[k].kind) << k;
        EXPECT_EQ(dialog.entries[k].caption, expected[k].caption) << k;
        EXPECT_EQ(dialog.entries[k].column, expected[k].column) << k;
        EXPECT_EQ(dialog.entries[k].entry.record, expected[k].record) << k;
    }
}

// The generic power amp's factory record, written from its table.
std::vector<unsigned char> genericFactoryImage()
{
    // The image starts as 992 zeros, so each byte not written below is expected to be zero in the
    // module's record too.
    std::vector<unsigned char> b(992, 0);
    putFloat(b, 0, 3.0f);
    putFloat(b, 4, 0.0f);
    putFloat(b, 8, 0.0f);
    putFloat(b, 12, 10.0f);
    putInt(b, 16, 0);
    putTubeRow(b, 88, 1, {{72, 3.0f}, {112, 220.0f}, {116, -15.0f}});
    // This integer lies inside the 180 bytes of the row at 88, so it is written after that row.
    // The rows start at 88, 268 and 448, and the last ends where the field at 628 begins.
    putInt(b, 88 + 28, 5);
    putTubeRow(b, 268, 1, {{72, 3.0f}, {80, 3.5f}, {84, 1.0f}, {116, -5.0f}});
    putInt(b, 268 + 28, 4);
    putTubeRow(b, 448, 8, {});
    putFloat(b, 628, -48.0f);
    putFloat(b, 632, 15.0f);
    putFloat(b, 636, 250.0f);
    putInt(b, 672, 1);
    putInt(b, 676, 0);
    putFloat(b, 680, 0.025f);
    putFloat(b, 684, 0.0002f);
    putFloat(b, 688, 15.0f);
    putInt(b, 692, 2006);
    putFloat(b, 696, 0.1f);
    putInt(b, 752, 5);
    putFloat(b, 756, 10.0f);
    putFloat(b, 760, 12000.0f);
    putFloat(b, 764, 0.05f);
    putFloat(b, 768, -1.0f);
    putFloat(b, 772, 0.0003f);
    // The two blocks are 36 bytes apart and differ in their first value alone, 330 against 180.
    for (size_t at : {size_t(828), size_t(864)}) {
        putFloat(b, at, at == 828 ? 330.0f : 180.0f);
        putFloat(b, at + 4, 3.0f);
        putFloat(b, at + 8, 0.5f);
        putFloat(b, at + 12, 0.0f);
        putInt(b, at + 16, 2);
    }
    return b;
}

TYPED_TEST(PowerAmps, GenericRecordIsTheFactoryTableByteForByte)
{
    auto& m = *this->generic;
    const std::vector<unsigned char> expected = genericFactoryImage();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&m.record);
    for (size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(bytes[k], expected[k]) << "byte " << k;

    // Fields the defaults do not write keep a loaded record's bytes.
    m.record.unused20 = 77;
    m.record.reserved900[3] = 5;
    // Writing the defaults again must leave these two fields as a loaded preset had them, so the
    // module may not zero the whole record first.
    m.OnSetPreset(nullptr, 0);
    EXPECT_EQ(m.record.unused20.raw(), 77);
    EXPECT_EQ(m.record.reserved900[3].raw(), 5);
}

TYPED_TEST(PowerAmps, GenericDriveAndOutputLaws)
{
    using T = TypeParam;
    constexpr int Q = TestFixture::Q;
    auto& m = *this->generic;
    m.prepare();
    // The gain is exp((level - 32 - drive) / 8.656). The factory record has level 0 and drive 3,
    // which gives exp(-35 / 8.656) = 0.017537.
    EXPECT_NEAR(double(m.chain.outputGain), 0.017537, 1e-6);
    struct {
        float drive;
        double factor;
    } laws[] = {{0.0f, 0.0}, {3.0f, 0.1606}, {5.0f, 0.3008}, {10.0f, 1.0}};
    for (const auto& k : laws) {
        EXPECT_TRUE(m.paramToCore(qvPower01Id::Drive, k.drive));
        EXPECT_NEAR(double(m.chain.drivingFactor), k.factor, 1e-4) << k.drive;
    }
    EXPECT_EQ(double(qvPower01Chain<float, 0>::driveFactor(0.0f)), 0.0) << "exactly 0 in single precision";
    EXPECT_EQ(double(qvPower01Chain<T, Q>::driveFactor(10.0f)), 1.0);

    // Level 32 at drive 0 is unity; every step of drive takes 1 dB.
    m.paramToCore(qvPower01Id::Drive, 0.0f);
    m.paramToCore(qvPower01Id::OutputLevelAlias, 32.0f);
    EXPECT_EQ(double(m.chain.outputGain), 1.0);
    m.paramToCore(qvPower01Id::Drive, 10.0f);
    EXPECT_NEAR(double(m.chain.outputGain), std::exp(-10.0 / 8.656), 1e-7);
    // Drive is still 10 from the step before, so the exponent is (-32 - 32 - 10) / 8.656 = -74 /
    // 8.656.
    m.paramToCore(qvPower01Id::OutputLevel, -32.0f);
    EXPECT_EQ(read(m, qvPower01Id::OutputLevelAlias), -32.0f);
    EXPECT_NEAR(double(m.chain.outputGain), std::exp(-74.0 / 8.656), 1e-9);

    // Beyond the table's range the drive is held at its ends (infinity is cleaned to 0.5).
    for (const auto& [drive, held] : {std::pair{12.0f, 10.0f}, std::pair{20.0f, 10.0f},
                                      std::pair{std::numeric_limits<float>::infinity(), 0.5f}, std::pair{-5.0f, 0.0f}}) {
        m.paramToCore(qvPower01Id::Drive, drive);
        // Cleaning comes before limiting: infinity ends up as 0.5, while a limit applied first
        // would have turned it into 10. Finite values go to the nearer end, such as 12 to 10 and
        // -5 to 0.
        EXPECT_EQ(m.record.drive.raw(), held);
        EXPECT_TRUE(std::isfinite(double(m.chain.drivingFactor))) << drive;
        EXPECT_GE(double(m.chain.drivingFactor), 0.0) << drive;
        EXPECT_LE(double(m.chain.drivingFactor), 1.0) << drive;
        EXPECT_TRUE(std::isfinite(double(m.chain.outputGain))) << drive;
    }
    m.paramToCore(qvPower01Id::Drive, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(read(m, qvPower01Id::Drive), 0.5f);
    // The tolerance is 0, so the factor must be exactly the one that a drive of 0.5 gives.
    EXPECT_NEAR(double(m.chain.drivingFactor), double(qvPower01Chain<T, Q>::driveFactor(0.5f)), 0.0);

    float f = -1;
    int i = 0;
    bool b = false;
    for (int id : {4, 106, 247, 250, 261}) {
        EXPECT_FALSE(m.OnParamToCore(id, 1.0f, 0, false)) << id;
        EXPECT_FALSE(m.OnParamFromCore(id, f, i, b)) << id;
    }
}

TYPED_TEST(PowerAmps, GenericSupplyStartsDischargedAndChargesIn5000Samples)
{
    using T = TypeParam;
    auto& m = *this->generic;
    m.prepare();
    // The second index is the channel. Both charges must be zero after prepare(), or the growth
    // measured below would start from the wrong point.
    EXPECT_EQ(double(m.chain.supply.taps[0][0]), 0.0);
    EXPECT_EQ(double(m.chain.supply.taps[0][1]), 0.0);
    // Silence draws next to nothing: the charge follows 1 - (1 - 0.0002)^n.
    // The charge speed is per sample at 44100 Hz: the time constant is 5000
    // samples there, four times as many in the double engine's rate.
    const size_t tau = size_t(5000 * m.getSampleRate() / 44100.0);
    runMono(std::vector<T>(tau, T(0)), [&](qelSafeStorage<T>* b, int n, int ch) { m.processSamples(b, n, ch); });
    // After one time constant the charge is 1 - exp(-1), about 0.632. The sample count grows with
    // the engine's rate, so the same figure holds in both precisions.
    EXPECT_NEAR(double(m.chain.supply.taps[0][0]), 1.0 - std::exp(-1.0), 0.02);
    EXPECT_EQ(double(m.chain.supply.taps[0][1]), 0.0) << "channel 1 did not run";
}

TYPED_TEST(PowerAmps, GenericLoudChannelDoesNotSagTheOther)
{
    using T = TypeParam;
    constexpr int Q = TestFixture::Q;
    const size_t n = 8192;
    std::vector<T> loud = noise<T>(n, 0.9), quiet(n, T(0));
    PartUnderTest<T, Q, typename TestFixture::Generic> mono("power_01");
    mono->prepare();
    // Processing happens in place, but runMono works on its own copy, so quiet is still all zeros
    // when the two-channel run uses it. Both runs take 8192 samples: in float the charge is then
    // near 1 - exp(-8192 / 5000) = 0.81 and still rising, so unequal lengths would not compare.
    runMono(quiet, [&](qelSafeStorage<T>* b, int k, int ch) { mono->processSamples(b, k, ch); });
    const double alone = double(mono->chain.supply.taps[0][0]);

    auto& m = *this->generic;
    m.prepare();
    qelSafeStorage<T> buffers[2];
    // The blocks have a fixed length of 256, so n must be a multiple of it (8192 = 32 x 256).
    // Another length would let the last block run past the vectors.
    for (size_t start = 0; start < n; start += 256) {
        buffers[0].attach(loud.data() + start, 256);
        buffers[1].attach(quiet.data() + start, 256);
        m.processSamples(buffers, 256, 2);
    }
    for (auto& b : buffers) b.attach(nullptr, 0);
    // Channel 1 keeps its own charge (its stages share only the idle point
    // that their first sample sets).
    EXPECT_NEAR(double(m.chain.supply.taps[0][1]), alone, 0.01 * alone);
}

TEST(PowerAmpsFloat, GenericDriveZeroPassesNothingOfTheInputStage)
{
    PartUnderTest<float, 0, power_01<float, 0>> a("power_01"), b("power_01");
    // Drive is set in both records before prepare(), so neither module runs a sample with the
    // factory drive of 3.
    for (auto* m : {&*a, &*b}) {
        m->record.drive = 0.0f;
        m->prepare();
    }
    const std::vector<float> fromNoise =
        runMono(noise<float>(4096, 0.5), [&](qelSafeStorage<float>* s, int n, int ch) { a->processSamples(s, n, ch); });
    const std::vector<float> fromSilence = runMono(std::vector<float>(4096, 0.0f), [&](qelSafeStorage<float>* s, int n,
                                                                                        int ch) { b->processSamples(s, n, ch); });
    // The drive factor is exactly 0 in single precision, so the two outputs must be equal and not
    // just close. A factor that was merely tiny would let a trace of the noise through.
    EXPECT_TRUE(fromNoise == fromSilence);
}

TYPED_TEST(PowerAmps, GenericCircuitBoard)
{
    qvtest_amp::RecordingTweakDialog dialog;
    auto& m = *this->generic;
    EXPECT_TRUE(m.setupTweakableList(&dialog));
    ASSERT_EQ(dialog.entries.size(), 8u);
    // The filter entries have a kind of their own for each precision, in step with the type of the
    // filter block handed over with them.
    const int filter = TestFixture::Q == 0 ? QEL_TWEAK_GENFILTER : QEL_TWEAK_GENFILTER_DOUBLE;
    const struct {
        int kind;
        const char* caption;
        int column;
        void* record;
    } expected[] = {{QEL_TWEAK_TUBE, "Input stage", 0, &m.record.inputStage},
                    {QEL_TWEAK_PICTURE, "", 1, nullptr},
                    {QEL_TWEAK_TUBE, "Triode", 2, &m.record.triode},
                    {QEL_TWEAK_TUBE, "Output stage", 3, &m.record.outputStage},
                    {filter, "Character", 4, &m.record.preCharacter},
                    {filter, "Character", 5, &m.record.postCharacter},
                    {QEL_TWEAK_SUPPLY, "", 6, &m.record.supply},
                    {QEL_TWEAK_TRANSFORMER, "", 6, &m.record.transformer}};
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(dialog.entries[k].entry.kind, expected[k].kind) << k;
        EXPECT_EQ(dialog.entries[k].caption, expected[k].caption) << k;
        EXPECT_EQ(dialog.entries[k].column, expected[k].column) << k;
        EXPECT_EQ(dialog.entries[k].entry.record, expected[k].record) << k;
    }
    EXPECT_EQ(dialog.entries[1].picture, "tweak_gain.png");
    // Both filter entries have the caption "Character", so the addresses tell them apart. Besides
    // the record, these entries carry the running filter in the chain.
    EXPECT_EQ(dialog.entries[4].entry.block, static_cast<void*>(&m.chain.preCharacter));
    EXPECT_EQ(dialog.entries[4].entry.blockCount, 1);
    EXPECT_EQ(dialog.entries[5].entry.block, static_cast<void*>(&m.chain.postCharacter));
}
