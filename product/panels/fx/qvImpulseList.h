// The impulse list and Load button shared by the panels whose module plays an
// impulse file (the cabinet convolver and the convolution reverb): the list of
// the ".ewav" and ".wav" files below a folder of the shared folder, choosing
// from it, loading any WAVE file through the file dialog, the Load button's
// notice and showing the module's file in the list.
#pragma once

#include <wx/string.h>

#include <cstddef>

class qelDropDown;
class qelModulePanel;
class wxFileDialog;

struct qvImpulseListSpec {
    const char* folder;      // listed folder below the shared folder ("impulses", "reverbs")
    const char* noticeHead;  // the Load button's notice up to the resource folder
    size_t nameLimit;        // the longest name the module's name field holds
    bool limitInUtf8Bytes;   // the field holds UTF-8 bytes (else characters)
    const char* logSource;   // source named by the Load scope log
};

// The list caption of a path relative to the listed folder: every "/" and
// "\" shown as " | ", every ".ewav" removed.
wxString qvImpulseCaption(const wxString& relativePath);

// Fills the list with the files below folder: every "*.ewav" first, then every
// "*.wav", each group in the order of the folder walk, hidden files and
// sub-folders included; paths relative to the folder.
void qvEnumerateImpulses(qelDropDown& list, wxString folder);

// The shared folder's listed folder ("<shared>/impulses").
wxString qvImpulseFolder(const qvImpulseListSpec& spec);

// The Load button's notice (shown as it stands, whatever the folder holds).
wxString qvImpulseLoadNotice(const qvImpulseListSpec& spec);

// A list choice: 118 true (relative), then 116 with the entry's path; the host is not told.
// A path typed into the list's picker that names no entry goes as a file from elsewhere.
void qvChooseListedImpulse(qelModulePanel& panel, qelDropDown* list, const qvImpulseListSpec& spec);

// The Load button: the file dialog in importDirectory (the shared "impulses"
// folder the first time); on OK, 118 false, then 116 with the full path, the
// path shown in the list without a selection, and importDirectory set to the
// file's folder. A path longer than the module's name field is refused with a
// message and nothing is sent. A cancelled dialog changes nothing.
void qvLoadExternalImpulse(qelModulePanel& panel, qelDropDown* list, wxString& importDirectory,
                           const qvImpulseListSpec& spec);

// A file from elsewhere (Load, or a path typed into the picker): 118 false, then 116
// with the full path, shown in the list without a selection; a path longer than the
// module's name field is refused with a message and nothing is sent (false).
bool qvSendExternalImpulse(qelModulePanel& panel, qelDropDown* list, const wxString& path,
                           const qvImpulseListSpec& spec);

// Whether the module's name field holds the whole path.
bool qvImpulseNameFits(const wxString& path, const qvImpulseListSpec& spec);

// Shows the module's file: the entry of a relative name (none when it has no
// entry), or a full path as the list's text with no entry selected.
void qvShowImpulse(qelDropDown& list, bool relative, const wxString& name);

// Runs the Load dialog modally; true with the chosen path on OK. Tests put a
// stand-in here; null restores the toolkit's dialog.
using qvImpulseDialogRunner = bool (*)(wxFileDialog& dialog, wxString& path);
void qvSetImpulseDialogRunner(qvImpulseDialogRunner runner);
