// The frequency analyser's panel on the real analyser module: its pace, the
// level law on a sine, silence, bad samples, the sliders, holds and mean.
#include "qvPanelTestSupport.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelGraph/qelGraph.h"
#include "product/panels/utl/utl_fanalyzer_gui.h"
#include "product/modules/utility/utl_fanalyzer.h"
#include "tests/support/qvTest.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace qvpanels;

namespace {

// Runs the analyser's panel on the real module with time under the test's control. The fixture
// stops the panel's poll timer after set-up, so an analysis comes when a test calls tick often
// enough. Samples go into the module through feed, a later tick turns them into levels, and these
// are read from the panel's analysis or from the curves in its graph. A feed must therefore be
// followed by ticksToAnalysis before levels are checked. Module, panel and pending countdown are
// shared state, so the steps inside a test depend on their order.
constexpr double kPi = 3.14159265358979323846;

class AnalyserPanel : public PanelTest {
protected:
    AnalyserPanel() : PanelTest("analyser panel") {}

    void SetUp() override
    {
        PanelTest::SetUp();
        core = engine->appendReal("utl_fanalyzer");
        ASSERT_NE(nullptr, core);
        const qelPanelFactory factory = qelFindPanelFactory("utl_fanalyzer");
        ASSERT_NE(nullptr, factory);
        // The factory takes the module itself, so the module must have been appended to the engine
        // before the panel is made.
        panel = dynamic_cast<utl_fanalyzer_gui*>(factory(editor, core, engine.get(), qelPanelPosition{0, 0}));
        ASSERT_NE(nullptr, panel);
        panel->setUpPanel();
        // The tests deliver every tick themselves, from the first one on.
        ASSERT_NE(nullptr, panel->pollTimer());
        panel->pollTimer()->Stop();
        pump();
    }

    // Feeds n samples of f(i) to both channels of the module.
    template <typename F>
    void feed(int n, F f)
    {
        // f is called once per channel for the same index, so it has to depend on i alone. A
        // generator with its own state would give the two channels different samples.
        qelSafeStorage<float> channels[2] = {qelSafeStorage<float>(n), qelSafeStorage<float>(n)};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) channels[c].getData()[i] = f(i);
        core->processSamples(channels, n, 2);
    }
    // Ticks until the next analysis; answers the ticks it took.
    int ticksToAnalysis()
    {
        // An analysis is recognised by a change of the panel's counter, so the tick that ran it is
        // included: a result of 1 means the very next tick analysed.
        const int before = panel->analysesRun();
        for (int t = 1; t <= 100; ++t) {
            panel->tick();
            if (panel->analysesRun() != before) return t;
        }
        // The cap of 100 lies well above the longest wait expected here, 30 ticks, and keeps a
        // stalled panel from hanging the test. Callers that ignore the -1 go on with the levels of
        // the previous analysis.
        return -1;
    }
    qelPushButton* button(const char* id) { return dynamic_cast<qelPushButton*>(panel->FindWindow(XRCID(id))); }
    // Toggles: the button gets the opposite of its present state, so what a click means depends on
    // the clicks before it. IDS_SLOW starts pressed, so its first click switches slow off.
    void click(const char* id)
    {
        qelPushButton* b = button(id);
        ASSERT_NE(nullptr, b) << id;
        b->press(!b->isPressed(), true);
        pump();
    }
    // Set 0 is the live curve and set 2 the one kept by Hold 2. The reference shows later changes
    // to the graph too, so a value to be compared afterwards must be copied.
    const DATA_HOLD& set(int n) { return panel->graph()->dataSets[n]; }

    qelcModuleCore<float, 0>* core = nullptr;
    utl_fanalyzer_gui* panel = nullptr;
};

TEST_F(AnalyserPanel, FaceButtonsAndFirstReflection)
{
    EXPECT_EQ(43, panel->getButtonsMask()) << "bypass, load and save";
    EXPECT_EQ(nullptr, panel->FindWindow(XRCID("IDS_STEREODIFF"))) << "removed from the face";
    qelGraph* graph = panel->graph();
    ASSERT_NE(nullptr, graph);
    EXPECT_EQ("Hz", graph->unitX[0]);
    EXPECT_EQ("dB", graph->unitY[0]);
    EXPECT_FLOAT_EQ(1.0f, graph->minX[0]);
    // The axis ends at half the sample rate, the highest frequency the samples can carry, so it
    // follows the engine's rate instead of a fixed number.
    EXPECT_FLOAT_EQ(0.5f * core->getSampleRate(), graph->maxX[0]);
    EXPECT_FLOAT_EQ(-96.0f, graph->minY[0]);
    EXPECT_FLOAT_EQ(0.0f, graph->maxY[0]);
    // The module's factory settings: warp 6, offset 0, no mean, slow; live pressed.
    EXPECT_FLOAT_EQ(6.0f, graph->linearityX[0]);
    EXPECT_FALSE(button("IDS_BUILD_MEAN")->isPressed());
    EXPECT_TRUE(button("IDS_SLOW")->isPressed());
    EXPECT_TRUE(button("IDS_REALTIME")->isPressed());
    EXPECT_EQ(0, panel->analysesRun());
    EXPECT_EQ(50, panel->pollTimer()->GetInterval());
    EXPECT_FALSE(panel->pollTimer()->IsOneShot());
}

TEST_F(AnalyserPanel, PaceFirstOnTheThirtiethTickThenSlowOrEveryTick)
{
    EXPECT_EQ(30, ticksToAnalysis()) << "1.5 s after set-up";
    EXPECT_EQ(10, ticksToAnalysis()) << "slow: every 500 ms";
    click("IDS_SLOW");
    // Starts as the opposite of the expected answer, so a read that leaves the variable untouched
    // fails the check.
    bool slow = true;
    core->paramFromCore(qvAnalyserId::Slow, slow);
    EXPECT_FALSE(slow);
    // The countdown of 10 was already loaded when slow was switched off, so it runs out first. The
    // shorter count of 1 is taken up after that analysis.
    EXPECT_EQ(10, ticksToAnalysis()) << "the new pace starts after the next analysis";
    EXPECT_EQ(1, ticksToAnalysis());
    EXPECT_EQ(1, ticksToAnalysis());
    // Bypassed: the countdown is held and nothing is analysed; after re-enabling
    // the first analysis comes on the 14th tick.
    core->enable(false);
    panel->OnEnableDisableControls();
    const int before = panel->analysesRun();
    for (int t = 0; t < 40; ++t) panel->tick();
    EXPECT_EQ(before, panel->analysesRun());
    // This is the panel's own remaining count, not the fixture's helper of the same name. It still
    // reads 14 after 40 ticks in bypass, which shows that the countdown was frozen rather than run
    // out or reloaded.
    EXPECT_EQ(14, panel->ticksToAnalysis());
    core->enable(true);
    panel->OnEnableDisableControls();
    EXPECT_EQ(14, ticksToAnalysis());
}

TEST_F(AnalyserPanel, SineOnABinReadsSixtyDecibelsAndSilenceTheFloor)
{
    const double rate = core->getSampleRate();
    // Gives exactly 93 periods in 4096 samples, so the sine falls in the middle of bin 93 and its
    // level is not shared out between neighbouring bins. A frequency between two bins would miss
    // the expected 60 dB.
    const double f = 93.0 * rate / 4096.0;
    feed(8192, [&](int i) { return static_cast<float>(std::sin(2.0 * kPi * f * i / rate)); });
    ticksToAnalysis();
    const float* levels = panel->analysis().display();
    EXPECT_NEAR(60.0, levels[93], 0.1) << "8.656 ln 1023.75";
    // Bins far away on both sides must lie at least 60 dB below the peak, so with a peak near 60
    // they read below about 0 dB.
    for (int k : {10, 500, 2000}) EXPECT_LT(levels[k], levels[93] - 60.0f) << k;
    EXPECT_EQ(2048, set(0).count) << "the live curve";
    EXPECT_NEAR(60.0, set(0).values[93], 0.1);

    feed(8192, [](int) { return 0.0f; });
    ticksToAnalysis();
    // Compared exactly, since silence has to land on the floor value itself. ASSERT ends the loop
    // at the first wrong bin instead of reporting up to 2048 of them.
    for (int k = 0; k < 2048; ++k) ASSERT_EQ(-192.0f, panel->analysis().display()[k]) << k;
}

TEST_F(AnalyserPanel, BadSamplesGiveFiniteLevelsAndOneLogLine)
{
    qvtest::TempDir dir;
    const std::string log = dir.file("session.html");
    ASSERT_TRUE(qlsStartSessionLog("analyser", log.c_str()));
    // Spoils all 4096 samples in turn with not-a-number, infinity and 1e-40, which is below the
    // smallest normal float. That is why the log is expected to count 4096 cleaned samples and not
    // a part of them.
    feed(4096, [](int i) { return i % 3 == 0 ? NAN : (i % 3 == 1 ? INFINITY : 1e-40f); });
    ticksToAnalysis();
    // Nothing is fed in between, so the second analysis meets the same bad samples and has to
    // clean and report them again.
    ticksToAnalysis();
    qlsStopSessionLog();
    for (int k = 0; k < 2048; ++k) ASSERT_TRUE(std::isfinite(panel->analysis().display()[k])) << k;
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    const std::string s = text.str();
    size_t lines = 0;
    // The search goes on one character after the last hit, so a repeated message is counted again
    // and the loop ends when none is left.
    for (size_t at = s.find("4096 samples cleaned"); at != std::string::npos; at = s.find("4096 samples cleaned", at + 1))
        ++lines;
    EXPECT_EQ(2u, lines) << "one line for each of the two analyses";
    EXPECT_EQ(std::string::npos, s.find("Number was")) << "no line per sample";
}

TEST_F(AnalyserPanel, SlidersHoldsAndMean)
{
    auto* warp = dynamic_cast<qelControl*>(panel->FindWindow(XRCID("IDS_ALINEARITY")));
    auto* offset = dynamic_cast<qelControl*>(panel->FindWindow(XRCID("IDS_DB_OFFSET")));
    ASSERT_NE(nullptr, warp);
    ASSERT_NE(nullptr, offset);
    // Forgets the host calls made during set-up, so that the check below sees just those caused by
    // the two sliders.
    engine->hostCalls.clear();
    warp->setValue(10.0f);
    // The handler is reached by the event's id, and the value is set beforehand so that it finds
    // the new position. The two sliders use different scroll events, a drag here and a finished
    // change below.
    wxScrollEvent moved(wxEVT_SCROLL_THUMBTRACK, warp->GetId());
    panel->GetEventHandler()->ProcessEvent(moved);
    offset->setValue(-60.0f);
    wxScrollEvent shifted(wxEVT_SCROLL_CHANGED, offset->GetId());
    panel->GetEventHandler()->ProcessEvent(shifted);
    float stored = 0.0f;
    core->paramFromCore(qvAnalyserId::Alinearity, stored);
    EXPECT_FLOAT_EQ(10.0f, stored);
    core->paramFromCore(qvAnalyserId::DbOffset, stored);
    EXPECT_FLOAT_EQ(-60.0f, stored);
    EXPECT_TRUE(engine->hostCalls.empty()) << "the host is not told";
    EXPECT_FLOAT_EQ(10.0f, panel->graph()->linearityX[0]);
    // The offset is subtracted from both ends of the scale: -96 + 60 = -36 and 0 + 60 = 60, so the
    // visible span stays 96 dB.
    EXPECT_FLOAT_EQ(-36.0f, panel->graph()->minY[0]);
    EXPECT_FLOAT_EQ(60.0f, panel->graph()->maxY[0]);

    // Two levels of a sine: the mean of the two analyses since the mean was switched on.
    const double rate = core->getSampleRate();
    // Exactly 200 periods fit into 4096 samples. The level is read at bin 200 without leakage, and
    // one feed replaces the whole stretch that an analysis looks at.
    const double f = 200.0 * rate / 4096.0;
    const auto sine = [&](double a) {
        feed(4096, [&](int i) { return static_cast<float>(a * std::sin(2.0 * kPi * f * i / rate)); });
    };
    // Slow goes off first and one analysis uses up the old countdown. The mean is switched on
    // after it, so that this analysis of silence does not enter the average.
    click("IDS_SLOW");
    ticksToAnalysis();
    click("IDS_BUILD_MEAN");
    bool mean = false;
    core->paramFromCore(qvAnalyserId::BuildMean, mean);
    EXPECT_TRUE(mean);
    sine(1.0);
    ticksToAnalysis();
    const float loud = panel->analysis().levels()[200];
    sine(0.5);
    ticksToAnalysis();
    const float soft = panel->analysis().levels()[200];
    // Half the amplitude gives 8.656 ln 0.5 = -6.000 dB. The usual 20 log10 law would give -6.021,
    // and the tolerance of 0.01 is tight enough to tell the two apart.
    EXPECT_NEAR(8.656 * std::log(0.5), soft - loud, 0.01) << "the level law";
    EXPECT_EQ(2, panel->analysis().meanCount());
    // The average is taken over decibels, not over power: levels of 60 and 54 give 57.
    EXPECT_FLOAT_EQ((loud + soft) / 2.0f, panel->analysis().display()[200]);

    // Hold 2 keeps the curve of that moment in its colour; releasing hides it.
    click("IDS_HOLD2");
    EXPECT_TRUE(set(2).shown);
    EXPECT_EQ(2048, set(2).count);
    EXPECT_FLOAT_EQ((loud + soft) / 2.0f, set(2).values[200]);
    EXPECT_EQ(122, set(2).colour.red);
    // A third, quieter level moves the running mean: with 0, -6 and -12 dB it goes from -3 to -6.
    // A held curve that still followed the display would therefore be noticed.
    sine(0.25);
    ticksToAnalysis();
    EXPECT_FLOAT_EQ((loud + soft) / 2.0f, set(2).values[200]) << "held";
    click("IDS_HOLD2");
    EXPECT_FALSE(set(2).shown);

    // Switching the mean off clears it; the live curve then hides with the live switch.
    click("IDS_BUILD_MEAN");
    EXPECT_EQ(0, panel->analysis().meanCount());
    click("IDS_REALTIME");
    // The live curve is checked after a further analysis, so a redraw with new levels must not
    // bring it back while the switch is off.
    ticksToAnalysis();
    EXPECT_FALSE(set(0).shown) << "live curve hidden";
    panel->OnReflectPresetOnGUI();
    EXPECT_TRUE(button("IDS_REALTIME")->isPressed()) << "every refresh shows the live curve again";
}

// Checks no values itself but draws a picture for the eye: the chord as a held curve together with
// a live 1000 Hz sine.
TEST_F(AnalyserPanel, PictureOfAChord)
{
    const double rate = core->getSampleRate();
    feed(8192, [&](int i) {
        const double t = i / rate;
        return static_cast<float>(0.5 * std::sin(2 * kPi * 110 * t) + 0.25 * std::sin(2 * kPi * 440 * t) +
                                  0.1 * std::sin(2 * kPi * 3520 * t));
    });
    auto* offset = dynamic_cast<qelControl*>(panel->FindWindow(XRCID("IDS_DB_OFFSET")));
    offset->setValue(-50.0f);
    wxScrollEvent shifted(wxEVT_SCROLL_CHANGED, offset->GetId());
    panel->GetEventHandler()->ProcessEvent(shifted);
    ticksToAnalysis();
    // The hold has to come after the chord's analysis and before the next feed, otherwise it would
    // keep a different curve.
    click("IDS_HOLD1");
    feed(8192, [&](int i) { return static_cast<float>(0.5 * std::sin(2 * kPi * 1000 * i / rate)); });
    ticksToAnalysis();
    save(picture(panel), "analyser_panel.png");
}

}  // namespace
