/*
 * Checks Base64 conversion and MD5 digests against known values. The vector and string forms are
 * tested beside the raw-pointer forms, whose results belong to the caller and are freed as arrays.
 * Digests come back as Base64 text too, so 16 bytes have the same 24-character shape in both
 * halves. The build-date test counts recorded messages, which are shared state and have to be
 * cleared before the call under test.
 */
#include "primitives/qelFile/qelBase64.h"
#include "primitives/qelFile/qelDigest.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <regex>

namespace {

TEST(Base64, KnownTextsEncodeAndDecode)
{
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="}};
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(qelBase64::encode(bytes), c.text);
        EXPECT_EQ(qelBase64::decode(c.text), bytes) << c.text;
    }
    // Sixteen bytes are five groups of three and one byte over: 5 * 4 characters plus a padded
    // group of 4 make 24, ending in two pads.
    std::vector<unsigned char> sixteen(16);
    for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<unsigned char>(i);
    const std::string text = qelBase64::encode(sixteen);
    EXPECT_EQ(text.size(), 24u);
    EXPECT_EQ(text.substr(22), "==");

    std::unique_ptr<char[]> empty(qelBase64::encode(sixteen.data(), 0));
    EXPECT_STREQ(empty.get(), "");
}

TEST(Base64, DecodingSkipsPaddingAndBreaks)
{
    struct Case {
        const char* text;
        std::vector<unsigned char> bytes;
    };
    // Missing padding is no error. Two characters carry 12 bits, enough for one byte; a lone "Y"
    // carries 6 and yields nothing.
    const Case cases[] = {{"YQ==", {0x61}}, {"YQ", {0x61}},         {"Y", {}},
                          {"YW\nJj", {'a', 'b', 'c'}}, {" Y W J j ", {'a', 'b', 'c'}}, {"====", {}}};
    for (const Case& c : cases) EXPECT_EQ(qelBase64::decode(std::string(c.text)), c.bytes) << c.text;

    // An empty text still gives a block to free and resets the length from 99 to 0, while a null
    // text gives null.
    size_t length = 99;
    std::unique_ptr<unsigned char[]> block(qelBase64::decode("", length));
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(qelBase64::decode(static_cast<const char*>(nullptr)), nullptr);

    // The text holds six bytes but the last argument allows one, so the second byte must keep its
    // fill.
    unsigned char small[2] = {0xAA, 0xAA};
    EXPECT_EQ(qelBase64::decode("YWJjZGVm", small, 1), 1u);
    EXPECT_EQ(small[1], 0xAA);
}

TEST(Base64, RandomDataOfEveryLengthRoundTrips)
{
    std::mt19937 random(1234);
    for (size_t length = 0; length <= 64; ++length) {
        std::vector<unsigned char> bytes(length);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        const std::string text = qelBase64::encode(bytes);
        EXPECT_EQ(text.size(), 4 * ((length + 2) / 3));
        EXPECT_EQ(qelBase64::decode(text), bytes) << length;

        std::unique_ptr<char[]> terminated(qelBase64::encode(bytes.data(), length));
        EXPECT_EQ(std::string(terminated.get()), text);
        // This form reports no length, so the comparison relies on the length already known here.
        std::unique_ptr<unsigned char[]> block(qelBase64::decode(terminated.get()));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), block.get()));
    }
}

TEST(Digest, Md5MatchesTheReferenceValues)
{
    struct Case {
        const char* text;
        const char* base64;
        unsigned char raw[16];
    };
    const Case cases[] = {
        {"", "1B2M2Y8AsgTpgAmY7PhCfg==",
         {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e}},
        {"abc", "kAFQmDzST7DWlj99KOF/cg==",
         {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72}},
    };
    for (const Case& c : cases) {
        // One call delivers the digest twice: as Base64 in the result and as raw bytes through the
        // pointer, which other callers leave out.
        md5_digest_16 digest{};
        EXPECT_EQ(md5(c.text, &digest), c.base64);
        EXPECT_EQ(std::vector<unsigned char>(digest.bytes, digest.bytes + 16),
                  std::vector<unsigned char>(c.raw, c.raw + 16));
        EXPECT_EQ(md5(wxString(c.text)), c.base64);
        EXPECT_EQ(md5(std::string(c.text)), c.base64);
    }
    const std::string digest = md5("PortAudio V19 | Device one | Device two");
    EXPECT_EQ(digest.size(), 24u);
    EXPECT_EQ(digest.substr(22), "==");
}

TEST(Digest, BuildDateStampsDecodeOrComplainOnce)
{
    struct Case {
        const char* stamp;
        const char* date;
    };
    // __DATE__ pads a one-digit day with a second space, but a single space is accepted too. The
    // result runs year, month, day, so "Dec  7 2026" becomes "26.12.07".
    const Case good[] = {{"Mar 26 2012", "12.03.26"}, {"Dec  7 2026", "26.12.07"}, {"Jan 1 2000", "00.01.01"}};
    qvtest::clearMessages();
    for (const Case& c : good) EXPECT_EQ(qelDecodeBuildDate(c.stamp), c.date);
    EXPECT_TRUE(qvtest::messages().empty());
    EXPECT_TRUE(std::regex_match(getProgramBuildDate(), std::regex("\\d\\d\\.\\d\\d\\.\\d\\d")));

    for (const char* bad : {"mar 26 2012", "Mar 2012", "", "Foo 1 2012"}) {
        qvtest::clearMessages();
        EXPECT_EQ(qelDecodeBuildDate(bad), "Unknown build date") << bad;
        ASSERT_EQ(qvtest::messages().size(), 1u);
        EXPECT_EQ(qvtest::messages()[0].style, 516);
        EXPECT_EQ(qvtest::messages()[0].text, std::string("Could not decode __DATE__ : ") + bad);
    }
}

}  // namespace
