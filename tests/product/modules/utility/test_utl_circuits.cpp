// The single tube-stage and single tone-stack modules: defaults, levels, when
// edits take effect, channels and their tweak items.
#include "tests/product/modules/amps/qvAmpTestSupport.h"
#include "product/modules/utility/utl_tonestack.h"
#include "product/modules/utility/utl_tube.h"
#include "tests/product/modules/utility/qvUtilityTestSupport.h"

namespace {

using namespace qvtest_utl;

template <typename E>
class CircuitTest : public ::testing::Test {};
TYPED_TEST_SUITE(CircuitTest, Engines);

// Amplitude of a sine of hz through the module (mono, settled for a second).
template <typename U>
double gainAt(U& unit, double hz, double amplitude = 0.1)
{
    using T = typename U::T;
    const double rate = unit.rate();
    const size_t n = static_cast<size_t>(rate * 1.5);
    std::vector<T> x = qvdsp::sine<T>(amplitude, hz, rate, n);
    unit.runMono(x);
    const size_t start = static_cast<size_t>(rate);
    return qvdsp::fitAmplitude(x, start, hz / rate) / amplitude;
}

TYPED_TEST(CircuitTest, TubeDefaultsBlockDcAndSetTheOutputSixteenDbDown)
{
    using T = typename TypeParam::T;
    ToolUnit<TypeParam> unit("utl_tube");
    EXPECT_EQ(unit.module->OnGetPresetSize(), 252);
    EXPECT_EQ(unit.module->OnDefaultProcessingChannels(), 1);
    EXPECT_EQ(unit.readFloat(qvTubeStageId::OutputLevel), -16.0f);
    EXPECT_EQ(unit.readFloat(qvTubeStageId::InputLevel), 0.0f);
    const auto defaults = unit.record();
    TUBE_SET expected;
    qelTubeLoadTemplate(1, expected);
    EXPECT_EQ(0, std::memcmp(defaults.data() + 4, &expected, sizeof expected)) << "the 12AX7 / ECC83 template";
    unit.module->prepare();

    // A constant input decays to 0 behind the 25 Hz high pass.
    const double rate = unit.rate();
    std::vector<T> dc(static_cast<size_t>(4 * rate), T(0.3));
    unit.runMono(dc);
    EXPECT_GT(std::abs(dc[10]), 1e-4);
    EXPECT_LT(std::abs(dc.back()), 1e-7);

    // The output level scales by the level law.
    const double at16 = gainAt(unit, 440.0);
    unit.module->paramToCore(qvTubeStageId::OutputLevel, 0.0f);
    const double at0 = gainAt(unit, 440.0);
    EXPECT_NEAR(at16 / at0, std::exp(double(-16.0f / 8.656f)), 1e-3);

    // An input level of "minus infinity" is held to the range's end, -32 dB.
    unit.module->paramToCore(qvTubeStageId::InputLevel, kLowest);
    EXPECT_EQ(unit.readFloat(qvTubeStageId::InputLevel), -32.0f);
}

TYPED_TEST(CircuitTest, TubeRecordEditsActAtTheNextPrepareAndChannelsKeepTheirOwnState)
{
    using T = typename TypeParam::T;
    ToolUnit<TypeParam> unit("utl_tube");
    unit.module->prepare();
    unit.module->paramToCore(qvTubeStageId::InputLevel, 12.0f);
    const double before = gainAt(unit, 220.0, 1.0);
    // The tube editor writes another triode type into the record in place.
    qvtest_amp::RecordingTweakDialog dialog;
    EXPECT_TRUE(unit.module->setupTweakableList(&dialog));
    ASSERT_EQ(dialog.entries.size(), 1u);
    EXPECT_EQ(dialog.entries[0].entry.kind, QEL_TWEAK_TUBE);
    EXPECT_EQ(dialog.entries[0].caption, "Single tube stage");
    EXPECT_EQ(dialog.column, 1);
    auto* stage = static_cast<TUBE_SET*>(dialog.entries[0].entry.record);
    stage->plateLoad = 220.0f;
    stage->supplyVoltage = 400.0f;
    EXPECT_NEAR(gainAt(unit, 220.0, 1.0), before, 1e-4 * before);
    unit.module->unprepare();
    unit.module->prepare();
    EXPECT_GT(std::abs(gainAt(unit, 220.0, 1.0) - before), 0.05 * before);

    // Two channels: equal inputs give equal outputs; a quiet channel beside a
    // loud one gives what it gives alone (separate state). Fresh modules: a
    // prepare keeps the stage's filter histories.
    const double rate = unit.rate();
    const auto loud = qvdsp::sine<T>(0.8, 330.0, rate, 8192);
    const std::vector<T> quiet(8192, T(0));
    const auto render = [](std::vector<std::vector<T>> io) {
        ToolUnit<TypeParam> fresh("utl_tube");
        fresh.module->prepare();
        fresh.run(io);
        return io;
    };
    EXPECT_EQ(render({loud, quiet})[1], render({quiet, quiet})[1]);
    EXPECT_EQ(render({quiet, loud})[0], render({quiet, quiet})[0]);
    const auto same = render({loud, loud});
    EXPECT_EQ(same[0], same[1]);
}

TYPED_TEST(CircuitTest, ToneStackKnobsActAtOnceTheCircuitAtTheNextPrepare)
{
    using T = typename TypeParam::T;
    ToolUnit<TypeParam> unit("utl_tonestack");
    EXPECT_EQ(unit.module->OnGetPresetSize(), 212);
    EXPECT_EQ(unit.module->OnDefaultProcessingChannels(), 1);
    const auto defaults = unit.record();
    for (size_t at : {0u, 4u, 8u, 12u}) EXPECT_EQ(getFloat(defaults, at), 5.0f) << at;
    EXPECT_EQ(getInt(defaults, 16), 1);
    EXPECT_STREQ(getTonestackName(getInt(defaults, 16)), "Tweed guitar");
    for (int id : {1, 2, 3}) EXPECT_EQ(unit.readFloat(id), 5.0f) << id;
    unit.module->prepare();
    const double flat = gainAt(unit, 700.0);

    // Mid at 7.5: stored, read back and heard without a prepare.
    EXPECT_TRUE(unit.module->paramToCore(qvToneStackId::Mid, 7.5f));
    EXPECT_EQ(getFloat(unit.record(), 4), 7.5f);
    EXPECT_EQ(unit.readFloat(qvToneStackId::Mid), 7.5f);
    const double mid = gainAt(unit, 700.0);
    EXPECT_GT(std::abs(qvdsp::toDb(mid / flat)), 0.1);

    // The chooser writes another tone stack into the record: heard only after a prepare.
    qvtest_amp::RecordingTweakDialog dialog;
    EXPECT_TRUE(unit.module->setupTweakableList(&dialog));
    ASSERT_EQ(dialog.entries.size(), 1u);
    EXPECT_EQ(dialog.entries[0].entry.kind, QEL_TWEAK_TONESTACK);
    EXPECT_EQ(dialog.entries[0].caption, "Tonestack");
    EXPECT_EQ(dialog.entries[0].entry.x, -1);
    EXPECT_EQ(dialog.column, 1);
    auto* stack = static_cast<TONESTACK_SET*>(dialog.entries[0].entry.record);
    int other = 0;
    for (int k = 0; k < getTonestackNumber() && other == 0; ++k)
        if (g_tonestack_id_name[k].id != 1) other = g_tonestack_id_name[k].id;
    stack->tonestackId = other;
    EXPECT_DOUBLE_EQ(gainAt(unit, 700.0), mid);
    unit.module->unprepare();
    unit.module->prepare();
    EXPECT_GT(std::abs(qvdsp::toDb(gainAt(unit, 700.0) / mid)), 0.1);

    // Both channels get the same response and do not affect each other.
    const double rate = unit.rate();
    std::vector<std::vector<T>> io{qvdsp::sine<T>(0.5, 200.0, rate, 4096), std::vector<T>(4096, T(0))};
    unit.run(io);
    for (T v : io[1]) ASSERT_EQ(v, T(0));
}

TYPED_TEST(CircuitTest, ToneStackReservedWordsSurviveTheRecordRoundTrip)
{
    ToolUnit<TypeParam> unit("utl_tonestack");
    auto bytes = unit.record();
    putFloat(bytes, 12, 8.25f);  // the fourth position field, not read by the stack
    for (size_t at = 148; at < 212; at += 4) putInt(bytes, at, static_cast<int32_t>(at));
    unit.setRecord(bytes);
    ToolUnit<TypeParam> copy("utl_tonestack");
    copy.setRecord(unit.record());
    EXPECT_EQ(copy.record(), bytes);
    // Defaults rewrite only the five named fields.
    copy.module->OnSetPreset(nullptr, 0);
    const auto after = copy.record();
    EXPECT_EQ(getFloat(after, 12), 5.0f);
    for (size_t at = 148; at < 212; at += 4) EXPECT_EQ(getInt(after, at), static_cast<int32_t>(at));
}

}  // namespace
