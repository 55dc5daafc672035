// General-purpose IIR block: a biquad and a first-order section designed from
// one parameter set, run per sample on two channels with a shared history.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelLanes.h"

// ---------------------------------------------------------------------------
// Stored settings of one filter (inside module presets and other records).

#pragma pack(push, 1)
struct GENFILTER_SET {
    float32le frequency;   // Hz
    float32le bandGainDb;  // peak or shelf gain, dB
    float32le q;           // Q, also the shelf slope
    float32le gainDb;      // output gain, dB (level law)
    int32le type;          // 0 none, 1..11 as qelcGenfilter::filterType
    int32le reserved[4];   // written 0, never read

    GENFILTER_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(GENFILTER_SET) == 36, "GENFILTER_SET is a 36-byte stored record");
static_assert(offsetof(GENFILTER_SET, frequency) == 0);
static_assert(offsetof(GENFILTER_SET, bandGainDb) == 4);
static_assert(offsetof(GENFILTER_SET, q) == 8);
static_assert(offsetof(GENFILTER_SET, gainDb) == 12);
static_assert(offsetof(GENFILTER_SET, type) == 16);
static_assert(offsetof(GENFILTER_SET, reserved) == 20);

// ---------------------------------------------------------------------------
// Denormal flush of the recursive steps: float results with a zero exponent
// field, double results below 2^-1021 (biased exponent 0 or 1) become +0.

inline float qelFlushDenorm(float y) noexcept
{
    uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    return (bits & 0x7f800000u) != 0 ? y : 0.0f;
}

inline double qelFlushDenorm(double y) noexcept
{
    uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    return (bits & 0x7fe0000000000000ull) != 0 ? y : 0.0;
}

// The flush of a value a recursion feeds back: a pair masks only when one of its
// lanes needs it (qelFlushDenormRare, the same bits), one channel keeps the plain
// select (a branch there costs more than it saves).
template <typename V>
[[gnu::always_inline]] inline V qelFlushDenormFed(V y) noexcept
{
    if constexpr (std::is_floating_point<V>::value)
        return qelFlushDenorm(y);
    else
        return qelFlushDenormRare(y);
}

// A recirculating tail below -400 dBFS (float) or -800 dBFS (double) leaves as
// 0: a slowly decaying feedback loop would otherwise take a minute or more to
// reach the denormal flush. Added to any sample above 1e-12 (float) or 1e-24
// (double) it would not change a bit, so signals sound exactly as before.
inline float qelFlushTail(float y) noexcept { return std::abs(y) < 1e-20f ? 0.0f : y; }
inline double qelFlushTail(double y) noexcept { return std::abs(y) < 1e-40 ? 0.0 : y; }

// Potentiometer taper base^(2 (1 - x)), x clamped to 0..1.
float logTaper(float x, float base);

// ---------------------------------------------------------------------------

// Filter type codes (filterType).
enum : int {
    QEL_GF_NONE = 0,
    QEL_GF_EQ = 1,
    QEL_GF_LS = 2,
    QEL_GF_HS = 3,
    QEL_GF_LP = 4,
    QEL_GF_HP = 5,
    QEL_GF_NOTCH = 6,
    QEL_GF_BP = 7,
    QEL_GF_LSM = 8,
    QEL_GF_HSM = 9,
    QEL_GF_LPM = 10,
    QEL_GF_HPM = 11,
};

// P is the engine precision tag: 0 for the float engine, 1 for the double one.
template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcGenfilter {
    static_assert(std::is_same<T, float>::value || std::is_same<T, double>::value, "float or double");

public:
    explicit qelcGenfilter(int type = 1, T rate = 44100);
    virtual ~qelcGenfilter() = default;

    // Set-ups: store a full parameter set and redesign; history is kept.
    void setupNONE(bool mute);
    void setupEQ(T rate, T freq, T dB, T q);
    void setupLS(T rate, T freq, T dB, T slope);
    void setupHS(T rate, T freq, T dB, T slope);
    void setupLSm(T rate, T freq, T dB, T slope);
    void setupHSm(T rate, T freq, T dB, T slope);
    void setupLPm(T rate, T freq, T dB, T slope);
    void setupHPm(T rate, T freq, T dB, T slope);
    void setupLP(T rate, T freq, T q);
    void setupHP(T rate, T freq, T q);
    void setupBP(T rate, T freq, T q);
    void setupAA(T rate);

    // Setters: redesign only when the value differs from the stored one.
    void setType(int type);
    void setFreq(T hz);
    void setDB(T dB);
    void setQ(T value);
    void setGain(T gain);
    void setGain_in_DB(T dB);
    void setGainDB(T dB) { setGain_in_DB(dB); }
    void setSamplerate(T rate);

    // Loads the stored settings (type 0 gives a flat unity filter at 44100 Hz).
    void set(const GENFILTER_SET* record);

    // Recomputes both sections from the stored parameters (held back while
    // changeTogether runs its setters).
    void redesign();

    // Runs setters (a callable making setter calls on this filter) with the
    // redesign held back to their end: one design from the settings they
    // leave, the same coefficients as a redesign after each of them.
    template <typename F>
    void changeTogether(F&& setters)
    {
        holdingDesign = true;
        setters();
        holdingDesign = false;
        if (designHeld) {
            designHeld = false;
            redesign();
        }
    }

    // Per-sample steps, channel 0 or 1, or qelBoth for both channels in
    // lockstep (qelLanes.h). Always inlined: inside the large model loops GCC
    // would otherwise call them and spill every live register. The _denorm
    // steps flush a denormal result; the plain ones leave that to the
    // processor's modes (qelAudioFloatModes), for blocks whose silence ends in
    // exact zeros there too (the tube stages, the amplifier chains). A low
    // resonant section needs the flush: with the processor's flush its
    // products near the smallest normal drop to zero, and the recursion cycles
    // there instead of decaying. audio thread
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> inline_process_2nd_denorm(qelLane<T, C> x, C channel) noexcept
    {
        return step2nd<true>(x, channel);
    }
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> inline_process_2nd(qelLane<T, C> x, C channel) noexcept
    {
        return step2nd<false>(x, channel);
    }
    // The second-order step with the input's product added late: the history's
    // feed-forward terms first, then the input's product, and the feedback pair
    // last. The input's path through the step is one product and two sums
    // instead of one product and four, which shortens a chain of stages that
    // each wait for the one before (the tube stages); the feed-forward terms
    // still meet before the feedback, so a high pass's differences of large
    // inputs cancel first. Rounds differently from inline_process_2nd; no flush.
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> inline_process_2nd_input_late(qelLane<T, C> x, C channel) noexcept
    {
        return step2nd<false, C, true>(x, channel);
    }
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> inline_process_1st_denorm(qelLane<T, C> x, C channel) noexcept
    {
        return step1st<true>(x, channel);
    }
    template <typename C>
    [[gnu::always_inline]] inline qelLane<T, C> inline_process_1st(qelLane<T, C> x, C channel) noexcept
    {
        return step1st<false>(x, channel);
    }

    // First-order step blended with the input (types 10 and 11).
    template <typename C>
    inline qelLane<T, C> inline_process_1stp(qelLane<T, C> x, C channel) noexcept
    {
        const qelLane<T, C> y = inline_process_1st_denorm(x, channel);
        return y + (x - y) * qelConstant<C>(mixLevel, filled.mixLevel);
    }

    // Block helpers over one channel (in place allowed).
    void process2nd(const T* in, T* out, int count, int channel) noexcept;
    void process1st(const T* in, T* out, int count, int channel) noexcept;

    // Clears the history of both channels.
    void resetHistory() noexcept;
    bool isValid() const noexcept { return valid; }

    static std::string getType(int type, int order);
    static T getLogA(T x);
    static T getLogB(T x);

private:
    template <bool Flush, typename C, bool InputLate = false>
    [[gnu::always_inline]] inline qelLane<T, C> step2nd(qelLane<T, C> x, C channel) noexcept
    {
        using V = qelLane<T, C>;
        const V b0 = qelConstant<C>(nb0, filled.nb0), b1 = qelConstant<C>(nb1, filled.nb1),
                b2 = qelConstant<C>(nb2, filled.nb2), a1 = qelConstant<C>(na1, filled.na1),
                a2 = qelConstant<C>(na2, filled.na2);
        const V u1 = qelGet(x1, channel), u2 = qelGet(x2, channel), v1 = qelGet(y1, channel), v2 = qelGet(y2, channel);
        V y;
        if constexpr (InputLate)
            y = ((b1 * u1 + b2 * u2) + b0 * x) - (a1 * v1 + a2 * v2);
        else
            y = (((b0 * x + b1 * u1) + b2 * u2) - a1 * v1) - a2 * v2;
        if constexpr (Flush) y = qelFlushDenormFed(y);
        qelPut(x2, channel, qelGet(x1, channel));
        qelPut(x1, channel, x);
        qelPut(y2, channel, qelGet(y1, channel));
        qelPut(y1, channel, y);
        return y;
    }

    template <bool Flush, typename C>
    [[gnu::always_inline]] inline qelLane<T, C> step1st(qelLane<T, C> x, C channel) noexcept
    {
        qelLane<T, C> y = (qelConstant<C>(fb0, filled.fb0) * x + qelConstant<C>(fb1, filled.fb1) * qelGet(x1, channel)) +
                          qelConstant<C>(fa1, filled.fa1) * qelGet(y1, channel);
        if constexpr (Flush) y = qelFlushDenormFed(y);
        qelPut(y1, channel, y);
        qelPut(x1, channel, x);
        return y;
    }

public:

    bool valid = false;     // the last redesign produced coefficients
    bool computed = false;  // some redesign produced coefficients

    T b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;  // raw biquad of the last design
    T sampleRate;                                      // Hz
    T frequency;                                       // Hz, capped at 0.49 * sampleRate
    T q;                                               // floored at 0.05
    T slope;                                           // shelf slope
    T bandGainDb;                                      // dB
    T overallGain;                                     // linear
    T mixLevel;                                        // blend weight of types 10 and 11
    T omega = 0, sinOmega = 0, cosOmega = 1, alpha = 0, amplitude = 1, beta = 0;
    int32_t filterType;
    T fa1 = 0, fb0 = 1, fb1 = 0;                    // first order: y = fb0 x + fb1 x1 + fa1 y1
    T nb0 = 1, nb1 = 0, nb2 = 0, na1 = 0, na2 = 0;  // normalised biquad
    T y2[2], y1[2], x2[2], x1[2];                   // per-channel history
    // The coefficients and mixLevel filled into whole registers for the pair
    // steps (qelConstant); every redesign refills them, code that writes a
    // coefficient itself calls fillLanes() before a pair step.
    struct Filled {
        qelFilled<T> fa1, fb0, fb1, nb0, nb1, nb2, na1, na2, mixLevel;
    } filled;
    void fillLanes() noexcept;

private:
    void assign(T rate, T freq, T dB, T qAndSlope, int type);
    void design();
    bool holdingDesign = false;  // inside changeTogether
    bool designHeld = false;     // a redesign was asked meanwhile
};

extern template class qelcGenfilter<float, 0>;
extern template class qelcGenfilter<double, 1>;
