// The hosting module "vsthost": one hosted VST 2 plug-in in the chain, with input
// and output levels; the plug-in's identity and program travel in its record.
#pragma once

#include "primitives/qelAudioPlugin/qelcGenericNative.h"
#include "primitives/qelAudioPlugin/qelcModuleCore.h"
#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelVSThost/qelVSThost.h"
#include "product/modules/utility/utl_tube.h"

#include <cstddef>
#include <vector>

#pragma pack(push, 1)
struct PRESET_VSTHOST {
    int32le uniqueId;  // 0 = no plug-in
    char name[64];     // 8-bit, zero-terminated, at most 63 characters
    int32le dataSize;  // bytes of data in use, 0..kDataBytes
    int32le paramCount;  // 0: the data is a program chunk; else float32 parameter values
    unsigned char data[10240];
    float32le inputLevelDb;
    float32le outputLevelDb;
    int32le compressed;  // 1: the chunk is a zlib stream
    int32le reserved[31];

    static constexpr int kDataBytes = 10240;
};
#pragma pack(pop)
static_assert(sizeof(PRESET_VSTHOST) == 10452, "PRESET_VSTHOST is 10452 bytes");
static_assert(offsetof(PRESET_VSTHOST, uniqueId) == 0 && offsetof(PRESET_VSTHOST, name) == 4 &&
                  offsetof(PRESET_VSTHOST, dataSize) == 68 && offsetof(PRESET_VSTHOST, paramCount) == 72 &&
                  offsetof(PRESET_VSTHOST, data) == 76 && offsetof(PRESET_VSTHOST, inputLevelDb) == 10316 &&
                  offsetof(PRESET_VSTHOST, outputLevelDb) == 10320 && offsetof(PRESET_VSTHOST, compressed) == 10324 &&
                  offsetof(PRESET_VSTHOST, reserved) == 10328,
              "PRESET_VSTHOST offsets");

// Finds a plug-in's file by unique id; the default reads the plug-in list file.
// Answers the path, or empty with listEmpty telling whether the list held nothing.
using qelVSTPathFinder = wxString (*)(int32_t id, bool& listEmpty);
void qelSetVSTPathFinder(qelVSTPathFinder finder);

// Inflates a zlib or gzip stream into at most limit bytes; false (out empty) for a
// damaged, truncated or oversized stream.
bool qelInflateCapped(const std::vector<unsigned char>& in, size_t limit, std::vector<unsigned char>& out);

// Parameter ids of the hosting module: the two levels (described ids, whose
// facts the tube stage and the shared ids declare) and the panel's commands and
// queries, which no table describes.
struct qvVstHostId {
    static constexpr const qvParamFacts& InputLevel = qvTubeStageId::InputLevel;
    static constexpr const qvParamFacts& OutputLevel = kQvParamOutputLevel;
    enum : int {
        Program = 139,       // loads the hosted plug-in's program of this index
        LoadPlugin = 147,    // runs the plug-in manager
        PluginLoaded = 251,  // read: whether the plug-in has an editor
        PluginName = 252,    // read: the plug-in's name
        ProgramQuery = 253,  // program index whose name ProgramName reads
        ProgramName = 254,
        ToggleEditor = 255,  // opens or closes the plug-in's editor window
    };
};

template <typename T, int Q>
class vsthost : public qelcModuleCore<T, Q> {
public:
    static constexpr int kAlternativeRecordBytes = 10722;
    // Inflated chunks larger than this are refused.
    static constexpr size_t kMaxInflatedBytes = 16u << 20;

    explicit vsthost(qelcGenericNative<T, Q>* engine);
    ~vsthost() override;

    const char* getName() override { return "vsthost"; }
    int getCategory() override { return 1; }
    void OnPrepare() override;
    void OnUnprepare() override {}
    // A hosted plug-in keeps its own state: it is not run ahead on silence.
    double OnSettleBoundSeconds() override { return 0.0; }
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    void OnProcessMidiMessage(unsigned char status, unsigned char data1, unsigned char data2) override;
    bool OnSetPreset(const char* data, int length) override;
    int OnGetPresetSize() override { return sizeof(PRESET_VSTHOST); }
    bool OnAcceptsPresetWithSize(int size) override
    {
        return size == static_cast<int>(sizeof(PRESET_VSTHOST)) || size == kAlternativeRecordBytes;
    }
    char* OnGetPreset() override;
    virtual void OnBeforeGetPreset() {}
    // LoadPlugin runs the plug-in manager outside the engine's lock (see loadThroughManager).
    using qelcModuleCore<T, Q>::paramToCore;
    bool paramToCore(int id, bool value) override;
    // The levels are held to the parameter table's range.
    bool paramToCore(int id, float value) override;
    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamToCore(int id, const wxString& text) override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;
    bool OnParamFromCore(int id, wxString& text) override;

    qelVSThost& host() { return m_VSThost; }
    const PRESET_VSTHOST& record() const { return m_record; }
    size_t pendingBytes() const { return m_pending.size(); }

private:
    // The panel's window, parent of the manager and the editor window; null without a panel.
    wxWindow* panelWindow() const;
    void loadThroughManager();
    void setLevels(float inputDb, float outputDb);
    void loadRecordedPlugin();

    qelSafeStorage<float> m_float[2];
    PRESET_VSTHOST m_record;
    std::vector<unsigned char> m_pending;
    int32_t m_pendingId = 0;
    int32_t m_pendingCount = 0;
    int m_programIndex = -1;
    bool m_bAutoScan = true;
    int32_t m_missingToldId = 0;
    qelVSThost m_VSThost;
    T m_inputGain = 1;
    T m_outputGain = 1;
    qelRate4Filter m_down;
};

void vsthost_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class vsthost<float, 0>;
extern template class vsthost<double, 1>;
