// The list of installed VST 2 plug-ins: search folders, the two list files, the
// folder walk and the incremental scan. No windows: the manager dialog, the host's
// lookup by id and the scanner all use it headless.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One installed plug-in file.
struct VST_METAINFO {
    wxString name;
    wxString path;
    // Unique id; two values are marks: the query crashed or hung, the file is not a plug-in.
    int32_t id = 0;
    bool enabled = false;

    static constexpr int32_t kCrashed = -1;
    static constexpr int32_t kNotAPlugin = -2;
};

// What the query of one file gives: an effect was obtained (ok, its id and name),
// the file cannot be opened or has no entry (id kNotAPlugin), the entry refused
// (id 0, empty name), or the query crashed or hung (id kCrashed).
struct VSTQueryResult {
    bool ok = false;
    int32_t id = 0;
    wxString name;
};

// Queries the given files, one result per file in the same order.
using VSTQueryFunction = std::function<std::vector<VSTQueryResult>(const std::vector<wxString>& paths)>;

// Reads the leading decimal digits as a 32-bit number that wraps around: no sign,
// no blanks, so "4294967295" gives -1 and "x" gives 0.
int qelOurAtol(const wxString& s);

// Appends below found every plug-in file under folder: regular files (symlinks to
// files followed) named "*<suffix>", dot-names skipped, sub-folders walked depth
// first in name order, each folder once (a link loop is walked once). Names that
// cannot be stored in a list line (control characters) are skipped. Returns the
// number of entries found holds afterwards.
int findDirs(const wxString& folder, wxArrayString* found, const wxString& suffix);

// The default search folders: $VST_PATH (colon-separated) when set, else the
// usual per-user and system folders.
std::vector<wxString> defaultVstFolders();

// Signed 32-bit sum, wrapping, of j x byte j (taken signed) over every path's UTF-8 bytes.
int32_t vstPathsChecksum(const wxArrayString& paths);

class VSTpluginList {
public:
    static constexpr int kMaxStoredPaths = 16;
    static constexpr int kFormatVersion = 2;
    // What the readers take at most: records of the list (a plug-in folder of any
    // size stays far below), bytes of each file. More is logged and left unread.
    static constexpr int kMaxListedPlugins = 20000;
    static constexpr size_t kMaxListFileBytes = 4u << 20;
    static constexpr size_t kMaxPathsFileBytes = 256u << 10;

    VSTpluginList();
    virtual ~VSTpluginList();

    // Files in the shared folder.
    static wxString pathsFilePath();
    static wxString pluginsFilePath();

    void loadPaths();
    void savePaths();
    // Replaces the list and the checksum with the file's. Returns the file's format
    // version (0 when missing, -1 when the file cannot be read).
    int loadPluginListFromDisk();
    // Writes the list with the given checksum through a temporary file; false on failure.
    bool savePluginListToDisk(int32_t checksum) const;
    // Walks the search folders and brings the list up to date; queries only files
    // the list does not know. Returns whether the list changed.
    bool scanForPlugins(bool quick);
    // Empties the list, zeroes the checksum and deletes the list file.
    void deletePluginList();

    wxString getPluginPathFromID(int id) const;
    bool getMetaInfoFromPath(const wxString& path, VST_METAINFO& out) const;
    bool getMetaInfoFromID(int id, VST_METAINFO& out) const;
    bool getMetaInfoFromListIndex(int index, VST_METAINFO& out) const;

    // How new files are queried (the scan helper process by default).
    void setQueryFunction(VSTQueryFunction query) { queryFunction = std::move(query); }
    // Called by the scan with "(Changes were found!)" or an empty text.
    void setChangeLabelHook(std::function<void(const wxString&)> hook) { changeLabelHook = std::move(hook); }

    std::vector<wxString> searchPaths;
    std::vector<VST_METAINFO> plugins;
    int32_t checksum = 0;
    // Number of files handed to the query function since construction.
    int queriedCount = 0;

protected:
    // The list file is outdated; the dialog tells the user.
    virtual void OnOutdatedList() {}

private:
    VSTQueryFunction queryFunction;
    std::function<void(const wxString&)> changeLabelHook;
};
