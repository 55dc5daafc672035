// Documents and web pages open in the desktop's own programs, through one seam that
// tests replace with a recorder.
#pragma once

#include <wx/string.h>

// Opens a document (false: nothing could open it) or a web page.
using qelDocumentLauncher = bool (*)(const wxString& target, bool webPage);
// Null restores the desktop launcher.
void qelSetLauncher(qelDocumentLauncher launcher);
bool qelOpenDocument(const wxString& path);
bool qelOpenWebPage(const wxString& url);
// Opens a help document; a missing file and a file nothing opens are each told in a
// message of their own. False when the document was not opened.
bool qelOpenHelpDocument(const wxString& path);

// The maker's web site: empty (the default) while none is configured, and then
// nothing is opened in a browser.
void qelSetMakerWebSite(const wxString& url);
wxString qelMakerWebSite();
// The site's help page about one topic; empty while no site is configured.
wxString qelHelpPage(const wxString& topic);
