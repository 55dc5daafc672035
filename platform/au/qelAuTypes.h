// The Audio Unit-shaped binary interface between a host and our plug-in .so:
// status codes, selectors, property ids, the records passed through the component
// entry and the inline calls a host makes through it. Header only, so a host needs
// nothing of ours but the entry functions it looks up with dlsym.
#pragma once

#include "platform/au/qelAuObjects.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

using OSStatus = int32_t;
using AudioUnitPropertyID = uint32_t;
using AudioUnitParameterID = uint32_t;
using AudioUnitScope = uint32_t;
using AudioUnitElement = uint32_t;
using AudioUnitRenderActionFlags = uint32_t;
using X11Window = unsigned long;  // an Xlib Window

enum : OSStatus {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    badComponentSelector = -2147450878,  // 0x80008002
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_InvalidFile = -10871,
    coreFoundationUnknownErr = -4960,
};

// Component selectors (our own numbering).
enum : int32_t {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentVersionSelect = -4,
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitAddParameterListenerSelect = 10,
    kAudioUnitRemoveParameterListenerSelect = 11,
    kAudioUnitAddPropertyListenerSelect = 12,
    kAudioUnitRemovePropertyListenerSelect = 13,
    kAudioUnitRenderSelect = 14,
    kMusicDeviceMIDIEventSelect = 0x101,
    kAudioUnitViewCreateSelect = 0x201,
    kAudioUnitViewIdleSelect = 0x202,
    kAudioUnitViewGetPaneSizeSelect = 0x203,
};

enum : AudioUnitScope { kAudioUnitScope_Global = 0, kAudioUnitScope_Input = 1, kAudioUnitScope_Output = 2 };

// Property ids (our own numbering; the two custom ones are the plug-in's).
enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_GetUIComponentList = 18,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_PresentPreset = 36,
};

enum : uint32_t {
    kAudioUnitParameterFlag_HasCFNameString = 1u << 4,
    kAudioUnitParameterFlag_CFNameRelease = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};
enum : uint32_t { kAudioUnitParameterUnit_Generic = 0 };

// Listener events: a value set through AUParameterSet, a gesture's begin and end.
enum : int32_t {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
};
// Events a view passes to TellListener.
enum : int32_t { kAudioUnitCarbonViewEvent_MouseDownInControl = 0, kAudioUnitCarbonViewEvent_MouseUpInControl = 1 };

constexpr uint32_t qelFourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
           uint32_t(uint8_t(code[3]));
}

struct ComponentDescription {
    uint32_t componentType;
    uint32_t componentSubType;
    uint32_t componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
};

struct ComponentParameters {
    int32_t what;  // selector
    int32_t count;
    intptr_t params[8];
};

struct ComponentInstanceRecord;
using ComponentInstance = ComponentInstanceRecord*;
using ComponentEntryProc = OSStatus (*)(ComponentParameters* params, ComponentInstance instance);

// Made by the host for every opened component: the entry it found, the component's
// registration and the storage slot the component fills at open.
struct ComponentInstanceRecord {
    ComponentEntryProc entry = nullptr;
    ComponentDescription description{};
    void* storage = nullptr;
};

inline void SetComponentInstanceStorage(ComponentInstance instance, void* storage) { instance->storage = storage; }
inline void* GetComponentInstanceStorage(ComponentInstance instance) { return instance->storage; }

struct AudioBuffer {
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
};

// Variable length: mNumberBuffers buffers follow, however many the maker allocated.
struct AudioBufferList {
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];
};

// Storage for a buffer list of up to N buffers.
template <unsigned N>
struct AudioBufferListStorage {
    uint32_t mNumberBuffers = N;
    AudioBuffer mBuffers[N] = {};
    AudioBufferList& list() { return *reinterpret_cast<AudioBufferList*>(this); }
};
static_assert(offsetof(AudioBufferListStorage<2>, mBuffers) == offsetof(AudioBufferList, mBuffers),
              "storage shares the list's layout");

// Stream format of an input or output element: 32-bit float samples.
struct AudioStreamFormat {
    double sampleRate;
    uint32_t channels;
    uint32_t interleaved;  // 1: one buffer holding every channel; 0: one buffer per channel
};

struct AUChannelInfo {
    int16_t inChannels;
    int16_t outChannels;
};

struct AudioUnitParameterInfo {
    char name[52];
    qelAuString* unitName;
    uint32_t clumpID;
    qelAuString* cfNameString;
    uint32_t unit;
    float minValue;
    float maxValue;
    float defaultValue;
    uint32_t flags;
};

struct AudioUnitParameter {
    ComponentInstance mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

// The host's input: fills (or repoints) the buffers of ioData with frames frames.
using AURenderCallback = OSStatus (*)(void* refCon, AudioUnitRenderActionFlags* flags, uint32_t bus,
                                      uint32_t frames, AudioBufferList* ioData);
struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

// A host's parameter listener: value changes made through AUParameterSet and gestures.
using AUParameterListenerProc = void (*)(void* refCon, const AudioUnitParameter* parameter, int32_t event,
                                         float value);

// A host's property listener: the unit tells it that one of its properties
// changed (never from the audio thread).
using AudioUnitPropertyListenerProc = void (*)(void* refCon, ComponentInstance unit, AudioUnitPropertyID id,
                                               AudioUnitScope scope, AudioUnitElement element);

// ---------------------------------------------------------------------------
// Calls through a component's entry (host side, and one component calling another).

inline OSStatus qelAuCall(ComponentInstance ci, int32_t what, std::initializer_list<intptr_t> args)
{
    if (ci == nullptr || ci->entry == nullptr) return paramErr;
    ComponentParameters p{};
    p.what = what;
    for (intptr_t a : args) p.params[p.count++] = a;
    return ci->entry(&p, ci);
}
inline intptr_t qelAuFloatArg(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return static_cast<intptr_t>(bits);
}
inline float qelAuArgFloat(intptr_t arg)
{
    const auto bits = static_cast<uint32_t>(arg);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
template <typename T>
inline intptr_t qelAuPtr(T* pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}

inline OSStatus qelComponentOpen(ComponentInstance ci) { return qelAuCall(ci, kComponentOpenSelect, {qelAuPtr(ci)}); }
inline OSStatus qelComponentClose(ComponentInstance ci)
{
    return qelAuCall(ci, kComponentCloseSelect, {qelAuPtr(ci)});
}
inline OSStatus qelComponentVersion(ComponentInstance ci) { return qelAuCall(ci, kComponentVersionSelect, {}); }
inline OSStatus AudioUnitInitialize(ComponentInstance ci) { return qelAuCall(ci, kAudioUnitInitializeSelect, {}); }
inline OSStatus AudioUnitUninitialize(ComponentInstance ci)
{
    return qelAuCall(ci, kAudioUnitUninitializeSelect, {});
}
inline OSStatus AudioUnitReset(ComponentInstance ci, AudioUnitScope scope, AudioUnitElement element)
{
    return qelAuCall(ci, kAudioUnitResetSelect, {intptr_t(scope), intptr_t(element)});
}
inline OSStatus AudioUnitGetPropertyInfo(ComponentInstance ci, AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, uint32_t* size, bool* writable)
{
    return qelAuCall(ci, kAudioUnitGetPropertyInfoSelect,
                     {intptr_t(id), intptr_t(scope), intptr_t(element), qelAuPtr(size), qelAuPtr(writable)});
}
// ioSize: the buffer's size in, the bytes written out.
inline OSStatus AudioUnitGetProperty(ComponentInstance ci, AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, void* data, uint32_t* ioSize)
{
    return qelAuCall(ci, kAudioUnitGetPropertySelect,
                     {intptr_t(id), intptr_t(scope), intptr_t(element), qelAuPtr(data), qelAuPtr(ioSize)});
}
inline OSStatus AudioUnitSetProperty(ComponentInstance ci, AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, const void* data, uint32_t size)
{
    return qelAuCall(ci, kAudioUnitSetPropertySelect,
                     {intptr_t(id), intptr_t(scope), intptr_t(element), qelAuPtr(data), intptr_t(size)});
}
inline OSStatus AudioUnitGetParameter(ComponentInstance ci, AudioUnitParameterID id, AudioUnitScope scope,
                                      AudioUnitElement element, float* value)
{
    return qelAuCall(ci, kAudioUnitGetParameterSelect,
                     {intptr_t(id), intptr_t(scope), intptr_t(element), qelAuPtr(value)});
}
inline OSStatus AudioUnitSetParameter(ComponentInstance ci, AudioUnitParameterID id, AudioUnitScope scope,
                                      AudioUnitElement element, float value, uint32_t frameOffset)
{
    return qelAuCall(ci, kAudioUnitSetParameterSelect,
                     {intptr_t(id), intptr_t(scope), intptr_t(element), qelAuFloatArg(value), intptr_t(frameOffset)});
}
inline OSStatus AudioUnitAddParameterListener(ComponentInstance ci, AUParameterListenerProc proc, void* refCon)
{
    return qelAuCall(ci, kAudioUnitAddParameterListenerSelect, {qelAuPtr(proc), qelAuPtr(refCon)});
}
inline OSStatus AudioUnitRemoveParameterListener(ComponentInstance ci, AUParameterListenerProc proc, void* refCon)
{
    return qelAuCall(ci, kAudioUnitRemoveParameterListenerSelect, {qelAuPtr(proc), qelAuPtr(refCon)});
}
inline OSStatus AudioUnitAddPropertyListener(ComponentInstance ci, AudioUnitPropertyID id,
                                             AudioUnitPropertyListenerProc proc, void* refCon)
{
    return qelAuCall(ci, kAudioUnitAddPropertyListenerSelect, {intptr_t(id), qelAuPtr(proc), qelAuPtr(refCon)});
}
// Removes the listener registered with this id, procedure and refCon.
inline OSStatus AudioUnitRemovePropertyListener(ComponentInstance ci, AudioUnitPropertyID id,
                                                AudioUnitPropertyListenerProc proc, void* refCon)
{
    return qelAuCall(ci, kAudioUnitRemovePropertyListenerSelect, {intptr_t(id), qelAuPtr(proc), qelAuPtr(refCon)});
}
inline OSStatus AudioUnitRender(ComponentInstance ci, AudioUnitRenderActionFlags* flags, uint32_t bus,
                                uint32_t frames, AudioBufferList* ioData)
{
    return qelAuCall(ci, kAudioUnitRenderSelect, {qelAuPtr(flags), intptr_t(bus), intptr_t(frames), qelAuPtr(ioData)});
}
inline OSStatus MusicDeviceMIDIEvent(ComponentInstance ci, uint32_t status, uint32_t data1, uint32_t data2,
                                     uint32_t frameOffset)
{
    return qelAuCall(ci, kMusicDeviceMIDIEventSelect,
                     {intptr_t(status), intptr_t(data1), intptr_t(data2), intptr_t(frameOffset)});
}
// Builds the view inside the host's X11 window for the effect editUnit.
inline OSStatus AudioUnitViewCreate(ComponentInstance view, ComponentInstance editUnit, X11Window hostWindow,
                                    float xOffset, float yOffset)
{
    return qelAuCall(view, kAudioUnitViewCreateSelect,
                     {qelAuPtr(editUnit), intptr_t(hostWindow), qelAuFloatArg(xOffset), qelAuFloatArg(yOffset)});
}
// The host's idle call: lets the view run its bounded event pump.
inline OSStatus AudioUnitViewIdle(ComponentInstance view) { return qelAuCall(view, kAudioUnitViewIdleSelect, {}); }
inline OSStatus AudioUnitViewGetPaneSize(ComponentInstance view, int32_t* width, int32_t* height)
{
    return qelAuCall(view, kAudioUnitViewGetPaneSizeSelect, {qelAuPtr(width), qelAuPtr(height)});
}
