// Real-time factor of every module of the catalogue, stereo, one core,
// 512-frame host blocks:
// the 32-bit engine at 44.1 kHz and the 64-bit engine at 4 x 44.1 kHz.
// "Module" runs processSamples alone at the engine's internal rate (in the
// floating-point modes of the engine's blocks); "Engine"
// runs the whole engine road with the effect as its only module. The rtf
// counter is seconds of host audio per second of CPU. Modules at their
// factory settings; the convolution stages read the generated impulses.
// "Engine*/empty" is the engine's road with no module at all. "Mono/" variants of
// the amplifiers, preamps, power amps, the tube compressor, the flanger, the two-tap delay, the
// cabinet and the mono level meter run one channel
// (rtf still counts host seconds). "convolver-halfrate" runs the cabinet's convolution at half the rate.
// "Prepare" times one prepare of a module (the convolution reverb's includes
// loading and transforming its 3 s impulse).
// "Settle" times a prepare outside the chain as inserts and program loads make
// it, then the settling on silence that follows: counters prepare_ms and
// settle_ms (wall time of each) and settled_ms (milliseconds of the module's
// audio it took to come to rest).

#include "primitives/qelBase/qelFloatModes.h"
#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int kFrames = 512;
constexpr double kHostRate = 44100.0;

template <typename T, int Q>
class BenchEngine : public qelcGenericNative<T, Q> {
public:
    explicit BenchEngine(int channels = 2) : qelcGenericNative<T, Q>(nullptr)
    {
        g_sharedDirectory = QUOVANE_SHARE_DIR;
        qvRegisterCatalogue(this->getStock());
        this->setExternalSampleRate(static_cast<float>(kHostRate));
        this->setChannels(channels);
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

// The signal as samples of T, cut to whole blocks of n, so that the timed loop
// only copies (the conversion and the wrap-around stay out of the timing).
template <typename T>
std::vector<T> blocksOf(const std::vector<double>& x, int n)
{
    std::vector<T> out(x.size() / static_cast<size_t>(n) * static_cast<size_t>(n));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<T>(x[i]);
    return out;
}

void setRtf(benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kHostRate,
                                               benchmark::Counter::kIsRate);
}

// After the prepare: id switched on, or, with a value, id set to it (-1: nothing).
template <typename M>
void applySetting(M* module, int id, float value)
{
    if (id < 0) return;
    if (std::isnan(value))
        module->paramToCore(id, true);
    else
        module->paramToCore(id, value);
}

template <typename T, int Q>
void runModule(benchmark::State& state, const std::string& name, int switchOn, float value, int channels)
{
    BenchEngine<T, Q> engine(channels);
    std::unique_ptr<qelcModuleCore<T, Q>> module(engine.createNewModule(name.c_str()));
    module->setCurrentProcessingChannels(channels);
    module->prepare();
    applySetting(module.get(), switchOn, value);
    const int n = Q == 1 ? 4 * kFrames : kFrames;
    const double rate = module->getSampleRate();
    const std::vector<T> source = blocksOf<T>(chord(static_cast<size_t>(rate), rate), n);
    qelSafeStorage<T> buffers[2] = {qelSafeStorage<T>(n), qelSafeStorage<T>(n)};
    size_t position = 0;
    const qelAudioFloatModes floatModes;  // the modes of the engine's blocks
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c) std::copy_n(source.data() + position, n, buffers[c].getData());
        position = (position + n) % source.size();
        module->processSamples(buffers, n, channels);
        benchmark::DoNotOptimize(buffers[0][0]);
    }
    setRtf(state);
}

template <typename T, int Q>
void runEngine(benchmark::State& state, const std::string& name, int switchOn, float value, int channels)
{
    BenchEngine<T, Q> engine(channels);
    // An empty name: the engine's own road with no module (what every module's
    // engine figure includes).
    if (!name.empty()) {
        engine.insertModuleLast(engine.findFirstFromStock(name.c_str()));
        engine.getModules()[0]->setCurrentProcessingChannels(channels);
    }
    engine.prepareProcessing();
    if (!name.empty()) applySetting(engine.getModules()[0], switchOn, value);
    const std::vector<float> source = blocksOf<float>(chord(static_cast<size_t>(kHostRate), kHostRate), kFrames);
    std::vector<float> left(kFrames), right(kFrames);
    float* io[2] = {left.data(), right.data()};
    size_t position = 0;
    for (auto _ : state) {
        std::copy_n(source.data() + position, kFrames, left.data());
        std::copy_n(source.data() + position, kFrames, right.data());
        position = (position + kFrames) % source.size();
        engine.processReplacing32bit(io, io, kFrames);
        benchmark::DoNotOptimize(left[0]);
    }
    setRtf(state);
}

// A knob swept slowly while the engine runs: the host writes the row's id
// before every 256-frame block (id -1: the same road with no write), the value
// going back and forth between lo and hi in steps of a hundredth of the span.
struct KnobSweep {
    int id;
    float lo, hi;
};

template <typename T, int Q>
void knobMoving(benchmark::State& state, std::string name, KnobSweep knob)
{
    constexpr int kKnobFrames = 256;
    BenchEngine<T, Q> engine(2);
    engine.insertModuleLast(engine.findFirstFromStock(name.c_str()));
    engine.getModules()[0]->setCurrentProcessingChannels(2);
    engine.prepareProcessing();
    auto* module = engine.getModules()[0];
    const std::vector<float> source = blocksOf<float>(chord(static_cast<size_t>(kHostRate), kHostRate), kKnobFrames);
    std::vector<float> left(kKnobFrames), right(kKnobFrames);
    float* io[2] = {left.data(), right.data()};
    size_t position = 0;
    const float step = (knob.hi - knob.lo) * 0.01f;
    float value = knob.lo, direction = 1.0f;
    for (auto _ : state) {
        if (knob.id >= 0) {
            module->paramToCore(knob.id, value);
            value += direction * step;
            if (value >= knob.hi || value <= knob.lo) direction = -direction;
        }
        std::copy_n(source.data() + position, kKnobFrames, left.data());
        std::copy_n(source.data() + position, kKnobFrames, right.data());
        position = (position + kKnobFrames) % source.size();
        engine.processReplacing32bit(io, io, kKnobFrames);
        benchmark::DoNotOptimize(left[0]);
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kKnobFrames / kHostRate,
                                               benchmark::Counter::kIsRate);
}

template <typename T, int Q>
void moduleWith(benchmark::State& state, std::string name, int switchOn, float value)
{
    runModule<T, Q>(state, name, switchOn, value, 2);
}

template <typename T, int Q>
void engineWith(benchmark::State& state, std::string name, int switchOn, float value)
{
    runEngine<T, Q>(state, name, switchOn, value, 2);
}

template <typename T, int Q>
void moduleOnly(benchmark::State& state, std::string name, int switchOn)
{
    moduleWith<T, Q>(state, std::move(name), switchOn, NAN);
}

template <typename T, int Q>
void wholeEngine(benchmark::State& state, std::string name, int switchOn)
{
    engineWith<T, Q>(state, std::move(name), switchOn, NAN);
}

template <typename T, int Q>
void moduleMono(benchmark::State& state, std::string name)
{
    runModule<T, Q>(state, name, -1, NAN, 1);
}

template <typename T, int Q>
void engineMono(benchmark::State& state, std::string name)
{
    runEngine<T, Q>(state, name, -1, NAN, 1);
}

template <typename T, int Q>
void prepareTime(benchmark::State& state, std::string name)
{
    BenchEngine<T, Q> engine;
    std::unique_ptr<qelcModuleCore<T, Q>> module(engine.createNewModule(name.c_str()));
    for (auto _ : state) {
        module->unprepare();
        module->prepare();
    }
}

template <typename T, int Q>
void settleTime(benchmark::State& state, std::string name)
{
    BenchEngine<T, Q> engine;
    std::unique_ptr<qelcModuleCore<T, Q>> module(engine.createNewModule(name.c_str()));
    double prepareMs = 0, settleMs = 0, settledMs = 0;
    for (auto _ : state) {
        module->unprepare();
        const auto start = std::chrono::steady_clock::now();
        module->prepareDetached(false);
        const auto prepared = std::chrono::steady_clock::now();
        const long samples = module->settleOnSilence();
        const auto settled = std::chrono::steady_clock::now();
        prepareMs += std::chrono::duration<double, std::milli>(prepared - start).count();
        settleMs += std::chrono::duration<double, std::milli>(settled - prepared).count();
        settledMs += 1000.0 * static_cast<double>(samples) / module->getSampleRate();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["prepare_ms"] = prepareMs / n;
    state.counters["settle_ms"] = settleMs / n;
    state.counters["settled_ms"] = settledMs / n;
}

const bool registered = [] {
    std::vector<MODULE_CORE_INFO> stock;
    qvRegisterCatalogue(stock);
    for (const MODULE_CORE_INFO& entry : stock) {
        const std::string name = entry.name;
        benchmark::RegisterBenchmark(("Module32/" + name).c_str(), moduleOnly<float, 0>, name, -1);
        benchmark::RegisterBenchmark(("Module64x4/" + name).c_str(), moduleOnly<double, 1>, name, -1);
        benchmark::RegisterBenchmark(("Engine32/" + name).c_str(), wholeEngine<float, 0>, name, -1);
        benchmark::RegisterBenchmark(("Engine64x4/" + name).c_str(), wholeEngine<double, 1>, name, -1);
        if (name.rfind("amp_", 0) == 0 || name.rfind("pre_", 0) == 0 || name.rfind("power_", 0) == 0 ||
            name == "compressor_tube" || name == "convolver" || name == "flanger" || name == "delay2" ||
            name == "utl_levels") {
            benchmark::RegisterBenchmark(("Mono/Module32/" + name).c_str(), moduleMono<float, 0>, name);
            benchmark::RegisterBenchmark(("Mono/Module64x4/" + name).c_str(), moduleMono<double, 1>, name);
            benchmark::RegisterBenchmark(("Mono/Engine32/" + name).c_str(), engineMono<float, 0>, name);
            benchmark::RegisterBenchmark(("Mono/Engine64x4/" + name).c_str(), engineMono<double, 1>, name);
        }
    }
    benchmark::RegisterBenchmark("Engine32/empty", wholeEngine<float, 0>, std::string(), -1);
    benchmark::RegisterBenchmark("Engine64x4/empty", wholeEngine<double, 1>, std::string(), -1);
    // The cabinet stage with its convolution at half the rate (id 117).
    const std::string cabinet = "convolver";
    benchmark::RegisterBenchmark("Module32/convolver-halfrate", moduleOnly<float, 0>, cabinet, 117);
    benchmark::RegisterBenchmark("Module64x4/convolver-halfrate", moduleOnly<double, 1>, cabinet, 117);
    benchmark::RegisterBenchmark("Engine32/convolver-halfrate", wholeEngine<float, 0>, cabinet, 117);
    benchmark::RegisterBenchmark("Engine64x4/convolver-halfrate", wholeEngine<double, 1>, cabinet, 117);
    // The Heron units with their spring reverb on (id 162, amount 50).
    for (const std::string heron : {"amp_harlundHeron", "pre_harlundHeron"}) {
        benchmark::RegisterBenchmark(("Module32/" + heron + "-reverb").c_str(), moduleWith<float, 0>, heron, 162, 50.0f);
        benchmark::RegisterBenchmark(("Module64x4/" + heron + "-reverb").c_str(), moduleWith<double, 1>, heron, 162,
                                     50.0f);
        benchmark::RegisterBenchmark(("Engine32/" + heron + "-reverb").c_str(), engineWith<float, 0>, heron, 162, 50.0f);
        benchmark::RegisterBenchmark(("Engine64x4/" + heron + "-reverb").c_str(), engineWith<double, 1>, heron, 162,
                                     50.0f);
    }
    // The Meridian amplifier without its reverb (on at the factory settings) and
    // on its longer lead channel; its preamp with the reverb on.
    const std::string meridian = "amp_harlundMeridian";
    for (const auto& [suffix, id, value] : {std::make_tuple("-dry", 162, 0.0f), std::make_tuple("-lead", 4, 0.0f)}) {
        benchmark::RegisterBenchmark(("Module32/" + meridian + suffix).c_str(), moduleWith<float, 0>, meridian, id, value);
        benchmark::RegisterBenchmark(("Module64x4/" + meridian + suffix).c_str(), moduleWith<double, 1>, meridian, id,
                                     value);
    }
    const std::string meridianPre = "pre_harlundMeridian";
    benchmark::RegisterBenchmark(("Module32/" + meridianPre + "-reverb").c_str(), moduleWith<float, 0>, meridianPre, 162,
                                 50.0f);
    benchmark::RegisterBenchmark(("Module64x4/" + meridianPre + "-reverb").c_str(), moduleWith<double, 1>, meridianPre,
                                 162, 50.0f);
    // Knobs moving against the same road held still (ids: the Basalt's bass 1,
    // lead gain 106, output level 28; the tube compressor's output level 113).
    const std::vector<std::tuple<std::string, std::string, KnobSweep>> knobs = {
        {"amp_harlundBasalt", "still", {-1, 0, 0}},       {"amp_harlundBasalt", "bass", {1, 2, 8}},
        {"amp_harlundBasalt", "gain", {106, 3, 7}},       {"amp_harlundBasalt", "output", {28, -6, 6}},
        {"compressor_tube", "still", {-1, 0, 0}},         {"compressor_tube", "output", {113, -6, 6}},
    };
    for (const auto& [module, row, sweep] : knobs) {
        benchmark::RegisterBenchmark(("Knob32/" + module + "/" + row).c_str(), knobMoving<float, 0>, module, sweep);
        benchmark::RegisterBenchmark(("Knob64x4/" + module + "/" + row).c_str(), knobMoving<double, 1>, module, sweep);
    }
    for (const MODULE_CORE_INFO& entry : stock) {
        const std::string name = entry.name;
        benchmark::RegisterBenchmark(("Settle32/" + name).c_str(), settleTime<float, 0>, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("Settle64x4/" + name).c_str(), settleTime<double, 1>, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::RegisterBenchmark("Prepare32/reverb_3", prepareTime<float, 0>, std::string("reverb_3"))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Prepare64x4/reverb_3", prepareTime<double, 1>, std::string("reverb_3"))
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
