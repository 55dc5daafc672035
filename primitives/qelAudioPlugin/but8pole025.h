// Eighth-order Butterworth low-pass with its corner at 0.125 of the rate it runs
// at (bilinear design); two stages give the four-times rate changes their filter.
#pragma once

struct but8pole025 {
    // History per channel, index 8 the newest.
    double x[2][9] = {};
    double y[2][9] = {};

    void clear() noexcept { *this = but8pole025(); }

    // One value of channel c (0 or 1). Coefficients rounded to ten decimals, used as written.
    inline double process(double in, int c) noexcept
    {
        double* xc = x[c];
        double* yc = y[c];
        for (int k = 0; k < 8; ++k) {
            xc[k] = xc[k + 1];
            yc[k] = yc[k + 1];
        }
        xc[8] = in / 9266.871417;
        yc[8] = (xc[0] + xc[8]) + 8 * (xc[1] + xc[7]) + 28 * (xc[2] + xc[6]) + 56 * (xc[3] + xc[5]) + 70 * xc[4]
                - 0.0155076153 * yc[0] + 0.1863424777 * yc[1] - 1.0016965796 * yc[2] + 3.1560252607 * yc[3]
                - 6.4001540603 * yc[4] + 8.5998150648 * yc[5] - 7.5362341101 * yc[6] + 3.9837842732 * yc[7];
        return yc[8];
    }
};
