/*
 * Checks the power supply model, whose charge state, tap 0, is drained by the current and refilled
 * each sample, while taps 1 to 3 follow it through slow filters. The first tests cover the record,
 * the templates and the values setup() derives from them; the later ones run the supply sample by
 * sample. setup() empties all taps, so a test of a sagging supply first has to charge it with no
 * current. Each of the two channels has its own charge.
 */
#include "primitives/qelCircuit/qelPowerSupply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

template <typename T>
class PowerSupplyTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PowerSupplyTest, SampleTypes);

TEST(PowerSupplyRecord, ZeroConstructedIsIdeal)
{
    RECTIFIER_SET r;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; ++i) ASSERT_EQ(bytes[i], 0);
    qelcPowerSupply<float> supply;
    EXPECT_EQ(supply.getDipVoltage(), 1.0f);
    EXPECT_EQ(supply.getEffectivness(), 0.0f);
}

// Dip voltage and effectiveness as the templates and older records give them.
TYPED_TEST(PowerSupplyTest, DipAndEffectivenessPairs)
{
    // The value 2006 marks the influence as valid. The dip is then 1 - influence / 2 and the
    // effectiveness is the influence itself: 0.1 gives 0.95 and 0.1. NaN is read as 0.5, which
    // gives 0.75 and 0.5.
    struct Case {
        int templateNumber;
        int influenceValid;
        float influence;
        float dip;
        float effectiveness;
    };
    const Case cases[] = {
        {0, 2006, 0.1f, 1.0f, 0.0f},  // ideal, whatever the influence
        {1, 0, 0.1f, 0.75f, 0.25f},   // older record: fixed fallback figures
        {1, 2006, 0.1f, 0.95f, 0.1f},
        {3, 2006, 0.1f, 0.95f, 0.1f},
        {5, 2006, 0.1f, 0.95f, 0.1f},
        {2, 2006, std::numeric_limits<float>::quiet_NaN(), 0.75f, 0.5f},
    };
    for (const auto& c : cases) {
        RECTIFIER_SET r;
        qelcPowerSupply<TypeParam>::loadTemplate(c.templateNumber, r);
        // These two fields are overwritten after loadTemplate() because the template writes both
        // of them itself.
        r.influenceValid = c.influenceValid;
        r.influence = c.influence;
        qelcPowerSupply<TypeParam> supply;
        supply.setup(44100, &r);
        EXPECT_FLOAT_EQ(supply.getDipVoltage(), c.dip) << c.templateNumber;
        EXPECT_FLOAT_EQ(supply.getEffectivness(), c.effectiveness) << c.templateNumber;
        // The dip must also be readable through the base class, which does not depend on the
        // sample type.
        Zed_qelcPowerSupply& view = supply;
        EXPECT_FLOAT_EQ(view.getDipVoltage(), c.dip);
    }
    // Every template writes valid influence 0.1: dip 0.95, effectiveness 0.1.
    for (int n = 1; n < 6; ++n) {
        RECTIFIER_SET r;
        qelcPowerSupply<TypeParam>::loadTemplate(n, r);
        qelcPowerSupply<TypeParam> supply;
        supply.setup(44100, &r);
        EXPECT_FLOAT_EQ(supply.getDipVoltage(), 0.95f);
        EXPECT_FLOAT_EQ(supply.getEffectivness(), 0.1f);
    }
}

TEST(PowerSupplyTemplates, FieldsAndUnknownNumbers)
{
    RECTIFIER_SET r;
    qelcPowerSupply<float>::loadTemplate(1, r);
    EXPECT_EQ(int(r.supplyTemplate), 1);
    EXPECT_EQ(float(r.drainAmount), 0.025f);
    EXPECT_EQ(float(r.chargeSpeed), 0.0002f);
    EXPECT_EQ(float(r.capacitorSize), 15.0f);
    EXPECT_EQ(int(r.influenceValid), 2006);
    EXPECT_STREQ(qelcPowerSupply<float>::getTemplateName(3), "Diode sagging");
    EXPECT_EQ(qelcPowerSupply<float>::getTemplateName(6), nullptr);

    // The record still holds template 1. An unknown number is stored but changes none of the
    // checked figures, so a caller must not expect defaults from it.
    qelcPowerSupply<float>::loadTemplate(7, r);
    EXPECT_EQ(int(r.supplyTemplate), 7);
    EXPECT_EQ(float(r.drainAmount), 0.025f);  // kept
    EXPECT_EQ(float(r.chargeSpeed), 0.0002f);
}

TYPED_TEST(PowerSupplyTest, RatesFollowTheSampleRate)
{
    RECTIFIER_SET r;
    qelcPowerSupply<TypeParam>::loadTemplate(1, r);
    qelcPowerSupply<TypeParam> supply;
    supply.setup(44100, &r);
    EXPECT_NEAR(supply.chargeRate, 0.0002, 1e-9);
    // The drain factor is drain amount times charge rate, 0.025 * 0.0002 = 0.000005. Both halve at
    // twice the sample rate, so the supply moves equally fast in real time.
    EXPECT_NEAR(supply.drainFactor, 0.000005, 1e-11);
    supply.setup(88200, &r);
    EXPECT_NEAR(supply.chargeRate, 0.0001, 1e-9);
    EXPECT_NEAR(supply.drainFactor, 0.0000025, 1e-11);
    // 1.061 Hz is 1 / (6.283 * 10000 * 0.000015), the corner of 10 kOhm with 15 uF.
    EXPECT_NEAR(supply.tapFilters[1].frequency, 1.061, 1e-3);  // 15 uF taps
}

TYPED_TEST(PowerSupplyTest, SetupDischargesAndIdealSupplyStaysFull)
{
    RECTIFIER_SET r;
    qelcPowerSupply<TypeParam>::loadTemplate(0, r);
    qelcPowerSupply<TypeParam> supply;
    supply.setup(44100, &r);
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(supply.taps[k][c], 0);
    // An ideal supply is full after a single charge() although setup() left it empty, and the
    // drain that follows has no effect.
    EXPECT_EQ(supply.charge(0), 1);
    supply.drain(50, 0);
    EXPECT_EQ(supply.getTap(0, 0), 1);
    EXPECT_EQ(supply.getStatus(), 1.0f);
}

TYPED_TEST(PowerSupplyTest, CapacitorRuleWritesTheCallersRecord)
{
    for (float bad : {0.0f, -3.0f, 0.5f, 1e-40f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        RECTIFIER_SET r;
        qelcPowerSupply<TypeParam>::loadTemplate(2, r);
        r.capacitorSize = bad;
        qelcPowerSupply<TypeParam> supply;
        supply.setup(44100, &r);
        // setup() changes the record it is given: a capacitor below 1 or not finite becomes 15
        // there, and the filters are tuned with 15 as well.
        EXPECT_EQ(float(r.capacitorSize), 15.0f) << bad;
        // NaN and infinity would both fail this comparison, so the copy must hold a cleaned number
        // for them.
        EXPECT_LT(float(supply.settings.capacitorSize), 1.0f);  // the block's copy keeps the old value
        EXPECT_NEAR(supply.tapFilters[2].frequency, 1.061, 1e-3);
    }
}

// Runs one channel of the owner's protocol and returns the charge state.
template <typename T>
T run(qelcPowerSupply<T>& supply, T current, int channel, int samples)
{
    // Taps 1 to 3 are read before the charge changes, and each read moves that tap's filter, so
    // each is read once per sample. Callers name T explicitly because an integer current would
    // otherwise make its deduction ambiguous.
    for (int n = 0; n < samples; ++n) {
        supply.getTap(1, channel);
        supply.getTap(2, channel);
        supply.getTap(3, channel);
        supply.drain(current, channel);
        supply.charge(channel);
    }
    return supply.getTap(0, channel);
}

TYPED_TEST(PowerSupplyTest, SagsUnderCurrentAndRecovers)
{
    RECTIFIER_SET r;
    qelcPowerSupply<TypeParam>::loadTemplate(1, r);
    qelcPowerSupply<TypeParam> supply;
    supply.setup(44100, &r);
    // At a charge rate of 0.0002 the time constant is 5000 samples, so 60000 samples are twelve of
    // them.
    const TypeParam full = run<TypeParam>(supply, 0, 0, 60000);
    EXPECT_GT(full, 0.99);
    const TypeParam falling = run<TypeParam>(supply, 30, 0, 5000);
    EXPECT_GT(supply.taps[3][0], falling + 0.1);  // the slow taps lag behind
    const TypeParam sagged = run<TypeParam>(supply, 30, 0, 60000);
    // The level settles where 0.00015 * s = 0.0002 * (1 - s), which gives s = 0.2 / 0.35, about
    // 0.571.
    EXPECT_NEAR(sagged, 0.2 / 0.35, 0.02);  // drain 30 * 0.000005 against charge 0.0002
    const TypeParam recovered = run<TypeParam>(supply, 0, 0, 60000);
    EXPECT_GT(recovered, 0.99);
    EXPECT_EQ(supply.taps[0][1], 0);  // channel 1 untouched
}

TYPED_TEST(PowerSupplyTest, DrainIsSymmetricAndBounded)
{
    RECTIFIER_SET r;
    qelcPowerSupply<TypeParam>::loadTemplate(3, r);
    qelcPowerSupply<TypeParam> a, b;
    a.setup(44100, &r);
    b.setup(44100, &r);
    run<TypeParam>(a, 0, 0, 20000);
    run<TypeParam>(b, 0, 0, 20000);
    // The fixed seed makes a failure repeatable. Both supplies get the same current with opposite
    // sign and must agree exactly, and the charge must stay within 0 to 1 however large the
    // current is.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> current(0, 1e6);
    for (int n = 0; n < 20000; ++n) {
        const TypeParam i = TypeParam(current(random));
        a.drain(i, 0);
        b.drain(-i, 0);
        ASSERT_EQ(a.taps[0][0], b.taps[0][0]);
        ASSERT_GE(a.taps[0][0], 0);
        ASSERT_LE(a.taps[0][0], 1);
        a.charge(0);
        b.charge(0);
    }
}

TYPED_TEST(PowerSupplyTest, NonFiniteCurrentDoesNotStopTheSupply)
{
    RECTIFIER_SET r;
    qelcPowerSupply<TypeParam>::loadTemplate(1, r);
    qelcPowerSupply<TypeParam> supply;
    supply.setup(44100, &r);
    run<TypeParam>(supply, 0, 0, 30000);
    supply.drain(std::numeric_limits<TypeParam>::quiet_NaN(), 0);
    supply.drain(std::numeric_limits<TypeParam>::infinity(), 0);
    // Each charge value is computed from the one before, so a NaN let in once would remain. With
    // current 1 a working supply settles near 0.0002 / 0.000205 = 0.976.
    const TypeParam s = run<TypeParam>(supply, 1, 0, 30000);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_GT(s, 0.5);
}

TYPED_TEST(PowerSupplyTest, TapZeroTouchesNoFilter)
{
    RECTIFIER_SET r;
    qelcPowerSupply<TypeParam>::loadTemplate(1, r);
    qelcPowerSupply<TypeParam> supply;
    supply.setup(44100, &r);
    // One charge step lifts tap 0 above zero; otherwise tap 1 would have nothing to follow in the
    // last check.
    supply.charge(0);
    const TypeParam before = supply.tapFilters[1].y1[0];
    EXPECT_EQ(supply.getTap(0, 0), supply.taps[0][0]);
    EXPECT_EQ(supply.tapFilters[1].y1[0], before);
    EXPECT_GT(supply.getTap(1, 0), 0);
}

}  // namespace
