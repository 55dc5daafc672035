// The four-band noise gate: threshold and range laws, closing on silence,
// learning, audition of band 4, and recovery from a non-finite envelope.
#include "product/modules/dynamics/fx_noisegate.h"
#include "tests/product/modules/dynamics/qvEffectTestSupport.h"

#include <limits>

namespace {

using namespace qvtest_fx;

// Runs the gate in both engines by writing parameter ids and feeding it audio, then reads the
// results back through ids, the raw record and the chain's own state. The chain keeps a filter
// table indexed by band and position, where 0 is the closed end and 999 the open one, and the
// envelopes decide which position is in use. Tests that inspect the chain prepare the module
// first, since levels and table are checked only in that state.
template <typename E>
class NoiseGate : public ::testing::Test {};
TYPED_TEST_SUITE(NoiseGate, BothEngines);

template <typename T, int Q>
double tableGainAt(qvNoiseGateChain<T, Q>& chain, int band, int position, double hz)
{
    // An entry holds five biquad coefficients. The result is a linear gain, so 1 is flat and 0.5
    // is about 6 dB down.
    const T* c = chain.table[band][position];
    return qvdsp::biquadGain(c[0], c[1], c[2], c[3], c[4], hz, kRate<Q>);
}

TEST(NoiseGateLaws, ThresholdKnobIsSixDecibelsPerUnitFromTheBaseLevel)
{
    EXPECT_NEAR(qvNoiseGateLevel(0.0001f, 0.0f), 0.0001, 1e-10);
    // The base level is multiplied by 1000 to the power knob / 10. At 10 that gives 0.0001 * 1000
    // = 0.1, and one unit is a factor of 1.995, which is the 6 dB checked last.
    EXPECT_NEAR(qvNoiseGateLevel(0.0001f, 10.0f), 0.1, 1e-6);
    EXPECT_NEAR(qvNoiseGateLevel(0.0003f, 5.0f), 0.0003 * std::pow(1000.0, 0.5), 1e-9);
    EXPECT_NEAR(qvdsp::toDb(qvNoiseGateLevel(0.0003f, 3.0f) / qvNoiseGateLevel(0.0003f, 2.0f)), 6.0, 0.01);
}

TYPED_TEST(NoiseGate, RecordDefaultsAndReadBack)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("fx_noisegate");
    ASSERT_NE(u.module, nullptr);
    const auto r = u.record();
    ASSERT_EQ(r.size(), 176u);
    // Twelve floats open the record: range at offset 0, frequency at 12, four thresholds from 16
    // and four depths from 32. The second threshold is therefore at 16 + 4 = 20, the offset read
    // further down.
    const float expected[] = {10, 1, 1, 3500, 2, 2, 2, 2, -16, -16, -16, 0};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(floatAt(r, 4 * k), expected[k]) << 4 * k;
    EXPECT_EQ(u.module->getCategory(), 5);
    EXPECT_EQ(u.readFloat(kQvIdGateRange), 10.0f);
    EXPECT_EQ(u.readFloat(kQvIdGateFrequency), 3500.0f);
    EXPECT_EQ(u.readFloat(kQvIdGateDepth3), -16.0f);
    // This id is accepted in both directions, and only the return values are checked.
    EXPECT_TRUE(u.module->paramToCore(kQvIdGateNothing, 1.0f));
    float f = 0;
    EXPECT_TRUE(u.module->paramFromCore(kQvIdGateNothing, f));

    // A NaN threshold is stored and acts as 0.5.
    EXPECT_TRUE(u.module->paramToCore(kQvIdGateThreshold1 + 1, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(floatAt(u.record(), 20), 0.5f);
    EXPECT_EQ(u.readFloat(kQvIdGateThreshold1 + 1), 0.5f);
    // Preparing must leave the replaced value in the record and derive the second band's level
    // from it: 0.0003 * 1000^0.05, about 0.00042.
    u.module->prepare();
    EXPECT_EQ(floatAt(u.record(), 20), 0.5f);
    auto& chain = u.template as<fx_noisegate<T, Q>>().chain;
    EXPECT_NEAR(chain.level[1], qvNoiseGateLevel(0.0003f, 0.5f), 1e-9);
}

TYPED_TEST(NoiseGate, RangeSetsWhereBandOneCloses)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("fx_noisegate");
    u.module->prepare();
    auto& chain = u.template as<fx_noisegate<T, Q>>().chain;
    // A Q 0.5 low pass is 6 dB down at its corner.
    EXPECT_NEAR(tableGainAt(chain, 0, 0, 1000.0), 0.5, 0.005);
    // No audio runs between this write and the reads below, so the handler itself has to refresh
    // band 1's table entries before it returns.
    u.module->paramToCore(kQvIdGateRange, 5.0f);
    const double fs = kRate<Q>;
    // Range 5 puts the exponent at 2.25, half of 4.5, so g = 8.488 / 89.02 = 0.0953. The corner is
    // that fraction of half the sample rate, about 2102 Hz at 44.1 kHz; the literal check is
    // therefore limited to the 32-bit engine.
    const double g = (std::exp(2.25) - 1) / (std::exp(4.5) - 1);
    const double start = fs * g * 0.5;
    if (Q == 0) {
        EXPECT_NEAR(start, 2102.0, 1.0);
    }
    EXPECT_NEAR(tableGainAt(chain, 0, 0, start), 0.5, 0.005);
    // The open position sits at the top of the spectrum.
    EXPECT_NEAR(tableGainAt(chain, 0, 999, 5000.0), 1.0, 0.01);
    // Range 0 never closes band 1.
    u.module->paramToCore(kQvIdGateRange, 0.0f);
    EXPECT_NEAR(tableGainAt(chain, 0, 0, 5000.0), 1.0, 0.01);
}

TYPED_TEST(NoiseGate, SilenceClosesTheBandsToNearlyTheirDepth)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("fx_noisegate");
    u.module->prepare();
    auto& chain = u.template as<fx_noisegate<T, Q>>().chain;
    // A loud signal opens every band.
    u.runMono(qvdsp::sine<T>(0.5, 3000, kRate<Q>, static_cast<size_t>(kRate<Q>) / 2));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(u.readFloat(kQvIdGateMeter1 + k), 1.0f) << k;
    // Silence lets every detector fall: every band at position 0.
    u.runMono(std::vector<T>(static_cast<size_t>(kRate<Q>) * 3, T(0)));
    for (int k = 0; k < 4; ++k) {
        float m = 1;
        // A meter id returns false and still fills in the value, so a caller must not take false
        // to mean that m is untouched.
        EXPECT_FALSE(u.module->paramFromCore(kQvIdGateMeter1 + k, m));
        EXPECT_LT(m, 1.0f / 999.0f) << k;
    }
    // The closed position reaches 0.999 of the set depth: -16 * 0.999 = -15.984 dB. A tolerance of
    // 0.01 dB is tight enough to tell that from a full -16.
    EXPECT_NEAR(qvdsp::toDb(tableGainAt(chain, 1, 0, 750.0)), -16.0 * 0.999, 0.01);
    EXPECT_NEAR(qvdsp::toDb(tableGainAt(chain, 2, 0, 1.0)), -16.0 * 0.999, 0.05);
    EXPECT_NEAR(tableGainAt(chain, 3, 0, 3500.0), 1.0, 1e-6);  // depth 0: flat
    EXPECT_NEAR(tableGainAt(chain, 1, 999, 750.0), 1.0, 1e-6);
}

TYPED_TEST(NoiseGate, LearningOnSilenceGivesTheQuarterAndHalfThresholds)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("fx_noisegate");
    // The range starts at 3, not at its default of 10, so that reading 10 afterwards proves
    // learning wrote it.
    u.module->paramToCore(kQvIdGateRange, 3.0f);
    u.module->prepare();
    // No audio has run yet, so the thresholds learned here come from envelopes that have seen no
    // signal.
    EXPECT_TRUE(u.module->paramToCore(kQvIdGateLearn, true));
    const float expected[] = {0.25f, 0.25f, 0.25f, 0.5f};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(u.readFloat(kQvIdGateThreshold1 + k), expected[k]) << k;
    EXPECT_EQ(u.readFloat(kQvIdGateRange), 10.0f);
    // Starts as true so that the read has to overwrite it: the button reports released straight
    // after the press.
    bool pressed = true;
    EXPECT_TRUE(u.module->paramFromCore(kQvIdGateLearn, pressed));
    EXPECT_FALSE(pressed);

    // Learning from a steady noise floor: band 4 lands on 25 x its envelope.
    u.runMono(qvdsp::sine<T>(0.01, 8000, kRate<Q>, static_cast<size_t>(kRate<Q>)));
    auto& chain = u.template as<fx_noisegate<T, Q>>().chain;
    // Copied before the learn write, because the level set by that write is compared with this
    // envelope. The indices are the first channel and the fourth band.
    const double e = chain.envelope[0][3];
    u.module->paramToCore(kQvIdGateLearn, true);
    // Checked as a ratio, which makes the tolerance relative: one part in ten thousand, however
    // small the envelope is.
    EXPECT_NEAR(chain.level[3] / (25.0 * e), 1.0, 1e-4);
}

TYPED_TEST(NoiseGate, BandFourFrequencyChangeAuditionsTwoSeconds)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("fx_noisegate");
    u.module->prepare();
    auto& chain = u.template as<fx_noisegate<T, Q>>().chain;
    bool on = true;
    // Like the meters, the audition id returns false while still delivering its state.
    EXPECT_FALSE(u.module->paramFromCore(kQvIdGateAudition, on));
    EXPECT_FALSE(on);
    EXPECT_TRUE(u.module->paramToCore(kQvIdGateFrequency, 2000.0f));
    EXPECT_FALSE(u.module->paramFromCore(kQvIdGateAudition, on));
    EXPECT_TRUE(on);
    const T envelopeBefore = chain.envelope[0][0];

    const int block = 256;
    const long twoSeconds = static_cast<long>(2 * kRate<Q>);
    // Rounds up to whole blocks. At 44.1 kHz, 88200 frames need 345 blocks: 172 in band, 345 - 172
    // - 1 = 172 out of band, and one of silence. After 344 blocks 88064 frames have passed and
    // audition is still on; the 345th reaches 88320 and ends it.
    const long blocks = (twoSeconds + block - 1) / block;  // the last one started while counting
    // In band: passes; an octave and more away: cut.
    const std::vector<T> inBand = qvdsp::sine<T>(0.5, 2000, kRate<Q>, static_cast<size_t>(blocks / 2 * block));
    const std::vector<T> yIn = u.runMono(inBand, block);
    EXPECT_NEAR(qvdsp::amplitudeAt(yIn, yIn.size() / 2, 2000, kRate<Q>), 0.5, 0.01);
    const std::vector<T> outOfBand =
        qvdsp::sine<T>(0.5, 200, kRate<Q>, static_cast<size_t>((blocks - blocks / 2 - 1) * block));
    const std::vector<T> yOut = u.runMono(outOfBand, block);
    EXPECT_LT(qvdsp::amplitudeAt(yOut, yOut.size() / 2, 200, kRate<Q>), 0.5 * 0.3);
    // Exact equality is intended: the detector must not have run at all during audition, although
    // two different tones went through.
    EXPECT_EQ(chain.envelope[0][0], envelopeBefore);  // frozen meanwhile
    u.module->paramFromCore(kQvIdGateAudition, on);
    EXPECT_TRUE(on);
    u.runMono(std::vector<T>(block, T(0)), block);
    u.module->paramFromCore(kQvIdGateAudition, on);
    EXPECT_FALSE(on);
    // Gating again: the detectors move.
    u.runMono(qvdsp::sine<T>(0.5, 3000, kRate<Q>, 4096), block);
    EXPECT_NE(chain.envelope[0][0], envelopeBefore);
}

TYPED_TEST(NoiseGate, NonFiniteEnvelopeSelectsAValidPositionAndRecovers)
{
    using T = typename TypeParam::T;
    constexpr int Q = TypeParam::Q;
    FxUnit<T, Q> u("fx_noisegate");
    u.module->prepare();
    auto& chain = u.template as<fx_noisegate<T, Q>>().chain;
    // Converting a NaN or an infinity to an integer index is undefined in C++, so the gate has to
    // settle such an envelope before it picks a table position. Bands 1 and 2 each get one kind.
    chain.envelope[0][0] = std::numeric_limits<T>::quiet_NaN();
    chain.envelope[0][1] = std::numeric_limits<T>::infinity();
    const std::vector<T> y = u.runMono(qvdsp::sine<T>(0.5, 3000, kRate<Q>, 4096));
    // ASSERT stops at the first bad sample, where EXPECT could report thousands of them.
    for (T v : y) ASSERT_TRUE(std::isfinite(v));
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(chain.envelope[0][k])) << k;
    EXPECT_EQ(u.readFloat(kQvIdGateMeter1), 1.0f);
}

}  // namespace
