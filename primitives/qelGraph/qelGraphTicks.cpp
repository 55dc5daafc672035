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

std::vector<double> qelSpacedTicks(double low, double high, const std::function<double(double)>& pixelOf,
                                   double spacing)
{
    std::vector<double> ticks;  // kept ascending
    if (!(low >= 0.0 && high > low) || !std::isfinite(high) || !(spacing > 0.0)) return ticks;
    // A set fits when each of its ticks keeps spacing from the ticks already taken and from its neighbours.
    const auto fits = [&](const std::vector<double>& set) {
        std::vector<double> all = ticks;
        all.insert(all.end(), set.begin(), set.end());
        std::sort(all.begin(), all.end());
        for (size_t i = 1; i < all.size(); ++i)
            if (pixelOf(all[i]) - pixelOf(all[i - 1]) < spacing) return false;
        return true;
    };
    const auto take = [&](const std::vector<double>& set) {
        ticks.insert(ticks.end(), set.begin(), set.end());
        std::sort(ticks.begin(), ticks.end());
    };
    if (low == 0.0) ticks.push_back(0.0);
    // Decades from the top down: the wide ones near the top choose first. Four
    // of them: a strongly warped axis would otherwise mark fractions of its unit
    // beside 0 (0.5 Hz on a 22 kHz axis).
    const int top = static_cast<int>(std::floor(std::log10(high)));
    for (int k = top; k > top - 4; --k) {
        const double d = std::pow(10.0, k);
        if (10.0 * d <= low) break;
        const double from = std::max(d, low), to = std::min(10.0 * d, high);
        const auto multiples = [&](double step) {
            std::vector<double> set;
            for (double n = std::ceil(from / step - 1e-9); n * step <= to * (1.0 + 1e-12); n += 1.0) {
                const double v = n * step;
                // 10 d belongs to the decade above.
                if (v < 10.0 * d * (1.0 - 1e-12)) set.push_back(v);
            }
            return set;
        };
        const auto only = [&](std::initializer_list<double> mantissas) {
            std::vector<double> set;
            for (double m : mantissas)
                if (m * d >= from * (1.0 - 1e-12) && m * d <= to * (1.0 + 1e-12)) set.push_back(m * d);
            return set;
        };
        bool taken = false;
        for (double step : {0.1 * d, 0.2 * d, 0.5 * d, d, 2.0 * d}) {
            // One tick alone is the choice below, where the decade's own 1 comes first.
            const std::vector<double> set = multiples(step);
            if (set.size() >= 2 && fits(set)) {
                take(set);
                taken = true;
                break;
            }
        }
        if (taken) continue;
        for (const std::vector<double>& set :
             {only({1, 2, 5}), only({1, 5}), only({1, 2}), only({1}), only({2, 5}), only({5}), only({2})}) {
            if (!set.empty() && fits(set)) {
                take(set);
                break;
            }
        }
    }
    return ticks;
}

wxString qelTickLabelKilo(double value)
{
    if (std::fabs(value) >= 1000.0) return wxString::Format("%gk", value / 1000.0);
    return wxString::Format("%g", value == 0.0 ? 0.0 : value);
}
