// The modal options dialog: edits "options.ini" (editor height, automation, a
// one-time session log, default cabinet, start-up quality, the plug-in window
// styles and the hosted-plug-in mouse mode). Everything is written at "Done".
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModalHost.h"

#include <wx/dialog.h>

class wxCheckBox;
class wxRadioButton;
class wxPanel;
class qelSlider;
class Zed_miscNativeAccess;

class QvKxoptions : public wxDialog {
public:
    QvKxoptions();
    QvKxoptions(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position, const wxSize& size,
                long style);
    void Init();
    void CreateControls();

    void setPlugin(Zed_miscNativeAccess* engine);
    void refreshControls();
    void assimilateOptions();

    void OnCloseWindow(wxCloseEvent& event);
    void OnSAutoStretchClick(wxCommandEvent& event);
    void OnModuleHeightScroll(wxScrollEvent& event);
    void OnSEnableAutomationClick(wxCommandEvent& event);
    void OnCheckboxLogfile(wxCommandEvent& event);
    void OnCheckboxAutoSelectCab(wxCommandEvent& event);
    void OnRadiobuttonRealtime(wxCommandEvent& event);
    void OnRadiobuttonMixdown(wxCommandEvent& event);
    void OnCheckbox9Click(wxCommandEvent& event);
    void OnSMacAuOverrideClick(wxCommandEvent& event);
    void OnRadiobuttonAUStandard(wxCommandEvent& event);
    void OnRadiobuttonAULegacy(wxCommandEvent& event);
    void OnCheckboxAUEmMove(wxCommandEvent& event);
    void OnCheckboxAUStayOnTop(wxCommandEvent& event);
    void OnSMacVstOverrideClick(wxCommandEvent& event);
    void OnRadiobuttonVSTStandard(wxCommandEvent& event);
    void OnRadiobuttonVSTLegacy(wxCommandEvent& event);
    void OnCheckboxVSTEmMove(wxCommandEvent& event);
    void OnCheckboxVSTStayOnTop(wxCommandEvent& event);
    void OnSMacOldVsthostMouseClick(wxCommandEvent& event);
    void OnCCancelClick(wxCommandEvent& event);

    // The working copy.
    int unitHeight = 0;
    bool automationEnabled = true;
    bool autoSelectCabinet = true;
    bool qualityMode = false;
    bool logOnce = false;
    bool vstOverride = false;
    bool vstStandardStyle = true;
    bool vstStayOnTop = true;
    bool vstSyncPosition = false;
    bool auOverride = false;
    bool auStandardStyle = true;
    bool auStayOnTop = true;
    bool auSyncPosition = false;
    bool oldMouse = false;

    // The controls.
    wxCheckBox* autoStretch;
    qelSlider* moduleHeight;
    wxCheckBox* automation;
    wxCheckBox* logFile;
    wxCheckBox* defaultCabinet;
    wxRadioButton* realTime;
    wxRadioButton* mixDown;
    wxCheckBox* expert;
    wxPanel* expertPanel;
    wxCheckBox* auOverrideBox;
    wxRadioButton* auStandard;
    wxRadioButton* auLegacy;
    wxCheckBox* auSync;
    wxCheckBox* auOnTop;
    wxCheckBox* vstOverrideBox;
    wxRadioButton* vstStandard;
    wxRadioButton* vstLegacy;
    wxCheckBox* vstSync;
    wxCheckBox* vstOnTop;
    wxCheckBox* oldMouseBox;

private:
    // Unit height from the slider: its value rounded to whole units, as its text shows it.
    int sliderUnits() const;

    autoModalWindow modalGuard;
    Zed_miscNativeAccess* engine = nullptr;

    wxDECLARE_DYNAMIC_CLASS(QvKxoptions);
    wxDECLARE_EVENT_TABLE();
};
