// Rate-independent differentiator and leaky integrator with their band-limit
// filters, and the transient detector built on them.
#pragma once

#include <memory>
#include <type_traits>

#include "primitives/qelFilter/qelGenfilter.h"

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcDiffint {
public:
    qelcDiffint();
    virtual ~qelcDiffint() = default;

    // Clears the memories and sets scales, leaks and the band filters for a
    // rate (a rate that is not positive and finite is taken as 44100 Hz).
    void reset(T rate, T low, T high);

    // Leaky integral: accumulator = (accumulator + x) * leakFactor. audio thread
    inline T integrate(T x, int channel, T leakFactor) noexcept
    {
        integral[channel] = static_cast<T>((integral[channel] + x) * leakFactor);
        return integral[channel];
    }

    // Difference scaled to 44100 Hz. audio thread
    inline T differentiate(T x, int channel) noexcept
    {
        const T d = (x - previous[channel]) * rateRatio;
        previous[channel] = x;
        return d;
    }

    T previous[2];       // last input of differentiate, per channel
    T integral[2];       // leaky accumulator, per channel
    T rateRatio;         // rate / 44100
    T inverseRateRatio;  // 44100 / rate
    T leak;              // 0.9997 per sample at 44100 Hz
    T secondLeak;        // 0.999 per sample at 44100 Hz
    T thirdLeak;         // equal to leak
    qelcGenfilter<T, P> highPass;  // at the lower band limit, Q 0.5
    qelcGenfilter<T, P> lowPass;   // at the upper band limit, Q 0.7
};

// Maximum of the last length values pushed.
template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcMovingMaximum {
public:
    qelcMovingMaximum() = default;
    virtual ~qelcMovingMaximum() = default;

    // Replaces the window by length zeroed values.
    void setup(int windowLength);

    // Adds x and returns the maximum of the window. audio thread
    T push(T x) noexcept;

    std::unique_ptr<T[]> buffer;
    int length = 0;
    int position = -1;  // slot the next value goes to
    T value = 0;        // current maximum
    int index = -1;     // slot holding the maximum, -1 when unknown
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcTransientDetector {
public:
    qelcTransientDetector() = default;

    // 50 Hz high pass, 100 ms maxima, 220..8000 Hz differentiator band.
    void setup(T rate);

    // Moving 100 ms maximum of the rate-scaled slope of the high-passed input.
    // audio thread
    T process(T x, int channel) noexcept;

    qelcDiffint<T, P> diffint;
    qelcGenfilter<T, P> highPass;
    qelcMovingMaximum<T, P> maxima[2];
};

extern template class qelcDiffint<float, 0>;
extern template class qelcDiffint<double, 1>;
extern template class qelcMovingMaximum<float, 0>;
extern template class qelcMovingMaximum<double, 1>;
extern template class qelcTransientDetector<float, 0>;
extern template class qelcTransientDetector<double, 1>;
