// The documentation snapshot of one module panel: a picture of the panel, a copy
// of the module's logo, a descriptor page for the documentation site and the
// skeletons of the module's registration files. Written only when the folder
// "docs/skins" exists beside the shared folder.
#pragma once

#include <wx/image.h>

#include <string>

struct qelModuleSnapshotInfo {
    std::string name;        // the module's catalogue name
    std::string background;  // its panel background file ("eq8_background.jpg")
    int category = 0;        // the catalogue category the run passes
    int ownCategory = 0;     // the module's own getCategory(), for the registration skeleton
};

// The images folder (<maker folder>/docs/skins) and the registration folder.
std::string qelSnapshotImagesFolder();
std::string qelSnapshotRegisterFolder();
// Quotes, backslashes and dollars escaped for a double-quoted PHP string.
wxString qelEscapeForPhp(const wxString& text);
// Writes every file of the snapshot; each step is independent (a failed one is
// logged and skipped). Answers false when the images folder does not exist.
bool qelSaveModuleSnapshot(const wxImage& face, const qelModuleSnapshotInfo& module);
