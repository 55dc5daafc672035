// Curves evaluated through tables: a block supplies its curve as a virtual
// function, the table samples it once at set-up and reads it back per sample by
// linear interpolation, with straight-line extrapolation beyond both ends.
#pragma once

#include <cmath>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelLanes.h"

// Base of every block whose curve is sampled into a qelcAutoLut.
template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcLutTransferFunction {
public:
    virtual T transferFunction(T x) = 0;
    virtual ~qelcLutTransferFunction() = default;
};

// N points per row, ROWS rows sharing one input range.
template <int N, int ROWS, typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcAutoLut {
    static_assert(N >= 2 && ROWS >= 1, "a table needs two points and one row");

public:
    // Values above this stop the sampling: the rest of the row continues the
    // last segment as a straight line.
    static constexpr T kCap = T(190000);

    qelcAutoLut()
    {
        for (int r = 0; r < ROWS; r++) rowTable[r] = nullptr;
    }
    virtual ~qelcAutoLut() = default;
    qelcAutoLut(const qelcAutoLut&) = delete;
    qelcAutoLut& operator=(const qelcAutoLut&) = delete;

    // Samples function over [inputMin, inputMax) into row (0..ROWS-1). Setting
    // up row 0 also points every other row at it until that row is set up. A
    // row is allocated at its first set-up only and refilled in place after
    // that, so parameter handlers can rebuild curves without allocating.
    void setupLut(T inMin, T inMax, qelcLutTransferFunction<T, P>* function, bool normalise, int row)
    {
        if (row < 0 || row >= ROWS || function == nullptr) return;
        if (rowStorage[row].getCount() != N || rowStorage[row].getData() == nullptr)
            rowStorage[row] = qelSafeStorage<T>(N);
        T* t = rowStorage[row].getData();
        if (row == 0)
            for (int r = 0; r < ROWS; r++) rowTable[r] = t;
        rowTable[row] = t;

        inputMin = inMin;
        inputMax = inMax;
        step = (inMax - inMin) * (T(1) / T(N));
        inverseStep = T(1) / step;
        upperSlope = 0;
        lowerSlope = 0;

        // The input is accumulated by repeated addition, as the curves were tuned.
        T x = inMin;
        bool capped = false;
        for (int k = 0; k < N; k++) {
            if (!capped) {
                const T v = static_cast<T>(function->transferFunction(x));
                if (v > kCap) {
                    capped = true;
                } else {
                    t[k] = v;
                    if (k > 0) upperSlope = v - t[k - 1];
                }
            }
            // Capped at entry 0: the whole row is 0.
            if (capped) t[k] = k > 0 ? t[k - 1] + upperSlope : T(0);
            x += step;
        }

        if (normalise) {
            // A row ending on 0 or a non-finite value cannot be normalised: left as sampled.
            const T end = t[N - 1];
            const T factor = end != T(0) ? T(10) / end : T(1);
            if (std::isfinite(factor) && factor != T(1))
                for (int k = 0; k < N; k++) t[k] *= factor;
        }
        refreshSlopes(t);
    }

    // The curve at x. audio thread
    [[gnu::always_inline]] inline T lookupUpValue(T x, int row) const noexcept
    {
        return lookupAtPosition(tablePosition(x), row);
    }

    // Table position of input x (entry index plus fraction). audio thread
    [[gnu::always_inline]] inline T tablePosition(T x) const noexcept { return (x - inputMin) * inverseStep; }

    // The curve at table position u (as tablePosition gives it). audio thread
    [[gnu::always_inline]] inline T lookupAtPosition(T u, int row) const noexcept
    {
        const T* t = rowTable[row];
        if (t == nullptr) return T(0);
        if (!(u >= T(0))) return t[0] + u * lowerSlope;
        if (u >= T(N - 1)) return t[N - 1] + (u - T(N - 1)) * upperSlope;
        const int i = static_cast<int>(u);
        const T f = u - static_cast<T>(i);
        return (T(1) - f) * t[i] + f * t[i + 1];
    }

    // The curve at both lanes' table positions: each lane exactly as the
    // scalar form gives it. audio thread
    [[gnu::always_inline]] inline qelPair<T> lookupAtPosition(qelPair<T> u, int row) const noexcept
    {
        const T* t = rowTable[row];
        if (t == nullptr) return qelPair<T>(T(0));
        const T u0 = u.lane(0), u1 = u.lane(1);
        // Lanes off the table read entry 0; their result is replaced below.
        const int i0 = u0 >= T(0) && u0 < T(N - 1) ? static_cast<int>(u0) : 0;
        const int i1 = u1 >= T(0) && u1 < T(N - 1) ? static_cast<int>(u1) : 0;
        const qelPair<T> a(t[i0], t[i1]);
        const qelPair<T> b(t[i0 + 1], t[i1 + 1]);
        const qelPair<T> f = u - qelPair<T>(static_cast<T>(i0), static_cast<T>(i1));
        const qelPair<T> inside = (T(1) - f) * a + f * b;
        const qelPair<T> below = t[0] + u * lowerSlope;
        const qelPair<T> above = t[N - 1] + (u - T(N - 1)) * upperSlope;
        return qelIfNotAtLeast(u, qelPair<T>(T(0)), below, qelIfNotAtLeast(u, qelPair<T>(T(N - 1)), inside, above));
    }

    // lookupAtPosition of a pair, each lane exactly as the scalar form gives
    // it, with the two lanes' neighbouring entries read in one load each when
    // both lie inside the table (the usual case). audio thread
    [[gnu::always_inline]] inline qelPair<T> lookupPairAtPosition(qelPair<T> u, int row) const noexcept
    {
        const T* t = rowTable[row];
        if (t == nullptr) return qelPair<T>(T(0));
        if constexpr (std::is_same<T, float>::value) {
            const __m128 inside =
                _mm_and_ps(_mm_cmpge_ps(u.v, _mm_setzero_ps()), _mm_cmplt_ps(u.v, _mm_set1_ps(static_cast<float>(N - 1))));
            if ((_mm_movemask_ps(inside) & 3) != 3) return lookupAtPosition(u, row);
            const __m128i index = _mm_cvttps_epi32(u.v);
            const int i0 = _mm_cvtsi128_si32(index);
            const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(1, 1, 1, 1)));
            // Lanes: entry i0, entry i1, entry i0 + 1, entry i1 + 1.
            const __m128 ab = _mm_unpacklo_ps(qelLoadFloatPair(t + i0), qelLoadFloatPair(t + i1));
            const __m128 f = _mm_sub_ps(u.v, _mm_cvtepi32_ps(index));
            return qelPair<T>(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), ab), _mm_mul_ps(f, _mm_movehl_ps(ab, ab))));
        } else {
            const __m128d inside =
                _mm_and_pd(_mm_cmpge_pd(u.v, _mm_setzero_pd()), _mm_cmplt_pd(u.v, _mm_set1_pd(static_cast<double>(N - 1))));
            if (_mm_movemask_pd(inside) != 3) return lookupAtPosition(u, row);
            const __m128i index = _mm_cvttpd_epi32(u.v);
            const int i0 = _mm_cvtsi128_si32(index);
            const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(1, 1, 1, 1)));
            const __m128d p0 = _mm_loadu_pd(t + i0), p1 = _mm_loadu_pd(t + i1);
            const __m128d f = _mm_sub_pd(u.v, _mm_cvtepi32_pd(index));
            return qelPair<T>(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), f), _mm_unpacklo_pd(p0, p1)),
                                         _mm_mul_pd(f, _mm_unpackhi_pd(p0, p1))));
        }
    }

    // Four float lookups, lane k in row rows[k]: each lane exactly as the
    // scalar form gives it. audio thread
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, float>::value>>
    [[gnu::always_inline]] inline __m128 lookupAtPositions(__m128 u, int r0, int r1, int r2, int r3) const noexcept
    {
        const float* t[4] = {rowTable[r0], rowTable[r1], rowTable[r2], rowTable[r3]};
        if (t[0] == nullptr || t[1] == nullptr || t[2] == nullptr || t[3] == nullptr) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, u);
            const int rows[4] = {r0, r1, r2, r3};
            for (int k = 0; k < 4; k++) lanes[k] = lookupAtPosition(lanes[k], rows[k]);
            return _mm_load_ps(lanes);
        }
        const __m128 zero = _mm_setzero_ps();
        const __m128 last = _mm_set1_ps(static_cast<float>(N - 1));
        // Lanes off the table (NaN among them) read entry 0; their result is replaced below.
        const __m128 inTable = _mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmplt_ps(u, last));
        const __m128i index = _mm_and_si128(_mm_cvttps_epi32(u), _mm_castps_si128(inTable));
        alignas(16) int i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
        const __m128 a = _mm_setr_ps(t[0][i[0]], t[1][i[1]], t[2][i[2]], t[3][i[3]]);
        const __m128 b = _mm_setr_ps(t[0][i[0] + 1], t[1][i[1] + 1], t[2][i[2] + 1], t[3][i[3] + 1]);
        const __m128 f = _mm_sub_ps(u, _mm_cvtepi32_ps(index));
        const __m128 inside = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), a), _mm_mul_ps(f, b));
        const __m128 below = _mm_add_ps(_mm_setr_ps(t[0][0], t[1][0], t[2][0], t[3][0]),
                                        _mm_mul_ps(u, _mm_set1_ps(lowerSlope)));
        const __m128 above = _mm_add_ps(_mm_setr_ps(t[0][N - 1], t[1][N - 1], t[2][N - 1], t[3][N - 1]),
                                        _mm_mul_ps(_mm_sub_ps(u, last), _mm_set1_ps(upperSlope)));
        const __m128 notBelow = _mm_cmpnge_ps(u, zero);
        const __m128 notAbove = _mm_cmpnge_ps(u, last);
        const __m128 upper = _mm_or_ps(_mm_and_ps(notAbove, inside), _mm_andnot_ps(notAbove, above));
        return _mm_or_ps(_mm_and_ps(notBelow, below), _mm_andnot_ps(notBelow, upper));
    }

    [[gnu::always_inline]] inline qelPair<T> lookupUpValue(qelPair<T> x, int row) const noexcept
    {
        return lookupPairAtPosition((x - inputMin) * inverseStep, row);
    }

    // An input whose table value is y, found by a forward scan of the row. The
    // position inside the crossing segment is formed from the difference in
    // output units (not divided by the segment's rise): the owners' sound
    // depends on this exact mapping.
    T output2input(T y, int row, bool* found) const
    {
        if (found != nullptr) *found = false;
        if (row < 0 || row >= ROWS || rowStorage[row].getCount() < N) return T(0);
        const T* t = rowStorage[row].getData();
        if (!(t[N - 1] > t[0])) return T(0);
        for (int i = 1; i < N; i++) {
            if (t[i] >= y) {
                const T d = t[i] - y;
                const T p = static_cast<T>(i - 1) * d + static_cast<T>(i) * (T(1) - d);
                if (found != nullptr) *found = true;
                return inputMin + p / inverseStep;
            }
        }
        return T(0);
    }

    // Multiplies a row by factor and refreshes the slopes from it.
    void scaleLUT(int row, T factor)
    {
        if (row < 0 || row >= ROWS || rowStorage[row].getCount() < N) return;
        T* t = rowStorage[row].getData();
        if (!(factor == T(1)))
            for (int k = 0; k < N; k++) t[k] *= factor;
        refreshSlopes(t);
    }

    // Frees every row; each must be set up again before use.
    void deleteLUT()
    {
        for (int r = 0; r < ROWS; r++) {
            rowStorage[r] = qelSafeStorage<T>();
            rowTable[r] = nullptr;
        }
    }

    int getBins() const noexcept { return N; }
    bool isReady(int row) const noexcept { return row >= 0 && row < ROWS && rowTable[row] != nullptr; }

    qelSafeStorage<T> rowStorage[ROWS];
    T* rowTable[ROWS];
    T upperSlope = 0;   // t[N-1] - t[N-2]
    T lowerSlope = 0;   // t[1] - t[0]
    T step = 0;         // input distance between entries
    T inverseStep = 0;  // 1 / step
    T inputMin = 0;     // input of entry 0
    T inputMax = 0;     // entry N-1 lies one step below it

private:
    void refreshSlopes(const T* t) noexcept
    {
        upperSlope = t[N - 1] - t[N - 2];
        lowerSlope = t[1] - t[0];
    }
};
