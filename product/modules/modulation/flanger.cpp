/*
 * Runs audio through two delay stages in series, then a low pass and an output gain, in place and
 * in passes of up to 64 samples. Parameter rows act on the blocks from the record's words.
 * OnParamToCore first derives stage 2's delay, feedback, speed and depth from the value sent, so
 * the rows can set both stages from one record. OnPrepare has to run before processing, since it
 * gives the stages, the filter and the output gain their settings. A result that fails the output
 * check is noted per pass and reported once per call.
 */
#include "product/modules/modulation/flanger.h"

#include "primitives/qelCircuit/qelTonestackRun.h"
#include "primitives/qelFilter/qelFilterRun.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace {
// Stage 2 follows stage 1's stored delay, depth, speed and feedback by these factors.
constexpr float kStage2Delay = 0.39f;
constexpr float kStage2Depth = 0.67f;
constexpr float kStage2Speed = 2.71f;
// The factor is negative, so stage 2's feedback opposes stage 1's: a stored 9 gives -7.65.
constexpr float kStage2Feedback = -0.85f;
// The stored laws of feedback and speed: the sent 0..10 to the record's words.
constexpr float kFeedbackLaw = 0.9f;
constexpr float kSpeedLaw = 0.2f;
// The output level's 0 dB plays 3 dB below unity gain.
constexpr float kOutputOffsetDb = 3.0f;
// The fixed low pass after both stages.
constexpr double kOutputLowPassHz = 5500.0;
constexpr double kOutputLowPassQ = 0.5;
}  // namespace

void qvFlangerFactorySettings(PRESET_FLANGER& record)
{
    CHORUS_SET& a = record.stage1;
    a.speed = 0.1f;
    a.depth = 6.0f;
    a.feedback = 6.0f;
    a.delayMs = 5.0f;
    a.bufferMs = 200.0f;
    a.stereoWidth = 9.0f;
    a.mix = 100.0f;
    a.coloring = 5.0f;
    auto filter = [](GENFILTER_SET& f, float hz, float q, int type) {
        f.frequency = hz;
        f.bandGainDb = 0.0f;
        f.q = q;
        f.gainDb = 0.0f;
        f.type = type;
    };
    filter(a.filter1, 278.0f, 0.5f, QEL_GF_LS);
    filter(a.filter2, 1678.0f, 0.5f, QEL_GF_HS);
    filter(a.filter3, 5678.0f, 0.7f, QEL_GF_HS);
    a.tonestack.bass = 7.0f;
    a.tonestack.mid = 4.0f;
    a.tonestack.treble = 8.0f;
    a.tonestack.reservedControl1 = 5.0f;
    a.tonestack.tonestackId = 1;

    CHORUS_SET& b = record.stage2;
    // The whole stage is copied first and then partly overwritten, so buffer length, width,
    // colouring and the three filters equal stage 1's. With the values above, the derived words
    // are speed 0.271, depth 4.02, delay 1.95 ms and feedback -5.1.
    b = a;
    b.speed = kStage2Speed * a.speed.raw();
    b.depth = kStage2Depth * a.depth.raw();
    b.delayMs = kStage2Delay * a.delayMs.raw();
    b.feedback = kStage2Feedback * a.feedback.raw();
    b.mix = 45.0f;
    b.tonestack.bass = 2.0f;
    b.tonestack.mid = 10.0f;
    b.tonestack.treble = 5.0f;
    b.tonestack.tonestackId = 0;
    record.outputDb = 0.0f;
}

// Each row ties an id to a record word and an action. Actions that serve both stages ignore the
// value passed in and read the two record words, which is why stage 2's word must already be in
// place when they run. The table is a function-local static, built on the first call and shared by
// all instances of the same instantiation.
template <typename T, int Q>
qvParamTable<flanger<T, Q>> flanger<T, Q>::paramTable()
{
    using M = flanger<T, Q>;
    using P = qvParams<M>;
    using Id = qvFlangerId;
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::Output, offsetof(PRESET_FLANGER, outputDb),
                      [](M& m, float v) {
                          const float dB = v - kOutputOffsetDb;
                          // The lowest float stands for silence and gives a gain of exactly 0. The
                          // test still matches after the 3 dB are taken off, because subtracting 3
                          // from the lowest float rounds back to the same number.
                          m.outputGain = dB == std::numeric_limits<float>::lowest() ? T(0)
                                                                                     : static_cast<T>(std::exp(dB / static_cast<float>(kLevelLaw)));
                      }).smoothed(),
        P::floatParam(Id::Delay, offsetof(PRESET_FLANGER, stage1.delayMs),
                      [](M& m, float) {
                          const float rate = m.getSampleRate();
                          for (auto& b : m.stage1) b.setDelayMs(m.record.stage1.delayMs, rate);
                          for (auto& b : m.stage2) b.setDelayMs(m.record.stage2.delayMs, rate);
                      }).smoothed(kQvGlideMs),
        P::floatParam(Id::Mix, offsetof(PRESET_FLANGER, stage1.mix),
                      [](M& m, float v) {
                          // Reaches stage 1 only; stage 2 has its own mix word and its own row,
                          // Mix2.
                          for (auto& b : m.stage1) b.setMixPercent(v);
                      }).smoothed(),
        P::floatParam(Id::Feedback, offsetof(PRESET_FLANGER, stage1.feedback),
                      [](M& m, float) {
                          // Both words are in stored units: a sent 10 is stored as 9 for stage 1
                          // and as -7.65 for stage 2.
                          for (auto& b : m.stage1) b.setFeedbackLin10(m.record.stage1.feedback);
                          for (auto& b : m.stage2) b.setFeedbackLin10(m.record.stage2.feedback);
                      })
            .laws([](float x) { return kFeedbackLaw * x; }, [](float stored) { return stored / kFeedbackLaw; })
            .smoothed(),
        P::floatParam(Id::Speed, offsetof(PRESET_FLANGER, stage1.speed),
                      [](M& m, float) {
                          // A sent 10 is stored as 2, and stage 2's word is then 5.42.
                          for (auto& b : m.stage1) b.setSpeed(m.record.stage1.speed);
                          for (auto& b : m.stage2) b.setSpeed(m.record.stage2.speed);
                      })
            .laws([](float x) { return kSpeedLaw * x; }, [](float stored) { return (1.0f / kSpeedLaw) * stored; }),
        P::floatParam(Id::Depth, offsetof(PRESET_FLANGER, stage1.depth),
                      [](M& m, float) {
                          for (auto& b : m.stage1) b.setDepthLin10(m.record.stage1.depth);
                          for (auto& b : m.stage2) b.setDepthLin10(m.record.stage2.depth);
                      }).smoothed(kQvSmoothMs, kQvTableStep),
        P::floatParam(Id::Width, offsetof(PRESET_FLANGER, stage1.stereoWidth),
                      [](M& m, float v) {
                          // Width and colouring are passed to stage 1 alone, and OnParamToCore has
                          // no case for them, so stage 2 keeps the values its own record words
                          // gave it in setup.
                          for (auto& b : m.stage1) b.setStereoWidthLin10(v);
                      }).smoothed(),
        P::floatParam(Id::Coloring, offsetof(PRESET_FLANGER, stage1.coloring),
                      [](M& m, float v) {
                          for (auto& b : m.stage1) b.setColoringLin10(v);
                      }),
        P::floatParam(Id::Mix2, offsetof(PRESET_FLANGER, stage2.mix),
                      [](M& m, float v) {
                          for (auto& b : m.stage2) b.setMixPercent(v);
                      }).smoothed(),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool flanger<T, Q>::OnParamToCore(int id, float f, int i, bool b)
{
    // The value f arrives in sent units. Feedback and speed therefore go through their law before
    // the stage factor, while delay and depth have no law and are scaled directly: a sent delay of
    // 5 gives 1.95.
    CHORUS_SET& s = this->record.stage2;
    switch (id) {
    case qvFlangerId::Delay: s.delayMs = kStage2Delay * f; break;
    case qvFlangerId::Feedback: s.feedback = kStage2Feedback * (kFeedbackLaw * f); break;
    case qvFlangerId::Speed: s.speed = kStage2Speed * (kSpeedLaw * f); break;
    case qvFlangerId::Depth: s.depth = kStage2Depth * f; break;
    // The other ids leave stage 2's record alone here and are handled by the frame's rows.
    default: break;
    }
    return Frame::OnParamToCore(id, f, i, b);
}

template <typename T, int Q>
void flanger<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    // This comes before the setups below, so that blocks rebuilt here are configured again
    // afterwards.
    this->rebuildAfterBlowUp([this] {
        for (auto& block : stage1) qvRebuildBlock(block);
        for (auto& block : stage2) qvRebuildBlock(block);
        outputFilter.resetHistory();
    });
    // The stage setups take their values from the record, but outputGain is set only by its row's
    // action, so that row is replayed.
    this->replayParams({qvFlangerId::Output});
    const float rate = this->getSampleRate();
    for (int k = 0; k < 2; ++k) {
        // Both channels' blocks share one record per stage; the last argument tells the block
        // which channel it serves.
        stage1[k].setup(rate, &this->record.stage1, k);
        stage2[k].setup(rate, &this->record.stage2, k);
    }
    outputFilter.setupLP(static_cast<T>(rate), T(kOutputLowPassHz), T(kOutputLowPassQ));
}

namespace {
// Samples per pass of the stages: the delay steps of a pass run before its wet paths.
constexpr int kFlangerPass = 64;

// The type of the last argument selects the form: an int reads one channel as a plain T, qelBoth
// packs both channels' samples into a pair. This lets one template body serve both cases.
template <typename T>
inline T laneAt(T* const* data, int i, int c) noexcept { return data[c][i]; }
template <typename T>
inline qelPair<T> laneAt(T* const* data, int i, qelBoth) noexcept { return qelPair<T>(data[0][i], data[1][i]); }

// These turn the same argument into a half-open channel range: channel 1 gives 1 to 2, qelBoth
// gives 0 to 2.
inline int firstOf(int c) noexcept { return c; }
inline int firstOf(qelBoth) noexcept { return 0; }
inline int endOf(int c) noexcept { return c + 1; }
inline int endOf(qelBoth) noexcept { return 2; }
}  // namespace

// The delay steps of the block (no feedback leaves the delay line through the
// wet path, so they can run ahead), then the wet paths, both channels in one
// register; every lane rounds as its channel alone.
template <typename T, int Q>
template <typename C>
void flanger<T, Q>::runStage(qelcChorus<T, Q>* stage, T* const* data, int n, C channels) noexcept
{
    // The channel-0 block decides for both channels; an inactive stage leaves the data as it is.
    if (!stage[0].isActive()) return;
    // The wet signal is kept in float for the double instantiation too. The size is the pass
    // length, so n must not exceed kFlangerPass.
    float wet[2][kFlangerPass];
    for (int c = firstOf(channels); c < endOf(channels); ++c) stage[c].delayBlockWide(data[c], wet[c], n);
    // A generic lambda, because the type of tone depends on which tone stack run is handed in.
    const auto wetPath = [&](auto&& tone) {
        for (int i = 0; i < n; ++i) {
            qelLane<T, C> in;
            if constexpr (std::is_same<C, qelBoth>::value)
                in = qelPair<T>(stage[0].tonestackInput(wet[0][i]), stage[1].tonestackInput(wet[1][i]));
            else
                in = stage[0].tonestackInput(wet[channels][i]);
            const qelLane<T, C> toned = tone(in);
            if constexpr (std::is_same<C, qelBoth>::value) {
                // Each block blends with its own channel's data, though both lanes were toned by
                // the channel-0 block. The dry sample is read before the result overwrites it.
                data[0][i] = stage[0].blendTonestack(data[0][i], toned.lane(0));
                data[1][i] = stage[1].blendTonestack(data[1][i], toned.lane(1));
            } else {
                data[channels][i] = stage[channels].blendTonestack(data[channels][i], toned);
            }
        }
    };
    qelWithTonestackRun(stage[0].tonestack, channels, wetPath);
}

// Filters and scales in place, and returns whether the output check flagged a sample. The gain is
// applied before the check, so the value tested is the one that would be stored.
template <typename T, int Q>
template <typename C>
bool flanger<T, Q>::runOutput(T* const* data, int n, C channels) noexcept
{
    bool blownUp = false;
    qelFilterRun<T, Q, C> filter(outputFilter, channels);
    for (int i = 0; i < n; ++i) {
        const qelLane<T, C> y = filter.step2ndRare(laneAt(data, i, channels)) * outputGain;
        if constexpr (std::is_same<C, qelBoth>::value) {
            const qelPair<T> checked = qvCheckedOutput(y, blownUp);
            data[0][i] = checked.lane(0);
            data[1][i] = checked.lane(1);
        } else {
            data[channels][i] = qvCheckedOutput(y, blownUp);
        }
    }
    return blownUp;
}

template <typename T, int Q>
void flanger<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channels == nullptr) return;
    // With one channel the second pointer stays null, and the null tests below then skip it.
    T* data[2] = {channels[0].getData(), channelCount > 1 ? channels[1].getData() : nullptr};
    bool blownUp = false;
    for (int start = 0; start < count; start += kFlangerPass) {
        // The last pass takes the remainder: a count of 150 runs as 64, 64 and 22. A count of 0
        // runs no pass.
        const int n = std::min(kFlangerPass, count - start);
        T* const pass[2] = {data[0] != nullptr ? data[0] + start : nullptr, data[1] != nullptr ? data[1] + start : nullptr};
        // Stage 2 reads what stage 1 wrote into the same buffer, and the output filter reads what
        // stage 2 wrote, so the order of the three calls is the signal path.
        const auto run = [&](auto which) {
            runStage(stage1, pass, n, which);
            runStage(stage2, pass, n, which);
            blownUp |= runOutput(pass, n, which);
        };
        if (pass[0] != nullptr && pass[1] != nullptr) {
            run(qelBoth());
        } else {
            // With only one buffer present, that channel runs alone through the plain T forms.
            for (int c = 0; c < 2; ++c)
                if (pass[c] != nullptr) run(c);
        }
    }
    // Reported after the loop, so several bad passes in a call lead to one report.
    if (blownUp) this->reportBlownUp();
}

void flanger_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<flanger>(stock); }

// The header declares these two instantiations extern and the member bodies are here, so another
// combination of T and Q needs its own line in both places.
template class flanger<float, 0>;
template class flanger<double, 1>;
