// Samples per second of each circuit block's per-sample step, float and double.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "primitives/qelCircuit/qelDiodeGate.h"
#include "primitives/qelCircuit/qelPowerSupply.h"
#include "primitives/qelCircuit/qelPresence.h"
#include "primitives/qelCircuit/qelSignalIO.h"
#include "primitives/qelCircuit/qelSignalSplit.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelModeling/qelTransformer.h"

namespace {

constexpr int kBlock = 1024;
constexpr double kRate = 44100;

// Two sines, at 44.1 kHz about 218 Hz and 3.3 kHz, whose sum stays within 0.7 either way.
template <typename T>
std::vector<T> testSignal()
{
    std::vector<T> x(kBlock);
    for (int n = 0; n < kBlock; ++n) x[n] = T(0.5 * std::sin(0.031 * n) + 0.2 * std::sin(0.47 * n));
    return x;
}

// Calls step for each sample in order and adds up the results, so that the compiler cannot drop
// the calls. The circuit belongs to the caller and is not reset, so its state runs on from block
// to block, with a jump in the input where x starts over. The step's type is a template parameter,
// which lets the lambda be inlined.
template <typename T, typename Step>
void runBlock(benchmark::State& state, Step&& step)
{
    const auto x = testSignal<T>();
    for (auto _ : state) {
        T sum = 0;
        for (int n = 0; n < kBlock; ++n) sum += step(x[n]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

template <typename T>
void BM_Tonestack(benchmark::State& state)
{
    qelcTonestack<T> ts;
    TONESTACK_SET set;
    // The id comes from the Arg values of the registrations below: 0, 2 and 16.
    set.tonestackId = static_cast<int>(state.range(0));
    set.bass = 5.0f;
    set.mid = 5.0f;
    set.treble = 5.0f;
    ts.setup(T(kRate), &set);
    runBlock<T>(state, [&](T v) { return ts.inline_process(v, 0); });
}
BENCHMARK_TEMPLATE(BM_Tonestack, float)->Arg(0)->Arg(2)->Arg(16);
BENCHMARK_TEMPLATE(BM_Tonestack, double)->Arg(0)->Arg(2)->Arg(16);

template <typename T>
void BM_TonestackRecalculate(benchmark::State& state)
{
    qelcTonestack<T> ts;
    TONESTACK_SET set;
    set.tonestackId = 11;
    ts.setup(T(kRate), &set);
    float bass = 0;
    for (auto _ : state) {
        // Runs 0.5, 1.0 and so on up to 10.0, then back to 0. Two calls in a row never get the
        // same value, so each one is a real change of the control.
        bass = bass > 9.5f ? 0 : bass + 0.5f;
        ts.setBassLin10(bass);
    }
}
BENCHMARK_TEMPLATE(BM_TonestackRecalculate, float);
BENCHMARK_TEMPLATE(BM_TonestackRecalculate, double);

template <typename T>
void BM_Presence(benchmark::State& state)
{
    qelcPresence<T> p;
    p.sampleRate = T(kRate);
    p.shuntResistance = 4700;
    p.feedbackResistance = 39000;
    p.presencePot = 10000;
    p.presenceCap = T(1.33e-7);
    p.resonancePot = 1e6;
    p.resonanceCap = T(1e-8);
    p.presence = 5;
    p.resonance = 5;
    // Comes after all the fields above have been written, since it is the step that puts them into
    // effect before the first sample.
    p.applyParams();
    runBlock<T>(state, [&](T v) { return p.processPresenceResonance(v, 0); });
}
BENCHMARK_TEMPLATE(BM_Presence, float);
BENCHMARK_TEMPLATE(BM_Presence, double);

template <typename T>
void BM_SignalIO(benchmark::State& state)
{
    SIGNALIO_SET set;
    qelcSignalIO<T>::loadTemplate(&set);
    // Switches on all three input and output shapings whatever the template says, so the timing
    // covers the stage with its shaping at work.
    for (int k = 0; k < 3; ++k) set.inputShapingOn[k] = set.outputShapingOn[k] = true;
    qelcSignalIO<T> io;
    io.sampleRate = float(kRate);
    io.refresh(&set);
    // One item is a sample through both halves, the output stage being fed with the input stage's
    // result.
    runBlock<T>(state, [&](T v) { return io.process_output(io.process_input(v, 0), 0); });
}
BENCHMARK_TEMPLATE(BM_SignalIO, float);
BENCHMARK_TEMPLATE(BM_SignalIO, double);

// The owner's whole per-sample protocol: three taps, drain, charge.
template <typename T>
void BM_PowerSupply(benchmark::State& state)
{
    RECTIFIER_SET set;
    qelcPowerSupply<T>::loadTemplate(1, set);
    qelcPowerSupply<T> supply;
    supply.setup(T(kRate), &set);
    runBlock<T>(state, [&](T v) {
        // The taps are read before this sample's drain, and charge closes the sample. Taps and
        // charge go into the returned sum, so none of their results is unused.
        const T s = supply.getTap(1, 0) + supply.getTap(2, 0) + supply.getTap(3, 0);
        supply.drain(T(30) * v, 0);
        return s + supply.charge(0);
    });
}
BENCHMARK_TEMPLATE(BM_PowerSupply, float);
BENCHMARK_TEMPLATE(BM_PowerSupply, double);

template <typename T>
void BM_Transformer(benchmark::State& state)
{
    TRANSFORMER_SET set;
    qelcTransformer<T>::loadTemplate(static_cast<int>(state.range(0)), set);
    qelcTransformer<T> t;
    t.setup(T(kRate), &set, false, 0.1f);
    // Declared outside the lambda, so one variable serves the whole run and is not set back to
    // zero for each sample.
    T reference = 0;
    // The test signal is scaled up to at most 70 either way before it goes in.
    runBlock<T>(state, [&](T v) { return t.process(T(100) * v, 0, T(0.9), reference); });
}
BENCHMARK_TEMPLATE(BM_Transformer, float)->Arg(0)->Arg(3);
BENCHMARK_TEMPLATE(BM_Transformer, double)->Arg(0)->Arg(3);

template <typename T>
void BM_SignalSplit(benchmark::State& state)
{
    qelcSignalSplit<T> split;
    // The mode given here goes with inline_process_treblegain below; change the two together.
    split.setup(T(kRate), 1000000, T(1.8e-10), T(0.5), -1, false, QEL_SPLIT_TREBLEGAIN);
    runBlock<T>(state, [&](T v) { return split.inline_process_treblegain(v, 0); });
}
BENCHMARK_TEMPLATE(BM_SignalSplit, float);
BENCHMARK_TEMPLATE(BM_SignalSplit, double);

template <typename T>
void BM_DiodeGate(benchmark::State& state)
{
    DIODEGATE_SET set;
    qelcDiodeGate<T>::loadTemplate(&set, -1);
    // Overrides the template's amount, and has to be set before setup is given the record.
    set.amount = 10.0f;
    qelcDiodeGate<T> gate;
    gate.setup(float(kRate), &set);
    // The same sample goes in as both of the first two arguments, so the gate is driven by the
    // signal it processes.
    runBlock<T>(state, [&](T v) { return gate.process(v, v, 0); });
}
BENCHMARK_TEMPLATE(BM_DiodeGate, float);
BENCHMARK_TEMPLATE(BM_DiodeGate, double);

// Times setup alone, with the template's values unchanged from pass to pass. No samples are run
// and no items are set, so the result is the time of one setup.
template <typename T>
void BM_DiodeGateSetup(benchmark::State& state)
{
    DIODEGATE_SET set;
    qelcDiodeGate<T>::loadTemplate(&set, -1);
    qelcDiodeGate<T> gate;
    for (auto _ : state) gate.setup(float(kRate), &set);
}
BENCHMARK_TEMPLATE(BM_DiodeGateSetup, float);
BENCHMARK_TEMPLATE(BM_DiodeGateSetup, double);

}  // namespace
