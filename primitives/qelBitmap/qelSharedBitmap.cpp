// Shared bitmap cache and the ".zkg" disguised-image stream.
#include "primitives/qelBitmap/qelSharedBitmap.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBitmap/qelBitmapMath.h"
#include "primitives/qelFile/qelFile.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <fcntl.h>

#include <mutex>
#include <vector>

namespace {
const char* const kSource = "primitives/qelBitmap/qelBitmap";

std::vector<SHARED_QEL_BITMAP>& sharedBitmaps()
{
    static std::vector<SHARED_QEL_BITMAP> records;
    return records;
}

std::mutex& sharedLock()
{
    static std::mutex lock;
    return lock;
}

qelSharedBitmapLogObserver g_observer = nullptr;

void cacheLog(int line, int level, const char* text)
{
    qlsLogAllFields(kSource, line, level, "%s", text);
    if (g_observer) g_observer(level, text);
}
}  // namespace

void qelSetSharedBitmapLogObserver(qelSharedBitmapLogObserver observer) { g_observer = observer; }

qelBitmap* qelLoadBitmap(const wxString& path)
{
    std::lock_guard<std::mutex> guard(sharedLock());
    for (SHARED_QEL_BITMAP& record : sharedBitmaps()) {
        if (record.path == path) {
            ++record.refCount;
            cacheLog(__LINE__, QLS_STATUS, "Incremented shared bitmap");
            return record.bitmap;
        }
    }
    cacheLog(__LINE__, QLS_STATUS, "Loading new shared bitmap");
    qelBitmap* bitmap = new qelBitmap(path, wxBITMAP_TYPE_ANY);
    if (!bitmap->Ok()) {
        cacheLog(__LINE__, QLS_ERROR, "Loading of shared bitmap failed");
        delete bitmap;
        return nullptr;
    }
    cacheLog(__LINE__, QLS_STATUS, "Loaded shared bitmap");
    sharedBitmaps().push_back(SHARED_QEL_BITMAP{bitmap, 1, path});
    return bitmap;
}

void qelUnloadBitmap(qelBitmap* bitmap)
{
    if (!bitmap) return;
    std::lock_guard<std::mutex> guard(sharedLock());
    auto& records = sharedBitmaps();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->bitmap != bitmap) continue;
        --it->refCount;
        cacheLog(__LINE__, QLS_STATUS, "Decremented shared bitmap");
        if (it->refCount <= 0) {
            delete it->bitmap;
            records.erase(it);
            cacheLog(__LINE__, QLS_STATUS, "Deleted shared bitmap");
        }
        return;
    }
    cacheLog(__LINE__, QLS_ERROR, "Unknown shared bitmap");
}

int qelSharedBitmapRefCount(const qelBitmap* bitmap)
{
    std::lock_guard<std::mutex> guard(sharedLock());
    for (const SHARED_QEL_BITMAP& record : sharedBitmaps())
        if (record.bitmap == bitmap) return record.refCount;
    return 0;
}

size_t qelSharedBitmapEntries()
{
    std::lock_guard<std::mutex> guard(sharedLock());
    return sharedBitmaps().size();
}

void qelZkgByteStage(unsigned char* bytes, size_t count, uint64_t filePosition)
{
    for (size_t i = 0; i < count; ++i) {
        const uint64_t position = filePosition + i;
        const uint32_t key = static_cast<uint32_t>(position * 2654435761u) >> 24;
        bytes[i] ^= static_cast<unsigned char>(key ^ 0x5c ^ (position >> 8));
    }
}

void qelZkgApplyPixelStage(unsigned char* argb, size_t pixelCount)
{
    using namespace qelpix;
    for (size_t i = 0; i < pixelCount; ++i, argb += 4) {
        const unsigned char r = argb[R], g = argb[G], b = argb[B];
        argb[R] = g;
        argb[G] = b;
        argb[B] = static_cast<unsigned char>(r ^ 0x5a);
    }
}

void qelZkgUndoPixelStage(unsigned char* argb, size_t pixelCount)
{
    using namespace qelpix;
    for (size_t i = 0; i < pixelCount; ++i, argb += 4) {
        const unsigned char r = argb[R], g = argb[G], b = argb[B];
        argb[R] = static_cast<unsigned char>(b ^ 0x5a);
        argb[G] = r;
        argb[B] = g;
    }
}

bool qelWriteZkg(const wxString& imageFile, const wxString& zkgFile)
{
    wxLogNull quiet;
    qelBitmap source(imageFile, wxBITMAP_TYPE_ANY);
    if (!source.Ok()) return false;
    qelZkgApplyPixelStage(source.pixels(), static_cast<size_t>(source.GetWidth()) * source.GetHeight());
    wxImage image = source.cloneToImage();
    wxMemoryOutputStream png;
    if (!image.SaveFile(png, wxBITMAP_TYPE_PNG)) return false;
    std::vector<unsigned char> bytes(png.GetLength());
    png.CopyTo(bytes.data(), bytes.size());
    qelZkgByteStage(bytes.data(), bytes.size(), 0);

    return qelWriteFileAtomically(qelFileNameBytes(zkgFile), {bytes.data()}, {bytes.size()});
}

qelPngToZkgStreamer::qelPngToZkgStreamer(wxFile* openedFile, bool owns) : file(openedFile), ownsFile(owns)
{
    if (!file || !file->IsOpened()) m_lasterror = wxSTREAM_READ_ERROR;
}

qelPngToZkgStreamer::qelPngToZkgStreamer(const wxString& fileName) : file(new wxFile()), ownsFile(true)
{
    const int fd = qelOpenRegularFile(qelFileNameBytes(fileName), O_RDONLY);
    if (fd >= 0)
        file->Attach(fd);
    else
        m_lasterror = wxSTREAM_READ_ERROR;
}

qelPngToZkgStreamer::~qelPngToZkgStreamer()
{
    if (ownsFile) delete file;
}

wxFileOffset qelPngToZkgStreamer::GetLength() const
{
    return file && file->IsOpened() ? file->Length() : wxInvalidOffset;
}

bool qelPngToZkgStreamer::IsSeekable() const
{
    return file && file->IsOpened() && file->GetKind() == wxFILE_KIND_DISK;
}

bool qelPngToZkgStreamer::IsOk() const
{
    return wxInputStream::IsOk() && file && file->IsOpened();
}

wxFileOffset qelPngToZkgStreamer::OnSysSeek(wxFileOffset offset, wxSeekMode mode)
{
    return file && file->IsOpened() ? file->Seek(offset, mode) : wxInvalidOffset;
}

wxFileOffset qelPngToZkgStreamer::OnSysTell() const
{
    return file && file->IsOpened() ? file->Tell() : wxInvalidOffset;
}

size_t qelPngToZkgStreamer::OnSysRead(void* buffer, size_t size)
{
    if (!file || !file->IsOpened()) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    const wxFileOffset position = file->Tell();
    const ssize_t count = file->Read(buffer, size);
    if (count == wxInvalidOffset || count < 0 || file->Error()) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    if (count == 0) {
        m_lasterror = wxSTREAM_EOF;
        return 0;
    }
    m_lasterror = wxSTREAM_NO_ERROR;
    qelZkgByteStage(static_cast<unsigned char*>(buffer), static_cast<size_t>(count),
                    position < 0 ? 0 : static_cast<uint64_t>(position));
    return static_cast<size_t>(count);
}
