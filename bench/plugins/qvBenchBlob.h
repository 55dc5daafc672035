// The program state blob as a host sees it in a plug-in's chunk: the module
// names it holds, in chain order (benchmarks check that a chunk was taken).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvbench {

// The blob's stored layout: a 76-byte header whose last field is the count of
// 16-byte map entries, then per module a 40-byte section header
// (zero-terminated name in 32 bytes, raw and stored size) and its block.
constexpr size_t kBlobHeader = 76, kMapCountAt = 72, kMapEntry = 16, kSectionHeader = 40;

inline int32_t loadLe32(const char* at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return static_cast<int32_t>(v);
}

inline std::vector<std::string> modulesOf(const char* blob, size_t size)
{
    std::vector<std::string> names;
    if (blob == nullptr || size < kBlobHeader) return names;
    size_t at = kBlobHeader + kMapEntry * static_cast<size_t>(std::max(0, loadLe32(blob + kMapCountAt)));
    while (at + kSectionHeader <= size) {
        names.emplace_back(std::string(blob + at, strnlen(blob + at, 32)));
        at += kSectionHeader + static_cast<size_t>(std::max(0, loadLe32(blob + at + 36)));
    }
    return names;
}

inline std::vector<std::string> modulesOf(const std::vector<char>& blob) { return modulesOf(blob.data(), blob.size()); }

}  // namespace qvbench
