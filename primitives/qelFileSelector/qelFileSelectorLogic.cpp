/*
 * Keeps the selector's current folder and its contents, and turns names into paths. setup must
 * come first: it fixes the normalised root, the suffixes and the mode that the other methods read.
 * Each walking method changes currentFolder, checks it against the root and rescans the disk into
 * folderNames and fileNames, from which items builds the visible rows without touching the disk
 * again. A chosen name goes through resultFor to become a path, and in load mode loadRefusal then
 * judges that path.
 */
#include "primitives/qelFileSelector/qelFileSelectorLogic.h"

#include "primitives/qelFile/qelFolders.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

wxString qelFileSelectorLogic::setup(const wxString& root, const wxString& start, const wxArrayString& suffixList,
                                     bool load)
{
    // The root comes first because isInsideRoot compares with it and the start folder falls back
    // to it.
    rootFolder = normalise(root);
    currentFolder = start.empty() ? rootFolder : normalise(start);
    if (!isInsideRoot(currentFolder)) currentFolder = rootFolder;
    lastFolder = currentFolder;
    suffixes = suffixList;
    loadMode = load;
    // Cleared so that a second setup without hideSuffix does not go on hiding the earlier suffix.
    fixedSuffix.clear();

    wxString status;
    if (hideSuffix) {
        status = "Displaying files.";
        if (!suffixes.empty()) {
            // Only the first suffix is hidden; "wav" becomes ".wav" here so that the dot
            // disappears with it.
            fixedSuffix = suffixes[0];
            if (!fixedSuffix.StartsWith(".")) fixedSuffix = "." + fixedSuffix;
        }
    } else if (suffixes.empty()) {
        status = "Displaying files of all types.";
    } else {
        status = "Displaying files of type: " + suffixPatterns();
    }
    resetToCurrentDirectory();
    return status;
}

void qelFileSelectorLogic::resetToCurrentDirectory()
{
    folderNames.clear();
    fileNames.clear();
    wxDir dir;
    // A folder that is missing or cannot be opened leaves both lists empty.
    if (wxDirExists(currentFolder) && dir.Open(currentFolder)) {
        wxString name;
        for (bool more = dir.GetFirst(&name, wxString(), wxDIR_FILES | wxDIR_DIRS); more; more = dir.GetNext(&name)) {
            if (name == "." || name == ".." || name.StartsWith(".")) continue;
            // The folder test comes before the suffix test, so a folder called "takes.wav" is
            // listed as a folder. Names stay in the order the directory gives them.
            if (wxDirExists(joinPath(currentFolder, name)))
                folderNames.push_back(name);
            else if (isAcceptableSuffix(name))
                fileNames.push_back(name);
        }
    }
    lastFolder = currentFolder;
}

bool qelFileSelectorLogic::isAcceptableSuffix(const wxString& name) const
{
    if (suffixes.empty()) return true;
    for (const wxString& suffix : suffixes) {
        // The dot is part of the comparison: for "wav", "KICK.WAV" is accepted but "kickwav" is
        // not.
        const wxString dotted = suffix.StartsWith(".") ? suffix : "." + suffix;
        if (name.length() >= dotted.length() && name.Right(dotted.length()).CmpNoCase(dotted) == 0) return true;
    }
    return false;
}

wxString qelFileSelectorLogic::displayName(const wxString& file) const
{
    wxString shown = file;
    // Two blanks stand for the suffix, so "kick.wav" is shown as "kick  ", and restoreName
    // reverses this. Both methods must use the same pair of blanks.
    if (!fixedSuffix.empty()) shown.Replace(fixedSuffix, "  ");
    return shown;
}

wxString qelFileSelectorLogic::restoreName(const wxString& text) const
{
    wxString name = text;
    if (!fixedSuffix.empty()) name.Replace("  ", fixedSuffix);
    return name;
}

std::vector<qelFileSelectorLogic::Item> qelFileSelectorLogic::items(const wxString& filter) const
{
    std::vector<Item> list;
    for (const wxString& folder : folderNames) list.push_back({folder, FolderImage});
    // The filter is matched against the real file name, suffix included, and not against the shown
    // text.
    const wxString upperFilter = filter.Upper();
    for (const wxString& file : fileNames) {
        if (filter.empty())
            list.push_back({displayName(file), FileImage});
        else if (file.Upper().Contains(upperFilter))
            list.push_back({displayName(file), FilteredFileImage});
    }
    return list;
}

bool qelFileSelectorLogic::enterFolder(const wxString& name)
{
    if (!isPlainName(name)) return false;
    const wxString target = normalise(joinPath(currentFolder, name));
    // The checks come before any change, so a refused folder leaves the current one and its lists
    // untouched.
    if (!isInsideRoot(target) || !wxDirExists(target)) return false;
    currentFolder = target;
    resetToCurrentDirectory();
    return true;
}

void qelFileSelectorLogic::up()
{
    std::string folder = currentFolder.ToStdString(wxConvUTF8);
    // Calling pop_back on an empty string is undefined, hence the test.
    if (!folder.empty()) folder.pop_back();
    qelShaveOffToSlash(folder);
    currentFolder = folder.empty() ? rootFolder : normalise(wxString::FromUTF8(folder));
    // With the root "/data/sounds", a parent of "/data" is shorter than the root and is replaced
    // by it, so going up from the root stays there.
    if (currentFolder.length() < rootFolder.length() || !isInsideRoot(currentFolder)) currentFolder = rootFolder;
    resetToCurrentDirectory();
}

void qelFileSelectorLogic::goToRoot()
{
    currentFolder = rootFolder;
    resetToCurrentDirectory();
}

wxString qelFileSelectorLogic::suffixPatterns() const
{
    wxString patterns;
    for (size_t i = 0; i < suffixes.size(); ++i) {
        if (i > 0) patterns += ", ";
        patterns += suffixes[i].StartsWith(".") ? "*" + suffixes[i] : "*." + suffixes[i];
    }
    return patterns;
}

wxString qelFileSelectorLogic::resultFor(const wxString& text) const
{
    const wxString name = restoreName(text);
    if (name.empty() || isPlainName(name)) return joinPath(currentFolder, name);
    const bool path = name.find('/') != wxString::npos || name.StartsWith("~");
    // "." and ".." hold no slash, so they are refused in both modes, as is a name with a backslash
    // but no slash.
    if (!loadMode || !path || name.find(wxUniChar(0)) != wxString::npos) return wxString();
    wxFileName file(name, wxPATH_UNIX);
    // A relative path starts from the folder on show: "../snares/a.wav" typed in "/data/drums"
    // gives "/data/snares/a.wav".
    file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE, currentFolder, wxPATH_UNIX);
    return file.GetFullPath(wxPATH_UNIX);
}

bool qelFileSelectorLogic::fileExists(const wxString& result) const { return wxFileExists(result); }

wxString qelFileSelectorLogic::loadRefusal(const wxString& result) const
{
    if (result.empty()) return "This is not a name a file can have.";
    if (wxDirExists(result)) {
        // A path ending in a separator has no full name, which is what resultFor gives for an
        // empty entry; "/data/drums" without it means that a folder was named.
        return wxFileName(result).GetFullName().empty() ? wxString("Type a file's name, or pick a file in the list.")
                                                        : wxString("This is a folder: pick a file in it.");
    }
    // Exists accepts anything on the disk, so the next test can tell a device or socket from a
    // missing file.
    if (!wxFileName::Exists(result)) return "There is no such file.";
    if (!wxFileExists(result)) return "This is not a plain file.";
    // A typed path can name a file the list left out, so the suffix is tested again here.
    if (!isAcceptableSuffix(wxFileName(result).GetFullName()))
        return "Only files of type " + suffixPatterns() + " can be picked here.";
    if (!wxFileName::IsFileReadable(result)) return "This file cannot be read: permission denied.";
    return wxString();
}

wxString qelFileSelectorLogic::joinPath(const wxString& folder, const wxString& name)
{
    if (folder.EndsWith("/") || folder.EndsWith("\\")) return folder + name;
    return folder + "/" + name;
}

bool qelFileSelectorLogic::isPlainName(const wxString& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    // A zero character is refused too, since system calls would end the name there.
    return name.find_first_of(wxString("/\\") + wxString(wxUniChar(0))) == wxString::npos;
}

wxString qelFileSelectorLogic::normalise(const wxString& path)
{
    // An empty path stays empty; otherwise making it absolute would turn it into the working
    // directory.
    if (path.empty()) return path;
    // DirName treats the last part as a folder too, so "/data/drums/.." resolves to "/data".
    wxFileName name = wxFileName::DirName(path, wxPATH_UNIX);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE, wxString(), wxPATH_UNIX);
    wxString result = name.GetPath(wxPATH_GET_VOLUME, wxPATH_UNIX);
    return result.empty() ? wxString("/") : result;
}

bool qelFileSelectorLogic::isInsideRoot(const wxString& path) const
{
    const wxString normal = normalise(path);
    if (normal == rootFolder) return true;
    // The closing separator keeps "/data/sounds2" from counting as inside "/data/sounds".
    const wxString prefix = rootFolder.EndsWith("/") ? rootFolder : rootFolder + "/";
    return normal.StartsWith(prefix);
}
