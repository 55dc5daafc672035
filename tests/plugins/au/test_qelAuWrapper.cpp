// The Audio Unit effect behind its entry, with the engine at hand: what a host
// cannot see from outside (no engine, bank presets, MIDI as the engine gets it,
// the rate rule's log) and the layer's own helpers.
#include "plugins/au/qelAuWrapper.h"
#include "plugins/au/qelAuWrapperView.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "tests/support/qvLogLines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using qvtest::LogLines;

// An effect opened through its entry, as a host opens it.
class Opened {
public:
    // The entry goes into the record before the open. A gtest ASSERT returns from its function
    // with a value, which a constructor cannot do, so the open is checked with EXPECT and a
    // failure here does not stop the test's body.
    Opened()
    {
        record.entry = &qelAuWrapperEntry;
        record.description = ComponentDescription{kQelAuEffectType, kQelAuEffectSubtype, kQelAuManufacturer, 0, 0};
        EXPECT_EQ(noErr, qelComponentOpen(&record));
    }
    ~Opened() { qelComponentClose(&record); }
    qelAuWrapper& unit() { return *static_cast<qelAuWrapper*>(record.storage); }
    // Asked anew on each call, so that a test sees null once destroyPlugin has run instead of a
    // pointer kept from before.
    Zed_miscNativeAccess* engine() { return unit().getCurrentEngine(); }
    ComponentInstanceRecord record;
};

TEST(AuWrapper, NamesAreCutOnACharacterBoundaryInsideTheField)
{
    const std::string a50(50, 'a'), a49(49, 'a'), a48(48, 'a'), a60(60, 'a');
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"Power amp drive", "Power amp drive"},
        {a60, std::string(51, 'a')},
        {a50 + "\xC3\xA9", a50},                      // a two-byte letter that would end at byte 52
        {a49 + "\xE2\x82\xAC", a49},                  // a three-byte sign that would end at byte 52
        {a48 + "\xE2\x82\xAC", a48 + "\xE2\x82\xAC"}, // exactly 51 bytes: kept whole
        {a48 + "\xF0\x9F\x8E\xB8", a48},              // four bytes from byte 49
        {"", ""},
    };
    for (const Case& c : cases) {
        // The field holds 51 bytes of text and a closing zero. It starts out full of 'x', so a
        // tail left unwritten cannot pass for zeros.
        char field[52];
        std::memset(field, 'x', sizeof field);
        qelCopyUtf8Field(field, sizeof field, c.in.c_str());
        EXPECT_EQ(c.out, std::string(field)) << c.in;
        EXPECT_EQ(0, field[51]);
        // The whole rest of the field is cleared, not just the byte after the text: the 50-letter
        // result leaves bytes 50 and 51 zero, and the empty name leaves all 52 zero.
        for (size_t i = c.out.size(); i < sizeof field; ++i) EXPECT_EQ(0, field[i]);
    }
}

TEST(AuWrapper, WithoutAnEngineTheUnitAnswersUninitialised)
{
    Opened effect;
    qelAuWrapper& unit = effect.unit();
    const AUChannelInfo* table = nullptr;
    // A null table asks only for the number of entries; the answer is the same 2 as when the table
    // is handed out.
    EXPECT_EQ(2u, unit.SupportedNumChannels(nullptr));
    EXPECT_EQ(2u, unit.SupportedNumChannels(&table));
    ASSERT_NE(nullptr, table);

    LogLines log;
    unit.destroyPlugin();
    ASSERT_EQ(nullptr, effect.engine());
    EXPECT_EQ(0u, unit.SupportedNumChannels(&table));
    AudioUnitParameterInfo info{};
    EXPECT_EQ(kAudioUnitErr_Uninitialized, unit.GetParameterInfo(kAudioUnitScope_Global, 0, info));
    // A marker address that is only compared, never read through. It shows that the refused
    // GetPresets leaves the caller's pointer as it was, which a null start value could not tell
    // from a pointer being cleared.
    auto* untouched = reinterpret_cast<qelAuArray*>(0x10);
    qelAuArray* presets = untouched;
    EXPECT_EQ(kAudioUnitErr_Uninitialized, unit.GetPresets(&presets));
    EXPECT_EQ(untouched, presets);
    // With no place for an answer, the call succeeds even without an engine, unlike the call above
    // that wants the array.
    EXPECT_EQ(noErr, unit.GetPresets(nullptr));
    auto* name = new qelAuString("x");
    auto* preset = new qelAuPreset(0, name);
    EXPECT_EQ(kAudioUnitErr_Uninitialized, unit.NewFactoryPresetSet(*preset));
    preset->release();
    name->release();
    // Reset counts the missing engine as no error; the single log line is the only trace.
    EXPECT_EQ(noErr, unit.Reset(kAudioUnitScope_Global, 0));
    EXPECT_EQ(1, log.count("qelAuWrapper::Reset called but we have no m_pPlugin yet! Was Initialize called?"));
    // Parameters fall back to the base's own storage.
    EXPECT_EQ(noErr, AudioUnitSetParameter(&effect.record, 3, kAudioUnitScope_Global, 0, 2.5f, 0));
    // Starts at a value other than the one set, so 2.5 can only come from the unit. It is also
    // above 1, so the fallback storage does not hold values to 0 to 1.
    float value = 0.0f;
    EXPECT_EQ(noErr, AudioUnitGetParameter(&effect.record, 3, kAudioUnitScope_Global, 0, &value));
    EXPECT_EQ(2.5f, value);
}

TEST(AuWrapper, ResetRepreparesOnlyBeyondOneHertz)
{
    Opened effect;
    // The odd start rate puts the first steps on both sides of it: 44100.0 is 0.9 below and
    // 44101.5 is 0.6 above, so both leave the engine alone, while 44102.0 is 1.1 above and is
    // taken over.
    effect.engine()->setExternalSampleRate(44100.9f);
    LogLines log;
    struct Step {
        double hostRate;
        float engineRateAfter;
        // A running total, since the log is not emptied between steps: the second 44102.0 still
        // expects 1 because the rates now agree, and 48000 brings it to 2.
        int repreparations;
    } steps[] = {{44100.0, 44100.9f, 0}, {44101.5, 44100.9f, 0}, {44102.0, 44102.0f, 1}, {44102.0, 44102.0f, 1},
                 {48000.0, 48000.0f, 2}};
    for (const Step& s : steps) {
        const AudioStreamFormat format{s.hostRate, 2, 0};
        // The host's rate has to be in place before the Reset below, which compares it with the
        // engine's.
        ASSERT_EQ(noErr, AudioUnitSetProperty(&effect.record, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                                              0, &format, sizeof format));
        EXPECT_EQ(noErr, AudioUnitReset(&effect.record, kAudioUnitScope_Global, 0));
        EXPECT_EQ(s.engineRateAfter, effect.engine()->getExternalSampleRate()) << s.hostRate;
        EXPECT_EQ(s.repreparations, log.count("Samplerate differs, repreparing core.")) << s.hostRate;
    }
}

TEST(AuWrapper, MidiReachesTheEngineWithoutItsChannel)
{
    Opened effect;
    LogLines log;
    // The low four bits of the status are the channel and are dropped: 0xB9 becomes 0xB0, which is
    // 176, and 0x93 becomes 0x90, which is 144. The last argument, the frame offset 64, does not
    // show in the logged message.
    EXPECT_EQ(noErr, MusicDeviceMIDIEvent(&effect.record, 0xB9, 7, 100, 64));
    EXPECT_EQ(noErr, MusicDeviceMIDIEvent(&effect.record, 0x93, 60, 1, 0));
    EXPECT_EQ(1, log.count("Incoming Midi message: Status: 176, A: 7, B: 100"));
    EXPECT_EQ(1, log.count("Incoming Midi message: Status: 144, A: 60, B: 1"));
}

TEST(AuWrapper, AMidiProgramChangeSelectsTheProgramWithoutAView)
{
    Opened effect;
    Zed_miscNativeAccess* engine = effect.engine();
    const int bank = engine->newBank();
    ASSERT_GE(bank, 0);
    // Saved while the chain is still empty; the amp goes in afterwards, so program 0 has no
    // modules and program 1 has one. The module count at the end can then prove that program 0 was
    // really loaded.
    ASSERT_EQ(0, engine->savePresetToBank(wxT("Mine"), bank, wxT("Empty"), 0));
    engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
    ASSERT_EQ(1, engine->savePresetToBank(wxT("Mine"), bank, wxT("Amp"), 1));
    // The later change to program 0 must start from another program, or it would prove nothing.
    ASSERT_EQ(1, engine->getCurrentProgram());
    // The host listens to the present preset, then selects program 1 itself.
    struct Heard {
        // Atomic because the notification comes from another thread while the test's thread polls
        // the count.
        std::atomic<int> changes{0};
        std::atomic<bool> lastOnRenderThread{false};
        // Taken where the object is made, on the test's thread, which is also the one that renders
        // and sends the MIDI event below.
        std::thread::id renderThread = std::this_thread::get_id();
        static void listen(void* self, ComponentInstance, AudioUnitPropertyID id, AudioUnitScope scope,
                           AudioUnitElement element)
        {
            auto* heard = static_cast<Heard*>(self);
            if (id != kAudioUnitProperty_PresentPreset || scope != kAudioUnitScope_Global || element != 0) return;
            // Stored before the count goes up, so that a reader who sees the new count also sees
            // the thread flag that belongs to it.
            heard->lastOnRenderThread.store(std::this_thread::get_id() == heard->renderThread);
            heard->changes.fetch_add(1);
        }
    } heard;
    ASSERT_EQ(noErr,
              AudioUnitAddPropertyListener(&effect.record, kAudioUnitProperty_PresentPreset, &Heard::listen, &heard));
    auto present = [&] {
        qelAuPreset* preset = nullptr;
        uint32_t size = sizeof preset;
        EXPECT_EQ(noErr, AudioUnitGetProperty(&effect.record, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                              0, &preset, &size));
        // Number and text are copied out first, because the getter hands over a reference and the
        // release may destroy the preset.
        std::pair<int, std::string> answer{preset->presetNumber, preset->name->text};
        preset->release();
        return answer;
    };
    auto* name = new qelAuString("Amp");
    auto* chosen = new qelAuPreset(1, name);
    // The preset keeps its own reference to the name, so the creator's can go at once.
    name->release();
    EXPECT_EQ(noErr, AudioUnitSetProperty(&effect.record, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                                          &chosen, sizeof chosen));
    chosen->release();
    EXPECT_EQ(present(), (std::pair<int, std::string>{1, "Amp"}));
    // Selecting program 1 may already have been heard, so the program change is counted from here.
    const int heardBefore = heard.changes.load();
    // The render thread's block, then the program change on that thread.
    float l[64] = {}, r[64] = {};
    // The same buffers serve as input and output, so each block is processed in place.
    float* channels[2] = {l, r};
    auto render = [&] { engine->processReplacing32bit(channels, channels, 64); };
    render();
    // 0xC5 is a program change on channel 5, and the first data byte, 0, is the program wanted.
    EXPECT_EQ(noErr, MusicDeviceMIDIEvent(&effect.record, 0xC5, 0, 0, 0));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Blocks go on while the change is awaited, as in a running host. The time limit turns a lost
    // notification into failed checks below instead of a test that hangs.
    while (heard.changes.load() == heardBefore && std::chrono::steady_clock::now() < giveUp) {
        render();
        std::this_thread::yield();
    }
    EXPECT_EQ(0, engine->getCurrentProgram());
    EXPECT_EQ(0, engine->getCurrentModuleNumber());
    // The present preset names the program the engine now plays, and the host
    // heard of the change from a thread other than the render thread.
    EXPECT_EQ(heardBefore + 1, heard.changes.load());
    EXPECT_FALSE(heard.lastOnRenderThread.load());
    EXPECT_EQ(present(), (std::pair<int, std::string>{0, "Empty"}));
    // Heard is declared after the effect and so is destroyed before it; removed here, the listener
    // cannot be called with a dead object.
    EXPECT_EQ(noErr,
              AudioUnitRemovePropertyListener(&effect.record, kAudioUnitProperty_PresentPreset, &Heard::listen, &heard));
}

TEST(AuWrapper, FactoryPresetsAreTheCurrentBanksPrograms)
{
    Opened effect;
    Zed_miscNativeAccess* engine = effect.engine();
    const int bank = engine->newBank();
    ASSERT_GE(bank, 0);
    ASSERT_EQ(0, engine->savePresetToBank(wxT("Mine"), bank, wxT("Clean"), 0));
    // The last letter is two bytes in UTF-8, and the preset's name must come back with the same
    // bytes.
    ASSERT_EQ(1, engine->savePresetToBank(wxT("Mine"), bank, wxString::FromUTF8("Lead \xC3\xBC"), 1));
    ASSERT_TRUE(engine->selectBank(bank));

    qelAuArray* presets = nullptr;
    uint32_t size = sizeof presets;
    ASSERT_EQ(noErr, AudioUnitGetProperty(&effect.record, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0,
                                          &presets, &size));
    ASSERT_NE(nullptr, presets);
    ASSERT_EQ(2u, presets->count());
    const char* names[] = {"Clean", "Lead \xC3\xBC"};
    for (size_t i = 0; i < 2; ++i) {
        // The array hands out plain objects, so the kind is checked before the cast that relies on
        // it.
        ASSERT_EQ(qelAuObject::Preset, presets->at(i)->kind());
        const auto* p = static_cast<const qelAuPreset*>(presets->at(i));
        EXPECT_EQ(static_cast<int32_t>(i), p->presetNumber);
        EXPECT_EQ(names[i], p->name->text);
        EXPECT_EQ(1, p->retainCount()) << "the array holds the only reference";
    }
    // Choosing a preset loads that program of the bank.
    auto* chosen = presets->at(1);
    // The chosen preset is borrowed from the array without a reference of its own, so the array is
    // released only after this call.
    EXPECT_EQ(noErr, AudioUnitSetProperty(&effect.record, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                                          &chosen, sizeof chosen));
    EXPECT_EQ(1, engine->getCurrentProgram());
    presets->release();
}

TEST(AuWrapper, GesturesGoToTheAnnouncedViewOnly)
{
    Opened effect;
    struct Events {
        std::vector<int32_t> kinds;
        static void listen(void* self, const AudioUnitParameter*, int32_t event, float)
        {
            static_cast<Events*>(self)->kinds.push_back(event);
        }
    } events;
    ASSERT_EQ(noErr, AudioUnitAddParameterListener(&effect.record, &Events::listen, &events));
    qelAuWrapper& unit = effect.unit();
    // With no view announced, neither end of the gesture reaches the listener.
    unit.OnSendAutomationToHostBegin(3);
    unit.OnSendAutomationToHostEnd(3);
    EXPECT_TRUE(events.kinds.empty());

    ComponentInstanceRecord viewRecord;
    qelAuWrapperView view(&viewRecord);
    qelAuWrapperView* announced = &view;
    // The property's value is the view's address itself, so what is passed is a pointer to that
    // pointer, with the pointer's size.
    ASSERT_EQ(noErr, AudioUnitSetProperty(&effect.record, qlsViewObjectPropertyID, kAudioUnitScope_Global, 0,
                                          &announced, sizeof announced));
    EXPECT_EQ(&view, unit.announcedView());
    unit.OnSendAutomationToHostBegin(3);
    unit.OnSendAutomationToHost(3, 2, 0, 10);
    unit.OnSendAutomationToHostEnd(3);
    const std::vector<int32_t> expected = {kAudioUnitEvent_BeginParameterChangeGesture,
                                           kAudioUnitEvent_ParameterValueChange,
                                           kAudioUnitEvent_EndParameterChangeGesture};
    EXPECT_EQ(expected, events.kinds);
    // Announcing null withdraws the view. The view is declared after the effect and dies first, so
    // the unit must not go on holding its address.
    announced = nullptr;
    ASSERT_EQ(noErr, AudioUnitSetProperty(&effect.record, qlsViewObjectPropertyID, kAudioUnitScope_Global, 0,
                                          &announced, sizeof announced));
    EXPECT_EQ(nullptr, unit.announcedView());
}

TEST(AuWrapper, WithoutADisplayTheViewRefusesToBuildTheEditor)
{
    Opened effect;
    ComponentInstanceRecord viewRecord;
    viewRecord.entry = &qelAuWrapperViewEntry;
    ASSERT_EQ(noErr, qelComponentOpen(&viewRecord));
    EXPECT_EQ(kAudioUnitErr_CannotDoInCurrentContext, AudioUnitViewCreate(&viewRecord, &effect.record, 42, 0, 0));
    // A refused create leaves no view announced to the effect, and the view component can still be
    // closed normally.
    EXPECT_EQ(nullptr, effect.unit().announcedView());
    EXPECT_EQ(noErr, qelComponentClose(&viewRecord));
}

// The present preset changes when the host selects one and when it restores a
// state; only that property's listeners hear of it, until they are removed.
TEST(AuLayer, PropertyListenersHearTheirPropertyUntilRemoved)
{
    Opened effect;
    struct Count {
        AudioUnitPropertyID id;
        int calls = 0;
        static void listen(void* self, ComponentInstance, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
        {
            auto* count = static_cast<Count*>(self);
            if (id == count->id) ++count->calls;
        }
    } preset{kAudioUnitProperty_PresentPreset}, rate{kAudioUnitProperty_SampleRate};
    // The loop runs over pointers, so each listener is given the counter that the checks read, not
    // a copy of it.
    for (Count* c : {&preset, &rate})
        ASSERT_EQ(noErr, AudioUnitAddPropertyListener(&effect.record, c->id, &Count::listen, c));
    EXPECT_EQ(paramErr, AudioUnitAddPropertyListener(&effect.record, kAudioUnitProperty_PresentPreset, nullptr, nullptr));
    auto* name = new qelAuString("Mine");
    // Negative numbers are the host's own presets in the Audio Unit convention, so this one names
    // no program of a bank.
    auto* mine = new qelAuPreset(-1, name);
    name->release();
    auto select = [&] {
        return AudioUnitSetProperty(&effect.record, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &mine,
                                    sizeof mine);
    };
    EXPECT_EQ(noErr, select());
    EXPECT_EQ(1, preset.calls);
    qelAuDictionary* state = nullptr;
    uint32_t size = sizeof state;
    ASSERT_EQ(noErr,
              AudioUnitGetProperty(&effect.record, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size));
    // Restoring the state just read also sets the present preset, which makes the second call
    // after the one from select.
    EXPECT_EQ(noErr,
              AudioUnitSetProperty(&effect.record, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, size));
    state->release();
    EXPECT_EQ(2, preset.calls);
    EXPECT_EQ(noErr,
              AudioUnitRemovePropertyListener(&effect.record, kAudioUnitProperty_PresentPreset, &Count::listen, &preset));
    EXPECT_EQ(noErr, select());
    EXPECT_EQ(2, preset.calls);
    // This listener stayed registered throughout, so its zero shows that preset changes are not
    // passed to listeners of other properties.
    EXPECT_EQ(0, rate.calls);
    mine->release();
}

TEST(AuLayer, ThrownThingsBecomeStatusCodes)
{
    auto statusOf = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            // Called inside the handler, since only there is an exception current for it to
            // inspect.
            return qelAuStatusOfCurrentException();
        }
        // Reached only if nothing was thrown, with a status that none of the cases expects. The
        // cast gives both returns one type, which the lambda's deduced return type requires.
        return OSStatus(12345);
    };
    EXPECT_EQ(-108, statusOf([] { throw std::bad_alloc(); }));
    EXPECT_EQ(-10875, statusOf([] { throw int32_t(-10875); }));
    // A case of its own because handlers match by type without converting numbers: one for int32_t
    // would not catch an int16_t.
    EXPECT_EQ(-50, statusOf([] { throw int16_t(-50); }));
    EXPECT_EQ(-1, statusOf([] { throw std::runtime_error("x"); }));
}

TEST(AuLayer, DamagedFlatStateIsRefusedWhole)
{
    auto* state = new qelAuDictionary;
    auto* blob = new qelAuData("TQ2a....", 8);
    auto* number = new qelAuNumber(-7);
    auto* list = new qelAuArray;
    list->append(number);
    state->set("qelAuWrapperPreset", blob);
    // The same number sits in the dictionary and in the list. Each container keeps its own
    // reference, so the creator's can be dropped before flattening.
    state->set("n", number);
    state->set("list", list);
    blob->release();
    number->release();
    list->release();
    const std::vector<uint8_t> bytes = qelAuFlatten(state);
    state->release();

    qelAuObject* whole = qelAuUnflatten(bytes.data(), bytes.size());
    ASSERT_NE(nullptr, whole);
    // Flattening the rebuilt object must give the very same bytes, so the round trip loses nothing
    // and keeps the order of the entries.
    EXPECT_EQ(bytes, qelAuFlatten(whole));
    whole->release();
    // Each shorter length, from 0 to one byte missing, must give null and never a part of the
    // state.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_EQ(nullptr, qelAuUnflatten(bytes.data(), cut)) << "cut at " << cut;
    std::vector<uint8_t> trailing = bytes;
    // One byte too many is refused as well: the object has to use up the input exactly.
    trailing.push_back(0);
    EXPECT_EQ(nullptr, qelAuUnflatten(trailing.data(), trailing.size()));
    // Deep nesting and absurd counts are refused without exhausting anything.
    std::vector<uint8_t> deep;
    // Five bytes a level: the kind, then a count of 1 with its low byte first. That makes 10000
    // arrays, each inside the one before, in 50000 bytes.
    for (int i = 0; i < 10000; ++i) deep.insert(deep.end(), {qelAuObject::Array, 1, 0, 0, 0});
    EXPECT_EQ(nullptr, qelAuUnflatten(deep.data(), deep.size()));
    // The count reads 0x7FFFFFFF, over two thousand million entries, while no byte follows it;
    // storage reserved on the count's word alone would be enormous.
    const std::vector<uint8_t> huge = {qelAuObject::Dictionary, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(nullptr, qelAuUnflatten(huge.data(), huge.size()));
}

}  // namespace
