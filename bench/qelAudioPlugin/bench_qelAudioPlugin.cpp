// Host samples per second through the 32-bit and 64-bit engines, with an empty
// chain and with eight pass-through modules, at host block sizes from 32 to 1024.
#include "primitives/qelAudioPlugin/qelcGenericNative.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Overrides no audio method, so a chain of these shows the cost of the engine's handling and of
// the base class, with no signal processing added here.
template <typename T, int Q>
class PassModule : public qelcModuleCore<T, Q> {
public:
    explicit PassModule(qelcGenericNative<T, Q>* engine) : qelcModuleCore<T, Q>(engine) {}
    const char* getName() override { return "pass"; }
    int getCategory() override { return 1; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return 4; }
    // The size must agree with OnGetPresetSize. Each call allocates a new zeroed array, and the
    // module keeps no pointer to it.
    char* OnGetPreset() override { return new char[4](); }
};

// Puts the pass module into the engine's own stock. The benchmarks insert it as stock index 0, so
// it has to be the first entry there.
template <typename T, int Q>
class BenchEngine : public qelcGenericNative<T, Q> {
public:
    BenchEngine() : qelcGenericNative<T, Q>(nullptr)
    {
        MODULE_CORE_INFO info;
        info.name = "pass";
        // Only the factory that fits this engine's sample type is set. The lambdas capture nothing
        // and build the module on the engine they are handed.
        if constexpr (Q == 0)
            info.create32 = [](qelcGenericNative<float, 0>* e) -> qelcModuleCore<float, 0>* {
                return new PassModule<float, 0>(e);
            };
        else
            info.create64 = [](qelcGenericNative<double, 1>* e) -> qelcModuleCore<double, 1>* {
                return new PassModule<double, 1>(e);
            };
        this->getStock().push_back(info);
    }
};

template <typename T, int Q>
void engineThroughput(benchmark::State& state)
{
    // The order of the two ranges is fixed by arguments(): block size first, then the number of
    // modules.
    const int blockSize = static_cast<int>(state.range(0));
    const int modules = static_cast<int>(state.range(1));
    BenchEngine<T, Q> engine;
    for (int i = 0; i < modules; ++i) engine.insertModuleLast(0);
    std::vector<float> in(static_cast<size_t>(blockSize)), l(in.size()), r(in.size());
    std::vector<float> ol(in.size()), orr(in.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i)));
    float* inputs[2] = {l.data(), r.data()};
    float* outputs[2] = {ol.data(), orr.data()};
    for (auto _ : state) {
        // The input is copied afresh in each pass, so the engine gets the same samples even if it
        // writes to its input buffers. Both copies are inside the timed loop and so part of the
        // result.
        std::memcpy(l.data(), in.data(), in.size() * sizeof(float));
        std::memcpy(r.data(), in.data(), in.size() * sizeof(float));
        engine.processReplacing32bit(inputs, outputs, blockSize);
        benchmark::DoNotOptimize(ol.data());
    }
    // An item is one stereo frame: a block of 512 counts as 512, not 1024. Items per second
    // divided by the sample rate give the real-time factor.
    state.SetItemsProcessed(state.iterations() * blockSize);
}

// The same through the interleaved entry (stereo frames in one buffer, in place).
template <typename T, int Q>
void engineInterleaved(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    const int modules = static_cast<int>(state.range(1));
    BenchEngine<T, Q> engine;
    for (int i = 0; i < modules; ++i) engine.insertModuleLast(0);
    std::vector<float> in(2 * static_cast<size_t>(blockSize)), io(in.size());
    // The phase advances by 0.025 per float, thus 0.05 per stereo frame, the same pitch as in
    // engineThroughput. The right channel runs 0.025 ahead of the left.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.5 * std::sin(0.025 * static_cast<double>(i)));
    for (auto _ : state) {
        // The engine overwrites io, so without this copy each pass would process the output of the
        // one before.
        std::memcpy(io.data(), in.data(), in.size() * sizeof(float));
        engine.processReplacing32bit(io.data(), blockSize, 2);
        benchmark::DoNotOptimize(io.data());
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}

// Two chain lengths times five block sizes make ten runs for each registration below. The names
// label range(0) and range(1), so they must keep the order of the values in Args.
void arguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"block", "modules"});
    for (int modules : {0, 8})
        for (int block : {32, 64, 256, 512, 1024}) b->Args({block, modules});
}

BENCHMARK_TEMPLATE(engineThroughput, float, 0)->Apply(arguments);
BENCHMARK_TEMPLATE(engineThroughput, double, 1)->Apply(arguments);
BENCHMARK_TEMPLATE(engineInterleaved, float, 0)->Apply(arguments);
BENCHMARK_TEMPLATE(engineInterleaved, double, 1)->Apply(arguments);

}  // namespace
