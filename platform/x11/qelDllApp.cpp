#include "platform/x11/qelDllApp.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdlib>

MyDllApp* g_pApp = nullptr;

MyDllApp::MyDllApp()
{
    // Embedded: the host runs the loop and closing our windows must never end it.
    SetExitOnFrameDelete(false);
    g_pApp = this;
}

MyDllApp::~MyDllApp()
{
    if (g_pApp == this) g_pApp = nullptr;
}

MyDllApp& wxGetApp() { return *static_cast<MyDllApp*>(wxApp::GetInstance()); }

wxAppConsole* wxCreateApp()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Quovane plug-in");
    // With no display (a host scanning headless) GTK cannot start and would say
    // so on stderr at every try: the effect runs on a console application, and
    // only its editor is refused (qelGuiAvailable).
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') return new wxAppConsole;
    // Embedding reparents X11 windows: GDK must not pick another backend.
    gdk_set_allowed_backends("x11");
    return new MyDllApp;
}

void qelInstallDllApp() { wxApp::SetInitializerFunction(wxCreateApp); }

bool qelGuiAvailable()
{
    // The instance may be a console application: asked through its own type.
    const wxAppConsole* app = wxAppConsole::GetInstance();
    if (app == nullptr || !app->IsGUI()) return false;
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display);
}
