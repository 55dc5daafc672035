// Drawing primitives and colour operations of the skin bitmap.
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelBitmap/qelBitmapMath.h"

#include <wx/dc.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>

using namespace qelpix;

namespace {
const char* const kSource = "primitives/qelBitmap/qelBitmap";

// w = 0 keeps the pixel and w = 1 replaces its colour; the alpha byte is left alone in both cases.
inline void blendInto(unsigned char* d, const float colour[3], float w)
{
    for (int ch = 0; ch < 3; ++ch) d[R + ch] = clampByte(colour[ch] * w + d[R + ch] * (1.0f - w));
}

// Leaves the alpha byte as it is, so callers that want an opaque pixel have to set it themselves.
inline void putColour(unsigned char* d, const wxColour& colour)
{
    d[R] = colour.Red();
    d[G] = colour.Green();
    d[B] = colour.Blue();
}

// The sum can leave the byte range, as in 230 + 64 = 294, so each channel goes through clampInt
// before it reaches wxColour.
wxColour offsetColour(const wxColour& colour, int amount)
{
    return wxColour(clampInt(colour.Red() + amount), clampInt(colour.Green() + amount),
                    clampInt(colour.Blue() + amount));
}
}  // namespace

// Walks from the first point in steps of one pixel length and spreads each step over the four
// surrounding pixels, which gives a smooth line at any slope.
void qelBitmap::drawLine(float x1, float y1, float x2, float y2, const wxColour& colour, float op)
{
    if (!Ok()) return;
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // Equal end points would divide by zero just below. The negated comparison also catches NaN,
    // and isfinite catches an infinite length.
    if (!(len > 0.0f) || !std::isfinite(len)) return;
    const float dx = (x2 - x1) / len;
    const float dy = (y2 - y1) / len;
    const int steps = truncInt(len);
    const float frac = len - steps;
    const float c[3] = {static_cast<float>(colour.Red()), static_cast<float>(colour.Green()),
                        static_cast<float>(colour.Blue())};
    float x = x1;
    float y = y1;
    for (int i = 0; i <= steps; ++i, x += dx, y += dy) {
        // The last step carries just the leftover length: for len = 5.5, steps 0 to 4 are drawn at
        // op and step 5 at half of op.
        const float s = i < steps ? op : op * frac;
        // Stopping short of the last column and row keeps ix + 1 and iy + 1 inside the bitmap.
        // Steps outside are skipped one by one, so a line that leaves the bitmap and comes back is
        // still drawn.
        if (!(x > 0.0f && x < width - 1 && y > 0.0f && y < height - 1)) continue;
        const int ix = static_cast<int>(x);
        const int iy = static_cast<int>(y);
        const float fx = x - ix;
        const float fy = y - iy;
        blendInto(at(ix, iy), c, s * (1.0f - fx) * (1.0f - fy));
        blendInto(at(ix, iy + 1), c, s * (1.0f - fx) * fy);
        blendInto(at(ix + 1, iy), c, s * fx * (1.0f - fy));
        blendInto(at(ix + 1, iy + 1), c, s * fx * fy);
    }
}

void qelBitmap::DrawLines(int count, const wxPointF* points, const wxColour& colour, float op, int offsetX,
                          int offsetY)
{
    // Fewer than two points are logged as a warning and nothing is drawn.
    if (count < 2 || !points) {
        qlsLogAllFields(kSource, __LINE__, QLS_WARNING, "Need more than 1 point to draw a line. Duh.");
        return;
    }
    for (int k = 1; k < count; ++k)
        drawLine(points[k - 1].x + offsetX, points[k - 1].y + offsetY, points[k].x + offsetX, points[k].y + offsetY,
                 colour, op);
}

// Draws a solid span between y1 and y2 in one column, with soft tails that reach out to y3 and y4.
// Each pair may come in either order.
void qelBitmap::drawVerticalLine(const wxColour& colour, int x, float y1, float y2, float y3, float y4)
{
    if (!Ok() || x < 0 || x >= width) return;
    const float maxY = static_cast<float>(height - 1);
    // std::clamp would pass NaN through, and converting NaN to an int row is undefined, so
    // non-finite values become 0 first.
    auto clampY = [maxY](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, maxY) : 0.0f; };
    y1 = clampY(y1);
    y2 = clampY(y2);
    y3 = clampY(y3);
    y4 = clampY(y4);
    const float top = std::min(y1, y2);
    const float bottom = std::max(y1, y2);
    const float fadeTop = std::min(y3, y4);
    const float fadeBottom = std::max(y3, y4);
    // The solid part holds the rows that lie inside the span: 5.7 to 10.3 gives rows 6 to 10. The
    // leftover fractions are handled further down.
    const int first = static_cast<int>(std::ceil(top));
    const int last = static_cast<int>(bottom);
    // A span that falls between two rows, such as 5.2 to 5.8, gives first = 6 and last = 5, and
    // then the tails are left out too.
    if (last < first) return;
    const float c[3] = {static_cast<float>(colour.Red()), static_cast<float>(colour.Green()),
                        static_cast<float>(colour.Blue())};
    for (int row = first; row <= last; ++row) putColour(at(x, row), colour);

    // The tail fades linearly from the solid end: bottom = 10 and fadeBottom = 14 give step 0.25
    // and weights 1, 0.75, 0.5 and 0.25 on rows 10 to 13.
    if (fadeBottom > bottom) {
        const float step = 1.0f / (fadeBottom - bottom);
        float L = 1.0f;
        for (int row = static_cast<int>(bottom); row < static_cast<int>(fadeBottom) && row < height && L > 0.0f;
             ++row, L -= step)
            blendInto(at(x, row), c, L);
    } else {
        // Without a tail the end is smoothed instead: bottom = 10.3 puts weight 0.3 on row 11.
        const float f = bottom - static_cast<int>(bottom);
        const int row = static_cast<int>(bottom) + 1;
        if (f > 0.0f && row < height) blendInto(at(x, row), c, f);
    }
    if (top > fadeTop) {
        const float step = 1.0f / (top - fadeTop);
        float L = 1.0f;
        // The test on L matters for a short tail. With top = 10.1 and fadeTop = 9.9 the step is
        // about 5, so L is already negative at the second row and must not be used as a weight.
        for (int row = first; row > static_cast<int>(fadeTop) && row >= 0 && L > 0.0f; --row, L -= step)
            blendInto(at(x, row), c, L);
    } else {
        // Mirror of the lower end: top = 5.7 gives first = 6 and weight 0.3 on row 5.
        const float f = first - top;
        if (f > 0.0f && first - 1 >= 0) blendInto(at(x, first - 1), c, f);
    }
}

void qelBitmap::drawFrame(const wxColour& colour)
{
    if (!Ok()) return;
    for (int x = 0; x < width; ++x) {
        putColour(at(x, 0), colour);
        putColour(at(x, height - 1), colour);
    }
    for (int y = 0; y < height; ++y) {
        putColour(at(0, y), colour);
        putColour(at(width - 1, y), colour);
    }
}

// Fills with right and bottom exclusive. A clip value of -1 means no limit on that side.
void qelBitmap::fillBox(const wxColour& colour, int x1, int y1, int x2, int y2, int clipLeft, int clipTop,
                        int clipRight, int clipBottom)
{
    if (!Ok()) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width);
    y2 = std::min(y2, height);
    // The clip limits can only shrink the box that was already cut to the bitmap, so they cannot
    // push an index out of range. If they cross, the loops do not run.
    if (clipLeft != -1) x1 = std::max(x1, clipLeft);
    if (clipTop != -1) y1 = std::max(y1, clipTop);
    if (clipRight != -1) x2 = std::min(x2, clipRight);
    if (clipBottom != -1) y2 = std::min(y2, clipBottom);
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) putColour(at(x, y), colour);
}

void qelBitmap::drawRectangle(const wxRect& rect, const wxColour& colour)
{
    if (!Ok()) return;
    const int right = rect.x + rect.width - 1;
    const int bottom = rect.y + rect.height - 1;
    // Keeps the start row of the side columns valid when the rectangle begins above or below the
    // bitmap.
    const int topRow = std::clamp(rect.y, 0, height - 1);
    const int colStart = std::max(rect.x, 0);
    const int colEnd = std::min(right, width);
    // An edge outside the bitmap is left out rather than moved to the border, so a partly hidden
    // rectangle shows just its visible sides.
    if (rect.y >= 0 && rect.y < height)
        for (int x = colStart; x < colEnd; ++x) putColour(at(x, rect.y), colour);
    if (bottom >= 1 && bottom < height)
        for (int x = colStart; x < colEnd; ++x) putColour(at(x, bottom - 1), colour);
    const int rowEnd = std::min(bottom, height);
    if (rect.x >= 0 && rect.x < width)
        for (int y = topRow; y < rowEnd; ++y) putColour(at(rect.x, y), colour);
    if (right >= 0 && right < width)
        for (int y = topRow; y < rowEnd; ++y) putColour(at(right, y), colour);
}

// Shades the pixels already there: top and left get darker, bottom and right lighter. A negative
// depth swaps the two effects, and 0 returns early.
void qelBitmap::DrawEtchedRectangle(const wxRect& rect, int depth)
{
    if (!Ok() || depth == 0) return;
    const int right = rect.x + rect.width - 1;
    const int bottomRow = rect.y + rect.height - 2;
    const int topRow = std::clamp(rect.y, 0, height - 1);
    const int colStart = std::max(rect.x, 0);
    const int colEnd = std::min(right, width);
    const int rowEnd = std::min(rect.y + rect.height - 1, height);
    auto shift = [depth](unsigned char* p, float f, int sign) {
        // With depth 40, f = 1 shifts a channel by 40 and f = 0.5 by 20.
        const int amount = sign * truncInt(depth * f);
        for (int ch = R; ch <= B; ++ch) p[ch] = clampInt(p[ch] + amount);
    };
    // An empty rectangle draws nothing; its steps only must not divide by zero.
    const float stepW = 0.5f / std::max(rect.width + 1, 1);
    const float stepH = 0.5f / std::max(rect.height + 1, 1);
    if (rect.y >= 0 && rect.y < height) {
        // Top and left fade from full strength towards half, while bottom and right grow from half
        // towards full. The contrast is therefore strongest at the top left and bottom right
        // corners.
        float f = 1.0f;
        for (int x = colStart; x < colEnd; ++x, f -= stepW) shift(at(x, rect.y), f, -1);
    }
    if (bottomRow >= 0 && bottomRow < height) {
        float f = 0.5f;
        for (int x = colStart; x < colEnd; ++x, f += stepW) shift(at(x, bottomRow), f, +1);
    }
    if (rect.x >= 0 && rect.x < width) {
        float f = 1.0f;
        for (int y = topRow; y < rowEnd; ++y, f -= stepH) shift(at(rect.x, y), f, -1);
    }
    if (right >= 0 && right < width) {
        float f = 0.5f;
        for (int y = topRow; y < rowEnd; ++y, f += stepH) shift(at(right, y), f, +1);
    }
}

// Unlike the depth version this ignores the existing pixels and paints tones between colour and a
// lighter or darker variant. invertShade swaps the two variants, so that the raised look becomes
// sunken.
void qelBitmap::DrawEtchedRectangle(const wxRect& rect, const wxColour& colour, bool invertShade)
{
    // stepW divides by the width, so an empty rectangle has to leave before that.
    if (!Ok() || rect.width <= 0) return;
    wxColour light = offsetColour(colour, 64);
    wxColour dark = offsetColour(colour, -64);
    if (invertShade) std::swap(light, dark);
    const float base[3] = {static_cast<float>(colour.Red()), static_cast<float>(colour.Green()),
                           static_cast<float>(colour.Blue())};
    const float lc[3] = {static_cast<float>(light.Red()), static_cast<float>(light.Green()),
                         static_cast<float>(light.Blue())};
    const float dc[3] = {static_cast<float>(dark.Red()), static_cast<float>(dark.Green()),
                         static_cast<float>(dark.Blue())};
    auto paint = [&](unsigned char* p, const float* edge, float f) {
        // f = 0.5 lands halfway: base 100 and edge 164 give 132, and f = 1 gives the pure edge
        // colour.
        for (int ch = 0; ch < 3; ++ch) p[R + ch] = clampByte(base[ch] * (1.0f - f) + edge[ch] * f);
    };
    const int right = rect.x + rect.width - 1;
    const int bottom = rect.y + rect.height - 1;
    const int topRow = std::clamp(rect.y, 0, height - 1);
    const int colStart = std::max(rect.x, 0);
    const int colEnd = std::min(right, width);
    const int rowEnd = std::min(bottom, height);
    const float stepW = 0.5f / rect.width;
    const int n = bottom - topRow + 1;
    // A rectangle that ends above its clamped start row makes n zero or negative; the step is then
    // 0 and the column loops have nothing to do.
    const float stepN = n > 0 ? 0.5f / n : 0.0f;
    if (rect.y >= 0 && rect.y < height) {
        float f = 1.0f;
        for (int x = colStart; x < colEnd; ++x, f -= stepW) paint(at(x, rect.y), lc, f);
    }
    if (bottom >= 1 && bottom < height) {
        float f = 0.5f;
        for (int x = colStart; x < colEnd; ++x, f += stepW) paint(at(x, bottom - 1), dc, f);
    }
    if (rect.x >= 0 && rect.x < width) {
        float f = 1.0f;
        for (int y = topRow; y < rowEnd; ++y, f -= stepN) paint(at(rect.x, y), lc, f);
    }
    if (right >= 0 && right < width) {
        float f = 0.5f;
        for (int y = topRow; y < rowEnd; ++y, f += stepN) paint(at(right, y), dc, f);
    }
}

// Draws on the device context and touches no pixel of this bitmap.
void qelBitmap::drawEtchedFrame(wxDC* dc, const wxRect& rect, bool invertShade, const wxColour& colour)
{
    if (!dc || !colour.IsOk()) return;
    wxColour light = offsetColour(colour, 64);
    wxColour dark = offsetColour(colour, -64);
    if (invertShade) std::swap(light, dark);
    const wxPen lightPen(light, 1, wxPENSTYLE_SOLID);
    const wxPen darkPen(dark, 1, wxPENSTYLE_SOLID);
    // The pen is saved here and put back at the end, so the caller's drawing state survives.
    const wxPen previous = dc->GetPen();
    const int right = rect.x + rect.width - 1;
    const int bottom = rect.y + rect.height - 1;
    dc->SetPen(lightPen);
    dc->DrawLine(rect.x, rect.y, right, rect.y);
    dc->SetPen(darkPen);
    dc->DrawLine(rect.x, bottom, right, bottom);
    dc->DrawLine(right, rect.y, right, bottom);
    dc->SetPen(lightPen);
    dc->DrawLine(rect.x, rect.y, rect.x, bottom);
    dc->SetPen(previous);
}

// Fills with one colour and lets the alpha fall off with the distance from the top left corner.
void qelBitmap::fillAsHighlight(const wxColour& colour)
{
    if (!Ok()) return;
    const float m = static_cast<float>(std::min(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = at(x, y);
            putColour(p, colour);
            // The shorter side sets the radius. In a 100 by 40 bitmap, pixel (12, 16) is 20 away,
            // 20 / 40 = 0.5, so its alpha is about half; from 40 on it is 0.
            const float distance = std::sqrt(static_cast<float>(x * x + y * y)) / m;
            p[A] = clampByte((1.0f - std::clamp(distance, 0.0f, 1.0f)) * 255.0f);
        }
    }
}

void qelBitmap::set(const wxColour& colour, bool opaque)
{
    if (!Ok()) return;
    for (size_t i = 0; i < data.size(); i += 4) {
        putColour(&data[i], colour);
        // Without opaque the old alpha stays, which recolours a shape without changing its
        // outline.
        if (opaque) data[i + A] = 255;
    }
}

void qelBitmap::set(const wxColour& colour, const wxRect& rect)
{
    if (!Ok()) return;
    const int x1 = std::min(rect.x + rect.width - 1, width);
    const int y1 = std::min(rect.y + rect.height - 1, height);
    for (int y = std::max(rect.y, 0); y < y1; ++y) {
        for (int x = std::max(rect.x, 0); x < x1; ++x) {
            unsigned char* p = at(x, y);
            putColour(p, colour);
            p[A] = 255;
        }
    }
}

void qelBitmap::zeroAndTransparent() { std::fill(data.begin(), data.end(), 0); }

// Gives all pixels the same alpha, with alpha as a fraction from 0 to 1; the colours stay.
void qelBitmap::setAlpha(float alpha)
{
    const unsigned char a = clampByte(255.0f * alpha);
    for (size_t i = 0; i < data.size(); i += 4) data[i + A] = a;
}

// Scales the present alpha instead of replacing it, so repeated calls add up: 200 becomes 100 and
// then 50 with factor 0.5.
void qelBitmap::opacity(float factor)
{
    for (size_t i = 0; i < data.size(); i += 4) data[i + A] = clampByte(data[i + A] * factor);
}

// Flattens the bitmap onto a plain background. A second call changes nothing, because all pixels
// are opaque by then.
void qelBitmap::solidifyBackgroundAlpha(const wxColour& background)
{
    if (!Ok()) return;
    qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "Background color is %d %d %d", background.Red(),
                    background.Green(), background.Blue());
    const float bg[3] = {static_cast<float>(background.Red()), static_cast<float>(background.Green()),
                         static_cast<float>(background.Blue())};
    for (size_t i = 0; i < data.size(); i += 4) {
        unsigned char* p = &data[i];
        const float f = p[A] / 255.0f;
        // Alpha 51 gives f = 0.2, so background 100 and pixel 200 become 80 + 40 = 120.
        for (int ch = 0; ch < 3; ++ch) p[R + ch] = clampByte(bg[ch] * (1.0f - f) + p[R + ch] * f);
        p[A] = 255;
    }
}

// Hue is scaled to 0 to 1, saturation is (max - min) / max, and lightness is max / (1 +
// saturation). This is not the usual HSL formula, so the values should be fed back to hsl_to_rgb,
// which undoes exactly this one.
void qelBitmap::rgb_to_hsl(const wxColour& colour, float* h, float* s, float* l)
{
    const float r = colour.Red() / 255.0f;
    const float g = colour.Green() / 255.0f;
    const float b = colour.Blue() / 255.0f;
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    // Black must leave early, since the saturation below would divide zero by zero.
    if (mx == 0.0f) {
        *h = 0.0f;
        *s = 1.0f;
        *l = 0.0f;
        return;
    }
    const float sat = (mx - mn) / mx;
    *s = sat;
    // Grey has max equal to min, which would make the three divisions below divide by zero; its
    // hue is set to 0.
    if (sat == 0.0f) {
        *h = 0.0f;
        *l = mx;
        return;
    }
    const float rc = (mx - r) / (mx - mn);
    const float gc = (mx - g) / (mx - mn);
    const float bc = (mx - b) / (mx - mn);
    float hue;
    // The largest and smallest channels select one of six hue sectors. Pure red has g == mn and bc
    // = 1, so the hue is 6 and h becomes 1 rather than 0.
    if (r == mx)
        hue = g == mn ? 5.0f + bc : 1.0f - gc;
    else if (g == mx)
        hue = b == mn ? 1.0f + rc : 3.0f - bc;
    else if (r == mn)
        hue = 3.0f + gc;
    else
        hue = 5.0f - rc;
    *h = hue / 6.0f;
    *l = mx / (1.0f + sat);
}

// Inverse of rgb_to_hsl, with factor multiplied onto the finished channels. Hue wraps around while
// saturation and lightness are held to 0 to 1, so callers may add offsets freely.
wxColour qelBitmap::hsl_to_rgb(float h, float s, float l, float factor)
{
    if (!std::isfinite(h)) h = 0.0f;
    // Very large hues are reduced first, since taking off 1 at a time would be slow and, for a big
    // enough float, would not change the value at all.
    if (std::fabs(h) > 1024.0f) h = std::fmod(h, 1.0f);
    while (h > 1.0f) h -= 1.0f;
    while (h < 0.0f) h += 1.0f;
    s = std::isfinite(s) ? std::clamp(s, 0.0f, 1.0f) : 0.0f;
    l = std::isfinite(l) ? std::clamp(l, 0.0f, 1.0f) : 0.0f;
    // Recovers the largest channel: (200, 100, 100) has s = 0.5 and l = 0.523, and 0.523 * 1.5 =
    // 0.784, which is 200 / 255.
    const float v = l * (1.0f + s);
    const int k = static_cast<int>(6.0f * h);
    const float f = 6.0f * h - k;
    // p is the smallest channel; q falls and t rises across a sector as f goes from 0 to 1.
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    float r = 0, g = 0, b = 0;
    switch (k) {
    case 0:
    // The wrapping loops leave h = 1 as it is, so k can be 6 with f = 0. That is the same red as
    // sector 0, and pure red from rgb_to_hsl arrives this way.
    case 6: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    case 5: r = v; g = p; b = q; break;
    default: break;
    }
    return wxColour(clampByte(r * 255.0f * factor), clampByte(g * 255.0f * factor), clampByte(b * 255.0f * factor));
}

wxColour qelBitmap::modulateHue(const wxColour& colour, float amount)
{
    float h, s, l;
    rgb_to_hsl(colour, &h, &s, &l);
    // The sum may pass 1 or drop below 0, and hsl_to_rgb wraps it: 0.9 + 0.2 ends at 0.1.
    return hsl_to_rgb(h + amount, s, l, 1.0f);
}

wxColour qelBitmap::modulateSat(const wxColour& colour, float amount)
{
    float h, s, l;
    rgb_to_hsl(colour, &h, &s, &l);
    return hsl_to_rgb(h, s + amount, l, 1.0f);
}

wxColour qelBitmap::modulateLum(const wxColour& colour, float amount)
{
    float h, s, l;
    rgb_to_hsl(colour, &h, &s, &l);
    return hsl_to_rgb(h, s, l + amount, 1.0f);
}

// t is the share of a: t = 1 returns a and t = 0 returns b.
wxColour qelBitmap::getBlendedColor(const wxColour& a, const wxColour& b, float t)
{
    return wxColour(clampByte(a.Red() * t + b.Red() * (1.0f - t)), clampByte(a.Green() * t + b.Green() * (1.0f - t)),
                    clampByte(a.Blue() * t + b.Blue() * (1.0f - t)));
}

// a is kept in full and t scales b alone, so bright inputs run into the upper limit.
wxColour qelBitmap::getAddedColor(const wxColour& a, const wxColour& b, float t)
{
    return wxColour(clampByte(a.Red() + b.Red() * t), clampByte(a.Green() + b.Green() * t),
                    clampByte(a.Blue() + b.Blue() * t));
}

void qelBitmap::modulateHSL(float hue, float saturation, float lightness, float factor)
{
    if (!Ok()) return;
    for (size_t i = 0; i < data.size(); i += 4) {
        unsigned char* p = &data[i];
        float h, s, l;
        rgb_to_hsl(wxColour(p[R], p[G], p[B]), &h, &s, &l);
        // putColour leaves the alpha alone, so the outline of the image survives the colour
        // change.
        putColour(p, hsl_to_rgb(h + hue, s + saturation, l + lightness, factor));
    }
}

void qelBitmap::desaturate(float amount)
{
    if (!Ok()) return;
    for (size_t i = 0; i < data.size(); i += 4) {
        unsigned char* p = &data[i];
        float h, s, l;
        rgb_to_hsl(wxColour(p[R], p[G], p[B]), &h, &s, &l);
        // An amount of 1 removes the colour completely and 0 keeps it. Lightness is held fixed, so
        // (200, 100, 100) turns into a grey of about 133.
        putColour(p, hsl_to_rgb(h, s * (1.0f - amount), l, 1.0f));
    }
}

// Alpha is not inverted, and a second call restores the original colours.
bool qelBitmap::invert()
{
    if (!Ok()) return false;
    for (size_t i = 0; i < data.size(); i += 4)
        for (int ch = R; ch <= B; ++ch) data[i + ch] = static_cast<unsigned char>(255 - data[i + ch]);
    return true;
}

void qelBitmap::multiply(float red, float green, float blue, float alpha)
{
    if (!Ok()) return;
    for (size_t i = 0; i < data.size(); i += 4) {
        unsigned char* p = &data[i];
        p[R] = clampByte(p[R] * red);
        p[G] = clampByte(p[G] * green);
        p[B] = clampByte(p[B] * blue);
        p[A] = clampByte(p[A] * alpha);
    }
}

// Gives the bitmap a bevel by adding light along the top and left and shade along the bottom and
// right, both fading inwards. The values are added as they come, so a darkening shade has to be
// negative. The last two arguments are ignored.
void qelBitmap::buttonize(int depth, float light, float shade, float, float)
{
    if (!Ok() || depth <= 0) return;
    auto addTo = [](unsigned char* p, float amount) {
        for (int ch = R; ch <= B; ++ch) p[ch] = clampByte(p[ch] + amount);
    };
    float f = 1.0f;
    // With depth 4 the rings get strengths 1, 0.75, 0.5 and 0.25. Stopping at half the height
    // keeps the top and bottom bands from crossing.
    for (int k = 0; k < depth && k < height / 2; ++k, f -= 1.0f / depth) {
        // Each ring starts one pixel further in, which slants the band ends like a picture frame.
        for (int x = k; x <= width - k - 1; ++x) {
            addTo(at(x, k), light * f);
            addTo(at(x, height - k - 1), shade * f);
        }
    }
    f = 1.0f;
    for (int k = 0; k < depth && k < width / 2; ++k, f -= 1.0f / depth) {
        for (int y = k; y <= height - k - 2; ++y) {
            addTo(at(k, y), light * f);
            addTo(at(width - k - 1, y), shade * f);
        }
    }
}

// Sets a point at a fractional position by sharing it among four pixels. At x = 10.25 and y = 20,
// column 10 gets 0.75 of op and column 11 gets 0.25.
void qelBitmap::pixelSet(float x, float y, float red, float green, float blue, float op)
{
    if (!Ok() || !std::isfinite(x) || !std::isfinite(y)) return;
    const int ix = truncInt(x);
    const int iy = truncInt(y);
    const float fx = x - ix;
    const float fy = y - iy;
    const float c[3] = {red, green, blue};
    auto plot = [&](int px, int py, float w) {
        // Each of the four parts is tested alone, so a point on the last column still paints the
        // parts that lie inside.
        if (px < 0 || py < 0 || px >= width || py >= height) return;
        blendInto(at(px, py), c, w);
    };
    plot(ix, iy, (1.0f - fx) * (1.0f - fy) * op);
    plot(ix, iy + 1, (1.0f - fx) * fy * op);
    plot(ix + 1, iy, fx * (1.0f - fy) * op);
    plot(ix + 1, iy + 1, fx * fy * op);
}

// Turns the image into a relief map for transferChar: each channel is centred on 127 by its own
// mean and stretched by contrast. The first argument is ignored.
void qelBitmap::composeTransferChar(float, float contrast)
{
    if (!Ok()) return;
    float sums[3] = {0, 0, 0};
    for (size_t i = 0; i < data.size(); i += 4)
        for (int ch = 0; ch < 3; ++ch) sums[ch] += data[i + R + ch];
    const float count = static_cast<float>(width) * static_cast<float>(height);
    const float mean[3] = {sums[0] / count, sums[1] / count, sums[2] / count};
    // With mean 100 and contrast 2, a byte of 110 becomes 147. The means must be complete before
    // this second pass, because it overwrites the bytes they come from.
    for (size_t i = 0; i < data.size(); i += 4)
        for (int ch = 0; ch < 3; ++ch) data[i + R + ch] = clampByte((data[i + R + ch] - mean[ch]) * contrast + 127.0f);
}

void qelBitmap::transferChar(const qelBitmap* characteristic)
{
    // One byte index runs through both bitmaps, so a map of another size is turned down without
    // any change.
    if (!Ok() || !characteristic || !characteristic->Ok() || characteristic->width != width ||
        characteristic->height != height)
        return;
    for (size_t i = 0; i < data.size(); i += 4) {
        const unsigned char* c = &characteristic->data[i];
        const float ta = c[A] / 255.0f;
        // 127 in the map is neutral, and its alpha scales the shift: a map byte of 147 adds 20 at
        // full alpha and about 10 at half.
        for (int ch = R; ch <= B; ++ch) data[i + ch] = clampByte(data[i + ch] + (c[ch] - 127.0f) * ta);
    }
}
