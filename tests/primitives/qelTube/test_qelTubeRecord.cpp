// Tube-stage record: layout, built-in templates and the triode classification.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "primitives/qelTube/qelTube.h"

namespace {

// Internal constants of the 18 built-in types as published with the system's
// tube editor (capacitances in pF). Kept apart from the library's own table so
// that a slip in one of the two shows here; tools/transcription checks both.
struct ExpectedType {
    const char* name;
    bool triode;
    float mu, ex, kg1, kp, kvb, rp, cgk, cgp;
};

// clang-format off
const ExpectedType kExpectedTypes[] = {
    {"6DJ8 Triode", true, 28, 1.3f, 330, 320, 300, 5, 2.3f, 2.4f},
    {"12AX7 / ECC83 Triode (Syl)", true, 100, 1.325f, 1613.1f, 774.41f, 322.5f, 62.5f, 2.3f, 2.4f},
    {"12AU7 Triode", true, 19.82f, 1.191f, 1044.6f, 89.34f, 514.8f, 7, 2.1f, 2.1f},
    {"6550 Pentode", false, 7.9f, 1.35f, 890, 60, 24, 1.5f, 15, 1.5f},
    {"7025 Triode", true, 103.44f, 1.1245f, 1515, 903, 99.2f, 62.5f, 2.3f, 2.4f},
    {"12AT7 Triode", true, 67.49f, 1.234f, 419.1f, 213.96f, 300, 12, 2.3f, 2.9f},
    {"12AU7A Triode", true, 19.3f, 1.247f, 1263.8f, 112.98f, 300, 7, 2.3f, 2.3f},
    {"KT88 Pentode", false, 9.11f, 1.067f, 290.9f, 41.51f, 33.5f, 1.2f, 16.5f, 1.9f},
    {"EL84 Pentode", false, 19.21f, 1.35f, 570, 50.17f, 46.6f, 3, 6.5f, 1.4f},
    {"6L6GB Pentode", false, 8.77f, 1.265f, 1210.3f, 47.5f, 11.6f, 2, 12.5f, 1.6f},
    {"6L6GC / 5881 Pentode", false, 9.32f, 1.019f, 518, 48.57f, 24.2f, 2, 11.5f, 1.6f},
    {"6J5 / 6C5 Triode", true, 20.9f, 1.108f, 1044.6f, 192.86f, 300, 7, 4.1f, 4.1f},
    {"KT66 Triode mode", true, 8.49f, 1.463f, 1585.3f, 69.37f, 540.4f, 2, 8, 9},
    {"KT66 Pentode mode", false, 14.9f, 1.35f, 754.4f, 27.32f, 33.5f, 2.2f, 16, 2},
    {"6V6GT Pentode", false, 19.53f, 1.336f, 773.6f, 97.11f, 15.4f, 3, 11.5f, 1.6f},
    {"EL34 Pentode", false, 11, 1.336f, 773.6f, 97.11f, 15.4f, 1.7f, 11.5f, 1.6f},
    {"12AX7 / ECC83 Triode (Sov)", true, 100, 1.4f, 1060, 600, 300, 62.5f, 2.3f, 2.4f},
    {"12AX7 / ECC83 Triode (Custom)", true, 90, 1.325f, 1613.1f, 774.41f, 322.5f, 62.5f, 2.3f, 2.4f},
};
// clang-format on

void putInt(std::vector<uint8_t>& b, int offset, int32_t v) { std::memcpy(&b[offset], &v, 4); }
// Copied in the machine's own byte order, the same order a TUBE_SET has in memory, so the expected
// image and the record can be compared byte for byte.
void putFloat(std::vector<uint8_t>& b, int offset, float v) { std::memcpy(&b[offset], &v, 4); }

// The 180 bytes a template must produce, written offset by offset.
std::vector<uint8_t> expectedTemplateBytes(int type)
{
    // Offsets that get no value below stay zero and are asserted as zero too: 32, 44 to 52, 116 to
    // 128 and everything from 144 on.
    std::vector<uint8_t> b(180, 0);
    // An unknown number still gives a full record. Type 18 takes the values of the non-triode
    // side, such as configuration 2 and plateLoad 1, stores 18 at offset 0 and leaves the tube
    // constants at zero.
    const bool known = type >= 0 && type < 18;
    const bool triode = known && kExpectedTypes[type].triode;
    putInt(b, 0, type);
    putFloat(b, 24, 10.0f);        // couplingFrequency
    putInt(b, 28, 5);              // character "No character"
    putFloat(b, 36, 0.85f);        // sagSupplyFactor
    putFloat(b, 40, 250.0f);       // supplyVoltage
    putFloat(b, 56, 0.5f);         // classBias
    putInt(b, 60, triode ? 0 : 2); // configuration
    putFloat(b, 64, 0.99f);
    putFloat(b, 68, 0.02f);
    putFloat(b, 72, 1.0f);         // dynamicBiasAmount
    putFloat(b, 76, 1.0f);         // trebleBoost
    putFloat(b, 80, 1.0f);         // clipLimit
    putFloat(b, 84, triode ? 0.0f : 1.0f);   // clipSoftness
    putFloat(b, 88, triode ? 1.0f : 0.0f);   // cathodeResistor
    putFloat(b, 92, 1.0f);                   // cathodeCapacitor
    putFloat(b, 96, triode ? 100.0f : 1.0f); // plateLoad
    putFloat(b, 112, triode ? 68.0f : 2.0f); // gridResistor
    putFloat(b, 132, -6.0f);       // plateGridFeedback
    putFloat(b, 136, 22.0f);
    putFloat(b, 140, 25.0f);       // biasShiftTime
    if (known) {
        const ExpectedType& e = kExpectedTypes[type];
        putFloat(b, 4, e.mu);
        putFloat(b, 8, e.ex);
        putFloat(b, 12, e.kg1);
        putFloat(b, 16, e.kp);
        putFloat(b, 20, e.kvb);
        putFloat(b, 100, e.rp);
        // The table holds pF and the record farads, so 2.3 is stored as 2.3e-12. The product is
        // formed in float on purpose: the comparison is bit for bit, and a product formed in
        // double and rounded afterwards can differ in the last bit.
        putFloat(b, 104, e.cgk * 1e-12f);
        putFloat(b, 108, e.cgp * 1e-12f);
    }
    return b;
}

}  // namespace

TEST(TubeRecord, FreshRecordIsAllZero)
{
    TUBE_SET r;
    // Filled with 0xff so that the zeros found below must have come from the record and not from
    // the vector.
    std::vector<uint8_t> bytes(180, 0xff);
    std::memcpy(bytes.data(), &r, 180);
    EXPECT_EQ(bytes, std::vector<uint8_t>(180, 0));
}

TEST(TubeRecord, EveryTemplateMatchesFieldByField)
{
    // Runs one step past both ends of the table, since -1 and 18 must fill the record as well.
    for (int type = -1; type <= 18; type++) {
        SCOPED_TRACE(type);
        TUBE_SET r;
        std::memset(static_cast<void*>(&r), 0x5a, sizeof r);  // loader must overwrite everything
        qelcTube3<float>::loadTemplate(type, r);
        std::vector<uint8_t> actual(180);
        std::memcpy(actual.data(), &r, 180);
        const std::vector<uint8_t> expected = expectedTemplateBytes(type);
        // Compared as 45 fields of four bytes, so a failure names the offset to look up in
        // expectedTemplateBytes. Comparing bits also tells -0.0 from 0.0, which a float comparison
        // would not.
        for (int offset = 0; offset < 180; offset += 4)
            EXPECT_EQ(0, std::memcmp(&actual[offset], &expected[offset], 4)) << "field at offset " << offset;
    }
}

TEST(TubeRecord, BothInstantiationsAndTheInterfaceLoadTheSameTemplate)
{
    for (int type = 0; type < 18; type++) {
        TUBE_SET a, b, c;
        qelcTube3<float>::loadTemplate(type, a);
        // The sample type must not reach the record: a constant rounded differently in the double
        // version would show in the byte comparison below.
        qelcTube3<double>::loadTemplate(type, b);
        qelcTube3<double> stage;
        // Goes through a reference to the base class, as a caller does that knows just the
        // interface.
        static_cast<Zed_qelcTube&>(stage).loadTemplateII(type, c);
        EXPECT_EQ(0, std::memcmp(&a, &b, 180)) << type;
        EXPECT_EQ(0, std::memcmp(&a, &c, 180)) << type;
    }
}

TEST(TubeRecord, TemplateFlagsAreStoredAsZero)
{
    for (int type = 0; type < 18; type++) {
        TUBE_SET r;
        qelcTube3<float>::loadTemplate(type, r);
        EXPECT_EQ(0, r.cathodeUnbypassed.raw());
        EXPECT_EQ(0, r.forceBias.raw());
        EXPECT_EQ(0, r.disabled.raw());
        EXPECT_EQ(0, r.finalStage.raw());
    }
}

TEST(TubeRecord, TriodeClassification)
{
    const int triodes[] = {0, 1, 2, 4, 5, 6, 11, 12, 16, 17};
    // Goes far beyond 0 to 17 on both sides, because a number that names no type must be answered
    // with false.
    for (int type = -5; type < 120; type++) {
        bool expected = false;
        for (int t : triodes) expected = expected || t == type;
        EXPECT_EQ(expected, qelcTube3<float>::isTriode(type)) << type;
        EXPECT_EQ(expected, qelcTube3<double>::isTriode(type)) << type;
    }
    // Ties the list above to the triode column of the table, from which expectedTemplateBytes
    // picks its values. A type changed in one of the two places fails here.
    for (int type = 0; type < 18; type++) EXPECT_EQ(kExpectedTypes[type].triode, qelcTube3<float>::isTriode(type));
}

TEST(TubeRecord, EditorNames)
{
    for (int type = 0; type < 18; type++) EXPECT_STREQ(kExpectedTypes[type].name, qelTubeTypeName(type));
    // Out of range means an empty string and not a null pointer; EXPECT_STREQ treats the two as
    // different.
    EXPECT_STREQ("", qelTubeTypeName(18));
    EXPECT_STREQ("", qelTubeTypeName(-1));
    EXPECT_STREQ("Neutral", qelTubeCharacterName(0));
    EXPECT_STREQ("No character", qelTubeCharacterName(5));
    EXPECT_STREQ("Emphasize Treble 3", qelTubeCharacterName(15));
    EXPECT_STREQ("", qelTubeCharacterName(16));
}

TEST(TubeRecord, SetupKeepsReservedAndUnnamedBytes)
{
    TUBE_SET r;
    qelcTube3<float>::loadTemplate(16, r);
    // These four fields are zero in the template, so a setup() that cleared or rebuilt them would
    // lose the marks.
    r.reserved120[2] = 0x77;
    r.reserved152[1] = 0x33;
    r.reserved156[5] = 4.5f;
    r.unused148 = 1.25f;
    // Taken after the marks and before setup(). The first comparison shows that the caller's
    // record is left as it was, the second that the stage holds all 180 bytes of it.
    TUBE_SET before = r;
    qelcTube3<float> stage;
    ASSERT_TRUE(stage.setup(44100.0f, &r));
    EXPECT_EQ(0, std::memcmp(&before, &r, 180));
    EXPECT_EQ(0, std::memcmp(&before, &stage.settings, 180));
}
