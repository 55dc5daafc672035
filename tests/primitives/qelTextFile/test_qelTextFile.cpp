/*
 * Tests a text file class that detects the encoding, keeps each line's own ending and edits key
 * and value entries in ini style. Helpers build byte sequences for each encoding independently of
 * the class, so its reading and writing are compared with known bytes. Some tests feed a memory
 * block through OnReadContent; others open a file in a temporary directory, edit it and read the
 * bytes back. The later ones cover failure: vanished folders, exhausted space, oversized input,
 * pipes and memory use, where the old file must stay as it was and no temporary file may remain.
 */
#include "primitives/qelTextFile/qelTextFile.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using qvtest::TempDir;
using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The text in the given encoding (no mark), code point by code point.
Bytes encode(const std::u32string& text, int kind)
{
    // The tables below often pass the kind as a plain number: 0 is ANSI, 1 UTF-8, 2 UTF-16BE, 3
    // UTF-16LE, 4 UTF-32BE and 5 UTF-32LE.
    Bytes out;
    for (char32_t c : text) {
        switch (kind) {
        // The cast keeps the low eight bits, so this branch suits only characters up to U+00FF.
        case qelTextFile::kAnsi: out.push_back(static_cast<unsigned char>(c)); break;
        case qelTextFile::kUtf16LE:
        case qelTextFile::kUtf16BE: {
            std::vector<unsigned int> units;
            if (c >= 0x10000) {
                // Code points above U+FFFF need a surrogate pair. For U+1D11E the remainder is
                // 0xD11E; its upper bits 0x34 give 0xD834 and its lower ten bits 0x11E give
                // 0xDD1E.
                units = {0xD800u | ((c - 0x10000) >> 10), 0xDC00u | ((c - 0x10000) & 0x3FF)};
            } else {
                units = {static_cast<unsigned int>(c)};
            }
            for (unsigned int u : units) {
                if (kind == qelTextFile::kUtf16LE) {
                    out.push_back(u & 0xFF);
                    out.push_back(u >> 8);
                } else {
                    out.push_back(u >> 8);
                    out.push_back(u & 0xFF);
                }
            }
            break;
        }
        case qelTextFile::kUtf32LE:
            // The lowest byte goes first, so U+2713 becomes 13 27 00 00.
            for (int s : {0, 8, 16, 24}) out.push_back((c >> s) & 0xFF);
            break;
        case qelTextFile::kUtf32BE:
            for (int s : {24, 16, 8, 0}) out.push_back((c >> s) & 0xFF);
            break;
        default: {
            wxString w;
            w += wxUniChar(static_cast<unsigned int>(c));
            const std::string u = w.utf8_str().data();
            out.insert(out.end(), u.begin(), u.end());
        }
        }
    }
    return out;
}

Bytes markOf(int kind)
{
    switch (kind) {
    case qelTextFile::kUtf8: return {0xEF, 0xBB, 0xBF};
    case qelTextFile::kUtf16BE: return {0xFE, 0xFF};
    case qelTextFile::kUtf16LE: return {0xFF, 0xFE};
    case qelTextFile::kUtf32BE: return {0x00, 0x00, 0xFE, 0xFF};
    // This mark begins with the two bytes of the UTF-16LE mark, so a reader has to test for the
    // longer one first.
    case qelTextFile::kUtf32LE: return {0xFF, 0xFE, 0x00, 0x00};
    default: return {};
    }
}

Bytes operator+(Bytes a, const Bytes& b)
{
    // The left operand is a copy, so the mark or text passed in stays unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> linesOf(const qelTextFile& file)
{
    std::vector<std::string> lines;
    // Lines are turned into UTF-8 so that they compare directly with the string literals in the
    // tables.
    for (size_t i = 0; i < file.GetLineCount(); ++i) lines.push_back(file.GetLine(i).utf8_str().data());
    return lines;
}

// Seven lines with DOS endings, one of them blank. The name holds characters of two, three and
// four UTF-8 bytes, the last of which also needs a surrogate pair in UTF-16.
const std::u32string kOptions = U"[general]\r\nlog = false\r\nqualitymode = off\r\n\r\n[audio]\r\n"
                                U"samplerate = 44100\r\nname = Grüße – ✓ 𝄞\r\n";

TEST(TextFile, EncodingIsDetectedFromTheFirstBytes)
{
    struct Case {
        const char* what;
        Bytes bytes;
        int kind;
        bool mark;
        std::vector<std::string> lines;
    };
    const std::u32string ab = U"ab=1\n";
    // Without a mark, a byte 0xE9 before a line feed is not valid UTF-8, so the text counts as
    // ANSI, while C3 A9 is valid and gives UTF-8. Plain ASCII and empty input count as UTF-8 too.
    // The text with a NUL needs an explicit length, or the string would end at its first
    // character.
    const Case cases[] = {
        {"UTF-8 mark", markOf(1) + encode(ab, 1), qelTextFile::kUtf8, true, {"ab=1"}},
        {"UTF-16BE mark", markOf(2) + encode(ab, 2), qelTextFile::kUtf16BE, true, {"ab=1"}},
        {"UTF-16LE mark", markOf(3) + encode(ab, 3), qelTextFile::kUtf16LE, true, {"ab=1"}},
        {"UTF-32BE mark", markOf(4) + encode(ab, 4), qelTextFile::kUtf32BE, true, {"ab=1"}},
        {"UTF-32LE mark, not UTF-16", markOf(5) + encode(ab, 5), qelTextFile::kUtf32LE, true, {"ab=1"}},
        {"UTF-16LE without mark gains one", encode(ab, 3), qelTextFile::kUtf16LE, true, {"ab=1"}},
        {"UTF-16BE without mark gains one", encode(ab, 2), qelTextFile::kUtf16BE, true, {"ab=1"}},
        {"one byte", {0xE9}, qelTextFile::kAnsi, false, {"é"}},
        {"ISO 8859-1", bytesOf("caf\xE9\n"), qelTextFile::kAnsi, false, {"café"}},
        {"UTF-8 without mark", bytesOf("caf\xC3\xA9\n"), qelTextFile::kUtf8, false, {"café"}},
        {"ASCII", bytesOf("a = b"), qelTextFile::kUtf8, false, {"a = b"}},
        {"empty", {}, qelTextFile::kUtf8, false, {}},
        {"UTF-16LE mark only", markOf(3), qelTextFile::kUtf16LE, true, {}},
        {"UTF-16BE, NUL dropped", markOf(2) + encode(std::u32string(U"\0a", 2), 2), qelTextFile::kUtf16BE, true, {"a"}},
    };
    for (const Case& c : cases) {
        qelTextFile file;
        const unsigned char none = 0;
        const void* block = c.bytes.empty() ? &none : c.bytes.data();  // null would mean "read the file"
        ASSERT_TRUE(file.OnReadContent(block, c.bytes.size(), nullptr)) << c.what;
        EXPECT_EQ(file.getEncoding(), c.kind) << c.what;
        EXPECT_EQ(file.hasByteOrderMark(), c.mark) << c.what;
        EXPECT_EQ(linesOf(file), c.lines) << c.what;
    }
}

TEST(TextFile, LineEndsAreKeptPerLine)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        std::vector<wxTextFileType> types;
    };
    // CR LF is one ending, but CR CR is two with an empty line between them. A last line without
    // an ending has type None, and a final ending does not add an empty line.
    const Case cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"},
         {wxTextFileType_Dos, wxTextFileType_Unix, wxTextFileType_Mac, wxTextFileType_None}},
        {"a\r\rb", {"a", "", "b"}, {wxTextFileType_Mac, wxTextFileType_Mac, wxTextFileType_None}},
        {"abc\r", {"abc"}, {wxTextFileType_Mac}},
        {"\n\n", {"", ""}, {wxTextFileType_Unix, wxTextFileType_Unix}},
    };
    for (const Case& c : cases) {
        qelTextFile file;
        ASSERT_TRUE(file.OnReadContent(c.text.data(), c.text.size(), nullptr));
        EXPECT_EQ(linesOf(file), c.lines) << c.text;
        ASSERT_EQ(file.GetLineCount(), c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(file.GetLineType(i), c.types[i]) << c.text << i;
        // Asking for type None keeps each line's own ending, so mixed text comes back byte for
        // byte.
        EXPECT_EQ(file.encodeContent(wxTextFileType_None), c.text);
    }
}

TEST(TextFile, CharactersAcrossReadBlocksAreKept)
{
    TempDir dir;
    struct Case {
        int kind;
        std::u32string tail;
    };
    // Each tail starts just before byte 1024 so that one character straddles it.
    const Case cases[] = {{qelTextFile::kUtf8, U"é rest"}, {qelTextFile::kUtf8, U"𝄞 rest"},
                          {qelTextFile::kUtf16LE, U"𝄞 rest"}, {qelTextFile::kUtf32BE, U"✓ rest"}};
    for (const Case& c : cases) {
        for (size_t shift = 1; shift <= 3; ++shift) {
            const Bytes mark = markOf(c.kind);
            // Bytes in one code unit; kinds 2 and 3 are UTF-16, 4 and 5 UTF-32.
            const size_t unit = c.kind == qelTextFile::kUtf8 ? 1 : (c.kind <= 3 ? 2 : 4);
            // The mark counts towards the offset. For UTF-8 with shift 1 the fill is 1024 - 3 - 1
            // = 1020 bytes, so the tail starts at byte 1023 and its first character runs on into
            // the next block. For UTF-16LE with shift 1 the tail starts at 1022 and the boundary
            // falls between the two surrogates.
            const size_t fillBytes = 1024 - mark.size() - shift * unit;
            const std::u32string text = std::u32string(fillBytes / unit, U'x') + c.tail;
            ASSERT_TRUE(qvtest::writeFile(dir.file("t.txt"), mark + encode(text, c.kind)));
            qelTextFile file;
            ASSERT_TRUE(file.Open(dir.file("t.txt")));
            ASSERT_EQ(file.GetLineCount(), 1u);
            // Built from code points, so the expected text does not pass through the decoder under
            // test.
            wxString expected;
            for (char32_t ch : text) expected += wxUniChar(static_cast<unsigned int>(ch));
            EXPECT_EQ(file.GetLine(0), expected) << c.kind << " shift " << shift;
        }
    }
}

TEST(TextFile, OptionsFilesRoundTripByteExact)
{
    TempDir dir;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Cut before the name line, the only one with characters outside ASCII.
    std::u32string ascii = kOptions.substr(0, kOptions.find(U"name"));
    const Case cases[] = {
        {"UTF-16LE with mark", markOf(3) + encode(kOptions, 3)},
        {"UTF-8 with mark", markOf(1) + encode(kOptions, 1)},
        {"plain ASCII", encode(ascii, 0)},
        {"UTF-8 without mark", encode(kOptions, 1)},
        {"UTF-16BE with mark", markOf(2) + encode(kOptions, 2)},
        {"UTF-32LE with mark", markOf(5) + encode(kOptions, 5)},
        {"ISO 8859-1", encode(U"[a]\nname = Grüße\nlast", 0)},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("options.ini");
        ASSERT_TRUE(qvtest::writeFile(path, c.bytes));
        qelTextFile file;
        ASSERT_TRUE(file.Open(path)) << c.what;
        ASSERT_TRUE(file.Write()) << c.what;
        // Comparing bytes also catches a lost or added mark, a changed line ending and a line feed
        // added after an unterminated last line.
        EXPECT_EQ(qvtest::readFile(path), c.bytes) << c.what;
    }
}

TEST(TextFile, NewKeysLandUnderTheirSection)
{
    TempDir dir;
    const std::string path = dir.file("options.ini");
    ASSERT_TRUE(qvtest::writeFile(path, bytesOf("[general]\nlog = false\n[audio]\nrate = 44100\n"
                                                "[other]\nrate = 1\nlast = x")));
    qelTextFile file;
    ASSERT_TRUE(file.Open(path));
    // The section is found regardless of case, and the new key goes after that section's last
    // entry rather than to the end of the file. Each call saves the file itself; Write is not
    // needed.
    EXPECT_TRUE(file.writeIniEntry("AUDIO", "buffer", "512", false));
    // Only the rate under [audio] changes; the one under [other] keeps its 1.
    EXPECT_TRUE(file.writeIniEntry("audio", "rate", "48000", false));
    // An empty value with the last argument true removes the entry.
    EXPECT_TRUE(file.writeIniEntry("general", "log", "", true));
    EXPECT_TRUE(file.writeIniEntry("fresh", "k", "v", false));
    // Removing from a section that does not exist succeeds and does not create the section.
    EXPECT_TRUE(file.writeIniEntry("missing", "k", "", true));
    const std::string expected =
        "[general]\n[audio]\nrate = 48000\nbuffer = 512\n[other]\nrate = 1\nlast = x\n[fresh]\nk = v\n";
    const auto bytes = qvtest::readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    qelTextFile reread;
    ASSERT_TRUE(reread.Open(path));
    wxString value;
    EXPECT_TRUE(reread.readIniEntry("Audio", "rate", value, false));
    EXPECT_EQ(value, "48000");
    EXPECT_TRUE(reread.readIniEntry("other", "rate", value, false));
    EXPECT_EQ(value, "1");
    EXPECT_FALSE(reread.readIniEntry("general", "log", value, false));
    // An empty section name does not restrict the search to the top of the file: k is found under
    // [fresh].
    EXPECT_TRUE(reread.readIniEntry("", "k", value, false));
    EXPECT_EQ(value, "v");
}

TEST(TextFile, EntriesWithoutSectionGoFirst)
{
    qelTextFile file;
    const std::string text = "a = 1\nb = 2\na = 3\n";
    ASSERT_TRUE(file.OnReadContent(text.data(), text.size(), nullptr));
    TempDir dir;
    // Create names the file but keeps the lines already read.
    file.Create(dir.file("plain.ini"));
    // With duplicate keys only the first is changed or removed; the second a stays at 3
    // throughout.
    EXPECT_TRUE(file.writeIniEntry("", "a", "9", false));
    EXPECT_EQ(file.getContent(), "a = 9\nb = 2\na = 3\n");
    EXPECT_TRUE(file.writeIniEntry("", "a", "", true));
    EXPECT_EQ(file.getContent(), "b = 2\na = 3\n");
}

TEST(TextFile, NonAsciiValuesSurviveTenRewrites)
{
    TempDir dir;
    struct Case {
        const char* what;
        Bytes bytes;
        int kind;
        std::u32string value;
    };
    // The ISO 8859-1 value stays within U+00FF, otherwise the file would change its encoding on
    // writing.
    const Case cases[] = {
        {"UTF-16LE", markOf(3) + encode(kOptions, 3), qelTextFile::kUtf16LE, U"Grüße – ✓ 𝄞"},
        {"UTF-8 with mark", markOf(1) + encode(kOptions, 1), qelTextFile::kUtf8, U"Ärger ✓"},
        {"UTF-8 without mark", encode(kOptions, 1), qelTextFile::kUtf8, U"日本語"},
        {"ISO 8859-1", encode(U"[audio]\r\nname = Größe\r\n", 0), qelTextFile::kAnsi, U"Größe ½"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("options.ini");
        ASSERT_TRUE(qvtest::writeFile(path, c.bytes));
        wxString value;
        for (char32_t ch : c.value) value += wxUniChar(static_cast<unsigned int>(ch));
        for (int round = 0; round < 10; ++round) {
            // A fresh object each round forces a full read and write, so a small conversion error
            // would build up over the ten rounds.
            qelTextFile file;
            ASSERT_TRUE(file.Open(path));
            ASSERT_TRUE(file.writeIniEntry("audio", "name", value, false));
            ASSERT_TRUE(file.writeIniEntry("audio", "round", wxString::Format("%d", round), false));
        }
        qelTextFile file;
        ASSERT_TRUE(file.Open(path));
        EXPECT_EQ(file.getEncoding(), c.kind) << c.what;
        wxString back;
        EXPECT_TRUE(file.readIniEntry("audio", "name", back, false));
        EXPECT_EQ(back, value) << c.what;
        EXPECT_TRUE(file.readIniEntry("audio", "round", back, false));
        EXPECT_EQ(back, "9");
        // The original seven lines gain one for round, and the short ANSI file grows from two to
        // three. More lines would mean that an entry was appended again instead of updated.
        EXPECT_EQ(file.GetLineCount(), c.kind == qelTextFile::kAnsi ? 3u : 8u) << c.what;
    }
    // The count includes hidden files, so a leftover temporary file with a leading dot would be
    // noticed as well.
    EXPECT_EQ(system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()), 0) << "temporary files left";
}

TEST(TextFile, Latin1TextThatOutgrowsItIsWrittenAsUtf8)
{
    TempDir dir;
    const std::string path = dir.file("x.ini");
    ASSERT_TRUE(qvtest::writeFile(path, bytesOf("name = caf\xE9\n")));
    qelTextFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_EQ(file.getEncoding(), qelTextFile::kAnsi);
    ASSERT_TRUE(file.writeIniEntry("", "sign", wxString::FromUTF8("\xE2\x9C\x93"), false));
    // The check mark does not fit ISO 8859-1, so the whole file changes: the old E9 becomes C3 A9,
    // and no mark is added. With no section given, the new key goes to the top.
    EXPECT_EQ(qvtest::readFile(path), bytesOf("sign = \xE2\x9C\x93\nname = caf\xC3\xA9\n"));
}

TEST(TextFile, AFailedWriteIsReportedAndLeavesNoFile)
{
    TempDir dir;
    const std::string folder = dir.file("gone");
    ASSERT_EQ(system(("mkdir '" + folder + "'").c_str()), 0);
    ASSERT_TRUE(qvtest::writeFile(folder + "/o.ini", bytesOf("[a]\nk = 1\n")));
    qelTextFile file;
    ASSERT_TRUE(file.Open(folder + "/o.ini"));
    // The folder goes away after the file has been read, so the buffer is good and only the write
    // can fail.
    ASSERT_EQ(system(("rm -r '" + folder + "'").c_str()), 0);
    // Silences the log messages that the expected failures would otherwise produce.
    wxLogNull quiet;
    EXPECT_FALSE(file.writeIniEntry("a", "k", "2", false));
    // A second attempt must report failure too, not treat the buffer as already saved.
    EXPECT_FALSE(file.Write());
}

TEST(TextFile, ARewriteThatRunsOutOfSpaceLeavesTheOldFileWhole)
{
    TempDir dir;
    const std::string path = dir.file("options.ini");
    const Bytes old = bytesOf("[audio]\nname = old\nrate = 44100\n");
    ASSERT_TRUE(qvtest::writeFile(path, old));
    qelTextFile file;
    ASSERT_TRUE(file.Open(path));

    // A file size limit makes the writes fail part-way, as a full disk would.
    bool written;
    {
        // The limit ends with this block, so that later writes by the test program are not
        // affected. The value of 20000 characters far exceeds the 4096 bytes allowed.
        qvtest::FileSizeLimit limit(4096);
        wxLogNull quiet;
        written = file.writeIniEntry("audio", "name", wxString(20000, 'x'), false);
    }

    EXPECT_FALSE(written);
    // The old content can survive only if the new text is completed elsewhere before it takes the
    // file's place.
    EXPECT_EQ(qvtest::readFile(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left";
}

TEST(TextFile, EntriesFollowTheKeyValueRules)
{
    const std::string text =
        "=novalue\n  spaced key   =   spaced value  \ntwo = a = b\nKey = upper\nnum = 42abc\nbad = abc\n"
        "quoted = \"in quotes\"\nempty =\n";
    qelTextFile file;
    ASSERT_TRUE(file.OnReadContent(text.data(), text.size(), nullptr));
    wxString k, v;
    EXPECT_FALSE(file.extractValuePair(0, k, v));
    EXPECT_TRUE(file.extractValuePair(1, k, v));
    EXPECT_EQ(k, "spaced key");
    EXPECT_EQ(v, "spaced value");
    EXPECT_FALSE(file.extractValuePair(7, k, v));
    EXPECT_FALSE(file.extractValuePair(99, k, v));

    // Only the first equals sign separates, so the rest of the line belongs to the value.
    EXPECT_EQ(file.getFirstMatchingValue("two", "none"), "a = b");
    // Keys are matched with case, unlike section names.
    EXPECT_EQ(file.getFirstMatchingValue("key", "none"), "none");
    EXPECT_EQ(file.getFirstMatchingValue("Key", "none"), "upper");
    int number = -7;
    // The leading digits are enough, so 42abc reads as 42. Text without a number returns false and
    // leaves the variable at its -7.
    EXPECT_TRUE(file.getFirstMatchingValue("num", number));
    EXPECT_EQ(number, 42);
    number = -7;
    EXPECT_FALSE(file.getFirstMatchingValue("bad", number));
    EXPECT_FALSE(file.getFirstMatchingValue("missing", number));
    EXPECT_EQ(number, -7);

    wxString value;
    // The last argument decides whether surrounding quotes are removed.
    EXPECT_TRUE(file.readIniEntry("", "quoted", value, true));
    EXPECT_EQ(value, "in quotes");
    EXPECT_TRUE(file.readIniEntry("", "quoted", value, false));
    EXPECT_EQ(value, "\"in quotes\"");

    EXPECT_EQ(file.getLineIndexOfFirstMatchingValue("two"), 2);
    EXPECT_TRUE(file.updateLine("two", "c"));
    EXPECT_EQ(file.GetLine(2), "two = c");
    EXPECT_TRUE(file.removeLine("two"));
    EXPECT_FALSE(file.removeLine("two"));
    EXPECT_FALSE(file.updateLine("two", "x"));
    // A key with an equals sign is refused, since it would be split at the wrong place when read
    // back.
    EXPECT_FALSE(file.appendIniEntry("a=b", "c"));
    EXPECT_TRUE(file.appendIniEntry("tail", "end"));
    EXPECT_EQ(file.GetLine(file.GetLineCount() - 1), "tail = end");
}

TEST(TextFile, AppendingAfterAnUnterminatedLastLineStartsANewLine)
{
    TempDir dir;
    const std::string path = dir.file("o.ini");
    ASSERT_TRUE(qvtest::writeFile(path, bytesOf("[a]\nx = 1")));
    qelTextFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.writeIniEntry("b", "k", "v", false));
    EXPECT_EQ(qvtest::readFile(path), bytesOf("[a]\nx = 1\n[b]\nk = v\n"));

    // Here the section header itself is the unterminated last line; it must get an ending before
    // the entry follows.
    ASSERT_TRUE(qvtest::writeFile(path, bytesOf("[a]")));
    qelTextFile header;
    ASSERT_TRUE(header.Open(path));
    ASSERT_TRUE(header.writeIniEntry("a", "k", "v", false));
    EXPECT_EQ(qvtest::readFile(path), bytesOf("[a]\nk = v\n"));
}

TEST(TextFile, OversizedInputIsRefused)
{
    const char tiny[1] = {'a'};
    qelTextFile file;
    // The block really holds one byte, so the size has to be refused before anything is read from
    // it.
    EXPECT_FALSE(file.OnReadContent(tiny, qelTextFile::kMaxFileBytes + 1, nullptr));
    // A null block asks for the object's own file, and this object has none.
    EXPECT_FALSE(file.OnReadContent(nullptr, 0, nullptr));
}

TEST(TextFile, AFifoIsRefusedWithoutWaitingAndStaysAFifo)
{
    TempDir dir;
    const std::string fifo = dir.file("options.ini");
    ASSERT_TRUE(qvtest::makeFifo(fifo));
    qelTextFile file;
    // All start as true, so a false afterwards must come from the calls themselves.
    bool opened = true, created = true, written = true;
    wxLogNull quiet;
    // Opening a pipe normally waits for the other end, which would hang the program here.
    EXPECT_TRUE(qvtest::returnsWithoutBlocking([&] { opened = file.Open(fifo); }, fifo));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(file.Exists());
    EXPECT_TRUE(qvtest::returnsWithoutBlocking([&] { created = file.Create(fifo); }, fifo));
    EXPECT_FALSE(created);
    // A buffer named after it is not written over it either.
    qelTextFile other(fifo);
    // This object has only the name and never opened the pipe, so the write has to check the
    // target for itself.
    EXPECT_TRUE(qvtest::returnsWithoutBlocking([&] { written = other.writeIniEntry("options", "log", "true", false); }, fifo));
    EXPECT_FALSE(written);
    struct stat st;
    // Replacing the pipe with a finished temporary file would leave a regular file under this
    // name; lstat looks at the entry itself.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left";
}

TEST(TextFile, AOneLineFileIsReadWithinASmallMultipleOfItsSize)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space limit does not work with AddressSanitizer's shadow memory";
#else
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    TempDir dir;
    // With 8 MiB of input, the 48 MiB limit leaves room for the file's bytes (8), its text at four
    // bytes a character (32) and 8 of slack. A second full copy of the text would not fit.
    const size_t size = 8u << 20;
    struct Case {
        const char* what;
        Bytes bytes;
        size_t characters;
    };
    Bytes utf16 = {0xFF, 0xFE};
    // One unit fewer than half the size, because the mark takes the first two bytes; the file is
    // then exactly 8 MiB.
    for (size_t i = 0; i < size / 2 - 1; ++i) {
        utf16.push_back('b');
        utf16.push_back(0);
    }
    const Case cases[] = {{"ASCII", Bytes(size, 'a'), size}, {"UTF-16", utf16, size / 2 - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("long.txt");
        // The file is read in a child process, so the address space limit does not affect the
        // tests that follow.
        ASSERT_TRUE(qvtest::writeFile(path, c.bytes));
        // Four bytes a character in memory: the file, its one line and some slack.
        EXPECT_EXIT(
            {
                qvtest::limitAddressSpaceGrowth(6 * size);
                qelTextFile file;
                const bool read = file.Open(path) && file.GetLineCount() == 1 && file[0].length() == c.characters;
                std::_Exit(read ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
#endif
}

}  // namespace
