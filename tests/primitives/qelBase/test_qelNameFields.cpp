#include "primitives/qelBase/qelTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A name field with no zero unit is read only to its end, even when more characters
// follow it in memory; a size that is not a whole number of units reads only whole units.
TEST(NameFields, AFullFieldIsReadOnlyToItsEnd)
{
    std::vector<unsigned char> record(24);
    for (int i = 0; i < 6; ++i) record[static_cast<size_t>(i * 4 + 3)] = static_cast<unsigned char>('a' + i);
    EXPECT_EQ(storage2string(record.data(), 24), "abcdef");
    EXPECT_EQ(storage2string(record.data(), 16), "abcd");
    EXPECT_EQ(storage2string(record.data(), 19), "abcd");
    EXPECT_EQ(storage2string(record.data(), 3), "");

    // A field written full keeps its last unit zero, so it never runs into its neighbour.
    std::vector<unsigned char> fields(32, 0xEE);
    string2storage("abcdefghij", fields.data(), 16);
    EXPECT_EQ(storage2string(fields.data(), 16), "abc");
    EXPECT_EQ(fields[16], 0xEE);
}

}  // namespace
