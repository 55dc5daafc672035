// The generic engine: the module chain, the audio path (skip counter, ramps,
// fades, anti-denormal noise, meters, levels, normalising, limiter, splitter
// streams, four-times oversampling in the 64-bit engine), preparation and the
// MIDI-mappable parameter list upkeep. The product engine derives from it and
// fills the catalogue, program state, banks, automation, MIDI map and options
// through the virtual operations it overrides.
#pragma once

#include "primitives/qelFilter/qelSmooth.h"
#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelAudioPlugin/but8pole025.h"
#include "primitives/qelAudioPlugin/qelRate4Polyphase.h"
#include "primitives/qelAudioPlugin/qelcRoadPasses.h"
#include "primitives/qelAudioPlugin/qelcModuleCore.h"
#include "primitives/qelBase/qelSampleRates.h"
#include "primitives/qelBase/qelScopedCount.h"
#include "primitives/qelBase/qelTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class qelFormatWrapper;

// One processing stream: up to two channels of one block.
template <typename T>
struct INTERNAL_STREAM_INFO {
    int sampleCount = 0;
    qelSafeStorage<T> channel[2];
    int channelCount = 0;
};

// The largest sample a module's block may hold (linear, 1 is full scale; +60
// dBFS): a block over it, or not finite, is replaced by zeros and the module
// prepared again. The loudest module of the factory programs peaks near 1.8
// with a full-scale sine in, the loudest model at its high-gain setting near 90
// with +20 dBFS in; a record no circuit can have gives millions.
constexpr double kQelModuleOutputCeiling = 1000.0;
// The rate an engine running at current takes when a host asks for rate: a
// finite positive rate held to the range, any other (0, negative, NaN,
// infinite) refused, current staying.
float qelHeldSampleRate(float rate, float current) noexcept;

// The threads on which a program load settles its new modules: at most `threads`,
// started at `niceness` above the loading thread's priority (0: the loading thread
// works among them).
struct qelSettleWorkers {
    unsigned threads = 1;
    int niceness = 0;
};
// One thread per processor at the loader's priority. Fewer threads, niced, measured
// no kinder to a neighbouring JACK client (bench_standalone_jackNeighbour).
qelSettleWorkers qelDefaultSettleWorkers() noexcept;
// What every engine settles on from now on (a measurement compares them side by side).
void qelSetSettleWorkers(const qelSettleWorkers& workers) noexcept;
qelSettleWorkers qelGetSettleWorkers() noexcept;

template <typename T, int Q>
class qelcGenericNative : public Zed_miscNativeAccess {
public:
    using Module = qelcModuleCore<T, Q>;
    using ModuleVector = std::vector<Module*>;
    using ParamMap = std::vector<AUTO_PARAMETER_MAP>;

    static constexpr float kLimiterThreshold = 0.75f;

    explicit qelcGenericNative(qelFormatWrapper* owner);
    virtual ~qelcGenericNative();
    qelcGenericNative(const qelcGenericNative&) = delete;
    qelcGenericNative& operator=(const qelcGenericNative&) = delete;

    // --- Zed_miscNativeAccess: chain, audio path, preparation, levels (this engine) ---
    qelEditorLink* getGUI() override { return editor; }
    void unreferenceGUI() override { setEditor(nullptr); }
    bool paramToCoreDefault(int id, float value) override;
    bool paramToCoreDefault(int id, int value) override;
    bool paramToCoreDefault(int id, bool value) override;
    bool paramFromCoreDefault(int id, float& value) override;
    bool paramFromCoreDefault(int id, int& value) override;
    bool paramFromCoreDefault(int id, bool& value) override;
    int indexOfModuleCore(Zed_miscCoreAccess* module) override;
    bool moveModule(int from, int to) override;
    void insertModuleLast(int stockIndex) override;
    void deleteModule(Zed_miscCoreAccess* module) override;
    void replaceModule(Zed_miscCoreAccess* module, int stockIndex) override;
    void insertModuleAfter(Zed_miscCoreAccess* module, int stockIndex) override;
    void insertModuleBefore(Zed_miscCoreAccess* module, int stockIndex) override;
    int getCurrentModuleNumber() override { return static_cast<int>(modules.size()); }
    bool prepareProcessing() override;
    bool unprepareProcessing() override;
    void enableLimiter(bool on) override { limiterOn.store(on); }
    void doSkipProcessing(bool fast, bool fromZero) override;
    void dontSkipProcessing() override;
    const std::vector<MODULE_CORE_INFO>& getAvailableCores() override { return stock; }
    const std::vector<wxString>& getAvailableCategories() override { return categories; }
    int isSplitterModule(int position) override;
    int getCategoryFromId(const wxString& moduleName) override;
    qelEngineLock& getCriticalSectionGUI() override { return lock; }
    float getCurrentDacLevelDb() override;
    float getCurrentInputLevelDb() override;
    float getCurrentOutputLevelDb() override;
    float getCurrentLimiting() override;
    void resetNormalizeInput() override { inputPeakHold.store(0); }
    void doNormalizeInput(bool on) override { normalizeInputOn.store(on); }
    void resetNormalizeOutput() override { outputPeakHold.store(0); }
    void doNormalizeOutput(bool on) override { normalizeOutputOn.store(on); }
    bool isLimiterEnabled() override { return limiterOn.load(); }
    qelPanelHandle* getModuleGUI(int position, qelEditorLink* editor) override;
    bool hasSubModules() override { return OnHasSubModules(); }
    const std::vector<AUTO_PARAMETER_MAP>& getAutoParamList() override { return paramMap; }
    // audio thread: one take of the engine's lock per block (per piece of a block
    // longer than the announced maximum); nothing allocates.
    void processReplacing32bit(float** inputs, float** outputs, int frames) noexcept override;
    void processReplacing32bit(float* interleaved, int frames, int channels) noexcept override;
    void setMaximumBlockSize(int frames) override;
    int OnGetMaximumChannels() override { return 2; }
    float getExternalSampleRate() override { return externalSampleRate.load(); }
    float getInternalSampleRate() override;
    // A rate outside the ones a host can run (qelHeldSampleRate) is logged and held.
    void setExternalSampleRate(float rate) override;
    void setChannels(int channels) override;
    bool lockToSonar() override { return false; }
    bool lockToProgression() override { return false; }
    // Both forget the audio thread, so the next block records it again.
    void OnStartStream() override;
    void OnStopStream() override;
    void SayCPU(float load) override;
    bool isRunningQualityMode() override { return Q == 1; }
    Zed_miscCoreAccess* findFirstModule(const char* name) override;
    Zed_miscCoreAccess* getModuleAt(int position) override;
    int findFirstFromStock(const char* name) override;
    void scheduleFadeWholeChunk(bool fadeIn) override;
    void forcefullyRemoveModuleFromStock(const char* name) override;

    // --- Zed_miscNativeAccess: filled by the product engine (defaults here) ---
    void postCtor(int, int) override {}
    void getGUISize(int& width, int& height) override { width = height = 0; }
    qelPanelHandle* getChainHeaderGUI() override { return nullptr; }
    void setNullPreset() override {}
    bool hasModuleTweakAbility() override { return false; }
    bool openModuleTweak(Zed_miscCoreAccess* module) override { return qelOpenTweakDialog(module, this); }
    qelControlCallback* getControlCallbacks() override { return nullptr; }
    void setMidiAwareGlobally(bool on) override { midiAware.store(on); }
    bool isMidiAwareGlobally() override { return midiAware.load(); }
    void saveSnapshotOfModules() override {}
    wxString getAboutCopyrights() override { return wxString(); }
    wxString getAboutCredits() override { return wxString(); }
    bool createNewMidiMap(int, int, int, int) override { return false; }
    void dialogMidiMap(wxWindow*, int, int) override {}
    wxString getProductString() override { return OnGetVendor() + wxT(" ") + OnGetEffectName(); }
    bool OnEnableBankSelectionGUI() override { return false; }
    wxString getHelpFile() override { return wxString(); }
    void OnOpenAbout(wxWindow*) override {}
    void applyAllOptions() override {}
    bool selectBank(int) override { return false; }
    bool loadProgram(int) override { return false; }
    int savePresetToBank(const wxString&, int, const wxString&, int) override { return -1; }
    int clearProgram(bool) override { return 0; }
    int getCurrentlySelectedBank() override { return -1; }
    int getCurrentlySelectedPreset() override { return -1; }
    bool adoptProgram(int, int, const wxString&) override { return false; }
    int exportBank() override { return 0; }
    int importBank() override { return 0; }
    int exportProgram(const wxString&) override { return 0; }
    int importProgram(const wxString&) override { return -1; }
    void deleteBank(int) override {}
    int newBank() override { return -1; }
    wxString OnGetProgramFileSuffix() override { return wxString(); }
    wxString getProgramName() override { return wxString(); }
    void setProgramName(const wxString&) override {}
    qelTextFile* openOptionsFile(bool) override { return nullptr; }
    void closeOptionsFile(qelTextFile*) override {}
    void setPrefBool(qelTextFile*, const wxString&, bool) override {}
    void setPrefBool(const wxString&, bool) override {}
    bool getPrefBool(qelTextFile*, const wxString&, bool defaultValue) override { return defaultValue; }
    bool getPrefBool(const wxString&, bool defaultValue) override { return defaultValue; }
    void setPref(qelTextFile*, const wxString&, unsigned) override {}
    unsigned getPref(qelTextFile*, const wxString&, unsigned defaultValue) override { return defaultValue; }
    void setPref(qelTextFile*, const wxString&, const wxString&) override {}
    wxString getPref(qelTextFile*, const wxString&, const wxString& defaultValue) override { return defaultValue; }
    qelEditorLink* createGUI(wxWindow*) override { return editor; }
    int getCurrentUnitHeight() override { return 0; }
    wxString getAutoParameterName(int) override { return wxString(); }
    float getAutoParameterValue(int) override { return 0.0f; }
    bool getAutoParamMidiMap(int entry, int& midiStatus, int& midiData) override;
    wxString getAutoParamSubModuleName(int entry) override;
    int getAutoParamSubModuleNumber(int entry) override;
    wxString OnGetVendor() override { return wxString(); }
    wxString OnGetEffectName() override { return wxString(); }
    int getAutomatableParameters() override { return 0; }
    AUTO_PARAMETER_INFO* getAutomatableParameterInfo(int) override { return nullptr; }
    int automationToHost(int, float) override { return 0; }
    int automationToHost(int, bool) override { return 0; }
    int automationToHost(int, int) override { return 0; }
    float getHostAutomationFloat_0_1_Now(int) override { return 0.0f; }
    float getHostAutomationFloat_Now(int) override { return 0.0f; }
    int setPluginAutomationFloat_0_1(int, float) override { return 0; }
    int setPluginAutomationFloat(int, float) override { return 0; }
    void beginEditGesture() override {}
    void endEditGesture() override {}
    // Program state: the skip and thread handling around the product engine's hooks.
    int setPreset(const char* data, int size, bool flag) override;
    int getPreset(char** data, int* size) override;
    int setBank(const char*, int) override { return 0; }
    int getBank(char** data, int* size) override;
    void startPresetTimer() override {}
    bool testPresetTimerTooClose(int) override { return false; }
    void setProgramName(const char*) override {}
    void getProgramName(char* name) override;
    int getProgramsInBank() override { return 0; }
    wxString getProgramNameIndexed(int) override { return wxString(); }
    int getCurrentProgram() override { return 0; }
    void processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2) override;
    void filterFrameMenu(wxMenuBar*) override {}
    void processCustomMenuCommand(int) override {}
    qelPresetManager* getPresetManager() override { return nullptr; }

    // --- Engine operations outside the interface ---
    // Program state writer and reader (the product engine's blob); buffers from
    // new[], freed by the caller.
    virtual int OnGetPreset(char** data, int* length, bool flag);
    virtual int OnSetPreset(const char* data, int length, bool flag);
    // Offers an incoming MIDI message to every module of the chain.
    virtual void OnProcessMidiMessage(unsigned char status, unsigned char data1, unsigned char data2);
    // Processes the engine's buffers in place (n internal samples); always true.
    // Runs with the engine's lock held by the block entry. audio thread
    virtual bool OnProcessInPlace(int samples) noexcept;
    // Applies what other threads queued for the chain (parameter writes, MIDI
    // messages) so that they never hold the engine's lock themselves. Runs at the
    // start of every block, under the lock the block holds (audio thread), and
    // wherever the chain is read or edited; the caller holds the lock.
    virtual void OnApplyQueuedWrites() noexcept {}
    // The same at the start of a block of frames (host rate): what is applied
    // may be limited to what the block's length leaves room for, the rest
    // waiting for the next blocks, so that a short block never carries a
    // whole burst of writes. audio thread
    virtual void OnApplyQueuedWritesForBlock(int frames) noexcept
    {
        (void)frames;
        OnApplyQueuedWrites();
    }
    // The caller holds the lock: queued writes made before a chain is built anew
    // (a program or state load) are dropped, the new chain's settings stand.
    virtual void OnDropQueuedWrites() noexcept {}
    virtual bool OnPrepareProcessing();
    virtual bool OnUnprepareProcessing();
    virtual bool OnHasSubModules() { return false; }
    // Four-times rate change around the chain (64-bit engine); identity in the 32-bit engine.
    int upsampleInternalData(int samples) noexcept;
    int downsampleInternalData(int samples) noexcept;

    void setChainHeaderLevelDb(T dB, bool input, bool refresh);
    T getChainHeaderLevelDb(bool input);

    Module* createNewModule(int stockIndex, bool requestWanted);
    Module* createNewModule(const char* name);
    void injectModuleCoreInList(Module* module, ModuleVector& vector, int position, ParamMap& list);
    // The removal operations destroy what they take out of the chain, or, given a
    // vector, move it there for the caller to dispose of once the lock is released.
    void rejectModuleCoreFromList(ModuleVector& vector, int& position, ParamMap& list,
                                  ModuleVector* removed = nullptr);
    void deleteCurrentModules(ParamMap& list, ModuleVector& vector, ModuleVector* removed = nullptr);
    // Takes down modules that have left the chain (call without the lock).
    void disposeModule(Module* module);
    void disposeModules(ModuleVector& removed);
    // Disposals asked by another thread while a panel is being built wait here
    // until the build is over (the build holds panelBuild, not the engine's lock).
    void disposeDeferredModules();
    // A new module from the stock, prepared outside the chain (call without the lock).
    Module* makeReadyModule(int stockIndex, bool requestWanted);
    // Settles modules prepared outside the chain, side by side on the threads
    // qelGetSettleWorkers gives (call without the lock).
    static void settleTogether(const ModuleVector& fresh);
    // The default cabinet the last of chain[0, end) that prefers one names (empty: none).
    static wxString cabinetPreferredBefore(const ModuleVector& chain, size_t end);

    void enumerateParamMap(ParamMap& list, ModuleVector& vector, int index);
    void insertModuleParamMap(ParamMap& list, ModuleVector& vector, int index);
    void moveParamMap(ParamMap& list, ModuleVector& vector, int from, int to);
    void clearParamMap(ParamMap& list, ModuleVector& vector, int index);
    void verifyParamMap(ParamMap& list, ModuleVector& vector);
    // True when the module at position (-1: chain header) answers a read of id with its table type.
    bool isParamMappable(ModuleVector& vector, int position, int id);

    // The editor link, set by the product engine's editor creation and cleared on destruction.
    void setEditor(qelEditorLink* link);
    qelFormatWrapper* getOwner() const noexcept { return owner; }
    ModuleVector& getModules() noexcept { return modules; }
    ParamMap& getParamMap() noexcept { return paramMap; }
    std::vector<MODULE_CORE_INFO>& getStock() noexcept { return stock; }
    std::vector<wxString>& getCategories() noexcept { return categories; }
    // The parameter table record of an id (0..511).
    AUTO_PARAMETER_INFO& getParameterInfo(int id) { return parameterInfo[id]; }
    int getSkipCount() const noexcept { return skipCounter.load(); }
    // Changes holding the sound out: waiting for its fade-out, or skipping the chain.
    bool changeHoldsSound() const noexcept { return skipCounter.load() > 0 || changeFadeWanted.load() > 0; }
    int getBlockChannels() const noexcept { return blockChannels.load(); }
    bool isAudioThread() const noexcept override { return audioThreadId.load() == std::this_thread::get_id(); }
    bool settledInSilence() const noexcept override { return settledBlock.load(std::memory_order_relaxed); }
    unsigned long stirEdition() const noexcept override;
    // The longest a module prepared outside the chain runs on silence before it
    // first sounds, in seconds of its audio (a module's own bound may be shorter).
    void setSettleLimitSeconds(double seconds) noexcept { settleLimitSeconds.store(seconds); }
    double getSettleLimitSeconds() const noexcept { return settleLimitSeconds.load(); }
    bool isChainMono() const noexcept { return chainMono; }
    void setChainMono(bool on)
    {
        std::lock_guard<qelEngineLock> guard(lock);
        chainMono = on;
    }
    // Any thread, the audio thread included: a module asked for a reset; the
    // reset worker swaps in a freshly prepared twin (within about 100 ms).
    void wakeResetWorker() noexcept;
    // True while twins of chain modules are prepared outside the lock (a stream
    // start, a change of rate, a reset), or while the chain's settings are copied
    // in pieces (copyChainSettings): writes queued meanwhile are held back from
    // the blocks and reach the chain (the twins, once they are in it) afterwards.
    bool preparingTwins() const noexcept { return twinsPreparing.load() > 0; }
    // Counts what may change the settings a program state holds: every write to a
    // chain module's settings (modules note their own) and every module leaving a
    // chain. Any thread, allocation-free.
    void noteSettingsWrite() noexcept { settingsEdition.fetch_add(1, std::memory_order_relaxed); }
    // Copies every chain module's settings in short holds of the engine's lock,
    // one module a hold, with queued writes held back meanwhile: what the copy
    // gives is the chain as it stood at the first hold. atFirstHold(modules) runs
    // in that hold (after the queued writes are applied), copy(module, i) in the
    // hold of module i. A write or a chain change seen between the holds starts
    // the copy again; after a few such starts it is made in one hold. Call
    // without the lock (with it held, one hold it is).
    template <typename AtFirstHold, typename Copy>
    void copyChainSettings(AtFirstHold atFirstHold, Copy copy);

private:
    std::atomic<double> settleLimitSeconds{4.0};
    std::atomic<int> twinsPreparing{0};
    std::atomic<unsigned long> settingsEdition{0};

protected:
    // Steps after the input copy: rate change, skip, ramps, fades, noise, the chain.
    // inputFinite: the copy found every input sample finite already.
    void runBlock(int frames, bool inputFinite) noexcept;
    // Sizes every audio buffer for the announced maximum block (outside the audio thread).
    void sizeBuffers();
    // Host frames one piece of a block may hold.
    int pieceFrames() const noexcept { return preparedFrames; }
    void rearmRamps() noexcept;
    void applyChunkFade(bool fadeIn, int n) noexcept;
    // The fade-out ahead of a change that silences the chain (audio thread): the
    // arrival of a block is noted; while a change waits, the output ramps to zero
    // over kChangeFadeSeconds and then stays silent until the change raises the skip
    // counter. heldSilentForChange answers true for a block that stays silent.
    void noteBlockArrival(int frames) noexcept;
    bool heldSilentForChange(int m) noexcept;
    void fadeOutForChange(T* x0, T* x1, int m) noexcept;
    // A module's enable switch never waits for the fade: the audio thread finds
    // the switched module (under the lock), fades the output out as for a change,
    // lets the chain follow the switch behind the fast ramp (the block starts
    // silent) and fades back in over kChangeFadeSeconds. A switch that comes while
    // the output is silent at a block's start is followed at once.
    void followEnableSwitches() noexcept;
    void fadeInAfterSwitch(T* x0, T* x1, int m) noexcept;
    // The change's side: asks for the fade and waits until the audio thread has
    // faded out; at once when the chain is silent already, no audio runs, or the
    // caller is the audio thread or holds the engine's lock. True when it asked
    // (the caller withdraws the request once the skip counter is raised).
    bool awaitFadeOutForChange();
    bool audioRunning() const noexcept;
    // No ramp, change fade, switch fade or normalising under way (audio thread).
    bool isStill() const noexcept;
    INTERNAL_STREAM_INFO<T>* runModuleLoop(int n) noexcept;
    // Brings a stream to k channels (1: mean of both; 2: channel 0 copied to 1).
    static void foldStream(INTERNAL_STREAM_INFO<T>& stream, int k, int n) noexcept;
    void normalize(qelSafeStorage<T>* ch0, qelSafeStorage<T>* ch1, int n, std::atomic<T>& peakHold, T& levelDb,
                   T& gain) noexcept;
    void runLimiter(T* ch0, T* ch1, int n, T peak) noexcept;
    void makeNoise(int n);
    Module* findModule(Zed_miscCoreAccess* module, int* position);
    // Position of a module in the chain under the lock; -1 when it is not there.
    int positionOf(Zed_miscCoreAccess* module);
    void insertModuleNextTo(Zed_miscCoreAccess* module, int stockIndex, int offset);
    static float meterToDb(T meter);
    void postRefresh();
    // Host-rate input: non-finite samples become 0, with one log line per ten
    // seconds of audio at most; checked: the input is known to be finite. audio thread
    void zeroNonFiniteInput(int frames, bool checked) noexcept;
    void resetWorkerLoop();
    // Stops and joins the reset worker; idempotent. The worker calls the engine's
    // virtual operations and reads its chain, so every engine destructor calls
    // this first, before any of its own members go.
    void stopResetWorker();
    // Replaces every module of the chain (or only those waiting for a reset) by a
    // twin with its settings, prepared without the lock and swapped in under it,
    // in rounds of the three phases below.
    void swapInPreparedTwins(bool resetOnly);
    // A chain module's copy for its twin.
    struct TwinCopy {
        Module* original = nullptr;
        size_t position = 0;
        int splitter = 0;
        std::string name;
        std::unique_ptr<char[]> settings;
        int size = 0;
        Module* twin = nullptr;
    };
    // One round: the copies, and from the copy to the swap the count that holds
    // queued writes back (preparingTwins).
    struct TwinRound {
        std::vector<TwinCopy> twins;
        size_t chainSize = 0;  // the chain's length at the copy
        std::optional<qelScopedCount> preparing;
        ModuleVector removed;  // out of the chain or never in it, for disposeModules
        ModuleVector inPlace;  // originals no twin could be made of, for prepareInPlace
    };
    // Not prepared, waiting for a reset or (all but a reset) prepared for another rate.
    static bool needsTwin(Module* module, bool resetOnly);
    // 1. Takes the lock: copies the name and settings of each module that needs a
    //    twin, or, given chosen (the rounds after the first), of those in it.
    void copyForTwins(TwinRound& round, bool resetOnly, const ModuleVector* chosen);
    // 2. Without the lock: makes each twin, gives it its settings, prepares and settles it.
    void prepareTwins(TwinRound& round);
    // 3. Takes the lock: each twin replaces its original where the chain is as it
    //    was copied and the original's settings stayed; again is left with the
    //    modules that need a twin in another round (none after the last: those
    //    go to the reset worker).
    void swapTwins(TwinRound& round, bool resetOnly, bool lastRound, ModuleVector& again);
    // Prepares chain modules no twin can be made of where they are, with the
    // engine's lock free (takes panelBuild, without waiting for it).
    void prepareInPlace(const ModuleVector& chosen, bool resetOnly);

    qelFormatWrapper* owner;
    // The engine's locks, taken only in this order (a thread holding one may take
    // those below it, never those above):
    //   1. panelBuild      a module panel is being built (recursive)
    //   2. lock            the engine's lock: the chain and the audio path
    //   3. the editor's modal-stack mutex (qelModalHost), deferredGuard: leaves,
    //      nothing but the session log's own is taken under them
    // resetMutex guards only the reset worker's wait: the worker releases it
    // before it takes any other. A function that takes panelBuild under its own
    // name says so; one that changes the chain around the panels takes
    // panelBuild before the engine's lock (saveSnapshotOfModules).
    qelEngineLock lock;
    qelEditorLink* editor = nullptr;

    ModuleVector modules;
    std::vector<MODULE_CORE_INFO> stock;
    std::vector<wxString> categories;
    ParamMap paramMap;
    std::vector<AUTO_PARAMETER_INFO> parameterInfo;

    // Audio-path state. Fields written by other threads are atomic; the ramp gains
    // belong to the audio thread, which re-arms them when it sees a new skip request.
    qelSafeStorage<T> inputBuffers[2];
    INTERNAL_STREAM_INFO<T> mainStream;
    INTERNAL_STREAM_INFO<T> splitStreamA;
    INTERNAL_STREAM_INFO<T> splitStreamB;
    std::atomic<int> blockChannels{-1};
    int activeChannels = 0;  // channels of the block being processed (audio thread)
    std::atomic<float> externalSampleRate{44100.0f};
    std::atomic<std::thread::id> audioThreadId{std::thread::id()};
    int lastBlockSize = 0;  // audio thread
    // The block size the audio thread last saw, and the one last logged: the log
    // line is written by the reset worker (and at a stream stop), never by the
    // audio thread.
    std::atomic<int> blockSizeSeen{0};
    std::atomic<int> blockSizeLogged{0};
    void logBlockSizeChange();
    // The reset worker's rounds: what the audio thread left for other threads
    // (the header's refresh, its log lines).
    void followAudioThreadNotes();
    std::atomic<int> skipCounter{0};
    std::atomic<unsigned> skipRequests{0};
    unsigned skipRequestsSeen = 0;
    T inputRampGain = 0;
    T outputRampGain = -1;
    std::atomic<bool> fastOutputRamp{false};
    std::atomic<bool> outputRampFromZero{false};
    std::atomic<bool> fadeOutChunk{false};
    std::atomic<bool> fadeInChunk{false};
    static constexpr double kChangeFadeSeconds = 0.005;
    std::atomic<int> changeFadeWanted{0};       // changes waiting for the fade-out
    std::atomic<bool> changeFadedOut{false};    // the audio thread has faded out for them
    T changeFadeGain = 1;                       // 1 down to 0 along the fade (audio thread)
    bool switchFadeWanted = false;              // a module's switch waits for the fade-out (audio thread)
    T switchFadeInGain = 1;                     // 0 up to 1 along the fade-in after a switch (audio thread)
    std::atomic<long long> lastBlockNs{0};      // steady clock at the last block's arrival
    std::atomic<long long> lastBlockSpanNs{0};  // that block's length in time
    std::mutex changeFadeMutex;                 // only the waiting change takes it
    std::condition_variable changeFadeWake;
    qelSafeStorage<T> denormalNoise;
    bool silentBranch = false;  // the block's chain was skipped below the silence threshold (audio thread)
    std::atomic<bool> settledBlock{false};  // settledInSilence's answer (written by the audio thread)
    T chainInputPeak = 0;  // the block's largest input sample, taken as the noise is added (audio thread)
    const qelcEngine::qelcRoadPasses<T>& roadPasses = qelcEngine::qelcRoadPasses<T>::chosen();
    uint32_t noiseSeed = 1;
    T meterDecay = 0;
    int meterDecayBlockSize = 0;
    std::atomic<T> converterMeter{0};
    std::atomic<T> inputMeter{0};
    std::atomic<T> outputMeter{0};
    T inputLevelDb = 0;
    T outputLevelDb = 0;
    T inputGain = 1;
    T outputGain = 1;
    // The chain levels as applied: they follow inputGain and outputGain over
    // a short ramp (audio thread).
    qelcSmoothed<T> inputRamp{T(1)}, outputRamp{T(1)};
    bool levelsRunning = false;  // a block has run: level changes ramp from then on
    // Scales the block of x0 (and x1) by the ramp towards gain; answers the
    // largest magnitude after start. audio thread
    T applyChainLevel(qelcSmoothed<T>& ramp, T gain, T* x0, T* x1, int n, T start) noexcept;
    std::atomic<bool> normalizeInputOn{false};
    std::atomic<bool> normalizeOutputOn{false};
    std::atomic<T> inputPeakHold{0};
    std::atomic<T> outputPeakHold{0};
    // Normalising moved a chain level: the header's refresh is posted off the audio thread.
    std::atomic<bool> headerRefreshWanted{false};
    T silenceThreshold;
    std::atomic<bool> limiterOn{false};
    T limiterGain = 1;
    std::atomic<T> limitingMeter{0};
    bool chainMono = false;
    std::atomic<bool> midiAware{false};
    std::recursive_mutex panelBuild;  // held while a module panel is built (lock order: above)
    std::mutex deferredGuard;         // a leaf (lock order: above)
    ModuleVector deferredDisposals;
    qelRate4Up upsampler;
    qelRate4Down downsampler;
    static constexpr int kDefaultMaxBlockFrames = 4096;
    std::atomic<int> maxBlockFrames{kDefaultMaxBlockFrames};  // announced by the host
    int preparedFrames = 0;  // host frames the buffers hold (internal: four times that in the 64-bit engine)
    long nonFiniteInputs = 0;     // zeroed input samples not logged yet (audio thread)
    double inputLogQuiet = 0;     // host samples before the next input log line may be written (audio thread)

    // Modules whose output was not finite are prepared again on this thread.
    std::mutex resetMutex;
    std::condition_variable resetWake;
    std::atomic<bool> resetWanted{false};
    bool resetWorkerStopping = false;  // under resetMutex
    std::thread resetWorker;
};

template <typename T, int Q>
template <typename AtFirstHold, typename Copy>
void qelcGenericNative<T, Q>::copyChainSettings(AtFirstHold atFirstHold, Copy copy)
{
    constexpr int kAttempts = 3;
    const qelScopedCount holdBack(twinsPreparing);
    ModuleVector chain;
    for (int attempt = 1;; ++attempt) {
        std::unique_lock<qelEngineLock> guard(lock);
        OnApplyQueuedWrites();
        atFirstHold(modules);
        chain = modules;
        const unsigned long edition = settingsEdition.load(std::memory_order_relaxed);
        const bool pieces = attempt < kAttempts;
        bool steady = true;
        for (size_t i = 0; i < chain.size(); ++i) {
            if (pieces) {
                guard.unlock();
                guard.lock();
                steady = modules == chain && settingsEdition.load(std::memory_order_relaxed) == edition;
                if (!steady) break;
            }
            copy(chain[i], i);
        }
        if (steady) return;
    }
}

extern template class qelcGenericNative<float, 0>;
extern template class qelcGenericNative<double, 1>;

// A stock entry for a module class template M<T, Q> constructed from its engine.
// Each allocator answers null when the module cannot be had (no memory, or a
// member's constructor failed). Modules on the product's frame register through
// qvRegisterModule, which states their name and category once.
template <template <typename, int> class M>
MODULE_CORE_INFO qelMakeModuleCoreInfo(const char* name, int category)
{
    MODULE_CORE_INFO info;
    info.name = name;
    info.category = category;
    info.create32 = [](qelcGenericNative<float, 0>* engine) noexcept -> qelcModuleCore<float, 0>* {
        try {
            return new M<float, 0>(engine);
        } catch (...) {
            return nullptr;
        }
    };
    info.create64 = [](qelcGenericNative<double, 1>* engine) noexcept -> qelcModuleCore<double, 1>* {
        try {
            return new M<double, 1>(engine);
        } catch (...) {
            return nullptr;
        }
    };
    info.available = true;
    return info;
}
