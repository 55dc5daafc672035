// Reference renders and the frozen per-sample code they are checked against.
// The frozen code below is a copy, kept unchanged on purpose, of the scalar
// per-sample paths the models had before their two-lane and shorter-chain
// forms; it reads and writes the public state of today's blocks. Blocks the
// newer forms leave alone (signal conditioning, supply, transformer, tone
// stacks, splitters, presence, gate) are called as they are.

#include "tools/ampref/qvAmpReference.h"

#include "primitives/qelBase/qelFloatModes.h"
#include "product/modules/amps/amp_harlundBasalt.h"
#include "product/modules/amps/amp_harlundCobalt.h"
#include "product/modules/amps/amp_harlundDiruzeruvu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// ---------------------------------------------------------------------------
// Frozen filter steps and table reads.

template <typename F, typename T>
inline T step2(F& f, T x, int c) noexcept
{
    // The sum is bracketed term by term because floating-point addition is not associative.
    // Regrouping it could change the last bits of y, and with them the render hashes. The feedback
    // terms na1 and na2 are subtracted.
    const T y = qelFlushDenorm(static_cast<T>((((f.nb0 * x + f.nb1 * f.x1[c]) + f.nb2 * f.x2[c]) - f.na1 * f.y1[c]) -
                                              f.na2 * f.y2[c]));
    // The older slots must be filled first: x2 takes the previous x1 before x1 is overwritten, and
    // the same holds for y2 and y1.
    f.x2[c] = f.x1[c];
    f.x1[c] = x;
    f.y2[c] = f.y1[c];
    f.y1[c] = y;
    return y;
}

// One-pole step with one past input and one past output per channel. Unlike step2, the feedback
// coefficient fa1 is added, so coefficients cannot be moved between the two forms without a sign
// change.
template <typename F, typename T>
inline T step1(F& f, T x, int c) noexcept
{
    const T y = qelFlushDenorm(static_cast<T>((f.fb0 * x + f.fb1 * f.x1[c]) + f.fa1 * f.y1[c]));
    f.y1[c] = y;
    f.x1[c] = x;
    return y;
}

// Blends the filtered and the direct signal: mixLevel 0 gives the filter's output, 1 gives x. The
// history inside f holds the unblended y, so the blend does not feed back into the filter.
template <typename F, typename T>
inline T step1p(F& f, T x, int c) noexcept
{
    const T y = step1(f, x, c);
    return y + (x - y) * f.mixLevel;
}

// Turns an input value into a fractional table index. With inputMin -2 and inverseStep 100, for
// example, x = -1.5 lands at index 50.
template <typename L, typename T>
inline T tablePosition(const L& lut, T x) noexcept
{
    return (x - lut.inputMin) * lut.inverseStep;
}

// Linear interpolation between neighbouring points, with straight-line extension beyond both ends.
// At u = 3.25 the result is 0.75 * t[3] + 0.25 * t[4]. Since u counts table steps, lowerSlope and
// upperSlope act per step and not per input unit.
template <typename L, typename T>
inline T lookupAtPosition(const L& lut, T u, int row) noexcept
{
    constexpr int N = qelcTube3<T>::kTablePoints;
    const T* t = lut.rowTable[row];
    if (t == nullptr) return T(0);
    // The negated test also catches NaN, which fails each ordered comparison. NaN then passes
    // through the arithmetic here and does not reach the integer conversion below, where it would
    // be undefined.
    if (!(u >= T(0))) return t[0] + u * lut.lowerSlope;
    // Taking the last point here keeps i at N - 2 or less below, so t[i + 1] stays inside the
    // table.
    if (u >= T(N - 1)) return t[N - 1] + (u - T(N - 1)) * lut.upperSlope;
    const int i = static_cast<int>(u);
    const T f = u - static_cast<T>(i);
    return (T(1) - f) * t[i] + f * t[i + 1];
}

template <typename L, typename T>
inline T lookupUpValue(const L& lut, T x, int row) noexcept
{
    return lookupAtPosition(lut, tablePosition(lut, x), row);
}

// ---------------------------------------------------------------------------
// Frozen tube stage.

template <typename T, int P>
struct FrozenTube {
    using Tube = qelcTube3<T, P>;

    // Each filter keeps its history per channel, so a call advances the chain by one sample. The
    // callers run it once per input sample, before any doubling of the rate.
    static T gridChain(Tube& s, T x, int c) noexcept
    {
        const T p = step2(s.preFilter, x, c);
        const T k = step1(s.cathodeShelfFilter, p, c);
        return step1(s.millerFilter, k, c);
    }

    // Reads the stage at two operating points, rows 0 and 1, and mixes them by supply: 1 uses row
    // 0 alone, 0.75 gives three quarters of row 0 and one quarter of row 1. line is a
    // straight-line counterpart of plate at the same positions, so plate - line leaves the curved
    // part, which the callers feed to the bias filter.
    static void plateAndLine(const Tube& s, T h, T supply, int c, T& plate, T& line) noexcept
    {
        const T shift = s.biasShift[c];
        const T u0 = tablePosition(s.lut, s.gridBias[0][c] - shift + h);
        const T u1 = tablePosition(s.lut, s.gridBias[1][c] - shift + h);
        // Only the part of h above the row's clip level counts, and it is measured on h itself,
        // without the bias or its shift. Below that level the term is zero and the table value
        // stands unchanged.
        const T e0 = h > s.clipInput[0] ? h - s.clipInput[0] : T(0);
        const T e1 = h > s.clipInput[1] ? h - s.clipInput[1] : T(0);
        const T value0 = lookupAtPosition(s.lut, u0, 0) - e0 * s.gridCurrentDivider;
        const T value1 = lookupAtPosition(s.lut, u1, 1) - e1 * s.gridCurrentDivider;
        const T rest = T(1) - supply;
        plate = value0 * supply + value1 * rest;
        line = (s.lineSlope[0] * u0 + s.lineOffset[0]) * supply + (s.lineSlope[1] * u1 + s.lineOffset[1]) * rest;
    }

    // The first value seen becomes the resting level and later calls change nothing until the flag
    // is cleared. The level belongs to the tube as a whole, not to a channel.
    static void captureIdle(Tube& s, T w) noexcept
    {
        if (!s.idleOutputCaptured) {
            s.idleOutput = w;
            s.idleOutputCaptured = true;
        }
    }

    static T outputChain(Tube& s, T w, int c) noexcept
    {
        return step2(s.postFilter, step1(s.outputFilter, w, c), c);
    }

    // Doubles the rate by putting the midpoint between the previous and the new sample ahead of
    // the new one. After 0.2, an input of 0.6 yields 0.4 and then 0.6. Both pass through the
    // filter in time order, so its state moves two steps per input sample.
    static void interpolate(Tube& s, T w, int slot, int c, T& h1, T& h2) noexcept
    {
        const T m = (s.upsampleHistory[slot][c] + w) * T(0.5);
        s.upsampleHistory[slot][c] = w;
        h1 = step2(s.upsampleFilter, m, c);
        h2 = step2(s.upsampleFilter, w, c);
    }

    // Both half-steps must go through the filter, in order, before they are averaged, because its
    // history runs at the doubled rate.
    static T decimate(Tube& s, T p1, T p2, int c) noexcept
    {
        const T d1 = step2(s.downsampleFilter, p1, c);
        const T d2 = step2(s.downsampleFilter, p2, c);
        return (d1 + d2) * T(0.5);
    }

    // The two grids read the same row and are subtracted, so equal a and b cancel to zero at any
    // supply value. biasShift plays no part here.
    static T pushPullValue(const Tube& s, T a, T b, T supply, int c) noexcept
    {
        const T full = lookupUpValue(s.lut, s.gridBias[0][c] + a, 0) - lookupUpValue(s.lut, s.gridBias[0][c] + b, 0);
        const T sagged = lookupUpValue(s.lut, s.gridBias[1][c] + a, 1) - lookupUpValue(s.lut, s.gridBias[1][c] + b, 1);
        return full * supply + sagged * (T(1) - supply);
    }

    // One half-step at the doubled rate. plateAndLine uses the biasShift left by the previous
    // half-step, and the new shift is stored for the next one, so the bias loop has a delay of one
    // half-step and needs no solving.
    static T subSample(Tube& s, T h, T supply, int c) noexcept
    {
        T plate, line;
        plateAndLine(s, h, supply, c, plate, line);
        const T b = step1(s.biasShiftFilter2x, (plate - line) * s.inverseStageGain, c);
        // The capture has to come before idleOutput is used: on the first call plate - idleOutput
        // is then zero, and the cathode filters start without a jump.
        captureIdle(s, plate);
        const T k = step1(s.dcBlockFilter2x, step1(s.cathodeBypassFilter2x, plate - s.idleOutput, c), c);
        s.biasShift[c] = k - b;
        return -(plate - s.idleOutput);
    }

    // Single-rate stage. Here the cathode filters receive the full plate value, while subSample
    // gives them the plate minus its resting level. The two forms therefore build up different
    // filter states and cannot be swapped freely.
    static T triode(Tube& s, T input, T supply, int c) noexcept
    {
        const T g = gridChain(s, qelFlushDenorm(input), c);
        T plate, line;
        plateAndLine(s, g, supply, c, plate, line);
        const T b = step1(s.biasShiftFilter, (plate - line) * s.inverseStageGain, c);
        const T k = step1(s.dcBlockFilter, step1(s.cathodeBypassFilter, plate, c), c);
        s.biasShift[c] = k - b;
        captureIdle(s, plate);
        return -outputChain(s, plate - s.idleOutput, c);
    }

    // The grid and output chains run once per sample and only the curved part runs twice. p1 must
    // be computed before p2, since the first half-step sets the bias shift that the second one
    // reads.
    static T followerOs(Tube& s, T input, T supply, int c) noexcept
    {
        const T g = gridChain(s, input, c);
        T h1, h2;
        interpolate(s, g, 0, c, h1, h2);
        const T p1 = subSample(s, h1, supply, c);
        const T p2 = subSample(s, h2, supply, c);
        return outputChain(s, decimate(s, p1, p2, c), c);
    }

    static T triodeOs(Tube& s, T input, T supply, int c) noexcept { return followerOs(s, qelFlushDenorm(input), supply, c); }

    static T pentodeOs(Tube& s, T input, T inputB, T supply, int c) noexcept
    {
        // A tube that is not push-pull runs at the single rate, ignores inputB and keeps the
        // resting level in its output. Its filtered plate value becomes the bias shift for the
        // next sample.
        if (s.configuration != QEL_TUBE_PUSH_PULL) {
            const T g = gridChain(s, input, c);
            const T plate = lookupUpValue(s.lut, s.gridBias[0][c] - s.biasShift[c] + g, 0) * supply +
                            lookupUpValue(s.lut, s.gridBias[1][c] - s.biasShift[c] + g, 1) * (T(1) - supply);
            s.biasShift[c] = step1(s.dcBlockFilter, step1(s.cathodeBypassFilter, plate, c), c);
            return -outputChain(s, plate, c);
        }
        // Each grid has its own pre-filter and its own history slot, 1 or 2; slot 0 is the one
        // followerOs uses.
        const T a = step2(s.preFilter, input, c);
        const T b = step2(s.preFilterB, inputB, c);
        T ha1, ha2, hb1, hb2;
        interpolate(s, a, 1, c, ha1, ha2);
        interpolate(s, b, 2, c, hb1, hb2);
        const T pp1 = pushPullValue(s, ha1, hb1, supply, c);
        const T pp2 = pushPullValue(s, ha2, hb2, supply, c);
        const T y = decimate(s, pp1, pp2, c);
        // The level is captured after decimation, so it is the resting value of the filtered
        // difference, not of a single half-step.
        captureIdle(s, y);
        return -outputChain(s, y - s.idleOutput, c);
    }

    static void ltp(Tube& s, T inputA, T inputB, T& outA, T& outB, T supply, int c) noexcept
    {
        // inputB is taken off twice on this side and once on the other. With inputA = 1 and inputB
        // = 0.25, d is 0.5 * 0.157 = 0.0785 and e is -0.75. The constants are float literals
        // widened to T, so the double engine works with their float-rounded values; dropping the f
        // would change its renders.
        const T d = qelFlushDenorm(static_cast<T>(((inputA - inputB) - inputB) * static_cast<T>(0.157f)));
        outA = static_cast<T>(6.35f) * followerOs(s, d, supply, c);
        const T e = qelFlushDenorm(static_cast<T>(inputB - inputA));
        // The second half runs on a separate tube object with its own filters and bias. Without a
        // partner, outB is silent.
        outB = s.ltpPartner != nullptr ? followerOs(*s.ltpPartner, e, supply, c) : T(0);
    }

    // inputs a and b come from the phase-splitting pair, then the output stage is scaled before it
    // loads the supply and enters the transformer. The taps were read at the start of the sample,
    // so the drain and charge here reach the stages with the next reading.
    static T powerSection(Tube& positive, Tube& output, qelcPowerSupply<T, P>& supply, qelcTransformer<T, P>& transformer,
                          T x, T fb, const qvSupplyTaps<T>& taps, T outputScale, T& feedbackState, T feedbackGain,
                          int c) noexcept
    {
        T a, b;
        ltp(positive, x, fb, a, b, taps.s1, c);
        const T y = pentodeOs(output, a, b, taps.s0, c) * outputScale;
        supply.drain(y, c);
        supply.charge(c);
        const T t = transformer.process(y, c, taps.s0, feedbackState);
        // The gain is applied after the transformer call, so the slot holds the scaled value that
        // the chain picks up as its feedback on the next sample.
        feedbackState *= feedbackGain;
        return qelFlushDenorm(t);
    }
};

// ---------------------------------------------------------------------------
// Frozen chains (mono, channel 0; the modules' own chains run oversampled
// plate followers and the shaped feedback).

template <typename T, int P>
void frozenBasalt(qvBasaltChain<T, P>& k, T* data, int count) noexcept
{
    using F = FrozenTube<T, P>;
    const int c = 0;
    // Read once per call and held for the block, while outputGain is read for each sample below.
    const T post = (k.rhythm ? k.rhythmPost : k.leadPost).value();
    // The large-capacitor tube is used only in rhythm mode with the alternative off. It runs at
    // the single rate and the small one oversampled; each keeps its own state, and just the chosen
    // one advances.
    const bool largeCap = k.rhythm && !k.alternativeV1b;
    for (int i = 0; i < count; ++i) {
        T x = k.io.process_input(data[i], c) * k.inputAttenuation;
        const qvSupplyTaps<T> taps = qvReadTaps(k.supply, c);
        x = step1(k.inputShelf, x, c);
        x = F::triode(k.v1a, x, taps.s3, c) * T(1.1f);
        x = step1(k.v1aCoupling, x, c);
        x = step1(k.v1aShelf, x, c);
        if (!k.rhythm) {
            x = step1(k.leadTreble, x, c);
            x = step1(k.leadShelf, x, c);
        } else {
            // The list order is the signal order. Each filter holds its own history, so moving an
            // entry changes rounding and the state carried to the next sample.
            for (auto* f : {&k.rhythmLowShelf, &k.rhythmCrunchShelf, &k.rhythmTreble, &k.brightMid, &k.brightTreble,
                            &k.brightBass})
                x = step1(*f, x, c);
            x = k.split.inline_process_treblegain(x, c);
        }
        x = largeCap ? F::triode(k.v1bLarge, x, taps.s3, c) : F::triodeOs(k.v1bSmall, x, taps.s3, c);
        x = x * k.v1bGain * T(1.059464f);
        if (!k.rhythm) {
            x = step1(k.leadMidShelf, x, c);
            x = step1(k.leadBassCut, x, c);
        }
        x = F::triodeOs(k.v2a, x, taps.s3, c);
        x = step1(k.v2aLoad, x, c);
        // The cut of 0.943873 before v2b and the rise of 1.059464 after it multiply to almost
        // exactly 1. They shift the level at which v2b bends the signal and leave the small-signal
        // gain nearly as it was.
        x = F::triodeOs(k.v2b, x * T(0.943873f), taps.s2, c);
        x = F::triodeOs(k.v5b, x * T(1.059464f), taps.s2, c);
        for (auto* f : {&k.v5bLoadCut, &k.v5bLowRestore, &k.v5aTreble, &k.v5aMid}) x = step1(*f, x, c);
        x = F::triode(k.v5a, x, taps.s2, c);
        x = step1(k.toneStackFeed, x, c);
        x = k.tonestack.inline_process(x, c);
        // post multiplies the input of the filter, so a change of gain also passes through its
        // history.
        x = step1(k.postCoupling, x * post, c);
        x = F::triode(k.v3a, x, taps.s2, c);
        // feedback[c] holds what the previous sample's power section left. It is shaped, written
        // back and also passed by value as fb, so the splitter pair and the transformer start from
        // the same figure before the slot is overwritten.
        T fb = k.feedback[c];
        fb = k.presence.processPresenceResonance(fb, c);
        k.feedback[c] = fb;
        T y = F::powerSection(k.ltpPositive, k.outputStage, k.supply, k.transformer, x * T(1.059464f), fb, taps, T(0.25),
                              k.feedback[c], k.feedbackGain, c);
        y = k.io.process_output(y, c);
        data[i] = qvCheckedOutput(y * k.outputGain.value(), k.nonFiniteOutput);
    }
}

template <typename T, int P>
void frozenDiruzeruvu(qvDiruzeruvuChain<T, P>& m, T* data, int count) noexcept
{
    using F = FrozenTube<T, P>;
    const int c = 0;
    // The indices name fixed filters, not positions: the chain visits them in the order written
    // below. filter[15] serves both the crunch branch and the lead branch, so its history is
    // shared when the mode changes.
    auto& filter = m.filter;
    for (int i = 0; i < count; ++i) {
        T x = m.io.process_input(data[i], c);
        const qvSupplyTaps<T> taps = qvReadTaps(m.supply, c);
        x = F::triode(m.v1a, x * T(0.98f), taps.s3, c);
        if (m.rhythm) {
            x = step1(filter[17], x, c);
            if (!m.crunchOn) {
                x = step1(filter[10], x, c);
                // The only filter in this chain run through the blending step, so mixLevel decides
                // how much of the input bypasses it.
                x = step1p(filter[11], x, c);
            } else {
                for (int n : {12, 13, 14, 15}) x = step1(filter[n], x, c);
            }
            x = m.split.inline_process_treblegain(x, c);
            x = step1(filter[3], x, c);
            x = F::triode(m.rhythmTriode, x, taps.s3, c);
            x = F::triode(m.v6b, qvScaleDouble(x, 0.954841), taps.s3, c);
            for (int n : {1, 2, 16}) x = step1(filter[n], x, c);
            x = m.rhythmTonestack.inline_process(x, c) * m.rhythmPost;
        } else {
            for (int n : {15, 4, 18, 19, 20}) x = step1(filter[n], x, c);
            // The float engine flushes tiny inputs before this stage and the double engine does
            // not. The rest of the stage is the same, as triodeOs is followerOs with that flush in
            // front.
            x = P == 0 ? F::triodeOs(m.v1b, x * m.leadGainRatio, taps.s3, c)
                       : F::followerOs(m.v1b, x * m.leadGainRatio, taps.s3, c);
            x = step1(filter[21], x, c);
            x = step1(filter[22], x, c);
            x = F::triodeOs(m.v2a, x, taps.s3, c);
            x = step1(filter[5], x, c);
            x = F::triodeOs(m.v2b, x, taps.s2, c);
            x = step1(filter[23], x, c);
            x = F::triodeOs(m.v5b, x, taps.s2, c);
            for (int n : {24, 25, 26, 27}) x = step1(filter[n], x, c);
            x = F::triodeOs(m.v5a, x, taps.s2, c);
            for (int n : {6, 7, 8}) x = step1(filter[n], x, c);
            x = m.leadTonestack.inline_process(x, c) * m.leadPost;
        }
        // Lead and rhythm meet here, so filter[9], v3a and the power section keep a continuous
        // state whichever branch ran.
        x = step1(filter[9], x, c);
        x = F::triode(m.v3a, x, taps.s2, c);
        const T fb = m.presence.processPresenceResonance(m.feedback[c], c);
        m.feedback[c] = fb;
        T y = F::powerSection(m.ltpPositive, m.outputStage, m.supply, m.transformer, x, fb, taps, T(0.25), m.feedback[c],
                              m.feedbackGain, c);
        // This chain flushes once more after the output conditioning; the other two hand that
        // result straight to the gain.
        y = qelFlushDenorm(m.io.process_output(y, c));
        data[i] = qvCheckedOutput(y * m.outputGain, m.nonFiniteOutput);
    }
}

template <typename T, int P>
void frozenCobalt(qvCobaltChain<T, P>& k, T* data, int count) noexcept
{
    using F = FrozenTube<T, P>;
    const int c = 0;
    auto& tubes = k.tubes;
    qelcTube3<T, P>& v1a = tubes[kCobaltV1A];
    qelcTube3<T, P>& v1b = tubes[kCobaltV1B];
    qelcTube3<T, P>& v2a = tubes[kCobaltV2A];
    qelcTube3<T, P>& v2b = tubes[kCobaltV2B];
    qelcTube3<T, P>& v3a = tubes[kCobaltV3A];
    qelcTube3<T, P>& v3b = tubes[kCobaltV3B];
    // Picked once per call, so a block uses one tone stack throughout. The clean path below uses
    // neither.
    qelcTonestack<T, P>& driveTone = k.ultraOn ? k.ultraTonestack : k.crunchTonestack;
    const T v1aScale = k.cleanOn ? T(1.9f) : T(1);
    auto& d = k.d;
    for (int i = 0; i < count; ++i) {
        const T x = k.io.process_input(data[i], c);
        const qvSupplyTaps<T> taps = qvReadTaps(k.supply, c);
        T y = F::triode(v1a, qvScaleDouble(x, 0.95) * v1aScale, taps.s3, c);
        // Only the chosen path advances. The tubes and filters of the other one keep their last
        // state until the mode is switched back; v1a and v1b take part in both.
        if (k.cleanOn) {
            y = step1(k.c1, y, c);
            y = step2(k.c2, y, c);
            y = step1(k.c3, y, c);
            y = step1(k.c4, y, c);
            y = k.cleanTonestack.inline_process(y, c) * T(0.8f);
            y = k.cleanVolume.inline_process_treblegain(y, c);
            y = F::triode(v1b, y, taps.s3, c);
            y = step1(k.c5, y, c);
        } else {
            for (int n = 1; n <= 7; ++n) y = step1(d[n], y, c);
            y = F::triode(v1b, y, taps.s3, c);
            for (int n : {8, 9, 10}) y = step1(d[n], y, c);
            y = F::triodeOs(v2a, y, taps.s3, c);
            y = step1(d[11], y, c);
            // The gate sits between v2a and v2b, so the stages before it keep running on the full
            // signal whatever the gate does.
            y = k.gate.process(y, y, c);
            y = F::triodeOs(v2b, y, taps.s3, c);
            for (int n : {12, 13, 14, 15}) y = step1(d[n], y, c);
            y = F::triodeOs(v3a, y * k.volume * T(0.08f), taps.s3, c);
            y = driveTone.inline_process(y, c) * T(0.31f);
            y = step1(d[16], y, c);
            y = step1(d[17], y, c);
        }
        const T a = F::triode(v3b, y * T(0.0374f), taps.s3, c) * T(0.8f) * k.masterGain;
        // Feedback is shaped in two steps, first the presence loss and then r1. The slot and f are
        // equal again when powerSection takes both, and the slot then receives the value for the
        // next sample.
        T f = k.presenceSplit.process_presenceloss(k.feedback[c], c);
        k.feedback[c] = f;
        f = step1(k.r1, f, c);
        k.feedback[c] = f;
        // The output scale is 1 here and 0.25 in the other two chains.
        const T t = F::powerSection(tubes[kCobaltLtpPositive], tubes[kCobaltOutputStage], k.supply, k.transformer, a, f,
                                    taps, T(1), k.feedback[c], k.feedbackGain, c);
        data[i] = qvCheckedOutput(k.io.process_output(t, c) * k.outputGain, k.nonFiniteOutput);
    }
}

template <typename T, int Q>
class RenderEngine : public qelcGenericNative<T, Q> {
public:
    // The three registrations let createNewModule find the models by name, so a new model must be
    // added here before a setting can use it.
    RenderEngine() : qelcGenericNative<T, Q>(nullptr)
    {
        amp_harlundBasalt_register(this->getStock());
        amp_harlundDiruzeruvu_register(this->getStock());
        amp_harlundCobalt_register(this->getStock());
        this->setExternalSampleRate(44100.0f);
        this->setChannels(2);
    }
};

// static_cast checks nothing at run time, so model must be the name the module was created from.
// The last branch takes every remaining name, which means a fourth model needs a branch of its own
// ahead of it.
template <typename T, int Q>
void runFrozen(qelcModuleCore<T, Q>& module, const std::string& model, T* data, int count)
{
    if (model == "amp_harlundBasalt")
        frozenBasalt(static_cast<amp_harlundBasalt<T, Q>&>(module).chain, data, count);
    else if (model == "amp_harlundDiruzeruvu")
        frozenDiruzeruvu(static_cast<amp_harlundDiruzeruvu<T, Q>&>(module).chain, data, count);
    else
        frozenCobalt(static_cast<amp_harlundCobalt<T, Q>&>(module).chain, data, count);
}

// Hashes the bits and not the values: 0.0 and -0.0 compare equal but hash differently, and the
// same signal in float and double gives unrelated results. Bytes go in memory order, so the hash
// depends on the machine's byte order. An empty vector returns the starting constant.
template <typename T>
uint64_t hashSamples(const std::vector<T>& samples)
{
    uint64_t h = 1469598103934665603ull;
    for (const T& v : samples) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (unsigned char b : bytes) {
            // The exclusive-or comes before the multiplication, which is what makes this FNV-1a
            // and not FNV-1. The product wraps modulo 2^64 by the rules of unsigned arithmetic.
            h ^= b;
            h *= 1099511628211ull;
        }
    }
    return h;
}

}  // namespace

// The position in this list is the index into both pinned hash tables, so reordering or inserting
// an entry detaches the hashes from their settings. An empty control list leaves the module as
// prepare set it.
const std::vector<qvAmpSetting>& qvAmpReferenceSettings()
{
    static const std::vector<qvAmpSetting> settings = {
        {"amp_harlundBasalt", "factory lead", {}},
        {"amp_harlundBasalt", "rhythm bright crunch",
         {{180, 1, true}, {181, 1, true}, {182, 1, true}, {107, 7.5f, false}, {250, 6, false}}},
        {"amp_harlundBasalt", "lead full gain",
         {{106, 10, false}, {1, 8, false}, {2, 3, false}, {3, 7, false}, {247, 9, false}, {261, 2, false}}},
        {"amp_harlundDiruzeruvu", "factory lead", {}},
        {"amp_harlundDiruzeruvu", "rhythm bright crunch", {{180, 1, true}, {181, 1, true}, {182, 1, true}, {106, 6, false}}},
        {"amp_harlundDiruzeruvu", "lead full gain", {{106, 10, false}, {1, 2, false}, {3, 9, false}, {247, 8, false}}},
        {"amp_harlundCobalt", "factory", {}},
        {"amp_harlundCobalt", "clean", {{182, 1, true}, {1, 7, false}, {3, 6, false}}},
        {"amp_harlundCobalt", "ultra fat", {{180, 1, true}, {183, 1, true}, {106, 9, false}, {23, 6, false}, {261, 8, false}}},
    };
    return settings;
}

std::vector<double> qvAmpReferencePhrase(double rate)
{
    // Plucked strings: each note a sum of harmonics with a short attack, a
    // decay faster for higher harmonics, and a slight inharmonicity. Single
    // notes, a palm-muted riff and two strummed chords.
    struct Note {
        double start, length, hz, level;
    };
    std::vector<Note> notes;
    const double e2 = 82.41;
    // Equal-tempered steps above 82.41 Hz: 12 gives 164.82 Hz, 24 gives 329.64 Hz.
    auto semis = [&](int s) { return e2 * std::pow(2.0, s / 12.0); };
    double t = 0.0;
    for (int s : {0, 3, 5, 7, 10, 12, 15, 17}) {  // a run up
        notes.push_back({t, 0.4, semis(s + 12), 0.35});
        t += 0.25;
    }
    for (int k = 0; k < 12; ++k) {  // muted riff
        // Every fourth stroke (k = 3, 7, 11) is three semitones higher. Each lasts 0.12 s on a
        // 0.15 s grid, leaving a short gap to the next.
        notes.push_back({t, 0.12, semis(k % 4 == 3 ? 3 : 0), 0.5});
        t += 0.15;
    }
    for (int chord = 0; chord < 2; ++chord) {  // strummed chords, let ring
        const int shape[6] = {0, 7, 12, 16, 19, 24};
        // The strings enter 12 ms apart, the sixth 60 ms after the first, and the second chord
        // sits five semitones higher.
        for (int k = 0; k < 6; ++k)
            notes.push_back({t + 0.012 * k, 2.2, semis(shape[k] + (chord ? 5 : 0)), 0.22});
        t += 2.4;
    }
    for (int s : {24, 22, 19, 17, 19, 24}) {  // a bent lead phrase
        notes.push_back({t, 0.6, semis(s), 0.3});
        t += 0.3;
    }
    const size_t n = static_cast<size_t>(10.0 * rate);
    std::vector<double> x(n, 0.0);
    for (const Note& note : notes) {
        const size_t begin = static_cast<size_t>(note.start * rate);
        // One extra second leaves room for the release, which has fallen by exp(-30), about 1e-13,
        // when it is cut. The limit n keeps writes inside x, and a note that starts beyond n gets
        // an empty loop.
        const size_t end = std::min(n, static_cast<size_t>((note.start + note.length + 1.0) * rate));
        for (size_t i = begin; i < end; ++i) {
            const double u = static_cast<double>(i - begin) / rate;
            // The release starts from exp(0) = 1 at u = length, so the envelope has no step there.
            const double gate = u < note.length ? 1.0 : std::exp(-30.0 * (u - note.length));
            const double attack = 1.0 - std::exp(-u * 2000.0);
            double v = 0.0;
            for (int h = 1; h <= 8; ++h) {
                // Higher partials are stretched slightly: for h = 8 the root is about 1.013, which
                // puts the partial at 8.10 times the fundamental.
                const double f = note.hz * h * std::sqrt(1.0 + 0.0004 * h * h);
                // f rises with h, so once one partial passes the limit the rest would too, and the
                // loop can stop. The limit lies below half the rate and so prevents aliasing.
                if (f > 0.45 * rate) break;
                v += std::exp(-u * (1.5 + 0.9 * h)) * std::sin(2.0 * M_PI * f * u) / h;
            }
            x[i] += note.level * attack * gate * v;
        }
    }
    return x;
}

uint64_t qvRenderHash(const std::vector<float>& samples) { return hashSamples(samples); }
uint64_t qvRenderHash(const std::vector<double>& samples) { return hashSamples(samples); }

// Each call builds a new engine and module, so no filter or supply state passes from one render to
// the next.
template <typename T, int Q>
std::vector<std::vector<T>> qvRenderAmp(const qvAmpSetting& setting, const std::vector<double>& gains, bool frozen,
                                        int blockSize, double seconds)
{
    // Entries of gains beyond the second are ignored. At least one is needed, because frozen mode
    // reads out[0].
    const int channels = std::min(2, static_cast<int>(gains.size()));
    // Declared before the module so that it is destroyed after it.
    RenderEngine<T, Q> engine;
    std::unique_ptr<qelcModuleCore<T, Q>> module(engine.createNewModule(setting.model));
    module->setCurrentProcessingChannels(channels);
    module->prepare();
    for (const qvAmpControl& c : setting.controls) {
        // The value is passed as a bool for a switch and as a float for a knob, so the argument
        // type selects the paramToCore overload. Controls go in list order.
        if (c.isSwitch)
            module->paramToCore(c.id, c.value != 0.0f);
        else
            module->paramToCore(c.id, c.value);
    }
    std::vector<double> phrase = qvAmpReferencePhrase(module->getSampleRate());
    // The phrase is only ever shortened: asking for more than 10 s does not pad it with silence.
    phrase.resize(std::min(phrase.size(), static_cast<size_t>(seconds * module->getSampleRate())));
    std::vector<std::vector<T>> out(static_cast<size_t>(channels), std::vector<T>(phrase.size()));
    // out holds the input first and is then overwritten in place, block by block. Frozen mode
    // processes channel 0 alone, so a second channel would keep its scaled phrase.
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < phrase.size(); ++i) out[c][i] = static_cast<T>(phrase[i] * gains[c]);
    const int n = static_cast<int>(phrase.size());
    // Both forms in the modes the engine runs its blocks in; the frozen steps
    // keep their own flush besides.
    const qelAudioFloatModes floatModes;
    qelSafeStorage<T> buffers[2];
    // The last block may be shorter: 441000 samples in blocks of 256 make 1722 full blocks and one
    // of 168. blockSize must be above zero for start to advance.
    for (int start = 0; start < n; start += blockSize) {
        const int m = std::min(blockSize, n - start);
        if (frozen) {
            runFrozen(*module, setting.model, out[0].data() + start, m);
            continue;
        }
        for (int c = 0; c < channels; ++c) buffers[c].attach(out[c].data() + start, m);
        module->processSamples(buffers, m, channels);
    }
    // Drops the pointers into out before it is handed to the caller.
    for (auto& b : buffers) b.attach(nullptr, 0);
    return out;
}

// The order of arguments matters, since b supplies the peak. A largest error of 0.001 against a
// peak of 0.5 gives 20 * log10(0.002), about -54 dB.
template <typename T>
double qvRenderDifferenceDb(const std::vector<T>& a, const std::vector<T>& b)
{
    double peak = 0.0, worst = 0.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        peak = std::max(peak, std::abs(static_cast<double>(b[i])));
        worst = std::max(worst, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    }
    if (a.size() != b.size()) return std::numeric_limits<double>::infinity();
    // Answering here also avoids 0 / 0 when both signals are silent. If only b is silent, the
    // division below gives plus infinity.
    if (worst == 0.0) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(worst / peak);
}

// The template bodies are in this source file, so other files can link only to the type pairs
// listed here. Another pair needs its own line.
template std::vector<std::vector<float>> qvRenderAmp<float, 0>(const qvAmpSetting&, const std::vector<double>&, bool, int, double);
template std::vector<std::vector<double>> qvRenderAmp<double, 1>(const qvAmpSetting&, const std::vector<double>&, bool, int, double);
template double qvRenderDifferenceDb(const std::vector<float>&, const std::vector<float>&);
template double qvRenderDifferenceDb(const std::vector<double>&, const std::vector<double>&);
