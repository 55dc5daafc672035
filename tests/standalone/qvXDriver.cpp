/*
 * Every public call opens its own connection to the default X display and closes it on return, so
 * calls share no state and only window ids pass between them. Searches walk the window tree from
 * the root and filter by process id. Keys are faked through the XTest extension and reach
 * whichever window has the focus, while a close request is a message to one window.
 */
#include "tests/standalone/qvXDriver.h"

#include "tests/support/qvX11Host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace qvtest {

namespace {

struct Connection {
    Connection() : display(XOpenDisplay(nullptr)) {}
    ~Connection()
    {
        if (display != nullptr) XCloseDisplay(display);
    }
    Display* display;
};

std::string titleOf(Display* display, Window window)
{
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

bool dialogWindow(Display* display, Window window)
{
    // True looks an atom up without creating it: if no client has ever named it, no window can
    // carry that type and the answer is false.
    const Atom typeProperty = XInternAtom(display, "_NET_WM_WINDOW_TYPE", True);
    const Atom dialogType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", True);
    if (typeProperty == None || dialogType == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool dialog = false;
    // Reads at most eight 32-bit items, since a window may list several types; one match is
    // enough. Xlib hands format 32 data over as an array of longs, which is why it can be read as
    // Atom.
    if (XGetWindowProperty(display, window, typeProperty, 0, 8, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        const Atom* types = reinterpret_cast<Atom*>(data);
        for (unsigned long k = 0; k < count && format == 32; ++k) dialog = dialog || types[k] == dialogType;
        XFree(data);
    }
    return dialog;
}

// Goes through all descendants, not just the root's children, because a window manager may put an
// application's window inside a frame of its own. A window is added before its children.
void collect(Display* display, Window window, pid_t pid, std::vector<XWindowInfo>& found)
{
    XWindowAttributes attributes;
    if (qvtest::windowPid(display, window) == pid && XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable)
        found.push_back({window, titleOf(display, window), dialogWindow(display, window)});
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
    for (unsigned k = 0; k < count; ++k) collect(display, children[k], pid, found);
    if (children != nullptr) XFree(children);
}

}  // namespace

std::vector<XWindowInfo> windowsOf(pid_t pid)
{
    std::vector<XWindowInfo> found;
    Connection x;
    if (x.display == nullptr) return found;
    collect(x.display, DefaultRootWindow(x.display), pid, found);
    return found;
}

XWindowInfo findWindow(pid_t pid, const std::string& prefix)
{
    for (const XWindowInfo& w : windowsOf(pid))
        if (w.title.compare(0, prefix.size(), prefix) == 0) return w;
    return {0, std::string()};
}

bool pressKeys(unsigned long window, const std::vector<std::string>& keys)
{
    Connection x;
    if (x.display == nullptr) return false;
    if (window != 0) {
        XRaiseWindow(x.display, window);
        XSetInputFocus(x.display, window, RevertToParent, CurrentTime);
        XSync(x.display, False);
        // Gives the window manager and the application time to act on the focus change before the
        // first key.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (const std::string& key : keys) {
        // An unknown name or a key missing from the layout ends the call here, with the earlier
        // keys already sent. No modifier is pressed, so "A" acts as the plain a key.
        const KeyCode code = XKeysymToKeycode(x.display, XStringToKeysym(key.c_str()));
        if (code == 0) return false;
        XTestFakeKeyEvent(x.display, code, True, 0);
        // Without the sync the press could wait in Xlib's buffer through the pause.
        XSync(x.display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeKeyEvent(x.display, code, False, 0);
        XSync(x.display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return true;
}

bool closeWindow(unsigned long window)
{
    Connection x;
    if (x.display == nullptr || window == 0) return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. True means
    // only that it was sent; the window may still be open, so callers wait for it to go.
    const bool sent = XSendEvent(x.display, window, False, NoEventMask, &event) != 0;
    XSync(x.display, False);
    return sent;
}

}  // namespace qvtest
