// Longest hold of the engine's lock during chain edits, program loads, stream
// starts and changes of rate, from the lock's own hold probe: the CPU time of the
// holding thread (what a block waits for when the machine is not overloaded) and
// the wall time of the hold.
// Counters: hold_cpu_us and hold_wall_us, the mean over iterations of each edit's
// longest hold; hold_cpu_max_us, the longest of the whole run.

#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct HoldStats {
    double cpu = 0, wall = 0, cpuMax = 0;
    void add(const qelEngineLock::Holds& holds)
    {
        cpu += holds.longestCpuUs;
        wall += holds.longestWallUs;
        if (holds.longestCpuUs > cpuMax) cpuMax = holds.longestCpuUs;
    }
    void report(benchmark::State& state) const
    {
        const double n = static_cast<double>(state.iterations());
        state.counters["hold_cpu_us"] = cpu / n;
        state.counters["hold_wall_us"] = wall / n;
        state.counters["hold_cpu_max_us"] = cpuMax;
    }
};

void useTemporaryFolders()
{
    static const bool done = [] {
        char pattern[] = "/tmp/qv-bench-locks-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (dir != nullptr) setenv("QUOVANE_SHARED_DIR", dir, 1);
        qelSetupSharedRoot("Quovane LUX", "Harlund Electronics");
        qelSetupResourceRootShared("");
        return true;
    }();
    (void)done;
}

template <typename T, int Q>
std::unique_ptr<QvKxNative_lux<T, Q>> makeEngine()
{
    useTemporaryFolders();
    auto engine = std::make_unique<QvKxNative_lux<T, Q>>(nullptr);
    engine->LoadModuleCoreList();
    engine->setExternalSampleRate(44100.0f);
    engine->setChannels(2);
    engine->prepareProcessing();
    return engine;
}

const char* const kAmps[] = {"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundCobalt"};

// Inserts the amplifier behind a chain of the other two, then deletes it again (not measured).
template <typename T, int Q>
void insertAmp(benchmark::State& state, const char* name)
{
    auto engine = makeEngine<T, Q>();
    for (const char* other : kAmps)
        if (std::string(other) != name) engine->insertModuleLast(engine->findFirstFromStock(other));
    const int index = engine->findFirstFromStock(name);
    HoldStats stats;
    for (auto _ : state) {
        qelEngineLock::startHoldProbe();
        engine->insertModuleLast(index);
        stats.add(qelEngineLock::stopHoldProbe());
        state.PauseTiming();
        engine->deleteModule(engine->findFirstModule(name));
        state.ResumeTiming();
    }
    stats.report(state);
}

// Loads a program of the three amplifiers over a chain of the same three.
template <typename T, int Q>
void programLoad(benchmark::State& state)
{
    auto engine = makeEngine<T, Q>();
    for (const char* amp : kAmps) engine->insertModuleLast(engine->findFirstFromStock(amp));
    char* blob = nullptr;
    int size = 0;
    engine->getPreset(&blob, &size);
    std::unique_ptr<char[]> owned(blob);
    HoldStats stats;
    for (auto _ : state) {
        qelEngineLock::startHoldProbe();
        engine->setPreset(blob, size, false);
        stats.add(qelEngineLock::stopHoldProbe());
    }
    stats.report(state);
}

// Stream start (prepare) and a change of rate with a chain of the three amplifiers.
template <typename T, int Q>
void streamPrepare(benchmark::State& state, bool rateChange)
{
    auto engine = makeEngine<T, Q>();
    for (const char* amp : kAmps) engine->insertModuleLast(engine->findFirstFromStock(amp));
    HoldStats stats;
    bool high = false;
    for (auto _ : state) {
        qelEngineLock::startHoldProbe();
        if (rateChange) {
            high = !high;
            engine->setExternalSampleRate(high ? 48000.0f : 44100.0f);
        } else {
            engine->prepareProcessing();
        }
        stats.add(qelEngineLock::stopHoldProbe());
    }
    stats.report(state);
}

void BM_Insert32(benchmark::State& state, const char* name) { insertAmp<float, 0>(state, name); }
void BM_Insert64x4(benchmark::State& state, const char* name) { insertAmp<double, 1>(state, name); }
void BM_ProgramLoad32(benchmark::State& state) { programLoad<float, 0>(state); }
void BM_ProgramLoad64x4(benchmark::State& state) { programLoad<double, 1>(state); }

const bool registered = [] {
    for (const char* amp : kAmps) {
        benchmark::RegisterBenchmark((std::string("Insert32/") + amp).c_str(), &BM_Insert32, amp)->Iterations(40);
        benchmark::RegisterBenchmark((std::string("Insert64x4/") + amp).c_str(), &BM_Insert64x4, amp)->Iterations(20);
    }
    benchmark::RegisterBenchmark("ProgramLoad32", &BM_ProgramLoad32)->Iterations(20);
    benchmark::RegisterBenchmark("StreamStart32", [](benchmark::State& s) { streamPrepare<float, 0>(s, false); })
        ->Iterations(20);
    benchmark::RegisterBenchmark("StreamStart64x4", [](benchmark::State& s) { streamPrepare<double, 1>(s, false); })
        ->Iterations(10);
    benchmark::RegisterBenchmark("RateChange32", [](benchmark::State& s) { streamPrepare<float, 0>(s, true); })
        ->Iterations(20);
    benchmark::RegisterBenchmark("RateChange64x4", [](benchmark::State& s) { streamPrepare<double, 1>(s, true); })
        ->Iterations(10);
    benchmark::RegisterBenchmark("ProgramLoad64x4", &BM_ProgramLoad64x4)->Iterations(10);
    return true;
}();

}  // namespace
