// One measurement of the frequency-response and distortion views on a
// pass-through module, the plot's recomposition included, against one frame
// tick (16 ms); the frequency-response view on the Cobalt amplifier; and the
// impulse-response export of the Basalt amplifier in the
// 32-bit and the 64-bit engine. Run under xvfb-run.
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelModeling/views/TweakModuleFrequencyResponse.h"
#include "primitives/qelModeling/views/TweakModuleIR.h"
#include "primitives/qelModeling/views/TweakModuleThdAnalysis.h"
#include "product/engine/QvKxNative.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <memory>

namespace {

// Stub module with a four-byte preset and no parameters: both parameter calls return false, and
// OnSetPreset accepts its data without reading it.
template <typename T, int Q>
class PassThrough : public qelcModuleCore<T, Q> {
public:
    using qelcModuleCore<T, Q>::qelcModuleCore;
    const char* getName() override { return "pass"; }
    int getCategory() override { return 5; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return 4; }
    // The length must agree with OnGetPresetSize. The parentheses zero the bytes, and the class
    // keeps no pointer, so the array passes to the caller.
    char* OnGetPreset() override { return new char[4](); }
    bool OnParamToCore(int, float, int, bool) override { return false; }
    bool OnParamFromCore(int, float&, int&, bool&) override { return false; }
};

// Starts wxWidgets without entering its main loop. If wxEntryStart fails, ok stays false and frame
// stays null, so the benchmarks test ok before they use the frame.
struct Display {
    wxFrame* frame = nullptr;
    bool ok = false;
    Display()
    {
        // wxEntryStart takes argc by reference and a writable argv; static storage keeps both
        // valid for as long as the application object may refer to them.
        static int argc = 1;
        static char name[] = "bench_qelModeling_views";
        static char* argv[] = {name, nullptr};
        // Must precede wxEntryStart, which uses the application instance it finds.
        wxApp::SetInstance(new wxApp());
        if (!wxEntryStart(argc, argv)) return;
        wxTheApp->CallOnInit();
        wxInitAllImageHandlers();
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        frame = new wxFrame(nullptr, wxID_ANY, "bench");
        frame->Show();
        ok = true;
    }
};

// Built on the first call and shared from then on, since the library calls a benchmark function
// several times and the toolkit should start once. A failed start is remembered too and not tried
// again.
Display& display()
{
    static Display d;
    return d;
}

template <typename View>
void measureWithPlot(benchmark::State& state)
{
    if (!display().ok) {
        state.SkipWithError("no display");
        return;
    }
    // The order of declaration matters: the view is destroyed first, then the module, then the
    // engine whose pointer the module was given.
    QvKxNative_lux<float, 0> engine(nullptr);
    PassThrough<float, 0> module(&engine);
    View view(display().frame);
    for (auto _ : state) {
        view.set(&module);
        // No event loop runs here to deliver paint events, so the plot is composed by this direct
        // call, inside the timed part.
        view.graph()->composeNow();
    }
}

void BM_FrequencyResponseRun(benchmark::State& state) { measureWithPlot<TweakModuleFrequencyResponse>(state); }
void BM_DistortionRun(benchmark::State& state) { measureWithPlot<TweakModuleThdAnalysis>(state); }
BENCHMARK(BM_FrequencyResponseRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistortionRun)->Unit(benchmark::kMillisecond);

// The frequency-response view's measurement of the Cobalt amplifier, settled
// as the engine settles a module it inserts, with the plot.
void BM_CobaltFrequencyResponse(benchmark::State& state)
{
    if (!display().ok) {
        state.SkipWithError("no display");
        return;
    }
    QvKxNative_lux<float, 0> engine(nullptr);
    engine.LoadModuleCoreList();
    engine.setExternalSampleRate(44100.0f);
    // Owned here and declared after the engine, so the module is deleted while its engine still
    // exists.
    std::unique_ptr<qelcModuleCore<float, 0>> cobalt(engine.createNewModule("amp_harlundCobalt"));
    cobalt->postCtor();
    cobalt->prepareDetached();
    TweakModuleFrequencyResponse view(display().frame);
    for (auto _ : state) {
        view.set(cobalt.get());
        view.graph()->composeNow();
    }
}
BENCHMARK(BM_CobaltFrequencyResponse)->Unit(benchmark::kMillisecond);

template <typename T, int Q>
void BM_BasaltImpulseExport(benchmark::State& state)
{
    if (!display().ok) {
        state.SkipWithError("no display");
        return;
    }
    QvKxNative_lux<T, Q> engine(nullptr);
    engine.LoadModuleCoreList();
    engine.setExternalSampleRate(44100.0f);
    std::unique_ptr<qelcModuleCore<T, Q>> basalt(engine.createNewModule("amp_harlundBasalt"));
    basalt->postCtor();
    basalt->prepare();
    TweakModuleIR view(display().frame);
    // Done once, outside the loop, so only getIR and the release of its array are timed.
    view.set(basalt.get());
    // Declared outside the loop because the counter below reads the last pass's value.
    int frames = 0;
    for (auto _ : state) {
        int channels = 0;
        std::unique_ptr<float[]> ir(view.getIR(frames, channels));
        benchmark::DoNotOptimize(ir.get());
    }
    // Reports the module's own rate, not the 44100 given to the engine. Dividing frames by rate
    // gives the response's length in seconds.
    state.counters["rate"] = basalt->getSampleRate();
    state.counters["frames"] = frames;
}
BENCHMARK_TEMPLATE(BM_BasaltImpulseExport, float, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_BasaltImpulseExport, double, 1)->Unit(benchmark::kMillisecond);

}  // namespace
