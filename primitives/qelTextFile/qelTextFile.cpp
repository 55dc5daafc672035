/*
 * Reads text of unknown encoding into the line buffer of wxTextFile, edits key = value entries in
 * those lines, and writes them back in the encoding found. Reading runs from OnRead through
 * OnReadContent to decode, which picks the encoding, records it with setEncoding and feeds code
 * points to a LineSplitter. Writing runs from OnWrite through encodeContent, which relies on that
 * recorded encoding and on the end-of-line type kept with each line, to replaceFile. Entry
 * look-ups and edits work on the lines in memory, so an edit reaches the disk only with a Write,
 * which writeIniEntry makes itself.
 */
#include "primitives/qelTextFile/qelTextFile.h"

#include "primitives/qelBase/qelLog.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Takes the place of input that does not decode and of values that are no valid code point.
constexpr char32_t kReplacement = 0xFFFD;

// Surrogates are halves of a UTF-16 pair and never characters on their own, so both decoding and
// encoding refuse them singly.
bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes one UTF-8 sequence at bytes[i]; returns its length, 0 when invalid.
size_t utf8Sequence(const unsigned char* bytes, size_t length, size_t i, char32_t& out)
{
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    size_t need;
    char32_t c;
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards only values above 0x10FFFF,
    // so neither is accepted as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
    // inside the buffer.
    if (i + need > length) return 0;
    for (size_t k = 1; k < need; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (bytes[i + k] & 0x3F);
    }
    // Smallest value that needs a sequence of 2, 3 or 4 bytes, indexed by that length. The bytes
    // E0 80 80 give c = 0, which is below 0x800, so this overlong form is refused.
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[need] || c > 0x10FFFF || isSurrogate(c)) return 0;
    out = c;
    return need;
}

// Empty text counts as valid, which is how an empty file ends up as UTF-8.
bool isValidUtf8(const unsigned char* bytes, size_t length)
{
    char32_t c;
    for (size_t i = 0; i < length;) {
        const size_t n = utf8Sequence(bytes, length, i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Turns code points into lines with their end-of-line types. Memory stays within a
// small multiple of the text: a long line grows once to the most characters the
// rest of the text can hold and moves into the buffer without a copy.
class LineSplitter {
public:
    // unitBytes: the fewest bytes one character takes in the encoding.
    LineSplitter(wxTextBuffer& lines, const size_t& position, size_t end, size_t unitBytes)
        : lines(lines), position(position), end(end), unitBytes(unitBytes)
    {
    }

    void put(char32_t c)
    {
        // A carriage return is held back until the next character shows whether it was half of a
        // DOS line end. "a\r\nb" gives one DOS line, while "a\rb" ends "a" as a Mac line and then
        // goes on with 'b'.
        if (lastWasCr) {
            lastWasCr = false;
            if (c == '\n') {
                flush(wxTextFileType_Dos);
                return;
            }
            flush(wxTextFileType_Mac);
        }
        if (c == '\r') {
            lastWasCr = true;
        } else if (c == '\n') {
            flush(wxTextFileType_Unix);
        } else {
            // Only a line that is already long and has filled its storage gets this one large
            // reservation. The rest of the text divided by unitBytes bounds the characters still
            // to come; the added 1 covers the current one, which the UTF-8 reader has already
            // stepped past.
            if (pending.length() == pending.capacity() && pending.length() >= kLongLine)
                pending.reserve(pending.length() + (end - position) / unitBytes + 1);
            // Keeps a character above 0xFFFF in one element only where wchar_t has 32 bits, as on
            // Linux.
            pending += static_cast<wchar_t>(c);
        }
    }

    // Must be called once after the last put, or a final line without a line end would be lost.
    // Text ending in a line feed leaves nothing pending, so "a\n" is one line, not two.
    void finish()
    {
        // A carriage return at the very end still ends its line.
        if (lastWasCr)
            flush(wxTextFileType_Mac);
        else if (!pending.empty())
            flush(wxTextFileType_None);
        lastWasCr = false;
    }

private:
    // Length in characters from which a line is reserved for in one go and moved instead of
    // copied.
    static constexpr size_t kLongLine = 4096;

    void flush(wxTextFileType type)
    {
        // Short lines are copied into the buffer, so pending can keep its storage for the next
        // line.
        if (pending.length() < kLongLine) {
            lines.AddLine(pending, type);
            pending.clear();
            return;
        }
        // The reservation in put may far exceed the line; storage more than a quarter over the
        // length is given back before the line is kept.
        if (pending.capacity() > pending.length() + pending.length() / 4) pending.shrink_to_fit();
        lines.AddLine(wxString(), type);
        // An empty line is added first and its string exchanged with pending, so the long text is
        // never held twice.
        lines.GetLine(lines.GetLineCount() - 1).swap(pending);
        pending = wxString();
    }

    wxTextBuffer& lines;
    // The reader's own index, held by reference so that put sees how much text is left at that
    // moment. The variable must outlive the splitter and be counted from the same start as end.
    const size_t& position;
    const size_t end;
    const size_t unitBytes;
    wxString pending;
    // True while a carriage return has been read but its line has not been ended yet.
    bool lastWasCr = false;
};

// A line of type None, or of a type not listed, gets no ending at all.
const char* endOfLine(wxTextFileType type)
{
    switch (type) {
    case wxTextFileType_Unix: return "\n";
    case wxTextFileType_Dos: return "\r\n";
    case wxTextFileType_Mac: return "\r";
    default: return "";
    }
}

// Expects a valid code point, which appendCodePoint sees to. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Writes one 16-bit unit byte by byte, so the result does not depend on the machine's byte order:
// 0x20AC gives 20 AC in big-endian and AC 20 in little-endian form.
void appendUnit16(std::string& out, unsigned int unit, bool bigEndian)
{
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
}

void appendCodePoint(std::string& out, char32_t c, int encoding)
{
    if (c > 0x10FFFF || isSurrogate(c)) c = kReplacement;
    switch (encoding) {
    // One byte holds the character only because encodeContent has already switched to UTF-8 when a
    // line contains anything above 0xFF.
    case qelTextFile::kAnsi: out += static_cast<char>(c); break;
    case qelTextFile::kUtf16BE:
    case qelTextFile::kUtf16LE: {
        const bool big = encoding == qelTextFile::kUtf16BE;
        if (c >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two surrogates: U+1F600 gives v = 0xF600,
            // hence D83D and DE00. The UTF-16 branch of decode reverses this.
            const char32_t v = c - 0x10000;
            appendUnit16(out, 0xD800 | (v >> 10), big);
            appendUnit16(out, 0xDC00 | (v & 0x3FF), big);
        } else {
            appendUnit16(out, c, big);
        }
        break;
    }
    case qelTextFile::kUtf32BE:
        for (int shift : {24, 16, 8, 0}) out += static_cast<char>((c >> shift) & 0xFF);
        break;
    case qelTextFile::kUtf32LE:
        for (int shift : {0, 8, 16, 24}) out += static_cast<char>((c >> shift) & 0xFF);
        break;
    default: appendUtf8(out, c); break;
    }
}

// Writes bytes to path through qelReplacingFile (new files: 0666 less the umask).
// -1: the temporary file could not be made; 0: a later step failed; 1: done.
int replaceFile(const std::string& path, const std::string& bytes)
{
    qelReplacingFile file;
    // A refused target returns 0 rather than -1, so OnWrite only logs it and does not raise the
    // wxLogError message.
    if (!file.open(path, 0666)) return file.refusedTarget() ? 0 : -1;
    file.write(bytes.data(), bytes.size());
    return file.commit() ? 1 : 0;
}

bool isSectionHeader(const wxString& line)
{
    wxString stripped = line;
    stripped.Trim(true).Trim(false);
    return stripped.StartsWith("[") && stripped.EndsWith("]");
}

// For log messages and number parsing; the result ends at the first NUL character in the text.
std::string utf8(const wxString& text) { return std::string(text.utf8_str().data()); }

}  // namespace

qelTextFile::qelTextFile() = default;

qelTextFile::qelTextFile(const wxString& name) : wxTextFile(name) {}

qelTextFile::~qelTextFile() { handle.Close(); }

bool qelTextFile::OnExists() const
{
    // stat follows symbolic links, so a link to a regular file exists here, while a folder or a
    // device does not.
    struct stat st;
    return ::stat(qelFileNameBytes(GetName()).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Serves reading; OnWrite does not touch this handle but goes through replaceFile.
bool qelTextFile::OnOpen(const wxString& name, wxTextBufferOpenMode mode)
{
    const std::string path = qelFileNameBytes(name);
    if (mode == WriteAccess) return handle.open(path, wxFile::write);
    return handle.open(path, wxFile::read);
}

bool qelTextFile::OnClose()
{
    handle.Close();
    return true;
}

bool qelTextFile::OnRead(const wxMBConv&) { return OnReadContent(nullptr, 0, &handle); }

void qelTextFile::setEncoding(int kind, bool withMark)
{
    // A kind outside the enumeration falls back to UTF-8.
    encoding = (kind >= kAnsi && kind <= kUtf32LE) ? kind : kUtf8;
    // UTF-16 and UTF-32 are always written with their mark: without one, the next
    // read could not tell them apart from 8-bit text.
    byteOrderMark = encoding != kAnsi && (withMark || encoding != kUtf8);
}

// A null block selects the file, otherwise the file is ignored. Every refusal comes before Clear,
// so a failed read leaves the old lines and the old encoding in place.
bool qelTextFile::OnReadContent(const void* block, size_t blockLength, qelFile* file)
{
    std::unique_ptr<unsigned char[]> owned;
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    size_t length = blockLength;
    if (bytes == nullptr) {
        if (file == nullptr || !file->IsOpened()) return false;
        const long long fileLength = file->Length();
        // The size is tested before the read so that a huge file is never loaded; the negative
        // case must come first, since the cast would turn it into a large positive number.
        if (fileLength < 0 || static_cast<unsigned long long>(fileLength) > kMaxFileBytes) {
            QLOG(QLS_ERROR, "Text file refused: %lld bytes", fileLength);
            return false;
        }
        owned.reset(file->getAsBlock(length));
        if (!owned) {
            QLOG(QLS_ERROR, "Read error in text file");
            return false;
        }
        bytes = owned.get();
    } else if (length > kMaxFileBytes) {
        QLOG(QLS_ERROR, "Text block refused: %zu bytes", length);
        return false;
    }
    Clear();
    decode(bytes, length);
    return true;
}

void qelTextFile::decode(const unsigned char* bytes, size_t length)
{
    // Shorter texts are padded with zeros, so a zero here may be no real byte. That is why the
    // tests for the four-byte marks also look at length.
    unsigned char b[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < length; ++i) b[i] = bytes[i];
    QLOG(QLS_VERBOSE, "First 4 bytes in file: 0x%02x 0x%02x 0x%02x 0x%02x", b[0], b[1], b[2], b[3]);

    size_t start = 0;
    bool detectByContent = false;
    // Overrides both the marks and the content; bytes that are not UTF-8 are then replaced one by
    // one further down.
    if (forcedUtf8) {
        QLOG(QLS_VERBOSE, "File is forcebly read as UTF8");
        setEncoding(kUtf8, false);
    } else if (b[0] == 0x00) {
        if (length >= 4 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) {
            QLOG(QLS_VERBOSE, "File is aparently UTF32BE");
            setEncoding(kUtf32BE, true);
            start = 4;
        } else if (b[1] != 0x00 && b[2] == 0x00 && b[3] != 0x00) {
            // Two characters below U+0100 without a mark, such as "AB" stored as 00 41 00 42, are
            // taken as the sign of big-endian UTF-16. The little-endian test below looks for the
            // mirrored pattern 41 00 42 00.
            QLOG(QLS_VERBOSE, "File is aparently UTF16BE (no header!)");
            setEncoding(kUtf16BE, false);
        } else {
            detectByContent = true;
        }
    } else if (b[0] == 0xFE && b[1] == 0xFF) {
        QLOG(QLS_VERBOSE, "File is aparently UTF16BE");
        setEncoding(kUtf16BE, true);
        start = 2;
    } else if (length >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) {
        // Only a real four-byte mark: a UTF-16 file holding just its mark is not UTF-32.
        QLOG(QLS_VERBOSE, "File is aparently UTF32LE");
        setEncoding(kUtf32LE, true);
        start = 4;
    } else if (b[0] == 0xFF && b[1] == 0xFE) {
        QLOG(QLS_VERBOSE, "File is aparently UTF16LE");
        setEncoding(kUtf16LE, true);
        start = 2;
    } else if (b[1] == 0x00 && b[2] != 0x00 && b[3] == 0x00) {
        QLOG(QLS_VERBOSE, "File is aparently UTF16LE (no header!)");
        setEncoding(kUtf16LE, false);
    } else if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        QLOG(QLS_VERBOSE, "File is aparently UTF8");
        setEncoding(kUtf8, true);
        start = 3;
    } else {
        detectByContent = true;
    }
    if (detectByContent) {
        // Without a mark, text that is valid UTF-8 is taken as UTF-8 (plain ASCII is).
        if (isValidUtf8(bytes, length)) {
            QLOG(QLS_VERBOSE, "File is aparently UTF8 (no header!)");
            setEncoding(kUtf8, false);
        } else {
            QLOG(QLS_VERBOSE, "File is aparently ANSI");
            setEncoding(kAnsi, false);
        }
    }
    // Keeps the subtraction for n from wrapping around, as both values are unsigned.
    if (start > length) start = length;

    // The whole text is decoded in one pass, so no character is cut at a block border.
    // NUL characters of 16- and 32-bit text are dropped: a leading one would make the
    // rewritten mark look like the next wider encoding.
    const unsigned char* p = bytes + start;
    const size_t n = length - start;
    size_t i = 0;
    const size_t unit = encoding == kUtf32BE || encoding == kUtf32LE   ? 4
                        : encoding == kUtf16BE || encoding == kUtf16LE ? 2
                                                                       : 1;
    // Holds i by reference, so the loops below must advance this very variable.
    LineSplitter lines(*this, i, n, unit);
    switch (encoding) {
    case kAnsi:
        // Each ISO 8859-1 byte value is its own code point, so no conversion is needed.
        for (; i < n; ++i) lines.put(p[i]);
        break;
    case kUtf16BE:
    case kUtf16LE: {
        const bool big = encoding == kUtf16BE;
        auto unitAt = [&](size_t k) -> char32_t {
            return big ? (char32_t(p[k]) << 8 | p[k + 1]) : (char32_t(p[k + 1]) << 8 | p[k]);
        };
        // An odd byte at the end is no full unit and is dropped; the 32-bit loop likewise drops
        // one to three bytes.
        for (; i + 1 < n; i += 2) {
            const char32_t u = unitAt(i);
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
                const char32_t low = unitAt(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Joins the pair again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    // The extra step of 2 and the loop's own step together pass both units.
                    lines.put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            // A surrogate that gets here has no partner and is replaced.
            if (u != 0) lines.put(isSurrogate(u) ? kReplacement : u);
        }
        break;
    }
    case kUtf32BE:
    case kUtf32LE: {
        const bool big = encoding == kUtf32BE;
        for (; i + 3 < n; i += 4) {
            const char32_t c = big ? (char32_t(p[i]) << 24 | char32_t(p[i + 1]) << 16 | char32_t(p[i + 2]) << 8 | p[i + 3])
                                   : (char32_t(p[i + 3]) << 24 | char32_t(p[i + 2]) << 16 | char32_t(p[i + 1]) << 8 | p[i]);
            if (c != 0) lines.put(c > 0x10FFFF || isSurrogate(c) ? kReplacement : c);
        }
        break;
    }
    default:
        while (i < n) {
            char32_t c;
            const size_t used = utf8Sequence(p, n, i, c);
            // An invalid byte moves on by just one, so the text after it is still read: C3 28
            // gives a replacement character and then '('. This happens to text that was forced to
            // UTF-8 or recognised by its mark alone, since neither is validated beforehand.
            i += used ? used : 1;
            lines.put(used ? c : kReplacement);
        }
        break;
    }
    lines.finish();
}

// Works on a local copy of the encoding, so a switch to UTF-8 holds for this result only and the
// recorded encoding stays as it was.
std::string qelTextFile::encodeContent(wxTextFileType typeNew) const
{
    int kind = encoding;
    if (kind == kAnsi) {
        // A character that ISO 8859-1 cannot hold turns the file into UTF-8.
        for (size_t i = 0; i < GetLineCount() && kind == kAnsi; ++i)
            for (wxUniChar c : GetLine(i))
                if (c.GetValue() > 0xFF) {
                    QLOG(QLS_WARNING, "Text no longer fits ISO 8859-1; writing UTF-8");
                    kind = kUtf8;
                    break;
                }
    }
    std::string out;
    if (byteOrderMark) {
        switch (kind) {
        case kUtf8: out = "\xEF\xBB\xBF"; break;
        case kUtf16BE: out = std::string("\xFE\xFF", 2); break;
        case kUtf16LE: out = std::string("\xFF\xFE", 2); break;
        // The explicit length is needed: taken as a C string, this mark would end at its first
        // zero byte and be empty.
        case kUtf32BE: out = std::string("\x00\x00\xFE\xFF", 4); break;
        case kUtf32LE: out = std::string("\xFF\xFE\x00\x00", 4); break;
        default: break;
        }
    }
    for (size_t i = 0; i < GetLineCount(); ++i) {
        for (wxUniChar c : GetLine(i)) appendCodePoint(out, static_cast<char32_t>(c.GetValue()), kind);
        // None as typeNew means that each line keeps the ending it was read with, so files with
        // mixed line ends survive a rewrite.
        const wxTextFileType type = typeNew != wxTextFileType_None ? typeNew : GetLineType(i);
        // Line ends go through the same encoder as the text, so in UTF-16 and UTF-32 they have the
        // full unit width.
        for (const char* e = endOfLine(type); *e; ++e) appendCodePoint(out, static_cast<unsigned char>(*e), kind);
    }
    return out;
}

bool qelTextFile::OnWrite(wxTextFileType typeNew, const wxMBConv&)
{
    wxFileName name(GetName());
    // Variables and a leading tilde are expanded only in relative names; an absolute name is used
    // exactly as given.
    if (!name.IsAbsolute())
        name.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                       wxPATH_NORM_LONG);
    const wxString fullName = name.GetFullPath();
    const int result = replaceFile(qelFileNameBytes(fullName), encodeContent(typeNew));
    if (result < 0) {
        wxLogError("can't write buffer '%s' to disk.", fullName);
        QLOG(QLS_ERROR, "can't write buffer '%s' to disk.", utf8(fullName).c_str());
        return false;
    }
    if (result == 0) QLOG(QLS_ERROR, "Writing %s failed; the old file is unchanged", utf8(fullName).c_str());
    return result > 0;
}

bool qelTextFile::extractValuePair(size_t index, wxString& key, wxString& value) const
{
    if (index >= GetLineCount()) return false;
    const wxString& line = GetLine(index);
    const size_t equals = line.find('=');
    // Splits at the first '=' only: "a = b=c" gives key "a" and value "b=c". Once past this test,
    // key and value are overwritten even if the result is false, as for a line "a =".
    if (equals == wxString::npos || equals == 0) return false;
    key = line.substr(0, equals);
    value = line.substr(equals + 1);
    key.Trim(true).Trim(false);
    value.Trim(true).Trim(false);
    return !key.empty() && !value.empty();
}

// Compares keys case-sensitively and pays no heed to sections. An entry with an empty value is not
// found, because extractValuePair rejects it.
int qelTextFile::getLineIndexOfFirstMatchingValue(const wxString& key) const
{
    wxString k, v;
    for (size_t i = 0; i < GetLineCount() && i < static_cast<size_t>(INT_MAX); ++i)
        if (extractValuePair(i, k, v) && k == key) return static_cast<int>(i);
    return -1;
}

wxString qelTextFile::getFirstMatchingValue(const wxString& key, const wxString& defaultValue) const
{
    const int index = getLineIndexOfFirstMatchingValue(key);
    wxString k, v;
    if (index >= 0 && extractValuePair(static_cast<size_t>(index), k, v)) return v;
    return defaultValue;
}

bool qelTextFile::getFirstMatchingValue(const wxString& key, int& value) const
{
    const wxString text = getFirstMatchingValue(key, wxString());
    // An entry that is found never has an empty value, so empty text can only mean that the key is
    // missing.
    if (text.empty()) return false;
    const std::string bytes = utf8(text);
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(bytes.c_str(), &end, 10);
    // Text after the number is tolerated, so "12px" gives 12, but "px" is refused. So is
    // 2147483648, through the INT_MAX test or, where long has 32 bits, through ERANGE. The
    // caller's value is left alone on failure.
    if (end == bytes.c_str() || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool qelTextFile::updateLine(const wxString& key, const wxString& value)
{
    const int index = getLineIndexOfFirstMatchingValue(key);
    if (index < 0) return false;
    const size_t i = static_cast<size_t>(index);
    RemoveLine(i);
    // The new line takes the old one's place but ends in a line feed, whatever ending the old one
    // had.
    InsertLine(key + " = " + value, i, wxTextFileType_Unix);
    return true;
}

bool qelTextFile::removeLine(const wxString& key)
{
    const int index = getLineIndexOfFirstMatchingValue(key);
    if (index < 0) return false;
    RemoveLine(static_cast<size_t>(index));
    return true;
}

void qelTextFile::terminateLineBefore(size_t index)
{
    // A line written without an end would run into the new line after it.
    if (index > 0 && index <= GetLineCount() && GetLineType(index - 1) == wxTextFileType_None) {
        // A real copy is needed, since RemoveLine destroys the string that GetLine refers to.
        const wxString line = GetLine(index - 1);
        RemoveLine(index - 1);
        InsertLine(line, index - 1, wxTextFileType_Unix);
    }
}

bool qelTextFile::appendIniEntry(const wxString& key, const wxString& value)
{
    // Such a key could not be read back: "a=b" with value "c" would come out as key "a" and value
    // "b = c".
    if (key.find('=') != wxString::npos) {
        QLOG(QLS_BUG, "First string may not include a '=' character.");
        return false;
    }
    terminateLineBefore(GetLineCount());
    AddLine(key + " = " + value, wxTextFileType_Unix);
    return true;
}

wxString qelTextFile::getContent() const
{
    wxString content;
    for (size_t i = 0; i < GetLineCount(); ++i) content << GetLine(i) << '\n';
    return content;
}

// The new entry goes in at the top of its section, or of the file, and the first older entry with
// the same key below it is removed. readIniEntry takes the first match and so finds the new one.
// With "[s]", "x = 1", writing x = 2 inserts at index 1 and removes index 2.
bool qelTextFile::writeIniEntry(const wxString& section, const wxString& key, const wxString& value, bool remove)
{
    const wxString entry = key + " = " + value;
    wxString k, v;
    auto removeFirstKeyFrom = [&](size_t from, bool stopAtHeader) {
        for (size_t i = from; i < GetLineCount(); ++i) {
            if (stopAtHeader && isSectionHeader(GetLine(i))) return false;
            if (extractValuePair(i, k, v) && k == key) {
                RemoveLine(i);
                return true;
            }
        }
        return false;
    };

    bool changed = false;
    if (section.empty()) {
        size_t from = 0;
        if (!remove) {
            InsertLine(entry, 0, wxTextFileType_Unix);
            // Starts behind the line just inserted, which would otherwise match its own key and be
            // removed again.
            from = 1;
            changed = true;
        }
        // The call stands first on purpose: with changed in front, a true value would skip the
        // removal.
        changed = removeFirstKeyFrom(from, false) || changed;
    } else {
        const wxString header = "[" + section + "]";
        size_t found = GetLineCount();
        for (size_t i = 0; i < GetLineCount(); ++i)
            if (GetLine(i).IsSameAs(header, false)) {
                found = i;
                break;
            }
        if (found < GetLineCount()) {
            QLOG(QLS_VERBOSE, "Found section %s", utf8(section).c_str());
            size_t from = found + 1;
            if (!remove) {
                // The header may be the last line of the file and have no line end, and the entry
                // would then be written onto it.
                terminateLineBefore(found + 1);
                InsertLine(entry, found + 1, wxTextFileType_Unix);
                from = found + 2;
                changed = true;
            }
            // Stops at the next header, so the same key in a later section is not touched.
            changed = removeFirstKeyFrom(from, true) || changed;
        } else if (!remove) {
            QLOG(QLS_VERBOSE, "Inserting Section %s", utf8(header).c_str());
            terminateLineBefore(GetLineCount());
            AddLine(header, wxTextFileType_Unix);
            AddLine(entry, wxTextFileType_Unix);
            changed = true;
        }
    }
    // Removing a key that is not there counts as success and leaves the file on disk alone.
    if (!changed) return true;
    return Write(wxTextFileType_None);
}

bool qelTextFile::readIniEntry(const wxString& section, const wxString& key, wxString& value, bool stripQuotes) const
{
    // Cleared up front, so the caller gets an empty value together with false.
    value.clear();
    const bool wholeFile = section.empty();
    const wxString header = "[" + section + "]";
    bool inSection = wholeFile;
    wxString k, v;
    for (size_t i = 0; i < GetLineCount(); ++i) {
        const wxString& line = GetLine(i);
        // Headers are recognised before entries, so one that contains '=' is never read as an
        // entry. With an empty section name they are merely skipped, and the first match in the
        // whole file wins.
        if (isSectionHeader(line)) {
            if (wholeFile) continue;
            if (line.IsSameAs(header, false)) {
                QLOG(QLS_VERBOSE, "Found our section %s", utf8(section).c_str());
                // Set anew at each header, so a section that appears twice is searched in both
                // places.
                inSection = true;
            } else {
                QLOG(QLS_VERBOSE, "Found other section %s", utf8(line).c_str());
                inSection = false;
            }
            continue;
        }
        if (!inSection || !extractValuePair(i, k, v) || k != key) continue;
        if (stripQuotes) {
            v.Trim(true).Trim(false);
            // Each quote is removed on its own, without needing a partner. A value of just two
            // quotes becomes empty and is still returned as found.
            if (v.EndsWith("\"")) v.RemoveLast();
            if (v.StartsWith("\"")) v.erase(0, 1);
        }
        value = v;
        return true;
    }
    return false;
}
