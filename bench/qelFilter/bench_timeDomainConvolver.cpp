// Direct convolution: samples per second for several kernel lengths.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "primitives/qelConvolver/qelConvolver.h"

namespace {

// The envelope falls from 1 at the first tap through about 0.135 (e^-2) in the middle to about
// 0.018 (e^-4) at the end. The seed is fixed and the draws are made in double, so both sample
// types get the same kernel up to rounding. n must be at least 1, because front and back are
// written.
template <typename T>
std::vector<T> decayingNoise(int n)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[i] = static_cast<T>(dist(rng) * std::exp(-4.0 * i / n));
    // Both ends are non-zero whatever was drawn, so the kernel really spans n taps.
    v.front() = T(0.9);
    v.back() = T(0.05);
    return v;
}

template <typename T>
void BM_TimeDomainConvolver(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const auto impulse = decayingNoise<T>(taps);
    qelcConvolver<T> conv;
    conv.set(impulse.data(), taps, 1, 44100, 44100, 0, kQelMinusInfDb);
    // An error set before the loop makes the range-for run no passes, so a kernel of another
    // length is reported and not timed.
    if (conv.getLength() != taps) state.SkipWithError("kernel length");
    const int block = 1024;
    std::vector<T> buf(block);
    for (int i = 0; i < block; i++) buf[i] = static_cast<T>(std::sin(i * 0.01));
    for (auto _ : state) {
        for (int i = 0; i < block; i++) buf[i] = conv.inline_process(buf[i], 0);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}

// The same sum as one sequential loop over the circular history, for comparison.
template <typename T>
void BM_DirectSumSequential(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const auto h = decayingNoise<T>(taps);
    std::vector<T> history(static_cast<size_t>(taps), T(0));
    int pos = 0;
    const int block = 1024;
    std::vector<T> buf(block);
    for (int i = 0; i < block; i++) buf[i] = static_cast<T>(std::sin(i * 0.01));
    for (auto _ : state) {
        for (int i = 0; i < block; i++) {
            // Stored before the sum, because k = 0 reads the newest sample.
            history[pos] = buf[i];
            T sum = 0;
            for (int k = 0; k < taps; k++) {
                // k stays below taps, so one addition is enough to wrap. With 512 taps and pos 2,
                // k = 2 reads slot 0 and k = 3 reads slot 511.
                const int j = pos - k < 0 ? pos - k + taps : pos - k;
                sum += h[k] * history[j];
            }
            pos = pos + 1 < taps ? pos + 1 : 0;
            buf[i] = sum;
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_TimeDomainConvolver, float)->Arg(512)->Arg(2048)->Arg(8192);
BENCHMARK_TEMPLATE(BM_TimeDomainConvolver, double)->Arg(512)->Arg(2048)->Arg(8192);
BENCHMARK_TEMPLATE(BM_DirectSumSequential, float)->Arg(512)->Arg(2048)->Arg(8192);
BENCHMARK_TEMPLATE(BM_DirectSumSequential, double)->Arg(512)->Arg(2048)->Arg(8192);
