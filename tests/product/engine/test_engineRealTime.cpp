// The audio path under real-time rules: no heap call and one take of the
// engine's lock per block, with the three amplifiers and an FFT convolver.
#include "qvEngineTestSupport.h"

#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelConvolver/qelFftConv.h"
#include "product/modules/cabinet/convolver.h"
#include "product/modules/delay/reverb_3.h"
#include "tests/support/qvAllocationCounter.h"
#include "tests/support/qvLongImpulse.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace qvengine;

namespace {

// A decaying stereo noise impulse, interleaved.
std::vector<float> stereoImpulse(int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> h(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            h[static_cast<size_t>(2 * i + c)] = dist(rng) * std::exp(-4.0f * static_cast<float>(i) / frames);
    h[0] = h[1] = 0.9f;
    return h;
}

// A module of the stock these tests add to: its preset holds nothing.
template <typename T, int Q>
class PlainTestModule : public qelcModuleCore<T, Q> {
public:
    using qelcModuleCore<T, Q>::qelcModuleCore;
    int getCategory() override { return 1; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return 4; }
    char* OnGetPreset() override { return new char[4](); }
};

// A module that convolves the stream with a long stereo impulse.
template <typename T, int Q>
class ConvolverModule : public PlainTestModule<T, Q> {
public:
    using Conv = qelcFFTConvolver<T, Q, 9, 512>;
    explicit ConvolverModule(qelcGenericNative<T, Q>* engine) : PlainTestModule<T, Q>(engine) {}
    const char* getName() override { return "test_fftconv"; }
    void OnPrepare() override
    {
        conv = std::make_unique<Conv>();
        const float rate = this->getSampleRate();
        // Half a second at the module's rate: long enough for a tail of several partitions sizes.
        const int frames = static_cast<int>(rate * 0.5f);
        const std::vector<float> h = stereoImpulse(frames, 5);
        conv->loadImpulse(h.data(), frames, 2, rate, rate, false);
        conv->setWetLin10(5.0f);
    }
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        T* buffers[2] = {channels[0].getData(), channelCount == 2 ? channels[1].getData() : nullptr};
        conv->process(buffers, count, channelCount);
    }
    std::unique_ptr<Conv> conv;
};

// A module that asks, while it prepares, whether another thread (the audio
// thread's part) could take the engine's lock.
template <typename T, int Q>
class LockProbeModule : public PlainTestModule<T, Q> {
public:
    explicit LockProbeModule(qelcGenericNative<T, Q>* engine) : PlainTestModule<T, Q>(engine) {}
    const char* getName() override { return "test_lockprobe"; }
    void OnPrepare() override
    {
        qelEngineLock& lock = this->getEngine()->getCriticalSectionGUI();
        const bool free = std::async(std::launch::async, [&lock] {
                              if (!lock.try_lock()) return false;
                              lock.unlock();
                              return true;
                          }).get();
        (free ? preparedFree : preparedLocked)++;
    }
    // Counted on the reset worker's thread as well as the test's.
    static inline std::atomic<int> preparedFree{0};
    static inline std::atomic<int> preparedLocked{0};
};

// A module whose output is not finite while its stored gain is above 1000 (a
// value no range would allow: it stands for any blow-up); it passes audio
// through scaled otherwise. A twin being prepared (on the reset worker's
// thread) may write a sane gain to an armed original at that moment.
#pragma pack(push, 1)
struct PRESET_BLOWUP {
    float32le gain;
};
#pragma pack(pop)
template <typename T, int Q>
class BlowUpModule : public qelcModuleCore<T, Q> {
public:
    explicit BlowUpModule(qelcGenericNative<T, Q>* engine) : qelcModuleCore<T, Q>(engine) { record.gain = 1.0f; }
    const char* getName() override { return "test_blowup"; }
    int getCategory() override { return 1; }
    bool OnSetPreset(const char* data, int length) override
    {
        if (data == nullptr) record.gain = 1.0f;
        else this->presetCopyIn(record, data, length);
        return true;
    }
    int OnGetPresetSize() override { return sizeof record; }
    char* OnGetPreset() override { return this->presetCopyOut(record); }
    bool OnParamToCore(int id, float f, int, bool) override
    {
        if (id != kFloatId) return false;
        record.gain = f;
        return true;
    }
    void OnPrepare() override
    {
        if (this == armed.load()) return;
        if (BlowUpModule* target = armed.exchange(nullptr)) {
            // As an editor writes: under the engine's lock, which the audio path takes.
            std::lock_guard<qelEngineLock> guard(this->getEngine()->getCriticalSectionGUI());
            target->paramToCore(kFloatId, 0.5f);
        }
    }
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        const float g = record.gain;
        const T gain = g > 1000.0f ? std::numeric_limits<T>::quiet_NaN() : static_cast<T>(g);
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < count; ++i) channels[c].getData()[i] *= gain;
    }
    PRESET_BLOWUP record;
    static inline std::atomic<BlowUpModule*> armed{nullptr};
};

// A module that notes, while it reads its files and prepares, whether the
// calling thread holds the engine's lock. Armed with an edit, its next
// preparation makes that chain edit on another thread before it goes on: the
// edit lands while a twin of it is being prepared.
template <typename T, int Q>
class HeldLockProbeModule : public PlainTestModule<T, Q> {
public:
    explicit HeldLockProbeModule(qelcGenericNative<T, Q>* engine) : PlainTestModule<T, Q>(engine) {}
    const char* getName() override { return "test_heldlock"; }
    void OnLoadFiles() override { note(); }
    void OnPrepare() override
    {
        note();
        if (std::function<void()>* edit = armed.exchange(nullptr)) std::thread(*edit).join();
    }
    static void note() { (qelMessageMustDefer() ? underLock : outsideLock)++; }
    static inline std::atomic<int> underLock{0};
    static inline std::atomic<int> outsideLock{0};
    static inline std::atomic<std::function<void()>*> armed{nullptr};
};

template <typename E>
struct ProbeOf;
template <typename T, int Q>
struct ProbeOf<TestLux<T, Q>> {
    using type = LockProbeModule<T, Q>;
    using heldLock = HeldLockProbeModule<T, Q>;
    using Sample = T;
    static constexpr int quality = Q;
};

template <typename E>
class EngineRealTime : public ::testing::Test {
protected:
    void SetUp() override { setUpFolders(); }
};
using Engines = ::testing::Types<TestLux<float, 0>, TestLux<double, 1>>;
TYPED_TEST_SUITE(EngineRealTime, Engines);

template <typename E>
void buildChain(E& engine)
{
    engine.LoadModuleCoreList();
    auto& stock = engine.getStock();
    stock.push_back(qelMakeModuleCoreInfo<ConvolverModule>("test_fftconv", 1));
    for (const char* name : {"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundCobalt", "test_fftconv"}) {
        const int index = engine.findFirstFromStock(name);
        ASSERT_GE(index, 0) << name;
        engine.insertModuleLast(index);
    }
    ASSERT_EQ(engine.getCurrentModuleNumber(), 4);
}

TYPED_TEST(EngineRealTime, ProcessEntriesAllocateNothingAndTakeOnlyTheEngineLockOncePerBlock)
{
    QV_NEEDS_ALLOCATION_COUNTER();
    static_assert(noexcept(std::declval<Zed_miscNativeAccess&>().processReplacing32bit(nullptr, nullptr, 0)));
    static_assert(noexcept(std::declval<Zed_miscNativeAccess&>().processReplacing32bit(nullptr, 0, 0)));
    constexpr int kAnnounced = 4096;
    TypeParam engine;
    buildChain(engine);
    engine.setMaximumBlockSize(kAnnounced);
    engine.prepareProcessing();

    std::vector<float> in[2], out[2];
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    const int longest = 2 * kAnnounced + 77;  // longer than announced: three pieces
    for (int c = 0; c < 2; ++c) {
        in[c].resize(static_cast<size_t>(longest));
        out[c].resize(static_cast<size_t>(longest));
        for (float& x : in[c]) x = dist(rng);
    }
    std::vector<float> interleaved(static_cast<size_t>(longest) * 2);
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    float* monoIn[2] = {in[0].data(), nullptr};

    struct Call {
        int frames;
        int pieces;
    };
    // Twice round, so the audio is running through the chain (past the fades) the second time.
    for (int round = 0; round < 2; ++round) {
        for (const Call call : {Call{1, 1}, Call{64, 1}, Call{256, 1}, Call{kAnnounced, 1}, Call{longest, 3}}) {
            const qvtest::AllocationCount separate = qvtest::countAllocations(
                [&] { engine.processReplacing32bit(inputs, outputs, call.frames); });
            EXPECT_EQ(separate.allocations, 0) << call.frames;
            EXPECT_EQ(separate.frees, 0) << call.frames;
            EXPECT_EQ(separate.mutexTakes, call.pieces) << call.frames;
            const qvtest::AllocationCount mono =
                qvtest::countAllocations([&] { engine.processReplacing32bit(monoIn, outputs, call.frames); });
            EXPECT_EQ(mono.allocations + mono.frees, 0) << call.frames;
            EXPECT_EQ(mono.mutexTakes, call.pieces) << call.frames;
            const qvtest::AllocationCount inPlace = qvtest::countAllocations(
                [&] { engine.processReplacing32bit(interleaved.data(), call.frames, 2); });
            EXPECT_EQ(inPlace.allocations + inPlace.frees, 0) << call.frames;
            EXPECT_EQ(inPlace.mutexTakes, call.pieces) << call.frames;
        }
    }
    // The chain really ran: the amplifiers and the reverb left sound behind.
    double energy = 0;
    for (float x : out[0]) energy += static_cast<double>(x) * x;
    EXPECT_GT(energy, 0.0);
}

// A block longer than announced is the same sound as the blocks it is cut into.
TYPED_TEST(EngineRealTime, ABlockLongerThanAnnouncedSoundsLikeItsPieces)
{
    constexpr int kAnnounced = 64;
    constexpr int kFrames = 64 * 5 + 13;
    std::vector<float> a[2], b[2];
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> x[2];
    for (int c = 0; c < 2; ++c) {
        x[c].resize(kFrames * 40);
        for (float& v : x[c]) v = dist(rng);
    }
    auto render = [&](int callFrames, std::vector<float>* out) {
        TypeParam engine;
        engine.append("test_amp_a");
        engine.setMaximumBlockSize(kAnnounced);
        engine.prepareProcessing();
        for (int c = 0; c < 2; ++c) out[c] = x[c];
        for (size_t offset = 0; offset < x[0].size(); offset += static_cast<size_t>(callFrames)) {
            float* io[2] = {out[0].data() + offset, out[1].data() + offset};
            engine.processReplacing32bit(io, io, callFrames);
        }
    };
    render(kFrames, a);  // five pieces of 64 and one of 13 per call
    // The same stream cut by the caller into the engine's pieces.
    {
        TypeParam engine;
        engine.append("test_amp_a");
        engine.setMaximumBlockSize(kAnnounced);
        engine.prepareProcessing();
        for (int c = 0; c < 2; ++c) b[c] = x[c];
        for (size_t offset = 0; offset < x[0].size(); offset += kFrames)
            for (int piece = 0; piece < kFrames; piece += kAnnounced) {
                const int n = std::min(kAnnounced, kFrames - piece);
                float* io[2] = {b[0].data() + offset + piece, b[1].data() + offset + piece};
                engine.processReplacing32bit(io, io, n);
            }
    }
    for (int c = 0; c < 2; ++c) EXPECT_EQ(a[c], b[c]) << c;
    double energy = 0;
    for (float v : a[0]) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 0.0);
}

// Loading an hour-long impulse into the cabinet and into the convolution reverb
// while an audio thread drives the engine with 256-frame blocks: the file is
// read, resampled and prepared beside the audio, which runs on through each
// load, block after block, and never falls silent or goes non-finite (but for
// the cabinet's swap itself, which fades out and holds the chain as an edit
// does); then both hold the long impulse. (How long a block waits for the load's holds of the
// engine's lock is measured by bench_product_engineLocks, ImpulseLoad*.)
TYPED_TEST(EngineRealTime, AnHourLongImpulseLoadsWhileTheAudioRunsWithoutASilentBlock)
{
    using T = typename ProbeOf<TypeParam>::Sample;
    constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    qvtest::TempDir dir;
    const std::string hour = dir.file("hour.wav");
    ASSERT_TRUE(qvtest::writeLongImpulse(hour, 60LL * 60 * 44100, 1000000));
    const std::string shortName = dir.file("short.wav");
    ASSERT_TRUE(qvtest::writeLongImpulse(shortName, 2000, 2000));

    TypeParam engine;
    engine.LoadModuleCoreList();
    engine.setExternalSampleRate(44100.0f);
    engine.setChannels(2);
    for (const char* name : {"convolver", "reverb_3"}) engine.insertModuleLast(engine.findFirstFromStock(name));
    engine.prepareProcessing();
    auto* cabinet = dynamic_cast<convolver<T, Q>*>(engine.getModules()[0]);
    auto* reverb = dynamic_cast<reverb_3<T, Q>*>(engine.getModules()[1]);
    ASSERT_NE(cabinet, nullptr);
    ASSERT_NE(reverb, nullptr);
    for (auto* module : {static_cast<qelcModuleCore<T, Q>*>(cabinet), static_cast<qelcModuleCore<T, Q>*>(reverb)}) {
        // The reverb's Relative and FileName are the cabinet's ids.
        module->paramToCore(kQvIdRelativeName, false);
        module->paramToCore(kQvIdImpulseName, wxString::FromUTF8(shortName.c_str()));
    }
    ASSERT_NE(cabinet->impulseBlock(), nullptr);
    const int shortTaps = cabinet->impulseBlock()->getLength();

    constexpr int kBlock = 256;
    constexpr int kFadesOver = 50;  // blocks of the start-up fades, which may be silent
    constexpr int kLoadAttempts = 20;
    std::atomic<int> blocks{0};
    std::atomic<int> silent{0};     // silent blocks past the start-up fades, no swap holding them
    std::atomic<int> loading{0};    // 1 + the module being loaded, 0 between loads
    std::atomic<int> during[2] = {{0}, {0}};  // blocks that ran while each load ran
    std::atomic<bool> running{true};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<float> buffer[2];
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
        for (auto& b : buffer) b.resize(kBlock);
        // Paced at the block rate, as a sound card would ask.
        const auto period = std::chrono::nanoseconds(1000000000LL * kBlock / 44100);
        auto next = std::chrono::steady_clock::now();
        while (running.load()) {
            for (auto& b : buffer)
                for (float& x : b) x = dist(rng);
            float* io[2] = {buffer[0].data(), buffer[1].data()};
            const int load = loading.load();
            bool held = engine.changeHoldsSound();
            engine.processReplacing32bit(io, io, kBlock);
            held = held || engine.changeHoldsSound();
            float peak = 0.0f;
            for (auto& b : buffer)
                for (float x : b) {
                    if (!std::isfinite(x)) finite.store(false);
                    peak = std::max(peak, std::fabs(x));
                }
            if (blocks.load() >= kFadesOver && !(peak > 0.0f) && !held) silent++;
            if (load > 0 && load == loading.load()) during[load - 1]++;
            blocks++;
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    auto waitForBlocks = [&](int count) {
        while (blocks.load() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    waitForBlocks(kFadesOver);

    qelcModuleCore<T, Q>* const modules[2] = {cabinet, reverb};
    int cabinetTaps = 0;  // what the cabinet held after its long load
    for (int m = 0; m < 2; ++m) {
        // The load runs on a thread of the lowest priority, as a background
        // load would, so that the blocks come before it even on one core. A
        // load shorter than a block may still fall between two blocks: it is
        // tried again, from the short impulse, until blocks ran beside it. A
        // load that kept the blocks out would never meet one.
        for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
            if (attempt > 0) {
                modules[m]->paramToCore(kQvIdImpulseName, wxString::FromUTF8(shortName.c_str()));
                waitForBlocks(blocks.load() + 2);
            }
            loading.store(m + 1);
            std::thread loader([&] {
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
                modules[m]->paramToCore(kQvIdImpulseName, wxString::FromUTF8(hour.c_str()));
            });
            loader.join();
            loading.store(0);
            if (during[m].load() > 0) break;
        }
        if (modules[m] == cabinet) {
            std::lock_guard<qelEngineLock> guard(engine.getCriticalSectionGUI());
            cabinetTaps = cabinet->impulseBlock() != nullptr ? cabinet->impulseBlock()->getLength() : 0;
        }
        // Blocks with the new impulse in place, then the short one back so that
        // the next load runs beside a light chain.
        waitForBlocks(blocks.load() + 40);
        if (modules[m] == cabinet) modules[m]->paramToCore(kQvIdImpulseName, wxString::FromUTF8(shortName.c_str()));
    }
    waitForBlocks(blocks.load() + 10);
    running.store(false);
    audio.join();

    for (int m = 0; m < 2; ++m) EXPECT_GT(during[m].load(), 0) << modules[m]->getName() << ": the audio ran beside the load";
    EXPECT_EQ(silent.load(), 0) << "of " << blocks.load() << " blocks";
    EXPECT_TRUE(finite.load());
    // Both really held the long impulse (the cabinet reads 100000 frames, the
    // reverb a million at half rate).
    EXPECT_GT(cabinetTaps, 50 * shortTaps);
    auto* fft = dynamic_cast<qelcFFTConvolver<T, Q, 9, 512>*>(reverb->fftConvolver.get());
    ASSERT_NE(fft, nullptr);
    EXPECT_GT(fft->getPreparedFrames(), 400000 * (Q == 1 ? 4 : 1));
}

// A module taken out of the chain while its impulse is still being read on
// another thread: the load finds it retired and leaves it alone.
TYPED_TEST(EngineRealTime, AModuleDeletedWhileItsImpulseLoadsIsLeftAlone)
{
    qvtest::TempDir dir;
    const std::string hour = dir.file("hour.wav");
    ASSERT_TRUE(qvtest::writeLongImpulse(hour, 60LL * 60 * 44100, 1000000));
    TypeParam engine;
    engine.LoadModuleCoreList();
    engine.setExternalSampleRate(44100.0f);
    for (const char* name : {"convolver", "reverb_3"}) {
        engine.insertModuleLast(engine.findFirstFromStock(name));
        auto* module = engine.getModules().back();
        module->paramToCore(kQvIdRelativeName, false);  // the reverb's Relative too
        std::atomic<bool> started{false};
        std::thread loader([&] {
            started.store(true);
            module->paramToCore(kQvIdImpulseName, wxString::FromUTF8(hour.c_str()));
        });
        while (!started.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine.deleteModule(module);
        loader.join();
        EXPECT_EQ(engine.getCurrentModuleNumber(), 0) << name;
    }
}

// Chain edits and program loads prepare new modules before they take the lock:
// a block could run all the while.
TYPED_TEST(EngineRealTime, NewModulesArePreparedWhileTheLockIsFree)
{
    using Probe = typename ProbeOf<TypeParam>::type;
    TypeParam engine;
    engine.getStock().push_back(qelMakeModuleCoreInfo<LockProbeModule>("test_lockprobe", 1));
    const int index = engine.findFirstFromStock("test_lockprobe");
    Probe::preparedFree.store(0);
    Probe::preparedLocked.store(0);
    engine.insertModuleLast(index);
    engine.insertModuleAfter(engine.getModules()[0], index);
    engine.insertModuleBefore(engine.getModules()[0], index);
    engine.replaceModule(engine.getModules()[1], index);
    ASSERT_EQ(engine.getCurrentModuleNumber(), 3);
    EXPECT_EQ(Probe::preparedFree.load(), 4);
    char* blob = nullptr;
    int size = 0;
    engine.getPreset(&blob, &size);
    std::unique_ptr<char[]> owned(blob);
    ASSERT_GT(size, 0);
    ASSERT_GT(engine.setPreset(blob, size, false), 0);
    EXPECT_EQ(engine.getCurrentModuleNumber(), 3);
    EXPECT_EQ(Probe::preparedFree.load(), 7);
    // Stream start and a change of rate.
    engine.prepareProcessing();
    EXPECT_EQ(Probe::preparedFree.load(), 10);
    engine.setExternalSampleRate(48000.0f);
    EXPECT_EQ(Probe::preparedFree.load(), 13);
    EXPECT_EQ(engine.getCurrentModuleNumber(), 3);
    // A module asking for a reset (its output went non-finite) is replaced by a
    // twin the reset worker prepares without the lock.
    auto* failed = engine.getModules()[1];
    failed->requestReset();
    for (int wait = 0; wait < 500 && Probe::preparedFree < 14; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Probe::preparedFree.load(), 14);
    {
        std::lock_guard<qelEngineLock> guard(engine.getCriticalSectionGUI());
        EXPECT_NE(engine.getModules()[1], failed);
        EXPECT_FALSE(engine.getModules()[1]->isResetPending());
    }
    EXPECT_EQ(engine.getCurrentModuleNumber(), 3);
    EXPECT_EQ(Probe::preparedLocked.load(), 0);
}

// A chain edited while a change of rate prepares its twins: the twins no
// longer fit the chain, and every module the rate left behind gets a twin in
// the next round, prepared outside the engine's lock like the first ones.
TYPED_TEST(EngineRealTime, AChainEditedDuringARateChangeIsPreparedOutsideTheLock)
{
    using Probe = typename ProbeOf<TypeParam>::heldLock;
    struct Case {
        const char* edit;
        int modulesAfter;
    };
    for (const Case c : {Case{"insert", 4}, Case{"delete", 2}, Case{"move", 3}}) {
        SCOPED_TRACE(c.edit);
        TypeParam engine;
        engine.getStock().push_back(qelMakeModuleCoreInfo<HeldLockProbeModule>("test_heldlock", 1));
        const int index = engine.findFirstFromStock("test_heldlock");
        for (int i = 0; i < 3; ++i) engine.insertModuleLast(index);
        engine.prepareProcessing();
        Probe::underLock.store(0);
        Probe::outsideLock.store(0);
        std::function<void()> edit = [&engine, &c, index] {
            const std::string what = c.edit;
            if (what == "insert") engine.insertModuleLast(index);
            if (what == "delete") engine.deleteModule(engine.getModuleAt(1));
            if (what == "move") engine.moveModule(0, 2);
        };
        Probe::armed.store(&edit);
        engine.setExternalSampleRate(48000.0f);
        EXPECT_EQ(Probe::armed.load(), nullptr) << "the edit ran";
        EXPECT_EQ(Probe::underLock.load(), 0);
        EXPECT_GT(Probe::outsideLock.load(), 0);
        std::lock_guard<qelEngineLock> guard(engine.getCriticalSectionGUI());
        ASSERT_EQ(engine.getCurrentModuleNumber(), c.modulesAfter);
        for (auto* module : engine.getModules()) EXPECT_TRUE(module->isPreparedForRate());
    }
}

// A module whose settings change while each of its twins is prepared (a panel
// written to all along) is handed to the reset worker after the last round;
// the worker's twin, with the last settings and prepared outside the lock too,
// replaces it.
TYPED_TEST(EngineRealTime, AModuleWrittenDuringEveryTwinRoundGetsItsTwinFromTheResetWorker)
{
    using Probe = typename ProbeOf<TypeParam>::heldLock;
    TypeParam engine;
    engine.getStock().push_back(qelMakeModuleCoreInfo<HeldLockProbeModule>("test_heldlock", 1));
    engine.insertModuleLast(engine.findFirstFromStock("test_heldlock"));
    engine.prepareProcessing();
    Probe::underLock.store(0);
    auto* original = engine.getModules()[0];
    int writes = 0;
    std::function<void()> write = [&] {
        original->enable(writes % 2 == 1);
        if (++writes < 3) Probe::armed.store(&write);
    };
    Probe::armed.store(&write);
    engine.setExternalSampleRate(48000.0f);
    EXPECT_EQ(writes, 3);
    auto replaced = [&] {
        std::lock_guard<qelEngineLock> guard(engine.getCriticalSectionGUI());
        auto* now = engine.getModules()[0];
        return now != original && now->isPreparedForRate() && !now->isResetPending();
    };
    for (int wait = 0; wait < 1000 && !replaced(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(replaced());
    EXPECT_FALSE(engine.getModules()[0]->isEnabled()) << "the last write (off) is kept";
    EXPECT_EQ(Probe::underLock.load(), 0);
}

// The modules swapped in at stream start and on a change of rate carry the
// settings of those they replace, the chain's bypass and mono flags included.
TYPED_TEST(EngineRealTime, PreparingTheStreamKeepsEveryModulesSettings)
{
    TypeParam engine;
    buildChain(engine);
    auto& modules = engine.getModules();
    modules[1]->enable(false);
    modules[2]->setCurrentProcessingChannels(1);
    auto blob = [&engine] {
        char* data = nullptr;
        int size = 0;
        engine.getPreset(&data, &size);
        std::unique_ptr<char[]> owned(data);
        return std::string(data, static_cast<size_t>(size));
    };
    const std::string before = blob();
    engine.setExternalSampleRate(48000.0f);
    engine.prepareProcessing();
    ASSERT_EQ(engine.getCurrentModuleNumber(), 4);
    EXPECT_EQ(blob(), before);
    for (size_t i = 0; i < modules.size(); ++i) EXPECT_TRUE(modules[i]->isPrepared()) << i;
}

// A sane value written while the reset worker prepares a twin of a module that
// blew up is not lost to the twin: the module plays again at once, instead of
// a twin with the old value blowing up (and being reset) for ever.
TYPED_TEST(EngineRealTime, AResetModulePlaysAgainWithTheSaneValueWrittenMeanwhile)
{
    using T = std::conditional_t<std::is_same_v<TypeParam, TestLux<float, 0>>, float, double>;
    constexpr int Q = std::is_same_v<T, float> ? 0 : 1;
    using M = BlowUpModule<T, Q>;
    TypeParam engine;
    engine.getStock().push_back(qelMakeModuleCoreInfo<BlowUpModule>("test_blowup", 1));
    engine.insertModuleLast(engine.findFirstFromStock("test_blowup"));
    ASSERT_EQ(engine.getCurrentModuleNumber(), 1);
    engine.setChannels(2);
    engine.prepareProcessing();
    long phase = 0;
    auto peakOfBlock = [&engine, &phase] {
        std::vector<float> left(256), right(256);
        for (int i = 0; i < 256; ++i)
            left[i] = right[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * double(phase + i) / 44100.0));
        phase += 256;
        float* channels[2] = {left.data(), right.data()};
        engine.processReplacing32bit(channels, channels, 256);
        float peak = 0.0f;
        for (float v : left) peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : 1e30f;
        return peak;
    };
    for (int b = 0; b < 100; ++b) peakOfBlock();  // past the output's ramp-in
    ASSERT_GT(peakOfBlock(), 0.1f);

    M* blown = static_cast<M*>(engine.getModules()[0]);
    M::armed.store(blown);
    blown->paramToCore(kFloatId, 3.4e38f);
    // The block goes non-finite, the engine gives zeros and its worker prepares
    // a twin (the limit only ends a hang; a busy machine may take its time).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (M::armed.load() != nullptr && std::chrono::steady_clock::now() < end) {
        peakOfBlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(M::armed.load(), nullptr) << "no reset";
    bool audible = false;
    int blocks = 0;
    while (!audible && std::chrono::steady_clock::now() < end + std::chrono::seconds(1)) {
        audible = ++blocks > 8 && peakOfBlock() > 0.05f;
        if (blocks <= 8) peakOfBlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(audible) << "silent after the sane value";
}

// A module whose twin, prepared by the reset worker, holds its preparation once
// the engine's destruction is about to begin, and notes whether its original was
// destroyed meanwhile: the worker is then at work while the engine goes.
template <typename T, int Q>
class SlowTwinModule : public PlainTestModule<T, Q> {
public:
    explicit SlowTwinModule(qelcGenericNative<T, Q>* engine) : PlainTestModule<T, Q>(engine) {}
    ~SlowTwinModule() override
    {
        if (this == original.load()) originalGone.store(true);
    }
    const char* getName() override { return "test_slowtwin"; }
    void OnPrepare() override
    {
        if (original.load() == nullptr || this == original.load()) return;
        twinPreparing.store(true);
        while (!engineDying.load()) std::this_thread::yield();
        // The original must outlive the worker. Its destruction cannot be
        // awaited as an event once the engine is right (it never comes while the
        // worker runs), so it is looked for during a bounded wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!originalGone.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        goneWhileTwinPrepared.store(originalGone.load());
        // The engine's virtual operations, as settling asks for them.
        rateSeen.store(this->getSampleRate());
    }
    void processSamples(qelSafeStorage<T>*, int, int) noexcept override {}
    static inline std::atomic<SlowTwinModule*> original{nullptr};
    static inline std::atomic<bool> twinPreparing{false};
    static inline std::atomic<bool> engineDying{false};
    static inline std::atomic<bool> originalGone{false};
    static inline std::atomic<bool> goneWhileTwinPrepared{false};
    static inline std::atomic<float> rateSeen{0.0f};
};

// A host may close the plug-in while the reset worker prepares a twin: the worker
// finishes before any part of the engine is destroyed (under ThreadSanitizer a
// worker still running would race with the destructors on the engine's state).
TYPED_TEST(EngineRealTime, AnEngineDestroyedDuringAResetStopsItsWorkerFirst)
{
    using T = std::conditional_t<std::is_same_v<TypeParam, TestLux<float, 0>>, float, double>;
    constexpr int Q = std::is_same_v<T, float> ? 0 : 1;
    using M = SlowTwinModule<T, Q>;
    M::twinPreparing.store(false);
    M::engineDying.store(false);
    M::originalGone.store(false);
    M::goneWhileTwinPrepared.store(false);
    M::rateSeen.store(0.0f);
    {
        // The shipped engine itself: a class derived from it would change what the
        // worker's virtual calls reach before the engine's own destructor runs,
        // so such a class stops the worker first in its own destructor.
        auto engine = std::make_unique<QvKxNative_lux<T, Q>>(nullptr);
        engine->getStock().push_back(qelMakeModuleCoreInfo<SlowTwinModule>("test_slowtwin", 1));
        engine->insertModuleLast(engine->findFirstFromStock("test_slowtwin"));
        ASSERT_EQ(engine->getCurrentModuleNumber(), 1);
        engine->prepareProcessing();
        M::original.store(static_cast<M*>(engine->getModules()[0]));
        engine->getModules()[0]->requestReset();
        while (!M::twinPreparing.load()) std::this_thread::yield();
        // The twin goes on as the destruction begins.
        M::engineDying.store(true);
        engine.reset();
    }
    M::original.store(nullptr);
    EXPECT_TRUE(M::originalGone.load());
    EXPECT_FALSE(M::goneWhileTwinPrepared.load()) << "the engine took its chain down while the worker ran";
    EXPECT_GT(M::rateSeen.load(), 0.0f);
}

// ---------------------------------------------------------------------------
// Writes from other threads while audio runs.

// A parameter-owning test module whose gain (kFloatId) scales the sound.
template <typename T, int Q>
class GainModule : public ParamModule<T, Q> {
public:
    explicit GainModule(qelcGenericNative<T, Q>* engine) : ParamModule<T, Q>(engine, "test_gain") {}
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        const T gain = static_cast<T>(static_cast<float>(this->record.gain));
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < count; ++i) channels[c].getData()[i] *= gain;
    }
};

template <typename E>
class QueuedWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        setUpFolders();
        writeOptions("");
        setAutomationFeatureAvailable(true);
    }
};
TYPED_TEST_SUITE(QueuedWrites, Engines);

// The engine with one gain module; blocks of a constant 0.1 run on the calling
// thread, which is then the engine's audio thread.
// The lowest rate an engine runs at and a block of four seconds at it: the
// stream counts as running for seconds after such a block, whatever the load.
constexpr float kSlowRate = kQelLowestSampleRate;
constexpr int kLongBlock = 32768;

template <typename E>
struct GainChain {
    E engine;
    std::vector<float> left = std::vector<float>(kLongBlock), right = std::vector<float>(kLongBlock);

    GainChain()
    {
        engine.getStock().push_back(qelMakeModuleCoreInfo<GainModule>("test_gain", 4));
        engine.insertModuleLast(engine.findFirstFromStock("test_gain"));
        engine.setChannels(2);
        engine.prepareProcessing();
    }
    float gain()
    {
        float value = 0.0f;
        engine.getModules()[0]->paramFromCore(kFloatId, value);
        return value;
    }
    // The last sample of a block of the given length.
    float block(int frames = 1024)
    {
        std::fill(left.begin(), left.end(), 0.1f);
        std::fill(right.begin(), right.end(), 0.1f);
        float* channels[2] = {left.data(), right.data()};
        engine.processReplacing32bit(channels, channels, frames);
        return left[static_cast<size_t>(frames - 1)];
    }
    // Past the ramps that follow a stream start.
    void settle()
    {
        for (int b = 0; b < 40; ++b) block();
    }
};

// What a host reads right after its write is that write, on the writing thread
// too; the block after it plays the new value.
TYPED_TEST(QueuedWrites, AWriteFromAnotherThreadIsReadAtOnceAndHeardFromTheNextBlock)
{
    GainChain<TypeParam> chain;
    chain.settle();
    ASSERT_NEAR(chain.block(), 0.5f, 1e-4f);  // 0.1 at the default gain of 5
    struct Case {
        bool normalised;
        float written;
        float gain;
    };
    for (const Case& c : {Case{true, 0.25f, 2.5f}, Case{false, 8.0f, 8.0f}, Case{true, 0.0f, 0.0f},
                          Case{false, 12.0f, 10.0f}}) {
        SCOPED_TRACE(testing::Message() << c.written << (c.normalised ? " normalised" : " in units"));
        float readNormalised = -1.0f, read = -1.0f;
        std::thread host([&] {
            EXPECT_TRUE(c.normalised ? chain.engine.setPluginAutomationFloat_0_1(8, c.written)
                                     : chain.engine.setPluginAutomationFloat(8, c.written));
            readNormalised = chain.engine.getHostAutomationFloat_0_1_Now(8);
            read = chain.engine.getHostAutomationFloat_Now(8);
        });
        host.join();
        EXPECT_FLOAT_EQ(readNormalised, c.gain / 10.0f);
        EXPECT_FLOAT_EQ(read, c.gain);
        EXPECT_NEAR(chain.block(), 0.1f * c.gain, 1e-4f);
    }
}

// The writes queued for a block reach each module together: an amplifier whose
// tone controls and channel switches set it up from its whole record does so
// once for all of them. The block after sounds sample for sample as after the
// same writes made on the audio thread between the blocks (applied one by one).
TYPED_TEST(QueuedWrites, WritesQueuedForABlockSoundAsTheSameWritesOneByOne)
{
    for (const char* amp : {"amp_harlundCobalt", "amp_harlundQuarry", "amp_harlundMeridian", "amp_harlundBasalt",
                            "amp_harlundDiruzeruvu"}) {
        SCOPED_TRACE(amp);
        TypeParam queued, oneByOne;
        for (TypeParam* engine : {&queued, &oneByOne}) {
            engine->LoadModuleCoreList();
            engine->insertModuleLast(engine->findFirstFromStock(amp));
            engine->setChannels(2);
            engine->prepareProcessing();
        }
        std::vector<float> left(256), right(256);
        auto block = [&](TypeParam& engine, int n) {
            for (int i = 0; i < 256; ++i) left[i] = right[i] = 0.2f * static_cast<float>(std::sin(0.05 * (n * 256 + i)));
            float* channels[2] = {left.data(), right.data()};
            engine.processReplacing32bit(channels, channels, 256);
            return left;
        };
        // Host indexes of the amplifier ids 244-246 (tone), 106 (gain), 180-183 (channels).
        std::vector<int> hosts;
        for (int h = 0; h < queued.getAutomatableParameters(); ++h) {
            const int id = queued.getAutomatableId(h);
            if ((id >= 244 && id <= 246) || id == 106 || (id >= 180 && id <= 183)) hosts.push_back(h);
        }
        ASSERT_FALSE(hosts.empty());
        std::mt19937 random(9);
        std::uniform_real_distribution<float> position(0.0f, 1.0f);
        for (int n = 0; n < 60; ++n) {
            if (n % 10 == 5) {
                std::vector<std::pair<int, float>> writes;
                for (int h : hosts) writes.push_back({h, position(random)});
                // In id order, as the queue drains (a tone control writes the selected channel's copy).
                std::sort(writes.begin(), writes.end(), [&](const auto& x, const auto& y) {
                    return queued.getAutomatableId(x.first) < queued.getAutomatableId(y.first);
                });
                // Each write on the audio thread applies at once; from another thread it waits for the next block.
                for (const auto& w : writes) oneByOne.setPluginAutomationFloat_0_1(w.first, w.second);
                std::thread host([&] {
                    for (const auto& w : writes) queued.setPluginAutomationFloat_0_1(w.first, w.second);
                });
                host.join();
            }
            const std::vector<float> a = block(queued, n);
            const std::vector<float> b = block(oneByOne, n);
            ASSERT_EQ(a, b) << "block " << n;
        }
    }
}

// While audio runs, a host write from another thread takes no lock and
// allocates nothing, and one on the audio thread never waits for the lock held
// elsewhere: a writer that is preempted can never hold up a block. The block
// that follows applies them.
TYPED_TEST(QueuedWrites, WhileAudioRunsAHostWriteNeverWaitsForTheLock)
{
    QV_NEEDS_ALLOCATION_COUNTER();
    GainChain<TypeParam> chain;
    // A slow rate and a long block: the stream counts as running for seconds
    // after it, whatever the machine's load.
    chain.engine.setExternalSampleRate(kSlowRate);
    chain.block(kLongBlock);
    qvtest::AllocationCount onHost;
    std::thread host([&] {
        onHost = qvtest::countAllocations([&] {
            EXPECT_TRUE(chain.engine.setPluginAutomationFloat(17, 7.5f));
            EXPECT_TRUE(chain.engine.setPluginAutomationFloat_0_1(16, 1.0f));
        });
    });
    host.join();
    EXPECT_EQ(onHost.mutexTakes, 0);
    EXPECT_EQ(onHost.allocations + onHost.frees, 0);
    // Another thread holds the engine's lock (an editor's hold, preempted) until
    // the audio thread's write has returned; the bound only ends a hang.
    std::atomic<bool> held{false}, written{false}, gaveUp{false};
    std::thread holder([&] {
        std::lock_guard<qelEngineLock> guard(chain.engine.getCriticalSectionGUI());
        held.store(true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!written.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        gaveUp.store(!written.load());
    });
    while (!held.load()) std::this_thread::yield();
    EXPECT_TRUE(chain.engine.setPluginAutomationFloat_0_1(8, 0.3f));
    written.store(true);
    holder.join();
    EXPECT_FALSE(gaveUp.load()) << "the audio thread's write waited for the lock";
    chain.block(16);
    auto* module = static_cast<ParamModule<typename ProbeOf<TypeParam>::Sample, ProbeOf<TypeParam>::quality>*>(
        chain.engine.getModules()[0]);
    EXPECT_FLOAT_EQ(static_cast<float>(module->record.gain), 3.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(module->record.drive), 7.5f);
    EXPECT_TRUE(static_cast<bool>(module->record.clean));
}

// Writes still waiting when a program is loaded are the program's to replace:
// the next block plays the program's values; a write after the load is applied.
TYPED_TEST(QueuedWrites, AProgramLoadedAfterWaitingWritesKeepsItsOwnValues)
{
    GainChain<TypeParam> chain;
    ASSERT_TRUE(chain.engine.setPluginAutomationFloat_0_1(8, 0.7f));
    ASSERT_TRUE(chain.engine.setPluginAutomationFloat_0_1(17, 0.1f));
    char* data = nullptr;
    int size = 0;
    chain.engine.getPreset(&data, &size);
    const std::unique_ptr<char[]> program(data);
    ASSERT_GT(size, 0);
    // This thread is the audio thread from here on; a slow rate and a long block
    // keep the stream running for seconds, so a host's writes wait for a block.
    chain.engine.setExternalSampleRate(kSlowRate);
    chain.block(kLongBlock);
    std::thread host([&] {
        EXPECT_TRUE(chain.engine.setPluginAutomationFloat_0_1(8, 0.9f));
        EXPECT_TRUE(chain.engine.setPluginAutomationFloat_0_1(17, 0.9f));
    });
    host.join();
    ASSERT_GT(chain.engine.setPreset(program.get(), size, false), 0);
    chain.block();
    EXPECT_FLOAT_EQ(chain.gain(), 7.0f);
    float drive = 0.0f;
    chain.engine.getModules()[0]->paramFromCore(kDriveId, drive);
    EXPECT_FLOAT_EQ(drive, 1.0f);
    EXPECT_FLOAT_EQ(chain.engine.getHostAutomationFloat_Now(8), 7.0f);
    ASSERT_TRUE(chain.engine.setPluginAutomationFloat_0_1(8, 0.2f));
    chain.block();
    EXPECT_FLOAT_EQ(chain.gain(), 2.0f);
}

// Everything that may run beside the blocks at once: host writes and reads, the
// program a host asks about, controllers from another thread, and program
// changes that come on the audio thread and load on the program worker. Under
// ThreadSanitizer a missing atomic or lock among them is a report; everywhere
// the sound stays finite and every thread finishes.
TYPED_TEST(QueuedWrites, HostMidiAndProgramChangesRunBesideTheBlocks)
{
    qelSetProgramChangePoster(nullptr);
    GainChain<TypeParam> chain;
    ASSERT_TRUE(chain.engine.createNewMidiMap(0, kFloatId, 0xB0, 7));
    chain.settle();
    std::atomic<bool> stop{false};
    std::atomic<int> hostRounds{0}, midiRounds{0};
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i) {
            chain.engine.setPluginAutomationFloat_0_1(8, static_cast<float>(i % 11) / 10.0f);
            chain.engine.setPluginAutomationFloat_0_1(16, static_cast<float>(i % 2));
            EXPECT_TRUE(std::isfinite(chain.engine.getHostAutomationFloat_Now(8)));
            char name[24];
            chain.engine.getProgramName(name);
            EXPECT_LT(std::strlen(name), sizeof name);
            EXPECT_GE(chain.engine.getCurrentProgram(), -1);
            EXPECT_GE(chain.engine.getCurrentlySelectedBank(), -1);
            hostRounds.fetch_add(1);
        }
    });
    std::thread midi([&] {
        for (int i = 0; !stop.load(); ++i) {
            chain.engine.processMidiMessage(0xB0, 7, static_cast<unsigned char>(i % 128));
            midiRounds.fetch_add(1);
        }
    });
    // Program changes come between blocks; the blocks go on until each side has
    // run and the worker has loaded programs while the others ran.
    qvtest::LogLines log;
    int loads = 0;
    for (int b = 0; b < 300 || hostRounds.load() < 50 || midiRounds.load() < 50 || loads < 3; ++b) {
        ASSERT_TRUE(std::isfinite(chain.block(256)));
        if (b % 60 == 30) chain.engine.processMidiMessage(0xC0, static_cast<unsigned char>(b % 3), 0);
        if (b % 60 == 59) loads = log.count("Setting program through id");
    }
    stop.store(true);
    host.join();
    midi.join();
}

// Controllers sent from another thread (the standalone's MIDI poll) while audio
// runs are routed by the audio thread, in the order sent: the last one stands.
TYPED_TEST(QueuedWrites, ControllersFromAnotherThreadArriveInTheirOrder)
{
    GainChain<TypeParam> chain;
    ASSERT_TRUE(chain.engine.createNewMidiMap(0, kFloatId, 0xB0, 7));
    chain.engine.setExternalSampleRate(kSlowRate);
    chain.block(kLongBlock);
    std::thread midi([&] {
        for (int v = 0; v <= 127; ++v) chain.engine.processMidiMessage(0xB0, 7, static_cast<unsigned char>(v));
        for (int v = 126; v >= 40; --v) chain.engine.processMidiMessage(0xB0, 7, static_cast<unsigned char>(v));
    });
    midi.join();
    chain.block(static_cast<int>(kSlowRate * 0.016f));  // 16 ms: room for the queued writes
    EXPECT_FLOAT_EQ(chain.gain(), 10.0f * 40.0f / 127.0f);
}

// A burst of writes from another thread is spread over the short blocks after
// it, a block of one frame taking one write, and every write lands, also while
// the first of them is written again before every block; a block of 256 frames
// takes a whole burst.
TYPED_TEST(QueuedWrites, ABurstOfWritesSpreadsOverTheShortBlocksAfterItAndAllOfItLands)
{
    TypeParam engine;
    engine.LoadModuleCoreList();
    engine.insertModuleLast(engine.findFirstFromStock("amp_harlundCobalt"));
    engine.setExternalSampleRate(44100.0f);
    engine.setChannels(2);
    engine.prepareProcessing();
    auto* amp = engine.getModules()[0];
    std::vector<float> left(256), right(256);
    auto block = [&](int frames) {
        std::fill(left.begin(), left.end(), 0.05f);
        std::fill(right.begin(), right.end(), 0.05f);
        float* channels[2] = {left.data(), right.data()};
        engine.processReplacing32bit(channels, channels, frames);
    };
    auto stored = [&](int id) {
        float value = 0.0f;
        int asInt = 0;
        bool asBool = false;
        amp->paramFromCore(id, value);
        amp->paramFromCore(id, asInt);
        amp->paramFromCore(id, asBool);
        return value + static_cast<float>(asInt) + (asBool ? 1000.0f : 0.0f);
    };
    for (int k = 0; k < 20; ++k) block(256);
    // The amplifier's float parameters, each written away from where it stands.
    std::vector<int> hosts, ids;
    for (int h = 0; h < engine.getAutomatableParameters(); ++h) {
        const int id = engine.getAutomatableId(h);
        if (engine.getParameterInfo(id).valueType == QEL_PARAM_TYPE_FLOAT && amp->takesParameter(id)) {
            hosts.push_back(h);
            ids.push_back(id);
        }
    }
    ASSERT_GE(hosts.size(), 6u);
    // In id order, as the queue drains.
    std::vector<size_t> order(hosts.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ids[a] < ids[b]; });
    std::vector<int> sortedHosts, sortedIds;
    for (size_t k : order) {
        sortedHosts.push_back(hosts[k]);
        sortedIds.push_back(ids[k]);
    }
    hosts.swap(sortedHosts);
    ids.swap(sortedIds);
    // Each parameter (from the first on) written 0.3 away from where it stands, from another thread.
    auto burst = [&](size_t count) {
        // Read first: a read applies what is queued.
        std::vector<float> now;
        for (size_t k = 0; k < count; ++k) now.push_back(engine.getHostAutomationFloat_0_1_Now(hosts[k]));
        std::thread host([&] {
            for (size_t k = 0; k < count; ++k)
                engine.setPluginAutomationFloat_0_1(hosts[k], now[k] < 0.5f ? now[k] + 0.3f : now[k] - 0.3f);
        });
        host.join();
    };
    auto storedNow = [&] {
        std::vector<float> values;
        for (int id : ids) values.push_back(stored(id));
        return values;
    };
    // How many of the parameters after the first stand elsewhere than before.
    auto landed = [&](const std::vector<float>& before) {
        size_t n = 0;
        for (size_t k = 1; k < ids.size(); ++k) n += stored(ids[k]) != before[k] ? 1 : 0;
        return n;
    };

    // Queued only while blocks run: a machine that stalls the test for long
    // enough between blocks has the writes applied at once; then again.
    std::vector<float> before;
    for (int attempt = 0; attempt < 20 && (before.empty() || storedNow() != before); ++attempt) {
        block(256);
        before = storedNow();
        burst(hosts.size());
    }
    ASSERT_EQ(storedNow(), before) << "the writes were never queued";
    block(1);
    EXPECT_NE(stored(ids[0]), before[0]) << "the lowest id goes first";
    EXPECT_EQ(landed(before), 0u) << "a one-frame block takes one write";
    for (size_t k = 1; k < ids.size(); ++k) {
        // Without reading first (that would apply the queue).
        std::thread host([&] { engine.setPluginAutomationFloat_0_1(hosts[0], k % 2 == 0 ? 0.2f : 0.8f); });
        host.join();
        block(1);
    }
    EXPECT_EQ(landed(before), ids.size() - 1) << "every write lands within as many one-frame blocks as writes";

    before = storedNow();
    burst(hosts.size());
    block(256);
    EXPECT_NE(stored(ids[0]), before[0]);
    EXPECT_EQ(landed(before), ids.size() - 1) << "a block of 256 frames takes the whole burst";
}

// With a log observer in place (it takes its own lock for every line), blocks
// of changing sizes take no lock but the engine's: the new size is logged off
// the audio thread, once for each size the logger sees.
TYPED_TEST(QueuedWrites, ChangingBlockSizesAreLoggedOffTheAudioThread)
{
    QV_NEEDS_ALLOCATION_COUNTER();
    GainChain<TypeParam> chain;
    qvtest::LogLines log;
    chain.block(8);  // the first block notes the audio thread (and logs that)
    for (int frames : {1, 7, 64, 300, 512, 3}) {
        const qvtest::AllocationCount count = qvtest::countAllocations([&] { chain.block(frames); });
        EXPECT_EQ(count.mutexTakes, 1) << frames;
    }
    chain.engine.OnStopStream();
    const int internal = ProbeOf<TypeParam>::quality == 1 ? 12 : 3;
    EXPECT_EQ(log.count("Chunk size is now " + std::to_string(internal) + " samples"), 1);
}

// A scope marker (the plug-ins' event entries hold one for every MIDI event, on
// the audio thread) takes no lock once its thread has its slot: another thread
// holding the log's lock never holds up a block through it.
TEST(AudioThreadLogging, AScopeTakesNoLockOnceItsThreadHasItsSlot)
{
    QV_NEEDS_ALLOCATION_COUNTER();
    std::thread audio([] {
        { QSCOPE("first"); }
        const qvtest::AllocationCount count = qvtest::countAllocations([] { QSCOPE("processEvents"); });
        EXPECT_EQ(count.mutexTakes, 0);
        EXPECT_EQ(count.allocations, 0);
    });
    audio.join();
}

}  // namespace
