// The options file "options.ini" in the resource root: open, read and write
// entries before and after an engine exists, and the process-wide switches
// that the options decide.
#pragma once

#include <wx/string.h>

class qelTextFile;

// Opens the options file: for reading only when it exists (an unopened object
// answers every read with its default); for writing it is created (UTF-16 LE with
// a byte-order mark) when missing. The caller frees it with closeOptionsFile.
qelTextFile* openOptionsFile(bool forWriting = false);
// Deletes the object without writing; null is allowed.
void closeOptionsFile(qelTextFile* file);

// Raw text of the first entry with this key anywhere in the file (same letter case).
wxString getPref(qelTextFile* file, const wxString& key, const wxString& defaultValue);
// "true", "yes" or "on" in any letter case read as true; a missing key (or the
// value "nan") gives the default.
bool getPrefBool(qelTextFile* file, const wxString& key, bool defaultValue);
// Leading decimal digits (12abc gives 12, abc gives 0); a missing key gives the default.
unsigned getPrefNumber(qelTextFile* file, const wxString& key, unsigned defaultValue);
// Writes "key = value" right after the "[options]" line and rewrites the file.
// Answers whether the file was written.
bool setPref(qelTextFile* file, const wxString& key, const wxString& value);
bool setPrefBool(qelTextFile* file, const wxString& key, bool value);
bool setPrefNumber(qelTextFile* file, const wxString& key, unsigned value);

// Host automation may be offered at all (cleared by a wrapper running inside another
// plug-in shell). True at load.
void setAutomationFeatureAvailable(bool available);
bool isAutomationFeatureAvailable();

// Older mouse handling of hosted plug-in editors ("vst_host_old_style").
extern bool g_bOldStyleVSThostMouseProcessing;

// Screen height in pixels for the editor's default height; filled by the GUI
// library (the core has no display). Without a provider 768 is assumed.
using qelScreenHeightProvider = int (*)();
void qelSetScreenHeightProvider(qelScreenHeightProvider provider);
int qelScreenHeight();
