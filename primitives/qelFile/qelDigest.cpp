/*
 * Computes MD5 digests as Base64 text and turns a build date stamp into a form that sorts by date.
 * The text overloads and the file version lead to digestBytes, which runs one MD5 context from
 * start to end and leaves the result to finish. The date functions are independent of the digests.
 */
#include "primitives/qelFile/qelDigest.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelBase64.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelMessage/qelMessage.h"

#include <md5.h>


#include <cstdio>
#include <cstring>
#include <memory>

namespace {
std::string finish(MD5_CTX& context, md5_digest_16* digest)
{
    unsigned char raw[16];
    MD5Final(raw, &context);
    if (digest != nullptr) std::memcpy(digest->bytes, raw, sizeof raw);
    // This encode overload allocates with new[], hence the array form of unique_ptr.
    const std::unique_ptr<char[]> text(qelBase64::encode(raw, sizeof raw));
    return text ? std::string(text.get()) : std::string();
}

std::string digestBytes(const unsigned char* bytes, size_t length, md5_digest_16* digest)
{
    MD5_CTX context;
    std::memset(&context, 0, sizeof context);
    MD5Init(&context);
    if (length > 0) MD5Update(&context, bytes, length);
    return finish(context, digest);
}
}  // namespace

std::string qelMd5OfFile(const std::string& path)
{
    qelFile file(path, qelFile::kRead);
    if (!file.IsOpened()) return std::string();
    size_t size = 0;
    const std::unique_ptr<unsigned char[]> bytes(file.getAsBlock(size));
    // An empty file still gives a block and so the digest of no bytes; "" is left for a failed
    // read.
    return bytes ? digestBytes(bytes.get(), size, nullptr) : std::string();
}

std::string md5(const char* text, md5_digest_16* digest)
{
    // A null text gets the same digest as an empty one.
    const char* t = text ? text : "";
    return digestBytes(reinterpret_cast<const unsigned char*>(t), std::strlen(t), digest);
}

std::string md5(const std::string& text, md5_digest_16* digest) { return md5(text.c_str(), digest); }

// The temporary UTF-8 buffer lives until the call returns, so the bare pointer stays valid.
std::string md5(const wxString& text, md5_digest_16* digest) { return md5(text.utf8_str().data(), digest); }

std::string qelDecodeBuildDate(const char* stamp)
{
    QLOG(QLS_VERBOSE, "__TDATE__ = %s", stamp ? stamp : "");
    char monthName[32] = {0};
    int day = -1, year = -1;
    // Fields that sscanf does not reach keep -1 or an empty name and fail the range check below.
    // "Mar 26 2012" gives month 3 and the result "12.03.26".
    if (stamp != nullptr) std::sscanf(stamp, "%31s %d %d", monthName, &day, &year);
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(monthName, months[i]) == 0) month = i + 1;
    if (day >= 1 && day <= 31 && month > 0 && year >= 2000 && year <= 2099) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d.%02d.%02d", year - 2000, month, day);
        return text;
    }
    char text[256];
    std::snprintf(text, sizeof text, "Could not decode __DATE__ : %s", stamp ? stamp : "");
    QLOG(QLS_BUG, "%s", text);
    qelMessage(516, "%s", text);
    return "Unknown build date";
}

// __DATE__ is the day this source was compiled, so it stays the same when only other sources are
// rebuilt.
std::string getProgramBuildDate() { return qelDecodeBuildDate(__DATE__); }
