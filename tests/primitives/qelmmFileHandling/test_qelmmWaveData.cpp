// Wave data: the float writer's exact bytes, every readable sample format in RIFF
// and Wave64, limits, the encoding chunk and the payload scramble.
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "tests/primitives/qelmmFileHandling/waveBytes.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

using namespace wavebytes;

namespace {

struct ReadResult {
    bool opened = false;
    int channels = 0;
    int rate = 0;
    int frames = 0;
    std::vector<float> samples;
    bool gotData = false;
};

ReadResult readWave(const std::string& path, int maxFrames = 100000, int kind = QEL_MM_RIFF)
{
    ReadResult r;
    qelmmFileHandling f(path, kind, false);
    r.opened = f.IsOpened();
    r.channels = f.getWaveChannels();
    r.rate = f.getWaveSampleRate();
    float* data = f.getWaveData(maxFrames, r.frames, QEL_MM_SLOT_DATA);
    r.gotData = data != nullptr;
    if (data) {
        r.samples.assign(data, data + int64_t(r.frames) * std::max(r.channels, 0));
        delete[] data;
    }
    return r;
}

TEST(SaveWaveData, TwoChannelsThreeFramesGiveThe68ByteFloatWave)
{
    qvtest::TempDir dir;
    const float samples[6] = {0.5f, -0.5f, 1.0f, -1.0f, 0.25f, 0.0f};
    {
        qelmmFileHandling out(dir.file("out.wav"), QEL_MM_RIFF, true);
        ASSERT_TRUE(out.IsOpened());
        EXPECT_TRUE(out.saveWaveData(samples, 3, 2, 48000));
    }
    Bytes expected;
    putText(expected, "RIFF");
    put32(expected, 60);
    putText(expected, "WAVE");
    putText(expected, "fmt ");
    put32(expected, 16);
    put16(expected, 3);
    put16(expected, 2);
    put32(expected, 48000);
    put32(expected, 2 * 48000 * 4);
    put16(expected, 8);
    put16(expected, 32);
    putText(expected, "data");
    put32(expected, 24);
    for (float s : samples) putFloat(expected, s);
    ASSERT_EQ(expected.size(), 68u);
    EXPECT_EQ(qvtest::readFile(dir.file("out.wav")), expected);
    EXPECT_TRUE(qvtest::messages().empty());
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SaveWaveData, Wave64FormHoldsTheWholeLengthAndReadsBack)
{
    qvtest::TempDir dir;
    const float samples[4] = {0.1f, 0.2f, -0.3f, 0.4f};
    ASSERT_TRUE(qelWriteFloatWave(dir.file("out.w64"), samples, 4, 1, 44100, QEL_MM_WAVE64));
    const Bytes bytes = qvtest::readFile(dir.file("out.w64"));
    // riff(24+16) + fmt(24+16) + data(24+16)
    ASSERT_EQ(bytes.size(), 120u);
    uint64_t size;
    std::memcpy(&size, &bytes[16], 8);
    EXPECT_EQ(size, 120u);
    std::vector<float> back;
    int channels = 0, rate = 0;
    ASSERT_TRUE(qelReadFloatWave(dir.file("out.w64"), 100, back, channels, rate, QEL_MM_WAVE64));
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(back, std::vector<float>(samples, samples + 4));
}

TEST(SaveWaveData, ReplacesAnExistingFileWhole)
{
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), Bytes(5000, 0x55)));
    const float s[2] = {0.5f, 0.5f};
    ASSERT_TRUE(qelWriteFloatWave(dir.file("a.wav"), s, 1, 2, 48000));
    EXPECT_EQ(qvtest::readFile(dir.file("a.wav")).size(), 52u);
}

TEST(SaveWaveData, RefusesAbsurdArgumentsAndMissingFolders)
{
    qvtest::TempDir dir;
    const float s[4] = {};
    EXPECT_FALSE(qelWriteFloatWave(dir.file("no/such/folder/a.wav"), s, 2, 2, 48000));
    EXPECT_FALSE(qelWriteFloatWave(dir.file("a.wav"), s, 2, 0, 48000));
    EXPECT_FALSE(qelWriteFloatWave(dir.file("a.wav"), s, 2, 2, 0));
    EXPECT_FALSE(qelWriteFloatWave(dir.file("a.wav"), s, -1, 2, 48000));
    EXPECT_FALSE(qelWriteFloatWave(dir.file("a.wav"), nullptr, 2, 2, 48000));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.wav")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// One stored format: its fmt fields, the stored bytes of a few values, and the
// floats they must read back as.
struct FormatCase {
    const char* name;
    int tag;
    int bits;
    Bytes stored;  // one channel's samples
    std::vector<float> expected;
    float tolerance;
};

std::vector<FormatCase> formatCases()
{
    std::vector<FormatCase> cases;
    {
        // Unsigned 8-bit: 128 is silence.
        FormatCase c{"pcm8", 1, 8, {128, 255, 0, 192}, {0.0f, 127.0f / 128.0f, -1.0f, 0.5f}, 1e-7f};
        cases.push_back(c);
    }
    {
        FormatCase c{"pcm16", 1, 16, {}, {1.0f, -32768.0f / 32767.0f, 0.0f, 16384.0f / 32767.0f}, 1.0f / 32768.0f};
        for (int v : {32767, -32768, 0, 16384}) put16(c.stored, uint32_t(v));
        cases.push_back(c);
    }
    auto threeBytes = [](Bytes& b, int32_t container) {
        b.push_back(uint8_t(container));
        b.push_back(uint8_t(container >> 8));
        b.push_back(uint8_t(container >> 16));
    };
    {
        // 20-bit values in the upper bits of a 3-byte container.
        FormatCase c{"pcm20", 1, 20, {}, {}, 1e-6f};
        for (int v : {524287, -524288, 0, 262144}) {
            threeBytes(c.stored, v * 16);  // a shift of a negative value is undefined
            c.expected.push_back(float(double(v) * 4096.0 / 2147418112.0));
        }
        cases.push_back(c);
    }
    {
        FormatCase c{"pcm22", 1, 22, {}, {}, 1e-6f};
        for (int v : {2097151, -2097152, 0, -1048576}) {
            threeBytes(c.stored, v * 4);
            c.expected.push_back(float(double(v) * 1024.0 / 2147418112.0));
        }
        cases.push_back(c);
    }
    {
        FormatCase c{"pcm24", 1, 24, {}, {}, 1e-6f};
        for (int v : {8388607, -8388608, 0, 4194304}) {
            threeBytes(c.stored, v);
            c.expected.push_back(float(double(v) * 256.0 / 2147418112.0));
        }
        cases.push_back(c);
    }
    {
        FormatCase c{"pcm32", 1, 32, {}, {}, 1e-6f};
        for (int32_t v : {INT32_MAX, INT32_MIN, 0, 1073741824}) {
            put32(c.stored, uint32_t(v));
            c.expected.push_back(float(double(v) / 2147418112.0));
        }
        cases.push_back(c);
    }
    {
        FormatCase c{"float32", 3, 32, {}, {0.75f, -1.0f, 1e-3f, 2.5f}, 0.0f};
        for (float v : c.expected) putFloat(c.stored, v);
        cases.push_back(c);
    }
    {
        FormatCase c{"float64", 3, 64, {}, {}, 0.0f};
        for (double v : {0.123456789012345, -0.5, 1.0, -1e-9}) {
            putDouble(c.stored, v);
            c.expected.push_back(float(v));
        }
        cases.push_back(c);
    }
    return cases;
}

// Interleaves a mono case into stereo: the right channel is the left reversed.
Bytes stereoOf(const FormatCase& c)
{
    const size_t width = size_t((c.bits + 7) / 8);
    const size_t n = c.stored.size() / width;
    Bytes out;
    for (size_t i = 0; i < n; ++i) {
        out.insert(out.end(), c.stored.begin() + long(i * width), c.stored.begin() + long((i + 1) * width));
        out.insert(out.end(), c.stored.begin() + long((n - 1 - i) * width), c.stored.begin() + long((n - i) * width));
    }
    return out;
}

TEST(GetWaveData, EveryStoredFormatReadsToItsFloatsInRiffAndWave64)
{
    qvtest::TempDir dir;
    for (const FormatCase& c : formatCases()) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + (channels == 1 ? " mono" : " stereo"));
            const Bytes data = channels == 1 ? c.stored : stereoOf(c);
            std::vector<float> expected;
            const size_t n = c.expected.size();
            for (size_t i = 0; i < n; ++i) {
                expected.push_back(c.expected[i]);
                if (channels == 2) expected.push_back(c.expected[n - 1 - i]);
            }
            const std::vector<Chunk> chunks = {{"fmt ", fmtPayload(c.tag, channels, 44100, c.bits)}, {"data", data}};
            qvtest::clearMessages();
            ASSERT_TRUE(qvtest::writeFile(dir.file("f.wav"), riff(chunks)));
            ASSERT_TRUE(qvtest::writeFile(dir.file("f.w64"), wave64(chunks)));
            const ReadResult r = readWave(dir.file("f.wav"));
            const ReadResult w = readWave(dir.file("f.w64"), 100000, QEL_MM_WAVE64);
            ASSERT_TRUE(r.gotData);
            EXPECT_EQ(r.channels, channels);
            EXPECT_EQ(r.rate, 44100);
            EXPECT_EQ(r.frames, int(n));
            ASSERT_EQ(r.samples.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(r.samples[i], expected[i], c.tolerance) << i;
            // The Wave64 twin reads exactly like the RIFF file.
            ASSERT_TRUE(w.gotData);
            EXPECT_EQ(w.channels, channels);
            EXPECT_EQ(w.rate, 44100);
            EXPECT_EQ(w.samples, r.samples);
            EXPECT_TRUE(qvtest::messages().empty());
        }
    }
}

// Writers put 24-bit and multichannel files in the extensible format: a PCM or
// float sub-format reads sample for sample as the same data under the plain tag.
TEST(GetWaveData, ExtensiblePcmAndFloatReadAsTheirPlainTwins)
{
    qvtest::TempDir dir;
    std::vector<FormatCase> cases;
    for (FormatCase& c : formatCases())
        if (std::string(c.name) == "pcm24" || std::string(c.name) == "float32" || std::string(c.name) == "pcm16")
            cases.push_back(c);
    ASSERT_EQ(cases.size(), 3u);
    for (const FormatCase& c : cases) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + (channels == 1 ? " mono" : " stereo"));
            const Bytes data = channels == 1 ? c.stored : stereoOf(c);
            const std::vector<Chunk> plain = {{"fmt ", fmtPayload(c.tag, channels, 48000, c.bits)}, {"data", data}};
            const std::vector<Chunk> extensible = {
                {"fmt ", extensiblePayload(c.tag, channels, 48000, c.bits, c.bits)}, {"fact", Bytes(4, 0)},
                {"data", data}};
            ASSERT_TRUE(qvtest::writeFile(dir.file("plain.wav"), riff(plain)));
            ASSERT_TRUE(qvtest::writeFile(dir.file("ext.wav"), riff(extensible)));
            ASSERT_TRUE(qvtest::writeFile(dir.file("ext.w64"), wave64(extensible)));
            qvtest::clearMessages();
            const ReadResult p = readWave(dir.file("plain.wav"));
            const ReadResult e = readWave(dir.file("ext.wav"));
            const ReadResult w = readWave(dir.file("ext.w64"), 100000, QEL_MM_WAVE64);
            ASSERT_TRUE(p.gotData);
            ASSERT_TRUE(e.gotData);
            EXPECT_EQ(e.channels, channels);
            EXPECT_EQ(e.rate, 48000);
            EXPECT_EQ(e.frames, p.frames);
            EXPECT_EQ(e.samples, p.samples);
            EXPECT_EQ(w.samples, p.samples);
            EXPECT_TRUE(qvtest::messages().empty());
            qelmmFileHandling f(dir.file("ext.wav"));
            EXPECT_EQ(f.getWaveFormatTag(), c.tag);
            EXPECT_EQ(f.getWaveBitsPerSample(), c.bits);
        }
    }
}

TEST(GetWaveData, SixteenBitStereoThousandFramesDividesBy32767)
{
    qvtest::TempDir dir;
    Bytes data;
    std::vector<int16_t> values;
    for (int i = 0; i < 2000; ++i) {
        values.push_back(int16_t((i * 7919) % 65536 - 32768));
        put16(data, uint16_t(values.back()));
    }
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), riff({{"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", data}})));
    const ReadResult r = readWave(dir.file("a.wav"));
    ASSERT_EQ(r.frames, 1000);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(r.samples[size_t(i)], float(values[size_t(i)]) / 32767.0f) << i;
}

TEST(GetWaveData, MaxFramesLimitsTheRead)
{
    qvtest::TempDir dir;
    Bytes data;
    for (int i = 0; i < 200000; ++i) putFloat(data, float(i % 100) / 100.0f);
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), riff({{"fmt ", fmtPayload(3, 1, 48000, 32)}, {"data", data}})));
    const ReadResult r = readWave(dir.file("a.wav"), 100000);
    ASSERT_EQ(r.frames, 100000);
    EXPECT_EQ(r.samples[99999], 0.99f);
    qelmmFileHandling f(dir.file("a.wav"));
    EXPECT_EQ(f.getWaveSamples(), 200000);
}

TEST(GetWaveData, ChunksBeforeAndBetweenAreSkippedAndOddPayloadsArePadded)
{
    qvtest::TempDir dir;
    Bytes data;
    for (float v : {0.5f, -0.25f}) putFloat(data, v);
    // An odd-sized LIST chunk (padded), an unknown chunk, then fmt and data.
    const Bytes file = riff({{"LIST", Bytes(7, 'x')},
                             {"junk", Bytes(3, 0)},
                             {"fmt ", fmtPayload(3, 1, 22050, 32)},
                             {"fact", Bytes(4, 0)},
                             {"data", data}});
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), file));
    const ReadResult r = readWave(dir.file("a.wav"));
    ASSERT_TRUE(r.gotData);
    EXPECT_EQ(r.rate, 22050);
    EXPECT_EQ(r.samples, (std::vector<float>{0.5f, -0.25f}));
    EXPECT_TRUE(qvtest::messages().empty());
}

TEST(GetWaveData, NonFiniteSamplesReadAsZero)
{
    qvtest::TempDir dir;
    Bytes data;
    for (float v : {NAN, INFINITY, 0.5f}) putFloat(data, v);
    putDouble(data, 0.0);  // keeps nothing else: three samples are the payload
    data.resize(12);
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), riff({{"fmt ", fmtPayload(3, 1, 48000, 32)}, {"data", data}})));
    const ReadResult r = readWave(dir.file("a.wav"));
    EXPECT_EQ(r.samples, (std::vector<float>{0.0f, 0.0f, 0.5f}));
}

TEST(GetWaveData, ThreeChannelsAreShownButStillRead)
{
    qvtest::TempDir dir;
    Bytes data;
    for (int i = 0; i < 6; ++i) put16(data, uint16_t(i * 1000));
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"), riff({{"fmt ", fmtPayload(1, 3, 48000, 16)}, {"data", data}})));
    qvtest::clearMessages();
    const ReadResult r = readWave(dir.file("a.wav"));
    EXPECT_EQ(r.channels, 3);
    EXPECT_EQ(r.frames, 2);
    EXPECT_TRUE(r.gotData);
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_NE(qvtest::messages()[0].text.find("has 3 channels: only mono and stereo files can be used."),
              std::string::npos);
    EXPECT_EQ(qvtest::messages()[0].style, 512);
}

// ---------------------------------------------------------------------------
// Damaged files: every one gives one message box that says what is wrong, and no data.

struct DamagedCase {
    const char* name;
    Bytes bytes;
    int kind;
    const char* messagePart;
};

std::vector<DamagedCase> damagedCases()
{
    Bytes pcm16;
    for (int i = 0; i < 8; ++i) put16(pcm16, uint16_t(i * 100));
    const Bytes good = riff({{"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", pcm16}});
    std::vector<DamagedCase> cases;
    cases.push_back({"extensible format tag", riff({{"fmt ", fmtPayload(0xFFFE, 2, 48000, 24)}, {"data", pcm16}}),
                     QEL_MM_RIFF, "sample format"});
    {
        Bytes adpcmTail(14, 0);
        adpcmTail[4] = 0x10;
        const Bytes otherTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x72};
        cases.push_back({"extensible sub-format ADPCM",
                         riff({{"fmt ", extensiblePayload(2, 2, 48000, 16, 16)}, {"data", pcm16}}), QEL_MM_RIFF,
                         "sample format"});
        cases.push_back({"extensible sub-format of another GUID",
                         riff({{"fmt ", extensiblePayload(1, 2, 48000, 16, 16, 22, otherTail)}, {"data", pcm16}}),
                         QEL_MM_RIFF, "sample format"});
        cases.push_back({"extensible sub-format GUID zero after its tag",
                         riff({{"fmt ", extensiblePayload(3, 2, 48000, 32, 32, 22, adpcmTail)}, {"data", pcm16}}),
                         QEL_MM_RIFF, "sample format"});
        cases.push_back({"extensible cbSize too small",
                         riff({{"fmt ", extensiblePayload(1, 2, 48000, 16, 16, 20)}, {"data", pcm16}}), QEL_MM_RIFF,
                         "sample format"});
        Bytes cut = extensiblePayload(1, 2, 48000, 16, 16);
        cut.resize(24);  // the chunk ends inside the extension
        cases.push_back({"extensible extension truncated", riff({{"fmt ", cut}, {"data", pcm16}}), QEL_MM_RIFF,
                         "sample format"});
        Bytes bare = fmtPayload(0xFFFE, 2, 48000, 16);
        put16(bare, 0);
        cases.push_back({"extensible with cbSize 0", riff({{"fmt ", bare}, {"data", pcm16}}), QEL_MM_RIFF,
                         "sample format"});
    }
    cases.push_back({"twelve-bit pcm", riff({{"fmt ", fmtPayload(1, 1, 48000, 12)}, {"data", pcm16}}), QEL_MM_RIFF,
                     "sample format"});
    cases.push_back({"data before fmt", riff({{"data", pcm16}, {"fmt ", fmtPayload(1, 2, 48000, 16)}}), QEL_MM_RIFF,
                     "Could not find data chunk"});
    cases.push_back({"no fmt", riff({{"data", pcm16}}), QEL_MM_RIFF, "Could not find format information"});
    cases.push_back({"no data", riff({{"fmt ", fmtPayload(1, 2, 48000, 16)}}), QEL_MM_RIFF, "Could not find data chunk"});
    cases.push_back({"rate 0", riff({{"fmt ", fmtPayload(1, 2, 0, 16)}, {"data", pcm16}}), QEL_MM_RIFF,
                     "declares a sample rate of 0 Hz"});
    cases.push_back({"rate above a million", riff({{"fmt ", fmtPayload(1, 2, 1000001, 16)}, {"data", pcm16}}),
                     QEL_MM_RIFF, "declares a sample rate of 1000001 Hz"});
    cases.push_back({"rate negative", riff({{"fmt ", fmtPayload(1, 2, 0x80000000u, 16)}, {"data", pcm16}}), QEL_MM_RIFF,
                     "declares a sample rate of 2147483648 Hz"});
    cases.push_back({"channels 0", riff({{"fmt ", fmtPayload(1, 0, 48000, 16)}, {"data", pcm16}}), QEL_MM_RIFF,
                     "is damaged: it declares 0 channels."});
    cases.push_back({"channels 0xFFFF", riff({{"fmt ", fmtPayload(1, 0xFFFF, 48000, 16)}, {"data", pcm16}}),
                     QEL_MM_RIFF, "has 65535 channels: only mono and stereo"});
    cases.push_back({"channels 0x7FFF", riff({{"fmt ", fmtPayload(1, 0x7FFF, 48000, 16)}, {"data", pcm16}}),
                     QEL_MM_RIFF, "has 32767 channels: only mono and stereo"});
    cases.push_back({"bits 0", riff({{"fmt ", fmtPayload(1, 2, 48000, 0)}, {"data", pcm16}}), QEL_MM_RIFF,
                     "declares 0 bits per sample"});
    cases.push_back({"bits 0xFFF0", riff({{"fmt ", fmtPayload(1, 2, 48000, 0xFFF0)}, {"data", pcm16}}), QEL_MM_RIFF,
                     "declares 65520 bits per sample"});
    cases.push_back({"bits 128", riff({{"fmt ", fmtPayload(3, 2, 48000, 128)}, {"data", pcm16}}), QEL_MM_RIFF,
                     "declares 128 bits per sample"});
    {
        Bytes shortFmt = fmtPayload(1, 2, 48000, 16);
        shortFmt.resize(8);
        cases.push_back({"fmt of 8 bytes", riff({{"fmt ", shortFmt}, {"data", pcm16}}), QEL_MM_RIFF,
                         "its format information is 8 bytes long"});
    }
    cases.push_back({"empty data", riff({{"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", {}}}), QEL_MM_RIFF,
                     "contains no samples"});
    cases.push_back({"data shorter than a frame", riff({{"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", Bytes(3, 1)}}),
                     QEL_MM_RIFF, "contains no samples"});
    cases.push_back({"data size past the end", riff({{"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", pcm16, 0x7FFFFFF0}}),
                     QEL_MM_RIFF, "runs past the end"});
    cases.push_back({"data size 0xFFFFFFFF", riff({{"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", pcm16, 0xFFFFFFFF}}),
                     QEL_MM_RIFF, "runs past the end"});
    cases.push_back({"fmt size past the end", riff({{"fmt ", fmtPayload(1, 2, 48000, 16), 0xFFFFFF00}}), QEL_MM_RIFF,
                     "ends inside its format information"});
    {
        Bytes cut = good;
        cut.resize(cut.size() - 5);  // data cut short, sizes left as they were
        cases.push_back({"truncated data", cut, QEL_MM_RIFF, "runs past the end"});
    }
    {
        Bytes cut = good;
        cut.resize(30);  // inside the fmt payload
        cases.push_back({"truncated in fmt", cut, QEL_MM_RIFF, "ends inside its format information"});
    }
    {
        // 24-bit files cut where a plain header ends: a plain one after its data
        // chunk's header, an extensible one (as tools write 24-bit files) inside its format.
        const Bytes pcm24(6 * 100, 0x11);
        Bytes plain = riff({{"fmt ", fmtPayload(1, 2, 48000, 24)}, {"data", pcm24}});
        plain.resize(44);
        cases.push_back({"24-bit cut after its 44-byte header", plain, QEL_MM_RIFF, "runs past the end"});
        Bytes extensible = riff({{"fmt ", extensiblePayload(1, 2, 48000, 24, 24)}, {"data", pcm24}});
        extensible.resize(44);
        cases.push_back({"24-bit extensible cut at 44 bytes", extensible, QEL_MM_RIFF,
                         "ends inside its format information"});
    }
    {
        Bytes cut = good;
        cut.resize(6);
        cases.push_back({"truncated header", cut, QEL_MM_RIFF, "is not a RIFF"});
    }
    {
        Bytes cut = good;
        cut.resize(10);
        cases.push_back({"truncated form type", cut, QEL_MM_RIFF, "is not a RIFF"});
    }
    cases.push_back({"empty file", {}, QEL_MM_RIFF, "is not a RIFF"});
    {
        Bytes other = good;
        std::memcpy(other.data(), "RIFX", 4);
        cases.push_back({"not riff", other, QEL_MM_RIFF, "is not a RIFF"});
    }
    {
        Bytes bad = good;
        bad[12] = 0x01;  // id of the first chunk
        cases.push_back({"invalid chunk id", bad, QEL_MM_RIFF, "chunks cannot be read"});
    }
    {
        Bytes w = wave64({{"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", pcm16}});
        w[40 + 16] = 23;  // fmt size below the 24 header bytes
        for (int i = 1; i < 8; ++i) w[size_t(40 + 16 + i)] = 0;
        cases.push_back({"wave64 size below 24", w, QEL_MM_WAVE64, "chunks cannot be read"});
    }
    {
        Bytes w = wave64({{"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", pcm16}});
        for (int i = 0; i < 8; ++i) w[size_t(80 + 16 + i)] = 0xFF;  // data size of 2^64 - 1
        cases.push_back({"wave64 huge size", w, QEL_MM_WAVE64, "chunks cannot be read"});
    }
    {
        Bytes w = wave64({{"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", pcm16}});
        w[80 + 17] = 0x10;  // data size past the end
        cases.push_back({"wave64 data past the end", w, QEL_MM_WAVE64, "runs past the end"});
    }
    {
        Bytes w = riff({{"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", pcm16}});
        cases.push_back({"riff read as wave64", w, QEL_MM_WAVE64, "is not a RIFF"});
    }
    {
        // Encoding chunk with a value no scramble exists for.
        Bytes qele(128, 0);
        std::memcpy(qele.data(), "9", 1);
        cases.push_back({"unknown encoding", riff({{"qele", qele}, {"fmt ", fmtPayload(1, 2, 48000, 16)}, {"data", pcm16}}),
                         QEL_MM_RIFF, "encoded"});
    }
    return cases;
}

TEST(DamagedFiles, EachFailsWithOneMessageAndNoData)
{
    qvtest::TempDir dir;
    for (const DamagedCase& c : damagedCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qvtest::writeFile(dir.file("bad"), c.bytes));
        qvtest::clearMessages();
        const ReadResult r = readWave(dir.file("bad"), 1000000, c.kind);
        EXPECT_FALSE(r.gotData);
        EXPECT_EQ(r.frames, 0);
        ASSERT_EQ(qvtest::messages().size(), 1u);
        EXPECT_EQ(qvtest::messages()[0].style & 512, 512);
        EXPECT_NE(qvtest::messages()[0].text.find(c.messagePart), std::string::npos) << qvtest::messages()[0].text;
        EXPECT_NE(qvtest::messages()[0].text.find(dir.file("bad")), std::string::npos);
        // A plain reason, never a request to send a log to support.
        EXPECT_EQ(qvtest::messages()[0].text.find("support"), std::string::npos) << qvtest::messages()[0].text;
    }
}

TEST(DamagedFiles, MissingFileAndFolderAreExplained)
{
    qvtest::TempDir dir;
    struct {
        std::string path;
        const char* part;
    } cases[] = {{dir.file("missing.wav"), "does not seem to exist"}, {dir.path(), "really a directory"}};
    for (const auto& c : cases) {
        qvtest::clearMessages();
        const ReadResult r = readWave(c.path);
        EXPECT_FALSE(r.opened);
        EXPECT_FALSE(r.gotData);
        ASSERT_EQ(qvtest::messages().size(), 1u);
        EXPECT_EQ(qvtest::messages()[0].style, 516);
        EXPECT_NE(qvtest::messages()[0].text.find(c.part), std::string::npos);
    }
}

TEST(DamagedFiles, SpecialFilesAreRefusedWithoutBlocking)
{
    qvtest::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);
    qvtest::clearMessages();
    const ReadResult r = readWave(dir.file("fifo.wav"));
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(qvtest::messages().size(), 1u);
}

TEST(DamagedFiles, TopLevelSizePastTheEndIsPatchedAndStillReads)
{
    qvtest::TempDir dir;
    Bytes pcm16;
    for (int i = 0; i < 4; ++i) put16(pcm16, uint16_t(i * 100));
    ASSERT_TRUE(qvtest::writeFile(dir.file("a.wav"),
                                  riff({{"fmt ", fmtPayload(1, 1, 48000, 16)}, {"data", pcm16}}, 0xFFFFFFF0)));
    qvtest::clearMessages();
    const ReadResult r = readWave(dir.file("a.wav"));
    EXPECT_TRUE(r.gotData);
    EXPECT_EQ(r.frames, 4);
    EXPECT_TRUE(qvtest::messages().empty());
}

// ---------------------------------------------------------------------------
// Encoding chunk and payload scramble

TEST(Encoding, ChunkPayloadGivesValueOrText)
{
    qvtest::TempDir dir;
    Bytes pcm16(4, 0);
    struct {
        const char* payload;
        bool present;
        int value;
        const char* text;
    } cases[] = {{"5", true, 5, ""}, {"abc", true, 0, "abc"}, {nullptr, false, 0, ""}};
    for (const auto& c : cases) {
        std::vector<Chunk> chunks = {{"fmt ", fmtPayload(1, 1, 48000, 16)}};
        if (c.present) {
            Bytes qele(128, 0);
            std::memcpy(qele.data(), c.payload, std::strlen(c.payload));
            chunks.push_back({"qele", qele});
        }
        chunks.push_back({"data", pcm16});
        ASSERT_TRUE(qvtest::writeFile(dir.file("e.wav"), riff(chunks)));
        qelmmFileHandling f(dir.file("e.wav"));
        int value = -1;
        std::string text = "x";
        EXPECT_EQ(f.getEncoding(value, text), c.present);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(f.getEncodingValue(), c.value);
    }
}

TEST(Encoding, EncodeThenDecodeRoundTripsForEveryValue)
{
    qvtest::TempDir dir;
    std::vector<float> samples;
    for (int i = 0; i < 1000; ++i) samples.push_back(std::sin(float(i) * 0.05f) * 0.8f);
    ASSERT_TRUE(qelWriteFloatWave(dir.file("plain.wav"), samples.data(), 500, 2, 48000));
    const Bytes plain = qvtest::readFile(dir.file("plain.wav"));
    for (int value = 1; value <= kQelMaxEncoding; ++value) {
        SCOPED_TRACE(value);
        {
            qelmmFileHandling out(dir.file("enc.wav"), QEL_MM_RIFF, true);
            ASSERT_TRUE(out.setEncoding(value, ""));
            ASSERT_TRUE(out.saveWaveData(samples.data(), 500, 2, 48000));
        }
        const Bytes encoded = qvtest::readFile(dir.file("enc.wav"));
        ASSERT_EQ(encoded.size(), plain.size() + 8 + 128);
        // The stored samples differ from the plain ones...
        const Bytes plainData(plain.end() - 4000, plain.end());
        const Bytes encodedData(encoded.end() - 4000, encoded.end());
        EXPECT_NE(plainData, encodedData);
        // ...and read back exactly.
        std::vector<float> back;
        int channels = 0, rate = 0;
        ASSERT_TRUE(qelReadFloatWave(dir.file("enc.wav"), 100000, back, channels, rate));
        EXPECT_EQ(back, samples);
        qelmmFileHandling in(dir.file("enc.wav"));
        EXPECT_EQ(in.getEncodingValue(), value);
    }
}

TEST(Encoding, ScrambleUndoesItselfAndWorksPieceByPiece)
{
    Bytes original(1000);
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 37 + 11);
    for (int value = 1; value <= kQelMaxEncoding; ++value) {
        Bytes whole = original;
        qelScramblePayload(whole.data(), int64_t(whole.size()), value, 0);
        EXPECT_NE(whole, original);
        Bytes pieces = original;
        for (size_t at = 0; at < pieces.size(); at += 77)
            qelScramblePayload(pieces.data() + at, int64_t(std::min<size_t>(77, pieces.size() - at)), value, at);
        EXPECT_EQ(pieces, whole);
        qelScramblePayload(whole.data(), int64_t(whole.size()), value, 0);
        EXPECT_EQ(whole, original);
    }
    Bytes untouched = original;
    for (int value : {0, -1, 8, 1000}) qelScramblePayload(untouched.data(), int64_t(untouched.size()), value, 0);
    EXPECT_EQ(untouched, original);
}

TEST(Encoding, ScrambleKeyIsPinnedSoStoredFilesKeepReading)
{
    // Encoded files on disk depend on these bytes: the scramble must never change.
    const Bytes key1 = {0xF9, 0x00, 0x0A, 0xD9, 0xCC, 0x20, 0x30, 0x57, 0x9E, 0x7F, 0x37, 0x5E, 0xF5, 0x78, 0x95, 0xCC};
    const Bytes key7 = {0x4F, 0x0E, 0xC6, 0xF2, 0xEE, 0x2F, 0x43, 0xBE, 0x6D, 0xB3, 0x60, 0x7D, 0x0F, 0x71, 0x89, 0xE6};
    Bytes zeros(16, 0);
    qelScramblePayload(zeros.data(), 16, 1, 0);
    EXPECT_EQ(zeros, key1);
    zeros.assign(16, 0);
    qelScramblePayload(zeros.data(), 16, 7, 0);
    EXPECT_EQ(zeros, key7);
}

TEST(Encoding, EncodedFileBuiltByHandDecodes)
{
    qvtest::TempDir dir;
    const std::vector<float> samples = {0.5f, -0.25f, 0.125f, 1.0f};
    Bytes data;
    for (float v : samples) putFloat(data, v);
    const Bytes key1 = {0xF9, 0x00, 0x0A, 0xD9, 0xCC, 0x20, 0x30, 0x57, 0x9E, 0x7F, 0x37, 0x5E, 0xF5, 0x78, 0x95, 0xCC};
    for (size_t i = 0; i < data.size(); ++i) data[i] ^= key1[i];
    Bytes qele(128, 0);
    qele[0] = '1';
    ASSERT_TRUE(qvtest::writeFile(dir.file("e.wav"),
                                  riff({{"fmt ", fmtPayload(3, 1, 48000, 32)}, {"qele", qele}, {"data", data}})));
    const ReadResult r = readWave(dir.file("e.wav"));
    EXPECT_EQ(r.samples, samples);
}

TEST(Encoding, SetEncodingRefusesWhatWouldNotReadBack)
{
    qvtest::TempDir dir;
    qelmmFileHandling out(dir.file("a.wav"), QEL_MM_RIFF, true);
    EXPECT_FALSE(out.setEncoding(8, ""));
    EXPECT_FALSE(out.setEncoding(-1, ""));
    EXPECT_FALSE(out.setEncoding(0, "7up"));
    EXPECT_TRUE(out.setEncoding(0, ""));  // plain: nothing to write
    EXPECT_TRUE(out.setEncoding(0, "note"));
    EXPECT_EQ(out.getEncodingValue(), 0);
    const float s[2] = {0.25f, -0.25f};
    ASSERT_TRUE(out.saveWaveData(s, 1, 2, 48000));
    qelmmFileHandling in(dir.file("a.wav"));
    EXPECT_EQ(in.getEncodingText(), "note");
    int frames = 0;
    std::unique_ptr<float[]> data(in.getWaveData(10, frames));
    ASSERT_TRUE(data);
    EXPECT_EQ(data[0], 0.25f);
}

}  // namespace
