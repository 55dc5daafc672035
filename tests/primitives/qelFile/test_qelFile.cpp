/*
 * Exercises file access on real files in a temporary folder made for each test. Most tests write a
 * known byte pattern, open it through qelFile or qelOpenRegularFile, and compare what comes back,
 * including the byte counts and the state left after short or refused reads. Handles are scoped so
 * that a file is closed before its size or content is checked by path. The last two tests cover
 * names: their conversion to bytes, which depends on the global wxConvFileName, and the resolving
 * of stored names against a folder.
 */
#include "primitives/qelFile/qelFile.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

using qvtest::TempDir;

// Byte i is (i * 7 + 3) modulo 256, giving 3, 10, 17 and so on. As 7 is odd the pattern repeats
// only after 256 bytes, so a read that starts at the wrong place or drops a byte shows up in a
// comparison.
std::vector<unsigned char> bytesOfLength(size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

TEST(RawFile, BackslashSeparatorsOpenTheSlashPath)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_TRUE(qvtest::writeFile(dir.file("sub/data.bin"), bytesOfLength(10)));
    std::string windowsStyle = dir.path() + "\\sub\\data.bin";
    qelFile file(windowsStyle, qelFile::kRead);
    EXPECT_TRUE(file.IsOpened());
    EXPECT_EQ(cleanUpPathSeparators("a\\b\\c"), "a/b/c");
}

TEST(RawFile, OwnModesOpenAsDescribed)
{
    TempDir dir;
    const std::string path = dir.file("f.bin");
    ASSERT_TRUE(qvtest::writeFile(path, bytesOfLength(100)));

    // The file already exists, so exclusive creation has to fail and leave it for the next step.
    EXPECT_FALSE(qelFile(path, qelFile::kWriteExclusive).IsOpened());
    {
        // This mode empties the 100-byte file, yet allows reading back through the same handle
        // what was just written.
        qelFile file(path, qelFile::kWriteThenReadWrite);
        ASSERT_TRUE(file.IsOpened());
        EXPECT_EQ(file.Length(), 0);
        EXPECT_EQ(file.Write("abc", 3), 3u);
        ASSERT_TRUE(file.Seek(0));
        char back[3];
        EXPECT_EQ(file.Read(back, 3), 3u);
        EXPECT_EQ(std::string(back, 3), "abc");
    }
    {
        // Appending goes after the three bytes written above, which is why the size is 5 and not
        // 2.
        qelFile append(path, qelFile::kAppend);
        EXPECT_EQ(append.Write("de", 2), 2u);
    }
    EXPECT_EQ(qelGetFileSize(path), 5);
    EXPECT_FALSE(qelFile(dir.file("missing"), qelFile::kReadWrite).IsOpened());
    EXPECT_TRUE(qelFile(dir.file("new"), qelFile::kWriteExclusive).IsOpened());
    EXPECT_FALSE(qelFile(dir.file("missing"), 99).IsOpened());  // unknown modes read

    struct Case {
        int own;
        wxFile::OpenMode wx;
    };
    // Values outside the known range fall back to reading, as -3 does here and 99 above; reading
    // is the choice that can't create or empty a file.
    const Case cases[] = {{0, wxFile::read},       {1, wxFile::write},      {2, wxFile::read_write},
                          {3, wxFile::write_append}, {4, wxFile::write_excl}, {5, wxFile::write},
                          {-3, wxFile::read}};
    for (const Case& c : cases) EXPECT_EQ(qelFile::getWxMode(c.own), c.wx) << c.own;
}

TEST(RawFile, GetAsBlockReadsWholeFilesOnly)
{
    TempDir dir;
    ASSERT_TRUE(qvtest::writeFile(dir.file("empty"), {}));
    ASSERT_TRUE(qvtest::writeFile(dir.file("full"), bytesOfLength(3000)));
    size_t size = 99;
    // An empty file gives a block of size 0 and not null, so callers can tell it from a file that
    // isn't open, which gives null and size 0 below.
    std::unique_ptr<unsigned char[]> block(qelFile(dir.file("empty"), qelFile::kRead).getAsBlock(size));
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(size, 0u);

    qelFile full(dir.file("full"), qelFile::kRead);
    // Moves the read position to 10 first. The block must still hold all 3000 bytes, so getAsBlock
    // can't depend on where earlier reads stopped.
    char skip[10];
    full.Read(skip, 10);
    block.reset(full.getAsBlock(size));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(size, 3000u);
    EXPECT_EQ(std::vector<unsigned char>(block.get(), block.get() + size), bytesOfLength(3000));

    qelFile closed;
    block.reset(closed.getAsBlock(size));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(RawFile, ReadFifoReadsToTheEndInChunksOrExactCounts)
{
    TempDir dir;
    // A count of -1 means up to the end of the file. The lengths include an empty file and ones
    // large enough to need more than a single small read.
    for (size_t length : {size_t(0), size_t(1500), size_t(2048), size_t(5000)}) {
        ASSERT_TRUE(qvtest::writeFile(dir.file("f"), bytesOfLength(length)));
        qelFile file(dir.file("f"), qelFile::kRead);
        qelFifo<unsigned char> fifo;
        EXPECT_EQ(file.ReadFifo(fifo, -1, false), static_cast<long long>(length));
        ASSERT_EQ(fifo.getCount(), static_cast<int>(length));
        if (length > 0) {
            EXPECT_EQ(std::vector<unsigned char>(fifo.getData(), fifo.getData() + length), bytesOfLength(length));
        }
    }

    ASSERT_TRUE(qvtest::writeFile(dir.file("f"), bytesOfLength(160)));
    // From position 100 a file of 160 bytes has 60 left, fewer than the 100 asked for. The result
    // is 60 either way, but the fifo receives those bytes only when a short read is accepted;
    // otherwise it stays empty. A caller that refuses short reads must therefore compare the
    // result with its request.
    for (bool acceptShort : {false, true}) {
        qelFile file(dir.file("f"), qelFile::kRead);
        ASSERT_TRUE(file.Seek(100));
        qelFifo<unsigned char> fifo;
        EXPECT_EQ(file.ReadFifo(fifo, 100, acceptShort), 60);
        EXPECT_EQ(fifo.getCount(), acceptShort ? 60 : 0);
        EXPECT_EQ(file.ReadFifo(fifo, 0, true), 0);
    }
    // An absurd count asks for no more memory than the file holds.
    qelFile file(dir.file("f"), qelFile::kRead);
    qelFifo<unsigned char> fifo;
    EXPECT_EQ(file.ReadFifo(fifo, 1LL << 40, true), 160);
    EXPECT_EQ(fifo.getCount(), 160);
}

TEST(RawFile, WriteFifoPutsTheCountFirst)
{
    TempDir dir;
    qelFifo<unsigned char> fifo;
    const auto payload = bytesOfLength(10);
    fifo.append(payload.data(), 10);
    {
        qelFile file(dir.file("out"), qelFile::kWrite);
        // With the flag set, a four-byte count precedes the data: 4 + 10 = 14. The second call
        // adds the bare 10, making 24 in the file, and both calls can send the same data because
        // writing doesn't drain the fifo.
        EXPECT_EQ(file.WriteFifo(fifo, true), 14u);
        EXPECT_EQ(file.WriteFifo(fifo, false), 10u);
    }
    const auto bytes = qvtest::readFile(dir.file("out"));
    ASSERT_EQ(bytes.size(), 24u);
    // The count is stored with its low byte first, so 10 becomes 10, 0, 0, 0.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4), (std::vector<unsigned char>{10, 0, 0, 0}));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 4, bytes.begin() + 14), payload);
}

TEST(RawFile, ProblemsAreExplainedInOneBox)
{
    TempDir dir;
    ASSERT_TRUE(qvtest::writeFile(dir.file("locked"), bytesOfLength(4)));
    chmod(dir.file("locked").c_str(), 0);
    struct Case {
        std::string path;
        std::string text;
    };
    std::vector<Case> cases = {
        {dir.path(), "Tried to open file " + dir.path() + "\nbut it is really a directory."},
        {dir.file("missing"), "The file " + dir.file("missing") + "\ndoes not seem to exist."},
    };
    // Root may read a file whatever its mode bits say, so the permission case can't be produced
    // when the tests run as root.
    if (geteuid() != 0)
        cases.push_back({dir.file("locked"), "You do not have read permission to the file\n" + dir.file("locked")});
    for (const Case& c : cases) {
        qvtest::clearMessages();
        reportProblemWithFile(c.path);
        ASSERT_EQ(qvtest::messages().size(), 1u) << c.path;
        EXPECT_EQ(qvtest::messages()[0].style, 516);
        EXPECT_EQ(qvtest::messages()[0].text, c.text);
    }
    EXPECT_EQ(qelGetFileSize(dir.file("missing")), 0);
}

TEST(RawFile, OnlyRegularFilesAreOpenedAndNothingWaits)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_TRUE(qvtest::makeFifo(fifo));
    ASSERT_TRUE(qvtest::writeFile(dir.file("plain"), bytesOfLength(12)));
    // Every mode refuses a FIFO, a device and a folder at once; a regular file opens.
    for (const std::string& path : {fifo, std::string("/dev/null"), dir.path()}) {
        for (int mode : {qelFile::kRead, qelFile::kWrite, qelFile::kReadWrite, qelFile::kAppend}) {
            SCOPED_TRACE(path + " mode " + std::to_string(mode));
            // Starts as true so that a call which never finished can't pass for a refusal; the
            // size of -1 below serves the same end.
            bool opened = true;
            // A plain open of a FIFO for reading waits until some writer turns up, which would
            // hang the program on a stray pipe. The helper gets the pipe's path along with the
            // call.
            EXPECT_TRUE(qvtest::returnsWithoutBlocking([&] { opened = qelFile(path, mode).IsOpened(); }, fifo));
            EXPECT_FALSE(opened);
        }
    }
    long long size = -1;
    EXPECT_TRUE(qvtest::returnsWithoutBlocking([&] { size = qelGetFileSize(fifo); }, fifo));
    EXPECT_EQ(size, 0);
    const int fd = qelOpenRegularFile(dir.file("plain"), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // reads block as usual
    // Close-on-exec keeps the descriptor from being inherited by programs that this process
    // starts.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
    EXPECT_EQ(qelGetFileSize(dir.file("plain")), 12);
    qvtest::clearMessages();
    // A pipe is no directory, does exist and is readable, so none of the specific explanations
    // fits and the general one is used.
    reportProblemWithFile(fifo);
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].text, "The file " + fifo + "\ncan't be opened. Please check the file permissions.");
}

}  // namespace

TEST(FileNames, BytesFollowTheToolkitsConversionOrUtf8WhenAHostClearedIt)
{
    const char* const names[] = {"", "/tmp/plain.ini", "/tmp/caf\xC3\xA9/\xE2\x82\xAC sound.wav"};
    // The conversion is a global of the toolkit, so it is saved here and put back before anything
    // else relies on it.
    wxMBConv* const saved = wxConvFileName;
    wxMBConvUTF8 utf8;
    // With a null conversion both directions must still work as UTF-8, so each name is turned into
    // bytes and back under either setting.
    for (wxMBConv* conversion : {static_cast<wxMBConv*>(&utf8), static_cast<wxMBConv*>(nullptr)}) {
        wxConvFileName = conversion;
        for (const char* utf8Name : names) {
            const wxString name = wxString::FromUTF8(utf8Name);
            EXPECT_EQ(utf8Name, qelFileNameBytes(name)) << utf8Name << (conversion ? "" : " without a conversion");
            EXPECT_EQ(name, qelFileNameFromBytes(utf8Name)) << utf8Name;
        }
    }
    wxConvFileName = saved;
    // A real file opens by its bytes with the conversion gone.
    TempDir dir;
    const std::string path = dir.path() + "/caf\xC3\xA9.ini";
    ASSERT_TRUE(qvtest::writeFile(path, {'x'}));
    // The conversion is missing just for this one call; the file was written before and is opened
    // afterwards by the bytes obtained here.
    wxConvFileName = nullptr;
    const std::string bytes = qelFileNameBytes(wxString::FromUTF8(path.c_str()));
    wxConvFileName = saved;
    const int fd = qelOpenRegularFile(bytes, O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
}

TEST(StoredFileNames, RelativeNamesStayInsideTheirFolderAndAbsoluteOnesAreKept)
{
    struct Case {
        const char* name;
        bool relative;
        const char* expected;  // "" = refused
    };
    // What counts is whether the path ever climbs above its start. "a/../b.ewav" goes down one and
    // back up, so it stays and is kept as written, not shortened. "a/../../x.ewav" goes one level
    // further and is refused. The folder is simply put in front, so "/sub/x.ewav" flagged as
    // relative yields a double slash.
    const Case cases[] = {
        {"Default 4x12.ewav", true, "/r/impulses/Default 4x12.ewav"},
        {"Harlund Collection/Basalt 4x12/md441 (a).ewav", true,
         "/r/impulses/Harlund Collection/Basalt 4x12/md441 (a).ewav"},
        {"a/../b.ewav", true, "/r/impulses/a/../b.ewav"},       // stays inside
        {"./x/./y.ewav", false, "/r/impulses/./x/./y.ewav"},    // relative without the flag: still under the folder
        {"../x.ewav", true, ""},
        {"../../x.ewav", true, ""},
        {"a/../../x.ewav", false, ""},
        {"..\\..\\x.ewav", true, ""},                             // backslashes are separators
        {"Cab\\Mic.ewav", true, "/r/impulses/Cab/Mic.ewav"},
        {"/home/u/ir/My Cab.ewav", false, "/home/u/ir/My Cab.ewav"},  // absolute: as stored
        {"/../etc/x.ewav", true, ""},                             // flagged relative: under the folder
        {"/sub/x.ewav", true, "/r/impulses//sub/x.ewav"},
        {"Md441.ewav", true, "/r/impulses/Md441.ewav"},           // case kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(qelResolveStoredFileName("/r/impulses/", c.name, c.relative), c.expected) << c.name;
}
