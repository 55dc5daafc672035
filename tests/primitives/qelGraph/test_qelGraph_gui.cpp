/*
 * Drives the graph control and its plot dialog in a live wx session and checks ranges, pixels,
 * readout text and resource loading. The fixture gives each test a visible frame and a registered
 * modal hook. When AUTOGRAPH_INTERNAL opens its dialog, the hook copies the ranges, optionally
 * takes a screenshot and cancels, so the assertions that follow read the hook's copies. The other
 * tests put a graph straight on the frame, feed it data, call composeNow and then inspect the
 * composed image or the readout.
 */
#include "primitives/qelGraph/qelGraph.h"

#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvWxAsserts.h"
#include "tests/support/qvXrc.h"

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

// Passing true to Yield makes a nested call return quietly instead of asserting. The sleeps give
// the X server time to answer: 5 rounds take at least 100 ms, 15 rounds 300 ms.
void pump(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(20);
    }
}

// Motion events come out with the left button held, as in a drag. A test that wants a plain hover
// must clear m_leftDown itself.
wxMouseEvent mouse(wxEventType type, int x, int y)
{
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION;
    return event;
}

// Answers every modal dialog at once, keeping a look at what was shown.
class PlotHook : public wxModalDialogHook {
public:
    int entered = 0;
    wxString title;
    // Set only while Enter runs and null again before it returns, so tests read the copied values
    // below instead.
    qelGraph* graph = nullptr;
    wxString screenshotPath;
    wxImage screenshot;
    float minY0 = 0, maxY0 = 0, minY1 = 0, maxY1 = 0;
    bool scale1Shown = false;

protected:
    // wx calls this before the modal loop starts. Any result other than wxID_NONE becomes
    // ShowModal's return value and the loop never runs. A dialog that isn't a plot is counted and
    // cancelled too, but leaves the range fields untouched.
    int Enter(wxDialog* dialog) override
    {
        ++entered;
        title = dialog->GetTitle();
        auto* plot = dynamic_cast<qelAutoGraph*>(dialog);
        if (!plot) return wxID_CANCEL;
        graph = plot->graph;
        minY0 = graph->minY[0];
        maxY0 = graph->maxY[0];
        minY1 = graph->minY[1];
        maxY1 = graph->maxY[1];
        // Scale 1 counts as shown only if it has values and its flag is set; either one alone
        // isn't enough.
        scale1Shown = !graph->dataSets[1].values.empty() && graph->dataSets[1].shown;
        if (!screenshotPath.empty()) {
            // The modal loop never runs, so the dialog has to be shown here by hand. It's raised
            // because the grab copies whatever the screen has at that spot, including a window
            // lying on top.
            dialog->Show();
            dialog->Raise();
            pump(15);
            screenshot = grab(dialog);
            if (screenshot.IsOk()) screenshot.SaveFile(screenshotPath, wxBITMAP_TYPE_PNG);
            dialog->Hide();
        }
        graph = nullptr;
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

    // The dialog's pixels as the X server shows them.
    static wxImage grab(wxWindow* window)
    {
        const wxRect rect(window->GetScreenPosition(), window->GetClientSize());
        wxBitmap bitmap(rect.width, rect.height, 24);
        {
            // The inner block ends the memory DC's hold on the bitmap before ConvertToImage reads
            // it.
            wxScreenDC screen;
            wxMemoryDC memory(bitmap);
            memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
        }
        return bitmap.ConvertToImage();
    }
};

class GraphGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Toolkit log messages go to stderr: a log box would wait for a click at exit.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        frame = new wxFrame(nullptr, wxID_ANY, "graph", wxDefaultPosition, wxSize(700, 600));
        frame->Show();
        hook.Register();
    }
    void TearDown() override
    {
        // The hook is a member of the fixture and wx keeps a pointer to it, so it must be
        // unregistered before the fixture is destroyed.
        hook.Unregister();
        // Graphs and panels that tests create with new are children of this frame and are deleted
        // with it; no test deletes them itself.
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
    }
    wxFrame* frame = nullptr;
    PlotHook hook;
};

// Magnitude (dB) and phase (radians) of a filter, measured from its impulse
// response at `bins` frequencies from 0 to half the rate.
void measureResponse(qelcGenfilter<double>& filter, int bins, std::vector<double>& magnitudeDb,
                     std::vector<double>& phase)
{
    // Only the first 4096 output samples are summed, about 93 ms at 44100 Hz, so the response must
    // have died away by then for the figures to hold.
    const int length = 4096;
    std::vector<double> impulse(length, 0.0), response(length, 0.0);
    impulse[0] = 1.0;
    // Clears what earlier processing left in the filter, which would otherwise add to the impulse
    // response.
    filter.resetHistory();
    filter.process2nd(impulse.data(), response.data(), length, 0);
    magnitudeDb.assign(static_cast<size_t>(bins), 0.0);
    phase.assign(static_cast<size_t>(bins), 0.0);
    for (int k = 0; k < bins; ++k) {
        // Bin k stands for k/bins of half the rate, so the last bin stays one step below it. At
        // 44100 Hz with 1024 bins a step is about 21.5 Hz.
        const double w = M_PI * k / bins;
        std::complex<double> sum = 0.0;
        for (int n = 0; n < length; ++n) sum += response[static_cast<size_t>(n)] * std::polar(1.0, -w * n);
        // The floor of 1e-12 turns a silent bin into -240 dB instead of minus infinity.
        magnitudeDb[static_cast<size_t>(k)] = 20.0 * std::log10(std::max(std::abs(sum), 1e-12));
        phase[static_cast<size_t>(k)] = std::arg(sum);
    }
}

TEST_F(GraphGui, PlotDialogShowsAFilterResponse)
{
    qelcGenfilter<double> filter(QEL_GF_EQ, 44100.0);
    filter.setupEQ(44100.0, 1000.0, 12.0, 2.0);
    std::vector<double> magnitude, phase;
    measureResponse(filter, 1024, magnitude, phase);
    // The measured peak sits at 1 kHz and +12 dB.
    const size_t peakBin = static_cast<size_t>(std::lround(1000.0 / 22050.0 * 1024));
    // 1000 / 22050 * 1024 is 46.4, rounded to bin 46, which lies near 990.5 Hz. The tolerance
    // covers this offset from the true peak.
    EXPECT_NEAR(magnitude[peakBin], 12.0, 0.3);

    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    hook.screenshotPath = wxString(QUOVANE_TEST_OUTPUT_DIR) + "/plot_dialog_filter_response.png";
    // Removes the picture of an earlier run, so that finding the file afterwards proves this run
    // wrote it.
    wxRemoveFile(hook.screenshotPath);
    AUTOGRAPH_INTERNAL(frame, magnitude.data(), magnitude.size(), 0.0f, 22050.0f, WXK_RETURN, phase.data(), 8.0f,
                       "dB", "Radians", "Hz", "Frequency and phase response");
    EXPECT_EQ(hook.entered, 1);
    EXPECT_EQ(hook.title, "Frequency and phase response");
    EXPECT_TRUE(hook.scale1Shown);
    ASSERT_TRUE(hook.screenshot.IsOk());
    EXPECT_TRUE(wxFileExists(hook.screenshotPath));
    EXPECT_GE(hook.screenshot.GetWidth(), 512);
    EXPECT_GE(hook.screenshot.GetHeight(), 400);
}

TEST_F(GraphGui, PlotDialogRangesAndKeys)
{
    std::vector<float> samples = {-10.0f, 30.0f, 5.0f};
    AUTOGRAPH_INTERNAL(frame, samples.data(), samples.size(), 0.0f, 1.0f, WXK_ESCAPE, nullptr, -1.0f, "dB", "", "Hz",
                       "off");
    EXPECT_EQ(hook.entered, 0);  // any key but Return shows nothing
    AUTOGRAPH_INTERNAL(frame, samples.data(), samples.size(), 0.0f, 1.0f, WXK_RETURN, nullptr, -1.0f, "dB", "", "Hz",
                       "ranges");
    EXPECT_EQ(hook.entered, 1);
    // The samples span -10 to 30, and a tenth of that span, 4, is added at both ends: -14 and 34.
    EXPECT_FLOAT_EQ(hook.minY0, -14.0f);
    EXPECT_FLOAT_EQ(hook.maxY0, 34.0f);
    EXPECT_FALSE(hook.scale1Shown);

    // The double form without first values still sets scale 0 up (all zeros).
    std::vector<double> second = {1.0, 2.0};
    EXPECT_EQ(AUTOGRAPH_INTERNAL(frame, static_cast<double*>(nullptr), 2, 0.0f, 1.0f, WXK_RETURN, second.data(),
                                 -1.0f, "dB", "V", "Hz", "doubles"),
              0);
    EXPECT_EQ(hook.entered, 2);
    EXPECT_FLOAT_EQ(hook.minY0, 0.0f);
    EXPECT_FLOAT_EQ(hook.maxY0, 0.0f);
    // The second values run from 1 to 2, so the tenth is 0.1 and the lower limit 0.9. The all-zero
    // scale 0 has no span to take a tenth of and stays at 0 to 0.
    EXPECT_FLOAT_EQ(hook.minY1, 0.9f);
    EXPECT_TRUE(hook.scale1Shown);
}

TEST_F(GraphGui, ComposesConstantDataWithoutNaN)
{
    auto* graph = new qelGraph(frame, wxID_ANY, wxPoint(0, 0), wxSize(490, 400));
    std::vector<float> flat(300, -6.0f);
    // A mapping that divided by this zero span would give NaN or infinity, which the isfinite loop
    // below would catch.
    graph->minY[0] = graph->maxY[0] = -6.0f;  // the plot dialog's range for constant data
    graph->setUnitY("dB", 0);
    graph->setData(flat.data(), 300, REFRESH_NONE, 0, *wxBLUE, 0);
    ASSERT_TRUE(graph->composeNow());
    ASSERT_EQ(graph->dataSets[0].pointCount, 300);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(std::isfinite(graph->dataSets[0].points[static_cast<size_t>(i)].y));
    // The curve lies mid-height of the widened range: a blue-ish pixel there.
    const int y = 45 + static_cast<int>(graph->dataSets[0].points[150].y);
    unsigned char r, g, b, a;
    // Points are relative to the plot area, which starts 45 pixels in from the window's left and
    // top edges, hence the added 45. Point 150 is the middle of the 300, well away from the side
    // borders.
    graph->getComposed()->getPixel(45 + static_cast<int>(graph->dataSets[0].points[150].x), y, r, g, b, a);
    // Comparing blue with red accepts a blended line pixel, yet fails on white, grey or black,
    // where the two are equal.
    EXPECT_GT(b, r);
}

TEST_F(GraphGui, ReadoutZoomAndResize)
{
    auto* graph = new qelGraph(frame, wxID_ANY, wxPoint(0, 0), wxSize(490, 400));
    graph->maxX[0] = 400.0f;
    graph->minY[0] = -20.0f;
    graph->maxY[0] = 5.0f;
    // The unit holds conversion specifiers on purpose: had it been used as a format string, the
    // readout would not show it as typed.
    graph->setUnitX("Hz%s%n", 0);
    graph->setUnitY("dB", 0);
    std::vector<float> v(40, -10.0f);
    // Values lie 10 Hz apart (400 / 40). Indexes 15 to 25 are high, and the expected band edges,
    // 140 and 260 Hz, are the first low values on either side, indexes 14 and 26.
    for (int i = 15; i <= 25; ++i) v[static_cast<size_t>(i)] = 0.0f;
    graph->setData(v.data(), 40, REFRESH_NOW, 0, *wxBLACK, 0);
    ASSERT_TRUE(graph->composeNow());

    // Window x 245 is 200 pixels into the plot area, and 400 Hz over 400 pixels makes that 200.00
    // Hz.
    wxMouseEvent move = mouse(wxEVT_MOTION, 245, 100);
    move.m_leftDown = false;
    graph->OnMouseMove(move);
    EXPECT_NE(graph->lastReadout().Find("Cursor position: 200.00Hz%s%n"), wxNOT_FOUND) << graph->lastReadout();
    EXPECT_NE(graph->lastReadout().Find("Bandwidth: 140 - 260 Hz"), wxNOT_FOUND);
    EXPECT_EQ(graph->toolTip, graph->lastReadout());
    graph->setUnitX("%.1f", 0);  // a unit with a conversion: shown as typed, never formatted
    graph->OnMouseMove(move);
    EXPECT_NE(graph->toolTip.Find("200.00%.1f = "), wxNOT_FOUND) << graph->toolTip;
    EXPECT_EQ(qelFormatTip(graph->toolTip, 1.0), graph->toolTip);
    // This point lies in the margin outside the plot area, where the readout must become empty.
    move = mouse(wxEVT_MOTION, 5, 5);
    move.m_leftDown = false;
    graph->OnMouseMove(move);
    EXPECT_TRUE(graph->lastReadout().empty());

    // Drag a band from (100, 80) to (60, 200).
    const float x60 = graph->xPixel2Value(15, 0), x100 = graph->xPixel2Value(55, 0);
    // The drag runs from right to left, so the zoom has to sort its ends: x 60 becomes the minimum
    // and x 100 the maximum. Both expected values were read before the drag, since zooming changes
    // the pixel mapping.
    wxMouseEvent down = mouse(wxEVT_LEFT_DOWN, 100, 80);
    graph->OnLDown(down);
    wxMouseEvent drag = mouse(wxEVT_MOTION, 60, 200);
    graph->OnMouseMove(drag);
    wxMouseEvent up = mouse(wxEVT_LEFT_UP, 60, 200);
    graph->OnLUp(up);
    EXPECT_FLOAT_EQ(graph->zoomMinX[0], x60);
    EXPECT_FLOAT_EQ(graph->zoomMaxX[0], x100);
    // Zero means that no drag is under way.
    EXPECT_EQ(graph->dragStartX, 0);
    wxCommandEvent zoomOut(wxEVT_COMMAND_MENU_SELECTED, XRCID("IDS_ZOOM_OUT_FULL"));
    graph->GetEventHandler()->ProcessEvent(zoomOut);
    EXPECT_EQ(graph->zoomMinX[0], 0.0f);

    graph->SetSize(300, 250);
    // Lets the size change reach the graph before composing; the template must then have the new
    // client width.
    pump(3);
    ASSERT_TRUE(graph->composeNow());
    ASSERT_TRUE(graph->templateImage());
    EXPECT_EQ(graph->templateImage()->GetWidth(), graph->GetClientSize().x);
}

TEST_F(GraphGui, ResourceHandler)
{
    qvtest::TempDir dir;
    qvtest::XrcResource resource({new qelGraphXmlHandler});
    const std::string text =
        "<?xml version=\"1.0\"?><resource><object class=\"wxPanel\" name=\"panel\">"
        "<object class=\"qelGraph\" name=\"plot\"><size>300,200</size><BITMAP_PATH>skins/</BITMAP_PATH>"
        "<TYPE>0</TYPE><ALINEARITY_X>8</ALINEARITY_X></object></object></resource>";
    ASSERT_TRUE(resource.load(dir.path(), "graph.xrc", text));
    wxPanel* panel = resource.panel(frame);
    ASSERT_TRUE(panel);
    auto* plot = qvtest::xrcChild<qelGraph>(panel, "plot");
    ASSERT_TRUE(plot);
    EXPECT_FLOAT_EQ(plot->linearityX[0], 8.0f);
    // The resource says "skins/"; the trailing slash is dropped on loading.
    EXPECT_EQ(plot->bitmapPath, "skins");
    EXPECT_EQ(plot->type, 0);
    EXPECT_TRUE(plot->composeNow());  // no skin images: drawn at the window's size
}

TEST_F(GraphGui, AnnotationsNeedSlotZero)
{
    auto* graph = new qelGraph(frame, wxID_ANY, wxPoint(0, 0), wxSize(490, 400));
    std::vector<float> v(100, 0.5f);
    graph->setData(v.data(), 100, REFRESH_NONE, 0, *wxBLACK, 0);
    ASSERT_TRUE(graph->composeNow());
    const wxImage plain = graph->getComposed()->cloneToImage();
    // Slot 0 is still empty, so a text in slot 1 alone must leave every byte of the image as it
    // was.
    graph->annotations[1].text = "hidden";
    graph->refreshControl(false);
    ASSERT_TRUE(graph->composeNow());
    const wxImage same = graph->getComposed()->cloneToImage();
    // Three bytes per pixel over the full 490 by 400 window; the constant must follow the size
    // given to the graph above.
    EXPECT_EQ(memcmp(plain.GetData(), same.GetData(), static_cast<size_t>(490 * 400 * 3)), 0);
    graph->annotate(0.5f, 0.5f, "legend", false, -1);
    graph->refreshControl(false);
    ASSERT_TRUE(graph->composeNow());
    const wxImage annotated = graph->getComposed()->cloneToImage();
    EXPECT_NE(memcmp(plain.GetData(), annotated.GetData(), static_cast<size_t>(490 * 400 * 3)), 0);
}

}  // namespace
