// Compositing of one bitmap, two mixed bitmaps or a colour into this bitmap, and
// the rotated blits of a supersampled source.
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelBitmap/qelBitmapMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace qelpix;

namespace {

// One copy job: x, y is the top left corner in the destination, sx, sy the matching corner in the
// source, and w, h the size that both share. clipRect edits it in place, so a caller has to read
// corners and size back from it rather than from its own arguments.
struct Clip {
    int x, y, w, h, sx, sy;
};

// Cuts the rectangle to the destination, then to the source, so that no pixel is
// read outside the source (the rectangle shrinks rather than reading past its edge).
bool clipRect(Clip& c, int destW, int destH, int srcW, int srcH)
{
    // The part that hangs over the left edge is cut from both sides, so the remaining pixels keep
    // their partners: x = -3, w = 10, sx = 0 becomes x = 0, w = 7, sx = 3.
    if (c.x < 0) {
        c.sx -= c.x;
        c.w += c.x;
        c.x = 0;
    }
    if (c.y < 0) {
        c.sy -= c.y;
        c.h += c.y;
        c.y = 0;
    }
    // A rectangle that starts beyond the destination gets a zero or negative size here, which the
    // final test turns into false.
    if (c.y + c.h >= destH) c.h = destH - c.y;
    if (c.x + c.w >= destW) c.w = destW - c.x;
    // The source corner must be settled before the last two cuts, because they measure the room
    // left in the source from it.
    if (c.sx < 0) c.sx = 0;
    if (c.sy < 0) c.sy = 0;
    c.w = std::min(c.w, srcW - c.sx);
    c.h = std::min(c.h, srcH - c.sy);
    return c.w >= 1 && c.h >= 1;
}

// Takes both alphas as fractions from 0 to 1 and returns the joint coverage on the byte scale. For
// 0.5 over 0.5 a quarter stays uncovered, so the result is 255 * 0.75 = 191.25.
inline float unionAlpha(float sa, float da) { return 255.0f * (1.0f - (1.0f - sa) * (1.0f - da)); }

}  // namespace

bool qelBitmap::blend(BlendKind kind, const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op)
{
    return blendColour(kind, source, nullptr, x, y, w, h, sx, sy, op);
}

// Does the pixel work behind the single-source methods; kind picks the formula. False means an
// unusable bitmap or a refused size, while a rectangle that is clipped away completely still
// returns true. colour may be null and has an effect for Normal alone.
bool qelBitmap::blendColour(BlendKind kind, const qelBitmap* source, const wxColour* colour, int x, int y, int w,
                            int h, int sx, int sy, float op)
{
    if (!source || !source->Ok() || !Ok()) return false;
    // These kinds need the whole source to fit into this bitmap, however small the requested
    // rectangle is: a source 100 wide is refused by a destination 90 wide even when w is 10.
    const bool sizeChecked = kind == BlendKind::Overlay || kind == BlendKind::Copy || kind == BlendKind::CopyOpacity ||
                             kind == BlendKind::Brightness;
    if (sizeChecked && (source->width > width || source->height > height)) return false;
    Clip c{x, y, w, h, sx, sy};
    if (!clipRect(c, width, height, source->width, source->height)) return true;
    // Without a colour the offsets are zero, so Normal needs no second formula. With one they are
    // added to the source channels, which lets a black source act as a mask that paints the plain
    // colour through its alpha.
    const float K[3] = {colour ? static_cast<float>(colour->Red()) : 0.0f,
                        colour ? static_cast<float>(colour->Green()) : 0.0f,
                        colour ? static_cast<float>(colour->Blue()) : 0.0f};
    for (int r = 0; r < c.h; ++r) {
        const unsigned char* s = source->at(c.sx, c.sy + r);
        unsigned char* d = at(c.x, c.y + r);
        for (int k = 0; k < c.w; ++k, s += 4, d += 4) {
            const float sa = s[A] / 255.0f;
            // Both alphas are read before the switch because several cases overwrite d[A].
            const float da = d[A] / 255.0f;
            switch (kind) {
            case BlendKind::Normal: {
                // Source alpha and op together weigh the colour: alpha 255 with op 0.25 takes a
                // quarter from the source and three quarters from what was there.
                const float F = sa * op;
                for (int ch = R; ch <= B; ++ch) d[ch] = clampByte((s[ch] + K[ch - R]) * F + d[ch] * (1.0f - F));
                d[A] = clampByte(unionAlpha(sa, da));
                break;
            }
            case BlendKind::Normal4: {
                // op counts twice for the colour but once for the alpha. With an opaque source and
                // op 0.5 the colour weight is 0.25, while the alpha is joined with 0.5.
                const float F = sa * op * op;
                for (int ch = R; ch <= B; ++ch) d[ch] = clampByte(s[ch] * F + d[ch] * (1.0f - F));
                d[A] = clampByte(unionAlpha(sa * op, da));
                break;
            }
            case BlendKind::Add: {
                const float F = sa * op;
                // The destination is not dimmed first, so the sum can leave the byte range (200 +
                // 100 * 0.8 = 280) and has to pass through clampByte.
                for (int ch = R; ch <= B; ++ch) d[ch] = clampByte(d[ch] + s[ch] * F);
                d[A] = clampByte(unionAlpha(sa, da));
                break;
            }
            case BlendKind::Overlay:
                for (int ch = R; ch <= B; ++ch) d[ch] = clampByte(d[ch] + s[ch] * op * sa);
                d[A] = clampByte(unionAlpha(sa, da));
                break;
            case BlendKind::Copy:
                std::memcpy(d, s, 4);
                break;
            case BlendKind::CopyOpacity:
                // Source alpha plays no part in this mix, so transparent source pixels also change
                // the colour. The alpha below is taken over whole and not scaled by op.
                for (int ch = R; ch <= B; ++ch) d[ch] = clampByte(d[ch] * (1.0f - op) + s[ch] * op);
                d[A] = s[A];
                break;
            case BlendKind::Brightness:
                // A source byte of 127 is neutral. 137 raises the destination by 20 and 117 lowers
                // it by 20.
                for (int ch = R; ch <= B; ++ch) d[ch] = clampByte(d[ch] + (s[ch] - 127.0f) * 2.0f);
                d[A] = s[A];
                break;
            }
        }
    }
    return true;
}

bool qelBitmap::normal(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op)
{
    return blend(BlendKind::Normal, source, x, y, w, h, sx, sy, op);
}

bool qelBitmap::normal2(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op)
{
    return blend(BlendKind::Normal, source, x, y, w, h, sx, sy, op);
}

bool qelBitmap::normal(const qelBitmap* source, int x, int y, float op)
{
    // The size is read from the source before blendColour gets to test the pointer, so null has to
    // be caught here.
    if (!source) return false;
    return blend(BlendKind::Normal, source, x, y, source->width, source->height, 0, 0, op);
}

bool qelBitmap::normal(const std::shared_ptr<qelBitmap>& source, int x, int y, float op)
{
    return normal(source.get(), x, y, op);
}

bool qelBitmap::normal4(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op)
{
    return blend(BlendKind::Normal4, source, x, y, w, h, sx, sy, op);
}

bool qelBitmap::normal4(const qelBitmap* source, int x, int y, float op)
{
    if (!source) return false;
    return blend(BlendKind::Normal4, source, x, y, source->width, source->height, 0, 0, op);
}

// Tinted form of Normal: each source channel is raised by the matching channel of colour before
// the mix.
bool qelBitmap::normal(const qelBitmap* source, const wxColour& colour, int x, int y, int w, int h, int sx, int sy,
                       float op)
{
    return blendColour(BlendKind::Normal, source, &colour, x, y, w, h, sx, sy, op);
}

bool qelBitmap::add(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op)
{
    return blend(BlendKind::Add, source, x, y, w, h, sx, sy, op);
}

bool qelBitmap::add2(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op)
{
    return blend(BlendKind::Add, source, x, y, w, h, sx, sy, op);
}

bool qelBitmap::add(const qelBitmap* source, int x, int y, float op)
{
    if (!source) return false;
    return blend(BlendKind::Add, source, x, y, source->width, source->height, 0, 0, op);
}

bool qelBitmap::overlay(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op)
{
    return blend(BlendKind::Overlay, source, x, y, w, h, sx, sy, op);
}

bool qelBitmap::overlay(const qelBitmap* source, int x, int y, float op)
{
    if (!source) return false;
    return blend(BlendKind::Overlay, source, x, y, source->width, source->height, 0, 0, op);
}

bool qelBitmap::fastBlit(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy)
{
    // Takes over all four channels including alpha. Copy is a size-checked kind, so a source
    // larger than this bitmap is refused.
    return blend(BlendKind::Copy, source, x, y, w, h, sx, sy, 1.0f);
}

bool qelBitmap::fastBlit(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op)
{
    return blend(BlendKind::CopyOpacity, source, x, y, w, h, sx, sy, op);
}

bool qelBitmap::fastBlit2(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy)
{
    // Unlike fastBlit, the source may be larger than the destination (a panel background).
    if (!source || !source->Ok() || !Ok()) return false;
    Clip c{x, y, w, h, sx, sy};
    if (!clipRect(c, width, height, source->width, source->height)) return true;
    // The pixels of a row lie next to each other at four bytes each, so a clipped row can be moved
    // in one go.
    for (int r = 0; r < c.h; ++r)
        std::memcpy(at(c.x, c.y + r), source->at(c.sx, c.sy + r), static_cast<size_t>(c.w) * 4);
    return true;
}

bool qelBitmap::fastBlit2(const qelBitmap* source, int x, int y, int w, int h)
{
    return fastBlit2(source, x, y, w, h, 0, 0);
}

bool qelBitmap::useOtherTransparencyAndBrightness(const qelBitmap* source, int x, int y)
{
    // Asks for an area as large as this bitmap and leaves it to the clipping to shrink it when x,
    // y is offset or the source is smaller.
    return blend(BlendKind::Brightness, source, x, y, width, height, 0, 0, 1.0f);
}

// right and bottom are exclusive. op weighs the colour alone: the pixels touched become fully
// opaque even when op is below 1.
void qelBitmap::set(const wxColour& colour, int left, int top, int right, int bottom, float op)
{
    if (!Ok()) return;
    const float K[3] = {static_cast<float>(colour.Red()), static_cast<float>(colour.Green()),
                        static_cast<float>(colour.Blue())};
    for (int row = std::max(top, 0); row < bottom && row < height; ++row) {
        for (int col = std::max(left, 0); col < right && col < width; ++col) {
            unsigned char* d = at(col, row);
            for (int ch = R; ch <= B; ++ch) d[ch] = clampByte(K[ch - R] * op + d[ch] * (1.0f - op));
            d[A] = 255;
        }
    }
}

// Blends the mix a * t + b * (1 - t) into this bitmap, either added on top or laid over it. Both
// sources are dereferenced without a test here, so the callers must have checked them for null and
// Ok() first.
bool qelBitmap::blendTwo(bool additive, const qelBitmap* a, const qelBitmap* b, float t, int x, int y, int w, int h,
                         int ax, int ay, int bx, int by, float op)
{
    if (!Ok()) return false;
    // Both source corners move by the same amount as the destination corner, otherwise the two
    // images would slide against each other at the left edge.
    if (x < 0) {
        ax -= x;
        bx -= x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        ay -= y;
        by -= y;
        h += y;
        y = 0;
    }
    if (y + h >= height) h = height - y;
    if (x + w >= width) w = width - x;
    ax = std::max(ax, 0);
    ay = std::max(ay, 0);
    bx = std::max(bx, 0);
    by = std::max(by, 0);
    // The area must fit into both sources, so the one with less room behind its own corner decides
    // the size.
    w = std::min({w, a->width - ax, b->width - bx});
    h = std::min({h, a->height - ay, b->height - by});
    if (w < 1 || h < 1) return true;
    const float u = 1.0f - t;
    for (int r = 0; r < h; ++r) {
        const unsigned char* pa = a->at(ax, ay + r);
        const unsigned char* pb = b->at(bx, by + r);
        unsigned char* d = at(x, y + r);
        for (int k = 0; k < w; ++k, pa += 4, pb += 4, d += 4) {
            // The alphas are mixed in the same proportion as the colours: with t = 0.25, alphas
            // 255 and 51 give (63.75 + 38.25) / 255 = 0.4.
            const float ma = (pa[A] * t + pb[A] * u) / 255.0f;
            const float F = ma * op;
            for (int ch = R; ch <= B; ++ch) {
                const float m = pa[ch] * t + pb[ch] * u;
                d[ch] = additive ? clampByte(d[ch] + m * F) : clampByte(m * F + d[ch] * (1.0f - F));
            }
            d[A] = clampByte(unionAlpha(ma, d[A] / 255.0f));
        }
    }
    return true;
}

bool qelBitmap::normal(const qelBitmap* a, const qelBitmap* b, float t, int x, int y, int w, int h, int sx, int sy,
                       float op)
{
    // -1 stands for the full width or height of this bitmap; the clipping in blendTwo trims that
    // to the sources.
    if (w == -1) w = width;
    if (h == -1) h = height;
    if (!a || !a->Ok() || !b || !b->Ok() || !Ok()) return false;
    if (a->width > width || a->height > height) return false;
    // One source corner serves both images, so they are required to have equal sizes.
    if (a->width != b->width || a->height != b->height) return false;
    return blendTwo(false, a, b, t, x, y, w, h, sx, sy, sx, sy, op);
}

// Differs from the two-source normal in that each image has its own corner and the images may be
// larger than this bitmap.
bool qelBitmap::normal3(const qelBitmap* a, const qelBitmap* b, float t, int x, int y, int w, int h, int ax, int ay,
                        int bx, int by, float op)
{
    if (!a || !a->Ok() || !b || !b->Ok() || !Ok()) return false;
    if (a->width != b->width || a->height != b->height) return false;
    return blendTwo(false, a, b, t, x, y, w, h, ax, ay, bx, by, op);
}

bool qelBitmap::add(const qelBitmap* a, const qelBitmap* b, float t, int x, int y, int w, int h, int sx, int sy,
                    float op)
{
    if (!a || !a->Ok() || !b || !b->Ok() || !Ok()) return false;
    if (a->width > width || a->height > height) return false;
    if (a->width != b->width || a->height != b->height) return false;
    return blendTwo(true, a, b, t, x, y, w, h, sx, sy, sx, sy, op);
}

// The last argument is ignored. Mode 0 does not use op either, so the 1.0f is just a filler.
bool qelBitmap::BlitRotated(const qelBitmap* source, float angle, float)
{
    return rotatedBlit(0, source, nullptr, nullptr, angle, 1.0f);
}

bool qelBitmap::BlitRotatedOverlay(const qelBitmap* source, const qelBitmap* overlayImage, float angle, float op)
{
    // rotatedBlit reads the overlay unconditionally in modes 1 and 2, so a null one must be
    // stopped here.
    if (!overlayImage) return false;
    return rotatedBlit(1, source, overlayImage, nullptr, angle, op);
}

bool qelBitmap::BlitRotatedOverlayBackground(const qelBitmap* source, const qelBitmap* overlayImage,
                                             const qelBitmap* background, float angle, float op)
{
    // A missing background is not an error: the call falls back to mode 1, which tests the overlay
    // itself.
    if (!background) return BlitRotatedOverlay(source, overlayImage, angle, op);
    if (!overlayImage) return false;
    return rotatedBlit(2, source, overlayImage, background, angle, op);
}

bool qelBitmap::BlitRotatedOverlayBackground(const std::shared_ptr<qelBitmap>& source,
                                             const std::shared_ptr<qelBitmap>& overlayImage,
                                             const std::shared_ptr<qelBitmap>& background, float angle, float op)
{
    return BlitRotatedOverlayBackground(source.get(), overlayImage.get(), background.get(), angle, op);
}

// Works backwards: for each destination pixel it computes the rotated position in the double-size
// source and samples there, which leaves no holes. Mode 0 draws the source alone, mode 1 adds an
// overlay that does not rotate, mode 2 also puts a rotated background beneath. The destination
// alpha is not written in any mode.
bool qelBitmap::rotatedBlit(int mode, const qelBitmap* source, const qelBitmap* over, const qelBitmap* background,
                            float angle, float op)
{
    if (!source || !source->Ok() || !Ok()) return false;
    const int W = width;
    const int H = height;
    // The coordinates below step two source pixels per destination pixel, which fits a source of
    // twice the size. Integer division also accepts one extra odd column or row.
    if (W != source->width / 2 || H != source->height / 2) return false;
    if (over && !over->Ok()) return false;
    if (background && !background->Ok()) return false;

    static float oneBy[256];
    static bool oneBySetUp = false;
    if (!oneBySetUp) {
        // Entry 0 is 1 so that a fully transparent sample gives a finite factor; its colour sum is
        // zero anyway.
        oneBy[0] = 1.0f;
        for (int n = 1; n < 256; ++n) oneBy[n] = 1.0f / static_cast<float>(n);
        oneBySetUp = true;
    }

    // e and dshift set the sampling phase. At angle 0, column i reads source position 2i + 1 in
    // mode 0, 2i - 0.5 in mode 1 and 2i in mode 2.
    const float e = mode == 0 ? 1.0f : (mode == 1 ? 0.0f : 0.5f);
    const float dshift = mode == 0 ? 0.0f : 0.5f;
    const float sa = std::sin(angle);
    const float cb = std::cos(angle);
    const float norm = sa * sa + cb * cb;
    const float fW = static_cast<float>(W);
    const float fH = static_cast<float>(H);
    const float sw = static_cast<float>(source->width);
    const float sh = static_cast<float>(source->height);
    const float rb = 0.0625f * fW;
    const float cx = 0.5f * fW;
    const float cy = 0.5f * fH;

    for (int j = 0; j < H; ++j) {
        const float Y = 2.0f * j + e - fH;
        for (int i = 0; i < W; ++i) {
            const float X = 2.0f * i + e - fW;
            // For a square bitmap the constant terms reduce to fW and fH, the middle of the
            // source, so the image turns about its centre.
            const float u = (cb * X + sa * Y + cb * cb * fW + sa * sa * fH) / norm - dshift;
            const float v = -sa * X + cb * Y + fH - sa * cb * (fH - fW) - dshift;
            // The margin keeps the neighbours at iu + 1 and iv + 1 inside the source. Written as a
            // negation, the test also skips NaN. Skipped pixels keep their old value, so neither
            // overlay nor background shows there.
            if (!(u >= 2.0f && u < sw - 2.0f && v >= 2.0f && v < sh - 2.0f)) continue;
            const int iu = static_cast<int>(u);
            const int iv = static_cast<int>(v);
            const float fu = u - iu;
            const float fv = v - iv;
            const unsigned char* taps[4] = {source->at(iu, iv), source->at(iu, iv + 1), source->at(iu + 1, iv),
                                            source->at(iu + 1, iv + 1)};
            // The order must match taps. The weights sum to 1: fu = 0.25 and fv = 0 give 0.75 for
            // the first tap and 0.25 for the third.
            const float weights[4] = {(1.0f - fu) * (1.0f - fv), (1.0f - fu) * fv, fu * (1.0f - fv), fu * fv};
            unsigned char* d = at(i, j);

            if (mode == 0) {
                float value[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k)
                    for (int ch = 0; ch < 4; ++ch) value[ch] += taps[k][ch] * weights[k];
                const float s = value[A] / 255.0f;
                for (int ch = R; ch <= B; ++ch) d[ch] = clampByte(value[ch] * s + d[ch] * (1.0f - s));
                continue;
            }

            float P = 0.0f;
            float colour[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                // Each tap's colour counts in proportion to its alpha, so transparent neighbours
                // do not bleed their colour into the edge.
                const float p = weights[k] * taps[k][A];
                P += p;
                for (int ch = 0; ch < 3; ++ch) colour[ch] += p * taps[k][R + ch];
            }
            // Divides the alpha weighting out again. With P = 128 and channel value 200 in all
            // taps, the sum 25600 times 1/128 is 200. The cap at 255 keeps the index inside the
            // table.
            const float reciprocal = oneBy[std::min(truncInt(P), 255)];
            const float s = (P / 255.0f) * op;
            float oAlpha = 0.0f;
            const unsigned char* O = nullptr;
            // The overlay is looked up at the destination pixel itself, so it stays still while
            // the source turns. Beyond its edge O stays null and oAlpha 0.
            if (i < over->width && j < over->height) {
                O = over->at(i, j);
                oAlpha = O[A] / 255.0f;
            }
            // Scaling by s confines the overlay to where the rotated source has coverage.
            const float o = oAlpha * s;
            // The background is mixed into this local copy, so the destination is written once,
            // after all layers are known.
            float D[3] = {static_cast<float>(d[R]), static_cast<float>(d[G]), static_cast<float>(d[B])};
            if (mode == 2) {
                // The background turns by the same angle at its own scale, shifted right and down
                // by a sixteenth of the width. With W = 160 and angle 0, column 50 reads
                // background column 40.
                const float Xb = i - rb - cx;
                const float Yb = j - rb - cy;
                const float bx = (cb * Xb + sa * Yb + cb * cb * cx + sa * sa * cy) / norm;
                const float by = -sa * Xb + cb * Yb + cy - sa * cb * (cy - cx);
                const int ib = truncInt(bx);
                const int jb = truncInt(by);
                if (ib >= 0 && ib < W && jb >= 0 && jb < H && ib < background->width && jb < background->height) {
                    const unsigned char* G0 = background->at(ib, jb);
                    const float bw = (G0[A] / 255.0f) * op;
                    for (int ch = 0; ch < 3; ++ch) D[ch] = D[ch] * (1.0f - bw) + G0[R + ch] * bw;
                }
            }
            for (int ch = 0; ch < 3; ++ch) {
                const float sampled = colour[ch] * reciprocal;
                const float overlayByte = O ? O[R + ch] : 0.0f;
                d[R + ch] = clampByte(D[ch] * (1.0f - s) + sampled * s * (1.0f - o) + overlayByte * o);
            }
        }
    }
    return true;
}
