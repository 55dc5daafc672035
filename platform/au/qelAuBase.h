// The smallest Audio Unit-shaped frame a plug-in is built on: the effect bases
// (scopes and elements, stream formats, properties, parameters, saved state,
// presets, rendering with the input pulled from the host), the MIDI base, the
// parameter listeners behind AUParameterSet and CAAUParameter, and a view base
// whose host window is an X11 window.
#pragma once

#include "platform/au/qelAuTypes.h"

#include <mutex>
#include <vector>

class AUElement {
public:
    // Parameters 0..count-1, all starting at 0.
    void UseIndexedParameters(uint32_t count) { values.assign(count, 0.0f); }
    uint32_t GetNumberOfParameters() const { return static_cast<uint32_t>(values.size()); }
    bool HasParameter(AudioUnitParameterID id) const { return id < values.size(); }
    float GetParameter(AudioUnitParameterID id) const { return HasParameter(id) ? values[id] : 0.0f; }
    void SetParameter(AudioUnitParameterID id, float value)
    {
        if (HasParameter(id)) values[id] = value;
    }

    AudioStreamFormat format{44100.0, 2, 0};

private:
    std::vector<float> values;
};

class AUBase {
public:
    AUBase(ComponentInstance instance, uint32_t numInputs, uint32_t numOutputs);
    virtual ~AUBase();
    AUBase(const AUBase&) = delete;
    AUBase& operator=(const AUBase&) = delete;

    // Every selector of an effect; close deletes the object.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* unit);

    virtual OSStatus PostConstructor() { return noErr; }
    virtual OSStatus Version() { return 0; }
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     uint32_t& size, bool& writable);
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data);
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* data, uint32_t size);
    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  float& value);
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  float value, uint32_t frameOffset);
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info);
    // A new dictionary for the caller: identity, version, the global parameters and the preset.
    virtual OSStatus SaveState(qelAuDictionary** out);
    // Checks the whole dictionary before anything is applied.
    virtual OSStatus RestoreState(qelAuDictionary* state);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id, qelAuArray** out);
    virtual OSStatus GetPresets(qelAuArray** out);
    virtual OSStatus NewFactoryPresetSet(const qelAuPreset& preset);
    virtual uint32_t GetNumCustomUIComponents() { return 0; }
    virtual void GetUIComponentDescs(ComponentDescription*) {}
    virtual bool SupportsTail() { return false; }
    // The number of channel configurations; out (when not null) points at them.
    virtual uint32_t SupportedNumChannels(const AUChannelInfo** out);
    virtual OSStatus Render(AudioUnitRenderActionFlags& flags, uint32_t bus, uint32_t frames, AudioBufferList& io);

    // Tells the unit's listeners of the property that it changed; call it from
    // any thread but the audio thread, holding none of the unit's locks.
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    void CreateElements();
    AUElement* Globals() { return &globals; }
    AUElement* Input(uint32_t element) { return element < inputs.size() ? &inputs[element] : nullptr; }
    AUElement* Output(uint32_t element) { return element < outputs.size() ? &outputs[element] : nullptr; }
    double GetSampleRate() const { return outputs.empty() ? 44100.0 : outputs[0].format.sampleRate; }
    uint32_t GetMaxFramesPerSlice() const { return maxFramesPerSlice; }
    ComponentInstance GetComponentInstance() const { return instance; }
    bool IsInitialized() const { return initialized; }

protected:
    OSStatus DoInitialize();
    void DoCleanup();
    AUElement* elementOf(AudioUnitScope scope, AudioUnitElement element);
    bool isListProperty(AudioUnitPropertyID id) const;
    // Makes preset (retained here) the present preset and tells the property's
    // listeners; a null preset is ignored.
    void setPresentPreset(qelAuPreset* preset);

    ComponentInstance instance;
    AUElement globals;
    std::vector<AUElement> inputs;
    std::vector<AUElement> outputs;
    uint32_t numInputs;
    uint32_t numOutputs;
    uint32_t maxFramesPerSlice = 1156;
    bool initialized = false;
    AURenderCallbackStruct inputCallback{nullptr, nullptr};

private:
    struct PropertyListener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };
    // A program change may replace the present preset on a worker thread while
    // the host reads it: both go through presetLock.
    std::mutex presetLock;
    qelAuPreset* currentPreset = nullptr;
    std::mutex propertyListenerLock;
    std::vector<PropertyListener> propertyListeners;
};

// An effect: one input and one output element with the same channel count, the
// input pulled from the host's callback into buffers made at initialisation.
class AUEffectBase : public AUBase {
public:
    AUEffectBase(ComponentInstance instance, bool processesInPlace);
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus Render(AudioUnitRenderActionFlags& flags, uint32_t bus, uint32_t frames, AudioBufferList& io) override;
    bool ProcessesInPlace() const { return inPlace; }
    // Processes one pulled input list into the output list (audio thread).
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& in,
                                        AudioBufferList& out, uint32_t frames);

private:
    static void pointAt(AudioBufferListStorage<2>& list, std::vector<float>& storage, const AudioStreamFormat& format,
                        uint32_t frames);
    bool inPlace;
    std::vector<float> inputStorage;
    std::vector<float> outputStorage;
    AudioBufferListStorage<2> inputList;
};

// Splits short MIDI messages into status (channel bits cleared), channel and data.
class AUMIDIBase {
public:
    virtual ~AUMIDIBase() = default;
    OSStatus MIDIEvent(uint32_t status, uint32_t data1, uint32_t data2, uint32_t frameOffset)
    {
        return HandleMidiEvent(uint8_t(status & 0xF0), uint8_t(status & 0x0F), uint8_t(data1), uint8_t(data2),
                               frameOffset);
    }
    virtual OSStatus HandleMidiEvent(uint8_t, uint8_t, uint8_t, uint8_t, uint32_t) { return noErr; }
};

class AUMIDIEffectBase : public AUEffectBase, public AUMIDIBase {
public:
    AUMIDIEffectBase(ComponentInstance instance, bool processesInPlace) : AUEffectBase(instance, processesInPlace) {}
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUMIDIEffectBase* unit);
};

// A parameter address as the listener calls see it.
class CAAUParameter : public AudioUnitParameter {
public:
    CAAUParameter(ComponentInstance unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element)
        : AudioUnitParameter{unit, id, scope, element}
    {
    }
};

// Sets the parameter on its unit through the unit's entry, then tells the unit's
// listeners (except sendingListener) of the value.
OSStatus AUParameterSet(void* sendingListener, void* sendingObject, const AudioUnitParameter* parameter, float value,
                        uint32_t frameOffset);
// Tells every listener of the parameter's unit of an event.
void qelAuNotifyParameterListeners(const AudioUnitParameter& parameter, int32_t event, float value);
// Registered listeners of a unit (tests look at the count).
size_t qelAuParameterListenerCount(ComponentInstance unit);

// A view: the host hands it the effect being edited and an X11 window to live in.
class AUViewBase {
public:
    AUViewBase(ComponentInstance instance, float notificationInterval);
    virtual ~AUViewBase() = default;
    AUViewBase(const AUViewBase&) = delete;
    AUViewBase& operator=(const AUViewBase&) = delete;

    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUViewBase* view);

    virtual OSStatus PostConstructor() { return noErr; }
    virtual OSStatus CreateUI(float xOffset, float yOffset) = 0;
    // The host's idle call (host main thread).
    virtual OSStatus Idle() { return noErr; }

    // Gesture events from a control: mouse down begins a change, mouse up ends it.
    void TellListener(const CAAUParameter& parameter, int32_t event, void* eventParameter);
    // Sets the size of the pane the host reserves for the view.
    void SizeControl(int width, int height)
    {
        paneWidth = width;
        paneHeight = height;
    }
    ComponentInstance GetEditAudioUnit() const { return editUnit; }
    X11Window GetHostWindow() const { return hostWindow; }
    ComponentInstance GetComponentInstance() const { return instance; }
    float GetNotificationInterval() const { return notificationInterval; }

protected:
    ComponentInstance instance;
    ComponentInstance editUnit = nullptr;
    X11Window hostWindow = 0;
    int paneWidth = 0;
    int paneHeight = 0;
    float notificationInterval;
};

// Turns what an entry throws into a status: out of memory -108, a thrown status as
// itself, anything else -1. Used inside a catch block.
OSStatus qelAuStatusOfCurrentException() noexcept;
