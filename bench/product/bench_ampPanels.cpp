// The Cobalt panel's full refresh (ten knob reads, selector, fat switch, the
// enabling pass and the repaints it causes) against the 10 ms knob drag tick,
// on the real module and the generated skin, with the stale faces composed
// again as their paint handlers would. Needs a display: run it under xvfb-run. "Changing" alternates the module between two channels whose
// stored values differ, so every knob repaints; "Unchanged" refreshes a panel
// that already shows the module; "OneKnobSend" is one knob handler, the work
// of one drag tick. The eq8 panel (on a stand-in module answering every id)
// gives the frame's cost per scroll event and its 48-read refresh.

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelKnob/qelKnob.h"
#include "product/editor/QvKxGUI.h"
#include "product/engine/QvKxNative.h"
#include "product/panels/frame/qvAmpPanel.h"
#include "product/panels/fx/qvFxPanels.h"
#include "product/panels/tweak/tweakModuleDialog.h"

#include "bench/product/qvBenchEditor.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

#include <map>
#include <memory>

namespace {

// The eq8 module's answers for its panel: every id of the table, kept as written.
class Eq8Answers : public qelcModuleCore<float, 0> {
public:
    using qelcModuleCore<float, 0>::qelcModuleCore;
    const char* getName() override { return "eq8"; }
    int getCategory() override { return 5; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return 4; }
    char* OnGetPreset() override { return new char[4](); }
    bool OnParamToCore(int id, float f, int i, bool b) override
    {
        values[id] = {f, i, b};
        return true;
    }
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override
    {
        const auto it = values.find(id);
        if (it == values.end()) {
            f = 10.0f;  // within every knob's range
            i = 1;
            b = true;
            return true;
        }
        f = it->second.f;
        i = it->second.i;
        b = it->second.b;
        return true;
    }

private:
    struct Value {
        float f;
        int i;
        bool b;
    };
    std::map<int, Value> values;
};

struct CobaltFace {
    qvBenchEditorHost host{260};
    qelcModuleCore<float, 0>* cobalt = nullptr;
    qvAmpPanel* panel = nullptr;
    bool ok = false;

    CobaltFace()
    {
        qelGenericGUI* editor = host.editor;
        if (editor == nullptr) return;
        cobalt = host.engine->createNewModule("amp_harlundCobalt");
        cobalt->postCtor();
        cobalt->prepare();
        panel = new amp_harlundCobalt_gui(editor, cobalt, host.engine.get(), wxPoint(0, 0));
        panel->setUpPanel();
        // Ultra and crunch hold different values, so a channel change moves every knob.
        for (int channel : {180, 181}) {
            cobalt->paramToCore(channel, true);
            const float base = channel == 180 ? 2.0f : 7.0f;
            for (int id : {106, 107, 244, 245, 246}) cobalt->paramToCore(id, base + static_cast<float>(id % 3));
            cobalt->paramToCore(183, channel == 180);
        }
        eq8 = new Eq8Answers(host.engine.get());
        eq8->postCtor();
        eq8->prepare();
        eqPanel = new eq8_gui(editor, eq8, host.engine.get(), wxPoint(0, 192));
        eqPanel->setUpPanel();
        wxTheApp->ProcessPendingEvents();
        ok = true;
    }
    qelcModuleCore<float, 0>* eq8 = nullptr;
    qvAmpPanel* eqPanel = nullptr;
};

// What the paint handlers do for the controls the refresh marked stale: compose
// their faces (GTK paints from the frame clock, so the work is done here, in
// the measured loop).
void paintStale(wxWindow* panel)
{
    for (wxWindow* child : panel->GetChildren())
        if (auto* control = dynamic_cast<qelControl*>(child)) control->composeNow();
}

CobaltFace& face()
{
    static CobaltFace instance;
    return instance;
}

void BM_CobaltRefreshChanging(benchmark::State& state)
{
    CobaltFace& f = face();
    if (!f.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    bool ultra = false;
    for (auto _ : state) {
        ultra = !ultra;
        f.cobalt->paramToCore(ultra ? 180 : 181, true);
        f.panel->OnReflectPresetOnGUI();
        paintStale(f.panel);
    }
}
BENCHMARK(BM_CobaltRefreshChanging)->Unit(benchmark::kMicrosecond);

void BM_CobaltRefreshUnchanged(benchmark::State& state)
{
    CobaltFace& f = face();
    if (!f.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    for (auto _ : state) {
        f.panel->OnReflectPresetOnGUI();
        paintStale(f.panel);
    }
}
BENCHMARK(BM_CobaltRefreshUnchanged)->Unit(benchmark::kMicrosecond);

void BM_CobaltOneKnobSend(benchmark::State& state)
{
    CobaltFace& f = face();
    if (!f.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    auto* knob = dynamic_cast<qelControl*>(f.panel->FindWindow(XRCID("IDS_MASTER")));
    float v = 0.0f;
    for (auto _ : state) {
        v = v > 9.0f ? 0.0f : v + 0.37f;
        knob->setValue(v);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, knob->GetId());
        f.panel->GetEventHandler()->ProcessEvent(event);
        paintStale(f.panel);
    }
}
BENCHMARK(BM_CobaltOneKnobSend)->Unit(benchmark::kMicrosecond);

// The frame's cost per scroll event without the repaint: one gain knob of eq8.
void BM_Eq8ScrollEvent(benchmark::State& state)
{
    CobaltFace& f = face();
    if (!f.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    auto* knob = dynamic_cast<qelControl*>(f.eqPanel->FindWindow(XRCID("IDS_EQ3_DB")));
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, knob->GetId());
    for (auto _ : state) f.eqPanel->GetEventHandler()->ProcessEvent(event);
}
BENCHMARK(BM_Eq8ScrollEvent)->Unit(benchmark::kMicrosecond);

// eq8's refresh: 48 reads, the enabling pass and the stale faces composed.
void BM_Eq8Refresh(benchmark::State& state)
{
    CobaltFace& f = face();
    if (!f.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    for (auto _ : state) {
        f.eqPanel->OnReflectPresetOnGUI();
        paintStale(f.eqPanel);
    }
}
BENCHMARK(BM_Eq8Refresh)->Unit(benchmark::kMicrosecond);

// The tweak window over the Cobalt panel: building it and its first paint
// (the board picture loaded and every icon composed into it), against a hover
// repaint (the composed board drawn again with one frame and caption).
void BM_TweakWindowFirstPaint(benchmark::State& state)
{
    CobaltFace& f = face();
    if (!f.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    for (auto _ : state) {
        tweakModuleDialog window(f.panel, tweakModuleDialog::kWindowId, "Module Tweak GUI");
        benchmark::DoNotOptimize(window.renderPicture());
    }
}
BENCHMARK(BM_TweakWindowFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TweakWindowHoverRepaint(benchmark::State& state)
{
    CobaltFace& f = face();
    if (!f.ok) {
        state.SkipWithError("no display or skin");
        return;
    }
    tweakModuleDialog window(f.panel, tweakModuleDialog::kWindowId, "Module Tweak GUI");
    window.renderPicture();
    const TWEAK_PARAM& item = window.getItems().back();
    wxMouseEvent move(wxEVT_MOTION);
    move.m_x = item.x + 5;
    move.m_y = item.y + 5;
    window.GetEventHandler()->ProcessEvent(move);
    for (auto _ : state) benchmark::DoNotOptimize(window.renderPicture());
    state.counters["compositions"] = window.compositions();
}
BENCHMARK(BM_TweakWindowHoverRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
