// The splash window: text colour, lines, markup, closing, and two splashes at once.
#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelMessageGui/qelMessageGui.h"
#include "primitives/qelSplash/qelSplash.h"
#include "tests/primitives/qelAudioPlugin/gui/dialogTestSupport.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvWxAsserts.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/weakref.h>

#include <string>
#include <vector>

namespace {

TEST(SplashTextColour, StandsOutAgainstEvenPictures)
{
    const struct {
        unsigned char grey;
        wxColour text;
    } cases[] = {{255, wxColour(0, 0, 0)},      {0, wxColour(255, 255, 255)}, {128, wxColour(0, 0, 0)},
                 {200, wxColour(27, 27, 27)},   {50, wxColour(230, 230, 230)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.grey));
        for (const wxSize size : {wxSize(480, 300), wxSize(100, 60), wxSize(1, 1)}) {
            qelBitmap picture(size.x, size.y);
            picture.set(wxColour(c.grey, c.grey, c.grey), 0, 0, 10000, 10000, 1.0f);
            EXPECT_EQ(qelSplash::textColourFor(picture), c.text) << size.x;
        }
    }
}

TEST(SplashMarkup, MarkersSetSizeAndWeightAndVanish)
{
    int size = 0;
    bool bold = false;
    EXPECT_EQ(qelSplash::parseMarkup("(BOLD)(+2)word", &size, &bold), "word");
    EXPECT_EQ(size, 14);
    EXPECT_TRUE(bold);
    EXPECT_EQ(qelSplash::parseMarkup("a(+1) b(-2)", &size, &bold), "a b");
    EXPECT_EQ(size, 11);
    EXPECT_FALSE(bold);
    EXPECT_EQ(qelSplash::parseMarkup("(-1)(-1)plain", &size, &bold), "plain");
    EXPECT_EQ(size, 11);  // each marker counts once
}

class SplashGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        delete wxLog::SetActiveTarget(new wxLogStderr);
        savedRoot = g_resourceDirectory;
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        picture = wxString(QUOVANE_SHARE_DIR) + "/skins/splash.jpg";
        parent = new wxFrame(nullptr, wxID_ANY, "main frame", wxPoint(0, 0), wxSize(300, 200));
    }
    void TearDown() override
    {
        parent->Destroy();
        wxTheApp->ProcessPendingEvents();
        dialogtest::settle(2);
        EXPECT_EQ(g_pQelSplash, nullptr);
        g_resourceDirectory = savedRoot;
    }
    // A splash whose window lives until the test ends it.
    qelSplash* open(int parentDelay, int maxDisplay) { return new qelSplash(parent, picture, parentDelay, maxDisplay); }
    static bool pendingDelete(wxWindow* window) { return wxPendingDelete.Member(window); }

    std::string savedRoot;
    wxString picture;
    wxFrame* parent = nullptr;
};

TEST_F(SplashGui, ThirtyThirdLineDropsTheOldestAndLongTextsWrapAtBlanks)
{
    qelSplash* splash = open(-1, 60000);
    ASSERT_EQ(g_pQelSplash, splash);
    for (int i = 1; i <= 33; ++i) splash->saySomething(wxString::Format("line %d", i));
    ASSERT_EQ(splash->lines().size(), 32u);
    EXPECT_EQ(splash->lines().front(), "line 2");
    EXPECT_EQ(splash->lines().back(), "line 33");

    const int limit = splash->lineLimit();
    ASSERT_GT(limit, 10);
    // A wrapped text after 32 lines still removes only one old line.
    wxString sentence;
    while (static_cast<int>(sentence.length()) < 3 * limit) sentence += "wrap me ";
    splash->saySomething(sentence);
    EXPECT_GT(splash->lines().size(), 32u);
    EXPECT_EQ(splash->lines().front(), "line 3");
    size_t pieces = 0;
    wxString joined;
    for (auto it = splash->lines().end() - 1; *it != "line 33"; --it) {
        ++pieces;
        joined = *it + joined;
        if (it == splash->lines().end() - 1) EXPECT_LE(static_cast<int>(it->length()), limit + 9);
        else EXPECT_LE(static_cast<int>(it->length()), limit);
    }
    EXPECT_GE(pieces, 3u);
    EXPECT_EQ(joined, sentence);  // the blank at a cut starts the next line

    const wxString fits(static_cast<size_t>(limit + 9), 'x');
    splash->saySomething(fits);
    EXPECT_EQ(splash->lines().back(), fits);
    const wxString word(static_cast<size_t>(limit + 10), 'y');
    splash->saySomething(word);
    EXPECT_EQ(splash->lines().back(), wxString(10, 'y'));  // cut hard at the limit
    EXPECT_EQ(*(splash->lines().end() - 2), word.Left(limit));

    splash->replaceSomething("replaced");
    EXPECT_EQ(splash->lines().back(), "replaced");
    splash->Destroy();
}

TEST_F(SplashGui, MarkupDrawsBoldAndLargerNewestAtTheBottom)
{
    qelSplash* splash = open(-1, 60000);
    const wxWeakRef<qelSplash> splashAlive(splash);
    splash->saySomething("first");
    splash->saySomething("(BOLD)(+2)word");
    splash->Refresh();
    splash->Update();
    dialogtest::settle(5);
    // A splash closes itself when the display gives it a click or a close.
    if (!splashAlive) GTEST_SKIP() << "the splash was closed while events were pumped";
    const auto& drawn = splash->lastPaint();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "word");
    EXPECT_EQ(drawn[0].pointSize, 14);
    EXPECT_TRUE(drawn[0].bold);
    EXPECT_EQ(drawn[1].text, "first");
    EXPECT_FALSE(drawn[1].bold);
    EXPECT_LT(drawn[1].y, drawn[0].y);
    // Right-aligned, 10 pixels from the edge, the newest line's lowest row 5 above the bottom.
    const qelBitmap* back = splash->backBuffer();
    ASSERT_TRUE(back && back->Ok());
    EXPECT_GT(drawn[0].y, back->GetHeight() - 40);
    EXPECT_LT(drawn[0].x, back->GetWidth() - 10 - 20);
    splash->Destroy();
    // Lines beyond the top of a low picture are not drawn.
    qvtest::TempDir dir;
    wxImage low(480, 200);
    ASSERT_TRUE(low.SaveFile(dir.file("low.png"), wxBITMAP_TYPE_PNG));
    qelSplash* lowSplash = new qelSplash(parent, wxString::FromUTF8(dir.file("low.png").c_str()), -1, 60000);
    for (int i = 0; i < 30; ++i) lowSplash->saySomething("(+2)filler");
    const wxWeakRef<qelSplash> lowAlive(lowSplash);
    lowSplash->Refresh();
    lowSplash->Update();
    dialogtest::settle(5);
    if (!lowAlive) GTEST_SKIP() << "the low splash was closed while events were pumped";
    EXPECT_LT(lowSplash->lastPaint().size(), 30u);
    EXPECT_GT(lowSplash->lastPaint().back().y, 0);
    lowSplash->Destroy();
}

// The start-up's own lines, product first and the credit blocks line by line,
// never reach the logo in the factory picture's left tenth.
TEST_F(SplashGui, StartUpLinesKeepClearOfTheLogo)
{
    qelSplash* splash = open(-1, 60000);
    const wxString lines[] = {
        "Quovane LUX 1.0", "Build date: 26.12.18", "Copyright Harlund Electronics 2006-2026", " ", "32 bit DSP", " ",
        "Portaudio version: 1246720", " ", "(BOLD)Thanks to", "everyone who played, listened and reported",
        "while this amplifier took shape.", "(BOLD)Built with", "wxWidgets - wxWindows Library Licence",
        "PortAudio - MIT licence", "PortMidi - MIT licence", "FFTW - GNU General Public Licence",
        "zlib - zlib licence", "Boost - Boost Software Licence", " ", "Checking system...",
        "A long status text that the splash wraps at a blank once it is wider than its line limit allows",
        "Audio devices: 1", "MIDI input devices: 1"};
    for (const wxString& line : lines) splash->saySomething(line);
    const wxWeakRef<qelSplash> splashAlive(splash);
    splash->Refresh();
    splash->Update();
    dialogtest::settle(5);
    if (!splashAlive) GTEST_SKIP() << "the splash was closed while events were pumped";
    const qelBitmap* back = splash->backBuffer();
    ASSERT_TRUE(back && back->Ok());
    const auto& drawn = splash->lastPaint();
    ASSERT_EQ(drawn.size(), splash->lines().size()) << "every line fits the picture";
    EXPECT_EQ(drawn.back().text, "Quovane LUX 1.0");
    for (const qelSplash::DrawnLine& line : drawn) {
        EXPECT_GE(line.x, back->GetWidth() / 10) << line.text;
        EXPECT_GT(line.y, 0) << line.text;
    }
    splash->Destroy();
}

TEST_F(SplashGui, ClickClosesAndShowsTheParentEarly)
{
    qelSplash* splash = open(2000, 6000);
    EXPECT_FALSE(parent->IsShown());
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    splash->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(g_pQelSplash, nullptr);
    EXPECT_TRUE(pendingDelete(splash));
    wxTheApp->ProcessPendingEvents();
    dialogtest::settle(2);
    EXPECT_TRUE(parent->IsShown());
}

TEST_F(SplashGui, TicksShowTheParentAtItsDelayAndCloseAfterTheMaximum)
{
    qelSplash* splash = open(0, 0);
    // Some milliseconds pass, so both times are reached, without an event loop:
    // the splash's own timer cannot close it before the tick below.
    wxMilliSleep(5);
    splash->tick();
    EXPECT_TRUE(parent->IsShown());
    EXPECT_TRUE(pendingDelete(splash));
    EXPECT_EQ(g_pQelSplash, nullptr);
}

TEST_F(SplashGui, AnAboutBoxOverTheStartUpSplashLeavesItWorking)
{
    qelSplash* startUp = open(0, 60000);
    qelSplash* about = new qelSplash(parent, picture, -1, 60000);
    EXPECT_EQ(g_pQelSplash, about);
    // The older window's tick still shows the main frame although it is not current.
    startUp->tick();
    EXPECT_TRUE(parent->IsShown());
    // Closing the older one leaves the current one current.
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    startUp->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(g_pQelSplash, about);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(g_pQelSplash, about);
    about->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(g_pQelSplash, nullptr);

    // The other order: the about box closes first, the start-up splash still closes itself.
    parent->Hide();
    qelSplash* first = open(0, 0);
    qelSplash* second = new qelSplash(parent, picture, -1, 60000);
    second->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(g_pQelSplash, nullptr);
    // Its own timer closes it: wait for that, holding only a weak reference
    // (the window is gone once the pending deletes have run).
    const wxWeakRef<qelSplash> firstAlive(first);
    wxTheApp->ProcessPendingEvents();
    for (int round = 0; round < 3000 && firstAlive && !pendingDelete(first); ++round) dialogtest::settle(1);
    EXPECT_TRUE(!firstAlive || pendingDelete(first)) << "the start-up splash closes itself";
    EXPECT_TRUE(parent->IsShown());
}

std::vector<wxWindow*> g_handedToAllergy;
void recordAllergy(wxWindow* window) { g_handedToAllergy.push_back(window); }
int answerOk(int, const std::string&, const std::string&) { return QEL_MB_OK; }

// The start-up splash is the window the first message box destroys. One that has
// closed itself is forgotten: its address may be another window's by then (the
// next splash's, as the allocator commonly hands it out), which the box would
// destroy in its place, with whatever that window holds.
TEST_F(SplashGui, AMessageBoxAfterTheSplashClosedItselfDestroysNoOtherWindow)
{
    const struct {
        const char* how;
        void (*close)(qelSplash*);
    } cases[] = {{"time is up",
                  [](qelSplash* s) {
                      wxMilliSleep(5);
                      s->tick();
                  }},
                 {"clicked", [](qelSplash* s) {
                      wxMouseEvent click(wxEVT_LEFT_DOWN);
                      s->GetEventHandler()->ProcessEvent(click);
                  }}};
    // Registered, closed as the case says, and deleted.
    const auto goneSplash = [this](void (*close)(qelSplash*)) {
        qelSplash* splash = open(-1, 0);
        qelMessageBoxAllergy(splash);
        const wxWeakRef<qelSplash> alive(splash);
        close(splash);
        EXPECT_TRUE(pendingDelete(splash));
        wxTheApp->ProcessIdle();
        EXPECT_FALSE(alive);
        return splash;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The editor's handler, and the next window opened.
        qelInstallMessageGui(&answerOk, nullptr);
        const qelSplash* gone = goneSplash(c.close);
        qelSplash* next = open(-1, 60000);
        const bool sameAddress = next == gone;
        const wxWeakRef<qelSplash> nextAlive(next);
        qelMessage(QEL_MB_OK, "%s", "a box once the splash has gone");
        EXPECT_TRUE(nextAlive && next->IsShown() && !pendingDelete(next))
            << (sameAddress ? "the window at the closed splash's address" : "another window");
        if (nextAlive) next->Destroy();
        wxTheApp->ProcessIdle();
        // Whatever the allocator does: the box hands nothing on to be destroyed.
        qelSetAllergyHandler(&recordAllergy);
        g_handedToAllergy.clear();
        goneSplash(c.close);
        qelMessage(QEL_MB_OK, "%s", "a box once the splash has gone");
        EXPECT_TRUE(g_handedToAllergy.empty());
    }
    qelSetAllergyHandler(nullptr);
    qvtest::installSeams();
}

TEST_F(SplashGui, AMissingPictureShowsNothingAndGoesAway)
{
    qelSplash* splash = new qelSplash(parent, "/nonexistent/splash.jpg", 2000, 6000);
    EXPECT_EQ(g_pQelSplash, nullptr);
    EXPECT_FALSE(splash->IsShown());
    splash->saySomething("kept and lost");
    EXPECT_TRUE(pendingDelete(splash));
}

TEST_F(SplashGui, AboutWindowThroughTheSeam)
{
    qelInstallAboutWindow();
    wxArrayString lines;
    lines.Add("(BOLD)(+2)Harlund Electronics Quovane LUX");
    lines.Add("Build date: 26.12.17");
    lines.Add(" ");
    lines.Add("Built with wxWidgets 3.2");
    lines.Add("64 bit DSP");
    ASSERT_TRUE(qelOpenAboutWindow(parent, picture, lines));
    qelSplash* about = g_pQelSplash;
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->lines().size(), 5u);
    EXPECT_EQ(about->textColour(), qelSplash::textColourFor(qelBitmap(picture, wxBITMAP_TYPE_ANY)));
    const wxWeakRef<qelSplash> aboutAlive(about);
    about->Refresh();
    about->Update();
    dialogtest::settle(5);
    if (!aboutAlive) {
        qelSetAboutOpener(nullptr);
        GTEST_SKIP() << "the about window was closed while events were pumped";
    }
    EXPECT_EQ(about->lastPaint().size(), 5u);
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    EXPECT_TRUE(about->backBuffer()->cloneToImage().SaveFile(wxString(QUOVANE_TEST_OUTPUT_DIR) + "/about_window.png",
                                                             wxBITMAP_TYPE_PNG));
    qelSetAboutOpener(nullptr);
    about->Destroy();
}

}  // namespace
