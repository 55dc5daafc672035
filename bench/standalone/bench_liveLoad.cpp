// PortAudio's own load measurement of the live stream on a dummy JACK server at
// 256 frames: Basalt + Cobalt in the 32-bit engine and Basalt in the 64-bit engine,
// each fed a sine and reported beside the 95 % overload guard of the callback.
#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"
#include "standalone/liveAudio.h"
#include "standalone/qelFormatWrapperLive.h"
#include "tests/standalone/qvJack.h"
#include "tests/support/qvTest.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// One JACK server and one shared folder for the whole program.
struct Environment {
    Environment()
    {
        ::setenv("QUOVANE_SHARED_DIR", shared.path().c_str(), 1);
        server = std::make_unique<qvtest::JackServer>();
    }
    qvtest::TempDir shared;
    // Declared after the folder, so the server is destroyed while the folder still exists.
    std::unique_ptr<qvtest::JackServer> server;
};

Environment& environment()
{
    static Environment env;
    return env;
}

// Runs one chain in a live stream and reports its load; an empty chain measures the engine and
// stream alone.
void liveLoad(benchmark::State& state, bool highQuality, std::vector<const char*> chain)
{
    Environment& env = environment();
    if (!env.server->ok()) {
        state.SkipWithError("jackd did not start");
        return;
    }
    // Written before the engine is created. The 32-bit case writes an empty file, so that
    // "qualitymode=on" from an earlier run does not linger in the shared folder.
    qvtest::writeFile(env.shared.file("options.ini"),
                      highQuality ? std::vector<unsigned char>{'q', 'u', 'a', 'l', 'i', 't', 'y', 'm', 'o', 'd', 'e', '=',
                                                               'o', 'n', '\n'}
                                  : std::vector<unsigned char>{});
    qelFormatWrapperLive wrapper;
    createOurNativePlug(&wrapper);
    Zed_miscNativeAccess& engine = *wrapper.getCurrentEngine();
    engine.setNullPreset();
    // Modules are appended one by one, so the vector's order is the order of the chain.
    for (const char* name : chain) engine.insertModuleLast(engine.findFirstFromStock(name));
    Pa_Initialize();
    // The callback receives this block as its user data, so it must stay alive until the stream is
    // closed.
    qelLiveCallbackBlock block;
    block.wrapper = &wrapper;
    block.processingChannels = 2;
    block.streamInputChannels = 2;
    block.streamOutputChannels = 2;
    wrapper.setExternalSampleRate(44100.0f);
    wrapper.setChannels(2);
    wrapper.setMaximumBlockSize(256);
    wrapper.prepareProcessing();
    PaStreamParameters in = {};
    in.device = 0;
    in.channelCount = 2;
    // Non-interleaved means PortAudio passes an array of channel pointers instead of one mixed
    // buffer.
    in.sampleFormat = paFloat32 | paNonInterleaved;
    PaStreamParameters out = in;
    PaStream* stream = nullptr;
    // The block size is left to PortAudio and the host.
    if (Pa_OpenStream(&stream, &in, &out, 44100.0, paFramesPerBufferUnspecified, paClipOff | paDitherOff,
                      &paCallback, &block) != paNoError) {
        state.SkipWithError("stream did not open");
    } else {
        // The stream handle exists only after opening, and is stored before the start so that the
        // first callback already finds it.
        block.stream = stream;
        Pa_StartStream(stream);
        // A silent block leaves the chain idle: feed a guitar-level sine.
        qvtest::JackProbe probe;
        probe.connectTo("PortAudio", 2);
        probe.setSine(0, 0.1, 220.0);
        probe.setSine(1, 0.1, 220.0);
        // Half a second of sound passes before the timed iterations begin.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double load = 0.0;
        for (auto _ : state) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            // PortAudio returns a fraction, so 0.19 becomes 19 %. Each iteration overwrites the
            // value, and the last one is reported.
            load = Pa_GetStreamCpuLoad(stream) * 100.0;
        }
        state.counters["modules"] = engine.getCurrentModuleNumber();
        state.counters["load_percent"] = load;
        state.counters["guard_percent"] = kQelOverloadGuardPercent;
        // How many times the load fits under the guard: 19 % against 95 % gives 5. A load of zero
        // reports 0 instead of dividing by it.
        state.counters["guard_over_load"] = load > 0.0 ? kQelOverloadGuardPercent / load : 0.0;
        // The stream must be stopped and closed before the wrapper is unprepared and destroyed,
        // because the callback uses it.
        qelPaStopStream(stream);
        qelPaCloseStream(stream);
    }
    wrapper.unprepareProcessing();
    Pa_Terminate();
    destroyOurNativePlug(&wrapper);
}

void BM_LiveLoad32_BasaltCobalt(benchmark::State& state)
{
    liveLoad(state, false, {"amp_harlundBasalt", "amp_harlundCobalt"});
}
void BM_LiveLoad64_Basalt(benchmark::State& state)
{
    liveLoad(state, true, {"amp_harlundBasalt"});
}
void BM_LiveLoad32_Empty(benchmark::State& state)
{
    liveLoad(state, false, {});
}

}  // namespace

// Each iteration sleeps for a second, so real time is measured; CPU time would be close to
// nothing.
BENCHMARK(BM_LiveLoad32_Empty)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveLoad32_BasaltCobalt)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveLoad64_Basalt)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
