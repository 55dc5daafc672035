// Rack panels of the chain splitter: the label panel of both splitter modules
// ("Signal chain A" / "Signal chain B") and the merge panel with its pan knobs,
// mix slider, invert and reset-blend buttons.
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"

class qelControl;
class qelPushButton;
class qelStaticText;
class wxScrollEvent;

class utl_splitter_a_gui : public qelModulePanel {
public:
    utl_splitter_a_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                       const wxPoint& position);
    // Marks the panel as chain B's; before set-up only.
    bool isSplitterB();

    int OnGetButtonsMask() override { return 0; }
    wxString OnGetBackgroundBitmap() override;
    bool OnCreatePanelAndControls() override;
    wxPoint getPreferredButtonPosition() override;
    void OnReflectPresetOnGUI() override {}

    bool chainB = false;
};

class utl_splitter_merge_gui : public qelModulePanel {
public:
    utl_splitter_merge_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                           const wxPoint& position);

    int OnGetButtonsMask() override { return 0; }
    wxString OnGetBackgroundBitmap() override { return "utl_splitter_merge_background.jpg"; }
    bool OnCreatePanelAndControls() override;
    void OnReflectPresetOnGUI() override;

    void OnKnobPanA(wxScrollEvent& event);
    void OnKnobPanB(wxScrollEvent& event);
    void OnSliderMix(wxScrollEvent& event);
    void OnButtonInvert(wxCommandEvent& event);
    void OnButtonResetBlend(wxCommandEvent& event);

    qelControl* panA = nullptr;
    qelControl* panB = nullptr;
    qelControl* mix = nullptr;
    qelPushButton* invert = nullptr;
    qelStaticText* blend = nullptr;

private:
    void sayBlend(float mixValue);
    wxDECLARE_EVENT_TABLE();
};

// The blend read-out of a mix value: "%d/%d" with 100 - m and m, m truncated.
wxString qvSplitterBlendText(float mixValue);

// Registers the splitter modules' panel factories.
void qvRegisterSplitterPanels();
