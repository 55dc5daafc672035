// The tube-stage editor.
#include "product/panels/tweak/qvTubeStageEditor.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelBode/qelBodeFlogger.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelModeling/views/TweakModuleOscilloscope.h"
#include "primitives/qelModeling/views/TweakModuleTransient.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelStatic/qelStatic.h"
#include "primitives/qelTube/qelTube.h"
#include "product/panels/tweak/qvTweakEditors.h"
#include "product/panels/tweak/qvTweakSlider.h"

#include <wx/button.h>
#include <wx/busyinfo.h>
#include <wx/utils.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A name's position here is the tube type number stored in the record, so entry 7 is the KT88.
// Reordering or inserting names would relabel existing stages. The length 18 is repeated as a
// bound in tubeName() and fillTubeTypes(), which must change along with it.
const char* const kTubeNames[18] = {
    "6DJ8 Triode",          "12AX7 / ECC83 Triode (Syl)", "12AU7 Triode",         "6550 Pentode",
    "7025 Triode",          "12AT7 Triode",               "12AU7A Triode",        "KT88 Pentode",
    "EL84 Pentode",         "6L6GB Pentode",              "6L6GC / 5881 Pentode", "6J5 / 6C5 Triode",
    "KT66 Triode mode",     "KT66 Pentode mode",          "6V6GT Pentode",        "EL34 Pentode",
    "12AX7 / ECC83 Triode (Sov)", "12AX7 / ECC83 Triode (Custom)",
};

// The index is the value stored in the record's character field, so "No character" is stored as 5.
// The order has to stay fixed, and the length 16 is tested again in setStruct().
const char* const kCharacters[16] = {
    "Neutral",          "Mellow",           "Bright",           "Round",
    "Clean",            "No character",     "Lively",           "Emphasize Bass 1",
    "Emphasize Bass 2", "Emphasize Bass 3", "Emphasize Mid 1",  "Emphasize Mid 2",
    "Emphasize Mid 3",  "Emphasize Treble 1", "Emphasize Treble 2", "Emphasize Treble 3",
};

using S = qvTubeStageEditor;

// The sliders in table order, with the record field each is bound to.
struct TubeSlider {
    // Handed to qvMakeSlider() to build the control. For the plate load, the range given here is a
    // starting point that setStruct() replaces according to the tube kind.
    qvSliderSpec spec;
    float32le TUBE_SET::*field;
};
// Row k becomes sliders[k], and the rest of the class picks sliders by their Slider enumerator, so
// rows and enumerators must stay in the same order. A swapped pair would still compile, but would
// put one control's range and tooltip on another's field. The rows with a kId constant can be
// named elsewhere; four of them get scroll handlers in CreateControls().
const TubeSlider kSliders[S::kSliderCount] = {
    {{10003, "VPP", 175, 16, 50, 500, -1, 1, "%.0f Volt", "The voltage, as delivered by the powersupply."},
     &TUBE_SET::supplyVoltage},
    {{S::kIdPlateLoad, "Plate load (Rp)", -1, 16, 20, 300, 4, 1, "%.1f kOhm",
      "For a triode, probably a resistor between VPP and the plate.\nFor a single ended pentode probably a "
      "transformer between VPP and the plate."},
     &TUBE_SET::plateLoad},
    {{10032, "Attenuation (Att)", -1, 16, -48, 0, -1, 1, "%.2f dB",
      "The resulting gain of this stage, considering any voltage\ndivision, resistor ladders, splitting etc..."},
     &TUBE_SET::attenuation},
    {{S::kIdFeedback, "Plate to Grid feedback", 175, 16, -48, 16, -1, 1, "%.0f dB",
      "A (normalized) feedback between plate and grid"},
     &TUBE_SET::plateGridFeedback},
    {{S::kIdCathodeResistor, "Cathode resistor (Rk)", -1, 16, 0, 80, 8, 1, "%.2f kOhm",
      "The cathode resistor affects the distortion curve and the gain of the stage."},
     &TUBE_SET::cathodeResistor},
    {{S::kIdCathodeCapacitor, "Cathode capacitor (Ck)", 190, 16, 0.001f, 50, 12, 1, "%.4f uFarad",
      "By using a cathode capacitor the stage yields a stronger high end.\nThis capacitor controls this 'high "
      "shelf' frequency."},
     &TUBE_SET::cathodeCapacitor},
    // Rg starts at 0: factory stages without a grid resistor store 0, which opening must keep.
    {{S::kIdGridResistor, "Grid resistor (Rg)", -1, 16, 0, 1000, 5, 1, "%.2f kOhm",
      "The grid resistor affects the 'miller frequency', i.e the total bandwidth of the stage."},
     &TUBE_SET::gridResistor},
    {{10001, "Coupling capacitor frequency (Co)", -1, 16, 1, 750, 8, 1, "%.2f Hz",
      "The decoupling capacitor removes the DC-offset from the tube\n stage. By selecting an appropriate high pass "
      "frequency, certain \n dynamic aspects and frequency response can be affected."},
     &TUBE_SET::couplingFrequency},
    {{10004, "Class A", -1, 16, 0, 1, -1, 1, "Class B",
      "This sets the bias voltage in such a way that the stage works in either Class A, B, AB mode."},
     &TUBE_SET::classBias},
    {{S::kIdBiasVolt, "Bias Volt", 190, 16, -50, 50, -1, 1, "%.2f V",
      "This sets the bias voltage by forcing it to this value. In some cases it is a physical impossibility but "
      "is an easier way to fine tune quicker.\n\nPlease view results by pressing \"Transfer function\" below."},
     &TUBE_SET::biasVoltage},
    {{10033, "Clip limit", 175, 16, 1, 5, 3, 1, "%.1f",
      "Hard clipping occurs in a tube when the signal is too strong. \nRaising the limit for this clipping changes "
      "the tone of the \ndistortion for strong signals. \n\n(This limit does NOT affect the tube saturation.)"},
     &TUBE_SET::clipLimit},
    {{10034, "Clip softness", -1, 16, 0, 1, 3, 1, "%.2f",
      "This sets the \"softness\" in the clipping when a tube is being pushed over its limits.\nZero softness is "
      "most physically realistic."},
     &TUBE_SET::clipSoftness},
    {{10035, "Dynamic bias offset amount", -1, 16, 0, 3, 3, 1, "%.2f",
      "Cathode biased tubes usually offset the bias\nwhen the volume of the input signal changes.\nThe effect is "
      "subtle but affects the total dynamics\nof the sound. A value of \"1\" here represents the\nnormal case, "
      "\"0\" turns it off. A value over 1\nis unlikely to occur in reality but adds a certain\n\"crunch\" to the "
      "sound."},
     &TUBE_SET::dynamicBiasAmount},
    {{10026, "Bias shift time constant", -1, 16, 1, 200, 4, 1, "%.2f Hz",
      "Used in conjunction with 'Dynamic bias offset'.\nIt defines the speed of which the bias is offset."},
     &TUBE_SET::biasShiftTime},
    {{10000, "Cathode biased treble boost", -1, 16, 0, 2, -1, 1, "%.2f",
      "The tubes internal plate resistance, plate resistor, the cathode resistor and and cathode capacitor all act "
      "similar to a lowshelf filter. This always affects the low end frequency response of the stage. Setting this "
      "parameter to 0 nullifies this effect and setting it to 2, doubles it. In real-life this cannot be changed "
      "from 1.0."},
     &TUBE_SET::trebleBoost},
    {{10021, "Bias adjust", -1, 16, -5, 5, -1, 1, "%.2f V", "Additional bias adjustment of triode input."},
     &TUBE_SET::biasAdjust},
    {{10016, "Extra input headroom", -1, 16, -16, 16, -1, 1, "%.2f dB",
      "Add some extra headroom to the stage at the expense of\ndistortion. (The stage becomes more linear.)"},
     &TUBE_SET::extraHeadroom},
};

// The new control is a child of parent, which deletes it, so callers just add it to a sizer. The
// label doubles as the lookup key for its translation.
wxStaticText* text(wxWindow* parent, const char* label)
{
    return new wxStaticText(parent, wxID_STATIC, wxGetTranslation(label));
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(qvTubeStageEditor, wxDialog);

// Any number outside 0 to 17 gives an empty string instead of reading past the table, so a record
// with an unknown type can still be named.
const char* qvTubeStageEditor::tubeName(int type) { return type >= 0 && type < 18 ? kTubeNames[type] : ""; }

// The tube engine decides what counts as a triode, so the editor's enabling rules follow the same
// split as the sound code.
bool qvTubeStageEditor::isTriodeType(int type) { return qelcTube3<float>::isTriode(type); }

// Clears the pointers before the controls exist. setStruct(), assimilateStruct() and the two
// frequency readouts test for null to tell whether CreateControls() has run, so a new pointer that
// such a test relies on must be cleared here too.
void qvTubeStageEditor::Init()
{
    tubeType = nullptr;
    onlyInternals = nullptr;
    character = nullptr;
    plateFollower = pushPull = singleEnded = nullptr;
    capacitorOn = forceBias = disable = nullptr;
    for (qelSlider*& s : sliders) s = nullptr;
    schematic = nullptr;
    bypass = miller = nullptr;
    apply = nullptr;
}

// Building the controls is passed as a callback to the creation helper shared by the tweak
// editors, and the helper's result is returned unchanged.
bool qvTubeStageEditor::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                               const wxSize& size, long style)
{
    return qvCreateTweakEditor(this, parent, id, caption, pos, size, style, [this] { CreateControls(); });
}

// Returns null for a configuration that has no button, so the caller has to test the result.
wxRadioButton* qvTubeStageEditor::radio(int configuration) const
{
    switch (configuration) {
    case QEL_TUBE_PLATE_FOLLOWER: return plateFollower;
    case QEL_TUBE_PUSH_PULL: return pushPull;
    case QEL_TUBE_SINGLE_ENDED: return singleEnded;
    default: return nullptr;
    }
}

void qvTubeStageEditor::CreateControls()
{
    // All sliders are made before any layout, because the sizer code below picks them in visual
    // order, which differs from table order. The bias voltage slider, for instance, ends up beside
    // its check box.
    for (int k = 0; k < kSliderCount; ++k) sliders[k] = qvMakeSlider(this, kSliders[k].spec);
    auto addSlider = [this](wxSizer* sizer, Slider k) { sizer->Add(sliders[k], 0, wxEXPAND | wxALL, 5); };
    // Returns the new box sizer already placed in its column. The static box and the controls
    // inside it are all children of the dialog itself.
    auto group = [this](wxSizer* column, const char* title) {
        auto* box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation(title)), wxVERTICAL);
        column->Add(box, 0, wxEXPAND | wxALL, 5);
        return box;
    };

    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    top->Add(columns, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);
    columns->Add(left, 0, 0, 0);
    columns->Add(right, 0, 0, 0);

    wxStaticBoxSizer* selection = group(left, "Tube selection");
    // Two columns, filled row by row. A control without a label therefore needs a spacer in front
    // of it to land in the second column.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    selection->Add(grid, 0, 0, 0);
    const int labelFlags = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL;
    grid->Add(text(this, "Tube type"), 0, labelFlags, 5);
    // Left empty here, because the list depends on whether the bound tube is a triode.
    // fillTubeTypes() fills it on each refresh.
    tubeType = new wxChoice(this, kIdTubeType);
    grid->Add(tubeType, 0, wxALL, 5);
    grid->Add(5, 5);
    onlyInternals = new wxCheckBox(this, kIdOnlyInternals, wxGetTranslation("Only load internals"));
    // On by default, so that trying another tube keeps the user's circuit values unless the box is
    // cleared.
    onlyInternals->SetValue(true);
    onlyInternals->SetToolTip(wxGetTranslation(
        "When selecting a tube type above, only load\nits internal parameters, and do not reset the\nconfiguration "
        "parameters below."));
    grid->Add(onlyInternals, 0, wxALL, 5);
    grid->Add(5, 5);
    grid->Add(new wxButton(this, kIdEditInternals, wxGetTranslation("Edit internals...")), 0, wxALL, 5);
    grid->Add(text(this, "Character"), 0, labelFlags, 5);
    wxArrayString characters;
    // Added in table order, so the selected index can be stored in the record as it is. The choice
    // has no event handler; assimilateStruct() collects the selection later.
    for (const char* c : kCharacters) characters.Add(wxGetTranslation(c));
    character = new wxChoice(this, kIdCharacter, wxDefaultPosition, wxDefaultSize, characters);
    character->SetToolTip(wxGetTranslation(
        "These characteristics only affect the distorted\ncomponent on the audio. It is less likely to\naffect the "
        "sound on low volumes.\n\nThe characteristics depend on the tubes\ninternal capacitance which can act like a "
        "filter.\n\nSome settings contain filters which are non-physical.\n"));
    grid->Add(character, 0, wxALL, 5);

    wxStaticBoxSizer* schematicBox = group(left, "Schematic details");
    // wxRB_GROUP starts the group, and the two buttons created next join it. Creating another
    // radio button between them would change which buttons exclude each other.
    plateFollower = new wxRadioButton(this, kIdPlateFollower, wxGetTranslation("Plate follower"), wxDefaultPosition,
                                      wxDefaultSize, wxRB_GROUP);
    pushPull = new wxRadioButton(this, kIdPushPull, wxGetTranslation("Push-Pull"));
    singleEnded = new wxRadioButton(this, kIdSingleEnded, wxGetTranslation("Single ended"));
    // No button is chosen until a record is bound; setStruct() then sets the one that matches its
    // configuration.
    for (wxRadioButton* r : {plateFollower, pushPull, singleEnded}) {
        r->SetValue(false);
        schematicBox->Add(r, 0, wxALL, 5);
    }
    for (Slider k : {kVpp, kPlateLoad, kAttenuation, kFeedback, kCathodeResistor}) addSlider(schematicBox, k);
    auto* capacitorRow = new wxBoxSizer(wxHORIZONTAL);
    schematicBox->Add(capacitorRow, 0, 0, 0);
    // The label is empty because the slider next to it names the part. Despite the id, a tick
    // means the capacitor is present, the opposite of the flag kept in the record.
    capacitorOn = new wxCheckBox(this, kIdUnbypassed, wxEmptyString);
    capacitorRow->Add(capacitorOn, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    capacitorRow->Add(sliders[kCathodeCapacitor], 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    for (Slider k : {kGridResistor, kCoupling, kClass}) addSlider(schematicBox, k);
    auto* biasRow = new wxBoxSizer(wxHORIZONTAL);
    schematicBox->Add(biasRow, 0, 0, 0);
    forceBias = new wxCheckBox(this, kIdForceBias, wxEmptyString);
    biasRow->Add(forceBias, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    biasRow->Add(sliders[kBiasVolt], 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* views = new wxGridSizer(2, 2, 0, 0);
    schematicBox->Add(views, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    views->Add(new wxButton(this, kIdSineWave, wxGetTranslation("Sine wave...")), 0, wxALL, 5);
    views->Add(new wxButton(this, kIdTransient, wxGetTranslation("Transient...")), 0, wxALL, 5);
    views->Add(new wxButton(this, kIdTransfer, wxGetTranslation("Transfer...")), 0, wxALL, 5);
    views->Add(new wxButton(this, kIdBode, wxGetTranslation("Bode...")), 0, wxALL, 5);

    wxStaticBoxSizer* tweaks = group(right, "Non-physical tweaks");
    for (Slider k : {kClipLimit, kClipSoftness, kDynamicBias, kBiasShift, kTrebleBoost, kBiasAdjust, kHeadroom})
        addSlider(tweaks, k);
    schematic = new qelStaticBitmap(this, kIdPicture, wxDefaultPosition, wxSize(200, 200), wxNO_BORDER);
    schematic->setHSLModifiers("");
    // A first picture until setStruct() loads the one for the record's configuration.
    schematic->setBitmapFile("skins/tube_config_pf.jpg");
    right->Add(schematic, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // Placeholder text, replaced by sayBypassFreq() and sayMillerFreq() on the first fill.
    bypass = new wxStaticText(this, wxID_STATIC, "...");
    miller = new wxStaticText(this, wxID_STATIC, "...");
    right->Add(bypass, 0, wxALL, 5);
    right->Add(miller, 0, wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    right->Add(buttons, 0, wxALIGN_RIGHT, 0);
    apply = new wxButton(this, kIdApply, wxGetTranslation("Apply"));
    buttons->Add(apply, 0, wxALL, 5);
    auto* done = new wxButton(this, kIdDone, wxGetTranslation("Done"));
    done->SetDefault();
    buttons->Add(done, 0, wxALL, 5);
    disable = new wxCheckBox(this, kIdDisable, wxGetTranslation("Disable circuit"), wxDefaultPosition,
                             wxDefaultSize, wxALIGN_RIGHT);
    disable->SetToolTip(wxGetTranslation("Checking this option completely disables this tube component."));
    right->Add(disable, 0, wxALIGN_RIGHT | wxALL, 5);

    // Handlers are attached by control id. Scroll handlers go only to the four sliders whose
    // movement makes a frequency readout out of date; the others rely on their binding to a record
    // field, which setStruct() sets up.
    Bind(wxEVT_CLOSE_WINDOW, &S::OnCloseWindow, this);
    Bind(wxEVT_CHOICE, &S::OnChoiceTemplateSelected, this, kIdTubeType);
    Bind(wxEVT_BUTTON, &S::OnSTubePropertiesClick, this, kIdEditInternals);
    Bind(wxEVT_RADIOBUTTON, &S::OnRadiobuttonPlate, this, kIdPlateFollower);
    Bind(wxEVT_RADIOBUTTON, &S::OnRadiobuttonPush, this, kIdPushPull);
    Bind(wxEVT_RADIOBUTTON, &S::OnRadiobuttonSingle, this, kIdSingleEnded);
    qvBindScrolls(this, &S::OnPlateScroll, kIdPlateLoad);
    qvBindScrolls(this, &S::OnSliderCathRes, kIdCathodeResistor);
    Bind(wxEVT_CHECKBOX, &S::OnCheckboxUnbypassedClick, this, kIdUnbypassed);
    qvBindScrolls(this, &S::OnSliderBypassCap, kIdCathodeCapacitor);
    qvBindScrolls(this, &S::OnInputImpScroll, kIdGridResistor);
    Bind(wxEVT_CHECKBOX, &S::OnCheckboxForceBiasVoltClick, this, kIdForceBias);
    Bind(wxEVT_BUTTON, &S::OnButtonOscilloscopeClick, this, kIdSineWave);
    Bind(wxEVT_BUTTON, &S::OnButtonTransientClick, this, kIdTransient);
    Bind(wxEVT_BUTTON, &S::OnButtonTransferClick, this, kIdTransfer);
    Bind(wxEVT_BUTTON, &S::OnButton2Click, this, kIdBode);
    Bind(wxEVT_BUTTON, &S::OnSApplyClick, this, kIdApply);
    Bind(wxEVT_BUTTON, &S::OnSDoneClick, this, kIdDone);
    Bind(wxEVT_CHECKBOX, &S::OnCheckboxDisableClick, this, kIdDisable);
}

// ---------------------------------------------------------------------------
// Fill.

void qvTubeStageEditor::setStruct()
{
    // Brings every control in line with the record. It runs when a record is bound, after a tube
    // or configuration change, and after a refused Apply. It needs both a record and finished
    // controls, and quietly does nothing if either is absent.
    TUBE_SET* r = getRecord();
    if (r == nullptr || tubeType == nullptr) return;
    apply->Enable(getBlockCount() > 0);
    // The tube kind and the configuration together decide what is enabled. Triodes offer the plate
    // follower, bias adjust and bias shift; other tubes offer push-pull, single ended and the
    // forced bias voltage.
    const bool triode = isTriodeType(r->tubeType);
    const int configuration = r->configuration;
    const bool follower = configuration == QEL_TUBE_PLATE_FOLLOWER;
    const bool pp = configuration == QEL_TUBE_PUSH_PULL;
    const bool se = configuration == QEL_TUBE_SINGLE_ENDED;

    schematic->deleteBitmap();
    // A configuration outside the three known ones gives null, and the picture area then stays
    // blank because the old bitmap has already been dropped.
    const char* pictureFile = follower ? "skins/tube_config_pf.jpg"
                              : se     ? "skins/tube_config_se.jpg"
                              : pp     ? "skins/tube_config_pp.jpg"
                                       : nullptr;
    if (pictureFile != nullptr) {
        schematic->setBitmapFile(pictureFile);
        // The frame is drawn only if an image is there, so a picture that did not load is passed
        // over.
        if (qelBitmap* image = schematic->image()) image->drawFrame(*wxBLACK);
    }
    schematic->refreshControl(true);

    // The flag counts as set only when its raw value is exactly kTrue; any other stored value
    // shows as an empty box.
    disable->SetValue(r->disabled.raw() == boolxe::kTrue);
    forceBias->Enable(!triode);
    forceBias->SetValue(r->forceBias.raw() == boolxe::kTrue);
    // The slider follows the tick rather than the tube kind, so a triode record with the flag set
    // still has it enabled although the box itself is greyed.
    sliders[kBiasVolt]->Enable(forceBias->GetValue());
    qvBindSlider(sliders[kBiasVolt], r->biasVoltage);
    qvBindSlider(sliders[kHeadroom], r->extraHeadroom);

    plateFollower->SetValue(follower);
    plateFollower->Enable(triode);
    pushPull->SetValue(pp);
    pushPull->Enable(!triode);
    singleEnded->SetValue(se);
    singleEnded->Enable(!triode);

    // The sense is inverted, since the record stores the absence of the capacitor and the box
    // shows its presence. A raw kTrue therefore leaves the box empty and greys the capacitor
    // slider.
    capacitorOn->SetValue(r->cathodeUnbypassed.raw() != boolxe::kTrue);
    sliders[kCathodeCapacitor]->Enable(capacitorOn->GetValue());

    qelSlider* plate = sliders[kPlateLoad];
    // The slider is unhooked from its field before its range moves. Otherwise a value forced into
    // the new range could be written to the record: a load of 100 does not fit a range that ends
    // at 10. Binding comes last and ties the slider to the record again.
    plate->boundFloat32le = nullptr;
    const float held = plate->getValue();
    // One field serves two parts: a plate resistor of 20 to 500 kOhm for triodes, or a transformer
    // impedance of 0.5 to 10 kOhm for other tubes. The label below changes to match.
    plate->setMin(triode ? 20.0f : 0.5f);
    plate->setMax(triode ? 500.0f : 10.0f);
    plate->setValue(held);
    qvBindSlider(plate, r->plateLoad);
    plate->setLabel(triode ? "Plate load (Rp)" : "Transformer impedance (Z)");

    qvBindSlider(sliders[kCathodeResistor], r->cathodeResistor);
    qvBindSlider(sliders[kCathodeCapacitor], r->cathodeCapacitor);
    qvBindSlider(sliders[kGridResistor], r->gridResistor);
    // An editor without the feedback option loses this slider for good on its first fill. The
    // pointer is cleared so later fills skip it, and any other code that uses the slider has to
    // allow for null.
    if (sliders[kFeedback] != nullptr) {
        if ((getOptions() & kPlateGridFeedback) != 0) {
            qvBindSlider(sliders[kFeedback], r->plateGridFeedback);
        } else {
            sliders[kFeedback]->Destroy();
            sliders[kFeedback] = nullptr;
        }
    }
    qvBindSlider(sliders[kVpp], r->supplyVoltage);
    sliders[kClass]->Enable(pp);
    qvBindSlider(sliders[kClass], r->classBias);
    sliders[kBiasAdjust]->Enable(triode);
    qvBindSlider(sliders[kBiasAdjust], r->biasAdjust);
    sliders[kBiasShift]->Enable(triode);
    qvBindSlider(sliders[kBiasShift], r->biasShiftTime);
    qvBindSlider(sliders[kAttenuation], r->attenuation);

    const int characterIndex = r->character;
    // An unknown character shows as no selection. assimilateStruct() ignores that state, so the
    // stored number survives until the user picks an entry.
    character->SetSelection(characterIndex >= 0 && characterIndex < 16 ? characterIndex : wxNOT_FOUND);

    sliders[kClipLimit]->Enable(!pp);
    qvBindSlider(sliders[kClipLimit], r->clipLimit);
    qvBindSlider(sliders[kClipSoftness], r->clipSoftness);
    qvBindSlider(sliders[kDynamicBias], r->dynamicBiasAmount);
    sliders[kDynamicBias]->Enable(!pp);
    qvBindSlider(sliders[kTrebleBoost], r->trebleBoost);
    // The boost needs both a cathode capacitor and a configuration other than push-pull.
    // OnCheckboxUnbypassedClick() applies the same rule and must be kept in step.
    sliders[kTrebleBoost]->Enable(!pp && capacitorOn->GetValue());
    qvBindSlider(sliders[kCoupling], r->couplingFrequency);

    // These figures are asked of the block itself; they are not worked out from the record.
    sayBypassFreq(true);
    sayMillerFreq(true);
    fillTubeTypes(triode);
    // Labels, readouts and the removed feedback slider can alter the space needed, so the dialog's
    // size and minimum size are fitted again before the layout.
    if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
    Layout();
}

// Lists just the tubes of one kind, so a position in the list is not a tube type. If types 0 to 2
// are triodes and 3 is not, then type 3 sits at index 0 of the other list. The caller must already
// have checked that there is a record.
void qvTubeStageEditor::fillTubeTypes(bool triode)
{
    const int current = getRecord()->tubeType;
    tubeType->Clear();
    for (int type = 0; type < 18; ++type) {
        if (isTriodeType(type) != triode) continue;
        // The type number travels inside the client data pointer. It points to nothing, so it must
        // not be dereferenced or freed, and OnChoiceTemplateSelected() casts it back.
        const int index = tubeType->Append(wxGetTranslation(kTubeNames[type]),
                                           reinterpret_cast<void*>(static_cast<intptr_t>(type)));
        // Selecting from code raises no choice event, so a refill cannot set off the template
        // handler. A stored type of the other kind or out of range leaves the list without a
        // selection.
        if (type == current) tubeType->SetSelection(index);
    }
}

// A negative frequency means there is none to report. Above 20000 Hz just the limit is shown,
// while exactly 20000 is still printed. The fraction is cut off, not rounded: 152.9 Hz with 6 dB
// reads "152 Hz (6.0 dB)".
wxString qvTubeStageEditor::bypassText(float hz, float dB)
{
    if (hz < 0.0f) return "Bypass cut frequency: N/A";
    if (hz > 20000.0f) return "Bypass cut frequency: > 20 kHz";
    return wxString::Format("Bypass cut frequency: %d Hz (%.1f dB)", static_cast<int>(hz), static_cast<double>(dB));
}

// Uses the same limits and the same truncation as bypassText(), without a level.
wxString qvTubeStageEditor::millerText(float hz)
{
    if (hz < 0.0f) return "Miller frequency: N/A";
    if (hz > 20000.0f) return "Miller frequency: > 20 kHz";
    return wxString::Format("Miller frequency: %d Hz", static_cast<int>(hz));
}

// Pass false once an edit has made the figure out of date: the text is greyed and shows question
// marks until the next live call. A live call without a block also shows question marks, but
// leaves the text enabled.
void qvTubeStageEditor::sayBypassFreq(bool live)
{
    if (bypass == nullptr) return;
    bypass->Enable(live);
    if (!live || getBlock() == nullptr)
        bypass->SetLabel("Bypass cut frequency: ??");
    else
        bypass->SetLabel(bypassText(getBlock()->getBypassFrequency(), getBlock()->getBypassDB()));
}

// The counterpart for the grid side, kept separate so that moving a cathode part does not blank a
// figure that is still current.
void qvTubeStageEditor::sayMillerFreq(bool live)
{
    if (miller == nullptr) return;
    miller->Enable(live);
    if (!live || getBlock() == nullptr)
        miller->SetLabel("Miller frequency: ??");
    else
        miller->SetLabel(millerText(getBlock()->getMillerFrequency()));
}

// Only the character needs collecting, because the bound sliders and the check box handlers write
// to the record themselves. Apply, Done, the transfer view and the Bode plot call this first so
// that they use the current choice.
void qvTubeStageEditor::assimilateStruct()
{
    TUBE_SET* r = getRecord();
    if (r == nullptr || character == nullptr) return;
    const int selection = character->GetSelection();
    if (selection != wxNOT_FOUND) r->character = selection;
}

// ---------------------------------------------------------------------------
// Handlers.

void qvTubeStageEditor::OnCloseWindow(wxCloseEvent& event) { event.Skip(); }

void qvTubeStageEditor::OnChoiceTemplateSelected(wxCommandEvent&)
{
    TUBE_SET* r = getRecord();
    const int selection = tubeType->GetSelection();
    if (r == nullptr || selection == wxNOT_FOUND || getBlock() == nullptr) return;
    // The list is filtered by tube kind, so the type is read from the client data; the selection
    // index would give the wrong tube.
    const int type = static_cast<int>(reinterpret_cast<intptr_t>(tubeType->GetClientData(static_cast<unsigned>(selection))));
    r->tubeType = type;
    TUBE_SET temp;
    // The template goes into a temporary, so the choice between taking a part and taking the whole
    // can be made afterwards.
    getBlock()->loadTemplateII(type, temp);
    // Just these eight values that describe the tube itself are taken over; configuration, supply,
    // resistors and tweaks keep the user's settings.
    if (onlyInternals->GetValue()) {
        r->mu = temp.mu.raw();
        r->ex = temp.ex.raw();
        r->kg1 = temp.kg1.raw();
        r->kp = temp.kp.raw();
        r->kvb = temp.kvb.raw();
        r->plateResistance = temp.plateResistance.raw();
        r->gridCathodeCapacitance = temp.gridCathodeCapacitance.raw();
        r->gridPlateCapacitance = temp.gridPlateCapacitance.raw();
    } else {
        // The whole record is replaced byte by byte, including the type set above, the
        // configuration and the character. TUBE_SET must therefore stay a plain block of data
        // without pointers it owns.
        std::memcpy(static_cast<void*>(r), &temp, sizeof(TUBE_SET));
    }
    // A full template can change the configuration as well, so every control is filled again. The
    // block is not rebuilt here; that waits for Apply.
    setStruct();
}

void qvTubeStageEditor::OnSTubePropertiesClick(wxCommandEvent&)
{
    // The nested dialog edits the same record and is bound to the same module as this editor.
    // Nothing opens once the guard reports that it is detached.
    if (guard.isDetached()) return;
    Tubeinternalproperties internals(this, 10029, wxGetTranslation("Tube internal properties"), wxDefaultPosition,
                                     wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    internals.guard.bind(guard.boundModule());
    internals.setStruct(getRecord());
    internals.guard.showModal();
    // The internals may have been edited while the dialog was open, so both readouts are marked as
    // out of date without checking for a change.
    sayBypassFreq(false);
    sayMillerFreq(false);
}

// Shared by the three radio buttons. The plate load is converted between push-pull and single
// ended by a factor of four: 8 kOhm single ended becomes 2 kOhm push-pull, and going back gives 8
// again. Moves to or from the plate follower, or to the same configuration, leave it alone.
void qvTubeStageEditor::setConfiguration(int configuration)
{
    TUBE_SET* r = getRecord();
    if (r == nullptr) return;
    // Read before the field is overwritten, since the conversion depends on where the change comes
    // from.
    const int was = r->configuration;
    if (configuration == QEL_TUBE_PUSH_PULL && was == QEL_TUBE_SINGLE_ENDED) r->plateLoad = r->plateLoad * 0.25f;
    if (configuration == QEL_TUBE_SINGLE_ENDED && was == QEL_TUBE_PUSH_PULL) r->plateLoad = r->plateLoad * 4.0f;
    r->configuration = configuration;
    setStruct();
}

void qvTubeStageEditor::OnRadiobuttonPlate(wxCommandEvent&) { setConfiguration(QEL_TUBE_PLATE_FOLLOWER); }
void qvTubeStageEditor::OnRadiobuttonPush(wxCommandEvent&) { setConfiguration(QEL_TUBE_PUSH_PULL); }
void qvTubeStageEditor::OnRadiobuttonSingle(wxCommandEvent&) { setConfiguration(QEL_TUBE_SINGLE_ENDED); }

// The plate load, cathode resistor and cathode capacitor all bear on the bypass frequency, so
// moving any of them marks that readout as out of date until the stage is rebuilt.
void qvTubeStageEditor::OnPlateScroll(wxScrollEvent&) { sayBypassFreq(false); }
void qvTubeStageEditor::OnSliderCathRes(wxScrollEvent&) { sayBypassFreq(false); }
void qvTubeStageEditor::OnSliderBypassCap(wxScrollEvent&) { sayBypassFreq(false); }
// The grid resistor bears on the Miller frequency, so only that readout is marked.
void qvTubeStageEditor::OnInputImpScroll(wxScrollEvent&) { sayMillerFreq(false); }

void qvTubeStageEditor::OnCheckboxUnbypassedClick(wxCommandEvent&)
{
    TUBE_SET* r = getRecord();
    if (r == nullptr) return;
    const bool on = capacitorOn->GetValue();
    // The inverse of the tick is stored, matching how setStruct() reads it: ticked writes 0, empty
    // writes kTrue.
    r->cathodeUnbypassed.setRaw(on ? 0 : boolxe::kTrue);
    sliders[kCathodeCapacitor]->Enable(on);
    sliders[kTrebleBoost]->Enable(on && r->configuration != QEL_TUBE_PUSH_PULL);
    sayBypassFreq(false);
}

// The stored voltage is kept when the box is cleared, so ticking it again brings back the earlier
// setting.
void qvTubeStageEditor::OnCheckboxForceBiasVoltClick(wxCommandEvent&)
{
    TUBE_SET* r = getRecord();
    if (r == nullptr) return;
    r->forceBias.setRaw(forceBias->GetValue() ? boolxe::kTrue : 0);
    sliders[kBiasVolt]->Enable(forceBias->GetValue());
}

void qvTubeStageEditor::OnCheckboxDisableClick(wxCommandEvent&)
{
    // Changes the record alone; the block is not set up again from here.
    if (TUBE_SET* r = getRecord()) r->disabled.setRaw(disable->GetValue() ? boolxe::kTrue : 0);
}

void qvTubeStageEditor::onBound()
{
    // Keeps a copy of the record as it arrives, so that a refused first Apply has values to return
    // to. It has to be taken before the user can edit anything.
    if (const TUBE_SET* r = getRecord()) lastApplied = *r;
    setStruct();
}

void qvTubeStageEditor::OnSApplyClick(wxCommandEvent&)
{
    assimilateStruct();
    Zed_miscCoreAccess* core = getModule();
    // Rebuilding needs a module, an attached guard and exactly one block. The character has been
    // stored by then, even when this returns early.
    if (core == nullptr || guard.isDetached() || getBlockCount() != 1 || getBlock() == nullptr) return;
    // The stage is rebuilt with the module silenced and inside its GUI section.
    // Values it cannot be built from are refused: the record takes back the
    // values it was last built from, and the stage is built from those.
    core->doSkipProcessing();
    bool refused = false;
    // setup() reports failure by returning false. The record is then put back to lastApplied
    // before the second setup, so that the record and the stage agree again.
    const auto rebuild = [&] {
        if (getBlock()->setup(core->getSampleRate(), getRecord())) return;
        refused = true;
        *getRecord() = lastApplied;
        getBlock()->setup(core->getSampleRate(), getRecord());
    };
    // With a bound module the guard runs the rebuild and reports whether it took place; without
    // one, the GUI section is entered and left by hand around the same steps.
    bool applied = true;
    if (guard.boundModule() != nullptr) {
        applied = guard.write(rebuild);
    } else {
        core->enterGUISection();
        rebuild();
        core->leaveGUISection();
    }
    // Comes before every return below, so no outcome leaves the module silenced, and sound is
    // already back while the error message waits for an answer.
    core->dontSkipProcessing();
    if (!applied) return;
    // The record has been rolled back by now, so the controls are filled again to show the values
    // in use.
    if (refused) {
        setStruct();
        qelMessage(QEL_MB_ICON_ERROR, "%s",
                   wxGetTranslation("The stage cannot be built from these values.\nIt keeps the values it was last "
                                    "built from.")
                       .utf8_str()
                       .data());
    } else {
        // The fallback moves forward only after a successful build, so it never holds values that
        // were turned down.
        lastApplied = *getRecord();
    }
    sayBypassFreq(true);
    sayMillerFreq(true);
}

// Stores the character but does not rebuild, so edits made since the last Apply stay in the record
// without being applied here. EndModal() is valid only in a modal run; otherwise the dialog is
// just hidden and can be shown again.
void qvTubeStageEditor::OnSDoneClick(wxCommandEvent&)
{
    assimilateStruct();
    if (IsModal())
        EndModal(0);
    else
        Hide();
}

// ---------------------------------------------------------------------------
// Analysis views of a private copy of the stage.

namespace {

// A view of a private stage set up from the record as it stands (the character
// is not stored first); the stage lives as long as the view.
template <class View>
void showStageView(qvTubeStageEditor& editor, const wxString& title)
{
    TUBE_SET* r = editor.getRecord();
    Zed_miscCoreAccess* core = editor.getModule();
    if (r == nullptr || editor.guard.isDetached()) return;
    // Created on the stack, which is fine because showModal() below returns only when the view is
    // closed.
    View view(&editor, wxID_ANY, title, wxDefaultPosition, wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    qelcTube3<float, 0> stage;
    // The copy is built from the current record, so edits show up before Apply and the playing
    // stage is not touched. Without a module the rate falls back to 44100 Hz.
    stage.setup(core != nullptr ? core->getSampleRate() : 44100.0f, r);
    view.set(core, &stage);
    view.guard.showModal();
}

}  // namespace

void qvTubeStageEditor::OnButtonOscilloscopeClick(wxCommandEvent&)
{
    showStageView<TweakModuleOscilloscope>(*this, "Sine wave response");
}

void qvTubeStageEditor::OnButtonTransientClick(wxCommandEvent&)
{
    showStageView<TweakModuleTransient>(*this, "Transient response");
}

// Plots the stage's lookup table and marks the operating point on it. The view is returned unshown
// and the caller has to destroy it; without a record the result is null.
qelAutoGraph* qvTubeStageEditor::makeTransferView()
{
    TUBE_SET* r = getRecord();
    if (r == nullptr) return nullptr;
    const float rate = getModule() != nullptr ? getModule()->getSampleRate() : 44100.0f;
    qelcTube3<float> stage;
    stage.setup(rate, r);
    constexpr int N = qelcTube3<float>::kTablePoints;
    std::vector<float> curve(N);
    // Reads row 0 at each whole table position, so the plot has one point per table entry.
    for (int k = 0; k < N; ++k) curve[static_cast<size_t>(k)] = stage.lut.lookupAtPosition(static_cast<float>(k), 0);
    const float lo = *std::min_element(curve.begin(), curve.end());
    const float hi = *std::max_element(curve.begin(), curve.end());
    const float span = hi - lo;
    // The operating point is the user's bias adjustment added to the grid bias the stage worked
    // out. Looking the same voltage up in the table gives the height that puts the label on the
    // curve.
    const float v = r->biasAdjust.getNative() + stage.gridBiasRow0;
    const float yb = stage.lut.lookupUpValue(v, 0);
    const float current = stage.idleCurrentRow0;

    auto* view = new qelAutoGraph(this, wxID_ANY, "Tube transfer function", wxDefaultPosition, wxSize(400, 300),
                                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    qelGraph* graph = view->graph;
    const bool triode = isTriodeType(r->tubeType);
    graph->unitX[0] = "V";
    // A triode's curve is shown as a relative voltage, other tubes' as a current. The ampere unit
    // appears only while wxLog is enabled, the same condition that governs the bias line for those
    // configurations below.
    graph->unitY[0] = triode ? "V (rel)" : (wxLog::IsEnabled() ? "A" : " ");
    graph->minX[0] = stage.tableInputMin;
    graph->maxX[0] = stage.tableInputMax;
    graph->autoRangeY[0] = false;
    // A tenth of the span is left free at both ends. With a curve from -2 to 3 the span is 5 and
    // the axis runs from -2.5 to 3.5. Automatic ranging is off so that these limits hold.
    graph->minY[0] = lo - 0.1f * span;
    graph->maxY[0] = hi + 0.1f * span;
    graph->linearityX[0] = -1.0f;
    graph->templateStale = true;

    // The idle current is held in amperes and printed in milliamperes, so 0.0012 reads as 1.200
    // mA.
    const wxString biasLine = wxString::Format("Bias: %.2f Volt, Idle current: %.3f mA", static_cast<double>(v),
                                               static_cast<double>(current) * 1000.0);
    const wxString muLine = wxString::Format("Tube has MU: %.2f", static_cast<double>(r->mu.getNative()));
    if (r->configuration == QEL_TUBE_PLATE_FOLLOWER) {
        const double gain = stage.stageGain;
        // The logarithm is taken only of a positive gain; zero or less gives a hugely negative
        // level instead of an infinity or NaN.
        const double dB = gain > 0.0 ? kLevelLaw * std::log(gain) : -static_cast<double>(FLT_MAX);
        const double vpp = r->supplyVoltage.getNative();
        view->annotate(v, yb, biasLine, false, 0);
        view->annotate(0, 0, wxString::Format("Voltage gain: %.2f (%.2f dB)", gain, dB), false, -1);
        view->annotate(0, 0, muLine, false, -1);
        // The plate sits below the supply by the drop across the load, with kOhm turned into ohm.
        // At 250 V, 100 kOhm and 0.001 A the drop is 100 V and the plate is at 150 V.
        view->annotate(0, 0,
                       wxString::Format("VPP: %.2f Volt, Plate voltage: %.2f Volt", vpp,
                                        vpp - static_cast<double>(r->plateLoad.getNative()) * 1000.0 * current),
                       false, -1);
    } else {
        // Gain and plate voltage are left out for the transformer configurations, and the bias
        // line depends on wxLog, while the MU line is always added.
        if (wxLog::IsEnabled()) view->annotate(v, yb, biasLine, false, 0);
        view->annotate(0, 0, muLine, false, -1);
    }
    graph->setData(curve.data(), N, static_cast<REFRESH_HOW>(2), 0, wxColour(0, 0, 0), 0);
    return view;
}

void qvTubeStageEditor::OnButtonTransferClick(wxCommandEvent&)
{
    assimilateStruct();
    qelAutoGraph* view = makeTransferView();
    if (view == nullptr) return;
    // ShowModal() blocks until the view is closed. The view is a heap window, so it is released
    // with Destroy() rather than delete.
    view->ShowModal();
    view->Destroy();
}

void qvTubeStageEditor::OnButton2Click(wxCommandEvent&)
{
    assimilateStruct();
    TUBE_SET* r = getRecord();
    if (r == nullptr) return;
    // The logger's own start: a sweep from about 1 Hz to 22050 Hz per block at 44100 Hz.
    qelBodeFlogger<double, 1> logger;
    {
        // The busy cursor and the stage belong to the inner block, so both are gone before the
        // plot opens.
        wxBusyCursor busy;
        qelcTube3<double, 1> stage;
        // Uses a fixed 44100 Hz rather than the module's rate, because the sweep and the plot
        // below are based on that same rate.
        stage.setup(44100.0f, r);
        const bool plateFollower = r->configuration == QEL_TUBE_PLATE_FOLLOWER;
        // This is 2 to the power -1021, twice the smallest normal double. Anything smaller is fed
        // to the plate follower as exact zero, keeping denormal numbers out of its arithmetic.
        const double tiny = std::ldexp(1.0, -1021);
        const int samples = 20 * logger.recordLength;
        for (int i = 0; i < samples; ++i) {
            double x = 0.0;
            // The first probe call supplies the test sample through x, and the second, after the
            // stage has run, takes its response from y. Each sample needs both calls in this order
            // for input and output to line up.
            logger.probe_line(x, true, -1, "");
            double y;
            // A plate follower takes a single input. The other configurations are given the sample
            // and its negative, the opposite-phase pair that drives the two sides.
            if (plateFollower)
                y = stage.process_plate_follower_sag_new2_os(std::fabs(x) < tiny ? 0.0 : x, 1.0, 0);
            else
                y = stage.process_pentode_os(x, -x, 1.0, 0);
            logger.probe_line(y, true, 959, "");
        }
    }
    logger.displayPlot(this, 44100.0f, "Bode (frequency response)");
}
