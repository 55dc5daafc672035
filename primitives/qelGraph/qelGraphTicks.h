// Axis ticks on round values: steps of 1, 2 or 5 times a power of ten.
#pragma once

#include <wx/string.h>

#include <functional>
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

// Ticks of [low, high] on an axis whose pixel position pixelOf(value) rises
// with the value but not in proportion (a logarithm-like frequency axis), no two
// closer than spacing pixels. Each of the four decades below high takes the
// finest round step its width allows (multiples of 1, 2 or 5 times a power of
// ten), else as many of its 1, 2 and 5 as fit (its 1 first); 0 is a tick when
// the range holds it. Needs 0 <= low < high; otherwise none.
std::vector<double> qelSpacedTicks(double low, double high, const std::function<double(double)>& pixelOf,
                                   double spacing);

// A tick's text in the units of the value, with k above a thousand and only the
// decimals the value needs ("0", "50", "2.5", "1k", "12k", "2.5k").
wxString qelTickLabelKilo(double value);
