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

struct Tuners {
    qvBenchEditorHost host{500};
    utl_tuner_gui* tuner = nullptr;
    utl_multi_tuner_gui* multi = nullptr;
    bool ok = false;

    Tuners()
    {
        qelGenericGUI* editor = host.editor;
        if (editor == nullptr) return;
        tuner = open<utl_tuner_gui>(editor, "utl_tuner", 0, {440.0});
        multi = open<utl_multi_tuner_gui>(editor, "utl_multi_tuner", 230,
                                          {82.41, 110.0, 146.83, 196.0, 246.94, 329.63});
        ok = tuner != nullptr && multi != nullptr;
    }

    template <typename P>
    P* open(qelGenericGUI* editor, const char* module, int y, const std::vector<double>& hz)
    {
        qelcModuleCore<float, 0>* core = host.engine->createNewModule(module);
        if (core == nullptr) return nullptr;
        core->postCtor();
        core->prepare();
        auto* panel = new P(editor, core, host.engine.get(), wxPoint(0, y));
        panel->setUpPanel();
        panel->pollTimer()->Stop();
        core->setPanel(panel);
        std::vector<std::pair<double, double>> tones;
        for (double f : hz) tones.emplace_back(f, 0.15);
        qvBenchPlaySines(core, tones);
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
