// Odd-sized chunks: the pad byte after them is skipped on reading, also when the
// last chunk of a file ends without it.
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "tests/primitives/qelmmFileHandling/waveBytes.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

using namespace wavebytes;

namespace {

TEST(OddPadding, OddDataReadsWithOrWithoutItsFinalPadByte)
{
    qvtest::TempDir dir;
    const Bytes samples = {128, 255, 0};  // three unsigned 8-bit mono frames
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        bool dropLastByte;
    };
    const Case cases[] = {
        {"data last, padded", {{"fmt ", fmtPayload(1, 1, 8000, 8)}, {"data", samples}}, false},
        {"data last, pad byte missing", {{"fmt ", fmtPayload(1, 1, 8000, 8)}, {"data", samples}}, true},
        {"odd chunks before and after data",
         {{"LIST", Bytes(5, 'x')}, {"fmt ", fmtPayload(1, 1, 8000, 8)}, {"data", samples}, {"junk", Bytes(1, 7)}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = riff(c.chunks);
        if (c.dropLastByte) {
            file.pop_back();
            const uint32_t size = uint32_t(file.size() - 8);
            std::memcpy(&file[4], &size, 4);
        }
        ASSERT_TRUE(qvtest::writeFile(dir.file("odd.wav"), file));
        qvtest::clearMessages();
        qelmmFileHandling f(dir.file("odd.wav"));
        EXPECT_EQ(f.getWaveChannels(), 1);
        int frames = 0;
        float* data = f.getWaveData(1000, frames, QEL_MM_SLOT_DATA);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(frames, 3);
        EXPECT_EQ(data[0], 0.0f);
        EXPECT_EQ(data[1], 127.0f / 128.0f);
        EXPECT_EQ(data[2], -1.0f);
        delete[] data;
        EXPECT_TRUE(qvtest::messages().empty());
    }
}

}  // namespace
