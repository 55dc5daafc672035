// The editor of a program whose data is missing (a plug-in copied without its
// share folder): instead of the skinned editor, whose every part would ask for a
// file that is not there, its window says what is missing and where it was
// looked for. Nobody is asked anything; the effect works on without it.
#pragma once

#include <wx/panel.h>

class qelMissingDataPanel : public wxPanel {
public:
    // Fills the parent's client area with the text.
    qelMissingDataPanel(wxWindow* parent, const wxString& text);
    const wxString& text() const { return shown; }

private:
    wxString shown;
};
