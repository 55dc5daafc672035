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

#include <string>

namespace {

class GeneratedSkin : public ::testing::Test {
protected:
    void SetUp() override
    {
        delete wxLog::SetActiveTarget(new wxLogStderr);
        savedRoot = g_resourceDirectory;
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        frame = new wxFrame(nullptr, wxID_ANY, "skin", wxDefaultPosition, wxSize(500, 400));
        frame->Show();
    }
    void TearDown() override
    {
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        g_resourceDirectory = savedRoot;
    }
    static void expectImage(const qelBitmap* image, int w, int h, const char* what)
    {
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
    const struct {
        int type, w, h;
        bool vertical, square;
    } cases[] = {{0, 120, 12, false, false}, {1, 12, 120, true, false}, {2, 16, 16, false, true}};
    for (const auto& c : cases) {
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
        EXPECT_EQ(wxSize(180, 98), display->GetBestSize()) << folder;
        // Eight rows of black text at 5 + 11·row fit on the light panel.
        unsigned char r, g, b, a;
        display->getBackground()->getPixel(90, 5 + 11 * 7 + 5, r, g, b, a);
        EXPECT_GT(r + g + b, 3 * 150) << folder;
    }
}

TEST_F(GeneratedSkin, FileSelectorButtonsAndIcons)
{
    qelFileSelector selector(frame, 10000, "File Selector");
    EXPECT_TRUE(wxDynamicCast(selector.FindWindow(10006), qelPushButton)) << "Root has a skinned face";
    auto* up = wxDynamicCast(selector.FindWindow(10005), qelPushButton);
    ASSERT_TRUE(up) << "Up has a skinned face";
    EXPECT_EQ(wxSize(32, 24), wxSize(up->cachedWidth, up->cachedHeight));

    auto* list = wxDynamicCast(selector.FindWindow(10002), wxListCtrl);
    ASSERT_TRUE(list);
    wxImageList* images = list->GetImageList(wxIMAGE_LIST_SMALL);
    ASSERT_TRUE(images);
    ASSERT_EQ(3, images->GetImageCount());
    // The drawn folder is amber inside its outline.
    const wxImage folder = images->GetBitmap(0).ConvertToImage();
    EXPECT_NEAR(0xe8, folder.GetRed(9, 11), 8);
    EXPECT_NEAR(0xb8, folder.GetGreen(9, 11), 8);
    EXPECT_NEAR(0x40, folder.GetBlue(9, 11), 8);
}

}  // namespace
