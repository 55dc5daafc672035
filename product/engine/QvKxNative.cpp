#include "product/engine/QvKxNative.h"

#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelFile/qelDigest.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelTextFile/qelTextFile.h"
#include "product/engine/QvKxParameterTable.h"

#include <wx/filefn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
constexpr float kUncachedValue = -2000000.0f;
constexpr int kScrollBarWidth = 16;  // the editor leaves room for a vertical scroll bar
std::atomic<qelProgramChangePoster> g_programChangePoster{nullptr};

std::string utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

const char* typeName(int type)
{
    switch (type) {
    case QEL_PARAM_TYPE_FLOAT: return "bIsFloat";
    case QEL_PARAM_TYPE_BOOL: return "bIsBool";
    case QEL_PARAM_TYPE_INT: return "bIsInt";
    default: return "UNKNOWN TYPE";
    }
}

bool isFiniteFloat(float v)
{
    return std::isfinite(v);
}

// 0 stays 0, a denormal becomes 0, NaN or infinity 0.5.
float cleanResult(float v)
{
    return qelCleanFloat(v);
}

std::string performancePath()
{
    return g_resourceDirectory + "/performance.ini";
}

// Costs above this (microseconds per sample, a second per sample) are no
// measurement: they would only overflow the load estimate.
constexpr float kMaxCostUs = 1.0e6f;

// A cost from the benchmark file; -1 (not measured) when the key is missing, the
// value does not parse, or it is not a finite cost from 0 to kMaxCostUs.
double parseCost(const qelTextFile& file, const wxString& key)
{
    const wxString text = file.getFirstMatchingValue(key, wxString());
    float value = -1.0f;
    if (text.empty() || std::sscanf(utf8(text).c_str(), "%f", &value) != 1) return -1.0;
    if (!std::isfinite(value) || value < 0.0f || value > kMaxCostUs) {
        QLOG(QLS_WARNING, "performance.ini: %s = %s is no cost; taken as not measured", utf8(key).c_str(),
             utf8(text).c_str());
        return -1.0;
    }
    return static_cast<double>(value);
}
}  // namespace

void qelSetProgramChangePoster(qelProgramChangePoster poster)
{
    g_programChangePoster.store(poster);
}

// ---------------------------------------------------------------------------
// Lifetime.

template <typename T, int Q>
QvKxNative<T, Q>::QvKxNative(qelFormatWrapper* owner)
    : Base(owner)
{
    QSCOPE("QvKxNative");
    for (int id = 0; id < QEL_PARAMETER_COUNT; ++id) parameterCache[id].store(kUncachedValue);
    for (std::atomic<uint64_t>& word : queuedIds) word.store(0);
    startLogging();
    presetManager = createPresetManager(0);
    applyAllOptions();
    this->setMidiAwareGlobally(true);
    for (AUTO_PARAMETER_INFO& record : this->parameterInfo) {
        record = AUTO_PARAMETER_INFO();
        record.minimum = -1.0f;
        record.maximum = -1.0f;
        record.valueType = QEL_PARAM_TYPE_FLOAT;
        record.automationIndex = -1;
    }
    addChainHeaderEntries();
    currentAutomatableParameter = -1;
    controlCallback = new ControlCallback(this);
    programWorker = std::thread([this] { programWorkerLoop(); });
}

template <typename T, int Q>
QvKxNative<T, Q>::~QvKxNative()
{
    QSCOPE("~QvKxNative");
    stopProgramWorker();
    this->stopResetWorker();
    life->store(false);
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        this->deleteCurrentModules(this->paramMap, this->modules);
    }
    releasePresetManager(presetManager);
    delete controlCallback;
}

template <typename T, int Q>
void QvKxNative<T, Q>::postCtor(int bank, int program)
{
    QSCOPE("postCtor");
    qelFormatWrapper* owner = this->getOwner();
    const wxString format = owner != nullptr ? owner->OnGetFormatType() : wxString();
    const bool auDefault = format.StartsWith(wxT("AU")) && bank == -1 && program == -1;
    QELC_LOG(QLS_STATUS, "We are a %s", utf8(format).c_str());
    QELC_LOG(QLS_STATUS, "Program built %s", getProgramBuildDate().c_str());
    LoadModuleCoreCategories();
    LoadModuleCoreList();
    LoadBenchmarkFile();
    if (auDefault) {
        QELC_LOG(QLS_STATUS, "We are an AU plugin, and are asked to use a default preset. This will not be allowed, "
                             "in case the host is Apple Logic.");
        this->selectBank(firstAvailableBank());
    } else {
        QELC_LOG(QLS_STATUS, "Asked to set default preset: %d %d", bank, program);
        if (bank == -1)
            bank = firstAvailableBank();
        else
            QELC_LOG(QLS_STATUS, "Forcing bank %d on startup", bank);
        if (program == -1)
            program = 0;
        else
            QELC_LOG(QLS_STATUS, "Forcing program %d on startup", program);
        this->selectBank(bank);
        this->loadProgram(program);
    }
    OnPostCtor();
    this->getProgramsInBank();
}

template <typename T, int Q>
int QvKxNative<T, Q>::firstAvailableBank()
{
    return presetManager->getFirstAvailableBankID();
}

template <typename T, int Q>
qelControlCallback* QvKxNative<T, Q>::getControlCallbacks()
{
    return controlCallback;
}

template <typename T, int Q>
void QvKxNative<T, Q>::addModuleCategory(const MODULE_CORE_CATEGORIES& category)
{
    moduleCategories.push_back(category);
    this->getCategories().push_back(category.name);
}

// ---------------------------------------------------------------------------
// Options.

template <typename T, int Q>
qelTextFile* QvKxNative<T, Q>::openOptionsFile(bool forWriting)
{
    return ::openOptionsFile(forWriting);
}

template <typename T, int Q>
void QvKxNative<T, Q>::closeOptionsFile(qelTextFile* file)
{
    ::closeOptionsFile(file);
}

template <typename T, int Q>
void QvKxNative<T, Q>::setPrefBool(qelTextFile* file, const wxString& key, bool value)
{
    ::setPrefBool(file, key, value);
}

template <typename T, int Q>
void QvKxNative<T, Q>::setPrefBool(const wxString& key, bool value)
{
    qelTextFile* file = ::openOptionsFile(true);
    ::setPrefBool(file, key, value);
    ::closeOptionsFile(file);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::getPrefBool(qelTextFile* file, const wxString& key, bool defaultValue)
{
    return ::getPrefBool(file, key, defaultValue);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::getPrefBool(const wxString& key, bool defaultValue)
{
    qelTextFile* file = ::openOptionsFile(false);
    const bool value = ::getPrefBool(file, key, defaultValue);
    ::closeOptionsFile(file);
    return value;
}

template <typename T, int Q>
void QvKxNative<T, Q>::setPref(qelTextFile* file, const wxString& key, unsigned value)
{
    ::setPrefNumber(file, key, value);
}

template <typename T, int Q>
unsigned QvKxNative<T, Q>::getPref(qelTextFile* file, const wxString& key, unsigned defaultValue)
{
    return ::getPrefNumber(file, key, defaultValue);
}

template <typename T, int Q>
void QvKxNative<T, Q>::setPref(qelTextFile* file, const wxString& key, const wxString& value)
{
    ::setPref(file, key, value);
}

template <typename T, int Q>
wxString QvKxNative<T, Q>::getPref(qelTextFile* file, const wxString& key, const wxString& defaultValue)
{
    return ::getPref(file, key, defaultValue);
}

template <typename T, int Q>
void QvKxNative<T, Q>::applyAllOptions()
{
    if (isAutomationFeatureAvailable()) {
        qelTextFile* file = ::openOptionsFile(false);
        automationEnabled = ::getPrefNumber(file, wxT("enable automation"), 1) == 1;
        ::closeOptionsFile(file);
    } else {
        automationEnabled = false;
    }
    qelTextFile* file = ::openOptionsFile(false);
    g_bOldStyleVSThostMouseProcessing = ::getPrefBool(file, wxT("vst_host_old_style"), false);
    int rows = static_cast<int>(::getPrefNumber(file, wxT("unit_height"), 0));
    ::closeOptionsFile(file);
    if (rows == 0) rows = (qelScreenHeight() - 200) / 64;
    unitHeightOption = std::clamp(rows, 2, 16);
}

template <typename T, int Q>
void QvKxNative<T, Q>::getGUISize(int& width, int& height)
{
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        applyAllOptions();
        currentUnitHeight = unitHeightOption;
    }
    QELC_LOG(QLS_STATUS, "Using module height of %d modules", currentUnitHeight);
    width = 750 + kScrollBarWidth;
    height = 64 * currentUnitHeight;
}

// ---------------------------------------------------------------------------
// Editor and tweak window.

// The editor is built on the GUI thread without holding the engine's lock: the
// audio path would wait for the whole build. Every engine call of the build takes
// the lock for its own short read; each module panel is built while the engine
// keeps its module from being disposed of (getModuleGUI).
template <typename T, int Q>
qelEditorLink* QvKxNative<T, Q>::createGUI(wxWindow* parent)
{
    QSCOPE("createGUI");
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        if (this->editor != nullptr) {
            QELC_LOG(QLS_VERBOSE, "Returning existing m_pGUI");
            return this->editor;
        }
    }
    QELC_LOG(QLS_VERBOSE, "Creating new m_pGUI");
    qelEditorLink* created = OnCreateGUI(parent);
    if (created != nullptr) created->refreshEditor();
    return created;
}

template <typename T, int Q>
qelEditorLink* QvKxNative<T, Q>::OnCreateGUI(wxWindow* parent)
{
    const qelEditorFactory factory = qelGetEditorFactory();
    if (factory == nullptr) {
        QELC_LOG(QLS_ERROR, "No editor factory installed: no editor");
        return nullptr;
    }
    qelEditorLink* created = factory(this, parent);
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        this->setEditor(created);
    }
    if (created != nullptr) created->createPanel();
    return created;
}

template <typename T, int Q>
void QvKxNative<T, Q>::OnDestroyGUI()
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    qelEditorLink* current = this->editor;
    if (current != nullptr) current->destroyEditor();
    this->setEditor(nullptr);
}

template <typename T, int Q>
void QvKxNative<T, Q>::OnRefreshGUI()
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    if (this->editor != nullptr) this->editor->refreshEditor();
}

template <typename T, int Q>
qelPanelHandle* QvKxNative<T, Q>::getChainHeaderGUI()
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    return this->editor != nullptr ? this->editor->getChainHeader() : nullptr;
}

template <typename T, int Q>
bool QvKxNative<T, Q>::openModuleTweak(Zed_miscCoreAccess* module)
{
    if (tweakWindowOpen) return true;
    tweakWindowOpen = true;
    {
        QSCOPE("openModuleTweak");
        qelOpenTweakDialog(module, this);
    }
    tweakWindowOpen = false;
    return true;
}

template <typename T, int Q>
void QvKxNative<T, Q>::startLogging()
{
    if (isPBLogRunning()) return;
    qelTextFile* file = ::openOptionsFile(false);
    const bool always = ::getPrefBool(file, wxT("log"), false);
    const bool once = ::getPrefBool(file, wxT("log once"), false);
    ::closeOptionsFile(file);
    if (once) setPrefBool(wxT("log once"), false);
    if (always || once)
        qlsStartSessionLog("doVararoz", (g_resourceDirectory + "/Session.htm").c_str());
    else
        qlsEnableLogging(false);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::isAutomationFeatureAvailableNow()
{
    return isAutomationFeatureAvailable();
}

// ---------------------------------------------------------------------------
// Benchmark.

template <typename T, int Q>
void QvKxNative<T, Q>::LoadBenchmarkFile()
{
    const wxString path = wxString::FromUTF8(performancePath().c_str());
    if (this->getAvailableCores().empty() || !wxFileExists(path)) return;
    qelTextFile file;
    if (!file.Open(path)) return;
    for (const MODULE_CORE_INFO& entry : this->getAvailableCores()) {
        const wxString name = wxString::FromUTF8(entry.name.c_str());
        BENCHMARK_STRUCT record;
        record.name = entry.name;
        record.monoCost = parseCost(file, name + wxT(" mono"));
        record.stereoCost = parseCost(file, name + wxT(" stereo"));
        if (record.stereoCost == 0.0 && record.monoCost > 0.0) record.stereoCost = 2.0 * record.monoCost;
        if (record.monoCost == 0.0 && record.stereoCost > 0.0) record.monoCost = 0.5 * record.stereoCost;
        benchmarks.push_back(record);
        const float load = static_cast<float>(record.stereoCost * 44100.0 / 1000000.0);
        QELC_LOG(QLS_TEXTDUMP, "Module %s consumes %.02f %% CPU at 44100 samplerate, stereo.", entry.name.c_str(),
                 static_cast<double>(load * 100.0f));
    }
}

template <typename T, int Q>
bool QvKxNative<T, Q>::estimateChainLoad(float& percent)
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    float total = 0.0f;
    for (Module* module : this->modules) {
        auto found = std::find_if(benchmarks.begin(), benchmarks.end(),
                                  [module](const BENCHMARK_STRUCT& b) { return b.name == module->getName(); });
        if (found == benchmarks.end()) return false;
        const double cost = module->getCurrentProcessingChannels() == 1 ? found->monoCost : found->stereoCost;
        const float load = static_cast<float>(cost) * this->getInternalSampleRate() / 1000000.0f;
        if (load < 0.0f) return false;
        total += load;
    }
    percent = total * 100.0f;
    QELC_LOG(QLS_STATUS, "Estimated CPU load for this preset is %.2f %%", static_cast<double>(percent));
    return true;
}

template <typename T, int Q>
void QvKxNative<T, Q>::saveSnapshotOfModules()
{
    qelEditorLink* editor = this->getGUI();
    if (editor == nullptr) return;
    // panelBuild before the engine's lock (the lock order): getModuleGUI below takes it.
    std::lock_guard<std::recursive_mutex> building(this->panelBuild);
    std::lock_guard<qelEngineLock> guard(this->lock);
    // The run puts every kind alone in the chain: the user's chain comes back afterwards.
    char* saved = nullptr;
    int savedLength = 0;
    const bool kept = OnGetPreset(&saved, &savedLength, false) != 0;
    std::unique_ptr<char[]> userChain(saved);
    const wxString path = wxString::FromUTF8(performancePath().c_str());
    std::remove(performancePath().c_str());
    qelTextFile file;
    if (!file.Create(path) || !file.Open(path)) QELC_LOG(QLS_ERROR, "Could not open or create performance file");
    file.writeIniEntry(wxT("Processor"), wxT("ProcessorNameString"), wxT("Unknown"), false);
    file.writeIniEntry(wxT("Processor"), wxT("Identifier"), wxString(), false);
    file.writeIniEntry(wxT("Processor"), wxT("Extra2"), wxT("Win32"), false);
    double total = 0.0;
    const int kinds = static_cast<int>(this->getAvailableCores().size());
    for (int i = 0; i < kinds; ++i) {
        this->deleteCurrentModules(this->paramMap, this->modules);
        Module* module = this->createNewModule(i, false);
        if (module == nullptr) continue;
        this->modules.push_back(module);
        module->resetPreset();
        module->prepare();
        editor->refreshModulesNow();
        if (qelPanelHandle* panel = this->getModuleGUI(0, editor))
            panel->saveSnapshotOfModule(this->getAvailableCores()[static_cast<size_t>(i)].category);
        total += module->benchmark(&file);
        module->unprepare();
    }
    if (kinds > 0) {
        const float mean = static_cast<float>(total / kinds * 44100.0 / 1000000.0) * 100.0f;
        file.writeIniEntry(wxT("Processor"), wxT("Mean CPU load"),
                           wxString::Format(wxT("%.04f %%"), static_cast<double>(mean)), false);
    }
    this->deleteCurrentModules(this->paramMap, this->modules);
    if (kept) {
        OnSetPreset(userChain.get(), savedLength, true);
    } else {
        addChainHeaderEntries();
    }
    editor->refreshModulesNow();
}

// ---------------------------------------------------------------------------
// Parameter table.

template <typename T, int Q>
void QvKxNative<T, Q>::resetParamTypeInfo()
{
    int rows = 0;
    const qvParameterRow* table = qvParameterRows(rows);
    for (int r = 0; r < rows; ++r) {
        AUTO_PARAMETER_INFO& record = this->parameterInfo[static_cast<size_t>(table[r].id)];
        record.name = wxString::FromUTF8(table[r].name);
        record.shortName = table[r].shortName != nullptr ? wxString::FromUTF8(table[r].shortName) : wxString();
        record.minimum = table[r].minimum;
        record.maximum = table[r].maximum;
        record.valueType = table[r].type;
        record.automationIndex = -1;
    }
    int count = 0;
    const int* ids = qvAutomatableIds(count);
    for (int h = 0; h < count; ++h) resetParamTypeAutomatable(ids[h]);
}

template <typename T, int Q>
void QvKxNative<T, Q>::resetParamTypeAutomatable(int id)
{
    AUTO_PARAMETER_INFO& record = this->parameterInfo[static_cast<size_t>(id)];
    QELC_LOG(QLS_VERBOSE, "Making internal parameter %d (%s) automatable. Automatable parameter is %d", id,
             utf8(record.shortName).c_str(), static_cast<int>(automatable.size()));
    parameterCache[id].store(record.minimum);
    record.automationIndex = static_cast<int>(automatable.size());
    automatable.push_back(id);
}

template <typename T, int Q>
AUTO_PARAMETER_INFO* QvKxNative<T, Q>::recordOf(int id)
{
    if (id < 0 || id >= QEL_PARAMETER_COUNT) return nullptr;
    return &this->parameterInfo[static_cast<size_t>(id)];
}

template <typename T, int Q>
AUTO_PARAMETER_INFO* QvKxNative<T, Q>::getAutomatableParameterInfo(int hostIndex)
{
    if (hostIndex < 0 || hostIndex >= static_cast<int>(automatable.size())) return nullptr;
    return recordOf(automatable[static_cast<size_t>(hostIndex)]);
}

template <typename T, int Q>
wxString QvKxNative<T, Q>::getAutomatableParameterName(int hostIndex)
{
    const AUTO_PARAMETER_INFO* record = getAutomatableParameterInfo(hostIndex);
    return record != nullptr ? record->name : wxString();
}

// ---------------------------------------------------------------------------
// Host automation.

template <typename T, int Q>
qelFormatWrapper* QvKxNative<T, Q>::automationOwner(int id, const AUTO_PARAMETER_INFO*& record, int& h)
{
    record = recordOf(id);
    h = record != nullptr ? record->automationIndex : -1;
    if (h < 0) {
        QELC_LOG(QLS_ERROR, "iStockParameterIndex %d not automatable. Please find cause of misunderstanding.", id);
        return nullptr;
    }
    return this->getOwner();
}

template <typename T, int Q>
int QvKxNative<T, Q>::automationToHost(int id, float value)
{
    if (!automationActive()) return true;
    const AUTO_PARAMETER_INFO* record = nullptr;
    int h = -1;
    qelFormatWrapper* owner = automationOwner(id, record, h);
    if (owner == nullptr) return false;
    if (currentAutomatableParameter == -1) {
        currentAutomatableParameter = h;
        owner->OnSendAutomationToHostBegin(h);
    }
    if (IsQlsLoggingEnabled())
        QELC_LOG(QLS_TEXTDUMP, "Sending automation. Parameter %d, name %s, value %f. (Min = %f, Max = %f)", h,
                 utf8(record->name).c_str(), static_cast<double>(value), static_cast<double>(record->minimum),
                 static_cast<double>(record->maximum));
    owner->OnSendAutomationToHost(h, value, record->minimum, record->maximum);
    return true;
}

template <typename T, int Q>
int QvKxNative<T, Q>::automationToHost(int id, bool value)
{
    if (!automationActive()) return true;
    const AUTO_PARAMETER_INFO* record = nullptr;
    int h = -1;
    qelFormatWrapper* owner = automationOwner(id, record, h);
    if (owner == nullptr) return false;
    if (IsQlsLoggingEnabled())
        QELC_LOG(QLS_TEXTDUMP, "Sending automation. Parameter %d, name %s, value %f. (Min = %f, Max = %f)", h,
                 utf8(record->name).c_str(), value ? 1.0 : 0.0, 0.0, 1.0);
    owner->OnSendAutomationToHost(h, value);
    return true;
}

template <typename T, int Q>
int QvKxNative<T, Q>::automationToHost(int id, int value)
{
    if (!automationActive()) return true;
    const AUTO_PARAMETER_INFO* record = nullptr;
    int h = -1;
    qelFormatWrapper* owner = automationOwner(id, record, h);
    if (owner == nullptr) return false;
    if (IsQlsLoggingEnabled())
        QELC_LOG(QLS_TEXTDUMP, "Sending automation. Parameter %d, name %s, value %f. (Min = %f, Max = %f)", h,
                 utf8(record->name).c_str(), static_cast<double>(value), 0.0, 1000000.0);
    owner->OnSendAutomationToHost(h, value, static_cast<int>(record->minimum), static_cast<int>(record->maximum));
    return true;
}

template <typename T, int Q>
void QvKxNative<T, Q>::beginEditGesture()
{
    if (!automationActive() || this->getOwner() == nullptr) return;
    if (currentAutomatableParameter != -1)
        QELC_LOG(QLS_BUG, "m_iCurrentAutomatableParameter != -1, Forcing... Probably double click.");
    currentAutomatableParameter = -1;
}

template <typename T, int Q>
void QvKxNative<T, Q>::endEditGesture()
{
    qelFormatWrapper* owner = this->getOwner();
    if (!automationActive() || owner == nullptr) return;
    if (currentAutomatableParameter == -1) return;
    owner->OnSendAutomationToHostEnd(currentAutomatableParameter);
    currentAutomatableParameter = -1;
}

template <typename T, int Q>
typename QvKxNative<T, Q>::Module* QvKxNative<T, Q>::offerToChain(int id, int type, float asFloat, int asInt,
                                                                   bool asBool, bool onlyTakers)
{
    for (Module* module : this->modules) {
        if (onlyTakers && !module->takesParameter(id)) continue;
        bool taken = false;
        switch (type) {
        case QEL_PARAM_TYPE_FLOAT: taken = module->paramToCore(id, asFloat); break;
        case QEL_PARAM_TYPE_BOOL: taken = module->paramToCore(id, asBool); break;
        case QEL_PARAM_TYPE_INT: taken = module->paramToCore(id, asInt); break;
        default: break;
        }
        if (taken) return module;
    }
    return nullptr;
}

template <typename T, int Q>
typename QvKxNative<T, Q>::Module* QvKxNative<T, Q>::applyParameter(int id, float value, bool on, bool onlyTakers)
{
    return offerToChain(id, this->parameterInfo[static_cast<size_t>(id)].valueType, value,
                        static_cast<int>(std::floor(static_cast<double>(value) + 0.01)), on, onlyTakers);
}

template <typename T, int Q>
void QvKxNative<T, Q>::queueParameter(int id, float value, bool on) noexcept
{
    QueuedParameter& slot = queuedParameters[id];
    slot.value.store(value, std::memory_order_relaxed);
    slot.on.store(on, std::memory_order_relaxed);
    // Released after the value: whoever takes the bit reads this value or a later one.
    queuedIds[id / 64].fetch_or(uint64_t{1} << (id % 64), std::memory_order_release);
    anyQueued.store(true, std::memory_order_release);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::queueMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    std::lock_guard<std::mutex> guard(midiQueueGuard);
    const unsigned write = midiQueueWrite.load(std::memory_order_relaxed);
    if (write - midiQueueRead.load(std::memory_order_acquire) >= kMidiQueueLength) return false;
    midiQueue[write % kMidiQueueLength] = static_cast<uint32_t>(status) | static_cast<uint32_t>(data1) << 8 |
                                          static_cast<uint32_t>(data2) << 16;
    midiQueueWrite.store(write + 1, std::memory_order_release);
    return true;
}

template <typename T, int Q>
void QvKxNative<T, Q>::OnApplyQueuedWritesForBlock(int frames) noexcept
{
    // Room builds up with the audio played, so that blocks shorter than the
    // spacing take a write only every few blocks; none is saved while the
    // queue is empty, nor more than the queue can hold.
    const double rate = static_cast<double>(this->getExternalSampleRate());
    const double earned = rate > 0.0 ? static_cast<double>(frames) / (rate * kQueuedWriteSpacing) : 1.0;
    queueRoom = std::min(queueRoom + earned, static_cast<double>(QEL_PARAMETER_COUNT + kMidiQueueLength));
    const int most = static_cast<int>(queueRoom);
    if (most < 1) return;
    const int applied = applyQueuedWrites(most);
    queueRoom = applied == 0 ? 0.0 : queueRoom - applied;
}

template <typename T, int Q>
int QvKxNative<T, Q>::applyQueuedWrites(int most) noexcept
{
    // While twins are prepared the blocks leave the queue alone: the originals
    // stay as the twins were copied from, and the swap applies it to the twins.
    if (this->preparingTwins() && this->isAudioThread()) return 0;
    int applied = 0;
    const int first = queueCursor;
    // Cleared before the words are looked at: a write after the look sets it again.
    const bool look = anyQueued.exchange(false, std::memory_order_acq_rel);
    // The first word from the cursor on, the others, then the first word's rest.
    for (int visit = 0; look && visit <= kQueueWords && applied < most; ++visit) {
        const int w = (first / 64 + visit) % kQueueWords;
        const uint64_t fromCursor = ~uint64_t{0} << (first % 64);
        uint64_t bits = queuedIds[w].load(std::memory_order_acquire);
        if (visit == 0) bits &= fromCursor;
        else if (visit == kQueueWords) bits &= ~fromCursor;
        for (; bits != 0 && applied < most; bits &= bits - 1) {
            const int bit = __builtin_ctzll(bits);
            const uint64_t mask = uint64_t{1} << bit;
            // Taken before the value is read: a write after this sets the bit again.
            queuedIds[w].fetch_and(~mask, std::memory_order_acq_rel);
            // Applied together: a module sets itself up from its record once for all of them.
            if (applied++ == 0)
                for (Module* module : this->modules) module->beginWrites();
            const int id = w * 64 + bit;
            queueCursor = id + 1 < QEL_PARAMETER_COUNT ? id + 1 : 0;
            const QueuedParameter& slot = queuedParameters[id];
            Module* module = applyParameter(id, slot.value.load(std::memory_order_relaxed),
                                            slot.on.load(std::memory_order_relaxed), true);
            if (module != nullptr && module->getPanel() != nullptr) module->requestPanelRefresh();
        }
    }
    if (applied > 0)
        for (Module* module : this->modules) module->endWrites();
    // Stopped short, the rest waits for the next call; once drained, the next burst goes in id order again.
    if (applied >= most) anyQueued.store(true, std::memory_order_release);
    else queueCursor = 0;
    unsigned read = midiQueueRead.load(std::memory_order_relaxed);
    const unsigned write = midiQueueWrite.load(std::memory_order_acquire);
    int routed = 0;
    for (; read != write && routed < most; ++read, ++routed) {
        const uint32_t message = midiQueue[read % kMidiQueueLength];
        int program = -1;  // program changes are never queued
        routeMidiMessage(static_cast<unsigned char>(message & 0xFF), static_cast<unsigned char>((message >> 8) & 0xFF),
                         static_cast<unsigned char>((message >> 16) & 0xFF), &program);
    }
    midiQueueRead.store(read, std::memory_order_release);
    return std::max(applied, routed);
}

template <typename T, int Q>
void QvKxNative<T, Q>::OnDropQueuedWrites() noexcept
{
    for (std::atomic<uint64_t>& word : queuedIds) word.store(0, std::memory_order_relaxed);
    anyQueued.store(false, std::memory_order_relaxed);
    midiQueueRead.store(midiQueueWrite.load(std::memory_order_acquire), std::memory_order_release);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::askChain(int id, int type, float& asFloat, int& asInt, bool& asBool)
{
    for (Module* module : this->modules) {
        asFloat = 0.0f;
        asInt = 0;
        asBool = false;
        switch (type) {
        case QEL_PARAM_TYPE_FLOAT:
            if (module->paramFromCore(id, asFloat)) return true;
            break;
        case QEL_PARAM_TYPE_BOOL:
            if (module->paramFromCore(id, asBool)) return true;
            break;
        case QEL_PARAM_TYPE_INT:
            if (module->paramFromCore(id, asInt)) return true;
            break;
        default: return false;
        }
    }
    return false;
}

template <typename T, int Q>
int QvKxNative<T, Q>::automatedId(int h)
{
    if (h < 0 || h >= static_cast<int>(automatable.size())) {
        QELC_LOG(QLS_ERROR, "iAutoParameterIndex out of range");
        return -1;
    }
    return automatable[static_cast<size_t>(h)];
}

template <typename T, int Q>
int QvKxNative<T, Q>::setPluginAutomationFloat_0_1(int h, float x)
{
    const qlsAudioPathScope audioPath(this->isAudioThread());
    return applyHostAutomation(h, x, true);
}

template <typename T, int Q>
int QvKxNative<T, Q>::setPluginAutomationFloat(int h, float value)
{
    const qlsAudioPathScope audioPath(this->isAudioThread());
    return applyHostAutomation(h, value, false);
}

template <typename T, int Q>
int QvKxNative<T, Q>::applyHostAutomation(int h, float x, bool normalised)
{
    if (!automationActive()) return true;
    if (IsQlsLoggingEnabled() && qlsOnAudioPath())  // the name would be allocated
        QELC_LOG(QLS_TEXTDUMP, "Incoming automation. Parameter %d, value %f", h, static_cast<double>(x));
    else if (IsQlsLoggingEnabled())
        QELC_LOG(QLS_TEXTDUMP, "Incoming automation. Parameter %d, name %s, value %f", h,
                 utf8(getAutomatableParameterName(h)).c_str(), static_cast<double>(x));
    if (!isFiniteFloat(x)) {
        QELC_LOG(QLS_ERROR, "Tried to feed invalid number through automation. iAutoParameterIndex %d", h);
        return false;
    }
    x = cleanResult(x);
    // The id list and the records are fixed once the engine is built: no lock needed to read them.
    const int id = automatedId(h);
    if (id < 0) return false;
    const AUTO_PARAMETER_INFO& record = this->parameterInfo[static_cast<size_t>(id)];
    // Held to 0..1 or to the parameter's range before anything keeps it; the
    // module's own gate then holds it to the module's declared range.
    if (normalised)
        x = qvHeldToRange(x, 0.0f, 1.0f);
    else if (record.minimum < record.maximum)
        x = qvHeldToRange(x, record.minimum, record.maximum);
    parameterCache[id].store(x);
    float v = x;
    if (normalised)
        v = std::clamp(record.minimum + (record.maximum - record.minimum) * x, record.minimum, record.maximum);
    else
        QELC_LOG(QLS_VERBOSE, "%s", typeName(record.valueType));
    // The audio thread applies at once when the lock is free (between its blocks
    // it is) and never waits for it; another thread queues while audio runs.
    const bool audio = this->isAudioThread();
    std::unique_lock<qelEngineLock> guard(this->lock, std::defer_lock);
    if (audio ? this->preparingTwins() || !guard.try_lock() : queuesWrites()) {
        queueParameter(id, v, x > 0.5f);
        return true;
    }
    if (!audio) guard.lock();
    // Anything queued before goes first: writes keep their order.
    OnApplyQueuedWrites();
    Module* module = applyParameter(id, v, x > 0.5f);
    if (module != nullptr) {
        qelPanelHandle* panel = module->getPanel();
        if (panel != nullptr && audio)
            module->requestPanelRefresh();  // posted by the engine's worker: nothing allocates here
        else if (panel != nullptr)
            panel->reflectPresetOnGUI(false);
        return true;
    }
    if (audio) return false;
    // The normalised path has always reported the parameter id, the plain one the host index.
    QELC_LOG(QLS_WARNING, "Parameter currently not automatable. Caching instead... (%d, %f)", normalised ? id : h,
             static_cast<double>(x));
    return false;
}

template <typename T, int Q>
float QvKxNative<T, Q>::getHostAutomationFloat_0_1_Now(int h)
{
    const qlsAudioPathScope audioPath(this->isAudioThread());
    if (!automationActive()) return 0.0f;
    std::lock_guard<qelEngineLock> guard(this->lock);
    OnApplyQueuedWrites();
    const int id = automatedId(h);
    if (id < 0) return 0.0f;
    const AUTO_PARAMETER_INFO& record = this->parameterInfo[static_cast<size_t>(id)];
    const float span = record.maximum - record.minimum;
    float f = 0.0f;
    int n = 0;
    bool b = false;
    if (askChain(id, record.valueType, f, n, b)) {
        float result;
        if (record.valueType == QEL_PARAM_TYPE_FLOAT)
            result = (f - record.minimum) / span;
        else if (record.valueType == QEL_PARAM_TYPE_BOOL)
            result = b ? 1.0f : 0.0f;
        else
            result = (static_cast<float>(n) - record.minimum) / span;
        result = cleanResult(result);
        QELC_LOG(QLS_VERBOSE, "getHostAutomationFloat_0_1_Now returning: (%d, %f)", h, static_cast<double>(result));
        return result;
    }
    // The cache may hold a value in the parameter's own unit (a write through the
    // own-unit path, or the minimum before any write): a normalised read stays in 0..1.
    const float cached = parameterCache[id].load();
    const float result = std::clamp(std::max(cached, record.minimum), 0.0f, 1.0f);
    QELC_LOG(QLS_WARNING, "Parameter currently not automatable. Using caching value... (%d, %f, %f)", id,
             static_cast<double>(cached), static_cast<double>(result));
    return result;
}

template <typename T, int Q>
float QvKxNative<T, Q>::getHostAutomationFloat_Now(int h)
{
    const qlsAudioPathScope audioPath(this->isAudioThread());
    if (!automationActive()) return 0.0f;
    std::lock_guard<qelEngineLock> guard(this->lock);
    OnApplyQueuedWrites();
    const int id = automatedId(h);
    if (id < 0) return 0.0f;
    const AUTO_PARAMETER_INFO& record = this->parameterInfo[static_cast<size_t>(id)];
    const float cached = parameterCache[id].load();
    QELC_LOG(QLS_VERBOSE, "%s", typeName(record.valueType));
    float f = 0.0f;
    int n = 0;
    bool b = false;
    if (askChain(id, record.valueType, f, n, b)) {
        float result;
        if (record.valueType == QEL_PARAM_TYPE_FLOAT) {
            result = f;
        } else if (record.valueType == QEL_PARAM_TYPE_INT) {
            result = static_cast<float>(n);
        } else {
            result = b ? 1.0f : 0.0f;
            if (b == (cached > 0.5f)) {
                // A host that wrote a fractional value for a switch reads that value back.
                QELC_LOG(QLS_WARNING, "Returning cached floating point value, as the switch state agrees with it");
                QELC_LOG(QLS_WARNING, "Returning %f instead of %f", static_cast<double>(cached),
                         static_cast<double>(result));
                result = cached;
            }
        }
        result = cleanResult(result);
        QELC_LOG(QLS_VERBOSE, "getHostAutomationFloat_Now returning: (%d, %f)", h, static_cast<double>(result));
        return result;
    }
    QELC_LOG(QLS_WARNING, "Parameter currently not automatable. Using cache value... (%d, %f)", h,
             static_cast<double>(cached));
    return cached;
}

template <typename T, int Q>
bool QvKxNative<T, Q>::paramToCoreDefault(int id, int)
{
    if (id != QEL_PARAM_CHAIN_INPUT && id != QEL_PARAM_CHAIN_OUTPUT) return false;
    return Base::paramToCoreDefault(id, 0.0f);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::paramToCoreDefault(int id, bool)
{
    if (id != QEL_PARAM_CHAIN_INPUT && id != QEL_PARAM_CHAIN_OUTPUT) return false;
    return Base::paramToCoreDefault(id, 0.0f);
}

// ---------------------------------------------------------------------------
// MIDI.

template <typename T, int Q>
void QvKxNative<T, Q>::processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    const qlsAudioPathScope audioPath(this->isAudioThread());
    dispatchMidiMessage(status, data1, data2);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::dispatchMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    // Data bytes carry 7 bits; whatever a driver or host left above them is dropped.
    data1 &= 0x7F;
    data2 &= 0x7F;
    // Controllers and notes from another thread while audio runs: the audio thread
    // routes them. A program change loads here, after any queued message is routed.
    if ((status & 0xF0) != 0xC0 && !this->isAudioThread() && this->audioRunning() && midiLearner.load() == nullptr) {
        QELC_LOG(QLS_STATUS, "Incoming Midi message: Status: %d, A: %d, B: %d", status, data1, data2);
        if (queueMidiMessage(status, data1, data2)) return true;
    }
    int program = -1;
    bool taken;
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        QELC_LOG(QLS_STATUS, "Incoming Midi message: Status: %d, A: %d, B: %d", status, data1, data2);
        const MidiLearner learner = midiLearner.load();
        if (learner != nullptr) return learner(midiLearnerDialog, status, data1, data2);
        OnApplyQueuedWrites();
        taken = routeMidiMessage(status, data1, data2, &program);
    }
    // Loading may show message boxes: not while the lock is held.
    if (program >= 0) loadMidiProgram(program);
    return taken;
}

template <typename T, int Q>
void QvKxNative<T, Q>::OnProcessMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    data1 &= 0x7F;
    data2 &= 0x7F;
    int program = -1;
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        routeMidiMessage(status, data1, data2, &program);
    }
    if (program >= 0) loadMidiProgram(program);
}

template <typename T, int Q>
void QvKxNative<T, Q>::programWorkerLoop()
{
    std::unique_lock<std::mutex> guard(programWorkerMutex);
    while (!programWorkerStopping) {
        // The audio thread wakes the worker without the mutex: the period covers a lost wake-up.
        programWake.wait_for(guard, std::chrono::milliseconds(100),
                             [this] { return programWorkerStopping || pendingProgram.load() >= 0; });
        if (programWorkerStopping) break;
        const int program = pendingProgram.exchange(-1);
        if (program < 0) continue;
        guard.unlock();
        if (life->load()) loadMidiProgram(program);
        guard.lock();
    }
}

template <typename T, int Q>
void QvKxNative<T, Q>::loadMidiProgram(int program)
{
    int playing = -1;
    wxString name;
    {
        std::lock_guard<std::recursive_mutex> serial(programLoad);
        this->loadProgram(program);
        playing = programBank[1];
        name = getProgramName();
    }
    qelFormatWrapper* owner = this->getOwner();
    if (owner != nullptr) owner->OnMidiProgramLoaded(playing, name);
}

template <typename T, int Q>
void QvKxNative<T, Q>::stopProgramWorker()
{
    {
        std::lock_guard<std::mutex> guard(programWorkerMutex);
        programWorkerStopping = true;
    }
    programWake.notify_one();
    if (programWorker.joinable()) programWorker.join();
}

template <typename T, int Q>
bool QvKxNative<T, Q>::routeMidiMessage(unsigned char status, unsigned char a, unsigned char b, int* program)
{
    for (Module* module : this->modules) module->OnProcessMidiMessage(status, a, b);
    this->noteSettingsWrite();  // a module may have followed the message in its settings
    const int type = status & 0xF0;
    if (type == 0x90 && b == 0) return true;
    if (type == 0xC0) {
        if (this->isAudioThread()) {
            // Loading reads files and rebuilds the chain: never on the audio thread.
            const qelProgramChangePoster poster = g_programChangePoster.load();
            if (poster != nullptr) {
                poster(this, life, a);
            } else {
                pendingProgram.store(a);
                programWake.notify_one();
            }
        } else {
            *program = a;
        }
        return true;
    }
    for (const AUTO_PARAMETER_MAP& entry : this->paramMap) {
        if (entry.midiStatus < 0 || (entry.midiStatus & 0xF0) != type) continue;
        if (entry.midiData != -1 && entry.midiData != a) continue;
        const AUTO_PARAMETER_INFO* record = recordOf(entry.paramId);
        if (record == nullptr) continue;
        Module* module = nullptr;
        if (entry.moduleIndex >= 0) {
            if (entry.moduleIndex >= static_cast<int>(this->modules.size())) continue;
            module = this->modules[static_cast<size_t>(entry.moduleIndex)];
        } else if (entry.moduleIndex != -1) {
            continue;
        }
        if (record->valueType == QEL_PARAM_TYPE_FLOAT) {
            const float value = record->minimum + (record->maximum - record->minimum) * (b / 127.0f);
            if (module != nullptr)
                module->paramToCore(entry.paramId, value);
            else
                Base::paramToCoreDefault(entry.paramId, value);
        } else if (record->valueType == QEL_PARAM_TYPE_BOOL) {
            bool on = false;
            if (module != nullptr) {
                module->paramFromCore(entry.paramId, on);
                module->paramToCore(entry.paramId, !on);
            } else {
                this->paramFromCoreDefault(entry.paramId, on);
                paramToCoreDefault(entry.paramId, !on);
            }
        }
        if (module == nullptr)
            refreshChainHeader();
        else if (module->getPanel() != nullptr && this->isAudioThread())
            module->requestPanelRefresh();  // posted by the engine's worker: nothing allocates here
        else if (module->getPanel() != nullptr)
            module->getPanel()->reflectPresetOnGUI(false);
    }
    return true;
}

template <typename T, int Q>
void QvKxNative<T, Q>::refreshChainHeader()
{
    qelEditorLink* editor = this->getGUI();
    if (editor != nullptr) editor->postReflectGUI();
}

template <typename T, int Q>
bool QvKxNative<T, Q>::createNewMidiMap(int moduleIndex, int paramId, int midiStatus, int midiData)
{
    // The dispatch walks the list under the lock on the MIDI thread.
    std::lock_guard<qelEngineLock> guard(this->lock);
    const int status = midiStatus < 0 ? -1 : (midiStatus & 0xF0);
    for (AUTO_PARAMETER_MAP& entry : this->paramMap) {
        if (entry.moduleIndex != moduleIndex || entry.paramId != paramId) continue;
        entry.midiStatus = status;
        entry.midiData = midiData;
        QELC_LOG(QLS_VERBOSE, "Updating mappable parameter. Module %d, Param %d.", moduleIndex, paramId);
        return true;
    }
    this->paramMap.push_back(AUTO_PARAMETER_MAP{moduleIndex, paramId, status, midiData});
    QELC_LOG(QLS_VERBOSE, "Making parameter mappable. Module %d, Param %d.", moduleIndex, paramId);
    return true;
}

template <typename T, int Q>
void QvKxNative<T, Q>::setMidiLearner(MidiLearner learner, void* dialog)
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    midiLearner = learner;
    midiLearnerDialog = dialog;
}

namespace {
bool learnThroughDialog(void* dialog, unsigned char status, unsigned char data1, unsigned char data2)
{
    return static_cast<qelMidiMapDialogHandle*>(dialog)->learnMidiMessage(status, data1, data2);
}
}  // namespace

template <typename T, int Q>
void QvKxNative<T, Q>::dialogMidiMap(wxWindow* parent, int moduleIndex, int paramId)
{
    const qelMidiMapDialogFactory factory = qelGetMidiMapDialogFactory();
    if (factory == nullptr) return;
    qelMidiMapDialogHandle* dialog = factory(parent, this, moduleIndex, paramId);
    if (dialog == nullptr) return;
    setMidiLearner(&learnThroughDialog, dialog);
    dialog->runModal();
    setMidiLearner(nullptr, nullptr);
    dialog->destroyDialog();
}

template <typename T, int Q>
wxString QvKxNative<T, Q>::getAutoParameterName(int entry)
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    if (entry < 0 || entry >= static_cast<int>(this->paramMap.size())) return wxString();
    const AUTO_PARAMETER_INFO* record = recordOf(this->paramMap[static_cast<size_t>(entry)].paramId);
    return record != nullptr ? record->name : wxString();
}

template <typename T, int Q>
wxString QvKxNative<T, Q>::getAutoParamSubModuleName(int entry)
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    if (this->getAutoParamSubModuleNumber(entry) == -1 && entry >= 0 &&
        entry < static_cast<int>(this->paramMap.size()))
        return wxT("Chain header");
    return Base::getAutoParamSubModuleName(entry);
}

template <typename T, int Q>
void QvKxNative<T, Q>::addChainHeaderEntries()
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    for (int id = 0; id < QEL_MIDI_MAPPABLE_LIMIT; ++id) {
        if (!this->isParamMappable(this->modules, -1, id)) continue;
        const bool present = std::any_of(this->paramMap.begin(), this->paramMap.end(), [id](const AUTO_PARAMETER_MAP& e) {
            return e.moduleIndex == -1 && e.paramId == id;
        });
        if (!present) this->paramMap.push_back(AUTO_PARAMETER_MAP{-1, id, -1, -1});
    }
}

// ---------------------------------------------------------------------------
// The shipped edition.

template <typename T, int Q>
QvKxNative_lux<T, Q>::QvKxNative_lux(qelFormatWrapper* owner) : QvKxNative<T, Q>(owner)
{
    QSCOPE("QvKxNative_lux");
    this->resetParamTypeInfo();
}

template <typename T, int Q>
QvKxNative_lux<T, Q>::~QvKxNative_lux()
{
    QSCOPE("~QvKxNative_lux");
    this->stopProgramWorker();
    this->stopResetWorker();
    std::lock_guard<qelEngineLock> guard(this->lock);
    this->deleteCurrentModules(this->paramMap, this->modules);
}

template <typename T, int Q>
bool QvKxNative_lux<T, Q>::isAcceptableEditionFileformatTag(const char* data)
{
    return data != nullptr && (std::memcmp(data, "TQ2a", 4) == 0 || std::memcmp(data, "TQ3a", 4) == 0);
}

template <typename T, int Q>
wxString QvKxNative_lux<T, Q>::OnGetVendor()
{
    return wxString::FromUTF8(kQvMakerName);
}

template <typename T, int Q>
wxString QvKxNative_lux<T, Q>::OnGetEffectName()
{
    return wxString::FromUTF8(kQvProductName);
}

template class QvKxNative<float, 0>;
template class QvKxNative<double, 1>;
template class QvKxNative_lux<float, 0>;
template class QvKxNative_lux<double, 1>;
