// Replays a fuzz corpus (a folder of files, or single files) through the fuzz
// entry point, so every seed runs as an ordinary test without libFuzzer, under
// a time limit per input that only a hang reaches and, outside AddressSanitizer,
// the memory limit.
#include "fuzz/fuzz_limits.h"
#include "tests/support/qvTest.h"

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

char g_current[4096];

void onTimeout(int)
{
    const char text[] = "fuzz replay: input took longer than the time limit: ";
    (void)!::write(2, text, sizeof text - 1);
    (void)!::write(2, g_current, std::strlen(g_current));
    (void)!::write(2, "\n", 1);
    _exit(1);
}

#if defined(__SANITIZE_ADDRESS__)
#define QV_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_REPLAY_ASAN 1
#endif
#endif

void runFile(const std::filesystem::path& path, int& count)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::snprintf(g_current, sizeof g_current, "%s", path.c_str());
    ::alarm(kFuzzReplayTimeoutSeconds);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ::alarm(0);
    ++count;
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGALRM, onTimeout);
#ifndef QV_REPLAY_ASAN
    qvtest::limitAddressSpaceGrowth(size_t(kFuzzRssLimitMb) << 20);
#endif
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& entry : std::filesystem::directory_iterator(p))
                if (entry.is_regular_file()) runFile(entry.path(), count);
        } else {
            runFile(p, count);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return count > 0 ? 0 : 1;
}
