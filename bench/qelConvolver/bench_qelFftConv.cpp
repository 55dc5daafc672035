// Partitioned FFT convolution against direct time-domain sums, for reverb
// impulses of 1, 3 and 10 seconds at 44.1 kHz. Items are mono samples.
#include "primitives/qelConvolver/qelConvolver.h"
#include "primitives/qelConvolver/qelFftConv.h"

#include <benchmark/benchmark.h>

#include <cmath>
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

// The cabinet's time-domain convolver; it keeps at most kMaxFrames taps, so the
// longer impulses run with that many.
template <typename T>
void BM_TimeDomainConvolver(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0) * kRate);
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

}  // namespace

BENCHMARK_TEMPLATE(BM_FftConvolver, float)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FftConvolver, double)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DirectSum, float)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DirectSum, double)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TimeDomainConvolver, float)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TimeDomainConvolver, double)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
