// What an X11 window embedding needs of the process and of the toolkit's windows:
// Xlib made thread-safe and GDK held on X11 before the toolkit starts, the X11
// window of a toolkit window, and the set of windows whose mouse events belong to
// an embedded foreign window rather than to the toolkit.
#pragma once

#include "platform/x11/qelMacTLW.h"

class wxWindow;

// Call first thing in main, before the toolkit opens its display.
void qelPrepareX11Embedding();

// The X11 window of a toolkit window, realised first; 0 without one.
qelX11Window qelXidOf(wxWindow* window);
// Flushes the toolkit's X11 requests and waits until the server has handled them.
void qelX11Sync();

// The mouse-ignore set: an embedded plug-in's child window gets its own X events,
// so the set is only kept and asked, never used to drop events.
void beginIgnoreMouseProcessing(wxWindow* window);
void endIgnoreMouseProcessing(wxWindow* window);
bool shouldIgnoreMouseProcessing(wxWindow* window);
