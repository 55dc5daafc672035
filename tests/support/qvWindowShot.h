// Captures of real top-level windows for a reviewer: with QUOVANE_WINDOW_SHOTS set to
// a folder, the X server's picture of one window (found by its title) is written
// there by ImageMagick's import; without it nothing happens.
#pragma once

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>

namespace qvtest {

inline void windowShot(wxTopLevelWindow* window, const std::string& file)
{
    const char* folder = std::getenv("QUOVANE_WINDOW_SHOTS");
    if (folder == nullptr || window == nullptr || !window->IsShown()) return;
    window->Raise();
    window->Refresh();
    window->Update();
    for (int i = 0; i < 40; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    wxArrayString output, errors;
    wxExecute(wxString::Format("import -window \"%s\" \"%s/%s\"", window->GetTitle(), folder, file), output, errors,
              wxEXEC_SYNC);
}

}  // namespace qvtest
