// Real-time factors of our engine and of the Guitarix LV2 peers, side by side
// in one process pinned to one core: 256-frame stereo blocks at 44.1 kHz of a
// decaying chord through gx_amp_stereo (GxAmplifier-Stereo-X) and gx_cabinet
// (mono: one instance per channel), and through the 32-bit engine with each
// amplifier and with the cabinet as its only module, all at their defaults,
// and through the 64-bit engine with each amplifier (the rows named with 64).
// The rtf counter is seconds of audio per second of CPU; the peers' rows skip
// when their bundles are not installed (Debian's guitarix-lv2).
//
//   build/bench/product/bench_product_peerRatios --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//
// bench/product/peerRatios.sh runs this program and the same source built
// against an earlier build of the engine in alternate rounds and prints the
// ratios (> 1: ours faster).

#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"
#include "bench/product/qvBenchChord.h"

#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 256;
constexpr double kRate = 44100.0;

// A second of the chord, block by block.
struct Chord {
    std::vector<float> x;
    size_t at = 0;
    Chord() : x(qvBenchChord(kRate, static_cast<size_t>(kRate) / kFrames * kFrames)) {}
    const float* next()
    {
        const float* block = x.data() + at;
        at = (at + kFrames) % x.size();
        return block;
    }
};

// The features the Guitarix plug-ins require: URIDs, block-length options and
// a worker that runs its jobs at once (responses delivered after the block).
class Lv2Host {
public:
    Lv2Host()
    {
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Host*>(h)->urid(uri); };
        schedule.handle = this;
        schedule.schedule_work = [](LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
            return static_cast<Lv2Host*>(h)->work(size, data);
        };
        const LV2_URID intType = urid(LV2_ATOM__Int);
        options[0] = {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &blockLength};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &blockLength};
        options[2] = {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType,
                      &blockLength};
        options[3] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        featureList = {{LV2_URID__map, &map},
                       {LV2_WORKER__schedule, &schedule},
                       {LV2_OPTIONS__options, options},
                       {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
        for (LV2_Feature& f : featureList) features.push_back(&f);
        features.push_back(nullptr);
    }
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    LV2_URID urid(const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    const LV2_Feature* const* featureArray() const { return features.data(); }

    // The instance whose jobs the worker runs, and its worker interface.
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    std::vector<std::vector<char>> responses;

    void deliverResponses()
    {
        std::vector<std::vector<char>> pending;
        pending.swap(responses);
        for (const std::vector<char>& r : pending)
            worker->work_response(lilv_instance_get_handle(instance), static_cast<uint32_t>(r.size()), r.data());
        if (worker->end_run != nullptr) worker->end_run(lilv_instance_get_handle(instance));
    }

private:
    LV2_Worker_Status work(uint32_t size, const void* data)
    {
        if (worker == nullptr) return LV2_WORKER_ERR_UNKNOWN;
        auto respond = [](LV2_Worker_Respond_Handle h, uint32_t n, const void* d) {
            const char* bytes = static_cast<const char*>(d);
            static_cast<Lv2Host*>(h)->responses.emplace_back(bytes, bytes + n);
            return LV2_WORKER_SUCCESS;
        };
        return worker->work(lilv_instance_get_handle(instance), respond, this, size, data);
    }

    std::vector<std::string> uris;
    LV2_URID_Map map{};
    LV2_Worker_Schedule schedule{};
    int32_t blockLength = kFrames;
    LV2_Options_Option options[4];
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
};

LilvWorld* lv2World()
{
    static LilvWorld* world = [] {
        LilvWorld* w = lilv_world_new();
        lilv_world_load_all(w);
        return w;
    }();
    return world;
}

// One instance of an LV2 plug-in with its control ports at their defaults,
// its atom ports on empty sequences, and its audio ports on the given buffers
// in port order.
class Lv2Plugin {
public:
    Lv2Plugin(const char* uri, std::vector<float*> audio)
    {
        LilvWorld* world = lv2World();
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        if (plugin == nullptr) return;
        instance = lilv_plugin_instantiate(plugin, kRate, host.featureArray());
        if (instance == nullptr) return;
        host.instance = instance;
        host.worker = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        controls.resize(ports);
        std::vector<float> defaults(ports, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        LilvNode* audioClass = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
        LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);
        size_t nextAudio = 0;
        for (uint32_t p = 0; p < ports; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            if (lilv_port_is_a(plugin, port, audioClass)) {
                lilv_instance_connect_port(instance, p, nextAudio < audio.size() ? audio[nextAudio++] : nullptr);
            } else if (lilv_port_is_a(plugin, port, atomClass)) {
                atoms.emplace_back(4096 / sizeof(uint64_t), 0);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms.back().data());
                const bool input = lilv_port_is_a(plugin, port, inputClass);
                sequence->atom.type = input ? host.urid(LV2_ATOM__Sequence) : host.urid(LV2_ATOM__Chunk);
                sequence->atom.size = input ? sizeof(LV2_Atom_Sequence_Body) : 4096 - sizeof(LV2_Atom);
                lilv_instance_connect_port(instance, p, sequence);
            } else {
                controls[p] = std::isnan(defaults[p]) ? 0.0f : defaults[p];
                lilv_instance_connect_port(instance, p, &controls[p]);
            }
        }
        lilv_node_free(audioClass);
        lilv_node_free(atomClass);
        lilv_node_free(inputClass);
        lilv_instance_activate(instance);
    }
    ~Lv2Plugin()
    {
        if (instance == nullptr) return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    bool loaded() const { return instance != nullptr; }
    void run()
    {
        lilv_instance_run(instance, kFrames);
        if (host.worker != nullptr) host.deliverResponses();
    }

private:
    Lv2Host host;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atoms;
};

struct Buffers {
    std::vector<float> in[2], out[2];
    Buffers()
    {
        for (auto* v : {&in[0], &in[1], &out[0], &out[1]}) v->assign(kFrames, 0.0f);
    }
    void fill(Chord& chord)
    {
        const float* x = chord.next();
        std::memcpy(in[0].data(), x, sizeof(float) * kFrames);
        std::memcpy(in[1].data(), x, sizeof(float) * kFrames);
    }
};

void count(benchmark::State& state)
{
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate);
}

// A warm-up second before timing: settling, first-block allocations, lazy loads.
template <typename Block>
void timeBlocks(benchmark::State& state, Block block)
{
    for (int i = 0; i < static_cast<int>(kRate) / kFrames; ++i) block();
    for (auto _ : state) block();
    count(state);
}

void BM_Guitarix(benchmark::State& state, const char* uri, bool stereo)
{
    Buffers b;
    Chord chord;
    // Ports in order: gx_amp_stereo has out, out1, in, in1; gx_cabinet out, in.
    std::unique_ptr<Lv2Plugin> left, right;
    if (stereo) {
        left = std::make_unique<Lv2Plugin>(uri, std::vector<float*>{b.out[0].data(), b.out[1].data(), b.in[0].data(),
                                                                    b.in[1].data()});
    } else {
        left = std::make_unique<Lv2Plugin>(uri, std::vector<float*>{b.out[0].data(), b.in[0].data()});
        right = std::make_unique<Lv2Plugin>(uri, std::vector<float*>{b.out[1].data(), b.in[1].data()});
    }
    if (!left->loaded() || (right && !right->loaded())) {
        state.SkipWithError("the Guitarix LV2 bundle is not installed (guitarix-lv2)");
        for (auto _ : state) {
        }
        return;
    }
    timeBlocks(state, [&] {
        b.fill(chord);
        left->run();
        if (right) right->run();
        benchmark::DoNotOptimize(b.out[1][kFrames - 1]);
    });
}

// The module in the 32-bit engine (T float) or the 64-bit one (T double).
template <typename T, int Q>
void BM_OursIn(benchmark::State& state, const char* module)
{
    g_sharedDirectory = QUOVANE_SHARE_DIR;
    auto engine = std::make_unique<qelcGenericNative<T, Q>>(nullptr);
    qvRegisterCatalogue(engine->getStock());
    engine->setExternalSampleRate(static_cast<float>(kRate));
    engine->setChannels(2);
    engine->insertModuleLast(engine->findFirstFromStock(module));
    engine->getModules()[0]->setCurrentProcessingChannels(2);
    engine->prepareProcessing();
    Buffers b;
    Chord chord;
    float* io[2] = {b.out[0].data(), b.out[1].data()};
    timeBlocks(state, [&] {
        const float* x = chord.next();
        std::memcpy(io[0], x, sizeof(float) * kFrames);
        std::memcpy(io[1], x, sizeof(float) * kFrames);
        engine->processReplacing32bit(io, io, kFrames);
        benchmark::DoNotOptimize(io[1][kFrames - 1]);
    });
}

void BM_Ours(benchmark::State& state, const char* module) { BM_OursIn<float, 0>(state, module); }
void BM_Ours64(benchmark::State& state, const char* module) { BM_OursIn<double, 1>(state, module); }

// CPU time of the whole process: a peer's helper threads count too.
BENCHMARK_CAPTURE(BM_Guitarix, gx_amp_stereo, "http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST",
                  true)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Guitarix, gx_cabinet, "http://guitarix.sourceforge.net/plugins/gx_cabinet#CABINET", false)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours, Basalt, "amp_harlundBasalt")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours, Cobalt, "amp_harlundCobalt")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours, Diruzeruvu, "amp_harlundDiruzeruvu")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours, Heron, "amp_harlundHeron")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours, Meridian, "amp_harlundMeridian")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours, Quarry, "amp_harlundQuarry")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours, cabinet, "convolver")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours64, Basalt64, "amp_harlundBasalt")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours64, Cobalt64, "amp_harlundCobalt")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours64, Diruzeruvu64, "amp_harlundDiruzeruvu")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours64, Heron64, "amp_harlundHeron")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours64, Meridian64, "amp_harlundMeridian")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Ours64, Quarry64, "amp_harlundQuarry")->MeasureProcessCPUTime();

}  // namespace

// Pinned to one processor: QV_BENCH_CPU, or the first this process may use.
int main(int argc, char** argv)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int cpu = -1;
        if (const char* chosen = std::getenv("QV_BENCH_CPU")) cpu = std::atoi(chosen);
        for (int c = 0; cpu < 0 && c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed)) cpu = c;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
