#include "primitives/qelFile/qelFolders.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelMessage/qelMessage.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

std::string g_binaryDirectory;
std::string g_binaryDirectorySame;
std::string g_sharedDirectory;
std::string g_resourceDirectory;
std::string g_userLocalData;

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

void dropTrailingSeparator(std::string& path)
{
    if (!path.empty() && isSeparator(path.back())) path.pop_back();
}

std::string withSubFolder(std::string base, const std::string& subFolder)
{
    if (!subFolder.empty()) {
        if (!isSeparator(subFolder[0])) base += "/";
        base += subFolder;
    }
    dropTrailingSeparator(base);
    return base;
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0) return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

std::string dataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;  // relative values are invalid by the XDG rules
    return homeFolder() + "/.local/share";
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with mode 0700 for every folder it makes.
bool makeFolders(const std::string& path)
{
    if (path.empty()) return false;
    if (isDirectory(path)) return true;
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return isDirectory(path);
}

bool copyMissingFile(const std::string& from, const std::string& to)
{
    const int in = qelOpenRegularFile(from, O_RDONLY);
    if (in < 0) return false;
    std::string temp = to + ".XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = qelWriteAll(out, buffer, static_cast<size_t>(got));
        if (!ok) break;
    }
    ok = ok && ::fchmod(out, 0600) == 0 && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    ::close(in);
    // link() refuses an existing name, so a user's own file is never replaced.
    ok = ok && ::link(temp.c_str(), to.c_str()) == 0;
    ::unlink(temp.c_str());
    return ok;
}

int copyTree(const std::string& source, const std::string& target)
{
    DIR* dir = ::opendir(source.c_str());
    if (dir == nullptr) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    int copied = 0;
    for (const std::string& name : names) {
        const std::string from = source + "/" + name;
        const std::string to = target + "/" + name;
        struct stat st;
        if (::stat(from.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (makeFolders(to)) copied += copyTree(from, to);
        } else if (S_ISREG(st.st_mode) && ::access(to.c_str(), F_OK) != 0) {
            if (copyMissingFile(from, to)) {
                ++copied;
                QLOG(QLS_VERBOSE, "Copied factory file %s", to.c_str());
            } else {
                QLOG(QLS_WARNING, "Could not copy factory file %s", to.c_str());
            }
        }
    }
    return copied;
}

}  // namespace

void qelShaveOffToSlash(std::string& path)
{
    while (!path.empty()) {
        const char last = path.back();
        path.pop_back();
        if (isSeparator(last)) break;
    }
}

std::string qelSetupBinaryRoot()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&qelSetupBinaryRoot), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == 0)
        return std::string();
    char resolved[PATH_MAX];
    std::string image;
    if (::realpath(info.dli_fname, resolved) != nullptr && std::string(info.dli_fname).find('/') != std::string::npos)
        image = resolved;
    else if (::realpath("/proc/self/exe", resolved) != nullptr)  // the executable itself, named without a path
        image = resolved;
    else
        return std::string();
    qelShaveOffToSlash(image);
    g_binaryDirectory = image;
    g_binaryDirectorySame = image;
    qelShaveOffToSlash(g_binaryDirectorySame);
    QLOG(QLS_VERBOSE, "Binary root is %s", g_binaryDirectory.c_str());
    return g_binaryDirectory;
}

std::string qelFindNearBinaryRoot(const std::string& name, std::initializer_list<const char*> folders)
{
    if (g_binaryDirectory.empty() || folders.size() == 0) return std::string();
    std::string first;
    for (const char* folder : folders) {
        const std::string candidate = withSubFolder(withSubFolder(g_binaryDirectory, folder), name);
        if (first.empty()) first = candidate;
        char resolved[PATH_MAX];
        if (::access(candidate.c_str(), F_OK) == 0 && ::realpath(candidate.c_str(), resolved) != nullptr) return resolved;
    }
    return first;
}

namespace {

// The folders the factory content is looked for in, in order. Only an installed
// layout looks above the binary: a program in P/bin or a plug-in in P/lib/vst.
// Anything else (a test program deep in a build tree, a plug-in copied alone into
// ~/.vst) finds its factory content beside itself or none.
std::vector<std::string> factoryPlaces()
{
    const auto endsWith = [](const std::string& text, const std::string& tail) {
        return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
               text[text.size() - tail.size() - 1] == '/';
    };
    std::vector<const char*> folders{""};
    if (endsWith(g_binaryDirectory, "bin")) folders.push_back("..");
    if (endsWith(g_binaryDirectory, "lib/vst")) folders.push_back("../..");
    std::vector<std::string> places;
    if (g_binaryDirectory.empty()) return places;
    for (const char* folder : folders) {
        std::string place = g_binaryDirectory;
        for (const char* up = folder; *up == '.'; up += up[2] == '/' ? 3 : 2) qelShaveOffToSlash(place);
        places.push_back(withSubFolder(place, "share/quovane"));
    }
    return places;
}

}  // namespace

std::string qelFactoryFolder()
{
    const std::vector<std::string> places = factoryPlaces();
    for (const std::string& place : places) {
        char resolved[PATH_MAX];
        if (::access(place.c_str(), F_OK) == 0 && ::realpath(place.c_str(), resolved) != nullptr) return resolved;
    }
    return places.empty() ? std::string() : places.front();
}

std::string qelMissingFactoryData(std::initializer_list<const char*> files)
{
    std::string missing;
    for (const char* file : files)
        if (::access(withSubFolder(g_resourceDirectory, file).c_str(), F_OK) != 0)
            missing += std::string(missing.empty() ? "" : ", ") + file;
    if (missing.empty()) return missing;
    std::string text = "Missing: " + missing + "\nLooked in the shared folder " + g_resourceDirectory +
                       "\nand for the factory content in ";
    const std::vector<std::string> places = factoryPlaces();
    for (size_t i = 0; i < places.size(); ++i) text += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + places[i];
    if (places.empty()) text += "no folder (the program's own folder is unknown)";
    return text;
}

std::string qelSetupSharedRoot(const std::string& product, const std::string& maker)
{
    const char* forced = std::getenv("QUOVANE_SHARED_DIR");
    std::string root = forced != nullptr && forced[0] != 0 ? std::string(forced) : dataHome() + "/" + maker + "/" + product;
    dropTrailingSeparator(root);
    g_sharedDirectory = root;
    if (!makeFolders(root)) {
        qelMessage(516, "Could not find directory \"%s\"\n%s may not be installed properly.", root.c_str(),
                   product.c_str());
        return g_sharedDirectory;
    }
    const std::string factory = qelFactoryFolder();
    if (!factory.empty() && isDirectory(factory))
        qelCopyFactoryContent(factory, root);
    else
        QLOG(QLS_WARNING, "No factory content in %s", factory.c_str());
    QLOG(QLS_VERBOSE, "Shared root is %s", root.c_str());
    return g_sharedDirectory;
}

std::string qelSetupResourceRootShared(const std::string& subFolder)
{
    if (g_sharedDirectory.empty()) return std::string();
    g_resourceDirectory = withSubFolder(g_sharedDirectory, subFolder);
    return g_resourceDirectory;
}

std::string qelSetupResourceRootLocal(const std::string& subFolder)
{
    if (g_binaryDirectory.empty()) return std::string();
    g_resourceDirectory = withSubFolder(qelFactoryFolder(), subFolder);
    return g_resourceDirectory;
}

std::string qelDirectoryUserLocal(const std::string& subFolder)
{
    g_userLocalData = withSubFolder(dataHome(), subFolder);
    return g_userLocalData;
}

int qelCopyFactoryContent(const std::string& source, const std::string& target)
{
    if (!isDirectory(source) || !makeFolders(target)) return 0;
    return copyTree(source, target);
}
