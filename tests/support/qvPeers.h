// Debian's VST 2 plug-ins as peers: under CI a missing peer fails the test,
// elsewhere it skips it.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace qvtest {

inline bool peerInstalled(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline bool underCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

}  // namespace qvtest

#define QV_REQUIRE_PEER(path)                                                 \
    do {                                                                      \
        if (!qvtest::peerInstalled(path)) {                                   \
            if (qvtest::underCi()) FAIL() << "peer missing under CI: " << (path); \
            GTEST_SKIP() << "peer not installed: " << (path);                 \
        }                                                                     \
    } while (0)
