#include "primitives/qelChorus/qelChorus.h"

#include "primitives/qelFilter/qelLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <emmintrin.h>

template <typename T, int P>
qelcChorus<T, P>::qelcChorus() : filter1(1, T(44100)), filter2(1, T(44100)), filter3(1, T(44100))
{
}

template <typename T, int P>
float qelcChorus<T, P>::wrapFar(float p, float length) noexcept
{
    double q = std::fmod(static_cast<double>(p), static_cast<double>(length));
    if (!std::isfinite(q)) return 0.0f;
    if (q < 0) q += length;
    const float r = static_cast<float>(q);
    return r >= 0.0f && r < length ? r : 0.0f;
}

template <typename T, int P>
void qelcChorus<T, P>::setDepthLin10(float depth)
{
    const float a = sampleRate * 5.0f / 44100.0f * depth;
    curve.reset(static_cast<T>(a), static_cast<T>(a));
    float low = std::numeric_limits<float>::infinity(), high = -low;
    for (const T v : curve.table) {
        low = std::min(low, static_cast<float>(v));
        high = std::max(high, static_cast<float>(v));
    }
    const bool finite = std::isfinite(low) && std::isfinite(high);
    sweepLow = finite ? low : std::numeric_limits<float>::infinity();
    sweepHigh = finite ? high : std::numeric_limits<float>::infinity();
}

namespace {
// Four single-precision values from entries of a float or double table.
inline __m128 gatherFloat(const float* table, const int* k) noexcept
{
    return _mm_setr_ps(table[k[0]], table[k[1]], table[k[2]], table[k[3]]);
}
inline __m128 gatherFloat(const double* table, const int* k) noexcept
{
    return _mm_setr_ps(static_cast<float>(table[k[0]]), static_cast<float>(table[k[1]]), static_cast<float>(table[k[2]]),
                       static_cast<float>(table[k[3]]));
}

// Entries k[j] and k[j] + 1 of a float or double line for four positions, in
// single precision: a the first of each pair, b the second.
inline void neighbours(const float* line, const int* k, __m128& a, __m128& b) noexcept
{
    const __m128 ab01 = _mm_unpacklo_ps(qelLoadFloatPair(line + k[0]), qelLoadFloatPair(line + k[1]));
    const __m128 ab23 = _mm_unpacklo_ps(qelLoadFloatPair(line + k[2]), qelLoadFloatPair(line + k[3]));
    a = _mm_movelh_ps(ab01, ab23);
    b = _mm_movehl_ps(ab23, ab01);
}
inline void neighbours(const double* line, const int* k, __m128& a, __m128& b) noexcept
{
    const __m128 ab01 = _mm_unpacklo_ps(_mm_cvtpd_ps(_mm_loadu_pd(line + k[0])), _mm_cvtpd_ps(_mm_loadu_pd(line + k[1])));
    const __m128 ab23 = _mm_unpacklo_ps(_mm_cvtpd_ps(_mm_loadu_pd(line + k[2])), _mm_cvtpd_ps(_mm_loadu_pd(line + k[3])));
    a = _mm_movelh_ps(ab01, ab23);
    b = _mm_movehl_ps(ab23, ab01);
}

// Integer part and the single-precision fraction of four phases in [0, 256).
inline void splitPhases(const float* phase, __m128i& whole, __m128& fraction) noexcept
{
    const __m128 p = _mm_loadu_ps(phase);
    whole = _mm_cvttps_epi32(p);
    fraction = _mm_sub_ps(p, _mm_cvtepi32_ps(whole));
}
inline void splitPhases(const double* phase, __m128i& whole, __m128& fraction) noexcept
{
    const __m128d a = _mm_loadu_pd(phase), b = _mm_loadu_pd(phase + 2);
    const __m128i ia = _mm_cvttpd_epi32(a), ib = _mm_cvttpd_epi32(b);
    whole = _mm_unpacklo_epi64(ia, ib);
    const __m128 fa = _mm_cvtpd_ps(_mm_sub_pd(a, _mm_cvtepi32_pd(ia)));
    const __m128 fb = _mm_cvtpd_ps(_mm_sub_pd(b, _mm_cvtepi32_pd(ib)));
    fraction = _mm_movelh_ps(fa, fb);
}
}  // namespace

template <typename T, int P>
void qelcChorus<T, P>::delayBlockWide(const T* in, float* wet, int count) noexcept
{
    constexpr int kMax = 64;
    // Delay of a read: 1 + lfo + base delay, the lfo between the curve's lowest
    // and highest point (a few samples of margin cover the rounding); a read
    // must lie behind every write of the block and stay within the line.
    const float margin = static_cast<float>(count) + 4.0f;
    const float shortest = 1.0f + baseDelay + sweepLow;
    const float longest = 1.0f + baseDelay + sweepHigh;
    if (count > kMax || !(shortest > margin) || !(longest + margin < static_cast<float>(wrapLength))) {
        delayBlock(in, wet, count);
        return;
    }
    alignas(16) T phases[kMax + 4];
    T phase = lfoPhase;
    const T increment = lfoIncrement;
    // Whether every phase of the block lies between two neighbouring curve points.
    bool oneStep = false;
    if (increment >= T(0) && increment < T(128) && phase >= T(0) && phase < T(256)) {
        // A forward sweep under half a cycle a sample from a phase in range:
        // wrapPhase's first test is the only one that can hold.
        bool wrapped = false;
        for (int i = 0; i < count; ++i) {
            phase += increment;
            if (phase >= T(256)) {
                phase -= T(256);
                wrapped = true;
            }
            phases[i] = phase;
        }
        // Rising phases: the first and the last bound the others.
        oneStep = count > 0 && !wrapped && static_cast<int>(phases[0]) == static_cast<int>(phases[count - 1]);
    } else {
        for (int i = 0; i < count; ++i) {
            phase = wrapPhase(phase + increment);
            phases[i] = phase;
        }
    }
    lfoPhase = phase;
    // The block's write positions: start, start + 1, ..., wrapping once at most.
    const int start = writeIndex;
    const int beforeWrap = std::min(count, wrapLength - start);
    writeIndex = beforeWrap < count ? count - beforeWrap : start + count;
    if (writeIndex >= wrapLength) writeIndex = 0;
    const int rounded = (count + 3) & ~3;
    for (int i = count; i < rounded; ++i) phases[i] = T(0);

    const T* line = buffer.getData();
    const __m128 one = _mm_set1_ps(1.0f), base = _mm_set1_ps(baseDelay);
    const __m128i mask = _mm_set1_epi32(255), unit = _mm_set1_epi32(1), length = _mm_set1_epi32(wrapLength);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3), last = _mm_set1_epi32(wrapLength - 1);
    // The two curve points of a one-step block (the spare lanes read them too).
    const int step = oneStep ? static_cast<int>(phases[0]) : 0;
    const __m128 step0 = _mm_set1_ps(static_cast<float>(curve.table[step & 255]));
    const __m128 step1 = _mm_set1_ps(static_cast<float>(curve.table[(step + 1) & 255]));
    alignas(16) float taps[kMax + 4];
    for (int i = 0; i < rounded; i += 4) {
        __m128i whole;
        __m128 e;
        splitPhases(phases + i, whole, e);
        alignas(16) int lo[4], hi[4];
        __m128 c0 = step0, c1 = step1;
        if (!oneStep) {
            _mm_store_si128(reinterpret_cast<__m128i*>(lo), _mm_and_si128(whole, mask));
            _mm_store_si128(reinterpret_cast<__m128i*>(hi), _mm_and_si128(_mm_add_epi32(whole, unit), mask));
            c0 = gatherFloat(curve.table, lo);
            c1 = gatherFloat(curve.table, hi);
        }
        const __m128 lfo = _mm_add_ps(_mm_mul_ps(c0, _mm_sub_ps(one, e)), _mm_mul_ps(c1, e));
        // Write positions start + i.. (the spare lanes' too), less the length past its end.
        __m128i w = _mm_add_epi32(_mm_set1_epi32(start + i), lanes);
        w = _mm_sub_epi32(w, _mm_andnot_si128(_mm_cmplt_epi32(w, length), length));
        const __m128 p = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(_mm_cvtepi32_ps(w), one), lfo), base);
        // floor(p): the truncation, one lower where it lies above p.
        __m128i g = _mm_cvttps_epi32(p);
        const __m128 above = _mm_cmpgt_ps(_mm_cvtepi32_ps(g), p);
        g = _mm_add_epi32(g, _mm_castps_si128(above));
        const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(g));
        // g >= L: minus L; g < 0: plus L; g + 1 reaching L: 0.
        g = _mm_sub_epi32(g, _mm_andnot_si128(_mm_cmplt_epi32(g, length), length));
        g = _mm_add_epi32(g, _mm_and_si128(_mm_cmplt_epi32(g, _mm_setzero_si128()), length));
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), g);
        __m128 a, b;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(g, last)) == 0) {
            // No read at the line's last position: each pair of neighbours in one load.
            neighbours(line, lo, a, b);
        } else {
            __m128i g1 = _mm_add_epi32(g, unit);
            g1 = _mm_andnot_si128(_mm_cmpeq_epi32(g1, length), g1);
            _mm_store_si128(reinterpret_cast<__m128i*>(hi), g1);
            a = gatherFloat(line, lo);
            b = gatherFloat(line, hi);
        }
        const __m128 y = _mm_add_ps(_mm_mul_ps(a, _mm_sub_ps(one, f)), _mm_mul_ps(b, f));
        _mm_store_ps(taps + i, y);
    }
    std::copy_n(taps, count, wet);
    // The writes in at most two runs of the line.
    T* out = buffer.getData();
    const float fed = feedback;
    for (int i = 0; i < beforeWrap; ++i) out[start + i] = static_cast<T>(static_cast<float>(in[i]) - fed * taps[i]);
    for (int i = beforeWrap; i < count; ++i)
        out[i - beforeWrap] = static_cast<T>(static_cast<float>(in[i]) - fed * taps[i]);
}

template <typename T, int P>
void qelcChorus<T, P>::setStereoWidthLin10(float width) noexcept
{
    const float w = width * 0.1f;
    if (channelIndex == 0) return;
    lfoPhase = wrapPhase(lfoPhase + static_cast<T>((w - widthTerm) * 256.0f * 0.5f));
    widthTerm = w;
}

template <typename T, int P>
void qelcChorus<T, P>::setup(float rate, const CHORUS_SET* set, int channel)
{
    sampleRate = rate;
    channelIndex = channel;
    lfoPhase = 0;
    widthTerm = 0;
    settings = *set;

    const float ms = std::clamp(settings.bufferMs.getNative(), -kQelChorusMaxBufferMs, kQelChorusMaxBufferMs);
    wrapLength = std::abs(static_cast<int>(ms * rate / 1000.0f));
    buffer = qelSafeStorage<T>(std::max(wrapLength, 4));
    writeIndex = 0;

    setDelayMs(settings.delayMs.getNative(), rate);
    setMixPercent(settings.mix.getNative());
    setFeedbackLin10(settings.feedback.getNative());
    setSpeed(settings.speed.getNative());
    setDepthLin10(settings.depth.getNative());
    setStereoWidthLin10(settings.stereoWidth.getNative());
    setColoringLin10(settings.coloring.getNative());
    for (auto [filter, record] : {std::pair{&filter1, &settings.filter1}, std::pair{&filter2, &settings.filter2},
                                  std::pair{&filter3, &settings.filter3}}) {
        filter->sampleRate = static_cast<T>(rate);
        filter->set(record);
    }
    tonestack.setup(static_cast<T>(rate), &settings.tonestack);
}

template class qelcChorus<float, 0>;
template class qelcChorus<double, 1>;
