// The frequency analyser's panel: every 50 ms (every 500 ms in slow mode) the
// newest 4096 samples of the left channel become a spectrum on the skin's
// graph; the axis warp, the level window, three held curves, a running mean
// and the live curve's visibility are the user's.
#pragma once

#include "product/panels/utl/qvAnalyserLevels.h"
#include "product/panels/utl/qvUtilityPanels.h"

class qelGraph;

class utl_fanalyzer_gui : public qvPollingPanel {
public:
    static constexpr int kTimerId = 100;
    static constexpr int kTickMs = 50;

    utl_fanalyzer_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                      const wxPoint& position);

    bool OnCreatePanelAndControls() override;
    void OnPoll(wxTimerEvent& event) override;
    // One timer tick.
    void tick();

    qelGraph* graph() const;
    const qvAnalyserLevels& analysis() const { return spectrum; }
    qvAnalyserLevels& analysis() { return spectrum; }
    // Ticks left until the next analysis, and analyses run so far.
    int ticksToAnalysis() const { return countdown; }
    int analysesRun() const { return analyses; }

private:
    qvAnalyserLevels spectrum;
    int countdown = 30;
    int analyses = 0;
    bool analysing = false;
};

const qvAmpPanelSpec& qvAnalyserPanelSpec();
void qvRegisterAnalyserPanel();
