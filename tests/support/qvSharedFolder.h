// A test's own folder for plug-ins whose helper processes use it (as their
// QUOVANE_SHARED_DIR or HOME): made under TMPDIR, removed once no process
// started with it is left (a helper still ending would otherwise make it again
// and fill it with the factory content).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace qvtest {

// TMPDIR/<name> (/tmp/<name> without a usable TMPDIR).
inline std::string temporaryPath(const std::string& name)
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    return ((error ? std::filesystem::path("/tmp") : base) / name).string();
}

// A new folder TMPDIR/<prefix>-XXXXXX (mode 0700); "" when none can be made.
inline std::string makeTemporaryFolder(const std::string& prefix)
{
    std::string pattern = temporaryPath(prefix + "-XXXXXX");
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// True while a process other than this one has an environment variable whose
// value is folder (QUOVANE_SHARED_DIR, HOME).
inline bool sharedFolderInUse(const std::string& folder)
{
    const std::string value = "=" + folder;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    bool used = false;
    while (const dirent* e = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0])) || self == e->d_name) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at = 0; at < text.size() && !used;) {
            const size_t end = std::min(text.find('\0', at), text.size());
            used = end - at > value.size() && text.compare(end - value.size(), value.size(), value) == 0 &&
                   text.find('=', at) == end - value.size();
            at = end + 1;
        }
        if (used) break;
    }
    ::closedir(proc);
    return used;
}

// Waits (bounded: helpers end within seconds of their host's close) until no
// other process uses the folder, then removes it. False when one still does.
inline bool removeSharedFolderOnceUnused(const std::string& folder)
{
    if (folder.empty()) return true;
    bool unused = false;
    for (int round = 0; round < 3000 && !(unused = !sharedFolderInUse(folder)); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return unused;
}

}  // namespace qvtest
