// Conversion of interleaved sample blocks between the stored formats of audio
// files and native 32-bit float, with error feedback on the way down to 8 and 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

// Sample codes: an odd code is in native (little-endian) order, the even code
// after it is the same format byte-swapped.
enum : int {
    QEL_SAMPLE_UINT8 = 1,
    QEL_SAMPLE_INT8 = 2,
    QEL_SAMPLE_INT16 = 3,
    QEL_SAMPLE_INT16_SWAPPED = 4,
    QEL_SAMPLE_INT20 = 5,  // upper bits of a 3-byte container
    QEL_SAMPLE_INT20_SWAPPED = 6,
    QEL_SAMPLE_INT22 = 7,  // upper bits of a 3-byte container
    QEL_SAMPLE_INT22_SWAPPED = 8,
    QEL_SAMPLE_INT24 = 9,
    QEL_SAMPLE_INT24_SWAPPED = 10,
    QEL_SAMPLE_INT32 = 11,
    QEL_SAMPLE_INT32_SWAPPED = 12,
    QEL_SAMPLE_FLOAT32 = 13,  // full scale +-1
    QEL_SAMPLE_FLOAT32_SWAPPED = 14,
    QEL_SAMPLE_FLOAT32_INT24 = 15,  // full scale +-8388608
    QEL_SAMPLE_FLOAT32_INT24_SWAPPED = 16,
    QEL_SAMPLE_FLOAT32_INT16 = 17,  // full scale +-32767
    QEL_SAMPLE_FLOAT32_INT16_SWAPPED = 18,
    QEL_SAMPLE_FLOAT64 = 19,  // full scale +-1
    QEL_SAMPLE_FLOAT64_SWAPPED = 20,
};

// Integer full scale of the 24- and 32-bit conversions: 32767 * 65536, not 2^31.
constexpr double kQelInt32Scale = 2147418112.0;

class qelDitherSamples {
public:
    // Channels whose error feedback is kept (conversions to codes 1..4 refuse more).
    static constexpr int kMaxErrorChannels = 24;
    // Frames per conversion step.
    static constexpr int kBlockFrames = 128;

    qelDitherSamples(int sourceCode = QEL_SAMPLE_FLOAT32, int targetCode = QEL_SAMPLE_FLOAT32);
    virtual ~qelDitherSamples() = default;

    void setSourceFormat(int code) { sourceCode = code; }
    void setTargetFormat(int code) { targetCode = code; }
    int getSourceFormat() const { return sourceCode; }
    int getTargetFormat() const { return targetCode; }

    // Converts frames * channels interleaved samples from the source to the target code.
    bool dither(const void* source, void* target, int64_t frames, int channels);
    // The block-wise conversion used by dither when the codes differ.
    bool ditherFunction(const void* source, void* target, int64_t frames, int channels);

    // Stored samples of the source code (native order) to native float.
    void truncateSuper(const void* source, float* out, int64_t frames, int channels) const;
    // Native float to the target code (native order). False for codes 13, 14 and
    // unknown codes, and for codes 1..4 with more than kMaxErrorChannels channels.
    bool errorDown(const float* in, void* target, int64_t frames, int channels);

    // Zeroes the error feedback of every channel.
    void resetErrors();
    float getError(int channel) const { return fError[channel]; }

    static void swapByteStream(void* block, int code, int64_t frames, int channels);
    static void swapBetweenNativeStream(void* block, int code, int64_t frames, int channels);
    static int getBytesSizeOfSampleFormat(int code);

    // Analysis helpers on one channel of a float block (stride = channel count).
    static float getMaxValue(const float* block, int first, int end, int stride);
    static float compressThisSegment(float* block, int first, int end, float peak, int stride);
    static int findFirstZero(const float* block, int count, int stride);
    static int findNextZero(const float* block, int from, int count, int stride);
    // Scales every whole half-wave that exceeds full scale down to a peak of 1.
    static bool softClipping(float* block, int count, int stride);

private:
    int sourceCode;
    int targetCode;
    // Error feedback per channel; kept per object so conversions on different
    // objects never share state.
    float fError[kMaxErrorChannels];
};

// 16-bit integers as floats (k / 32767): pDitherTruncateInt16ToFlt32[k] for k in -32768..32767,
// valid after initLUT_int16_flt32(), which builds the table once (thread-safe).
extern const float* pDitherTruncateInt16ToFlt32;
void initLUT_int16_flt32();
