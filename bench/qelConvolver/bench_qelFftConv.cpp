// Partitioned FFT convolution against direct time-domain sums and the
// time-domain convolver, for cabinet kernels and reverb impulses of 1, 3 and 10
// seconds at 44.1 kHz (items are mono samples); the cabinet stage's parts; the
// longest block of a one-million-frame reverb against the average block.
#include "primitives/qelConvolver/qelConvolver.h"
#include "primitives/qelConvolver/qelFftConv.h"
#include "primitives/qelFilter/qelSpeakerDist.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;

std::vector<float> reverbImpulse(int frames)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> h(static_cast<size_t>(frames));
    for (int i = 0; i < frames; i++) h[static_cast<size_t>(i)] = dist(rng) * std::exp(-6.9f * i / frames);
    h.front() = 0.9f;
    h.back() = 0.05f;  // keeps the whole length through trimming
    return h;
}

template <typename T>
std::vector<T> inputBlock()
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<T> x(kBlock);
    for (auto& v : x) v = dist(rng);
    return x;
}

template <typename T>
void BM_FftConvolver(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0) * kRate);
    using Conv = qelcFFTConvolver<T, std::is_same<T, double>::value ? 1 : 0, 9, 512>;
    Conv conv;
    const std::vector<float> h = reverbImpulse(frames);
    if (!conv.loadImpulse(h.data(), frames, 1, kRate, kRate, false)) state.SkipWithError("impulse refused");
    conv.setWetLin10(5);
    const std::vector<T> source = inputBlock<T>();
    std::vector<T> buf = source;
    T* channels[1] = {buf.data()};
    for (auto _ : state) {
        buf = source;
        conv.process(channels, kBlock, 1);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["partitions"] = conv.getPartitionCount();
}

// A stereo reverb as the engine runs it: 256-frame blocks at full rate, both
// channels, wet and dry mixed. rtf: seconds of audio per second of CPU.
template <typename T>
void BM_FftConvolverStereo(benchmark::State& state)
{
    constexpr int kFrames = 256;
    const int frames = static_cast<int>(state.range(0) * kRate);
    using Conv = qelcFFTConvolver<T, std::is_same<T, double>::value ? 1 : 0, 9, 512>;
    Conv conv;
    const std::vector<float> left = reverbImpulse(frames);
    std::vector<float> h;
    for (int i = 0; i < frames; i++) {
        h.push_back(left[static_cast<size_t>(i)]);
        h.push_back(left[static_cast<size_t>(frames - 1 - i)] * (i == 0 ? 10.0f : 1.0f));
    }
    if (!conv.loadImpulse(h.data(), frames, 2, kRate, kRate, false)) state.SkipWithError("impulse refused");
    conv.setWetLin10(5);
    const std::vector<T> source = inputBlock<T>();
    std::vector<T> a(kFrames), b(kFrames);
    T* channels[2] = {a.data(), b.data()};
    for (auto _ : state) {
        std::copy(source.begin(), source.begin() + kFrames, a.begin());
        std::copy(source.rbegin(), source.rbegin() + kFrames, b.begin());
        conv.process(channels, kFrames, 2);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kRate,
                                               benchmark::Counter::kIsRate);
}

// Loading a stereo impulse: trimming, normalising and every partition's transform.
template <typename T>
void BM_FftConvolverPrepare(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0) * kRate);
    using Conv = qelcFFTConvolver<T, std::is_same<T, double>::value ? 1 : 0, 9, 512>;
    const std::vector<float> left = reverbImpulse(frames);
    std::vector<float> h;
    for (int i = 0; i < frames; i++) {
        h.push_back(left[static_cast<size_t>(i)]);
        h.push_back(-left[static_cast<size_t>(i)]);
    }
    Conv conv;
    for (auto _ : state) {
        if (!conv.loadImpulse(h.data(), frames, 2, kRate, kRate, false)) state.SkipWithError("impulse refused");
        benchmark::ClobberMemory();
    }
}

// Plain direct convolution: y[n] = sum h[j] x[n - j], history kept twice so that
// every output is one contiguous dot product.
template <typename T>
void BM_DirectSum(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0) * kRate);
    const std::vector<float> hf = reverbImpulse(frames);
    std::vector<T> h(hf.rbegin(), hf.rend());  // reversed: the dot product runs forward
    std::vector<T> history(2 * static_cast<size_t>(frames), T(0));
    const std::vector<T> source = inputBlock<T>();
    std::vector<T> out(kBlock);
    size_t pos = 0;
    for (auto _ : state) {
        for (int n = 0; n < kBlock; n++) {
            history[pos] = history[pos + static_cast<size_t>(frames)] = source[static_cast<size_t>(n)];
            pos = pos + 1 == static_cast<size_t>(frames) ? 0 : pos + 1;
            const T* x = history.data() + pos;  // oldest sample first
            T sum = 0;
            for (int j = 0; j < frames; j++) sum += h[static_cast<size_t>(j)] * x[j];
            out[static_cast<size_t>(n)] = sum;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The same sum as one sequential loop over a circular history, the layout the
// time-domain convolver keeps; the argument is the kernel length in taps.
template <typename T>
void BM_DirectSumSequential(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const std::vector<float> hf = reverbImpulse(taps);
    const std::vector<T> h(hf.begin(), hf.end());
    std::vector<T> history(static_cast<size_t>(taps), T(0));
    const std::vector<T> source = inputBlock<T>();
    std::vector<T> out(kBlock);
    int pos = 0;
    for (auto _ : state) {
        for (int n = 0; n < kBlock; n++) {
            history[static_cast<size_t>(pos)] = source[static_cast<size_t>(n)];
            T sum = 0;
            for (int k = 0; k < taps; k++) {
                const int j = pos - k < 0 ? pos - k + taps : pos - k;
                sum += h[static_cast<size_t>(k)] * history[static_cast<size_t>(j)];
            }
            pos = pos + 1 < taps ? pos + 1 : 0;
            out[static_cast<size_t>(n)] = sum;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The cabinet's time-domain convolver; the argument is the impulse length in
// frames. It keeps at most kMaxFrames taps, so the longer impulses run with that many.
template <typename T>
void BM_TimeDomainConvolver(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::vector<float> hf = reverbImpulse(frames);
    const std::vector<T> h(hf.begin(), hf.end());
    qelcConvolver<T> conv;
    conv.set(h.data(), frames, 1, kRate, kRate, frames, -200.0f);
    const std::vector<T> source = inputBlock<T>();
    std::vector<T> out(kBlock);
    for (auto _ : state) {
        for (int n = 0; n < kBlock; n++) out[static_cast<size_t>(n)] = conv.inline_process(source[static_cast<size_t>(n)], 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["taps"] = conv.getLength();
}

// The 64-bit engine's convolution reverb with a one-million-frame stereo impulse:
// the longest block against the average one. Convolvers of 512 points (as the
// convolution reverb makes them) at the internal rate of 4 x 44.1 kHz, full rate,
// blocks of 4 x 256 samples. Arguments: the impulse file's rate (176400: a million
// frames as they are; 44100: brought to four times that rate, four million), the
// host block in frames, the host rate, and how many convolvers run one after the
// other in each block (instances of the plug-in on one audio thread). Counters:
// the average and longest block in microseconds of the thread's CPU time (what
// the machine's other work takes from the thread stays out), the longest and the
// 99th percentile over the average, and median_max_over_avg (see below).
double threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return 1e6 * static_cast<double>(now.tv_sec) + 1e-3 * static_cast<double>(now.tv_nsec);
}

void BM_LongImpulseBlocks(benchmark::State& state)
{
    using Conv = qelcFFTConvolver<double, 1, 9, 512>;
    constexpr int kFileFrames = 1000000;
    const float fileRate = static_cast<float>(state.range(0));
    const int frames = 4 * static_cast<int>(state.range(1));
    const float rate = 4.0f * static_cast<float>(state.range(2));
    const int instances = static_cast<int>(state.range(3));
    const std::vector<float> left = reverbImpulse(kFileFrames);
    std::vector<float> h;
    h.reserve(2 * static_cast<size_t>(kFileFrames));
    for (int i = 0; i < kFileFrames; i++) {
        h.push_back(left[static_cast<size_t>(i)]);
        h.push_back(-left[static_cast<size_t>(i)]);
    }
    std::vector<std::unique_ptr<Conv>> convs;
    for (int i = 0; i < instances; i++) {
        convs.push_back(std::make_unique<Conv>());
        if (!convs.back()->loadImpulse(h.data(), kFileFrames, 2, fileRate, rate, false))
            state.SkipWithError("impulse refused");
        convs.back()->setWetLin10(5);
    }
    h = std::vector<float>();
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    std::vector<double> a(static_cast<size_t>(frames)), b(static_cast<size_t>(frames));
    double* channels[2] = {a.data(), b.data()};
    auto block = [&] {
        for (int i = 0; i < frames; i++) {
            a[static_cast<size_t>(i)] = dist(rng);
            b[static_cast<size_t>(i)] = dist(rng);
        }
        const double start = threadCpuMicroseconds();
        for (auto& conv : convs) conv->process(channels, frames, 2);
        benchmark::DoNotOptimize(a.data());
        return threadCpuMicroseconds() - start;
    };
    // The input has filled every partition's history before timing starts.
    for (int done = 0; done < convs.front()->getPreparedFrames() + 3 * 16384; done += frames) block();
    std::vector<double> times;
    times.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) times.push_back(block());
    double total = 0;
    for (double us : times) total += us;
    const double average = total / static_cast<double>(times.size());
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["avg_us"] = average;
    state.counters["max_us"] = sorted.back();
    state.counters["max_over_avg"] = sorted.back() / average;
    state.counters["p99_over_avg"] = sorted[sorted.size() * 99 / 100] / average;
    // The work of a block depends on where it falls in the longest level's period
    // of 16384 samples: the median of each such position over the run keeps the
    // machine's other load out of the comparison (where the positions recur).
    const int positions = 16384 / std::gcd(frames, 16384);
    if (static_cast<size_t>(positions) * 8 <= times.size()) {
        double longest = 0, sum = 0;
        for (int p = 0; p < positions; p++) {
            std::vector<double> same;
            for (size_t i = static_cast<size_t>(p); i < times.size(); i += static_cast<size_t>(positions))
                same.push_back(times[i]);
            std::nth_element(same.begin(), same.begin() + same.size() / 2, same.end());
            longest = std::max(longest, same[same.size() / 2]);
            sum += same[same.size() / 2];
        }
        state.counters["median_max_over_avg"] = longest / (sum / positions);
    }
    state.counters["frames"] = convs.front()->getPreparedFrames();
}

// What dropping the tails costs (a reverb switched off, a blow-up) and what a
// block that changes the channel count costs, with the four-million-frame
// impulse of a million-frame file at 44.1 kHz in the 64-bit engine.
void BM_LongImpulseReset(benchmark::State& state)
{
    using Conv = qelcFFTConvolver<double, 1, 9, 512>;
    constexpr int kFileFrames = 1000000;
    const std::vector<float> h = reverbImpulse(kFileFrames);
    Conv conv;
    if (!conv.loadImpulse(h.data(), kFileFrames, 1, kRate, 4 * kRate, false)) state.SkipWithError("impulse refused");
    std::vector<double> a(1024, 0.1), b(1024, -0.1);
    double* channels[2] = {a.data(), b.data()};
    conv.process(channels, 1024, 2);
    const bool layout = state.range(0) != 0;
    for (auto _ : state) {
        if (layout) {
            conv.process(channels, 1024, 1);
            conv.process(channels, 1024, 2);
        } else {
            conv.silenceBuffers();
        }
        benchmark::ClobberMemory();
    }
}

// The cabinet stage's parts, mono, as its module runs them: the factory impulse's
// length (1024 taps at 44.1 kHz in the 32-bit engine, 4096 at 176.4 kHz in the
// 64-bit one) in blocks of 256 host frames, and the loudspeaker stage at its
// factory strengths. The convolution runs block by block where the convolver has
// that form, else sample by sample with its tail partitioned (so that this file
// also builds on commits before the block form). rtf: seconds of audio per second.
template <typename C, typename T>
auto cabinetPlan(C& conv, T*, int) -> decltype(conv.partitionBlocks(1), void())
{
    conv.partitionBlocks(conv.suggestBlockPartition());
}
template <typename C, typename T>
void cabinetPlan(C& conv, T*, long)
{
    if (const int block = conv.suggestTailBlock()) conv.partitionTail(block);
}
template <typename C, typename T>
auto cabinetRun(C& conv, T* x, int n, int) -> decltype(conv.process(x, n, 0), void())
{
    conv.process(x, n, 0);
}
template <typename C, typename T>
void cabinetRun(C& conv, T* x, int n, long)
{
    for (int i = 0; i < n; i++) x[i] = conv.inline_process(x[i], 0);
}

template <typename T>
void BM_CabinetConvolution(benchmark::State& state)
{
    const float rate = std::is_same<T, double>::value ? 4 * kRate : kRate;
    const int taps = std::is_same<T, double>::value ? 4096 : 1024;
    const int frames = std::is_same<T, double>::value ? 1024 : 256;
    const std::vector<float> hf = reverbImpulse(taps);
    const std::vector<T> h(hf.begin(), hf.end());
    qelcConvolver<T> conv;
    conv.set(h.data(), taps, 1, rate, rate, 0, -200.0f);
    cabinetPlan(conv, static_cast<T*>(nullptr), 0);
    std::vector<T> x = inputBlock<T>();
    x.resize(static_cast<size_t>(frames), T(0.1));
    for (auto _ : state) {
        cabinetRun(conv, x.data(), frames, 0);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames / rate, benchmark::Counter::kIsRate);
}

template <typename T>
void BM_CabinetLoudspeaker(benchmark::State& state)
{
    const float rate = std::is_same<T, double>::value ? 4 * kRate : kRate;
    const int frames = std::is_same<T, double>::value ? 1024 : 256;
    speaker_dist<T> speaker;
    SPEAKER_DIST_SET set;
    set.stressA = 1.2f;
    set.stressB = 2.4f;
    speaker.setupA(static_cast<T>(rate), &set);
    speaker.setupB(static_cast<T>(rate), &set);
    std::vector<T> source = inputBlock<T>();
    source.resize(static_cast<size_t>(frames), T(0.1));
    std::vector<T> x(source.size());
    for (auto _ : state) {
        for (int i = 0; i < frames; i++) x[static_cast<size_t>(i)] = speaker.process(source[static_cast<size_t>(i)], 0);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames / rate, benchmark::Counter::kIsRate);
}

// Kernel lengths in taps: short cabinet kernels, then 1, 3 and 10 s at 44.1 kHz.
void kernelTaps(benchmark::internal::Benchmark* b)
{
    for (int taps : {512, 2048, 8192, 44100, 132300, 441000}) b->Arg(taps);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_FftConvolver, float)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FftConvolver, double)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FftConvolverStereo, float)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FftConvolverStereo, double)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FftConvolverPrepare, float)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FftConvolverPrepare, double)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DirectSum, float)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DirectSum, double)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DirectSumSequential, float)->Arg(512)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DirectSumSequential, double)->Arg(512)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TimeDomainConvolver, float)->Apply(kernelTaps);
BENCHMARK_TEMPLATE(BM_TimeDomainConvolver, double)->Apply(kernelTaps);
// 2000 blocks: seven or more jobs of the longest level (16384 samples) per run.
BENCHMARK(BM_LongImpulseBlocks)
    ->Args({176400, 256, 44100, 1})
    ->Args({44100, 256, 44100, 1})
    ->Args({176400, 64, 44100, 1})
    ->Args({176400, 443, 96000, 4})
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_CabinetConvolution, float);
BENCHMARK_TEMPLATE(BM_CabinetConvolution, double);
BENCHMARK_TEMPLATE(BM_CabinetLoudspeaker, float);
BENCHMARK_TEMPLATE(BM_CabinetLoudspeaker, double);
// 0: silenceBuffers; 1: a mono block, then a stereo one.
BENCHMARK(BM_LongImpulseReset)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
