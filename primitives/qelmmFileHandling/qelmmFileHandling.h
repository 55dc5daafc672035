// RIFF WAVE and Wave64 files, read or written chunk by chunk, with their wave data.
//
// Reading an impulse file:
//     qelmmFileHandling file(path);            // RIFF, for reading
//     if (file.IsOpened() && file.getWaveChannels() ...) {
//         int frames = 0;
//         float* samples = file.getWaveData(100000, frames);   // release with delete[]
//     }
// Writing a 32-bit float WAVE file:
//     qelmmFileHandling out(path, QEL_MM_RIFF, true);
//     bool ok = out.saveWaveData(samples, frames, channels, rate);   // closes and puts the file in place
//
// Every header value of a file being read is treated as hostile: a damaged file
// gives one message box (style 512) and a failed result, never a crash and never an
// allocation larger than the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "primitives/qelFile/qelFile.h"

#include <wx/string.h>

// Container kinds.
enum : int {
    QEL_MM_RIFF = 1,
    QEL_MM_WAVE64 = 2,
    QEL_MM_RIFF_ALT = 3,  // behaves as QEL_MM_RIFF
};

// Slots of the chunk id table; a slot is also the slot kind of the write operations.
enum : int {
    QEL_MM_SLOT_RIFF = 0,
    QEL_MM_SLOT_WAVE = 1,
    QEL_MM_SLOT_FMT = 2,
    QEL_MM_SLOT_FACT = 3,
    QEL_MM_SLOT_DATA = 4,
    QEL_MM_SLOT_CART = 5,
    QEL_MM_SLOT_PSMK = 6,
    QEL_MM_SLOT_MEXT = 7,
    QEL_MM_SLOT_BEXT = 8,
    QEL_MM_SLOT_LIST = 9,
    QEL_MM_SLOT_FORM = 10,  // the form type of the open file
    QEL_MM_SLOT_EDAT = 11,
    QEL_MM_SLOT_EKEY = 12,
    QEL_MM_SLOT_QELE = 13,  // the encoding chunk
    QEL_MM_SLOT_COUNT = 14,
};

// Highest encoding value with a payload scramble; 0 stores payloads as they are.
constexpr int kQelMaxEncoding = 7;
// Size of the encoding chunk's payload.
constexpr int kQelEncodingChunkSize = 128;

// A chunk id: 4 ASCII bytes for RIFF (the rest zero), a 16-byte GUID for Wave64.
struct qelmmChunkId {
    unsigned char bytes[16];
};

class qelmmFileHandling {
public:
    // Opens path for reading (reading the encoding chunk too) or, with create set,
    // creates it for writing. Callers test IsOpened() afterwards.
    explicit qelmmFileHandling(const wxString& path, int kind = QEL_MM_RIFF, bool create = false);
    // As Close().
    virtual ~qelmmFileHandling();
    qelmmFileHandling(const qelmmFileHandling&) = delete;
    qelmmFileHandling& operator=(const qelmmFileHandling&) = delete;

    bool Open(const wxString& path, bool readEncoding);
    // Writing goes to a temporary file in the same folder; Close() puts it in place.
    bool Create(const wxString& path);
    // Read mode: releases the file. Write mode: writes the top-level size, then
    // renames the temporary file over the path when every write succeeded, else
    // removes it (an existing file at the path stays as it was). True when the
    // file is in place (write mode) or was released (read mode).
    bool Close();
    bool IsOpened() const;
    // Closes and removes the file (write mode: the temporary file; the path is untouched).
    bool DeleteFile();

    int getKind() const { return kind; }
    bool isWriteMode() const { return writeMode; }
    const std::string& getPath() const { return path; }

    // Chunk walk of the top level.
    bool EnterNextChunk();
    bool ExitChunk();
    bool FindChunk(const qelmmChunkId& id);
    bool FindChunk(int slot);
    int64_t FindChunkPosition(int slot);  // payload position, -1 when not found
    bool ValidateCurrentChunk();
    int64_t getCurrentChunkSize() const { return curSize; }
    int64_t getCurrentPayloadPosition() const { return curPayloadPos; }

    // Reads the next chunk whole into a new[] block the caller releases with delete[].
    // A chunk cut short by the end of the file yields the bytes that are there.
    bool ReadNextChunk(unsigned char*& payload, int& size, int& slot);

    uint32_t GetFOURCC() const;
    std::string GetChunkNameAsString(const qelmmChunkId* id = nullptr) const;
    int figureOutChunkId(char* text = nullptr) const;  // text: at least 5 chars
    int AlignFilePosition();

    // Write path. A failed write marks the object, and Close() then refuses to
    // put the file in place.
    bool WriteChunkHeader(const qelmmChunkId& id, int64_t size);
    bool WriteChunkHeader(int slot, int64_t size);
    bool WriteChunkPayload(const void* data, int64_t size, int slotKind);
    bool WriteChunkFinish();
    bool WriteCompleteChunk(const qelmmChunkId& id, const void* data, int64_t size, int slotKind);
    bool WriteCompleteChunk(int slot, const void* data, int64_t size);
    // Overwrites the payload of an existing chunk in place; dataSize must cover the chunk's size.
    bool ReWriteCompleteChunk(const qelmmChunkId& id, const void* data, int64_t dataSize, int slotKind);
    bool ReWriteCompleteChunk(int slot, const void* data, int64_t dataSize);

    // Wave format, read once from the "fmt " and "data" chunks.
    void readSampleFormat();
    int getWaveChannels();
    int getWaveSampleRate();
    int64_t getWaveSamples();  // frames
    int getWaveBitsPerSample();
    int getWaveFormatTag();
    // For a use that takes only some rates: whether the stated sample rate lies
    // in lowest..highest Hz. When it does not, the user is told as for the other
    // format problems, and getWaveData refuses the file.
    bool requireSampleRate(int lowest, int highest);

    // At most maxFrames frames of the chunk in slot as interleaved float samples
    // (channels * frames values) in a new[] block the caller releases with delete[];
    // null with framesOut 0 on failure.
    float* getWaveData(int maxFrames, int& framesOut, int slot = QEL_MM_SLOT_DATA);
    // Samples of the last getWaveData that were NaN or infinite (returned as 0).
    int64_t getNonFiniteSampleCount() const { return nonFiniteSamples; }

    // Reads the encoding chunk; true when the file has one.
    bool getEncoding(int& value, std::string& text);
    // Write mode: sets the encoding (0..kQelMaxEncoding, or 0 with a text) and
    // writes the encoding chunk at the current position. Later data payloads are
    // stored scrambled when the value is not 0.
    bool setEncoding(int value, const std::string& text);
    int getEncodingValue() const { return encodingValue; }
    const std::string& getEncodingText() const { return encodingText; }

    // Write mode: writes the format and data chunks of a 32-bit float WAVE file,
    // then closes the object, putting the file in place. True only when every
    // write, the rename included, succeeded.
    bool saveWaveData(const float* samples, int frames, int channels, int sampleRate);

    // The table id of a slot in the given container kind.
    static qelmmChunkId chunkId(int slot, int kind);

private:
    struct RawFile;

    int headerSize() const;
    int idSize() const;
    int alignment() const;
    bool isWave64() const { return kind == QEL_MM_WAVE64; }
    qelmmChunkId slotId(int slot) const;
    int slotLookup(const qelmmChunkId& id) const;
    bool idsMatch(const qelmmChunkId& a, const qelmmChunkId& b) const;
    // The chunk whose header starts at headerPosition becomes the current one.
    void setCurrentChunk(const qelmmChunkId& id, int64_t size, int64_t headerPosition);
    void clearCurrentChunk();
    void clearWaveFormat();
    // A field of the wave format, read first if need be; 0 when no file is open.
    template <typename V>
    V waveFormatField(const V& field);
    bool reopen();
    int64_t tell() const;
    bool seekTo(int64_t position);
    int64_t writeBytes(const void* data, int64_t size);
    int64_t writePayloadBytes(const void* data, int64_t size, int slotKind, int64_t payloadOffset);
    void stepBack(int64_t bytes);
    void releaseFile();
    // Shows the first problem found in the file being read (one box per object).
    // lowest and highest: the range a refused sample rate is told against.
    void reportDamage(int damage, long long value = 0, long long lowest = 0, long long highest = 0);

    std::string path;
    qelReplacingFile replacing;  // write mode: the file being written, put in place by Close()
    int kind;
    bool writeMode;
    RawFile* file = nullptr;
    bool notReady = true;
    bool writeFailed = false;
    bool committed = false;  // write mode: the file was put in place
    bool reported = false;
    int64_t nonFiniteSamples = 0;
    int64_t fileLength = 0;

    qelmmChunkId topId{};
    int64_t topSize = 0;
    int64_t topEnd = 0;
    qelmmChunkId formId{};

    qelmmChunkId curId{};
    bool hasCurrent = false;
    int64_t curSize = 0;
    int64_t curHeaderPos = 0;
    int64_t curPayloadPos = 0;
    int64_t curEnd = 0;

    int encodingValue = 0;
    std::string encodingText;

    int m_iChannels = 0;
    int m_iSampleRate = 0;
    int m_iBitsPerSample = 0;
    int m_iFormatTag = 0;
    int64_t m_iSamples = 0;
    bool formatRead = false;
    bool formatUsable = false;
};

// Scrambles or unscrambles (the same operation) bytes of a data or edat payload
// that start payloadOffset bytes into it, with the scramble of encodingValue
// (1..kQelMaxEncoding; 0 and unknown values leave the bytes alone).
void qelScramblePayload(unsigned char* data, int64_t size, int encodingValue, uint64_t payloadOffset);
bool qelIsKnownEncoding(int value);

// The leading decimal digits of text (at most maxLength bytes) in 32-bit arithmetic
// modulo 2^32; a sign, a blank or an empty text gives 0.
int ourAtol(const char* text, size_t maxLength = SIZE_MAX);
bool isMemoryBlockValid(const void* block, int size);

// Convenience for tools and tests.
// Writes a 32-bit float WAVE file (RIFF or Wave64) through a temporary file.
bool qelWriteFloatWave(const wxString& path, const float* samples, int frames, int channels, int sampleRate,
                       int kind = QEL_MM_RIFF);
// Reads at most maxFrames frames of a wave file as interleaved floats.
bool qelReadFloatWave(const wxString& path, int maxFrames, std::vector<float>& samples, int& channels,
                      int& sampleRate, int kind = QEL_MM_RIFF);
