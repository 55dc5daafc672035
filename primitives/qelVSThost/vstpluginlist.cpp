/*
 * Keeps the list of installed plug-ins in step with the .so files below the search folders. A scan
 * walks the folders into a list of paths, compares their checksum with the stored one, and on a
 * difference keeps the known records and hands the new paths to the query function in one batch.
 * Two text files carry the state between runs, one for the folders and one for the records, read
 * through a bounded reader. A scan compares against the list and checksum in memory, so loadPaths
 * and loadPluginListFromDisk have to run first for it to be incremental.
 */
#include "primitives/qelVSThost/vstpluginlist.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelVSThost/vstscanhelper.h"
#include "primitives/qelTextFile/qelTextFile.h"

#include <wx/filefn.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

namespace {

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

wxString fromUtf8(const std::string& s) { return wxString::FromUTF8(s.c_str(), s.size()); }

// The cast to unsigned matters: where char is signed, the bytes of a multi-byte UTF-8 character
// are negative and would pass the "below 0x20" test, so accented names would be refused.
bool hasControlCharacter(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A text stored on one list line. A plug-in's name comes from a C string, so a
// NUL ends it: what follows is whatever the plug-in left in its buffer. Other
// control characters would break the line and become blanks.
wxString oneLine(const wxString& s)
{
    wxString out(s);
    // The cut comes before the blanking, because a NUL is itself below 0x20 and would otherwise
    // become a blank with the leftover text kept. A tab stays one character wide: "A\tB" gives "A
    // B".
    const size_t nul = out.find(wxUniChar(0));
    if (nul != wxString::npos) out.erase(nul);
    for (auto it = out.begin(); it != out.end(); ++it)
        if (*it < 0x20 || *it == 0x7f) *it = ' ';
    return out;
}

// No file has a path with a NUL in it, and cutting one would name another file.
bool holdsNul(const wxString& s) { return s.find(wxUniChar(0)) != wxString::npos; }

// The number of a numbered key ("12" or the "12" of "12_id"): up to nine digits;
// -1 for anything else.
long keyNumber(const wxString& digits)
{
    // Nine digits end at 999999999, which fits a 32-bit long, so the sum below cannot overflow.
    // Leading zeros are accepted, so "007" and "7" both give 7 and callers must deal with two
    // spellings of one number.
    if (digits.empty() || digits.length() > 9) return -1;
    long n = 0;
    for (const wxUniChar c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + static_cast<long>(c.GetValue() - '0');
    }
    return n;
}

bool isSectionHeader(const wxString& line)
{
    wxString stripped = line;
    stripped.Trim(true).Trim(false);
    return stripped.StartsWith("[") && stripped.EndsWith("]");
}

// The spelling is kept beside the number because savePaths has to address the very key that stands
// in the file, and "03" is not the same key as "3".
struct NumberedEntry {
    long number;
    wxString key;    // as written: "3", "03"
    wxString value;  // without its quotes
};

// The numbered entries of the paths file's section, in file order.
std::vector<NumberedEntry> numberedLines(const qelTextFile& file)
{
    std::vector<NumberedEntry> entries;
    bool inSection = false;
    wxString key, value;
    for (size_t i = 0; i < file.GetLineCount(); ++i) {
        // A header switches the section on or off for the lines after it, so numbered keys before
        // the first header or in another section are ignored. Case does not matter: "[paths]"
        // counts too.
        if (isSectionHeader(file.GetLine(i))) {
            wxString header = file.GetLine(i);
            inSection = header.Trim(true).Trim(false).IsSameAs("[Paths]", false);
            continue;
        }
        if (!inSection || !file.extractValuePair(i, key, value)) continue;
        const long n = keyNumber(key);
        if (n < 0) continue;
        // The closing quote goes first. A value that is a single quote mark is then empty and the
        // second test fails, so nothing is removed twice.
        if (value.EndsWith("\"")) value.RemoveLast();
        if (value.StartsWith("\"")) value.erase(0, 1);
        entries.push_back({n, key, value});
    }
    return entries;
}

// number -> folder, the first non-empty one of each number.
std::map<long, wxString> numberedPaths(const qelTextFile& file)
{
    std::map<long, wxString> paths;
    for (const NumberedEntry& entry : numberedLines(file))
        if (!entry.value.empty()) paths.emplace(entry.number, entry.value);
    return paths;
}

// Reads at most maxBytes of the list file into file: a longer file is read up to
// the last line end within the bound, and that is logged.
bool openBounded(qelTextFile& file, const wxString& path, size_t maxBytes, size_t maxLines)
{
    const std::string native = utf8(path);
    FILE* in = std::fopen(native.c_str(), "rb");
    if (in == nullptr) return false;
    long length = -1;
    // The length stays -1 when seeking or telling fails, for instance on something that is not a
    // regular file, and the function then answers false instead of using it as a size.
    if (std::fseek(in, 0, SEEK_END) == 0) length = std::ftell(in);
    std::rewind(in);
    if (length < 0) {
        std::fclose(in);
        return false;
    }
    // One byte more than allowed is asked for, so that a longer file can be told from one that
    // fits exactly: got exceeds maxBytes only when there is more. The buffer is never larger than
    // that, whatever the file's length.
    std::string bytes(std::min(static_cast<size_t>(length), maxBytes + 1), '\0');
    const size_t got = bytes.empty() ? 0 : std::fread(&bytes[0], 1, bytes.size(), in);
    std::fclose(in);
    bytes.resize(got);
    // 8-bit files (no UTF-16 or UTF-32 mark) are also cut after maxLines lines.
    const bool wide = got >= 2 && ((bytes[0] == '\xff' && bytes[1] == '\xfe') ||
                                   (bytes[0] == '\xfe' && bytes[1] == '\xff') ||
                                   (got >= 4 && bytes[0] == 0 && bytes[1] == 0));
    size_t end = std::min(got, maxBytes);
    if (!wide) {
        size_t lines = 0;
        // The cut falls just after the line end that completes line maxLines. A file with exactly
        // that many lines ends there as well, so end equals got and no warning is logged.
        for (size_t i = 0; i < end; ++i)
            if (bytes[i] == '\n' && ++lines == maxLines) {
                end = i + 1;
                break;
            }
    }
    if (end < got) {
        if (!wide) {
            // Backs up to a whole line, so that half a path or number is not taken for a complete
            // one. With maxBytes 10 and the last line end at offset 6, end becomes 7. After a cut
            // by line count the byte at end - 1 is already a line end and end stays put. Without a
            // line end in the bound nothing is read.
            const size_t lastEnd = bytes.rfind('\n', end - 1);
            end = lastEnd == std::string::npos ? 0 : lastEnd + 1;
        }
        QLOG(QLS_WARNING, "%s is longer than a list needs; only its first %zu bytes are read", native.c_str(), end);
    }
    return file.OnReadContent(bytes.data(), end, nullptr);
}

bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

using FolderSet = std::set<std::pair<dev_t, ino_t>>;

// Appends the matching files below folder and calls itself for sub-folders. prefix is the text put
// before each name; it differs from folder only at the top, where findDirs has removed a trailing
// separator.
void walk(const std::string& folder, const std::string& prefix, const std::string& suffix, FolderSet& seen,
          wxArrayString& found)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // stat follows links, so a folder reached by two routes has the same device and inode number
    // both times. This is what ends the recursion when a link points back to a parent.
    if (!seen.insert({st.st_dev, st.st_ino}).second) {
        QLOG(QLS_VERBOSE, "Folder %s was walked already", folder.c_str());
        return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    // The names are collected and the directory closed before any descent, so a deep tree does not
    // hold one open directory per level. readdir gives no fixed order; sorting makes the list come
    // out the same on each run.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string full = prefix + "/" + name;
        // The whole path is tested, so a control character in the search folder's own name rules
        // out everything below it. Such a path would be changed by oneLine when stored and no
        // longer name the file.
        if (hasControlCharacter(full)) {
            QLOG(QLS_WARNING, "Skipped a file whose name holds control characters in %s", folder.c_str());
            continue;
        }
        struct stat entrySt;
        if (::stat(full.c_str(), &entrySt) != 0) continue;  // dangling link
        if (S_ISDIR(entrySt.st_mode))
            walk(full, full, suffix, seen, found);
        else if (S_ISREG(entrySt.st_mode) && endsWith(name, suffix))
            found.Add(fromUtf8(full));
    }
}

// First value of each key (text before the first '=', trimmed) whose value is not
// empty; the same answer as asking the file key by key, in one pass.
std::map<wxString, wxString> firstValues(const qelTextFile& file)
{
    std::map<wxString, wxString> values;
    wxString key, value;
    // emplace does nothing when the key is present, so the first occurrence wins over later
    // duplicates. A single pass matters for a list of thousands of records with four keys each.
    for (size_t i = 0; i < file.GetLineCount(); ++i)
        if (file.extractValuePair(i, key, value)) values.emplace(key, value);
    return values;
}

wxString valueOf(const std::map<wxString, wxString>& values, const wxString& key, const wxString& fallback)
{
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

// Only A to Z are folded, by adding 32, so the result does not depend on the locale. Letters
// outside ASCII have to match exactly.
bool sameIgnoringAsciiCase(const wxString& a, const wxString& b)
{
    if (a.length() != b.length()) return false;
    for (size_t i = 0; i < a.length(); ++i) {
        wxUniChar x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = x.GetValue() + 32;
        if (y >= 'A' && y <= 'Z') y = y.GetValue() + 32;
        if (x != y) return false;
    }
    return true;
}

void clearRecord(VST_METAINFO& out)
{
    out.id = 0;
    out.name.clear();
    out.path.clear();
}

}  // namespace

int qelOurAtol(const wxString& s)
{
    // The sum is unsigned because wrapping is defined there, while signed overflow is not. This is
    // the counterpart of the %u in savePluginListToDisk: id -2 is stored as 4294967294 and comes
    // back as -2.
    uint32_t value = 0;
    for (const wxUniChar c : s) {
        if (c < '0' || c > '9') break;
        value = value * 10u + static_cast<uint32_t>(c.GetValue() - '0');
    }
    return static_cast<int32_t>(value);
}

int findDirs(const wxString& folder, wxArrayString* found, const wxString& suffix)
{
    if (found == nullptr) return 0;
    std::string prefix = utf8(folder);
    // Without this, "/a/" would give "/a//x.so", a different text from the "/a/x.so" that "/a"
    // gives, and the file would not match its record. For "/" the prefix becomes empty and walk
    // adds the slash again, while the untouched folder is still what gets opened.
    if (!prefix.empty() && (prefix.back() == '/' || prefix.back() == '\\')) prefix.pop_back();
    // The set is new for each call, so "walked once" holds within one search folder and not across
    // several.
    FolderSet seen;
    walk(utf8(folder), prefix, utf8(suffix), seen, *found);
    return static_cast<int>(found->GetCount());
}

std::vector<wxString> defaultVstFolders()
{
    std::vector<wxString> folders;
    const char* vstPath = std::getenv("VST_PATH");
    if (vstPath != nullptr && *vstPath != '\0') {
        wxString rest = wxString::FromUTF8(vstPath);
        // Without a colon, BeforeFirst gives the whole rest and AfterFirst an empty text, which
        // ends the loop. Empty parts are dropped: "/a::/b" gives "/a" and "/b". Once the variable
        // is set, the usual folders below are not added.
        while (!rest.empty()) {
            const wxString part = rest.BeforeFirst(':');
            rest = rest.AfterFirst(':');
            if (!part.empty()) folders.push_back(part);
        }
        return folders;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        const wxString h = wxString::FromUTF8(home);
        folders.push_back(h + "/.vst");
        folders.push_back(h + "/.lxvst");
    }
    for (const char* f : {"/usr/local/lib/vst", "/usr/local/lib/lxvst", "/usr/lib/vst", "/usr/lib/lxvst"})
        folders.emplace_back(f);
    return folders;
}

// Example: "/a" gives 0 x 47 + 1 x 97 = 97, and "/ab" gives 97 + 2 x 98 = 293. The first byte
// never counts, and the order of the paths makes no difference. Only the path texts enter the sum,
// not the files' contents or times. The cast to signed char fixes the sign on every platform: byte
// 0xC3 counts as -61. The result is stored in the list file, so changing the formula makes stored
// checksums stop matching.
int32_t vstPathsChecksum(const wxArrayString& paths)
{
    uint32_t sum = 0;
    for (const wxString& path : paths) {
        const std::string bytes = utf8(path);
        for (size_t j = 0; j < bytes.size(); ++j)
            sum += static_cast<uint32_t>(j) * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[j])));
    }
    return static_cast<int32_t>(sum);
}

VSTpluginList::VSTpluginList() : queryFunction(VSTScanRunner()) {}
VSTpluginList::~VSTpluginList() = default;

wxString VSTpluginList::pathsFilePath() { return fromUtf8(g_sharedDirectory) + "/vst_paths.ini"; }

wxString VSTpluginList::pluginsFilePath() { return fromUtf8(g_sharedDirectory) + "/vst_plugins.ini"; }

void VSTpluginList::loadPaths()
{
    QSCOPE("loadPaths");
    // Cleared before the file is tried, so a missing or unreadable file leaves no folders rather
    // than the previous ones. The byte bound also serves as the line bound: a counted line takes
    // at least one byte, so the line count never cuts first.
    searchPaths.clear();
    qelTextFile file;
    if (!wxFileExists(pathsFilePath()) || !openBounded(file, pathsFilePath(), kMaxPathsFileBytes, kMaxPathsFileBytes))
        return;
    // Every numbered folder in number order, whatever numbers are missing.
    for (const auto& entry : numberedPaths(file)) {
        if (static_cast<int>(searchPaths.size()) == kMaxStoredPaths) {
            QLOG(QLS_WARNING, "vst_paths.ini holds more than %d folders; the rest are not read", kMaxStoredPaths);
            break;
        }
        // Gaps close here: folders under 2 and 5 become entries 0 and 1, and savePaths writes them
        // back under those numbers.
        searchPaths.push_back(entry.second);
    }
}

void VSTpluginList::savePaths()
{
    QSCOPE("savePaths");
    const wxString path = pathsFilePath();
    qelTextFile file;
    // An existing file is opened and edited entry by entry rather than rewritten. Open is tried
    // once more if Create fails, and only when both fail is the save given up.
    if (!wxFileExists(path) || !file.Open(path)) {
        QLOG(QLS_WARNING, "Could not open %s. Will try to create", utf8(path).c_str());
        if (!file.Create(path) && !file.Open(path)) {
            QLOG(QLS_ERROR, "Could not create %s", utf8(path).c_str());
            return;
        }
    }
    // Filtered into a list of its own first, so that a skipped folder leaves no hole in the
    // numbering. The limit counts the folders kept, not the ones looked at.
    std::vector<wxString> folders;
    for (const wxString& folder : searchPaths) {
        if (static_cast<int>(folders.size()) == kMaxStoredPaths) break;
        if (holdsNul(folder))
            QLOG(QLS_WARNING, "A search folder holding a NUL character is not stored");
        else
            folders.push_back(folder);
    }
    // All 16 slots are visited, not just the used ones. With two folders, 0 and 1 get their text,
    // and 2 to 15 are passed empty with the last argument true, so that a longer earlier list does
    // not linger.
    for (int n = 0; n < kMaxStoredPaths; ++n) {
        const bool set = n < static_cast<int>(folders.size());
        if (!file.writeIniEntry("Paths", wxString::Format("%d", n), set ? oneLine(folders[n]) : wxString(), !set))
            QLOG(QLS_ERROR, "Could not write %s", utf8(path).c_str());
    }
    // Other numbered keys (beyond 15, or "01") would come back on the next read.
    for (const NumberedEntry& entry : numberedLines(file)) {
        // Keeps just the entries written above under their plain spelling. With two folders "1"
        // stays, while "01" and "20" go. The entries are a copy taken before the loop, so the
        // writes to file do not disturb the iteration.
        if (entry.number < static_cast<long>(folders.size()) && entry.key == wxString::Format("%ld", entry.number))
            continue;
        if (!file.writeIniEntry("Paths", entry.key, wxString(), true))
            QLOG(QLS_ERROR, "Could not write %s", utf8(path).c_str());
    }
}

int VSTpluginList::loadPluginListFromDisk()
{
    QSCOPE("loadPluginListFromDisk");
    plugins.clear();
    checksum = 0;
    qelTextFile file;
    if (!wxFileExists(pluginsFilePath()) ||
        !openBounded(file, pluginsFilePath(), kMaxListFileBytes, 4 * static_cast<size_t>(kMaxListedPlugins) + 16))
        return -1;
    // The line bound above allows four lines per record, 80000 in all, and 16 more for the CRC and
    // Version lines. Those two are saved last, so a file that was cut short lacks them and falls
    // back to version 0 and checksum 0.
    const std::map<wxString, wxString> values = firstValues(file);
    const int version = qelOurAtol(valueOf(values, "Version", "0"));
    // Another version is only reported; the records are read all the same and the caller gets the
    // number to decide with.
    if (version != kFormatVersion) {
        QLOG(QLS_WARNING, "Plug-in list has version %d", version);
        OnOutdatedList();
    }
    // Every numbered record in number order, whatever numbers are missing: the
    // record's number as written ("7", "007") leads its other keys.
    std::map<long, wxString> numbers;
    // values is sorted as text, where "10_id" comes before "2_id", so the prefixes are sorted
    // again by number. If "007_id" and "7_id" both exist, "007" comes first in text order and is
    // the one kept. A record without an id line is not found at all.
    for (const auto& entry : values) {
        if (!entry.first.EndsWith("_id")) continue;
        const wxString prefix = entry.first.Left(entry.first.length() - 3);
        const long n = keyNumber(prefix);
        if (n >= 0) numbers.emplace(n, prefix);
    }
    for (const auto& number : numbers) {
        if (static_cast<int>(plugins.size()) == kMaxListedPlugins) {
            QLOG(QLS_WARNING, "The plug-in list holds more than %d records; the rest are not read", kMaxListedPlugins);
            break;
        }
        const wxString& i = number.second;
        VST_METAINFO record;
        record.id = qelOurAtol(valueOf(values, i + "_id", wxString()));
        record.name = valueOf(values, i + "_name", wxString());
        record.path = valueOf(values, i + "_path", wxString());
        // Anything but "yes", in any case, counts as disabled, a missing line included.
        record.enabled = valueOf(values, i + "_enabled", wxString()).IsSameAs("yes", false);
        plugins.push_back(record);
    }
    checksum = qelOurAtol(valueOf(values, "CRC", "0"));
    return version;
}

// The checksum is a parameter and not the member, so that scanForPlugins can store the new value
// in the file before adopting it in memory.
bool VSTpluginList::savePluginListToDisk(int32_t sum) const
{
    QSCOPE("savePluginListToDisk");
    wxString text;
    int i = 0;
    for (const VST_METAINFO& r : plugins) {
        if (holdsNul(r.path)) {
            QLOG(QLS_WARNING, "A plug-in path holding a NUL character is not stored");
            continue;
        }
        text << wxString::Format("%d_id = %u\n", static_cast<int>(i), static_cast<uint32_t>(r.id));
        text << wxString::Format("%d_name = ", static_cast<int>(i)) << oneLine(r.name) << "\n";
        text << wxString::Format("%d_path = ", static_cast<int>(i)) << oneLine(r.path) << "\n";
        text << wxString::Format("%d_enabled = %s\n", static_cast<int>(i), r.enabled ? "yes" : "no");
        // Advances only for records that were written, so a skipped one leaves no gap in the
        // numbers.
        ++i;
    }
    text << wxString::Format("CRC = %u\n", static_cast<uint32_t>(sum));
    text << wxString::Format("Version = %d\n", kFormatVersion);
    const std::string bytes = utf8(text);
    const std::string path = utf8(pluginsFilePath());
    if (!qelWriteFileAtomically(path, {bytes.data()}, {bytes.size()})) {
        QLOG(QLS_ERROR, "Could not write %s", path.c_str());
        return false;
    }
    return true;
}

// The argument has no name and does not affect the scan. True means the list in memory was
// replaced, even if writing it to disk failed.
bool VSTpluginList::scanForPlugins(bool)
{
    QSCOPE("scanForPlugins");
    wxArrayString found;
    // findDirs appends, so the paths of all search folders collect in one array in folder order.
    for (const wxString& folder : searchPaths) findDirs(folder, &found, ".so");
    const int32_t sum = vstPathsChecksum(found);
    // Also covers the case where nothing is found and nothing was listed: both values are 0. The
    // hooks are tested before the call because calling an empty std::function throws.
    if (sum == checksum) {
        if (changeLabelHook) changeLabelHook(wxString());
        return false;
    }
    if (changeLabelHook) changeLabelHook("(Changes were found!)");

    // The new list is built aside, so plugins stays untouched until the query has succeeded.
    // Records whose file is gone are simply not carried over.
    std::vector<VST_METAINFO> next;
    std::vector<wxString> unknown;
    std::vector<size_t> unknownAt;
    for (const wxString& path : found) {
        VST_METAINFO record;
        // Files that crashed or were no plug-in are known too, through their disabled records, and
        // are therefore not queried again. A known record keeps its enabled state.
        if (getMetaInfoFromPath(path, record)) {
            next.push_back(record);
            continue;
        }
        QLOG(QLS_STATUS, "Quering plug-in with file name %s.", utf8(path).c_str());
        record.path = path;
        // Remembers where the placeholder will stand, so the answers can be put in place without
        // changing the order. If the second and fourth of four files are new, unknownAt holds 1
        // and 3, and results[0] goes to next[1].
        unknownAt.push_back(next.size());
        unknown.push_back(path);
        next.push_back(record);
    }
    if (!unknown.empty()) {
        // Counted before the call, so a run that fails is included.
        queriedCount += static_cast<int>(unknown.size());
        const std::vector<VSTQueryResult> results = queryFunction(unknown);
        // Results are matched to files by position alone, so a different count makes them all
        // unusable. Returning here leaves the checksum as it was too, and the next scan tries
        // again.
        if (results.size() != unknown.size()) {
            QLOG(QLS_ERROR, "The plug-in query failed; the list stays as it was");
            // Not "no plug-ins": the user is told that nothing could be asked.
            qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR,
                       "The plug-in scanner \"%s\" could not be run, so no plug-in file was queried.\n"
                       "It belongs in the application's folder. The plug-in list stays as it was.",
                       kVstScanHelperName);
            return false;
        }
        for (size_t k = 0; k < unknown.size(); ++k) {
            VST_METAINFO& record = next[unknownAt[k]];
            const VSTQueryResult& result = results[k];
            record.id = result.id;
            record.name = result.name;
            record.enabled = result.ok;
            QLOG(QLS_STATUS, "Scanned %s", utf8(record.name).c_str());
        }
    }
    plugins = std::move(next);
    // The checksum is kept only once the file holds the list: a failed write makes
    // the next scan try again.
    if (savePluginListToDisk(sum)) checksum = sum;
    return true;
}

void VSTpluginList::deletePluginList()
{
    // The memory is cleared whether or not the file can be removed. A file that does not exist is
    // the wanted result and is not logged. With the checksum at 0, the next scan that finds files
    // normally sees a change and queries them all.
    plugins.clear();
    checksum = 0;
    const std::string path = utf8(pluginsFilePath());
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) QLOG(QLS_ERROR, "Could not delete %s", path.c_str());
}

wxString VSTpluginList::getPluginPathFromID(int id) const
{
    // Ids need not be unique: every crashed file has -1 and every refused one 0. The first record
    // in list order is the answer, here and in getMetaInfoFromID.
    for (const VST_METAINFO& r : plugins)
        if (r.id == id) return r.path;
    return wxString();
}

bool VSTpluginList::getMetaInfoFromPath(const wxString& path, VST_METAINFO& out) const
{
    for (const VST_METAINFO& r : plugins)
        if (sameIgnoringAsciiCase(r.path, path)) {
            out = r;
            return true;
        }
    clearRecord(out);
    return false;
}

bool VSTpluginList::getMetaInfoFromID(int id, VST_METAINFO& out) const
{
    for (const VST_METAINFO& r : plugins)
        if (r.id == id) {
            out = r;
            return true;
        }
    clearRecord(out);
    return false;
}

bool VSTpluginList::getMetaInfoFromListIndex(int index, VST_METAINFO& out) const
{
    // Negative values are ruled out before the cast to size_t, which would turn them into huge
    // indexes.
    if (index < 0 || index >= static_cast<int>(plugins.size())) {
        clearRecord(out);
        return false;
    }
    out = plugins[static_cast<size_t>(index)];
    return true;
}
