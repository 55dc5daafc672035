/*
 * Turns toolkit windows into X11 window ids, settles GDK and Xlib for embedding, and keeps a
 * mutex-guarded set of windows whose mouse handling is to be skipped.
 */
#include "platform/x11/qelX11Embed.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/window.h>

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace {

std::mutex gIgnoreLock;
std::set<wxWindow*>& ignored()
{
    static std::set<wxWindow*> windows;
    return windows;
}

}  // namespace

void qelPrepareX11Embedding()
{
    // Both calls count only if made early: Xlib's before its other calls, GDK's before a display
    // is opened.
    XInitThreads();
    gdk_set_allowed_backends("x11");
}

qelX11Window qelXidOf(wxWindow* window)
{
    if (window == nullptr) return 0;
    GtkWidget* widget = window->GetHandle();
    if (widget == nullptr) return 0;
    // An unrealized widget has no GdkWindow yet, so asking for the id may create the X window,
    // still unmapped.
    gtk_widget_realize(widget);
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow)) return 0;
    return GDK_WINDOW_XID(gdkWindow);
}

void qelX11Sync()
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    gdk_display_flush(display);
    // Waits until the server has handled every request; False keeps queued events.
    XSync(GDK_DISPLAY_XDISPLAY(display), False);
}

void beginIgnoreMouseProcessing(wxWindow* window)
{
    std::lock_guard<std::mutex> guard(gIgnoreLock);
    // A set does not count: two begins are undone by one end.
    ignored().insert(window);
}

void endIgnoreMouseProcessing(wxWindow* window)
{
    std::lock_guard<std::mutex> guard(gIgnoreLock);
    ignored().erase(window);
}

bool shouldIgnoreMouseProcessing(wxWindow* window)
{
    std::lock_guard<std::mutex> guard(gIgnoreLock);
    return ignored().count(window) != 0;
}
