// The two windows that carry a plug-in editor in a host's X11 window:
// - qelMacTlwHook, the hooked window: our borderless top-level reparented into the
//   host's window at (0, 0), the host window resized to the editor;
// - qelMacTLW, the floating window: a borderless top-level over the host window,
//   transient for the host's top-level and in its window group, optionally above
//   every other window and following the host window's position by itself.
// Hosts and window managers show either window's title: the caller names it
// (the plug-in's name).
// A plug-in has no event loop of its own: each window ticks every 100 ms (a toolkit
// timer, which a host running a GLib loop dispatches) and on each host idle call,
// and every tick dispatches a bounded number of pending toolkit events.
// Close them only through closeQelTlw / closeQelTlwHook.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

using qelX11Window = unsigned long;  // an Xlib Window

// Dispatches up to maxEvents pending events of the default GLib context (the
// toolkit's); answers how many ran. A call made while a pump runs does nothing.
int qelPumpPendingEvents(int maxEvents);
// Events the last outermost pump dispatched (tests look at it).
int qelLastPumpCount();

// True when w is a window the X server knows (a host's id may name nothing).
bool qelX11WindowExists(qelX11Window w);

// The process-wide style that every top-level window created afterwards receives.
// With wxSTAY_ON_TOP: new top-levels stay above and are transient for the newest
// stay-on-top editor window. Nothing resets it.
void qelSetTlwAlwaysStyle(long style);
long qelGetTlwAlwaysStyle();

class qelMacTLW : public wxFrame {
public:
    qelMacTLW(qelX11Window host, wxSize size, bool stayOnTop, bool groupWithParentGroup, bool emulateMovement,
              float xOffset, float yOffset, const wxString& title = wxEmptyString);
    ~qelMacTLW() override;
    bool Destroy() override;

    void group();
    void unGroup();
    void moveToParentPosition();
    // One tick: follows the host (shown, hidden, moved), then pumps up to 10 events.
    void OnTimerIdle(wxTimerEvent& event);
    void tick();

    bool isGrouped() const { return grouped; }
    // The host destroyed its window: the editor is hidden and waits to be closed.
    bool hostGone() const { return gone; }
    qelX11Window hostWindow() const { return host; }
    qelX11Window hostTopLevel() const { return hostTop; }
    qelX11Window nativeWindow() const;

private:
    friend void closeQelTlw(qelMacTLW* window);
    void OnFocus(wxFocusEvent&) {}
    void followHostVisibility();

    qelX11Window host;
    qelX11Window hostTop;
    bool grouped = false;
    bool groupWithParent;
    bool emulate;
    float requestedX;
    float requestedY;
    float contentOffsetX = 0.0f;
    float contentOffsetY = 0.0f;
    bool offsetKnown = false;
    bool hostShown = false;
    wxTimer* timer = nullptr;
    bool closing = false;
    bool gone = false;

    wxDECLARE_EVENT_TABLE();
};

class qelMacTlwHook : public wxFrame {
public:
    qelMacTlwHook(qelX11Window host, wxSize size, bool stayOnTop, bool passClose, const wxString& title = wxEmptyString);
    ~qelMacTlwHook() override;

    void MacCreateRealWindow(qelX11Window host, wxSize size, bool stayOnTop, const wxString& title = wxEmptyString);
    // One tick: pumps up to 10 pending events.
    void OnTimerIdle(wxTimerEvent& event);
    void tick();

    qelX11Window hostWindow() const { return host; }
    qelX11Window nativeWindow() const;
    // Our window went inside the host's window (false: the host's id named no window,
    // and nothing was shown).
    bool isEmbedded() const { return embedded; }
    // The host destroyed its window, and ours inside it: the toolkit's window is kept
    // (never freed behind our back) until the editor is closed.
    bool hostGone() const { return gone; }
    // The X server destroyed our window (with the host's): from the toolkit's event.
    void noteHostGone();

private:
    friend void closeQelTlwHook(qelMacTlwHook* window);
    void OnFocus(wxFocusEvent&) {}
    void OnClose(wxCloseEvent& event);

    qelX11Window host = 0;
    bool passClose;
    wxTimer* timer = nullptr;
    bool closing = false;
    bool embedded = false;
    bool gone = false;

    wxDECLARE_EVENT_TABLE();
};

// Close and delete the window at once, then dispatch up to 50 (floating) or 10
// (hooked) pending events. Null does nothing. Safe whether or not the host's window
// (and ours inside it) still exists.
void closeQelTlw(qelMacTLW* window);
void closeQelTlwHook(qelMacTlwHook* window);

// Live editor windows of both kinds (tests check that none is left behind).
int qelLiveEditorWindows();
// Whether the host's window of every live editor is on the screen (mapped, and
// each window that holds it too).
bool qelEditorHostsShown();
