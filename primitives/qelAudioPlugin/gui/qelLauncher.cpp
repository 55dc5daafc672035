#include "primitives/qelAudioPlugin/gui/qelLauncher.h"

#include <wx/utils.h>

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
