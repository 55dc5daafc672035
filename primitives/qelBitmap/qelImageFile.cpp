// Skin image files: signature, structure and size checks before the PNG or JPEG
// handler sees a byte.
#include "primitives/qelBitmap/qelImageFile.h"

#include "primitives/qelFile/qelFile.h"

#include <wx/imagbmp.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t bigEndian32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

unsigned bigEndian16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }

bool sizeAllowed(uint32_t width, uint32_t height)
{
    return width >= 1 && height >= 1 && width <= uint32_t(kQelMaxBitmapSide) && height <= uint32_t(kQelMaxBitmapSide) &&
           static_cast<long long>(width) * height <= kQelMaxBitmapPixels;
}

// PNG: the signature, then chunks of length, type, data and CRC up to IEND; the
// first chunk is IHDR.
bool walkPng(const unsigned char* bytes, size_t size, uint32_t& width, uint32_t& height)
{
    size_t at = sizeof kPngSignature;
    bool first = true;
    while (size - at >= 12) {
        const uint32_t length = bigEndian32(bytes + at);
        if (length > 0x7FFFFFFFu || length > size - at - 12) return false;
        const unsigned char* type = bytes + at + 4;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return false;
            width = bigEndian32(bytes + at + 8);
            height = bigEndian32(bytes + at + 12);
            first = false;
        }
        if (std::memcmp(type, "IEND", 4) == 0) return true;
        at += 12 + size_t(length);
    }
    return false;  // cut short before IEND
}

bool isFrameMarker(unsigned char m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// More scans than this make a small progressive file decode for minutes: every
// scan passes over the whole picture again.
constexpr int kMaxJpegScans = 500;

// JPEG: SOI, then marker segments whose lengths stay inside the file; after each
// start of scan the entropy-coded data runs to the next marker; the file ends with EOI.
bool walkJpeg(const unsigned char* bytes, size_t size, uint32_t& width, uint32_t& height)
{
    size_t at = 2;
    bool frame = false;
    int scans = 0;
    while (at < size) {
        if (bytes[at] != 0xFF) return false;
        while (at < size && bytes[at] == 0xFF) ++at;  // fill bytes
        if (at >= size) return false;
        const unsigned char marker = bytes[at++];
        if (marker == 0xD9) return frame;                                        // EOI
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0x00 || marker == 0xD8) return false;
        if (size - at < 2) return false;
        const size_t length = bigEndian16(bytes + at);
        if (length < 2 || length > size - at) return false;
        if (isFrameMarker(marker)) {
            if (length < 8 || frame) return false;
            height = bigEndian16(bytes + at + 3);
            width = bigEndian16(bytes + at + 5);
            frame = true;
        }
        at += length;
        if (marker == 0xDA) {  // start of scan: skip the coded data
            if (!frame || ++scans > kMaxJpegScans) return false;
            while (at + 1 < size) {
                const unsigned char next = bytes[at + 1];
                if (bytes[at] == 0xFF && next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
                ++at;
            }
            if (at + 1 >= size) return false;  // cut short before EOI
        }
    }
    return false;
}

}  // namespace

namespace {

// The handlers registered here. A plug-in never shuts the toolkit down, so
// they are taken out of its list (and deleted) when this library goes; where the
// toolkit was cleaned up first (an application), none of them is found any more.
struct AddedHandlers {
    std::vector<wxString> names;
    ~AddedHandlers()
    {
        for (const wxString& name : names) wxImage::RemoveHandler(name);
    }
};

void addHandler(wxImageHandler* handler)
{
    static AddedHandlers added;
    added.names.push_back(handler->GetName());
    wxImage::AddHandler(handler);
}

}  // namespace

void qelRegisterImageHandlers(bool withIcon)
{
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) addHandler(new wxPNGHandler);
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) addHandler(new wxJPEGHandler);
    if (withIcon && wxImage::FindHandler(wxBITMAP_TYPE_ICO) == nullptr) addHandler(new wxICOHandler);
}

qelImageKind qelCheckSkinImage(const unsigned char* bytes, size_t size, int* width, int* height)
{
    if (bytes == nullptr) return qelImageKind::kRefused;
    qelImageKind kind = qelImageKind::kRefused;
    uint32_t w = 0, h = 0;
    if (size >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0) {
        if (walkPng(bytes, size, w, h)) kind = qelImageKind::kPng;
    } else if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        if (walkJpeg(bytes, size, w, h)) kind = qelImageKind::kJpeg;
    }
    if (kind == qelImageKind::kRefused || !sizeAllowed(w, h)) return qelImageKind::kRefused;
    if (width != nullptr) *width = static_cast<int>(w);
    if (height != nullptr) *height = static_cast<int>(h);
    return kind;
}

bool qelDecodeSkinImage(const unsigned char* bytes, size_t size, wxImage& image, qelImageKind wanted)
{
    image = wxImage();
    const qelImageKind kind = qelCheckSkinImage(bytes, size);
    if (kind == qelImageKind::kRefused || (wanted != qelImageKind::kRefused && kind != wanted)) return false;
    qelRegisterImageHandlers();
    wxLogNull quiet;
    wxMemoryInputStream stream(bytes, size);
    if (!image.LoadFile(stream, kind == qelImageKind::kPng ? wxBITMAP_TYPE_PNG : wxBITMAP_TYPE_JPEG)) {
        image = wxImage();
        return false;
    }
    return image.IsOk();
}

bool qelReadImageStream(wxInputStream& stream, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    if (!stream.IsOk()) return false;
    unsigned char chunk[65536];
    for (;;) {
        const size_t got = stream.Read(chunk, sizeof chunk).LastRead();
        if (got > kQelMaxImageFileBytes - bytes.size()) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        const wxStreamError error = stream.GetLastError();
        if (error == wxSTREAM_EOF || (error == wxSTREAM_NO_ERROR && got == 0)) return true;
        if (error != wxSTREAM_NO_ERROR) break;
    }
    bytes.clear();
    return false;
}

bool qelReadImageFile(const wxString& fileName, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    qelFile file(qelFileNameBytes(fileName), qelFile::kRead);
    const long long length = file.IsOpened() ? file.Length() : -1;
    if (length < 0 || static_cast<unsigned long long>(length) > kQelMaxImageFileBytes) return false;
    bytes.resize(static_cast<size_t>(length));
    if (file.Read(bytes.data(), bytes.size()) != bytes.size()) {
        bytes.clear();
        return false;
    }
    return true;
}

bool qelLoadSkinImage(const wxString& fileName, wxImage& image)
{
    std::vector<unsigned char> bytes;
    image = wxImage();
    return qelReadImageFile(fileName, bytes) && qelDecodeSkinImage(bytes.data(), bytes.size(), image);
}
