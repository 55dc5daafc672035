// Stereo phaser: six first-order all-pass stages swept by an LFO through a table,
// with feedback (optionally delayed), a colouring filter on the wet path and a
// dry/wet mix. Type 0 sweeps a sine over six stages in series; type 1 runs two
// three-stage banks half a cycle apart under a ramp and fades each bank out where
// its ramp jumps back.
#pragma once

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelDelay/qelDelayline.h"
#include "primitives/qelFilter/qelFilterRun.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLut.h"

#include <cstring>
#include <memory>

#pragma pack(push, 1)
struct PHASER_SET {
    float32le fromHz;           // lower end of the sweep
    float32le toHz;             // upper end of the sweep
    float32le lfoRateHz;        // LFO frequency
    float32le feedbackLin10;    // 0..10 (gain 0.1 x value, at most 9.5)
    float32le mixLin10;         // wet share, 0..10
    float32le stereoLin10;      // LFO phase offset of channel 1, 0..10
    int32le linearSweep;        // 2006 linear sweep, else squared
    int32le type;               // 0 sine sweep, 1 ramp sweep with faded banks
    float32le feedbackDelayMs;  // 0 or less: no delay
    GENFILTER_SET filter;       // colouring filter on the wet signal
    int32le reserved[8];

    PHASER_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PHASER_SET) == 104, "PHASER_SET is a 104-byte stored record");
static_assert(offsetof(PHASER_SET, linearSweep) == 24);
static_assert(offsetof(PHASER_SET, feedbackDelayMs) == 32);
static_assert(offsetof(PHASER_SET, filter) == 36);
static_assert(offsetof(PHASER_SET, reserved) == 72);

template <typename T, int P>
struct AllpassDelay {
    T state[2] = {0, 0};
};

template <typename T, int P>
class qelcPhaser : public qelcLutTransferFunction<T, P> {
public:
    static constexpr T kTwoPi = T(6.283185f);

    qelcPhaser();
    ~qelcPhaser() override = default;

    static void loadTemplate(int number, PHASER_SET& record);
    void setup(T rate, const PHASER_SET& record);
    T transferFunction(T x) override;

    void setFeedbackDelay(T ms);
    void setStereoLin10(T value);
    void setLinear(bool isLinear, bool rebuild);
    void setType(int newType, bool rebuild);
    void setToHz(T hz, bool rebuild);
    void setFromHz(T hz, bool rebuild);
    void setFilterDb(T dB);

    // Before each block: a change of channel count re-derives channel 1's phase.
    void updateChannelCount(int channels);
    void prepareBlock(int channels) { updateChannelCount(channels); }

    inline T inline_process(T x, int c) noexcept  // audio thread
    {
        if (type == 0) {
            const T phi = wrap(lfoPhase[c]);
            lfoPhase[c] = phi + lfoIncrement;
            return inline_process_at(x, c, phi);
        }
        if (type == 1) {
            const T u = feedbackInput(x, c);
            T wetSum = 0;
            T v = u;
            for (int h = 0; h < 2; ++h) {
                v = u;
                const T phi = wrap(lfoPhase[c] - T(h) * T(3.1415f));
                const T m = sweepTable.lookupUpValue(phi, 0);
                const T fade = crossfadeTable.lookupUpValue(phi, 0);
                for (int k = 3 * h; k < 3 * h + 3; ++k) {
                    const T w = stageStep(stages[k], m, v, c);
                    v = v * (T(1) - fade) + w * fade;
                }
                wetSum += T(0.5) * v;
            }
            lfoPhase[c] = wrap(lfoPhase[c] + lfoIncrement);
            lastOutput[c] = v;
            return output(x, wetSum, c);
        }
        return x;
    }

    // The type-0 chain read at a fixed phase, without the LFO (the spatialiser).
    inline T inline_process_at(T x, int c, T phase) noexcept  // audio thread
    {
        const T m = sweepTable.lookupUpValue(phase, 0);
        T v = feedbackInput(x, c);
        for (auto& stage : stages) v = stageStep(stage, m, v, c);
        lastOutput[c] = v;
        return output(x, v, c);
    }

    T sampleRate = T(-1);
    std::unique_ptr<qelcDelayline<T, P>> feedbackDelay[2];
    PHASER_SET settings;
    qelcAutoLut<1024, 1, T, P> sweepTable;
    qelcAutoLut<128, 1, T, P> crossfadeTable;
    T lfoIncrement = 0;
    T lfoPhase[2] = {0, 0};
    AllpassDelay<T, P> stages[6];
    T fromNorm = 0;
    T toNorm = 0;
    T feedback = 0;
    T lastOutput[2] = {0, 0};
    T wet = 0;
    T dry = 1;
    bool tableMode = false;
    int type = 0;
    bool linear = true;
    qelcGenfilter<T, P> filter;
    int channelCount = 0;

private:
    static inline T wrap(T phi) noexcept
    {
        if (phi < 0) phi += kTwoPi;
        if (phi >= kTwoPi) phi -= kTwoPi;
        return phi;
    }
    inline T feedbackInput(T x, int c) noexcept
    {
        const T t = x - lastOutput[c] * feedback;
        qelcDelayline<T, P>* line = feedbackDelay[c].get();
        return (line != nullptr && line->length > 0) ? line->inline_process(t) : t;
    }
    static inline T stageStep(AllpassDelay<T, P>& stage, T m, T u, int c) noexcept
    {
        const T w = -m * u + stage.state[c];
        stage.state[c] = u + m * w;
        return w;
    }
    inline T output(T x, T wetSignal, int c) noexcept
    {
        return x * dry + filter.inline_process_2nd_denorm(wetSignal, c) * wet;
    }
    void rebuildTables();
    T stereoOffset(T stereo) const noexcept;
};

// inline_process_at over a block at each channel's fixed phase, one channel
// or both in lockstep: the sweep's value read once, the stages' memories, the
// fed-back output and the colouring filter held in locals for the run (the
// same operations in the same order, so every sample rounds as
// inline_process_at gives it). For a phaser without a feedback delay
// (fits()); the memories go back to the phaser when the run ends.
template <typename T, int P, typename C>
class qelPhaserAtRun {
public:
    using V = qelLane<T, C>;

    static bool fits(const qelcPhaser<T, P>& p) noexcept
    {
        for (const auto& line : p.feedbackDelay)
            if (line != nullptr && line->length > 0) return false;
        return true;
    }
    // phase: each channel's fixed phase (radians), indexed by channel.
    qelPhaserAtRun(qelcPhaser<T, P>& p, C c, const T* phase) noexcept
        : phaser(p), channel(c), m(sweepAt(p, phase, c)), feedback(p.feedback), wet(p.wet), dry(p.dry),
          last(qelGet(p.lastOutput, c)), filter(p.filter, c)
    {
        for (int k = 0; k < 6; ++k) state[k] = qelGet(p.stages[k].state, c);
    }
    ~qelPhaserAtRun()
    {
        for (int k = 0; k < 6; ++k) qelPut(phaser.stages[k].state, channel, state[k]);
        qelPut(phaser.lastOutput, channel, last);
    }
    qelPhaserAtRun(const qelPhaserAtRun&) = delete;
    qelPhaserAtRun& operator=(const qelPhaserAtRun&) = delete;

    [[gnu::always_inline]] inline V step(V x) noexcept  // audio thread
    {
        V v = x - last * feedback;
#pragma GCC unroll 6
        for (int k = 0; k < 6; ++k) {
            const V w = -m * v + state[k];
            state[k] = v + m * w;
            v = w;
        }
        last = v;
        return x * dry + filter.step2ndRare(v) * wet;
    }

private:
    static T sweepOf(const qelcPhaser<T, P>& p, T phase) noexcept { return p.sweepTable.lookupUpValue(phase, 0); }
    static V sweepAt(const qelcPhaser<T, P>& p, const T* phase, int c) noexcept { return sweepOf(p, phase[c]); }
    static V sweepAt(const qelcPhaser<T, P>& p, const T* phase, qelBoth) noexcept
    {
        return V(sweepOf(p, phase[0]), sweepOf(p, phase[1]));
    }

    qelcPhaser<T, P>& phaser;
    C channel;
    const V m;
    const T feedback, wet, dry;
    V last;
    V state[6];
    qelFilterRun<T, P, C> filter;
};

// Two fixed-phase float phasers in series (first, then second) on both
// channels in one register: lanes [first L, first R, second L, second R], the
// second a frame behind the first, so that the two recursions run side by
// side; inputs and outputs are pairs in lanes 0 and 1 (left, right). Every lane takes qelPhaserAtRun's operations in its order (the same
// bits). For phasers that qelPhaserAtRun fits. audio thread
class qelPhaserSeriesQuad {
public:
    qelPhaserSeriesQuad(qelcPhaser<float, 0>& first, qelcPhaser<float, 0>& second, const float* phase) noexcept
        : a(first), b(second)
    {
        const float ma[2] = {first.sweepTable.lookupUpValue(phase[0], 0), first.sweepTable.lookupUpValue(phase[1], 0)};
        const float mb[2] = {second.sweepTable.lookupUpValue(phase[0], 0),
                             second.sweepTable.lookupUpValue(phase[1], 0)};
        m = quad(ma, mb);
        minusM = _mm_xor_ps(m, _mm_set1_ps(-0.0f));
        feedback = _mm_setr_ps(first.feedback, first.feedback, second.feedback, second.feedback);
        wet = _mm_setr_ps(first.wet, first.wet, second.wet, second.wet);
        dry = _mm_setr_ps(first.dry, first.dry, second.dry, second.dry);
        const auto both = [&](float qelcGenfilter<float, 0>::*k) {
            return _mm_setr_ps(first.filter.*k, first.filter.*k, second.filter.*k, second.filter.*k);
        };
        nb0 = both(&qelcGenfilter<float, 0>::nb0);
        nb1 = both(&qelcGenfilter<float, 0>::nb1);
        nb2 = both(&qelcGenfilter<float, 0>::nb2);
        na1 = both(&qelcGenfilter<float, 0>::na1);
        na2 = both(&qelcGenfilter<float, 0>::na2);
        now.last = quad(first.lastOutput, second.lastOutput);
        for (int k = 0; k < 6; ++k) now.state[k] = quad(first.stages[k].state, second.stages[k].state);
        now.x1 = quad(first.filter.x1, second.filter.x1);
        now.x2 = quad(first.filter.x2, second.filter.x2);
        now.y1 = quad(first.filter.y1, second.filter.y1);
        now.y2 = quad(first.filter.y2, second.filter.y2);
    }
    ~qelPhaserSeriesQuad()
    {
        put(now.last, a.lastOutput, b.lastOutput);
        for (int k = 0; k < 6; ++k) put(now.state[k], a.stages[k].state, b.stages[k].state);
        put(now.x1, a.filter.x1, b.filter.x1);
        put(now.x2, a.filter.x2, b.filter.x2);
        put(now.y1, a.filter.y1, b.filter.y1);
        put(now.y2, a.filter.y2, b.filter.y2);
    }
    qelPhaserSeriesQuad(const qelPhaserSeriesQuad&) = delete;
    qelPhaserSeriesQuad& operator=(const qelPhaserSeriesQuad&) = delete;

    // A run of frames: begin with frame 0's input pair, then next with each
    // following frame's (it answers second(first(...)) of the frame before,
    // in lanes 0 and 1), then finish for the last frame's.
    void begin(__m128 x) noexcept
    {
        State kept = now;
        out = step(x);
        keep(kept, _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1)));
    }
    [[gnu::always_inline]] inline __m128 next(__m128 x) noexcept
    {
        out = step(_mm_movelh_ps(x, out));
        return _mm_movehl_ps(out, out);
    }
    __m128 finish() noexcept
    {
        State kept = now;
        out = step(_mm_movelh_ps(out, out));
        keep(kept, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)));
        return _mm_movehl_ps(out, out);
    }

private:
    struct State {
        __m128 last, state[6], x1, x2, y1, y2;
    };
    static __m128 quad(const float* p, const float* q) noexcept { return _mm_setr_ps(p[0], p[1], q[0], q[1]); }
    static void put(__m128 v, float* p, float* q) noexcept
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, v);
        p[0] = lanes[0];
        p[1] = lanes[1];
        q[0] = lanes[2];
        q[1] = lanes[3];
    }
    static __m128 pick(__m128 mask, __m128 yes, __m128 no) noexcept
    {
        return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    }
    // Puts back the lanes of mask as they were in saved.
    void keep(const State& saved, __m128 mask) noexcept
    {
        now.last = pick(mask, saved.last, now.last);
        for (int k = 0; k < 6; ++k) now.state[k] = pick(mask, saved.state[k], now.state[k]);
        now.x1 = pick(mask, saved.x1, now.x1);
        now.x2 = pick(mask, saved.x2, now.x2);
        now.y1 = pick(mask, saved.y1, now.y1);
        now.y2 = pick(mask, saved.y2, now.y2);
    }
    [[gnu::always_inline]] inline __m128 step(__m128 x) noexcept
    {
        __m128 v = _mm_sub_ps(x, _mm_mul_ps(now.last, feedback));
        for (int k = 0; k < 6; ++k) {
            const __m128 w = _mm_add_ps(_mm_mul_ps(minusM, v), now.state[k]);
            now.state[k] = _mm_add_ps(v, _mm_mul_ps(m, w));
            v = w;
        }
        now.last = v;
        __m128 y = _mm_sub_ps(
            _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nb0, v), _mm_mul_ps(nb1, now.x1)), _mm_mul_ps(nb2, now.x2)),
                       _mm_mul_ps(na1, now.y1)),
            _mm_mul_ps(na2, now.y2));
        const __m128i e = _mm_and_si128(_mm_castps_si128(y), _mm_set1_epi32(0x7f800000));
        y = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(e, _mm_setzero_si128())), y);
        now.x2 = now.x1;
        now.x1 = v;
        now.y2 = now.y1;
        now.y1 = y;
        return _mm_add_ps(_mm_mul_ps(x, dry), _mm_mul_ps(y, wet));
    }

    qelcPhaser<float, 0>& a;
    qelcPhaser<float, 0>& b;
    __m128 m, minusM, feedback, wet, dry, nb0, nb1, nb2, na1, na2;
    State now;
    __m128 out = _mm_setzero_ps();
};

extern template class qelcPhaser<float, 0>;
extern template class qelcPhaser<double, 1>;
