/*
 * Runs the merge panel of the splitter, passing values between its controls and the core. Set-up
 * looks the controls up once and keeps their pointers, which stay null for controls the skin
 * lacks, so the methods test them before use. User events go from a control to the core, while
 * OnReflectPresetOnGUI() goes the other way. The blend text follows the mix value on both paths.
 */
#include "primitives/qelAudioPlugin/utl_splitter.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelStatic/qelStatic.h"
#include "product/panels/utl/utl_splitter_a_gui.h"

// Only m is truncated and the other share is derived from it, so the two always add up to 100:
// 33.7 gives "67/33".
wxString qvSplitterBlendText(float mixValue)
{
    const int m = static_cast<int>(mixValue);
    return wxString::Format("%d/%d", 100 - m, m);
}

// These names must match the ones looked up in OnCreatePanelAndControls(), since the handlers read
// the cached pointers and not the event.
wxBEGIN_EVENT_TABLE(utl_splitter_merge_gui, qelModulePanel)
    EVT_COMMAND_SCROLL(XRCID("IDS_PAN_A"), utl_splitter_merge_gui::OnKnobPanA)
    EVT_COMMAND_SCROLL(XRCID("IDS_PAN_B"), utl_splitter_merge_gui::OnKnobPanB)
    EVT_COMMAND_SCROLL(XRCID("IDS_MIX"), utl_splitter_merge_gui::OnSliderMix)
    EVT_BUTTON(XRCID("IDS_INVERT"), utl_splitter_merge_gui::OnButtonInvert)
    EVT_BUTTON(XRCID("IDS_RESET_BLEND"), utl_splitter_merge_gui::OnButtonResetBlend)
wxEND_EVENT_TABLE()

utl_splitter_merge_gui::utl_splitter_merge_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module,
                                               Zed_miscNativeAccess* engine, const wxPoint& position)
    : qelModulePanel(editor, module, engine, position)
{
}

bool utl_splitter_merge_gui::OnCreatePanelAndControls()
{
    const bool loaded = loadSkinPanel("IDS_UTL_SPLITTER_MERGE_GUI");
    panA = dynamic_cast<qelControl*>(FindWindow(XRCID("IDS_PAN_A")));
    panB = dynamic_cast<qelControl*>(FindWindow(XRCID("IDS_PAN_B")));
    mix = dynamic_cast<qelControl*>(FindWindow(XRCID("IDS_MIX")));
    invert = dynamic_cast<qelPushButton*>(FindWindow(XRCID("IDS_INVERT")));
    blend = dynamic_cast<qelStaticText*>(FindWindow(XRCID("IDS_SAY_BLEND")));
    Layout();
    return loaded;
}

void utl_splitter_merge_gui::sayBlend(float mixValue)
{
    if (blend != nullptr) blend->setLabel(qvSplitterBlendText(mixValue));
}

void utl_splitter_merge_gui::OnReflectPresetOnGUI()
{
    float value = 0.0f;
    paramFromCore(QEL_PARAM_PAN_A, value);
    if (panA != nullptr) panA->setValue(value);
    paramFromCore(QEL_PARAM_PAN_B, value);
    if (panB != nullptr) panB->setValue(value);
    paramFromCore(QEL_PARAM_MIX, value);
    if (mix != nullptr) mix->setValue(value);
    // Has to run before value is used for anything else, as the same variable carried both pans
    // before it held the mix.
    sayBlend(value);
    bool on = true;
    paramFromCore(QEL_PARAM_FEATURE_1, on);
    if (invert != nullptr) invert->press(on, false);
}

void utl_splitter_merge_gui::OnKnobPanA(wxScrollEvent&)
{
    if (panA != nullptr) paramToCore(QEL_PARAM_PAN_A, panA->getValue(), true);
}

void utl_splitter_merge_gui::OnKnobPanB(wxScrollEvent&)
{
    if (panB != nullptr) paramToCore(QEL_PARAM_PAN_B, panB->getValue(), true);
}

// The slider is read once, so the core and the text get the same value.
void utl_splitter_merge_gui::OnSliderMix(wxScrollEvent&)
{
    if (mix == nullptr) return;
    const float value = mix->getValue();
    paramToCore(QEL_PARAM_MIX, value, true);
    sayBlend(value);
}

void utl_splitter_merge_gui::OnButtonInvert(wxCommandEvent&)
{
    if (invert != nullptr) paramToCore(QEL_PARAM_FEATURE_1, invert->isPressed(), false);
}

// Only the core is written directly; reloading the panel from it then moves the slider and sets
// the text to "50/50".
void utl_splitter_merge_gui::OnButtonResetBlend(wxCommandEvent&)
{
    paramToCore(QEL_PARAM_MIX, 50.0f, false);
    OnReflectPresetOnGUI();
}
