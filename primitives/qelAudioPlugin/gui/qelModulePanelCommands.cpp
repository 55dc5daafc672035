// The module panel's commands: popup menu, chain edits, reset, module parameter
// files, mono/stereo, bypass, tweak and MIDI learn.
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"

#include "primitives/qelAudioPlugin/gui/chooseModuleDialog.h"
#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelFileSelector/qelFileSelector.h"
#include "primitives/qelPopupMenu/qelPopupMenu.h"

#include <wx/filename.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>

#include <atomic>
#include <memory>
#include <cstring>
#include <mutex>

namespace {
// Null until qelSetModuleChooser stores a chooser. askUserChooseModule loads it at each use, and
// while it is null it answers -1, which its callers treat the same way as a dialog closed without
// a choice.
std::atomic<qelModuleChooser> g_moduleChooser{nullptr};
// Saving and loading both pass this number to the module, so the size asked for, the block written
// and the block read back describe one layout. If the two sides used different numbers, the length
// check in loadModuleParameters could turn down files saved here.
constexpr int kModuleFileVersion = 10;  // module block with the enabled and mono markers
}

bool qelIsCabinetModule(const char* name)
{
    // The match is exact and case-sensitive, and a null name counts as no cabinet. A further
    // cabinet module has to be added here, or the note below will not count it.
    return name != nullptr && (std::strcmp(name, "convolver") == 0 || std::strcmp(name, "speaker_01") == 0);
}

wxString qelDefaultCabinetNote(Zed_miscNativeAccess* engine, Zed_miscCoreAccess* at, qelChainPlace place)
{
    // The preference counts as on when it was never set. When it is off the chain is not looked at
    // at all, since no cabinet will be added wherever the module goes.
    if (!engine->getPrefBool(wxT("auto select cabs"), true))
        return _("Adds no cabinet: loading the default cabinet is switched off in the options.");
    // The cabinets left once the module is in, counted on either side of it. The
    // editor adds the default cabinet only when none is left (the one a replace
    // takes out is gone by then), and always right after the new module.
    const int count = engine->getCurrentModuleNumber();
    // Starts one past the end, which is already right for an insert at the end and is also the
    // fallback when the given module is not found in the chain.
    int atPosition = count;
    if (place != qelChainPlace::last)
        for (int i = 0; i < count; ++i)
            if (engine->getModuleAt(i) == at) atPosition = i;
    // First index that will lie behind the new module. With the clicked module at index 1, an
    // insert before it gives 1, while an insert after it or a replace gives 2; an insert at the
    // end of a chain of 4 gives 4, so every cabinet counts as before.
    const int firstAfter = place == qelChainPlace::after || place == qelChainPlace::replace ? atPosition + 1 : atPosition;
    int before = 0, after = 0;
    bool replacesCabinet = false;
    for (int i = 0; i < count; ++i) {
        Zed_miscCoreAccess* module = engine->getModuleAt(i);
        if (module == nullptr || !qelIsCabinetModule(module->getName())) continue;
        // The cabinet being replaced will be gone, so it is counted on neither side; it is only
        // remembered for the wording of the note.
        if (place == qelChainPlace::replace && i == atPosition) {
            replacesCabinet = true;
            continue;
        }
        if (i < firstAfter)
            ++before;
        else
            ++after;
    }
    // Example: cabinets at 0 and 3, new module after index 1. Then firstAfter is 2, before is 1,
    // after is 1, and the note says the chain already has 2 cabinets, 1 before it and 1 after it.
    const int left = before + after;
    if (left == 0) {
        if (replacesCabinet)
            return _("Brings its cabinet: it takes the place of the chain's only cabinet, and a cabinet with its "
                     "default impulse is added right after it.");
        return _("Brings its cabinet: a cabinet with its default impulse is added right after it.");
    }
    wxString note;
    if (replacesCabinet)
        note = left == 1 ? _("Adds no cabinet: the chain keeps its other cabinet")
                         : wxString::Format(_("Adds no cabinet: the chain keeps its %d other cabinets"), left);
    else
        note = left == 1 ? _("Adds no cabinet: the chain already has one")
                         : wxString::Format(_("Adds no cabinet: the chain already has %d cabinets"), left);
    // Three cases remain once left is above zero: all cabinets behind the module, some on both
    // sides, or all in front. Only the last one gets the warning, because nothing behind the
    // module would act as its cabinet.
    if (before == 0) return note + (left == 1 ? _(", after it.") : _(", all after it."));
    if (after > 0) return note + wxString::Format(_(", %d before it and %d after it."), before, after);
    return note + (left == 1 ? _(", before it") : _(", all before it")) +
           _(": it plays through no cabinet until one is moved after it.");
}

void qelSetModuleChooser(qelModuleChooser chooser) { g_moduleChooser.store(chooser); }

qelModuleChooser qelGetModuleChooser() { return g_moduleChooser.load(); }

wxString qelModulePanel::moduleParamsFolder()
{
    return wxString::FromUTF8(g_resourceDirectory.c_str()) + "/moduleparams";
}

// Hands a chain edit to the editor as a queued menu event, so the edit runs after the panel's own
// handler has returned. The module pointer travels as untyped client data, which the event does
// not own; the stock index is the chooser's answer.
void qelModulePanel::postToEditor(const char* command, int stockIndex)
{
    if (m_pGUI == nullptr) return;
    auto* event = new wxCommandEvent(wxEVT_MENU, XRCID(command));
    event->SetClientData(m_pCore);
    event->SetInt(stockIndex);
    // wxQueueEvent takes ownership of the event, so it must not be deleted or used after this
    // call.
    wxQueueEvent(m_pGUI, event);
}

// The mono, stereo and toggle handlers all call this pair just before they set the new channel
// count.
void qelModulePanel::skipAndResume()
{
    m_pZedPlugin->doSkipProcessing(true, false);
    m_pZedPlugin->dontSkipProcessing();
}

// ---------------------------------------------------------------------------
// Popup menu.

wxMenu* qelModulePanel::preparePopupMenu()
{
    wxMenu* menu = wxXmlResource::Get()->LoadMenu("IDS_POPUP_ON_MODULE_FACE");
    // Without a module there is nothing to read the states from, so the menu is returned as the
    // resource defines it. A missing resource gives null, which openPopupMenu tests for.
    if (menu == nullptr || m_pCore == nullptr) return menu;
    const int mask = getButtonsMask();
    const int channels = m_pCore->getCurrentProcessingChannels();
    const bool splitter = m_pCore->isSplitterModule() != 0;
    // The lookup comes first because wxWidgets asserts when an entry that cannot be checked is
    // checked. An entry absent from the resource is passed over, and the same holds for enable
    // below.
    auto check = [menu](const char* id, bool on) {
        wxMenuItem* item = menu->FindItem(XRCID(id));
        if (item != nullptr && item->IsCheckable()) item->Check(on);
    };
    auto enable = [menu](const char* id, bool on) {
        if (menu->FindItem(XRCID(id)) != nullptr) menu->Enable(XRCID(id), on);
    };
    // Both marks come from the same count, so at most one of them is set; a count other than 1 or
    // 2 leaves both off.
    check("IDS_FORCE_MONO", channels == 1);
    check("IDS_FORCE_STEREO", channels == 2);
    enable("IDS_TWEAK", (mask & QEL_BUTTON_TWEAK) != 0);
    enable("IDS_LOAD_PRESET", (mask & QEL_BUTTON_LOAD) != 0);
    enable("IDS_SAVE_PRESET", (mask & QEL_BUTTON_SAVE) != 0);
    enable("IDS_FORCE_MONO", !splitter);
    enable("IDS_FORCE_STEREO", !splitter);
    return menu;
}

void qelModulePanel::openPopupMenu()
{
    wxMenu* menu = preparePopupMenu();
    if (menu != nullptr) showPopupMenu(menu);
}

void qelModulePanel::showPopupMenu(wxMenu* menu) { PopupMenuWrapper(this, menu); }

// ---------------------------------------------------------------------------
// Chain edits.

int qelModulePanel::askUserChooseModule(qelChainPlace place)
{
    // This is a local list, so marking an entry unavailable below affects this one choice and not
    // later ones.
    std::vector<MODULE_CORE_INFO> cores = m_pZedPlugin->getAvailableCores();
    const int chain = m_pZedPlugin->getCurrentModuleNumber();
    for (int position = 0; position < chain; ++position) {
        // One splitter is enough to decide, so the outer loop stops at the first one found. Its
        // catalogue entry stays in the list, marked unavailable, which keeps the positions of the
        // other entries unchanged.
        if (m_pZedPlugin->isSplitterModule(position) <= 0) continue;
        QELC_LOG(QLS_STATUS, "Chain contains a splitter - remove that from GUI in Choose Module");
        for (MODULE_CORE_INFO& entry : cores) {
            if (entry.name != "utl_splitter_merge") continue;
            entry.available = false;
            QELC_LOG(QLS_STATUS, "Found splitter in vCores. Removing it.");
            break;
        }
        break;
    }
    // Set before the chooser runs, because the note goes through this global and not through the
    // chooser's arguments.
    g_chooserCabinetNote = qelDefaultCabinetNote(m_pZedPlugin, m_pCore, place);
    const bool forReplace = place == qelChainPlace::replace;
    // An insert opens on the amplifiers the first time in an editor, and afterwards
    // on the category the chooser showed last (-1).
    const bool opened = m_pGUI != nullptr && m_pGUI->m_bChooserOpened;
    // A replace opens on the category of the module being replaced, whatever was shown before.
    const int category = forReplace && m_pCore != nullptr
                             ? m_pZedPlugin->getCategoryFromId(wxString::FromUTF8(m_pCore->getName()))
                             : (opened ? -1 : 4);
    // A replace sets this too, so an insert that follows a replace already passes -1. Without an
    // editor there is nowhere to remember it, and each insert passes 4.
    if (m_pGUI != nullptr) m_pGUI->m_bChooserOpened = true;
    const qelModuleChooser chooser = g_moduleChooser.load();
    if (chooser == nullptr) {
        QELC_LOG(QLS_ERROR, "No module chooser installed");
        return -1;
    }
    return chooser(this, m_pZedPlugin, cores, category);
}

void qelModulePanel::OnReplaceModule(wxCommandEvent&)
{
    if (m_pCore == nullptr) return;
    const int index = askUserChooseModule(qelChainPlace::replace);
    // -1 means that nothing was chosen, here and in the insert handlers. Index 0 is a valid
    // choice, so the test must be against -1 and not for a positive value.
    if (index != -1) postToEditor("IDS_REPLACE_MODULE_BY_MODULECORE_WITH_ID", index);
}

void qelModulePanel::OnInsertModuleBefore(wxCommandEvent&)
{
    if (m_pCore == nullptr) return;
    const int index = askUserChooseModule(qelChainPlace::before);
    if (index != -1) postToEditor("IDS_INSERT_MODULE_BEFORE_BY_MODULECORE_WITH_ID", index);
}

void qelModulePanel::OnInsertModuleAfter(wxCommandEvent&)
{
    if (m_pCore == nullptr) return;
    const int index = askUserChooseModule(qelChainPlace::after);
    if (index != -1) postToEditor("IDS_INSERT_MODULE_AFTER_BY_MODULECORE_WITH_ID", index);
}

void qelModulePanel::OnInsertModuleLast(wxCommandEvent&)
{
    // This handler needs no module of its own, since the place is the end of the chain whichever
    // panel was clicked. It calls the engine directly instead of posting to the editor.
    const int index = askUserChooseModule(qelChainPlace::last);
    if (index != -1) m_pZedPlugin->insertModuleLast(index);
}

void qelModulePanel::OnDeleteModule(wxCommandEvent&)
{
    // No stock module is involved in a delete, so the index is just 0; the module to remove is the
    // one postToEditor attaches.
    if (m_pCore != nullptr) postToEditor("IDS_DELETE_MODULE_BY_MODULECORE", 0);
}

void qelModulePanel::OnDeleteAllModules(wxCommandEvent&)
{
    qelPanelHandle* header = m_pZedPlugin->getChainHeaderGUI();
    if (header == nullptr) return;
    // The chain is cleared only by the panel that is the chain header. Another panel queues the
    // same command to the editor's header panel, where this handler runs again and takes this
    // branch. The cast makes both pointers the same type before they are compared.
    if (header == static_cast<qelPanelHandle*>(this)) {
        QELC_LOG(QLS_STATUS, "Clearing preset...");
        m_pZedPlugin->setNullPreset();
        return;
    }
    if (m_pGUI != nullptr && m_pGUI->getHeaderPanel() != nullptr)
        wxQueueEvent(m_pGUI->getHeaderPanel(), new wxCommandEvent(wxEVT_MENU, XRCID("IDS_DELETE_ALL_MODULES")));
}

void qelModulePanel::OnResetPreset(wxCommandEvent&)
{
    QSCOPE("OnResetPreset");
    if (m_pCore == nullptr) return;
    {
        // The inner block ends the lock before the controls are refreshed. The reset has to stay
        // between unprepare and prepare, and all three under one lock, so that other holders of
        // this lock do not meet a half-reset module.
        std::lock_guard<qelEngineLock> guard(m_pZedPlugin->getCriticalSectionGUI());
        m_pCore->unprepare();
        m_pCore->resetPreset();
        m_pCore->prepare();
    }
    reflectPresetOnGUI(true);
}

// ---------------------------------------------------------------------------
// Module parameter files.

wxString qelModulePanel::chooseModuleParamFile(bool forSaving, const wxString& title)
{
    qelFileSelector selector(this, 10000, wxGetTranslation("File Selector"), wxDefaultPosition, wxDefaultSize,
                             wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
    selector.hideSuffix = true;
    wxArrayString suffixes;
    // The module's name serves as the file suffix, matching the extension saveModuleParameters
    // sets. The name is read without a null check, so callers must make sure m_pCore is set, as
    // both handlers below do.
    suffixes.Add(wxString::FromUTF8(m_pCore->getName()));
    if (forSaving)
        selector.SetupSave(moduleParamsFolder(), wxString(), suffixes, title);
    else
        selector.SetupLoad(moduleParamsFolder(), wxString(), suffixes, title);
    selector.ShowModal();
    // The result string alone tells whether a file was picked: the callers take an empty one as no
    // choice, and the return value of ShowModal is not used.
    return selector.GetResult();
}

bool qelModulePanel::loadModuleParameters(const wxString& path)
{
    if (m_pCore == nullptr) return false;
    const std::string file = qelFileNameBytes(path);
    // Read and checked whole before the module is touched or the lock taken.
    qelFile in(file, qelFile::kRead);
    if (!in.IsOpened()) return false;
    const int expected = m_pCore->getPresetSize(kModuleFileVersion);
    size_t length = 0;
    std::unique_ptr<unsigned char[]> block(in.getAsBlock(length));
    // The length must match exactly: with 120 bytes expected, files of 119 or 124 bytes are both
    // refused. The comparison is made in a wide signed type, so a huge file is not cut down to a
    // matching number and a negative size never matches.
    if (!block || static_cast<long long>(length) != expected) {
        QELC_LOG(QLS_WARNING, "File length is %d, should be %d", static_cast<int>(length), expected);
        const std::string text(path.utf8_str());
        ::qelMessage(4, "Could not open file:\n%s\n\nParameter file format may have changed.", text.c_str());
        return false;
    }
    std::lock_guard<qelEngineLock> guard(m_pZedPlugin->getCriticalSectionGUI());
    // From here on nothing can be refused any more. The module is taken out of its prepared state,
    // given the block and prepared again under one lock, as in OnResetPreset.
    m_pCore->unprepare();
    m_pCore->setPreset(reinterpret_cast<const char*>(block.get()), expected, kModuleFileVersion);
    m_pCore->prepare();
    return true;
}

bool qelModulePanel::saveModuleParameters(const wxString& path)
{
    if (m_pCore == nullptr) return false;
    const int size = m_pCore->getPresetSize(kModuleFileVersion);
    // The buffer from getPreset is owned here and freed on return, after the write has used it.
    std::unique_ptr<char[]> block(m_pCore->getPreset(kModuleFileVersion));
    wxFileName name(path);
    // Replaces an extension already present instead of adding one: for the module convolver,
    // "clean.txt" becomes "clean.convolver".
    name.SetExt(wxString::FromUTF8(m_pCore->getName()));
    const wxString target = name.GetFullPath();
    if (!wxDirExists(name.GetPath())) {
        wxLogNull quiet;  // a failure is reported below, once
        // Creates missing parent folders as well, open to the owner only. The result is not
        // tested, because a folder that could not be made shows up as a failed write.
        wxFileName::Mkdir(name.GetPath(), 0700, wxPATH_MKDIR_FULL);
    }
    // The tests run left to right, so neither a null block nor a size of zero or less reaches the
    // writer; both end in the same message as a failed write.
    const bool ok = block && size > 0 &&
                    qelWriteFileAtomically(qelFileNameBytes(target), {block.get()},
                                           {static_cast<size_t>(size)});
    if (!ok) {
        const std::string text(target.utf8_str());
        ::qelMessage(516, "Could not save file:\n%s", text.c_str());
    }
    return ok;
}

void qelModulePanel::OnLoadPreset(wxCommandEvent&)
{
    QSCOPE("OnLoadPreset");
    if (m_pCore == nullptr) return;
    const wxString path = chooseModuleParamFile(false, "Load module parameters");
    if (!path.empty()) loadModuleParameters(path);
    // Runs after a cancelled or failed load too; the controls then simply show the module's
    // present values again.
    reflectPresetOnGUI(true);
}

void qelModulePanel::OnSavePreset(wxCommandEvent&)
{
    QSCOPE("OnSavePreset");
    if (m_pCore == nullptr) return;
    const wxString path = chooseModuleParamFile(true, "Save module parameters");
    if (!path.empty()) saveModuleParameters(path);
}

// ---------------------------------------------------------------------------
// Mono, stereo, bypass, tweak.

void qelModulePanel::OnForceMono(wxCommandEvent&)
{
    if (m_pCore == nullptr) return;
    skipAndResume();
    m_pCore->setCurrentProcessingChannels(1);
    // The button up stands for mono and down for stereo; OnForceStereo and the toggle follow the
    // same convention.
    if (m_pMonoStereoButton != nullptr) m_pMonoStereoButton->press(false, false);
}

void qelModulePanel::OnForceStereo(wxCommandEvent&)
{
    if (m_pCore == nullptr) return;
    skipAndResume();
    m_pCore->setCurrentProcessingChannels(2);
    if (m_pMonoStereoButton != nullptr) m_pMonoStereoButton->press(true, false);
}

void qelModulePanel::OnToggleMonoStereo(wxCommandEvent&)
{
    if (m_pCore == nullptr) return;
    // Read once before the change, because both the new count and the button are derived from the
    // old one. From 1 it goes to 2 with the button down; from 2 or another count it goes to 1 with
    // the button up.
    const int channels = m_pCore->getCurrentProcessingChannels();
    skipAndResume();
    m_pCore->setCurrentProcessingChannels(channels == 1 ? 2 : 1);
    if (m_pMonoStereoButton != nullptr) m_pMonoStereoButton->press(channels == 1, false);
}

void qelModulePanel::OnEnable(wxCommandEvent&)
{
    if (m_pCore == nullptr || m_pBypassButton == nullptr) return;
    // The engine fades the output around the switch on the audio thread.
    m_nLastParamId = QEL_PARAM_ENABLE;
    // The button is the source of the new state: pressed means enabled. The controls are updated
    // only afterwards, when the module already has that state.
    m_pCore->enable(m_pBypassButton->isPressed());
    OnEnableDisableControls();
}

void qelModulePanel::OnTweak(wxCommandEvent& event)
{
    if (m_pCore == nullptr || m_pTweakButton == nullptr) return;
    // A quick click is released before its posted click arrives: the click says whether it pressed.
    const bool pressed = m_pTweakButton->isPressed() || (event.GetEventObject() == m_pTweakButton && event.GetInt() != 0);
    if (pressed && m_pZedPlugin->hasModuleTweakAbility()) m_pZedPlugin->openModuleTweak(m_pCore);
}

void qelModulePanel::OnTweakMenu(wxCommandEvent&)
{
    // Opened from the menu, so the button's state is not consulted; instead it is shown pressed
    // while openModuleTweak runs and released when that returns. A panel whose mask lacks the
    // tweak bit does nothing.
    if (m_pCore == nullptr || !m_pZedPlugin->hasModuleTweakAbility()) return;
    if ((OnGetButtonsMask() & QEL_BUTTON_TWEAK) == 0) return;
    if (m_pTweakButton != nullptr) m_pTweakButton->press(true, false);
    m_pZedPlugin->openModuleTweak(m_pCore);
    if (m_pTweakButton != nullptr) m_pTweakButton->press(false, false);
}

// ---------------------------------------------------------------------------
// MIDI learn and clear.

namespace {
// The parameter id of the control whose MIDI menu was opened last, or -1.
int learnedParameter(qelModulePanel* panel)
{
    qelControl* control = qelControl::whichControlInvokedMidiLearnMenu();
    if (control == nullptr) return -1;
    // The id is found by making the control fire its default event and looking at what its handler
    // recorded; OnEnable, for one, stores QEL_PARAM_ENABLE. The field is cleared first, or the id
    // of an earlier control would be returned for one that records nothing.
    panel->m_nLastParamId = -1;
    control->OnFireDefaultEvent();
    return panel->m_nLastParamId;
}
}  // namespace

// Looked up afresh for each command, since chain edits can shift a module's position.
int qelModulePanel::moduleIndex()
{
    // The chain header's own parameters are mapped under index -1.
    return m_pCore != nullptr ? m_pZedPlugin->indexOfModuleCore(m_pCore) : -1;
}

void qelModulePanel::OnMidiLearnControl(wxCommandEvent&)
{
    const int id = learnedParameter(this);
    // Here -1 means that no parameter was found. The -1 that moduleIndex may give for the header
    // is a valid index and must not be caught by such a test.
    if (id == -1) {
        ::qelMessage(4, "This control cannot be mapped to a midi event.");
        return;
    }
    m_pZedPlugin->dialogMidiMap(this, moduleIndex(), id);
}

void qelModulePanel::OnMidiClearControl(wxCommandEvent&)
{
    const int id = learnedParameter(this);
    if (id == -1) {
        ::qelMessage(4, "This control cannot be mapped to a midi event.");
        return;
    }
    // Clearing uses the call that creates a map, with -1 for its last two arguments.
    m_pZedPlugin->createNewMidiMap(moduleIndex(), id, -1, -1);
}
