// The engine's level law and the chain levels' range, shared by its source files.
#pragma once

#include "primitives/qelBase/qelTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace qelcEngine {

constexpr double kLevelLaw = 8.656;          // dB = 8.656 * ln(gain)
constexpr double kChainLevelLimitDb = 32.0;  // the range of the two chain level parameters

template <typename T>
inline T absOf(T v) noexcept
{
    return v < T(0) ? -v : v;
}

// Block passes of the engine on 16-byte vectors of T (two doubles or four
// floats, what every x86-64 processor has). Each lane does the scalar IEEE
// operation, so the results are those of the plain loops.
template <typename T>
struct qelcBlockVector {
    typedef T type __attribute__((vector_size(16)));
    static constexpr int kWidth = 16 / sizeof(T);
};

template <typename T>
inline typename qelcBlockVector<T>::type loadBlockVector(const T* p) noexcept
{
    typename qelcBlockVector<T>::type v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline void storeBlockVector(T* p, typename qelcBlockVector<T>::type v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

// The largest |x[i]| of n values and start (the same answer as one running
// maximum: a NaN never raises it).
template <typename T>
inline T peakOf(const T* x, int n, T start) noexcept
{
    using V = typename qelcBlockVector<T>::type;
    typedef typename std::conditional<sizeof(T) == 8, long long, int>::type Word;
    typedef Word Bits __attribute__((vector_size(16)));
    constexpr int kWidth = qelcBlockVector<T>::kWidth;
    // |x| by clearing the sign bit (-0 and +0 compare alike, a NaN stays a NaN).
    const Bits magnitude = Bits{} + static_cast<Word>(~(Word(1) << (8 * sizeof(T) - 1)));
    const auto absolute = [magnitude](V v) noexcept {
        Bits bits;
        std::memcpy(&bits, &v, sizeof bits);
        bits &= magnitude;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    // Four running maxima in registers of their own, so no comparison waits on another.
    V p0 = V{} + start, p1 = p0, p2 = p0, p3 = p0;
    int i = 0;
    for (; i + 4 * kWidth <= n; i += 4 * kWidth) {
        const V a0 = absolute(loadBlockVector(x + i)), a1 = absolute(loadBlockVector(x + i + kWidth));
        const V a2 = absolute(loadBlockVector(x + i + 2 * kWidth)), a3 = absolute(loadBlockVector(x + i + 3 * kWidth));
        p0 = a0 > p0 ? a0 : p0;
        p1 = a1 > p1 ? a1 : p1;
        p2 = a2 > p2 ? a2 : p2;
        p3 = a3 > p3 ? a3 : p3;
    }
    T peak = start;
    for (const V& v : {p0, p1, p2, p3})
        for (int k = 0; k < kWidth; ++k)
            if (v[k] > peak) peak = v[k];
    for (; i < n; ++i) {
        const T a = absOf(x[i]);
        if (a > peak) peak = a;
    }
    return peak;
}

// x[i] *= gain; nothing to do at a gain of exactly 1.
template <typename T>
inline void scaleBlock(T* x, int n, T gain) noexcept
{
    if (gain == T(1)) return;
    using V = typename qelcBlockVector<T>::type;
    constexpr int kWidth = qelcBlockVector<T>::kWidth;
    const V g = V{} + gain;
    int i = 0;
    for (; i + kWidth <= n; i += kWidth) storeBlockVector(x + i, loadBlockVector(x + i) * g);
    for (; i < n; ++i) x[i] *= gain;
}

// x[i] += add[i].
template <typename T>
inline void addBlock(T* x, const T* add, int n) noexcept
{
    constexpr int kWidth = qelcBlockVector<T>::kWidth;
    int i = 0;
    for (; i + kWidth <= n; i += kWidth) storeBlockVector(x + i, loadBlockVector(x + i) + loadBlockVector(add + i));
    for (; i < n; ++i) x[i] += add[i];
}

// Whether all n values are finite (no NaN, no infinity).
template <typename T>
inline bool allFiniteBlock(const T* x, int n) noexcept
{
    using V = typename qelcBlockVector<T>::type;
    constexpr int kWidth = qelcBlockVector<T>::kWidth;
    // x * 0 is 0 for every finite x and NaN otherwise; a NaN compares unequal to itself.
    V bad = {};
    int i = 0;
    for (; i + kWidth <= n; i += kWidth) {
        const V z = loadBlockVector(x + i) * (V{});
        bad = bad + z;
    }
    T rest = 0;
    for (; i < n; ++i) rest += x[i] * T(0);
    for (int k = 0; k < kWidth; ++k) rest += bad[k];
    return rest == T(0);
}

// Host samples into the engine's type: out[i] = in[i].
template <typename T>
inline void convertIn(const float* in, T* out, int n) noexcept
{
    if constexpr (std::is_same<T, float>::value) {
        // An empty block may come with null buffers, which memmove must not see.
        if (n > 0) std::memmove(out, in, sizeof(float) * static_cast<size_t>(n));
    } else {
        typedef float F2 __attribute__((vector_size(8)));
        typedef double D2 __attribute__((vector_size(16)));
        int i = 0;
        for (; i + 2 <= n; i += 2) {
            F2 f;
            std::memcpy(&f, in + i, sizeof f);
            const D2 d = __builtin_convertvector(f, D2);
            std::memcpy(out + i, &d, sizeof d);
        }
        for (; i < n; ++i) out[i] = static_cast<T>(in[i]);
    }
}

// The engine's samples back to the host: out[i] = float(in[i]).
template <typename T>
inline void convertOut(const T* in, float* out, int n) noexcept
{
    if constexpr (std::is_same<T, float>::value) {
        // An empty block may come with null buffers, which memmove must not see.
        if (n > 0) std::memmove(out, in, sizeof(float) * static_cast<size_t>(n));
    } else {
        typedef float F2 __attribute__((vector_size(8)));
        typedef double D2 __attribute__((vector_size(16)));
        int i = 0;
        for (; i + 2 <= n; i += 2) {
            D2 d;
            std::memcpy(&d, in + i, sizeof d);
            const F2 f = __builtin_convertvector(d, F2);
            std::memcpy(out + i, &f, sizeof f);
        }
        for (; i < n; ++i) out[i] = static_cast<float>(in[i]);
    }
}

// Interleaved host pairs (left, right, left, ...) into the engine's two buffers.
template <typename T>
inline void splitPairs(const float* in, T* left, T* right, int n) noexcept
{
    typedef float F4 __attribute__((vector_size(16)));
    typedef int I4 __attribute__((vector_size(16)));
    typedef T T4 __attribute__((vector_size(4 * sizeof(T))));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        F4 p, q;
        std::memcpy(&p, in + 2 * i, sizeof p);
        std::memcpy(&q, in + 2 * i + 4, sizeof q);
        const T4 l = __builtin_convertvector(__builtin_shuffle(p, q, I4{0, 2, 4, 6}), T4);
        const T4 r = __builtin_convertvector(__builtin_shuffle(p, q, I4{1, 3, 5, 7}), T4);
        std::memcpy(left + i, &l, sizeof l);
        std::memcpy(right + i, &r, sizeof r);
    }
    for (; i < n; ++i) {
        left[i] = static_cast<T>(in[2 * i]);
        right[i] = static_cast<T>(in[2 * i + 1]);
    }
}

// The engine's two buffers back into interleaved host pairs.
template <typename T>
inline void joinPairs(const T* left, const T* right, float* out, int n) noexcept
{
    typedef float F4 __attribute__((vector_size(16)));
    typedef int I4 __attribute__((vector_size(16)));
    typedef T T4 __attribute__((vector_size(4 * sizeof(T))));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        T4 l, r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        const F4 a = __builtin_convertvector(l, F4), b = __builtin_convertvector(r, F4);
        const F4 p = __builtin_shuffle(a, b, I4{0, 4, 1, 5}), q = __builtin_shuffle(a, b, I4{2, 6, 3, 7});
        std::memcpy(out + 2 * i, &p, sizeof p);
        std::memcpy(out + 2 * i + 4, &q, sizeof q);
    }
    for (; i < n; ++i) {
        out[2 * i] = static_cast<float>(left[i]);
        out[2 * i + 1] = static_cast<float>(right[i]);
    }
}

// The chain level a gain is made from: the stored value within the parameter's range,
// a non-finite one as 0 dB, whatever a program, host or controller handed in.
// kQelMinusInfDb (mute) passes unchanged.
template <typename T>
T usableChainLevelDb(T dB)
{
    if (dB == static_cast<T>(kQelMinusInfDb)) return dB;
    if (!std::isfinite(dB)) return T(0);
    return std::clamp(dB, static_cast<T>(-kChainLevelLimitDb), static_cast<T>(kChainLevelLimitDb));
}

}  // namespace qelcEngine
