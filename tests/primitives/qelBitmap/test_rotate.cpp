// Rotated blits of a source at twice the destination's size.
#include "tests/primitives/qelBitmap/bitmapTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using bmtest::Pixel;
using bmtest::px;

namespace {
// Destination size. The rotated blits expect a source of twice this, hence the 2 * W by 2 * H
// sources below.
constexpr int W = 8;
constexpr int H = 8;

void opaquePattern(qelBitmap& b)
{
    bmtest::pattern(b);
    // Must follow pattern(): with source alpha at 255 everywhere, a blit gives the source colour
    // itself and the expected values need no blending.
    b.setAlpha(1.0f);
}
}  // namespace

TEST(QelBitmapRotate, AtAngleZeroCopiesOddSourcePixelsAndSkipsTheOuterRing)
{
    qelBitmap source(2 * W, 2 * H), dest(W, H);
    opaquePattern(source);
    bmtest::fill(dest, 33, 1, 2, 3);
    ASSERT_TRUE(dest.BlitRotated(&source, 0.0f, 0.0f));
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            const Pixel got = px(dest, i, j);
            if (i >= 1 && i <= W - 2 && j >= 1 && j <= H - 2) {
                // Destination (1, 1) takes source (3, 3), and (6, 6) takes (13, 13). The
                // destination keeps its alpha of 33, and the ring one pixel wide keeps its fill.
                const Pixel want = px(source, 2 * i + 1, 2 * j + 1);
                EXPECT_EQ((Pixel{33, want[1], want[2], want[3]}), got) << i << "," << j;
            } else {
                EXPECT_EQ((Pixel{33, 1, 2, 3}), got) << i << "," << j;
            }
        }
}

TEST(QelBitmapRotate, AQuarterTurnMovesAMarkRightOfCentreToBelowIt)
{
    const int size = 16;
    qelBitmap source(2 * size, 2 * size), dest(size, size);
    bmtest::fill(source, 255, 0, 0, 0);
    // The mark covers columns 26 to 29 and rows 14 to 17 around a centre of (16, 16), so it lies 5
    // to 7 destination pixels right of the centre. A positive angle turns clockwise on screen,
    // which puts it as far below.
    for (int y = size - 2; y < size + 2; ++y)
        for (int x = size + 10; x < size + 14; ++x) source.setPixel(x, y, 255, 255, 255, 255);
    bmtest::fill(dest, 255, 0, 0, 0);
    ASSERT_TRUE(dest.BlitRotated(&source, static_cast<float>(M_PI / 2), 0.0f));
    int sumX = 0, sumY = 0, count = 0;
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i)
            if (px(dest, i, j)[1] > 128) {
                sumX += i;
                sumY += j;
                ++count;
            }
    // Fatal, because the averages below divide by count.
    ASSERT_GT(count, 0);
    EXPECT_NEAR(size / 2.0, static_cast<double>(sumX) / count, 1.0);
    EXPECT_GT(static_cast<double>(sumY) / count, size / 2.0 + 3);
}

TEST(QelBitmapRotate, OverlayAtAngleZeroAveragesAndShowsAnOpaqueOverlayExactly)
{
    qelBitmap source(2 * W, 2 * H), overlay(W, H), dest(W, H);
    opaquePattern(source);
    bmtest::fill(overlay, 0, 0, 0, 0);
    // A single opaque pixel in an otherwise transparent overlay: there the overlay's colour must
    // come through unchanged, while the source shows around it.
    overlay.setPixel(4, 4, 10, 20, 30, 255);
    bmtest::fill(dest, 99, 0, 0, 0);
    ASSERT_TRUE(dest.BlitRotatedOverlay(&source, &overlay, 0.0f, 1.0f));
    EXPECT_EQ((Pixel{99, 10, 20, 30}), px(dest, 4, 4));
    // Columns 2i - 1 and 2i, rows 2j - 1 and 2j, averaged.
    const int i = 3, j = 5;
    // For (3, 5) these are columns 5 and 6, rows 9 and 10. BlitRotated would take the one pixel
    // (7, 11) instead, so the two sample positions must not be mixed up.
    const int red = (px(source, 2 * i - 1, 2 * j - 1)[1] + px(source, 2 * i, 2 * j - 1)[1] +
                     px(source, 2 * i - 1, 2 * j)[1] + px(source, 2 * i, 2 * j)[1]);
    EXPECT_NEAR(red / 4.0, px(dest, i, j)[1], 1.0);
    EXPECT_EQ((Pixel{99, 0, 0, 0}), px(dest, 0, 3));
    // Column 1 stays untouched here, although BlitRotated writes it.
    EXPECT_EQ((Pixel{99, 0, 0, 0}), px(dest, 1, 3));
}

TEST(QelBitmapRotate, BackgroundFormAtZeroTakesEvenSourcePixels)
{
    qelBitmap source(2 * W, 2 * H), overlay(W, H), background(W, H), dest(W, H);
    opaquePattern(source);
    bmtest::fill(overlay, 0, 0, 0, 0);
    bmtest::fill(background, 0, 0, 0, 0);
    bmtest::fill(dest, 255, 0, 0, 0);
    ASSERT_TRUE(dest.BlitRotatedOverlayBackground(&source, &overlay, &background, 0.0f, 1.0f));
    // A third sampling position: with a background, (3, 4) takes source (6, 8), that is 2i and 2j
    // with no offset.
    EXPECT_EQ(px(source, 6, 8)[1], px(dest, 3, 4)[1]);
    EXPECT_EQ((Pixel{255, 0, 0, 0}), px(dest, 0, 0));
}

TEST(QelBitmapRotate, NullBackgroundBehavesAsTheOverlayForm)
{
    qelBitmap source(2 * W, 2 * H), overlay(W, H), a(W, H), b(W, H);
    opaquePattern(source);
    bmtest::fill(overlay, 60, 200, 0, 0);
    bmtest::fill(a, 255, 5, 5, 5);
    bmtest::fill(b, 255, 5, 5, 5);
    // An angle and opacity away from 0 and 1, with a half-transparent overlay, make both calls go
    // through real blending before they are compared.
    ASSERT_TRUE(a.BlitRotatedOverlay(&source, &overlay, 0.7f, 0.8f));
    ASSERT_TRUE(b.BlitRotatedOverlayBackground(&source, &overlay, nullptr, 0.7f, 0.8f));
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) EXPECT_EQ(px(a, i, j), px(b, i, j));
}

TEST(QelBitmapRotate, TransparentSourceAndZeroOpacityLeaveColoursAndAlphaAlone)
{
    qelBitmap source(2 * W, 2 * H), overlay(W, H), dest(W, H), before(W, H);
    bmtest::fill(source, 0, 200, 200, 200);
    bmtest::fill(overlay, 255, 100, 0, 0);
    bmtest::pattern(dest);
    before.copyDirect(&dest);
    ASSERT_TRUE(dest.BlitRotated(&source, 0.3f, 0.0f));
    // The overlay is fully opaque and still leaves no trace, so it shows just where the source has
    // coverage.
    ASSERT_TRUE(dest.BlitRotatedOverlay(&source, &overlay, 0.3f, 1.0f));
    // Now the source is opaque, so the zero opacity alone must keep the next two blits from
    // drawing.
    opaquePattern(source);
    ASSERT_TRUE(dest.BlitRotatedOverlay(&source, &overlay, 1.1f, 0.0f));
    ASSERT_TRUE(dest.BlitRotatedOverlayBackground(&source, &overlay, &overlay, 1.1f, 0.0f));
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) EXPECT_EQ(px(before, i, j), px(dest, i, j));
    // This one does draw, so colours may change and only alpha is compared.
    ASSERT_TRUE(dest.BlitRotatedOverlay(&source, &overlay, 2.0f, 1.0f));
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) EXPECT_EQ(px(before, i, j)[0], px(dest, i, j)[0]);
}

TEST(QelBitmapRotate, SizeChecks)
{
    // odd is 17 wide and passes, as 17 / 2 is 8 in whole numbers; tooWide is 18, and 18 / 2 = 9
    // does not match W.
    qelBitmap dest(W, H), odd(2 * W + 1, 2 * H), tooWide(2 * W + 2, 2 * H), overlay(W, H), small(2, 2);
    EXPECT_TRUE(dest.BlitRotated(&odd, 0.0f, 0.0f));
    EXPECT_FALSE(dest.BlitRotated(&tooWide, 0.0f, 0.0f));
    // A null overlay is refused, unlike a null background.
    EXPECT_FALSE(dest.BlitRotatedOverlay(&odd, nullptr, 0.0f, 1.0f));
    EXPECT_FALSE(dest.BlitRotated(nullptr, 0.0f, 0.0f));
    // A smaller overlay or background is read only where it has pixels.
    opaquePattern(odd);
    EXPECT_TRUE(dest.BlitRotatedOverlayBackground(&odd, &small, &small, 0.5f, 1.0f));
}
