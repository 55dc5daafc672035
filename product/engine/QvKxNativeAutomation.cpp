// The product engine's host automation: parameter writes and reads from the
// host, the gestures sent back to it, and the queue of writes the audio thread
// applies between its blocks.
#include "product/engine/QvKxNative.h"

#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "product/engine/QvKxNativeText.h"
#include "product/engine/QvKxParameterTable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace {
using qvKxNativeDetail::utf8;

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
}  // namespace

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
template <typename Send>
int QvKxNative<T, Q>::sendAutomation(int id, double value, bool dragged, Send send)
{
    if (!automationActive()) return true;
    const AUTO_PARAMETER_INFO* record = nullptr;
    int h = -1;
    qelFormatWrapper* owner = automationOwner(id, record, h);
    if (owner == nullptr) return false;
    if (dragged && currentAutomatableParameter == -1) {
        currentAutomatableParameter = h;
        owner->OnSendAutomationToHostBegin(h);
    }
    if (IsQlsLoggingEnabled())
        QELC_LOG(QLS_TEXTDUMP, "Sending automation. Parameter %d, name %s, value %f. (Min = %f, Max = %f)", h,
                 utf8(record->name).c_str(), value, static_cast<double>(record->minimum),
                 static_cast<double>(record->maximum));
    send(*owner, h, *record);
    return true;
}

template <typename T, int Q>
int QvKxNative<T, Q>::automationToHost(int id, float value)
{
    // A knob's float for a stepped parameter: the host is sent the step the module stores.
    const AUTO_PARAMETER_INFO* stepped = recordOf(id);
    if (stepped != nullptr && stepped->valueType == QEL_PARAM_TYPE_INT && std::isfinite(value)) {
        const int step = qvStepOf(std::clamp(value, stepped->minimum, stepped->maximum));
        return sendAutomation(id, step, true, [&](qelFormatWrapper& owner, int h, const AUTO_PARAMETER_INFO& record) {
            owner.OnSendAutomationToHost(h, step, static_cast<int>(record.minimum), static_cast<int>(record.maximum));
        });
    }
    return sendAutomation(id, value, true, [&](qelFormatWrapper& owner, int h, const AUTO_PARAMETER_INFO& record) {
        owner.OnSendAutomationToHost(h, value, record.minimum, record.maximum);
    });
}

template <typename T, int Q>
int QvKxNative<T, Q>::automationToHost(int id, bool value)
{
    return sendAutomation(id, value ? 1.0 : 0.0, false,
                          [&](qelFormatWrapper& owner, int h, const AUTO_PARAMETER_INFO&) {
                              owner.OnSendAutomationToHost(h, value);
                          });
}

template <typename T, int Q>
int QvKxNative<T, Q>::automationToHost(int id, int value)
{
    return sendAutomation(id, value, true, [&](qelFormatWrapper& owner, int h, const AUTO_PARAMETER_INFO& record) {
        owner.OnSendAutomationToHost(h, value, static_cast<int>(record.minimum), static_cast<int>(record.maximum));
    });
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
                        qvStepOf(value), on, onlyTakers);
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
    cacheIsPosition[id].store(normalised);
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
    // The cache holds a host position or a value in the parameter's own unit (a
    // write through the own-unit path, or the minimum before any write). Read as
    // a position, held as a module holds a write (a step, a switch on or off),
    // which is what the plug-in's bridge answers at once.
    const float cached = parameterCache[id].load();
    float result = cacheIsPosition[id].load() ? cached : span > 0.0f ? (cached - record.minimum) / span : 0.0f;
    result = std::clamp(cleanResult(result), 0.0f, 1.0f);
    if (record.valueType == QEL_PARAM_TYPE_INT && span > 0.0f) {
        const float step = static_cast<float>(qvStepOf(record.minimum + span * result));
        result = std::clamp((step - record.minimum) / span, 0.0f, 1.0f);
    } else if (record.valueType == QEL_PARAM_TYPE_BOOL) {
        result = result > 0.5f ? 1.0f : 0.0f;
    }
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

template class QvKxNative<float, 0>;
template class QvKxNative<double, 1>;
