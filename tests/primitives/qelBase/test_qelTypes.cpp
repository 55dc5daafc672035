/*
 * Pins the behaviour of the basic types other code builds on: record fields with a fixed byte
 * layout, name fields, growable storage, a FIFO and small numeric helpers. Fields are checked both
 * by value and by their raw bytes, since the byte layout is part of what must not change. The
 * container tests look at data pointers as well as contents, to show when memory is kept and when
 * it is not.
 */
#include "primitives/qelBase/qelTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// Copies the object's memory as it stands, so F must be trivially copyable and any padding would
// show up in the result.
template <typename F>
std::vector<unsigned char> bytesOf(const F& field)
{
    std::vector<unsigned char> out(sizeof(F));
    std::memcpy(out.data(), &field, sizeof(F));
    return out;
}

TEST(RecordFields, BoolxeStores2006AndReadsTrueOnlyFor2006)
{
    boolxe b;
    b = true;
    // 2006 is 0x07D6, stored lowest byte first. Even 1 and -1 read as false below.
    EXPECT_EQ(bytesOf(b), (std::vector<unsigned char>{0xD6, 0x07, 0x00, 0x00}));
    EXPECT_TRUE(static_cast<bool>(b));
    for (int32_t stored : {0, 1, -1, 2005, 2007}) {
        b.setRaw(stored);
        EXPECT_FALSE(static_cast<bool>(b)) << stored;
    }
}

TEST(RecordFields, Float32leCleansOnRead)
{
    struct Case {
        float stored;
        float expected;
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.5f},
        {std::numeric_limits<float>::infinity(), 0.5f},
        {-std::numeric_limits<float>::infinity(), 0.5f},
        {std::numeric_limits<float>::denorm_min(), 0.0f},
        {1.25f, 1.25f},
    };
    for (const Case& c : cases) {
        float32le f;
        f = c.stored;
        EXPECT_EQ(f.getNative(), c.expected) << c.stored;
        // NaN compares unequal to everything, so the right-hand side is true for the NaN row too.
        // Only 1.25 counts as clean.
        EXPECT_EQ(qelIsUncleanFloat(c.stored), c.stored != c.expected) << c.stored;
    }
    float32le negativeZero;
    negativeZero = -0.0f;
    // -0.0f equals 0.0f, so a comparison could not tell whether the sign survived; the sign bit
    // can.
    EXPECT_TRUE(std::signbit(static_cast<float>(negativeZero)));
    EXPECT_FALSE(qelIsUncleanFloat(-0.0f));
}

TEST(RecordFields, LittleEndianLoadAndStoreAtAnyOffset)
{
    unsigned char b[11] = {};
    // Offsets 1, 5 and 7 are all odd, so these accesses are unaligned. Byte 0 must stay untouched,
    // and -2 is stored as fe ff.
    qelStoreLe<uint32_t>(b + 1, 0x04030201u);
    qelStoreLe<int16_t>(b + 5, -2);
    qelStoreLe<uint32_t>(b + 7, 0xa1b2c3d4u);
    const unsigned char expected[11] = {0, 1, 2, 3, 4, 0xfe, 0xff, 0xd4, 0xc3, 0xb2, 0xa1};
    EXPECT_EQ(std::memcmp(b, expected, sizeof b), 0);
    EXPECT_EQ(qelLoadLe<uint32_t>(b + 1), 0x04030201u);
    EXPECT_EQ(qelLoadLe<int16_t>(b + 5), -2);
    EXPECT_EQ(qelLoadLe<uint16_t>(b + 2), 0x0302u);
}

TEST(NumericHelpers, AllFiniteFindsAnyNanOrInfinity)
{
    const double good[] = {0.0, -1e300, 5e-324};
    EXPECT_TRUE(qelAllFinite(good, 3));
    // An empty list counts as finite. The smallest denormal, 5e-324, does too.
    EXPECT_TRUE(qelAllFinite<float>({}));
    EXPECT_FALSE(qelAllFinite({1.0f, std::numeric_limits<float>::quiet_NaN()}));
    EXPECT_FALSE(qelAllFinite({-std::numeric_limits<double>::infinity(), 1.0}));
}

TEST(NameFields, CapsAtFieldSizeAndNeverOverReads)
{
    std::vector<unsigned char> field(512, 0xEE);
    string2storage(std::string(300, 'x'), field.data(), 512);
    // 512 bytes hold 128 units of four bytes. The last unit is kept zero, so 127 of the 300
    // characters fit and bytes 508 to 511 are 0.
    EXPECT_EQ(storage2string(field.data(), 512), std::string(127, 'x'));
    for (int i = 508; i < 512; ++i) EXPECT_EQ(field[i], 0);

    string2storage("A", field.data(), 512);
    EXPECT_EQ(field[0], 0);
    // Each unit holds its character in the last of its four bytes, the reverse of the byte order
    // of the record fields above.
    EXPECT_EQ(field[3], 0x41);

    // A field with no zero unit is read only to its end.
    std::vector<unsigned char> full(16);
    for (int i = 0; i < 4; ++i) {
        full[i * 4 + 3] = static_cast<unsigned char>('a' + i);
    }
    EXPECT_EQ(storage2string(full.data(), 16), "abcd");
    EXPECT_EQ(storage2string(nullptr, 16), "");
}

TEST(Storage, EnlargeKeepsValuesZeroFillsAndAligns)
{
    qelSafeStorage<float> s(4);
    for (int i = 0; i < 4; ++i) s[i] = static_cast<float>(i + 1);
    EXPECT_EQ(s.enlarge(10), 10);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i], static_cast<float>(i + 1));
    for (int i = 4; i < 10; ++i) EXPECT_EQ(s[i], 0.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.getData()) % 32, 0u);
    float* before = s.getData();
    // Asking for less than the current size returns the requested size and neither shrinks nor
    // moves the block.
    EXPECT_EQ(s.enlarge(5), 5);
    EXPECT_EQ(s.getData(), before);

    // Copies elements 0 to 3 onto 1 to 4, an overlapping range. A simple forward loop would spread
    // the first value, leaving 1 instead of 4 in s[4].
    s.move(0, 1, 4);
    EXPECT_EQ(s[1], 1.0f);
    EXPECT_EQ(s[4], 4.0f);

    float external[8] = {};
    qelSafeStorage<float> borrowed;
    borrowed.attach(external, 8);
    // Attached memory belongs to the caller and cannot grow, which is reported as 0.
    EXPECT_EQ(borrowed.enlarge(100), 0);
}

TEST(Fifo, GrowsWithHeadroomAndTakesFromFront)
{
    qelFifo<float> fifo;
    float values[10];
    for (int i = 0; i < 10; ++i) values[i] = static_cast<float>(i);
    fifo.append(values, 10);
    // The 10 values needed plus 1024 spare. The append of 5 below fits into that room, so the data
    // pointer stays the same.
    EXPECT_EQ(fifo.getCapacity(), 1034);
    EXPECT_EQ(fifo.getCount(), 10);
    const float* data = fifo.getData();
    fifo.append(nullptr, 5);
    EXPECT_EQ(fifo.getData(), data);

    float taken[4];
    ASSERT_TRUE(fifo.take(taken, 4));
    EXPECT_EQ(taken[3], 3.0f);
    EXPECT_EQ(fifo.getCount(), 11);
    EXPECT_EQ(fifo.getData()[0], 4.0f);
    // Only 11 values are left (10 + 5 - 4), so a request for 12 is refused.
    EXPECT_FALSE(fifo.take(nullptr, 12));
}

TEST(Numeric, TapersLevelLawAndResistors)
{
    EXPECT_FLOAT_EQ(linToLogTaperA(-1.0f), linToLogTaperA(0.0f));
    EXPECT_NEAR(linToLogTaperA(0.0f), 0.01f, 1e-7f);
    EXPECT_FLOAT_EQ(linToLogTaperB(2.0f), 1.0f);
    // The taper is exponential: 0.01 at 0, 0.1 at the middle and 1 at the top. Inputs outside 0 to
    // 1 are held at the nearest end.
    EXPECT_NEAR(linToLogTaperA(0.5f), 0.1f, 1e-7f);
    EXPECT_EQ(qelGainToDb(1.0f), 0.0f);
    EXPECT_EQ(qelGainToDb(0.0f), kQelMinusInfDb);
    EXPECT_EQ(qelGainToDb(-1.0f), kQelMinusInfDb);
    // The scale gives 19.93 for a tenfold gain, not 20. qelDbToGain has to use the same scale or
    // the round trip of 3.0 below would drift.
    EXPECT_NEAR(qelGainToDb(10.0f), 19.93f, 0.01f);
    EXPECT_EQ(qelDbToGain(kQelMinusInfDb), 0.0f);
    EXPECT_NEAR(qelDbToGain(qelGainToDb(3.0f)), 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(qelParallellResistors(100, 100), 50.0f);
    // A zero resistance gives 1 here, not the 0 of the plain formula.
    EXPECT_FLOAT_EQ(qelParallellResistors(0, 100), 1.0f);
}

}  // namespace
