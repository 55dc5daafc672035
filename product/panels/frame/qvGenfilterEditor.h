// The filter editor window: type choice and four sliders over one filter
// record and its live blocks. Every change goes through the binding's locked
// apply path, so the audio thread never runs a half-recomputed filter.
#pragma once

#include "primitives/qelAudioPlugin/TweakModuleGenfilter.h"
#include "primitives/qelAudioPlugin/gui/qelModuleDialogGuard.h"

#include <wx/dialog.h>

class qelSlider;
class wxChoice;
class wxStaticText;
class wxScrollEvent;

class qvGenfilterEditor : public wxDialog, public TweakModuleGenfilter {
public:
    // Control ids of the window.
    enum : int {
        kIdType = 10025,
        kIdFrequency = 10128,
        kIdBandGain = 10000,
        kIdQ = 10001,
        kIdOutputGain = 10002,
        kIdDone = 10027,
    };

    qvGenfilterEditor();
    qvGenfilterEditor(wxWindow* parent, wxWindowID id, const wxString& caption,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                      long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    // Marks a control as driven by the module's own controller.
    void sayThroughController(wxStaticText* marker);

    qelSlider* frequencySlider() const { return sliders[0]; }
    qelSlider* bandGainSlider() const { return sliders[1]; }
    qelSlider* qSlider() const { return sliders[2]; }
    qelSlider* outputGainSlider() const { return sliders[3]; }
    wxChoice* typeChoice() const { return choice; }
    wxStaticText* noteText() const { return note; }
    wxStaticText* markerOf(int slider) const { return markers[slider]; }
    wxStaticText* typeMarker() const { return choiceMarker; }

    // Registered with the module whose lock it is given; detached when that module goes.
    qelModuleDialogGuard guard{this};

protected:
    void onBound() override;
    bool applyChange(const std::function<void()>& change) override;

private:
    void OnCloseWindow(wxCloseEvent& event);
    void OnTypeSelected(wxCommandEvent& event);
    void OnSlider(wxScrollEvent& event);
    void OnDone(wxCommandEvent& event);
    void clearControls();

    wxChoice* choice = nullptr;
    wxStaticText* choiceMarker = nullptr;
    qelSlider* sliders[4] = {};
    wxStaticText* markers[4] = {};
    wxStaticText* note = nullptr;

    wxDECLARE_DYNAMIC_CLASS(qvGenfilterEditor);
};
