/*
 * Checks when qelMessage may open a modal box and return the pressed button, and when it must
 * return 0 at once and post a notice instead. AnswerHook plays the person at modal boxes, and
 * recordNotice collects posted notices in gNotices. A posted notice appears only when the GUI
 * thread runs ProcessPendingEvents, so tests look at the state both before and after that call.
 * The notice window test installs the toolkit's own notice in place of the recorder.
 */
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelMessageGui/qelMessageGui.h"

#include "tests/support/qvTest.h"
#include "tests/support/qvWatchdog.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Answers every modal dialog at once instead of showing it, and notes what it saw.
class AnswerHook : public wxModalDialogHook {
public:
    struct Seen {
        std::thread::id thread;
        wxString message, caption;
        long style;
        // Sampled inside Enter, so it tells whether the box was counted as open while it was up.
        bool countedOpen;
    };
    int answer = wxID_OK;
    std::vector<Seen> seen;

protected:
    // The answer is any id but wxID_NONE, so ShowModal returns it without starting its loop. A
    // dialog that isn't a wxMessageDialog is still noted, with empty texts and style 0.
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        seen.push_back({std::this_thread::get_id(), box ? box->GetMessage() : wxString(),
                        box ? box->GetCaption() : wxString(), box ? box->GetMessageDialogStyle() : 0,
                        isAnyQelMessageBoxOpened()});
        return answer;
    }
    void Exit(wxDialog*) override {}
};

// The notices shown, as the GUI thread shows them.
struct Notice {
    std::thread::id thread;
    int style;
    std::string text;
};
// Global because recordNotice is installed as a plain function pointer and has no object to write
// to. SetUp empties it for each test.
std::vector<Notice> gNotices;

wxWindow* recordNotice(int style, const std::string& text, const std::string&)
{
    // Notes the calling thread as well, so a test can tell that a worker's message was shown by
    // the GUI thread.
    gNotices.push_back({std::this_thread::get_id(), style, text});
    return nullptr;
}

class MessageGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        hook.Register();
        gNotices.clear();
        qelInstallMessageGui(nullptr, &recordNotice);
        qelSetMessageTitle("Quovane LUX");
    }
    void TearDown() override
    {
        hook.Unregister();
        // The title and handlers are set through free functions and would outlive the fixture, so
        // they are put back for the tests that follow.
        qelSetMessageTitle("No Title");
        qelSetAllergyHandler(nullptr);
        qvtest::installSeams();
    }
    // Covers the whole test, since a box that really waited for an answer would hang it.
    qvtest::Watchdog watchdog{"message box test"};
    AnswerHook hook;
};

TEST_F(MessageGui, TheGuiThreadShowsTheDialogAndMapsTheButton)
{
    struct Case {
        int button, answer;
    };
    // Pairs of the wx button pressed and the value qelMessage must return. Help has no value of
    // its own and gives 0.
    const Case cases[] = {{wxID_OK, 4}, {wxID_CANCEL, 16}, {wxID_YES, 2}, {wxID_NO, 8}, {wxID_HELP, 0}};
    for (const Case& c : cases) {
        hook.answer = c.button;
        // 516 must come out as an OK button with an error icon, and the %s is filled in before the
        // dialog is made.
        EXPECT_EQ(qelMessage(516, "disk %s", "full"), c.answer);
    }
    ASSERT_EQ(hook.seen.size(), std::size(cases));
    EXPECT_EQ(hook.seen[0].thread, std::this_thread::get_id());
    EXPECT_EQ(hook.seen[0].message, "disk full");
    EXPECT_EQ(hook.seen[0].caption, "Quovane LUX");
    EXPECT_TRUE(hook.seen[0].style & wxICON_ERROR);
    EXPECT_TRUE(hook.seen[0].style & wxOK);
    EXPECT_TRUE(hook.seen[0].countedOpen);
    EXPECT_FALSE(isAnyQelMessageBoxOpened());
}

TEST_F(MessageGui, AWorkerThreadPostsTheBoxInsteadOfBlocking)
{
    // No real answer is -99, so the 0 expected below proves that the call returned a value. The
    // other tests use it the same way.
    int answer = -99;
    std::thread worker([&] { answer = qelMessage(4, "from the audio side"); });
    // The GUI thread is blocked in this join, so a worker that waited for the GUI to show its box
    // would deadlock here.
    worker.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(hook.seen.empty());
    EXPECT_FALSE(isAnyQelMessageBoxOpened());

    // Shown on the GUI thread as a notice: nobody is asked, so nothing waits.
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(hook.seen.empty());
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].thread, std::this_thread::get_id());
    EXPECT_EQ(gNotices[0].text, "from the audio side");
    EXPECT_TRUE(gNotices[0].style & QEL_MB_ICON_INFORMATION);
}

TEST_F(MessageGui, ABoxAskedWhileTheEngineLockIsHeldIsPosted)
{
    int answer = -99;
    {
        // The caller is the GUI thread itself, so it's this scope alone that makes the box be
        // posted. It ends before the pending events run.
        qelMessageDeferScope engineLockHeld;
        answer = qelMessage(516, "impulse unreadable");
    }
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(hook.seen.empty());

    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(hook.seen.empty());
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].text, "impulse unreadable");
}

// Sends one button press through the toolkit's dispatch to the frame, which then asks
// for a box: as the user's click on the editor would.
int askFromAClick(wxFrame& frame, const std::function<int()>& ask)
{
    int answer = -99;
    GtkWidget* widget = frame.GetHandle();
    // The plus sign turns the captureless lambda into the plain function pointer GTK needs; the
    // callable and the place for its answer travel through the data pointer.
    auto handler = +[](GtkWidget*, GdkEventButton*, gpointer data) -> gboolean {
        auto* call = static_cast<std::pair<const std::function<int()>*, int*>*>(data);
        *call->second = (*call->first)();
        return TRUE;
    };
    // Lives on the stack, which works because gtk_main_do_event returns only after the handler has
    // run, and the handler is disconnected before this function returns.
    std::pair<const std::function<int()>*, int*> call(&ask, &answer);
    const gulong id = g_signal_connect(widget, "button-press-event", G_CALLBACK(handler), &call);
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free drops a reference to the window, so the event needs one of its own; without
    // it the frame's window would lose a reference on each call.
    press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    press->button.button = 1;
    press->button.time = GDK_CURRENT_TIME;
    // A newly made event has no device; a real press carries the pointer it came from.
    gdk_event_set_device(press, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // Going through GTK's dispatch makes the press the current event while the handler runs.
    // Calling ask directly would leave no trace of a click.
    gtk_main_do_event(press);
    gdk_event_free(press);
    g_signal_handler_disconnect(widget, id);
    return answer;
}

// Inside a host's call (a plug-in's entry), or anywhere in a guest of a host's
// process, a box never waits for a person unless it answers the user's own click.
TEST_F(MessageGui, InAHostsProcessOnlyTheUsersClickGetsAModalBox)
{
    struct Case {
        const char* name;
        bool guest, hostCall, editorPump, click, engineLock;
        bool modal;
    };
    // The rules in the table: the engine lock always rules out a modal box. Inside a host call it
    // takes both the editor's pump and a click, in a guest outside such a call a click alone, and
    // the application on its own needs neither.
    const Case cases[] = {
        {"the application's own", false, false, false, false, false, true},
        {"a host call (effSetChunk)", true, true, false, false, false, false},
        {"work the idle call runs that nobody clicked", true, true, true, false, false, false},
        {"the user's click in the idle call", true, true, true, true, false, true},
        {"a host's own click that calls the plug-in", true, true, false, true, false, false},
        {"the user's click, under the engine's lock", true, true, true, true, true, false},
        {"a guest's timer or posted work in the host's loop", true, false, false, false, false, false},
        {"the user's click dispatched by the host's loop", true, false, false, true, false, true},
    };
    auto* frame = new wxFrame(nullptr, wxID_ANY, "editor");
    frame->Show();
    // Creates the GDK window that askFromAClick puts in its event.
    gtk_widget_realize(frame->GetHandle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hook.seen.clear();
        gNotices.clear();
        hook.answer = wxID_YES;
        const std::function<int()> ask = [&c] {
            // Taken inside the callable, so the lock is held just while the question is asked,
            // during the click's dispatch in the clicked cases.
            std::unique_ptr<qelMessageDeferScope> lock(c.engineLock ? new qelMessageDeferScope : nullptr);
            return qelMessage(QEL_MB_YES | QEL_MB_NO, "Replace the file?");
        };
        int answer = -99;
        qelSetGuestOfHost(c.guest);
        {
            // Both scopes close before the pending events run, the pump first and then the host
            // call, so a posted notice is shown after the call has ended.
            std::unique_ptr<qelHostCallScope> call(c.hostCall ? new qelHostCallScope : nullptr);
            std::unique_ptr<qelEditorPumpScope> pump(c.editorPump ? new qelEditorPumpScope : nullptr);
            answer = c.click ? askFromAClick(*frame, ask) : ask();
        }
        EXPECT_EQ(c.modal ? 1u : 0u, hook.seen.size());
        EXPECT_EQ(c.modal ? QEL_MB_YES : 0, answer);
        wxTheApp->ProcessPendingEvents();
        // Exactly one of the two must have happened: a modal box with an answer, or a notice.
        // Neither a lost message nor a double one passes.
        EXPECT_EQ(c.modal ? 0u : 1u, gNotices.size()) << "shown as a notice after the call";
    }
    // The guest flag is process-wide and would change how later tests' boxes behave.
    qelSetGuestOfHost(false);
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

// A push button's click is handled after the press, posted: a question its command
// asks inside the editor's pump is still the user's to answer, and waits for them.
TEST_F(MessageGui, APushButtonsPostedClickGetsAModalBoxInTheEditorsPump)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "editor");
    auto* button = new qelPushButton(frame, wxID_HIGHEST + 1);
    frame->Show();
    gtk_widget_realize(frame->GetHandle());
    int answer = -99;
    frame->Bind(wxEVT_BUTTON, [&answer](wxCommandEvent&) { answer = qelMessage(QEL_MB_YES | QEL_MB_NO, "Replace current preset?"); },
                button->GetId());
    hook.answer = wxID_NO;
    qelSetGuestOfHost(true);
    {
        qelHostCallScope call;
        qelEditorPumpScope pump;
        // This only delivers the press to the button while a GTK click is being dispatched; its
        // own result is ignored, as the answer arrives through the bound handler.
        askFromAClick(*frame, [button] {
            wxMouseEvent press(wxEVT_LEFT_DOWN);
            button->GetEventHandler()->ProcessEvent(press);
            return 0;
        });
        EXPECT_EQ(-99, answer) << "the click is handled after the press";
        // Runs inside both scopes but after the press was dispatched, so the box is modal only if
        // the posted command still counts as the user's click.
        wxTheApp->ProcessPendingEvents();
    }
    EXPECT_EQ(1u, hook.seen.size());
    EXPECT_EQ(QEL_MB_NO, answer) << "the user's answer";
    // A second round, to show that the answered question was not posted as a notice too.
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(gNotices.empty());
    qelSetGuestOfHost(false);
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

// The plain notice window: shown and left open without a modal loop, gone with its button.
TEST(MessageNotice, TheToolkitNoticeStaysOpenWithoutAModalLoopOnceForTheSameTextUntilItsButton)
{
    qvtest::Watchdog watchdog("notice window test");
    AnswerHook hook;
    hook.Register();
    // With no arguments the toolkit's own notice window is used, which is why this test does
    // without the fixture and its recorder.
    qelInstallMessageGui();
    // A host that sends the same state twice: one notice, raised again.
    for (int i = 0; i < 2; ++i) {
        qelHostCallScope call;
        // The host call scope makes each message a posted notice, so it returns 0. The second
        // round sends the same text while the first notice is still open.
        EXPECT_EQ(0, qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "The file x.ewav\ndoes not seem to exist."));
        wxTheApp->ProcessPendingEvents();
    }
    EXPECT_TRUE(hook.seen.empty());
    wxDialog* notice = nullptr;
    int shown = 0;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d != nullptr && d->IsShown()) notice = d, ++shown;
    EXPECT_EQ(1, shown);
    ASSERT_NE(nullptr, notice);
    EXPECT_FALSE(notice->IsModal());
    // The notice has no modal loop to end, so the OK click is made by hand and sent to the window
    // directly.
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(notice->FindWindow(wxID_OK));
    notice->ProcessWindowEvent(click);
    wxTheApp->ProcessIdle();
    bool left = false;
    // The notice may be deleted by now, so its pointer is only compared with the remaining
    // windows, never followed.
    for (wxWindow* w : wxTopLevelWindows) left |= w == notice;
    EXPECT_FALSE(left);
    hook.Unregister();
    qelSetAllergyHandler(nullptr);
    qvtest::installSeams();
}

TEST_F(MessageGui, TheFirstBoxDestroysTheSplashAndLaterOnesLeaveWindowsAlone)
{
    auto* splash = new wxFrame(nullptr, wxID_ANY, "splash");
    splash->Show();
    bool splashDestroyed = false;
    splash->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == splash) splashDestroyed = true;
        e.Skip();
    });
    qelMessageBoxAllergy(splash);
    qelMessage(4, "first");
    // The splash is hidden by the time the message returns, but its deletion waits for idle time,
    // hence ProcessIdle before the next check.
    EXPECT_FALSE(splash->IsShown());
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(splashDestroyed);

    auto* other = new wxFrame(nullptr, wxID_ANY, "main frame");
    other->Show();
    qelMessage(4, "second");
    // The splash is used up by the first message; a second one must not hide whatever window
    // happens to be open.
    EXPECT_TRUE(other->IsShown());
    EXPECT_EQ(hook.seen.size(), 2u);
    other->Destroy();
    wxTheApp->ProcessIdle();
}

TEST_F(MessageGui, TextThatIsNotUtf8StillShows)
{
    // The lone byte E9 is é in Latin-1 but invalid as UTF-8. The box must show the é, which is C3
    // A9 in UTF-8, rather than an empty text.
    qelMessage(4, "caf\xE9");
    ASSERT_EQ(hook.seen.size(), 1u);
    EXPECT_EQ(hook.seen[0].message, wxString::FromUTF8("caf\xC3\xA9"));
}

}  // namespace
