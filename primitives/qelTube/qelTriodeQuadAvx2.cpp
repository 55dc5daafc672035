// The four-lane triode loops built for AVX2: the double one in one AVX
// register, the float one with the VEX forms and a one-rounding floor (no FMA:
// every operation rounds as the SSE2 forms'); they share no function with the
// other units (the loops' own operations are local to this file, and the
// kernel's templates are instantiated on them).
#include <immintrin.h>

#include <cstring>

#include "primitives/qelTube/qelTriodeQuadKernel.h"

namespace {

struct Quad {
    __m256d v;
};
inline Quad operator+(Quad a, Quad b) noexcept { return {_mm256_add_pd(a.v, b.v)}; }
inline Quad operator-(Quad a, Quad b) noexcept { return {_mm256_sub_pd(a.v, b.v)}; }
inline Quad operator*(Quad a, Quad b) noexcept { return {_mm256_mul_pd(a.v, b.v)}; }
inline Quad operator-(Quad a) noexcept { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }

struct OpsAvx2 {
    using T = double;
    using V = Quad;
    static constexpr bool kRests = false;
    static V load(const double* p) noexcept { return {_mm256_loadu_pd(p)}; }
    static void store(double* p, V x) noexcept { _mm256_storeu_pd(p, x.v); }
    static V set1(double x) noexcept { return {_mm256_set1_pd(x)}; }
    static V ifGreater(V a, V b, V yes, V no) noexcept
    {
        return {_mm256_blendv_pd(no.v, yes.v, _mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ))};
    }
    static V ifNotAtLeast(V a, V b, V yes, V no) noexcept
    {
        return {_mm256_blendv_pd(no.v, yes.v, _mm256_cmp_pd(a.v, b.v, _CMP_NGE_UQ))};
    }
    static V maskEqual(V a, V b) noexcept { return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)}; }
    static V maskAnd(V a, V b) noexcept { return {_mm256_and_pd(a.v, b.v)}; }
    static V maskOr(V a, V b) noexcept { return {_mm256_or_pd(a.v, b.v)}; }
    static V select(V m, V yes, V no) noexcept { return {_mm256_blendv_pd(no.v, yes.v, m.v)}; }
    static V rowInside(V w, V low, V high, const int* entry, const double* const* table, V base) noexcept
    {
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(w.v, low.v, _CMP_GE_OQ), _mm256_cmp_pd(w.v, high.v, _CMP_LT_OQ));
        // Lanes outside (NaN among them) read entry 0 (their result is not used).
        const __m128i inside32 = _mm256_cvtpd_epi32(_mm256_and_pd(inside, _mm256_set1_pd(-1.0)));
        // The floor of an inside position is an integer the table's size allows: exact as a double.
        const __m256d floor = _mm256_round_pd(w.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m128i k = _mm256_cvttpd_epi32(floor);
        const Quad f = w - Quad{floor};
        const __m128i index =
            _mm_and_si128(_mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(entry)), k), inside32);
        alignas(16) int i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
        const __m256d p01 = _mm256_set_m128d(_mm_loadu_pd(table[0] + i[1]), _mm_loadu_pd(table[0] + i[0]));
        const __m256d p23 = _mm256_set_m128d(_mm_loadu_pd(table[1] + i[3]), _mm_loadu_pd(table[1] + i[2]));
        // Lanes of p01: entry i0, i0 + 1, i1, i1 + 1; unpacking gives the entries in lane order 0, 2, 1, 3.
        const Quad a{_mm256_permute4x64_pd(_mm256_unpacklo_pd(p01, p23), _MM_SHUFFLE(3, 1, 2, 0))};
        const Quad b{_mm256_permute4x64_pd(_mm256_unpackhi_pd(p01, p23), _MM_SHUFFLE(3, 1, 2, 0))};
        return (a - base) + f * (b - a);
    }
    static V rest(V*, V, V w, V) noexcept { return w; }
};

// Four floats in one register, with the VEX forms and the floor in one rounding.
struct QuadF {
    __m128 v;
    QuadF() = default;
    explicit QuadF(__m128 x) noexcept : v(x) {}
};
inline QuadF operator+(QuadF a, QuadF b) noexcept { return QuadF(_mm_add_ps(a.v, b.v)); }
inline QuadF operator-(QuadF a, QuadF b) noexcept { return QuadF(_mm_sub_ps(a.v, b.v)); }
inline QuadF operator*(QuadF a, QuadF b) noexcept { return QuadF(_mm_mul_ps(a.v, b.v)); }
inline QuadF operator-(QuadF a) noexcept { return QuadF(_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))); }

struct OpsAvx2F {
    using T = float;
    using V = QuadF;
    static constexpr bool kRests = true;
    static V load(const float* p) noexcept { return V(_mm_loadu_ps(p)); }
    static void store(float* p, V x) noexcept { _mm_storeu_ps(p, x.v); }
    static V set1(float x) noexcept { return V(_mm_set1_ps(x)); }
    static V ifGreater(V a, V b, V yes, V no) noexcept
    {
        return V(_mm_blendv_ps(no.v, yes.v, _mm_cmp_ps(a.v, b.v, _CMP_GT_OQ)));
    }
    static V ifNotAtLeast(V a, V b, V yes, V no) noexcept
    {
        return V(_mm_blendv_ps(no.v, yes.v, _mm_cmp_ps(a.v, b.v, _CMP_NGE_UQ)));
    }
    static V maskEqual(V a, V b) noexcept { return V(_mm_cmp_ps(a.v, b.v, _CMP_EQ_OQ)); }
    static V maskAnd(V a, V b) noexcept { return V(_mm_and_ps(a.v, b.v)); }
    static V maskOr(V a, V b) noexcept { return V(_mm_or_ps(a.v, b.v)); }
    static V select(V m, V yes, V no) noexcept { return V(_mm_blendv_ps(no.v, yes.v, m.v)); }
    static V rowInside(V w, V low, V high, const int* entry, const float* const* table, V base) noexcept
    {
        const __m128 inside = _mm_and_ps(_mm_cmp_ps(w.v, low.v, _CMP_GE_OQ), _mm_cmp_ps(w.v, high.v, _CMP_LT_OQ));
        // The floor of an inside position is an integer the table's size allows: exact as a float.
        const __m128 floor = _mm_round_ps(w.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const V f = w - V(floor);
        const __m128i index = _mm_and_si128(
            _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(entry)), _mm_cvttps_epi32(floor)),
            _mm_castps_si128(inside));
        alignas(16) int i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
        // Two entries as one 8-byte move at a float's alignment (as qelLoadFloatPair,
        // kept local: an inline function built here for AVX2 must not serve other files).
        const auto pairAt = [](const float* p) {
            double pair;
            std::memcpy(&pair, p, sizeof pair);
            return _mm_castpd_ps(_mm_set_sd(pair));
        };
        const __m128 ab01 = _mm_unpacklo_ps(pairAt(table[0] + i[0]), pairAt(table[0] + i[1]));
        const __m128 ab23 = _mm_unpacklo_ps(pairAt(table[1] + i[2]), pairAt(table[1] + i[3]));
        const V a(_mm_movelh_ps(ab01, ab23));
        const V b(_mm_movehl_ps(ab23, ab01));
        return (a - base) + f * (b - a);
    }
    static V rest(V* s, V limit, V w, V input) noexcept { return qelTriodeQuadRest(s, limit, w, input); }
};

}  // namespace

void qelTriodeQuadBlockAvx2(qelTriodeQuadPack<float>& k, const float* in, float* out, int count) noexcept
{
    qelTriodeQuadBlock<OpsAvx2F>(k, in, out, count);
}

void qelTriodeQuadBlockAvx2(qelTriodeQuadPack<double>& k, const double* in, double* out, int count) noexcept
{
    qelTriodeQuadBlock<OpsAvx2>(k, in, out, count);
}
