#include "plugins/vst/qelVSTWrapper.h"

#include "platform/x11/qelDllApp.h"
#include "plugins/vst/qelVstEditor.h"
#include "primitives/qelBitmap/qelBitmapMath.h"
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelMessage/qelMessage.h"
#include "product/editor/QvKxGUI.h"
#include "product/engine/QvKxNative.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// A program change within this long of a chunk taken is ignored: hosts send
// one after restoring a chunk, and the chunk has already set the program.
constexpr int kProgramChangeAfterChunkMs = 1000;

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* yesNo(bool b) { return b ? "Yes" : "No"; }
const char* okError(bool ok) { return ok ? "Ok" : "Error"; }

// A host buffer of `limit` characters and the terminating zero.
void copyToHost(char* text, size_t limit, const wxString& value)
{
    qelCopyUtf8Field(text, limit + 1, value.utf8_str().data());
}

// The program a saved state names (PRESET_BLOB_HEADER's program fields).
constexpr char kProgramTag[4] = {'P', 'R', 'G', 'M'};
struct NamedProgram {
    bool named = false;  // false: an older state, or a bank's program
    int bank = -1;
    int program = -1;
    wxString name;
};

void nameProgramIn(char* blob, int size, int bank, int program, const wxString& name)
{
    if (blob == nullptr || size < static_cast<int>(sizeof(PRESET_BLOB_HEADER))) return;
    PRESET_BLOB_HEADER header;
    std::memcpy(&header, blob, sizeof header);
    qelCopyUtf8Field(header.programName, sizeof header.programName, name.utf8_str().data());
    std::memcpy(header.programTag, kProgramTag, sizeof kProgramTag);
    header.programBank = bank;
    header.programNumber = program;
    std::memcpy(blob, &header, sizeof header);
}

NamedProgram programNamedIn(const void* data, int32_t size)
{
    NamedProgram found;
    if (data == nullptr || size < static_cast<int32_t>(sizeof(PRESET_BLOB_HEADER))) return found;
    PRESET_BLOB_HEADER header;
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.programTag, kProgramTag, sizeof kProgramTag) != 0) return found;
    if (std::memchr(header.programName, 0, sizeof header.programName) == nullptr) return found;
    found.named = true;
    found.bank = header.programBank;
    found.program = header.programNumber;
    found.name = wxString::FromUTF8(header.programName);
    return found;
}

// A copy without its data (the .so and its helper alone in ~/.vst) still makes its
// effect: the host's log says once what is missing, the editor shows it.
void reportMissingData()
{
    static bool reported = false;
    const wxString missing = qvMissingEditorData();
    if (reported || missing.empty()) return;
    reported = true;
    wxString line = missing;
    line.Replace("\n\n", " ");
    line.Replace("\n", " ");
    std::fprintf(stderr, "QuovaneVST: %s\n", line.utf8_str().data());
    QELC_LOG(QLS_ERROR, "%s", line.utf8_str().data());
}

}  // namespace

bool validateVSThost(audioMasterCallback host)
{
    return host != nullptr && host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) != 0;
}

extern "C" AEffect* VSTPluginMain(audioMasterCallback host)
{
    if (!validateVSThost(host)) return nullptr;
    // An exception must not unwind into the host's C code: the host gets no effect.
    try {
        std::unique_ptr<qelVSTWrapper> wrapper(new qelVSTWrapper(host));
        return wrapper.release()->getAeffect();
    } catch (const std::exception& e) {
        QELC_LOG(QLS_ERROR, "VSTPluginMain: the effect could not be made: %s", e.what());
    } catch (...) {
        QELC_LOG(QLS_ERROR, "VSTPluginMain: the effect could not be made");
    }
    return nullptr;
}

qelVSTWrapper::qelVSTWrapper(audioMasterCallback host) : AudioEffectX(host, 128, 0)
{
    // Raised once per instance and never lowered: the toolkit stays up while the .so is loaded.
    wxInitialize();
    // Every call into this process is a host's: the toolkit's log opens no box.
    static const bool routed = (qlsRouteToolkitLog("QuovaneVST"), true);
    (void)routed;
    createOurNativePlug(this);
    if (current == nullptr) throw std::runtime_error("no engine");
    reportMissingData();
    // The effect has an editor whether or not a display is open now: a host that
    // scans without one keeps the answer for later runs. Without a display only
    // the opening is refused.
    vstEditor = new wxVstEditor(this, current);
    chunk = nullptr;
    setGuiOffsetX(0);
    setGuiOffsetY(0);
    setUniqueID(kQelVstUniqueId);
    cEffect.version = kQelVstVendorVersion;
    setNumInputs(current->OnGetMaximumChannels());
    setNumOutputs(current->OnGetMaximumChannels());
    canProcessReplacing();
    programsAreChunks();
    curProgram = 0;
    setNumParams(current->getAutomatableParameters());
    hostPositions.assign(static_cast<size_t>(std::max(cEffect.numParams, 0)), 0.0f);
    hostWrote.reset(new std::atomic<bool>[hostPositions.size()]);
    for (size_t i = 0; i < hostPositions.size(); ++i) hostWrote[i].store(false);
    wantEvents();
    current->setChannels(current->OnGetMaximumChannels());
    bypass = current->lockToSonar();
}

qelVSTWrapper::~qelVSTWrapper()
{
    QELC_LOG(QLS_STATUS, "qelVSTWrapper dtor");
    // A host may close the effect with its editor still open: the editor goes
    // before the engine it shows.
    if (vstEditor != nullptr) vstEditor->close();
    destroyOurNativePlug(this);
    current = nullptr;
    delete[] chunk;
    chunk = nullptr;
}

intptr_t qelVSTWrapper::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    qelHostCallScope hostCall;
    if (opcode == effClose) return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);  // the effect goes
    const intptr_t result = AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    // A block's events come on the audio thread; every other call on a thread
    // of the host's that takes callbacks.
    if (opcode != effProcessEvents) tellHostOfOwnChanges();
    return result;
}

void qelVSTWrapper::knowAsHostDoes()
{
    for (size_t i = 0; i < hostPositions.size(); ++i) {
        hostWrote[i].store(false);
        hostPositions[i] = getParameter(static_cast<int32_t>(i));
    }
    hostProgram = getProgram();
    hostKnows = true;
}

void qelVSTWrapper::tellHostOfOwnChanges()
{
    // A change still under way is told once it is whole, at a later call.
    if (current == nullptr || current->isAudioThread() || current->programChangeUnderway()) return;
    bool idle = false;
    if (!telling.compare_exchange_strong(idle, true)) return;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false); }
    } done{telling};
    // Read first: a change the engine makes meanwhile moves it again.
    const unsigned long edition = current->stirEdition();
    const bool setByHost = hostSetState.exchange(false);
    if (!hostKnows || setByHost) {
        knowAsHostDoes();
        hostEdition = edition;
        return;
    }
    // Nothing moved since the last pass: neither the settings nor the program.
    if (edition == hostEdition && getProgram() == hostProgram) return;
    hostEdition = edition;
    std::vector<int32_t> moved;
    for (size_t i = 0; i < hostPositions.size(); ++i) {
        const bool wrote = hostWrote[i].exchange(false);
        const float now = getParameter(static_cast<int32_t>(i));
        if (!wrote && now != hostPositions[i]) moved.push_back(static_cast<int32_t>(i));
        hostPositions[i] = now;
    }
    const int32_t program = getProgram();
    const bool programMoved = program != hostProgram;
    hostProgram = program;
    if (moved.empty() && !programMoved) return;
    for (const int32_t i : moved) {
        QELC_LOG(QLS_TEXTDUMP, "The effect moved parameter %d to %f", i, static_cast<double>(hostPositions[size_t(i)]));
        callHost(audioMasterAutomate, i, 0, nullptr, hostPositions[static_cast<size_t>(i)]);
    }
    QELC_LOG(QLS_STATUS, "The effect changed itself: %d parameters moved, program %d", static_cast<int>(moved.size()),
             program);
    callHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
}

void qelVSTWrapper::OnMidiProgramLoaded(int, const wxString&)
{
    if (auto listener = ownChangeListener.load()) listener(*this);
}

void qelVSTWrapper::setGuiOffsetX(int32_t x)
{
    guiOffsetX = x;
    QELC_LOG(QLS_STATUS, "GUI offset x: %d", x);
}

void qelVSTWrapper::setGuiOffsetY(int32_t y)
{
    guiOffsetY = y;
    QELC_LOG(QLS_STATUS, "GUI offset y: %d", y);
}

void qelVSTWrapper::open()
{
    QSCOPE("open");
    updateSampleRate();
}

void qelVSTWrapper::suspend()
{
    if (current != nullptr) current->OnStopStream();
}

void qelVSTWrapper::resume()
{
    if (current != nullptr) current->OnStartStream();
}

void qelVSTWrapper::setSampleRate(float rate)
{
    AudioEffectX::setSampleRate(rate);
    current->setExternalSampleRate(rate);
}

// ---------------------------------------------------------------------------
// Audio and MIDI.

void qelVSTWrapper::processReplacing(float** inputs, float** outputs, int32_t frames)  // audio thread
{
    if (bypass || current == nullptr) {
        processReplacingNULL(inputs, outputs, frames);
        return;
    }
    current->processReplacing32bit(inputs, outputs, frames);
}

void qelVSTWrapper::processReplacingNULL(float** inputs, float** outputs, int32_t frames) noexcept  // audio thread
{
    if (inputs == nullptr || outputs == nullptr || frames <= 0) return;
    for (int c = 0; c < 2; ++c) {
        if (inputs[c] == nullptr || outputs[c] == nullptr) return;
        if (inputs[c] != outputs[c]) std::memmove(outputs[c], inputs[c], static_cast<size_t>(frames) * sizeof(float));
    }
}

int32_t qelVSTWrapper::processEvents(VstEvents* events)  // audio thread
{
    if (events == nullptr || current == nullptr) return 1;
    const qlsAudioPathScope audioPath;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        QSCOPE("processEvents");
        const VstEvent* event = events->events[i];
        if (event == nullptr || event->type != kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        if (midi->byteSize != kVstMidiEventByteSize)
            QELC_LOG(QLS_BUG, "Byte-size of midi event does not match: Expected = %d, Incoming = %d",
                     kVstMidiEventByteSize, midi->byteSize);
        // A host may leave the top bit of a data byte set: MIDI data carries 7 bits.
        current->processMidiMessage(static_cast<unsigned char>(midi->midiData[0]),
                                    static_cast<unsigned char>(midi->midiData[1] & 0x7F),
                                    static_cast<unsigned char>(midi->midiData[2] & 0x7F));
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Parameters.

// In the shipped plug-in the helper's parameter thread (or its control thread,
// just before a control call it serves); an in-process host's own thread else.
void qelVSTWrapper::setParameter(int32_t index, float value)
{
    qelHostCallScope hostCall;
    const qlsAudioPathScope audioPath(current->isAudioThread());
    QELC_LOG(QLS_TEXTDUMP, "setParameter: %d = %f", index, static_cast<double>(value));
    // The host's own position, or one the effect told it of: the host knows it.
    // Marked again once written: a pass that took the mark meanwhile read the old one.
    const bool known = index >= 0 && static_cast<size_t>(index) < hostPositions.size();
    if (known) hostWrote[index].store(true);
    current->setPluginAutomationFloat_0_1(index, value);
    if (known) hostWrote[index].store(true);
}

float qelVSTWrapper::getParameter(int32_t index)
{
    const qlsAudioPathScope audioPath(current->isAudioThread());
    QELC_LOG(QLS_TEXTDUMP, "getParameter: %d", index);
    return current->getHostAutomationFloat_0_1_Now(index);
}

void qelVSTWrapper::getParameterName(int32_t index, char* text)
{
    if (text == nullptr) return;
    std::memset(text, 0, kVstMaxParamStrLen + 1);
    const AUTO_PARAMETER_INFO* record = current->getAutomatableParameterInfo(index);
    if (record == nullptr) return;
    copyToHost(text, kVstMaxParamStrLen, record->shortName.empty() ? record->name : record->shortName);
}

bool qelVSTWrapper::getParameterProperties(int32_t index, VstParameterProperties* properties)
{
    const AUTO_PARAMETER_INFO* record = current->getAutomatableParameterInfo(index);
    if (record == nullptr || properties == nullptr) return false;
    // The short label stays empty: seven characters would make twins of names that
    // differ only in their eighth.
    copyToHost(properties->label, kVstMaxLabelLen, record->name);
    if (record->valueType == QEL_PARAM_TYPE_BOOL || record->valueType == QEL_PARAM_TYPE_INT) {
        properties->flags = kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
        if (record->valueType == QEL_PARAM_TYPE_BOOL) properties->flags |= kVstParameterIsSwitch;
        properties->minInteger = static_cast<int32_t>(std::lround(record->minimum));
        properties->maxInteger = static_cast<int32_t>(std::lround(record->maximum));
        properties->stepInteger = 1;
        properties->largeStepInteger = 1;
    }
    return true;
}

void qelVSTWrapper::sendToHost(int index, float normalised)
{
    setParameterAutomated(index, normalised);
    QELC_LOG(QLS_TEXTDUMP, "setParameterAutomated: %d = %f", index, static_cast<double>(normalised));
}

// One scale both ways: the position getParameter answers, (v - min) / span
// within 0..1. A range without width has no position in it: its value is
// reported as 0.
void qelVSTWrapper::OnSendAutomationToHost(int index, float value, float minimum, float maximum)
{
    const float span = maximum - minimum;
    sendToHost(index, span > 0.0f ? std::clamp((value - minimum) / span, 0.0f, 1.0f) : 0.0f);
}

// A step written back at its position lands on it (qvStepOf).
void qelVSTWrapper::OnSendAutomationToHost(int index, int value, int minimum, int maximum)
{
    const float span = static_cast<float>(maximum) - static_cast<float>(minimum);
    const float offset = static_cast<float>(value) - static_cast<float>(minimum);
    sendToHost(index, span > 0.0f ? std::clamp(offset / span, 0.0f, 1.0f) : 0.0f);
}

void qelVSTWrapper::OnSendAutomationToHost(int index, bool value) { sendToHost(index, value ? 1.0f : 0.0f); }

void qelVSTWrapper::OnSendAutomationToHostBegin(int index) { beginEdit(index); }

void qelVSTWrapper::OnSendAutomationToHostEnd(int index) { endEdit(index); }

// ---------------------------------------------------------------------------
// Programs and chunks.

// A state that is none of the bank's programs answers the first slot: a host
// knows no program outside 0..numPrograms-1.
int32_t qelVSTWrapper::getProgram() { return std::max(current->getCurrentProgram(), 0); }

void qelVSTWrapper::setProgram(int32_t program)
{
    QSCOPE("setProgram");
    if (program == current->getCurrentProgram()) {
        QELC_LOG(QLS_WARNING, "setProgram equals getProgram. Canceling setProgram(int)");
        return;
    }
    if (current->testPresetTimerTooClose(kProgramChangeAfterChunkMs) || steadyMs() < programsHeldUntilMs) {
        QELC_LOG(QLS_WARNING, "Preset timer too close. Canceling setProgram(int)");
        return;
    }
    QELC_LOG(QLS_STATUS, "Preset timer acceptable.");
    current->loadProgram(program);
    hostSetState.store(true);  // the host's own program: it reads what it holds
}

void qelVSTWrapper::holdOffProgramsAsAfterChunk(double ago)
{
    if (!(ago >= 0.0 && ago < kProgramChangeAfterChunkMs)) return;  // past the hold-off, or no time at all
    programsHeldUntilMs = steadyMs() + kProgramChangeAfterChunkMs - static_cast<int64_t>(ago);
}

void qelVSTWrapper::setProgramName(char* name)
{
    QSCOPE("setProgramName");
    current->setProgramName(static_cast<const char*>(name));
}

void qelVSTWrapper::getProgramName(char* name)
{
    if (name == nullptr) return;
    char buffer[256] = {};
    current->getProgramName(buffer);
    qelCopyUtf8Field(name, kVstMaxProgNameLen + 1, buffer);
}

bool qelVSTWrapper::getProgramNameIndexed(int32_t, int32_t index, char* text)
{
    copyToHost(text, kVstMaxProgNameLen, current->getProgramNameIndexed(index));
    return true;
}

int32_t qelVSTWrapper::getChunk(void** data, bool isPreset)
{
    QSCOPE("getChunk");
    delete[] chunk;  // the engine's getPreset hands its buffer over
    chunk = nullptr;
    int size = 0;
    QELC_LOG(QLS_STATUS, "getChunk - is Preset? %s", yesNo(isPreset));
    if (!current->lockToProgression()) {
        QELC_LOG(QLS_STATUS, "Forcing interpretation to be preset");
        isPreset = true;
    }
    const bool ok = isPreset ? current->getPreset(&chunk, &size) != 0 : current->getBank(&chunk, &size) != 0;
    if (chunk == nullptr) size = 0;
    // The state names the program that plays, so that it is named again when the state comes back.
    if (ok && isPreset)
        nameProgramIn(chunk, size, current->getCurrentlySelectedBank(), current->getCurrentProgram(),
                      current->getProgramName());
    QELC_LOG(QLS_STATUS, "getChunk: %s, %d bytes", okError(ok), size);
    if (data != nullptr) *data = chunk;
    return size;
}

int32_t qelVSTWrapper::setChunk(void* data, int32_t size, bool isPreset)
{
    QSCOPE("setChunk");
    QELC_LOG(QLS_STATUS, "setChunk - is Preset? %s. %d bytes", yesNo(isPreset), size);
    // Either form is the state of the program in use (a host keeps one chunk per
    // program slot): it keeps that program's number, so effGetProgram still names it.
    if (!current->lockToProgression()) {
        QELC_LOG(QLS_STATUS, "Forcing interpretation to be preset");
        isPreset = true;
    }
    bool ok = false;
    if (isPreset) {
        // A state that names its program plays it under that name: as that
        // program of its bank where the bank still holds it, else as none of
        // the bank's. An older state keeps the program in use.
        const NamedProgram named = programNamedIn(data, size);
        ok = current->setPreset(static_cast<const char*>(data), size, !named.named) != 0;
        if (ok && named.named && !(named.program >= 0 && current->adoptProgram(named.bank, named.program, named.name)))
            current->setProgramName(named.name);
    } else {
        ok = current->setBank(static_cast<const char*>(data), size) != 0;
    }
    hostSetState.store(true);  // the host's own state: it reads what it holds
    lastChunkTaken = ok;
    // Only a chunk that was taken holds off the setProgram a host sends after it.
    if (ok && chunkHoldsOffPrograms) {
        QELC_LOG(QLS_STATUS, "Starting timer for setChunk / setProgram");
        current->startPresetTimer();
    }
    QELC_LOG(QLS_STATUS, "setChunk: %s", okError(ok));
    return 0;
}

// ---------------------------------------------------------------------------
// Names and queries.

bool qelVSTWrapper::getEffectName(char* text)
{
    QSCOPE("getEffectName");
    copyToHost(text, kVstMaxEffectNameLen, current->OnGetEffectName());
    return true;
}

bool qelVSTWrapper::getVendorString(char* text)
{
    QSCOPE("getVendorString");
    copyToHost(text, kVstMaxVendorStrLen, current->OnGetVendor());
    return true;
}

bool qelVSTWrapper::getProductString(char* text)
{
    QSCOPE("getProductString");
    copyToHost(text, kVstMaxProductStrLen, current->OnGetVendor() + wxT(" ") + current->OnGetEffectName());
    return true;
}

int32_t qelVSTWrapper::canDo(char* text)
{
    QELC_LOG(QLS_VERBOSE, "Can we do: \"%s\" ?", text);
    // The effect takes MIDI: a host that trusts these answers sends it.
    if (std::strcmp(text, "receiveVstMidiEvent") == 0 || std::strcmp(text, "receiveVstEvents") == 0) return 1;
    return 0;
}

wxString qelVSTWrapper::getHostAndVendor()
{
    if (hostProduct.empty()) {
        char text[70] = {};
        getHostProductString(text);
        text[sizeof text - 1] = '\0';
        hostProduct = wxString::FromUTF8(text);
        if (hostProduct.empty()) hostProduct = wxT("Unknown host");
    }
    if (hostVendor.empty()) {
        char text[70] = {};
        getHostVendorString(text);
        text[sizeof text - 1] = '\0';
        hostVendor = wxString::FromUTF8(text);
        if (hostVendor.empty()) hostVendor = wxT("Unknown vendor");
    }
    return hostProduct + wxT(" ") + hostVendor;
}

intptr_t qelVSTWrapper::vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt)
{
    if (index != kQelVendorSpecificIndex) return 0;
    switch (value) {
    case kQelVendorGuiOffsetX:
        QELC_LOG(QLS_STATUS, "vendorSpecific: set gui offset x");
        setGuiOffsetX(qelpix::truncInt(opt));  // NaN and huge offsets held, not undefined
        break;
    case kQelVendorGuiOffsetY:
        QELC_LOG(QLS_STATUS, "vendorSpecific: set gui offset y");
        setGuiOffsetY(qelpix::truncInt(opt));
        break;
    case kQelVendorRefreshArea: {
        auto* rect = static_cast<ERect*>(ptr);
        if (rect == nullptr) break;
        QELC_LOG(QLS_STATUS, "vendorSpecific: refresh gui area (%dx%d, %dx%d)", rect->top, rect->left, rect->bottom,
                 rect->right);
        if (vstEditor != nullptr) vstEditor->draw(rect);
        break;
    }
    case kQelVendorLog:
        if (ptr != nullptr) QELC_LOG(QLS_TEXTDUMP, "Log from above: %s", static_cast<const char*>(ptr));
        break;
    case kQelVendorGuiOverrides:
        guiOverrides = ptr != nullptr ? wxString::FromUTF8(static_cast<const char*>(ptr)) : wxString();
        QELC_LOG(QLS_TEXTDUMP, "Requesting the use of GUI overrides: %s", guiOverrides.utf8_str().data());
        break;
    case kQelVendorUnderRtas:
        QELC_LOG(QLS_TEXTDUMP, "It is indicated that this VST is wrapped under the RTAS wrapper, hence we are RTAS");
        current->forcefullyRemoveModuleFromStock("vsthost");
        setAutomationFeatureAvailable(false);
        break;
    default:
        break;
    }
    return 0;
}
