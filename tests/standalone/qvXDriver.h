// Drives another process's windows on the test's X display as a user would: finds
// top-level windows by title, reads titles, presses keys, closes windows with their
// close box; qvWindowManager.h runs a window manager for the test.
#pragma once

#include "tests/support/qvWindowManager.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace qvtest {

struct XWindowInfo {
    unsigned long id;
    std::string title;
    // Its window type is a dialog's (a message box, the devices dialog), not a main window's.
    bool dialog = false;
};

// Viewable top-level windows of the process pid (by _NET_WM_PID).
std::vector<XWindowInfo> windowsOf(pid_t pid);
// The first window of pid whose title starts with prefix (id 0 when none).
XWindowInfo findWindow(pid_t pid, const std::string& prefix);
// Gives the window the keyboard focus (0: leaves it where it is), then presses and
// releases each key (X keysym names), 300 ms apart.
bool pressKeys(unsigned long window, const std::vector<std::string>& keys);
// Asks the window to close, as its close box does (WM_DELETE_WINDOW).
bool closeWindow(unsigned long window);

}  // namespace qvtest
