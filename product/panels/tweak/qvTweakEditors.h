// The circuit editors of the tweak window: input and output shaping, negative
// feedback, transformer, power supply, tone stack and the tube internals. Each
// is a modal dialog that edits its record in place; there is no undo.
#pragma once

#include "primitives/qelAudioPlugin/TweakModuleTubeV2.h"
#include "primitives/qelAudioPlugin/gui/qelModuleDialogGuard.h"
#include "primitives/qelBase/qelTypes.h"

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/icon.h>

// Pointers and references are all this header needs of these types; the source file includes the
// full definitions.
class qelSlider;
class qelStaticBitmap;
class wxCheckBox;
class wxChoice;
class wxScrollEvent;
class wxStaticText;
class Zed_miscCoreAccess;
class Zed_qelcSignalIO;
struct SIGNALIO_SET;
struct TRANSFORMER_SET;
struct RECTIFIER_SET;
struct TUBE_SET;
struct TONESTACK_SET;

// Binds a slider to a record field: the slider takes the field's value (cleaned
// and logged), clamps it and writes what it holds back; later moves write it too.
void qvBindSlider(qelSlider* slider, float32le& field);

// The conventions every editor shares: two-step creation with blocked command
// events, the window name "dialog", size from the sizer, centred; a guard that
// its opener binds to the module whose record it edits.
#define QV_TWEAK_EDITOR_COMMON(Class)                                                                          \
public:                                                                                                        \
    Class() { Init(); }                                                                                        \
    Class(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,    \
          const wxSize& size = wxSize(400, 300), long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)         \
    {                                                                                                          \
        Init();                                                                                                \
        Create(parent, id, caption, pos, size, style);                                                         \
    }                                                                                                          \
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,                  \
                const wxSize& size, long style)                                                                \
    {                                                                                                          \
        return qvCreateTweakEditor(this, parent, id, caption, pos, size, style, [this] { CreateControls(); }); \
    }                                                                                                          \
    wxBitmap GetBitmapResource(const wxString&) { return wxNullBitmap; }                                       \
    wxIcon GetIconResource(const wxString&) { return wxNullIcon; }                                             \
    static bool ShowToolTips() { return true; }                                                               \
    qelModuleDialogGuard guard{this};

// Declared ahead of its definition; the classes below use it through the Create method that the
// macro gives them.
template <class F>
bool qvCreateTweakEditor(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& pos, const wxSize& size, long style, F createControls);
// Kept out of the template because it does not depend on the editor's type. Its result becomes the
// result of Create.
bool qvFinishTweakEditor(wxDialog* dialog);

// The shared creation sequence. The order is fixed: the controls need an existing window as their
// parent, and the final sizing needs the sizer that createControls installs. The controls come in
// as a callable because wxDialog knows nothing of an editor's CreateControls.
template <class F>
bool qvCreateTweakEditor(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& pos, const wxSize& size, long style, F createControls)
{
    // Keeps command events from travelling on to the parent window. The editors reuse ids, 10027
    // being the closing button in five of them, so a parent could otherwise react to a click that
    // was not meant for it.
    dialog->SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    dialog->wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    createControls();
    return qvFinishTweakEditor(dialog);
}

// Edits six filter bands and the input level of one record and passes each change to a live block
// if there is one. setStruct drives the display; the handlers change the record and then call it
// or refreshBlock.
class TweakModuleSignalIO : public wxDialog {
    // The macro starts a public section, so everything up to "private:" is public. Together with
    // Init and CreateControls, which the class must supply, it makes up the two-step creation.
    QV_TWEAK_EDITOR_COMMON(TweakModuleSignalIO)
    enum : int { kIdLevel = 10002, kIdDone = 10027 };
    // Indexed by band, like the control arrays below.
    static const int kEnableIds[6], kTypeIds[6], kGainIds[6], kFrequencyIds[6], kQIds[6];

    void CreateControls();
    // The live block is refreshed inside the bound module's GUI section.
    void setStruct(SIGNALIO_SET* record, Zed_qelcSignalIO* block);

    // Null until the controls are created, as are the pointers from the other accessors.
    qelSlider* levelSlider() const { return level; }
    // The band runs from 0 to 5, inputs first, and is not checked here or in the accessors below.
    wxCheckBox* enableBox(int band) const { return enable[band]; }
    wxChoice* typeChoice(int band) const { return type[band]; }
    qelSlider* gainSlider(int band) const { return gain[band]; }
    qelSlider* frequencySlider(int band) const { return frequency[band]; }
    qelSlider* qSlider(int band) const { return q[band]; }

private:
    void Init();
    // Hands the record to the live block; does nothing if either of them is null.
    void refreshBlock();
    void OnSlider(wxScrollEvent& event);
    void OnLevelScroll(wxScrollEvent& event);
    void OnCheckboxes(wxCommandEvent& event);
    void OnChoices(wxCommandEvent& event);
    void OnDone(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    // Not owned. The sliders keep pointers to its fields after setStruct, so the record must
    // outlive the dialog or be replaced by another setStruct call with a valid one.
    SIGNALIO_SET* record;
    // Not owned and may be null, in which case the record alone is edited.
    Zed_qelcSignalIO* block;
    // Also serves setStruct as the sign that the controls exist.
    qelSlider* level;
    wxCheckBox* enable[6];
    wxChoice* type[6];
    qelSlider* gain[6];
    qelSlider* frequency[6];
    qelSlider* q[6];

    wxDECLARE_DYNAMIC_CLASS(TweakModuleSignalIO);
};

// Edits a single signed number through two controls, a slider for the magnitude and a box for the
// sign. Because of that split the slider is never bound to the value, and store() does the
// writing.
class TweakModuleNFB : public wxDialog {
    QV_TWEAK_EDITOR_COMMON(TweakModuleNFB)
    enum : int { kIdSlider = 10001, kIdInverted = 10110, kIdDone = 10027 };

    void CreateControls();
    void setStruct(float32le* value, Zed_miscCoreAccess* module);
    qelSlider* coefficientSlider() const { return slider; }
    wxCheckBox* invertedBox() const { return inverted; }

private:
    void Init();
    // Shared by the slider, the box and "Done", so the joining of sign and magnitude is written
    // once.
    void store();
    void OnScroll(wxScrollEvent& event);
    void OnCheckbox(wxCommandEvent& event);
    void OnDone(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    // Points at the caller's number, which is written in place and must stay valid while the
    // dialog is in use.
    float32le* value;
    Zed_miscCoreAccess* module;
    qelSlider* slider;
    wxCheckBox* inverted;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleNFB);
};

// Binds five sliders to the record and derives a matching coefficient from the old template number
// where the record has none.
class TweakModuleTransformer : public wxDialog {
    QV_TWEAK_EDITOR_COMMON(TweakModuleTransformer)
    enum : int {
        kIdMatching = 10003,
        kIdPrimary = 10001,
        kIdSecondary = 10000,
        kIdDirect = 10002,
        kIdLeakage = 10004,
        kIdDone = 10027
    };

    void CreateControls();
    // May write defaults for the leakage and the matching into the record, even if the user
    // changes nothing.
    void setStruct(TRANSFORMER_SET* record);
    // To be called after the matching slider is set from code; user moves reach it through
    // OnMatchingScroll.
    void sayMatching();
    // The word the matching slider shows for a value.
    static const char* matchingWord(float value);
    qelSlider* slider(int k) const { return sliders[k]; }  // matching, primary, secondary, direct, leakage

private:
    void Init();
    void OnMatchingScroll(wxScrollEvent& event);
    void OnDone(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    // Not owned; the five sliders write into it directly.
    TRANSFORMER_SET* record;
    qelSlider* sliders[5];

    wxDECLARE_DYNAMIC_CLASS(TweakModuleTransformer);
};

// Offers ready-made templates and four sliders for the values behind them. Choosing a template
// overwrites the record and reloads the sliders from it.
class TweakModulePowerSupply : public wxDialog {
    QV_TWEAK_EDITOR_COMMON(TweakModulePowerSupply)
    enum : int { kIdTemplate = 10119, kIdDrain = 10000, kIdCharge = 10001, kIdCapacitor = 10002,
                 kIdInfluence = 10003, kIdApply = 10027 };

    void CreateControls();
    // Also run after each template change; it sets the list, the enabled state and the bindings in
    // one pass.
    void setStruct(RECTIFIER_SET* record);
    wxChoice* templateChoice() const { return choice; }
    qelSlider* slider(int k) const { return sliders[k]; }  // drain, charge speed, capacitor, influence

private:
    void Init();
    void OnTemplate(wxCommandEvent& event);
    // Ends the dialog with code 1; the values are in the record before it is pressed.
    void OnApply(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    RECTIFIER_SET* record;
    // Its selection index is the template number.
    wxChoice* choice;
    qelSlider* sliders[4];

    wxDECLARE_DYNAMIC_CLASS(TweakModulePowerSupply);
};

// The tone-stack chooser (bound by its callers or by the module's setupTweakableItem).
class qvTonestackEditor : public wxDialog, public TweakModuleTonestack {
    // The guard from the macro exists beside the record binding of TweakModuleTonestack; the two
    // are separate members of the editor.
    QV_TWEAK_EDITOR_COMMON(qvTonestackEditor)
    enum : int { kIdChoice = 10086, kIdDone = 10027 };

    void CreateControls();
    // Copies the selected id into the record, or 0 without a selection, and returns true in both
    // cases.
    bool assimilateStruct();
    wxChoice* tonestackChoice() const { return choice; }

protected:
    // Fills the list from the table of tone stacks and selects the record's entry. It does nothing
    // before the controls exist.
    void onBound() override;

private:
    void Init();
    void OnDone(wxCommandEvent& event);
    // Unlike in the other editors, an ordinary close request does not shut the dialog.
    void OnCloseWindow(wxCloseEvent& event);

    wxStaticText* caption;
    wxChoice* choice;

    wxDECLARE_DYNAMIC_CLASS(qvTonestackEditor);
};

// Exposes the parameters of the tube model in the record. Five sliders are bound to their fields;
// the sixth converts between picofarads and farads.
class Tubeinternalproperties : public wxDialog {
    QV_TWEAK_EDITOR_COMMON(Tubeinternalproperties)
    enum : int { kIdCapacitance = 10005, kIdDone = 10030 };

    void CreateControls();
    void setStruct(TUBE_SET* record);
    qelSlider* slider(int k) const { return sliders[k]; }  // mu, ex, kg1, kp, kvb, grid-plate capacitance

private:
    void Init();
    void OnCapacitance(wxScrollEvent& event);
    void OnDone(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    // Not owned; OnCapacitance checks it for null because its slider is not bound to the record.
    TUBE_SET* record;
    qelSlider* sliders[6];

    wxDECLARE_DYNAMIC_CLASS(Tubeinternalproperties);
};
