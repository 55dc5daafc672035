// The delay and reverb modules in both engines: delay laws, tap tempo,
// reverb feedback and pre-delay, echo, gains, and handlers that allocate nothing.
#include "product/modules/delay/delay.h"
#include "product/modules/delay/fx_02.h"
#include "product/modules/delay/reverb_2.h"
#include "product/modules/delay/stereo_delay.h"
#include "tests/product/modules/dynamics/qvEffectTestSupport.h"
#include "tests/support/qvAllocationCounter.h"

#include <cmath>
#include <limits>
#include <random>

using namespace qvtest_fx;

namespace {

// The samples are drawn in double and narrowed to float for both element types, so one seed gives
// the two engines numerically the same signal.
template <typename T>
std::vector<T> noise(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<T> x(n);
    for (T& v : x) v = static_cast<T>(static_cast<float>(u(random)));
    return x;
}

// A single 1 at sample 0, so a peak's index in the output is directly its delay in samples. n must
// be at least 1, because the first element is written unconditionally.
template <typename T>
std::vector<T> impulse(size_t n)
{
    std::vector<T> x(n, T(0));
    x[0] = T(1);
    return x;
}

// Index of the largest magnitude in [from, to), with the end clamped to the signal's length. The
// strict comparison keeps the earliest of equal peaks, and an empty range answers from itself.
template <typename T>
size_t loudest(const std::vector<T>& y, size_t from, size_t to)
{
    size_t best = from;
    for (size_t n = from; n < to && n < y.size(); ++n)
        if (std::fabs(y[n]) > std::fabs(y[best])) best = n;
    return best;
}

// Feeds raw record bytes to the module as a stored preset, then prepares it afresh, so what a test
// runs next follows a prepare that came after the load.
template <typename Unit>
void loadRecord(Unit& unit, const std::vector<unsigned char>& r)
{
    unit.module->OnSetPreset(reinterpret_cast<const char*>(r.data()), static_cast<int>(r.size()));
    unit.module->unprepare();
    unit.module->prepare();
}

// The offset is in bytes and offset + 4 must lie within the record, since nothing is checked here.
// Copying the bytes avoids any alignment demand on the offset.
void putFloat(std::vector<unsigned char>& r, size_t offset, float v) { std::memcpy(r.data() + offset, &v, 4); }

template <typename E>
class Delays : public ::testing::Test {
public:
    // Makes the engine number reachable as TestFixture::Q in the test bodies: 0 is the engine
    // whose fixed sample counts below assume 44.1 kHz.
    static constexpr int Q = E::Q;
};
TYPED_TEST_SUITE(Delays, BothEngines);

// Distance between the write and the read position of a line.
template <typename L>
int lineDelay(const L& line)
{
    // The read position may lie ahead of the write position after a wrap, so a negative difference
    // gets the length added: write 100, read 30970, length 44100 gives -30870 + 44100 = 13230.
    // Equal positions count as a whole line of delay, not as none.
    int d = line.writeIndex - line.readIndex;
    return d <= 0 ? d + line.length : d;
}

// ---------------------------------------------------------------------------
// Multi-tap delay

TYPED_TEST(Delays, MultiTapDistanceAndRepeats)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("delay2");
    auto& m = unit.template as<delay2<T, TestFixture::Q>>();
    m.prepare();
    const int rate = static_cast<int>(kRate<TestFixture::Q>);
    EXPECT_EQ(2, m.tapCount);
    EXPECT_EQ(rate, m.lines[0].length);
    // The factory time is 300 ms, 13230 samples at 44.1 kHz. The left channel's lines start at
    // index 0 and the right channel's at index 4, so these two checks cover the first tap of both.
    EXPECT_EQ(rate * 3 / 10, lineDelay(m.lines[0]));
    EXPECT_EQ(rate * 3 / 10, lineDelay(m.lines[4]));
    float answer = 0;
    // Tap2 cannot be read back here and id 195 is not accepted, and the module must say so by
    // answering false.
    EXPECT_FALSE(m.paramFromCore(qvDelayId::Tap2, answer));
    EXPECT_FALSE(m.paramToCore(195, 1.0f));

    // Without modulation the repeats land at 300 and 600 ms.
    m.paramToCore(qvDelayId::Depth, 0.0f);
    // 0.7 s is long enough to hold the second repeat at 0.6 s.
    const std::vector<T> y = unit.runMono(impulse<T>(static_cast<size_t>(0.7 * rate)));
    // The search starts at sample 100 to pass over the dry impulse at sample 0, and ends at 0.45
    // s, midway between the two repeats, so neither can be taken for the other.
    EXPECT_NEAR(0.3 * rate, static_cast<double>(loudest(y, 100, static_cast<size_t>(0.45 * rate))), 4.0);
    // The second repeat has passed through two lines in series, so it is allowed twice the
    // deviation of the first.
    EXPECT_NEAR(0.6 * rate, static_cast<double>(loudest(y, static_cast<size_t>(0.45 * rate), y.size())), 8.0);

    // With no mix the comparison is exact: the dry gain has to be precisely 1 and the wet share
    // precisely 0, as a rounding difference in one sample would fail it.
    m.paramToCore(qvDelayId::Mix, 0.0f);
    const std::vector<T> x = noise<T>(5000, 1);
    EXPECT_EQ(x, unit.runMono(x));
}

// The multi-tap delay's block roads (both channels together, a channel alone,
// lines shorter than a block) answer its per-sample steps bit for bit: host
// blocks of many lengths, mono and stereo, a deep sweep and hard feedback.
template <typename T, int Q>
void referenceMultiTap(delay2<T, Q>& m, std::vector<std::vector<T>>& x)
{
    const int n = m.tapCount;
    m.processSamples(nullptr, 0, static_cast<int>(x.size()));  // the vibratos take the channel count
    for (size_t i = 0; i < x[0].size(); ++i)
        for (int ch = 0; ch < static_cast<int>(x.size()); ++ch) {
            // A reference into x, so the result written at the end replaces the input in place.
            T& out = x[static_cast<size_t>(ch)][i];
            T s[5];
            // The loop closes over one sample: the input meets the feedback that the previous
            // sample left for this channel.
            s[0] = out + m.feedbackState[ch];
            auto* line = m.lines + (ch == 0 ? 0 : 4);
            // The lines are in series, each fed by the raw output of the one before it. The
            // vibratos therefore need a loop of their own afterwards: applied here, one tap's
            // modulation would also enter the next line.
            for (int l = 0; l < n; ++l) s[l + 1] = line[l].inline_process(s[l]);
            for (int k = 1; k <= n; ++k) s[k] = m.vibratos[k - 1].inline_process(s[k], ch);
            // The gain is applied to the last tap itself, so the scaled value goes both into the
            // feedback and into the wet sum below. Moving this line after the sum would change the
            // last repeat's level.
            s[n] *= m.feedbackGain;
            // Only the stored feedback passes through the tail flush; s[n] goes on to the wet sum
            // as it is.
            m.feedbackState[ch] = qelFlushTail(s[n]);
            T wet = 0;
            // Starts at 0, so the undelayed input plus feedback is also part of the wet sum,
            // weighted by levels[0]. Each tap has its own pair of filters, whose state is kept per
            // channel.
            for (int k = 0; k <= n; ++k)
                wet += m.filters2[k].inline_process_2nd_denorm(
                    m.filters1[k].inline_process_2nd_denorm(s[k] * m.levels[k], ch), ch);
            // Needed only as an argument of the output check; the flag is not looked at here.
            bool blownUp = false;
            out = qvCheckedOutput(out * m.dryGain + wet * m.wetGain, blownUp);
        }
}

TYPED_TEST(Delays, MultiTapBlockRoadsMatchThePerSampleSteps)
{
    using T = typename TypeParam::T;
    // Two identically set units take the same signal, one through processSamples and one through
    // the reference above. They have to be separate because both roads advance the module's own
    // lines, filters and vibratos.
    constexpr int Q = TestFixture::Q;
    const double rate = kRate<Q>;
    const size_t length = static_cast<size_t>(0.5 * rate);
    struct Case {
        int channels;
        float timeMs;  // 0.5 ms: lines shorter than a block
        float depth;
    };
    // Each time and depth runs in stereo and in mono, because the two take different roads. At
    // 44.1 kHz, 0.5 ms is 22 samples, so a block of 64 or more needs samples that the same block
    // has written.
    for (const Case c : {Case{2, 300.0f, 1.5f}, Case{1, 300.0f, 1.5f}, Case{2, 40.0f, 10.0f}, Case{1, 40.0f, 10.0f},
                         Case{2, 0.5f, 10.0f}, Case{1, 0.5f, 10.0f}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.timeMs) + " ms, depth " +
                     std::to_string(c.depth));
        FxUnit<T, Q> blocks("delay2"), steps("delay2");
        for (auto* unit : {&blocks, &steps}) {
            // The channel count is set before prepare and the parameters after it, in the same
            // order on both units, so they start from equal states.
            unit->module->setCurrentProcessingChannels(c.channels);
            unit->module->prepare();
            unit->module->paramToCore(qvDelayId::Time, c.timeMs);
            unit->module->paramToCore(qvDelayId::Depth, c.depth);
            unit->module->paramToCore(qvDelayId::Feedback, 9.0f);
            unit->module->paramToCore(qvDelayId::Mix, 60.0f);
        }
        // A noise burst, a loud tone and silence, so the repeats ring out.
        std::vector<std::vector<T>> x;
        for (int ch = 0; ch < c.channels; ++ch) {
            // The seed differs by channel, so that swapped or mixed channels would show up as a
            // mismatch in the noise part.
            std::vector<T> v = noise<T>(length, 11u + static_cast<unsigned>(ch));
            for (size_t i = 0; i < length; ++i) {
                if (i > length / 4) v[i] = T(0.8 * std::sin(0.03 * static_cast<double>(i)));
                if (i > length / 2) v[i] = T(0);
            }
            x.push_back(std::move(v));
        }
        // Both roads work in place, so the reference gets a copy taken before the blocks overwrite
        // x.
        std::vector<std::vector<T>> expected = x;
        referenceMultiTap(steps.template as<delay2<T, Q>>(), expected);

        // Single samples, odd lengths, 64 and its neighbour 63, and lengths well above it. The
        // list repeats until the signal is used up, and the last block is trimmed to what remains.
        const int sizes[] = {1, 64, 37, 512, 5, 300, 17, 64, 200, 63, 2, 130};
        qelSafeStorage<T> buffers[2];
        for (size_t start = 0, k = 0; start < length; ++k) {
            const int n = std::min<int>(sizes[k % 12], static_cast<int>(length - start));
            // The buffers point straight into x at the current position, so the module's output
            // lands where the comparison reads it.
            for (int ch = 0; ch < c.channels; ++ch) buffers[ch].attach(x[static_cast<size_t>(ch)].data() + start, n);
            blocks.module->processSamples(buffers, n, c.channels);
            start += static_cast<size_t>(n);
        }
        // The memory belongs to the vectors in x, so the buffers let go of it before either goes
        // out of scope.
        for (auto& b : buffers) b.attach(nullptr, 0);
        for (int ch = 0; ch < c.channels; ++ch) {
            // Input is zero in the second half, so sound there can only be repeats. Without this
            // check two silent outputs would also count as a match.
            EXPECT_GT(peakOf(x[static_cast<size_t>(ch)], length / 2 + 100), 1e-3);
            for (size_t i = 0; i < length; ++i)
                ASSERT_EQ(expected[static_cast<size_t>(ch)][i], x[static_cast<size_t>(ch)][i])
                    << "channel " << ch << " sample " << i;
        }
    }
}

// Stands in for the module's clock, in milliseconds: a test moves time by assigning to it and
// never has to wait.
int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }

TEST(MultiTapDelay, TapTempoMovesHalfwayTowardTheInterval)
{
    FxUnit<float, 0> unit("delay2");
    auto& m = unit.as<delay2<float, 0>>();
    m.prepare();
    m.clock = &fakeClock;
    fakeNow = 100000;
    EXPECT_TRUE(m.paramToCore(qvDelayId::TapTempo, true));
    // The first tap has no earlier one to measure from, so it leaves the factory 300 ms.
    EXPECT_EQ(300.0f, unit.readFloat(qvDelayId::Time));
    fakeNow += 400;
    m.paramToCore(qvDelayId::TapTempo, true);
    // The new time is the mean of the old time and the interval: (300 + 400) / 2 = 350 ms, which
    // at 44.1 kHz is 15435 samples.
    EXPECT_EQ(350.0f, unit.readFloat(qvDelayId::Time));
    EXPECT_EQ(15435, lineDelay(m.lines[0]));
    fakeNow += 400;
    m.paramToCore(qvDelayId::TapTempo, true);
    // Another 400 ms interval again covers half the remaining distance: (350 + 400) / 2 = 375.
    EXPECT_EQ(375.0f, unit.readFloat(qvDelayId::Time));
    fakeNow += 1000;
    m.paramToCore(qvDelayId::TapTempo, true);
    // An interval of 1000 ms leaves the time alone; averaging it in would have given 687.5.
    EXPECT_EQ(375.0f, unit.readFloat(qvDelayId::Time));
    // A clock that steps back gives a negative interval: the time moves down, never
    // below one sample.
    fakeNow -= 5000;
    m.paramToCore(qvDelayId::TapTempo, true);
    // The resulting time is not pinned to a figure. What must hold is that the line agrees with
    // the time read back, truncated to samples and at least 1.
    EXPECT_EQ(lineDelay(m.lines[0]), std::max(1, static_cast<int>(unit.readFloat(qvDelayId::Time) * 44.1f)));
}

// A stored feedback above 10 would give a loop gain above 1: the loop stays bounded.
TYPED_TEST(Delays, FeedbackAboveTenStaysBounded)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> delayUnit("delay2");
    FxUnit<T, TestFixture::Q> echoUnit("fx_02");
    // The records are altered as bytes to get 40 in as a stored feedback, past the parameter
    // handler. It sits at byte 20 in the delay's record and at byte 120 in the echo reverb's.
    std::vector<unsigned char> r = delayUnit.record();
    putFloat(r, 20, 40.0f);
    putFloat(r, 24, 10.0f);
    loadRecord(delayUnit, r);
    r = echoUnit.record();
    putFloat(r, 120, 40.0f);
    putFloat(r, 128, 5.0f);
    loadRecord(echoUnit, r);
    // Both units have the same type and differ only in the module they hold, so the cast back
    // restores exactly the type that was stored.
    for (auto* unit : {static_cast<void*>(&delayUnit), static_cast<void*>(&echoUnit)}) {
        auto& u = *static_cast<FxUnit<T, TestFixture::Q>*>(unit);
        const std::vector<T> y = u.runMono(impulse<T>(static_cast<size_t>(2 * kRate<TestFixture::Q>)));
        // Over two seconds, the first half second is compared with the last. A loop gain above 1
        // would make the repeats grow and the late peak exceed the early one.
        const double early = peakOf(std::vector<T>(y.begin(), y.begin() + y.size() / 4), 0);
        EXPECT_LE(peakOf(y, 3 * y.size() / 4), early + 1e-6);
        // The stored feedback is held at the range's end of 10.
        EXPECT_EQ(10.0f, floatAt(u.record(), u.module->getName() == std::string("delay2") ? 20 : 120));
    }
}

// ---------------------------------------------------------------------------
// Stereo delay

TYPED_TEST(Delays, StereoDelayTimesAndAmbiance)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("stereo_delay");
    auto& m = unit.template as<stereo_delay<T, TestFixture::Q>>();
    m.prepare();
    const double rate = kRate<TestFixture::Q>;
    // The line holds 150 ms, more than the longest time of 100 ms: 6615 samples at 44.1 kHz.
    EXPECT_EQ(static_cast<int>(0.15 * rate), m.delayLine[0].length);
    // The expected gains follow exp(-0.03 * ms): 10 ms gives exp(-0.3) = 0.7408, 50 ms gives
    // exp(-1.5) = 0.2231 and 100 ms gives exp(-3) = 0.0498.
    for (const auto& [ms, gain] : {std::pair{10.0f, 0.7408}, std::pair{50.0f, 0.2231}, std::pair{100.0f, 0.0498}}) {
        m.paramToCore(qvStereoDelayId::DelayLeft, ms);
        EXPECT_NEAR(gain, static_cast<double>(m.ambianceGain[0]), 5e-5) << ms;
    }
    m.paramToCore(qvStereoDelayId::DelayLeft, 10.0f);
    // A time beyond the range is held at its end of 100 ms.
    m.paramToCore(qvStereoDelayId::DelayRight, 1000.0f);
    float back = 0;
    EXPECT_TRUE(m.paramFromCore(qvStereoDelayId::DelayRight, back));
    EXPECT_EQ(100.0f, back);
    // With the ambiance off the delayed impulse must come out at exactly 1, at sample 441 on the
    // left and 4410 on the right at 44.1 kHz.
    m.paramToCore(qvStereoDelayId::Ambiance, false);
    std::vector<std::vector<T>> x{impulse<T>(static_cast<size_t>(0.2 * rate)), impulse<T>(static_cast<size_t>(0.2 * rate))};
    unit.run(x);
    const size_t left = static_cast<size_t>(0.01 * rate);
    EXPECT_EQ(T(1), x[0][left]);
    EXPECT_EQ(T(1), x[1][static_cast<size_t>(0.1 * rate)]);
}

// ---------------------------------------------------------------------------
// Algorithmic reverb

TYPED_TEST(Delays, ReverbFeedbackPreDelayAndDamping)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("reverb_2");
    auto& m = unit.template as<reverb_2<T, TestFixture::Q>>();
    m.prepare();
    const double rate = kRate<TestFixture::Q>;
    EXPECT_NEAR(0.767, static_cast<double>(m.reverbChannels[0].feedback), 1e-3);
    // Computed in float and then truncated, like the module's own count; a product in double could
    // land on the other side of a whole number.
    EXPECT_EQ(static_cast<int>(0.07f * static_cast<float>(rate)), m.preDelayLines[0]->delaySamples());
    if (TestFixture::Q == 0) {
        // A literal count beside the formula: 0.07 * 44100 = 3087.
        EXPECT_EQ(3087, m.preDelayLines[0]->delaySamples());
    }
    EXPECT_NEAR(5250.0, static_cast<double>(m.dampingFilter.frequency), 1e-3);
    // The feedback rises with the length and stops at 0.95, reached near 2137: 2130 is just under
    // the ceiling and 3000 stays on it. This looks at the right channel, the factory value above
    // at the left.
    for (const auto& [length, g] : {std::pair{2137.0f, 0.95}, std::pair{2130.0f, 0.9497}, std::pair{3000.0f, 0.95}}) {
        m.paramToCore(qvReverbId::Length, length);
        EXPECT_NEAR(g, static_cast<double>(m.reverbChannels[1].feedback), 5e-4) << length;
    }

    // The wet path starts after the pre-delay; a mono source leaves two tails.
    m.paramToCore(qvReverbId::Amount, 100.0f);
    std::vector<std::vector<T>> x{impulse<T>(static_cast<size_t>(0.3 * rate)), impulse<T>(static_cast<size_t>(0.3 * rate))};
    unit.run(x);
    const size_t preDelay = static_cast<size_t>(m.preDelayLines[0]->delaySamples());
    // The impulse enters at sample 0, so an exact zero before the pre-delay also shows that no dry
    // signal is left at an amount of 100.
    EXPECT_EQ(0.0, peakOf(std::vector<T>(x[0].begin(), x[0].begin() + preDelay), 0));
    EXPECT_GT(peakOf(x[0], preDelay), 1e-3);
    double difference = 0;
    // Both inputs are the same impulse, so the summed difference can only come from the two
    // channels' networks answering differently.
    for (size_t n = 0; n < x[0].size(); ++n) difference += std::fabs(static_cast<double>(x[0][n] - x[1][n]));
    EXPECT_GT(difference, 1e-2);
}

// ---------------------------------------------------------------------------
// Echo reverb

TYPED_TEST(Delays, EchoTimeAndAmount)
{
    using T = typename TypeParam::T;
    FxUnit<T, TestFixture::Q> unit("fx_02");
    auto& m = unit.template as<fx_02<T, TestFixture::Q>>();
    m.prepare();
    const float rate = static_cast<float>(kRate<TestFixture::Q>);
    EXPECT_EQ(static_cast<int>(rate * 370.0f * 0.001f), m.echoLines[0]->delaySamples());
    if (TestFixture::Q == 0) {
        EXPECT_EQ(16317, m.echoLines[0]->delaySamples());
        // 1102 samples is just under 25 ms at 44.1 kHz, with the fraction cut off.
        EXPECT_EQ(1102, m.preDelayLines[0]->delaySamples());
    }
    EXPECT_NEAR(0.125, static_cast<double>(m.echoAmountGain), 1e-4);
    m.paramToCore(qvEchoReverbId::EchoAmount, -24.0f);
    // The amount halves every 6 units: 2^(-24 / 6) = 0.0625. The usual decibel formula, 10^(-24 /
    // 20) = 0.0631, would miss this tolerance.
    EXPECT_NEAR(0.0625, static_cast<double>(m.echoAmountGain), 1e-5);
    m.paramToCore(qvEchoReverbId::Amount, 0.0f);
    const std::vector<T> x = noise<T>(4000, 2);
    EXPECT_EQ(x, unit.runMono(x));
    // Times beyond the ranges are held at their ends (echo 1..1000 ms, pre-delay 0..100 ms).
    m.paramToCore(qvEchoReverbId::EchoTime, 1e9f);
    EXPECT_EQ(static_cast<int>(rate * 1000.0f * 0.001f), m.echoLines[1]->delaySamples());
    m.paramToCore(qvEchoReverbId::PreDelay, -3000.0f);
    EXPECT_EQ(0, m.preDelayLines[1]->delaySamples());
    // Lines beyond the allocated two seconds are cut there.
    m.resizeLines(m.echoLines, 1e9f);
    EXPECT_EQ(static_cast<int>(rate * 2.0f), m.echoLines[1]->delaySamples());
}

// The reverbs' block roads (both channels together, each channel alone, lines
// read ahead of their inputs) answer what the algorithm's per-sample steps on
// the same blocks give, bit for bit: host blocks of many lengths, mono and
// stereo, echoes longer and shorter than a block, settings that feed the
// networks hard.
template <typename T, int Q>
void referenceEchoReverb(fx_02<T, Q>& m, std::vector<std::vector<T>>& x)
{
    for (size_t i = 0; i < x[0].size(); ++i)
        for (int ch = 0; ch < static_cast<int>(x.size()); ++ch) {
            const T in = x[static_cast<size_t>(ch)][i];
            // The echo from the previous sample is read before it is replaced below, since both
            // the loop input and the wet path need the old value.
            const T e = m.echoState[ch];
            const T looped = m.echoLines[ch]->inline_process(in + e);
            // The loop is line, then filter, then gain, and its result waits one sample in
            // echoState before it re-enters the line.
            m.echoState[ch] = m.echoFeedbackGain * m.echoLoopFilter.inline_process_2nd_denorm(looped, ch);
            // Only the input goes through the pre-delay. The echo joins after it, so its timing
            // does not depend on the pre-delay setting.
            const T v = m.preDelayLines[ch]->inline_process(in) + m.echoAmountGain * e;
            T c = m.reverbChannels[ch].inline_process(v);
            // The filters run in series after the network, and each keeps a separate state for
            // each channel.
            for (auto* f : {&m.characterFilter1, &m.characterFilter2, &m.characterFilter3})
                c = f->inline_process_2nd_denorm(c, ch);
            bool blownUp = false;
            x[static_cast<size_t>(ch)][i] = qvCheckedOutput(in * m.dryGain + c * m.wetGain, blownUp);
        }
}

// The same scheme without an echo loop: pre-delay, modulated network, three character filters and
// the damping filter last, then the dry and wet mix.
template <typename T, int Q>
void referenceReverb(reverb_2<T, Q>& m, std::vector<std::vector<T>>& x)
{
    for (size_t i = 0; i < x[0].size(); ++i)
        for (int ch = 0; ch < static_cast<int>(x.size()); ++ch) {
            const T in = x[static_cast<size_t>(ch)][i];
            T c = m.reverbChannels[ch].inline_process_modulation(m.preDelayLines[ch]->inline_process(in));
            for (auto* f : {&m.characterFilter1, &m.characterFilter2, &m.characterFilter3, &m.dampingFilter})
                c = f->inline_process_2nd_denorm(c, ch);
            bool blownUp = false;
            x[static_cast<size_t>(ch)][i] = qvCheckedOutput(in * m.dryGain + c * m.wetGain, blownUp);
        }
}

TYPED_TEST(Delays, ReverbBlockRoadsMatchThePerSampleSteps)
{
    using T = typename TypeParam::T;
    constexpr int Q = TestFixture::Q;
    const double rate = kRate<Q>;
    const size_t length = static_cast<size_t>(0.6 * rate);
    struct Case {
        const char* module;
        int channels;
        float echoMs;    // 0: the factory echo
        bool monoFirst;  // a stretch on the left channel alone before (the networks then run out of step)
    };
    // An echo of 0.2 ms is 8 samples at 44.1 kHz, so most blocks are longer than the line and read
    // echoes of their own input.
    for (const Case& c : {Case{"fx_02", 2, 0, false}, Case{"fx_02", 1, 0, false}, Case{"fx_02", 2, 0.2f, false},
                          Case{"fx_02", 1, 0.2f, false}, Case{"fx_02", 2, 0, true}, Case{"reverb_2", 2, 0, false},
                          Case{"reverb_2", 1, 0, false}, Case{"reverb_2", 2, 0, true}}) {
        SCOPED_TRACE(std::string(c.module) + " channels " + std::to_string(c.channels) + " echo " +
                     std::to_string(c.echoMs) + (c.monoFirst ? " after mono" : ""));
        FxUnit<T, Q> blocks(c.module), steps(c.module);
        for (auto* unit : {&blocks, &steps}) {
            unit->module->setCurrentProcessingChannels(c.channels);
            unit->module->prepare();
            // These three ids are applied to both modules; the branch below adds the settings
            // peculiar to each.
            unit->module->paramToCore(qvReverbId::Amount, 60.0f);
            unit->module->paramToCore(qvReverbId::Length, 2500.0f);
            unit->module->paramToCore(qvReverbId::PreDelay, 3.0f);
            if (std::string(c.module) == "fx_02") {
                auto& m = unit->template as<fx_02<T, Q>>();
                m.paramToCore(qvEchoReverbId::Feedback, 9.0f);
                m.paramToCore(qvEchoReverbId::EchoAmount, 0.0f);
                // The handler would hold the time at 1 ms, or 44 samples at 44.1 kHz; resizing the
                // lines directly gets below that.
                if (c.echoMs > 0) m.resizeLines(m.echoLines, c.echoMs);
            } else {
                unit->module->paramToCore(qvReverbId::Modulation, 10.0f);
            }
        }
        // A noise burst, a loud tone and silence, so the tails ring out.
        std::vector<std::vector<T>> x;
        for (int ch = 0; ch < c.channels; ++ch) {
            std::vector<T> v = noise<T>(length, 7u + static_cast<unsigned>(ch));
            for (size_t i = 0; i < length; ++i) {
                // The first third is noise, the second a tone and the last silence.
                if (i > length / 3) v[i] = T(0.8 * std::sin(0.05 * static_cast<double>(i)));
                if (i > 2 * length / 3) v[i] = T(0);
            }
            x.push_back(std::move(v));
        }
        // Each call moves the steps unit on from where the last call left it, so the stretches
        // must be given in the order in which the blocks unit gets them.
        const auto reference = [&](std::vector<std::vector<T>>& y) {
            if (std::string(c.module) == "fx_02")
                referenceEchoReverb(steps.template as<fx_02<T, Q>>(), y);
            else
                referenceReverb(steps.template as<reverb_2<T, Q>>(), y);
        };
        // Only the left channel's lines and network advance during this stretch, so the stereo run
        // that follows starts with the two channels at different positions. Neither unit is
        // prepared again in between.
        if (c.monoFirst) {
            std::vector<std::vector<T>> mono{noise<T>(1001, 3)};
            std::vector<std::vector<T>> monoExpected = mono;
            reference(monoExpected);
            blocks.run(mono, 100);
            ASSERT_EQ(monoExpected, mono);
        }
        std::vector<std::vector<T>> expected = x;
        reference(expected);

        const int sizes[] = {1, 64, 37, 512, 5, 300, 17, 64, 200};
        qelSafeStorage<T> buffers[2];
        for (size_t start = 0, k = 0; start < length; ++k) {
            const int n = std::min<int>(sizes[k % 9], static_cast<int>(length - start));
            for (int ch = 0; ch < c.channels; ++ch) buffers[ch].attach(x[static_cast<size_t>(ch)].data() + start, n);
            blocks.module->processSamples(buffers, n, c.channels);
            start += static_cast<size_t>(n);
        }
        for (auto& b : buffers) b.attach(nullptr, 0);
        for (int ch = 0; ch < c.channels; ++ch) {
            // The input's last third is zero, so this demands a tail that really sounds there and
            // keeps the comparison from passing on silence.
            EXPECT_GT(peakOf(x[static_cast<size_t>(ch)], 2 * length / 3 + 100), 1e-3);
            for (size_t i = 0; i < length; ++i)
                ASSERT_EQ(expected[static_cast<size_t>(ch)][i], x[static_cast<size_t>(ch)][i])
                    << "channel " << ch << " sample " << i;
        }
    }
}

// The time ids only empty and re-size lines allocated at prepare.
TYPED_TEST(Delays, DelayTimeHandlersAllocateNothing)
{
    using T = typename TypeParam::T;
    QV_NEEDS_ALLOCATION_COUNTER();
    struct Case {
        const char* module;
        int id;
    };
    // The ids are given as plain numbers so that one table can serve modules with different id
    // types.
    for (const Case& c : {Case{"fx_02", 70}, Case{"fx_02", 140}, Case{"reverb_2", 140}, Case{"reverb_2", 144},
                          Case{"delay2", 190}, Case{"delay2", 197}, Case{"stereo_delay", 140}, Case{"stereo_delay", 232}}) {
        FxUnit<T, TestFixture::Q> unit(c.module);
        // Prepare is where the lines get their memory, so it runs before counting starts.
        unit.module->prepare();
        const auto count = qvtest::countAllocations([&] {
            // The values run through zero, ordinary times, far too long and negative ones. They go
            // up and then down, so the lines are asked both to grow and to shrink.
            for (float v : {0.0f, 1.0f, 55.5f, 1000.0f, 2000.0f, 1e9f, -7.0f}) unit.module->paramToCore(c.id, v);
        });
        EXPECT_EQ(0, count.allocations) << c.module << " " << c.id;
    }
}

}  // namespace
