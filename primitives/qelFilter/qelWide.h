// A whole SSE2 register of consecutive samples (four floats or two doubles),
// for loops whose samples do not depend on each other. It is the qelPair type
// with every lane in use: the operations of qelLanes.h are lane-wise IEEE
// operations, so each sample rounds exactly as the scalar loop rounds it.
#pragma once

#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLanes.h"

template <typename T>
struct qelWide;

template <>
struct qelWide<float> {
    static constexpr int kLanes = 4;
    [[gnu::always_inline]] static qelPairF load(const float* p) noexcept { return qelPairF(_mm_loadu_ps(p)); }
    [[gnu::always_inline]] static void store(float* p, qelPairF x) noexcept { _mm_storeu_ps(p, x.v); }
};

template <>
struct qelWide<double> {
    static constexpr int kLanes = 2;
    [[gnu::always_inline]] static qelPairD load(const double* p) noexcept { return qelPairD(_mm_loadu_pd(p)); }
    [[gnu::always_inline]] static void store(double* p, qelPairD x) noexcept { _mm_storeu_pd(p, x.v); }
};

// qelFlushDenorm by magnitude: the same results in fewer operations for a
// pair of doubles (a biased exponent of 0 or 1 is a magnitude below 2^-1021;
// a NaN compares as kept); the other forms are qelFlushDenorm itself.
inline qelPairD qelFlushByMagnitude(qelPairD y) noexcept
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), y.v);
    return qelPairD(_mm_and_pd(_mm_cmpnlt_pd(magnitude, _mm_set1_pd(0x1p-1021)), y.v));
}
inline qelPairF qelFlushByMagnitude(qelPairF y) noexcept { return qelFlushDenorm(y); }
inline double qelFlushByMagnitude(double y) noexcept { return qelFlushDenorm(y); }
inline float qelFlushByMagnitude(float y) noexcept { return qelFlushDenorm(y); }

// step(i, n) over 0..count-1: in whole registers (n = kLanes) first, then
// the rest one sample at a time (n = 1). step is written once as a generic
// lambda that takes T or qelPair<T> values through the two helpers below.
template <typename T, typename Step>
[[gnu::always_inline]] inline void qelWideLoop(int count, Step step) noexcept
{
    constexpr int L = qelWide<T>::kLanes;
    int i = 0;
    for (; i + L <= count; i += L) step(i, std::integral_constant<int, L>());
    for (; i < count; ++i) step(i, std::integral_constant<int, 1>());
}

// Load and store of a qelWideLoop step: a register of samples or one sample.
template <typename T, int N>
[[gnu::always_inline]] inline auto qelWideLoad(const T* p, std::integral_constant<int, N>) noexcept
{
    if constexpr (N == 1)
        return *p;
    else
        return qelWide<T>::load(p);
}
template <typename T, int N>
[[gnu::always_inline]] inline auto qelWideZero(std::integral_constant<int, N>) noexcept
{
    if constexpr (N == 1)
        return T(0);
    else
        return qelPair<T>();
}
template <typename T, typename V>
[[gnu::always_inline]] inline void qelWideStore(T* p, V x) noexcept
{
    if constexpr (std::is_same<V, T>::value)
        *p = x;
    else
        qelWide<T>::store(p, x);
}

// Pairs from two channels' blocks and back: pairs[2i] = a[i], pairs[2i + 1] = b[i].
inline void qelInterleave(const float* a, const float* b, float* pairs, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm_loadu_ps(a + i), r = _mm_loadu_ps(b + i);
        _mm_storeu_ps(pairs + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(pairs + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
    for (; i < n; ++i) {
        pairs[2 * i] = a[i];
        pairs[2 * i + 1] = b[i];
    }
}
inline void qelInterleave(const double* a, const double* b, double* pairs, int n) noexcept
{
    for (int i = 0; i < n; ++i) _mm_storeu_pd(pairs + 2 * i, _mm_setr_pd(a[i], b[i]));
}
inline void qelDeinterleave(const float* pairs, float* a, float* b, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 p = _mm_loadu_ps(pairs + 2 * i), q = _mm_loadu_ps(pairs + 2 * i + 4);
        _mm_storeu_ps(a + i, _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(b + i, _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; i < n; ++i) {
        a[i] = pairs[2 * i];
        b[i] = pairs[2 * i + 1];
    }
}
inline void qelDeinterleave(const double* pairs, double* a, double* b, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d p = _mm_loadu_pd(pairs + 2 * i), q = _mm_loadu_pd(pairs + 2 * i + 2);
        _mm_storeu_pd(a + i, _mm_unpacklo_pd(p, q));
        _mm_storeu_pd(b + i, _mm_unpackhi_pd(p, q));
    }
    for (; i < n; ++i) {
        a[i] = pairs[2 * i];
        b[i] = pairs[2 * i + 1];
    }
}
