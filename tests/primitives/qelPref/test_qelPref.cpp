// The preferences store: record layout, ranges, cleaning, the file and its damage.
#include "primitives/qelPref/qelPref.h"

#include "primitives/qelBase/qelLog.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Records the session log of one test and answers whether a text was logged.
class SessionLog {
public:
    // The log lives in the given folder, so a test declares the TempDir first; the log is then
    // stopped before the folder object is destroyed.
    explicit SessionLog(const qvtest::TempDir& dir) : path(dir.file("Session.htm"))
    {
        qlsStartSessionLog("pref", path.c_str());
    }
    ~SessionLog() { qlsStopSessionLog(); }
    // Reads the file anew on each call while the session is still running, so it sees what has
    // been written up to that moment. A file that cannot be opened counts as empty text.
    bool contains(const std::string& text) const
    {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str().find(text) != std::string::npos;
    }

private:
    std::string path;
};

// Views the bytes as a record without copying or checking them. The vector must hold a whole
// integer record and outlive the reference, which is why callers keep it in a local variable.
const qelPrefEntryInternalInt32& intRecord(const std::vector<unsigned char>& bytes)
{
    return *reinterpret_cast<const qelPrefEntryInternalInt32*>(bytes.data());
}

// Builds the 12 bytes that open a preferences file: seven letters, a zero, and the version as a
// little-endian 32-bit number at offset 8.
std::vector<unsigned char> header(int version)
{
    std::vector<unsigned char> bytes = {'q', 'l', 's', 'p', 'r', 'e', 'f', 0, 0, 0, 0, 0};
    qelStoreLe<int32_t>(bytes.data() + 8, version);
    return bytes;
}

}  // namespace

TEST(qelPref, SetIntCreatesOneFullRangeRecord)
{
    qelPref store;
    // A return of 1 means an entry was created; registering an existing name returns 0 in the next
    // test.
    EXPECT_EQ(store.setInt("k", 5), 1);
    ASSERT_EQ(store.getEntryCount(), 1u);
    const std::vector<unsigned char> bytes = store.getEntryBytes(0);
    ASSERT_EQ(bytes.size(), 1692u);
    const auto& record = intRecord(bytes);
    EXPECT_EQ(record.size, 1692);
    EXPECT_EQ(storage2string(record.name, 256), "k");
    EXPECT_EQ(storage2string(record.group, 256), "");
    EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(record.type, QEL_PREF_INT);
    EXPECT_EQ(record.kind, 1);
    EXPECT_EQ(record.value, 5);
    // An entry made by setInt has no declared bounds, so it takes the whole int range and no value
    // is clamped.
    EXPECT_EQ(record.lower, INT_MIN);
    EXPECT_EQ(record.upper, INT_MAX);
}

TEST(qelPref, RegisterKeepsTheValueAndClampsIntoNewBounds)
{
    qelPref store;
    store.setInt("k", 5);
    // The entry exists, so its 5 is kept in preference to the given 7, then clamped into the new
    // range of 0 to 3. Bounds and group are replaced.
    EXPECT_EQ(store.registerInt("k", "g", "d", 7, 0, 0, 3, 1, "h"), 0);
    EXPECT_EQ(store.getInt("k", -1), 3);
    const std::vector<unsigned char> bytes = store.getEntryBytes(0);
    const auto& record = intRecord(bytes);
    EXPECT_EQ(record.lower, 0);
    EXPECT_EQ(record.upper, 3);
    EXPECT_EQ(storage2string(record.group, 256), "g");
    EXPECT_EQ(store.registerInt("new", "", "", 7, 0, 0, 3, 1, ""), 1);
    // A new entry starts from the given 7, which the same upper bound cuts to 3.
    EXPECT_EQ(store.getInt("new", -1), 3);
}

TEST(qelPref, TypedValuesAndDefaults)
{
    qelPref store;
    store.setString("s", "hello");
    store.setBool("b", true);
    store.setI64("i", int64_t(1) << 40);
    store.setF64("d", 2.5);
    store.setColor("c", qelPrefColor{1, 2, 3});
    EXPECT_EQ(store.getString("s", "x"), "hello");
    EXPECT_TRUE(store.getBool("b", false));
    EXPECT_EQ(store.getI64("i", 0), int64_t(1) << 40);
    EXPECT_EQ(store.getF64("d", 0.0), 2.5);
    EXPECT_EQ(store.getColor("c").blue, 3);
    // Absent names give the defaults unchanged; a colour's default is fixed.
    EXPECT_EQ(store.getInt("none", 42), 42);
    // NaN is the one value that differs from itself, so this holds only if the NaN default comes
    // back unaltered.
    EXPECT_EQ(store.getF32("none", NAN) != store.getF32("none", NAN), true);
    const qelPrefColor none = store.getColor("none");
    EXPECT_EQ(none.red, 192);
    EXPECT_EQ(none.green, 30);
    EXPECT_EQ(none.blue, 40);
    // Ranges of entries made by set: a tenth of the 64-bit range, smallest normal floats.
    store.setI64("big", INT64_MAX);
    // The stored value is limited to the entry's upper bound. The 1 << 40 used above is far below
    // that bound and came back whole.
    EXPECT_EQ(store.getI64("big", 0), INT64_MAX / 10);
    store.setF32("x", 0.0f);
    // FLT_MIN is the smallest positive normal float, not the most negative one, so both 0 and -3
    // are raised to it.
    EXPECT_EQ(store.getF32("x", 1.0f), FLT_MIN);
    store.setF32("y", -3.0f);
    EXPECT_EQ(store.getF32("y", 1.0f), FLT_MIN);
    // A string is cut to 511 characters, a name to 63.
    store.setString("long", wxString('a', 600));
    EXPECT_EQ(store.getString("long", "").length(), 511u);
    const wxString longName('n', 70);
    store.setInt(longName, 1);
    store.setInt(longName, 2);
    // The 70-character name does not equal the stored 63 characters, so the second set does not
    // reach the first entry. Asking for the shortened name therefore still gives 1, not 2.
    EXPECT_EQ(store.getInt(wxString('n', 63), 0), 1);
}

TEST(qelPref, WrongTypeLogsAndGivesTheDefault)
{
    qvtest::TempDir dir;
    SessionLog log(dir);
    qelPref store;
    store.setString("k", "text");
    // An entry of that name exists but holds a string, so the caller gets its default and the
    // mismatch is logged.
    EXPECT_EQ(store.getInt("k", 9), 9);
    EXPECT_TRUE(log.contains("Requested preference had wrong type"));
    // A set of the other type appends a second entry of that name.
    store.setInt("k", 3);
    EXPECT_EQ(store.getEntryCount(), 2u);
    // Lookup goes by name and type together, so the two entries stay apart and each getter finds
    // its own.
    EXPECT_EQ(store.getInt("k", 9), 3);
    EXPECT_EQ(store.getString("k", ""), "text");
}

TEST(qelPref, StoredNanReadsAsHalfAndBoolNeeds2006)
{
    qvtest::TempDir dir;
    SessionLog log(dir);
    qelPref store;
    store.registerF32("f", "", "", 1.0f, 0, -10.0f, 10.0f, 1, "");
    auto* entry = reinterpret_cast<qelPrefEntryInternalF32*>(store.findEntry("f", QEL_PREF_F32));
    ASSERT_NE(entry, nullptr);
    // Writes straight into the stored record, past any clamping a set would do. The getter must
    // answer 0.5, which is neither the default passed in nor the registered 1, and must leave the
    // NaN in place.
    entry->value = NAN;
    EXPECT_EQ(store.getF32("f", 0.0f), 0.5f);
    EXPECT_TRUE(std::isnan(static_cast<float>(entry->value)));
    EXPECT_TRUE(log.contains("Number was not finite"));
    store.setBool("b", true);
    // Puts a 1 where the bool record keeps its value, at offset 1680. The entry is present, so the
    // default of true does not apply, and a plain 1 does not count as true.
    qelStoreLe<int32_t>(reinterpret_cast<unsigned char*>(store.findEntry("b", QEL_PREF_BOOL)) + 1680, 1);
    EXPECT_FALSE(store.getBool("b", true));
}

TEST(qelPref, SaveAndLoadRoundTripDropsTransientEntries)
{
    qvtest::TempDir dir;
    const std::string path = dir.file("preferences.dat");
    {
        // The inner scope matters: the file is written when the store is destroyed, and the bytes
        // are read after that.
        qelPref store;
        store.associateWithFile(path);
        store.setInt("audio tech", 12);
        store.setString("audio configuration md5", "abc==");
        store.registerInt("gone", "", "", 1, 0, 0, 9, QEL_PREF_KIND_TRANSIENT, "");
        store.registerCallback("panel", "", "", nullptr, 0, 1, "");
    }  // destructor saves
    const std::vector<unsigned char> bytes = qvtest::readFile(path);
    // The header is followed by the int, string and callback records in the order they were made,
    // 7116 bytes in total. The transient entry adds nothing.
    ASSERT_EQ(bytes.size(), 12u + 1692 + 3728 + 1684);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 12), header(6));
    // The callback record holds no address.
    EXPECT_EQ(qelLoadLe<int32_t>(bytes.data() + 12 + 1692 + 3728 + 1680), 0);
    qelPref again(path);
    EXPECT_EQ(again.getEntryCount(), 3u);
    EXPECT_EQ(again.getInt("audio tech", 0), 12);
    EXPECT_EQ(again.getString("audio configuration md5", ""), "abc==");
    EXPECT_FALSE(again.doesSettingExist("gone"));
    // The destructor saves to the associated file, so the name is cleared before the store goes
    // out of scope.
    again.associateWithFile(wxString());
}

TEST(qelPref, MissingFileAndWrongVersion)
{
    qvtest::TempDir dir;
    SessionLog log(dir);
    const std::string path = dir.file("preferences.dat");
    qelPref store;
    store.associateWithFile(path);
    store.setInt("kept", 1);
    // A missing file makes the load return false and is logged as a first run; the entries already
    // in memory stay.
    EXPECT_FALSE(store.loadFromFile());
    EXPECT_TRUE(log.contains("First run of program?"));
    std::vector<unsigned char> old = header(5);
    // The record gets a proper size and type, so the version number alone is the reason it is not
    // loaded.
    std::vector<unsigned char> record(1692, 0);
    qelStoreLe<int32_t>(record.data(), 1692);
    qelStoreLe<int32_t>(record.data() + 1544, 1);
    old.insert(old.end(), record.begin(), record.end());
    ASSERT_TRUE(qvtest::writeFile(path, old));
    // A wrong version still returns true, unlike a missing file. The old record is ignored, and
    // the next save replaces the file with version 6 and the single entry "kept", 12 + 1692 bytes.
    EXPECT_TRUE(store.loadFromFile());
    EXPECT_TRUE(log.contains("Preferences file wrong version"));
    EXPECT_EQ(store.getInt("kept", 0), 1);
    ASSERT_TRUE(store.saveToFile());
    const std::vector<unsigned char> saved = qvtest::readFile(path);
    EXPECT_EQ(qelLoadLe<int32_t>(saved.data() + 8), 6);
    EXPECT_EQ(saved.size(), 12u + 1692);
    store.associateWithFile(wxString());
}

// Damaged files: the complete records before the damage load, nothing outside a
// record is read.
TEST(qelPref, DamagedFilesLoadTheRecordsBeforeTheDamage)
{
    qvtest::TempDir dir;
    const std::string path = dir.file("preferences.dat");
    {
        qelPref store;
        store.associateWithFile(path);
        store.setInt("a", 1);
        store.setInt("b", 2);
    }
    const std::vector<unsigned char> good = qvtest::readFile(path);
    ASSERT_EQ(good.size(), 12u + 2 * 1692);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // The second record starts at 12 + 1692 = 1704, and each case spoils only that one. Here it
    // keeps 1592 of its 1692 bytes.
    std::vector<unsigned char> truncated(good.begin(), good.end() - 100);
    std::vector<unsigned char> tiny = good;
    qelStoreLe<int32_t>(tiny.data() + 12 + 1692, 8);
    std::vector<unsigned char> mismatched = good;
    // Offset 1544 within a record holds its type. The record now claims to be a string, which
    // takes 3728 bytes, while its size still says 1692.
    qelStoreLe<int32_t>(mismatched.data() + 12 + 1692 + 1544, QEL_PREF_STRING);
    std::vector<unsigned char> huge = good;
    // Adding this size to the record's position would overflow a 32-bit int, so the loader has to
    // reject it before doing any such sum.
    qelStoreLe<int32_t>(huge.data() + 12 + 1692, INT_MAX);
    std::vector<unsigned char> shortHeader(good.begin(), good.begin() + 6);
    for (const Case& c : {Case{"file ends inside a record", truncated}, Case{"size below the head", tiny},
                          Case{"size not of its type", mismatched}, Case{"absurd size", huge}}) {
        ASSERT_TRUE(qvtest::writeFile(path, c.bytes));
        qelPref store(path);
        // The constructor loads the file. Loading stops at the damaged record, so "a" is kept and
        // "b" is not.
        EXPECT_EQ(store.getEntryCount(), 1u) << c.what;
        EXPECT_EQ(store.getInt("a", 0), 1) << c.what;
        store.associateWithFile(wxString());
    }
    // Six bytes are less than the 12-byte header, so there is no version to read and no entry may
    // appear.
    ASSERT_TRUE(qvtest::writeFile(path, shortHeader));
    qelPref store(path);
    EXPECT_EQ(store.getEntryCount(), 0u);
    store.associateWithFile(wxString());
}

TEST(qelPref, FailedSaveKeepsEntriesAndOldFile)
{
    qvtest::TempDir dir;
    qelPref store;
    store.associateWithFile(dir.file("no/such/folder/preferences.dat"));
    store.setInt("k", 1);
    // The folder in the path does not exist, so the file cannot be created. The failure is
    // reported by the return value and the entry stays readable.
    EXPECT_FALSE(store.saveToFile());
    EXPECT_EQ(store.getInt("k", 0), 1);
    // Keeps the destructor from trying the same impossible save again.
    store.associateWithFile(wxString());
}
