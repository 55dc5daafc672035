/*
 * Answers a host's component calls for one effect instance. The entry function creates the unit on
 * open, keeps it in the instance's storage and dispatches later calls to it. The constructor makes
 * the engine, reached through current, and requests the engine does not serve go to the base
 * class. Audio is bracketed by Initialize and Cleanup: the rate is set before prepareProcessing,
 * and Reset repeats that order when the rate changes. Editor values reach the host through
 * AUParameterSet, while gestures need the view pointer that arrives through a custom property.
 */
#include "plugins/au/qelAuWrapper.h"

#include "plugins/au/qelAuWrapperView.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelMessage/qelMessage.h"
#include "product/engine/QvKxNative.h"

#include <wx/init.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

// SaveState writes under this key and RestoreState looks it up. With a changed key, states already
// saved would restore the base's part only and still report success.
const char* const kPresetKey = "qelAuWrapperPreset";

// Both custom properties carry one pointer.
constexpr uint32_t kPointerPropertySize = sizeof(void*);

// Each row is an input and output count: mono to mono, stereo to stereo. SupportedNumChannels
// returns the number of rows and ProcessBufferLists is written for these two layouts, so the three
// change together.
const AUChannelInfo kChannelTable[] = {{1, 1}, {2, 2}};

bool isCustomProperty(AudioUnitPropertyID id)
{
    return id == qlsFilterObjectPropertyID || id == qlsViewObjectPropertyID;
}

}  // namespace

qelAuWrapper::qelAuWrapper(ComponentInstance instance) : AUMIDIEffectBase(instance, false)
{
    QSCOPE("qelAuWrapper");
    CreateElements();
    view = nullptr;
    createPlugin(false);
    // The count comes from the engine, so this has to follow createPlugin; without an engine no
    // parameters are published.
    Globals()->UseIndexedParameters(current != nullptr ? static_cast<uint32_t>(current->getAutomatableParameters()) : 0);
}

qelAuWrapper::~qelAuWrapper()
{
    QSCOPE("~qelAuWrapper");
    // Teardown order matters: processing stops first, then a remaining editor is closed while the
    // engine it shows still exists, and the engine goes last.
    if (current != nullptr) current->unprepareProcessing();
    // A view that closes first writes null through the view property, so a pointer still set here
    // means the effect is closing before its view.
    if (view != nullptr) {
        QELC_LOG(QLS_STATUS, "We appear to have a AU View remaining. Requesting it unhooks the main GUI.");
        view->unhookGUI();
    }
    destroyPlugin();
}

// The flag is ignored. An existing engine is kept, so the constructor, Initialize and RestoreState
// can each call this without replacing an engine that already holds a program.
void qelAuWrapper::createPlugin(bool)
{
    QSCOPE("createPlugin");
    if (current != nullptr) return;
    // Raised once per instance and never lowered: the toolkit stays up while the .so is loaded.
    wxInitialize();
    createOurNativePlug(this);
}

void qelAuWrapper::destroyPlugin()
{
    QSCOPE("destroyPlugin");
    if (current != nullptr) destroyOurNativePlug(this);
}

OSStatus qelAuWrapper::Initialize()
{
    QSCOPE("Initialize");
    // The base refuses stream formats outside the channel table; the render path
    // serves those two configurations only.
    const OSStatus status = AUEffectBase::Initialize();
    // A refused format returns before the engine's rate or processing state is touched.
    if (status != noErr) return status;
    createPlugin(false);
    // The rate goes in before prepareProcessing, so the engine prepares for the host's rate; Reset
    // keeps the same order.
    current->setExternalSampleRate(static_cast<float>(GetSampleRate()));
    current->prepareProcessing();
    QELC_LOG(QLS_VERBOSE, "Samplerate is now %fHz", static_cast<double>(current->getExternalSampleRate()));
    return noErr;
}

OSStatus qelAuWrapper::Reset(AudioUnitScope scope, AudioUnitElement element)
{
    QSCOPE("Reset");
    if (current != nullptr) {
        const float hostRate = static_cast<float>(GetSampleRate());
        // Against the rate the engine would take: a refused or held one stays as it is.
        const float difference =
            qelHeldSampleRate(hostRate, current->getExternalSampleRate()) - current->getExternalSampleRate();
        // Repreparing interrupts processing, so it happens only for a real change. Going from
        // 44100 to 48000 gives 3900 and reprepares; a rate the engine would not take gives 0 and
        // leaves it running. The absolute value lets a drop in rate count as well.
        if (std::fabs(difference) > 1.0f) {
            QELC_LOG(QLS_VERBOSE, "Samplerate differs, repreparing core.");
            current->unprepareProcessing();
            current->setExternalSampleRate(hostRate);
            current->prepareProcessing();
        }
    } else {
        // Not an error for the host: the base is still reset below.
        QELC_LOG(QLS_WARNING, "qelAuWrapper::Reset called but we have no m_pPlugin yet! Was Initialize called?");
    }
    return AUEffectBase::Reset(scope, element);
}

void qelAuWrapper::Cleanup()
{
    QSCOPE("Cleanup");
    AUEffectBase::Cleanup();
    // The engine is unprepared but not destroyed, so a later Initialize finds it in place and only
    // has to prepare it again.
    if (current != nullptr) current->unprepareProcessing();
}

// The result counts table rows, not channels. A null out asks for the count alone; 0 means there
// is no engine yet.
uint32_t qelAuWrapper::SupportedNumChannels(const AUChannelInfo** out)
{
    if (current == nullptr) return 0;
    if (out != nullptr) *out = kChannelTable;
    return 2;
}

void qelAuWrapper::GetUIComponentDescs(ComponentDescription* out)
{
    if (out == nullptr) return;
    *out = ComponentDescription{kQelAuViewType, kQelAuViewSubtype, kQelAuManufacturer, 0, 0};
}

OSStatus qelAuWrapper::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& in,
                                          AudioBufferList& out, uint32_t frames)  // audio thread
{
    // Runs before any buffer is looked at, since the checks below read out.mBuffers[0].
    if (current == nullptr || out.mNumberBuffers == 0) return paramErr;
    const auto n = static_cast<int>(frames);
    if (in.mNumberBuffers == 1) {
        const uint32_t channels = in.mBuffers[0].mNumberChannels;
        // One buffer may hold interleaved channels, so the size covers all of them: 512 stereo
        // frames need 512 * 2 * 4 = 4096 bytes.
        const size_t bytes = size_t(frames) * channels * sizeof(float);
        // Everything is checked before the first write, so a refused block leaves the output as it
        // was.
        if (channels < 1 || channels > 2 || out.mBuffers[0].mNumberChannels != channels ||
            in.mBuffers[0].mDataByteSize < bytes || out.mBuffers[0].mDataByteSize < bytes ||
            in.mBuffers[0].mData == nullptr || out.mBuffers[0].mData == nullptr)
            return paramErr;
        // A host rendering in place hands the same buffer twice.
        if (in.mBuffers[0].mData != out.mBuffers[0].mData)
            std::memmove(out.mBuffers[0].mData, in.mBuffers[0].mData, bytes);
        // This overload takes a single buffer and works in place, which is why the input had to be
        // copied into the output first.
        current->processReplacing32bit(static_cast<float*>(out.mBuffers[0].mData), n, static_cast<int>(channels));
        return noErr;
    }
    if (out.mNumberBuffers < 2) return paramErr;
    float* inputs[2];
    float* outputs[2];
    // Both channels are checked before the engine runs, so a bad second channel does not leave the
    // first one half done. Here a buffer holds one channel: 512 frames need 2048 bytes.
    for (int c = 0; c < 2; ++c) {
        const AudioBuffer& i = in.mBuffers[c];
        const AudioBuffer& o = out.mBuffers[c];
        if (i.mData == nullptr || o.mData == nullptr || i.mDataByteSize < frames * sizeof(float) ||
            o.mDataByteSize < frames * sizeof(float))
            return paramErr;
        inputs[c] = static_cast<float*>(i.mData);
        outputs[c] = static_cast<float*>(o.mData);
    }
    // No copy is needed here, because this overload takes input and output pointers separately.
    current->processReplacing32bit(inputs, outputs, n);
    return noErr;
}

// ---------------------------------------------------------------------------
// Parameters.

OSStatus qelAuWrapper::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                    float& value)
{
    // The null test must stay ahead of isListedParameter, which uses current without checking it.
    if (scope != kAudioUnitScope_Global || current == nullptr)
        return AUMIDIEffectBase::GetParameter(id, scope, element, value);
    if (!isListedParameter(id, element)) return kAudioUnitErr_InvalidParameter;
    value = current->getHostAutomationFloat_Now(static_cast<int>(id));
    return noErr;
}

OSStatus qelAuWrapper::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                    float value, uint32_t frameOffset)
{
    if (scope != kAudioUnitScope_Global || current == nullptr)
        return AUMIDIEffectBase::SetParameter(id, scope, element, value, frameOffset);
    if (!isListedParameter(id, element)) return kAudioUnitErr_InvalidParameter;
    // The value goes to the engine at once; frameOffset is used only on the base's path above.
    current->setPluginAutomationFloat(static_cast<int>(id), value);
    return noErr;
}

// The caller must have checked current. The upper bound keeps the cast to int from turning
// negative: 0x7fffffff is the last id that is looked up, and 0x80000000 is refused before the
// cast.
bool qelAuWrapper::isListedParameter(AudioUnitParameterID id, AudioUnitElement element)
{
    // The global scope has one element; the list is the engine's automatable table.
    return element == 0 && id <= 0x7fffffffu && current->getAutomatableParameterInfo(int(id)) != nullptr;
}

OSStatus qelAuWrapper::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info)
{
    if (current == nullptr) return kAudioUnitErr_Uninitialized;
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (scope != kAudioUnitScope_Global || !isListedParameter(id, 0)) return kAudioUnitErr_InvalidParameter;
    const AUTO_PARAMETER_INFO* record = current->getAutomatableParameterInfo(int(id));
    // Held in a local because name.data() is read twice below and must stay valid for both.
    const wxScopedCharBuffer name = record->name.utf8_str();
    // The host releases the name string; the field holds as much of it as fits.
    info.cfNameString = new qelAuString(name.data());
    // The two flags belong together: one says cfNameString is filled, the other passes the duty to
    // release it to the host.
    info.flags |= kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease;
    qelCopyUtf8Field(info.name, sizeof info.name, name.data());
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = record->minimum;
    info.maxValue = record->maximum;
    info.defaultValue = record->minimum;
    return noErr;
}

OSStatus qelAuWrapper::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, qelAuArray**)
{
    // No parameter offers named values, whatever the scope or id.
    return kAudioUnitErr_InvalidProperty;
}

// ---------------------------------------------------------------------------
// Automation towards the host.

void qelAuWrapper::sendToHost(int index, float value)
{
    // The engine's index is used unchanged as the parameter id, matching the lookup in
    // GetParameter and SetParameter.
    const CAAUParameter parameter(GetComponentInstance(), static_cast<AudioUnitParameterID>(index),
                                  kAudioUnitScope_Global, 0);
    QELC_LOG(QLS_TEXTDUMP, "SetParameter: %d = %f", index, static_cast<double>(value));
    // No sending listener or object is named, so no listener is left out of the notification.
    AUParameterSet(nullptr, nullptr, &parameter, value, 0);
}

// The range arguments are dropped: values travel in the parameter's own units, within the minimum
// and maximum GetParameterInfo publishes, not scaled to 0..1.
void qelAuWrapper::OnSendAutomationToHost(int index, float value, float, float) { sendToHost(index, value); }

// A 7 goes out as 7.1, so a slightly low 7.0999 coming back still truncates to 7, where a plain 7
// returning as 6.9999 would become 6.
void qelAuWrapper::OnSendAutomationToHost(int index, int value, int, int)
{
    // The extra tenth survives the host's round trip back through truncation.
    sendToHost(index, static_cast<float>(value) + 0.1f);
}

void qelAuWrapper::OnSendAutomationToHost(int index, bool value) { sendToHost(index, value ? 1.0f : 0.0f); }

// Gestures are sent by the view, so without an announced editor they are dropped, while values
// from sendToHost still go out. Begin and end map to mouse down and mouse up, which bracket the
// value changes of one drag.
void qelAuWrapper::sendGesture(int index, int32_t event)
{
    qelAuWrapperView* target = view;
    if (target == nullptr) return;
    const CAAUParameter parameter(GetComponentInstance(), static_cast<AudioUnitParameterID>(index),
                                  kAudioUnitScope_Global, 0);
    target->TellListener(parameter, event, nullptr);
}

void qelAuWrapper::OnSendAutomationToHostBegin(int index)
{
    sendGesture(index, kAudioUnitCarbonViewEvent_MouseDownInControl);
}

void qelAuWrapper::OnSendAutomationToHostEnd(int index) { sendGesture(index, kAudioUnitCarbonViewEvent_MouseUpInControl); }

// ---------------------------------------------------------------------------
// MIDI, presets, state.

OSStatus qelAuWrapper::HandleMidiEvent(uint8_t status, uint8_t, uint8_t data1, uint8_t data2, uint32_t)
{
    // The channel and the frame offset are not passed on, and a message that arrives without an
    // engine is dropped with success.
    if (current != nullptr) current->processMidiMessage(status, data1, data2);
    return noErr;
}

void qelAuWrapper::OnMidiProgramLoaded(int program, const wxString& name)
{
    // The program is already loaded when this runs, so a failure to build the preset object is
    // logged here and goes no further.
    try {
        auto* text = new qelAuString(name.utf8_str().data());
        auto* preset = new qelAuPreset(program, text);
        text->release();
        setPresentPreset(preset);
        preset->release();
    } catch (...) {
        QELC_LOG(QLS_ERROR, "The present preset could not follow program %d (status %d)", program,
                 static_cast<int>(qelAuStatusOfCurrentException()));
    }
}

OSStatus qelAuWrapper::GetPresets(qelAuArray** out)
{
    // A null out only asks whether presets are offered, so nothing is built.
    if (out == nullptr) return noErr;
    if (current == nullptr) return kAudioUnitErr_Uninitialized;
    const int count = current->getProgramsInBank();
    if (count <= 0) return noErr;
    auto* presets = new (std::nothrow) qelAuArray;
    if (presets == nullptr) return coreFoundationUnknownErr;
    // Preset numbers are bank indices from 0 to count - 1, the same numbers NewFactoryPresetSet
    // hands to loadProgram.
    for (int i = 0; i < count; ++i) {
        auto* name = new qelAuString(current->getProgramNameIndexed(i).utf8_str().data());
        auto* preset = new qelAuPreset(i, name);
        name->release();
        presets->append(preset);
        preset->release();
    }
    *out = presets;
    return noErr;
}

OSStatus qelAuWrapper::NewFactoryPresetSet(const qelAuPreset& preset)
{
    if (current == nullptr) return kAudioUnitErr_Uninitialized;
    // A number the bank has no program for changes nothing and is refused.
    return current->loadProgram(preset.presetNumber) ? noErr : kAudioUnitErr_InvalidPropertyValue;
}

OSStatus qelAuWrapper::SaveState(qelAuDictionary** out)
{
    QSCOPE("SaveState");
    // The base goes first because it supplies the dictionary the engine's entry is added to.
    const OSStatus status = AUMIDIEffectBase::SaveState(out);
    if (status != noErr) return status;
    if (current != nullptr) {
        char* data = nullptr;
        int length = 0;
        current->getPreset(&data, &length);
        // An engine without a program blob adds no entry; RestoreState accepts such a state and
        // leaves the engine's program alone.
        if (length > 0 && data != nullptr) {
            auto* blob = new qelAuData(data, static_cast<size_t>(length));
            (*out)->set(kPresetKey, blob);
            blob->release();
        }
        delete[] data;  // getPreset hands its buffer to the caller
    }
    return noErr;
}

OSStatus qelAuWrapper::RestoreState(qelAuDictionary* state)
{
    QSCOPE("RestoreState");
    const OSStatus status = AUMIDIEffectBase::RestoreState(state);
    if (status != noErr) return status;
    // The blob is handed to the engine below, so there has to be one; an existing engine is kept.
    createPlugin(false);
    // A state without our entry restores the base's part only; an entry that is
    // not a program blob this engine reads is refused, and the chain stays.
    if (state->get(kPresetKey) == nullptr) return noErr;
    // The entry must be of the data type. The tests that follow run in order, so setPreset sees
    // only a non-empty blob whose size fits an int.
    const auto* blob = state->getAs<qelAuData>(kPresetKey, qelAuObject::Data);
    const bool taken = blob != nullptr && !blob->bytes.empty() && blob->bytes.size() <= 0x7fffffffu &&
                       current->setPreset(reinterpret_cast<const char*>(blob->bytes.data()),
                                          static_cast<int>(blob->bytes.size()), true);
    if (!taken) QELC_LOG(QLS_ERROR, "RestoreState: the saved program was refused; the chain stays");
    return taken ? noErr : kAudioUnitErr_InvalidPropertyValue;
}

// ---------------------------------------------------------------------------
// Custom properties.

OSStatus qelAuWrapper::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                       uint32_t& size, bool& writable)
{
    if (scope == kAudioUnitScope_Global && isCustomProperty(id)) {
        size = kPointerPropertySize;
        // The engine property is read only and the view property write only; GetProperty refuses
        // the latter.
        writable = id == qlsViewObjectPropertyID;
        return noErr;
    }
    return AUMIDIEffectBase::GetPropertyInfo(id, scope, element, size, writable);
}

OSStatus qelAuWrapper::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data)
{
    if (scope == kAudioUnitScope_Global && id == qlsFilterObjectPropertyID) {
        // Converted to the base type before its bytes are copied, because the view reads them back
        // as a Zed_miscNativeAccess pointer. A null engine is still reported with noErr, so the
        // reader has to test the pointer as well.
        Zed_miscNativeAccess* engine = current;
        std::memcpy(data, &engine, sizeof engine);
        QELC_LOG(QLS_VERBOSE, "qelAuWrapper::GetProperty, qlsFilterObjectPropertyID, %p", static_cast<void*>(engine));
        return noErr;
    }
    if (scope == kAudioUnitScope_Global && id == qlsViewObjectPropertyID) return kAudioUnitErr_InvalidProperty;
    return AUMIDIEffectBase::GetProperty(id, scope, element, data);
}

OSStatus qelAuWrapper::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   const void* data, uint32_t size)
{
    if (scope == kAudioUnitScope_Global && id == qlsViewObjectPropertyID) {
        QELC_LOG(QLS_VERBOSE, "qelAuWrapper::SetProperty, inData, %p", data);
        // The data is copied as raw pointer bytes, so any other size is refused before view is
        // touched.
        if (size != kPointerPropertySize) return kAudioUnitErr_InvalidPropertyValue;
        // The pointer is borrowed, not owned. The view must write null here before it goes away,
        // or gestures and the destructor would call into a deleted object.
        std::memcpy(&view, data, sizeof view);
        return noErr;
    }
    return AUMIDIEffectBase::SetProperty(id, scope, element, data, size);
}

// ---------------------------------------------------------------------------
// Component entry.

extern "C" OSStatus qelAuWrapperEntry(ComponentParameters* params, ComponentInstance instance)
{
    qelHostCallScope hostCall;
    // Exceptions must not cross the C entry point into the host, so they become status codes
    // below.
    try {
        if (params == nullptr || instance == nullptr) return paramErr;
        if (params->what == kComponentOpenSelect) {
            // Ownership passes to the instance's storage only after PostConstructor succeeds; if
            // it throws, the unit is deleted and the storage is never set.
            std::unique_ptr<qelAuWrapper> unit(new qelAuWrapper(instance));
            unit->PostConstructor();
            SetComponentInstanceStorage(instance, unit.release());
            return noErr;
        }
        auto* unit = static_cast<qelAuWrapper*>(GetComponentInstanceStorage(instance));
        if (unit == nullptr) return paramErr;
        // Cleared before the close is dispatched, so a later call on this instance gets paramErr
        // instead of a stale unit; the close itself uses the local pointer.
        if (params->what == kComponentCloseSelect) SetComponentInstanceStorage(instance, nullptr);
        return AUMIDIEffectBase::ComponentEntryDispatch(params, unit);
    } catch (...) {
        return qelAuStatusOfCurrentException();
    }
}
