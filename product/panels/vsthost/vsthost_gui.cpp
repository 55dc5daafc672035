#include "product/panels/vsthost/vsthost_gui.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelControl/qelControl.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelStatic/qelStatic.h"
#include "primitives/qelVSThost/qelVSThost.h"
#include "product/engine/QvKxParameterTable.h"

namespace {

// Module parameter ids.
enum : int {
    kOutputLevel = 28,
    kProgram = 139,
    kLoadPlugin = 147,
    kInputLevel = 202,
    kPluginLoaded = 251,
    kPluginName = 252,
    kProgramQuery = 253,
    kProgramName = 254,
    kToggleEditor = 255,
};

}  // namespace

wxBEGIN_EVENT_TABLE(vsthost_gui, qelModulePanel)
    EVT_BUTTON(XRCID("IDS_OPEN_GUI"), vsthost_gui::OnButtonGUI)
    EVT_BUTTON(XRCID("IDS_LOAD"), vsthost_gui::OnButtonLoad)
    EVT_COMBOBOX(XRCID("IDS_DROPDOWN_PRESETS"), vsthost_gui::OnDropDownPresets)
    QEL_ALL_SCROLL("IDS_INPUT", vsthost_gui::OnKnobInput)
    QEL_ALL_SCROLL("IDS_OUTPUT", vsthost_gui::OnKnobOutput)
wxEND_EVENT_TABLE()

vsthost_gui::vsthost_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                         const wxPoint& position)
    : qelModulePanel(editor, module, engine, position)
{
}

vsthost_gui::~vsthost_gui() = default;

bool vsthost_gui::OnCreatePanelAndControls()
{
    const bool loaded = loadSkinPanel("IDS_VSTHOST_GUI");
    m_pEditorButton = dynamic_cast<qelControl*>(FindWindow(XRCID("IDS_OPEN_GUI")));
    m_pName = dynamic_cast<qelStaticText*>(FindWindow(XRCID("IDS_PRODUCTNAME")));
    m_pPrograms = dynamic_cast<qelDropDown*>(FindWindow(XRCID("IDS_DROPDOWN_PRESETS")));
    m_pInput = dynamic_cast<qelControl*>(FindWindow(XRCID("IDS_INPUT")));
    m_pOutput = dynamic_cast<qelControl*>(FindWindow(XRCID("IDS_OUTPUT")));
    Layout();
    return loaded;
}

void vsthost_gui::OnReflectPresetOnGUI()
{
    bool loaded = false;
    paramFromCore(kPluginLoaded, loaded);
    const bool enabled = m_pCore != nullptr && m_pCore->isEnabled();
    if (m_pEditorButton != nullptr) m_pEditorButton->Enable(enabled && loaded);

    wxString name;
    paramFromCore(kPluginName, name);
    if (name.empty()) name = "Quovane VST host";
    if (m_pName != nullptr) m_pName->setLabel(name);

    if (m_pPrograms != nullptr) {
        m_pPrograms->Clear();
        for (int i = 0; i < qelVSThost::kMaxProgramNames; ++i) {
            paramToCore(kProgramQuery, i, false);
            wxString program;
            paramFromCore(kProgramName, program);
            if (program.empty()) break;
            m_pPrograms->AppendRegular(program, i, false);
        }
    }

    float level = 0.0f;
    paramFromCore(kInputLevel, level);
    if (m_pInput != nullptr) m_pInput->setValue(level);
    level = 0.0f;
    paramFromCore(kOutputLevel, level);
    if (m_pOutput != nullptr) m_pOutput->setValue(level);
}

void vsthost_gui::OnButtonGUI(wxCommandEvent&)
{
    QSCOPE("OnButtonGUI");
    paramToCore(kToggleEditor, false, false);
}

void vsthost_gui::OnButtonLoad(wxCommandEvent&)
{
    // The engine plays silence while the manager is open and the plug-in changes.
    if (m_pZedPlugin != nullptr) m_pZedPlugin->doSkipProcessing(false, false);
    paramToCore(kLoadPlugin, true, false);
    OnReflectPresetOnGUI();
    if (m_pZedPlugin != nullptr) m_pZedPlugin->dontSkipProcessing();
}

void vsthost_gui::OnDropDownPresets(wxCommandEvent&)
{
    if (m_pPrograms != nullptr) paramToCore(kProgram, m_pPrograms->GetSelectionByExtra(), false);
}

void vsthost_gui::OnKnobInput(wxScrollEvent&)
{
    if (m_pInput != nullptr) paramToCore(kInputLevel, m_pInput->getValue(), qvIsAutomatable(kInputLevel));
}

void vsthost_gui::OnKnobOutput(wxScrollEvent&)
{
    if (m_pOutput != nullptr) paramToCore(kOutputLevel, m_pOutput->getValue(), qvIsAutomatable(kOutputLevel));
}

void qvRegisterVsthostPanel() { qelRegisterModulePanel<vsthost_gui>("vsthost"); }
