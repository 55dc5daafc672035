/*
 * Writes the documentation files of one module. saveSnapshotOfModule lets the panel finish
 * drawing, composes its picture and gathers the names and categories, then hands them to
 * qelSaveModuleSnapshot. That function writes the picture, the logo copy, a PHP page and, when
 * their folder exists, two registration sources filled in from the templates below. The existing
 * images folder is the switch for the entire run, and no folder is created here. After that check
 * a step that fails is logged and the next one still runs.
 */
#include "primitives/qelAudioPlugin/gui/qelModuleSnapshot.h"

#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelAudioPlugin/gui/qelRackImage.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelTextFile/qelTextFile.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>

namespace {

// Template text, not code of this program: every <MODULENAME> is replaced by the module's name and
// <CATNAME> by a category number. The name is used as a class, a header and part of a function
// name, so it has to be a valid C++ identifier.
const char* const kRegisterSource =
    "#include \"wx/wxprec.h\"\n"
    "#define QEL_DECLARE_ONLY\n"
    "#include \"primitives/qelAudioPlugin/qelcGenericNative.h\"\n"
    "#include \"<MODULENAME>.h\"\n"
    "\n"
    "#define REGISTER_MODULE(list, name, cls, category) \\\n"
    "    list.push_back(MODULE_CORE_INFO{name, category, &cls<float, 0>::create, &cls<double, 1>::create, true})\n"
    "\n"
    "void <MODULENAME>_register(std::vector<MODULE_CORE_INFO>& list)\n"
    "{\n"
    "    REGISTER_MODULE(list, \"<MODULENAME>\", <MODULENAME>, <CATNAME>);\n"
    "}\n";

const char* const kRegisterHeader =
    "#ifndef __<MODULENAME>_register_H_\n"
    "#define __<MODULENAME>_register_H_\n"
    "\n"
    "#include \"primitives/qelAudioPlugin/qelcModuleCore.h\"\n"
    "\n"
    "void <MODULENAME>_register(std::vector<MODULE_CORE_INFO>& list);\n"
    "\n"
    "#endif\n";

std::string makerFolder()
{
    // A copy, so the shortening below leaves the global path as it is.
    std::string folder = g_sharedDirectory;
    qelShaveOffToSlash(folder);
    return folder;
}

bool writeText(const std::string& path, const wxString& text)
{
    // Holds the UTF-8 bytes while the writer uses them. The length passed on is in bytes, which is
    // more than the number of characters once the text has accents.
    const wxScopedCharBuffer bytes = text.utf8_str();
    if (qelWriteFileAtomically(path, {bytes.data()}, {bytes.length()})) return true;
    QLOG(QLS_ERROR, "Could not write the snapshot file %s", path.c_str());
    return false;
}

}  // namespace

std::string qelSnapshotImagesFolder()
{
    return makerFolder() + "/docs/skins";
}

std::string qelSnapshotRegisterFolder()
{
    return makerFolder() + "/docs/registerfiles";
}

wxString qelEscapeForPhp(const wxString& text)
{
    wxString escaped;
    for (const wxUniChar c : text) {
        // The backslash has to be in this set too, or one at the end of a text would escape the
        // closing quote of the PHP string. Each source character is looked at once, so added
        // backslashes are not escaped again: 5" $x becomes 5\" \$x.
        if (c == '\\' || c == '"' || c == '$') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool qelSaveModuleSnapshot(const wxImage& face, const qelModuleSnapshotInfo& module)
{
    const std::string images = qelSnapshotImagesFolder();
    // The only way to get false. Later failures are logged, and the answer is still true.
    if (!wxDirExists(wxString::FromUTF8(images.c_str()))) return false;
    const wxString background = wxString::FromUTF8(module.background.c_str());
    const wxString name = wxString::FromUTF8(module.name.c_str());
    const wxString imagesFolder = wxString::FromUTF8(images.c_str());

    // The caller's image is const, so the quality option is set on a copy.
    wxImage picture = face;
    if (picture.IsOk()) {
        picture.SetOption(wxIMAGE_OPTION_QUALITY, 99);
        const wxString full = imagesFolder + wxT("/full_") + background;
        // The background's extension picks the format: "eq8_background.jpg" is saved by the
        // handler for jpg. An extension without a registered handler gives null, and no picture is
        // written.
        wxImageHandler* handler = wxImage::FindHandler(wxFileName(full).GetExt(), wxBITMAP_TYPE_ANY);
        if (handler == nullptr || !picture.SaveFile(full, handler->GetType()))
            QLOG(QLS_ERROR, "Could not save the panel picture");
    }
    const wxString skins = wxString::FromUTF8((g_resourceDirectory + "/skins/").c_str());
    const wxString logo = skins + name + wxT("_logo.jpg");
    // The existence test keeps a missing logo from reaching the copy, and the last argument lets a
    // new run overwrite the old copy.
    if (!wxFileExists(logo) || !wxCopyFile(logo, imagesFolder + wxT("/logo_") + background, true))
        QLOG(QLS_ERROR, "Could not copy the logo of %s", module.name.c_str());

    qelTextFile card;
    const wxString cardPath = skins + name + wxT(".ini");
    // These stand in when the card is missing or cannot be opened, and they are also the fallback
    // for a single missing entry.
    wxString title = wxT("Cool!");
    wxString description = wxT("No description available");
    if (wxFileExists(cardPath) && card.Open(cardPath, wxConvUTF8)) {
        title = card.getFirstMatchingValue(wxT("Module name"), title);
        description = card.getFirstMatchingValue(wxT("Description"), description);
    }
    // The texts go in as arguments: a card's text is never a format.
    const wxString page = wxString::Format(
        wxT("<?PHP\n$module_title = \"%s\";\n$module_desc = \"%s\";\n$module_small_image = \"%s\";\n"
            "$module_large_image = \"%s\";\n$module_category = %d;\n$module_internal_name = \"%s\"\n?>"),
        qelEscapeForPhp(title), qelEscapeForPhp(description), wxT("logo_") + background, wxT("full_") + background,
        module.category, name);
    // The category passed in by the run appears in both the page and its name: category 3 and
    // module eq8 give "module_3_eq8.php". The registration source below takes the module's own
    // category instead.
    writeText(images + "/module_" + std::to_string(module.category) + "_" + module.name + ".php", page);

    const std::string registerFolder = qelSnapshotRegisterFolder();
    // This folder is optional; without it the two skeletons are left out and the answer stays
    // true.
    if (wxDirExists(wxString::FromUTF8(registerFolder.c_str()))) {
        wxString source = wxString::FromUTF8(kRegisterSource);
        source.Replace(wxT("<MODULENAME>"), name);
        source.Replace(wxT("<CATNAME>"), wxString::Format(wxT("%d"), module.ownCategory));
        writeText(registerFolder + "/" + module.name + "_register.cpp", source);
        wxString header = wxString::FromUTF8(kRegisterHeader);
        header.Replace(wxT("<MODULENAME>"), name);
        writeText(registerFolder + "/" + module.name + "_register.h", header);
    }
    return true;
}

void qelModulePanel::saveSnapshotOfModule(int category)
{
    if (!m_bSetUp || m_pCore == nullptr) return;
    // Let the panel draw itself completely first.
    wxTheApp->ProcessPendingEvents();
    // Refresh only marks the panel for painting and Update does the painting, so the order
    // matters. Pending events are handled around both, so that changes still queued get into the
    // picture.
    Refresh(true);
    wxTheApp->ProcessPendingEvents();
    Update();
    wxTheApp->ProcessPendingEvents();
    // Checked here as well, so that no picture is composed when nothing would be written.
    if (!wxDirExists(wxString::FromUTF8(qelSnapshotImagesFolder().c_str()))) return;
    // The picture is composed from the panel's own images: GTK cannot read windows back.
    std::unique_ptr<qelBitmap> face = qelComposeWindowImage(this);
    qelModuleSnapshotInfo info;
    info.name = m_pCore->getName();
    info.background = std::string(OnGetBackgroundBitmap().utf8_str());
    info.category = category;
    info.ownCategory = m_pCore->getCategory();
    // Without a composed face an invalid image is passed, which skips the picture but not the
    // other files.
    qelSaveModuleSnapshot(face ? face->cloneToImage() : wxImage(), info);
}
