/*
 * Composes real progress bars from generated skin images and reads single pixels back to see which
 * image was used where. The fixture points the global resource directory at a temporary folder,
 * writes one blue and one red image for each type and opens a frame to own the bars. A test makes
 * a bar, calls composeNow and then samples the composed picture, so red 200 means full image, blue
 * 200 empty image and values between them a blend.
 */
#include "primitives/qelSimpleProgress/qelSimpleProgress.h"

#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvWxAsserts.h"

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/frame.h>

namespace {

void writeImage(const wxString& path, int w, int h, const wxColour& colour)
{
    // Alpha is set to opaque throughout, so the sampled colours come from the skin alone and not
    // from what lies behind it.
    wxImage image(w, h);
    image.SetRGB(wxRect(0, 0, w, h), colour.Red(), colour.Green(), colour.Blue());
    image.InitAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetAlpha(x, y, 255);
    ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
}

// Skin images made here: the empty image blue, the full image red (horizontal
// type 0, vertical type 1, square type 2).
class ProgressGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory is a global shared with other tests, so the old value is kept for TearDown
        // to restore.
        savedRoot = g_resourceDirectory;
        g_resourceDirectory = dir.path();
        const wxString skin = wxString::FromUTF8(dir.path()) + "/skin";
        wxMkdir(skin);
        const wxSize sizes[] = {{100, 8}, {6, 60}, {20, 20}};
        for (int t = 0; t < 3; ++t) {
            writeImage(skin + wxString::Format("/progress_min_%d.png", t), sizes[t].x, sizes[t].y, wxColour(0, 0, 200));
            writeImage(skin + wxString::Format("/progress_max_%d.png", t), sizes[t].x, sizes[t].y, wxColour(200, 0, 0));
        }
        frame = new wxFrame(nullptr, wxID_ANY, "progress", wxDefaultPosition, wxSize(300, 200));
        frame->Show();
    }
    void TearDown() override
    {
        // Destroy on a frame only schedules the deletion; processing pending events gets rid of
        // it, and of the bars it owns, before the next test.
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        g_resourceDirectory = savedRoot;
    }
    qelSimpleProgress* makeBar(int type, float value)
    {
        auto* bar = new qelSimpleProgress(frame, wxID_ANY, wxPoint(0, 0), wxSize(10, 10));
        // With a range of 0 to 1 the value is itself the filled fraction. The 10 by 10 window is
        // smaller than the skins; the pixel positions in the tests follow the image sizes instead.
        bar->setMin(0.0f);
        bar->setMax(1.0f);
        bar->setBitmapPath("skin");
        bar->setType(type);
        bar->setValue(value);
        bar->refreshControl(false);
        return bar;
    }
    static void pixel(const qelSimpleProgress* bar, int x, int y, int& red, int& blue)
    {
        unsigned char r, g, b, a;
        // Needs an earlier successful composeNow, since the composed picture is read without a
        // check.
        bar->getComposed()->getPixel(x, y, r, g, b, a);
        red = r;
        blue = b;
    }
    qvtest::TempDir dir;
    std::string savedRoot;
    wxFrame* frame = nullptr;
};

TEST_F(ProgressGui, HorizontalColumnSplit)
{
    struct Case {
        float value;
        // At 0.505 column 49 is half red image (200) and half blue image (0), which gives 100.
        int edgeRed;  // red of column 49
    } cases[] = {{0.5f, 200}, {0.505f, 100}};
    for (const Case& c : cases) {
        qelSimpleProgress* bar = makeBar(0, c.value);
        ASSERT_TRUE(bar->composeNow());
        EXPECT_FALSE(bar->isVertical());
        EXPECT_EQ(bar->getBarLength(), 100);
        int red, blue;
        pixel(bar, 0, 4, red, blue);
        EXPECT_EQ(red, 200);
        pixel(bar, 48, 4, red, blue);
        EXPECT_EQ(red, 200) << c.value;
        pixel(bar, 49, 4, red, blue);
        EXPECT_NEAR(red, c.edgeRed, 2) << c.value;
        pixel(bar, 50, 4, red, blue);
        EXPECT_EQ(red, 0) << c.value;
        EXPECT_EQ(blue, 200) << c.value;
        pixel(bar, 99, 4, red, blue);
        EXPECT_EQ(blue, 200);
        bar->Destroy();
    }
}

TEST_F(ProgressGui, EndsVerticalAndSquare)
{
    int red, blue;
    qelSimpleProgress* empty = makeBar(0, 0.0f);
    ASSERT_TRUE(empty->composeNow());
    pixel(empty, 0, 0, red, blue);
    EXPECT_EQ(blue, 200);
    qelSimpleProgress* full = makeBar(0, 1.0f);
    ASSERT_TRUE(full->composeNow());
    pixel(full, 99, 0, red, blue);
    EXPECT_EQ(red, 200);

    qelSimpleProgress* vertical = makeBar(1, 0.0f);
    ASSERT_TRUE(vertical->composeNow());
    EXPECT_TRUE(vertical->isVertical());
    // Row 59 is the bottom row of the 60 pixel high image.
    pixel(vertical, 3, 59, red, blue);
    EXPECT_EQ(red, 200);  // all high image at the minimum
    vertical->setValue(1.0f);
    ASSERT_TRUE(vertical->composeNow());
    pixel(vertical, 3, 0, red, blue);
    EXPECT_EQ(blue, 200);

    // A square bar has no moving edge: the whole picture is blended by the value, so 0.5 gives 100
    // of each colour even in the centre.
    qelSimpleProgress* lamp = makeBar(2, 0.5f);
    ASSERT_TRUE(lamp->composeNow());
    EXPECT_TRUE(lamp->isSquare());
    pixel(lamp, 10, 10, red, blue);
    EXPECT_NEAR(red, 100, 2);
    EXPECT_NEAR(blue, 100, 2);
}

TEST_F(ProgressGui, TypeChangeKeepsImagesAndDisabledIsFaint)
{
    qelSimpleProgress* bar = makeBar(0, 1.0f);
    ASSERT_TRUE(bar->composeNow());
    const qelBitmap* before = bar->maxImage();
    bar->setType(2);
    // The same pointer shows that nothing was reloaded, and the length is still that of the type 0
    // image.
    EXPECT_EQ(bar->maxImage(), before);
    EXPECT_EQ(bar->getBarLength(), 100);

    // Over black the background adds nothing, so a third of red 200 leaves about 66.
    bar->SetBackgroundColour(*wxBLACK);
    bar->Enable(false);
    bar->refreshControl(false);
    ASSERT_TRUE(bar->composeNow());
    int red, blue;
    pixel(bar, 10, 4, red, blue);
    EXPECT_NEAR(red, 66, 3);  // a third of the face over black
}

}  // namespace
