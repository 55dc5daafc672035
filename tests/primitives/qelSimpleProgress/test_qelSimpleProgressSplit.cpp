/*
 * Checks the arithmetic behind a progress bar and the rows of a text display without opening a
 * window. The split cases say which columns take the high image, which one is blended and where
 * the low image starts. The others pin the results at the limits of taper input and row numbers.
 */
#include "primitives/qelSimpleProgress/qelSimpleProgressSplit.h"
#include "primitives/qelTextDisplay/qelTextDisplayRows.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressSplit, HorizontalColumns)
{
    struct Case {
        float c;
        // Columns below highLength are pure high image, those from lowStart on pure low; at 0.505
        // of 100 columns, 0 to 48 are high, 49 is blended and 50 to 99 are low.
        int highLength, edge;
        float lowWeight;
        int lowStart;
    } cases[] = {
        {0.5f, 49, 49, 0.0f, 50},    // edge column all high image
        {0.505f, 49, 49, 0.5f, 50},  // edge column an even mix
        {0.0f, 0, -1, 0.0f, 0},      // all low image
        {1.0f, 99, 99, 0.0f, 100},   // all high image
    };
    for (const Case& c : cases) {
        const qelProgressSplit s = qelProgressSplitAt(c.c, 100, false);
        EXPECT_EQ(s.highLength, c.highLength) << c.c;
        EXPECT_EQ(s.edge, c.edge) << c.c;
        EXPECT_NEAR(s.lowWeight, c.lowWeight, 1e-3f) << c.c;
        EXPECT_EQ(s.lowStart, c.lowStart) << c.c;
    }
}

TEST(ProgressSplit, VerticalIsReversed)
{
    const qelProgressSplit atMin = qelProgressSplitAt(0.0f, 60, true);
    EXPECT_EQ(atMin.lowStart, 60);  // all high image
    const qelProgressSplit atMax = qelProgressSplitAt(1.0f, 60, true);
    EXPECT_EQ(atMax.lowStart, 0);
    EXPECT_EQ(atMax.edge, -1);
}

TEST(ProgressSplit, Taper)
{
    EXPECT_NEAR(qelProgressTaper(0.5f, 2.0f), 0.7169f, 1e-3f);
    EXPECT_FLOAT_EQ(qelProgressTaper(0.5f, -1.0f), 0.5f);
    EXPECT_FLOAT_EQ(qelProgressTaper(0.5f, 0.0f), 0.5f);  // linear instead of 0 / 0
    // Input above 1 is limited to 1.
    EXPECT_FLOAT_EQ(qelProgressTaper(1.7f, -1.0f), 1.0f);
}

TEST(TextDisplayRows, Clamped)
{
    EXPECT_EQ(qelTextDisplayClampRowCount(3), 3);
    EXPECT_EQ(qelTextDisplayClampRowCount(12), 8);
    EXPECT_EQ(qelTextDisplayClampRowCount(-2), 0);
    EXPECT_TRUE(qelTextDisplayValidRow(7));
    EXPECT_FALSE(qelTextDisplayValidRow(8));
    EXPECT_FALSE(qelTextDisplayValidRow(-1));
}

}  // namespace
