// Presence and resonance shaping of a power stage's negative-feedback signal:
// a blended low pass (presence) followed by a blended high pass (resonance).
#pragma once

#include <type_traits>

#include "primitives/qelFilter/qelGenfilter.h"

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcPresence {
public:
    qelcPresence() = default;
    virtual ~qelcPresence() = default;

    // Recomputes both stages from the component values and controls below.
    void applyParams();

    // One feedback sample of one channel (0 or 1), or of both (qelBoth). audio thread
    template <typename C>
    inline qelLane<T, C> processPresenceResonance(qelLane<T, C> x, C channel) noexcept
    {
        const qelLane<T, C> a = presenceFilter.inline_process_1stp(x, channel);
        return resonanceFilter.inline_process_1stp(a, channel);
    }

    qelcGenfilter<T, P> presenceFilter;
    qelcGenfilter<T, P> resonanceFilter;
    T sampleRate = 44100;      // Hz
    T shuntResistance = 0;     // ohms, feedback junction to ground
    T feedbackResistance = 0;  // ohms, series feedback resistor
    T presencePot = 0;         // ohms
    T presenceCap = 0;         // farads
    T resonancePot = 0;        // ohms
    T resonanceCap = 0;        // farads
    T presence = 0;            // control 0..10
    T resonance = 0;           // control 0..10
};

extern template class qelcPresence<float, 0>;
extern template class qelcPresence<double, 1>;
