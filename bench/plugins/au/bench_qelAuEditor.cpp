// The Audio Unit as a host loads it (QuovaneAU.so through dlopen, its effect and
// view entries only; the engine the effect publishes is used to lay out the
// program), with a program of eight amplifiers: an audio thread renders at
// real-time pace while the host creates the view in an X11 window of its own and
// closes it again, 20 times; beside it an equally long stretch without editor
// activity. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x1024x24" env GDK_BACKEND=x11 bench_qelAuEditor
// QUOVANE_SCREENSHOT_DIR, when set, receives a picture of the last opened editor.
#include "bench/plugins/qvBenchPacedAudio.h"
#include "platform/au/qelAuTypes.h"
#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"

#include <benchmark/benchmark.h>

// After the benchmark header: Xlib defines macros that clash with other names.
#include "tests/support/qvX11Host.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kMaker = qelFourCC("Qlsx");
constexpr AudioUnitPropertyID kEngineProperty = 0x1A45FFE9;

ComponentEntryProc gEffectEntry = nullptr;
ComponentEntryProc gViewEntry = nullptr;

// Instance records live as long as the process: a view may ask a closed effect.
ComponentInstance newRecord(ComponentEntryProc entry, uint32_t type, uint32_t subtype)
{
    static std::vector<std::unique_ptr<ComponentInstanceRecord>> records;
    records.push_back(std::make_unique<ComponentInstanceRecord>());
    ComponentInstance ci = records.back().get();
    ci->entry = entry;
    ci->description = ComponentDescription{type, subtype, kMaker, 0, 0};
    return ci;
}

// The host's input for the render call: the audio thread's current block.
struct Feed {
    float** planes = nullptr;
    static OSStatus pull(void* self, AudioUnitRenderActionFlags*, uint32_t, uint32_t frames, AudioBufferList* io)
    {
        const auto* feed = static_cast<const Feed*>(self);
        for (uint32_t c = 0; c < io->mNumberBuffers && c < 2; ++c)
            std::memcpy(io->mBuffers[c].mData, feed->planes[c], frames * sizeof(float));
        return noErr;
    }
};

void idle(ComponentInstance view, int times)
{
    for (int i = 0; i < times; ++i) {
        AudioUnitViewIdle(view);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void AuEditorOpenCloseWhileAudioRuns(benchmark::State& state)
{
    qvtest::X11Host window;
    if (window.display == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    ComponentInstance effect = newRecord(gEffectEntry, qelFourCC("aumf"), qelFourCC("TQ3a"));
    if (qelComponentOpen(effect) != noErr) {
        state.SkipWithError("the effect did not open");
        return;
    }
    const AudioStreamFormat format{qvbench::PacedAudio::kRate, 2, 0};
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        AudioUnitSetProperty(effect, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
    Feed feed;
    const AURenderCallbackStruct cb{&Feed::pull, &feed};
    AudioUnitSetProperty(effect, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb);
    Zed_miscNativeAccess* engine = nullptr;
    uint32_t size = sizeof engine;
    AudioUnitGetProperty(effect, kEngineProperty, kAudioUnitScope_Global, 0, &engine, &size);
    if (engine == nullptr) {
        state.SkipWithError("the effect published no engine");
        return;
    }
    for (const std::string& name : qvbench::amplifierProgram()) engine->insertModuleLast(engine->findFirstFromStock(name.c_str()));
    if (engine->getCurrentModuleNumber() != static_cast<int>(qvbench::amplifierProgram().size())) {
        state.SkipWithError("the program of amplifiers did not load");
        return;
    }
    if (AudioUnitInitialize(effect) != noErr) {
        state.SkipWithError("the effect did not initialise");
        return;
    }

    {
        qvbench::PacedAudio audio([effect, &feed](float** in, float** out, int frames) {
            feed.planes = in;
            AudioBufferListStorage<2> io;
            for (int c = 0; c < 2; ++c) io.mBuffers[c] = AudioBuffer{1, static_cast<uint32_t>(frames) * 4u, out[c]};
            AudioUnitRenderActionFlags flags = 0;
            AudioUnitRender(effect, &flags, 0, static_cast<uint32_t>(frames), &io.list());
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // fades and settling
        qvbench::measureBesideIdle(state, audio, [&] {
            for (auto _ : state) {
                for (int k = 0; k < 20; ++k) {
                    ComponentInstance view = newRecord(gViewEntry, qelFourCC("auvw"), qelFourCC("TQ3b"));
                    if (qelComponentOpen(view) != noErr ||
                        AudioUnitViewCreate(view, effect, window.window, 0.0f, 0.0f) != noErr) {
                        state.SkipWithError("the view was not created");
                        break;
                    }
                    idle(view, 5);
                    if (k == 19) {
                        if (const char* dir = std::getenv("QUOVANE_SCREENSHOT_DIR"))
                            window.savePng(window.window, std::string(dir) + "/bench_au_editor.png");
                    }
                    qelComponentClose(view);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        });
    }
    state.counters["amplifiers"] = static_cast<double>(engine->getCurrentModuleNumber());
    AudioUnitUninitialize(effect);
    qelComponentClose(effect);
}
BENCHMARK(AuEditorOpenCloseWhileAudioRuns)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The plug-in's folders under a private temporary folder, with a tall editor
    // (every amplifier's panel in view) and no cabinet added beside amplifiers.
    char pattern[] = "/tmp/quovane-bench-au-editor-XXXXXX";
    const char* shared = mkdtemp(pattern);
    if (shared == nullptr) return 2;
    setenv("QUOVANE_SHARED_DIR", shared, 1);
    std::ofstream(std::string(shared) + "/options.ini") << "unit_height = 12\nauto select cabs = false\n";
    void* plugin = dlopen(QUOVANE_AU_SO, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) return 2;
    gEffectEntry = reinterpret_cast<ComponentEntryProc>(dlsym(plugin, "qelAuWrapperEntry"));
    gViewEntry = reinterpret_cast<ComponentEntryProc>(dlsym(plugin, "qelAuWrapperViewEntry"));
    if (gEffectEntry == nullptr || gViewEntry == nullptr) return 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(shared);
    return 0;
}
