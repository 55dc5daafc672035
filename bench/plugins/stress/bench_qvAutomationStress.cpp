// Both plug-ins as hosts load them (QuovaneVST.so and QuovaneAU.so through
// dlopen, their entries only), and the VST 2 effect without its bridge
// (QuovaneVSTInProcess.so, built for this comparison), under the load a DAW
// puts on them while a program is automated:
// - an audio thread at real-time priority (SCHED_FIFO where permitted, else the
//   highest the system gives) calling the process entry at real-time pace with
//   block sizes drawn at random from 1 to 4096 frames, log-uniformly;
// - a thread writing every parameter, each at 1 kHz, with random values;
// - a thread that in turn loads a state chunk, changes the sample rate, sends a
//   MIDI program change (through the audio thread's event entry) and selects a
//   program, 600 ms apart.
// Reported: the longest wait of the audio thread for any lock inside the
// process call (qvLockWaitProbe.cpp; QuovaneVST.so takes none: its engine and
// lock are in the helper process, and its wait for the helper is the block's
// whole length), the longest block with its budget
// (frames / rate), the most a block went over its budget, blocks over budget
// (also by block size, and those over it by more than 0.5 ms), and for each
// kind of program change how many were asked and how many took effect.
// The run lasts 60 s per plug-in; QUOVANE_STRESS_SECONDS (or the flag
// --stress_seconds=N) sets another length. QUOVANE_STRESS_VST,
// QUOVANE_STRESS_VST_IN_PROCESS and QUOVANE_STRESS_AU name other plug-in files
// to load (another build's, for a comparison under the same host). QUOVANE_STRESS_NO_WRITES=1 leaves the
// parameter writes out (what the rest costs the blocks).
#include "bench/plugins/qvBenchBlob.h"
#include "bench/plugins/qvBenchPacedAudio.h"
#include "platform/au/qelAuTypes.h"
#include "platform/vst2/qelVst2.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

double gSeconds = 60.0;
bool gWriteParameters = true;  // QUOVANE_STRESS_NO_WRITES=1: the same run without the parameter thread's writes
constexpr int kMaxFrames = 4096;
const double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0};

using Clock = std::chrono::steady_clock;

void keepLongest(std::atomic<long long>& longest, long long value)
{
    long long seen = longest.load();
    while (value > seen && !longest.compare_exchange_weak(seen, value)) {
    }
}

// What a plug-in offers the three threads.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual int parameterCount() = 0;
    // position 0..1 of the parameter's range. parameter thread
    virtual void writeParameter(int index, float position) = 0;
    // One block; a MIDI message waiting (status, data1) goes in first. audio thread
    virtual void process(float** in, float** out, int frames, int midiStatus, int midiData) = 0;
    virtual int programCount() = 0;
    virtual int currentProgram() = 0;
    virtual void selectProgram(int program) = 0;
    // Loads the state of the given program as a chunk; true when the plug-in then holds its modules.
    virtual bool loadChunkOf(int program) = 0;
    // Changes the rate; pause() and resume() stop and restart the audio around it when asked.
    virtual bool rateChangeStopsAudio() = 0;
    virtual void setRate(double rate) = 0;
};

// ---------------------------------------------------------------------------
// The VST 2 plug-in.

intptr_t vstHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion) return 2400;
    return 0;
}

class VstPlugin : public Plugin {
public:
    explicit VstPlugin(AEffect* e) : effect(e)
    {
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        call(effSetBlockSize, 0, kMaxFrames);
        call(effMainsChanged, 0, 1);
        call(effStartProcess);
        for (int p = 0; p < 8 && p < effect->numPrograms; ++p) {
            char name[64] = {};
            if (call(effGetProgramNameIndexed, p, 0, name) != 0 && name[0] != '\0') ++programs;
        }
        // The chunks of the first programs, taken before the run.
        for (int p = 0; p < programs; ++p) {
            call(effSetProgram, 0, p);
            chunks.push_back(chunk());
        }
    }
    ~VstPlugin() override
    {
        call(effStopProcess);
        call(effMainsChanged, 0, 0);
        call(effClose);
    }

    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::vector<char> chunk()
    {
        void* data = nullptr;
        const intptr_t size = call(effGetChunk, 0, 0, &data);
        if (size <= 0 || data == nullptr) return {};
        return std::vector<char>(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    }

    int parameterCount() override { return effect->numParams; }
    void writeParameter(int index, float position) override { effect->setParameter(effect, index, position); }
    void process(float** in, float** out, int frames, int midiStatus, int midiData) override
    {
        if (midiStatus >= 0) {
            VstMidiEvent midi{};
            midi.type = kVstMidiType;
            midi.byteSize = kVstMidiEventByteSize;
            midi.midiData[0] = static_cast<char>(midiStatus);
            midi.midiData[1] = static_cast<char>(midiData);
            VstEvents events{};
            events.numEvents = 1;
            events.events[0] = reinterpret_cast<VstEvent*>(&midi);
            call(effProcessEvents, 0, 0, &events);
        }
        effect->processReplacing(effect, in, out, frames);
    }
    int programCount() override { return programs; }
    int currentProgram() override { return static_cast<int>(call(effGetProgram)); }
    void selectProgram(int program) override { call(effSetProgram, 0, program); }
    bool loadChunkOf(int program) override
    {
        std::vector<char>& blob = chunks[static_cast<size_t>(program)];
        call(effSetChunk, 0, static_cast<intptr_t>(blob.size()), blob.data());
        return qvbench::modulesOf(chunk()) == qvbench::modulesOf(blob);
    }
    bool rateChangeStopsAudio() override { return false; }
    void setRate(double rate) override { call(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate)); }

private:
    AEffect* effect;
    int programs = 0;
    std::vector<std::vector<char>> chunks;
};

// ---------------------------------------------------------------------------
// The Audio Unit.

constexpr uint32_t kMaker = qelFourCC("Qlsx");

struct AuFeed {
    float** planes = nullptr;
    static OSStatus pull(void* self, AudioUnitRenderActionFlags*, uint32_t, uint32_t frames, AudioBufferList* io)
    {
        const auto* feed = static_cast<const AuFeed*>(self);
        for (uint32_t c = 0; c < io->mNumberBuffers && c < 2; ++c)
            std::memcpy(io->mBuffers[c].mData, feed->planes[c], frames * sizeof(float));
        return noErr;
    }
};

class AuPlugin : public Plugin {
public:
    explicit AuPlugin(ComponentEntryProc entry)
    {
        record.entry = entry;
        record.description = ComponentDescription{qelFourCC("aumf"), qelFourCC("TQ3a"), kMaker, 0, 0};
        opened = qelComponentOpen(&record) == noErr;
        if (!opened) return;
        const uint32_t frames = kMaxFrames;
        AudioUnitSetProperty(&record, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                             sizeof frames);
        setFormats(44100.0);
        const AURenderCallbackStruct cb{&AuFeed::pull, &feed};
        AudioUnitSetProperty(&record, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb);
        initialised = AudioUnitInitialize(&record) == noErr;
        for (uint32_t id = 0; id < 256; ++id) {
            AudioUnitParameterInfo info{};
            uint32_t size = sizeof info;
            if (AudioUnitGetProperty(&record, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info,
                                     &size) != noErr)
                break;
            qelAuRelease(info.cfNameString);
            ranges.push_back({info.minValue, info.maxValue});
        }
        qelAuArray* presets = nullptr;
        uint32_t size = sizeof presets;
        if (AudioUnitGetProperty(&record, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &presets,
                                 &size) == noErr &&
            presets != nullptr) {
            programs = std::min(8, static_cast<int>(presets->count()));
            presets->release();
        }
        for (int p = 0; p < programs; ++p) {
            selectProgram(p);
            states.push_back(saveState());
        }
    }
    ~AuPlugin() override
    {
        for (qelAuDictionary* state : states) qelAuRelease(state);
        if (initialised) AudioUnitUninitialize(&record);
        if (opened) qelComponentClose(&record);
    }
    bool ready() const { return opened && initialised; }

    int parameterCount() override { return static_cast<int>(ranges.size()); }
    void writeParameter(int index, float position) override
    {
        const auto& r = ranges[static_cast<size_t>(index)];
        AudioUnitSetParameter(&record, static_cast<uint32_t>(index), kAudioUnitScope_Global, 0,
                              r.first + (r.second - r.first) * position, 0);
    }
    void process(float** in, float** out, int frames, int midiStatus, int midiData) override
    {
        if (midiStatus >= 0) MusicDeviceMIDIEvent(&record, static_cast<uint32_t>(midiStatus), static_cast<uint32_t>(midiData), 0, 0);
        feed.planes = in;
        AudioBufferListStorage<2> io;
        for (int c = 0; c < 2; ++c) io.mBuffers[c] = AudioBuffer{1, static_cast<uint32_t>(frames) * 4u, out[c]};
        AudioUnitRenderActionFlags flags = 0;
        AudioUnitRender(&record, &flags, 0, static_cast<uint32_t>(frames), &io.list());
    }
    int programCount() override { return programs; }
    int currentProgram() override
    {
        qelAuPreset* preset = nullptr;
        uint32_t size = sizeof preset;
        if (AudioUnitGetProperty(&record, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &size) !=
                noErr ||
            preset == nullptr)
            return -1;
        const int number = preset->presetNumber;
        preset->release();
        return number;
    }
    void selectProgram(int program) override
    {
        auto* name = new qelAuString("stress");
        auto* preset = new qelAuPreset(program, name);
        name->release();
        AudioUnitSetProperty(&record, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                             sizeof preset);
        preset->release();
    }
    bool loadChunkOf(int program) override
    {
        qelAuDictionary* state = states[static_cast<size_t>(program)];
        if (state == nullptr) return false;
        AudioUnitSetProperty(&record, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
        qelAuDictionary* now = saveState();
        const bool taken = modulesOfState(now) == modulesOfState(state);
        qelAuRelease(now);
        return taken;
    }
    bool rateChangeStopsAudio() override { return true; }
    // An Audio Unit takes a new format only uninitialised: the host stops its graph first.
    void setRate(double rate) override
    {
        AudioUnitUninitialize(&record);
        setFormats(rate);
        AudioUnitInitialize(&record);
    }

private:
    void setFormats(double rate)
    {
        const AudioStreamFormat format{rate, 2, 0};
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            AudioUnitSetProperty(&record, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
    }
    qelAuDictionary* saveState()
    {
        qelAuDictionary* state = nullptr;
        uint32_t size = sizeof state;
        AudioUnitGetProperty(&record, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size);
        return state;
    }
    static std::vector<std::string> modulesOfState(qelAuDictionary* state)
    {
        const auto* blob = state != nullptr ? state->getAs<qelAuData>("qelAuWrapperPreset", qelAuObject::Data) : nullptr;
        if (blob == nullptr) return {};
        return qvbench::modulesOf(reinterpret_cast<const char*>(blob->bytes.data()), blob->bytes.size());
    }

    ComponentInstanceRecord record;
    bool opened = false;
    bool initialised = false;
    AuFeed feed;
    std::vector<std::pair<float, float>> ranges;
    int programs = 0;
    std::vector<qelAuDictionary*> states;
};

// ---------------------------------------------------------------------------
// The run.

struct Counts {
    std::atomic<long> asked{0};
    std::atomic<long> applied{0};
};

// The machine's CPU times from /proc/stat (in clock ticks, all CPUs).
struct CpuTimes {
    unsigned long long total = 0, steal = 0;
    static CpuTimes now()
    {
        CpuTimes t;
        std::FILE* file = std::fopen("/proc/stat", "r");
        if (file == nullptr) return t;
        unsigned long long field[8] = {};
        if (std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &field[0], &field[1], &field[2],
                        &field[3], &field[4], &field[5], &field[6], &field[7]) == 8) {
            for (unsigned long long f : field) t.total += f;
            t.steal = field[7];
        }
        std::fclose(file);
        return t;
    }
    double stealPercentSince(const CpuTimes& start) const
    {
        const unsigned long long span = total - start.total;
        return span > 0 ? 100.0 * static_cast<double>(steal - start.steal) / static_cast<double>(span) : 0.0;
    }
};

class StressRun {
public:
    explicit StressRun(Plugin& p) : plugin(p) {}

    void run(double seconds)
    {
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        const CpuTimes before = CpuTimes::now();
        std::thread audio([this] { audioLoop(); });
        std::thread parameters([this, end] { parameterLoop(end); });
        programLoop(end);
        parameters.join();
        running.store(false);
        audio.join();
        stealPercent = CpuTimes::now().stealPercentSince(before);
    }

    // locksExpected: the plug-in runs in this process, so its process calls take
    // the engine's lock (a bridged one waits for its helper instead).
    void report(benchmark::State& state, bool locksExpected) const
    {
        state.counters["longest_lock_wait_ms"] = static_cast<double>(longestWaitNs.load()) / 1e6;
        // The share of the machine's CPU time a hypervisor took for others: a
        // thread of ours then stands still without being switched out.
        state.counters["machine_steal_percent"] = stealPercent;
        state.counters["longest_other_hold_ms"] = otherHoldMs;
        state.counters["longest_block_ms"] = static_cast<double>(longestBlockNs.load()) / 1e6;
        state.counters["longest_block_budget_ms"] = 1e3 * static_cast<double>(longestBlockFrames.load()) / longestBlockRate.load();
        state.counters["blocks_over_budget"] = static_cast<double>(overBudget.load());
        state.counters["blocks"] = static_cast<double>(blocks.load());
        for (int k = 0; k < kSizeClasses; ++k) {
            const int last = k + 1 < kSizeClasses ? kSizeClassFirst[k + 1] - 1 : kMaxFrames;
            const std::string frames = std::to_string(kSizeClassFirst[k]) + "_" + std::to_string(last);
            state.counters["blocks_over_budget_" + frames] = static_cast<double>(overBudgetBySize[k].load());
            state.counters["blocks_" + frames] = static_cast<double>(blocksBySize[k].load());
        }
        state.counters["longest_excess_ms"] = static_cast<double>(longestExcessNs.load()) / 1e6;
        state.counters["blocks_over_budget_by_0_5ms"] = static_cast<double>(stalls.load());
        state.counters["parameter_writes"] = static_cast<double>(writes.load());
        state.counters["programs_asked"] = static_cast<double>(programs.asked.load());
        state.counters["programs_applied"] = static_cast<double>(programs.applied.load());
        state.counters["chunks_asked"] = static_cast<double>(chunks.asked.load());
        state.counters["chunks_applied"] = static_cast<double>(chunks.applied.load());
        state.counters["midi_programs_asked"] = static_cast<double>(midiPrograms.asked.load());
        state.counters["midi_programs_applied"] = static_cast<double>(midiPrograms.applied.load());
        state.counters["rate_changes"] = static_cast<double>(rateChanges.load());
        state.counters["realtime_fifo"] = fifo.load() ? 1.0 : 0.0;
        state.counters["lock_calls"] = static_cast<double>(lockCalls.load());
        if (locksExpected && lockCalls.load() == 0)
            state.SkipWithError("no lock seen in the process calls: the probe is not bound");
    }

private:
    // SCHED_FIFO where permitted, else the highest nice level the system gives.
    void raisePriority()
    {
        sched_param param{};
        param.sched_priority = std::min(80, sched_get_priority_max(SCHED_FIFO));
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
            fifo.store(true);
            return;
        }
        for (int nice = -20; nice < 0; ++nice)
            if (setpriority(PRIO_PROCESS, 0, nice) == 0) break;
    }

    void audioLoop()
    {
        raisePriority();
        std::mt19937 random(1);
        std::uniform_real_distribution<double> exponent(0.0, 12.0);
        std::vector<float> in[2] = {std::vector<float>(kMaxFrames), std::vector<float>(kMaxFrames)};
        std::vector<float> out[2] = {std::vector<float>(kMaxFrames), std::vector<float>(kMaxFrames)};
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        auto deadline = Clock::now();
        long long n = 0;
        long calls = 0;
        qvbench::learnAudioLocks(false);
        while (running.load()) {
            if (pauseWanted.load()) {
                std::unique_lock<std::mutex> guard(pauseMutex);
                paused = true;
                pauseChanged.notify_all();
                pauseChanged.wait(guard, [this] { return !pauseWanted.load(); });
                paused = false;
                deadline = Clock::now();
            }
            if (calls == 50) {
                qvbench::learnAudioLocks(true);
                qvbench::watchOtherHolds(true);
            }
            const int frames = std::clamp(static_cast<int>(std::pow(2.0, exponent(random))), 1, kMaxFrames);
            const double rate = currentRate.load();
            for (int i = 0; i < frames; ++i)
                in[0][i] = in[1][i] = 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(n + i) / rate));
            n += frames;
            const int midi = pendingMidiProgram.exchange(-1);
            qvbench::armLockWaitProbe(true);
            const auto t0 = Clock::now();
            plugin.process(inputs, outputs, frames, midi >= 0 ? 0xC0 : -1, midi);
            const auto t1 = Clock::now();
            qvbench::armLockWaitProbe(false);
            const qvbench::LockWaits waits = qvbench::takeLockWaits();
            ++calls;
            if (calls > 50) {
                const long long took = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
                const double budgetNs = 1e9 * frames / rate;
                const int size = sizeClass(frames);
                if (static_cast<double>(took) > budgetNs) {
                    overBudget.fetch_add(1);
                    overBudgetBySize[size].fetch_add(1);
                }
                blocksBySize[size].fetch_add(1);
                keepLongest(longestExcessNs, took - static_cast<long long>(budgetNs));
                if (static_cast<double>(took) > budgetNs + kStallNs) stalls.fetch_add(1);
                if (took > longestBlockNs.load()) {
                    longestBlockNs.store(took);
                    longestBlockFrames.store(frames);
                    longestBlockRate.store(rate);
                }
                keepLongest(longestWaitNs, static_cast<long long>(waits.longestMs * 1e6));
                lockCalls.fetch_add(waits.calls);
                blocks.fetch_add(1);
            }
            deadline += std::chrono::nanoseconds(static_cast<long long>(1e9 * frames / rate));
            // A block that overran starts the next one at once, as a device would ask.
            const auto now = Clock::now();
            if (deadline < now - std::chrono::milliseconds(100)) deadline = now;
            std::this_thread::sleep_until(deadline);
        }
        otherHoldMs = qvbench::longestOtherHoldMs();
        qvbench::watchOtherHolds(false);
    }

    void parameterLoop(Clock::time_point end)
    {
        std::mt19937 random(2);
        std::uniform_real_distribution<float> position(0.0f, 1.0f);
        const int count = plugin.parameterCount();
        auto tick = Clock::now();
        if (!gWriteParameters) return;
        while (Clock::now() < end) {
            for (int k = 0; k < count; ++k) plugin.writeParameter(k, position(random));
            writes.fetch_add(count);
            tick += std::chrono::milliseconds(1);
            const auto now = Clock::now();
            if (tick < now - std::chrono::milliseconds(100)) tick = now;
            std::this_thread::sleep_until(tick);
        }
    }

    void pauseAudio(bool on)
    {
        std::unique_lock<std::mutex> guard(pauseMutex);
        pauseWanted.store(on);
        pauseChanged.notify_all();
        if (on) pauseChanged.wait(guard, [this] { return paused || !running.load(); });
    }

    // Chunk, rate, MIDI program change, program; 600 ms apart (a program
    // selection within a second of a chunk may be refused by design).
    void programLoop(Clock::time_point end)
    {
        std::mt19937 random(3);
        const int count = plugin.programCount();
        int step = 0;
        int midiWanted = -1;
        auto next = Clock::now();
        while (Clock::now() < end && count > 1) {
            if (midiWanted >= 0) {
                midiPrograms.applied.fetch_add(plugin.currentProgram() == midiWanted ? 1 : 0);
                midiWanted = -1;
            }
            const int program = std::uniform_int_distribution<int>(0, count - 1)(random);
            const int other = program == plugin.currentProgram() ? (program + 1) % count : program;
            switch (step++ % 4) {
            case 0:
                chunks.asked.fetch_add(1);
                chunks.applied.fetch_add(plugin.loadChunkOf(program) ? 1 : 0);
                break;
            case 1: {
                double rate = kRates[std::uniform_int_distribution<int>(0, 3)(random)];
                if (rate == currentRate.load()) rate = kRates[0] == rate ? kRates[1] : kRates[0];
                if (plugin.rateChangeStopsAudio()) pauseAudio(true);
                plugin.setRate(rate);
                currentRate.store(rate);
                if (plugin.rateChangeStopsAudio()) pauseAudio(false);
                rateChanges.fetch_add(1);
                break;
            }
            case 2:
                midiPrograms.asked.fetch_add(1);
                midiWanted = other;
                pendingMidiProgram.store(other);
                break;
            default:
                programs.asked.fetch_add(1);
                plugin.selectProgram(other);
                programs.applied.fetch_add(plugin.currentProgram() == other ? 1 : 0);
                break;
            }
            next += std::chrono::milliseconds(600);
            std::this_thread::sleep_until(next);
        }
    }

    Plugin& plugin;
    std::atomic<bool> running{true};
    std::atomic<bool> fifo{false};
    std::atomic<double> currentRate{44100.0};
    std::atomic<int> pendingMidiProgram{-1};
    std::atomic<bool> pauseWanted{false};
    std::mutex pauseMutex;
    std::condition_variable pauseChanged;
    bool paused = false;
    std::atomic<long long> longestWaitNs{0}, longestBlockNs{0};
    std::atomic<int> longestBlockFrames{1};
    std::atomic<double> longestBlockRate{44100.0};
    // Blocks by size, 1-15, 16-127, 128-1023 and 1024-4096 frames: a short
    // block's budget leaves little room for what every block costs.
    static constexpr int kSizeClasses = 4;
    static constexpr int kSizeClassFirst[kSizeClasses] = {1, 16, 128, 1024};
    static int sizeClass(int frames) noexcept
    {
        int k = 0;
        while (k + 1 < kSizeClasses && frames >= kSizeClassFirst[k + 1]) ++k;
        return k;
    }
    std::atomic<long> overBudgetBySize[kSizeClasses] = {}, blocksBySize[kSizeClasses] = {};
    std::atomic<long long> longestExcessNs{0};  // the most a block took over its budget
    // Blocks over their budget by more than kStallNs: far more than a short
    // block's own work, a thread that stood still. The longest excess is one
    // such event; their count tells how often.
    static constexpr double kStallNs = 500000.0;
    std::atomic<long> stalls{0};
    double stealPercent = 0.0;
    std::atomic<long> overBudget{0}, blocks{0}, lockCalls{0}, writes{0}, rateChanges{0};
    double otherHoldMs = 0.0;
    Counts programs, chunks, midiPrograms;
};

// The plug-in file named by the variable, else the one built beside the host.
const char* pluginFile(const char* variable, const char* built)
{
    const char* named = std::getenv(variable);
    return named != nullptr && *named != '\0' ? named : built;
}

// locksExpected: whether the engine and its lock are in this process.
void runVst(benchmark::State& state, const char* file, bool locksExpected)
{
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr ? reinterpret_cast<VstPluginEntry>(dlsym(library, "VSTPluginMain")) : nullptr;
    AEffect* effect = entry != nullptr ? entry(&vstHost) : nullptr;
    if (effect == nullptr) {
        state.SkipWithError((std::string(file) + " gave no effect").c_str());
        return;
    }
    VstPlugin plugin(effect);
    StressRun run(plugin);
    for (auto _ : state) run.run(gSeconds);
    run.report(state, locksExpected);
}

// QuovaneVST.so is a bridge: the engine and its lock are in the helper process.
void VstAutomationStress(benchmark::State& state) { runVst(state, pluginFile("QUOVANE_STRESS_VST", QUOVANE_VST_SO), false); }
BENCHMARK(VstAutomationStress)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same effect in this process, the bridged one's reference.
void VstInProcessAutomationStress(benchmark::State& state)
{
    runVst(state, pluginFile("QUOVANE_STRESS_VST_IN_PROCESS", QUOVANE_VST_IN_PROCESS_SO), true);
}
BENCHMARK(VstInProcessAutomationStress)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void AuAutomationStress(benchmark::State& state)
{
    void* library = dlopen(pluginFile("QUOVANE_STRESS_AU", QUOVANE_AU_SO), RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr ? reinterpret_cast<ComponentEntryProc>(dlsym(library, "qelAuWrapperEntry")) : nullptr;
    if (entry == nullptr) {
        state.SkipWithError("QuovaneAU.so gave no entry");
        return;
    }
    AuPlugin plugin(entry);
    if (!plugin.ready()) {
        state.SkipWithError("the Audio Unit did not open and initialise");
        return;
    }
    StressRun run(plugin);
    for (auto _ : state) run.run(gSeconds);
    run.report(state, true);
}
BENCHMARK(AuAutomationStress)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (const char* text = std::getenv("QUOVANE_STRESS_SECONDS")) gSeconds = std::atof(text);
    if (const char* text = std::getenv("QUOVANE_STRESS_NO_WRITES")) gWriteParameters = std::atoi(text) == 0;
    const std::string flag = "--stress_seconds=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) != 0) continue;
        gSeconds = std::atof(argv[i] + flag.size());
        for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
        --argc;
        break;
    }
    if (!(gSeconds > 0.0)) gSeconds = 60.0;
    // The plug-ins' folders under a private temporary folder.
    char pattern[] = "/tmp/quovane-bench-stress-XXXXXX";
    const char* shared = mkdtemp(pattern);
    if (shared == nullptr) return 2;
    setenv("QUOVANE_SHARED_DIR", shared, 1);
    std::ofstream(std::string(shared) + "/options.ini") << "auto select cabs = false\n";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(shared);
    return 0;
}
