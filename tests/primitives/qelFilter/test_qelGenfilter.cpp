/*
 * Pins down the filter's designs, its per-sample steps and the ways parameters reach them. Setup
 * calls, setters and stored records change parameters, a redesign turns those into coefficients
 * (nb and na for the second-order step, fb and fa for the first-order one), and the steps apply
 * them to memories kept per channel. Some tests compare coefficients with known numbers, others
 * measure the steps with sines against the response those coefficients imply. The rest demand
 * equal bits between two routes to the same result: setters held together or in turn, channel
 * pairs or single channels, linear runs or plain steps. Both orders share one set of memories, so
 * tests that mix them reset the history or use separate channels.
 */
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLinearRun.h"
#include "primitives/qelBase/qelFloatModes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/qvDsp.h"

namespace {

using qvdsp::biquadGain;
using qvdsp::toDb;

// Gain of a step at hz: 20000 samples of settling, then 44100 measured.
template <typename T, typename Step>
double measureGain(Step&& step, double hz, double rate)
{
    // sineResponse gives a complex response; its magnitude is the gain and the phase is dropped.
    return std::abs(qvdsp::sineResponse<T>(step, hz, rate, 20000, 44100));
}

template <typename T>
class GenfilterTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(GenfilterTyped, SampleTypes);

TEST(GenfilterRecord, LayoutIs36BytesZeroFilled)
{
    GENFILTER_SET record;
    unsigned char bytes[36];
    // Copying the record as raw bytes checks its stored layout, which reading through the members
    // would not show.
    std::memcpy(bytes, &record, 36);
    for (unsigned char b : bytes) EXPECT_EQ(b, 0);
    record.frequency = 1000.0f;
    record.type = 4;
    std::memcpy(bytes, &record, 36);
    float f;
    std::memcpy(&f, bytes, 4);
    EXPECT_EQ(f, 1000.0f);
    // The type starts at byte 16, and its low byte comes first on a little-endian machine.
    EXPECT_EQ(bytes[16], 4);
}

TYPED_TEST(GenfilterTyped, LowPassAt1kHzHasTheKnownCoefficients)
{
    qelcGenfilter<TypeParam> f;
    f.setupLP(44100, 1000, 1);
    // This is 6.283 x 1000 / 44100. The full value of two pi would give 0.1424759, which the
    // tolerance of 1e-6 rejects, so the shortened constant is part of what is tested.
    EXPECT_NEAR(f.omega, 0.1424717, 1e-6);
    EXPECT_NEAR(f.nb0, 0.0047301, 1e-6);
    EXPECT_NEAR(f.nb2, 0.0047301, 1e-6);
    // nb1 is twice nb0, and the three sum to 0.0189205, which equals 1 + na1 + na2: the low pass
    // has a gain of 1 at 0 Hz.
    EXPECT_NEAR(f.nb1, 0.0094603, 1e-6);
    EXPECT_NEAR(f.na1, -1.8485016, 1e-6);
    EXPECT_NEAR(f.na2, 0.8674222, 1e-6);
    // The first-order pole is exp(-omega) = exp(-0.1424717). fb0 + fb1 comes to 0.1327879 = 1 -
    // fa1, again a gain of 1 at 0 Hz.
    EXPECT_NEAR(f.fa1, 0.8672121, 1e-6);
    EXPECT_NEAR(f.fb0, 0.1185606, 1e-6);
    EXPECT_NEAR(f.fb1, 0.0142273, 1e-6);
    EXPECT_TRUE(f.valid);
    EXPECT_TRUE(f.computed);
}

TYPED_TEST(GenfilterTyped, LowShelfAt6dBHasTheKnownCoefficients)
{
    qelcGenfilter<TypeParam> f;
    f.setupLS(44100, 1000, 6, 1);
    // 10^(6/40), the square root of the 6 dB gain.
    EXPECT_NEAR(f.amplitude, 1.4125375, 1e-6);
    // With A = 1.4125375 and slope 1 this is sqrt((A² + 1) / slope - (A - 1)²) = sqrt(2.99526 -
    // 0.17019).
    EXPECT_NEAR(f.beta, 1.6807960, 1e-6);
    EXPECT_NEAR(f.nb0, 1.0354754, 1e-6);
    EXPECT_NEAR(f.nb1, -1.8241545, 1e-6);
    EXPECT_NEAR(f.nb2, 0.8151089, 1e-6);
    EXPECT_NEAR(f.na1, -1.8307462, 1e-6);
    EXPECT_NEAR(f.na2, 0.8439925, 1e-6);
    EXPECT_NEAR(f.fa1, 0.8672121, 1e-6);
    EXPECT_NEAR(f.fb0, 1.0711176, 1e-5);
    EXPECT_NEAR(f.fb1, -0.8055382, 1e-5);
}

// Every type: the second-order step (and, where the type has one, the
// first-order step and the blend) measured with sines matches the response of
// the filter's own coefficients.
TYPED_TEST(GenfilterTyped, MeasuredResponseMatchesCoefficientsForEveryType)
{
    using T = TypeParam;
    const double rate = 44100;
    const double probes[] = {50, 200, 700, 1000, 1500, 3000, 8000, 15000};
    for (int type = 1; type <= 11; type++) {
        qelcGenfilter<T> f(1, T(rate));
        f.frequency = 1000;
        f.q = f.slope = T(0.8);
        // Type 1 gets +9 dB, other odd types -7.5 dB and even types +6 dB, so both boost and cut
        // are tried.
        f.bandGainDb = T(type == 1 ? 9 : (type % 2 ? -7.5 : 6));
        f.filterType = type;
        // The fields above were assigned directly, past the setters, so the coefficients are stale
        // until this call.
        f.redesign();
        ASSERT_TRUE(f.valid) << type;
        for (double hz : probes) {
            qelcGenfilter<T> run = f;
            run.resetHistory();
            const double got2 = measureGain<T>([&](T x) { return run.inline_process_2nd_denorm(x, 0); }, hz, rate);
            const double want2 = biquadGain(f.nb0, f.nb1, f.nb2, f.na1, f.na2, hz, rate);
            // Near a zero, such as a notch at its centre, decibels would magnify rounding without
            // limit. Gains below 1e-3 (-60 dB) are therefore compared as plain factors.
            if (want2 > 1e-3)
                EXPECT_NEAR(toDb(got2), toDb(want2), 0.01) << "type " << type << " second order at " << hz;
            else
                EXPECT_NEAR(got2, want2, 1e-5) << "type " << type << " second order at " << hz;

            // The second-order measurement left its last samples in the memories the first-order
            // step reads as well.
            run.resetHistory();
            const double got1 = measureGain<T>([&](T x) { return run.inline_process_1st_denorm(x, 0); }, hz, rate);
            // The first-order step adds fa1 times the last output, while biquadGain expects a
            // denominator of 1 + a1 z^-1, hence the changed sign.
            const double want1 = biquadGain(f.fb0, f.fb1, 0, -f.fa1, 0, hz, rate);
            EXPECT_NEAR(toDb(got1), toDb(want1), 0.01) << "type " << type << " first order at " << hz;

            if (type == QEL_GF_LPM || type == QEL_GF_HPM) {
                run.resetHistory();
                const double gotMix = measureGain<T>([&](T x) { return run.inline_process_1stp(x, 0); }, hz, rate);
                const std::complex<double> z1 = qvdsp::zInverse(hz, rate);
                const std::complex<double> h1 = (double(f.fb0) + double(f.fb1) * z1) / (1.0 - double(f.fa1) * z1);
                // The blend is mixLevel of the input plus the remainder of the filtered signal.
                // They are summed as complex numbers because the filter shifts the phase; adding
                // magnitudes would give too large a value.
                const double wantMix = std::abs(double(f.mixLevel) + (1.0 - double(f.mixLevel)) * h1);
                EXPECT_NEAR(toDb(gotMix), toDb(wantMix), 0.01) << "type " << type << " blend at " << hz;
            }
        }
    }
}

TYPED_TEST(GenfilterTyped, PeakingFilterGivesItsGainAtTheCentre)
{
    using T = TypeParam;
    for (double gainDb : {-12.0, -3.0, 4.5, 12.0}) {
        for (double centre : {250.0, 1000.0, 6000.0}) {
            qelcGenfilter<T> f;
            f.setupEQ(44100, T(centre), T(gainDb), T(1.4));
            // Runs on channel 1, which the sweep over the types does not touch.
            const double got = measureGain<T>([&](T x) { return f.inline_process_2nd_denorm(x, 1); }, centre, 44100);
            EXPECT_NEAR(toDb(got), gainDb, 0.01) << gainDb << " dB at " << centre;
        }
    }
}

TYPED_TEST(GenfilterTyped, ParametersAreForcedIntoRange)
{
    using T = TypeParam;
    qelcGenfilter<T> f;
    f.setupLP(44100, 1000, 1);
    f.setFreq(30000);
    // The corner is held to 0.49 of the rate: 0.49 x 44100 = 21609.
    EXPECT_NEAR(f.frequency, 21609, 0.01);
    f.setupLS(44100, 1000, 3, 0.2f);
    EXPECT_NEAR(f.slope, 0.5, 1e-7);
    f.setQ(5);
    // q itself keeps the 5 while the slope stops at 1.9. The filter is still a shelf, and the
    // alpha checked below is built from the slope, not from q.
    EXPECT_EQ(f.q, T(5));
    EXPECT_NEAR(f.slope, 1.9, 1e-6);
    EXPECT_NEAR(f.alpha, f.sinOmega / (2 * T(1.9f)), 1e-7);
    // NaN must end at the floor together with zero and negative values. It fails every ordered
    // comparison, so a clamp rewritten the other way round could let it through.
    for (T bad : {T(0), T(-3), std::numeric_limits<T>::quiet_NaN()}) {
        f.setupLP(44100, 1000, bad);
        EXPECT_NEAR(f.q, 0.05, 1e-7);
    }
    // A band gain this large is not clamped to some maximum but taken as amplitude 1, no boost;
    // the large cut below does go through as a tiny amplitude.
    f.setupEQ(44100, 1000, 1500, 1);
    EXPECT_EQ(f.amplitude, T(1));
    f.setupEQ(44100, 1000, -1000, 1);
    EXPECT_LT(f.amplitude, T(1e-20));
    // A negative shelf-slope root gives beta 0.
    f.setupLS(44100, 1000, 40, 1.9f);
    EXPECT_EQ(f.beta, T(0));
}

TYPED_TEST(GenfilterTyped, SettersSkipUnchangedValues)
{
    using T = TypeParam;
    qelcGenfilter<T> f;
    f.setupLP(44100, 1000, 1);
    f.nb0 = 123;  // would be overwritten by a redesign
    // Each of these calls repeats a value the filter already holds. setGain takes a factor and
    // setGainDB decibels for the same overall gain, so 1 and 0 both name the current one.
    f.setFreq(1000);
    f.setQ(1);
    f.setType(4);
    f.setGain(1);
    f.setGainDB(0);
    f.setSamplerate(44100);
    f.setDB(0);
    EXPECT_EQ(f.nb0, T(123));
    f.setGainDB(6);
    // 6 dB of overall gain is expected as 2.00003, where 10^(6/20) would be 1.99526; the tolerance
    // tells the two apart.
    EXPECT_NEAR(f.overallGain, 2.00003, 1e-5);
    EXPECT_NE(f.nb0, T(123));
    // The minus-infinity marker has to give a gain of exactly zero, not merely a very small one.
    f.setGain_in_DB(kQelMinusInfDb);
    EXPECT_EQ(f.overallGain, T(0));
    f.setupEQ(44100, 1000, 0, 1);
    f.setDB(6);
    EXPECT_NEAR(f.amplitude, 1.41254, 1e-5);
}

// Bit for bit: the values of a and b are the same numbers.
template <typename T>
bool sameBits(T a, T b)
{
    // Unlike ==, this tells the two zeros apart and accepts a NaN that matches itself.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Setters held together design once, at the end, and leave the response the
// same setters leave when each redesigns in turn: through rate changes that cap
// the corner, type changes into and out of the shelf family, a Q under its floor.
TYPED_TEST(GenfilterTyped, SettersHeldTogetherLeaveTheResponseOfSettersInTurn)
{
    using T = TypeParam;
    using F = qelcGenfilter<T>;
    // The lambdas capture nothing and so convert to plain function pointers; what a case needs
    // must come through the filter it is handed.
    struct Case {
        const char* name;
        void (*start)(F&);
        void (*setters)(F&);
    };
    const Case cases[] = {
        {"low pass moved", [](F& f) { f.setupLP(44100, 1000, 0.7f); },
         [](F& f) {
             f.setFreq(2500);
             f.setQ(1.3f);
             f.setGain(0.5f);
         }},
        {"rate lowered under the corner", [](F& f) { f.setupHP(96000, 30000, 0.7f); },
         [](F& f) {
             // 30000 Hz fits at 96 kHz, where the limit is 47040, but not at 44.1 kHz, where it is
             // 21609.
             f.setSamplerate(44100);
             f.setType(QEL_GF_HP);
             f.setFreq(30000);
         }},
        {"rate raised after a capped corner", [](F& f) { f.setupLP(44100, 30000, 0.7f); },
         [](F& f) {
             // The first setup stored the capped 21609, so after the rate rises setFreq(30000) is
             // a real change and must not be skipped as a repeat.
             f.setSamplerate(176400);
             f.setFreq(30000);
         }},
        {"high pass to band pass", [](F& f) { f.setupHP(44100, 120, 0.7f); },
         [](F& f) {
             f.setSamplerate(48000);
             f.setType(QEL_GF_BP);
             f.setFreq(800);
             f.setQ(2);
             f.setGain(3);
         }},
        {"low pass with a steep Q to a shelf", [](F& f) { f.setupLP(44100, 500, 3); },
         [](F& f) {
             // The Q of 3 left from the low pass is above the 1.9 a shelf's slope is held to, so
             // entering the shelf family has to settle the slope as well.
             f.setType(QEL_GF_HSM);
             f.setFreq(2000);
             f.setDB(-6);
             f.setGain(0.8f);
         }},
        {"shelf to low pass and back", [](F& f) { f.setupHSm(44100, 3000, 4, 0.5f); },
         [](F& f) {
             f.setType(QEL_GF_LP);
             f.setQ(0.3f);
             f.setType(QEL_GF_LSM);
             f.setDB(-4);
         }},
        {"Q under its floor", [](F& f) { f.setupBP(44100, 700, 1); }, [](F& f) { f.setQ(0.01f); }},
        {"peaking gain", [](F& f) { f.setupEQ(44100, 900, 3, 1); },
         [](F& f) {
             f.setDB(9);
             f.setGain_in_DB(-3);
         }},
        {"mixed low pass", [](F& f) { f.setupLPm(44100, 900, -3, 0.7f); },
         [](F& f) {
             f.setDB(5);
             f.setFreq(4000);
         }},
        {"flat, then muted", [](F& f) { f.setupNONE(false); }, [](F& f) { f.setupNONE(true); }},
        {"nothing changed", [](F& f) { f.setupLP(44100, 1000, 1); },
         [](F& f) {
             // Every value here is already held, so no redesign is due, not even when the group
             // closes.
             f.setFreq(1000);
             f.setQ(1);
             f.setSamplerate(44100);
         }},
    };
    for (const Case& c : cases) {
        F inTurn, together;
        c.start(inTurn);
        c.start(together);
        c.setters(inTurn);
        const T before = together.nb0;
        together.nb0 = T(123);  // a redesign before the end would overwrite it
        together.changeTogether([&] {
            c.setters(together);
            // Checked inside the group: the marker must outlive all the setters, which shows that
            // none of them redesigned early.
            EXPECT_EQ(together.nb0, T(123)) << c.name;
        });
        // A surviving marker means that nothing had changed. The saved coefficient is put back so
        // that the comparison below is fair.
        if (together.nb0 == T(123)) together.nb0 = before;  // no redesign at the end either
        const T F::*coefficients[] = {&F::fa1, &F::fb0, &F::fb1, &F::nb0, &F::nb1, &F::nb2, &F::na1, &F::na2};
        for (const T F::*k : coefficients) EXPECT_TRUE(sameBits(inTurn.*k, together.*k)) << c.name;
        if (inTurn.filterType == QEL_GF_LPM || inTurn.filterType == QEL_GF_HPM) {
            EXPECT_TRUE(sameBits(inTurn.mixLevel, together.mixLevel)) << c.name;
        }
        EXPECT_EQ(inTurn.valid, together.valid) << c.name;
        // The two orders run on different channels, so neither feeds the other's memories. Equal
        // output bits also cover whatever the steps read beyond the coefficients listed above.
        for (int n = 0; n < 64; ++n) {
            const T x = T(std::sin(0.37 * n));
            EXPECT_TRUE(sameBits(inTurn.inline_process_2nd_denorm(x, 0), together.inline_process_2nd_denorm(x, 0)))
                << c.name;
            EXPECT_TRUE(sameBits(inTurn.inline_process_1st_denorm(x, 1), together.inline_process_1st_denorm(x, 1)))
                << c.name;
        }
    }
}

TYPED_TEST(GenfilterTyped, UnknownTypeKeepsSecondOrderAndPassesFirstOrder)
{
    using T = TypeParam;
    for (int type : {0, 12, -4}) {
        qelcGenfilter<T> f;
        f.setupLP(44100, 1000, 1);
        const T keep = f.nb0;
        f.setType(type);
        // An undesigned code clears valid but still sets computed, so computed alone does not say
        // that the current type has a design.
        EXPECT_FALSE(f.valid);
        EXPECT_TRUE(f.computed);
        // The second-order step goes on with the earlier low pass, while the first-order section
        // becomes b0 = 1 with nothing else and returns 0.25 exactly.
        EXPECT_EQ(f.nb0, keep);
        EXPECT_EQ(f.fb0, T(1));
        EXPECT_EQ(f.fb1, T(0));
        EXPECT_EQ(f.fa1, T(0));
        EXPECT_EQ(f.inline_process_1st_denorm(T(0.25), 0), T(0.25));
    }
}

TYPED_TEST(GenfilterTyped, RecordLoading)
{
    using T = TypeParam;
    qelcGenfilter<T> f(1, 96000);
    GENFILTER_SET record;
    f.set(&record);  // type 0: flat unity at 44100 Hz
    // Loading a record drops the constructor's 96000 and returns to 44100, so a caller that needs
    // another rate has to set it after the load.
    EXPECT_EQ(f.sampleRate, T(44100));
    EXPECT_EQ(f.filterType, 2);
    // The input runs through the whole numbers -3 to 3. The tolerance leaves room for rounding, as
    // a flat second-order filter still computes its feedback.
    for (int i = 0; i < 200; i++) EXPECT_NEAR(f.inline_process_2nd_denorm(T(i % 7 - 3), 0), T(i % 7 - 3), 1e-5);

    record.type = 4;
    record.frequency = std::numeric_limits<float>::quiet_NaN();
    record.q = 0.7f;
    record.gainDb = kQelMinusInfDb;
    f.set(&record);
    // A NaN frequency is replaced by 0.5 Hz before the design, so no coefficient inherits it.
    EXPECT_EQ(f.frequency, T(0.5));
    EXPECT_EQ(f.overallGain, T(0));
    // The overall gain is multiplied into the feedforward coefficients, so a muted record shows as
    // nb0 = 0.
    EXPECT_EQ(f.nb0, T(0));

    record.type = 12;
    record.frequency = 500.0f;
    record.gainDb = 0.0f;
    // Puts a known low pass in place first; otherwise nb0 would still be the zero of the muted
    // record and could not show that it was kept.
    f.setupLP(44100, 1000, 1);
    const T lowPassB0 = f.nb0;
    f.set(&record);
    EXPECT_EQ(f.nb0, lowPassB0);
    EXPECT_EQ(f.fb0, T(1));
}

TYPED_TEST(GenfilterTyped, FlatAndMutedSetups)
{
    using T = TypeParam;
    qelcGenfilter<T> f;
    f.setupNONE(false);
    for (int i = 0; i < 100; i++) {
        const T x = T(std::sin(i * 0.3));
        EXPECT_NEAR(f.inline_process_2nd_denorm(x, 0), x, 1e-5);
        EXPECT_NEAR(f.inline_process_1st_denorm(x, 1), x, 1e-5);
    }
    qelcGenfilter<T> m;
    m.setupNONE(true);
    for (int i = 0; i < 100; i++) {
        // Muting must give exact zeros on both orders, whereas the flat setup above may round.
        EXPECT_EQ(m.inline_process_2nd_denorm(T(1), 0), T(0));
        EXPECT_EQ(m.inline_process_1st_denorm(T(1), 1), T(0));
    }
}

TYPED_TEST(GenfilterTyped, DefaultIsAFlatEqualiser)
{
    using T = TypeParam;
    qelcGenfilter<T> f;
    EXPECT_EQ(f.frequency, T(600));
    EXPECT_NEAR(f.nb0, 1, 1e-7);
    // With nb0 = 1 and the other feedforward coefficients equal to the feedback ones, numerator
    // and denominator cancel and the gain is 1 at any frequency.
    EXPECT_NEAR(f.nb1, f.na1, 1e-7);
    EXPECT_NEAR(f.nb2, f.na2, 1e-7);
    EXPECT_EQ(f.fb0, T(1));
}

TYPED_TEST(GenfilterTyped, FirstOrderSectionGains)
{
    using T = TypeParam;
    qelcGenfilter<T> f;
    f.setupLP(44100, 1000, 1);
    // At 0 Hz z is 1, so the gain is the sum of the b terms over 1 - fa1. At half the rate z is -1
    // and the signs flip: (0.1185606 - 0.0142273) / 1.8672121 = 0.0559.
    EXPECT_NEAR((f.fb0 + f.fb1) / (1 - f.fa1), 1, 1e-5);
    EXPECT_NEAR(std::abs((f.fb0 - f.fb1) / (1 + f.fa1)), 0.0559, 1e-4);
    f.setupHP(44100, 1000, 1);
    // The b terms of a high pass cancel at 0 Hz, which is what removes a constant offset.
    EXPECT_NEAR(f.fb0 + f.fb1, 0, 1e-7);
    EXPECT_NEAR((f.fb0 - f.fb1) / (1 + f.fa1), 1, 1e-5);
    f.setupLS(44100, 160, 6, 1);
    EXPECT_NEAR((f.fb0 + f.fb1) / (1 - f.fa1), 2.0000274, 1e-4);
    // Turns the zero at z = -fb1 / fb0 back into hertz, with the design's own 6.283. It lies at
    // the corner times the gain, 160 x 2.00003.
    const double zeroHz = -std::log(-f.fb1 / f.fb0) * 44100 / 6.283;
    EXPECT_NEAR(zeroHz, 320.004, 0.05);
    f.setupLSm(44100, 160, 6, 1);
    EXPECT_NEAR((f.fb0 + f.fb1) / (1 - f.fa1), 2.0000274, 1e-4);
    // In this variant the pole moves to the corner divided by the square root of the gain, 160 /
    // 1.41422 = 113.136, while the gain at 0 Hz stays that of the plain shelf.
    EXPECT_NEAR(-std::log(double(f.fa1)) * 44100 / 6.283, 113.136, 0.05);
    for (int type : {2, 3}) {
        f.setupLS(44100, 1000, 0, 1);
        f.setType(type);
        // At 0 dB the zero falls on the pole: fb0 = 1 and fb1 = -fa1 cancel to a flat response.
        EXPECT_NEAR(f.fb0, 1, 1e-6);
        EXPECT_NEAR(f.fb1, -f.fa1, 1e-6);
    }
}

TYPED_TEST(GenfilterTyped, ChannelsAreIndependentAndShareSectionsWithinAChannel)
{
    using T = TypeParam;
    qelcGenfilter<T> f;
    f.setupLP(44100, 1000, 0.7f);
    f.inline_process_2nd_denorm(1, 0);
    // Exact zeros are demanded: any trace of channel 0's impulse in channel 1 would show.
    for (int i = 0; i < 50; i++) EXPECT_EQ(f.inline_process_2nd_denorm(0, 1), T(0));
    EXPECT_EQ(f.x1[0], T(1));
    EXPECT_NE(f.y1[0], T(0));
    const T y1 = f.y1[0];
    // The first-order step is expected to continue from the x1 and y1 the second-order step left
    // behind. y1 is read beforehand because the step overwrites it, and the terms are summed in
    // this order since another could round differently.
    const T expect = f.fb0 * T(0.5) + f.fb1 * f.x1[0] + f.fa1 * y1;
    EXPECT_EQ(f.inline_process_1st_denorm(T(0.5), 0), expect);
}

// The lockstep pair steps read the coefficients filled into whole registers:
// every lane gives the bits of the one-channel step, for every design and
// through each way a design changes (setters, a stored record, a copy), with
// tiny and silent stretches that take the denormal flush.
TYPED_TEST(GenfilterTyped, PairStepsMatchTheOneChannelStepsThroughEveryRedesign)
{
    using T = TypeParam;
    using V = qelPair<T>;
    GENFILTER_SET record;
    record.frequency = 2500.0f;
    record.bandGainDb = -7.0f;
    record.q = 1.3f;
    record.gainDb = 2.0f;
    struct Change {
        const char* name;
        void (*apply)(qelcGenfilter<T>& f, const GENFILTER_SET& r);
    };
    const Change changes[] = {
        {"frequency", [](qelcGenfilter<T>& f, const GENFILTER_SET&) { f.setFreq(T(180)); }},
        {"band gain", [](qelcGenfilter<T>& f, const GENFILTER_SET&) { f.setDB(T(9)); }},
        {"q", [](qelcGenfilter<T>& f, const GENFILTER_SET&) { f.setQ(T(3)); }},
        {"output gain", [](qelcGenfilter<T>& f, const GENFILTER_SET&) { f.setGain_in_DB(T(-4)); }},
        {"rate", [](qelcGenfilter<T>& f, const GENFILTER_SET&) { f.setSamplerate(T(96000)); }},
        {"record", [](qelcGenfilter<T>& f, const GENFILTER_SET& r) { f.set(&r); }},
        {"copy", [](qelcGenfilter<T>& f, const GENFILTER_SET&) {
             qelcGenfilter<T> other;
             other.setupHSm(T(44100), T(3000), T(-6), T(0.7f));
             // Assignment replaces the memories too, so they are carried over first. That way the
             // change swaps the design in the middle of the signal and does not restart the
             // filter.
             other.x1[0] = f.x1[0], other.x1[1] = f.x1[1], other.x2[0] = f.x2[0], other.x2[1] = f.x2[1];
             other.y1[0] = f.y1[0], other.y1[1] = f.y1[1], other.y2[0] = f.y2[0], other.y2[1] = f.y2[1];
             f = other;
         }},
        {"flat", [](qelcGenfilter<T>& f, const GENFILTER_SET&) { f.setupNONE(false); }},
    };
    // Repeats every 700 samples: 0 to 500 signal, 501 to 600 tiny, 601 to 699 silent. Channel 1
    // gets a different frequency and level, so swapped lanes would be noticed.
    const auto input = [](int i, int ch) {
        if (i % 700 > 600) return T(0);                     // silence: the flush on every step
        if (i % 700 > 500) return static_cast<T>(1e-41 * (ch + 1));  // tiny (a float denormal)
        return static_cast<T>(std::sin(0.05 * i * (ch + 1)) + 0.3 * std::cos(0.9 * i));
    };
    for (int type = QEL_GF_EQ; type <= QEL_GF_HPM; type++) {
        for (const Change& change : changes) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << change.name);
            record.type = type;
            // One filter for each of the four step forms, as every form needs memories of its own.
            qelcGenfilter<T> pair[4], one[4];
            for (auto* f : {pair, one})
                for (int k = 0; k < 4; k++) {
                    f[k].setType(type);
                    f[k].setupEQ(T(44100), T(900 + 400 * k), T(5), T(0.8f));
                    // setupEQ designs a peaking filter, so the wanted type is set again and takes
                    // over the frequency, gain and Q given there.
                    f[k].setType(type);
                }
            for (int i = 0; i < 2100; i++) {
                // Sample 1000 is position 300 of its period, where the memories are full of
                // signal. The tiny stretch from 1201 and the silence from 1301 then run on the
                // changed design.
                if (i == 1000)
                    for (auto* f : {pair, one})
                        for (int k = 0; k < 4; k++) change.apply(f[k], record);
                const V x(input(i, 0), input(i, 1));
                const V got[4] = {pair[0].inline_process_2nd_denorm(x, qelBoth()),
                                  pair[1].inline_process_1st_denorm(x, qelBoth()),
                                  pair[2].inline_process_1stp(x, qelBoth()),
                                  pair[3].inline_process_2nd_input_late(x, qelBoth())};
                for (int ch = 0; ch < 2; ch++) {
                    const T want[4] = {one[0].inline_process_2nd_denorm(x.lane(ch), ch),
                                       one[1].inline_process_1st_denorm(x.lane(ch), ch),
                                       one[2].inline_process_1stp(x.lane(ch), ch),
                                       one[3].inline_process_2nd_input_late(x.lane(ch), ch)};
                    for (int k = 0; k < 4; k++) {
                        const T g = got[k].lane(ch);
                        // The bits are compared because the flush can leave zeros whose sign ==
                        // would ignore.
                        ASSERT_EQ(0, std::memcmp(&g, &want[k], sizeof g))
                            << "step " << k << ", sample " << i << ", channel " << ch << ": " << g << " against "
                            << want[k];
                    }
                }
            }
        }
    }
}

// The step that adds its input late rounds no worse than the direct step:
// each float form against the same coefficients run in long double, for the
// designs where float sums lose most (a low high pass fed a large offset, as a
// plate is; a low low pass; a narrow low peak).
TEST(Genfilter, InputLateStepKeepsTheDirectStepsPrecision)
{
    struct Case {
        const char* name;
        void (*design)(qelcGenfilter<float>& f);
        double offset;  // constant part of the input
    };
    const Case cases[] = {
        {"high pass 8 Hz, offset 150", [](qelcGenfilter<float>& f) { f.setupHP(44100.0f, 8.0f, 0.7f); }, 150.0},
        {"low pass 40 Hz", [](qelcGenfilter<float>& f) { f.setupLP(44100.0f, 40.0f, 0.7f); }, 0.0},
        {"peak +9 dB at 60 Hz, q 4", [](qelcGenfilter<float>& f) { f.setupEQ(44100.0f, 60.0f, 9.0f, 4.0f); }, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qelcGenfilter<float> direct, late;
        c.design(direct);
        c.design(late);
        // The reference uses the float filter's coefficients, widened without change, so the
        // measured error is the rounding of the steps alone and not of the design.
        const long double b0 = direct.nb0, b1 = direct.nb1, b2 = direct.nb2, a1 = direct.na1, a2 = direct.na2;
        long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double errorDirect = 0, errorLate = 0, power = 0;
        for (int i = 0; i < 88200; i++) {
            const float x = static_cast<float>(c.offset + 0.5 * std::sin(0.013 * i) + 0.05 * std::sin(0.31 * i));
            const long double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The older memories are shifted first; the other way round, x2 and y2 would receive
            // the new values.
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            const double d = static_cast<double>(direct.inline_process_2nd(x, 0) - y);
            const double l = static_cast<double>(late.inline_process_2nd_input_late(x, 0) - y);
            // The skip comes after the steps, so all three filters still advance through the first
            // second and only the summing waits.
            if (i < 44100) continue;  // the offset's settling
            errorDirect += d * d;
            errorLate += l * l;
            power += static_cast<double>(y * y);
        }
        ASSERT_GT(power, 0.0);
        const double directDb = 10 * std::log10(errorDirect / power), lateDb = 10 * std::log10(errorLate / power);
        std::printf("%s: rounding error direct %.1f dB, input late %.1f dB\n", c.name, directDb, lateDb);
        // 3 dB allows the late form about twice the error power of the direct one.
        EXPECT_LE(lateDb, directDb + 3.0);
    }
}

// A linear run (one product and one sum on the path) against the same steps
// taken one by one: a high pass fed a plate-sized offset (taken from its
// input's difference), shelves, a low pass in both second-order forms, gains
// and a joined signal. The filters' memories and the run's stepped value keep
// every bit of the plain steps, both channels in lockstep give each channel's
// bits, and the run's output differs from the plain output only by rounding
// (64-bit) or is the plain output itself (32-bit, where runs do not fuse).
// Held at the offset alone, the run's output falls away as the plain one does
// (the high pass cancels the offset exactly).
TYPED_TEST(GenfilterTyped, LinearRunKeepsThePlainStepsStatesAndRoundsItsOutputOnce)
{
    using T = TypeParam;
    using F = qelcGenfilter<T>;
    constexpr int P = std::is_same<T, double>::value ? 1 : 0;
    const auto design = [](F* f) {
        f[0].setupHP(44100, 8, T(0.7));
        f[1].setupLSm(44100, 280, T(-3), T(0.5));
        f[2].setupHSm(44100, 2200, T(-6), T(0.5));
        f[2].setGain_in_DB(T(-9));
        f[3].setupLP(44100, 6000, T(0.7));
        f[4].setupEQ(44100, 700, T(4), T(1.5));
        f[5].setupHP(44100, 30, T(0.5));
    };
    F plain[6], single[6], both[6];
    for (F* f : {plain, single, both}) design(f);
    const T k = T(0.943873);
    // Applies the same chain to a one-channel run or a pair, hence the generic parameter; joined
    // is converted to the run's own value type, which puts it on both lanes of a pair. The order
    // has to match the plain steps written out below.
    const auto runOf = [&](auto& run, F* f, T joined) {
        run.firstFromDifference(f[0]).first(f[1]).scale(k).first(f[2]).second(f[3]).add(typename std::decay_t<decltype(run)>::V(joined));
        run.secondDirect(f[4]).first(f[5]).first(f[5], true);
    };
    double worst = 0, peak = 0;
    const int held = 20000, total = held + 3 * 44100;
    double heldEnd = 0;
    for (int i = 0; i < total; i++) {
        const bool playing = i < held;
        // After 20000 samples the tones stop and the offset alone stays for three seconds. The
        // slowest pole, at 8 Hz, shrinks by roughly exp(-150) in that time, far below the 1e-30
        // asked for at the end.
        const T x0 = playing ? T(150 + 40 * std::sin(0.021 * i) + 9 * std::sin(0.37 * i)) : T(150);
        const T x1 = playing ? T(-3 + 2 * std::sin(0.05 * i)) : T(-3);
        const T joined = playing ? T(0.01 * std::cos(0.11 * i)) : T(0);
        T want[2];
        for (int ch = 0; ch < 2; ch++) {
            const T x = ch == 0 ? x0 : x1;
            T u = plain[0].inline_process_1st(x, ch);
            u = plain[1].inline_process_1st(u, ch) * k;
            u = plain[2].inline_process_1st(u, ch);
            // The form of each second-order step matters here: f[3] adds its input late and f[4]
            // is direct, and swapping them could round differently and break the exact comparison.
            u = plain[3].inline_process_2nd_input_late(u, ch) + joined;
            u = plain[4].inline_process_2nd(u, ch);
            want[ch] = plain[5].inline_process_1st(u, ch);
        }
        T got[2], stepped[2];
        for (int ch = 0; ch < 2; ch++) {
            // A run serves a single sample and is built anew each time; what lasts from one sample
            // to the next lives in the filters.
            qelLinearRun<T, P, int> run(ch == 0 ? x0 : x1, ch);
            runOf(run, single, joined);
            got[ch] = run.output();
            stepped[ch] = run.stepped();
        }
        qelLinearRun<T, P, qelBoth> pair(qelPair<T>(x0, x1), qelBoth());
        runOf(pair, both, joined);
        const qelPair<T> pairOut = pair.output();
        for (int ch = 0; ch < 2; ch++) {
            // stepped() is the value the plain steps give and must match exactly. output() may
            // differ by rounding, so it is compared exactly only between the pair and the single
            // channels.
            ASSERT_EQ(stepped[ch], want[ch]) << "sample " << i;
            ASSERT_EQ(pair.stepped().lane(ch), want[ch]) << "sample " << i;
            ASSERT_EQ(pairOut.lane(ch), got[ch]) << "sample " << i;
            for (int f = 0; f < 6; f++) {
                ASSERT_EQ(single[f].y1[ch], plain[f].y1[ch]);
                ASSERT_EQ(single[f].x1[ch], plain[f].x1[ch]);
                ASSERT_EQ(both[f].y1[ch], plain[f].y1[ch]);
                ASSERT_EQ(both[f].y2[ch], plain[f].y2[ch]);
            }
            // The error is gathered only while the tones play; in the held stretch both outputs
            // fade and are judged by their last sample.
            if (playing) {
                worst = std::max(worst, std::abs(double(got[ch]) - double(want[ch])));
                peak = std::max(peak, std::abs(double(want[ch])));
            } else if (i == total - 1) {
                heldEnd = std::max(heldEnd, std::abs(double(got[ch])) + std::abs(double(want[ch])));
            }
        }
    }
    EXPECT_LT(heldEnd, 1e-30);
    ASSERT_GT(peak, 1.0);
    // The floor of 1e-300 keeps the logarithm finite when the outputs agree exactly, as they must
    // for float.
    const double db = 20 * std::log10(std::max(worst, 1e-300) / peak);
    std::printf("linear run's output against the plain steps: %.1f dB of the peak\n", db);
    if (std::is_same<T, float>::value)
        EXPECT_EQ(worst, 0.0);
    else
        EXPECT_LT(db, -250.0);
}

// In the engine's floating-point modes a subnormal result leaves as zero and a
// decay ends on exact zeros (the checks run outside the modes, which would
// read a subnormal as zero).
TYPED_TEST(GenfilterTyped, TinyResultsLeaveAsZerosInTheEnginesModes)
{
    using T = TypeParam;
    qelcGenfilter<T> f;
    f.setupEQ(44100, 1000, 0, 1);  // nb0 = 1: passes the input through
    // A subnormal number for either sample type; small, by contrast, is the smallest normal one,
    // so that half of it becomes subnormal.
    const T tiny = std::numeric_limits<T>::denorm_min() * 1000;
    const T small = std::numeric_limits<T>::min();
    T second, first, halved, y = 1;
    {
        // The modes hold for the enclosing braces. The results are kept in variables so that they
        // can be compared after the modes end.
        const qelAudioFloatModes floatModes;
        second = f.inline_process_2nd_denorm(tiny, 0);
        // With no feedback and no previous input, the output depends on the present sample alone:
        // first a pass-through, then a halving.
        f.fb0 = 1;
        f.fb1 = 0;
        f.fa1 = 0;
        first = f.inline_process_1st_denorm(tiny, 0);
        f.fb0 = T(0.5);
        halved = f.inline_process_1st_denorm(small, 0);
        // A decaying low pass.
        f.setupLP(44100, 100, 0.7f);
        f.inline_process_2nd_denorm(1, 1);
        // 400000 samples are about nine seconds, more than a 100 Hz low pass needs to decay below
        // the smallest normal double. y starts at 1, so its zero must come from the filter.
        for (int i = 0; i < 400000; i++) y = f.inline_process_2nd_denorm(0, 1);
    }
    EXPECT_EQ(second, T(0));
    EXPECT_EQ(f.y1[0], T(0));
    EXPECT_EQ(first, T(0));
    EXPECT_EQ(halved, T(0));
    EXPECT_EQ(y, T(0));
}

TYPED_TEST(GenfilterTyped, NonPositiveFrequencyOrRateGivesFiniteCoefficients)
{
    using T = TypeParam;
    for (int type = 1; type <= 11; type++) {
        for (T hz : {T(0), T(-100), std::numeric_limits<T>::quiet_NaN()}) {
            for (T rate : {T(44100), T(0), T(-1), std::numeric_limits<T>::infinity()}) {
                qelcGenfilter<T> f(1, rate);
                // The fields are set directly, so the raw values reach redesign without any setter
                // cleaning them first.
                f.frequency = hz;
                f.bandGainDb = 6;
                f.filterType = type;
                f.redesign();
                for (T c : {f.nb0, f.nb1, f.nb2, f.na1, f.na2, f.fa1, f.fb0, f.fb1, f.mixLevel})
                    EXPECT_TRUE(std::isfinite(c)) << type << " " << hz << " " << rate;
                T y = 0;
                // The second order gets an input alternating between 0 and 1 and the first order a
                // constant 1, on separate channels. Summing them lets a single check catch a NaN
                // or an infinity from either.
                for (int i = 0; i < 1000; i++) y = f.inline_process_2nd_denorm(T(i % 2), 0) + f.inline_process_1st_denorm(T(1), 1);
                EXPECT_TRUE(std::isfinite(y)) << type << " " << hz << " " << rate;
            }
        }
    }
}

TYPED_TEST(GenfilterTyped, AntiAliasSetup)
{
    using T = TypeParam;
    qelcGenfilter<T> f;
    f.setupAA(48000);
    EXPECT_EQ(f.frequency, T(18000));
    EXPECT_NEAR(f.q, 0.7, 1e-6);
    // Type 4 is the plain low pass, the code setupLP leaves as well.
    EXPECT_EQ(f.filterType, 4);
}

TEST(Genfilter, TypeNamesAndTapers)
{
    EXPECT_EQ(qelcGenfilter<float>::getType(10, 2), "Low shelf");
    // The second argument is the order. For a type without a first-order form, order 1 adds the
    // remark to the name.
    EXPECT_EQ(qelcGenfilter<float>::getType(1, 1), "Equalizer (Not available for 1st order filters)");
    EXPECT_EQ(qelcGenfilter<float>::getType(1, 3), "Error");
    EXPECT_EQ(qelcGenfilter<double>::getType(7, 2), "Band pass");
    EXPECT_EQ(qelcGenfilter<double>::getType(6, 1), "Notch (Not available for 1st order filters)");
    EXPECT_EQ(qelcGenfilter<double>::getType(11, 7), "High shelf");
    EXPECT_EQ(qelcGenfilter<double>::getType(0, 2), "Error");
    EXPECT_EQ(qelcGenfilter<double>::getType(12, 2), "Error");
    // The value fits 1 - ln(6 - 5x) / ln 6: x = 0.5 gives ln 3.5, about 0.301 in all, and x = 0
    // gives 0.
    EXPECT_NEAR(qelcGenfilter<double>::getLogA(0.5), 1 - std::log(3.5) / std::log(6.0), 1e-12);
    EXPECT_NEAR(qelcGenfilter<float>::getLogA(0), 0, 1e-6);
    EXPECT_EQ(qelcGenfilter<float>::getLogB(1), 1.0f);
    // Taper 0 squares its input here, 0.3 x 0.3 = 0.09, while taper 2 gives 1 for the same input.
    EXPECT_NEAR(logTaper(0, 0.3f), 0.09f, 1e-6);
    EXPECT_EQ(logTaper(2, 0.3f), 1.0f);
}

}  // namespace
