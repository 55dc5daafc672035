// The frequency-response view: magnitude and phase of one module's small-signal
// response (a slow, quiet sine sweep; see qelSweptResponse), with the
// frequency-axis curvature slider and "Refresh".
// Opened modally by the tweak window: construct, set(module), guard.showModal().
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModuleDialogGuard.h"

#include <wx/dialog.h>

class Zed_miscCoreAccess;
class qelGraph;
class qelSlider;
class wxScrollEvent;

class TweakModuleFrequencyResponse : public wxDialog {
public:
    TweakModuleFrequencyResponse();
    TweakModuleFrequencyResponse(wxWindow* parent, wxWindowID id = wxID_ANY,
                                 const wxString& caption = "Frequency response",
                                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                                 long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    // Binds the view to the module and measures; 0.
    int set(Zed_miscCoreAccess* module);

    void OnSRefreshClick(wxCommandEvent& event);
    void OnSAlinearityScroll(wxScrollEvent& event);
    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

    qelGraph* graph() const { return m_graph; }
    qelSlider* slider() const { return m_slider; }

    // Registered with the module under test; detached when the module goes.
    qelModuleDialogGuard guard{this};

private:
    Zed_miscCoreAccess* m_module = nullptr;
    qelGraph* m_graph = nullptr;
    qelSlider* m_slider = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleFrequencyResponse);
};
