// The toolkit application of a plug-in .so: the host owns the event loop, so the
// application only exists to let the toolkit run; events are pumped by the editor
// windows (qelMacTLW.h). Shared by every plug-in deliverable.
#pragma once

#include <wx/app.h>

class MyDllApp : public wxApp {
public:
    MyDllApp();
    ~MyDllApp() override;
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

// The process-wide application, null until the first wxInitialize made it (and
// without a display, where the application is a console one).
extern MyDllApp* g_pApp;

// Checks the toolkit's build against ours, forces GDK onto X11 and makes the app;
// without a display (DISPLAY unset or empty) a console application, so that the
// toolkit is never asked to start GTK.
wxAppConsole* wxCreateApp();

// Installs wxCreateApp as the toolkit's application factory; a plug-in calls it
// from a unit initialiser, before its first wxInitialize.
void qelInstallDllApp();

// True when the toolkit runs with an X11 display, so windows can be made.
bool qelGuiAvailable();

wxDECLARE_APP(MyDllApp);
