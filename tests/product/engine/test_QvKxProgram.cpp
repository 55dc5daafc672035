/*
 * Tests how an engine saves and restores programs: the state blob that getPreset writes and
 * setPreset reads, bank files on disk, import and export of single programs and whole banks, and
 * the shipped module catalogue. Most tests build a state with one engine, sometimes patch its
 * bytes at fixed offsets, and hand it to a second engine, so the offsets used here restate the
 * file formats and have to change with them. ProgramTest gives the tests a common starting point,
 * because the folders, recorded messages, message answer and file chooser are process-wide and
 * would otherwise carry over from one test to the next.
 */
#include "qvEngineTestSupport.h"

#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "product/modules/amps/amp_harlundCobalt.h"
#include "product/modules/cabinet/convolver.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace qvengine;

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the state into a vector and frees the engine's array, since getPreset hands over a new[]
// buffer that the caller owns. The check is EXPECT rather than ASSERT because gtest's ASSERT
// macros return without a value and so work only in void functions. If getPreset fails and leaves
// the pointer null and the size 0, the result is an empty vector.
Bytes blobOf(Zed_miscNativeAccess& engine)
{
    char* data = nullptr;
    int size = 0;
    EXPECT_TRUE(engine.getPreset(&data, &size));
    Bytes bytes(data, data + size);
    delete[] data;
    return bytes;
}

// Reads four bytes in the machine's own byte order. The copy through memcpy keeps odd offsets
// legal, where a cast pointer could be misaligned. There is no bounds check: offset + 4 must not
// exceed the size of the vector.
int32_t wordAt(const Bytes& bytes, size_t offset)
{
    int32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

void setWord(Bytes& bytes, size_t offset, int32_t v)
{
    std::memcpy(bytes.data() + offset, &v, 4);
}

// Flattens a controller map into one string, so that two maps can be compared with a single
// EXPECT_EQ and a failure prints both. The order of the entries counts. An unmapped output level
// reads "-1/<id>/-1/-1 ".
std::string mapText(const std::vector<AUTO_PARAMETER_MAP>& map)
{
    std::string text;
    for (const AUTO_PARAMETER_MAP& e : map)
        text += std::to_string(e.moduleIndex) + "/" + std::to_string(e.paramId) + "/" + std::to_string(e.midiStatus) +
                "/" + std::to_string(e.midiData) + " ";
    return text;
}

// An engine whose catalogue holds the three test module kinds.
template <typename T, int Q>
class StockedLux : public TestLux<T, Q> {
public:
    // The stock is filled in the constructor because setPreset drops modules whose names it can't
    // find there; an engine without these three kinds would load the test blobs as shorter chains.
    // The base depends on the template arguments, so its members have to be reached through
    // this->.
    explicit StockedLux(qelFormatWrapper* owner = nullptr) : TestLux<T, Q>(owner)
    {
        addTestStock<0>(this->getStock());
        addTestStock<1>(this->getStock());
        addTestStock<2>(this->getStock());
    }
    // Joins the module names in chain order, with a comma before each name but the first: two
    // modules give "test_amp_a,test_amp_b" and an empty chain gives "".
    std::string chainNames()
    {
        std::string names;
        for (auto* m : this->getModules()) names += (names.empty() ? "" : ",") + std::string(m->getName());
        return names;
    }
};

// Fixture for the program and bank tests. Bank files are real files under the shared directory,
// named "<id>.bank", and they are removed both before and after each test, so that a test which
// stopped halfway can't leave banks that change the ids the next one gets.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders come first, as the paths used by the steps after it are built from them. OK
        // is set as the standing answer to message boxes; tests that need Yes, No or Cancel set
        // their own.
        setUpFolders();
        writeOptions("");
        removeBanks();
        qvtest::clearMessages();
        qvtest::setMessageAnswer(QEL_MB_OK);
    }
    void TearDown() override
    {
        removeBanks();
        // The chooser is a global hook. Clearing it here also covers a test that left early
        // through a failed ASSERT, before it reached its own reset.
        qelSetFileChooser(nullptr);
    }
    static std::string banks() { return g_sharedDirectory + "/banks"; }
    static std::string bankPath(int id) { return banks() + "/" + std::to_string(id) + ".bank"; }
    static void removeBanks()
    {
        DIR* dir = ::opendir(banks().c_str());
        // No folder yet means there is nothing to remove, as before the first bank is written. The
        // name test in the loop skips "." and ".." along with any hidden file.
        if (dir == nullptr) return;
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') std::remove((banks() + "/" + e->d_name).c_str());
        ::closedir(dir);
    }
    // Writes a bank with the given program ids, each holding a blob of one module.
    template <typename E>
    static void writeBank(E& maker, int id, const std::vector<int>& programs)
    {
        ::mkdir(banks().c_str(), 0700);
        // A bank file is a 1032-byte header followed by the programs back to back. The header has
        // the format number 2 at offset 0 and the bank id at offset 4; the rest stays zero.
        // HostStateAndBankImages checks that 2 is accepted and 3 is refused.
        Bytes bank(1032, 0);
        setWord(bank, 0, 2);
        setWord(bank, 4, id);
        for (int p : programs) {
            // Passing true empties the maker's chain without deleting a stored program, so each
            // blob holds just the one module appended next.
            maker.clearProgram(true);
            // The id selects both the module and its value: program 1 is test_amp_b with 1.0,
            // while programs 0 and 3 are both test_amp_a (3 % 3 = 0) and differ only in the value,
            // 0.0 against 3.0. Tests use this to tell which program was loaded.
            auto* module = maker.append(kTestNames[p % 3]);
            module->paramToCore(kFloatId, static_cast<float>(p));
            const Bytes blob = blobOf(maker);
            // Each program has a 520-byte header of its own: its id at 0, its name from 4 on, and
            // the length of the blob at 516. The blob follows directly, so the next header starts
            // at 520 + length.
            Bytes header(520, 0);
            setWord(header, 0, p);
            header[7] = static_cast<unsigned char>('A' + p);  // one-character name
            setWord(header, 516, static_cast<int>(blob.size()));
            bank.insert(bank.end(), header.begin(), header.end());
            bank.insert(bank.end(), blob.begin(), blob.end());
        }
        qvtest::writeFile(bankPath(id), bank);
        maker.getPresetManager()->buildCache();  // written behind the manager's back
    }
    static std::vector<std::string> bankFolderFiles()
    {
        std::vector<std::string> names;
        DIR* dir = ::opendir(banks().c_str());
        if (dir == nullptr) return names;
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }
};

template <typename T>
class ProgramTyped : public ProgramTest {};
using Engines = ::testing::Types<StockedLux<float, 0>, StockedLux<double, 1>>;
// Runs each TYPED_TEST of this suite once with the float engine and once with the double engine.
// The class template above adds nothing to ProgramTest; gtest needs a template to instantiate per
// type.
TYPED_TEST_SUITE(ProgramTyped, Engines);

// ---------------------------------------------------------------------------
// Program state blob.

TYPED_TEST(ProgramTyped, AnEmptyChainWritesTheHeaderAndTheChainHeaderEntries)
{
    TypeParam engine;
    engine.paramToCoreDefault(QEL_PARAM_CHAIN_INPUT, -3.5f);
    engine.paramToCoreDefault(QEL_PARAM_CHAIN_OUTPUT, 6.0f);
    const Bytes blob = blobOf(engine);
    // The fixed header is 76 bytes. Even an empty chain has two map entries of 16 bytes, one for
    // each chain level, which makes 76 + 32 = 108 bytes.
    ASSERT_EQ(blob.size(), 76u + 2 * 16u);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "TQ2a");
    EXPECT_EQ(wordAt(blob, 4), 10);
    EXPECT_EQ(wordAt(blob, 8), 1);
    float level;
    std::memcpy(&level, blob.data() + 12, 4);
    EXPECT_EQ(level, -3.5f);
    std::memcpy(&level, blob.data() + 16, 4);
    EXPECT_EQ(level, 6.0f);
    EXPECT_EQ(wordAt(blob, 20), 0);
    for (size_t i = 24; i < 56; ++i) EXPECT_EQ(blob[i], 0) << i;
    EXPECT_EQ(wordAt(blob, 56), 1);
    for (size_t i = 60; i < 72; ++i) EXPECT_EQ(blob[i], 0) << i;
    // Offset 72 holds the number of map entries. The module sections start after them, at 76 + 16
    // * count, and the tests below find the first section with that sum.
    EXPECT_EQ(wordAt(blob, 72), 2);
    // Each entry is four words: module index, parameter id, MIDI status and MIDI data. Index -1
    // stands for the chain itself rather than a module, and -1 in the last two words means that no
    // controller is assigned. The output level is stored before the input level.
    const int32_t entries[8] = {-1, QEL_PARAM_CHAIN_OUTPUT, -1, -1, -1, QEL_PARAM_CHAIN_INPUT, -1, -1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(wordAt(blob, 76 + 4 * size_t(i)), entries[i]) << i;

    TypeParam other;
    EXPECT_TRUE(other.setPreset(reinterpret_cast<const char*>(blob.data()), int(blob.size()), false));
    EXPECT_EQ(other.getChainHeaderLevelDb(true), -3.5);
    EXPECT_EQ(other.getChainHeaderLevelDb(false), 6.0);
    EXPECT_EQ(other.getCurrentModuleNumber(), 0);
}

TYPED_TEST(ProgramTyped, AChainRoundTripsByteIdenticalInBothPrecisions)
{
    TypeParam engine;
    auto* a = engine.append("test_amp_a");
    auto* b = engine.append("test_amp_b");
    a->paramToCore(kFloatId, 7.25f);
    b->paramToCore(kBoolId, true);
    // One processing channel is set on the second module so that the channel setting, too, has to
    // survive the round trip; it is read back from the loaded chain further down.
    b->setCurrentProcessingChannels(1);
    engine.createNewMidiMap(1, kDriveId, 0xB0, 11);
    engine.paramToCoreDefault(QEL_PARAM_CHAIN_OUTPUT, -2.0f);
    const Bytes blob = blobOf(engine);
    // Each module section is a 40-byte head and a 72-byte block (8 + 64), so two modules add 224
    // bytes. The map length is asked of the engine because appended modules bring entries of their
    // own for their parameters.
    EXPECT_EQ(blob.size(), 76u + 16u * engine.getAutoParamList().size() + 2 * (40u + 8u + 64u));

    StockedLux<float, 0> single;
    StockedLux<double, 1> twice;
    // The two engines are different class types, so both pointers are cast to the shared base to
    // give the braced list one element type. The blob must come out the same from either
    // precision, whichever one wrote it.
    for (Zed_miscNativeAccess* other : {static_cast<Zed_miscNativeAccess*>(&single), static_cast<Zed_miscNativeAccess*>(&twice)}) {
        ASSERT_TRUE(other->setPreset(reinterpret_cast<const char*>(blob.data()), int(blob.size()), false));
        EXPECT_EQ(blobOf(*other), blob);
    }
    EXPECT_EQ(single.chainNames(), "test_amp_a,test_amp_b");
    EXPECT_EQ(single.getModules()[1]->getCurrentProcessingChannels(), 1);
    // The loaded map acts on the loaded chain.
    twice.processMidiMessage(0xB0, 11, 127);
    // Status 0xB0 is a control change on the first MIDI channel, and controller 11 was mapped to
    // the drive of module 1. The top value 127 drives the parameter to 10.0, which shows that the
    // map was loaded and points at the right module.
    EXPECT_FLOAT_EQ(twice.at(1)->record.drive, 10.0f);
}

TYPED_TEST(ProgramTyped, TagAndVersionDecideWhetherABlobIsRead)
{
    TypeParam engine;
    engine.append("test_amp_a");
    Bytes blob = blobOf(engine);
    Bytes older = blob;
    older[2] = '3';  // "TQ3a"
    TypeParam reader;
    EXPECT_TRUE(reader.setPreset(reinterpret_cast<const char*>(older.data()), int(older.size()), true));
    EXPECT_EQ(reader.chainNames(), "test_amp_a");

    struct Case {
        size_t offset;
        int32_t word;
    };
    // A second module makes the reader's chain, "test_amp_a,test_amp_c", differ from the one in
    // the blob, so a refused blob that was still partly applied would be noticed.
    reader.append("test_amp_c");
    const std::string before = reader.chainNames();
    // The words are little-endian text: 0x61325154 is "TQ2a", so adding 1 gives "UQ2a", and
    // 0x61345154 is "TQ4a". At offset 4 the versions 9 and 12 stand on either side of the written
    // version 10. All four are refused, although the tag "TQ3a" was accepted above.
    for (const Case& c : {Case{0, 0x61325154 + 1}, Case{4, 9}, Case{4, 12}, Case{0, 0x61345154}}) {
        Bytes wrong = blob;
        setWord(wrong, c.offset, c.word);
        EXPECT_FALSE(reader.setPreset(reinterpret_cast<const char*>(wrong.data()), int(wrong.size()), false));
        EXPECT_EQ(reader.chainNames(), before);  // the chain stays as it was
    }
}

TYPED_TEST(ProgramTyped, EveryDamagedBlobIsRefusedWithTheChainUntouched)
{
    TypeParam engine;
    engine.append("test_amp_a");
    engine.append("test_amp_b");
    const Bytes blob = blobOf(engine);
    TypeParam reader;
    reader.append("test_amp_c");
    reader.paramToCoreDefault(QEL_PARAM_CHAIN_INPUT, 4.0f);
    // Every cut but those between sections (complete blobs of fewer modules).
    const size_t firstSection = 76 + 16 * size_t(wordAt(blob, 72));
    // A section's length is its 40-byte head plus the word at its offset 36. A cut exactly at the
    // start of a section leaves a whole blob with no module or with one module, which is valid and
    // therefore skipped in the loop.
    const size_t secondSection = firstSection + 40 + size_t(wordAt(blob, firstSection + 36));
    for (size_t cut = 0; cut < blob.size(); ++cut) {
        if (cut == firstSection || cut == secondSection) continue;
        // The cut of 0 passes a real pointer with length 0 and is refused. That differs from a
        // null pointer with length 0, which loads the empty program in HostStateAndBankImages.
        EXPECT_FALSE(reader.setPreset(reinterpret_cast<const char*>(blob.data()), int(cut), false)) << cut;
    }
    struct Case {
        size_t offset;
        int32_t word;
    };
    // Sizes that would lead a reader astray: entry counts that reach far beyond the data (1000
    // entries need 16000 bytes) or overflow when multiplied by 16, negative lengths, a length that
    // overflows 32 bits once the 40-byte head is added (0x7ffffff0 + 40), and 71, one byte less
    // than the real block of 72.
    for (const Case& c : {Case{72, 0x7fffffff}, Case{72, 1000}, Case{firstSection + 32, -1},
                          Case{firstSection + 36, -72}, Case{firstSection + 36, 0x7ffffff0},
                          Case{firstSection + 36, 71}}) {
        Bytes bad = blob;
        setWord(bad, c.offset, c.word);
        EXPECT_FALSE(reader.setPreset(reinterpret_cast<const char*>(bad.data()), int(bad.size()), false)) << c.offset;
    }
    Bytes unterminated = blob;
    // The name field takes the first 32 bytes of a section. Filled to the end with 'x', it has no
    // terminating zero, and a reader that treats it as a C string would run on into the sizes
    // behind it.
    std::memset(unterminated.data() + firstSection, 'x', 32);
    EXPECT_FALSE(reader.setPreset(reinterpret_cast<const char*>(unterminated.data()), int(unterminated.size()), false));
    // These checks come after all the refusals, so they cover the cuts, the bad sizes and the bad
    // name together: chain, input level and message list must be as they were at the start. A
    // damaged blob is refused silently here; the message for a damaged program appears when it is
    // loaded from a bank.
    EXPECT_EQ(reader.chainNames(), "test_amp_c");
    EXPECT_EQ(reader.getChainHeaderLevelDb(true), 4.0);
    EXPECT_TRUE(qvtest::messages().empty());
}

TYPED_TEST(ProgramTyped, UnknownModulesAreSkippedAndTheMapIsRebuiltUnmapped)
{
    TypeParam engine;
    engine.append("test_amp_a");
    engine.append("test_amp_b");
    engine.createNewMidiMap(1, kFloatId, 0xB0, 1);
    Bytes blob = blobOf(engine);
    const size_t firstSection = 76 + 16 * size_t(wordAt(blob, 72));
    // Writes 12 bytes, the 11 letters and the zero, over the start of the first module's name. The
    // sizes stay valid, so the reader can step over the section and still load the second one.
    std::memcpy(blob.data() + firstSection, "gone_module\0", 12);
    TypeParam reader;
    ASSERT_TRUE(reader.setPreset(reinterpret_cast<const char*>(blob.data()), int(blob.size()), false));
    EXPECT_EQ(reader.chainNames(), "test_amp_b");
    // With the first module gone, test_amp_b moves from index 1 to index 0, and the stored
    // entries, which name modules by index, no longer fit. The map is therefore built afresh: no
    // controller is assigned, and indexes are -1 for the chain or 0 for the one module.
    for (const AUTO_PARAMETER_MAP& e : reader.getAutoParamList()) {
        EXPECT_EQ(e.midiStatus, -1);
        EXPECT_LT(e.moduleIndex, 1);
    }
}

TYPED_TEST(ProgramTyped, ABlockOfAnotherSizeResetsItsModuleWithAMessage)
{
    TypeParam engine;
    engine.append("test_amp_a")->paramToCore(kFloatId, 9.0f);
    engine.append("test_amp_b")->paramToCore(kFloatId, 8.0f);
    Bytes blob = blobOf(engine);
    // Grow the first module's block by four bytes: a newer record than this module knows.
    const size_t section = 76 + 16 * size_t(wordAt(blob, 72));
    const int32_t size = wordAt(blob, section + 32);
    // Both size words grow by 4 and four zero bytes go in at the end of the block, so the blob as
    // a whole stays consistent. Only the block's size disagrees with what the module expects, and
    // that costs this module its settings but not the load.
    setWord(blob, section + 32, size + 4);
    setWord(blob, section + 36, size + 4);
    blob.insert(blob.begin() + long(section + 40 + size_t(size)), 4, 0);
    TypeParam reader;
    ASSERT_TRUE(reader.setPreset(reinterpret_cast<const char*>(blob.data()), int(blob.size()), false));
    EXPECT_EQ(reader.at(0)->record.gain, 5.0f);  // defaults
    // The second module keeps its 8.0, which shows that the longer first block was stepped over by
    // its stored length and not by the size the module expects. The message counts modules from 1,
    // so "module number 1" is at(0).
    EXPECT_EQ(reader.at(1)->record.gain, 8.0f);
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_NE(qvtest::messages()[0].text.find("newer version of this program.\nThe settings for module number 1 "),
              std::string::npos);
}

TYPED_TEST(ProgramTyped, LevelsAreCleanedAndMonoIsSwitchedOff)
{
    TypeParam engine;
    Bytes blob = blobOf(engine);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(blob.data() + 12, &nan, 4);
    setWord(blob, 20, 2006);
    TypeParam reader;
    // Mono is turned on before the load, so the false read back afterwards can only be the work of
    // setPreset.
    reader.setChainMono(true);
    ASSERT_TRUE(reader.setPreset(reinterpret_cast<const char*>(blob.data()), int(blob.size()), true));
    EXPECT_EQ(reader.getChainHeaderLevelDb(true), 0.5);
    EXPECT_FALSE(reader.isChainMono());
}

// Peak of the last of 40 blocks of a constant 0.01 through the engine; infinity
// when any sample of it is not finite.
template <typename E>
float outputPeakOf(E& engine)
{
    engine.prepareProcessing();
    float peak = 0.0f;
    std::vector<float> left(256), right(256);
    float* channels[2] = {left.data(), right.data()};
    for (int b = 0; b < 40; ++b) {
        // The engine processes in place, so the buffers hold output after each block and must be
        // refilled with the input. The peak also starts again at 0 each time, which leaves the
        // last block's value and lets the earlier ones serve as settling time.
        std::fill(left.begin(), left.end(), 0.01f);
        std::fill(right.begin(), right.end(), 0.01f);
        engine.processReplacing32bit(channels, channels, 256);
        peak = 0.0f;
        // Reads the left channel. Non-finite samples are caught before std::max, whose comparison
        // with NaN would hide them; once the peak is infinity it stays so for the rest of the
        // block.
        for (float v : left) peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : std::numeric_limits<float>::infinity();
    }
    return peak;
}

// Builds the smallest blob that setPreset accepts: tag, version and the two levels. The zero at
// offset 72 means no map entries, and no module section follows. The words at 8 and 56, where
// getPreset writes 1, can stay 0.
Bytes headerOnlyBlob(float inputDb, float outputDb)
{
    Bytes blob(76, 0);
    std::memcpy(blob.data(), "TQ2a", 4);
    setWord(blob, 4, 10);
    std::memcpy(blob.data() + 12, &inputDb, 4);
    std::memcpy(blob.data() + 16, &outputDb, 4);
    return blob;
}

TYPED_TEST(ProgramTyped, StoredLevelsAreUsedWithinTheirRange)
{
    // 76 bytes: "TQ2a", version 10, one level at 1000 dB; sounds as the range's top, +32 dB.
    for (bool limiter : {false, true}) {
        for (bool input : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "input " << input << " limiter " << limiter);
            const Bytes blob = headerOnlyBlob(input ? 1000.0f : 0.0f, input ? 0.0f : 1000.0f);
            const Bytes top = headerOnlyBlob(input ? 32.0f : 0.0f, input ? 0.0f : 32.0f);
            // The reference engine gets a blob that holds 32 dB outright. Both engines then run
            // the same input, so their peaks can be compared for exact equality with no need for
            // an expected figure, with or without the limiter.
            TypeParam engine, reference;
            for (TypeParam* e : {&engine, &reference}) e->enableLimiter(limiter);
            ASSERT_TRUE(engine.setPreset(reinterpret_cast<const char*>(blob.data()), int(blob.size()), false));
            ASSERT_TRUE(reference.setPreset(reinterpret_cast<const char*>(top.data()), int(top.size()), false));
            EXPECT_EQ(engine.getChainHeaderLevelDb(input), 32.0);  // held to the range on load
            const float peak = outputPeakOf(engine);
            ASSERT_TRUE(std::isfinite(peak));
            // A gain of 32 dB is a factor of about 39.8, which turns the input of 0.01 into about
            // 0.4. The bound of 0.1 also leaves room for the limiter and still fails if the level
            // were ignored.
            EXPECT_GT(peak, 0.1f);
            EXPECT_EQ(peak, outputPeakOf(reference));
            const Bytes back = blobOf(engine);  // and the blob then holds the held value
            // Bytes 12 to 19 are the two stored levels. Just these are compared, since
            // headerOnlyBlob and getPreset differ in other parts of the blob.
            EXPECT_TRUE(std::equal(top.begin() + 12, top.begin() + 20, back.begin() + 12));
        }
    }
    // Host automation, controllers and module parameter files reach the same setter.
    struct Case {
        float level;
        float sounds;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The setter reports success for each of these. Infinities and NaN become 0 dB rather than the
    // nearest end of the range, while finite values are held to it: -500 gives -32 and 77 gives
    // 32.
    for (const Case& c : {Case{inf, 0.0f}, Case{-inf, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          Case{-500.0f, -32.0f}, Case{77.0f, 32.0f}}) {
        SCOPED_TRACE(c.level);
        TypeParam engine, reference;
        ASSERT_TRUE(engine.paramToCoreDefault(QEL_PARAM_CHAIN_OUTPUT, c.level));
        ASSERT_TRUE(reference.paramToCoreDefault(QEL_PARAM_CHAIN_OUTPUT, c.sounds));
        EXPECT_EQ(outputPeakOf(engine), outputPeakOf(reference));
        EXPECT_EQ(engine.getChainHeaderLevelDb(false), c.sounds);
    }
}

TYPED_TEST(ProgramTyped, NullDataLoadsTheNullProgram)
{
    TypeParam engine;
    engine.append("test_amp_a");
    engine.paramToCoreDefault(QEL_PARAM_CHAIN_OUTPUT, 3.0f);
    engine.setNullPreset();
    EXPECT_EQ(engine.getCurrentModuleNumber(), 0);
    EXPECT_EQ(engine.getChainHeaderLevelDb(false), 0.0);
    // The two entries left are the chain's input and output levels, which exist without any
    // module; those of the removed module are gone.
    EXPECT_EQ(engine.getAutoParamList().size(), 2u);
}

// ---------------------------------------------------------------------------
// Host program interface.

TEST_F(ProgramTest, HostStateAndBankImages)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 0, {0, 1});
    StockedLux<float, 0> engine;
    ASSERT_TRUE(engine.selectBank(0));
    engine.loadProgram(1);
    EXPECT_EQ(engine.getCurrentProgram(), 1);
    const Bytes blob = blobOf(engine);
    EXPECT_FALSE(engine.setPreset("junk", 4, false));
    EXPECT_EQ(engine.getCurrentProgram(), 1);
    EXPECT_TRUE(engine.setPreset(reinterpret_cast<const char*>(blob.data()), int(blob.size()), false));
    // State handed in by the host is no longer the stored program, so the current program becomes
    // -1 while the bank stays selected. The refused "junk" just before must not have this effect.
    EXPECT_EQ(engine.getCurrentProgram(), -1);
    EXPECT_EQ(engine.getCurrentlySelectedBank(), 0);
    EXPECT_TRUE(engine.setPreset(nullptr, 0, false));
    EXPECT_EQ(engine.getCurrentModuleNumber(), 0);

    char* data = nullptr;
    int size = -1;
    EXPECT_TRUE(engine.getBank(&data, &size));
    EXPECT_EQ(Bytes(data, data + size), qvtest::readFile(bankPath(0)));
    delete[] data;

    // One byte less than the 1032-byte bank header. It is refused even with the right format
    // number in byte 0, and accepted once it is a full header with no programs. Accepting an image
    // writes no bank: the folder still holds only "0.bank".
    std::vector<char> image(1031, 0);
    EXPECT_FALSE(engine.setBank(image.data(), -1));
    image[0] = 2;
    EXPECT_FALSE(engine.setBank(image.data(), int(image.size())));
    image.resize(1032, 0);
    EXPECT_TRUE(engine.setBank(image.data(), int(image.size())));
    image[0] = 3;
    EXPECT_FALSE(engine.setBank(image.data(), int(image.size())));
    EXPECT_EQ(bankFolderFiles(), std::vector<std::string>({"0.bank"}));

    EXPECT_EQ(engine.getProgramNameIndexed(5), wxString(wxT("<EMPTY>")));
    EXPECT_EQ(engine.getProgramNameIndexed(1), wxString(wxT("B")));
    EXPECT_EQ(engine.getProgramsInBank(), 2);

    StockedLux<float, 0> none;
    // Without a selected bank getBank still succeeds and returns size 0, so a caller can't take
    // true to mean that there is data.
    EXPECT_TRUE(none.getBank(&data, &size));
    EXPECT_EQ(size, 0);
    delete[] data;
}

TEST_F(ProgramTest, PresetTimerAndProgramNames)
{
    StockedLux<float, 0> engine;
    EXPECT_FALSE(engine.testPresetTimerTooClose(1000));  // never started
    engine.startPresetTimer();
    EXPECT_TRUE(engine.testPresetTimerTooClose(100000));
    // A negative span can't contain the time since the start, so the answer is false even right
    // after starting the timer.
    EXPECT_FALSE(engine.testPresetTimerTooClose(-1000));
    engine.setProgramName("A very long program name that does not fit");
    char name[128];
    // Filling the buffer first means that a missing terminator would show up as trailing 'x'
    // characters. The name is cut to 23 characters, which with the zero takes 24 bytes.
    std::memset(name, 'x', sizeof name);
    engine.getProgramName(name);
    EXPECT_EQ(std::string(name), "A very long program nam");
    engine.setProgramName(static_cast<const char*>(nullptr));
    engine.getProgramName(name);
    EXPECT_EQ(std::string(name), "");
}

// ---------------------------------------------------------------------------
// Programs and banks.

TEST_F(ProgramTest, LoadingAndClearingPrograms)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 0, {0, 3});
    StockedLux<float, 0> engine;
    engine.postCtor(-1, -1);  // first bank, program 0
    EXPECT_EQ(engine.getCurrentlySelectedBank(), 0);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), 0);
    EXPECT_EQ(engine.chainNames(), "test_amp_a");
    engine.loadProgram(3);
    EXPECT_EQ(engine.chainNames(), "test_amp_a");
    // Programs 0 and 3 use the same module, so the chain's name can't show that the load happened;
    // the gain of 3.0 can.
    EXPECT_EQ(engine.at(0)->record.gain, 3.0f);
    EXPECT_EQ(engine.getProgramName(), wxString(wxT("D")));

    EXPECT_FALSE(engine.loadProgram(7));  // missing: refused, the chain and the program stay
    EXPECT_EQ(engine.chainNames(), "test_amp_a");
    EXPECT_EQ(engine.at(0)->record.gain, 3.0f);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), 3);
    EXPECT_EQ(engine.getProgramName(), wxString(wxT("D")));
    engine.loadProgram(-1);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), 3);

    engine.loadProgram(3);
    // The argument decides what is cleared. With true only the chain is emptied, and the bank
    // keeps its two programs; with false the selected program is removed from the bank and the
    // selection drops to -1. A second call with false fails because nothing is selected any more.
    EXPECT_TRUE(engine.clearProgram(true));
    EXPECT_EQ(engine.getCurrentModuleNumber(), 0);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), 3);
    EXPECT_EQ(engine.getPresetManager()->getPresetsInBank(0), 2);
    EXPECT_TRUE(engine.clearProgram(false));
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), -1);
    EXPECT_EQ(engine.getPresetManager()->getPresetsInBank(0), 1);
    EXPECT_FALSE(engine.clearProgram(false));

    // A MIDI program change loads from the current bank.
    engine.processMidiMessage(0xC0, 0, 0);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), 0);
    EXPECT_EQ(engine.chainNames(), "test_amp_a");
}

TEST_F(ProgramTest, ADamagedProgramInTheBankLeavesTheChainAsItWas)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 0, {0, 1});
    const Bytes bank = qvtest::readFile(bankPath(0));
    const size_t length0 = size_t(wordAt(bank, 1032 + 516));
    // The bank with program 0's data replaced by the given bytes.
    auto withProgram0 = [&](const Bytes& data) {
        // Keeps the bank header and program 0's header, swaps in the new length and data, then
        // appends what followed the old data. The length word has to match the new data, as the
        // start of program 1 is found through it.
        Bytes out(bank.begin(), bank.begin() + 1032 + 520);
        setWord(out, 1032 + 516, int32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        out.insert(out.end(), bank.begin() + long(1032 + 520 + length0), bank.end());
        return out;
    };
    Bytes badTag(bank.begin() + 1032 + 520, bank.begin() + long(1032 + 520 + length0));
    badTag[0] = 'X';
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {{"wrong tag", badTag}, {"empty", {}}, {"one byte", {'T'}}, {"three bytes", {'T', 'Q', '2'}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is written before the engine is created, so the engine's bank listing is built
        // from the damaged version.
        qvtest::writeFile(bankPath(0), withProgram0(c.data));
        StockedLux<float, 0> engine;
        ASSERT_TRUE(engine.selectBank(0));
        ASSERT_EQ(engine.getProgramsInBank(), 2);  // still listed under its name
        engine.loadProgram(1);
        // The level and the map are changed after program 1 is loaded, so they differ from
        // anything stored in the bank. A failed load that reset them or loaded program 1 again
        // would be caught.
        engine.paramToCoreDefault(QEL_PARAM_CHAIN_OUTPUT, -3.0f);
        ASSERT_TRUE(engine.createNewMidiMap(0, kFloatId, 0xB0, 7));
        const std::string map = mapText(engine.getAutoParamList());
        qvtest::clearMessages();
        engine.loadProgram(0);
        EXPECT_EQ(mapText(engine.getAutoParamList()), map);
        EXPECT_EQ(engine.chainNames(), "test_amp_b");
        EXPECT_EQ(engine.getChainHeaderLevelDb(false), -3.0);
        EXPECT_EQ(engine.getCurrentlySelectedPreset(), 1);
        ASSERT_EQ(qvtest::messages().size(), 1u);
        EXPECT_EQ(qvtest::messages()[0].text, "Program 0 of this bank is damaged and was not loaded.");
    }
    // An empty chain saved on purpose is a whole program and loads.
    StockedLux<float, 0> engine;
    ASSERT_TRUE(engine.selectBank(0));
    engine.clearProgram(true);
    // On disk program 0 is still the three-byte case from the loop. Saving to id 0 replaces it
    // with a full blob of an empty chain, which the loader must tell apart from missing data.
    ASSERT_EQ(engine.savePresetToBank(wxString(), 0, wxT("empty"), 0), 0);
    engine.loadProgram(1);
    qvtest::clearMessages();
    engine.loadProgram(0);
    EXPECT_EQ(engine.getCurrentModuleNumber(), 0);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), 0);
    EXPECT_TRUE(qvtest::messages().empty());
}

TEST_F(ProgramTest, BankSelectionNewAndDelete)
{
    StockedLux<float, 0> maker;
    for (int id : {0, 2, 5}) writeBank(maker, id, {0});
    StockedLux<float, 0> engine;
    EXPECT_FALSE(engine.selectBank(3));
    EXPECT_EQ(engine.getCurrentlySelectedBank(), -1);
    ASSERT_TRUE(engine.selectBank(2));
    engine.loadProgram(0);
    // Selecting the bank that is already selected returns true and leaves the loaded program
    // selected, unlike a change to another bank.
    EXPECT_TRUE(engine.selectBank(2));
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), 0);
    // Banks 0, 2 and 5 exist, so the new one takes the lowest free id, 1. It becomes the selected
    // bank, with no program selected.
    EXPECT_EQ(engine.newBank(), 1);
    EXPECT_EQ(engine.getCurrentlySelectedBank(), 1);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), -1);
    engine.selectBank(2);
    engine.loadProgram(0);
    // An id of -1 means the selected bank, here 2. Afterwards bank 0 is selected, although 1 and 5
    // also remain, and no program is.
    engine.deleteBank(-1);
    EXPECT_EQ(engine.getCurrentlySelectedBank(), 0);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), -1);
    EXPECT_FALSE(engine.getPresetManager()->checkBankID(2));
    EXPECT_TRUE(engine.OnEnableBankSelectionGUI());
}

TEST_F(ProgramTest, EmptyingTheLastBankReportsAFailedRewrite)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 3, {0});
    const Bytes before = qvtest::readFile(bankPath(3));
    StockedLux<float, 0> engine;
    ASSERT_TRUE(engine.selectBank(3));
    engine.loadProgram(0);
    qvtest::clearMessages();
    {
        // The bank header alone is 1032 bytes, so no rewrite fits into 100. The limit lasts until
        // the inner block closes, and the file is compared with its old bytes after that. A failed
        // rewrite must leave both file and selection alone.
        qvtest::FileSizeLimit full(100);
        engine.deleteBank(-1);
    }
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].text, "Bank 3 could not be deleted.");
    EXPECT_EQ(qvtest::readFile(bankPath(3)), before);
    EXPECT_EQ(engine.getCurrentlySelectedBank(), 3);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), 0);
    // Without the limit the same call empties it.
    engine.deleteBank(-1);
    // The only bank left isn't removed but emptied: it stays selected and holds no programs.
    EXPECT_EQ(engine.getCurrentlySelectedBank(), 3);
    EXPECT_EQ(engine.getPresetManager()->getPresetsInBank(3), 0);
}

TEST_F(ProgramTest, SavingTheEnginesStateAsAProgram)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 0, {0, 1, 3});
    StockedLux<float, 0> engine;
    engine.append("test_amp_c");
    // No bank selected: the factory-bank refusal, nothing written.
    EXPECT_EQ(engine.savePresetToBank(wxString(), engine.getCurrentlySelectedBank(), wxT("x"), -1), -1);
    EXPECT_EQ(qvtest::messages().size(), 1u);
    engine.selectBank(0);
    const Bytes zero = qvtest::readFile(bankPath(0));
    // No program is selected, so the id passed is -1 and the first free position is used. Ids 0, 1
    // and 3 are taken, which gives 2. The chain appended earlier has outlived the bank selection
    // and is what gets saved.
    EXPECT_EQ(engine.savePresetToBank(wxString(), 0, wxT("Mine"), engine.getCurrentlySelectedPreset()), 2);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), 2);
    EXPECT_EQ(engine.getProgramNameIndexed(2), wxString(wxT("Mine")));
    // Program 0 kept its data.
    StockedLux<float, 0> check;
    check.selectBank(0);
    check.loadProgram(0);
    EXPECT_EQ(check.chainNames(), "test_amp_a");
    check.loadProgram(2);
    EXPECT_EQ(check.chainNames(), "test_amp_c");
    EXPECT_GT(qvtest::readFile(bankPath(0)).size(), zero.size());
}

// ---------------------------------------------------------------------------
// Export and import of single programs.

TEST_F(ProgramTest, ImportRefusesDamagedFilesAndLeavesTheBankUntouched)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 0, {0});
    StockedLux<float, 0> engine;
    engine.selectBank(0);
    engine.loadProgram(0);
    const std::string good = g_sharedDirectory + "/good.QvKxprogram";
    // The path given ends in ".txt", but the file is written as "good.QvKxprogram": the suffix is
    // replaced, not appended.
    ASSERT_TRUE(engine.exportProgramToPath(wxString::FromUTF8((g_sharedDirectory + "/good.txt").c_str())));
    const Bytes exported = qvtest::readFile(good);
    ASSERT_GT(exported.size(), 520u);
    // In an exported file the first word is the format version 1, where a bank's program header
    // has the program id. The rest matches: length at 516 and data from 520.
    EXPECT_EQ(wordAt(exported, 0), 1);
    const Bytes before = qvtest::readFile(bankPath(0));
    qvtest::clearMessages();

    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    Bytes version2 = exported;
    setWord(version2, 0, 2);
    Bytes shortData = exported;
    shortData.resize(shortData.size() - 1);
    Bytes zeroLength = exported;
    setWord(zeroLength, 516, 0);
    Bytes negative = exported;
    setWord(negative, 516, -20);
    // One byte short of the 520-byte header, so the last byte of the length word is missing.
    Bytes shortHeader(exported.begin(), exported.begin() + 519);
    const Case cases[] = {
        {"version 2", version2, "Wrong file format version."},
        {"short data", shortData, "File is corrupt."},
        {"length 0", zeroLength, "File is corrupt."},
        {"negative length", negative, "File is corrupt."},
        {"short header", shortHeader, "File is corrupt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::clearMessages();
        const std::string path = g_sharedDirectory + "/bad.QvKxprogram";
        qvtest::writeFile(path, c.bytes);
        // The target is id 0, an existing program, so an import that wrote before it had checked
        // the file would destroy it and change the bank's bytes.
        EXPECT_EQ(engine.importProgramFromPath(wxString::FromUTF8(path.c_str()), 0), -1);
        ASSERT_EQ(qvtest::messages().size(), 1u);
        EXPECT_EQ(qvtest::messages()[0].text, c.message);
        EXPECT_EQ(qvtest::readFile(bankPath(0)), before);
    }
    EXPECT_EQ(engine.importProgramFromPath(wxT("/no/such/file"), 0), -1);
    // With -1 the program goes to the first free position, 1, and brings its name "A" along from
    // the file.
    EXPECT_EQ(engine.importProgramFromPath(wxString::FromUTF8(good.c_str()), -1), 1);
    EXPECT_EQ(engine.getProgramNameIndexed(1), wxString(wxT("A")));
}

TEST_F(ProgramTest, FifosAreRefusedWithoutWaiting)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 0, {0});
    StockedLux<float, 0> engine;
    ASSERT_TRUE(engine.selectBank(0));
    const Bytes before = qvtest::readFile(bankPath(0));
    const std::string pipe = g_sharedDirectory + "/pipe.QvKxprogram";
    ASSERT_TRUE(qvtest::makeFifo(pipe));
    qvtest::clearMessages();
    // Starts at 0, which is also a valid program id, so that the -1 checked below must have come
    // from the import call.
    int id = 0;
    // Opening a FIFO for reading normally waits until some process opens it for writing. The
    // import has to give up at once instead, so the call runs inside a helper that checks that it
    // returns.
    EXPECT_TRUE(qvtest::returnsWithoutBlocking(
        [&] { id = engine.importProgramFromPath(wxString::FromUTF8(pipe.c_str()), -1); }, pipe));
    EXPECT_EQ(id, -1);
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].text, "The file " + pipe + "\ncan't be opened. Please check the file permissions.");
    EXPECT_EQ(qvtest::readFile(bankPath(0)), before);
    std::remove(pipe.c_str());

    // "options.ini" as a FIFO: writes (an option, "log once") change nothing, reads give the default.
    const std::string options = g_resourceDirectory + "/options.ini";
    std::remove(options.c_str());
    ASSERT_TRUE(qvtest::makeFifo(options));
    // Starts as true, the opposite of the default passed to getPrefBool. The false checked below
    // is that default, so the "true" written just before was not stored.
    bool value = true;
    EXPECT_TRUE(qvtest::returnsWithoutBlocking(
        [&] {
            engine.setPrefBool(wxT("log once"), true);
            value = engine.getPrefBool(wxT("log once"), false);
            StockedLux<float, 0> starting;  // reads the options and the logging switches
        },
        options));
    EXPECT_FALSE(value);
    struct stat st;
    // lstat looks at the entry itself, to confirm that the attempted write didn't replace the FIFO
    // with a regular file.
    ASSERT_EQ(::lstat(options.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Must be gone before the next test, whose SetUp writes the options and needs a regular file
    // at this path.
    std::remove(options.c_str());
}

TEST_F(ProgramTest, ExportNeedsACurrentProgramAndUsesTheProgramSuffix)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 0, {0});
    StockedLux<float, 0> engine;
    engine.selectBank(0);
    // A selected bank isn't enough; no program has been loaded yet, so the export is refused with
    // one message and creates no file.
    EXPECT_FALSE(engine.exportProgramToPath(wxString::FromUTF8((g_sharedDirectory + "/none.txt").c_str())));
    EXPECT_EQ(qvtest::messages().size(), 1u);
    EXPECT_TRUE(qvtest::readFile(g_sharedDirectory + "/none.QvKxprogram").empty());
    engine.loadProgram(0);
    ASSERT_TRUE(engine.exportProgramToPath(wxString::FromUTF8((g_sharedDirectory + "/p.txt").c_str())));
    const Bytes file = qvtest::readFile(g_sharedDirectory + "/p.QvKxprogram");
    qelSafeStorage<char> data;
    ASSERT_TRUE(engine.getPresetManager()->getPresetContent(0, 0, &data, nullptr));
    EXPECT_EQ(file.size(), 520u + size_t(data.getCount()));
    // The data after the 520-byte header is the stored program byte for byte, not a fresh
    // rendering of the engine's state.
    EXPECT_EQ(Bytes(file.begin() + 520, file.end()), Bytes(data.getData(), data.getData() + data.getCount()));
    // Without a file selector nothing is chosen and nothing happens.
    EXPECT_FALSE(engine.exportProgram(wxT("QvKxprogram")));
    EXPECT_EQ(engine.importProgram(wxT("QvKxprogram")), -1);
}

TEST_F(ProgramTest, BankExportAndImportThroughPaths)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 0, {0, 1});
    StockedLux<float, 0> engine;
    EXPECT_FALSE(engine.exportBankToPath(wxString::FromUTF8((g_sharedDirectory + "/x.bank").c_str())));
    EXPECT_EQ(qvtest::messages().size(), 1u);
    engine.selectBank(0);
    ASSERT_TRUE(engine.exportBankToPath(wxString::FromUTF8((g_sharedDirectory + "/copy.txt").c_str())));
    EXPECT_EQ(qvtest::readFile(g_sharedDirectory + "/copy.bank"), qvtest::readFile(bankPath(0)));
    // The copy still carries bank id 0 in its header, and that id is taken. The import gives it
    // the next free id, 1, instead of overwriting bank 0, and selects it without loading a
    // program.
    ASSERT_TRUE(engine.importBankFromPath(wxString::FromUTF8((g_sharedDirectory + "/copy.bank").c_str())));
    EXPECT_EQ(engine.getCurrentlySelectedBank(), 1);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), -1);
    EXPECT_EQ(engine.getProgramsInBank(), 2);
}

// The chooser is installed as a plain function pointer and can't carry data of its own, so the
// path it returns and the titles it was shown live in these variables. Titles pile up across
// calls, and tests clear them before the call they look at.
wxString chosenPath;
std::vector<wxString> chooserTitles;
wxString chooseFixed(bool, const wxString& title, const wxString&)
{
    chooserTitles.push_back(title);
    return chosenPath;
}

TEST_F(ProgramTest, FrontEndsUseTheFileChooser)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 0, {0});
    StockedLux<float, 0> engine;
    engine.selectBank(0);
    engine.loadProgram(0);
    qelSetFileChooser(&chooseFixed);
    chosenPath = wxString::FromUTF8((g_sharedDirectory + "/chosen").c_str());
    EXPECT_TRUE(engine.exportProgram(wxT("QvKxprogram")));
    EXPECT_FALSE(qvtest::readFile(g_sharedDirectory + "/chosen.QvKxprogram").empty());
    // The export added the suffix to "/chosen" itself. The import opens the path as it is given,
    // so the suffix has to be added here.
    chosenPath += wxT(".QvKxprogram");
    qvtest::setMessageAnswer(QEL_MB_NO);  // import into an empty position
    chooserTitles.clear();
    EXPECT_EQ(engine.importProgram(wxT("QvKxprogram")), 1);
    EXPECT_EQ(engine.getProgramsInBank(), 2);
    EXPECT_EQ(chooserTitles, (std::vector<wxString>{wxT("Importing program into an empty position...")}));
    qelSetFileChooser(nullptr);
}

// The question before an import over the current program: Yes replaces it, No
// imports into an empty position, and Escape, the close box (Cancel) or a box
// that could not be shown (0) end the whole import, with no file chooser.
TEST_F(ProgramTest, TheImportQuestionDismissedEndsTheImport)
{
    StockedLux<float, 0> maker;
    writeBank(maker, 0, {0, 1});
    StockedLux<float, 0> engine;
    engine.selectBank(0);
    engine.loadProgram(0);
    qelSetFileChooser(&chooseFixed);
    chosenPath = wxString::FromUTF8((g_sharedDirectory + "/chosen").c_str());
    ASSERT_TRUE(engine.exportProgram(wxT("QvKxprogram")));
    chosenPath += wxT(".QvKxprogram");
    const Bytes bank = qvtest::readFile(bankPath(0));
    for (int answer : {int(QEL_MB_CANCEL), 0}) {
        SCOPED_TRACE(answer);
        qvtest::clearMessages();
        qvtest::setMessageAnswer(answer);
        chooserTitles.clear();
        EXPECT_EQ(engine.importProgram(wxT("QvKxprogram")), -1);
        ASSERT_EQ(qvtest::messages().size(), 1u);
        // The mask drops icon or other style bits and compares just the buttons: Yes, No and
        // Cancel must be offered, and OK must not.
        EXPECT_EQ(qvtest::messages()[0].style & (QEL_MB_OK | QEL_MB_YES | QEL_MB_NO | QEL_MB_CANCEL),
                  QEL_MB_YES | QEL_MB_NO | QEL_MB_CANCEL)
            << "a question that may be dismissed";
        EXPECT_TRUE(chooserTitles.empty()) << "no file chooser after the question was dismissed";
        EXPECT_EQ(qvtest::readFile(bankPath(0)), bank);
        EXPECT_EQ(engine.getProgramsInBank(), 2);
    }
    qvtest::setMessageAnswer(QEL_MB_YES);
    chooserTitles.clear();
    // Yes imports over program 0, so the returned id is 0 and the bank still holds two programs;
    // an import into an empty position would have made it three.
    EXPECT_EQ(engine.importProgram(wxT("QvKxprogram")), 0) << "over the current program";
    EXPECT_EQ(chooserTitles, (std::vector<wxString>{wxT("Importing program as new ID 0...")}));
    EXPECT_EQ(engine.getProgramsInBank(), 2);
    qvtest::setMessageAnswer(QEL_MB_OK);
    qelSetFileChooser(nullptr);
}

}  // namespace

namespace {

// The shipped catalogue with the amplifier modules that exist.
TEST_F(ProgramTest, CatalogueListsTheAmplifiersInStockOrder)
{
    TestLux<float, 0> engine;
    engine.LoadModuleCoreList();
    const auto& stock = engine.getAvailableCores();
    ASSERT_GE(stock.size(), 3u);
    // The stock order of the six amplifiers; those built so far appear in it.
    const std::vector<std::string> order = {"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundHeron",
                                            "amp_harlundCobalt", "amp_harlundQuarry",     "amp_harlundMeridian"};
    std::vector<std::string> found;
    for (const MODULE_CORE_INFO& entry : stock)
        if (entry.category == 4) found.push_back(entry.name);
    // The expected list is the fixed order reduced to the names that were found. If the stock
    // listed Heron before Basalt, this list would still put Basalt first and the comparison would
    // fail. It also fails for a category 4 entry that isn't in the order at all.
    std::vector<std::string> amps;
    for (const std::string& name : order)
        if (std::find(found.begin(), found.end(), name) != found.end()) amps.push_back(name);
    EXPECT_EQ(found, amps);
    for (const char* name : {"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundHeron", "amp_harlundCobalt",
                             "amp_harlundQuarry", "amp_harlundMeridian"})
        EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
    for (const MODULE_CORE_INFO& entry : stock) {
        EXPECT_TRUE(entry.available);
        EXPECT_NE(entry.create32, nullptr);
        EXPECT_NE(entry.create64, nullptr);
    }
    EXPECT_EQ(engine.getCategoryFromId(wxT("amp_harlundCobalt")), 4);
    // Lookup by name is case-sensitive, and an unknown name gives -1.
    EXPECT_EQ(engine.getCategoryFromId(wxT("Amp_harlundCobalt")), -1);
}

template <typename T>
class AmpBlob : public ProgramTest {};
using AmpEngines = ::testing::Types<TestLux<float, 0>, TestLux<double, 1>>;
// These tests use the plain TestLux, whose stock comes from LoadModuleCoreList and not from the
// three test kinds.
TYPED_TEST_SUITE(AmpBlob, AmpEngines);

TYPED_TEST(AmpBlob, BasaltAndCobaltRoundTripByteIdenticalInBothPrecisions)
{
    TypeParam engine;
    engine.LoadModuleCoreList();
    engine.insertModuleLast(engine.findFirstFromStock("amp_harlundBasalt"));
    engine.insertModuleLast(engine.findFirstFromStock("amp_harlundCobalt"));
    ASSERT_EQ(engine.getCurrentModuleNumber(), 2);
    engine.getModules()[0]->paramToCore(0, 6.5f);  // an id no module names: the Basalt ignores it
    engine.getModules()[1]->paramToCore(qvCobaltId::Presence, 2.25f);
    engine.createNewMidiMap(1, qvCobaltId::Presence, 0xB0, 21);
    const Bytes blob = blobOf(engine);

    TestLux<float, 0> single;
    TestLux<double, 1> twice;
    // The catalogues must be loaded before setPreset, because a module whose name isn't in the
    // stock is skipped and the chain would come out shorter than two.
    single.LoadModuleCoreList();
    twice.LoadModuleCoreList();
    for (Zed_miscNativeAccess* other : {static_cast<Zed_miscNativeAccess*>(&single), static_cast<Zed_miscNativeAccess*>(&twice)}) {
        ASSERT_TRUE(other->setPreset(reinterpret_cast<const char*>(blob.data()), int(blob.size()), false));
        EXPECT_EQ(other->getCurrentModuleNumber(), 2);
        EXPECT_EQ(blobOf(*other), blob);
    }
    float presence = 0.0f;
    ASSERT_TRUE(twice.getModules()[1]->paramFromCore(qvCobaltId::Presence, presence));
    EXPECT_FLOAT_EQ(presence, 2.25f);
    EXPECT_TRUE(qvtest::messages().empty());
}

// A program whose cabinet names a file of the user's that has gone since it was
// saved: loaded, the cabinet plays the cabinet the nearest amplifier before it
// prefers (as the factory programs and the editor pair them), or the factory
// cabinet where no amplifier comes before it; it names what it plays, and says
// once that the file is not there.
TYPED_TEST(AmpBlob, ACabinetWhoseStoredImpulseHasGoneGivesWayToItsAmplifiersCabinet)
{
    struct Case {
        std::vector<const char*> chain;
        const char* plays;
    };
    // The second case shows that the nearest amplifier decides and not the first one in the chain;
    // the last shows that an amplifier after the cabinet has no say.
    const Case cases[] = {
        {{"amp_harlundBasalt", "convolver"}, "Harlund Collection/Basalt 4x12/md441 (a).ewav"},
        {{"amp_harlundBasalt", "amp_harlundCobalt", "convolver"}, "Harlund Collection/Cobalt 4x12/bo bm3 (b).ewav"},
        {{"convolver"}, "Default 4x12.ewav"},
        {{"convolver", "amp_harlundBasalt"}, "Default 4x12.ewav"},
    };
    // The factory impulses are there; the banks of this folder are left alone.
    struct Folder {
        Folder() : saved(g_sharedDirectory) { g_sharedDirectory = QUOVANE_SHARE_DIR; }
        // Restores the directory even when a failed ASSERT leaves the test early. As a local
        // object it is destroyed before TearDown runs, which matters because TearDown deletes the
        // bank files under whatever directory is set at that time.
        ~Folder() { g_sharedDirectory = saved; }
        std::string saved;
    } factory;
    qvtest::TempDir mine;
    const std::string own = mine.file("own.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plays);
        std::vector<float> taps(64, 0.0f);
        taps[0] = 0.5f;
        taps[7] = -0.25f;
        // Written again for each case, since the file is removed further down once the blob has
        // been taken.
        ASSERT_TRUE(qelWriteFloatWave(wxString::FromUTF8(own.c_str()), taps.data(), 64, 1, 44100));
        TypeParam engine;
        engine.LoadModuleCoreList();
        for (const char* name : c.chain) engine.insertModuleLast(engine.findFirstFromStock(name));
        Zed_miscCoreAccess* cabinet = engine.findFirstModule("convolver");
        ASSERT_NE(cabinet, nullptr);
        // The name set next is a full path to the user's own file, so the relative flag is
        // switched off first. After the load the flag must be on again, because the replacement is
        // named relative to the factory folder.
        cabinet->paramToCore(kQvIdRelativeName, false);
        cabinet->paramToCore(kQvIdImpulseName, wxString::FromUTF8(own.c_str()));
        const Bytes blob = blobOf(engine);
        // The file is removed only after the blob is taken, so the blob names a file that existed
        // when it was saved and is missing when it is loaded.
        ASSERT_EQ(0, std::remove(own.c_str()));

        qvtest::clearMessages();
        TypeParam other;
        other.LoadModuleCoreList();
        ASSERT_TRUE(other.setPreset(reinterpret_cast<const char*>(blob.data()), int(blob.size()), false));
        Zed_miscCoreAccess* loaded = other.findFirstModule("convolver");
        ASSERT_NE(loaded, nullptr);
        wxString name;
        bool relative = false;
        loaded->paramFromCore(kQvIdImpulseName, name);
        loaded->paramFromCore(kQvIdRelativeName, relative);
        EXPECT_EQ(name, wxString::FromUTF8(c.plays));
        EXPECT_TRUE(relative);
        ASSERT_EQ(qvtest::messages().size(), 1u);
        EXPECT_NE(qvtest::messages()[0].text.find(own + "\ndoes not seem to exist"), std::string::npos)
            << qvtest::messages()[0].text;
        // The stream's start prepares it again: the same impulse, nothing more to tell.
        other.prepareProcessing();
        loaded = other.findFirstModule("convolver");
        loaded->paramFromCore(kQvIdImpulseName, name);
        EXPECT_EQ(name, wxString::FromUTF8(c.plays));
        // The messages weren't cleared after the load, so a count that is still 1 means that
        // preparing again didn't repeat the report.
        EXPECT_EQ(qvtest::messages().size(), 1u);
    }
}

}  // namespace
