// The oscilloscope view: a few periods of a sine before (blue) and after (red)
// a whole module or one tube stage under edit, each scaled to its own peak.
// Opened modally: construct, set(module, stage or null), guard.showModal().
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModuleDialogGuard.h"

#include <wx/dialog.h>

class Zed_miscCoreAccess;
class qelGraph;
class wxChoice;
template <typename T, int P>
class qelcTube3;

class TweakModuleOscilloscope : public wxDialog {
public:
    TweakModuleOscilloscope();
    TweakModuleOscilloscope(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = "Oscilloscope",
                            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                            long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    // With a stage the module only gives the rate: the stage (the caller's own,
    // not owned) runs without the engine's skip counter or lock.
    int set(Zed_miscCoreAccess* core, qelcTube3<float, 0>* tube);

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
    qelcTube3<float, 0>* m_tube = nullptr;
    wxChoice* m_choices[3] = {};  // frequency, level, periods
    qelGraph* m_graph = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleOscilloscope);
};
