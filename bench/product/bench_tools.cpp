// Real-time factor of each tool module, stereo, one core, 512-frame host
// blocks: the 32-bit engine at 44.1 kHz and the 64-bit engine at 4 x 44.1 kHz,
// the module alone ("Module") and through the whole engine road ("Engine").
// The tuners measure only while a panel exists, so they run with a recording
// panel installed. For the tuners the worst single block is reported as well
// (worstBlockMs, the thread's CPU time, so that other load on the machine does
// not count): the block in which a spectrum is taken.

#include "product/engine/QvKxNative.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kFrames = 512;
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

// CPU time of the calling thread, ms.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

class SilentPanel : public qelPanelHandle {
public:
    bool Destroy() override { return true; }
    void reflectPresetOnGUI(bool) override {}
};

// A plucked low E, repeated every second.
std::vector<double> pluck(size_t n, double rate)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = std::fmod(static_cast<double>(i) / rate, 1.0);
        double v = 0;
        for (int k = 1; k <= 6; ++k) v += 0.3 / k * std::exp(-3.0 * k * t) * std::sin(2 * M_PI * k * 82.41 * t);
        x[i] = v;
    }
    return x;
}

template <typename T, int Q>
void moduleOnly(benchmark::State& state, const char* name)
{
    BenchEngine<T, Q> engine;
    std::unique_ptr<qelcModuleCore<T, Q>> module(engine.createNewModule(name));
    SilentPanel panel;
    module->setPanel(&panel);
    module->setCurrentProcessingChannels(2);
    module->prepare();
    const int n = Q == 1 ? 4 * kFrames : kFrames;
    const double rate = module->getSampleRate();
    const std::vector<double> source = pluck(static_cast<size_t>(rate), rate);
    qelSafeStorage<T> buffers[2] = {qelSafeStorage<T>(n), qelSafeStorage<T>(n)};
    size_t position = 0;
    double worst = 0;
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) buffers[c][i] = static_cast<T>(source[(position + i) % source.size()]);
        position += n;
        const double start = threadMs();
        module->processSamples(buffers, n, 2);
        worst = std::max(worst, threadMs() - start);
        benchmark::DoNotOptimize(buffers[0][0]);
    }
    module->unSetPanel();
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kHostRate,
                                               benchmark::Counter::kIsRate);
    state.counters["worstBlockMs"] = worst;
}

template <typename T, int Q>
void wholeEngine(benchmark::State& state, const char* name)
{
    BenchEngine<T, Q> engine;
    engine.insertModuleLast(engine.findFirstFromStock(name));
    SilentPanel panel;
    engine.prepareProcessing();
    engine.getModules()[0]->setCurrentProcessingChannels(2);
    engine.getModules()[0]->setPanel(&panel);
    const std::vector<double> source = pluck(static_cast<size_t>(kHostRate), kHostRate);
    std::vector<float> left(kFrames), right(kFrames);
    float* io[2] = {left.data(), right.data()};
    size_t position = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) left[i] = right[i] = static_cast<float>(source[(position + i) % source.size()]);
        position += kFrames;
        engine.processReplacing32bit(io, io, kFrames);
        benchmark::DoNotOptimize(left[0]);
    }
    engine.getModules()[0]->unSetPanel();
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kHostRate,
                                               benchmark::Counter::kIsRate);
}

const bool registered = [] {
    using Runner = void (*)(benchmark::State&, const char*);
    const std::pair<const char*, Runner> forms[] = {{"Module32", &moduleOnly<float, 0>},
                                                    {"Module64x4", &moduleOnly<double, 1>},
                                                    {"Engine32", &wholeEngine<float, 0>},
                                                    {"Engine64x4", &wholeEngine<double, 1>}};
    const char* tools[] = {"utl_tuner",     "utl_multi_tuner", "utl_levels", "utl_stereo_levels",
                           "utl_fanalyzer", "utl_tube",        "utl_tonestack"};
    for (const auto& form : forms)
        for (const char* tool : tools)
            benchmark::RegisterBenchmark((std::string(form.first) + "/" + tool).c_str(), form.second, tool);
    return true;
}();

}  // namespace
