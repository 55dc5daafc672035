// Modulated delay line of the chorus and the flanger: one channel's circular
// buffer read at a position a 256-point sine curve sweeps, with feedback into
// the buffer and a dry/wet blend. Two wet paths: the tone-stack form (ten times
// the delayed sample through the tone stack) and the filter form (the delayed
// sample through three filters, blended with itself by the colouring amount).
#pragma once

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelZine.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#pragma pack(push, 1)
struct CHORUS_SET {
    float32le speed;        // sweep speed: speed * 0.0045 * 44100 / 256 Hz at any rate
    float32le depth;        // 0..10: the delay sweeps 2 * depth * 5 / 44100 s
    float32le feedback;     // 0..10: feeds back feedback * 0.095 (subtracted)
    float32le delayMs;      // base delay
    float32le bufferMs;     // delay-line length
    float32le stereoWidth;  // 0..10: sweep lead of a channel-1 block, 18 degrees per unit
    float32le mix;          // percent; 100 gives equal dry and wet
    float32le coloring;     // 0..10: filtered share of the wet signal (filter form)
    GENFILTER_SET filter1;
    GENFILTER_SET filter2;
    GENFILTER_SET filter3;
    TONESTACK_SET tonestack;
    int32le reserved[16];

    CHORUS_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(CHORUS_SET) == 352, "CHORUS_SET is a 352-byte stored record");
static_assert(offsetof(CHORUS_SET, bufferMs) == 16);
static_assert(offsetof(CHORUS_SET, coloring) == 28);
static_assert(offsetof(CHORUS_SET, filter1) == 32);
static_assert(offsetof(CHORUS_SET, filter2) == 68);
static_assert(offsetof(CHORUS_SET, filter3) == 104);
static_assert(offsetof(CHORUS_SET, tonestack) == 140);
static_assert(offsetof(CHORUS_SET, reserved) == 288);

// Longest delay line a record may ask for; larger (or absurd) lengths are cut
// here before the conversion to a sample count.
constexpr float kQelChorusMaxBufferMs = 5000.0f;

template <typename T, int P>
class qelcChorus {
public:
    qelcChorus();
    virtual ~qelcChorus() = default;
    qelcChorus(const qelcChorus&) = delete;
    qelcChorus& operator=(const qelcChorus&) = delete;

    // Reallocates and clears the line, restarts the sweep and derives every value
    // from the record. channel 0 or 1 (a channel-1 block leads by the width).
    void setup(float rate, const CHORUS_SET* set, int channel);

    // Live changes: each recomputes one derived value; buffer, write index and
    // phase stay.
    void setDepthLin10(float depth);
    void setDelayMs(float ms, float rate) noexcept { baseDelay = ms * rate / 1000.0f; }
    void setMixPercent(float percent) noexcept { mix = percent * 0.5f * 0.01f; }
    void setFeedbackLin10(float value) noexcept { feedback = value * 0.95f * 0.1f; }
    void setSpeed(float speed) noexcept
    {
        lfoIncrement = static_cast<T>(static_cast<double>(speed) * 0.0045 * 44100.0 / static_cast<double>(sampleRate));
    }
    void setStereoWidthLin10(float width) noexcept;
    void setColoringLin10(float value) noexcept { coloring = value * 0.1f; }

    // audio thread
    inline T inline_process_tonestack(T input) noexcept
    {
        if (wrapLength <= 0) return input;
        const float y = delayStep(static_cast<float>(input));
        return blendTonestack(input, tonestack.inline_process(tonestackInput(y), 0));
    }

    // The tone-stack form split in two, so that an owner can run the delay step
    // over a block and the wet path of two blocks in lockstep: wet[i] is the tap
    // for in[i]; the tone stack takes tonestackInput(wet[i]) and
    // blendTonestack mixes its answer with the input. Only for an active block.
    // audio thread
    void delayBlock(const T* in, float* wet, int count) noexcept
    {
        // Phase and write index in locals: the line's stores cannot then alias them.
        T phase = lfoPhase;
        int write = writeIndex;
        for (int i = 0; i < count; ++i) wet[i] = delayStep(static_cast<float>(in[i]), phase, write);
        lfoPhase = phase;
        writeIndex = write;
    }
    // delayBlock with the same taps and writes, the reads of four samples to a
    // register: when every swept read of the block lies behind the block's
    // writes, the chain of phases runs first, then the reads, then the writes.
    // Other blocks (and blocks over 64 samples) go to delayBlock.
    // audio thread
    void delayBlockWide(const T* in, float* wet, int count) noexcept;
    static inline T tonestackInput(float wet) noexcept { return static_cast<T>(10.0f * wet); }
    inline T blendTonestack(T input, T toned) const noexcept
    {
        const float x = static_cast<float>(input);
        return static_cast<T>(x * (1.0f - mix) + static_cast<float>(toned) * mix);
    }
    bool isActive() const noexcept { return wrapLength > 0; }

    // audio thread
    inline T inline_process_filters(T input) noexcept
    {
        if (wrapLength <= 0) return input;
        const float x = static_cast<float>(input);
        const float y = delayStep(x);
        float h = static_cast<float>(filter1.inline_process_2nd_denorm(static_cast<T>(y), 0));
        h = static_cast<float>(filter2.inline_process_2nd_denorm(static_cast<T>(h), 0));
        h = static_cast<float>(filter3.inline_process_2nd_denorm(static_cast<T>(h), 0));
        return static_cast<T>(x * (1.0f - mix) + (y * (1.0f - coloring) + h * coloring) * mix);
    }

    int wrapLength = 0;  // buffer positions in use; 0: inactive, passes input
    int writeIndex = 0;
    qelSafeStorage<T> buffer;
    float baseDelay = 0;  // samples
    float sampleRate = 44100.0f;
    CHORUS_SET settings;
    qelcZine<256, T, P> curve;
    T lfoPhase = 0;      // curve points, in [0, 256)
    T lfoIncrement = 0;  // curve points per sample
    float mix = 0.5f;
    float feedback = 0;
    float widthTerm = 0;
    int channelIndex = 0;
    float coloring = 0;
    float sweepLow = -1.0f;  // lowest and highest curve points (single precision), kept by setDepthLin10
    float sweepHigh = 1.0f;
    qelcGenfilter<T, P> filter1;
    qelcGenfilter<T, P> filter2;
    qelcGenfilter<T, P> filter3;
    qelcTonestack<T, P> tonestack;

private:
    static inline T wrapPhase(T p) noexcept
    {
        if (p >= T(256)) p -= T(256);
        if (p < T(0)) p += T(256);
        if (!(p >= T(0) && p < T(256))) {  // far out (a huge speed): one modulo, never a loop
            p = std::fmod(p, T(256));
            if (p < T(0)) p += T(256);
            if (!(p >= T(0) && p < T(256))) p = T(0);
        }
        return p;
    }

    inline float delayStep(float x) noexcept { return delayStep(x, lfoPhase, writeIndex); }

    // Reads the swept tap and writes x minus the feedback; answers the tap.
    inline float delayStep(float x, T& phase, int& write) noexcept
    {
        phase = wrapPhase(phase + lfoIncrement);
        // The phase lies in [0, 256): truncation is its floor.
        const int i = static_cast<int>(phase);
        const float e = static_cast<float>(phase - static_cast<T>(i));
        const float lfo =
            static_cast<float>(curve.table[i & 255]) * (1.0f - e) + static_cast<float>(curve.table[(i + 1) & 255]) * e;

        const float length = static_cast<float>(wrapLength);
        float p = static_cast<float>(write) - 1.0f - lfo - baseDelay;
        // A stored delay beyond the buffer would read outside it: brought back by modulo.
        if (!(p >= -length && p < length)) p = wrapFar(p, length);
        // p lies within +-length: truncation, one lower below zero, is its floor.
        int g = static_cast<int>(p);
        if (static_cast<float>(g) > p) --g;
        const float f = p - static_cast<float>(g);
        if (g >= wrapLength) g -= wrapLength;
        if (g < 0) g += wrapLength;
        int g1 = g + 1;
        if (g1 >= wrapLength) g1 -= wrapLength;

        T* line = buffer.getData();
        const float y = static_cast<float>(line[g]) * (1.0f - f) + static_cast<float>(line[g1]) * f;
        line[write] = static_cast<T>(x - feedback * y);
        if (++write >= wrapLength) write = 0;
        return y;
    }

    static float wrapFar(float p, float length) noexcept;
};

extern template class qelcChorus<float, 0>;
extern template class qelcChorus<double, 1>;
