// Base class of every processing module, on (float, 0) for the 32-bit engine and
// (double, 1) for the 64-bit engine.
//
// Writing a module: catalogue modules do not derive from this class directly
// (only the engine's own splitters and the plug-in host do). They stand on the
// module frame, qvModuleFrame (product/modules/frame/qvModuleFrame.h,
// whose head walks through a new module: record, parameter ids, spec, parameter
// table, OnPrepare, processSamples, registration), which implements the record,
// preset and parameter hooks of this class from one spec and one parameter table. The
// module to copy is the flanger (product/modules/modulation/flanger.h and .cpp).
//
// Parameter hooks, OnPrepare and OnUnprepare run inside the engine's lock, except
// the OnPrepare of a module that is not in the chain yet and the OnUnprepare of
// one that has left it: inserts, replacements, program loads and rate changes
// prepare their new modules before they take the lock and take the old ones
// down after it, so long work there (loading, settling) never holds up a block. The base handles
// the enable switch (id 114). The panel is made by the factory
// registered under getName() (qelRegisterPanelFactory) unless OnGetGUI is
// overridden. Guard words: place uint32_t members holding QEL_GUARD_BYTES and
// point slots at them with setGuardSlot(); prepare, unprepare, preset loads and
// destroyGUI check them.
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelAudioPlugin/but8pole025.h"
#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelFilter/qelcHalfBandFilter.h"
#include "primitives/qelBase/qelTypes.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

constexpr uint32_t QEL_GUARD_BYTES = 0xccfdfefau;
constexpr int QEL_PRESET_VERSION = 10;    // written everywhere
constexpr int QEL_PRESET_VERSION_11 = 11;  // also read
constexpr int QEL_PRESET_HEADER_10 = 8;
constexpr int QEL_PRESET_HEADER_11 = 44;

class qelTextFile;

template <typename T, int Q>
class qelcModuleCore : public Zed_miscCoreAccess {
public:
    using Sample = T;
    using Engine = qelcGenericNative<T, Q>;

    explicit qelcModuleCore(Engine* engine);
    qelcModuleCore(const qelcModuleCore&) = delete;
    qelcModuleCore& operator=(const qelcModuleCore&) = delete;

    // Zed_miscCoreAccess
    int isSplitterModule() override { return 0; }
    // The enable switch as readers see it: it changes at once. The chain follows
    // it on the audio thread (isSounding) once the output has faded out.
    bool isEnabled() override { return prepared.load(std::memory_order_relaxed) && enabled.load(std::memory_order_relaxed); }
    void enable(bool on) override
    {
        enabled.store(on, std::memory_order_relaxed);
        noteWrite();
    }
    bool paramToCore(int id, float value) override;
    bool paramToCore(int id, int value) override;
    bool paramToCore(int id, bool value) override;
    bool paramToCore(int id, const wxString& value) override;
    bool paramToCore(int id, const float* values, int count) override;
    bool paramFromCore(int id, float& value) override;
    bool paramFromCore(int id, int& value) override;
    bool paramFromCore(int id, bool& value) override;
    bool paramFromCore(int id, wxString& value) override;
    bool paramFromCore(int id, float* values, int count) override;
    int getPresetSize(int version) override;
    char* getPreset(int version) override;
    bool resetPreset() override;
    bool setPreset(const char* data, int length, int version) override;
    void prepare() override;
    void unprepare() override;
    bool isPrepared() override { return prepared.load(); }
    // Prepared, and for the engine's internal rate as it is now.
    bool isPreparedForRate() { return prepared.load() && preparedRate == getSampleRate(); }
    void unSetPanel() override { panel.store(nullptr); }
    int getCurrentProcessingChannels() override { return processingChannels.load(std::memory_order_relaxed); }
    void setCurrentProcessingChannels(int channels) override
    {
        processingChannels.store(channels, std::memory_order_relaxed);
        noteWrite();
    }
    bool setupTweakableList(qelTweakSink*) override { return false; }
    void setupTweakableItem(TweakModuleGenfilter*, int) override {}
    void setupTweakableItem(TweakModuleCabinetBox*, int) override {}
    void setupTweakableItem(TweakModuleSpeakers*, int) override {}
    void setupTweakableItem(TweakModuleMiking*, int) override {}
    void setupTweakableItem(TweakModuleTubeV2*, int) override {}
    void setupTweakableItem(TweakModuleTonestack*, int) override {}
    float getPowerSupplyLevel() override { return 0.0f; }
    float getSampleRate() override;
    void doSkipProcessing() override;
    void dontSkipProcessing() override;
    void enterGUISection() override;
    void leaveGUISection() override;
    void processSamples32bit(float** channels, int count, int channelCount) override;
    void processSamples64bit(double** channels, int count, int channelCount) override;
    bool* debugFlag() override { return &debug; }
    float* tweakAdjustCoefficient() override { return &tweakAdjust; }
    wxString prefersDefaultCabinet() override { return wxString(); }
    bool doesAcceptDefaultCabinets() override { return false; }
    void loadDefaultCabinet(const wxString&) override {}
    // The cabinet the nearest module before this one in its chain prefers (empty:
    // none), told as a program's chain is built: a cabinet whose stored impulse
    // has gone plays that one.
    virtual void setCabinetPreferredBefore(const wxString&) {}
    void refreshGUI() override;

    // The module's own operations.
    virtual void fadeInStreamIfNeeded(qelSafeStorage<T>* channels, int count, int channelCount, bool input) noexcept;
    virtual ~qelcModuleCore();
    virtual void postCtor();
    virtual void OnPrepare() {}
    virtual void OnUnprepare() {}
    // Creates the module's panel; the default asks the factory registered under getName().
    virtual qelPanelHandle* OnGetGUI(qelEditorLink* editor, const qelPanelPosition& position);
    // In-place processing of one block (audio thread); the default passes it unchanged.
    virtual void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // One block of the chain (audio thread): processSamples, where a module
    // that ramps its parameter changes runs the ramps in step with it.
    virtual void processChainBlock(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
    {
        processSamples(channels, count, channelCount);
    }
    // Before OnPrepare: changes ramping towards their values land at once.
    virtual void endRamps() noexcept {}
    // Merge hook for a module answering 3 to isSplitterModule.
    virtual void processSamplesFX(qelSafeStorage<T>* chainA, qelSafeStorage<T>* chainB, qelSafeStorage<T>* output,
                                  int count, int channelCount) noexcept;
    virtual void OnProcessMidiMessage(unsigned char status, unsigned char data1, unsigned char data2);
    // data null: apply the defaults; otherwise copy at most OnGetPresetSize() bytes.
    virtual bool OnSetPreset(const char* data, int length) = 0;
    virtual bool acceptsSmallerPresets() { return false; }
    virtual int OnGetPresetSize() = 0;
    virtual bool OnAcceptsPresetWithSize(int recordSize) { return OnGetPresetSize() >= recordSize; }
    // A new buffer (new char[]) of OnGetPresetSize() bytes; freed by the caller.
    virtual char* OnGetPreset() = 0;
    virtual bool OnParamToCore(int id, float f, int i, bool b);
    virtual bool OnParamToCore(int id, const wxString& text);
    // Around writes applied together (what other threads queued for a block):
    // the module may hold back work each write would repeat and do it once at
    // the end. The caller holds the engine's lock. audio thread
    virtual void beginWrites() noexcept {}
    virtual void endWrites() noexcept {}
    // False when paramToCore of id certainly answers false and changes nothing,
    // so that queued writes skip the module without taking its lock.
    virtual bool takesParameter(int) const noexcept { return true; }
    virtual bool OnParamFromCore(int id, float& f, int& i, bool& b);
    virtual bool OnParamFromCore(int id, wxString& text);
    virtual bool OnParamFromCore(int id, float* values, int count);
    virtual int OnDefaultProcessingChannels() { return 2; }
    // Measures the prepared module: 100 blocks of 1024 samples of sin(10 i / 1024)
    // with one, then two channels; logs both, writes "<name> mono" and "<name> stereo"
    // under [Processor] when the file is open and answers the stereo cost (us per sample).
    double benchmark(qelTextFile* file);

    // Non-virtual members.
    void destroyGUI();
    // prepare() for a module that is not in any chain yet: no block can reach it,
    // so OnPrepare runs without the engine's lock and the audio never waits for it.
    // The module is then settled (settleOnSilence; settle false leaves that to
    // the caller), so it makes no thump when it first sounds; its fade-ins stay
    // armed for the chain.
    void prepareDetached(bool settle = true);
    // Runs the prepared module, outside any chain, on silence (what the engine's
    // first samples give it) until its output is steady: tube idle points,
    // supplies and coupling filters come to rest as they would in the first
    // moments in the chain. Steady: two 100 ms spans below 1e-5 (-100 dBFS), or
    // five spans below 1e-2 whose peaks lie within a factor of 2 (a floor the
    // model keeps, such as rounding noise of a high-gain float chain). Bounded by
    // OnSettleBoundSeconds of the module's audio; above a host rate of
    // kSettleReferenceRate the bound shrinks in proportion, so the work (the
    // caller's wait) is never more than at that rate. Answers the module-rate
    // samples it ran. Silence goes in blocks of kSettleBlock samples.
    long settleOnSilence();
    static constexpr int kSettleBlock = 512;
    static constexpr double kSettleReferenceRate = 48000.0;
    // Module-rate samples the last settleOnSilence ran (0 before any).
    long getSettledSamples() const noexcept { return settledSamples; }
    // Longest settling on silence, in seconds of the module's audio (0: none).
    virtual double OnSettleBoundSeconds() { return 4.0; }
    // audio thread: the module's last block was not finite. Until the engine's
    // reset worker has prepared the module again (off the audio thread), the
    // engine gives zeros in place of its output.
    void requestReset() noexcept;
    bool isResetPending() const noexcept { return resetPending.load(std::memory_order_acquire); }
    // Any thread, allocation-free (a handler reached by automation or MIDI, such
    // as tap tempo, that changed more than its own id): the engine's worker has
    // the panel reflect the record soon, posted to the GUI thread.
    void requestPanelRefresh() noexcept;
    // The worker's side: whether a refresh was asked since the last call.
    bool takePanelRefresh() noexcept { return panelRefreshPending.exchange(false, std::memory_order_acq_rel); }
    // Unprepares and prepares the module again and clears the request; the
    // caller holds the engine's lock.
    void resetNow();
    // Hooks under the engine's lock never read files: they ask for it here, and
    // the base runs OnLoadFiles once that lock is released, on the caller's
    // thread (paramToCore, prepare). A request made on the audio thread waits
    // for the next of those calls from another thread.
    void requestFileLoad() noexcept { fileLoadPending.store(true, std::memory_order_release); }
    // The engine calls it, holding its lock, before it deletes the module: a file
    // load still reading on another thread then leaves the module alone.
    void retire() noexcept
    {
        alive->store(false);
        noteWrite();
    }
    bool acceptsPresetWithSize(int size, int version);
    // Halves the rate of channel c's block in place; answers the samples now in it.
    int sampleDown2(T* data, int count, int channel) noexcept;
    // Counterpart of sampleDown2: the halfCount samples at the start of channel
    // c's block become count samples in place, each written twice (odd block
    // lengths stay aligned), then smoothed by the half-band filter. audio thread
    void sampleUp2(T* data, int halfCount, int count, int channel) noexcept;
    // Quadruples the rate of channel c's block in place (room for 4 * count
    // samples needed); answers 4 * count.
    int upsampleInternalData(T* data, int count, int channel) noexcept;
    static void multiply(T* data, int count, T gain) noexcept;

    Engine* getEngine() const noexcept { return engine; }
    qelPanelHandle* getPanel() const noexcept { return panel.load(); }
    void setPanel(qelPanelHandle* newPanel) noexcept { panel.store(newPanel); }
    bool isEnableSwitchOn() const noexcept { return enabled.load(); }
    // audio thread, under the engine's lock: whether the chain runs the module,
    // whether that differs from the enable switch, and catching up with it.
    bool isSounding() const noexcept
    {
        return prepared.load(std::memory_order_relaxed) && sounding.load(std::memory_order_relaxed);
    }
    bool isSwitchPending() const noexcept
    {
        return sounding.load(std::memory_order_relaxed) != enabled.load(std::memory_order_relaxed);
    }
    void followEnableSwitch() noexcept { sounding.store(enabled.load(std::memory_order_relaxed), std::memory_order_relaxed); }

protected:
    // Reads and prepares what the record names from files (impulses) without the
    // engine's lock, taking it only to copy the request and to swap the result
    // in. Runs at the start of prepare(), before OnPrepare, and after a hook's
    // requestFileLoad().
    virtual void OnLoadFiles() {}
    // For file loads: true until the module is retired. Take it before the lock is
    // released and look at it, under the lock, before touching the module again.
    std::shared_ptr<const std::atomic<bool>> lifeToken() const { return alive; }

    // Points guard slot i (0..3) at a word inside the module (null empties it).
    void setGuardSlot(int slot, uint32_t* word) noexcept;
    // Logs and reports overwritten guard words; answers the number found.
    int checkGuardWords(const char* action);
    // The two halves: one bug-level line per wrong word; one box when any was wrong.
    int logGuardWords();
    void reportGuardWords(const char* action, int wrong);

    template <typename R>
    static char* presetCopyOut(const R& record)
    {
        char* buffer = new char[sizeof(R)];
        std::memcpy(buffer, &record, sizeof(R));
        return buffer;
    }
    template <typename R>
    static void presetCopyIn(R& record, const char* data, int length) noexcept
    {
        if (data == nullptr || length <= 0) return;
        std::memcpy(&record, data, std::min(static_cast<size_t>(length), sizeof(R)));
    }

    bool debug = false;
    float tweakAdjust = 1.0f;

    // Rate-doubling filter of sampleUp2 and its held samples (entries 2, 3).
    qelcHalfBandFilter<T> rateDoubler;
    T heldSample[4] = {};
    bool heldFlag[4] = {};

private:
    uint32_t* guardSlots[4] = {};
    qelUpsampler4 upsampler;
    but8pole025 spareFilter[2];
    // Switches and the panel link are read by the audio thread and written by
    // others without the lock.
    std::atomic<bool> prepared{false};
    std::atomic<bool> resetPending{false};
    std::atomic<bool> panelRefreshPending{false};
    std::atomic<bool> fileLoadPending{false};
    // Set while prepareDetached runs, and while a retired module is unprepared:
    // the module is in no chain, so no block and no other thread reaches it, and
    // its parameter access leaves the engine's lock alone.
    std::atomic<bool> preparingDetached{false};
    // Sets preparingDetached for a scope (a set-up or take-down outside the chain).
    struct DetachedScope {
        std::atomic<bool>& flag;
        DetachedScope(std::atomic<bool>& f, bool detached) : flag(f) { flag.store(detached, std::memory_order_relaxed); }
        ~DetachedScope() { flag.store(false, std::memory_order_relaxed); }
        DetachedScope(const DetachedScope&) = delete;
        DetachedScope& operator=(const DetachedScope&) = delete;
    };
    float preparedRate = 0.0f;  // the engine's internal rate at the last preparation
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<qelPanelHandle*> panel{nullptr};
    bool inputFadePending = true;
    bool outputFadePending = true;
    T inputFadeLevel = 0;
    T outputFadeLevel = 0;
    qelcHalfBandFilter<T> rateHalver;
    qelSafeStorage<T> channelBuffers[2];
    Engine* engine;
    std::atomic<bool> enabled{true};
    std::atomic<bool> sounding{true};  // the enable switch as the chain follows it
    std::atomic<int> processingChannels{2};

    long settledSamples = 0;

    // Tells the engine the settings may have changed (noteSettingsWrite).
    void noteWrite() noexcept;
    // Answers whether OnPrepare ran (false when the module was prepared already).
    bool prepareWith(bool takeEngineLock);
    // The engine's lock for a parameter access, untaken while preparingDetached.
    std::unique_lock<qelEngineLock> accessLock();
    void runRequestedFileLoad();
    template <typename S>
    void processPlain(S** channels, int count, int channelCount);
};

extern template class qelcModuleCore<float, 0>;
extern template class qelcModuleCore<double, 1>;
