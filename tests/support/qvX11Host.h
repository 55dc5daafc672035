// A host's own X11 top-level window for plug-in editor tests, with the queries the
// tests make of the window tree (children, geometry, mapping, transient-for, state,
// group) and a PNG picture of a window.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>
#include <string>
#include <vector>

namespace qvtest {

// The process a toolkit says made window w (its _NET_WM_PID); -1 when it says none.
long windowPid(Display* display, Window w);

// The window manager's frame around top-level w's window: the root's child holding it; 0 when none.
Window frameOf(Display* display, Window w);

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
        for (Pixmap p : pixmaps) XFreePixmap(display, p);
        if (window != 0) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // As a careless host does: its window goes while a plug-in's editor is inside.
    void destroyWindow()
    {
        if (window == 0) return;
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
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
    // Ids a careless host may hand over as its window that name no window: one of a
    // window it destroyed (this connection's ids are not handed out again while it is
    // open), a pixmap's, and one nobody was given.
    struct NotAWindow {
        const char* name;
        unsigned long id;
    };
    std::vector<NotAWindow> idsNamingNoWindow()
    {
        const Window destroyed = XCreateSimpleWindow(display, window, 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(display, destroyed);
        pixmaps.push_back(
            XCreatePixmap(display, window, 8, 8, static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display)))));
        XSync(display, False);
        return {{"a destroyed window", destroyed}, {"a pixmap", pixmaps.back()}, {"an id nobody was given", 0x7ffffff0ul}};
    }
    // The mapped top-level windows on the screen: a stray editor would be one more.
    std::set<Window> mappedTopLevels() const
    {
        std::set<Window> out;
        for (Window w : rootChildren())
            if (mapped(w)) out.insert(w);
        return out;
    }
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

private:
    std::vector<Pixmap> pixmaps;
};

}  // namespace qvtest
