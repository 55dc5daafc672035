// The modal dialog in which the user chooses the MIDI input device; a choice is
// written into the caller's int at once.
#pragma once

#include <wx/dialog.h>

class wxChoice;
class wxStaticText;

class Mididevices : public wxDialog {
public:
    Mididevices() = default;
    Mididevices(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    void CreateControls();
    void setup(int* selected);

    void OnSInputDevicesSelected(wxCommandEvent& event);
    void OnSDoneClick(wxCommandEvent& event);

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

    wxChoice* devices = nullptr;
    // Shown instead of the list when there is no input device.
    wxStaticText* noDevices = nullptr;

private:
    int* selectedDevice = nullptr;

    wxDECLARE_DYNAMIC_CLASS(Mididevices);
    wxDECLARE_EVENT_TABLE();
};
