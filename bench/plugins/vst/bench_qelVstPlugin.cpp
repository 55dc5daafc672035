// The VST 2 processReplacing entry (through the AEffect record, as a host calls
// it) against a direct call of the same engine, and against QuovaneVST.so as
// hosts load it (each block crosses to the helper process and back), at 64, 256
// and 1024 frames, with an empty chain (the overhead alone) and with an
// amplifier in it.
#include "plugins/vst/qelVSTWrapper.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Every engine reads and writes its folders under a private temporary folder.
struct SharedFolder {
    SharedFolder()
    {
        char pattern[] = "/tmp/quovane-bench-vst-XXXXXX";
        if (mkdtemp(pattern) != nullptr) setenv("QUOVANE_SHARED_DIR", pattern, 1);
    }
} sharedFolder;

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) { return opcode == audioMasterVersion ? 2400 : 0; }

enum Road { kEntry, kDirect, kBridged };

// The bridged effect, made by the .so a host loads.
AEffect* bridgedEffect()
{
    static void* library = dlopen(QUOVANE_VST_SO, RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr ? reinterpret_cast<VstPluginEntry>(dlsym(library, "VSTPluginMain")) : nullptr;
    return entry != nullptr ? entry(&host) : nullptr;
}

class Effect {
public:
    Effect(bool withAmp, int frames, Road road)
        : effect(road == kBridged ? bridgedEffect() : VSTPluginMain(&host)), in(2, std::vector<float>(size_t(frames))),
          out(2, std::vector<float>(size_t(frames)))
    {
        if (effect == nullptr) return;
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        effect->dispatcher(effect, effSetBlockSize, 0, frames, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        if (road == kBridged) {
            // The chain crosses as a state made in this process (the helper
            // would otherwise start on the factory bank's first program).
            {
                Effect model(withAmp, frames, kEntry);
                void* data = nullptr;
                const intptr_t size = model.effect->dispatcher(model.effect, effGetChunk, 0, 0, &data, 0.0f);
                effect->dispatcher(effect, effSetChunk, 0, size, data, 0.0f);
            }
        } else {
            engine = static_cast<qelVSTWrapper*>(AudioEffect::fromAeffect(effect))->getCurrentEngine();
            if (withAmp) engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
        }
        for (int i = 0; i < frames; ++i) in[0][size_t(i)] = in[1][size_t(i)] = 0.3f * float(std::sin(0.0157 * i));
        inputs[0] = in[0].data();
        inputs[1] = in[1].data();
        outputs[0] = out[0].data();
        outputs[1] = out[1].data();
    }
    ~Effect()
    {
        if (effect != nullptr) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    AEffect* effect;
    Zed_miscNativeAccess* engine = nullptr;
    std::vector<std::vector<float>> in, out;
    float* inputs[2];
    float* outputs[2];
};

// Arguments: frames, amplifier in the chain, road (0: the AEffect entry, 1: the
// engine directly, 2: bridged). The roads of one size run side by side; the
// bridged road less the entry's, with an empty chain, is a block's round trip.
void processReplacing(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const auto road = static_cast<Road>(state.range(2));
    Effect e(state.range(1) != 0, frames, road);
    if (e.effect == nullptr) {
        state.SkipWithError("no effect");
        return;
    }
    const bool direct = road == kDirect;
    for (auto _ : state) {
        if (direct)
            e.engine->processReplacing32bit(e.inputs, e.outputs, frames);
        else
            e.effect->processReplacing(e.effect, e.inputs, e.outputs, frames);
        benchmark::DoNotOptimize(e.outputs[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void arguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"frames", "amp", "road"});
    for (int amp : {0, 1})
        for (int frames : {64, 256, 1024})
            for (int road : {kEntry, kDirect, kBridged}) b->Args({frames, amp, road});
}

BENCHMARK(processReplacing)->Apply(arguments);

}  // namespace
