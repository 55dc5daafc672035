#include "primitives/qelMessageGui/qelMessageGui.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelMessage/qelMessage.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <string>

namespace {

wxString toWx(const std::string& text)
{
    wxString converted = wxString::FromUTF8(text.c_str(), text.size());
    if (converted.empty() && !text.empty()) converted = wxString::From8BitData(text.c_str(), text.size());
    return converted;
}

int answerOf(int id)
{
    switch (id) {
    case wxID_OK: return QEL_MB_OK;
    case wxID_CANCEL: return QEL_MB_CANCEL;
    case wxID_YES: return QEL_MB_YES;
    case wxID_NO: return QEL_MB_NO;
    default: return 0;
    }
}

int showToolkitBox(int style, const std::string& text, const std::string& title)
{
    // The application's top window may be a panel inside a frame (the editor); the
    // toolkit needs a top-level window as the box's parent.
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    wxWindow* parent = top != nullptr ? wxGetTopLevelParent(top) : nullptr;
    if (parent != nullptr && !parent->IsShown()) parent = nullptr;
    wxMessageDialog dialog(parent, toWx(text), toWx(title), style);
    return answerOf(dialog.ShowModal());
}

qelModalBoxShower g_shower = &showToolkitBox;

int showBox(int style, const std::string& text, const std::string& title)
{
    if (!wxThread::IsMain() || qelMessageMustDefer()) {
        // A modal box off the GUI thread, or while the engine's lock is held, would
        // block audio or deadlock: post it instead.
        if (wxTheApp == nullptr) {
            QLOG(QLS_ERROR, "No GUI to show the message box");
            return 0;
        }
        QLOG(QLS_STATUS, "Message box posted to the GUI thread");
        wxTheApp->CallAfter([style, text] { qelShowMessageBox(style, text); });
        return QEL_MB_POSTED;
    }
    return g_shower(style, text, title);
}

void destroyNow(wxWindow* window)
{
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
        if (node->GetData() == window) {
            QLOG(QLS_STATUS, "Found allergic window. Destroying it...");
            window->Hide();
            window->Destroy();
            return;
        }
    }
    QLOG(QLS_STATUS, "Allergic window not found. Already removed?");
}

void destroyAllergic(wxWindow* window)
{
    if (wxThread::IsMain())
        destroyNow(window);
    else if (wxTheApp != nullptr)
        wxTheApp->CallAfter([window] { destroyNow(window); });
}

}  // namespace

void qelInstallMessageGui(qelModalBoxShower show)
{
    g_shower = show != nullptr ? show : &showToolkitBox;
    qelSetAllergyHandler(&destroyAllergic);
    qelSetMessageHandler(&showBox);
}
