// Knobs turned while a tone plays: a change written before each 256-frame
// block sounds as the same change followed sample by sample, and a moving
// delay time never steps the output.
#include "product/engine/QvKxParameterTable.h"
#include "product/modules/delay/delay.h"
#include "product/modules/delay/stereo_delay.h"
#include "product/modules/frame/qvModuleFrame.h"
#include "product/modules/modulation/chorus.h"
#include "product/modules/modulation/flanger.h"
#include "product/modules/modulation/fx_volume.h"
#include "tests/product/modules/dynamics/qvEffectTestSupport.h"
#include "tests/support/qvAllocationCounter.h"
#include "tests/support/qvKnobMeasure.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace qvtest_fx;

namespace {

constexpr double kRate = 44100.0;
constexpr double kToneHz = 110.0;
constexpr double kToneLevel = 0.25;
constexpr size_t kSteady = 11025;   // before and after the sweep
constexpr size_t kSweep = 44100;    // the sweep: one second
constexpr size_t kLength = kSteady + kSweep + kSteady;

// The id a host automation index reaches.
int hostId(int index)
{
    int count = 0;
    const int* ids = qvAutomatableIds(count);
    return index >= 0 && index < count ? ids[index] : -1;
}

struct Setting {
    int id;
    float value;
};

struct KnobCase {
    std::string label;
    std::string module;
    int id;
    float from, to;
    std::vector<Setting> before;  // written first (the module's set-up for the case)
    // Delay sweeps: room for the parts of the sound the knob does not move (a
    // chorus's dry share); a read position that skips a whole sample on this
    // tone steps the output up to twice as far as the tone's own step.
    double room = 1.0;
};

void PrintTo(const KnobCase& c, std::ostream* os) { *os << c.label; }

using Unit = FxUnit<float, 0>;

std::unique_ptr<Unit> preparedUnit(const KnobCase& c)
{
    auto unit = std::make_unique<Unit>(c.module.c_str());
    EXPECT_TRUE(unit->module != nullptr) << c.module;
    if (unit->module == nullptr) return unit;
    for (const Setting& s : c.before) unit->module->paramToCore(s.id, s.value);
    unit->module->unprepare();
    unit->module->prepare();
    unit->module->paramToCore(c.id, c.from);
    return unit;
}

// The tone through the module as the chain runs it, the knob written before
// every block of `block` frames: `from` for the first quarter second, then
// along a straight line to `to` over one second, then `to`. Answers the left
// channel, or in stereo the sum of both (a knob of one side moves it too).
std::vector<float> sweepRun(const KnobCase& c, int block, bool mono = true)
{
    auto unit = preparedUnit(c);
    std::vector<float> left(kLength), right(kLength);
    for (size_t n = 0; n < kLength; ++n)
        left[n] = right[n] = static_cast<float>(kToneLevel * std::sin(2 * M_PI * kToneHz * static_cast<double>(n) / kRate));
    if (unit->module == nullptr) return left;
    const int channels = mono ? 1 : 2;
    qelSafeStorage<float> buffers[2];
    for (size_t start = 0; start < kLength; start += static_cast<size_t>(block)) {
        const int m = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), kLength - start));
        const double t = std::clamp((static_cast<double>(start) - kSteady) / kSweep, 0.0, 1.0);
        unit->module->paramToCore(c.id, static_cast<float>(c.from + (c.to - c.from) * t));
        buffers[0].attach(left.data() + start, m);
        buffers[1].attach(right.data() + start, m);
        unit->module->processChainBlock(buffers, m, channels);
    }
    for (auto& b : buffers) b.attach(nullptr, 0);
    if (!mono)
        for (size_t n = 0; n < kLength; ++n) left[n] += right[n];
    return left;
}

// What the 256-frame run adds above 2 kHz over the 1-frame run (see
// qvdsp::addedAboveDb), in dB.
//
// Measured over the sweep from kCatchUp after its start on: the 256-frame
// run hears of the move up to a block late, and until its ramp has caught up
// the two runs differ by a slightly different knob position (an amplifier's
// harmonics a little louder or softer), which is not a crackle; a block-rate
// staircase lasts the whole sweep and is measured in full.
constexpr size_t kCatchUp = 2048;
double addedAboveDb(const std::vector<float>& blocks, const std::vector<float>& frames)
{
    return qvdsp::addedAboveDb(blocks, frames, kSteady + kCatchUp, kSteady + kSweep, 2000.0, kRate);
}

std::vector<KnobCase> knobCases()
{
    // Host automation reaches the module's parameter with the id at its index.
    return {
        {"multi-tap delay time 100 to 400 ms", "delay2", qvDelayId::Time, 100.0f, 400.0f, {}},
        {"distortion pedal output level (host 2)", "ped_guvnor", hostId(2), -32.0f, 32.0f, {}},
        {"distortion pedal gain (host 0)", "ped_guvnor", hostId(0), 0.0f, 10.0f, {}},
        {"amplifier output level (host 18)", "amp_harlundBasalt", hostId(18), -32.0f, 32.0f, {}},
        {"amplifier bass (host 12)", "amp_harlundBasalt", hostId(12), 0.0f, 10.0f, {}},
        {"amplifier mid (host 13)", "amp_harlundBasalt", hostId(13), 0.0f, 10.0f, {}},
        {"chorus mix", "chorus", qvChorusId::Mix, 0.0f, 100.0f, {}},
        {"delay mix", "delay2", qvDelayId::Mix, 0.0f, 100.0f, {}},
        {"delay depth", "delay2", qvDelayId::Depth, 0.0f, 10.0f, {}},
    };
}

class KnobMoves : public ::testing::TestWithParam<KnobCase> {};

TEST_P(KnobMoves, BlockWritesAddNothingAbove2kHzOverFrameWrites)
{
    const KnobCase& c = GetParam();
    ASSERT_GE(c.id, 0);
    const std::vector<float> frames = sweepRun(c, 1, false);
    const std::vector<float> blocks = sweepRun(c, 256, false);
    const double added = addedAboveDb(blocks, frames);
    std::printf("[ measure  ] %s: added above 2 kHz %.1f dB\n", c.label.c_str(), added);
    EXPECT_LE(added, -70.0) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, KnobMoves, ::testing::ValuesIn(knobCases()));

// Every smoothed row of the catalogue, over its whole range.
std::vector<KnobCase> smoothedRows()
{
    std::vector<KnobCase> cases;
    FxEngine<float, 0> engine;
    for (const MODULE_CORE_INFO& info : engine.getStock()) {
        std::unique_ptr<qelcModuleCore<float, 0>> module(engine.createNewModule(info.name.c_str()));
        auto* table = dynamic_cast<qvDeclaredParams*>(module.get());
        if (table == nullptr) continue;
        for (int r = 0; r < table->declaredParamCount(); ++r) {
            const qvParamInfo& row = table->declaredParam(r);
            float lo = 0, hi = 0;
            if (row.smoothMs <= 0 || !qvRangeOf(row, row.ids.primary(), lo, hi)) continue;
            // From just above the bottom: a path that sleeps while a mix is at
            // 0 (an ambience network) wakes a block later in the 256-frame
            // run, and its reverberant tail differs from then on.
            cases.push_back({info.name + " id " + std::to_string(row.ids.primary()), info.name, row.ids.primary(),
                             lo + 0.01f * (hi - lo), hi, {}});
        }
    }
    return cases;
}

// The ramps run on the audio thread: a smoothed row written while the module
// runs allocates nothing, and the blocks that ramp it allocate nothing and
// take no lock (a write takes the module's lock, as every write does).
TEST(KnobMovesEverySmoothedRow, RampsAllocateNothingAndTakeNoLock)
{
    QV_NEEDS_ALLOCATION_COUNTER();
    for (const KnobCase& c : smoothedRows()) {
        auto unit = preparedUnit(c);
        std::vector<float> left(4096, 0.1f), right(4096, 0.1f);
        qelSafeStorage<float> buffers[2];
        const auto run = [&](size_t at) {
            buffers[0].attach(left.data() + at, 256);
            buffers[1].attach(right.data() + at, 256);
            unit->module->processChainBlock(buffers, 256, 2);
        };
        run(0);
        long allocations = 0, locks = 0;
        for (size_t at = 256; at + 256 <= left.size(); at += 256) {
            allocations += qvtest::countAllocations([&] { unit->module->paramToCore(c.id, at % 512 == 0 ? c.to : c.from); })
                               .allocations;
            const auto block = qvtest::countAllocations([&] { run(at); });
            allocations += block.allocations;
            locks += block.mutexTakes;
        }
        for (auto& b : buffers) b.attach(nullptr, 0);
        EXPECT_EQ(0, allocations) << c.label;
        EXPECT_EQ(0, locks) << c.label;
    }
}

TEST(KnobMovesEverySmoothedRow, BlockWritesAddNothingAbove2kHzOverFrameWrites)
{
    const std::vector<KnobCase> rows = smoothedRows();
    ASSERT_FALSE(rows.empty());
    for (const KnobCase& c : rows) {
        SCOPED_TRACE(c.label);
        const double added = addedAboveDb(sweepRun(c, 256, false), sweepRun(c, 1, false));
        std::printf("[ measure  ] %s: added above 2 kHz %.1f dB\n", c.label.c_str(), added);
        EXPECT_LE(added, -70.0) << c.label;
    }
}

// The largest sample-to-sample step of y after `from`.
double largestStep(const std::vector<float>& y, size_t from)
{
    double step = 0;
    for (size_t n = std::max<size_t>(from, 1); n < y.size(); ++n)
        step = std::max(step, std::fabs(static_cast<double>(y[n]) - y[n - 1]));
    return step;
}

class DelaySweeps : public ::testing::TestWithParam<KnobCase> {};

// Written before every frame, the time moves the read position smoothly: the
// output never steps further than the tone does through the module with the
// time held at either end or at a point between, the wet path alone where the
// module mixes (so that the moving echo's phase against the dry tone plays no
// part), without feedback or sweep of a module's own; raised only by
// the pitch a shortening delay gives: a read position moving at v samples per
// sample plays the tone 1 + v times as fast.
TEST_P(DelaySweeps, NoStepLargerThanTheSteadyTones)
{
    KnobCase c = GetParam();
    const std::vector<float> moving = sweepRun(c, 1);
    double steady = 0;
    for (double at : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        KnobCase held = c;
        held.from = held.to = static_cast<float>(c.from + at * (c.to - c.from));
        steady = std::max(steady, largestStep(sweepRun(held, 1), kSteady));
    }
    ASSERT_GT(steady, 0.0);
    const double speed = std::fabs(c.to - c.from) * 0.001 * kRate / static_cast<double>(kSweep);  // times in ms
    const double largest = largestStep(moving, kSteady), bound = steady * (1 + (c.to < c.from ? speed : 0.0));
    std::printf("[ measure  ] %s: largest step %.5f, the steady tone's %.5f\n", c.label.c_str(), largest, steady);
    EXPECT_LE(largest, bound * c.room) << c.label;
}

std::vector<KnobCase> timeCases()
{
    // Multi-tap delay: the first tap alone, fully wet, no feedback or vibrato.
    using D = qvDelayId;
    using C = qvChorusId;
    using F = qvFlangerId;
    const std::vector<Setting> oneTap = {{D::Mix, 100},      {D::Feedback, 0}, {D::Depth, 0},
                                         {D::DirectTap, 0}, {D::Tap1, 10},    {D::Tap2, 0}};
    return {
        {"multi-tap delay time 100 to 400 ms", "delay2", D::Time, 100.0f, 400.0f, oneTap},
        {"multi-tap delay time 400 to 100 ms", "delay2", D::Time, 400.0f, 100.0f, oneTap},
        {"stereo delay left time 10 to 300 ms", "stereo_delay", qvStereoDelayId::DelayLeft, 10.0f, 300.0f, {}},
        {"stereo delay left time 300 to 10 ms", "stereo_delay", qvStereoDelayId::DelayLeft, 300.0f, 10.0f, {}},
        {"spatialiser enhancer delay 1 to 30 ms", "fx_volume", qvSpatialiserId::EnhancerDelay, 1.0f, 30.0f, {}, 1.15},
        {"spatialiser enhancer delay 30 to 1 ms", "fx_volume", qvSpatialiserId::EnhancerDelay, 30.0f, 1.0f, {}, 1.15},
        {"chorus delay 1 to 30 ms", "chorus", C::Delay, 1.0f, 30.0f,
         {{C::Mix, 100}, {C::Feedback, 0}, {C::Depth, 0}}, 1.15},
        {"chorus delay 30 to 1 ms", "chorus", C::Delay, 30.0f, 1.0f,
         {{C::Mix, 100}, {C::Feedback, 0}, {C::Depth, 0}}, 1.15},
        {"flanger delay 1 to 30 ms", "flanger", F::Delay, 1.0f, 30.0f,
         {{F::Mix, 100}, {F::Feedback, 0}, {F::Depth, 0}, {F::Mix2, 0}}, 1.15},
        {"flanger delay 30 to 1 ms", "flanger", F::Delay, 30.0f, 1.0f,
         {{F::Mix, 100}, {F::Feedback, 0}, {F::Depth, 0}, {F::Mix2, 0}}, 1.15},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, DelaySweeps, ::testing::ValuesIn(timeCases()));

}  // namespace
