// The composite widgets find their faces in the skin drawn at build time.
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelFileSelector/qelFileSelector.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelSimpleProgress/qelSimpleProgress.h"
#include "primitives/qelTextDisplay/qelTextDisplay.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/log.h>

#include <wx/filefn.h>
#include <wx/image.h>

#include <algorithm>
#include <string>

namespace {

// Real controls are built on a shown frame, and the images each one loads are checked for size
// and, in places, for colour. The fixture points g_resourceDirectory at the share folder for the
// length of a test and puts the old value back, so controls have to be created after SetUp. Most
// size checks go through expectImage. The last test uses no control: it loads the image files
// itself and pastes them onto one sheet that is saved for a person to look at.
class GeneratedSkin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetActiveTarget hands back the previous target and its ownership, hence the delete.
        // Logging to stderr keeps a load error from opening a log window in the middle of a test.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        savedRoot = g_resourceDirectory;
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        frame = new wxFrame(nullptr, wxID_ANY, "skin", wxDefaultPosition, wxSize(500, 400));
        frame->Show();
    }
    void TearDown() override
    {
        // Destroying the frame takes its child controls with it, which is why the tests create
        // them with new and never delete them.
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        g_resourceDirectory = savedRoot;
    }
    static void expectImage(const qelBitmap* image, int w, int h, const char* what)
    {
        // The fatal assertion leaves this helper only: it protects the two size reads below, and
        // the calling test carries on.
        ASSERT_TRUE(image && image->Ok()) << what;
        EXPECT_EQ(w, image->GetWidth()) << what;
        EXPECT_EQ(h, image->GetHeight()) << what;
    }
    std::string savedRoot;
    wxFrame* frame = nullptr;
};

TEST_F(GeneratedSkin, DropDownOverlayAndIcons)
{
    auto* dropDown = new qelDropDown(frame, wxID_ANY, wxPoint(10, 10), wxSize(200, 20));
    // The folder is set before the type, here and in the tests below, and the images are looked at
    // only after both.
    dropDown->setBitmapPath("skins");
    dropDown->setType(0);
    expectImage(dropDown->overlayImage.get(), 200, 20, "overlay scaled to the control");
    expectImage(dropDown->allItemsIcon.get(), 12, 12, "all items");
    expectImage(dropDown->previousIcon.get(), 8, 6, "previous");
    expectImage(dropDown->nextIcon.get(), 8, 6, "next");
}

TEST_F(GeneratedSkin, GraphHighlightAndMarker)
{
    auto* graph = new qelGraph(frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 200));
    graph->setBitmapPath("skins");
    graph->setType(0);
    expectImage(graph->highlightBitmap.get(), 300, 200, "highlight scaled to the control");
    expectImage(graph->markerBitmap.get(), 9, 9, "marker");
}

TEST_F(GeneratedSkin, ProgressBarsLampAndTheirLitEnd)
{
    // Type, then the expected image size and flags: a wide bar, a tall one and a square lamp that
    // counts as neither.
    const struct {
        int type, w, h;
        bool vertical, square;
    } cases[] = {{0, 120, 12, false, false}, {1, 12, 120, true, false}, {2, 16, 16, false, true}};
    for (const auto& c : cases) {
        // Made 10 by 10, unlike any expected size, so the sizes checked below cannot come from the
        // control.
        auto* bar = new qelSimpleProgress(frame, wxID_ANY, wxPoint(0, 0), wxSize(10, 10));
        bar->setMin(0.0f);
        bar->setMax(1.0f);
        bar->setBitmapPath("skins");
        bar->setType(c.type);
        expectImage(bar->minImage(), c.w, c.h, "min");
        expectImage(bar->maxImage(), c.w, c.h, "max");
        EXPECT_EQ(c.vertical, bar->isVertical()) << c.type;
        EXPECT_EQ(c.square, bar->isSquare()) << c.type;
        // The lit image is brighter than the unlit one in the middle of the bar.
        unsigned char r0, g0, b0, a0, r1, g1, b1, a1;
        bar->minImage()->getPixel(c.w / 2, c.h / 2, r0, g0, b0, a0);
        bar->maxImage()->getPixel(c.w / 2, c.h / 2, r1, g1, b1, a1);
        // The unsigned char values are added as int, so the sums do not wrap. A lead of more than
        // 150 over three channels is more than 50 a channel on average: an unlit sum of 200 needs
        // a lit one of at least 351.
        EXPECT_GT(r1 + g1 + b1, r0 + g0 + b0 + 150) << c.type;
        EXPECT_EQ(255, a1) << c.type;
    }
}

TEST_F(GeneratedSkin, TextDisplayInSkinsAndInTheDefaultFolder)
{
    for (const char* folder : {"skins", ""}) {
        auto* display = new qelTextDisplay(frame, wxID_ANY, wxPoint(0, 0), wxSize(50, 20));
        display->bitmapPath = folder;
        display->setType(0);
        expectImage(display->getBackground(), 180, 98, folder);
        expectImage(display->getHighlight(), 180, 98, folder);
        // The best size has to follow the background image, not the 50 by 20 given at creation.
        EXPECT_EQ(wxSize(180, 98), display->GetBestSize()) << folder;
        // Eight rows of black text at 5 + 11·row fit on the light panel.
        unsigned char r, g, b, a;
        // Row 7 is the last of the eight: it starts at 5 + 77 = 82, so y = 87 lies inside it and
        // still on the 98-pixel panel.
        display->getBackground()->getPixel(90, 5 + 11 * 7 + 5, r, g, b, a);
        EXPECT_GT(r + g + b, 3 * 150) << folder;
    }
}

TEST_F(GeneratedSkin, FileSelectorButtonsAndIcons)
{
    qelFileSelector selector(frame, 10000, "File Selector");
    // The cast gives null both for a missing window and for one of another class, so a plain
    // button fails too.
    EXPECT_TRUE(dynamic_cast<qelPushButton*>(selector.FindWindow(10006))) << "Root has a skinned face";
    auto* up = dynamic_cast<qelPushButton*>(selector.FindWindow(10005));
    ASSERT_TRUE(up) << "Up has a skinned face";
    EXPECT_EQ(wxSize(32, 24), wxSize(up->cachedWidth, up->cachedHeight));

    auto* list = dynamic_cast<wxListCtrl*>(selector.FindWindow(10002));
    ASSERT_TRUE(list);
    wxImageList* images = list->GetImageList(wxIMAGE_LIST_SMALL);
    ASSERT_TRUE(images);
    ASSERT_EQ(3, images->GetImageCount());
    // The drawn folder is amber inside its outline.
    const wxImage folder = images->GetBitmap(0).ConvertToImage();
    // The tolerance of 8 allows red from 224 to 240.
    EXPECT_NEAR(0xe8, folder.GetRed(9, 11), 8);
    EXPECT_NEAR(0xb8, folder.GetGreen(9, 11), 8);
    EXPECT_NEAR(0x40, folder.GetBlue(9, 11), 8);
}

// A contact sheet of the images at three times their size on mid grey, for looking at.
TEST_F(GeneratedSkin, ContactSheet)
{
    const char* names[] = {"graph_overlay_0.png", "graph_icon_0.png", "graph_icon_0b.png", "graph_icon_0c.png",
                           "graph_circle_0.jpg", "progress_min_0.png", "progress_max_0.png", "progress_min_1.png",
                           "progress_max_1.png", "progress_min_2.png", "progress_max_2.png",
                           "textdisplay_background_0.png", "textdisplay_highlight_0.png", "generic_folder.png",
                           "generic_file.png", "filtered_file.png", "pushbutton_off_300.png", "pushbutton_on_300.png",
                           "pushbutton_off_301.png", "pushbutton_on_301.png", "graph_highlight_0.jpg"};
    const int scale = 3, width = 1300;
    wxImage sheet(width, 900);
    sheet.SetRGB(wxRect(0, 0, width, 900), 128, 128, 128);
    int x = 10, y = 10, rowHeight = 0;
    for (const char* name : names) {
        wxImage image(wxString(QUOVANE_SHARE_DIR) + "/skins/" + name, wxBITMAP_TYPE_ANY);
        ASSERT_TRUE(image.IsOk()) << name;
        // Nearest-neighbour scaling repeats whole pixels, so each drawn pixel stays a sharp 3 by 3
        // block.
        image.Rescale(image.GetWidth() * scale, image.GetHeight() * scale, wxIMAGE_QUALITY_NEAREST);
        // The right limit is 1290. A 180-pixel image becomes 540 wide, so at x = 760 it would end
        // at 1300 and starts a new row, below the tallest image of the current one.
        if (x + image.GetWidth() > width - 10) {
            x = 10;
            y += rowHeight + 10;
            rowHeight = 0;
        }
        // The sheet grows downwards only; what is already pasted keeps its place and the new strip
        // gets the same grey.
        if (y + image.GetHeight() > sheet.GetHeight()) sheet.Resize(wxSize(width, y + image.GetHeight() + 10), {0, 0}, 128, 128, 128);
        sheet.Paste(image, x, y, wxIMAGE_ALPHA_BLEND_COMPOSE);
        x += image.GetWidth() + 10;
        rowHeight = std::max(rowHeight, image.GetHeight());
    }
    // The result is ignored because the folder may exist already; the save below decides whether
    // the test passes.
    wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    EXPECT_TRUE(sheet.SaveFile(wxString(QUOVANE_TEST_OUTPUT_DIR) + "/composite_skin.png", wxBITMAP_TYPE_PNG));
}

}  // namespace
