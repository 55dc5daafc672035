/*
 * Drives the real drop-down in a shown frame by handing made-up mouse, key and timer events to its
 * handlers, then checks selection, popup, name editor, file picker and drawn pixels. The fixture's
 * frame records the ids of the events the control sends up, and a hook watches for modal dialogs.
 * Some results arrive through the event loop, so tests process pending events or wait before
 * reading them. A running application and a display are needed.
 */
#include "primitives/qelDropDown/qelDropDown.h"

#include "primitives/qelFileSelector/qelFileSelector.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvWxAsserts.h"
#include "tests/support/qvXrc.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/filefn.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <functional>
#include <vector>

namespace {

// Lets modal dialogs run and remembers the last one; a watchdog ends any modal
// loop after ten seconds so that no test can hang.
class DialogHook : public wxModalDialogHook {
public:
    // Null while no dialog runs. The picker test reaches the running dialog through this pointer.
    wxDialog* open = nullptr;
    // Counts the dialogs entered; the name editor test needs it to stay 0.
    int entered = 0;
    bool timedOut = false;

protected:
    int Enter(wxDialog* dialog) override
    {
        open = dialog;
        ++entered;
        // The timer fires inside the dialog's own loop. EndModal gives control back to the blocked
        // test, and timedOut then makes TearDown report the failure.
        watchdog.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            timedOut = true;
            if (open && open->IsModal()) open->EndModal(0);
        });
        watchdog.StartOnce(10000);
        // wxID_NONE lets the dialog run as usual; another value would become the result of
        // ShowModal without the dialog being shown.
        return wxID_NONE;
    }
    void Exit(wxDialog*) override
    {
        // Without the stop, a late tick could end a dialog opened afterwards.
        watchdog.Stop();
        open = nullptr;
    }

private:
    wxTimer watchdog;
};

// Sets nothing but type and position. Wheel tests fill in rotation and delta themselves.
wxMouseEvent mouse(wxEventType type, int x, int y)
{
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    return event;
}

class DropDownGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Log messages go to stderr, as a message box would wait for a click. SetActiveTarget
        // returns the previous target, which then belongs to the caller, hence the delete.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        frame = new wxFrame(nullptr, wxID_ANY, "drop-down", wxPoint(50, 50), wxSize(500, 400));
        // Command events travel from a control up to its parents, so the frame hears what an owner
        // of the drop-down would hear.
        frame->Bind(wxEVT_COMMAND_COMBOBOX_SELECTED, &DropDownGui::onSelected, this);
        frame->Bind(wxEVT_COMMAND_TEXT_UPDATED, &DropDownGui::onEdited, this);
        frame->Show();
        // The frame owns the control. The id 321 is what the recorded events are checked for, and
        // the size of 200 by 20 fixes the click positions in the tests: x = 176 for "All items",
        // 192 for the arrows.
        dropDown = new qelDropDown(frame, 321, wxPoint(10, 10), wxSize(200, 20));
        hook.Register();
    }
    void TearDown() override
    {
        hook.Unregister();
        // A top-level window is deleted at the next idle time, which may fall in a
        // later test: its late events must not reach this fixture.
        frame->Unbind(wxEVT_COMMAND_COMBOBOX_SELECTED, &DropDownGui::onSelected, this);
        frame->Unbind(wxEVT_COMMAND_TEXT_UPDATED, &DropDownGui::onEdited, this);
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        EXPECT_FALSE(hook.timedOut);
    }
    // Calls the handlers directly, so a popup is there as soon as this returns. When the click
    // opens the file picker, it returns after the dialog has ended.
    void press(int x, int y)
    {
        wxMouseEvent down = mouse(wxEVT_LEFT_DOWN, x, y);
        dropDown->OnLDown(down);
        wxMouseEvent up = mouse(wxEVT_LEFT_UP, x, y);
        dropDown->OnLUp(up);
    }
    void onSelected(wxCommandEvent& e) { selected.push_back(e.GetId()); }
    void onEdited(wxCommandEvent& e) { edited.push_back(e.GetId()); }
    // Runs the event loop until the condition holds; the bound only keeps a
    // broken control from hanging the run, and is far above a loaded machine's wait.
    bool waitFor(const std::function<bool()>& condition)
    {
        // The condition is evaluated once more at the end, so running out of time gives false and
        // fails the calling test.
        wxStopWatch watch;
        while (!condition() && watch.Time() < 30000) {
            wxTheApp->Yield(true);
            wxMilliSleep(10);
        }
        return condition();
    }
    // Entry i gets the text "Preset i" and the extra 100 + i. The false leaves the selection
    // alone.
    void fill(int n)
    {
        for (int i = 0; i < n; ++i) dropDown->AppendRegular(wxString::Format("Preset %d", i), 100 + i, false);
    }
    wxFrame* frame = nullptr;
    qelDropDown* dropDown = nullptr;
    DialogHook hook;
    // Ids in order of arrival.
    std::vector<int> selected, edited;
};

TEST_F(DropDownGui, NumberingTipsAndComposing)
{
    fill(3);
    EXPECT_TRUE(dropDown->Clear());
    EXPECT_EQ(dropDown->toolTip, "No items");
    // fill used the numbers 0 to 2 and Clear does not reset them, so the next is 3. The selection
    // below is a position, hence 1 for the entry numbered 4.
    EXPECT_EQ(dropDown->AppendRegular("a", 0, false), 3);
    EXPECT_EQ(dropDown->AppendRegular("b", 0, true), 4);
    EXPECT_EQ(dropDown->selection, 1);
    EXPECT_EQ(dropDown->toolTip, "b");
    EXPECT_FALSE(dropDown->SelectByString("zzz"));
    EXPECT_EQ(dropDown->GetSelectionByString(), "");
    // The text field's measures are read after composing, which must have succeeded.
    ASSERT_TRUE(dropDown->composeNow());
    EXPECT_EQ(dropDown->textWidth, 200 - 48);
    EXPECT_EQ(dropDown->textLeft, 8);
    // Black text makes the drawn characters countable. The picture has to be composed again to
    // show the new entry.
    dropDown->SetForegroundColour(*wxBLACK);
    dropDown->AppendRegular("Crunch channel", 9, true);
    ASSERT_TRUE(dropDown->composeNow());
    // Counts pixels with a red value below 200 within the text field. Thirty of 2840 is a low bar,
    // so that the font at hand does not matter.
    int dark = 0;
    for (int x = 8; x < 150; ++x)
        for (int y = 0; y < 20; ++y) {
            unsigned char r, g, b, a;
            dropDown->getComposed()->getPixel(x, y, r, g, b, a);
            dark += r < 200 ? 1 : 0;
        }
    EXPECT_GT(dark, 30);  // the entry's text is drawn in the field
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    EXPECT_TRUE(dropDown->getComposed()->cloneToImage().Scale(800, 80).SaveFile(
        wxString(QUOVANE_TEST_OUTPUT_DIR) + "/dropdown_closed.png", wxBITMAP_TYPE_PNG));
    dropDown->AppendWithPath("cab", "CAB\\a.WAV", 5, false);
    EXPECT_TRUE(dropDown->SelectByPath("cab/A.wav"));
    EXPECT_EQ(dropDown->GetSelectionByExtra(), 5);
    dropDown->AppendRegular("100% wet", 6, true);
    EXPECT_EQ(dropDown->toolTip, "100% wet");
    dropDown->AppendRegular("gain %.1f dB", 7, true);
    EXPECT_EQ(dropDown->toolTip, "gain %%.1f dB");  // never formatted
    EXPECT_TRUE(selected.empty());  // program changes send nothing
}

TEST_F(DropDownGui, NextAndPreviousStepAndPost)
{
    fill(5);
    ASSERT_TRUE(dropDown->composeNow());
    // With 20 pixels of height, y = 4 lies in the upper arrow and y = 16 in the lower one.
    press(192, 4);  // Previous with nothing selected: nothing
    EXPECT_EQ(dropDown->selection, -1);
    press(192, 16);  // Next selects the first entry
    EXPECT_EQ(dropDown->selection, 0);
    // The selection changes at once, but its event is queued and reaches the frame here.
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], 321);
    dropDown->SelectByIndex(4);
    press(192, 16);  // at the last entry Next does nothing
    EXPECT_EQ(dropDown->selection, 4);
    press(192, 4);
    EXPECT_EQ(dropDown->selection, 3);
}

TEST_F(DropDownGui, PopupPagesAndPick)
{
    fill(40);
    // The list was never cleared, so number 39 is also the last position.
    dropDown->SelectByIndex(39);
    ASSERT_TRUE(dropDown->composeNow());
    press(176, 10);  // "All items..."
    qelDropDownExpanded2* popup = dropDown->popup;
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->layout.firstRow, 25);
    EXPECT_EQ(popup->GetClientSize(), wxSize(300, 248));
    // Composing lays out the page, so it must come before the thumb is read and again after each
    // scroll before rows are hit.
    ASSERT_TRUE(popup->composeList());
    EXPECT_EQ(popup->layout.thumbRect.x, 288);
    EXPECT_EQ(popup->layout.thumbRect.y, 154);
    EXPECT_EQ(popup->layout.thumbRect.width, 12);
    EXPECT_EQ(popup->layout.thumbRect.height, 91);

    wxMouseEvent early = mouse(wxEVT_LEFT_DOWN, 20, 20);
    // A click counts for the row under the pointer, and no movement has set one yet.
    popup->OnMouseClick(early);  // before the pointer was over a row: nothing
    EXPECT_EQ(dropDown->popup, popup);
    wxMouseEvent wheel = mouse(wxEVT_MOUSEWHEEL, 20, 20);
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    popup->OnMouseWheel(wheel);
    EXPECT_EQ(popup->layout.firstRow, 24);
    popup->composeList();
    wxMouseEvent over = mouse(wxEVT_MOTION, 20, 4 + 16 * 2 + 5);  // third row shown: entry 26
    popup->OnMouseMove(over);
    EXPECT_EQ(popup->layout.hoverRow, 26);
    wxMouseEvent click = mouse(wxEVT_LEFT_DOWN, 20, 4 + 16 * 2 + 5);
    popup->OnMouseClick(click);
    // The click merely notes the position. The selection and its event follow from the event loop,
    // which is why the test waits.
    EXPECT_EQ(dropDown->pendingSelection, 26);
    ASSERT_TRUE(waitFor([&] { return !selected.empty(); }));
    EXPECT_EQ(dropDown->selection, 26);
    EXPECT_EQ(selected[0], 321);
    // The owner's pointer must be null once the popup is gone, or the next click would use a
    // deleted window.
    EXPECT_TRUE(waitFor([&] { return dropDown->popup == nullptr; }));
}

TEST_F(DropDownGui, PopupThumbDragAndLeaving)
{
    fill(40);
    ASSERT_TRUE(dropDown->composeNow());
    press(176, 10);
    qelDropDownExpanded2* popup = dropDown->popup;
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->layout.firstRow, 0);
    ASSERT_TRUE(popup->composeList());
    // A copy, as dragging changes the layout's own rectangle while the positions below refer to
    // the thumb as it was.
    const qelDropDownRect thumb = popup->layout.thumbRect;
    wxMouseEvent overRow = mouse(wxEVT_MOTION, 20, 10);
    popup->OnMouseMove(overRow);
    wxMouseEvent onThumb = mouse(wxEVT_MOTION, thumb.x + 4, thumb.y + 4);
    popup->OnMouseMove(onThumb);
    EXPECT_TRUE(popup->thumbHovered);
    wxMouseEvent grab = mouse(wxEVT_LEFT_DOWN, thumb.x + 4, thumb.y + 4);
    popup->OnMouseClick(grab);
    EXPECT_TRUE(popup->dragging);
    wxMouseEvent drag = mouse(wxEVT_MOTION, thumb.x + 4, thumb.y + 4 + 60);  // 60 px of 240: ten rows
    popup->OnMouseMove(drag);
    EXPECT_EQ(popup->layout.firstRow, 10);
    // During a drag the pointer may leave the window without closing it. The same event after the
    // release does start the close timer.
    wxMouseEvent leave = mouse(wxEVT_LEAVE_WINDOW, -5, 400);
    popup->OnMouseLeaving(leave);
    EXPECT_FALSE(popup->closeTimer.IsRunning());
    wxMouseEvent release = mouse(wxEVT_LEFT_UP, 0, 0);
    popup->OnMouseUp(release);
    EXPECT_FALSE(popup->dragging);
    popup->OnMouseLeaving(leave);
    EXPECT_TRUE(popup->closeTimer.IsRunning());
    // The timer is still running here. Destroying the popup must clear the owner's pointer at
    // once, without a turn of the event loop.
    popup->Destroy();
    EXPECT_EQ(dropDown->popup, nullptr);
}

// The shown popup, grabbed from the X server into the test output folder.
TEST_F(DropDownGui, PopupScreenshot)
{
    // Dark text on a light ground, far on either side of the limits of 128 and 100 used in the
    // pixel checks.
    dropDown->SetForegroundColour(wxColour(20, 20, 20));
    dropDown->SetBackgroundColour(wxColour(200, 200, 190));
    fill(30);
    dropDown->SelectByIndex(12);
    ASSERT_TRUE(dropDown->composeNow());
    press(176, 10);
    qelDropDownExpanded2* popup = dropDown->popup;
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->composeList());
    wxMouseEvent over = mouse(wxEVT_MOTION, 40, 4 + 16 * 3 + 5);
    popup->OnMouseMove(over);
    // The real pointer lies outside the popup: a leave event while the events
    // run below would let its close timer destroy it. Held open until the end.
    popup->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) {});
    // Refresh marks the window for painting and Update paints it now. The loop after that gives
    // the display 200 milliseconds or more to show it.
    popup->Refresh();
    popup->Update();
    for (int i = 0; i < 10; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(20);
    }
    const wxRect rect(popup->GetScreenPosition(), popup->GetClientSize());
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        // The inner block ends the memory DC, which must let go of the bitmap before it is
        // converted. The source is the whole screen, hence the popup's screen position.
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    const wxImage image = bitmap.ConvertToImage();
    ASSERT_TRUE(image.SaveFile(wxString(QUOVANE_TEST_OUTPUT_DIR) + "/dropdown_popup.png", wxBITMAP_TYPE_PNG));
    // The selected row (entry 12, the middle of the page) is inverted: dark.
    const int selectedY = 4 + 16 * popup->layout.selectedRow - 16 * popup->layout.firstRow + 8;
    // Page and selection start at rows 5 and 12, so y is 4 + 16 * 7 + 8 = 124, the middle of the
    // row. Sixteen pixels lower lies the next row, which keeps its light ground.
    EXPECT_LT(image.GetRed(150, selectedY), 128);
    EXPECT_GT(image.GetRed(150, selectedY + 16), 128);
    // The hovered row (the fourth shown) carries the dotted outline on its top edge.
    int dark = 0;
    // Samples 240 pixels along the edge. A dotted line darkens a part of them, so 40 is enough to
    // tell it from a plain edge.
    for (int x = 10; x < 250; ++x) dark += image.GetRed(x, 4 + 16 * 3) < 100 ? 1 : 0;
    EXPECT_GT(dark, 40);
    // Destroy sends no close event, so the handler bound above does not hold it up.
    popup->Destroy();
}

TEST_F(DropDownGui, ThePopupClosesWithItsOwner)
{
    fill(10);
    ASSERT_TRUE(dropDown->composeNow());
    press(176, 10);
    qelDropDownExpanded2* popup = dropDown->popup;
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->IsShown());
    bool gone = false;
    // Destroy events of child windows also come up to here, hence the check of the object. Skip
    // lets the normal handling go on.
    popup->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == popup) gone = true;
        event.Skip();
    });
    dropDown->Destroy();
    // The control is deleted already, and the fixture must not keep a pointer to it.
    dropDown = nullptr;
    // A top-level window is queued for deletion and not deleted at once. Handling pending events
    // completes that before gone is read.
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(gone);
    bool listOnScreen = false;
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext())
        if (dynamic_cast<qelDropDownExpanded2*>(node->GetData())) listOnScreen = true;
    EXPECT_FALSE(listOnScreen);
}

TEST_F(DropDownGui, StalePendingSelectionSelectsNothing)
{
    fill(10);
    dropDown->pendingSelection = 8;
    dropDown->Clear();
    fill(2);
    // The timer is never started; it serves to build the event. Calling the handler directly
    // stands for a tick that comes after the refill, when position 8 no longer exists.
    wxTimer timer;
    wxTimerEvent tick(timer);
    dropDown->OnTimerSelectedItem(tick);
    EXPECT_EQ(dropDown->selection, -1);
}

TEST_F(DropDownGui, NameEditorReturnEscapeFocusAndRefill)
{
    dropDown->setEditable(true);
    dropDown->AppendRegular("Clean", 1, true);
    ASSERT_TRUE(dropDown->composeNow());
    EXPECT_EQ(dropDown->boxWidth, 20);

    // The editor opens over the field without a modal loop, holding the keyboard
    // with the old name selected.
    const auto open = [this]() -> qelDropDownEditable* {
        // Returns while the editor is still open, so the test can ask for it and type into it.
        dropDown->startUserEdit();
        qelDropDownEditable* editor = dropDown->getNameEditor();
        EXPECT_NE(editor, nullptr);
        return editor;
    };
    const auto type = [](qelDropDownEditable* editor, const wxString& text, int key) {
        // ChangeValue sends no text event, so what lands in edited comes from the drop-down
        // itself. Return is passed on as wxEVT_TEXT_ENTER, Escape as a key.
        editor->ChangeValue(text);
        if (key == WXK_ESCAPE) {
            wxKeyEvent escape(wxEVT_CHAR);
            escape.m_keyCode = WXK_ESCAPE;
            editor->OnChar(escape);
        } else {
            wxCommandEvent enter(wxEVT_TEXT_ENTER, editor->GetId());
            enter.SetEventObject(editor);
            editor->GetEventHandler()->ProcessEvent(enter);
        }
    };

    qelDropDownEditable* editor = open();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(hook.entered, 0) << "no modal loop";
    EXPECT_TRUE(editor->IsShown());
    EXPECT_EQ(editor->GetParent(), dropDown->GetParent());
    EXPECT_TRUE(dropDown->GetRect().Contains(wxPoint(editor->GetRect().x, dropDown->GetRect().y)));
    long from = -1, to = -1;
    // All five characters of "Clean" are selected, so typing replaces the old name.
    editor->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 5);
    type(editor, "Crunch", WXK_RETURN);
    EXPECT_FALSE(dropDown->isUserEditing());
    EXPECT_EQ(dropDown->GetSelectionByString(), "Crunch");
    // Read without processing pending events, so the event must be sent during the Return key's
    // handling and not queued.
    ASSERT_EQ(edited.size(), 1u) << "the owner hears of it at once";
    EXPECT_EQ(edited[0], 321);

    // Escape restores nothing and sends nothing: the entry was never touched while the text was
    // being typed.
    type(open(), "Lead", WXK_ESCAPE);
    EXPECT_EQ(dropDown->GetSelectionByString(), "Crunch");
    EXPECT_EQ(edited.size(), 1u);

    type(open(), "Crunch", WXK_RETURN);  // unchanged text: no event
    EXPECT_EQ(edited.size(), 1u);

    // The list is refilled while the editor is open: the typed text is dropped.
    editor = open();
    // Clear must leave the editor window alive, as the test goes on typing into it. The new entry
    // has another number, so the text finds no place to go.
    dropDown->Clear();
    dropDown->AppendRegular("Other", 2, true);
    type(editor, "Solo", WXK_RETURN);
    EXPECT_EQ(dropDown->entries[0].text, "Other");
    EXPECT_EQ(edited.size(), 1u);

    // Ended from outside (another command of the window): the typed text is kept.
    editor = open();
    editor->ChangeValue("Kept");
    // True keeps the typed text. The result tells whether an editor was open, so the second call
    // gives false.
    EXPECT_TRUE(dropDown->finishUserEdit(true));
    EXPECT_FALSE(dropDown->finishUserEdit(true)) << "nothing left open";
    EXPECT_EQ(dropDown->entries[0].text, "Kept");
    EXPECT_EQ(edited.size(), 2u);

    // The keyboard going elsewhere keeps the text too.
    editor = open();
    editor->ChangeValue("Elsewhere");
    // Made by hand, so that the test does not depend on the window manager moving the focus.
    wxFocusEvent lost(wxEVT_KILL_FOCUS, editor->GetId());
    lost.SetEventObject(editor);
    editor->GetEventHandler()->ProcessEvent(lost);
    // Lets an end of editing that was put off until after the focus event take place.
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(dropDown->isUserEditing());
    EXPECT_EQ(dropDown->entries[0].text, "Elsewhere");
    EXPECT_EQ(edited.size(), 3u);
    EXPECT_EQ(hook.entered, 0);
}

TEST_F(DropDownGui, FilePickerSelectsByPath)
{
    qvtest::TempDir dir;
    const wxString root = wxString::FromUTF8(dir.path()) + "/impulses";
    wxMkdir(root);
    wxMkdir(root + "/cab");
    qvtest::writeFile((root + "/cab/one.wav").ToStdString(), {1});
    dropDown->dropdownCorrespondsToDirectory(root);
    EXPECT_EQ(dropDown->directory, root + "/");
    dropDown->AppendWithPath("One", "CAB/ONE.WAV", 0, false);
    ASSERT_TRUE(dropDown->composeNow());
    // Queued before the click, because the click does not return while the picker is open. The
    // function runs inside the dialog's loop, when the hook already knows the dialog.
    frame->CallAfter([this] {
        auto* selector = dynamic_cast<qelFileSelector*>(hook.open);
        ASSERT_TRUE(selector);
        EXPECT_EQ(selector->GetTitle(), "Please pick Impulse Response");
        wxCommandEvent none;
        selector->fileNameEntry->SetValue("../../x.wav");
        selector->OnOkButtonClick(none);  // refused, stays open
        EXPECT_TRUE(selector->IsModal());
        // "cab" is the sole item in the folder, so item 0 is the one to enter.
        selector->fileList->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        wxListEvent item;
        selector->OnListctrlItemActivated(item);  // into cab
        selector->fileNameEntry->SetValue("one.wav");
        selector->OnOkButtonClick(none);
    });
    // The same spot opens the popup in other tests; with a folder set it opens the file picker.
    press(176, 10);
    EXPECT_EQ(dropDown->pickedFile, root + "/cab/one.wav");
    EXPECT_EQ(dropDown->pickerFolder, root + "/cab");
    // The picked file becomes "cab/one.wav" below the folder and matches the entry "CAB/ONE.WAV",
    // as case is ignored.
    EXPECT_EQ(dropDown->selection, 0);
    EXPECT_EQ(dropDown->takePickedOutsideList(), "") << "the list holds it";
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(selected.size(), 1u);

    // A path typed into the picker naming a file the list does not hold: shown as
    // the list's text, handed to the owner once.
    const wxString mine = wxString::FromUTF8(dir.path()) + "/mine.wav";
    qvtest::writeFile(mine.ToStdString(), {1});
    frame->CallAfter([this, mine] {
        auto* selector = dynamic_cast<qelFileSelector*>(hook.open);
        ASSERT_TRUE(selector);
        wxCommandEvent none;
        selector->fileNameEntry->SetValue(mine);
        selector->OnOkButtonClick(none);
    });
    // The file lies outside the folder and the list, so nothing is selected, yet the owner still
    // gets its event and can ask for the path.
    press(176, 10);
    EXPECT_EQ(dropDown->pickedFile, mine);
    EXPECT_EQ(dropDown->selection, -1);
    EXPECT_EQ(dropDown->displayText, mine);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(selected.size(), 2u);
    // Taking the path also empties it, so the owner cannot load the same file twice.
    EXPECT_EQ(dropDown->takePickedOutsideList(), mine);
    EXPECT_EQ(dropDown->takePickedOutsideList(), "") << "once";
}

TEST_F(DropDownGui, ResourceHandler)
{
    qvtest::TempDir dir;
    qvtest::XrcResource resource({new qelDropDownXmlHandler});
    const std::string text =
        "<?xml version=\"1.0\"?><resource><object class=\"wxPanel\" name=\"panel\">"
        "<object class=\"qelDropDown\" name=\"dd\"><size>180,20</size><Editable>1</Editable><Extra>1</Extra>"
        "</object></object></resource>";
    // The file must be loaded before the panel can be built from it, and the drop-down is then
    // found by its name "dd".
    ASSERT_TRUE(resource.load(dir.path(), "dd.xrc", text));
    wxPanel* panel = resource.panel(frame);
    ASSERT_TRUE(panel);
    auto* dd = qvtest::xrcChild<qelDropDown>(panel, "dd");
    ASSERT_TRUE(dd);
    EXPECT_TRUE(dd->isEditable());
    EXPECT_TRUE(dd->isDisplayExtra());
    // The resource text sets no style, so this flag has to come from the handler or the control.
    EXPECT_TRUE(dd->HasFlag(wxWANTS_CHARS));
}

}  // namespace
