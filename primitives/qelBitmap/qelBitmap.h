// Skin bitmap: a pixel buffer of our own, four bytes per pixel in the order
// alpha, red, green, blue (straight alpha), rows from the top without gaps.
// Every operation is plain arithmetic on the buffer; the toolkit is reached only
// to decode files, to render text and when a finished face is painted.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dcmemory.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

class wxFont;

struct wxPointF {
    float x = 0.0f;
    float y = 0.0f;
};

class qelBitmap {
public:
    qelBitmap();
    qelBitmap(int width, int height);
    explicit qelBitmap(const qelBitmap* source);
    explicit qelBitmap(const std::shared_ptr<qelBitmap>& source);
    explicit qelBitmap(wxImage& image);
    qelBitmap(const wxString& fileName, wxBitmapType type);
    qelBitmap(wxInputStream& stream, wxBitmapType type);
    ~qelBitmap() = default;

    qelBitmap(const qelBitmap&) = delete;
    qelBitmap& operator=(const qelBitmap&) = delete;

    // Size and validity. A bitmap is valid when it holds at least one pixel.
    bool Ok() const { return !data.empty(); }
    bool IsOk() const { return Ok(); }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetDepth() const { return 32; }
    void SetDepth(int) {}

    void create(int newWidth, int newHeight);
    void createFromImage(const wxImage& image);
    void setupRawInterfaceIfNeeded();
    void zeroRawInterface() {}
    bool isInterfaceGood() const { return Ok(); }

    // Raw pixels: pixel (x, y) is at pixels() + y * stride() + x * 4.
    unsigned char* pixels() { return data.data(); }
    const unsigned char* pixels() const { return data.data(); }
    int stride() const { return width * 4; }

    // Conversions for painting and for toolkit drawing.
    wxImage cloneToImage() const;
    wxBitmap toWxBitmap() const;

    // Copies and resampling (false and nothing changed when a check fails).
    bool copyDirect(const qelBitmap* source);
    bool copyDirectReference(const qelBitmap& source) { return copyDirect(&source); }
    static qelBitmap* newCopy(const qelBitmap* source);
    bool replicateFromLarger(const qelBitmap* source);
    bool replicateFromLarger(const std::shared_ptr<qelBitmap>& source) { return replicateFromLarger(source.get()); }
    bool replicateFromLarger2(const qelBitmap* source);
    bool replicateFromSmaller(const qelBitmap* source);
    bool replicateFromSmaller(const std::shared_ptr<qelBitmap>& source) { return replicateFromSmaller(source.get()); }
    bool copyScaleInexact(const qelBitmap* source, float scale);
    bool copyScaleInexact90ccw(const qelBitmap* source, float scale);
    bool copyScaleBox(const qelBitmap* source, float unused);
    bool replicateBlured(const qelBitmap* source, int size);
    bool stretch(int, int, int, int, qelBitmap*, int, int, int, int, float) { return true; }
    void scrollX(int dx);

    // Pixel access. The byte forms and overlayPixel do not check the point.
    wxColour getPixel(int x, int y, int radius) const;
    void getPixel(int x, int y, unsigned char& red, unsigned char& green, unsigned char& blue,
                  unsigned char& alpha) const;
    void setPixel(int x, int y, const wxColour& colour);
    void setPixel(int x, int y, unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha);
    void overlayPixel(int x, int y, const wxColour& colour, float factor);
    void unpremultiplyAlpha();

    // Text from the shared font atlas.
    void DrawText(const wxString& text, int x, int y, float opacity = 1.0f);
    void GetTextExtent(const wxString& text, int* textWidth, int* textHeight) const;
    void fixupFontAlpha();

    // Drawing primitives.
    void drawLine(float x1, float y1, float x2, float y2, const wxColour& colour, float opacity);
    void DrawLines(int count, const wxPointF* points, const wxColour& colour, float opacity, int offsetX = 0,
                   int offsetY = 0);
    void drawVerticalLine(const wxColour& colour, int x, float y1, float y2, float y3, float y4);
    void drawFrame(const wxColour& colour);
    void fillBox(const wxColour& colour, int x1, int y1, int x2, int y2, int clipLeft = -1, int clipTop = -1,
                 int clipRight = -1, int clipBottom = -1);
    void drawRectangle(const wxRect& rect, const wxColour& colour);
    void DrawEtchedRectangle(const wxRect& rect, int depth);
    void DrawEtchedRectangle(const wxRect& rect, const wxColour& colour, bool invert);
    static void drawEtchedFrame(wxDC* dc, const wxRect& rect, bool invert, const wxColour& colour);
    void fillAsHighlight(const wxColour& colour);
    void set(const wxColour& colour, bool opaque);
    void set(const wxColour& colour, const wxRect& rect);
    void zeroAndTransparent();
    void setAlpha(float alpha);
    void opacity(float factor);
    void solidifyBackgroundAlpha(const wxColour& background);

    // Compositing into this bitmap (the destination).
    bool normal(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op);
    bool normal2(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op);
    bool normal(const qelBitmap* source, int x, int y, float op);
    bool normal(const std::shared_ptr<qelBitmap>& source, int x, int y, float op);
    bool normal4(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op);
    bool normal4(const qelBitmap* source, int x, int y, float op);
    bool normal(const qelBitmap* source, const wxColour& colour, int x, int y, int w, int h, int sx, int sy,
                float op);
    bool normal(const qelBitmap* a, const qelBitmap* b, float t, int x, int y, int w, int h, int sx, int sy,
                float op);
    bool normal3(const qelBitmap* a, const qelBitmap* b, float t, int x, int y, int w, int h, int ax, int ay,
                 int bx, int by, float op);
    bool add(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op);
    bool add2(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op);
    bool add(const qelBitmap* source, int x, int y, float op);
    bool add(const qelBitmap* a, const qelBitmap* b, float t, int x, int y, int w, int h, int sx, int sy,
             float op);
    bool overlay(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op);
    bool overlay(const qelBitmap* source, int x, int y, float op);
    bool fastBlit(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy);
    bool fastBlit(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op);
    bool fastBlit2(const qelBitmap* source, int x, int y, int w, int h, int sx, int sy);
    bool fastBlit2(const qelBitmap* source, int x, int y, int w, int h);
    bool useOtherTransparencyAndBrightness(const qelBitmap* source, int x, int y);
    void set(const wxColour& colour, int left, int top, int right, int bottom, float op);

    // Rotated blits of a source at twice this bitmap's size.
    bool BlitRotated(const qelBitmap* source, float angle, float unused);
    bool BlitRotatedOverlay(const qelBitmap* source, const qelBitmap* overlay, float angle, float op);
    bool BlitRotatedOverlayBackground(const qelBitmap* source, const qelBitmap* overlay,
                                      const qelBitmap* background, float angle, float op);
    bool BlitRotatedOverlayBackground(const std::shared_ptr<qelBitmap>& source,
                                      const std::shared_ptr<qelBitmap>& overlay,
                                      const std::shared_ptr<qelBitmap>& background, float angle, float op);

    // Colour model: hue in turns (pure red 1.0), saturation (max - min) / max,
    // lightness max / (1 + saturation).
    static void rgb_to_hsl(const wxColour& colour, float* h, float* s, float* l);
    static wxColour hsl_to_rgb(float h, float s, float l, float factor);
    static wxColour modulateHue(const wxColour& colour, float amount);
    static wxColour modulateSat(const wxColour& colour, float amount);
    static wxColour modulateLum(const wxColour& colour, float amount);
    static wxColour getBlendedColor(const wxColour& a, const wxColour& b, float t);
    static wxColour getAddedColor(const wxColour& a, const wxColour& b, float t);

    void modulateHSL(float hue, float saturation, float lightness, float factor);
    void desaturate(float amount);
    bool invert();
    void multiply(float red, float green, float blue, float alpha);
    void buttonize(int depth, float light, float shade, float = 0.0f, float = 0.0f);
    void pixelSet(float x, float y, float red, float green, float blue, float op);
    void composeTransferChar(float saturation, float contrast);
    void transferChar(const qelBitmap* characteristic);

    // Text settings used by DrawText and GetTextExtent.
    wxColour textColour{0, 0, 0};
    int fontSize = 11;
    bool fontBold = false;

private:
    void allocate(int newWidth, int newHeight, bool logFailure);
    void loadFile(const wxString& fileName, wxBitmapType type);
    unsigned char* at(int x, int y) { return data.data() + (static_cast<size_t>(y) * width + x) * 4; }
    const unsigned char* at(int x, int y) const { return data.data() + (static_cast<size_t>(y) * width + x) * 4; }

    enum class BlendKind { Normal, Normal4, Add, Overlay, Copy, CopyOpacity, Brightness };
    bool blend(BlendKind kind, const qelBitmap* source, int x, int y, int w, int h, int sx, int sy, float op);
    bool blendColour(BlendKind kind, const qelBitmap* source, const wxColour* colour, int x, int y, int w, int h,
                     int sx, int sy, float op);
    bool blendTwo(bool additive, const qelBitmap* a, const qelBitmap* b, float t, int x, int y, int w, int h,
                  int ax, int ay, int bx, int by, float op);
    bool rotatedBlit(int mode, const qelBitmap* source, const qelBitmap* overlay, const qelBitmap* background,
                     float angle, float op);

    int width = 0;
    int height = 0;
    std::vector<unsigned char> data;
};

// The toolkit memory device context under the library's own name.
class qelMemoryDC : public wxMemoryDC {
public:
    qelMemoryDC() = default;
    explicit qelMemoryDC(wxBitmap& bitmap) : wxMemoryDC(bitmap) {}

private:
    wxDECLARE_DYNAMIC_CLASS(qelMemoryDC);
};

// Lets toolkit drawing reach a qelBitmap: the colour bytes go to a plain toolkit
// bitmap for the life of this object and come back (alpha kept) when it ends.
class qelBitmapDrawing {
public:
    explicit qelBitmapDrawing(qelBitmap& target);
    ~qelBitmapDrawing();
    qelBitmapDrawing(const qelBitmapDrawing&) = delete;
    qelBitmapDrawing& operator=(const qelBitmapDrawing&) = delete;
    wxMemoryDC& dc() { return memoryDC; }

private:
    qelBitmap& target;
    wxBitmap scratch;
    wxMemoryDC memoryDC;
};

// Shared atlas of one font size and weight: glyph coverage in the alpha bytes.
struct SHARED_FONT_BITMAP {
    int size = 0;
    bool bold = false;
    qelBitmap* bitmap = nullptr;
    struct Glyph {
        int x = 0;
        int width = 0;
    } glyphs[256];
};

SHARED_FONT_BITMAP* getSharedFontBitmap(int size, bool bold);
int sharedFontBitmapCount();
inline int fn_XCharToIndex(char c) { return static_cast<unsigned char>(c); }

// Toolkit fonts of one face by pixel size (1..128) and weight.
class qelFontBunch {
public:
    explicit qelFontBunch(const wxString& faceName);
    virtual ~qelFontBunch();
    qelFontBunch(const qelFontBunch&) = delete;
    qelFontBunch& operator=(const qelFontBunch&) = delete;

    wxFont* getFont(int size, bool bold);
    void setFaceName(const wxString& faceName);
    const wxString& getFaceName() const { return faceName; }

private:
    void clear();
    wxFont* fonts[128][2] = {};
    wxString faceName;
};
