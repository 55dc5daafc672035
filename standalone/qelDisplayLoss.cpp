#include "standalone/qelDisplayLoss.h"

#include <X11/Xlib.h>

namespace {

XIOErrorHandler g_toolkitHandler = nullptr;
void (*g_keep)() = nullptr;
bool g_kept = false;

int onIoError(Display* display)
{
    // The keeper may touch the display again, which calls here again: it runs once.
    if (!g_kept && g_keep != nullptr) {
        g_kept = true;
        g_keep();
    }
    if (g_toolkitHandler != nullptr) return g_toolkitHandler(display);
    return 0;
}

}  // namespace

void qelOnDisplayLost(void (*keep)())
{
    g_keep = keep;
    const XIOErrorHandler previous = XSetIOErrorHandler(&onIoError);
    if (previous != &onIoError) g_toolkitHandler = previous;
}
