// Test engine, test modules and recording seams for the engine core tests.
#pragma once

#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelAudioPlugin/qelcGenericNative.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelAudioPlugin/qelcModuleCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qeltest {

// Parameter ids the test modules own.
constexpr int kGainId = 50;   // float, linear gain
constexpr int kModeId = 60;   // integer
constexpr int kNameId = 70;   // text

#pragma pack(push, 1)
// One-byte packing rules out padding, so the layout is 4 bytes of gain, 4 of mode and 23 * 4 = 92
// of filler words, 100 in all. OnGetPresetSize reports this sizeof, so a new field must take its
// room from the words.
struct PRESET_TEST_MODULE {
    float32le gain;
    int32le mode;
    int32le words[23];
};
#pragma pack(pop)
static_assert(sizeof(PRESET_TEST_MODULE) == 100, "test record is 100 bytes");

// Records every log line of the engine core while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    struct Line {
        int level;
        std::string text;
    };
    // Returns a copy, so a test can walk the lines while other threads go on logging.
    std::vector<Line> lines() const;
    int count(int level) const;
    int countContaining(const std::string& part) const;
    void clear();

private:
    // Static so that it fits a plain callback; the user pointer carries the object.
    static void observe(void* user, int level, const char* text);
    // Mutable because the const readers must lock it too.
    mutable std::mutex lock;
    std::vector<Line> captured;
};

// Panel that records what the core asks of it.
class RecordingPanel : public qelPanelHandle {
public:
    // Only counts and does not delete the object: the module that made the panel owns it, so a
    // test can still read the counters afterwards.
    bool Destroy() override
    {
        ++destroyed;
        return true;
    }
    // A synchronous request counts in reflectedNow, a posted one in reflectedPosted.
    void reflectPresetOnGUI(bool synchronous) override { (synchronous ? reflectedNow : reflectedPosted)++; }
    int destroyed = 0;
    int reflectedPosted = 0;
    int reflectedNow = 0;
};

// Editor link that counts the posted commands.
class RecordingEditor : public qelEditorLink {
public:
    void postRefreshModules() override { ++refreshes; }
    void postReflectGUI() override { ++reflects; }
    void postLoadDefaultCabinet(const wxString& path, Zed_miscCoreAccess* module) override
    {
        // Path and module are pushed together, so the same index in both vectors describes one
        // request.
        cabinetPaths.push_back(std::string(path.utf8_str()));
        cabinetModules.push_back(module);
    }
    void sayCPU(float load) override { lastLoad = load; }
    int refreshes = 0;
    int reflects = 0;
    float lastLoad = 0.0f;
    std::vector<std::string> cabinetPaths;
    std::vector<Zed_miscCoreAccess*> cabinetModules;
};

// A module with a 100-byte record that passes audio through, scaled by its gain.
template <typename T, int Q>
class TestModule : public qelcModuleCore<T, Q> {
public:
    explicit TestModule(qelcGenericNative<T, Q>* engine, const char* moduleName = "pass", int channels = 2,
                        const char* cabinet = "")
        : qelcModuleCore<T, Q>(engine), owner(engine), name(moduleName), defaultChannels(channels), cabinetName(cabinet)
    {
        std::memset(&record, 0, sizeof record);
        // Loads the defaults through the null-data path, so presetLoads already stands at 1 when a
        // test first sees the module.
        OnSetPreset(nullptr, 0);
    }

    const char* getName() override { return name.c_str(); }
    int getCategory() override { return 1; }
    int OnDefaultProcessingChannels() override { return defaultChannels; }
    wxString prefersDefaultCabinet() override { return wxString::FromUTF8(cabinetName.c_str()); }
    void OnPrepare() override
    {
        ++prepares;
        skipWhilePrepared = owner->getSkipCount();
        // A prepare ends the poisoned state, which lets a test see whether the engine recovers a
        // module by preparing it again.
        poisoned = false;
    }
    void OnUnprepare() override
    {
        ++unprepares;
        // Asked from another thread: could a block take the engine's lock now?
        if (lockFreeAtUnprepare != nullptr)
            *lockFreeAtUnprepare = std::async(std::launch::async, [this] {
                                       // The attempt runs on a second thread because trying a lock
                                       // the calling thread may already hold would not give a
                                       // reliable answer. The get() below waits for the result, so
                                       // the flag is written before OnUnprepare returns.
                                       qelEngineLock& lock = owner->getCriticalSectionGUI();
                                       // Must be try_lock: if the caller holds the lock, a
                                       // blocking lock() would wait for the caller while the
                                       // caller waits for this thread.
                                       if (!lock.try_lock()) return 0;
                                       lock.unlock();
                                       return 1;
                                   }).get();
    }
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        lastChannelCount = channelCount;
        ++blocks;
        // Scans the input before anything is written, because the buffers are processed in place.
        // The flag stays set once a non-finite sample has been seen.
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < count; ++i) sawNonFiniteInput |= !std::isfinite(channels[c][i]);
        // Overwrites every sample and skips the gain, so the block's output is the poison value
        // whatever came in.
        if (poisoned) {
            for (int c = 0; c < channelCount; ++c)
                for (int i = 0; i < count; ++i) channels[c][i] = poison;
            return;
        }
        // Read once, so the whole block uses one gain even if a parameter changes meanwhile. With
        // gain 0.5 a sample of 0.8 leaves as 0.4.
        const T gain = static_cast<T>(record.gain.getNative());
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < count; ++i) channels[c][i] *= gain;
    }
    bool OnSetPreset(const char* data, int length) override
    {
        ++presetLoads;
        // Null data asks for the defaults. They are all non-zero, so a default record can be told
        // from a cleared one; gain 1 passes audio unchanged and mode 3 shows as "d" in chainTags.
        if (data == nullptr) {
            record.gain = 1.0f;
            record.mode = 3;
            for (auto& w : record.words) w = 7;
            return true;
        }
        this->presetCopyIn(record, data, length);
        return true;
    }
    int OnGetPresetSize() override { return sizeof(PRESET_TEST_MODULE); }
    char* OnGetPreset() override { return this->presetCopyOut(record); }
    bool OnParamToCore(int id, float f, int i, bool) override
    {
        // Counted before the id is looked at, so calls for ids the module does not handle, such as
        // kNameId, are included. Those return false and leave the record alone.
        ++hookCalls;
        if (id == kGainId) {
            record.gain = f;
            return true;
        }
        if (id == kModeId) {
            record.mode = i;
            return true;
        }
        return false;
    }
    // Mirrors OnParamToCore for the same two ids, but without counting; for other ids the outputs
    // stay untouched.
    bool OnParamFromCore(int id, float& f, int& i, bool&) override
    {
        if (id == kGainId) {
            f = record.gain;
            return true;
        }
        if (id == kModeId) {
            i = record.mode;
            return true;
        }
        return false;
    }
    // Takes at most 4 slots, the size of guards. Each word gets its expected value before its
    // address is handed over, and a test can then overwrite guards[s] to imitate memory damage.
    void useGuardWords(int slots)
    {
        for (int s = 0; s < slots; ++s) {
            guards[s] = QEL_GUARD_BYTES;
            this->setGuardSlot(s, &guards[s]);
        }
    }
    // Each call makes a new panel and hands out a raw pointer. The module keeps ownership, and
    // earlier panels stay alive until the module goes.
    qelPanelHandle* OnGetGUI(qelEditorLink*, const qelPanelPosition&) override
    {
        panels.push_back(std::make_unique<RecordingPanel>());
        return panels.back().get();
    }
    void OnProcessMidiMessage(unsigned char status, unsigned char, unsigned char) override { lastMidiStatus = status; }
    using qelcModuleCore<T, Q>::sampleDown2;

    qelcGenericNative<T, Q>* owner;
    PRESET_TEST_MODULE record;
    uint32_t guards[4] = {};
    std::string name;
    int defaultChannels;
    std::string cabinetName;
    int prepares = 0;
    int skipWhilePrepared = -1;  // the engine's skip counter during the last OnPrepare
    int unprepares = 0;
    // When set, OnUnprepare writes 1 there when the engine's lock was free, else 0.
    std::atomic<int>* lockFreeAtUnprepare = nullptr;
    int blocks = 0;
    int presetLoads = 0;
    int hookCalls = 0;
    int lastChannelCount = 0;
    // -1 until the first message, a value no status byte can have.
    int lastMidiStatus = -1;
    bool sawNonFiniteInput = false;
    bool poisoned = false;  // poison out, as from a blown-up state, until the next prepare
    // Not a number by default; a test may set another value, such as infinity, before poisoning.
    T poison = std::numeric_limits<T>::quiet_NaN();
    std::vector<std::unique_ptr<RecordingPanel>> panels;
};

// A merge module (kind 3) that sums the two branches.
template <typename T, int Q>
class TestMerge : public TestModule<T, Q> {
public:
    explicit TestMerge(qelcGenericNative<T, Q>* engine) : TestModule<T, Q>(engine, "utl_splitter_merge") {}
    int isSplitterModule() override { return 3; }
    // Overwrites out and does not add to it: 0.25 in one branch and 0.5 in the other give 0.75.
    // The gain and the block counter of the base class play no part here.
    void processSamplesFX(qelSafeStorage<T>* a, qelSafeStorage<T>* b, qelSafeStorage<T>* out, int count,
                          int channelCount) noexcept override
    {
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < count; ++i) out[c][i] = a[c][i] + b[c][i];
    }
};

// The engine with a small stock: "pass", "mono", "amp" (asks for "cab.wav"),
// "convolver", "merge" (utl_splitter_merge), and the parameter types the test
// modules use.
template <typename T, int Q>
class TestEngine : public qelcGenericNative<T, Q> {
public:
    // Keep in the order of the addStock calls below, since each call appends one entry.
    enum Stock { kPass = 0, kMono, kAmp, kConvolver, kMerge };

    explicit TestEngine(qelFormatWrapper* owner = nullptr) : qelcGenericNative<T, Q>(owner)
    {
        // The value types are set on the engine, not by the modules, so they hold whatever the
        // chain contains.
        this->getParameterInfo(QEL_PARAM_ENABLE).valueType = QEL_PARAM_TYPE_BOOL;
        this->getParameterInfo(kModeId).valueType = QEL_PARAM_TYPE_INT;
        addStock("pass", [](Engine* e) -> Module* { return new TestModule<T, Q>(e, "pass"); });
        addStock("mono", [](Engine* e) -> Module* { return new TestModule<T, Q>(e, "mono", 1); });
        addStock("amp", [](Engine* e) -> Module* { return new TestModule<T, Q>(e, "amp", 2, "cab.wav"); });
        addStock("convolver", [](Engine* e) -> Module* { return new TestModule<T, Q>(e, "convolver"); });
        addStock("utl_splitter_merge", [](Engine* e) -> Module* { return new TestMerge<T, Q>(e); });
    }

    bool getPrefBool(const wxString& key, bool defaultValue) override
    {
        // Only this key follows the test's switch; any other preference gives the caller's
        // default, so no stored setting can influence a test.
        if (key == wxT("auto select cabs")) return autoSelectCabs;
        return defaultValue;
    }
    using qelcGenericNative<T, Q>::getPrefBool;

    TestModule<T, Q>* moduleAt(int position)
    {
        // The cast is unchecked and so is the index: position must lie inside the chain, and the
        // module must come from this stock. The merge module qualifies because it derives from
        // TestModule.
        return static_cast<TestModule<T, Q>*>(this->getModules()[static_cast<size_t>(position)]);
    }
    // The same, read under the engine's lock (while another thread may swap modules).
    TestModule<T, Q>* lockedModuleAt(int position)
    {
        // The lock covers the lookup only. The returned pointer stays usable just as long as the
        // module itself exists.
        std::lock_guard<qelEngineLock> guard(this->lock);
        return moduleAt(position);
    }
    // Chain names joined by commas.
    std::string chainNames()
    {
        std::string names;
        // The comma goes in front of every name but the first, so two modules give "pass,mono" and
        // an empty chain gives an empty string.
        for (auto* m : this->getModules()) names += (names.empty() ? "" : ",") + std::string(m->getName());
        return names;
    }
    // The tags (record.mode) of the chain's test modules, as letters: 0 = a, 1 = b, ...
    std::string chainTags()
    {
        std::string tags;
        // Modes 0, 2 and 3 give "acd". Tests that give each module its own mode from 0 to 25 can
        // read the chain's order even when the names are equal.
        for (int i = 0; i < this->getCurrentModuleNumber(); ++i)
            tags += static_cast<char>('a' + moduleAt(i)->record.mode);
        return tags;
    }

    bool autoSelectCabs = true;

private:
    using Engine = qelcGenericNative<T, Q>;
    using Module = qelcModuleCore<T, Q>;
    template <typename F>
    void addStock(const char* name, F make)
    {
        MODULE_CORE_INFO info;
        info.name = name;
        info.category = 1;
        // Decided at compile time, because a factory for one precision does not have the type the
        // other field expects. Only the field for this engine's quality is assigned.
        if constexpr (Q == 0)
            info.create32 = make;
        else
            info.create64 = make;
        this->getStock().push_back(info);
    }
};

using Engine32 = TestEngine<float, 0>;
using Engine64 = TestEngine<double, 1>;

// Typed-test parameter: a sample type with its engine quality (0: 32-bit, 1: 64-bit).
template <typename T, int Q>
using Precision = std::pair<T, std::integral_constant<int, Q>>;
using Precisions = ::testing::Types<Precision<float, 0>, Precision<double, 1>>;

}  // namespace qeltest
