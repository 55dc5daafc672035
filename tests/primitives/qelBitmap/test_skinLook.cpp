// Loads the generated skin and writes contact sheets for a person to look at
// (test-output/skin_*.png in the build folder).
#include "tests/primitives/qelBitmap/bitmapTestUtil.h"

#include "primitives/qelBitmap/qelSharedBitmap.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/log.h>

#include <string>

namespace {
// Toolkit errors go to stderr: a pending error box would stall the run at exit.
class LogToStderr : public ::testing::Environment {
public:
    // SetActiveTarget hands back the previous target and leaves it to the caller, hence the
    // delete. gtest runs this before the first test, because the environment is registered during
    // static initialisation.
    void SetUp() override { delete wxLog::SetActiveTarget(new wxLogStderr()); }
};
::testing::Environment* const logToStderr = ::testing::AddGlobalTestEnvironment(new LogToStderr());

const std::string kSkins = std::string(QUOVANE_SHARE_DIR) + "/skins/";

void saveSheet(const qelBitmap& sheet, const std::string& name)
{
    // wxMkdir creates one level, so the parent folder must already exist.
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    EXPECT_TRUE(sheet.cloneToImage().SaveFile(std::string(QUOVANE_TEST_OUTPUT_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}
}  // namespace

TEST(QelSkinLook, FilmStripFramesAndAPanelBackground)
{
    qelBitmap* strip = qelLoadBitmap(kSkins + "filmstrip_0.png");
    ASSERT_NE(nullptr, strip);
    ASSERT_EQ(64, strip->GetWidth());
    // 100 frames of 64 rows stacked downwards: frame n starts at row n * 64, and the last one
    // covers rows 6336 to 6399.
    ASSERT_EQ(6400, strip->GetHeight());
    qelBitmap* decoration = qelLoadBitmap(kSkins + "filmstrip_0_b.png");
    ASSERT_NE(nullptr, decoration);

    const int frames[] = {0, 25, 49, 50, 75, 99};
    // Each cell is 68 wide and high, a 64-pixel frame with a margin of 2 on each side. Two rows of
    // six give 408 x 136.
    qelBitmap sheet(6 * 68, 68 * 2);
    // 10000 is far beyond the sheet, so the fill covers all of it whatever its size.
    sheet.set(wxColour(60, 60, 64), 0, 0, 10000, 10000, 1.0f);
    for (int k = 0; k < 6; ++k) {
        sheet.normal(strip, k * 68 + 2, 2, 64, 64, 0, frames[k] * 64, 1.0f);
        // The decoration goes down first and the frame is blended over it; the other order would
        // cover the frame.
        sheet.normal(decoration, k * 68 + 2, 70, 1.0f);
        sheet.normal(strip, k * 68 + 2, 70, 64, 64, 0, frames[k] * 64, 1.0f);
    }
    saveSheet(sheet, "skin_filmstrip.png");
    // These two came from the cache and are released there, while the bitmaps below are local
    // objects that clean up after themselves.
    qelUnloadBitmap(strip);
    qelUnloadBitmap(decoration);

    qelBitmap panel(wxString(kSkins + "test_background.jpg"), wxBITMAP_TYPE_ANY);
    ASSERT_TRUE(panel.Ok());
    EXPECT_EQ(480, panel.GetWidth());
    EXPECT_EQ(200, panel.GetHeight());
    saveSheet(panel, "skin_test_background.png");

    // A knob composed from its layers at three positions.
    qelBitmap back(wxString(kSkins + "knob_back_0.png"), wxBITMAP_TYPE_PNG);
    qelBitmap rotate(wxString(kSkins + "knob_rotate_0.png"), wxBITMAP_TYPE_PNG);
    qelBitmap overlay(wxString(kSkins + "knob_overlay_0.png"), wxBITMAP_TYPE_PNG);
    qelBitmap shadow(wxString(kSkins + "knob_rotateshadow_0.png"), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(rotate.Ok() && back.Ok() && overlay.Ok() && shadow.Ok());
    qelBitmap knobs(3 * 48, 48);
    knobs.set(wxColour(150, 148, 140), 0, 0, 10000, 10000, 1.0f);
    for (int k = 0; k < 3; ++k) {
        qelBitmap face(48, 48);
        // Gives the face full alpha first, since the rotated blit keeps the destination's alpha
        // and would not add any.
        face.set(wxColour(150, 148, 140), 0, 0, 10000, 10000, 1.0f);
        face.normal(&back, 0, 0, 1.0f);
        // The angles are 0, about 2.356 and about 4.712 radians: the start, middle and end of a
        // 270 degree turn.
        EXPECT_TRUE(face.BlitRotatedOverlayBackground(&rotate, &overlay, &shadow, k * 0.5f * 4.7122498f, 1.0f));
        knobs.fastBlit2(&face, k * 48, 0, 48, 48, 0, 0);
    }
    saveSheet(knobs, "skin_knob_layers.png");
}
