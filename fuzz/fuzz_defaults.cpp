// Puts the fuzz limits in front of the command line of every libFuzzer target, so
// a plain run uses them and a flag given by hand still overrides them.
#include "fuzz/fuzz_limits.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<std::string> flags = {
        "-timeout=" + std::to_string(kFuzzTimeoutSeconds),
        "-rss_limit_mb=" + std::to_string(kFuzzRssLimitMb),
        "-malloc_limit_mb=" + std::to_string(kFuzzMallocLimitMb),
    };
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + 1);
    for (std::string& flag : flags) arguments.push_back(flag.data());
    arguments.insert(arguments.end(), *argv + 1, *argv + *argc);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
    return 0;
}
