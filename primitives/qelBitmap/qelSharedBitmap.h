// The shared reference-counted bitmap cache and the disguised ".zkg" skin files.
#pragma once

#include "primitives/qelBitmap/qelBitmap.h"

#include <wx/file.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>

struct SHARED_QEL_BITMAP {
    qelBitmap* bitmap = nullptr;  // owned by the cache
    int refCount = 0;
    wxString path;  // the key, compared exactly (file names are case-sensitive)
};

// The shared bitmap of the path, loaded on first use; null when it cannot be loaded.
// Pair every non-null result with one qelUnloadBitmap.
qelBitmap* qelLoadBitmap(const wxString& path);
// Gives one reference back; the last one deletes the bitmap.
void qelUnloadBitmap(qelBitmap* bitmap);

// Inspection for tests and diagnostics.
int qelSharedBitmapRefCount(const qelBitmap* bitmap);
size_t qelSharedBitmapEntries();
// Receives a copy of every cache log line (level, text); null to stop.
using qelSharedBitmapLogObserver = void (*)(int level, const char* text);
void qelSetSharedBitmapLogObserver(qelSharedBitmapLogObserver observer);

// ".zkg" disguise: a PNG whose pixels went through the pixel stage before encoding
// and whose file bytes went through the byte stage (an exclusive-or keyed by the
// byte's position in the file, so the same call disguises and restores).
void qelZkgByteStage(unsigned char* bytes, size_t count, uint64_t filePosition);
void qelZkgApplyPixelStage(unsigned char* argb, size_t pixelCount);
void qelZkgUndoPixelStage(unsigned char* argb, size_t pixelCount);
// Writes the ".zkg" form of an image file; false (and no file left behind) on failure.
bool qelWriteZkg(const wxString& imageFile, const wxString& zkgFile);

// Reads a ".zkg" file and hands on its PNG bytes.
class qelPngToZkgStreamer : public wxInputStream {
public:
    qelPngToZkgStreamer(wxFile* file, bool ownsFile);
    explicit qelPngToZkgStreamer(const wxString& fileName);
    ~qelPngToZkgStreamer() override;

    wxFileOffset GetLength() const override;
    bool IsSeekable() const override;
    bool IsOk() const override;

protected:
    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override;
    size_t OnSysRead(void* buffer, size_t size) override;

private:
    wxFile* file;
    bool ownsFile;
};
