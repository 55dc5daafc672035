// The circuit editors.
#include "product/panels/tweak/qvTweakEditors.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelCircuit/qelPowerSupply.h"
#include "primitives/qelCircuit/qelSignalIO.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelModeling/qelTransformer.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelStatic/qelStatic.h"
#include "primitives/qelTube/qelTubeSet.h"
#include "product/panels/tweak/qvTweakSlider.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cmath>

// Loads first and binds second, so the record and the slider agree before the user touches
// anything. Because the clamped value is written back, opening an editor can change a record: a
// band frequency of 5 Hz bound to a slider that starts at 20 Hz becomes 20 Hz.
void qvBindSlider(qelSlider* slider, float32le& field)
{
    if (slider == nullptr) return;
    // Detached while the new value is loaded, so that loading one record cannot write into the
    // field of a record bound earlier. setStruct is called repeatedly on the same sliders, which
    // makes this the normal case.
    slider->boundFloat32le = nullptr;
    slider->setValue(field.raw());
    slider->boundFloat32le = &field;
    // Done by hand because the slider was unbound during setValue; without it an out-of-range
    // field would keep its old number while the slider shows the limit.
    field = slider->getValue();
}

// Runs after the controls exist: SetSizeHints fits the dialog to its sizer and makes that the
// minimum size, and centring needs the final size.
bool qvFinishTweakEditor(wxDialog* dialog)
{
    if (dialog->GetSizer() != nullptr) dialog->GetSizer()->SetSizeHints(dialog);
    dialog->Centre(wxBOTH);
    return true;
}

namespace {

// The English text doubles as the translation key, and wxWidgets returns it unchanged when no
// catalogue holds it.
wxStaticText* staticText(wxWindow* parent, const char* text)
{
    return new wxStaticText(parent, wxID_STATIC, wxGetTranslation(text));
}

// "Done" (or "Apply") as the default button.
wxButton* defaultButton(wxWindow* parent, int id, const char* label)
{
    auto* button = new wxButton(parent, id, wxGetTranslation(label));
    button->SetDefault();
    return button;
}

// EndModal is valid only while a modal loop runs, so a dialog opened with Show is hidden instead.
// In that case the code is dropped and the dialog object lives on.
void endModal(wxDialog* dialog, int code)
{
    if (dialog->IsModal())
        dialog->EndModal(code);
    else
        dialog->Hide();
}

}  // namespace

// ---------------------------------------------------------------------------
// Input and output shaping.

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleSignalIO, wxDialog);

// The five tables share one index: 0 to 2 are the input bands, 3 to 5 the output bands. The ids
// follow no formula, so each control looks its own up here, both when it is created and when its
// event is bound.
const int TweakModuleSignalIO::kEnableIds[6] = {10034, 10003, 10008, 10016, 10021, 10028};
const int TweakModuleSignalIO::kTypeIds[6] = {10025, 10004, 10009, 10017, 10022, 10029};
const int TweakModuleSignalIO::kGainIds[6] = {10000, 10006, 10011, 10019, 10024, 10031};
const int TweakModuleSignalIO::kFrequencyIds[6] = {10128, 10005, 10010, 10018, 10023, 10030};
const int TweakModuleSignalIO::kQIds[6] = {10001, 10007, 10012, 10020, 10026, 10032};

// Runs from both constructors before any window exists. The null pointers let setStruct recognise
// an editor whose controls have not been created yet.
void TweakModuleSignalIO::Init()
{
    record = nullptr;
    block = nullptr;
    level = nullptr;
    for (int k = 0; k < 6; ++k) {
        enable[k] = nullptr;
        type[k] = nullptr;
        gain[k] = nullptr;
        frequency[k] = nullptr;
        q[k] = nullptr;
    }
}

void TweakModuleSignalIO::CreateControls()
{
    // The order is part of the data format: an entry's index plus one is the filter code in the
    // record, so "Eq" is 1 and "Band pass" is 7. Inserting or reordering entries would change the
    // meaning of stored records.
    static const char* const kTypes[] = {"Eq", "Low shelf", "High shelf", "Low pass", "High pass", "Notch", "Band pass"};
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* inColumn = new wxBoxSizer(wxVERTICAL);
    row->Add(inColumn, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* inBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation("Input shaping")), wxVERTICAL);
    inColumn->Add(inBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    row->Add(staticText(this, "->"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* outColumn = new wxBoxSizer(wxVERTICAL);
    row->Add(outColumn, 0, wxALIGN_CENTER_VERTICAL, 0);
    auto* outBox =
        new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation("Output shaping")), wxVERTICAL);
    outColumn->Add(outBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* levelLine = new wxBoxSizer(wxHORIZONTAL);
    inBox->Add(levelLine, 0, wxEXPAND, 0);
    auto* inPicture = new qelStaticBitmap(this, 10037, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
    inPicture->setHSLModifiers("");
    inPicture->setBitmapFile("skins/tweak_input.png");
    levelLine->Add(inPicture, 0, wxALIGN_BOTTOM, 0);
    level = qvMakeSlider(this, {kIdLevel, "Nominal input level", 150, 16, 0.01f, 10.0f, 7.0f, 1, "%.03f Volt",
                                nullptr, 0.0f});
    levelLine->Add(level, 0, wxALIGN_BOTTOM | wxLEFT | wxRIGHT, 5);
    // The level has a handler of its own because no other control depends on it; the band sliders
    // go through a full reload.
    qvBindScrolls(this, &TweakModuleSignalIO::OnLevelScroll, kIdLevel);

    auto* outPicture = new qelStaticBitmap(this, 10013, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
    outPicture->setHSLModifiers("");
    outPicture->setBitmapFile("skins/tweak_output.png");
    outBox->Add(outPicture, 0, 0, 0);

    wxArrayString items;
    for (const char* t : kTypes) items.Add(wxGetTranslation(t));
    // One loop builds both columns: k below 3 goes to the input box, the rest to the output box.
    // setStruct and the handlers split the index in the same way, so the three must change
    // together.
    for (int k = 0; k < 6; ++k) {
        auto* band = new wxBoxSizer(wxVERTICAL);
        (k < 3 ? inBox : outBox)->Add(band, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        enable[k] = new wxCheckBox(this, kEnableIds[k], wxGetTranslation("Enable"));
        band->Add(enable[k], 0, wxALL, 5);
        type[k] = new wxChoice(this, kTypeIds[k], wxDefaultPosition, wxSize(200, -1), items);
        band->Add(type[k], 0, wxALL, 5);
        gain[k] = qvMakeSlider(this, {kGainIds[k], "Band gain", 200, 24, -32.0f, 32.0f, -1.0f, 0, "%.02f dB",
                                      nullptr, 0.0f});
        frequency[k] = qvMakeSlider(this, {kFrequencyIds[k], "Frequency", 200, 16, 20.0f, 20000.0f, 5.0f, 1,
                                           "%.02f Hz", nullptr, 1.0f});
        q[k] = qvMakeSlider(this, {kQIds[k], "Q (bandwidth)", 200, 16, 0.1f, 10.0f, 4.0f, 1, "%.02f", nullptr, 0.7f});
        // The three sliders of a band share one handler, which does not need to know which of them
        // moved because it reloads all the bands.
        for (qelSlider* s : {gain[k], frequency[k], q[k]}) {
            band->Add(s, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 5);
            qvBindScrolls(this, &TweakModuleSignalIO::OnSlider, s->GetId());
        }
        Bind(wxEVT_CHECKBOX, &TweakModuleSignalIO::OnCheckboxes, this, kEnableIds[k]);
        Bind(wxEVT_CHOICE, &TweakModuleSignalIO::OnChoices, this, kTypeIds[k]);
    }
    top->Add(defaultButton(this, kIdDone, "Done"), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    Bind(wxEVT_BUTTON, &TweakModuleSignalIO::OnDone, this, kIdDone);
    Bind(wxEVT_CLOSE_WINDOW, &TweakModuleSignalIO::OnCloseWindow, this);
}

// Serves both as the opener's entry point and as the refresh after an edit, when the handlers pass
// the stored pointers back in. A null record leaves the controls as they are and the block
// untouched.
void TweakModuleSignalIO::setStruct(SIGNALIO_SET* set, Zed_qelcSignalIO* live)
{
    record = set;
    block = live;
    if (record == nullptr || level == nullptr) return;
    for (int k = 0; k < 6; ++k) {
        GENFILTER_SET& f = k < 3 ? record->inputShaping[k] : record->outputShaping[k - 3];
        // Just the exact true value counts as on; the raw stored value is compared, so any other
        // content shows the band as disabled.
        const bool on = (k < 3 ? record->inputShapingOn[k] : record->outputShapingOn[k - 3]).raw() == boolxe::kTrue;
        enable[k]->SetValue(on);
        const int code = f.type;
        // Codes 1 to 7 map to entries 0 to 6, for example 4 to "Low pass" at index 3. Any other
        // code has no entry and leaves the list without a selection.
        type[k]->SetSelection(code >= 1 && code <= 7 ? code - 1 : wxNOT_FOUND);
        // Disabled bands are bound too, so their values are clamped and ready when the band is
        // switched on.
        qvBindSlider(frequency[k], f.frequency);
        qvBindSlider(gain[k], f.bandGainDb);
        qvBindSlider(q[k], f.q);
        type[k]->Enable(on);
        frequency[k]->Enable(on);
        q[k]->Enable(on);
        // The band gain is adjustable for the peaking and shelving codes 1 to 3 and for codes 8
        // and 9, which the list does not offer. For a low pass, code 4, the gain slider is greyed
        // while frequency and Q stay usable.
        const bool hasGain = code == 1 || code == 2 || code == 3 || code == 8 || code == 9;
        gain[k]->Enable(on && hasGain);
    }
    qvBindSlider(level, record->nominalInputLevel);
    // Comes last because the binding above may have changed fields: a Q of 20 is already back at
    // 10 when the block reads the record. It also means that opening the editor refreshes the live
    // block once.
    refreshBlock();
}

// Without a live block the editor still works on the record alone. The direct call below is for a
// guard that has no bound module and is not detached, where there is no GUI section to enter.
void TweakModuleSignalIO::refreshBlock()
{
    if (block == nullptr || record == nullptr) return;
    // The block's filters are redesigned while the audio thread may run them:
    // inside the module's GUI section the design never overlaps a processed block.
    if (guard.boundModule() != nullptr || guard.isDetached())
        guard.write([this] { block->refresh(record); });
    else
        block->refresh(record);
}

// The bound slider stores the level itself, so the block merely has to take over the record.
void TweakModuleSignalIO::OnLevelScroll(wxScrollEvent&) { refreshBlock(); }

// Reloads from the record that the slider has just written. The values come back unchanged, and
// the call ends by refreshing the live block.
void TweakModuleSignalIO::OnSlider(wxScrollEvent&) { setStruct(record, block); }

void TweakModuleSignalIO::OnCheckboxes(wxCommandEvent&)
{
    if (record == nullptr) return;
    // All six boxes are copied, whichever was clicked, since one handler serves them all. The
    // unclicked ones already match the record because setStruct loaded them from it.
    for (int k = 0; k < 6; ++k) (k < 3 ? record->inputShapingOn[k] : record->outputShapingOn[k - 3]) = enable[k]->GetValue();
    // The reload greys or enables the band's other controls to match its new state before the
    // block is refreshed.
    setStruct(record, block);
}

void TweakModuleSignalIO::OnChoices(wxCommandEvent&)
{
    if (record == nullptr) return;
    for (int k = 0; k < 6; ++k) {
        GENFILTER_SET& f = k < 3 ? record->inputShaping[k] : record->outputShaping[k - 3];
        // The inverse of the mapping in setStruct: index 3 becomes code 4. wxNOT_FOUND is -1, so a
        // list without a selection stores 0, which the reload again shows as no selection.
        f.type = type[k]->GetSelection() + 1;
    }
    setStruct(record, block);
}

// Nothing is left to store here, since each edit reached the record when it was made.
void TweakModuleSignalIO::OnDone(wxCommandEvent&) { endModal(this, 0); }

// Skipping hands the event on to wxDialog's own close handling. The edits stay in the record.
void TweakModuleSignalIO::OnCloseWindow(wxCloseEvent& event) { event.Skip(); }

// ---------------------------------------------------------------------------
// Negative feedback.

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleNFB, wxDialog);

void TweakModuleNFB::Init()
{
    value = nullptr;
    module = nullptr;
    slider = nullptr;
    inverted = nullptr;
}

void TweakModuleNFB::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* grid = new wxFlexGridSizer(3, 0, 0);
    top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // Makes a new control on each call, because a window can sit in a sizer just once. The blanks
    // fill the first of the three grid columns.
    auto blank = [this] { return staticText(this, " "); };

    grid->Add(blank(), 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(staticText(this, "Feedback"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The range starts at 0 because the slider holds the magnitude alone; the sign of the
    // coefficient lives in the "Inverted" box.
    slider = qvMakeSlider(this, {kIdSlider, "Coefficient", 175, 16, 0.0f, 10.0f, 5.0f, 1, "%.2f",
                                 "The coefficient is an adjustment in regard to the actual feedback according to "
                                 "specification.",
                                 1.0f});
    grid->Add(slider, 0, wxEXPAND | wxALL, 5);

    grid->Add(blank(), 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(staticText(this, "Inverted"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    inverted = new wxCheckBox(this, kIdInverted, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "check");
    inverted->SetToolTip(wxGetTranslation(
        "Checking this box actually invertes the phase of the feedback,\nmaking it \"positive\". In small amounts "
        "this will add pleasing distortion\nto the stage, but if going over a certain limit it will "
        "cause\nexcessive feedback noise!"));
    grid->Add(inverted, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    grid->Add(blank(), 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxStaticText* red = blank();
    red->SetForegroundColour(wxColour(150, 0, 0));
    grid->Add(red, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(defaultButton(this, kIdDone, "Done"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    qvBindScrolls(this, &TweakModuleNFB::OnScroll, kIdSlider);
    Bind(wxEVT_CHECKBOX, &TweakModuleNFB::OnCheckbox, this, kIdInverted);
    Bind(wxEVT_BUTTON, &TweakModuleNFB::OnDone, this, kIdDone);
    Bind(wxEVT_CLOSE_WINDOW, &TweakModuleNFB::OnCloseWindow, this);
}

// Splits the signed coefficient into magnitude and sign: -2.5 shows as 2.5 with the box ticked.
// store() joins them again, so both controls must be loaded together.
void TweakModuleNFB::setStruct(float32le* v, Zed_miscCoreAccess* core)
{
    value = v;
    module = core;
    if (value == nullptr || slider == nullptr) return;
    // The slider shows the magnitude unbound: opening never writes the record.
    slider->boundFloat32le = nullptr;
    // A magnitude above 10 is shown as 10 while the record keeps its own value until store() runs.
    slider->setValue(std::fabs(value->raw()));
    inverted->SetValue(value->getNative() < 0.0f);
}

// Writes the pair as one signed number, since neither control alone knows the full value. With the
// box ticked, 2.5 is stored as -2.5.
void TweakModuleNFB::store()
{
    if (value == nullptr) return;
    // Zero is written without a sign, which avoids a negative zero. The tick is therefore not
    // remembered at zero: on the next opening the box is clear.
    const float v = slider->getValue();
    *value = v == 0.0f ? 0.0f : (inverted->GetValue() ? -v : v);
}

void TweakModuleNFB::OnScroll(wxScrollEvent&) { store(); }

void TweakModuleNFB::OnCheckbox(wxCommandEvent&) { store(); }

void TweakModuleNFB::OnDone(wxCommandEvent&)
{
    // Stores even if nothing was moved, so a coefficient of -12 leaves as -10 after a plain click
    // on "Done".
    store();
    endModal(this, 1);
}

void TweakModuleNFB::OnCloseWindow(wxCloseEvent& event) { event.Skip(); }

// ---------------------------------------------------------------------------
// Transformer.

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleTransformer, wxDialog);

void TweakModuleTransformer::Init()
{
    record = nullptr;
    for (qelSlider*& s : sliders) s = nullptr;
}

void TweakModuleTransformer::CreateControls()
{
    // The slot order is matching, primary, secondary, direct, leakage. setStruct and sayMatching
    // use these positions as fixed indices, whereas the control ids run in a different order.
    static const qvSliderSpec kSpecs[5] = {
        {kIdMatching, "Matching", 175, 16, 0.01f, 1.0f, -1.0f, 1, "%.2f",
         "Select a \"dimension\" to match this particular amp."},
        {kIdPrimary, "Primary High Pass", 175, 16, 5.0f, 100.0f, 3.0f, 1, "%.2f",
         "The primary winding of the transformer will yield this high pass response."},
        {kIdSecondary, "Secondary Low Pass", 175, 16, 3000.0f, 30000.0f, 3.0f, 1, "%.2f",
         "The Secondary winding of the transformer will yield this low pass response."},
        {kIdDirect, "Direct Contribution", 175, 16, 0.001f, 0.25f, 6.0f, 1, "%.3f",
         "The direct amount of magnetic flux, not going through the core."},
        {kIdLeakage, "Flux leakage", 175, 16, 0.0001f, 0.1f, 8.0f, 1, "%.5f",
         "A smaller leakage yields a fuller but more saturated sound."},
    };
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    for (int k = 0; k < 5; ++k) {
        grid->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        sliders[k] = qvMakeSlider(this, kSpecs[k]);
        grid->Add(sliders[k], 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }
    grid->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->AddSpacer(0);
    grid->Add(staticText(this, " "), 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(defaultButton(this, kIdDone, "Done"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Only the matching slider needs a handler, for the word in its text. The other four write
    // their fields through the binding and nothing else depends on them.
    qvBindScrolls(this, &TweakModuleTransformer::OnMatchingScroll, kIdMatching);
    Bind(wxEVT_BUTTON, &TweakModuleTransformer::OnDone, this, kIdDone);
    Bind(wxEVT_CLOSE_WINDOW, &TweakModuleTransformer::OnCloseWindow, this);
}

// Fills in missing values before the sliders are bound. The order matters: binding clamps, so a
// leakage of 0 would turn into the slider minimum 0.0001 and no longer be recognised as unset. The
// defaults are written into the record.
void TweakModuleTransformer::setStruct(TRANSFORMER_SET* set)
{
    record = set;
    if (record == nullptr || sliders[0] == nullptr) return;
    if (record->fluxLeakage.raw() == 0.0f) record->fluxLeakage = 0.0003f;
    // Written as a negated comparison so that zero, negative numbers and NaN all count as no
    // coefficient.
    if (!(record->matching.getNative() > 0.0f)) {
        // The template number n gives the same core as the coefficient ln(n / 3) / 6 + 0.5.
        const int n = record->transformerTemplate;
        // Template 0 has no logarithm and takes the middle value 0.5, the same as template 3,
        // where ln(1) is 0. Template 1 gives ln(1/3) / 6 + 0.5, about 0.317, which reads "Crunch";
        // template 12 gives about 0.731, "Solid".
        const double m = n == 0 ? 0.5 : std::log(static_cast<double>(n) / 3.0) / 6.0 + 0.5;
        record->matching = static_cast<float>(m);
    }
    qvBindSlider(sliders[1], record->primaryHighPass);
    qvBindSlider(sliders[2], record->secondaryLowPass);
    qvBindSlider(sliders[3], record->directContribution);
    qvBindSlider(sliders[0], record->matching);
    qvBindSlider(sliders[4], record->fluxLeakage);
    // Needs the matching slider to hold its final value, because the word is chosen from the
    // slider and not from the record.
    sayMatching();
}

// The first limit above the value decides, so 0.5 gives "Matched" and exactly 0.25 already gives
// "Crunch". The comparison is made in double: the float nearest 0.35 lies slightly below it and
// still gives "Crunch". From 0.85 upwards the last word applies.
const char* TweakModuleTransformer::matchingWord(float value)
{
    const double v = value;
    if (v < 0.15) return "Dropout";
    if (v < 0.25) return "Breakup";
    if (v < 0.35) return "Crunch";
    if (v < 0.45) return "Undermatched";
    if (v < 0.55) return "Matched";
    if (v < 0.7) return "Overmatched";
    if (v < 0.85) return "Solid";
    return "Transparent";
}

void TweakModuleTransformer::sayMatching()
{
    if (sliders[0] == nullptr) return;
    // The word becomes part of the printf format, so 0.5 is shown as "(Matched) 0.50". A word must
    // therefore not contain a percent sign. The format has to be rebuilt whenever the value moves.
    sliders[0]->setValuePrintf(wxString("(") + matchingWord(sliders[0]->getValue()) + ") %0.2f");
    sliders[0]->refreshControl(false);
    // Paints at once, so the word keeps up with the thumb during a drag.
    sliders[0]->Update();
}

void TweakModuleTransformer::OnMatchingScroll(wxScrollEvent&) { sayMatching(); }

void TweakModuleTransformer::OnDone(wxCommandEvent&) { endModal(this, 0); }

void TweakModuleTransformer::OnCloseWindow(wxCloseEvent& event) { event.Skip(); }

// ---------------------------------------------------------------------------
// Power supply.

wxIMPLEMENT_DYNAMIC_CLASS(TweakModulePowerSupply, wxDialog);

void TweakModulePowerSupply::Init()
{
    record = nullptr;
    choice = nullptr;
    for (qelSlider*& s : sliders) s = nullptr;
}

void TweakModulePowerSupply::CreateControls()
{
    // The index of an entry is the template number that is stored in the record and passed to
    // loadTemplate, so the order must stay.
    static const char* const kTemplates[] = {"Ideal power supply", "Tube sagging", "Tube stiff",
                                             "Diode sagging",      "Diode stiff",  "Transparent"};
    // The drain minimum is the "Transparent" template's own drain, so choosing it keeps its value.
    static const qvSliderSpec kSpecs[4] = {
        {kIdDrain, "Time constant", 175, 16, 0.001f, 0.5f, 5.0f, 1, "%.4f",
         "This controls how much the amp is draining the powersupply\nof stored charge. (Think of it as the "
         "\"size\" of the amp compared to the \"size\" of the powersupply.)\n"},
        {kIdCharge, "Time constant", 175, 16, 0.00005f, 0.0008f, 5.0f, 1, "%.6f",
         "This controls of quickly the powersupply replenishes its charge.\nIt effectively controls the \"speed\" "
         "response of the power supply."},
        {kIdCapacitor, "Capacitor size", 175, 16, 1.0f, 30.0f, 3.0f, 1, "%.2f uF",
         "Power supply filter tap capacitor. The larger the capacitors,\nthe more stable and slower the power is "
         "distributed to the preamp."},
        {kIdInfluence, "Amount", 175, 16, 0.0f, 1.0f, 2.0f, 1, "%.2f ",
         "This will define how much the system is affected by a voltage drop."},
    };
    // The captions, kSpecs and the sliders array share one index: drain, charge speed, capacitor,
    // influence.
    static const char* const kRows[4] = {"Drain", "Charge speed", "Filter tap", "Influence"};
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    const int captionFlags = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL;
    grid->Add(staticText(this, "Template"), 0, captionFlags, 5);
    wxArrayString items;
    for (const char* t : kTemplates) items.Add(wxGetTranslation(t));
    choice = new wxChoice(this, kIdTemplate, wxDefaultPosition, wxDefaultSize, items);
    choice->SetToolTip(wxGetTranslation("Load a template for the settings below."));
    grid->Add(choice, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    for (int k = 0; k < 4; ++k) {
        // An empty row of two cells sets the influence apart from the three component values. Both
        // cells are needed to keep the two-column grid aligned.
        if (k == 3) {
            grid->Add(5, 10, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 0);
            grid->Add(5, 10, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 0);
        }
        grid->Add(staticText(this, kRows[k]), 0, captionFlags, 5);
        sliders[k] = qvMakeSlider(this, kSpecs[k]);
        grid->Add(sliders[k], 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }
    grid->Add(staticText(this, " "), 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(defaultButton(this, kIdApply, "Apply"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    Bind(wxEVT_CHOICE, &TweakModulePowerSupply::OnTemplate, this, kIdTemplate);
    Bind(wxEVT_BUTTON, &TweakModulePowerSupply::OnApply, this, kIdApply);
    Bind(wxEVT_CLOSE_WINDOW, &TweakModulePowerSupply::OnCloseWindow, this);
}

// Called by the opener and again after a template was loaded. Like the transformer editor it
// repairs unset fields before binding, and those repairs go into the record.
void TweakModulePowerSupply::setStruct(RECTIFIER_SET* set)
{
    record = set;
    if (record == nullptr || choice == nullptr) return;
    // Without this the slider would clamp an unset size of 0 to its minimum of 1 uF; this way it
    // starts at 15 uF.
    if (record->capacitorSize.getNative() < 1.0f) record->capacitorSize = 15.0f;
    const int number = record->supplyTemplate;
    // A number outside the list is shown as no selection, and the record keeps it.
    choice->SetSelection(number >= 0 && number < static_cast<int>(choice->GetCount()) ? number : wxNOT_FOUND);
    // Template 0, the ideal supply, greys all four sliders. They are still bound, so their fields
    // are clamped as well.
    const bool active = number != 0;
    sliders[1]->Enable(active);
    qvBindSlider(sliders[1], record->chargeSpeed);
    sliders[0]->Enable(active);
    qvBindSlider(sliders[0], record->drainAmount);
    sliders[2]->Enable(active);
    qvBindSlider(sliders[2], record->capacitorSize);
    // The flag tells an influence that was never set from one set to 0. The first opening stores
    // 0.25 and raises the flag; after that a stored 0 is kept.
    if (record->influenceValid != boolxe::kTrue) {
        record->influenceValid = boolxe::kTrue;
        record->influence = 0.25f;
    }
    sliders[3]->Enable(active);
    qvBindSlider(sliders[3], record->influence);
}

void TweakModulePowerSupply::OnTemplate(wxCommandEvent&)
{
    if (record == nullptr) return;
    const int number = choice->GetSelection();
    if (number == wxNOT_FOUND) return;
    qelcPowerSupply<float>::loadTemplate(number, *record);
    // Brings the loaded values to the sliders, which clamp them, and sets which are enabled.
    // SetSelection sends no choice event, so this does not call the handler again.
    setStruct(record);
}

// The code 1 reports "Apply" to a caller of ShowModal. The record was edited while the sliders
// moved, so leaving by the close box keeps the changes too.
void TweakModulePowerSupply::OnApply(wxCommandEvent&) { endModal(this, 1); }

void TweakModulePowerSupply::OnCloseWindow(wxCloseEvent& event) { event.Skip(); }

// ---------------------------------------------------------------------------
// Tone stack.

wxIMPLEMENT_DYNAMIC_CLASS(qvTonestackEditor, wxDialog);

void qvTonestackEditor::Init()
{
    caption = nullptr;
    choice = nullptr;
}

void qvTonestackEditor::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* grid = new wxFlexGridSizer(2, 2, 0, 0);
    top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    caption = staticText(this, "Tonestack");
    grid->Add(caption, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // As wide as its longest name once filled.
    choice = new wxChoice(this, kIdChoice);
    choice->SetToolTip(wxGetTranslation(
        "A \"tonestack\" is a set of tone controls, usually bass, mid and treble.\nMany amp manufacturers use a "
        "standard set of controls with the\nsame behaviour. Each set has a unique tone, and adds to the \noverall "
        "tone of the amp."));
    grid->Add(choice, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(defaultButton(this, kIdDone, "Done"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    Bind(wxEVT_BUTTON, &qvTonestackEditor::OnDone, this, kIdDone);
    Bind(wxEVT_CLOSE_WINDOW, &qvTonestackEditor::OnCloseWindow, this);
}

// The list is filled here and not in CreateControls because the selected entry depends on the
// bound record. Each entry carries its tone-stack id as client data, since a row number need not
// equal the id.
void qvTonestackEditor::onBound()
{
    if (choice == nullptr || getRecord() == nullptr) return;
    // Binding again would otherwise append the whole list a second time.
    choice->Clear();
    const int id = getRecord()->tonestackId;
    for (int row = 0; row < getTonestackNumber(); ++row) {
        const TONESTACK_ID_NAME& entry = g_tonestack_id_name[row];
        // The id itself is packed into the pointer value. No object stands behind it, so nothing
        // has to be freed and it must never be dereferenced.
        const int index = choice->Append(wxString::FromUTF8(entry.name),
                                         reinterpret_cast<void*>(static_cast<intptr_t>(entry.id)));
        // An id that is not in the table selects nothing, which assimilateStruct later stores as
        // 0.
        if (entry.id == id) choice->SetSelection(index);
    }
    // Create sized the dialog while the list was still empty. The cached best size has to go
    // first, or Fit would use the old width and cut long names.
    choice->InvalidateBestSize();
    if (GetSizer() != nullptr) {
        GetSizer()->Fit(this);
        GetSizer()->SetSizeHints(this);
    }
}

// The only place where this editor writes its record: moving through the list changes nothing
// until "Done" or the close box calls it. Without a record there is nothing to store and it still
// reports success.
bool qvTonestackEditor::assimilateStruct()
{
    if (getRecord() == nullptr) return true;
    // No selection stores 0 without asking the list for the data of no item.
    const int selection = choice->GetSelection();
    const int id = selection == wxNOT_FOUND
                       ? 0
                       : static_cast<int>(reinterpret_cast<intptr_t>(choice->GetClientData(static_cast<unsigned>(selection))));
    getRecord()->tonestackId = id;
    return true;
}

void qvTonestackEditor::OnDone(wxCommandEvent&)
{
    assimilateStruct();
    endModal(this, 0);
}

void qvTonestackEditor::OnCloseWindow(wxCloseEvent& event)
{
    // The close box commits the choice and leaves the editor open.
    assimilateStruct();
    // A forced close cannot be refused, so that event is passed on to wxDialog.
    if (!event.CanVeto()) event.Skip();
}

// ---------------------------------------------------------------------------
// Tube internals.

wxIMPLEMENT_DYNAMIC_CLASS(Tubeinternalproperties, wxDialog);

void Tubeinternalproperties::Init()
{
    record = nullptr;
    for (qelSlider*& s : sliders) s = nullptr;
}

void Tubeinternalproperties::CreateControls()
{
    // KG1 starts at 250 so that every tube template (the lowest holds 290.9) lies inside the range.
    static const qvSliderSpec kSpecs[6] = {
        {10000, "MU", 200, 24, 2.0f, 150.0f, 1.0f, 0, "%.02f"},
        {10002, "EX", 200, 24, 1.0f, 3.0f, 3.0f, 0, "%.05f"},
        {10001, "KG1", 200, 24, 250.0f, 3000.0f, 3.0f, 0, "%.02f"},
        {10003, "KP", 200, 24, 20.0f, 3000.0f, 5.0f, 0, "%.02f"},
        {10004, "KVB", 200, 24, 10.0f, 2000.0f, 3.0f, 0, "%.02f"},
        {kIdCapacitance, "Grid-Plate capacitance", 200, 24, 0.1f, 10.0f, 4.0f, 0, "%.02f pFarad"},
    };
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    for (int k = 0; k < 6; ++k) {
        sliders[k] = qvMakeSlider(this, kSpecs[k]);
        top->Add(sliders[k], 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM, 5);
    }
    top->Add(new wxButton(this, kIdDone, wxGetTranslation("Done")), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    qvBindScrolls(this, &Tubeinternalproperties::OnCapacitance, kIdCapacitance);
    Bind(wxEVT_BUTTON, &Tubeinternalproperties::OnDone, this, kIdDone);
    Bind(wxEVT_CLOSE_WINDOW, &Tubeinternalproperties::OnCloseWindow, this);
}

// The first five fields are bound directly. The capacitance is kept in farads but shown in
// picofarads, so it stays unbound and OnCapacitance converts it on the way back.
void Tubeinternalproperties::setStruct(TUBE_SET* set)
{
    record = set;
    if (record == nullptr || sliders[0] == nullptr) return;
    qvBindSlider(sliders[0], record->mu);
    qvBindSlider(sliders[1], record->ex);
    qvBindSlider(sliders[2], record->kg1);
    qvBindSlider(sliders[3], record->kp);
    qvBindSlider(sliders[4], record->kvb);
    sliders[5]->boundFloat32le = nullptr;
    // A stored 1.6e-12 is shown as 1.6. A value beyond the 0.1 to 10 range is clamped on the
    // slider alone; the record changes when the slider is moved.
    sliders[5]->setValue(record->gridPlateCapacitance.getNative() / 1e-12f);
}

void Tubeinternalproperties::OnCapacitance(wxScrollEvent&)
{
    // The product is formed in double and rounded once to float: 2.5 on the slider is stored as
    // 2.5e-12.
    if (record != nullptr) record->gridPlateCapacitance = static_cast<float>(static_cast<double>(sliders[5]->getValue()) * 1e-12);
}

void Tubeinternalproperties::OnDone(wxCommandEvent&) { endModal(this, 0); }

// Ends the dialog exactly as "Done" does, without passing the event on.
void Tubeinternalproperties::OnCloseWindow(wxCloseEvent&) { endModal(this, 0); }
