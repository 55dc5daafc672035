#include "primitives/qelAudioPlugin/gui/qelLauncher.h"

#include <wx/utils.h>

#include <atomic>

const char* const kQelMakerWebSite = "https://www.harlund-electronics.com/quovane";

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

wxString qelHelpPage(const wxString& topic) { return wxString(kQelMakerWebSite) + "/help/" + topic; }
