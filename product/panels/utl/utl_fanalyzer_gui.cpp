// The frequency analyser's panel.
#include "product/panels/utl/utl_fanalyzer_gui.h"

#include "product/panels/frame/qvPanelRows.h"
#include "product/modules/utility/utl_fanalyzer.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelControl.h"
#include "primitives/qelGraph/qelGraph.h"

#include <wx/xrc/xmlres.h>

namespace {

using namespace qvrows;

// Each enumerator is a row's position in kRows, so the two lists must keep the same order.
// rowWindow() would otherwise hand back another row's window, and the dynamic_cast in its callers
// would then yield null or the wrong slider or button.
enum : int { kGraph, kAlinearity, kDbOffset, kHold1, kHold2, kHold3, kMean, kRealtime, kSlow };
constexpr int kHoldTag = 1;  // hold rows: tag 1 to 3, the data set they fill
constexpr int kMeanTag = 10;

// The hold rows carry kNone because command() handles them wholly on the graph and sends nothing
// to the core. Mean and hold rows share that one handler, so the mean tag must stay outside the
// hold tags.
constexpr Rows<9> kRows = {
    label("IDS_GRAPH"),
    knob("IDS_ALINEARITY", qvAnalyserId::Alinearity, false),
    knob("IDS_DB_OFFSET", qvAnalyserId::DbOffset, false),
    command("IDS_HOLD1", kNone, kHoldTag),
    command("IDS_HOLD2", kNone, kHoldTag + 1),
    command("IDS_HOLD3", kNone, kHoldTag + 2),
    command("IDS_BUILD_MEAN", qvAnalyserId::BuildMean, kMeanTag),
    label("IDS_REALTIME"),
    toggle("IDS_SLOW", qvAnalyserId::Slow, false),
};
static_assert(complete(kRows));

const wxColour kHoldColours[3] = {wxColour(22, 22, 122), wxColour(122, 22, 22), wxColour(22, 122, 22)};

qelPushButton* buttonOf(qvAmpPanel& panel, int row) { return dynamic_cast<qelPushButton*>(panel.rowWindow(row)); }
bool pressed(qvAmpPanel& panel, int row)
{
    const qelPushButton* button = buttonOf(panel, row);
    return button != nullptr && button->isPressed();
}
utl_fanalyzer_gui& analyser(qvAmpPanel& panel) { return static_cast<utl_fanalyzer_gui&>(panel); }

// Empties one data set by giving it no points. The casts give the null pointers a type, which a
// bare nullptr would not offer when the setData overload is chosen.
void hide(qelGraph& graph, int set, REFRESH_HOW how)
{
    graph.setData(static_cast<float*>(nullptr), static_cast<double*>(nullptr), 0, how, set, *wxBLACK, 0);
}

void setLinearity(qelGraph& graph, float v)
{
    graph.linearityX[0] = v;
    graph.templateStale = true;
}

// Slides a window of fixed 96 dB height: an offset of 20 shows -116 to -20 dB. The axis fields are
// written directly, so the stale mark has to go with them.
void setLevelWindow(qelGraph& graph, float offset)
{
    graph.minY[0] = -96.0f - offset;
    graph.maxY[0] = -offset;
    graph.templateStale = true;
}

void afterSlider(qvAmpPanel& panel, int row)
{
    qelGraph* graph = analyser(panel).graph();
    const auto* slider = dynamic_cast<qelControl*>(panel.rowWindow(row));
    if (graph == nullptr || slider == nullptr) return;
    if (row == kAlinearity) setLinearity(*graph, slider->getValue());
    if (row == kDbOffset) setLevelWindow(*graph, slider->getValue());
}

// Serves the mean button and the three hold buttons, told apart by the row's tag. Hold 2, for
// example, has tag 2, fills data set 2 and takes colour index 1. Set 0 is never touched here
// because tick() draws the live curve into it.
void command(qvAmpPanel& panel, int row)
{
    utl_fanalyzer_gui& self = analyser(panel);
    const int tag = panel.getSpec().rows[row].stateId;
    if (tag == kMeanTag) {
        // Every click starts the mean afresh, on or off.
        panel.paramToCore(49, pressed(panel, row), false);
        self.analysis().clearMean();
        return;
    }
    qelGraph* graph = self.graph();
    if (graph == nullptr) return;
    const int set = tag - kHoldTag + 1;
    if (pressed(panel, row))
        graph->setData(self.analysis().display(), qvAnalyserLevels::kBins, REFRESH_NOW, set,
                       kHoldColours[set - 1], 0);
    else
        hide(*graph, set, REFRESH_NOW);
}

// Brings sliders, graph axes and buttons in line with the core. Slider and graph are tested
// separately, so a skin lacking one still updates the other. The live curve has no parameter here,
// so every refresh switches it back on.
void refresh(qvAmpPanel& panel)
{
    qelGraph* graph = analyser(panel).graph();
    float value = 0.0f;
    panel.paramFromCore(41, value);
    if (auto* slider = dynamic_cast<qelControl*>(panel.rowWindow(kAlinearity))) slider->setValue(value);
    if (graph != nullptr) setLinearity(*graph, value);
    panel.paramFromCore(50, value);
    if (auto* slider = dynamic_cast<qelControl*>(panel.rowWindow(kDbOffset))) slider->setValue(value);
    if (graph != nullptr) setLevelWindow(*graph, value);
    bool state = true;
    panel.paramFromCore(49, state);
    if (qelPushButton* mean = buttonOf(panel, kMean)) mean->press(state, false);
    if (qelPushButton* live = buttonOf(panel, kRealtime)) live->press(true, false);
    panel.paramFromCore(137, state);
    if (qelPushButton* slow = buttonOf(panel, kSlow)) slow->press(state, false);
}

// The frequency axis ends at half the sample rate, 24000 Hz for a 48000 Hz core, or at 22050 Hz
// while there is no core. The level range set here equals setLevelWindow() with offset 0.
void adjust(qvAmpPanel& panel)
{
    if (qelGraph* graph = analyser(panel).graph()) {
        graph->setUnitX("Hz", 0);
        graph->setUnitY("dB", 0);
        graph->minX[0] = 1.0f;
        graph->maxX[0] = panel.m_pCore != nullptr ? 0.5f * panel.m_pCore->getSampleRate() : 22050.0f;
        graph->minY[0] = -96.0f;
        graph->maxY[0] = 0.0f;
        graph->templateStale = true;
    }
    // Not part of this panel.
    if (wxWindow* stereo = panel.FindWindow(XRCID("IDS_STEREODIFF"))) stereo->Destroy();
}

const qvPanelHooks kHooks{&afterSlider, &command, &adjust, &refresh};

qvAmpPanelSpec analyserSpec()
{
    return effect("utl_fanalyzer", "IDS_UTL_FANALYZER_GUI", "utl_fanalyzer_background.jpg", kRows)
        .hooks(&kHooks)
        .buttonsMask(43);
}

const qvAmpPanelSpec kSpec = analyserSpec();

}  // namespace

utl_fanalyzer_gui::utl_fanalyzer_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                                     const wxPoint& position)
    : qvPollingPanel(kSpec, editor, module, engine, position)
{
}

qelGraph* utl_fanalyzer_gui::graph() const { return dynamic_cast<qelGraph*>(rowWindow(kGraph)); }

// The base call comes first because it creates the controls that tick() looks up. A timer failure
// is only logged; the return value still reports the skin's loading alone.
bool utl_fanalyzer_gui::OnCreatePanelAndControls()
{
    const bool loaded = qvAmpPanel::OnCreatePanelAndControls();
    // Without the timer the panel shows no live curve.
    if (!startPolling(kTimerId, kTickMs, false)) QELC_LOG(QLS_ERROR, "Could not start timer");
    return loaded;
}

void utl_fanalyzer_gui::OnPoll(wxTimerEvent&) { tick(); }

// A disabled module, or a missing or disabled graph, holds the count at 14, so analysis resumes on
// the 14th good tick, about 700 ms later. A null plot therefore never gets past the return below,
// and the later code can use it unchecked.
void utl_fanalyzer_gui::tick()
{
    qelGraph* plot = graph();
    if (!moduleEnabled()) countdown = 15;
    countdown = (plot != nullptr && plot->IsEnabled() ? countdown : 15) - 1;
    if (countdown > 0 || analysing) return;
    // Set for the length of the analysis, so that a tick arriving in the middle of it returns
    // early instead of overwriting the samples in use.
    analysing = true;
    paramFromCore(135, spectrum.samples(), qvAnalyserLevels::kPoints);
    // One line per analysis, however many samples a bad stream brings.
    const int cleaned = spectrum.analyse();
    if (cleaned > 0) QELC_LOG(QLS_BUG, "%d samples cleaned", cleaned);
    spectrum.updateDisplay(pressed(*this, kMean));
    // The range is set again at each analysis, so a changed sample rate shows up at once. Without
    // a core the previous maximum stays.
    plot->minX[0] = 1.0f;
    plot->maxX[0] = m_pCore != nullptr ? 0.5f * m_pCore->getSampleRate() : plot->maxX[0];
    plot->templateStale = true;
    // Set 0 is filled or emptied with REFRESH_NONE because the single refresh further down covers
    // both cases.
    if (pressed(*this, kRealtime))
        plot->setData(spectrum.display(), qvAnalyserLevels::kBins, REFRESH_NONE, 0, *wxBLACK, 0);
    else
        hide(*plot, 0, REFRESH_NONE);
    plot->refresh(REFRESH_LATER);
    ++analyses;
    analysing = false;
    // A count of 1 reaches 0 on the very next tick, 50 ms on; 10 gives the 500 ms of slow mode.
    countdown = pressed(*this, kSlow) ? 10 : 1;
}

const qvAmpPanelSpec& qvAnalyserPanelSpec() { return kSpec; }

void qvRegisterAnalyserPanel() { qelRegisterModulePanel<utl_fanalyzer_gui>("utl_fanalyzer"); }
