// Vibrato delay line: a short delay read at a position swept by a sine or a
// tube-shaped LFO; with the tube shape on, fast sweeps are softened and the
// output passes through a triode.
#pragma once

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelFilterRun.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelZine.h"
#include "primitives/qelTube/qelTube.h"

#include <cmath>
#include <cstring>

#pragma pack(push, 1)
struct VIBRATO_SET {
    float32le speedHz;        // LFO rate
    float32le depth;          // modulation depth
    float32le reservedValue;  // written 0, no effect
    int32le tubeShape;        // 2006: tube-shaped LFO and tube stage
    int32le reserved[4];

    VIBRATO_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(VIBRATO_SET) == 32);
static_assert(offsetof(VIBRATO_SET, tubeShape) == 12);

template <typename T, int P>
class qelcVibrato {
public:
    qelcVibrato() = default;

    void setup(T rate, const VIBRATO_SET& record);
    // Switches the LFO shape and recomputes the modulation index.
    void setTube(bool on);
    // Changes only the depth, by the rule the set-up derives it with (the reverb
    // channel's modulation control).
    void setDepthInPlace(T depth) noexcept;

    // At the start of a block: a new channel count restarts both rings empty,
    // channel 0's LFO at 0 and channel 1's at 128 v table steps (v in 0..1).
    // audio thread; allocates nothing
    inline void matchChannels(int count, T v) noexcept
    {
        if (count == preparedChannelCount) return;
        if (!(v > T(0))) v = T(0);
        if (v > T(1)) v = T(1);
        stereoPhaseOffset = v;
        lfoPhase[0] = T(0);
        lfoPhase[1] = T(128) * v;
        preparedChannelCount = count;
        writePosition[0] = writePosition[1] = 0;
        for (auto& ring : delayBuffer) ring.zero();
        resetLfoTable();
    }

    inline T inline_process(T x, int c) noexcept  // audio thread
    {
        if (bufferLength <= 0) return x;
        const T a = inputFilter.inline_process_2nd_denorm(x, c);
        T* buffer = delayBuffer[c].getData();
        buffer[writePosition[c]] = a;

        const T y = sweptRead(buffer, lfoPhase[c], writePosition[c]);
        const T d = lastDelay;

        if (++writePosition[c] >= bufferLength) writePosition[c] = 0;
        // The sine form passes the read straight on (its blend weight is 1).
        if (!tubeShape) return outputFilter.inline_process_2nd_denorm(y, c);

        const T e = static_cast<T>(1.0 - std::fabs(static_cast<double>(static_cast<float>(5 * (d - previousDelay[c])))));
        previousDelay[c] = d;
        const T u = e > 0 ? e : T(0);
        const T s = y * u;
        const T t = smoothingFilter.inline_process_2nd_denorm(s, c);
        const T w = tubeStage.process_triode(s * u + t * (T(1) - u), T(1), c);
        return outputFilter.inline_process_2nd_denorm(w, c);
    }

    // inline_process over a block of channel c (x and y may be the same): when
    // blockable, the block's inputs are all stored before the swept reads and
    // each filter runs over the block with its memories in registers.
    // audio thread
    void processBlock(const T* x, T* y, int count, int c) noexcept
    {
        if (!blockable(count)) {
            for (int i = 0; i < count; ++i) y[i] = inline_process(x[i], c);
            return;
        }
        {
            qelFilterRun<T, P, int> in(inputFilter, c);
            for (int i = 0; i < count; ++i) y[i] = in.step2nd(x[i]);
        }
        sweepBlockWide(y, count, c);
        qelFilterRun<T, P, int> out(outputFilter, c);
        for (int i = 0; i < count; ++i) y[i] = out.step2nd(y[i]);
    }

    // processBlock of a on channel ca and of b on channel cb (the same vibrato
    // on its two channels, or two vibratos), their filters' steps side by side
    // in one loop so that the two chains overlap. audio thread
    static void processBlocks(qelcVibrato& a, int ca, const T* xa, T* ya, qelcVibrato& b, int cb, const T* xb, T* yb,
                              int count) noexcept
    {
        if (!a.blockable(count) || !b.blockable(count)) {
            a.processBlock(xa, ya, count, ca);
            b.processBlock(xb, yb, count, cb);
            return;
        }
        {
            qelFilterRun<T, P, int> inA(a.inputFilter, ca), inB(b.inputFilter, cb);
            for (int i = 0; i < count; ++i) {
                ya[i] = inA.step2nd(xa[i]);
                yb[i] = inB.step2nd(xb[i]);
            }
        }
        a.sweepBlockWide(ya, count, ca);
        b.sweepBlockWide(yb, count, cb);
        qelFilterRun<T, P, int> outA(a.outputFilter, ca), outB(b.outputFilter, cb);
        for (int i = 0; i < count; ++i) {
            ya[i] = outA.step2nd(ya[i]);
            yb[i] = outB.step2nd(yb[i]);
        }
    }

    // processBlocks of vibrato a on its two channels (a0 channel 0, a1 channel
    // 1, in place) and of vibrato b likewise, each filter's two channels in
    // one register and both vibratos' filters side by side. audio thread
    static void processBlockPairs(qelcVibrato& a, T* a0, T* a1, qelcVibrato& b, T* b0, T* b1, int count) noexcept
    {
        if (!a.blockable(count) || !b.blockable(count)) {
            processBlocks(a, 0, a0, a0, a, 1, a1, a1, count);
            processBlocks(b, 0, b0, b0, b, 1, b1, b1, count);
            return;
        }
        using V = qelPair<T>;
        {
            qelFilterRun<T, P, qelBoth> inA(a.inputFilter, qelBoth()), inB(b.inputFilter, qelBoth());
            for (int i = 0; i < count; ++i) {
                const V ya = inA.step2ndRare(V(a0[i], a1[i]));
                const V yb = inB.step2ndRare(V(b0[i], b1[i]));
                a0[i] = ya.lane(0);
                a1[i] = ya.lane(1);
                b0[i] = yb.lane(0);
                b1[i] = yb.lane(1);
            }
        }
        a.sweepBlockWide(a0, count, 0);
        a.sweepBlockWide(a1, count, 1);
        b.sweepBlockWide(b0, count, 0);
        b.sweepBlockWide(b1, count, 1);
        qelFilterRun<T, P, qelBoth> outA(a.outputFilter, qelBoth()), outB(b.outputFilter, qelBoth());
        for (int i = 0; i < count; ++i) {
            const V ya = outA.step2ndRare(V(a0[i], a1[i]));
            const V yb = outB.step2ndRare(V(b0[i], b1[i]));
            a0[i] = ya.lane(0);
            a1[i] = ya.lane(1);
            b0[i] = yb.lane(0);
            b1[i] = yb.lane(1);
        }
    }

    // The swept part of processBlock alone, for an owner that runs the input
    // and output filters itself (inputFilter before, outputFilter after): of
    // two vibratos, a on channel ca and b on cb, sweepPair stores the
    // filtered inputs xa and xb and reads the sweeps into ya and yb (x and y
    // may be the same), for blocks that both find sweepable. When the two
    // sweeps run in step (the same table, rate, depth, ring length, phase and
    // write position) the read positions are worked out once for both.
    // audio thread
    bool sweepable(int count) const noexcept { return blockable(count); }
    static void sweepPair(qelcVibrato& a, int ca, const T* xa, T* ya, qelcVibrato& b, int cb, const T* xb, T* yb,
                          int count) noexcept
    {
        const bool inStep = a.lfoPhase[ca] == b.lfoPhase[cb] && a.writePosition[ca] == b.writePosition[cb] &&
                            a.lfoIncrement == b.lfoIncrement && a.modulationIndex == b.modulationIndex &&
                            a.bufferLength == b.bufferLength && a.tubeShape == b.tubeShape &&
                            std::memcmp(a.lfoTable.table, b.lfoTable.table, sizeof(a.lfoTable.table)) == 0;
        if (!inStep || &a == &b) {
            a.sweepBlock(xa, ya, count, ca);
            b.sweepBlock(xb, yb, count, cb);
            return;
        }
        T* bufferA = a.delayBuffer[ca].getData();
        T* bufferB = b.delayBuffer[cb].getData();
        const int start = a.writePosition[ca];
        for (int i = 0, w = start; i < count; ++i) {
            bufferA[w] = xa[i];
            bufferB[w] = xb[i];
            if (++w >= a.bufferLength) w = 0;
        }
        T phase = a.lfoPhase[ca];
        int w = start;
        for (int i = 0; i < count; ++i) {
            int k, k1;
            T g;
            a.sweepPosition(phase, w, k, k1, g);
            ya[i] = bufferA[k] * (T(1) - g) + bufferA[k1] * g;
            yb[i] = bufferB[k] * (T(1) - g) + bufferB[k1] * g;
            if (++w >= a.bufferLength) w = 0;
        }
        a.lfoPhase[ca] = b.lfoPhase[cb] = phase;
        a.writePosition[ca] = b.writePosition[cb] = w;
        b.lastDelay = a.lastDelay;
    }

    qelSafeStorage<T> delayBuffer[2];
    int bufferLength = 0;
    int writePosition[2] = {0, 0};
    T lfoPhase[2] = {0, 0};
    bool tubeShape = false;
    T lfoIncrement = 0;
    T depthTerm = 0;
    T speedHz = 0;
    T modulationIndex = 0;
    qelcTube3<T, P> tubeStage;
    qelcGenfilter<T, P> inputFilter;
    qelcGenfilter<T, P> outputFilter;
    qelcZine<256> lfoTable;
    T previousDelay[2] = {0, 0};
    qelcGenfilter<T, P> smoothingFilter;
    T stereoPhaseOffset = 0;
    int preparedChannelCount = 0;
    T sampleRate = 0;
    VIBRATO_SET settings;
    bool isSetUp = false;

private:
    // The sine form reads no further back than its sweep: when the ring holds
    // the sweep and a block with room to spare, a block's inputs can all be
    // stored before its reads.
    bool blockable(int count) const noexcept
    {
        const T length = static_cast<T>(bufferLength);
        const T longest = T(2) * length * T(0.45) * modulationIndex;
        return bufferLength > 0 && !tubeShape && modulationIndex >= T(0) && longest + T(count + 2) < length;
    }

    // Stores the filtered inputs a of a block, then reads the sweep into y (a
    // and y may be the same).
    void sweepBlock(const T* a, T* y, int count, int c) noexcept
    {
        T* buffer = delayBuffer[c].getData();
        const int start = writePosition[c];
        for (int i = 0, w = start; i < count; ++i) {
            buffer[w] = a[i];
            if (++w >= bufferLength) w = 0;
        }
        T phase = lfoPhase[c];
        int w = start;
        for (int i = 0; i < count; ++i) {
            y[i] = sweptRead(buffer, phase, w);
            if (++w >= bufferLength) w = 0;
        }
        lfoPhase[c] = phase;
        writePosition[c] = w;
    }

    // sweepBlock in place, the reads of several samples in one register: the
    // phases and write positions run first (the only chain), then each read
    // takes sweptRead's operations in its order. Blocks up to 64 samples with
    // a sweep step below a cycle; others go to sweepBlock.
    void sweepBlockWide(T* ay, int count, int c) noexcept;

    // Advances the sweep and reads the ring behind write position w (whose
    // input is stored); keeps the delay in lastDelay.
    inline T sweptRead(const T* buffer, T& phase, int w) noexcept
    {
        int k, k1;
        T g;
        sweepPosition(phase, w, k, k1, g);
        return buffer[k] * (T(1) - g) + buffer[k1] * g;
    }

    // sweptRead's step without the read: advances the sweep, keeps the delay
    // in lastDelay and gives where to read, buffer[k] * (1 - g) + buffer[k1] * g.
    inline void sweepPosition(T& phase, int w, int& k, int& k1, T& g) noexcept
    {
        T p = phase + lfoIncrement;
        const T fi = std::floor(p);
        const T f = p - fi;
        while (p >= T(256)) p -= T(256);
        while (p < T(0)) p += T(256);
        phase = p;
        int i = static_cast<int>(fi) % 256;
        if (i < 0) i += 256;
        const int j = (i + 1) & 255;
        const T lfo = tableEntry(i) * (T(1) - f) + tableEntry(j) * f;

        const T length = static_cast<T>(bufferLength);
        const T d = (T(1) + lfo) * length * T(0.45) * modulationIndex;
        lastDelay = d;
        T r = static_cast<T>(w) - d;
        if (r < 0) r += length;
        if (r >= length) r -= length;
        if (!(r >= 0 && r < length)) r = 0;  // a depth outside the range must not leave the buffer
        k = static_cast<int>(r);
        g = r - static_cast<T>(k);
        k1 = k + 1 >= bufferLength ? 0 : k + 1;
    }

    T lastDelay = 0;
    // The double twin rounds the table entries to single precision before interpolating.
    inline T tableEntry(int i) const noexcept { return static_cast<T>(static_cast<float>(lfoTable.table[i])); }
    void updateModulationIndex() noexcept;
    void resetLfoTable() noexcept;
};

extern template class qelcVibrato<float, 0>;
extern template class qelcVibrato<double, 1>;
