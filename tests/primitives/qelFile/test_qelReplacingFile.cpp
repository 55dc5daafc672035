/*
 * Checks on real files in a temporary folder that a replace either takes full effect or leaves the
 * old file alone. A path is opened, written and committed, and the tests then look at the disk for
 * the text, the mode and the number of entries. The count matters because a leftover temporary
 * file would not show in the text of the target.
 */
#include "primitives/qelFile/qelFile.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qvtest::TempDir;

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Leaves out only "." and "..", so a hidden temporary file counts too. A folder that cannot be
// opened gives 0, which no test here expects.
int entries(const std::string& folder)
{
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++count;
        ::closedir(dir);
    }
    return count;
}

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(ReplacingFile, ANewFileGetsTheAskedModeLessTheUmask)
{
    TempDir dir;
    const std::string path = dir.file("new.txt");
    // The umask belongs to the whole process, so it is set to a known value first: 0666 without
    // the bits of 022 is 0644.
    const mode_t mask = ::umask(022);
    qelReplacingFile file;
    ASSERT_TRUE(file.open(path, 0666));
    EXPECT_TRUE(file.write("abc", 3));
    EXPECT_TRUE(file.commit());
    ::umask(mask);
    EXPECT_EQ(contents(path), "abc");
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(ReplacingFile, AnExistingFileKeepsItsModeAndALinkStaysALink)
{
    TempDir dir;
    const std::string real = dir.file("real.ini");
    const std::string link = dir.file("link.ini");
    put(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    qelReplacingFile file;
    // Asks for 0600 where the file has 0640, so that the mode check below can tell a kept mode
    // from the asked one.
    ASSERT_TRUE(file.open(link, 0600));
    EXPECT_EQ(file.target(), real);
    file.write("new", 3);
    ASSERT_TRUE(file.commit());
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the plain file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(contents(real), "new");
    EXPECT_EQ(modeOf(real), 0640u);
    EXPECT_EQ(entries(dir.path()), 2);
}

// Every way of not finishing leaves the old file and no temporary file behind.
TEST(ReplacingFile, AnUnfinishedReplaceLeavesTheOldFile)
{
    enum Ending { kFailedWrite, kDropped, kAbandoned };
    for (Ending ending : {kFailedWrite, kDropped, kAbandoned}) {
        TempDir dir;
        const std::string path = dir.file("bank.zkb");
        put(path, "keep me");
        {
            // Lives in an inner block so that its destructor has run before the folder is checked;
            // for kDropped nothing else ends the replace.
            qelReplacingFile file;
            ASSERT_TRUE(file.open(path, 0600));
            file.write("partial", 7);
            if (ending == kFailedWrite) {
                file.markFailed();
                EXPECT_FALSE(file.write("more", 4));
                EXPECT_FALSE(file.commit());
            } else if (ending == kAbandoned) {
                file.abandon();
                EXPECT_FALSE(file.commit());
            }
        }
        EXPECT_EQ(contents(path), "keep me") << ending;
        EXPECT_EQ(entries(dir.path()), 1) << ending;
    }
}

TEST(ReplacingFile, AFolderOrFifoIsNotReplaced)
{
    TempDir dir;
    const std::string folder = dir.file("folder");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {folder, fifo}) {
        qelReplacingFile file;
        EXPECT_FALSE(file.open(path, 0600)) << path;
        EXPECT_TRUE(file.refusedTarget()) << path;
        EXPECT_FALSE(file.commit()) << path;
    }
    EXPECT_FALSE(qelWriteFileAtomically(fifo, {"x"}, {1}));
    EXPECT_EQ(entries(dir.path()), 2);
}

}  // namespace
