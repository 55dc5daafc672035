// The module frame: identity from one spec, the declared parameter table as
// the parameter hooks walk it (raw stored, cleaned used and read back, laws,
// selectors, kinds), the prepare replay, the filter editor's locked path and
// the owned reverb.
#include "product/modules/frame/qvModuleFrame.h"
#include "product/modules/frame/qvOwnedReverb.h"

#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "tests/support/qvAllocationCounter.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <utility>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

#pragma pack(push, 1)
struct PRESET_FRAME_PROBE {
    float32le level;          // ids 28, 248
    float32le tenth;          // id 162: a tenth of the value sent
    boolxe on;                // id 19
    int32le mode;             // id 14
    float32le perChannel[2];  // id 23: the selected channel's copy
    boolxe second;            // id 180: selects perChannel[1]
    uint32le text[16];        // id 116, UTF-32BE
    float32le fixed;          // id 11: read only
    int32le reserved[4];

    PRESET_FRAME_PROBE() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

void probeFactory(PRESET_FRAME_PROBE& r)
{
    r.level = 1.0f;
    r.tenth = 0.5f;
    r.on = true;
    r.mode = 3;
    r.perChannel[0] = 2.0f;
    r.perChannel[1] = 4.0f;
    string2storage("abc", r.text, sizeof r.text);
    r.fixed = 440.0f;
}

struct ProbeId {
    enum : int {
        Fixed = 11,
        Mode = 14,
        On = 19,
        PerChannel = 23,
        Level = 28,
        Text = 116,
        Meter = 120,
        Tenth = 162,
        Second = 180,
        Block = 200,
        LevelAlias = 248,
    };
};

template <typename T, int Q>
class frame_probe : public qvModuleFrame<frame_probe<T, Q>, T, Q, PRESET_FRAME_PROBE> {
public:
    static constexpr qvModuleSpec<PRESET_FRAME_PROBE> kSpec{"frame_probe", kQvCategoryPreamps, kQvCategoryAmps, 1,
                                                            &probeFactory, 4};
    using qvModuleFrame<frame_probe<T, Q>, T, Q, PRESET_FRAME_PROBE>::bindGenfilter;

    explicit frame_probe(qelcGenericNative<T, Q>* engine) : qvModuleFrame<frame_probe<T, Q>, T, Q, PRESET_FRAME_PROBE>(engine)
    {
        log.reserve(1000);  // the handlers' log must not allocate
    }

    static qvParamTable<frame_probe> paramTable()
    {
        using M = frame_probe;
        using R = PRESET_FRAME_PROBE;
        using P = qvParams<M>;
        using Id = ProbeId;
        static const qvParamRow<M> rows[] = {
            P::floatParam({Id::Level, Id::LevelAlias}, offsetof(R, level), [](M& m, float v) { m.applied(Id::Level, v); }),
            P::floatParam(Id::Tenth, offsetof(R, tenth), [](M& m, float v) { m.applied(Id::Tenth, v); })
                .laws([](float x) { return x * 0.1f; }, [](float x) { return x * 10.0f; }),
            P::switchParam(Id::On, offsetof(R, on), [](M& m, bool on) { m.applied(Id::On, on ? 1.0f : 0.0f); }),
            P::intParam(Id::Mode, offsetof(R, mode), [](M& m, int v) { m.applied(Id::Mode, float(v)); }),
            P::floatParam(Id::PerChannel,
                          [](const R& r) { return qvFields(r.second ? offsetof(R, perChannel[1]) : offsetof(R, perChannel[0])); },
                          [](M& m, float v) { m.applied(Id::PerChannel, v); }),
            P::switchParam(Id::Second, offsetof(R, second)),
            P::textParam(Id::Text, offsetof(R, text), sizeof(R::text), [](M& m) { m.applied(Id::Text, 0.0f); }),
            P::meterParam(Id::Meter, [](M& m) { return m.meterValue; }),
            P::blockParam(Id::Block,
                          [](M&, float* values, int count) {
                              for (int k = 0; k < count; ++k) values[k] = float(k);
                              return true;
                          }),
            P::floatParam(Id::Fixed, offsetof(R, fixed)).readOnly().range(10.0f, 22000.0f),
        };
        return qvParamTable<M>(rows);
    }

    void OnPrepare() override { this->replayParams({ProbeId::Tenth, ProbeId::Level, ProbeId::On, ProbeId::Mode}); }
    void enterGUISection() override
    {
        ++lockedChanges;
        qelcModuleCore<T, Q>::enterGUISection();
    }

    void applied(int id, float v)
    {
        log.push_back(id);
        last = v;
    }
    std::vector<int> log;
    float last = -1.0f;
    float meterValue = 0.25f;
    int lockedChanges = 0;
};

uint32_t bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}
uint32_t wordAt(const PRESET_FRAME_PROBE& r, size_t offset)
{
    uint32_t u;
    std::memcpy(&u, reinterpret_cast<const unsigned char*>(&r) + offset, 4);
    return u;  // little-endian host
}

template <typename T>
class ModuleFrame : public ::testing::Test {
protected:
    static constexpr int Q = std::is_same<T, float>::value ? 0 : 1;
    using Probe = frame_probe<T, Q>;
    qelcGenericNative<T, Q> engine{nullptr};
    Probe probe{&engine};
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ModuleFrame, Precisions);

TYPED_TEST(ModuleFrame, IdentityComesFromOneSpec)
{
    auto& m = this->probe;
    EXPECT_STREQ(m.getName(), "frame_probe");
    EXPECT_EQ(m.getCategory(), kQvCategoryAmps);
    EXPECT_EQ(m.OnDefaultProcessingChannels(), 1);
    EXPECT_EQ(m.OnGetPresetSize(), static_cast<int>(sizeof(PRESET_FRAME_PROBE)));
    EXPECT_TRUE(m.OnAcceptsPresetWithSize(m.OnGetPresetSize() + 4));
    EXPECT_FALSE(m.OnAcceptsPresetWithSize(m.OnGetPresetSize() + 5));

    std::vector<MODULE_CORE_INFO> stock;
    qvRegisterModule<frame_probe>(stock);
    ASSERT_EQ(stock.size(), 1u);
    EXPECT_EQ(stock[0].name, "frame_probe");
    EXPECT_EQ(stock[0].category, kQvCategoryPreamps);  // registered apart from what getCategory answers
    std::unique_ptr<qelcModuleCore<float, 0>> made(stock[0].create32(nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getName(), "frame_probe");

    // A new module holds the factory record; so does a reset over a changed one.
    PRESET_FRAME_PROBE factory;
    probeFactory(factory);
    EXPECT_EQ(0, std::memcmp(&m.record, &factory, sizeof factory));
    m.paramToCore(ProbeId::Level, 9.0f);
    m.OnSetPreset(nullptr, 0);
    EXPECT_EQ(0, std::memcmp(&m.record, &factory, sizeof factory));
}

TYPED_TEST(ModuleFrame, FloatsAreStoredRawUsedAndReadBackCleaned)
{
    auto& m = this->probe;
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float sent, cleaned;
    } cases[] = {{7.5f, 7.5f},
                 {-3.4028235e38f, -32.0f},  // held to the id's range, -32..32
                 {40.0f, 32.0f},
                 {inf, 0.5f},
                 {-inf, 0.5f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.5f},
                 {std::numeric_limits<float>::denorm_min(), 0.0f},
                 {0.0f, 0.0f}};
    for (const auto& c : cases) {
        for (int id : {ProbeId::Level, ProbeId::LevelAlias}) {
            SCOPED_TRACE(testing::Message() << "id " << id << " value " << c.sent);
            EXPECT_TRUE(m.paramToCore(id, c.sent));
            EXPECT_EQ(wordAt(m.record, offsetof(PRESET_FRAME_PROBE, level)), bits(c.cleaned));
            EXPECT_EQ(bits(m.last), bits(c.cleaned));
            float back = 123.0f;
            EXPECT_TRUE(m.paramFromCore(id == ProbeId::Level ? ProbeId::LevelAlias : ProbeId::Level, back));
            EXPECT_EQ(bits(back), bits(c.cleaned));
        }
    }
}

TYPED_TEST(ModuleFrame, LawsSelectorsAndTheOtherKinds)
{
    auto& m = this->probe;
    // Stored-value and read-back laws.
    EXPECT_TRUE(m.paramToCore(ProbeId::Tenth, 50.0f));
    EXPECT_FLOAT_EQ(m.record.tenth.raw(), 5.0f);
    EXPECT_FLOAT_EQ(m.last, 5.0f);
    float f = 0;
    EXPECT_TRUE(m.paramFromCore(ProbeId::Tenth, f));
    EXPECT_FLOAT_EQ(f, 50.0f);

    // Switches store 2006 or 0 and read true only for 2006.
    EXPECT_TRUE(m.paramToCore(ProbeId::On, false));
    EXPECT_EQ(m.record.on.raw(), 0);
    m.record.on.setRaw(1);
    bool b = true;
    EXPECT_TRUE(m.paramFromCore(ProbeId::On, b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(m.paramToCore(ProbeId::On, true));
    EXPECT_EQ(m.record.on.raw(), 2006);

    // Integers are stored held to the range (0..10); a float written (a knob's
    // value) stores its step, held the same way, and a float read answers the step.
    EXPECT_TRUE(m.paramToCore(ProbeId::Mode, INT_MIN));
    int i = -1;
    EXPECT_TRUE(m.paramFromCore(ProbeId::Mode, i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(m.paramToCore(ProbeId::Mode, 7));
    EXPECT_TRUE(m.paramFromCore(ProbeId::Mode, i));
    EXPECT_EQ(i, 7);
    for (const auto& [sent, step] : {std::pair{3.0f, 3}, std::pair{3.6f, 3}, std::pair{2.995f, 3}, std::pair{25.0f, 10},
                                     std::pair{-2.0f, 0}, std::pair{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        EXPECT_TRUE(m.paramToCore(ProbeId::Mode, sent)) << sent;
        EXPECT_EQ(static_cast<int>(m.record.mode), step) << sent;
        float asFloat = -1.0f;
        EXPECT_TRUE(m.paramFromCore(ProbeId::Mode, asFloat));
        EXPECT_EQ(asFloat, static_cast<float>(step)) << sent;
    }

    // A selector: the selected channel's copy takes and answers.
    EXPECT_TRUE(m.paramToCore(ProbeId::PerChannel, 6.0f));
    EXPECT_TRUE(m.paramToCore(ProbeId::Second, true));
    EXPECT_TRUE(m.paramToCore(ProbeId::PerChannel, 8.0f));
    EXPECT_FLOAT_EQ(m.record.perChannel[0].raw(), 6.0f);
    EXPECT_FLOAT_EQ(m.record.perChannel[1].raw(), 8.0f);
    EXPECT_TRUE(m.paramToCore(ProbeId::Second, false));
    EXPECT_TRUE(m.paramFromCore(ProbeId::PerChannel, f));
    EXPECT_FLOAT_EQ(f, 6.0f);

    // Text: UTF-32BE, cut at the field's length.
    wxString text;
    EXPECT_TRUE(m.paramFromCore(ProbeId::Text, text));
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(m.paramToCore(ProbeId::Text, wxString("a rather long name that will not fit")));
    EXPECT_TRUE(m.paramFromCore(ProbeId::Text, text));
    EXPECT_EQ(text, "a rather long n");  // the field keeps a terminating zero
    EXPECT_EQ(m.log.back(), ProbeId::Text);

    // A meter writes its value and answers 0; it takes no writes.
    const std::vector<unsigned char> before(m.recordBytes(), m.recordBytes() + sizeof(PRESET_FRAME_PROBE));
    f = 0;
    EXPECT_FALSE(m.paramFromCore(ProbeId::Meter, f));
    EXPECT_FLOAT_EQ(f, 0.25f);
    EXPECT_FALSE(m.paramToCore(ProbeId::Meter, 1.0f));
    // A read-only id answers reads but not writes.
    EXPECT_FALSE(m.paramToCore(ProbeId::Fixed, 1.0f));
    EXPECT_TRUE(m.paramFromCore(ProbeId::Fixed, f));
    EXPECT_FLOAT_EQ(f, 440.0f);
    // A block read.
    float values[3] = {};
    EXPECT_TRUE(m.paramFromCore(ProbeId::Block, values, 3));
    EXPECT_FLOAT_EQ(values[2], 2.0f);
    // Unknown ids answer 0 and leave the outputs and the record alone.
    for (int id : {-1, 0, 4095, INT_MAX}) {
        f = 9.0f;
        EXPECT_FALSE(m.paramToCore(id, 1.0f));
        EXPECT_FALSE(m.paramFromCore(id, f));
        EXPECT_EQ(f, 9.0f);
    }
    EXPECT_EQ(std::vector<unsigned char>(m.recordBytes(), m.recordBytes() + sizeof(PRESET_FRAME_PROBE)), before);
}

TYPED_TEST(ModuleFrame, DescriptionMatchesTheTable)
{
    auto& m = this->probe;
    ASSERT_EQ(m.declaredParamCount(), 10);
    EXPECT_TRUE(m.declaredParam(0).ids.has(248));
    EXPECT_FALSE(m.declaredParam(1).storesRaw);
    EXPECT_EQ(m.declaredParam(7).kind, qvParamKind::Meter);
    EXPECT_FALSE(m.declaredParam(9).writable);
    EXPECT_EQ(m.declaredParam(9).maximum, 22000.0f);
    EXPECT_EQ(m.declaredParamOffset(4), static_cast<int>(offsetof(PRESET_FRAME_PROBE, perChannel[0])));
    m.paramToCore(ProbeId::Second, true);
    EXPECT_EQ(m.declaredParamOffset(4), static_cast<int>(offsetof(PRESET_FRAME_PROBE, perChannel[1])));
}

TYPED_TEST(ModuleFrame, PrepareReplaysStoredValuesInOrderWithoutAllocating)
{
    auto& m = this->probe;
    m.record.level = std::numeric_limits<float>::quiet_NaN();
    m.prepare();
    EXPECT_EQ(m.log, (std::vector<int>{ProbeId::Tenth, ProbeId::Level, ProbeId::On, ProbeId::Mode}));
    // The replay goes the way a user change goes: the read-back (cleaned) value is sent.
    EXPECT_FLOAT_EQ(m.record.level.raw(), 0.5f);
    EXPECT_FLOAT_EQ(m.record.tenth.raw(), 0.5f);
    QV_NEEDS_ALLOCATION_COUNTER();
    for (int id : {ProbeId::Level, ProbeId::On, ProbeId::Mode, ProbeId::Meter}) {
        const qvtest::AllocationCount count = qvtest::countAllocations([&] {
            for (int k = 0; k < 10; ++k) {
                m.paramToCore(id, float(k));
                m.paramToCore(id, k % 2 == 0);
                m.paramToCore(id, k);
                float f;
                m.paramFromCore(id, f);
            }
        });
        EXPECT_EQ(count.allocations, 0) << "id " << id;
    }
}

TYPED_TEST(ModuleFrame, FilterEditorChangesRecordAndEveryBoundBlockUnderTheLock)
{
    auto& m = this->probe;
    constexpr int Q = TestFixture::Q;
    GENFILTER_SET set;
    set.frequency = 1000.0f;
    set.q = 0.7f;
    set.type = 1;
    qelcGenfilter<TypeParam, Q> blocks[3];
    for (auto& b : blocks) {
        b.setSamplerate(TypeParam(44100));
        b.set(&set);
    }
    TweakModuleGenfilter editor;
    m.bindGenfilter(&editor, set, blocks, 2, TweakModuleGenfilter::kNoBandGain | TweakModuleGenfilter::kDrivenBandGain);
    EXPECT_EQ(editor.getRecord(), &set);
    EXPECT_TRUE(editor.isBandGainDisabled());
    editor.setFrequency(2000.0f);
    editor.setType(3);
    EXPECT_FLOAT_EQ(set.frequency.raw(), 2000.0f);
    EXPECT_EQ(static_cast<int>(set.type), 3);
    EXPECT_EQ(static_cast<double>(blocks[0].frequency), 2000.0);
    EXPECT_EQ(static_cast<double>(blocks[1].frequency), 2000.0);
    EXPECT_EQ(static_cast<double>(blocks[2].frequency), 1000.0);  // not bound
    EXPECT_EQ(m.lockedChanges, 2);
}

// ---------------------------------------------------------------------------
// The owned reverb.

template <typename T>
class OwnedReverb : public ::testing::Test {
protected:
    static constexpr int Q = std::is_same<T, float>::value ? 0 : 1;
    OwnedReverb() : saved(g_sharedDirectory)
    {
        g_sharedDirectory = root.path();
        std::filesystem::create_directories(root.path() + "/reverbs");
        // A unit impulse in the middle of a short file (nothing to trim away).
        std::vector<float> impulse(64, 0.0f);
        impulse[0] = 1.0f;
        impulse[63] = 0.5f;
        EXPECT_TRUE(qelWriteFloatWave(wxString(root.path() + "/reverbs/unit.ewav"), impulse.data(), 64, 1, 44100,
                                      QEL_MM_RIFF));
        std::strcpy(set.fileName, "unit.ewav");
        set.relativePath = 2006;
    }
    ~OwnedReverb() override { g_sharedDirectory = saved; }

    // Largest wet sample answering a unit impulse over n samples.
    T peakWet(qvOwnedReverb<T, Q>& reverb, int n)
    {
        T peak = 0;
        for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(reverb.processWet(i == 0 ? T(1) : T(0), 0, 1)));
        return peak;
    }
    // The same from silenced buffers at a stored amount.
    double peakAt(qvOwnedReverb<T, Q>& reverb, float amount)
    {
        reverb.applyAmount(0.0f);
        reverb.applyAmount(amount);
        return static_cast<double>(peakWet(reverb, 4096));
    }

    qvtest::TempDir root;
    std::string saved;
    FFT_CONVOLVER_SET set;
};
TYPED_TEST_SUITE(OwnedReverb, Precisions);

TYPED_TEST(OwnedReverb, SilentWithoutConvolverThenFollowsTheAmountLaw)
{
    constexpr int Q = TestFixture::Q;
    qvOwnedReverb<TypeParam, Q> reverb;
    reverb.applyAmount(10.0f);  // before the first prepare: nothing to drive
    EXPECT_FALSE(reverb.exists());
    EXPECT_EQ(this->peakWet(reverb, 100), TypeParam(0));

    reverb.prepare(44100.0f, this->set);
    ASSERT_TRUE(reverb.exists());
    EXPECT_EQ(reverb.get()->radix, 9);
    Zed_fftconv<TypeParam, Q>* first = reverb.get();

    // Stored 0.02 is still off (exact zeros); 0.03 is on at 0.3^(2 x 0.997).
    reverb.applyAmount(0.02f);
    EXPECT_FALSE(reverb.isActive());
    EXPECT_EQ(this->peakWet(reverb, 2048), TypeParam(0));
    const double full = this->peakAt(reverb, 10.0f);
    EXPECT_GT(full, 0.0);
    EXPECT_NEAR(this->peakAt(reverb, 0.03f) / full, 0.0907, 2e-4);
    EXPECT_TRUE(reverb.isActive());
    EXPECT_NEAR(this->peakAt(reverb, 5.0f) / full, 0.3, 1e-5);
    EXPECT_NEAR(qvReverbWetLevel(5.0f), 0.3f, 1e-6f);

    // Switching off drops the tails: on again, nothing of the earlier input is left.
    for (int i = 0; i < 300; ++i) reverb.processWet(TypeParam(1), 0, 1);
    reverb.applyAmount(0.0f);
    reverb.applyAmount(10.0f);
    TypeParam after = 0;
    for (int i = 0; i < 2048; ++i) after = std::max(after, std::abs(reverb.processWet(TypeParam(0), 0, 1)));
    EXPECT_EQ(after, TypeParam(0));

    // A second prepare keeps the object and reads the file again.
    reverb.prepare(44100.0f, this->set);
    EXPECT_EQ(reverb.get(), first);
}

// The owner's file step reads and prepares with the engine's lock free, takes it
// only to swap; the prepare that follows uses that load instead of reading again.
TYPED_TEST(OwnedReverb, LoadReadsWithTheLockFreeAndPrepareTakesItsResult)
{
    constexpr int Q = TestFixture::Q;
    qelEngineLock lock;
    static std::atomic<int> lockFreeWhileReading{0};
    static qelEngineLock* probed = nullptr;
    probed = &lock;
    lockFreeWhileReading = 0;
    // A failed read reports itself from inside the read: is the lock free there?
    qelSetConvolverNoticeSink([](const std::string&) {
        const bool free = std::async(std::launch::async, [] {
                              if (!probed->try_lock()) return false;
                              probed->unlock();
                              return true;
                          }).get();
        if (free) ++lockFreeWhileReading;
    });
    qvOwnedReverb<TypeParam, Q> reverb;
    reverb.load(44100.0f, this->set, lock, nullptr);
    ASSERT_TRUE(reverb.exists());
    Zed_fftconv<TypeParam, Q>* first = reverb.get();
    reverb.prepare(44100.0f, this->set);
    EXPECT_EQ(reverb.get(), first);
    reverb.applyAmount(10.0f);
    EXPECT_GT(this->peakWet(reverb, 2048), TypeParam(0));

    FFT_CONVOLVER_SET missing = this->set;
    std::strcpy(missing.fileName, "missing.ewav");
    reverb.load(44100.0f, missing, lock, nullptr);
    EXPECT_EQ(lockFreeWhileReading.load(), 1);
    // The old impulse plays on in the same object.
    EXPECT_EQ(reverb.get(), first);
    reverb.applyAmount(0.0f);
    reverb.applyAmount(10.0f);
    EXPECT_GT(this->peakWet(reverb, 2048), TypeParam(0));
    qelSetConvolverNoticeSink(nullptr);
}

}  // namespace

namespace {

// A panel that counts the refreshes it is asked for, from any thread.
class CountingPanel : public qelPanelHandle {
public:
    bool Destroy() override { return true; }
    void reflectPresetOnGUI(bool synchronous) override
    {
        if (!synchronous) ++posted;
    }
    std::atomic<int> posted{0};
};

TEST(ModuleFramePanelRefresh, AskedFromAHandlerItIsPostedByTheEnginesWorker)
{
    qelcGenericNative<float, 0> engine(nullptr);
    qvRegisterModule<frame_probe>(engine.getStock());
    engine.insertModuleLast(engine.findFirstFromStock("frame_probe"));
    ASSERT_EQ(engine.getModules().size(), 1u);
    qelcModuleCore<float, 0>* module = engine.getModules()[0];
    CountingPanel panel;
    module->setPanel(&panel);
    const int before = panel.posted;

    QV_NEEDS_ALLOCATION_COUNTER();
    const qvtest::AllocationCount count = qvtest::countAllocations([&] { module->requestPanelRefresh(); });
    EXPECT_EQ(count.allocations, 0);
    for (int waited = 0; panel.posted == before && waited < 1000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(panel.posted, before + 1);
    module->setPanel(nullptr);
}

}  // namespace
