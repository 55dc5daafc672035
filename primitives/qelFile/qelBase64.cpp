/*
 * Converts between raw bytes and Base64 text. The encode and decode overloads differ in who
 * supplies the memory; they end in the two versions that write into a caller's buffer, which cut
 * the input into groups for encodeblock and decodeblock. The alphabet string and valueOf are
 * inverse mappings and have to change together.
 */
#include "primitives/qelFile/qelBase64.h"

#include <cstring>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

void qelBase64::encodeblock(const unsigned char in[3], char out[4], int count)
{
    // Three bytes are 24 bits, cut into four six-bit indices: 77, 97, 110 become 19, 22, 5, 46,
    // giving "TWFu". With count 1 the second index still reads in[1], so unused input bytes have
    // to be zero.
    out[0] = kAlphabet[in[0] >> 2];
    out[1] = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
    out[2] = count > 1 ? kAlphabet[((in[1] & 15) << 2) | (in[2] >> 6)] : '=';
    out[3] = count > 2 ? kAlphabet[in[2] & 63] : '=';
}

size_t qelBase64::encode(const unsigned char* bytes, size_t length, char* output)
{
    if (bytes == nullptr || output == nullptr) return 0;
    size_t written = 0;
    for (size_t i = 0; i < length; i += 3) {
        unsigned char group[3] = {0, 0, 0};
        const int count = static_cast<int>(length - i < 3 ? length - i : 3);
        std::memcpy(group, bytes + i, static_cast<size_t>(count));
        encodeblock(group, output + written, count);
        written += 4;
    }
    return written;
}

char* qelBase64::encode(const unsigned char* bytes, size_t length)
{
    // 4 * ceil(L / 3) <= (4 * L) / 3 + 4, so the zero-filled block is always terminated.
    const size_t size = (4 * length) / 3 + 8;
    char* text = new char[size]();
    if (bytes != nullptr) encode(bytes, length, text);
    return text;
}

std::string qelBase64::encode(const std::vector<unsigned char>& bytes)
{
    if (bytes.empty()) return std::string();
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    encode(bytes.data(), bytes.size(), text.data());
    return text;
}

void qelBase64::decodeblock(const unsigned char in[4], unsigned char out[3])
{
    out[0] = static_cast<unsigned char>((in[0] << 2) | (in[1] >> 4));
    out[1] = static_cast<unsigned char>((in[1] << 4) | (in[2] >> 2));
    out[2] = static_cast<unsigned char>((in[2] << 6) | in[3]);
}

size_t qelBase64::decode(const char* text, unsigned char* output, size_t capacity)
{
    if (text == nullptr || output == nullptr) return 0;
    size_t written = 0;
    unsigned char values[4] = {0, 0, 0, 0};
    int collected = 0;
    // A group of count characters yields count - 1 bytes, cut off at capacity. Clearing values
    // afterwards makes the missing places of a short last group zero.
    auto flush = [&](int count) {
        unsigned char bytes[3];
        decodeblock(values, bytes);
        for (int i = 0; i < count - 1 && written < capacity; ++i) output[written++] = bytes[i];
        std::memset(values, 0, sizeof values);
        collected = 0;
    };
    for (const char* p = text; *p; ++p) {
        const int v = valueOf(*p);
        // Padding is skipped like a blank and does not end the decoding.
        if (v < 0) continue;
        values[collected++] = static_cast<unsigned char>(v);
        if (collected == 4) flush(4);
    }
    // A short tail can still hold whole bytes: "TQ==" leaves 19 and 16, which give the one byte
    // 77. A single leftover character has only six bits and is dropped.
    if (collected >= 2) flush(collected);
    return written;
}

unsigned char* qelBase64::decode(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t size = decodedCapacity(std::strlen(text));
    auto* block = new unsigned char[size]();
    decode(text, block, size);
    return block;
}

unsigned char* qelBase64::decode(const char* text, size_t& length)
{
    length = 0;
    if (text == nullptr) return nullptr;
    // Four characters give at most three bytes, so the text's length is room enough; the extra one
    // keeps the block non-empty for an empty text.
    const size_t size = std::strlen(text) + 1;
    auto* block = new unsigned char[size]();
    length = decode(text, block, size);
    return block;
}

std::vector<unsigned char> qelBase64::decode(const std::string& text)
{
    std::vector<unsigned char> bytes(decodedCapacity(text.size()));
    bytes.resize(decode(text.c_str(), bytes.data(), bytes.size()));
    return bytes;
}
