// MIDI input through a fake PortMidi that keeps the library's return conventions,
// and the MIDI-map dialog learning from it.
#include "primitives/qelAudioPlugin/gui/autoParamMidiMap.h"
#include "primitives/qelPref/qelPref.h"
#include "product/engine/QvKxNative.h"
#include "standalone/Mididevices.h"
#include "standalone/mainFrame.h"
#include "tests/standalone/qvFakePortMidi.h"
#include "tests/standalone/qvLiveSupport.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvWindowShot.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Records what reaches the engine.
class MidiRecordingWrapper : public qelFormatWrapperLive {
public:
    // The override does not call the base class, so the bytes end here and no engine acts on them.
    void processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2) override
    {
        // The bytes widen to int, so they compare directly with make_tuple(0xB0, 7, 100) and a
        // failure prints numbers instead of characters.
        received.emplace_back(status, data1, data2);
    }
    // Only ever appended to: an index is the place in arrival order, and the tests wait on the
    // size.
    std::vector<std::tuple<int, int, int>> received;
};

// Live MIDI input on a real frame, with PortMidi replaced by the fake. The frame holds pointers to
// wrapper and store, so TearDown destroys it while both members still exist.
class LiveMidi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake is one global for all tests: without this reset, counters, queued events and
        // forced errors of the previous test would carry over.
        qvtest::g_fakePm = qvtest::FakePm();
        // A device's id is its position here: 0 can only send, 1 is Keys and 2 is Pads. The stored
        // setting and the devices dialog use these ids, not the position among the inputs.
        qvtest::g_fakePm.devices = {PmDeviceInfo{1, "ALSA", "Out only", 0, 1, 0},
                                    PmDeviceInfo{1, "ALSA", "Keys", 1, 0, 0}, PmDeviceInfo{1, "ALSA", "Pads", 1, 0, 0}};
        qvtest::g_fakePm.defaultInput = 1;
        // Installed before the frame is made, so that whatever the frame asks of PortMidi goes to
        // the fake.
        qelSetPortMidiCalls(&qvtest::kFakePortMidi);
        qvtest::clearMessages();
        frame = new mainFrame(wxT("Quovane LUX"), &wrapper, &store);
    }
    void TearDown() override
    {
        // The frame goes first, while the fake is still installed, so that closing its stream also
        // ends up in the fake.
        qvtest::destroyAndWait(frame);
        qelSetPortMidiCalls(nullptr);
    }
    MidiRecordingWrapper wrapper;
    qelPref store;
    // TearDown destroys the frame through this pointer. A test in which the frame goes by itself
    // must set it to nullptr.
    mainFrame* frame = nullptr;
};

}  // namespace

TEST_F(LiveMidi, MessagesOfOneTickReachTheEngineInArrivalOrder)
{
    ASSERT_TRUE(frame->prepareMidiSubSystem());
    EXPECT_EQ(frame->getMidiDevice(), 1);  // PortMidi's default without a stored device
    ASSERT_TRUE(frame->startMidi());
    EXPECT_EQ(qvtest::g_fakePm.opened, 1);
    // Starting again with the stream already open answers true. The single close counted at the
    // end shows that this did not close and reopen the device.
    EXPECT_TRUE(frame->startMidi());
    // All three are queued before any event is pumped, so no tick can fall between them. Program
    // change (0xC0) has one data byte; the second arrives as 0.
    qvtest::g_fakePm.waiting = {qvtest::pmEvent(0xB0, 7, 100), qvtest::pmEvent(0x90, 60, 64),
                                qvtest::pmEvent(0xC0, 5, 0)};
    ASSERT_TRUE(qvtest::pumpUntil([&] { return wrapper.received.size() == 3; }, 5000));
    EXPECT_EQ(wrapper.received[0], std::make_tuple(0xB0, 7, 100));
    EXPECT_EQ(wrapper.received[1], std::make_tuple(0x90, 60, 64));
    EXPECT_EQ(wrapper.received[2], std::make_tuple(0xC0, 5, 0));
    EXPECT_TRUE(frame->stopMidi());
    // With the stream already closed there is nothing to stop, and the answer is false.
    EXPECT_FALSE(frame->stopMidi());
    EXPECT_EQ(qvtest::g_fakePm.closes, 1);
}

// A device error or an empty read ends the tick: the poll never spins.
TEST_F(LiveMidi, ErrorsEndTheTick)
{
    frame->prepareMidiSubSystem();
    ASSERT_TRUE(frame->startMidi());
    // These two stay queued through both kinds of failure. The last line of the test waits for
    // both, which shows that a tick ended early loses no message.
    qvtest::g_fakePm.waiting = {qvtest::pmEvent(0xB0, 1, 1), qvtest::pmEvent(0xB0, 2, 2)};
    qvtest::g_fakePm.pollError = pmHostError;
    // The first tick, however late a busy machine runs it; then 300 ms of ticks
    // (20 ms apart, never closer) poll once each.
    ASSERT_TRUE(qvtest::pumpUntil([] { return qvtest::g_fakePm.polls > 0; }, 120000));
    const int pollsBefore = qvtest::g_fakePm.polls;
    qvtest::pumpFor(300);
    EXPECT_TRUE(wrapper.received.empty());
    // 300 ms at 20 ms a tick is about 15 polls. A loop that went on polling after the error would
    // pass 40 at once.
    EXPECT_LT(qvtest::g_fakePm.polls - pollsBefore, 40);
    qvtest::g_fakePm.pollError = pmNoError;
    // The other way to spin: the poll no longer fails, but the read brings nothing and the queue
    // never gets shorter. Reads are counted this time, with the same limit.
    qvtest::g_fakePm.readYieldsNothing = true;
    const int readsBefore = qvtest::g_fakePm.reads;
    qvtest::pumpFor(300);
    EXPECT_LT(qvtest::g_fakePm.reads - readsBefore, 40);
    qvtest::g_fakePm.readYieldsNothing = false;
    ASSERT_TRUE(qvtest::pumpUntil([&] { return wrapper.received.size() == 2; }, 5000));
}

TEST_F(LiveMidi, DeviceThatFailsToOpenIsReported)
{
    // The stored id 2 wins over PortMidi's default of 1, which is why the message below must name
    // Pads and not Keys. It has to be stored before the subsystem is prepared.
    store.setInt("midi device in", 2);
    qvtest::g_fakePm.openAnswer = pmInvalidDeviceId;
    frame->prepareMidiSubSystem();
    EXPECT_FALSE(frame->startMidi());
    EXPECT_EQ(frame->getMidiStream(), nullptr);
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].style, 516);
    EXPECT_EQ(qvtest::messages()[0].text,
              "Could not open MIDI device Pads.\nError code " + std::to_string(static_cast<int>(pmInvalidDeviceId)));
}

TEST_F(LiveMidi, NoInputDeviceDisablesMidi)
{
    // The default input still says 1, an id past the end of this one-device list. The frame must
    // settle on -1 all the same.
    qvtest::g_fakePm.devices = {PmDeviceInfo{1, "ALSA", "Out only", 0, 1, 0}};
    frame->prepareMidiSubSystem();
    EXPECT_EQ(frame->getMidiDevice(), -1);
    EXPECT_FALSE(frame->startMidi());
    // Having no input is a normal state and stays silent, unlike a device that is there and fails
    // to open.
    EXPECT_TRUE(qvtest::messages().empty());
}

// Without an input device nothing can be learned: the map says so instead of waiting.
TEST_F(LiveMidi, TheMapSaysWhenThereIsNoInputDevice)
{
    // The dialog needs an engine whose parameters it can map, so the test brings its own beside
    // the recording wrapper that the frame holds.
    qvtest::LiveEngine engine;
    engine.wrapper.getCurrentEngine()->setNullPreset();
    // Each call makes a new dialog, because the text is read right after setPlugin. The label is
    // copied out before Destroy.
    const auto statusAfterSelecting = [&] {
        auto* dialog = new autoParamMidiMap(frame, 10000, wxT("MIDI map"), wxDefaultPosition, wxSize(512, 300),
                                            wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        dialog->setPlugin(engine.wrapper.getCurrentEngine(), -1, 28);  // single-parameter learning starts at once
        const wxString text = dialog->statusText->GetLabel();
        // The control must be at least as wide as its text, or the message would be cut on screen.
        EXPECT_GE(dialog->statusText->GetSize().x, dialog->statusText->GetTextExtent(text).x) << text;
        dialog->Destroy();
        return text;
    };
    qvtest::g_fakePm.devices = {PmDeviceInfo{1, "ALSA", "Out only", 0, 1, 0}};
    frame->prepareMidiSubSystem();
    EXPECT_FALSE(frame->startMidi());
    EXPECT_EQ(statusAfterSelecting(), "No MIDI input device: choose one in File > MIDI devices");
    // The subsystem is shut down before the device list changes, so that the next prepare starts
    // from the new list.
    frame->unprepareMidiSubSystem();

    qvtest::g_fakePm.devices = {PmDeviceInfo{1, "ALSA", "Keys", 1, 0, 0}};
    // Keys is now the only device and its id has moved from 1 to 0, so the default and the stored
    // id both follow.
    qvtest::g_fakePm.defaultInput = 0;
    store.setInt("midi device in", 0);
    frame->prepareMidiSubSystem();
    ASSERT_TRUE(frame->startMidi());
    EXPECT_EQ(statusAfterSelecting(), "Waiting for MIDI event...");
    frame->stopMidi();
    // The device is still listed and only its stream is closed. The text therefore depends on
    // running input, not on a device being present.
    EXPECT_EQ(statusAfterSelecting(), "No MIDI input device: choose one in File > MIDI devices");
}

TEST_F(LiveMidi, DevicesDialogListsInputsAndWritesTheChoice)
{
    // This is a device id, not a list row. The output-only device is left out, so row 0 is id 1
    // and row 1 is id 2; hence the selection of 1 expected below.
    int selected = 2;
    auto* dialog = new Mididevices(frame, 10000, wxT("MIDI devices"), wxDefaultPosition, wxSize(300, -1));
    // The dialog keeps the pointer and writes the choice through it, so the variable has to
    // outlive the dialog's use.
    dialog->setup(&selected);
    ASSERT_EQ(dialog->devices->GetCount(), 2u);
    EXPECT_EQ(dialog->devices->GetString(0), "Keys");
    EXPECT_EQ(dialog->devices->GetSelection(), 1);
    dialog->Show();
    EXPECT_TRUE(qvtest::saveScreenshot(dialog, "live_midi_devices.png"));
    // SetSelection sends no event, so the handler is called by hand. Row 0 must be turned back
    // into id 1, not written as 0.
    dialog->devices->SetSelection(0);
    wxCommandEvent choice(wxEVT_CHOICE, 10002);
    dialog->OnSInputDevicesSelected(choice);
    EXPECT_EQ(selected, 1);
    dialog->Destroy();
    int none = -1;
    Mididevices empty(frame, 10000, wxT("MIDI devices"));
    // The devices vanish after the dialog is built and before setup, so the empty result shows
    // that setup is what reads the list. The caller's -1 must stay untouched.
    qvtest::g_fakePm.devices.clear();
    empty.setup(&none);
    EXPECT_EQ(empty.devices->GetCount(), 0u);
    EXPECT_EQ(none, -1);
    // No input: the text says so where the list would be.
    EXPECT_FALSE(empty.devices->IsShown());
    ASSERT_TRUE(empty.noDevices->IsShown());
    EXPECT_EQ(empty.noDevices->GetLabel(), "No midi input devices.");
    EXPECT_GE(empty.GetClientSize().x, 250);
}

// Exit (as SIGTERM and Ctrl-C ask for it) while the frame's own handler sits in the
// devices dialog's modal loop: the loop ends first, then the frame goes, nothing
// is destroyed under a running loop and MIDI is not reopened.
TEST_F(LiveMidi, ExitWhileTheDevicesDialogIsOpenEndsTheDialogFirst)
{
    frame->Show();
    bool asked = false;
    wxTimer watch;
    // ProcessWindowEvent below does not return while the dialog is open, so the exit request has
    // to come from a timer that fires inside the modal loop.
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<Mididevices*>(w); dialog != nullptr && dialog->IsModal() && !asked) {
                // The timer repeats every 100 ms; the flag keeps the request to a single one.
                asked = true;
                frame->requestExit();
            }
    });
    watch.Start(100);
    wxCommandEvent command(wxEVT_MENU, XRCID("IDS_MIDI_DEVICES"));
    // Returns only once the dialog's loop has ended. The frame is then closing but still exists,
    // so it can be queried; its deletion comes with later events.
    frame->ProcessWindowEvent(command);
    watch.Stop();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(frame->isClosing());
    EXPECT_EQ(frame->getMidiStream(), nullptr);
    // From here on the pointer is only compared with the list of windows and never followed, since
    // the frame may be deleted during the pumping.
    mainFrame* closing = frame;
    EXPECT_TRUE(qvtest::pumpUntil([closing] { return wxTopLevelWindows.Find(closing) == nullptr; }, 5000));
    // The frame has destroyed itself; TearDown must not do it a second time.
    frame = nullptr;
}

// The map dialog against a real engine, without the main frame: tests hand messages to the dialog
// or to the wrapper directly.
class MidiMap : public ::testing::Test {
protected:
    Zed_miscNativeAccess& core() { return *engine.wrapper.getCurrentEngine(); }
    // Gives the index in the engine's parameter list, or -1 when there is no such entry. That
    // equals a dialog row only while the dialog hides no entry before it; otherwise entryOfRow
    // translates. Module -1 is the chain header.
    int rowOf(int module, int param)
    {
        const auto& list = core().getAutoParamList();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].moduleIndex == module && list[i].paramId == param) return static_cast<int>(i);
        return -1;
    }
    // Calls the selection handler with a hand-made event; the list control's own highlight does
    // not change.
    void select(autoParamMidiMap* dialog, int row)
    {
        wxListEvent selected(wxEVT_LIST_ITEM_SELECTED, 10001);
        selected.m_itemIndex = row;
        dialog->OnListctrlSelected(selected);
    }
    qvtest::LiveEngine engine;
};

TEST_F(MidiMap, WholeListLearnsOneRowAtATime)
{
    core().setNullPreset();
    core().insertModuleLast(core().findFirstFromStock("amp_harlundBasalt"));
    auto* owner = new wxFrame(nullptr, wxID_ANY, wxT("owner"), wxPoint(0, 0), wxSize(700, 500));
    owner->Show();
    auto* dialog = new autoParamMidiMap(owner, 10000, wxT("MIDI map"), wxDefaultPosition, wxSize(512, 300),
                                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // Parameter -1 asks for the whole list, where a row must be selected before anything is
    // learned. A real id starts learning that one parameter.
    dialog->setPlugin(&core(), -1, -1);
    wxListCtrl* list = dialog->list;
    ASSERT_EQ(list->GetColumnCount(), 4);
    ASSERT_GE(list->GetItemCount(), 3);
    const int header = rowOf(-1, 28);
    ASSERT_GE(header, 0);
    EXPECT_EQ(list->GetItemText(header, 0), "-1");
    EXPECT_EQ(list->GetItemText(header, 1), "Chain header");
    EXPECT_EQ(list->GetItemBackgroundColour(0), wxColour(248, 248, 248));
    EXPECT_EQ(list->GetItemBackgroundColour(1), wxColour(255, 255, 255));
    EXPECT_EQ(dialog->processMidiMessage(0xB0, 7, 1), 0);  // nothing selected: refused

    // CC 7 on channel 1 and on channel 3 both learn status 176, data 7.
    const int rows[2] = {0, 1};
    // The low four bits of the status are the channel: 0xB2 is channel 3, and without them it is
    // 0xB0, which is 176.
    const unsigned char statuses[2] = {0xB0, 0xB2};
    for (int k = 0; k < 2; ++k) {
        select(dialog, rows[k]);
        EXPECT_TRUE(dialog->isWaiting());
        // 1 means the message was taken. Its value, 99, is not part of the mapping; only the
        // status and the first data byte are kept.
        EXPECT_EQ(dialog->processMidiMessage(statuses[k], 7, 99), 1);
        EXPECT_EQ(dialog->processMidiMessage(0x90, 60, 1), 0);  // the second quick message is refused
        // The row is released a little later, through the event loop. Selecting the next row
        // before that would run into the refusal seen just above.
        ASSERT_TRUE(qvtest::pumpUntil([&] { return dialog->getSelectedRow() == -1; }, 3000));
        EXPECT_EQ(list->GetItemText(rows[k], 3), "CC (7)");
        int status = 0, data = 0;
        core().getAutoParamMidiMap(rows[k], status, data);
        EXPECT_EQ(status, 176);
        EXPECT_EQ(data, 7);
    }
    EXPECT_EQ(dialog->statusText->GetLabel(), "Please select parameter from list...");
    EXPECT_FALSE(dialog->clearButton->IsEnabled());

    // A note-off on key 60.
    select(dialog, 2);
    // 0x80 is 128, a status without a name of its own, so the cell shows the plain numbers.
    dialog->processMidiMessage(0x80, 60, 0);
    ASSERT_TRUE(qvtest::pumpUntil([&] { return dialog->getSelectedRow() == -1; }, 3000));
    EXPECT_EQ(list->GetItemText(2, 3), "Status=128 (ByteA=60)");
    dialog->Show();
    EXPECT_TRUE(qvtest::saveScreenshot(dialog, "live_midi_map.png"));
    // Nothing is cut: every column as wide as its widest cell, the status text as its longest text.
    for (int c = 0; c < list->GetColumnCount(); ++c)
        for (int i = 0; i < list->GetItemCount(); ++i)
            EXPECT_GE(list->GetColumnWidth(c), list->GetTextExtent(list->GetItemText(i, c)).x) << c << " " << i;
    for (const char* text : {"Please select parameter from list...", "Waiting for MIDI event..."})
        EXPECT_GE(dialog->statusText->GetSize().x, dialog->statusText->GetTextExtent(text).x) << text;

    // Clear: the row keeps its place without a mapping.
    select(dialog, 0);
    wxCommandEvent clear(wxEVT_BUTTON, 10003);
    dialog->OnButton1Click(clear);
    EXPECT_EQ(list->GetItemText(0, 3), "");
    // Starting from 0 makes the -1 below proof that the call wrote it: -1 is the status of an
    // entry without a mapping.
    int status = 0, data = 0;
    core().getAutoParamMidiMap(0, status, data);
    EXPECT_EQ(status, -1);
    dialog->Destroy();
    owner->Destroy();
}

// A pedal answers some ids twice (an id without a name beside its named synonym):
// the list shows each control once, by name; a nameless id shows only with a mapping.
TEST_F(MidiMap, EveryListedRowHasAName)
{
    core().setNullPreset();
    core().insertModuleLast(core().findFirstFromStock("ped_screamer"));
    auto* owner = new wxFrame(nullptr, wxID_ANY, wxT("owner"), wxPoint(0, 0), wxSize(700, 500));
    owner->Show();
    auto* dialog = new autoParamMidiMap(owner, 10000, wxT("MIDI map"), wxDefaultPosition, wxSize(512, 300),
                                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog->setPlugin(&core(), -1, -1);
    wxListCtrl* list = dialog->list;
    std::vector<wxString> names;
    for (int i = 0; i < list->GetItemCount(); ++i) {
        names.push_back(list->GetItemText(i, 2));
        EXPECT_FALSE(list->GetItemText(i, 2).empty()) << "row " << i << " of module " << list->GetItemText(i, 1);
        // Hidden entries shift the rows against the engine's list, so the name is compared through
        // entryOfRow and not by row number.
        EXPECT_EQ(core().getAutoParameterName(dialog->entryOfRow(i)), list->GetItemText(i, 2)) << i;
    }
    for (const char* name : {"Distpedal Gain", "Distpedal Tone", "Distpedal Output volume"})
        EXPECT_NE(std::find(names.begin(), names.end(), wxString(name)), names.end()) << name;
    dialog->Show();
    qvtest::windowShot(dialog, "h-midi-map-screamer.png");

    // Learning on a row maps that row's entry.
    const int gainRow = static_cast<int>(std::find(names.begin(), names.end(), wxString("Distpedal Gain")) - names.begin());
    select(dialog, gainRow);
    EXPECT_EQ(dialog->processMidiMessage(0xB0, 20, 1), 1);
    ASSERT_TRUE(qvtest::pumpUntil([&] { return dialog->getSelectedRow() == -1; }, 3000));
    int status = 0, data = 0;
    core().getAutoParamMidiMap(dialog->entryOfRow(gainRow), status, data);
    EXPECT_EQ(status, 176);
    // Using the row number as an entry index would map a different parameter as soon as an entry
    // above is hidden; the id shows that the right one was reached.
    EXPECT_EQ(core().getAutoParamList()[static_cast<size_t>(dialog->entryOfRow(gainRow))].paramId, 234);

    // A nameless id that carries a mapping (an older program's) is listed by its number.
    const int synonym = rowOf(0, 51);
    ASSERT_GE(synonym, 0);
    ASSERT_TRUE(core().createNewMidiMap(0, 51, 176, 21));
    // Called again to rebuild the rows, since the mapping was made in the engine behind the
    // dialog's back.
    dialog->setPlugin(&core(), -1, -1);
    bool shown = false;
    for (int i = 0; i < dialog->list->GetItemCount(); ++i)
        if (dialog->entryOfRow(i) == synonym) shown = dialog->list->GetItemText(i, 2) == "Parameter 51";
    EXPECT_TRUE(shown);
    dialog->Destroy();
    owner->Destroy();
}

TEST_F(MidiMap, MappingTexts)
{
    // A status of -1 gives an empty text whatever the data byte is.
    EXPECT_EQ(autoParamMidiMap::sayMidiMap(-1, 3), "");
    EXPECT_EQ(autoParamMidiMap::sayMidiMap(144, 60), "Note On (60)");
    EXPECT_EQ(autoParamMidiMap::sayMidiMap(192, 5), "Program Change (5)");
    EXPECT_EQ(autoParamMidiMap::sayMidiMap(224, 0), "Pitch Bend (0)");
    // 160 has no name here and falls back to the numbers, as the note-off does in the list.
    EXPECT_EQ(autoParamMidiMap::sayMidiMap(160, 9), "Status=160 (ByteA=9)");
}

// The engine's dialogMidiMap in single-parameter mode: the first message maps and closes.
TEST_F(MidiMap, SingleParameterClosesOnItsFirstMessage)
{
    // Gives the engine the dialog that dialogMidiMap opens. The setting is global, so the test
    // takes it out again at the end.
    qelInstallMidiMapDialog();
    core().setNullPreset();
    int sent = 0;
    wxTimer sender;
    // dialogMidiMap returns only when the dialog has closed, so the message must come from a timer
    // running meanwhile. It goes in through the wrapper, the way live input does, and not straight
    // to the dialog.
    sender.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++sent;
        engine.wrapper.processMidiMessage(0xB1, 11, 64);
    });
    sender.Start(200);
    core().dialogMidiMap(nullptr, -1, 202);
    sender.Stop();
    // At least one, not exactly one: the timer goes on firing until it is stopped after the dialog
    // returns.
    EXPECT_GE(sent, 1);
    const int row = rowOf(-1, 202);
    ASSERT_GE(row, 0);
    int status = 0, data = 0;
    core().getAutoParamMidiMap(row, status, data);
    // 0xB1 is controller on channel 2; without the channel it is stored as 176.
    EXPECT_EQ(status, 176);
    EXPECT_EQ(data, 11);
    // Closed again: messages reach the engine's own handling.
    qelSetMidiMapDialogFactory(nullptr);
}

// The frame's menus: four File entries while logging is off, the custom commands
// reach the engine only through their ids.
TEST_F(LiveMidi, FileMenuWithoutLogging)
{
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabelText(0), "File");
    wxMenu* file = bar->GetMenu(0);
    // Separators count as items too, so adding one changes this number and the positions checked
    // below.
    ASSERT_EQ(file->GetMenuItemCount(), 4u);
    EXPECT_EQ(file->FindItemByPosition(0)->GetItemLabelText(), "Audio devices");
    EXPECT_EQ(file->FindItemByPosition(2)->GetItemLabelText(), "MIDI mapping");
    EXPECT_EQ(file->FindItemByPosition(3)->GetId(), wxID_EXIT);
    EXPECT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 3u);
}
