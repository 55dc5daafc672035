// A window manager for a test's X display: openbox, run for the object's lifetime.
#pragma once

#include <sys/types.h>

namespace qvtest {

// The constructor returns once the manager has announced itself on the root window
// (bounded); running() is false when none is installed or it did not come up.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool running() const { return up; }

private:
    pid_t pid = -1;
    bool up = false;
};

}  // namespace qvtest
