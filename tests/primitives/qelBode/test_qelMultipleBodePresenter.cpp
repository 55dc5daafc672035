#include "primitives/qelBode/qelMultipleBodePresenter.h"

#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelSlider/qelSlider.h"
#include "tests/primitives/qelBode/tweakToolsTestSupport.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Puts every process-wide setting back to its start value.
void resetSettings()
{
    g_iDefaultRef = g_iDefaultTest = g_iDefaultOverlay = 0;
    g_smoothProbe = false;
    g_iDisplayMode = 0;
    g_iDropDown1 = g_iDropDown2 = g_iDropDown3 = 0;
    g_fFreq1 = g_fFreq2 = g_fFreq3 = 1000;
    g_fQ2 = 0.7f;
    g_fCoarseDb1 = g_fCoarseDb2 = g_fCoarseDb3 = 0;
    g_fFineDb1 = g_fFineDb2 = g_fFineDb3 = 0;
    g_fCoarseGainDb1 = g_fFineGainDb1 = 0;
    g_filterParameterVector.clear();
}

std::vector<double> noise(int n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = uniform(generator);
    return v;
}

void writeText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(qvtest::writeFile(path, std::vector<unsigned char>(text.begin(), text.end())));
}

std::string dataLine(double hz, double dB)
{
    char line[128];
    std::snprintf(line, sizeof line, "%.14e\t(%.14edB,-1.2e+001\xb0)\n", hz, dB);
    return line;
}

class Presenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        tweaktest::useGeneratedSkin();
        resetSettings();
    }
    void TearDown() override { resetSettings(); }
    std::unique_ptr<qelMultipleBodePresenter> make()
    {
        return std::make_unique<qelMultipleBodePresenter>(nullptr, 10000, "qelMultipleBodePresenter");
    }
    qvtest::TempDir dir;
};

// ---------------------------------------------------------------------------
// Import

TEST_F(Presenter, OneHeaderAndFiftyDataLinesGiveOneCurveNamedAfterTheFile)
{
    std::string text = "Freq.\tV(out)\n";
    for (int i = 1; i <= 50; ++i) text += dataLine(10.0 * i, -0.5 * i);
    writeText(dir.file("stage.txt"), text);
    std::vector<std::unique_ptr<IMPORTED_OVERLAY>> overlays;
    ASSERT_TRUE(qelImportSimulatorExport(dir.file("stage.txt"), overlays));
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0]->name, "stage");
    ASSERT_EQ(overlays[0]->count, 50);
    EXPECT_DOUBLE_EQ(overlays[0]->frequencies[49], 500.0);
    EXPECT_DOUBLE_EQ(overlays[0]->magnitudes[49], -25.0);
}

TEST_F(Presenter, SteppedExportGivesOneCurvePerRunNamedAfterItsStep)
{
    std::string text = "Freq.\tV(out)\r\n";
    const char* steps[] = {"R1=1k", "R1=10k", "R1=100k"};
    for (int s = 0; s < 3; ++s) {
        text += std::string("Step Information: ") + steps[s] + "  (Run: " + std::to_string(s + 1) + "/3)\r\n";
        for (int i = 1; i <= 5; ++i) text += dataLine(100.0 * i, -s);
    }
    writeText(dir.file("sweep.txt"), text);
    auto presenter = make();
    presenter->add(wxString(dir.file("sweep.txt")));
    ASSERT_EQ(presenter->overlayList.size(), 3u);
    EXPECT_EQ(presenter->overlayList[0]->name, "sweep (R1=1k)");
    EXPECT_EQ(presenter->overlayList[1]->name, "sweep (R1=10k)");
    EXPECT_EQ(presenter->overlayList[2]->name, "sweep (R1=100k)");
    EXPECT_EQ(presenter->overlayList[2]->count, 5);
    EXPECT_DOUBLE_EQ(presenter->overlayList[2]->magnitudes[0], -2.0);
    ASSERT_EQ(presenter->overlayChoice->GetCount(), 3u);
    EXPECT_EQ(presenter->overlayChoice->GetString(1), "sweep (R1=10k)");
    EXPECT_EQ(presenter->overlayChoice->GetSelection(), 0);
}

TEST_F(Presenter, ImportReadsEveryLineEndingAndOddLinesSafely)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> counts;
        std::vector<double> firstDb;
    };
    const Case cases[] = {
        {"CR line ends", "h\r1 (2dB)\r3 (4dB)\r", {2}, {2}},
        {"zero frequency ends a block", "1 (1dB)\n0 (5dB)\n2 (3dB)\n", {1, 1}, {1, 3}},
        {"no parenthesis reads 0 dB", "5 -3dB\n", {1}, {0}},
        {"no d reads to the line's end", "5 (7.5\n", {1}, {7.5}},
        {"a d before the parenthesis reads 0 dB", "5d (7.5dB)\n", {1}, {0}},
        {"exponent without digits stops the number", "1e (2e+1dB)\n", {1}, {20}},
        {"a number too large for a double is no number", "1e999 (1dB)\n", {}, {}},
        {"last line without an end", "1 (1dB)\n2 (-6dB)", {2}, {1}},
        {"empty file", "", {}, {}},
        {"an overlong step text is cut", "Step Information: " + std::string(5000, 'x') + " (Run: 1/1)\n1 (1dB)\n",
         {1}, {1}},
    };
    for (const Case& c : cases) {
        writeText(dir.file("odd.txt"), c.text);
        std::vector<std::unique_ptr<IMPORTED_OVERLAY>> overlays;
        ASSERT_TRUE(qelImportSimulatorExport(dir.file("odd.txt"), overlays)) << c.what;
        ASSERT_EQ(overlays.size(), c.counts.size()) << c.what;
        for (size_t i = 0; i < overlays.size(); ++i) {
            EXPECT_EQ(overlays[i]->count, c.counts[i]) << c.what;
            EXPECT_DOUBLE_EQ(overlays[i]->magnitudes[0], c.firstDb[i]) << c.what;
            EXPECT_TRUE(overlays[i]->name == "odd" || overlays[i]->name == "odd (" + std::string(200, 'x') + ")")
                << c.what;
        }
    }
}

TEST_F(Presenter, ALongBlockStopsAtTwoThousandPointsWithOneLogLine)
{
    std::string text;
    for (int i = 1; i <= 5000; ++i) text += dataLine(i, -i * 0.001);
    text += "\n";
    for (int i = 1; i <= 3; ++i) text += dataLine(i, 1);
    writeText(dir.file("long.txt"), text);
    tweaktest::SessionLog log;
    std::vector<std::unique_ptr<IMPORTED_OVERLAY>> overlays;
    ASSERT_TRUE(qelImportSimulatorExport(dir.file("long.txt"), overlays));
    ASSERT_EQ(overlays.size(), 2u);
    EXPECT_EQ(overlays[0]->count, IMPORTED_OVERLAY::kCapacity);
    EXPECT_DOUBLE_EQ(overlays[0]->frequencies[1999], 2000.0);
    EXPECT_EQ(overlays[1]->count, 3);
    EXPECT_EQ(log.count("stops at 2000 points"), 1);
}

TEST_F(Presenter, ManyShortBlocksStopAtTheCurveLimit)
{
    std::string text;
    for (int i = 0; i < kQelMaxOverlays + 50; ++i) text += "1 (1dB)\nx\n";
    writeText(dir.file("many.txt"), text);
    tweaktest::SessionLog log;
    std::vector<std::unique_ptr<IMPORTED_OVERLAY>> overlays;
    ASSERT_TRUE(qelImportSimulatorExport(dir.file("many.txt"), overlays));
    EXPECT_EQ(overlays.size(), static_cast<size_t>(kQelMaxOverlays));
    EXPECT_EQ(log.count("the rest is ignored"), 1);
}

TEST_F(Presenter, UnreadableExportsAddNothing)
{
    auto presenter = make();
    presenter->add(wxString(dir.file("missing.txt")));
    ASSERT_TRUE(qvtest::makeFifo(dir.file("fifo")));
    EXPECT_TRUE(qvtest::returnsWithoutBlocking([&] { presenter->add(wxString(dir.file("fifo"))); },
                                               dir.file("fifo")));
    presenter->add(wxString(dir.path()));
    EXPECT_TRUE(presenter->overlayList.empty());
    EXPECT_EQ(presenter->overlayChoice->GetCount(), 0u);
}

TEST(BodeArithmetic, LeadingNumbers)
{
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {{"  1.5e+003\t(", 1500}, {"-2.25x", -2.25}, {"+.5", 0.5}, {"abc", 0}, {"", 0},
                          {".", 0},                 {"-", 0},        {"7e", 7},    {"inf", 0}, {"0x10", 0},
                          {"3.", 3}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(qelReadLeadingNumber(c.text, std::strlen(c.text)), c.value) << c.text;
}

// ---------------------------------------------------------------------------
// Arithmetic of the update

TEST(BodeArithmetic, OverlayTakesTheFirstPointAtOrAboveEachBin)
{
    IMPORTED_OVERLAY curve;
    curve.frequencies.enlarge(3);
    curve.magnitudes.enlarge(3);
    const double hz[] = {100, 1000, 5000}, dB[] = {-1, -2, -3};
    for (int i = 0; i < 3; ++i) {
        curve.frequencies[i] = hz[i];
        curve.magnitudes[i] = dB[i];
    }
    curve.count = 3;
    // n = 128 at 12800 Hz: bin k lies at 100 k Hz.
    std::vector<double> out(64, 99.0);
    qelOverlayOnBins(curve, 128, 12800.0f, out.data());
    const struct {
        int bin;
        double dB;
    } expected[] = {{0, -1}, {1, -1}, {2, -2}, {10, -2}, {11, -3}, {50, -3}, {51, 0}, {63, 0}};
    for (const auto& e : expected) EXPECT_EQ(out[e.bin], e.dB) << e.bin;
}

TEST(BodeArithmetic, SmoothingAveragesAWindowThatWidensWithFrequency)
{
    std::vector<double> in(400), out(400);
    for (int k = 0; k < 400; ++k) in[k] = k;
    qelSmoothBins(in.data(), out.data(), 400);
    EXPECT_DOUBLE_EQ(out[0], 2.0);      // bins 0..4
    EXPECT_DOUBLE_EQ(out[100], 99.5);   // bins 75..124
    EXPECT_DOUBLE_EQ(out[399], (315 + 399) / 2.0);  // bins 315..399, cut at the end
}

TEST(BodeArithmetic, PhaseDifferenceFoldsByHalfTurns)
{
    EXPECT_FLOAT_EQ(getRadianDiff(1, 1, 1, 1, 0), 0.0f);
    EXPECT_FLOAT_EQ(getRadianDiff(1, 0, -1, 0, 0), 1.5707963f + 1.5707963f - 3.1415925f);
    EXPECT_NEAR(getRadianDiff(1, 1, 0, 1, 5.0f), 0.7853982f + 3.1415925f, 1e-5);
    const float far = getRadianDiff(1, 1, 0, 1, 1e9f);
    EXPECT_TRUE(std::isfinite(far));
}

// ---------------------------------------------------------------------------
// The window

TEST_F(Presenter, SameProbeAsReferenceAndTestIsFlat)
{
    auto presenter = make();
    const std::vector<double> signal = noise(8192, 3);
    presenter->add(signal.data(), 8192, 44100.0f, "Reference", "Hz", 22050.0f);
    presenter->add(signal.data(), 8192, 44100.0f, "Probe at line: 959", "Hz", 22050.0f);
    presenter->testChoice->SetSelection(1);
    presenter->referenceChoice->SetSelection(1);
    presenter->updateBode();
    ASSERT_EQ(presenter->magnitude.getCount(), 4096);
    for (int k = 0; k < 4096; ++k) {
        ASSERT_EQ(presenter->magnitude[k], 0.0) << k;
        ASSERT_EQ(presenter->phase[k], 0.0) << k;
    }
    EXPECT_EQ(g_iDefaultRef, 1);
    EXPECT_EQ(g_iDefaultTest, 1);
    EXPECT_EQ(presenter->graph->dataSets[0].count, 4096);
    EXPECT_FLOAT_EQ(presenter->graph->maxX[0], 22050.0f);
    EXPECT_EQ(presenter->graph->minY[0], 0.0f);
    EXPECT_EQ(presenter->graph->maxY[0], 0.0f);
    EXPECT_FLOAT_EQ(presenter->graph->visibleMinX, 10.0f);
    EXPECT_FLOAT_EQ(presenter->graph->visibleMaxX, 30000.0f);
}

TEST_F(Presenter, NoProbesNoSelectionOrAStaleSelectionDrawNothing)
{
    auto presenter = make();
    presenter->updateBode();
    EXPECT_EQ(presenter->graph->dataSets[0].count, 0);

    const std::vector<double> signal = noise(1024, 4);
    presenter->add(signal.data(), 1024, 44100.0f, "Reference", "Hz", 22050.0f);
    presenter->referenceChoice->SetSelection(wxNOT_FOUND);
    presenter->updateBode();
    EXPECT_EQ(presenter->graph->dataSets[0].count, 0);

    // The close box frees the probes while the choices keep their entries.
    presenter->referenceChoice->SetSelection(0);
    presenter->Close();
    EXPECT_TRUE(presenter->probeList.empty());
    presenter->updateBode();
    EXPECT_EQ(presenter->graph->dataSets[0].count, 0);
}

TEST_F(Presenter, AnIntegratedFilterShapesTheTestProbeLikeItsOwnCurve)
{
    g_iDropDown1 = 1;  // low pass
    g_fFreq1 = 2000;
    g_iDisplayMode = 2;
    const std::vector<double> signal = noise(4096, 5);

    auto curveOnly = make();
    curveOnly->add(signal.data(), 4096, 44100.0f, "Reference", "Hz", 22050.0f);
    curveOnly->updateBode();
    EXPECT_EQ(curveOnly->graph->dataSets[3].count, 2048);
    std::vector<double> curve(curveOnly->filterCurve[0].getData(), curveOnly->filterCurve[0].getData() + 2048);

    auto integrated = make();
    integrated->add(signal.data(), 4096, 44100.0f, "Reference", "Hz", 22050.0f);
    integrated->integrateBox[0]->SetValue(true);
    integrated->updateBode();
    EXPECT_EQ(integrated->graph->dataSets[3].count, 0);  // its own curve set is cleared
    // Mode 2 plots the difference; the magnitude still holds the filtered response.
    const double atCorner = curve[2000 * 4096 / 44100];
    EXPECT_LT(atCorner, -1.0);
    EXPECT_GT(atCorner, -6.0);
    double error = 0;
    for (int k = 5; k < 1500; ++k) error += std::fabs(integrated->magnitude[k] - curve[k]);
    EXPECT_LT(error / 1495, 0.3);
}

TEST_F(Presenter, ANewWindowStartsFromTheLastWindowsSettings)
{
    {
        auto first = make();
        first->smoothBox->SetValue(true);
        first->modeBox->SetSelection(2);
        first->kindChoice[1]->SetSelection(5);
        first->freqSlider[1]->setValue(440.0f);
        first->qSlider->setValue(2.5f);
        first->fineGainSlider->setValue(-3.0f);
        const std::vector<double> signal = noise(512, 6);
        first->add(signal.data(), 512, 44100.0f, "a", "Hz", 0);
        first->add(signal.data(), 512, 44100.0f, "b", "Hz", 0);
        first->testChoice->SetSelection(1);
        first->updateBode();
    }
    auto second = make();
    EXPECT_TRUE(second->smoothBox->GetValue());
    EXPECT_EQ(second->modeBox->GetSelection(), 2);
    EXPECT_TRUE(second->notebook->IsEnabled());
    EXPECT_EQ(second->kindChoice[1]->GetSelection(), 5);
    EXPECT_FLOAT_EQ(second->freqSlider[1]->getValue(), 440.0f);
    EXPECT_FLOAT_EQ(second->qSlider->getValue(), 2.5f);
    EXPECT_FLOAT_EQ(second->fineGainSlider->getValue(), -3.0f);
    const std::vector<double> signal = noise(512, 7);
    second->add(signal.data(), 512, 44100.0f, "a", "Hz", 0);
    EXPECT_EQ(second->testChoice->GetSelection(), wxNOT_FOUND);  // index 1 is not there yet
    second->add(signal.data(), 512, 44100.0f, "b", "Hz", 0);
    EXPECT_EQ(second->testChoice->GetSelection(), 1);
}

TEST_F(Presenter, DesignModeRadioEnablesTheFilterPagesAtOnce)
{
    auto presenter = make();
    EXPECT_FALSE(presenter->notebook->IsEnabled());
    presenter->modeBox->SetSelection(2);
    wxCommandEvent event(wxEVT_RADIOBOX, qelMultipleBodePresenter::ID_MODE);
    event.SetInt(2);
    presenter->modeBox->GetEventHandler()->ProcessEvent(event);
    EXPECT_TRUE(presenter->notebook->IsEnabled());
    EXPECT_EQ(g_iDisplayMode, 2);
}

// ---------------------------------------------------------------------------
// Code texts

TEST_F(Presenter, OneShotCodeHasTheLinesOfEachKind)
{
    struct Case {
        float kinds[3];
        std::string expected;
    };
    const Case cases[] = {
        {{4, 5, 2},
         "FILTER1.setupHSm(getSampleRate(), 1200.0, -4.500);\n"
         "FILTER1.setGainDB(-2.250);\n"
         "FILTER2.setupEQ(getSampleRate(), 440.0, 3.000, 1.500);\n"
         "FILTER3.setupHP(getSampleRate(), 80.0);\n"},
        {{1, 6, 3},
         "FILTER1.setupLP(getSampleRate(), 1200.0);\n"
         "FILTER1.setGainDB(-2.250);\n"
         "FILTER2.setupLP(getSampleRate(), 440.0, 1.500);\n"
         "FILTER3.setupLSm(getSampleRate(), 80.0, 6.000);\n"},
        {{2, 3, 4},
         "FILTER1.setupHP(getSampleRate(), 1200.0);\n"
         "FILTER1.setGainDB(-2.250);\n"
         "FILTER2.setupLSm(getSampleRate(), 440.0, 3.000);\n"
         "FILTER3.setupHSm(getSampleRate(), 80.0, 6.000);\n"},
        {{3, 4, 1},
         "FILTER1.setupLSm(getSampleRate(), 1200.0, -4.500);\n"
         "FILTER1.setGainDB(-2.250);\n"
         "FILTER2.setupHSm(getSampleRate(), 440.0, 3.000);\n"
         "FILTER3.setupLP(getSampleRate(), 80.0);\n"},
        {{0, 1, 0}, "FILTER2.setupLP(getSampleRate(), 440.0);\n"},
        {{0, 2, 0}, "FILTER2.setupHP(getSampleRate(), 440.0);\n"},
        {{0, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        auto presenter = make();
        for (int i = 0; i < 3; ++i) presenter->kindChoice[i]->SetSelection(static_cast<int>(c.kinds[i]));
        presenter->freqSlider[0]->setValue(1200);
        presenter->coarseDbSlider[0]->setValue(-5);
        presenter->fineDbSlider[0]->setValue(0.5f);
        presenter->coarseGainSlider->setValue(-2);
        presenter->fineGainSlider->setValue(-0.25f);
        presenter->freqSlider[1]->setValue(440);
        presenter->coarseDbSlider[1]->setValue(3);
        presenter->qSlider->setValue(1.5f);
        presenter->freqSlider[2]->setValue(80);
        presenter->fineDbSlider[2]->setValue(6);
        presenter->resetOverlayFilters();
        EXPECT_EQ(std::string(presenter->oneShotText->GetValue().utf8_str()), c.expected)
            << c.kinds[0] << c.kinds[1] << c.kinds[2];
        EXPECT_EQ(std::string(presenter->totalGainText->GetLabel().utf8_str()),
                  "Total gain: -2.250dB");
    }
}

TEST_F(Presenter, KindZeroWithGainWritesNoLineButTheFilterStillCarriesTheGain)
{
    auto presenter = make();
    presenter->coarseGainSlider->setValue(-6);
    presenter->resetOverlayFilters();
    EXPECT_EQ(presenter->oneShotText->GetValue(), "");
    double y = 0;
    for (int i = 0; i < 4; ++i) y = presenter->filters[0].inline_process_1st_denorm(1.0, 0);
    EXPECT_NEAR(y, qelDbToGain(-6.0f), 1e-6);
}

TEST_F(Presenter, ArrayCodeKeepsTheFirstRowsKindsForEveryRow)
{
    auto presenter = make();
    EXPECT_EQ(presenter->arrayText->GetValue(), "");
    presenter->kindChoice[0]->SetSelection(3);
    presenter->kindChoice[1]->SetSelection(5);
    presenter->kindChoice[2]->SetSelection(2);
    presenter->freqSlider[0]->setValue(100);
    presenter->coarseDbSlider[0]->setValue(2);
    presenter->coarseGainSlider->setValue(-1);
    presenter->freqSlider[1]->setValue(800);
    presenter->coarseDbSlider[1]->setValue(4);
    presenter->qSlider->setValue(2);
    presenter->freqSlider[2]->setValue(60);
    presenter->updateBode();  // no probes: only the settings are taken
    presenter->arrayPosition->SetValue("0.25");
    presenter->saveFilterParameters();
    const std::string one =
        "static iARRAY freq1[] = { {0.250, 100.000} };\n"
        "static iARRAY db1[] = { {0.250, 2.000} };\n"
        "static iARRAY tg1[] = { {0.250, -1.000} };\n"
        "\n"
        "FILTERNAME1.setupLSm(getSampleRate(), getInterArrayValue(freq1, fNormalizedPotValue), "
        "getInterArrayValue(db1, fNormalizedPotValue));\n"
        "FILTERNAME1.setGainDB(getInterArrayValue(tg1, fNormalizedPotValue));\n\n"
        "static iARRAY freq2[] = { {0.250, 800.000} };\n"
        "static iARRAY db2[] = { {0.250, 4.000} };\n"
        "static iARRAY q2[] = { {0.250, 2.000} };\n"
        "\n"
        "FILTERNAME2.setupEQ(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue), "
        "getInterArrayValue(db2, fNormalizedPotValue), getInterArrayValue(q2, fNormalizedPotValue));\n\n"
        "static iARRAY freq3[] = { {0.250, 60.000} };\n"
        "\n"
        "FILTERNAME3.setupHP(getSampleRate(), getInterArrayValue(freq3, fNormalizedPotValue));\n\n";
    EXPECT_EQ(std::string(presenter->arrayText->GetValue().utf8_str()), one);

    // The sliders count only after an update; the second row's filter 2 kind is ignored.
    presenter->freqSlider[0]->setValue(200);
    presenter->kindChoice[1]->SetSelection(1);
    presenter->arrayPosition->SetValue("x");
    presenter->saveFilterParameters();
    presenter->updateBode();
    presenter->arrayPosition->SetValue("0.75");
    presenter->saveFilterParameters();
    const std::string code(presenter->arrayText->GetValue().utf8_str());
    EXPECT_NE(code.find("static iARRAY freq1[] = { {0.250, 100.000}, {0.000, 100.000}, {0.750, 200.000} };\n"),
              std::string::npos)
        << code;
    EXPECT_NE(code.find("FILTERNAME2.setupEQ("), std::string::npos);
    EXPECT_NE(code.find("static iARRAY q2[] = { {0.250, 2.000}, {0.000, 2.000}, {0.750, 2.000} };\n"),
              std::string::npos);
}

TEST_F(Presenter, ArrayCodeLinesOfTheOtherKinds)
{
    struct Case {
        int kinds[3];
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{1, 6, 3},
         {"FILTERNAME1.setupLP(getSampleRate(), getInterArrayValue(freq1, fNormalizedPotValue));\n",
          "FILTERNAME2.setupLP(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue), "
          "getInterArrayValue(q2, fNormalizedPotValue));\n\n",
          "FILTERNAME3.setupLSm(getSampleRate(), getInterArrayValue(freq3, fNormalizedPotValue), "
          "getInterArrayValue(db3, fNormalizedPotValue));\n\n"}},
        {{2, 1, 4},
         {"FILTERNAME1.setupHP(getSampleRate(), getInterArrayValue(freq1, fNormalizedPotValue));\n",
          "FILTERNAME2.setupLP(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue));\n\n",
          "FILTERNAME3.setupHSm(getSampleRate(), getInterArrayValue(freq3, fNormalizedPotValue), "
          "getInterArrayValue(db3, fNormalizedPotValue));\n\n"}},
        {{4, 2, 1},
         {"FILTERNAME1.setupHSm(getSampleRate(), getInterArrayValue(freq1, fNormalizedPotValue), "
          "getInterArrayValue(db1, fNormalizedPotValue));\n",
          "FILTERNAME2.setupHP(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue));\n\n",
          "FILTERNAME3.setupLP(getSampleRate(), getInterArrayValue(freq3, fNormalizedPotValue));\n\n"}},
        {{0, 3, 0},
         {"FILTERNAME2.setupLSm(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue), "
          "getInterArrayValue(db2, fNormalizedPotValue));\n\n"}},
        {{0, 4, 2},
         {"FILTERNAME2.setupHSm(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue), "
          "getInterArrayValue(db2, fNormalizedPotValue));\n\n",
          "FILTERNAME3.setupHP(getSampleRate(), getInterArrayValue(freq3, fNormalizedPotValue));\n\n"}},
    };
    for (const Case& c : cases) {
        g_filterParameterVector.clear();
        allfilterparameters row;
        for (int i = 0; i < 3; ++i) row.type[i] = c.kinds[i];
        g_filterParameterVector.push_back(row);
        const std::string code(qelComposeArrayCode().utf8_str());
        for (const std::string& line : c.lines) EXPECT_NE(code.find(line), std::string::npos) << code;
        EXPECT_EQ(code.find("tg1") != std::string::npos, c.kinds[0] > 0);
        EXPECT_EQ(code.find("iARRAY db1[]") != std::string::npos, c.kinds[0] >= 3);
        EXPECT_EQ(code.find("iARRAY q2[]") != std::string::npos, c.kinds[1] >= 5);
    }
}

// ---------------------------------------------------------------------------
// On screen

TEST_F(Presenter, ShownWithProbesOverlayAndFilterCurves)
{
    // A one-pole low pass at 2 kHz measured against its input, a simulator curve
    // of a slightly different corner, and a fitting shelf.
    const int n = 8192;
    const std::vector<double> input = noise(n, 8);
    std::vector<double> output(n);
    const double pole = std::exp(-2.0 * M_PI * 2000.0 / 44100.0);
    double state = 0;
    for (int i = 0; i < n; ++i) output[i] = state = (1 - pole) * input[i] + pole * state;
    std::string text = "Freq.\tV(out)\n";
    for (double f = 10; f < 22000; f *= 1.05) text += dataLine(f, -10 * std::log10(1 + (f / 2300) * (f / 2300)));
    writeText(dir.file("spice.txt"), text);

    g_iDropDown1 = 4;
    g_fFreq1 = 3000;
    g_fCoarseDb1 = -2;
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "host");
    auto* presenter = new qelMultipleBodePresenter(frame, 10000, "qelMultipleBodePresenter");
    presenter->add(input.data(), n, 44100.0f, "Reference", "Hz", 22050.0f);
    presenter->add(output.data(), n, 44100.0f, "Probe at line: 959", "Hz", 22050.0f);
    presenter->add(wxString(dir.file("spice.txt")));
    presenter->testChoice->SetSelection(1);
    presenter->smoothBox->SetValue(true);
    presenter->Show();
    presenter->updateBode();
    EXPECT_EQ(presenter->graph->dataSets[2].count, n / 2);
    EXPECT_TRUE(tweaktest::grab(presenter, "bode_presenter_overlay.png"));

    presenter->modeBox->SetSelection(2);
    presenter->updateBode();
    EXPECT_EQ(presenter->graph->dataSets[3].count, n / 2);
    EXPECT_LE(presenter->graph->minY[0], -1.5f);
    EXPECT_GE(presenter->graph->maxY[0], 1.5f);
    EXPECT_TRUE(tweaktest::grab(presenter, "bode_presenter_filter_design.png"));
    presenter->Destroy();
    frame->Destroy();
    tweaktest::pump();
}

}  // namespace
