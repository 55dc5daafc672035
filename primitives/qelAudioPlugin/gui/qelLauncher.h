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

// The maker's web site, and its help page about one topic.
extern const char* const kQelMakerWebSite;
wxString qelHelpPage(const wxString& topic);
