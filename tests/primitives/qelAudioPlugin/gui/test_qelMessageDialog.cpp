// The skinned message dialog and the modal guard.
#include "primitives/qelAudioPlugin/gui/qelMessageDialog.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelStatic/qelStatic.h"
#include "tests/primitives/qelAudioPlugin/gui/dialogTestSupport.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvWindowManager.h"
#include "tests/support/qvWxAsserts.h"
#include "tests/support/qvX11Host.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <vector>

namespace {

TEST(MessageLayout, SizesButtonsAndIconFollowTheStyle)
{
    struct Case {
        int style;
        const char* icon;
        std::vector<const char*> labels;
        std::vector<int> xs;
    } cases[] = {
        {4 | 2048, "mb_exclamation", {"Ok"}, {99}},
        {516, "mb_error", {"Ok"}, {99}},
        {10 | 2048, "mb_exclamation", {"Yes", "No"}, {49, 149}},
        {26, "mb_exclamation", {"Yes", "No"}, {49, 149}},
        {6, "mb_exclamation", {"Yes"}, {99}},
        {20, "mb_exclamation", {"Ok", "Cancel"}, {49, 149}},
        {4 | 512 | 1024, "mb_error", {"Ok"}, {99}},
        {4 | 1024, "mb_question", {"Ok"}, {99}},
        {4 | 256, "mb_exclamation", {"Ok"}, {99}},
        // No button bit at all still gives a way out.
        {0, "mb_exclamation", {"Ok"}, {99}},
        {2048, "mb_exclamation", {"Ok"}, {99}},
        // Only the second place: shown alone, centred.
        {8, "mb_exclamation", {"No"}, {99}},
        {16, "mb_exclamation", {"Cancel"}, {99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const qelMessageLayout layout = qelMessageDialogLayout(c.style, 48, 300, 40);
        EXPECT_EQ(layout.iconName, c.icon);
        EXPECT_EQ(layout.width, 278);
        EXPECT_EQ(layout.height, 90);
        EXPECT_EQ(layout.textX, 88);
        EXPECT_EQ(layout.textY, 20);
        ASSERT_EQ(layout.buttons.size(), c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(layout.buttons[i].label, c.labels[i]);
            EXPECT_EQ(layout.buttons[i].x, c.xs[i]);
            EXPECT_EQ(layout.buttons[i].y, 58);
        }
    }
    // No icon image: the text starts at 40 and the width loses the icon.
    const qelMessageLayout bare = qelMessageDialogLayout(4, 0, 301, 41);
    EXPECT_EQ(bare.width, 230);
    EXPECT_EQ(bare.height, 90);
    EXPECT_EQ(bare.textX, 40);
}

// Ten pixels a character: lines of at most 20 characters.
TEST(MessageLayout, LongLinesWrapAtBlanksAndPathsAtSlashes)
{
    const auto tenEach = [](const wxString& line) { return 10 * static_cast<int>(line.length()); };
    const struct {
        const char* text;
        const char* wrapped;
    } cases[] = {
        {"fits on one line", "fits on one line"},
        {"one\n\ntwo\n", "one\n\ntwo\n"},
        {"", ""},
        {"the next time you start the program", "the next time you\nstart the program"},
        {"created:\n/home/someone/.local/share/Quovane/Session.htm\nPlease",
         "created:\n/home/someone/\n.local/share/\nQuovane/Session.htm\nPlease"},
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrst\nuvwxyz0123"},
        {"see /a/b c", "see /a/b c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qelWrapMessageText(c.text, 200, tenEach), c.wrapped) << c.text;
        for (const wxString& line : wxSplit(qelWrapMessageText(c.text, 200, tenEach), '\n', '\0'))
            EXPECT_LE(tenEach(line), 200) << line;
    }
}

// An editor stand-in: two module panels that the modal stack disables.
class FakeEditor : public wxPanel, public qelModalHost {
public:
    explicit FakeEditor(wxWindow* parent) : wxPanel(parent, wxID_ANY, wxPoint(0, 0), wxSize(766, 256))
    {
        for (int i = 0; i < 2; ++i) panels.push_back(new wxPanel(this, wxID_ANY, wxPoint(0, 64 * i), wxSize(750, 64)));
    }
    void enableModulePanels(bool enable) override
    {
        for (wxPanel* panel : panels) panel->Enable(enable);
    }
    bool panelsEnabled() const { return panels[0]->IsEnabled() && panels[1]->IsEnabled(); }
    bool panelsDisabled() const { return !panels[0]->IsEnabled() && !panels[1]->IsEnabled(); }
    std::vector<wxPanel*> panels;
};

class MessageDialogGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        delete wxLog::SetActiveTarget(new wxLogStderr);
        savedRoot = g_resourceDirectory;
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        frame = new wxFrame(nullptr, wxID_ANY, "editor", wxPoint(100, 100), wxSize(766, 256));
        editor = new FakeEditor(frame);
        frame->Show();
        dialogtest::settle(3);
    }
    void TearDown() override
    {
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        g_resourceDirectory = savedRoot;
    }
    static std::vector<qelStaticText*> buttonsOf(qelMessageDialog& dialog)
    {
        std::vector<qelStaticText*> buttons;
        for (wxWindow* child : dialog.GetChildren())
            if (auto* label = dynamic_cast<qelStaticText*>(child)) buttons.push_back(label);
        return buttons;
    }
    // Shows a box through the editor's message method and clicks the labelled button.
    int answerBy(int style, const char* label, const std::function<void(qelMessageDialog&)>& check = {})
    {
        int answer = -1;
        const bool timedOut = dialogtest::insideNextModal<qelMessageDialog>(
            [&] { answer = editor->qelMessage(style, "Delete bank\n\n%s?", "Factory"); },
            [&](qelMessageDialog& dialog) {
                dialogtest::settle(5);
                if (check) check(dialog);
                for (qelStaticText* button : buttonsOf(dialog))
                    if (button->getLabel() == label) dialogtest::press(button);
            });
        EXPECT_FALSE(timedOut) << label;
        return answer;
    }
    std::string savedRoot;
    wxFrame* frame = nullptr;
    FakeEditor* editor = nullptr;
};

TEST_F(MessageDialogGui, YesNoStyleShowsExclamationAndAnswersTheClickedButton)
{
    bool checked = false;
    const int yes = answerBy(10, "Yes", [&](qelMessageDialog& dialog) {
        checked = true;
        EXPECT_EQ(dialog.layout().iconName, "mb_exclamation");
        EXPECT_TRUE(editor->panelsDisabled());
        const auto buttons = buttonsOf(dialog);
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0]->getLabel(), "Yes");
        EXPECT_EQ(buttons[1]->getLabel(), "No");
        EXPECT_LT(buttons[0]->GetPosition().x, buttons[1]->GetPosition().x);
        EXPECT_EQ(buttons[0]->GetId(), XRCID("IDS_WXYES"));
        EXPECT_EQ(buttons[1]->GetId(), XRCID("IDS_WXNO"));
        // The whole face is one bitmap of the dialog's size; a click on it ends nothing.
        EXPECT_EQ(dialog.GetClientSize(), wxSize(dialog.face()->GetWidth(), dialog.face()->GetHeight()));
        EXPECT_EQ(dialog.GetClientSize(), wxSize(dialog.layout().width, dialog.layout().height));
        dialogtest::press(&dialog);
        dialogtest::settle(3);
        EXPECT_TRUE(dialog.IsModal());
        EXPECT_TRUE(dialogtest::saveComposed(*dialog.face(), &dialog, "message_yes_no.png"));
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(yes, 2);
    EXPECT_TRUE(editor->panelsEnabled());
    EXPECT_EQ(answerBy(10, "No"), 8);
}

TEST_F(MessageDialogGui, YesNoCancelShowsOnlyYesAndNo)
{
    std::vector<wxString> labels;
    int escape = 0;
    EXPECT_EQ(answerBy(26, "No", [&](qelMessageDialog& dialog) {
        for (qelStaticText* button : buttonsOf(dialog)) labels.push_back(button->getLabel());
        escape = dialog.layout().escapeAnswer;
    }), 8);
    EXPECT_EQ(labels, (std::vector<wxString>{"Yes", "No"}));
    EXPECT_EQ(escape, QEL_MB_CANCEL) << "Escape and the close box dismiss the question";
}

TEST_F(MessageDialogGui, ErrorOkAndStylesWithoutButtonsCanBeClosed)
{
    EXPECT_EQ(answerBy(516, "Ok", [&](qelMessageDialog& dialog) {
        EXPECT_EQ(dialog.layout().iconName, "mb_error");
        const auto buttons = buttonsOf(dialog);
        ASSERT_EQ(buttons.size(), 1u);
        const qelMessageLayout& layout = dialog.layout();
        EXPECT_EQ(buttons[0]->GetRect(), wxRect(layout.width / 2 - 40, layout.height - 32, 80, 22));
        EXPECT_TRUE(dialogtest::saveComposed(*dialog.face(), &dialog, "message_error.png"));
    }), 4);
    EXPECT_EQ(answerBy(0, "Ok"), 4);
    EXPECT_EQ(answerBy(16, "Cancel"), 16);
}

TEST_F(MessageDialogGui, FaceShowsIconFramesAndText)
{
    qelMessageDialog dialog(editor, 4 | 1024, "A fairly long line of text\nand a second one");
    const qelBitmap* face = dialog.face();
    ASSERT_TRUE(face && face->Ok());
    const qelMessageLayout& layout = dialog.layout();
    EXPECT_EQ(layout.iconName, "mb_question");
    EXPECT_EQ(layout.textX, 48 + 40);  // the generated icons are 48 pixels wide
    // The question icon is blue in its middle; the text area holds dark glyph pixels.
    const wxColour disc = face->getPixel(20 + 8, 20 + 24, 0);
    EXPECT_GT(disc.Blue(), disc.Red() + 60);
    int dark = 0;
    for (int y = 20; y < 50; ++y)
        for (int x = layout.textX; x < layout.width - 40; ++x)
            if (face->getPixel(x, y, 0).Red() < 80) ++dark;
    EXPECT_GT(dark, 100);
    // The etched outer frame sets the edge off against the face inside.
    EXPECT_GT(std::abs(face->getPixel(layout.width / 2, 0, 0).Red() - face->getPixel(layout.width / 2, 10, 0).Red()), 20);
    EXPECT_TRUE(editor->panelsDisabled());
}

// The one-time log notice: a long sentence and a long path fit a box of bounded width.
TEST_F(MessageDialogGui, ALongTextIsWrappedIntoABoxThatHoldsIt)
{
    const std::string text =
        "The next time you start Quovane, either by restarting your host, inserting Quovane in a track, or starting "
        "the standalone version, the following log file will be created:\n\n/home/a-rather-long-user-name/.local/"
        "share/Harlund Electronics/Quovane LUX/Session.htm\n\nPlease email this log file to Harlund Support if you "
        "have been asked to create it.";
    qelMessageDialog dialog(editor, QEL_MB_ICON_INFORMATION, wxString::FromUTF8(text.c_str()));
    const qelMessageLayout& layout = dialog.layout();
    EXPECT_LE(layout.width, 48 + qelMessageLayout::kMaxTextWidth + 80);
    EXPECT_GT(layout.height, 8 * 14) << "the text takes several lines";
    // Ink reaches no further than the margin on either side, on every row of text.
    const qelBitmap* face = dialog.face();
    int inkLeft = layout.width, inkRight = 0;
    for (int y = layout.textY; y < layout.height - 50; ++y)  // above the button band
        for (int x = 4; x < layout.width - 4; ++x)
            if (face->getPixel(x, y, 0).Red() < 60 && x >= layout.textX - 4) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
    EXPECT_GE(inkLeft, layout.textX - 1);
    EXPECT_LE(inkRight, layout.width - 30);
    dialog.Show();
    dialogtest::settle(5);
    EXPECT_TRUE(dialogtest::saveComposed(*face, &dialog, "message_wrapped.png"));
}

TEST_F(MessageDialogGui, MissingSkinGivesWhiteFaceWithoutIcon)
{
    g_resourceDirectory = "/nonexistent";
    qelMessageDialog dialog(editor, 4, "text");
    EXPECT_EQ(dialog.layout().textX, 40);
    const wxColour inside = dialog.face()->getPixel(10, 10, 0);
    EXPECT_EQ(inside, wxColour(255, 255, 255));
}

TEST_F(MessageDialogGui, PanelsComeBackOnlyAfterTheLastModalWindowCloses)
{
    for (bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst);
        auto first = std::make_unique<autoModalWindow>();
        auto second = std::make_unique<autoModalWindow>();
        wxWindow* a = frame;
        wxWindow* b = editor;
        first->set(a, editor);
        EXPECT_TRUE(editor->panelsDisabled());
        second->set(b, editor);
        (firstClosesFirst ? first : second).reset();
        EXPECT_TRUE(editor->panelsDisabled());
        (firstClosesFirst ? second : first).reset();
        EXPECT_TRUE(editor->panelsEnabled());
        EXPECT_TRUE(editor->isModalStackEmpty());
    }
    // A window that is not on the stack enables nothing; a guard never set removes nothing.
    autoModalWindow open;
    open.set(frame, editor);
    editor->removeModalWindowOnStack(editor);
    { autoModalWindow unset; }
    EXPECT_TRUE(editor->panelsDisabled());
}

// The keyboard as a person uses it: real key events from the X server, sent to
// whichever window has the input focus, with a window manager framing the boxes.
class MessageDialogKeys : public MessageDialogGui {
protected:
    void SetUp() override
    {
        MessageDialogGui::SetUp();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
        ASSERT_TRUE(wm.running()) << "the test needs openbox";
    }
    void TearDown() override
    {
        if (display != nullptr) XCloseDisplay(display);
        MessageDialogGui::TearDown();
    }
    static Window xWindowOf(wxWindow* window)
    {
        GdkWindow* gdk = gtk_widget_get_window(window->GetHandle());
        return gdk != nullptr ? gdk_x11_window_get_xid(gdk) : 0;
    }
    Window frameOf(Window w) const { return qvtest::frameOf(display, w); }
    // The X server's input focus is on the box (or a window of it) and the toolkit
    // knows: a key pressed now reaches the box. Waits for those events, bounded.
    bool waitForFocus(qelMessageDialog& dialog)
    {
        const Window own = xWindowOf(&dialog);
        for (int round = 0; round < 500; ++round) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            wxWindow* focused = wxWindow::FindFocus();
            // The toolkit keeps the focus on a window of its own inside the box's.
            const bool inBox = own != 0 && focus != 0 && focus != PointerRoot && frameOf(focus) == frameOf(own);
            if (inBox && focused != nullptr && wxGetTopLevelParent(focused) == &dialog) return true;
            dialogtest::settle(1);
        }
        return false;
    }
    // The box is on the screen, framed, and where the toolkit placed it (it centres
    // itself once shown): a click now lands where it is aimed.
    bool waitForPlacing(qelMessageDialog& dialog)
    {
        long top = 0;
        for (int round = 0; round < 500; ++round) {
            wxTheApp->ProcessPendingEvents();
            XWindowAttributes attributes;
            const Window own = xWindowOf(&dialog);
            int x = 0, y = 0;
            Window child = 0;
            if (own != 0 && XGetWindowAttributes(display, own, &attributes) != 0 &&
                attributes.map_state == IsViewable && framed(dialog, top) &&
                XTranslateCoordinates(display, own, DefaultRootWindow(display), 0, 0, &x, &y, &child) &&
                dialog.ClientToScreen(wxPoint(0, 0)) == wxPoint(x, y))
                return true;
            dialogtest::settle(1);
        }
        return false;
    }
    void pressKey(const char* name)
    {
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
        ASSERT_NE(code, 0) << name;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
    // The frame the window manager drew around the box: its extents, read from the server.
    bool framed(qelMessageDialog& dialog, long& top)
    {
        top = 0;
        const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display, xWindowOf(&dialog), extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr && count == 4) {
            top = reinterpret_cast<long*>(data)[2];
            found = true;
        }
        if (data != nullptr) XFree(data);
        return found;
    }

    qvtest::WindowManager wm;
    Display* display = nullptr;
};

TEST_F(MessageDialogKeys, ReturnPressesTheDefaultButtonAndEscapeTheCancellingOneInEveryStyle)
{
    // Style, then what Return (and keypad Enter, and Space) and Escape answer.
    const struct {
        int style;
        int onReturn;
        int onEscape;
    } cases[] = {
        {QEL_MB_OK, QEL_MB_OK, QEL_MB_OK},
        {QEL_MB_OK | QEL_MB_ICON_ERROR, QEL_MB_OK, QEL_MB_OK},
        {QEL_MB_YES | QEL_MB_NO, QEL_MB_YES, QEL_MB_NO},
        {QEL_MB_YES | QEL_MB_NO | QEL_MB_ICON_QUESTION, QEL_MB_YES, QEL_MB_NO},
        // A question that may be dismissed: Escape ends the whole action.
        {QEL_MB_YES | QEL_MB_NO | QEL_MB_CANCEL, QEL_MB_YES, QEL_MB_CANCEL},
        {QEL_MB_OK | QEL_MB_CANCEL, QEL_MB_OK, QEL_MB_CANCEL},
        {QEL_MB_OK | QEL_MB_YES, QEL_MB_YES, QEL_MB_YES},
        {0, QEL_MB_OK, QEL_MB_OK},
        {QEL_MB_NO, QEL_MB_NO, QEL_MB_NO},
        {QEL_MB_CANCEL, QEL_MB_CANCEL, QEL_MB_CANCEL},
    };
    const struct {
        const char* key;
        bool cancels;
    } keys[] = {{"Return", false}, {"KP_Enter", false}, {"space", false}, {"Escape", true}};
    int shots = 0;
    for (const auto& c : cases) {
        for (const auto& k : keys) {
            SCOPED_TRACE(testing::Message() << "style " << c.style << ", " << k.key);
            int answer = -1;
            bool focused = false;
            long frameTop = 0;
            bool hasFrame = false;
            const bool timedOut = dialogtest::insideNextModal<qelMessageDialog>(
                [&] { answer = editor->qelMessage(c.style, "Replace current preset?\n\nPress a key."); },
                [&](qelMessageDialog& dialog) {
                    focused = waitForFocus(dialog);
                    hasFrame = framed(dialog, frameTop);
                    if (shots++ == 0) {
                        // Once a paint has ended (the next one begins), the face is on the screen.
                        int paints = 0;
                        dialog.Bind(wxEVT_PAINT, [&paints](wxPaintEvent& event) {
                            ++paints;
                            event.Skip();
                        });
                        for (int round = 0; round < 500 && paints < 2; ++round) {
                            dialog.Refresh();
                            dialogtest::settle(1);
                        }
                        XSync(display, False);
                        EXPECT_TRUE(qvtest::saveWindowPng(display, frameOf(xWindowOf(&dialog)),
                                                          QUOVANE_TEST_OUTPUT_DIR "/message_keys_framed.png"));
                    }
                    if (focused) pressKey(k.key);
                });
            EXPECT_TRUE(focused) << "the box has the keyboard";
            EXPECT_FALSE(timedOut) << "the key closed the box";
            EXPECT_EQ(answer, k.cancels ? c.onEscape : c.onReturn);
            EXPECT_TRUE(hasFrame);
            EXPECT_GT(frameTop, 0) << "a title bar over the box";
            EXPECT_TRUE(editor->panelsEnabled());
        }
    }
}

// The title bar's close box (the window manager's WM_DELETE_WINDOW) answers as
// Escape does: No in a Yes/No box, Cancel where the question may be dismissed.
TEST_F(MessageDialogKeys, TheCloseBoxAnswersAsEscape)
{
    const struct {
        int style;
        int answer;
    } cases[] = {
        {QEL_MB_YES | QEL_MB_NO, QEL_MB_NO},
        {QEL_MB_YES | QEL_MB_NO | QEL_MB_CANCEL, QEL_MB_CANCEL},
        {QEL_MB_OK | QEL_MB_CANCEL, QEL_MB_CANCEL},
        {QEL_MB_OK, QEL_MB_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style);
        int answer = -1;
        bool placed = false;
        const bool timedOut = dialogtest::insideNextModal<qelMessageDialog>(
            [&] { answer = editor->qelMessage(c.style, "Replace current preset?"); },
            [&](qelMessageDialog& dialog) {
                placed = waitForPlacing(dialog);
                XEvent event = {};
                event.xclient.type = ClientMessage;
                event.xclient.window = xWindowOf(&dialog);
                event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
                event.xclient.data.l[1] = CurrentTime;
                XSendEvent(display, xWindowOf(&dialog), False, NoEventMask, &event);
                XSync(display, False);
            });
        EXPECT_TRUE(placed);
        EXPECT_FALSE(timedOut) << "the close box closed the box";
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(editor->panelsEnabled());
    }
}

// A box shown as a notice (not modal) closes on the same keys.
TEST_F(MessageDialogKeys, ANoticeClosesOnReturnAndOnEscape)
{
    qelInstallSkinnedMessages();
    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        {
            qelMessageDeferScope locked;
            EXPECT_EQ(editor->qelMessage(QEL_MB_OK, "A notice, %s", key), 0);
        }
        wxTheApp->ProcessPendingEvents();
        qelMessageDialog* notice = dialogtest::findOpen<qelMessageDialog>();
        ASSERT_NE(notice, nullptr);
        ASSERT_FALSE(notice->IsModal());
        // The window manager need not give a notice the keyboard (it may come while
        // the user plays): it is given it, as a click on it would.
        ASSERT_TRUE(waitForPlacing(*notice));
        XRaiseWindow(display, xWindowOf(notice));
        XSetInputFocus(display, xWindowOf(notice), RevertToParent, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(waitForFocus(*notice));
        wxWeakRef<wxWindow> alive(notice);
        // The key is sent from inside a running loop, which ends when the notice goes.
        wxGUIEventLoop loop;
        wxTimer watchdog;
        watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
        watchdog.StartOnce(10000);
        notice->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent&) { loop.ScheduleExit(); });
        wxTheApp->CallAfter([&] { pressKey(key); });
        loop.Run();
        watchdog.Stop();
        wxTheApp->ProcessIdle();
        EXPECT_EQ(alive.get(), nullptr) << "the key closed the notice";
    }
    qvtest::installSeams();
}

TEST(MessageDialogText, EmptyLinesTakeTheirStep)
{
    // Which 50-pixel bands of a fresh bitmap receive ink.
    const auto rowsWithInk = [](const wxString& text) {
        wxBitmap target(200, 200, 24);
        {
            wxMemoryDC memory(target);
            memory.SetBackground(*wxWHITE_BRUSH);
            memory.Clear();
            memory.SetTextForeground(*wxBLACK);
            qelMessageDialog::DrawMultiLineText(&memory, text, 0, 0, 50);
        }
        const wxImage image = target.ConvertToImage();
        std::vector<bool> band(4, false);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (image.GetRed(x, y) < 128) band[y / 50] = true;
        return band;
    };
    EXPECT_EQ(rowsWithInk("one\n\ntwo"), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(rowsWithInk("one\n"), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(rowsWithInk("single"), (std::vector<bool>{true, false, false, false}));
}

TEST_F(MessageDialogGui, CoreBoxesBecomeSkinnedDialogsOverTheEditor)
{
    qelInstallSkinnedMessages();
    wxWindow* savedTop = wxTheApp->GetTopWindow();
    wxTheApp->SetTopWindow(editor);
    int answer = -1;
    const bool timedOut = dialogtest::insideNextModal<qelMessageDialog>(
        [&] { answer = qelMessage(QEL_MB_YES | QEL_MB_NO, "Replace %s?", "it"); },
        [&](qelMessageDialog& dialog) {
            // The editor is a panel: the box belongs to its frame and stands over it.
            EXPECT_EQ(dialog.GetParent(), frame);
            EXPECT_TRUE(frame->GetScreenRect().Contains(dialog.GetScreenRect().GetTopLeft()));
            EXPECT_GE(dialog.GetClientSize().y, 70);
            EXPECT_TRUE(editor->panelsDisabled());
            for (qelStaticText* button : buttonsOf(dialog))
                if (button->getLabel() == "Yes") dialogtest::press(button);
        });
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(answer, 2);

    // Under the engine's lock nothing modal is shown: the box waits for the GUI loop,
    // which shows it as a notice, on no modal stack, gone with its button.
    {
        qelMessageDeferScope locked;
        EXPECT_EQ(editor->qelMessage(4, "later"), 0);
    }
    EXPECT_EQ(dialogtest::findOpen<qelMessageDialog>(), nullptr);
    wxTheApp->ProcessPendingEvents();
    qelMessageDialog* notice = dialogtest::findOpen<qelMessageDialog>();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->IsModal());
    EXPECT_EQ(notice->text(), "later");
    EXPECT_FALSE(editor->panelsDisabled());
    for (qelStaticText* button : buttonsOf(*notice)) dialogtest::press(button);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(dialogtest::findOpen<qelMessageDialog>(), nullptr);
    wxTheApp->SetTopWindow(savedTop);
    qvtest::installSeams();
}

}  // namespace
