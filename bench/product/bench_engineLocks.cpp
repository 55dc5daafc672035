// Longest hold of the engine's lock during chain edits, seen from a thread that
// plays the audio thread's part: it takes and releases the lock in a tight loop
// and records the longest wait for it while the edit runs. Built against the
// engine's public interface only, so the same file measures older builds too.
// Counters: hold_us, the mean over iterations of the longest wait of each edit;
// hold_max_us, the longest wait of the whole run.

#include "primitives/qelFile/qelFolders.h"
#include "product/QvKxNative.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock over and over; notes the longest wait while armed.
class LockProber {
public:
    explicit LockProber(qelEngineLock& engineLock) : lock(engineLock), worker([this] { run(); }) {}
    ~LockProber()
    {
        stop.store(true);
        worker.join();
    }
    void arm()
    {
        longestNs.store(0);
        armed.store(true);
    }
    double disarmMicroseconds()
    {
        armed.store(false);
        // One more round, so a wait that was under way is counted.
        const unsigned seen = rounds.load();
        while (rounds.load() == seen) std::this_thread::yield();
        return static_cast<double>(longestNs.load()) / 1000.0;
    }

private:
    void run()
    {
        while (!stop.load()) {
            const bool counting = armed.load();
            const Clock::time_point start = Clock::now();
            lock.lock();
            const Clock::time_point taken = Clock::now();
            lock.unlock();
            if (counting) {
                const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(taken - start).count();
                if (ns > longestNs.load()) longestNs.store(ns);
            }
            rounds.fetch_add(1);
        }
    }
    qelEngineLock& lock;
    std::atomic<bool> stop{false};
    std::atomic<bool> armed{false};
    std::atomic<long long> longestNs{0};
    std::atomic<unsigned> rounds{0};
    std::thread worker;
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

void report(benchmark::State& state, double sumUs, double maxUs)
{
    state.counters["hold_us"] = sumUs / static_cast<double>(state.iterations());
    state.counters["hold_max_us"] = maxUs;
}

// Inserts the amplifier behind a chain of the other two, then deletes it again (not measured).
template <typename T, int Q>
void insertAmp(benchmark::State& state, const char* name)
{
    auto engine = makeEngine<T, Q>();
    for (const char* other : kAmps)
        if (std::string(other) != name) engine->insertModuleLast(engine->findFirstFromStock(other));
    const int index = engine->findFirstFromStock(name);
    LockProber prober(engine->getCriticalSectionGUI());
    double sum = 0, longest = 0;
    for (auto _ : state) {
        prober.arm();
        engine->insertModuleLast(index);
        const double us = prober.disarmMicroseconds();
        state.PauseTiming();
        sum += us;
        if (us > longest) longest = us;
        engine->deleteModule(engine->findFirstModule(name));
        state.ResumeTiming();
    }
    report(state, sum, longest);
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
    LockProber prober(engine->getCriticalSectionGUI());
    double sum = 0, longest = 0;
    for (auto _ : state) {
        prober.arm();
        engine->setPreset(blob, size, false);
        const double us = prober.disarmMicroseconds();
        sum += us;
        if (us > longest) longest = us;
    }
    report(state, sum, longest);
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
    benchmark::RegisterBenchmark("ProgramLoad64x4", &BM_ProgramLoad64x4)->Iterations(10);
    return true;
}();

}  // namespace
