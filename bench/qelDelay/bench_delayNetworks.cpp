/*
 * Times a reverb, a vibrato and a phaser one sample at a time, in float and in double. Each
 * benchmark sets up a single effect outside the timed loop, feeds it the same noise block on every
 * pass and sums the outputs, so that the calls have a result that is used. The effect lives
 * through all passes, so its state runs on from block to block. The benchmark argument selects the
 * variant, and rates are reported in samples.
 */
#include "primitives/qelDelay/qelPhaser.h"
#include "primitives/qelDelay/qelReverbchannel.h"
#include "primitives/qelDelay/qelVibrato.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kBlock = 1024;

template <typename T>
std::vector<T> noiseBlock()
{
    std::vector<T> x(kBlock);
    unsigned s = 1;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        // Keeps the top 23 bits of the generator, then centres and scales them to [-0.5, 0.5), in
        // steps that a float holds exactly. With a 32-bit unsigned, the first s is 1015568748, the
        // shift gives 1983532 and the sample is about -0.264.
        v = T(int(s >> 9) - (1 << 22)) / T(1 << 23);
    }
    return x;
}

template <typename T, int P>
void BM_Reverb(benchmark::State& state)
{
    qelcReverbchannel<T, P> reverb;
    reverb.setup(T(44100), T(2), T(0));
    reverb.setModulationLin10(T(3));
    const auto x = noiseBlock<T>();
    const bool modulated = state.range(0) != 0;
    for (auto _ : state) {
        T acc = 0;
        for (T v : x) acc += modulated ? reverb.inline_process_modulation(v) : reverb.inline_process(v);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK_TEMPLATE(BM_Reverb, float, 0)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Reverb, double, 1)->Arg(0)->Arg(1);

template <typename T, int P>
void BM_Vibrato(benchmark::State& state)
{
    qelcVibrato<T, P> vibrato;
    VIBRATO_SET record;
    record.speedHz = 3.0f;
    record.depth = 4.0f;
    record.tubeShape = state.range(0) ? 2006 : 0;
    vibrato.setup(T(44100), record);
    const auto x = noiseBlock<T>();
    for (auto _ : state) {
        T acc = 0;
        for (T v : x) acc += vibrato.inline_process(v, 0);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK_TEMPLATE(BM_Vibrato, float, 0)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Vibrato, double, 1)->Arg(0)->Arg(1);

template <typename T, int P>
void BM_Phaser(benchmark::State& state)
{
    qelcPhaser<T, P> phaser;
    PHASER_SET record;
    qelcPhaser<T, P>::loadTemplate(3, record);
    // Replaces the type that came with the template, so it has to follow loadTemplate and precede
    // setup.
    record.type = static_cast<int>(state.range(0));
    phaser.setup(T(44100), record);
    const auto x = noiseBlock<T>();
    for (auto _ : state) {
        T acc = 0;
        for (T v : x) acc += phaser.inline_process(v, 0);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK_TEMPLATE(BM_Phaser, float, 0)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Phaser, double, 1)->Arg(0)->Arg(1);

}  // namespace
