// Builds RIFF and Wave64 files byte by byte from their published layout, so the
// reader is checked against files that our own writer did not make.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wavebytes {

using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v);
    put16(b, v >> 16);
}
inline void put64(Bytes& b, uint64_t v)
{
    put32(b, uint32_t(v));
    put32(b, uint32_t(v >> 32));
}
inline void putText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
inline void putFloat(Bytes& b, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put32(b, u);
}
inline void putDouble(Bytes& b, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    put64(b, u);
}

// The 16-byte format payload.
inline Bytes fmtPayload(int tag, int channels, uint32_t rate, int bits)
{
    Bytes p;
    const int block = channels * ((bits + 7) / 8);
    put16(p, uint32_t(tag));
    put16(p, uint32_t(channels));
    put32(p, rate);
    put32(p, rate * uint32_t(block));
    put16(p, uint32_t(block));
    put16(p, uint32_t(bits));
    return p;
}

// The 40-byte extensible format payload (tag 0xFFFE): the plain fields, cbSize,
// valid bits, channel mask, then the sub-format GUID of subTag (1 PCM, 3 float);
// guidTail replaces the GUID's fixed rest when given.
inline Bytes extensiblePayload(int subTag, int channels, uint32_t rate, int bits, int validBits, int cbSize = 22,
                               const Bytes& guidTail = {})
{
    static const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    Bytes p = fmtPayload(0xFFFE, channels, rate, bits);
    put16(p, uint32_t(cbSize));
    put16(p, uint32_t(validBits));
    put32(p, channels == 1 ? 0x4u : 0x3u);
    put16(p, uint32_t(subTag));
    if (guidTail.empty())
        p.insert(p.end(), tail, tail + 14);
    else
        p.insert(p.end(), guidTail.begin(), guidTail.end());
    return p;
}

struct Chunk {
    std::string id;   // four characters
    Bytes payload;
    int64_t sizeOverride = -1;  // written into the size field instead of the payload size
};

// RIFF: "RIFF", size, "WAVE", then each chunk with a pad byte after an odd payload.
inline Bytes riff(const std::vector<Chunk>& chunks, int64_t riffSizeOverride = -1)
{
    Bytes b;
    putText(b, "RIFF");
    put32(b, 0);
    putText(b, "WAVE");
    for (const Chunk& c : chunks) {
        putText(b, c.id.c_str());
        put32(b, uint32_t(c.sizeOverride >= 0 ? c.sizeOverride : int64_t(c.payload.size())));
        b.insert(b.end(), c.payload.begin(), c.payload.end());
        if (c.payload.size() % 2) b.push_back(0);
    }
    const uint32_t size = uint32_t(riffSizeOverride >= 0 ? riffSizeOverride : int64_t(b.size() - 8));
    std::memcpy(&b[4], &size, 4);
    return b;
}

inline const unsigned char* wave64Tail()
{
    static const unsigned char tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    return tail;
}

inline void putGuid(Bytes& b, const char* fourcc)
{
    putText(b, fourcc);
    b.insert(b.end(), wave64Tail(), wave64Tail() + 12);
}

// Wave64: riff GUID, 64-bit size of the whole file, wave GUID, then each chunk with
// its GUID, a 64-bit size counting the 24 header bytes, and padding to 8 bytes.
inline Bytes wave64(const std::vector<Chunk>& chunks)
{
    static const unsigned char riffGuid[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                               0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    Bytes b(riffGuid, riffGuid + 16);
    put64(b, 0);
    putGuid(b, "wave");
    for (const Chunk& c : chunks) {
        putGuid(b, c.id.c_str());
        put64(b, uint64_t(c.sizeOverride >= 0 ? c.sizeOverride : int64_t(c.payload.size()) + 24));
        b.insert(b.end(), c.payload.begin(), c.payload.end());
        while (b.size() % 8) b.push_back(0);
    }
    const uint64_t size = b.size();
    std::memcpy(&b[16], &size, 8);
    return b;
}

// A mono RIFF file of samples x as 24-bit PCM (tag 1) or 32-bit float (tag 3),
// under the plain or the extensible header.
inline Bytes monoWave(const std::vector<float>& x, int tag, bool extensible, uint32_t rate = 44100)
{
    const int bits = tag == 1 ? 24 : 32;
    Bytes data;
    for (float v : x) {
        if (tag == 3) {
            putFloat(data, v);
            continue;
        }
        const int32_t level = int32_t(std::lround(double(v) * 8388607.0));
        for (int shift : {0, 8, 16}) data.push_back(uint8_t(uint32_t(level) >> shift));
    }
    const Bytes fmt = extensible ? extensiblePayload(tag, 1, rate, bits, bits) : fmtPayload(tag, 1, rate, bits);
    return riff({{"fmt ", fmt}, {"data", data}});
}

// A RIFF file of frames frames per channel stating rate: 16-bit PCM, or 32- or
// 64-bit float, of a decaying impulse whose every sample lies above -32 dB, so
// no trimming shortens it.
inline Bytes decayingWave(int bits, int frames, int channels, uint32_t rate)
{
    Bytes data;
    for (int i = 0; i < frames; i++) {
        const double v = (i % 2 == 0 ? 0.9 : -0.6) * std::exp(-2.0 * i / frames) - 0.05;
        for (int c = 0; c < channels; c++) {
            if (bits == 16)
                put16(data, uint32_t(uint16_t(int16_t(std::lround(v * 32767.0)))));
            else if (bits == 32)
                putFloat(data, float(v));
            else
                putDouble(data, v);
        }
    }
    return riff({{"fmt ", fmtPayload(bits == 16 ? 1 : 3, channels, rate, bits)}, {"data", data}});
}

}  // namespace wavebytes
