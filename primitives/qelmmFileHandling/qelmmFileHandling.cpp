// The wave codec of qelmmFileHandling: the format and sample data of a WAVE or
// Wave64 file, the encoding chunk, and the 32-bit float writer. The chunks are
// walked by the layer in qelmmRiffChunks.cpp.
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelmmFileHandling/qelDitherSamples.h"
#include "primitives/qelmmFileHandling/qelmmFileParts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace qelmm_detail;

namespace {

// The encoding chunk is 128 bytes; nothing past this is ever looked at.
constexpr int64_t kMaxEncodingPayload = 4096;
// The reader and the writer share this range, so a rate that saveWaveData accepts is also accepted
// on reading.
constexpr int kMinSampleRate = 1;
constexpr int kMaxSampleRate = 1000000;

// The sample code of a stored format, 0 when it is not read.
int sampleCodeFor(int formatTag, int bits)
{
    // The codes returned are the native little-endian ones, as WAVE data is stored, so reading
    // needs no swap. 8-bit PCM is unsigned there, hence QEL_SAMPLE_UINT8.
    if (formatTag == 1) {
        switch (bits) {
        case 8: return QEL_SAMPLE_UINT8;
        case 16: return QEL_SAMPLE_INT16;
        case 20: return QEL_SAMPLE_INT20;
        case 22: return QEL_SAMPLE_INT22;
        case 24: return QEL_SAMPLE_INT24;
        case 32: return QEL_SAMPLE_INT32;
        default: return 0;
        }
    }
    if (formatTag == 3) {
        if (bits == 32) return QEL_SAMPLE_FLOAT32;
        if (bits == 64) return QEL_SAMPLE_FLOAT64;
    }
    return 0;
}

// The extensible format (tag 0xFFFE, read sign-extended) names its sample format
// by a sub-format GUID after the first 16 bytes: cbSize at 16, valid bits at 18,
// the channel mask at 20, the GUID at 24. PCM and IEEE float are the GUIDs whose
// first two bytes are tag 1 or 3, followed by this fixed rest.
constexpr int kExtensibleTag = -2;
// 40 bytes are the 16 of the plain format, the 2 of cbSize and the 22 that cbSize has to announce.
constexpr int kExtensibleFmtSize = 40;
constexpr int kExtensibleCbSize = 22;
const unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The plain tag an extensible format stands for (1 or 3); kExtensibleTag when
// its extension is cut short or its sub-format is neither.
int extensibleSubFormat(const unsigned char* fmt, int64_t length)
{
    // length is the number of bytes really read, so a chunk that is cut short is turned away
    // before its sub-format is looked at.
    if (length < kExtensibleFmtSize || qelLoadLe<uint16_t>(fmt + 16) < kExtensibleCbSize) {
        QLOG(QLS_ERROR, "Extensible format with an extension of %d bytes", int(std::max<int64_t>(0, length - 18)));
        return kExtensibleTag;
    }
    const int tag = qelLoadLe<uint16_t>(fmt + 24);
    if ((tag != 1 && tag != 3) || std::memcmp(fmt + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
        QLOG(QLS_ERROR, "Extensible format with an unknown sub-format");
        // Callers need no special case for this result: sampleCodeFor has no code for the tag, and
        // getWaveData then refuses the file.
        return kExtensibleTag;
    }
    return tag;
}

}  // namespace

// ---------------------------------------------------------------------------
// Wave data

void qelmmFileHandling::clearWaveFormat()
{
    m_iChannels = 0;
    m_iSampleRate = 0;
    m_iBitsPerSample = 0;
    m_iFormatTag = 0;
    m_iSamples = 0;
    // The flag has to go together with the values; otherwise readSampleFormat would return at once
    // and the zeros would stay.
    formatRead = false;
    formatUsable = false;
}

// Fills the format members from the format and data chunks on first use. The getters, getWaveData
// and requireSampleRate depend on it, and formatUsable is its verdict on whether samples can be
// fetched.
void qelmmFileHandling::readSampleFormat()
{
    if (notReady || !file || writeMode || formatRead) return;
    // Set before anything can fail, so a damaged file is examined and reported once and not again
    // by each getter.
    formatRead = true;
    if (!reopen()) return;

    bool formatOk = false;
    if (FindChunk(QEL_MM_SLOT_FMT)) {
        const int64_t chunkLength = curSize;
        // The buffer starts as zeros, so fields that a short chunk does not contain read as 0.
        unsigned char fmt[kExtensibleFmtSize] = {0};
        const int64_t want = std::min<int64_t>(kExtensibleFmtSize, chunkLength);
        const int64_t got = file->read(fmt, want);
        m_iFormatTag = qelLoadLe<int16_t>(fmt);
        if (m_iFormatTag == kExtensibleTag) m_iFormatTag = extensibleSubFormat(fmt, got);
        m_iChannels = qelLoadLe<int16_t>(fmt + 2);
        m_iSampleRate = static_cast<int32_t>(qelLoadLe<uint32_t>(fmt + 4));
        m_iBitsPerSample = qelLoadLe<int16_t>(fmt + 14);
        QLOG(QLS_VERBOSE,
             "[CHUNK_FMT_] Opening wavefile with properties, Chunklength = %d, Channels = %d, SR = %d, Bits = %d "
             "Formattag = %d",
             int(std::min<int64_t>(chunkLength, INT_MAX)), m_iChannels, m_iSampleRate, m_iBitsPerSample, m_iFormatTag);
        // Each refusal names what is wrong, with the value as the file stores it.
        const bool cutShort = got < want || curEnd > fileLength;
        // The members are read as signed values, so a stored channel count of 65535 is -1 there
        // and fails the range test. The message gets the unsigned value, 65535.
        const int storedChannels = qelLoadLe<uint16_t>(fmt + 2);
        const int storedBits = qelLoadLe<uint16_t>(fmt + 14);
        if (cutShort)
            reportDamage(kCutInFormatText);
        else if (chunkLength < 16)
            reportDamage(kShortFormatText, chunkLength);
        else if (m_iChannels < 1 || m_iChannels > 2)
            reportDamage(kChannelsText, storedChannels);
        else if (m_iSampleRate < kMinSampleRate || m_iSampleRate > kMaxSampleRate)
            reportDamage(kRateText, static_cast<long long>(qelLoadLe<uint32_t>(fmt + 4)), kMinSampleRate,
                         kMaxSampleRate);
        else if (m_iBitsPerSample < 1 || m_iBitsPerSample > 64)
            reportDamage(kBitsText, storedBits);
        // A channel count above 2 is shown but left to the callers to refuse.
        formatOk = !cutShort && chunkLength >= 16 && m_iChannels >= 1 && m_iSampleRate >= kMinSampleRate &&
                   m_iSampleRate <= kMaxSampleRate && m_iBitsPerSample >= 1 && m_iBitsPerSample <= 64;
    } else {
        reportDamage(notReady ? kStructureText : kNoFormatText);
    }

    // The data chunk is looked up even after a bad format, so getWaveSamples still has a count to
    // return when channels and bits allow one.
    if (!FindChunk(QEL_MM_SLOT_DATA)) {
        reportDamage(notReady ? kStructureText : kNoDataText);
        return;
    }
    // The size in a chunk header can claim more than the file holds. Returning here leaves
    // formatUsable unset and skips the sample count.
    if (curEnd > fileLength) {
        QLOG(QLS_ERROR, "Data chunk of %s bytes runs past the end of the file", std::to_string(curSize).c_str());
        reportDamage(kPastEndText);
        return;
    }
    // Rounding up gives 3 bytes for 20 and 22 bits, in line with their 3-byte containers.
    const int bytesPerSample = (m_iBitsPerSample + 7) / 8;
    // m_iSamples counts frames, not single values. 1000 bytes of 24-bit stereo give 1000 / 6 = 166
    // frames, and the last 4 bytes are ignored. The test keeps a zero channel or bit count out of
    // the division.
    if (m_iChannels >= 1 && bytesPerSample >= 1) m_iSamples = curSize / (int64_t(m_iChannels) * bytesPerSample);
    QLOG(QLS_VERBOSE, "[CHUNK_DATA] Opening wavefile with properties, m_iSamples = %lld", static_cast<long long>(m_iSamples));
    if (formatOk && m_iSamples <= 0) reportDamage(kNoSamplesText);
    formatUsable = formatOk && m_iSamples > 0;
}

// The parameter is a reference on purpose: the getters pass a member before readSampleFormat has
// filled it, and it is read afterwards. Passed by value, the first call would return the old
// number.
template <typename V>
V qelmmFileHandling::waveFormatField(const V& field)
{
    if (!IsOpened()) return 0;
    readSampleFormat();
    return field;
}

int qelmmFileHandling::getWaveChannels() { return waveFormatField(m_iChannels); }

int qelmmFileHandling::getWaveSampleRate() { return waveFormatField(m_iSampleRate); }

int64_t qelmmFileHandling::getWaveSamples() { return waveFormatField(m_iSamples); }

int qelmmFileHandling::getWaveBitsPerSample() { return waveFormatField(m_iBitsPerSample); }

int qelmmFileHandling::getWaveFormatTag() { return waveFormatField(m_iFormatTag); }

bool qelmmFileHandling::requireSampleRate(int lowest, int highest)
{
    // This comes first because it triggers the reading that sets formatUsable.
    const int rate = getWaveSampleRate();
    if (!formatUsable) return false;  // the reason has been shown
    if (rate >= lowest && rate <= highest) return true;
    QLOG(QLS_ERROR, "Sample rate %d Hz refused: only %d to %d Hz are taken here", rate, lowest, highest);
    reportDamage(kRateText, rate, lowest, highest);
    // The refusal lasts: a later getWaveData on this object returns null, even if its caller
    // ignored the result of this method.
    formatUsable = false;
    return false;
}

// Returns an interleaved array of framesOut * channels floats, made with new[], which the caller
// has to free with delete[]. On failure the result is null and framesOut is 0.
float* qelmmFileHandling::getWaveData(int maxFrames, int& framesOut, int slot)
{
    framesOut = 0;
    // Cleared ahead of the early returns, so a failed call does not leave the count of an earlier
    // one.
    nonFiniteSamples = 0;
    if (!IsOpened() || writeMode) return nullptr;
    readSampleFormat();
    if (!formatUsable) return nullptr;  // the reason has been shown
    if (maxFrames <= 0 || slot < 0 || slot >= QEL_MM_SLOT_COUNT) {
        QLOG(QLS_ERROR, "getWaveData: bad request (%d frames, slot %d)", maxFrames, slot);
        return nullptr;
    }
    if (!qelIsKnownEncoding(encodingValue)) {
        QLOG(QLS_ERROR, "Unknown encoding %d", encodingValue);
        reportDamage(kUnknownEncodingText);
        return nullptr;
    }
    const int code = sampleCodeFor(m_iFormatTag, m_iBitsPerSample);
    if (code == 0) {
        QLOG(QLS_ERROR, "Wrong m_iFormatTag, %d, %d bps", m_iFormatTag, m_iBitsPerSample);
        reportDamage(kWrongFormatText);
        return nullptr;
    }
    // FindChunk supplies the curSize and curPayloadPos used in the checks below and leaves the
    // file at the payload, where the read begins.
    if (!reopen() || !FindChunk(slot)) {
        QLOG(QLS_ERROR, "Could not find chunk");
        reportDamage(kReadFailedText);
        return nullptr;
    }
    // m_iSamples was counted in the data chunk, while slot may select a different one. The size is
    // therefore checked again against the chunk just found.
    const int64_t frames = std::min<int64_t>(m_iSamples, maxFrames);
    const int bytesPerSample = qelDitherSamples::getBytesSizeOfSampleFormat(code);
    // frames is 64 bits wide, so the product is formed in 64 bits and does not wrap for large
    // files.
    const int64_t byteCount = frames * m_iChannels * bytesPerSample;
    // Never allocate more than the chunk holds in the file.
    if (byteCount > curSize || curPayloadPos + byteCount > fileLength) {
        QLOG(QLS_ERROR, "Read %d of %d bytes of data", 0, int(std::min<int64_t>(byteCount, INT_MAX)));
        reportDamage(kPastEndText);
        return nullptr;
    }
    unsigned char* stored = new (std::nothrow) unsigned char[size_t(byteCount)];
    float* samples = new (std::nothrow) float[size_t(frames * m_iChannels)];
    // The nothrow form gives null instead of an exception, and delete[] accepts null, so both can
    // be freed whichever one failed.
    if (stored == nullptr || samples == nullptr) {
        delete[] stored;
        delete[] samples;
        QLOG(QLS_ERROR, "Out of memory reading %s", path.c_str());
        reportDamage(kReadFailedText);
        return nullptr;
    }
    const int64_t got = file->read(stored, byteCount);
    if (got != byteCount) {
        delete[] stored;
        delete[] samples;
        QLOG(QLS_ERROR, "Read %d of %d bytes of data", int(got), int(byteCount));
        reportDamage(kReadFailedText);
        return nullptr;
    }
    // Works in place on the stored bytes, so it has to run before the converter reads them as
    // numbers.
    qelScramblePayload(stored, byteCount, encodingValue, 0);
    qelDitherSamples converter(code, QEL_SAMPLE_FLOAT32);
    // The result needs no check: with a float target the conversion does not reach errorDown, and
    // both the copy and the stepwise path return true.
    converter.dither(stored, samples, frames, m_iChannels);
    delete[] stored;

    // A NaN or infinity in an impulse would poison every later output sample.
    int64_t cleaned = 0;
    for (int64_t i = 0; i < frames * m_iChannels; ++i) {
        if (!std::isfinite(samples[i])) {
            samples[i] = 0.0f;
            ++cleaned;
        }
    }
    if (cleaned > 0) QLOG(QLS_WARNING, "Replaced %lld non-finite samples by 0", static_cast<long long>(cleaned));
    nonFiniteSamples = cleaned;
    framesOut = int(frames);
    return samples;
}

// The result tells whether the chunk exists. A number of 1 or more goes to value and leaves text
// empty; otherwise text receives the payload up to its first zero byte. The object's
// encodingValue, which getWaveData uses, is not changed here.
bool qelmmFileHandling::getEncoding(int& value, std::string& text)
{
    value = 0;
    text.clear();
    if (!file || writeMode) return false;
    if (!reopen()) return false;
    const bool found = FindChunk(QEL_MM_SLOT_QELE);
    if (found) {
        // The smallest of chunk size, buffer size and bytes left in the file is read. The outer
        // max covers a payload position behind the end of the file, where the difference is
        // negative.
        const int64_t want = std::max<int64_t>(0, std::min({curSize, kMaxEncodingPayload, fileLength - curPayloadPos}));
        char payload[kMaxEncodingPayload];
        const int64_t got = file->read(payload, want);
        // The length goes along because payload has no guaranteed terminator: the array is not
        // initialised and the read fills just its first bytes.
        value = ourAtol(payload, size_t(got));
        if (value < 1) {
            size_t n = 0;
            while (n < size_t(got) && payload[n] != 0) ++n;
            text.assign(payload, n);
        }
        QLOG(QLS_STATUS, "The file is using qel data encoding: Integer = %d, String = %s", value, text.c_str());
    } else {
        QLOG(QLS_STATUS, "The file is not using qel data encoding");
    }
    reopen();
    return found;
}

// Writes the chunk straight away, so it has to be called before saveWaveData, which closes the
// file. Value 0 with an empty text succeeds without writing a chunk.
bool qelmmFileHandling::setEncoding(int value, const std::string& text)
{
    if (!file || !writeMode) return false;
    if (!qelIsKnownEncoding(value)) {
        QLOG(QLS_ERROR, "Unknown encoding %d", value);
        return false;
    }
    // A text starting with a digit would read back as an encoding value.
    if (value == 0 && !text.empty() && text[0] >= '0' && text[0] <= '9') {
        QLOG(QLS_ERROR, "Encoding text must not start with a digit");
        return false;
    }
    encodingValue = value;
    encodingText = text;
    // The array is zeroed and at most kQelEncodingChunkSize - 1 bytes of text are copied, so a
    // zero always ends the text; getEncoding stops there. Longer texts are cut in the file.
    char payload[kQelEncodingChunkSize] = {0};
    if (value != 0) {
        std::snprintf(payload, sizeof payload, "%d", value);
    } else if (text.empty()) {
        return true;
    } else {
        std::memcpy(payload, text.data(), std::min<size_t>(text.size(), kQelEncodingChunkSize - 1));
    }
    return WriteCompleteChunk(slotId(QEL_MM_SLOT_QELE), payload, kQelEncodingChunkSize, QEL_MM_SLOT_QELE);
}

// Writes the format chunk, then the data chunk, and closes the file, so an object saves one block
// of samples. Zero frames are accepted, also with null samples, but readSampleFormat does not call
// such a file usable.
bool qelmmFileHandling::saveWaveData(const float* samples, int frames, int channels, int sampleRate)
{
    if (!file || !writeMode) return false;
    // frames is widened first; in plain int, 300000000 stereo frames would already overflow at
    // 2400000000 bytes.
    const int64_t byteCount = int64_t(frames) * channels * 4;
    // Channels stop at SHRT_MAX because the reader takes the count as a signed 16-bit number. WAVE
    // keeps its sizes in 32 bits, so the upper bound on bytes does not apply to Wave64.
    const bool valid = frames >= 0 && channels >= 1 && channels <= SHRT_MAX && sampleRate >= kMinSampleRate &&
                       sampleRate <= kMaxSampleRate && (samples != nullptr || frames == 0) &&
                       (isWave64() || byteCount <= kUint32Max - 64);
    if (!valid) {
        QLOG(QLS_ERROR, "saveWaveData: refused %d frames, %d channels, %d Hz", frames, channels, sampleRate);
        DeleteFile();
        return false;
    }
    unsigned char fmt[16];
    qelStoreLe<uint16_t>(fmt, 3);
    qelStoreLe<uint16_t>(fmt + 2, static_cast<uint16_t>(channels));
    qelStoreLe<uint32_t>(fmt + 4, uint32_t(sampleRate));
    // Bytes per second, followed by bytes per frame: stereo at 48000 Hz gives 384000 and 8.
    qelStoreLe<uint32_t>(fmt + 8, uint32_t(channels) * uint32_t(sampleRate) * 4u);
    qelStoreLe<uint16_t>(fmt + 12, static_cast<uint16_t>(uint32_t(channels) * 4u));
    qelStoreLe<uint16_t>(fmt + 14, 32);
    bool ok = WriteCompleteChunk(QEL_MM_SLOT_FMT, fmt, sizeof fmt);
    // Each step runs only if the ones before it worked, so no data follows a failed header.
    ok = ok && WriteChunkHeader(QEL_MM_SLOT_DATA, byteCount);
    ok = ok && WriteChunkPayload(samples, byteCount, QEL_MM_SLOT_DATA);
    ok = ok && WriteChunkFinish();
    if (!ok) writeFailed = true;
    // Close stands first so that it runs after a failure too; with ok in front, the && would skip
    // it.
    return Close() && ok;
}

// ---------------------------------------------------------------------------

bool qelWriteFloatWave(const wxString& path, const float* samples, int frames, int channels, int sampleRate, int kind)
{
    qelmmFileHandling out(path, kind, true);
    if (!out.IsOpened()) return false;
    return out.saveWaveData(samples, frames, channels, sampleRate);
}

// On failure samples is empty, but channels and sampleRate may already hold the values of the
// refused file. They are 0 if it could not be opened.
bool qelReadFloatWave(const wxString& path, int maxFrames, std::vector<float>& samples, int& channels, int& sampleRate,
                      int kind)
{
    samples.clear();
    channels = 0;
    sampleRate = 0;
    qelmmFileHandling in(path, kind, false);
    if (!in.IsOpened()) return false;
    channels = in.getWaveChannels();
    sampleRate = in.getWaveSampleRate();
    int frames = 0;
    float* data = in.getWaveData(maxFrames, frames);
    if (data == nullptr) return false;
    // The count is widened before multiplying, since frames times channels can exceed the range of
    // int.
    samples.assign(data, data + int64_t(frames) * channels);
    delete[] data;
    return true;
}
