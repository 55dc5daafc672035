// The product engine: the generic engine with the product's options, module
// catalogue, benchmark table, parameter table, host automation, MIDI map and
// program state. QvKxNative_lux is the class every deliverable builds, through
// createOurNativePlug, as the 32-bit (float, 0) or 64-bit (double, 1) engine.
// Its members are defined by job: QvKxNative.cpp (lifetime, benchmark and
// parameter tables), QvKxNativeAutomation.cpp, QvKxNativeMidi.cpp,
// QvKxNativeOptions.cpp, QvKxNativeEditor.cpp, QvKxProgram.cpp, QvKxCatalogue.cpp
// and QvKxAbout.cpp.
#pragma once

#include "primitives/qelAudioPlugin/qelcGenericNative.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class qelFormatWrapper;
class qelTextFile;
class qelPresetManager;

// Product and maker names: the message-box caption and the shared folder's names.
extern const char* const kQvProductName;  // "Quovane LUX"
extern const char* const kQvMakerName;

// Builds the engine the option "qualitymode" asks for in slot 0 of the wrapper's
// table of that precision, runs postCtor(-1, -1) and then makes it current.
void createOurNativePlug(qelFormatWrapper* wrapper);
// Deletes the engines in slot 0 of both tables; no current engine afterwards.
void destroyOurNativePlug(qelFormatWrapper* wrapper);

// Appends the catalogue of the shipped edition to stock, in stock-index order.
void qvRegisterCatalogue(std::vector<MODULE_CORE_INFO>& stock);

// Measured cost of one module kind, in microseconds per sample (-1: not measured).
struct BENCHMARK_STRUCT {
    std::string name;
    double monoCost = -1.0;
    double stereoCost = -1.0;
};

// True while its engine exists: a call posted for later holds it and does nothing
// once the engine is gone (a host may close the engine before the GUI thread idles).
using qelEngineLife = std::shared_ptr<const std::atomic<bool>>;

// A MIDI program change that arrives on the audio thread is handed to this seam,
// which the GUI library fills with a post to the GUI thread (loadProgram there, while
// life holds). Without a poster (the plug-ins) the engine's own program worker loads it.
using qelProgramChangePoster = void (*)(Zed_miscNativeAccess* engine, qelEngineLife life, int program);
void qelSetProgramChangePoster(qelProgramChangePoster poster);

// Asks the user for a file (the file selector of the editor): for saving or for
// loading, with a window title and the one suffix offered. Answers the chosen path,
// empty when cancelled. Filled by the GUI library; without it nothing is chosen.
using qelFileChooser = wxString (*)(bool forSaving, const wxString& title, const wxString& suffix);
void qelSetFileChooser(qelFileChooser chooser);

// Program state blob: a 76-byte header, the MIDI map entries, one section per module.
#pragma pack(push, 1)
struct PRESET_BLOB_HEADER {
    char tag[4];  // "TQ2a", no terminator
    int32le version;  // 10 (10 and 11 read); also the version of every module block
    int32le reserved1;  // 1
    float32le inputLevelDb;
    float32le outputLevelDb;
    int32le mono;  // 2006 when the chain ran in mono; not read
    // The program that plays, in a plug-in's saved state (zeros in a bank's
    // programs, exported programs and older states; the engine reads none of
    // it): its name, zero-terminated UTF-8; then the tag "PRGM", its bank and
    // its number (-1: none of the bank's).
    char programName[32];
    int32le reserved3;  // 1
    char programTag[4];
    int32le programBank;
    int32le programNumber;
    int32le mapCount;
};
struct PRESET_MAP_ENTRY {
    int32le moduleIndex;
    int32le paramId;
    int32le midiStatus;
    int32le midiData;
};
struct PRESET_MODULE_HEADER {
    char name[32];  // zero-terminated catalogue name
    int32le rawSize;
    int32le storedSize;  // block bytes that follow; equal to rawSize
};
#pragma pack(pop)
static_assert(sizeof(PRESET_BLOB_HEADER) == 76, "blob header is a stored format");
static_assert(offsetof(PRESET_BLOB_HEADER, inputLevelDb) == 12 && offsetof(PRESET_BLOB_HEADER, mono) == 20);
static_assert(offsetof(PRESET_BLOB_HEADER, reserved3) == 56 && offsetof(PRESET_BLOB_HEADER, mapCount) == 72);
static_assert(offsetof(PRESET_BLOB_HEADER, programName) == 24 && offsetof(PRESET_BLOB_HEADER, programTag) == 60);
static_assert(sizeof(PRESET_MAP_ENTRY) == 16 && sizeof(PRESET_MODULE_HEADER) == 40);

// Where the parts of a checked blob lie.
struct qelProgramBlobLayout {
    struct Section {
        std::string name;
        int blockOffset;
        int size;
    };
    int version = 0;
    float inputLevelDb = 0.0f;
    float outputLevelDb = 0.0f;
    std::vector<AUTO_PARAMETER_MAP> map;
    std::vector<Section> sections;
};
// Checks a whole blob against its length (overflow-safe) and describes it; false
// for anything but a complete blob of version 10 or 11. The tag is the engine's to check.
bool qelParseProgramBlob(const char* data, int length, qelProgramBlobLayout& layout);

template <typename T, int Q>
class QvKxNative : public qelcGenericNative<T, Q> {
public:
    using Base = qelcGenericNative<T, Q>;
    using Module = qelcModuleCore<T, Q>;

    explicit QvKxNative(qelFormatWrapper* owner);
    ~QvKxNative() override;

    // --- Lifetime ---
    void postCtor(int bank, int program) override;
    virtual void OnPostCtor() {}
    virtual void LoadModuleCoreCategories() {}
    virtual void LoadModuleCoreList() {}
    // The four characters that open the program data, and whether data starts with
    // a tag this edition reads.
    virtual const char* getEditionFileformatTag() = 0;
    virtual bool isAcceptableEditionFileformatTag(const char* data) = 0;
    bool OnHasSubModules() override { return true; }
    qelControlCallback* getControlCallbacks() override;
    const std::vector<MODULE_CORE_CATEGORIES>& getModuleCategories() const noexcept { return moduleCategories; }
    // Appends a category (also to the generic engine's name list).
    void addModuleCategory(const MODULE_CORE_CATEGORIES& category);

    // --- Editor, tweak window, help ---
    // Builds the editor once (OnCreateGUI) and answers it; later calls answer the same one.
    qelEditorLink* createGUI(wxWindow* parent) override;
    virtual qelEditorLink* OnCreateGUI(wxWindow* parent);
    virtual void OnDestroyGUI();
    virtual void OnRefreshGUI();
    qelPanelHandle* getChainHeaderGUI() override;
    bool hasModuleTweakAbility() override { return true; }
    // One tweak window at a time: a request while one is open opens nothing.
    bool openModuleTweak(Zed_miscCoreAccess* module) override;
    bool isTweakWindowOpen() const noexcept { return tweakWindowOpen; }
    wxString getHelpFile() override { return wxT("userguide.pdf"); }

    // --- Options ---
    qelTextFile* openOptionsFile(bool forWriting) override;
    void closeOptionsFile(qelTextFile* file) override;
    void setPrefBool(qelTextFile* file, const wxString& key, bool value) override;
    void setPrefBool(const wxString& key, bool value) override;
    bool getPrefBool(qelTextFile* file, const wxString& key, bool defaultValue) override;
    bool getPrefBool(const wxString& key, bool defaultValue) override;
    void setPref(qelTextFile* file, const wxString& key, unsigned value) override;
    unsigned getPref(qelTextFile* file, const wxString& key, unsigned defaultValue) override;
    void setPref(qelTextFile* file, const wxString& key, const wxString& value) override;
    wxString getPref(qelTextFile* file, const wxString& key, const wxString& defaultValue) override;
    void applyAllOptions() override;
    int getCurrentUnitHeight() override { return currentUnitHeight; }
    void getGUISize(int& width, int& height) override;
    bool isAutomationEnabled() const noexcept { return automationEnabled; }
    int getUnitHeightOption() const noexcept { return unitHeightOption; }

    // --- Benchmark ---
    void LoadBenchmarkFile();
    const std::vector<BENCHMARK_STRUCT>& getBenchmarks() const noexcept { return benchmarks; }
    // Estimated load of the chain in percent; false (nothing logged) when a module
    // kind has no measurement.
    bool estimateChainLoad(float& percent);
    // The benchmark run: every module kind alone in the chain, measured into the
    // performance file, its panel pictured; the user's chain comes back after.
    void saveSnapshotOfModules() override;

    // --- Parameter table ---
    void resetParamTypeInfo();
    void resetParamTypeAutomatable(int id);
    int getAutomatableParameters() override { return static_cast<int>(automatable.size()); }
    AUTO_PARAMETER_INFO* getAutomatableParameterInfo(int hostIndex) override;
    wxString getAutoParameterName(int entry) override;
    // Long name of the id at a host index ("" outside the list).
    wxString getAutomatableParameterName(int hostIndex);
    float getAutoParameterValue(int) override { return 0.0f; }
    virtual float OnGetAutoParameterValue(int) { return 0.0f; }
    // Last value host automation wrote for an id (starts as the id's minimum when
    // automatable, -2000000 otherwise).
    float getParameterCache(int id) const { return parameterCache[static_cast<size_t>(id)].load(); }
    int getAutomatableId(int hostIndex) const { return automatable[static_cast<size_t>(hostIndex)]; }

    // --- Host automation ---
    // While audio runs, a write (and a MIDI message from another thread) is
    // queued for the audio thread and answers true once taken for the chain;
    // see OnApplyQueuedWrites.
    int automationToHost(int id, float value) override;
    int automationToHost(int id, bool value) override;
    int automationToHost(int id, int value) override;
    void beginEditGesture() override;
    void endEditGesture() override;
    int setPluginAutomationFloat_0_1(int hostIndex, float value) override;
    int setPluginAutomationFloat(int hostIndex, float value) override;
    float getHostAutomationFloat_0_1_Now(int hostIndex) override;
    float getHostAutomationFloat_Now(int hostIndex) override;
    // The chain header's levels: an integer or boolean write sets the level to 0 dB.
    using Base::paramToCoreDefault;
    bool paramToCoreDefault(int id, int value) override;
    bool paramToCoreDefault(int id, bool value) override;

    // --- MIDI ---
    void processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2) override;
    // The dispatch under the engine's lock (a program change loads after it is
    // released); answers whether the message was taken.
    bool dispatchMidiMessage(unsigned char status, unsigned char data1, unsigned char data2);
    void OnProcessMidiMessage(unsigned char status, unsigned char data1, unsigned char data2) override;
    // Maps an entry (appended when the pair is not in the list). A status keeps only
    // its message type, so a mapping learned on any channel answers every channel.
    bool createNewMidiMap(int moduleIndex, int paramId, int midiStatus, int midiData) override;
    wxString getAutoParamSubModuleName(int entry) override;
    // While set, every MIDI message goes to the learner and nowhere else; it answers
    // whether it took the message. Set by the MIDI-map dialog for its lifetime.
    using MidiLearner = bool (*)(void* dialog, unsigned char status, unsigned char data1, unsigned char data2);
    void setMidiLearner(MidiLearner learner, void* dialog);
    // Runs the MIDI-map dialog modally (through the GUI library's factory); while it
    // is open every MIDI message goes to it.
    void dialogMidiMap(wxWindow* parent, int moduleIndex, int paramId) override;
    // Adds the chain header's entries (ids 28 and 202) to the map when missing.
    void addChainHeaderEntries();

    // --- Program state blob ---
    int OnGetPreset(char** data, int* length, bool skipProcessing) override;
    // Refuses (false) a blob that is not whole and readable before anything changes.
    int OnSetPreset(const char* data, int length, bool fromBank) override;
    void setNullPreset() override { OnSetPreset(nullptr, 0, true); }

    // --- Host program interface ---
    int setPreset(const char* data, int size, bool fromBank) override;
    int getBank(char** data, int* size) override;
    int setBank(const char* data, int size) override;
    void startPresetTimer() override;
    bool testPresetTimerTooClose(int milliseconds) override;
    void setProgramName(const char* name) override;
    // Copies at most 24 bytes with the terminating zero (the hosts' program-name buffer).
    void getProgramName(char* name) override;
    int getProgramsInBank() override;
    wxString getProgramNameIndexed(int id) override;
    int getCurrentProgram() override;

    // --- Programs ---
    // False, changing nothing, for an id the current bank holds no program for.
    bool loadProgram(int id) override;
    bool programChangeUnderway() noexcept override
    {
        if (pendingProgram.load() >= 0) return true;
        std::unique_lock<std::recursive_mutex> idle(programLoad, std::try_to_lock);
        return !idle.owns_lock();
    }
    int clearProgram(bool chainOnly) override;
    int getCurrentlySelectedPreset() override { return programBank[1]; }
    wxString getProgramName() override
    {
        std::lock_guard<std::mutex> guard(programNameGuard);
        return programName;
    }
    void setProgramName(const wxString& name) override
    {
        std::lock_guard<std::mutex> guard(programNameGuard);
        programName = name;
    }
    // Front ends: ask for a file, then the path-taking cores below.
    int exportProgram(const wxString& suffix) override;
    int importProgram(const wxString& suffix) override;
    // Writes the current program of the current bank as an exported program file
    // (the extension becomes the program suffix); false with a message on failure.
    bool exportProgramToPath(const wxString& path);
    // Saves an exported program file into the current bank under targetId (-1: the
    // first free id); the program id, or -1 with a message for a damaged file.
    int importProgramFromPath(const wxString& path, int targetId);
    // Both refill the chain header's lists (posted to the GUI thread).
    virtual void OnLoadBank();
    virtual void OnLoadProgram();

    // --- Banks ---
    bool OnEnableBankSelectionGUI() override { return true; }
    bool selectBank(int bank) override;
    bool adoptProgram(int bank, int program, const wxString& name) override;
    int savePresetToBank(const wxString& bankName, int bank, const wxString& programName, int program) override;
    int getCurrentlySelectedBank() override { return programBank[0]; }
    int exportBank() override;
    int importBank() override;
    bool exportBankToPath(const wxString& path);
    bool importBankFromPath(const wxString& path);
    void deleteBank(int bank) override;
    int newBank() override;
    qelPresetManager* getPresetManager() override { return presetManager; }

    // --- About window ---
    wxString getAboutCopyrights() override;
    wxString getAboutCredits() override;
    // Opens the about window through the GUI's seam and returns at once.
    void OnOpenAbout(wxWindow* parent) override;
    // Its lines, in order: product, build date, toolkit, DSP precision, notices, credits.
    wxArrayString aboutLines();

protected:
    // Answers the id's record or null outside 0..511.
    AUTO_PARAMETER_INFO* recordOf(int id);
    // The owner that takes id's automation, with id's record and host index; null
    // when id is not automatable (logged) or there is no owner.
    qelFormatWrapper* automationOwner(int id, const AUTO_PARAMETER_INFO*& record, int& hostIndex);
    // What every automationToHost overload does: nothing while automation is
    // off (true); false for an id with no owner; else the value logged, for a
    // dragged control (a float or integer knob; a switch is one click) the
    // host's edit gesture begun if none is open, and send(owner, host index,
    // record) called.
    template <typename Send>
    int sendAutomation(int id, double value, bool dragged, Send send);
    bool automationActive() const noexcept { return isAutomationFeatureAvailableNow() && automationEnabled; }
    static bool isAutomationFeatureAvailableNow();
    // Offers a value to the chain in order; answers the first module that took it.
    // onlyTakers passes over the modules whose table does not hold the id
    // without offering it (a refusal takes the module's lock).
    Module* offerToChain(int id, int type, float asFloat, int asInt, bool asBool, bool onlyTakers = false);
    // Asks the chain in order for id's value of type; true with the first answer.
    bool askChain(int id, int type, float& asFloat, int& asInt, bool& asBool);
    // The parameter id of host index h, or -1 (logged) when h is out of range.
    int automatedId(int hostIndex);
    // Host automation of one parameter, normalised 0..1 or in the parameter's own range.
    int applyHostAutomation(int hostIndex, float value, bool normalised);
    void refreshChainHeader();
    // The bank selected when start-up asks for the default.
    int firstAvailableBank();
    // Module hooks, program change, mapped parameters (the caller holds the lock).
    // A program change to load once the lock is released is left in *program.
    bool routeMidiMessage(unsigned char status, unsigned char data1, unsigned char data2, int* program);
    void startLogging();

    // --- Writes queued for the audio thread ---
    // While audio runs, host automation and MIDI messages from other threads
    // never take the engine's lock, so a writer that is preempted can never hold
    // up a block: a parameter keeps the latest value written to it (a later write
    // replaces it; nothing overflows), a MIDI message goes into a fixed ring, and
    // the audio thread applies both at the start of the blocks that follow (a
    // burst spread over them) under the lock it holds then. The parameter cache is updated at once; reads of the chain
    // (getParameter, the program blob) and chain edits apply what is queued
    // first; a program or state load drops it. No allocation on either side.
    void OnApplyQueuedWrites() noexcept override { applyQueuedWrites(std::numeric_limits<int>::max()); }
    // The blocks apply one queued parameter and one MIDI message per
    // kQueuedWriteSpacing of audio they play: a burst of writes is spread over
    // the blocks that follow, a few tens of microseconds of audio apart.
    void OnApplyQueuedWritesForBlock(int frames) noexcept override;
    void OnDropQueuedWrites() noexcept override;
    // Applies at most most parameters and most MIDI messages, parameters from
    // where the last call stopped so that none waits behind the others; answers
    // the larger of the two counts applied.
    int applyQueuedWrites(int most) noexcept;
    static constexpr double kQueuedWriteSpacing = 20e-6;  // seconds of audio
    double queueRoom = 0.0;                               // writes the blocks have earned (audio thread)
    // True when writes from this thread are queued now (audio runs, this is the
    // audio thread, or twins of the chain's modules are being prepared).
    bool queuesWrites() const noexcept
    {
        return this->isAudioThread() || this->audioRunning() || this->preparingTwins();
    }
    void queueParameter(int id, float value, bool on) noexcept;
    // False when the ring is full (the caller then routes the message itself).
    bool queueMidiMessage(unsigned char status, unsigned char data1, unsigned char data2);
    // Offers id's value to the chain (the caller holds the lock).
    Module* applyParameter(int id, float value, bool on, bool onlyTakers = false);
    struct QueuedParameter {
        std::atomic<float> value{0.0f};  // in the parameter's own range
        std::atomic<bool> on{false};     // the switch form
    };
    static constexpr int kQueueWords = (QEL_PARAMETER_COUNT + 63) / 64;
    static constexpr unsigned kMidiQueueLength = 1024;
    std::unique_ptr<QueuedParameter[]> queuedParameters{new QueuedParameter[QEL_PARAMETER_COUNT]};
    std::atomic<uint64_t> queuedIds[kQueueWords];  // a bit per id waiting to be applied
    std::atomic<bool> anyQueued{false};            // set after a bit: false means the words need no look
    int queueCursor = 0;                           // the id the next application starts from (under the lock)
    uint32_t midiQueue[kMidiQueueLength] = {};     // status | data1 << 8 | data2 << 16
    std::atomic<unsigned> midiQueueWrite{0};       // advanced by senders under midiQueueGuard
    std::atomic<unsigned> midiQueueRead{0};        // advanced under the engine's lock
    std::mutex midiQueueGuard;                     // senders only: a leaf, never taken by the audio thread
    // Set to false first thing in the destructor (GUI thread).
    std::shared_ptr<std::atomic<bool>> life = std::make_shared<std::atomic<bool>>(true);
    // The program worker loads the latest MIDI program change that came on the
    // audio thread without a poster. Stopped first by the most derived destructor.
    void programWorkerLoop();
    void stopProgramWorker();
    // Loads a program a MIDI program change asked for and tells the format
    // wrapper which program now plays (not on the audio thread).
    void loadMidiProgram(int program);

    class ControlCallback final : public qelControlCallback {
    public:
        explicit ControlCallback(QvKxNative* owner) : engine(owner) {}
        void OncbOnMouseLeftClickDown() override { engine->beginEditGesture(); }
        void OncbOnMouseLeftClickUp() override { engine->endEditGesture(); }
        void OncbOnMouseMove() override {}

    private:
        QvKxNative* engine;
    };

    // Read by parameter calls on any host thread while the options apply.
    std::atomic<bool> automationEnabled{false};
    bool tweakWindowOpen = false;
    int unitHeightOption = 2;
    int currentUnitHeight = 0;
    int currentAutomatableParameter = -1;
    std::vector<int> automatable;
    std::unique_ptr<std::atomic<float>[]> parameterCache{new std::atomic<float>[QEL_PARAMETER_COUNT]};
    // Whether an id's cache holds a host position (a normalised write) rather than a value in its unit.
    std::unique_ptr<std::atomic<bool>[]> cacheIsPosition{new std::atomic<bool>[QEL_PARAMETER_COUNT]()};
    std::vector<MODULE_CORE_CATEGORIES> moduleCategories;
    std::vector<BENCHMARK_STRUCT> benchmarks;
    std::atomic<MidiLearner> midiLearner{nullptr};  // set under the lock, read by senders without it
    void* midiLearnerDialog = nullptr;
    ControlCallback* controlCallback = nullptr;
    // Current bank id, current program id: a deferred program change sets them on the
    // program worker while the host asks for them on its own threads.
    std::atomic<int> programBank[2] = {-1, -1};
    // The current program's name: the program worker sets it while a host reads
    // it on its own threads. programNameGuard is a leaf of the engine's lock
    // order (qelcGenericNative.h), as midiQueueGuard is: nothing is taken under it.
    wxString programName;
    mutable std::mutex programNameGuard;
    qelPresetManager* presetManager = nullptr;
    int64_t presetTimerStart = 0;  // milliseconds of the system clock
    std::recursive_mutex programLoad;  // one program load at a time (host, worker, GUI)
    std::atomic<int> pendingProgram{-1};  // set on the audio thread; -1: none
    std::mutex programWorkerMutex;
    std::condition_variable programWake;
    bool programWorkerStopping = false;  // under programWorkerMutex
    std::thread programWorker;
};

// The shipped engine: categories, catalogue, names and the program-data tag.
template <typename T, int Q>
class QvKxNative_lux : public QvKxNative<T, Q> {
public:
    explicit QvKxNative_lux(qelFormatWrapper* owner);
    ~QvKxNative_lux() override;

    void LoadModuleCoreCategories() override;
    void LoadModuleCoreList() override;
    const char* getEditionFileformatTag() override { return "TQ2a"; }
    bool isAcceptableEditionFileformatTag(const char* data) override;
    wxString OnGetProgramFileSuffix() override { return wxT("QvKxprogram"); }
    wxString OnGetVendor() override;
    wxString OnGetEffectName() override;
};

extern template class QvKxNative<float, 0>;
extern template class QvKxNative<double, 1>;
extern template class QvKxNative_lux<float, 0>;
extern template class QvKxNative_lux<double, 1>;
