// The product engine's MIDI: dispatch and routing through the MIDI map,
// program changes (and the worker that loads them off the audio thread), and
// MIDI learn.
#include "product/engine/QvKxNative.h"

#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelAudioPlugin/qelcLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace {
std::atomic<qelProgramChangePoster> g_programChangePoster{nullptr};
}  // namespace

void qelSetProgramChangePoster(qelProgramChangePoster poster)
{
    g_programChangePoster.store(poster);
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

template class QvKxNative<float, 0>;
template class QvKxNative<double, 1>;
