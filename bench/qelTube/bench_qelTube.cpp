// Samples per second of each tube-stage form and the cost of one set-up.

#include "primitives/qelTube/qelTube.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Selects both the tube template and the process call in runForm.
enum Form { kTriode, kTriodeOs, kPentodeSingleEnded, kPentodeOsPushPull, kPushPull, kLtp };

template <typename T>
void runForm(benchmark::State& state, Form form)
{
    // The two pentode forms and the push-pull form load template 15; the triode forms and the
    // long-tailed pair load 16.
    const int type = form == kPentodeSingleEnded || form == kPentodeOsPushPull || form == kPushPull ? 15 : 16;
    TUBE_SET record;
    qelcTube3<T>::loadTemplate(type, record);
    // These changes go between loadTemplate and setup: earlier, the template could overwrite them,
    // and later, setup would not see them.
    if (form == kPentodeSingleEnded) {
        record.configuration = QEL_TUBE_SINGLE_ENDED;
        record.cathodeResistor = 0.25f;
    }
    qelcTube3<T> stage, partner;
    stage.setup(44100.0f, &record);
    partner.setup(44100.0f, &record);
    // Runs for every form, although only kLtp calls process_ltp. Both stages must be set up first,
    // and the partner shares the stage's scope, so it remains valid throughout the loop.
    stage.makeLTPpair(&partner, T(16000));

    std::vector<T> input(4096);
    // Amplitude 2 at 0.0627 radians per sample, a period of about 100 samples, or 440 Hz at 44100.
    for (size_t i = 0; i < input.size(); i++) input[i] = static_cast<T>(2.0 * std::sin(0.0627 * static_cast<double>(i)));
    std::vector<T> output(input.size());
    for (auto _ : state) {
        for (size_t i = 0; i < input.size(); i++) {
            const T x = input[i];
            // Only process_ltp writes y2. For the other forms it stays 0, so y + y2 below is just
            // y, while for the pair the sum keeps both outputs in use.
            T y = 0, y2 = 0;
            // The form is fixed for a whole run, so the same case is taken for each sample, and
            // the choice is a small cost common to all the figures.
            switch (form) {
            case kTriode: y = stage.process_triode(x, T(0.9), 0); break;
            case kTriodeOs: y = stage.process_triode_os(x, T(0.9), 0); break;
            case kPentodeSingleEnded: y = stage.process_pentode(x, T(0), T(0.9), 0); break;
            // The two halves get the same signal in opposite phase.
            case kPentodeOsPushPull: y = stage.process_pentode_os(x, -x, T(0.9), 0); break;
            case kPushPull: y = stage.process_push_pull_sag(x, -x, T(0.9), 0); break;
            case kLtp: stage.process_ltp(x, T(0), y, y2, T(0.9), 0); break;
            }
            output[i] = y + y2;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

template <typename T>
void BM_Triode(benchmark::State& s) { runForm<T>(s, kTriode); }
template <typename T>
void BM_TriodeOversampled(benchmark::State& s) { runForm<T>(s, kTriodeOs); }
template <typename T>
void BM_PentodeSingleEnded(benchmark::State& s) { runForm<T>(s, kPentodeSingleEnded); }
template <typename T>
void BM_PentodePushPullOversampled(benchmark::State& s) { runForm<T>(s, kPentodeOsPushPull); }
template <typename T>
void BM_PushPull(benchmark::State& s) { runForm<T>(s, kPushPull); }
template <typename T>
void BM_LongTailedPair(benchmark::State& s) { runForm<T>(s, kLtp); }

// The double push-pull pair at twice the rate, both channels in lockstep:
// range 0 the look-up in AVX registers (1, where the processor has AVX2) or
// its SSE2 form (0); range 1 the grid drive in volts (400 drives the pair
// beyond both ends of its table much of the time).
void BM_PushPullPairLockstep(benchmark::State& state)
{
    TUBE_SET record;
    qelcTube3<double>::loadTemplate(15, record);
    qelcTube3<double> stage;
    stage.setup(44100.0f, &record);
    // Follows setup, so that the flag is the one the stage will use. The && can switch the wide
    // path off but never on: if the flag is false, an argument of 1 still runs the narrow form,
    // and both arguments then time the same code.
    stage.widePushPull = stage.widePushPull && state.range(0) != 0;
    const double drive = static_cast<double>(state.range(1));
    std::vector<qelPairD> input(4096);
    for (size_t i = 0; i < input.size(); i++) {
        const double t = static_cast<double>(i);
        // The channels run at different frequencies, about 440 and 288 Hz at 44100, so the two
        // lanes generally need different places in the table at the same step.
        input[i] = qelPairD(drive * std::sin(0.0627 * t), drive * std::sin(0.0411 * t));
    }
    // Each store writes two doubles from index 2 * i, so the last one, at i = 4095, fills 8190 and
    // 8191.
    std::vector<double> output(2 * input.size());
    for (auto _ : state) {
        for (size_t i = 0; i < input.size(); i++)
            stage.process_pentode_os(input[i], -input[i], qelPairD(0.9), qelBoth()).store(&output[2 * i]);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    // One item is a pair, so a pass counts 4096 items for 8192 channel samples. Double the rate
    // before comparing it with the single-channel benchmarks.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

template <typename T>
void BM_Setup(benchmark::State& state)
{
    TUBE_SET record;
    // The argument is the template number. Loading the template and constructing the stage stay
    // outside the loop, so the figure covers repeated setup calls on one existing stage.
    qelcTube3<T>::loadTemplate(static_cast<int>(state.range(0)), record);
    qelcTube3<T> stage;
    for (auto _ : state) {
        stage.setup(44100.0f, &record);
        // Gives the compiler a visible use of a result, so that setup cannot be discarded.
        benchmark::DoNotOptimize(stage.stageGain);
    }
}

template <typename T>
void BM_AnalysisBlock(benchmark::State& state)
{
    TUBE_SET record;
    qelcTube3<T>::loadTemplate(16, record);
    qelcTube3<T> stage;
    stage.setup(44100.0f, &record);
    std::vector<T> buffer(4096, T(0.1));
    for (auto _ : state) {
        // Times the block call, in contrast to runForm, which calls the stage once per sample.
        stage.processSamples(buffer.data(), static_cast<int>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Triode, float);
BENCHMARK_TEMPLATE(BM_Triode, double);
BENCHMARK_TEMPLATE(BM_TriodeOversampled, float);
BENCHMARK_TEMPLATE(BM_TriodeOversampled, double);
BENCHMARK_TEMPLATE(BM_PentodeSingleEnded, float);
BENCHMARK_TEMPLATE(BM_PentodeSingleEnded, double);
BENCHMARK_TEMPLATE(BM_PentodePushPullOversampled, float);
BENCHMARK_TEMPLATE(BM_PentodePushPullOversampled, double);
BENCHMARK_TEMPLATE(BM_PushPull, float);
BENCHMARK_TEMPLATE(BM_PushPull, double);
// Four runs: each look-up form at a drive of 30 and of 400.
BENCHMARK(BM_PushPullPairLockstep)->ArgsProduct({{0, 1}, {30, 400}});
BENCHMARK_TEMPLATE(BM_LongTailedPair, float);
BENCHMARK_TEMPLATE(BM_LongTailedPair, double);
BENCHMARK_TEMPLATE(BM_AnalysisBlock, float);
BENCHMARK_TEMPLATE(BM_AnalysisBlock, double);
// Triode (12AX7) and pentode (EL34) set-ups.
BENCHMARK_TEMPLATE(BM_Setup, float)->Arg(16)->Arg(15)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Setup, double)->Arg(16)->Arg(15)->Unit(benchmark::kMicrosecond);
