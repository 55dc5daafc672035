// Axis ticks on round values: steps of 1, 2 or 5 times a power of ten.
#pragma once

#include <wx/string.h>

#include <vector>

struct qelTicks {
    double step = 0.0;           // between neighbouring ticks; 0 when the range is empty
    std::vector<double> values;  // ascending, every multiple of step inside the range
};

// The ticks of [low, high] (either order) with the smallest round step that
// gives at most maxIntervals steps over the range. A range without extent, or
// a non-finite end, gives no ticks.
qelTicks qelRoundTicks(double low, double high, int maxIntervals);

// A tick's text with as many decimals as the step needs ("0", "-0.3", "2.5", "1000").
wxString qelTickLabel(double value, double step);
