// A linear run of filter steps and gains between two non-linear blocks (a
// table look-up, a clip), taken along the sample's path as one product and
// one sum: output = gain x + rest, where gain is the product of the steps'
// input coefficients and gains, and rest is what the run gives for x = 0,
// formed from the filters' states before x arrives. The filters still take
// their own plain steps (the same operations in the same order as outside a
// run), off the path, so their states keep every bit; only the run's output
// rounds once more differently.
//
//   qelLinearRun<T, P, C> run(x, c);
//   run.first(f1);  run.scale(k);  run.second(f2);  run.add(v);
//   y = run.output();          // gain x + rest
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

    [[gnu::always_inline]] inline qelLinearRun(V x, C c) noexcept : x(x), u(x), gain(T(1)), rest(T(0)), c(c) {}

    // Filter f's first-order step (qelcGenfilter::inline_process_1st).
    [[gnu::always_inline]] inline qelLinearRun& first(Filter& f) noexcept
    {
        const V b0 = qelConstant<C>(f.fb0, f.filled.fb0);
        const V known = qelConstant<C>(f.fb1, f.filled.fb1) * qelGet(f.x1, c) +
                        qelConstant<C>(f.fa1, f.filled.fa1) * qelGet(f.y1, c);
        gain = gain * b0;
        rest = b0 * rest + known;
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

    // A gain k after the steps so far.
    template <typename K>
    [[gnu::always_inline]] inline qelLinearRun& scale(K k) noexcept
    {
        gain = gain * k;
        rest = rest * k;
        u = u * k;
        return *this;
    }
    // A term v joined to the run's value (a signal of its own: it goes with the rest).
    [[gnu::always_inline]] inline qelLinearRun& add(V v) noexcept
    {
        rest = rest + v;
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

    // The 64-bit engine takes the run's one product and one sum. In the 32-bit
    // engine the sum of the run's terms rounds at float precision, and its
    // noise floor rises (up to 3.7 dB of THD+N on the tube stages' renders):
    // there the output is the plain steps' own.
    static constexpr bool kFused = std::is_same<T, double>::value;

    [[gnu::always_inline]] inline V output() const noexcept
    {
        if constexpr (kFused)
            return gain * x + rest;
        else
            return u;
    }
    [[gnu::always_inline]] inline V stepped() const noexcept { return u; }

private:
    [[gnu::always_inline]] inline void fold2nd(Filter& f) noexcept
    {
        const V b0 = qelConstant<C>(f.nb0, f.filled.nb0);
        const V known = (qelConstant<C>(f.nb1, f.filled.nb1) * qelGet(f.x1, c) +
                         qelConstant<C>(f.nb2, f.filled.nb2) * qelGet(f.x2, c)) -
                        (qelConstant<C>(f.na1, f.filled.na1) * qelGet(f.y1, c) +
                         qelConstant<C>(f.na2, f.filled.na2) * qelGet(f.y2, c));
        gain = gain * b0;
        rest = b0 * rest + known;
    }

    V x, u, gain, rest;
    C c;
};
