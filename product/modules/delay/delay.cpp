/*
 * A stereo multi-tap echo: the input plus a fed-back tail enters a chain of equally long delay
 * lines, and the output of each line is one tap. Taps pass through a vibrato, a level and two
 * filters before they are summed into the wet signal. OnPrepare sizes the lines and derives the
 * working values from the record, and the parameter setters then change those values in place.
 * processSamples prefers the block paths, runBlockPair and runBlock, and falls back to sample(),
 * whose order of steps both block paths reproduce. The channels share gains and vibrato objects
 * but have separate lines and feedback states.
 */
#include "product/modules/delay/delay.h"

#include "primitives/qelDelay/qelTapSum.h"
#include "primitives/qelTube/qelTriodeQuad.h"

#include <array>
#include <chrono>
#include <type_traits>

// Fills taps 0 to lastTap, tap 0 being the undelayed one, and stops at index 4, the last one
// written here. Entries above lastTap keep what the record held.
void qvDelayFactorySettings(PRESET_DELAY& r, int lastTap)
{
    r.feedback = 3.0f;
    r.delayMs = 300.0f;
    r.depth = 1.5f;
    r.mix = 25.0f;
    // Each later tap is quieter and narrower: tap 1 gets level 0.25 with a band of 60 to 8000 Hz,
    // tap 2 gets 0.0625 with 90 to 4000 Hz.
    float level = 1.0f, lowPass = 16000.0f, highPass = 40.0f;
    for (int k = 0; k <= std::min(lastTap, 4); ++k) {
        r.tapLevel[k] = level;
        for (auto [filter, hz, type] : {std::tuple{&r.tapFilter1[k], lowPass, QEL_GF_LP},
                                        std::tuple{&r.tapFilter2[k], highPass, QEL_GF_HP}}) {
            filter->frequency = hz;
            filter->bandGainDb = 0.0f;
            filter->q = 0.7f;
            filter->gainDb = 0.0f;
            filter->type = type;
        }
        level *= 0.25f;
        lowPass *= 0.5f;
        highPass *= 1.5f;
    }
}

// Monotonic, so a change of the system's wall clock cannot distort an interval. The epoch is
// arbitrary, which leaves only differences between two readings meaningful.
int64_t qvSteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename M, typename T, int Q>
qvParamTable<M> qvMultiTapDelay<M, T, Q>::paramTable()
{
    using D = qvMultiTapDelay<M, T, Q>;
    using P = qvParams<M>;
    using Id = qvDelayId;
    // Tap levels are stored at a tenth of the control's value: a control at 10 is a stored gain of
    // 1, the factory level of the direct tap.
    const auto level = [](float x) { return 0.1f * x; };
    const auto control = [](float stored) { return 10.0f * stored; };
    // Tap tempo is a press, not a setting, so its row names no field of the record.
    const auto noWord = [](const PRESET_DELAY&) { return qvFields(); };
    // The level rows come last: a delay owns those of its own taps only.
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::Mix, offsetof(PRESET_DELAY, mix),
                      [](M& m, float v) {
                          // Mix is a percentage, and the two gains sum to 1: the factory 25 gives
                          // 0.25 wet and 0.75 dry.
                          m.wetGain = static_cast<T>(v) * T(0.01);
                          m.dryGain = T(1) - m.wetGain;
                      }).smoothed(),
        // A loop gain above 1 would run away: the feedback used is at most 10 either way.
        P::floatParam(Id::Feedback, offsetof(PRESET_DELAY, feedback),
                      [](M& m, float v) { m.feedbackGain = static_cast<T>(std::clamp(v, -10.0f, 10.0f)) * T(0.1); }).smoothed(),
        P::floatParam(Id::Depth, offsetof(PRESET_DELAY, depth),
                      [](M& m, float v) {
                          // The record's depth is halved for the vibratos. OnPrepare and
                          // processSamples repeat this factor, so the three must change together.
                          for (int k = 0; k < m.tapCount; ++k) m.vibratos[k].setDepthInPlace(static_cast<T>(0.5f * v));
                      }).smoothed(),
        P::floatParam(Id::Time, offsetof(PRESET_DELAY, delayMs), [](M& m, float) { m.positionLines(); }).smoothed(kQvGlideMs),
        P::switchParam(Id::TapTempo, +noWord, [](M& m, bool) { m.tapTempo(); }),
        P::floatParam(Id::DirectTap, offsetof(PRESET_DELAY, tapLevel[0]),
                      [](M& m, float v) { m.levels[0] = static_cast<T>(v); })
            .laws(+level, +control).smoothed(),
        P::floatParam(Id::Tap1, offsetof(PRESET_DELAY, tapLevel[1]),
                      [](M& m, float v) { m.levels[1] = static_cast<T>(v); })
            .laws(+level, +control).smoothed(),
        P::floatParam(Id::Tap2, offsetof(PRESET_DELAY, tapLevel[2]),
                      [](M& m, float v) { m.levels[2] = static_cast<T>(v); })
            .laws(+level, +control).smoothed(),
        P::floatParam(Id::Tap3, offsetof(PRESET_DELAY, tapLevel[3]),
                      [](M& m, float v) { m.levels[3] = static_cast<T>(v); })
            .laws(+level, +control).smoothed(),
    };
    static_assert(D::kMaxTaps == 4, "one level row per tap");
    qvParamTable<M> table(rows);
    // Cuts the unused level rows off the end. With three taps one row goes, leaving the levels of
    // taps 0 to 2; the last tap, the one fed back, then has no control and keeps its level from
    // the record.
    table.count -= D::kMaxTaps - M::kTaps;
    return table;
}

// The delay of one line in whole samples: 300 ms at 44100 Hz gives 13230. Every line has the same
// length, so the first stands for all.
template <typename M, typename T, int Q>
int qvMultiTapDelay<M, T, Q>::tapDistance() noexcept
{
    const int length = lines[0].length;
    // Comparing as float matters, because converting a float beyond the range of int is undefined.
    // A NaN fails both comparisons and yields 1.
    const float d = float(this->record.delayMs) * this->getSampleRate() / 1000.0f;
    // Limited to 1 .. the line before the conversion.
    return d >= static_cast<float>(length) ? length : (d >= 1.0f ? static_cast<int>(d) : 1);
}

// Gives all lines in use the same delay. As they run in series, tap k sounds k delays after the
// input: at 300 ms the taps fall at 300, 600 and 900 ms. Channel 0 has the lines from index 0, the
// other channel those from kMaxTaps.
template <typename M, typename T, int Q>
void qvMultiTapDelay<M, T, Q>::positionLines() noexcept
{
    const int d = tapDistance();
    // The unrounded, unlimited distance goes along with the limited whole one.
    const float exact = float(this->record.delayMs) * this->getSampleRate() / 1000.0f;
    for (int l = 0; l < tapCount; ++l) {
        this->moveDelay(lines[l], exact, d);
        this->moveDelay(lines[kMaxTaps + l], exact, d);
    }
}

template <typename M, typename T, int Q>
void qvMultiTapDelay<M, T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_DELAY& r = this->record;
    this->rebuildAfterBlowUp([this] {
        for (int k = 0; k <= kMaxTaps; ++k) {
            filters1[k].resetHistory();
            filters2[k].resetHistory();
        }
    });
    // Must precede the loops below and positionLines, which run over tapCount.
    tapCount = std::clamp(getTaps(), 0, kMaxTaps);
    feedbackState[0] = feedbackState[1] = 0;
    // Zero makes the first press after a prepare look long overdue on a clock that has run for a
    // second or more, so that press only starts the timing.
    lastTapTime = 0;
    // Only these two gains need their setters replayed; levels, delay and vibrato depth are
    // derived from the record further down.
    this->replayParams({qvDelayId::Feedback, qvDelayId::Mix});
    const T rate = static_cast<T>(this->getSampleRate());
    // Runs to tapCount inclusive, since the direct tap comes on top of the delayed ones: three
    // lines make four taps.
    for (int k = 0; k <= tapCount; ++k) {
        levels[k] = static_cast<T>(float(r.tapLevel[k]));
        filters1[k].sampleRate = rate;
        filters1[k].set(&r.tapFilter1[k]);
        filters2[k].sampleRate = rate;
        filters2[k].set(&r.tapFilter2[k]);
    }
    // One second of samples per line, so a longer delay time is cut to one second by tapDistance.
    const int second = std::abs(static_cast<int>(this->getSampleRate()));
    for (int l = 0; l < tapCount; ++l) {
        lines[l].setLength(second);
        lines[kMaxTaps + l].setLength(second);
    }
    // Only after setLength, because tapDistance limits the delay to the length of the first line.
    positionLines();
    VIBRATO_SET wobble;
    // The wobble quickens slightly with the number of taps: three give 1.413 Hz, four give 1.484
    // Hz. All the vibratos share one speed and depth.
    wobble.speedHz = 1.2f + 0.071f * static_cast<float>(tapCount);
    wobble.depth = 0.5f * float(r.depth);
    for (int l = 0; l < tapCount; ++l) vibratos[l].setup(rate, wobble);
}

template <typename M, typename T, int Q>
void qvMultiTapDelay<M, T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // The halved depth, here also held to 0..1: the factory 1.5 gives 0.75, and anything from 2 up
    // gives 1.
    const T v = std::clamp(static_cast<T>(0.5f * float(this->record.depth)), T(0), T(1));
    for (int k = 0; k < tapCount; ++k) vibratos[k].matchChannels(channelCount, v);
    const int n = tapCount;
    // Gathers the result of every output check in this call, so a blow-up is reported once at the
    // end and not per sample.
    bool blownUp = false;
    // Both channels a block at a time while the lines allow.
    qvRunPairsThenChannels<kBlock>(
        channels, count, channelCount,
        [this, &blownUp](T* x0, T* x1, int length) { return runBlockPair(x0, x1, length, blownUp); },
        [this, &blownUp, n](T* data, int length, int c) {
            // runBlock refuses before it touches any line, filter or feedback state, so the sample
            // loop can take over the same block from an unchanged state.
            if (!runBlock(data, length, c, blownUp)) {
                for (int i = 0; i < length; ++i) data[i] = qvCheckedOutput(sample(data[i], c, n), blownUp);
            }
        });
    if (blownUp) this->reportBlownUp();
}

// One sample of channel c through n lines, and the reference for the block forms. It also serves n
// = 0, which they refuse: the direct tap itself is then fed back, one sample late.
template <typename M, typename T, int Q>
inline T qvMultiTapDelay<M, T, Q>::sample(T x, int c, int n) noexcept
{
    T s[kMaxTaps + 1];
    s[0] = x + feedbackState[c];
    qelcDelayline<T, Q>* line = lines + (c == 0 ? 0 : kMaxTaps);
    // The lines are chained on their plain outputs, and the vibratos come afterwards. Merging the
    // two loops would send a wobbled tap into the next line and pile the vibratos up along the
    // chain.
    for (int l = 0; l < n; ++l) s[l + 1] = line[l].inline_process(s[l]);
    for (int k = 1; k <= n; ++k) s[k] = vibratos[k - 1].inline_process(s[k], c);
    // The gain is applied to the tap itself, so the last tap is heard scaled by it too: at
    // feedback 3 it enters the wet sum at 0.3 times its level, and at feedback 0 it is silent.
    s[n] *= feedbackGain;
    feedbackState[c] = qelFlushTail(s[n]);
    T wet = 0;
    for (int k = 0; k <= n; ++k)
        wet += filters2[k].inline_process_2nd_denorm(filters1[k].inline_process_2nd_denorm(s[k] * levels[k], c), c);
    return x * dryGain + wet * wetGain;
}

// The block form of sample(), when every line is longer than the block: the
// lines' outputs are then known ahead, the feedback reaches the head of the
// chain only through them, and each stage can run over the block in turn.
template <typename M, typename T, int Q>
bool qvMultiTapDelay<M, T, Q>::runBlock(T* x, int count, int c, bool& blownUp) noexcept
{
    // All refusals come before the first line is read, which lets the caller fall back without
    // undoing anything.
    const int n = tapCount;
    qelcDelayline<T, Q>* line = lines + (c == 0 ? 0 : kMaxTaps);
    if (n < 1) return false;
    for (int l = 0; l < n; ++l)
        if (line[l].length < 1 || count > line[l].blockRoom()) return false;
    // s[k]: tap k over the block.
    T s[kMaxTaps + 1][kBlock];
    // The first line's input is still unknown here, as it needs the feedback from the end of the
    // chain. Its outputs are read now and its input is written further down, once s[0] exists.
    line[0].readAhead(s[1], count);
    for (int l = 1; l < n; ++l) line[l].processBlock(s[l], s[l + 1], count);
    // Two vibratos at a time, their filters' chains side by side.
    int v = 1;
    // With three taps, 1 and 2 run together and 3 is left for the single call; with four, nothing
    // is left over.
    for (; v + 1 <= n; v += 2)
        qelcVibrato<T, Q>::processBlocks(vibratos[v - 1], c, s[v], s[v], vibratos[v], c, s[v + 1], s[v + 1], count);
    if (v <= n) vibratos[v - 1].processBlock(s[v], s[v], count, c);
    T fed = feedbackState[c];
    // s[0] takes the tail of the previous sample before fed is renewed, giving the same one-sample
    // step as feedbackState in sample(). x must stay intact here, as the dry part still needs it
    // at the end.
    for (int i = 0; i < count; ++i) {
        s[0][i] = x[i] + fed;
        s[n][i] *= feedbackGain;
        fed = qelFlushTail(s[n][i]);
    }
    feedbackState[c] = fed;
    line[0].writeBlock(s[0], count);
    T wet[kBlock];
    if constexpr (std::is_same<T, float>::value && Q == 0 && kBlock == 64) {
        // The float taps four at a time in the lanes of one register.
        for (int t = 0; t <= n; t += 4) {
            // Five taps make a group of four and a group of one; the unused pointers of a short
            // group stay null.
            const int g = std::min(4, n + 1 - t);
            qelcGenfilter<float, 0>* firsts[4] = {};
            qelcGenfilter<float, 0>* seconds[4] = {};
            const float* in[4] = {};
            for (int k = 0; k < g; ++k) {
                firsts[k] = &filters1[t + k];
                seconds[k] = &filters2[t + k];
                in[k] = s[t + k];
            }
            // The group at t = 0 starts the sums, since wet is not initialized; later groups add
            // to them.
            qelTapLanesMono(firsts, seconds, levels + t, c, in, g, t == 0, wet, count);
        }
        for (int i = 0; i < count; ++i) x[i] = qvCheckedOutput(x[i] * dryGain + wet[i] * wetGain, blownUp);
        return true;
    }
    // Up to three taps per loop, so that their filter chains overlap; the sum keeps the taps' order.
    for (int t = 0; t <= n; t += 3) {
        // Taps 0 to n make n + 1: five split into 3 and 2, four into 3 and 1, three fill one
        // group.
        switch (std::min(3, n + 1 - t)) {
        case 1: tapGroupMono<1>(t, c, s, wet, count); break;
        case 2: tapGroupMono<2>(t, c, s, wet, count); break;
        default: tapGroupMono<3>(t, c, s, wet, count); break;
        }
    }
    for (int i = 0; i < count; ++i) x[i] = qvCheckedOutput(x[i] * dryGain + wet[i] * wetGain, blownUp);
    return true;
}

// Taps t to t + G - 1 into the wet sums of both channels (tap 0 starts them).
template <typename M, typename T, int Q>
template <int G>
void qvMultiTapDelay<M, T, Q>::tapGroup(int t, const T (*s)[kMaxTaps + 1][kBlock], qelPair<T>* wet, int count) noexcept
{
    // A special path for full groups of three double taps. The sizes are tested at compile time
    // and AVX2 at run time; without AVX2 the general loop below does the work.
    if constexpr (std::is_same<T, double>::value && Q == 1 && G == 3 && kMaxTaps == 4 && kBlock == 64) {
        if (qelTriodeQuadHasAvx2()) {
            qelcGenfilter<double, 1>* const firsts[3] = {&filters1[t], &filters1[t + 1], &filters1[t + 2]};
            qelcGenfilter<double, 1>* const seconds[3] = {&filters2[t], &filters2[t + 1], &filters2[t + 2]};
            const double* const in[2][3] = {{s[0][t], s[0][t + 1], s[0][t + 2]}, {s[1][t], s[1][t + 1], s[1][t + 2]}};
            qelTapLanesWide3(firsts, seconds, levels + t, in, t == 0, wet, count);
            return;
        }
    }
    using V = qelPair<T>;
    using Chain = qelTapChain<T, Q, qelBoth>;
    const auto make = [&](auto... k) {
        return std::array<Chain, G>{Chain(filters1[t + k], filters2[t + k], levels[t + k], qelBoth())...};
    };
    // The array is built complete from G chains, so a chain needs no default constructor.
    std::array<Chain, G> chains = [&] {
        if constexpr (G == 1)
            return make(0);
        else if constexpr (G == 2)
            return make(0, 1);
        else
            return make(0, 1, 2);
    }();
    for (int i = 0; i < count; ++i) {
        // wet holds nothing valid until the group at t = 0 has run, so groups must be taken in
        // ascending order.
        V sum = t == 0 ? V(T(0)) : wet[i];
#pragma GCC unroll 3
        for (int g = 0; g < G; ++g) sum = sum + chains[g].stepRare(V(s[0][t + g][i], s[1][t + g][i]));
        wet[i] = sum;
    }
}

// Taps t to t + G - 1 of channel c into its wet sum (tap 0 starts it).
template <typename M, typename T, int Q>
template <int G>
void qvMultiTapDelay<M, T, Q>::tapGroupMono(int t, int c, const T (*s)[kBlock], T* wet, int count) noexcept
{
    using Chain = qelTapChain<T, Q, int>;
    const auto make = [&](int k) { return Chain(filters1[t + k], filters2[t + k], levels[t + k], c); };
    std::array<Chain, G> chains = [&] {
        if constexpr (G == 1)
            return std::array<Chain, 1>{make(0)};
        else if constexpr (G == 2)
            return std::array<Chain, 2>{make(0), make(1)};
        else
            return std::array<Chain, 3>{make(0), make(1), make(2)};
    }();
    for (int i = 0; i < count; ++i) {
        T sum = t == 0 ? T(0) : wet[i];
#pragma GCC unroll 3
        for (int g = 0; g < G; ++g) sum += chains[g].step(s[t + g][i]);
        wet[i] = sum;
    }
}

// runBlock on both channels at once: the vibratos' and the tap filters' steps
// of the two channels share their loops (the filters in one register).
template <typename M, typename T, int Q>
bool qvMultiTapDelay<M, T, Q>::runBlockPair(T* x0, T* x1, int count, bool& blownUp) noexcept
{
    const int n = tapCount;
    if (n < 1) return false;
    // The lines of both channels must have room, and this is settled before either channel
    // advances; otherwise one could move on while the other fell back.
    for (int l = 0; l < n; ++l)
        for (const qelcDelayline<T, Q>* line : {&lines[l], &lines[kMaxTaps + l]})
            if (line->length < 1 || count > line->blockRoom()) return false;
    T s[2][kMaxTaps + 1][kBlock];
    T* const x[2] = {x0, x1};
    for (int c = 0; c < 2; ++c) {
        qelcDelayline<T, Q>* line = lines + (c == 0 ? 0 : kMaxTaps);
        line[0].readAhead(s[c][1], count);
        for (int l = 1; l < n; ++l) line[l].processBlock(s[c][l], s[c][l + 1], count);
    }
    int k = 1;
    for (; k + 1 <= n; k += 2)
        qelcVibrato<T, Q>::processBlockPairs(vibratos[k - 1], s[0][k], s[1][k], vibratos[k], s[0][k + 1], s[1][k + 1],
                                             count);
    // An odd last tap has no partner, so its one vibrato takes channels 0 and 1 side by side
    // instead of two taps.
    if (k <= n)
        qelcVibrato<T, Q>::processBlocks(vibratos[k - 1], 0, s[0][k], s[0][k], vibratos[k - 1], 1, s[1][k], s[1][k],
                                         count);
    // The feedback stays within its channel: each has its own tail and its own first line, written
    // only after its s[c][0] is complete.
    for (int c = 0; c < 2; ++c) {
        T fed = feedbackState[c];
        for (int i = 0; i < count; ++i) {
            s[c][0][i] = x[c][i] + fed;
            s[c][n][i] *= feedbackGain;
            fed = qelFlushTail(s[c][n][i]);
        }
        feedbackState[c] = fed;
        lines[c == 0 ? 0 : kMaxTaps].writeBlock(s[c][0], count);
    }
    using V = qelPair<T>;
    V wet[kBlock];
    // Up to three taps per loop, so that their filter chains overlap; the sum keeps the taps' order.
    for (int t = 0; t <= n; t += 3) {
        switch (std::min(3, n + 1 - t)) {
        case 1: tapGroup<1>(t, s, wet, count); break;
        case 2: tapGroup<2>(t, s, wet, count); break;
        default: tapGroup<3>(t, s, wet, count); break;
        }
    }
    // The dry signal is read from x0 and x1 before they are overwritten, so the block can be
    // processed in place.
    for (int i = 0; i < count; ++i) {
        const V y = qvCheckedOutput(V(x0[i], x1[i]) * dryGain + wet[i] * wetGain, blownUp);
        x0[i] = y.lane(0);
        x1[i] = y.lane(1);
    }
    return true;
}

// Each press less than 1000 ms after the last moves the delay halfway to the interval: from 300
// ms, presses 500 ms apart give 400, then 450. A longer gap changes nothing and only starts a new
// count.
template <typename M, typename T, int Q>
void qvMultiTapDelay<M, T, Q>::tapTempo() noexcept
{
    const int64_t now = clock();
    const int64_t interval = now - lastTapTime;
    if (interval < 1000) {
        const float t = (float(this->record.delayMs) + static_cast<float>(interval)) * 0.5f;
        // Goes through the Time parameter and not straight to the record, so that its setter
        // repositions the lines.
        this->paramToCore(qvDelayId::Time, t);
        // The press may come from automation or MIDI: the knob follows through a posted refresh.
        this->requestPanelRefresh();
    }
    // Stored on every press, including one that came too late, so that the next has something to
    // measure from.
    lastTapTime = now;
}

template <typename M, typename T, int Q>
bool qvMultiTapDelay<M, T, Q>::OnParamFromCore(int id, float& f, int& i, bool& b)
{
    // The press has no field in the record to read back, so it is answered here, always as on; the
    // other ids go to the frame.
    if (id == qvDelayId::TapTempo) {
        b = true;
        return true;
    }
    return Frame::OnParamFromCore(id, f, i, b);
}

template <typename M, typename T, int Q>
bool qvMultiTapDelay<M, T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    static const char* const kCaptions[kMaxTaps][2] = {{"Direct tap filter (1st)", "Direct tap filter (2nd)"},
                                                       {"Tap 1 filter (1st)", "Tap 1 filter (2nd)"},
                                                       {"Tap 2 filter (1st)", "Tap 2 filter (2nd)"},
                                                       {"Tap 3 filter (1st)", "Tap 3 filter (2nd)"}};
    qvTweakBoard board(dialog);
    // The fed-back tap's filters are not offered.
    for (int k = 0; k < getTaps(); ++k)
        board.genfilter(this->record.tapFilter1[k], kCaptions[k][0], &filters1[k], 1)
            .genfilter(this->record.tapFilter2[k], kCaptions[k][1], &filters2[k], 1)
            .next();
    return true;
}

void delay2_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<delay2>(stock); }

// The member templates are defined in this file, so every combination of module, sample type and Q
// that is used elsewhere needs its instantiation here.
template class qvMultiTapDelay<delay<float, 0>, float, 0>;
template class qvMultiTapDelay<delay<double, 1>, double, 1>;
template class qvMultiTapDelay<delay2<float, 0>, float, 0>;
template class qvMultiTapDelay<delay2<double, 1>, double, 1>;
