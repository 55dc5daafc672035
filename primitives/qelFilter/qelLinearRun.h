// A linear run of filter steps and gains between two non-linear blocks (a
// table look-up, a clip), taken along the sample's path as one product and
// one sum: output = gain x + rest, where gain is the product of the steps'
// input coefficients and gains, and rest is what the run gives for x = 0,
// formed from the filters' states before x arrives. The filters still take
// their own plain steps (the same operations in the same order as outside a
// run), off the path, so their states keep every bit; only the run's output
// rounds differently.
//
// Runs fuse in the 64-bit engine only. A 32-bit run answers the plain steps'
// value: that engine's noise floor is its rounding, and a fused float output
// raised it beyond what the sound rule allows (a float sum of the run's terms
// by up to 3.7 dB of THD+N; gain and rest formed in double and rounded once
// to float, still by up to 1.0 dB on two of the amplifier renders).
//
//   qelLinearRun<T, P, C> run(x, c);
//   run.first(f1);  run.scale(k);  run.second(f2);  run.add(v);
//   (or run.firstFromDifference(f1) as the run's first step)
//   y = run.output();          // gain x + rest (64-bit), else the plain steps' value
//   y = run.stepped();         // the plain steps' own output (the reference)
//
// audio thread
#pragma once

#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLanes.h"

#include <type_traits>

template <typename T, int P, typename C>
class qelLinearRun {
public:
    using V = qelLane<T, C>;
    using Filter = qelcGenfilter<T, P>;
    static constexpr bool kFused = std::is_same<T, double>::value;

    [[gnu::always_inline]] inline qelLinearRun(V x, C c) noexcept : x(x), u(x), gain(T(1)), rest(T(0)), c(c) {}

    // Filter f's first-order step (qelcGenfilter::inline_process_1st).
    [[gnu::always_inline]] inline qelLinearRun& first(Filter& f) noexcept
    {
        if constexpr (kFused)
            fold(qelConstant<C>(f.fb0, f.filled.fb0), qelConstant<C>(f.fb1, f.filled.fb1) * qelGet(f.x1, c) +
                                                          qelConstant<C>(f.fa1, f.filled.fa1) * qelGet(f.y1, c));
        u = f.inline_process_1st(u, c);
        return *this;
    }
    // Filter f's first-order step as the run's first, its input taken as the
    // difference from the filter's last input: fb0 (x - x1) + ((fb0 + fb1) x1
    // + fa1 y1). For a high pass (fb1 = -fb0) the second product is exactly
    // zero, so a run fed a constant cancels it exactly, as the plain step
    // does; the difference costs one subtraction on the path.
    [[gnu::always_inline]] inline qelLinearRun& firstFromDifference(Filter& f) noexcept
    {
        if constexpr (kFused) {
            const V b0 = qelConstant<C>(f.fb0, f.filled.fb0), x1 = qelGet(f.x1, c);
            gain = b0;
            rest = (b0 + qelConstant<C>(f.fb1, f.filled.fb1)) * x1 + qelConstant<C>(f.fa1, f.filled.fa1) * qelGet(f.y1, c);
            x = x - x1;
        }
        u = f.inline_process_1st(u, c);
        return *this;
    }
    // The same, skipped where identity holds (the step is not taken).
    [[gnu::always_inline]] inline qelLinearRun& first(Filter& f, bool identity) noexcept
    {
        return identity ? *this : first(f);
    }

    // Filter f's second-order step with the input late
    // (qelcGenfilter::inline_process_2nd_input_late).
    [[gnu::always_inline]] inline qelLinearRun& second(Filter& f) noexcept
    {
        fold2nd(f);
        u = f.inline_process_2nd_input_late(u, c);
        return *this;
    }
    [[gnu::always_inline]] inline qelLinearRun& second(Filter& f, bool identity) noexcept
    {
        return identity ? *this : second(f);
    }
    // Filter f's second-order step in the direct order (inline_process_2nd).
    [[gnu::always_inline]] inline qelLinearRun& secondDirect(Filter& f) noexcept
    {
        fold2nd(f);
        u = f.inline_process_2nd(u, c);
        return *this;
    }

    // A gain k (a T or a V) after the steps so far.
    template <typename K>
    [[gnu::always_inline]] inline qelLinearRun& scale(K k) noexcept
    {
        if constexpr (kFused) {
            gain = gain * k;
            rest = rest * k;
        }
        u = u * k;
        return *this;
    }
    // A term v joined to the run's value (a signal of its own: it goes with the rest).
    [[gnu::always_inline]] inline qelLinearRun& add(V v) noexcept
    {
        if constexpr (kFused) rest = rest + v;
        u = u + v;
        return *this;
    }
    // The sign changed (exact in both forms).
    [[gnu::always_inline]] inline qelLinearRun& negate() noexcept
    {
        gain = -gain;
        rest = -rest;
        u = -u;
        return *this;
    }

    [[gnu::always_inline]] inline V output() const noexcept
    {
        if constexpr (kFused)
            return gain * x + rest;
        else
            return u;
    }
    [[gnu::always_inline]] inline V stepped() const noexcept { return u; }

private:
    [[gnu::always_inline]] inline void fold(V b0, V known) noexcept
    {
        gain = gain * b0;
        rest = b0 * rest + known;
    }
    [[gnu::always_inline]] inline void fold2nd(Filter& f) noexcept
    {
        if constexpr (kFused) {
            const auto k = [](T scalar, const qelFilled<T>& filled) { return qelConstant<C>(scalar, filled); };
            const auto h = [this](const T* state) { return qelGet(state, c); };
            fold(k(f.nb0, f.filled.nb0), (k(f.nb1, f.filled.nb1) * h(f.x1) + k(f.nb2, f.filled.nb2) * h(f.x2)) -
                                             (k(f.na1, f.filled.na1) * h(f.y1) + k(f.na2, f.filled.na2) * h(f.y2)));
        }
    }
    V x, u, gain, rest;
    C c;
};
