// The first slot of the rack: chain input and output levels with their normalise
// buttons, the meters and the limiter lamp, the program and bank lists with their
// commands, and the options, user guide and about buttons.
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"

#include <memory>

class qelControl;
class qelDropDown;
class qelPushButton;
class wxScrollEvent;
class wxTimer;
class wxTimerEvent;

class chainHeaderPanel : public qelModulePanel {
public:
    chainHeaderPanel(qelGenericGUI* gui, Zed_miscCoreAccess* core, Zed_miscNativeAccess* engine,
                     const wxPoint& position);
    ~chainHeaderPanel() override;

    int OnGetButtonsMask() override { return 0; }
    wxString OnGetBackgroundBitmap() override { return "chainHeader_background.jpg"; }
    bool OnCreatePanelAndControls() override;
    void OnReflectPresetOnGUI() override;

    // Refills both lists from the preset manager's caches and selects the engine's
    // current bank and program.
    void refreshDropDownGUI();
    // Ends the name edits open in the program and bank lists, keeping what was typed.
    void endNameEdits();

    // The user guide for a language code ("fr_FR"): the localised file when present.
    static wxString helpFilePath(const wxString& folder, const wxString& fileName, const wxString& canonicalLanguage);

    void OnTimerDisplayLevels(wxTimerEvent& event);
    void OnKnobInputLevel(wxScrollEvent& event);
    void OnKnobOutputLevel(wxScrollEvent& event);
    void OnButtonNormalizeInput(wxCommandEvent& event);
    void OnButtonNormalizeOutput(wxCommandEvent& event);
    void OnButtonSaveProgram(wxCommandEvent& event);
    void OnButtonNewProgram(wxCommandEvent& event);
    void OnButtonExportProgram(wxCommandEvent& event);
    void OnButtonImportProgram(wxCommandEvent& event);
    void OnButtonDeleteProgram(wxCommandEvent& event);
    void OnButtonHelpFile(wxCommandEvent& event);
    void OnButtonAbout(wxCommandEvent& event);
    void OnButtonOptions(wxCommandEvent& event);
    void OnButtonSaveBank(wxCommandEvent& event);
    void OnButtonDeleteBank(wxCommandEvent& event);
    void OnButtonNewBank(wxCommandEvent& event);
    void OnButtonExportBank(wxCommandEvent& event);
    void OnButtonImportBank(wxCommandEvent& event);
    void OnComboProgram(wxCommandEvent& event);
    void OnComboBank(wxCommandEvent& event);
    void OnClearPreset(wxCommandEvent& event);
    void OnProgramNameUpdated(wxCommandEvent& event);
    void OnBankNameUpdated(wxCommandEvent& event);
    void OnAsyncRefreshDropDowns(wxCommandEvent& event);

    qelControl* m_pInputLevel = nullptr;
    qelControl* m_pOutputLevel = nullptr;
    qelPushButton* m_pNormalizeInput = nullptr;
    qelPushButton* m_pNormalizeOutput = nullptr;
    qelDropDown* m_pProgramList = nullptr;
    qelDropDown* m_pBankList = nullptr;
    qelControl* m_pInputMeter = nullptr;
    qelControl* m_pOutputMeter = nullptr;
    qelControl* m_pLimitLamp = nullptr;
    qelControl* m_pDacMeter = nullptr;
    std::unique_ptr<wxTimer> m_pLevelTimer;
    int m_nNormalizeInputCountdown = -1;
    int m_nNormalizeOutputCountdown = -1;

    static constexpr int kNormalizeTicks = 16;
    static constexpr int kLevelTimerId = 101;

private:
    void levelKnobTurned(int paramId, qelControl* knob, qelPushButton* normalize);
    void normalizeClicked(bool input);
    // Saves the chain as a new program and opens the list's editor on it.
    void saveAsNewProgram();
    // Saves the bank under its shown name; with no program selected only renames it.
    void saveBank();
    // The user guide in the system's language where there is one (empty: the engine has none).
    wxString userGuidePath() const;

    wxDECLARE_EVENT_TABLE();
};
