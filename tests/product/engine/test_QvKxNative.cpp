/*
 * Drives the engine from outside, as a host, the GUI and a MIDI source would, and checks what
 * reaches the modules, the host wrapper and the files in the resource folder. Tests write
 * options.ini first and then construct an engine, which takes its settings from there; typed tests
 * repeat their body in float and in double. Two numberings run through the automation tests: a
 * host index, such as 8, and the parameter id behind it, here kFloatId. A host write goes by index
 * to the owning module and into a cache by id, and a read answers from the module or, without an
 * owner, from the cache. Options, the feature switch and the installed callbacks outlive an
 * engine, so the fixture puts them back around each test.
 */
#include "qvEngineTestSupport.h"

#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelTextFile/qelTextFile.h"
#include "product/engine/QvKxParameterTable.h"
#include "tests/support/qvHostParameters.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

using namespace qvengine;

namespace {

class ProductEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        setUpFolders();
        // An empty options file gives the defaults; settings left by an earlier test would
        // otherwise shape the engines of this one.
        writeOptions("");
        // OptionsAreReadAsTheirFormsSay ends with the feature switched off, so it has to be
        // switched on again before each test.
        setAutomationFeatureAvailable(true);
        qvtest::clearMessages();
    }
    void TearDown() override
    {
        writeOptions("");
        // Both callbacks are installed process-wide by single tests; a later test must not post to
        // or measure with them.
        qelSetProgramChangePoster(nullptr);
        qelSetScreenHeightProvider(nullptr);
    }
};

// Adds only the type parameter, so typed tests get the same set-up and clean-up as the plain ones.
template <typename T>
class ProductEngineTyped : public ProductEngine {};
using Precisions = ::testing::Types<TestLux<float, 0>, TestLux<double, 1>>;
TYPED_TEST_SUITE(ProductEngineTyped, Precisions);

// ---------------------------------------------------------------------------
// Factory and options.

struct QualityCase {
    const char* options;
    bool wants64;
};

TEST_F(ProductEngine, QualityModeChoosesThePrecisionOfTheFactoryEngine)
{
    // Only words count as yes, in any letter case: "Yes", "on" and "TRUE" choose 64 bit while 1
    // does not. The key is matched with its case, so "QualityMode = yes" leaves the 32 bit engine.
    // A line without "=" or a value counts as no.
    const QualityCase cases[] = {
        {"", false},
        {"[options]\nqualitymode = no\n", false},
        {"[options]\nqualitymode = Yes\n", true},
        {"[options]\nqualitymode = on\n", true},
        {"[options]\nqualitymode = TRUE\n", true},
        {"[options]\nqualitymode = 1\n", false},
        {"[options]\nqualitymode = maybe\n", false},
        {"[options]\nqualitymode =\n", false},
        {"[options]\nqualitymode = nan\n", false},
        {"[options]\nQualityMode = yes\n", false},
        {"[other]\nqualitymode = yes\n[options]\nqualitymode = no\n", true},  // first entry of the file wins
        {"[options]\nsome unknown key = 12\nqualitymode\n", false},
    };
    for (const QualityCase& c : cases) {
        SCOPED_TRACE(c.options);
        writeOptions(c.options);
        // A new wrapper for each case starts without engines, so the null checks below speak of
        // this factory call alone.
        RecordingWrapper wrapper("VST");
        createOurNativePlug(&wrapper);
        if (c.wants64) {
            // Exactly one of the two getters may answer. The assertion stops the test before the
            // current engine is dereferenced.
            ASSERT_NE(wrapper.getEngine64(0), nullptr);
            EXPECT_EQ(wrapper.getEngine32(0), nullptr);
            // The cast turns the typed engine into the base pointer that the wrapper hands out, so
            // that one object compares equal to itself.
            EXPECT_EQ(wrapper.getCurrentEngine(), static_cast<Zed_miscNativeAccess*>(wrapper.getEngine64(0)));
            EXPECT_TRUE(wrapper.getCurrentEngine()->isRunningQualityMode());
            // The 64 bit engine works at four times the rate: 4 x 44100 = 176400.
            EXPECT_FLOAT_EQ(wrapper.getCurrentEngine()->getInternalSampleRate(), 176400.0f);
        } else {
            ASSERT_NE(wrapper.getEngine32(0), nullptr);
            EXPECT_EQ(wrapper.getEngine64(0), nullptr);
            EXPECT_EQ(wrapper.getCurrentEngine(), static_cast<Zed_miscNativeAccess*>(wrapper.getEngine32(0)));
            EXPECT_FLOAT_EQ(wrapper.getCurrentEngine()->getInternalSampleRate(), 44100.0f);
        }
        EXPECT_EQ(wrapper.getCurrentEngine()->getProductString(), wxString(wxT("Harlund Electronics Quovane LUX")));
        destroyOurNativePlug(&wrapper);
        // All three getters must read null after the destroy call, or the wrapper would hand out a
        // deleted engine.
        EXPECT_EQ(wrapper.getCurrentEngine(), nullptr);
        EXPECT_EQ(wrapper.getEngine32(0), nullptr);
        EXPECT_EQ(wrapper.getEngine64(0), nullptr);
    }
}

TEST_F(ProductEngine, DestroyingAndCreatingAgainFollowsAChangedQualityMode)
{
    // The same wrapper serves both rounds, which shows that the option is read at each creation
    // and not remembered from the first.
    RecordingWrapper wrapper("AU");
    createOurNativePlug(&wrapper);
    EXPECT_NE(wrapper.getEngine32(0), nullptr);
    destroyOurNativePlug(&wrapper);
    writeOptions("[options]\nqualitymode = yes\n");
    createOurNativePlug(&wrapper);
    EXPECT_EQ(wrapper.getEngine32(0), nullptr);
    EXPECT_NE(wrapper.getEngine64(0), nullptr);
    destroyOurNativePlug(&wrapper);
    destroyOurNativePlug(&wrapper);  // harmless without engines
    EXPECT_EQ(wrapper.getCurrentEngine(), nullptr);
}

TYPED_TEST(ProductEngineTyped, StateAfterConstruction)
{
    TypeParam engine;
    // -1 means that no bank or preset is selected; 0 is a valid choice and could not say so.
    EXPECT_EQ(engine.getCurrentlySelectedBank(), -1);
    EXPECT_EQ(engine.getCurrentlySelectedPreset(), -1);
    EXPECT_FALSE(engine.isLimiterEnabled());
    EXPECT_TRUE(engine.isMidiAwareGlobally());
    EXPECT_EQ(engine.getChainHeaderLevelDb(true), 0);
    EXPECT_EQ(engine.getChainHeaderLevelDb(false), 0);
    // The height is still 0 because nobody has asked for the GUI's size yet;
    // OptionsAreReadAsTheirFormsSay calls getGUISize before it expects a row count here.
    EXPECT_EQ(engine.getCurrentUnitHeight(), 0);
    EXPECT_TRUE(engine.hasSubModules());
    EXPECT_EQ(engine.OnGetProgramFileSuffix(), wxString(wxT("QvKxprogram")));
    EXPECT_STREQ(engine.getEditionFileformatTag(), "TQ2a");
    // A known tag has to stand at the start and may be followed by other text. "TQ4aTQ2a" holds a
    // known tag further on and is refused, as is a null pointer.
    EXPECT_TRUE(engine.isAcceptableEditionFileformatTag("TQ3a and more"));
    EXPECT_TRUE(engine.isAcceptableEditionFileformatTag("TQ2a"));
    EXPECT_FALSE(engine.isAcceptableEditionFileformatTag("TQ4aTQ2a"));
    EXPECT_FALSE(engine.isAcceptableEditionFileformatTag(nullptr));
    // Only the chain header's two levels are mappable on an empty chain.
    ASSERT_EQ(engine.getAutoParamList().size(), 2u);
    EXPECT_EQ(engine.getAutoParamList()[0].moduleIndex, -1);
    EXPECT_EQ(engine.getAutoParamList()[0].paramId, QEL_PARAM_CHAIN_OUTPUT);
    EXPECT_EQ(engine.getAutoParamList()[1].paramId, QEL_PARAM_CHAIN_INPUT);
}

TEST_F(ProductEngine, PostCtorAnnouncesItsFormatAndForcedSelections)
{
    // The log is set up before the engines, because the lines counted below are written while they
    // start.
    LogLines log;
    RecordingWrapper wrapper("VST");
    TestLux<float, 0> engine(&wrapper);
    engine.postCtor(3, 5);
    EXPECT_EQ(log.count("We are a VST"), 1);
    EXPECT_EQ(log.count("Forcing bank 3 on startup"), 1);
    EXPECT_EQ(log.count("Forcing program 5 on startup"), 1);
    // Counted before the second engine runs its own postCtor, which could add another such line.
    EXPECT_EQ(log.count("Loaded categories: 7"), 1);

    RecordingWrapper au("AU");
    TestLux<float, 0> auEngine(&au);
    // -1 for bank and program forces neither of them.
    auEngine.postCtor(-1, -1);
    EXPECT_EQ(log.count("We are an AU plugin"), 1);
}

TEST_F(ProductEngine, OptionsAreReadAsTheirFormsSay)
{
    struct Case {
        const char* options;
        bool automation;
        int rows;
    };
    // A fixed screen height makes the row limits the same on every machine that runs the test.
    qelSetScreenHeightProvider([] { return 1100; });
    // On this screen 40 rows are cut to 16 (1024 pixels) and 1 is raised to 2 (128 pixels). A
    // number is read up to the first other character, so "7rows" gives 7, while "abc" gives the
    // default of 14. For automation only 1 switches on: 2 and "true" switch it off, and "nan"
    // keeps the default, on.
    const Case cases[] = {
        {"", true, 14},
        {"[options]\nenable automation = 1\nunit_height = 40\n", true, 16},
        {"[options]\nenable automation = 0\nunit_height = 1\n", false, 2},
        {"[options]\nenable automation = 2\nunit_height = 5\n", false, 5},
        {"[options]\nenable automation = true\nunit_height = 7rows\n", false, 7},
        {"[options]\nenable automation = nan\nunit_height = abc\n", true, 14},
        {"[options]\nunknown = 3\nunit_height = 4294967295\n", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        writeOptions(c.options);
        TestLux<float, 0> engine;
        EXPECT_EQ(engine.isAutomationEnabled(), c.automation);
        EXPECT_EQ(engine.getUnitHeightOption(), c.rows);
        int width = 0, height = 0;
        // Asked first because this call works out the current unit height, which is 0 after
        // construction. A row is 64 pixels, so 14 rows give 896.
        engine.getGUISize(width, height);
        EXPECT_EQ(engine.getCurrentUnitHeight(), c.rows);
        EXPECT_EQ(height, 64 * c.rows);
    }
    // Without the feature the option has no say: even an explicit 1 leaves automation off.
    setAutomationFeatureAvailable(false);
    writeOptions("[options]\nenable automation = 1\n");
    TestLux<float, 0> engine;
    EXPECT_FALSE(engine.isAutomationEnabled());
}

TEST_F(ProductEngine, AWriteCreatesTheOptionsFileAsUtf16AndKeepsAnExistingEncoding)
{
    TestLux<float, 0> engine;
    const std::string path = g_resourceDirectory + "/options.ini";
    // The file exists but is empty at this point, so the write decides its encoding. The two bytes
    // checked below, FF FE, are the byte order mark of little-endian UTF-16.
    engine.setPrefBool(wxT("qualitymode"), true);
    std::vector<unsigned char> bytes = qvtest::readFile(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_TRUE(engine.getPrefBool(wxT("qualitymode"), false));
    qelTextFile* file = engine.openOptionsFile(false);
    // A bool is stored as the word "true", which the default "x" could not be mistaken for.
    EXPECT_EQ(engine.getPref(file, wxT("qualitymode"), wxT("x")), wxString(wxT("true")));
    engine.closeOptionsFile(file);

    // EF BB BF is the UTF-8 byte order mark. The write below has to keep this encoding and must
    // not turn the file into UTF-16.
    writeOptions("\xEF\xBB\xBF[options]\nunit_height = 3\n");
    file = engine.openOptionsFile(true);
    engine.setPref(file, wxT("unit_height"), 9u);
    EXPECT_EQ(engine.getPref(file, wxT("unit_height"), 0u), 9u);
    // Closed before the bytes are read back, so that the check sees the finished file and not a
    // pending change.
    engine.closeOptionsFile(file);
    bytes = qvtest::readFile(path);
    const std::string text(bytes.begin(), bytes.end());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the mark, the section and the new value.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF[options]\nunit_height = 9", 0), 0u) << text;
    EXPECT_EQ(text.find("unit_height = 3"), std::string::npos);
}

// Runs in a child process: a session log, once started, runs for the whole process.
int logOnceInChild()
{
    // The return codes tell the parent which step failed: 1 for no running log, 2 for an empty log
    // file, 3 for an option not consumed, 4 for one consumed too often. Expectations are not used,
    // as a failure recorded in the child would not reach the parent's test result.
    writeOptions("[options]\nlog once = true\n");
    {
        // The engine is gone at the end of this block, yet the log it started has to be running
        // still.
        TestLux<float, 0> first;
    }
    if (!isPBLogRunning()) return 1;
    if (qvtest::readFile(g_resourceDirectory + "/Session.htm").empty()) return 2;
    TestLux<float, 0> reader;
    // The default is true, so this passes only if the file now holds an explicit false; a removed
    // key would end in code 3.
    if (reader.getPrefBool(wxT("log once"), true)) return 3;  // consumed
    writeOptions("[options]\nlog once = true\n");
    TestLux<float, 0> second;  // the log runs already: "log once" stays
    // Here the default is false, so only a true that is still stored in the file passes.
    if (!second.getPrefBool(wxT("log once"), false)) return 4;
    return 0;
}

TEST_F(ProductEngine, LogOnceStartsTheSessionLogAndIsConsumedByTheFirstEngine)
{
    // The child gets its own copy of the process, so the log it starts does not stay on for the
    // other tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit leaves at once, without exit handlers or flushing output buffers copied from the
    // parent, and keeps the child from running the remaining tests.
    if (child == 0) ::_exit(logOnceInChild());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A crash in the child ends it by a signal; its exit code would then mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child wrote into the folder that both processes share, so its log file outlives it.
    std::remove((g_resourceDirectory + "/Session.htm").c_str());
}

// ---------------------------------------------------------------------------
// Catalogue and benchmark.

TEST_F(ProductEngine, CategoriesComeInChooserOrder)
{
    TestLux<float, 0> engine;
    engine.LoadModuleCoreCategories();
    const auto& categories = engine.getModuleCategories();
    // The three arrays run in parallel: the chooser's first entry has id 5, button 11 and the name
    // "Stomp boxes". The ids are therefore not positions in the list.
    const int ids[] = {5, 4, 0, 2, 3, 1, 6};
    const int buttons[] = {11, 14, 8, 9, 10, 12, 13};
    const char* names[] = {"Stomp boxes", "Amps", "Preamps", "Poweramps", "Speakers", "Effects", "Tools"};
    ASSERT_EQ(categories.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(categories[i].id, ids[i]);
        EXPECT_EQ(categories[i].buttonType, buttons[i]);
        EXPECT_EQ(categories[i].name, wxString::FromUTF8(names[i]));
    }
    EXPECT_EQ(engine.getAvailableCategories().size(), 7u);
    // An unknown name gives -1 from both searches and null from the factory.
    EXPECT_EQ(engine.getCategoryFromId(wxT("no_such_module")), -1);
    EXPECT_EQ(engine.findFirstFromStock("no_such_module"), -1);
    EXPECT_EQ(engine.createNewModule("no_such_module"), nullptr);
}

// A module prepared outside the chain (a loaded program's, a rate change's
// twin) is reached by no block: its preparation, with the parameters it
// re-sends, leaves the engine's lock to the audio thread. Only a module that
// loads a file takes it, twice and briefly: to read what to load and to put
// the loaded file in. Prepared in the chain, every module takes it.
TYPED_TEST(ProductEngineTyped, ModulesPreparedOutsideTheChainLeaveTheEngineLockAlone)
{
    TypeParam engine;
    engine.LoadModuleCoreList();
    // Channels and processing are set before a module is made, so that the modules are prepared
    // for an engine that is ready to run.
    engine.setChannels(2);
    engine.prepareProcessing();
    // Modules that load a file have to be listed by name. A new one left out of this set is
    // expected to take the lock 0 times and fails here with 2.
    const std::set<std::string> loadingFiles = {"convolver",         "reverb_3",         "pre_harlundMeridian",
                                                "pre_harlundHeron",  "amp_harlundHeron", "amp_harlundMeridian"};
    const auto& stock = engine.getAvailableCores();
    ASSERT_FALSE(stock.empty());
    for (size_t i = 0; i < stock.size(); ++i) {
        SCOPED_TRACE(stock[i].name);
        const long fileTakes = loadingFiles.count(stock[i].name) != 0 ? 2 : 0;
        // Two instances of one kind are compared: the first takes the detached path, the second
        // the path of a module in the chain. Neither is inserted, so no block can reach them while
        // the lock is watched.
        std::unique_ptr<typename TypeParam::Module> detached(engine.createNewModule(static_cast<int>(i), false));
        std::unique_ptr<typename TypeParam::Module> inChain(engine.createNewModule(static_cast<int>(i), false));
        // A kind that the factory cannot build is skipped.
        if (detached == nullptr) continue;
        // The probe counts between start and stop, so nothing but the preparation itself may stand
        // between the two calls.
        qelEngineLock::startHoldProbe();
        detached->prepareDetached(false);
        EXPECT_EQ(qelEngineLock::stopHoldProbe().takes, fileTakes);
        EXPECT_TRUE(detached->isPrepared());
        qelEngineLock::startHoldProbe();
        inChain->prepare();
        // Only the lower limit is fixed, as the number of takes differs between kinds on this
        // path.
        EXPECT_GE(qelEngineLock::stopHoldProbe().takes, 1);
        detached->unprepare();
        inChain->unprepare();
    }
}

TEST_F(ProductEngine, BenchmarkFileFillsTheTableAndTheEstimate)
{
    // Each kind tests one way to fill a gap. A stereo cost of 0 becomes twice the mono cost (0.5
    // gives 1.0), a mono cost of 0 becomes half the stereo cost (0.8 gives 0.4), and a key that is
    // absent stays at -1, not measured.
    const std::string file =
        "[Processor]\n"
        "test_amp_a mono = 0.5000\ntest_amp_a stereo = 0.0000\n"
        "test_amp_b mono = 0.0000\ntest_amp_b stereo = 0.8000\n"
        "test_amp_c mono = 0.3000\n";
    qvtest::writeFile(g_resourceDirectory + "/performance.ini", std::vector<unsigned char>(file.begin(), file.end()));
    TestLux<float, 0> engine;
    // The kinds enter the stock before the file is loaded, and table[0] to table[2] below stand
    // for them in this order.
    addTestStock<0>(engine.getStock());
    addTestStock<1>(engine.getStock());
    addTestStock<2>(engine.getStock());
    engine.LoadBenchmarkFile();
    const auto& table = engine.getBenchmarks();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_DOUBLE_EQ(table[0].monoCost, 0.5);
    EXPECT_DOUBLE_EQ(table[0].stereoCost, 1.0);
    EXPECT_NEAR(table[1].monoCost, 0.4, 1e-6);
    EXPECT_NEAR(table[1].stereoCost, 0.8, 1e-6);
    EXPECT_NEAR(table[2].monoCost, 0.3, 1e-6);
    EXPECT_DOUBLE_EQ(table[2].stereoCost, -1.0);

    float percent = 0.0f;
    // With one channel this module counts with its mono cost, 0.5; the next one keeps two channels
    // and counts with its stereo cost, 0.8.
    engine.append("test_amp_a")->setCurrentProcessingChannels(1);
    engine.append("test_amp_b");
    ASSERT_TRUE(engine.estimateChainLoad(percent));
    // Costs are in microseconds per sample: 1.3 x 44100 = 57330 microseconds of work in each
    // second, which is 5.733 percent.
    EXPECT_NEAR(percent, (0.5 + 0.8) * 44100 / 1e6 * 100, 1e-3);
    engine.append("test_amp_c");
    EXPECT_FALSE(engine.estimateChainLoad(percent));  // no stereo measurement
    // SnapshotRunMeasuresEveryKindIntoThePerformanceFile expects no such file before its first
    // run, so it may not stay behind.
    std::remove((g_resourceDirectory + "/performance.ini").c_str());
}

TEST_F(ProductEngine, BenchmarkFileRefusesCostsThatAreNoMeasurement)
{
    // Each bad value reads as not measured, so a chain holding the kind gives no
    // estimate rather than "inf %" or a negative load.
    const char* const bad[] = {"nan", "inf", "-inf", "-0.5", "1e30", "3.5e38", "1e39"};
    for (const char* value : bad) {
        // The bad value stands in both keys, so neither can be filled in from the other. The
        // second kind has a good cost, which shows that a refused line does not spoil the next
        // one.
        const std::string file = std::string("[Processor]\ntest_amp_a mono = ") + value +
                                 "\ntest_amp_a stereo = " + value + "\ntest_amp_b mono = 0.2500\n";
        qvtest::writeFile(g_resourceDirectory + "/performance.ini",
                          std::vector<unsigned char>(file.begin(), file.end()));
        TestLux<float, 0> engine;
        addTestStock<0>(engine.getStock());
        addTestStock<1>(engine.getStock());
        engine.LoadBenchmarkFile();
        const auto& table = engine.getBenchmarks();
        ASSERT_EQ(table.size(), 2u) << value;
        EXPECT_DOUBLE_EQ(table[0].monoCost, -1.0) << value;
        EXPECT_DOUBLE_EQ(table[0].stereoCost, -1.0) << value;
        EXPECT_DOUBLE_EQ(table[1].monoCost, 0.25) << value;
        float percent = 0.0f;
        engine.append("test_amp_a");
        // The module runs in stereo, where its cost is -1; added up as a number it would lower the
        // load.
        EXPECT_FALSE(engine.estimateChainLoad(percent)) << value;
    }
    std::remove((g_resourceDirectory + "/performance.ini").c_str());
}

TEST_F(ProductEngine, BenchmarkMeasuresAModuleAndWritesBothKeys)
{
    TestLux<float, 0> engine;
    ParamModule<float, 0>* module = engine.append("test_amp_a");
    qelTextFile file;
    const wxString path = wxString::FromUTF8((g_resourceDirectory + "/bench.ini").c_str());
    // A file left by an earlier run could already hold both keys and make the checks below pass
    // without a measurement.
    std::remove(std::string(path.utf8_str()).c_str());
    ASSERT_TRUE(file.Create(path) && file.Open(path));
    const double stereo = module->benchmark(&file);
    // Only the sign is checked, because the time itself depends on the machine.
    EXPECT_GE(stereo, 0.0);
    // Measuring writes a mono and a stereo key, but the module must end with the two channels it
    // had before.
    EXPECT_EQ(module->getCurrentProcessingChannels(), 2);
    EXPECT_NE(file.getFirstMatchingValue(wxT("test_amp_a mono"), wxT("none")), wxString(wxT("none")));
    EXPECT_NE(file.getFirstMatchingValue(wxT("test_amp_a stereo"), wxT("none")), wxString(wxT("none")));
}

TEST_F(ProductEngine, SnapshotRunMeasuresEveryKindIntoThePerformanceFile)
{
    TestLux<float, 0> engine;
    addTestStock<0>(engine.getStock());
    addTestStock<1>(engine.getStock());
    // The file must still be absent after this call, or the keys found below could come from it.
    engine.saveSnapshotOfModules();  // no editor: nothing happens
    const std::string path = g_resourceDirectory + "/performance.ini";
    EXPECT_TRUE(qvtest::readFile(path).empty());

    CountingEditor editor;
    engine.setEditor(&editor);
    // This stands for the user's chain: the run has to measure kinds that are not in it and then
    // restore it.
    engine.append("test_amp_b");
    engine.saveSnapshotOfModules();
    // The editor is declared after the engine and so destroyed first; the engine must not keep a
    // pointer to it.
    engine.setEditor(nullptr);
    // The user's chain is back afterwards.
    EXPECT_EQ(engine.getCurrentModuleNumber(), 1);
    EXPECT_NE(engine.findFirstModule("test_amp_b"), nullptr);
    EXPECT_GE(editor.refreshes, 3);
    qelTextFile file;
    ASSERT_TRUE(file.Open(wxString::FromUTF8(path.c_str())));
    for (const char* key : {"test_amp_a mono", "test_amp_a stereo", "test_amp_b mono", "test_amp_b stereo",
                            "Mean CPU load", "ProcessorNameString"})
        EXPECT_NE(file.getFirstMatchingValue(wxString::FromUTF8(key), wxT("none")), wxString(wxT("none"))) << key;
    EXPECT_EQ(file.getFirstMatchingValue(wxT("Extra2"), wxT("none")), wxString(wxT("Win32")));
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// Parameter table.

struct DocumentedRow {
    int id;
    std::string name;
    std::string shortName;
    float minimum;
    float maximum;
    int type;
    // -1 for a parameter that the host cannot automate, written "-" in the documentation.
    int hostIndex;
};

std::string unquote(const std::string& text)
{
    // A lone dash means that there is no name. Other cells must be in quotes, as the first and
    // last characters are cut off unseen: "Clean" with its quotes has 7 characters, and the 5 from
    // position 1 are kept.
    if (text == "-") return std::string();
    return text.substr(1, text.size() - 2);
}

// The table rows of the documentation file (lines that start with "| " and an id).
std::vector<std::string> documentedLines()
{
    std::vector<std::string> lines;
    std::ifstream in(QUOVANE_PARAMETER_DOC);
    std::string line;
    // A digit has to follow the bar and the space, which leaves out the heading and the ruler line
    // of the table. The cast matters because isdigit is undefined for a negative char, which a
    // UTF-8 byte can be.
    while (std::getline(in, line))
        if (line.size() > 2 && line.compare(0, 2, "| ") == 0 && std::isdigit(static_cast<unsigned char>(line[2])))
            lines.push_back(line);
    // The lines keep the order of the file, which DocumentedTableIsWhatTheRowsDeclare goes on to
    // check.
    return lines;
}

std::vector<DocumentedRow> documentedRows()
{
    std::vector<DocumentedRow> rows;
    for (const std::string& line : documentedLines()) {
        std::vector<std::string> cells;
        std::string cell;
        // The leading bar is dropped, or the first cell would be empty and the id would be in the
        // second. The closing bar adds no cell, since getline finds nothing after it.
        std::istringstream cellsIn(line.substr(1));
        while (std::getline(cellsIn, cell, '|')) {
            // Only the spaces around a cell go; those inside a name stay. A blank cell finds no
            // character at all and becomes an empty string.
            const size_t a = cell.find_first_not_of(' ');
            const size_t b = cell.find_last_not_of(' ');
            cells.push_back(a == std::string::npos ? std::string() : cell.substr(a, b - a + 1));
        }
        // The cells are id, name, short name, minimum, maximum, type and host index. The type cell
        // holds a number and a word, as in "1 int"-like text, and stoi stops at the space.
        rows.push_back(DocumentedRow{std::stoi(cells[0]), unquote(cells[1]), unquote(cells[2]), std::stof(cells[3]),
                                     std::stof(cells[4]), std::stoi(cells[5]),
                                     cells[6] == "-" ? -1 : std::stoi(cells[6])});
    }
    return rows;
}

// The documentation line of a table row, as the documentation file writes it.
std::string documentedLine(const qvParameterRow& row, int hostIndex)
{
    const char* type = row.type == QEL_PARAM_TYPE_INT ? "int" : row.type == QEL_PARAM_TYPE_BOOL ? "bool" : "float";
    char range[64];
    // One decimal place, as in the documentation: a range of 0 to 10 becomes "0.0 | 10.0". A limit
    // that differs only in a later decimal would look the same here.
    std::snprintf(range, sizeof range, "%.1f | %.1f", row.minimum, row.maximum);
    std::ostringstream line;
    // Whole lines are compared as text, so spacing and quotes are part of the format; changing
    // them here means rewriting the table in the documentation.
    line << "| " << row.id << " | \"" << row.name << "\" | "
         << (row.shortName != nullptr ? "\"" + std::string(row.shortName) + "\"" : std::string("-")) << " | " << range
         << " | " << row.type << ' ' << type << " | " << (hostIndex >= 0 ? std::to_string(hostIndex) : "-") << " |";
    return line.str();
}

// The documentation file is the table the rows build, id for id: names,
// ranges, types and host indices, so neither can change without the other.
// Each id is judged by its own line: a row added or left out blames that id
// alone.
TEST(ParameterDocumentation, DocumentedTableIsWhatTheRowsDeclare)
{
    int count = 0, hosted = 0;
    const qvParameterRow* rows = qvParameterRows(count);
    const int* hostIds = qvAutomatableIds(hosted);
    std::vector<std::string> generated;
    std::map<int, std::string> given;
    for (int r = 0; r < count; ++r) {
        // The host index of a parameter is its position in the list of automatable ids. An id that
        // is not found leaves the pointer at the end and gets -1.
        const int* at = std::find(hostIds, hostIds + hosted, rows[r].id);
        generated.push_back(documentedLine(rows[r], at != hostIds + hosted ? static_cast<int>(at - hostIds) : -1));
        given[rows[r].id] = generated.back();
    }
    const std::vector<std::string> documentedText = documentedLines();
    ASSERT_FALSE(documentedText.empty()) << "no table rows in " << QUOVANE_PARAMETER_DOC;
    std::map<int, std::string> documented;
    // Starts below the lowest id, so that id 0 passes the order check.
    int previous = -1;
    bool same = true;
    for (const std::string& line : documentedText) {
        const int id = std::stoi(line.substr(2));
        // "Not greater" also catches an id listed twice. The later line then replaces the earlier
        // one in the map.
        if (id <= previous) {
            same = false;
            ADD_FAILURE() << "parameter " << id << ": documented after " << previous << " (the table is in id order)";
        }
        previous = id;
        documented[id] = line;
    }
    // The ids of both sides are joined, so a row that only one side has is still visited and shown
    // against "(none)".
    std::set<int> ids;
    for (const auto& entry : documented) ids.insert(entry.first);
    for (const auto& entry : given) ids.insert(entry.first);
    for (int id : ids) {
        const auto doc = documented.find(id);
        const auto rowsGive = given.find(id);
        const std::string docLine = doc != documented.end() ? doc->second : std::string("(none)");
        const std::string rowsLine = rowsGive != given.end() ? rowsGive->second : std::string("(none)");
        if (docLine == rowsLine) continue;
        same = false;
        ADD_FAILURE() << "parameter " << id << ": the documentation says\n  " << docLine << "\nthe rows declare\n  "
                      << rowsLine;
    }
    // The full table is printed once, after the single differences, ready to be copied into the
    // documentation.
    if (!same) {
        std::string table;
        for (const std::string& line : generated) table += line + "\n";
        ADD_FAILURE() << "the rows give this table for " << QUOVANE_PARAMETER_DOC << ":\n" << table;
    }
}

TYPED_TEST(ProductEngineTyped, ParameterTableMatchesTheDocumentedTable)
{
    TypeParam engine;
    // Every documented row matches the table; every id the documentation leaves
    // out is undescribed in the table (the loop after this one).
    const std::vector<DocumentedRow> rows = documentedRows();
    ASSERT_FALSE(rows.empty());
    // Marks the ids that the documentation covers; the second loop below looks at the rest.
    std::vector<bool> described(QEL_PARAMETER_COUNT, false);
    int automatable = 0;
    for (const DocumentedRow& row : rows) {
        SCOPED_TRACE(row.id);
        described[static_cast<size_t>(row.id)] = true;
        AUTO_PARAMETER_INFO& record = engine.getParameterInfo(row.id);
        EXPECT_EQ(std::string(record.name.utf8_str()), row.name);
        EXPECT_EQ(std::string(record.shortName.utf8_str()), row.shortName);
        // The short name is held to 8 characters; "CleanDrt" just fits.
        EXPECT_LE(record.shortName.length(), 8u);
        EXPECT_EQ(record.minimum, row.minimum);
        EXPECT_EQ(record.maximum, row.maximum);
        EXPECT_EQ(record.valueType, row.type);
        EXPECT_EQ(record.automationIndex, row.hostIndex);
        // The two numberings have to lead back to each other: index to id here, id to index just
        // above. The cache of an automatable parameter starts at its minimum, that of the others
        // at -2000000, a value outside the ranges.
        if (row.hostIndex >= 0) {
            ++automatable;
            EXPECT_EQ(engine.getAutomatableId(row.hostIndex), row.id);
            EXPECT_EQ(engine.getParameterCache(row.id), row.minimum);
        } else {
            EXPECT_EQ(engine.getParameterCache(row.id), -2000000.0f);
        }
    }
    int hostIndices = 0;
    // Called for the count alone; the returned list is not needed.
    qvAutomatableIds(hostIndices);
    EXPECT_EQ(automatable, hostIndices) << "every host index is documented: " << qvtest::hostParameterAdvice();
    for (int id = 0; id < QEL_PARAMETER_COUNT; ++id) {
        if (described[static_cast<size_t>(id)]) continue;
        const AUTO_PARAMETER_INFO& record = engine.getParameterInfo(id);
        // An undescribed id has an empty name, so a name here means a row that the documentation
        // lacks. Reporting it and going on lets one run name all such rows.
        if (!record.name.empty()) {
            ADD_FAILURE() << "parameter " << id << " (\"" << record.name.utf8_str().data()
                          << "\") is in the rows' table but not in " << QUOVANE_PARAMETER_DOC
                          << ": add its line as DocumentedTableIsWhatTheRowsDeclare prints it";
            continue;
        }
        // Ids without a row keep these fillers: -1 for both limits, float as type and no host
        // index.
        EXPECT_EQ(record.minimum, -1.0f) << id;
        EXPECT_EQ(record.maximum, -1.0f) << id;
        EXPECT_EQ(record.valueType, QEL_PARAM_TYPE_FLOAT) << id;
        EXPECT_EQ(record.automationIndex, -1) << id;
    }
}

TYPED_TEST(ProductEngineTyped, HostIndicesNameTheAutomatableParameters)
{
    TypeParam engine;
    const int documented = qvtest::documentedHostParameterCount(QUOVANE_PARAMETER_DOC);
    ASSERT_GT(documented, 0) << QUOVANE_PARAMETER_DOC;
    EXPECT_EQ(engine.getAutomatableParameters(), documented) << qvtest::hostParameterAdvice();
    // Valid indices end one below the count, so the count itself is the first one refused, like -1
    // on the other side.
    EXPECT_EQ(engine.getAutomatableParameterInfo(documented), nullptr);
    EXPECT_EQ(engine.getAutomatableParameterInfo(-1), nullptr);
    const AUTO_PARAMETER_INFO* preamp = engine.getAutomatableParameterInfo(8);
    ASSERT_NE(preamp, nullptr);
    EXPECT_EQ(preamp->name, wxString(wxT("Preamp Gain")));
    EXPECT_EQ(preamp->minimum, 0.0f);
    EXPECT_EQ(preamp->maximum, 10.0f);
    EXPECT_EQ(preamp->valueType, QEL_PARAM_TYPE_FLOAT);
    EXPECT_EQ(engine.getAutomatableParameterName(16), wxString(wxT("Clean")));
    EXPECT_EQ(engine.getAutomatableParameterInfo(16)->shortName, wxString(wxT("CleanDrt")));
    EXPECT_EQ(engine.getAutomatableParameterName(40), wxString());
    // With an empty chain no module owns the parameter, so the cached minimum answers.
    EXPECT_EQ(engine.getAutoParameterValue(8), 0.0f);
}

// ---------------------------------------------------------------------------
// Host automation.

TYPED_TEST(ProductEngineTyped, AKnobDragSendsBeginValuesAndEnd)
{
    RecordingWrapper wrapper;
    TypeParam engine(&wrapper);
    qelControlCallback* control = engine.getControlCallbacks();
    ASSERT_NE(control, nullptr);
    control->OncbOnMouseLeftClickDown();
    // The press alone sends nothing, because it is not yet known whether the drag will change a
    // continuous parameter.
    EXPECT_TRUE(wrapper.events.empty());
    EXPECT_TRUE(engine.automationToHost(kFloatId, 2.5f));
    EXPECT_TRUE(engine.automationToHost(kFloatId, 3.0f));
    control->OncbOnMouseMove();
    control->OncbOnMouseLeftClickUp();
    // The first value opens the gesture and the release closes it, so two values share one begin
    // and one end. A float event carries the host index, the value and the range; the index is 8
    // although the caller gave kFloatId.
    const std::vector<std::string> expected = {"begin 8", "float 8 2.500000 0.000000 10.000000",
                                               "float 8 3.000000 0.000000 10.000000", "end 8"};
    EXPECT_EQ(wrapper.events, expected);

    // A drag that only changes a switch opens no gesture.
    wrapper.events.clear();
    control->OncbOnMouseLeftClickDown();
    EXPECT_TRUE(engine.automationToHost(kBoolId, true));
    control->OncbOnMouseLeftClickUp();
    EXPECT_EQ(wrapper.events, std::vector<std::string>({"bool 16 1"}));

    // Not automatable: refused, nothing sent.
    wrapper.events.clear();
    EXPECT_FALSE(engine.automationToHost(1, 4.0f));
    EXPECT_FALSE(engine.automationToHost(kIntId, 3));
    EXPECT_TRUE(wrapper.events.empty());
}

TYPED_TEST(ProductEngineTyped, HostValuesReachTheFirstModuleThatOwnsTheId)
{
    RecordingWrapper wrapper;
    TypeParam engine(&wrapper);
    auto* first = engine.append("test_amp_a");
    auto* second = engine.append("test_amp_b");
    // 0.25 of the range 0 to 10 is 2.5. The second module keeps its initial 5.0, because only the
    // first owner in the chain gets the value.
    EXPECT_TRUE(engine.setPluginAutomationFloat_0_1(8, 0.25f));
    EXPECT_FLOAT_EQ(first->record.gain, 2.5f);
    EXPECT_FLOAT_EQ(second->record.gain, 5.0f);
    EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_0_1_Now(8), 0.25f);
    EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_Now(8), 2.5f);

    struct SwitchCase {
        float value;
        bool on;
    };
    // A switch turns on strictly above the middle: 0.5 is still off, 0.5001 is on.
    for (const SwitchCase& c : {SwitchCase{0.5f, false}, SwitchCase{0.5001f, true}, SwitchCase{0.0f, false},
                                SwitchCase{1.0f, true}}) {
        EXPECT_TRUE(engine.setPluginAutomationFloat_0_1(16, c.value));
        EXPECT_EQ(static_cast<bool>(first->record.clean), c.on) << c.value;
    }

    // NaN and infinity are refused and leave the cache alone.
    const float before = engine.getParameterCache(kFloatId);
    EXPECT_FALSE(engine.setPluginAutomationFloat_0_1(8, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(engine.setPluginAutomationFloat_0_1(8, std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(engine.setPluginAutomationFloat(8, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(engine.getParameterCache(kFloatId), before);
    EXPECT_FLOAT_EQ(first->record.gain, 2.5f);
    // 1e-40 is below the smallest normal float. It is accepted but arrives as exactly 0, so no
    // denormal number gets into the audio code.
    EXPECT_TRUE(engine.setPluginAutomationFloat_0_1(8, 1e-40f));
    EXPECT_EQ(first->record.gain, 0.0f);
    // The count is the first index past the end. Writing there is refused and reading gives 0.
    const int past = engine.getAutomatableParameters();
    EXPECT_FALSE(engine.setPluginAutomationFloat_0_1(past, 0.5f));
    EXPECT_FALSE(engine.setPluginAutomationFloat_0_1(-1, 0.5f));
    EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(past), 0.0f);

    // Own-unit writes from an Audio Unit host.
    EXPECT_TRUE(engine.setPluginAutomationFloat(17, 7.0f));
    // 7.0 is in the parameter's own unit and goes to the module unscaled; the normalised read
    // divides by the range of 10 and gives 0.7.
    EXPECT_FLOAT_EQ(first->record.drive, 7.0f);
    EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_0_1_Now(17), 0.7f);
    // A switch written as 0.7 reads back as 0.7 while it is on, 0 once it is off.
    EXPECT_TRUE(engine.setPluginAutomationFloat(16, 0.7f));
    EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_Now(16), 0.7f);
    // The module is changed directly, past the host's calls, so the cache still holds 0.7. The
    // read below has to follow the module's real state.
    first->paramToCore(kBoolId, false);
    EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_Now(16), 0.0f);
}

// Values past the range, normalised or in the parameter's unit, reach the module
// and the cache as the range's nearer end; what a host reads back is within it.
TYPED_TEST(ProductEngineTyped, HostValuesAreHeldToTheRange)
{
    TypeParam engine;
    auto* module = engine.append("test_amp_a");
    struct Case {
        bool normalised;
        float value;
        float gain;   // id 0, 0..10
        float cache;  // as the host wrote it, held
    };
    // Scaling this by the range of 10 would overflow to infinity, so it shows that huge finite
    // input ends at the limit too.
    const float big = std::numeric_limits<float>::max();
    for (const Case& c : {Case{true, 1.5f, 10.0f, 1.0f}, Case{true, 2.0f, 10.0f, 1.0f}, Case{true, -1.0f, 0.0f, 0.0f},
                          Case{true, 1e30f, 10.0f, 1.0f}, Case{true, -big, 0.0f, 0.0f}, Case{false, 64.0f, 10.0f, 10.0f},
                          Case{false, -32.5f, 0.0f, 0.0f}, Case{false, big, 10.0f, 10.0f}, Case{false, 2.5f, 2.5f, 2.5f}}) {
        SCOPED_TRACE(testing::Message() << c.value << (c.normalised ? " normalised" : " in units"));
        EXPECT_TRUE(c.normalised ? engine.setPluginAutomationFloat_0_1(8, c.value)
                                 : engine.setPluginAutomationFloat(8, c.value));
        EXPECT_EQ(module->record.gain, c.gain);
        // The cache keeps the form in which the host wrote: 1.5 normalised is kept as 1.0 and 64
        // in units as 10.0, although the gain is 10 in both cases.
        EXPECT_EQ(engine.getParameterCache(kFloatId), c.cache);
        EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(8), c.gain / 10.0f);
        EXPECT_EQ(engine.getHostAutomationFloat_Now(8), c.gain);
    }
    // With no owner in the chain the cache answers, held as well.
    EXPECT_FALSE(engine.setPluginAutomationFloat_0_1(0, 2.0f));
    EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(0), 1.0f);
    EXPECT_FALSE(engine.setPluginAutomationFloat(2, 1e30f));
    EXPECT_EQ(engine.getHostAutomationFloat_Now(2), 32.0f);
}

TYPED_TEST(ProductEngineTyped, UnownedParametersAreCachedAndReadBackWithinRange)
{
    TypeParam engine;
    engine.append("test_amp_a");
    // Host index 0 (id 234) has no owner in this chain.
    EXPECT_FALSE(engine.setPluginAutomationFloat_0_1(0, 0.4f));
    EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_0_1_Now(0), 0.4f);
    // Before any write the cache holds the minimum (-32 for host index 2): the
    // normalised read stays within 0..1.
    EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(2), 0.0f);
    EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_Now(2), -32.0f);
    // Written in units and read normalised: (12 + 32) / 64 = 0.6875.
    EXPECT_FALSE(engine.setPluginAutomationFloat(2, 12.0f));
    EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_0_1_Now(2), (12.0f + 32.0f) / 64.0f) << "12 of -32..32";
    // An unowned switch (host index 25, id 198) reads back on or off, as the
    // plug-in's bridge answers a write at once.
    for (const auto& [written, read] : {std::pair{0.7f, 1.0f}, std::pair{0.3f, 0.0f}, std::pair{0.5f, 0.0f}}) {
        EXPECT_FALSE(engine.setPluginAutomationFloat_0_1(25, written));
        EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(25), read) << written;
    }
}

TEST_F(ProductEngine, AutomationSwitchedOffChangesNothing)
{
    writeOptions("[options]\nenable automation = 0\n");
    RecordingWrapper wrapper;
    TestLux<float, 0> engine(&wrapper);
    auto* module = engine.append("test_amp_a");
    // The call reports success so that the host sees no error, but the module keeps its initial
    // 5.0 and the read below gives 0.
    EXPECT_TRUE(engine.setPluginAutomationFloat_0_1(8, 0.7f));
    EXPECT_FLOAT_EQ(module->record.gain, 5.0f);
    EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(8), 0.0f);
    // The same holds in the other direction: accepted, but no event reaches the wrapper.
    EXPECT_TRUE(engine.automationToHost(kFloatId, 1.0f));
    EXPECT_TRUE(wrapper.events.empty());
}

TYPED_TEST(ProductEngineTyped, ChainHeaderLevelsAreTheEnginesOwnParameters)
{
    TypeParam engine;
    EXPECT_TRUE(engine.paramToCoreDefault(QEL_PARAM_CHAIN_OUTPUT, -6.0f));
    float level = 0.0f;
    EXPECT_TRUE(engine.paramFromCoreDefault(QEL_PARAM_CHAIN_OUTPUT, level));
    EXPECT_FLOAT_EQ(level, -6.0f);
    // An integer or bool write is accepted, as the engine owns the id, but its value is not used:
    // after -6 the integer 3 leaves the output level at 0, and after 5 the bool leaves the input
    // level at 0.
    EXPECT_TRUE(engine.paramToCoreDefault(QEL_PARAM_CHAIN_OUTPUT, 3));
    EXPECT_EQ(engine.getChainHeaderLevelDb(false), 0);
    EXPECT_TRUE(engine.paramToCoreDefault(QEL_PARAM_CHAIN_INPUT, 5.0f));
    EXPECT_TRUE(engine.paramToCoreDefault(QEL_PARAM_CHAIN_INPUT, true));
    EXPECT_EQ(engine.getChainHeaderLevelDb(true), 0);
    // Id 29 is not one of the engine's own levels, so the engine declines it in both number types.
    EXPECT_FALSE(engine.paramToCoreDefault(29, 1.0f));
    EXPECT_FALSE(engine.paramToCoreDefault(29, 1));
}

// ---------------------------------------------------------------------------
// MIDI.

TYPED_TEST(ProductEngineTyped, ControllersScaleIntoTheParametersRange)
{
    TypeParam engine;
    auto* module = engine.append("test_amp_a");
    // The arguments are the module's position in the chain, the parameter id, the status byte
    // (0xB0, control change) and the controller number.
    ASSERT_TRUE(engine.createNewMidiMap(0, kFloatId, 0xB0, 7));
    struct Case {
        unsigned char data;
        float value;
    };
    // The data byte is divided by 127, not 128, so that the highest value reaches the end of the
    // range: 64 gives 10 x 64 / 127, about 5.04.
    for (const Case& c : {Case{0, 0.0f}, Case{127, 10.0f}, Case{64, 10.0f * 64.0f / 127.0f}}) {
        engine.processMidiMessage(0xB0, 7, c.data);
        EXPECT_FLOAT_EQ(module->record.gain, c.value) << int(c.data);
    }
    EXPECT_NEAR(module->record.gain, 5.04f, 0.01f);
    // Another controller number does not match the entry's data byte.
    engine.processMidiMessage(0xB0, 8, 0);
    EXPECT_NEAR(module->record.gain, 5.04f, 0.01f);
    // Every module saw every message.
    EXPECT_EQ(module->midiSeen.size(), 4u);
}

// MIDI data carries 7 bits: a byte of 128 to 255 acts as its lower 7 bits, in
// the controller's value and in its number.
TYPED_TEST(ProductEngineTyped, DataBytesAboveSevenBitsActAsTheirLowerBits)
{
    TypeParam engine;
    auto* module = engine.append("test_amp_a");
    ASSERT_TRUE(engine.createNewMidiMap(0, kFloatId, 0xB0, 7));
    // 128 acts as 0 and 255 as 127. Unmasked, 255 would give 10 x 255 / 127, about 20, twice the
    // top of the range.
    for (int b = 128; b <= 255; ++b) {
        engine.processMidiMessage(0xB0, 7, static_cast<unsigned char>(b));
        EXPECT_EQ(module->record.gain, 10.0f * (static_cast<float>(b & 0x7F) / 127.0f)) << b;
        EXPECT_LE(module->record.gain, 10.0f);
    }
    // 7 | 0x80 is 135, and its lower seven bits are controller 7 again, so the entry still
    // matches.
    engine.processMidiMessage(0xB0, 7 | 0x80, 127);
    EXPECT_EQ(module->record.gain, 10.0f);
    engine.processMidiMessage(0xB0, 7 | 0x80, 0x80);
    EXPECT_EQ(module->record.gain, 0.0f);
}

// A host write to a Basalt parameter: the program blob reads the same before
// and after a reload, and the value comes back exactly.
TYPED_TEST(ProductEngineTyped, AHostSetValueRoundTripsThroughTheProgramBlob)
{
    TypeParam engine;
    engine.LoadModuleCoreList();
    engine.insertModuleLast(engine.findFirstFromStock("amp_harlundBasalt"));
    ASSERT_EQ(engine.getCurrentModuleNumber(), 1);
    // getPreset hands over an array that the caller has to delete, hence the unique_ptr. The
    // string is built with the size because a blob may contain zero bytes.
    auto blob = [&engine] {
        char* data = nullptr;
        int size = 0;
        engine.getPreset(&data, &size);
        std::unique_ptr<char[]> owned(data);
        return std::string(data, static_cast<size_t>(size));
    };
    for (int h : {17, 32}) {  // lead post gain on the lead channel, rhythm post gain on the rhythm channel
        SCOPED_TRACE(h);
        // Host index 21 selects the channel and is written first, so that the post gain under test
        // belongs to the channel in use.
        ASSERT_TRUE(engine.setPluginAutomationFloat_0_1(21, h == 32 ? 1.0f : 0.0f));
        // 0.625 is 5/8 and ten times it is 6.25; both are exact in binary, which is why the reads
        // below can be compared without a tolerance.
        ASSERT_TRUE(engine.setPluginAutomationFloat_0_1(h, 0.625f));
        const std::string before = blob();
        ASSERT_GT(engine.setPreset(before.data(), static_cast<int>(before.size()), false), 0);
        EXPECT_EQ(blob(), before);
        EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(h), 0.625f);
        EXPECT_EQ(engine.getHostAutomationFloat_Now(h), 6.25f);
    }
}

TYPED_TEST(ProductEngineTyped, MappedSwitchesToggleOnEveryMessage)
{
    TypeParam engine;
    auto* module = engine.append("test_amp_a");
    engine.createNewMidiMap(0, kBoolId, 0xB0, -1);  // any controller number
    // The data byte does not matter: 127 switches on and the 0 after it switches off, since each
    // message flips the state. The -1 lets two different controllers, 64 and 65, do so.
    engine.processMidiMessage(0xB0, 64, 127);
    EXPECT_TRUE(static_cast<bool>(module->record.clean));
    engine.processMidiMessage(0xB0, 65, 0);
    EXPECT_FALSE(static_cast<bool>(module->record.clean));
    // An integer entry writes nothing.
    engine.createNewMidiMap(0, kIntId, 0xB0, 1);
    engine.processMidiMessage(0xB0, 1, 100);
    EXPECT_EQ(static_cast<int>(module->record.type), 1);
}

TYPED_TEST(ProductEngineTyped, AMappingLearnedOnChannelFiveFires)
{
    TypeParam engine;
    auto* module = engine.append("test_amp_a");
    // The low four bits of a status byte are the channel, so 0xB4 is a control change on channel
    // 5. The entry is stored as 0xB0, without the channel.
    engine.createNewMidiMap(0, kFloatId, 0xB4, 7);  // learned from a controller on channel 5
    int status = 0, data = 0;
    const auto& list = engine.getAutoParamList();
    // The entry is searched by module and id because the list also holds the chain header's two
    // levels.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].moduleIndex == 0 && list[i].paramId == kFloatId) engine.getAutoParamMidiMap(int(i), status, data);
    EXPECT_EQ(status, 0xB0);
    EXPECT_EQ(data, 7);
    engine.processMidiMessage(0xB4, 7, 127);
    EXPECT_FLOAT_EQ(module->record.gain, 10.0f);
    // 0xBF is channel 16: an entry learned on one channel answers on the others as well.
    engine.processMidiMessage(0xBF, 7, 0);
    EXPECT_FLOAT_EQ(module->record.gain, 0.0f);
    // A note-on with velocity 0 never reaches the map.
    engine.createNewMidiMap(0, kDriveId, 0x90, 60);
    engine.processMidiMessage(0x93, 60, 0);
    EXPECT_FLOAT_EQ(module->record.drive, 2.0f);
    engine.processMidiMessage(0x93, 60, 127);
    EXPECT_FLOAT_EQ(module->record.drive, 10.0f);
}

TYPED_TEST(ProductEngineTyped, ChainHeaderEntriesSetTheLevels)
{
    TypeParam engine;
    // Module index -1 stands for the chain header instead of a module in the chain.
    engine.createNewMidiMap(-1, QEL_PARAM_CHAIN_OUTPUT, 0xB0, 7);
    engine.processMidiMessage(0xB0, 7, 127);
    // The level spans -32 to 32 dB, so 127 gives the upper end and the 0 sent further down the
    // lower one.
    EXPECT_EQ(engine.getChainHeaderLevelDb(false), 32);
    EXPECT_EQ(engine.getAutoParamList().size(), 2u);  // updated in place
    EXPECT_EQ(engine.getAutoParamSubModuleName(0), wxString(wxT("Chain header")));
    EXPECT_EQ(engine.getAutoParameterName(1), wxString(wxT("Input level")));
    EXPECT_EQ(engine.getAutoParameterName(99), wxString());
    // Two entries on one controller both act, in list order.
    auto* module = engine.append("test_amp_a");
    engine.createNewMidiMap(0, kDriveId, 0xB0, 7);
    engine.processMidiMessage(0xB0, 7, 0);
    EXPECT_EQ(engine.getChainHeaderLevelDb(false), -32);
    EXPECT_FLOAT_EQ(module->record.drive, 0.0f);
    EXPECT_EQ(engine.getAutoParamSubModuleName(int(engine.getAutoParamList().size()) - 1),
              wxString(wxT("test_amp_a")));
}

struct PostedProgram {
    // The poster gets no context pointer, so the number goes into a static. It is atomic because
    // posting is meant to happen on the audio thread.
    static std::atomic<int> program;
    static void post(Zed_miscNativeAccess*, qelEngineLife, int p) { program.store(p); }
};
std::atomic<int> PostedProgram::program{-1};

TYPED_TEST(ProductEngineTyped, ProgramChangesOnTheAudioThreadArePostedToTheGuiThread)
{
    TypeParam engine;
    qelSetProgramChangePoster(&PostedProgram::post);
    PostedProgram::program.store(-1);
    engine.processMidiMessage(0xC0, 5, 0);  // not the audio thread: loaded here
    EXPECT_EQ(PostedProgram::program.load(), -1);
    // This thread becomes the audio thread by running one block.
    float left[16] = {}, right[16] = {};
    float* channels[2] = {left, right};
    // Input and output are the same buffers, so the block is processed in place. Running it is
    // what makes the engine take the calling thread for the audio thread.
    engine.processReplacing32bit(channels, channels, 16);
    ASSERT_TRUE(engine.isAudioThread());
    // 0xC3 is a program change on channel 4; the channel is ignored and program 5 is posted
    // instead of being loaded here.
    engine.processMidiMessage(0xC3, 5, 0);
    EXPECT_EQ(PostedProgram::program.load(), 5);
}

bool learnerTakes(void* dialog, unsigned char status, unsigned char data1, unsigned char)
{
    // The pointer given to setMidiLearner comes back unchanged; here it is the test's vector.
    // Returning true tells the engine that the message is used up.
    auto* seen = static_cast<std::vector<int>*>(dialog);
    seen->push_back(status);
    seen->push_back(data1);
    return true;
}

TYPED_TEST(ProductEngineTyped, WhileLearningEveryMessageGoesToTheLearnerOnly)
{
    TypeParam engine;
    auto* module = engine.append("test_amp_a");
    engine.createNewMidiMap(0, kFloatId, 0xB0, 7);
    std::vector<int> seen;
    engine.setMidiLearner(&learnerTakes, &seen);
    EXPECT_TRUE(engine.dispatchMidiMessage(0xB2, 7, 127));
    EXPECT_EQ(seen, std::vector<int>({0xB2, 7}));
    // The gain is still the initial 5.0 and the module has seen nothing, although an entry for
    // this controller exists.
    EXPECT_FLOAT_EQ(module->record.gain, 5.0f);
    EXPECT_TRUE(module->midiSeen.empty());
    // Learning ends here. It also drops the pointer to the local vector, which is destroyed before
    // the engine.
    engine.setMidiLearner(nullptr, nullptr);
    engine.processMidiMessage(0xB2, 7, 127);
    EXPECT_FLOAT_EQ(module->record.gain, 10.0f);
}

TYPED_TEST(ProductEngineTyped, MapEditsDuringDispatchOnAnotherThreadStayConsistent)
{
    TypeParam engine;
    auto* module = engine.append("test_amp_a");
    std::atomic<bool> stop{false};
    std::thread midi([&] {
        while (!stop.load()) engine.processMidiMessage(0xB0, 7, 127);
    });
    // The other thread walks the map while 2000 edits go through ids 100 to 249, a little over 13
    // times, so entries are both added and updated under its feet.
    for (int i = 0; i < 2000; ++i) engine.createNewMidiMap(0, 100 + (i % 150), 0xB0, 7);
    engine.createNewMidiMap(0, kFloatId, 0xB0, 7);
    // The thread uses the engine and the flag, so it has to be joined before either goes out of
    // scope.
    stop.store(true);
    midi.join();
    // Sent after the join, so the result rests on the finished map and not on how the threads
    // happened to interleave.
    engine.processMidiMessage(0xB0, 7, 127);
    EXPECT_FLOAT_EQ(module->record.gain, 10.0f);
}

}  // namespace
