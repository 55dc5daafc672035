// The hosting module's panel: the hosted plug-in's name, its programs, a button
// that opens or closes its editor window, one that loads another plug-in through
// the plug-in manager, and the input and output levels. It talks to the module
// only through parameter ids.
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"

class qelControl;
class qelDropDown;
class qelStaticText;

class vsthost_gui : public qelModulePanel {
public:
    vsthost_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                const wxPoint& position);
    ~vsthost_gui() override;

    wxString OnGetBackgroundBitmap() override { return "vsthost_background.jpg"; }
    bool OnCreatePanelAndControls() override;
    void OnReflectPresetOnGUI() override;

    void OnButtonGUI(wxCommandEvent& event);
    void OnButtonLoad(wxCommandEvent& event);
    void OnDropDownPresets(wxCommandEvent& event);
    void OnKnobInput(wxScrollEvent& event);
    void OnKnobOutput(wxScrollEvent& event);

    qelControl* m_pEditorButton = nullptr;
    qelStaticText* m_pName = nullptr;
    qelDropDown* m_pPrograms = nullptr;
    qelControl* m_pInput = nullptr;
    qelControl* m_pOutput = nullptr;

private:
    wxDECLARE_EVENT_TABLE();
};

// Registers the panel factory of the module "vsthost".
void qvRegisterVsthostPanel();
