// A long impulse file for the impulse-load tests and benchmarks.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qvtest {

// A mono 44.1 kHz float WAVE file of the given length whose first `written`
// frames are decaying noise; the rest of its data chunk is a hole in the file
// (read as zeros), so an hour costs a few megabytes of disk and of time.
// False when the file could not be written whole.
inline bool writeLongImpulse(const std::string& path, int64_t frames, int written)
{
    const uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    std::vector<unsigned char> head;
    auto put32 = [&head](uint32_t v) {
        for (int i = 0; i < 4; ++i) head.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto put16 = [&head](uint16_t v) {
        head.push_back(static_cast<unsigned char>(v));
        head.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto tag = [&head](const char* t) { head.insert(head.end(), t, t + 4); };
    tag("RIFF");
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(3);  // IEEE float
    put16(1);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(32);
    tag("data");
    put32(dataBytes);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> samples(static_cast<size_t>(written));
    for (int i = 0; i < written; ++i)
        samples[static_cast<size_t>(i)] = dist(rng) * std::exp(-4.0f * static_cast<float>(i) / written);
    samples[0] = 0.9f;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const size_t bytes = samples.size() * sizeof(float);
    const bool whole = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                       ::write(fd, samples.data(), bytes) == static_cast<ssize_t>(bytes) &&
                       ::ftruncate(fd, static_cast<off_t>(head.size()) + static_cast<off_t>(dataBytes)) == 0;
    ::close(fd);
    return whole;
}

}  // namespace qvtest
