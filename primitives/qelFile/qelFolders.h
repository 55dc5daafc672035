// Program folders: binary root, shared root (per user), resource root.
#pragma once

#include <initializer_list>
#include <string>

// Process-wide folder texts, empty until set up; none ends with a separator.
extern std::string g_binaryDirectory;      // folder of the running executable or .so
extern std::string g_binaryDirectorySame;  // folder that holds the binary root
extern std::string g_sharedDirectory;      // per-user data of the product
extern std::string g_resourceDirectory;    // the shared root in this system
extern std::string g_userLocalData;

// Sets the binary root from the loaded image that holds this code; "" when not found.
std::string qelSetupBinaryRoot();
// The first of <binary root>/<folder>/<name>, for each folder in turn, that exists;
// the first of them when none does; "" without a binary root. An installed prefix
// puts the plug-in in lib/vst and the programs in bin beside its share folder.
std::string qelFindNearBinaryRoot(const std::string& name, std::initializer_list<const char*> folders);
// The factory content: share/quovane beside the binary root, else, in an installed
// prefix, one folder up from P/bin or two up from P/lib/vst.
std::string qelFactoryFolder();
// What of the named files (relative to the resource root) is missing, and where it
// was looked for: "Missing: a, b\nLooked in the shared folder S\nand for the
// factory content in F1 and F2". "" when every file is there.
std::string qelMissingFactoryData(std::initializer_list<const char*> files);
// Sets the shared root: $QUOVANE_SHARED_DIR, else $XDG_DATA_HOME (default
// ~/.local/share) + "/" + maker + "/" + product, created with mode 0700. Factory
// content under qelFactoryFolder() is brought in (qelCopyFactoryContent). Tells the
// user when the folder cannot be made.
std::string qelSetupSharedRoot(const std::string& product, const std::string& maker);
// Resource root = shared root [+ sub-folder]; "" (root unchanged) without a shared root.
std::string qelSetupResourceRootShared(const std::string& subFolder);
// Resource root = qelFactoryFolder() [+ sub-folder]; "" without a binary root.
std::string qelSetupResourceRootLocal(const std::string& subFolder);
// User-local data folder: the per-user data folder + sub-folder.
std::string qelDirectoryUserLocal(const std::string& subFolder);
// Cuts the path back to before its last separator ('/' or '\').
void qelShaveOffToSlash(std::string& path);

// Brings the factory files under source into target (sub-folders made 0700),
// with what target received before listed in target/factory-files.txt (digest,
// sizes, times): a missing file is copied; a file still as it was received is
// replaced by the new one. A changed file, or one of a folder with no list
// whose content differs, is the user's: under skins/, resources/ and the user
// guide (the program needs its own) it moves to target/kept/<date_time>/ and the
// new one takes its place; anywhere else below a folder (banks, impulses,
// reverbs) it stays and the new one is put beside it as "<name> (new
// factory).<ext>"; a file at target's top (options, preferences) is only ever
// copied where missing. Nothing of the user's is removed without a copy; one
// notice says what was kept where. Returns the number of files written.
int qelCopyFactoryContent(const std::string& source, const std::string& target);
