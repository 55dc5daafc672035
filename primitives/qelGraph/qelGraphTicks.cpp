#include "primitives/qelGraph/qelGraphTicks.h"

#include <algorithm>
#include <cmath>

qelTicks qelRoundTicks(double low, double high, int maxIntervals)
{
    qelTicks ticks;
    if (low > high) std::swap(low, high);
    const double span = high - low;
    if (!(span > 0.0) || !std::isfinite(span) || maxIntervals < 1) return ticks;
    const double least = span / maxIntervals;
    const double decade = std::pow(10.0, std::floor(std::log10(least)));
    double step = 10.0 * decade;
    for (double m : {1.0, 2.0, 5.0}) {
        // A small tolerance keeps a span of exactly maxIntervals steps on that step.
        if (m * decade >= least * (1.0 - 1e-9)) {
            step = m * decade;
            break;
        }
    }
    ticks.step = step;
    const double first = std::ceil(low / step - 1e-9);
    const double last = std::floor(high / step + 1e-9);
    for (double k = first; k <= last; k += 1.0) {
        const double value = k * step;
        ticks.values.push_back(value == 0.0 ? 0.0 : value);  // no negative zero
    }
    return ticks;
}

wxString qelTickLabel(double value, double step)
{
    int decimals = 0;
    if (step > 0.0 && std::isfinite(step)) decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    wxString text = wxString::Format("%.*f", decimals, value);
    // A value that rounds to zero is never written with a minus.
    if (text.StartsWith("-") && std::fabs(value) < 0.5 * step) text.Remove(0, 1);
    return text;
}
