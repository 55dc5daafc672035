// Folder walking, suffix filtering and result checks of the file selector, kept
// apart from the dialog so they run and are tested without a display. The walk
// never leaves the root folder: typed names are plain names, and every folder is
// normalised before it is compared with the root.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

class qelFileSelectorLogic {
public:
    enum Image { FolderImage = 0, FileImage = 1, FilteredFileImage = 2 };
    struct Item {
        wxString text;
        int image;
    };

    wxString lastFolder;
    wxString rootFolder;
    wxString currentFolder;
    wxArrayString suffixes;
    bool hideSuffix = false;
    wxString fixedSuffix;
    bool loadMode = true;
    wxArrayString fileNames;
    wxArrayString folderNames;

    // Sets the folders and suffixes, lists the start folder (the root when empty
    // or outside the root) and answers the status text.
    wxString setup(const wxString& root, const wxString& start, const wxArrayString& suffixList, bool load);

    // Lists currentFolder: sub-folders and acceptable files, hidden entries left out.
    void resetToCurrentDirectory();
    bool isAcceptableSuffix(const wxString& name) const;
    // Folders first, then files (only those containing the filter, any case, when
    // it is not empty).
    std::vector<Item> items(const wxString& filter) const;
    // Text shown for a file, and the file name back from a shown or typed text.
    wxString displayName(const wxString& file) const;
    wxString restoreName(const wxString& text) const;

    // Walking; each lists the new folder. enterFolder refuses names that are not
    // plain names of a sub-folder.
    bool enterFolder(const wxString& name);
    void up();
    void goToRoot();

    // The full path for a typed or chosen name; empty when the name is refused. A
    // plain name is in the current folder, and an empty one gives the folder and a
    // separator. Load mode also takes a typed path (holding a separator or starting
    // with '~'): absolute as typed, or from the current folder. Save mode refuses
    // anything but a plain name, so a file is only ever written below the root.
    wxString resultFor(const wxString& text) const;
    // Load mode: why the result cannot be loaded, in a sentence for the user; empty
    // when it names a readable file of an accepted suffix (anywhere: only the walk
    // stays below the root).
    wxString loadRefusal(const wxString& result) const;
    bool acceptableForLoad(const wxString& result) const { return loadRefusal(result).empty(); }
    bool fileExists(const wxString& result) const;

    static wxString joinPath(const wxString& folder, const wxString& name);
    static bool isPlainName(const wxString& name);
    // Absolute, with "." and ".." resolved and no trailing separator.
    static wxString normalise(const wxString& path);
    bool isInsideRoot(const wxString& path) const;
    // The accepted suffixes as patterns ("*.wav, *.ewav"); empty when all are.
    wxString suffixPatterns() const;
};
