// Colour model and whole-bitmap colour operations.
#include "tests/primitives/qelBitmap/bitmapTestUtil.h"

#include <gtest/gtest.h>

using bmtest::Pixel;
using bmtest::px;

TEST(QelBitmapColour, RgbToHslReferencePoints)
{
    struct Case {
        wxColour colour;
        float h, s, l;
    };
    // Conventions worth noticing: pure red has hue 1 and not 0, and black has saturation 1 while
    // white and grey have 0.
    const Case cases[] = {
        {wxColour(255, 0, 0), 1.0f, 1.0f, 0.5f},
        {wxColour(0, 0, 0), 0.0f, 1.0f, 0.0f},
        {wxColour(255, 255, 255), 0.0f, 0.0f, 1.0f},
        {wxColour(128, 128, 128), 0.0f, 0.0f, 128 / 255.0f},
        {wxColour(0, 255, 0), 1.0f / 3, 1.0f, 0.5f},
        {wxColour(0, 0, 255), 2.0f / 3, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        float h, s, l;
        qelBitmap::rgb_to_hsl(c.colour, &h, &s, &l);
        EXPECT_FLOAT_EQ(c.h, h) << c.colour.GetAsString().ToStdString();
        EXPECT_FLOAT_EQ(c.s, s);
        EXPECT_FLOAT_EQ(c.l, l);
    }
}

TEST(QelBitmapColour, HslToRgbReferencePoints)
{
    EXPECT_EQ(wxColour(255, 0, 0), qelBitmap::hsl_to_rgb(0, 1, 0.5f, 1));
    EXPECT_EQ(wxColour(255, 0, 0), qelBitmap::hsl_to_rgb(1, 1, 0.5f, 1));
    EXPECT_EQ(wxColour(0, 255, 0), qelBitmap::hsl_to_rgb(1.0f / 3, 1, 0.5f, 1));
    // With no saturation the hue has no effect. 0.5 * 255 is 127.5, which is truncated to 127.
    for (float h : {0.0f, 0.2f, 0.9f}) EXPECT_EQ(wxColour(127, 127, 127), qelBitmap::hsl_to_rgb(h, 0, 0.5f, 1));
    // A saturation of 5 acts like 1. NaN in the next line must give black and not an undefined
    // conversion to a byte.
    EXPECT_EQ(wxColour(255, 0, 0), qelBitmap::hsl_to_rgb(3.0f, 5.0f, 0.5f, 1));
    EXPECT_EQ(wxColour(0, 0, 0), qelBitmap::hsl_to_rgb(NAN, NAN, NAN, 1));
}

TEST(QelBitmapColour, RoundTripKeepsGreysAndNeverRaisesColours)
{
    qelBitmap b(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            b.setPixel(x, y, static_cast<unsigned char>(x * 17), static_cast<unsigned char>(y * 17),
                       static_cast<unsigned char>((x * y) & 255), 200);
    b.setPixel(0, 0, 128, 128, 128, 200);
    qelBitmap before(&b);
    // Zero shifts and a factor of 1 still send each pixel through HSL and back. Truncation on the
    // way may lower a channel by 1 but must never raise it, and greys must come back exactly.
    b.modulateHSL(0, 0, 0, 1);
    EXPECT_EQ((Pixel{200, 128, 128, 128}), px(b, 0, 0));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int k = 1; k < 4; ++k) {
                EXPECT_LE(px(b, x, y)[k], px(before, x, y)[k]);
                EXPECT_GE(px(b, x, y)[k], px(before, x, y)[k] - 1);
            }
}

TEST(QelBitmapColour, DesaturateInvertMultiply)
{
    qelBitmap b(2, 1);
    b.setPixel(0, 0, 255, 0, 0, 9);
    b.setPixel(1, 0, 60, 60, 60, 9);
    b.desaturate(1.0f);
    // Grey takes the HSL lightness, the middle of the highest and lowest channel: (255 + 0) / 2
    // truncated is 127, where an average of the three channels would give 85. Alpha is kept.
    EXPECT_EQ((Pixel{9, 127, 127, 127}), px(b, 0, 0));
    EXPECT_EQ((Pixel{9, 60, 60, 60}), px(b, 1, 0));

    bmtest::pattern(b);
    qelBitmap before(&b);
    EXPECT_TRUE(b.invert());
    EXPECT_EQ(255 - px(before, 1, 0)[1], px(b, 1, 0)[1]);
    EXPECT_TRUE(b.invert());
    EXPECT_EQ(px(before, 1, 0), px(b, 1, 0));

    b.setPixel(0, 0, 101, 50, 7, 200);
    b.multiply(0.5f, 0.5f, 0.5f, 1.0f);
    // Halves are truncated: 101 gives 50 and 7 gives 3. The fourth factor applies to alpha, so 1
    // leaves it at 200.
    EXPECT_EQ((Pixel{200, 50, 25, 3}), px(b, 0, 0));
    qelBitmap empty;
    EXPECT_FALSE(empty.invert());
}

TEST(QelBitmapColour, BrighteningFactorSaturatesAt255)
{
    qelBitmap b(1, 1);
    b.setPixel(0, 0, 200, 100, 0, 255);
    b.modulateHSL(0, 0, 0, 1.5f);
    // 200 * 1.5 is 300 and must stop at 255, not wrap round to 44.
    EXPECT_EQ(255, px(b, 0, 0)[1]);
    EXPECT_NEAR(150, px(b, 0, 0)[2], 2);
}

TEST(QelBitmapColour, ButtonizeBevelsAsDocumented)
{
    qelBitmap b(10, 10);
    bmtest::fill(b, 255, 128, 128, 128);
    b.buttonize(2, 40, -40);
    // Change of the red channel against the grey of 128 that the bitmap was filled with.
    auto v = [&](int x, int y) { return px(b, x, y)[1] - 128; };
    // The corners are not symmetric. Top left adds both light edges (40 + 40), top right cancels
    // out (40 - 40), and both bottom corners take the dark edge just once.
    EXPECT_EQ(80, v(0, 0));
    EXPECT_EQ(0, v(9, 0));
    EXPECT_EQ(-40, v(0, 9));
    EXPECT_EQ(-40, v(9, 9));
    EXPECT_EQ(40, v(5, 0));      // row 0
    EXPECT_EQ(40, v(1, 1));      // row 1 (+20) and column 1 (+20)
    EXPECT_EQ(20, v(5, 1));      // row 1 only
    // Column 0 alone gives the 40 here; the 20 of row 1 is not added at its left end.
    EXPECT_EQ(0, v(0, 1) - 40);  // column 0
    EXPECT_EQ(-20, v(5, 8));     // row 8
    EXPECT_EQ(-20, v(8, 5));     // column 8
    EXPECT_EQ(-40, v(9, 5));     // column 9
    EXPECT_EQ(0, v(5, 5));
    EXPECT_EQ(255, px(b, 5, 5)[0]);
}

TEST(QelBitmapColour, PixelSetPlotsWeightedAndStaysInside)
{
    qelBitmap b(5, 5);
    bmtest::fill(b, 255, 0, 0, 0);
    b.pixelSet(2.0f, 3.0f, 200, 100, 50, 1.0f);
    EXPECT_EQ((Pixel{255, 200, 100, 50}), px(b, 2, 3));
    EXPECT_EQ((Pixel{255, 0, 0, 0}), px(b, 3, 3));
    EXPECT_EQ((Pixel{255, 0, 0, 0}), px(b, 2, 4));
    b.pixelSet(4.5f, 4.5f, 255, 255, 255, 1.0f);
    b.pixelSet(-3.0f, 100.0f, 255, 255, 255, 1.0f);
    // Halfway between pixels, each of four neighbours gets a quarter: 255 * 0.25 is 63 after
    // truncation. The other three lie outside the bitmap and are dropped, as is the whole plot at
    // (-3, 100).
    EXPECT_EQ(63, px(b, 4, 4)[1]);
}

TEST(QelBitmapColour, TransferCharacteristicOfAFlatBackgroundChangesNothing)
{
    qelBitmap background(10, 10), face(10, 10);
    bmtest::fill(background, 255, 90, 120, 30);
    background.composeTransferChar(0.0f, 0.5f);
    // 127 is the neutral value: transferChar adds the difference from it, so a flat background
    // leaves the face as it was.
    EXPECT_EQ((Pixel{255, 127, 127, 127}), px(background, 4, 4));
    bmtest::pattern(face);
    qelBitmap before(&face);
    face.transferChar(&background);
    EXPECT_EQ(px(before, 3, 7), px(face, 3, 7));

    // Offsets of +100, -100 and 0. The pattern pixel starts with red 1 and green 2, so red becomes
    // 101 and green stops at 0.
    background.setPixel(0, 0, 227, 27, 127, 255);
    face.transferChar(&background);
    EXPECT_EQ(std::min(255, px(before, 0, 0)[1] + 100), px(face, 0, 0)[1]);
    EXPECT_EQ(std::max(0, px(before, 0, 0)[2] - 100), px(face, 0, 0)[2]);
    qelBitmap other(9, 10);
    // A background of another size, or none, must simply be tolerated; no result is checked
    // afterwards.
    face.transferChar(&other);
    face.transferChar(nullptr);
}

TEST(QelBitmapColour, BlendedAndAddedColours)
{
    const wxColour a(10, 200, 30), b(250, 0, 90);
    EXPECT_EQ(a, qelBitmap::getBlendedColor(a, b, 1.0f));
    // The weight belongs to the first colour. At 0.5, red is (10 + 250) / 2 = 130.
    EXPECT_EQ(wxColour(130, 100, 60), qelBitmap::getBlendedColor(a, b, 0.5f));
    EXPECT_EQ(a, qelBitmap::getAddedColor(a, b, 0.0f));
    EXPECT_EQ(wxColour(255, 255, 255), qelBitmap::getAddedColor(wxColour(255, 255, 255), b, 0.3f));
    // The shift is added to the hue: blue at 2/3 plus 1/3 is 1, which is red.
    EXPECT_EQ(wxColour(255, 0, 0), qelBitmap::modulateHue(wxColour(0, 0, 255), 1.0f / 3));
}
