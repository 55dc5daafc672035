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
// The desktop launcher opens documents with xdg-open; when that fails (now, or when
// it exits with a failure), the message says what is missing.
bool qelOpenHelpDocument(const wxString& path);
// Why a document does not open: no opener installed, no program for its type, or
// the opener's own failure.
wxString qelDocumentOpenerProblem(const wxString& path);

// The maker's web site: empty (the default) while none is configured, and then
// nothing is opened in a browser.
void qelSetMakerWebSite(const wxString& url);
wxString qelMakerWebSite();
// The site's help page about one topic; empty while no site is configured.
wxString qelHelpPage(const wxString& topic);
