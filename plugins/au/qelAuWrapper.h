// The Audio Unit effect: the deliverable's format wrapper. It owns the engine,
// keeps its rate in step with the host's, hands render calls to it, publishes its
// automatable parameters, sends editor changes to the host's listeners, passes
// MIDI on, offers the current bank as factory presets and stores the engine's
// program state blob in the host's saved state.
#pragma once

#include "platform/au/qelAuBase.h"
#include "primitives/qelAudioPlugin/qelFormatWrapper.h"

class qelAuWrapperView;

// Engine pointer (read only) and announcing view (write only), one pointer each.
constexpr AudioUnitPropertyID qlsFilterObjectPropertyID = 0x1A45FFE9;
constexpr AudioUnitPropertyID qlsViewObjectPropertyID = 0x1A45FFEA;

// The effect's and the view's registration codes.
constexpr uint32_t kQelAuEffectType = qelFourCC("aumf");
constexpr uint32_t kQelAuEffectSubtype = qelFourCC("TQ3a");
constexpr uint32_t kQelAuViewType = qelFourCC("auvw");
constexpr uint32_t kQelAuViewSubtype = qelFourCC("TQ3b");
constexpr uint32_t kQelAuManufacturer = qelFourCC("Qlsx");

class qelAuWrapper : public AUMIDIEffectBase, public qelFormatWrapper {
public:
    explicit qelAuWrapper(ComponentInstance instance);
    ~qelAuWrapper() override;

    OSStatus Version() override { return 0x00010000; }
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, uint32_t& size,
                             bool& writable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         uint32_t size) override;
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          float& value) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, float value,
                          uint32_t frameOffset) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override;
    OSStatus SaveState(qelAuDictionary** out) override;
    OSStatus RestoreState(qelAuDictionary* state) override;
    OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id, qelAuArray** out) override;
    OSStatus GetPresets(qelAuArray** out) override;
    OSStatus NewFactoryPresetSet(const qelAuPreset& preset) override;
    uint32_t GetNumCustomUIComponents() override { return 1; }
    void GetUIComponentDescs(ComponentDescription* out) override;
    bool SupportsTail() override { return true; }
    uint32_t SupportedNumChannels(const AUChannelInfo** out) override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& in, AudioBufferList& out,
                                uint32_t frames) override;
    OSStatus HandleMidiEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                             uint32_t frameOffset) override;

    void OnSendAutomationToHost(int index, float value, float minimum, float maximum) override;
    void OnSendAutomationToHost(int index, int value, int minimum, int maximum) override;
    void OnSendAutomationToHost(int index, bool value) override;
    wxString OnGetFormatType() override { return wxT("AU"); }
    void OnSendAutomationToHostBegin(int index) override;
    void OnSendAutomationToHostEnd(int index) override;
    // The present preset follows the program a MIDI program change loaded.
    void OnMidiProgramLoaded(int program, const wxString& name) override;

    void createPlugin(bool flag);
    void destroyPlugin();
    qelAuWrapperView* announcedView() const { return view; }

private:
    // An id of the engine's automatable list, element 0 (the global scope's only one).
    bool isListedParameter(AudioUnitParameterID id, AudioUnitElement element);
    void sendToHost(int index, float value);
    void sendGesture(int index, int32_t event);

    qelAuWrapperView* view = nullptr;
};

extern "C" OSStatus qelAuWrapperEntry(ComponentParameters* params, ComponentInstance instance);
