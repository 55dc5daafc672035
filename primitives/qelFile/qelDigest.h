// Text digest (MD5 as Base64) and the build date.
#pragma once

#include <wx/string.h>

#include <string>

struct md5_digest_16 {
    unsigned char bytes[16];
};
static_assert(sizeof(md5_digest_16) == 16, "raw MD5 digest");

// Base64 of the MD5 digest of the text's bytes (24 characters ending "=="); the raw
// digest is copied into digest when given.
std::string md5(const char* text, md5_digest_16* digest = nullptr);
std::string md5(const std::string& text, md5_digest_16* digest = nullptr);
// A toolkit text is digested as its UTF-8 bytes.
std::string md5(const wxString& text, md5_digest_16* digest = nullptr);
// The same digest of a regular file's whole content; "" when it cannot be read.
std::string qelMd5OfFile(const std::string& path);

// The build date as "YY.MM.DD", or "Unknown build date" (logged and shown).
std::string getProgramBuildDate();
// Same for a stamp of the form "Mar 26 2012".
std::string qelDecodeBuildDate(const char* stamp);
