#include "primitives/qelDelay/qelVibrato.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <emmintrin.h>
#include <immintrin.h>

template <typename T, int P>
void qelcVibrato<T, P>::updateModulationIndex() noexcept
{
    modulationIndex = T(2) * depthTerm / (T(0.5) * speedHz + T(1));
    if (tubeShape) modulationIndex *= T(2);
    if (modulationIndex > T(1)) modulationIndex = T(1);
}

template <typename T, int P>
void qelcVibrato<T, P>::setTube(bool on)
{
    tubeShape = on;
    resetLfoTable();
    updateModulationIndex();
}

template <typename T, int P>
void qelcVibrato<T, P>::resetLfoTable() noexcept
{
    if (tubeShape) {
        // Half a 512-point sine integrated with a decaying weight, its linear trend
        // removed and the result scaled to a peak magnitude of 1: an asymmetric cycle.
        double entry[256];
        double a = 0, v = 1;
        for (int i = 0; i < 256; ++i) {
            a -= std::sin(i * 0.012271846644580364) * v;
            v *= 0.98;
            entry[i] = a;
        }
        const double d = a * 0.00390625;
        double trend = 0, peak = 0;
        for (int i = 0; i < 256; ++i) {
            entry[i] -= trend;
            trend += d;
            peak = std::max(peak, std::fabs(entry[i]));
        }
        const double scale = peak > 0 ? 1.0 / peak : 1.0;
        for (int i = 0; i < 256; ++i) lfoTable.table[i] = static_cast<float>(entry[i] * scale);
    } else {
        lfoTable = qelcZine<256>();
    }
}

template <typename T, int P>
void qelcVibrato<T, P>::setDepthInPlace(T depth) noexcept
{
    depthTerm = T(0.03) * depth;
    updateModulationIndex();
}

template <typename T, int P>
void qelcVibrato<T, P>::setup(T rate, const VIBRATO_SET& record)
{
    sampleRate = rate;
    bufferLength = static_cast<int>(rate / T(40));
    if (bufferLength < 2) bufferLength = 2;
    for (auto& buffer : delayBuffer) {
        buffer = qelSafeStorage<T>(bufferLength);
    }
    writePosition[0] = writePosition[1] = 0;
    lfoPhase[0] = lfoPhase[1] = 0;
    settings = record;
    stereoPhaseOffset = 0;
    speedHz = static_cast<T>(static_cast<float>(record.speedHz));
    lfoIncrement = T(256) / rate * speedHz;
    depthTerm = T(0.03) * static_cast<T>(static_cast<float>(record.depth));
    setTube(record.tubeShape == 2006);
    inputFilter.setupAA(rate);
    outputFilter.setupAA(rate);
    previousDelay[0] = previousDelay[1] = 0;
    smoothingFilter.setupLP(rate, T(1000), T(0.5));
    preparedChannelCount = 0;

    TUBE_SET tube;
    qelcTube3<T, P>::loadTemplate(1, tube);
    tube.clipLimit = 10.0f;
    tube.finalStage = true;
    tubeStage.setup(static_cast<float>(rate), &tube);
    isSetUp = true;
}

namespace {
// Lanes of one register: four floats or two doubles, with the operations the
// swept read needs.
template <typename T>
struct qelSweepLanes;

template <>
struct qelSweepLanes<float> {
    static constexpr int kWidth = 4;
    using V = __m128;
    static V load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void store(float* p, V v) noexcept { _mm_storeu_ps(p, v); }
    static V all(float x) noexcept { return _mm_set1_ps(x); }
    static V add(V a, V b) noexcept { return _mm_add_ps(a, b); }
    static V sub(V a, V b) noexcept { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) noexcept { return _mm_mul_ps(a, b); }
    static V and_(V a, V b) noexcept { return _mm_and_ps(a, b); }
    static V less(V a, V b) noexcept { return _mm_cmplt_ps(a, b); }
    static V atLeast(V a, V b) noexcept { return _mm_cmpge_ps(a, b); }
    static V greater(V a, V b) noexcept { return _mm_cmpgt_ps(a, b); }
    // Truncation to int, and back (exact for |x| < 2^31).
    static __m128i truncate(V a) noexcept { return _mm_cvttps_epi32(a); }
    static V fromInt(__m128i i) noexcept { return _mm_cvtepi32_ps(i); }
    static V gather(const float* table, const int* index) noexcept
    {
        return _mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
    }
    static V gatherSingle(const float* table, const int* index) noexcept { return gather(table, index); }
    static float last(V v) noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))); }
};

template <>
struct qelSweepLanes<double> {
    static constexpr int kWidth = 2;
    using V = __m128d;
    static V load(const double* p) noexcept { return _mm_loadu_pd(p); }
    static void store(double* p, V v) noexcept { _mm_storeu_pd(p, v); }
    static V all(double x) noexcept { return _mm_set1_pd(x); }
    static V add(V a, V b) noexcept { return _mm_add_pd(a, b); }
    static V sub(V a, V b) noexcept { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) noexcept { return _mm_mul_pd(a, b); }
    static V and_(V a, V b) noexcept { return _mm_and_pd(a, b); }
    static V less(V a, V b) noexcept { return _mm_cmplt_pd(a, b); }
    static V atLeast(V a, V b) noexcept { return _mm_cmpge_pd(a, b); }
    static V greater(V a, V b) noexcept { return _mm_cmpgt_pd(a, b); }
    static __m128i truncate(V a) noexcept { return _mm_cvttpd_epi32(a); }
    static V fromInt(__m128i i) noexcept { return _mm_cvtepi32_pd(i); }
    static V gather(const double* table, const int* index) noexcept
    {
        return _mm_setr_pd(table[index[0]], table[index[1]]);
    }
    // Single-precision entries widened (the double twin's table rounding).
    static V gatherSingle(const float* table, const int* index) noexcept
    {
        return _mm_setr_pd(static_cast<double>(table[index[0]]), static_cast<double>(table[index[1]]));
    }
    static double last(V v) noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

// The double reads of sweepBlockWide four samples to a register, on
// processors with AVX2: the same lane-wise operations in the same order (no
// fused multiply-adds), the table and ring read by gathers. Fills out[0..rounded)
// (rounded a multiple of 4) and gives the last register's delays in ds.
[[gnu::target("avx2")]] void qelSweepReadsDouble4(const double* phases, const double* writes, int rounded,
                                                  const float* table, const double* buffer, int bufferLength,
                                                  double modulationIndex, double* out, double* ds) noexcept
{
    const __m256d one = _mm256_set1_pd(1.0), length = _mm256_set1_pd(static_cast<double>(bufferLength));
    const __m256d zero = _mm256_setzero_pd(), share = _mm256_set1_pd(0.45), index = _mm256_set1_pd(modulationIndex);
    const __m128i mask = _mm_set1_epi32(255), unit = _mm_set1_epi32(1), last = _mm_set1_epi32(bufferLength - 1);
    // Every lane gathered (a zero source, so nothing undefined enters).
    const __m128 all4 = _mm_castsi128_ps(_mm_set1_epi32(-1));
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m256d d = zero;
    for (int i = 0; i < rounded; i += 4) {
        const __m256d p = _mm256_loadu_pd(phases + i);
        const __m256d t = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(p));
        const __m256d fi = _mm256_sub_pd(t, _mm256_and_pd(_mm256_cmp_pd(t, p, _CMP_GT_OQ), one));
        const __m256d f = _mm256_sub_pd(p, fi);
        const __m128i n = _mm_and_si128(_mm256_cvttpd_epi32(fi), mask);
        const __m128i n1 = _mm_and_si128(_mm_add_epi32(n, unit), mask);
        const __m256d lo = _mm256_cvtps_pd(_mm_mask_i32gather_ps(_mm_setzero_ps(), table, n, all4, 4));
        const __m256d hi = _mm256_cvtps_pd(_mm_mask_i32gather_ps(_mm_setzero_ps(), table, n1, all4, 4));
        const __m256d lfo = _mm256_add_pd(_mm256_mul_pd(lo, _mm256_sub_pd(one, f)), _mm256_mul_pd(hi, f));
        d = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(one, lfo), length), share), index);
        __m256d r = _mm256_sub_pd(_mm256_loadu_pd(writes + i), d);
        r = _mm256_add_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, zero, _CMP_LT_OQ), length));
        r = _mm256_sub_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, length, _CMP_GE_OQ), length));
        r = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(r, zero, _CMP_GE_OQ), _mm256_cmp_pd(r, length, _CMP_LT_OQ)), r);
        const __m128i k = _mm256_cvttpd_epi32(r);
        const __m256d g = _mm256_sub_pd(r, _mm256_cvtepi32_pd(k));
        const __m128i k1 = _mm_add_epi32(k, unit);
        const __m128i k1w = _mm_andnot_si128(_mm_cmpgt_epi32(k1, last), k1);
        const __m256d a = _mm256_mask_i32gather_pd(zero, buffer, k, all, 8);
        const __m256d b = _mm256_mask_i32gather_pd(zero, buffer, k1w, all, 8);
        _mm256_storeu_pd(out + i, _mm256_add_pd(_mm256_mul_pd(a, _mm256_sub_pd(one, g)), _mm256_mul_pd(b, g)));
    }
    _mm256_storeu_pd(ds, d);
}

const bool qelHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
}  // namespace

template <typename T, int P>
void qelcVibrato<T, P>::sweepBlockWide(T* ay, int count, int c) noexcept
{
    using L = qelSweepLanes<T>;
    using V = typename L::V;
    constexpr int kMax = 64;
    constexpr int W = L::kWidth;
    if (count > kMax || !(std::fabs(lfoIncrement) < T(256))) {
        sweepBlock(ay, ay, count, c);
        return;
    }
    T* buffer = delayBuffer[c].getData();
    const int start = writePosition[c];
    // Inputs first; then the chain of phases (before their wrap) and write positions.
    constexpr int kPad = 4;  // room for the widest register
    alignas(32) T phases[kMax + kPad];
    alignas(32) T writes[kMax + kPad];
    T phase = lfoPhase[c];
    const T increment = lfoIncrement;
    int w = start;
    for (int i = 0; i < count; ++i) {
        buffer[w] = ay[i];
        T p = phase + increment;
        phases[i] = p;
        while (p >= T(256)) p -= T(256);
        while (p < T(0)) p += T(256);
        phase = p;
        writes[i] = static_cast<T>(w);
        if (++w >= bufferLength) w = 0;
    }
    lfoPhase[c] = phase;
    writePosition[c] = w;
    alignas(32) T out[kMax + kPad];
    if constexpr (std::is_same<T, double>::value) {
        if (qelHasAvx2) {
            const int rounded = (count + 3) / 4 * 4;
            // The last register's spare lanes read harmless positions.
            for (int i = count; i < rounded; ++i) {
                phases[i] = T(0);
                writes[i] = T(0);
            }
            alignas(32) double ds[4];
            qelSweepReadsDouble4(phases, writes, rounded, lfoTable.table, buffer, bufferLength, modulationIndex, out,
                                 ds);
            std::copy_n(out, count, ay);
            if (count > 0) lastDelay = ds[(count - 1) % 4];
            return;
        }
    }
    // The last register's spare lanes read harmless positions.
    const int rounded = (count + W - 1) / W * W;
    for (int i = count; i < rounded; ++i) {
        phases[i] = T(0);
        writes[i] = T(0);
    }

    const V one = L::all(T(1)), length = L::all(static_cast<T>(bufferLength)), zero = L::all(T(0));
    const V share = L::all(T(0.45)), index = L::all(modulationIndex);
    const __m128i mask = _mm_set1_epi32(255), unit = _mm_set1_epi32(1), last = _mm_set1_epi32(bufferLength - 1);
    V d = zero;
    for (int i = 0; i < rounded; i += W) {
        const V p = L::load(phases + i);
        // floor(p): the truncation, one lower where it lies above p.
        const V t = L::fromInt(L::truncate(p));
        const V fi = L::sub(t, L::and_(L::greater(t, p), one));
        const V f = L::sub(p, fi);
        alignas(16) int lo[4], hi[4];
        const __m128i n = _mm_and_si128(L::truncate(fi), mask);
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), n);
        _mm_store_si128(reinterpret_cast<__m128i*>(hi), _mm_and_si128(_mm_add_epi32(n, unit), mask));
        const V lfo = L::add(L::mul(L::gatherSingle(lfoTable.table, lo), L::sub(one, f)),
                             L::mul(L::gatherSingle(lfoTable.table, hi), f));
        d = L::mul(L::mul(L::mul(L::add(one, lfo), length), share), index);
        V r = L::sub(L::load(writes + i), d);
        r = L::add(r, L::and_(L::less(r, zero), length));
        r = L::sub(r, L::and_(L::atLeast(r, length), length));
        r = L::and_(L::and_(L::atLeast(r, zero), L::less(r, length)), r);
        const __m128i k = L::truncate(r);
        const V g = L::sub(r, L::fromInt(k));
        const __m128i k1 = _mm_add_epi32(k, unit);
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), k);
        _mm_store_si128(reinterpret_cast<__m128i*>(hi), _mm_andnot_si128(_mm_cmpgt_epi32(k1, last), k1));
        L::store(out + i, L::add(L::mul(L::gather(buffer, lo), L::sub(one, g)), L::mul(L::gather(buffer, hi), g)));
    }
    std::copy_n(out, count, ay);
    if (count > 0) {
        alignas(16) T ds[W];
        L::store(ds, d);
        lastDelay = ds[(count - 1) % W];
    }
}

template class qelcVibrato<float, 0>;
template class qelcVibrato<double, 1>;
