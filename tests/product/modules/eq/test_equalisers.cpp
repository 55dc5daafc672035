// The three equalisers in both engines: factory records, the band ids each
// answers, what reaches the filter blocks and what the bands do to sound.
#include "product/modules/eq/eq8.h"
#include "product/modules/eq/fx_01.h"
#include "product/modules/eq/fx_gr8.h"
#include "tests/product/modules/qvModuleTestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace qvtest_module;

namespace {

// Runs the eight-band, three-band and graphic equalisers with float and double samples and
// compares three views of each: the stored record bytes, the filter blocks in the chain, and the
// audio or measured gain. Writes go in through parameter ids or as a whole preset, and the blocks
// are derived from the record. The two may differ on purpose, since a block can hold a capped
// frequency, a scaled gain or another type code while the id still reads back the stored value.
// The noise is seeded, so every run sees the same input.
template <typename T>
std::vector<T> noise(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<T> x(n);
    for (T& v : x) v = static_cast<T>(d(random));
    return x;
}

template <typename T>
class Equalisers : public ::testing::Test {};
using Engines = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Equalisers, Engines);

// The second template argument has to match the sample type: 1 with double, 0 with float. The
// aliases derive it so that a test names only T.
template <typename T>
using Eq8 = ModuleUnderTest<eq8<T, std::is_same<T, double>::value ? 1 : 0>>;
template <typename T>
using Eq3 = ModuleUnderTest<fx_01<T, std::is_same<T, double>::value ? 1 : 0>>;
template <typename T>
using Graphic = ModuleUnderTest<fx_gr8<T, std::is_same<T, double>::value ? 1 : 0>>;

TYPED_TEST(Equalisers, FactoryRecordsAreTheTablesByteForByte)
{
    using T = TypeParam;
    // Layout of the 376 bytes: eight on switches from 0, eight second-order switches from 32, then
    // eight bands of 36 bytes from 64. Switches are stored as 2006 for true and 0 for false, so
    // every band starts off with second order set.
    std::vector<unsigned char> eq(376, 0);
    for (int k = 0; k < 8; k++) putInt(eq, 32 + 4 * k, 2006);
    for (int k = 0; k < 8; k++) putBand(eq, 64 + 36 * k, 1000.0f, 0.0f, 0.7f, 1);
    EXPECT_EQ(Eq8<T>("eq8").record(), eq);

    // The same order for three bands: on switches from 0, second-order switches from 12, bands
    // from 24. Only the first band's frequency differs, at 600 Hz.
    std::vector<unsigned char> three(196, 0);
    for (int k = 0; k < 3; k++) putInt(three, 12 + 4 * k, 2006);
    for (int k = 0; k < 3; k++) putBand(three, 24 + 36 * k, k == 0 ? 600.0f : 1000.0f, 0.0f, 0.7f, 1);
    EXPECT_EQ(Eq3<T>("fx_01").record(), three);

    // Here the bands come first, from 0, followed by eight boost factors from 288 and eight cut
    // factors from 320. There are no switches ahead of them.
    std::vector<unsigned char> graphic(416, 0);
    const float hz[] = {115, 250, 500, 700, 1000, 1400, 2800, 6200};
    const float q[] = {0.5f, 0.5f, 0.7f, 1.0f, 0.5f, 1.4f, 0.33f, 0.5f};
    const int type[] = {2, 1, 1, 1, 1, 1, 1, 3};
    const float boost[] = {1.0f, 0.5f, 0.5f, 0.5f, 0.3f, 0.3f, 0.5f, 1.0f};
    const float cut[] = {1.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.5f, 0.5f, 1.0f};
    for (int k = 0; k < 8; k++) {
        putBand(graphic, 36 * k, hz[k], 0.0f, q[k], type[k]);
        putFloat(graphic, 288 + 4 * k, boost[k]);
        putFloat(graphic, 320 + 4 * k, cut[k]);
    }
    EXPECT_EQ(Graphic<T>("fx_gr8").record(), graphic);
    EXPECT_EQ(Graphic<T>("fx_gr8").module->getCategory(), 1);
}

TYPED_TEST(Equalisers, NewParametricEqualisersPassAudioBitForBit)
{
    using T = TypeParam;
    Eq8<T> eq("eq8");
    Eq3<T> three("fx_01");
    // Both modules share a core base class, so one loop can prepare them; running audio belongs to
    // the typed wrapper, hence the branch below.
    for (qelcModuleCore<T, std::is_same<T, double>::value ? 1 : 0>* m : {eq.module.get(), three.module.get()}) {
        m->prepare();
        // The two channels get different seeds, so swapped or mixed channels would show in the
        // comparison.
        std::vector<std::vector<T>> x{noise<T>(3000, 1), noise<T>(3000, 2)};
        const auto before = x;
        if (m == eq.module.get())
            eq.run(x, 333);
        else
            three.run(x, 333);
        // There is no tolerance, so a band that is flat but still filters could fail here through
        // rounding alone.
        EXPECT_EQ(x, before) << m->getName();
    }
}

TYPED_TEST(Equalisers, BandIdsReachOnlyTheirOwnBand)
{
    using T = TypeParam;
    Eq8<T> eq("eq8");
    const std::vector<unsigned char> before = eq.record();
    // Band 3: frequency 64, gain 65, Q 66, type 67, on 63, second order 75.
    EXPECT_TRUE(eq.module->paramToCore(kQvEqBandParams[2].frequency, 440.0f));
    EXPECT_TRUE(eq.module->paramToCore(kQvEqBandParams[2].gain, -3.0f));
    EXPECT_TRUE(eq.module->paramToCore(kQvEqBandParams[2].q, 2.0f));
    EXPECT_TRUE(eq.module->paramToCore(kQvEqBandParams[2].type, 4));
    EXPECT_TRUE(eq.module->paramToCore(kQvEqBandParams[2].on, true));
    EXPECT_TRUE(eq.module->paramToCore(kQvEqBandParams[2].secondOrder, false));
    // Band 4: on 76, second order 81.
    EXPECT_TRUE(eq.module->paramToCore(kQvEqBandParams[3].on, true));
    EXPECT_TRUE(eq.module->paramToCore(kQvEqBandParams[3].secondOrder, false));
    // The expectation is the old record with just the touched fields patched, so a write that
    // lands in another band appears as a mismatch.
    std::vector<unsigned char> expected = before;
    putInt(expected, 8, 2006);
    putInt(expected, 12, 2006);
    putInt(expected, 32 + 8, 0);
    putInt(expected, 32 + 12, 0);
    // Band 3 has index 2, so it starts at 64 + 36 * 2 = 136; its switches are at 4 * 2 = 8 and 32
    // + 8 = 40.
    putBand(expected, 64 + 72, 440.0f, -3.0f, 2.0f, 4);
    EXPECT_EQ(eq.record(), expected);
    float f = 0;
    int i = 0;
    bool b = false;
    EXPECT_TRUE(eq.module->paramFromCore(kQvEqBandParams[2].frequency, f));
    EXPECT_EQ(f, 440.0f);
    EXPECT_TRUE(eq.module->paramFromCore(kQvEqBandParams[2].type, i));
    EXPECT_EQ(i, 4);
    EXPECT_TRUE(eq.module->paramFromCore(kQvEqBandParams[2].secondOrder, b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(eq.module->paramFromCore(kQvEqBandParams[3].on, b));
    EXPECT_TRUE(b);
    // The same writes must also have reached the filter block, without a prepare in between.
    EXPECT_EQ((*eq).chain.blocks[2].filterType, 4);
    EXPECT_EQ((*eq).chain.blocks[2].frequency, T(440));

    // The three-band equaliser owns bands 1 to 3 only.
    Eq3<T> three("fx_01");
    // 76 and 81 are band 4's on and second-order ids, accepted by the eight-band module above and
    // refused here.
    for (int id : {77, 105, 76, 81}) EXPECT_FALSE(three.module->paramToCore(id, 1.0f)) << id;
    EXPECT_TRUE(three.module->paramToCore(kQvEqBandParams[2].frequency, 1.0f));
}

TYPED_TEST(Equalisers, PeakingBandMeasuresItsGainAndHighFrequenciesAreCappedInTheDesign)
{
    using T = TypeParam;
    Eq8<T> eq("eq8");
    eq.module->prepare();
    eq.module->paramToCore(kQvEqBandParams[0].gain, 6.0f);
    eq.module->paramToCore(kQvEqBandParams[0].q, 0.7f);
    eq.module->paramToCore(kQvEqBandParams[0].on, true);
    EXPECT_NEAR(eq.gainDb(1000), 6.0, 0.05);
    // Two octaves above the centre the bell has mostly faded; anything from 0 to 1 dB passes.
    EXPECT_NEAR(eq.gainDb(4000), 0.5, 0.5);

    // 30 kHz is held at the range's end of 22 kHz, which the design caps at
    // 0.49 times the rate at 44.1 kHz (the 64-bit engine runs at 176.4 kHz).
    const T rate = static_cast<T>(eq.module->getSampleRate());
    EXPECT_TRUE(eq.module->paramToCore(kQvEqBandParams[0].frequency, 30000.0f));
    // At 44.1 kHz the cap is 0.49 * 44100 = 21609, below 22000, so the block uses the cap. At
    // 176.4 kHz it is 86436 and the block keeps 22000.
    EXPECT_EQ((*eq).chain.blocks[0].frequency, std::min(T(22000), T(0.49f) * rate));
    float f = 0;
    eq.module->paramFromCore(kQvEqBandParams[0].frequency, f);
    // The id reports the range limit and not the design cap, so the knob shows the same value at
    // either rate.
    EXPECT_EQ(f, 22000.0f);
}

// Type codes are held to the knob's 0 to 10: below, the band is off (code 0,
// neutral); above, it is the filter of code 10.
TYPED_TEST(Equalisers, ATypeCodeOutsideTheRangeIsHeldAndBelowItTheBandIsNeutral)
{
    using T = TypeParam;
    Eq8<T> eq("eq8");
    eq.module->prepare();
    // With the band on and 12 dB of gain, unchanged audio for a held code of 0 can come only from
    // the type code.
    eq.module->paramToCore(kQvEqBandParams[0].gain, 12.0f);
    eq.module->paramToCore(kQvEqBandParams[0].on, true);
    for (const auto& [code, held] : {std::pair{12, 10}, std::pair{-1, 0}, std::pair{1000, 10}}) {
        eq.module->paramToCore(kQvEqBandParams[0].type, code);
        int back = 0;
        eq.module->paramFromCore(kQvEqBandParams[0].type, back);
        EXPECT_EQ(back, held);
        std::vector<std::vector<T>> x{noise<T>(2000, 3)};
        const auto before = x;
        eq.run(x);
        if (held == 0)
            EXPECT_EQ(x, before) << code;
        else
            EXPECT_NE(x, before) << code;
    }
    // A stored record with such codes, after prepare, too.
    for (const auto& [code, held] : {std::pair{-99, 0}, std::pair{99, 10}}) {
        std::vector<unsigned char> bytes = eq.record();
        // The type sits 16 bytes into a band, so 64 + 16 is the first band's code.
        putInt(bytes, 64 + 16, code);
        // Loading a preset replaces the record as a whole and does not pass through the parameter
        // write that held the codes above. The checks follow a fresh prepare.
        eq.module->OnSetPreset(reinterpret_cast<const char*>(bytes.data()), 376);
        eq.module->unprepare();
        eq.module->prepare();
        // Starts at a value that is neither 0 nor 10, so a read that fills in nothing fails the
        // comparison.
        int back = -7;
        eq.module->paramFromCore(kQvEqBandParams[0].type, back);
        EXPECT_EQ(back, held);
        std::vector<std::vector<T>> x{noise<T>(2000, 4)};
        const auto before = x;
        eq.run(x);
        if (held == 0)
            EXPECT_EQ(x, before) << code;
        else
            EXPECT_NE(x, before) << code;
    }
}

TYPED_TEST(Equalisers, ThreeBandShelvesRunAsTheBlocksVariantsAndReadBackAsStored)
{
    using T = TypeParam;
    Eq3<T> eq("fx_01");
    eq.module->prepare();
    EXPECT_TRUE(eq.module->paramToCore(kQvEqBandParams[1].type, 2));
    int code = 0;
    EXPECT_TRUE(eq.module->paramFromCore(kQvEqBandParams[1].type, code));
    EXPECT_EQ(code, 2);
    // The block runs stored type 2 as 8 and stored type 3 as 9. The id must keep returning the
    // stored code, or a saved record would change its meaning when loaded again.
    EXPECT_EQ((*eq).chain.blocks[1].filterType, 8);

    std::vector<unsigned char> bytes = eq.record();
    // Bands start at 24, the third is 72 bytes further and its type another 16, giving offset 112.
    putInt(bytes, 24 + 72 + 16, 3);
    eq.module->OnSetPreset(reinterpret_cast<const char*>(bytes.data()), 196);
    eq.module->unprepare();
    eq.module->prepare();
    EXPECT_EQ((*eq).chain.blocks[2].filterType, 9);
    EXPECT_TRUE(eq.module->paramFromCore(kQvEqBandParams[2].type, code));
    EXPECT_EQ(code, 3);

    // Band 1 on at 600 Hz with +6 dB boosts there.
    eq.module->paramToCore(kQvEqBandParams[0].on, true);
    eq.module->paramToCore(kQvEqBandParams[0].gain, 6.0f);
    // Bands 2 and 3 were given shelf types but never switched on, so the 6 dB measured here is
    // band 1's alone. Its 600 Hz is the factory frequency.
    EXPECT_NEAR(eq.gainDb(600), 6.0, 0.05);
}

TYPED_TEST(Equalisers, GraphicBandsScaleTheirGainsAndTakeOnlyGainWrites)
{
    using T = TypeParam;
    Graphic<T> eq("fx_gr8");
    eq.module->prepare();
    struct Case {
        int id, band;
        float slider, designedDb, hz;
    };
    // Positive sliders are multiplied by the band's boost factor and negative ones by its cut
    // factor: 10 * 0.3 = 3 dB, but -10 * 1.5 = -15 dB on the same band.
    const Case cases[] = {
        {90, 5, 10.0f, 3.0f, 1400},   // band 6: boost factor 0.3
        {90, 5, -10.0f, -15.0f, 1400},  // cut factor 1.5
        {16, 1, -12.0f, -6.0f, 250},    // band 2: cut factor 0.5
        {12, 0, -12.0f, -12.0f, 115},   // band 1: factor 1.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(eq.module->paramToCore(c.id, c.slider));
        EXPECT_EQ((*eq).chain.blocks[c.band].bandGainDb, T(c.designedDb));
        float back = 0;
        EXPECT_TRUE(eq.module->paramFromCore(c.id, back));
        // The id returns the slider position, not the scaled gain in the block, so the knob does
        // not jump after a write.
        EXPECT_EQ(back, c.slider);
        // Band 1 has type 2 where bands 2 to 7 have the peaking type 1, so its gain at its own
        // frequency need not equal the designed gain.
        if (c.band != 0) {
            // Measured at the band's centre, with every other band flat.
            Graphic<T> alone("fx_gr8");
            alone.module->prepare();
            alone.module->paramToCore(c.id, c.slider);
            EXPECT_NEAR(alone.gainDb(c.hz), c.designedDb, 0.05);
        }
        // Back to flat, so that the next case starts without this band's gain.
        eq.module->paramToCore(c.id, 0.0f);
    }
    // Frequency ids are read, never written.
    const std::vector<unsigned char> before = eq.record();
    EXPECT_FALSE(eq.module->paramToCore(kQvEqBandParams[0].frequency, 500.0f));
    EXPECT_FALSE(eq.module->paramToCore(kQvEqBandParams[0].q, 2.0f));
    EXPECT_FALSE(eq.module->paramToCore(kQvEqBandParams[0].on, true));
    // The return values alone would not show a handler that refuses an id but still stores the
    // value, so the whole record is compared.
    EXPECT_EQ(eq.record(), before);
    float hz = 0;
    EXPECT_TRUE(eq.module->paramFromCore(kQvEqBandParams[0].frequency, hz));
    EXPECT_EQ(hz, 115.0f);
    EXPECT_TRUE(eq.module->paramFromCore(kQvEqBandParams[7].frequency, hz));
    EXPECT_EQ(hz, 6200.0f);
}

TYPED_TEST(Equalisers, GraphicFactorsFromStoredRecordsAreCleanedAndEditsKeepTheScaledGain)
{
    using T = TypeParam;
    Graphic<T> eq("fx_gr8");
    std::vector<unsigned char> bytes = eq.record();
    putFloat(bytes, 288 + 4 * 2, NAN);  // band 3 boost factor
    putFloat(bytes, 288 + 4 * 3, 0.0f);  // band 4 boost factor
    // A band's gain is 4 bytes into it. Both sliders are stored at 8 dB, so the block gains below
    // show directly which factor was applied.
    putFloat(bytes, 36 * 2 + 4, 8.0f);
    putFloat(bytes, 36 * 3 + 4, 8.0f);
    eq.module->OnSetPreset(reinterpret_cast<const char*>(bytes.data()), 416);
    eq.module->prepare();
    // The NaN factor acts as 0.5, giving 8 * 0.5 = 4 dB. A zero factor is valid and stays, so band
    // 4 gets 8 * 0 = 0 dB.
    EXPECT_EQ((*eq).chain.blocks[2].bandGainDb, T(4));
    EXPECT_EQ((*eq).chain.blocks[3].bandGainDb, T(0));

    // The filter editor changes band 3's record; the block follows with its scaled gain.
    (*eq).record.band[2].q = 3.0f;
    (*eq).record.band[2].frequency = 800.0f;
    (*eq).applyBandRecord(2);
    // Applying the band copies q and frequency as stored and scales the gain again from the
    // record.
    EXPECT_EQ((*eq).chain.blocks[2].q, T(3));
    EXPECT_EQ((*eq).chain.blocks[2].frequency, T(800));
    EXPECT_EQ((*eq).chain.blocks[2].bandGainDb, T(4));
    // The record keeps the unscaled 8 dB. If the scaled gain were written back, each further edit
    // would shrink it again: 8, 4, 2.
    EXPECT_EQ(static_cast<float>((*eq).record.band[2].bandGainDb), 8.0f);
}

}  // namespace
