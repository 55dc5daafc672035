/*
 * Runs the shared module base and the two splitter modules through their life cycle, once for each
 * precision pair. The fixture builds an engine and a module, calls postCtor, and leaves prepare to
 * the tests that need it. Preset tests take a byte block out of a module, alter it, feed it back
 * and look at the record, the enable switch and the channel count. Log lines and message boxes are
 * caught and counted, and the caught messages are shared by the whole process, so they are cleared
 * before each test. Later tests check fades, rate changes and panels.
 */
#include "qelAudioPluginTestSupport.h"

#include "primitives/qelAudioPlugin/utl_splitter.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace qeltest;

template <typename P>
class ModuleCore : public ::testing::Test {
protected:
    using T = typename P::first_type;
    // Chooses the engine kind. With Q == 1 the module runs at four times the external rate,
    // otherwise at the external rate itself.
    static constexpr int Q = P::second_type::value;
    using Engine = TestEngine<T, Q>;
    using Module = TestModule<T, Q>;

    void SetUp() override
    {
        // Messages are kept outside the fixture, so leftovers of an earlier test would spoil the
        // counts below.
        qvtest::clearMessages();
        // The module rate is 44100 Hz in both engines (the 64-bit engine runs at four times the host rate).
        engine.setExternalSampleRate(Q == 1 ? 11025.0f : 44100.0f);
        // The rate has to be set before this, so that the module meets an engine already at 44100
        // Hz: 11025 * 4 for Q == 1, 44100 * 1 otherwise.
        module = std::make_unique<Module>(&engine);
        // A separate step after construction; it is what puts the default channel count in place.
        module->postCtor();
    }
    void TearDown() override
    {
        // Runs even when the test has unprepared already: a repeated unprepare logs a line and
        // returns without calling the hook again.
        if (module) module->unprepare();
    }

    // Copies the preset bytes into a vector. The caller of getPreset owns the returned array and
    // frees it with delete[], which this helper does so that tests cannot leak it. An unknown
    // version gives a null pointer and size 0, which ends as an empty vector.
    std::vector<unsigned char> block(int version)
    {
        char* data = module->getPreset(version);
        std::vector<unsigned char> bytes(data, data + module->getPresetSize(version));
        delete[] data;
        return bytes;
    }

    Engine engine;
    // Declared after the engine and so destroyed before it; the module was built with a pointer to
    // that engine.
    std::unique_ptr<Module> module;
};

TYPED_TEST_SUITE(ModuleCore, Precisions);

// ---------------------------------------------------------------------------
// Fades

TYPED_TEST(ModuleCore, PreparedModuleFadesItsInputInOverATenthOfItsRate)
{
    using T = typename TestFixture::T;
    auto& m = *this->module;
    m.prepare();
    ASSERT_EQ(m.getSampleRate(), 44100.0f);
    // The level gained per sample: 1000 / (44100 * 100) = 1 / 4410, so full level comes after
    // about 4410 samples, or 100 ms. It is computed in T and summed sample by sample because the
    // results are compared exactly, rounding included.
    const T step = T(1000) / (T(44100) * T(100));
    T level = 0;
    bool pending = true;
    int scaled = 0;
    int clearedInBlock = -1;
    for (int b = 0; b < 10; ++b) {
        // Fresh buffers of ones in each block make the output equal to the applied gain, while the
        // fade level itself lives on in the module between calls.
        qelSafeStorage<T> ch[2];
        ch[0].enlarge(512);
        ch[1].enlarge(512);
        for (int i = 0; i < 512; ++i) ch[0][i] = ch[1][i] = T(1);
        // The last argument picks the fade: true for the input, false for the output.
        m.fadeInStreamIfNeeded(ch, 512, 2, true);
        for (int i = 0; i < 512; ++i) {
            T expected = T(1);
            // The level is raised before it is applied, so the first sample is already scaled by
            // one step. The sample on which the level reaches one passes unscaled and ends the
            // fade for good.
            if (pending) {
                level += step;
                if (level >= T(1)) {
                    pending = false;
                    clearedInBlock = b;
                } else {
                    expected = level;
                    ++scaled;
                }
            }
            ASSERT_EQ(ch[0][i], expected) << "block " << b << " sample " << i;
            ASSERT_EQ(ch[1][i], expected);
        }
    }
    // The sum of many rounded steps may reach one a sample early or late, depending on T, hence
    // the tolerance.
    EXPECT_NEAR(scaled, 4410, 1);
    // Eight blocks hold 4096 samples, fewer than 4410, so the fade ends about 314 samples into
    // block index 8.
    EXPECT_EQ(clearedInBlock, 8);  // the ninth block
}

TYPED_TEST(ModuleCore, OutputFadeRunsOnItsOwnFlag)
{
    using T = typename TestFixture::T;
    auto& m = *this->module;
    m.prepare();
    qelSafeStorage<T> ch[2];
    ch[0].enlarge(8192);
    ch[1].enlarge(8192);
    for (int i = 0; i < 8192; ++i) ch[0][i] = T(1);
    // 8192 samples are more than the 4410 the fade needs, so one call finishes it. Only channel 0
    // is passed, so channel 1 is left unfilled.
    m.fadeInStreamIfNeeded(ch, 8192, 1, false);  // the output fade completes
    for (int i = 0; i < 64; ++i) ch[0][i] = T(1);
    m.fadeInStreamIfNeeded(ch, 64, 1, false);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(ch[0][i], T(1));
    // The buffer still holds ones. A fresh input fade scales the first of them to about 1 / 4410 =
    // 0.00023, below the limit; a flag shared with the output fade would leave it at 1.
    m.fadeInStreamIfNeeded(ch, 64, 1, true);  // the input fade is still pending
    EXPECT_LT(ch[0][0], T(0.001));
}

// ---------------------------------------------------------------------------
// Module block

TYPED_TEST(ModuleCore, BlockSizesFollowTheVersion)
{
    auto& m = *this->module;
    // The record takes 100 bytes in both versions and only the header grows: 8 + 100 = 108 for
    // version 10, 44 + 100 = 144 for version 11.
    EXPECT_EQ(m.getPresetSize(10), 108);
    EXPECT_EQ(m.getPresetSize(11), 144);
    // An unknown version is answered with size 0 and a null block, so callers must look before
    // they read.
    EXPECT_EQ(m.getPresetSize(12), 0);
    EXPECT_EQ(m.getPreset(12), nullptr);
    EXPECT_TRUE(m.acceptsPresetWithSize(108, 10));
    EXPECT_FALSE(m.acceptsPresetWithSize(112, 10));
    EXPECT_TRUE(m.acceptsPresetWithSize(144, 11));
}

TYPED_TEST(ModuleCore, BlockHeaderCarriesEnableAndMonoMarkers)
{
    auto& m = *this->module;
    const std::vector<unsigned char> on = this->block(10);
    ASSERT_EQ(on.size(), 108u);
    // The header is two 32-bit little-endian words. The bytes D6 07 read as 0x07D6 = 2006, the
    // marker for "set": the first word marks enabled, the second mono.
    EXPECT_EQ(std::vector<unsigned char>(on.begin(), on.begin() + 8),
              (std::vector<unsigned char>{0xD6, 0x07, 0, 0, 0, 0, 0, 0}));
    // The record follows the header byte for byte, so its memory layout is also the stored format.
    EXPECT_EQ(0, std::memcmp(on.data() + 8, &m.record, 100));
    m.enable(false);
    m.setCurrentProcessingChannels(1);
    const std::vector<unsigned char> off = this->block(10);
    EXPECT_EQ(std::vector<unsigned char>(off.begin(), off.begin() + 8),
              (std::vector<unsigned char>{0, 0, 0, 0, 0xD6, 0x07, 0, 0}));
}

TYPED_TEST(ModuleCore, VersionElevenBlockLoadsTheSameRecord)
{
    auto& m = *this->module;
    m.record.gain = 0.25f;
    m.record.mode = 9;
    m.record.words[22] = 123456;
    const std::vector<unsigned char> v11 = this->block(11);
    ASSERT_EQ(v11.size(), 144u);
    // Version 11 keeps the same two markers in front and pads with zeros up to byte 44, where the
    // record starts.
    for (int i = 8; i < 44; ++i) EXPECT_EQ(v11[static_cast<size_t>(i)], 0) << i;

    // A second module that still has its defaults, so that matching bytes can only have come from
    // the block.
    typename TestFixture::Module other(&this->engine);
    other.postCtor();
    ASSERT_TRUE(other.setPreset(reinterpret_cast<const char*>(v11.data()), 144, 11));
    EXPECT_EQ(0, std::memcmp(&other.record, &m.record, 100));
    EXPECT_TRUE(other.isEnableSwitchOn());
    EXPECT_EQ(other.getCurrentProcessingChannels(), 2);
}

TYPED_TEST(ModuleCore, EnabledMarkerOtherThan2006TurnsTheModuleOff)
{
    auto& m = *this->module;
    std::vector<unsigned char> data = this->block(10);
    // The marker becomes 1. Only the exact value 2006 means enabled; another nonzero number counts
    // as off.
    data[0] = 1;
    data[1] = 0;
    ASSERT_TRUE(m.setPreset(reinterpret_cast<const char*>(data.data()), 108, 10));
    EXPECT_FALSE(m.isEnableSwitchOn());
}

TYPED_TEST(ModuleCore, BlockFourBytesShortKeepsDefaultsAndAppliesTheHeader)
{
    auto& m = *this->module;
    std::vector<unsigned char> data = this->block(10);
    data[0] = 0;  // bypassed
    data[1] = 0;
    data[4] = 0xD6;  // mono
    data[5] = 0x07;
    PRESET_TEST_MODULE stored = m.record;
    // Three distinct gains tell the outcomes apart: 0.125 would mean the short record was loaded,
    // 3.0 that nothing happened, 1.0 that defaults were applied.
    stored.gain = 0.125f;
    std::memcpy(data.data() + 8, &stored, 100);
    m.record.gain = 3.0f;  // not a default: must be replaced by the default
    LogCapture log;
    // 104 bytes are the 8-byte header and 96 of the 100 record bytes. The call still succeeds: the
    // header is obeyed and the incomplete record ignored.
    EXPECT_TRUE(m.setPreset(reinterpret_cast<const char*>(data.data()), 104, 10));
    EXPECT_EQ(m.record.gain.getNative(), 1.0f);
    EXPECT_EQ(m.record.mode, 3);
    EXPECT_FALSE(m.isEnableSwitchOn());
    EXPECT_EQ(m.getCurrentProcessingChannels(), 1);
    // Exactly the two status lines checked below, one for the differing size and one for the
    // refused older record.
    ASSERT_EQ(log.count(QLS_STATUS), 2);
    EXPECT_EQ(log.countContaining("Module preset size differs from current version, probably an old version. "
                                  "Applying default values first."),
              1);
    EXPECT_EQ(log.countContaining("Module does not accept older version presets"), 1);
}

TYPED_TEST(ModuleCore, LongerBlockLoadsDefaultsThenItsFirstRecordBytes)
{
    auto& m = *this->module;
    std::vector<unsigned char> data = this->block(10);
    PRESET_TEST_MODULE stored = m.record;
    stored.gain = 0.5f;
    std::memcpy(data.data() + 8, &stored, 100);
    // Twelve bytes of filler follow the 108 real ones; they lie beyond the record and must not
    // disturb it.
    data.resize(120, 0xEE);
    EXPECT_TRUE(m.setPreset(reinterpret_cast<const char*>(data.data()), 120, 10));
    EXPECT_EQ(m.record.gain.getNative(), 0.5f);
}

// A block placed right before an inaccessible page: any read past it faults.
class FencedBlock {
public:
    // Maps two pages, closes the second and copies the bytes so that the last one touches the
    // border. For three bytes, data is base + page - 3 and data[3] is the first closed byte. The
    // block must fit in one page, and an overrun ends the test program with a fault instead of
    // passing unnoticed.
    explicit FencedBlock(const std::vector<unsigned char>& bytes)
    {
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        base = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base + page, page, PROT_NONE);
        data = base + page - bytes.size();
        std::memcpy(data, bytes.data(), bytes.size());
    }
    // Unmaps from base, not from data, because data points into the middle of the mapping.
    ~FencedBlock() { munmap(base, 2 * page); }
    const char* get() const { return data; }

private:
    size_t page;
    char* base;
    char* data;
};

TYPED_TEST(ModuleCore, BlockShorterThanItsHeaderIsRefusedWithoutReadingPastIt)
{
    auto& m = *this->module;
    m.record.gain = 2.0f;
    // Three bytes do not even fill the first marker. Defaults are applied all the same, the module
    // ends up on, and the false result comes with one error line.
    const FencedBlock three({0xD6, 0x07, 0x00});
    LogCapture log;
    EXPECT_FALSE(m.setPreset(three.get(), 3, 10));
    EXPECT_EQ(m.record.gain.getNative(), 1.0f);  // defaults applied
    EXPECT_TRUE(m.isEnableSwitchOn());
    EXPECT_EQ(log.count(QLS_ERROR), 1);
    // Twenty bytes hold both markers but not the whole 44-byte header of version 11. That is
    // accepted as a cut block, unlike the three bytes above, and the record stays at its defaults.
    const FencedBlock twenty(std::vector<unsigned char>(20, 0));
    EXPECT_TRUE(m.setPreset(twenty.get(), 20, 11));  // version 11 cut inside its header
    EXPECT_EQ(m.record.mode, 3);
}

TYPED_TEST(ModuleCore, UnknownVersionChangesNothing)
{
    auto& m = *this->module;
    m.record.gain = 2.0f;
    const std::vector<unsigned char> data = this->block(10);
    // The size would be right for version 10, so the version alone causes the refusal. Unlike a
    // block that is too short, it leaves the record untouched: the gain stays 2.0 instead of
    // falling back to 1.0.
    EXPECT_FALSE(m.setPreset(reinterpret_cast<const char*>(data.data()), 108, 12));
    EXPECT_EQ(m.record.gain.getNative(), 2.0f);
}

TYPED_TEST(ModuleCore, ResetPresetTurnsTheModuleOnAndKeepsItsChannels)
{
    auto& m = *this->module;
    m.enable(false);
    m.setCurrentProcessingChannels(1);
    m.record.gain = 4.0f;
    EXPECT_TRUE(m.resetPreset());
    EXPECT_TRUE(m.isEnableSwitchOn());
    // The channel count is not part of the reset: mono stays mono although the record and the
    // enable switch return to their defaults.
    EXPECT_EQ(m.getCurrentProcessingChannels(), 1);
    EXPECT_EQ(m.record.gain.getNative(), 1.0f);
}

// ---------------------------------------------------------------------------
// Guard words

TYPED_TEST(ModuleCore, OneOverwrittenGuardWordGivesOneBugLineAndOneMessagePerCheck)
{
    auto& m = *this->module;
    // Gives the module four guard slots. The one at index 2 is overwritten, and the log line names
    // it by that index as pCheckGuardBytes02.
    m.useGuardWords(4);
    m.guards[2] = 0xdeadbeef;
    // Taken before the loop, so that fetching the block adds nothing to the counts of a case.
    const std::vector<unsigned char> data = this->block(10);
    struct Case {
        const char* action;
        std::function<void()> run;
    };
    // The actions run in this order on one module: prepare comes before unprepare, so that both do
    // real work. The action texts are the words expected in the message.
    const std::vector<Case> cases = {
        {"preparing stream", [&] { m.prepare(); }},
        {"unpreparing stream", [&] { m.unprepare(); }},
        {"loading preset", [&] { m.setPreset(reinterpret_cast<const char*>(data.data()), 108, 10); }},
        {"resetting preset", [&] { m.resetPreset(); }},
        {"closing GUI", [&] { m.destroyGUI(); }},
    };
    for (const auto& c : cases) {
        // Each action is counted by itself. As the word stays damaged, every check has to report
        // it again, once in the log and once as a message.
        qvtest::clearMessages();
        LogCapture log;
        c.run();
        ASSERT_EQ(log.count(QLS_BUG), 1) << c.action;
        EXPECT_EQ(log.countContaining("Module pass => pCheckGuardBytes02 != QEL_GUARD_BYTES => 0xdeadbeef"), 1);
        ASSERT_EQ(qvtest::messages().size(), 1u) << c.action;
        EXPECT_EQ(qvtest::messages()[0].style, 516);
        EXPECT_NE(qvtest::messages()[0].text.find(std::string("When ") + c.action + ", \"pass\" has corrupt guard bytes"),
                  std::string::npos)
            << qvtest::messages()[0].text;
    }
    EXPECT_EQ(m.guards[2], 0xdeadbeefu);  // never rewritten
}

TYPED_TEST(ModuleCore, ModuleWithoutGuardSlotsIsNeverReported)
{
    // Runs the same actions, preset loading aside, on a module that never asked for guard slots;
    // none of them may report.
    auto& m = *this->module;
    LogCapture log;
    m.prepare();
    m.unprepare();
    m.resetPreset();
    m.destroyGUI();
    EXPECT_EQ(log.count(QLS_BUG), 0);
    EXPECT_TRUE(qvtest::messages().empty());
}

// ---------------------------------------------------------------------------
// Parameters, state, panel

TYPED_TEST(ModuleCore, EnableSwitchIsHandledInTheBaseWithAFastSkip)
{
    auto& m = *this->module;
    bool on = false;
    // The switch and the effective state differ: the switch is on from the start, but isEnabled
    // needs a prepared module as well.
    EXPECT_FALSE(m.isEnabled());  // not prepared yet
    EXPECT_TRUE(m.paramFromCore(QEL_PARAM_ENABLE, on));
    EXPECT_TRUE(on);
    m.prepare();
    EXPECT_TRUE(m.isEnabled());
    const int skips = this->engine.getSkipCount();
    const int hooks = m.hookCalls;
    // The base class answers this id itself: the call succeeds, the hook counter stands still and
    // the engine's skip count does not move.
    EXPECT_TRUE(m.paramToCore(QEL_PARAM_ENABLE, false));
    EXPECT_EQ(m.hookCalls, hooks);
    EXPECT_FALSE(m.isEnabled());
    EXPECT_EQ(this->engine.getSkipCount(), skips);
}

TYPED_TEST(ModuleCore, ParameterAccessReachesTheHooksWithTheValueOfItsType)
{
    auto& m = *this->module;
    EXPECT_TRUE(m.paramToCore(kGainId, 0.75f));
    EXPECT_TRUE(m.paramToCore(kModeId, 5));
    // An id that the hooks do not know returns false, and so does an array of values for a
    // parameter that takes a single one.
    EXPECT_FALSE(m.paramToCore(99, 1.0f));
    const float block[2] = {1.0f, 2.0f};
    EXPECT_FALSE(m.paramToCore(kGainId, block, 2));
    float gain = 0;
    int mode = 0;
    EXPECT_TRUE(m.paramFromCore(kGainId, gain));
    EXPECT_TRUE(m.paramFromCore(kModeId, mode));
    EXPECT_EQ(gain, 0.75f);
    EXPECT_EQ(mode, 5);
    wxString text;
    EXPECT_FALSE(m.paramFromCore(kNameId, text));
}

TYPED_TEST(ModuleCore, PrepareTwiceRunsTheHookOnce)
{
    auto& m = *this->module;
    // The capture ends with the test body, so the further unprepare in TearDown does not reach
    // these counts.
    LogCapture log;
    m.prepare();
    m.prepare();
    EXPECT_EQ(m.prepares, 1);
    EXPECT_EQ(log.countContaining("Already prepared... Returning..."), 1);
    m.unprepare();
    m.unprepare();
    EXPECT_EQ(m.unprepares, 1);
    EXPECT_EQ(log.countContaining("Already unprepared... Returning..."), 1);
    EXPECT_EQ(this->engine.getSkipCount(), 0);
}

TYPED_TEST(ModuleCore, PostCtorSetsTheDefaultChannelsAndPreparePostsARefresh)
{
    // The last constructor argument is the default channel count, which shows once postCtor has
    // run; without it the module gets two.
    typename TestFixture::Module mono(&this->engine, "mono", 1);
    mono.postCtor();
    EXPECT_EQ(mono.getCurrentProcessingChannels(), 1);
    auto& m = *this->module;
    EXPECT_EQ(m.getCurrentProcessingChannels(), 2);
    RecordingPanel panel;
    m.setPanel(&panel);
    m.prepare();
    m.refreshGUI();
    // One refresh comes from prepare and one from the explicit call. Both are posted to the panel
    // rather than carried out at once.
    EXPECT_EQ(panel.reflectedPosted, 2);
    EXPECT_EQ(panel.reflectedNow, 0);
    // Destroying the panel also clears the module's pointer to it. The next refresh therefore does
    // nothing, and TearDown cannot reach the panel, which is a local of this test.
    m.destroyGUI();
    EXPECT_EQ(panel.destroyed, 1);
    EXPECT_EQ(m.getPanel(), nullptr);
    m.refreshGUI();
    EXPECT_EQ(panel.reflectedPosted, 2);
}

TYPED_TEST(ModuleCore, ProcessSamplesEntriesRunThePlainArraysThroughTheModule)
{
    auto& m = *this->module;
    m.prepare();
    // Every sample is halved in place: 1.0 gives 0.5, -2.0 gives -1.0 and, in the double array,
    // 4.0 gives 2.0. The first sample already has full gain, so these entries add no fade of their
    // own. Both array types are tried whatever T is.
    m.record.gain = 0.5f;
    std::vector<float> l(300, 1.0f), r(300, -2.0f);
    float* ch[2] = {l.data(), r.data()};
    m.processSamples32bit(ch, 300, 2);
    EXPECT_EQ(l[299], 0.5f);
    EXPECT_EQ(r[0], -1.0f);
    std::vector<double> d(10, 4.0);
    double* dch[1] = {d.data()};
    m.processSamples64bit(dch, 10, 1);
    EXPECT_EQ(d[9], 2.0);
}

TYPED_TEST(ModuleCore, SampleRateOfTheModuleIsTheEngineInternalRate)
{
    // A new engine, because the fixture's has had its external rate changed. With Q == 1 the
    // expected rate is 44100 * 4 = 176400.
    typename TestFixture::Engine engine;
    typename TestFixture::Module m(&engine);
    EXPECT_EQ(m.getSampleRate(), TestFixture::Q == 1 ? 176400.0f : 44100.0f);
}

// ---------------------------------------------------------------------------
// Rate changes

TYPED_TEST(ModuleCore, SampleDownTwoCarriesTheOddSampleAcrossBlocks)
{
    using T = typename TestFixture::T;
    auto& m = *this->module;
    m.prepare();
    std::vector<T> data(64, T(1));
    EXPECT_EQ(m.sampleDown2(data.data(), 64, 0), 32);
    EXPECT_EQ(m.sampleDown2(data.data(), 64, 0), 32);
    EXPECT_EQ(m.sampleDown2(data.data(), 0, 0), 0);
    m.unprepare();
    m.prepare();
    // Every second sample is kept, counted over the whole stream and not per block. After 63
    // samples the next block starts on an odd position, so 64 give 32, the following 63 only 31,
    // and the last 63, starting on an even position again, 32. That makes 127 out of 253, where
    // rounding each block by itself would drift.
    EXPECT_EQ(m.sampleDown2(data.data(), 63, 1), 32);
    EXPECT_EQ(m.sampleDown2(data.data(), 64, 1), 32);
    EXPECT_EQ(m.sampleDown2(data.data(), 63, 1), 31);
    EXPECT_EQ(m.sampleDown2(data.data(), 63, 1), 32);
}

TYPED_TEST(ModuleCore, SampleDownTwoOfAConstantSettlesToTheConstant)
{
    using T = typename TestFixture::T;
    auto& m = *this->module;
    m.prepare();
    std::vector<T> data;
    int n = 0;
    for (int b = 0; b < 20; ++b) {
        // The result overwrites the front of the buffer, so the input is written anew for each
        // block. The filter's memory carries over, and after twenty blocks its start from silence
        // has died away.
        data.assign(100, T(0.3));
        n = m.sampleDown2(data.data(), 100, 0);
    }
    EXPECT_EQ(n, 50);
    EXPECT_NEAR(data[49], 0.3, 1e-6);
}

TYPED_TEST(ModuleCore, UpsampleInterpolatesFromZeroThenSettlesOnAConstant)
{
    using T = typename TestFixture::T;
    auto& m = *this->module;
    m.prepare();
    // The method works in place: 256 samples go in at the front and 1024 come out, so the buffer
    // needs room for four times the input.
    std::vector<T> data(4 * 256);
    int n = 0;
    for (int b = 0; b < 20; ++b) {
        std::fill(data.begin(), data.begin() + 256, T(1));
        n = m.upsampleInternalData(data.data(), 256, 0);
    }
    EXPECT_EQ(n, 1024);
    // Only the last sample of the last block is checked, since the first blocks still rise from
    // zero.
    EXPECT_NEAR(data[1023], 1.0, 1e-6);
    typename TestFixture::T gain = T(3);
    std::vector<T> v(4, T(2));
    TestFixture::Module::multiply(v.data(), 4, gain);
    EXPECT_EQ(v[3], T(6));
}

// ---------------------------------------------------------------------------
// Splitters

template <typename T, int Q>
class RecordingSplitter : public utl_splitter_a<T, Q> {
public:
    using utl_splitter_a<T, Q>::utl_splitter_a;
    // Notes each setting the splitter offers instead of acting on it. The value comes in the float
    // argument except for QEL_PARAM_FEATURE_1, whose bool is stored as 1 or 0 so that one list
    // holds both kinds.
    bool OnParamToCore(int id, float f, int, bool b) override
    {
        offered.push_back({id, id == QEL_PARAM_FEATURE_1 ? (b ? 1.0f : 0.0f) : f});
        return true;
    }
    std::vector<std::pair<int, float>> offered;
};

// Stands in as panel factory for both splitters and picks the panel by the module's name. The
// panels are static, so the returned pointers stay valid and nobody has to free them.
qelPanelHandle* recordPanel(qelEditorLink*, Zed_miscCoreAccess* module, Zed_miscNativeAccess*, const qelPanelPosition&)
{
    static RecordingPanel panels[2];
    return &panels[std::string(module->getName()) == "utl_splitter_b" ? 1 : 0];
}

TYPED_TEST(ModuleCore, SplitterRecordStartsAtItsDefaults)
{
    constexpr int Q = TestFixture::Q;
    using T = typename TestFixture::T;
    utl_splitter_a<T, Q> a(&this->engine);
    a.postCtor();
    EXPECT_EQ(a.getPresetSize(10), 88);
    char* data = a.getPreset(10);
    // The block is 8 header bytes, three floats of 50 (12 bytes) and 68 zero bytes, 88 in all; the
    // resize below adds the zeros.
    std::vector<unsigned char> expected = {0xD6, 0x07, 0, 0, 0, 0, 0, 0};
    for (float v : {50.0f, 50.0f, 50.0f}) {
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        expected.insert(expected.end(), b, b + 4);
    }
    expected.resize(88, 0);
    EXPECT_EQ(std::vector<unsigned char>(data, data + 88), expected);
    delete[] data;
    EXPECT_EQ(a.isSplitterModule(), 1);
    EXPECT_STREQ(a.getName(), "utl_splitter_a");
    EXPECT_EQ(a.getCategory(), 6);
}

TYPED_TEST(ModuleCore, SplitterCopiesAtMostItsRecord)
{
    constexpr int Q = TestFixture::Q;
    using T = typename TestFixture::T;
    utl_splitter_a<T, Q> a(&this->engine);
    std::vector<char> big(100, 0x11);
    // This call takes a bare record without a header. The record has 80 bytes, so the last 20 of
    // the 100 must be dropped, not written past its end.
    EXPECT_TRUE(a.OnSetPreset(big.data(), 100));
    const char* rec = reinterpret_cast<const char*>(&a.getRecord());
    for (int i = 0; i < 80; ++i) ASSERT_EQ(rec[i], 0x11);
    // A null pointer with size 0 has to leave the record alone; the 0x11 bytes still found in its
    // second half below confirm it.
    a.OnSetPreset(nullptr, 0);
    std::vector<char> small(40, 0x22);
    // A short block replaces only the bytes it brings: 0 to 39 change and 40 to 79 keep their
    // values.
    a.OnSetPreset(small.data(), 40);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(rec[i], 0x22);
    for (int i = 40; i < 80; ++i) ASSERT_EQ(rec[i], 0x11);
}

TYPED_TEST(ModuleCore, SplitterBDiffersOnlyInNameKindAndPanel)
{
    constexpr int Q = TestFixture::Q;
    using T = typename TestFixture::T;
    // Factories are registered by module name for the whole process, so they are cleared again
    // below. Without one the module has no panel to give and returns null.
    qelRegisterPanelFactory("utl_splitter_a", &recordPanel);
    qelRegisterPanelFactory("utl_splitter_b", &recordPanel);
    utl_splitter_a<T, Q> a(&this->engine);
    utl_splitter_b<T, Q> b(&this->engine);
    EXPECT_EQ(b.isSplitterModule(), 2);
    EXPECT_STREQ(b.getName(), "utl_splitter_b");
    EXPECT_EQ(b.getPresetSize(10), 88);
    qelPanelHandle* pa = a.OnGetGUI(nullptr, qelPanelPosition());
    qelPanelHandle* pb = b.OnGetGUI(nullptr, qelPanelPosition());
    EXPECT_NE(pa, nullptr);
    EXPECT_NE(pb, nullptr);
    EXPECT_NE(pa, pb);
    qelClearPanelFactories();
    EXPECT_EQ(a.OnGetGUI(nullptr, qelPanelPosition()), nullptr);
}

TYPED_TEST(ModuleCore, SplitterPrepareOffersItsCleanedSettings)
{
    constexpr int Q = TestFixture::Q;
    using T = typename TestFixture::T;
    RecordingSplitter<T, Q> s(&this->engine);
    s.postCtor();
    PRESET_UTL_SPLITTER rec;
    std::memcpy(&rec, &s.getRecord(), sizeof rec);
    // NaN stands for a damaged setting. It goes into the record unchecked through OnSetPreset, and
    // prepare has to clean it before offering it.
    rec.mix = std::numeric_limits<float>::quiet_NaN();
    rec.panA = 20.0f;
    rec.invert = true;
    s.OnSetPreset(reinterpret_cast<const char*>(&rec), sizeof rec);
    s.prepare();
    // The list is compared in order, so the sequence of the offers is fixed too. The 20 arrives as
    // it is, the NaN mix as 0.5, and the switch that was set as 1.0.
    const std::vector<std::pair<int, float>> expected = {{230, 20.0f}, {231, 50.0f}, {141, 0.5f}, {19, 1.0f}};
    EXPECT_EQ(s.offered, expected);
    // TearDown only looks after the fixture's module, so a local one that was prepared is
    // unprepared here.
    s.unprepare();
}

}  // namespace
