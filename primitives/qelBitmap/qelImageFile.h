// Skin image files. Only PNG and JPEG are decoded, each by its own handler picked
// from the file's real signature, and only after a walk over its chunks or segments
// has found every length inside the file and the header's size within the limit.
#pragma once

#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <cstddef>
#include <vector>

// The largest bitmap the loader makes: 64 Mpixels, 65536 a side.
constexpr long long kQelMaxBitmapPixels = 64LL * 1024 * 1024;
constexpr int kQelMaxBitmapSide = 65536;
// Larger image files are not read at all.
constexpr size_t kQelMaxImageFileBytes = 256u << 20;

// Registers the PNG and JPEG handlers, and with withIcon the ICO handler for the
// application's frame icon: the only image handlers the system uses. Idempotent.
void qelRegisterImageHandlers(bool withIcon = false);

enum class qelImageKind { kRefused, kPng, kJpeg };

// Looks at a whole image file in memory without decoding it: its signature, every
// PNG chunk or JPEG segment (none may run past the end, the file must reach its
// end marker) and the size in its header (1 to 65536 a side, at most 64 Mpixels).
qelImageKind qelCheckSkinImage(const unsigned char* bytes, size_t size, int* width = nullptr, int* height = nullptr);

// Decodes bytes that pass the check with the handler of their kind; wanted limits
// the kinds taken (kRefused: either). False, and the image reset, otherwise.
bool qelDecodeSkinImage(const unsigned char* bytes, size_t size, wxImage& image,
                        qelImageKind wanted = qelImageKind::kRefused);

// The bytes of a stream up to its end, or of a regular file (never waiting on a
// FIFO or device); false when they cannot be read or pass kQelMaxImageFileBytes.
bool qelReadImageStream(wxInputStream& stream, std::vector<unsigned char>& bytes);
bool qelReadImageFile(const wxString& fileName, std::vector<unsigned char>& bytes);

// Reads and decodes a plain skin image file.
bool qelLoadSkinImage(const wxString& fileName, wxImage& image);
