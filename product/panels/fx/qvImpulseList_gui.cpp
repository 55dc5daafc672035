// The impulse list and Load button of the impulse panels.
#include "product/panels/fx/qvImpulseList.h"
#include "product/modules/cabinet/convolver.h"

#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"

#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include <string>

namespace {

// The default runner behind g_runner. It writes path only on OK, so a cancelled dialog leaves the
// caller's string as it was.
bool runToolkitDialog(wxFileDialog& dialog, wxString& path)
{
    if (dialog.ShowModal() != wxID_OK) return false;
    path = dialog.GetPath();
    return true;
}

// One runner for the whole program, used by the Load button of both impulse panels. It is never
// null: it starts at the toolkit's dialog and the setter turns null back into that, so the call in
// qvLoadExternalImpulse needs no check.
qvImpulseDialogRunner g_runner = &runToolkitDialog;

// Decodes as UTF-8 whatever the locale, which the plain wxString constructor from char* would not
// do for a folder name with accents.
wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

}  // namespace

void qvSetImpulseDialogRunner(qvImpulseDialogRunner runner)
{
    g_runner = runner != nullptr ? runner : &runToolkitDialog;
}

wxString qvImpulseCaption(const wxString& relativePath)
{
    wxString caption = relativePath;
    // "Rooms/Hall.ewav" becomes "Rooms | Hall", while "Rooms/Hall.wav" keeps its ending and
    // becomes "Rooms | Hall.wav".
    caption.Replace("/", " | ");
    caption.Replace("\\", " | ");
    caption.Replace(".ewav", "");
    return caption;
}

void qvEnumerateImpulses(qelDropDown& list, wxString folder)
{
    list.dropdownCorrespondsToDirectory(folder);
    // The closing separator must be there before Mid() below cuts the prefix: "/s/impulses/" is 12
    // characters, so "/s/impulses/a/b.wav" leaves "a/b.wav" and not "/a/b.wav".
    if (!folder.EndsWith("/") && !folder.EndsWith("\\")) folder += "/";
    wxArrayString files;
    if (wxDirExists(folder)) {
        const int flags = wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN;
        // GetAllFiles appends to the array, so the order of these two calls is the order of the
        // groups in the list.
        wxDir::GetAllFiles(folder, &files, "*.ewav", flags);
        wxDir::GetAllFiles(folder, &files, "*.wav", flags);
    }
    for (const wxString& file : files) {
        const wxString relative = file.Mid(folder.length());
        list.AppendWithPath(qvImpulseCaption(relative), relative, 0, false);
    }
}

wxString qvImpulseFolder(const qvImpulseListSpec& spec)
{
    return fromUtf8(g_sharedDirectory) + "/" + spec.folder;
}

wxString qvImpulseLoadNotice(const qvImpulseListSpec& spec)
{
    return wxString(spec.noticeHead) + fromUtf8(g_resourceDirectory) + wxString(wxFileName::GetPathSeparators()[0]) +
           spec.folder + "\n\ninstead of using \"Load\".";
}

void qvChooseListedImpulse(qelModulePanel& panel, qelDropDown* list, const qvImpulseListSpec& spec)
{
    // The typed path is asked for first, because it names no entry and the selection could not
    // supply it. A null list gives two empty strings, and an empty name is then sent as a relative
    // one.
    const wxString typed = list != nullptr ? list->takePickedOutsideList() : wxString();
    if (!typed.empty()) {
        // The result can be ignored: after a refusal the panels' command hooks show the module's
        // file again.
        qvSendExternalImpulse(panel, list, typed, spec);
        return;
    }
    const wxString path = list != nullptr ? list->GetSelectionByPath() : wxString();
    panel.paramToCore(kQvIdRelativeName, true, false);
    panel.paramToCore(kQvIdImpulseName, path, false);
}

bool qvImpulseNameFits(const wxString& path, const qvImpulseListSpec& spec)
{
    // With a limit of 255, a path of 200 two-byte letters fits when characters are counted but not
    // as 400 UTF-8 bytes. A length equal to the limit still fits.
    const size_t length = spec.limitInUtf8Bytes ? std::string(path.utf8_str()).size() : path.length();
    return length <= spec.nameLimit;
}

void qvLoadExternalImpulse(qelModulePanel& panel, qelDropDown* list, wxString& importDirectory,
                           const qvImpulseListSpec& spec)
{
    // The panels pass their class's static string here, so the folder is remembered across all
    // panels of that class.
    if (importDirectory.empty()) importDirectory = fromUtf8(g_sharedDirectory) + "/impulses";
    wxFileDialog dialog(&panel, "Load impulse files", importDirectory, wxEmptyString, "Impulse files (*.wav)|*.wav",
                        wxFD_OPEN);
    wxString path;
    if (!g_runner(dialog, path)) return;
    ossinScopeLog scope(spec.logSource, __LINE__, "OnButtonLoad");
    // Only an accepted file moves the folder, so after a refusal the next dialog opens where this
    // one did.
    if (qvSendExternalImpulse(panel, list, path, spec)) importDirectory = wxFileName(path).GetPath();
}

bool qvSendExternalImpulse(qelModulePanel& panel, qelDropDown* list, const wxString& path, const qvImpulseListSpec& spec)
{
    // The module would keep a cut name, which names another file.
    if (!qvImpulseNameFits(path, spec)) {
        QELC_LOG(QLS_ERROR, "Impulse path of %zu characters refused", static_cast<size_t>(path.length()));
        qelMessage(516, "The path of this file is longer than the %zu characters a program can store:\n%s\n\n"
                        "Please move the file to a shorter path. Nothing was loaded.",
                   spec.nameLimit, static_cast<const char*>(path.utf8_str()));
        return false;
    }
    // Both values are sent only after the length check, so a refused path leaves the module's flag
    // and name as a matching pair.
    panel.paramToCore(kQvIdRelativeName, false, false);
    panel.paramToCore(kQvIdImpulseName, path, false);
    if (list != nullptr) list->UnselectWithString(path);
    return true;
}

void qvShowImpulse(qelDropDown& list, bool relative, const wxString& name)
{
    if (relative) {
        list.SelectByPath(name);
    } else {
        list.UnselectWithString(name);
    }
}
