/*
 * Exercises the delay-based effects: the plain delay line, the reverb channel, the vibrato and the
 * phaser. Apart from the plain length test, the cases run once for float and once for double, with
 * Precision supplying the matching P argument. A case sets an object up from a rate and a record
 * or a few arguments, feeds it samples one at a time, and checks its state or output against
 * worked numbers or separately run filters. The last case instead runs twin objects, one per
 * sample and one in blocks, and demands identical bits. Because the objects keep their history
 * between calls, twins must get the same set-up and the same input in the same order.
 */
#include "primitives/qelDelay/qelDelayline.h"
#include "primitives/qelDelay/qelPhaser.h"
#include "tests/support/qvAllocationCounter.h"
#include "primitives/qelDelay/qelReverbchannel.h"
#include "primitives/qelDelay/qelVibrato.h"
#include "tests/support/qvDsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <limits>
#include <vector>

namespace {

// Pairs a sample type with the integer the effect classes take as their second template argument.
// Only the specializations have a body, so adding a type to SampleTypes without one fails to
// compile instead of silently picking a P.
template <typename T>
struct Precision;
template <>
struct Precision<float> {
    static constexpr int P = 0;
};
template <>
struct Precision<double> {
    static constexpr int P = 1;
};

template <typename T>
class DelayNetworks : public ::testing::Test {
public:
    // Test bodies are templates derived from this class, where a bare P would not be looked up in
    // the dependent base; they therefore write TestFixture::P.
    static constexpr int P = Precision<T>::P;
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DelayNetworks, SampleTypes);

TEST(Delayline, LengthRules)
{
    qelcDelayline<float, 0> line;
    line.setLength(0);
    EXPECT_EQ(line.inline_process(0.25f), 0.25f);

    // A negative length counts by its magnitude, so -3 behaves as 3. The first three outputs are
    // the cleared line, then the input returns three steps late: the 1 sent first comes out on the
    // fourth call.
    line.setLength(-3);
    EXPECT_EQ(line.length, 3);
    std::vector<float> out;
    for (int i = 1; i <= 6; ++i) out.push_back(line.inline_process(float(i)));
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 1, 2, 3}));

    line.setLength(1);
    // This call only puts 7 into the one-sample line, so its result is ignored; the next call must
    // hand 7 back while storing 8.
    line.inline_process(7.0f);
    EXPECT_EQ(line.inline_process(8.0f), 7.0f);
}

TYPED_TEST(DelayNetworks, ReverbLineSizesAndSpread)
{
    using T = TypeParam;
    constexpr int P = TestFixture::P;
    qelcReverbchannel<T, P> reverb;
    reverb.setup(T(44100), T(1), T(0));
    // At 44100 and no spread, a comb's size is its read distance plus 40, for example 1116 + 40 =
    // 1156. That margin leaves room for the spread to move the read position outwards.
    const int combSizes[8] = {1156, 1228, 1317, 1396, 1462, 1531, 1597, 1657};
    const int combTable[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int allpassSizes[4] = {596, 481, 381, 265};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(reverb.combs[i]->size, combSizes[i]);
        EXPECT_EQ(reverb.combs[i]->readDistance(), combTable[i]);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reverb.allpasses[i]->size, allpassSizes[i]);

    // Full spread moves even combs 20 samples further away and odd ones 20 closer: 1116 + 20 =
    // 1136 and 1188 - 20 = 1168.
    reverb.setup(T(44100), T(1), T(1));
    EXPECT_EQ(reverb.combs[0]->readDistance(), 1136);
    EXPECT_EQ(reverb.combs[1]->readDistance(), 1168);

    // The base distance scales with the rate, but the spread only with its square root. Twice the
    // rate gives 2 * 1116 = 2232 plus 20 * 1.414 = 28.28, cut to 2260, while the size is 2232 + 40
    // = 2272.
    reverb.setup(T(88200), T(1), T(1));
    EXPECT_EQ(reverb.combs[0]->size, 2272);
    EXPECT_EQ(reverb.combs[0]->readDistance(), 2260);
}

TYPED_TEST(DelayNetworks, ReverbFeedbackLimits)
{
    using T = TypeParam;
    qelcReverbchannel<T, TestFixture::P> reverb;
    reverb.setup(T(44100), T(0), T(0));
    EXPECT_NEAR(reverb.feedback, T(0.05), 1e-7);
    reverb.setLength(T(1));
    EXPECT_NEAR(reverb.feedback, T(0.3), 1e-7);
    // Length 1 gives 0.3, yet length 4 gives 0.95 rather than four times as much. Holding the
    // feedback below 1 is what lets the loops die away.
    reverb.setLength(T(4));
    EXPECT_NEAR(reverb.feedback, T(0.95), 1e-7);
    // Not a number must not reach the feedback, since it would then circulate in the lines for
    // good; the value still reads 0.95, as after the call before.
    reverb.setLength(T(NAN));
    EXPECT_NEAR(reverb.feedback, T(0.95), 1e-7);
    EXPECT_EQ(reverb.combs[0]->readDistance(), 1116);  // delays unchanged
}

TYPED_TEST(DelayNetworks, ReverbFirstEchoAtShortestComb)
{
    using T = TypeParam;
    constexpr int P = TestFixture::P;
    qelcReverbchannel<T, P> reverb;
    reverb.setup(T(44100), T(1), T(0));

    // A separate filter with its own history supplies the expected damping. Its first answer to an
    // impulse is enough, because at the first echo only one non-zero sample has come round the
    // shortest comb.
    qelcGenfilter<T, P> damping;
    damping.setupLP(T(44100), T(15000), T(0.7));
    const T firstDamped = damping.inline_process_2nd_denorm(T(1), 0);

    std::vector<T> out(1200);
    for (size_t i = 0; i < out.size(); ++i) out[i] = reverb.inline_process(i == 0 ? T(1) : T(0));
    // Exact zeros up to sample 1115 show that no dry signal leaks through. The next comb answers
    // at 1188, so sample 1116 belongs to the shortest comb alone.
    for (int i = 0; i < 1116; ++i) ASSERT_EQ(out[i], T(0)) << i;
    const T g = reverb.feedback;
    EXPECT_NEAR(out[1116], g * g * firstDamped, 1e-6);
}

TYPED_TEST(DelayNetworks, ReverbStaysInsideItsLinesAtHighRates)
{
    using T = TypeParam;
    for (double rate : {44100.0, 96000.0, 192000.0, 384000.0}) {
        for (T spreadArg : {T(0), T(1)}) {
            qelcReverbchannel<T, TestFixture::P> reverb;
            reverb.setup(T(rate), T(3), spreadArg);
            reverb.setModulationLin10(T(10));
            // The spread grows with this factor. At 384000 it is about 2.95, so the spread reaches
            // 59 samples, more than the 40 spare ones seen at 44100; the size check below fails if
            // the lines do not grow to match.
            const T s = std::sqrt(T(rate) / T(44100));
            for (int i = 0; i < 8; ++i) {
                const auto& line = *reverb.combs[i];
                const int sign = (i % 2 == 0) ? 1 : -1;
                EXPECT_LE(line.readDistance(), line.size);
                // The sum is formed first and cut to an integer afterwards, and the order matters
                // for odd combs: 2376 - 28.28 becomes 2347, whereas cutting the spread first would
                // give 2348.
                EXPECT_EQ(line.readDistance(), int(T(sign) * T(20) * spreadArg * s + reverb.combBase[i])) << rate;
            }
            T energy = 0;
            // A tenth of a second is 4410 samples at 44100, well past the shortest comb's 1116, so
            // echoes have come back and the energy check can tell a working network from a silent
            // one.
            for (int n = 0; n < int(rate) / 10; ++n) {
                const T y = reverb.inline_process_modulation(n % 1000 == 0 ? T(1) : T(0));
                ASSERT_TRUE(std::isfinite(y));
                energy += y * y;
            }
            EXPECT_GT(energy, T(0));
        }
    }
}

TYPED_TEST(DelayNetworks, ReverbModulationSetsVibratoUpOnce)
{
    using T = TypeParam;
    qelcReverbchannel<T, TestFixture::P> reverb;
    reverb.setup(T(44100), T(1), T(0));
    EXPECT_FALSE(reverb.vibrato.isSetUp);
    reverb.setModulationLin10(T(4));
    ASSERT_TRUE(reverb.vibrato.isSetUp);
    // An amount of 4 acts as a depth of 2, giving 0.06 * 2 / 1.6 = 0.075; an amount of 8 doubles
    // that to 0.15.
    EXPECT_NEAR(reverb.vibrato.modulationIndex, T(0.06) * T(2) / T(1.6), 1e-6);
    // A marker written straight into the vibrato's state. It has to survive the second call, which
    // may change the depth but not disturb the running buffer.
    reverb.vibrato.writePosition[0] = 17;
    reverb.setModulationLin10(T(8));
    EXPECT_EQ(reverb.vibrato.writePosition[0], 17);  // depth only, no new set-up
    EXPECT_NEAR(reverb.vibrato.modulationIndex, T(0.06) * T(4) / T(1.6), 1e-6);
}

TYPED_TEST(DelayNetworks, VibratoAtSpeedZeroIsAConstantDelay)
{
    using T = TypeParam;
    constexpr int P = TestFixture::P;
    qelcVibrato<T, P> vibrato;
    VIBRATO_SET record;
    record.speedHz = 0.0f;
    record.depth = 5.0f;
    vibrato.setup(T(44100), record);
    const T expectedDelay = T(0.45) * T(vibrato.bufferLength) * vibrato.modulationIndex;

    // The phase of a 1 kHz sine after the vibrato, against the same sine through the
    // two anti-alias filters, gives the delay; it must not move over time.
    const double rate = 44100, hz = 1000;
    std::vector<T> in(44100), wet(in.size()), dry(in.size());
    qelcGenfilter<T, P> a, b;
    a.setupAA(T(rate));
    b.setupAA(T(rate));
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = T(std::sin(2 * M_PI * hz * double(i) / rate));
        wet[i] = vibrato.inline_process(in[i], 0);
        dry[i] = b.inline_process_2nd_denorm(a.inline_process_2nd_denorm(in[i], 0), 0);
    }
    // Compares the phase of the tone in both signals over 4410 samples, exactly 100 cycles of 1
    // kHz, so the window cuts no cycle short. The phase of dry over wet is the wet signal's lag; a
    // lag of a quarter turn means 44.1 / 4 = 11.025 samples.
    auto delayOver = [&](size_t start) {
        const auto w = qvdsp::toneAt(wet.data() + start, 4410, hz, rate);
        const auto d = qvdsp::toneAt(dry.data() + start, 4410, hz, rate);
        double phase = std::arg(d / w);
        if (phase < 0) phase += 2 * M_PI;
        return phase / (2 * M_PI * hz) * rate;  // samples, modulo one period
    };
    // Phase cannot tell one cycle from the next, so the expected delay is also reduced modulo the
    // 44.1-sample period before the two are compared.
    const double period = rate / hz;
    const double early = delayOver(4410), late = delayOver(30000);
    EXPECT_NEAR(early, late, 1e-3);
    EXPECT_NEAR(early, std::fmod(double(expectedDelay), period), 0.2);
}

TYPED_TEST(DelayNetworks, VibratoWithoutDepthOnlyFilters)
{
    using T = TypeParam;
    constexpr int P = TestFixture::P;
    qelcVibrato<T, P> vibrato;
    VIBRATO_SET record;
    record.speedHz = 3.0f;
    record.depth = 0.0f;
    vibrato.setup(T(44100), record);
    // Two separate filters are needed, since each keeps its own history. With zero depth the sweep
    // still has a speed but nothing to move, and the output must equal the input passed through
    // both in series.
    qelcGenfilter<T, P> a, b;
    a.setupAA(T(44100));
    b.setupAA(T(44100));
    for (int i = 0; i < 2000; ++i) {
        const T x = T(std::sin(0.05 * i));
        const T expected = b.inline_process_2nd_denorm(a.inline_process_2nd_denorm(x, 0), 0);
        ASSERT_NEAR(vibrato.inline_process(x, 0), expected, 1e-6) << i;
    }
}

TYPED_TEST(DelayNetworks, DepthsOutsideTheirRangeNeverReadOutsideTheBuffer)
{
    using T = TypeParam;
    constexpr int P = TestFixture::P;
    const T inf = std::numeric_limits<T>::infinity();
    const T depths[] = {std::numeric_limits<T>::quiet_NaN(), inf, -inf, T(1e30), T(-1e30), T(-5), T(400)};
    for (bool tube : {false, true}) {
        for (T depth : depths) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth << (tube ? " tube" : ""));
            // From the record (a stored depth) and set in place (the reverb's control).
            qelcVibrato<T, P> stored, inPlace;
            VIBRATO_SET record;
            record.speedHz = 3.0f;
            record.depth = static_cast<float>(depth);
            record.tubeShape = tube ? 2006 : 0;
            stored.setup(T(44100), record);
            // The second object starts from an ordinary depth, so the extreme value reaches it
            // only through the setter. This covers a path that the checks made during set-up could
            // miss.
            record.depth = 2.0f;
            inPlace.setup(T(44100), record);
            inPlace.setDepthInPlace(depth);
            for (int i = 0; i < 20000; ++i) {
                const T x = T(std::sin(0.02 * i));
                for (qelcVibrato<T, P>* v : {&stored, &inPlace}) {
                    const T y = v->inline_process(x, i & 1);
                    ASSERT_TRUE(std::isfinite(y)) << i;
                    // Being finite is not enough, because a stray read can return a finite but
                    // meaningless number; the size limit catches that too. The tube shape gets a
                    // wider limit than the plain one.
                    ASSERT_LT(std::fabs(y), tube ? T(300) : T(4)) << i;
                }
            }
        }
    }
    for (T amount : depths) {
        for (double rate : {44100.0, 192000.0}) {
            qelcReverbchannel<T, P> reverb;
            reverb.setup(T(rate), T(2), T(1));
            // The valid amount first brings the vibrato into its set-up state, so the extreme
            // amount that follows takes the depth-only route.
            reverb.setModulationLin10(T(3));
            reverb.setModulationLin10(amount);
            for (int n = 0; n < 20000; ++n) {
                const T y = reverb.inline_process_modulation(n % 1000 == 0 ? T(1) : T(0));
                ASSERT_TRUE(std::isfinite(y)) << amount << " at " << rate << " sample " << n;
                ASSERT_LT(std::fabs(y), T(100)) << amount << " at " << rate << " sample " << n;
            }
        }
    }
}

TYPED_TEST(DelayNetworks, VibratoTubeShapeIsAsymmetricAndStaysBounded)
{
    using T = TypeParam;
    qelcVibrato<T, TestFixture::P> vibrato;
    VIBRATO_SET record;
    record.speedHz = 2.0f;
    record.depth = 20.0f;
    record.tubeShape = 2006;
    vibrato.setup(T(48000), record);
    float peak = 0, sum = 0;
    for (int i = 0; i < 256; ++i) {
        peak = std::max(peak, std::fabs(vibrato.lfoTable.table[i]));
        sum += vibrato.lfoTable.table[i];
    }
    // The tube curve is scaled so that its largest magnitude over the 256 entries is 1, which
    // keeps the sweep's reach in the hands of modulationIndex.
    EXPECT_NEAR(peak, 1.0f, 1e-6f);
    EXPECT_EQ(vibrato.modulationIndex, T(1));
    for (int i = 0; i < 48000; ++i) {
        const T y = vibrato.inline_process(T(std::sin(0.01 * i)), i & 1);
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_LT(std::fabs(y), T(50));
    }
}

TYPED_TEST(DelayNetworks, PhaserTemplateThreeDelaysFeedback)
{
    using T = TypeParam;
    qelcPhaser<T, TestFixture::P> phaser;
    PHASER_SET record;
    qelcPhaser<T, TestFixture::P>::loadTemplate(3, record);
    phaser.setup(T(44100), record);
    ASSERT_TRUE(phaser.feedbackDelay[0] && phaser.feedbackDelay[1]);
    // The line holds one second of samples whatever the delay, so its length equals the rate, here
    // and after the change to 96000.
    EXPECT_EQ(phaser.feedbackDelay[0]->length, 44100);
    const auto& line = *phaser.feedbackDelay[0];
    // The write index may already have wrapped while the read index has not. Adding the length
    // before the remainder keeps the value non-negative: write 10 and read 42611 give -42601 +
    // 44100 = 1499.
    EXPECT_EQ((line.writeIndex - line.readIndex + line.length) % line.length, 1499);

    // The lines follow a rate change.
    phaser.setup(T(96000), record);
    EXPECT_EQ(phaser.feedbackDelay[1]->length, 96000);
    // A zero delay must release the line, not keep one of length zero, so the pointer itself tells
    // whether the feedback is delayed.
    record.feedbackDelayMs = 0.0f;
    phaser.setup(T(96000), record);
    EXPECT_FALSE(phaser.feedbackDelay[0]);
}

TYPED_TEST(DelayNetworks, PhaserSweepChangesRebuildTheTablesWithoutAllocating)
{
    using T = TypeParam;
    QV_NEEDS_ALLOCATION_COUNTER();
    qelcPhaser<T, TestFixture::P> phaser;
    PHASER_SET record;
    qelcPhaser<T, TestFixture::P>::loadTemplate(0, record);
    phaser.setup(T(44100), record);
    // Read before the setters run and compared at the end. Without it, setters that did nothing
    // would also pass the allocation check.
    const T before = phaser.sweepTable.lookupUpValue(T(1), 0);
    const qvtest::AllocationCount count = qvtest::countAllocations([&] {
        phaser.setType(1, true);
        phaser.setLinear(false, true);
        phaser.setFromHz(T(300), true);
        phaser.setToHz(T(3000), true);
    });
    EXPECT_EQ(count.allocations, 0);
    EXPECT_EQ(count.frees, 0);
    EXPECT_NE(phaser.sweepTable.lookupUpValue(T(1), 0), before);
}

TYPED_TEST(DelayNetworks, PhaserDefaultsAndLimits)
{
    using T = TypeParam;
    qelcPhaser<T, TestFixture::P> phaser;
    PHASER_SET record;
    qelcPhaser<T, TestFixture::P>::loadTemplate(0, record);
    phaser.setup(T(44100), record);
    EXPECT_NEAR(phaser.fromNorm, T(100) / T(22050), 1e-7);
    EXPECT_NEAR(phaser.feedback, T(0.1), 1e-7);
    EXPECT_NEAR(phaser.dry, T(0.9), 1e-6);
    // At phase 0 the sweep stands midway between its two normalised frequencies, and the table
    // already holds the first-order allpass coefficient (1 - c) / (1 + c) for that point, not the
    // frequency.
    const T c = phaser.fromNorm + (phaser.toNorm - phaser.fromNorm) * T(0.5);
    EXPECT_NEAR(phaser.sweepTable.lookupUpValue(T(0), 0), (T(1) - c) / (T(1) + c), 1e-6);

    // A feedback of 12 lies past the end of the 0 to 10 scale and is held at 0.95, where a tenth
    // per unit would give 1.2 and a growing loop.
    record.feedbackLin10 = 12.0f;
    record.mixLin10 = 10.0f;
    record.stereoLin10 = 10.0f;
    phaser.setup(T(44100), record);
    EXPECT_NEAR(phaser.feedback, T(0.95), 1e-6);
    EXPECT_EQ(phaser.dry, T(0));
    // Full stereo puts channel 1 a quarter cycle behind channel 0. From phase 0 that would be
    // -1.571, so it wraps to about 4.712 and stays non-negative.
    EXPECT_NEAR(phaser.lfoPhase[1], T(6.283185f) - T(1.5707963), 1e-5);
}

TYPED_TEST(DelayNetworks, PhaserWithoutDepthIsIdentity)
{
    using T = TypeParam;
    qelcPhaser<T, TestFixture::P> phaser;
    PHASER_SET record;
    qelcPhaser<T, TestFixture::P>::loadTemplate(2, record);
    record.mixLin10 = 0.0f;
    for (int type : {0, 1, 7}) {
        record.type = type;
        phaser.setup(T(44100), record);
        phaser.updateChannelCount(2);
        for (int i = 0; i < 3000; ++i) {
            const T x = T(std::sin(0.013 * i));
            // Equality is exact on purpose: at zero mix the wet path may not add even a rounding
            // error, whichever type is chosen.
            ASSERT_EQ(phaser.inline_process(x, i & 1), x);
        }
    }
}

TYPED_TEST(DelayNetworks, PhaserWetChainWithFixedCoefficientIsFlat)
{
    using T = TypeParam;
    qelcPhaser<T, TestFixture::P> phaser;
    PHASER_SET record;
    qelcPhaser<T, TestFixture::P>::loadTemplate(0, record);
    // Equal ends hold the sweep at one frequency, so the allpass chain has fixed coefficients and
    // passes every tone at equal level. Feedback or a dry share would each bring peaks or dips,
    // hence the settings of 0 and 10 below.
    record.fromHz = 700.0f;
    record.toHz = 700.0f;
    record.feedbackLin10 = 0.0f;
    record.mixLin10 = 10.0f;
    const double rate = 44100;
    for (double hz : {100.0, 1000.0, 5000.0, 15000.0}) {
        phaser.setup(T(rate), record);
        std::vector<T> y(22050);
        for (size_t i = 0; i < y.size(); ++i) y[i] = phaser.inline_process(T(std::sin(2 * M_PI * hz * double(i) / rate)), 0);
        EXPECT_NEAR(qvdsp::toDb(qvdsp::amplitudeAt(y, 11025, hz, rate)), 0.0, 0.01) << hz;
    }
}

TYPED_TEST(DelayNetworks, PhaserMonoThenStereoRederivesPhase)
{
    using T = TypeParam;
    qelcPhaser<T, TestFixture::P> phaser;
    PHASER_SET record;
    qelcPhaser<T, TestFixture::P>::loadTemplate(2, record);
    phaser.setup(T(44100), record);
    phaser.updateChannelCount(1);
    // Only channel 0 runs here, so channel 1's phase falls behind. Going back to two channels must
    // derive it again from channel 0: at stereo 5 it lies an eighth of a cycle, about 0.785,
    // behind.
    for (int i = 0; i < 1000; ++i) phaser.inline_process(T(0.1), 0);
    phaser.updateChannelCount(2);
    T expected = phaser.lfoPhase[0] - T(5) * T(0.1) * T(0.5) * T(6.283185f) * T(0.5);
    if (expected < 0) expected += T(6.283185f);
    EXPECT_NEAR(phaser.lfoPhase[1], expected, 1e-5);
}

}  // namespace

// The block forms answer, sample for sample and bit for bit, what the
// per-sample steps answer, whether a block fits behind the read positions or
// is too long for them (and runs sample by sample), across wrap-arounds.
TYPED_TEST(DelayNetworks, BlockFormsMatchThePerSampleSteps)
{
    using T = TypeParam;
    constexpr int P = TestFixture::P;
    constexpr int kBlock = qelcReverbchannel<T, P>::kBlock;
    std::vector<T> x(20000);
    uint32_t seed = 12345;
    for (size_t i = 0; i < x.size(); ++i) {
        // Unsigned arithmetic wraps by definition, so the noise is the same on every run. The top
        // 24 bits, scaled and centred, give values from -0.1 up to just under 0.1.
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
        x[i] = static_cast<T>(0.5 * std::sin(0.013 * static_cast<double>(i)) * std::exp(-0.0002 * (i % 7000)) + noise);
    }
    // One round of these sizes covers 316 samples, so block edges fall at changing places relative
    // to the lines' wrap points. The 20000 samples are 63 rounds plus 92, which cuts the final 37
    // to 27.
    const int sizes[] = {1, 64, 37, 64, 5, 64, 64, 17};
    const auto blocks = [&](auto run) {
        for (size_t start = 0, k = 0; start < x.size(); ++k) {
            const int n = std::min<int>(sizes[k % 8], static_cast<int>(x.size() - start));
            run(static_cast<int>(start), n);
            start += static_cast<size_t>(n);
        }
    };
    // A failed ASSERT leaves only this lambda, so the first differing sample is reported once and
    // the comparisons after it still run.
    const auto same = [](const std::vector<T>& a, const std::vector<T>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i;
    };

    // Plain lines, one longer than every block and one shorter than most.
    for (int length : {300, 20}) {
        qelcDelayline<T, P> a, b;
        a.setLength(length);
        b.setLength(length);
        // The delays are 297 and 17. With 17, a block of 37 or 64 needs samples that the same
        // block has just written, which a plain copy of old contents would get wrong.
        a.setDelay(length - 3);
        b.setDelay(length - 3);
        std::vector<T> one(x.size()), many(x.size());
        for (size_t i = 0; i < x.size(); ++i) one[i] = a.inline_process(x[i]);
        blocks([&](int s, int n) { b.processBlock(&x[s], &many[s], n); });
        same(one, many);
    }

    // Reverb networks at two rates, with and without their vibrato, on channel 1's spread.
    for (T rate : {T(44100), T(176400)}) {
        qelcReverbchannel<T, P> a, b;
        a.setup(rate, T(2.5), T(1));
        b.setup(rate, T(2.5), T(1));
        a.setModulationLin10(T(7));
        b.setModulationLin10(T(7));
        std::vector<T> one(x.size()), many(x.size());
        for (size_t i = 0; i < x.size(); ++i) one[i] = a.inline_process_modulation(x[i]);
        blocks([&](int s, int n) { b.processModulationBlock(&x[s], &many[s], n); });
        same(one, many);
        // Neither object is set up again, so this pass starts from what the modulated pass left
        // behind. It therefore also shows that both forms ended with matching histories.
        for (size_t i = 0; i < x.size(); ++i) one[i] = a.inline_process(x[i]);
        blocks([&](int s, int n) { b.processBlock(&x[s], &many[s], n); });
        same(one, many);
    }

    // A vibrato's two channels side by side, against each channel alone.
    qelcVibrato<T, P> a, b;
    VIBRATO_SET wobble;
    wobble.speedHz = 1.342f;
    wobble.depth = 4.5f;
    a.setup(T(44100), wobble);
    b.setup(T(44100), wobble);
    a.matchChannels(2, T(0.75));
    b.matchChannels(2, T(0.75));
    std::vector<T> left(x.size()), right(x.size()), blockLeft(x.size()), blockRight(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        left[i] = a.inline_process(x[i], 0);
        // The second channel gets the negated input, so swapped or shared channel histories show
        // up as a difference.
        right[i] = a.inline_process(-x[i], 1);
    }
    std::vector<T> negated(x.size());
    for (size_t i = 0; i < x.size(); ++i) negated[i] = -x[i];
    blocks([&](int s, int n) {
        qelcVibrato<T, P>::processBlocks(b, 0, &x[s], &blockLeft[s], b, 1, &negated[s], &blockRight[s], n);
    });
    same(left, blockLeft);
    same(right, blockRight);

    // Two vibratos of different depths, each on both channels, side by side.
    qelcVibrato<T, P> c, d, e, f;
    VIBRATO_SET shallow = wobble;
    shallow.depth = 1.5f;
    c.setup(T(44100), wobble);
    d.setup(T(44100), shallow);
    e.setup(T(44100), wobble);
    f.setup(T(44100), shallow);
    for (auto* v : {&c, &d, &e, &f}) v->matchChannels(2, T(0.75));
    std::vector<T> scaled(x.size());
    for (size_t i = 0; i < x.size(); ++i) scaled[i] = T(0.3) * x[i];
    // The block form works in place: these arrays start as the four inputs and are overwritten
    // with the outputs, so the per-sample results must be computed from the untouched x, negated
    // and scaled. The inputs differ within each vibrato, which exposes mixed-up lanes.
    std::vector<T> one[4], many[4] = {x, negated, scaled, x};
    for (auto& o : one) o.resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        one[0][i] = c.inline_process(x[i], 0);
        one[1][i] = c.inline_process(negated[i], 1);
        one[2][i] = d.inline_process(scaled[i], 0);
        one[3][i] = d.inline_process(x[i], 1);
    }
    blocks([&](int s, int n) {
        qelcVibrato<T, P>::processBlockPairs(e, &many[0][s], &many[1][s], f, &many[2][s], &many[3][s], n);
    });
    for (int k = 0; k < 4; ++k) same(one[k], many[k]);
    static_assert(kBlock == 64, "the sizes above reach the longest block");
}
