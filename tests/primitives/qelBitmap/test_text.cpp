// Bitmap text from the shared font atlas, and the font bunch (needs X).
#include "tests/primitives/qelBitmap/bitmapTestUtil.h"

#include <gtest/gtest.h>
#include <wx/font.h>
#include <wx/settings.h>

using bmtest::Pixel;
using bmtest::px;

TEST(QelBitmapText, AtlasIsBuiltOncePerSizeAndWeight)
{
    const int before = sharedFontBitmapCount();
    qelBitmap b(200, 40);
    bmtest::fill(b, 255, 255, 255, 255);
    b.fontSize = 17;
    b.DrawText("Gain 10", 2, 2);
    EXPECT_EQ(before + 1, sharedFontBitmapCount());
    b.DrawText("Level", 2, 20);
    EXPECT_EQ(before + 1, sharedFontBitmapCount());
    b.fontBold = true;
    b.DrawText("Bold", 100, 2);
    EXPECT_EQ(before + 2, sharedFontBitmapCount());

    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) dark += px(b, x, y)[1] < 128;
    EXPECT_GT(dark, 40) << "the text should leave ink";
    EXPECT_EQ(255, px(b, 199, 39)[1]);
}

TEST(QelBitmapText, ExtentSumsGlyphWidthsAndReportsTheFontSize)
{
    qelBitmap b(10, 10);
    int w = -1, h = -1;
    b.GetTextExtent("", &w, &h);
    EXPECT_EQ(0, w);
    EXPECT_EQ(11, h);
    SHARED_FONT_BITMAP* atlas = getSharedFontBitmap(11, false);
    b.GetTextExtent("AB", &w, nullptr);
    EXPECT_EQ(atlas->glyphs['A'].width + atlas->glyphs['B'].width, w);
    EXPECT_GT(w, 8);
    for (int c = 0; c < 255; ++c) ASSERT_EQ(atlas->glyphs[c].x + atlas->glyphs[c].width + 2, atlas->glyphs[c + 1].x);
    EXPECT_EQ(0, atlas->glyphs[0].x);
    EXPECT_EQ(768 * 11, atlas->bitmap->GetWidth());
    EXPECT_EQ(33, atlas->bitmap->GetHeight());
    EXPECT_EQ(0xE9, fn_XCharToIndex(static_cast<char>(0xE9)));
}

TEST(QelBitmapText, TextTakesTheTextColour)
{
    qelBitmap b(60, 20);
    bmtest::fill(b, 255, 0, 0, 0);
    b.fontSize = 14;
    b.textColour = wxColour(0, 255, 0);
    b.DrawText("HH", 1, 1);
    int green = 0, red = 0, most = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            green += px(b, x, y)[2] > 100;
            most = std::max(most, px(b, x, y)[2]);
            red += px(b, x, y)[1] > 0;
        }
    EXPECT_GT(green, 10) << "brightest " << most;
    EXPECT_EQ(0, red);
}

TEST(QelBitmapText, FixupTurnsGreyIntoCoverage)
{
    qelBitmap b(3, 1);
    b.setPixel(0, 0, 255, 255, 255, 255);
    b.setPixel(1, 0, 0, 0, 0, 255);
    b.setPixel(2, 0, 128, 128, 128, 255);
    b.fixupFontAlpha();
    EXPECT_EQ((Pixel{0, 0, 0, 0}), px(b, 0, 0));
    EXPECT_EQ((Pixel{255, 0, 0, 0}), px(b, 1, 0));
    EXPECT_EQ((Pixel{127, 0, 0, 0}), px(b, 2, 0));
}

TEST(QelBitmapText, FontBunchCachesAndFallsBackToTheGuiFace)
{
    qelFontBunch bunch(wxEmptyString);
    wxFont* first = bunch.getFont(12, true);
    EXPECT_EQ(first, bunch.getFont(12, true));
    EXPECT_NE(first, bunch.getFont(12, false));
    EXPECT_TRUE(first->IsOk());
    const wxString face = bunch.getFaceName();
    bunch.setFaceName(face);
    EXPECT_EQ(first, bunch.getFont(12, true)) << "the same face keeps the cached fonts";

    qelFontBunch odd("No Such Face Anywhere 123");
    EXPECT_EQ(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName(), odd.getFaceName());
}

// Full glyph coverage must give exactly the asked colour: the strokes of a text on
// white reach it, and no pixel leaves the span between the background and the colour.
TEST(QelBitmapText, GlyphCoreReachesTheAskedColour)
{
    struct Case {
        int size;
        bool bold;
        wxColour colour;
    };
    const Case cases[] = {
        {11, false, wxColour(0, 0, 0)},   {12, false, wxColour(0, 0, 0)},   {14, false, wxColour(0, 0, 0)},
        {11, true, wxColour(0, 0, 0)},    {12, false, wxColour(220, 0, 0)}, {14, false, wxColour(0, 0, 255)},
        {11, false, wxColour(0, 160, 0)},
    };
    const int tolerance = 8;
    for (const Case& c : cases) {
        qelBitmap b(240, 30);
        bmtest::fill(b, 255, 255, 255, 255);
        b.fontSize = c.size;
        b.fontBold = c.bold;
        b.textColour = c.colour;
        b.DrawText("Gain HMW 10 dB", 2, 2);
        const int want[3] = {c.colour.Red(), c.colour.Green(), c.colour.Blue()};
        int closest = 1000;
        for (int y = 0; y < b.GetHeight(); ++y)
            for (int x = 0; x < b.GetWidth(); ++x) {
                const Pixel p = px(b, x, y);
                int distance = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    distance = std::max(distance, std::abs(p[ch + 1] - want[ch]));
                    ASSERT_GE(p[ch + 1] + 2, want[ch]) << "size " << c.size << " at " << x << "," << y;
                }
                closest = std::min(closest, distance);
            }
        EXPECT_LE(closest, tolerance) << "size " << c.size << (c.bold ? " bold" : "") << " colour "
                                      << c.colour.GetAsString(wxC2S_HTML_SYNTAX);
    }
}
