// Polyphase IIR half-band low-pass (two cascades of second-order all-pass sections
// in z^-2, the second branch delayed by one sample) for two-times rate changes.
// Cut-off at a quarter of the rate it runs at; two channels per object.
#pragma once

#include "primitives/qelFilter/qelGenfilter.h"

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

template <typename T>
class qelcHalfBandFilter {
public:
    qelcHalfBandFilter() { reset(4, false); }

    // Builds both cascades from the set chosen by order (4, 6, 8, 10, 12; any other
    // value takes the one-section set) and steepness, and clears the delayed output.
    void reset(int order, bool steep);

    // out[n] = 0.5 (A(x)[n] + B(x)[n-1]) on channel c (0 or 1).
    inline T process(T in, int c) noexcept
    {
        const T a = cascadeA->process(in, c);
        const T out = (a + delayedB[c]) * T(0.5);
        delayedB[c] = qelFlushDenorm(cascadeB->process(in, c));
        return out;
    }

    const qelcAllPassCascade<T>& getCascadeA() const noexcept { return *cascadeA; }
    const qelcAllPassCascade<T>& getCascadeB() const noexcept { return *cascadeB; }

private:
    std::unique_ptr<qelcAllPassCascade<T>> cascadeA;
    std::unique_ptr<qelcAllPassCascade<T>> cascadeB;
    T delayedB[2] = {};
};

extern template class qelcAllPassCascade<float>;
extern template class qelcAllPassCascade<double>;
extern template class qelcHalfBandFilter<float>;
extern template class qelcHalfBandFilter<double>;
