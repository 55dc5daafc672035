// A control potentiometer with a capacitor and an optional load: sets the
// corner and gain of one filter and the weights of filtered and direct signal.
#pragma once

#include <cstdint>
#include <type_traits>

#include "primitives/qelFilter/qelGenfilter.h"

// Network configurations; owners use the first two.
enum qelcSignalSplitConfig : int32_t {
    QEL_SPLIT_TREBLEGAIN = 0,    // high pass plus a position share of the rest
    QEL_SPLIT_PRESENCELOSS = 1,  // low pass mixed with the input
    QEL_SPLIT_NONE = 2,          // the filter keeps its design
    QEL_SPLIT_HIGHPASS = 3,
    QEL_SPLIT_HIGHPASS_B = 4,
    QEL_SPLIT_LOWPASS = 5,
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcSignalSplit {
public:
    qelcSignalSplit() = default;
    virtual ~qelcSignalSplit() = default;

    // Ohms, farads, position 0..1; a load of 0 or below means none.
    void setup(T rate, T resistance, T capacitance, T position, T loadResistance, bool useLogTaper,
               qelcSignalSplitConfig cfg);
    // Recomputes the filter and the weights for a new position 0..1.
    void setCoeff(T position);

    // Channel 0 or 1, or qelBoth. audio thread
    template <typename C>
    inline qelLane<T, C> inline_process_treblegain(qelLane<T, C> x, C channel) noexcept
    {
        const qelLane<T, C> y = filter.inline_process_1st_denorm(x, channel);
        return y + (x - y) * trebleGain;
    }

    // audio thread
    template <typename C>
    inline qelLane<T, C> process_presenceloss(qelLane<T, C> x, C channel) noexcept
    {
        const qelLane<T, C> y = filter.inline_process_1st_denorm(x, channel);
        return directWeight * x + filteredWeight * y;
    }

    qelcGenfilter<T, P> filter;
    T sampleRate = 44100;
    T resistance = 0;      // ohms, whole control
    T loadResistance = 0;  // ohms; 0 or below: no load
    T capacitance = 0;     // farads
    T trebleGain = 0;      // weight of (input - filtered) in the treble-gain step
    T taperBase = -1;      // 0.1 for the log taper, -1 for linear
    qelcSignalSplitConfig config = QEL_SPLIT_NONE;
    T filteredWeight = 0;  // presence-loss step
    T directWeight = 0;    // presence-loss step
};

extern template class qelcSignalSplit<float, 0>;
extern template class qelcSignalSplit<double, 1>;
