/*
 * Lists the MIDI inputs that PortMidi reports and stores the chosen device id through the pointer
 * given to setup. The controls are built once by Create; setup then fills the list and shows
 * either it or a notice in its place. Each entry carries its PortMidi id as client data, which the
 * selection handler copies out.
 */
#include "standalone/Mididevices.h"

#include "standalone/qelPortMidi.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdint>

wxIMPLEMENT_DYNAMIC_CLASS(Mididevices, wxDialog);

namespace {
enum : int { ID_DEVICES = 10002, ID_DONE = 10004 };
}

wxBEGIN_EVENT_TABLE(Mididevices, wxDialog)
    EVT_CHOICE(ID_DEVICES, Mididevices::OnSInputDevicesSelected)
    EVT_BUTTON(ID_DONE, Mididevices::OnSDoneClick)
wxEND_EVENT_TABLE()

Mididevices::Mididevices(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                         const wxSize& size, long style)
{
    Create(parent, id, title, position, size, style);
}

bool Mididevices::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                         const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, title, position, size, style, wxT("dialog"));
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void Mididevices::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    column->Add(new wxStaticText(this, wxID_STATIC, wxT("Input device")), 0,
                wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    devices = new wxChoice(this, ID_DEVICES, wxDefaultPosition, wxSize(250, -1));
    column->Add(devices, 0, wxEXPAND | wxALL, 5);
    noDevices = new wxStaticText(this, wxID_STATIC, wxT("No midi input devices."), wxDefaultPosition, wxSize(250, -1));
    column->Add(noDevices, 0, wxEXPAND | wxALL, 5);
    // Hidden windows take no room in a sizer, so the notice and the list can occupy the same place
    // by turns.
    noDevices->Hide();
    column->Add(new wxButton(this, ID_DONE, wxT("Done")), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

// Keeps the pointer, which must stay valid while the dialog is in use. If the stored id matches no
// input, nothing is selected and the caller's value stays as it was until the user picks.
void Mididevices::setup(int* selected)
{
    selectedDevice = selected;
    devices->Clear();
    const qelPortMidiCalls& pm = qelPm();
    const int count = pm.countDevices();
    for (int id = 0; id < count; ++id) {
        const PmDeviceInfo* info = pm.getDeviceInfo(id);
        // Outputs are skipped, so list positions and ids differ: if id 0 is an output and 1 and 2
        // are inputs, items 0 and 1 carry ids 1 and 2.
        if (info == nullptr || info->input <= 0) continue;
        const int item = devices->Append(wxString::FromUTF8(info->name != nullptr ? info->name : ""),
                                         reinterpret_cast<void*>(static_cast<intptr_t>(id)));
        if (id == *selectedDevice) devices->SetSelection(item);
    }
    const bool none = devices->IsEmpty();
    devices->Show(!none);
    noDevices->Show(none);
    // Swapping the list and the notice changes the needed size, so the dialog is fitted again.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
}

void Mididevices::OnSInputDevicesSelected(wxCommandEvent&)
{
    const int item = devices->GetSelection();
    // The pointer is null until setup has run, and then there is nowhere to store a choice.
    if (item == wxNOT_FOUND || selectedDevice == nullptr) return;
    *selectedDevice = static_cast<int>(reinterpret_cast<intptr_t>(devices->GetClientData(static_cast<unsigned>(item))));
}

void Mididevices::OnSDoneClick(wxCommandEvent&)
{
    // Only closes the dialog; the id was stored when it was selected.
    EndModal(0);
}

wxBitmap Mididevices::GetBitmapResource(const wxString&)
{
    return wxNullBitmap;
}

wxIcon Mididevices::GetIconResource(const wxString&)
{
    return wxNullIcon;
}
