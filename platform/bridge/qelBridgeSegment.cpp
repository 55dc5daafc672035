/*
 * Maps shared memory through a descriptor that the object owns along with the mapping. create()
 * sizes a new memfd and passes it to attach(), so both routes share one mapping step, and
 * release() returns the object to its empty state for reuse.
 */
#include "platform/bridge/qelBridgeSegment.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

qelBridgeSegment::~qelBridgeSegment() { release(); }

void qelBridgeSegment::release()
{
    if (base != nullptr) {
        if (locked) munlock(base, length);
        munmap(base, length);
    }
    if (handle >= 0) close(handle);
    base = nullptr;
    length = 0;
    handle = -1;
    locked = false;
}

bool qelBridgeSegment::create(size_t bytes)
{
    release();
    const int fd = memfd_create("quovane-bridge", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return false;
    }
    return attach(fd, bytes);
}

bool qelBridgeSegment::attach(int fd, size_t bytes)
{
    release();
    struct stat info {};
    // A file shorter than the mapping would raise SIGBUS on access past its last page. The
    // descriptor is closed on failure too.
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(bytes)) {
        if (fd >= 0) close(fd);
        return false;
    }
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        close(fd);
        return false;
    }
    base = mapped;
    length = bytes;
    handle = fd;
    return true;
}

bool qelBridgeSegment::lock()
{
    if (base == nullptr) return false;
    // A refused mlock leaves the flag false, so a later call tries again.
    if (!locked) locked = mlock(base, length) == 0;
    return locked;
}
