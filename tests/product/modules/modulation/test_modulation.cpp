// The modulation modules in both engines: factory records, parameter laws
// and what they do to sound, with numbers from the module descriptions.
#include "product/modules/modulation/chorus.h"
#include "product/modules/modulation/flanger.h"
#include "product/modules/modulation/fx_03.h"
#include "product/modules/modulation/fx_volume.h"
#include "product/modules/modulation/wah.h"
#include "tests/product/modules/amps/qvAmpTestSupport.h"
#include "tests/product/modules/dynamics/qvEffectTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>

using namespace qvtest_fx;

namespace {

// Little-endian field writers for records built from the description tables.
void putFloat(std::vector<unsigned char>& r, size_t offset, float v)
{
    // Copying bytes works at an offset that is not aligned for a float. Nothing checks the range,
    // so the caller must have sized the record to at least offset + 4 bytes.
    std::memcpy(r.data() + offset, &v, 4);
}
void putInt(std::vector<unsigned char>& r, size_t offset, int32_t v) { std::memcpy(r.data() + offset, &v, 4); }
// Fills 20 bytes: four floats, then the type as an integer at offset + 16. The bytes after these
// are left as they were, which matters where filter records lie further apart than 20 bytes.
void putFilter(std::vector<unsigned char>& r, size_t offset, float hz, float dB, float q, float gainDb, int type)
{
    putFloat(r, offset, hz);
    putFloat(r, offset + 4, dB);
    putFloat(r, offset + 8, q);
    putFloat(r, offset + 12, gainDb);
    putInt(r, offset + 16, type);
}

// The seed alone decides the sequence, so a repeated call gives the same signal. Values are drawn
// in double and then cast, so the float and double engines get the same noise apart from rounding.
template <typename T>
std::vector<T> noise(size_t n, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-amplitude, amplitude);
    std::vector<T> x(n);
    for (T& v : x) v = static_cast<T>(u(random));
    return x;
}

template <typename T>
std::vector<T> impulse(size_t n)
{
    std::vector<T> x(n, T(0));
    x[0] = T(1);
    return x;
}

// The module is taken down and prepared again after the bytes go in, so that what it works out
// from the record at prepare matches the new values before audio runs.
template <typename Unit>
void loadRecord(Unit& unit, const std::vector<unsigned char>& r)
{
    unit.module->OnSetPreset(reinterpret_cast<const char*>(r.data()), static_cast<int>(r.size()));
    unit.module->unprepare();
    unit.module->prepare();
}

// Each sample goes through float and back, so in the double engine too it is a value a float holds
// exactly. A conversion to single precision on the way then changes nothing, and a bit-for-bit
// comparison stays fair.
template <typename T>
std::vector<T> floatNoise(size_t n, unsigned seed)
{
    std::vector<T> x = noise<T>(n, seed);
    for (T& v : x) v = static_cast<T>(static_cast<float>(v));
    return x;
}

// One circuit-board entry as the module descriptions give it.
struct BoardRow {
    int kind;  // 1 filter (float blocks; the 64-bit twin's are 22), 11 picture
    const char* caption;
    int column;
    int option;
};

// Compares a module's circuit-board entries with the expected ones, in order. An empty expected
// list stands for a module that must answer false, so the return value is checked from the same
// table.
template <typename T, int Q>
void expectBoard(const char* name, const std::vector<BoardRow>& expected)
{
    SCOPED_TRACE(name);
    FxUnit<T, Q> unit(name);
    unit.module->prepare();
    qvtest_amp::RecordingTweakDialog dialog;
    // A module without filters to offer answers false.
    EXPECT_EQ(!expected.empty(), unit.module->setupTweakableList(&dialog));
    ASSERT_EQ(expected.size(), dialog.entries.size());
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(unit.module.get());
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(expected[k].caption);
        const auto& e = dialog.entries[k];
        const int kind = expected[k].kind == 1 && Q == 1 ? 22 : expected[k].kind;
        EXPECT_EQ(kind, e.entry.kind);
        EXPECT_EQ(std::string(expected[k].caption), e.caption);
        EXPECT_EQ(expected[k].column, e.column);
        // Pictures end here: their option and pointers are not compared, so the option in an
        // expected picture row has no effect.
        if (expected[k].kind != 1) continue;
        EXPECT_EQ(expected[k].option, e.entry.option);
        EXPECT_EQ(1, e.entry.blockCount);
        // Record and live filter both lie inside the module.
        const auto* record = static_cast<const unsigned char*>(e.entry.record);
        const auto* block = static_cast<const unsigned char*>(e.entry.block);
        EXPECT_TRUE(record > begin && block > begin);
    }
}

template <typename E>
class Modulation : public ::testing::Test {
public:
    static constexpr int Q = E::Q;
};
TYPED_TEST_SUITE(Modulation, BothEngines);

// ---------------------------------------------------------------------------
// Chorus

TEST(Chorus, FactoryRecordFollowsTheTable)
{
    FxUnit<float, 0> unit("chorus");
    // The eight floats fill bytes 0 to 31 and the filters start at 32, 68 and 104, 36 bytes apart.
    // Each writes 20 bytes, so the 16 after it and everything from byte 124 to the end must be
    // zero in the module's record as well.
    std::vector<unsigned char> r(384, 0);
    const float head[8] = {0.1f, 2.0f, 4.0f, 20.0f, 200.0f, 9.0f, 90.0f, 5.0f};
    for (int k = 0; k < 8; ++k) putFloat(r, 4 * k, head[k]);
    putFilter(r, 32, 278, 6, 0.5f, 0, 2);
    putFilter(r, 68, 1678, 16, 0.5f, 0, 3);
    putFilter(r, 104, 5678, 0, 0.7f, 0, 4);
    EXPECT_EQ(r, unit.record());
}

TYPED_TEST(Modulation, ChorusFactoryValuesAndSweepAtEitherRate)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("chorus");
    auto& m = unit.template as<chorus<T, TestFixture::Q>>();
    m.prepare();
    const float rate = m.getSampleRate();
    auto& block = m.blocks[0];
    // At 44100 Hz the line's 200 ms are 8820 samples and the 20 ms delay is 882. The stored mix of
    // 90 comes out as 0.45, since 100 stands for equal halves of dry and delayed sound.
    EXPECT_EQ(static_cast<int>(0.2f * rate), block.wrapLength);
    EXPECT_NEAR(0.02 * rate, block.baseDelay, 1e-3);
    EXPECT_FLOAT_EQ(0.38f, block.feedback);
    EXPECT_FLOAT_EQ(0.45f, block.mix);
    EXPECT_FLOAT_EQ(0.5f, block.coloring);
    // One sweep is 256 table steps, so the second block starts at 0.45 of a cycle: 0.45 * 256 =
    // 115.2.
    EXPECT_NEAR(115.2, static_cast<double>(m.blocks[1].lfoPhase), 1e-3);
    // 0.775 Hz per unit of speed, whatever the rate.
    for (float speed : {1.0f, 10.0f}) {
        m.paramToCore(qvChorusId::Speed, speed);
        // The increment counts table steps per sample. At 44100 Hz speed 1 takes about 0.0045
        // steps: 0.0045 * 44100 / 256 = 0.7752 Hz. The tolerance grows with the speed, so the
        // relative error allowed stays the same.
        EXPECT_NEAR(0.7752 * speed, static_cast<double>(block.lfoIncrement) * rate / 256.0, 1e-4 * speed);
    }
    // a = depth * 5 / 44100 s: depth 10 sweeps 2.27 ms.
    m.paramToCore(qvChorusId::Depth, 10.0f);
    // Entries 64 and 192 lie a quarter and three quarters through the cycle, at the two extremes,
    // so their difference is the full swing 2a: 2 * 10 * 5 / 44100 s = 2.27 ms.
    EXPECT_NEAR(2.27e-3, static_cast<double>(block.curve.table[64] - block.curve.table[192]) / rate, 1e-5);
}

TYPED_TEST(Modulation, ChorusMixZeroIsExactAndFullMixIsHalfDry)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("chorus");
    auto& m = unit.template as<chorus<T, TestFixture::Q>>();
    m.prepare();
    m.paramToCore(qvChorusId::Mix, 0.0f);
    const std::vector<T> x = floatNoise<T>(20000, 1);
    EXPECT_EQ(x, unit.runMono(x));

    // With feedback, coloring and depth at zero a single fixed tap remains, so the output can be
    // written down by hand. Delay 0 still reads one sample back, which puts the second 0.5 at
    // index 1.
    m.paramToCore(qvChorusId::Mix, 100.0f);
    m.paramToCore(qvChorusId::Feedback, 0.0f);
    m.paramToCore(qvChorusId::Coloring, 0.0f);
    m.paramToCore(qvChorusId::Depth, 0.0f);
    m.paramToCore(qvChorusId::Delay, 0.0f);
    // Nothing but the impulse in the line now: y = 0.5 x + 0.5 x[n - 1].
    m.unprepare();
    m.prepare();
    const std::vector<T> y = unit.runMono(impulse<T>(8));
    EXPECT_EQ((std::vector<T>{0.5, 0.5, 0, 0, 0, 0, 0, 0}), y);
}

TYPED_TEST(Modulation, ChorusRecordsOutsideTheControlRanges)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("chorus");
    auto& m = unit.template as<chorus<T, TestFixture::Q>>();
    std::vector<unsigned char> r = unit.record();
    putFloat(r, 16, 0.0f);  // bufferMs 0: transparent
    loadRecord(unit, r);
    const std::vector<T> x = noise<T>(4000, 2);
    EXPECT_EQ(x, unit.runMono(x));

    // At 44100 Hz the delay asks for 6615 samples from a line of about 220. No exact output is
    // expected here; the samples just must not run away to infinity or NaN.
    putFloat(r, 12, 150.0f);  // a 150 ms delay in a 5 ms line
    putFloat(r, 16, 5.0f);
    loadRecord(unit, r);
    for (T v : unit.runMono(noise<T>(20000, 3))) ASSERT_TRUE(std::isfinite(v));

    // A NaN is replaced before it is stored: the record's first float, which holds the speed,
    // becomes 0.5, and the read-back gives the same.
    m.paramToCore(qvChorusId::Speed, std::numeric_limits<float>::quiet_NaN());
    float stored = 0;
    std::memcpy(&stored, unit.record().data(), 4);
    EXPECT_EQ(0.5f, stored);
    float answer = 0;
    EXPECT_TRUE(m.paramFromCore(qvChorusId::Speed, answer));
    EXPECT_EQ(0.5f, answer);
}

// ---------------------------------------------------------------------------
// Wah

TYPED_TEST(Modulation, WahBpmCycleLastsTwoPointOneSixSecondsAtEitherRate)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("wah");
    auto& m = unit.template as<wah<T, TestFixture::Q>>();
    m.prepare();
    const double rate = m.getSampleRate();
    // Blocks of one sample let the test look at the position after each step.
    std::vector<std::vector<T>> one{std::vector<T>(1)};
    std::vector<long> bottoms;
    // The 5 s limit leaves room for two cycles of 2.16 s, 4.32 s in all, so two bottoms must turn
    // up wherever the sweep starts. The loop ends at the second.
    for (long n = 0; n < static_cast<long>(5.0 * rate) && bottoms.size() < 2; ++n) {
        unit.run(one, 1);
        // The comparison is exact, so the sweep must land on 0 itself at its turning point and not
        // merely pass near it.
        if (m.position[0] == T(0)) bottoms.push_back(n);
    }
    ASSERT_EQ(2u, bottoms.size());
    // The formula gives 2 / (2.1 * 0.441) = 2.1596 s and is held to a millisecond; the next check
    // uses the rounded figure and so needs a wider tolerance.
    EXPECT_NEAR(2.0 / ((2.0 + 0.1) * 0.441), (bottoms[1] - bottoms[0]) / rate, 1e-3);
    EXPECT_NEAR(2.16, (bottoms[1] - bottoms[0]) / rate, 0.01);
}

TYPED_TEST(Modulation, WahBandPassQAndMidiTravel)
{
    using T = typename TypeParam::T;
    constexpr int Q = TestFixture::Q;
    FxUnit<T, Q> unit("wah");
    auto& m = unit.template as<wah<T, Q>>();
    m.prepare();
    m.paramToCore(qvWahId::FilterType, 1);
    const T rate = static_cast<T>(m.getSampleRate());
    // Entry 0: band pass at 200 Hz with Q (1 + 0.9 * 1.5) / 4 = 0.5875; the steps end on 0.61.
    // The table steps by repeated addition in single precision: the last entry
    // lies a little off the direct design.
    for (const auto& [entry, hz, q, tolerance] : {std::tuple{0, 200.0f, 0.5875f, 1e-7},
                                                  std::tuple{999, 200.0f + 999 * 1.3f, 0.5875f + 999 * 0.0000225f, 1e-4}}) {
        // Each entry is compared with a filter designed directly for its frequency and Q; entry
        // 999 is 200 + 999 * 1.3 = 1498.7 Hz with Q 0.60998.
        qelcGenfilter<T, Q> design;
        design.setupBP(rate, static_cast<T>(hz), static_cast<T>(q));
        const auto& k = m.sweptTable[entry];
        EXPECT_NEAR(static_cast<double>(design.nb0), static_cast<double>(k.b0), tolerance) << entry;
        EXPECT_NEAR(static_cast<double>(design.na1), static_cast<double>(k.a1), tolerance) << entry;
        EXPECT_NEAR(static_cast<double>(design.na2), static_cast<double>(k.a2), tolerance) << entry;
    }
    EXPECT_NEAR(0.61, 0.5875 + 1000 * 0.0000225, 1e-9);

    m.paramToCore(qvWahId::Mode, 1);
    // The pedal position moves by a fixed 0.0005 per sample, so the full way takes 2000 samples:
    // 0.5 after 1000, 0.995 after 1990, which is still below 0.996, and 1 after 2000. The last
    // tolerance allows one step more or less.
    m.paramToCore(qvWahId::PedalAmount, 10.0f);
    std::vector<std::vector<T>> x{std::vector<T>(1000)};
    unit.run(x);
    EXPECT_NEAR(0.5, static_cast<double>(m.position[0]), 1e-3);
    std::vector<std::vector<T>> y{std::vector<T>(990)};
    unit.run(y);
    EXPECT_LT(m.position[0], T(0.996));
    std::vector<std::vector<T>> z{std::vector<T>(10)};
    unit.run(z);
    EXPECT_NEAR(1.0, static_cast<double>(m.position[0]), 0.0005 + 1e-4);
}

// A stored mode beyond the four buttons is held at the last (Auto), which
// filters and answers its amount; a zero mix passes the audio.
TYPED_TEST(Modulation, WahModeBeyondTheButtonsIsHeldAndZeroMixPassesAudio)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("wah");
    auto& m = unit.template as<wah<T, TestFixture::Q>>();
    std::vector<unsigned char> r = unit.record();
    // The mode lies at byte 16 of the record. Loading 7 must change the record itself to 3, not
    // just the mode used for the sound.
    putInt(r, 16, 7);
    loadRecord(unit, r);
    EXPECT_EQ(3, intAt(unit.record(), 16));
    const std::vector<T> x = noise<T>(3000, 4);
    EXPECT_NE(x, unit.runMono(x));
    float answer = 123.0f;
    EXPECT_TRUE(m.paramFromCore(qvWahId::PedalAmount, answer));
    EXPECT_NE(123.0f, answer);

    m.paramToCore(qvWahId::Mode, 0);
    m.paramToCore(qvWahId::PedalMix, 0.0f);
    // The unit has already filtered a run of noise, and nothing of it may reach this output.
    EXPECT_EQ(x, unit.runMono(x));
}

// A knob sends floats: one written to the int Mode row stores its step (held
// to the buttons' 0..3); read as a float, the row answers the step it holds.
TYPED_TEST(Modulation, WahModeWrittenAsAFloatStoresItsStep)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("wah");
    auto& m = unit.template as<wah<T, TestFixture::Q>>();
    m.prepare();
    // The fraction is cut off, so 2.6 gives 2, except just below a whole number, where 1.995
    // counts as 2. Values outside the range go to its ends: 9 to 3 and -4 to 0.
    for (const auto& [sent, step] : {std::pair{3.0f, 3}, std::pair{1.0f, 1}, std::pair{2.6f, 2}, std::pair{1.995f, 2},
                                     std::pair{9.0f, 3}, std::pair{-4.0f, 0}}) {
        SCOPED_TRACE(sent);
        EXPECT_TRUE(m.paramToCore(qvWahId::Mode, sent));
        EXPECT_EQ(step, intAt(unit.record(), 16));
        float asFloat = -1.0f;
        EXPECT_TRUE(m.paramFromCore(qvWahId::Mode, asFloat));
        EXPECT_EQ(static_cast<float>(step), asFloat);
        int asInt = -1;
        EXPECT_TRUE(m.paramFromCore(qvWahId::Mode, asInt));
        EXPECT_EQ(step, asInt);
    }
}

// Both channels of a stereo run move their own positions and filters: each
// equals its one-channel run bit for bit, in every mode, with and without the
// overtone path, across block sizes that split the sweep anywhere.
TYPED_TEST(Modulation, WahStereoChannelsEqualTheirMonoRuns)
{
    using T = typename TypeParam::T;
    constexpr int Q = TestFixture::Q;
    // The channels differ in content and sixteenfold in level, so a position or filter state taken
    // from the other channel would show up in the comparison.
    const std::vector<T> left = noise<T>(6000, 11, 0.8), right = noise<T>(6000, 12, 0.05);
    for (int mode = 0; mode < 4; ++mode) {
        for (float overtones : {0.0f, 6.0f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", overtones " << overtones);
            const auto set = [&](FxUnit<T, Q>& unit) {
                unit.module->prepare();
                unit.module->paramToCore(qvWahId::Mode, mode);
                unit.module->paramToCore(qvWahId::PedalAmount, 9.0f);
                unit.module->paramToCore(qvWahId::Overtones, overtones);
                unit.module->paramToCore(qvWahId::PedalMix, 70.0f);
            };
            FxUnit<T, Q> stereo("wah"), monoLeft("wah"), monoRight("wah");
            set(stereo);
            set(monoLeft);
            set(monoRight);
            std::vector<std::vector<T>> both{left, right};
            stereo.run(both, 333);
            EXPECT_EQ(monoLeft.runMono(left, 333), both[0]);
            EXPECT_EQ(monoRight.runMono(right, 333), both[1]);
        }
    }
}

// ---------------------------------------------------------------------------
// Flanger

TYPED_TEST(Modulation, FlangerDerivedControlsAndOutputLevel)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("flanger");
    auto& m = unit.template as<flanger<T, TestFixture::Q>>();
    m.prepare();
    float answer = 0;
    ASSERT_TRUE(m.paramFromCore(qvFlangerId::Feedback, answer));
    EXPECT_NEAR(6.67f, answer, 0.01f);
    EXPECT_NEAR(0.7071, static_cast<double>(m.outputGain), 1e-4);

    // One control drives both stages: 10 is stored as 9.0 in the first and as -7.65, which is
    // -0.85 times that, in the second. The second stage's record starts at byte 352, and each
    // stage keeps its feedback 8 bytes in.
    m.paramToCore(qvFlangerId::Feedback, 10.0f);
    const std::vector<unsigned char> r = unit.record();
    float stage1, stage2;
    std::memcpy(&stage1, r.data() + 8, 4);
    std::memcpy(&stage2, r.data() + 352 + 8, 4);
    EXPECT_FLOAT_EQ(9.0f, stage1);
    EXPECT_FLOAT_EQ(-7.65f, stage2);
    ASSERT_TRUE(m.paramFromCore(qvFlangerId::Feedback, answer));
    EXPECT_FLOAT_EQ(10.0f, answer);

    m.paramToCore(qvFlangerId::Speed, 10.0f);
    ASSERT_TRUE(m.paramFromCore(qvFlangerId::Speed, answer));
    EXPECT_FLOAT_EQ(10.0f, answer);

    // Output 3 is a setting at which the gain is exactly 1; the factory record's 0.7071 is one
    // over the square root of two.
    m.paramToCore(qvFlangerId::Output, 3.0f);
    EXPECT_EQ(T(1), m.outputGain);
}

// The module's pass-wise loop, both channels and one channel alone, against
// the blocks' per-sample forms, bit for bit: each channel through its stage-1
// and stage-2 blocks' tone-stack steps, the output low pass and the output
// gain; with delays longer than a pass and with delays whose swept reads meet
// the pass's own writes, on the factory tone stacks and on every circuit (their
// section counts and the stages each section leaves out differ).
TYPED_TEST(Modulation, FlangerRunEqualsThePerSampleSteps)
{
    using T = typename TypeParam::T;
    constexpr int Q = TestFixture::Q;
    // The pair of -1 leaves the factory tone stacks in place.
    std::vector<std::pair<int, int>> stacks{{-1, -1}};
    // The second stage gets a different circuit from the first: (id * 7 + 3) % 22 turns 0, 1 and 2
    // into 3, 10 and 17. The result never equals id, because 6 * id + 3 is odd and so no multiple
    // of 22.
    for (const TONESTACK_ID_NAME& row : g_tonestack_id_name) stacks.emplace_back(row.id, (row.id * 7 + 3) % 22);
    for (const auto& [stack1, stack2] : stacks) {
        for (float delayMs : {5.0f, 0.1f}) {
            for (int channels : {2, 1}) {
                SCOPED_TRACE(::testing::Message() << "tone stacks " << stack1 << "/" << stack2 << ", delay " << delayMs
                                                  << " ms, " << channels << " channel(s)");
                FxUnit<T, Q> unit("flanger");
                auto& m = unit.template as<flanger<T, Q>>();
                if (stack1 >= 0) {
                    // Set before prepare, so the tone stacks are built from the chosen circuits.
                    m.record.stage1.tonestack.tonestackId = stack1;
                    m.record.stage2.tonestack.tonestackId = stack2;
                }
                m.prepare();
                m.paramToCore(qvFlangerId::Delay, delayMs);
                m.paramToCore(qvFlangerId::Depth, 10.0f);
                m.paramToCore(qvFlangerId::Output, 7.0f);
                const float rate = m.getSampleRate();
                // The reference blocks are set up from the module's own record after the
                // parameters were written, so both sides start from the same stored values.
                // Setting them up earlier would leave them with the old delay and depth.
                const PRESET_FLANGER& record = m.record;
                qelcChorus<T, Q> one[2], two[2];
                for (int k = 0; k < 2; ++k) {
                    one[k].setup(rate, &record.stage1, k);
                    two[k].setup(rate, &record.stage2, k);
                }
                qelcGenfilter<T, Q> low;
                low.setupLP(static_cast<T>(rate), T(5500), T(0.5));
                std::vector<std::vector<T>> x{noise<T>(9000, 21, 0.7), noise<T>(9000, 22, 0.2)};
                x.resize(static_cast<size_t>(channels));
                std::vector<std::vector<T>> expected = x;
                for (size_t i = 0; i < x[0].size(); ++i) {
                    for (int c = 0; c < channels; ++c) {
                        // Stage 1 feeds stage 2; the low pass, the gain and the output check
                        // follow in that order. The expected values must be ready before unit.run,
                        // which overwrites x in place.
                        const T v = two[c].inline_process_tonestack(one[c].inline_process_tonestack(x[c][i]));
                        bool blownUp = false;
                        expected[c][i] = qvCheckedOutput(low.inline_process_2nd_denorm(v, c) * m.outputGain, blownUp);
                    }
                }
                unit.run(x, 333);
                for (int c = 0; c < channels; ++c) EXPECT_EQ(expected[c], x[c]) << "channel " << c;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Phaser

TEST(Phaser, FactorySweepAndStereoLagAt44k)
{
    FxUnit<float, 0> unit("fx_03");
    auto& m = unit.as<fx_03<float, 0>>();
    m.prepare();
    auto& p = m.phaser;
    // The increment is 2 pi / 44100, one turn per second, and 5.4977870 is 7 pi / 4, so the second
    // channel runs an eighth of a turn behind a phase of zero.
    EXPECT_NEAR(0.00014247585, p.lfoIncrement, 1e-10);
    EXPECT_NEAR(5.4977870, p.lfoPhase[1], 1e-6);
    EXPECT_FLOAT_EQ(0.5f, p.feedback);
    EXPECT_FLOAT_EQ(0.7f, p.wet);
    EXPECT_NEAR(0.92787, p.sweepTable.lookupUpValue(0.0f, 0), 1e-5);
}

TYPED_TEST(Modulation, PhaserDepthZeroIsExact)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("fx_03");
    auto& m = unit.template as<fx_03<T, TestFixture::Q>>();
    m.prepare();
    m.paramToCore(qvPhaserId::Depth, 0.0f);
    // The unit is not prepared again between the two sweep shapes, so the second run must be exact
    // even after an earlier one has passed through.
    for (bool sine : {true, false}) {
        m.paramToCore(qvPhaserId::Sine, sine);
        std::vector<std::vector<T>> x{noise<T>(5000, 5), noise<T>(5000, 6)};
        const auto copy = x;
        unit.run(x);
        EXPECT_EQ(copy, x) << sine;
    }
}

// The ramp sweep fades each group out where its ramp jumps back: around the
// wrap the output moves no faster than anywhere else.
TEST(Phaser, RampSweepHasNoStepAtItsWrap)
{
    FxUnit<double, 1> unit("fx_03");
    auto& m = unit.as<fx_03<double, 1>>();
    m.prepare();
    m.paramToCore(qvPhaserId::Sine, false);
    m.paramToCore(qvPhaserId::LfoRate, 8.0f);
    m.paramToCore(qvPhaserId::Depth, 10.0f);
    const double rate = m.getSampleRate();
    std::vector<double> x(static_cast<size_t>(rate));
    for (size_t n = 0; n < x.size(); ++n) x[n] = 0.5;  // DC: any coefficient jump would show as a step
    const std::vector<double> y = unit.runMono(x);
    double atWrap = 0, elsewhere = 0;
    const double period = rate / 8.0;
    // The first sweep period is left out so that the start from silence does not count as a step.
    // At 44100 Hz one period is 5512.5 samples.
    for (size_t n = static_cast<size_t>(period); n < y.size(); ++n) {
        const double step = std::fabs(y[n] - y[n - 1]);
        const double fromWrap = std::fmod(static_cast<double>(n), period);
        // Windows of 20 samples cover the ends of the period and its middle, since a group's ramp
        // may jump back at either place.
        const bool nearWrap = fromWrap < 20 || fromWrap > period - 20 || std::fabs(fromWrap - period / 2) < 20;
        (nearWrap ? atWrap : elsewhere) = std::max(nearWrap ? atWrap : elsewhere, step);
    }
    EXPECT_GT(elsewhere, 0.0);
    EXPECT_LT(atWrap, 2.0 * elsewhere);
}

// ---------------------------------------------------------------------------
// Stereo spatialiser

TEST(Spatialiser, FixedAllPassCoefficientsAt44k)
{
    FxUnit<float, 0> unit("fx_volume");
    auto& m = unit.as<fx_volume<float, 0>>();
    m.prepare();
    // The same two sweep positions, 2.35 and 3.95, are read from both tables. The expected figures
    // hold for 44.1 kHz and would change with another sample rate.
    EXPECT_NEAR(0.8851, m.stereoLows.sweepTable.lookupUpValue(2.35f, 0), 5e-5);
    EXPECT_NEAR(0.9712, m.stereoLows.sweepTable.lookupUpValue(3.95f, 0), 5e-5);
    EXPECT_NEAR(0.8142, m.stereoHighs.sweepTable.lookupUpValue(2.35f, 0), 5e-5);
    EXPECT_NEAR(0.9295, m.stereoHighs.sweepTable.lookupUpValue(3.95f, 0), 5e-5);
}

TYPED_TEST(Modulation, SpatialiserMixZeroIsExactAndWidensAMonoSource)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("fx_volume");
    auto& m = unit.template as<fx_volume<T, TestFixture::Q>>();
    m.prepare();
    std::vector<std::vector<T>> x{noise<T>(8000, 7), {}};
    // Both channels get the same samples, so a difference between the outputs comes from the
    // module; its mean size per sample must exceed 0.001.
    x[1] = x[0];
    auto y = x;
    unit.run(y);
    double difference = 0;
    for (size_t n = 0; n < y[0].size(); ++n) difference += std::fabs(static_cast<double>(y[0][n] - y[1][n]));
    EXPECT_GT(difference / y[0].size(), 1e-3);

    m.paramToCore(qvSpatialiserId::Mix, 0.0f);
    float answer = -1;
    EXPECT_TRUE(m.paramFromCore(qvSpatialiserId::Mix, answer));
    EXPECT_EQ(0.0f, answer);
    // The first run overwrote y, so it starts again from x. Mix 0 must then give back the input
    // exactly, even on a unit that has already processed sound.
    y = x;
    unit.run(y);
    EXPECT_EQ(x, y);
}

// The pass form (both channels in lockstep, lines over blocks) equals the
// sample-by-sample form bit for bit: stereo and mono, with and without the
// ambience, across block sizes that split its passes anywhere.
TYPED_TEST(Modulation, SpatialiserPassesEqualTheSampleBySampleForm)
{
    using T = typename TypeParam::T;
    constexpr int Q = TestFixture::Q;
    using M = fx_volume<T, Q>;
    const std::vector<T> left = noise<T>(5000, 21, 0.8), right = noise<T>(5000, 22, 0.3);
    for (float ambience : {7.0f, 0.0f, 60.0f}) {
        for (int channels : {2, 1}) {
            // Sizes 63, 64 and 65 fall just short of, on and just past a boundary of 64, and 1
            // makes each block a single sample.
            for (int block : {1, 63, 64, 65, 333, 512}) {
                SCOPED_TRACE(testing::Message() << "ambience " << ambience << ", channels " << channels << ", block "
                                                << block);
                FxUnit<T, Q> fast("fx_volume"), plain("fx_volume");
                for (FxUnit<T, Q>* unit : {&fast, &plain}) {
                    unit->module->prepare();
                    unit->module->paramToCore(qvSpatialiserId::ReverbAmount, ambience);
                }
                std::vector<std::vector<T>> a{left, right}, b{left, right};
                a.resize(static_cast<size_t>(channels));
                b.resize(static_cast<size_t>(channels));
                fast.run(a, block);
                qelSafeStorage<T> buffers[2];
                for (int start = 0; start < 5000; start += block) {
                    // The last block takes what is left: at 333 that is 5 samples after 15 full
                    // blocks, at 512 it is 392 after nine.
                    const int n = std::min(block, 5000 - start);
                    for (int c = 0; c < channels; ++c) buffers[c].attach(b[static_cast<size_t>(c)].data() + start, n);
                    plain.template as<M>().processPlain(buffers, n, channels);
                }
                // The buffers point into b, which processPlain has changed in place through them;
                // they are detached before they and b go out of scope.
                for (auto& buffer : buffers) buffer.attach(nullptr, 0);
                EXPECT_EQ(b, a);
            }
        }
    }
}

TYPED_TEST(Modulation, TweakBoardsOfferTheColouringFilters)
{
    using T = typename TypeParam::T;
    constexpr int Q = TestFixture::Q;
    expectBoard<T, Q>("chorus", {{1, "Filter coloring 1", 0, 0}, {1, "Filter coloring 2", 0, 0}, {1, "Filter coloring 3", 0, 0}});
    expectBoard<T, Q>("fx_03", {{1, "Color", 0, 0x2000A}});
    expectBoard<T, Q>("fx_volume", {{1, "Stereo, Lows, coloring", 0, 0x2000a},
                                    {1, "Stereo, Highs, coloring", 0, 0x2000a},
                                    {11, "", 1, 0},
                                    {1, "Ambience coloring A", 2, 0},
                                    {1, "Ambience coloring B", 2, 0},
                                    {1, "Ambience coloring C", 2, 0}});
    expectBoard<T, Q>("delay2", {{1, "Direct tap filter (1st)", 0, 0},
                                 {1, "Direct tap filter (2nd)", 0, 0},
                                 {1, "Tap 1 filter (1st)", 1, 0},
                                 {1, "Tap 1 filter (2nd)", 1, 0}});
    for (const char* reverb : {"reverb_2", "fx_02"})
        expectBoard<T, Q>(reverb, {{11, "Allpass taps", 1, 0},
                                   {11, "Comb taps", 1, 0},
                                   {11, "", 2, 0},
                                   {1, "Character 1 control", 3, 0},
                                   {1, "Character 2 control", 3, 0},
                                   {1, "Character 3 control", 3, 0}});
    expectBoard<T, Q>("flanger", {});
    // The wah is asked here without a prepare, unlike the modules that go through expectBoard, and
    // must still answer false and add no entry.
    FxUnit<T, Q> wah("wah");
    qvtest_amp::RecordingTweakDialog dialog;
    EXPECT_FALSE(wah.module->setupTweakableList(&dialog));
    EXPECT_TRUE(dialog.entries.empty());
}

}  // namespace
