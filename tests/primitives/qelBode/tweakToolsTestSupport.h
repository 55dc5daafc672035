// Helpers of the tweak tool tests: modal windows answered from inside their loop,
// log lines of a session log and screen grabs.
#pragma once

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filefn.h>
#include <wx/modalhook.h>
#include <wx/utils.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace tweaktest {

inline void useGeneratedSkin() { g_resourceDirectory = QUOVANE_SHARE_DIR; }

inline void pump(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}

// Runs `inside` once a modal dialog is in its loop, for every modal dialog opened
// while alive; the dialog is ended after `inside` unless it ended itself.
class ModalAnswer : public wxModalDialogHook {
public:
    explicit ModalAnswer(std::function<void(wxDialog&)> inside) : steps(std::move(inside)) { Register(); }
    ~ModalAnswer() override { Unregister(); }
    int shown = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++shown;
        dialog->CallAfter([this, dialog] {
            steps(*dialog);
            if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog&)> steps;
};

// Saves what the X server shows in a window, child windows included.
inline bool grab(wxWindow* window, const std::string& name)
{
    window->Raise();
    window->Refresh();
    window->Update();
    pump(30);
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    const wxSize size = window->GetClientSize();
    GdkWindow* gdk = gtk_widget_get_window(window->GetHandle());
    GdkPixbuf* picture = gdk != nullptr ? gdk_pixbuf_get_from_window(gdk, 0, 0, size.x, size.y) : nullptr;
    if (picture == nullptr) return false;
    const std::string path = std::string(QUOVANE_TEST_OUTPUT_DIR) + "/" + name;
    const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved;
}

// A session log while alive.
class SessionLog {
public:
    SessionLog() : path(dir.file("session.html")) { qlsStartSessionLog("tweak tools", path.c_str()); }
    ~SessionLog() { qlsStopSessionLog(); }
    int count(const std::string& text) const
    {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        const std::string s = all.str();
        int n = 0;
        for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size())) ++n;
        return n;
    }

private:
    qvtest::TempDir dir;
    std::string path;
};

}  // namespace tweaktest
