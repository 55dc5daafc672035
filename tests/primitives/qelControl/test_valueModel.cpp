// Value model, taper, number parsing and the checked value formats.
#include "primitives/qelControl/qelControlXmlHandler.h"
#include "primitives/qelControl/qelValueModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(QelValueModel, FallingLimitsInvertTheRange)
{
    for (bool minFirst : {true, false}) {
        qelValueModel m;
        float bound = -1.0f;
        m.boundFloat = &bound;
        if (minFirst) {
            m.setMin(10);
            m.setMax(0);
        } else {
            m.setMax(0);
            m.setMin(10);
        }
        EXPECT_EQ(0.0f, m.minimum);
        EXPECT_EQ(10.0f, m.maximum);
        EXPECT_TRUE(m.inverted);
        m.setValue(3);
        EXPECT_FLOAT_EQ(7.0f, m.value);
        EXPECT_FLOAT_EQ(7.0f, bound);
        EXPECT_FLOAT_EQ(3.0f, m.getValue());
        EXPECT_FLOAT_EQ(0.7f, m.getValueCoeff());
    }
}

TEST(QelValueModel, IntegerLockCountsTheTopStep)
{
    qelValueModel m;
    m.setMin(0);
    m.setMax(3);
    m.integerLocked = true;
    m.setValue(5);
    EXPECT_EQ(4.0f, m.value);
    EXPECT_EQ(3.0f, m.getValue());
    EXPECT_FLOAT_EQ(1.0f, m.getValueCoeff());
    EXPECT_FLOAT_EQ(0.25f, m.getValueCoeff(1.0f));

    qelValueModel half;
    half.setMin(0.5f);
    half.setMax(3.5f);
    half.integerLocked = true;
    half.setValue(0.6f);
    EXPECT_EQ(1.0f, half.getValue());
}

TEST(QelValueModel, WithoutLimitsTheValueIsStoredAsGiven)
{
    qelValueModel m;
    float bound = -1.0f;
    int boundInt = -1;
    m.boundFloat = &bound;
    m.boundInt = &boundInt;
    m.setValue(7);
    EXPECT_EQ(7.0f, m.value);
    EXPECT_EQ(-1.0f, bound);
    EXPECT_EQ(-1, boundInt);
}

TEST(QelValueModel, BadNumbersAreCleanedAndBoundVariablesWritten)
{
    qelValueModel m;
    m.setMin(0);
    m.setMax(1);
    float32le field;
    field = 0.25f;
    m.setAutoVariable(&field);
    EXPECT_EQ(0.25f, m.value);
    m.setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(0.5f, m.value);
    EXPECT_EQ(0.5f, static_cast<float>(field));
    m.setValue(std::numeric_limits<float>::infinity());
    EXPECT_EQ(0.5f, m.value);
    m.setValue(std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(0.0f, m.value);
    int boundInt = -1;
    m.boundInt = &boundInt;
    m.setValue(0.9f);
    EXPECT_EQ(0, boundInt);
}

TEST(QelValueModel, DefaultValueAndPointerAngle)
{
    qelValueModel m;
    m.setMin(0);
    m.setMax(10);
    EXPECT_FALSE(m.OnResetToDefaultValue());
    m.setInitialValue(2);
    m.setValue(8);
    EXPECT_TRUE(m.OnResetToDefaultValue());
    EXPECT_EQ(2.0f, m.value);
    m.resetValueModel();
    EXPECT_FALSE(m.OnResetToDefaultValue());

    EXPECT_FLOAT_EQ(3.926875f, m.getRadianFromCoeff(0));
    EXPECT_NEAR(-0.785375f, m.getRadianFromCoeff(1), 1e-6);
    EXPECT_FLOAT_EQ(1.57075f, m.getRadianFromCoeff(0.5f));
    m.logTaper = 2;
    EXPECT_NEAR(3.926875f - 0.71689f * 4.7122498f, m.getRadianFromCoeff(0.5f), 1e-4);
}

TEST(QelValueModel, ZeroTaperAndEqualLimitsNeverGiveNaN)
{
    qelValueModel m;
    m.setMin(4);
    m.setMax(4);
    m.setValue(4);
    EXPECT_EQ(0.0f, m.getValueCoeff());
    EXPECT_FALSE(std::isnan(m.getValue()));
    m.logTaper = 0.0f;
    EXPECT_FLOAT_EQ(3.926875f - 0.3f * 4.7122498f, m.getRadianFromCoeff(0.3f));
    EXPECT_FLOAT_EQ(0.3f, qelTaperPosition(0.3f, 0.0f));
    EXPECT_FLOAT_EQ(0.3f, qelTaperCoeff(0.3f, 0.0f));
    EXPECT_NEAR(0.3f, qelTaperCoeff(qelTaperPosition(0.3f, 3.0f), 3.0f), 1e-5);
    EXPECT_EQ(0, qelTruncToInt(std::numeric_limits<float>::quiet_NaN()));
}

TEST(QelValueFormat, OnlyOneFloatConversionAndAnOptionalUnitAreUsed)
{
    struct Case {
        const char* format;
        bool safe;
    };
    const Case cases[] = {
        {"%.02f %s", true}, {"%5.1f dB", true}, {"%+g%%", true}, {"%e", true},
        {"%s %f", false},   {"%d", false},      {"%f %f", false}, {"%n", false},
        {"%f %s %s", false}, {"plain", false},  {"%f %", false},  {"%*f", false},
        {"%f %ls", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.safe, qelIsSafeValueFormat(c.format, true)) << c.format;
    EXPECT_EQ("0.50 dB", qelFormatValue("%.02f %s", 0.5, "dB"));
    EXPECT_EQ("0.50 dB", qelFormatValue("%n%s%s", 0.5, "dB"));
    // A format without a conversion shows its text.
    EXPECT_EQ("50 %", qelFormatValue("50 %%", 0.5, "dB"));
    EXPECT_EQ("plain", qelFormatValue("plain", 0.5, "dB"));
    EXPECT_EQ("3 %", qelFormatTip("%.0f %%", 3.2));
    EXPECT_EQ("%s %s", qelFormatTip("%s %s", 3.2));
    EXPECT_FALSE(qelIsSafeValueFormat("%.1f %s", false));
}

TEST(QelXmlNumbers, ParsedInTheCLocaleWithAtofSemantics)
{
    EXPECT_FLOAT_EQ(0.25f, qelParseNumber("0.25"));
    EXPECT_FLOAT_EQ(-3.5f, qelParseNumber("  -3.5dB"));
    EXPECT_FLOAT_EQ(2.0f, qelParseNumber("+2"));
    EXPECT_EQ(0.0f, qelParseNumber("abc"));
    EXPECT_EQ(0.0f, qelParseNumber(""));
    EXPECT_EQ(0.5f, qelParseNumber("nan"));
    EXPECT_EQ(12, qelParseInteger("12px"));
    EXPECT_EQ(0, qelParseInteger("x"));
    EXPECT_EQ(2000000000, qelParseInteger("99999999999999"));
    EXPECT_TRUE(qelParseBoolean("1"));
    EXPECT_FALSE(qelParseBoolean("true"));
    EXPECT_FALSE(qelParseBoolean("0"));
}
