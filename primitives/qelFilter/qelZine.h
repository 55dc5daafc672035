// One-cycle sine table read as a low-frequency oscillator, and the phase
// unwrapping of the impulse analyser.
#pragma once

#include <cmath>
#include <type_traits>

template <int N, typename T = float, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcZine {
    static_assert(N >= 2, "a table needs two points");

public:
    // Table step: 2 pi / N in single precision.
    static constexpr float kStep = 6.2831855f / static_cast<float>(N);

    qelcZine()
    {
        // The phase is accumulated by repeated addition in T.
        T x = 0;
        for (int i = 0; i < N; i++) {
            table[i] = static_cast<T>(std::sin(static_cast<double>(x)));
            x += static_cast<T>(kStep);
        }
    }
    virtual ~qelcZine() = default;

    // table[i] = a sin(i * step) + b.
    virtual void reset(T a, T b)
    {
        for (int i = 0; i < N; i++)
            table[i] = a * static_cast<T>(std::sin(static_cast<double>(static_cast<T>(i) * static_cast<T>(kStep)))) + b;
    }

    int getBinz() const noexcept { return N; }

    // Linear interpolation at a position in table points, wrapping at N.
    // audio thread
    inline T lookup(T position) const noexcept
    {
        T p = position - std::floor(position / T(N)) * T(N);
        if (!(p >= 0) || p >= T(N)) p = 0;
        const int i = static_cast<int>(p);
        const T f = p - static_cast<T>(i);
        const int j = i + 1 < N ? i + 1 : 0;
        return table[i] + f * (table[j] - table[i]);
    }

    // Phase of the bin (b + i a) unwrapped to lie within k half-turns of
    // reference. The constants sit one step below single-precision pi and pi/2.
    static float getRadians(float a, float b, float reference, float k)
    {
        const float pi = 3.1415925f;
        float r;
        if (b == 0.0f)
            r = a >= 0.0f ? 1.5707962f : -1.5707962f;
        else
            r = std::atan(a / b);
        const float span = k * pi;
        // Bounded: far from the reference a float step of pi no longer moves r.
        for (int guard = 0; r - reference > span && guard < 1000000; guard++) r -= pi;
        for (int guard = 0; r - reference < -span && guard < 1000000; guard++) r += pi;
        return r;
    }

    T table[N];
};
