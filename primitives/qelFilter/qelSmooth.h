// A value that follows changes over a fixed-length linear ramp.
#pragma once

// Linear ramp of a fixed length: a new target restarts the ramp from where
// the value stands, and after `length` samples the value is the target
// exactly (assigned, not summed), so the steady state is bit for bit the
// target. Targets written more often than the ramp is long make the value
// track them with a lag of one ramp length and no corners. No allocation.
template <typename T>
class qelcSmoothed {
public:
    qelcSmoothed() = default;
    explicit qelcSmoothed(T value) noexcept : current(value), goal(value) {}
    // Ramp length in samples (at least 1); a running ramp keeps its own.
    void setLength(int samples) noexcept { length = samples > 1 ? samples : 1; }
    int getLength() const noexcept { return length; }
    // Stands at value at once, no ramp.
    void jumpTo(T value) noexcept
    {
        current = goal = value;
        step = T(0);
        remaining = 0;
    }
    // Ramps from where the value stands to value.
    void setTarget(T value) noexcept
    {
        if (value == goal && remaining == 0) return;
        goal = value;
        remaining = length;
        step = (goal - current) / static_cast<T>(length);
    }
    bool isRamping() const noexcept { return remaining > 0; }
    T getTarget() const noexcept { return goal; }
    T getCurrent() const noexcept { return current; }
    T getStep() const noexcept { return step; }
    int getRemaining() const noexcept { return remaining; }
    // The value of the next sample. audio thread
    inline T next() noexcept
    {
        if (remaining == 0) return current;
        current = --remaining == 0 ? goal : current + step;
        return current;
    }
    // The value n samples on, without moving there. audio thread
    T peek(int n) const noexcept
    {
        if (n <= 0 || remaining == 0) return current;
        return n >= remaining ? goal : current + step * static_cast<T>(n);
    }
    // The value after n more samples. audio thread
    T skip(int n) noexcept
    {
        if (n <= 0 || remaining == 0) return current;
        if (n >= remaining) {
            remaining = 0;
            current = goal;
        } else {
            remaining -= n;
            current += step * static_cast<T>(n);
        }
        return current;
    }
private:
    T current = T(0);
    T goal = T(0);
    T step = T(0);
    int remaining = 0;
    int length = 1;
};
