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

class BenchEditor : public qelGenericGUI {
public:
    BenchEditor(Zed_miscNativeAccess* engine, wxWindow* parent) : qelGenericGUI(engine, parent) {}
    bool OnCreatePanel() override
    {
        return Create(m_pParentWindow, wxID_ANY, wxPoint(0, 0), wxSize(766, 700), wxTAB_TRAVERSAL | wxNO_BORDER);
    }
    void OnRefreshGUI() override {}
};

struct Analyser {
    std::unique_ptr<QvKxNative_lux<float, 0>> engine;
    utl_fanalyzer_gui* panel = nullptr;
    bool ok = false;

    Analyser()
    {
        static int argc = 1;
        static char name[] = "bench_product_analyserPanel";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp());
        if (!wxEntryStart(argc, argv)) return;
        wxTheApp->CallOnInit();
        wxInitAllImageHandlers();
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        qvInstallEditorGui();
        if (!wxXmlResource::Get()->Load(wxString(QUOVANE_SHARE_DIR) + "/skins/QuovaneKx.xrc")) return;
        engine = std::make_unique<QvKxNative_lux<float, 0>>(nullptr);
        engine->LoadModuleCoreList();
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(780, 300));
        auto* editor = new BenchEditor(engine.get(), frame);
        editor->createPanel();
        frame->Show();
        qelcModuleCore<float, 0>* core = engine->createNewModule("utl_fanalyzer");
        if (core == nullptr) return;
        core->postCtor();
        core->prepare();
        core->paramToCore(137, false);  // an analysis on every tick
        panel = new utl_fanalyzer_gui(editor, core, engine.get(), wxPoint(0, 0));
        panel->setUpPanel();
        panel->pollTimer()->Stop();
        // A second of a two-tone signal in 512-sample blocks.
        std::vector<float> x(512);
        qelSafeStorage<float> channel;
        for (int done = 0; done < 44100; done += 512) {
            for (int i = 0; i < 512; ++i)
                x[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 220.0 * (done + i) / 44100.0) +
                                          0.1 * std::sin(2 * M_PI * 3000.0 * (done + i) / 44100.0));
            channel.attach(x.data(), 512);
            core->processSamples(&channel, 512, 1);
        }
        channel.attach(nullptr, 0);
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
    qvSpectrumAnalysis& spectrum = a.panel->analysis();
    std::vector<float> block(qvSpectrumAnalysis::kPoints);
    a.panel->paramFromCore(135, block.data(), qvSpectrumAnalysis::kPoints);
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
