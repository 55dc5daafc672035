// The impulse-response view: shows the module's frequency response and saves
// its impulse response as a 32-bit float stereo WAVE file.
// Opened modally by the tweak window: construct, set(module), guard.showModal().
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModuleDialogGuard.h"

#include <wx/dialog.h>

class Zed_miscCoreAccess;
class qelGraph;
class qelSlider;
class wxScrollEvent;
class wxStaticText;

class TweakModuleIR : public wxDialog {
public:
    TweakModuleIR();
    TweakModuleIR(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = "Save as IR...",
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                  long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    // Binds the view to the module, measures and shows the file's format; 0.
    int set(Zed_miscCoreAccess* module);
    // Renders the impulse response, normalised and trimmed: interleaved stereo,
    // freed by the caller with delete[]; null with 0 frames when nothing is left
    // (or the module is gone).
    float* getIR(int& frames, int& channels);
    // Renders and writes the response to path with the extension "wav"; true
    // when the file is complete. Every failure is told in a message box.
    bool saveImpulseResponse(const wxString& chosen);

    void OnSaveClick(wxCommandEvent& event);
    void OnSRefreshClick(wxCommandEvent& event);
    void OnSAlinearityScroll(wxScrollEvent& event);
    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

    qelGraph* graph() const { return m_graph; }
    qelSlider* slider() const { return m_slider; }
    wxStaticText* properties() const { return m_properties; }

    qelModuleDialogGuard guard{this};

private:
    Zed_miscCoreAccess* m_module = nullptr;
    wxStaticText* m_properties = nullptr;
    qelGraph* m_graph = nullptr;
    qelSlider* m_slider = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleIR);
};
