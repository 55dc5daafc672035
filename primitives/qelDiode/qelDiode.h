// Diode clipper of the pedal models: identity up to a threshold, logarithmic
// above, sampled into a table and read per sample as an odd function.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelLanes.h"
#include "primitives/qelFilter/qelLut.h"

#pragma pack(push, 1)
struct DIODE_SET {
    float32le threshold;     // input level up to which the curve is the identity
    float32le curvature;     // larger values compress harder
    int32le normaliseTable;  // 2006: scale the table so its last entry is 10
    int32le diodeType;       // template number (not used by the set-up)
    int32le reserved[16];

    DIODE_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(DIODE_SET) == 80, "DIODE_SET is an 80-byte record");
static_assert(offsetof(DIODE_SET, threshold) == 0);
static_assert(offsetof(DIODE_SET, curvature) == 4);
static_assert(offsetof(DIODE_SET, normaliseTable) == 8);
static_assert(offsetof(DIODE_SET, diodeType) == 12);
static_assert(offsetof(DIODE_SET, reserved) == 16);

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcDiode : public qelcLutTransferFunction<T, P> {
public:
    static constexpr int kBins = 8192;
    static constexpr T kInputMax = T(30);
    static constexpr int kSmoothHalfWidth = 10;

    qelcDiode() = default;
    ~qelcDiode() override = default;

    // Writes template type (1..11) into record; other types change only the
    // normalise flag (to 0) and the type number.
    static void loadTemplate(int type, DIODE_SET& record);

    // Samples the curve over 0..30 (rate is not used); smooth rounds the knee.
    void setup(T rate, const DIODE_SET* record, bool smooth);

    T transferFunction(T x) override;

    // sign(x) * table(|x|). audio thread
    inline T process(T x) const noexcept
    {
        const T y = curveTable.lookupUpValue(std::abs(x), 0);
        return x < T(0) ? -y : y;
    }

    // Both channels of a pair, each lane as the one-value form gives it. audio thread
    inline qelPair<T> process(qelPair<T> x) const noexcept
    {
        const qelPair<T> y = curveTable.lookupUpValue(qelAbs(x), 0);
        return qelIfGreater(qelPair<T>(T(0)), x, -y, y);
    }

    // out[i] = process(x[i]) + add[i] over a block (out may be x or add); each
    // value as the one-value form gives it. audio thread
    void processAdd(const T* x, const T* add, T* out, int count) const noexcept
    {
        int i = 0;
        const T* t = curveTable.rowTable[0];
        if (t != nullptr) {
            constexpr int N = kBins;
            if constexpr (std::is_same<T, float>::value) {
                const __m128 sign = _mm_set1_ps(-0.0f);
                const __m128 zero = _mm_setzero_ps();
                const __m128 last = _mm_set1_ps(static_cast<float>(N - 1));
                const __m128 from = _mm_set1_ps(curveTable.inputMin);
                const __m128 scale = _mm_set1_ps(curveTable.inverseStep);
                for (; i + 4 <= count; i += 4) {
                    const __m128 v = _mm_loadu_ps(x + i);
                    const __m128 u = _mm_mul_ps(_mm_sub_ps(_mm_andnot_ps(sign, v), from), scale);
                    __m128 y;
                    if (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmplt_ps(u, last))) == 15) {
                        // All four inside the table: each reads its two neighbouring entries.
                        const __m128i index = _mm_cvttps_epi32(u);
                        alignas(16) int k[4];
                        _mm_store_si128(reinterpret_cast<__m128i*>(k), index);
                        const __m128 p01 = _mm_loadh_pi(qelLoadFloatPair(t + k[0]),
                                                        reinterpret_cast<const __m64*>(t + k[1]));
                        const __m128 p23 = _mm_loadh_pi(qelLoadFloatPair(t + k[2]),
                                                        reinterpret_cast<const __m64*>(t + k[3]));
                        const __m128 a = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
                        const __m128 b = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
                        const __m128 f = _mm_sub_ps(u, _mm_cvtepi32_ps(index));
                        y = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), a), _mm_mul_ps(f, b));
                    } else {
                        y = curveTable.lookupAtPositions(u, 0, 0, 0, 0);
                    }
                    const __m128 signed_ = _mm_xor_ps(y, _mm_and_ps(_mm_cmplt_ps(v, zero), sign));
                    _mm_storeu_ps(out + i, _mm_add_ps(signed_, _mm_loadu_ps(add + i)));
                }
            } else {
                const __m128d sign = _mm_set1_pd(-0.0);
                const __m128d zero = _mm_setzero_pd();
                const __m128d last = _mm_set1_pd(static_cast<double>(N - 1));
                const __m128d from = _mm_set1_pd(curveTable.inputMin);
                const __m128d scale = _mm_set1_pd(curveTable.inverseStep);
                const __m128d first = _mm_set1_pd(t[0]), end = _mm_set1_pd(t[N - 1]);
                const __m128d lower = _mm_set1_pd(curveTable.lowerSlope), upper = _mm_set1_pd(curveTable.upperSlope);
                for (; i + 2 <= count; i += 2) {
                    const __m128d v = _mm_loadu_pd(x + i);
                    const __m128d u = _mm_mul_pd(_mm_sub_pd(_mm_andnot_pd(sign, v), from), scale);
                    // Positions off the table (NaN among them) read entry 0; replaced below.
                    const __m128d inTable = _mm_and_pd(_mm_cmpge_pd(u, zero), _mm_cmplt_pd(u, last));
                    const bool allInside = _mm_movemask_pd(inTable) == 3;
                    const __m128i index = _mm_and_si128(_mm_cvttpd_epi32(u),
                                                        _mm_shuffle_epi32(_mm_castpd_si128(inTable), _MM_SHUFFLE(3, 3, 2, 0)));
                    const int i0 = _mm_cvtsi128_si32(index);
                    const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(1, 1, 1, 1)));
                    const __m128d p0 = _mm_loadu_pd(t + i0), p1 = _mm_loadu_pd(t + i1);
                    const __m128d a = _mm_unpacklo_pd(p0, p1);
                    const __m128d b = _mm_unpackhi_pd(p0, p1);
                    const __m128d f = _mm_sub_pd(u, _mm_cvtepi32_pd(index));
                    const __m128d inside = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), f), a), _mm_mul_pd(f, b));
                    __m128d y = inside;
                    if (!allInside) {
                        const __m128d below = _mm_add_pd(first, _mm_mul_pd(u, lower));
                        const __m128d above = _mm_add_pd(end, _mm_mul_pd(_mm_sub_pd(u, last), upper));
                        const __m128d notBelow = _mm_cmpnge_pd(u, zero);
                        const __m128d notAbove = _mm_cmpnge_pd(u, last);
                        const __m128d within = _mm_or_pd(_mm_and_pd(notAbove, inside), _mm_andnot_pd(notAbove, above));
                        y = _mm_or_pd(_mm_and_pd(notBelow, below), _mm_andnot_pd(notBelow, within));
                    }
                    const __m128d signed_ = _mm_xor_pd(y, _mm_and_pd(_mm_cmplt_pd(v, zero), sign));
                    _mm_storeu_pd(out + i, _mm_add_pd(signed_, _mm_loadu_pd(add + i)));
                }
            }
        }
        for (; i < count; ++i) out[i] = process(x[i]) + add[i];
    }

    DIODE_SET settings;
    qelcAutoLut<kBins, 1, T, P> curveTable;
    T curvature = 0;
    T inverseCurvature = 1;
    T threshold = 0;
};

extern template class qelcDiode<float, 0>;
extern template class qelcDiode<double, 1>;
