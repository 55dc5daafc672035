// Helpers of the editor dialog tests: run steps inside the next modal loop with a
// watchdog, find open dialogs, click skinned labels and grab the screen.
#pragma once

#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelControl/qelControl.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <functional>
#include <memory>
#include <string>

namespace dialogtest {

// The first open top-level window of type T.
template <class T>
T* findOpen()
{
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
        if (T* window = dynamic_cast<T*>(node->GetData()); window && window->IsShown()) return window;
    }
    return nullptr;
}

// Lets the toolkit show and paint what is pending.
inline void settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}

// Runs `steps` inside the modal loop that `open` starts; a watchdog ends any modal
// dialog of type T still open ten seconds after the steps so no test can hang.
// Steps still running when it rings (slow on a loaded machine) are waited for.
// Answers whether the watchdog had to step in.
template <class T>
bool insideNextModal(const std::function<void()>& open, const std::function<void(T&)>& steps)
{
    bool timedOut = false;
    auto stepping = std::make_shared<bool>(false);
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&, stepping](wxTimerEvent&) {
        if (*stepping) {
            watchdog.StartOnce(10000);
            return;
        }
        timedOut = true;
        if (T* dialog = findOpen<T>(); dialog && dialog->IsModal()) dialog->EndModal(0);
    });
    watchdog.StartOnce(10000);
    wxTheApp->CallAfter([steps, stepping] {
        T* dialog = findOpen<T>();
        if (!dialog) {
            ADD_FAILURE() << "no dialog open";
            return;
        }
        *stepping = true;
        steps(*dialog);
        *stepping = false;
    });
    open();
    watchdog.Stop();
    return timedOut;
}

// A left press on a window, as the toolkit delivers it.
inline void press(wxWindow* window)
{
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(window);
    down.SetPosition(wxPoint(2, 2));
    window->GetEventHandler()->ProcessEvent(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(window);
    up.SetPosition(wxPoint(2, 2));
    window->GetEventHandler()->ProcessEvent(up);
}

// Saves what the X server shows of the window's rectangle.
inline bool grabWindow(wxWindow* window, const std::string& name)
{
    window->Raise();
    window->Refresh();
    window->Update();
    settle(40);
    const wxRect rect(window->GetScreenPosition(), window->GetSize());
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    return bitmap.ConvertToImage().SaveFile(wxString(QUOVANE_TEST_OUTPUT_DIR) + "/" + name, wxBITMAP_TYPE_PNG);
}

// Saves a window's own picture: its face with each skinned child's composed face on it
// (what it paints, independent of where the X server put the window).
inline bool saveComposed(const qelBitmap& face, wxWindow* window, const std::string& name)
{
    qelBitmap picture(&face);
    for (wxWindow* child : window->GetChildren()) {
        qelControl* control = dynamic_cast<qelControl*>(child);
        if (!control || !control->IsShown() || !control->composeNow()) continue;
        const wxPoint at = control->GetPosition();
        const qelBitmap* composed = control->getComposed().get();
        picture.fastBlit2(composed, at.x, at.y, composed->GetWidth(), composed->GetHeight(), 0, 0);
    }
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    return picture.cloneToImage().SaveFile(wxString(QUOVANE_TEST_OUTPUT_DIR) + "/" + name, wxBITMAP_TYPE_PNG);
}

}  // namespace dialogtest
