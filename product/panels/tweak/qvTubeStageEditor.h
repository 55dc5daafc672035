// The tube-stage editor: tube type and character, circuit configuration and
// component values, the non-physical tweaks of the tube model, the bypass and
// Miller read-outs of the live stage, "Apply" to the live stage and the
// analysis views of a private copy of the stage.
#pragma once

#include "primitives/qelAudioPlugin/TweakModuleTubeV2.h"
#include "primitives/qelAudioPlugin/gui/qelModuleDialogGuard.h"
#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelTube/qelTubeSet.h"

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/icon.h>

class qelSlider;
class qelStaticBitmap;
class qelAutoGraph;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxScrollEvent;
class wxStaticText;

class qvTubeStageEditor : public wxDialog, public TweakModuleTubeV2 {
public:
    enum : int {
        kIdTubeType = 10008,
        kIdOnlyInternals = 10021,
        kIdEditInternals = 10028,
        kIdCharacter = 10002,
        kIdPlateFollower = 10016,
        kIdPushPull = 10019,
        kIdSingleEnded = 10011,
        kIdPlateLoad = 10002,
        kIdCathodeResistor = 10005,
        kIdUnbypassed = 10013,
        kIdCathodeCapacitor = 10017,
        kIdGridResistor = 10025,
        kIdForceBias = 10124,
        kIdBiasVolt = 10005,
        kIdSineWave = 10004,
        kIdTransient = 10027,
        kIdTransfer = 10031,
        kIdBode = 10115,
        kIdApply = 10018,
        kIdDone = 10030,
        kIdDisable = 10125,
        kIdPicture = 10118,
        kIdFeedback = 10128,
    };
    // The sliders, in the order of their table.
    enum Slider : int {
        kVpp,
        kPlateLoad,
        kAttenuation,
        kFeedback,
        kCathodeResistor,
        kCathodeCapacitor,
        kGridResistor,
        kCoupling,
        kClass,
        kBiasVolt,
        kClipLimit,
        kClipSoftness,
        kDynamicBias,
        kBiasShift,
        kTrebleBoost,
        kBiasAdjust,
        kHeadroom,
        kSliderCount
    };

    qvTubeStageEditor() { Init(); }
    qvTubeStageEditor(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxSize(400, 300), long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
    {
        Init();
        Create(parent, id, caption, pos, size, style);
    }
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    // Fills every control from the record.
    void setStruct();
    using TweakModuleTubeV2::setStruct;
    void sayBypassFreq(bool live);
    void sayMillerFreq(bool live);
    // Stores the character choice into the record.
    void assimilateStruct();

    // The display name of a tube type ("" outside 0 to 17) and its family.
    static const char* tubeName(int type);
    static bool isTriodeType(int type);
    // The read-out texts for a frequency (and shelf height) of the live stage.
    static wxString bypassText(float hz, float dB);
    static wxString millerText(float hz);
    // The transfer view's graph, filled from a private stage built from the record;
    // the caller shows it. Null without a record.
    qelAutoGraph* makeTransferView();

    qelSlider* slider(Slider k) const { return sliders[k]; }
    wxChoice* tubeTypeChoice() const { return tubeType; }
    wxChoice* characterChoice() const { return character; }
    wxCheckBox* onlyInternalsBox() const { return onlyInternals; }
    wxCheckBox* capacitorBox() const { return capacitorOn; }
    wxCheckBox* forceBiasBox() const { return forceBias; }
    wxCheckBox* disableBox() const { return disable; }
    wxRadioButton* radio(int configuration) const;
    wxStaticText* bypassReadout() const { return bypass; }
    wxStaticText* millerReadout() const { return miller; }
    wxButton* applyButton() const { return apply; }
    qelStaticBitmap* picture() const { return schematic; }

    wxBitmap GetBitmapResource(const wxString&) { return wxNullBitmap; }
    wxIcon GetIconResource(const wxString&) { return wxNullIcon; }
    static bool ShowToolTips() { return true; }
    // Bound by the opener to the module whose stage is edited.
    qelModuleDialogGuard guard{this};

    void OnCloseWindow(wxCloseEvent& event);
    void OnChoiceTemplateSelected(wxCommandEvent& event);
    void OnSTubePropertiesClick(wxCommandEvent& event);
    void OnRadiobuttonPlate(wxCommandEvent& event);
    void OnRadiobuttonPush(wxCommandEvent& event);
    void OnRadiobuttonSingle(wxCommandEvent& event);
    void OnPlateScroll(wxScrollEvent& event);
    void OnSliderCathRes(wxScrollEvent& event);
    void OnCheckboxUnbypassedClick(wxCommandEvent& event);
    void OnSliderBypassCap(wxScrollEvent& event);
    void OnInputImpScroll(wxScrollEvent& event);
    void OnCheckboxForceBiasVoltClick(wxCommandEvent& event);
    void OnButtonOscilloscopeClick(wxCommandEvent& event);
    void OnButtonTransientClick(wxCommandEvent& event);
    void OnButtonTransferClick(wxCommandEvent& event);
    void OnButton2Click(wxCommandEvent& event);
    void OnSApplyClick(wxCommandEvent& event);
    void OnSDoneClick(wxCommandEvent& event);
    void OnCheckboxDisableClick(wxCommandEvent& event);

protected:
    void onBound() override;

private:
    void Init();
    // The record as the live stage was last built from it: what Apply restores
    // when the stage cannot be built from the values edited since.
    TUBE_SET lastApplied;
    void fillTubeTypes(bool triode);
    void setConfiguration(int configuration);

    wxChoice* tubeType;
    wxCheckBox* onlyInternals;
    wxChoice* character;
    wxRadioButton* plateFollower;
    wxRadioButton* pushPull;
    wxRadioButton* singleEnded;
    wxCheckBox* capacitorOn;
    wxCheckBox* forceBias;
    wxCheckBox* disable;
    qelSlider* sliders[kSliderCount];
    qelStaticBitmap* schematic;
    wxStaticText* bypass;
    wxStaticText* miller;
    wxButton* apply;

    wxDECLARE_DYNAMIC_CLASS(qvTubeStageEditor);
};
