// Skin image files from outside: only PNG and JPEG by their real signature, every
// chunk or segment inside the file, the header's size within the loader's limit.
#include "tests/primitives/qelBitmap/bitmapTestUtil.h"
#include "tests/support/qvTest.h"

#include "primitives/qelBitmap/qelSharedBitmap.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two digits at a time. The loop stops when the second digit of a pair is the terminator, so
// an odd last digit is dropped.
Bytes fromHex(const char* hex)
{
    Bytes out;
    for (const char* p = hex; p[0] && p[1]; p += 2) out.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

// Overwrites four bytes in place and never grows the vector, so at + 3 must lie inside it. 16000
// is 0x3E80 and becomes 00 00 3E 80.
void put32be(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Keeps the low 16 bits of v. 12000 is 0x2EE0: big-endian stores 2E E0, little-endian E0 2E.
void put16(Bytes& b, size_t at, unsigned v, bool bigEndian)
{
    b[at + (bigEndian ? 0 : 1)] = static_cast<unsigned char>(v >> 8);
    b[at + (bigEndian ? 1 : 0)] = static_cast<unsigned char>(v);
}

// A 6 x 6 image encoded by the toolkit's own PNG or JPEG writer.
Bytes encoded(wxBitmapType type)
{
    qelBitmap b(6, 6);
    bmtest::pattern(b);
    wxImage image = b.cloneToImage();
    if (type == wxBITMAP_TYPE_JPEG) image.ClearAlpha();
    wxMemoryOutputStream out;
    // EXPECT rather than ASSERT, since a fatal gtest assertion needs a function returning void.
    // The PNG and JPEG handlers must be registered before this runs, which the fixture's SetUp
    // does.
    EXPECT_TRUE(image.SaveFile(out, type));
    Bytes bytes(out.GetLength());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Offset of the first PNG chunk of the type (its length field).
size_t pngChunk(const Bytes& png, const char* type)
{
    // Starts behind the 8-byte signature. A chunk is length (4), type (4), data and CRC (4), so
    // the step is 12 + length: from IHDR at 8 with 13 data bytes to 8 + 25 = 33. Callers add 8 to
    // the result to reach the chunk's data.
    for (size_t at = 8; at + 12 <= png.size();) {
        if (std::memcmp(png.data() + at + 4, type, 4) == 0) return at;
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        at += 12 + length;
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// Offset of the first JPEG marker (its 0xFF byte).
size_t jpegMarker(const Bytes& jpeg, unsigned char marker)
{
    // A byte search from behind the SOI marker, not a walk from segment to segment. The first
    // match wins, and the marker's length field then sits at the result + 2.
    for (size_t at = 2; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == marker) return at;
    ADD_FAILURE() << "no marker " << int(marker);
    return 0;
}

// Headers of other image kinds that claim a huge picture and hold a few bytes.
std::vector<std::pair<std::string, Bytes>> otherKinds()
{
    std::vector<std::pair<std::string, Bytes>> kinds;
    const std::string pnm = "P6\n12000 12000\n255\n\x01\x02\x03\x04";  // 23 bytes
    kinds.emplace_back("PNM", Bytes(pnm.begin(), pnm.end()));
    // Claims 16000 * 16000 * 4 = 1,024,000,000 bytes of pixels in a file of 118 bytes. A decoder
    // that allocates from the header before reading the data would ask for all of it.
    Bytes tga(118, 0);  // true colour, 16000 x 16000, 32 bits
    tga[2] = 2;
    put16(tga, 12, 16000, false);
    put16(tga, 14, 16000, false);
    tga[16] = 32;
    kinds.emplace_back("TGA", tga);
    Bytes bmp(64, 0);  // 12000 x 12000, 24 bits
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[10] = 54;
    bmp[14] = 40;
    // BMP sides are four-byte little-endian fields; writing the low half is enough because the
    // vector starts out zeroed.
    put16(bmp, 18, 12000, false);
    put16(bmp, 22, 12000, false);
    bmp[26] = 1;
    bmp[28] = 24;
    kinds.emplace_back("BMP", bmp);
    Bytes pcx(140, 0);  // 12000 x 12000, 8 bits, one plane
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    // PCX stores the last coordinate, not the size: 0 to 11999 is 12000 pixels.
    put16(pcx, 8, 11999, false);
    put16(pcx, 10, 11999, false);
    pcx[65] = 1;
    put16(pcx, 66, 12000, false);
    kinds.emplace_back("PCX", pcx);
    // The 36 bytes that reached the toolkit's GIF decoder and broke its heap.
    kinds.emplace_back("GIF", fromHex("4749463839611000100080000000285078a0c82c0000000010001000000c04abababab00"));
    return kinds;
}

class QelImageFile : public ::testing::Test {
protected:
    void SetUp() override { bmtest::initImageHandlers(); }
    std::string write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(qvtest::writeFile(path, bytes));
        return path;
    }
    // gtest builds a new fixture for each test, so the folder is not shared between tests.
    qvtest::TempDir dir;
};

TEST_F(QelImageFile, PngAndJpegLoadByTheirSignatureWhateverTheName)
{
    const Bytes png = encoded(wxBITMAP_TYPE_PNG), jpeg = encoded(wxBITMAP_TYPE_JPEG);
    int w = 0, h = 0;
    EXPECT_EQ(qelCheckSkinImage(png.data(), png.size(), &w, &h), qelImageKind::kPng);
    // Checks both sides at once: 6 * 10 + 6 = 66.
    EXPECT_EQ(w * 10 + h, 66);
    EXPECT_EQ(qelCheckSkinImage(jpeg.data(), jpeg.size(), &w, &h), qelImageKind::kJpeg);
    EXPECT_EQ(w * 10 + h, 66);
    // Three names times two contents gives six loads, among them JPEG bytes named .png and PNG
    // bytes named .jpg. The content has to decide in each.
    for (const char* name : {"a.png", "a.jpg", "a"}) {
        for (const Bytes* bytes : {&png, &jpeg}) {
            qelBitmap b(wxString(write(name, *bytes)), wxBITMAP_TYPE_ANY);
            EXPECT_TRUE(b.Ok()) << name;
            EXPECT_EQ(b.GetWidth(), 6);
        }
    }
    wxMemoryInputStream stream(jpeg.data(), jpeg.size());
    EXPECT_TRUE(qelBitmap(stream, wxBITMAP_TYPE_PNG).Ok());  // the asked type does not choose the handler
    // A ".zkg" file is a disguised PNG only.
    Bytes disguised = jpeg;
    // Works on a copy, because the bytes are changed in place. The plain JPEG loaded under the
    // other names above, so the refusal below is down to the .zkg route.
    qelZkgByteStage(disguised.data(), disguised.size(), 0);
    EXPECT_FALSE(qelBitmap(wxString(write("a.zkg", disguised)), wxBITMAP_TYPE_ANY).Ok());
}

TEST_F(QelImageFile, EveryOtherKindIsRefusedThroughTheCache)
{
    for (const auto& kind : otherKinds()) {
        SCOPED_TRACE(kind.first);
        EXPECT_EQ(qelCheckSkinImage(kind.second.data(), kind.second.size()), qelImageKind::kRefused);
        // The .png name must not help: the same bytes are refused by the check itself, by the
        // cache and by the image loader.
        const std::string path = write("knob.png", kind.second);
        EXPECT_EQ(qelLoadBitmap(wxString(path)), nullptr);
        wxImage image;
        EXPECT_FALSE(qelLoadSkinImage(wxString(path), image));
        std::remove(path.c_str());
    }
}

TEST_F(QelImageFile, ChunksAndSegmentsThatRunPastTheEndAreRefused)
{
    const Bytes png = encoded(wxBITMAP_TYPE_PNG), jpeg = encoded(wxBITMAP_TYPE_JPEG);
    Bytes hugeIdat = png;  // the IDAT chunk claims 2 GiB
    put32be(hugeIdat, pngChunk(png, "IDAT"), 0x7FFFFFFF);
    Bytes pastEnd = png;  // one byte more than there is
    const size_t idat = pngChunk(png, "IDAT");
    // Size - idat - 12 is the longest data that still fits behind this chunk's own fields, and the
    // 1 goes just beyond it. In a file of 100 bytes with IDAT at 33, 55 fits and 56 does not.
    put32be(pastEnd, idat, uint32_t(png.size() - idat - 12 + 1));
    // Cuts exactly between two chunks, so what remains is whole and the missing IEND is the sole
    // reason to refuse it.
    Bytes noEnd(png.begin(), png.begin() + long(pngChunk(png, "IEND")));
    // Takes three of the four CRC bytes off the last chunk.
    Bytes cutPng(png.begin(), png.begin() + long(png.size() - 3));
    Bytes longSegment = jpeg;  // the quantisation table segment claims 65535 bytes
    put16(longSegment, jpegMarker(jpeg, 0xDB) + 2, 0xFFFF, true);
    Bytes shortSegment = jpeg;  // a length below its own two bytes
    put16(shortSegment, jpegMarker(jpeg, 0xDB) + 2, 1, true);
    // The last two bytes are the EOI marker, FF D9.
    Bytes noEoi(jpeg.begin(), jpeg.end() - 2);
    // This copy already holds one scan, so the 500 appended below make 501. EOI is left off here
    // and added after the last scan.
    Bytes manyScans(jpeg.begin(), jpeg.end() - 2);  // the one scan repeated: 501 scans
    const Bytes scan(jpeg.begin() + long(jpegMarker(jpeg, 0xDA)), jpeg.end() - 2);
    for (int i = 0; i < 500; ++i) manyScans.insert(manyScans.end(), scan.begin(), scan.end());
    manyScans.insert(manyScans.end(), {0xFF, 0xD9});
    // Drops the EOI and one scan, which leaves 500. That count is accepted and 501 is refused, so
    // the two cases pin the limit from both sides.
    Bytes fiveHundred(manyScans.begin(), manyScans.end() - long(scan.size()) - 2);
    fiveHundred.insert(fiveHundred.end(), {0xFF, 0xD9});
    EXPECT_EQ(qelCheckSkinImage(fiveHundred.data(), fiveHundred.size()), qelImageKind::kJpeg);
    Bytes scanWithoutFrame = jpeg;
    // Changing just the marker byte keeps the segment's length valid, so a walk over the segments
    // gets through to the scan and finds that no frame came before it.
    scanWithoutFrame[jpegMarker(jpeg, 0xC0) + 1] = 0xFE;  // the frame header becomes a comment
    const std::pair<const char*, Bytes> cases[] = {
        {"PNG IDAT 0x7FFFFFFF", hugeIdat},
        {"PNG chunk one byte past the end", pastEnd},
        {"PNG without IEND", noEnd},
        {"PNG cut in a chunk", cutPng},
        {"JPEG segment past the end", longSegment},
        {"JPEG segment length 1", shortSegment},
        {"JPEG without EOI", noEoi},
        {"JPEG scan without frame", scanWithoutFrame},
        {"JPEG with 501 scans", manyScans},
        {"PNG signature only", Bytes(png.begin(), png.begin() + 8)},
        {"JPEG SOI only", {0xFF, 0xD8, 0xFF}},
        {"empty", {}},
    };
    // The empty case may pass a null pointer with size 0, since data() of an empty vector need not
    // point anywhere.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(qelCheckSkinImage(c.second.data(), c.second.size()), qelImageKind::kRefused);
        EXPECT_FALSE(qelBitmap(wxString(write("knob.png", c.second)), wxBITMAP_TYPE_ANY).Ok());
    }
}

TEST_F(QelImageFile, HeaderSizesPastTheLimitAreRefusedBeforeDecoding)
{
    const Bytes png = encoded(wxBITMAP_TYPE_PNG), jpeg = encoded(wxBITMAP_TYPE_JPEG);
    struct Case {
        uint32_t width, height;
        bool allowed;
    };
    // Two limits are at work. A side may be at most 65536, so 65537 x 1 is refused despite its few
    // pixels. The area may be at most 8192 * 8192 = 67108864 pixels, which 65536 * 1024 equals
    // exactly and 8193 * 8192 exceeds. A zero side is refused as well.
    const Case cases[] = {{65536, 1024, true},  {65537, 1, false}, {1, 65537, false}, {8192, 8192, true},
                          {8193, 8192, false}, {0, 6, false},     {6, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        Bytes p = png;
        const size_t ihdr = pngChunk(png, "IHDR");
        // IHDR data begins at + 8 with the width, and the height follows at + 12. The chunk's CRC
        // is not recomputed, so the allowed cases rely on the check not comparing it.
        put32be(p, ihdr + 8, c.width);
        put32be(p, ihdr + 12, c.height);
        EXPECT_EQ(qelCheckSkinImage(p.data(), p.size()), c.allowed ? qelImageKind::kPng : qelImageKind::kRefused);
        // put16 would cut 65536 down to 0 and test a different case.
        if (c.width > 65535 || c.height > 65535) continue;  // JPEG sides are 16 bits
        Bytes j = jpeg;
        const size_t sof = jpegMarker(jpeg, 0xC0);
        // The frame header holds marker (2), length (2) and precision (1), then the height before
        // the width, the reverse of PNG.
        put16(j, sof + 5, c.height, true);
        put16(j, sof + 7, c.width, true);
        EXPECT_EQ(qelCheckSkinImage(j.data(), j.size()), c.allowed ? qelImageKind::kJpeg : qelImageKind::kRefused);
    }
}

// The loading happens in a child process, so the memory limit ends with it. Exit code 0 means that
// no file loaded and none brought the process down. Ok() stands left of the || so that each path
// is tried even after one has loaded.
TEST_F(QelImageFile, HostileFilesCommitNoMemoryForTheSizeTheyClaim)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space limit does not work with AddressSanitizer's shadow memory";
#else
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The threadsafe style starts the test program again for the child, so these lines run there
    // too, before the limit is set.
    std::vector<std::string> paths;
    for (const auto& kind : otherKinds()) paths.push_back(write(kind.first + ".png", kind.second));
    Bytes png = encoded(wxBITMAP_TYPE_PNG);  // 16000 x 16000 claimed, 6 x 6 stored
    put32be(png, pngChunk(png, "IHDR") + 8, 16000);
    put32be(png, pngChunk(png, "IHDR") + 12, 16000);
    paths.push_back(write("claims.png", png));
    // A few MiB for the toolkit's own working memory; the claimed pictures need hundreds.
    EXPECT_EXIT(
        {
            qvtest::limitAddressSpaceGrowth((16u << 20));
            bool loaded = false;
            for (const std::string& path : paths) loaded = qelBitmap(wxString(path), wxBITMAP_TYPE_ANY).Ok() || loaded;
            std::_Exit(loaded ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
