#include "primitives/qelAudioPlugin/gui/qelMissingDataPanel.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {
constexpr int kColumnWidth = 560;
}

qelMissingDataPanel::qelMissingDataPanel(wxWindow* parent, const wxString& text)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, parent->GetClientSize()), shown(text)
{
    SetBackgroundColour(wxColour(238, 236, 232));
    auto* label = new wxStaticText(this, wxID_ANY, text);
    label->SetForegroundColour(wxColour(20, 20, 20));
    // Paths are long: the text breaks within a column that fits any editor's window.
    label->Wrap(kColumnWidth);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(label, 0, wxALL, 24);
    SetSizer(column);
    Layout();
}
