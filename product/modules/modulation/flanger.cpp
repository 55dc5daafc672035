#include "product/modules/modulation/flanger.h"

#include "primitives/qelFilter/qelFilterRun.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <type_traits>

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
    b = a;
    b.speed = a.speed.raw() * 2.71f;
    b.depth = a.depth.raw() * 0.67f;
    b.delayMs = a.delayMs.raw() * 0.39f;
    b.feedback = a.feedback.raw() * -0.85f;
    b.mix = 45.0f;
    b.tonestack.bass = 2.0f;
    b.tonestack.mid = 10.0f;
    b.tonestack.treble = 5.0f;
    b.tonestack.tonestackId = 0;
    record.outputDb = 0.0f;
}

template <typename T, int Q>
qvParamTable<flanger<T, Q>> flanger<T, Q>::paramTable()
{
    using M = flanger<T, Q>;
    using P = qvParams<M>;
    using Id = qvFlangerId;
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::Output, offsetof(PRESET_FLANGER, outputDb),
                      [](M& m, float v) {
                          const float dB = v - 3.0f;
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
                          for (auto& b : m.stage1) b.setMixPercent(v);
                      }).smoothed(),
        P::floatParam(Id::Feedback, offsetof(PRESET_FLANGER, stage1.feedback),
                      [](M& m, float) {
                          for (auto& b : m.stage1) b.setFeedbackLin10(m.record.stage1.feedback);
                          for (auto& b : m.stage2) b.setFeedbackLin10(m.record.stage2.feedback);
                      })
            .laws([](float x) { return 0.9f * x; }, [](float stored) { return stored / 0.9f; }).smoothed(),
        P::floatParam(Id::Speed, offsetof(PRESET_FLANGER, stage1.speed),
                      [](M& m, float) {
                          for (auto& b : m.stage1) b.setSpeed(m.record.stage1.speed);
                          for (auto& b : m.stage2) b.setSpeed(m.record.stage2.speed);
                      })
            .laws([](float x) { return 0.2f * x; }, [](float stored) { return 5.0f * stored; }),
        P::floatParam(Id::Depth, offsetof(PRESET_FLANGER, stage1.depth),
                      [](M& m, float) {
                          for (auto& b : m.stage1) b.setDepthLin10(m.record.stage1.depth);
                          for (auto& b : m.stage2) b.setDepthLin10(m.record.stage2.depth);
                      }).smoothed(kQvSmoothMs, kQvTableStep),
        P::floatParam(Id::Width, offsetof(PRESET_FLANGER, stage1.stereoWidth),
                      [](M& m, float v) {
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
    CHORUS_SET& s = this->record.stage2;
    switch (id) {
    case qvFlangerId::Delay: s.delayMs = 0.39f * f; break;
    case qvFlangerId::Feedback: s.feedback = -0.85f * (0.9f * f); break;
    case qvFlangerId::Speed: s.speed = 2.71f * (0.2f * f); break;
    case qvFlangerId::Depth: s.depth = 0.67f * f; break;
    default: break;
    }
    return Frame::OnParamToCore(id, f, i, b);
}

template <typename T, int Q>
void flanger<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->rebuildAfterBlowUp([this] {
        for (auto& block : stage1) qvRebuildBlock(block);
        for (auto& block : stage2) qvRebuildBlock(block);
        outputFilter.resetHistory();
    });
    this->replayParams({qvFlangerId::Output});
    const float rate = this->getSampleRate();
    for (int k = 0; k < 2; ++k) {
        stage1[k].setup(rate, &this->record.stage1, k);
        stage2[k].setup(rate, &this->record.stage2, k);
    }
    outputFilter.setupLP(static_cast<T>(rate), T(5500), T(0.5));
}

namespace {
// Samples per pass of the stages: the delay steps of a pass run before its wet paths.
constexpr int kFlangerPass = 64;

template <typename T>
inline T laneAt(T* const* data, int i, int c) noexcept { return data[c][i]; }
template <typename T>
inline qelPair<T> laneAt(T* const* data, int i, qelBoth) noexcept { return qelPair<T>(data[0][i], data[1][i]); }
template <typename T>
inline T flushRare(T y) noexcept { return qelFlushDenorm(y); }
template <typename T>
inline qelPair<T> flushRare(qelPair<T> y) noexcept { return qelFlushDenormRare(y); }

// One first-order step of a tone-stack filter with its memories in registers:
// inline_process_1st_denorm's operations in its order.
template <typename T, int Q, typename C>
struct FirstOrderRun {
    using V = qelLane<T, C>;
    T b0 = 0, b1 = 0, a1 = 0;
    V x1, y1;
    void load(const qelcGenfilter<T, Q>& f, C c) noexcept
    {
        b0 = f.fb0;
        b1 = f.fb1;
        a1 = f.fa1;
        x1 = qelGet(f.x1, c);
        y1 = qelGet(f.y1, c);
    }
    void store(qelcGenfilter<T, Q>& f, C c) const noexcept
    {
        qelPut(f.y1, c, y1);
        qelPut(f.x1, c, x1);
    }
    [[gnu::always_inline]] inline V step(V x) noexcept
    {
        const V y = flushRare((b0 * x + b1 * x1) + a1 * y1);
        y1 = y;
        x1 = x;
        return y;
    }
};

// The tone stack's summing form with N sections over a pass: the sections'
// memories in registers, each section's steps and the sum in the tone stack's order.
template <typename T, int Q, typename C, int N>
struct TonestackSumRun {
    using V = qelLane<T, C>;
    qelcTonestack<T, Q>& stack;
    C channel;
    FirstOrderRun<T, Q, C> first[N], second[N];
    bool firstOn[N], secondOn[N];
    TonestackSumRun(qelcTonestack<T, Q>& s, C c) noexcept : stack(s), channel(c)
    {
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            firstOn[k] = s.pairs[k].firstOn;
            secondOn[k] = s.pairs[k].secondOn;
            first[k].load(s.pairs[k].firstFilter, c);
            second[k].load(s.pairs[k].secondFilter, c);
        }
    }
    ~TonestackSumRun()
    {
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            if (firstOn[k]) first[k].store(stack.pairs[k].firstFilter, channel);
            if (secondOn[k]) second[k].store(stack.pairs[k].secondFilter, channel);
        }
    }
    [[gnu::always_inline]] inline V step(V x) noexcept
    {
        V out(T(0));
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            V w = x;
            if (secondOn[k]) w = second[k].step(w);
            if (firstOn[k]) w = first[k].step(w);
            out += w;
        }
        return out;
    }
};

// Lane-wise operations of the section run on SSE registers of float (four
// lanes) or double (two lanes).
inline __m128 vMul(__m128 a, __m128 b) noexcept { return _mm_mul_ps(a, b); }
inline __m128d vMul(__m128d a, __m128d b) noexcept { return _mm_mul_pd(a, b); }
inline __m128 vAdd(__m128 a, __m128 b) noexcept { return _mm_add_ps(a, b); }
inline __m128d vAdd(__m128d a, __m128d b) noexcept { return _mm_add_pd(a, b); }
// Lanes qelFlushDenorm would flush: |y| below the smallest normal float, or
// below 2^-1021 for double (biased exponent 0 or 1); never a NaN.
inline __m128 vTiny(__m128 y) noexcept
{
    return _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), y), _mm_set1_ps(0x1p-126f));
}
inline __m128d vTiny(__m128d y) noexcept
{
    return _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), y), _mm_set1_pd(0x1p-1021));
}
inline int vAny(__m128 m) noexcept { return _mm_movemask_ps(m); }
inline int vAny(__m128d m) noexcept { return _mm_movemask_pd(m); }
inline __m128 vAndNot(__m128 m, __m128 y) noexcept { return _mm_andnot_ps(m, y); }
inline __m128d vAndNot(__m128d m, __m128d y) noexcept { return _mm_andnot_pd(m, y); }
// on ? y : x, per lane (on all ones or zero).
inline __m128 vSelect(__m128 on, __m128 y, __m128 x) noexcept
{
    return _mm_or_ps(_mm_and_ps(on, y), _mm_andnot_ps(on, x));
}
inline __m128d vSelect(__m128d on, __m128d y, __m128d x) noexcept
{
    return _mm_or_pd(_mm_and_pd(on, y), _mm_andnot_pd(on, x));
}
inline __m128 vLoad(const float* p) noexcept { return _mm_load_ps(p); }
inline __m128d vLoad(const double* p) noexcept { return _mm_load_pd(p); }
inline void vStore(float* p, __m128 v) noexcept { _mm_store_ps(p, v); }
inline void vStore(double* p, __m128d v) noexcept { _mm_store_pd(p, v); }
inline __m128 vSplat(float x) noexcept { return _mm_set1_ps(x); }
inline __m128d vSplat(double x) noexcept { return _mm_set1_pd(x); }

template <typename T>
struct SectionRegister {
    using R = __m128d;
};
template <>
struct SectionRegister<float> {
    using R = __m128;
};

// The summing tone stack of one channel with its N sections side by side in
// the lanes of SSE registers: each lane takes its section's steps exactly as
// FirstOrderRun does (the denormal flush masked only when a lane needs it), a
// stage that is off passes its input (its lane is not stored back), lanes past
// the last section run as unit filters, and the sum runs over the sections'
// lanes in their order.
template <typename T, int Q, int N>
struct TonestackLanesRun {
    static_assert(N >= 1 && N <= 4, "four sections at most");
    using R = typename SectionRegister<T>::R;
    static constexpr int kWidth = static_cast<int>(sizeof(R) / sizeof(T));
    static constexpr int kRegs = (N + kWidth - 1) / kWidth;
    static constexpr int kLanes = kRegs * kWidth;
    // One stage of every section: coefficients, memories and which lanes are on.
    struct Stage {
        R b0[kRegs], b1[kRegs], a1[kRegs], x1[kRegs], y1[kRegs], on[kRegs];
        bool anyOff = false;
        [[gnu::always_inline]] inline void step(R* x) noexcept
        {
            R y[kRegs];
            int tiny = 0;
#pragma GCC unroll 4
            for (int r = 0; r < kRegs; ++r) {
                y[r] = vAdd(vAdd(vMul(b0[r], x[r]), vMul(b1[r], x1[r])), vMul(a1[r], y1[r]));
                tiny |= vAny(vTiny(y[r]));
            }
            if (__builtin_expect(tiny != 0, 0)) {
#pragma GCC unroll 4
                for (int r = 0; r < kRegs; ++r) y[r] = vAndNot(vTiny(y[r]), y[r]);
            }
#pragma GCC unroll 4
            for (int r = 0; r < kRegs; ++r) {
                x1[r] = x[r];
                y1[r] = y[r];
                x[r] = anyOff ? vSelect(on[r], y[r], x[r]) : y[r];
            }
        }
    };
    using Member = qelcGenfilter<T, Q> qelcRCFilterPair<T, Q>::*;
    using Flag = bool qelcRCFilterPair<T, Q>::*;

    qelcTonestack<T, Q>& stack;
    int channel;
    Stage first, second;

    TonestackLanesRun(qelcTonestack<T, Q>& s, int c) noexcept : stack(s), channel(c)
    {
        load(first, &qelcRCFilterPair<T, Q>::firstFilter, &qelcRCFilterPair<T, Q>::firstOn);
        load(second, &qelcRCFilterPair<T, Q>::secondFilter, &qelcRCFilterPair<T, Q>::secondOn);
    }
    ~TonestackLanesRun()
    {
        store(first, &qelcRCFilterPair<T, Q>::firstFilter, &qelcRCFilterPair<T, Q>::firstOn);
        store(second, &qelcRCFilterPair<T, Q>::secondFilter, &qelcRCFilterPair<T, Q>::secondOn);
    }
    TonestackLanesRun(const TonestackLanesRun&) = delete;
    TonestackLanesRun& operator=(const TonestackLanesRun&) = delete;

    [[gnu::always_inline]] inline T step(T x) noexcept
    {
        R w[kRegs];
#pragma GCC unroll 4
        for (int r = 0; r < kRegs; ++r) w[r] = vSplat(x);
        second.step(w);
        first.step(w);
        alignas(16) T lanes[kLanes];
#pragma GCC unroll 4
        for (int r = 0; r < kRegs; ++r) vStore(lanes + r * kWidth, w[r]);
        T out = T(0);
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k) out += lanes[k];
        return out;
    }

private:
    void load(Stage& stage, Member filter, Flag flag) noexcept
    {
        alignas(16) T b0[kLanes], b1[kLanes], a1[kLanes], x1[kLanes], y1[kLanes], on[kLanes];
        for (int k = 0; k < kLanes; ++k) {
            const bool used = k < N, active = used && stack.pairs[k].*flag;
            stage.anyOff |= used && !active;
            std::memset(&on[k], used && !active ? 0 : 0xff, sizeof(T));
            if (active) {
                const qelcGenfilter<T, Q>& f = stack.pairs[k].*filter;
                b0[k] = f.fb0;
                b1[k] = f.fb1;
                a1[k] = f.fa1;
                x1[k] = f.x1[channel];
                y1[k] = f.y1[channel];
            } else {
                b0[k] = T(1);
                b1[k] = a1[k] = x1[k] = y1[k] = T(0);
            }
        }
        for (int r = 0; r < kRegs; ++r) {
            stage.b0[r] = vLoad(b0 + r * kWidth);
            stage.b1[r] = vLoad(b1 + r * kWidth);
            stage.a1[r] = vLoad(a1 + r * kWidth);
            stage.x1[r] = vLoad(x1 + r * kWidth);
            stage.y1[r] = vLoad(y1 + r * kWidth);
            stage.on[r] = vLoad(on + r * kWidth);
        }
    }
    void store(const Stage& stage, Member filter, Flag flag) noexcept
    {
        alignas(16) T x1[kLanes], y1[kLanes];
        for (int r = 0; r < kRegs; ++r) {
            vStore(x1 + r * kWidth, stage.x1[r]);
            vStore(y1 + r * kWidth, stage.y1[r]);
        }
        for (int k = 0; k < N; ++k) {
            if (!(stack.pairs[k].*flag)) continue;
            qelcGenfilter<T, Q>& f = stack.pairs[k].*filter;
            f.y1[channel] = y1[k];
            f.x1[channel] = x1[k];
        }
    }
};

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
    if (!stage[0].isActive()) return;
    float wet[2][kFlangerPass];
    for (int c = firstOf(channels); c < endOf(channels); ++c) stage[c].delayBlockWide(data[c], wet[c], n);
    qelcTonestack<T, Q>& tonestack = stage[0].tonestack;
    const auto wetPath = [&](auto&& tone) {
        for (int i = 0; i < n; ++i) {
            qelLane<T, C> in;
            if constexpr (std::is_same<C, qelBoth>::value)
                in = qelPair<T>(stage[0].tonestackInput(wet[0][i]), stage[1].tonestackInput(wet[1][i]));
            else
                in = stage[0].tonestackInput(wet[channels][i]);
            const qelLane<T, C> toned = tone(in);
            if constexpr (std::is_same<C, qelBoth>::value) {
                data[0][i] = stage[0].blendTonestack(data[0][i], toned.lane(0));
                data[1][i] = stage[1].blendTonestack(data[1][i], toned.lane(1));
            } else {
                data[channels][i] = stage[channels].blendTonestack(data[channels][i], toned);
            }
        }
    };
    const auto summed = [&](auto sections) {
        constexpr int N = decltype(sections)::value;
        // One channel of float: the sections side by side.
        if constexpr (!std::is_same<C, qelBoth>::value && std::is_same<T, float>::value && N <= 4) {
            TonestackLanesRun<T, Q, N> run(tonestack, channels);
            wetPath([&](T x) { return run.step(x); });
        } else {
            TonestackSumRun<T, Q, C, N> run(tonestack, channels);
            wetPath([&](qelLane<T, C> x) { return run.step(x); });
        }
    };
    if (tonestack.sumMode) {
        switch (tonestack.sectionCount) {
        case 1: summed(std::integral_constant<int, 1>()); return;
        case 2: summed(std::integral_constant<int, 2>()); return;
        case 3: summed(std::integral_constant<int, 3>()); return;
        case 4: summed(std::integral_constant<int, 4>()); return;
        default: break;
        }
    }
    wetPath([&](qelLane<T, C> x) { return tonestack.inline_process(x, channels); });
}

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
    T* data[2] = {channels[0].getData(), channelCount > 1 ? channels[1].getData() : nullptr};
    bool blownUp = false;
    for (int start = 0; start < count; start += kFlangerPass) {
        const int n = std::min(kFlangerPass, count - start);
        T* const pass[2] = {data[0] != nullptr ? data[0] + start : nullptr, data[1] != nullptr ? data[1] + start : nullptr};
        const auto run = [&](auto which) {
            runStage(stage1, pass, n, which);
            runStage(stage2, pass, n, which);
            blownUp |= runOutput(pass, n, which);
        };
        if (pass[0] != nullptr && pass[1] != nullptr) {
            run(qelBoth());
        } else {
            for (int c = 0; c < 2; ++c)
                if (pass[c] != nullptr) run(c);
        }
    }
    if (blownUp) this->reportBlownUp();
}

void flanger_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<flanger>(stock); }

template class flanger<float, 0>;
template class flanger<double, 1>;
