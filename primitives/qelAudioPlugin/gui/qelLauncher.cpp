#include "primitives/qelAudioPlugin/gui/qelLauncher.h"

#include "primitives/qelMessage/qelMessage.h"

#include <wx/filefn.h>
#include <wx/utils.h>

#include <string>

#include <atomic>

namespace {
bool launchOnDesktop(const wxString& target, bool webPage)
{
    return webPage ? wxLaunchDefaultBrowser(target) : wxLaunchDefaultApplication(target);
}
std::atomic<qelDocumentLauncher> g_launcher{&launchOnDesktop};
}  // namespace

void qelSetLauncher(qelDocumentLauncher launcher) { g_launcher.store(launcher ? launcher : &launchOnDesktop); }

bool qelOpenDocument(const wxString& path) { return g_launcher.load()(path, false); }

bool qelOpenWebPage(const wxString& url) { return g_launcher.load()(url, true); }

bool qelOpenHelpDocument(const wxString& path)
{
    const std::string name(path.utf8_str());
    if (!wxFileExists(path)) {
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "The help file is missing: %s", name.c_str());
        return false;
    }
    if (qelOpenDocument(path)) return true;
    qelMessage(QEL_MB_OK, "Could not open the help file: %s\n\nPlease install an appropriate reader.", name.c_str());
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
