// Polyphase IIR half-band low-pass (two cascades of second-order all-pass sections
// in z^-2, the second branch delayed by one sample) for two-times rate changes.
// Cut-off at a quarter of the rate it runs at; two channels per object.
#pragma once

#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelLanes.h"

#include <memory>
#include <vector>

template <typename T>
class qelcAllPassSection {
public:
    explicit qelcAllPassSection(T coefficient) : a(coefficient) {}

    // y[n] = a (x[n] - y[n-2]) + x[n-2]
    inline T process(T in, int c) noexcept
    {
        x2[c] = x1[c];
        x1[c] = x0[c];
        x0[c] = in;
        y2[c] = y1[c];
        y1[c] = y0[c];
        // The plain form, the reference of the side-by-side steps: it keeps its
        // own flush.
        const T out = qelFlushDenorm((in - y2[c]) * a + x2[c]);
        y0[c] = out;
        return out;
    }

    T getCoefficient() const noexcept { return a; }

private:
    T a;
    T x0[2] = {}, x1[2] = {}, x2[2] = {};
    T y0[2] = {}, y1[2] = {}, y2[2] = {};
};

template <typename T>
class qelcAllPassCascade {
public:
    qelcAllPassCascade(const T* coefficients, int count);

    inline T process(T in, int c) noexcept
    {
        for (auto& section : sections) in = section.process(in, c);
        return in;
    }

    int getSectionCount() const noexcept { return static_cast<int>(sections.size()); }
    T getCoefficient(int i) const noexcept { return sections[static_cast<size_t>(i)].getCoefficient(); }

private:
    std::vector<qelcAllPassSection<T>> sections;
};

// The two cascades run side by side in the two lanes of a qelPair (A in lane
// 0, B in lane 1: they always have the same number of sections), each lane
// with the scalar section's operations in its order, so both give exactly what
// qelcAllPassCascade::process gives. The cascades themselves hold only the
// coefficients here.
template <typename T>
class qelcHalfBandFilter {
public:
    static constexpr int kMaxSections = 6;

    qelcHalfBandFilter() { reset(4, false); }

    // Builds both cascades from the set chosen by order (4, 6, 8, 10, 12; any other
    // value takes the one-section set) and steepness, and clears every history.
    void reset(int order, bool steep);

    // out[n] = 0.5 (A(x)[n] + B(x)[n-1]) on channel c (0 or 1).
    inline T process(T in, int c) noexcept
    {
        History& h = history[c];
        return finish(cascades(qelPair<T>(in), h, sections), h.delayedB);
    }

    // process over n samples of channel c in place, the histories held in
    // registers for the run. audio thread
    void processBlock(T* samples, int n, int c) noexcept;

    // 2:1 decimation of count samples of channel c in place: each pair of
    // filtered samples becomes their mean; returns how many stand at the start
    // of buffer. An unpaired last sample waits in carry (pending set) and starts
    // the next call's first pair. audio thread
    int decimate(T* buffer, int count, int c, T& carry, bool& pending) noexcept;

    const qelcAllPassCascade<T>& getCascadeA() const noexcept { return *cascadeA; }
    const qelcAllPassCascade<T>& getCascadeB() const noexcept { return *cascadeB; }

private:
    using V = qelPair<T>;
    // Per section the two previous inputs and outputs of both cascades.
    struct History {
        V x1[kMaxSections], x2[kMaxSections], y1[kMaxSections], y2[kMaxSections];
        T delayedB = 0;
    };

    // Both cascades' sections on x (in both lanes): y[n] = a (x[n] - y[n-2]) + x[n-2].
    // a and x1..y2: the coefficients and histories (or copies of their first count entries).
    [[gnu::always_inline]] static inline V sectionsStep(V x, const V* a, V* x1, V* x2, V* y1, V* y2,
                                                        int count) noexcept
    {
#pragma GCC unroll 6
        for (int i = 0; i < count; ++i) {
            const V y = (x - y2[i]) * a[i] + x2[i];
            x2[i] = x1[i];
            x1[i] = x;
            y2[i] = y1[i];
            y1[i] = y;
            x = y;
        }
        return x;
    }
    inline V cascades(V x, History& h, int count) const noexcept
    {
        return sectionsStep(x, coefficient, h.x1, h.x2, h.y1, h.y2, count);
    }
    // The output from cascade A's value and the delayed B, which takes B's value.
    static inline T finish(V ab, T& delayedB) noexcept
    {
        const T out = (ab.lane(0) + delayedB) * T(0.5);
        delayedB = ab.lane(1);
        return out;
    }
    template <int S>
    void runBlock(T* samples, int n, History& h) const noexcept;

    std::unique_ptr<qelcAllPassCascade<T>> cascadeA;
    std::unique_ptr<qelcAllPassCascade<T>> cascadeB;
    int sections = 0;
    V coefficient[kMaxSections];  // lane 0 cascade A's, lane 1 cascade B's
    History history[2];
};

extern template class qelcAllPassCascade<float>;
extern template class qelcAllPassCascade<double>;
extern template class qelcHalfBandFilter<float>;
extern template class qelcHalfBandFilter<double>;
