/*
 * Converts interleaved samples between stored formats and native float, and holds helpers that
 * find peaks and zero crossings for limiting. Equal codes are copied; otherwise the block goes
 * through in small steps: bytes into a staging buffer, swapped to native order, turned into float,
 * brought down to the target format and swapped again if that format needs it. The rounding error
 * of targets 1 to 4 is kept per channel and carries over between steps and between calls. One
 * object therefore belongs to one continuous stream, and resetErrors separates two streams.
 */
#include "primitives/qelmmFileHandling/qelDitherSamples.h"

#include "primitives/qelBase/qelTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Samples per conversion step: 128 frames of up to 24 channels, a flat run beyond.
constexpr int kStageSamples = qelDitherSamples::kBlockFrames * qelDitherSamples::kMaxErrorChannels;

// Places the three bytes in the upper part of a 32-bit word, so the sign lands in bit 31 without
// extra work and the value shares the scale of 32-bit samples. Bytes 00 00 40 give 0x40000000,
// about 0.500015 after the division by kQelInt32Scale.
inline int32_t load24(const unsigned char* b) noexcept
{
    const uint32_t u = (uint32_t(b[2]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[0]) << 8);
    return static_cast<int32_t>(u);
}


// Limit of the 24- and 32-bit conversions; NaN goes to the top.
inline double limit099(float x) noexcept
{
    // The limit keeps the later cast to int32_t in range: 0.99 * 2147418112 is about 2125943931,
    // below 2147483647. A full-scale sample of 1.0 is lowered as well.
    if (std::isnan(x)) return 0.99;
    if (x > 0.99f) return 0.99;
    if (x < -0.99f) return -0.99;
    return x;
}

// Error-feedback quantiser of codes 1..4: v = e + offset + x * scale, limited,
// truncated toward zero; the rounding error goes to the next sample.
inline int quantise(float x, float offset, float scale, float lo, float hi, float& e) noexcept
{
    // With scale 32767 and offset 0, a steady 0.3 gives 9830.1: 9830 is stored and 0.1 is carried.
    // The next sum is 9830.2, and after about ten samples one comes out as 9831, so the average
    // keeps the fraction that plain truncation would lose.
    float v = e + offset + x * scale;
    if (std::isnan(v)) {  // a NaN sample would poison the channel's error forever
        e = 0.0f;
        // The offset is the code of silence: 128 for code 1 and 0 for the signed formats.
        return static_cast<int>(offset);
    }
    int stored;
    if (v > hi)
        stored = static_cast<int>(hi);
    else if (v < lo)
        stored = static_cast<int>(lo);
    else
        stored = static_cast<int>(v);
    e = v - static_cast<float>(stored);
    return stored;
}

float g_lut[65536];
std::once_flag g_lutOnce;

}  // namespace

const float* pDitherTruncateInt16ToFlt32 = nullptr;

void initLUT_int16_flt32()
{
    std::call_once(g_lutOnce, [] {
        // Index j stands for the sample j - 32768, so entry 0 is -32768 / 32767, slightly below
        // -1, and entry 32768 is 0.
        for (int j = 0; j < 65536; ++j) g_lut[j] = static_cast<float>(j - 32768) / 32767.0f;
        // Pointing at the middle lets callers index directly with a negative sample. The pointer
        // is null until the first call has filled the table.
        pDitherTruncateInt16ToFlt32 = g_lut + 32768;
    });
}

qelDitherSamples::qelDitherSamples(int source, int target) : sourceCode(source), targetCode(target)
{
    // fError has no initialiser, so the first conversion depends on this. Changing a format later
    // with the setters does not clear the errors.
    resetErrors();
}

void qelDitherSamples::resetErrors()
{
    std::fill(std::begin(fError), std::end(fError), 0.0f);
}

// Unknown codes count as one byte, like codes 1 and 2, and swapByteStream takes that size as
// nothing to swap.
int qelDitherSamples::getBytesSizeOfSampleFormat(int code)
{
    switch (code) {
    case 3: case 4: return 2;
    case 5: case 6: case 7: case 8: case 9: case 10: return 3;
    case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: return 4;
    case 19: case 20: return 8;
    default: return 1;
    }
}

void qelDitherSamples::swapByteStream(void* block, int code, int64_t frames, int channels)
{
    const int size = getBytesSizeOfSampleFormat(code);
    if (size == 1 || frames <= 0 || channels <= 0 || block == nullptr) return;
    unsigned char* p = static_cast<unsigned char*>(block);
    const int64_t count = frames * channels;
    for (int64_t i = 0; i < count; ++i, p += size) std::reverse(p, p + size);
}

// Swapping is its own inverse, so the same call serves stored bytes before truncateSuper and
// native bytes after errorDown. Code 2 is even without being a swapped format; its one-byte
// samples pass through unchanged.
void qelDitherSamples::swapBetweenNativeStream(void* block, int code, int64_t frames, int channels)
{
    if ((code & 1) == 0) swapByteStream(block, code, frames, channels);
}

bool qelDitherSamples::dither(const void* source, void* target, int64_t frames, int channels)
{
    // Equal codes skip the conversion, so samples are neither limited nor given error feedback.
    // For a block with samples this copy is also the one way to a code 14 target, which errorDown
    // refuses.
    if (sourceCode != targetCode) return ditherFunction(source, target, frames, channels);
    if (source == target) return true;
    if (frames <= 0 || channels <= 0) return true;
    std::memcpy(target, source, size_t(frames) * size_t(channels) * size_t(getBytesSizeOfSampleFormat(sourceCode)));
    return true;
}

// Each step is copied to staging before its output is written. Source and target may therefore be
// the same block if a target sample is no larger than a source sample; a larger one would
// overwrite input that later steps still need.
bool qelDitherSamples::ditherFunction(const void* source, void* target, int64_t frames, int channels)
{
    if (frames <= 0 || channels <= 0) return true;
    // This has to be tested here and not just in errorDown: above kMaxErrorChannels the steps
    // below are passed on as a single channel, and errorDown would not notice.
    if (targetCode >= 1 && targetCode <= 4 && channels > kMaxErrorChannels) return false;
    const int sourceSize = getBytesSizeOfSampleFormat(sourceCode);
    const int targetSize = getBytesSizeOfSampleFormat(targetCode);
    // Steps hold whole frames while the error feedback needs the channel of each sample.
    const bool framed = channels <= kMaxErrorChannels;
    // Stereo goes in steps of 256 samples, 30 channels in flat runs of 3072. Framed steps are
    // multiples of the channel count, so n / channels has no remainder.
    const int64_t stepSamples = framed ? int64_t(kBlockFrames) * channels : kStageSamples;
    const int64_t total = frames * channels;

    // 8 bytes is the largest stored sample, that of codes 19 and 20.
    unsigned char staging[kStageSamples * 8];
    float floats[kStageSamples];
    const unsigned char* in = static_cast<const unsigned char*>(source);
    unsigned char* out = static_cast<unsigned char*>(target);
    bool ok = true;

    for (int64_t done = 0; done < total && ok; done += stepSamples) {
        const int64_t n = std::min(stepSamples, total - done);
        const int64_t stepFrames = framed ? n / channels : n;
        const int stepChannels = framed ? channels : 1;
        const float* native;
        if (sourceCode == QEL_SAMPLE_FLOAT32) {
            native = reinterpret_cast<const float*>(staging);
            std::memcpy(staging, in, size_t(n) * 4);
        } else {
            std::memcpy(staging, in, size_t(n) * sourceSize);
            swapBetweenNativeStream(staging, sourceCode, stepFrames, stepChannels);
            truncateSuper(staging, floats, stepFrames, stepChannels);
            native = floats;
        }
        if (targetCode == QEL_SAMPLE_FLOAT32) {
            // errorDown has no branch for native float, so it is copied here, and values beyond
            // +-1 stay as they are.
            std::memcpy(out, native, size_t(n) * 4);
        } else {
            ok = errorDown(native, out, stepFrames, stepChannels);
            swapBetweenNativeStream(out, targetCode, stepFrames, stepChannels);
        }
        in += n * sourceSize;
        out += n * targetSize;
    }
    return ok;
}

void qelDitherSamples::truncateSuper(const void* source, float* out, int64_t frames, int channels) const
{
    if (frames <= 0 || channels <= 0) return;
    const unsigned char* in = static_cast<const unsigned char*>(source);
    const int64_t count = frames * channels;
    // The bytes are already in native order, so from code 3 on each swapped code shares the branch
    // of its native partner.
    switch (sourceCode) {
    case 1:
        // 128 is the silence of unsigned 8-bit files.
        for (int64_t i = 0; i < count; ++i) out[i] = (float(in[i]) - 128.0f) * 0.0078125f;
        break;
    case 2:
        for (int64_t i = 0; i < count; ++i) out[i] = float(static_cast<signed char>(in[i])) * 0.0078125f;
        break;
    case 3: case 4:
        for (int64_t i = 0; i < count; ++i) out[i] = float(qelLoadLe<int16_t>(in + 2 * i)) / 32767.0f;
        break;
    case 5: case 6: case 7: case 8: case 9: case 10:
        for (int64_t i = 0; i < count; ++i) out[i] = float(double(load24(in + 3 * i)) / kQelInt32Scale);
        break;
    case 11: case 12:
        // The division runs in double because a float holds 24 significant bits and would round
        // the integer before scaling.
        for (int64_t i = 0; i < count; ++i) out[i] = float(double(qelLoadLe<int32_t>(in + 4 * i)) / kQelInt32Scale);
        break;
    case 13: case 14:
        std::memcpy(out, in, size_t(count) * 4);
        break;
    case 15: case 16:
        // 8388608 is a power of two, so multiplying by its inverse normally changes just the
        // exponent and loses nothing.
        for (int64_t i = 0; i < count; ++i) out[i] = qelLoadLe<float>(in + 4 * i) * (1.0f / 8388608.0f);
        break;
    case 17: case 18:
        for (int64_t i = 0; i < count; ++i) out[i] = qelLoadLe<float>(in + 4 * i) / 32767.0f;
        break;
    case 19: case 20:
        for (int64_t i = 0; i < count; ++i) out[i] = static_cast<float>(qelLoadLe<double>(in + 8 * i));
        break;
    default:
        // Unknown codes are not converted: silence rather than whatever was in out.
        std::fill(out, out + count, 0.0f);
        break;
    }
}

bool qelDitherSamples::errorDown(const float* in, void* target, int64_t frames, int channels)
{
    // With nothing to convert, the answer depends on the target code alone.
    if (frames <= 0 || channels <= 0) return targetCode >= 1 && targetCode <= 20 && targetCode != 13 && targetCode != 14;
    unsigned char* out = static_cast<unsigned char*>(target);
    const int64_t count = frames * channels;
    if (targetCode >= 1 && targetCode <= 4) {
        if (channels > kMaxErrorChannels) return false;
        // Each channel runs through all frames with its own error, since a shared one would leak
        // one channel's rounding into the next. In stereo, frame 3 of channel 1 is sample 7.
        for (int c = 0; c < channels; ++c) {
            float e = fError[c];
            for (int64_t f = 0; f < frames; ++f) {
                const int64_t i = f * channels + c;
                switch (targetCode) {
                // With no error carried, 0.5 becomes 128 + 64 = 192, and 1.0 would be 256 and is
                // held at 255. The signed formats use limits that are symmetric about 0.
                case 1: out[i] = static_cast<unsigned char>(quantise(in[i], 128.0f, 128.0f, 0.0f, 255.0f, e)); break;
                case 2: out[i] = static_cast<unsigned char>(static_cast<signed char>(quantise(in[i], 0.0f, 128.0f, -127.0f, 127.0f, e))); break;
                default: qelStoreLe<int16_t>(out + 2 * i, static_cast<int16_t>(quantise(in[i], 0.0f, 32767.0f, -32766.0f, 32766.0f, e))); break;
                }
            }
            fError[c] = e;
        }
        return true;
    }
    switch (targetCode) {
    case 5: case 6: case 7: case 8: case 9: case 10:
        for (int64_t i = 0; i < count; ++i) {
            // The lowest of the four bytes is dropped, the mirror image of load24. 0.5 gives
            // 0x3FFF8000, stored as 80 FF 3F.
            const int32_t k = static_cast<int32_t>(limit099(in[i]) * kQelInt32Scale);
            const uint32_t u = static_cast<uint32_t>(k);
            out[3 * i] = static_cast<unsigned char>(u >> 8);
            out[3 * i + 1] = static_cast<unsigned char>(u >> 16);
            out[3 * i + 2] = static_cast<unsigned char>(u >> 24);
        }
        return true;
    case 11: case 12:
        for (int64_t i = 0; i < count; ++i) qelStoreLe<int32_t>(out + 4 * i, static_cast<int32_t>(limit099(in[i]) * kQelInt32Scale));
        return true;
    case 15: case 16:
        for (int64_t i = 0; i < count; ++i) qelStoreLe<float>(out + 4 * i, in[i] * 8388608.0f);
        return true;
    case 17: case 18:
        for (int64_t i = 0; i < count; ++i) qelStoreLe<float>(out + 4 * i, in[i] * 32767.0f);
        return true;
    case 19: case 20:
        for (int64_t i = 0; i < count; ++i) qelStoreLe<double>(out + 8 * i, double(in[i]));
        return true;
    default:
        return false;
    }
}

// Positions count frames and end is excluded; an empty range gives 0. The caller selects channel c
// by passing block + c.
float qelDitherSamples::getMaxValue(const float* block, int first, int end, int stride)
{
    float peak = 0.0f;
    for (int i = first; i < end; ++i) {
        const float a = std::fabs(block[int64_t(i) * stride]);
        if (a > peak) peak = a;  // NaN compares false and is passed over
    }
    return peak;
}

float qelDitherSamples::compressThisSegment(float* block, int first, int end, float peak, int stride)
{
    // Written as a negation so that a NaN peak is turned away too. The result is the factor
    // applied, 1 when nothing was changed.
    if (!(peak >= 1.0f)) return 1.0f;
    const float g = 1.0f / peak;
    for (int i = first; i < end; ++i) block[int64_t(i) * stride] *= g;
    return g;
}

// Finds the first sample that reaches or passes zero as seen from the sign of block[0]: 0.3, 0.1,
// -0.2 gives 2. A block without such a sample gives -1.
int qelDitherSamples::findFirstZero(const float* block, int count, int stride)
{
    if (count <= 0) return -1;
    const float b = block[0];
    if (b == 0.0f) return 0;
    for (int i = 1; i < count; ++i) {
        const float s = block[int64_t(i) * stride];
        if ((b > 0.0f && s <= 0.0f) || (b < 0.0f && s >= 0.0f)) return i;
    }
    return -1;
}

int qelDitherSamples::findNextZero(const float* block, int from, int count, int stride)
{
    if (from < 0 || from > count - 2) return -1;
    const float c = block[int64_t(from) * stride];
    // An exact zero counts just in this next position; further on the sign has to change. From 0
    // in 0.5, 0.2, 0.0, -0.1 the result is 3. A result other than -1 lies beyond from, so the loop
    // in softClipping moves forward.
    if (block[int64_t(from + 1) * stride] == 0.0f) return from + 1;
    for (int i = from + 1; i < count; ++i) {
        const float s = block[int64_t(i) * stride];
        if ((c <= 0.0f && s > 0.0f) || (c >= 0.0f && s < 0.0f)) return i;
    }
    return -1;
}

// True means that the block exceeded full scale, not that it was changed: samples before the first
// crossing and after the last one keep their level. In 0, 0.5, 2.0, 0.5, -0.1 the segment from 1
// to 3 has peak 2 and becomes 0.25, 1.0, 0.25. One factor for the whole segment keeps the shape of
// the wave.
bool qelDitherSamples::softClipping(float* block, int count, int stride)
{
    if (!(getMaxValue(block, 0, count, stride) > 1.0f)) return false;
    int d = findFirstZero(block, count, stride);
    if (d < 0) return true;
    while (d <= count - 2) {
        const int g = findNextZero(block, d, count, stride);
        if (g < 0) return true;
        const float peak = getMaxValue(block, d, g, stride);
        if (peak >= 1.0f) compressThisSegment(block, d, g, peak, stride);
        if (g >= count) break;
        d = g;
    }
    return true;
}
