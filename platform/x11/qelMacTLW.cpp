#include "platform/x11/qelMacTLW.h"

#include "platform/x11/qelX11Embed.h"

#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kIdleTimerId = 678;
constexpr int kTickPeriodMs = 100;
constexpr int kEventsPerTick = 10;
constexpr int kEventsOnFloatingClose = 50;
constexpr int kEventsOnHookedClose = 10;

bool pumping = false;
int lastPump = 0;

long alwaysStyle = 0;
bool mapHookInstalled = false;
bool dialogHookInstalled = false;

// Live editor windows, newest last: which of them are above the rest, which
// top-level X11 window a new top-level is made transient for, the host's window
// each lives in (hooked) or follows (floating).
struct EditorEntry {
    wxFrame* frame;
    bool stayOnTop;
    qelX11Window transientTarget;
    qelX11Window host;
    bool hooked;
};
std::vector<EditorEntry>& editors()
{
    static std::vector<EditorEntry> all;
    return all;
}

void installDialogHook();

void registerEditor(wxFrame* frame, bool stayOnTop, qelX11Window target, qelX11Window host, bool hooked)
{
    installDialogHook();
    editors().push_back({frame, stayOnTop, target, host, hooked});
}

void unregisterEditor(wxFrame* frame)
{
    auto& all = editors();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const EditorEntry& e) { return e.frame == frame; }), all.end());
}

GdkDisplay* gdkDisplay() { return gdk_display_get_default(); }
Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdkDisplay()); }

// Calls on the host's windows may meet a window the host already destroyed.
class ErrorTrap {
public:
    ErrorTrap() { gdk_x11_display_error_trap_push(gdkDisplay()); }
    ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(gdkDisplay()); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
};

qelX11Window xidOf(wxWindow* window) { return qelXidOf(window); }

bool hasWmState(Display* dpy, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(dpy, w, XInternAtom(dpy, "WM_STATE", False), 0, 0, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data) == Success &&
                       type != None;
    if (data != nullptr) XFree(data);
    return found;
}

// The top-level window that holds w (w itself when it is one): the window the
// window manager manages (it carries WM_STATE), else the child of the root
// window. A reparenting manager puts a frame of its own between the two, and
// hints naming its frame mean nothing to it.
qelX11Window topLevelOf(qelX11Window w)
{
    ErrorTrap trap;
    Display* dpy = xDisplay();
    Window current = w;
    for (int depth = 0; depth < 64; ++depth) {
        if (hasWmState(dpy, current)) return current;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(dpy, current, &root, &parent, &children, &count) == 0) return w;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) return current;
        current = parent;
    }
    return current;
}

bool rootPosition(qelX11Window w, int& x, int& y)
{
    ErrorTrap trap;
    Display* dpy = xDisplay();
    Window child = 0;
    return XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child) != 0;
}

bool windowSize(qelX11Window w, int& width, int& height)
{
    ErrorTrap trap;
    XWindowAttributes a;
    if (XGetWindowAttributes(xDisplay(), w, &a) == 0) return false;
    width = a.width;
    height = a.height;
    return true;
}

// Our window's parent in the X server's tree (0 when it has none or is gone).
qelX11Window parentOf(qelX11Window w)
{
    ErrorTrap trap;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(xDisplay(), w, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return parent;
}

bool isViewable(qelX11Window w)
{
    ErrorTrap trap;
    XWindowAttributes a;
    return XGetWindowAttributes(xDisplay(), w, &a) != 0 && a.map_state == IsViewable;
}

void resizeHost(qelX11Window host, const wxSize& size)
{
    if (size == wxDefaultSize || size.x <= 0 || size.y <= 0) return;
    ErrorTrap trap;
    XResizeWindow(xDisplay(), host, static_cast<unsigned>(size.x), static_cast<unsigned>(size.y));
}

// Makes window transient for, and a member of the group of, the X11 window target
// (or neither, with 0). Set with Xlib: GDK cannot lead a group with a foreign window.
void setTransientAndGroup(qelX11Window window, qelX11Window target, bool withGroup)
{
    if (window == 0) return;
    ErrorTrap trap;
    Display* dpy = xDisplay();
    if (target != 0)
        XSetTransientForHint(dpy, window, target);
    else
        XDeleteProperty(dpy, window, XInternAtom(dpy, "WM_TRANSIENT_FOR", False));
    if (withGroup) {
        XWMHints* hints = XGetWMHints(dpy, window);
        XWMHints fresh{};
        XWMHints* h = hints != nullptr ? hints : &fresh;
        if (target != 0) {
            h->flags |= WindowGroupHint;
            h->window_group = target;
        } else {
            h->flags &= ~WindowGroupHint;
        }
        XSetWMHints(dpy, window, h);
        if (hints != nullptr) XFree(hints);
    }
    XFlush(dpy);
}

bool isEditorWidget(GtkWidget* widget)
{
    for (const auto& e : editors())
        if (e.frame->GetHandle() == widget) return true;
    return false;
}

// Only the toolkit's own top-levels take the style, never a host's GTK windows.
bool isToolkitTopLevel(GtkWidget* widget)
{
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetHandle() == widget) return true;
    return false;
}

// The window a widget signal's emission is for; null for any other widget.
GtkWindow* windowOfEmission(guint count, const GValue* params)
{
    if (count < 1) return nullptr;
    GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
    return object != nullptr && GTK_IS_WINDOW(object) ? GTK_WINDOW(object) : nullptr;
}

GtkWindow* laterTopLevel(guint count, const GValue* params)
{
    if ((alwaysStyle & wxSTAY_ON_TOP) == 0) return nullptr;
    GtkWindow* window = windowOfEmission(count, params);
    if (window == nullptr || gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
        isEditorWidget(GTK_WIDGET(window)) || !isToolkitTopLevel(GTK_WIDGET(window)))
        return nullptr;
    return window;
}

// Every top-level made while the always-style asks for it stays above (asked
// before it is realized, so the state goes out with its first map) and is
// transient for the newest stay-on-top editor.
gboolean onAnyRealize(GSignalInvocationHint*, guint count, const GValue* params, gpointer)
{
    if (GtkWindow* window = laterTopLevel(count, params)) gtk_window_set_keep_above(window, TRUE);
    return TRUE;
}

gboolean onAnyMap(GSignalInvocationHint*, guint count, const GValue* params, gpointer)
{
    GtkWindow* window = laterTopLevel(count, params);
    if (window == nullptr) return TRUE;
    for (auto it = editors().rbegin(); it != editors().rend(); ++it) {
        if (!it->stayOnTop || it->transientTarget == 0) continue;
        setTransientAndGroup(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))), it->transientTarget, false);
        break;
    }
    return TRUE;
}

// The editor whose window a dialog belongs to: the one its toolkit parent is, or
// (a dialog made without a parent) the newest; null for any other window (a
// dialog over a dialog stays with that dialog).
const EditorEntry* editorOfDialog(GtkWindow* window)
{
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
        gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_DIALOG || isEditorWidget(GTK_WIDGET(window)))
        return nullptr;
    GtkWindow* parent = gtk_window_get_transient_for(window);
    for (auto it = editors().rbegin(); it != editors().rend(); ++it)
        if (parent == nullptr || GTK_WIDGET(parent) == it->frame->GetHandle()) return &*it;
    return nullptr;
}

// Whether window is a dialog of an editor's, or a window over one.
bool overEditor(GtkWindow* window)
{
    for (int depth = 0; window != nullptr && depth < 16; ++depth) {
        if (editorOfDialog(window) != nullptr) return true;
        window = gtk_window_get_transient_for(window);
    }
    return false;
}

// The toolkit keeps a modal window's grab (the editor behind it takes no input)
// and also asks the window manager for the modal state, which makes the manager
// give the keyboard to the window whenever it is asked to focus one the window is
// transient for, at any depth: with a host whose plug-in window is transient for
// its main window, a click on the main window would leave the keys with our
// dialog. An editor's windows are left without that state; being transient for
// the host's window keeps them above it.
void withdrawModalHint(GtkWindow* window)
{
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) gdk_window_set_modal_hint(gdkWindow, FALSE);
}

// After the toolkit set the window's modal flag (and hint).
void onModalChanged(GObject* object, GParamSpec*, gpointer) { withdrawModalHint(GTK_WINDOW(object)); }

// The hint is withdrawn now and whenever the toolkit sets the flag again.
void keepModalHintWithdrawn(GtkWindow* window)
{
    if (!overEditor(window)) return;
    withdrawModalHint(window);
    if (g_signal_handler_find(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(&onModalChanged),
                              nullptr) == 0)
        g_signal_connect(window, "notify::modal", G_CALLBACK(&onModalChanged), nullptr);
}

// A dialog of the hooked editor's is transient for the host's top-level window
// that holds the editor (found now: a host may have moved its window meanwhile),
// so that the window manager keeps it above that window and raises it with it.
// The toolkit names the editor's own window, which sits inside the host's where
// no window manager sees it. A floating editor is a top-level of its own: its
// dialogs are transient for it. Set as the dialog is realized and again as it
// is mapped, after the toolkit's own hint; the modal hint the toolkit sets as
// it realizes the window is withdrawn then too.
gboolean onDialogShown(GSignalInvocationHint*, guint count, const GValue* params, gpointer)
{
    GtkWindow* window = windowOfEmission(count, params);
    if (window == nullptr) return TRUE;
    keepModalHintWithdrawn(window);
    const EditorEntry* editor = editorOfDialog(window);
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (editor == nullptr || gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow)) return TRUE;
    const qelX11Window target = editor->hooked ? topLevelOf(editor->host) : editor->transientTarget;
    if (target != 0) setTransientAndGroup(GDK_WINDOW_XID(gdkWindow), target, false);
    return TRUE;
}

void installDialogHook()
{
    if (dialogHookInstalled) return;
    g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, onDialogShown, nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, onDialogShown, nullptr, nullptr);
    dialogHookInstalled = true;
}

// GTK destroys a top-level whose X window someone else destroyed, and frees it
// behind the toolkit's back; answered here, the widget lives on until we close it.
gboolean onDestroyedOutside(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<qelMacTlwHook*>(self)->noteHostGone();
    return TRUE;
}

// A window inside a host's window is never given the keyboard by a window
// manager: a click inside the hooked editor takes it.
GdkFilterReturn focusOnClick(GdkXEvent* native, GdkEvent*, gpointer data)
{
    const auto* event = static_cast<XEvent*>(native);
    if (event->type == ButtonPress) {
        ErrorTrap trap;
        XSetInputFocus(event->xbutton.display, static_cast<Window>(reinterpret_cast<uintptr_t>(data)), RevertToParent,
                       event->xbutton.time);
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace

int qelPumpPendingEvents(int maxEvents)
{
    if (pumping) return 0;
    pumping = true;
    GMainContext* context = g_main_context_default();
    int n = 0;
    while (n < maxEvents && g_main_context_pending(context)) {
        g_main_context_iteration(context, FALSE);
        ++n;
    }
    pumping = false;
    lastPump = n;
    // What the dispatched events asked of the X server goes out now, not at the
    // host's next round trip.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    return n;
}

int qelLastPumpCount() { return lastPump; }

bool qelX11WindowExists(qelX11Window w)
{
    GdkDisplay* display = gdkDisplay();
    if (w == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    ErrorTrap trap;
    XWindowAttributes a;
    // A round trip: an id that names nothing answers the error, and 0.
    return XGetWindowAttributes(xDisplay(), w, &a) != 0;
}

void qelSetTlwAlwaysStyle(long style)
{
    alwaysStyle = style;
    if (!mapHookInstalled && (style & wxSTAY_ON_TOP) != 0) {
        g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, onAnyRealize, nullptr, nullptr);
        g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, onAnyMap, nullptr, nullptr);
        mapHookInstalled = true;
    }
}

long qelGetTlwAlwaysStyle() { return alwaysStyle; }

int qelLiveEditorWindows() { return static_cast<int>(editors().size()); }

bool qelEditorHostsShown()
{
    for (const EditorEntry& e : editors())
        if (e.host != 0 && !isViewable(e.host)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// qelMacTLW

wxBEGIN_EVENT_TABLE(qelMacTLW, wxFrame)
    EVT_TIMER(kIdleTimerId, qelMacTLW::OnTimerIdle)
    EVT_SET_FOCUS(qelMacTLW::OnFocus)
    EVT_KILL_FOCUS(qelMacTLW::OnFocus)
wxEND_EVENT_TABLE()

qelMacTLW::qelMacTLW(qelX11Window hostWindow, wxSize size, bool stayOnTop, bool groupWithParentGroup,
                     bool emulateMovement, float xOffset, float yOffset, const wxString& title)
    : host(hostWindow), hostTop(topLevelOf(hostWindow)), groupWithParent(groupWithParentGroup),
      emulate(emulateMovement), requestedX(xOffset), requestedY(yOffset)
{
    hostShown = isViewable(host);
    long style = wxBORDER_NONE | wxCLIP_CHILDREN | wxFRAME_NO_TASKBAR;
    if (stayOnTop) {
        qelSetTlwAlwaysStyle(wxSTAY_ON_TOP);
        style |= wxSTAY_ON_TOP;
    }
    resizeHost(host, size);
    int left = 0, top = 0, width = 0, height = 0;
    rootPosition(host, left, top);
    windowSize(host, width, height);
    if (size != wxDefaultSize) width = size.x, height = size.y;
    // The host window is its own content area: the offset is known and zero.
    offsetKnown = true;
    const int right = left + width;
    left = (left + right) / 2 - size.x / 2;
    const wxPoint position(static_cast<int>(static_cast<float>(left) + requestedX),
                           static_cast<int>(static_cast<float>(top) + requestedY));
    Create(nullptr, wxID_ANY, title, position, size, style, wxASCII_STR(wxFrameNameStr));
    SetClientSize(size);
    GtkWindow* gtkWindow = GTK_WINDOW(GetHandle());
    gtk_window_set_skip_pager_hint(gtkWindow, TRUE);
    gtk_window_set_type_hint(gtkWindow, GDK_WINDOW_TYPE_HINT_UTILITY);
    {
        // GTK applies a top-level's geometry only when its frame clock runs, which
        // needs the host's idle calls: set it at once.
        ErrorTrap trap;
        XMoveResizeWindow(xDisplay(), xidOf(this), position.x, position.y, static_cast<unsigned>(size.x),
                          static_cast<unsigned>(size.y));
    }
    registerEditor(this, stayOnTop, xidOf(this), host, false);
    if (hostShown) {
        Show();
        group();
    }
    timer = new wxTimer(this, kIdleTimerId);
    timer->Start(kTickPeriodMs);
    if (hostShown) Raise();
}

qelMacTLW::~qelMacTLW()
{
    delete timer;
    timer = nullptr;
    unGroup();
    unregisterEditor(this);
}

qelX11Window qelMacTLW::nativeWindow() const { return xidOf(const_cast<qelMacTLW*>(this)); }

bool qelMacTLW::Destroy()
{
    unGroup();
    return wxFrame::Destroy();
}

void qelMacTLW::group()
{
    if (grouped || gone) return;
    // Transient for the host's top-level and in its group: ordered, minimised and
    // activated with it by the window manager.
    setTransientAndGroup(xidOf(this), hostTop, true);
    grouped = true;
}

void qelMacTLW::unGroup()
{
    if (!grouped) return;
    setTransientAndGroup(xidOf(this), 0, true);
    grouped = false;
}

void qelMacTLW::moveToParentPosition()
{
    if (!emulate) return;
    int hostX = 0, hostY = 0, hostW = 0, hostH = 0;
    if (!rootPosition(host, hostX, hostY) || !windowSize(host, hostW, hostH)) return;
    const wxSize frameSize = GetSize();
    wxPoint target;
    if (offsetKnown) {
        target = wxPoint(hostX + static_cast<int>(contentOffsetX), hostY + static_cast<int>(contentOffsetY));
    } else {
        target = wxPoint((hostX + hostX + hostW) / 2 - frameSize.x / 2, (hostY + hostY + hostH) / 2 - frameSize.y / 2);
    }
    int frameX = 0, frameY = 0;
    if (!rootPosition(xidOf(this), frameX, frameY)) return;
    if (target != wxPoint(frameX, frameY)) {
        Move(target);
        XSync(xDisplay(), False);
    }
}

void qelMacTLW::followHostVisibility()
{
    if (gone) return;
    XWindowAttributes a;
    bool known = false;
    {
        ErrorTrap trap;
        known = XGetWindowAttributes(xDisplay(), host, &a) != 0;
    }
    if (!known) {
        gone = true;
        hostShown = false;
        Hide();
        return;
    }
    const bool shown = a.map_state == IsViewable;
    if (shown == hostShown) return;
    hostShown = shown;
    if (shown) {
        Show();
        group();
        Enable();
    } else {
        Hide();
    }
}

void qelMacTLW::tick()
{
    if (closing) return;
    followHostVisibility();
    if (!gone) moveToParentPosition();
    qelPumpPendingEvents(kEventsPerTick);
}

void qelMacTLW::OnTimerIdle(wxTimerEvent&) { tick(); }

void closeQelTlw(qelMacTLW* window)
{
    if (window == nullptr) return;
    window->closing = true;
    delete window->timer;
    window->timer = nullptr;
    {
        ErrorTrap trap;
        window->unGroup();
        window->Hide();
        delete window;
    }
    qelPumpPendingEvents(kEventsOnFloatingClose);
}

// ---------------------------------------------------------------------------
// qelMacTlwHook

wxBEGIN_EVENT_TABLE(qelMacTlwHook, wxFrame)
    EVT_TIMER(kIdleTimerId, qelMacTlwHook::OnTimerIdle)
    EVT_SET_FOCUS(qelMacTlwHook::OnFocus)
    EVT_KILL_FOCUS(qelMacTlwHook::OnFocus)
    EVT_CLOSE(qelMacTlwHook::OnClose)
wxEND_EVENT_TABLE()

qelMacTlwHook::qelMacTlwHook(qelX11Window hostWindow, wxSize size, bool stayOnTop, bool passCloseEvent,
                             const wxString& title)
    : passClose(passCloseEvent)
{
    MacCreateRealWindow(hostWindow, size, stayOnTop, title);
    // Left a top-level of its own, it would come up on the screen as a stray window.
    if (!embedded) return;
    Show();
    SetFocus();
    timer = new wxTimer(this, kIdleTimerId);
    timer->Start(kTickPeriodMs);
}

void qelMacTlwHook::noteHostGone()
{
    if (gone) return;
    gone = true;
    // The X window, and every window under it, is gone; GDK knows it and sends no
    // more requests for them.
    embedded = false;
}

void qelMacTlwHook::MacCreateRealWindow(qelX11Window hostWindow, wxSize size, bool stayOnTop, const wxString& title)
{
    host = hostWindow;
    long style = wxBORDER_NONE | wxCLIP_CHILDREN | wxFRAME_NO_TASKBAR;
    if (stayOnTop) {
        qelSetTlwAlwaysStyle(wxSTAY_ON_TOP);
        style |= wxSTAY_ON_TOP;
    }
    Create(nullptr, wxID_ANY, title, wxPoint(0, 0), size, style, wxT("qelMacTlwHook for X11"));
    SetClientSize(size);
    resizeHost(host, size);
    const qelX11Window self = xidOf(this);
    {
        ErrorTrap trap;
        // Reparented before it is first mapped: the window manager never sees it.
        XReparentWindow(xDisplay(), self, host, 0, 0);
        if (size.x > 0 && size.y > 0)
            XMoveResizeWindow(xDisplay(), self, 0, 0, static_cast<unsigned>(size.x), static_cast<unsigned>(size.y));
        XSync(xDisplay(), False);
    }
    embedded = self != 0 && parentOf(self) == host;
    g_signal_connect(GetHandle(), "destroy-event", G_CALLBACK(onDestroyedOutside), this);
    gdk_window_add_filter(gtk_widget_get_window(GetHandle()), &focusOnClick,
                          reinterpret_cast<gpointer>(static_cast<uintptr_t>(self)));
    registerEditor(this, stayOnTop, topLevelOf(host), host, true);
}

qelMacTlwHook::~qelMacTlwHook()
{
    delete timer;
    timer = nullptr;
    unregisterEditor(this);
    // Leave the host window as it was: our window goes back under the root before
    // the toolkit destroys it.
    const qelX11Window self = xidOf(this);
    gdk_window_remove_filter(gtk_widget_get_window(GetHandle()), &focusOnClick,
                             reinterpret_cast<gpointer>(static_cast<uintptr_t>(self)));
    g_signal_handlers_disconnect_by_func(GetHandle(), reinterpret_cast<gpointer>(&onDestroyedOutside), this);
    if (self != 0 && !gone) {
        ErrorTrap trap;
        Display* dpy = xDisplay();
        XUnmapWindow(dpy, self);
        XReparentWindow(dpy, self, DefaultRootWindow(dpy), 0, 0);
        XSync(dpy, False);
    }
}

qelX11Window qelMacTlwHook::nativeWindow() const { return xidOf(const_cast<qelMacTlwHook*>(this)); }

void qelMacTlwHook::OnClose(wxCloseEvent& event)
{
    if (!passClose && event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();
}

void qelMacTlwHook::tick()
{
    if (closing || gone) return;
    qelPumpPendingEvents(kEventsPerTick);
}

void qelMacTlwHook::OnTimerIdle(wxTimerEvent&) { tick(); }

void closeQelTlwHook(qelMacTlwHook* window)
{
    if (window == nullptr) return;
    window->closing = true;
    delete window->timer;
    window->timer = nullptr;
    {
        // The host may have destroyed its window, and ours inside it, already; its
        // destruction may not have reached the toolkit yet.
        ErrorTrap trap;
        if (!window->gone && !qelX11WindowExists(window->nativeWindow())) window->gone = true;
        delete window;
    }
    qelPumpPendingEvents(kEventsOnHookedClose);
}
