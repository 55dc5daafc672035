// Recording wrapper, parameter-owning test modules and engine helpers for the
// product engine tests.
#pragma once

#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvLogLines.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvengine {

// Ids the test modules own (all from the product's parameter table).
constexpr int kFloatId = 0;    // "Preamp Gain", 0..10, host index 8
constexpr int kBoolId = 4;     // "Clean", switch, host index 16
constexpr int kIntId = 14;     // "Type (1st)", integer 0..10, not automatable
constexpr int kDriveId = 23;   // the power amp drive, 0..10, host index 17

// Wrapper that records the automation callbacks as text lines.
class RecordingWrapper : public qelFormatWrapper {
public:
    explicit RecordingWrapper(const char* type = "VST") : formatType(type) {}
    ~RecordingWrapper() override { destroyEngines(); }
    void OnSendAutomationToHost(int index, float value, float minimum, float maximum) override
    {
        events.push_back("float " + std::to_string(index) + " " + std::to_string(value) + " " +
                         std::to_string(minimum) + " " + std::to_string(maximum));
    }
    void OnSendAutomationToHost(int index, int value, int minimum, int maximum) override
    {
        events.push_back("int " + std::to_string(index) + " " + std::to_string(value) + " " +
                         std::to_string(minimum) + " " + std::to_string(maximum));
    }
    void OnSendAutomationToHost(int index, bool value) override
    {
        events.push_back("bool " + std::to_string(index) + " " + (value ? "1" : "0"));
    }
    wxString OnGetFormatType() override { return wxString::FromUTF8(formatType.c_str()); }
    void OnSendAutomationToHostBegin(int index) override { events.push_back("begin " + std::to_string(index)); }
    void OnSendAutomationToHostEnd(int index) override { events.push_back("end " + std::to_string(index)); }

    std::string formatType;
    std::vector<std::string> events;
};

#pragma pack(push, 1)
struct PRESET_PARAM_MODULE {
    float32le gain;   // kFloatId
    boolxe clean;     // kBoolId
    int32le type;     // kIntId
    float32le drive;  // kDriveId
    int32le words[12];
};
#pragma pack(pop)
static_assert(sizeof(PRESET_PARAM_MODULE) == 64, "test record is 64 bytes");

// A module that owns four ids of the parameter table and passes audio through.
template <typename T, int Q>
class ParamModule : public qelcModuleCore<T, Q> {
public:
    ParamModule(qelcGenericNative<T, Q>* engine, const char* moduleName, int size = sizeof(PRESET_PARAM_MODULE))
        : qelcModuleCore<T, Q>(engine), name(moduleName), recordSize(size)
    {
        OnSetPreset(nullptr, 0);
    }
    const char* getName() override { return name.c_str(); }
    int getCategory() override { return 4; }
    bool OnSetPreset(const char* data, int length) override
    {
        if (data == nullptr) {
            std::memset(static_cast<void*>(&record), 0, sizeof record);
            record.gain = 5.0f;
            record.clean = false;
            record.type = 1;
            record.drive = 2.0f;
            for (int i = 0; i < 12; ++i) record.words[i] = i;
            return true;
        }
        this->presetCopyIn(record, data, length);
        return true;
    }
    int OnGetPresetSize() override { return recordSize; }
    char* OnGetPreset() override
    {
        char* buffer = new char[static_cast<size_t>(recordSize)]();
        std::memcpy(buffer, &record, std::min<size_t>(sizeof record, static_cast<size_t>(recordSize)));
        return buffer;
    }
    bool OnParamToCore(int id, float f, int i, bool b) override
    {
        switch (id) {
        case kFloatId: record.gain = f; return true;
        case kBoolId: record.clean = b; return true;
        case kIntId: record.type = i; return true;
        case kDriveId: record.drive = f; return true;
        default: return false;
        }
    }
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override
    {
        switch (id) {
        case kFloatId: f = record.gain; return true;
        case kBoolId: b = record.clean; return true;
        case kIntId: i = record.type; return true;
        case kDriveId: f = record.drive; return true;
        default: return false;
        }
    }
    void OnProcessMidiMessage(unsigned char status, unsigned char, unsigned char) override { midiSeen.push_back(status); }

    PRESET_PARAM_MODULE record{};
    std::string name;
    int recordSize;
    std::vector<int> midiSeen;
};

// Stock names of the test modules; addTestStock<K> appends the entry of name K.
inline const char* const kTestNames[] = {"test_amp_a", "test_amp_b", "test_amp_c"};

template <int K>
qelcModuleCore<float, 0>* allocate32(qelcGenericNative<float, 0>* engine)
{
    return new ParamModule<float, 0>(engine, kTestNames[K]);
}
template <int K>
qelcModuleCore<double, 1>* allocate64(qelcGenericNative<double, 1>* engine)
{
    return new ParamModule<double, 1>(engine, kTestNames[K]);
}
template <int K>
void addTestStock(std::vector<MODULE_CORE_INFO>& stock)
{
    MODULE_CORE_INFO info;
    info.name = kTestNames[K];
    info.category = 4;
    info.create32 = &allocate32<K>;
    info.create64 = &allocate64<K>;
    stock.push_back(info);
}

// The shipped engine with a chain of test modules placed directly.
template <typename T, int Q>
class TestLux : public QvKxNative_lux<T, Q> {
public:
    explicit TestLux(qelFormatWrapper* owner = nullptr) : QvKxNative_lux<T, Q>(owner) {}
    ParamModule<T, Q>* append(const char* name)
    {
        std::lock_guard<qelEngineLock> guard(this->getCriticalSectionGUI());
        auto* module = new ParamModule<T, Q>(this, name);
        module->postCtor();
        module->prepare();
        this->getModules().push_back(module);
        this->verifyParamMap(this->getParamMap(), this->getModules());
        return module;
    }
    ParamModule<T, Q>* at(int position) { return static_cast<ParamModule<T, Q>*>(this->getModules()[position]); }
};

// Editor link that counts the posted commands.
class CountingEditor : public qelEditorLink {
public:
    void postRefreshModules() override { ++refreshes; }
    void postReflectGUI() override { ++reflects; }
    void postLoadDefaultCabinet(const wxString&, Zed_miscCoreAccess*) override {}
    void sayCPU(float) override {}
    int refreshes = 0;
    int reflects = 0;
};

using LogLines = qvtest::LogLines;

// Writes options.ini (UTF-8) in the resource folder; empty text removes it.
inline void writeOptions(const std::string& text)
{
    const std::string path = g_resourceDirectory + "/options.ini";
    std::remove(path.c_str());
    if (!text.empty()) qvtest::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// Points the folder roots at the test's shared folder (set by the test main).
inline void setUpFolders()
{
    qelSetupSharedRoot("Quovane LUX", "Harlund Electronics");
    qelSetupResourceRootShared("");
}

}  // namespace qvengine
