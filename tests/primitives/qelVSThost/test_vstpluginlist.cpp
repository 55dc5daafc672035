/*
 * Checks the plug-in list from end to end: walking folders for shared objects, reading and writing
 * the two ini files, scanning, and looking records up. The fixture points g_sharedDirectory at a
 * temporary folder, so vst_plugins.ini and vst_paths.ini land there. Format tests save a list and
 * read the text, or write text by hand and load it, often into a second VSTpluginList so that
 * nothing comes from memory. Scan tests fill a temporary tree and replace the query with one that
 * records each path, which shows exactly which files were queried. Messages meant for the user are
 * collected and checked as well.
 */
#include "primitives/qelVSThost/vstpluginlist.h"

#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qvtest::TempDir;

// Built from the byte range rather than from a C string, so NUL bytes survive and a test can
// search for them.
std::string textOf(const std::string& path)
{
    const auto bytes = qvtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The assertion returns from this helper only: on a failed write the test is marked as failed, but
// the caller carries on.
void writeText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(qvtest::writeFile(path, std::vector<unsigned char>(text.begin(), text.end())));
}

// One byte is enough: the walk goes by name and file type, and the fixture's query never opens the
// file.
void touch(const std::string& path) { writeText(path, "x"); }

// Keeps the order in which findDirs added the paths, so comparing the result checks the sorting as
// well.
std::vector<std::string> walkOf(const std::string& folder, const char* suffix = ".so")
{
    wxArrayString found;
    findDirs(wxString::FromUTF8(folder.c_str()), &found, suffix);
    std::vector<std::string> out;
    for (const wxString& s : found) out.emplace_back(s.utf8_str());
    return out;
}

// Gives each test its own empty shared folder and its own tree to scan. The global folder is saved
// in SetUp and restored in TearDown, which GoogleTest also runs after a fatal assertion in the
// test body.
class VSTpluginListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedShared = g_sharedDirectory;
        g_sharedDirectory = shared.path();
        // The collected messages outlive a single test, so they are emptied here for tests that
        // expect exactly one.
        qvtest::clearMessages();
    }
    void TearDown() override { g_sharedDirectory = savedShared; }

    // A query that records what it was asked and names each file after itself.
    VSTQueryFunction recordingQuery()
    {
        // The function captures the fixture and must not outlive it. Lists that share the fixture
        // also share asked, so its size counts the queries of all of them together.
        return [this](const std::vector<wxString>& paths) {
            std::vector<VSTQueryResult> out;
            for (const wxString& p : paths) {
                // The path is recorded before the id is made from asked.size(), so the first file
                // gets 1001 if it is a plug-in, the second 1002, even across separate scans.
                asked.emplace_back(p.utf8_str());
                const wxString name = p.AfterLast('/').BeforeLast('.');
                if (name.StartsWith("notplugin"))
                    out.push_back({false, VST_METAINFO::kNotAPlugin, {}});
                else if (name.StartsWith("crash"))
                    out.push_back({false, VST_METAINFO::kCrashed, name});
                else
                    out.push_back({true, static_cast<int32_t>(1000 + asked.size()), name});
            }
            return out;
        };
    }

    TempDir shared;
    TempDir tree;
    std::string savedShared;
    std::vector<std::string> asked;
};

// The wrap is what lets negative ids be stored unsigned: 4294967294 reads back as -2, which is
// kNotAPlugin. Unlike atol, a sign or a leading space ends the number at once and gives 0. The
// twenty nines keep only their lowest 32 bits, 1661992959.
TEST(qelOurAtol, ReadsLeadingDigitsWrappingAt32Bits)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},         {"123", 123},         {"123abc", 123},   {"4294967295", -1}, {"4294967294", -2},
        {"2147483648", INT32_MIN}, {"-5", 0}, {" 5", 0}, {"", 0}, {"x9", 0}, {"99999999999999999999", 1661992959},
    };
    for (const auto& c : cases) EXPECT_EQ(qelOurAtol(c.text), c.value) << c.text;
}

TEST(vstPathsChecksum, WeighsEachByteByItsPositionSigned)
{
    wxArrayString paths;
    paths.Add("ab");                        // 0*'a' + 1*'b' = 98
    paths.Add("");                          // nothing
    paths.Add(wxString::FromUTF8("x\xc3\xa9"));  // 1*(signed)0xc3 + 2*(signed)0xa9 = -61 + -174
    // Each string counts its positions from 0, so first bytes add nothing. The bytes have to be
    // taken as signed: read as unsigned, the last string would add 195 + 338 and a stored checksum
    // would no longer match.
    EXPECT_EQ(vstPathsChecksum(paths), 98 - 61 - 174);
    wxArrayString one;
    one.Add("a");
    EXPECT_EQ(vstPathsChecksum(one), 0);
}

TEST_F(VSTpluginListTest, WalkListsSharedObjectsFollowsLinksSkipsDotsAndLoops)
{
    const std::string t = tree.path();
    ASSERT_EQ(mkdir((t + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((t + "/.hidden").c_str(), 0700), 0);
    // A folder may carry the suffix itself: it is entered like any other and only the file inside
    // it is listed.
    ASSERT_EQ(mkdir((t + "/dir.so").c_str(), 0700), 0);
    touch(t + "/b.so");
    touch(t + "/a.so");
    touch(t + "/readme.txt");
    touch(t + "/.dot.so");
    touch(t + "/.hidden/h.so");
    touch(t + "/sub/c.so");
    touch(t + "/dir.so/inner.so");
    ASSERT_EQ(symlink((t + "/a.so").c_str(), (t + "/link.so").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/x.so", (t + "/dangling.so").c_str()), 0);
    // This link leads back to the top of the tree. The walk has to end, and must not list the same
    // files again through the longer path.
    ASSERT_EQ(symlink(t.c_str(), (t + "/sub/loop").c_str()), 0);
    // A pipe has the right name but is no regular file, and opening one could block.
    ASSERT_EQ(mkfifo((t + "/fifo.so").c_str(), 0600), 0);
    // The list file holds one value a line, so a path with a line break could not be stored in it.
    touch(t + "/bad\nname.so");

    // Names are in order and a folder's content stands at the folder's own place. The symbolic
    // link is listed under its own path, not its target's, and the dangling one is left out.
    const std::vector<std::string> expected = {t + "/a.so", t + "/b.so", t + "/dir.so/inner.so", t + "/link.so",
                                               t + "/sub/c.so"};
    EXPECT_EQ(walkOf(t), expected);
    EXPECT_EQ(walkOf(t + "/"), expected);  // a trailing slash is not doubled
    EXPECT_TRUE(walkOf(t + "/missing").empty());
}

TEST_F(VSTpluginListTest, DefaultFoldersComeFromVstPathOrTheUsualPlaces)
{
    const char* saved = std::getenv("VST_PATH");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string savedText = saved ? saved : "";
    setenv("VST_PATH", "/a::/b/c", 1);
    // The empty part between the two colons gives no entry; taken as a path it would be an empty
    // folder name.
    EXPECT_EQ(defaultVstFolders(), (std::vector<wxString>{"/a", "/b/c"}));
    unsetenv("VST_PATH");
    const std::vector<wxString> folders = defaultVstFolders();
    ASSERT_EQ(folders.size(), 6u);
    EXPECT_TRUE(folders[0].EndsWith("/.vst"));
    EXPECT_TRUE(folders[1].EndsWith("/.lxvst"));
    EXPECT_EQ(folders[5], "/usr/lib/lxvst");
    // If the variable was not set at the start, the unsetenv above has already left it that way.
    if (saved) setenv("VST_PATH", savedText.c_str(), 1);
}

TEST_F(VSTpluginListTest, ListFileIsWrittenInTheStoredFormatAndReadsBack)
{
    VSTpluginList list;
    list.plugins = {{"Example Delay", "/usr/lib/vst/Example Delay.so", 305419896, true},
                    {"", "/usr/lib/vst/Utility.so", VST_METAINFO::kNotAPlugin, false},
                    {"Broken", "/usr/lib/vst/Broken.so", VST_METAINFO::kCrashed, false}};
    ASSERT_TRUE(list.savePluginListToDisk(-8123456));
    // The text is compared byte by byte because stored files must stay readable. Negative numbers
    // are written unsigned: 4294967296 - 2 gives 4294967294 for kNotAPlugin, and 4294967296 -
    // 8123456 gives the CRC 4286843840.
    EXPECT_EQ(textOf(shared.file("vst_plugins.ini")),
              "0_id = 305419896\n0_name = Example Delay\n0_path = /usr/lib/vst/Example Delay.so\n0_enabled = yes\n"
              "1_id = 4294967294\n1_name = \n1_path = /usr/lib/vst/Utility.so\n1_enabled = no\n"
              "2_id = 4294967295\n2_name = Broken\n2_path = /usr/lib/vst/Broken.so\n2_enabled = no\n"
              "CRC = 4286843840\nVersion = 2\n");

    VSTpluginList back;
    // The return value is the Version line of the file, not a count or a success flag.
    EXPECT_EQ(back.loadPluginListFromDisk(), 2);
    ASSERT_EQ(back.plugins.size(), 3u);
    EXPECT_EQ(back.checksum, -8123456);
    EXPECT_EQ(back.plugins[0].name, "Example Delay");
    EXPECT_EQ(back.plugins[0].id, 305419896);
    EXPECT_TRUE(back.plugins[0].enabled);
    EXPECT_EQ(back.plugins[1].id, -2);
    EXPECT_EQ(back.plugins[1].name, "");
    EXPECT_EQ(back.plugins[2].id, -1);
    EXPECT_FALSE(back.plugins[2].enabled);
}

TEST_F(VSTpluginListTest, HostileListFilesReadCleanly)
{
    const struct {
        const char* text;
        size_t records;
        int version;
    } cases[] = {
        {"", 0, 0},                                                           // empty file, version 0
        {"0_id = 5\n0_name =  spaced  \n0_enabled = YeS\nVersion = 2\n", 1, 2},  // trimmed, yes in any case
        {"0_id = 5\n1_id = \n2_id = 7\nVersion = 2\n", 2, 2},                 // an empty id is a gap
        {"0_id = 5\n0_path = /a=b.so\n0_id = 9\nVersion = 3\n", 1, 3},        // first match, '=' in a value
        {"\xff\xfe\x00garbage\nVersion\n=\n0_id=\n", 0, 0},                  // binary junk
        {"0_id = 99999999999999999999999\n", 1, 0},                           // absurd number wraps
    };
    // Each case runs on a fresh list. A file without a Version line gives 0, and a record counts
    // as soon as its id has a value, even if it has no name or path.
    for (const auto& c : cases) {
        writeText(shared.file("vst_plugins.ini"), c.text);
        VSTpluginList list;
        EXPECT_EQ(list.loadPluginListFromDisk(), c.version) << c.text;
        EXPECT_EQ(list.plugins.size(), c.records) << c.text;
    }
    writeText(shared.file("vst_plugins.ini"), "0_id = 5\n0_name =  spaced  \n0_enabled = YeS\n0_path = /a=b.so\n");
    VSTpluginList list;
    list.loadPluginListFromDisk();
    ASSERT_EQ(list.plugins.size(), 1u);
    EXPECT_EQ(list.plugins[0].name, "spaced");
    EXPECT_EQ(list.plugins[0].path, "/a=b.so");
    EXPECT_TRUE(list.plugins[0].enabled);

    // A large file of many records reads in one pass.
    std::string big;
    // All 20000 records have to come back, so neither the limit on records nor the one on bytes
    // may be set below what this file needs.
    for (int i = 0; i < 20000; ++i) big += std::to_string(i) + "_id = " + std::to_string(i) + "\n";
    writeText(shared.file("vst_plugins.ini"), big);
    list.loadPluginListFromDisk();
    EXPECT_EQ(list.plugins.size(), 20000u);
    ::unlink(shared.file("vst_plugins.ini").c_str());
    // A missing file gives -1, which tells it from a file without a version, and it also empties
    // the list instead of keeping the 20000 records.
    EXPECT_EQ(list.loadPluginListFromDisk(), -1);
    EXPECT_TRUE(list.plugins.empty());
}

TEST_F(VSTpluginListTest, ControlCharactersInANameDoNotBreakTheFile)
{
    VSTpluginList list;
    // Written as it stands, this name would put "1_id = 666" on a line of its own, and loading
    // would find a second record.
    list.plugins = {{"Evil\n1_id = 666\r", "/p.so", 7, true}};
    ASSERT_TRUE(list.savePluginListToDisk(0));
    VSTpluginList back;
    back.loadPluginListFromDisk();
    ASSERT_EQ(back.plugins.size(), 1u);
    EXPECT_EQ(back.plugins[0].id, 7);
    // The line feed has become a space, and nothing is left of the carriage return at the end.
    EXPECT_EQ(back.plugins[0].name, "Evil 1_id = 666");
}

TEST_F(VSTpluginListTest, SearchPathsRoundTripSixteenAtMost)
{
    VSTpluginList list;
    // Of /f0 to /f16 the first sixteen are stored and /f16 is dropped.
    for (int i = 0; i < 17; ++i) list.searchPaths.push_back(wxString::Format("/f%d", i));
    list.savePaths();
    VSTpluginList back;
    back.loadPaths();
    ASSERT_EQ(back.searchPaths.size(), 16u);
    EXPECT_EQ(back.searchPaths[15], "/f15");

    // Saving a shorter list over a longer one must also remove the keys 1 to 15, or the old
    // folders would come back on loading.
    list.searchPaths = {"/one"};
    list.savePaths();
    back.loadPaths();
    EXPECT_EQ(back.searchPaths, std::vector<wxString>{"/one"});

    // The section name matches in any case, the quotes are taken off, and the folders follow their
    // numbers instead of their lines. Key 0 of the other section must not win over the one in
    // PATHS.
    writeText(shared.file("vst_paths.ini"), "[other]\n0 = /x\n[PATHS]\n1 = /b\n0 = \"/a\"\n3 = /d\n");
    back.loadPaths();
    EXPECT_EQ(back.searchPaths, (std::vector<wxString>{"/a", "/b", "/d"}));
}

TEST_F(VSTpluginListTest, GapsInTheNumberingKeepEveryEntryAndTheNextSaveRenumbers)
{
    // Records 0, 2, 7 and 12 (one written "007"): all four, in number order.
    writeText(shared.file("vst_plugins.ini"),
              "12_id = 12\n12_path = /d.so\n0_id = 10\n0_name = A\n0_path = /a.so\n0_enabled = yes\n"
              "2_id = 2\n2_path = /b.so\n007_id = 7\n007_path = /c.so\nx_id = 3\nCRC = 5\nVersion = 2\n");
    VSTpluginList list;
    EXPECT_EQ(list.loadPluginListFromDisk(), 2);
    ASSERT_EQ(list.plugins.size(), 4u);
    const char* paths[] = {"/a.so", "/b.so", "/c.so", "/d.so"};
    // Sorted as numbers, 12 comes last; sorted as text it would come before 2. "007" counts as 7,
    // and x_id has no number and makes no record.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list.plugins[i].path, paths[i]);
    EXPECT_EQ(list.plugins[0].name, "A");
    EXPECT_TRUE(list.plugins[0].enabled);
    EXPECT_EQ(list.plugins[2].id, 7);
    ASSERT_TRUE(list.savePluginListToDisk(list.checksum));
    const std::string saved = textOf(shared.file("vst_plugins.ini"));
    // The record that was number 12 is now number 3, while its id value stays 12: only the
    // numbering is closed up.
    EXPECT_NE(saved.find("3_id = 12\n3_name = \n3_path = /d.so\n"), std::string::npos) << saved;
    VSTpluginList back;
    back.loadPluginListFromDisk();
    ASSERT_EQ(back.plugins.size(), 4u);
    EXPECT_EQ(back.plugins[3].path, "/d.so");
    EXPECT_EQ(back.checksum, 5);

    // Folders 0, 2, 5 and a stray 20 and "01": five, in number order; the save
    // writes 0 to 4 and leaves no other numbered key behind.
    writeText(shared.file("vst_paths.ini"), "[Paths]\n5 = /e\n0 = /a\n2 = /c\n20 = /f\n01 = /b\n[other]\n7 = keep\n");
    list.loadPaths();
    EXPECT_EQ(list.searchPaths, (std::vector<wxString>{"/a", "/b", "/c", "/e", "/f"}));
    list.savePaths();
    list.loadPaths();
    EXPECT_EQ(list.searchPaths, (std::vector<wxString>{"/a", "/b", "/c", "/e", "/f"}));
    const std::string pathsText = textOf(shared.file("vst_paths.ini"));
    // "01" and "20" are old keys that loading accepts. Left in the file, they would be read again
    // beside the new keys 0 to 4 and repeat folders. Numbered keys in other sections are not
    // touched.
    EXPECT_EQ(pathsText.find("01 ="), std::string::npos) << pathsText;
    EXPECT_EQ(pathsText.find("20 ="), std::string::npos) << pathsText;
    EXPECT_NE(pathsText.find("7 = keep"), std::string::npos) << pathsText;
}

TEST_F(VSTpluginListTest, HugeListFilesAreReadOnlyUpToTheirBound)
{
    // Far more records than the bound: the first ones are read, the rest are not.
    std::string big;
    for (int i = 0; i < 200000; ++i) big += std::to_string(i) + "_id = " + std::to_string(i) + "\n";
    writeText(shared.file("vst_plugins.ini"), big);
    VSTpluginList list;
    list.loadPluginListFromDisk();
    ASSERT_FALSE(list.plugins.empty());
    // Only an upper limit is checked, since the limit on bytes may end the reading before the
    // limit on records does.
    EXPECT_LE(list.plugins.size(), static_cast<size_t>(VSTpluginList::kMaxListedPlugins));
    // Every id equals its index, so this also shows that no line was cut in the middle of its
    // number: "12345_id = 12" would load as 12.
    for (size_t i = 0; i < list.plugins.size(); ++i) ASSERT_EQ(list.plugins[i].id, static_cast<int32_t>(i));

    // One endless line: nothing beyond the byte bound is read.
    writeText(shared.file("vst_plugins.ini"),
              "0_id = 1\n0_name = " + std::string(VSTpluginList::kMaxListFileBytes, 'x'));
    list.loadPluginListFromDisk();
    // The id line is complete and gives the record. The name line runs 18 bytes past the limit,
    // and no part of it is taken as a name.
    ASSERT_EQ(list.plugins.size(), 1u);
    EXPECT_TRUE(list.plugins[0].name.empty());
}

TEST_F(VSTpluginListTest, ANulEndsANameAndAPathWithOneIsNotStored)
{
    VSTpluginList list;
    // The lengths are passed explicitly because a plain literal would end at the NUL. A name may
    // be shortened there, but a shortened path would point to a different file, so that record is
    // dropped whole.
    list.plugins = {{wxString("Delay\0junk", 10), "/a.so", 7, true}, {"Bad", wxString("/b\0.so", 6), 8, true},
                    {"Chorus", "/c.so", 9, true}};
    list.searchPaths = {"/one", wxString("/t\0wo", 5), "/three"};
    ASSERT_TRUE(list.savePluginListToDisk(0));
    list.savePaths();
    const std::string text = textOf(shared.file("vst_plugins.ini"));
    EXPECT_EQ(text.find('\0'), std::string::npos);
    VSTpluginList back;
    back.loadPluginListFromDisk();
    // The record after the dropped one must still load, so skipping it leaves no damage in the
    // file.
    ASSERT_EQ(back.plugins.size(), 2u);
    EXPECT_EQ(back.plugins[0].name, "Delay");
    EXPECT_EQ(back.plugins[1].path, "/c.so");
    back.loadPaths();
    EXPECT_EQ(back.searchPaths, (std::vector<wxString>{"/one", "/three"}));
}

TEST_F(VSTpluginListTest, ScanQueriesOnlyNewFilesAndAnUnchangedTreeNothing)
{
    const std::string t = tree.path();
    touch(t + "/good.so");
    touch(t + "/notplugin.so");
    touch(t + "/crash.so");
    VSTpluginList list;
    list.searchPaths = {wxString::FromUTF8(t.c_str())};
    list.setQueryFunction(recordingQuery());
    wxString label = "unset";
    list.setChangeLabelHook([&](const wxString& l) { label = l; });

    EXPECT_TRUE(list.scanForPlugins(true));
    EXPECT_EQ(label, "(Changes were found!)");
    EXPECT_EQ(asked.size(), 3u);
    ASSERT_EQ(list.plugins.size(), 3u);
    EXPECT_EQ(list.plugins[0].id, VST_METAINFO::kCrashed);
    // The records are sorted by path: crash, good, notplugin. good.so was the second file queried,
    // hence 1000 + 2.
    EXPECT_EQ(list.plugins[1].id, 1002);
    EXPECT_TRUE(list.plugins[1].enabled);
    EXPECT_EQ(list.plugins[2].id, VST_METAINFO::kNotAPlugin);
    const std::string written = textOf(shared.file("vst_plugins.ini"));

    // Unchanged: nothing queried, nothing written.
    ::unlink(shared.file("vst_plugins.ini").c_str());
    EXPECT_FALSE(list.scanForPlugins(false));
    // The hook is called for a scan without changes too, with an empty text that clears the
    // earlier message.
    EXPECT_EQ(label, "");
    EXPECT_EQ(asked.size(), 3u);
    // The file was removed before the scan, so any write would have created it again.
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(shared.file("vst_plugins.ini").c_str())));
    // Puts the list back, because the second object below has to learn the known files from disk.
    writeText(shared.file("vst_plugins.ini"), written);

    // A new file is queried alone; a removed one drops out; a fresh object reads the list.
    touch(t + "/more.so");
    ::unlink((t + "/good.so").c_str());
    VSTpluginList again;
    again.searchPaths = list.searchPaths;
    again.setQueryFunction(recordingQuery());
    again.loadPluginListFromDisk();
    EXPECT_TRUE(again.scanForPlugins(true));
    // The counter is shared with the first list: three queries then and one now. The crashed file
    // and the one that is no plug-in are remembered and not loaded again.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[3], t + "/more.so");
    ASSERT_EQ(again.plugins.size(), 3u);
    EXPECT_EQ(again.plugins[1].name, "more");
    EXPECT_EQ(again.getPluginPathFromID(VST_METAINFO::kCrashed), wxString::FromUTF8((t + "/crash.so").c_str()));
}

TEST_F(VSTpluginListTest, FailedListWriteKeepsTheOldChecksumSoTheNextScanRetries)
{
    const std::string t = tree.path();
    touch(t + "/good.so");
    VSTpluginList list;
    list.searchPaths = {wxString::FromUTF8(t.c_str())};
    list.setQueryFunction(recordingQuery());
    // A folder in the file's place makes the write fail.
    ASSERT_EQ(mkdir(shared.file("vst_plugins.ini").c_str(), 0700), 0);
    list.scanForPlugins(true);
    // rmdir removes only an empty folder, so the failed write must not have left anything inside
    // it.
    ASSERT_EQ(rmdir(shared.file("vst_plugins.ini").c_str()), 0);
    EXPECT_EQ(list.checksum, 0);
    // The tree has not changed, yet the scan reports a change, because the checksum still stands
    // at 0 and does not match the files found.
    EXPECT_TRUE(list.scanForPlugins(true));
    EXPECT_NE(list.checksum, 0);
    EXPECT_EQ(asked.size(), 1u);  // the known file is not queried again
}

TEST_F(VSTpluginListTest, LookupsByPathIgnoreAsciiCaseAndClearOnMiss)
{
    VSTpluginList list;
    list.plugins = {{"A", "/Lib/A.so", 1, true}, {"B", "/lib/b.so", -2, false}};
    VST_METAINFO out;
    out.enabled = true;
    // The stored path is /Lib/A.so; the letters differ in case in both the folder and the
    // extension.
    EXPECT_TRUE(list.getMetaInfoFromPath("/lib/a.SO", out));
    EXPECT_EQ(out.name, "A");
    EXPECT_TRUE(list.getMetaInfoFromID(-2, out));
    EXPECT_EQ(out.path, "/lib/b.so");
    // A miss clears the id and name but leaves enabled alone, so here it still holds the false of
    // record B. Index 2 is the first past the end, and -1 below tests the other side.
    EXPECT_FALSE(list.getMetaInfoFromListIndex(2, out));
    EXPECT_EQ(out.id, 0);
    EXPECT_TRUE(out.name.empty());
    EXPECT_FALSE(out.enabled);  // kept from the previous match
    EXPECT_FALSE(list.getMetaInfoFromListIndex(-1, out));
    EXPECT_TRUE(list.getMetaInfoFromListIndex(1, out));
    EXPECT_EQ(list.getPluginPathFromID(99), "");
}

}  // namespace

namespace {

TEST_F(VSTpluginListTest, AFailedQueryLeavesListAndFileAlone)
{
    touch(tree.file("new.so"));
    VSTpluginList list;
    list.plugins = {{"Old", "/old.so", 3, true}};
    list.searchPaths = {wxString::FromUTF8(tree.path().c_str())};
    // One path is asked for and no result comes back, which the scan must take as a failed query
    // and not as a tree without plug-ins.
    list.setQueryFunction([](const std::vector<wxString>&) { return std::vector<VSTQueryResult>{}; });
    EXPECT_FALSE(list.scanForPlugins(true));
    ASSERT_EQ(list.plugins.size(), 1u);
    // /old.so is not in the scanned tree, so a scan that went through would have removed this
    // record.
    EXPECT_EQ(list.plugins[0].name, "Old");
    // The unchanged checksum means the next scan will see a difference and try again.
    EXPECT_EQ(list.checksum, 0);
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(shared.file("vst_plugins.ini").c_str())));
    // Told, not taken for an empty folder.
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].style, QEL_MB_OK | QEL_MB_ICON_ERROR);
    EXPECT_NE(qvtest::messages()[0].text.find("quovane-vstscan"), std::string::npos);
}

// The scanner the list uses by default sits beside the running binary; without it a
// scan is refused with a message and the list stays empty.
TEST_F(VSTpluginListTest, AMissingScannerBesideTheBinaryIsReported)
{
    touch(tree.file("new.so"));
    const std::string savedBinary = g_binaryDirectory;
    g_binaryDirectory = tree.path() + "/no-such-folder";
    // No query function is set, so the list falls back on its own scanner, looked for in the
    // folder that does not exist.
    VSTpluginList list;
    list.searchPaths = {wxString::FromUTF8(tree.path().c_str())};
    EXPECT_FALSE(list.scanForPlugins(true));
    // Restored before the assertions below, since a fatal one would leave the test with the global
    // still changed.
    g_binaryDirectory = savedBinary;
    EXPECT_TRUE(list.plugins.empty());
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_NE(qvtest::messages()[0].text.find("could not be run"), std::string::npos);
}

}  // namespace
