// Eighth-order Butterworth low-pass with its corner at 0.125 of the rate it runs
// at (bilinear design); two stages give the four-times rate changes their filter.
#pragma once

#include "primitives/qelFilter/qelGenfilter.h"

class but8pole025 {
public:
    void clear() noexcept { *this = but8pole025(); }

    // One value of channel c (0 or 1). Coefficients rounded to ten decimals, used as written.
    inline double process(double in, int c) noexcept
    {
        // Histories are mirrored (value i at i and i + 9), so the nine newest values
        // always lie contiguous from the window start: no shifting per step.
        int& start = window[c];
        start = start == 8 ? 0 : start + 1;
        const int newest = start == 0 ? 8 : start - 1;
        double* xb = x[c];
        double* yb = y[c];
        const double xn = in / 9266.871417;
        xb[newest] = xb[newest + 9] = xn;
        const double* xc = xb + start;  // xc[0] oldest ... xc[8] newest
        const double* yc = yb + start;  // yc[0..7] the eight previous outputs
        const double sum = (xc[0] + xc[8]) + 8 * (xc[1] + xc[7]) + 28 * (xc[2] + xc[6]) + 56 * (xc[3] + xc[5])
                           + 70 * xc[4] - 0.0155076153 * yc[0] + 0.1863424777 * yc[1] - 1.0016965796 * yc[2]
                           + 3.1560252607 * yc[3] - 6.4001540603 * yc[4] + 8.5998150648 * yc[5]
                           - 7.5362341101 * yc[6] + 3.9837842732 * yc[7];
        // Flushed: in silence the recursion would otherwise keep a denormal cycle.
        const double out = qelFlushDenorm(sum);
        yb[newest] = yb[newest + 9] = out;
        return out;
    }

private:
    double x[2][18] = {};
    double y[2][18] = {};
    int window[2] = {};
};

// Two but8pole025 stages in series: the sixteenth-order low-pass of the
// four-times rate changes, for up to two channels.
class qelRate4Filter {
public:
    void clear() noexcept
    {
        stages[0].clear();
        stages[1].clear();
    }
    template <typename T>
    T process(T x, int c) noexcept
    {
        return static_cast<T>(stages[1].process(stages[0].process(x, c), c));
    }
    // m values of each channel in place; x1 may be null (mono). Both channels run
    // in one loop: their recursions are independent and overlap.
    template <typename T>
    void process(T* x0, T* x1, int m) noexcept
    {
        if (x0 != nullptr && x1 != nullptr) {
            for (int i = 0; i < m; ++i) {
                x0[i] = process(x0[i], 0);
                x1[i] = process(x1[i], 1);
            }
        } else if (x0 != nullptr) {
            for (int i = 0; i < m; ++i) x0[i] = process(x0[i], 0);
        }
    }

private:
    but8pole025 stages[2];
};

// Four-times rate raise in place: each value is spread to four, linearly
// interpolated from the previous block's last input, then low-pass filtered.
class qelUpsampler4 {
public:
    void clear() noexcept { *this = qelUpsampler4(); }

    // Spreads and interpolates count values of channel c (room for 4 * count).
    template <typename T>
    void interpolate(T* data, int count, int c) noexcept
    {
        if (count <= 0) return;
        for (int k = count - 1; k >= 0; --k) data[4 * k + 3] = data[k];
        T prev = static_cast<T>(memory[c]);
        memory[c] = data[4 * count - 1];
        for (int k = 0; k < count; ++k) {
            const T cur = data[4 * k + 3];
            const T mid = (prev + cur) * T(0.5);
            data[4 * k] = (prev + mid) * T(0.5);
            data[4 * k + 1] = mid;
            data[4 * k + 2] = (cur + mid) * T(0.5);
            prev = cur;
        }
    }
    // One channel: answers 4 * count.
    template <typename T>
    int process(T* data, int count, int c) noexcept
    {
        if (count <= 0) return 0;
        interpolate(data, count, c);
        for (int i = 0; i < 4 * count; ++i) data[i] = filter.process(data[i], c);
        return 4 * count;
    }
    // Both channels of a block (x1 null for mono): answers 4 * count.
    template <typename T>
    int process(T* x0, T* x1, int count) noexcept
    {
        if (count <= 0) return 0;
        if (x0 != nullptr) interpolate(x0, count, 0);
        if (x1 != nullptr) interpolate(x1, count, 1);
        filter.process(x0, x1, 4 * count);
        return 4 * count;
    }

private:
    double memory[2] = {};  // last input of the previous block, per channel
    qelRate4Filter filter;
};
