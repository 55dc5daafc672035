#include "primitives/qelMessageGui/qelMessageGui.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelMessage/qelMessage.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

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

// The application's top window may be a panel inside a frame (the editor); the
// toolkit needs a top-level window as a box's parent.
wxWindow* shownTopWindow()
{
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    wxWindow* parent = top != nullptr ? wxGetTopLevelParent(top) : nullptr;
    return parent != nullptr && parent->IsShown() ? parent : nullptr;
}

int showToolkitBox(int style, const std::string& text, const std::string& title)
{
    wxMessageDialog dialog(shownTopWindow(), toWx(text), toWx(title), style);
    return answerOf(dialog.ShowModal());
}

// A plain window with the text and one button; it destroys itself when closed.
class NoticeWindow : public wxDialog {
public:
    NoticeWindow(const std::string& text, const std::string& title)
        : wxDialog(shownTopWindow(), wxID_ANY, toWx(title))
    {
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(new wxStaticText(this, wxID_ANY, toWx(text)), 1, wxALL | wxEXPAND, 12);
        // Nobody is asked anything: one button closes it, whatever the box's style.
        column->Add(new wxButton(this, wxID_OK, "Ok"), 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 8);
        SetSizerAndFit(column);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); }, wxID_OK);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    }
};

wxWindow* showToolkitNotice(int, const std::string& text, const std::string& title)
{
    auto* notice = new NoticeWindow(text, title);
    notice->CentreOnParent();
    notice->Show();
    return notice;
}

qelModalBoxShower g_shower = &showToolkitBox;
qelNoticeShower g_noticeShower = &showToolkitNotice;

// The user's own input event is being dispatched (a click, a key): a box then
// answers what the user did.
bool answeringUserInput()
{
    if (qelAnsweringPostedUserInput()) return true;
    GdkEvent* event = gtk_get_current_event();
    if (event == nullptr) return false;
    bool input = false;
    switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_TOUCH_END: input = true; break;
    default: break;
    }
    gdk_event_free(event);
    return input;
}

int showBox(int style, const std::string& text, const std::string& title)
{
    if (!qelMayShowModalBox()) {
        if (wxTheApp == nullptr) {
            QLOG(QLS_ERROR, "No GUI to show the message box");
            return 0;
        }
        QLOG(QLS_STATUS, "Message box posted to the GUI thread");
        wxTheApp->CallAfter([style, text] { qelShowNotice(style, text); });
        return QEL_MB_POSTED;
    }
    return g_shower(style, text, title);
}

// The notices on the screen, by text (GUI thread only); a closed one's entry goes empty.
std::vector<std::pair<std::string, wxWeakRef<wxWindow>>> g_openNotices;

void showNotice(int style, const std::string& text, const std::string& title)
{
    g_openNotices.erase(std::remove_if(g_openNotices.begin(), g_openNotices.end(),
                                       [](const auto& open) { return open.second.get() == nullptr; }),
                        g_openNotices.end());
    for (const auto& open : g_openNotices) {
        if (open.first == text && open.second->IsShown()) {
            QLOG(QLS_STATUS, "The same notice is open: raised");
            open.second->Raise();
            return;
        }
    }
    if (wxWindow* shown = g_noticeShower(style, text, title)) g_openNotices.emplace_back(text, shown);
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

std::atomic<bool> g_guestOfHost{false};

}  // namespace

void qelSetGuestOfHost(bool guest) { g_guestOfHost.store(guest); }

bool qelMayShowModalBox()
{
    // Off the GUI thread, or while the engine's lock is held, a modal box would block
    // audio or deadlock.
    if (!wxThread::IsMain() || qelMessageMustDefer()) return false;
    // Inside a host's call it would keep the host waiting for a person, unless it
    // answers the user's own click dispatched by the editor's pump.
    if (qelInsideHostCall()) return qelInsideEditorPump() && answeringUserInput();
    // A guest's GUI thread is the host's: its loop runs our timers and posted work
    // too, and only the user's own click may wait for an answer.
    return !g_guestOfHost.load() || answeringUserInput();
}

void qelInstallMessageGui(qelModalBoxShower show, qelNoticeShower notice)
{
    g_shower = show != nullptr ? show : &showToolkitBox;
    g_noticeShower = notice != nullptr ? notice : &showToolkitNotice;
    qelSetAllergyHandler(&destroyAllergic);
    qelSetMessageHandler(&showBox);
    qelSetNoticeHandler(&showNotice);
}
