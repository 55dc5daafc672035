/*
 * Delays a signal by an amount that an LFO table sweeps, which bends its pitch. setup sizes the
 * rings and prepares the table and the modulation index, which the channels share. sweepBlockWide
 * then writes a block into one channel's ring, advances that channel's phase sample by sample and
 * computes the swept, interpolated reads a register at a time. It carries on from the phase and
 * write position left by the previous block, so a channel's blocks must come in order.
 */
#include "primitives/qelDelay/qelVibrato.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <emmintrin.h>

template <typename T, int P>
void qelcVibrato<T, P>::updateModulationIndex() noexcept
{
    // Faster sweeps get a smaller index. Depth 5 gives a depthTerm of 0.15, and at 1.2 Hz the
    // index is 0.3 / 1.6 = 0.1875, or 0.375 with tubeShape.
    modulationIndex = T(2) * depthTerm / (T(0.5) * speedHz + T(1));
    if (tubeShape) modulationIndex *= T(2);
    // With the index at most 1 and an LFO value at most 1, the delay stays within 2 * 0.45 = 0.9
    // of the ring.
    if (modulationIndex > T(1)) modulationIndex = T(1);
}

template <typename T, int P>
void qelcVibrato<T, P>::setTube(bool on)
{
    // The flag is set first because both the table and the index are derived from it.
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
        // The trend is a / 256 for each entry. Entry 0 is 0, and the line taken off would bring an
        // entry 256 to 0 as well, so the cycle closes without a jump when the phase wraps.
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
    // Leaves the ring, phase and table alone, so the depth can change while the sweep runs on. The
    // speed and shape from setup still enter the index.
    depthTerm = T(0.03) * depth;
    updateModulationIndex();
}

template <typename T, int P>
void qelcVibrato<T, P>::setup(T rate, const VIBRATO_SET& record)
{
    sampleRate = rate;
    // A fortieth of a second, 1102 samples at 44.1 kHz. The minimum of 2 gives each interpolated
    // read two distinct neighbours.
    bufferLength = static_cast<int>(rate / T(40));
    if (bufferLength < 2) bufferLength = 2;
    for (auto& buffer : delayBuffer) {
        buffer = qelSafeStorage<T>(bufferLength);
    }
    writePosition[0] = writePosition[1] = 0;
    lfoPhase[0] = lfoPhase[1] = 0;
    settings = record;
    stereoPhaseOffset = 0;
    // Passing through float gives the double version the single-precision speed too: 1.2 becomes
    // about 1.20000005.
    speedHz = static_cast<T>(static_cast<float>(record.speedHz));
    // Table entries to advance for each sample. At 44.1 kHz and 1.2 Hz this is about 0.00697, so
    // one cycle takes 36750 samples.
    lfoIncrement = T(256) / rate * speedHz;
    depthTerm = T(0.03) * static_cast<T>(static_cast<float>(record.depth));
    // Comes after speedHz and depthTerm, since setTube computes the modulation index from them.
    setTube(record.tubeShape == 2006);
    inputFilter.setupAA(rate);
    outputFilter.setupAA(rate);
    previousDelay[0] = previousDelay[1] = 0;
    smoothingFilter.setupLP(rate, T(1000), T(0.5));
    preparedChannelCount = 0;

    TUBE_SET tube;
    qelcTube3<T, P>::loadTemplate(1, tube);
    // Set after loadTemplate, so that the template's values cannot replace these two.
    tube.clipLimit = 10.0f;
    tube.finalStage = true;
    tubeStage.setup(static_cast<float>(rate), &tube);
    // Set last, because setModulationLin10 in the reverb channel uses it to choose between a full
    // setup and a change of depth.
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
    // Entries k[j] (into a) and k[j] + 1 (into b) of a ring.
    static void neighbours(const float* ring, const int* k, V& a, V& b) noexcept
    {
        // Each pair load brings entries k and k + 1. The unpacking groups the first entries low
        // and the second ones high, and the two moves then join them across all four lanes. k + 1
        // must lie inside the ring.
        const V ab01 = _mm_unpacklo_ps(qelLoadFloatPair(ring + k[0]), qelLoadFloatPair(ring + k[1]));
        const V ab23 = _mm_unpacklo_ps(qelLoadFloatPair(ring + k[2]), qelLoadFloatPair(ring + k[3]));
        a = _mm_movelh_ps(ab01, ab23);
        b = _mm_movehl_ps(ab23, ab01);
    }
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
    // Fills only the two low ints and zeroes the others, so integer steps on the result carry two
    // idle lanes.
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
    static void neighbours(const double* ring, const int* k, V& a, V& b) noexcept
    {
        const V p0 = _mm_loadu_pd(ring + k[0]), p1 = _mm_loadu_pd(ring + k[1]);
        a = _mm_unpacklo_pd(p0, p1);
        b = _mm_unpackhi_pd(p0, p1);
    }
};

}  // namespace

// Works in place on ay. All inputs enter the ring before the first read, so the block must be
// short enough not to overwrite samples that its longest delay still needs. At 44.1 kHz a delay of
// 0.9 of the ring leaves about 110 samples, more than the 64 taken here.
template <typename T, int P>
void qelcVibrato<T, P>::sweepBlockWide(T* ay, int count, int c) noexcept
{
    using L = qelSweepLanes<T>;
    using V = typename L::V;
    constexpr int kMax = 64;
    constexpr int W = L::kWidth;
    // The arrays below hold 64 samples. The negated test also sends a NaN increment to sweepBlock,
    // along with steps of a whole cycle or more.
    if (count > kMax || !(std::fabs(lfoIncrement) < T(256))) {
        sweepBlock(ay, ay, count, c);
        return;
    }
    T* buffer = delayBuffer[c].getData();
    const int start = writePosition[c];
    // Inputs first, in at most two runs of the ring (a blockable block is
    // shorter than the ring); then the chain of phases (before their wrap).
    const int beforeWrap = std::min(count, bufferLength - start);
    // With a ring of 1102, start 1090 and 32 samples, 12 go to the end and 20 to the front, and
    // the next write position is 20.
    std::copy_n(ay, beforeWrap, buffer + start);
    std::copy_n(ay + beforeWrap, count - beforeWrap, buffer);
    constexpr int kPad = 4;  // room for the widest register
    alignas(32) T phases[kMax + kPad];
    T phase = lfoPhase[c];
    const T increment = lfoIncrement;
    bool wrapped = false;
    const bool forward = increment >= T(0) && increment < T(128) && phase >= T(0) && phase < T(256);
    if (forward) {
        // A forward sweep under half a cycle a sample from a phase in range: one
        // turn of the first wrap loop at most.
        for (int i = 0; i < count; ++i) {
            T p = phase + increment;
            // Keeps the phase before its wrap: 255.9 + 0.2 is stored as 256.1 while 0.1 is carried
            // on. The mask applied to the table index later turns 256 into 0.
            phases[i] = p;
            if (p >= T(256)) {
                p -= T(256);
                wrapped = true;
            }
            phase = p;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            // A negative increment can store a phase below 0, which is why the read loop needs a
            // true floor.
            T p = phase + increment;
            phases[i] = p;
            while (p >= T(256)) p -= T(256);
            while (p < T(0)) p += T(256);
            phase = p;
        }
    }
    lfoPhase[c] = phase;
    writePosition[c] = beforeWrap < count ? count - beforeWrap : start + count;
    // A block that ends exactly at the ring's end leaves start + count equal to bufferLength,
    // which is not a valid position.
    if (writePosition[c] >= bufferLength) writePosition[c] = 0;
    alignas(32) T out[kMax + kPad];
    // The last register's spare lanes read harmless positions (phase 0, or the
    // one step's points, at write positions past the block's).
    const int rounded = (count + W - 1) / W * W;
    for (int i = count; i < rounded; ++i) phases[i] = T(0);
    // Rising phases that never reach the next whole number: every read takes
    // the same two table points, read once.
    const bool oneStep = forward && count > 0 && !wrapped && phases[0] >= T(0) &&
                         static_cast<int>(phases[0]) == static_cast<int>(phases[count - 1]);
    const int step = oneStep ? static_cast<int>(phases[0]) % 256 : 0;
    // The mask makes entry 255 interpolate towards entry 0.
    const V step0 = L::all(tableEntry(step)), step1 = L::all(tableEntry((step + 1) & 255));

    const V one = L::all(T(1)), length = L::all(static_cast<T>(bufferLength)), zero = L::all(T(0));
    const V share = L::all(T(0.45)), index = L::all(modulationIndex);
    const __m128i mask = _mm_set1_epi32(255), unit = _mm_set1_epi32(1), last = _mm_set1_epi32(bufferLength - 1);
    const __m128i ring = _mm_set1_epi32(bufferLength), lanes = _mm_setr_epi32(0, 1, 2, 3);
    V d = zero;
    for (int i = 0; i < rounded; i += W) {
        const V p = L::load(phases + i);
        // floor(p): the truncation, one lower where it lies above p.
        const V t = L::fromInt(L::truncate(p));
        // For p = -0.2 the truncation gives 0, which lies above p, so fi becomes -1 and f is 0.8.
        const V fi = L::sub(t, L::and_(L::greater(t, p), one));
        const V f = L::sub(p, fi);
        alignas(16) int lo[4], hi[4];
        V c0 = step0, c1 = step1;
        if (!oneStep) {
            // Masking with 255 also wraps negative steps: -1 becomes 255, and its upper neighbour
            // becomes 0.
            const __m128i n = _mm_and_si128(L::truncate(fi), mask);
            _mm_store_si128(reinterpret_cast<__m128i*>(lo), n);
            _mm_store_si128(reinterpret_cast<__m128i*>(hi), _mm_and_si128(_mm_add_epi32(n, unit), mask));
            c0 = L::gatherSingle(lfoTable.table, lo);
            c1 = L::gatherSingle(lfoTable.table, hi);
        }
        const V lfo = L::add(L::mul(c0, L::sub(one, f)), L::mul(c1, f));
        // The delay in samples. With a ring of 1102 and index 0.1875 it is about 93 at an LFO
        // value of 0 and 186 at 1.
        d = L::mul(L::mul(L::mul(L::add(one, lfo), length), share), index);
        // Write positions start + i.. less the ring's length past its end.
        __m128i w = _mm_add_epi32(_mm_set1_epi32(start + i), lanes);
        // The comparison is inverted by the andnot, so the ring's length comes off only where w
        // has reached it: 1104 becomes 2 in a ring of 1102.
        w = _mm_sub_epi32(w, _mm_andnot_si128(_mm_cmplt_epi32(w, ring), ring));
        V r = L::sub(L::fromInt(w), d);
        r = L::add(r, L::and_(L::less(r, zero), length));
        // Adding the length to a tiny negative r can round up to the length itself, as -0.00001 +
        // 1102 does in float; this brings it back to 0.
        r = L::sub(r, L::and_(L::atLeast(r, length), length));
        // A position still out of range, or a NaN, fails a comparison and becomes 0, so the index
        // k stays inside the ring.
        r = L::and_(L::and_(L::atLeast(r, zero), L::less(r, length)), r);
        const __m128i k = L::truncate(r);
        const V g = L::sub(r, L::fromInt(k));
        const __m128i k1 = _mm_add_epi32(k, unit);
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), k);
        V a, b;
        // The idle lanes of the double version hold k1 = 1, which never exceeds last because the
        // ring has at least 2 samples.
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(k1, last)) == 0) {
            // No read at the ring's last position: each pair of neighbours in one load.
            L::neighbours(buffer, lo, a, b);
        } else {
            // An upper neighbour past the end becomes position 0: in a ring of 1102, k = 1101
            // pairs with 0. The two entries are no longer adjacent, so they are gathered
            // separately.
            _mm_store_si128(reinterpret_cast<__m128i*>(hi), _mm_andnot_si128(_mm_cmpgt_epi32(k1, last), k1));
            a = L::gather(buffer, lo);
            b = L::gather(buffer, hi);
        }
        L::store(out + i, L::add(L::mul(a, L::sub(one, g)), L::mul(b, g)));
    }
    // Copies count samples only, which drops the results of the spare lanes.
    std::copy_n(out, count, ay);
    if (count > 0) {
        alignas(16) T ds[W];
        L::store(ds, d);
        // d still holds the last register's delays, and this picks the lane of the last real
        // sample: for 5 floats, lane 0 of the second register.
        lastDelay = ds[(count - 1) % W];
    }
}

// The member bodies live in this source file, so other users can link only against the pairs
// instantiated here, the same two that the reverb channel uses.
template class qelcVibrato<float, 0>;
template class qelcVibrato<double, 1>;
