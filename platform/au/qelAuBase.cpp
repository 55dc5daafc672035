/*
 * Turns component calls, each a selector with an array of raw arguments, into calls on an audio
 * unit or its view. Property reads and writes pass through GetPropertyInfo first, and the
 * accessors rely on the scope, size and write checks made there. DoInitialize lets an effect check
 * its formats and size its buffers, after which format and slice size are frozen until DoCleanup.
 * Rendering then pulls input through the host's callback and hands both buffer lists to
 * ProcessBufferLists. Parameter listeners sit in one process-wide list, property listeners in each
 * unit; both are copied under a lock and called after it is released.
 */
#include "platform/au/qelAuBase.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <string>

namespace {

// One registration, identified by all three fields together. Adding the same triple twice stores
// two entries and so gives two calls per event.
struct Listener {
    ComponentInstance unit;
    AUParameterListenerProc proc;
    void* refCon;
};

// A function-local static is built on first use, so the lock works even when another static
// object's constructor needs it. It guards the list returned by listeners().
std::mutex& listenerLock()
{
    static std::mutex lock;
    return lock;
}
// Hold listenerLock() for as long as the returned reference or an iterator into it is in use.
std::vector<Listener>& listeners()
{
    static std::vector<Listener> all;
    return all;
}

void addListener(ComponentInstance unit, AUParameterListenerProc proc, void* refCon)
{
    std::lock_guard<std::mutex> guard(listenerLock());
    listeners().push_back({unit, proc, refCon});
}

// With all set, proc and refCon are ignored and every entry of the unit goes. Otherwise each entry
// equal to the full triple is removed, duplicates included; no match is not an error.
void removeListeners(ComponentInstance unit, AUParameterListenerProc proc, void* refCon, bool all)
{
    std::lock_guard<std::mutex> guard(listenerLock());
    auto& list = listeners();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Listener& l) {
                                  return l.unit == unit && (all || (l.proc == proc && l.refCon == refCon));
                              }),
               list.end());
}

// Key names of the saved state's dictionary.
const char* const kVersionKey = "version";
const char* const kTypeKey = "type";
const char* const kSubtypeKey = "subtype";
const char* const kManufacturerKey = "manufacturer";
const char* const kDataKey = "data";
const char* const kNameKey = "name";
const char* const kPresetNumberKey = "preset-number";
// RestoreState accepts exactly this number, so changing it makes states saved earlier unloadable.
constexpr int64_t kStateVersion = 0;

// Appends the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
// getU32 is the inverse.
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Reads byte by byte, so p needs no alignment, but the caller must have checked that four bytes
// are there.
uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reinterprets a raw argument as a pointer. Neither the type nor null is checked here, so each
// selector has to test the pointers it needs.
template <typename T>
T* argPtr(const ComponentParameters* p, int i)
{
    return reinterpret_cast<T*>(p->params[i]);
}
// Keeps the low 32 bits of the argument slot.
uint32_t argU32(const ComponentParameters* p, int i) { return static_cast<uint32_t>(p->params[i]); }

}  // namespace

// Call this only from inside a catch handler: the bare throw rethrows the exception being handled,
// and with none active it would end the program. The rethrown exception is caught again here,
// which is what allows noexcept.
OSStatus qelAuStatusOfCurrentException() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (int32_t status) {
        // A thrown status code becomes the result. Handlers match the exact type, with no integer
        // conversion, so the 16-bit and 32-bit codes each need their own.
        return status;
    } catch (int16_t status) {
        return status;
    } catch (...) {
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Listeners.

void qelAuNotifyParameterListeners(const AudioUnitParameter& parameter, int32_t event, float value)
{
    // The matching entries are copied so that the callbacks run without the lock. A callback can
    // then add or remove listeners, which would deadlock on this non-recursive mutex otherwise.
    // The price is that an entry removed during the loop may still get this one call.
    std::vector<Listener> targets;
    {
        std::lock_guard<std::mutex> guard(listenerLock());
        for (const auto& l : listeners())
            if (l.unit == parameter.mAudioUnit) targets.push_back(l);
    }
    for (const auto& l : targets) l.proc(l.refCon, &parameter, event, value);
}

size_t qelAuParameterListenerCount(ComponentInstance unit)
{
    std::lock_guard<std::mutex> guard(listenerLock());
    return static_cast<size_t>(
        std::count_if(listeners().begin(), listeners().end(), [&](const Listener& l) { return l.unit == unit; }));
}

// Sets the value through the component call and tells the listeners once the unit has accepted it.
// They receive the requested value, not one read back from the unit. The first two arguments are
// ignored, so a caller that is itself registered is notified too.
OSStatus AUParameterSet(void*, void*, const AudioUnitParameter* parameter, float value, uint32_t frameOffset)
{
    if (parameter == nullptr) return paramErr;
    const OSStatus status = AudioUnitSetParameter(parameter->mAudioUnit, parameter->mParameterID, parameter->mScope,
                                                  parameter->mElement, value, frameOffset);
    if (status != noErr) return status;
    qelAuNotifyParameterListeners(*parameter, kAudioUnitEvent_ParameterValueChange, value);
    return noErr;
}

// ---------------------------------------------------------------------------
// AUBase.

AUBase::AUBase(ComponentInstance ci, uint32_t inputCount, uint32_t outputCount)
    : instance(ci), numInputs(inputCount), numOutputs(outputCount)
{
}

// Drops every parameter listener registered for this instance, since the process-wide list
// outlives the unit, and gives up the unit's reference to its preset.
AUBase::~AUBase()
{
    removeListeners(instance, nullptr, nullptr, true);
    qelAuRelease(currentPreset);
}

// Listeners are chosen by property id alone; scope and element are passed on for them to examine.
// As with parameter listeners, a copy is called outside the lock, so a callback may change the
// registrations.
void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    std::vector<PropertyListener> targets;
    {
        std::lock_guard<std::mutex> guard(propertyListenerLock);
        for (const PropertyListener& l : propertyListeners)
            if (l.id == id) targets.push_back(l);
    }
    for (const PropertyListener& l : targets) l.proc(l.refCon, instance, id, scope, element);
}

// Makes preset the current one and takes a reference of its own, so the caller keeps and must
// still release its own. A null preset changes nothing and sends no notice.
void AUBase::setPresentPreset(qelAuPreset* preset)
{
    if (preset == nullptr) return;
    // Retaining before the old reference is released matters when both are the same object: its
    // count goes up and back down instead of reaching zero in between.
    preset->retain();
    qelAuPreset* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(presetLock);
        old = currentPreset;
        currentPreset = preset;
    }
    // Release and notification happen after presetLock is dropped, because a listener may ask for
    // the present preset, which takes that lock again.
    qelAuRelease(old);
    PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
}

// Replaces all inputs and outputs with default elements, losing any formats set on the earlier
// ones. The constructor stores just the counts, so this has to run before an effect is
// initialized: at(0) there throws on an empty list.
void AUBase::CreateElements()
{
    inputs.assign(numInputs, AUElement());
    outputs.assign(numOutputs, AUElement());
}

// Maps a scope and element number to its object. The global scope has the single element 0, and an
// unknown scope gives null, which callers have to handle.
AUElement* AUBase::elementOf(AudioUnitScope scope, AudioUnitElement element)
{
    switch (scope) {
    case kAudioUnitScope_Global: return element == 0 ? &globals : nullptr;
    case kAudioUnitScope_Input: return Input(element);
    case kAudioUnitScope_Output: return Output(element);
    default: return nullptr;
    }
}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

// Names the properties whose length varies, for which the dispatcher accepts a buffer larger than
// the data.
bool AUBase::isListProperty(AudioUnitPropertyID id) const
{
    return id == kAudioUnitProperty_ParameterList || id == kAudioUnitProperty_SupportedNumChannels ||
           id == kAudioUnitProperty_GetUIComponentList;
}

// Zero means there is no table of channel layouts. An effect then requires equal input and output
// channel counts, and the matching property is reported as invalid.
uint32_t AUBase::SupportedNumChannels(const AUChannelInfo**) { return 0; }

// Acts as the gate for property access: the dispatcher calls it before GetProperty and SetProperty
// and compares the caller's size with the one given here. A property added to either accessor
// needs a case here too, or the dispatcher will refuse it. The size has meaning only when noErr is
// returned.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 uint32_t& size, bool& writable)
{
    writable = false;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        // Objects travel by pointer, so the size is that of the pointer, not of the dictionary.
        size = sizeof(qelAuDictionary*);
        writable = true;
        return noErr;
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
        // The global scope does have an element, so the null test alone would let it through; it
        // is excluded separately. The accessors use the element without testing it and depend on
        // this check.
        if (elementOf(scope, element) == nullptr || scope == kAudioUnitScope_Global) return kAudioUnitErr_InvalidElement;
        size = id == kAudioUnitProperty_SampleRate ? sizeof(double) : sizeof(AudioStreamFormat);
        writable = true;
        return noErr;
    case kAudioUnitProperty_ParameterList:
        // Ten parameters of four bytes each give 40. Scopes other than global report an empty list
        // instead of an error.
        size = scope == kAudioUnitScope_Global ? globals.GetNumberOfParameters() * sizeof(AudioUnitParameterID) : 0;
        return noErr;
    case kAudioUnitProperty_ParameterInfo:
        size = sizeof(AudioUnitParameterInfo);
        return noErr;
    case kAudioUnitProperty_Latency:
        size = sizeof(double);
        return noErr;
    case kAudioUnitProperty_TailTime:
        if (!SupportsTail()) return kAudioUnitErr_InvalidProperty;
        size = sizeof(double);
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        // A null table pointer asks for the count alone; GetProperty calls again to fetch the
        // entries.
        const uint32_t n = SupportedNumChannels(nullptr);
        if (n == 0) return kAudioUnitErr_InvalidProperty;
        size = n * sizeof(AUChannelInfo);
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        size = sizeof(uint32_t);
        writable = true;
        return noErr;
    case kAudioUnitProperty_ParameterValueStrings:
        size = sizeof(qelAuArray*);
        return noErr;
    case kAudioUnitProperty_GetUIComponentList: {
        const uint32_t n = GetNumCustomUIComponents();
        if (n == 0) return kAudioUnitErr_InvalidProperty;
        size = n * sizeof(ComponentDescription);
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
        if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
        size = sizeof(AURenderCallbackStruct);
        writable = true;
        return noErr;
    case kAudioUnitProperty_FactoryPresets:
        size = sizeof(qelAuArray*);
        return noErr;
    case kAudioUnitProperty_PresentPreset:
        size = sizeof(qelAuPreset*);
        writable = true;
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Writes the value into data, which must be non-null and have the size GetPropertyInfo gave for
// the same arguments. A dictionary or preset returned here carries a reference that the caller
// must release.
OSStatus AUBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        return SaveState(static_cast<qelAuDictionary**>(data));
    // The element is known to exist at this point because GetPropertyInfo refuses a scope and
    // element without one.
    case kAudioUnitProperty_SampleRate:
        *static_cast<double*>(data) = elementOf(scope, element)->format.sampleRate;
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        *static_cast<AudioStreamFormat*>(data) = elementOf(scope, element)->format;
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        auto* ids = static_cast<AudioUnitParameterID*>(data);
        // Parameter ids are the indexes 0 to count - 1 without gaps; SaveState and RestoreState
        // number them the same way.
        if (scope == kAudioUnitScope_Global)
            for (uint32_t i = 0; i < globals.GetNumberOfParameters(); ++i) ids[i] = i;
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
        // The element argument carries the parameter id, as hosts pass it.
        return GetParameterInfo(scope, element, *static_cast<AudioUnitParameterInfo*>(data));
    // The base class reports no latency and no tail, so a unit that has either must supply its own
    // value.
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime:
        *static_cast<double*>(data) = 0.0;
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* table = nullptr;
        const uint32_t n = SupportedNumChannels(&table);
        if (table != nullptr) std::copy(table, table + n, static_cast<AUChannelInfo*>(data));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        *static_cast<uint32_t*>(data) = maxFramesPerSlice;
        return noErr;
    case kAudioUnitProperty_ParameterValueStrings:
        return GetParameterValueStrings(scope, element, static_cast<qelAuArray**>(data));
    case kAudioUnitProperty_GetUIComponentList:
        GetUIComponentDescs(static_cast<ComponentDescription*>(data));
        return noErr;
    case kAudioUnitProperty_FactoryPresets:
        return GetPresets(static_cast<qelAuArray**>(data));
    case kAudioUnitProperty_PresentPreset: {
        auto** out = static_cast<qelAuPreset**>(data);
        // The lock covers both reading the pointer and retaining it. Without it, setPresentPreset
        // on another thread could release the last reference between the two steps.
        std::lock_guard<std::mutex> guard(presetLock);
        if (currentPreset == nullptr) {
            // With no preset chosen, the host gets a new one numbered -1, which marks it as not
            // being a factory preset. It is not stored as the current preset.
            auto* empty = new qelAuString("Untitled");
            *out = new qelAuPreset(-1, empty);
            empty->release();
        } else {
            currentPreset->retain();
            *out = currentPreset;
        }
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Expects the write, size and scope checks to have been made through GetPropertyInfo; the cases
// below check just the values and the unit's state.
OSStatus AUBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             const void* data, uint32_t)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        // The data is the address of an object pointer, so it is read through once to get the
        // dictionary.
        return RestoreState(*static_cast<qelAuDictionary* const*>(data));
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat: {
        // Initialize checks the formats and sizes its buffers from them, so a change has to wait
        // until the unit is uninitialized.
        if (initialized) return kAudioUnitErr_CannotDoInCurrentContext;
        // The edit is made on a copy, so a rejected value leaves the element's format as it was. A
        // rate change keeps the other fields, which are then checked along with it.
        AudioStreamFormat format = elementOf(scope, element)->format;
        if (id == kAudioUnitProperty_SampleRate)
            format.sampleRate = *static_cast<const double*>(data);
        else
            format = *static_cast<const AudioStreamFormat*>(data);
        // The rate test is written as a negated range so that NaN, for which both comparisons are
        // false, is refused as well. Channel counts from 1 to 64 pass.
        if (!(format.sampleRate > 0.0 && format.sampleRate < 1.0e7) || format.channels == 0 || format.channels > 64)
            return kAudioUnitErr_FormatNotSupported;
        elementOf(scope, element)->format = format;
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        const uint32_t frames = *static_cast<const uint32_t*>(data);
        if (initialized) return kAudioUnitErr_CannotDoInCurrentContext;
        // Accepts 1 to 65536 frames. The limit bounds the buffers that Initialize allocates as
        // frames times channels.
        if (frames == 0 || frames > 65536) return kAudioUnitErr_InvalidPropertyValue;
        maxFramesPerSlice = frames;
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
        // One callback serves the whole unit, whatever the element. A null inputProc is accepted
        // and disconnects the input: Render then returns kAudioUnitErr_NoConnection.
        inputCallback = *static_cast<const AURenderCallbackStruct*>(data);
        return noErr;
    case kAudioUnitProperty_PresentPreset: {
        qelAuPreset* preset = *static_cast<qelAuPreset* const*>(data);
        if (preset == nullptr || preset->kind() != qelAuObject::Preset) return kAudioUnitErr_InvalidPropertyValue;
        // Numbers from zero up are factory presets, which the unit must load before they become
        // current; if that fails, the old preset stays. A negative number just records the preset
        // and leaves the parameters alone.
        if (preset->presetNumber >= 0) {
            const OSStatus status = NewFactoryPresetSet(*preset);
            if (status != noErr) return status;
        }
        setPresentPreset(preset);
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// The element is checked before the parameter id, and value is left untouched when either fails.
OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, float& value)
{
    AUElement* e = elementOf(scope, element);
    if (e == nullptr) return kAudioUnitErr_InvalidElement;
    if (!e->HasParameter(id)) return kAudioUnitErr_InvalidParameter;
    value = e->GetParameter(id);
    return noErr;
}

// Makes the same checks as GetParameter and passes the value on without a range test. It calls no
// listeners; AUParameterSet does that after a successful set.
OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, float value,
                              uint32_t)
{
    AUElement* e = elementOf(scope, element);
    if (e == nullptr) return kAudioUnitErr_InvalidElement;
    if (!e->HasParameter(id)) return kAudioUnitErr_InvalidParameter;
    e->SetParameter(id, value);
    return noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&)
{
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, qelAuArray**)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetPresets(qelAuArray**) { return kAudioUnitErr_InvalidProperty; }

// Refusing by default means that a unit without factory presets rejects every preset numbered zero
// or higher.
OSStatus AUBase::NewFactoryPresetSet(const qelAuPreset&) { return kAudioUnitErr_InvalidPropertyValue; }

// Builds a new dictionary whose single reference passes to the caller. The parameters form one
// block: a count, then the bits of each float, all as 32-bit little-endian words, so three
// parameters take 4 + 3 * 4 = 16 bytes.
OSStatus AUBase::SaveState(qelAuDictionary** out)
{
    if (out == nullptr) return paramErr;
    auto* state = new qelAuDictionary;
    auto setNumber = [&](const char* key, int64_t v) {
        auto* n = new qelAuNumber(v);
        state->set(key, n);
        // The dictionary holds the number once it is set, so the local reference is given up here.
        // The data and name objects below follow the same pattern.
        n->release();
    };
    setNumber(kVersionKey, kStateVersion);
    setNumber(kTypeKey, instance->description.componentType);
    setNumber(kSubtypeKey, instance->description.componentSubType);
    setNumber(kManufacturerKey, instance->description.componentManufacturer);
    std::vector<uint8_t> params;
    putU32(params, globals.GetNumberOfParameters());
    for (uint32_t i = 0; i < globals.GetNumberOfParameters(); ++i) {
        uint32_t bits;
        const float v = globals.GetParameter(i);
        // Copying the bits keeps the exact value and avoids reading a float through an integer
        // pointer. For example, 1.0 is 0x3F800000 and is stored as 00 00 80 3F.
        std::memcpy(&bits, &v, 4);
        putU32(params, bits);
    }
    auto* data = new qelAuData(params.data(), params.size());
    state->set(kDataKey, data);
    data->release();
    std::string presetName = "Untitled";
    int64_t presetNumber = -1;
    {
        // Name and number are copied under one lock, so both come from the same preset even if
        // another thread replaces it meanwhile.
        std::lock_guard<std::mutex> guard(presetLock);
        if (currentPreset != nullptr && currentPreset->name != nullptr) presetName = currentPreset->name->text;
        if (currentPreset != nullptr) presetNumber = currentPreset->presetNumber;
    }
    auto* name = new qelAuString(presetName);
    state->set(kNameKey, name);
    name->release();
    setNumber(kPresetNumberKey, presetNumber);
    *out = state;
    return noErr;
}

// Makes all checks that can fail before touching a parameter, so a rejected state leaves the unit
// as it was. The version, the three component codes and the data block are required; the name and
// preset number are optional.
OSStatus AUBase::RestoreState(qelAuDictionary* state)
{
    if (state == nullptr || state->kind() != qelAuObject::Dictionary) return kAudioUnitErr_InvalidPropertyValue;
    // Leaves v unchanged and returns false when the key is absent or holds another kind of object,
    // so the starting values below act as defaults.
    auto number = [&](const char* key, int64_t& v) {
        const auto* n = state->getAs<qelAuNumber>(key, qelAuObject::Number);
        if (n != nullptr) v = n->value;
        return n != nullptr;
    };
    int64_t version = -1, type = 0, subtype = 0, maker = 0;
    if (!number(kVersionKey, version) || version != kStateVersion) return kAudioUnitErr_InvalidPropertyValue;
    if (!number(kTypeKey, type) || !number(kSubtypeKey, subtype) || !number(kManufacturerKey, maker) ||
        type != instance->description.componentType || subtype != instance->description.componentSubType ||
        maker != instance->description.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;
    const auto* data = state->getAs<qelAuData>(kDataKey, qelAuObject::Data);
    if (data == nullptr || data->bytes.size() < 4) return kAudioUnitErr_InvalidPropertyValue;
    const uint32_t count = getU32(data->bytes.data());
    // The size must match the count exactly: 3 parameters need 16 bytes. Widening to size_t first
    // matters where it has 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // let a 4-byte block pass.
    if (data->bytes.size() != 4 + size_t(count) * 4) return kAudioUnitErr_InvalidPropertyValue;
    const auto* name = state->getAs<qelAuString>(kNameKey, qelAuObject::String);
    int64_t presetNumber = -1;
    number(kPresetNumberKey, presetNumber);

    // Stops at the smaller of the two counts. A state with fewer parameters leaves the remaining
    // ones at their present values, and surplus values are ignored.
    for (uint32_t i = 0; i < count && i < globals.GetNumberOfParameters(); ++i) {
        const uint32_t bits = getU32(data->bytes.data() + 4 + size_t(i) * 4);
        float v;
        std::memcpy(&v, &bits, 4);
        // An infinity or NaN is skipped and that parameter keeps its present value, while the rest
        // of the state is still applied.
        if (std::isfinite(v)) globals.SetParameter(i, v);
    }
    // The preset is installed directly, without NewFactoryPresetSet, because loading a factory
    // preset could overwrite the parameters just restored. Without a name, the current preset
    // stays.
    if (name != nullptr) {
        auto* copy = new qelAuString(name->text);
        auto* preset = new qelAuPreset(static_cast<int32_t>(presetNumber), copy);
        copy->release();
        setPresentPreset(preset);
        // setPresentPreset has taken its own reference, so the one from construction is dropped.
        preset->release();
    }
    return noErr;
}

OSStatus AUBase::Render(AudioUnitRenderActionFlags&, uint32_t, uint32_t, AudioBufferList&)
{
    return kAudioUnitErr_CannotDoInCurrentContext;
}

// Repeated calls succeed without running Initialize again. The flag is set on success alone, so a
// failed attempt can be retried after the format is changed.
OSStatus AUBase::DoInitialize()
{
    if (initialized) return noErr;
    const OSStatus status = Initialize();
    if (status == noErr) initialized = true;
    return status;
}

// Does nothing unless the unit is initialized, so Cleanup runs once for each successful
// Initialize. Clearing the flag allows format changes again and makes an effect's Render refuse to
// run.
void AUBase::DoCleanup()
{
    if (!initialized) return;
    Cleanup();
    initialized = false;
}

// Unpacks the arguments of each selector and calls the matching method. The meaning of an
// argument's position depends on the selector, so the indexes must agree with the code that packs
// them.
OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* p, AUBase* unit)
{
    if (p == nullptr || unit == nullptr) return paramErr;
    switch (p->what) {
    case kComponentCloseSelect:
        // The unit is gone after this call, and the caller must not dispatch to the pointer again.
        delete unit;
        return noErr;
    case kComponentVersionSelect:
        return unit->Version();
    case kAudioUnitInitializeSelect:
        return unit->DoInitialize();
    case kAudioUnitUninitializeSelect:
        unit->DoCleanup();
        return noErr;
    case kAudioUnitResetSelect:
        return unit->Reset(argU32(p, 0), argU32(p, 1));
    case kAudioUnitGetPropertyInfoSelect: {
        uint32_t size = 0;
        bool writable = false;
        const OSStatus status = unit->GetPropertyInfo(argU32(p, 0), argU32(p, 1), argU32(p, 2), size, writable);
        if (status != noErr) return status;
        // Both results are optional: a null pointer means that the caller does not want that one.
        if (argPtr<uint32_t>(p, 3) != nullptr) *argPtr<uint32_t>(p, 3) = size;
        if (argPtr<bool>(p, 4) != nullptr) *argPtr<bool>(p, 4) = writable;
        return noErr;
    }
    case kAudioUnitGetPropertySelect: {
        const AudioUnitPropertyID id = argU32(p, 0);
        void* data = argPtr<void>(p, 3);
        auto* ioSize = argPtr<uint32_t>(p, 4);
        if (data == nullptr || ioSize == nullptr) return paramErr;
        uint32_t size = 0;
        bool writable = false;
        // ParameterInfo is asked per parameter: its element argument is the id.
        const AudioUnitElement infoElement = id == kAudioUnitProperty_ParameterInfo ? 0 : argU32(p, 2);
        OSStatus status = unit->GetPropertyInfo(id, argU32(p, 1), infoElement, size, writable);
        if (status != noErr) return status;
        // A list may be read into a larger buffer; anything else must match in size.
        if (unit->isListProperty(id) ? *ioSize < size : *ioSize != size) return kAudioUnitErr_InvalidPropertyValue;
        status = unit->GetProperty(id, argU32(p, 1), argU32(p, 2), data);
        // Reports the bytes actually filled: a 64-byte buffer for a 40-byte list comes back with
        // 40. On failure the caller's size is unchanged.
        if (status == noErr) *ioSize = size;
        return status;
    }
    case kAudioUnitSetPropertySelect: {
        const AudioUnitPropertyID id = argU32(p, 0);
        const void* data = argPtr<const void>(p, 3);
        const uint32_t size = argU32(p, 4);
        uint32_t expected = 0;
        bool writable = false;
        OSStatus status = unit->GetPropertyInfo(id, argU32(p, 1), argU32(p, 2), expected, writable);
        if (status != noErr) return status;
        if (!writable) return kAudioUnitErr_PropertyNotWritable;
        // Writes need the exact size, lists included, because SetProperty casts data to the
        // property's type without looking at the size.
        if (data == nullptr || size != expected) return kAudioUnitErr_InvalidPropertyValue;
        return unit->SetProperty(id, argU32(p, 1), argU32(p, 2), data, size);
    }
    case kAudioUnitGetParameterSelect: {
        auto* out = argPtr<float>(p, 3);
        if (out == nullptr) return paramErr;
        return unit->GetParameter(argU32(p, 0), argU32(p, 1), argU32(p, 2), *out);
    }
    case kAudioUnitSetParameterSelect:
        return unit->SetParameter(argU32(p, 0), argU32(p, 1), argU32(p, 2), qelAuArgFloat(p->params[3]),
                                  argU32(p, 4));
    case kAudioUnitAddParameterListenerSelect: {
        auto proc = reinterpret_cast<AUParameterListenerProc>(p->params[0]);
        if (proc == nullptr) return paramErr;
        // The entry is stored under the unit's instance, the same key that notification compares
        // with mAudioUnit.
        addListener(unit->instance, proc, argPtr<void>(p, 1));
        return noErr;
    }
    case kAudioUnitRemoveParameterListenerSelect:
        // Passing false limits the removal to this callback and refCon, so the unit's other
        // listeners stay registered.
        removeListeners(unit->instance, reinterpret_cast<AUParameterListenerProc>(p->params[0]), argPtr<void>(p, 1),
                        false);
        return noErr;
    case kAudioUnitAddPropertyListenerSelect: {
        // Here the property id comes first and the callback second, unlike the parameter listener
        // selectors, where the callback is argument 0.
        auto proc = reinterpret_cast<AudioUnitPropertyListenerProc>(p->params[1]);
        if (proc == nullptr) return paramErr;
        std::lock_guard<std::mutex> guard(unit->propertyListenerLock);
        unit->propertyListeners.push_back({argU32(p, 0), proc, argPtr<void>(p, 2)});
        return noErr;
    }
    case kAudioUnitRemovePropertyListenerSelect: {
        const AudioUnitPropertyID id = argU32(p, 0);
        auto proc = reinterpret_cast<AudioUnitPropertyListenerProc>(p->params[1]);
        void* refCon = argPtr<void>(p, 2);
        std::lock_guard<std::mutex> guard(unit->propertyListenerLock);
        auto& list = unit->propertyListeners;
        // Id, callback and refCon must all match, so one callback registered for several
        // properties keeps its other registrations.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const PropertyListener& l) {
                                      return l.id == id && l.proc == proc && l.refCon == refCon;
                                  }),
                   list.end());
        return noErr;
    }
    case kAudioUnitRenderSelect: {
        auto* flags = argPtr<AudioUnitRenderActionFlags>(p, 0);
        auto* io = argPtr<AudioBufferList>(p, 3);
        if (io == nullptr) return paramErr;
        // Takes the place of missing flags, so Render can work with a reference; whatever it
        // writes there is discarded.
        AudioUnitRenderActionFlags none = 0;
        return unit->Render(flags != nullptr ? *flags : none, argU32(p, 1), argU32(p, 2), *io);
    }
    default:
        return badComponentSelector;
    }
}

// ---------------------------------------------------------------------------
// AUEffectBase.

AUEffectBase::AUEffectBase(ComponentInstance ci, bool processesInPlace) : AUBase(ci, 1, 1), inPlace(processesInPlace)
{
}

// Accepts the formats or refuses to initialize. Input and output must agree in sample rate and
// interleaving, and their channel counts must be equal or, if the unit has a table, match one of
// its entries in both numbers.
OSStatus AUEffectBase::Initialize()
{
    const AudioStreamFormat& in = inputs.at(0).format;
    const AudioStreamFormat& out = outputs.at(0).format;
    const AUChannelInfo* table = nullptr;
    const uint32_t n = SupportedNumChannels(&table);
    bool supported = n == 0 ? in.channels == out.channels : false;
    for (uint32_t i = 0; i < n && table != nullptr; ++i)
        supported |= table[i].inChannels == int16_t(in.channels) && table[i].outChannels == int16_t(out.channels);
    if (!supported || in.interleaved != out.interleaved || in.sampleRate != out.sampleRate)
        return kAudioUnitErr_FormatNotSupported;
    // Allocating for the largest slice here means that Render need not allocate: 512 frames with 2
    // channels take 1024 floats.
    inputStorage.assign(size_t(maxFramesPerSlice) * in.channels, 0.0f);
    outputStorage.assign(size_t(maxFramesPerSlice) * out.channels, 0.0f);
    return noErr;
}

void AUEffectBase::Cleanup()
{
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<float>().swap(inputStorage);
    std::vector<float>().swap(outputStorage);
}

OSStatus AUEffectBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

// Fills list so that it describes storage for this many frames, without copying samples.
// Interleaved audio uses one buffer holding all channels; otherwise each channel has its own
// buffer, two at most because the list has room for two. The storage must hold at least frames
// times channels floats.
void AUEffectBase::pointAt(AudioBufferListStorage<2>& list, std::vector<float>& storage,
                           const AudioStreamFormat& format, uint32_t frames)
{
    const uint32_t buffers = format.interleaved != 0 ? 1 : std::min<uint32_t>(format.channels, 2);
    const uint32_t perBuffer = format.interleaved != 0 ? format.channels : 1;
    list.mNumberBuffers = buffers;
    for (uint32_t b = 0; b < buffers; ++b) {
        list.mBuffers[b].mNumberChannels = perBuffer;
        list.mBuffers[b].mDataByteSize = frames * perBuffer * sizeof(float);
        // Channels are packed by the current frame count, not by the maximum: with 256 frames the
        // second one starts at float 256, even if the storage was sized for 512.
        list.mBuffers[b].mData = storage.data() + size_t(b) * frames;
    }
}

// Runs one slice: checks the state, pulls input, fills in missing output buffers and processes.
// The frame limit is tested before any buffer is pointed at, because the storage was sized for
// maxFramesPerSlice.
OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& flags, uint32_t bus, uint32_t frames, AudioBufferList& io)
{
    if (!initialized) return kAudioUnitErr_Uninitialized;
    if (bus != 0) return kAudioUnitErr_InvalidElement;
    if (frames > maxFramesPerSlice) return kAudioUnitErr_TooManyFramesToProcess;
    if (inputCallback.inputProc == nullptr) return kAudioUnitErr_NoConnection;
    if (io.mNumberBuffers == 0) return paramErr;
    // The list is set up again for each slice, since the offsets depend on frames and the callback
    // receives the list in a form it can change.
    pointAt(inputList, inputStorage, inputs[0].format, frames);
    const OSStatus pulled = inputCallback.inputProc(inputCallback.inputProcRefCon, &flags, 0, frames, &inputList.list());
    // If the host cannot supply input, its status is returned and the output buffers are left
    // alone.
    if (pulled != noErr) return pulled;
    // Output buffers the host left empty are served from our own storage.
    const AudioStreamFormat& out = outputs[0].format;
    const uint32_t perBuffer = out.interleaved != 0 ? out.channels : 1;
    for (uint32_t b = 0; b < io.mNumberBuffers; ++b) {
        if (io.mBuffers[b].mData != nullptr) continue;
        // The host chooses the number of buffers, so each one is checked against the storage. With
        // 512 floats stored and 512 mono frames, the second buffer would end at 2 * 512 = 1024 and
        // is refused.
        if (size_t(b + 1) * frames * perBuffer > outputStorage.size()) return paramErr;
        io.mBuffers[b].mData = outputStorage.data() + size_t(b) * frames * perBuffer;
        io.mBuffers[b].mDataByteSize = frames * perBuffer * sizeof(float);
        io.mBuffers[b].mNumberChannels = perBuffer;
    }
    return ProcessBufferLists(flags, inputList.list(), io, frames);
}

// Reports success without writing any output, so an effect must override this to produce sound.
OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList&, AudioBufferList&,
                                          uint32_t)
{
    return noErr;
}

// Picks out the MIDI event selector and leaves everything else, including null arguments, to the
// base dispatcher.
OSStatus AUMIDIEffectBase::ComponentEntryDispatch(ComponentParameters* p, AUMIDIEffectBase* unit)
{
    if (p != nullptr && unit != nullptr && p->what == kMusicDeviceMIDIEventSelect)
        return unit->MIDIEvent(argU32(p, 0), argU32(p, 1), argU32(p, 2), argU32(p, 3));
    return AUBase::ComponentEntryDispatch(p, unit);
}

// ---------------------------------------------------------------------------
// AUViewBase.

AUViewBase::AUViewBase(ComponentInstance ci, float interval) : instance(ci), notificationInterval(interval) {}

// Translates a mouse press or release on a control into the begin or end of a parameter gesture,
// so listeners can group the changes in between. Other events map to -1 and are dropped. The value
// sent is a plain 0, not the parameter's setting.
void AUViewBase::TellListener(const CAAUParameter& parameter, int32_t event, void*)
{
    const int32_t kind = event == kAudioUnitCarbonViewEvent_MouseDownInControl ? kAudioUnitEvent_BeginParameterChangeGesture
                         : event == kAudioUnitCarbonViewEvent_MouseUpInControl ? kAudioUnitEvent_EndParameterChangeGesture
                                                                               : -1;
    if (kind >= 0) qelAuNotifyParameterListeners(parameter, kind, 0.0f);
}

// Serves the view's selectors in the same way as the unit's dispatcher; after a close the view
// pointer is no longer valid.
OSStatus AUViewBase::ComponentEntryDispatch(ComponentParameters* p, AUViewBase* view)
{
    if (p == nullptr || view == nullptr) return paramErr;
    switch (p->what) {
    case kComponentCloseSelect:
        delete view;
        return noErr;
    case kComponentVersionSelect:
        return 0x00010000;
    case kAudioUnitViewCreateSelect:
        // The unit and the parent window are stored before CreateUI runs, so it can use both. A
        // null unit or a zero window is refused and no interface is built.
        view->editUnit = argPtr<ComponentInstanceRecord>(p, 0);
        view->hostWindow = static_cast<X11Window>(p->params[1]);
        if (view->editUnit == nullptr || view->hostWindow == 0) return paramErr;
        return view->CreateUI(qelAuArgFloat(p->params[2]), qelAuArgFloat(p->params[3]));
    case kAudioUnitViewIdleSelect:
        return view->Idle();
    case kAudioUnitViewGetPaneSizeSelect:
        // Width and height are independent, and a null pointer skips that one.
        if (argPtr<int32_t>(p, 0) != nullptr) *argPtr<int32_t>(p, 0) = view->paneWidth;
        if (argPtr<int32_t>(p, 1) != nullptr) *argPtr<int32_t>(p, 1) = view->paneHeight;
        return noErr;
    default:
        return badComponentSelector;
    }
}
