// Drawing primitives: lines, frames, boxes, outlines, fills and alpha.
#include "tests/primitives/qelBitmap/bitmapTestUtil.h"

#include <gtest/gtest.h>

using bmtest::Pixel;
using bmtest::px;

namespace {
const wxColour kInk(200, 100, 50);

// Element 0 of a Pixel is alpha and element 1 is red, so this tests red alone: a pixel counts as
// inked whatever its alpha, as long as no background in these tests has red 200.
int inked(const qelBitmap& b, int x, int y) { return px(b, x, y)[1] == 200 ? 1 : 0; }
}  // namespace

TEST(QelBitmapDraw, LinesAreSplatsInsideTheStrictInterior)
{
    qelBitmap b(10, 10);
    bmtest::fill(b, 77, 0, 0, 0);
    // A single point makes no segment and the next line has no length, so both must draw nothing.
    wxPointF one[1] = {{2, 2}};
    b.DrawLines(1, one, kInk, 1.0f);
    b.drawLine(1.5f, 1.5f, 1.5f, 1.5f, kInk, 1.0f);
    b.drawLine(0, 0, 9, 0, kInk, 1.0f);  // on the edge row: nothing
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ((Pixel{77, 0, 0, 0}), px(b, x, y));

    // The end point is left out: from x = 2 to 6, columns 2 to 5 take the ink and column 6 stays
    // black. Alpha stays at 77, because drawing blends colours into the bitmap without touching
    // its coverage.
    b.drawLine(2, 2, 6, 2, kInk, 1.0f);
    for (int x = 2; x <= 5; ++x) EXPECT_EQ((Pixel{77, 200, 100, 50}), px(b, x, 2)) << x;
    EXPECT_EQ((Pixel{77, 0, 0, 0}), px(b, 6, 2));
    EXPECT_EQ((Pixel{77, 0, 0, 0}), px(b, 3, 3));

    qelBitmap half(10, 10);
    bmtest::fill(half, 255, 0, 0, 0);
    // x = 3.5 lies midway between columns 3 and 4, so each takes half of the 200: 100 and 100.
    half.drawLine(3.5f, 4.0f, 3.5f, 6.0f, wxColour(200, 200, 200), 1.0f);
    EXPECT_EQ(100, px(half, 3, 4)[1]);
    EXPECT_EQ(100, px(half, 4, 4)[1]);
}

TEST(QelBitmapDraw, VerticalLineWithSoftEnds)
{
    qelBitmap b(3, 12);
    bmtest::fill(b, 255, 0, 0, 0);
    b.drawVerticalLine(wxColour(200, 200, 200), 1, 2.5f, 2.5f, 0, 0);
    for (int y = 0; y < 12; ++y) ASSERT_EQ(0, px(b, 1, y)[1]);

    // Rows 2 to 6 are solid, and the ends fade out towards rows 0 and 10. Row 1 is halfway up the
    // short fade, 200 * 1/2 = 100; row 7 is three quarters up the long one, 200 * (10 - 7) / (10 -
    // 6) = 150.
    b.drawVerticalLine(wxColour(200, 200, 200), 1, 2, 6, 0, 10);
    const int expected[12] = {0, 100, 200, 200, 200, 200, 200, 150, 100, 50, 0, 0};
    for (int y = 0; y < 12; ++y) EXPECT_EQ(expected[y], px(b, 1, y)[1]) << y;
    b.drawVerticalLine(kInk, 3, 0, 5, 0, 5);
    // In a row-major buffer three pixels wide, column -1 of row 1 is the same place as column 2 of
    // row 0, which is the pixel checked next.
    b.drawVerticalLine(kInk, -1, 0, 5, 0, 5);
    EXPECT_EQ(0, px(b, 2, 0)[1]);
}

TEST(QelBitmapDraw, FillBoxWithAndWithoutClip)
{
    qelBitmap b(20, 20);
    bmtest::fill(b, 9, 0, 0, 0);
    b.fillBox(kInk, 0, 0, 10, 10);
    int count = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) count += inked(b, x, y);
    EXPECT_EQ(100, count);
    EXPECT_EQ(1, inked(b, 9, 9));
    EXPECT_EQ(9, px(b, 9, 9)[0]);

    qelBitmap c(20, 20);
    // The last four numbers are clip edges with right and bottom excluded: columns and rows 3 to 7
    // remain, 5 * 5 = 25 pixels.
    c.fillBox(kInk, 0, 0, 10, 10, 3, 3, 8, 8);
    count = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) count += inked(c, x, y);
    EXPECT_EQ(25, count);
    EXPECT_EQ(1, inked(c, 3, 3));
    EXPECT_EQ(1, inked(c, 7, 7));
    c.fillBox(kInk, -50, -50, 500, 500);
}

TEST(QelBitmapDraw, RectangleOutlineLeavesTheLastRow)
{
    qelBitmap b(10, 10);
    b.drawRectangle(wxRect(0, 0, 10, 10), kInk);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(1, inked(b, x, 0)) << x;  // top line 0..8, right side at 9
        EXPECT_EQ(1, inked(b, x, 8)) << x;  // bottom line one row above the last
        EXPECT_EQ(0, inked(b, x, 9)) << x;
    }
    for (int y = 0; y <= 8; ++y) {
        EXPECT_EQ(1, inked(b, 0, y));
        EXPECT_EQ(1, inked(b, 9, y));
    }
    EXPECT_EQ(0, inked(b, 5, 5));
    b.drawRectangle(wxRect(-30, -30, 100, 100), kInk);
}

TEST(QelBitmapDraw, EtchedOutlines)
{
    qelBitmap b(10, 10);
    bmtest::fill(b, 255, 128, 128, 128);
    qelBitmap before(&b);
    b.DrawEtchedRectangle(wxRect(0, 0, 10, 10), 0);
    EXPECT_EQ(px(before, 0, 0), px(b, 0, 0));
    b.DrawEtchedRectangle(wxRect(0, 0, 10, 10), 64);
    EXPECT_LT(px(b, 1, 0)[1], 128);
    EXPECT_GT(px(b, 5, 8)[1], 128);
    EXPECT_EQ(128, px(b, 5, 5)[1]);

    qelBitmap c(10, 10);
    // The light edge is the colour plus 64, so 100 becomes 164. Passing true swaps light and dark,
    // which makes the same corner darker than 100.
    c.DrawEtchedRectangle(wxRect(0, 0, 10, 10), wxColour(100, 100, 100), false);
    EXPECT_EQ(164, px(c, 0, 0)[1]);  // light at the top-left corner
    EXPECT_LT(px(c, 5, 8)[1], 100);   // dark along the bottom
    qelBitmap d(10, 10);
    d.DrawEtchedRectangle(wxRect(0, 0, 10, 10), wxColour(100, 100, 100), true);
    EXPECT_LT(px(d, 0, 0)[1], 100);
}

TEST(QelBitmapDraw, HighlightFillsAndAlphaOperations)
{
    qelBitmap b(10, 20);
    b.fillAsHighlight(kInk);
    EXPECT_EQ((Pixel{255, 200, 100, 50}), px(b, 0, 0));
    // The highlight fades out by half the height: row 10 of 20 is already fully transparent.
    EXPECT_EQ(0, px(b, 0, 10)[0]);
    EXPECT_EQ(0, px(b, 9, 19)[0]);
    EXPECT_GT(px(b, 3, 3)[0], 0);

    b.setAlpha(1.5f);
    EXPECT_EQ(255, px(b, 9, 19)[0]);
    b.setAlpha(-1.0f);
    EXPECT_EQ(0, px(b, 0, 0)[0]);

    qelBitmap c(4, 4);
    bmtest::fill(c, 200, 1, 2, 3);
    c.opacity(0.5f);
    EXPECT_EQ((Pixel{100, 1, 2, 3}), px(c, 1, 1));
    // A 1 x 1 rectangle sets no pixel, and a 3 x 3 one at (1, 1) reaches (2, 2) but not (3, 3).
    c.set(wxColour(9, 8, 7), wxRect(2, 2, 1, 1));
    EXPECT_EQ((Pixel{100, 1, 2, 3}), px(c, 2, 2));
    c.set(wxColour(9, 8, 7), wxRect(1, 1, 3, 3));
    EXPECT_EQ((Pixel{255, 9, 8, 7}), px(c, 2, 2));
    EXPECT_EQ((Pixel{100, 1, 2, 3}), px(c, 3, 3));
    // With false the colours change and each alpha stays, hence still 100 at (0, 0).
    c.set(wxColour(5, 5, 5), false);
    EXPECT_EQ((Pixel{100, 5, 5, 5}), px(c, 0, 0));
    c.zeroAndTransparent();
    EXPECT_EQ((Pixel{0, 0, 0, 0}), px(c, 2, 2));
    c.solidifyBackgroundAlpha(wxColour(40, 50, 60));
    EXPECT_EQ((Pixel{255, 40, 50, 60}), px(c, 2, 2));
    c.drawFrame(kInk);
    EXPECT_EQ(1, inked(c, 3, 1));
    EXPECT_EQ(0, inked(c, 1, 1));
}
