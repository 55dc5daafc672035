// Editor window costs under Xvfb (run: xvfb-run -a -s "-screen 0 1280x1024x24" bench_product_editor):
// a knob drag step (value, face, paint) against the 10 ms drag tick, one edge-drag
// step over a 766 x 1024 rack, a rebuild with 16 cached panels, and how long
// createGUI holds the engine's lock with 8 modules against one 256-frame block, and
// the longest audio block and lock wait while the editor opens and closes 20 times.
#include "bench/plugins/qvBenchPacedAudio.h"
#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelKnob/qelKnob.h"
#include "primitives/qelMessage/qelMessage.h"
#include "product/editor/QvKxGUI.h"
#include "product/engine/QvKxNative.h"
#include "product/panels/frame/qvAmpPanel.h"
#include "product/panels/utl/utl_splitter_a_gui.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

int quietBox(int, const std::string&, const std::string&) { return QEL_MB_OK; }

void pump()
{
    for (int i = 0; i < 3; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

void writeOptions(int unitHeight)
{
    std::ofstream(g_resourceDirectory + "/options.ini")
        << "unit_height = " << unitHeight << "\nauto select cabs = false\n";
}

// The shipped engine and its editor in a frame; panels are the merge panel (a
// skin panel with knobs, a slider, a label and buttons).
struct Rack {
    explicit Rack(int unitHeight, int modules)
    {
        writeOptions(unitHeight);
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(800, 1100));
        frame->Show();
        engine = std::make_unique<QvKxNative_lux<float, 0>>(nullptr);
        engine->postCtor(-1, -1);
        engine->setNullPreset();
        for (int i = 0; i < modules; ++i) engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
        pump();
    }
    ~Rack()
    {
        if (editor != nullptr) editor->Destroy();
        frame->Destroy();
        pump();
        engine.reset();
    }
    void open()
    {
        editor = qelEditorOf(engine->createGUI(frame));
        pump();
    }
    qelModulePanel* panel(int i) { return dynamic_cast<qelModulePanel*>(engine->getModuleGUI(i, editor)); }

    wxFrame* frame = nullptr;
    std::unique_ptr<QvKxNative_lux<float, 0>> engine;
    qelGenericGUI* editor = nullptr;
};

void BM_KnobDragStep(benchmark::State& state)
{
    Rack rack(4, 1);
    rack.open();
    qelModulePanel* panel = rack.panel(0);
    qelControl* knob = dynamic_cast<qelControl*>(panel->FindWindow(XRCID("IDS_PAN_A")));
    if (knob == nullptr) {
        state.SkipWithError("no knob");
        return;
    }
    float v = 0.0f;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        v = v >= 100.0f ? 0.0f : v + 1.0f;
        knob->setValue(v);
        knob->composeNow();
        knob->Refresh(false);
        knob->Update();
    }
    const double step = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                        static_cast<double>(state.iterations());
    state.counters["percent_of_10ms_tick"] = step / 0.01 * 100.0;
}
BENCHMARK(BM_KnobDragStep)->Unit(benchmark::kMicrosecond);

void BM_EdgeDragStepFullRack(benchmark::State& state)
{
    Rack rack(16, 10);  // 766 x 1024
    rack.open();
    qelModulePanel* panel = rack.panel(2);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(10, 40));
    panel->OnMouseClick(down);
    int step = 0;
    for (auto _ : state) {
        wxMouseEvent move(wxEVT_MOTION);
        move.SetPosition(wxPoint(10, 40 + (step++ % 40) * 8 - 160));
        panel->OnMouseMove(move);
    }
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(wxPoint(10, 40));
    panel->OnMouseUp(up);
    state.counters["editor_height"] = rack.editor->GetSize().y;
}
BENCHMARK(BM_EdgeDragStepFullRack)->Unit(benchmark::kMicrosecond);

void BM_RebuildCachedPanels(benchmark::State& state)
{
    Rack rack(16, 16);
    rack.open();
    for (auto _ : state) rack.editor->refreshModuleConfiguration(true);
    state.counters["panels"] = rack.engine->getCurrentModuleNumber();
}
BENCHMARK(BM_RebuildCachedPanels)->Unit(benchmark::kMillisecond);

// The whole createGUI call runs under the engine's lock: its duration is the audio stall.
void BM_CreateGUILockHold8Modules(benchmark::State& state)
{
    Rack rack(12, 8);
    double held = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        rack.open();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        held += std::chrono::duration<double>(t1 - t0).count();
        state.PauseTiming();
        rack.editor->Destroy();
        rack.editor = nullptr;
        pump();
        state.ResumeTiming();
    }
    // One block of 256 frames at 44100 Hz lasts 5.8 ms.
    state.counters["blocks_of_256_stalled"] = held / static_cast<double>(state.iterations()) / (256.0 / 44100.0);
}
BENCHMARK(BM_CreateGUILockHold8Modules)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The standalone application's road: an audio thread runs the engine in 256-frame
// blocks at their real-time pace, with a program of eight amplifiers and their own
// panels, while the GUI thread opens the editor in a frame and closes it again, 20
// times; beside it an equally long stretch without editor activity. Counters in ms
// (qvBenchPacedAudio.h): the longest block and the longest lock wait inside it.
void BM_AudioBlockWhileEditorOpensAndCloses(benchmark::State& state)
{
    qvRegisterAmpPanels();
    Rack rack(12, 0);
    for (const std::string& name : qvbench::amplifierProgram())
        rack.engine->insertModuleLast(rack.engine->findFirstFromStock(name.c_str()));
    rack.engine->prepareProcessing();
    {
        qvbench::PacedAudio audio([&rack](float** in, float** out, int frames) {
            rack.engine->processReplacing32bit(in, out, frames);
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // fades and settling
        qvbench::measureBesideIdle(state, audio, [&] {
            for (auto _ : state) {
                for (int k = 0; k < 20; ++k) {
                    rack.open();
                    rack.editor->Destroy();
                    rack.editor = nullptr;
                    pump();
                }
            }
        });
    }
    state.counters["amplifiers"] = rack.engine->getCurrentModuleNumber();
    qelRegisterModulePanel<utl_splitter_merge_gui>("amp_harlundBasalt");
}
BENCHMARK(BM_AudioBlockWhileEditorOpensAndCloses)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    const std::string shared = (std::filesystem::temp_directory_path() / "quovane-bench-editor").string();
    std::filesystem::remove_all(shared);
    std::filesystem::create_directories(shared);
    setenv("QUOVANE_SHARED_DIR", shared.c_str(), 1);
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) return 2;
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    qelSetupSharedRoot("Quovane LUX", "Harlund Electronics");
    qelSetupResourceRootShared("");
    qelCopyFactoryContent(QUOVANE_SHARE_DIR, g_sharedDirectory);
    qvInstallEditorGui();
    qelSetMessageHandler(&quietBox);
    qelRegisterModulePanel<utl_splitter_merge_gui>("amp_harlundBasalt");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxEntryCleanup();
    std::filesystem::remove_all(shared);
    return 0;
}
