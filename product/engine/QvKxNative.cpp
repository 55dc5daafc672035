// The product engine's core: its lifetime, the benchmark table and the
// parameter table, and the shipped edition. Host automation, MIDI, options and
// the editor glue are in QvKxNativeAutomation.cpp, QvKxNativeMidi.cpp,
// QvKxNativeOptions.cpp and QvKxNativeEditor.cpp.
#include "product/engine/QvKxNative.h"

#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelFile/qelDigest.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelTextFile/qelTextFile.h"
#include "product/engine/QvKxNativeText.h"
#include "product/engine/QvKxParameterTable.h"

#include <wx/filefn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
using qvKxNativeDetail::utf8;

constexpr float kUncachedValue = -2000000.0f;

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
    // The run puts every kind alone in the chain: the user's chain comes back
    // afterwards. The locks are held only while the chain changes; each module
    // is measured before it joins the chain, and the files are written with no
    // lock held, so no block waits for the disk.
    char* saved = nullptr;
    int savedLength = 0;
    bool kept = false;
    typename qelcGenericNative<T, Q>::ModuleVector removed;
    Module* measured = nullptr;
    // The chain out, to be disposed of after the locks; panelBuild before the
    // engine's lock (the lock order).
    const auto takeChain = [&] {
        std::lock_guard<std::recursive_mutex> building(this->panelBuild);
        std::lock_guard<qelEngineLock> guard(this->lock);
        if (measured != nullptr) measured->unprepare();
        measured = nullptr;
        this->deleteCurrentModules(this->paramMap, this->modules, &removed);
    };
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        kept = OnGetPreset(&saved, &savedLength, false) != 0;
    }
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
        takeChain();
        this->disposeModules(removed);
        Module* module = this->createNewModule(i, false);
        if (module == nullptr) continue;
        module->resetPreset();
        module->prepare();
        total += module->benchmark(&file);
        {
            std::lock_guard<std::recursive_mutex> building(this->panelBuild);
            std::lock_guard<qelEngineLock> guard(this->lock);
            this->modules.push_back(module);
            measured = module;
        }
        editor->refreshModulesNow();
        if (qelPanelHandle* panel = this->getModuleGUI(0, editor))
            panel->saveSnapshotOfModule(this->getAvailableCores()[static_cast<size_t>(i)].category);
    }
    if (kinds > 0) {
        const float mean = static_cast<float>(total / kinds * 44100.0 / 1000000.0) * 100.0f;
        file.writeIniEntry(wxT("Processor"), wxT("Mean CPU load"),
                           wxString::Format(wxT("%.04f %%"), static_cast<double>(mean)), false);
    }
    takeChain();
    this->disposeModules(removed);
    // A program load, which takes the lock only to swap the chains in.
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
