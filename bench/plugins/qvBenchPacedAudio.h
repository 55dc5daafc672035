// An audio thread for editor benchmarks: it calls a deliverable's process
// function with a sine in 256-frame blocks at their real-time pace (44.1 kHz),
// at real-time priority where the system allows it, and notes for a stretch of
// time the longest block (wall time of the process call), the longest wait for
// a lock inside the call, the longest hold of those locks by any other thread
// (the wait a block could meet; qvLockWaitProbe.cpp) and the blocks that came
// out silent.
#pragma once

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qvbench {

struct LockWaits {
    long calls = 0;
    double longestMs = 0.0;
};
// Both act on the calling thread only.
void armLockWaitProbe(bool on) noexcept;
LockWaits takeLockWaits() noexcept;
// While on, the locks the armed thread takes join the watched set (switched on
// once one-off locks of the first blocks, such as their log lines, are past).
void learnAudioLocks(bool on) noexcept;
// The longest hold of a watched lock by a thread that is not armed, counted
// for holds taken while on.
void watchOtherHolds(bool on) noexcept;
double longestOtherHoldMs() noexcept;

struct AudioFigures {
    double longestBlockMs = 0.0;
    double longestLockWaitMs = 0.0;
    double longestOtherHoldMs = 0.0;
    long blocks = 0;
    long silentBlocks = 0;  // output below -100 dBFS on both channels with the sine going in
    long lockCalls = 0;     // locks taken inside the process calls: 0 means the probe saw none
};

class PacedAudio {
public:
    static constexpr int kFrames = 256;
    static constexpr double kRate = 44100.0;
    // process(inputs, outputs, frames): two planes each.
    using Process = std::function<void(float** inputs, float** outputs, int frames)>;

    explicit PacedAudio(Process process) : process_(std::move(process)), thread_([this] { run(); }) {}
    ~PacedAudio()
    {
        running_.store(false);
        thread_.join();
    }
    PacedAudio(const PacedAudio&) = delete;
    PacedAudio& operator=(const PacedAudio&) = delete;

    bool realtime() const { return realtime_.load(); }

    void begin()
    {
        longestBlockNs_.store(0);
        longestWaitNs_.store(0);
        blocks_.store(0);
        silent_.store(0);
        lockCalls_.store(0);
        watchOtherHolds(true);
        measuring_.store(true);
    }
    AudioFigures end()
    {
        measuring_.store(false);
        // The block in flight finishes its notes first.
        const long done = finished_.load();
        while (finished_.load() < done + 2 && running_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        AudioFigures f;
        f.longestOtherHoldMs = longestOtherHoldMs();
        watchOtherHolds(false);
        f.longestBlockMs = static_cast<double>(longestBlockNs_.load()) / 1e6;
        f.longestLockWaitMs = static_cast<double>(longestWaitNs_.load()) / 1e6;
        f.blocks = blocks_.load();
        f.silentBlocks = silent_.load();
        f.lockCalls = lockCalls_.load();
        return f;
    }

private:
    static void keepLongest(std::atomic<long long>& longest, long long value)
    {
        long long seen = longest.load();
        while (value > seen && !longest.compare_exchange_weak(seen, value)) {
        }
    }

    void run()
    {
        sched_param param{};
        param.sched_priority = 70;
        realtime_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
        std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 * kFrames / kRate));
        auto deadline = std::chrono::steady_clock::now();
        long long n = 0;
        learnAudioLocks(false);
        while (running_.load()) {
            if (n == 50 * kFrames) learnAudioLocks(true);
            for (int i = 0; i < kFrames; ++i)
                in[0][i] = in[1][i] = 0.1f * static_cast<float>(std::sin(0.05 * static_cast<double>(n + i)));
            n += kFrames;
            const bool measuring = measuring_.load();
            armLockWaitProbe(true);
            const auto t0 = std::chrono::steady_clock::now();
            process_(inputs, outputs, kFrames);
            const auto t1 = std::chrono::steady_clock::now();
            armLockWaitProbe(false);
            const LockWaits waits = takeLockWaits();
            if (measuring) {
                keepLongest(longestBlockNs_, std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
                keepLongest(longestWaitNs_, static_cast<long long>(waits.longestMs * 1e6));
                float peak = 0.0f;
                for (const auto& channel : out)
                    for (float v : channel) peak = std::max(peak, std::fabs(v));
                if (peak < 1e-5f) silent_.fetch_add(1);
                lockCalls_.fetch_add(waits.calls);
                blocks_.fetch_add(1);
            }
            finished_.fetch_add(1);
            deadline += period;
            // A block that overran starts the next one at once, as a device would ask.
            const auto now = std::chrono::steady_clock::now();
            if (deadline < now - period) deadline = now;
            std::this_thread::sleep_until(deadline);
        }
    }

    Process process_;
    std::atomic<bool> running_{true};
    std::atomic<bool> measuring_{false};
    std::atomic<bool> realtime_{false};
    std::atomic<long long> longestBlockNs_{0}, longestWaitNs_{0};
    std::atomic<long> blocks_{0}, silent_{0}, lockCalls_{0}, finished_{0};
    std::thread thread_;
};

// Counters in ms: the figures of the editor's stretch and, prefixed idle_, of an
// equally long stretch without editor activity. locksExpected: the plug-in's
// engine runs in this process (a bridged one's lock is in its helper's).
inline void reportFigures(benchmark::State& state, const AudioFigures& editor, const AudioFigures& idle, bool realtime,
                          bool locksExpected = true)
{
    state.counters["longest_block_ms"] = editor.longestBlockMs;
    state.counters["longest_lock_wait_ms"] = editor.longestLockWaitMs;
    state.counters["longest_other_hold_ms"] = editor.longestOtherHoldMs;
    state.counters["silent_blocks"] = static_cast<double>(editor.silentBlocks);
    state.counters["blocks"] = static_cast<double>(editor.blocks);
    state.counters["idle_longest_block_ms"] = idle.longestBlockMs;
    state.counters["idle_longest_lock_wait_ms"] = idle.longestLockWaitMs;
    state.counters["idle_longest_other_hold_ms"] = idle.longestOtherHoldMs;
    state.counters["idle_silent_blocks"] = static_cast<double>(idle.silentBlocks);
    state.counters["idle_blocks"] = static_cast<double>(idle.blocks);
    state.counters["realtime_thread"] = realtime ? 1.0 : 0.0;
    if (locksExpected && (editor.lockCalls == 0 || idle.lockCalls == 0))
        state.SkipWithError("no lock seen in the process calls: the probe is not bound");
}

// Runs activity (the editor's opens and closes) during a measured stretch of
// the audio, then an equally long stretch without it, and reports both.
template <typename Activity>
inline void measureBesideIdle(benchmark::State& state, PacedAudio& audio, Activity activity, bool locksExpected = true)
{
    const auto t0 = std::chrono::steady_clock::now();
    audio.begin();
    activity();
    const AudioFigures editor = audio.end();
    const auto stretch = std::chrono::steady_clock::now() - t0;
    audio.begin();
    std::this_thread::sleep_for(stretch);
    const AudioFigures idle = audio.end();
    reportFigures(state, editor, idle, audio.realtime(), locksExpected);
}

// The amplifiers of every editor benchmark's program, by catalogue name.
inline const std::vector<std::string>& amplifierProgram()
{
    static const std::vector<std::string> names = {"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundCobalt",
                                                   "amp_harlundQuarry", "amp_harlundHeron",      "amp_harlundMeridian",
                                                   "amp_harlundBasalt", "amp_harlundCobalt"};
    return names;
}

}  // namespace qvbench
