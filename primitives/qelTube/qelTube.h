// One vacuum-tube amplifier stage: a triode plate follower, or a pentode in a
// single-ended or push-pull output circuit. The tube equations are sampled into
// a two-row table at set-up (row 0 at full supply, row 1 under supply sag); per
// sample the stage runs its filters and looks the grid voltage up in the table,
// blending the rows by the supply weight.
//
// Use: construct; setup() before any per-sample call and again whenever the
// record or the rate changes; for a long-tailed pair, makeLTPpair() after both
// stages' set-ups; then one per-sample form per sample and channel (0 or 1):
//   plate follower (configuration 0): process_triode, or process_triode_os at
//     twice the rate inside; process_ltp for a phase inverter pair;
//   push-pull (2): process_push_pull_sag, or process_pentode_os at twice the rate;
//   single ended (3): process_pentode / process_pentode_os (second input unused).
// Set-up allocates and must not overlap processing of the same stage. After a
// set-up the dynamic bias settles for a few milliseconds (owners fade in after
// prepare, the analysis views feed silence first). The single-ended form keeps
// the idle plate level in its output (its output filter is a low pass). A
// double push-pull pair run for both channels takes its look-ups four to an
// AVX register where the processor has AVX2 (widePushPull), with the same bits.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLinearRun.h"
#include "primitives/qelFilter/qelLut.h"
#include "primitives/qelTube/qelPushPullKernel.h"
#include "primitives/qelTube/qelTubeSet.h"

// What the tube editor and the Bode-plot tool reach a module's stages through.
class Zed_qelcTube {
public:
    // Applies a record; false when it was refused (the stage keeps its previous state).
    virtual bool setup(float rate, TUBE_SET* record) = 0;
    virtual void loadTemplateII(int type, TUBE_SET& record) = 0;
    // Whether the last setup() applied its record (false: refused, or running
    // as a pass-through because the record gave no usable stage).
    virtual bool recordApplied() const { return true; }
    virtual float getMillerFrequency() { return -1.0f; }
    virtual float getBypassFrequency() { return -1.0f; }
    virtual float getBypassDB() { return -1.0f; }
    virtual float getRuntimeDistPositive() { return 0.0f; }
    virtual float getRuntimeDistNegative() { return 0.0f; }
    virtual float getRuntimeSwing() { return 0.0f; }
    virtual float getRuntimeActivity() { return 0.0f; }
    virtual float getRuntimeLevel() { return 0.0f; }

protected:
    ~Zed_qelcTube() = default;  // never deleted through the interface
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcTube3 : public qelcLutTransferFunction<T, P>, public Zed_qelcTube {
public:
    using Filter = qelcGenfilter<T, P>;
    static constexpr int kTablePoints = 4096;
    // Largest table position an operating point is taken at (2^22: whole numbers up to it are exact in float).
    static constexpr double kFramePositionLimit = 4194304.0;

    qelcTube3();
    ~qelcTube3() override;
    qelcTube3(const qelcTube3&) = delete;
    qelcTube3& operator=(const qelcTube3&) = delete;

    // Rebuilds the whole stage from record at rate (Hz); true when the record was
    // applied as given. Refused (false, nothing changed): a null record, a rate
    // that is not positive and finite, tube constants mu, kp or kg1 that are not
    // positive. A stage refused before any set-up becomes a pass-through, and
    // circuit values that give a non-finite curve or gain set the stage up as a
    // pass-through (false), so a stage is always safe to process once setup()
    // has been called. A bias shift time of 0.02 Hz or less is written back into
    // the caller's record as 25.
    bool setup(float rate, TUBE_SET* record) override;
    bool recordApplied() const override { return applied; }

    static void loadTemplate(int type, TUBE_SET& record) { qelTubeLoadTemplate(type, record); }
    void loadTemplateII(int type, TUBE_SET& record) override { qelTubeLoadTemplate(type, record); }
    static bool isTriode(int type) { return qelTubeIsTriode(type); }
    bool isTriode() const { return qelTubeIsTriode(settings.tubeType); }

    // Plate current in amperes at grid voltage x and the current plateVoltage.
    T transferFunction(T x) override;

    float getMillerFrequency() override { return static_cast<float>(millerFrequency); }
    float getBypassFrequency() override
    {
        return settings.cathodeUnbypassed.raw() == boolxe::kTrue ? -1.0f : static_cast<float>(bypassFrequency);
    }
    float getBypassDB() override
    {
        return settings.cathodeUnbypassed.raw() == boolxe::kTrue ? 0.0f : static_cast<float>(bypassDB);
    }
    // Gain the output filter carries (1 for a final stage, which scales itself back).
    float getFinalStageGain() const
    {
        if (settings.finalStage.raw() == boolxe::kTrue) return 1.0f;
        return static_cast<float>(attenuationGain * pentodeGain);
    }

    // Set-up pieces, also used by the tube editor's own stage.
    void calcIdleCurrent();
    void calcVoltageOnPlate();
    T calculateMillerBandwidth(T voltageGain);
    T measureAmplificationOfLUT(int unused = 0);

    // Character voicing: preFilter before the curve, postFilter after it, both
    // copied into their B twins; histories cleared. Characters outside 0..15
    // keep the previous voicing.
    void applyToneFilters(T rate, int character);
    // Couples this stage (first half) with partner into a long-tailed pair.
    void makeLTPpair(qelcTube3* partner, T frequency);

    // ---------------------------------------------------------------------
    // Per-sample forms. input/inputB: grid drive in volts; supply: weight of
    // the full-supply curve (1 full, 0 sagged, not clamped); channel 0 or 1,
    // or qelBoth for both channels in lockstep (values are then qelPair<T>,
    // and each lane gives exactly the scalar channel's result).
    // audio thread

    // Plate follower at the sample rate.
    template <typename C>
    inline qelLane<T, C> process_triode(qelLane<T, C> input, qelLane<T, C> supply, C c) noexcept
    {
        using V = qelLane<T, C>;
        const V g = gridChain(input, c);
        V plate, line;
        plateAndLine(g, supply, c, plate, line);
        const V s = biasShiftFilter.inline_process_1st((plate - line) * inverseStageGain, c) +
                    (heldPart(biasShiftBaseFilter, biasShiftHeld, c) + qelGet(biasOffset, c));
        // The cathode path takes the whole plate value: its part above the
        // base runs through the filters, the constant base through their twins.
        const V k =
            withBaseFeedback(highPassStep(dcBlockFilter, dcBlockForm, cathodeBypassFilter.inline_process_1st(plate, c), c), c);
        qelPut(gridShift, c, k - s);
        capturePlateIdle(plate);
        return -outputChain(resting(plate - idleRelative, input, c), c);
    }

    // Plate follower at twice the sample rate (the grid chain runs at the base rate).
    template <typename C>
    inline qelLane<T, C> process_plate_follower_sag_new2_os(qelLane<T, C> input, qelLane<T, C> supply, C c) noexcept
    {
        using V = qelLane<T, C>;
        V h1, h2;
        interpolate(gridRun(input, c), 0, c, h1, h2);
        const V p1 = plateFollowerSubSample(h1, supply, c);
        const V p2 = plateFollowerSubSample(h2, supply, c);
        return decimateToOutput(p1, p2, input, c);
    }

    template <typename C>
    inline qelLane<T, C> process_triode_os(qelLane<T, C> input, qelLane<T, C> supply, C c) noexcept
    {
        return process_plate_follower_sag_new2_os(input, supply, c);
    }

    // Pentode: single ended at the sample rate (inputB unused), or, when the
    // configuration is push-pull, the pair at twice the sample rate.
    template <typename C>
    inline qelLane<T, C> process_pentode_os(qelLane<T, C> input, qelLane<T, C> inputB, qelLane<T, C> supply,
                                            C c) noexcept
    {
        using V = qelLane<T, C>;
        if (configuration != QEL_TUBE_PUSH_PULL) {
            const V g = gridChain(input, c);
            const V shift = qelGet(biasShift, c);
            const V plate = lookup(qelGet(gridBias[0], c) - shift + g, 0) * supply +
                            lookup(qelGet(gridBias[1], c) - shift + g, 1) * (T(1) - supply);
            qelPut(biasShift, c,
                   dcBlockFilter.inline_process_1st(cathodeBypassFilter.inline_process_1st(plate, c), c));
            return -outputChain(plate, c);
        }
        V ha1, ha2, hb1, hb2;
        // Both inputs run through the one interpolation filter state, in turn.
        interpolate(qelLinearRun<T, P, C>(input, c).second(preFilter, preIdentity), 1, c, ha1, ha2);
        interpolate(qelLinearRun<T, P, C>(inputB, c).second(preFilterB, preBIdentity), 2, c, hb1, hb2);
        V pp1, pp2;
        pushPullValues(ha1, hb1, ha2, hb2, supply, c, pp1, pp2);
        const V y = decimate(pp1, pp2, c);
        captureIdle(y);
        return -outputChain(y - idleOutput, c);
    }

    template <typename C>
    inline qelLane<T, C> process_pentode(qelLane<T, C> input, qelLane<T, C> inputB, qelLane<T, C> supply, C c) noexcept
    {
        return process_pentode_os(input, inputB, supply, c);
    }

    // Push-pull pair at the sample rate.
    template <typename C>
    inline qelLane<T, C> process_push_pull_sag(qelLane<T, C> input, qelLane<T, C> inputB, qelLane<T, C> supply,
                                               C c) noexcept
    {
        using V = qelLane<T, C>;
        const V a = secondOrder(preFilter, preIdentity, input, c);
        const V b = secondOrder(preFilterB, preBIdentity, inputB, c);
        V pp;
        pushPullValues(a, b, supply, c, pp);
        captureIdle(pp);
        return -outputChain(pp - idleOutput, c);
    }

    // Long-tailed-pair phase inverter: this stage's grid sees 0.157 (a - 2b)
    // and its output is scaled by 6.35; the partner's grid sees b - a. Without
    // a partner (makeLTPpair not called) outB is 0.
    template <typename C>
    inline void process_ltp(qelLane<T, C> inputA, qelLane<T, C> inputB, qelLane<T, C>& outA, qelLane<T, C>& outB,
                            qelLane<T, C> supply, C c) noexcept
    {
        using V = qelLane<T, C>;
        const V d = ((inputA - inputB) - inputB) * static_cast<T>(0.157f);
        const V e = inputB - inputA;
        if (ltpPartner == nullptr) {
            outA = static_cast<T>(6.35f) * process_plate_follower_sag_new2_os(d, supply, c);
            outB = V(T(0));
            return;
        }
        V a, b;
        plateFollowerPairOs(*this, d, *ltpPartner, e, supply, c, a, b);
        outA = static_cast<T>(6.35f) * a;
        outB = b;
    }

    // process_plate_follower_sag_new2_os of two independent stages, written
    // step by step side by side so that the processor overlaps them; each
    // stage's values are exactly its own call's.
    template <typename C>
    [[gnu::always_inline]] static inline void plateFollowerPairOs(qelcTube3& a, qelLane<T, C> inputA, qelcTube3& b,
                                                                  qelLane<T, C> inputB, qelLane<T, C> supply, C c,
                                                                  qelLane<T, C>& outA, qelLane<T, C>& outB) noexcept
    {
        using V = qelLane<T, C>;
        qelLinearRun<T, P, C> ga = a.gridRun(inputA, c);
        qelLinearRun<T, P, C> gb = b.gridRun(inputB, c);
        V ha1, ha2, hb1, hb2;
        a.interpolate(ga, 0, c, ha1, ha2);
        b.interpolate(gb, 0, c, hb1, hb2);
        const V pa1 = a.plateFollowerSubSample(ha1, supply, c);
        const V pb1 = b.plateFollowerSubSample(hb1, supply, c);
        const V pa2 = a.plateFollowerSubSample(ha2, supply, c);
        const V pb2 = b.plateFollowerSubSample(hb2, supply, c);
        outA = a.decimateToOutput(pa1, pa2, inputA, c);
        outB = b.decimateToOutput(pb1, pb2, inputB, c);
    }

    // Block path of the analysis views, channel 0, supply 1. A null buffer
    // designs the analysis high pass and feeds count samples of silence.
    // Runs on the GUI thread with the owner's processing suspended.
    void processSamples(T* samples, int count);

    // ---------------------------------------------------------------------
    // State. Public: owners write the per-sample steps into their own loops and
    // the tube editor reads lut, tableInputMin/Max, gridBiasRow0,
    // idleCurrentRow0 and stageGain.

    qelcAutoLut<kTablePoints, 2, T, P> lut;  // row 0 full supply, row 1 sagged
    TUBE_SET settings;                      // copy of the last applied record
    int currentRow = 0;                     // row being built; 2 after set-up
    T gridBias[2][2] = {{0, 0}, {0, 0}};     // [row][channel], bias plus biasAdjust
    Filter outputFilter;        // coupling high pass (single ended: 15 kHz low pass), carries the output gain
    Filter preFilter;           // character filter before the curve, with the headroom cut
    Filter preFilterB;          // the same for the second push-pull input
    Filter cathodeShelfFilter;  // low shelf at the cathode bypass corner
    Filter postFilter;          // inverse character filter after the curve
    Filter postFilterB;
    Filter cathodeBypassFilter, cathodeBypassFilter2x;  // bias-shift path low pass
    Filter millerFilter;                                // Miller low pass of the grid
    Filter dcBlockFilter, dcBlockFilter2x;              // 1 Hz high pass of the bias-shift path
    Filter biasShiftFilter, biasShiftFilter2x;          // dynamic bias low pass
    T upsampleHistory[3][2] = {{0, 0}, {0, 0}, {0, 0}};  // [signal][channel]: plate follower, push-pull A, B
    Filter upsampleFilter, downsampleFilter;
    bool idleOutputCaptured = false;
    T idleOutput = 0;             // DC reference removed before the output filter (the plate level)
    T biasShift[2] = {0, 0};      // per-channel grid offset from the previous sample (single ended)
    // Plate followers: the dynamic bias path's settled offset at idle and full
    // supply (found at set-up), and the grid offset from the previous sample
    // less it; the table frame sits at gridBias - biasOffset, so the offset's
    // remainder and the table positions keep signal scale.
    T biasOffset[2] = {0, 0};
    T gridShift[2] = {0, 0};
    int restSamples = 2205;       // quiet calls before a float plate follower rests (50 ms, set at set-up)
    int configuration = QEL_TUBE_PLATE_FOLLOWER;
    bool singleEnded = false;
    bool pushPull = false;
    T tableInputMin = 0;  // grid volts of table entry 0
    T tableInputMax = 0;
    bool disabled = false;
    T sampleRate = 44100;
    T clipInput[2] = {0, 0};      // per row, grid voltage where grid current starts
    T gridCurrentDivider = 0;
    qelcTube3* ltpPartner = nullptr;  // not owned
    T pentodeGain = 1;
    T attenuationGain = 1;
    bool triode = true, pentode = false;
    T plateVoltage = 0;       // V
    T idleCurrent = 0;        // A (1000 and 1001 mark "not computed")
    T idleCurrentRow0 = 0;    // A
    T gridBiasRow0 = 0;       // V, without biasAdjust
    T effectiveSupply = 0;    // V, of the row being built
    T clipLevel = 0;          // V (triode) or A (pentode), of the row being built
    Filter pairLowPass;
    T lineSlope[2] = {0, 0}, lineOffset[2] = {0, 0};  // per row, over table position
    T stageGain = 1, inverseStageGain = 1;
    T tableGain = 1, inverseTableGain = 1;  // steepest slope of row 0, output per grid volt
    T bypassDB = 0;          // dB, 0 or negative
    T bypassFrequency = 0;   // Hz
    T millerFrequency = -1;  // Hz, uncapped
    Filter analysisHighPass;  // 30 Hz high pass of the single-ended analysis view
    // The plate followers keep plate values relative to plateBase (the idle
    // plate level of row 0 at set-up), so that rounding works at signal scale.
    // process_triode's cathode path still sees the whole plate value: the
    // constant base runs through these twins of cathodeBypassFilter and
    // dcBlockFilter (same coefficients, own histories).
    T plateBase = 0;
    Filter cathodeBypassBaseFilter, dcBlockBaseFilter;
    // Likewise the dynamic bias path: the reference line's constant offset
    // from the idle plate runs through these twins of biasShiftFilter(2x).
    Filter biasShiftBaseFilter, biasShiftBaseFilter2x;

private:
    template <typename, int>
    friend class qelTriodeQuadRun;

    // Rest (float plate followers only). In silence float rounding keeps the
    // bias-shift loop, and the decimation low pass at its settled offset,
    // cycling by an ulp for ever. A channel whose grid input has stayed below
    // kRestInput, and whose output-chain input has stayed within a millionth
    // (of the idle plate level) of one value, for restSamples calls, rests: its
    // coupling high pass is fed the value it last saw, and decays to exact
    // zeros. Everything else runs on unchanged. Input at or above kRestInput,
    // or a value leaving the bound, wakes the channel: the high pass's input
    // history becomes the previous true value, so it sees the same steps as a
    // stage never at rest. Until a channel first rests its output is bit for
    // bit the plain form's.
    static constexpr bool kRests = std::is_same<T, float>::value;
    static constexpr T kRestInput = T(1e-6);  // grid volts
    struct Rest {
        int count = 0;
        bool on = false;
        T first = 0;  // value the quiet run started at
        T last = 0;   // previous true value
        T held = 0;   // value fed while resting
    };
    Rest rest[2];

    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> resting(qelLane<T, C> w, qelLane<T, C> input, C c) noexcept
    {
        if constexpr (!kRests) {
            (void)input;
            return w;
        } else {
            if constexpr (std::is_same<C, qelBoth>::value) {
                // Both channels playing and neither resting (restStep's first
                // branch on each): w passes as it is, without a trip through the lanes.
                const __m128 loud = _mm_cmpnlt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), input.v), _mm_set1_ps(kRestInput));
                if (__builtin_expect((_mm_movemask_ps(loud) & 3) == 3 && !rest[0].on && !rest[1].on, 1)) {
                    for (int ch = 0; ch < 2; ch++) {
                        rest[ch] = Rest();
                        rest[ch].first = rest[ch].last = w.lane(ch);
                    }
                    return w;
                }
            }
            return qelEachChannelOf(w, input, c, [this](T v, T x, int ch) { return restStep(v, x, ch); });
        }
    }

    T restStep(T w, T input, int ch) noexcept
    {
        Rest& r = rest[ch];
        const T bound = (std::abs(r.first) + std::abs(idleOutput)) * T(1e-6);
        if (!(std::abs(input) < kRestInput) || !(std::abs(w - r.first) <= bound)) {
            if (r.on) outputFilter.x1[ch] = r.last;
            r = Rest();
            r.first = r.last = w;
            return w;
        }
        r.last = w;
        if (!r.on && ++r.count >= restSamples) {
            r.on = true;
            r.held = w;
        }
        return r.on ? r.held : w;
    }

    // Plate-follower frame, derived at set-up (derivePlateFrame). The table
    // position of grid value h is the operating point's entry plus
    // biasFraction + (h - gridShift) * inverseStep, so the small part keeps
    // its precision; inside the table the position w (from the entry) lies in
    // [positionLow, positionHigh).
    int biasEntry[2][2] = {{0, 0}, {0, 0}};  // [row][channel]
    T biasFraction[2][2] = {{0, 0}, {0, 0}};
    T positionLow[2][2] = {{0, 0}, {0, 0}};
    T positionHigh[2][2] = {{0, 0}, {0, 0}};
    T lineAtBias[2][2] = {{0, 0}, {0, 0}};  // reference line at the operating point, less plateBase
    T lineFromRow0[2][2] = {{0, 0}, {0, 0}};  // lineAtBias less row 0's (0 for row 0)
    // A twin low pass fed a constant per channel; once at its fixed point its
    // value is held (the same value the step would give again, or one of two
    // values it toggles between by rounding).
    struct Held {
        T drive[2] = {0, 0};
        T value[2] = {0, 0};
        T twoBack[2] = {0, 0};
        bool settled[2] = {false, false};
    };
    Held biasShiftHeld, biasShiftHeld2x;
    static T heldStep(Filter& twin, Held& held, int ch) noexcept
    {
        if (held.settled[ch]) return held.value[ch];
        const T lastInput = twin.x1[ch], last = twin.y1[ch];
        const T y = twin.inline_process_1st(held.drive[ch], ch);
        // A fixed point, or rounding toggling between two neighbours.
        if ((y == last || y == held.twoBack[ch]) && lastInput == held.drive[ch]) {
            held.settled[ch] = true;
            held.value[ch] = y;
        }
        held.twoBack[ch] = last;
        return y;
    }
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> heldPart(Filter& twin, Held& held, C c) noexcept
    {
        if constexpr (std::is_same<C, qelBoth>::value) {
            if (held.settled[0] && held.settled[1]) return qelLane<T, C>::load(held.value);
            const T a = heldStep(twin, held, 0);
            const T b = heldStep(twin, held, 1);
            return qelLane<T, C>(a, b);
        } else {
            return heldStep(twin, held, static_cast<int>(c));
        }
    }
    T firstEntry[2] = {0, 0}, lastEntry[2] = {0, 0};  // per row, less plateBase
    // Per row, entry i of the table less plateBase and its rise to entry i + 1
    // side by side at [2i] and [2i + 1] (the last rise 0): the two differences
    // the interpolation forms, taken once at set-up in T, so a look-up rounds
    // exactly as it did forming them itself. steps[r] starts one pair into
    // rowSteps[r], whose first pair (zeros) is read only to be discarded.
    std::vector<T> rowSteps[2];
    const T* steps[2] = {nullptr, nullptr};
    // The float pair look-up's per-row constants in its lanes (rows 0, 0, 1, 1),
    // loaded whole instead of assembled per call.
    struct alignas(16) RowLanes {
        T clip[4] = {0, 0, 0, 0};
        T lineSlope[4] = {0, 0, 0, 0};
        T divider[4] = {0, 0, 0, 0};
        bool plainDivider = false;  // +0 or positive and finite: +0 times it is +0
    };
    RowLanes rowLanes;
    void deriveLookupForms();
    T idleRelative = 0;                      // idleOutput - plateBase
    bool baseSettled[2] = {false, false};    // the base's cathode twins give exact zeros from now on
    void derivePlateFrame();
    double settledBiasOffset(int channel) const;

    // The cathode path's answer to the constant base, per channel; exact zeros
    // once its twins sit at their fixed point.
    T baseFeedbackStep(int ch) noexcept
    {
        return baseStep(cathodeBypassBaseFilter, dcBlockBaseFilter, plateBase, baseSettled[ch], ch);
    }
    static T baseStep(Filter& lowPass, Filter& highPass, T base, bool& settled, int ch) noexcept
    {
        if (settled) return T(0);
        const T lastLow = lowPass.y1[ch];
        const T low = lowPass.inline_process_1st(base, ch);
        const T k = highPass.inline_process_1st(low, ch);
        // Same input and state again give the same low pass value, and the
        // high pass of two equal inputs from a zero output gives 0.
        if (k == T(0) && low == lastLow && lowPass.x1[ch] == base && highPass.fb1 == -highPass.fb0) settled = true;
        return k;
    }
    // k plus the base's answer. Once the twins are settled that answer is +0,
    // and k, a flushed filter output (never -0), is returned as it is: the
    // same value without the addition on the grid-shift loop.
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> withBaseFeedback(qelLane<T, C> k, C c) noexcept
    {
        if constexpr (std::is_same<C, qelBoth>::value) {
            if (__builtin_expect(baseSettled[0] && baseSettled[1], 1)) return k;
            const T a = baseFeedbackStep(0);
            const T b = baseFeedbackStep(1);
            return k + qelLane<T, C>(a, b);
        } else {
            if (__builtin_expect(baseSettled[c], 1)) return k;
            return k + baseFeedbackStep(static_cast<int>(c));
        }
    }

    // Row value at position w from the operating point's entry, less
    // plateBase; the same extrapolation beyond both ends as the table's.
    [[gnu::always_inline]] inline T rowValue(T w, int row, int ch) const noexcept
    {
        if (!(w >= positionLow[row][ch])) return firstEntry[row] + (w - positionLow[row][ch]) * lut.lowerSlope;
        if (w >= positionHigh[row][ch]) return lastEntry[row] + (w - positionHigh[row][ch]) * lut.upperSlope;
        int k = static_cast<int>(w);
        if (static_cast<T>(k) > w) --k;
        const T f = w - static_cast<T>(k);
        const T* s = steps[row] + 2 * (biasEntry[row][ch] + k);
        return s[0] + f * s[1];
    }

    // Whether a first-order filter is a high pass (fb1 == -fb0), and its pole's
    // distance from 1 (1 - fa1, also filled into a register).
    struct PoleForm {
        bool highPass = false;
        T distance = 0;
        qelFilled<T> filledDistance{};
        void take(const Filter& f) noexcept
        {
            highPass = f.fb1 == -f.fb0;
            distance = T(1) - f.fa1;
            filledDistance.fill(distance);
        }
    };
    PoleForm dcBlockForm, dcBlockForm2x;

    // The first-order step of a high pass (fb1 == -fb0) with its pole near 1,
    // taken as y1 + (fb0 (x - x1) - (1 - fa1) y1): the same value in exact
    // arithmetic, but the input's difference and the pole's distance from 1
    // keep their precision at low frequencies. Other designs take the plain step.
    // form is the filter's, taken at set-up (deriveLookupForms).
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> highPassStep(Filter& f, const PoleForm& form, qelLane<T, C> x,
                                                             C c) noexcept
    {
        using V = qelLane<T, C>;
        if (!form.highPass) return f.inline_process_1st(x, c);
        const V y1 = qelGet(f.y1, c);
        const V y = y1 + ((x - qelGet(f.x1, c)) * qelConstant<C>(f.fb0, f.filled.fb0) -
                          y1 * qelConstant<C>(form.distance, form.filledDistance));
        qelPut(f.y1, c, y);
        qelPut(f.x1, c, x);
        return y;
    }

    bool tubeConstantsUsable(const TUBE_SET& record) const;
    bool setupFromRecord(float rate, TUBE_SET* record);
    bool applied = false;  // what the last setup() answered
    void buildStage(float rate, TUBE_SET* record);
    // buildStage's steps, in its order.
    struct StageCircuit {
        T mu, rl, rp, rk;  // rl, rp, rk in kOhm
        bool unbypassed;
        T cathodeTerm;     // rk (mu + 1) without a cathode capacitor, else 0
        T gainEstimate;    // small-signal gain as the record stands
        T bypassedGain;    // the same with the cathode bypassed ...
        T unbypassedGain;  // ... and unbypassed
    };
    void takeRecord(T rate, TUBE_SET* record);
    StageCircuit stageCircuit() const;
    void setGainsAndTableRange(const StageCircuit& c);
    T softnessDecay() const;  // per-entry shrink of the rise above the clip level
    void buildTransferRows(const StageCircuit& c);
    void biasRow(int row, const StageCircuit& c);  // the idle point; the row scaled around it
    void softClipRow(int row, T decay);
    void fitReferenceLine(int row);
    void makeRowStraight(int row);  // a disabled stage's row
    void setupCouplingAndMillerFilters(T rate, const StageCircuit& c, T biasShiftTime);
    T setupCathodeBypass(T rate, const StageCircuit& c);  // answers the treble shelf's gain
    void resetRunState(T rate);
    void applyToneAndHeadroom(T rate, const StageCircuit& c, T shelfGain);
    void switchOutFilters();  // a disabled stage's filters
    bool stageFinite() const;
    void makeFinitePassThrough();

    // The grid chain and the output chain are each one linear run
    // (qelLinearRun): the filters step as they always did; in the 64-bit
    // engine the stage takes the run's one product and one sum.
    template <typename C>
    [[gnu::always_inline]] inline qelLinearRun<T, P, C> gridRun(qelLane<T, C> x, C c) noexcept
    {
        qelLinearRun<T, P, C> run(x, c);
        run.second(preFilter, preIdentity).first(cathodeShelfFilter, shelfIdentity).first(millerFilter, millerIdentity);
        return run;
    }
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> gridChain(qelLane<T, C> x, C c) noexcept
    {
        return gridRun(x, c).output();
    }

    // Filters whose design is the identity (a 0 dB character section at unit
    // gain, a pass-through) are skipped; their histories stay cleared.
    bool preIdentity = false, preBIdentity = false, postIdentity = false, shelfIdentity = false,
         millerIdentity = false;
    void refreshIdentities() noexcept;
    // Every second-order step of a stage (here, interpolate, decimate) adds its
    // input's product late: the stages of a chain each wait for the one before.
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> secondOrder(Filter& f, bool identity, qelLane<T, C> x, C c) noexcept
    {
        return identity ? x : f.inline_process_2nd_input_late(x, c);
    }
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> firstOrder(Filter& f, bool identity, qelLane<T, C> x, C c) noexcept
    {
        return identity ? x : f.inline_process_1st(x, c);
    }

    template <typename V>
    [[gnu::always_inline]] inline V lookupPosition(V u, int row) const noexcept
    {
        return lut.lookupAtPosition(u, row);
    }
    template <typename V>
    [[gnu::always_inline]] inline V lookup(V x, int row) const noexcept
    {
        return lookupPosition((x - lut.inputMin) * lut.inverseStep, row);
    }

    // Four float rowValue look-ups: lanes 0 and 1 in row lowRow, lanes 2 and 3
    // in row highRow, each lane with its entry and bounds; each lane as the
    // scalar form gives it. When every lane lies inside the table (the usual
    // case, a predicted branch) the floor takes no mask of the bounds and no
    // select.
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, float>::value>>
    [[gnu::always_inline]] inline __m128 rowValues4(__m128 w, __m128i entry, __m128 low, __m128 high, int lowRow,
                                                    int highRow) const noexcept
    {
        const __m128 notBelow = _mm_cmpge_ps(w, low);
        const __m128 notAbove = _mm_cmplt_ps(w, high);
        const __m128 inside = _mm_and_ps(notBelow, notAbove);
        if (__builtin_expect(_mm_movemask_ps(inside) == 15, 1)) {
            const __m128i truncated = _mm_cvttps_epi32(w);
            const __m128 t = _mm_cvtepi32_ps(truncated);
            // Truncation rounded a negative position up: the floor is one less.
            const __m128 up = _mm_cmpgt_ps(t, w);
            // w - floor as (w - t) + 1 where up, else + -0: w - t is exact (a
            // float less its truncation), so both round the one real number
            // w - floor, and the sign of a zero stays that of w - t. The
            // subtraction need not wait for up.
            const __m128 upOne =
                _mm_xor_ps(_mm_and_ps(up, _mm_set1_ps(-1.0f)), _mm_set1_ps(-0.0f));
            const __m128 f = _mm_add_ps(_mm_sub_ps(w, t), upOne);
            return besideRows4(f, up, _mm_add_epi32(entry, truncated), lowRow, highRow);
        }
        // Floor of the inside lanes (the others read entry 0 and are replaced).
        __m128i k = _mm_and_si128(_mm_cvttps_epi32(w), _mm_castps_si128(inside));
        const __m128 roundedUp = _mm_and_ps(_mm_cmpgt_ps(_mm_cvtepi32_ps(k), w), inside);
        k = _mm_add_epi32(k, _mm_castps_si128(roundedUp));
        const __m128 f = _mm_sub_ps(w, _mm_cvtepi32_ps(k));
        const __m128i index = _mm_and_si128(_mm_add_epi32(entry, k), _mm_castps_si128(inside));
        const __m128 within = withinRows4(f, index, lowRow, highRow);
        const __m128 below =
            _mm_add_ps(_mm_setr_ps(firstEntry[lowRow], firstEntry[lowRow], firstEntry[highRow], firstEntry[highRow]),
                       _mm_mul_ps(_mm_sub_ps(w, low), _mm_set1_ps(lut.lowerSlope)));
        const __m128 above =
            _mm_add_ps(_mm_setr_ps(lastEntry[lowRow], lastEntry[lowRow], lastEntry[highRow], lastEntry[highRow]),
                       _mm_mul_ps(_mm_sub_ps(w, high), _mm_set1_ps(lut.upperSlope)));
        const __m128 upper = _mm_or_ps(_mm_and_ps(notAbove, within), _mm_andnot_ps(notAbove, above));
        return _mm_or_ps(_mm_and_ps(notBelow, upper), _mm_andnot_ps(notBelow, below));
    }

    // The interpolation of rowValue at table entries index (lanes 0 and 1 in
    // row lowRow, 2 and 3 in highRow) with fractions f.
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, float>::value>>
    [[gnu::always_inline]] inline __m128 withinRows4(__m128 f, __m128i index, int lowRow, int highRow) const noexcept
    {
        alignas(16) int i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_add_epi32(index, index));
        const float* s0 = steps[lowRow];
        const float* s1 = steps[highRow];
        const auto pairAt = [](const float* p) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))); };
        // Lanes: value 0, value 1, rise 0, rise 1 (and the same for lanes 2 and 3).
        const __m128 vr01 = _mm_unpacklo_ps(pairAt(s0 + i[0]), pairAt(s0 + i[1]));
        const __m128 vr23 = _mm_unpacklo_ps(pairAt(s1 + i[2]), pairAt(s1 + i[3]));
        return _mm_add_ps(_mm_movelh_ps(vr01, vr23), _mm_mul_ps(f, _mm_movehl_ps(vr23, vr01)));
    }

    // withinRows4 at the truncated entries: each lane loads the entry before
    // its truncated one together with that one (one 16-byte load), and takes
    // the earlier where up is set (the floor one less). The load's address
    // waits only for the truncation, not for the floor's correction.
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, float>::value>>
    [[gnu::always_inline]] inline __m128 besideRows4(__m128 f, __m128 up, __m128i truncated, int lowRow,
                                                     int highRow) const noexcept
    {
        // Inside the table the truncated entry is 0..N-1, so the unsigned index is the entry.
        alignas(16) uint32_t i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), truncated);
        const float* s0 = steps[lowRow] - 2;
        const float* s1 = steps[highRow] - 2;
        // Lanes: value before, rise before, value at, rise at.
        const __m128 q0 = _mm_loadu_ps(s0 + 2 * static_cast<size_t>(i[0]));
        const __m128 q1 = _mm_loadu_ps(s0 + 2 * static_cast<size_t>(i[1]));
        const __m128 q2 = _mm_loadu_ps(s1 + 2 * static_cast<size_t>(i[2]));
        const __m128 q3 = _mm_loadu_ps(s1 + 2 * static_cast<size_t>(i[3]));
        // Lanes: value 0, value 1, rise 0, rise 1 (and the same for lanes 2 and 3).
        const __m128 up01 = _mm_movelh_ps(up, up);
        const __m128 up23 = _mm_movehl_ps(up, up);
        const __m128 vr01 = _mm_or_ps(_mm_and_ps(up01, _mm_unpacklo_ps(q0, q1)), _mm_andnot_ps(up01, _mm_unpackhi_ps(q0, q1)));
        const __m128 vr23 = _mm_or_ps(_mm_and_ps(up23, _mm_unpacklo_ps(q2, q3)), _mm_andnot_ps(up23, _mm_unpackhi_ps(q2, q3)));
        return _mm_add_ps(_mm_movelh_ps(vr01, vr23), _mm_mul_ps(f, _mm_movehl_ps(vr23, vr01)));
    }

    // Table value with the grid-current correction and the reference line,
    // both rows blended by supply: the value less plateBase, the line less
    // row 0's line at the operating point (lineAtBias[0]). In a float pair both
    // rows of both channels are looked up side by side in one register.
    template <typename C>
    [[gnu::always_inline]] inline void plateAndLine(qelLane<T, C> h, qelLane<T, C> supply, C c, qelLane<T, C>& plate,
                                                    qelLane<T, C>& line) const noexcept
    {
        using V = qelLane<T, C>;
        const V d = (h - qelGet(gridShift, c)) * lut.inverseStep;
        const V rest = T(1) - supply;
        if constexpr (std::is_same<C, qelBoth>::value && std::is_same<T, float>::value) {
            // Lanes: row 0 channel 0, row 0 channel 1, row 1 channel 0, row 1 channel 1.
            const __m128 hh = _mm_movelh_ps(h.v, h.v);
            const __m128 dd = _mm_movelh_ps(d.v, d.v);
            const __m128 table = rowValues4(_mm_add_ps(_mm_loadu_ps(&biasFraction[0][0]), dd),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&biasEntry[0][0])),
                                            _mm_loadu_ps(&positionLow[0][0]), _mm_loadu_ps(&positionHigh[0][0]), 0, 1);
            const __m128 clip = _mm_load_ps(rowLanes.clip);
            const __m128 over = _mm_cmpgt_ps(hh, clip);
            // No lane past its row's grid-current point (the usual case, a
            // predicted branch that waits only for h): the correction is +0
            // times a divider that is not negative, and the table value less
            // it is that value itself.
            __m128 value = table;
            if (__builtin_expect(!rowLanes.plainDivider || _mm_movemask_ps(over) != 0, 0)) {
                const __m128 e = _mm_and_ps(over, _mm_sub_ps(hh, clip));
                value = _mm_sub_ps(table, _mm_mul_ps(e, _mm_load_ps(rowLanes.divider)));
            }
            const __m128 weight = _mm_movelh_ps(supply.v, rest.v);
            const __m128 lineAt =
                _mm_add_ps(_mm_mul_ps(_mm_load_ps(rowLanes.lineSlope), dd), _mm_loadu_ps(&lineFromRow0[0][0]));
            // Both row sums in one addition; lanes: the plate of both channels, then the line's.
            const __m128 pv = _mm_mul_ps(value, weight);
            const __m128 lv = _mm_mul_ps(lineAt, weight);
            const __m128 sums = _mm_add_ps(_mm_movelh_ps(pv, lv), _mm_movehl_ps(lv, pv));
            plate = V(sums);
            line = V(_mm_movehl_ps(sums, sums));
        } else {
            const V zero(T(0));
            const V e0 = qelIfGreater(h, V(clipInput[0]), h - clipInput[0], zero);
            const V e1 = qelIfGreater(h, V(clipInput[1]), h - clipInput[1], zero);
            const V value0 = rowValues(qelGet(biasFraction[0], c) + d, 0, c) - e0 * gridCurrentDivider;
            const V value1 = rowValues(qelGet(biasFraction[1], c) + d, 1, c) - e1 * gridCurrentDivider;
            plate = value0 * supply + value1 * rest;
            line = (lineSlope[0] * d + qelGet(lineFromRow0[0], c)) * supply +
                   (lineSlope[1] * d + qelGet(lineFromRow0[1], c)) * rest;
        }
    }

    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> rowValues(qelLane<T, C> w, int row, C c) const noexcept
    {
        if constexpr (std::is_same<C, qelBoth>::value)
            return qelLane<T, C>(rowValue(w.lane(0), row, 0), rowValue(w.lane(1), row, 1));
        else
            return rowValue(w, row, static_cast<int>(c));
    }

    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> plateFollowerSubSample(qelLane<T, C> h, qelLane<T, C> supply,
                                                                       C c) noexcept
    {
        using V = qelLane<T, C>;
        V plate, line;
        plateAndLine(h, supply, c, plate, line);
        // The grid shift the next sub-sample reads, k - s below, is linear in
        // plate: in the 64-bit engine one product and one sum from it (as
        // qelLinearRun), its other terms formed from the filters' states and
        // the line, which come before the plate value. The filters take their
        // plain steps.
        Filter& bias = biasShiftFilter2x;
        Filter& low = cathodeBypassFilter2x;
        Filter& high = dcBlockFilter2x;
        const V biasGain = qelConstant<C>(bias.fb0, bias.filled.fb0) * V(inverseStageGain);
        const V biasKnown = qelConstant<C>(bias.fb1, bias.filled.fb1) * qelGet(bias.x1, c) +
                            qelConstant<C>(bias.fa1, bias.filled.fa1) * qelGet(bias.y1, c);
        const V lowGain = qelConstant<C>(low.fb0, low.filled.fb0);
        const V lowKnown = qelConstant<C>(low.fb1, low.filled.fb1) * qelGet(low.x1, c) +
                           qelConstant<C>(low.fa1, low.filled.fa1) * qelGet(low.y1, c);
        const V highGain = qelConstant<C>(high.fb0, high.filled.fb0);
        const V highKnown =
            dcBlockForm2x.highPass
                ? qelGet(high.y1, c) - (qelGet(high.x1, c) * highGain +
                                        qelGet(high.y1, c) * qelConstant<C>(dcBlockForm2x.distance, dcBlockForm2x.filledDistance))
                : qelConstant<C>(high.fb1, high.filled.fb1) * qelGet(high.x1, c) +
                      qelConstant<C>(high.fa1, high.filled.fa1) * qelGet(high.y1, c);
        const V fixed = heldPart(biasShiftBaseFilter2x, biasShiftHeld2x, c) + qelGet(biasOffset, c);
        const V s = bias.inline_process_1st((plate - line) * inverseStageGain, c) + fixed;
        capturePlateIdle(plate);
        const V idle(idleRelative);
        const V w = plate - idle;
        const V k = highPassStep(high, dcBlockForm2x, low.inline_process_1st(w, c), c);
        if constexpr (qelLinearRun<T, P, C>::kFused) {  // the 64-bit engine
            const V known =
                (highGain * (lowKnown - lowGain * idle) + highKnown) - ((biasKnown - biasGain * line) + fixed);
            qelPut(gridShift, c, (highGain * lowGain - biasGain) * plate + known);
        } else {
            qelPut(gridShift, c, k - s);
        }
        return -w;
    }

    // Both halves of a push-pull pair on the same rows and biases: the
    // difference of their table values (the plateBase parts cancel).
    template <typename C>
    inline qelLane<T, C> pushPullValue(qelLane<T, C> a, qelLane<T, C> b, qelLane<T, C> supply, C c) const noexcept
    {
        using V = qelLane<T, C>;
        const V da = a * lut.inverseStep;
        const V db = b * lut.inverseStep;
        if constexpr (std::is_same<C, qelBoth>::value && std::is_same<T, float>::value) {
            // Per row, lanes: input a of both channels, then input b.
            const __m128 d = _mm_movelh_ps(da.v, db.v);
            const auto both = [](const float* p) { return qelPairF::load(p).v; };
            const __m128 f0 = both(biasFraction[0]), f1 = both(biasFraction[1]);
            const __m128i e0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&biasEntry[0][0]));
            const __m128i e1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&biasEntry[1][0]));
            const __m128 lo0 = both(positionLow[0]), lo1 = both(positionLow[1]);
            const __m128 hi0 = both(positionHigh[0]), hi1 = both(positionHigh[1]);
            const __m128 v0 = rowValues4(_mm_add_ps(_mm_movelh_ps(f0, f0), d), _mm_unpacklo_epi64(e0, e0),
                                         _mm_movelh_ps(lo0, lo0), _mm_movelh_ps(hi0, hi0), 0, 0);
            const __m128 v1 = rowValues4(_mm_add_ps(_mm_movelh_ps(f1, f1), d), _mm_unpacklo_epi64(e1, e1),
                                         _mm_movelh_ps(lo1, lo1), _mm_movelh_ps(hi1, hi1), 1, 1);
            const V full(_mm_movelh_ps(_mm_sub_ps(v0, _mm_movehl_ps(v0, v0)), _mm_setzero_ps()));
            const V sagged(_mm_movelh_ps(_mm_sub_ps(v1, _mm_movehl_ps(v1, v1)), _mm_setzero_ps()));
            return full * supply + sagged * (T(1) - supply);
        } else {
            const V f0 = qelGet(biasFraction[0], c), f1 = qelGet(biasFraction[1], c);
            const V full = rowValues(f0 + da, 0, c) - rowValues(f0 + db, 0, c);
            const V sagged = rowValues(f1 + da, 1, c) - rowValues(f1 + db, 1, c);
            return full * supply + sagged * (T(1) - supply);
        }
    }

    // pushPullValue of a1 and b1 into p1, and of a2 and b2 into p2; both
    // channels of a double stage in AVX registers where widePushPull is set.
    template <typename C>
    [[gnu::always_inline]] inline void pushPullValues(qelLane<T, C> a1, qelLane<T, C> b1, qelLane<T, C> a2,
                                                      qelLane<T, C> b2, qelLane<T, C> supply, C c, qelLane<T, C>& p1,
                                                      qelLane<T, C>& p2) const noexcept
    {
        if constexpr (kWidePushPull<C>) {
            if (widePushPull) {
                const qelPairD a[2] = {a1, a2}, b[2] = {b1, b2};
                qelPairD p[2];
                widePushPullValues<2>(a, b, supply, p);
                p1 = p[0];
                p2 = p[1];
                return;
            }
        }
        p1 = pushPullValue(a1, b1, supply, c);
        p2 = pushPullValue(a2, b2, supply, c);
    }
    template <typename C>
    [[gnu::always_inline]] inline void pushPullValues(qelLane<T, C> a, qelLane<T, C> b, qelLane<T, C> supply, C c,
                                                      qelLane<T, C>& p) const noexcept
    {
        if constexpr (kWidePushPull<C>) {
            if (widePushPull) return widePushPullValues<1>(&a, &b, supply, &p);
        }
        p = pushPullValue(a, b, supply, c);
    }
    // The AVX2 look-up serves both channels of a double stage (one channel
    // alone runs faster in the scalar form).
    template <typename C>
    static constexpr bool kWidePushPull = std::is_same<T, double>::value && std::is_same<C, qelBoth>::value;
    // pushPullValue of a[j] and b[j] into out[j] for j below n.
    template <int n>
    [[gnu::always_inline]] inline void widePushPullValues(const qelPairD* a, const qelPairD* b, qelPairD supply,
                                                          qelPairD* out) const noexcept
    {
        alignas(16) double d[4 * n], o[2 * n];
        for (int j = 0; j < n; ++j) {
            (a[j] * static_cast<double>(lut.inverseStep)).store(d + 4 * j);
            (b[j] * static_cast<double>(lut.inverseStep)).store(d + 4 * j + 2);
        }
        qelPushPullPairAvx2(pushPullLanes, d, n, supply.v, o);
        for (int j = 0; j < n; ++j) out[j] = qelPairD::load(o + 2 * j);
    }

    // The first value after a set-up becomes the idle reference (channel 0's
    // when both run: it is the one a channel-after-channel run sees first).
    inline void captureIdle(T w) noexcept
    {
        if (!idleOutputCaptured) {
            idleOutput = w;
            idleOutputCaptured = true;
        }
    }
    // The same for a plate follower's value less plateBase.
    inline void capturePlateIdle(T w) noexcept
    {
        if (!idleOutputCaptured) {
            idleRelative = w;
            idleOutput = plateBase + w;
            idleOutputCaptured = true;
        }
    }
    inline void capturePlateIdle(qelPair<T> w) noexcept
    {
        if (!idleOutputCaptured) capturePlateIdle(w.lane(0));
    }
    inline void captureIdle(qelPair<T> w) noexcept
    {
        if (!idleOutputCaptured) captureIdle(w.lane(0));
    }

    template <typename C>
    inline qelLane<T, C> outputChain(qelLane<T, C> w, C c) noexcept
    {
        // The coupling high pass from its input's difference: a settled offset
        // (a double stage in silence) cancels exactly.
        qelLinearRun<T, P, C> run(w, c);
        run.firstFromDifference(outputFilter).second(postFilter, postIdentity);
        return run.output();
    }

    // The output of a plate follower at twice the rate from its sub-samples.
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> decimateToOutput(qelLane<T, C> p1, qelLane<T, C> p2,
                                                                 qelLane<T, C> input, C c) noexcept
    {
        return outputChain(resting(decimate(p1, p2, c), input, c), c);
    }

    // The interpolation of the value of run, w (its plain steps' value, which
    // the interpolation filter and the history keep), into the sub-samples
    // h1 = filter((previous w + w) / 2) and h2 = filter(w): h1 continues run
    // (its one product and one sum), h2 is the filter's plain step.
    template <typename C>
    [[gnu::always_inline]] inline void interpolate(qelLinearRun<T, P, C> run, int slot, C c, qelLane<T, C>& h1,
                                                   qelLane<T, C>& h2) noexcept
    {
        const qelLane<T, C> w = run.stepped();
        run.add(qelGet(upsampleHistory[slot], c)).scale(T(0.5));
        qelPut(upsampleHistory[slot], c, w);
        h1 = run.second(upsampleFilter).output();
        h2 = upsampleFilter.inline_process_2nd_input_late(w, c);
    }

    template <typename C>
    inline qelLane<T, C> decimate(qelLane<T, C> p1, qelLane<T, C> p2, C c) noexcept
    {
        const qelLane<T, C> d1 = downsampleFilter.inline_process_2nd_input_late(p1, c);
        const qelLane<T, C> d2 = downsampleFilter.inline_process_2nd_input_late(p2, c);
        return (d1 + d2) * T(0.5);
    }

    // The AVX2 push-pull look-up's frame (double stages), derived with the steps.
    struct NoLanes {};
    std::conditional_t<std::is_same<T, double>::value, qelPushPullLanes, NoLanes> pushPullLanes{};
    void derivePushPullLanes();

public:
    // The double push-pull look-up in AVX registers (where the processor has
    // AVX2); the SSE2 and scalar forms when cleared. Both give the same bits.
    bool widePushPull = qelTriodeQuadHasAvx2();
};

extern template class qelcTube3<float, 0>;
extern template class qelcTube3<double, 1>;
