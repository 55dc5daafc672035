// The about window's texts and its opening through the GUI's seam.
#include "qvEngineTestSupport.h"

#include "primitives/qelAudioPlugin/qelCoreSeams.h"

#include <gtest/gtest.h>
#include <wx/version.h>

using namespace qvengine;

namespace {

// recordAbout has no context argument, so what the opener receives is kept in the one global
// below.
struct OpenedAbout {
    int calls = 0;
    wxWindow* parent = nullptr;
    wxString picture;
    wxArrayString lines;
};
OpenedAbout g_opened;

void recordAbout(wxWindow* parent, const wxString& picture, const wxArrayString& lines)
{
    ++g_opened.calls;
    g_opened.parent = parent;
    g_opened.picture = picture;
    g_opened.lines = lines;
}

template <typename T>
class AboutWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        setUpFolders();
        // The global outlives a test; without the reset the count of the float run would carry
        // over into the double run.
        g_opened = OpenedAbout();
    }
    // The opener is process-wide too. Left installed, it would make the step that expects no
    // window without a GUI count a call.
    void TearDown() override { qelSetAboutOpener(nullptr); }
};
using Precisions = ::testing::Types<TestLux<float, 0>, TestLux<double, 1>>;
TYPED_TEST_SUITE(AboutWindow, Precisions);

TYPED_TEST(AboutWindow, LinesNameProductBuildToolkitAndPrecision)
{
    TypeParam engine;
    const wxArrayString lines = engine.aboutLines();
    // An assertion, not an expectation, because the lines below index up to 5 and would read past
    // a shorter array.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Harlund Electronics Quovane LUX");
    // The year in full, first: no field can be read as another.
    EXPECT_TRUE(lines[1].Matches("Build date: 20\?\?-\?\?-\?\?")) << lines[1];
    // "Build date: " takes 12 characters, so the year stands at 12 to 15, the month at 17 and the
    // day at 20. The pattern above accepts any characters there; the numbers are checked here.
    long month = 0, day = 0;
    EXPECT_TRUE(lines[1].Mid(17, 2).ToLong(&month) && month >= 1 && month <= 12) << lines[1];
    EXPECT_TRUE(lines[1].Mid(20, 2).ToLong(&day) && day >= 1 && day <= 31) << lines[1];
    EXPECT_EQ(lines[2], engine.isRunningQualityMode() ? "64 bit DSP" : "32 bit DSP");
    EXPECT_EQ(lines[3], " ");
    // The toolkit's version stands under the "Built with" heading, with its licence.
    EXPECT_EQ(lines[4], "(BOLD)Built with");
    EXPECT_EQ(lines[5], wxString::Format("wxWidgets %d.%d.%d - wxWindows Library Licence", wxMAJOR_VERSION,
                                         wxMINOR_VERSION, wxRELEASE_NUMBER));
    for (const wxString& line : lines) {
        EXPECT_FALSE(line.StartsWith("Built with")) << "no line of its own above the heading";
        EXPECT_EQ(line.Find("2.6.3"), wxNOT_FOUND);
    }
    // The 0 turns off wxSplit's backslash escaping, so the credits are cut at line feeds alone.
    EXPECT_EQ(lines.Last(), wxSplit(engine.getAboutCredits(), '\n', 0).Last());
}

TYPED_TEST(AboutWindow, OpensTheSplashPictureThroughTheSeam)
{
    TypeParam engine;
    engine.OnOpenAbout(nullptr);  // no GUI: nothing opens, nothing breaks
    EXPECT_EQ(g_opened.calls, 0);
    qelSetAboutOpener(&recordAbout);
    engine.OnOpenAbout(nullptr);
    EXPECT_EQ(g_opened.calls, 1);
    // The count is compared with 1, not 2: the call made before the opener was installed must not
    // be delivered late.
    EXPECT_EQ(g_opened.picture, wxString::FromUTF8(g_resourceDirectory) + "/skins/splash.jpg");
    EXPECT_EQ(g_opened.lines, engine.aboutLines());
}

TEST(AboutWindowPrecision, TheSixtyFourBitEngineSaysSo)
{
    setUpFolders();
    // Both precisions live side by side here, so the text has to come from the engine asked and
    // not from state they share.
    TestLux<double, 1> engine64;
    TestLux<float, 0> engine32;
    EXPECT_EQ(engine64.aboutLines()[2], "64 bit DSP");
    EXPECT_EQ(engine32.aboutLines()[2], "32 bit DSP");
}

}  // namespace
