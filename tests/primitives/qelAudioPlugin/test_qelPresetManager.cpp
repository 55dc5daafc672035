/*
 * Tests a manager of preset banks against real files in a temporary folder. Small builders compose
 * bank images byte by byte, and the tests write them to disk, construct a manager, call it and
 * compare its cached lists and the resulting files. Banks are written before the manager is
 * constructed, because it answers from a cache that does not notice later changes made to the disk
 * by others. The fixture points the global shared directory at the folder and restores it
 * afterwards.
 */
#include "primitives/qelAudioPlugin/qelPresetManager.h"

#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the value as four bytes, lowest first: 300 becomes 2C 01 00 00 and -5 becomes FB FF FF
// FF. The cast to uint32_t makes the shift of a negative value well defined.
void putWord(Bytes& bytes, int32_t v)
{
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A 512-byte name field: big-endian UTF-32 code units, zero-filled.
void putName(Bytes& bytes, const std::string& name)
{
    const size_t start = bytes.size();
    for (char c : name) {
        bytes.push_back(0);
        bytes.push_back(0);
        bytes.push_back(0);
        bytes.push_back(static_cast<unsigned char>(c));
    }
    // 512 bytes hold 128 characters of four bytes each; 'b' is stored as 00 00 00 62. Resizing
    // relative to start pads a short name and would cut a longer one.
    bytes.resize(start + 512, 0);
}

// The version, the id and the name take 4 + 4 + 512 = 520 bytes; the resize fills the header with
// zeros up to 1032, where the programs begin.
Bytes bankHeader(int version, int id, const std::string& name)
{
    Bytes bytes;
    putWord(bytes, version);
    putWord(bytes, id);
    putName(bytes, name);
    bytes.resize(1032, 0);
    return bytes;
}

// Marks that no length was given. An extreme value is used so that a test can state a negative
// length such as -5 on purpose.
constexpr int kTrueLength = INT32_MIN;

// A program is a 520-byte header of id, name and data length, followed by the data. statedLength
// goes into the length field in place of the real size to build a damaged program.
void appendProgram(Bytes& bank, int id, const std::string& name, const Bytes& data, int statedLength = kTrueLength)
{
    putWord(bank, id);
    putName(bank, name);
    putWord(bank, statedLength != kTrueLength ? statedLength : static_cast<int>(data.size()));
    bank.insert(bank.end(), data.begin(), data.end());
}

// Byte i is seed + i reduced modulo 256, so different seeds give different data.
Bytes payload(int size, unsigned char seed)
{
    Bytes data(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) data[static_cast<size_t>(i)] = static_cast<unsigned char>(seed + i);
    return data;
}

// Gives each test a folder of its own and an empty message list. Managers have to be constructed
// in the test body, after SetUp has moved the shared directory.
class PresetManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::make_unique<qvtest::TempDir>();
        savedShared = g_sharedDirectory;
        g_sharedDirectory = folder->path();
        qvtest::clearMessages();
    }
    void TearDown() override
    {
        // The write hook and the directory outlive a test, so both are put back even when an
        // assertion ended it early.
        qelSetFileWriteHook(nullptr);
        g_sharedDirectory = savedShared;
    }
    std::string bankPath(int id) const { return folder->path() + "/banks/" + std::to_string(id) + ".bank"; }
    void writeBank(int id, const Bytes& bytes)
    {
        ::mkdir((folder->path() + "/banks").c_str(), 0700);
        ASSERT_TRUE(qvtest::writeFile(bankPath(id), bytes));
    }
    void writeBankWithPrograms(int id, const std::vector<int>& programIds, int dataSize = 40)
    {
        Bytes bank = bankHeader(2, id, "Bank " + std::to_string(id));
        for (int p : programIds) appendProgram(bank, p, "Program " + std::to_string(p), payload(dataSize, p));
        writeBank(id, bank);
    }
    std::vector<int> cachedIds(qelPresetManager& manager, int bank)
    {
        std::vector<int> ids;
        for (const CACHED_NAMES& n : manager.getCachedPresetNames(bank)) ids.push_back(n.id);
        return ids;
    }
    std::vector<std::string> banksFolderFiles()
    {
        std::vector<std::string> names;
        DIR* dir = ::opendir((folder->path() + "/banks").c_str());
        if (dir == nullptr) return names;
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<qvtest::TempDir> folder;
    std::string savedShared;
};

TEST_F(PresetManager, AnEmptyFolderListsNothingAndNewBankCreatesTheFolderAndBankZero)
{
    qelPresetManager manager(0);
    EXPECT_TRUE(manager.getCachedBankNames().empty());
    EXPECT_FALSE(manager.checkBankID(0));
    EXPECT_EQ(manager.getPresetName(0, 0), wxString(wxT("<EMPTY>")));
    EXPECT_EQ(manager.getFirstAvailableBankID(), -1);
    EXPECT_EQ(manager.newBank(), 0);
    EXPECT_EQ(qvtest::readFile(bankPath(0)), bankHeader(2, 0, "Empty bank"));
    ASSERT_EQ(manager.getCachedBankNames().size(), 1u);
    EXPECT_EQ(manager.getCachedBankNames().front().name, wxString(wxT("Empty bank")));
    EXPECT_TRUE(manager.checkBankID(0));
}

TEST_F(PresetManager, SavedBankFileHasTheDocumentedLayout)
{
    writeBank(3, bankHeader(2, 3, "Live set"));
    qelPresetManager manager(0);
    // The program with id 4 is saved first and the one that gets id 0 second; the file must still
    // hold them by ascending id.
    const Bytes second = payload(300, 7);
    const Bytes first = payload(17, 99);
    EXPECT_EQ(manager.savePresetToBank(wxString(), 3, wxT("Lead"), 4, reinterpret_cast<const char*>(second.data()),
                                       int(second.size())),
              4);
    // Id -1 asks for a free id, here 0. A bank name that is not empty renames the bank in the same
    // save, while an empty one, as above, keeps the old name.
    EXPECT_EQ(manager.savePresetToBank(wxT("Renamed"), 3, wxT("Clean"), -1, reinterpret_cast<const char*>(first.data()),
                                       int(first.size())),
              0);
    Bytes expected = bankHeader(2, 3, "Renamed");
    appendProgram(expected, 0, "Clean", first);
    appendProgram(expected, 4, "Lead", second);
    EXPECT_EQ(qvtest::readFile(bankPath(3)), expected);
    EXPECT_EQ(cachedIds(manager, 3), std::vector<int>({0, 4}));
    EXPECT_EQ(manager.getPresetName(3, 4), wxString(wxT("Lead")));
    EXPECT_EQ(manager.getPresetsInBank(3), 2);
    // No temporary file is left behind.
    EXPECT_EQ(banksFolderFiles(), std::vector<std::string>({"3.bank"}));
}

TEST_F(PresetManager, OnlyWholeVersionTwoHeadersAreListed)
{
    writeBank(0, bankHeader(1, 0, "old"));
    writeBank(1, bankHeader(3, 1, "new"));
    writeBank(2, bankHeader(2, 2, "plain"));
    Bytes shortHeader = bankHeader(2, 3, "short");
    shortHeader.resize(1031);
    writeBank(3, shortHeader);
    qelPresetManager manager(0);
    ASSERT_EQ(manager.getCachedBankNames().size(), 1u);
    EXPECT_EQ(manager.getCachedBankNames().front().id, 2);
    EXPECT_EQ(manager.getFirstAvailableBankID(), 2);
    EXPECT_EQ(manager.getPresetsInBank(2), 0);
}

TEST_F(PresetManager, ABankListsAtMost128Programs)
{
    std::vector<int> ids;
    for (int i = 0; i < 129; ++i) ids.push_back(i);
    writeBankWithPrograms(0, ids, 4);
    qelPresetManager manager(0);
    EXPECT_EQ(manager.getPresetsInBank(0), 128);
    qelSafeStorage<char> data;
    EXPECT_FALSE(manager.getPresetContent(0, 128, &data, nullptr));
    EXPECT_TRUE(manager.getPresetContent(0, 127, &data, nullptr));
}

TEST_F(PresetManager, NewAndDeleteFollowTheBanksOnDisk)
{
    writeBankWithPrograms(0, {0});
    writeBankWithPrograms(2, {0});
    writeBankWithPrograms(5, {0});
    qelPresetManager manager(0);
    // Bank 1 is the first gap in 0, 2, 5. Deleting bank 2 then leaves 0, 1 and 5, the three banks
    // counted below.
    EXPECT_EQ(manager.newBank(), 1);
    EXPECT_EQ(manager.deleteBank(2), 0);
    EXPECT_FALSE(manager.checkBankID(2));
    EXPECT_EQ(manager.deleteBank(7), 0);  // no such file: nothing removed
    EXPECT_EQ(manager.getCachedBankNames().size(), 3u);
    EXPECT_EQ(manager.deleteBank(-1), -1);  // below the first writable bank
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_NE(qvtest::messages()[0].text.find("factory bank"), std::string::npos);
}

TEST_F(PresetManager, TheLastBankIsEmptiedOnlyWhenItIsTheOneAskedFor)
{
    writeBankWithPrograms(4, {0, 1});
    const Bytes before = qvtest::readFile(bankPath(4));
    qelPresetManager manager(0);
    // Bank 3 does not exist; the call answers with the remaining bank 4 and must not empty it by
    // mistake.
    EXPECT_EQ(manager.deleteBank(3), 4);
    EXPECT_EQ(qvtest::readFile(bankPath(4)), before);
    EXPECT_EQ(manager.deleteBank(4), 4);
    EXPECT_EQ(qvtest::readFile(bankPath(4)), bankHeader(2, 4, "Empty bank"));
    EXPECT_EQ(manager.getPresetsInBank(4), 0);
}

TEST_F(PresetManager, AFailedRewriteOfTheLastBankIsReported)
{
    writeBankWithPrograms(4, {0, 1});
    const Bytes before = qvtest::readFile(bankPath(4));
    qelPresetManager manager(0);
    // The size limit lasts only for the inner scope, so answer is declared outside it and the
    // checks run after the limit is lifted.
    int answer;
    {
        qvtest::FileSizeLimit full(100);  // the 1032-byte header cannot be written
        answer = manager.deleteBank(4);
    }
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(qvtest::readFile(bankPath(4)), before);
    EXPECT_EQ(manager.getPresetsInBank(4), 2);
}

TEST_F(PresetManager, SavingWithoutAnIdTakesTheFirstFreeIdAndNeverOverwritesProgramZero)
{
    writeBankWithPrograms(0, {0, 1, 3});
    qelPresetManager manager(0);
    const Bytes data = payload(10, 200);
    // Ids 0, 1 and 3 are taken, so the new program gets 2. The checks after it make sure that -1
    // was not treated as program 0.
    EXPECT_EQ(manager.savePresetToBank(wxString(), 0, wxT("new"), -1, reinterpret_cast<const char*>(data.data()), 10), 2);
    EXPECT_EQ(cachedIds(manager, 0), std::vector<int>({0, 1, 2, 3}));
    qelSafeStorage<char> zero;
    ASSERT_TRUE(manager.getPresetContent(0, 0, &zero, nullptr));
    EXPECT_EQ(Bytes(zero.getData(), zero.getData() + zero.getCount()), payload(40, 0));
    EXPECT_EQ(manager.getPresetName(0, 0), wxString(wxT("Program 0")));

    // A deletion without an id deletes nothing.
    EXPECT_EQ(manager.savePresetToBank(wxString(), 0, wxString(), -1, nullptr, 0), -1);
    EXPECT_EQ(cachedIds(manager, 0), std::vector<int>({0, 1, 2, 3}));
    // Replace in place, then delete.
    EXPECT_EQ(manager.savePresetToBank(wxString(), 0, wxT("again"), 1, reinterpret_cast<const char*>(data.data()), 10), 1);
    EXPECT_EQ(manager.getPresetName(0, 1), wxString(wxT("again")));
    EXPECT_EQ(manager.getCachedBankNames().front().name, wxString(wxT("Bank 0")));
    EXPECT_EQ(manager.savePresetToBank(wxString(), 0, wxString(), 1, nullptr, 0), 1);
    EXPECT_EQ(cachedIds(manager, 0), std::vector<int>({0, 2, 3}));
}

TEST_F(PresetManager, RenamingABankKeepsEveryProgramByteForByte)
{
    writeBankWithPrograms(1, {0, 2});
    // Bank 1 is the first writable bank here, which makes bank 0 a factory bank for the refusals
    // below.
    qelPresetManager manager(1);
    const Bytes before = qvtest::readFile(bankPath(1));
    EXPECT_TRUE(manager.renameBank(1, wxT("Live set")));
    EXPECT_EQ(manager.getCachedBankNames().front().name, wxString(wxT("Live set")));
    EXPECT_EQ(cachedIds(manager, 1), std::vector<int>({0, 2}));
    const Bytes after = qvtest::readFile(bankPath(1));
    ASSERT_EQ(after.size(), before.size());
    // Only the name field of the bank header changed: the programs are untouched.
    EXPECT_TRUE(std::equal(before.begin() + 1032, before.end(), after.begin() + 1032));
    EXPECT_EQ(manager.getPresetName(1, 0), wxString(wxT("Program 0")));
    // Refused: the factory bank, an empty name, a bank that is not there.
    EXPECT_FALSE(manager.renameBank(0, wxT("x")));
    EXPECT_FALSE(manager.renameBank(1, wxString()));
    EXPECT_FALSE(manager.renameBank(7, wxT("x")));
    EXPECT_EQ(qvtest::readFile(bankPath(1)), after);
}

TEST_F(PresetManager, AFullBankRefusesANewProgramAndStaysUnchanged)
{
    std::vector<int> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(i);
    writeBankWithPrograms(0, ids, 2);
    const Bytes before = qvtest::readFile(bankPath(0));
    qelPresetManager manager(0);
    EXPECT_EQ(manager.savePresetToBank(wxString(), 0, wxT("x"), -1, "ab", 2), -1);
    EXPECT_EQ(qvtest::readFile(bankPath(0)), before);
}

TEST_F(PresetManager, FactoryBankRefusalAndLongNames)
{
    writeBankWithPrograms(0, {});
    qelPresetManager manager(0);
    EXPECT_EQ(manager.savePresetToBank(wxString(), -1, wxT("x"), -1, "ab", 2), -1);
    EXPECT_EQ(qvtest::messages().size(), 1u);
    EXPECT_FALSE(manager.maySaveToThisBank(-1));
    EXPECT_TRUE(manager.maySaveToThisBank(0));
    const wxString longName(wxUniChar('n'), 130);
    EXPECT_EQ(manager.savePresetToBank(wxString(), 0, longName, -1, "ab", 2), 0);
    // A name of 130 characters is cut to 127, which leaves at least one zero unit in the 128-unit
    // field.
    EXPECT_EQ(manager.getPresetName(0, 0), wxString(wxUniChar('n'), 127));
}

TEST_F(PresetManager, NeighboursDoNotWrapAround)
{
    writeBankWithPrograms(0, {1, 5, 9});
    qelPresetManager manager(0);
    EXPECT_EQ(manager.getPresetIDNextPrev(0, 5, true), 9);
    EXPECT_EQ(manager.getPresetIDNextPrev(0, 9, true), 9);
    EXPECT_EQ(manager.getPresetIDNextPrev(0, 5, false), 1);
    EXPECT_EQ(manager.getPresetIDNextPrev(0, 1, false), 1);
}

TEST_F(PresetManager, ExportedProgramFileCarriesVersionNameLengthAndData)
{
    Bytes bank = bankHeader(2, 0, "b");
    appendProgram(bank, 6, "Crunch", payload(300, 3));
    writeBank(0, bank);
    qelPresetManager manager(0);
    const std::string path = folder->file("out.QvKxprogram");
    EXPECT_FALSE(manager.exportPreset(0, 5, path));
    EXPECT_TRUE(qvtest::readFile(path).empty());
    ASSERT_TRUE(manager.exportPreset(0, 6, path));
    const Bytes file = qvtest::readFile(path);
    ASSERT_EQ(file.size(), 820u);
    Bytes expected;
    // An exported file has the layout of a program inside a bank, with a version of 1 where the id
    // would be, so the same builder serves. Its size is 520 + 300 = 820 bytes.
    appendProgram(expected, 1, "Crunch", payload(300, 3));
    EXPECT_EQ(file, expected);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Bytes({1, 0, 0, 0}));
}

TEST_F(PresetManager, ImportedBankTakesTheFirstFreeIdKeepingItsPrograms)
{
    for (int id = 0; id < 4; ++id) writeBankWithPrograms(id, {0});
    Bytes outside = bankHeader(2, 9, "From a friend");
    appendProgram(outside, 7, "b", payload(5, 1));
    appendProgram(outside, 2, "a", payload(6, 2));
    ASSERT_TRUE(qvtest::writeFile(folder->file("friend.bank"), outside));
    Bytes oldVersion = outside;
    oldVersion[0] = 1;
    ASSERT_TRUE(qvtest::writeFile(folder->file("old.bank"), oldVersion));
    qelPresetManager manager(0);
    EXPECT_EQ(manager.importBank(folder->file("old.bank")), -1);
    EXPECT_EQ(manager.importBank(folder->file("missing.bank")), -1);
    EXPECT_FALSE(manager.checkBankID(4));
    EXPECT_EQ(manager.importBank(folder->file("friend.bank")), 4);
    Bytes expected = outside;
    // Byte 4 is the lowest byte of the bank id, the word after the version. It is the only byte
    // that may differ from the imported file: 9 becomes 4, the first id not taken by banks 0 to 3.
    expected[4] = 4;
    EXPECT_EQ(qvtest::readFile(bankPath(4)), expected);
    // The order stays that of the file, 7 before 2; importing does not sort as saving does.
    EXPECT_EQ(cachedIds(manager, 4), std::vector<int>({7, 2}));
    EXPECT_TRUE(manager.exportBank(4, folder->file("copy.bank")));
    EXPECT_EQ(qvtest::readFile(folder->file("copy.bank")), expected);
}

TEST_F(PresetManager, DamagedProgramsAreListedUpToTheDamageAndTheBankIsNotRewritten)
{
    for (int stated : {-5, 1000}) {
        SCOPED_TRACE(stated);
        Bytes bank = bankHeader(2, 0, "b");
        appendProgram(bank, 0, "good", payload(8, 0));
        appendProgram(bank, 1, "bad", payload(8, 1), stated);
        writeBank(0, bank);
        qelPresetManager manager(0);
        EXPECT_EQ(cachedIds(manager, 0), std::vector<int>({0}));
        qelSafeStorage<char> data;
        EXPECT_TRUE(manager.getPresetContent(0, 0, &data, nullptr));
        EXPECT_FALSE(manager.getPresetContent(0, 1, &data, nullptr));
        // Rewriting the bank from its readable programs would lose program 1, so the save must be
        // refused.
        EXPECT_EQ(manager.savePresetToBank(wxString(), 0, wxT("x"), -1, "abc", 3), -1);
        EXPECT_EQ(qvtest::readFile(bankPath(0)), bank);
    }
}

TEST_F(PresetManager, NamesFromABankNeverLeaveTheExportFolder)
{
    writeBankWithPrograms(0, {});
    qelPresetManager manager(0);
    manager.savePresetToBank(wxString(), 0, wxT("../../escape"), 3, "abc", 3);
    manager.savePresetToBank(wxString(), 0, wxT("a/b"), 4, "abc", 3);
    ::mkdir(folder->file("out").c_str(), 0700);
    EXPECT_TRUE(manager.exportPresetsInBank(0, folder->file("out") + "/", "QvKxprogram"));
    // The slashes become underscores, and so does the leading dot: ../../escape turns into
    // _._.._escape, after the prefix 03_ made from the id. The size is 520 + 3 = 523.
    EXPECT_EQ(qvtest::readFile(folder->file("out/03__._.._escape.QvKxprogram")).size(), 523u);
    EXPECT_EQ(qvtest::readFile(folder->file("out/04_a_b.QvKxprogram")).size(), 523u);
    EXPECT_EQ(qelSafeFileComponent(""), "_");
    EXPECT_EQ(qelSafeFileComponent(".hidden"), "_hidden");
}

TEST_F(PresetManager, TheProcessWideManagerLivesWhileItHasUsers)
{
    qelPresetManager* a = createPresetManager(0);
    // The second call returns the existing manager and its argument 5 has no effect, as the first
    // writable bank is still 0.
    qelPresetManager* b = createPresetManager(5);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getFirstWritableBank(), 0);
    releasePresetManager(a);
    writeBankWithPrograms(1, {});
    EXPECT_FALSE(b->checkBankID(1));  // the cache changes only through a rebuild
    releasePresetManager(b);
    // Both users have released it, so this call builds a new manager, which reads bank 1 from
    // disk.
    qelPresetManager* c = createPresetManager(0);
    EXPECT_TRUE(c->checkBankID(1));
    releasePresetManager();
}

// The hook is a plain function pointer and can't capture, so the number of the write to stop after
// comes in through this global.
int g_crashAfter = 0;
void crashBetweenWrites(int writesDone)
{
    // _exit ends the process at once, without destructors or clean-up code that could tidy the
    // files. Status 42 tells this exit from the 0 of a save that ran to its end.
    if (writesDone == g_crashAfter) ::_exit(42);
}

TEST_F(PresetManager, ABankSaveInterruptedBetweenWritesLeavesTheOldFileIntact)
{
    writeBankWithPrograms(0, {0, 1, 2});
    const Bytes before = qvtest::readFile(bankPath(0));
    for (int crashAt : {1, 2, 5}) {
        SCOPED_TRACE(crashAt);
        // The crash takes place in a child process, so the hook and the counter set there do not
        // reach the parent.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_crashAfter = crashAt;
            qelSetFileWriteHook(&crashBetweenWrites);
            qelPresetManager manager(0);
            // If no write triggers the hook, the child must still leave through _exit, or it would
            // go on running the test as a second copy.
            manager.savePresetToBank(wxT("new name"), 0, wxT("p"), -1, "0123456789", 10);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 42);
        EXPECT_EQ(qvtest::readFile(bankPath(0)), before);
        qelPresetManager manager(0);
        EXPECT_EQ(cachedIds(manager, 0), std::vector<int>({0, 1, 2}));
    }
}

TEST_F(PresetManager, ParsingAnImageChecksEveryLength)
{
    Bytes bank = bankHeader(2, 0, "b");
    appendProgram(bank, 0, "p", payload(12, 0));
    std::vector<GENERIC_NATIVE_PROGRAM> programs;
    EXPECT_EQ(qelParseBankImage(bank.data(), bank.size(), nullptr, &programs), qelBankParse::kOk);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].data.size(), 12u);
    // The image has 1032 + 520 + 12 = 1564 bytes. Cuts of 0 to 1031 break the bank header, 1032 to
    // 1551 leave a whole bank header but no complete program header, and 1552 to 1563 leave a
    // program whose 12 bytes are not all there.
    for (size_t cut = 0; cut < bank.size(); ++cut) {
        const qelBankParse result = qelParseBankImage(bank.data(), cut, nullptr, nullptr);
        if (cut < 1032)
            EXPECT_EQ(result, qelBankParse::kCorruptHeader) << cut;
        else if (cut < 1032 + 520)
            EXPECT_EQ(result, qelBankParse::kOk) << cut;  // an incomplete program header ends the bank
        else
            EXPECT_EQ(result, qelBankParse::kCorruptProgram) << cut;
    }
}

}  // namespace
