// The engine's own block passes (input copy and check, noise, meters, gains,
// output copy), each fused into one pass over a block, on vectors of
// Isa::kBytes. Each lane does the scalar IEEE operation, so every instruction
// set answers what the plain loops answer, bit for bit; the engine takes the
// widest set the processor has (qelcRoadPasses<T>::chosen).
#pragma once

#include <cstring>
#include <type_traits>

namespace qelcEngine {

// The passes one instruction set runs, for samples of T. audio thread
template <typename T>
struct qelcRoadPasses {
    // out[i] = in[i] (host samples into T); true when every value is finite.
    bool (*copyInChecked)(const float* in, T* out, int n) noexcept;
    // Whether all n values are finite (no NaN, no infinity).
    bool (*allFinite)(const T* x, int n) noexcept;
    // x[i] += add[i]; answers the largest |x[i]| after the addition and start.
    T (*addPeak)(T* x, const T* add, int n, T start) noexcept;
    // x[i] *= gain (nothing to do at a gain of exactly 1); answers the largest
    // |x[i]| after the gain and start.
    T (*scalePeak)(T* x, int n, T gain, T start) noexcept;
    // out[i] = float(in[i]).
    void (*copyOut)(const T* in, float* out, int n) noexcept;
    // a[i] = 0.5 * (a[i] + b[i]): two channels folded into one.
    void (*mean)(T* a, const T* b, int n) noexcept;

    // 16-byte vectors, what every x86-64 processor has.
    static const qelcRoadPasses& portable() noexcept;
    // 32-byte vectors (AVX2); null where the processor lacks them.
    static const qelcRoadPasses* wide() noexcept;
    // The widest the processor has, chosen once.
    static const qelcRoadPasses& chosen() noexcept;
};

extern template struct qelcRoadPasses<float>;
extern template struct qelcRoadPasses<double>;

// The bodies, instantiated once per instruction set: Isa is a tag type of the
// file that builds them, so no instantiation of one set stands in for another's.
namespace qelcRoadDetail {

template <typename T, typename Isa>
struct Lanes {
    static constexpr int kWidth = Isa::kBytes / static_cast<int>(sizeof(T));
    typedef T V __attribute__((vector_size(Isa::kBytes)));
    typedef typename std::conditional<sizeof(T) == 8, long long, int>::type Word;
    typedef Word Bits __attribute__((vector_size(Isa::kBytes)));
    typedef float F __attribute__((vector_size(kWidth * sizeof(float))));

    // Whole vectors (U = V) or single samples (U = T).
    template <typename U>
    static U load(const T* p) noexcept
    {
        if constexpr (std::is_same<U, T>::value) {
            return *p;
        } else {
            U v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
    }
    template <typename U>
    static void store(T* p, U v) noexcept
    {
        if constexpr (std::is_same<U, T>::value)
            *p = v;
        else
            std::memcpy(p, &v, sizeof v);
    }
    template <typename U>
    static U loadHost(const float* p) noexcept
    {
        if constexpr (std::is_same<U, T>::value) {
            return static_cast<T>(*p);
        } else {
            F f;
            std::memcpy(&f, p, sizeof f);
            return __builtin_convertvector(f, V);
        }
    }
    template <typename U>
    static void storeHost(float* p, U v) noexcept
    {
        if constexpr (std::is_same<U, T>::value) {
            *p = static_cast<float>(v);
        } else {
            const F f = __builtin_convertvector(v, F);
            std::memcpy(p, &f, sizeof f);
        }
    }
    // |v| by clearing the sign bit (-0 and +0 compare alike, a NaN stays a NaN).
    template <typename U>
    static U magnitude(U v) noexcept
    {
        if constexpr (std::is_same<U, T>::value) {
            return v < T(0) ? -v : v;
        } else {
            const Bits mask = Bits{} + static_cast<Word>(~(Word(1) << (8 * sizeof(T) - 1)));
            Bits bits;
            std::memcpy(&bits, &v, sizeof bits);
            bits &= mask;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
    }
    // The larger of a and p, p where a is a NaN: a running maximum never takes a NaN.
    template <typename U>
    static U larger(U a, U p) noexcept
    {
        return a > p ? a : p;
    }
};

// The largest |step(i, tag)| over i = 0..n-1, and start. step handles whole
// vectors (tag V, i a multiple of the width) and single samples (tag T), in
// order; four running maxima keep the comparisons from waiting on each other.
template <typename T, typename Isa, typename Step>
[[gnu::always_inline]] inline T peakPass(int n, T start, Step step) noexcept
{
    using L = Lanes<T, Isa>;
    using V = typename L::V;
    constexpr int W = L::kWidth;
    T peak = start;
    if (n < W) {
        // A block shorter than one vector (a host splitting at events): no lanes to merge.
        for (int i = 0; i < n; ++i) peak = L::larger(L::magnitude(step(i, T{})), peak);
        return peak;
    }
    V p0 = V{} + start, p1 = p0, p2 = p0, p3 = p0;
    int i = 0;
    for (; i + 4 * W <= n; i += 4 * W) {
        p0 = L::larger(L::magnitude(step(i, V{})), p0);
        p1 = L::larger(L::magnitude(step(i + W, V{})), p1);
        p2 = L::larger(L::magnitude(step(i + 2 * W, V{})), p2);
        p3 = L::larger(L::magnitude(step(i + 3 * W, V{})), p3);
    }
    for (; i + W <= n; i += W) p0 = L::larger(L::magnitude(step(i, V{})), p0);
    // Maxima merge in any order: no lane holds a NaN unless start is one, and then all do.
    const V p = L::larger(L::larger(p0, p1), L::larger(p2, p3));
    for (int k = 0; k < W; ++k) peak = L::larger(p[k], peak);
    for (; i < n; ++i) peak = L::larger(L::magnitude(step(i, T{})), peak);
    return peak;
}

// Whether every step(i, tag) over i = 0..n-1 is finite: x * 0 is 0 for every
// finite x and NaN otherwise, and a sum of them is 0 only when all are.
template <typename T, typename Isa, typename Step>
[[gnu::always_inline]] inline bool finitePass(int n, Step step) noexcept
{
    using L = Lanes<T, Isa>;
    using V = typename L::V;
    constexpr int W = L::kWidth;
    if (n < W) {
        T rest = 0;
        for (int i = 0; i < n; ++i) rest += step(i, T{}) * T(0);
        return rest == T(0);
    }
    const V zero = {};
    V b0 = {}, b1 = {}, b2 = {}, b3 = {};
    int i = 0;
    for (; i + 4 * W <= n; i += 4 * W) {
        b0 += step(i, V{}) * zero;
        b1 += step(i + W, V{}) * zero;
        b2 += step(i + 2 * W, V{}) * zero;
        b3 += step(i + 3 * W, V{}) * zero;
    }
    for (; i + W <= n; i += W) b0 += step(i, V{}) * zero;
    const V b = (b0 + b1) + (b2 + b3);
    T rest = 0;
    for (int k = 0; k < W; ++k) rest += b[k];
    for (; i < n; ++i) rest += step(i, T{}) * T(0);
    return rest == T(0);
}

template <typename T, typename Isa>
struct Passes {
    using L = Lanes<T, Isa>;

    static bool copyInChecked(const float* in, T* out, int n) noexcept
    {
        return finitePass<T, Isa>(n, [in, out](int i, auto tag) noexcept {
            const auto v = L::template loadHost<decltype(tag)>(in + i);
            L::store(out + i, v);
            return v;
        });
    }
    static bool allFinite(const T* x, int n) noexcept
    {
        return finitePass<T, Isa>(n, [x](int i, auto tag) noexcept { return L::template load<decltype(tag)>(x + i); });
    }
    static T addPeak(T* x, const T* add, int n, T start) noexcept
    {
        return peakPass<T, Isa>(n, start, [x, add](int i, auto tag) noexcept {
            const auto v = L::template load<decltype(tag)>(x + i) + L::template load<decltype(tag)>(add + i);
            L::store(x + i, v);
            return v;
        });
    }
    static T scalePeak(T* x, int n, T gain, T start) noexcept
    {
        if (gain == T(1))
            return peakPass<T, Isa>(n, start,
                                    [x](int i, auto tag) noexcept { return L::template load<decltype(tag)>(x + i); });
        return peakPass<T, Isa>(n, start, [x, gain](int i, auto tag) noexcept {
            const auto v = L::template load<decltype(tag)>(x + i) * gain;
            L::store(x + i, v);
            return v;
        });
    }
    static void copyOut(const T* in, float* out, int n) noexcept
    {
        if constexpr (std::is_same<T, float>::value) {
            // An empty block may come with null buffers, which memmove must not see.
            if (n > 0) std::memmove(out, in, sizeof(float) * static_cast<size_t>(n));
        } else {
            constexpr int W = L::kWidth;
            int i = 0;
            for (; i + W <= n; i += W) L::storeHost(out + i, L::template load<typename L::V>(in + i));
            for (; i < n; ++i) L::storeHost(out + i, in[i]);
        }
    }

    static void mean(T* a, const T* b, int n) noexcept
    {
        using V = typename L::V;
        constexpr int W = L::kWidth;
        int i = 0;
        for (; i + W <= n; i += W)
            L::store(a + i, T(0.5) * (L::template load<V>(a + i) + L::template load<V>(b + i)));
        for (; i < n; ++i) a[i] = T(0.5) * (a[i] + b[i]);
    }

    static constexpr qelcRoadPasses<T> table{&copyInChecked, &allFinite, &addPeak, &scalePeak, &copyOut, &mean};
};

// Built by qelcRoadPassesAvx2.cpp for 32-byte vectors.
extern const qelcRoadPasses<float> kWideFloat;
extern const qelcRoadPasses<double> kWideDouble;

}  // namespace qelcRoadDetail

}  // namespace qelcEngine
