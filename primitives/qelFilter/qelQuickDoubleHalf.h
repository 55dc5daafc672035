// 2:1 decimator and the parts of the matching 1:2 interpolation, for blocks of
// any length on two channels.
#pragma once

#include <type_traits>

#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelcHalfBandFilter.h"

// The hold half of a 1:2 interpolation, counterpart of a 2:1 decimator that
// carries an unpaired sample between blocks: the e half-rate samples at the
// start of buf become n samples in place, each written twice. owed is set when
// the last sample's second copy belongs to the next call; held keeps it. audio thread
template <typename T>
inline void qelStretchHalfRate(T* buf, int e, int n, T& held, bool& owed) noexcept
{
    const int first = owed ? 1 : 0;
    const T lastOut = e > 0 ? buf[e - 1] : held;
    for (int i = n - 1; i >= 0; i--) {
        if ((first != 0 && i == 0) || e == 0) {
            buf[i] = held;
        } else {
            int j = (i - first) / 2;
            if (j > e - 1) j = e - 1;
            buf[i] = buf[j];
        }
    }
    owed = (first + 2 * e - n) == 1;
    held = lastOut;
}

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelQuickDoubleHalf {
public:
    qelQuickDoubleHalf();
    virtual ~qelQuickDoubleHalf() = default;

    // Decimates count samples of one channel in place; returns how many
    // half-rate samples stand at the start of buffer. An unpaired last sample is
    // carried into the next call. audio thread
    int sampleDown2(T* buffer, int count, int channel) noexcept;

    qelcHalfBandFilter<T> upFilter;   // smooths the owner's doubled samples
    qelcHalfBandFilter<T> downFilter;  // runs in sampleDown2
    T carrySample[2];
    bool carryPending[2];

    // Used by the owner's up-sampling: a second-order low pass designed for
    // 44100 Hz at 0.49 of that rate, and per channel the held half-rate sample
    // and the phase flag of the hold expansion.
    qelcGenfilter<T, P> lowPass;
    T heldSample[2];
    bool phaseFlag[2];
};

extern template class qelQuickDoubleHalf<float, 0>;
extern template class qelQuickDoubleHalf<double, 1>;
