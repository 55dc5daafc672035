// The Cobalt panel's full refresh (ten knob reads, selector, fat switch, the
// enabling pass and the repaints it causes) against the 10 ms knob drag tick,
// on the real module and the generated skin, with the stale faces composed
// again as their paint handlers would. Needs a display: run it under xvfb-run. "Changing" alternates the module between two channels whose
// stored values differ, so every knob repaints; "Unchanged" refreshes a panel
// that already shows the module; "OneKnobSend" is one knob handler, the work
// of one drag tick.

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelKnob/qelKnob.h"
#include "product/QvKxGUI.h"
#include "product/QvKxNative.h"
#include "product/qvAmpPanel.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

#include <memory>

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

struct CobaltFace {
    std::unique_ptr<QvKxNative_lux<float, 0>> engine;
    qelcModuleCore<float, 0>* cobalt = nullptr;
    qvAmpPanel* panel = nullptr;
    bool ok = false;

    CobaltFace()
    {
        static int argc = 1;
        static char name[] = "bench_product_panels";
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
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(780, 260));
        auto* editor = new BenchEditor(engine.get(), frame);
        editor->createPanel();
        frame->Show();
        cobalt = engine->createNewModule("amp_harlundCobalt");
        cobalt->postCtor();
        cobalt->prepare();
        panel = new amp_harlundCobalt_gui(editor, cobalt, engine.get(), wxPoint(0, 0));
        panel->setUpPanel();
        // Ultra and crunch hold different values, so a channel change moves every knob.
        for (int channel : {180, 181}) {
            cobalt->paramToCore(channel, true);
            const float base = channel == 180 ? 2.0f : 7.0f;
            for (int id : {106, 107, 244, 245, 246}) cobalt->paramToCore(id, base + static_cast<float>(id % 3));
            cobalt->paramToCore(183, channel == 180);
        }
        wxTheApp->ProcessPendingEvents();
        ok = true;
    }
};

// What the paint handlers do for the controls the refresh marked stale: compose
// their faces (GTK paints from the frame clock, so the work is done here, in
// the measured loop).
void paintStale(wxWindow* panel)
{
    for (wxWindow* child : panel->GetChildren())
        if (auto* control = wxDynamicCast(child, qelControl)) control->composeNow();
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
    auto* knob = wxDynamicCast(f.panel->FindWindow(XRCID("IDS_MASTER")), qelControl);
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

}  // namespace
