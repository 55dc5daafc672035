/*
 * Keeps the samples of the data sets and converts between values, pixels and sample indexes
 * (bins). storeData copies the input and marks the curve invalid; buildCurve later turns samples
 * into pixel points for the current size and zoom. The pixel conversions take their limits from
 * xRange and yRange, so curves, ticks, annotations and the cursor read-out agree on zoom and warp,
 * while bins refer to the full x range. Whatever changes the zoom or the size has to call
 * invalidateCurves, because stored points are pixels.
 */
#include "primitives/qelGraph/qelGraphData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Alternates the order of the two points of an envelope column; shared by every
// graph so that curves built one after another continue each other's alternation.
bool bEveryOther = false;

// Widens an empty or non-finite range around its value.
void widenRange(float& lo, float& hi)
{
    // Callers divide by hi - lo, so it must not be 0. A range of 50 to 50 becomes 45 to 55, and 0
    // to 0 becomes -1 to 1. A reversed range has a width and passes unchanged.
    if (!std::isfinite(lo)) lo = 0.0f;
    if (!std::isfinite(hi)) hi = lo;
    if (hi - lo != 0.0f && std::isfinite(hi - lo)) return;
    const float half = lo != 0.0f ? std::fabs(lo) * 0.1f : 1.0f;
    lo -= half;
    hi += half;
}

// Used as a divisor, hence at least 1 even when the margins leave no plot area.
float safeExtent(int pixels) { return static_cast<float>(pixels > 0 ? pixels : 1); }

// True for "text%[flags][width][.precision]{f,F,e,E,g,G}text" where the texts hold
// no conversion other than "%%".
bool isSingleFloatFormat(const wxString& format)
{
    // Guards formatOne, which passes exactly one double: "%5.1f dB" is accepted, while "%d", a
    // lone "%" at the end and "%.1f %.1f" are refused.
    const std::string text = format.ToStdString();
    int conversions = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        ++i;
        while (i < text.size() && std::strchr("-+ #0", text[i])) ++i;
        // Reads three width digits at most. A fourth one is then met where the conversion letter
        // should be, and the format is refused.
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) ++i, ++digits;
        if (i < text.size() && text[i] == '.') {
            ++i;
            digits = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 2) ++i, ++digits;
        }
        if (i >= text.size() || !std::strchr("fFeEgG", text[i])) return false;
        ++conversions;
    }
    return conversions == 1;
}

wxString formatOne(const wxString& format, double value)
{
    // snprintf cuts a longer result to the buffer and still terminates it.
    char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format was checked to hold exactly one floating conversion.
    std::snprintf(buffer, sizeof buffer, format.ToStdString().c_str(), value);
#pragma GCC diagnostic pop
    return wxString::FromUTF8(buffer);
}

}  // namespace

qelGraphData::qelGraphData() { resetAxes(); }

// Restores ranges, margins, modes, zoom, annotations and drag band; the samples and unit texts
// stay.
void qelGraphData::resetAxes()
{
    templateStale = true;
    envelopeMode = false;
    normalise = false;
    hideCurves = false;
    for (int s = 0; s < 2; ++s) {
        // A negative linearity stands for a linear axis.
        linearityX[s] = -1.0f;
        linearityY[s] = -1.0f;
        marginX[s] = 45;
        marginY[s] = 45;
        autoRangeY[s] = false;
        minY[s] = 0.0f;
        maxY[s] = 1.0f;
        minX[s] = 0.0f;
        maxX[s] = 1.0f;
        // Equal minimum and maximum mean "not zoomed", which xRange and yRange test for.
        zoomMinX[s] = zoomMaxX[s] = zoomMinY[s] = zoomMaxY[s] = 0.0f;
    }
    visibleMinX = -1000000.0f;
    visibleMaxX = 1000000.0f;
    clearAnnotations();
    dragStartX = dragEndX = dragStartY = dragEndY = 0;
}

// Copies the samples, so the caller's arrays are not needed afterwards. If both arrays are given,
// the doubles overwrite the floats.
void qelGraphData::storeData(const float* floats, const double* doubles, int count, int set,
                             qelGraphColour colour, int scale)
{
    if (!validSet(set)) return;
    scale = validScale(scale);
    DATA_HOLD& d = dataSets[set];
    if ((floats || doubles) && count > 0) {
        d.values.assign(static_cast<size_t>(count), 0.0f);
        d.shown = true;
        d.count = count;
        d.scale = scale;
        d.colour = colour;
        d.points.clear();
        // The old points belong to the previous samples; clearing the flag makes the next
        // composition call buildCurve.
        d.pointsValid = false;
        d.pointCount = 0;
        if (floats) std::copy(floats, floats + count, d.values.begin());
        if (doubles)
            for (int i = 0; i < count; ++i) d.values[static_cast<size_t>(i)] = static_cast<float>(doubles[i]);
        // The peak is the largest magnitude: samples -4 and 2 give 4, and normalised they read -1
        // and 0.5. NaN samples fail the comparison and are passed over.
        float peak = 0.0f;
        for (float v : d.values)
            if (std::fabs(v) > peak) peak = std::fabs(v);
        // A set of zeros or one with an infinite sample gets peak 1, so that the inverse stays
        // finite and above 0.
        if (!(peak > 0.0f) || !std::isfinite(peak)) peak = 1.0f;
        d.peak = peak;
        d.inversePeak = 1.0f / peak;
    } else {
        // Without samples the set is only hidden; its earlier values remain stored.
        d.shown = false;
    }

    if (autoRangeY[scale]) {
        float lo = 1.0f;
        float hi = -1.0f;
        if (dataSets[0].count > 0 && !dataSets[0].values.empty()) lo = hi = sample(0, 0);
        for (int k = 0; k < kDataSets; ++k) {
            const DATA_HOLD& h = dataSets[k];
            if (h.values.empty() || h.count <= 0) continue;
            for (int i = 0; i < h.count; ++i) {
                // Going through sample() makes the range match what is drawn, so with normalise on
                // it covers the scaled values.
                const float v = sample(k, i);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        minY[scale] = lo;
        maxY[scale] = hi;
        // The y ticks and their labels depend on the range just written.
        templateStale = true;
    }
}

// Indexes outside the samples read as 0, so callers need not check the bin. The set number is not
// checked and must be valid.
float qelGraphData::sample(int set, int i) const
{
    const DATA_HOLD& d = dataSets[set];
    if (i < 0 || i >= d.count || static_cast<size_t>(i) >= d.values.size()) return 0.0f;
    const float v = d.values[static_cast<size_t>(i)];
    return normalise ? v * d.inversePeak : v;
}

// A slot counts as free while its text is empty. Returns false, storing nothing, when all slots
// are taken.
bool qelGraphData::addAnnotation(float x, float y, const wxString& text, int scale)
{
    for (VALUE_ANNOTATION& slot : annotations) {
        if (!slot.text.empty()) continue;
        slot.text = text;
        slot.x = x;
        slot.y = y;
        slot.scale = scale;
        return true;
    }
    return false;
}

void qelGraphData::clearAnnotations()
{
    // Clearing the text is enough to free a slot; the old position is overwritten on reuse.
    for (VALUE_ANNOTATION& slot : annotations) slot.text.clear();
}

// Gives the visible range and the warp that goes with it. Both ranges are widened first, so
// neither division here nor in the callers meets a width of 0.
void qelGraphData::xRange(int scale, float& lo, float& hi, float& warp) const
{
    scale = validScale(scale);
    float fullLo = minX[scale];
    float fullHi = maxX[scale];
    widenRange(fullLo, fullHi);
    float k = 1.0f;
    if (zoomMinX[scale] != zoomMaxX[scale]) {
        lo = zoomMinX[scale];
        hi = zoomMaxX[scale];
        widenRange(lo, hi);
        // The warp shrinks with the visible share of the axis. With a full range of 0 to 20000, a
        // zoom to 0 to 5000 and linearity 4, k is 0.25 and the warp 1, so the axis gets closer to
        // linear when zoomed in.
        k = std::fabs((hi - lo) / (fullHi - fullLo));
    } else {
        lo = fullLo;
        hi = fullHi;
    }
    warp = linearityX[scale] < 0.0f ? -1.0f : k * linearityX[scale];
}

// The zoom range replaces the scale's own range when one is set. There is no warp on the y axis
// here.
void qelGraphData::yRange(int scale, float& lo, float& hi) const
{
    scale = validScale(scale);
    if (zoomMinY[scale] != zoomMaxY[scale]) {
        lo = zoomMinY[scale];
        hi = zoomMaxY[scale];
    } else {
        lo = minY[scale];
        hi = maxY[scale];
    }
    widenRange(lo, hi);
}

// A warp of exactly 0 (0 / 0 in the formulas) is taken as linear.
float qelGraphData::getInverseLinearity(float p, float a)
{
    // Maps a fraction of the range to a fraction of the axis, with 0 and 1 staying in place. With
    // a = 4, p = 0.1 gives log(1 + 0.1 * 53.6) / 4, about 0.46, so the lowest tenth of the values
    // takes nearly half the axis.
    if (!(a > 0.0f)) return p;
    return static_cast<float>(std::log(1.0 + static_cast<double>(p) * (std::exp(static_cast<double>(a)) - 1.0)) /
                              static_cast<double>(a));
}

float qelGraphData::getLinearity(float p, float a)
{
    // Inverse of getInverseLinearity: with a = 4, 0.46 leads back to about 0.1. The result is held
    // to 0..1, and NaN becomes 0.
    if (!(a > 0.0f)) return p;
    const float ap = a * p;
    const double t = (std::exp(static_cast<double>(ap)) - 1.0) / (static_cast<double>(std::exp(a)) - 1.0);
    const float r = static_cast<float>(t);
    if (std::isnan(r)) return 0.0f;
    return std::min(1.0f, std::max(0.0f, r));
}

// Result is relative to the plot's left edge and is not limited: values outside the range land
// outside the plot, and on a warped axis one far enough below it gives NaN.
float qelGraphData::xValue2Pixel(float x, int scale) const
{
    float lo, hi, a;
    xRange(scale, lo, hi, a);
    float u = (x - lo) / (hi - lo);
    if (a > 0.0f)
        u = static_cast<float>(std::log(1.0 + static_cast<double>(u) * (std::exp(static_cast<double>(a)) - 1.0)) /
                               static_cast<double>(a));
    return u * static_cast<float>(plotWidth(validScale(scale)));
}

// Inverse of xValue2Pixel within the plot. Beyond the edges a linear axis extrapolates, while a
// warped one stops at the range's ends because getLinearity clamps.
float qelGraphData::xPixel2Value(float px, int scale) const
{
    float lo, hi, a;
    xRange(scale, lo, hi, a);
    float p = px / safeExtent(plotWidth(validScale(scale)));
    if (a > 0.0f) p = getLinearity(p, a);
    return lo + p * (hi - lo);
}

float qelGraphData::yValue2Pixel(float y, int scale) const
{
    float lo, hi;
    yRange(scale, lo, hi);
    const float ph = static_cast<float>(plotHeight(validScale(scale)));
    // Flips the axis, since pixel rows grow downwards. With a range of 0 to 10 and a height of
    // 200, the value 2.5 lands on row 200 - 50 = 150.
    return ph - ph * (y - lo) / (hi - lo);
}

// Inverse of yValue2Pixel: row 150 of 200 in a range of 0 to 10 gives 50 / 200 * 10 = 2.5.
float qelGraphData::yPixel2Value(float py, int scale) const
{
    float lo, hi;
    yRange(scale, lo, hi);
    const int ph = plotHeight(validScale(scale));
    return lo + (static_cast<float>(ph) - py) / safeExtent(ph) * (hi - lo);
}

// Samples are spread evenly over the full x range, so the zoom plays no part here. With 1000
// samples over 0 to 100, x = 25 gives bin 250.
float qelGraphData::xValue2Bin(float x, int set, int scale) const
{
    if (!validSet(set)) return 0.0f;
    scale = validScale(scale);
    float lo = minX[scale];
    float hi = maxX[scale];
    widenRange(lo, hi);
    const int n = dataSets[set].count;
    const float position = static_cast<float>(n) * (x - lo) / (hi - lo);
    int i = 0;
    // The position is bounded before the cast, because converting a float that does not fit into
    // an int is undefined. NaN ends up as bin 0.
    if (std::isfinite(position))
        i = position >= static_cast<float>(n) ? n : static_cast<int>(std::max(position, -1.0f));
    else if (position > 0.0f)
        i = n;
    if (i < 0) i = 0;
    // The upper end of the range computes to n, one past the last sample, and is pulled back to n
    // - 1. An empty set gives 0.
    if (i > n - 1) i = std::max(n - 1, 0);
    return static_cast<float>(i);
}

// Gives the left edge of a bin: bin 250 of 1000 over 0 to 100 is 25. An empty set counts as one
// bin to keep the division valid.
float qelGraphData::xBin2Value(float bin, int set, int scale) const
{
    if (!validSet(set)) return 0.0f;
    scale = validScale(scale);
    float lo = minX[scale];
    float hi = maxX[scale];
    widenRange(lo, hi);
    const float n = static_cast<float>(dataSets[set].count > 0 ? dataSets[set].count : 1);
    return lo + bin / n * (hi - lo);
}

// Walks outwards from bin until a sample has dropped by dB from set 0's value there. With samples
// 1, 6, 10, 8, 5 over 0 to 100, bin 2 and 3 dB, the threshold is 7, so the bounds are bins 1 and
// 4, that is 20 and 80. A bound not found stays -1, and the result is true only when both were
// found.
bool qelGraphData::findBoundariesDB(int bin, float& lower, float& upper, float dB, int s) const
{
    lower = upper = -1.0f;
    // The same number picks the set that is searched and the scale its x range comes from.
    s = validScale(s);
    const int n = dataSets[0].count;
    const int available = std::min(n, dataSets[s].count);
    if (bin < 0 || bin >= available) return false;
    const float threshold = sample(0, bin) - dB;
    float lo = minX[s];
    float hi = maxX[s];
    widenRange(lo, hi);
    const auto toX = [&](int i) { return lo + static_cast<float>(i) / static_cast<float>(n) * (hi - lo); };
    for (int i = bin; i >= 0; --i)
        if (sample(s, i) <= threshold) {
            lower = toX(i);
            break;
        }
    for (int i = bin; i < available; ++i)
        if (sample(s, i) <= threshold) {
            upper = toX(i);
            break;
        }
    return lower >= 0.0f && upper >= 0.0f;
}

wxString qelGraphData::getStringFromNumber(float x, const wxString& /*unit*/, wxString format)
{
    // An unusable format is replaced before a suffix is added. The suffix letters hold no '%', so
    // the format still has its single conversion when formatOne uses it.
    if (format.empty() || !isSingleFloatFormat(format)) format = "%.2f";
    const float m = std::fabs(x);
    if (m == 0.0f) return "0.0";
    if (m < 0.001f) {
        // The prefix letter and the factor go together: 0.05 is printed as "50.00m" and 1234 as
        // "1.23k".
        format += "u";
        x *= 1000000.0f;
    } else if (m < 1.0f) {
        format += "m";
        x *= 1000.0f;
    } else if (m < 1000.0f) {
    } else if (m < 1000000.0f) {
        format += "k";
        x *= 0.001f;
    } else if (m < 1000000000.0f) {
        format += "M";
        x *= 0.000001f;
    } else {
        format += "G";
        x *= 0.000000001f;
    }
    return formatOne(format, static_cast<double>(x));
}

namespace {

// The axes differ only below 0.001, where x stays in thousandths and y changes to millionths:
// 0.0005 reads "0.5m" on x and "500.0u" on y.
wxString siLabel(float v, bool xAxis)
{
    const float m = std::fabs(v);
    if (m == 0.0f) return "0.0";
    if (m < 0.001f)
        return xAxis ? wxString::Format("%.1fm", static_cast<double>(v * 1000.0f))
                     : wxString::Format("%.1fu", static_cast<double>(v * 1000000.0f));
    if (m < 1.0f) return wxString::Format("%.1fm", static_cast<double>(v * 1000.0f));
    if (m < 1000.0f) return wxString::Format("%.1f", static_cast<double>(v));
    if (m < 1000000.0f) return wxString::Format("%.1fk", static_cast<double>(v * 0.001f));
    if (m < 1000000000.0f) return wxString::Format("%.1fM", static_cast<double>(v * 0.000001f));
    return wxString::Format("%.1fG", static_cast<double>(v * 0.000000001f));
}

}  // namespace

wxString qelGraphData::yLabel(float value) { return siLabel(value, false); }
wxString qelGraphData::xLabel(float value) { return siLabel(value, true); }

// Drops the pixel points only; the samples stay and buildCurve starts from them again.
void qelGraphData::invalidateCurves()
{
    for (DATA_HOLD& d : dataSets) {
        d.points.clear();
        d.pointsValid = false;
        d.pointCount = 0;
    }
}

// Turns one set into plot-relative pixel points: one per sample when there are fewer samples than
// pixel columns, otherwise worked out column by column.
void qelGraphData::buildCurve(int set)
{
    if (!validSet(set)) return;
    DATA_HOLD& d = dataSets[set];
    const int s = validScale(d.scale);
    const int pw = plotWidth(s);
    const float ph = static_cast<float>(plotHeight(s));
    d.points.clear();
    // Set before the early return, so an empty set is not rebuilt at each composition.
    d.pointsValid = true;
    d.pointCount = 0;
    if (d.count <= 0 || pw <= 0) return;
    d.points.reserve(static_cast<size_t>(std::min(d.count, pw) * (envelopeMode ? 2 : 1)));
    // Values below the range are held on the plot's bottom edge; those above it keep their
    // negative row.
    const auto yPixel = [&](float v) { return std::min(yValue2Pixel(v, s), ph); };

    if (d.count < pw) {
        for (int i = 0; i < d.count; ++i)
            d.points.push_back({xValue2Pixel(xBin2Value(static_cast<float>(i), set, s), s), yPixel(sample(set, i))});
        d.pointCount = static_cast<int>(d.points.size());
        return;
    }

    // With annotations a column shows its highest sample even without envelope mode, so a narrow
    // peak between two columns is not lost.
    const bool annotated = hasAnnotations();
    // No bin is -1, so the first visible column always gets its point.
    int remembered = -1;
    for (int px = 0; px < pw; ++px) {
        const float x = xPixel2Value(static_cast<float>(px), s);
        if (x < visibleMinX || x > visibleMaxX) continue;
        if (envelopeMode || annotated) {
            const int b0 = static_cast<int>(xValue2Bin(x, set, s));
            // b1 is the first bin of the next column and is left out of the search. With 1000
            // samples on 250 linear columns, column 10 covers bins 40 to 43.
            const int b1 = static_cast<int>(xValue2Bin(xPixel2Value(static_cast<float>(std::min(px + 1, pw - 1)), s), set, s));
            float hi = sample(set, b0);
            float lo = hi;
            for (int b = b0; b < b1; ++b) {
                hi = std::max(hi, sample(set, b));
                lo = std::min(lo, sample(set, b));
            }
            // On a warped or zoomed axis neighbouring columns can fall on the same bin; only the
            // first of them adds a point.
            if (b1 != remembered) {
                if (envelopeMode) {
                    // Swapping the order each time joins neighbouring columns low to low, then
                    // high to high, rather than by a diagonal across the envelope.
                    bEveryOther = !bEveryOther;
                    d.points.push_back({static_cast<float>(px), yPixel(bEveryOther ? hi : lo)});
                    d.points.push_back({static_cast<float>(px), yPixel(bEveryOther ? lo : hi)});
                } else {
                    d.points.push_back({static_cast<float>(px), yPixel(hi)});
                }
            }
            remembered = b1;
        } else {
            const int b = static_cast<int>(xValue2Bin(x, set, s));
            if (b != remembered) d.points.push_back({static_cast<float>(px), yPixel(sample(set, b))});
            remembered = b;
        }
    }
    d.pointCount = static_cast<int>(d.points.size());
}

// Takes control pixels, corners in any order, and zooms both scales. As the conversions use the
// current range, a further band zooms within the present view. A band without width or height is
// refused.
bool qelGraphData::zoomToBand(int x1, int y1, int x2, int y2)
{
    if (x1 == x2 || y1 == y2) return false;
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    for (int s = 0; s < 2; ++s) {
        // All four limits are computed before any is stored, because the conversions read the zoom
        // fields. On a linear axis of 0 to 100 with margin 45 and 300 pixels width, a band from
        // 120 to 195 gives 25 to 50.
        const float newMinX = xPixel2Value(static_cast<float>(left - marginX[s]), s);
        const float newMaxX = xPixel2Value(static_cast<float>(right - marginX[s]), s);
        const float newMinY = yPixel2Value(static_cast<float>(bottom - marginY[s]), s);
        const float newMaxY = yPixel2Value(static_cast<float>(top - marginY[s]), s);
        zoomMinX[s] = newMinX;
        zoomMaxX[s] = newMaxX;
        zoomMinY[s] = newMinY;
        zoomMaxY[s] = newMaxY;
    }
    templateStale = true;
    // Equal corners keep OnAfterBlit from drawing the used band over the zoomed plot.
    dragStartX = dragEndX = dragStartY = dragEndY = 0;
    invalidateCurves();
    return true;
}

// Making each pair of limits equal returns xRange and yRange to the full ranges.
void qelGraphData::zoomOutFull()
{
    for (int s = 0; s < 2; ++s) zoomMinX[s] = zoomMaxX[s] = zoomMinY[s] = zoomMaxY[s] = 0.0f;
    dragStartX = dragEndX = dragStartY = dragEndY = 0;
    templateStale = true;
    invalidateCurves();
}

// Describes the cursor and the sample under it for data set 0 on the first scale. Returns an empty
// text outside the plot or without samples, which the mouse handler takes as a sign to remove the
// tip.
wxString qelGraphData::cursorReadout(int x, int y) const
{
    const int px = x - marginX[0];
    const int py = y - marginY[0];
    if (px < 0 || px >= plotWidth(0) || py < 0 || py >= plotHeight(0)) return wxString();
    if (dataSets[0].values.empty() || dataSets[0].count == 0) return wxString();

    const float xv = xPixel2Value(static_cast<float>(px), 0);
    const int bin = static_cast<int>(xValue2Bin(xv, 0, 0));
    const float value = sample(0, bin);
    // This is the value at the cursor's height, not the sample's; the two appear on separate
    // lines.
    const float yv = yPixel2Value(static_cast<float>(py), 0);
    const wxString xs = getStringFromNumber(xv);
    const wxString ys = getStringFromNumber(yv);
    const wxString vs = getStringFromNumber(value, wxString(), "%.2f");

    // Unit texts are arguments only, never part of a format.
    const wxString line1 = wxString::Format("Cursor position: %s%s = %s%s", xs, unitX[0], ys, unitY[0]);
    wxString bandwidth;
    if (unitY[0] == "dB") {
        float lower = -1.0f, upper = -1.0f;
        // The return value is not needed: a bound that was not found stays negative and is shown
        // as "<" or ">", so one known bound is enough for the line to appear.
        findBoundariesDB(bin, lower, upper, 3.0f, 0);
        const wxString lowerText = lower >= 0.0f ? wxString::Format("%.0f", static_cast<double>(lower)) : wxString("<");
        const wxString upperText = upper >= 0.0f ? wxString::Format("%.0f", static_cast<double>(upper)) : wxString(">");
        if (lower >= 0.0f || upper >= 0.0f)
            bandwidth = wxString::Format("\nBandwidth: %s - %s Hz (+/-3dB)", lowerText, upperText);
    }
    const wxString line2 = wxString::Format("Graph values: %s%s = %s%s", xs, unitX[0], vs, unitY[0]);
    return line1 + "\n\n" + line2 + bandwidth;
}
