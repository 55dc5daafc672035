#include "primitives/qelBode/qelBodeFlogger.h"

#include "primitives/qelBode/qelMultipleBodePresenter.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelTube/qelTube.h"
#include "tests/primitives/qelBode/tweakToolsTestSupport.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using Logger = qelBodeFlogger<double, 1>;
const int kCycle = Logger::kLeadIn + Logger::kDefaultLength;
const double kRate = 44100.0;

// Runs the caller's loop: excitation, the code under test, its output probe.
void run(Logger& logger, int samples, const std::function<double(double)>& stage, int line = 959)
{
    for (int i = 0; i < samples; ++i) {
        double x = 0.0;
        logger.probe_line(x, true, -1, nullptr);
        double y = stage(x);
        logger.probe_line(y, true, line, nullptr);
    }
}

double binHz(int k) { return k * kRate / Logger::kDefaultLength; }

TEST(BodeFlogger, IdentityMeasuresZeroDbAndZeroPhase)
{
    Logger logger;
    run(logger, 2 * kCycle, [](double x) { return x; });
    Logger::Curves c = logger.calculateBode(1, 0);
    ASSERT_TRUE(c.first && c.second);
    for (int k = 1; k < Logger::kDefaultLength / 2; ++k) {
        if (binHz(k) < 50.0 || binHz(k) > 20000.0) continue;
        ASSERT_LT(std::fabs(c.first[k]), 0.01) << binHz(k) << " Hz";
        ASSERT_LT(std::fabs(c.second[k]), 1e-3) << binHz(k) << " Hz";
    }
}

TEST(BodeFlogger, OnePoleLowPassFollowsItsAnalyticResponse)
{
    const double pole = std::exp(-2.0 * M_PI * 1000.0 / kRate);
    double state = 0.0;
    Logger logger;
    run(logger, 2 * kCycle, [&](double x) { return state = (1.0 - pole) * x + pole * state; });
    Logger::Curves c = logger.calculateBode(1, 0);
    ASSERT_TRUE(c.first);
    int checked = 0;
    for (int k = 1; k < Logger::kDefaultLength / 2; ++k) {
        const double f = binHz(k);
        if (f < 50.0 || f > 10000.0) continue;
        const double w = 2.0 * M_PI * f / kRate;
        const double re = 1.0 - pole * std::cos(w), im = pole * std::sin(w);
        const double analytic = 20.0 * std::log10((1.0 - pole) / std::sqrt(re * re + im * im));
        ASSERT_NEAR(c.first[k], analytic, 0.5) << f << " Hz";
        ++checked;
    }
    EXPECT_GT(checked, 7000);
}

TEST(BodeFlogger, TwentyRecordLengthsCompleteExactlySixteenCycles)
{
    Logger logger;
    run(logger, 20 * Logger::kDefaultLength, [](double x) { return 0.5 * x; });
    ASSERT_EQ(logger.probes.size(), 2u);
    EXPECT_EQ(logger.probes[0]->completed, 16);
    EXPECT_EQ(logger.probes[1]->completed, 16);
    // 655360 - 16 cycles of 40960 leaves each probe at the start of its lead-in.
    EXPECT_EQ(logger.probes[0]->position, -Logger::kLeadIn);
}

TEST(BodeFlogger, ReferenceAloneRisesHalfwayTowardsFullLevelEachCycle)
{
    Logger logger;
    EXPECT_DOUBLE_EQ(logger.sweepAmplitude, 0.001);
    for (int k = 1; k <= 6; ++k) {
        for (int i = 0; i < kCycle; ++i) {
            double x = 0.0;
            logger.probe_line(x, true, -1, nullptr);
            ASSERT_LE(std::fabs(x), 1.0);
        }
        EXPECT_NEAR(logger.sweepAmplitude, 1.0 - 0.999 * std::pow(2.0, -k), 1e-12) << "after cycle " << k;
    }
    // A level above full drops to it at once.
    logger.sweepAmplitude = 3.0;
    for (int i = 0; i < kCycle; ++i) {
        double x = 0.0;
        logger.probe_line(x, true, -1, nullptr);
    }
    EXPECT_DOUBLE_EQ(logger.sweepAmplitude, 1.0);
}

TEST(BodeFlogger, SweepStartsSilentThenRisesFromOneHertz)
{
    Logger logger;
    std::vector<double> x(kCycle + 10);
    for (double& v : x) {
        v = 123.0;
        logger.probe_line(v, true, -1, nullptr);
    }
    for (int i = 0; i < Logger::kLeadIn; ++i) ASSERT_EQ(x[i], 0.0);
    EXPECT_EQ(x[Logger::kLeadIn], 0.0);  // sin(0)
    EXPECT_NEAR(x[Logger::kLeadIn + 1], 0.001 * std::sin(Logger::kStartIncrement), 1e-15);
    // The next cycle starts with a new lead-in.
    EXPECT_EQ(x[kCycle + 5], 0.0);
}

TEST(BodeFlogger, InactiveReportsChangeNothing)
{
    Logger logger;
    double x = 7.0;
    logger.probe_line(x, false, -1, nullptr);
    EXPECT_EQ(x, 7.0);
    EXPECT_TRUE(logger.probes.empty());
    logger.probe_line(x, true, 12, "out");
    ASSERT_EQ(logger.probes.size(), 1u);
    EXPECT_EQ(logger.probes[0]->line, 12);
    EXPECT_EQ(logger.probes[0]->name, "out");
    EXPECT_EQ(logger.probes[0]->position, -Logger::kLeadIn + 1);
}

TEST(BodeFlogger, CalculateBodeRefusesIndicesThatNameNoProbe)
{
    Logger logger;
    run(logger, 10, [](double x) { return x; });
    for (auto [probe, reference] : {std::pair{2, 0}, {-1, 0}, {1, 2}, {1, -1}}) {
        Logger::Curves c = logger.calculateBode(probe, reference);
        EXPECT_FALSE(c.first || c.second) << probe << " against " << reference;
    }
}

TEST(BodeFlogger, ZeroBinsGiveTheFloorsOfTheLevelLaw)
{
    Logger logger;
    run(logger, 1, [](double x) { return x; });
    logger.probes[0]->snapshot.zero();
    logger.probes[1]->snapshot.zero();
    logger.probes[1]->snapshot[0] = 1.0;  // flat spectrum of magnitude 1
    Logger::Curves overSilence = logger.calculateBode(1, 0);
    EXPECT_NEAR(overSilence.first[10], 8.656 * std::log(1e4 / 1e-4), 0.01);
    Logger::Curves silenceOver = logger.calculateBode(0, 1);
    EXPECT_EQ(silenceOver.first[10], kQelMinusInfDb);
}

class DisplayPlot : public ::testing::Test {
protected:
    void SetUp() override
    {
        tweaktest::useGeneratedSkin();
        frame = new wxFrame(nullptr, wxID_ANY, "host");
    }
    void TearDown() override { frame->Destroy(); }
    wxFrame* frame = nullptr;
};

TEST_F(DisplayPlot, TitleOpensOnePlotWindowPerMeasuredProbe)
{
    Logger logger;
    for (int i = 0; i < kCycle; ++i) {
        double x = 0.0;
        logger.probe_line(x, true, -1, nullptr);
        double a = x, b = -x;
        logger.probe_line(a, true, 959, nullptr);
        logger.probe_line(b, true, 960, "inverted");
    }
    std::vector<wxString> titles;
    std::vector<float> spans;
    tweaktest::ModalAnswer answer([&](wxDialog& d) {
        titles.push_back(d.GetTitle());
        if (auto* plot = dynamic_cast<qelAutoGraph*>(&d)) spans.push_back(plot->graph->maxX[0]);
    });
    logger.displayPlot(frame, 44100.0f, "Bode (frequency response)");
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], "Bode (frequency response)");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_FLOAT_EQ(spans[0], 22050.0f);

    titles.clear();
    logger.displayPlot(nullptr, 44100.0f, "Bode");
    EXPECT_TRUE(titles.empty());
}

TEST_F(DisplayPlot, TubeStageRunAsTheTubeEditorDoes)
{
    TUBE_SET record;
    qelcTube3<double, 1>::loadTemplate(1, record);  // 12AX7
    qelcTube3<double, 1> stage;
    ASSERT_TRUE(stage.setup(44100.0f, &record));
    Logger logger;
    for (int i = 0; i < 20 * Logger::kDefaultLength; ++i) {
        double x = 0.0;
        logger.probe_line(x, true, -1, nullptr);
        double y = stage.process_plate_follower_sag_new2_os(x, 1.0, 0);
        logger.probe_line(y, true, 959, nullptr);
    }
    Logger::Curves c = logger.calculateBode(1, 0);
    ASSERT_TRUE(c.first);
    const int at1k = static_cast<int>(1000.0 / kRate * Logger::kDefaultLength);
    EXPECT_GT(c.first[at1k], 20.0) << "a 12AX7 plate follower amplifies";
    int shown = 0;
    tweaktest::ModalAnswer answer([&](wxDialog& d) {
        if (++shown == 1) {
            EXPECT_TRUE(tweaktest::grab(&d, "bode_plot_12ax7.png"));
        }
    });
    logger.displayPlot(frame, 44100.0f, "Bode (frequency response)");
    EXPECT_EQ(shown, 1);
}

TEST_F(DisplayPlot, ReferenceAloneOpensNoPlotWindow)
{
    Logger logger;
    double x = 0.0;
    logger.probe_line(x, true, -1, nullptr);
    int shown = 0;
    tweaktest::ModalAnswer answer([&](wxDialog&) { ++shown; });
    logger.displayPlot(frame, 44100.0f, "Bode");
    EXPECT_EQ(shown, 0);
}

TEST_F(DisplayPlot, EmptyTitleHandsEveryProbeToThePresenter)
{
    Logger logger;
    for (int i = 0; i < kCycle; ++i) {
        double x = 0.0;
        logger.probe_line(x, true, -1, nullptr);
        double y = x;
        logger.probe_line(y, true, 959, "plate");
    }
    wxArrayString names;
    int length = 0;
    tweaktest::ModalAnswer answer([&](wxDialog& d) {
        auto* presenter = dynamic_cast<qelMultipleBodePresenter*>(&d);
        ASSERT_NE(presenter, nullptr);
        EXPECT_EQ(presenter->GetId(), 10000);
        names = presenter->testChoice->GetStrings();
        length = presenter->analysisLength;
    });
    logger.displayPlot(frame, 44100.0f, wxString());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "Reference");
    EXPECT_EQ(names[1], "Probe at line: 959 (plate)");
    EXPECT_EQ(length, Logger::kDefaultLength);
}

}  // namespace
