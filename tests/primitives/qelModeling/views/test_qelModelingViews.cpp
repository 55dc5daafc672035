// The analysis views under Xvfb: what they run through a logging module, what
// they plot, the file the impulse-response view writes, the tube path, and
// their dialog guard. Each view is saved as a screenshot.
#include "tests/primitives/qelAudioPlugin/gui/dialogTestSupport.h"
#include "tests/primitives/qelModeling/qelMeasurementTestSupport.h"

#include "primitives/qelAudioPlugin/qelModuleDialogs.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelFileSelector/qelFileSelector.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelModeling/views/TweakModuleFrequencyResponse.h"
#include "primitives/qelModeling/views/TweakModuleIR.h"
#include "primitives/qelModeling/views/TweakModuleOscilloscope.h"
#include "primitives/qelModeling/views/TweakModuleThdAnalysis.h"
#include "primitives/qelModeling/views/TweakModuleTransient.h"
#include "primitives/qelModeling/views/qelViewParts.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelTube/qelTube.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvmeasure;
using qeltest::TestEngine;

// Gives each view test a parent frame, a resource folder and a 32-bit engine, and lets it drive a
// view without a user. A test typically builds a module that writes down each call it receives,
// hands it to a view with set, then compares that log with standardLog and reads the plotted data
// back from the view's graph. Choices and buttons are worked by events sent straight to the view's
// handler, so their effect can be checked on the next line. Some choices and the slider curvature
// outlive a view, which is why several tests end by putting them back.
class Views : public ::testing::Test {
protected:
    // The resource folder is a global, so its old value is kept for TearDown; it is replaced
    // before any view is built. Messages left by an earlier test are cleared because some tests
    // count them exactly.
    void SetUp() override
    {
        saved = g_resourceDirectory;
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        qvtest::clearMessages();
        frame = new wxFrame(nullptr, wxID_ANY, "views", wxDefaultPosition, wxSize(300, 200));
        frame->Show();
    }
    // Destroy on a top-level window only queues the deletion, so events are given a chance to run
    // before the resource folder changes back. The views are locals of the test bodies and have
    // already left the frame's child list by then, so the frame does not delete them a second
    // time.
    void TearDown() override
    {
        frame->Destroy();
        dialogtest::settle(2);
        g_resourceDirectory = saved;
    }
    // Chooses the entry whose text is given, as the user would.
    static void choose(wxDialog& view, wxChoice* choice, const char* text)
    {
        // Selecting from code sends no event in wxWidgets, so the event a user would cause is
        // built by hand with the same id, source object and index. The text has to match an entry
        // exactly.
        choice->SetStringSelection(text);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(choice->GetSelection());
        view.GetEventHandler()->ProcessEvent(event);
    }
    // The id is that of the view's own refresh button, which differs between views: 10001 for the
    // frequency response, 10033 for the distortion and transient views. ProcessEvent returns after
    // the handler has run, so a log can be compared directly afterwards.
    static void refresh(wxDialog& view, int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        view.GetEventHandler()->ProcessEvent(event);
    }
    // Shows the view as the user sees it and saves the screen under name.
    static bool shoot(wxDialog& view, const std::string& name)
    {
        // The widget has a GDK window only once it is realized, and pixels only once it is drawn,
        // so showing, repainting and settling must come before the grab.
        view.Show();
        view.Raise();
        view.Refresh();
        view.Update();
        dialogtest::settle(30);
        // The window's own pixels, wherever the X server put it.
        bool saved = false;
        const wxSize size = view.GetSize();
        if (GdkWindow* window = gtk_widget_get_window(view.GetHandle())) {
            if (GdkPixbuf* grab = gdk_pixbuf_get_from_window(window, 0, 0, size.x, size.y)) {
                if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
                const std::string path = std::string(QUOVANE_TEST_OUTPUT_DIR) + "/" + name;
                saved = gdk_pixbuf_save(grab, path.c_str(), "png", nullptr, nullptr);
                // The grab is a new reference that the caller owns, so it is released here whether
                // or not saving worked.
                g_object_unref(grab);
            }
        }
        view.Hide();
        return saved;
    }
    // Entries without text are skipped, so an index into the result counts labelled annotations
    // only and may differ from the index in the graph.
    static std::vector<std::string> annotations(const qelGraph* graph)
    {
        std::vector<std::string> texts;
        for (const VALUE_ANNOTATION& a : graph->annotations)
            if (!a.text.empty()) texts.push_back(a.text.ToStdString());
        return texts;
    }

    std::string saved;
    wxFrame* frame = nullptr;
    // As a fixture member the engine outlives the modules and views declared in a test body, which
    // hold on to it through their own destructors.
    TestEngine<float, 0> engine;
};

// Builds the log expected of a run through a module: six fixed entries around the given test
// blocks. The output is skipped before the section is entered and comes back only after it is
// left, with one silent block on each side of the test. For example, standardLog(2, {"test
// 8192x2"}) has seven entries, the third and fifth being "silent 1024x2".
std::vector<std::string> standardLog(int channels, std::vector<std::string> tests)
{
    const std::string silent = "silent 1024x" + std::to_string(channels);
    std::vector<std::string> log{"skip", "enter", silent};
    log.insert(log.end(), tests.begin(), tests.end());
    log.insert(log.end(), {silent, "leave", "unskip"});
    return log;
}

TEST_F(Views, FrequencyResponseOfIdentityAndTheOrderOfItsRun)
{
    MeasuredModule<> module(&engine);
    module.rate = 44100.0f;
    TweakModuleFrequencyResponse view(frame);
    // Starting at -1 makes the later comparison fail if the callback never runs. The callback has
    // to be in place before set, because set does the measuring.
    int plottedBeforeUnskip = -1;
    module.onUnskip = [&] { plottedBeforeUnskip = view.graph()->dataSets[1].count; };
    view.set(&module);
    // The sweep in blocks of 1024 frames, then its silent tail.
    std::vector<std::string> blocks(kQelSweepFrames / kQelMeasureBlock, "test 1024x2");
    // The division binds first, so this steps back by the number of tail blocks, not frames, and
    // overwrites just those entries.
    std::fill(blocks.end() - kQelSweepTail / kQelMeasureBlock, blocks.end(), "silent 1024x2");
    EXPECT_EQ(standardLog(2, blocks), module.log);
    EXPECT_EQ(kQelSpectrumBins, plottedBeforeUnskip) << "the plot has its data before the output comes back";
    const qelGraph* g = view.graph();
    // Half of 44100 Hz. An identity module has gain 0 dB at each bin, so the first curve must be
    // flat and the scales fixed around it.
    EXPECT_FLOAT_EQ(22050.0f, g->maxX[0]);
    EXPECT_NEAR(-64.0f, g->minY[0], 0.01f);
    EXPECT_NEAR(1.0f, g->maxY[0], 0.01f);
    EXPECT_NEAR(-1.0f, g->minY[1], 0.001f);
    EXPECT_NEAR(1.0f, g->maxY[1], 0.001f);
    for (int k = 0; k < kQelSpectrumBins; ++k) ASSERT_NEAR(0.0f, g->dataSets[0].values[k], 0.01f) << k;
    // A guard that is not attached yields 0 here, so the one check covers both the attachment and
    // the count of dialogs for this module.
    EXPECT_EQ(1, view.guard.isAttached() ? qelModuleDialogCount(&module) : 0);
    EXPECT_TRUE(shoot(view, "view_frequency_response.png"));

    // Refresh runs again; the slider redraws without measuring and sets the shared curvature.
    module.log.clear();
    refresh(view, 10001);
    // The six extra entries are the fixed ones from standardLog: skip, enter, two silent blocks,
    // leave and unskip.
    EXPECT_EQ(blocks.size() + 6, module.log.size());
    module.log.clear();
    view.slider()->setValue(12.0f);
    wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, 10000);
    view.GetEventHandler()->ProcessEvent(scroll);
    EXPECT_TRUE(module.log.empty());
    EXPECT_EQ(12.0f, g_TweakFanalyzerAlinearity);
    EXPECT_EQ(12.0f, g->linearityX[1]);
    TweakModuleIR next(frame);
    next.set(&module);
    EXPECT_EQ(12.0f, next.slider()->getValue()) << "the impulse-response view opens with the same curvature";
    // The curvature is a global shared by the views, so the 12 set above would otherwise carry
    // over into later tests in the same process.
    g_TweakFanalyzerAlinearity = 4.5f;
}

TEST_F(Views, FrequencyResponseOfSilenceAndInTheSixtyFourBitEngine)
{
    // A module that outputs zeros has no finite level in dB. The plot must still get a usable
    // range, and bins must hold the constant floor instead of the logarithm of zero.
    MeasuredModule<> silent(&engine, curve<float>([](float) { return 0.0f; }));
    silent.rate = 44100.0f;
    TweakModuleFrequencyResponse view(frame);
    view.set(&silent);
    EXPECT_FLOAT_EQ(-1.0f, view.graph()->minY[1]);
    // This is pi/2 plus 1, where the identity module gave a top of 1 on the same scale.
    EXPECT_NEAR(2.5707963f, view.graph()->maxY[1], 1e-6f);
    EXPECT_EQ(kQelMinusInfDb, view.graph()->dataSets[0].values[10]);

    qelFormatWrapper* none = nullptr;
    TestEngine<double, 1> quality(none);
    quality.setExternalSampleRate(44100.0f);
    MeasuredModule<double, 1> oversampled(&quality);
    view.set(&oversampled);
    // The top of the scale is half the internal rate. That rate is four times the host's here, 4 x
    // 44100 = 176400 Hz, which gives 88200.
    EXPECT_FLOAT_EQ(88200.0f, view.graph()->maxX[0]) << "twice the host rate";
}

TEST_F(Views, DistortionAnnotatesTheOrdersOfACubicCurve)
{
    MeasuredModule<> cubic(&engine, curve<float>([](float x) { return x * x * x; }));
    // The rate is picked so that 150 Hz fits the 8192-frame block a whole number of times: 150 x
    // 8192 / 43885.714 = 28 cycles. The harmonics then fall on exact bins and their levels do not
    // leak into neighbours.
    cubic.rate = 43885.714f;
    TweakModuleThdAnalysis view(frame);
    // The choices are made before set, since set measures at once with whatever is selected.
    choose(view, view.choice(0), "150 Hz");
    choose(view, view.choice(1), "0 dB");
    choose(view, view.choice(2), "6 harmonics");
    view.set(&cubic);
    EXPECT_EQ(standardLog(2, {"test 8192x2"}), cubic.log);
    const std::vector<std::string> texts = annotations(view.graph());
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ("Fundamental (150 Hz) 0.0 dB", texts[0]);
    // Cubing a full-scale sine gives 3/4 of the fundamental and 1/4 of the third harmonic. Levels
    // are relative to the fundamental, so the third reads 20 log10(1/3) = -9.5 dB.
    EXPECT_EQ("3rd, odd,  (450 Hz) -9.5 dB", texts[2]);
    EXPECT_FLOAT_EQ(-124.0f, view.graph()->minY[0]);
    // The curvature follows the distance between the fundamental and half the rate on a log scale:
    // ln(21942.86 / 150) is about 4.99.
    EXPECT_NEAR(std::log(0.5 * 43885.714) - std::log(150.0), view.graph()->linearityX[0], 1e-4);
    EXPECT_TRUE(shoot(view, "view_harmonic_distortion.png"));

    // A choice alone does not measure; the next view starts with it.
    cubic.log.clear();
    choose(view, view.choice(0), "5000 Hz");
    EXPECT_TRUE(cubic.log.empty());
    TweakModuleThdAnalysis next(frame);
    EXPECT_EQ("5000 Hz", next.choice(0)->GetStringSelection());
    next.set(&cubic);
    // At 5000 Hz the same formula would give ln(21942.86 / 5000), about 1.48, so the expected 2
    // shows that the value has a lower limit.
    EXPECT_FLOAT_EQ(2.0f, next.graph()->linearityX[0]);
    // The selection is kept for views opened later, so the frequency goes back to the one used
    // above.
    choose(next, next.choice(0), "150 Hz");
}

TEST_F(Views, ImpulseResponseFilesAndRefusals)
{
    qvtest::TempDir dir;
    MeasuredModule<> identity(&engine);
    identity.rate = 44100.0f;
    TweakModuleIR view(frame);
    view.set(&identity);
    EXPECT_EQ("44100 Hz, Stereo, 32 bit float.", view.properties()->GetLabel());
    EXPECT_FLOAT_EQ(-64.0f, view.graph()->minY[0]);
    EXPECT_FLOAT_EQ(6.0f, view.graph()->maxY[0]);
    EXPECT_TRUE(shoot(view, "view_impulse_response.png"));

    // A name without an extension and one with another extension must both end up as cab.wav.
    for (const char* typed : {"cab", "cab.aif"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(view.saveImpulseResponse(wxString::FromUTF8(dir.file(typed).c_str())));
        const std::vector<unsigned char> bytes = qvtest::readFile(dir.file("cab.wav"));
        // 44 header bytes plus 8 bytes of data. The identity's response is cut to a single stereo
        // frame of two 32-bit floats.
        ASSERT_EQ(52u, bytes.size());
        EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
        // WAV fields are little-endian. The offsets read below are format tag (20, where 3 means
        // float samples), channels (22), rate (24) and data size (40).
        auto u16 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8; };
        auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
        EXPECT_EQ(3, u16(20));
        EXPECT_EQ(2, u16(22));
        EXPECT_EQ(44100u, u32(24));
        EXPECT_EQ(8u, u32(40));
        float frame0[2];
        std::memcpy(frame0, &bytes[44], 8);
        EXPECT_EQ(1.0f, frame0[0]);
        EXPECT_EQ(1.0f, frame0[1]);
        EXPECT_FALSE(wxFileExists(wxString::FromUTF8(dir.file("cab.aif").c_str())));
        // Without this removal the second name could pass on the file written for the first.
        wxRemoveFile(wxString::FromUTF8(dir.file("cab.wav").c_str()));
    }

    // The right channel becomes the exact negative of the left, so the two sum to zero in each
    // frame. With any channel count other than 2 the loop does not run and the signal passes
    // unchanged. Saving such a response must be refused with one message and no file.
    MeasuredModule<> opposite(&engine, [](float* const* ch, int count, int channels) {
        for (int i = 0; channels == 2 && i < count; ++i) ch[1][i] = -ch[0][i];
    });
    opposite.rate = 44100.0f;
    TweakModuleIR cancelled(frame);
    cancelled.set(&opposite);
    qvtest::clearMessages();
    EXPECT_FALSE(cancelled.saveImpulseResponse(wxString::FromUTF8(dir.file("empty").c_str())));
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(dir.file("empty.wav").c_str())));
    ASSERT_EQ(1u, qvtest::messages().size());
    EXPECT_EQ(0x804, qvtest::messages()[0].style);

    // A folder that does not exist cannot hold the file.
    qvtest::clearMessages();
    EXPECT_FALSE(view.saveImpulseResponse(wxString::FromUTF8(dir.file("missing/cab").c_str())));
    ASSERT_EQ(1u, qvtest::messages().size());
    EXPECT_EQ("Please provide a filename.", qvtest::messages()[0].text);
}

TEST_F(Views, SaveAsksForAFileBelowTheHomeFolder)
{
    qvtest::TempDir dir;
    MeasuredModule<> identity(&engine);
    identity.rate = 44100.0f;
    TweakModuleIR view(frame);
    view.set(&identity);
    wxString root, title;
    // Cancelled: nothing rendered, nothing written.
    identity.log.clear();
    // The first callback opens the modal selector and blocks inside it; the second runs while it
    // is open and must end it, or the first would not return by itself.
    bool forced = dialogtest::insideNextModal<qelFileSelector>(
        [&] {
            wxCommandEvent save(wxEVT_BUTTON, 10004);
            view.GetEventHandler()->ProcessEvent(save);
        },
        [&](qelFileSelector& selector) {
            root = selector.logic().rootFolder;
            title = selector.GetTitle();
            selector.EndModal(wxID_CANCEL);
        });
    EXPECT_FALSE(forced);
    // Both paths go through the same normalization, so a trailing separator on only one of them
    // makes no difference.
    EXPECT_EQ(wxFileName::DirName(wxGetHomeDir()).GetFullPath(), wxFileName::DirName(root).GetFullPath());
    EXPECT_EQ("Save Impulse Response", title);
    EXPECT_TRUE(identity.log.empty());
    // Chosen: the response is rendered and written under the chosen name.
    forced = dialogtest::insideNextModal<qelFileSelector>(
        [&] {
            wxCommandEvent save(wxEVT_BUTTON, 10004);
            view.GetEventHandler()->ProcessEvent(save);
        },
        [&](qelFileSelector& selector) {
            // The chosen path is planted as the selector's result before it closes with OK. It has
            // no extension, and the file must still appear as chosen.wav.
            selector.result = wxString::FromUTF8(dir.file("chosen").c_str());
            selector.EndModal(wxID_OK);
        });
    EXPECT_FALSE(forced);
    EXPECT_EQ(52u, qvtest::readFile(dir.file("chosen.wav")).size());
}

TEST_F(Views, ImpulseResponseInTheSixtyFourBitEngine)
{
    qelFormatWrapper* none = nullptr;
    TestEngine<double, 1> quality(none);
    quality.setExternalSampleRate(44100.0f);
    MeasuredModule<double, 1> module(&quality);
    TweakModuleIR view(frame);
    view.set(&module);
    EXPECT_EQ("176400 Hz, Stereo, 32 bit float.", view.properties()->GetLabel());
    module.log.clear();
    int frames = 0, channels = 0;
    // getIR hands over an array the caller must free with delete[], and reports its size through
    // the two references.
    std::unique_ptr<float[]> ir(view.getIR(frames, channels));
    EXPECT_EQ(1, frames);
    EXPECT_EQ(2, channels);
    // 173 blocks of pre-roll and 173 of impulse.
    EXPECT_EQ(2u + 2 * 173 + 2, module.log.size());
}

TEST_F(Views, OscilloscopeDefaultsAndASilentModule)
{
    MeasuredModule<> identity(&engine);
    identity.rate = 44100.0f;
    TweakModuleOscilloscope view(frame);
    view.set(&identity, nullptr);
    // A null tube sends the signal through the module, here with one channel. The 588 frames are
    // four full cycles of 300 Hz at 44100 Hz and last 13.33 ms, which is the end of the time
    // scale.
    EXPECT_EQ(standardLog(1, {"test 588x1"}), identity.log);
    const qelGraph* g = view.graph();
    EXPECT_EQ(588, g->dataSets[0].count);
    EXPECT_NEAR(13.33f, g->maxX[0], 0.01f);
    EXPECT_LT(g->maxY[1], 1.5f);
    EXPECT_GT(g->maxY[1], 1.49f);
    EXPECT_EQ((std::vector<std::string>{"Output (Red)", "Input (Blue)"}), annotations(g));
    EXPECT_TRUE(shoot(view, "view_oscilloscope.png"));

    MeasuredModule<> silent(&engine, curve<float>([](float) { return 0.0f; }));
    silent.rate = 44100.0f;
    // The same view takes a second module, and g still points at its graph.
    view.set(&silent, nullptr);
    EXPECT_EQ(-1.0f, g->minY[0]) << "a silent trace still gets a range";
    EXPECT_EQ(1.0f, g->maxY[0]);
}

// A stage set up from a built-in template, as the tube editor hands it over.
struct Stage {
    TUBE_SET record;
    qelcTube3<float, 0> tube;
    // The template is loaded before setup reads it. Since record is declared ahead of tube, it
    // exists for as long as the tube does.
    explicit Stage(float rate)
    {
        qelcTube3<float, 0>::loadTemplate(16, record);
        tube.setup(rate, &record);
    }
};

TEST_F(Views, TheTubePathDrivesOnlyTheStageAfterItSettles)
{
    MeasuredModule<> module(&engine);
    module.rate = 44100.0f;
    // Three equal stages: one for the view, one settled by hand the way the view should do it, and
    // one that never settles.
    Stage stage(44100.0f), reference(44100.0f), unsettled(44100.0f);
    TweakModuleOscilloscope scope(frame, wxID_ANY, "Sine wave response");
    choose(scope, scope.choice(1), "12 dB");
    scope.set(&module, &stage.tube);
    EXPECT_TRUE(module.log.empty()) << "no skip counter, no section";
    std::vector<float> expected(588), raw(588);
    qelSineTest(expected.data(), 588, 300.0f, 12.0f, 44100.0f);
    // The stages work in place, so the untouched sine has to be copied before the reference
    // overwrites it.
    raw = expected;
    // One second without input samples lets the stage settle; only then does the sine go through.
    reference.tube.processSamples(nullptr, 44100);
    reference.tube.processSamples(expected.data(), 588);
    unsettled.tube.processSamples(raw.data(), 588);
    const DATA_HOLD& out = scope.graph()->dataSets[0];
    ASSERT_EQ(588, out.count);
    float differs = 0.0f;
    for (int i = 0; i < 588; ++i) {
        ASSERT_FLOAT_EQ(expected[i], out.values[i]) << i;
        differs = std::max(differs, std::fabs(raw[i] - expected[i]));
    }
    // Guards the comparison above: if settling changed nothing, a view that left it out would pass
    // too.
    EXPECT_GT(differs, 0.0f) << "settling changes the stage's answer";
    choose(scope, scope.choice(1), "0 dB");

    TweakModuleTransient transient(frame, wxID_ANY, "Transient response");
    choose(transient, transient.choice(3), "100 ms");
    transient.set(&module, &stage.tube);
    EXPECT_TRUE(module.log.empty());
    // 100 ms at 44100 Hz is 4410 frames. Only the length is checked, as this stage has already
    // been driven by the oscilloscope.
    EXPECT_EQ(4410, transient.graph()->dataSets[0].count);
    choose(transient, transient.choice(3), "1 sec");
}

TEST_F(Views, TransientRunsInRealTime)
{
    MeasuredModule<> identity(&engine);
    identity.rate = 44100.0f;
    TweakModuleTransient view(frame);
    view.set(&identity, nullptr);
    EXPECT_EQ(standardLog(1, {"test 44100x1"}), identity.log);
    const qelGraph* g = view.graph();
    ASSERT_EQ(44100, g->dataSets[1].count);
    EXPECT_FLOAT_EQ(1000.0f, g->maxX[0]);
    const std::vector<float>& input = g->dataSets[1].values;
    // The input sets in a quarter of the way through, at 44100 / 4 = 11025. That sample is still
    // zero and the next one is not.
    EXPECT_EQ(0.0f, input[11025]);
    EXPECT_NE(0.0f, input[11026]);
    EXPECT_TRUE(shoot(view, "view_transient.png"));
    // Choosing changes nothing until "Refresh".
    identity.log.clear();
    choose(view, view.choice(3), "100 ms");
    EXPECT_TRUE(identity.log.empty());
    // The new length is picked up only now, so the plot shrinks from 44100 to 4410 frames.
    refresh(view, 10033);
    EXPECT_EQ(4410, g->dataSets[1].count);
    choose(view, view.choice(3), "1 sec");
}

TEST_F(Views, AViewWhoseModuleLeavesTheChainClosesAndMeasuresNoMore)
{
    engine.insertModuleLast(qeltest::TestEngine<float, 0>::kPass);
    Zed_miscCoreAccess* module = engine.getModules()[0];
    TweakModuleThdAnalysis view(frame);
    view.set(module);
    EXPECT_EQ(1, qelModuleDialogCount(module));
    // The module is deleted while the view is open as a modal dialog. The view has to end the
    // dialog itself, so forced must stay false. From here on the module pointer dangles and must
    // not be used again.
    const bool forced = dialogtest::insideNextModal<TweakModuleThdAnalysis>(
        [&] { view.guard.showModal(); }, [&](TweakModuleThdAnalysis&) { engine.deleteModule(module); });
    EXPECT_FALSE(forced);
    EXPECT_TRUE(view.guard.isDetached());
    refresh(view, 10033);  // nothing to measure: the module is gone
    // A skip left unbalanced by the run or by the early close would show up as a count above zero.
    EXPECT_EQ(0, engine.getSkipCount());
}

}  // namespace
