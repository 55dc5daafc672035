/*
 * Checks tone stack circuits by giving setup() a circuit id with three knob positions and then
 * examining the sections it fills. Those sections are compared with components worked out by hand,
 * or turned into an analytic response that is held against the one measured by running
 * inline_process sample by sample. The typed tests run for float and double, and several loop over
 * g_tonestack_id_name so that they reach each row of the table. Setters recalculate by themselves,
 * whereas a test that writes boostSwitch or externalResistance directly has to call recalculate()
 * or a setter before the new value shows.
 */
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelBase/qelFloatModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/primitives/qelCircuit/circuitTestUtil.h"
#include "tests/support/qvDsp.h"

using circuittest::measure;
using qvdsp::toDb;

namespace {

constexpr int kRate = 44100;

// The positions go in raw, without clamping, so a test can hand NaN, -40 or 1e30 to setup().
TONESTACK_SET makeSet(int id, float bass, float mid, float treble)
{
    TONESTACK_SET s;
    s.tonestackId = id;
    s.bass = bass;
    s.mid = mid;
    s.treble = treble;
    return s;
}

// Response of one section from its record alone (corner, gain and stage rules).
std::complex<double> sectionResponse(const GENFILTER_RC_PAIR_SET& s, double rate, double hz)
{
    // A stage exists only when its capacitance is positive. With neither stage the section is a
    // plain wire, and the gain is not applied either.
    const bool hp = float(s.highPassCapacitance) > 0;
    const bool lp = float(s.lowPassCapacitance) > 0;
    if (!hp && !lp) return 1.0;
    // Corners stop at 0.49 of the rate, 21609 Hz at 44100, which keeps them below half the rate.
    // The factor starts as a float so that it carries the same rounding as single-precision code.
    const double cap = static_cast<double>(0.49f) * rate;
    auto corner = [&](float r, float c) {
        // The floors of 1e-12 prevent a division by zero. A resistance of 0 with 4.7e-8 F gives a
        // corner near 3e18 Hz, which the cap then brings down to 21609 Hz.
        const double f = 1.0 / (std::max(1e-12, double(r)) * double(6.283185f) * std::max(1e-12, double(c)));
        return std::min(f, cap);
    };
    const double g = float(s.gain);
    std::complex<double> h = 1.0;
    if (hp) h *= circuittest::onePoleHighPass(corner(s.highPassResistance, s.highPassCapacitance), g, hz, rate);
    // The gain counts once per section: the high pass takes it when there is one, and the low pass
    // only when it stands alone. Giving it to both would square it.
    if (lp) h *= circuittest::onePoleLowPass(corner(s.lowPassResistance, s.lowPassCapacitance), hp ? 1.0 : g, hz, rate);
    return h;
}

// Two topologies share the section records. In sum mode the sections run in parallel and their
// outputs add. Otherwise they split bands in a chain: each section filters what the earlier ones
// left over, its part is weighted and also subtracted from the remainder, and bandGains[4] weights
// what is left at the end.
template <typename T>
std::complex<double> analyticResponse(const qelcTonestack<T>& ts, double hz)
{
    if (ts.sumMode) {
        std::complex<double> sum = 0.0;
        for (int k = 0; k < ts.sectionCount; ++k) sum += sectionResponse(ts.pairSettings[k], ts.sampleRate, hz);
        return sum;
    }
    std::complex<double> rest = 1.0, out = 0.0;
    for (int k = 0; k < ts.sectionCount; ++k) {
        const auto a = sectionResponse(ts.pairSettings[k], ts.sampleRate, hz) * rest;
        out += double(ts.bandGains[k]) * a;
        // Subtracting the unweighted part makes the split complete: with all gains at 1 the parts
        // and the remainder add up to the input, whatever the corners are.
        rest -= a;
    }
    return out + rest * double(ts.bandGains[4]);
}

// The stack is taken by non-const reference because each sample changes its filter memories. It
// must have been set up at kRate, since the probe frequency is generated for that rate.
template <typename T>
std::complex<double> measured(qelcTonestack<T>& ts, double hz)
{
    return measure<T>([&](T x) { return ts.inline_process(x, 0); }, hz, kRate);
}

template <typename T>
class TonestackTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(TonestackTest, SampleTypes);

TEST(TonestackTable, HasTwentyTwoRowsWithDistinctIdsAndNoId21)
{
    EXPECT_EQ(getTonestackNumber(), 22);
    EXPECT_EQ((qelcTonestack<float>::getTonestackNumber()), 22);
    std::vector<int> ids;
    for (const auto& row : g_tonestack_id_name) ids.push_back(row.id);
    // adjacent_find sees only neighbouring duplicates, so the ids have to be sorted first.
    std::sort(ids.begin(), ids.end());
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    EXPECT_EQ(getTonestackName(21), nullptr);
    EXPECT_STREQ(g_tonestack_id_name[0].name, "No tonestack");
    EXPECT_STREQ(getTonestackName(5), "Flathill \"Orange\"");
    EXPECT_STREQ(getTonestackName(22), "Harlund Quarry (Clean)");
}

// The record is read as raw bytes, so its layout is fixed and not just its values: the id occupies
// bytes 16 to 19 with the lowest byte first, and construction leaves every byte zero, including
// any padding.
TEST(TonestackRecord, LayoutAndZeroConstruction)
{
    TONESTACK_SET s;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof s, [](unsigned char b) { return b == 0; }));
    s.tonestackId = 0x01020304;
    EXPECT_EQ(bytes[16], 0x04);
    EXPECT_EQ(bytes[19], 0x01);
}

// Rows are {position, value}, and a table may run in either direction. 225 lies halfway between
// 250 and 200, giving (10 - 0.5) / 2 = 4.75; 2 lies halfway between 1 and 3, giving 20. Positions
// outside the table take the value of the nearest end, and NaN takes the last row in both
// directions.
TEST(TonestackLookup, InterpolatesAndClampsBothDirections)
{
    const iARRAY falling[2] = {{250, 10}, {200, -0.5f}};
    EXPECT_FLOAT_EQ(getInterArray(falling, 2, 300), 10);
    EXPECT_FLOAT_EQ(getInterArray(falling, 2, 100), -0.5f);
    EXPECT_FLOAT_EQ(getInterArray(falling, 2, 225), 4.75f);
    const iARRAY rising[3] = {{0, 0}, {1, 10}, {3, 30}};
    EXPECT_FLOAT_EQ(getInterArray(rising, 3, -1), 0);
    EXPECT_FLOAT_EQ(getInterArray(rising, 3, 0.5f), 5);
    EXPECT_FLOAT_EQ(getInterArray(rising, 3, 2), 20);
    EXPECT_FLOAT_EQ(getInterArray(rising, 3, 9), 30);
    // A NaN position never reads outside the table.
    EXPECT_FLOAT_EQ(getInterArray(rising, 3, std::numeric_limits<float>::quiet_NaN()), 30);
    EXPECT_FLOAT_EQ(getInterArray(falling, 2, std::numeric_limits<float>::quiet_NaN()), -0.5f);
}

TYPED_TEST(TonestackTest, SectionFromCornerFrequencies)
{
    GENFILTER_RC_PAIR_SET s;
    // The arguments are the high-pass corner, the low-pass corner and the gain. A corner of 0
    // leaves that stage without capacitance, hence off. The resistance is 1 ohm, so the
    // capacitance alone sets the corner: 1 / (6.283185 * 350) is about 4.55e-4 F.
    qelcRCFilterPair<TypeParam>::getRCfromFreq(0, 350, TypeParam(0.25), &s);
    EXPECT_EQ(float(s.highPassCapacitance), 0.0f);
    EXPECT_NEAR(1.0 / (6.283185 * float(s.lowPassCapacitance)), 350.0, 1e-3);
    qelcRCFilterPair<TypeParam> pair;
    pair.set(kRate, &s);
    EXPECT_FALSE(pair.firstOn);
    EXPECT_TRUE(pair.secondOn);
    EXPECT_NEAR(pair.secondFilter.frequency, 350.0, 1e-3);
    EXPECT_NEAR(pair.secondFilter.overallGain, 0.25, 1e-7);  // the gain sits in the low pass

    // The same record and pair are used again, so the low pass left on by the first half must be
    // switched off. The gain of 2 has no stage to sit in and is lost: 0.5 comes out as 0.5.
    qelcRCFilterPair<TypeParam>::getRCfromFreq(-1, 0, 2, &s);
    pair.set(kRate, &s);
    EXPECT_FALSE(pair.firstOn || pair.secondOn);
    EXPECT_EQ(pair.process(TypeParam(0.5), 0), TypeParam(0.5));  // no stage: passes unchanged
}

TYPED_TEST(TonestackTest, PairBandPassAndShelfStages)
{
    qelcRCFilterPair<TypeParam> pair;
    GENFILTER_RC_PAIR_SET s;
    // A band-pass frequency turns the first filter from a high pass into a band pass. The second
    // filter stays off because no low-pass capacitance is given.
    s.bandPassFrequency = 800.0f;
    s.highPassCapacitance = 1e-8f;
    s.gain = 0.5f;
    pair.set(kRate, &s);
    EXPECT_TRUE(pair.firstOn);
    EXPECT_FALSE(pair.secondOn);
    EXPECT_EQ(pair.firstFilter.filterType, QEL_GF_BP);
    EXPECT_NEAR(pair.firstFilter.q, 0.707, 1e-6);

    GENFILTER_RC_PAIR_SET shelf;
    shelf.lowPassResistance = 1000.0f;
    shelf.lowPassCapacitance = 1e-7f;
    shelf.shelfFrequency = 3000.0f;
    shelf.shelfGainDb = 6.0f;
    shelf.gain = 0.5f;
    shelf.q = 0.9f;
    // The pair still holds the band pass from above, so this also checks that set() turns the
    // first stage off again.
    pair.set(kRate, &shelf);
    EXPECT_FALSE(pair.firstOn);
    EXPECT_TRUE(pair.secondOn);
    EXPECT_EQ(pair.secondFilter.filterType, QEL_GF_HSM);  // the shelf replaces the low pass
    EXPECT_NEAR(pair.secondFilter.overallGain, 1.0, 1e-7);  // the gain stayed with the low pass set-up
}

// The measured response of every circuit equals the analytic sum of its sections.
TYPED_TEST(TonestackTest, EveryIdMatchesItsSectionsAnalytically)
{
    struct Controls {
        float bass, mid, treble;
    };
    // Middle, both ends and one uneven setting, so that circuits whose knobs influence each other
    // are tried away from the symmetric points.
    const Controls controls[] = {{5, 5, 5}, {0, 0, 0}, {10, 10, 10}, {2, 8, 3}};
    const double freqs[] = {50, 100, 300, 1000, 3000, 8000};
    for (const auto& row : g_tonestack_id_name) {
        for (const auto& c : controls) {
            qelcTonestack<TypeParam> ts;
            TONESTACK_SET set = makeSet(row.id, c.bass, c.mid, c.treble);
            ts.setup(kRate, &set);
            // Without a section both responses would be zero and the phase quotient below
            // undefined, so the case stops here.
            ASSERT_GE(ts.sectionCount, 1) << row.name;
            for (double hz : freqs) {
                const auto want = analyticResponse(ts, hz);
                const auto got = measured(ts, hz);
                const std::string where = std::string(row.name) + " at " + std::to_string(hz) + " Hz, controls " +
                                          std::to_string(c.bass) + "/" + std::to_string(c.mid) + "/" +
                                          std::to_string(c.treble);
                // Levels are compared in decibels down to a magnitude of 1e-4. Below that a tiny
                // absolute error becomes a large decibel difference, so the magnitudes themselves
                // are compared.
                if (std::abs(want) > 1e-4)
                    EXPECT_NEAR(toDb(std::abs(got)), toDb(std::abs(want)), 0.05) << where;
                else
                    EXPECT_NEAR(std::abs(got), std::abs(want), 1e-5) << where;
                // The phase error is the angle of the quotient and not the difference of two
                // angles. Angles of 3.14 and -3.14 differ by 6.28 as numbers, while their quotient
                // turns by only about 0.003.
                EXPECT_NEAR(std::arg(got / want), 0.0, 0.01) << where;
            }
        }
    }
}

// An id without a circuit gives no sections and exact silence on both channels, not the dry input.
// The extreme integers make sure that the id is searched for and not used as an index.
TYPED_TEST(TonestackTest, IdsWithoutCircuitAreSilent)
{
    for (int id : {21, 23, -1, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        qelcTonestack<TypeParam> ts;
        TONESTACK_SET set = makeSet(id, 5, 5, 5);
        ts.setup(kRate, &set);
        EXPECT_EQ(ts.sectionCount, 0) << id;
        for (int n = 0; n < 1000; ++n) ASSERT_EQ(ts.inline_process(TypeParam(std::sin(0.05 * n)), n & 1), 0) << id;
    }
}

TYPED_TEST(TonestackTest, BandSplitWithUnitGainsGivesBackTheInput)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    for (int id : {15, 16, 20}) {
        for (float pos : {0.0f, 3.0f, 10.0f}) {
            qelcTonestack<TypeParam> ts;
            TONESTACK_SET set = makeSet(id, pos, 10 - pos, pos);
            ts.setup(kRate, &set);
            ASSERT_FALSE(ts.sumMode);
            ASSERT_EQ(ts.sectionCount, 4);
            // setup() computes the band gains from the knobs, so they are overwritten afterwards.
            // At 1 the four parts and the remainder must add up to the input again, within the
            // rounding of float.
            for (auto& g : ts.bandGains) g = 1;
            for (int n = 0; n < 20000; ++n) {
                const TypeParam x = TypeParam(noise(random));
                ASSERT_NEAR(ts.inline_process(x, 1), x, 1e-5) << id;
            }
        }
    }
}

// Two stacks that differ only in the bass knob are compared at 100 Hz. The rise has to exceed 3 dB
// both by calculation and by measurement, and the two must agree within 0.05 dB.
TYPED_TEST(TonestackTest, BassAtTenRaisesHundredHertz)
{
    for (const auto& row : g_tonestack_id_name) {
        qelcTonestack<TypeParam> low, high;
        TONESTACK_SET lowSet = makeSet(row.id, 0, 5, 5);
        TONESTACK_SET highSet = makeSet(row.id, 10, 5, 5);
        low.setup(kRate, &lowSet);
        high.setup(kRate, &highSet);
        const double analyticRise = toDb(std::abs(analyticResponse(high, 100))) - toDb(std::abs(analyticResponse(low, 100)));
        const double measuredRise = toDb(std::abs(measured(high, 100))) - toDb(std::abs(measured(low, 100)));
        if (row.id == 9) {
            // The plain coupling high pass has no bass control.
            EXPECT_NEAR(measuredRise, 0.0, 1e-6) << row.name;
        } else {
            EXPECT_GT(analyticRise, 3.0) << row.name;
            EXPECT_GT(measuredRise, 3.0) << row.name;
        }
        EXPECT_NEAR(measuredRise, analyticRise, 0.05) << row.name;
    }
}

TYPED_TEST(TonestackTest, NoTonestackIsOneCouplingHighPass)
{
    qelcTonestack<TypeParam> ts;
    TONESTACK_SET set = makeSet(9, 3, 7, 1);
    ts.setup(kRate, &set);
    ASSERT_EQ(ts.sectionCount, 1);
    // 1 MOhm and 22 nF give a corner of about 7.2 Hz. The uneven knob positions 3, 7 and 1 must
    // leave the gain at 1.
    EXPECT_NEAR(ts.pairs[0].firstFilter.frequency, 1.0 / (6.283185 * 1e6 * 2.2e-8), 1e-3);
    EXPECT_FLOAT_EQ(float(ts.pairSettings[0].gain), 1.0f);
    EXPECT_FALSE(ts.pairs[0].secondOn);
}

TYPED_TEST(TonestackTest, CircuitDetails)
{
    const float g1 = qelDbToGain(-1.0f);
    qelcTonestack<TypeParam> ts;

    // Id 1: the mid section's gain follows the mid control.
    TONESTACK_SET set = makeSet(1, 5, 0, 5);
    ts.setup(kRate, &set);
    EXPECT_EQ(float(ts.pairSettings[2].gain), 0.0f);
    ts.setMidLin10(10);
    // The setter recalculates by itself. With the mid control full up the divider is 10k over
    // 110k, about 0.091, times the -1 dB output level.
    EXPECT_NEAR(float(ts.pairSettings[2].gain), 10000.0 / 110000.0 * g1, 1e-7);

    // Id 7: the boost switch swaps the mid components; the mid control does nothing.
    set = makeSet(7, 5, 2, 5);
    ts.setup(kRate, &set);
    EXPECT_NEAR(float(ts.pairSettings[2].gain), 8200.0 / 108200.0 * g1, 1e-7);
    EXPECT_FLOAT_EQ(float(ts.pairSettings[2].highPassCapacitance), 4.7e-8f);
    // Kept so that the comparison after setMidLin10 can be exact: a control without effect must
    // give the same float, not merely a close one.
    const float before = ts.pairSettings[2].gain;
    ts.setMidLin10(9);
    EXPECT_EQ(float(ts.pairSettings[2].gain), before);
    ts.boostSwitch = true;
    // boostSwitch is a plain field, so nothing changes until recalculate() runs. The divider then
    // falls from 8.2k over 108.2k (0.076) to 2k over 102k (0.020), while the capacitance doubles.
    ts.recalculate();
    EXPECT_NEAR(float(ts.pairSettings[2].gain), 2000.0 / 102000.0 * g1, 1e-7);
    EXPECT_FLOAT_EQ(float(ts.pairSettings[2].highPassCapacitance), 9.4e-8f);
    ts.setup(kRate, &set);  // set-up clears the switch
    EXPECT_FALSE(ts.boostSwitch);

    // Id 12: boosted load about 152.8 kOhm scales the bass and mid sections.
    set = makeSet(12, 5, 5, 0);
    ts.setup(kRate, &set);
    const float plainMid = ts.pairSettings[2].gain;
    ts.boostSwitch = true;
    ts.recalculate();
    const double load = 1.0 / (1.0 / 220000 + 1.0 / 500000);
    // The load loss is linear in resistance and expressed in decibels: (152778 - 500000) * 4 /
    // 350000 is about -3.97 dB, a factor of 0.632. Dividing by the plain gain cancels all the
    // other factors.
    EXPECT_NEAR(float(ts.pairSettings[2].gain) / plainMid, std::exp((load - 500000) * 4 / 350000 / 8.656), 1e-5);
    EXPECT_FLOAT_EQ(float(ts.pairSettings[0].highPassCapacitance), 4.6999997e-8f);

    // Id 19: the external resistance replaces the 500 kOhm load when positive.
    set = makeSet(19, 5, 5, 5);
    ts.setup(kRate, &set);
    const float defaultLoad = ts.pairSettings[2].gain;
    // A negative resistance counts as not set, so the gain must equal the default exactly.
    ts.externalResistance = -5;
    ts.recalculate();
    EXPECT_EQ(float(ts.pairSettings[2].gain), defaultLoad);
    ts.externalResistance = 1e6;
    ts.recalculate();
    EXPECT_EQ(float(ts.pairSettings[2].gain), defaultLoad);  // u = 1 from 500 kOhm up
    ts.externalResistance = 250000;
    ts.recalculate();
    // Half the reference load costs 250000 * 4 / 350000, about 2.86 dB, a factor of 0.719.
    EXPECT_NEAR(float(ts.pairSettings[2].gain) / defaultLoad, std::exp(-250000.0 * 4 / 350000 / 8.656), 1e-5);
    ts.externalResistance = 0;

    // Id 2 with bass at 10: the 350 Hz low pass sits at -11.5 dB (+6 dB output level).
    set = makeSet(2, 10, 5, 5);
    ts.setup(kRate, &set);
    // The two levels multiply, so -11.5 dB and +6 dB leave -5.5 dB, a gain of about 0.53.
    EXPECT_NEAR(float(ts.pairSettings[0].gain), qelDbToGain(-11.5f) * qelDbToGain(6.0f), 1e-6);

    // Band split, every control at 0: each table's last value applies.
    set = makeSet(16, 0, 0, 0);
    ts.setup(kRate, &set);
    EXPECT_NEAR(ts.bandGains[0], qelDbToGain(-38.0f), 1e-7);
    set = makeSet(16, 10, 10, 10);
    ts.setup(kRate, &set);
    // Every control at 10: table position 227.5, 55 % of the way from 200 to 250.
    EXPECT_NEAR(ts.bandGains[4], qelDbToGain(16 * 0.55f + 7 * 0.45f - 16), 1e-5);
}

// Where each component of a circuit goes, for a few circuits at 5/5/5,
// worked out from the circuit descriptions.
TEST(TonestackWiring, SectionsAtMidControls)
{
    // Zero stands for a component that the section does not have.
    struct Section {
        double hpR, hpC, lpR, lpC, gain;
    };
    auto par = [](double a, double b) { return 1.0 / (1.0 / a + 1.0 / b); };
    // Both tapers run from 0 at x = 0 to 1 at x = 1 but sag in between: at half travel logA gives
    // about 0.30 and logB about 0.10.
    auto logA = [](double x) { return 1 - std::log(1 + 5 * (1 - x)) / std::log(6.0); };
    auto logB = [](double x) { return 1 - std::log(1 + 1000 * (1 - x)) / std::log(1001.0); };
    // The divisor is 8.656, not 20 / ln 10 = 8.686. At -5 dB the two differ by about 0.2 %, far
    // beyond the tolerance of 1e-5, so the usual 10^(dB / 20) would fail here.
    auto level = [](double dB) { return std::exp(dB / 8.656); };
    const double h = 0.5;

    struct Case {
        int id;
        std::vector<Section> sections;
    };
    const double B = logB(h), A = logA(h);
    // RB and RT are the parts of 1 MOhm pots selected by the taper, about 301k each. P is the rest
    // of the bass pot in parallel with 10k, about 9.86k.
    const double RB = 1e6 * A, RT = 1e6 * A, P = par(1e6 - RB, 10000);
    // The exponent 2 * (1 - h) is 1 at half travel, so these powers equal their bases, 0.3, 0.2
    // and 0.1. At full travel the exponent is 0 and the factor 1.
    const double bass4 = std::pow(0.3, 2 * (1 - h)), bass17 = bass4, mid17 = std::pow(0.3, 2 * (1 - h));
    const double treble17 = std::pow(0.2, 2 * (1 - h));
    const double u17 = 1.0;  // load 1.5 MOhm is above 500 kOhm
    const double bassA = std::pow(0.1, 2 * (1 - h));
    // Each row lists high-pass R and C, low-pass R and C, then gain. For id 0 the second
    // resistance is 12500 + 1e6 * 0.1002, about 112.7k, and the third gain is 12500 / 58000 *
    // 0.561, about 0.121.
    const Case cases[] = {
        {0,
         {{220000, 4.7e-10, 0, 0, h * level(-5)},
          {25000 - 25000 * h + 1e6 * B, 2.2e-8, 33000, 2.2e-8, level(-5)},
          {33000, 2.2e-8, 0, 0, 25000 * h / 58000 * level(-5)}}},
        {1,
         {{250000, 2.5e-10, 0, 0, A * level(-1)},
          {250000 * B, 9.9999994e-8, 100000, 4.7e-8, level(-1)},
          {100000, 4.7e-8, 0, 0, 5000.0 / 105000 * level(-1)}}},
        {8,
         {{par(RT, 600000) + (1e6 - RT), 4.7e-11, 0, 0, 0.64102566 * A},
          {156000, 4.4e-8, 0, 0, 0.060240965 * 600000 / (600000 + RT)},
          {156000 + P, 2.2e-8, par(par(156000, 600000), 1e6 - P), 2.2e-8,
           RB / (RB + 156000) * 600000 / (600000 + P + RT)}}},
        {4,
         {{par(1e6, 220000), 2.2e-10, 0, 0, h * level(-3)},
          {1e6 * bass4, 2.2e-8, 56000, 2.2e-8, level(-3 * h) * bass4 * level(-3)},
          {56000, 2.2e-8, 0, 0, 22000 * h / (22000 * h + 56000) * level(-3)}}},
        {17,
         {{par(1.5e6, 250000), 2.7e-10, 0, 0, treble17 * level(-3.7)},
          {250000 * bass17, 9.9999994e-8, 100000, 2.2e-8, level(-3 * treble17) * bass17 * u17 * level(-3.7)},
          {100000, 2.2e-8, 0, 0, 10000 * mid17 / (10000 * mid17 + 100000) * level(-3.7)}}},
        {22,
         {{250000, 2.7e-10, 0, 0, h * level(-2.9)},
          {250000 * bassA, 9.9999994e-8, 68000, 0.5 * 4.7e-8, level(-3 * h) * bassA * level(-2.9)},
          {68000, 0.5 * 4.7e-8, 50000 * h * 0.5, 1.5e-8, 12500.0 / (68000 + 12500) * level(-2.9)}}},
    };
    for (const auto& c : cases) {
        qelcTonestack<double> ts;
        TONESTACK_SET set = makeSet(c.id, 5, 5, 5);
        ts.setup(kRate, &set);
        // Stops a case with a different count before the loop would index past the end of its
        // expected sections.
        ASSERT_EQ(ts.sectionCount, static_cast<int>(c.sections.size())) << c.id;
        for (int k = 0; k < ts.sectionCount; ++k) {
            const auto& got = ts.pairSettings[k];
            const auto& want = c.sections[k];
            const std::string where = "id " + std::to_string(c.id) + " section " + std::to_string(k);
            auto close = [&](double g, double w, const char* what) {
                // The tolerance is relative, as values range from picofarads to megohms. For an
                // expected 0 only 1e-30 remains, so an absent component must really be zero.
                EXPECT_NEAR(g, w, std::abs(w) * 1e-5 + 1e-30) << where << " " << what;
            };
            close(float(got.highPassResistance), want.hpR, "high-pass R");
            close(float(got.highPassCapacitance), want.hpC, "high-pass C");
            close(float(got.lowPassResistance), want.lpR, "low-pass R");
            close(float(got.lowPassCapacitance), want.lpC, "low-pass C");
            close(float(got.gain), want.gain, "gain");
        }
    }
}

TYPED_TEST(TonestackTest, NanAndOutOfRangeControls)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& row : g_tonestack_id_name) {
        qelcTonestack<TypeParam> a, b;
        TONESTACK_SET nanSet = makeSet(row.id, nan, nan, nan);
        TONESTACK_SET halfSet = makeSet(row.id, 0.5f, 0.5f, 0.5f);
        a.setup(kRate, &nanSet);
        b.setup(kRate, &halfSet);  // a NaN control reads 0.5
        ASSERT_EQ(a.sectionCount, b.sectionCount);
        for (int k = 0; k < a.sectionCount; ++k)
            EXPECT_EQ(float(a.pairSettings[k].gain), float(b.pairSettings[k].gain)) << row.name;

        // Positions beyond 0..10 act as the nearest end and never give NaN.
        TONESTACK_SET wild = makeSet(row.id, 1e30f, -40, std::numeric_limits<float>::infinity());
        // The huge and the negative position go to the ends, 10 and 0, but infinity reads 0.5 like
        // NaN.
        TONESTACK_SET ends = makeSet(row.id, 10, 0, 0.5f);
        a.setup(kRate, &wild);
        b.setup(kRate, &ends);
        for (int k = 0; k < a.sectionCount; ++k)
            EXPECT_EQ(float(a.pairSettings[k].gain), float(b.pairSettings[k].gain)) << row.name;
        for (int n = 0; n < 2000; ++n) ASSERT_TRUE(std::isfinite(a.inline_process(TypeParam(std::sin(0.1 * n)), 0)));
    }
}

// All three knobs at once (one recalculation) leave the stack the three
// setters leave one after the other, bit for bit, for every circuit.
TYPED_TEST(TonestackTest, KnobsTogetherLeaveTheStackOfTheSettersInTurn)
{
    using T = TypeParam;
    struct Move {
        float from[3], to[3];
    };
    const Move moves[] = {
        {{5, 5, 5}, {0, 10, 3}}, {{10, 0, 10}, {2.5f, 7, 0}}, {{5, 5, 5}, {5, 5, 5}}, {{0, 0, 0}, {10, 10, 10}}};
    // Compares representations, so unlike == it tells -0 from +0 and accepts two identical NaNs.
    auto sameBits = [](auto a, auto b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (const auto& row : g_tonestack_id_name) {
        for (double rate : {44100.0, 176400.0}) {
            for (const Move& m : moves) {
                qelcTonestack<T> inTurn, together;
                TONESTACK_SET set = makeSet(row.id, m.from[0], m.from[1], m.from[2]);
                for (qelcTonestack<T>* ts : {&inTurn, &together}) {
                    ts->setup(T(rate), &set);
                    // Written after setup() and without a recalculation of its own; the setters
                    // and setControlsLin10 below pick it up when they recalculate.
                    ts->externalResistance = T(250000);  // read by the circuit that takes a load
                }
                inTurn.setBassLin10(T(m.to[0]));
                inTurn.setMidLin10(T(m.to[1]));
                inTurn.setTrebleLin10(T(m.to[2]));
                together.setControlsLin10(T(m.to[0]), T(m.to[1]), T(m.to[2]));
                const std::string where = std::string(row.name) + " at " + std::to_string(rate);
                ASSERT_EQ(inTurn.sectionCount, together.sectionCount) << where;
                EXPECT_EQ(inTurn.sumMode, together.sumMode) << where;
                for (int k = 0; k < qelcTonestack<T>::kBands; ++k)
                    EXPECT_TRUE(sameBits(inTurn.bandGains[k], together.bandGains[k])) << where;
                for (int n = 0; n < 256; ++n) {
                    const T x = T(noise(random));
                    // Identical noise goes through both stacks from the state the knob changes
                    // left. A coefficient or filter memory that depended on the intermediate steps
                    // would show up as a differing bit.
                    EXPECT_TRUE(sameBits(inTurn.inline_process(x, 0), together.inline_process(x, 0))) << where;
                }
            }
        }
    }
}

TYPED_TEST(TonestackTest, ChannelsAreIndependentAndDenormalsFlush)
{
    qelcTonestack<TypeParam> ts;
    TONESTACK_SET set = makeSet(0, 5, 5, 5);
    ts.setup(kRate, &set);
    // One impulse excites channel 0 only. Channel 1 is then fed zeros and must give exact zeros,
    // which fails if the channels share a filter memory.
    ts.inline_process(1, 0);
    for (int n = 0; n < 100; ++n) EXPECT_EQ(ts.inline_process(0, 1), 0);
    TypeParam y = 1;
    {
        const qelAudioFloatModes floatModes;  // as the engine runs its blocks
        // The limit, about 45 seconds of sound, makes a tail that never reaches zero end as a
        // failed check instead of an endless loop. The braces confine the float modes to this
        // decay.
        for (int n = 0; n < 2000000 && y != 0; ++n) y = ts.inline_process(0, 0);
    }
    EXPECT_EQ(y, 0);  // the decay reaches exact zero instead of running on denormals
}

}  // namespace
