// Block form of qvCheckedOutput for modules that finish a block in a buffer.
#pragma once

#include "product/modules/frame/qvModuleFrame.h"

#include <emmintrin.h>

// Samples of a block as qvCheckedOutput stores them: values beyond 1e9 or not
// finite become 0 and mark the block, denormals become 0. With right given,
// y holds the two channels interleaved.
inline void qvCheckedStore(const float* y, float* left, float* right, int frames, bool& blownUp) noexcept
{
    const __m128 bound = _mm_set1_ps(1e9f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    const int count = right != nullptr ? 2 * frames : frames;
    int bad = 0;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(y + i);
        const __m128 inside = _mm_cmple_ps(_mm_andnot_ps(sign, v), bound);
        const __m128i e = _mm_and_si128(_mm_castps_si128(v), exponent);
        const __m128 normal = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(e, _mm_setzero_si128())), inside);
        const __m128 w = _mm_and_ps(normal, v);
        bad |= _mm_movemask_ps(inside) ^ 15;
        if (right == nullptr) {
            _mm_storeu_ps(left + i, w);
        } else {
            const __m128 both = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storel_pi(reinterpret_cast<__m64*>(left + i / 2), both);
            _mm_storeh_pi(reinterpret_cast<__m64*>(right + i / 2), both);
        }
    }
    if (bad != 0) blownUp = true;
    for (; i < count; ++i) {
        if (right == nullptr)
            left[i] = qvCheckedOutput(y[i], blownUp);
        else
            ((i & 1) == 0 ? left : right)[i / 2] = qvCheckedOutput(y[i], blownUp);
    }
}

inline void qvCheckedStore(const double* y, double* left, double* right, int frames, bool& blownUp) noexcept
{
    const __m128d bound = _mm_set1_pd(1e9);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128i exponent = _mm_set1_epi64x(0x7fe0000000000000ll);
    const int count = right != nullptr ? 2 * frames : frames;
    int bad = 0;
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128d v = _mm_loadu_pd(y + i);
        const __m128d inside = _mm_cmple_pd(_mm_andnot_pd(sign, v), bound);
        const __m128i e = _mm_and_si128(_mm_castpd_si128(v), exponent);
        const __m128i tiny = _mm_shuffle_epi32(_mm_cmpeq_epi32(e, _mm_setzero_si128()), _MM_SHUFFLE(3, 3, 1, 1));
        const __m128d w = _mm_and_pd(_mm_andnot_pd(_mm_castsi128_pd(tiny), inside), v);
        bad |= _mm_movemask_pd(inside) ^ 3;
        if (right == nullptr) {
            _mm_storeu_pd(left + i, w);
        } else {
            _mm_storel_pd(left + i / 2, w);
            _mm_storeh_pd(right + i / 2, w);
        }
    }
    if (bad != 0) blownUp = true;
    for (; i < count; ++i) {
        if (right == nullptr)
            left[i] = qvCheckedOutput(y[i], blownUp);
        else
            ((i & 1) == 0 ? left : right)[i / 2] = qvCheckedOutput(y[i], blownUp);
    }
}
