// Level modules: gains by the level law, per-block meter decay, the learned
// input peak and the mono and stereo rules.
#include "product/modules/utility/utl_levels.h"
#include "product/modules/utility/utl_levelsBlock.h"
#include "tests/product/modules/utility/qvUtilityTestSupport.h"

#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace qvtest_utl;

template <typename E>
class LevelsTest : public ::testing::Test {};
TYPED_TEST_SUITE(LevelsTest, Engines);

// Runs one block of n samples of value v on every channel.
template <typename U>
void block(U& unit, int channels, int n, double v)
{
    using T = typename U::T;
    std::vector<std::vector<T>> x(static_cast<size_t>(channels), std::vector<T>(static_cast<size_t>(n), T(v)));
    // The block size stays at least 1 even when there is nothing to run. The empty block itself is
    // sent by the direct call below.
    unit.run(x, n > 0 ? n : 1);
    if (n == 0) {
        // Two unattached buffers are enough for the one or two channels used here, and a length of
        // 0 means there are no samples in them to read.
        qelSafeStorage<T> none[2];
        unit.module->processSamples(none, 0, channels);
    }
}

// A block peak above the meter replaces it; a lower one gives 0.9 of the old meter plus 0.1 of the
// peak. Each reading below builds on the meter left by the block before, so the order of the
// blocks matters.
TYPED_TEST(LevelsTest, DefaultPassesTheSignalAndTheMeterFallsATenthPerBlock)
{
    for (const char* name : {"utl_levels", "utl_stereo_levels"}) {
        SCOPED_TRACE(name);
        ToolUnit<TypeParam> unit(name);
        unit.module->prepare();
        for (int id : {qvLevelsId::PeakLeft, qvLevelsId::PeakRight, qvLevelsId::LearnedLeft})
            EXPECT_EQ(unit.readFloat(id), kLowest) << id;

        auto x = qvdsp::sine<typename TypeParam::T>(0.5, 1000.0, unit.rate(), 512);
        const auto original = x;
        std::vector<std::vector<typename TypeParam::T>> io{x, x};
        unit.run(io, 512);
        // At 0 dB the gain is exactly 1, so the output must equal the input bit for bit in value,
        // not just come close.
        EXPECT_EQ(io[0], original);
        EXPECT_EQ(io[1], original);

        block(unit, 2, 256, 1.0);  // full scale
        EXPECT_NEAR(unit.readFloat(qvLevelsId::PeakLeft), 0.0, 1e-6);
        block(unit, 2, 256, 0.0);
        // The meter fell from 1 to 0.9, and 8.656 * ln 0.9 is about -0.91 dB.
        EXPECT_NEAR(unit.readFloat(qvLevelsId::PeakLeft), -0.91, 0.005);
        EXPECT_NEAR(unit.readFloat(qvLevelsId::PeakRight), lawDb(0.9), 1e-4);
        block(unit, 2, 0, 0.0);  // an empty block counts as a silent one
        // A second fall gives 0.9 * 0.9 = 0.81, about -1.82 dB. If the empty block were skipped,
        // the reading would stay at -0.91.
        EXPECT_NEAR(unit.readFloat(qvLevelsId::PeakLeft), -1.82, 0.005);
        // A louder block lifts the meter at once; a quieter one pulls it down by a tenth.
        block(unit, 2, 64, -0.95);
        // The samples are negative, so this also shows that the meter works on absolute values,
        // unlike the learned peak.
        EXPECT_NEAR(unit.readFloat(qvLevelsId::PeakLeft), lawDb(0.95), 1e-4);
        block(unit, 2, 64, 0.25);
        // 0.855 + 0.025 = 0.88, about -1.11 dB.
        EXPECT_NEAR(unit.readFloat(qvLevelsId::PeakLeft), lawDb(0.9 * 0.95 + 0.1 * 0.25), 1e-4);
    }
}

TYPED_TEST(LevelsTest, LearnedPeakTakesOnlyPositiveInputBeforeTheGainAndResetsOn131)
{
    ToolUnit<TypeParam> unit("utl_levels");
    unit.module->prepare();
    block(unit, 2, 256, -0.9);
    EXPECT_EQ(unit.readFloat(qvLevelsId::LearnedLeft), kLowest);  // however loud, negative samples never count
    // A level of -6 dB is a gain of about 0.5, so an input of 0.5 leaves as 0.25. The learned peak
    // must then read about -6 dB for the input and not -12 dB for the output.
    unit.module->paramToCore(qvLevelsId::OutputLevel, -6.0f);
    block(unit, 1, 16, 0.5);
    EXPECT_NEAR(unit.readFloat(qvLevelsId::LearnedLeft), lawDb(0.5), 1e-4);  // the input, not the scaled output
    block(unit, 2, 16, 0.25);
    EXPECT_NEAR(unit.readFloat(qvLevelsId::LearnedLeft), lawDb(0.5), 1e-4);  // only rises
    // Any overload of 131 resets it.
    unit.module->paramToCore(qvLevelsId::ResetLearned, 3);
    EXPECT_EQ(unit.readFloat(qvLevelsId::LearnedLeft), kLowest);
    // A peak is learned again first; otherwise the float form of the reset would have nothing to
    // clear.
    block(unit, 1, 16, 0.25);
    EXPECT_TRUE(unit.module->paramToCore(qvLevelsId::ResetLearned, 7.0f));
    EXPECT_EQ(unit.readFloat(qvLevelsId::LearnedLeft), kLowest);
}

TYPED_TEST(LevelsTest, MonoProcessingCopiesTheFirstMeterToTheSecond)
{
    for (const char* name : {"utl_levels", "utl_stereo_levels"}) {
        SCOPED_TRACE(name);
        ToolUnit<TypeParam> unit(name);
        unit.module->prepare();
        // The meter jumps to 0.8 and then falls to 0.72, 0.658, 0.622 and 0.56. The right reading
        // has to follow through the jump and every fall, although no second channel is handed in.
        for (double v : {0.8, 0.0, 0.1, 0.3, 0.0}) {
            block(unit, 1, 128, v);
            EXPECT_EQ(unit.readFloat(qvLevelsId::PeakRight), unit.readFloat(qvLevelsId::PeakLeft));
        }
    }
}

TYPED_TEST(LevelsTest, LevelsFollowTheLevelLawAndCleanBadValues)
{
    using T = typename TypeParam::T;
    // Each case gives the value written, the value it is held or cleaned to, and the gain exp(dB /
    // 8.656) that follows. -6 gives about 0.5, the upper limit of 32 about 40.3 and the lower
    // limit of -32 about 0.025.
    struct Case {
        float written;
        float readBack;
        double gain;
    };
    const Case cases[] = {
        {-6.0f, -6.0f, std::exp(double(-6.0f / 8.656f))},
        {40.0f, 32.0f, std::exp(double(32.0f / 8.656f))},  // held to the table's range
        {kLowest, -32.0f, std::exp(double(-32.0f / 8.656f))},
        {std::numeric_limits<float>::quiet_NaN(), 0.5f, std::exp(double(0.5f / 8.656f))},
        {std::numeric_limits<float>::infinity(), 0.5f, std::exp(double(0.5f / 8.656f))},
        {std::numeric_limits<float>::denorm_min(), 0.0f, 1.0},
    };
    ToolUnit<TypeParam> unit("utl_levels");
    unit.module->prepare();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_TRUE(unit.module->paramToCore(qvLevelsId::OutputLevel, c.written));
        EXPECT_EQ(unit.readFloat(qvLevelsId::OutputLevel), c.readBack);
        const float raw = getFloat(unit.record(), 0);
        // Comparing bytes tells -0.0 from 0.0, which the equality check on the reading cannot do.
        EXPECT_TRUE(std::memcmp(&raw, &c.readBack, 4) == 0) << "the held value is what the record keeps";
        std::vector<std::vector<T>> x{std::vector<T>(8, T(0.25)), std::vector<T>(8, T(-0.25))};
        unit.run(x);
        // The tolerance grows with the gain because rounding error grows with the size of the
        // output.
        EXPECT_NEAR(x[0][7], 0.25 * c.gain, 1e-6 * c.gain + 1e-12);
        EXPECT_NEAR(x[1][7], -0.25 * c.gain, 1e-6 * c.gain + 1e-12);
    }
    // Only the float value is read: the int and bool forms set 0 dB.
    unit.module->paramToCore(qvLevelsId::OutputLevel, 5);
    EXPECT_EQ(unit.readFloat(qvLevelsId::OutputLevel), 0.0f);
    // A level other than 0 dB is set first, so that the bool form has something to overwrite.
    unit.module->paramToCore(qvLevelsId::OutputLevel, -3.0f);
    unit.module->paramToCore(qvLevelsId::OutputLevel, true);
    EXPECT_EQ(unit.readFloat(qvLevelsId::OutputLevel), 0.0f);
}

TYPED_TEST(LevelsTest, SilencedChannelMeterDecaysToTheLowestValue)
{
    ToolUnit<TypeParam> unit("utl_levels");
    unit.module->prepare();
    block(unit, 2, 64, 1.0);
    block(unit, 2, 64, 0.0);
    EXPECT_LT(unit.readFloat(qvLevelsId::PeakLeft), 0.0f);
    // A fall of a tenth per block takes about 6700 blocks to bring 1.0 to the end of double's
    // normal range, so 20000 leaves room for both sample types. The loop stops as soon as the
    // reading gets there.
    for (int k = 0; k < 20000 && unit.readFloat(qvLevelsId::PeakLeft) != kLowest; ++k) block(unit, 2, 1, 0.0);
    EXPECT_EQ(unit.readFloat(qvLevelsId::PeakLeft), kLowest);
}

TYPED_TEST(LevelsTest, StereoLevelsScaleEachChannelAndPrepareReappliesTheRecord)
{
    using T = typename TypeParam::T;
    ToolUnit<TypeParam> unit("utl_stereo_levels");
    EXPECT_EQ(unit.readFloat(qvLevelsId::OutputLevel), 0.0f);
    EXPECT_EQ(unit.readFloat(qvLevelsId::RightLevel), 0.0f);
    auto bytes = unit.record();
    ASSERT_EQ(bytes.size(), 72u);
    putFloat(bytes, 0, -8.656f);  // gain exp(-1)
    putFloat(bytes, 4, 8.656f);   // gain e
    // The record is loaded before the prepare and no level is set through a parameter, so the
    // gains heard below can only come from the record.
    unit.setRecord(bytes);
    unit.module->prepare();
    std::vector<std::vector<T>> x{std::vector<T>(4, T(0.1)), std::vector<T>(4, T(0.1))};
    unit.run(x);
    // With these gains 0.1 becomes about 0.0368 on the left and 0.2718 on the right.
    EXPECT_NEAR(x[0][3], 0.1 * std::exp(-1.0), 1e-7);
    EXPECT_NEAR(x[1][3], 0.1 * std::exp(1.0), 1e-6);
    // Learned peaks per channel; 131 resets both.
    std::vector<std::vector<T>> y{std::vector<T>(4, T(0.5)), std::vector<T>(4, T(0.25))};
    // Both values exceed the 0.1 of the earlier block, so each channel learns a new peak. The two
    // gains differ, yet the readings must show the plain inputs.
    unit.run(y);
    EXPECT_NEAR(unit.readFloat(qvLevelsId::LearnedLeft), lawDb(0.5), 1e-4);
    EXPECT_NEAR(unit.readFloat(qvLevelsId::LearnedRight), lawDb(0.25), 1e-4);
    unit.module->paramToCore(qvLevelsId::ResetLearned, false);
    EXPECT_EQ(unit.readFloat(qvLevelsId::LearnedLeft), kLowest);
    EXPECT_EQ(unit.readFloat(qvLevelsId::LearnedRight), kLowest);
    // One channel: only the left level applies.
    std::vector<T> mono(4, T(0.1));
    unit.runMono(mono);
    EXPECT_NEAR(mono[3], 0.1 * std::exp(-1.0), 1e-7);
    // Meters answer 1; the reset is set only.
    using L = qvLevelsId;
    const int meters[] = {L::PeakLeft, L::PeakRight, L::LearnedLeft, L::LearnedRight, L::OutputLevel, L::RightLevel};
    for (int id : meters) {
        float v = 0;
        EXPECT_TRUE(unit.module->paramFromCore(id, v)) << id;
    }
    bool flag = false;
    EXPECT_FALSE(unit.module->paramFromCore(qvLevelsId::ResetLearned, flag));
    EXPECT_FALSE(unit.module->paramToCore(qvLevelsId::PeakLeft, 1.0f));
    // The mono module knows neither 229 nor 134.
    ToolUnit<TypeParam> single("utl_levels");
    EXPECT_FALSE(single.module->paramToCore(qvLevelsId::RightLevel, 1.0f));
    float f = 0;
    EXPECT_FALSE(single.module->paramFromCore(qvLevelsId::LearnedRight, f));
}

// The meter's block pass, in every instruction set the processor has and as
// the meter runs it, against the plain per-sample loop: outputs bit for bit
// and the same peaks, on blocks of every length around the register widths
// and their unrolled groups, with non-finite, huge, denormal and signed-zero
// samples among ordinary ones.
TYPED_TEST(LevelsTest, MeterBlocksEqualThePerSampleLoopOnHostileSamples)
{
    using T = typename TypeParam::T;
    // The ten entries match the random() % 10 below. At gain 1 the sample 2e9 is over the 1e9
    // limit and becomes 0; at gain 0.5 it lands exactly on the limit and is kept.
    const T special[] = {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                         -std::numeric_limits<T>::infinity(), T(2e9), T(-3e9), std::numeric_limits<T>::denorm_min(),
                         T(-0.0), T(0.0), std::numeric_limits<T>::max(), T(0.75)};
    // The meter itself (null), then each set's pass.
    std::vector<typename qvMeterBlock<T>::Pass> passes = {nullptr, qvMeterBlock<T>::portable()};
    if (qvMeterBlock<T>::wide() != nullptr) passes.push_back(qvMeterBlock<T>::wide());
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const T gain : {T(1), T(0.5), T(1e9), T(1e-40)}) {
        for (int n = 0; n <= 40; ++n) {
            std::vector<T> x(static_cast<size_t>(n));
            for (T& v : x) v = random() % 3 == 0 ? special[random() % 10] : static_cast<T>(u(random));
            // The learned peak starts at -0.5, so negative samples above that raise it too. A pass
            // that assumed a start of 0 would give a different result.
            T learned = T(-0.5), peak = T(0);
            std::vector<T> plain = x;
            for (T& v : plain) {
                // The learned peak looks at the sample before the gain. A NaN fails the comparison
                // and is never learned, while positive infinity is.
                if (v > learned) learned = v;
                // The test is written as "at most the limit" so that a NaN product fails it and
                // becomes 0, as infinite and too large ones do. Reversing it to "greater than"
                // would let NaN through.
                const T y = std::abs(v * gain) <= T(1e9) ? qelFlushDenorm(v * gain) : T(0);
                if (std::abs(y) > peak) peak = std::abs(y);
                v = y;
            }
            for (size_t k = 0; k < passes.size(); ++k) {
                SCOPED_TRACE(testing::Message() << "gain " << gain << ", block " << n << ", pass " << k);
                // Each pass writes its output over its input, so it needs a fresh copy of x.
                std::vector<T> fast = x;
                T fastLearned = T(-0.5), fastPeak = T(0);
                if (passes[k] != nullptr) {
                    passes[k](fast.data(), n, gain, fastLearned, fastPeak);
                } else {
                    // This meter is new for each block, so its output peak starts with nothing to
                    // decay from and ends as the peak of this one block, which can be compared
                    // with the plain loop's.
                    qvLevelMeter<T, 1> meter;
                    meter.gain[0] = gain;
                    meter.inputPeak[0] = T(-0.5);
                    qelSafeStorage<T> buffer[1];
                    // The buffer works directly on the vector's memory, so the output lands in
                    // fast. It is detached before the vector goes away.
                    buffer[0].attach(fast.data(), n);
                    meter.process(buffer, n, 1);
                    buffer[0].attach(nullptr, 0);
                    fastLearned = meter.inputPeak[0];
                    fastPeak = meter.outputPeak[0];
                }
                // The bytes are compared so that -0.0 and 0.0 count as different. The check for an
                // empty block comes first because the data pointers may then be null.
                ASSERT_TRUE(x.empty() || std::memcmp(plain.data(), fast.data(), sizeof(T) * x.size()) == 0);
                EXPECT_EQ(learned, fastLearned);
                EXPECT_EQ(peak, fastPeak);
            }
        }
    }
}

}  // namespace
