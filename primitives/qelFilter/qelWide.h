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

// y where |y| is at most bound, a denormal or a zero of either sign leaving
// as +0 (qelFlushDenorm); +0 where |y| is beyond bound or y is NaN, inside
// then false. The plain form of the register and block forms below.
template <typename T, typename = std::enable_if_t<std::is_floating_point<T>::value>>
inline T qelFlushWithin(T y, T bound, bool& inside) noexcept
{
    inside = std::abs(y) <= bound;
    return inside ? qelFlushDenorm(y) : T(0);
}
// Every lane of a register as the plain form, bit k of inside set where lane
// k is inside.
inline qelPairF qelFlushWithin(qelPairF y, float bound, int& inside) noexcept
{
    const __m128 inRange = _mm_cmple_ps(qelAbs(y).v, _mm_set1_ps(bound));
    inside = _mm_movemask_ps(inRange);
    return qelPairF(_mm_and_ps(inRange, qelFlushDenorm(y).v));
}
inline qelPairD qelFlushWithin(qelPairD y, double bound, int& inside) noexcept
{
    const __m128d inRange = _mm_cmple_pd(qelAbs(y).v, _mm_set1_pd(bound));
    inside = _mm_movemask_pd(inRange);
    return qelPairD(_mm_and_pd(inRange, qelFlushDenorm(y).v));
}

// A register of two channels' samples interleaved to the channels: its even
// lanes to left, its odd lanes to right.
inline void qelStoreDeinterleaved(qelPairF w, float* left, float* right) noexcept
{
    const __m128 both = _mm_shuffle_ps(w.v, w.v, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storel_pi(reinterpret_cast<__m64*>(left), both);
    _mm_storeh_pi(reinterpret_cast<__m64*>(right), both);
}
inline void qelStoreDeinterleaved(qelPairD w, double* left, double* right) noexcept
{
    _mm_storel_pd(left, w.v);
    _mm_storeh_pd(right, w.v);
}

// qelFlushWithin over a block of frames samples into left, or, with right
// given, of 2 * frames samples of two channels interleaved (y[2i] to
// left[i], y[2i + 1] to right[i]); outside set when some sample is not
// inside (never cleared). Whole registers first, then sample by sample.
template <typename T>
inline void qelFlushWithinStore(const T* y, T* left, T* right, int frames, T limit, bool& outside) noexcept
{
    constexpr int L = qelWide<T>::kLanes;
    const int count = right != nullptr ? 2 * frames : frames;
    int bad = 0;
    int i = 0;
    for (; i + L <= count; i += L) {
        int inside = 0;
        const qelPair<T> w = qelFlushWithin(qelWide<T>::load(y + i), limit, inside);
        bad |= inside ^ ((1 << L) - 1);
        if (right == nullptr)
            qelWide<T>::store(left + i, w);
        else
            qelStoreDeinterleaved(w, left + i / 2, right + i / 2);
    }
    if (bad != 0) outside = true;
    for (; i < count; ++i) {
        bool in = true;
        const T w = qelFlushWithin(y[i], limit, in);
        if (!in) outside = true;
        if (right == nullptr)
            left[i] = w;
        else
            ((i & 1) == 0 ? left : right)[i / 2] = w;
    }
}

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
// Quads from four blocks: quads[4i + k] = x[k][i].
inline void qelInterleaveQuads(const float* const (&x)[4], float* quads, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 a = _mm_loadu_ps(x[0] + i), b = _mm_loadu_ps(x[1] + i), c = _mm_loadu_ps(x[2] + i),
               d = _mm_loadu_ps(x[3] + i);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        _mm_storeu_ps(quads + 4 * i, a);
        _mm_storeu_ps(quads + 4 * i + 4, b);
        _mm_storeu_ps(quads + 4 * i + 8, c);
        _mm_storeu_ps(quads + 4 * i + 12, d);
    }
    for (; i < n; ++i)
        for (int k = 0; k < 4; ++k) quads[4 * i + k] = x[k][i];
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

// Five adjacent values of two entries side by side: out[j] holds a[j] in lane
// 0 and b[j] in lane 1, as qelPair<T>(a[j], b[j]) (the upper lanes of a float
// register hold other values of the entries).
inline void qelPairsOfFive(const float* a, const float* b, qelPairF (&out)[5]) noexcept
{
    const __m128 ra = _mm_loadu_ps(a), rb = _mm_loadu_ps(b);
    const __m128 lo = _mm_unpacklo_ps(ra, rb);  // a0 b0 a1 b1
    const __m128 hi = _mm_unpackhi_ps(ra, rb);  // a2 b2 a3 b3
    out[0] = qelPairF(lo);
    out[1] = qelPairF(_mm_movehl_ps(lo, lo));
    out[2] = qelPairF(hi);
    out[3] = qelPairF(_mm_movehl_ps(hi, hi));
    out[4] = qelPairF(_mm_unpacklo_ps(_mm_load_ss(a + 4), _mm_load_ss(b + 4)));
}
inline void qelPairsOfFive(const double* a, const double* b, qelPairD (&out)[5]) noexcept
{
    for (int j = 0; j < 5; ++j) out[j] = qelPairD(_mm_loadh_pd(_mm_load_sd(a + j), b + j));
}

// The lanes of four floats in one register moved: lanes 0 and 1 of x, lanes
// 2 and 3 zero;
inline qelPairF qelLowLanes(qelPairF x) noexcept { return qelPairF(_mm_movelh_ps(x.v, _mm_setzero_ps())); }
// lanes 2 and 3 of x in lanes 0 and 1 (and kept in 2 and 3);
inline qelPairF qelHighLanes(qelPairF x) noexcept { return qelPairF(_mm_movehl_ps(x.v, x.v)); }
// lanes 0 and 1 of low, then lanes 2 and 3 of high.
inline qelPairF qelLowThenHigh(qelPairF low, qelPairF high) noexcept
{
    return qelPairF(_mm_shuffle_ps(low.v, high.v, _MM_SHUFFLE(3, 2, 1, 0)));
}
