// 2:1 decimator and the parts of the matching 1:2 interpolation, for blocks of
// any length on two channels.
#pragma once

#include <type_traits>

#include "primitives/qelFilter/qelGenfilter.h"

// Polyphase IIR half-band low pass (the gentle order-4 set: two cascades of two
// all-pass sections in z^-2), state for channels 0 and 1.
template <typename T>
class qelcQuickHalfBand {
public:
    static constexpr int kSections = 2;

    qelcQuickHalfBand() noexcept { reset(); }

    void reset() noexcept;

    // One sample of one channel: 0.5 * (A(x)[n] + B(x)[n-1]). audio thread
    inline T process(T x, int channel) noexcept
    {
        const T a = cascade(cascadeA, x, channel);
        const T out = (a + delayedB[channel]) * T(0.5);
        delayedB[channel] = qelFlushDenorm(cascade(cascadeB, x, channel));
        return out;
    }

private:
    struct Section {
        T a;
        T x1[2], x2[2], y1[2], y2[2];
    };

    static inline T cascade(Section* sections, T x, int channel) noexcept
    {
        for (int s = 0; s < kSections; s++) {
            Section& st = sections[s];
            const T y = qelFlushDenorm(static_cast<T>((x - st.y2[channel]) * st.a + st.x2[channel]));
            st.x2[channel] = st.x1[channel];
            st.x1[channel] = x;
            st.y2[channel] = st.y1[channel];
            st.y1[channel] = y;
            x = y;
        }
        return x;
    }

    Section cascadeA[kSections];
    Section cascadeB[kSections];
    T delayedB[2];
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelQuickDoubleHalf {
public:
    qelQuickDoubleHalf();
    virtual ~qelQuickDoubleHalf() = default;

    // Decimates count samples of one channel in place; returns how many
    // half-rate samples stand at the start of buffer. An unpaired last sample is
    // carried into the next call. audio thread
    int sampleDown2(T* buffer, int count, int channel) noexcept;

    qelcQuickHalfBand<T> upFilter;    // smooths the owner's doubled samples
    qelcQuickHalfBand<T> downFilter;  // runs in sampleDown2
    T carrySample[2];
    bool carryPending[2];

    // Used by the owner's up-sampling: a second-order low pass designed for
    // 44100 Hz at 0.49 of that rate, and per channel the held half-rate sample
    // and the phase flag of the hold expansion.
    qelcGenfilter<T, P> lowPass;
    T heldSample[2];
    bool phaseFlag[2];

private:
    inline T pair(T u, T v, int channel) noexcept
    {
        const T fu = downFilter.process(u, channel);
        const T fv = downFilter.process(v, channel);
        return (fu + fv) * T(0.5);
    }
};

extern template class qelQuickDoubleHalf<float, 0>;
extern template class qelQuickDoubleHalf<double, 1>;
