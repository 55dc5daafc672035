// Longest hold of the engine's lock during chain edits, program loads, stream
// starts and changes of rate, from the lock's own hold probe: the CPU time of the
// holding thread (what a block waits for when the machine is not overloaded) and
// the wall time of the hold.
// Counters: hold_cpu_us and hold_wall_us, the mean over iterations of each edit's
// longest hold; hold_cpu_max_us, the longest of the whole run. RateChangeWithEdit*
// races a change of rate with a chain edit. ImpulseLoad* also
// times the audio blocks that run beside an hour-long impulse load.

#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"
#include "tests/support/qvLongImpulse.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <memory>
#include <random>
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

// A change of rate with a chain of the three amplifiers, raced by a chain edit:
// a pedal inserted while the twins for the new rate are being prepared (so that
// they no longer fit the chain), and deleted again after (not measured).
// Counter raced: the share of iterations whose edit landed while twins were
// being prepared.
template <typename T, int Q>
void rateChangeWithEdit(benchmark::State& state)
{
    auto engine = makeEngine<T, Q>();
    for (const char* amp : kAmps) engine->insertModuleLast(engine->findFirstFromStock(amp));
    const int pedal = engine->findFirstFromStock("ped_screamer");
    if (pedal < 0) {
        state.SkipWithError("no pedal in the stock");
        return;
    }
    HoldStats stats;
    bool high = false;
    long raced = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<bool> landed{false};
        qelEngineLock::startHoldProbe();
        std::thread edit([&] {
            while (!engine->preparingTwins() && !done.load()) std::this_thread::yield();
            if (done.load()) return;
            engine->insertModuleLast(pedal);
            landed.store(engine->preparingTwins());
        });
        high = !high;
        engine->setExternalSampleRate(high ? 48000.0f : 44100.0f);
        done.store(true);
        edit.join();
        stats.add(qelEngineLock::stopHoldProbe());
        raced += landed.load() ? 1 : 0;
        state.PauseTiming();
        while (engine->getCurrentModuleNumber() > 3)
            engine->deleteModule(engine->getModuleAt(engine->getCurrentModuleNumber() - 1));
        state.ResumeTiming();
    }
    stats.report(state);
    state.counters["raced"] = static_cast<double>(raced) / static_cast<double>(state.iterations());
}

long long nowNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Loads an hour-long impulse into the cabinet, then into the convolution reverb
// (each put back to a short one after), while an audio thread runs 256-frame
// blocks at the block rate. Counters: block_wait_max_us, the longest a block
// waited for the engine's lock while a file loaded; block_cpu_max_us and
// block_wall_max_us, the longest such block in processor and wall time; then,
// with the audio stopped (its blocks hold the lock too), hold_* of the loads.
template <typename T, int Q>
void impulseLoad(benchmark::State& state)
{
    auto engine = makeEngine<T, Q>();
    char pattern[] = "/tmp/qv-bench-impulse-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string hour = std::string(dir) + "/hour.wav", light = std::string(dir) + "/short.wav";
    if (!qvtest::writeLongImpulse(hour, 60LL * 60 * 44100, 1000000) || !qvtest::writeLongImpulse(light, 2000, 2000)) {
        state.SkipWithError("impulse files not written");
        return;
    }
    for (const char* name : {"convolver", "reverb_3"}) engine->insertModuleLast(engine->findFirstFromStock(name));
    engine->prepareProcessing();
    auto modules = engine->getModules();
    for (auto* module : modules) {
        module->paramToCore(118, false);
        module->paramToCore(116, wxString::FromUTF8(light.c_str()));
    }
    constexpr int kBlock = 256;
    std::atomic<bool> running{true}, measuring{false};
    std::atomic<long long> waitMax{0}, cpuMax{0}, wallMax{0};
    qelEngineLock& lock = engine->getCriticalSectionGUI();
    std::thread audio([&] {
        std::vector<float> buffer[2];
        for (auto& b : buffer) b.assign(kBlock, 0.1f);
        const auto period = std::chrono::nanoseconds(1000000000LL * kBlock / 44100);
        auto next = std::chrono::steady_clock::now();
        while (running.load()) {
            float* io[2] = {buffer[0].data(), buffer[1].data()};
            const long long start = nowNs(CLOCK_MONOTONIC);
            lock.lock();
            const long long wait = nowNs(CLOCK_MONOTONIC) - start;
            lock.unlock();
            const long long cpu = nowNs(CLOCK_THREAD_CPUTIME_ID);
            engine->processReplacing32bit(io, io, kBlock);
            if (measuring.load()) {
                waitMax.store(std::max(waitMax.load(), wait));
                cpuMax.store(std::max(cpuMax.load(), nowNs(CLOCK_THREAD_CPUTIME_ID) - cpu));
                wallMax.store(std::max(wallMax.load(), nowNs(CLOCK_MONOTONIC) - start));
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    for (auto _ : state) {
        for (auto* module : modules) {
            measuring.store(true);
            module->paramToCore(116, wxString::FromUTF8(hour.c_str()));
            measuring.store(false);
            state.PauseTiming();
            module->paramToCore(116, wxString::FromUTF8(light.c_str()));
            state.ResumeTiming();
        }
    }
    running.store(false);
    audio.join();
    HoldStats stats;
    for (auto* module : modules) {
        qelEngineLock::startHoldProbe();
        module->paramToCore(116, wxString::FromUTF8(hour.c_str()));
        stats.add(qelEngineLock::stopHoldProbe());
    }
    state.counters["hold_cpu_max_us"] = stats.cpuMax;
    state.counters["hold_cpu_us"] = stats.cpu / static_cast<double>(modules.size());
    state.counters["hold_wall_us"] = stats.wall / static_cast<double>(modules.size());
    state.counters["block_wait_max_us"] = static_cast<double>(waitMax.load()) / 1000.0;
    state.counters["block_cpu_max_us"] = static_cast<double>(cpuMax.load()) / 1000.0;
    state.counters["block_wall_max_us"] = static_cast<double>(wallMax.load()) / 1000.0;
    std::remove(hour.c_str());
    std::remove(light.c_str());
    rmdir(dir);
}

// Every automatable parameter written through host automation into every
// module of the catalogue that takes it (the module alone in the chain, no
// audio running: the write is applied at once under the engine's lock), 40
// random values each. Counters: write_cpu_max_us, the longest write's CPU time
// in the hold; writes_over_50us. The label names the costliest module and id;
// every write over 50 us is printed to stderr.
template <typename T, int Q>
void parameterWrites(benchmark::State& state)
{
    auto engine = makeEngine<T, Q>();
    const int kinds = static_cast<int>(engine->getAvailableCores().size());
    const int count = engine->getAutomatableParameters();
    double longest = 0.0;
    long over = 0;
    std::string worst;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(0.0f, 1.0f);
    for (auto _ : state) {
        for (int kind = 0; kind < kinds; ++kind) {
            engine->insertModuleLast(kind);
            if (engine->getCurrentModuleNumber() != 1) continue;
            const std::string name = engine->getModules()[0]->getName();
            for (int h = 0; h < count; ++h) {
                double moduleLongest = 0.0;
                for (int k = 0; k < 40; ++k) {
                    qelEngineLock::startHoldProbe();
                    const bool taken = engine->setPluginAutomationFloat_0_1(h, position(random)) != 0;
                    const double cpu = qelEngineLock::stopHoldProbe().longestCpuUs;
                    if (!taken) break;
                    moduleLongest = std::max(moduleLongest, cpu);
                    if (cpu > 50.0) ++over;
                }
                if (moduleLongest > 50.0)
                    std::fprintf(stderr, "%s: id %d (host index %d): %.1f us\n", name.c_str(),
                                 engine->getAutomatableId(h), h, moduleLongest);
                if (moduleLongest > longest) {
                    longest = moduleLongest;
                    worst = name + " id " + std::to_string(engine->getAutomatableId(h));
                }
            }
            engine->deleteModule(engine->getModules()[0]);
        }
    }
    state.counters["write_cpu_max_us"] = longest;
    state.counters["writes_over_50us"] = static_cast<double>(over);
    state.SetLabel(worst);
}

// What the audio thread pays for the writes queued for one block: the amplifier
// (with the cabinet behind it, as the factory programs have it) runs one-frame
// blocks while audio counts as running; before each timed block another thread
// writes every automatable parameter once with random values (host automation
// at 1 kHz leaves that much for the next block). Counters, in microseconds of
// the audio thread's CPU time: block_us, the median block with nothing queued;
// queued_block_us and queued_block_max_us, the median and longest block that
// applied the writes; apply_us, their median difference.
template <typename T, int Q>
void queuedWrites(benchmark::State& state, const char* amp)
{
    auto engine = makeEngine<T, Q>();
    engine->insertModuleLast(engine->findFirstFromStock(amp));
    engine->insertModuleLast(engine->findFirstFromStock("convolver"));
    const int count = engine->getAutomatableParameters();
    float left = 0.0f, right = 0.0f;
    float* io[2] = {&left, &right};
    auto block = [&] {
        left = right = 0.01f;
        const long long start = nowNs(CLOCK_THREAD_CPUTIME_ID);
        engine->processReplacing32bit(io, io, 1);
        return static_cast<double>(nowNs(CLOCK_THREAD_CPUTIME_ID) - start) / 1000.0;
    };
    for (int k = 0; k < 4000; ++k) block();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> position(0.0f, 1.0f);
    // A burst of every parameter from another thread, then enough one-frame
    // blocks for each to take one write; beside it the same with a thread that
    // writes nothing (the first block after a join runs on cold caches).
    const int after = count + 8;
    std::vector<double> quietMax, quietTotal, burstMax, burstTotal;
    auto follow = [&](bool write, std::vector<double>& most, std::vector<double>& total) {
        std::thread writer([&] {
            if (write)
                for (int h = 0; h < count; ++h) engine->setPluginAutomationFloat_0_1(h, position(random));
        });
        writer.join();
        double longest = 0.0, sum = 0.0;
        for (int k = 0; k < after; ++k) {
            const double us = block();
            longest = std::max(longest, us);
            sum += us;
        }
        most.push_back(longest);
        total.push_back(sum);
    };
    for (auto _ : state) {
        follow(false, quietMax, quietTotal);
        follow(true, burstMax, burstTotal);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // The longest block after a burst and after nothing (medians over the runs),
    // the longest after a burst in the whole run, and what a burst added in all.
    state.counters["burst_block_max_us"] = median(burstMax);
    state.counters["quiet_block_max_us"] = median(quietMax);
    state.counters["burst_block_max_run_us"] = *std::max_element(burstMax.begin(), burstMax.end());
    state.counters["apply_us"] = median(burstTotal) - median(quietTotal);
}

const char* const kAllAmps[] = {"amp_harlundBasalt",  "amp_harlundDiruzeruvu", "amp_harlundCobalt",
                                "amp_harlundQuarry",  "amp_harlundHeron",      "amp_harlundMeridian"};

void BM_Insert32(benchmark::State& state, const char* name) { insertAmp<float, 0>(state, name); }
void BM_Insert64x4(benchmark::State& state, const char* name) { insertAmp<double, 1>(state, name); }
void BM_ProgramLoad32(benchmark::State& state) { programLoad<float, 0>(state); }
void BM_ProgramLoad64x4(benchmark::State& state) { programLoad<double, 1>(state); }

const bool registered = [] {
    for (const char* amp : kAmps) {
        benchmark::RegisterBenchmark((std::string("Insert32/") + amp).c_str(), &BM_Insert32, amp)->Iterations(40);
        benchmark::RegisterBenchmark((std::string("Insert64x4/") + amp).c_str(), &BM_Insert64x4, amp)->Iterations(20);
    }
    benchmark::RegisterBenchmark("ParameterWrites32", [](benchmark::State& s) { parameterWrites<float, 0>(s); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ParameterWrites64x4", [](benchmark::State& s) { parameterWrites<double, 1>(s); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (const char* amp : kAllAmps) {
        benchmark::RegisterBenchmark((std::string("QueuedWrites32/") + amp).c_str(),
                                     [amp](benchmark::State& s) { queuedWrites<float, 0>(s, amp); })
            ->Iterations(400);
        benchmark::RegisterBenchmark((std::string("QueuedWrites64x4/") + amp).c_str(),
                                     [amp](benchmark::State& s) { queuedWrites<double, 1>(s, amp); })
            ->Iterations(200);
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
    benchmark::RegisterBenchmark("RateChangeWithEdit32", [](benchmark::State& s) { rateChangeWithEdit<float, 0>(s); })
        ->Iterations(20);
    benchmark::RegisterBenchmark("RateChangeWithEdit64x4",
                                 [](benchmark::State& s) { rateChangeWithEdit<double, 1>(s); })
        ->Iterations(10);
    benchmark::RegisterBenchmark("ProgramLoad64x4", &BM_ProgramLoad64x4)->Iterations(10);
    benchmark::RegisterBenchmark("ImpulseLoad32", [](benchmark::State& s) { impulseLoad<float, 0>(s); })
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ImpulseLoad64x4", [](benchmark::State& s) { impulseLoad<double, 1>(s); })
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
