// How late a neighbouring JACK client wakes while the engine loads programs: a
// dummy JACK server at 64 frames, an upstream client playing a sine into a JACK
// client that runs the 32-bit engine, and a run of factory program changes. The
// settling of each program's modules runs on every processor at the loader's
// priority (the engine's default) and on a quarter of them (at least two) niced by
// 10, side by side in one run, with idle runs for reference. Reported: the neighbour's wake-up lateness after its
// cycle began (median, 99th percentile, largest), cycles more than half a period
// late, and xruns. QUOVANE_BENCH_JACK_REALTIME=1 runs the server (and so its clients'
// process threads) real-time where the machine allows it.
#include "primitives/qelAudioPlugin/qelcGenericNative.h"
#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"
#include "standalone/qelFormatWrapperLive.h"
#include "tests/standalone/qvJack.h"
#include "tests/support/qvTest.h"

#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <sys/stat.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// At 44100 Hz, 64 frames make a period of about 1451 µs, the yardstick for the lateness counters.
constexpr int kFrames = 64;
constexpr int kChanges = 16;
// Sixteen changes half a second apart give about 8 s of recording per run.
constexpr auto kChangeEvery = std::chrono::milliseconds(500);

// Members are destroyed in reverse order, so the server goes before the shared folder is removed.
struct Environment {
    Environment()
    {
        ::setenv("QUOVANE_SHARED_DIR", shared.path().c_str(), 1);
        ::mkdir(shared.file("banks").c_str(), 0700);
        qvtest::writeFile(shared.file("banks/0.bank"), qvtest::readFile(QUOVANE_SHARE_DIR "/banks/0.bank"));
        const char* realtime = std::getenv("QUOVANE_BENCH_JACK_REALTIME");
        // Only the first character counts: "1" turns real-time on, while unset, empty or "0"
        // leaves it off.
        server = std::make_unique<qvtest::JackServer>(2, kFrames, realtime != nullptr && *realtime == '1');
    }
    qvtest::TempDir shared;
    std::unique_ptr<qvtest::JackServer> server;
};

Environment& environment()
{
    // Built on the first call, so the server starts once, inside the first benchmark that needs
    // it, and every later run shares it.
    static Environment env;
    return env;
}

jack_client_t* openClient(const char* name)
{
    jack_status_t status;
    // JackServerName makes the library read the extra argument as the server's name, and
    // JackNoStartServer turns a missing server into a null client instead of launching another
    // one. Callers must check for null.
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                            environment().server->name().c_str());
}

// The upstream neighbour: plays a sine and notes, each cycle, how long after the
// cycle began its thread woke.
class Neighbour {
public:
    // The whole record is allocated here so that the process callback never allocates. Its 1048576
    // slots last about 25 minutes at 1451 µs a cycle.
    Neighbour() : client(openClient("neighbour")), late(1 << 20)
    {
        if (client == nullptr) return;
        out = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        // JACK accepts callbacks only while a client is inactive, so both are set before
        // jack_activate.
        jack_set_process_callback(client, &Neighbour::process, this);
        jack_set_xrun_callback(client, [](void* self) { return ++static_cast<Neighbour*>(self)->xruns, 0; }, this);
        jack_activate(client);
    }
    ~Neighbour()
    {
        // Closing ends the callbacks, which must happen before the members they write to are
        // destroyed.
        if (client != nullptr) jack_client_close(client);
    }
    bool ok() const { return client != nullptr; }
    // Valid only when ok() is true, because without a client no port was registered.
    std::string port() const { return jack_port_name(out); }
    void start()
    {
        // The counters are cleared before recording is switched on, so the first recorded cycle
        // lands in slot 0.
        count.store(0);
        xruns.store(0);
        recording.store(true);
    }
    std::vector<double> stop()
    {
        recording.store(false);
        // Copies just the slots filled since start(), not the rest of the preallocated vector. The
        // result is empty if no cycle was recorded.
        return std::vector<double>(late.begin(), late.begin() + static_cast<long>(count.load()));
    }
    std::atomic<int> xruns{0};

private:
    static int process(jack_nframes_t frames, void* user)
    {
        auto* self = static_cast<Neighbour*>(user);
        // Taken before any other work, so the callback's own run time does not count as lateness.
        const jack_time_t woke = jack_get_time();
        jack_nframes_t cycleFrames = 0;
        jack_time_t began = 0, next = 0;
        float periodUs = 0.0f;
        // If the cycle times are unavailable the cycle is left out of the record, but the sine
        // below still plays.
        if (jack_get_cycle_times(self->client, &cycleFrames, &began, &next, &periodUs) == 0 &&
            self->recording.load(std::memory_order_relaxed)) {
            const size_t at = self->count.load(std::memory_order_relaxed);
            // Once the record is full, further cycles are dropped rather than growing the vector
            // in the audio thread.
            if (at < self->late.size()) {
                // JACK times are unsigned, so a wake-up stamped before the cycle's start would
                // wrap to a huge number. Began 1000 and woke 1040 gives 40 µs; woke 990 gives 0.
                self->late[at] = woke > began ? static_cast<double>(woke - began) : 0.0;
                self->count.store(at + 1, std::memory_order_relaxed);
            }
        }
        auto* data = static_cast<float*>(jack_port_get_buffer(self->out, frames));
        // The phase carries over between cycles, which keeps the sine continuous: one turn takes
        // about 200 frames, or just over three blocks.
        for (jack_nframes_t i = 0; i < frames; ++i, ++self->phase)
            data[i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 220.0 * static_cast<double>(self->phase) / 44100.0));
        return 0;
    }
    jack_client_t* client;
    jack_port_t* out = nullptr;
    std::vector<double> late;
    std::atomic<size_t> count{0};
    std::atomic<bool> recording{false};
    unsigned long phase = 0;
};

// The engine in a JACK client of its own, fed by the neighbour.
class EngineClient {
public:
    // Callbacks may start as soon as the client is activated, so the wrapper must already be
    // prepared, and it must outlive this object, which keeps only a reference.
    explicit EngineClient(qelFormatWrapperLive& wrapper) : wrapper(wrapper), client(openClient("engine"))
    {
        if (client == nullptr) return;
        for (int c = 0; c < 2; ++c) {
            const std::string n = std::to_string(c);
            in[c] = jack_port_register(client, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            out[c] = jack_port_register(client, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        }
        jack_set_process_callback(client, &EngineClient::process, this);
        jack_activate(client);
    }
    ~EngineClient()
    {
        if (client != nullptr) jack_client_close(client);
    }
    bool connectFrom(const std::string& port)
    {
        // The one mono source feeds both inputs. A null client or the first failed connection
        // gives false.
        return client != nullptr && jack_connect(client, port.c_str(), jack_port_name(in[0])) == 0 &&
               jack_connect(client, port.c_str(), jack_port_name(in[1])) == 0;
    }

private:
    static int process(jack_nframes_t frames, void* user)
    {
        auto* self = static_cast<EngineClient*>(user);
        float* ins[2];
        float* outs[2];
        for (int c = 0; c < 2; ++c) {
            ins[c] = static_cast<float*>(jack_port_get_buffer(self->in[c], frames));
            outs[c] = static_cast<float*>(jack_port_get_buffer(self->out[c], frames));
            // The engine works in place on the output buffers, so the input is copied there first
            // and JACK's input buffers are never written.
            std::copy(ins[c], ins[c] + frames, outs[c]);
        }
        self->wrapper.processReplacing32bit(outs, outs, static_cast<int>(frames));
        return 0;
    }
    qelFormatWrapperLive& wrapper;
    jack_client_t* client;
    jack_port_t* in[2] = {};
    jack_port_t* out[2] = {};
};

enum class Run { Idle, EveryProcessor, QuarterNiced };

void neighbourDuringLoads(benchmark::State& state, Run run)
{
    Environment& env = environment();
    if (!env.server->ok()) {
        state.SkipWithError("jackd did not start");
        return;
    }
    // hardware_concurrency may return 0 when the count is unknown; that becomes 1.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // With 16 processors QuarterNiced uses 4 threads at niceness 10; with 4 it uses 2, since a
    // quarter would be just one. Idle takes the other branch, but loads nothing while recording.
    qelSetSettleWorkers(run == Run::QuarterNiced ? qelSettleWorkers{std::max(2u, processors / 4), 10}
                                                 : qelSettleWorkers{processors, 0});
    // Read back so that the counters report the setting in force rather than the one requested.
    const qelSettleWorkers workers = qelGetSettleWorkers();
    qelFormatWrapperLive wrapper;
    createOurNativePlug(&wrapper);
    Zed_miscNativeAccess& engine = *wrapper.getCurrentEngine();
    wrapper.setExternalSampleRate(44100.0f);
    wrapper.setChannels(2);
    wrapper.setMaximumBlockSize(kFrames);
    wrapper.prepareProcessing();
    // At least 1, because the count is the divisor of the modulo that picks each program.
    const int programs = std::max(1, engine.getProgramsInBank());
    // This load comes before recording starts, so it adds nothing to the figures.
    if (!engine.loadProgram(0)) {
        state.SkipWithError("no factory bank");
        destroyOurNativePlug(&wrapper);
        return;
    }
    std::vector<double> late;
    int xruns = 0;
    double loadMs = 0.0;
    {
        // Both clients live only in this block. The engine client closes first, and no callback
        // can reach the wrapper by the time it is unprepared below.
        Neighbour neighbour;
        EngineClient client(wrapper);
        if (!neighbour.ok() || !client.connectFrom(neighbour.port())) {
            state.SkipWithError("JACK clients did not start");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            for (auto _ : state) {
                neighbour.start();
                for (int k = 1; k <= kChanges; ++k) {
                    const auto begun = std::chrono::steady_clock::now();
                    // With 10 programs, k from 1 to 16 loads 1 to 9, then 0, then 1 to 6. An idle
                    // run skips the load but keeps the same pauses, so it records for the same
                    // time.
                    if (run != Run::Idle) engine.loadProgram(k % programs);
                    const auto took = std::chrono::steady_clock::now() - begun;
                    loadMs += std::chrono::duration<double, std::milli>(took).count();
                    // The load's time is taken off the pause to keep the changes evenly spaced: a
                    // 120 ms load leaves 380 ms. A load longer than 500 ms leaves no pause, never
                    // a negative one.
                    std::this_thread::sleep_for(kChangeEvery - std::min<std::chrono::steady_clock::duration>(took, kChangeEvery));
                }
                late = neighbour.stop();
                xruns = neighbour.xruns.load();
            }
        }
    }
    wrapper.unprepareProcessing();
    destroyOurNativePlug(&wrapper);
    qelSetSettleWorkers(qelDefaultSettleWorkers());
    // Without recorded cycles, as when the clients failed to start, there is nothing to rank, and
    // the code below needs at least one value.
    if (late.empty()) return;
    std::sort(late.begin(), late.end());
    const double periodUs = 1e6 * kFrames / 44100.0;
    // Picks an element of the sorted list without interpolating. Of 5512 cycles, 0.5 picks index
    // 2756 and 0.99 picks index 5456; the clamp keeps a q of 1 in range.
    const auto at = [&late](double q) { return late[std::min(late.size() - 1, static_cast<size_t>(q * late.size()))]; };
    state.counters["settle_threads"] = run == Run::Idle ? 0 : workers.threads;
    state.counters["settle_nice"] = run == Run::Idle ? 0 : workers.niceness;
    // The sum covers one iteration, as registered in main, so dividing by the number of changes
    // gives the mean.
    state.counters["load_ms_mean"] = run == Run::Idle ? 0.0 : loadMs / kChanges;
    state.counters["late_us_p50"] = at(0.5);
    state.counters["late_us_p99"] = at(0.99);
    state.counters["late_us_max"] = late.back();
    // Half a period is about 726 µs.
    state.counters["cycles_over_half_period"] =
        static_cast<double>(std::count_if(late.begin(), late.end(), [&](double v) { return v > periodUs / 2; }));
    state.counters["cycles"] = static_cast<double>(late.size());
    state.counters["xruns"] = xruns;
}

void BM_NeighbourIdle(benchmark::State& state)
{
    neighbourDuringLoads(state, Run::Idle);
}
void BM_NeighbourLoadsSettleOnEveryProcessor(benchmark::State& state)
{
    neighbourDuringLoads(state, Run::EveryProcessor);
}
void BM_NeighbourLoadsSettleOnAQuarterNiced(benchmark::State& state)
{
    neighbourDuringLoads(state, Run::QuarterNiced);
}

}  // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    // The two settlings alternate, four times, so that the machine's own load falls on both.
    const auto add = [](const char* name, void (*run)(benchmark::State&)) {
        // One iteration is already a full series of changes, and real time is used because the
        // thread mostly sleeps.
        benchmark::RegisterBenchmark(name, run)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    add("BM_NeighbourIdle", &BM_NeighbourIdle);
    for (int round = 0; round < 4; ++round) {
        add("BM_NeighbourLoadsSettleOnEveryProcessor", &BM_NeighbourLoadsSettleOnEveryProcessor);
        add("BM_NeighbourLoadsSettleOnAQuarterNiced", &BM_NeighbourLoadsSettleOnAQuarterNiced);
    }
    // A second idle run at the end shows whether the machine's own load drifted during the series.
    add("BM_NeighbourIdle", &BM_NeighbourIdle);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
