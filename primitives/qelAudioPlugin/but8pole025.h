// Eighth-order Butterworth low-pass with its corner at 0.125 of the rate it runs
// at (bilinear design); two stages give the four-times rate changes their filter.
#pragma once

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
        const double out = (xc[0] + xc[8]) + 8 * (xc[1] + xc[7]) + 28 * (xc[2] + xc[6]) + 56 * (xc[3] + xc[5])
                           + 70 * xc[4] - 0.0155076153 * yc[0] + 0.1863424777 * yc[1] - 1.0016965796 * yc[2]
                           + 3.1560252607 * yc[3] - 6.4001540603 * yc[4] + 8.5998150648 * yc[5]
                           - 7.5362341101 * yc[6] + 3.9837842732 * yc[7];
        yb[newest] = yb[newest + 9] = out;
        return out;
    }

private:
    double x[2][18] = {};
    double y[2][18] = {};
    int window[2] = {};
};
