// An Audio Unit test host: loads QuovaneAU.so with dlopen and drives it through its
// two entries only (the engine pointer the effect publishes is used, as the view
// uses it, to make reference output and to stand in for editor changes).
#include "platform/au/qelAuTypes.h"
#include "tests/support/qvSharedFolder.h"
#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"

#include <gtest/gtest.h>
#include "tests/support/qvHostParameters.h"
#include "tests/support/qvFlippedStates.h"
#include "tests/support/qvFloatModes.h"

#include "tests/support/qvHostileStates.h"
#include "tests/support/qvWatchdog.h"

// After GoogleTest: Xlib defines macros that clash with its names.
#include "tests/support/qvX11Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Allocation counting for the render path: the whole process's malloc family
// (left to the sanitizer's runtime in a sanitizer build).
namespace {
// Per thread, so the count covers just the thread that raises the flag. The render test raises it
// around a single AudioUnitRender call, and whatever other threads allocate in that time leaves
// the figure alone.
thread_local bool tCounting = false;
// Set to zero before a measured block and added to the test's total after it. In a sanitizer build
// the counting functions below are left out, so it stays zero and proves nothing there.
thread_local long tAllocations = 0;
}  // namespace
#if !defined(QUOVANE_SANITIZER)
// glibc's own entry points. The replacements below forward to these, because a call to malloc from
// inside malloc would come back here without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);
// A global C symbol of the executable comes first in the dynamic linker's lookup, so calls from
// libc users in a library opened with dlopen can land here too, not just those of the test code.
extern "C" void* malloc(size_t n)
{
    if (tCounting) ++tAllocations;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b)
{
    if (tCounting) ++tAllocations;
    return __libc_calloc(a, b);
}
// Counts the call itself, also when the block is resized in place or shrunk: the render path is
// expected to make no such call whatever its outcome.
extern "C" void* realloc(void* p, size_t n)
{
    if (tCounting) ++tAllocations;
    return __libc_realloc(p, n);
}
// The block goes out through the pointer and the return value is a status, so a null block has to
// be turned into a non-zero answer here.
extern "C" int posix_memalign(void** out, size_t alignment, size_t n)
{
    if (tCounting) ++tAllocations;
    *out = __libc_memalign(alignment, n);
    return *out != nullptr ? 0 : 12;
}
extern "C" void* aligned_alloc(size_t alignment, size_t n)
{
    if (tCounting) ++tAllocations;
    return __libc_memalign(alignment, n);
}
// Must be replaced along with the others so that a block goes back to the allocator that gave it.
// Frees are not part of the count.
extern "C" void free(void* p) { __libc_free(p); }
#endif

namespace {

// Both entries are filled by main from the opened library before the tests run. newRecord copies
// them into the instance record, so no Effect or View may be made before that.
ComponentEntryProc gEffectEntry = nullptr;
ComponentEntryProc gViewEntry = nullptr;
// The temporary shared folder. main creates it and exports its path before it loads the plugin;
// the options file that steers the views is written there.
std::string gShared;

constexpr uint32_t kEffectType = qelFourCC("aumf");
constexpr uint32_t kEffectSubtype = qelFourCC("TQ3a");
constexpr uint32_t kMaker = qelFourCC("Qlsx");
// The two custom properties are opposite in direction: this one can be read and not set, the next
// can be set and not read. Both carry a pointer-sized value.
constexpr AudioUnitPropertyID kEngineProperty = 0x1A45FFE9;
constexpr AudioUnitPropertyID kViewProperty = 0x1A45FFEA;
// Buffer sizes in the tests follow from this: a plane of one channel is 512 * 4 = 2048 bytes, an
// interleaved stereo buffer 512 * 8 = 4096 bytes.
constexpr uint32_t kFrames = 512;

// Instance records live as long as the process: a view may ask a closed effect.
ComponentInstance newRecord(ComponentEntryProc entry, uint32_t type, uint32_t subtype)
{
    // The vector holds pointers, so when it grows the records stay where they are and the
    // instances handed out earlier remain valid. Nothing is ever removed. There is no lock:
    // Effects and Views are made on the main thread.
    static std::vector<std::unique_ptr<ComponentInstanceRecord>> records;
    records.push_back(std::make_unique<ComponentInstanceRecord>());
    ComponentInstance ci = records.back().get();
    ci->entry = entry;
    ci->description = ComponentDescription{type, subtype, kMaker, 0, 0};
    return ci;
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the text is written out by the time the function returns and a view created next can read it.
void writeOptions(const std::string& text)
{
    std::ofstream(gShared + "/options.ini", std::ios::trunc) << text;
}

// Holds one open effect instance for the length of a scope. Copying is deleted because two owners
// would close the same instance twice. The record behind ci is not owned here and outlives the
// object.
class Effect {
public:
    // A failed open is kept in openStatus rather than reported, so a test checks open() itself,
    // and close() then leaves the instance alone.
    Effect() : ci(newRecord(gEffectEntry, kEffectType, kEffectSubtype)) { openStatus = qelComponentOpen(ci); }
    ~Effect() { close(); }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    void close()
    {
        // The status is overwritten after closing, so the destructor does nothing after an
        // explicit close().
        if (open()) qelComponentClose(ci);
        openStatus = -1;
    }
    bool open() const { return openStatus == noErr; }
    // The pointer is borrowed from the instance: the tests never delete it and use it only while
    // the effect is open. The property needs room for a whole pointer, hence the size passed in.
    // If the call fails the result stays null.
    Zed_miscNativeAccess* engine()
    {
        Zed_miscNativeAccess* e = nullptr;
        uint32_t size = sizeof e;
        EXPECT_EQ(noErr, AudioUnitGetProperty(ci, kEngineProperty, kAudioUnitScope_Global, 0, &e, &size));
        return e;
    }
    // Gives input and output the same layout and rate. A refused input format returns at once and
    // leaves the output as it was, so the caller sees the first error. Tests that need differing
    // sides set the two scopes themselves.
    OSStatus setFormat(uint32_t channels, bool interleaved, double rate = 44100.0)
    {
        const AudioStreamFormat format{rate, channels, interleaved ? 1u : 0u};
        OSStatus s = AudioUnitSetProperty(ci, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format,
                                          sizeof format);
        if (s != noErr) return s;
        return AudioUnitSetProperty(ci, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                    sizeof format);
    }
    // The caller receives a reference of its own and must release it. The dictionary stays usable
    // after the effect is closed, which ampState relies on.
    qelAuDictionary* saveState()
    {
        qelAuDictionary* state = nullptr;
        uint32_t size = sizeof state;
        EXPECT_EQ(noErr,
                  AudioUnitGetProperty(ci, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size));
        return state;
    }
    // The property's value is the dictionary pointer, so its address and the size of a pointer are
    // passed. The caller's reference is not used up: the tests release the state after this call,
    // or restore it again.
    OSStatus restoreState(qelAuDictionary* state)
    {
        return AudioUnitSetProperty(ci, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                    sizeof state);
    }
    // The bytes are copied before the release, because the data object belongs to the dictionary
    // and goes with it. An empty result means that there was no state, or no wrapper entry of the
    // data kind in it.
    std::vector<uint8_t> blob()
    {
        qelAuDictionary* state = saveState();
        std::vector<uint8_t> bytes;
        if (state == nullptr) return bytes;
        if (auto* data = state->getAs<qelAuData>("qelAuWrapperPreset", qelAuObject::Data)) bytes = data->bytes;
        state->release();
        return bytes;
    }

    ComponentInstance ci;
    OSStatus openStatus;
};

// Deterministic guitar-like input: a decaying 110 Hz tone with a little noise.
struct Source {
    uint32_t seed = 1;
    long position = 0;
    // Advances the noise but not the position. The caller steps the position once per frame, after
    // asking for all channels, so the channels of one frame share the same moment.
    float next(int channel)
    {
        // Unsigned arithmetic wraps by definition, so a new Source repeats exactly the same noise.
        // Tests that compare two renders depend on this.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 23 bits, 0 to 8388607, which the division maps to 0 up to just below 1.
        // Less a half and times 0.01, the noise lies between -0.005 and 0.005.
        const float noise = (static_cast<float>(seed >> 9) / 8388608.0f - 0.5f) * 0.01f;
        const double t = static_cast<double>(position) / 44100.0;
        // The channel number is added as a phase in radians, so left and right differ and an
        // exchange of the two would be noticed. After 44100 frames t is 1 and the tone has fallen
        // to about 0.37 of its start.
        return static_cast<float>(0.4 * std::sin(2.0 * M_PI * 110.0 * t + channel) * std::exp(-t)) + noise;
    }
};

// Feeds an effect's input from the host's own block, optionally in place: the
// callback points the input at the output buffer the host renders into.
struct Feed {
    std::vector<float> planes[2];
    std::vector<float> interleaved;
    // Null means that the input is copied into the buffer the effect offers. It matters just for
    // the layouts with a single buffer; separate planes are always copied.
    float* inPlaceTarget = nullptr;
    // Called by the effect from within AudioUnitRender, on the rendering thread. It copies and
    // sets a pointer but allocates nothing, which matters because the render test counts
    // allocations during that call.
    static OSStatus callback(void* refCon, AudioUnitRenderActionFlags*, uint32_t, uint32_t frames,
                             AudioBufferList* io)
    {
        auto* self = static_cast<Feed*>(refCon);
        // One buffer means mono or interleaved. Both read the interleaved vector, since with one
        // channel it holds the same samples as the first plane.
        if (io->mNumberBuffers == 1) {
            const uint32_t ch = io->mBuffers[0].mNumberChannels;
            float* target = self->inPlaceTarget != nullptr ? self->inPlaceTarget : static_cast<float*>(io->mBuffers[0].mData);
            std::memcpy(target, self->interleaved.data(), frames * ch * sizeof(float));
            // Tells the effect where the input now lies. With a target set this is the host's own
            // output buffer, so the effect has to process with input and output at the same
            // address.
            io->mBuffers[0].mData = target;
        } else {
            for (uint32_t c = 0; c < io->mNumberBuffers; ++c)
                std::memcpy(io->mBuffers[c].mData, self->planes[c].data(), frames * sizeof(float));
        }
        return noErr;
    }
    // The effect keeps this object's address as its callback context, so the Feed must stay in
    // place and alive for as long as blocks are rendered. A failed ASSERT here leaves this
    // function alone, not the calling test.
    void attach(Effect& effect)
    {
        const AURenderCallbackStruct cb{&Feed::callback, this};
        ASSERT_EQ(noErr, AudioUnitSetProperty(effect.ci, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                                              0, &cb, sizeof cb));
    }
    // Writes the same samples in both layouts, so a test may hand one to the effect and the other
    // to a reference. Channels must not exceed the two planes; with one channel the second plane
    // stays silent. The source carries on from block to block.
    void fill(Source& source, uint32_t channels)
    {
        for (auto& p : planes) p.assign(kFrames, 0.0f);
        interleaved.assign(kFrames * channels, 0.0f);
        for (uint32_t i = 0; i < kFrames; ++i, ++source.position) {
            for (uint32_t c = 0; c < channels; ++c) {
                const float v = source.next(static_cast<int>(c));
                planes[c][i] = v;
                interleaved[i * channels + c] = v;
            }
        }
    }
};

// Compares the stored bits, stricter than ==: 0.0 and -0.0 count as different, while two NaNs with
// the same bits count as equal. n is a number of samples, not bytes.
bool sameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

// A chain with an amplifier in it, as a saved state every render test starts from.
qelAuDictionary* ampState()
{
    // This effect closes when the function returns, and what remains is the saved dictionary. The
    // caller owns it and releases it once all its effects are restored.
    Effect source;
    Zed_miscNativeAccess* engine = source.engine();
    const int stock = engine->findFirstFromStock("amp_harlundBasalt");
    EXPECT_GE(stock, 0);
    engine->insertModuleLast(stock);
    EXPECT_EQ(1, engine->getCurrentModuleNumber());
    return source.saveState();
}

// ---------------------------------------------------------------------------

TEST(AuHost, FixedAnswersThroughTheEntries)
{
    Effect effect;
    ASSERT_TRUE(effect.open());
    EXPECT_EQ(0x00010000, qelComponentVersion(effect.ci));

    uint32_t size = 0;
    bool writable = true;
    ASSERT_EQ(noErr, AudioUnitGetPropertyInfo(effect.ci, kAudioUnitProperty_SupportedNumChannels,
                                              kAudioUnitScope_Global, 0, &size, &writable));
    EXPECT_EQ(2 * sizeof(AUChannelInfo), size);
    // Room for four entries although two are expected: size goes in as the room available and must
    // come back as the bytes written, so an answer that merely left it alone would be noticed.
    AUChannelInfo channels[4] = {};
    size = sizeof channels;
    ASSERT_EQ(noErr, AudioUnitGetProperty(effect.ci, kAudioUnitProperty_SupportedNumChannels,
                                          kAudioUnitScope_Global, 0, channels, &size));
    EXPECT_EQ(2 * sizeof(AUChannelInfo), size);
    EXPECT_EQ(1, channels[0].inChannels);
    EXPECT_EQ(1, channels[0].outChannels);
    EXPECT_EQ(2, channels[1].inChannels);
    EXPECT_EQ(2, channels[1].outChannels);

    ComponentDescription view{};
    size = sizeof view;
    ASSERT_EQ(noErr, AudioUnitGetProperty(effect.ci, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global,
                                          0, &view, &size));
    EXPECT_EQ(qelFourCC("auvw"), view.componentType);
    EXPECT_EQ(qelFourCC("TQ3b"), view.componentSubType);
    EXPECT_EQ(qelFourCC("Qlsx"), view.componentManufacturer);
    EXPECT_EQ(0u, view.componentFlags);
    EXPECT_EQ(0u, view.componentFlagsMask);

    double tail = -1.0;
    size = sizeof tail;
    EXPECT_EQ(noErr, AudioUnitGetProperty(effect.ci, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &tail,
                                          &size));
    EXPECT_EQ(0.0, tail);

    ASSERT_EQ(noErr, AudioUnitGetPropertyInfo(effect.ci, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                              &size, nullptr));
    // The expected count is read from the parameter document, so the effect's list and that
    // document must change together. The byte size divided by the size of one id gives the number
    // listed.
    EXPECT_EQ(static_cast<uint32_t>(qvtest::documentedHostParameterCount(QUOVANE_PARAMETER_DOC)),
              size / sizeof(AudioUnitParameterID))
        << qvtest::hostParameterAdvice();
}

TEST(AuHost, ParameterInfoAndItsErrors)
{
    Effect effect;
    const int documented = qvtest::documentedHostParameterCount(QUOVANE_PARAMETER_DOC);
    ASSERT_GT(documented, 0) << QUOVANE_PARAMETER_DOC;
    // Ids run from 0 without gaps, so the documented count is itself the first id that does not
    // exist. The loop takes those below it, and the error check further down takes exactly this
    // one.
    const auto past = static_cast<AudioUnitParameterID>(documented);
    for (AudioUnitParameterID id = 0; id < past; ++id) {
        SCOPED_TRACE(id);
        AudioUnitParameterInfo info{};
        // Filled with letters first, so the zero expected at index 51 can only have been written
        // by the effect and not be left over from the cleared structure.
        std::memset(info.name, 'x', sizeof info.name);
        uint32_t size = sizeof info;
        ASSERT_EQ(noErr, AudioUnitGetProperty(effect.ci, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                              id, &info, &size));
        EXPECT_EQ(0xC8000010u, info.flags);
        EXPECT_EQ(info.minValue, info.defaultValue);
        EXPECT_LT(info.minValue, info.maxValue);
        EXPECT_EQ(0, info.name[51]);
        ASSERT_NE(nullptr, info.cfNameString);
        // The fixed field may hold a shortened name while the string object has the whole one. A
        // name of 60 characters therefore has to agree in its first 51.
        EXPECT_EQ(0, std::strncmp(info.name, info.cfNameString->text.c_str(), 51));
        // Each answer hands out a reference to the name string, which the caller has to give back.
        info.cfNameString->release();
    }
    AudioUnitParameterInfo info{};
    uint32_t size = sizeof info;
    EXPECT_EQ(kAudioUnitErr_InvalidParameter, AudioUnitGetProperty(effect.ci, kAudioUnitProperty_ParameterInfo,
                                                                   kAudioUnitScope_Global, past, &info, &size))
        << qvtest::hostParameterAdvice();
    // Set again because the previous call may have changed it; otherwise the refusal could come
    // from the size and not from the scope.
    size = sizeof info;
    EXPECT_EQ(kAudioUnitErr_InvalidParameter, AudioUnitGetProperty(effect.ci, kAudioUnitProperty_ParameterInfo,
                                                                   kAudioUnitScope_Input, 0, &info, &size));
    qelAuArray* strings = nullptr;
    size = sizeof strings;
    EXPECT_EQ(kAudioUnitErr_InvalidProperty, AudioUnitGetProperty(effect.ci, kAudioUnitProperty_ParameterValueStrings,
                                                                  kAudioUnitScope_Global, 4, &strings, &size));
    // The pointer was null before the call, so this shows that a refused query handed out no array
    // that would need a release.
    EXPECT_EQ(nullptr, strings);
}

TEST(AuHost, CustomPropertiesArePointerSizedAndOneWay)
{
    Effect effect;
    uint32_t size = 0;
    bool writable = true;
    ASSERT_EQ(noErr, AudioUnitGetPropertyInfo(effect.ci, kEngineProperty, kAudioUnitScope_Global, 0, &size, &writable));
    EXPECT_EQ(sizeof(void*), size);
    EXPECT_FALSE(writable);
    ASSERT_EQ(noErr, AudioUnitGetPropertyInfo(effect.ci, kViewProperty, kAudioUnitScope_Global, 0, &size, &writable));
    EXPECT_EQ(sizeof(void*), size);
    EXPECT_TRUE(writable);

    uint64_t pointer = 0;
    // Four bytes are half a pointer on a 64-bit system. The refusal must come before anything is
    // written, so the variable is checked to be still zero, and a query of the right size must
    // then succeed.
    uint32_t small = 4;
    EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue,
              AudioUnitGetProperty(effect.ci, kEngineProperty, kAudioUnitScope_Global, 0, &pointer, &small));
    EXPECT_EQ(0u, pointer);
    EXPECT_NE(nullptr, effect.engine());
    size = sizeof pointer;
    EXPECT_EQ(kAudioUnitErr_InvalidProperty,
              AudioUnitGetProperty(effect.ci, kViewProperty, kAudioUnitScope_Global, 0, &pointer, &size));
    // The two refusals differ: the engine property cannot be set whatever the size, while the view
    // property can be set but not with half a pointer.
    EXPECT_EQ(kAudioUnitErr_PropertyNotWritable,
              AudioUnitSetProperty(effect.ci, kEngineProperty, kAudioUnitScope_Global, 0, &pointer, sizeof pointer));
    EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue,
              AudioUnitSetProperty(effect.ci, kViewProperty, kAudioUnitScope_Global, 0, &pointer, 4));
}

// Renders blocks through the effect and the same blocks straight through a
// reference instance's engine; every sample must match bit for bit.
// A host's own floating-point modes (rounding, flush, exception masks) come
// back unchanged from every render, and the amplifier sounds as under the
// usual modes.
TEST(AuRenderModes, TheHostsFloatModesComeBackUnchangedAndLeaveTheSoundAlone)
{
    qelAuDictionary* state = ampState();
    ASSERT_NE(nullptr, state);
    // The lambda runs once per set of modes and must not carry anything over. A fresh effect, the
    // same saved state and a new Source make the returned samples comparable, so a difference can
    // come only from the modes.
    qvtest::expectHostModesKept([&](const qvtest::HostFloatModes* modes) {
        std::vector<float> heard;
        Effect effect;
        EXPECT_EQ(noErr, effect.setFormat(2, false));
        EXPECT_EQ(noErr, effect.restoreState(state));
        EXPECT_EQ(noErr, AudioUnitInitialize(effect.ci));
        Feed feed;
        feed.attach(effect);
        Source source;
        std::vector<float> planes[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        for (int block = 0; block < 8; ++block) {
            feed.fill(source, 2);
            AudioBufferListStorage<2> io;
            io.mNumberBuffers = 2;
            for (int ch = 0; ch < 2; ++ch) io.mBuffers[ch] = AudioBuffer{1, kFrames * 4u, planes[ch].data()};
            AudioUnitRenderActionFlags flags = 0;
            OSStatus status = noErr;
            // Just the render runs under the host's modes. Setup, input and the collecting of
            // samples run under the usual ones, so they cannot be what changes the sound.
            qvtest::callInModes(modes, [&] { status = AudioUnitRender(effect.ci, &flags, 0, kFrames, &io.list()); });
            EXPECT_EQ(noErr, status);
            for (const auto& plane : planes) heard.insert(heard.end(), plane.begin(), plane.end());
        }
        return heard;
    });
    state->release();
}

// One way for a host to lay out its buffers. inPlace has a meaning only together with a single
// buffer, where the callback can point the input at the output.
struct RenderCase {
    const char* name;
    uint32_t channels;
    bool interleaved;
    bool inPlace;
};

class AuRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(AuRender, GivesTheEngineOutputBitExactlyWithoutAllocating)
{
    const RenderCase& c = GetParam();
    qelAuDictionary* state = ampState();
    ASSERT_NE(nullptr, state);
    Effect effect, reference;
    // The reference takes the same path as the effect up to here: format, state, initialisation.
    // After that the effect is rendered through the host's calls, while the reference's engine is
    // handed the same blocks directly, so both see one history of input.
    for (Effect* e : {&effect, &reference}) {
        ASSERT_EQ(noErr, e->setFormat(c.channels, c.interleaved));
        ASSERT_EQ(noErr, e->restoreState(state));
        ASSERT_EQ(noErr, AudioUnitInitialize(e->ci));
    }
    state->release();
    Zed_miscNativeAccess* engine = reference.engine();
    ASSERT_EQ(1, engine->getCurrentModuleNumber());
    Feed feed;
    feed.attach(effect);
    Source source;
    std::vector<float> out(kFrames * 2), outPlanes[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    long allocations = 0;
    double energy = 0.0;
    for (int block = 0; block < 40; ++block) {
        feed.fill(source, c.channels);
        AudioBufferListStorage<2> io;
        if (c.interleaved || c.channels == 1) {
            io.mNumberBuffers = 1;
            io.mBuffers[0] = AudioBuffer{c.channels, kFrames * c.channels * 4u, out.data()};
            // The callback then writes the input into out and names it as the source, so input and
            // output share one address. In the copied case the effect's own input buffer is used.
            feed.inPlaceTarget = c.inPlace ? out.data() : nullptr;
        } else {
            io.mNumberBuffers = 2;
            for (int ch = 0; ch < 2; ++ch) io.mBuffers[ch] = AudioBuffer{1, kFrames * 4u, outPlanes[ch].data()};
        }
        AudioUnitRenderActionFlags flags = 0;
        tAllocations = 0;
        // The first four blocks may still allocate; from block 4 on none may. Of the 40 blocks 36
        // are measured.
        tCounting = block >= 4;
        const OSStatus status = AudioUnitRender(effect.ci, &flags, 0, kFrames, &io.list());
        // Lowered directly after the call, so the vectors, the assertions and the reference's
        // processing below do not enter the count.
        tCounting = false;
        allocations += tAllocations;
        ASSERT_EQ(noErr, status);

        if (c.interleaved || c.channels == 1) {
            // A copy of the input, because this form of the engine call works in place. The
            // callback copied out of feed.interleaved and left it unchanged, so it is still the
            // block that the effect received.
            std::vector<float> expected = feed.interleaved;
            engine->processReplacing32bit(expected.data(), static_cast<int>(kFrames), static_cast<int>(c.channels));
            ASSERT_TRUE(sameBits(expected.data(), out.data(), expected.size())) << "block " << block;
            for (float v : expected) energy += double(v) * v;
        } else {
            std::vector<float> expected[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
            float* in[2] = {feed.planes[0].data(), feed.planes[1].data()};
            float* ex[2] = {expected[0].data(), expected[1].data()};
            engine->processReplacing32bit(in, ex, static_cast<int>(kFrames));
            for (int ch = 0; ch < 2; ++ch) {
                ASSERT_TRUE(sameBits(expected[ch].data(), outPlanes[ch].data(), kFrames)) << "block " << block;
                for (float v : expected[ch]) energy += double(v) * v;
            }
        }
    }
    // Two silent outputs would also match bit for bit. The summed squares show that the comparison
    // was made on real sound.
    EXPECT_GT(energy, 1.0) << "the amplifier produced sound";
#if defined(QUOVANE_SANITIZER)
    // Comes after the comparison, so a sanitizer build still checks all the samples before the
    // test is reported as skipped. Only the allocation figure is left aside.
    GTEST_SKIP() << "allocation counting stands aside under a sanitizer, whose runtime owns malloc";
#endif
    EXPECT_EQ(0, allocations);
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Paths, AuRender,
                         ::testing::Values(RenderCase{"TwoBuffers", 2, false, false},
                                           RenderCase{"InterleavedInPlace", 2, true, true},
                                           RenderCase{"InterleavedCopied", 2, true, false},
                                           RenderCase{"Mono", 1, false, false}),
                         [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST(AuHost, ConfigurationsOutsideTheTableAreRefused)
{
    // Either side's format is accepted when set by itself. The pair can be judged only when both
    // are known, so the refusal is expected from AudioUnitInitialize and not from the property
    // calls.
    struct Case {
        uint32_t in, out;
        bool interleaved;
    } cases[] = {{1, 2, false}, {2, 1, false}, {4, 4, false}, {3, 3, true}};
    for (const Case& c : cases) {
        Effect effect;
        const AudioStreamFormat in{44100.0, c.in, c.interleaved ? 1u : 0u};
        const AudioStreamFormat out{44100.0, c.out, c.interleaved ? 1u : 0u};
        ASSERT_EQ(noErr, AudioUnitSetProperty(effect.ci, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                              &in, sizeof in));
        ASSERT_EQ(noErr, AudioUnitSetProperty(effect.ci, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                              &out, sizeof out));
        EXPECT_EQ(kAudioUnitErr_FormatNotSupported, AudioUnitInitialize(effect.ci)) << c.in << " -> " << c.out;
    }
    // A host that hands two planes in but only one buffer out is refused, not overrun.
    Effect effect;
    ASSERT_EQ(noErr, effect.setFormat(2, false));
    ASSERT_EQ(noErr, AudioUnitInitialize(effect.ci));
    Feed feed;
    feed.attach(effect);
    Source source;
    feed.fill(source, 2);
    std::vector<float> one(kFrames);
    AudioBufferListStorage<1> io;
    // The unit was set up for two separate planes and now gets a list with one buffer. The render
    // has to answer paramErr.
    io.mBuffers[0] = AudioBuffer{1, kFrames * 4u, one.data()};
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(paramErr, AudioUnitRender(effect.ci, &flags, 0, kFrames, &io.list()));
}

TEST(AuHost, ResetKeepsTheEngineWithinOneHertz)
{
    Effect effect;
    Zed_miscNativeAccess* engine = effect.engine();
    // The engine's rate follows a reset only when the new rate is far enough away. From 44100.9 to
    // 44100 is 0.9 Hz, so the old rate stays; from 44100.9 to 44102 is 1.1 Hz, so the new one is
    // taken.
    ASSERT_EQ(noErr, effect.setFormat(2, false, 44100.9));
    ASSERT_EQ(noErr, AudioUnitInitialize(effect.ci));
    EXPECT_FLOAT_EQ(44100.9f, engine->getExternalSampleRate());
    ASSERT_EQ(noErr, AudioUnitUninitialize(effect.ci));
    ASSERT_EQ(noErr, effect.setFormat(2, false, 44100.0));
    ASSERT_EQ(noErr, AudioUnitReset(effect.ci, kAudioUnitScope_Global, 0));
    EXPECT_FLOAT_EQ(44100.9f, engine->getExternalSampleRate());
    ASSERT_EQ(noErr, effect.setFormat(2, false, 44102.0));
    ASSERT_EQ(noErr, AudioUnitReset(effect.ci, kAudioUnitScope_Global, 0));
    EXPECT_FLOAT_EQ(44102.0f, engine->getExternalSampleRate());
}

// Host listener that records value changes and gestures.
struct Recorder {
    std::vector<std::pair<int32_t, float>> events;  // (event, value)
    // The parameter itself is not recorded, so a test can tell events apart by their order, kind
    // and value but not by their id. The address passed as refCon must stay valid while changes
    // are made.
    static void listen(void* refCon, const AudioUnitParameter*, int32_t event, float value)
    {
        static_cast<Recorder*>(refCon)->events.emplace_back(event, value);
    }
};

TEST(AuHost, ParametersAndAutomationReachTheListener)
{
    Effect effect;
    Recorder recorder;
    // Registered before the first change, so the later check for an empty list covers the host's
    // own set as well.
    ASSERT_EQ(noErr, AudioUnitAddParameterListener(effect.ci, &Recorder::listen, &recorder));
    Zed_miscNativeAccess* engine = effect.engine();
    const int stock = engine->findFirstFromStock("amp_harlundBasalt");
    engine->insertModuleLast(stock);

    // Host index 17 is the power amp drive (id 23), which the amplifier owns.
    ASSERT_EQ(noErr, AudioUnitSetParameter(effect.ci, 17, kAudioUnitScope_Global, 0, 7.25f, 0));
    float value = 0.0f;
    ASSERT_EQ(noErr, AudioUnitGetParameter(effect.ci, 17, kAudioUnitScope_Global, 0, &value));
    EXPECT_FLOAT_EQ(7.25f, value);
    EXPECT_TRUE(recorder.events.empty()) << "a host's own set is not echoed";

    // Changes made in the editor: integer, boolean and float forms, no view open.
    engine->automationToHost(23, 3);
    engine->automationToHost(4, true);
    engine->automationToHost(4, false);
    engine->beginEditGesture();
    engine->automationToHost(23, 6.5f);
    engine->endEditGesture();
    // The editor made six calls, but the beginning and end of the gesture do not arrive while no
    // view is open. That leaves the four value changes.
    ASSERT_EQ(4u, recorder.events.size());
    EXPECT_EQ(kAudioUnitEvent_ParameterValueChange, recorder.events[0].first);
    // The integer form arrives as the number plus 0.1, so 3 becomes 3.1. The boolean form arrives
    // as exactly 1 or 0, and the float form unchanged.
    EXPECT_FLOAT_EQ(3.1f, recorder.events[0].second);
    EXPECT_EQ(1.0f, recorder.events[1].second);
    EXPECT_EQ(0.0f, recorder.events[2].second);
    EXPECT_FLOAT_EQ(6.5f, recorder.events[3].second);
    ASSERT_EQ(noErr, AudioUnitGetParameter(effect.ci, 17, kAudioUnitScope_Global, 0, &value));
    EXPECT_FLOAT_EQ(6.5f, value) << "the value came back through the host's set";
    ASSERT_EQ(noErr, AudioUnitRemoveParameterListener(effect.ci, &Recorder::listen, &recorder));
}

// Values past a parameter's range (a script's 64 on the -32..32 output level)
// read back within it and sound exactly as the range's end.
TEST(AuHost, OutOfRangeValuesReadBackWithinRangeAndSoundAsTheRangesEnd)
{
    qelAuDictionary* state = ampState();
    ASSERT_NE(nullptr, state);
    struct Case {
        uint32_t index;  // 18: output level (id 28), 17: power amp drive (id 23)
        float value;
        float end;
    };
    // Covers values just past an end, such as 11 on a range to 10, and values near the limits of a
    // float.
    for (const Case& c : {Case{18, 64.0f, 32.0f}, Case{18, -1e30f, -32.0f}, Case{18, 3.4e38f, 32.0f},
                          Case{17, 11.0f, 10.0f}, Case{17, -0.5f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.value);
        Effect hostile, reference;
        std::vector<float> heard[2];
        for (int k = 0; k < 2; ++k) {
            // The first instance gets the value outside the range, the second the end it should be
            // held to. All the rest is the same for both, so their sound must be too.
            Effect& e = k == 0 ? hostile : reference;
            ASSERT_EQ(noErr, e.setFormat(2, true));
            ASSERT_EQ(noErr, e.restoreState(state));
            ASSERT_EQ(noErr, AudioUnitInitialize(e.ci));
            ASSERT_EQ(noErr, AudioUnitSetParameter(e.ci, c.index, kAudioUnitScope_Global, 0, k == 0 ? c.value : c.end, 0));
            float back = 0.0f;
            ASSERT_EQ(noErr, AudioUnitGetParameter(e.ci, c.index, kAudioUnitScope_Global, 0, &back));
            EXPECT_EQ(c.end, back);
            Feed feed;
            feed.attach(e);
            Source source;
            std::vector<float> out(kFrames * 2);
            for (int block = 0; block < 20; ++block) {
                feed.fill(source, 2);
                AudioBufferListStorage<1> io;
                // Two interleaved channels of four bytes make eight bytes a frame.
                io.mBuffers[0] = AudioBuffer{2, kFrames * 8u, out.data()};
                AudioUnitRenderActionFlags flags = 0;
                ASSERT_EQ(noErr, AudioUnitRender(e.ci, &flags, 0, kFrames, &io.list()));
                heard[k].insert(heard[k].end(), out.begin(), out.end());
            }
        }
        // Compares by value, so a NaN in the output would fail here as well, since it does not
        // equal itself.
        EXPECT_TRUE(heard[0] == heard[1]) << "the output level is that of the range's end";
        double sum = 0.0;
        for (float v : heard[0]) sum += double(v) * v;
        EXPECT_TRUE(std::isfinite(sum));
        // The mean of the squares in decibels: an RMS of 1 gives 0 and an RMS of 100 gives 40, the
        // limit. The tiny addend keeps the logarithm finite for silence.
        EXPECT_LT(10.0 * std::log10(sum / double(heard[0].size()) + 1e-30), 40.0) << "dBFS";
    }
    state->release();
}

TEST(AuHost, StateRoundTripIsByteIdentical)
{
    qelAuDictionary* state = ampState();
    ASSERT_NE(nullptr, state);
    // The host keeps the state in its project as bytes.
    const std::vector<uint8_t> project = qelAuFlatten(state);
    // Released before parsing, so what is restored below comes from the bytes alone and not from
    // the first dictionary.
    state->release();
    qelAuObject* parsed = qelAuUnflatten(project.data(), project.size());
    ASSERT_NE(nullptr, parsed);
    ASSERT_EQ(qelAuObject::Dictionary, parsed->kind());
    // Borrowed from the parsed dictionary, which is therefore released only at the end, after the
    // comparison.
    const auto* original = static_cast<qelAuDictionary*>(parsed)->getAs<qelAuData>("qelAuWrapperPreset", qelAuObject::Data);
    ASSERT_NE(nullptr, original);

    Effect fresh;
    // A new effect has an empty chain, so the one module counted after the restore must come from
    // the state.
    EXPECT_EQ(0, fresh.engine()->getCurrentModuleNumber());
    ASSERT_EQ(noErr, fresh.restoreState(static_cast<qelAuDictionary*>(parsed)));
    EXPECT_EQ(1, fresh.engine()->getCurrentModuleNumber());
    // Saving again must give the same bytes, so a project does not change by being opened and
    // saved.
    EXPECT_EQ(original->bytes, fresh.blob());
    parsed->release();
}

TEST(AuHost, StateWithoutBlobOrWithADamagedBlobLeavesTheChain)
{
    qelAuDictionary* state = ampState();
    ASSERT_NE(nullptr, state);
    Effect effect;
    ASSERT_EQ(noErr, effect.restoreState(state));
    const std::vector<uint8_t> before = effect.blob();
    ASSERT_FALSE(before.empty());

    // Base state only.
    qelAuDictionary* bare = Effect().saveState();
    bare->remove("qelAuWrapperPreset");
    EXPECT_EQ(noErr, effect.restoreState(bare));
    EXPECT_EQ(before, effect.blob());
    bare->release();

    // Damaged blobs: cut in half, a wrong tag, one byte short, an unknown version.
    const auto* good = state->getAs<qelAuData>("qelAuWrapperPreset", qelAuObject::Data);
    const std::vector<uint8_t> whole = good->bytes;  // good goes with the first replacement
    std::vector<std::vector<uint8_t>> damaged;
    // The damaged copies are all made from good before restoreWith is called for the first time,
    // as that call replaces the entry and good would then point at a freed object.
    damaged.emplace_back(good->bytes.begin(), good->bytes.begin() + static_cast<long>(good->bytes.size() / 2));
    damaged.push_back(good->bytes);
    damaged.back()[0] ^= 0x5A;
    damaged.emplace_back(good->bytes.begin(), good->bytes.end() - 1);
    damaged.push_back(good->bytes);
    damaged.back()[4] = 99;
    // Swaps the blob in the one saved dictionary and restores it. The dictionary holds its own
    // reference to the entry, so the one from new is dropped at once. What the base needs stays
    // untouched, and a refusal is therefore due to the blob.
    auto restoreWith = [&](qelAuObject* entry) {
        state->set("qelAuWrapperPreset", entry);
        entry->release();
        return effect.restoreState(state);
    };
    for (const auto& bytes : damaged) {
        // The distance from the first element is the index of the damaged blob, which a failure
        // then shows.
        SCOPED_TRACE(&bytes - damaged.data());
        EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue, restoreWith(new qelAuData(bytes.data(), bytes.size())))
            << "refused, not taken";
        EXPECT_EQ(before, effect.blob());
    }

    // Every cut, a long run of letters and a string in place of the blob. A cut
    // that falls between two sections leaves a whole blob of fewer modules (the
    // format has no check of its own): the engine of a second effect tells
    // which cuts are readable, and the answer must agree with it.
    Effect judge;
    for (size_t size = 1; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        const bool readable =
            judge.engine()->setPreset(reinterpret_cast<const char*>(whole.data()), static_cast<int>(size), true) != 0;
        const OSStatus status = restoreWith(new qelAuData(whole.data(), size));
        if (readable) {
            EXPECT_EQ(noErr, status);
            // A readable cut has replaced the chain by a shorter one. The whole blob is restored
            // so that the next comparison with the first chain starts from the right state.
            EXPECT_EQ(noErr, restoreWith(new qelAuData(whole.data(), whole.size())));
        } else {
            // ASSERT and not EXPECT, so the first wrong cut ends the test rather than repeating
            // the failure for the sizes that follow.
            ASSERT_EQ(kAudioUnitErr_InvalidPropertyValue, status);
            ASSERT_EQ(before, effect.blob()) << "the chain stays";
        }
    }
    const std::vector<uint8_t> letters(100000, 'A');
    EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue, restoreWith(new qelAuData(letters.data(), letters.size())));
    EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue, restoreWith(new qelAuString("a program, honestly")));
    EXPECT_EQ(before, effect.blob()) << "the chain stays";
    state->release();

    // A dictionary that is not a saved state of this unit is refused by the base.
    auto* foreign = new qelAuDictionary;
    EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue, effect.restoreState(foreign));
    foreign->release();
}

// ---------------------------------------------------------------------------
// A careless host.

TEST(AuHost, UnlistedParametersAndElementsAnswerInvalidParameter)
{
    Effect effect;
    ASSERT_EQ(noErr, effect.setFormat(2, true));
    ASSERT_EQ(noErr, AudioUnitInitialize(effect.ci));
    const int documented = qvtest::documentedHostParameterCount(QUOVANE_PARAMETER_DOC);
    ASSERT_GT(documented, 0) << QUOVANE_PARAMETER_DOC;
    const auto past = static_cast<AudioUnitParameterID>(documented);
    // Parameter 4 is the witness: its value is read before the refused calls and again after them,
    // and it also appears in the cases with an element other than 0.
    float listed = -1.0f;
    ASSERT_EQ(noErr, AudioUnitGetParameter(effect.ci, 4, kAudioUnitScope_Global, 0, &listed));
    // The ids start directly after the list and go up to the largest unsigned value. The last two
    // would be negative if taken as signed, so a check against the upper end alone would let them
    // through. A listed id with a wrong element is refused as well.
    const struct {
        AudioUnitParameterID id;
        AudioUnitElement element;
    } cases[] = {{past, 0}, {past + 1, 0}, {past + 1000, 0}, {0x7fffffffu, 0}, {0x80000000u, 0}, {0xffffffffu, 0},
                 {4, 1}, {4, 7}, {0, 0xffffffffu}, {past, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " element " << c.element);
        // A value no answer would give by chance, so an output that was written in spite of the
        // error shows up.
        float value = 123.0f;
        EXPECT_EQ(kAudioUnitErr_InvalidParameter,
                  AudioUnitGetParameter(effect.ci, c.id, kAudioUnitScope_Global, c.element, &value));
        EXPECT_EQ(123.0f, value) << "nothing read";
        EXPECT_EQ(kAudioUnitErr_InvalidParameter,
                  AudioUnitSetParameter(effect.ci, c.id, kAudioUnitScope_Global, c.element, 0.75f, 0));
    }
    float after = -1.0f;
    ASSERT_EQ(noErr, AudioUnitGetParameter(effect.ci, 4, kAudioUnitScope_Global, 0, &after));
    EXPECT_EQ(listed, after) << "a refused write reached no listed parameter";
}

// Selects a preset as a host does and returns the effect's answer. The preset holds its own
// reference to the name and the property call takes the pointer's address, so both local
// references are released here whether or not the number was accepted.
OSStatus presentPreset(Effect& effect, int32_t number)
{
    auto* name = new qelAuString("asked");
    auto* preset = new qelAuPreset(number, name);
    name->release();
    const OSStatus status = AudioUnitSetProperty(effect.ci, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                                 0, &preset, sizeof preset);
    preset->release();
    return status;
}

int32_t presentPresetNumber(Effect& effect)
{
    qelAuPreset* preset = nullptr;
    uint32_t size = sizeof preset;
    EXPECT_EQ(noErr, AudioUnitGetProperty(effect.ci, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                                          &preset, &size));
    // -99 stands for an answer without a preset. None of the tests asks for this number, so it
    // cannot be taken for a right answer.
    const int32_t number = preset != nullptr ? preset->presetNumber : -99;
    qelAuRelease(preset);
    return number;
}

// A factory preset number the bank has no program for is refused: the chain,
// the engine's program and the present preset stay. A negative number names a
// user preset, which loads nothing.
TEST(AuHost, PresetNumbersPastTheBankAreRefused)
{
    Effect effect;
    const int count = effect.engine()->getProgramsInBank();
    ASSERT_EQ(17, count) << "the factory bank";
    // A valid preset first, so that program, present preset and chain all have a known value that
    // a refused request could disturb.
    ASSERT_EQ(noErr, presentPreset(effect, 5));
    ASSERT_EQ(5, effect.engine()->getCurrentProgram());
    const std::vector<uint8_t> chain = effect.blob();
    // The 17 programs have the numbers 0 to 16, so 17 is the first one refused.
    for (int32_t number : {17, 100, 127, 128, INT32_MAX}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue, presentPreset(effect, number));
        EXPECT_EQ(5, presentPresetNumber(effect));
        EXPECT_EQ(5, effect.engine()->getCurrentProgram());
        EXPECT_EQ(chain, effect.blob());
    }
    // Accepted, unlike a number past the bank: the present preset takes the negative number, while
    // the engine's program stays 5 and the chain stays as it was.
    for (int32_t number : {-1, INT32_MIN}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(noErr, presentPreset(effect, number));
        EXPECT_EQ(number, presentPresetNumber(effect));
        EXPECT_EQ(5, effect.engine()->getCurrentProgram());
        EXPECT_EQ(chain, effect.blob());
    }
}

// Initialising at a rate no host runs holds the engine to 768 kHz; rates that
// are not positive numbers the stream format refuses.
TEST(AuHost, InitialiseHoldsTheRateToWhatAHostCanRun)
{
    // One instance serves for all the steps, so the refused formats must also leave it able to
    // take a valid one.
    Effect effect;
    for (double rate : {0.0, -1.0, std::nan(""), HUGE_VAL, 1e9})
        EXPECT_EQ(kAudioUnitErr_FormatNotSupported, effect.setFormat(2, true, rate)) << rate;
    // Accepted as a format, while 1e9 above was refused; this rate is held to 768000 only when the
    // unit is initialised.
    ASSERT_EQ(noErr, effect.setFormat(2, true, 9.99e6));
    ASSERT_EQ(noErr, AudioUnitInitialize(effect.ci));
    EXPECT_EQ(768000.0f, effect.engine()->getExternalSampleRate());
    // The stream format still asks for 9.99e6 here, so the reset must apply the same limit and not
    // hand that rate to the engine.
    ASSERT_EQ(noErr, AudioUnitReset(effect.ci, kAudioUnitScope_Global, 0));
    EXPECT_EQ(768000.0f, effect.engine()->getExternalSampleRate());
    ASSERT_EQ(noErr, AudioUnitUninitialize(effect.ci));
    ASSERT_EQ(noErr, effect.setFormat(2, true, 1000.0));
    ASSERT_EQ(noErr, AudioUnitInitialize(effect.ci));
    // The limit works at the lower end too: 1000 Hz is raised to 8000.
    EXPECT_EQ(8000.0f, effect.engine()->getExternalSampleRate());
}

// The flipped-bit states of three factory programs (a power tube's
// amplification factor) restored and played with a 0.9 sine: every block stays
// under the engine's module output ceiling (linear 1000).
TEST(AuHost, FlippedBitStatesStayUnderTheCeiling)
{
    for (const qvtest::FlippedState& c : qvtest::kFlippedStates) {
        SCOPED_TRACE(c.program);
        Effect effect;
        ASSERT_EQ(noErr, effect.setFormat(2, true));
        // Loaded before saving, because the position of the flipped bit counts from the start of
        // this very program's saved bytes.
        ASSERT_EQ(noErr, presentPreset(effect, c.program));
        qelAuDictionary* state = effect.saveState();
        ASSERT_NE(nullptr, state);
        std::vector<uint8_t> bytes = state->getAs<qelAuData>("qelAuWrapperPreset", qelAuObject::Data)->bytes;
        // Guards the index below: if the program's state became shorter, the test stops here and
        // does not write past the end.
        ASSERT_GT(bytes.size(), c.position);
        bytes[c.position] ^= c.mask;
        auto* flipped = new qelAuData(bytes.data(), bytes.size());
        state->set("qelAuWrapperPreset", flipped);
        flipped->release();
        EXPECT_EQ(noErr, effect.restoreState(state)) << "the format has no check of its own";
        state->release();
        ASSERT_EQ(noErr, AudioUnitInitialize(effect.ci));
        Feed feed;
        feed.attach(effect);
        std::vector<float> out(kFrames * 2);
        double loudest = 0.0;
        long position = 0;
        for (int block = 0; block < 200; ++block) {
            // The layout has a single buffer, so the callback reads the interleaved vector and the
            // planes can stay empty.
            feed.interleaved.resize(kFrames * 2);
            for (uint32_t i = 0; i < kFrames; ++i, ++position)
                feed.interleaved[2 * i] = feed.interleaved[2 * i + 1] =
                    static_cast<float>(0.9 * std::sin(2.0 * M_PI * 440.0 * double(position) / 44100.0));
            AudioBufferListStorage<1> io;
            io.mBuffers[0] = AudioBuffer{2, kFrames * 8u, out.data()};
            AudioUnitRenderActionFlags flags = 0;
            ASSERT_EQ(noErr, AudioUnitRender(effect.ci, &flags, 0, kFrames, &io.list()));
            // A sample that is not finite makes the peak infinite, and std::max keeps it so for
            // the samples after it. One NaN anywhere in the 200 blocks therefore fails the check
            // below.
            for (float v : out) loudest = std::isfinite(v) ? std::max(loudest, double(std::fabs(v))) : HUGE_VAL;
        }
        EXPECT_LT(loudest, qvtest::kModuleOutputCeiling);
    }
}

TEST(AuHost, EmptyBankAnswersNoPresetsAndLeavesTheArray)
{
    Effect effect;
    // The factory bank came with the install: emptied, as a user may leave it.
    for (int id = 0; id < 128 && effect.engine()->getProgramsInBank() > 0; ++id) {
        // Clearing acts on the loaded program, so each one is loaded first. The loop ends when the
        // bank is empty, or after 128 numbers, where the assertion below would catch a bank that
        // did not empty.
        effect.engine()->loadProgram(id);
        effect.engine()->clearProgram(false);
    }
    // An address that is never followed. It shows that the call succeeds and yet leaves the
    // caller's pointer as it was, so a host must not read a result here without having set one
    // itself.
    auto* sentinel = reinterpret_cast<qelAuArray*>(0x1234);
    qelAuArray* presets = sentinel;
    uint32_t size = sizeof presets;
    ASSERT_EQ(0, effect.engine()->getProgramsInBank());
    EXPECT_EQ(noErr, AudioUnitGetProperty(effect.ci, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0,
                                          &presets, &size));
    EXPECT_EQ(sentinel, presets);
}

TEST(AuHost, ClosingInEitherOrderWithoutAView)
{
    for (int i = 0; i < 3; ++i) {
        Effect effect;
        ASSERT_TRUE(effect.open());
        ASSERT_EQ(noErr, effect.setFormat(2, false));
        ASSERT_EQ(noErr, AudioUnitInitialize(effect.ci));
        // The second round uninitialises before closing; the other two close an effect that is
        // still initialised, which must work as well.
        if (i == 1) {
            ASSERT_EQ(noErr, AudioUnitUninitialize(effect.ci));
        }
    }
}

// ---------------------------------------------------------------------------
// Views in an X11 window the host made.

using qvtest::X11Host;

// The counterpart of Effect for the editor's component. Opening makes just the instance; the
// window comes with AudioUnitViewCreate, so a View can be open with no editor. close() may be
// called more than once.
class View {
public:
    View() : ci(newRecord(gViewEntry, qelFourCC("auvw"), qelFourCC("TQ3b"))) { openStatus = qelComponentOpen(ci); }
    ~View() { close(); }
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    void close()
    {
        if (openStatus == noErr) qelComponentClose(ci);
        openStatus = -1;
    }
    // Stands for the host's regular idle calls. The editor has no loop of its own in these tests:
    // following the host window and showing notices are checked after calls to this.
    void idle(int times = 1)
    {
        for (int i = 0; i < times; ++i) AudioUnitViewIdle(ci);
    }
    ComponentInstance ci;
    OSStatus openStatus;
};

class AuView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test's body from running, so the tests below need not
        // check for a display.
        if (host.display == nullptr) GTEST_SKIP() << "no X display";
        writeOptions("unit_height=4\n");
    }
    // Clears the options so that the next test does not inherit this one's style keys.
    void TearDown() override { writeOptions(""); }
    X11Host host;
};

TEST_F(AuView, DefaultOptionsHookTheEditorIntoTheHostWindow)
{
    Effect effect;
    Zed_miscNativeAccess* engine = effect.engine();
    engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
    View view;
    ASSERT_EQ(noErr, view.openStatus);
    ASSERT_EQ(noErr, AudioUnitViewCreate(view.ci, effect.ci, host.window, 0.0f, 0.0f));
    view.idle(5);
    const auto kids = host.children(host.window);
    ASSERT_EQ(1u, kids.size());
    // Starts at -1 so that the zeros expected below can only come from the query.
    int x = -1, y = -1;
    unsigned width = 0, height = 0;
    host.geometry(kids[0], x, y, width, height);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    EXPECT_EQ(766u, width);
    // The unit_height of 4 set by the fixture, at 64 pixels a unit, gives 256.
    EXPECT_EQ(4u * 64u, height);
    host.geometry(host.window, x, y, width, height);
    EXPECT_EQ(766u, width) << "the host window follows the editor";
    EXPECT_EQ(256u, height);
    int paneW = 0, paneH = 0;
    ASSERT_EQ(noErr, AudioUnitViewGetPaneSize(view.ci, &paneW, &paneH));
    EXPECT_EQ(766, paneW);
    EXPECT_EQ(256, paneH);
    EXPECT_TRUE(host.mapped(kids[0]));

    // Let the editor draw, then keep a picture of it.
    for (int i = 0; i < 20; ++i) {
        view.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const char* dir = std::getenv("QUOVANE_SCREENSHOT_DIR");
    EXPECT_TRUE(host.savePng(host.window, std::string(dir != nullptr ? dir : ".") + "/au_hooked_editor.png"));

    view.close();
    // The host's window is still there after the view has closed; just the editor's window inside
    // it is gone.
    EXPECT_TRUE(host.children(host.window).empty());
}

TEST_F(AuView, FloatingWindowIsTransientAboveAndFollowsTheHost)
{
    writeOptions("unit_height=3\nau_override_style_2=true\nau_standard_style=false\nau_em_move_style=true\n");
    // Counted before the view exists, so the last check can tell whether the floating window was
    // really removed.
    const auto before = host.rootChildren();
    Effect effect;
    View view;
    ASSERT_EQ(noErr, AudioUnitViewCreate(view.ci, effect.ci, host.window, 0.0f, 0.0f));
    view.idle(3);
    EXPECT_TRUE(host.children(host.window).empty()) << "nothing is put inside the host window";
    // A floating editor is a child of the root and not of the host's window, so it is found by its
    // transient hint, which names the host. Zero means that none was found.
    Window frame = 0;
    for (Window w : host.rootChildren())
        if (host.transientFor(w) == host.window) frame = w;
    ASSERT_NE(0u, frame);
    EXPECT_TRUE(host.hasState(frame, "_NET_WM_STATE_ABOVE"));
    EXPECT_EQ(host.window, host.groupLeader(frame));
    EXPECT_TRUE(host.mapped(frame));
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    host.geometry(frame, x, y, width, height);
    EXPECT_EQ(766u, width);
    // Three units of 64 pixels.
    EXPECT_EQ(192u, height);
    for (int i = 0; i < 20; ++i) {
        view.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const char* dir = std::getenv("QUOVANE_SCREENSHOT_DIR");
    EXPECT_TRUE(host.savePng(frame, std::string(dir != nullptr ? dir : ".") + "/au_floating_editor.png"));

    // Move the host: one idle tick (at most 100 ms apart) brings the editor along.
    XMoveWindow(host.display, host.window, 230, 170);
    // Waits until the server has carried out the move, so that the idle call after it sees the new
    // position.
    XSync(host.display, False);
    view.idle();
    // The two pairs start with different values, so the comparison cannot pass if the positions
    // were never filled in.
    int hx = 0, hy = 0, fx = -1, fy = -1;
    host.rootPosition(host.window, hx, hy);
    host.rootPosition(frame, fx, fy);
    EXPECT_EQ(hx, fx);
    EXPECT_EQ(hy, fy);

    // Hidden with the host, shown again with it.
    XUnmapWindow(host.display, host.window);
    XSync(host.display, False);
    view.idle(2);
    EXPECT_FALSE(host.mapped(frame));
    XMapWindow(host.display, host.window);
    XSync(host.display, False);
    view.idle(2);
    EXPECT_TRUE(host.mapped(frame));

    view.close();
    EXPECT_EQ(before.size(), host.rootChildren().size()) << "the floating window is gone";
}

TEST_F(AuView, ClosingTheEffectFirstClosesTheEditorFirst)
{
    auto effect = std::make_unique<Effect>();
    View view;
    ASSERT_EQ(noErr, AudioUnitViewCreate(view.ci, effect->ci, host.window, 0.0f, 0.0f));
    view.idle(2);
    ASSERT_EQ(1u, host.children(host.window).size());
    // The editor's window must go as part of closing the effect, with no idle call in between. The
    // view is idled and closed afterwards, with its effect already gone; the instance records are
    // kept, so its pointer to the effect can still be looked at.
    effect.reset();
    EXPECT_TRUE(host.children(host.window).empty());
    view.idle(2);
    view.close();
}

// A host's render thread runs beside its main thread: while views are created and
// closed the blocks keep their sound (no block is silenced for the editor's build).
TEST_F(AuView, AudioKeepsSoundingWhileViewsAreCreatedAndClosed)
{
    Effect effect;
    Zed_miscNativeAccess* engine = effect.engine();
    engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
    ASSERT_EQ(noErr, effect.setFormat(2, false));
    Feed feed;
    // Given their full size before the thread starts. From then on only the render thread writes
    // to them, and the callback reads them on that same thread.
    feed.planes[0].assign(kFrames, 0.0f);
    feed.planes[1].assign(kFrames, 0.0f);
    feed.attach(effect);
    ASSERT_EQ(noErr, AudioUnitInitialize(effect.ci));
    // Until watching is set, blocks with sound are counted for the warm-up; after that all blocks
    // are counted, the silent ones separately. The counters are atomic because two threads use
    // them.
    std::atomic<bool> running{true}, watching{false};
    std::atomic<long> sounding{0}, watched{0}, silent{0};
    std::thread render([&] {
        std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        for (long n = 0; running.load(); n += kFrames) {
            for (uint32_t i = 0; i < kFrames; ++i)
                feed.planes[0][i] = feed.planes[1][i] = 0.2f * static_cast<float>(std::sin(0.05 * double(n + i)));
            AudioBufferListStorage<2> io;
            for (int c = 0; c < 2; ++c) io.mBuffers[c] = AudioBuffer{1, kFrames * 4u, out[c].data()};
            AudioUnitRenderActionFlags flags = 0;
            AudioUnitRender(effect.ci, &flags, 0, kFrames, &io.list());
            float peak = 0.0f;
            for (const auto& channel : out)
                for (float v : channel) peak = std::max(peak, std::fabs(v));
            // The input is a steady tone, so a peak below this threshold means that the block was
            // silenced.
            const bool quiet = peak < 1e-5f;
            if (watching.load()) {
                watched.fetch_add(1);
                if (quiet) silent.fetch_add(1);
            } else if (!quiet) {
                sounding.fetch_add(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The engine's fade-in first.
    for (int i = 0; i < 500 && sounding.load() < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above lasts about five seconds at most. Without 20 sounding blocks the views are
    // not tried, since silence from the fade-in would look like the failure sought.
    const bool warmedUp = sounding.load() >= 20;
    if (warmedUp) {
        watching.store(true);
        for (int round = 0; round < 3; ++round) {
            View view;
            // EXPECT and not ASSERT: leaving the test while the render thread is still running
            // would destroy a joinable std::thread, which ends the process. The first ASSERT comes
            // after the join.
            EXPECT_EQ(noErr, AudioUnitViewCreate(view.ci, effect.ci, host.window, 0.0f, 0.0f));
            view.idle(3);
            view.close();
        }
        watching.store(false);
    }
    running.store(false);
    render.join();
    ASSERT_TRUE(warmedUp) << "the effect never sounded";
    // Without a watched block the check for silent ones would pass with nothing tested.
    EXPECT_GT(watched.load(), 0);
    EXPECT_EQ(0, silent.load()) << "of " << watched.load() << " blocks while views were created and closed";
}

TEST_F(AuView, GesturesArriveOnlyWhileAViewIsAnnounced)
{
    Effect effect;
    Recorder recorder;
    ASSERT_EQ(noErr, AudioUnitAddParameterListener(effect.ci, &Recorder::listen, &recorder));
    Zed_miscNativeAccess* engine = effect.engine();
    engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
    // Four calls to the engine. With no view open just the two value changes arrive; with one open
    // the beginning and end of the gesture arrive around them.
    auto drag = [&] {
        engine->beginEditGesture();
        engine->automationToHost(23, 4.0f);
        engine->automationToHost(23, 5.0f);
        engine->endEditGesture();
    };
    drag();
    ASSERT_EQ(2u, recorder.events.size());
    recorder.events.clear();
    {
        // The inner scope closes the view, so the last drag shows that the gestures stop again
        // once it has gone.
        View view;
        ASSERT_EQ(noErr, AudioUnitViewCreate(view.ci, effect.ci, host.window, 0.0f, 0.0f));
        drag();
        ASSERT_EQ(4u, recorder.events.size());
        EXPECT_EQ(kAudioUnitEvent_BeginParameterChangeGesture, recorder.events[0].first);
        EXPECT_EQ(kAudioUnitEvent_ParameterValueChange, recorder.events[1].first);
        EXPECT_EQ(kAudioUnitEvent_ParameterValueChange, recorder.events[2].first);
        EXPECT_EQ(kAudioUnitEvent_EndParameterChangeGesture, recorder.events[3].first);
    }
    recorder.events.clear();
    drag();
    EXPECT_EQ(2u, recorder.events.size()) << "the closed view withdrew itself";
}

TEST_F(AuView, StyleKeysCountOnlyWithTheOverride)
{
    // The same au_standard_style key that gives a floating window in the other tests, here without
    // au_override_style_2. The editor must still appear inside the host's window.
    writeOptions("unit_height=2\nau_standard_style=false\nau_stayontop_style=false\n");
    Effect effect;
    View view;
    ASSERT_EQ(noErr, AudioUnitViewCreate(view.ci, effect.ci, host.window, 0.0f, 0.0f));
    EXPECT_EQ(1u, host.children(host.window).size()) << "still the hooked editor";
}

TEST_F(AuView, TwoInstancesEachAnnounceToTheirOwnEffect)
{
    // A second host window, so it can be checked that each view opened in its own one.
    X11Host secondHost;
    Effect a, b;
    Recorder heardA, heardB;
    ASSERT_EQ(noErr, AudioUnitAddParameterListener(a.ci, &Recorder::listen, &heardA));
    ASSERT_EQ(noErr, AudioUnitAddParameterListener(b.ci, &Recorder::listen, &heardB));
    View viewA, viewB;
    ASSERT_EQ(noErr, AudioUnitViewCreate(viewA.ci, a.ci, host.window, 0.0f, 0.0f));
    ASSERT_EQ(noErr, AudioUnitViewCreate(viewB.ci, b.ci, secondHost.window, 0.0f, 0.0f));
    EXPECT_EQ(1u, host.children(host.window).size());
    EXPECT_EQ(1u, secondHost.children(secondHost.window).size());
    Zed_miscNativeAccess* engine = b.engine();
    engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
    engine->beginEditGesture();
    engine->automationToHost(23, 2.0f);
    engine->endEditGesture();
    EXPECT_TRUE(heardA.events.empty());
    // Beginning, value and end. The gesture arrives because the view of b announced itself to b,
    // and the other effect must hear nothing of it.
    ASSERT_EQ(3u, heardB.events.size());
    EXPECT_EQ(kAudioUnitEvent_BeginParameterChangeGesture, heardB.events.front().first);
    EXPECT_EQ(kAudioUnitEvent_EndParameterChangeGesture, heardB.events.back().first);
    viewA.close();
    viewB.close();
    EXPECT_TRUE(host.children(host.window).empty());
    EXPECT_TRUE(secondHost.children(secondHost.window).empty());
}

TEST_F(AuView, TwentyOpenCloseCyclesLeaveNothingBehind)
{
    const auto before = host.rootChildren();
    Effect effect;
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        // Even cycles open the editor inside the host's window, odd ones as a floating window, so
        // the two kinds also follow each other on the same effect.
        writeOptions(cycle % 2 == 0 ? "unit_height=2\n"
                                    : "unit_height=2\nau_override_style_2=true\nau_standard_style=false\n");
        View view;
        ASSERT_EQ(noErr, AudioUnitViewCreate(view.ci, effect.ci, host.window, 0.0f, 0.0f));
        view.idle(2);
        view.close();
        EXPECT_TRUE(host.children(host.window).empty());
        // Checked in each cycle, so a window left behind is reported in the round that left it.
        EXPECT_EQ(before.size(), host.rootChildren().size());
    }
    // The effect still renders after all that.
    ASSERT_EQ(noErr, effect.setFormat(2, false));
    ASSERT_EQ(noErr, AudioUnitInitialize(effect.ci));
}

// ---------------------------------------------------------------------------
// A careless host: its window goes before the view or the effect is closed, it
// names no window, and it restores a state whose impulse is missing with a view open.

struct ViewTeardownCase {
    const char* name;
    bool floating;
    bool idleBetween;     // the host's idle calls go on after its window went
    bool effectFirst;     // the effect is closed before the view
};

// GoogleTest finds this by the argument's type and prints the name in place of the raw bytes of
// the structure, so it has to stand in the same namespace as the type.
void PrintTo(const ViewTeardownCase& c, std::ostream* out) { *out << c.name; }

// Takes the display, the host window and the options handling from AuView, and adds the parameter.
class AuViewParentDestroyedFirst : public AuView, public ::testing::WithParamInterface<ViewTeardownCase> {};

TEST_P(AuViewParentDestroyedFirst, NothingTouchesAFreedWindowAndTheEditorCloses)
{
    const ViewTeardownCase& c = GetParam();
    qvtest::Watchdog watchdog(c.name);
    if (c.floating) writeOptions("unit_height=4\nau_override_style_2=true\nau_standard_style=false\n");
    // Taken before the second host's window exists, so that window has to be gone as well before
    // the sets are compared at the end.
    const std::set<Window> before = host.mappedTopLevels();
    // The window to be destroyed belongs to a host of its own. The fixture's window stays alive
    // and serves for the new view at the end.
    auto parent = std::make_unique<X11Host>();
    auto effect = std::make_unique<Effect>();
    auto view = std::make_unique<View>();
    ASSERT_EQ(noErr, AudioUnitViewCreate(view->ci, effect->ci, parent->window, 0.0f, 0.0f));
    view->idle(3);
    if (!c.floating) {
        ASSERT_EQ(1u, parent->children(parent->window).size());
    }

    // From here on the view holds the id of a window that no longer exists. The idle calls and
    // both orders of closing have to cope with that.
    parent->destroyWindow();
    if (c.idleBetween) view->idle(5);
    if (c.effectFirst) {
        // Held by pointers so that the order of closing is chosen here and not by the order of
        // declaration. The view gets idle calls between the two closings, when both its window and
        // its effect are gone.
        effect.reset();
        view->idle(2);
        view.reset();
    } else {
        view.reset();
        effect.reset();
    }
    parent.reset();
    EXPECT_EQ(before, host.mappedTopLevels()) << "no window of the editor is left on the screen";

    // The process is sound afterwards: a new view opens in a live window.
    Effect fresh;
    View again;
    ASSERT_EQ(noErr, AudioUnitViewCreate(again.ci, fresh.ci, host.window, 0.0f, 0.0f));
    again.idle(2);
    // A floating editor does not lie inside the host's window, so its children tell nothing in
    // that case; there the successful creation is the check.
    if (!c.floating) {
        EXPECT_EQ(1u, host.children(host.window).size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, AuViewParentDestroyedFirst,
    ::testing::Values(ViewTeardownCase{"HookedIdleThenViewClose", false, true, false},
                      ViewTeardownCase{"HookedViewCloseAtOnce", false, false, false},
                      ViewTeardownCase{"HookedIdleThenEffectClose", false, true, true},
                      ViewTeardownCase{"HookedEffectCloseAtOnce", false, false, true},
                      ViewTeardownCase{"FloatingIdleThenViewClose", true, true, false},
                      ViewTeardownCase{"FloatingEffectCloseAtOnce", true, false, true}),
    [](const ::testing::TestParamInfo<ViewTeardownCase>& info) { return std::string(info.param.name); });

TEST_F(AuView, AParentIdThatIsNotAWindowOpensNothing)
{
    // Tried with the hooked and with the floating style, as each uses the parent in its own way.
    const auto ids = host.idsNamingNoWindow();
    for (const char* options : {"unit_height=4\n", "unit_height=4\nau_override_style_2=true\nau_standard_style=false\n"}) {
        writeOptions(options);
        for (const auto& c : ids) {
            SCOPED_TRACE(std::string(options) + c.name);
            const std::set<Window> before = host.mappedTopLevels();
            Effect effect;
            View view;
            // The idle calls after the refusal give a window that was only planned the chance to
            // appear before the sets are compared.
            EXPECT_NE(noErr, AudioUnitViewCreate(view.ci, effect.ci, c.id, 0.0f, 0.0f));
            view.idle(3);
            EXPECT_EQ(before, host.mappedTopLevels()) << "no stray top-level window";
        }
    }
}

TEST_F(AuView, AStateWithAMissingImpulseIsAnsweredWithAViewOpenAndShownAsANotice)
{
    qvtest::Watchdog watchdog("missing impulse with a view open");
    struct Case {
        const char* name;
        bool fromAnotherThread;
    } cases[] = {{"from the main thread", false}, {"from another thread", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Effect effect;
        Zed_miscNativeAccess* engine = effect.engine();
        engine->insertModuleLast(engine->findFirstFromStock("convolver"));
        qelAuDictionary* state = effect.saveState();
        ASSERT_NE(nullptr, state);
        // Borrowed from the dictionary and changed in place, so the state restored below is the
        // one with the changed name.
        auto* data = state->getAs<qelAuData>("qelAuWrapperPreset", qelAuObject::Data);
        ASSERT_NE(nullptr, data);
        ASSERT_TRUE(qvtest::renameImpulseAway(data->bytes)) << "the cabinet's impulse is named in the state";

        View view;
        ASSERT_EQ(noErr, AudioUnitViewCreate(view.ci, effect.ci, host.window, 0.0f, 0.0f));
        view.idle(3);
        // Taken with the editor already open, so a window that appears later is not the editor
        // itself.
        const std::set<Window> before = host.mappedTopLevels();
        if (c.fromAnotherThread) {
            // While the other thread restores the state, the main thread goes on with the idle
            // calls, as a host would, so a restore that waits for the main thread can finish. The
            // join comes before state is released, since the thread still uses it.
            std::atomic<bool> done{false};
            std::thread hostThread([&] {
                effect.restoreState(state);
                done = true;
            });
            while (!done) view.idle();
            hostThread.join();
        } else {
            // The answer's value is not checked in either case. What counts is that the call
            // returns, although nobody could dismiss a notice while it runs.
            effect.restoreState(state);
        }
        state->release();
        // The notice comes up on the screen from the idle calls, which go on.
        std::set<Window> now = before;
        // Stops at the first additional window and gives up after 200 idle calls, so a notice that
        // never comes is a failed check and not an endless loop.
        for (int i = 0; i < 200 && now.size() <= before.size(); ++i) {
            view.idle();
            now = host.mappedTopLevels();
        }
        EXPECT_GT(now.size(), before.size()) << "the problem is shown to the user";
        view.idle(3);
        view.close();
    }
}

// Without a display: the effect opens, renders, automates and keeps state; the view refuses.
TEST(Headless, EffectWorksAndTheViewAnswersAnError)
{
    // A condition for the run and not a result: this test has to be started without DISPLAY, and
    // it stops at once otherwise.
    ASSERT_EQ(nullptr, std::getenv("DISPLAY"));
    Effect effect;
    ASSERT_TRUE(effect.open());
    ASSERT_EQ(noErr, effect.setFormat(2, true));
    ASSERT_EQ(noErr, AudioUnitInitialize(effect.ci));
    Feed feed;
    feed.attach(effect);
    Source source;
    feed.fill(source, 2);
    std::vector<float> out(kFrames * 2);
    AudioBufferListStorage<1> io;
    io.mBuffers[0] = AudioBuffer{2, kFrames * 8u, out.data()};
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(noErr, AudioUnitRender(effect.ci, &flags, 0, kFrames, &io.list()));

    Recorder recorder;
    ASSERT_EQ(noErr, AudioUnitAddParameterListener(effect.ci, &Recorder::listen, &recorder));
    effect.engine()->automationToHost(4, true);
    EXPECT_EQ(1u, recorder.events.size());
    EXPECT_FALSE(effect.blob().empty());

    View view;
    // Opening the view's component succeeds without a display. The refusal is expected from the
    // creation of the editor, where the window is needed.
    ASSERT_EQ(noErr, view.openStatus);
    EXPECT_EQ(kAudioUnitErr_CannotDoInCurrentContext, AudioUnitViewCreate(view.ci, effect.ci, 12345, 0.0f, 0.0f));
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    gShared = qvtest::makeTemporaryFolder("quovane-auhost");
    if (gShared.empty()) return 2;
    // Set before the library is loaded, so its code finds the temporary folder from the start and
    // does not work on the user's own.
    setenv("QUOVANE_SHARED_DIR", gShared.c_str(), 1);
    // RTLD_NOW makes a missing symbol fail here with a message and not in the middle of a test.
    // RTLD_LOCAL keeps the library's names out of the global lookup, so the entries are fetched by
    // name from this handle.
    void* plugin = dlopen(QUOVANE_AU_SO, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    gEffectEntry = reinterpret_cast<ComponentEntryProc>(dlsym(plugin, "qelAuWrapperEntry"));
    gViewEntry = reinterpret_cast<ComponentEntryProc>(dlsym(plugin, "qelAuWrapperViewEntry"));
    // Returns 2 for a failed setup, as above, while RUN_ALL_TESTS gives 0 or 1, so the two can be
    // told apart.
    if (gEffectEntry == nullptr || gViewEntry == nullptr) return 2;
    // Kept in a variable because the folder is removed before returning. The library is not
    // closed: objects with static lifetime, such as the instance records, still refer to its
    // entries.
    const int result = RUN_ALL_TESTS();
    qvtest::removeSharedFolderOnceUnused(gShared);
    return result;
}
