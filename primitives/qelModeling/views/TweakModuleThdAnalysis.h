// The harmonic-distortion view: the spectrum of one module's answer to a steady
// sine, relative to its strongest component, with each harmonic annotated.
// Opened modally by the tweak window: construct, set(module), guard.showModal().
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModuleDialogGuard.h"

#include <wx/dialog.h>

class Zed_miscCoreAccess;
class qelGraph;
class wxChoice;

class TweakModuleThdAnalysis : public wxDialog {
public:
    TweakModuleThdAnalysis();
    TweakModuleThdAnalysis(wxWindow* parent, wxWindowID id = wxID_ANY,
                           const wxString& caption = "Harmonic Distortion Analysis",
                           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                           long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    int set(Zed_miscCoreAccess* core);

    void OnSChoiceFrequencySelected(wxCommandEvent& event);
    void OnSChoiceDbSelected(wxCommandEvent& event);
    void OnChoice1Selected(wxCommandEvent& event);
    void OnSRefreshClick(wxCommandEvent& event);
    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

    qelGraph* graph() const { return m_graph; }
    wxChoice* choice(int k) const { return m_choices[k]; }

    qelModuleDialogGuard guard{this};

private:
    Zed_miscCoreAccess* m_module = nullptr;
    wxChoice* m_choices[3] = {};  // frequency, level, harmonics
    qelGraph* m_graph = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleThdAnalysis);
};
