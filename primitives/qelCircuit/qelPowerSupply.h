// Power-supply sag: a charge state drained by the output stage's current and
// recharged at a fixed speed, with three ever slower filter taps for the
// earlier stages.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"

#pragma pack(push, 1)
struct RECTIFIER_SET {
    int32le supplyTemplate;   // 0..5; 0 is an ideal supply
    int32le reservedFlag;     // written 0
    float32le drainAmount;    // charge lost per unit of drawn current
    float32le chargeSpeed;    // recharge fraction per sample at 44100 Hz
    float32le capacitorSize;  // microfarads of the taps; below 1 becomes 15
    int32le influenceValid;   // 2006 when influence holds a value
    float32le influence;      // 0..1, effect of a voltage drop
    int32le reserved[13];

    RECTIFIER_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(RECTIFIER_SET) == 80, "RECTIFIER_SET is an 80-byte stored record");
static_assert(offsetof(RECTIFIER_SET, supplyTemplate) == 0);
static_assert(offsetof(RECTIFIER_SET, reservedFlag) == 4);
static_assert(offsetof(RECTIFIER_SET, drainAmount) == 8);
static_assert(offsetof(RECTIFIER_SET, chargeSpeed) == 12);
static_assert(offsetof(RECTIFIER_SET, capacitorSize) == 16);
static_assert(offsetof(RECTIFIER_SET, influenceValid) == 20);
static_assert(offsetof(RECTIFIER_SET, influence) == 24);
static_assert(offsetof(RECTIFIER_SET, reserved) == 28);

// Read-only view of a supply for the supply editor.
class Zed_qelcPowerSupply {
public:
    virtual float getStatus() = 0;
    virtual float getDipVoltage() = 0;
    virtual float getEffectivness() = 0;

protected:
    ~Zed_qelcPowerSupply() = default;  // never deleted through this view
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcPowerSupply : public Zed_qelcPowerSupply {
public:
    static constexpr int kTemplates = 6;
    static constexpr int kTaps = 4;

    qelcPowerSupply() = default;
    virtual ~qelcPowerSupply() = default;

    // Writes the common fields and, for 0..5, the template's drain and charge speed.
    static void loadTemplate(int number, RECTIFIER_SET& settings);
    // Editor name of a template number, or nullptr.
    static const char* getTemplateName(int number);

    // Discharges the supply and prepares it for the rate. A capacitor below
    // 1 microfarad is replaced by 15 in the caller's record.
    void setup(T rate, RECTIFIER_SET* record);

    // One sample of drawn current; lowers the charge state. audio thread
    // Channel 0 or 1, or qelBoth.
    template <typename C>
    inline void drain(qelLane<T, C> current, C channel) noexcept
    {
        using V = qelLane<T, C>;
        V x = qelAbs(current);
        // A non-finite current would poison the current filters for good.
        x = qelIfNotAtLeast(V(std::numeric_limits<T>::max()), x, V(T(0)), x);
        const V y = currentFilter.inline_process_1st(x, channel);
        const V z = loadFilter.inline_process_2nd(y, channel);
        V s = qelGet(taps[0], channel);
        s = s - drainFactor * s * z;
        s = qelMax(V(T(0)), s);
        qelPut(taps[0], channel, qelMin(V(T(1)), s));
    }

    // Tap 0 is the charge state; taps 1..3 advance their filter one sample
    // (channel 0 or 1, or qelBoth). audio thread
    template <typename C>
    inline qelLane<T, C> getTap(int tap, C channel) noexcept
    {
        if (tap < 1) return qelGet(taps[0], channel);
        if (tap >= kTaps) tap = kTaps - 1;
        const qelLane<T, C> y = tapFilters[tap].inline_process_1st(qelGet(taps[tap - 1], channel), channel);
        qelPut(taps[tap], channel, y);
        return y;
    }

    // Recharge step, run right after drain on the same channel. audio thread
    template <typename C>
    inline qelLane<T, C> charge(C channel) noexcept
    {
        using V = qelLane<T, C>;
        V s = qelGet(taps[0], channel);
        s = s + (T(1) - s) * chargeRate;
        s = qelMin(s, V(T(1)));
        s = qelMax(s, V(T(0)));
        qelPut(taps[0], channel, s);
        return s;
    }

    float getStatus() override { return static_cast<float>(taps[0][0]); }
    float getDipVoltage() override;
    float getEffectivness() override;

    RECTIFIER_SET settings;
    T drainFactor = 0;
    T chargeRate = 0;
    qelcGenfilter<T, P> currentFilter;
    qelcGenfilter<T, P> loadFilter;
    qelcGenfilter<T, P> tapFilters[kTaps];
    T taps[kTaps][2] = {};
};

extern template class qelcPowerSupply<float, 0>;
extern template class qelcPowerSupply<double, 1>;
