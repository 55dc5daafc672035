// Where a progress bar turns from its high image to its low image.
#pragma once

#include <algorithm>
#include <cmath>

struct qelProgressSplit {
    int highLength = 0;       // columns (rows) 0 .. highLength - 1 from the high image
    int edge = -1;            // the column (row) mixed from both images; -1 for none
    float lowWeight = 0.0f;   // weight of the low image in the edge column (row)
    int lowStart = 0;         // columns (rows) lowStart .. length - 1 from the low image
};

// The value's position with the taper applied: logarithmic for k > 0. A taper of
// exactly 0 (0 / 0 in the formula) and negative tapers stay linear.
inline float qelProgressTaper(float coefficient, float k)
{
    float c = std::isfinite(coefficient) ? std::min(1.0f, std::max(0.0f, coefficient)) : 0.0f;
    if (k > 0.0f) {
        const double kd = static_cast<double>(k);
        c = static_cast<float>(std::log(1.0 + (std::exp(kd) - 1.0) * static_cast<double>(c)) / kd);
    }
    return c;
}

// Horizontal bars split at c * length, vertical ones at (1 - c) * length.
inline qelProgressSplit qelProgressSplitAt(float c, int length, bool vertical)
{
    qelProgressSplit split;
    if (length <= 0) return split;
    const float g = (vertical ? 1.0f - c : c) * static_cast<float>(length);
    const int u = static_cast<int>(std::floor(g));
    split.highLength = std::max(u - 1, 0);
    split.edge = u - 1 >= 0 && u - 1 < length ? u - 1 : -1;
    split.lowWeight = g - static_cast<float>(u);
    split.lowStart = std::min(std::max(u, 0), length);
    return split;
}
