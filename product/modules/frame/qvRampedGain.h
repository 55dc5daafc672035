// A gain or mix that a module's DSP ramps sample by sample.
#pragma once

#include "primitives/qelFilter/qelSmooth.h"

// The action of a row smoothed in the DSP (smoothed(ms, kQvRampInDsp)) sets it
// with the frame's rampSamples() (0: at once, as at a prepare); the block reads
// sample i's value with at(i), and the owner advances it by the block's length
// after the block. While it stands every sample reads the value itself, so the
// steady sound is an unramped write's bit for bit. audio thread
template <typename T>
class qvRampedGain {
public:
    qvRampedGain() = default;
    explicit qvRampedGain(T value) noexcept : ramp(value) {}
    void set(T value, int samples) noexcept
    {
        if (samples <= 0) {
            ramp.jumpTo(value);
            return;
        }
        ramp.setLength(samples);
        ramp.setTarget(value);
    }
    // Sample i of the block (from 0).
    T at(int i) const noexcept { return ramp.peek(i + 1); }
    // The block's values as a copy a loop keeps in registers: at(i) as above.
    struct Stretch {
        T from, step, goal;
        int remaining;
        T at(int i) const noexcept { return i + 1 < remaining ? from + step * static_cast<T>(i + 1) : goal; }
    };
    Stretch stretch() const noexcept { return {ramp.getCurrent(), ramp.getStep(), ramp.getTarget(), ramp.getRemaining()}; }
    // After a block of n samples.
    void advance(int n) noexcept { ramp.skip(n); }
    bool isRamping() const noexcept { return ramp.isRamping(); }
    // The value it stands at, or ramps to.
    T value() const noexcept { return ramp.getTarget(); }

private:
    qelcSmoothed<T> ramp;
};
