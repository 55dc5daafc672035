/*
 * Typed tests edit a chain of modules inside a real engine and check that the parameter list,
 * whose entries refer to modules by position, stays in step with it. The fixture builds a chain,
 * tags modules and entries with the same number, and after an edit compares the two. Further typed
 * tests cover the editor, the stock, program state, thread detection and edits made while another
 * thread processes audio. The plain tests at the end put engines behind a format wrapper and check
 * selection by entry and precision, preparation, and the faded switch from one engine to another.
 */
#include "qelAudioPluginTestSupport.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <map>
#include <set>
#include <vector>

namespace {

using namespace qeltest;

// P is a pair of a sample type and an integral constant, so one test body runs against an engine
// for each pair listed in Precisions. The fixture owns the engine, which therefore outlives
// editors and log captures declared inside a test body.
template <typename P>
class Chain : public ::testing::Test {
protected:
    using T = typename P::first_type;
    static constexpr int Q = P::second_type::value;
    using Engine = TestEngine<T, Q>;

    // Builds a chain of pass modules tagged a, b, c, ... (record.mode).
    void build(int count)
    {
        // The loop index doubles as chain position, so the chain must be empty on entry. With
        // modules already present, moduleAt(i) would retag those and leave the new ones untagged.
        for (int i = 0; i < count; ++i) {
            engine.insertModuleLast(Engine::kPass);
            engine.moduleAt(i)->record.mode = i;
        }
    }
    // Tags every entry with the letter of its module (midiData), so entries can be followed.
    void tagEntries()
    {
        // Entries with index -1 belong to the chain header rather than to a module, so they keep
        // their midiData. Using midiData as the tag works because it belongs to the entry, and so
        // travels with it when its moduleIndex is rewritten.
        for (auto& e : engine.getParamMap())
            if (e.moduleIndex >= 0) e.midiData = engine.moduleAt(e.moduleIndex)->record.mode;
    }
    // Every entry names an existing module, and it is the module it was tagged with.
    void expectEntriesFollowTheirModules()
    {
        for (const auto& e : engine.getParamMap()) {
            if (e.moduleIndex < 0) continue;
            // An ASSERT in a helper leaves only the helper, not the calling test. That is enough
            // here, because it keeps the moduleAt call below from running with a position past the
            // end.
            ASSERT_LT(e.moduleIndex, engine.getCurrentModuleNumber());
            // Entries of a module inserted after tagging still hold -1 and are skipped, so only
            // entries that existed at tagging time are compared.
            if (e.midiData >= 0) {
                EXPECT_EQ(engine.moduleAt(e.moduleIndex)->record.mode, e.midiData);
            }
        }
    }
    // Per position the ids of its entries.
    std::map<int, std::vector<int>> idsByModule()
    {
        // Header entries are collected under key -1. Ids keep their list order, so comparing with
        // kModuleIds checks the order as well as the content.
        std::map<int, std::vector<int>> ids;
        for (const auto& e : engine.getParamMap()) ids[e.moduleIndex].push_back(e.paramId);
        return ids;
    }
    // Flattens the list to its module positions in list order, header entries included as -1.
    std::vector<int> indexes()
    {
        std::vector<int> out;
        for (const auto& e : engine.getParamMap()) out.push_back(e.moduleIndex);
        return out;
    }

    Engine engine;
};

TYPED_TEST_SUITE(Chain, Precisions);

// The ids one test module contributes, in the order the list is expected to hold them. The entry
// counts below follow from it: three per module, so four modules give 12.
const std::vector<int> kModuleIds = {kGainId, kModeId, QEL_PARAM_ENABLE};

TYPED_TEST(Chain, InsertLastGivesAPreparedModuleAndItsMappableParameters)
{
    auto& e = this->engine;
    RecordingEditor editor;
    e.setEditor(&editor);
    e.insertModuleLast(TestFixture::Engine::kPass);
    ASSERT_EQ(e.getCurrentModuleNumber(), 1);
    EXPECT_TRUE(e.moduleAt(0)->isPrepared());
    EXPECT_EQ(editor.refreshes, 1);
    ASSERT_EQ(e.getParamMap().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(e.getParamMap()[i].moduleIndex, 0);
        EXPECT_EQ(e.getParamMap()[i].paramId, kModuleIds[i]);  // ascending ids
        EXPECT_EQ(e.getParamMap()[i].midiStatus, -1);
        EXPECT_EQ(e.getParamMap()[i].midiData, -1);
    }
    // The editor is a local and dies before the engine, so it has to be detached or the engine
    // would be left with a dangling pointer.
    e.setEditor(nullptr);
}

TYPED_TEST(Chain, InsertBeforeTheFirstRaisesEveryModuleEntryButNotTheHeader)
{
    auto& e = this->engine;
    this->build(2);
    // A header entry with a real assignment. Raising every index blindly would turn its -1 into 0
    // and hand it to the new first module.
    e.getParamMap().push_back(AUTO_PARAMETER_MAP{-1, QEL_PARAM_CHAIN_OUTPUT, 176, 7});
    this->tagEntries();
    e.insertModuleBefore(e.moduleAt(0), TestFixture::Engine::kPass);
    // Mode 9 shows as letter j, so the expected tags are j for the new module, then the old a and
    // b. The new entries were made after tagging and hold no tag to compare.
    e.moduleAt(0)->record.mode = 9;
    EXPECT_EQ(e.chainTags(), "jab");
    this->expectEntriesFollowTheirModules();
    const std::vector<int> after = this->indexes();
    EXPECT_EQ(std::count(after.begin(), after.end(), -1), 1);
    EXPECT_EQ(this->idsByModule()[0], kModuleIds);
}

TYPED_TEST(Chain, InsertAfterTheLastMatchesInsertLast)
{
    auto& e = this->engine;
    this->build(2);
    e.insertModuleAfter(e.moduleAt(1), TestFixture::Engine::kMono);
    EXPECT_EQ(e.chainNames(), "pass,pass,mono");
    // A null reference module and one from another engine are both ignored, which is why the count
    // stays at 3 after the two calls.
    e.insertModuleAfter(nullptr, TestFixture::Engine::kMono);
    typename TestFixture::Engine other;
    other.insertModuleLast(TestFixture::Engine::kPass);
    e.insertModuleAfter(other.moduleAt(0), TestFixture::Engine::kMono);  // not in this chain
    EXPECT_EQ(e.getCurrentModuleNumber(), 3);
    // The two failures are told apart: -2 for a null module, -1 for a module that is not in this
    // chain.
    EXPECT_EQ(e.indexOfModuleCore(nullptr), -2);
    EXPECT_EQ(e.indexOfModuleCore(other.moduleAt(0)), -1);
    EXPECT_EQ(e.indexOfModuleCore(e.moduleAt(2)), 2);
}

TYPED_TEST(Chain, MoveFollowsTheModuleWithItsAssignments)
{
    auto& e = this->engine;
    RecordingEditor editor;
    e.setEditor(&editor);
    this->build(4);
    this->tagEntries();
    // Building the chain has already refreshed the editor, so later checks are relative to this
    // baseline.
    const int refreshes = editor.refreshes;
    // Moving a module onto its own position succeeds but changes nothing, so the editor is not
    // refreshed.
    EXPECT_TRUE(e.moveModule(2, 2));
    EXPECT_EQ(editor.refreshes, refreshes);
    // The target is the position after removal: taking a out of abcd leaves bcd, and placing it at
    // 2 gives bcad. In the same way, moving 3 to 1 below takes d out of bcad and gives bdca.
    EXPECT_TRUE(e.moveModule(0, 2));
    EXPECT_EQ(e.chainTags(), "bcad");
    EXPECT_EQ(editor.refreshes, refreshes + 1);
    this->expectEntriesFollowTheirModules();
    EXPECT_EQ(e.getParamMap().size(), 12u);
    EXPECT_TRUE(e.moveModule(3, 1));
    EXPECT_EQ(e.chainTags(), "bdca");
    this->expectEntriesFollowTheirModules();
    // Negative or too large positions are refused on either side, and the order stays as it was.
    EXPECT_FALSE(e.moveModule(-1, 1));
    EXPECT_FALSE(e.moveModule(1, -1));
    EXPECT_FALSE(e.moveModule(0, 9));
    EXPECT_EQ(e.chainTags(), "bdca");
    EXPECT_TRUE(e.moduleAt(0)->isPrepared());
    // Position 2 now holds c. Its count is still the one from its insertion, so reordering neither
    // rebuilt nor prepared it again.
    EXPECT_EQ(e.moduleAt(2)->prepares, 1);  // a move keeps the module's state
    e.setEditor(nullptr);
}

TYPED_TEST(Chain, ReplaceAndDeleteKeepTheListConsistent)
{
    auto& e = this->engine;
    this->build(4);
    this->tagEntries();
    e.replaceModule(e.moduleAt(1), TestFixture::Engine::kMono);
    ASSERT_EQ(e.chainNames(), "pass,mono,pass,pass");
    for (const auto& entry : e.getParamMap())
        if (entry.moduleIndex == 1) {
            EXPECT_EQ(entry.midiData, -1);  // the new module starts unassigned
        }
    // The replacement takes over the tag of the module it displaced, so that chainTags reads abcd
    // again and the deletion below must leave bcd.
    e.moduleAt(1)->record.mode = 1;
    this->expectEntriesFollowTheirModules();
    for (int p = 0; p < 4; ++p) EXPECT_EQ(this->idsByModule()[p].size(), 3u) << p;
    e.deleteModule(e.moduleAt(0));
    EXPECT_EQ(e.chainTags(), "bcd");
    this->expectEntriesFollowTheirModules();
    // Deleting a removes its three entries and lowers the others by one position, leaving 3
    // modules with 3 entries each.
    EXPECT_EQ(e.getParamMap().size(), 9u);
    e.replaceModule(nullptr, TestFixture::Engine::kMono);
    e.replaceModule(e.moduleAt(0), 99);  // no such stock entry: chain unchanged
    EXPECT_EQ(e.chainTags(), "bcd");
}

TYPED_TEST(Chain, MergeInsertBringsBothSplittersAndRemovingOneRemovesAll)
{
    auto& e = this->engine;
    e.insertModuleLast(TestFixture::Engine::kPass);
    // One insert adds three modules, which occupy positions 1 to 3 here.
    e.insertModuleLast(TestFixture::Engine::kMerge);
    EXPECT_EQ(e.chainNames(), "pass,utl_splitter_a,utl_splitter_b,utl_splitter_merge");
    e.insertModuleLast(TestFixture::Engine::kPass);
    for (auto* m : e.getModules()) EXPECT_TRUE(m->isPrepared());
    EXPECT_EQ(e.isSplitterModule(2), 2);
    // Position 2 is the middle of the splitter group. Replacing any member drops the whole group
    // and leaves a single new module in its place, so five modules become three.
    e.replaceModule(e.getModules()[2], TestFixture::Engine::kMono);
    EXPECT_EQ(e.chainNames(), "pass,mono,pass");
    e.insertModuleLast(TestFixture::Engine::kMerge);
    // The same through the last member: the group sits at 3 to 5 and the single replacement ends
    // up at position 3.
    e.replaceModule(e.getModules()[5], TestFixture::Engine::kMono);
    EXPECT_EQ(e.chainNames(), "pass,mono,pass,mono");
    e.insertModuleLast(TestFixture::Engine::kMerge);
    // The same through the first member, by deletion. The group sits at 4 to 6, so no entry may
    // name position 4 or higher afterwards.
    e.deleteModule(e.getModules()[4]);
    EXPECT_EQ(e.chainNames(), "pass,mono,pass,mono");
    for (const auto& entry : e.getParamMap()) EXPECT_LT(entry.moduleIndex, 4);
}

TYPED_TEST(Chain, SplitChainsRunInParallelAndMerge)
{
    auto& e = this->engine;
    e.insertModuleLast(TestFixture::Engine::kMerge);  // A, B, M
    // A module placed between the second splitter and the merge belongs to branch B only. Branch A
    // has nothing between the two splitters and passes its input through.
    e.insertModuleAfter(e.getModules()[1], TestFixture::Engine::kPass);  // A, B, p, M
    static_cast<TestModule<typename TestFixture::T, TestFixture::Q>*>(e.getModules()[2])->record.gain = 0.5f;
    std::vector<float> l(512), r(512), ol(512), orr(512);
    // Only the last sample of the last block is checked, after 51,200 samples, so a ramp at the
    // start of processing does not affect the result.
    for (int b = 0; b < 100; ++b) {
        std::fill(l.begin(), l.end(), 0.2f);
        std::fill(r.begin(), r.end(), 0.2f);
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        e.processReplacing32bit(in, out, 512);
    }
    // The merge adds the branches: 0.2 from A plus 0.2 * 0.5 from B gives 0.3.
    EXPECT_NEAR(ol[511], 0.2f + 0.1f, 1e-5);  // branch A untouched plus branch B halved
    EXPECT_NEAR(orr[511], 0.3f, 1e-5);
}

TYPED_TEST(Chain, AmplifierInsertPostsOneDefaultCabinetRequest)
{
    auto& e = this->engine;
    RecordingEditor editor;
    e.setEditor(&editor);
    e.insertModuleLast(TestFixture::Engine::kAmp);
    ASSERT_EQ(editor.cabinetPaths.size(), 1u);
    EXPECT_EQ(editor.cabinetPaths[0], "cab.wav");
    // The request carries the module itself, so the answer can be placed behind the right
    // amplifier even if positions have changed meanwhile.
    EXPECT_EQ(editor.cabinetModules[0], static_cast<Zed_miscCoreAccess*>(e.moduleAt(0)));
    e.insertModuleLast(TestFixture::Engine::kConvolver);  // names no cabinet
    EXPECT_EQ(editor.cabinetPaths.size(), 1u);
    // createNewModule only builds a module and does not put it in the chain, so the caller has to
    // delete it.
    auto* byName = e.createNewModule("amp");  // program loading never asks
    delete byName;
    EXPECT_EQ(editor.cabinetPaths.size(), 1u);
    // An insert posts a request only if the option is on and an editor is attached. Each condition
    // is switched off in turn while the count must stay at 1.
    e.autoSelectCabs = false;
    e.insertModuleLast(TestFixture::Engine::kAmp);
    EXPECT_EQ(editor.cabinetPaths.size(), 1u);
    e.autoSelectCabs = true;
    e.setEditor(nullptr);
    e.insertModuleLast(TestFixture::Engine::kAmp);
    EXPECT_EQ(editor.cabinetPaths.size(), 1u);
    // The editor's answer: a convolver after the amplifier; a gone module inserts nothing.
    Zed_miscCoreAccess* gone = editor.cabinetModules[0];
    e.deleteModule(gone);
    const int before = e.getCurrentModuleNumber();
    e.insertModuleAfter(gone, e.findFirstFromStock("convolver"));
    EXPECT_EQ(e.getCurrentModuleNumber(), before);
}

TYPED_TEST(Chain, LookupsAreExactAndCaseSensitive)
{
    auto& e = this->engine;
    e.insertModuleLast(TestFixture::Engine::kPass);
    EXPECT_NE(e.findFirstModule("pass"), nullptr);
    EXPECT_EQ(e.findFirstModule("Pass"), nullptr);
    EXPECT_EQ(e.findFirstFromStock("amp"), TestFixture::Engine::kAmp);
    EXPECT_EQ(e.findFirstFromStock("AMP"), -1);
    EXPECT_EQ(e.createNewModule("Amp"), nullptr);
    EXPECT_EQ(e.getCategoryFromId(wxT("amp")), 1);
    // A longer name that merely starts with a stock name does not match.
    EXPECT_EQ(e.getCategoryFromId(wxT("amps")), -1);
}

TYPED_TEST(Chain, BlankingAStockEntryKeepsEveryIndex)
{
    auto& e = this->engine;
    const size_t size = e.getAvailableCores().size();
    LogCapture log;
    e.forcefullyRemoveModuleFromStock("mono");
    // The second call finds no entry of that name any more, so it logs nothing and the message
    // count stays at 1.
    e.forcefullyRemoveModuleFromStock("mono");
    EXPECT_EQ(log.countContaining("Deleted module mono from stock"), 1);
    // The entry is emptied in place instead of erased, because stock entries are addressed by
    // index. Erasing would shift the ones behind it.
    EXPECT_EQ(e.getAvailableCores().size(), size);
    const auto& blank = e.getAvailableCores()[TestFixture::Engine::kMono];
    EXPECT_TRUE(blank.name.empty());
    EXPECT_EQ(blank.category, QEL_CATEGORY_BLANK);
    EXPECT_FALSE(blank.available);
    EXPECT_EQ(e.findFirstFromStock("amp"), TestFixture::Engine::kAmp);
    // The index is still within the stock, but a blanked entry yields no module, so the chain
    // stays empty.
    e.insertModuleLast(TestFixture::Engine::kMono);
    EXPECT_EQ(e.getCurrentModuleNumber(), 0);
    EXPECT_EQ(e.createNewModule(""), nullptr);
}

TYPED_TEST(Chain, PanelsAreMadeOnceAndDestroyedWithTheModule)
{
    auto& e = this->engine;
    e.insertModuleLast(TestFixture::Engine::kPass);
    RecordingEditor editor;
    qelPanelHandle* panel = e.getModuleGUI(0, &editor);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(e.getModuleGUI(0, &editor), panel);
    EXPECT_EQ(e.getModuleGUI(5, &editor), nullptr);
    // The pointer is taken before destroyGUI, since getPanel returns null afterwards. Reading the
    // counter relies on the RecordingPanel object outliving that call.
    auto* recording = static_cast<RecordingPanel*>(panel);
    e.moduleAt(0)->destroyGUI();
    EXPECT_EQ(recording->destroyed, 1);
    EXPECT_EQ(e.moduleAt(0)->getPanel(), nullptr);
}

TYPED_TEST(Chain, MidiMessagesAreOfferedToEveryModule)
{
    auto& e = this->engine;
    this->build(3);
    // A disabled module must still receive messages, so the middle one is switched off before the
    // check.
    e.moduleAt(1)->enable(false);
    e.processMidiMessage(0xB0, 7, 100);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(e.moduleAt(p)->lastMidiStatus, 0xB0) << p;
}

TYPED_TEST(Chain, ProgramStateEntriesLowerEverySkipTheyRaise)
{
    auto& e = this->engine;
    // Deliberately non-null and non-zero start values, so the test can see that getPreset resets
    // both outputs.
    char* data = reinterpret_cast<char*>(1);
    int size = 5;
    EXPECT_EQ(e.getPreset(&data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(e.setPreset("x", 1, false), 0);
    // Loading and saving may raise the skip count while they work, but must lower it again. A
    // leftover count would keep the engine from processing.
    EXPECT_EQ(e.getSkipCount(), 0);
}

TYPED_TEST(Chain, TheFirstBlockAfterAStreamStartRecordsTheAudioThread)
{
    auto& e = this->engine;
    EXPECT_FALSE(e.isAudioThread());
    float x[4] = {};
    // Only the first channel has a buffer, and input and output share it.
    float* in[2] = {x, nullptr};
    float* out[2] = {x, nullptr};
    LogCapture log;
    // The test thread makes the processing call itself, so it is the one recorded as the audio
    // thread.
    e.processReplacing32bit(in, out, 4);
    // Written from the audio path's ring, off the audio thread.
    qlsDrainAudioPathLog();
    EXPECT_EQ(log.countContaining("Our critical thread id is"), 1);
    EXPECT_TRUE(e.isAudioThread());
    char* data = nullptr;
    int size = 0;
    e.getPreset(&data, &size);
    EXPECT_EQ(log.countContaining("Will skip processing during getPreset"), 1);
    // Stopping the stream forgets the recorded thread, so the same thread no longer counts as the
    // audio thread although nothing else has changed.
    e.OnStopStream();
    EXPECT_FALSE(e.isAudioThread());
    e.getPreset(&data, &size);
    EXPECT_EQ(log.countContaining("Will not skip processing."), 1);
    EXPECT_EQ(e.getSkipCount(), 0);
}

TYPED_TEST(Chain, EditsOnAnotherThreadNeverMeetAHalfEditedChain)
{
    auto& e = this->engine;
    this->build(2);
    // Both flags cross threads, so they are atomic. The vectors are private to the audio thread.
    std::atomic<bool> done{false};
    std::atomic<bool> allFinite{true};
    std::thread audio([&] {
        std::vector<float> l(64, 0.3f), r(64, 0.3f);
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {l.data(), r.data()};
        while (!done.load()) {
            // Processing runs in place and overwrites its input, so the buffers are refilled for
            // each block. Otherwise the output would feed back into the chain.
            std::fill(l.begin(), l.end(), 0.3f);
            std::fill(r.begin(), r.end(), 0.3f);
            e.processReplacing32bit(in, out, 64);
            for (float v : l)
                if (!std::isfinite(v)) allFinite.store(false);
        }
    });
    for (int i = 0; i < 100; ++i) {
        e.insertModuleLast(i % 2 == 0 ? TestFixture::Engine::kPass : TestFixture::Engine::kMono);
        e.moveModule(0, e.getCurrentModuleNumber() - 1);
        // Fetched after the insert and the move, so positions 0 and 1 below refer to the chain as
        // it is after both edits.
        auto& chain = e.getModules();
        chain[0]->paramToCore(QEL_PARAM_ENABLE, i % 3 != 0);
        chain[1]->paramToCore(kGainId, 0.5f);
        chain[0]->setCurrentProcessingChannels(1 + i % 2);
        e.setChainHeaderLevelDb(static_cast<typename TestFixture::T>(i % 7), false, false);
        // On every fourth pass (i = 3, 7, 11, ...) one module is swapped for a whole splitter
        // group, so the chain length can jump by more than one.
        if (i % 4 == 3) e.replaceModule(chain[1], TestFixture::Engine::kMerge);
        // Each pass inserts a module, so this bound keeps the chain from growing through all 100
        // passes.
        if (e.getCurrentModuleNumber() > 6) e.deleteModule(e.getModules()[0]);
    }
    // The order matters: join would wait forever without the flag, and the engine is inspected
    // only once the other thread has ended.
    done.store(true);
    audio.join();
    EXPECT_TRUE(allFinite.load());
    // Each edit that raised the skip count must have lowered it again.
    EXPECT_EQ(e.getSkipCount(), 0);
    for (const auto& entry : e.getParamMap()) EXPECT_LT(entry.moduleIndex, e.getCurrentModuleNumber());
}

// The registration helper takes a template rather than a finished type, which lets it fill in T
// and Q itself. The alias offers exactly those two parameters.
template <typename T, int Q>
using PlainTestModule = TestModule<T, Q>;

TYPED_TEST(Chain, RegistrationHelperMakesModulesOfTheEnginePrecision)
{
    auto& e = this->engine;
    e.getStock().push_back(qelMakeModuleCoreInfo<PlainTestModule>("pass", 4));
    // The stock now has two entries named pass, and a lookup by name would stop at the first. The
    // position is therefore taken from the end of the list.
    const int index = static_cast<int>(e.getStock().size()) - 1;
    EXPECT_EQ(e.getAvailableCores()[static_cast<size_t>(index)].category, 4);
    e.insertModuleLast(index);
    ASSERT_EQ(e.getCurrentModuleNumber(), 1);
    EXPECT_TRUE(e.moduleAt(0)->isPrepared());
}

// ---------------------------------------------------------------------------
// Parameter list operations

TYPED_TEST(Chain, ListOperationsShiftTheModuleIndexes)
{
    auto& e = this->engine;
    auto& list = e.getParamMap();
    // Replaces the engine's own list with one entry per given position. No modules are built, so
    // the checks show the index arithmetic alone.
    auto set = [&](std::vector<int> idx) {
        list.clear();
        for (int i : idx) list.push_back(AUTO_PARAMETER_MAP{i, kGainId, -1, -1});
    };
    set({0, 1, 2, 3, -1});
    // The moved index 0 becomes 2, and the ones it passes, 1 and 2, drop by one. Index 3 and the
    // header stay.
    e.moveParamMap(list, e.getModules(), 0, 2);
    EXPECT_EQ(this->indexes(), (std::vector<int>{2, 0, 1, 3, -1}));
    set({0, 1, 2, 3, -1});
    // In the other direction 3 becomes 1, while 1 and 2 rise by one to make room.
    e.moveParamMap(list, e.getModules(), 3, 1);
    EXPECT_EQ(this->indexes(), (std::vector<int>{0, 2, 3, 1, -1}));
    set({0, 1, 2, -1});
    // The entry of module 1 disappears and 2 closes the gap, while the header's -1 is not lowered.
    e.clearParamMap(list, e.getModules(), 1);
    EXPECT_EQ(this->indexes(), (std::vector<int>{0, 1, -1}));
    set({-1, -1});
    // Position -1 selects the header, and all of its entries go.
    e.clearParamMap(list, e.getModules(), -1);
    EXPECT_TRUE(list.empty());
    set({-1});
    e.deleteCurrentModules(list, e.getModules());
    EXPECT_TRUE(list.empty());
}

TYPED_TEST(Chain, EnumeratingAgainResetsAssignmentsWithoutDuplicates)
{
    auto& e = this->engine;
    this->build(2);
    for (auto& entry : e.getParamMap()) entry.midiStatus = 176;
    // Passing -1 covers the whole chain. Entries already present are reset in place, which is why
    // the size stays 6 rather than doubling.
    e.enumerateParamMap(e.getParamMap(), e.getModules(), -1);
    ASSERT_EQ(e.getParamMap().size(), 6u);
    for (const auto& entry : e.getParamMap()) EXPECT_EQ(entry.midiStatus, -1);
    e.getParamMap().clear();
    e.enumerateParamMap(e.getParamMap(), e.getModules(), -1);
    EXPECT_EQ(this->indexes(), (std::vector<int>{0, 0, 0, 1, 1, 1}));
}

TYPED_TEST(Chain, StaleEntryIsReportedKeptAndNeverIndexesTheChain)
{
    auto& e = this->engine;
    this->build(2);
    e.getParamMap().clear();
    // Two kinds of stale entry: a module position that does not exist, and an id that an existing
    // module does not offer.
    e.getParamMap().push_back(AUTO_PARAMETER_MAP{5, QEL_PARAM_CHAIN_OUTPUT, 176, 1});
    e.getParamMap().push_back(AUTO_PARAMETER_MAP{0, 600, -1, -1});
    LogCapture log;
    e.verifyParamMap(e.getParamMap(), e.getModules());
    EXPECT_EQ(log.count(QLS_WARNING), 2);
    EXPECT_EQ(log.countContaining("Mapping 28 in module 5 is no longer mappable. Old preset?"), 1);
    // Both stale entries are kept at the front, and the six missing ones of the two modules are
    // added behind them: 2 + 2 * 3 = 8.
    ASSERT_EQ(e.getParamMap().size(), 8u);
    EXPECT_EQ(e.getParamMap()[0].moduleIndex, 5);
    // Entry 0 names module 5 in a chain of two, so the lookup must answer with an empty name
    // instead of reading past the end. Entry 2 is the first of the added ones and resolves
    // normally.
    EXPECT_EQ(e.getAutoParamSubModuleName(0), wxString());
    EXPECT_EQ(e.getAutoParamSubModuleName(2), wxT("pass"));
    EXPECT_EQ(e.getAutoParamSubModuleNumber(42), -1);
}

TYPED_TEST(Chain, OnlyIntegerFloatAndBooleanIdsBelowThreeHundredAreMappable)
{
    auto& e = this->engine;
    // Has to precede the insert, because that is when the module's mappable ids are collected.
    // With this value type the gain id drops out and two ids remain.
    e.getParameterInfo(kGainId).valueType = 3;
    e.insertModuleLast(TestFixture::Engine::kPass);
    EXPECT_EQ(this->idsByModule()[0], (std::vector<int>{kModeId, QEL_PARAM_ENABLE}));
    EXPECT_TRUE(e.isParamMappable(e.getModules(), -1, QEL_PARAM_CHAIN_INPUT));
    EXPECT_FALSE(e.isParamMappable(e.getModules(), -1, 27));
}

// ---------------------------------------------------------------------------
// Format wrapper

class TestWrapper : public qelFormatWrapper {
public:
    void OnSendAutomationToHost(int, float, float, float) override {}
    void OnSendAutomationToHost(int, int, int, int) override {}
    void OnSendAutomationToHost(int, bool) override {}
    wxString OnGetFormatType() override { return wxT("Live Host"); }
    void OnSendAutomationToHostBegin(int) override {}
    void OnSendAutomationToHostEnd(int) override {}
};

// Engine whose preparation result can be set by a test and which counts the calls that reach it,
// to show what the wrapper forwards.
template <typename T, int Q>
class CountingEngine : public TestEngine<T, Q> {
public:
    bool OnPrepareProcessing() override
    {
        // Counted before answering, so a refused preparation is counted too.
        ++prepares;
        return answer;
    }
    wxString getAboutCredits() override { return wxT("credits"); }
    void unreferenceGUI() override { ++unreferences; }
    bool answer = true;
    int prepares = 0;
    int unreferences = 0;
};

TEST(FormatWrapper, SelectsEnginesByTableAndPrecision)
{
    TestWrapper wrapper;
    EXPECT_EQ(wrapper.getCurrentEngine(), nullptr);
    EXPECT_EQ(wrapper.getPendingEntry(), -1);
    EXPECT_EQ(wrapper.getPendingPrecision(), -1);
    EXPECT_EQ(wrapper.getCurrentModuleNumber(), 0);  // no engine: the fallback
    auto* e32 = new CountingEngine<float, 0>();
    auto* e64 = new CountingEngine<double, 1>();
    // Entry 0 holds one engine per precision. In selectEngine the second argument picks between
    // them: 0 for the 32-bit engine, 1 for the 64-bit one.
    wrapper.setEngine32(0, e32);
    wrapper.setEngine64(0, e64);
    wrapper.selectEngine(0, 1);
    EXPECT_EQ(wrapper.getCurrentEngine(), static_cast<Zed_miscNativeAccess*>(e64));
    EXPECT_TRUE(wrapper.isRunningQualityMode() == false);  // answered by the wrapper itself
    EXPECT_EQ(wrapper.getInternalSampleRate(), 176400.0f);
    // A precision outside the table clears the selection instead of keeping the previous engine.
    wrapper.selectEngine(0, 2);
    EXPECT_EQ(wrapper.getCurrentEngine(), nullptr);
    wrapper.selectEngine(0, 0);
    EXPECT_EQ(wrapper.getAboutCredits(), wxT("credits"));
    wrapper.unreferenceGUI();
    EXPECT_EQ(e32->unreferences, 1);
    // Neither call hands back the default it was given: true comes back as false, and 5 as
    // 4294967295, the largest 32-bit unsigned value.
    EXPECT_FALSE(wrapper.getPrefBool(wxT("log"), true));
    EXPECT_EQ(wrapper.getPref(nullptr, wxT("x"), 5u), 4294967295u);
    EXPECT_TRUE(wrapper.OnGetProgramFileSuffix().empty());
}

TEST(FormatWrapper, PreparationStopsAtTheFirstFailingEngine)
{
    TestWrapper wrapper;
    auto* e32 = new CountingEngine<float, 0>();
    auto* e64 = new CountingEngine<double, 1>();
    wrapper.setEngine32(0, e32);
    wrapper.setEngine64(0, e64);
    e32->answer = false;
    EXPECT_FALSE(wrapper.prepareProcessing());
    EXPECT_EQ(e32->prepares, 1);
    // The 32-bit engine is asked first, and its refusal ends the pass before the 64-bit engine is
    // reached.
    EXPECT_EQ(e64->prepares, 0);
    e32->answer = true;
    EXPECT_TRUE(wrapper.prepareProcessing());
    EXPECT_EQ(e64->prepares, 1);
    // Skipping applies to both engines in the table, although none has been selected. The call at
    // the end lowers the counts again.
    wrapper.doSkipProcessing(false, false);
    EXPECT_EQ(e32->getSkipCount(), 1);
    EXPECT_EQ(e64->getSkipCount(), 1);
    wrapper.dontSkipProcessing();
}

TEST(FormatWrapper, PendingSwitchFadesOutTheOldEngineAndInTheNew)
{
    TestWrapper wrapper;
    auto* first = new Engine32();
    auto* second = new Engine32();
    wrapper.setEngine32(0, first);
    wrapper.setEngine32(1, second);
    wrapper.selectEngine(0, 0);
    first->insertModuleLast(Engine32::kPass);
    second->insertModuleLast(Engine32::kPass);
    std::vector<float> in(512, 0.5f), out(512);
    auto block = [&] {
        std::fill(in.begin(), in.end(), 0.5f);
        float* ins[2] = {in.data(), nullptr};
        float* outs[2] = {out.data(), nullptr};
        wrapper.processReplacing32bit(ins, outs, 512);
    };
    for (int b = 0; b < 60; ++b) block();
    // Runs the second engine on its own first, so the silence checked after the switch comes from
    // the switch and not from an engine that has never processed. The temporary vectors live until
    // the end of the full expression, so their pointers stay valid during the call.
    for (int b = 0; b < 60; ++b) second->processReplacing32bit(std::vector<float*>{in.data(), nullptr}.data(),
                                                               std::vector<float*>{out.data(), nullptr}.data(), 512);
    block();
    EXPECT_EQ(out[0], 0.5f);
    // This only records the request. The old engine still renders the next block, fading out, and
    // the wrapper changes engines once that block is done.
    wrapper.scheduleSwitch(1, 0);
    block();
    EXPECT_NEAR(out[0], 0.5f, 1e-6);
    // Halfway through the block each fade stands near 0.5, and the signal passes both: 0.5 * 0.5 *
    // 0.5 = 0.125.
    EXPECT_NEAR(out[256], 0.5f * 0.5f * 0.5f, 1e-3);  // faded on the chain's input and output
    EXPECT_LT(out[511], 0.001f);
    EXPECT_EQ(wrapper.getCurrentEngine(), static_cast<Zed_miscNativeAccess*>(second));
    EXPECT_EQ(wrapper.getPendingEntry(), -1);
    block();
    // The new engine starts from silence and is back near full level by the end of its first
    // block, so neither side of the switch jumps.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[511], 0.5f, 1e-2);
}

}  // namespace
