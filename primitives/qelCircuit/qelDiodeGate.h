// Level-dependent low pass: a capacitor loaded by fixed resistors and a diode
// whose resistance falls with the voltage. 500 sections are designed at set-up;
// per sample an envelope of the control picks one.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"

#pragma pack(push, 1)
struct DIODEGATE_SET {
    float32le loadResistance;   // ohms, lower leg of the output divider
    float32le bleedResistance;  // ohms, scaled by the amount taper
    float32le amount;           // 0..10
    float32le capacitance;      // farads
    float32le sensitivityDb;    // gain on the control before the envelope
    float32le riseHz;           // envelope corner while rising
    float32le fallHz;           // envelope corner otherwise
    float32le levelDb;          // scales loadResistance in the divider
    int32le reserved[4];

    DIODEGATE_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(DIODEGATE_SET) == 48, "DIODEGATE_SET is a 48-byte stored record");
static_assert(offsetof(DIODEGATE_SET, loadResistance) == 0);
static_assert(offsetof(DIODEGATE_SET, bleedResistance) == 4);
static_assert(offsetof(DIODEGATE_SET, amount) == 8);
static_assert(offsetof(DIODEGATE_SET, capacitance) == 12);
static_assert(offsetof(DIODEGATE_SET, sensitivityDb) == 16);
static_assert(offsetof(DIODEGATE_SET, riseHz) == 20);
static_assert(offsetof(DIODEGATE_SET, fallHz) == 24);
static_assert(offsetof(DIODEGATE_SET, levelDb) == 28);
static_assert(offsetof(DIODEGATE_SET, reserved) == 32);

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcDiodeGate {
public:
    static constexpr int kSections = 500;

    // First-order coefficients: y = fb0 x + fb1 x1 + fa1 y1.
    struct Coefficients {
        T fa1 = 0;
        T fb0 = 0;
        T fb1 = 0;
    };

    qelcDiodeGate() = default;
    virtual ~qelcDiodeGate() = default;

    // Writes the defaults (the template number is not used).
    static void loadTemplate(DIODEGATE_SET* record, int templateNumber);
    // Rebuilds sections, envelope corners and control gain; keeps the running state.
    void setup(float rate, const DIODEGATE_SET* record);

    // Section index of an envelope value, always within 0..499.
    static inline int sectionIndex(T e) noexcept
    {
        if (!(e > T(0))) return 0;  // also NaN
        if (e >= T(kSections - 1)) return kSections - 1;
        return static_cast<int>(e);
    }

    // One sample of one channel (0 or 1); the control is usually the input itself. audio thread
    inline T process(T input, T control, int channel) noexcept
    {
        T r = std::abs(control * T(controlGain));
        // A non-finite control would hold the envelope at NaN or infinity for good.
        if (!(r <= std::numeric_limits<T>::max())) r = 0;
        const Coefficients& c = r > envelope[channel] ? riseCoefficients : fallCoefficients;
        const T e = static_cast<T>((c.fb0 * r + c.fb1 * previousControl[channel]) + c.fa1 * envelope[channel]);
        envelope[channel] = e;
        previousControl[channel] = r;
        const Coefficients& s = sections[sectionIndex(e)];
        const T y = static_cast<T>((s.fb0 * input + s.fb1 * previousInput[channel]) + s.fa1 * previousOutput[channel]);
        previousOutput[channel] = y;
        previousInput[channel] = input;
        return y;
    }

    Coefficients sections[kSections];
    qelcGenfilter<T, P> envelopeFilter;
    Coefficients riseCoefficients;
    Coefficients fallCoefficients;
    DIODEGATE_SET settings;
    float sampleRate = 44100;
    float controlGain = 1000;
    qelcGenfilter<T, P> sectionFilter;
    T envelope[2] = {0, 0};
    T previousControl[2] = {0, 0};
    T previousOutput[2] = {0, 0};
    T previousInput[2] = {0, 0};

    // Diode resistance (ohms) at a voltage, from the measured table.
    static float diodeResistance(float volts);
};

extern template class qelcDiodeGate<float, 0>;
extern template class qelcDiodeGate<double, 1>;
