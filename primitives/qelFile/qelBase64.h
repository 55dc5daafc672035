// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class qelBase64 {
public:
    // Writes 4 * ceil(length / 3) characters (no terminating zero) into output;
    // returns their number, 0 when bytes or output is missing.
    static size_t encode(const unsigned char* bytes, size_t length, char* output);
    // A new zero-terminated text of (4 * length) / 3 + 8 bytes, freed by the caller
    // with delete[]. Missing bytes give an empty text.
    static char* encode(const unsigned char* bytes, size_t length);
    static std::string encode(const std::vector<unsigned char>& bytes);
    // One group: count (1..3) bytes in, four characters out.
    static void encodeblock(const unsigned char in[3], char out[4], int count);

    // Decodes into output, writing at most capacity bytes; returns their number.
    // Characters outside the alphabet (padding, blanks, line breaks) are skipped.
    static size_t decode(const char* text, unsigned char* output, size_t capacity);
    // A new block of (3 * strlen) / 4 + 8 zero-filled bytes, freed by the caller with
    // delete[]; null for a missing text.
    static unsigned char* decode(const char* text);
    // A new block (freed with delete[]) and the decoded length; null and 0 for a missing text.
    static unsigned char* decode(const char* text, size_t& length);
    static std::vector<unsigned char> decode(const std::string& text);
    // One group: four values (0..63) in, three bytes out.
    static void decodeblock(const unsigned char in[4], unsigned char out[3]);

    // Largest number of bytes a text of this many characters can decode to.
    static size_t decodedCapacity(size_t textLength) { return (3 * textLength) / 4 + 8; }
};
