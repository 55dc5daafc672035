#include "primitives/qelAudioPlugin/gui/qelLauncher.h"

#include "primitives/qelMessage/qelMessage.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <atomic>
#include <string>

namespace {

const char* const kOpener = "xdg-open";

wxString onPath(const wxString& program)
{
    wxString path, found;
    if (wxGetEnv("PATH", &path) && wxFindFileInPath(&found, path, program)) return found;
    return wxString();
}

wxString quoted(const wxString& word)
{
    wxString text = word;
    text.Replace("\\", "\\\\");
    text.Replace("\"", "\\\"");
    return "\"" + text + "\"";
}

// The first line `xdg-mime query <what> <subject>` writes (empty when it cannot run).
wxString mimeQuery(const wxString& what, const wxString& subject)
{
    const wxString found = onPath("xdg-mime");
    if (found.empty()) return wxString();
    wxArrayString output, errors;
    const wxString command = quoted(found) + " query " + what + " " + quoted(subject);
    if (wxExecute(command, output, errors, wxEXEC_SYNC | wxEXEC_NOEVENTS) != 0 || output.empty())
        return wxString();
    return output[0].Strip(wxString::both);
}

// The opener's own verdict arrives when it exits: a failure is told then.
class OpenerRun : public wxProcess {
public:
    explicit OpenerRun(const wxString& target) : target(target) {}
    void OnTerminate(int, int status) override
    {
        if (status != 0) {
            const wxString why = qelDocumentOpenerProblem(target);
            const std::string text(why.utf8_str());
            if (wxTheApp != nullptr) wxTheApp->CallAfter([text] { qelMessage(QEL_MB_OK, "%s", text.c_str()); });
        }
        delete this;
    }

private:
    wxString target;
};

bool launchOnDesktop(const wxString& target, bool webPage)
{
    if (webPage) return wxLaunchDefaultBrowser(target);
    const wxString opener = onPath(kOpener);
    if (opener.empty()) return false;
    const wchar_t* argv[] = {opener.wc_str(), target.wc_str(), nullptr};
    auto* run = new OpenerRun(target);
    if (wxExecute(const_cast<wchar_t**>(argv), wxEXEC_ASYNC, run) > 0) return true;
    delete run;
    return false;
}
std::atomic<qelDocumentLauncher> g_launcher{&launchOnDesktop};
}  // namespace

void qelSetLauncher(qelDocumentLauncher launcher) { g_launcher.store(launcher ? launcher : &launchOnDesktop); }

bool qelOpenDocument(const wxString& path) { return g_launcher.load()(path, false); }

bool qelOpenWebPage(const wxString& url) { return g_launcher.load()(url, true); }

wxString qelDocumentOpenerProblem(const wxString& path)
{
    const wxString name = wxFileName(path).GetFullName();
    if (onPath(kOpener).empty())
        return wxString::Format("Could not open %s: no program to open documents is installed.\n\n"
                                "The desktop's opener xdg-open is missing: install the package xdg-utils.",
                                name);
    const wxString type = mimeQuery("filetype", path);
    const wxString extension = wxFileName(path).GetExt().Upper();
    const wxString kind = extension.empty() ? wxString("files of this kind") : extension + " files";
    if (!type.empty() && mimeQuery("default", type).empty())
        return wxString::Format("Could not open %s: no program for %s (%s) is installed.\n\n"
                                "Install a program that reads them, then try again.",
                                name, kind, type);
    return wxString::Format("Could not open %s: the desktop's opener xdg-open could not open it with the program set for %s.", name, kind);
}

bool qelOpenHelpDocument(const wxString& path)
{
    const std::string name(path.utf8_str());
    if (!wxFileExists(path)) {
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "The help file is missing: %s", name.c_str());
        return false;
    }
    if (qelOpenDocument(path)) return true;
    const std::string why(qelDocumentOpenerProblem(path).utf8_str());
    qelMessage(QEL_MB_OK, "%s", why.c_str());
    return false;
}

namespace {
wxString& makerWebSite()
{
    static wxString site;
    return site;
}
}  // namespace

void qelSetMakerWebSite(const wxString& url) { makerWebSite() = url; }

wxString qelMakerWebSite() { return makerWebSite(); }

wxString qelHelpPage(const wxString& topic)
{
    return makerWebSite().empty() ? wxString() : makerWebSite() + "/help/" + topic;
}
