// The interface of the engine as the format wrappers and the editor see it,
// with the small records it hands out (stock entries, parameter map entries).
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelMessage/qelMessage.h"

#include <wx/string.h>

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class wxWindow;
class wxMenuBar;
class qelTextFile;
class qelPresetManager;
class qelControlCallback;

// The engine, its modules and their blocks are templates on <T, Q>: T the sample
// type, Q the engine tag that goes with it. Q 0 (with float) is the 32-bit engine
// at the host rate; Q 1 (with double) the 64-bit engine, which also runs its chain
// at four times the host rate. The two are instantiated as <float, 0> and
// <double, 1> only.
template <typename T, int Q>
class qelcModuleCore;
template <typename T, int Q>
class qelcGenericNative;

// The engine's one lock: recursive, taken by the audio path, chain edits,
// parameter access, preset load and save. A pthread mutex with priority
// inheritance: a thread holding it while the real-time audio thread waits runs
// at the audio thread's priority until it releases it, and the release hands it
// to the waiter at once (a plain recursive mutex where the system refuses the
// protocol, with one log line).
// While held, message boxes of the holding thread are posted instead of shown.
// For measurements, a probe notes the longest outermost hold of any engine lock
// (CPU time of the holding thread, and wall time) and counts the outermost
// takes while it is switched on.
class qelEngineLock {
public:
    struct Holds {
        double longestCpuUs = 0;
        double longestWallUs = 0;
        long takes = 0;
    };
    static void startHoldProbe() noexcept;
    static Holds stopHoldProbe() noexcept;

    // Throws std::system_error when no mutex can be made at all.
    qelEngineLock();
    ~qelEngineLock();
    qelEngineLock(const qelEngineLock&) = delete;
    qelEngineLock& operator=(const qelEngineLock&) = delete;

    // Throws std::system_error when the system refuses the take (as std::recursive_mutex).
    void lock()
    {
        const int error = pthread_mutex_lock(&mutex);
        if (error != 0) refused(error);
        enter();
        qelMessageDeferEnter();
    }
    bool try_lock() noexcept
    {
        if (pthread_mutex_trylock(&mutex) != 0) return false;
        enter();
        qelMessageDeferEnter();
        return true;
    }
    void unlock() noexcept
    {
        qelMessageDeferLeave();
        leave();
        // Only the holder unlocks: the call cannot fail.
        pthread_mutex_unlock(&mutex);
    }

private:
    // Both run with the mutex held: depth and the start times belong to the holder.
    void enter() noexcept
    {
        if (depth++ != 0) return;
        if (probing.load(std::memory_order_relaxed))
            noteStart();
        else
            startCpuNs = -1;
    }
    void leave() noexcept
    {
        if (--depth == 0 && probing.load(std::memory_order_relaxed)) noteEnd();
    }
    void noteStart() noexcept;
    void noteEnd() noexcept;
    [[noreturn]] static void refused(int error);

    static std::atomic<bool> probing;
    pthread_mutex_t mutex;
    int depth = 0;
    long long startCpuNs = -1;
    long long startWallNs = -1;
};

// Module categories 0..6 ("Preamps" ... "Tools"); a blanked stock entry carries 9999.
constexpr int QEL_CATEGORY_TOOLS = 6;
constexpr int QEL_CATEGORY_BLANK = 9999;

// One stock entry: a module kind the engine can make. Allocators return a new
// module bound to the engine, constructed but neither post-constructed nor prepared.
// One module category of the chooser.
struct MODULE_CORE_CATEGORIES {
    MODULE_CORE_CATEGORIES(int categoryId, const wxString& categoryName, int type)
        : id(categoryId), name(categoryName), buttonType(type)
    {
    }
    int id;
    wxString name;
    int buttonType;  // skin type of the category's push button
};

struct MODULE_CORE_INFO {
    using Allocator32 = qelcModuleCore<float, 0>* (*)(qelcGenericNative<float, 0>* engine);
    using Allocator64 = qelcModuleCore<double, 1>* (*)(qelcGenericNative<double, 1>* engine);

    std::string name;
    int category = 0;
    Allocator32 create32 = nullptr;
    Allocator64 create64 = nullptr;
    bool available = true;
};

// Value types of the parameter table.
enum : int { QEL_PARAM_TYPE_INT = 1, QEL_PARAM_TYPE_FLOAT = 2, QEL_PARAM_TYPE_BOOL = 4 };
constexpr int QEL_PARAMETER_COUNT = 512;
constexpr int QEL_MIDI_MAPPABLE_LIMIT = 300;  // ids 0..299 may be mapped
constexpr int QEL_PARAM_CHAIN_INPUT = 202;
constexpr int QEL_PARAM_CHAIN_OUTPUT = 28;

// One record of the engine's parameter table, indexed by program-wide id. The chain
// code reads only the value type; the product engine fills the rest.
struct AUTO_PARAMETER_INFO {
    int valueType = QEL_PARAM_TYPE_FLOAT;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    int automationIndex = -1;  // -1: not automatable
    wxString name;
    wxString shortName;
};

// One entry of the MIDI-mappable parameter list.
struct AUTO_PARAMETER_MAP {
    int moduleIndex = -1;  // chain position; -1 = chain header
    int paramId = 0;
    int midiStatus = -1;  // -1 = not assigned
    int midiData = -1;    // -1 = any
};

class Zed_miscNativeAccess {
public:
    virtual void postCtor(int bank, int program) = 0;
    virtual void getGUISize(int& width, int& height) = 0;
    virtual qelEditorLink* getGUI() = 0;
    virtual void unreferenceGUI() = 0;
    virtual bool paramToCoreDefault(int id, float value) = 0;
    virtual bool paramToCoreDefault(int id, int value) = 0;
    virtual bool paramToCoreDefault(int id, bool value) = 0;
    virtual bool paramFromCoreDefault(int id, float& value) = 0;
    virtual bool paramFromCoreDefault(int id, int& value) = 0;
    virtual bool paramFromCoreDefault(int id, bool& value) = 0;
    virtual qelPanelHandle* getChainHeaderGUI() = 0;
    virtual void setNullPreset() = 0;
    virtual bool hasModuleTweakAbility() = 0;
    virtual bool openModuleTweak(Zed_miscCoreAccess* module) = 0;
    virtual qelControlCallback* getControlCallbacks() = 0;

    // Chain edits.
    virtual int indexOfModuleCore(Zed_miscCoreAccess* module) = 0;
    virtual bool moveModule(int from, int to) = 0;
    virtual void insertModuleLast(int stockIndex) = 0;
    virtual void deleteModule(Zed_miscCoreAccess* module) = 0;
    virtual void replaceModule(Zed_miscCoreAccess* module, int stockIndex) = 0;
    virtual void insertModuleAfter(Zed_miscCoreAccess* module, int stockIndex) = 0;
    virtual void insertModuleBefore(Zed_miscCoreAccess* module, int stockIndex) = 0;
    virtual int getCurrentModuleNumber() = 0;

    virtual bool prepareProcessing() = 0;
    virtual bool unprepareProcessing() = 0;
    // The longest block (frames) the host will pass; announced while no block runs,
    // before prepareProcessing, which sizes the audio buffers for it. Longer blocks
    // are still processed, in pieces of this size.
    virtual void setMaximumBlockSize(int frames) { (void)frames; }
    virtual void enableLimiter(bool on) = 0;
    virtual void setMidiAwareGlobally(bool on) = 0;
    virtual bool isMidiAwareGlobally() = 0;
    // The benchmark run: every module kind measured alone into the performance
    // file (an ini file) and its panel pictured; the chain comes back after.
    virtual void saveSnapshotOfModules() = 0;
    virtual wxString getAboutCopyrights() = 0;
    virtual wxString getAboutCredits() = 0;
    virtual void doSkipProcessing(bool fast, bool fromZero) = 0;
    virtual void dontSkipProcessing() = 0;

    // Catalogue.
    virtual const std::vector<MODULE_CORE_INFO>& getAvailableCores() = 0;
    virtual const std::vector<wxString>& getAvailableCategories() = 0;
    // The splitter kind of the module at position (Zed_miscCoreAccess).
    virtual int isSplitterModule(int position) = 0;
    virtual int getCategoryFromId(const wxString& moduleName) = 0;
    // The engine's lock, the one the audio path takes once per block (not a
    // lock of the editor's): every hold of it holds up the next block.
    virtual qelEngineLock& getCriticalSectionGUI() = 0;

    virtual bool createNewMidiMap(int moduleIndex, int paramId, int midiStatus, int midiData) = 0;
    virtual void dialogMidiMap(wxWindow* parent, int moduleIndex, int paramId) = 0;
    virtual wxString getProductString() = 0;

    // Meters, in dB (the level law's minus infinity for silence).
    virtual float getCurrentDacLevelDb() = 0;
    virtual float getCurrentInputLevelDb() = 0;
    virtual float getCurrentOutputLevelDb() = 0;
    virtual float getCurrentLimiting() = 0;

    virtual bool OnEnableBankSelectionGUI() = 0;
    virtual wxString getHelpFile() = 0;
    virtual void OnOpenAbout(wxWindow* parent) = 0;
    virtual void applyAllOptions() = 0;

    // Programs and banks.
    virtual bool selectBank(int bank) = 0;
    virtual bool loadProgram(int program) = 0;
    virtual int savePresetToBank(const wxString& name, int bank, const wxString& bankName, int program) = 0;
    virtual int clearProgram(bool flag) = 0;
    virtual int getCurrentlySelectedBank() = 0;
    virtual int getCurrentlySelectedPreset() = 0;
    // The chain now running is that program of that bank, restored from elsewhere (the
    // standalone's last run): selects the bank and makes the program current without
    // loading it, when the bank still lists it under that name. False otherwise.
    virtual bool adoptProgram(int bank, int program, const wxString& name) = 0;
    virtual int exportBank() = 0;
    virtual int importBank() = 0;
    virtual int exportProgram(const wxString& path) = 0;
    virtual int importProgram(const wxString& path) = 0;
    virtual void deleteBank(int bank) = 0;
    virtual int newBank() = 0;
    virtual wxString OnGetProgramFileSuffix() = 0;

    // Normalising and limiter.
    virtual void resetNormalizeInput() = 0;
    virtual void doNormalizeInput(bool on) = 0;
    virtual void resetNormalizeOutput() = 0;
    virtual void doNormalizeOutput(bool on) = 0;
    virtual bool isLimiterEnabled() = 0;

    virtual wxString getProgramName() = 0;
    virtual void setProgramName(const wxString& name) = 0;

    // Options file.
    virtual qelTextFile* openOptionsFile(bool forWriting) = 0;
    virtual void closeOptionsFile(qelTextFile* file) = 0;
    virtual void setPrefBool(qelTextFile* file, const wxString& key, bool value) = 0;
    virtual void setPrefBool(const wxString& key, bool value) = 0;
    virtual bool getPrefBool(qelTextFile* file, const wxString& key, bool defaultValue) = 0;
    virtual bool getPrefBool(const wxString& key, bool defaultValue) = 0;
    virtual void setPref(qelTextFile* file, const wxString& key, unsigned value) = 0;
    virtual unsigned getPref(qelTextFile* file, const wxString& key, unsigned defaultValue) = 0;
    virtual void setPref(qelTextFile* file, const wxString& key, const wxString& value) = 0;
    virtual wxString getPref(qelTextFile* file, const wxString& key, const wxString& defaultValue) = 0;

    // Editor.
    virtual qelEditorLink* createGUI(wxWindow* parent) = 0;
    virtual qelPanelHandle* getModuleGUI(int position, qelEditorLink* editor) = 0;
    virtual int getCurrentUnitHeight() = 0;
    virtual bool hasSubModules() = 0;

    // MIDI-mappable parameter list.
    virtual const std::vector<AUTO_PARAMETER_MAP>& getAutoParamList() = 0;
    virtual wxString getAutoParameterName(int entry) = 0;
    virtual float getAutoParameterValue(int id) = 0;
    virtual bool getAutoParamMidiMap(int entry, int& midiStatus, int& midiData) = 0;
    virtual wxString getAutoParamSubModuleName(int entry) = 0;
    virtual int getAutoParamSubModuleNumber(int entry) = 0;

    // Audio, in the host's 32-bit float buffers, for the 32-bit and the 64-bit
    // engine alike. Separate channel buffers (input pointer c null: channel c
    // takes no part), or one interleaved buffer processed in place. At most two channels.
    virtual void processReplacing32bit(float** inputs, float** outputs, int frames) noexcept = 0;
    virtual void processReplacing32bit(float* interleaved, int frames, int channels) noexcept = 0;
    // True on the thread the last blocks came from (until the stream stops).
    virtual bool isAudioThread() const noexcept { return false; }
    // Audio thread, after a block: it took the engine's silent branch with nothing
    // moving (no ramp, fade, switch or skip under way), so that a block of zeros
    // now would come out as silence and change nothing the next blocks hear.
    virtual bool settledInSilence() const noexcept { return false; }
    // Any thread: changes with whatever a thread other than the audio thread
    // starts that the blocks then carry on (settings writes, chain changes,
    // skips, fades, level options).
    virtual unsigned long stirEdition() const noexcept { return 0; }
    // Any thread: a program change is asked for or being loaded on another
    // thread, so that what the settings show now is only part of it.
    virtual bool programChangeUnderway() noexcept { return false; }
    virtual int OnGetMaximumChannels() = 0;
    virtual wxString OnGetVendor() = 0;
    virtual wxString OnGetEffectName() = 0;
    virtual int getAutomatableParameters() = 0;
    virtual float getExternalSampleRate() = 0;
    virtual float getInternalSampleRate() = 0;
    virtual void setExternalSampleRate(float rate) = 0;
    virtual void setChannels(int channels) = 0;
    virtual bool lockToSonar() = 0;
    virtual bool lockToProgression() = 0;

    // Host automation.
    virtual AUTO_PARAMETER_INFO* getAutomatableParameterInfo(int index) = 0;
    virtual int automationToHost(int id, float value) = 0;
    virtual int automationToHost(int id, bool value) = 0;
    virtual int automationToHost(int id, int value) = 0;
    virtual float getHostAutomationFloat_0_1_Now(int index) = 0;
    virtual float getHostAutomationFloat_Now(int index) = 0;
    virtual int setPluginAutomationFloat_0_1(int index, float value) = 0;
    virtual int setPluginAutomationFloat(int index, float value) = 0;
    virtual void beginEditGesture() = 0;
    virtual void endEditGesture() = 0;

    // Program state blob and bank blob; buffers handed out are freed by the caller (delete[]).
    virtual int setPreset(const char* data, int size, bool flag) = 0;
    virtual int getPreset(char** data, int* size) = 0;
    virtual int setBank(const char* data, int size) = 0;
    virtual int getBank(char** data, int* size) = 0;
    virtual void startPresetTimer() = 0;
    virtual bool testPresetTimerTooClose(int milliseconds) = 0;

    // Program names for formats that use character arrays.
    virtual void setProgramName(const char* name) = 0;
    virtual void getProgramName(char* name) = 0;
    virtual int getProgramsInBank() = 0;
    virtual wxString getProgramNameIndexed(int index) = 0;
    virtual int getCurrentProgram() = 0;

    virtual void processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2) = 0;
    virtual void OnStartStream() = 0;
    virtual void OnStopStream() = 0;
    virtual void SayCPU(float load) = 0;
    virtual bool isRunningQualityMode() = 0;
    virtual Zed_miscCoreAccess* findFirstModule(const char* name) = 0;
    // The module at a position of the chain, null outside it (GUI thread, as chain edits).
    virtual Zed_miscCoreAccess* getModuleAt(int position) = 0;
    virtual int findFirstFromStock(const char* name) = 0;
    virtual void filterFrameMenu(wxMenuBar* menuBar) = 0;
    virtual void processCustomMenuCommand(int command) = 0;
    virtual qelPresetManager* getPresetManager() = 0;
    virtual void scheduleFadeWholeChunk(bool fadeIn) = 0;
    virtual void forcefullyRemoveModuleFromStock(const char* name) = 0;

protected:
    ~Zed_miscNativeAccess() = default;
};
