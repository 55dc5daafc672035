/*
 * Runs the header controls that act on the whole chain: levels, programs, banks, options and help.
 * OnCreatePanelAndControls loads the skin panel and looks up the controls; a member stays null
 * when the skin lacks its control, so the handlers test before use. Commands go to the engine
 * through m_pZedPlugin, and those that save, add or remove programs or banks then rebuild both
 * lists from the preset manager and select by id again. A 300 ms timer works the other way,
 * copying engine levels to the meters and counting down the normalise buttons.
 */
#include "product/editor/chainHeaderPanel.h"

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelLauncher.h"
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelControl.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
#include "product/editor/qvkxoptions.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/timer.h>

namespace {
constexpr int kChainInput = QEL_PARAM_CHAIN_INPUT;  // 202, dB
constexpr int kChainOutput = 28;                    // dB
}  // namespace

// The names must match those in the skin file, as XRCID turns each into the numeric id its control
// carries. A name the skin does not use simply never fires.
wxBEGIN_EVENT_TABLE(chainHeaderPanel, qelModulePanel)
    EVT_TIMER(chainHeaderPanel::kLevelTimerId, chainHeaderPanel::OnTimerDisplayLevels)
    QEL_ALL_SCROLL("IDS_INPUT_LEVEL", chainHeaderPanel::OnKnobInputLevel)
    QEL_ALL_SCROLL("IDS_OUTPUT_LEVEL", chainHeaderPanel::OnKnobOutputLevel)
    EVT_BUTTON(XRCID("IDS_NORMALIZE_INPUT"), chainHeaderPanel::OnButtonNormalizeInput)
    EVT_BUTTON(XRCID("IDS_NORMALIZE_OUTPUT"), chainHeaderPanel::OnButtonNormalizeOutput)
    EVT_BUTTON(XRCID("IDS_SAVE_PROGRAM"), chainHeaderPanel::OnButtonSaveProgram)
    EVT_BUTTON(XRCID("IDS_NEW_PROGRAM"), chainHeaderPanel::OnButtonNewProgram)
    EVT_BUTTON(XRCID("IDS_EXPORT_PROGRAM"), chainHeaderPanel::OnButtonExportProgram)
    EVT_BUTTON(XRCID("IDS_IMPORT_PROGRAM"), chainHeaderPanel::OnButtonImportProgram)
    EVT_BUTTON(XRCID("IDS_DELETE_PROGRAM"), chainHeaderPanel::OnButtonDeleteProgram)
    EVT_BUTTON(XRCID("IDS_HELP_FILE"), chainHeaderPanel::OnButtonHelpFile)
    EVT_BUTTON(XRCID("IDS_ABOUT"), chainHeaderPanel::OnButtonAbout)
    EVT_BUTTON(XRCID("IDS_OPTIONS"), chainHeaderPanel::OnButtonOptions)
    EVT_BUTTON(XRCID("IDS_SAVE_BANK"), chainHeaderPanel::OnButtonSaveBank)
    EVT_BUTTON(XRCID("IDS_DELETE_BANK"), chainHeaderPanel::OnButtonDeleteBank)
    EVT_BUTTON(XRCID("IDS_NEW_BANK"), chainHeaderPanel::OnButtonNewBank)
    EVT_BUTTON(XRCID("IDS_EXPORT_BANK"), chainHeaderPanel::OnButtonExportBank)
    EVT_BUTTON(XRCID("IDS_IMPORT_BANK"), chainHeaderPanel::OnButtonImportBank)
    EVT_COMBOBOX(XRCID("IDS_DROPDOWN_PROGRAMS"), chainHeaderPanel::OnComboProgram)
    EVT_COMBOBOX(XRCID("IDS_DROPDOWN_BANKS"), chainHeaderPanel::OnComboBank)
    EVT_BUTTON(XRCID("IDS_CLEAR_PRESET"), chainHeaderPanel::OnClearPreset)
    EVT_TEXT(XRCID("IDS_DROPDOWN_PROGRAMS"), chainHeaderPanel::OnProgramNameUpdated)
    EVT_TEXT(XRCID("IDS_DROPDOWN_BANKS"), chainHeaderPanel::OnBankNameUpdated)
    EVT_MENU(XRCID("IDS_ASYNC_REFRESH_DROPDOWNS"), chainHeaderPanel::OnAsyncRefreshDropDowns)
wxEND_EVENT_TABLE()

chainHeaderPanel::chainHeaderPanel(qelGenericGUI* gui, Zed_miscCoreAccess* core, Zed_miscNativeAccess* engine,
                                   const wxPoint& position)
    : qelModulePanel(gui, core, engine, position)
{
}

chainHeaderPanel::~chainHeaderPanel()
{
    // The timer sends its events to this panel, so it is stopped and freed before the rest of the
    // panel is torn down.
    if (m_pLevelTimer) m_pLevelTimer->Stop();
    m_pLevelTimer.reset();
}

bool chainHeaderPanel::OnCreatePanelAndControls()
{
    // The lookups below search the children this call creates, so nothing else can be set up if it
    // fails.
    if (!loadSkinPanel("IDS_CHAINHEADERPANEL")) {
        QLOG(QLS_ERROR, "Could not load the chain header panel");
        return false;
    }
    const auto find = [this](const char* name) { return FindWindow(XRCID(name)); };
    // The dynamic cast gives null both for a missing control and for one of another class, so a
    // skin may leave out parts of the header.
    m_pInputLevel = dynamic_cast<qelControl*>(find("IDS_INPUT_LEVEL"));
    m_pOutputLevel = dynamic_cast<qelControl*>(find("IDS_OUTPUT_LEVEL"));
    m_pNormalizeInput = dynamic_cast<qelPushButton*>(find("IDS_NORMALIZE_INPUT"));
    m_pNormalizeOutput = dynamic_cast<qelPushButton*>(find("IDS_NORMALIZE_OUTPUT"));
    m_pProgramList = dynamic_cast<qelDropDown*>(find("IDS_DROPDOWN_PROGRAMS"));
    m_pBankList = dynamic_cast<qelDropDown*>(find("IDS_DROPDOWN_BANKS"));
    m_pInputMeter = dynamic_cast<qelControl*>(find("IDS_PROGRESS_INPUT"));
    m_pOutputMeter = dynamic_cast<qelControl*>(find("IDS_PROGRESS_OUTPUT"));
    m_pLimitLamp = dynamic_cast<qelControl*>(find("IDS_LIMIT_LAMP"));
    m_pDacMeter = dynamic_cast<qelControl*>(find("IDS_PROGRESS_DAC"));

    // Without bank selection the bank controls are removed rather than hidden. The pointer is
    // cleared with them, since refreshDropDownGUI, endNameEdits and the save handlers take a
    // non-null m_pBankList as usable.
    if (!m_pZedPlugin->OnEnableBankSelectionGUI()) {
        for (const char* name : {"IDS_IMPORT_BANK", "IDS_EXPORT_BANK", "IDS_DELETE_BANK", "IDS_NEW_BANK", "IDS_SAVE_BANK"})
            if (wxWindow* button = find(name)) button->Destroy();
        if (m_pBankList) m_pBankList->Destroy();
        m_pBankList = nullptr;
    }
    if (auto* options = dynamic_cast<qelControl*>(find("IDS_OPTIONS"))) {
        // The quality mode is read once, while the panel is built; the picture and tooltip stay as
        // chosen here until the panel is made anew.
        if (m_pZedPlugin->isRunningQualityMode()) {
            options->setType(96);
            options->setToolTip("Program options.\n\nCurrent processing engine: Mix down quality\n(CPU usage may be too "
                                "great for Live usage.)",
                                false);
        } else {
            options->setType(88);
            options->setToolTip("Program options.\n\nCurrent processing engine: Real-time", false);
        }
    }
    // The pointer must be cleared along with the window, or the level timer would write to a
    // destroyed lamp.
    if (!m_pZedPlugin->isLimiterEnabled() && m_pLimitLamp) {
        m_pLimitLamp->Destroy();
        m_pLimitLamp = nullptr;
    }
    // Greyed, as a menu entry with nothing behind it is, while no guide is installed.
    if (wxWindow* help = find("IDS_HELP_FILE")) {
        const wxString guide = userGuidePath();
        // An empty path means the engine names no help file. The existence test belongs here
        // because helpFilePath returns the plain name without checking it.
        help->Enable(!guide.empty() && wxFileExists(guide));
    }
    // Every command of the header first ends a name edit that is open (keeping the text).
    const auto endEditsFirst = [this](wxCommandEvent& event) {
        endNameEdits();
        event.Skip();
    };
    Bind(wxEVT_BUTTON, endEditsFirst);
    Bind(wxEVT_COMBOBOX, endEditsFirst);
    // The lists are filled before the timer starts and before the panel is first used.
    refreshDropDownGUI();
    Layout();
    m_pLevelTimer = std::make_unique<wxTimer>(this, kLevelTimerId);
    m_pLevelTimer->Start(300);
    SetFocus();
    return true;
}

// Carries values from the engine to the knobs, the reverse of levelKnobTurned. When the engine
// reports no value, the knob keeps its position.
void chainHeaderPanel::OnReflectPresetOnGUI()
{
    float level = 0.0f;
    if (m_pInputLevel && m_pZedPlugin->paramFromCoreDefault(kChainInput, level)) m_pInputLevel->setValue(level);
    if (m_pOutputLevel && m_pZedPlugin->paramFromCoreDefault(kChainOutput, level)) m_pOutputLevel->setValue(level);
}

void chainHeaderPanel::OnTimerDisplayLevels(wxTimerEvent&)
{
    if (m_pInputMeter) m_pInputMeter->setValue(m_pZedPlugin->getCurrentInputLevelDb());
    if (m_pOutputMeter) m_pOutputMeter->setValue(m_pZedPlugin->getCurrentOutputLevelDb());
    if (m_pDacMeter) m_pDacMeter->setValue(m_pZedPlugin->getCurrentDacLevelDb());
    if (m_pLimitLamp) m_pLimitLamp->setValue(m_pZedPlugin->getCurrentLimiting());
    // The countdown releases the button on the tick that finds it at 0, then rests at -1, which
    // means idle. Started at 2, it goes to 1, then 0, and the third tick releases the button,
    // about 900 ms after the start. Testing before decrementing is what makes the release happen
    // once.
    if (m_nNormalizeInputCountdown == 0 && m_pNormalizeInput) m_pNormalizeInput->press(false, true);
    m_nNormalizeInputCountdown = std::max(m_nNormalizeInputCountdown - 1, -1);
    if (m_nNormalizeOutputCountdown == 0 && m_pNormalizeOutput) m_pNormalizeOutput->press(false, true);
    m_nNormalizeOutputCountdown = std::max(m_nNormalizeOutputCountdown - 1, -1);
}

// Shared by both sides; the references make the one body work on the input or the output set. The
// button's state is read after the click has changed it, so pressed means normalising was just
// switched on. A missing button counts as not pressed.
void chainHeaderPanel::normalizeClicked(bool input)
{
    qelPushButton* button = input ? m_pNormalizeInput : m_pNormalizeOutput;
    int& countdown = input ? m_nNormalizeInputCountdown : m_nNormalizeOutputCountdown;
    const bool pressed = button && button->isPressed();
    if (pressed) {
        // The old measurement is cleared before normalising is switched on below.
        if (input) m_pZedPlugin->resetNormalizeInput();
        else m_pZedPlugin->resetNormalizeOutput();
        countdown = kNormalizeTicks;
    } else {
        // Releasing the button by hand cancels the countdown, so the timer does not release it a
        // second time.
        countdown = -1;
    }
    if (input) m_pZedPlugin->doNormalizeInput(pressed);
    else m_pZedPlugin->doNormalizeOutput(pressed);
}

void chainHeaderPanel::OnButtonNormalizeInput(wxCommandEvent&) { normalizeClicked(true); }

void chainHeaderPanel::OnButtonNormalizeOutput(wxCommandEvent&) { normalizeClicked(false); }

void chainHeaderPanel::levelKnobTurned(int paramId, qelControl* knob, qelPushButton* normalize)
{
    if (!knob) return;
    // Recorded before the value is sent, so the last touched parameter is already known during the
    // call.
    m_nLastParamId = paramId;
    m_pZedPlugin->paramToCoreDefault(paramId, knob->getValue());
    // A level set by hand ends normalising on that side.
    if (normalize && normalize->isPressed()) normalize->press(false, true);
}

void chainHeaderPanel::OnKnobInputLevel(wxScrollEvent&) { levelKnobTurned(kChainInput, m_pInputLevel, m_pNormalizeInput); }

void chainHeaderPanel::OnKnobOutputLevel(wxScrollEvent&)
{
    levelKnobTurned(kChainOutput, m_pOutputLevel, m_pNormalizeOutput);
}

// Rebuilds both lists from the manager's cached names, the programs being those of the selected
// bank. Entries carry their id as extra data, and the selection is restored by that id because
// positions may shift when something is added or removed. Without a manager both lists end up
// empty.
void chainHeaderPanel::refreshDropDownGUI()
{
    qelPresetManager* manager = m_pZedPlugin->getPresetManager();
    if (m_pProgramList) {
        m_pProgramList->Clear();
        if (manager)
            for (const CACHED_NAMES& n : manager->getCachedPresetNames(m_pZedPlugin->getCurrentlySelectedBank()))
                m_pProgramList->AppendRegular(n.name, n.id, false);
    }
    if (m_pBankList) {
        m_pBankList->Clear();
        if (manager)
            for (const CACHED_NAMES& n : manager->getCachedBankNames()) m_pBankList->AppendRegular(n.name, n.id, false);
    }
    // Selecting waits until the lists are filled, since clearing them drops the earlier entries.
    if (m_pProgramList) m_pProgramList->SelectByExtra(m_pZedPlugin->getCurrentlySelectedPreset());
    if (m_pBankList) m_pBankList->SelectByExtra(m_pZedPlugin->getCurrentlySelectedBank());
}

void chainHeaderPanel::endNameEdits()
{
    // Passing true keeps the typed text instead of discarding it.
    if (m_pBankList) m_pBankList->finishUserEdit(true);
    if (m_pProgramList) m_pProgramList->finishUserEdit(true);
}

void chainHeaderPanel::OnAsyncRefreshDropDowns(wxCommandEvent&) { refreshDropDownGUI(); }

void chainHeaderPanel::OnComboProgram(wxCommandEvent&)
{
    // A negative selection means no entry is chosen, and then nothing is loaded.
    if (m_pProgramList && m_pProgramList->selection >= 0)
        m_pZedPlugin->loadProgram(m_pProgramList->GetSelectionByExtra());
}

// Stores the chain in the selected bank as a new entry: -1 stands in the place of a program id.
// The bank list is required because the bank's name and id are read from it.
void chainHeaderPanel::saveAsNewProgram()
{
    if (!m_pBankList) return;
    const int id = m_pZedPlugin->savePresetToBank(m_pBankList->GetSelectionByString(),
                                                  m_pBankList->GetSelectionByExtra(), "New program", -1);
    refreshDropDownGUI();
    // The new id can be found only after the refresh above has put it in the list. The name then
    // opens for editing, and a text event from that list leads to OnProgramNameUpdated, which
    // saves under the chosen entry. A negative id starts no edit.
    if (id >= 0 && m_pProgramList && m_pProgramList->SelectByExtra(id)) m_pProgramList->startUserEdit();
}

void chainHeaderPanel::OnButtonNewProgram(wxCommandEvent&) { saveAsNewProgram(); }

void chainHeaderPanel::OnButtonSaveProgram(wxCommandEvent&)
{
    if (!m_pBankList || !m_pProgramList) return;
    // With nothing selected there is no entry to overwrite, so the chain becomes a new program.
    // Otherwise it is stored under the selected id with the name shown in the list, which is how a
    // rename reaches the bank.
    if (m_pProgramList->selection < 0) {
        saveAsNewProgram();
        return;
    }
    m_pZedPlugin->savePresetToBank(m_pBankList->GetSelectionByString(), m_pBankList->GetSelectionByExtra(),
                                   m_pProgramList->GetSelectionByString(), m_pProgramList->GetSelectionByExtra());
    refreshDropDownGUI();
}

void chainHeaderPanel::OnProgramNameUpdated(wxCommandEvent& event) { OnButtonSaveProgram(event); }

void chainHeaderPanel::OnButtonDeleteProgram(wxCommandEvent&)
{
    m_pZedPlugin->clearProgram(false);
    refreshDropDownGUI();
}

void chainHeaderPanel::OnClearPreset(wxCommandEvent&)
{
    m_pZedPlugin->clearProgram(true);
    refreshDropDownGUI();
}

void chainHeaderPanel::OnButtonImportProgram(wxCommandEvent&)
{
    const int id = m_pZedPlugin->importProgram(m_pZedPlugin->OnGetProgramFileSuffix());
    // An answer of -1 means no program came in, so the lists and the current chain stay as they
    // are.
    if (id == -1) return;
    refreshDropDownGUI();
    // The list is rebuilt first, so the imported entry is already there when the program is
    // loaded.
    m_pZedPlugin->loadProgram(id);
}

void chainHeaderPanel::OnButtonExportProgram(wxCommandEvent&)
{
    m_pZedPlugin->exportProgram(m_pZedPlugin->OnGetProgramFileSuffix());
}

void chainHeaderPanel::OnComboBank(wxCommandEvent&)
{
    if (m_pBankList && m_pBankList->selection >= 0) m_pZedPlugin->selectBank(m_pBankList->GetSelectionByExtra());
}

void chainHeaderPanel::OnButtonNewBank(wxCommandEvent&)
{
    m_pZedPlugin->newBank();
    refreshDropDownGUI();
    // Opens the name of the bank selected after the refresh, so that it can be typed over; a text
    // event then reaches saveBank.
    if (m_pBankList && m_pBankList->selection >= 0) m_pBankList->startUserEdit();
}

// With no program selected the program list answers id 0: saving the chain there
// would overwrite program 0, so the bank is only renamed.
void chainHeaderPanel::saveBank()
{
    if (!m_pBankList) return;
    if (!m_pProgramList || m_pProgramList->selection < 0) {
        // The id tells the manager which bank is meant, and the text shown in the list becomes its
        // name.
        if (qelPresetManager* manager = m_pZedPlugin->getPresetManager())
            manager->renameBank(m_pBankList->GetSelectionByExtra(), m_pBankList->GetSelectionByString());
    } else {
        m_pZedPlugin->savePresetToBank(m_pBankList->GetSelectionByString(), m_pBankList->GetSelectionByExtra(),
                                       m_pProgramList->GetSelectionByString(), m_pProgramList->GetSelectionByExtra());
    }
    refreshDropDownGUI();
}

void chainHeaderPanel::OnButtonSaveBank(wxCommandEvent&) { saveBank(); }

void chainHeaderPanel::OnBankNameUpdated(wxCommandEvent&) { saveBank(); }

void chainHeaderPanel::OnButtonDeleteBank(wxCommandEvent&)
{
    // Any answer other than yes leaves the bank alone.
    if (m_pGUI->qelMessage(QEL_MB_YES | QEL_MB_NO, "%s",
                           "Do you wish to delete the current bank from disk?\nThis cannot be undone!") != QEL_MB_YES)
        return;
    m_pZedPlugin->deleteBank(-1);
    refreshDropDownGUI();
}

void chainHeaderPanel::OnButtonImportBank(wxCommandEvent&)
{
    m_pZedPlugin->importBank();
    refreshDropDownGUI();
}

void chainHeaderPanel::OnButtonExportBank(wxCommandEvent&) { m_pZedPlugin->exportBank(); }

void chainHeaderPanel::OnButtonOptions(wxCommandEvent&)
{
    QSCOPE("OnButtonOptions");
    QvKxoptions dialog(this, 10133, wxGetTranslation("Options..."), wxDefaultPosition, wxSize(400, 300),
                       wxDEFAULT_DIALOG_STYLE);
    dialog.setPlugin(m_pZedPlugin);
    dialog.ShowModal();
    // Runs after the dialog closes, however it was closed, since the result of ShowModal is not
    // looked at.
    m_pZedPlugin->applyAllOptions();
}

// Puts a language suffix between name and extension: "/data" and "guide.pdf" with "es_MX" give
// "/data/guide_esp.pdf", and "fr_CA" gives "guide_fr.pdf". Only the start of the code counts, so
// regional variants share one file. Other languages, an empty code and a translation that is not
// on disk give the plain name.
wxString chainHeaderPanel::helpFilePath(const wxString& folder, const wxString& fileName,
                                        const wxString& canonicalLanguage)
{
    wxString suffix;
    if (canonicalLanguage.StartsWith("es")) suffix = "_esp";
    else if (canonicalLanguage.StartsWith("fr")) suffix = "_fr";
    const wxString plain = folder + "/" + fileName;
    if (suffix.empty()) return plain;
    const wxFileName name(plain);
    const wxString localised = name.GetPath() + "/" + name.GetName() + suffix +
                               (name.HasExt() ? "." + name.GetExt() : wxString());
    return wxFileExists(localised) ? localised : plain;
}

wxString chainHeaderPanel::userGuidePath() const
{
    const wxString file = m_pZedPlugin->getHelpFile();
    // The empty result travels on: OnCreatePanelAndControls disables the help button for it and
    // OnButtonHelpFile opens nothing.
    if (file.empty()) return wxString();
    // The system's language without a temporary locale.
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(wxLocale::GetSystemLanguage());
    // A system language unknown to wxWidgets gives no info and so an empty code, which leads to
    // the plain guide.
    const wxString canonical = info ? info->CanonicalName : wxString();
    QLOG(QLS_VERBOSE, "Canonical language code is %s", static_cast<const char*>(canonical.utf8_str()));
    return helpFilePath(wxString::FromUTF8(g_resourceDirectory), file, canonical);
}

void chainHeaderPanel::OnButtonHelpFile(wxCommandEvent&)
{
    // Worked out again on each click instead of being kept from the time the panel was built.
    const wxString path = userGuidePath();
    if (!path.empty()) qelOpenHelpDocument(path);
}

void chainHeaderPanel::OnButtonAbout(wxCommandEvent&) { m_pZedPlugin->OnOpenAbout(this); }
