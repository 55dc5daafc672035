/*
 * Exercises the static bitmap and static text controls: loading and keeping pictures, click ids,
 * text fitting and creation from XML resources. The fixture writes two pictures of one colour but
 * different size into a temporary resource directory, so a picture's width tells which file is
 * loaded. Controls are children of a shown frame and go away with it. Drawing is checked by
 * calling composeNow and reading the composed picture, without waiting for a paint event.
 */
#include "primitives/qelStatic/qelStatic.h"

#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvWxAsserts.h"
#include "tests/support/qvXrc.h"

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include <vector>

namespace {

class StaticGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedRoot = g_resourceDirectory;
        g_resourceDirectory = dir.path();
        wxImage image(24, 16);
        image.SetRGB(wxRect(0, 0, 24, 16), 10, 200, 10);
        wxMkdir(wxString::FromUTF8(dir.path()) + "/logos");
        // The lamp must be saved before Rescale, which changes the same image object in place to
        // make the larger picture.
        ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(dir.path()) + "/logos/lamp.png", wxBITMAP_TYPE_PNG));
        image.Rescale(40, 30);
        ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(dir.path()) + "/logos/big.png", wxBITMAP_TYPE_PNG));
        frame = new wxFrame(nullptr, wxID_ANY, "static", wxDefaultPosition, wxSize(300, 200));
        frame->Show();
    }
    void TearDown() override
    {
        // Pending events are processed while the temporary resource directory is still set, and
        // only then is the old one restored.
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        g_resourceDirectory = savedRoot;
    }
    qvtest::TempDir dir;
    std::string savedRoot;
    wxFrame* frame = nullptr;
};

TEST_F(StaticGui, BitmapFileLoadsOnceUntilUnloaded)
{
    auto* picture = new qelStaticBitmap(frame, wxID_ANY);
    // A failed load returns false but still leaves an image one pixel wide, so image() can be used
    // afterwards.
    EXPECT_FALSE(picture->setBitmapFile("logos/missing.png"));
    ASSERT_TRUE(picture->image());
    EXPECT_EQ(picture->image()->GetWidth(), 1);  // placeholder
    picture->OnUnloadBitmaps();
    EXPECT_TRUE(picture->setBitmapFile("logos/lamp.png"));
    EXPECT_EQ(picture->image()->GetWidth(), 24);
    EXPECT_EQ(picture->cachedWidth, 24);
    // True here does not mean that the named file was read: a control that holds a picture keeps
    // it, and deleteBitmap has to come first for a change.
    EXPECT_TRUE(picture->setBitmapFile("logos/big.png"));
    EXPECT_EQ(picture->image()->GetWidth(), 24);  // still the old picture
    picture->deleteBitmap();
    EXPECT_TRUE(picture->setBitmapFile("logos/big.png"));
    EXPECT_EQ(picture->image()->GetWidth(), 40);
    picture->refreshControl(false);
    ASSERT_TRUE(picture->composeNow());
    unsigned char r, g, b, a;
    picture->getComposed()->getPixel(5, 5, r, g, b, a);
    EXPECT_EQ(g, 200);
}

TEST_F(StaticGui, AdditionalIds)
{
    auto* label = new qelStaticText(frame, 500);
    // Zero is ignored and leaves the unset value -1.
    label->setAdditionalID_int(0);
    EXPECT_EQ(label->getAdditionalID(), -1);
    label->setAdditionalID_int(3);
    // The first number wins, so 5 does not replace 3. A non-empty name does replace it, with the
    // number XRCID gives for that name, while an empty name changes nothing.
    label->setAdditionalID_int(5);
    EXPECT_EQ(label->getAdditionalID(), 3);
    label->setAdditionalID("");
    EXPECT_EQ(label->getAdditionalID(), 3);
    label->setAdditionalID("IDS_SOME_LABEL");
    EXPECT_EQ(label->getAdditionalID(), XRCID("IDS_SOME_LABEL"));
}

TEST_F(StaticGui, ClickPostsTheAdditionalId)
{
    std::vector<int> clicks;
    // Command events travel up from the label to its parent, so the frame sees them. The handler
    // writes to a local vector while the frame lives until TearDown, so clicks must be processed
    // before the test ends.
    frame->Bind(wxEVT_COMMAND_BUTTON_CLICKED, [&clicks](wxCommandEvent& e) { clicks.push_back(e.GetId()); });
    auto* label = new qelStaticText(frame, 500, wxPoint(0, 0), wxSize(80, 20));
    label->setLabel("Amps");
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    // The handlers are called directly, which makes the test independent of the real mouse and of
    // focus.
    label->OnLDown(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    label->OnLUp(up);
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(clicks.empty());  // no additional id: nothing

    label->setAdditionalID_int(7);
    label->OnLDown(down);
    EXPECT_TRUE(clicks.empty());  // posted, not sent
    label->OnLUp(up);
    wxTheApp->ProcessPendingEvents();
    // A press and a release together give one click, not two.
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], 7);
}

TEST_F(StaticGui, TextIsDrawnAndShrunkToFit)
{
    auto* label = new qelStaticText(frame, wxID_ANY, wxPoint(0, 0), wxSize(60, 20));
    label->SetBackgroundColour(*wxWHITE);
    label->SetForegroundColour(*wxBLACK);
    EXPECT_FALSE(label->composeNow());  // nothing before a label
    label->setLabel("A rather long category label");
    ASSERT_TRUE(label->composeNow());
    // The size starts at twice the height less 2, which is 38 for 20 pixels, and drops by at most
    // 8 to 30, even if the text is still too wide.
    EXPECT_EQ(label->lastFontSize(), 2 * 20 - 10);  // eight sizes smaller, never less
    label->setLabel("Hi");
    ASSERT_TRUE(label->composeNow());
    EXPECT_EQ(label->lastFontSize(), 2 * 20 - 2);
    // Black text on white is found by counting dark pixels, because the exact shapes depend on the
    // installed font.
    int dark = 0;
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 20; ++y) {
            unsigned char r, g, b, a;
            label->getComposed()->getPixel(x, y, r, g, b, a);
            if (r < 128) ++dark;
        }
    EXPECT_GT(dark, 10);
    EXPECT_GT(label->textWidth, 0);
}

TEST_F(StaticGui, ResourceHandlers)
{
    qvtest::XrcResource resource({new qelStaticBitmapXmlHandler, new qelStaticTextXmlHandler});
    const std::string text =
        "<?xml version=\"1.0\"?><resource><object class=\"wxPanel\" name=\"panel\">"
        "<object class=\"qelStaticBitmap\" name=\"pic\"><BitmapFile>logos/lamp.png</BitmapFile></object>"
        "<object class=\"qelStaticText\" name=\"txt\"><size>80,20</size><SETLABEL>Cabinets</SETLABEL>"
        "<SetAdditionalID_int>12</SetAdditionalID_int></object></object></resource>";
    // The picture path inside the XML is relative to the resource directory set by the fixture.
    ASSERT_TRUE(resource.load(dir.path(), "static.xrc", text));
    wxPanel* panel = resource.panel(frame);
    ASSERT_TRUE(panel);
    auto* pic = qvtest::xrcChild<qelStaticBitmap>(panel, "pic");
    auto* txt = qvtest::xrcChild<qelStaticText>(panel, "txt");
    ASSERT_TRUE(pic && txt);
    EXPECT_EQ(pic->image()->GetWidth(), 24);
    EXPECT_EQ(txt->getLabel(), "Cabinets");
    EXPECT_EQ(txt->getAdditionalID(), 12);
}

}  // namespace
