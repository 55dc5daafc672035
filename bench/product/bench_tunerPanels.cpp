// One timer tick of the tuner and six-string tuner panels on their real
// modules and the generated skin, against their 100 ms tick: the tuner with a
// clear, steady A (both displays faded, needle, ten boxes and two note names
// drawn), the six-string tuner with every string sounding (six bands and six
// labels). Needs a display: run it under xvfb-run.

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelFile/qelFolders.h"
#include "product/editor/QvKxGUI.h"
#include "product/engine/QvKxNative.h"
#include "product/panels/utl/qvUtilityPanels.h"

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

// Plays a sum of sines into a module: a second of audio in 512-sample blocks.
void play(qelcModuleCore<float, 0>* module, const std::vector<double>& hz)
{
    std::vector<float> x(512);
    qelSafeStorage<float> channel;
    for (int done = 0; done < 44100; done += 512) {
        for (int i = 0; i < 512; ++i) {
            double v = 0.0;
            for (double f : hz) v += 0.15 * std::sin(2 * M_PI * f * (done + i) / 44100.0);
            x[i] = static_cast<float>(v);
        }
        channel.attach(x.data(), 512);
        module->processSamples(&channel, 512, 1);
    }
    channel.attach(nullptr, 0);
}

struct Tuners {
    std::unique_ptr<QvKxNative_lux<float, 0>> engine;
    utl_tuner_gui* tuner = nullptr;
    utl_multi_tuner_gui* multi = nullptr;
    bool ok = false;

    Tuners()
    {
        static int argc = 1;
        static char name[] = "bench_product_tunerPanels";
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
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(780, 500));
        auto* editor = new BenchEditor(engine.get(), frame);
        editor->createPanel();
        frame->Show();
        tuner = open<utl_tuner_gui>(editor, "utl_tuner", 0, {440.0});
        multi = open<utl_multi_tuner_gui>(editor, "utl_multi_tuner", 230,
                                          {82.41, 110.0, 146.83, 196.0, 246.94, 329.63});
        ok = tuner != nullptr && multi != nullptr;
    }

    template <typename P>
    P* open(qelGenericGUI* editor, const char* module, int y, const std::vector<double>& hz)
    {
        qelcModuleCore<float, 0>* core = engine->createNewModule(module);
        if (core == nullptr) return nullptr;
        core->postCtor();
        core->prepare();
        auto* panel = new P(editor, core, engine.get(), wxPoint(0, y));
        panel->setUpPanel();
        panel->pollTimer()->Stop();
        core->setPanel(panel);
        play(core, hz);
        wxTheApp->ProcessPendingEvents();
        return panel;
    }
};

Tuners& tuners()
{
    static Tuners instance;
    return instance;
}

template <typename P>
void tick(P* panel)
{
    wxTimerEvent event(*panel->pollTimer());
    panel->OnPoll(event);
    panel->pollTimer()->Stop();
}

void BM_TunerTick(benchmark::State& state)
{
    Tuners& t = tuners();
    if (!t.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    tick(t.tuner);
    tick(t.tuner);
    for (auto _ : state) tick(t.tuner);
    state.counters["names"] = t.tuner->drawnName().empty() ? 0 : 1;
}
BENCHMARK(BM_TunerTick)->Unit(benchmark::kMicrosecond);

void BM_SixStringTunerTick(benchmark::State& state)
{
    Tuners& t = tuners();
    if (!t.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    for (auto _ : state) tick(t.multi);
}
BENCHMARK(BM_SixStringTunerTick)->Unit(benchmark::kMicrosecond);

}  // namespace
