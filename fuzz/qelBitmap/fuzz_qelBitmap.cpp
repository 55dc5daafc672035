// Skin image decoding: the bytes are read as a plain image and as a disguised
// ".zkg" image; either gives a bitmap or an empty one, never a crash, a hang or
// memory for a picture the bytes do not hold.
#include "primitives/qelBitmap/qelImageFile.h"
#include "primitives/qelBitmap/qelSharedBitmap.h"

#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdint>
#include <vector>

namespace {
void setUpOnce()
{
    static bool done = false;
    if (done) return;
    done = true;
    static wxInitializer wx;
    wxLog::EnableLogging(false);
    qelRegisterImageHandlers();
}

void decode(const unsigned char* bytes, size_t size, wxBitmapType type, bool disguised)
{
    // Pictures past a few Mpixels only cost time here: their decoders are the same.
    int width = 0, height = 0;
    if (qelCheckSkinImage(bytes, size, &width, &height) != qelImageKind::kRefused &&
        static_cast<long long>(width) * height > (4LL << 20))
        return;
    wxMemoryInputStream stream(bytes, size);
    qelBitmap bitmap(stream, type);
    if (!bitmap.Ok()) return;
    if (disguised) qelZkgUndoPixelStage(bitmap.pixels(), static_cast<size_t>(bitmap.GetWidth()) * bitmap.GetHeight());
    // Exercise a few operations on whatever came out.
    qelBitmap half(bitmap.GetWidth() / 2, bitmap.GetHeight() / 2);
    half.replicateFromLarger2(&bitmap);
    qelBitmap copy(&bitmap);
    copy.normal(&bitmap, 1, 1, 0.5f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    if (size > (1u << 20)) return 0;
    decode(data, size, wxBITMAP_TYPE_ANY, false);
    std::vector<unsigned char> restored(data, data + size);
    qelZkgByteStage(restored.data(), restored.size(), 0);
    decode(restored.data(), restored.size(), wxBITMAP_TYPE_PNG, true);
    return 0;
}
