// The Audio Unit render path against a direct call of the same engine, for the
// two-buffer and the interleaved (in place) road, with an empty chain (the
// wrapper's overhead alone) and with an amplifier in the chain.
#include "plugins/au/qelAuWrapper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every buffer here is sized from this, and pull copies as many frames as it is asked for, so no
// render call may request more than 512.
constexpr uint32_t kFrames = 512;

// Every engine reads and writes its folders under a private temporary folder.
struct SharedFolder {
    // Runs during static initialisation, before any benchmark builds an Effect, so an engine
    // opened later finds the variable already set.
    SharedFolder()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array;
        // setenv copies it, so it may be local. If mkdtemp fails, the environment stays as it was.
        char pattern[] = "/tmp/quovane-bench-au-XXXXXX";
        if (mkdtemp(pattern) != nullptr) setenv("QUOVANE_SHARED_DIR", pattern, 1);
    }
} sharedFolder;

struct Input {
    std::vector<float> planes[2];
    std::vector<float> interleaved;
    Input() : interleaved(kFrames * 2)
    {
        for (auto& p : planes) p.resize(kFrames);
        for (uint32_t i = 0; i < kFrames; ++i) {
            // A cycle takes about 400 frames (2 pi / 0.0157), so a block holds about 1.28 cycles.
            // Repeating the block makes the signal jump from about 0.296 back to 0 at each block
            // start.
            const float v = 0.3f * static_cast<float>(std::sin(0.0157 * i));
            planes[0][i] = planes[1][i] = interleaved[2 * i] = interleaved[2 * i + 1] = v;
        }
    }
    // Serves the same stored block on each call and ignores the time stamp. The buffer count picks
    // the layout: for 512 frames, one buffer receives 4096 bytes of left/right pairs, otherwise
    // two buffers receive 2048 bytes each.
    static OSStatus pull(void* self, AudioUnitRenderActionFlags*, uint32_t, uint32_t frames, AudioBufferList* io)
    {
        auto* in = static_cast<Input*>(self);
        if (io->mNumberBuffers == 1) {
            std::memcpy(io->mBuffers[0].mData, in->interleaved.data(), frames * 2 * sizeof(float));
        } else {
            for (int c = 0; c < 2; ++c) std::memcpy(io->mBuffers[c].mData, in->planes[c].data(), frames * sizeof(float));
        }
        return noErr;
    }
};

class Effect {
public:
    // Order matters: the component is opened first because engine() reads the record's storage,
    // and format, callback and amplifier are in place before initialisation. The addresses of
    // record and input are handed out, so an Effect must not be copied or moved.
    Effect(bool interleaved, bool withAmp)
    {
        record.entry = &qelAuWrapperEntry;
        record.description = ComponentDescription{kQelAuEffectType, kQelAuEffectSubtype, kQelAuManufacturer, 0, 0};
        qelComponentOpen(&record);
        const AudioStreamFormat format{44100.0, 2, interleaved ? 1u : 0u};
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            AudioUnitSetProperty(&record, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
        const AURenderCallbackStruct cb{&Input::pull, &input};
        AudioUnitSetProperty(&record, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb);
        if (withAmp) engine()->insertModuleLast(engine()->findFirstFromStock("amp_harlundBasalt"));
        AudioUnitInitialize(&record);
    }
    // Closing in the destructor body comes before the members are destroyed, so input is still
    // alive while the component shuts down.
    ~Effect() { qelComponentClose(&record); }
    Zed_miscNativeAccess* engine() { return static_cast<qelAuWrapper*>(record.storage)->getCurrentEngine(); }
    ComponentInstanceRecord record;
    Input input;
};

void AuRenderTwoBuffers(benchmark::State& state)
{
    Effect effect(false, state.range(0) != 0);
    std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    AudioBufferListStorage<2> io;
    for (auto _ : state) {
        // The list is passed as writable, so its sizes and pointers are set afresh for each
        // render.
        for (int c = 0; c < 2; ++c) io.mBuffers[c] = AudioBuffer{1, kFrames * 4u, out[c].data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioUnitRender(&effect.record, &flags, 0, kFrames, &io.list());
        benchmark::DoNotOptimize(out[0].data());
    }
    // Items are frames, so the reported rate reads as frames per second; 44100 would be just real
    // time.
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void DirectTwoBuffers(benchmark::State& state)
{
    Effect effect(false, state.range(0) != 0);
    Zed_miscNativeAccess* engine = effect.engine();
    std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (auto _ : state) {
        // The same work the host's pull does, so only the wrapper differs.
        std::vector<float>* planes = effect.input.planes;
        float* in[2] = {planes[0].data(), planes[1].data()};
        float* o[2] = {out[0].data(), out[1].data()};
        engine->processReplacing32bit(in, o, static_cast<int>(kFrames));
        benchmark::DoNotOptimize(out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void AuRenderInterleaved(benchmark::State& state)
{
    // Built outside the timed loop, so opening and loading the amplifier do not count.
    Effect effect(true, state.range(0) != 0);
    std::vector<float> out(kFrames * 2);
    AudioBufferListStorage<1> io;
    for (auto _ : state) {
        io.mBuffers[0] = AudioBuffer{2, kFrames * 8u, out.data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioUnitRender(&effect.record, &flags, 0, kFrames, &io.list());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void DirectInterleaved(benchmark::State& state)
{
    Effect effect(true, state.range(0) != 0);
    Zed_miscNativeAccess* engine = effect.engine();
    std::vector<float> out(kFrames * 2);
    for (auto _ : state) {
        // The engine overwrites its input in place; without this refill each iteration would
        // process the previous one's output.
        std::memcpy(out.data(), effect.input.interleaved.data(), out.size() * sizeof(float));
        engine->processReplacing32bit(out.data(), static_cast<int>(kFrames), 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Argument: 0 empty chain, 1 one amplifier.
BENCHMARK(DirectTwoBuffers)->Arg(0)->Arg(1);
BENCHMARK(AuRenderTwoBuffers)->Arg(0)->Arg(1);
BENCHMARK(DirectInterleaved)->Arg(0)->Arg(1);
// Compare with DirectInterleaved at the same argument; the two-buffer pair is read the same way.
BENCHMARK(AuRenderInterleaved)->Arg(0)->Arg(1);

}  // namespace
