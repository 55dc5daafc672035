// Two channels in lockstep: a pair of samples held in the two low lanes of an
// SSE2 register (qelPair<float> in a __m128, qelPair<double> in a __m128d).
// Every operation is the lane-wise IEEE operation the scalar code performs,
// so each lane rounds exactly as that channel's scalar run does.
//
// Per-sample code is written once for both forms, templated on the channel
// argument C: an int channel (0 or 1) runs one channel with T values, the tag
// qelBoth runs both channels with qelPair<T> values. qelLane<T, C> names the
// value type; qelGet / qelPut read and write a block's two-entry per-channel
// state.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"

// Both channels at once.
struct qelBoth {};

// Two adjacent floats into the two low lanes (the upper two zero) as one 8-byte
// move (movsd); p needs only a float's alignment, which a double load would not.
inline __m128 qelLoadFloatPair(const float* p) noexcept
{
    double pair;
    std::memcpy(&pair, p, sizeof pair);
    return _mm_castpd_ps(_mm_set_sd(pair));
}

template <typename T>
struct qelPair;

template <>
struct qelPair<float> {
    __m128 v;
    qelPair() noexcept : v(_mm_setzero_ps()) {}
    explicit qelPair(__m128 x) noexcept : v(x) {}
    explicit qelPair(float a) noexcept : v(_mm_set1_ps(a)) {}
    qelPair(float a, float b) noexcept : v(_mm_setr_ps(a, b, 0.0f, 0.0f)) {}
    float lane(int i) const noexcept
    {
        return i == 0 ? _mm_cvtss_f32(v) : _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    static qelPair load(const float* p) noexcept { return qelPair(qelLoadFloatPair(p)); }
    // The two low lanes as one 8-byte move (movsd), at a float's alignment.
    void store(float* p) const noexcept
    {
        const double pair = _mm_cvtsd_f64(_mm_castps_pd(v));
        std::memcpy(p, &pair, sizeof pair);
    }
    static qelPair broadcast(float a) noexcept { return qelPair(_mm_set1_ps(a)); }
    // Four lanes from a 16-byte aligned array (a constant filled into every lane at set-up).
    static qelPair loadFilled(const float* p) noexcept { return qelPair(_mm_load_ps(p)); }
};

template <>
struct qelPair<double> {
    __m128d v;
    qelPair() noexcept : v(_mm_setzero_pd()) {}
    explicit qelPair(__m128d x) noexcept : v(x) {}
    explicit qelPair(double a) noexcept : v(_mm_set1_pd(a)) {}
    qelPair(double a, double b) noexcept : v(_mm_setr_pd(a, b)) {}
    double lane(int i) const noexcept { return i == 0 ? _mm_cvtsd_f64(v) : _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    static qelPair load(const double* p) noexcept { return qelPair(_mm_loadu_pd(p)); }
    void store(double* p) const noexcept { _mm_storeu_pd(p, v); }
    static qelPair broadcast(double a) noexcept { return qelPair(_mm_set1_pd(a)); }
    static qelPair loadFilled(const double* p) noexcept { return qelPair(_mm_load_pd(p)); }
};

using qelPairF = qelPair<float>;
using qelPairD = qelPair<double>;

// A constant of the per-sample steps kept twice: the scalar for one channel,
// and the same value filled into a whole register (qelFilled) for the pair,
// which then costs one aligned load, or none (a folded operand), instead of a
// broadcast at every use. qelConstant picks the form of C.
template <typename T>
struct alignas(16) qelFilled {
    static constexpr int kLanes = 16 / static_cast<int>(sizeof(T));
    T lanes[kLanes];
    void fill(T value) noexcept
    {
        for (T& l : lanes) l = value;
    }
};

template <typename C, typename T>
[[gnu::always_inline]] inline auto qelConstant(T scalar, const qelFilled<T>& filled) noexcept
{
    if constexpr (std::is_same<C, qelBoth>::value)
        return qelPair<T>::loadFilled(filled.lanes);
    else
        return scalar;
}

// Arithmetic, lane by lane; a scalar operand stands for the same value in both lanes.
inline qelPairF operator+(qelPairF a, qelPairF b) noexcept { return qelPairF(_mm_add_ps(a.v, b.v)); }
inline qelPairF operator-(qelPairF a, qelPairF b) noexcept { return qelPairF(_mm_sub_ps(a.v, b.v)); }
inline qelPairF operator*(qelPairF a, qelPairF b) noexcept { return qelPairF(_mm_mul_ps(a.v, b.v)); }
inline qelPairF operator-(qelPairF a) noexcept { return qelPairF(_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))); }
inline qelPairD operator+(qelPairD a, qelPairD b) noexcept { return qelPairD(_mm_add_pd(a.v, b.v)); }
inline qelPairD operator-(qelPairD a, qelPairD b) noexcept { return qelPairD(_mm_sub_pd(a.v, b.v)); }
inline qelPairD operator*(qelPairD a, qelPairD b) noexcept { return qelPairD(_mm_mul_pd(a.v, b.v)); }
inline qelPairD operator-(qelPairD a) noexcept { return qelPairD(_mm_xor_pd(a.v, _mm_set1_pd(-0.0))); }

template <typename T>
inline qelPair<T> operator+(qelPair<T> a, T b) noexcept { return a + qelPair<T>::broadcast(b); }
template <typename T>
inline qelPair<T> operator+(T a, qelPair<T> b) noexcept { return qelPair<T>::broadcast(a) + b; }
template <typename T>
inline qelPair<T> operator-(qelPair<T> a, T b) noexcept { return a - qelPair<T>::broadcast(b); }
template <typename T>
inline qelPair<T> operator-(T a, qelPair<T> b) noexcept { return qelPair<T>::broadcast(a) - b; }
template <typename T>
inline qelPair<T> operator*(qelPair<T> a, T b) noexcept { return a * qelPair<T>::broadcast(b); }
template <typename T>
inline qelPair<T> operator*(T a, qelPair<T> b) noexcept { return qelPair<T>::broadcast(a) * b; }
template <typename T>
inline qelPair<T>& operator*=(qelPair<T>& a, T b) noexcept { return a = a * b; }
template <typename T>
inline qelPair<T>& operator+=(qelPair<T>& a, qelPair<T> b) noexcept { return a = a + b; }
template <typename T>
inline qelPair<T>& operator-=(qelPair<T>& a, qelPair<T> b) noexcept { return a = a - b; }

// The denormal flush of the recursive steps (see qelFlushDenorm), per lane.
inline qelPairF qelFlushDenorm(qelPairF y) noexcept
{
    const __m128i e = _mm_and_si128(_mm_castps_si128(y.v), _mm_set1_epi32(0x7f800000));
    const __m128i zero = _mm_cmpeq_epi32(e, _mm_setzero_si128());
    return qelPairF(_mm_andnot_ps(_mm_castsi128_ps(zero), y.v));
}

inline qelPairD qelFlushDenorm(qelPairD y) noexcept
{
    // The mask's low word is 0, so the high words decide.
    const __m128i e = _mm_and_si128(_mm_castpd_si128(y.v), _mm_set1_epi64x(0x7fe0000000000000ll));
    const __m128i high = _mm_shuffle_epi32(_mm_cmpeq_epi32(e, _mm_setzero_si128()), _MM_SHUFFLE(3, 3, 1, 1));
    return qelPairD(_mm_andnot_pd(_mm_castsi128_pd(high), y.v));
}

// qelFlushDenorm's result, for the feedback of a recursion: the two lanes are
// tested and masked only when one of them needs it, so the value fed back
// carries no mask on its way (a predicted branch instead). For signals that
// rarely reach the flush; silence takes the masking path every sample.
inline qelPairF qelFlushDenormRare(qelPairF y) noexcept
{
    const __m128i e = _mm_and_si128(_mm_castps_si128(y.v), _mm_set1_epi32(0x7f800000));
    const __m128 zero = _mm_castsi128_ps(_mm_cmpeq_epi32(e, _mm_setzero_si128()));
    if (__builtin_expect((_mm_movemask_ps(zero) & 3) == 0, 1)) return y;
    return qelPairF(_mm_andnot_ps(zero, y.v));
}

inline qelPairD qelFlushDenormRare(qelPairD y) noexcept
{
    const __m128i e = _mm_and_si128(_mm_castpd_si128(y.v), _mm_set1_epi64x(0x7fe0000000000000ll));
    const __m128d zero =
        _mm_castsi128_pd(_mm_shuffle_epi32(_mm_cmpeq_epi32(e, _mm_setzero_si128()), _MM_SHUFFLE(3, 3, 1, 1)));
    if (__builtin_expect(_mm_movemask_pd(zero) == 0, 1)) return y;
    return qelPairD(_mm_andnot_pd(zero, y.v));
}

// a > b ? yes : no, per lane (scalar: the plain choice).
template <typename T, typename = std::enable_if_t<std::is_floating_point<T>::value>>
inline T qelIfGreater(T a, T b, T yes, T no) noexcept
{
    return a > b ? yes : no;
}
inline qelPairF qelIfGreater(qelPairF a, qelPairF b, qelPairF yes, qelPairF no) noexcept
{
    const __m128 m = _mm_cmpgt_ps(a.v, b.v);
    return qelPairF(_mm_or_ps(_mm_and_ps(m, yes.v), _mm_andnot_ps(m, no.v)));
}
inline qelPairD qelIfGreater(qelPairD a, qelPairD b, qelPairD yes, qelPairD no) noexcept
{
    const __m128d m = _mm_cmpgt_pd(a.v, b.v);
    return qelPairD(_mm_or_pd(_mm_and_pd(m, yes.v), _mm_andnot_pd(m, no.v)));
}

// !(a >= b) ? yes : no, per lane (true where either is NaN).
template <typename T, typename = std::enable_if_t<std::is_floating_point<T>::value>>
inline T qelIfNotAtLeast(T a, T b, T yes, T no) noexcept
{
    return !(a >= b) ? yes : no;
}
inline qelPairF qelIfNotAtLeast(qelPairF a, qelPairF b, qelPairF yes, qelPairF no) noexcept
{
    const __m128 m = _mm_cmpnge_ps(a.v, b.v);
    return qelPairF(_mm_or_ps(_mm_and_ps(m, yes.v), _mm_andnot_ps(m, no.v)));
}
inline qelPairD qelIfNotAtLeast(qelPairD a, qelPairD b, qelPairD yes, qelPairD no) noexcept
{
    const __m128d m = _mm_cmpnge_pd(a.v, b.v);
    return qelPairD(_mm_or_pd(_mm_and_pd(m, yes.v), _mm_andnot_pd(m, no.v)));
}

// std::max(a, b) and std::min(a, b), per lane with the same choice on ties and NaN.
template <typename T, typename = std::enable_if_t<std::is_floating_point<T>::value>>
inline T qelMax(T a, T b) noexcept
{
    return (a < b) ? b : a;
}
template <typename T, typename = std::enable_if_t<std::is_floating_point<T>::value>>
inline T qelMin(T a, T b) noexcept
{
    return (b < a) ? b : a;
}
inline qelPairF qelMax(qelPairF a, qelPairF b) noexcept { return qelPairF(_mm_max_ps(b.v, a.v)); }
inline qelPairF qelMin(qelPairF a, qelPairF b) noexcept { return qelPairF(_mm_min_ps(b.v, a.v)); }
inline qelPairD qelMax(qelPairD a, qelPairD b) noexcept { return qelPairD(_mm_max_pd(b.v, a.v)); }
inline qelPairD qelMin(qelPairD a, qelPairD b) noexcept { return qelPairD(_mm_min_pd(b.v, a.v)); }

// |x|, per lane.
template <typename T, typename = std::enable_if_t<std::is_floating_point<T>::value>>
inline T qelAbs(T x) noexcept
{
    return std::abs(x);
}
inline qelPairF qelAbs(qelPairF x) noexcept { return qelPairF(_mm_andnot_ps(_mm_set1_ps(-0.0f), x.v)); }
inline qelPairD qelAbs(qelPairD x) noexcept { return qelPairD(_mm_andnot_pd(_mm_set1_pd(-0.0), x.v)); }

// The value type of a channel argument.
template <typename T, typename C>
struct qelLaneOf {
    static_assert(std::is_integral<C>::value, "a channel index or qelBoth");
    using type = T;
};
template <typename T>
struct qelLaneOf<T, qelBoth> {
    using type = qelPair<T>;
};
template <typename T, typename C>
using qelLane = typename qelLaneOf<T, C>::type;

// Per-channel state of a block: two entries, one per channel.
template <typename T, typename C, typename = std::enable_if_t<std::is_integral<C>::value>>
[[gnu::always_inline]] inline T qelGet(const T* state, C channel) noexcept
{
    return state[channel];
}
template <typename T>
[[gnu::always_inline]] inline qelPair<T> qelGet(const T* state, qelBoth) noexcept
{
    return qelPair<T>::load(state);
}
template <typename T, typename C, typename = std::enable_if_t<std::is_integral<C>::value>>
[[gnu::always_inline]] inline void qelPut(T* state, C channel, T value) noexcept
{
    state[channel] = value;
}
template <typename T>
[[gnu::always_inline]] inline void qelPut(T* state, qelBoth, qelPair<T> value) noexcept
{
    value.store(state);
}

// One frame of a buffer holding C's lanes side by side (one value for an int
// channel, both channels' values for qelBoth), read from or written to p.
template <typename C, typename T>
[[gnu::always_inline]] inline qelLane<T, C> qelLoadLanes(const T* p) noexcept
{
    if constexpr (std::is_same<C, qelBoth>::value)
        return qelPair<T>::load(p);
    else
        return *p;
}
template <typename C, typename T>
[[gnu::always_inline]] inline void qelStoreLanes(T* p, qelLane<T, C> v) noexcept
{
    if constexpr (std::is_same<C, qelBoth>::value)
        v.store(p);
    else
        *p = v;
}

// f(value, channel) on each channel: once for an int channel, lane by lane
// (channel 0 first) for both; for blocks that keep a scalar form only.
template <typename T, typename C, typename F, typename = std::enable_if_t<std::is_integral<C>::value>>
[[gnu::always_inline]] inline T qelEachChannel(T x, C channel, F f) noexcept
{
    return f(x, static_cast<int>(channel));
}
template <typename T, typename F>
[[gnu::always_inline]] inline qelPair<T> qelEachChannel(qelPair<T> x, qelBoth, F f) noexcept
{
    const T a = f(x.lane(0), 0);
    const T b = f(x.lane(1), 1);
    return qelPair<T>(a, b);
}

// f(x, y, channel) on each channel, as qelEachChannel.
template <typename T, typename C, typename F, typename = std::enable_if_t<std::is_integral<C>::value>>
[[gnu::always_inline]] inline T qelEachChannelOf(T x, T y, C channel, F f) noexcept
{
    return f(x, y, static_cast<int>(channel));
}
template <typename T, typename F>
[[gnu::always_inline]] inline qelPair<T> qelEachChannelOf(qelPair<T> x, qelPair<T> y, qelBoth, F f) noexcept
{
    const T a = f(x.lane(0), y.lane(0), 0);
    const T b = f(x.lane(1), y.lane(1), 1);
    return qelPair<T>(a, b);
}

// A pair widened to double, and a pair of doubles rounded to float, each lane
// as static_cast converts it (the upper lanes of the float pair zero).
inline qelPairD qelWiden(qelPairF x) noexcept { return qelPairD(_mm_cvtps_pd(x.v)); }
inline qelPairF qelNarrow(qelPairD x) noexcept { return qelPairF(_mm_cvtpd_ps(x.v)); }

// x times k with the product taken in double precision and rounded back.
template <typename T, typename = std::enable_if_t<std::is_floating_point<T>::value>>
inline T qelScaleDouble(T x, double k) noexcept
{
    return static_cast<T>(static_cast<double>(x) * k);
}
inline qelPairF qelScaleDouble(qelPairF x, double k) noexcept
{
    return qelPairF(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(x.v), _mm_set1_pd(k))));
}
inline qelPairD qelScaleDouble(qelPairD x, double k) noexcept { return x * k; }

// W lanes of T in one register, each lane a value of its own (qelFilterLanes):
// a GCC vector, whose operators are the lane-wise IEEE operations. Code on it
// takes the instruction set of the function it is inlined into, so four
// doubles fill one AVX register inside a function built for AVX2 and two SSE2
// registers elsewhere. Such code passes and returns its vectors through
// references: a vector wider than the default set's registers, passed by
// value, would change the calling convention.
template <typename T, int W>
using qelVector __attribute__((vector_size(W * sizeof(T)))) = T;

// The lane masks of comparisons on a qelVector<T, W> (every bit of a lane set or clear).
template <typename T, int W>
using qelVectorMask = qelVector<std::conditional_t<sizeof(T) == 4, int32_t, int64_t>, W>;

// The lanes of v from or to p, in lane order.
template <typename V, typename T>
[[gnu::always_inline]] inline void qelVectorLoad(V& v, const T* p) noexcept
{
    std::memcpy(&v, p, sizeof v);
}
template <typename V, typename T>
[[gnu::always_inline]] inline void qelVectorStore(T* p, const V& v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

// x in every lane of v.
template <typename V, typename T>
[[gnu::always_inline]] inline void qelVectorFill(V& v, T x) noexcept
{
    if constexpr (sizeof(V) == 16 && std::is_same<T, float>::value) {
        v = (V)_mm_set1_ps(x);
    } else if constexpr (sizeof(V) == 16) {
        v = (V)_mm_set1_pd(x);
    } else {
        for (unsigned k = 0; k < sizeof(V) / sizeof(T); ++k) v[k] = x;
    }
}

// Some lane of a mask is set.
template <typename M>
[[gnu::always_inline]] inline bool qelAnyLane(const M& mask) noexcept
{
    static_assert(sizeof(M) % 16 == 0, "whole SSE registers");
    __m128 any = _mm_setzero_ps();
    for (unsigned i = 0; i < sizeof(M); i += 16) {
        __m128 part;
        std::memcpy(&part, reinterpret_cast<const char*>(&mask) + i, sizeof part);
        any = _mm_or_ps(any, part);
    }
    return _mm_movemask_ps(any) != 0;
}
