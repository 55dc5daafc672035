#include "plugins/vst/qelVstDialogs.h"

#include "platform/x11/qelMacTLW.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

constexpr int kServeMs = 10;

class DialogWatch : public wxModalDialogHook {
public:
    qelVstDialogServer server;
    std::vector<wxDialog*> open;
    std::atomic<bool> anyOpen{false};  // for the other threads

    void cancelAll()
    {
        for (auto d = open.rbegin(); d != open.rend(); ++d) {
            // A native box runs its own loop (gtk_dialog_run): it ends on a response.
            auto* widget = static_cast<GtkWidget*>((*d)->GetHandle());
            if (widget != nullptr && GTK_IS_DIALOG(widget))
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
            else
                (*d)->EndModal(wxID_CANCEL);
        }
    }

    void tick()
    {
        // A call served here pumped the loop again; and a wake that comes after the
        // last dialog closed finds no loop of a dialog's to serve from.
        if (serving || server.serve == nullptr || open.empty()) return;
        // The host hid the window the dialogs belong to (or destroyed it): they end
        // as cancelled rather than stay on the screen alone, the editor waiting behind them.
        if (hostsShown && !qelEditorHostsShown()) {
            hostsShown = false;
            cancelAll();
            return;
        }
        serving = true;
        server.serve();
        serving = false;
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        open.push_back(dialog);
        anyOpen.store(true);
        if (open.size() == 1) {
            hostsShown = qelEditorHostsShown();
            if (server.opened != nullptr) server.opened();
            if (timer == nullptr) {
                timer = new wxTimer();  // kept: the toolkit is up from the first dialog on
                timer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
            }
            timer->Start(kServeMs);
        }
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
        anyOpen.store(!open.empty());
        if (open.empty() && timer != nullptr) timer->Stop();
    }

private:
    wxTimer* timer = nullptr;
    bool serving = false;
    bool hostsShown = false;  // when the first dialog opened
};

DialogWatch& watch()
{
    static DialogWatch* one = new DialogWatch;  // registered until the process ends
    return *one;
}

}  // namespace

void qelVstServeDuringDialogs(const qelVstDialogServer& server)
{
    DialogWatch& w = watch();
    const bool first = w.server.serve == nullptr;
    w.server = server;
    if (first) w.Register();
}

bool qelVstDialogOpen() { return !watch().open.empty(); }

void qelVstServeDialogsSoon()
{
    if (!watch().anyOpen.load()) return;
    // A source of the toolkit's context: the loop that runs the dialog wakes and
    // dispatches it on its own thread.
    g_idle_add(
        [](gpointer) -> gboolean {
            watch().tick();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void qelVstCancelDialogs() { watch().cancelAll(); }
