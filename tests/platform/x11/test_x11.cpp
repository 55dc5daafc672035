// The editor windows in a plain X11 host window: where they live, which hints
// they carry, how they follow the host, how many events each tick dispatches,
// and that nothing stays behind.
#include "platform/x11/qelMacTLW.h"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <vector>

namespace {

Display* dpy() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// A plain host window, as a host application makes it.
class HostWindow {
public:
    explicit HostWindow(bool mapped = true)
    {
        window = XCreateSimpleWindow(dpy(), DefaultRootWindow(dpy()), 40, 30, 200, 100, 0, 0, 0x202020);
        if (mapped) XMapWindow(dpy(), window);
        XSync(dpy(), False);
    }
    ~HostWindow()
    {
        XDestroyWindow(dpy(), window);
        XSync(dpy(), False);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    Window window;
};

std::vector<Window> childrenOf(Window w)
{
    XSync(dpy(), False);
    Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy(), w, &root, &parent, &list, &count) != 0) out.assign(list, list + count);
    if (list != nullptr) XFree(list);
    return out;
}

wxRect rootRect(Window w)
{
    XSync(dpy(), False);
    XWindowAttributes a;
    XGetWindowAttributes(dpy(), w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy(), w, DefaultRootWindow(dpy()), 0, 0, &x, &y, &child);
    return wxRect(x, y, a.width, a.height);
}

bool viewable(Window w)
{
    XSync(dpy(), False);
    XWindowAttributes a;
    return XGetWindowAttributes(dpy(), w, &a) != 0 && a.map_state == IsViewable;
}

Window transientFor(Window w)
{
    XSync(dpy(), False);
    Window target = 0;
    return XGetTransientForHint(dpy(), w, &target) != 0 ? target : 0;
}

bool hasState(Window w, const char* state)
{
    XSync(dpy(), False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    const Atom wanted = XInternAtom(dpy(), state, False);
    if (XGetWindowProperty(dpy(), w, XInternAtom(dpy(), "_NET_WM_STATE", False), 0, 32, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr)
        for (unsigned long i = 0; i < count; ++i) found |= reinterpret_cast<Atom*>(data)[i] == wanted;
    if (data != nullptr) XFree(data);
    return found;
}

bool above(Window w) { return hasState(w, "_NET_WM_STATE_ABOVE"); }

Window xidOf(wxWindow* w)
{
    gtk_widget_realize(w->GetHandle());
    return GDK_WINDOW_XID(gtk_widget_get_window(w->GetHandle()));
}

// An always-ready source above the toolkit's own priorities: every dispatch runs it.
struct BusySource {
    BusySource() { id = g_idle_add_full(G_PRIORITY_HIGH, &BusySource::run, this, nullptr); }
    ~BusySource() { g_source_remove(id); }
    static gboolean run(gpointer self)
    {
        auto* s = static_cast<BusySource*>(self);
        ++s->runs;
        s->nested = qelPumpPendingEvents(5);
        return G_SOURCE_CONTINUE;
    }
    guint id;
    int runs = 0;
    int nested = -1;
};

const wxSize kEditor(300, 128);

TEST(X11Embedding, HookedWindowLivesInsideTheHostWindow)
{
    HostWindow host;
    auto* hook = new qelMacTlwHook(host.window, kEditor, false, false);
    new wxPanel(hook, wxID_ANY, wxPoint(0, 0), kEditor);
    const auto kids = childrenOf(host.window);
    ASSERT_EQ(1u, kids.size());
    EXPECT_EQ(hook->nativeWindow(), kids[0]);
    const wxRect host0 = rootRect(host.window);
    EXPECT_EQ(wxRect(host0.x, host0.y, kEditor.x, kEditor.y), rootRect(kids[0]));
    EXPECT_EQ(kEditor, host0.GetSize()) << "the host window is sized to the editor";
    EXPECT_TRUE(viewable(kids[0]));
    // A click inside takes the keyboard from the host.
    XSetInputFocus(dpy(), host.window, RevertToParent, CurrentTime);
    XEvent click{};
    click.xbutton.type = ButtonPress;
    click.xbutton.display = dpy();
    click.xbutton.window = kids[0];
    click.xbutton.button = Button1;
    click.xbutton.x = click.xbutton.y = 10;
    click.xbutton.time = CurrentTime;
    XSendEvent(dpy(), kids[0], False, 0, &click);
    XSync(dpy(), False);
    for (int ticks = 0; ticks < 20 && qelPumpPendingEvents(10) > 0; ++ticks) {
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy(), &focus, &revert);
    EXPECT_EQ(kids[0], focus);
    // The host's close never reaches the toolkit window.
    EXPECT_FALSE(hook->Close());
    EXPECT_EQ(1u, childrenOf(host.window).size());
    closeQelTlwHook(hook);
    EXPECT_TRUE(childrenOf(host.window).empty());
    EXPECT_EQ(0, qelLiveEditorWindows());
}

TEST(X11Embedding, TicksAndClosingDispatchABoundedNumberOfEvents)
{
    HostWindow host;
    BusySource busy;
    auto* hook = new qelMacTlwHook(host.window, kEditor, false, false);
    busy.runs = 0;
    hook->tick();
    EXPECT_EQ(10, qelLastPumpCount());
    EXPECT_EQ(10, busy.runs);
    EXPECT_EQ(0, busy.nested) << "a pump inside a pump dispatches nothing";
    busy.runs = 0;
    closeQelTlwHook(hook);
    EXPECT_EQ(10, busy.runs);

    auto* tlw = new qelMacTLW(host.window, kEditor, false, true, false, 0.0f, 0.0f);
    busy.runs = 0;
    tlw->tick();
    EXPECT_EQ(10, busy.runs);
    busy.runs = 0;
    closeQelTlw(tlw);
    EXPECT_EQ(50, busy.runs);
    EXPECT_EQ(50, qelLastPumpCount());
}

TEST(X11Embedding, FloatingWindowWaitsForAHiddenHost)
{
    HostWindow host(false);
    auto* tlw = new qelMacTLW(host.window, kEditor, false, true, false, 0.0f, 0.0f);
    const Window frame = tlw->nativeWindow();
    EXPECT_FALSE(viewable(frame));
    EXPECT_FALSE(tlw->isGrouped());
    tlw->tick();
    EXPECT_FALSE(viewable(frame));
    XMapWindow(dpy(), host.window);
    XSync(dpy(), False);
    tlw->tick();
    EXPECT_TRUE(viewable(frame));
    EXPECT_TRUE(tlw->isGrouped());
    EXPECT_EQ(host.window, transientFor(frame));
    EXPECT_TRUE(childrenOf(host.window).empty());
    closeQelTlw(tlw);
}

TEST(X11Embedding, MovementIsEmulatedOnlyWhenAsked)
{
    HostWindow host;
    for (bool emulate : {false, true}) {
        SCOPED_TRACE(emulate);
        XMoveWindow(dpy(), host.window, 40, 30);
        XSync(dpy(), False);
        auto* tlw = new qelMacTLW(host.window, kEditor, false, true, emulate, 0.0f, 0.0f);
        const Window frame = tlw->nativeWindow();
        const wxRect start = rootRect(frame);
        EXPECT_EQ(rootRect(host.window).GetPosition(), start.GetPosition());
        EXPECT_EQ(kEditor, start.GetSize());
        XMoveWindow(dpy(), host.window, 140, 90);
        XSync(dpy(), False);
        tlw->tick();
        EXPECT_EQ(emulate ? wxPoint(140, 90) : start.GetPosition(), rootRect(frame).GetPosition());
        closeQelTlw(tlw);
    }
}

TEST(X11Embedding, CyclesLeaveNoWindowBehind)
{
    HostWindow host;
    const size_t topLevels = wxTopLevelWindows.size();
    const size_t rootChildren = childrenOf(DefaultRootWindow(dpy())).size();
    for (int cycle = 0; cycle < 20; ++cycle) {
        if (cycle % 2 == 0) {
            auto* hook = new qelMacTlwHook(host.window, kEditor, false, false);
            new wxPanel(hook);
            hook->tick();
            closeQelTlwHook(hook);
        } else {
            auto* tlw = new qelMacTLW(host.window, kEditor, false, true, true, 0.0f, 0.0f);
            new wxPanel(tlw);
            tlw->tick();
            closeQelTlw(tlw);
        }
    }
    EXPECT_EQ(0, qelLiveEditorWindows());
    EXPECT_EQ(topLevels, wxTopLevelWindows.size());
    EXPECT_TRUE(childrenOf(host.window).empty());
    EXPECT_EQ(rootChildren, childrenOf(DefaultRootWindow(dpy())).size());
}

TEST(X11Embedding, AHostWindowDestroyedFirstIsOnlyForgotten)
{
    for (bool hooked : {true, false}) {
        SCOPED_TRACE(hooked);
        auto host = std::make_unique<HostWindow>();
        qelMacTlwHook* hook = hooked ? new qelMacTlwHook(host->window, kEditor, false, false) : nullptr;
        qelMacTLW* tlw = hooked ? nullptr : new qelMacTLW(host->window, kEditor, false, true, true, 0.0f, 0.0f);
        host.reset();
        qelPumpPendingEvents(10);
        if (tlw != nullptr) tlw->tick();
        closeQelTlwHook(hook);
        closeQelTlw(tlw);
        EXPECT_EQ(0, qelLiveEditorWindows());
    }
}

// What a modal dialog showed of itself once on the screen, from inside its loop.
struct ModalSeen {
    bool shown = false;
    bool modalState = false;  // _NET_WM_STATE_MODAL asked of the window manager
    bool grab = false;        // the toolkit's grab: no other window of ours takes input
    Window transientFor = 0;
    std::vector<ModalSeen> over;  // a dialog opened over it
};

// Shows a modal dialog over parent and, once it is on the screen, what it shows of
// itself; with nested, first another one over it. Bounded: the dialog ends
// whether or not it came up.
ModalSeen showModal(wxWindow* parent, bool nested)
{
    ModalSeen seen;
    wxDialog dialog(parent, wxID_ANY, wxT("modal"), wxDefaultPosition, wxSize(160, 90));
    wxTimer poll;
    int polls = 0;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const Window self = xidOf(&dialog);
        if (!viewable(self) && ++polls < 500) return;
        poll.Stop();
        seen.shown = viewable(self);
        seen.modalState = hasState(self, "_NET_WM_STATE_MODAL");
        seen.grab = gtk_grab_get_current() == dialog.GetHandle();
        seen.transientFor = transientFor(self);
        if (nested) seen.over.push_back(showModal(&dialog, false));
        dialog.EndModal(wxID_CANCEL);
    });
    poll.Start(10);
    dialog.ShowModal();
    return seen;
}

// The toolkit's modal flag also asks the window manager for the modal state, and
// with it the manager gives a modal window the keyboard whenever a window it is
// transient for (at any depth) is to get it: a host's main window that its plug-in
// window is transient for would never get the keys back. A modal dialog of an
// editor's, and one over it, holds the toolkit's grab without that state; a dialog
// shown with no editor open keeps it.
TEST(X11Embedding, AnEditorsModalDialogsHoldTheGrabWithoutTheModalState)
{
    {
        HostWindow host;
        auto* hook = new qelMacTlwHook(host.window, kEditor, false, false);
        const ModalSeen seen = showModal(hook, true);
        ASSERT_TRUE(seen.shown);
        EXPECT_FALSE(seen.modalState);
        EXPECT_TRUE(seen.grab) << "the editor behind the dialog takes no input";
        EXPECT_EQ(host.window, seen.transientFor);
        ASSERT_EQ(1u, seen.over.size());
        EXPECT_TRUE(seen.over[0].shown);
        EXPECT_FALSE(seen.over[0].modalState) << "the dialog over the editor's dialog";
        EXPECT_TRUE(seen.over[0].grab);
        closeQelTlwHook(hook);
    }
    ASSERT_EQ(0, qelLiveEditorWindows());
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxT("no editor"), wxPoint(10, 10), wxSize(120, 80));
    frame->Show();
    const ModalSeen seen = showModal(frame, false);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.modalState) << "a dialog of a program with no editor open is left as the toolkit makes it";
    EXPECT_TRUE(seen.grab);
    frame->Destroy();
}

// Runs last in this file: the always-style is never reset.
TEST(X11Embedding, ZAlwaysStyleKeepsLaterTopLevelsAboveTheEditor)
{
    HostWindow host;
    auto* tlw = new qelMacTLW(host.window, kEditor, true, true, false, 0.0f, 0.0f);
    EXPECT_TRUE(above(tlw->nativeWindow()));
    EXPECT_NE(0, qelGetTlwAlwaysStyle() & wxSTAY_ON_TOP);
    auto* later = new wxFrame(nullptr, wxID_ANY, wxT("later"), wxPoint(10, 10), wxSize(120, 80));
    later->Show();
    const Window laterWindow = xidOf(later);
    EXPECT_TRUE(above(laterWindow));
    EXPECT_EQ(tlw->nativeWindow(), transientFor(laterWindow));
    later->Destroy();
    // A host's own GTK window is left alone.
    GtkWidget* hostDialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(hostDialog);
    const Window hostDialogWindow = GDK_WINDOW_XID(gtk_widget_get_window(hostDialog));
    EXPECT_FALSE(above(hostDialogWindow));
    EXPECT_EQ(0u, transientFor(hostDialogWindow));
    gtk_widget_destroy(hostDialog);
    closeQelTlw(tlw);

    auto* hook = new qelMacTlwHook(host.window, kEditor, true, false);
    auto* dialogFrame = new wxFrame(nullptr, wxID_ANY, wxT("from the hooked editor"));
    dialogFrame->Show();
    EXPECT_TRUE(above(xidOf(dialogFrame)));
    EXPECT_EQ(host.window, transientFor(xidOf(dialogFrame))) << "transient for the host's top-level";
    dialogFrame->Destroy();
    closeQelTlwHook(hook);
}

}  // namespace
