/*
 * Moves values between the panel's controls and the hosting module, using qvVstHostId ids as the
 * common vocabulary. OnCreatePanelAndControls builds the skin and looks the controls up once.
 * OnReflectPresetOnGUI then pulls the module's state into them, while the event handlers push the
 * user's changes the other way. The control pointers are the shared state, and they are tested for
 * null before use.
 */
#include "product/panels/vsthost/vsthost_gui.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelControl/qelControl.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelStatic/qelStatic.h"
#include "primitives/qelVSThost/qelVSThost.h"
#include "product/engine/QvKxParameterTable.h"
#include "product/modules/vsthost/vsthost.h"

using Id = qvVstHostId;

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
    // The lookups need the windows that loadSkinPanel creates, so they follow it. A control that
    // is absent or of another class gives null here.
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
    paramFromCore(Id::PluginLoaded, loaded);
    const bool enabled = m_pCore != nullptr && m_pCore->isEnabled();
    // The editor button needs a module that is present and enabled as well as a loaded plug-in.
    if (m_pEditorButton != nullptr) m_pEditorButton->Enable(enabled && loaded);

    wxString name;
    paramFromCore(Id::PluginName, name);
    if (name.empty()) name = "Quovane VST host";
    if (m_pName != nullptr) m_pName->setLabel(name);

    if (m_pPrograms != nullptr) {
        m_pPrograms->Clear();
        for (int i = 0; i < qelVSThost::kMaxProgramNames; ++i) {
            // Names are fetched in two steps: the index is written first, then the name is read.
            // The first empty name ends the list, so three names cost four queries. The index also
            // goes along as the entry's extra value, which OnDropDownPresets reads back.
            paramToCore(Id::ProgramQuery, i, false);
            wxString program;
            paramFromCore(Id::ProgramName, program);
            if (program.empty()) break;
            m_pPrograms->AppendRegular(program, i, false);
        }
    }

    float level = 0.0f;
    paramFromCore(Id::InputLevel, level);
    if (m_pInput != nullptr) m_pInput->setValue(level);
    // Cleared so that the input level cannot pass for the output level.
    level = 0.0f;
    paramFromCore(Id::OutputLevel, level);
    if (m_pOutput != nullptr) m_pOutput->setValue(level);
}

void vsthost_gui::OnButtonGUI(wxCommandEvent&)
{
    QSCOPE("OnButtonGUI");
    paramToCore(Id::ToggleEditor, false, false);
}

void vsthost_gui::OnButtonLoad(wxCommandEvent&)
{
    // The engine plays silence while the manager is open and the plug-in changes.
    if (m_pZedPlugin != nullptr) m_pZedPlugin->doSkipProcessing(false, false);
    paramToCore(Id::LoadPlugin, true, false);
    // Another plug-in brings its own name and programs, so the whole panel is read again before
    // processing resumes.
    OnReflectPresetOnGUI();
    if (m_pZedPlugin != nullptr) m_pZedPlugin->dontSkipProcessing();
}

void vsthost_gui::OnDropDownPresets(wxCommandEvent&)
{
    if (m_pPrograms != nullptr) paramToCore(Id::Program, m_pPrograms->GetSelectionByExtra(), false);
}

void vsthost_gui::OnKnobInput(wxScrollEvent&)
{
    if (m_pInput != nullptr) paramToCore(Id::InputLevel, m_pInput->getValue(), qvIsAutomatable(Id::InputLevel));
}

void vsthost_gui::OnKnobOutput(wxScrollEvent&)
{
    if (m_pOutput != nullptr) paramToCore(Id::OutputLevel, m_pOutput->getValue(), qvIsAutomatable(Id::OutputLevel));
}

void qvRegisterVsthostPanel() { qelRegisterModulePanel<vsthost_gui>("vsthost"); }
