/*
 * Runs openbox as a child process and holds the constructor until the root window shows that a
 * manager is in charge. Root property changes are selected before the spawn, so the announcement
 * wakes the waiting loop. That loop alternates between checking the property, checking for the
 * child's exit and sleeping on the X connection.
 */
#include "qvWindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace qvtest {

namespace {

bool managerAnnounced(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property also returns Success, with no items, so the count decides.
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data != nullptr) XFree(data);
    return found;
}

}  // namespace

WindowManager::WindowManager()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XSync(display, False);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char name[] = "openbox";
    char option[] = "--sm-disable";
    char* argv[] = {name, option, nullptr};
    // posix_spawnp returns an error number and may leave pid undefined; -1 keeps both the loop and
    // the destructor away from it.
    if (posix_spawnp(&pid, "openbox", &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Each root property change wakes the wait; a manager that exits or never
    // announces itself within a minute leaves the test without one.
    for (int waits = 0; pid > 0 && !up && waits < 600; ++waits) {
        up = managerAnnounced(display);
        if (up || waitpid(pid, nullptr, WNOHANG) == pid) break;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // Events already queued in Xlib no longer show on the socket, so poll runs only with an
        // empty queue. 600 rounds of at most 100 ms make up the minute.
        if (XPending(display) == 0) poll(&fd, 1, 100);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    XCloseDisplay(display);
}

WindowManager::~WindowManager()
{
    // To kill, 0 means the caller's own process group and -1 every process it may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace qvtest
