// A shared memory segment made by one process and mapped by another that got
// its descriptor by inheritance.
#pragma once

#include <cstddef>

class qelBridgeSegment {
public:
    qelBridgeSegment() = default;
    ~qelBridgeSegment();
    qelBridgeSegment(const qelBridgeSegment&) = delete;
    qelBridgeSegment& operator=(const qelBridgeSegment&) = delete;

    // A fresh zeroed segment of `bytes`; its descriptor is close-on-exec.
    bool create(size_t bytes);
    // Maps a segment of `bytes` from an inherited descriptor (taken over).
    bool attach(int fd, size_t bytes);
    // Keeps the pages in memory (no page fault on the audio path); false when
    // the system refuses, which costs nothing but that.
    bool lock();

    void* data() const { return base; }
    int fd() const { return handle; }
    size_t size() const { return length; }
    // Unmaps the segment and closes its descriptor.
    void release();

private:

    void* base = nullptr;
    size_t length = 0;
    int handle = -1;
    bool locked = false;
};
