// The generic engine: construction, the skip counter, preparation, rate,
// chain levels, meters and the engine's own parameters. The audio path, the
// chain, the MIDI-mappable list and program state have files of their own.
#include "primitives/qelAudioPlugin/qelcGenericNative.h"

#include "primitives/qelAudioPlugin/qelcEngineLevels.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelAudioPlugin/utl_splitter.h"
#include "primitives/qelMessage/qelMessage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace qelcEngine;

template <typename T, int Q>
qelcGenericNative<T, Q>::qelcGenericNative(qelFormatWrapper* wrapper)
    : owner(wrapper), parameterInfo(QEL_PARAMETER_COUNT), silenceThreshold(static_cast<T>(std::exp(-80.0 / kLevelLaw)))
{
    clearParamMap(paramMap, modules, -1);
    enumerateParamMap(paramMap, modules, -1);
    verifyParamMap(paramMap, modules);
    makeNoise(1024);
    sizeBuffers();
    // The rate changers' tables are derived once, here rather than on the audio thread.
    if constexpr (Q == 1) {
        qelRate4Detail::coefficients();
        qelRate4Detail::kernels();
    }
    resetWorker = std::thread([this] { resetWorkerLoop(); });
}

template <typename T, int Q>
qelcGenericNative<T, Q>::~qelcGenericNative()
{
    stopResetWorker();
    std::lock_guard<qelEngineLock> guard(lock);
    deleteCurrentModules(paramMap, modules);
    disposeDeferredModules();
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::wakeResetWorker() noexcept
{
    resetWanted.store(true);
    // Without the mutex (the audio thread never waits): a wake-up lost between
    // the worker's test and its wait costs at most one wait period.
    resetWake.notify_one();
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::resetWorkerLoop()
{
    std::unique_lock<std::mutex> guard(resetMutex);
    while (!resetWorkerStopping) {
        resetWake.wait_for(guard, std::chrono::milliseconds(100),
                           [this] { return resetWorkerStopping || resetWanted.load(); });
        if (resetWorkerStopping) break;
        const bool reset = resetWanted.exchange(false);
        guard.unlock();
        followAudioThreadNotes();
        if (reset) {
            swapInPreparedTwins(true);
            std::lock_guard<qelEngineLock> engineGuard(lock);
            for (Module* module : modules)
                if (module->takePanelRefresh()) module->refreshGUI();
        }
        guard.lock();
    }
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::followAudioThreadNotes()
{
    logBlockSizeChange();
    if (headerRefreshWanted.exchange(false, std::memory_order_relaxed)) {
        std::lock_guard<qelEngineLock> guard(lock);
        if (editor != nullptr) editor->postReflectGUI();
    }
    qlsDrainAudioPathLog();
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::logBlockSizeChange()
{
    const int seen = blockSizeSeen.load(std::memory_order_relaxed);
    if (seen != 0 && blockSizeLogged.exchange(seen) != seen) QELC_LOG(QLS_TEXTDUMP, "Chunk size is now %d samples", seen);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::stopResetWorker()
{
    {
        std::lock_guard<std::mutex> guard(resetMutex);
        resetWorkerStopping = true;
    }
    resetWake.notify_one();
    if (resetWorker.joinable()) resetWorker.join();
}

namespace {
// The clock the audio thread stamps each block's arrival with.
long long steadyNowNs() noexcept { return qelcEngine::engineClockNs(); }

// Audio counts as running while blocks arrive: none for this long (and for four
// block lengths) means the stream stopped.
constexpr long long kAudioIdleNs = 250000000LL;
// The longest a change waits for the fade-out while blocks keep arriving.
constexpr long long kFadeWaitLimitNs = 2000000000LL;
}  // namespace

template <typename T, int Q>
bool qelcGenericNative<T, Q>::audioRunning() const noexcept
{
    if (audioThreadId.load() == std::thread::id()) return false;
    const long long idle = std::max(kAudioIdleNs, 4 * lastBlockSpanNs.load());
    return steadyNowNs() - lastBlockNs.load() < idle;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::awaitFadeOutForChange()
{
    // A chain settled in silence has nothing to fade (and its host may send it
    // no blocks until something changes).
    if (skipCounter.load() > 0 || isAudioThread() || qelMessageMustDefer() || !audioRunning() ||
        settledBlock.load(std::memory_order_relaxed))
        return false;
    changeFadeWanted.fetch_add(1);
    const long long limit = steadyNowNs() + kFadeWaitLimitNs;
    std::unique_lock<std::mutex> guard(changeFadeMutex);
    // The audio thread signals without the mutex: short waits cover a lost wake-up.
    while (!changeFadedOut.load() && skipCounter.load() == 0 && audioRunning() && steadyNowNs() < limit)
        changeFadeWake.wait_for(guard, std::chrono::milliseconds(2));
    if (!changeFadedOut.load() && skipCounter.load() == 0)
        QELC_LOG(QLS_STATUS, "No audio block faded the sound out; the change goes ahead");
    return true;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::doSkipProcessing(bool fast, bool fromZero)
{
    // The sound playing fades out before the silence starts.
    const bool asked = awaitFadeOutForChange();
    if (fast) fastOutputRamp.store(true);
    if (fromZero) outputRampFromZero.store(true);
    // The ramps are re-armed by the audio thread when it sees the new request.
    skipRequests.fetch_add(1);
    const int count = skipCounter.fetch_add(1) + 1;
    if (asked) changeFadeWanted.fetch_sub(1);
    QELC_LOG(QLS_VERBOSE, "doSkipProcessing = %d", count);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::dontSkipProcessing()
{
    const int count = skipCounter.fetch_sub(1) - 1;
    QELC_LOG(QLS_VERBOSE, "dontSkipProcessing = %d", count);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::scheduleFadeWholeChunk(bool fadeIn)
{
    if (fadeIn)
        fadeInChunk.store(true);
    else
        fadeOutChunk.store(true);
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::prepareProcessing()
{
    QSCOPE("prepareProcessing");
    const float rate = getExternalSampleRate();
    // Each fallback on its own: a rate set before the channel count is kept.
    if (blockChannels.load() <= 0) blockChannels.store(2);
    if (!(rate > 0.0f)) setExternalSampleRate(44100.0f);
    return OnPrepareProcessing();
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::unprepareProcessing()
{
    QSCOPE("unprepareProcessing");
    return OnUnprepareProcessing();
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::OnPrepareProcessing()
{
    sizeBuffers();
    swapInPreparedTwins(false);
    return true;
}

namespace {
template <typename M>
bool sameSettings(M* module, const char* settings, int size)
{
    if (settings == nullptr) return true;
    std::unique_ptr<char[]> now(module->getPreset(QEL_PRESET_VERSION));
    return now != nullptr && module->getPresetSize(QEL_PRESET_VERSION) == size &&
           std::memcmp(now.get(), settings, static_cast<size_t>(size)) == 0;
}

}  // namespace

template <typename T, int Q>
bool qelcGenericNative<T, Q>::needsTwin(Module* module, bool resetOnly)
{
    return !module->isPrepared() || module->isResetPending() || (!resetOnly && !module->isPreparedForRate());
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::swapInPreparedTwins(bool resetOnly)
{
    // A twin of each chosen module, with its settings, is built and prepared
    // before the lock is taken and swapped in under it: a block never waits for
    // a module's preparation, and nothing is prepared under the lock. Host
    // writes queued meanwhile wait and reach the twins once they are in the
    // chain. An original that changed all the same (a panel's write, a reader
    // that applied the queue), and a module that still needs preparing after
    // the swap (the chain was edited meanwhile, its twin could not be made, it
    // came in prepared for another rate), get a twin in the next round. After
    // kTwinRounds those that still need one are handed to the reset worker:
    // a prepared one gives silence until its twin is in. A module the stock
    // cannot make again gets no twin: it is prepared in place once the lock is
    // released (prepareInPlace).
    constexpr int kTwinRounds = 3;
    ModuleVector again;  // originals that get a twin in the next round
    for (int round = 0; round < kTwinRounds; ++round) {
        TwinRound twins;
        copyForTwins(twins, resetOnly, round == 0 ? nullptr : &again);
        prepareTwins(twins);
        swapTwins(twins, resetOnly, round + 1 == kTwinRounds, again);
        disposeModules(twins.removed);
        prepareInPlace(twins.inPlace, resetOnly);
        if (again.empty()) break;
    }
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::copyForTwins(TwinRound& round, bool resetOnly, const ModuleVector* chosen)
{
    std::lock_guard<qelEngineLock> guard(lock);
    OnApplyQueuedWrites();
    round.chainSize = modules.size();
    for (size_t i = 0; i < modules.size(); ++i) {
        if (chosen == nullptr ? resetOnly && !needsTwin(modules[i], resetOnly)
                              : std::find(chosen->begin(), chosen->end(), modules[i]) == chosen->end())
            continue;
        round.twins.emplace_back();
        TwinCopy& t = round.twins.back();
        t.original = modules[i];
        t.position = i;
        t.splitter = t.original->isSplitterModule();
        t.name = t.original->getName();
        t.size = t.original->getPresetSize(QEL_PRESET_VERSION);
        t.settings.reset(t.original->getPreset(QEL_PRESET_VERSION));
    }
    if (!round.twins.empty()) round.preparing.emplace(twinsPreparing);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::prepareTwins(TwinRound& round)
{
    ModuleVector fresh;
    for (TwinCopy& t : round.twins) {
        if (t.splitter == 1 || t.splitter == 2) {
            t.twin = t.splitter == 1 ? new utl_splitter_a<T, Q>(this) : new utl_splitter_b<T, Q>(this);
            t.twin->postCtor();
        } else {
            t.twin = createNewModule(t.name.c_str());
        }
        if (t.twin == nullptr) continue;
        if (t.settings) t.twin->setPreset(t.settings.get(), t.size, QEL_PRESET_VERSION);
        t.twin->prepareDetached(false);
        fresh.push_back(t.twin);
    }
    settleTogether(fresh);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::swapTwins(TwinRound& round, bool resetOnly, bool lastRound, ModuleVector& again)
{
    again.clear();
    again.reserve(round.twins.size());
    std::lock_guard<qelEngineLock> guard(lock);
    // A twin replaces its original only where the chain is as it was copied;
    // a twin for a reset also needs its original still waiting for it.
    bool same = modules.size() == round.chainSize;
    for (size_t i = 0; same && i < round.twins.size(); ++i)
        same = modules[round.twins[i].position] == round.twins[i].original;
    for (TwinCopy& t : round.twins) {
        if (t.twin == nullptr) {
            if (needsTwin(t.original, resetOnly)) round.inPlace.push_back(t.original);
            continue;
        }
        // A value written to the original while its twin was prepared (a sane
        // value after the one that blew it up) must not be lost.
        if (same && !sameSettings(t.original, t.settings.get(), t.size)) {
            round.removed.push_back(t.twin);
            again.push_back(t.original);
            continue;
        }
        if (same && (!resetOnly || needsTwin(t.original, resetOnly))) {
            if (resetOnly)
                QELC_LOG(QLS_WARNING, "%s: output was not finite; preparing the module again", t.name.c_str());
            modules[t.position] = t.twin;
            round.removed.push_back(t.original);
        } else {
            round.removed.push_back(t.twin);
        }
    }
    for (Module* module : modules)
        if (needsTwin(module, resetOnly) && std::find(again.begin(), again.end(), module) == again.end() &&
            std::find(round.inPlace.begin(), round.inPlace.end(), module) == round.inPlace.end())
            again.push_back(module);
    if (lastRound) {
        bool handedOver = false;
        for (Module* module : modules)
            if (std::find(again.begin(), again.end(), module) != again.end() && needsTwin(module, resetOnly)) {
                QELC_LOG(QLS_WARNING, "%s: no twin could be swapped in; the reset worker tries again",
                         module->getName());
                module->requestReset();
                handedOver = true;
            }
        // Also when they were waiting for a reset already (this may be the worker's own round).
        if (handedOver) wakeResetWorker();
        again.clear();
    }
    if (!round.removed.empty()) postRefresh();
    round.preparing.reset();
    OnApplyQueuedWrites();
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::prepareInPlace(const ModuleVector& chosen, bool resetOnly)
{
    if (chosen.empty()) return;
    // Holding panelBuild keeps the modules from being disposed of meanwhile (a
    // disposal waits for its release); when a panel is being built, the reset
    // worker tries again later.
    std::unique_lock<std::recursive_mutex> building(panelBuild, std::try_to_lock);
    for (Module* module : chosen) {
        if (!building.owns_lock()) {
            std::lock_guard<qelEngineLock> guard(lock);
            if (std::find(modules.begin(), modules.end(), module) != modules.end()) module->requestReset();
            continue;
        }
        if (positionOf(module) < 0) continue;
        // The module's own prepare reads its files before it takes the lock,
        // and the blocks skip while it prepares.
        if (resetOnly && module->isResetPending()) {
            module->resetNow();
            continue;
        }
        if (module->isPrepared() && !module->isPreparedForRate()) module->unprepare();
        if (!module->isPrepared()) module->prepare();
    }
    if (building.owns_lock()) {
        building.unlock();
        disposeDeferredModules();
    }
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::OnUnprepareProcessing()
{
    // One module a hold of the lock, behind a skip held for the whole (raised at
    // once, without the fade: the stream is stopping), so no block waits for the
    // whole chain to be taken down nor runs a chain taken down in part.
    skipRequests.fetch_add(1);
    const qelScopedCount skip(skipCounter);
    for (;;) {
        std::lock_guard<qelEngineLock> guard(lock);
        OnApplyQueuedWrites();
        const auto prepared = std::find_if(modules.begin(), modules.end(), [](Module* m) { return m->isPrepared(); });
        if (prepared == modules.end()) break;
        (*prepared)->unprepare();
    }
    return true;
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::getInternalSampleRate()
{
    return isRunningQualityMode() ? externalSampleRate.load() * static_cast<float>(kQelHighRateFactor)
                                  : externalSampleRate.load();
}

float qelHeldSampleRate(float rate, float current) noexcept
{
    if (!(rate > 0.0f) || !std::isfinite(rate)) return current;
    return std::min(std::max(rate, kQelLowestSampleRate), kQelHighestSampleRate);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::setExternalSampleRate(float rate)
{
    QSCOPE("setExternalSampleRate");
    const float old = externalSampleRate.load();
    const float held = qelHeldSampleRate(rate, old);
    if (!(held == rate))
        QELC_LOG(QLS_WARNING, "Sample rate %g Hz is outside %g to %g Hz: %s %g Hz", static_cast<double>(rate),
                 static_cast<double>(kQelLowestSampleRate), static_cast<double>(kQelHighestSampleRate),
                 held == old ? "refused, staying at" : "running at", static_cast<double>(held));
    rate = held;
    if (rate == old) return;
    QELC_LOG(QLS_TEXTDUMP, "Switching samplerate from %f Hz to %f Hz", static_cast<double>(old),
             static_cast<double>(rate));
    // A chain whose modules run is silenced for the change (faded out first, ramped
    // in after): no module prepared for the old rate runs at the new one. Twins
    // prepared for the new rate replace the modules under a short hold of the
    // lock and the originals are taken down after it (prepareProcessing), so the
    // blocks never wait for the chain to be unprepared.
    bool sounding = false;
    {
        std::lock_guard<qelEngineLock> guard(lock);
        for (Module* module : modules) sounding = sounding || module->isPrepared();
    }
    if (sounding) doSkipProcessing(false, false);
    struct Resume {
        qelcGenericNative& engine;
        bool silenced;
        ~Resume()
        {
            if (silenced) engine.dontSkipProcessing();
        }
    } resume{*this, sounding};
    externalSampleRate.store(rate);
    prepareProcessing();
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::setChannels(int channels)
{
    QSCOPE("setChannels");
    blockChannels.store(channels);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::OnStartStream()
{
    QSCOPE("OnStartStream");
    audioThreadId.store(std::thread::id());
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::OnStopStream()
{
    QSCOPE("OnStopStream");
    audioThreadId.store(std::thread::id());
    logBlockSizeChange();
    qlsDrainAudioPathLog();
    // No block may come to apply what is queued.
    std::lock_guard<qelEngineLock> guard(lock);
    OnApplyQueuedWrites();
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::SayCPU(float load)
{
    if (editor != nullptr) editor->sayCPU(load);
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::meterToDb(T meter)
{
    if (!(meter > T(0))) return kQelMinusInfDb;
    return static_cast<float>(std::log(static_cast<double>(meter)) * kLevelLaw);
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::getCurrentDacLevelDb()
{
    return meterToDb(converterMeter.load());
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::getCurrentInputLevelDb()
{
    return meterToDb(inputMeter.load());
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::getCurrentOutputLevelDb()
{
    T meter = outputMeter.load();
    if (meter > T(1000)) meter = T(1000);
    if (meter < T(-1000)) meter = T(-1000);
    outputMeter.store(meter);
    return meterToDb(meter);
}

template <typename T, int Q>
float qelcGenericNative<T, Q>::getCurrentLimiting()
{
    const T value = limitingMeter.load();
    if (absOf(value) < T(1e-20)) {
        limitingMeter.store(0);
        return 0.0f;
    }
    return static_cast<float>(value);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::setChainHeaderLevelDb(T dB, bool input, bool refresh)
{
    std::lock_guard<qelEngineLock> guard(lock);
    const T used = usableChainLevelDb(dB);
    const T gain = used == static_cast<T>(kQelMinusInfDb)
                       ? T(0)
                       : static_cast<T>(std::exp(static_cast<float>(used) / static_cast<float>(kLevelLaw)));
    // The level kept (and stored in programs) is the one in use.
    if (input) {
        inputLevelDb = used;
        inputGain = gain;
    } else {
        outputLevelDb = used;
        outputGain = gain;
    }
    noteSettingsWrite();  // the blocks ramp to it
    if (refresh && editor != nullptr) editor->postReflectGUI();
}

template <typename T, int Q>
T qelcGenericNative<T, Q>::getChainHeaderLevelDb(bool input)
{
    std::lock_guard<qelEngineLock> guard(lock);
    return input ? inputLevelDb : outputLevelDb;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::setEditor(qelEditorLink* link)
{
    std::lock_guard<qelEngineLock> guard(lock);
    editor = link;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramToCoreDefault(int id, float value)
{
    std::lock_guard<qelEngineLock> guard(lock);
    if (id != QEL_PARAM_CHAIN_INPUT && id != QEL_PARAM_CHAIN_OUTPUT) return false;
    setChainHeaderLevelDb(static_cast<T>(value), id == QEL_PARAM_CHAIN_INPUT, false);
    return true;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramToCoreDefault(int id, int value)
{
    return paramToCoreDefault(id, static_cast<float>(value));
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramToCoreDefault(int id, bool value)
{
    return paramToCoreDefault(id, value ? 1.0f : 0.0f);
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramFromCoreDefault(int id, float& value)
{
    std::lock_guard<qelEngineLock> guard(lock);
    if (id == QEL_PARAM_CHAIN_INPUT) value = static_cast<float>(inputLevelDb);
    else if (id == QEL_PARAM_CHAIN_OUTPUT) value = static_cast<float>(outputLevelDb);
    else return false;
    return true;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramFromCoreDefault(int id, int&)
{
    std::lock_guard<qelEngineLock> guard(lock);
    return id == QEL_PARAM_CHAIN_INPUT || id == QEL_PARAM_CHAIN_OUTPUT;
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::paramFromCoreDefault(int id, bool&)
{
    std::lock_guard<qelEngineLock> guard(lock);
    return id == QEL_PARAM_CHAIN_INPUT || id == QEL_PARAM_CHAIN_OUTPUT;
}

template <typename T, int Q>
typename qelcGenericNative<T, Q>::Module* qelcGenericNative<T, Q>::findModule(Zed_miscCoreAccess* module,
                                                                               int* position)
{
    // Compared by identity only: the pointer may name a module that has already gone.
    for (size_t i = 0; i < modules.size(); ++i) {
        if (static_cast<Zed_miscCoreAccess*>(modules[i]) == module) {
            if (position != nullptr) *position = static_cast<int>(i);
            return modules[i];
        }
    }
    return nullptr;
}

template <typename T, int Q>
typename qelcGenericNative<T, Q>::Module* qelcGenericNative<T, Q>::createNewModule(int stockIndex, bool requestWanted)
{
    QSCOPE("createNewModule");
    // No lock: the stock never shrinks and the new module is in no chain yet.
    if (stockIndex < 0 || stockIndex >= static_cast<int>(stock.size())) {
        QELC_LOG(QLS_ERROR, "createNewModule: Index %d is not in stock", stockIndex);
        return nullptr;
    }
    const MODULE_CORE_INFO& entry = stock[static_cast<size_t>(stockIndex)];
    QELC_LOG(QLS_VERBOSE, "createNewModule: Index = %d, Name = %s", stockIndex, entry.name.c_str());
    Module* module = nullptr;
    if constexpr (Q == 0) {
        if (entry.create32 != nullptr) module = entry.create32(this);
    } else {
        if (entry.create64 != nullptr) module = entry.create64(this);
    }
    if (module == nullptr) return nullptr;
    module->postCtor();
    if (requestWanted) {
        const wxString cabinet = module->prefersDefaultCabinet();
        if (!cabinet.empty() && getPrefBool(wxT("auto select cabs"), true)) {
            QELC_LOG(QLS_VERBOSE, "Module wishes to load cabinet %s", static_cast<const char*>(cabinet.utf8_str()));
            if (editor != nullptr) editor->postLoadDefaultCabinet(cabinet, module);
        }
    }
    return module;
}

template <typename T, int Q>
typename qelcGenericNative<T, Q>::Module* qelcGenericNative<T, Q>::createNewModule(const char* name)
{
    if (name != nullptr)
        for (size_t i = 0; i < stock.size(); ++i)
            if (stock[i].name == name) return createNewModule(static_cast<int>(i), false);
    QELC_LOG(QLS_VERBOSE, "createNewModule: Failed to create module = %s", name != nullptr ? name : "");
    return nullptr;
}

template <typename T, int Q>
typename qelcGenericNative<T, Q>::Module* qelcGenericNative<T, Q>::makeReadyModule(int stockIndex, bool requestWanted)
{
    Module* module = createNewModule(stockIndex, requestWanted);
    if (module != nullptr) module->prepareDetached();
    return module;
}

namespace {
std::atomic<unsigned> g_settleThreads{0};  // 0: the default
std::atomic<int> g_settleNiceness{0};
}  // namespace

qelSettleWorkers qelDefaultSettleWorkers() noexcept
{
    return {std::max(1u, std::thread::hardware_concurrency()), 0};
}

void qelSetSettleWorkers(const qelSettleWorkers& workers) noexcept
{
    g_settleNiceness.store(workers.niceness);
    g_settleThreads.store(std::max(1u, workers.threads));
}

qelSettleWorkers qelGetSettleWorkers() noexcept
{
    const unsigned threads = g_settleThreads.load();
    return threads == 0 ? qelDefaultSettleWorkers() : qelSettleWorkers{threads, g_settleNiceness.load()};
}

template <typename T, int Q>
wxString qelcGenericNative<T, Q>::cabinetPreferredBefore(const ModuleVector& chain, size_t end)
{
    wxString cabinet;
    for (size_t i = 0; i < std::min(end, chain.size()); ++i) {
        const wxString preferred = chain[i]->prefersDefaultCabinet();
        if (!preferred.empty()) cabinet = preferred;
    }
    return cabinet;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::settleTogether(const ModuleVector& fresh)
{
    if (fresh.empty()) return;
    const qelSettleWorkers workers = qelGetSettleWorkers();
    // A niced worker leaves the loading thread waiting; otherwise it works among them.
    const bool callerWorks = workers.niceness <= 0;
    const size_t threads = std::min<size_t>(fresh.size(), std::max(1u, workers.threads));
    const size_t helpers = callerWorks ? threads - 1 : threads;
    std::atomic<size_t> next{0};
    auto work = [&fresh, &next] {
        for (size_t i = next++; i < fresh.size(); i = next++) fresh[i]->settleOnSilence();
    };
    const int base = ::getpriority(PRIO_PROCESS, 0);
    std::vector<std::thread> threadsStarted;
    for (size_t k = 0; k < helpers; ++k) {
        try {
            threadsStarted.emplace_back([&work, &workers, base] {
                // Linux: the nice value is the calling thread's own.
                if (workers.niceness > 0) ::setpriority(PRIO_PROCESS, 0, std::min(19, base + workers.niceness));
                work();
            });
        } catch (const std::system_error&) {
            break;  // the calling thread settles what is left
        }
    }
    if (callerWorks || threadsStarted.empty()) work();
    for (std::thread& thread : threadsStarted) thread.join();
}

template class qelcGenericNative<float, 0>;
template class qelcGenericNative<double, 1>;
