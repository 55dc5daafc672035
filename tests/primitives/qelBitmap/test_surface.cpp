// Surface: construction, loading (plain and ".zkg"), copies, resampling, pixels.
#include "tests/primitives/qelBitmap/bitmapTestUtil.h"
#include "tests/support/qvTest.h"

#include "primitives/qelBitmap/qelSharedBitmap.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/mstream.h>

#include <cstdlib>
#include <cstring>
#include <string>

using bmtest::Pixel;
using bmtest::px;

TEST(QelBitmapSurface, DefaultBitmapIsEmptyAndRefusesCopies)
{
    qelBitmap empty;
    qelBitmap one(1, 1);
    EXPECT_EQ(0, empty.GetWidth());
    EXPECT_EQ(0, empty.GetHeight());
    EXPECT_FALSE(empty.copyDirect(&one));
    EXPECT_FALSE(one.copyDirect(&empty));
    empty.scrollX(1);
    empty.unpremultiplyAlpha();
    EXPECT_EQ(32, empty.GetDepth());
}

TEST(QelBitmapSurface, AbsurdSizesGiveAnEmptyBitmap)
{
    for (auto size : {std::pair<int, int>{-1, 10}, {0, 0}, {100000, 100000}, {65536, 65536}}) {
        qelBitmap b(size.first, size.second);
        EXPECT_FALSE(b.Ok());
        EXPECT_EQ(0, b.GetWidth());
        EXPECT_EQ(0, b.GetHeight());
    }
}

TEST(QelBitmapSurface, SetPixelKeepsAlphaAndIgnoresPointsOutside)
{
    qelBitmap b(4, 3);
    bmtest::fill(b, 77, 1, 2, 3);
    b.setPixel(4, 0, wxColour(9, 9, 9));
    b.setPixel(-1, 0, wxColour(9, 9, 9));
    b.setPixel(0, 3, wxColour(9, 9, 9));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ((Pixel{77, 1, 2, 3}), px(b, x, y));
    b.setPixel(2, 1, wxColour(200, 100, 50));
    EXPECT_EQ((Pixel{77, 200, 100, 50}), px(b, 2, 1));
    EXPECT_EQ(wxColour(200, 100, 50), b.getPixel(2, 1, 0));
}

TEST(QelBitmapSurface, CopiesAreExactAndCheckSizes)
{
    qelBitmap a(5, 4), b(5, 4), c(4, 5);
    bmtest::pattern(a);
    EXPECT_TRUE(b.copyDirect(&a));
    EXPECT_FALSE(c.copyDirect(&a));
    std::unique_ptr<qelBitmap> copy(qelBitmap::newCopy(&a));
    qelBitmap copied(&a);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(px(a, x, y), px(b, x, y));
            EXPECT_EQ(px(a, x, y), px(*copy, x, y));
            EXPECT_EQ(px(a, x, y), px(copied, x, y));
        }
}

TEST(QelBitmapSurface, HalvingUsesTheTopLeftEvenBlockAndChecksTheSize)
{
    qelBitmap source(5, 5);
    bmtest::pattern(source);
    qelBitmap half(2, 2), wrong(3, 3);
    EXPECT_FALSE(wrong.replicateFromLarger(&source));
    ASSERT_TRUE(half.replicateFromLarger(&source));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int k = 0; k < 4; ++k) {
                const int sum = px(source, 2 * x, 2 * y)[k] + px(source, 2 * x + 1, 2 * y)[k] +
                                px(source, 2 * x, 2 * y + 1)[k] + px(source, 2 * x + 1, 2 * y + 1)[k];
                EXPECT_EQ(sum >> 2, px(half, x, y)[k]);
            }
    EXPECT_FALSE(wrong.replicateFromLarger2(&source));
}

TEST(QelBitmapSurface, HalvingByStrongestAlphaTakesColourOnlyFromTheMostOpaque)
{
    qelBitmap source(4, 2), half(2, 1);
    bmtest::fill(source, 0, 0, 0, 0);
    source.setPixel(0, 0, 255, 0, 0, 255);  // one opaque red, three transparent black
    ASSERT_TRUE(half.replicateFromLarger2(&source));
    EXPECT_EQ((Pixel{63, 255, 0, 0}), px(half, 0, 0));
    EXPECT_EQ((Pixel{0, 0, 0, 0}), px(half, 1, 0));
}

TEST(QelBitmapSurface, DoublingCopiesEachPixelIntoFour)
{
    qelBitmap source(3, 2), twice(6, 4), wrong(6, 5);
    bmtest::pattern(source);
    EXPECT_FALSE(wrong.replicateFromSmaller(&source));
    ASSERT_TRUE(twice.replicateFromSmaller(&source));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(px(source, x / 2, y / 2), px(twice, x, y));
}

TEST(QelBitmapSurface, NearestScaleWithScaleZeroStepsByTheLargerRatio)
{
    qelBitmap source(20, 10), dest(10, 10);
    bmtest::pattern(source);
    ASSERT_TRUE(dest.copyScaleInexact(&source, 0.0f));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(px(source, 2 * x, std::min(2 * y, 9)), px(dest, x, y));
}

TEST(QelBitmapSurface, QuarterTurnCopyPutsTheRightColumnOnTop)
{
    qelBitmap source(4, 3), dest(3, 4);
    bmtest::pattern(source);
    ASSERT_TRUE(dest.copyScaleInexact90ccw(&source, 1.0f));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(px(source, 3 - y, x), px(dest, x, y));
}

TEST(QelBitmapSurface, BoxScaleAveragesAndMakesOpaque)
{
    qelBitmap source(4, 4), dest(2, 2);
    bmtest::fill(source, 10, 100, 100, 100);
    source.setPixel(0, 0, 200, 0, 0, 10);
    ASSERT_TRUE(dest.copyScaleBox(&source, 0.0f));
    const Pixel corner = px(dest, 0, 0);
    EXPECT_EQ(255, corner[0]);
    EXPECT_GT(corner[1], 100);
    EXPECT_EQ((Pixel{255, 100, 100, 100}), px(dest, 1, 1));
}

TEST(QelBitmapSurface, BlurOfSizeOneCopiesAndSizeZeroChangesNothing)
{
    qelBitmap source(6, 5), dest(6, 5);
    bmtest::pattern(source);
    bmtest::fill(dest, 1, 2, 3, 4);
    ASSERT_TRUE(dest.replicateBlured(&source, 0));
    EXPECT_EQ((Pixel{1, 2, 3, 4}), px(dest, 3, 3));
    ASSERT_TRUE(dest.replicateBlured(&source, 1));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(px(source, x, y), px(dest, x, y));
    ASSERT_TRUE(dest.replicateBlured(&source, 3));
    int sum = 0;
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) sum += px(source, x, y)[1];
    EXPECT_EQ(sum / 9, px(dest, 2, 2)[1]);
}

TEST(QelBitmapSurface, ScrollMovesRowsAndKeepsTheUncoveredColumns)
{
    qelBitmap b(10, 2), original(10, 2);
    bmtest::pattern(b);
    original.copyDirect(&b);
    b.scrollX(3);
    for (int x = 0; x < 7; ++x) EXPECT_EQ(px(original, x + 3, 1), px(b, x, 1));
    for (int x = 7; x < 10; ++x) EXPECT_EQ(px(original, x, 1), px(b, x, 1));
    b.copyDirect(&original);
    b.scrollX(-4);
    for (int x = 4; x < 10; ++x) EXPECT_EQ(px(original, x - 4, 0), px(b, x, 0));
    b.copyDirect(&original);
    b.scrollX(10);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(original, x, 0), px(b, x, 0));
}

TEST(QelBitmapSurface, NeighbourhoodColourWeighsTheCentreEightTimes)
{
    qelBitmap b(5, 5);
    bmtest::fill(b, 255, 0, 0, 0);
    b.setPixel(0, 0, wxColour(90, 0, 0));
    b.setPixel(1, 1, wxColour(0, 180, 0));
    // 5 x 5 clipped to 3 x 3: centre weight 1, eight neighbours 0.125 each.
    const wxColour c = b.getPixel(0, 0, 2);
    EXPECT_EQ(45, c.Red());
    EXPECT_EQ(11, c.Green());
    qelBitmap empty;
    EXPECT_EQ(wxColour(255, 0, 255), empty.getPixel(0, 0, 0));
}

TEST(QelBitmapSurface, OverlayPixelAndUnpremultiply)
{
    qelBitmap b(2, 1);
    b.setPixel(0, 0, 100, 200, 10, 128);
    b.overlayPixel(0, 0, wxColour(100, 100, 100), 1.0f);
    EXPECT_EQ((Pixel{128, 200, 255, 110}), px(b, 0, 0));
    b.setPixel(1, 0, 64, 32, 0, 128);
    b.setPixel(0, 0, 10, 20, 30, 0);
    b.unpremultiplyAlpha();
    EXPECT_EQ((Pixel{128, 127, 63, 0}), px(b, 1, 0));
    EXPECT_EQ((Pixel{0, 10, 20, 30}), px(b, 0, 0));
}

TEST(QelBitmapSurface, ImagesKeepAlphaOrMaskOrBecomeOpaque)
{
    wxImage plain(2, 1);
    plain.SetRGB(0, 0, 1, 2, 3);
    plain.SetRGB(1, 0, 9, 9, 9);
    plain.SetMaskColour(9, 9, 9);
    qelBitmap fromMask(plain);
    EXPECT_EQ((Pixel{255, 1, 2, 3}), px(fromMask, 0, 0));
    EXPECT_EQ((Pixel{0, 9, 9, 9}), px(fromMask, 1, 0));

    qelBitmap b(3, 2);
    bmtest::pattern(b);
    wxImage image = b.cloneToImage();
    qelBitmap back(image);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(px(b, x, y), px(back, x, y));
}

class QelBitmapFiles : public ::testing::Test {
protected:
    void SetUp() override { bmtest::initImageHandlers(); }
    qvtest::TempDir dir;

    std::string writePng(const std::string& name, qelBitmap& b)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(b.cloneToImage().SaveFile(path, wxBITMAP_TYPE_PNG));
        return path;
    }
};

TEST_F(QelBitmapFiles, PngThroughTheZkgToolLoadsPixelIdentical)
{
    qelBitmap original(17, 9);
    bmtest::pattern(original);
    original.setPixel(3, 3, 1, 2, 3, 0);  // transparent pixels keep their colour too
    const std::string png = writePng("strip.png", original);
    const std::string zkg = dir.file("strip.zkg");
    const std::string command = std::string(QUOVANE_ZKGTOOL) + " " + png + " " + zkg;
    ASSERT_EQ(0, std::system(command.c_str()));

    const auto pngBytes = qvtest::readFile(png);
    const auto zkgBytes = qvtest::readFile(zkg);
    ASSERT_GT(zkgBytes.size(), 8u);
    EXPECT_NE(0, std::memcmp(zkgBytes.data(), "\x89PNG", 4)) << "the file must not be a plain PNG";

    qelBitmap fromPng(wxString(png), wxBITMAP_TYPE_ANY);
    qelBitmap fromZkg(wxString(zkg), wxBITMAP_TYPE_ANY);
    ASSERT_TRUE(fromZkg.Ok());
    ASSERT_EQ(17, fromZkg.GetWidth());
    ASSERT_EQ(9, fromZkg.GetHeight());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) {
            EXPECT_EQ(px(original, x, y), px(fromZkg, x, y)) << x << "," << y;
            EXPECT_EQ(px(fromPng, x, y), px(fromZkg, x, y));
        }

    // The extension is recognised in capitals too.
    const std::string upper = dir.file("STRIP.ZKG");
    ASSERT_TRUE(qvtest::writeFile(upper, zkgBytes));
    qelBitmap fromUpper(wxString(upper), wxBITMAP_TYPE_ANY);
    EXPECT_EQ(px(original, 5, 5), px(fromUpper, 5, 5));
}

TEST_F(QelBitmapFiles, MissingOrDamagedFilesGiveEmptyBitmaps)
{
    qelBitmap missing(wxString(dir.file("nothing.zkg")), wxBITMAP_TYPE_ANY);
    EXPECT_FALSE(missing.Ok());
    EXPECT_EQ(0, missing.GetWidth());
    qelBitmap missingPng(wxString(dir.file("nothing.png")), wxBITMAP_TYPE_ANY);
    EXPECT_FALSE(missingPng.Ok());

    ASSERT_TRUE(qvtest::writeFile(dir.file("junk.zkg"), {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    qelBitmap junk(wxString(dir.file("junk.zkg")), wxBITMAP_TYPE_ANY);
    EXPECT_FALSE(junk.Ok());

    qelBitmap original(8, 8);
    bmtest::pattern(original);
    auto bytes = qvtest::readFile(writePng("cut.png", original));
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(qvtest::writeFile(dir.file("cut2.png"), bytes));
    qelBitmap truncated(wxString(dir.file("cut2.png")), wxBITMAP_TYPE_ANY);
    EXPECT_FALSE(truncated.Ok());
}

TEST_F(QelBitmapFiles, StreamOverAnUnopenedFileIsNotOkAndReadsNothing)
{
    qelPngToZkgStreamer stream(wxString(dir.file("absent.zkg")));
    EXPECT_FALSE(stream.IsOk());
    char buffer[16];
    stream.Read(buffer, sizeof buffer);
    EXPECT_EQ(0u, stream.LastRead());

    qelBitmap fromStream(stream, wxBITMAP_TYPE_PNG);
    EXPECT_FALSE(fromStream.Ok());
}

TEST_F(QelBitmapFiles, ByteStageRestoresWhatItDisguised)
{
    std::vector<unsigned char> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    auto disguised = bytes;
    qelZkgByteStage(disguised.data(), disguised.size(), 0);
    EXPECT_NE(bytes, disguised);
    // Restoring in two pieces at their file positions gives the original back.
    qelZkgByteStage(disguised.data(), 300, 0);
    qelZkgByteStage(disguised.data() + 300, 700, 300);
    EXPECT_EQ(bytes, disguised);
}
