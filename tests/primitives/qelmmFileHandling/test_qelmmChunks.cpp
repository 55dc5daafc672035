// The chunk layer: walking, finding, reading, writing, padding and sizes.
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "tests/primitives/qelmmFileHandling/waveBytes.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

using namespace wavebytes;

namespace {

uint32_t at32(const Bytes& b, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, &b[offset], 4);
    return v;
}

TEST(Chunks, WalkVisitsTopLevelChunksInOrderAndStopsAtTheEnd)
{
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"),
                                  riff({{"fmt ", fmtPayload(1, 1, 8000, 8)}, {"LIST", Bytes(5, 'a')}, {"data", Bytes(3, 128)}})));
    qelmmFileHandling f(dir.file("a.wav"));
    ASSERT_TRUE(f.IsOpened());
    std::vector<std::string> names;
    std::vector<int> slots;
    while (f.EnterNextChunk()) {
        names.push_back(f.GetChunkNameAsString());
        slots.push_back(f.figureOutChunkId());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"fmt ", "LIST", "data"}));
    EXPECT_EQ(slots, (std::vector<int>{QEL_MM_SLOT_FMT, QEL_MM_SLOT_LIST, QEL_MM_SLOT_DATA}));
    // Past the last chunk the object stays usable.
    EXPECT_TRUE(f.IsOpened());
    EXPECT_FALSE(f.EnterNextChunk());
}

TEST(Chunks, FindChunkSearchesForwardOnlyUntilReopened)
{
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), riff({{"fmt ", fmtPayload(1, 1, 8000, 8)}, {"data", Bytes(4, 1)}})));
    qelmmFileHandling f(dir.file("a.wav"));
    ASSERT_TRUE(f.FindChunk(QEL_MM_SLOT_DATA));
    EXPECT_EQ(f.getCurrentChunkSize(), 4);
    EXPECT_EQ(f.getCurrentPayloadPosition(), 44);
    EXPECT_FALSE(f.FindChunk(QEL_MM_SLOT_FMT));
    ASSERT_TRUE(f.Open(dir.file("a.wav"), false));
    EXPECT_EQ(f.FindChunkPosition(QEL_MM_SLOT_FMT), 20);
}

TEST(Chunks, LowerCaseRiffOpensAndIdsMatchWithoutCase)
{
    qvtest::TempDir dir;
    Bytes b = riff({{"FMT ", fmtPayload(1, 1, 8000, 8)}, {"data", Bytes(2, 128)}});
    std::memcpy(b.data(), "riff", 4);
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), b));
    qelmmFileHandling f(dir.file("a.wav"));
    ASSERT_TRUE(f.IsOpened());
    EXPECT_EQ(f.getWaveSampleRate(), 8000);
    EXPECT_EQ(f.getWaveSamples(), 2);
}

TEST(Chunks, InvalidIdCharacterStopsTheWalkAndLeavesTheObjectNotReady)
{
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), riff({{"fm-t", Bytes(4, 0)}, {"data", Bytes(2, 0)}})));
    qelmmFileHandling f(dir.file("a.wav"));
    ASSERT_TRUE(f.IsOpened());
    EXPECT_FALSE(f.EnterNextChunk());
    EXPECT_FALSE(f.IsOpened());
}

TEST(Chunks, ReadNextChunkReturnsPayloadsAndSkipsUnknownIds)
{
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), riff({{"zzzz", Bytes(6, 9)}, {"bext", Bytes{1, 2, 3}}})));
    qelmmFileHandling f(dir.file("a.wav"));
    unsigned char* payload = nullptr;
    int size = -1, slot = 0;
    ASSERT_TRUE(f.ReadNextChunk(payload, size, slot));
    EXPECT_EQ(payload, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(slot, -1);
    ASSERT_TRUE(f.ReadNextChunk(payload, size, slot));
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(slot, QEL_MM_SLOT_BEXT);
    EXPECT_EQ(Bytes(payload, payload + size), (Bytes{1, 2, 3}));
    delete[] payload;
    EXPECT_FALSE(f.ReadNextChunk(payload, size, slot));
}

TEST(Chunks, ReadNextChunkOfAChunkCutShortYieldsWhatIsThere)
{
    qvtest::TempDir dir;
    Bytes b = riff({{"bext", Bytes{1, 2, 3, 4}}});
    std::memset(&b[16], 0xFF, 4);  // claims 4 GiB
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), b));
    qelmmFileHandling f(dir.file("a.wav"));
    unsigned char* payload = nullptr;
    int size = 0, slot = 0;
    ASSERT_TRUE(f.ReadNextChunk(payload, size, slot));
    EXPECT_EQ(Bytes(payload, payload + size), (Bytes{1, 2, 3, 4}));
    delete[] payload;
}

TEST(Chunks, OddPayloadIsPaddedOnWriteAndTheSizeLeavesThePadOut)
{
    qvtest::TempDir dir;
    {
        qelmmFileHandling out(dir.file("a.wav"), QEL_MM_RIFF, true);
        ASSERT_TRUE(out.IsOpened());
        const unsigned char odd[3] = {7, 8, 9};
        ASSERT_TRUE(out.WriteCompleteChunk(QEL_MM_SLOT_BEXT, odd, 3));
        ASSERT_TRUE(out.WriteChunkHeader(QEL_MM_SLOT_CART, 0));
        ASSERT_TRUE(out.WriteChunkPayload(odd, 2, QEL_MM_SLOT_CART));
        ASSERT_TRUE(out.WriteChunkPayload(odd, 1, QEL_MM_SLOT_CART));
        ASSERT_TRUE(out.WriteChunkFinish());
        ASSERT_TRUE(out.Close());
    }
    const Bytes b = qvtest::readFile(dir.file("a.wav"));
    Bytes expected;
    putText(expected, "RIFF");
    put32(expected, 28);
    putText(expected, "WAVE");
    putText(expected, "bext");
    put32(expected, 3);
    expected.insert(expected.end(), {7, 8, 9, 0});
    putText(expected, "cart");
    put32(expected, 3);
    expected.insert(expected.end(), {7, 8, 7, 0});
    EXPECT_EQ(b, expected);

    qelmmFileHandling in(dir.file("a.wav"));
    unsigned char* payload = nullptr;
    int size = 0, slot = 0;
    ASSERT_TRUE(in.ReadNextChunk(payload, size, slot));
    delete[] payload;
    ASSERT_TRUE(in.ReadNextChunk(payload, size, slot));
    EXPECT_EQ(slot, QEL_MM_SLOT_CART);
    EXPECT_EQ(Bytes(payload, payload + size), (Bytes{7, 8, 7}));
    delete[] payload;
}

TEST(Chunks, Wave64ChunksAlignToEightAndCountTheirHeaders)
{
    qvtest::TempDir dir;
    {
        qelmmFileHandling out(dir.file("a.w64"), QEL_MM_WAVE64, true);
        const unsigned char five[5] = {1, 2, 3, 4, 5};
        ASSERT_TRUE(out.WriteCompleteChunk(QEL_MM_SLOT_BEXT, five, 5));
        ASSERT_TRUE(out.Close());
    }
    const Bytes b = qvtest::readFile(dir.file("a.w64"));
    ASSERT_EQ(b.size(), 40u + 24u + 8u);
    uint64_t whole, chunk;
    std::memcpy(&whole, &b[16], 8);
    std::memcpy(&chunk, &b[56], 8);
    EXPECT_EQ(whole, b.size());
    EXPECT_EQ(chunk, 29u);
    EXPECT_EQ(std::memcmp(&b[24], "wave", 4), 0);
    EXPECT_EQ(std::memcmp(&b[40], "bext", 4), 0);
    EXPECT_EQ(Bytes(b.begin() + 69, b.end()), (Bytes{0, 0, 0}));

    qelmmFileHandling in(dir.file("a.w64"), QEL_MM_WAVE64);
    unsigned char* payload = nullptr;
    int size = 0, slot = 0;
    ASSERT_TRUE(in.ReadNextChunk(payload, size, slot));
    EXPECT_EQ(Bytes(payload, payload + size), (Bytes{1, 2, 3, 4, 5}));
    delete[] payload;
}

TEST(Chunks, Wave64GuidMustMatchInFull)
{
    qvtest::TempDir dir;
    Bytes w = wave64({{"fmt ", fmtPayload(1, 1, 8000, 16)}, {"data", Bytes(4, 0)}});
    w[40 + 15] ^= 1;  // last GUID byte of fmt
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.w64"), w));
    qelmmFileHandling f(dir.file("a.w64"), QEL_MM_WAVE64);
    ASSERT_TRUE(f.IsOpened());
    EXPECT_FALSE(f.FindChunk(QEL_MM_SLOT_FMT));
}

TEST(Chunks, ReWriteCompleteChunkOverwritesInPlace)
{
    qvtest::TempDir dir;
    {
        qelmmFileHandling out(dir.file("a.wav"), QEL_MM_RIFF, true);
        const unsigned char first[4] = {1, 1, 1, 1};
        const unsigned char second[2] = {2, 2};
        ASSERT_TRUE(out.WriteCompleteChunk(QEL_MM_SLOT_BEXT, first, 4));
        ASSERT_TRUE(out.WriteCompleteChunk(QEL_MM_SLOT_CART, second, 2));
        const unsigned char replacement[4] = {9, 8, 7, 6};
        EXPECT_FALSE(out.ReWriteCompleteChunk(QEL_MM_SLOT_BEXT, replacement, 3));  // shorter than the chunk
        EXPECT_FALSE(out.ReWriteCompleteChunk(QEL_MM_SLOT_LIST, replacement, 4));  // not there
        EXPECT_TRUE(out.ReWriteCompleteChunk(QEL_MM_SLOT_BEXT, replacement, 4));
        const unsigned char third[2] = {3, 3};
        ASSERT_TRUE(out.WriteCompleteChunk(QEL_MM_SLOT_MEXT, third, 2));
        ASSERT_TRUE(out.Close());
    }
    const Bytes b = qvtest::readFile(dir.file("a.wav"));
    ASSERT_EQ(b.size(), 12u + 12u + 10u + 10u);
    EXPECT_EQ(at32(b, 4), b.size() - 8);
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 24), (Bytes{9, 8, 7, 6}));
    EXPECT_EQ(std::memcmp(&b[34], "MEXT", 4), 0);
}

TEST(Chunks, DeleteFileOfAWrittenFileLeavesNothingAndKeepsTheOldFile)
{
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), Bytes{1, 2, 3}));
    {
        qelmmFileHandling out(dir.file("a.wav"), QEL_MM_RIFF, true);
        const unsigned char x[2] = {5, 5};
        ASSERT_TRUE(out.WriteCompleteChunk(QEL_MM_SLOT_BEXT, x, 2));
        EXPECT_TRUE(out.DeleteFile());
    }
    EXPECT_EQ(qvtest::readFile(dir.file("a.wav")), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Chunks, AFailedWriteLeavesTheOldFileAndReportsFailure)
{
    qvtest::TempDir dir;
    const Bytes old(100, 0x42);
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), old));
    std::vector<float> samples(20000, 0.5f);

    // A file size limit makes the writes fail part-way, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool ok = qelWriteFloatWave(dir.file("a.wav"), samples.data(), 10000, 2, 48000);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(qvtest::readFile(dir.file("a.wav")), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Chunks, OurAtolReadsLeadingDigitsOnly)
{
    struct {
        const char* text;
        int value;
    } cases[] = {{"42abc", 42}, {"-5", 0}, {" 7", 0}, {"", 0}, {"4294967297", 1}, {"0009", 9}};
    for (const auto& c : cases) EXPECT_EQ(ourAtol(c.text), c.value) << c.text;
    EXPECT_EQ(ourAtol("12345", 2), 12);
    EXPECT_EQ(ourAtol(nullptr), 0);
}

TEST(Chunks, ChunkIdTableCarriesThePublishedGuids)
{
    const qelmmChunkId riffGuid = qelmmFileHandling::chunkId(QEL_MM_SLOT_RIFF, QEL_MM_WAVE64);
    const unsigned char expectedRiff[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                            0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(riffGuid.bytes, expectedRiff, 16), 0);
    const qelmmChunkId data = qelmmFileHandling::chunkId(QEL_MM_SLOT_DATA, QEL_MM_WAVE64);
    EXPECT_EQ(std::memcmp(data.bytes, "data", 4), 0);
    EXPECT_EQ(std::memcmp(data.bytes + 4, wave64Tail(), 12), 0);
    const qelmmChunkId qele = qelmmFileHandling::chunkId(QEL_MM_SLOT_QELE, QEL_MM_RIFF);
    EXPECT_EQ(std::memcmp(qele.bytes, "qele", 4), 0);
}

}  // namespace
