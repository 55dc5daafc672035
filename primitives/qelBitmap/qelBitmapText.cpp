// Bitmap text: shared font atlases rendered once per size and weight, glyphs
// blended from them in the bitmap's text colour, and the font bunch.
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelBitmap/qelBitmapMath.h"

#include <wx/font.h>
#include <wx/fontenum.h>
#include <wx/settings.h>

#include <algorithm>
#include <deque>

using namespace qelpix;

namespace {
// A deque keeps earlier records in place when a new atlas is appended. The
// atlases live as long as the process: the records are never destroyed, so a
// panel drawn during exit still finds them and their bitmaps stay reachable.
std::deque<SHARED_FONT_BITMAP>& atlases()
{
    static auto* records = new std::deque<SHARED_FONT_BITMAP>;
    return *records;
}

qelFontBunch* nativeFontBunch()
{
    static qelFontBunch* bunch = new qelFontBunch(wxEmptyString);
    return bunch;
}

int glyphIndex(const wxUniChar& c)
{
    const wxUint32 code = c.GetValue();
    return code < 256 ? static_cast<int>(code) : '?';
}
}  // namespace

int sharedFontBitmapCount() { return static_cast<int>(atlases().size()); }

SHARED_FONT_BITMAP* getSharedFontBitmap(int size, bool bold)
{
    qelFontBunch* bunch = nativeFontBunch();
    for (SHARED_FONT_BITMAP& record : atlases())
        if (record.size == size && record.bold == bold) return &record;

    SHARED_FONT_BITMAP record;
    record.size = size;
    record.bold = bold;
    const int cell = std::clamp(size, 0, 128);
    record.bitmap = new qelBitmap(768 * cell, 3 * cell);
    if (record.bitmap->Ok()) {
        record.bitmap->set(wxColour(255, 255, 255), 0, 0, 10000, 10000, 1.0f);
        {
            qelBitmapDrawing drawing(*record.bitmap);
            wxMemoryDC& dc = drawing.dc();
            dc.SetFont(*bunch->getFont(std::clamp(size, 1, 128), bold));
            dc.SetTextForeground(*wxBLACK);
            dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
            int x = 0;
            for (int c = 0; c < 256; ++c) {
                const wxString glyph(wxUniChar(static_cast<wxUint32>(c)));
                wxCoord w = 0, h = 0;
                dc.GetTextExtent(glyph, &w, &h);
                dc.DrawText(glyph, x, 0);
                record.glyphs[c].x = x;
                record.glyphs[c].width = w;
                x += w + 2;
            }
        }
        record.bitmap->fixupFontAlpha();
    }
    atlases().push_back(record);
    return &atlases().back();
}

void qelBitmap::fixupFontAlpha()
{
    if (!Ok()) return;
    for (size_t i = 0; i < data.size(); i += 4) {
        unsigned char* p = &data[i];
        p[A] = static_cast<unsigned char>(255 - (p[R] + p[G] + p[B]) / 3);
        p[R] = p[G] = p[B] = 0;
    }
}

void qelBitmap::DrawText(const wxString& text, int x, int y, float op)
{
    if (text.empty()) return;
    const SHARED_FONT_BITMAP* atlas = getSharedFontBitmap(fontSize, fontBold);
    for (const wxUniChar c : text) {
        const SHARED_FONT_BITMAP::Glyph& g = atlas->glyphs[glyphIndex(c)];
        if (atlas->bitmap->Ok()) normal(atlas->bitmap, textColour, x, y, g.width, atlas->size, g.x, 0, op);
        x += g.width;
    }
}

void qelBitmap::GetTextExtent(const wxString& text, int* textWidth, int* textHeight) const
{
    if (textHeight) *textHeight = fontSize;
    if (!textWidth) return;
    *textWidth = 0;
    if (text.empty()) return;
    const SHARED_FONT_BITMAP* atlas = getSharedFontBitmap(fontSize, fontBold);
    for (const wxUniChar c : text) *textWidth += atlas->glyphs[glyphIndex(c)].width;
}

qelFontBunch::qelFontBunch(const wxString& face) { setFaceName(face); }

qelFontBunch::~qelFontBunch() { clear(); }

void qelFontBunch::clear()
{
    for (auto& pair : fonts) {
        for (wxFont*& font : pair) {
            delete font;
            font = nullptr;
        }
    }
}

void qelFontBunch::setFaceName(const wxString& face)
{
    if (!faceName.empty() && faceName == face) return;
    clear();
    faceName = face;
    const wxFont trial(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_LIGHT, false, faceName);
    // Pango reports any requested face back, so the enumerator decides whether it exists.
    if (trial.GetFaceName().CmpNoCase(faceName) != 0 || !wxFontEnumerator::IsValidFacename(faceName))
        faceName = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName();
}

wxFont* qelFontBunch::getFont(int size, bool bold)
{
    size = std::clamp(size, 1, 128);
    wxFont*& slot = fonts[size - 1][bold ? 1 : 0];
    if (!slot) {
        wxFontInfo info(wxSize(0, std::max(size - 1, 1)));
        info.Family(wxFONTFAMILY_DEFAULT).AntiAliased().FaceName(faceName);
        // The light weight resolves to an extra-light face under fontconfig (DejaVu Sans
        // ExtraLight), whose hairline strokes never reach full coverage: text would be grey
        // in any colour. The regular weight keeps the intended plain look.
        if (bold) info.Bold();
        slot = new wxFont(info);
    }
    return slot;
}
