// What the chunk layer and the wave codec of qelmmFileHandling share: the file
// descriptor they read and write through and the problems a file being read is
// reported with. Private to this folder.
#pragma once

#include "primitives/qelmmFileHandling/qelmmFileHandling.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

namespace qelmm_detail {

constexpr int64_t kUint32Max = 0xFFFFFFFFll;

// Problems with a file being read, each shown with its own text. The format
// problems name the value the file declares.
enum Damage {
    kCutInFormatText,
    kShortFormatText,
    kChannelsText,
    kRateText,
    kBitsText,
    kNoFormatText,
    kNoDataText,
    kStructureText,
    kNotRiffText,
    kPastEndText,
    kNoSamplesText,
    kWrongFormatText,
    kUnknownEncodingText,
    kReadFailedText,
};

}  // namespace qelmm_detail

// The file: a plain descriptor. Reads and writes loop over short transfers.

struct qelmmFileHandling::RawFile {
    int fd = -1;

    ~RawFile()
    {
        if (fd >= 0) ::close(fd);
    }
    int64_t read(void* buffer, int64_t size)
    {
        return transfer(static_cast<unsigned char*>(buffer), size,
                        [this](unsigned char* at, size_t n) { return ::read(fd, at, n); });
    }
    int64_t write(const void* data, int64_t size)
    {
        return transfer(static_cast<const unsigned char*>(data), size,
                        [this](const unsigned char* at, size_t n) { return ::write(fd, at, n); });
    }
    // Moves size bytes at p by call(at, count) in pieces of at most 1 GiB, retrying
    // interrupted calls; answers the count moved (short on an error or the end).
    template <typename Byte, typename Call>
    static int64_t transfer(Byte* p, int64_t size, Call call)
    {
        int64_t done = 0;
        while (done < size) {
            const size_t piece = static_cast<size_t>(std::min<int64_t>(size - done, 1 << 30));
            const ssize_t moved = call(p + done, piece);
            if (moved < 0 && errno == EINTR) continue;
            if (moved <= 0) break;
            done += moved;
        }
        return done;
    }
    int64_t seek(int64_t position) { return ::lseek(fd, position, SEEK_SET); }
    int64_t tell() const { return ::lseek(fd, 0, SEEK_CUR); }
    int64_t length() const
    {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    }
};
