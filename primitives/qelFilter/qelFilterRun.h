// A filter's coefficients and one channel's (or both channels') memories held
// in locals for the length of a block loop, so that they stay in registers:
// the per-sample steps of qelcGenfilter read and write the memories through
// the object, which puts a store and a load into every recursion. The steps
// below are the same operations in the same order, so every sample rounds as
// the object's own steps give it. The memories go back to the filter when the
// run ends (or at store()).
#pragma once

#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLanes.h"
#include "primitives/qelFilter/qelWide.h"

#include <cstdint>
#include <limits>
#include <type_traits>

template <typename T, int P, typename C>
class qelFilterRun {
public:
    using V = qelLane<T, C>;

    // A run that is not live stores nothing back (a loop written for two
    // channels running one).
    qelFilterRun(qelcGenfilter<T, P>& f, C c, bool live = true) noexcept
        : filter(f), channel(c), live(live), fb0(f.fb0), fb1(f.fb1), fa1(f.fa1), nb0(f.nb0), nb1(f.nb1), nb2(f.nb2), na1(f.na1),
          na2(f.na2), x1(qelGet(f.x1, c)), x2(qelGet(f.x2, c)), y1(qelGet(f.y1, c)), y2(qelGet(f.y2, c))
    {
    }
    ~qelFilterRun() { store(); }
    qelFilterRun(const qelFilterRun&) = delete;
    qelFilterRun& operator=(const qelFilterRun&) = delete;

    // qelcGenfilter::inline_process_2nd_denorm. audio thread
    [[gnu::always_inline]] inline V step2nd(V x) noexcept
    {
        const V y = qelFlushDenorm((((nb0 * x + nb1 * x1) + nb2 * x2) - na1 * y1) - na2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // The second-order step with the feedback of the previous output added
    // last: its recursion is one product and one difference long instead of
    // two differences. Rounds differently from step2nd. audio thread
    [[gnu::always_inline]] inline V step2ndShortLoop(V x) noexcept
    {
        const V y = qelFlushDenorm((((nb0 * x + nb1 * x1) + nb2 * x2) - na2 * y2) - na1 * y1);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // step2nd whose flush masks only when a lane needs it (qelFlushDenormRare):
    // the same values, a shorter recursion. audio thread
    [[gnu::always_inline]] inline V step2ndRare(V x) noexcept
    {
        const V y = qelFlushDenormFed((((nb0 * x + nb1 * x1) + nb2 * x2) - na1 * y1) - na2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // qelcGenfilter::inline_process_1st_denorm. audio thread
    [[gnu::always_inline]] inline V step1st(V x) noexcept
    {
        const V y = qelFlushDenorm((fb0 * x + fb1 * x1) + fa1 * y1);
        y1 = y;
        x1 = x;
        return y;
    }

    // step1st whose flush masks only when a lane needs it, as step2ndRare. audio thread
    [[gnu::always_inline]] inline V step1stRare(V x) noexcept
    {
        const V y = qelFlushDenormFed((fb0 * x + fb1 * x1) + fa1 * y1);
        y1 = y;
        x1 = x;
        return y;
    }

    void store() noexcept
    {
        if (!live) return;
        qelPut(filter.x1, channel, x1);
        qelPut(filter.x2, channel, x2);
        qelPut(filter.y1, channel, y1);
        qelPut(filter.y2, channel, y2);
    }

private:

    qelcGenfilter<T, P>& filter;
    C channel;
    bool live;
    // Coefficients in the lanes' form (a pair holds each in both lanes).
    const V fb0, fb1, fa1, nb0, nb1, nb2, na1, na2;
    V x1, x2, y1, y2;
};

// A pair run (one filter on both channels, or two filters on one channel each)
// whose inputs are kept in a block array of pairs rather than carried: only
// the output memories and the running value stay in registers, so that many
// runs fit the registers in one loop. The array (2 * (n + 2) samples, given
// by the caller and kept apart from the run so that the run's own values stay
// in registers) holds the two previous inputs, then the block's: inputs go in
// with put(i, x) or through inputs(); step(i, x) is the one-channel step in
// each lane, x being the input at i. Bit for bit
// qelcGenfilter::inline_process_2nd_denorm; the memories go back to the
// filters at end(n), after n samples.
template <typename T, int P>
class qelFilterRunPairs {
public:
    using V = qelPair<T>;

    qelFilterRunPairs(qelcGenfilter<T, P>& f, T* memory) noexcept : qelFilterRunPairs(f, 0, f, 1, memory) {}
    qelFilterRunPairs(qelcGenfilter<T, P>& a, int ca, qelcGenfilter<T, P>& b, int cb, T* memory) noexcept
        : filterA(a), filterB(b), channelA(ca), channelB(cb), buffer(memory), nb0(a.nb0, b.nb0), nb1(a.nb1, b.nb1),
          nb2(a.nb2, b.nb2), na1(a.na1, b.na1), na2(a.na2, b.na2), y1(a.y1[ca], b.y1[cb]), y2(a.y2[ca], b.y2[cb])
    {
        V(a.x2[ca], b.x2[cb]).store(buffer);
        V(a.x1[ca], b.x1[cb]).store(buffer + 2);
    }
    qelFilterRunPairs(const qelFilterRunPairs&) = delete;
    qelFilterRunPairs& operator=(const qelFilterRunPairs&) = delete;

    // The input pairs of samples 0..n-1 (lane 0 at [2i], lane 1 at [2i + 1]).
    T* inputs() const noexcept { return buffer + 4; }
    [[gnu::always_inline]] V input(int i) const noexcept { return V::load(buffer + 4 + 2 * i); }
    [[gnu::always_inline]] void put(int i, V x) const noexcept { x.store(buffer + 4 + 2 * i); }

    [[gnu::always_inline]] inline V step(int i, V x) noexcept
    {
        const V x1 = V::load(buffer + 2 + 2 * i);
        const V x2 = V::load(buffer + 2 * i);
        const V y = qelFlushByMagnitude((((nb0 * x + nb1 * x1) + nb2 * x2) - na1 * y1) - na2 * y2);
        y2 = y1;
        y1 = y;
        return y;
    }

    void end(int n) noexcept
    {
        const T* x1 = buffer + 2 + 2 * n;
        const T* x2 = buffer + 2 * n;
        filterA.x1[channelA] = x1[0];
        filterB.x1[channelB] = x1[1];
        filterA.x2[channelA] = x2[0];
        filterB.x2[channelB] = x2[1];
        filterA.y1[channelA] = y1.lane(0);
        filterB.y1[channelB] = y1.lane(1);
        filterA.y2[channelA] = y2.lane(0);
        filterB.y2[channelB] = y2.lane(1);
    }

private:
    qelcGenfilter<T, P>& filterA;
    qelcGenfilter<T, P>& filterB;
    int channelA, channelB;
    T* const buffer;
    const V nb0, nb1, nb2, na1, na2;
    V y1, y2;
};

// Two pair runs in the four lanes of a float register, lane k running filter
// f[k] on channel c[k], with their inputs kept in a block array of quads as
// qelFilterRunPairs keeps pairs (4 * (n + 2) samples: the two previous
// inputs, then the block's; quad i at inputs() + 4 i). step(i, x) is in each
// lane the one-channel qelcGenfilter::inline_process_2nd (no flush: the audio
// blocks run with the processor flushing denormals), bit for bit; the
// memories go back to the filters at end(n), after n samples.
class qelFilterRunQuads {
public:
    using V = qelPairF;
    qelFilterRunQuads(qelcGenfilter<float, 0>* const (&f)[4], const int (&c)[4], float* memory) noexcept
        : filters{f[0], f[1], f[2], f[3]}, channels{c[0], c[1], c[2], c[3]}, buffer(memory),
          nb0(gather(f, [](const qelcGenfilter<float, 0>& g, int) { return g.nb0; })),
          nb1(gather(f, [](const qelcGenfilter<float, 0>& g, int) { return g.nb1; })),
          nb2(gather(f, [](const qelcGenfilter<float, 0>& g, int) { return g.nb2; })),
          na1(gather(f, [](const qelcGenfilter<float, 0>& g, int) { return g.na1; })),
          na2(gather(f, [](const qelcGenfilter<float, 0>& g, int) { return g.na2; })),
          y1(gather(f, [&](const qelcGenfilter<float, 0>& g, int k) { return g.y1[c[k]]; })),
          y2(gather(f, [&](const qelcGenfilter<float, 0>& g, int k) { return g.y2[c[k]]; }))
    {
        _mm_storeu_ps(buffer, gather(f, [&](const qelcGenfilter<float, 0>& g, int k) { return g.x2[c[k]]; }).v);
        _mm_storeu_ps(buffer + 4, gather(f, [&](const qelcGenfilter<float, 0>& g, int k) { return g.x1[c[k]]; }).v);
    }
    qelFilterRunQuads(const qelFilterRunQuads&) = delete;
    qelFilterRunQuads& operator=(const qelFilterRunQuads&) = delete;

    float* inputs() const noexcept { return buffer + 8; }
    [[gnu::always_inline]] V input(int i) const noexcept { return V(_mm_loadu_ps(buffer + 8 + 4 * i)); }
    [[gnu::always_inline]] void put(int i, V x) const noexcept { _mm_storeu_ps(buffer + 8 + 4 * i, x.v); }
    [[gnu::always_inline]] V step(int i, V x) noexcept
    {
        const V x1(_mm_loadu_ps(buffer + 4 + 4 * i));
        const V x2(_mm_loadu_ps(buffer + 4 * i));
        const V y = (((nb0 * x + nb1 * x1) + nb2 * x2) - na1 * y1) - na2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
    void end(int n) noexcept
    {
        float last1[4], last2[4];
        _mm_storeu_ps(last1, y1.v);
        _mm_storeu_ps(last2, y2.v);
        for (int k = 0; k < 4; ++k) {
            qelcGenfilter<float, 0>& g = *filters[k];
            g.x1[channels[k]] = buffer[4 + 4 * n + k];
            g.x2[channels[k]] = buffer[4 * n + k];
            g.y1[channels[k]] = last1[k];
            g.y2[channels[k]] = last2[k];
        }
    }

private:
    template <typename F>
    static V gather(qelcGenfilter<float, 0>* const (&f)[4], F value) noexcept
    {
        return V(_mm_setr_ps(value(*f[0], 0), value(*f[1], 1), value(*f[2], 2), value(*f[3], 3)));
    }
    qelcGenfilter<float, 0>* filters[4];
    int channels[4];
    float* const buffer;
    const V nb0, nb1, nb2, na1, na2;
    V y1, y2;
};

// N filters stepped side by side, lane k the filter filters[k] on its channel
// channels[k], W lanes to a register: four floats or two doubles, or four
// doubles in one AVX register when inlined into a function built for AVX2.
// Order 1 runs the filters' first-order sections (step1st:
// inline_process_1st_denorm), order 2 their biquads (step2nd:
// inline_process_2nd_denorm); every lane takes its filter's operations in
// their order, so each rounds as the filter's own step does, and the flush
// masks only when some lane needs it. A lane without a filter (a null entry,
// or past N) runs as the unit filter and is not stored back; with passEmpty, a
// null lane among the first N passes its input unchanged instead. The steps
// work in place on the kRegs registers of a frame (lane k of the frame in
// register k / W). The memories go back to the filters when the run ends.
template <typename T, int P, int Order, int N, int W = static_cast<int>(16 / sizeof(T))>
class qelFilterLanes {
    static_assert(Order == 1 || Order == 2, "first or second order");

public:
    using V = qelVector<T, W>;
    using M = qelVectorMask<T, W>;
    static constexpr int kOrder = Order;
    static constexpr int kWidth = W;
    static constexpr int kRegs = (N + W - 1) / W;
    static constexpr int kLanes = kRegs * W;

    // Inlined, so that the lanes stay in the caller's registers.
    [[gnu::always_inline]] qelFilterLanes(qelcGenfilter<T, P>* const* filters, const int* channels,
                                          bool passEmpty = false) noexcept
    {
        // Lane by lane into the registers (a store of each lane and a load of
        // the whole register would stall the load until the stores retire).
#pragma GCC unroll 8
        for (int k = 0; k < kLanes; ++k) {
            const qelcGenfilter<T, P>* f = k < N ? filters[k] : nullptr;
            const int c = f != nullptr ? channels[k] : 0;
            if (k < N) {
                filter[k] = filters[k];
                channel[k] = c;
            }
            const bool pass = passEmpty && k < N && f == nullptr;
            anyPass = anyPass || pass;
            const int r = k / W, l = k % W;
            on[r][l] = pass ? 0 : -1;
            if (f == nullptr) {
                for (int j = 0; j < kCoefficients; ++j) coefficient[j][r][l] = T(j == 0 ? 1 : 0);
                for (int j = 0; j < kMemories; ++j) memory[j][r][l] = T(0);
            } else if constexpr (Order == 1) {
                const T lane[] = {f->fb0, f->fb1, f->fa1, f->x1[c], f->y1[c]};
                for (int j = 0; j < kCoefficients; ++j) coefficient[j][r][l] = lane[j];
                for (int j = 0; j < kMemories; ++j) memory[j][r][l] = lane[kCoefficients + j];
            } else {
                const T lane[] = {f->nb0, f->nb1, f->nb2, f->na1, f->na2, f->x1[c], f->x2[c], f->y1[c], f->y2[c]};
                for (int j = 0; j < kCoefficients; ++j) coefficient[j][r][l] = lane[j];
                for (int j = 0; j < kMemories; ++j) memory[j][r][l] = lane[kCoefficients + j];
            }
        }
    }
    [[gnu::always_inline]] ~qelFilterLanes()
    {
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            F* const f = filter[k];
            const int c = channel[k], r = k / W, l = k % W;
            if (f == nullptr) continue;
            if constexpr (Order == 1) {
                f->x1[c] = memory[0][r][l];
                f->y1[c] = memory[1][r][l];
            } else {
                f->x1[c] = memory[0][r][l];
                f->x2[c] = memory[1][r][l];
                f->y1[c] = memory[2][r][l];
                f->y2[c] = memory[3][r][l];
            }
        }
    }
    qelFilterLanes(const qelFilterLanes&) = delete;
    qelFilterLanes& operator=(const qelFilterLanes&) = delete;

    // One sample of every lane, x[kRegs] in place. audio thread
    [[gnu::always_inline]] inline void step2nd(V* x) noexcept
    {
        static_assert(Order == 2, "the biquads' lanes");
        V(&b0)[kRegs] = coefficient[0], (&b1)[kRegs] = coefficient[1], (&b2)[kRegs] = coefficient[2];
        V(&a1)[kRegs] = coefficient[3], (&a2)[kRegs] = coefficient[4];
        V(&x1)[kRegs] = memory[0], (&x2)[kRegs] = memory[1], (&y1)[kRegs] = memory[2], (&y2)[kRegs] = memory[3];
        V y[kRegs];
#pragma GCC unroll 4
        for (int r = 0; r < kRegs; ++r) y[r] = (((b0[r] * x[r] + b1[r] * x1[r]) + b2[r] * x2[r]) - a1[r] * y1[r]) - a2[r] * y2[r];
        flushRare(y);
#pragma GCC unroll 4
        for (int r = 0; r < kRegs; ++r) {
            x2[r] = x1[r];
            x1[r] = x[r];
            y2[r] = y1[r];
            y1[r] = y[r];
            x[r] = anyPass ? (V)(((M)y[r] & on[r]) | ((M)x[r] & ~on[r])) : y[r];
        }
    }
    [[gnu::always_inline]] inline void step1st(V* x) noexcept
    {
        static_assert(Order == 1, "the first-order sections' lanes");
        V(&b0)[kRegs] = coefficient[0], (&b1)[kRegs] = coefficient[1], (&a1)[kRegs] = coefficient[2];
        V(&x1)[kRegs] = memory[0], (&y1)[kRegs] = memory[1];
        V y[kRegs];
#pragma GCC unroll 4
        for (int r = 0; r < kRegs; ++r) y[r] = (b0[r] * x[r] + b1[r] * x1[r]) + a1[r] * y1[r];
        flushRare(y);
#pragma GCC unroll 4
        for (int r = 0; r < kRegs; ++r) {
            x1[r] = x[r];
            y1[r] = y[r];
            x[r] = anyPass ? (V)(((M)y[r] & on[r]) | ((M)x[r] & ~on[r])) : y[r];
        }
    }

private:
    using F = qelcGenfilter<T, P>;
    static constexpr int kCoefficients = Order == 1 ? 3 : 5;
    static constexpr int kMemories = 2 * Order;
    // The coefficients and memories of the order, as the steps name them:
    // fb0, fb1, fa1 and x1, y1, or nb0, nb1, nb2, na1, na2 and x1, x2, y1, y2.
    // qelFlushDenorm lane by lane (|y| below the smallest normal float, or
    // below 2^-1021 for a double, gives +0; a NaN is kept), masked only when
    // some lane needs it.
    [[gnu::always_inline]] static inline void flushRare(V* y) noexcept
    {
        const T smallest = std::numeric_limits<T>::min() * (sizeof(T) == 4 ? T(1) : T(2));
        M tiny[kRegs], any = {};
#pragma GCC unroll 4
        for (int r = 0; r < kRegs; ++r) {
            tiny[r] = (V)((M)y[r] & ~(M)(-V{})) < smallest;
            any |= tiny[r];
        }
        if (__builtin_expect(qelAnyLane(any), 0)) {
#pragma GCC unroll 4
            for (int r = 0; r < kRegs; ++r) y[r] = (V)((M)y[r] & ~tiny[r]);
        }
    }

    // The order's coefficients and memories, as the steps name them: fb0,
    // fb1, fa1 and x1, y1, or nb0, nb1, nb2, na1, na2 and x1, x2, y1, y2.
    V coefficient[kCoefficients][kRegs] = {};
    V memory[kMemories][kRegs] = {};
    M on[kRegs] = {};  // the lanes that give their filter's output
    bool anyPass = false;
    F* filter[N];
    int channel[N];
};
