/*
 * Connects the C function pointers in an AEffect record to the virtual methods of the C++ object
 * that contains the record. A host call enters through one of the free functions, which recovers
 * the object with fromAeffect and calls a method on it; opcodes go through dispatcher, where
 * AudioEffectX answers the extended ones first and passes the rest to AudioEffect. Calls the other
 * way leave through callHost, which hands the host the same record. Record and object share one
 * lifetime, which ends when effClose is dispatched.
 */
#include "platform/vst2/qelVst2.h"

#include <cstdio>
#include <cstring>

namespace {

intptr_t dispatchEffect(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    AudioEffect* effect = AudioEffect::fromAeffect(e);
    return effect != nullptr ? effect->dispatcher(opcode, index, value, ptr, opt) : 0;
}

// Fills the accumulating slot, so a host that calls it finds a valid function; the output buffers
// stay as they were.
void processNothing(AEffect*, float**, float**, int32_t) {}

void processReplacingEffect(AEffect* e, float** inputs, float** outputs, int32_t frames)  // audio thread
{
    if (AudioEffect* effect = AudioEffect::fromAeffect(e)) effect->processReplacing(inputs, outputs, frames);
}

void processDoubleEffect(AEffect* e, double** inputs, double** outputs, int32_t frames)  // audio thread
{
    if (AudioEffect* effect = AudioEffect::fromAeffect(e)) effect->processDoubleReplacing(inputs, outputs, frames);
}

void setParameterEffect(AEffect* e, int32_t index, float value)
{
    if (AudioEffect* effect = AudioEffect::fromAeffect(e)) effect->setParameter(index, value);
}

float getParameterEffect(AEffect* e, int32_t index)
{
    AudioEffect* effect = AudioEffect::fromAeffect(e);
    return effect != nullptr ? effect->getParameter(index) : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------

AudioEffect::AudioEffect(audioMasterCallback master, int32_t programs, int32_t params)
    : audioMaster(master), numPrograms(programs), numParams(params), cEffect{}
{
    // The magic and the dispatcher address are the pair fromAeffect tests, so a record without
    // both is not recognised. Fields not assigned here, flags among them, start at zero from
    // cEffect{}.
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = &dispatchEffect;
    cEffect.process = &processNothing;
    cEffect.setParameter = &setParameterEffect;
    cEffect.getParameter = &getParameterEffect;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect*, the type fromAeffect casts back to; a derived pointer put here
    // could give a wrong address after that cast.
    cEffect.object = this;
    cEffect.version = 1;
    cEffect.processReplacing = &processReplacingEffect;
    // The slot is filled for every effect, but the flag announcing double processing is set
    // separately by canDoubleReplacing.
    cEffect.processDoubleReplacing = &processDoubleEffect;
}

AudioEffect::~AudioEffect()
{
    // Derived parts of the effect are already destroyed here, so a virtual call on the effect from
    // the editor's destructor reaches AudioEffect's own version.
    delete editor;
    editor = nullptr;
    cEffect.object = nullptr;
}

AudioEffect* AudioEffect::fromAeffect(AEffect* effect)
{
    // The null test must come first, as the others read the record. Magic alone is not enough:
    // another plug-in's record carries the same value, but its object pointer has an unknown type.
    // Only records built by this code hold this dispatchEffect.
    if (effect == nullptr || effect->magic != kEffectMagic || effect->dispatcher != &dispatchEffect) return nullptr;
    return static_cast<AudioEffect*>(effect->object);
}

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    // Setting the current editor again must do nothing, or the delete below would leave the member
    // pointing at a freed object.
    if (newEditor == editor) return;
    delete editor;
    editor = newEditor;
    if (editor != nullptr) hasEditor(true);
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Without a callback the answer is 0, which the queries below treat as no answer.
    return audioMaster != nullptr ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setParameterAutomated(int32_t index, float value)
{
    // The value is stored before the host is told, so a host that reads the parameter back inside
    // the callback gets the new one.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::getProgramName(char* name)
{
    if (name != nullptr) name[0] = '\0';
}

void AudioEffect::getParameterLabel(int32_t, char* label)
{
    if (label != nullptr) label[0] = '\0';
}

void AudioEffect::getParameterDisplay(int32_t index, char* text)
{
    // The size passed below counts the terminating zero, so longer text is cut: 12345.5 formats as
    // "12345.500" and arrives as "12345.50".
    if (text == nullptr) return;
    // A bare number, as many as the host's 8 characters allow.
    std::snprintf(text, kVstMaxParamStrLen + 1, "%.3f", static_cast<double>(getParameter(index)));
}

void AudioEffect::getParameterName(int32_t, char* text)
{
    if (text != nullptr) text[0] = '\0';
}

int32_t AudioEffect::getChunk(void** data, bool)
{
    if (data != nullptr) *data = nullptr;
    return 0;
}

int32_t AudioEffect::getMasterVersion()
{
    const intptr_t version = callHost(audioMasterVersion);
    return version != 0 ? static_cast<int32_t>(version) : 1;
}

void AudioEffect::updateSampleRate()
{
    // The rate comes back as a whole number. Zero or less keeps the current rate, and the member
    // is written directly, so an override of setSampleRate is not called.
    const intptr_t rate = callHost(audioMasterGetSampleRate);
    if (rate > 0) sampleRate = static_cast<float>(rate);
}

void AudioEffect::updateBlockSize()
{
    const intptr_t frames = callHost(audioMasterGetBlockSize);
    if (frames > 0) blockSize = static_cast<int32_t>(frames);
}

bool AudioEffect::beginEdit(int32_t index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool AudioEffect::endEdit(int32_t index) { return callHost(audioMasterEndEdit, index) != 0; }

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        // The object must come from new. The record goes with it, so neither this function nor its
        // callers may touch members or the AEffect afterwards.
        delete this;
        return 1;
    case effSetProgram:
        // Checked at full width before narrowing: 4294967296 would otherwise become program 0.
        if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr != nullptr) setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr != nullptr) getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (ptr != nullptr) getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr != nullptr) getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr != nullptr) getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effEditGetRect:
        return editor != nullptr && editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor != nullptr && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor != nullptr) editor->close();
        return 0;
    case effEditIdle:
        if (editor != nullptr) editor->idle();
        return 0;
    case effGetChunk:
        return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // The byte count must fit int32_t; 4294967300 would narrow to 4 and pass for a tiny chunk.
        if (ptr == nullptr || value <= 0 || value > INT32_MAX) return 0;
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------

AudioEffectX::AudioEffectX(audioMasterCallback master, int32_t programs, int32_t params)
    : AudioEffect(master, programs, params)
{
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effProcessEvents:
        return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetProgramNameIndexed:
        // The arguments swap places: the opcode's value is passed first and its index second.
        return ptr != nullptr && getProgramNameIndexed(static_cast<int32_t>(value), index, static_cast<char*>(ptr)) ? 1
                                                                                                                 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effGetEffectName:
        return ptr != nullptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
        return ptr != nullptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
        return ptr != nullptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effGetParameterProperties: {
        // With numParams 4, indexes 0 to 3 get through, so overrides need not check the range.
        if (ptr == nullptr || index < 0 || index >= numParams) return 0;
        // The host's record changes only when there is an answer.
        VstParameterProperties properties{};
        if (!getParameterProperties(index, &properties)) return 0;
        std::memcpy(ptr, &properties, sizeof properties);
        return 1;
    }
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        return ptr != nullptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
        return getTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effBeginSetProgram:
        return beginSetProgram();
    case effEndSetProgram:
        return endSetProgram();
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    default:
        // effClose also takes this path and deletes the object, so the result is returned with
        // nothing done after it.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// The filter travels in the value argument; index stays 0.
void AudioEffectX::wantEvents(int32_t filter) { callHost(audioMasterWantMidi, 0, filter); }

bool AudioEffectX::getHostVendorString(char* text)
{
    if (text == nullptr) return false;
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text)
{
    if (text == nullptr) return false;
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

int32_t AudioEffectX::getHostVendorVersion() { return static_cast<int32_t>(callHost(audioMasterGetVendorVersion)); }
