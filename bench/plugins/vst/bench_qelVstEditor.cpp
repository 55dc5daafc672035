// The VST 2 plug-in as a host loads it (QuovaneVST.so through dlopen, its entry
// and its dispatcher only), with a program of eight amplifiers: an audio thread
// calls processReplacing at real-time pace while the host opens its editor in an
// X11 window of its own and closes it again, 20 times; beside it an equally long
// stretch without editor activity. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x1024x24" env GDK_BACKEND=x11 bench_qelVstEditor
// QUOVANE_SCREENSHOT_DIR, when set, receives a picture of the last opened editor.
#include "bench/plugins/qvBenchBlob.h"
#include "bench/plugins/qvBenchPacedAudio.h"
#include "platform/vst2/qelVst2.h"

#include <benchmark/benchmark.h>

// After the benchmark header: Xlib defines macros that clash with other names.
#include "tests/support/qvX11Host.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterSizeWindow) return 1;
    return 0;
}

intptr_t call(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
              float opt = 0.0f)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::vector<char> chunkOf(AEffect* effect)
{
    void* data = nullptr;
    const intptr_t size = call(effect, effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    return std::vector<char>(static_cast<const char*>(data), static_cast<const char*>(data) + size);
}

void storeLe32(char* at, int32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff);
}

using qvbench::kBlobHeader;
using qvbench::kMapCountAt;
using qvbench::kSectionHeader;
using qvbench::modulesOf;

// The plug-in's own header, no map, and one section per amplifier holding only
// the block header (enabled, stereo): each amplifier loads its defaults.
std::vector<char> amplifierChunk(const std::vector<char>& own)
{
    std::vector<char> blob(own.begin(), own.begin() + kBlobHeader);
    storeLe32(blob.data() + kMapCountAt, 0);
    for (const std::string& name : qvbench::amplifierProgram()) {
        char section[kSectionHeader + 8] = {};
        std::strncpy(section, name.c_str(), 31);
        storeLe32(section + 32, 8);
        storeLe32(section + 36, 8);
        storeLe32(section + 40, 2006);
        storeLe32(section + 44, 0);
        blob.insert(blob.end(), section, section + sizeof section);
    }
    return blob;
}

void idle(AEffect* effect, int times)
{
    for (int i = 0; i < times; ++i) {
        call(effect, effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void VstEditorOpenCloseWhileAudioRuns(benchmark::State& state)
{
    void* library = dlopen(QUOVANE_VST_SO, RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr ? reinterpret_cast<VstPluginEntry>(dlsym(library, "VSTPluginMain")) : nullptr;
    AEffect* effect = entry != nullptr ? entry(&host) : nullptr;
    if (effect == nullptr) {
        state.SkipWithError("QuovaneVST.so gave no effect");
        return;
    }
    qvtest::X11Host window;
    if (window.display == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    call(effect, effOpen);
    call(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(qvbench::PacedAudio::kRate));
    call(effect, effSetBlockSize, 0, qvbench::PacedAudio::kFrames);
    std::vector<char> program = amplifierChunk(chunkOf(effect));
    call(effect, effSetChunk, 0, static_cast<intptr_t>(program.size()), program.data());
    const std::vector<std::string> loaded = modulesOf(chunkOf(effect));
    if (loaded != qvbench::amplifierProgram()) {
        state.SkipWithError("the program of amplifiers did not load");
        return;
    }
    call(effect, effMainsChanged, 0, 1);
    call(effect, effStartProcess);

    {
        qvbench::PacedAudio audio(
            [effect](float** in, float** out, int frames) { effect->processReplacing(effect, in, out, frames); });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // fades and settling
        auto* hostWindow = reinterpret_cast<void*>(static_cast<uintptr_t>(window.window));
        qvbench::measureBesideIdle(state, audio, [&] {
            for (auto _ : state) {
                for (int k = 0; k < 20; ++k) {
                    if (call(effect, effEditOpen, 0, 0, hostWindow) != 1) {
                        state.SkipWithError("effEditOpen refused");
                        break;
                    }
                    idle(effect, 5);
                    if (k == 19) {
                        if (const char* dir = std::getenv("QUOVANE_SCREENSHOT_DIR"))
                            window.savePng(window.window, std::string(dir) + "/bench_vst_editor.png");
                    }
                    call(effect, effEditClose);
                    idle(effect, 2);
                }
            }
        }, false);  // QuovaneVST.so is a bridge: the engine's lock is in its helper process
    }
    state.counters["amplifiers"] = static_cast<double>(loaded.size());
    call(effect, effMainsChanged, 0, 0);
    call(effect, effClose);
}
BENCHMARK(VstEditorOpenCloseWhileAudioRuns)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The plug-in's folders under a private temporary folder, with a tall editor
    // (every amplifier's panel in view) and no cabinet added beside amplifiers.
    char pattern[] = "/tmp/quovane-bench-vst-editor-XXXXXX";
    const char* shared = mkdtemp(pattern);
    if (shared == nullptr) return 2;
    setenv("QUOVANE_SHARED_DIR", shared, 1);
    std::ofstream(std::string(shared) + "/options.ini") << "unit_height = 12\nauto select cabs = false\n";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(shared);
    return 0;
}
