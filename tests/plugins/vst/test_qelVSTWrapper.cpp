// The VST 2 effect behind its entry with the engine at hand: automation as the
// host receives it, MIDI as the engine gets it, programs against the preset timer,
// chunks of a real chain, names, queries and the vendor-specific calls.
#include "plugins/vst/qelVSTWrapper.h"
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "tests/support/qvFloatModes.h"
#include "tests/support/qvLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvtest::LogLines;

struct Call {
    int32_t opcode;
    int32_t index;
    float opt;
};
std::vector<Call> gCalls;

intptr_t host(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
    gCalls.push_back(Call{opcode, index, opt});
    return opcode == audioMasterVersion ? 2400 : 0;
}

intptr_t silentHost(AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

std::vector<int32_t> opcodes()
{
    std::vector<int32_t> out;
    for (const Call& c : gCalls) out.push_back(c.opcode);
    return out;
}

class Effect {
public:
    Effect() : effect(VSTPluginMain(&host)) {}
    ~Effect()
    {
        if (effect != nullptr) call(effClose);
    }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    qelVSTWrapper& wrapper() { return *static_cast<qelVSTWrapper*>(AudioEffect::fromAeffect(effect)); }
    Zed_miscNativeAccess* engine() { return wrapper().getCurrentEngine(); }
    void addAmp() { engine()->insertModuleLast(engine()->findFirstFromStock("amp_harlundBasalt")); }
    // The host index of a parameter id (by its name in the parameter table).
    int hostIndexOf(int id)
    {
        for (int i = 0; i < engine()->getAutomatableParameters(); ++i)
            if (idOf(i) == id) return i;
        return -1;
    }
    int idOf(int hostIndex)
    {
        const AUTO_PARAMETER_INFO* info = engine()->getAutomatableParameterInfo(hostIndex);
        static const struct {
            int id;
            const char* name;
        } known[] = {{4, "Clean"}, {19, "Enable or disable feature 1"}, {23, "Power amp drive: lead post gain or master volume"}};
        for (const auto& k : known)
            if (info != nullptr && info->name == wxString::FromUTF8(k.name)) return k.id;
        return -1;
    }
    std::vector<uint8_t> chunk()
    {
        void* data = nullptr;
        const intptr_t size = call(effGetChunk, 0, 0, &data);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return size > 0 && bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    }
    AEffect* effect;
};

TEST(VstWrapper, AHostWithoutAVersionGetsNoEffectAndNoEngine)
{
    LogLines log;
    EXPECT_EQ(nullptr, VSTPluginMain(&silentHost));
    EXPECT_EQ(nullptr, VSTPluginMain(nullptr));
    EXPECT_EQ(0, log.count("qelVSTWrapper"));
    EXPECT_EQ(0, log.count("GUI offset x"));
}

TEST(VstWrapper, AutomationReachesTheHostScaledWithGesturesAround)
{
    Effect e;
    ASSERT_NE(nullptr, e.effect);
    e.addAmp();
    const int drive = e.hostIndexOf(23);
    const int clean = e.hostIndexOf(4);
    ASSERT_GE(drive, 0);
    ASSERT_GE(clean, 0);

    gCalls.clear();
    e.wrapper().OnSendAutomationToHost(drive, 3, 0, 10);
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ(audioMasterAutomate, gCalls[0].opcode);
    EXPECT_EQ(drive, gCalls[0].index);
    EXPECT_FLOAT_EQ(0.3f, gCalls[0].opt);
    EXPECT_FLOAT_EQ(3.0f, e.engine()->getHostAutomationFloat_Now(drive)) << "the value went through setParameter";

    gCalls.clear();
    e.engine()->automationToHost(4, true);
    e.engine()->automationToHost(4, false);
    ASSERT_EQ(2u, gCalls.size());
    EXPECT_EQ(clean, gCalls[0].index);
    EXPECT_EQ(1.0f, gCalls[0].opt);
    EXPECT_EQ(0.0f, gCalls[1].opt);

    // A knob drag: begin, two values, end.
    gCalls.clear();
    e.engine()->beginEditGesture();
    e.engine()->automationToHost(23, 4.0f);
    e.engine()->automationToHost(23, 5.0f);
    e.engine()->endEditGesture();
    EXPECT_EQ((std::vector<int32_t>{audioMasterBeginEdit, audioMasterAutomate, audioMasterAutomate,
                                    audioMasterEndEdit}),
              opcodes());
    for (const Call& c : gCalls) EXPECT_EQ(drive, c.index);
    EXPECT_FLOAT_EQ(0.4f, gCalls[1].opt);
    EXPECT_FLOAT_EQ(0.5f, gCalls[2].opt);
    EXPECT_FLOAT_EQ(0.5f, e.effect->getParameter(e.effect, drive));

    // A range without width sends 0, never a division by zero.
    gCalls.clear();
    e.wrapper().OnSendAutomationToHost(drive, 2.0f, 1.0f, 1.0f);
    e.wrapper().OnSendAutomationToHost(drive, 2, 5, 5);
    ASSERT_EQ(2u, gCalls.size());
    EXPECT_EQ(0.0f, gCalls[0].opt);
    EXPECT_EQ(0.0f, gCalls[1].opt);
}

TEST(VstWrapper, MidiEventsReachTheEngineThroughTheSixtyFourBitList)
{
    Effect e;
    VstMidiEvent note{kVstMidiType, kVstMidiEventByteSize, 0, 1, 0, 0, {char(0x90), 0x3C, 0x64, 0}, 0, 0, 0, 0};
    VstMidiEvent wide = note;
    wide.byteSize = 32;
    wide.midiData[0] = char(0x80);
    VstEvent sysex{6, 24, 0, 0, {}};
    // Room for four pointers; the first two sit in the struct, from offset 16.
    struct {
        VstEvents head;
        VstEvent* more[2];
    } list{};
    list.head.numEvents = 4;
    list.head.events[0] = reinterpret_cast<VstEvent*>(&note);
    list.head.events[1] = &sysex;
    list.more[0] = nullptr;
    list.more[1] = reinterpret_cast<VstEvent*>(&wide);
    static_assert(offsetof(decltype(list), more) == 32, "pointer 2 follows pointer 1");
    LogLines log;
    EXPECT_EQ(1, e.call(effProcessEvents, 0, 0, &list.head));
    qlsDrainAudioPathLog();  // the event entry's lines wait in the audio path's ring
    EXPECT_EQ(1, log.count("Incoming Midi message: Status: 144, A: 60, B: 100"));
    EXPECT_EQ(1, log.count("Incoming Midi message: Status: 128, A: 60, B: 100")) << "byte size 32 is still used";
    EXPECT_EQ(2, log.count("Incoming Midi message")) << "the sysex event and the null pointer are skipped";
    EXPECT_EQ(1, log.count("Byte-size of midi event does not match: Expected = 24, Incoming = 32"));
    // An empty or negative count reads nothing.
    list.head.numEvents = -3;
    EXPECT_EQ(1, e.call(effProcessEvents, 0, 0, &list.head));
    qlsDrainAudioPathLog();
    EXPECT_EQ(2, log.count("Incoming Midi message"));
}

TEST(VstWrapper, CanDoAnswersMidiOnly)
{
    Effect e;
    const struct {
        const char* query;
        intptr_t answer;
    } cases[] = {{"receiveVstMidiEvent", 1}, {"receiveVstEvents", 1}, {"sendVstMidiEvent", 0},
                 {"receiveVstTimeInfo", 0},  {"bypass", 0},           {"", 0}};
    for (const auto& c : cases) {
        std::string text = c.query;
        EXPECT_EQ(c.answer, e.call(effCanDo, 0, 0, text.data())) << c.query;
    }
}

TEST(VstWrapper, VendorSpecificCalls)
{
    Effect e;
    qelVSTWrapper& w = e.wrapper();
    const struct {
        intptr_t value;
        float opt;
        int x, y;
    } offsets[] = {{0, 12.7f, 12, 0}, {0, -3.9f, -3, 0}, {1, 40.99f, -3, 40}, {1, -0.5f, -3, 0}};
    for (const auto& c : offsets) {
        EXPECT_EQ(0, e.call(effVendorSpecific, kQelVendorSpecificIndex, c.value, nullptr, c.opt));
        EXPECT_EQ(c.x, w.getGuiOffsetX()) << c.opt;
        EXPECT_EQ(c.y, w.getGuiOffsetY()) << c.opt;
    }
    // Another index, or an unknown value, changes nothing.
    EXPECT_EQ(0, e.call(effVendorSpecific, kQelVendorSpecificIndex + 1, 0, nullptr, 99.0f));
    EXPECT_EQ(0, e.call(effVendorSpecific, kQelVendorSpecificIndex, 7, nullptr, 99.0f));
    EXPECT_EQ(-3, w.getGuiOffsetX());
    // Null pointers where a rectangle or a text belongs are ignored.
    for (intptr_t value : {2, 3, 4}) EXPECT_EQ(0, e.call(effVendorSpecific, kQelVendorSpecificIndex, value, nullptr, 0));
    ERect area{0, 0, 10, 10};
    EXPECT_EQ(0, e.call(effVendorSpecific, kQelVendorSpecificIndex, 2, &area, 0));
    char text[] = "bStayOnTop";
    LogLines log;
    EXPECT_EQ(0, e.call(effVendorSpecific, kQelVendorSpecificIndex, 4, text, 0));
    EXPECT_EQ(wxT("bStayOnTop"), w.getGUIoverrides());
    EXPECT_EQ(0, e.call(effVendorSpecific, kQelVendorSpecificIndex, 4, nullptr, 0));
    EXPECT_TRUE(w.getGUIoverrides().empty());
    char line[] = "hello from the wrapper";
    EXPECT_EQ(0, e.call(effVendorSpecific, kQelVendorSpecificIndex, 3, line, 0));
    EXPECT_EQ(1, log.count("Log from above: hello from the wrapper"));

    // Announced as wrapped: host automation is off in every engine of the process.
    e.addAmp();
    EXPECT_EQ(0, e.call(effVendorSpecific, kQelVendorSpecificIndex, 5, nullptr, 0));
    gCalls.clear();
    e.engine()->automationToHost(23, 4.0f);
    EXPECT_TRUE(gCalls.empty());
    setAutomationFeatureAvailable(true);
}

TEST(VstWrapper, NamesAreCutToTheHostLimitsOnACharacterBoundary)
{
    Effect e;
    // 30 two-byte letters: 60 bytes.
    std::string long2;
    for (int i = 0; i < 30; ++i) long2 += "\xC3\xA9";
    e.call(effSetProgramName, 0, 0, long2.data());
    char name[128];
    std::memset(name, 'x', sizeof name);
    e.call(effGetProgramName, 0, 0, name);
    const std::string got(name);
    EXPECT_LE(got.size(), size_t(kVstMaxProgNameLen));
    EXPECT_EQ(0u, got.size() % 2) << "no half letter";
    EXPECT_EQ(0, long2.compare(0, got.size(), got));
    EXPECT_FALSE(got.empty());

    // The short name when there is one.
    std::memset(name, 'x', sizeof name);
    e.call(effGetParamName, e.hostIndexOf(23), 0, name);
    EXPECT_STREQ("Drive", name);
}

TEST(VstWrapper, EveryAutomatableParameterHasItsOwnNameAndLongName)
{
    Effect e;
    const int32_t count = e.effect->numParams;
    ASSERT_GT(count, 0);
    const auto folded = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    std::vector<std::string> names, labels;
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        char name[32];
        std::memset(name, 'x', sizeof name);
        e.call(effGetParamName, i, 0, name);
        ASSERT_NE(nullptr, std::memchr(name, 0, kVstMaxParamStrLen + 1)) << "eight characters and the zero";
        VstParameterProperties properties;
        std::memset(&properties, 'x', sizeof properties);
        ASSERT_EQ(1, e.call(effGetParameterProperties, i, 0, &properties));
        ASSERT_NE(nullptr, std::memchr(properties.label, 0, sizeof properties.label));
        EXPECT_GT(std::strlen(name), 0u);
        EXPECT_GT(std::strlen(properties.label), 0u);
        for (size_t k = 0; k < names.size(); ++k) {
            EXPECT_NE(folded(names[k]), folded(name)) << "host index " << k << " has the same name";
            EXPECT_NE(folded(labels[k]), folded(properties.label)) << "host index " << k << " has the same long name";
        }
        names.push_back(name);
        labels.push_back(properties.label);

        const AUTO_PARAMETER_INFO* record = e.engine()->getAutomatableParameterInfo(i);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(std::string(record->name.utf8_str()), properties.label) << "the table's long name";
        const bool isSwitch = record->valueType == QEL_PARAM_TYPE_BOOL;
        EXPECT_EQ(isSwitch, (properties.flags & kVstParameterIsSwitch) != 0) << properties.label;
        if (isSwitch) {
            EXPECT_NE(0, properties.flags & kVstParameterUsesIntegerMinMax);
            EXPECT_EQ(0, properties.minInteger);
            EXPECT_EQ(1, properties.maxInteger);
            EXPECT_EQ(1, properties.stepInteger);
        }
        EXPECT_EQ(0, properties.shortLabel[0]);
        EXPECT_EQ(0, properties.category);
    }

    // An index outside the list leaves the host's record as it was.
    for (int32_t index : {-1, count, count + 100}) {
        VstParameterProperties properties;
        std::memset(&properties, 'x', sizeof properties);
        EXPECT_EQ(0, e.call(effGetParameterProperties, index, 0, &properties)) << index;
        EXPECT_EQ('x', properties.label[0]) << index;
    }
    EXPECT_EQ(0, e.call(effGetParameterProperties, 0, 0, nullptr));

    EXPECT_GT(e.call(effGetVendorVersion), 0);
    EXPECT_EQ(e.call(effGetVendorVersion), e.effect->version);
}

TEST(VstWrapper, BlockSizeCopyPathAndBypassCopy)
{
    Effect e;
    e.call(effSetBlockSize, 0, 512);
    EXPECT_EQ(1024, e.wrapper().getBlockSize());
    float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, oa[4] = {}, ob[4] = {9, 9, 9, 9};
    float* in[2] = {a, b};
    float* out[2] = {oa, nullptr};
    e.wrapper().processReplacingNULL(in, out, 4);
    EXPECT_EQ(0, std::memcmp(a, oa, sizeof a));
    out[1] = ob;
    e.wrapper().processReplacingNULL(in, out, 4);
    EXPECT_EQ(0, std::memcmp(b, ob, sizeof b));
    EXPECT_FALSE(e.wrapper().isBypassed());
}

TEST(VstWrapper, ChunksCarryTheChainAndItsParameters)
{
    Effect source, target, third;
    source.addAmp();
    const std::vector<uint8_t> first = source.chunk();
    const std::vector<uint8_t> second = source.chunk();  // frees the first buffer
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(0, target.call(effSetChunk, 0, intptr_t(first.size()), const_cast<uint8_t*>(first.data())));
    EXPECT_EQ(1, target.engine()->getCurrentModuleNumber());
    EXPECT_EQ(first, target.chunk());
    // A damaged chunk leaves the chain as it was.
    std::vector<uint8_t> garbage(first);
    for (size_t i = 4; i < garbage.size(); i += 3) garbage[i] ^= 0xA5;
    EXPECT_EQ(0, target.call(effSetChunk, 0, intptr_t(garbage.size()), garbage.data()));
    EXPECT_EQ(1, target.engine()->getCurrentModuleNumber());
    EXPECT_EQ(first, target.chunk());
    // The "bank" form is a program too.
    void* data = nullptr;
    EXPECT_EQ(intptr_t(first.size()), target.call(effGetChunk, 0, 0, &data));
    EXPECT_EQ(intptr_t(first.size()), target.call(effGetChunk, 1, 0, &data));

    // A value the host set travels with the chunk.
    const int drive = source.hostIndexOf(23);
    source.effect->setParameter(source.effect, drive, 0.625f);
    const std::vector<uint8_t> withValue = source.chunk();
    EXPECT_EQ(0, third.call(effSetChunk, 1, intptr_t(withValue.size()), const_cast<uint8_t*>(withValue.data())));
    EXPECT_FLOAT_EQ(0.625f, third.effect->getParameter(third.effect, drive));
}

// Renders 40 blocks of a -12 dBFS 110 Hz tone through the effect; the left output.
std::vector<float> renderTone(Effect& e)
{
    e.call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e.call(effMainsChanged, 0, 1);
    std::vector<float> result;
    std::vector<float> in[2] = {std::vector<float>(512), std::vector<float>(512)};
    std::vector<float> out[2] = {std::vector<float>(512), std::vector<float>(512)};
    long position = 0;
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < 512; ++i, ++position)
            in[0][i] = in[1][i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 110.0 * double(position) / 44100.0));
        float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        e.effect->processReplacing(e.effect, ins, outs, 512);
        result.insert(result.end(), out[0].begin(), out[0].end());
    }
    return result;
}

// A host's own floating-point modes (rounding, flush, exception masks) come
// back unchanged from processReplacing, and the amplifier sounds as under the
// usual modes.
TEST(VstWrapper, TheHostsFloatModesComeBackUnchangedAndLeaveTheSoundAlone)
{
    constexpr int kBlock = 512;
    std::vector<float> tone = qvtest::hostModesTone(40 * kBlock);
    qvtest::expectHostModesKept([&](const qvtest::HostFloatModes* modes) {
        Effect e;
        e.addAmp();
        e.call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        e.call(effMainsChanged, 0, 1);
        std::vector<float> heard;
        std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        for (size_t start = 0; start < tone.size(); start += kBlock) {
            float* ins[2] = {tone.data() + start, tone.data() + start};
            float* outs[2] = {out[0].data(), out[1].data()};
            qvtest::callInModes(modes, [&] { e.effect->processReplacing(e.effect, ins, outs, kBlock); });
            for (const auto& channel : out) heard.insert(heard.end(), channel.begin(), channel.end());
        }
        return heard;
    });
}

// Values a host or script writes past 0..1 read back within it, sound as the
// range's end they stand beyond and travel in the chunk as that end.
TEST(VstWrapper, OutOfRangeValuesReadBackWithinRangeAndSoundAsTheRangesEnd)
{
    constexpr int kOutVol = 18;  // id 28, -32..32 dB, owned by the amplifier
    struct Case {
        float value;
        float end;
    };
    for (const Case& c : {Case{1.5f, 1.0f}, Case{2.0f, 1.0f}, Case{1e30f, 1.0f}, Case{-1.0f, 0.0f}}) {
        SCOPED_TRACE(c.value);
        Effect hostile, reference;
        for (Effect* e : {&hostile, &reference}) e->addAmp();
        ASSERT_EQ(wxString("Out Vol"), hostile.engine()->getAutomatableParameterInfo(kOutVol)->shortName);
        hostile.effect->setParameter(hostile.effect, kOutVol, c.value);
        reference.effect->setParameter(reference.effect, kOutVol, c.end);
        EXPECT_EQ(c.end, hostile.effect->getParameter(hostile.effect, kOutVol));
        const std::vector<float> heard = renderTone(hostile);
        EXPECT_EQ(heard, renderTone(reference));
        double sum = 0.0;
        for (float v : heard) sum += double(v) * v;
        const double rmsDb = 10.0 * std::log10(sum / double(heard.size()) + 1e-30);
        EXPECT_TRUE(std::isfinite(rmsDb));
        EXPECT_LT(rmsDb, 40.0) << "dBFS";
        // A new instance given the chunk reads the range's end.
        const std::vector<uint8_t> chunk = hostile.chunk();
        Effect fresh;
        EXPECT_EQ(0, fresh.call(effSetChunk, 0, intptr_t(chunk.size()), const_cast<uint8_t*>(chunk.data())));
        EXPECT_EQ(c.end, fresh.effect->getParameter(fresh.effect, kOutVol));
    }
    // Every parameter, written past its range, reads back within 0..1.
    Effect e;
    e.addAmp();
    const int count = e.engine()->getAutomatableParameters();
    for (int h = 0; h < count; ++h) {
        for (float v : {-1.0f, 2.0f, 1e30f, -3.4e38f}) {
            e.effect->setParameter(e.effect, h, v);
            const float back = e.effect->getParameter(e.effect, h);
            EXPECT_GE(back, 0.0f) << h << " " << v;
            EXPECT_LE(back, 1.0f) << h << " " << v;
        }
    }
}

// MIDI data carries 7 bits: a host's byte with the top bit set reaches the
// engine as its lower 7 bits.
TEST(VstWrapper, MidiDataBytesReachTheEngineAsSevenBits)
{
    Effect e;
    VstMidiEvent cc{kVstMidiType, kVstMidiEventByteSize, 0, 1, 0, 0, {char(0xB0), char(0x87), char(200), 0}, 0, 0, 0, 0};
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&cc);
    LogLines log;
    EXPECT_EQ(1, e.call(effProcessEvents, 0, 0, &list));
    qlsDrainAudioPathLog();
    EXPECT_EQ(1, log.count("Incoming Midi message: Status: 176, A: 7, B: 72"));
}

// On the audio thread the event entry and the host's parameter calls write
// their log lines (and those of the engine beneath them) into the audio path's
// ring; they reach the log from a drain, off the audio thread. On another
// thread a parameter call logs at once.
TEST(VstWrapper, TheAudioThreadsEventAndParameterLinesAreWrittenOffIt)
{
    struct Seen {
        std::mutex lock;
        std::vector<std::pair<std::string, std::thread::id>> lines;
        int count(const std::string& part, bool onThread, std::thread::id thread)
        {
            std::lock_guard<std::mutex> guard(lock);
            int n = 0;
            for (const auto& [text, by] : lines)
                n += text.find(part) != std::string::npos && (by == thread) == onThread ? 1 : 0;
            return n;
        }
    } seen;
    Effect e;
    e.addAmp();
    VstMidiEvent cc{kVstMidiType, kVstMidiEventByteSize, 0, 1, 0, 0, {char(0xB0), 7, 72, 0}, 0, 0, 0, 0};
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&cc);
    qelcSetLogObserver(
        [](void* user, int, const char* text) {
            auto* s = static_cast<Seen*>(user);
            std::lock_guard<std::mutex> guard(s->lock);
            s->lines.emplace_back(text, std::this_thread::get_id());
        },
        &seen);
    std::thread::id audioThread;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        float x[64] = {};
        float* io[2] = {x, x};
        e.effect->processReplacing(e.effect, io, io, 64);  // the engine notes its audio thread
        e.call(effProcessEvents, 0, 0, &list);
        e.effect->setParameter(e.effect, 0, 0.25f);
        e.effect->getParameter(e.effect, 0);
    });
    audio.join();
    qlsDrainAudioPathLog();
    qelcSetLogObserver(nullptr, nullptr);
    for (const char* line : {"Our critical thread id", "Incoming Midi message", "setParameter: 0 = 0.250000",
                             "getParameter: 0"}) {
        EXPECT_EQ(0, seen.count(line, true, audioThread)) << line;
        EXPECT_EQ(1, seen.count(line, false, audioThread)) << line;
    }
    LogLines log;
    e.effect->setParameter(e.effect, 0, 0.5f);
    EXPECT_EQ(1, log.count("setParameter: 0 = 0.500000"));
}

TEST(VstWrapper, ProgramChangesFollowThePresetTimer)
{
    Effect e;
    Zed_miscNativeAccess* engine = e.engine();
    ASSERT_GE(engine->newBank(), 0);
    const int empty = engine->savePresetToBank(wxT("Tests"), engine->getCurrentlySelectedBank(), wxT("Empty"), -1);
    e.addAmp();
    const int amp = engine->savePresetToBank(wxT("Tests"), engine->getCurrentlySelectedBank(), wxT("Amp"), -1);
    ASSERT_GE(empty, 0);
    ASSERT_GE(amp, 0);
    ASSERT_NE(empty, amp);
    ASSERT_EQ(amp, e.call(effGetProgram));
    LogLines log;
    e.call(effSetProgram, 0, amp);
    EXPECT_EQ(1, log.count("setProgram equals getProgram. Canceling setProgram(int)"));

    const std::vector<uint8_t> blob = e.chunk();
    using Clock = std::chrono::steady_clock;
    // The timer starts as the chunk's load ends; loading (its modules settle
    // first) can take a while on a busy machine, so the windows count from its return.
    EXPECT_EQ(0, e.call(effSetChunk, 1, intptr_t(blob.size()), const_cast<uint8_t*>(blob.data())));
    const Clock::time_point loaded = Clock::now();
    EXPECT_EQ(amp, e.call(effGetProgram)) << "the program chunk is the state of the program in use";
    e.call(effSetProgram, 0, empty);
    EXPECT_EQ(amp, e.call(effGetProgram));
    std::this_thread::sleep_until(loaded + std::chrono::milliseconds(500));
    const Clock::time_point asked = Clock::now();
    e.call(effSetProgram, 0, empty);
    // A machine stalled past the window cannot tell; the load below still counts.
    if (asked - loaded < std::chrono::milliseconds(900)) {
        EXPECT_EQ(amp, e.call(effGetProgram)) << "500 ms after the chunk";
    }
    EXPECT_GE(log.count("Preset timer too close. Canceling setProgram(int)"), 1);
    std::this_thread::sleep_until(loaded + std::chrono::milliseconds(1050));
    e.call(effSetProgram, 0, empty);
    EXPECT_EQ(empty, e.call(effGetProgram)) << "1000 ms after the chunk the program loads";
    EXPECT_EQ(0, engine->getCurrentModuleNumber());
    EXPECT_EQ(1, log.count("Preset timer acceptable."));
}

// A bank of two programs, "Empty" and "Amp", made through the engine; the amp program is current.
struct TwoPrograms {
    explicit TwoPrograms(Effect& e)
    {
        Zed_miscNativeAccess* engine = e.engine();
        EXPECT_GE(engine->newBank(), 0);
        empty = engine->savePresetToBank(wxT("Tests"), engine->getCurrentlySelectedBank(), wxT("Empty"), -1);
        e.addAmp();
        amp = engine->savePresetToBank(wxT("Tests"), engine->getCurrentlySelectedBank(), wxT("Amp"), -1);
        EXPECT_GE(empty, 0);
        EXPECT_GE(amp, 0);
        EXPECT_NE(empty, amp);
    }
    int empty = -1;
    int amp = -1;
};

// One block of silence through the effect on the calling thread (the host's audio thread).
void runBlock(Effect& e)
{
    float l[64] = {}, r[64] = {};
    float* channels[2] = {l, r};
    e.effect->processReplacing(e.effect, channels, channels, 64);
}

TEST(VstWrapper, AMidiProgramChangeSelectsTheProgramWithoutAnEditor)
{
    Effect e;
    const TwoPrograms programs(e);
    ASSERT_EQ(programs.amp, e.call(effGetProgram));
    runBlock(e);
    VstMidiEvent change{kVstMidiType, kVstMidiEventByteSize, 0, 1, 0, 0, {char(0xC3), char(programs.empty), 0, 0},
                        0, 0, 0, 0};
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&change);
    // On the audio thread: the program is loaded elsewhere while the host's audio goes on.
    EXPECT_EQ(1, e.call(effProcessEvents, 0, 0, &list));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (e.call(effGetProgram) != programs.empty && std::chrono::steady_clock::now() < giveUp) {
        runBlock(e);
        std::this_thread::yield();
    }
    EXPECT_EQ(programs.empty, e.call(effGetProgram));
    EXPECT_EQ(0, e.engine()->getCurrentModuleNumber());
}

TEST(VstWrapper, ARefusedChunkDoesNotHoldOffTheNextProgram)
{
    Effect e;
    const TwoPrograms programs(e);
    std::vector<uint8_t> garbage(200, 0xA5);
    LogLines log;
    EXPECT_EQ(0, e.call(effSetChunk, 1, intptr_t(garbage.size()), garbage.data()));
    EXPECT_EQ(1, log.count("setChunk: Error"));
    e.call(effSetProgram, 0, programs.empty);
    EXPECT_EQ(programs.empty, e.call(effGetProgram)) << "the program right after a refused chunk loads";
    EXPECT_EQ(0, log.count("Preset timer too close"));
}

TEST(VstWrapper, EitherChunkFormKeepsTheProgramNumber)
{
    Effect e;
    const TwoPrograms programs(e);
    ASSERT_EQ(programs.amp, e.call(effGetProgram));
    void* data = nullptr;
    const intptr_t size = e.call(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    EXPECT_EQ(0, e.call(effSetChunk, 0, intptr_t(bank.size()), const_cast<uint8_t*>(bank.data())));
    EXPECT_EQ(programs.amp, e.call(effGetProgram)) << "a bank chunk is the state of the program in use";
    EXPECT_EQ(1, e.engine()->getCurrentModuleNumber());
    EXPECT_EQ(0, e.call(effSetChunk, 1, intptr_t(bank.size()), const_cast<uint8_t*>(bank.data())));
    EXPECT_EQ(programs.amp, e.call(effGetProgram)) << "a program chunk is the state of the program in use";
    const std::vector<uint8_t> own = e.chunk();
    EXPECT_EQ(0, e.call(effSetChunk, 1, intptr_t(own.size()), const_cast<uint8_t*>(own.data())));
    EXPECT_EQ(programs.amp, e.call(effGetProgram)) << "the plug-in's own unchanged program chunk";
    EXPECT_EQ(1, e.engine()->getCurrentModuleNumber());
}

// Rates no host runs at: a finite positive one is held to 8 kHz..768 kHz, any
// other refused with the rate the engine had; each is logged.
TEST(VstWrapper, SampleRatesAreHeldToWhatAHostCanRun)
{
    Effect e;
    e.addAmp();
    e.call(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e.call(effSetBlockSize, 0, 256);
    e.call(effMainsChanged, 0, 1);
    ASSERT_EQ(48000.0f, e.engine()->getExternalSampleRate());
    const struct {
        float asked;
        float runs;
    } cases[] = {{0.0f, 48000.0f},       {-1.0f, 48000.0f},     {std::nanf(""), 48000.0f},
                 {HUGE_VALF, 48000.0f},  {-HUGE_VALF, 48000.0f}, {1e6f, 768000.0f},
                 {1e9f, 768000.0f},      {100.0f, 8000.0f},     {96000.0f, 96000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        LogLines log;
        e.call(effSetSampleRate, 0, 0, nullptr, c.asked);
        EXPECT_EQ(c.runs, e.engine()->getExternalSampleRate());
        EXPECT_EQ(c.asked == c.runs ? 0 : 1, log.count("is outside 8000 to 768000 Hz"));
        float l[256] = {}, r[256] = {};
        l[0] = r[0] = 0.5f;
        float* channels[2] = {l, r};
        e.effect->processReplacing(e.effect, channels, channels, 256);
        for (float v : l) EXPECT_TRUE(std::isfinite(v));
    }
}

// A MIDI program change to a number the bank has no program for is refused on
// the program worker: the chain and the program stay.
TEST(VstWrapper, AMidiProgramChangePastTheBankChangesNothing)
{
    Effect e;
    const TwoPrograms programs(e);
    ASSERT_EQ(programs.amp, e.call(effGetProgram));
    const std::vector<uint8_t> chain = e.chunk();
    runBlock(e);
    for (int program : {17, 127}) {
        SCOPED_TRACE(program);
        LogLines log;
        VstMidiEvent change{kVstMidiType, kVstMidiEventByteSize, 0, 1, 0, 0, {char(0xC0), char(program), 0, 0},
                            0, 0, 0, 0};
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&change);
        EXPECT_EQ(1, e.call(effProcessEvents, 0, 0, &list));
        const std::string refusal = "has no program " + std::to_string(program);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (log.count(refusal) == 0 && std::chrono::steady_clock::now() < giveUp) {
            runBlock(e);
            std::this_thread::yield();
        }
        EXPECT_EQ(1, log.count(refusal));
        EXPECT_EQ(programs.amp, e.call(effGetProgram));
        EXPECT_EQ(1, e.engine()->getCurrentModuleNumber());
        EXPECT_EQ(chain, e.chunk());
    }
}

// A host plays a 220 Hz sine through an empty chain while its other thread loads
// a chunk: the sound fades out before the silence and ramps back in after it.
TEST(VstWrapper, AChunkLoadWhileAudioPlaysHasNoStep)
{
    Effect e;
    e.call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e.call(effSetBlockSize, 0, 256);
    e.call(effMainsChanged, 0, 1);
    const std::vector<uint8_t> blob = e.chunk();
    std::vector<float> in(256), out[2] = {std::vector<float>(256), std::vector<float>(256)};
    long position = 0;
    float previous = 0.0f;
    double steady = 0, largest = 0, lastPeak = 0;
    auto block = [&](double& step) {
        for (int i = 0; i < 256; ++i, ++position)
            in[i] = 0.47f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * double(position) / 44100.0));
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        e.effect->processReplacing(e.effect, ins, outs, 256);
        lastPeak = 0;
        for (float v : out[0]) {
            step = std::max(step, std::fabs(double(v) - double(previous)));
            previous = v;
            lastPeak = std::max(lastPeak, std::fabs(double(v)));
        }
    };
    double ignored = 0;
    for (int b = 0; b < 160; ++b) block(ignored);
    for (int b = 0; b < 40; ++b) block(steady);
    largest = steady;
    std::atomic<bool> done{false};
    std::thread host([&] {
        e.call(effSetChunk, 1, intptr_t(blob.size()), const_cast<uint8_t*>(blob.data()));
        done.store(true);
    });
    while (!done.load()) {
        block(largest);
        std::this_thread::yield();
    }
    host.join();
    for (int b = 0; b < 200; ++b) block(largest);
    const double sineStep = 2.0 * 0.47 * std::sin(M_PI * 220.0 / 44100.0);
    EXPECT_NEAR(steady, sineStep, 0.02 * sineStep);
    EXPECT_LE(largest, steady * 1.01) << "no step larger than the sine's own";
    EXPECT_NEAR(lastPeak, 0.47, 0.01);
}

// Every parameter with whole steps, at each of them, as a control of the
// editor that sends whole numbers sends it: the host is told the position
// getParameter then answers, (v - min) / span within 0..1 (the top step 1
// exactly). Indices outside the record cannot be automated.
TEST(VstWrapper, AStepIsToldAndReadBackOnOneScale)
{
    Effect e;
    e.addAmp();
    int stepped = 0;
    for (int h = 0; h < e.effect->numParams; ++h) {
        const AUTO_PARAMETER_INFO* record = e.engine()->getAutomatableParameterInfo(h);
        ASSERT_NE(nullptr, record);
        const int low = static_cast<int>(record->minimum), high = static_cast<int>(record->maximum);
        if (record->valueType == QEL_PARAM_TYPE_BOOL || float(low) != record->minimum || float(high) != record->maximum)
            continue;
        ASSERT_LT(low, high);
        ++stepped;
        for (int v = low; v <= high; v += std::max(1, (high - low) / 40)) {
            SCOPED_TRACE(testing::Message() << "parameter " << h << " step " << v);
            gCalls.clear();
            e.wrapper().OnSendAutomationToHost(h, v, low, high);
            ASSERT_EQ(1u, gCalls.size());
            const float told = gCalls[0].opt;
            EXPECT_FLOAT_EQ(float(v - low) / float(high - low), told);
            EXPECT_GE(told, 0.0f);
            EXPECT_LE(told, 1.0f);
            EXPECT_FLOAT_EQ(told, e.effect->getParameter(e.effect, h)) << "told and read back alike";
        }
        gCalls.clear();
        e.wrapper().OnSendAutomationToHost(h, high, low, high);
        ASSERT_EQ(1u, gCalls.size());
        EXPECT_EQ(1.0f, gCalls[0].opt) << "parameter " << h << " at its top step";
    }
    EXPECT_GT(stepped, 20) << "the record's parameters with whole ranges";
    const int count = e.effect->numParams;
    const struct {
        int index;
        intptr_t answer;
    } cases[] = {{-1, 0}, {0, 1}, {count - 1, 1}, {count, 0}, {40, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.answer, e.call(effCanBeAutomated, c.index)) << "index " << c.index;
}

// A host's audio thread: a block of silence every millisecond; events handed
// to it go with the next block.
class HostAudio {
public:
    explicit HostAudio(Effect& e) : effect(e), worker([this] { run(); }) {}
    ~HostAudio()
    {
        running.store(false);
        worker.join();
    }
    void send(const VstMidiEvent& event)
    {
        std::lock_guard<std::mutex> guard(lock);
        pending.push_back(event);
    }

private:
    void run()
    {
        while (running.load()) {
            std::vector<VstMidiEvent> events;
            {
                std::lock_guard<std::mutex> guard(lock);
                events.swap(pending);
            }
            for (VstMidiEvent& event : events) {
                VstEvents list{};
                list.numEvents = 1;
                list.events[0] = reinterpret_cast<VstEvent*>(&event);
                effect.call(effProcessEvents, 0, 0, &list);
            }
            runBlock(effect);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Effect& effect;
    std::mutex lock;
    std::vector<VstMidiEvent> pending;
    std::atomic<bool> running{true};
    std::thread worker;
};

// Two programs of the amplifier that differ in its drive (a stepped parameter)
// and its clean switch; the second is current.
struct AmpPrograms {
    explicit AmpPrograms(Effect& e)
    {
        Zed_miscNativeAccess* engine = e.engine();
        EXPECT_GE(engine->newBank(), 0);
        e.addAmp();
        drive = e.hostIndexOf(23);
        clean = e.hostIndexOf(4);
        EXPECT_GE(drive, 0);
        EXPECT_GE(clean, 0);
        e.effect->setParameter(e.effect, drive, 0.3f);
        e.effect->setParameter(e.effect, clean, 0.0f);
        first = engine->savePresetToBank(wxT("Tests"), engine->getCurrentlySelectedBank(), wxT("Rhythm"), -1);
        e.effect->setParameter(e.effect, drive, 0.8f);
        e.effect->setParameter(e.effect, clean, 1.0f);
        second = engine->savePresetToBank(wxT("Tests"), engine->getCurrentlySelectedBank(), wxT("Lead"), -1);
        EXPECT_GE(first, 0);
        EXPECT_GT(second, first);
    }
    int drive = -1;
    int clean = -1;
    int first = -1;
    int second = -1;
};

// What the host was told since the calls were cleared: each parameter told
// once with the position it reads now, and audioMasterUpdateDisplay once, last.
void expectToldOf(Effect& e, const std::set<int>& moved, const std::string& what)
{
    SCOPED_TRACE(what);
    std::set<int> told;
    for (size_t k = 0; k < gCalls.size(); ++k) {
        const Call& c = gCalls[k];
        if (c.opcode == audioMasterAutomate) {
            EXPECT_TRUE(told.insert(c.index).second) << "parameter " << c.index << " told twice";
            EXPECT_EQ(e.effect->getParameter(e.effect, c.index), c.opt) << "parameter " << c.index;
        }
        if (c.opcode == audioMasterUpdateDisplay) {
            EXPECT_EQ(gCalls.size() - 1, k) << "the display is updated last";
        }
    }
    EXPECT_EQ(moved, told);
    const std::vector<int32_t> all = opcodes();
    EXPECT_EQ(1, std::count(all.begin(), all.end(), int32_t(audioMasterUpdateDisplay)));
}

// The positions that differ between two reads of every parameter.
std::set<int> movedBetween(const std::vector<float>& before, const std::vector<float>& after)
{
    std::set<int> moved;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) moved.insert(static_cast<int>(i));
    return moved;
}

std::vector<float> positions(Effect& e)
{
    std::vector<float> all;
    for (int i = 0; i < e.effect->numParams; ++i) all.push_back(e.effect->getParameter(e.effect, i));
    return all;
}

// The effect's own program changes (its editor's program list, which loads
// through the engine, and a MIDI program change, loaded by the engine's worker
// while the host's audio thread plays on) reach the host at its next call:
// every parameter that moved, with the position it then reads, and the
// display update after them. The host's own program change is not told back.
TEST(VstWrapper, TheEffectsOwnProgramChangesAreToldToTheHost)
{
    Effect e;
    const AmpPrograms programs(e);
    e.call(effSetProgram, 0, programs.first);
    ASSERT_EQ(programs.first, e.call(effGetProgram));
    const std::vector<float> rhythm = positions(e);
    e.call(effEditIdle);

    gCalls.clear();
    e.call(effSetProgram, 0, programs.second);
    ASSERT_EQ(programs.second, e.call(effGetProgram));
    e.call(effEditIdle);
    EXPECT_TRUE(gCalls.empty()) << "the host's own program is what it knows";
    const std::vector<float> lead = positions(e);
    const std::set<int> moved = movedBetween(rhythm, lead);
    EXPECT_EQ((std::set<int>{programs.drive, programs.clean}), moved);

    e.call(effSetProgram, 0, programs.first);
    gCalls.clear();
    ASSERT_TRUE(e.engine()->loadProgram(programs.second));  // as the editor's program list does
    EXPECT_TRUE(gCalls.empty()) << "told at the host's next call";
    e.call(effEditIdle);
    expectToldOf(e, moved, "the editor's program");
    gCalls.clear();
    e.call(effEditIdle);
    EXPECT_TRUE(gCalls.empty()) << "told once";

    e.call(effSetProgram, 0, programs.first);
    gCalls.clear();
    {
        HostAudio audio(e);
        VstMidiEvent change{kVstMidiType, kVstMidiEventByteSize, 0, 1, 0, 0,
                            {char(0xC0), char(programs.second), 0, 0}, 0, 0, 0, 0};
        audio.send(change);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (e.call(effGetProgram) != programs.second && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(programs.second, e.call(effGetProgram));
        e.call(effEditIdle);
        expectToldOf(e, moved, "a MIDI program change");
        EXPECT_EQ(lead, positions(e));
    }
}

// The state a host saves names the program that plays, so that the state
// given to a fresh instance plays it under its number and name; a state of
// before (no name) keeps the program in use, and a state whose program its
// bank no longer holds under that name is none of the bank's programs.
TEST(VstWrapper, AStateNamesTheProgramThatPlays)
{
    Effect e;
    const AmpPrograms programs(e);
    const int bank = e.engine()->getCurrentlySelectedBank();
    e.call(effSetProgram, 0, programs.first);
    e.effect->setParameter(e.effect, programs.drive, 0.6f);  // a knob moved after the program
    const std::vector<uint8_t> state = e.chunk();
    char name[kVstMaxProgNameLen + 1] = {};
    auto programName = [&name](Effect& which) {
        std::memset(name, 0, sizeof name);
        which.call(effGetProgramName, 0, 0, name);
        return std::string(name);
    };
    ASSERT_EQ("Rhythm", programName(e));
    {
        Effect reopened;
        reopened.engine()->selectBank(bank);
        reopened.call(effSetProgram, 0, programs.second);
        ASSERT_EQ(programs.second, reopened.call(effGetProgram));
        EXPECT_EQ(0, reopened.call(effSetChunk, 1, intptr_t(state.size()), const_cast<uint8_t*>(state.data())));
        EXPECT_EQ(programs.first, reopened.call(effGetProgram));
        EXPECT_EQ(programs.first, reopened.engine()->getCurrentlySelectedPreset()) << "the editor names it";
        EXPECT_EQ("Rhythm", programName(reopened));
        EXPECT_FLOAT_EQ(0.6f, reopened.effect->getParameter(reopened.effect, programs.drive));
        EXPECT_EQ(state, reopened.chunk());
    }
    {
        std::vector<uint8_t> older = state;  // as states were saved before: the program fields are zeros
        std::fill(older.begin() + 24, older.begin() + 56, 0);
        std::fill(older.begin() + 60, older.begin() + 72, 0);
        Effect reopened;
        reopened.engine()->selectBank(bank);
        reopened.call(effSetProgram, 0, programs.second);
        EXPECT_EQ(0, reopened.call(effSetChunk, 1, intptr_t(older.size()), older.data()));
        EXPECT_TRUE(reopened.wrapper().chunkTaken());
        EXPECT_EQ(programs.second, reopened.call(effGetProgram)) << "an older state keeps the program in use";
        EXPECT_FLOAT_EQ(0.6f, reopened.effect->getParameter(reopened.effect, programs.drive));
        EXPECT_EQ(1, reopened.engine()->getCurrentModuleNumber());
    }
    // The bank's program renamed since: the state plays as none of its programs.
    Zed_miscNativeAccess* engine = e.engine();
    ASSERT_EQ(programs.first, engine->savePresetToBank(wxT("Tests"), bank, wxT("Rhythm 2"), programs.first));
    {
        Effect reopened;
        reopened.engine()->selectBank(bank);
        reopened.call(effSetProgram, 0, programs.second);
        EXPECT_EQ(0, reopened.call(effSetChunk, 1, intptr_t(state.size()), const_cast<uint8_t*>(state.data())));
        EXPECT_EQ(-1, reopened.engine()->getCurrentlySelectedPreset()) << "no program of the bank is named";
        EXPECT_EQ("Rhythm", programName(reopened));
        EXPECT_FLOAT_EQ(0.6f, reopened.effect->getParameter(reopened.effect, programs.drive));
        const intptr_t answered = reopened.call(effGetProgram);
        EXPECT_TRUE(answered >= 0 && answered < reopened.effect->numPrograms) << "a program a host can name";
    }
}

}  // namespace
