/*
 * Tests the selector's rules without a window: which names are listed, how typed text becomes a
 * path, and why a path is refused. A small folder tree is built for each test, setup() points the
 * logic at it, and the calls that follow work from the folder, suffixes and load or save mode
 * given there. Text from the entry goes through resultFor() first, and for loading the path it
 * returns is then judged by loadRefusal() and acceptableForLoad(), which must agree.
 */
#include "primitives/qelFileSelector/qelFileSelectorLogic.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

wxArrayString suffixList(std::initializer_list<const char*> names)
{
    wxArrayString list;
    for (const char* n : names) list.push_back(n);
    return list;
}

// Index() compares with case by default, so "x.Wav" is found only under that exact spelling.
bool has(const wxArrayString& list, const char* name) { return list.Index(name) != wxNOT_FOUND; }

// GoogleTest builds a new fixture object for each test, so the tree and the state of the logic do
// not carry over from one test to the next.
class FileSelectorLogic : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root sits one level below the temporary folder, which leaves room for outside.wav
        // beside it: a real file that the walk must not reach but a typed path may.
        root = wxString::FromUTF8(dir.path()) + "/root";
        wxMkdir(root);
        wxMkdir(root + "/cab");
        wxMkdir(root + "/cab/deep");
        wxMkdir(root + "/.hidden");
        // The names cover the edge cases of the filter: mixed case, the letters of a suffix
        // without its dot (xwav), a longer suffix ending in the same letters (b.ewav), and a
        // hidden file. The folders must exist by now, because cab/a.wav is written into one of
        // them.
        for (const char* f : {"x.Wav", "xwav", "take1.WAV", "b.ewav", ".secret.wav", "notes.txt", "cab/a.wav"})
            qvtest::writeFile((root + "/" + f).ToStdString(), {1, 2});
        qvtest::writeFile(dir.file("outside.wav"), {1});
    }
    qvtest::TempDir dir;
    wxString root;
    qelFileSelectorLogic logic;
};

TEST_F(FileSelectorLogic, SuffixesWithAndWithoutDot)
{
    for (const char* suffix : {"wav", ".wav"}) {
        logic.suffixes = suffixList({suffix});
        EXPECT_TRUE(logic.isAcceptableSuffix("x.Wav")) << suffix;
        EXPECT_TRUE(logic.isAcceptableSuffix("take1.WAV")) << suffix;
        EXPECT_FALSE(logic.isAcceptableSuffix("xwav")) << suffix;
        // The suffix by itself is no match, since the name has no dot in front of it.
        EXPECT_FALSE(logic.isAcceptableSuffix("wav")) << suffix;
    }
    // An empty suffix list accepts every name, rather than none.
    logic.suffixes.clear();
    EXPECT_TRUE(logic.isAcceptableSuffix("anything"));
}

TEST_F(FileSelectorLogic, StatusTextsAndListing)
{
    EXPECT_EQ(logic.setup(root, "", suffixList({"wav", "ewav"}), true), "Displaying files of type: *.wav, *.ewav");
    EXPECT_TRUE(has(logic.fileNames, "x.Wav"));
    EXPECT_TRUE(has(logic.fileNames, "b.ewav"));
    EXPECT_FALSE(has(logic.fileNames, "xwav"));
    EXPECT_FALSE(has(logic.fileNames, ".secret.wav"));
    // Only cab is listed: .hidden is left out for its leading dot, and cab/deep is a level further
    // down.
    EXPECT_EQ(logic.folderNames.size(), 1u);
    EXPECT_TRUE(has(logic.folderNames, "cab"));
    EXPECT_EQ(logic.lastFolder, root);

    EXPECT_EQ(logic.setup(root, "", wxArrayString(), true), "Displaying files of all types.");
    EXPECT_TRUE(has(logic.fileNames, "notes.txt"));
    // With hideSuffix set and a single suffix given, the status no longer names the type, and the
    // suffix is kept in fixedSuffix with a dot put in front.
    logic.hideSuffix = true;
    EXPECT_EQ(logic.setup(root, "", suffixList({"eq8"}), true), "Displaying files.");
    EXPECT_EQ(logic.fixedSuffix, ".eq8");
}

TEST_F(FileSelectorLogic, FilterKeepsFoldersFirst)
{
    logic.setup(root, "", suffixList({"wav"}), true);
    const auto all = logic.items("");
    // The three are cab, take1.WAV and x.Wav; b.ewav stays out because the whole suffix has to
    // match, not just its end.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].text, "cab");
    EXPECT_EQ(all[0].image, qelFileSelectorLogic::FolderImage);
    EXPECT_EQ(all[1].image, qelFileSelectorLogic::FileImage);
    // The filter ignores case and applies to files only: "tAk" finds take1.WAV, while cab stays at
    // the top without matching. Files that pass a filter get an image of their own.
    const auto filtered = logic.items("tAk");
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_EQ(filtered[1].text, "take1.WAV");
    EXPECT_EQ(filtered[1].image, qelFileSelectorLogic::FilteredFileImage);
}

TEST_F(FileSelectorLogic, FixedSuffixMarker)
{
    qvtest::writeFile((root + "/clean.eq8").ToStdString(), {1});
    logic.hideSuffix = true;
    logic.setup(root, "", suffixList({"eq8"}), true);
    const auto list = logic.items("");
    ASSERT_EQ(list.size(), 2u);
    // Two trailing spaces mark a name shown without its suffix. resultFor() turns the marker back
    // into ".eq8", but takes "clean" without the spaces as typed, so the marker must survive the
    // trip through the entry.
    EXPECT_EQ(list[1].text, "clean  ");
    EXPECT_EQ(logic.resultFor("clean  "), root + "/clean.eq8");
    EXPECT_TRUE(logic.acceptableForLoad(logic.resultFor("clean  ")));
    EXPECT_EQ(logic.resultFor("clean"), root + "/clean");
}

TEST_F(FileSelectorLogic, WalkStaysBelowTheRoot)
{
    // The trailing slash is dropped by setup(), so currentFolder can be compared with root
    // directly; up() must see the two as equal to stop there.
    logic.setup(root + "/", "", suffixList({"wav"}), true);
    EXPECT_EQ(logic.currentFolder, root);
    logic.up();
    EXPECT_EQ(logic.currentFolder, root);
    EXPECT_TRUE(logic.enterFolder("cab"));
    EXPECT_TRUE(logic.enterFolder("deep"));
    logic.up();
    EXPECT_EQ(logic.currentFolder, root + "/cab");
    logic.up();
    EXPECT_EQ(logic.currentFolder, root);
    EXPECT_FALSE(logic.enterFolder(".."));
    // Starts with a folder that exists, yet resolves to the parent of the root: root/cab/../.. is
    // one level above it. A refused folder leaves currentFolder unchanged.
    EXPECT_FALSE(logic.enterFolder("cab/../.."));
    EXPECT_FALSE(logic.enterFolder("missing"));
    EXPECT_EQ(logic.currentFolder, root);
    logic.enterFolder("cab");
    logic.goToRoot();
    EXPECT_EQ(logic.currentFolder, root);
}

TEST_F(FileSelectorLogic, StartFolderOutsideTheRootFallsBack)
{
    logic.setup(root, root + "/cab", suffixList({"wav"}), true);
    EXPECT_EQ(logic.currentFolder, root + "/cab");
    EXPECT_TRUE(has(logic.fileNames, "a.wav"));
    // Resolves to the temporary folder above the root, so the start folder is replaced by the
    // root.
    logic.setup(root, root + "/../", suffixList({"wav"}), true);
    EXPECT_EQ(logic.currentFolder, root);
    logic.setup(root, root + "x", suffixList({"wav"}), true);  // a sibling sharing the prefix
    EXPECT_EQ(logic.currentFolder, root);
}

// A file is only ever written below the root: save mode takes plain names alone.
TEST_F(FileSelectorLogic, SaveTakesOnlyPlainNames)
{
    logic.setup(root, "", suffixList({"wav"}), false);
    for (const char* bad : {"../x", "..", ".", "cab/a.wav", "/etc/passwd", "..\\x", "../outside.wav", "~/x.wav"})
        EXPECT_EQ(logic.resultFor(bad), "") << bad;
    EXPECT_EQ(logic.resultFor("new.wav"), root + "/new.wav");
    // An empty name is not refused here: it gives the folder with a slash, which is not empty. A
    // caller that saves has to catch this case itself.
    EXPECT_EQ(logic.resultFor(""), root + "/");
}

// Loading takes a typed path too, wherever the file is (only the walk stays below
// the root); what cannot be loaded is refused with the reason.
TEST_F(FileSelectorLogic, LoadTakesATypedPathOrSaysWhyNot)
{
    // Starts in cab so that relative names show what they are resolved against:
    // "../../outside.wav" climbs from root/cab through the root to the file beside it. From the
    // root itself the same text would end one level higher.
    logic.setup(root, root + "/cab", suffixList({"wav", "ewav"}), true);
    const wxString outside = wxString::FromUTF8(dir.file("outside.wav"));
    const wxString home = wxFileName::GetHomeDir();
    // An empty result means that the text cannot be a name at all, while a full path with a
    // refusal means that it was understood but cannot be loaded. The row "deep" also fixes the
    // order of the checks: it lacks a listed suffix too, but the reason given is that it is a
    // folder.
    const struct {
        wxString typed;
        wxString result;
        const char* refusal;  // empty: accepted
    } cases[] = {
        {"a.wav", root + "/cab/a.wav", ""},
        {root + "/x.Wav", root + "/x.Wav", ""},
        {outside, outside, ""},
        {"../../outside.wav", outside, ""},
        {root + "/cab/../b.ewav", root + "/b.ewav", ""},
        {"deep/../a.wav", root + "/cab/a.wav", ""},
        {"~/none-such.wav", home + "/none-such.wav", "There is no such file."},
        {"missing.wav", root + "/cab/missing.wav", "There is no such file."},
        {root + "/nothing.wav", root + "/nothing.wav", "There is no such file."},
        {root + "/notes.txt", root + "/notes.txt", "Only files of type *.wav, *.ewav can be picked here."},
        {"../xwav", root + "/xwav", "Only files of type *.wav, *.ewav can be picked here."},
        {"deep", root + "/cab/deep", "This is a folder: pick a file in it."},
        {root + "/", root + "/", "Type a file's name, or pick a file in the list."},
        {"", root + "/cab/", "Type a file's name, or pick a file in the list."},
        {"..", "", "This is not a name a file can have."},
        {"..\\x", "", "This is not a name a file can have."},
        {"/dev/null.wav", "/dev/null.wav", "There is no such file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const wxString result = logic.resultFor(c.typed);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(logic.loadRefusal(result), c.refusal);
        EXPECT_EQ(logic.acceptableForLoad(result), std::string(c.refusal).empty());
    }
    EXPECT_EQ(logic.currentFolder, root + "/cab") << "a typed path does not move the walk";
}

TEST_F(FileSelectorLogic, SpecialAndUnreadableFilesAreRefusedWithTheReason)
{
    logic.setup(root, "", suffixList({"wav"}), true);
    const wxString fifo = root + "/pipe.wav";
    ASSERT_EQ(mkfifo(fifo.utf8_str(), 0600), 0);
    // The fifo exists and its name passes the suffix filter, so only its file type is left to
    // refuse it.
    EXPECT_EQ(logic.loadRefusal(fifo), "This is not a plain file.");
    const wxString locked = root + "/locked.wav";
    qvtest::writeFile(locked.ToStdString(), {1});
    ASSERT_EQ(chmod(locked.utf8_str(), 0), 0);
    if (access(locked.utf8_str(), R_OK) != 0) {  // root reads everything
        EXPECT_EQ(logic.loadRefusal(locked), "This file cannot be read: permission denied.");
    }
    chmod(locked.utf8_str(), 0600);
}

TEST(FileSelectorLogicStatic, JoinAndNormalise)
{
    EXPECT_EQ(qelFileSelectorLogic::joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(qelFileSelectorLogic::joinPath("/a/", "b"), "/a/b");
    // A backslash at the end counts as a separator as well, so no slash is added after it.
    EXPECT_EQ(qelFileSelectorLogic::joinPath("c:\\a\\", "b"), "c:\\a\\b");
    // "b" is cancelled by the ".." after it, "." is dropped, and so is the slash at the end; "/"
    // alone keeps its slash.
    EXPECT_EQ(qelFileSelectorLogic::normalise("/a/b/../c/./"), "/a/c");
    EXPECT_EQ(qelFileSelectorLogic::normalise("/"), "/");
}

}  // namespace
