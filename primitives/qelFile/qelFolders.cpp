#include "primitives/qelFile/qelFolders.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelDigest.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelMessage/qelMessage.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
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

// A copy of from in a temporary file beside to (mode 0600, flushed); "" on failure.
std::string copyToTemporary(const std::string& from, const std::string& to)
{
    const int in = qelOpenRegularFile(from, O_RDONLY);
    if (in < 0) return std::string();
    std::string temp = to + ".XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        ::close(in);
        return std::string();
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
    if (!ok) {
        ::unlink(temp.c_str());
        return std::string();
    }
    return temp;
}

bool copyMissingFile(const std::string& from, const std::string& to)
{
    const std::string temp = copyToTemporary(from, to);
    if (temp.empty()) return false;
    // link() refuses an existing name, so a user's own file is never replaced.
    const bool ok = ::link(temp.c_str(), to.c_str()) == 0;
    ::unlink(temp.c_str());
    return ok;
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string folderOf(std::string path)
{
    qelShaveOffToSlash(path);
    return path;
}

// Size and modification time of a regular file: what tells, without reading it,
// that a file is as it was.
struct Stamp {
    long long size = -1;
    long long mtimeNs = -1;
    bool operator==(const Stamp& other) const { return size == other.size && mtimeNs == other.mtimeNs; }
};

Stamp stampOf(const std::string& path)
{
    struct stat st;
    Stamp stamp;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        stamp.size = static_cast<long long>(st.st_size);
        stamp.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return stamp;
}

// One factory file as last offered to the shared folder: its content's digest,
// and the stamps of the shared folder's copy and of the factory file then.
struct ManifestEntry {
    std::string digest;
    Stamp shared;
    Stamp factory;
};
using Manifest = std::map<std::string, ManifestEntry>;

const char* const kManifestName = "factory-files.txt";
const char* const kManifestLockName = ".factory-files.lock";
const char* const kManifestHeader =
    "# The factory files as this folder received them (digest, sizes, times, path).\n"
    "# A file still as received is replaced by a newer version's; keep this file.\n";

// Lines "digest<TAB>size<TAB>mtime<TAB>size<TAB>mtime<TAB>path"; any other line is skipped.
Manifest readManifest(const std::string& path)
{
    Manifest manifest;
    qelFile file(path, qelFile::kRead);
    if (!file.IsOpened() || file.Length() > (16 << 20)) return manifest;
    size_t size = 0;
    const std::unique_ptr<unsigned char[]> bytes(file.getAsBlock(size));
    if (!bytes) return manifest;
    const std::string text(reinterpret_cast<const char*>(bytes.get()), size);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        std::vector<std::string> fields;
        size_t from = 0;
        for (int i = 0; i < 5; ++i) {
            const size_t tab = line.find('\t', from);
            if (tab == std::string::npos) break;
            fields.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        if (fields.size() != 5 || from >= line.size() || fields[0].size() != 24) continue;
        ManifestEntry entry;
        entry.digest = fields[0];
        char* stop = nullptr;
        long long numbers[4];
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            errno = 0;
            numbers[i] = std::strtoll(fields[size_t(i) + 1].c_str(), &stop, 10);
            ok = ok && errno == 0 && stop != fields[size_t(i) + 1].c_str() && *stop == 0;
        }
        if (!ok) continue;
        entry.shared = {numbers[0], numbers[1]};
        entry.factory = {numbers[2], numbers[3]};
        manifest[line.substr(from)] = entry;
    }
    return manifest;
}

bool writeManifest(const std::string& path, const Manifest& manifest)
{
    std::string text = kManifestHeader;
    for (const auto& [name, entry] : manifest)
        text += entry.digest + "\t" + std::to_string(entry.shared.size) + "\t" + std::to_string(entry.shared.mtimeNs) +
                "\t" + std::to_string(entry.factory.size) + "\t" + std::to_string(entry.factory.mtimeNs) + "\t" +
                name + "\n";
    return qelWriteFileAtomically(path, {text.data()}, {text.size()});
}

// The program's own files: the code needs this build's version of them, so a
// changed copy is moved aside rather than kept in use. Every other file (banks,
// impulses, reverbs) is the user's to keep in place.
bool isProgramFile(const std::string& relative)
{
    return relative.rfind("skins/", 0) == 0 || relative.rfind("resources/", 0) == 0 || relative == "userguide.pdf";
}

// "banks/0.bank" -> "banks/0 (new factory).bank".
std::string besideName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? dot : path.size();
    return path.substr(0, at) + " (new factory)" + path.substr(at);
}

// An exclusive hold of the shared folder's factory files among the processes that
// start at once (one helper per plug-in instance). Bounded: without it only
// missing files are copied.
class FactoryLock {
public:
    explicit FactoryLock(const std::string& folder)
    {
        fd = qelOpenRegularFile(folder + "/" + kManifestLockName, O_RDWR | O_CREAT, 0600);
        if (fd < 0) return;
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                held = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            ::usleep(10000);
        }
    }
    ~FactoryLock()
    {
        if (fd >= 0) ::close(fd);
    }
    FactoryLock(const FactoryLock&) = delete;
    FactoryLock& operator=(const FactoryLock&) = delete;
    bool isHeld() const { return held; }

private:
    int fd = -1;
    bool held = false;
};

// Brings the shared folder's factory files up to the factory folder's: a missing
// file is copied; a file still as it was received is replaced by the new one; a
// file the user changed is kept: a program file (skins) moves to kept/<time>/
// and the new one takes its place, any other stays and the new one goes beside
// it as "<name> (new factory).<ext>".
class FactoryUpgrade {
public:
    FactoryUpgrade(const std::string& source, const std::string& target, bool upgrade)
        : source(source), target(target), upgrade(upgrade)
    {
        if (upgrade) manifest = readManifest(target + "/" + kManifestName);
    }

    void walk(const std::string& relative)
    {
        const std::string from = relative.empty() ? source : source + "/" + relative;
        DIR* dir = ::opendir(from.c_str());
        if (dir == nullptr) return;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && !(relative.empty() && (name == kManifestName || name == kManifestLockName)))
                names.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            const std::string path = relative.empty() ? name : relative + "/" + name;
            struct stat st;
            if (::stat((source + "/" + path).c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (makeFolders(target + "/" + path)) walk(path);
            } else if (S_ISREG(st.st_mode)) {
                offer(path);
            }
        }
    }

    void finish()
    {
        if (!upgrade) return;
        if (manifestChanged && !writeManifest(target + "/" + kManifestName, manifest))
            QLOG(QLS_WARNING, "Could not write %s/%s", target.c_str(), kManifestName);
        if (kept.empty() && beside.empty()) return;
        std::string text = "This version came with new factory files.";
        if (!kept.empty())
            text += "\nSkin files you had changed are kept in " + keptFolder + " (" + std::to_string(kept.size()) +
                    " file" + (kept.size() == 1 ? "" : "s") + "); the program uses its own.";
        if (!beside.empty())
            text += "\nFiles of yours are kept as they are; the new factory file is beside each of them, named \"" +
                    besideName(beside.front()) + "\" and the like (" + std::to_string(beside.size()) + " file" +
                    (beside.size() == 1 ? "" : "s") + ").";
        // The notice may come before any window can show it: the folder says it too.
        if (!keptFolder.empty()) {
            const std::string note = text + "\n\nThe files in this folder are yours as they were, each under the "
                                            "path it had in the shared folder.\n";
            qelWriteFileAtomically(keptFolder + "/README.txt", {note.data()}, {note.size()});
        }
        qelShowNotice(QEL_MB_OK | QEL_MB_ICON_INFORMATION, text);
    }

    int copied = 0;

private:
    void offer(const std::string& relative)
    {
        const std::string from = source + "/" + relative;
        const std::string to = target + "/" + relative;
        if (!exists(to)) {
            if (copyMissingFile(from, to)) {
                ++copied;
                QLOG(QLS_VERBOSE, "Copied factory file %s", to.c_str());
                if (upgrade) record(relative, qelMd5OfFile(from));
            } else {
                QLOG(QLS_WARNING, "Could not copy factory file %s", to.c_str());
            }
            return;
        }
        // The folder's top holds the program's own state (options, preferences,
        // the last program, the session log): a factory file there only fills a gap.
        if (!upgrade || (relative.find('/') == std::string::npos && !isProgramFile(relative))) return;
        const auto known = manifest.find(relative);
        const Stamp factoryStamp = stampOf(from);
        if (known != manifest.end() && known->second.factory == factoryStamp && known->second.shared == stampOf(to))
            return;
        const std::string factoryDigest = qelMd5OfFile(from);
        const std::string sharedDigest = qelMd5OfFile(to);
        if (factoryDigest.empty()) return;
        if (sharedDigest == factoryDigest) {
            record(relative, factoryDigest);
            return;
        }
        const bool received = known != manifest.end() && !sharedDigest.empty() && known->second.digest == sharedDigest;
        if (received || isProgramFile(relative)) {
            if (replace(from, relative, !received)) record(relative, factoryDigest);
            return;
        }
        // The user's own version stays in use; the new one is offered beside it.
        const std::string besidePath = besideName(to);
        if (qelMd5OfFile(besidePath) != factoryDigest) {
            const std::string temp = copyToTemporary(from, besidePath);
            if (temp.empty() || ::rename(temp.c_str(), besidePath.c_str()) != 0) {
                if (!temp.empty()) ::unlink(temp.c_str());
                QLOG(QLS_WARNING, "Could not write the new factory file %s", besidePath.c_str());
                return;
            }
            ++copied;
            beside.push_back(relative);
            QLOG(QLS_WARNING, "Kept %s as it is; the new factory file is %s", to.c_str(), besidePath.c_str());
        }
        record(relative, factoryDigest);
    }

    // The factory file takes the shared folder's place; the old one, when kept,
    // is linked into the kept folder first (nothing is removed before it is there).
    // Renamed over rather than through qelReplacingFile: a symbolic link of the
    // user's is replaced and kept as a link, the file it names left alone.
    bool replace(const std::string& from, const std::string& relative, bool keep)
    {
        const std::string to = target + "/" + relative;
        const std::string temp = copyToTemporary(from, to);
        if (temp.empty()) {
            QLOG(QLS_WARNING, "Could not copy factory file %s", to.c_str());
            return false;
        }
        if (keep) {
            if (keptFolder.empty()) keptFolder = newKeptFolder();
            const std::string keptPath = keptFolder + "/" + relative;
            if (keptFolder.empty() || !makeFolders(folderOf(keptPath)) || ::link(to.c_str(), keptPath.c_str()) != 0) {
                ::unlink(temp.c_str());
                QLOG(QLS_WARNING, "Could not keep %s in %s: left as it is", to.c_str(), keptFolder.c_str());
                return false;
            }
            kept.push_back(relative);
            QLOG(QLS_WARNING, "Replaced %s by this version's; yours is kept as %s", to.c_str(), keptPath.c_str());
        }
        if (::rename(temp.c_str(), to.c_str()) != 0) {
            ::unlink(temp.c_str());
            QLOG(QLS_WARNING, "Could not replace %s", to.c_str());
            return false;
        }
        ++copied;
        QLOG(QLS_VERBOSE, "Replaced factory file %s", to.c_str());
        return true;
    }

    void record(const std::string& relative, const std::string& digest)
    {
        if (digest.empty()) return;
        ManifestEntry entry{digest, stampOf(target + "/" + relative), stampOf(source + "/" + relative)};
        ManifestEntry& slot = manifest[relative];
        if (slot.digest == entry.digest && slot.shared == entry.shared && slot.factory == entry.factory) return;
        slot = entry;
        manifestChanged = true;
    }

    // kept/<date_time>, a new folder for each upgrade ("-2" and on after a second
    // one within the same second); "" when none can be made.
    std::string newKeptFolder() const
    {
        const time_t now = ::time(nullptr);
        struct tm local;
        char stamp[32] = "upgrade";
        if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
        if (!makeFolders(target + "/kept")) return std::string();
        for (int n = 1; n < 1000; ++n) {
            const std::string folder = target + "/kept/" + stamp + (n == 1 ? std::string() : "-" + std::to_string(n));
            if (::mkdir(folder.c_str(), 0700) == 0) return folder;
            if (errno != EEXIST) break;
        }
        return std::string();
    }

    std::string source, target;
    bool upgrade;
    Manifest manifest;
    bool manifestChanged = false;
    std::string keptFolder;
    std::vector<std::string> kept, beside;
};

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
    char sourceReal[PATH_MAX], targetReal[PATH_MAX];
    if (::realpath(source.c_str(), sourceReal) != nullptr && ::realpath(target.c_str(), targetReal) != nullptr &&
        std::string(sourceReal) == targetReal)
        return 0;
    const FactoryLock lock(target);
    if (!lock.isHeld()) QLOG(QLS_WARNING, "The factory files of %s are busy: only missing ones are copied", target.c_str());
    FactoryUpgrade upgrade(source, target, lock.isHeld());
    upgrade.walk(std::string());
    upgrade.finish();
    return upgrade.copied;
}
