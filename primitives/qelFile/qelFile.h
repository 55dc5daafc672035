// Raw files: open a path in one of our modes, read it whole or as byte queues.
#pragma once

#include "primitives/qelBase/qelTypes.h"

#include <wx/file.h>

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class qelFile {
public:
    // Our own open modes.
    enum Mode : int {
        kRead = 0,
        kWrite = 1,           // create or empty
        kReadWrite = 2,       // existing file
        kAppend = 3,          // at the end, created when missing
        kWriteExclusive = 4,  // fails when the file exists
        kWriteThenReadWrite = 5,
    };

    qelFile() = default;
    qelFile(const std::string& path, wxFile::OpenMode mode);
    qelFile(const std::string& path, int mode);
    virtual ~qelFile();
    qelFile(const qelFile&) = delete;
    qelFile& operator=(const qelFile&) = delete;

    static wxFile::OpenMode getWxMode(int mode);

    bool open(const std::string& path, wxFile::OpenMode mode);
    bool IsOpened() const { return fd != -1; }
    int getDescriptor() const { return fd; }
    bool Error() const { return error; }
    void Close();

    // The whole file as a new block (freed by the caller with delete[]); null and
    // size 0 when it cannot be read completely.
    unsigned char* getAsBlock(size_t& size);

    // Reads up to n bytes; a read error counts as 0.
    size_t Read(void* buffer, size_t n);
    // Writes n bytes; returns the count written (short only on error).
    size_t Write(const void* buffer, size_t n);
    bool Seek(long long offset);
    long long Tell() const;
    long long Length() const;
    bool Eof() const;

    // Writes the queued bytes, optionally after their count (4 bytes, little-endian).
    size_t WriteFifo(const qelFifo<unsigned char>& fifo, bool withLength);
    // Appends bytes from the current position: size -1 reads to the end, other sizes
    // append only a complete read unless acceptShort. Returns the count read.
    long long ReadFifo(qelFifo<unsigned char>& fifo, long long size, bool acceptShort);

private:
    int fd = -1;
    bool error = false;
};

// Opens a user file with open(2) flags: only a regular file is opened. A FIFO,
// device, socket or folder is refused at once, without blocking (-1, errno EINVAL
// when the file was not regular). The descriptor is close-on-exec.
int qelOpenRegularFile(const std::string& path, int flags, mode_t mode = 0666);

// A file name's bytes for the system, and a file name from them: through the
// toolkit's file-name conversion, or UTF-8 where there is none (a host process may
// have cleared it) or it cannot express the name.
std::string qelFileNameBytes(const wxString& name);
wxString qelFileNameFromBytes(const std::string& bytes);
// The path with every '\' replaced by '/'.
std::string cleanUpPathSeparators(const std::string& path);
// Path of a file name stored in a program (cabinet impulse, reverb) whose folder
// is `folder` (ending in '/'). A relative name, and any name while `relative` is
// set, is taken under the folder and may not leave it: a ".." above the folder
// gives "" (refused). An absolute name without `relative` is used as it is (the
// file dialogs store full paths). Backslashes count as separators; case is kept.
std::string qelResolveStoredFileName(const std::string& folder, const std::string& name, bool relative);
// Tells the user (one message box) why the path cannot be opened for reading.
void reportProblemWithFile(const std::string& path);
// Length of the file in bytes, 0 when it cannot be opened.
long long qelGetFileSize(const std::string& path);
// Writes all size bytes to descriptor fd, retrying interrupted writes; false on
// an error or a write that makes no progress.
bool qelWriteAll(int fd, const void* data, size_t size);

// Replaces a file safely. The bytes go to a temporary file in the target's
// folder (a symbolic link is followed: the file it names is replaced and the link
// stays). The temporary file takes the old file's mode, or newFileMode less the
// umask for a new file. commit() answers true only when every write succeeded; it
// flushes the file, renames it over the target and flushes the folder. Any
// failure, or destruction without commit, removes the temporary file and leaves
// the old file as it was.
class qelReplacingFile {
public:
    qelReplacingFile() = default;
    ~qelReplacingFile() { abandon(); }
    qelReplacingFile(const qelReplacingFile&) = delete;
    qelReplacingFile& operator=(const qelReplacingFile&) = delete;

    // False when the target exists but is not a regular file (see refusedTarget())
    // or the temporary file cannot be made.
    bool open(const std::string& path, mode_t newFileMode);
    bool isOpen() const noexcept { return fd >= 0; }
    bool refusedTarget() const noexcept { return refused; }
    // The temporary file's descriptor, for writers that seek; report their failures with markFailed().
    int descriptor() const noexcept { return fd; }
    void markFailed() noexcept { failed = true; }
    // Writes all bytes (retrying short writes); a failure also fails commit().
    bool write(const void* data, size_t size);
    bool commit();
    void abandon() noexcept;
    // The file that commit() replaces (a link resolved).
    const std::string& target() const noexcept { return targetPath; }

private:
    std::string targetPath;
    std::string tempPath;
    int fd = -1;
    bool failed = false;
    bool refused = false;
};

// Writes bytes to path through qelReplacingFile (new files get mode 0600). A
// failure leaves the old file untouched and answers false.
bool qelWriteFileAtomically(const std::string& path, const std::vector<const void*>& parts,
                            const std::vector<size_t>& sizes);
// Test seam: called after each successful write of a file being saved (with the
// running count of writes); a crash there must leave the old file intact.
using qelFileWriteHook = void (*)(int writesDone);
void qelSetFileWriteHook(qelFileWriteHook hook);
