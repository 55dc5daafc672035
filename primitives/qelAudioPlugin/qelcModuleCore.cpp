/*
 * Carries parameters, preset blocks, preparation and sample helpers between the engine and the
 * hooks of a concrete module. A parameter write takes the engine's lock, runs the hook, notes the
 * write and, once its guard is gone, does any file load that is pending. Preparing resets filter
 * state, ramps and fades; unpreparing takes the module down. Both skip the chain's blocks and take
 * the lock only for a module in the chain. requestReset wakes a worker, and resetNow runs both in
 * turn. Guard words are checked after the hooks that prepare, unprepare or set a preset.
 */
#include "primitives/qelAudioPlugin/qelcModuleCore.h"

#include "primitives/qelFilter/qelQuickDoubleHalf.h"

#include "primitives/qelAudioPlugin/qelcGenericNative.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBase/qelFloatModes.h"
#include "primitives/qelMessage/qelMessage.h"

#include <cmath>
#include <mutex>

namespace {
// Marks a flag as set in the block header. Any other stored value reads as not set.
constexpr int32_t kOn = 2006;


// Gives the offset of the module's record within a block, or -1 for an unknown version; callers
// must test for that before using it as an offset.
int headerSize(int version)
{
    if (version == QEL_PRESET_VERSION) return QEL_PRESET_HEADER_10;
    if (version == QEL_PRESET_VERSION_11) return QEL_PRESET_HEADER_11;
    return -1;
}
}  // namespace

template <typename T, int Q>
qelcModuleCore<T, Q>::qelcModuleCore(Engine* owner) : engine(owner)
{
    rateDoubler.reset(4, false);
    rateHalver.reset(4, false);
}

template <typename T, int Q>
qelcModuleCore<T, Q>::~qelcModuleCore() = default;

// Kept apart from the constructor, since an override of OnDefaultProcessingChannels could not be
// reached while the base is still being built.
template <typename T, int Q>
void qelcModuleCore<T, Q>::postCtor()
{
    setCurrentProcessingChannels(OnDefaultProcessingChannels());
}

// ---------------------------------------------------------------------------
// Parameter routing: every access runs inside the engine's lock, but for a
// module being prepared outside the chain.

template <typename T, int Q>
std::unique_lock<qelEngineLock> qelcModuleCore<T, Q>::accessLock()
{
    // OnPrepare may send parameters while prepareWith holds this lock on the same thread, so the
    // lock has to allow re-entry.
    qelEngineLock& lock = engine->getCriticalSectionGUI();
    // The deferred guard owns nothing, so callers can hold it like a real one and nothing is
    // unlocked at the end of their scope.
    if (preparingDetached.load(std::memory_order_relaxed)) return std::unique_lock<qelEngineLock>(lock, std::defer_lock);
    return std::unique_lock<qelEngineLock>(lock);
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::noteWrite() noexcept
{
    if (engine != nullptr) engine->noteSettingsWrite();
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::runRequestedFileLoad()
{
    // On the audio thread the flag stays set, and the load waits for a later call from another
    // thread.
    if (!fileLoadPending.load(std::memory_order_acquire) || engine->isAudioThread()) return;
    // Cleared before the load, so that a request arriving while OnLoadFiles runs stays pending
    // instead of being lost.
    fileLoadPending.store(false, std::memory_order_release);
    OnLoadFiles();
}

// The scalar overloads share one hook, with the unused values passed as zero or false: an int
// write of 3 to id 7 arrives as OnParamToCore(7, 0.0f, 3, false). The inner scope releases the
// guard before the file load, which would otherwise keep the lock for as long as the files take.
template <typename T, int Q>
bool qelcModuleCore<T, Q>::paramToCore(int id, float value)
{
    bool answer = false;
    {
        const std::unique_lock<qelEngineLock> guard = accessLock();
        answer = OnParamToCore(id, value, 0, false);
        noteWrite();
    }
    runRequestedFileLoad();
    return answer;
}

template <typename T, int Q>
bool qelcModuleCore<T, Q>::paramToCore(int id, int value)
{
    bool answer = false;
    {
        const std::unique_lock<qelEngineLock> guard = accessLock();
        answer = OnParamToCore(id, 0.0f, value, false);
        noteWrite();
    }
    runRequestedFileLoad();
    return answer;
}

template <typename T, int Q>
bool qelcModuleCore<T, Q>::paramToCore(int id, bool value)
{
    // Starts as true because the enable switch is handled here and has no hook that could refuse
    // it.
    bool answer = true;
    {
        const std::unique_lock<qelEngineLock> guard = accessLock();
        if (id != QEL_PARAM_ENABLE) {
            answer = OnParamToCore(id, 0.0f, 0, value);
        } else {
            // Never waits: the audio thread fades the output out, lets the chain
            // follow the switch and ramps back in as after a fast skip.
            enabled = value;
        }
        noteWrite();
    }
    runRequestedFileLoad();
    return answer;
}

template <typename T, int Q>
bool qelcModuleCore<T, Q>::paramToCore(int id, const wxString& value)
{
    bool answer = false;
    {
        const std::unique_lock<qelEngineLock> guard = accessLock();
        answer = OnParamToCore(id, value);
        noteWrite();
    }
    runRequestedFileLoad();
    return answer;
}

// Arrays cannot be written through the base: the call is refused without taking the lock or noting
// a write.
template <typename T, int Q>
bool qelcModuleCore<T, Q>::paramToCore(int, const float*, int)
{
    return false;
}

template <typename T, int Q>
bool qelcModuleCore<T, Q>::paramFromCore(int id, float& value)
{
    const std::unique_lock<qelEngineLock> guard = accessLock();
    // The hook fills one of three references. Those for the other types are locals that are
    // dropped, so a module has to write the one that matches the parameter's type.
    int i = 0;
    bool b = false;
    return OnParamFromCore(id, value, i, b);
}

template <typename T, int Q>
bool qelcModuleCore<T, Q>::paramFromCore(int id, int& value)
{
    const std::unique_lock<qelEngineLock> guard = accessLock();
    float f = 0.0f;
    bool b = false;
    return OnParamFromCore(id, f, value, b);
}

template <typename T, int Q>
bool qelcModuleCore<T, Q>::paramFromCore(int id, bool& value)
{
    const std::unique_lock<qelEngineLock> guard = accessLock();
    // Mirrors the write side: the switch belongs to the base, so a module's hook is not asked for
    // it here.
    if (id == QEL_PARAM_ENABLE) {
        value = enabled.load();
        return true;
    }
    float f = 0.0f;
    int i = 0;
    return OnParamFromCore(id, f, i, value);
}

template <typename T, int Q>
bool qelcModuleCore<T, Q>::paramFromCore(int id, wxString& value)
{
    const std::unique_lock<qelEngineLock> guard = accessLock();
    return OnParamFromCore(id, value);
}

template <typename T, int Q>
bool qelcModuleCore<T, Q>::paramFromCore(int id, float* values, int count)
{
    const std::unique_lock<qelEngineLock> guard = accessLock();
    return OnParamFromCore(id, values, count);
}

// The defaults of the hooks refuse every id, which also makes isParamMappable treat a parameter as
// not mappable until a module answers for it.
template <typename T, int Q>
bool qelcModuleCore<T, Q>::OnParamToCore(int, float, int, bool)
{
    return false;
}
template <typename T, int Q>
bool qelcModuleCore<T, Q>::OnParamToCore(int, const wxString&)
{
    return false;
}
template <typename T, int Q>
bool qelcModuleCore<T, Q>::OnParamFromCore(int, float&, int&, bool&)
{
    return false;
}
template <typename T, int Q>
bool qelcModuleCore<T, Q>::OnParamFromCore(int, wxString&)
{
    return false;
}
template <typename T, int Q>
bool qelcModuleCore<T, Q>::OnParamFromCore(int, float*, int)
{
    return false;
}
template <typename T, int Q>
void qelcModuleCore<T, Q>::OnProcessMidiMessage(unsigned char, unsigned char, unsigned char)
{
}

// ---------------------------------------------------------------------------
// Engine services.

template <typename T, int Q>
float qelcModuleCore<T, Q>::getSampleRate()
{
    return engine->getInternalSampleRate();
}
template <typename T, int Q>
void qelcModuleCore<T, Q>::doSkipProcessing()
{
    engine->doSkipProcessing(false, false);
}
template <typename T, int Q>
void qelcModuleCore<T, Q>::dontSkipProcessing()
{
    engine->dontSkipProcessing();
}
// Needs a matching leaveGUISection on the same thread; the lock stays held between the two calls.
template <typename T, int Q>
void qelcModuleCore<T, Q>::enterGUISection()
{
    engine->getCriticalSectionGUI().lock();
}
template <typename T, int Q>
void qelcModuleCore<T, Q>::leaveGUISection()
{
    noteWrite();  // a panel may have written the record directly
    engine->getCriticalSectionGUI().unlock();
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::refreshGUI()
{
    // Read once into a local, so the test and the call use the same pointer even if destroyGUI
    // clears the member in between.
    qelPanelHandle* bound = panel.load();
    if (bound != nullptr) bound->reflectPresetOnGUI(false);
}

template <typename T, int Q>
qelPanelHandle* qelcModuleCore<T, Q>::OnGetGUI(qelEditorLink* editor, const qelPanelPosition& position)
{
    // The panel is found by the module's name, so a factory must be registered under exactly what
    // getName returns. Without one the caller gets null.
    const qelPanelFactory factory = qelFindPanelFactory(getName());
    if (factory == nullptr) {
        QELC_LOG(QLS_WARNING, "No panel registered for module %s", getName());
        return nullptr;
    }
    return factory(editor, this, engine, position);
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::destroyGUI()
{
    int wrong = 0;
    {
        std::lock_guard<qelEngineLock> guard(engine->getCriticalSectionGUI());
        QSCOPE("destroyGUI");
        // The member is emptied before the panel is destroyed, so later readers find null instead
        // of a panel that is going away.
        qelPanelHandle* bound = panel.exchange(nullptr);
        if (bound != nullptr) bound->Destroy();
        wrong = logGuardWords();
    }
    // The box waits until this call has released the lock, so audio keeps running
    // while it is open (unless the caller holds the lock too).
    reportGuardWords("closing GUI", wrong);
}

// ---------------------------------------------------------------------------
// Guard words.

template <typename T, int Q>
void qelcModuleCore<T, Q>::setGuardSlot(int slot, uint32_t* word) noexcept
{
    // A slot outside 0 to 3 is ignored. A null word empties the slot, and the check then passes
    // over it.
    if (slot >= 0 && slot < 4) guardSlots[slot] = word;
}

// Logs and reports in one go. Code that holds the engine's lock calls the two halves itself
// instead, with the message box after the lock is released.
template <typename T, int Q>
int qelcModuleCore<T, Q>::checkGuardWords(const char* action)
{
    const int wrong = logGuardWords();
    reportGuardWords(action, wrong);
    return wrong;
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::reportGuardWords(const char* action, int wrong)
{
    if (wrong > 0)
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR,
                   "Error - Please contact Harlund\nthat the following error has occured:\nWhen %s, \"%s\" has "
                   "corrupt guard bytes",
                   action, getName());
}

// Compares the registered words and returns how many differ: with slots 0 and 2 overwritten the
// result is 2 and the log gets two lines.
template <typename T, int Q>
int qelcModuleCore<T, Q>::logGuardWords()
{
    int wrong = 0;
    for (int slot = 0; slot < 4; ++slot) {
        if (guardSlots[slot] == nullptr) continue;
        const uint32_t word = *guardSlots[slot];
        if (word == QEL_GUARD_BYTES) continue;
        ++wrong;
        QELC_LOG(QLS_BUG, "Module %s => pCheckGuardBytes%02d != QEL_GUARD_BYTES => 0x%08x", getName(), slot,
                 static_cast<unsigned>(word));
    }
    return wrong;
}

// ---------------------------------------------------------------------------
// Module block.

template <typename T, int Q>
int qelcModuleCore<T, Q>::getPresetSize(int version)
{
    const int header = headerSize(version);
    // An unknown version gives 0, not a negative size.
    return header < 0 ? 0 : OnGetPresetSize() + header;
}

// Builds header and record in one array that the caller must release with delete[]. An unknown
// version gives null.
template <typename T, int Q>
char* qelcModuleCore<T, Q>::getPreset(int version)
{
    const int header = headerSize(version);
    if (header < 0) return nullptr;
    const int recordSize = OnGetPresetSize();
    // The trailing parentheses zero the block, so header bytes past the two markers, and the
    // record when the hook returns null, are written out as zeros.
    char* block = new char[static_cast<size_t>(recordSize + header)]();
    qelStoreLe<int32_t>(block, enabled.load() ? kOn : 0);
    qelStoreLe<int32_t>(block + 4, getCurrentProcessingChannels() == 1 ? kOn : 0);
    char* record = OnGetPreset();
    if (record != nullptr) {
        // The hook must hand over an array of at least OnGetPresetSize bytes; it is owned here and
        // deleted after the copy.
        std::memcpy(block + header, record, static_cast<size_t>(recordSize));
        delete[] record;
    }
    return block;
}

template <typename T, int Q>
bool qelcModuleCore<T, Q>::resetPreset()
{
    enabled = true;
    // A null record of length 0 tells the hook to apply its defaults.
    const bool result = OnSetPreset(nullptr, 0);
    noteWrite();
    checkGuardWords("resetting preset");
    return result;
}

template <typename T, int Q>
bool qelcModuleCore<T, Q>::acceptsPresetWithSize(int size, int version)
{
    const int header = headerSize(version);
    return OnAcceptsPresetWithSize(header < 0 ? 0 : size - header);
}

// False means an unknown version, a block too short for the two markers, or a refusal by the hook.
// An unknown version changes nothing. Blocks of an unexpected size get the defaults first, so
// fields that a shorter record lacks still hold defined values.
template <typename T, int Q>
bool qelcModuleCore<T, Q>::setPreset(const char* data, int length, int version)
{
    const int header = headerSize(version);
    if (header < 0) return false;
    noteWrite();
    if (data == nullptr || length < QEL_PRESET_HEADER_10) {
        // Not even the two markers are there: nothing is read, the defaults apply.
        QELC_LOG(QLS_ERROR, "Module block of %d bytes is too short to hold its header. Applying default values.",
                 data == nullptr ? 0 : length);
        OnSetPreset(nullptr, 0);
        checkGuardWords("resetting preset due to bad preset");
        return false;
    }
    // The switch and the channel count come from the header and stay applied even when the record
    // itself is passed over below.
    enabled = qelLoadLe<int32_t>(data) == kOn;
    setCurrentProcessingChannels(qelLoadLe<int32_t>(data + 4) == kOn ? 1 : 2);
    const int expected = getPresetSize(version);
    if (length != expected) {
        QELC_LOG(QLS_STATUS,
                 "Module preset size differs from current version, probably an old version. Applying default "
                 "values first.");
        OnSetPreset(nullptr, 0);
        checkGuardWords("resetting preset due to bad preset");
        // Only shorter blocks can stop here. A longer one goes on to OnSetPreset with its full
        // record length, so the hook must cope with more bytes than it knows.
        if (length < expected && !acceptsSmallerPresets()) {
            QELC_LOG(QLS_STATUS, "Module does not accept older version presets");
            return true;
        }
        if (length < header) {
            // A version-11 block cut inside its header: the defaults stay.
            QELC_LOG(QLS_STATUS, "Module block ends inside its header; keeping default values");
            return true;
        }
    }
    // From here length is at least header, so the record length cannot be negative; it may be 0.
    const bool result = OnSetPreset(data + header, length - header);
    checkGuardWords("loading preset");
    return result;
}

// ---------------------------------------------------------------------------
// Prepare and unprepare.

template <typename T, int Q>
void qelcModuleCore<T, Q>::prepare()
{
    prepareWith(true);
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::prepareDetached(bool settle)
{
    // Settles only if this call did the preparing; a module that was already prepared keeps its
    // running state.
    if (prepareWith(false) && settle) settleOnSilence();
}

// Returns true only when it did the work. The order matters: filter state and files first, then
// the skip, then OnPrepare under the lock, and last the message box and any file load requested
// meanwhile.
template <typename T, int Q>
bool qelcModuleCore<T, Q>::prepareWith(bool takeEngineLock)
{
    QSCOPE("prepare");
    if (prepared) {
        QELC_LOG(QLS_STATUS, "Already prepared... Returning...");
        return false;
    }
    // Slots 0 and 1 belong to sampleDown2, slots 2 and 3 to sampleUp2, one per channel. They start
    // with opposite flags.
    heldFlag[0] = heldFlag[1] = true;
    heldFlag[2] = heldFlag[3] = false;
    for (T& held : heldSample) held = 0;
    upsampler.clear();
    spareFilter[0].clear();
    spareFilter[1].clear();
    // Files first, while the module is out of the audio's way and the lock free.
    fileLoadPending.store(false, std::memory_order_release);
    OnLoadFiles();
    // In the chain the blocks skip while OnPrepare runs. A module outside it is
    // out of their reach: the chain sounds on (a twin prepared for a reset that a
    // newer chain no longer needs must not silence it).
    const bool inChain = takeEngineLock;
    if (inChain) doSkipProcessing();
    int wrong = 0;
    {
        // Deferred, so one code path serves both cases: the guard unlocks at the end of the scope
        // only if it was locked.
        std::unique_lock<qelEngineLock> guard(engine->getCriticalSectionGUI(), std::defer_lock);
        if (takeEngineLock) guard.lock();
        // A module prepared detached sets its parameters (OnPrepare re-sends them)
        // without taking the engine's lock: the lock is for what blocks can reach.
        const DetachedScope detached(preparingDetached, !takeEngineLock);
        // Noted before OnPrepare, together with the end of any running ramps, so the hook starts
        // from settled values.
        preparedRate = getSampleRate();
        endRamps();
        OnPrepare();
        wrong = logGuardWords();
        // Prepared behind a skip or outside the chain: the chain takes the switch as it stands.
        followEnableSwitch();
        if (inChain) dontSkipProcessing();
        // With both levels at 0, the next calls to fadeInStreamIfNeeded raise input and output
        // from silence.
        outputFadePending = true;
        inputFadePending = true;
        prepared = true;
        inputFadeLevel = outputFadeLevel = 0;
        qelPanelHandle* bound = panel.load();
        if (bound != nullptr) bound->reflectPresetOnGUI(false);
    }
    reportGuardWords("preparing stream", wrong);
    runRequestedFileLoad();
    return true;
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::requestReset() noexcept
{
    // Only the request that turns the flag on wakes the worker. Repeats are absorbed until
    // resetNow clears it, so block after block of bad output causes one reset.
    if (!resetPending.exchange(true, std::memory_order_acq_rel)) engine->wakeResetWorker();
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::requestPanelRefresh() noexcept
{
    if (!panelRefreshPending.exchange(true, std::memory_order_acq_rel)) engine->wakeResetWorker();
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::resetNow()
{
    QSCOPE("resetNow");
    QELC_LOG(QLS_WARNING, "%s: output was not finite or over the ceiling; preparing the module again", getName());
    // unprepare has to come first, as prepare returns early for a module that is still prepared. A
    // module that is not prepared just has its request cleared.
    if (prepared) {
        unprepare();
        prepare();
    }
    // Cleared last, so requests raised while the reset is running are absorbed by it.
    resetPending.store(false, std::memory_order_release);
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::unprepare()
{
    QSCOPE("unprepare");
    if (!prepared) {
        QELC_LOG(QLS_STATUS, "Already unprepared... Returning...");
        return;
    }
    // A retired module has left the chain: no block reaches it any more, so it is
    // taken down as a detached one, without the engine's lock (its parameter
    // access inside OnUnprepare leaves the lock alone too), and the blocks sound
    // on (the chain that replaced it is not silenced for it).
    const bool inChain = alive->load();
    if (inChain) doSkipProcessing();
    int wrong = 0;
    {
        std::unique_lock<qelEngineLock> guard(engine->getCriticalSectionGUI(), std::defer_lock);
        if (inChain) guard.lock();
        const DetachedScope detached(preparingDetached, !inChain);
        OnUnprepare();
        wrong = logGuardWords();
        if (inChain) dontSkipProcessing();
        // Set after OnUnprepare, so the hook still sees the module as prepared.
        prepared = false;
    }
    reportGuardWords("unpreparing stream", wrong);
}

// ---------------------------------------------------------------------------
// Processing.

template <typename T, int Q>
void qelcModuleCore<T, Q>::processSamples(qelSafeStorage<T>*, int, int) noexcept
{
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::processSamplesFX(qelSafeStorage<T>*, qelSafeStorage<T>*, qelSafeStorage<T>*, int,
                                            int) noexcept
{
}

template <typename T, int Q>
template <typename S>
void qelcModuleCore<T, Q>::processPlain(S** channels, int count, int channelCount)
{
    if (channels == nullptr || count <= 0) return;
    const qelAudioFloatModes floatModes;
    // At most two channels are processed; further ones keep the host's samples.
    channelCount = std::min(channelCount, 2);
    for (int c = 0; c < channelCount; ++c) {
        // The samples go through buffers of the module's own type T, whatever S is. The buffers
        // must hold count samples before they are filled.
        channelBuffers[c].enlarge(count);
        T* buffer = channelBuffers[c].getData();
        for (int i = 0; i < count; ++i) buffer[i] = static_cast<T>(channels[c][i]);
    }
    processSamples(channelBuffers, count, channelCount);
    for (int c = 0; c < channelCount; ++c) {
        const T* buffer = channelBuffers[c].getData();
        for (int i = 0; i < count; ++i) channels[c][i] = static_cast<S>(buffer[i]);
    }
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::processSamples32bit(float** channels, int count, int channelCount)
{
    processPlain(channels, count, channelCount);
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::processSamples64bit(double** channels, int count, int channelCount)
{
    processPlain(channels, count, channelCount);
}

// Input and output keep separate levels that carry over between blocks. At 48000 the step is
// 1/4800: a block of 512 ends near 0.107, and full level comes in the tenth block.
template <typename T, int Q>
void qelcModuleCore<T, Q>::fadeInStreamIfNeeded(qelSafeStorage<T>* channels, int count, int channelCount,
                                                bool input) noexcept
{
    if (!inputFadePending && !outputFadePending) return;
    bool& pending = input ? inputFadePending : outputFadePending;
    T& level = input ? inputFadeLevel : outputFadeLevel;
    if (!pending) return;
    // Full level after rate / 10 samples: 100 ms at the module's own rate.
    const T step = T(1000) / (static_cast<T>(getSampleRate()) * T(100));
    T* ch0 = channelCount >= 1 ? channels[0].getData() : nullptr;
    T* ch1 = channelCount == 2 ? channels[1].getData() : nullptr;
    for (int i = 0; i < count; ++i) {
        level += step;
        // At full level the rest of the block already has the right gain, so the loop can stop
        // there.
        if (level >= T(1)) {
            pending = false;
            break;
        }
        if (channelCount == 1) {
            ch0[i] *= level;
        } else if (channelCount == 2) {
            // One step per sample position gives both channels the same gain.
            ch0[i] *= level;
            ch1[i] *= level;
        }
    }
}

// Returns the number of samples left in data, or 0 for refused input. The held sample and flag
// belong to one channel and last between calls, so blocks of a channel must arrive in order.
template <typename T, int Q>
int qelcModuleCore<T, Q>::sampleDown2(T* data, int count, int c) noexcept
{
    if (count <= 0 || data == nullptr || c < 0 || c > 1) return 0;
    return rateHalver.decimate(data, count, c, heldSample[c], heldFlag[c]);
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::sampleUp2(T* data, int halfCount, int count, int c) noexcept
{
    if (count <= 0 || data == nullptr || c < 0 || c > 1) return;
    // Works in place, so data needs room for count samples although only halfCount are filled on
    // entry. The stretch has to come before rateDoubler, which runs over the full count.
    qelStretchHalfRate(data, std::min(halfCount, count), count, heldSample[2 + c], heldFlag[2 + c]);
    rateDoubler.processBlock(data, count, c);
}

// Callers must go on with the returned count rather than the one they passed in; 0 means the input
// was refused.
template <typename T, int Q>
int qelcModuleCore<T, Q>::upsampleInternalData(T* data, int count, int c) noexcept
{
    if (count <= 0 || data == nullptr || c < 0 || c > 1) return 0;
    return upsampler.process(data, count, c);
}

template <typename T, int Q>
void qelcModuleCore<T, Q>::multiply(T* data, int count, T gain) noexcept
{
    for (int i = 0; i < count; ++i) data[i] *= gain;
}

// The float and double engines each get their own module type, matching the pairs instantiated for
// qelcGenericNative.
template class qelcModuleCore<float, 0>;
template class qelcModuleCore<double, 1>;
