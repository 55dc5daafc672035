// Heron power amp: its record against the amplifier's, the per-sample steps
// against blocks driven by the test, its output law, the ids it refuses, no
// reverb, and its circuit board.
#include "product/modules/poweramps/power_harlundHeron.h"
#include "tests/product/modules/amps/qvHeronTestSupport.h"
#include "tests/product/modules/preamps/qvAmpPartTestSupport.h"

#include <cstring>

namespace {

// Each test runs for float and for double, and Q gives the blocks the matching precision: 1 for
// double, 0 for float. Tests reach the module through m() and change its record directly or
// through its parameter calls.
template <typename T>
class HeronPower : public ::testing::Test {
public:
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    using Power = power_harlundHeron<T, Q>;
    // Member order matters: the folder and the recorder are built before the module and destroyed
    // after it, so both are there for its whole life. Keep them declared above it.
    qvtest_heron::SpringFolder folder;
    qvtest_heron::NoticeRecorder recorder;
    qvtest_module::ModuleUnderTest<Power> power{"power_harlundHeron"};
    Power& m() { return *power; }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(HeronPower, Precisions);

// The unit's steps on blocks of the test's own, set up from the same record:
// input level, V3B driven with 10 times it at supply tap 3, the push-pull pair
// fed (y, 0.068 d - 0.932 y) at the charge before the drain, a quarter of it
// drained and recharged, the transformer, the output gain.
template <typename T, int Q>
std::vector<T> referenceRun(PRESET_AMP_HARLUNDHERON record, T rate, T outputGain, const std::vector<T>& x)
{
    // The record came in by value, so the dip voltages written below stay in this copy and the
    // module's own record is untouched.
    qelcSignalIO<T, Q> io;
    qelcPowerSupply<T, Q> supply;
    qelcTube3<T, Q> v3b, output;
    qelcTransformer<T, Q> transformer;
    io.sampleRate = float(rate);
    io.refresh(&record.signalIO);
    supply.setup(rate, &record.supply);
    // The dip voltage exists only once the supply is set up, and the tubes read their sag factor
    // from the record during their own setup. Hence the order: supply, sag factors, then tubes.
    record.stageV3B.sagSupplyFactor = supply.getDipVoltage();
    record.stageOutput.sagSupplyFactor = supply.getDipVoltage();
    v3b.setup(float(rate), &record.stageV3B);
    output.setup(float(rate), &record.stageOutput);
    transformer.setup(rate, &record.transformer, false, supply.getEffectivness());
    std::vector<T> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const T d = io.process_input(x[i], 0) * T(10);
        // Taken before the drain further down and kept for the whole sample: the output pair and
        // the transformer both get this value, even though the supply has moved on by the time the
        // transformer runs.
        const T l0 = supply.taps[0][0];
        // Taps 1 and 2 are fetched in order and their results dropped; only tap 3 feeds V3B.
        supply.getTap(1, 0);
        supply.getTap(2, 0);
        const T tap3 = supply.getTap(3, 0);
        const T driven = v3b.process_triode(d, tap3, 0);
        // The two halves get different signals. With d = 1 and driven = 0.5 the second input is
        // 0.068 - 0.466 = -0.398. The quarter applies to the pair's result, so the drain and the
        // transformer both see the reduced signal.
        const T s = output.process_pentode_os(driven, T(0.068f) * d - T(0.932f) * driven, l0, 0) * T(0.25f);
        supply.drain(s, 0);
        supply.charge(0);
        // Starts at zero for every sample and is not read afterwards, so nothing is carried round
        // a loop here.
        T feedback = 0;
        const T t = qelFlushDenorm(transformer.process(s, 0, l0, feedback));
        y[i] = io.process_output(t, 0) * outputGain;
    }
    return y;
}

}  // namespace

// Compares the two records byte by byte. A single differing range starting at 1928 and ending by
// 1932 fits inside one four-byte float, the nominal input level, so a change to any other default
// in just one of the modules fails here.
TYPED_TEST(HeronPower, IdentityAndRecordDifferOnlyInTheInputLevel)
{
    auto& p = this->m();
    EXPECT_STREQ(p.getName(), "power_harlundHeron");
    EXPECT_EQ(p.getCategory(), 4);
    // The module itself reports category 4 while its stock entry carries 2; these are separate
    // numbers and both are pinned.
    const std::vector<MODULE_CORE_INFO>& stock = this->power.engine->getStock();
    auto entry = std::find_if(stock.begin(), stock.end(),
                              [](const MODULE_CORE_INFO& e) { return e.name == "power_harlundHeron"; });
    ASSERT_NE(entry, stock.end());
    EXPECT_EQ(entry->category, 2);
    qvtest_module::ModuleUnderTest<amp_harlundHeron<TypeParam, TestFixture::Q>> amp("amp_harlundHeron");
    const auto ranges = qvtest_parts::differences(p.record, amp->record);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, 1928u);
    EXPECT_LE(ranges[0].second, 1932u);
    EXPECT_EQ(p.record.signalIO.nominalInputLevel.raw(), 10.0f);
    EXPECT_EQ(amp->record.signalIO.nominalInputLevel.raw(), 0.17f);
}

// The comparison is exact, without a tolerance, so the module must do the same arithmetic in the
// same order and precision as referenceRun. Reordering a sum or moving a gain in either one can
// break it through rounding alone.
TYPED_TEST(HeronPower, StepsMatchTheBlocksDrivenByHand)
{
    auto& p = this->m();
    p.prepare();
    const TypeParam rate = static_cast<TypeParam>(p.getSampleRate());
    std::vector<TypeParam> x = qvtest_parts::noise<TypeParam>(6000, 0.05);
    for (size_t i = 0; i < 2000; ++i) x[i] *= TypeParam(8);  // a loud start sags the supply
    // Computed after prepare, because the chain's output gain is read from the module, and before
    // the run, which overwrites its channels in place.
    const std::vector<TypeParam> expected =
        referenceRun<TypeParam, TestFixture::Q>(p.record, rate, p.chain.outputGain, x);
    std::vector<std::vector<TypeParam>> channels{x};
    this->power.run(channels, 256);
    EXPECT_EQ(channels[0], expected);
    EXPECT_NEAR(double(p.chain.outputGain), 0.0992, 1e-4);
}

// The expected gains fit exp((level - 20) / 8.656): level 20 gives 1, level 0 gives exp(-2.3105) =
// 0.0992, and level 32 gives exp(1.3863), about 4.
TYPED_TEST(HeronPower, OutputLawAndRefusedIds)
{
    auto& p = this->m();
    float v = -1;
    EXPECT_TRUE(p.paramFromCore(qvHeronId::OutputLevel, v));
    EXPECT_EQ(v, 0.0f);
    p.prepare();
    auto& c = p.chain;
    struct Level {
        float level;
        double gain;
    } levels[] = {{20, 1.0}, {32, 4.0001}, {-32, 0.00246}, {0, 0.0992}};
    for (const Level& l : levels) {
        EXPECT_TRUE(p.paramToCore(qvHeronId::OutputLevel, l.level));
        // The tolerance scales with the gain, a thousandth of it, so the small value at -32 is
        // checked as tightly as the large one at 32.
        EXPECT_NEAR(double(c.outputGain), l.gain, l.gain * 1e-3) << l.level;
    }
    p.paramToCore(qvHeronId::OutputLevel, 20.0f);
    EXPECT_EQ(c.outputGain, TypeParam(1));
    // The cleaned value must reach both the record and the gain: 0.5 gives exp(-19.5 / 8.656) =
    // 0.1051. Reading the parameter back returns 0.5 too.
    p.paramToCore(qvHeronId::OutputLevel, std::nanf(""));
    EXPECT_EQ(p.record.outputLevel.raw(), 0.5f);  // a NaN is stored cleaned
    EXPECT_NEAR(double(c.outputGain), 0.1051, 1e-4);
    p.paramFromCore(qvHeronId::OutputLevel, v);
    EXPECT_EQ(v, 0.5f);
    // The amplifier's controls answer 0 both ways and change nothing.
    const std::vector<unsigned char> before = this->power.record();
    for (int id : {4, 106, 107, 162, 180, 250, 244}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(p.paramToCore(id, 7.0f));
        EXPECT_FALSE(p.paramToCore(id, true));
        // Start values that a refused read must leave alone; a call that wrote 0 or false before
        // refusing would show.
        float f = -1;
        bool b = true;
        EXPECT_FALSE(p.paramFromCore(id, f));
        EXPECT_FALSE(p.paramFromCore(id, b));
        EXPECT_EQ(f, -1.0f);
        EXPECT_TRUE(b);
    }
    EXPECT_EQ(this->power.record(), before);
}

// The reverb's settings are only carried through: the module must neither build a reverb from them
// nor alter them, so presets keep them.
TYPED_TEST(HeronPower, MakesNoReverbAndKeepsItsSettings)
{
    auto& p = this->m();
    // A stored reverb setting survives prepares and comes back unchanged.
    p.record.reverb.wet = 7.5f;
    p.record.reverb.halfRate = 0;
    p.record.reverb.reserved[3] = 99;
    // With the folder gone, an attempt to load the spring file could not succeed. The call deletes
    // a directory only when it is empty.
    std::filesystem::remove(this->folder.path());
    p.prepare();
    p.unprepare();
    p.prepare();
    EXPECT_FALSE(p.chain.reverb.exists());
    EXPECT_TRUE(this->recorder.notices.empty());
    std::vector<std::vector<TypeParam>> x{qvdsp::sine<TypeParam>(0.05, 440, p.getSampleRate(), 4096)};
    this->power.run(x);
    // Read back after the run as raw bytes. The reverb block starts at 1592, and reserved[3] lies
    // at 1592 + 272 + 12 = 1876, three four-byte integers into the reserved array.
    const std::vector<unsigned char> saved = this->power.record();
    EXPECT_EQ(qvtest_amp::getFloat(saved.data(), 1856), 7.5f);
    EXPECT_EQ(qvtest_amp::getInt(saved.data(), 1852), 0);
    EXPECT_EQ(qvtest_amp::getInt(saved.data(), 1592 + 272 + 12), 99);
    EXPECT_EQ(std::strcmp(reinterpret_cast<const char*>(saved.data()) + 1592, "Amps/Heron spring.ewav"), 0);
}

// Entries are checked by where their record pointer falls inside the module's record, which shows
// that the dialog edits the live settings and not a copy.
TYPED_TEST(HeronPower, CircuitBoardIsTheAmplifiersLastSix)
{
    auto& p = this->m();
    qvtest_amp::RecordingTweakDialog dialog;
    EXPECT_TRUE(p.setupTweakableList(&dialog));
    ASSERT_EQ(dialog.entries.size(), 6u);
    const unsigned char* base = reinterpret_cast<const unsigned char*>(&p.record);
    const int kinds[] = {QEL_TWEAK_TUBE,        QEL_TWEAK_TUBE,     QEL_TWEAK_SUPPLY,
                         QEL_TWEAK_TRANSFORMER, QEL_TWEAK_FEEDBACK, QEL_TWEAK_SIGNALIO};
    // Listed in board order, not memory order: the feedback entry at 1508 comes after the
    // transformer at 1516. This array and the kinds above must be changed together.
    const size_t at[] = {920, 1100, 1428, 1516, 1508, 1928};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(dialog.entries[k].entry.kind, kinds[k]) << k;
        EXPECT_EQ(static_cast<const unsigned char*>(dialog.entries[k].entry.record), base + at[k]) << k;
    }
    EXPECT_EQ(dialog.entries[0].caption, "Driver stage V3B");
    EXPECT_EQ(dialog.entries[1].caption, "Output stage");
    // The column moves by two after the driver and by one after the output stage.
    EXPECT_EQ(dialog.entries[0].column, 0);
    EXPECT_EQ(dialog.entries[1].column, 2);
    // This is the dialog's own column after the whole list is built, so the four entries after the
    // output stage leave no net movement.
    EXPECT_EQ(dialog.column, 3);
}
