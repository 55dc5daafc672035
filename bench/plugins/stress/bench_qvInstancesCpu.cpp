// What N instances of the VST 2 plug-in cost a host: QuovaneVST.so (each
// instance's effect in a helper process) beside QuovaneVSTInProcess.so (the same
// effect in the host's process), side by side in one run. One host thread at
// real-time priority (SCHED_FIFO where permitted) calls every instance in turn
// with 64-frame blocks at 44.1 kHz, paced at real time, as a DAW's audio thread
// does (signal); then it goes on with zeros, first while the sound dies away
// (silence), then once it has (settled); then it stops calling for a while, as
// a host does when its audio is off (idle).
//
// Counters, each phase: the CPU of the host process (all its threads) and of
// its helper processes together per instance block processed, in microseconds
// (cpu_us_per_block_*; a period that ran late delivers fewer blocks, so this
// is what a block costs however many came), the same as a share of one core
// (cpu_*; idle has only this), the helpers' part of it (helpers_*), the periods
// whose instances were not all done within the period (late_*, of periods_*),
// the periods the host thread ran on another processor than before (moves_*),
// and the mean wall time of one instance's block (us_per_block_*: bridged minus
// in process is what the hand-over adds). At the end a table sets bridged
// over in process for each count and phase.
//
// QUOVANE_INSTANCES_SECONDS sets each phase's length (default 6 s; idle half
// of it); QUOVANE_INSTANCES_TIMESHARED=1 keeps the host thread time-shared;
// QUOVANE_STRESS_VST and QUOVANE_STRESS_VST_IN_PROCESS name other builds' files;
// QUOVANE_STRESS_VST_BEFORE names another build's bridged file to run beside
// them (BridgedBefore: what a change did, in the same run).
// For one core or two, run it under taskset.
#include "platform/vst2/qelVst2.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 64;
constexpr double kRate = 44100.0;

double phaseSeconds()
{
    const char* text = std::getenv("QUOVANE_INSTANCES_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 6.0;
    return seconds > 0.0 ? seconds : 6.0;
}

const char* pluginFile(const char* variable, const char* built)
{
    const char* other = std::getenv(variable);
    return other != nullptr && other[0] != '\0' ? other : built;
}

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(kRate);
    case audioMasterGetBlockSize:
        return kFrames;
    default:
        return 0;
    }
}

// CPU seconds of this process's threads and of its children's (the helpers),
// to the nanosecond (the children's from their threads' scheduler counts,
// where the kernel keeps them; else in clock ticks).
double selfCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

bool taskRunSeconds(const std::string& pid, double& seconds)
{
    DIR* tasks = opendir(("/proc/" + pid + "/task").c_str());
    if (tasks == nullptr) return false;
    bool any = false;
    double total = 0.0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream file("/proc/" + pid + "/task/" + entry->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (!(file >> ns)) continue;
        total += 1e-9 * static_cast<double>(ns);
        any = true;
    }
    closedir(tasks);
    seconds = total;
    return any;
}

double childrenCpuSeconds()
{
    const long ticks = sysconf(_SC_CLK_TCK);
    const pid_t self = getpid();
    double total = 0.0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0.0;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(file, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        if (parent != self) continue;
        std::string skip;
        for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp .. cmajflt
        double run = 0.0;
        if (taskRunSeconds(entry->d_name, run)) {
            total += run;
            continue;
        }
        unsigned long long user = 0, system = 0;
        fields >> user >> system;
        total += static_cast<double>(user + system) / static_cast<double>(ticks);
    }
    closedir(proc);
    return total;
}

class Instance {
public:
    explicit Instance(AEffect* e) : effect(e)
    {
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        call(effSetBlockSize, 0, kFrames);
        call(effMainsChanged, 0, 1);
        call(effStartProcess);
    }
    ~Instance()
    {
        call(effStopProcess);
        call(effMainsChanged, 0, 0);
        call(effClose);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void process(float** in, float** out) { effect->processReplacing(effect, in, out, kFrames); }  // audio thread

private:
    AEffect* effect;
};

struct PhaseFigures {
    long blocks = 0;
    long periods = 0;
    long late = 0;
    long moves = 0;  // periods the host thread ran on another processor than the period before
    double blockSeconds = 0.0;  // wall time in the instances' process calls
};

// The host's audio thread: every instance in turn, once a period.
class HostAudio {
public:
    explicit HostAudio(std::vector<std::unique_ptr<Instance>>& list) : instances(list), thread([this] { run(); }) {}
    ~HostAudio()
    {
        running.store(false);
        thread.join();
    }
    HostAudio(const HostAudio&) = delete;
    HostAudio& operator=(const HostAudio&) = delete;

    enum Mode : int { kIdle = 0, kSignal = 1, kSilence = 2 };
    void set(Mode m)
    {
        mode.store(m);
        const long seen = periods.load();
        while (periods.load() < seen + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        figures = PhaseFigures{};
        measuring.store(true);
    }
    PhaseFigures take()
    {
        measuring.store(false);
        const long seen = periods.load();
        while (periods.load() < seen + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return figures;
    }
    bool realtime() const { return realtimeThread.load(); }

private:
    void run()
    {
        const char* shared = std::getenv("QUOVANE_INSTANCES_TIMESHARED");
        if (shared == nullptr || std::strcmp(shared, "1") != 0) {
            sched_param param{};
            param.sched_priority = 70;
            realtimeThread.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
        }
        std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 * kFrames / kRate));
        auto deadline = Clock::now();
        long long n = 0;
        int lastCpu = -1;
        while (running.load()) {
            const Mode m = static_cast<Mode>(mode.load());
            const bool measure = measuring.load();
            if (m != kIdle) {
                const float level = m == kSignal ? 0.2f : 0.0f;
                for (int i = 0; i < kFrames; ++i)
                    in[0][i] = in[1][i] = level * static_cast<float>(std::sin(0.0627 * static_cast<double>(n + i)));
                n += kFrames;
                const auto t0 = Clock::now();
                for (auto& instance : instances) instance->process(inputs, outputs);
                const auto t1 = Clock::now();
                const int cpu = sched_getcpu();
                if (measure && cpu != lastCpu) ++figures.moves;
                lastCpu = cpu;
                if (measure) {
                    ++figures.periods;
                    figures.blocks += static_cast<long>(instances.size());
                    figures.blockSeconds += std::chrono::duration<double>(t1 - t0).count();
                    if (t1 > deadline + period) ++figures.late;
                }
            }
            periods.fetch_add(1);
            deadline += period;
            // A period that overran starts the next one at once, as a device would ask.
            const auto now = Clock::now();
            if (deadline < now - period) deadline = now;
            std::this_thread::sleep_until(deadline);
        }
    }

    std::vector<std::unique_ptr<Instance>>& instances;
    std::atomic<bool> running{true};
    std::atomic<int> mode{kIdle};
    std::atomic<bool> measuring{false};
    std::atomic<bool> realtimeThread{false};
    std::atomic<long> periods{0};
    PhaseFigures figures;  // the audio thread's while measuring; read after take()
    std::thread thread;
};

// What each run measured, for the closing table: [count][series][phase].
enum Series : int { kInProcess = 0, kBridged = 1, kBridgedBefore = 2 };
struct Measured {
    double cpuPerBlockUs = 0.0;
    double cpuShare = 0.0;
    double late = 0.0;
    bool valid = false;
};
const char* const kPhases[] = {"signal", "silence", "settled", "idle"};
std::map<int, std::map<int, std::map<std::string, Measured>>> gMeasured;

const char* beforeFile()
{
    const char* file = std::getenv("QUOVANE_STRESS_VST_BEFORE");
    return file != nullptr && file[0] != '\0' ? file : nullptr;
}

void Instances(benchmark::State& state, Series series)
{
    const int count = static_cast<int>(state.range(0));
    const char* file = series == kBridged         ? pluginFile("QUOVANE_STRESS_VST", QUOVANE_VST_SO)
                       : series == kBridgedBefore ? beforeFile()
                                                  : pluginFile("QUOVANE_STRESS_VST_IN_PROCESS", QUOVANE_VST_IN_PROCESS_SO);
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    using Entry = AEffect* (*)(audioMasterCallback);
    auto entry = library != nullptr ? reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain")) : nullptr;
    if (entry == nullptr) {
        state.SkipWithError(("cannot load " + std::string(file)).c_str());
        return;
    }
    const double seconds = phaseSeconds();
    for (auto _ : state) {
        std::vector<std::unique_ptr<Instance>> instances;
        for (int i = 0; i < count; ++i) {
            AEffect* e = entry(&host);
            if (e == nullptr) {
                state.SkipWithError("no effect made");
                return;
            }
            instances.push_back(std::make_unique<Instance>(e));
        }
        HostAudio audio(instances);
        // Every instance's first blocks touch what they had not touched yet.
        audio.set(HostAudio::kSignal);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        audio.take();
        auto phase = [&](HostAudio::Mode mode, double length, const char* name) {
            audio.set(mode);
            const auto t0 = Clock::now();
            const double self0 = selfCpuSeconds(), helpers0 = childrenCpuSeconds();
            std::this_thread::sleep_for(std::chrono::duration<double>(length));
            const double self1 = selfCpuSeconds(), helpers1 = childrenCpuSeconds();
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            const PhaseFigures f = audio.take();
            const std::string suffix = std::string("_") + name;
            const double helpers = helpers1 - helpers0;
            const double cpu = self1 - self0 + helpers;
            Measured& m = gMeasured[count][series][name];
            m.valid = true;
            m.cpuShare = 100.0 * cpu / wall;
            state.counters["cpu" + suffix] = m.cpuShare;
            state.counters["helpers" + suffix] = 100.0 * helpers / wall;
            if (mode == HostAudio::kIdle) return;
            m.cpuPerBlockUs = f.blocks > 0 ? 1e6 * cpu / static_cast<double>(f.blocks) : 0.0;
            m.late = static_cast<double>(f.late);
            state.counters["cpu_us_per_block" + suffix] = m.cpuPerBlockUs;
            state.counters["late" + suffix] = m.late;
            state.counters["periods" + suffix] = static_cast<double>(f.periods);
            state.counters["moves" + suffix] = static_cast<double>(f.moves);
            state.counters["us_per_block" + suffix] = f.blocks > 0 ? 1e6 * f.blockSeconds / static_cast<double>(f.blocks) : 0.0;
        };
        phase(HostAudio::kSignal, seconds, "signal");
        // Zeros from here on: first the sound dies away, then it has.
        phase(HostAudio::kSilence, seconds, "silence");
        phase(HostAudio::kSilence, seconds, "settled");
        phase(HostAudio::kIdle, seconds / 2, "idle");
        state.counters["realtime_thread"] = audio.realtime() ? 1.0 : 0.0;
    }
    state.counters["instances"] = count;
}

void Bridged(benchmark::State& state) { Instances(state, kBridged); }
void InProcess(benchmark::State& state) { Instances(state, kInProcess); }
void BridgedBefore(benchmark::State& state) { Instances(state, kBridgedBefore); }

// Interleaved: each count runs bridged, then in process (then the other build's bridged).
struct Register {
    Register()
    {
        for (int count : {1, 4, 16}) {
            benchmark::RegisterBenchmark("Bridged", Bridged)->Arg(count)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
            benchmark::RegisterBenchmark("InProcess", InProcess)->Arg(count)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
            if (beforeFile() != nullptr)
                benchmark::RegisterBenchmark("BridgedBefore", BridgedBefore)
                    ->Arg(count)
                    ->Iterations(1)
                    ->UseRealTime()
                    ->Unit(benchmark::kSecond);
        }
    }
} gRegister;

// Bridged over in process: CPU per block for the phases with blocks, the
// share of a core when idle, and the late periods; then the CPU per block itself.
void printRatios(Series series, const char* title)
{
    bool any = false;
    for (auto& [count, sides] : gMeasured) any = any || sides[series]["signal"].valid;
    if (!any) return;
    std::printf("\n%s / in process (CPU per block; idle: CPU share; late periods bridged / in process)\n", title);
    std::printf("%4s %8s %8s %8s %8s %16s %16s\n", "N", "signal", "silence", "settled", "idle", "late signal",
                "late settled");
    for (auto& [count, sides] : gMeasured) {
        std::printf("%4d", count);
        for (const char* phase : kPhases) {
            const Measured& b = sides[series][phase];
            const Measured& l = sides[kInProcess][phase];
            const bool idle = std::strcmp(phase, "idle") == 0;
            const double num = idle ? b.cpuShare : b.cpuPerBlockUs, den = idle ? l.cpuShare : l.cpuPerBlockUs;
            if (b.valid && l.valid && den > 0.0)
                std::printf(" %8.2f", num / den);
            else
                std::printf(" %8s", "-");
        }
        for (const char* phase : {"signal", "settled"})
            std::printf(" %7.0f / %-6.0f", sides[series][phase].late, sides[kInProcess][phase].late);
        std::printf("\n");
    }
    std::printf("%s, in process: CPU per block (us)\n", title);
    for (auto& [count, sides] : gMeasured) {
        std::printf("%4d", count);
        for (const char* phase : {"signal", "silence", "settled"})
            std::printf("  %s %6.2f %6.2f", phase, sides[series][phase].cpuPerBlockUs, sides[kInProcess][phase].cpuPerBlockUs);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios(kBridged, "bridged");
    printRatios(kBridgedBefore, "bridged before");
    return 0;
}
