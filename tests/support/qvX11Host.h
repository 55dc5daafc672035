// A host's own X11 top-level window for plug-in editor tests, with the queries the
// tests make of the window tree (children, geometry, mapping, transient-for, state,
// group) and a PNG picture of a window.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace qvtest {

// Writes what the X server shows of window w (its children included) as a PNG.
bool saveWindowPng(Display* display, Window w, const std::string& path);

class X11Host {
public:
    X11Host()
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return;
        XSetWindowAttributes a{};
        a.background_pixel = BlackPixel(display, DefaultScreen(display));
        window = XCreateWindow(display, DefaultRootWindow(display), 100, 80, 300, 200, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel, &a);
        XStoreName(display, window, "plug-in test host");
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~X11Host()
    {
        if (display == nullptr) return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    std::vector<Window> children(Window w) const
    {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        XSync(display, False);
        std::vector<Window> out;
        if (XQueryTree(display, w, &root, &parent, &list, &count) != 0) out.assign(list, list + count);
        if (list != nullptr) XFree(list);
        return out;
    }
    std::vector<Window> rootChildren() const { return children(DefaultRootWindow(display)); }
    void geometry(Window w, int& x, int& y, unsigned& width, unsigned& height) const
    {
        Window root = 0;
        unsigned border = 0, depth = 0;
        XGetGeometry(display, w, &root, &x, &y, &width, &height, &border, &depth);
    }
    void rootPosition(Window w, int& x, int& y) const
    {
        Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    }
    bool mapped(Window w) const
    {
        XWindowAttributes a;
        return XGetWindowAttributes(display, w, &a) != 0 && a.map_state == IsViewable;
    }
    Window transientFor(Window w) const
    {
        Window target = 0;
        return XGetTransientForHint(display, w, &target) != 0 ? target : 0;
    }
    bool hasState(Window w, const char* atomName) const
    {
        const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
        const Atom wanted = XInternAtom(display, atomName, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display, w, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                Success &&
            data != nullptr) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) found |= atoms[i] == wanted;
        }
        if (data != nullptr) XFree(data);
        return found;
    }
    Window groupLeader(Window w) const
    {
        XWMHints* hints = XGetWMHints(display, w);
        Window leader = 0;
        if (hints != nullptr && (hints->flags & WindowGroupHint) != 0) leader = hints->window_group;
        if (hints != nullptr) XFree(hints);
        return leader;
    }
    bool savePng(Window w, const std::string& path) const { return saveWindowPng(display, w, path); }

    Display* display = nullptr;
    Window window = 0;
};

}  // namespace qvtest
