/*
 * Moves a filter along a sweep position kept for each channel. Control changes come in through the
 * parameter table: a new frequency, Q or type refills the coefficient tables, and a new mode
 * resets the positions and passes on that mode's amount. Audio goes from processSamples to a
 * paired run when both channels have data and to a single-channel run otherwise. Both kinds of run
 * advance the same positions, directions and filter memories, so blocks of either kind can follow
 * each other. OnPrepare has to come before audio, since it designs the envelope filter and fills
 * the tables for the current sample rate.
 */
#include "product/modules/modulation/wah.h"

#include "primitives/qelFilter/qelFilterRun.h"

#include <algorithm>
#include <cmath>

// All four amounts are filled in, so each mode has its own starting value when it is first chosen.
// A mix of 100 becomes wetGain 1 and dryGain 0, and overtones of 0 select the loops that leave out
// the overtone filter.
void qvWahFactorySettings(PRESET_WAH& r)
{
    r.minFrequency = 200.0f;
    r.minQ = 1.5f;
    r.maxFrequency = 1500.0f;
    r.maxQ = 1.6f;
    r.mode = 0;
    r.filterType = 0;
    r.bpmAmount = 2.0f;
    r.midiPosition = 0.0f;
    r.smartAmount = 2.0f;
    r.autoAmount = 7.0f;
    r.overtones = 0.0f;
    r.mixPercent = 100.0f;
}

namespace {
template <typename T>
inline T biquad(const qvBiquadCoefficients<T>& k, T x, T* s) noexcept
{
    // There is no division by a leading denominator coefficient, so designs must arrive
    // normalised. The older memories are overwritten first: storing x in s[0] before s[0] has
    // moved to s[1] would lose a sample of history.
    const T y = k.b0 * x + k.b1 * s[0] + k.b2 * s[1] - k.a1 * s[2] - k.a2 * s[3];
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y;
    return y;
}

template <typename T, int Q>
qvBiquadCoefficients<T> coefficientsOf(const qelcGenfilter<T, Q>& f) noexcept
{
    // The values fill the struct by position, so their order must stay that of its members.
    return {f.nb0, f.nb1, f.nb2, f.na1, f.na2};
}

// Moves p toward goal by at most one pedal step.
template <typename T>
inline T stepToward(T p, T goal) noexcept
{
    // The step is per sample, so a travel from 0 to 1 takes about 2000 samples and a jump of the
    // goal becomes a glide. Within one step of the goal p stays where it is, which is at most half
    // a table entry away. A NaN goal fails both comparisons and leaves p unchanged.
    const T step = T(0.0005);
    if (goal > p + step) return p + step;
    if (goal < p - step) return p - step;
    return p;
}

// Triangle sweep: reverses at 0 and at 1.
template <typename T>
inline T bounce(T p, T& direction) noexcept
{
    // Landing exactly on a limit also turns the sweep round. An overshoot is cut off, not
    // mirrored: 1.00001 becomes 1 with direction -1.
    if (p <= T(0)) {
        direction = T(1);
        p = T(0);
    }
    if (p >= T(1)) {
        direction = T(-1);
        p = T(1);
    }
    return p;
}
}  // namespace

// Steps one swept and one overtone setting through the table and stores the design at each stop,
// so the audio loops only look coefficients up. With 200 and 1500 Hz the step is 1.3 Hz; entry 0
// sits on the minimum, so the last entry lies one step short of the maximum, near 1498.7 Hz.
template <typename T, int Q>
void wah<T, Q>::calculateCF() noexcept
{
    const PRESET_WAH& r = this->record;
    // A Q setting q becomes 1 + 0.9 q: 1.5 gives 2.35 and 1.6 gives 2.44. Band pass takes a
    // quarter of that, about 0.59 and 0.61, and the overtone filter inherits whichever result
    // applies.
    T q0 = T(1) + T(0.9f) * static_cast<T>(float(r.minQ));
    T q1 = T(1) + T(0.9f) * static_cast<T>(float(r.maxQ));
    int type = QEL_GF_NONE;
    float outputDb = -3.0f;
    switch (static_cast<int32_t>(r.filterType)) {
    case 0: type = QEL_GF_LP; break;
    case 1:
        type = QEL_GF_BP;
        outputDb = 0.0f;
        q0 *= T(0.25);
        q1 *= T(0.25);
        break;
    case 2: type = QEL_GF_HP; break;
    // An unknown type keeps QEL_GF_NONE and -3 dB, and the tables are still filled.
    default: break;
    }
    const float minHz = r.minFrequency, maxHz = r.maxFrequency;
    GENFILTER_SET swept;
    swept.frequency = minHz;
    swept.q = static_cast<float>(q0);
    swept.gainDb = outputDb;
    swept.type = type;
    GENFILTER_SET overtone;
    // The overtone band pass stays an octave above the swept filter because both its start and its
    // step are doubled: at entry 500 of the factory sweep the two sit at 1700 and 850 Hz.
    overtone.frequency = 2.0f * minHz;
    overtone.q = static_cast<float>(q0);
    overtone.gainDb = -3.0f;
    overtone.type = QEL_GF_BP;
    const float df = (maxHz - minHz) / 1000.0f;
    const float dq = static_cast<float>((q1 - q0) / T(1000));
    const T rate = static_cast<T>(this->getSampleRate());
    for (int i = 0; i < kTableSize; ++i) {
        sweptDesign.sampleRate = rate;
        sweptDesign.set(&swept);
        overtoneDesign.sampleRate = rate;
        overtoneDesign.set(&overtone);
        sweptTable[i] = coefficientsOf(sweptDesign);
        overtoneTable[i] = coefficientsOf(overtoneDesign);
        const qvBiquadCoefficients<T>* both[2] = {&sweptTable[i], &overtoneTable[i]};
        // The doubled tables must be rewritten together with the plain ones, because runPair reads
        // one or the other depending on whether the channels move together, and both have to give
        // the same sound.
        T(*twice[2])[5][2] = {&sweptTwice[i], &overtoneTwice[i]};
        for (int t = 0; t < 2; ++t) {
            const T values[5] = {both[t]->b0, both[t]->b1, both[t]->b2, both[t]->a1, both[t]->a2};
            for (int j = 0; j < 5; ++j) (*twice[t])[j][0] = (*twice[t])[j][1] = values[j];
        }
        swept.frequency = float(swept.frequency) + df;
        overtone.frequency = float(overtone.frequency) + 2.0f * df;
        swept.q = float(swept.q) + dq;
        overtone.q = float(overtone.q) + dq;
    }
}

template <typename T, int Q>
qvParamTable<wah<T, Q>> wah<T, Q>::paramTable()
{
    using M = wah<T, Q>;
    using P = qvParams<M>;
    using Id = qvWahId;
    // The new value is ignored because calculateCF reads the record, which must therefore already
    // hold it when this action runs.
    const auto redesign = [](M& m, float) { m.calculateCF(); };
    // Each mode keeps its own amount: the amount ids store into the current mode's field.
    const auto amountField = [](const PRESET_WAH& r) {
        // The mode is read at the time of the call, so one id reaches bpmAmount in mode 0 and
        // autoAmount in mode 3. Any other mode yields no field.
        switch (static_cast<int32_t>(r.mode)) {
        case 0: return qvFields(offsetof(PRESET_WAH, bpmAmount));
        case 1: return qvFields(offsetof(PRESET_WAH, midiPosition));
        case 2: return qvFields(offsetof(PRESET_WAH, smartAmount));
        case 3: return qvFields(offsetof(PRESET_WAH, autoAmount));
        default: return qvFields();
        }
    };
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::MinFrequency, offsetof(PRESET_WAH, minFrequency), redesign),
        P::floatParam(Id::MinQ, offsetof(PRESET_WAH, minQ), redesign),
        P::intParam(Id::FilterType, offsetof(PRESET_WAH, filterType), [](M& m, int) { m.calculateCF(); }),
        P::floatParam(Id::MaxFrequency, offsetof(PRESET_WAH, maxFrequency), redesign),
        P::floatParam(Id::MaxQ, offsetof(PRESET_WAH, maxQ), redesign),
        P::floatParam({Id::Mix, Id::PedalMix}, offsetof(PRESET_WAH, mixPercent),
                      [](M& m, float v) {
                          // Deriving the dry gain from the wet one keeps their sum at 1: a mix of
                          // 75 gives 0.75 and 0.25.
                          m.wetGain = static_cast<T>(v) * T(0.01);
                          m.dryGain = T(1) - m.wetGain;
                      }).smoothed(),
        P::floatParam(Id::Overtones, offsetof(PRESET_WAH, overtones),
                      [](M& m, float v) { m.overtoneAmount = static_cast<T>(v) * T(0.1); }).smoothed(),
        // The four sweep modes of the panel.
        P::intParam(Id::Mode, offsetof(PRESET_WAH, mode), [](M& m, int mode) { m.changeMode(mode); }).range(0, 3),
        P::floatParam({Id::Amount, Id::PedalAmount}, +amountField, [](M& m, float v) { m.setAmount(v); }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
void wah<T, Q>::changeMode(int m)
{
    const PRESET_WAH& r = this->record;
    switch (m) {
    case 0:
    case 2:
        direction[0] = direction[1] = T(1);
        position[0] = position[1] = T(0);
        break;
    // The pedal position is taken over at once, without the glide of stepToward: a setting of 5
    // starts at 0.5.
    case 1: position[0] = position[1] = static_cast<T>(float(r.midiPosition)) * T(0.1); break;
    case 3: position[0] = position[1] = T(0); break;
    // An unknown mode leaves the positions alone and sends no amount.
    default: return;
    }
    // Each mode turns its amount into a different member, so the stored amount has to pass through
    // setAmount again; otherwise the new mode would run on whatever its member last held.
    this->replayParams({qvWahId::Amount});
}

template <typename T, int Q>
void wah<T, Q>::setAmount(float v) noexcept
{
    const T rate = static_cast<T>(this->getSampleRate());
    switch (static_cast<int32_t>(this->record.mode)) {
    // The added 0.1 keeps the sweep moving at amount 0, and 44100 / rate keeps its duration the
    // same at every sample rate. Amount 2 at 44100 Hz gives 0.000021 per sample, so going from 0
    // to 1 takes about 47600 samples, a little over a second.
    case 0: bpmStep = (static_cast<T>(v) + T(0.1)) * T(0.00001) * T(44100) / rate; break;
    case 1: midiTarget = static_cast<T>(v) * T(0.1); break;
    case 2: smartSensitivity = static_cast<T>(v) * T(0.0001) * T(44100) / rate; break;
    // This factor yields a goal and not a speed, so it needs no rate scaling: amount 7 gives 28,
    // and a level of 0.02 then aims at position 0.56.
    case 3: autoSensitivity = static_cast<T>(v) * T(4); break;
    default: break;
    }
}

template <typename T, int Q>
void wah<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->rebuildAfterBlowUp([this] {
        // One range covers all eight memories, four per channel. A non-finite value left in y1 or
        // y2 would feed back into every later sample.
        std::fill(&sweptState[0][0], &sweptState[0][0] + 8, T(0));
        std::fill(&overtoneState[0][0], &overtoneState[0][0] + 8, T(0));
        envelope.resetHistory();
    });
    // Replaying Mode leads through changeMode to setAmount, so the rate-dependent steps are
    // recomputed without listing Amount here.
    this->replayParams({qvWahId::Overtones, qvWahId::Mode, qvWahId::PedalMix});
    envelope.setupLP(static_cast<T>(this->getSampleRate()), T(10), T(0.5));
    calculateCF();
}

// One channel's block for mode M, with or without the overtone path: the
// position, the direction and every filter memory live in locals (registers)
// for the block, the mode's choice is made once.
template <typename T, int Q>
template <int M, bool Overtones>
bool wah<T, Q>::runChannel(T* d, int count, int c) noexcept
{
    bool blownUp = false;
    T p = position[c];
    T dir = direction[c];
    T swept[4], overtone[4];
    std::copy_n(sweptState[c], 4, swept);
    // These memories are copied in and out even when the overtone path is off; they come back
    // unchanged, and the filter resumes from them when overtones return.
    std::copy_n(overtoneState[c], 4, overtone);
    qelFilterRun<T, Q, int> follower(envelope, c);
    for (int i = 0; i < count; ++i) {
        const T x = d[i];
        if constexpr (M == 0) {
            p = bounce(p + bpmStep * dir, dir);
        } else if constexpr (M == 1) {
            p = stepToward(p, midiTarget);
        } else if constexpr (M == 2) {
            // The envelope sets the speed of the triangle, so silence stops the sweep, apart from
            // the factor 0.99999 that lets the position sink slowly toward 0.
            const T e = follower.step1st(std::fabs(x));
            p = bounce(p + smartSensitivity * e * dir, dir) * T(0.99999);
        } else {
            const T a = std::fabs(x);
            const T e = follower.step2nd(a);
            // Taking the larger of the smoothed and the momentary level lets the goal rise at once
            // and fall with the filter.
            p = stepToward(p, (e > a ? e : a) * autoSensitivity);
        }
        const T u = T(1000) * p;
        // The limits are tested before the conversion because a loud signal in mode 3 can carry p
        // beyond 1: p = 1.2 gives u = 1200 and entry 999. NaN fails both tests and lands on entry
        // 0.
        const int k = u >= T(kTableSize - 1) ? kTableSize - 1 : (u > T(0) ? static_cast<int>(u) : 0);
        const T y = biquad(sweptTable[k], x, swept);
        T o = 0;
        if constexpr (Overtones) o = std::atan(T(15) * biquad(overtoneTable[k], x, overtone));
        d[i] = qvCheckedOutput(x * dryGain + (y + o * overtoneAmount) * wetGain, blownUp);
    }
    position[c] = p;
    direction[c] = dir;
    std::copy_n(swept, 4, sweptState[c]);
    std::copy_n(overtone, 4, overtoneState[c]);
    return blownUp;
}

template <typename T, int Q>
template <int M>
bool wah<T, Q>::runChannelIn(T* d, int count, int c) noexcept
{
    return overtoneAmount != T(0) ? runChannel<M, true>(d, count, c) : runChannel<M, false>(d, count, c);
}

namespace {
// Table entries k0 and k1 side by side: lane c holds channel c's entry.
template <typename T>
struct qvBiquadPair {
    qelPair<T> b0, b1, b2, a1, a2;
};

template <typename T>
inline qvBiquadPair<T> pairOf(const qvBiquadCoefficients<T>& a, const qvBiquadCoefficients<T>& b) noexcept
{
    static_assert(sizeof(qvBiquadCoefficients<T>) == 5 * sizeof(T), "five adjacent coefficients");
    qelPair<T> k[5];
    qelPairsOfFive(&a.b0, &b.b0, k);
    return {k[0], k[1], k[2], k[3], k[4]};
}

// A biquad of both channels with its memories in registers: the scalar step's
// operations in its order.
template <typename T>
struct qvBiquadRun {
    using V = qelPair<T>;
    V x1, x2, y1, y2;
    qvBiquadRun(const T (&left)[4], const T (&right)[4]) noexcept
        : x1(left[0], right[0]), x2(left[1], right[1]), y1(left[2], right[2]), y2(left[3], right[3])
    {
    }
    [[gnu::always_inline]] inline V step(const qvBiquadPair<T>& k, V x) noexcept
    {
        const V y = (((k.b0 * x + k.b1 * x1) + k.b2 * x2) - k.a1 * y1) - k.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void store(T (&left)[4], T (&right)[4]) const noexcept
    {
        const V all[4] = {x1, x2, y1, y2};
        for (int j = 0; j < 4; ++j) {
            left[j] = all[j].lane(0);
            right[j] = all[j].lane(1);
        }
    }
};

// An entry of a table kept twice over: each coefficient already in both lanes.
template <typename T>
inline qvBiquadPair<T> pairOf(const T (&k)[5][2]) noexcept
{
    using V = qelPair<T>;
    return {V::load(k[0]), V::load(k[1]), V::load(k[2]), V::load(k[3]), V::load(k[4])};
}

template <typename T>
inline int tableIndex(T p) noexcept
{
    // Has to pick the same entry as the expression in runChannel. The 999 is kTableSize - 1
    // written out, so a new table size must be carried over to here.
    const T u = T(1000) * p;
    return u >= T(999) ? 999 : (u > T(0) ? static_cast<int>(u) : 0);
}
}  // namespace

// runChannel on both channels at once: each channel's position moves as its
// own, the two filters run side by side in one register (each lane with its
// channel's table entry), so every sample rounds as in the one-channel loop.
template <typename T, int Q>
template <int M, bool Overtones, bool Lockstep>
bool wah<T, Q>::runPair(T* d0, T* d1, int count) noexcept
{
    using V = qelPair<T>;
    bool blownUp = false;
    T p0 = position[0], p1 = position[1];
    T dir0 = direction[0], dir1 = direction[1];
    const T step = bpmStep, target = midiTarget, smart = smartSensitivity, autoGain = autoSensitivity;
    const V dry = V::broadcast(dryGain), wet = V::broadcast(wetGain), amount = V::broadcast(overtoneAmount);
    qvBiquadRun<T> swept(sweptState[0], sweptState[1]), overtone(overtoneState[0], overtoneState[1]);
    qelFilterRun<T, Q, qelBoth> follower(envelope, qelBoth());
    for (int i = 0; i < count; ++i) {
        const V x(d0[i], d1[i]);
        if constexpr (M == 0) {
            p0 = bounce(p0 + step * dir0, dir0);
            if constexpr (!Lockstep) p1 = bounce(p1 + step * dir1, dir1);
        } else if constexpr (M == 1) {
            p0 = stepToward(p0, target);
            if constexpr (!Lockstep) p1 = stepToward(p1, target);
        } else if constexpr (M == 2) {
            const V e = follower.step1st(qelAbs(x));
            p0 = bounce(p0 + smart * e.lane(0) * dir0, dir0) * T(0.99999);
            p1 = bounce(p1 + smart * e.lane(1) * dir1, dir1) * T(0.99999);
        } else {
            const V a = qelAbs(x);
            const V e = follower.step2nd(a);
            const V goal = qelIfGreater(e, a, e, a) * autoGain;
            p0 = stepToward(p0, goal.lane(0));
            p1 = stepToward(p1, goal.lane(1));
        }
        const int k0 = tableIndex(p0), k1 = Lockstep ? k0 : tableIndex(p1);
        const V y = swept.step(Lockstep ? pairOf(sweptTwice[k0]) : pairOf(sweptTable[k0], sweptTable[k1]), x);
        V o(T(0));
        if constexpr (Overtones) {
            const V z =
                overtone.step(Lockstep ? pairOf(overtoneTwice[k0]) : pairOf(overtoneTable[k0], overtoneTable[k1]), x);
            // The arctangent is taken lane by lane with the scalar function, as runChannel does,
            // and bounds each overtone sample to about 1.57 before the amount scales it.
            o = V(std::atan(T(15) * z.lane(0)), std::atan(T(15) * z.lane(1)));
        }
        const V out = qvCheckedOutput(x * dry + (y + o * amount) * wet, blownUp);
        d0[i] = out.lane(0);
        d1[i] = out.lane(1);
    }
    // The lockstep loop moves only channel 0's position, so channel 1 takes over the result here;
    // otherwise the next block would find the two apart.
    if constexpr (Lockstep) {
        p1 = p0;
        dir1 = dir0;
    }
    position[0] = p0;
    position[1] = p1;
    direction[0] = dir0;
    direction[1] = dir1;
    swept.store(sweptState[0], sweptState[1]);
    overtone.store(overtoneState[0], overtoneState[1]);
    return blownUp;
}

// Equality is tested for each block because the channels can part: a mono block advances channel 0
// alone, and modes 2 and 3 move each channel by its own level. The directions must match too,
// since the lockstep run copies channel 0's over channel 1's.
template <typename T, int Q>
template <int M>
bool wah<T, Q>::runPairIn(T* d0, T* d1, int count) noexcept
{
    // Positions that move without the signal stay together once together.
    if ((M == 0 || M == 1) && position[0] == position[1] && direction[0] == direction[1])
        return overtoneAmount != T(0) ? runPair<M, true, true>(d0, d1, count) : runPair<M, false, true>(d0, d1, count);
    return overtoneAmount != T(0) ? runPair<M, true, false>(d0, d1, count) : runPair<M, false, false>(d0, d1, count);
}

template <typename T, int Q>
void wah<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    const int mode = this->record.mode;
    // Returning here leaves the buffers untouched, so the input passes through unchanged.
    if (mode < 0 || mode > 3 || channels == nullptr) return;
    bool blownUp = false;
    T* d0 = channels[0].getData();
    T* d1 = channelCount > 1 ? channels[1].getData() : nullptr;
    if (d0 != nullptr && d1 != nullptr) {
        switch (mode) {
        case 0: blownUp = runPairIn<0>(d0, d1, count); break;
        case 1: blownUp = runPairIn<1>(d0, d1, count); break;
        case 2: blownUp = runPairIn<2>(d0, d1, count); break;
        default: blownUp = runPairIn<3>(d0, d1, count); break;
        }
        if (blownUp) this->reportBlownUp();
        return;
    }
    // Handles mono and the case where one side has no data; c stays the channel's own index, so
    // its memories and position remain its own. Channels past the second are not processed.
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* d = channels[c].getData();
        if (d == nullptr) continue;
        switch (mode) {
        case 0: blownUp |= runChannelIn<0>(d, count, c); break;
        case 1: blownUp |= runChannelIn<1>(d, count, c); break;
        case 2: blownUp |= runChannelIn<2>(d, count, c); break;
        default: blownUp |= runChannelIn<3>(d, count, c); break;
        }
    }
    if (blownUp) this->reportBlownUp();
}

void wah_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<wah>(stock); }

// The member templates are defined in this source file, so the two variants the header declares
// extern have to be instantiated here.
template class wah<float, 0>;
template class wah<double, 1>;
