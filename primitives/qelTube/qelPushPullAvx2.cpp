// The double push-pull look-up built for AVX2: both channels' look-ups of a
// row in one register, without FMA (every operation rounds as the scalar
// form's).
#include <immintrin.h>

#include "primitives/qelTube/qelPushPullKernel.h"

namespace {

// rowValue in each lane at table steps d from the lane's operating point.
inline __m256d rowValues(const qelPushPullQuad& q, __m256d d, __m256d lowerSlope, __m256d upperSlope) noexcept
{
    const __m256d w = _mm256_add_pd(_mm256_loadu_pd(q.fraction), d);
    const __m256d low = _mm256_loadu_pd(q.low), high = _mm256_loadu_pd(q.high);
    const __m256d notBelow = _mm256_cmp_pd(w, low, _CMP_GE_OQ);
    const __m256d notAbove = _mm256_cmp_pd(w, high, _CMP_LT_OQ);
    const __m256d inside = _mm256_and_pd(notBelow, notAbove);
    const int insideLanes = _mm256_movemask_pd(inside);
    // The floor of an inside position is an integer the table's size allows: exact as a double.
    const __m256d floor = _mm256_round_pd(w, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d f = _mm256_sub_pd(w, floor);
    __m256d within = _mm256_setzero_pd();
    if (insideLanes != 0) {
        __m128i index =
            _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q.entry)), _mm256_cvttpd_epi32(floor));
        // Lanes outside (NaN among them) read entry 0 and are replaced.
        if (insideLanes != 15)
            index = _mm_and_si128(index, _mm256_cvtpd_epi32(_mm256_and_pd(inside, _mm256_set1_pd(-1.0))));
        alignas(16) int i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_add_epi32(index, index));
        // Lanes of p02: value 0, rise 0, value 2, rise 2 (and of p13 the same for lanes 1 and 3).
        const __m256d p02 = _mm256_set_m128d(_mm_loadu_pd(q.steps + i[2]), _mm_loadu_pd(q.steps + i[0]));
        const __m256d p13 = _mm256_set_m128d(_mm_loadu_pd(q.steps + i[3]), _mm_loadu_pd(q.steps + i[1]));
        within = _mm256_add_pd(_mm256_unpacklo_pd(p02, p13), _mm256_mul_pd(f, _mm256_unpackhi_pd(p02, p13)));
        if (insideLanes == 15) return within;
    }
    const __m256d below = _mm256_add_pd(_mm256_set1_pd(q.first), _mm256_mul_pd(_mm256_sub_pd(w, low), lowerSlope));
    const __m256d above = _mm256_add_pd(_mm256_set1_pd(q.last), _mm256_mul_pd(_mm256_sub_pd(w, high), upperSlope));
    return _mm256_blendv_pd(below, _mm256_blendv_pd(above, within, notAbove), notBelow);
}

}  // namespace

void qelPushPullPairAvx2(const qelPushPullLanes& k, const double* d, int count, __m128d supply,
                         double* out) noexcept
{
    const __m256d lowerSlope = _mm256_set1_pd(k.lowerSlope), upperSlope = _mm256_set1_pd(k.upperSlope);
    const __m128d rest = _mm_sub_pd(_mm_set1_pd(1.0), supply);
    for (int j = 0; j < count; ++j) {
        // Two halves, as the caller stored them (a load spanning both would wait for the stores).
        const __m256d x = _mm256_set_m128d(_mm_loadu_pd(d + 4 * j + 2), _mm_loadu_pd(d + 4 * j));
        const __m256d v0 = rowValues(k.row[0], x, lowerSlope, upperSlope);
        const __m256d v1 = rowValues(k.row[1], x, lowerSlope, upperSlope);
        // Input a's value less input b's, per channel and row.
        const __m128d full = _mm_sub_pd(_mm256_castpd256_pd128(v0), _mm256_extractf128_pd(v0, 1));
        const __m128d sagged = _mm_sub_pd(_mm256_castpd256_pd128(v1), _mm256_extractf128_pd(v1, 1));
        _mm_storeu_pd(out + 2 * j, _mm_add_pd(_mm_mul_pd(full, supply), _mm_mul_pd(sagged, rest)));
    }
}
