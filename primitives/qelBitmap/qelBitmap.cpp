// Skin bitmap surface: construction, loading, copies, resampling and pixel access.
#include "primitives/qelBitmap/qelBitmap.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBitmap/qelBitmapMath.h"
#include "primitives/qelBitmap/qelImageFile.h"
#include "primitives/qelBitmap/qelSharedBitmap.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/rawbmp.h>

#include <algorithm>
#include <cstring>

using namespace qelpix;

namespace {
// Builds pixel buffers from sizes, files, streams, wxImage objects or other bitmaps, then copies,
// resamples and edits them byte by byte. Both loading paths decode into a wxImage and pass it to
// createFromImage, and every buffer is sized by allocate, so width, height and data change
// together. A load or size that fails leaves an empty bitmap rather than throwing, which callers
// detect with Ok(). The resampling methods write into a destination that must already have its
// size; they never resize it. qelBitmapDrawing lends the colour bytes to a wxMemoryDC and writes
// them back on destruction.
const char* const kSource = "primitives/qelBitmap/qelBitmap";
}  // namespace

// Supplies the wxWidgets class information announced by wxDECLARE_DYNAMIC_CLASS in the header;
// creating the class by name relies on its default constructor.
wxIMPLEMENT_DYNAMIC_CLASS(qelMemoryDC, wxMemoryDC);

// Replaces the buffer and keeps the invariant that data holds exactly width * height * 4 bytes, or
// is empty with both sides zero. The other methods compute offsets from width and height without
// checking data again, so nothing else should change one of the three alone.
void qelBitmap::allocate(int newWidth, int newHeight, bool logFailure)
{
    // The old pixels go before the size is checked, so a refused size leaves an empty bitmap and
    // not the previous picture.
    data.clear();
    data.shrink_to_fit();
    width = 0;
    height = 0;
    // Largest bitmap we agree to make: 64 Mpixels (256 MiB), far above any skin image.
    const bool sane = newWidth > 0 && newHeight > 0 && newWidth <= kQelMaxBitmapSide && newHeight <= kQelMaxBitmapSide &&
                      static_cast<long long>(newWidth) * newHeight <= kQelMaxBitmapPixels;
    if (!sane) {
        if (logFailure)
            qlsLogAllFields(kSource, __LINE__, QLS_ERROR, "Could not create bitmap with size %d x %d", newWidth,
                            newHeight);
        return;
    }
    // Zero in all four bytes means transparent black. The cast comes first so that the product is
    // computed in size_t and not in int.
    data.assign(static_cast<size_t>(newWidth) * newHeight * 4, 0);
    width = newWidth;
    height = newHeight;
    setupRawInterfaceIfNeeded();
}

// Starts empty: Ok() is false and the checked operations refuse to work until create or
// createFromImage gives it a size.
qelBitmap::qelBitmap()
{
    ossinScopeLog scope(kSource, __LINE__, "qelBitmap");
}

qelBitmap::qelBitmap(int newWidth, int newHeight) { allocate(newWidth, newHeight, true); }

// Copies size and pixels but not the text settings, which allocate puts back to their defaults. A
// null or empty source gives an empty bitmap, without a log entry.
qelBitmap::qelBitmap(const qelBitmap* source)
{
    if (!source) return;
    allocate(source->width, source->height, false);
    copyDirect(source);
}

// An empty pointer arrives as null and so gives an empty bitmap.
qelBitmap::qelBitmap(const std::shared_ptr<qelBitmap>& source) : qelBitmap(source.get()) {}

qelBitmap::qelBitmap(wxImage& image)
{
    ossinScopeLog scope(kSource, __LINE__, "qelBitmap");
    createFromImage(image);
}

qelBitmap::qelBitmap(const wxString& fileName, wxBitmapType type) { loadFile(fileName, type); }

qelBitmap::qelBitmap(wxInputStream& stream, wxBitmapType)
{
    // The handler comes from the bytes' own signature, whatever type is asked for.
    wxImage image;
    std::vector<unsigned char> bytes;
    // When the stream cannot be read, image stays invalid and createFromImage then leaves this
    // bitmap empty.
    if (qelReadImageStream(stream, bytes)) qelDecodeSkinImage(bytes.data(), bytes.size(), image);
    createFromImage(image);
    if (Ok())
        qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "Image stream: %d x %d pixels. Loaded ok.", width, height);
    else
        qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "Image stream:  Failed loading.");
}

// Chooses the reading path by file extension, then converts the decoded image and logs the
// outcome. The requested type has no influence.
void qelBitmap::loadFile(const wxString& fileName, wxBitmapType)
{
    // Searches from the end, so "a.b.zkg" yields "zkg". Without a dot the whole name is compared,
    // so a file called just "zkg" also takes the disguised path.
    const int dot = fileName.Find('.', true);
    const wxString extension = dot == wxNOT_FOUND ? fileName : fileName.Mid(dot + 1);
    const bool disguised = extension.CmpNoCase("zkg") == 0;
    // Only PNG and JPEG are decoded, by their signature; a ".zkg" file only as PNG.
    wxImage image;
    std::vector<unsigned char> bytes;
    if (disguised) {
        qelPngToZkgStreamer stream(fileName);
        if (qelReadImageStream(stream, bytes)) qelDecodeSkinImage(bytes.data(), bytes.size(), image, qelImageKind::kPng);
    } else {
        qelLoadSkinImage(fileName, image);
    }
    createFromImage(image);
    // Has to follow createFromImage because it works in place on the four-byte pixels, not on the
    // wxImage.
    if (disguised && Ok()) qelZkgUndoPixelStage(pixels(), static_cast<size_t>(width) * height);
    if (image.IsOk() && Ok())
        qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "Image %s: %d x %d pixels. Loaded ok.",
                        static_cast<const char*>(fileName.utf8_str()), width, height);
    else
        qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "Image %s:  Failed loading.",
                        static_cast<const char*>(fileName.utf8_str()));
}

void qelBitmap::create(int newWidth, int newHeight)
{
    ossinScopeLog scope(kSource, __LINE__, "create");
    allocate(newWidth, newHeight, true);
}

// Replaces size and content with those of the image. An invalid image empties the bitmap, and one
// beyond the size limit does the same without a log entry.
void qelBitmap::createFromImage(const wxImage& image)
{
    if (!image.IsOk()) {
        allocate(0, 0, false);
        return;
    }
    allocate(image.GetWidth(), image.GetHeight(), false);
    if (!Ok()) return;
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    const bool mask = image.HasMask();
    const unsigned char mr = mask ? image.GetMaskRed() : 0;
    const unsigned char mg = mask ? image.GetMaskGreen() : 0;
    const unsigned char mb = mask ? image.GetMaskBlue() : 0;
    const size_t count = static_cast<size_t>(width) * height;
    unsigned char* p = data.data();
    for (size_t i = 0; i < count; ++i, p += 4, rgb += 3) {
        p[R] = rgb[0];
        p[G] = rgb[1];
        p[B] = rgb[2];
        // A real alpha channel takes precedence over a mask colour. With only a mask, pixels of
        // exactly that colour become transparent and the rest opaque; with neither, the whole
        // image is opaque.
        if (alpha)
            p[A] = alpha[i];
        else if (mask && rgb[0] == mr && rgb[1] == mg && rgb[2] == mb)
            p[A] = 0;
        else
            p[A] = 255;
    }
}

// Resets the text settings. Each successful allocate runs this, so a font size or colour set
// before create is lost and must be set afterwards.
void qelBitmap::setupRawInterfaceIfNeeded()
{
    textColour = wxColour(0, 0, 0);
    fontSize = 11;
    fontBold = false;
}

wxImage qelBitmap::cloneToImage() const
{
    if (!Ok()) return wxImage();
    // The false skips clearing the new image, which is sound because the loop below writes every
    // colour and alpha byte.
    wxImage image(width, height, false);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    const size_t count = static_cast<size_t>(width) * height;
    const unsigned char* p = data.data();
    for (size_t i = 0; i < count; ++i, p += 4, rgb += 3) {
        rgb[0] = p[R];
        rgb[1] = p[G];
        rgb[2] = p[B];
        alpha[i] = p[A];
    }
    return image;
}

// Returns a snapshot: later changes to this buffer do not show in the returned bitmap. Depth 32
// leaves room for the alpha channel.
wxBitmap qelBitmap::toWxBitmap() const
{
    if (!Ok()) return wxBitmap();
    return wxBitmap(cloneToImage(), 32);
}

bool qelBitmap::copyDirect(const qelBitmap* source)
{
    if (!source || !source->Ok() || !Ok() || source->width != width || source->height != height) return false;
    // A copy onto itself counts as success but skips memcpy, whose source and destination must not
    // overlap.
    if (source != this) std::memcpy(data.data(), source->data.data(), data.size());
    return true;
}

// The caller owns the returned object and must delete it. Null gives null, while an empty source
// gives an empty bitmap and a logged size error.
qelBitmap* qelBitmap::newCopy(const qelBitmap* source)
{
    if (!source) return nullptr;
    qelBitmap* copy = new qelBitmap(source->width, source->height);
    copy->copyDirect(source);
    return copy;
}

// Halves the source by averaging each 2 x 2 block, every channel on its own. The halved sizes
// round down, so a source 5 pixels wide needs a destination of 2 and its last column is not read.
// Colours of transparent pixels count fully here; replicateFromLarger2 avoids that.
bool qelBitmap::replicateFromLarger(const qelBitmap* source)
{
    if (!source || !source->Ok() || !Ok() || width != source->width / 2 || height != source->height / 2)
        return false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* s0 = source->at(2 * x, 2 * y);
            const unsigned char* s1 = source->at(2 * x, 2 * y + 1);
            unsigned char* d = at(x, y);
            // Index 4 + k is the same channel of the right-hand neighbour. The shift drops the
            // fraction: 10 + 11 + 11 + 11 = 43 gives 10.
            for (int k = 0; k < 4; ++k) d[k] = static_cast<unsigned char>((s0[k] + s0[4 + k] + s1[k] + s1[4 + k]) >> 2);
        }
    }
    return true;
}

// Halves like replicateFromLarger, but takes colour only from the most opaque pixels of each
// block, so hidden colours do not bleed into edges. Alpha is still the mean of all four. With
// alphas 255, 255, 128 and 0, the colour is the mean of the first two pixels and alpha is 638 >> 2
// = 159.
bool qelBitmap::replicateFromLarger2(const qelBitmap* source)
{
    if (!source || !source->Ok() || !Ok() || width != source->width / 2 || height != source->height / 2)
        return false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* taps[4] = {source->at(2 * x, 2 * y), source->at(2 * x + 1, 2 * y),
                                            source->at(2 * x, 2 * y + 1), source->at(2 * x + 1, 2 * y + 1)};
            float a[4];
            float m = 0.0f;
            for (int k = 0; k < 4; ++k) {
                a[k] = taps[k][A] / 255.0f;
                m = std::max(m, a[k]);
            }
            float weightSum = 0.0f;
            float sums[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                // Pixels below the maximum get weight zero and the others share one weight. In a
                // fully transparent block all weights are zero, and the colour becomes black.
                const float w = a[k] < m ? 0.0f : m;
                weightSum += w;
                for (int c = R; c <= B; ++c) sums[c] += taps[k][c] * w;
            }
            unsigned char* d = at(x, y);
            for (int c = R; c <= B; ++c) d[c] = weightSum > 0.0f ? clampByte(sums[c] / weightSum) : 0;
            d[A] = static_cast<unsigned char>((taps[0][A] + taps[1][A] + taps[2][A] + taps[3][A]) >> 2);
        }
    }
    return true;
}

// Doubles the size by repeating each source pixel over a 2 x 2 block, with no smoothing.
// Destination columns 0 and 1 both read source column 0.
bool qelBitmap::replicateFromSmaller(const qelBitmap* source)
{
    if (!source || !source->Ok() || !Ok() || width != 2 * source->width || height != 2 * source->height)
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) std::memcpy(at(x, y), source->at(x / 2, y / 2), 4);
    return true;
}

bool qelBitmap::copyScaleInexact(const qelBitmap* source, float scale)
{
    if (!source || !source->Ok() || !Ok()) return false;
    // The step is the distance in source pixels per destination pixel, so a scale of 0.5 reads
    // columns 0, 2, 4. Without a positive scale, the larger ratio is used on both axes to keep
    // proportions: 100 x 50 into 50 x 50 gives step 2, and from destination row 25 on the clamp
    // repeats source row 49.
    const float step = scale > 0.0f ? 1.0f / scale
                                    : std::max(static_cast<float>(source->height) / height,
                                               static_cast<float>(source->width) / width);
    float sy = 0.0f;
    for (int y = 0; y < height; ++y, sy += step) {
        const int row = std::clamp(truncInt(sy), 0, source->height - 1);
        float sx = 0.0f;
        for (int x = 0; x < width; ++x, sx += step) {
            const int col = std::clamp(truncInt(sx), 0, source->width - 1);
            std::memcpy(at(x, y), source->at(col, row), 4);
        }
    }
    return true;
}

// Samples like copyScaleInexact but turns the picture a quarter turn counterclockwise. Destination
// rows walk the source columns from right to left and destination columns walk the source rows
// downwards, so the top right source corner lands at the top left.
bool qelBitmap::copyScaleInexact90ccw(const qelBitmap* source, float scale)
{
    if (!source || !source->Ok() || !Ok()) return false;
    const float step = scale > 0.0f ? 1.0f / scale
                                    : std::max(static_cast<float>(source->height) / height,
                                               static_cast<float>(source->width) / width);
    float colPos = static_cast<float>(source->width - 1);
    for (int y = 0; y < height; ++y, colPos -= step) {
        const int col = std::clamp(truncInt(colPos), 0, source->width - 1);
        float rowPos = 0.0f;
        for (int x = 0; x < width; ++x, rowPos += step) {
            const int row = std::clamp(truncInt(rowPos), 0, source->height - 1);
            std::memcpy(at(x, y), source->at(col, row), 4);
        }
    }
    return true;
}

// Averages a box of source pixels around each sampled position. Source alpha is ignored:
// transparent pixels count like opaque ones and the result is fully opaque.
bool qelBitmap::copyScaleBox(const qelBitmap* source, float)
{
    if (!source || !source->Ok() || !Ok()) return false;
    const double ry = static_cast<float>(source->height) / static_cast<float>(height);
    const double rx = static_cast<float>(source->width) / static_cast<float>(width);
    for (int y = 0; y < height; ++y) {
        const int base = truncInt(y * ry);
        // At a ratio of 2, row y has base 2y and the window runs from 2y to 2y + 1, so
        // neighbouring windows meet without overlapping. The loops below cut windows at the source
        // edges.
        const int y0 = truncInt(1.0 - ry / 2 + base);
        const int y1 = base + truncInt(ry / 2);
        for (int x = 0; x < width; ++x) {
            const int baseX = truncInt(x * rx);
            const int x0 = truncInt(1.0 - rx / 2 + baseX);
            const int x1 = baseX + truncInt(rx / 2);
            int sums[3] = {0, 0, 0};
            int count = 0;
            for (int sy = std::max(y0, 0); sy <= std::min(y1, source->height - 1); ++sy) {
                for (int sx = std::max(x0, 0); sx <= std::min(x1, source->width - 1); ++sx) {
                    const unsigned char* s = source->at(sx, sy);
                    sums[0] += s[R];
                    sums[1] += s[G];
                    sums[2] += s[B];
                    ++count;
                }
            }
            unsigned char* d = at(x, y);
            if (count > 0)
                for (int c = 0; c < 3; ++c) d[R + c] = clampInt(sums[c] / count);
            d[A] = 255;
        }
    }
    return true;
}

// Box blur over size x size pixels, with alpha averaged like the colours. Needs a source other
// than this bitmap, since pixels already written would otherwise enter later windows. A size of
// zero or less succeeds and changes nothing.
bool qelBitmap::replicateBlured(const qelBitmap* source, int size)
{
    if (!source || !source->Ok() || !Ok() || source->width != width || source->height != height) return false;
    if (size <= 0) return true;
    const int half = size / 2;
    for (int y = 0; y < height; ++y) {
        // Size 3 covers y - 1 to y + 1, while an even size leans upwards and to the left: 4 covers
        // y - 2 to y + 1. Windows shrink at the borders and the sum is divided by the real count,
        // so edges do not darken.
        const int ry0 = std::max(y - half, 0);
        const int ry1 = std::min(y - half + size - 1, height - 1);
        for (int x = 0; x < width; ++x) {
            const int rx0 = std::max(x - half, 0);
            const int rx1 = std::min(x - half + size - 1, width - 1);
            int sums[4] = {0, 0, 0, 0};
            int count = 0;
            for (int sy = ry0; sy <= ry1; ++sy) {
                for (int sx = rx0; sx <= rx1; ++sx) {
                    const unsigned char* s = source->at(sx, sy);
                    for (int k = 0; k < 4; ++k) sums[k] += s[k];
                    ++count;
                }
            }
            if (count == 0) continue;
            unsigned char* d = at(x, y);
            for (int k = 0; k < 4; ++k) d[k] = static_cast<unsigned char>(sums[k] / count);
        }
    }
    return true;
}

// Moves the content left for a positive dx and right for a negative one. The uncovered strip keeps
// its old pixels: with width 10 and dx 3, columns 3 to 9 move to 0 to 6 and columns 7 to 9 stay as
// they were. A shift of the full width or more does nothing.
void qelBitmap::scrollX(int dx)
{
    if (dx == 0 || !Ok()) return;
    const int shift = dx < 0 ? -dx : dx;
    if (shift >= width) return;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = at(0, y);
        // The two ranges overlap within the row, hence memmove and not memcpy.
        if (dx > 0)
            std::memmove(row, row + 4 * shift, static_cast<size_t>(width - shift) * 4);
        else
            std::memmove(row + 4 * shift, row, static_cast<size_t>(width - shift) * 4);
    }
}

// Reads one pixel for a radius below 2, with magenta standing for an empty bitmap or an outside
// point. Larger radii average a square window cut at the borders, and a point too far outside to
// reach a pixel gives black.
wxColour qelBitmap::getPixel(int x, int y, int radius) const
{
    if (!Ok()) return wxColour(255, 0, 255);
    if (radius < 2) {
        if (x < 0 || y < 0 || x >= width || y >= height) return wxColour(255, 0, 255);
        const unsigned char* p = at(x, y);
        return wxColour(p[R], p[G], p[B]);
    }
    float sums[3] = {0, 0, 0};
    float weightSum = 0.0f;
    for (int sy = std::max(y - radius, 0); sy <= std::min(y + radius, height - 1); ++sy) {
        for (int sx = std::max(x - radius, 0); sx <= std::min(x + radius, width - 1); ++sx) {
            // At radius 2, away from the borders, the 24 neighbours weigh 3 together against 1 for
            // the centre, which thus makes up a quarter of the result.
            const float w = (sx == x && sy == y) ? 1.0f : 0.125f;
            const unsigned char* p = at(sx, sy);
            for (int c = 0; c < 3; ++c) sums[c] += p[R + c] * w;
            weightSum += w;
        }
    }
    if (weightSum <= 0.0f) return wxColour(0, 0, 0);
    return wxColour(clampByte(sums[0] / weightSum), clampByte(sums[1] / weightSum), clampByte(sums[2] / weightSum));
}

void qelBitmap::getPixel(int x, int y, unsigned char& red, unsigned char& green, unsigned char& blue,
                         unsigned char& alpha) const
{
    const unsigned char* p = at(x, y);
    alpha = p[A];
    red = p[R];
    green = p[G];
    blue = p[B];
}

// Ignores points outside the bitmap and leaves alpha alone, so colouring a transparent pixel does
// not make it visible.
void qelBitmap::setPixel(int x, int y, const wxColour& colour)
{
    if (!Ok() || x < 0 || y < 0 || x >= width || y >= height) return;
    unsigned char* p = at(x, y);
    p[R] = colour.Red();
    p[G] = colour.Green();
    p[B] = colour.Blue();
}

void qelBitmap::setPixel(int x, int y, unsigned char red, unsigned char green, unsigned char blue,
                         unsigned char alpha)
{
    unsigned char* p = at(x, y);
    p[A] = alpha;
    p[R] = red;
    p[G] = green;
    p[B] = blue;
}

// Adds the scaled colour to the pixel and keeps its alpha: red 100 with a colour red of 40 and
// factor 0.5 becomes 120. A negative factor darkens.
void qelBitmap::overlayPixel(int x, int y, const wxColour& colour, float factor)
{
    unsigned char* p = at(x, y);
    p[R] = clampInt(p[R] + truncInt(colour.Red() * factor));
    p[G] = clampInt(p[G] + truncInt(colour.Green() * factor));
    p[B] = clampInt(p[B] + truncInt(colour.Blue() * factor));
}

// Converts premultiplied colours to the straight alpha used in this buffer: a value of 20 at alpha
// 51 becomes 100. Run it once per premultiplied image, as a second run would brighten translucent
// pixels again.
void qelBitmap::unpremultiplyAlpha()
{
    if (!Ok()) return;
    for (size_t i = 0; i < data.size(); i += 4) {
        unsigned char* p = &data[i];
        // Alpha zero would divide by zero, so those pixels keep their colour.
        const float f = p[A] == 0 ? 1.0f : 255.0f / p[A];
        for (int c = R; c <= B; ++c) p[c] = clampByte(p[c] * f);
    }
}

// Keeps a reference to the target, which must therefore outlive this object. An empty target
// leaves scratch invalid, and the destructor then does nothing.
qelBitmapDrawing::qelBitmapDrawing(qelBitmap& bitmap) : target(bitmap)
{
    if (!target.Ok()) return;
    wxImage image(target.GetWidth(), target.GetHeight(), false);
    unsigned char* rgb = image.GetData();
    const unsigned char* p = target.pixels();
    const size_t count = static_cast<size_t>(target.GetWidth()) * target.GetHeight();
    for (size_t i = 0; i < count; ++i, p += 4, rgb += 3) {
        rgb[0] = p[R];
        rgb[1] = p[G];
        rgb[2] = p[B];
    }
    scratch = wxBitmap(image, 24);
    memoryDC.SelectObject(scratch);
}

// Writes the scratch colours over the whole target, so direct changes to its colours during this
// object's life are lost. Alpha stays, so drawing on transparent pixels remains invisible until
// their alpha is raised.
qelBitmapDrawing::~qelBitmapDrawing()
{
    if (!scratch.IsOk()) return;
    // The bitmap is released from the device context before its pixels are read and before it is
    // destroyed.
    memoryDC.SelectObject(wxNullBitmap);
    const wxImage image = scratch.ConvertToImage();
    // If the target was given another size meanwhile, the drawing is dropped, since the copy below
    // relies on equal pixel counts.
    if (image.GetWidth() != target.GetWidth() || image.GetHeight() != target.GetHeight()) return;
    const unsigned char* rgb = image.GetData();
    unsigned char* p = target.pixels();
    const size_t count = static_cast<size_t>(target.GetWidth()) * target.GetHeight();
    for (size_t i = 0; i < count; ++i, p += 4, rgb += 3) {
        p[R] = rgb[0];
        p[G] = rgb[1];
        p[B] = rgb[2];
    }
}
