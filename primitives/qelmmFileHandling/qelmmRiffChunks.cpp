// The chunk layer of qelmmFileHandling: the file, opening and closing, the id
// table, walking the top-level chunks, writing them, and the payload scramble.
// The wave format and samples are read and written in qelmmFileHandling.cpp.
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelmmFileHandling/qelmmFileParts.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

using namespace qelmm_detail;

namespace {

// Wave64 sizes above this are nonsense for any real file and would overflow positions.
constexpr uint64_t kMaxWave64Size = uint64_t(1) << 62;

// Bytes 4 to 15 of each Wave64 id that chunkId builds, except the top-level one; the four letters
// of the slot go in front.
const unsigned char kWave64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
// The top-level Wave64 id does not share that tail, so it is kept whole.
const unsigned char kWave64Riff[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                       0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
// Indexed by slot, so the order must follow the slot enum. The blank entry is a placeholder for
// the form slot, which slotId and slotLookup replace with the form type of the open file.
const char* const kRiffIds[QEL_MM_SLOT_COUNT] = {"RIFF", "WAVE", "fmt ", "fact", "data", "cart", "PSMK",
                                                "MEXT", "bext", "LIST", "    ", "edat", "ekey", "qele"};

// The meaning of value depends on damage: a length, a channel count, a rate or a bit count. It is
// long long to match %lld in the texts; lowest and highest are used by the rate text alone.
void showDamage(int damage, const char* path, long long value, long long lowest, long long highest)
{
    const int style = QEL_MB_ICON_ERROR;
    switch (damage) {
    case kCutInFormatText:
        qelMessage(style, "The waveform\n\n %s\n\nis damaged: the file ends inside its format information.", path);
        break;
    case kShortFormatText:
        qelMessage(style,
                   "The waveform\n\n %s\n\nis damaged: its format information is %lld bytes long, shorter than the "
                   "16 bytes every wave format has.",
                   path, value);
        break;
    case kChannelsText:
        // No channels at all is told as damage, a count that is merely unsupported as a limit: 0
        // gives the first text, 6 the second.
        if (value < 1)
            qelMessage(style, "The waveform\n\n %s\n\nis damaged: it declares %lld channels.", path, value);
        else
            qelMessage(style, "The waveform\n\n %s\n\nhas %lld channels: only mono and stereo files can be used.",
                       path, value);
        break;
    case kRateText:
        qelMessage(style,
                   "The waveform\n\n %s\n\ndeclares a sample rate of %lld Hz: only rates from %lld to %lld Hz can "
                   "be read.",
                   path, value, lowest, highest);
        break;
    case kBitsText:
        qelMessage(style,
                   "The waveform\n\n %s\n\ndeclares %lld bits per sample: only 1 to 64 bits can be read.", path,
                   value);
        break;
    case kNoFormatText: qelMessage(style, "Could not find format information in the waveform\n\n %s", path); break;
    case kNoDataText: qelMessage(style, "Could not find data chunk in the waveform\n\n %s", path); break;
    case kStructureText: qelMessage(style, "The waveform\n\n %s\n\nis damaged: its chunks cannot be read.", path); break;
    case kNotRiffText:
        qelMessage(style, "The file\n\n %s\n\nis not a RIFF or Wave64 wave file, or its header is damaged.", path);
        break;
    case kPastEndText:
        qelMessage(style, "The waveform\n\n %s\n\nis damaged: its sample data runs past the end of the file.", path);
        break;
    case kNoSamplesText: qelMessage(style, "The waveform\n\n %s\n\ncontains no samples.", path); break;
    case kWrongFormatText: qelMessage(style, "The waveform\n\n %s\n\nuses a sample format that cannot be read.", path); break;
    case kUnknownEncodingText:
        qelMessage(style, "The waveform\n\n %s\n\nis encoded in a way that cannot be read.", path);
        break;
    default: qelMessage(style, "The sample data of the waveform\n\n %s\n\ncould not be read.", path); break;
    }
}

// EnterNextChunk applies this to the first four id bytes to notice that the walk has landed on
// something that is no chunk header.
inline bool isValidIdChar(unsigned char c)
{
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
// splitmix64's finaliser.
inline uint64_t mix64(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

// One seed per encoding value; entry 0 (plain) is never used.
const uint64_t kScrambleSeeds[kQelMaxEncoding + 1] = {
    0,
    0x51A7C0DE5EED0001ull,
    0x2F1C83D14B7E9A02ull,
    0x9E3779B97F4A7C15ull,
    0x6B43A9B5D2E1F004ull,
    0xC13FA9A902A6328Full,
    0x3C6EF372FE94F82Bull,
    0xA54FF53A5F1D36F1ull,
};

}  // namespace

// ---------------------------------------------------------------------------
// Payload scramble of encoded files. This is obfuscation, not protection: it only
// keeps encoded impulse files from playing as plain audio in other programs.
// Byte i of a payload is XORed with byte i % 8 of mix64(seed + i / 8), so the
// operation undoes itself and any stretch of a payload can be handled on its own.

bool qelIsKnownEncoding(int value) { return value >= 0 && value <= kQelMaxEncoding; }

// The key word is worked out once per 8 payload bytes. With payloadOffset 13 the first byte uses
// word 1, byte 5 (key bits 40 to 47); three bytes later position 16 moves on to word 2. Pieces
// handled one after another therefore give the same bytes as one call, provided each gets its true
// offset.
void qelScramblePayload(unsigned char* data, int64_t size, int encodingValue, uint64_t payloadOffset)
{
    // This test also keeps the index into kScrambleSeeds within 1 to 7.
    if (encodingValue <= 0 || encodingValue > kQelMaxEncoding || data == nullptr || size <= 0) return;
    const uint64_t seed = kScrambleSeeds[encodingValue];
    uint64_t word = payloadOffset / 8;
    uint64_t key = mix64(seed + word);
    for (int64_t i = 0; i < size; ++i) {
        const uint64_t position = payloadOffset + uint64_t(i);
        if (position / 8 != word) {
            word = position / 8;
            key = mix64(seed + word);
        }
        data[i] ^= static_cast<unsigned char>(key >> (8 * (position % 8)));
    }
}

// Unsigned arithmetic makes the wrap well defined: "4294967297" gives 1, and "4294967295" comes
// back as -1. "12a" gives 12. The length is tested before the character is read, so text without a
// terminator can be passed with its length.
int ourAtol(const char* text, size_t maxLength)
{
    if (text == nullptr) return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < maxLength && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + uint32_t(text[i] - '0');
    return static_cast<int32_t>(value);
}

// Tells only null from non-null; the size is used for the log text and to let an empty block pass,
// even a null one, since nothing would be read from it.
bool isMemoryBlockValid(const void* block, int size)
{
    QSCOPE("isMemoryBlockValid");
    if (size <= 0) return true;
    QLOG(QLS_ERROR, "Testing memory block 0x%08lx (%d bytes)", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)), size);
    if (block == nullptr) {
        QLOG(QLS_ERROR, "Memory block was not valid");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Construction and the id table

qelmmFileHandling::qelmmFileHandling(const wxString& filePath, int containerKind, bool create)
    : kind(containerKind), writeMode(create)
{
    // The result of either call is dropped here. The member defaults are already in place, so the
    // releaseFile() inside finds no file to let go.
    if (create)
        Create(filePath);
    else
        Open(filePath, true);
}

// In write mode this still completes the file and puts it in place, but the outcome is lost. Call
// Close() first to learn it, or DeleteFile() to drop the file.
qelmmFileHandling::~qelmmFileHandling() { Close(); }

// RIFF has a 4-byte id and a 4-byte size, Wave64 a 16-byte id and an 8-byte size. A Wave64 size
// field counts these 24 bytes as well, a RIFF one does not count its 8.
int qelmmFileHandling::headerSize() const { return isWave64() ? 24 : 8; }
int qelmmFileHandling::idSize() const { return isWave64() ? 16 : 4; }
int qelmmFileHandling::alignment() const { return isWave64() ? 8 : 2; }

// A slot outside the table gives an all-zero id. The format slot gives "fmt " and zeros for RIFF,
// "fmt " followed by the common tail for Wave64.
qelmmChunkId qelmmFileHandling::chunkId(int slot, int kind)
{
    qelmmChunkId id{};
    if (slot < 0 || slot >= QEL_MM_SLOT_COUNT) return id;
    if (kind != QEL_MM_WAVE64) {
        std::memcpy(id.bytes, kRiffIds[slot], 4);
    } else if (slot == QEL_MM_SLOT_RIFF) {
        std::memcpy(id.bytes, kWave64Riff, 16);
    } else {
        // The form type is upper case in the table but lower case in Wave64, so it cannot be taken
        // from there.
        std::memcpy(id.bytes, slot == QEL_MM_SLOT_WAVE ? "wave" : kRiffIds[slot], 4);
        std::memcpy(id.bytes + 4, kWave64Tail, 12);
    }
    return id;
}

// The form slot depends on the file that is open, which the static table cannot know.
qelmmChunkId qelmmFileHandling::slotId(int slot) const
{
    if (slot == QEL_MM_SLOT_FORM) return formId;
    return chunkId(slot, kind);
}

// Letter case is ignored in the first four bytes only, so "DATA" matches "data". For RIFF the last
// comparison covers 0 bytes and holds; for Wave64 the other 12 bytes must be equal.
bool qelmmFileHandling::idsMatch(const qelmmChunkId& a, const qelmmChunkId& b) const
{
    const int n = idSize();
    if (std::memcmp(a.bytes, b.bytes, size_t(n)) == 0) return true;
    for (int i = 0; i < 4; ++i)
        if (upper(a.bytes[i]) != upper(b.bytes[i])) return false;
    return std::memcmp(a.bytes + 4, b.bytes + 4, size_t(n - 4)) == 0;
}

// Compares just the four letters, whatever the container, which is why the RIFF table serves
// Wave64 too. The first match wins: an id "WAVE" gives the wave slot even when the form type is
// also "WAVE".
int qelmmFileHandling::slotLookup(const qelmmChunkId& id) const
{
    for (int slot = 0; slot < QEL_MM_SLOT_COUNT; ++slot) {
        const qelmmChunkId table = slot == QEL_MM_SLOT_FORM ? formId : chunkId(slot, QEL_MM_RIFF);
        bool equal = true;
        for (int i = 0; i < 4 && equal; ++i) equal = upper(id.bytes[i]) == upper(table.bytes[i]);
        if (equal) return slot;
    }
    QLOG(QLS_ERROR, "Unknown or not handled Chunk ID");
    return -1;
}

// A RIFF chunk with its header at 12 and size 16 has its payload at 20 and its end at 36. The end
// leaves out padding; AlignFilePosition() deals with that.
void qelmmFileHandling::setCurrentChunk(const qelmmChunkId& id, int64_t size, int64_t headerPosition)
{
    curId = id;
    hasCurrent = true;
    curSize = size;
    curHeaderPos = headerPosition;
    curPayloadPos = headerPosition + headerSize();
    curEnd = curPayloadPos + size;
}

void qelmmFileHandling::clearCurrentChunk()
{
    curId = qelmmChunkId{};
    hasCurrent = false;
    curSize = 0;
    curHeaderPos = 0;
    curPayloadPos = 0;
    curEnd = 0;
}

// The flag outlives a later Open() on the same object, so reopening a damaged file does not bring
// up a second box.
void qelmmFileHandling::reportDamage(int damage, long long value, long long lowest, long long highest)
{
    if (reported) return;
    reported = true;
    showDamage(damage, path.c_str(), value, lowest, highest);
}

// ---------------------------------------------------------------------------
// Positions

int64_t qelmmFileHandling::tell() const { return file ? file->tell() : -1; }

// lseek accepts positions beyond the end of a file, so success here does not mean that there are
// bytes to read.
bool qelmmFileHandling::seekTo(int64_t position) { return file && position >= 0 && file->seek(position) == position; }

// Moves the position only; bytes already written stay in the file until something overwrites them.
void qelmmFileHandling::stepBack(int64_t bytes)
{
    if (file && bytes > 0) file->seek(std::max<int64_t>(0, file->tell() - bytes));
}

// A short write sets writeFailed for good, which is how a failure deep in a chunk reaches Close().
// An empty write returns 0 without counting as a failure.
int64_t qelmmFileHandling::writeBytes(const void* data, int64_t size)
{
    if (!file || size <= 0) return 0;
    const int64_t written = file->write(data, size);
    if (written != size) writeFailed = true;
    return written;
}

// payloadOffset is where these bytes lie within the chunk's payload; the scramble depends on it,
// so a payload written in several calls stays consistent.
int64_t qelmmFileHandling::writePayloadBytes(const void* data, int64_t size, int slotKind, int64_t payloadOffset)
{
    const bool scramble = (slotKind == QEL_MM_SLOT_DATA || slotKind == QEL_MM_SLOT_EDAT) && encodingValue != 0;
    if (!scramble) return writeBytes(data, size);
    // The caller's data stays as it is: scramble through a small buffer.
    unsigned char buffer[16384];
    const unsigned char* in = static_cast<const unsigned char*>(data);
    int64_t done = 0;
    // 40000 bytes go out as 16384, 16384 and 7232, each scrambled from its own offset.
    while (done < size) {
        const int64_t piece = std::min<int64_t>(size - done, sizeof buffer);
        std::memcpy(buffer, in + done, size_t(piece));
        qelScramblePayload(buffer, piece, encodingValue, uint64_t(payloadOffset + done));
        const int64_t written = writeBytes(buffer, piece);
        done += written;
        if (written != piece) break;
    }
    return done;
}

// Moves to the next multiple of the alignment, counted from the start of the file, and returns the
// bytes passed. RIFF at 37 moves 1 byte to 38, Wave64 at 45 moves 3 to 48. Writing fills the gap
// with zeros, reading skips it.
int qelmmFileHandling::AlignFilePosition()
{
    if (!file) return 0;
    const int64_t position = tell();
    if (position < 0) return 0;
    const int r = int(position % alignment());
    if (r == 0) return 0;
    const int gap = alignment() - r;
    if (writeMode) {
        static const unsigned char zeros[8] = {0};
        const int64_t written = writeBytes(zeros, gap);
        if (written != gap) {
            QLOG(QLS_ERROR, "Could not pad with zeroes, rewinding...");
            stepBack(written);
            return 0;
        }
    } else {
        QLOG(QLS_WARNING, "File pointer is not aligned. Jumping forward %d bytes", gap);
        seekTo(position + gap);
    }
    return gap;
}

// ---------------------------------------------------------------------------
// Opening and closing

void qelmmFileHandling::releaseFile()
{
    // In write mode the descriptor belongs to the replacing file, and a file that
    // was never put in place goes with it.
    if (file != nullptr && replacing.isOpen()) file->fd = -1;
    // RawFile's destructor closes its descriptor, so the line above has to detach a borrowed one
    // before the delete below, or it would be closed twice.
    replacing.abandon();
    delete file;
    file = nullptr;
}

// A chunk walk that meets a damaged header sets notReady, so this can turn false while the
// descriptor is still held; Close() then still releases it.
bool qelmmFileHandling::IsOpened() const { return !notReady && file != nullptr && file->fd >= 0; }

bool qelmmFileHandling::Open(const wxString& filePath, bool readEncoding)
{
    // Stays set until the headers have passed every check, so a failure on the way leaves the
    // object reporting itself as not opened. A file still being written is dropped by
    // releaseFile(), not put in place.
    notReady = true;
    releaseFile();
    path = cleanUpPathSeparators(qelFileNameBytes(filePath));
    writeMode = false;
    if (kind < QEL_MM_RIFF || kind > QEL_MM_RIFF_ALT) {
        QLOG(QLS_ERROR, "Unknown container kind %d", kind);
        return false;
    }

    const int fd = qelOpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (!reported) {
            reported = true;
            reportProblemWithFile(path);
        }
        QLOG(QLS_ERROR, "Could not open file %s", path.c_str());
        return false;
    }
    file = new RawFile;
    file->fd = fd;

    unsigned char header[24];
    if (file->read(header, headerSize()) != headerSize()) {
        QLOG(QLS_ERROR, "qelmmFileHandling::Open iReadBytes != getSizeofMMSUBCHUNKHEADER()");
        reportDamage(kNotRiffText);
        return false;
    }
    qelmmChunkId id{};
    std::memcpy(id.bytes, header, size_t(idSize()));
    if (isWave64()) {
        // Capping the size keeps the cast and the additions below within int64_t. An oversized
        // value need not be refused here, because topEnd is cut back to the file length further
        // down.
        const uint64_t raw = std::min(qelLoadLe<uint64_t>(header + 16), kMaxWave64Size);
        topSize = int64_t(raw) - 24;
    } else {
        // The field leaves out the 8 header bytes: a file of 1000 bytes states 992, and topEnd
        // becomes 1000 again.
        topSize = qelLoadLe<uint32_t>(header + 4);
    }
    if (!idsMatch(id, chunkId(QEL_MM_SLOT_RIFF, kind))) {
        QLOG(QLS_WARNING, "File %s is not a riff file...", path.c_str());
        reportDamage(kNotRiffText);
        return false;
    }
    topId = id;
    clearCurrentChunk();
    topEnd = topSize + headerSize();

    unsigned char form[16];
    if (file->read(form, idSize()) != idSize()) {
        QLOG(QLS_ERROR, "qelmmFileHandling::Open iReadBytes != getSizeofMMID()");
        reportDamage(kNotRiffText);
        return false;
    }
    formId = qelmmChunkId{};
    std::memcpy(formId.bytes, form, size_t(idSize()));

    fileLength = file->length();
    // With 1000 bytes on disk and a stated size of 1992, topEnd is 2000; the excess of 1000 is
    // taken off both, leaving 992 and 1000. A size stated too small is kept, and the walk ends
    // there.
    if (topEnd > fileLength) {
        QLOG(QLS_WARNING, "Riff chunk is 'bigger' than total size of file. File is definitly corrupt! Patching internal data to match");
        topSize -= topEnd - fileLength;
        topEnd = fileLength;
    }
    // The chunk walk refuses to run while notReady is set, so it is cleared before the encoding is
    // read. The walk may set it again, hence the return asks IsOpened().
    notReady = false;
    if (readEncoding) getEncoding(encodingValue, encodingText);
    return IsOpened();
}

bool qelmmFileHandling::Create(const wxString& filePath)
{
    // An encoding left from an earlier file would scramble the data payloads of this one with no
    // encoding chunk to say so.
    encodingValue = 0;
    encodingText.clear();
    notReady = true;
    writeMode = true;
    writeFailed = false;
    committed = false;
    releaseFile();
    path = cleanUpPathSeparators(qelFileNameBytes(filePath));
    QLOG(QLS_VERBOSE, "Creating file %s", path.c_str());
    if (kind < QEL_MM_RIFF || kind > QEL_MM_RIFF_ALT) {
        QLOG(QLS_ERROR, "Unknown container kind %d", kind);
        return false;
    }

    // Everything goes to a temporary file beside the target; Close() puts it in place.
    if (!replacing.open(path, 0644)) {
        QLOG(QLS_ERROR, "Could not create %s", path.c_str());
        return false;
    }
    file = new RawFile;
    file->fd = replacing.descriptor();
    fileLength = 0;
    clearCurrentChunk();
    formId = chunkId(QEL_MM_SLOT_WAVE, kind);
    const qelmmChunkId form = formId;
    // The form type is written as the payload of the top-level chunk, leaving the position at 12
    // (RIFF) or 40 (Wave64), where the first chunk goes. The size stored now covers only the form
    // type; Close() replaces it.
    if (!WriteCompleteChunk(chunkId(QEL_MM_SLOT_RIFF, kind), form.bytes, idSize(), QEL_MM_SLOT_RIFF)) {
        releaseFile();
        return false;
    }
    notReady = false;
    return true;
}

bool qelmmFileHandling::Close()
{
    // A repeated call returns the earlier outcome: in write mode true only if the file was put in
    // place.
    if (!file) return !writeMode || committed;
    if (!writeMode) {
        releaseFile();
        return true;
    }
    bool ok = !writeFailed;
    const int64_t length = file->length();
    // The RIFF size field has 32 bits and leaves out the 8 header bytes, so the largest file is
    // 4294967295 + 8 bytes.
    if (ok && !isWave64() && length - 8 > kUint32Max) {
        QLOG(QLS_ERROR, "File %s is too large for RIFF", path.c_str());
        ok = false;
    }
    if (ok && seekTo(0)) {
        // A file of 1000 bytes gets 992 in RIFF. For Wave64, 976 is passed and WriteChunkHeader
        // adds the 24 header bytes back.
        ok = WriteChunkHeader(chunkId(QEL_MM_SLOT_RIFF, kind), length - headerSize());
    } else {
        ok = false;
    }
    // The descriptor belongs to the replacing file, so it is detached before the delete and is
    // still open for commit().
    file->fd = -1;
    delete file;
    file = nullptr;
    // The writes went straight to the descriptor, past the replacing file, so their failure has to
    // be handed over before commit().
    if (!ok) replacing.markFailed();
    ok = replacing.commit();
    replacing.abandon();
    committed = ok;
    return ok;
}

// In write mode a file that Close() has already put in place stays there; only an unfinished
// temporary file goes.
bool qelmmFileHandling::DeleteFile()
{
    QLOG(QLS_WARNING, "Deleting file %s", path.c_str());
    if (writeMode) {
        releaseFile();
        return true;
    }
    Close();
    return ::unlink(path.c_str()) == 0;
}

// Takes the walk back to the first chunk. The encoding is not read again, so the value already
// known stays in force. Refused in write mode, where Close() would put an unfinished file in
// place.
bool qelmmFileHandling::reopen()
{
    if (writeMode) return false;
    Close();
    return Open(qelFileNameFromBytes(path), false);
}

// ---------------------------------------------------------------------------
// Walking the chunks

bool qelmmFileHandling::EnterNextChunk()
{
    if (notReady || !file) return false;
    // The rest of the current payload is skipped from its recorded end, so it does not matter how
    // much of it was read.
    if (hasCurrent) {
        if (!seekTo(curEnd)) {
            QLOG(QLS_ERROR, "Could not seek to end of chunk");
            notReady = true;
        }
        clearCurrentChunk();
        if (notReady) return false;
    }
    // Chunk ends may be unaligned: a 17-byte RIFF payload at 20 ends at 37, and the next header is
    // at 38.
    AlignFilePosition();
    const int64_t position = tell();
    // The regular end of the walk. notReady stays clear, which tells this false from the one given
    // for a damaged header.
    if (position < 0 || position >= topEnd) {
        QLOG(QLS_STATUS, "Reached end of parent chunk");
        if (position < fileLength)
            QLOG(QLS_STATUS, "We have NOT reached the end of FILE so there lies data unread");
        else
            QLOG(QLS_STATUS, "We have read all data in the file");
        return false;
    }
    unsigned char header[24];
    if (file->read(header, headerSize()) != headerSize()) {
        QLOG(QLS_ERROR, "Could not enter chunk. May have reached end of file");
        return false;
    }
    int64_t size;
    if (isWave64()) {
        const uint64_t raw = qelLoadLe<uint64_t>(header + 16);
        // The stated size includes the 24-byte header, so 24 is an empty chunk. A smaller one
        // would give a negative payload size and could send the walk backwards.
        if (raw < 24 || raw > kMaxWave64Size) {
            notReady = true;
            QLOG(QLS_ERROR, "Invalid chunk length");
            return false;
        }
        size = int64_t(raw - 24);
    } else {
        size = qelLoadLe<uint32_t>(header + 4);
    }
    // Other characters mean that the position is not at a real header, for instance after a wrong
    // size in the chunk before. Going on would only read more nonsense, so the walk is shut down.
    for (int i = 0; i < 4; ++i) {
        if (!isValidIdChar(header[i])) {
            notReady = true;
            QLOG(QLS_ERROR, "Invalid chunk id");
            return false;
        }
    }
    qelmmChunkId id{};
    std::memcpy(id.bytes, header, size_t(idSize()));
    // The size is taken as stated and may reach past the end of the file; ValidateCurrentChunk()
    // is what trims it.
    setCurrentChunk(id, size, position);
    return true;
}

// Leaves the position at the unpadded end of the payload; the next EnterNextChunk() aligns it.
// Having no current chunk counts as success.
bool qelmmFileHandling::ExitChunk()
{
    if (notReady || !file) return false;
    if (!hasCurrent) return true;
    if (!seekTo(curEnd)) {
        QLOG(QLS_ERROR, "Could not seek to end of chunk");
        notReady = true;
    }
    clearCurrentChunk();
    return !notReady;
}

// Searches forward only, starting after the current chunk, so a chunk already passed is not found
// again without reopen(). On success the position is at the start of the payload.
bool qelmmFileHandling::FindChunk(const qelmmChunkId& id)
{
    QLOG(QLS_VERBOSE, "Trying to find chunk \"%s\"", GetChunkNameAsString(&id).c_str());
    while (EnterNextChunk()) {
        if (idsMatch(curId, id)) {
            QLOG(QLS_STATUS, "Chunk found!");
            return true;
        }
    }
    QLOG(QLS_WARNING, "Chunk not found...");
    return false;
}

bool qelmmFileHandling::FindChunk(int slot)
{
    if (slot < 0 || slot >= QEL_MM_SLOT_COUNT) return false;
    return FindChunk(slotId(slot));
}

int64_t qelmmFileHandling::FindChunkPosition(int slot) { return FindChunk(slot) ? curPayloadPos : -1; }

// With a file of 1000 bytes, a 200-byte payload at 900 ends at 1100; 100 bytes are missing, so
// size and end become 100 and 1000. False says that the chunk was cut, and the trimmed chunk can
// still be read.
bool qelmmFileHandling::ValidateCurrentChunk()
{
    // A file being written grows, so its length is taken afresh.
    if (file && writeMode) fileLength = file->length();
    const int64_t missing = curEnd - fileLength;
    if (missing > 0) {
        QLOG(QLS_WARNING, "Unexpected end of file. Chunk \"%s\" may be corrupt. (%s bytes are missing)",
             GetChunkNameAsString().c_str(), std::to_string(missing).c_str());
        curSize -= missing;
        curEnd -= missing;
        return false;
    }
    return true;
}

bool qelmmFileHandling::ReadNextChunk(unsigned char*& payload, int& size, int& slot)
{
    payload = nullptr;
    size = 0;
    slot = -1;
    if (notReady || !file || file->fd < 0) return false;
    if (!EnterNextChunk()) return false;
    slot = figureOutChunkId();
    // An unknown chunk is no failure: the caller gets true with slot -1 and a null payload, and
    // the next call steps over it.
    if (slot == -1) {
        QLOG(QLS_WARNING, "Unknown chunk \"%s\"", GetChunkNameAsString().c_str());
        return true;
    }
    // Only what the file really holds is read; a chunk cut short yields its bytes.
    int64_t want = curSize;
    if (curEnd > fileLength) {
        ValidateCurrentChunk();
        want = std::max<int64_t>(0, curSize);
    }
    // The size is returned as an int, so a larger chunk yields its first 2147483647 bytes.
    want = std::min<int64_t>(want, INT_MAX);
    // At least one byte is allocated, so an empty chunk still gives a non-null block with size 0.
    payload = new (std::nothrow) unsigned char[size_t(std::max<int64_t>(want, 1))];
    if (payload == nullptr) return false;
    const int64_t got = file->read(payload, want);
    if (got < want) std::memset(payload + got, 0, size_t(want - got));
    if ((slot == QEL_MM_SLOT_DATA || slot == QEL_MM_SLOT_EDAT) && encodingValue != 0)
        qelScramblePayload(payload, want, encodingValue, 0);
    size = int(want);
    return true;
}

// The first id byte is the lowest: "RIFF" gives 0x46464952. With no current chunk the result is 0.
uint32_t qelmmFileHandling::GetFOURCC() const { return qelLoadLe<uint32_t>(curId.bytes); }

std::string qelmmFileHandling::GetChunkNameAsString(const qelmmChunkId* id) const
{
    // A cleared current chunk has a zero first byte and so is named "Unknown!"; unprintable bytes
    // show as question marks.
    const qelmmChunkId& which = id ? *id : curId;
    if (which.bytes[0] == 0) return "Unknown!";
    std::string name;
    for (int i = 0; i < 4; ++i) name += std::isprint(which.bytes[i]) ? char(which.bytes[i]) : '?';
    return name;
}

// The four letters are copied even when the id is unknown and -1 is returned.
int qelmmFileHandling::figureOutChunkId(char* text) const
{
    if (text) {
        std::memcpy(text, curId.bytes, 4);
        text[4] = 0;
    }
    return slotLookup(curId);
}

// ---------------------------------------------------------------------------
// Writing

bool qelmmFileHandling::WriteChunkHeader(const qelmmChunkId& id, int64_t size)
{
    if (!file) {
        notReady = true;
        return false;
    }
    // The negative test comes before the cast to unsigned, which would turn -1 into a huge value.
    // In write mode a refused size also marks the file as failed.
    if (!writeMode || size < 0 || (!isWave64() && size > kUint32Max) || uint64_t(size) > kMaxWave64Size) {
        writeFailed = writeFailed || writeMode;
        return false;
    }
    // Pads the end of the chunk before, so the header position recorded below is aligned.
    AlignFilePosition();
    unsigned char header[24];
    std::memcpy(header, id.bytes, size_t(idSize()));
    if (isWave64())
        qelStoreLe<uint64_t>(header + 16, uint64_t(size) + 24);
    else
        qelStoreLe<uint32_t>(header + 4, uint32_t(size));
    const int64_t position = tell();
    const int64_t written = writeBytes(header, headerSize());
    if (written != headerSize()) {
        stepBack(written);
        return false;
    }
    setCurrentChunk(id, size, position);
    return true;
}

bool qelmmFileHandling::WriteChunkHeader(int slot, int64_t size)
{
    if (slot < 0 || slot >= QEL_MM_SLOT_COUNT) return false;
    return WriteChunkHeader(slotId(slot), size);
}

// May be called several times for one chunk, between its header and WriteChunkFinish(). Each call
// takes at most 4294967295 bytes, in Wave64 too; null data is accepted only with size 0.
bool qelmmFileHandling::WriteChunkPayload(const void* data, int64_t size, int slotKind)
{
    if (!file || !writeMode) return false;
    if (size < 0 || size > kUint32Max || (data == nullptr && size > 0)) {
        writeFailed = true;
        return false;
    }
    // Continues the scramble where the previous call for this chunk stopped.
    const int64_t offset = std::max<int64_t>(0, tell() - curPayloadPos);
    const int64_t written = writePayloadBytes(data, size, slotKind, offset);
    if (written != size) {
        stepBack(written);
        return false;
    }
    return true;
}

bool qelmmFileHandling::WriteChunkFinish()
{
    if (!file || !writeMode || !hasCurrent) return false;
    // Measured before the padding, which must not count: 17 bytes at 20 give size 17, with the pad
    // byte at 37. The size passed with the header can thus be provisional.
    const int64_t size = tell() - curPayloadPos;
    AlignFilePosition();
    const int64_t after = tell();
    // The header lies on an aligned position, so WriteChunkHeader adds no padding when it writes
    // over the old one.
    bool ok = seekTo(curHeaderPos) && WriteChunkHeader(curId, size);
    // Back behind the padding; otherwise the next chunk would overwrite this one's payload.
    if (!seekTo(after)) ok = false;
    if (!ok) writeFailed = true;
    QLOG(QLS_VERBOSE, "Done with chunk \"%s\" (%s bytes)", GetChunkNameAsString().c_str(), std::to_string(size).c_str());
    return ok;
}

bool qelmmFileHandling::WriteCompleteChunk(const qelmmChunkId& id, const void* data, int64_t size, int slotKind)
{
    QLOG(QLS_VERBOSE, "Writing complete chunk \"%s\" (%s bytes)", GetChunkNameAsString(&id).c_str(),
         std::to_string(size).c_str());
    if (!WriteChunkHeader(id, size)) return false;
    if (!WriteChunkPayload(data, size, slotKind)) return false;
    return WriteChunkFinish();
}

bool qelmmFileHandling::WriteCompleteChunk(int slot, const void* data, int64_t size)
{
    if (slot < 0 || slot >= QEL_MM_SLOT_COUNT) return false;
    // The slot doubles as slot kind, so a data or edat payload is scrambled when an encoding is
    // set.
    return WriteCompleteChunk(slotId(slot), data, size, slot);
}

// Searches from the first chunk, overwrites exactly the chunk's size and returns to the old
// position. The found chunk stays the current one, so finish a chunk still being written first. A
// missing chunk or too little data gives false without marking the file as failed.
bool qelmmFileHandling::ReWriteCompleteChunk(const qelmmChunkId& id, const void* data, int64_t dataSize, int slotKind)
{
    if (!file || !writeMode) return false;
    const int64_t remembered = tell();
    bool ok = false;
    // With a current chunk set, the search would start behind it and not at the first chunk.
    clearCurrentChunk();
    fileLength = file->length();
    // Create() leaves topEnd unset, and EnterNextChunk() stops at topEnd, so the walk needs the
    // present length as its limit.
    topEnd = fileLength;
    topSize = fileLength - headerSize();
    if (seekTo(headerSize() + idSize()) && FindChunk(id)) {
        if (!isMemoryBlockValid(data, int(std::min<int64_t>(curSize, INT_MAX))) || dataSize < curSize) {
            QLOG(QLS_BUG, "Chunk payload to be re-written is not 100%% readble");
        } else if (seekTo(curPayloadPos)) {
            const int64_t written = writePayloadBytes(data, curSize, slotKind, 0);
            ok = written == curSize;
            if (!ok) stepBack(written);
        }
    } else {
        QLOG(QLS_BUG, "Chunk to be re-written was not found in file");
    }
    // If the position is lost, later writes would land in the middle of the file, so the file is
    // marked as failed.
    if (!seekTo(remembered)) {
        writeFailed = true;
        ok = false;
    }
    return ok;
}

bool qelmmFileHandling::ReWriteCompleteChunk(int slot, const void* data, int64_t dataSize)
{
    if (slot < 0 || slot >= QEL_MM_SLOT_COUNT) return false;
    return ReWriteCompleteChunk(slotId(slot), data, dataSize, slot);
}
