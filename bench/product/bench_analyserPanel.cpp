// The frequency analyser panel's analysis on the real module and the generated
// skin, against its 50 ms tick: the analysis alone (cleaning, Hann window,
// 4096-point transform, 2048 logarithms, the display curve) and one whole
// analysing tick (the block read from the module, the analysis, the graph's
// copy of the curve and its repaint request). Needs a display: run it under
// xvfb-run.

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelGraph/qelGraph.h"
#include "product/editor/QvKxGUI.h"
#include "product/engine/QvKxNative.h"
#include "product/panels/utl/utl_fanalyzer_gui.h"

#include "bench/product/qvBenchEditor.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct Analyser {
    qvBenchEditorHost host{300};
    utl_fanalyzer_gui* panel = nullptr;
    bool ok = false;

    Analyser()
    {
        qelGenericGUI* editor = host.editor;
        if (editor == nullptr) return;
        qelcModuleCore<float, 0>* core = host.engine->createNewModule("utl_fanalyzer");
        if (core == nullptr) return;
        core->postCtor();
        core->prepare();
        core->paramToCore(137, false);  // an analysis on every tick
        panel = new utl_fanalyzer_gui(editor, core, host.engine.get(), wxPoint(0, 0));
        panel->setUpPanel();
        panel->pollTimer()->Stop();
        qvBenchPlaySines(core, {{220.0, 0.5}, {3000.0, 0.1}});
        wxTheApp->ProcessPendingEvents();
        ok = panel->graph() != nullptr;
    }
};

Analyser& analyser()
{
    static Analyser instance;
    return instance;
}

void BM_AnalyserAnalysis(benchmark::State& state)
{
    Analyser& a = analyser();
    if (!a.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    qvAnalyserLevels& spectrum = a.panel->analysis();
    std::vector<float> block(qvAnalyserLevels::kPoints);
    a.panel->paramFromCore(135, block.data(), qvAnalyserLevels::kPoints);
    for (auto _ : state) {
        std::copy(block.begin(), block.end(), spectrum.samples());
        spectrum.analyse();
        spectrum.updateDisplay(false);
        benchmark::DoNotOptimize(spectrum.display());
    }
}
BENCHMARK(BM_AnalyserAnalysis)->Unit(benchmark::kMicrosecond);

void BM_AnalyserTick(benchmark::State& state)
{
    Analyser& a = analyser();
    if (!a.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    // Past the first countdown: every tick analyses from here on.
    while (a.panel->analysesRun() == 0) a.panel->tick();
    const int before = a.panel->analysesRun();
    for (auto _ : state) a.panel->tick();
    state.counters["analyses"] = benchmark::Counter(a.panel->analysesRun() - before, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AnalyserTick)->Unit(benchmark::kMicrosecond);

}  // namespace
