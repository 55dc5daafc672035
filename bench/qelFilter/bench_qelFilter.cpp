// Per-sample steps of the filter primitives, in samples per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "primitives/qelDiode/qelDiode.h"
#include "primitives/qelFilter/qelDiffint.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLut.h"
#include "primitives/qelFilter/qelQuickDoubleHalf.h"
#include "primitives/qelFilter/qelResample.h"
#include "primitives/qelFilter/qelSimpleCompressor.h"
#include "primitives/qelFilter/qelWindowFunction.h"
#include "primitives/qelFilter/qelZine.h"
#include "primitives/qelFilter/qelcHalfBandFilter.h"

namespace {

constexpr int kBlock = 4096;

// Two sines of amplitude 0.5 and 0.1, so values stay within ±0.6; several callers scale this to
// reach the range they need. The sum is formed in double and then cast, so both sample types get
// the same signal up to rounding.
template <typename T>
std::vector<T> signal()
{
    std::vector<T> v(kBlock);
    for (int i = 0; i < kBlock; i++) v[i] = static_cast<T>(0.5 * std::sin(i * 0.05) + 0.1 * std::sin(i * 1.3));
    return v;
}

// The timed loop shared by the per-sample benchmarks. T occurs in no parameter, so callers must
// name it, while the lambda's type is deduced, which lets the compiler inline the step. The
// lambdas hold their primitive by reference, so its state carries over from pass to pass while the
// input starts again at in[0].
template <typename T, typename Step>
void runSteps(benchmark::State& state, Step step)
{
    auto in = signal<T>();
    std::vector<T> out(kBlock);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; i++) out[i] = step(in[i]);
        // Exposing the buffer's address and then clobbering memory makes the compiler treat the
        // outputs as read. Without the pair it could drop the stores, and the work behind them.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

template <typename T>
void BM_Genfilter2nd(benchmark::State& state)
{
    qelcGenfilter<T> f;
    f.setupEQ(44100, 1000, 6, 1);
    runSteps<T>(state, [&](T x) { return f.inline_process_2nd_denorm(x, 0); });
}

template <typename T>
void BM_Genfilter1st(benchmark::State& state)
{
    qelcGenfilter<T> f;
    f.setupLS(44100, 300, 6, 1);
    runSteps<T>(state, [&](T x) { return f.inline_process_1st_denorm(x, 0); });
}

template <typename T>
void BM_Genfilter1stMix(benchmark::State& state)
{
    qelcGenfilter<T> f;
    f.setupLPm(44100, 1000, -6, 1);
    runSteps<T>(state, [&](T x) { return f.inline_process_1stp(x, 0); });
}

// Curve handed to setupLut by pointer. BM_LutLookup declares it ahead of the table, so it is
// destroyed after the table.
template <typename T>
class Tanh : public qelcLutTransferFunction<T> {
public:
    T transferFunction(T x) override { return std::tanh(x); }
};

template <typename T>
void BM_LutLookup(benchmark::State& state)
{
    Tanh<T> curve;
    qelcAutoLut<4096, 2, T> lut;
    lut.setupLut(-5, 5, &curve, false, 0);
    // The factor 4 brings the input to at most ±2.4, inside the -5 to 5 passed to setupLut.
    runSteps<T>(state, [&](T x) { return lut.lookupUpValue(x * 4, 0); });
}

template <typename T>
void BM_DiffintIntegrate(benchmark::State& state)
{
    qelcDiffint<T> d;
    d.reset(44100, 220, 8000);
    // The integrator's output goes straight into the differentiator, so one item is a trip through
    // both. The leak and the rate ratio are read from the object, after reset has run.
    runSteps<T>(state, [&](T x) { return d.differentiate(d.integrate(x, 0, d.leak) * d.inverseRateRatio, 0); });
}

template <typename T>
void BM_HalfBand(benchmark::State& state)
{
    qelcHalfBandFilter<T> h;  // the gentle order-4 set
    runSteps<T>(state, [&](T x) { return h.process(x, 0); });
}

template <typename T>
void BM_SineTableLookup(benchmark::State& state)
{
    qelcZine<256, T> z;
    // Arguments lie within ±180, take both signs and are mostly fractional.
    runSteps<T>(state, [&](T x) { return z.lookup(x * 300); });
}

template <typename T>
void BM_TransientDetector(benchmark::State& state)
{
    qelcTransientDetector<T> det;
    det.setup(44100);
    runSteps<T>(state, [&](T x) { return det.process(x, 0); });
}

template <typename T>
void BM_SimpleCompressor(benchmark::State& state)
{
    qelcSimpleCompressor<T> c;
    SIMPLECOMPRESSOR_SET record;
    // Has to come before the assignments below, which it would otherwise wipe; fields not assigned
    // there stay zero. The cast to void* keeps GCC from warning about clearing a class type.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.thresholdDb = -48.0f;
    record.compression = 500.0f;
    record.attackMs = 100.0f;
    c.setup(44100, &record, true);
    runSteps<T>(state, [&](T x) { return c.process(x); });
}

template <typename T>
void BM_DiodeClipper(benchmark::State& state)
{
    qelcDiode<T> d;
    DIODE_SET record;
    qelcDiode<T>::loadTemplate(1, record);
    d.setup(44100, &record, true);
    runSteps<T>(state, [&](T x) { return d.process(x * 3); });
}

// Input samples per second through sampleDown2.
template <typename T>
void BM_Decimator(benchmark::State& state)
{
    qelQuickDoubleHalf<T> d;
    const auto in = signal<T>();
    std::vector<T> buf(kBlock);
    for (auto _ : state) {
        // sampleDown2 takes a writable pointer, so the block is restored before each call. The
        // sizes match, so the assignment copies without allocating, but the copy is part of the
        // measured time.
        buf = in;
        benchmark::DoNotOptimize(d.sampleDown2(buf.data(), kBlock - 1, 0));
    }
    // Counts the 4095 samples handed over, not the full block of 4096.
    state.SetItemsProcessed(state.iterations() * (kBlock - 1));
}

// Output samples per second, 44.1 kHz to 48 kHz.
template <typename T>
void BM_Resample(benchmark::State& state)
{
    const auto in = signal<T>();
    qelResample<T> r(44100, 48000);
    int outFrames = 0;
    for (auto _ : state) {
        // The returned array is the caller's to release, and the delete[] is timed along with the
        // call. The same input serves every pass, so the call has to leave it unchanged in spite
        // of the const_cast.
        T* out = r.resampleBlock(const_cast<T*>(in.data()), kBlock, 1, outFrames, false);
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    // outFrames holds the count from the last call. By the ratio of the rates, 4096 input frames
    // correspond to about 4458 output frames (4096 * 48000 / 44100).
    state.SetItemsProcessed(state.iterations() * outFrames);
}

template <typename T>
void BM_WindowApply(benchmark::State& state)
{
    qelcWindowFunction<T> w(kBlock, QEL_WINDOW_HANN, T(1));
    auto buf = signal<T>();
    for (auto _ : state) {
        w.apply(buf.data());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

// The last line carries no semicolon, so each use supplies its own.
#define QEL_BENCH_BOTH(fn)      \
    BENCHMARK_TEMPLATE(fn, float); \
    BENCHMARK_TEMPLATE(fn, double)

QEL_BENCH_BOTH(BM_Genfilter2nd);
QEL_BENCH_BOTH(BM_Genfilter1st);
QEL_BENCH_BOTH(BM_Genfilter1stMix);
QEL_BENCH_BOTH(BM_LutLookup);
QEL_BENCH_BOTH(BM_DiffintIntegrate);
QEL_BENCH_BOTH(BM_HalfBand);
QEL_BENCH_BOTH(BM_SineTableLookup);
QEL_BENCH_BOTH(BM_TransientDetector);
QEL_BENCH_BOTH(BM_Decimator);
QEL_BENCH_BOTH(BM_Resample);
QEL_BENCH_BOTH(BM_WindowApply);
QEL_BENCH_BOTH(BM_SimpleCompressor);
QEL_BENCH_BOTH(BM_DiodeClipper);
