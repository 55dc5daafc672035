// Factory records, record handling and catalogue entries of the amplifier modules.
#include "qvAmpTestSupport.h"

using namespace qvtest_amp;

namespace {

// Builds the byte images that three amplifier modules should hold as factory records, and checks
// the modules against them in both precisions. Each builder starts from zeros, copies templates
// into place and then overwrites single fields, so a template copied late could wipe out earlier
// edits. modelCases ties each builder to a module name and its stage offsets, and most record
// tests loop over that table. They cover the factory bytes, short, oversized and null loads, and
// the versioned preset block. The catalogue tests check registration and creation through an
// engine instead.
std::vector<unsigned char> expectedBasalt()
{
    // The comparison covers the whole record, so a byte that nothing below writes is expected to
    // be zero in the module too.
    std::vector<unsigned char> b(2704, 0);
    const std::vector<unsigned char> io = signalIOTemplate(1.0f);
    std::memcpy(b.data() + 2332, io.data(), io.size());
    // Written after the copy, so these values win over whatever the template holds at the same
    // offsets.
    putFloat(b, 2332 + 112, 200.0f);
    putFloat(b, 2332 + 116, 4.0f);
    putFloat(b, 2332 + 120, 0.5f);
    putFloat(b, 2332 + 124, 0.0f);
    putInt(b, 2332 + 128, 2);
    putInt(b, 0, 2006);
    // Each pair is an offset inside the stage record and its value: {40, 340} in the record at 4
    // lands at byte 44. Fields that are not listed, such as the supply factor at +36, keep the
    // stage template's value.
    putTubeRow(b, 4, 1, {{24, 13}, {40, 340}, {88, 1.82f}, {92, 1}, {96, 220}, {112, 68}});
    putTubeRow(b, 184, 1, {{24, 7}, {40, 340}, {72, 0}, {88, 1.82f}, {92, 1.5f}, {96, 100}, {112, 470}});
    // The third stage equals the second except for the field at +92, which becomes 23 instead of
    // 1.5. The copy has to come after the row at 184 is complete and before that one field is
    // changed.
    std::memcpy(b.data() + 364, b.data() + 184, 180);
    putFloat(b, 364 + 92, 23.0f);
    putTubeRow(b, 552, 1, {{24, 10}, {40, 340}, {72, 3}, {88, 39}, {96, 100}, {112, 3}, {124, 1}});
    putTubeRow(b, 732, 1, {{24, 6}, {40, 380}, {72, 0}, {88, 1.82f}, {92, 1}, {96, 220}, {112, 220}, {116, -21}});
    putTubeRow(b, 912, 1, {{24, 3}, {40, 380}, {72, 2}, {88, 2.2f}, {96, 220}, {112, 80}, {116, -6}, {124, 1}});
    putTubeRow(b, 1092, 1, {{24, 20}, {40, 380}, {72, 3}, {88, 2.2f}, {96, 100}, {112, 300}, {116, 0}, {124, 1}});
    putTubeRow(b, 1272, 1, {{24, 4}, {40, 380}, {88, 3.3f}, {92, 0.0047f}, {96, 68}, {112, 80}, {116, -4.7f}});
    putTubeRow(b, 1452, 1,
               {{24, 19.5f}, {40, 480}, {72, 2}, {84, 1}, {88, 1}, {96, 82}, {112, 27}, {116, -12}, {124, 1}});
    putTubeRow(b, 1632, 1,
               {{24, 10.5f}, {40, 480}, {72, 2}, {84, 1}, {88, 1}, {96, 100}, {112, 27}, {116, -12}, {124, 1}});
    putTubeRow(b, 1812, 10, {{40, 480}, {56, 0.99f}, {60, 2}, {88, 0}, {92, 0.01f}, {96, 4}});
    // Stage records are 180 bytes long, so the one at 364 ends at 544. The two words at 544 and
    // 548 fill the space before the next record at 552.
    putFloat(b, 544, 5.0f);
    putFloat(b, 2140, 7.0f);
    putFloat(b, 548, 5.0f);
    putFloat(b, 2144, 10.0f);
    putTonestack(b, 1992, 5.0f, 5.0f, 5.0f, 11);
    // These two fields lie 20 and 24 bytes into the tone stack record, at 2012 and 2016, and are
    // set after it so that putTonestack cannot overwrite them.
    putInt(b, 1992 + 20, 2006);
    putFloat(b, 1992 + 24, 5.0f);
    putSupply(b, 2156);
    TRANSFORMER_SET tr;
    qelcTransformer<float, 0>::loadTemplate(5, tr);
    putRecord(b, 2244, tr);
    // Two fields differ from transformer template 5, so they are patched once the template is in
    // place.
    putFloat(b, 2244 + 8, 14000.0f);
    putFloat(b, 2244 + 16, 0.5f);
    putFloat(b, 2148, 5.0f);
    putFloat(b, 2152, 10.0f);
    putFloat(b, 2236, 1.0f);
    return b;
}

std::vector<unsigned char> expectedDiruzeruvu()
{
    // This record has no leading word: its first stage starts at 0, not at 4 as in the other two.
    // The pair of single words between stages therefore sits at 360 and 364, and the third stage
    // begins at 368.
    std::vector<unsigned char> b(3028, 0);
    const std::vector<unsigned char> io = signalIOTemplate(0.25f);
    std::memcpy(b.data() + 2656, io.data(), io.size());
    // These are the exact floats qelGainToDb gives for 2/3 and 22/69, which
    // DiruzeruvuComputedAttenuations pins. The textbook 20 log10(2/3) is about -3.522, so putting
    // it here would break the byte comparison.
    const float a = -3.5097058f;
    const float c = -9.8943624f;
    putTubeRow(b, 0, 1, {{24, 18}, {40, 340}, {76, 0.83f}, {88, 1.82f}, {92, 1}, {96, 210}, {112, 34}});
    putTubeRow(b, 180, 1,
               {{24, 100}, {40, 340}, {72, 0}, {76, 1.17f}, {88, 1.82f}, {92, 2}, {96, 100}, {112, 470}, {116, a}});
    putTubeRow(b, 368, 1, {{24, 30}, {40, 340}, {72, 2}, {88, 39}, {96, 100}, {112, 0}, {124, 1}});
    putTubeRow(b, 548, 1, {{24, 20}, {40, 380}, {72, 0}, {88, 1.82f}, {92, 1}, {96, 220}, {112, 220}, {116, -21}});
    putTubeRow(b, 728, 1, {{24, 6}, {40, 380}, {72, 2}, {88, 2.2f}, {96, 220}, {112, 0}, {116, -8}, {124, 1}});
    putTubeRow(b, 908, 1, {{24, 5.5f}, {40, 380}, {72, 2}, {88, 2.2f}, {96, 100}, {112, 300}, {116, -6}, {124, 1}});
    putTubeRow(b, 1088, 1, {{24, 12}, {40, 340}, {88, 2.2f}, {92, 0.5f}, {96, 220}, {112, 1}, {116, c}});
    putTubeRow(b, 1268, 1,
               {{24, 12}, {40, 340}, {72, 0}, {76, 0.55f}, {84, 0.4f}, {88, 2.2f}, {92, 2.2f}, {96, 220}, {112, 100},
                {116, 0}});
    putTubeRow(b, 1448, 1, {{24, 4.5f}, {40, 380}, {76, 0.25f}, {88, 3.3f}, {92, 0.01f}, {96, 68}, {112, 0}, {116, -8.3f}});
    putTubeRow(b, 1628, 1, {{24, 19.5f}, {40, 480}, {72, 2}, {84, 1}, {88, 1}, {96, 82}, {112, 27}, {124, 1}});
    putTubeRow(b, 1808, 1, {{24, 10.5f}, {40, 480}, {72, 2}, {84, 1}, {88, 1}, {96, 100}, {112, 27}, {124, 1}});
    putTubeRow(b, 1988, 10, {{40, 480}, {56, 0.99f}, {60, 2}, {88, 0}, {92, 0.01f}, {96, 6}});
    putFloat(b, 360, 5.0f);
    putFloat(b, 364, 5.0f);
    putTonestack(b, 2168, 5.0f, 5.0f, 5.0f, 13);
    // Tone stack records are 148 bytes apart: 2168 + 148 = 2316, and another 148 leads to the
    // single words from 2464 on.
    putTonestack(b, 2316, 5.0f, 5.0f, 5.0f, 14);
    putFloat(b, 2464, 10.0f);
    putFloat(b, 2468, 10.0f);
    putSupply(b, 2480);
    TRANSFORMER_SET tr;
    qelcTransformer<float, 0>::loadTemplate(5, tr);
    putRecord(b, 2568, tr);
    putFloat(b, 2900, 5.0f);
    putFloat(b, 2904, 10.0f);
    putFloat(b, 2472, 5.0f);
    putFloat(b, 2476, 10.0f);
    putFloat(b, 2560, 1.0f);
    return b;
}

std::vector<unsigned char> expectedCobalt()
{
    std::vector<unsigned char> b(2720, 0);
    const std::vector<unsigned char> io = signalIOTemplate(0.2f);
    std::memcpy(b.data() + 2348, io.data(), io.size());
    putInt(b, 0, 2006);
    putInt(b, 2264, 2006);
    putFloat(b, 2088, 10.0f);
    putFloat(b, 2068, 10.0f);
    putFloat(b, 2072, 5.0f);
    putFloat(b, 2076, 5.0f);
    putFloat(b, 2080, 5.0f);
    putFloat(b, 2084, 5.0f);
    putInt(b, 2276, 2006);
    putInt(b, 2280, 2006);
    // Slot table columns: +40, +96, +88, +92, +112, +24, then the other fields.
    putTubeRow(b, 4, 1, {{40, 340}, {96, 150}, {88, 1.5f}, {92, 22}, {112, 50}, {24, 15}});
    putTubeRow(b, 184, 1, {{40, 340}, {96, 100}, {88, 1.5f}, {92, 0.47f}, {112, 50}, {24, 140}});
    putTubeRow(b, 364, 1, {{40, 340}, {96, 150}, {88, 1.5f}, {92, 22}, {112, 1}, {24, 20}});
    putTubeRow(b, 544, 1, {{40, 340}, {96, 100}, {88, 1.5f}, {92, 22}, {112, 260}, {24, 80}, {116, -4}});
    putTubeRow(b, 724, 1, {{40, 340}, {96, 100}, {88, 1.5f}, {92, 22}, {112, 1}, {24, 5}});
    putTubeRow(b, 904, 1, {{40, 340}, {96, 100}, {88, 1.5f}, {92, 0.01f}, {112, 1}, {24, 30}, {116, 0}});
    putTubeRow(b, 1084, 1,
               {{40, 480}, {96, 82}, {88, 1}, {112, 27}, {24, 19.5f}, {84, 1}, {124, 1}, {116, -12}, {72, 0}});
    putTubeRow(b, 1264, 1, {{40, 480}, {96, 100}, {88, 1}, {112, 27}, {24, 10.5f}, {84, 1}, {124, 1}, {116, -12}});
    putTubeRow(b, 1444, 15, {{40, 480}, {96, 4}, {88, 0}, {92, 0.01f}, {56, 0.99f}, {60, 2}});
    // Three tone stacks follow the last stage (1444 + 180 = 1624) in steps of 148 bytes and end at
    // 2068, where the single words set above begin.
    putTonestack(b, 1624, 10.0f, 7.0f, 10.0f, 17);
    putTonestack(b, 1772, 10.0f, 6.0f, 10.0f, 16);
    putTonestack(b, 1920, 10.0f, 6.0f, 10.0f, 15);
    putSupply(b, 2100);
    TRANSFORMER_SET tr;
    qelcTransformer<float, 0>::loadTemplate2(0.5f, tr);
    putRecord(b, 2188, tr);
    putFloat(b, 2092, 5.0f);
    putFloat(b, 2096, 10.0f);
    putFloat(b, 2180, 1.0f);
    DIODEGATE_SET gate;
    qelcDiodeGate<float, 0>::loadTemplate(&gate, -1);
    putRecord(b, 2300, gate);
    // Replaces the gate template's value at +8, so it must stay below the putRecord that copies
    // the template.
    putFloat(b, 2300 + 8, 3.0f);
    HARMONICCONVERGER_SET converger;
    qelcHarmonicConverger<float, 0>::loadTemplate(&converger);
    putRecord(b, 2284, converger);
    return b;
}

struct ModelCase {
    const char* name;
    // Returns a new vector on each call, so no test can disturb the bytes another one compares
    // with.
    std::vector<unsigned char> (*expected)();
    // Keep this list in step with the stage records the builder writes, including the Basalt's
    // copied one at 364: a stage left out here would not have its supply factor checked after
    // prepare.
    std::vector<size_t> tubeOffsets;  // every stage record, for the supply factor
};

std::vector<ModelCase> modelCases()
{
    return {
        {"amp_harlundBasalt", &expectedBasalt, {4, 184, 364, 552, 732, 912, 1092, 1272, 1452, 1632, 1812}},
        {"amp_harlundDiruzeruvu",
         &expectedDiruzeruvu,
         {0, 180, 368, 548, 728, 908, 1088, 1268, 1448, 1628, 1808, 1988}},
        {"amp_harlundCobalt", &expectedCobalt, {4, 184, 364, 544, 724, 904, 1084, 1264, 1444}},
    };
}

// First differing byte, or -1.
int firstDifference(const std::vector<unsigned char>& a, const char* b)
{
    // The length comes from a alone, so b must hold at least as many bytes; checkFactoryRecords
    // asserts equal sizes before it calls this. The cast matters where char is signed: a byte 0xC0
    // would otherwise compare as -64 against 192.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != static_cast<unsigned char>(b[i])) return static_cast<int>(i);
    return -1;
}

// A failed ASSERT returns from this function only: the remaining models are skipped, but the
// caller still goes on to the other precision.
template <typename T, int Q>
void checkFactoryRecords()
{
    for (const ModelCase& m : modelCases()) {
        SCOPED_TRACE(m.name);
        AmpUnderTest<T, Q> amp(m.name);
        ASSERT_NE(amp.module, nullptr);
        const std::vector<unsigned char> expected = m.expected();
        ASSERT_EQ(amp.module->OnGetPresetSize(), static_cast<int>(expected.size()));
        // OnGetPreset hands over an array the caller must delete[]. It is a snapshot, so the
        // record is fetched again after prepare to see the change.
        std::unique_ptr<char[]> got(amp.module->OnGetPreset());
        const int diff = firstDifference(expected, got.get());
        EXPECT_EQ(diff, -1) << "first difference at byte " << diff;
        // The supply factor holds the template's 0.85 until the first prepare, the dip voltage after it.
        for (size_t at : m.tubeOffsets)
            EXPECT_FLOAT_EQ(getFloat(reinterpret_cast<unsigned char*>(got.get()), at + 36), 0.85f);
        // Prepare rewrites the word at +36 of each stage, from 0.85 to 0.95, so the byte
        // comparison with the factory image has to come before it. For the Basalt's first stage
        // that is byte 4 + 36 = 40.
        amp.module->prepare();
        std::unique_ptr<char[]> prepared(amp.module->OnGetPreset());
        for (size_t at : m.tubeOffsets)
            EXPECT_FLOAT_EQ(getFloat(reinterpret_cast<unsigned char*>(prepared.get()), at + 36), 0.95f) << at;
    }
}

}  // namespace

TEST(AmpRecords, FactoryRecordsMatchTheTablesByteForByte)
{
    // Both precisions are held to the same image, so the record layout must not depend on the
    // sample type.
    checkFactoryRecords<float, 0>();
    checkFactoryRecords<double, 1>();
}

TEST(AmpRecords, DiruzeruvuComputedAttenuations)
{
    // Compared exactly, not within a tolerance, because the results end up as bytes in the
    // Diruzeruvu's record.
    EXPECT_EQ(qelGainToDb(2.0f / 3.0f), -3.5097058f);
    EXPECT_EQ(qelGainToDb(22.0f / 69.0f), -9.8943624f);
}

TEST(AmpRecords, SetPresetCopiesOnlyLeadingBytesAndResetKeepsUnnamedBytes)
{
    for (const ModelCase& m : modelCases()) {
        SCOPED_TRACE(m.name);
        AmpUnderTest<float, 0> amp(m.name);
        const int size = amp.module->OnGetPresetSize();
        // 0x40404040 is 3.004 as a float: inside every tube word's range, so the
        // leading words are taken as they are.
        std::vector<char> junk(static_cast<size_t>(size) + 100, 0x40);
        // Fewer bytes than the record: only those change.
        amp.module->OnSetPreset(junk.data(), 8);
        std::unique_ptr<char[]> partial(amp.module->OnGetPreset());
        const std::vector<unsigned char> factory = m.expected();
        // The first 8 bytes are two words. In the Basalt and Cobalt they are the leading integer
        // and the first word of the stage at 4; in the Diruzeruvu both belong to the stage at 0.
        EXPECT_EQ(std::memcmp(partial.get(), junk.data(), 8), 0);
        EXPECT_EQ(std::memcmp(partial.get() + 8, factory.data() + 8, factory.size() - 8), 0);
        // A longer block fills the record only (its words held to their ranges
        // as from a block of exactly the record's size).
        amp.module->OnSetPreset(junk.data(), size);
        // Serves as the yardstick for the longer load: junk words may be limited on the way in, so
        // the stored record cannot be compared with the junk itself.
        std::unique_ptr<char[]> exact(amp.module->OnGetPreset());
        amp.module->OnSetPreset(junk.data(), static_cast<int>(junk.size()));
        std::unique_ptr<char[]> full(amp.module->OnGetPreset());
        EXPECT_EQ(std::memcmp(full.get(), exact.get(), static_cast<size_t>(size)), 0);
        // Defaults over a used record: the reserved words keep what they held.
        amp.module->OnSetPreset(nullptr, 0);
        std::unique_ptr<char[]> reset(amp.module->OnGetPreset());
        // The last word was filled by the junk load, and a null preset does not touch it. All four
        // of its bytes are 0x40, so the expected integer is the same in either byte order.
        EXPECT_EQ(getInt(reinterpret_cast<unsigned char*>(reset.get()), static_cast<size_t>(size - 4)), 0x40404040);
    }
}

TEST(AmpRecords, DiruzeruvuResetLeavesBrightAndCrunch)
{
    AmpUnderTest<float, 0> amp("amp_harlundDiruzeruvu");
    EXPECT_TRUE(amp.module->paramToCore(qvDiruzeruvuId::Bright, true));
    EXPECT_TRUE(amp.module->paramToCore(qvDiruzeruvuId::Crunch, true));
    amp.module->OnSetPreset(nullptr, 0);
    // Both start false, so the final checks pass only if paramFromCore really writes true.
    bool bright = false, crunch = false;
    EXPECT_TRUE(amp.module->paramFromCore(qvDiruzeruvuId::Bright, bright));
    EXPECT_TRUE(amp.module->paramFromCore(qvDiruzeruvuId::Crunch, crunch));
    EXPECT_TRUE(bright);
    EXPECT_TRUE(crunch);
}

TEST(AmpRecords, ModuleBlockRoundTripThroughTheBase)
{
    for (const ModelCase& m : modelCases()) {
        SCOPED_TRACE(m.name);
        AmpUnderTest<double, 1> a(m.name);
        AmpUnderTest<double, 1> b(m.name);
        // 2.5 differs from the factory value of 5, so finding it in b proves the block carried it
        // over.
        a.module->paramToCore(qvAmpVoiceId::Presence, 2.5f);
        const int size = a.module->getPresetSize(QEL_PRESET_VERSION);
        std::unique_ptr<char[]> block(a.module->getPreset(QEL_PRESET_VERSION));
        EXPECT_TRUE(b.module->setPreset(block.get(), size, QEL_PRESET_VERSION));
        float presence = 0;
        EXPECT_TRUE(b.module->paramFromCore(qvAmpVoiceId::Presence, presence));
        EXPECT_FLOAT_EQ(presence, 2.5f);
        // A shorter (older) block is refused and the defaults stay.
        AmpUnderTest<double, 1> c(m.name);
        c.module->setPreset(block.get(), size - 4, QEL_PRESET_VERSION);
        // presence still holds 2.5 from the check on b, so reading 5 shows both that the value was
        // fetched and that the short block changed nothing.
        EXPECT_TRUE(c.module->paramFromCore(qvAmpVoiceId::Presence, presence));
        EXPECT_FLOAT_EQ(presence, 5.0f);
    }
}

TEST(AmpCatalogue, RegisterAppendsOneOfferedAmpEntryEach)
{
    std::vector<MODULE_CORE_INFO> stock;
    amp_harlundBasalt_register(stock);
    amp_harlundDiruzeruvu_register(stock);
    amp_harlundCobalt_register(stock);
    // Fatal, because the loop below indexes three entries; it also relies on them standing in the
    // order of the register calls.
    ASSERT_EQ(stock.size(), 3u);
    const char* names[] = {"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundCobalt"};
    // Declared outside the loop so that the engines outlive the modules created with pointers to
    // them.
    qelcGenericNative<float, 0> e32(nullptr);
    qelcGenericNative<double, 1> e64(nullptr);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(stock[i].name, names[i]);
        EXPECT_EQ(stock[i].category, 4);
        EXPECT_TRUE(stock[i].available);
        std::unique_ptr<qelcModuleCore<float, 0>> m32(stock[i].create32(&e32));
        std::unique_ptr<qelcModuleCore<double, 1>> m64(stock[i].create64(&e64));
        ASSERT_NE(m32, nullptr);
        ASSERT_NE(m64, nullptr);
        EXPECT_STREQ(m32->getName(), names[i]);
        EXPECT_STREQ(m64->getName(), names[i]);
        EXPECT_EQ(m32->getCategory(), 4);
        EXPECT_EQ(m32->OnDefaultProcessingChannels(), 1);
        EXPECT_EQ(m32->OnGetPresetSize(), m64->OnGetPresetSize());
        EXPECT_TRUE(m32->prefersDefaultCabinet().EndsWith(wxT(".ewav")));
        // No model knows the id 300, so both directions must report failure rather than accept it
        // silently.
        EXPECT_FALSE(m32->paramToCore(300, 1.0f));
        float f = 0;
        EXPECT_FALSE(m32->paramFromCore(300, f));
    }
}

TEST(AmpCatalogue, EngineCreatesEachModelWithOneProcessingChannel)
{
    AmpEngine<float, 0> engine;
    for (const char* name : {"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundCobalt"}) {
        const int index = engine.findFirstFromStock(name);
        // Index 0 is a valid find; a negative one means the name is not in the stock and must not
        // reach insertModuleLast.
        ASSERT_GE(index, 0) << name;
        engine.insertModuleLast(index);
    }
    EXPECT_EQ(engine.getCurrentModuleNumber(), 3);
    for (auto* m : engine.getModules()) EXPECT_EQ(m->getCurrentProcessingChannels(), 1);
    EXPECT_TRUE(engine.prepareProcessing());
}
