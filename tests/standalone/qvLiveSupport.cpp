#include "tests/standalone/qvLiveSupport.h"

#include "primitives/qelFile/qelDigest.h"
#include "product/engine/QvKxNative.h"
#include "standalone/liveAudio.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

// After the toolkit's headers: X11's macros would clash with them.
#include "tests/support/qvX11Host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qvtest {

namespace {
bool pumpUntilOrAfter(const std::function<bool()>& pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
}  // namespace

bool pumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    // The limit only ends a hang: a loaded machine may take far longer than
    // the caller's figure, so no wait ends before two minutes.
    return pumpUntilOrAfter(pred, std::max(timeoutMs, 120000));
}

namespace {
void waitUntilDeleted(const wxWeakRef<wxWindow>& alive)
{
    wxTheApp->ProcessPendingEvents();
    pumpUntil([&] { return !alive; }, 120000);
}
}  // namespace

void destroyAndWait(wxWindow* window)
{
    if (window == nullptr) return;
    const wxWeakRef<wxWindow> alive(window);
    window->Destroy();
    waitUntilDeleted(alive);
}

void closeAndWait(wxWindow* window)
{
    if (window == nullptr) return;
    const wxWeakRef<wxWindow> alive(window);
    window->Close(true);
    waitUntilDeleted(alive);
}

void pumpFor(int ms)
{
    pumpUntilOrAfter([] { return false; }, ms);
}

LiveEngine::LiveEngine()
{
    createOurNativePlug(&wrapper);
}

LiveEngine::~LiveEngine()
{
    destroyOurNativePlug(&wrapper);
}

void writeJackPreferences(qelPref& store, int inputSelector, int outputSelector)
{
    qelPaInitialize();
    const std::string fingerprint = md5(qelAudioFingerprintText(paJACK));
    Pa_Terminate();
    store.setInt("audio tech", paJACK);
    store.setInt("audio device in", qelMakeChoice(0, inputSelector));
    store.setInt("audio device out", qelMakeChoice(0, outputSelector));
    store.setString("audio configuration md5", wxString::FromUTF8(fingerprint.c_str()));
    store.setString("audio device in name", "system");
    store.setString("audio device out name", "system");
}

}  // namespace qvtest

namespace qvtest {
bool saveScreenshot(wxWindow* window, const char* fileName)
{
    // A window may close itself while the events are pumped (a splash's time is up).
    wxWeakRef<wxWindow> alive(window);
    window->Raise();
    pumpUntil([&alive] { return !alive || alive->IsShownOnScreen(); }, 3000);
    if (!alive) return false;
    GdkWindow* toplevel = gtk_widget_get_window(window->GetHandle());
    if (toplevel == nullptr) return false;
    // The toolkit counts a window as shown before the server has mapped it; what is
    // drawn before then is lost.
    Display* xDisplay = GDK_WINDOW_XDISPLAY(toplevel);
    const Window xWindow = GDK_WINDOW_XID(toplevel);
    pumpUntil(
        [&] {
            XWindowAttributes attributes{};
            return !alive || (XGetWindowAttributes(xDisplay, xWindow, &attributes) != 0 &&
                              attributes.map_state == IsViewable);
        },
        3000);
    if (!alive) return false;
    // The whole window is drawn again and the picture taken once the window's frame
    // clock has finished a paint after that: every part then shows what it holds now.
    GdkFrameClock* clock = gdk_window_get_frame_clock(toplevel);
    bool painted = clock == nullptr;
    gulong handler = 0;
    if (clock != nullptr) {
        g_object_ref(clock);
        handler = g_signal_connect_swapped(clock, "after-paint",
                                           G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
    }
    std::function<void(wxWindow*)> repaint = [&repaint](wxWindow* w) {
        w->Refresh(true);
        for (wxWindow* child : w->GetChildren()) repaint(child);
    };
    repaint(window);
    pumpUntil([&] { return !alive || painted; }, 3000);
    if (clock != nullptr) {
        g_signal_handler_disconnect(clock, handler);
        g_object_unref(clock);
    }
    if (!alive) return false;
    // The X server's own picture of the window: a screen device context copies
    // nothing where the toolkit's own windows lie.
    GdkDisplay* display = gdk_window_get_display(toplevel);
    gdk_display_sync(display);
    wxFileName::Mkdir(QUOVANE_TEST_OUTPUT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    gdk_x11_display_error_trap_push(display);
    const bool saved = saveWindowPng(xDisplay, xWindow, std::string(QUOVANE_TEST_OUTPUT_DIR) + "/" + fileName);
    return gdk_x11_display_error_trap_pop(display) == 0 && saved;
}
}  // namespace qvtest
