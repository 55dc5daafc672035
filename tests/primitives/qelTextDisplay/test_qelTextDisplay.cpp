/*
 * Covers the text display's row storage, its skin images and its creation from an XML resource.
 * The fixture writes a background and a highlight for type 0 but only a background for type 1, so
 * that a change of type meets a missing file. Tests set the image path before the type, because
 * setting the type loads the images. The face is a separate picture that follows later, so they
 * set a text and paint before looking at its size.
 */
#include "primitives/qelTextDisplay/qelTextDisplay.h"

#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvWxAsserts.h"
#include "tests/support/qvXrc.h"

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

namespace {

// Skin images made by the fixture: a grey background and a half-transparent highlight.
void writeImage(const wxString& path, int w, int h, unsigned char grey, unsigned char alpha)
{
    // Only the alpha differs between a solid background (255) and a highlight that lets the
    // background show through (64).
    wxImage image(w, h);
    image.SetRGB(wxRect(0, 0, w, h), grey, grey, grey);
    image.InitAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetAlpha(x, y, alpha);
    ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
}

class TextDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedRoot = g_resourceDirectory;
        g_resourceDirectory = dir.path();
        wxMkdir(wxString::FromUTF8(dir.path()) + "/skin");
        writeImage(wxString::FromUTF8(dir.path()) + "/skin/textdisplay_background_0.png", 120, 60, 200, 255);
        writeImage(wxString::FromUTF8(dir.path()) + "/skin/textdisplay_highlight_0.png", 120, 60, 255, 64);
        // Type 1 is 90 by 30 against 120 by 60 for type 0, so a width identifies the image in use.
        writeImage(wxString::FromUTF8(dir.path()) + "/skin/textdisplay_background_1.png", 90, 30, 100, 255);
        frame = new wxFrame(nullptr, wxID_ANY, "text display", wxDefaultPosition, wxSize(300, 200));
        frame->Show();
    }
    void TearDown() override
    {
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        g_resourceDirectory = savedRoot;
    }
    void paint(wxWindow* window)
    {
        // Refresh only marks the window as dirty, Update paints it now, and Yield lets remaining
        // events run so that the face can be examined.
        window->Refresh();
        window->Update();
        wxTheApp->Yield(true);
    }
    qvtest::TempDir dir;
    std::string savedRoot;
    wxFrame* frame = nullptr;
};

TEST_F(TextDisplay, FreshDisplayAndRowLimits)
{
    auto* display = new qelTextDisplay(frame, wxID_ANY, wxPoint(0, 0), wxSize(120, 60));
    EXPECT_EQ(display->getText(0), "Welcome...");
    EXPECT_EQ(display->getRowCount(), 1);
    // The count is limited to 0 to 8, so 12 becomes 8 and -3 becomes 0.
    display->setRowCount(12);
    EXPECT_EQ(display->getRowCount(), 8);
    display->setRowCount(-3);
    EXPECT_EQ(display->getRowCount(), 0);
    // Rows 0 to 7 exist; writing outside them is ignored and reading there gives an empty string.
    display->setText("ignored", 8);
    display->setText("ignored", -1);
    EXPECT_EQ(display->getText(8), "");
    // The row count is 0 at this point, yet row 5 still stores its text: the count does not limit
    // which rows can be written.
    display->setText("five", 5);
    EXPECT_EQ(display->getText(5), "five");
}

TEST_F(TextDisplay, ImagesFaceAndBestSize)
{
    auto* display = new qelTextDisplay(frame, wxID_ANY, wxPoint(0, 0), wxSize(50, 20));
    display->bitmapPath = "skin/";
    display->setType(0);
    ASSERT_TRUE(display->getBackground());
    ASSERT_TRUE(display->getHighlight());
    // The best size comes from the background image, not from the 50 by 20 window.
    EXPECT_EQ(display->GetBestSize(), wxSize(120, 60));
    display->SetSize(120, 60);
    display->setRowCount(3);
    display->setText("Row two", 1);
    paint(display);
    ASSERT_TRUE(display->getFace());
    EXPECT_EQ(display->getFace()->GetWidth(), 120);

    // Only the background exists for type 1: the old highlight stays.
    const qelBitmap* oldHighlight = display->getHighlight();
    display->setType(1);
    EXPECT_EQ(display->getHighlight(), oldHighlight);
    EXPECT_EQ(display->getBackground()->GetWidth(), 90);
    // The face changes only at the next setText or size event.
    EXPECT_EQ(display->getFace()->GetWidth(), 120);
    display->setText("again", 0);
    paint(display);
    ASSERT_TRUE(display->getFace());
    EXPECT_EQ(display->getFace()->GetWidth(), 90);
}

TEST_F(TextDisplay, ResourceHandlerClampsRows)
{
    qvtest::XrcResource resource({new qelTextDisplayXmlHandler});
    const std::string text =
        "<?xml version=\"1.0\"?><resource><object class=\"wxPanel\" name=\"panel\">"
        "<object class=\"qelTextDisplay\" name=\"display\"><pos>1,1</pos><size>120,60</size>"
        "<BITMAP_PATH>skin</BITMAP_PATH><TYPE>0</TYPE><ROWS>40</ROWS></object></object></resource>";
    ASSERT_TRUE(resource.load(dir.path(), "display.xrc", text));
    wxPanel* panel = resource.panel(frame);
    ASSERT_TRUE(panel);
    auto* display = qvtest::xrcChild<qelTextDisplay>(panel, "display");
    ASSERT_TRUE(display);
    // The handler applies the same limit as setRowCount, so 40 rows become 8.
    EXPECT_EQ(display->getRowCount(), 8);
    EXPECT_TRUE(display->getBackground());
    // No result is compared here; the display made from XML only has to get through a paint.
    paint(display);
}

}  // namespace
