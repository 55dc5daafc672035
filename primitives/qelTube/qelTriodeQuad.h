// Two plate-follower stages (process_triode at full supply) stepped together in
// one four-lane value: stage a's channels 0 and 1 in lanes 0 and 1, stage b's
// in lanes 2 and 3. Each lane takes exactly the one-value operations of
// process_triode<int>(x, 1, channel) in the same order, so every lane rounds as
// that call does. At a supply weight of exactly 1 the sagged row and its line
// term only add zeros (the full row's value times 1 is that value), so they
// are left out: the results are the same whenever the sagged row's value is
// finite and the full row's value is not a zero.
//
// Use: construct over the two stages after their set-ups, run() over frames
// of four lanes, and the memories go back to the stages when the run ends. A
// run whose halves do not both carry audio (a mono owner) names the live
// lanes; the other lanes' results are to be ignored, and their memories are
// not written back. For a stretch in which one half must not advance, take a
// snapshot before it and keep() that half afterwards. The double run takes
// four lanes to one AVX register, and the float run the AVX2 unit's forms of
// its four lanes, where the processor has AVX2.
#pragma once

#include "primitives/qelFilter/qelLanes.h"
#include "primitives/qelTube/qelTriodeQuadKernel.h"
#include "primitives/qelTube/qelTube.h"

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

// The SSE2 forms of the block loop: four floats in one register, or four
// doubles in two.
struct qelTriodeQuadOpsF {
    using T = float;
    using V = qelPairF;
    static constexpr bool kRests = true;
    [[gnu::always_inline]] static V load(const float* p) noexcept { return V(_mm_loadu_ps(p)); }
    [[gnu::always_inline]] static void store(float* p, V x) noexcept { _mm_storeu_ps(p, x.v); }
    [[gnu::always_inline]] static V set1(float x) noexcept { return V(_mm_set1_ps(x)); }
    [[gnu::always_inline]] static V ifGreater(V a, V b, V yes, V no) noexcept { return qelIfGreater(a, b, yes, no); }
    [[gnu::always_inline]] static V ifNotAtLeast(V a, V b, V yes, V no) noexcept
    {
        return qelIfNotAtLeast(a, b, yes, no);
    }
    [[gnu::always_inline]] static V maskEqual(V a, V b) noexcept { return V(_mm_cmpeq_ps(a.v, b.v)); }
    [[gnu::always_inline]] static V maskAnd(V a, V b) noexcept { return V(_mm_and_ps(a.v, b.v)); }
    [[gnu::always_inline]] static V maskOr(V a, V b) noexcept { return V(_mm_or_ps(a.v, b.v)); }
    [[gnu::always_inline]] static V select(V m, V yes, V no) noexcept
    {
        return V(_mm_or_ps(_mm_and_ps(m.v, yes.v), _mm_andnot_ps(m.v, no.v)));
    }
    // (t[i] - base) + f (t[i + 1] - t[i]) at position w from each lane's
    // entry (qelcTube3::rowValue inside the table); lanes outside [low, high)
    // (NaN among them) read entry 0 (their result is not used).
    [[gnu::always_inline]] static V rowInside(V w, V low, V high, const int* entry, const float* const* table,
                                              V base) noexcept
    {
        const __m128 inside = _mm_and_ps(_mm_cmpge_ps(w.v, low.v), _mm_cmplt_ps(w.v, high.v));
        __m128i k = _mm_and_si128(_mm_cvttps_epi32(w.v), _mm_castps_si128(inside));
        const __m128 roundedUp = _mm_and_ps(_mm_cmpgt_ps(_mm_cvtepi32_ps(k), w.v), inside);
        k = _mm_add_epi32(k, _mm_castps_si128(roundedUp));
        const V f = w - V(_mm_cvtepi32_ps(k));
        const __m128i index = _mm_and_si128(_mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(entry)), k),
                                            _mm_castps_si128(inside));
        alignas(16) int i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
        const auto pairAt = [](const float* p) { return qelLoadFloatPair(p); };
        // Lanes: entry i0, entry i1, entry i0 + 1, entry i1 + 1 (and the same for lanes 2 and 3).
        const __m128 ab01 = _mm_unpacklo_ps(pairAt(table[0] + i[0]), pairAt(table[0] + i[1]));
        const __m128 ab23 = _mm_unpacklo_ps(pairAt(table[1] + i[2]), pairAt(table[1] + i[3]));
        const V a(_mm_movelh_ps(ab01, ab23));
        const V b(_mm_movehl_ps(ab23, ab01));
        return (a - base) + f * (b - a);
    }
    [[gnu::always_inline]] static V rest(V* s, V limit, V w, V input) noexcept
    {
        return qelTriodeQuadRest(s, limit, w, input);
    }
};

// Four doubles as two SSE2 pairs (lanes 0 and 1 in lo): lane-wise IEEE operations.
struct qelQuadD {
    __m128d lo, hi;
};
inline qelQuadD operator+(qelQuadD a, qelQuadD b) noexcept { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline qelQuadD operator-(qelQuadD a, qelQuadD b) noexcept { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
inline qelQuadD operator*(qelQuadD a, qelQuadD b) noexcept { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline qelQuadD operator-(qelQuadD a) noexcept
{
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_xor_pd(a.lo, sign), _mm_xor_pd(a.hi, sign)};
}

struct qelTriodeQuadOpsD {
    using T = double;
    using V = qelQuadD;
    static constexpr bool kRests = false;
    [[gnu::always_inline]] static V load(const double* p) noexcept { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
    [[gnu::always_inline]] static void store(double* p, V x) noexcept
    {
        _mm_storeu_pd(p, x.lo);
        _mm_storeu_pd(p + 2, x.hi);
    }
    [[gnu::always_inline]] static V set1(double x) noexcept { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
    [[gnu::always_inline]] static V ifGreater(V a, V b, V yes, V no) noexcept
    {
        return {qelIfGreater(qelPairD(a.lo), qelPairD(b.lo), qelPairD(yes.lo), qelPairD(no.lo)).v,
                qelIfGreater(qelPairD(a.hi), qelPairD(b.hi), qelPairD(yes.hi), qelPairD(no.hi)).v};
    }
    [[gnu::always_inline]] static V ifNotAtLeast(V a, V b, V yes, V no) noexcept
    {
        return {qelIfNotAtLeast(qelPairD(a.lo), qelPairD(b.lo), qelPairD(yes.lo), qelPairD(no.lo)).v,
                qelIfNotAtLeast(qelPairD(a.hi), qelPairD(b.hi), qelPairD(yes.hi), qelPairD(no.hi)).v};
    }
    [[gnu::always_inline]] static V maskEqual(V a, V b) noexcept
    {
        return {_mm_cmpeq_pd(a.lo, b.lo), _mm_cmpeq_pd(a.hi, b.hi)};
    }
    [[gnu::always_inline]] static V maskAnd(V a, V b) noexcept { return {_mm_and_pd(a.lo, b.lo), _mm_and_pd(a.hi, b.hi)}; }
    [[gnu::always_inline]] static V maskOr(V a, V b) noexcept { return {_mm_or_pd(a.lo, b.lo), _mm_or_pd(a.hi, b.hi)}; }
    [[gnu::always_inline]] static V select(V m, V yes, V no) noexcept
    {
        return {_mm_or_pd(_mm_and_pd(m.lo, yes.lo), _mm_andnot_pd(m.lo, no.lo)),
                _mm_or_pd(_mm_and_pd(m.hi, yes.hi), _mm_andnot_pd(m.hi, no.hi))};
    }
    [[gnu::always_inline]] static V rowInside(V w, V low, V high, const int* entry, const double* const* table,
                                              V base) noexcept
    {
        const auto half = [](__m128d x, __m128d lo, __m128d hi, const int* e, const double* t, __m128d b) {
            const __m128d inside = _mm_and_pd(_mm_cmpge_pd(x, lo), _mm_cmplt_pd(x, hi));
            const __m128i mask = _mm_shuffle_epi32(_mm_castpd_si128(inside), _MM_SHUFFLE(3, 3, 2, 0));
            __m128i k = _mm_and_si128(_mm_cvttpd_epi32(x), mask);
            const __m128d up = _mm_and_pd(_mm_cmpgt_pd(_mm_cvtepi32_pd(k), x), inside);
            k = _mm_add_epi32(k, _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0)));
            const __m128d f = _mm_sub_pd(x, _mm_cvtepi32_pd(k));
            const __m128i index =
                _mm_and_si128(_mm_add_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e)), k), mask);
            const int i0 = _mm_cvtsi128_si32(index);
            const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(1, 1, 1, 1)));
            const __m128d p0 = _mm_loadu_pd(t + i0), p1 = _mm_loadu_pd(t + i1);
            const __m128d a = _mm_unpacklo_pd(p0, p1);
            return _mm_add_pd(_mm_sub_pd(a, b), _mm_mul_pd(f, _mm_sub_pd(_mm_unpackhi_pd(p0, p1), a)));
        };
        return {half(w.lo, low.lo, high.lo, entry, table[0], base.lo),
                half(w.hi, low.hi, high.hi, entry + 2, table[1], base.hi)};
    }
    static V rest(V*, V, V w, V) noexcept { return w; }
};

// The block loops built for AVX2 (the double one with four lanes in one AVX
// register); call only where the processor has it.
void qelTriodeQuadBlockAvx2(qelTriodeQuadPack<double>& k, const double* in, double* out, int count) noexcept;
void qelTriodeQuadBlockAvx2(qelTriodeQuadPack<float>& k, const float* in, float* out, int count) noexcept;
bool qelTriodeQuadHasAvx2() noexcept;

template <typename T, int P>
class qelTriodeQuadRun {
public:
    using Stage = qelcTube3<T, P>;
    using K = qelTriodeQuadPack<T>;
    static constexpr int N = Stage::kTablePoints;

    // live: bit k set when lane k carries audio (lanes 0..3 as above).
    qelTriodeQuadRun(Stage& a, Stage& b, unsigned live) noexcept : stage{&a, &b}, live(live)
    {
        using F = typename Stage::Filter;
        const auto put = [](T* lanes, T v0, T v1, T v2, T v3) {
            lanes[0] = v0;
            lanes[1] = v1;
            lanes[2] = v2;
            lanes[3] = v3;
        };
        const auto coefficient = [&](int index, T F::*member, const F& fa, const F& fb) {
            put(pack.c[index], fa.*member, fa.*member, fb.*member, fb.*member);
        };
        const auto memory = [&](int index, T (F::*member)[2], const F& fa, const F& fb) {
            put(pack.s[index], (fa.*member)[0], (fa.*member)[laneChannel(1)], (fb.*member)[0],
                (fb.*member)[laneChannel(3)]);
        };
        const auto first = [&](F Stage::*filter, int b0, int x1, int y1) {
            const F& fa = a.*filter;
            const F& fb = b.*filter;
            coefficient(b0, &F::fb0, fa, fb);
            coefficient(b0 + 1, &F::fb1, fa, fb);
            coefficient(b0 + 2, &F::fa1, fa, fb);
            memory(x1, &F::x1, fa, fb);
            memory(y1, &F::y1, fa, fb);
        };
        const auto second = [&](F Stage::*filter, int b0, int x1, int x2, int y1, int y2) {
            const F& fa = a.*filter;
            const F& fb = b.*filter;
            coefficient(b0, &F::nb0, fa, fb);
            coefficient(b0 + 1, &F::nb1, fa, fb);
            coefficient(b0 + 2, &F::nb2, fa, fb);
            coefficient(b0 + 3, &F::na1, fa, fb);
            coefficient(b0 + 4, &F::na2, fa, fb);
            memory(x1, &F::x1, fa, fb);
            memory(x2, &F::x2, fa, fb);
            memory(y1, &F::y1, fa, fb);
            memory(y2, &F::y2, fa, fb);
        };
        second(&Stage::preFilter, K::kPreB0, K::kPreX1, K::kPreX2, K::kPreY1, K::kPreY2);
        first(&Stage::cathodeShelfFilter, K::kShelfB0, K::kShelfX1, K::kShelfY1);
        first(&Stage::millerFilter, K::kMillerB0, K::kMillerX1, K::kMillerY1);
        first(&Stage::biasShiftFilter, K::kBiasB0, K::kBiasX1, K::kBiasY1);
        first(&Stage::cathodeBypassFilter, K::kCathodeB0, K::kCathodeX1, K::kCathodeY1);
        first(&Stage::dcBlockFilter, K::kDcB0, K::kDcX1, K::kDcY1);
        first(&Stage::outputFilter, K::kCouplingB0, K::kCouplingX1, K::kCouplingY1);
        second(&Stage::postFilter, K::kPostB0, K::kPostX1, K::kPostX2, K::kPostY1, K::kPostY2);
        put(pack.s[K::kShift], a.gridShift[0], a.gridShift[laneChannel(1)], b.gridShift[0],
            b.gridShift[laneChannel(3)]);
        const auto perLane = [&](int index, auto value) {
            put(pack.c[index], value(a, 0), value(a, laneChannel(1)), value(b, 0), value(b, laneChannel(3)));
        };
        perLane(K::kBiasFraction, [](const Stage& t, int ch) { return t.biasFraction[0][ch]; });
        perLane(K::kPositionLow, [](const Stage& t, int ch) { return t.positionLow[0][ch]; });
        perLane(K::kPositionHigh, [](const Stage& t, int ch) { return t.positionHigh[0][ch]; });
        perLane(K::kLineFromRow0, [](const Stage& t, int ch) { return t.lineFromRow0[0][ch]; });
        for (int lane = 0; lane < 4; ++lane) pack.entry[lane] = stage[lane / 2]->biasEntry[0][laneChannel(lane)];
        const auto perStage = [&](int index, auto value) { put(pack.c[index], value(a), value(a), value(b), value(b)); };
        perStage(K::kInverseStep, [](const Stage& t) { return t.lut.inverseStep; });
        perStage(K::kClip, [](const Stage& t) { return t.clipInput[0]; });
        perStage(K::kDivider, [](const Stage& t) { return t.gridCurrentDivider; });
        perStage(K::kLineSlope, [](const Stage& t) { return t.lineSlope[0]; });
        perStage(K::kInverseStageGain, [](const Stage& t) { return t.inverseStageGain; });
        perStage(K::kLowerSlope, [](const Stage& t) { return t.lut.lowerSlope; });
        perStage(K::kUpperSlope, [](const Stage& t) { return t.lut.upperSlope; });
        perStage(K::kFirstEntry, [](const Stage& t) { return t.firstEntry[0]; });
        perStage(K::kLastEntry, [](const Stage& t) { return t.lastEntry[0]; });
        perStage(K::kPlateBase, [](const Stage& t) { return t.plateBase; });
        perStage(K::kDcPole, [](const Stage& t) { return T(1) - t.dcBlockFilter.fa1; });
        const auto flag = [&](int index, unsigned bit, auto on) {
            perStage(index, [&](const Stage& t) { return on(t) ? T(1) : T(0); });
            if (on(a) || on(b)) pack.mixed |= bit;
        };
        flag(K::kDcPlain, K::kMixDcPlain, [](const Stage& t) { return !(t.dcBlockFilter.fb1 == -t.dcBlockFilter.fb0); });
        flag(K::kPreIdentity, K::kMixPre, [](const Stage& t) { return t.preIdentity; });
        flag(K::kShelfIdentity, K::kMixShelf, [](const Stage& t) { return t.shelfIdentity; });
        flag(K::kMillerIdentity, K::kMixMiller, [](const Stage& t) { return t.millerIdentity; });
        flag(K::kPostIdentity, K::kMixPost, [](const Stage& t) { return t.postIdentity; });
        // A stage never set up has no table: no position lies inside it.
        static const T noTable[N] = {};
        for (int h = 0; h < 2; ++h)
            pack.table[h] = stage[h]->lut.rowTable[0] != nullptr ? stage[h]->lut.rowTable[0] : noTable;
        coefficient(K::kHeldB0, &F::fb0, a.biasShiftBaseFilter, b.biasShiftBaseFilter);
        coefficient(K::kHeldB1, &F::fb1, a.biasShiftBaseFilter, b.biasShiftBaseFilter);
        coefficient(K::kHeldA1, &F::fa1, a.biasShiftBaseFilter, b.biasShiftBaseFilter);
        coefficient(K::kLowB0, &F::fb0, a.cathodeBypassBaseFilter, b.cathodeBypassBaseFilter);
        coefficient(K::kLowB1, &F::fb1, a.cathodeBypassBaseFilter, b.cathodeBypassBaseFilter);
        coefficient(K::kLowA1, &F::fa1, a.cathodeBypassBaseFilter, b.cathodeBypassBaseFilter);
        coefficient(K::kHighB0, &F::fb0, a.dcBlockBaseFilter, b.dcBlockBaseFilter);
        coefficient(K::kHighB1, &F::fb1, a.dcBlockBaseFilter, b.dcBlockBaseFilter);
        coefficient(K::kHighA1, &F::fa1, a.dcBlockBaseFilter, b.dcBlockBaseFilter);
        perStage(K::kBaseCanSettle, [](const Stage& t) {
            return t.dcBlockBaseFilter.fb1 == -t.dcBlockBaseFilter.fb0 ? T(1) : T(0);
        });
        perLane(K::kHeldDrive, [](const Stage& t, int ch) { return t.biasShiftHeld.drive[ch]; });
        perLane(K::kBiasOffset, [](const Stage& t, int ch) { return t.biasOffset[ch]; });
        memory(K::kHeldX1, &F::x1, a.biasShiftBaseFilter, b.biasShiftBaseFilter);
        memory(K::kHeldY1, &F::y1, a.biasShiftBaseFilter, b.biasShiftBaseFilter);
        memory(K::kLowX1, &F::x1, a.cathodeBypassBaseFilter, b.cathodeBypassBaseFilter);
        memory(K::kLowY1, &F::y1, a.cathodeBypassBaseFilter, b.cathodeBypassBaseFilter);
        memory(K::kHighX1, &F::x1, a.dcBlockBaseFilter, b.dcBlockBaseFilter);
        memory(K::kHighY1, &F::y1, a.dcBlockBaseFilter, b.dcBlockBaseFilter);
        for (int lane = 0; lane < 4; ++lane) {
            const Stage& t = *stage[lane / 2];
            const int ch = laneChannel(lane);
            // Lanes without audio count as settled, so that they never keep the twins stepping.
            const bool quiet = !(live & (1u << lane));
            pack.s[K::kHeldTwoBack][lane] = t.biasShiftHeld.twoBack[ch];
            pack.s[K::kHeldValue][lane] = t.biasShiftHeld.value[ch];
            std::memset(&pack.s[K::kHeldSettled][lane], (quiet || t.biasShiftHeld.settled[ch]) ? 0xff : 0, sizeof(T));
            pack.s[K::kBaseSettled][lane] = (quiet || t.baseSettled[ch]) ? T(1) : T(0);
        }
        perStage(K::kRestLimit, [](const Stage&) { return T(0); });
        put(pack.s[K::kIdle], a.idleRelative, a.idleRelative, b.idleRelative, b.idleRelative);
        put(pack.s[K::kIdleOutput], a.idleOutput, a.idleOutput, b.idleOutput, b.idleOutput);
        pack.capture = ((!a.idleOutputCaptured && (live & 1u)) ? 1u : 0u) | ((!b.idleOutputCaptured && (live & 4u)) ? 2u : 0u);
        for (int i = K::kRestFirst; i < K::kStates; ++i) put(pack.s[i], 0, 0, 0, 0);
        if constexpr (Stage::kRests) {
            for (int lane = 0; lane < 4; ++lane) {
                const typename Stage::Rest& r = stage[lane / 2]->rest[(lane & 1) ? laneChannel(lane) : 0];
                pack.s[K::kRestFirst][lane] = r.first;
                pack.s[K::kRestLast][lane] = r.last;
                pack.s[K::kRestHeld][lane] = r.held;
                const int on = r.on ? -1 : 0;
                std::memcpy(&pack.s[K::kRestOn][lane], &on, sizeof on);
                std::memcpy(&pack.s[K::kRestCount][lane], &r.count, sizeof r.count);
                std::memcpy(&pack.c[K::kRestLimit][lane], &stage[lane / 2]->restSamples, sizeof(int));
            }
        }
    }
    ~qelTriodeQuadRun() { store(); }
    qelTriodeQuadRun(const qelTriodeQuadRun&) = delete;
    qelTriodeQuadRun& operator=(const qelTriodeQuadRun&) = delete;

    // count frames of four lanes (the grid drive of each lane) from in into
    // out, each lane's process_triode result (in place allowed). audio thread
    void run(const T* in, T* out, int count) noexcept
    {
        if constexpr (std::is_same<T, float>::value) {
            if (wide)
                qelTriodeQuadBlockAvx2(pack, in, out, count);
            else
                qelTriodeQuadBlock<qelTriodeQuadOpsF>(pack, in, out, count);
        } else {
            if (wide)
                qelTriodeQuadBlockAvx2(pack, in, out, count);
            else
                qelTriodeQuadBlock<qelTriodeQuadOpsD>(pack, in, out, count);
        }
    }

    // Every memory of the run, to keep() one half of afterwards.
    struct Snapshot {
        T s[K::kStates][4];
        unsigned capture;
    };
    Snapshot snapshot() const noexcept
    {
        Snapshot k;
        std::memcpy(k.s, pack.s, sizeof k.s);
        k.capture = pack.capture;
        return k;
    }
    // Puts back the memories of one half (0: stage a, 1: stage b) as they were at k.
    void keep(const Snapshot& k, int half) noexcept
    {
        for (int i = 0; i < K::kStates; ++i)
            for (int lane = 2 * half; lane < 2 * half + 2; ++lane) pack.s[i][lane] = k.s[i][lane];
        pack.capture = (pack.capture & ~(1u << half)) | (k.capture & (1u << half));
    }

    // Writes the live lanes' memories back to the stages (also done at the end of the run).
    void store() noexcept
    {
        using F = typename Stage::Filter;
        const auto put = [&](int index, auto target) {
            for (int lane = 0; lane < 4; ++lane)
                if (live & (1u << lane)) target(*stage[lane / 2], lane & 1) = pack.s[index][lane];
        };
        const auto first = [&](F Stage::*filter, int x1, int y1) {
            put(x1, [filter](Stage& t, int ch) -> T& { return (t.*filter).x1[ch]; });
            put(y1, [filter](Stage& t, int ch) -> T& { return (t.*filter).y1[ch]; });
        };
        const auto second = [&](F Stage::*filter, int x1, int x2, int y1, int y2) {
            first(filter, x1, y1);
            put(x2, [filter](Stage& t, int ch) -> T& { return (t.*filter).x2[ch]; });
            put(y2, [filter](Stage& t, int ch) -> T& { return (t.*filter).y2[ch]; });
        };
        // Filters skipped as the identity keep their cleared histories.
        const auto skipped = [&](bool Stage::*identity, auto step) {
            const unsigned before = live;
            for (int h = 0; h < 2; ++h)
                if (stage[h]->*identity) live &= ~(3u << (2 * h));
            step();
            live = before;
        };
        skipped(&Stage::preIdentity, [&] { second(&Stage::preFilter, K::kPreX1, K::kPreX2, K::kPreY1, K::kPreY2); });
        skipped(&Stage::shelfIdentity, [&] { first(&Stage::cathodeShelfFilter, K::kShelfX1, K::kShelfY1); });
        skipped(&Stage::millerIdentity, [&] { first(&Stage::millerFilter, K::kMillerX1, K::kMillerY1); });
        first(&Stage::biasShiftFilter, K::kBiasX1, K::kBiasY1);
        first(&Stage::cathodeBypassFilter, K::kCathodeX1, K::kCathodeY1);
        first(&Stage::dcBlockFilter, K::kDcX1, K::kDcY1);
        first(&Stage::outputFilter, K::kCouplingX1, K::kCouplingY1);
        skipped(&Stage::postIdentity, [&] { second(&Stage::postFilter, K::kPostX1, K::kPostX2, K::kPostY1, K::kPostY2); });
        put(K::kShift, [](Stage& t, int ch) -> T& { return t.gridShift[ch]; });
        for (int h = 0; h < 2; ++h) {
            Stage& t = *stage[h];
            if (!t.idleOutputCaptured && (live & (1u << (2 * h))) && !(pack.capture & (1u << h))) {
                t.idleRelative = pack.s[K::kIdle][2 * h];
                t.idleOutput = pack.s[K::kIdleOutput][2 * h];
                t.idleOutputCaptured = true;
            }
        }
        first(&Stage::biasShiftBaseFilter, K::kHeldX1, K::kHeldY1);
        first(&Stage::cathodeBypassBaseFilter, K::kLowX1, K::kLowY1);
        first(&Stage::dcBlockBaseFilter, K::kHighX1, K::kHighY1);
        for (int lane = 0; lane < 4; ++lane) {
            if (!(live & (1u << lane))) continue;
            Stage& t = *stage[lane / 2];
            const int ch = lane & 1;
            // A settled twin's histories stopped where it settled: at its value,
            // with the value before it (which the run has reached again if
            // the twin toggles between two values, or it is the same value).
            const T value = pack.s[K::kHeldValue][lane], y1 = pack.s[K::kHeldY1][lane];
            const T settled = pack.s[K::kHeldSettled][lane];
            t.biasShiftHeld.settled[ch] = settled != settled;  // every bit set
            t.biasShiftHeld.value[ch] = value;
            t.biasShiftHeld.twoBack[ch] = pack.s[K::kHeldTwoBack][lane];
            if (t.biasShiftHeld.settled[ch]) {
                t.biasShiftBaseFilter.y1[ch] = value;
                if (!(y1 == value)) t.biasShiftHeld.twoBack[ch] = y1;
            }
            t.baseSettled[ch] = pack.s[K::kBaseSettled][lane] > T(0);
        }
        if constexpr (Stage::kRests) {
            for (int lane = 0; lane < 4; ++lane) {
                if (!(live & (1u << lane))) continue;
                typename Stage::Rest& r = stage[lane / 2]->rest[lane & 1];
                r.first = pack.s[K::kRestFirst][lane];
                r.last = pack.s[K::kRestLast][lane];
                r.held = pack.s[K::kRestHeld][lane];
                int on = 0;
                std::memcpy(&on, &pack.s[K::kRestOn][lane], sizeof on);
                r.on = on != 0;
                std::memcpy(&r.count, &pack.s[K::kRestCount][lane], sizeof r.count);
            }
        }
    }

    // The loops built for AVX2 (where the processor has it); the
    // SSE2 form when cleared.
    bool wide = qelTriodeQuadHasAvx2();

private:
    // Lanes 1 and 3 read channel 1 only when they carry audio; otherwise they
    // shadow channel 0 (so their values stay ordinary).
    int laneChannel(int lane) const noexcept { return (live & (1u << lane)) ? 1 : 0; }

    Stage* stage[2];
    unsigned live;
    K pack;
};
