/*
 * Builds a modal options dialog and carries its settings between the options file and the controls
 * through a working copy held in member fields. Create lays out the controls, then setPlugin
 * stores the engine, loads the fields from the file and calls refreshControls. A click on an
 * option updates its field and redraws the controls from the fields, so dependent controls are
 * enabled or greyed in one place. Nothing reaches the file until Done runs assimilateOptions,
 * which writes the settings and ends the dialog.
 */
#include "product/editor/qvkxoptions.h"

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelSlider/qelSlider.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cmath>

// Lets wxWidgets create the dialog by class name. That path uses the default constructor, so
// Create must still be called before the controls exist.
wxIMPLEMENT_DYNAMIC_CLASS(QvKxoptions, wxDialog);

namespace {
// These ids tie the controls made in CreateControls to the handlers in the event table. Their
// values need not be in order, but they must stay distinct inside the dialog, or one control's
// events would reach another's handler.
enum : int {
    ID_VST_STANDARD = 10000,
    ID_AU_OVERRIDE = 10001,
    ID_VST_OVERRIDE = 10002,
    ID_AU_STANDARD = 10003,
    ID_AU_LEGACY = 10004,
    ID_AU_ON_TOP = 10005,
    ID_AU_SYNC = 10006,
    ID_DEFAULT_CAB = 10007,
    ID_REALTIME = 10008,
    ID_MIXDOWN = 10009,
    ID_LOGFILE = 10010,
    ID_OLD_MOUSE = 10015,
    ID_DONE = 10134,
    ID_MODULE_HEIGHT = 10135,
    ID_AUTO_STRETCH = 10136,
    ID_VST_LEGACY = 10137,
    ID_VST_ON_TOP = 10138,
    ID_VST_SYNC = 10139,
    ID_EXPERT_PANEL = 10140,
    ID_AUTOMATION = 10141,
    ID_EXPERT = 10142,
};
// The tips are kept as plain literals and passed through _() only where they are used, because the
// translation catalogue is normally not loaded yet when namespace-scope objects are initialised.
const char* const kOverrideTip =
    "Override the window management for this plug-in. (These are\nadvanced options and may not produce the "
    "expected results.\nAfter changing an option you should restart the host.)";
const char* const kStandardTip = "Standard window management. Newer plug-in hosts or possibly Mac OS X for Intel.";
const char* const kLegacyTip = "Older window managament. PPC or possibly older plug-in hosts.";
const char* const kSyncTip = "Try this option if the GUI is not positioned with the host plug-in window.";
const char* const kOnTopTip =
    "Make the plug-in window \"On Top\". Will also force child windows to be on top.\nUse this option if certain "
    "windows are hidden behind the plug-in GUI.";
const char* const kRestartNote = "The changes will take place the\nnext time you restart the host.";
const wxColour kNoteColour(90, 29, 30);
}  // namespace

// Controls inside the expert panel are covered here as well: command events travel up from a child
// window to its parents, so they pass the panel and arrive at the dialog. A new control needs an
// id, an entry here and a handler.
wxBEGIN_EVENT_TABLE(QvKxoptions, wxDialog)
    EVT_CLOSE(QvKxoptions::OnCloseWindow)
    EVT_CHECKBOX(ID_AUTO_STRETCH, QvKxoptions::OnSAutoStretchClick)
    EVT_COMMAND_SCROLL(ID_MODULE_HEIGHT, QvKxoptions::OnModuleHeightScroll)
    EVT_CHECKBOX(ID_AUTOMATION, QvKxoptions::OnSEnableAutomationClick)
    EVT_CHECKBOX(ID_LOGFILE, QvKxoptions::OnCheckboxLogfile)
    EVT_CHECKBOX(ID_DEFAULT_CAB, QvKxoptions::OnCheckboxAutoSelectCab)
    EVT_RADIOBUTTON(ID_REALTIME, QvKxoptions::OnRadiobuttonRealtime)
    EVT_RADIOBUTTON(ID_MIXDOWN, QvKxoptions::OnRadiobuttonMixdown)
    EVT_CHECKBOX(ID_EXPERT, QvKxoptions::OnCheckbox9Click)
    EVT_CHECKBOX(ID_AU_OVERRIDE, QvKxoptions::OnSMacAuOverrideClick)
    EVT_RADIOBUTTON(ID_AU_STANDARD, QvKxoptions::OnRadiobuttonAUStandard)
    EVT_RADIOBUTTON(ID_AU_LEGACY, QvKxoptions::OnRadiobuttonAULegacy)
    EVT_CHECKBOX(ID_AU_SYNC, QvKxoptions::OnCheckboxAUEmMove)
    EVT_CHECKBOX(ID_AU_ON_TOP, QvKxoptions::OnCheckboxAUStayOnTop)
    EVT_CHECKBOX(ID_VST_OVERRIDE, QvKxoptions::OnSMacVstOverrideClick)
    EVT_RADIOBUTTON(ID_VST_STANDARD, QvKxoptions::OnRadiobuttonVSTStandard)
    EVT_RADIOBUTTON(ID_VST_LEGACY, QvKxoptions::OnRadiobuttonVSTLegacy)
    EVT_CHECKBOX(ID_VST_SYNC, QvKxoptions::OnCheckboxVSTEmMove)
    EVT_CHECKBOX(ID_VST_ON_TOP, QvKxoptions::OnCheckboxVSTStayOnTop)
    EVT_CHECKBOX(ID_OLD_MOUSE, QvKxoptions::OnSMacOldVsthostMouseClick)
    EVT_BUTTON(ID_DONE, QvKxoptions::OnCCancelClick)
wxEND_EVENT_TABLE()

QvKxoptions::QvKxoptions()
{
    Init();
}

// One-step construction. Init has to come first, since Create fills the pointers that Init clears.
QvKxoptions::QvKxoptions(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                         const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, position, size, style);
}

// Clears the control pointers only. The option values are loaded by setPlugin, and the pointers
// stay null until Create has run, so refreshControls must not be called before that.
void QvKxoptions::Init()
{
    autoStretch = nullptr;
    moduleHeight = nullptr;
    automation = logFile = defaultCabinet = expert = nullptr;
    realTime = mixDown = nullptr;
    expertPanel = nullptr;
    auOverrideBox = auSync = auOnTop = vstOverrideBox = vstSync = vstOnTop = oldMouseBox = nullptr;
    auStandard = auLegacy = vstStandard = vstLegacy = nullptr;
}

bool QvKxoptions::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                         const wxSize& size, long style)
{
    // Stops command events from travelling on to the parent window, which could otherwise react to
    // ids meant for this dialog. The dialog's own event table still sees them.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, position, size, style, wxT("dialog"));
    CreateControls();
    // Needs the sizer that CreateControls installs. It fits the dialog to its contents and makes
    // that the minimum size; centring follows because it depends on the final size.
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // The editor keeps its panels disabled while the dialog is open.
    if (auto* panel = dynamic_cast<qelModulePanel*>(parent)) {
        // With a null parent, a parent that is not a module panel, or a panel without an editor,
        // the guard is not set and the dialog still opens.
        if (qelGenericGUI* editor = panel->getMainGUI()) modalGuard.set(this, editor);
    }
    return true;
}

// Creates the controls with placeholder states; the stored settings appear only when
// refreshControls runs. The windows belong to their parent window and the sizers to the dialog or
// panel they are set on, so nothing here is deleted by hand.
void QvKxoptions::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    top->Add(new wxStaticText(this, wxID_STATIC, _("Note: All options are shared among all instances.")), 0,
             wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // Four groups fill the two by two grid row by row in the order they are added: GUI height and
    // automation on top, log file and amp creation below.
    auto* grid = new wxFlexGridSizer(2, 2, 0, 0);
    top->Add(grid, 0, wxEXPAND | wxALL, 5);
    // Makes a titled box in a vertical sizer. The box is created before the controls it surrounds,
    // which keeps it behind them in the stacking and tab order.
    const auto group = [this](const wxString& title) {
        return new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, title), wxVERTICAL);
    };
    wxStaticBoxSizer* height = group(_("GUI height"));
    grid->Add(height, 0, wxRIGHT, 5);
    autoStretch = new wxCheckBox(this, ID_AUTO_STRETCH, _("Auto stretch height"));
    autoStretch->SetToolTip(_("If checked, the GUI will always expand in such a way that the most number of modules "
                              "is visible on screen."));
    height->Add(autoStretch, 0, wxALL, 5);
    moduleHeight = new qelSlider(this, ID_MODULE_HEIGHT, wxDefaultPosition, wxSize(128, 16), wxNO_BORDER);
    moduleHeight->logTaper = -1.0f;
    moduleHeight->setType(1);
    moduleHeight->setBitmapPath(wxT("skins"));
    moduleHeight->setValue(8.0f);
    moduleHeight->midiAware = false;
    moduleHeight->setVertical(false);
    moduleHeight->setLabel(wxT("Module height"));
    moduleHeight->setMax(16.0f);
    // The range of 2 to 16 leaves 0 free, and unitHeight uses 0 to mean auto stretch.
    moduleHeight->setMin(2.0f);
    moduleHeight->setValuePrintf(wxT("%.0f"));
    height->Add(moduleHeight, 0, wxEXPAND | wxALL, 5);

    wxStaticBoxSizer* automationGroup = group(_("Automation"));
    grid->Add(automationGroup, 0, 0, 0);
    automation = new wxCheckBox(this, ID_AUTOMATION, _("Enable automation"));
    automation->SetToolTip(_("If unchecked, disables automation for all plug-ins. Automatable parameters are always "
                             "exposed, but gestures are ignored if disabled."));
    automationGroup->Add(automation, 0, wxALL, 5);

    wxStaticBoxSizer* logGroup = group(_("One-time log file"));
    grid->Add(logGroup, 0, wxRIGHT, 5);
    logFile = new wxCheckBox(this, ID_LOGFILE, _("Create log file at next start up"));
    logFile->SetToolTip(_("This will create a log file the next time one instance of Quovane is created (either in a "
                          "host, or standalone)."));
    logGroup->Add(logFile, 0, wxALL, 5);

    wxStaticBoxSizer* ampGroup = group(_("Amp creation"));
    grid->Add(ampGroup, 0, 0, 0);
    defaultCabinet = new wxCheckBox(this, ID_DEFAULT_CAB, _("Load default cabinet"));
    ampGroup->Add(defaultCabinet, 0, wxALL, 5);

    wxStaticBoxSizer* quality = group(_("Startup quality mode"));
    top->Add(quality, 0, wxEXPAND | wxALL, 5);
    auto* radios = new wxBoxSizer(wxVERTICAL);
    quality->Add(radios, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    // wxRB_GROUP starts a new radio group, and the mix down button created next joins it, so
    // selecting one clears the other. Creating another radio button in between would break the
    // pair.
    realTime = new wxRadioButton(this, ID_REALTIME, _("Real-time (32 bit processing)"), wxDefaultPosition,
                                 wxDefaultSize, wxRB_GROUP);
    radios->Add(realTime, 0, wxALL, 5);
    mixDown = new wxRadioButton(this, ID_MIXDOWN, _("Mix down (64 bit processing, 4 x oversampling)"));
    radios->Add(mixDown, 0, wxALL, 5);
    realTime->SetValue(false);
    mixDown->SetValue(false);
    quality->Add(new wxStaticText(this, wxID_STATIC,
                                  _("The mix down mode asks for more than 4 times\nthe CPU compared to the real-time "
                                    "mode."),
                                  wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE),
                 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    quality->Add(new wxStaticText(this, wxID_STATIC,
                                  _("Note: The \"Mix down mode\" forces 64 bit processing and\n4x oversampling. The "
                                    "oversampling eliminates aliasing noise,\nand the 64 bit processing enables crisp "
                                    "and clear processing."),
                                  wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE),
                 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* restart = new wxStaticText(this, wxID_STATIC, _(kRestartNote), wxDefaultPosition, wxDefaultSize,
                                     wxALIGN_CENTRE);
    restart->SetForegroundColour(kNoteColour);
    quality->Add(restart, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    expert = new wxCheckBox(this, ID_EXPERT, _("Expert options..."));
    top->Add(expert, 0, wxALL, 5);

    expertPanel = new wxPanel(this, ID_EXPERT_PANEL, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
    top->Add(expertPanel, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    auto* expertColumn = new wxBoxSizer(wxVERTICAL);
    expertPanel->SetSizer(expertColumn);
    auto* styles = new wxBoxSizer(wxHORIZONTAL);
    expertColumn->Add(styles, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    // Describes one window style group, so that the loop below can build the AU and VST groups
    // with the same code. The double pointers let the loop store each new control in the dialog's
    // own member.
    struct Style {
        const char* title;
        // The rows below are filled by position and these are all plain ints, so a swapped pair
        // would still compile and connect a control to the wrong handler.
        int overrideId, standardId, legacyId, syncId, onTopId;
        wxCheckBox** overrideBox;
        wxRadioButton** standard;
        wxRadioButton** legacy;
        wxCheckBox** sync;
        wxCheckBox** onTop;
        const char* lineEnd;  // the AU group's tips end with a line break
    };
    const Style groups[2] = {
        {"AU window style", ID_AU_OVERRIDE, ID_AU_STANDARD, ID_AU_LEGACY, ID_AU_SYNC, ID_AU_ON_TOP, &auOverrideBox,
         &auStandard, &auLegacy, &auSync, &auOnTop, "\n"},
        {"VST window style", ID_VST_OVERRIDE, ID_VST_STANDARD, ID_VST_LEGACY, ID_VST_SYNC, ID_VST_ON_TOP,
         &vstOverrideBox, &vstStandard, &vstLegacy, &vstSync, &vstOnTop, ""},
    };
    // Each pass starts its own radio group at the Standard button, so the AU and VST choices stay
    // independent although all four buttons share one parent.
    for (const Style& g : groups) {
        auto* box = new wxStaticBoxSizer(new wxStaticBox(expertPanel, wxID_ANY, _(g.title)), wxVERTICAL);
        styles->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        *g.overrideBox = new wxCheckBox(expertPanel, g.overrideId, _("Override window style"));
        (*g.overrideBox)->SetToolTip(_(kOverrideTip) + g.lineEnd);
        box->Add(*g.overrideBox, 0, wxALL, 5);
        auto* indent = new wxBoxSizer(wxHORIZONTAL);
        box->Add(indent, 0, 0, 0);
        // A fixed spacer of 5 by 5 pixels with a border of 5 on all sides indents the options by
        // 15 pixels under their override box. The same spacer indents the sync box once more, as
        // it belongs to the legacy style.
        indent->Add(5, 5, 0, wxALL, 5);
        auto* options = new wxBoxSizer(wxVERTICAL);
        indent->Add(options, 0, 0, 0);
        *g.standard = new wxRadioButton(expertPanel, g.standardId, _("Standard"), wxDefaultPosition, wxDefaultSize,
                                        wxRB_GROUP);
        (*g.standard)->SetToolTip(_(kStandardTip));
        (*g.standard)->SetValue(true);
        options->Add(*g.standard, 0, wxALL, 5);
        *g.legacy = new wxRadioButton(expertPanel, g.legacyId, _("Legacy"));
        (*g.legacy)->SetToolTip(_(kLegacyTip));
        options->Add(*g.legacy, 0, wxALL, 5);
        auto* syncRow = new wxBoxSizer(wxHORIZONTAL);
        options->Add(syncRow, 0, 0, 0);
        syncRow->Add(5, 5, 0, wxALL, 5);
        *g.sync = new wxCheckBox(expertPanel, g.syncId, _("Sync. position"));
        (*g.sync)->SetToolTip(_(kSyncTip) + g.lineEnd);
        syncRow->Add(*g.sync, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        *g.onTop = new wxCheckBox(expertPanel, g.onTopId, _("Force Stay On Top"));
        (*g.onTop)->SetToolTip(_(kOnTopTip) + g.lineEnd);
        options->Add(*g.onTop, 0, wxALL, 5);
    }
    // A child of the expert panel, so it is shown and hidden with it, but it is not tied to either
    // override box.
    oldMouseBox = new wxCheckBox(expertPanel, ID_OLD_MOUSE, _("Quovane VST Host module, use old mouse processing"));
    oldMouseBox->SetToolTip(_("With Quovane version 12.03.26, the VST host module will process mouse events "
                              "differently. Check to revert to old behaviour."));
    expertColumn->Add(oldMouseBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* expertNote = new wxStaticText(expertPanel, wxID_STATIC, _(kRestartNote), wxDefaultPosition, wxDefaultSize,
                                        wxALIGN_CENTRE);
    expertNote->SetForegroundColour(kNoteColour);
    expertColumn->Add(expertNote, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* doneRow = new wxBoxSizer(wxHORIZONTAL);
    top->Add(doneRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* done = new wxButton(this, ID_DONE, _("Done"));
    // Makes Enter press Done, which saves the options.
    done->SetDefault();
    doneRow->Add(done, 0, wxALL, 5);
    // The expert box starts unticked, so the panel starts hidden. This comes before Create fits
    // the dialog, and sizers leave out hidden windows, so the first size has no gap for the panel.
    expertPanel->Show(expert->GetValue());
}

// Stores the engine, loads the working copy from the options file and shows it. Call it after
// Create, because refreshControls uses the controls, and before the user can press Done, because
// assimilateOptions goes through the engine pointer.
void QvKxoptions::setPlugin(Zed_miscNativeAccess* owner)
{
    QSCOPE("setPlugin");
    QLOG(QLS_STATUS, "setPlugin");
    engine = owner;
    qelTextFile* file = engine->openOptionsFile(false);
    // 0 stands for auto stretch; another value is the fixed module height. The key names in this
    // method must match those in assimilateOptions exactly, or a setting would be written and
    // never read back.
    unitHeight = static_cast<int>(engine->getPref(file, wxT("unit_height"), 0u));
    // Held as a number rather than a bool, and only 1 counts as on: a returned 0 or 2 both turn
    // automation off.
    automationEnabled = engine->getPref(file, wxT("enable automation"), 1u) == 1;
    autoSelectCabinet = engine->getPrefBool(file, wxT("auto select cabs"), true);
    qualityMode = engine->getPrefBool(file, wxT("qualitymode"), false);
    logOnce = engine->getPrefBool(file, wxT("log once"), false);
    vstOverride = engine->getPrefBool(file, wxT("vst_override_style_2"), false);
    vstStandardStyle = engine->getPrefBool(file, wxT("vst_standard_style"), true);
    vstStayOnTop = engine->getPrefBool(file, wxT("vst_stayontop_style"), true);
    vstSyncPosition = engine->getPrefBool(file, wxT("vst_em_move_style"), false);
    auOverride = engine->getPrefBool(file, wxT("au_override_style_2"), false);
    auStandardStyle = engine->getPrefBool(file, wxT("au_standard_style"), true);
    auStayOnTop = engine->getPrefBool(file, wxT("au_stayontop_style"), true);
    auSyncPosition = engine->getPrefBool(file, wxT("au_em_move_style"), false);
    oldMouse = engine->getPrefBool(file, wxT("vst_host_old_style"), false);
    engine->closeOptionsFile(file);
    refreshControls();
}

// Redraws the controls from the working copy and works out which are enabled. Setting a check box
// or radio button from code sends no click event, so the handlers can call this without being
// entered again.
void QvKxoptions::refreshControls()
{
    QSCOPE("refreshControls");
    autoStretch->SetValue(unitHeight == 0);
    // With auto stretch on, the slider is greyed but keeps its position. If it stands at 12 when
    // the box is ticked, unitHeight becomes 0, and unticking the box reads 12 back from the
    // slider.
    if (unitHeight != 0) moduleHeight->setValue(static_cast<float>(unitHeight));
    moduleHeight->Enable(unitHeight != 0);
    const bool available = isAutomationFeatureAvailable();
    automation->Enable(available);
    if (!available) automation->SetToolTip(_("Automation is disabled."));
    // When automation is unavailable the box shows unticked, but automationEnabled is left alone.
    // Since assimilateOptions writes the field and not the box, the stored preference survives a
    // save.
    automation->SetValue(automationEnabled && available);
    defaultCabinet->SetValue(autoSelectCabinet);
    realTime->SetValue(!qualityMode);
    mixDown->SetValue(qualityMode);
    logFile->SetValue(logOnce);
    struct Group {
        wxCheckBox* overrideBox;
        wxRadioButton* standard;
        wxRadioButton* legacy;
        wxCheckBox* sync;
        wxCheckBox* onTop;
        // Filled by position from four bools, so keep the order on, standard, sync, on top; a swap
        // would compile without complaint.
        bool on, standardStyle, syncPosition, stayOnTop;
    };
    for (const Group& g : {Group{vstOverrideBox, vstStandard, vstLegacy, vstSync, vstOnTop, vstOverride,
                                 vstStandardStyle, vstSyncPosition, vstStayOnTop},
                           Group{auOverrideBox, auStandard, auLegacy, auSync, auOnTop, auOverride, auStandardStyle,
                                 auSyncPosition, auStayOnTop}}) {
        g.overrideBox->SetValue(g.on);
        g.legacy->Enable(g.on);
        g.standard->Enable(g.on);
        // Only the chosen button is set, as turning on one radio button clears its partner in the
        // group.
        if (g.standardStyle)
            g.standard->SetValue(true);
        else
            g.legacy->SetValue(true);
        g.onTop->Enable(g.on);
        g.onTop->SetValue(g.stayOnTop);
        // Position sync applies only to an overridden legacy style. With the override on and
        // Standard selected the box is greyed, yet it still shows the stored value, which comes
        // back into use when Legacy is chosen.
        g.sync->Enable(g.on && !g.standardStyle);
        g.sync->SetValue(g.syncPosition);
    }
    oldMouseBox->SetValue(oldMouse);
}

// Rounds the slider position to the nearest whole unit, halves upwards: 7.4 gives 7 and 7.5 gives
// 8. A plain cast would turn 7.9 into 7.
int QvKxoptions::sliderUnits() const
{
    return static_cast<int>(std::lround(moduleHeight->getValue()));
}

// Writes the working copy to the options file and, if a log file was requested, checks that the
// request was really stored. Needs the engine from setPlugin.
void QvKxoptions::assimilateOptions()
{
    QSCOPE("assimilateOptions");
    // Taken from the controls again, so the height saved is the one on screen at the time of the
    // save.
    unitHeight = autoStretch->GetValue() ? 0 : sliderUnits();
    qelTextFile* file = engine->openOptionsFile(true);
    engine->setPref(file, wxT("unit_height"), static_cast<unsigned>(unitHeight));
    engine->setPref(file, wxT("enable automation"), automationEnabled ? 1u : 0u);
    engine->setPrefBool(file, wxT("auto select cabs"), autoSelectCabinet);
    engine->setPrefBool(file, wxT("qualitymode"), qualityMode);
    engine->setPrefBool(file, wxT("log once"), logOnce);
    // Read from the box rather than from vstOverride; the click handler keeps the two equal. The
    // AU override below works the same way.
    engine->setPrefBool(file, wxT("vst_override_style_2"), vstOverrideBox->GetValue());
    engine->setPrefBool(file, wxT("vst_standard_style"), vstStandardStyle);
    engine->setPrefBool(file, wxT("vst_stayontop_style"), vstStayOnTop);
    engine->setPrefBool(file, wxT("vst_em_move_style"), vstSyncPosition);
    engine->setPrefBool(file, wxT("au_override_style_2"), auOverrideBox->GetValue());
    engine->setPrefBool(file, wxT("au_standard_style"), auStandardStyle);
    engine->setPrefBool(file, wxT("au_stayontop_style"), auStayOnTop);
    engine->setPrefBool(file, wxT("au_em_move_style"), auSyncPosition);
    engine->setPrefBool(file, wxT("vst_host_old_style"), oldMouse);
    engine->closeOptionsFile(file);
    // The check and its messages are for the log request only; without one the save ends here with
    // no message.
    if (!logOnce) return;
    // Opens the file again after closing it, so the value comes from what was stored and not from
    // memory. The fallback is false, so a setting that did not reach the file shows up as a
    // mismatch.
    qelTextFile* check = engine->openOptionsFile(false);
    const bool saved = engine->getPrefBool(check, wxT("log once"), false);
    engine->closeOptionsFile(check);
    // logOnce is true at this point, so this asks whether the stored flag is true.
    if (saved == logOnce) {
        const std::string text =
            "The next time you start Quovane, either by restarting your host, inserting Quovane in a track, or "
            "starting the standalone version, the following log file will be created:\n\n" +
            g_resourceDirectory + "/Session.htm\n\nPlease email this log file to Harlund Support if you have been "
            "asked to create it.";
        // The text is passed as an argument to \"%s\" because it contains a folder path, and a
        // percent sign in that path would otherwise be read as a format code.
        qelMessage(QEL_MB_ICON_INFORMATION, "%s", text.c_str());
    } else {
        qelMessage(QEL_MB_ICON_ERROR,
                   "Could not properly save the options.ini file in %s!\nThis can indicate a file permission "
                   "problem: the folder must be writable by you.",
                   g_resourceDirectory.c_str());
    }
}

// Passes the event on to wxDialog's own close handling. assimilateOptions is not called on this
// path, so changes made since the dialog opened are dropped.
void QvKxoptions::OnCloseWindow(wxCloseEvent& event)
{
    event.Skip();
}

void QvKxoptions::OnSAutoStretchClick(wxCommandEvent&)
{
    // Ticking stores 0; unticking takes the height from the slider, which kept its position while
    // greyed.
    unitHeight = autoStretch->GetValue() ? 0 : sliderUnits();
    refreshControls();
}

// The slider moves the working copy too: every other click redraws the controls from it.
void QvKxoptions::OnModuleHeightScroll(wxScrollEvent&)
{
    // Does not call refreshControls as the click handlers do: that would set the slider to the
    // rounded value during a drag, so a knob at 7.6 would jump to 8. The test keeps unitHeight at
    // 0 while auto stretch is on.
    if (!autoStretch->GetValue()) unitHeight = sliderUnits();
}

void QvKxoptions::OnSEnableAutomationClick(wxCommandEvent&)
{
    automationEnabled = automation->GetValue();
    refreshControls();
}

void QvKxoptions::OnCheckboxLogfile(wxCommandEvent&)
{
    // Only notes the request; it is written and checked when Done is pressed.
    logOnce = logFile->GetValue();
    refreshControls();
}

void QvKxoptions::OnCheckboxAutoSelectCab(wxCommandEvent&)
{
    autoSelectCabinet = defaultCabinet->GetValue();
    refreshControls();
}

void QvKxoptions::OnRadiobuttonRealtime(wxCommandEvent&)
{
    QLOG(QLS_VERBOSE, "Selecting real time mode");
    // qualityMode false means real-time and true means mix down, the same meaning the stored
    // \"qualitymode\" key has.
    qualityMode = false;
    refreshControls();
}

void QvKxoptions::OnRadiobuttonMixdown(wxCommandEvent&)
{
    QLOG(QLS_VERBOSE, "Selecting mix down mode");
    qualityMode = true;
    refreshControls();
}

// Shows or hides the expert panel and resizes the dialog to match. The state of this box is not
// stored, and hiding the panel does not reset its options: they are still saved on Done.
void QvKxoptions::OnCheckbox9Click(wxCommandEvent&)
{
    expertPanel->Show(expert->GetValue());
    // Recomputes the minimum size first. After the panel is hidden, the old larger minimum would
    // otherwise keep the dialog from shrinking.
    GetSizer()->SetSizeHints(this);
    Fit();
    Layout();
}

void QvKxoptions::OnSMacAuOverrideClick(wxCommandEvent&)
{
    // Turning the override off only greys the options under it. Their values stay in the working
    // copy and are saved, so they return when the override is turned on again.
    auOverride = auOverrideBox->GetValue();
    refreshControls();
}

void QvKxoptions::OnRadiobuttonAUStandard(wxCommandEvent&)
{
    // The refresh is needed for more than the radio pair: it also greys the sync box, which is
    // available only with Legacy.
    auStandardStyle = true;
    refreshControls();
}

void QvKxoptions::OnRadiobuttonAULegacy(wxCommandEvent&)
{
    auStandardStyle = false;
    refreshControls();
}

void QvKxoptions::OnCheckboxAUEmMove(wxCommandEvent&)
{
    auSyncPosition = auSync->GetValue();
    refreshControls();
}

void QvKxoptions::OnCheckboxAUStayOnTop(wxCommandEvent&)
{
    auStayOnTop = auOnTop->GetValue();
    refreshControls();
}

void QvKxoptions::OnSMacVstOverrideClick(wxCommandEvent&)
{
    vstOverride = vstOverrideBox->GetValue();
    refreshControls();
}

void QvKxoptions::OnRadiobuttonVSTStandard(wxCommandEvent&)
{
    vstStandardStyle = true;
    refreshControls();
}

void QvKxoptions::OnRadiobuttonVSTLegacy(wxCommandEvent&)
{
    // With the VST override on, the refresh that follows enables the VST sync box.
    vstStandardStyle = false;
    refreshControls();
}

void QvKxoptions::OnCheckboxVSTEmMove(wxCommandEvent&)
{
    vstSyncPosition = vstSync->GetValue();
    refreshControls();
}

void QvKxoptions::OnCheckboxVSTStayOnTop(wxCommandEvent&)
{
    vstStayOnTop = vstOnTop->GetValue();
    refreshControls();
}

void QvKxoptions::OnSMacOldVsthostMouseClick(wxCommandEvent&)
{
    oldMouse = oldMouseBox->GetValue();
    refreshControls();
}

// Handles the Done button, in spite of its name: it saves and then closes. The messages from
// assimilateOptions appear while the dialog is still open, and the dialog ends with 0 whether or
// not the check succeeded, so the caller cannot tell from the result.
void QvKxoptions::OnCCancelClick(wxCommandEvent&)
{
    assimilateOptions();
    EndModal(0);
}
