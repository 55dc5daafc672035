/*
 * Tests how the program finds its folders and fills the user's shared folder from the factory
 * content. The binary folder leads to the factory folder, qelSetupSharedRoot chooses and creates
 * the shared one and brings missing files in, and the resource root is derived from either. These
 * steps communicate through the globals g_binaryDirectory, g_sharedDirectory and
 * g_resourceDirectory, so tests that replace the binary or resource folder save it first and put
 * it back. The upgrade tests call qelCopyFactoryContent directly on two temporary folders and
 * judge it by the files left behind, the notices sent and the number returned.
 */
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <climits>
#include <cstdlib>
#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvtest::TempDir;

// Sets an environment variable for one scope.
class EnvOverride {
public:
    // A null value removes the variable for the scope. The name is kept as a pointer, not copied,
    // so it must outlive the object; string literals do. The value may be a temporary, since
    // setenv makes its own copy.
    EnvOverride(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name)) saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Objects in one scope are destroyed in reverse order, so nested overrides of the same
    // variable unwind correctly.
    ~EnvOverride()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    // Stays empty if the variable wasn't set, which differs from being set to an empty text: the
    // first is undone by unsetenv, the second by setenv.
    std::optional<std::string> saved;
};

// Keeps just the permission bits, dropping the file type. A missing path gives -1, which equals no
// real mode, so the comparison with 0700 also proves that the folder exists.
int modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(Folders, ShaveOffCutsTheLastComponent)
{
    struct Case {
        const char* path;
        const char* shaved;
    };
    // The cut is made at the last slash or backslash, which goes too. A trailing slash therefore
    // costs only itself, and a name without any separator becomes empty.
    const Case cases[] = {{"/a/b/c", "/a/b"}, {"/a/b/", "/a/b"}, {"name", ""}, {"", ""}, {"a\\b", "a"}};
    for (const Case& c : cases) {
        std::string path = c.path;
        qelShaveOffToSlash(path);
        EXPECT_EQ(path, c.shaved) << c.path;
    }
}

TEST(Folders, BinaryRootIsTheFolderOfTheRunningExecutable)
{
    char exe[PATH_MAX];
    // On Linux this link points to the running program, giving an answer independent of the code
    // under test.
    ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
    std::string folder = exe;
    qelShaveOffToSlash(folder);
    // One cut removes the program's name and a second its folder: for /x/build/prog the two
    // results are /x/build and /x.
    std::string holder = folder;
    qelShaveOffToSlash(holder);
    EXPECT_EQ(qelSetupBinaryRoot(), folder);
    EXPECT_EQ(g_binaryDirectory, folder);
    EXPECT_EQ(g_binaryDirectorySame, holder);
}

TEST(Folders, SharedRootFollowsTheOverrideOrTheDataHome)
{
    TempDir dir;
    qvtest::clearMessages();
    const std::string saveBinary = g_binaryDirectory;
    // Without a binary folder there is no factory folder either, so these calls create the shared
    // folder without copying anything into it.
    g_binaryDirectory.clear();
    {
        // The override is used as it is, without maker and product below it; the trailing slash is
        // dropped.
        EnvOverride shared("QUOVANE_SHARED_DIR", (dir.path() + "/forced/").c_str());
        EXPECT_EQ(qelSetupSharedRoot("Quovane LUX", "Harlund Electronics"), dir.path() + "/forced");
        EXPECT_EQ(modeOf(dir.path() + "/forced"), 0700);
    }
    {
        EnvOverride shared("QUOVANE_SHARED_DIR", nullptr);
        EnvOverride data("XDG_DATA_HOME", (dir.path() + "/data").c_str());
        const std::string expected = dir.path() + "/data/Harlund Electronics/Quovane LUX";
        EXPECT_EQ(qelSetupSharedRoot("Quovane LUX", "Harlund Electronics"), expected);
        EXPECT_EQ(g_sharedDirectory, expected);
        EXPECT_EQ(modeOf(expected), 0700);
        // The user-local folder hangs directly below the data home, without the maker and product
        // parts.
        EXPECT_EQ(qelDirectoryUserLocal("sub/"), dir.path() + "/data/sub");
    }
    {
        EnvOverride shared("QUOVANE_SHARED_DIR", nullptr);
        // A relative data home is ignored, as the XDG rules require, and ~/.local/share takes its
        // place. The arguments are product then maker, but the path has the maker first: "P", "M"
        // gives M/P.
        EnvOverride data("XDG_DATA_HOME", "relative/ignored");
        EnvOverride home("HOME", dir.path().c_str());
        EXPECT_EQ(qelSetupSharedRoot("P", "M"), dir.path() + "/.local/share/M/P");
    }
    EXPECT_TRUE(qvtest::messages().empty());
    g_binaryDirectory = saveBinary;
}

TEST(Folders, AFolderThatCannotBeMadeIsReportedOnceAndStillSet)
{
    TempDir dir;
    // A regular file stands where a parent folder is needed, so creation fails for every user,
    // even root, which mode bits wouldn't ensure.
    ASSERT_TRUE(qvtest::writeFile(dir.file("plainfile"), {1}));
    EnvOverride shared("QUOVANE_SHARED_DIR", (dir.path() + "/plainfile/sub").c_str());
    qvtest::clearMessages();
    // The path is returned even though the folder couldn't be made, so later code has a name to
    // work with and to show.
    EXPECT_EQ(qelSetupSharedRoot("Quovane LUX", "Harlund Electronics"), dir.path() + "/plainfile/sub");
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].style, 516);
    EXPECT_EQ(qvtest::messages()[0].text,
              "Could not find directory \"" + dir.path() + "/plainfile/sub\"\nQuovane LUX may not be installed properly.");
    qvtest::clearMessages();
}

TEST(Folders, FactoryContentFillsOnlyMissingFiles)
{
    TempDir binary, shared;
    const std::string factory = binary.path() + "/share/quovane";
    ASSERT_EQ(system(("mkdir -p '" + factory + "/skins/deep'").c_str()), 0);
    ASSERT_TRUE(qvtest::writeFile(factory + "/options.ini", {'f'}));
    ASSERT_TRUE(qvtest::writeFile(factory + "/skins/knob.png", {'k'}));
    ASSERT_TRUE(qvtest::writeFile(factory + "/skins/deep/x.bin", {'x'}));
    // The user's own version of a file that the factory also has; it must survive.
    ASSERT_TRUE(qvtest::writeFile(shared.file("options.ini"), {'u', 's', 'e', 'r'}));

    const std::string saveBinary = g_binaryDirectory;
    // The factory folder is looked up from the binary folder during the setup call, so the
    // replacement is needed for that call alone.
    g_binaryDirectory = binary.path();
    EnvOverride env("QUOVANE_SHARED_DIR", shared.path().c_str());
    qelSetupSharedRoot("Quovane LUX", "Harlund Electronics");
    g_binaryDirectory = saveBinary;

    EXPECT_EQ(qvtest::readFile(shared.file("options.ini")), (std::vector<unsigned char>{'u', 's', 'e', 'r'}));
    EXPECT_NE(access(shared.file("options (new factory).ini").c_str(), F_OK), 0)
        << "the folder's top is the program's own state: nothing is put beside it";
    EXPECT_EQ(qvtest::readFile(shared.file("skins/knob.png")), (std::vector<unsigned char>{'k'}));
    EXPECT_EQ(qvtest::readFile(shared.file("skins/deep/x.bin")), (std::vector<unsigned char>{'x'}));
    EXPECT_EQ(modeOf(shared.file("skins")), 0700);
    // A second start copies nothing and leaves no temporary files behind: the
    // three and the list of what was received (and its lock).
    EXPECT_EQ(qelCopyFactoryContent(factory, shared.path()), 0);
    EXPECT_EQ(system(("test $(find '" + shared.path() + "' -type f | wc -l) -eq 5").c_str()), 0);
    EXPECT_TRUE(qvtest::readFile(shared.file("factory-files.txt")).size() > 0);
}

std::vector<std::string> gNotices;
// Keeps the text and drops the other two arguments. As a plain function it has no object to store
// into, hence the global list.
void recordNotice(int, const std::string& text, const std::string&) { gNotices.push_back(text); }

// A shared folder through three versions: the first one's files as an earlier
// build left them (no list of what it received), the user's changes, then two
// upgrades. What the user made or changed is never lost: their skin is kept in
// kept/<time>/, any other file of theirs stays and the new one goes beside it.
TEST(Folders, AnUpgradeReplacesWhatTheUserLeftAndKeepsWhatTheyChanged)
{
    using Bytes = std::vector<unsigned char>;
    const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    TempDir factory, shared;
    ASSERT_EQ(system(("mkdir -p '" + factory.path() + "/skins' '" + factory.path() + "/banks' '" + factory.path() +
                      "/impulses/Cab' '" + shared.path() + "/skins' '" + shared.path() + "/banks' '" +
                      shared.path() + "/impulses/Cab' '" + shared.path() + "/impulses/Mine'")
                         .c_str()),
              0);
    // The lambdas return nothing because ASSERT_TRUE needs a void function; a failure ends the
    // lambda, and the test carries on to its later checks.
    const auto writeFactory = [&](const std::string& name, const std::string& t) {
        ASSERT_TRUE(qvtest::writeFile(factory.file(name), text(t)));
    };
    const auto writeShared = [&](const std::string& name, const std::string& t) {
        ASSERT_TRUE(qvtest::writeFile(shared.file(name), text(t)));
    };
    const auto sharedText = [&](const std::string& name) {
        const Bytes b = qvtest::readFile(shared.file(name));
        return std::string(b.begin(), b.end());
    };
    // What the earlier build copied, and what the user did since.
    writeShared("skins/QuovaneKx.xrc", "xrc 1");       // as received
    // Differs from the new version, so it will be replaced and the user's copy moved aside.
    writeShared("skins/knob.png", "knob 1, painted");  // a skin the user edited
    // Equal to the new version, so there is nothing to replace and nothing to keep.
    writeShared("skins/same.png", "same");             // as received, unchanged since
    writeShared("banks/0.bank", "bank 1 + my programs");
    // The factory has no file of this name, so an upgrade has no reason to touch it.
    writeShared("banks/3.bank", "my own bank");
    writeShared("impulses/Cab/cab.ewav", "cab 1");     // as received
    writeShared("impulses/Mine/room.ewav", "my room");
    writeShared("options.ini", "my options");
    // The second version.
    writeFactory("skins/QuovaneKx.xrc", "xrc 2 with a new panel");
    writeFactory("skins/knob.png", "knob 2");
    writeFactory("skins/same.png", "same");
    writeFactory("skins/new.png", "new 2");
    writeFactory("banks/0.bank", "bank 2");
    writeFactory("impulses/Cab/cab.ewav", "cab 2");
    qelSetNoticeHandler(&recordNotice);
    gNotices.clear();

    EXPECT_GT(qelCopyFactoryContent(factory.path(), shared.path()), 0);
    // The program's own files are this version's; the edited one is kept aside.
    EXPECT_EQ(sharedText("skins/QuovaneKx.xrc"), "xrc 2 with a new panel");
    EXPECT_EQ(sharedText("skins/knob.png"), "knob 2");
    EXPECT_EQ(sharedText("skins/new.png"), "new 2");
    EXPECT_EQ(sharedText("skins/same.png"), "same");
    std::vector<std::string> keptFolders;
    // The kept folder is named after the time of the upgrade, so its name has to be read from the
    // disk. Entries starting with a dot, among them "." and "..", are skipped.
    if (DIR* dir = opendir(shared.file("kept").c_str())) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') keptFolders.push_back(e->d_name);
        closedir(dir);
    }
    ASSERT_EQ(keptFolders.size(), 1u) << "one kept folder for the upgrade";
    const std::string kept = "kept/" + keptFolders[0] + "/";
    EXPECT_EQ(sharedText(kept + "skins/knob.png"), "knob 1, painted");
    // With no list from the earlier build an older skin file cannot be told from
    // an edited one: it is kept too.
    EXPECT_EQ(sharedText(kept + "skins/QuovaneKx.xrc"), "xrc 1");
    EXPECT_NE(access(shared.file(kept + "skins/same.png").c_str(), F_OK), 0);
    // Everything else of the user's stays in use; the new factory file is beside it.
    EXPECT_EQ(sharedText("banks/0.bank"), "bank 1 + my programs");
    // The remark goes before the extension, so the new file keeps its type: 0.bank gives "0 (new
    // factory).bank".
    EXPECT_EQ(sharedText("banks/0 (new factory).bank"), "bank 2");
    EXPECT_EQ(sharedText("banks/3.bank"), "my own bank");
    EXPECT_EQ(sharedText("impulses/Cab/cab.ewav"), "cab 1");
    EXPECT_EQ(sharedText("impulses/Cab/cab (new factory).ewav"), "cab 2");
    EXPECT_EQ(sharedText("impulses/Mine/room.ewav"), "my room");
    EXPECT_EQ(sharedText("options.ini"), "my options");
    ASSERT_EQ(gNotices.size(), 1u) << "one notice says what was kept where";
    // The notice names the folder without the trailing slash that kept carries for joining names,
    // so the last character is cut off.
    EXPECT_NE(gNotices[0].find(shared.file(kept.substr(0, kept.size() - 1))), std::string::npos) << gNotices[0];
    EXPECT_NE(gNotices[0].find("(new factory)"), std::string::npos) << gNotices[0];

    // The next start finds everything as it left it.
    gNotices.clear();
    // The bank and the cab still differ from the factory's, yet nothing is written or announced
    // again: the list from the first run shows that this version was already delivered.
    EXPECT_EQ(qelCopyFactoryContent(factory.path(), shared.path()), 0);
    EXPECT_TRUE(gNotices.empty());
    qelSetNoticeHandler(nullptr);

    // The user edits a skin file again and uses the new bank; a third version comes.
    writeShared("skins/new.png", "new 2, painted");
    writeShared("banks/0.bank", "bank 2 as I use it");
    writeFactory("skins/QuovaneKx.xrc", "xrc 3");
    writeFactory("skins/new.png", "new 3");
    writeFactory("banks/0.bank", "bank 3");
    writeFactory("impulses/Cab/cab.ewav", "cab 3");
    writeFactory("skins/same.png", "same 3");
    EXPECT_GT(qelCopyFactoryContent(factory.path(), shared.path()), 0);
    // Received and untouched: replaced with no copy kept.
    EXPECT_EQ(sharedText("skins/QuovaneKx.xrc"), "xrc 3");
    EXPECT_EQ(sharedText("skins/same.png"), "same 3");
    EXPECT_EQ(sharedText("skins/new.png"), "new 3");
    EXPECT_EQ(sharedText("banks/0.bank"), "bank 2 as I use it");
    // The file beside the user's bank is itself a received and untouched one, so it moves on from
    // "bank 2" to "bank 3" instead of gaining a second neighbour.
    EXPECT_EQ(sharedText("banks/0 (new factory).bank"), "bank 3");
    EXPECT_EQ(sharedText("impulses/Cab/cab.ewav"), "cab 1") << "the user's own, kept in use";
    EXPECT_EQ(sharedText("impulses/Cab/cab (new factory).ewav"), "cab 3");
    // Every kept copy of the user's is somewhere under kept/, and nothing else is.
    std::multiset<std::string> keptNow;
    // The kept files have no line end of their own; the echo after each one adds it, so every file
    // arrives as one line. The README files are left out because they aren't the user's.
    const std::string listKept =
        "cd '" + shared.path() + "' && find kept -type f ! -name README.txt -exec cat {} ';' -exec echo ';'";
    if (FILE* list = popen(listKept.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, list) != nullptr) keptNow.insert(std::string(buffer));
        pclose(list);
    }
    // The first two were kept by the first upgrade and the last by the second. The untouched "xrc
    // 2" and "same" are absent, as they could be replaced without loss.
    EXPECT_EQ(keptNow, (std::multiset<std::string>{"xrc 1\n", "knob 1, painted\n", "new 2, painted\n"}));
    // Each kept folder says what it holds.
    EXPECT_EQ(system(("test $(find '" + shared.path() + "/kept' -name README.txt | wc -l) -eq 2").c_str()), 0);
}

// The list of what a folder received is the user's file too: a damaged or
// planted one never lets an upgrade replace a file of theirs without a copy.
TEST(Folders, ADamagedListOfReceivedFilesReplacesNothingOfTheUsers)
{
    using Bytes = std::vector<unsigned char>;
    const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    const std::string digestOfOther = "DMF1ucDxtqgxw5niaXcmYQ==";  // MD5 of "a"
    // The data starts with a zero byte, so the length is passed explicitly; read as a C string it
    // would be empty. The minus one leaves out the terminator that the compiler adds.
    const char binary[] = "\0\1\2 not a list \xff\n\t\t\t\t\t\n";
    // Four kinds of bad list: bytes that are no list at all, well-formed lines whose digest
    // matches neither of the user's files, lines with a bad field or a digest that is too short,
    // and a name that climbs out of the folder. Fields are separated by tabs, with the file name
    // last.
    const std::string lists[] = {
        std::string(binary, sizeof binary - 1),
        digestOfOther + "\t1\t2\t3\t4\tbanks/0.bank\n" + digestOfOther + "\t1\t2\t3\t4\tskins/a.png\n",
        digestOfOther + "\tx\t2\t3\t4\tbanks/0.bank\n" + "short\t1\t2\t3\t4\tskins/a.png\n",
        digestOfOther + "\t1\t2\t3\t4\t../../outside\n",
    };
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        TempDir factory, shared;
        ASSERT_EQ(system(("mkdir -p '" + factory.path() + "/banks' '" + factory.path() + "/skins' '" + shared.path() +
                          "/banks' '" + shared.path() + "/skins'")
                             .c_str()),
                  0);
        ASSERT_TRUE(qvtest::writeFile(factory.file("banks/0.bank"), text("new bank")));
        ASSERT_TRUE(qvtest::writeFile(factory.file("skins/a.png"), text("new skin")));
        ASSERT_TRUE(qvtest::writeFile(shared.file("banks/0.bank"), text("my bank")));
        ASSERT_TRUE(qvtest::writeFile(shared.file("skins/a.png"), text("my skin")));
        ASSERT_TRUE(qvtest::writeFile(shared.file("factory-files.txt"), text(list)));
        qelCopyFactoryContent(factory.path(), shared.path());
        // The outcome is the same for every list: the bank stays in use with the new one beside
        // it, and the skin is replaced after a copy is kept. Doubt about the list thus costs an
        // extra copy, not a user's file.
        EXPECT_EQ(qvtest::readFile(shared.file("banks/0.bank")), text("my bank"));
        EXPECT_EQ(qvtest::readFile(shared.file("banks/0 (new factory).bank")), text("new bank"));
        EXPECT_EQ(qvtest::readFile(shared.file("skins/a.png")), text("new skin"));
        std::string kept;
        const std::string listKept = "cd '" + shared.path() + "' && find kept -type f ! -name README.txt -exec cat {} ';'";
        if (FILE* found = popen(listKept.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, found) != nullptr) kept += buffer;
            pclose(found);
        }
        // The contents are joined without separators, so a second kept file would lengthen the
        // text and fail here.
        EXPECT_EQ(kept, "my skin") << "the user's skin is kept";
        EXPECT_NE(access((factory.path() + "/../../outside").c_str(), F_OK), 0);
    }
}

// Plug-in instances start side by side, each bringing the factory files in: one
// of them upgrades the folder, the others find it done.
TEST(Folders, StartsAtOnceUpgradeTheFolderOnce)
{
    using Bytes = std::vector<unsigned char>;
    const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    TempDir factory, shared;
    ASSERT_EQ(system(("mkdir -p '" + factory.path() + "/skins' '" + shared.path() + "/skins'").c_str()), 0);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "skins/p" + std::to_string(i) + ".png";
        ASSERT_TRUE(qvtest::writeFile(factory.file(name), text("new " + std::to_string(i))));
        // All forty differ from the factory and no list exists, so each one must be kept before it
        // is replaced.
        ASSERT_TRUE(qvtest::writeFile(shared.file(name), text("old " + std::to_string(i))));
    }
    std::vector<std::thread> starts;
    // Atomic because four threads add to it. The folders and the counter are captured by
    // reference, so the threads are joined before anything is read.
    std::atomic<int> written{0};
    for (int t = 0; t < 4; ++t)
        starts.emplace_back([&] { written += qelCopyFactoryContent(factory.path(), shared.path()); });
    for (std::thread& t : starts) t.join();
    // The results of the four starts are summed: two starts that both replaced the same file would
    // push the total above 40.
    EXPECT_EQ(written.load(), 40) << "each file replaced once";
    for (int i = 0; i < 40; ++i) {
        const std::string name = "skins/p" + std::to_string(i) + ".png";
        EXPECT_EQ(qvtest::readFile(shared.file(name)), text("new " + std::to_string(i))) << name;
    }
    int keptFolders = 0, keptFiles = 0;
    // Prints two numbers, the folders directly below kept and then the files at any depth, which
    // are read in that order.
    if (FILE* found = popen(("cd '" + shared.path() + "' && find kept -mindepth 1 -maxdepth 1 -type d | wc -l && "
                             "find kept -type f | wc -l")
                                .c_str(),
                            "r")) {
        // If the numbers can't be read, -1 makes the folder check fail instead of leaving a
        // plausible zero.
        if (fscanf(found, "%d %d", &keptFolders, &keptFiles) != 2) keptFolders = -1;
        pclose(found);
    }
    EXPECT_EQ(keptFolders, 1);
    EXPECT_EQ(keptFiles, 41) << "the forty and the README";
    // Matches names ending in a dot and exactly six letters or digits. The endings used here, such
    // as .png and .txt, have three, so they don't match. The test succeeds when find prints
    // nothing.
    EXPECT_EQ(system(("test -z \"$(find '" + shared.path() + "' -type f -regextype posix-extended -regex '.*[.][A-Za-z0-9]{6}')\"").c_str()), 0)
        << "no temporary file left";
}

TEST(Folders, FactoryFolderAndScannerAreFoundFromAnInstalledLayout)
{
    // Folders below one temporary root; "-" marks what the lookup falls back to.
    struct Case {
        const char* binary;
        std::vector<const char*> made;
        const char* factory;
        const char* scanner;
    };
    // For P/lib/vst the prefix is two levels up, so the data is in P/share and the scanner in
    // P/bin. For build/tests/standalone two levels up also reaches a folder with share/quovane,
    // but there it must not be used.
    const Case cases[] = {
        {"build", {"build/share/quovane", "build/quovane-vstscan"}, "build/share/quovane", "build/quovane-vstscan"},
        {"P/bin", {"P/share/quovane", "P/bin/quovane-vstscan"}, "P/share/quovane", "P/bin/quovane-vstscan"},
        {"P/lib/vst", {"P/lib/vst", "P/share/quovane", "P/bin/quovane-vstscan"}, "P/share/quovane",
         "P/bin/quovane-vstscan"},
        // Beside the binary wins over an installed prefix around it.
        {"P/lib/vst", {"P/lib/vst/share/quovane", "P/share/quovane", "P/lib/vst/quovane-vstscan", "P/bin/quovane-vstscan"},
         "P/lib/vst/share/quovane", "P/lib/vst/quovane-vstscan"},
        {"lonely", {"lonely"}, "-lonely/share/quovane", "-lonely/quovane-vstscan"},
        // A program deep in a build tree is no installed prefix: it does not take the build's data.
        {"build/tests/standalone", {"build/share/quovane"}, "-build/tests/standalone/share/quovane",
         "-build/tests/standalone/quovane-vstscan"},
    };
    const std::string saveBinary = g_binaryDirectory;
    for (const Case& c : cases) {
        TempDir dir;
        char real[PATH_MAX];
        // Folders that are found come back with links resolved, so the expected paths have to
        // start from a resolved root as well.
        ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
        const std::string root = real;
        ASSERT_EQ(system(("mkdir -p '" + root + "/" + c.binary + "'").c_str()), 0);
        for (const char* made : c.made) {
            const std::string path = root + "/" + made;
            // Paths naming the scanner become files and the others folders. For a file just its
            // parent is made, since mkdir would otherwise put a folder where the file belongs.
            const bool file = path.find("vstscan") != std::string::npos;
            std::string folder = path;
            if (file) qelShaveOffToSlash(folder);
            ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
            if (file) {
                ASSERT_TRUE(qvtest::writeFile(path, {'x'}));
            }
        }
        // A fall-back is the unresolved path beside the binary.
        const auto expected = [&](const char* want) {
            // The marker is skipped and the rest placed below the root, so "-lonely/share/quovane"
            // ends as lonely/share/quovane, a path that doesn't exist.
            return want[0] == '-' ? root + "/" + (want + 1) : root + "/" + want;
        };
        g_binaryDirectory = root + "/" + c.binary;
        EXPECT_EQ(qelFactoryFolder(), expected(c.factory)) << c.binary;
        EXPECT_EQ(qelSetupResourceRootLocal("skins"), expected(c.factory) + "/skins") << c.binary;
        // The candidates are tried in order relative to the binary folder: first the folder
        // itself, then ../../bin, which leads from P/lib/vst to P/bin.
        EXPECT_EQ(qelFindNearBinaryRoot("quovane-vstscan", {"", "../../bin"}), expected(c.scanner)) << c.binary;
    }
    // An unknown binary folder gives an empty answer, not a path relative to the current folder.
    g_binaryDirectory.clear();
    EXPECT_EQ(qelFactoryFolder(), "");
    g_binaryDirectory = saveBinary;
}

TEST(Folders, AnInstalledFactoryFolderFillsTheSharedRoot)
{
    TempDir prefix, shared;
    ASSERT_EQ(system(("mkdir -p '" + prefix.path() + "/lib/vst' '" + prefix.path() + "/share/quovane/skins'").c_str()),
              0);
    ASSERT_TRUE(qvtest::writeFile(prefix.path() + "/share/quovane/skins/knob.png", {'k'}));
    const std::string saveBinary = g_binaryDirectory;
    // The data is two levels up from here, so this covers the whole way from lookup to copy, where
    // the earlier fill test had it right beside the binary.
    g_binaryDirectory = prefix.path() + "/lib/vst";
    EnvOverride env("QUOVANE_SHARED_DIR", shared.path().c_str());
    qelSetupSharedRoot("Quovane LUX", "Harlund Electronics");
    g_binaryDirectory = saveBinary;
    EXPECT_EQ(qvtest::readFile(shared.file("skins/knob.png")), (std::vector<unsigned char>{'k'}));
}

TEST(Folders, ResourceRootAddsTheSubFolder)
{
    const std::string saveShared = g_sharedDirectory, saveResource = g_resourceDirectory;
    g_sharedDirectory = "/S";
    struct Case {
        const char* sub;
        const char* root;
    };
    // Slashes at either end of the sub-folder are dropped and a backslash counts as one, so the
    // result has a single separator and no trailing one.
    const Case cases[] = {{"", "/S"}, {"skins/", "/S/skins"}, {"/skins", "/S/skins"}, {"a\\", "/S/a"}};
    for (const Case& c : cases) {
        EXPECT_EQ(qelSetupResourceRootShared(c.sub), c.root) << c.sub;
        EXPECT_EQ(g_resourceDirectory, c.root);
    }
    g_sharedDirectory.clear();
    EXPECT_EQ(qelSetupResourceRootShared("x"), "");
    // A failed setup returns an empty text but leaves the global at its last good value, here from
    // the final case "a\".
    EXPECT_EQ(g_resourceDirectory, "/S/a");

    const std::string saveBinary = g_binaryDirectory;
    g_binaryDirectory = "/B";
    EXPECT_EQ(qelSetupResourceRootLocal("skins"), "/B/share/quovane/skins");
    g_binaryDirectory.clear();
    EXPECT_EQ(qelSetupResourceRootLocal("skins"), "");
    g_binaryDirectory = saveBinary;
    g_sharedDirectory = saveShared;
    g_resourceDirectory = saveResource;
}

}  // namespace

// A plug-in copied without its data says what is missing and every place it looked.
TEST(Folders, MissingFactoryDataNamesTheFilesAndEveryPlaceLookedIn)
{
    struct Case {
        const char* binary;
        bool skinThere;
        const char* expected;  // "R" stands for the resource root, "B" for the temporary root
    };
    // Files are looked for in the resource folder, so the skin placed there drops out of the list
    // in the last case. A folder named .vst has no installed prefix around it and gives one place
    // to look; P/lib/vst and P/bin give two.
    const Case cases[] = {
        {".vst", false, "Missing: skins/a.xrc, banks/0.bank\nLooked in the shared folder R\n"
                        "and for the factory content in B/.vst/share/quovane"},
        {"P/lib/vst", false, "Missing: skins/a.xrc, banks/0.bank\nLooked in the shared folder R\n"
                             "and for the factory content in B/P/lib/vst/share/quovane and B/P/share/quovane"},
        {"P/bin", true, "Missing: banks/0.bank\nLooked in the shared folder R\n"
                        "and for the factory content in B/P/bin/share/quovane and B/P/share/quovane"},
    };
    const std::string saveBinary = g_binaryDirectory, saveResource = g_resourceDirectory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binary);
        TempDir root, resource;
        g_binaryDirectory = root.path() + "/" + c.binary;
        g_resourceDirectory = resource.path();
        if (c.skinThere) {
            ASSERT_EQ(system(("mkdir -p '" + resource.path() + "/skins'").c_str()), 0);
            ASSERT_TRUE(qvtest::writeFile(resource.path() + "/skins/a.xrc", {'x'}));
        }
        std::string expected;
        // Replaces the letters one character at a time. "B" counts only when a slash follows, and
        // the lower-case b in "banks" isn't affected.
        for (const char* p = c.expected; *p != 0; ++p)
            expected += *p == 'R' ? resource.path() : *p == 'B' && p[1] == '/' ? root.path() : std::string(1, *p);
        // None of the factory folders is created, so every place that would be searched appears in
        // the text.
        EXPECT_EQ(qelMissingFactoryData({"skins/a.xrc", "banks/0.bank"}), expected);
    }
    g_binaryDirectory = saveBinary;
    g_resourceDirectory = saveResource;
}
