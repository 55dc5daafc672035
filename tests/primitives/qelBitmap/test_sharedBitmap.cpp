// Shared bitmap cache: one bitmap per exact path, counted users, logged releases.
#include "tests/primitives/qelBitmap/bitmapTestUtil.h"
#include "tests/support/qvTest.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBitmap/qelSharedBitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A function-local static is built on first use, so the list exists whenever the observer is
// called. It outlives each test, which is why SetUp clears it.
std::vector<std::pair<int, std::string>>& logLines()
{
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
}

// A plain function, as the observer is passed by name. The text is copied into a std::string, so
// the caller's buffer need not last.
void record(int level, const char* text) { logLines().emplace_back(level, text); }

class QelSharedBitmap : public ::testing::Test {
protected:
    void SetUp() override
    {
        bmtest::initImageHandlers();
        logLines().clear();
        qelSetSharedBitmapLogObserver(record);
    }
    // Takes the observer off again, so loads in later tests do not add to the list.
    void TearDown() override { qelSetSharedBitmapLogObserver(nullptr); }

    // The red value tells the files apart after loading. Saving needs the image handlers that
    // SetUp registers.
    std::string writePng(const std::string& name, int w, int h, unsigned char red)
    {
        qelBitmap b(w, h);
        bmtest::fill(b, 255, red, 0, 0);
        const std::string path = dir.file(name);
        EXPECT_TRUE(b.cloneToImage().SaveFile(path, wxBITMAP_TYPE_PNG));
        return path;
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& line : logLines()) out.push_back(line.second);
        return out;
    }

    qvtest::TempDir dir;
};

}  // namespace

TEST_F(QelSharedBitmap, SamePathTwiceSharesOneBitmapAndTheLastReleaseDeletesIt)
{
    const std::string path = writePng("strip.png", 4, 8, 10);
    // The cache belongs to the whole process and may hold entries from elsewhere, so the test
    // compares with this count rather than with zero.
    const size_t before = qelSharedBitmapEntries();
    qelBitmap* first = qelLoadBitmap(path);
    qelBitmap* second = qelLoadBitmap(path);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, qelSharedBitmapRefCount(first));
    EXPECT_EQ(before + 1, qelSharedBitmapEntries());
    // The first load logs two lines, start and success; the second finds the entry and logs just
    // the increment.
    EXPECT_EQ((std::vector<std::string>{"Loading new shared bitmap", "Loaded shared bitmap", "Incremented shared bitmap"}),
              texts());

    logLines().clear();
    qelUnloadBitmap(first);
    EXPECT_EQ(1, qelSharedBitmapRefCount(first));
    qelUnloadBitmap(second);
    // Zero means that the cache has no record for this address, the same answer as for a bitmap it
    // never held.
    EXPECT_EQ(0, qelSharedBitmapRefCount(first));
    EXPECT_EQ(before, qelSharedBitmapEntries());
    EXPECT_EQ((std::vector<std::string>{"Decremented shared bitmap", "Decremented shared bitmap",
                                        "Deleted shared bitmap"}),
              texts());
    for (const auto& line : logLines()) EXPECT_EQ(QLS_STATUS, line.first);
}

TEST_F(QelSharedBitmap, MissingFileGivesNullAndIsTriedAgain)
{
    const std::string path = dir.file("missing.png");
    EXPECT_EQ(nullptr, qelLoadBitmap(path));
    EXPECT_EQ((std::vector<std::string>{"Loading new shared bitmap", "Loading of shared bitmap failed"}), texts());
    EXPECT_EQ(QLS_ERROR, logLines().back().first);

    // The failed load must leave no record behind: the file now appears at the very same path, and
    // a remembered failure would hide it.
    writePng("missing.png", 2, 2, 50);
    qelBitmap* later = qelLoadBitmap(path);
    ASSERT_NE(nullptr, later);
    EXPECT_EQ(2, later->GetWidth());
    qelUnloadBitmap(later);
}

TEST_F(QelSharedBitmap, NamesDifferingOnlyInCaseAreTwoBitmaps)
{
    const std::string lower = writePng("knob.png", 2, 2, 10);
    // Needs a file system that tells case apart. Elsewhere this would overwrite the first file,
    // and both bitmaps would show red 200.
    const std::string upper = writePng("KNOB.png", 2, 2, 200);
    qelBitmap* a = qelLoadBitmap(lower);
    qelBitmap* b = qelLoadBitmap(upper);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(10, bmtest::px(*a, 0, 0)[1]);
    EXPECT_EQ(200, bmtest::px(*b, 0, 0)[1]);
    EXPECT_EQ(1, qelSharedBitmapRefCount(a));
    qelUnloadBitmap(a);
    qelUnloadBitmap(b);
}

TEST_F(QelSharedBitmap, UnknownAndNullReleasesDeleteNothing)
{
    // The bitmap lives on the stack, so the cache must not delete it. An unknown address is logged
    // as an error, while null is passed over without a line.
    qelBitmap own(2, 2);
    qelUnloadBitmap(&own);
    EXPECT_EQ((std::vector<std::string>{"Unknown shared bitmap"}), texts());
    EXPECT_EQ(QLS_ERROR, logLines().back().first);
    EXPECT_TRUE(own.Ok());
    logLines().clear();
    qelUnloadBitmap(nullptr);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(QelSharedBitmap, DeletingTheMiddleRecordKeepsTheOthers)
{
    qelBitmap* a = qelLoadBitmap(writePng("a.png", 1, 1, 1));
    qelBitmap* b = qelLoadBitmap(writePng("b.png", 1, 1, 2));
    qelBitmap* c = qelLoadBitmap(writePng("c.png", 1, 1, 3));
    // Removes the record between two others. If that disturbed its neighbours, the reloads below
    // would give new pointers or wrong counts.
    qelUnloadBitmap(b);
    EXPECT_EQ(0, qelSharedBitmapRefCount(b));
    EXPECT_EQ(a, qelLoadBitmap(dir.file("a.png")));
    EXPECT_EQ(c, qelLoadBitmap(dir.file("c.png")));
    EXPECT_EQ(2, qelSharedBitmapRefCount(a));
    EXPECT_EQ(2, qelSharedBitmapRefCount(c));
    // a and c were each loaded twice, so each needs two releases to leave the cache as it was.
    for (qelBitmap* p : {a, a, c, c}) qelUnloadBitmap(p);
}

TEST_F(QelSharedBitmap, GeneratedDisguisedStripLoadsThroughTheCache)
{
    const std::string skins = std::string(QUOVANE_SHARE_DIR) + "/skins/";
    qelBitmap* zkg = qelLoadBitmap(skins + "filmstrip_2.zkg");
    qelBitmap* png = qelLoadBitmap(skins + "filmstrip_1.png");
    ASSERT_NE(nullptr, zkg);
    ASSERT_NE(nullptr, png);
    ASSERT_EQ(png->GetWidth(), zkg->GetWidth());
    ASSERT_EQ(png->GetHeight(), zkg->GetHeight());
    // Compares each seventh row over its full width, which is enough to catch a wrongly decoded
    // strip without visiting all pixels.
    for (int y = 0; y < png->GetHeight(); y += 7)
        for (int x = 0; x < png->GetWidth(); ++x) ASSERT_EQ(bmtest::px(*png, x, y), bmtest::px(*zkg, x, y));
    // Each load is paired with a release, so the counts in other tests are not affected.
    qelUnloadBitmap(zkg);
    qelUnloadBitmap(png);
}
