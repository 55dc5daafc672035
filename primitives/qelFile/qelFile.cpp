/*
 * Reads, writes and replaces regular files through Linux file descriptors, and converts file names
 * between their forms. qelFile opens through qelOpenRegularFile, which turns away folders, FIFOs
 * and devices, and its reads and writes loop over partial transfers. qelReplacingFile fills a
 * temporary file beside the target: open, then write, then commit, which renames it into place, or
 * abandon, which removes it. qelWriteFileAtomically runs that sequence for a list of blocks and
 * calls the process-wide write hook after each block written.
 */
#include "primitives/qelFile/qelFile.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <climits>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

namespace {

// Paths are handed to the system as bytes: Linux file names carry no encoding.
int openPath(const std::string& path, wxFile::OpenMode mode)
{
    int flags = 0;
    switch (mode) {
    case wxFile::read: flags |= O_RDONLY; break;
    case wxFile::write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case wxFile::read_write: flags |= O_RDWR; break;
    case wxFile::write_append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case wxFile::write_excl: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    // Backslashes become slashes here, so callers may pass paths in either style.
    return qelOpenRegularFile(cleanUpPathSeparators(path), flags);
}

}  // namespace

int qelOpenRegularFile(const std::string& path, int flags, mode_t mode)
{
    // Non-blocking while opening: a FIFO without a peer would wait for ever.
    int fd;
    do {
        // O_NOCTTY keeps a terminal device from becoming the controlling terminal before the type
        // check rejects it; O_CLOEXEC keeps the descriptor out of programs started later.
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    // The type is checked on the open descriptor, not on the path, so the file tested is the very
    // one returned.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which could overwrite errno itself.
        errno = EINVAL;
        return -1;
    }
    // Non-blocking mode was only needed for opening; it stays on only when the caller asked for it
    // in flags.
    if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

qelFile::qelFile(const std::string& path, wxFile::OpenMode mode) { open(path, mode); }

qelFile::qelFile(const std::string& path, int mode)
{
    if (mode == kWriteThenReadWrite) {
        // The first open creates or empties the file. The second uses O_RDWR, which does neither,
        // so the result is an empty file that can be both written and read back.
        if (open(path, wxFile::write)) {
            Close();
            open(path, wxFile::read_write);
        }
        return;
    }
    open(path, getWxMode(mode));
}

qelFile::~qelFile() { Close(); }

wxFile::OpenMode qelFile::getWxMode(int mode)
{
    switch (mode) {
    case kWrite:
    case kWriteThenReadWrite: return wxFile::write;
    case kReadWrite: return wxFile::read_write;
    case kAppend: return wxFile::write_append;
    case kWriteExclusive: return wxFile::write_excl;
    // Unknown mode numbers fall back to reading, which cannot change a file.
    default: return wxFile::read;
    }
}

bool qelFile::open(const std::string& path, wxFile::OpenMode mode)
{
    // An object can be reused: the former descriptor is released first, and error then tells about
    // the new file alone.
    Close();
    fd = openPath(path, mode);
    error = fd < 0;
    if (fd < 0) QLOG(QLS_VERBOSE, "Could not open %s (mode %d)", path.c_str(), static_cast<int>(mode));
    return fd >= 0;
}

void qelFile::Close()
{
    if (fd >= 0) ::close(fd);
    // The -1 makes a second Close, such as the destructor's, do nothing.
    fd = -1;
}

unsigned char* qelFile::getAsBlock(size_t& size)
{
    size = 0;
    // The block covers the whole file wherever the position stood before; afterwards the position
    // is at the end.
    if (!Seek(0)) return nullptr;
    const long long length = Length();
    if (length < 0 || static_cast<unsigned long long>(length) > static_cast<unsigned long long>(PTRDIFF_MAX / 2))
        return nullptr;
    const auto wanted = static_cast<size_t>(length);
    // An empty file gets a one-byte block, so null always means failure and size 0 with a block
    // means no content. The caller frees the block with delete[].
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[wanted > 0 ? wanted : 1]);
    if (!block) return nullptr;
    // A file that shrank since Length was taken gives a short read and counts as a failure, with
    // size still 0.
    if (Read(block.get(), wanted) != wanted) return nullptr;
    size = wanted;
    return block.release();
}

size_t qelFile::Read(void* buffer, size_t n)
{
    if (fd < 0 || buffer == nullptr) return 0;
    size_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < n) {
        const ssize_t got = ::read(fd, out + done, n - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = true;
            // An error discards the count of bytes already placed in the buffer, although the file
            // position has moved past them. Write, in contrast, returns what it managed before the
            // error.
            return 0;
        }
        // End of file is no error; the caller sees it as a count below n.
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t qelFile::Write(const void* buffer, size_t n)
{
    if (fd < 0 || buffer == nullptr) return 0;
    size_t done = 0;
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (done < n) {
        const ssize_t put = ::write(fd, in + done, n - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            error = true;
            break;
        }
        done += static_cast<size_t>(put);
    }
    return done;
}

bool qelFile::Seek(long long offset) { return fd >= 0 && ::lseek(fd, offset, SEEK_SET) == offset; }

long long qelFile::Tell() const { return fd >= 0 ? ::lseek(fd, 0, SEEK_CUR) : -1; }

long long qelFile::Length() const
{
    struct stat st;
    // fstat leaves the read position alone, so Length can be called between reads.
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

// Compares positions and needs no failed read first: an empty file is at its end at once, and a
// closed one counts as ended.
bool qelFile::Eof() const { return fd < 0 || Tell() >= Length(); }

size_t qelFile::WriteFifo(const qelFifo<unsigned char>& fifo, bool withLength)
{
    size_t written = 0;
    if (withLength) {
        uint32le length;
        length = static_cast<uint32_t>(fifo.getCount());
        // The returned total includes the length field, so an empty fifo with a length still gives
        // a count above 0.
        written += Write(&length, sizeof length);
    }
    if (fifo.getCount() > 0) written += Write(fifo.getData(), static_cast<size_t>(fifo.getCount()));
    return written;
}

long long qelFile::ReadFifo(qelFifo<unsigned char>& fifo, long long size, bool acceptShort)
{
    if (size == 0) return 0;
    // Size -1 reads to the end of the file. For 2500 bytes the chunks are 1024, 1024 and 452;
    // since Read fills the chunk whenever it can, a short one marks the end or an error.
    if (size == -1) {
        alignas(32) unsigned char chunk[1024];
        long long total = 0;
        for (;;) {
            const size_t got = Read(chunk, sizeof chunk);
            fifo.append(chunk, static_cast<int>(got));
            total += static_cast<long long>(got);
            if (got < sizeof chunk) break;
        }
        return total;
    }
    if (size < 0) return 0;
    // Never allocate more than the file still holds, whatever size a caller passes.
    const long long remaining = Length() - Tell();
    // A closed file or a position past the end gives 0 here, not a negative size.
    const long long wanted = std::min(size, std::max(0LL, remaining));
    // The fifo takes its count as an int, so larger blocks are refused before anything is
    // allocated or read.
    if (wanted > INT32_MAX - 2048) return 0;
    std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[static_cast<size_t>(wanted) + 1]);
    if (!scratch) return 0;
    const size_t got = Read(scratch.get(), static_cast<size_t>(wanted));
    // With 40 bytes left and size 100, 40 are read; they reach the fifo only with acceptShort. The
    // result is 40 either way, so a caller who needs all of them compares it with size.
    if (acceptShort || static_cast<long long>(got) == size) fifo.append(scratch.get(), static_cast<int>(got));
    return static_cast<long long>(got);
}

std::string cleanUpPathSeparators(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

namespace {

// True when a relative name, taken component by component, stays inside its folder.
bool staysInsideFolder(const std::string& name)
{
    // Depth counts the folders entered so far. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes
    // 1, 0, -1 and fails. Empty parts and "." leave the depth unchanged.
    int depth = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string qelResolveStoredFileName(const std::string& folder, const std::string& name, bool relative)
{
    // Separators are unified before the checks, so "..\x" is judged just like "../x".
    const std::string clean = cleanUpPathSeparators(name);
    const bool absolute = !clean.empty() && clean[0] == '/';
    // An absolute name is taken as it is unless relative is set; then its leading slash is only an
    // empty component and the name is placed below folder.
    if (absolute && !relative) return clean;
    if (!staysInsideFolder(clean)) return std::string();
    // No separator is inserted, so folder has to end with a slash unless it is empty. An empty
    // result above means that the name would leave the folder.
    return folder + clean;
}

void reportProblemWithFile(const std::string& path)
{
    const std::string clean = cleanUpPathSeparators(path);
    struct stat st;
    // The branches run from the most specific cause to the plain one: wrong type first, then
    // permissions, then a missing file. Tests use the cleaned path, while messages show the path
    // as it was given.
    const bool exists = ::stat(clean.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        qelMessage(516, "Tried to open file %s\nbut it is really a directory.", path.c_str());
    } else if (exists && !S_ISREG(st.st_mode)) {
        qelMessage(516, "The file %s\ncan't be opened. Please check the file permissions.", path.c_str());
    } else if (exists && ::access(clean.c_str(), R_OK) == 0) {
        qelFile probe(path, wxFile::read);
        if (!probe.IsOpened())
            qelMessage(516, "The file %s\ncan't be opened. Please check the file permissions.", path.c_str());
        else
            qelMessage(516, "Unknown error opening file %s", path.c_str());
    } else if (exists) {
        qelMessage(516, "You do not have read permission to the file\n%s", path.c_str());
    } else {
        qelMessage(516, "The file %s\ndoes not seem to exist.", path.c_str());
    }
}

long long qelGetFileSize(const std::string& path)
{
    qelFile file(path, wxFile::read);
    if (!file.IsOpened()) return 0;
    const long long length = file.Length();
    // A file that can't be opened and an empty file both give 0.
    return length > 0 ? length : 0;
}

bool qelWriteAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 counts as a failure; otherwise the loop could run for ever.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {
std::atomic<qelFileWriteHook> g_writeHook{nullptr};

bool writeCounted(int fd, const void* data, size_t size, int& writesDone)
{
    if (!qelWriteAll(fd, data, size)) return false;
    ++writesDone;
    // Loaded once, so the pointer tested is the pointer called even if another thread changes the
    // hook in between.
    const qelFileWriteHook hook = g_writeHook.load();
    if (hook != nullptr) hook(writesDone);
    return true;
}
}  // namespace

void qelSetFileWriteHook(qelFileWriteHook hook)
{
    g_writeHook.store(hook);
}

namespace {
mode_t currentUmask()
{
    // Read without changing it (umask() itself is not thread-safe to probe).
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned int value;
            // The value is octal. Without a readable status file or such a line, the default 022
            // stands.
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return mask;
}
}  // namespace

bool qelReplacingFile::open(const std::string& path, mode_t newFileMode)
{
    // Reopening drops an uncommitted temporary file from an earlier use.
    abandon();
    failed = false;
    refused = false;
    targetPath = path;
    struct stat st;
    char resolved[PATH_MAX];
    // A symbolic link is followed to its file, because the rename in commit would otherwise
    // replace the link itself.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved) != nullptr)
        targetPath = resolved;
    const bool exists = ::stat(targetPath.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A folder, FIFO or device is not replaced by a file.
        refused = true;
        QLOG(QLS_ERROR, "%s is not a regular file; not replaced", targetPath.c_str());
        return false;
    }
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    std::string temp = targetPath + ".XXXXXX";
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        QLOG(QLS_ERROR, "Could not create a temporary file for %s", targetPath.c_str());
        return false;
    }
    tempPath = temp;
    // An existing file passes its permission bits on. A new one gets newFileMode less the umask,
    // for example 0666 and 022 give 0644; fchmod ignores the umask, so it is applied here.
    const mode_t mode = exists ? (st.st_mode & 07777) : (newFileMode & ~currentUmask());
    // A failure here is remembered, not returned: later writes are refused and commit removes the
    // temporary file.
    if (::fchmod(fd, mode) != 0) failed = true;
    return true;
}

bool qelReplacingFile::write(const void* data, size_t size)
{
    if (fd < 0 || failed) return false;
    if (!qelWriteAll(fd, data, size)) failed = true;
    return !failed;
}

bool qelReplacingFile::commit()
{
    if (fd < 0) return false;
    // The data is flushed before the rename, so that after a crash the target name does not stand
    // for content that never reached the disk.
    bool ok = !failed && ::fsync(fd) == 0;
    // The close stands first in the condition so that it runs even after an earlier failure.
    ok = (::close(fd) == 0) && ok;
    fd = -1;
    // The rename swaps the file in one step; up to here the old target is untouched.
    ok = ok && ::rename(tempPath.c_str(), targetPath.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        tempPath.clear();
        QLOG(QLS_ERROR, "Could not write %s", targetPath.c_str());
        return false;
    }
    tempPath.clear();
    std::string folder = targetPath;
    qelShaveOffToSlash(folder);
    // Syncing the folder makes the new name itself durable. Its outcome does not change the
    // result, as the file has already been replaced.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void qelReplacingFile::abandon() noexcept
{
    if (fd >= 0) ::close(fd);
    fd = -1;
    // After a commit tempPath is empty, so calling abandon then removes nothing.
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
    tempPath.clear();
}

bool qelWriteFileAtomically(const std::string& path, const std::vector<const void*>& parts,
                            const std::vector<size_t>& sizes)
{
    qelReplacingFile file;
    // A newly created file is open to its owner only; an existing one keeps its mode. The sizes
    // belong to the parts by position, so both lists need the same length.
    if (!file.open(path, 0600)) return false;
    int writesDone = 0;
    for (size_t i = 0; i < parts.size(); ++i)
        if (sizes[i] > 0 && !writeCounted(file.descriptor(), parts[i], sizes[i], writesDone)) {
            // writeCounted uses the descriptor directly and so bypasses the failure flag that
            // write would set; the failure is marked by hand before commit.
            file.markFailed();
            break;
        }
    return file.commit();
}

std::string qelFileNameBytes(const wxString& name)
{
    if (wxConvFileName != nullptr) {
        const wxCharBuffer local = name.mb_str(*wxConvFileName);
        // An empty result for a non-empty name means the conversion failed, and the UTF-8 form is
        // used.
        if (local.data() != nullptr && (local.length() > 0 || name.empty())) return std::string(local.data());
    }
    return std::string(name.utf8_str().data());
}

wxString qelFileNameFromBytes(const std::string& bytes)
{
    if (wxConvFileName != nullptr) {
        const wxString name(bytes.c_str(), *wxConvFileName);
        // The same test in the other direction: bytes that the file name conversion cannot read
        // are tried as UTF-8.
        if (!name.empty() || bytes.empty()) return name;
    }
    return wxString::FromUTF8(bytes.c_str());
}
