// Compositing: blends, copies, fills and their clipping.
#include "tests/primitives/qelBitmap/bitmapTestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using bmtest::Pixel;
using bmtest::px;

TEST(QelBitmapCompose, OpaqueSourceReplacesAndTransparentSourceKeepsColour)
{
    qelBitmap dest(4, 4), source(4, 4);
    bmtest::fill(dest, 100, 10, 20, 30);
    bmtest::fill(source, 255, 200, 150, 100);
    source.setPixel(1, 1, 50, 50, 50, 0);
    ASSERT_TRUE(dest.normal(&source, 0, 0, 4, 4, 0, 0, 1.0f));
    EXPECT_EQ((Pixel{255, 200, 150, 100}), px(dest, 0, 0));
    // Colour untouched; the alpha union truncates 99.99 down to 99.
    EXPECT_EQ((Pixel{99, 10, 20, 30}), px(dest, 1, 1));
}

TEST(QelBitmapCompose, OpacityZeroKeepsColourButUnitesCoverage)
{
    qelBitmap dest(2, 2), source(2, 2);
    bmtest::fill(dest, 0, 10, 20, 30);
    bmtest::fill(source, 128, 200, 200, 200);
    ASSERT_TRUE(dest.normal(&source, 0, 0, 0.0f));
    // Opacity scales the mixing of colours but not the coverage: alpha 0 united with 128 gives 128
    // even at opacity 0.
    EXPECT_EQ((Pixel{128, 10, 20, 30}), px(dest, 1, 1));
}

TEST(QelBitmapCompose, ClippingAtEveryEdge)
{
    qelBitmap source(10, 10);
    bmtest::pattern(source);
    // Full alpha makes the blend a plain copy, so destination and source pixels can be compared
    // for equality.
    source.setAlpha(1.0f);
    struct Case {
        int x, y, w, h, sx, sy;
        // The expected outcome: where the first drawn column lands, which source column it shows
        // and how many follow. For x = -3, three of ten columns fall off the left, so destination
        // column 0 shows source column 3 and seven are drawn.
        int firstDestX, firstSrcX, columns;
    };
    const Case cases[] = {
        {-3, 0, 10, 1, 0, 0, 0, 3, 7},   // negative x shifts the source and shrinks the width
        {0, 0, 5, 1, -4, 0, 0, 0, 5},    // negative source x is taken as 0, width kept
        {6, 0, 10, 1, 0, 0, 6, 0, 4},    // past the right edge: cut
        {2, 0, 10, 1, 7, 0, 2, 7, 3},    // past the source's right edge: cut to the source
    };
    for (const Case& c : cases) {
        qelBitmap dest(10, 2);
        // Starts with alpha 0, so a pixel the blend did not reach can be recognised by its alpha
        // alone.
        bmtest::fill(dest, 0, 0, 0, 0);
        ASSERT_TRUE(dest.normal(&source, c.x, c.y, c.w, c.h, c.sx, c.sy, 1.0f));
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= c.firstDestX && x < c.firstDestX + c.columns;
            if (inside)
                EXPECT_EQ(px(source, c.firstSrcX + x - c.firstDestX, 0)[1], px(dest, x, 0)[1]) << x;
            else
                EXPECT_EQ(0, px(dest, x, 0)[0]) << x;
        }
    }
    qelBitmap dest(10, 10);
    // A position wholly outside the destination draws nothing and still succeeds. Only a missing
    // or empty bitmap, on either side, returns false.
    EXPECT_TRUE(dest.normal(&source, 10, 0, 5, 5, 0, 0, 1.0f));
    EXPECT_TRUE(dest.normal(&source, 0, 12, 5, 5, 0, 0, 1.0f));
    EXPECT_FALSE(dest.normal(nullptr, 0, 0, 1.0f));
    qelBitmap empty;
    EXPECT_FALSE(dest.normal(&empty, 0, 0, 1.0f));
    EXPECT_FALSE(empty.normal(&source, 0, 0, 1.0f));
}

TEST(QelBitmapCompose, TwoSourcesMixByWeight)
{
    qelBitmap a(3, 3), b(3, 3), c(2, 3);
    bmtest::fill(a, 255, 200, 0, 0);
    bmtest::fill(b, 255, 0, 100, 0);
    for (float t : {1.0f, 0.0f}) {
        qelBitmap dest(3, 3), single(3, 3);
        bmtest::fill(dest, 255, 9, 9, 9);
        bmtest::fill(single, 255, 9, 9, 9);
        // Weight 1 must show only the first source and weight 0 only the second, matching a
        // single-source blend. A size of -1 by -1 stands for the whole source, so the last pixel
        // (2, 2) is drawn too.
        ASSERT_TRUE(dest.normal(&a, &b, t, 0, 0, -1, -1, 0, 0, 1.0f));
        single.normal(t == 1.0f ? &a : &b, 0, 0, 1.0f);
        EXPECT_EQ(px(single, 2, 2), px(dest, 2, 2));
    }
    qelBitmap dest(3, 3);
    // The sources differ in width, 3 against 2, and that is refused.
    EXPECT_FALSE(dest.normal(&a, &c, 0.5f, 0, 0, -1, -1, 0, 0, 1.0f));
    ASSERT_TRUE(dest.normal3(&a, &b, 0.5f, 0, 0, 3, 3, 0, 0, 0, 0, 1.0f));
    EXPECT_EQ((Pixel{255, 100, 50, 0}), px(dest, 1, 1));
}

TEST(QelBitmapCompose, TwoSourceFramesReadAtTheirOwnOffsets)
{
    qelBitmap strip(2, 6), dest(2, 2);
    bmtest::fill(strip, 255, 0, 0, 0);
    // Three frames of 2 x 2 stacked in one strip: red from row 0, green from row 2, blue from row
    // 4.
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 2; ++y) {
            strip.setPixel(x, y, 100, 0, 0, 255);
            strip.setPixel(x, 2 + y, 0, 200, 0, 255);
            strip.setPixel(x, 4 + y, 0, 0, 50, 255);
        }
    }
    ASSERT_TRUE(dest.normal3(&strip, &strip, 0.25f, 0, 0, 2, 2, 0, 2, 0, 4, 1.0f));
    // The weight goes to the frame at row 2: green is 200 * 0.25 = 50 and blue is 50 * 0.75 =
    // 37.5, cut to 37. No red may appear, since the frame at row 0 was not asked for.
    EXPECT_EQ((Pixel{255, 0, 50, 37}), px(dest, 1, 1));
    // A frame index past the strip reads nothing outside it.
    EXPECT_TRUE(dest.normal3(&strip, &strip, 0.5f, 0, 0, 2, 2, 0, 5, 0, 9, 1.0f));
}

TEST(QelBitmapCompose, AdditiveAndOverlayBlends)
{
    qelBitmap dest(2, 2), white(2, 2), big(3, 3);
    bmtest::fill(dest, 255, 30, 60, 90);
    bmtest::fill(white, 255, 255, 255, 255);
    ASSERT_TRUE(dest.add(&white, 0, 0, 1.0f));
    EXPECT_EQ((Pixel{255, 255, 255, 255}), px(dest, 0, 0));
    // This short form refuses a source that is larger than the destination; the region form is
    // clipped instead, as the last test shows.
    EXPECT_FALSE(dest.overlay(&big, 0, 0, 1.0f));
    bmtest::fill(dest, 255, 30, 60, 90);
    bmtest::fill(white, 128, 100, 100, 100);
    ASSERT_TRUE(dest.overlay(&white, 0, 0, 0.5f));
    // Only the source is scaled, by opacity and by its alpha; the destination keeps its full
    // value. 100 * 0.5 * 128 / 255 is cut to 25, so red becomes 55.
    EXPECT_EQ(30 + static_cast<int>(100 * 0.5f * (128 / 255.0f)), px(dest, 1, 1)[1]);
}

TEST(QelBitmapCompose, ColouredGlyphBlendTintsByCoverage)
{
    qelBitmap dest(2, 1), glyph(2, 1);
    bmtest::fill(dest, 255, 255, 255, 255);
    // The glyph's own colour is black and must not show: only its alpha counts, as the amount of
    // the given colour to lay over the destination.
    glyph.setPixel(0, 0, 0, 0, 0, 255);
    glyph.setPixel(1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(dest.normal(&glyph, wxColour(200, 10, 20), 0, 0, 2, 1, 0, 0, 1.0f));
    EXPECT_EQ((Pixel{255, 200, 10, 20}), px(dest, 0, 0));
    EXPECT_EQ((Pixel{255, 255, 255, 255}), px(dest, 1, 0));
}

TEST(QelBitmapCompose, FastBlit2CopiesWholeSourcesAndRegionsAtItsEdge)
{
    qelBitmap source(6, 5);
    bmtest::pattern(source);
    qelBitmap whole(6, 5);
    ASSERT_TRUE(whole.fastBlit2(&source, 0, 0, 6, 5, 0, 0));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(px(source, x, y), px(whole, x, y));
    // A control in the bottom-right corner of its panel copies the panel's last pixels.
    qelBitmap corner(2, 2);
    // Source offset (4, 3) plus 2 x 2 ends exactly on the last pixel (5, 4). A limit that is off
    // by one would drop that pixel or read past it.
    ASSERT_TRUE(corner.fastBlit2(&source, 0, 0, 2, 2, 4, 3));
    EXPECT_EQ(px(source, 5, 4), px(corner, 1, 1));
    // Larger than the source: only what the source has is copied.
    qelBitmap larger(8, 8);
    bmtest::fill(larger, 1, 1, 1, 1);
    ASSERT_TRUE(larger.fastBlit2(&source, 0, 0, 8, 8, 0, 0));
    EXPECT_EQ(px(source, 5, 4), px(larger, 5, 4));
    EXPECT_EQ((Pixel{1, 1, 1, 1}), px(larger, 6, 4));
    EXPECT_EQ((Pixel{1, 1, 1, 1}), px(larger, 0, 5));
}

TEST(QelBitmapCompose, FastBlitCopiesAlphaAndMixesByOpacity)
{
    qelBitmap dest(3, 3), source(2, 2), big(4, 4);
    bmtest::fill(dest, 10, 100, 100, 100);
    bmtest::fill(source, 200, 200, 0, 50);
    // A 4 x 4 region does not fit into the 3 x 3 destination.
    EXPECT_FALSE(dest.fastBlit(&big, 0, 0, 4, 4, 0, 0));
    ASSERT_TRUE(dest.fastBlit(&source, 1, 1, 2, 2, 0, 0, 0.5f));
    // Colours are mixed half and half, for example (100 + 200) / 2 = 150, but alpha is copied from
    // the source unmixed: 200, not 105.
    EXPECT_EQ((Pixel{200, 150, 50, 75}), px(dest, 2, 2));
    EXPECT_EQ((Pixel{10, 100, 100, 100}), px(dest, 0, 0));
    ASSERT_TRUE(dest.fastBlit(&source, 0, 0, 2, 2, 0, 0));
    EXPECT_EQ((Pixel{200, 200, 0, 50}), px(dest, 0, 0));
}

TEST(QelBitmapCompose, BrightnessTransferAddsTwiceTheOffsetFrom127)
{
    qelBitmap dest(1, 1), source(1, 1);
    dest.setPixel(0, 0, 100, 100, 100, 255);
    source.setPixel(0, 0, 127, 128, 0, 77);
    ASSERT_TRUE(dest.useOtherTransparencyAndBrightness(&source, 0, 0));
    // Red 127 adds nothing, green 128 adds 2 and blue 0 subtracts 254, which stops at 0. Alpha is
    // taken over from the source.
    EXPECT_EQ((Pixel{77, 100, 102, 0}), px(dest, 0, 0));
}

TEST(QelBitmapCompose, ColourFillUsesExclusiveLimits)
{
    qelBitmap b(10, 10);
    bmtest::fill(b, 0, 0, 0, 0);
    // The last two coordinates are end limits, not a size: columns 2 to 4 and rows 2 to 3 make the
    // 6 pixels counted below.
    b.set(wxColour(50, 60, 70), 2, 2, 5, 4, 1.0f);
    int filled = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) filled += px(b, x, y)[0] == 255;
    EXPECT_EQ(6, filled);
    EXPECT_EQ((Pixel{255, 50, 60, 70}), px(b, 4, 3));
    b.set(wxColour(255, 255, 255), -5, -5, 10000, 10000, 0.5f);
    // Limits far outside are cut to the bitmap. (50 + 255) / 2 is truncated to 152, and the pixel
    // at (9, 9) goes to alpha 255 although the opacity is only 0.5.
    EXPECT_EQ((Pixel{255, 152, 157, 162}), px(b, 4, 3));
    EXPECT_EQ((Pixel{255, 127, 127, 127}), px(b, 9, 9));
}

// Every blend reads only inside its source(s): a region asked for past the source's
// right and bottom edges is cut there, and the destination beyond it stays as it was.
TEST(QelBitmapCompose, EveryBlendIsClippedToItsSource)
{
    qelBitmap a(5, 5), b(5, 5);
    bmtest::pattern(a);
    bmtest::pattern(b);
    b.invert();
    // Asked for 12 x 12 at (2, 3) from source offset (2, 1): only 3 x 4 pixels exist.
    const int x = 2, y = 3, sx = 2, sy = 1, columns = 3, rows = 4;
    struct Case {
        const char* name;
        std::function<bool(qelBitmap&)> blit;
    };
    // The lambdas hold the sources and the region by reference, so these must outlive the loop
    // below.
    const Case cases[] = {
        {"normal", [&](qelBitmap& d) { return d.normal(&a, x, y, 12, 12, sx, sy, 1.0f); }},
        {"normal2", [&](qelBitmap& d) { return d.normal2(&a, x, y, 12, 12, sx, sy, 1.0f); }},
        {"normal4", [&](qelBitmap& d) { return d.normal4(&a, x, y, 12, 12, sx, sy, 1.0f); }},
        {"coloured", [&](qelBitmap& d) { return d.normal(&a, wxColour(9, 99, 199), x, y, 12, 12, sx, sy, 1.0f); }},
        {"two sources", [&](qelBitmap& d) { return d.normal(&a, &b, 0.5f, x, y, 12, 12, sx, sy, 1.0f); }},
        {"two frames", [&](qelBitmap& d) { return d.normal3(&a, &b, 0.5f, x, y, 12, 12, sx, sy, sx, sy, 1.0f); }},
        {"add", [&](qelBitmap& d) { return d.add(&a, x, y, 12, 12, sx, sy, 1.0f); }},
        {"add2", [&](qelBitmap& d) { return d.add2(&a, x, y, 12, 12, sx, sy, 1.0f); }},
        {"add two sources", [&](qelBitmap& d) { return d.add(&a, &b, 0.5f, x, y, 12, 12, sx, sy, 1.0f); }},
        {"overlay", [&](qelBitmap& d) { return d.overlay(&a, x, y, 12, 12, sx, sy, 1.0f); }},
        {"fastBlit", [&](qelBitmap& d) { return d.fastBlit(&a, x, y, 12, 12, sx, sy); }},
        {"fastBlit with opacity", [&](qelBitmap& d) { return d.fastBlit(&a, x, y, 12, 12, sx, sy, 0.5f); }},
        {"fastBlit2", [&](qelBitmap& d) { return d.fastBlit2(&a, x, y, 12, 12, sx, sy); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for 10 x 9 pixels from (2, 3), so the cut to 3 x 4 can only come from the
        // limits of the source.
        qelBitmap dest(12, 12);
        bmtest::fill(dest, 40, 3, 5, 7);
        ASSERT_TRUE(c.blit(dest));
        // The blends produce different colours, so the test counts altered pixels and does not
        // compare values. The fill therefore has to differ from every blend's result inside the
        // region.
        int changed = 0;
        for (int py = 0; py < 12; ++py)
            for (int px_ = 0; px_ < 12; ++px_) {
                // The loop variable is px_ because a variable named px would hide the helper
                // called in this loop.
                const bool inside = px_ >= x && px_ < x + columns && py >= y && py < y + rows;
                if (inside)
                    changed += px(dest, px_, py) != Pixel{40, 3, 5, 7};
                else
                    ASSERT_EQ((Pixel{40, 3, 5, 7}), px(dest, px_, py)) << px_ << "," << py;
            }
        EXPECT_EQ(columns * rows, changed);
    }
}
