// Real-time factor of each catalogue module, stereo and mono, one core: the 32-bit
// engine at 44.1 kHz and the 64-bit engine at 4 x 44.1 kHz. "Module" runs the
// model's processSamples alone at the engine's internal rate; "Engine" runs the
// whole engine road (input copy, noise, the 64-bit engine's four-times rate
// change) with the model as its only module. The rtf counter is seconds of
// host audio per second of CPU.

#include "product/engine/QvKxNative.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kFrames = 512;  // host frames per block
constexpr double kHostRate = 44100.0;

template <typename T, int Q>
class BenchEngine : public qelcGenericNative<T, Q> {
public:
    BenchEngine() : qelcGenericNative<T, Q>(nullptr)
    {
        qvRegisterCatalogue(this->getStock());
        this->setExternalSampleRate(static_cast<float>(kHostRate));
        this->setChannels(2);
    }
};

// A guitar-like test signal: a decaying chord, repeated.
std::vector<double> chord(size_t n, double rate)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        x[i] = 0.2 * std::exp(-2.0 * std::fmod(t, 1.0)) *
               (std::sin(2 * M_PI * 82.41 * t) + std::sin(2 * M_PI * 123.47 * t) + std::sin(2 * M_PI * 164.81 * t));
    }
    return x;
}

template <typename T, int Q>
void moduleOnly(benchmark::State& state, const char* name, int channels)
{
    BenchEngine<T, Q> engine;
    std::unique_ptr<qelcModuleCore<T, Q>> module(engine.createNewModule(name));
    module->setCurrentProcessingChannels(channels);
    module->prepare();
    const int n = Q == 1 ? 4 * kFrames : kFrames;  // internal samples per host block
    const double rate = module->getSampleRate();
    const std::vector<double> source = chord(static_cast<size_t>(rate), rate);
    qelSafeStorage<T> buffers[2] = {qelSafeStorage<T>(n), qelSafeStorage<T>(n)};
    size_t position = 0;
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i) buffers[c][i] = static_cast<T>(source[(position + i) % source.size()]);
        position += n;
        module->processSamples(buffers, n, channels);
        benchmark::DoNotOptimize(buffers[0][0]);
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kHostRate,
                                               benchmark::Counter::kIsRate);
}

template <typename T, int Q>
void wholeEngine(benchmark::State& state, const char* name, int channels)
{
    BenchEngine<T, Q> engine;
    engine.insertModuleLast(engine.findFirstFromStock(name));
    engine.getModules()[0]->setCurrentProcessingChannels(channels);
    engine.prepareProcessing();
    const std::vector<double> source = chord(static_cast<size_t>(kHostRate), kHostRate);
    std::vector<float> left(kFrames), right(kFrames);
    float* io[2] = {left.data(), right.data()};
    size_t position = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i)
            left[i] = right[i] = static_cast<float>(source[(position + i) % source.size()]);
        position += kFrames;
        engine.processReplacing32bit(io, io, kFrames);
        benchmark::DoNotOptimize(left[0]);
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kHostRate,
                                               benchmark::Counter::kIsRate);
}

void BM_Module32(benchmark::State& state, const char* name) { moduleOnly<float, 0>(state, name, 2); }
void BM_Module64x4(benchmark::State& state, const char* name) { moduleOnly<double, 1>(state, name, 2); }
void BM_Engine32(benchmark::State& state, const char* name) { wholeEngine<float, 0>(state, name, 2); }
void BM_Engine64x4(benchmark::State& state, const char* name) { wholeEngine<double, 1>(state, name, 2); }
void BM_Module32Mono(benchmark::State& state, const char* name) { moduleOnly<float, 0>(state, name, 1); }
void BM_Module64x4Mono(benchmark::State& state, const char* name) { moduleOnly<double, 1>(state, name, 1); }
void BM_Engine32Mono(benchmark::State& state, const char* name) { wholeEngine<float, 0>(state, name, 1); }
void BM_Engine64x4Mono(benchmark::State& state, const char* name) { wholeEngine<double, 1>(state, name, 1); }

// Registered once per form and model.
const bool registered = [] {
    using Runner = void (*)(benchmark::State&, const char*);
    const std::pair<const char*, Runner> forms[] = {
        {"Module32", &BM_Module32},         {"Module64x4", &BM_Module64x4},         {"Engine32", &BM_Engine32},
        {"Engine64x4", &BM_Engine64x4},     {"Module32Mono", &BM_Module32Mono},     {"Module64x4Mono", &BM_Module64x4Mono},
        {"Engine32Mono", &BM_Engine32Mono}, {"Engine64x4Mono", &BM_Engine64x4Mono}};
    // Every catalogue module but the plug-in host, which has nothing to run without a plug-in.
    static std::vector<std::string> models;
    std::vector<MODULE_CORE_INFO> stock;
    qvRegisterCatalogue(stock);
    for (const MODULE_CORE_INFO& info : stock)
        if (info.name != "vsthost") models.push_back(info.name);
    for (const auto& form : forms)
        for (const std::string& model : models)
            benchmark::RegisterBenchmark((std::string(form.first) + "/" + model).c_str(), form.second, model.c_str());
    return true;
}();

}  // namespace
