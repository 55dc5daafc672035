/*
 * Adds up 1024 float32le fields read through getNative and reports the fields read per second;
 * they are assigned from native floats once, before timing starts.
 */
#include "primitives/qelBase/qelTypes.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_Float32leCleanRead(benchmark::State& state)
{
    std::vector<float32le> fields(1024);
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = static_cast<float>(i) * 0.001f;
    for (auto _ : state) {
        float sum = 0;
        for (const auto& f : fields) sum += f.getNative();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fields.size()));
}
BENCHMARK(BM_Float32leCleanRead);
