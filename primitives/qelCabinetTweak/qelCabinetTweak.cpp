/*
 * Opens one of three small modal editors on a borrowed record and converts between stored units
 * and what the controls show. qelOpenCabinetTweak picks the dialog by kind, setStruct loads the
 * controls, showBound ties the dialog to the module's guard and runs the modal loop, and the
 * leaving handlers copy the controls back through store. The controls must exist before setStruct
 * runs, which holds because the constructors used here build them. Closing the size editor from
 * its frame drops the edits, while the speaker and microphone editors write theirs back on that
 * way out too.
 */
#include "primitives/qelCabinetTweak/qelCabinetTweak.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelSlider/qelSlider.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <functional>

namespace {

// One stored cabinet unit is 39.0625 inches (2.56, not 2.54).
const double kCabinetInchesPerUnit = 100.0 / 2.56;
// One stored distance unit is a fifth of an inch.
const double kMikeInchesPerUnit = 100.0 / 20.0;

// Two-step creation shared by the three editors.
template <class D>
bool createEditor(D* dialog, wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                  const wxSize& size, long style)
{
    // Keeps command events of the controls from travelling on to the parent window.
    dialog->SetExtraStyle(dialog->GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    // The qualified name reaches the base class version. D has a Create of its own, which hides
    // this one and is itself the caller of createEditor.
    dialog->wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    dialog->CreateControls();
    // Fits the dialog to its controls and makes that its minimum size, so the size passed in does
    // not last. Centring follows because it needs the final size.
    if (dialog->GetSizer()) dialog->GetSizer()->SetSizeHints(dialog);
    dialog->Centre(wxBOTH);
    return true;
}

// Ends the modal loop, or hides a dialog that was shown without one.
void finish(wxDialog* dialog, int code)
{
    // EndModal is only valid inside a running modal loop, so a dialog shown without one is hidden
    // instead.
    if (dialog->IsModal())
        dialog->EndModal(code);
    else
        dialog->Hide();
}

// Translates the text itself, so callers pass the untranslated string.
wxStaticText* rightLabel(wxWindow* parent, const char* text)
{
    return new wxStaticText(parent, wxID_STATIC, wxGetTranslation(text), wxDefaultPosition, wxDefaultSize,
                            wxALIGN_RIGHT);
}

// The position in this table is the stored speakerType: 0 is "None", 8 the last entry. Reordering
// or inserting rows would change the meaning of existing records.
const char* const kSpeakerTypes[] = {
    "None",
    "Red Tinker 12\"",
    "Tinker Light 12\"",
    "Jensn P12R Vintage 12\"",
    "Heavenly Green 12\"",
    "Heavenly Vintage 12\"",
    "Heavenly Blue 12\"",
    "Jensn C15N Vintage 15\"",
    "Jensn Mod10-35 10\"",
};
const int kSpeakerTypeCount = sizeof kSpeakerTypes / sizeof kSpeakerTypes[0];

// Pairs a list row's text with the number that goes into the record.
struct SpeakerCount {
    const char* text;
    int count;
};
// The record holds the number of speakers, not the row: row 2 stores 4. The loops and range checks
// on this table use a literal 3, so a new row needs those changed too.
const SpeakerCount kSpeakerCounts[] = {{"1 speaker", 1}, {"2 speakers", 2}, {"4 speakers", 4}};

// Row 0 means no microphone and is not a model, so model numbers run one behind the rows: row 1,
// "SX57", is model 0 and row 20 is model 19. The order is therefore part of the stored format.
const char* const kMicrophones[] = {
    "None",
    "SX57",
    "MDX421 U",
    "MDX441 Normal",
    "MDX441 6dB Bass cut",
    "MDX441 9dB Bass cut",
    "MDX441 12dB Bass cut",
    "MDX441 18dB Bass cut",
    "UX87 Omni",
    "UX87 Cardioid",
    "UX87 Figure 8",
    "UX87 Omni Bass cut",
    "UX87 Cardioid Bass cut",
    "UX87 Figure 8 Bass cut",
    "KMX84",
    "X414 Omni",
    "X414 Cardioid",
    "X414 Omni 75 Hz cut",
    "X414 Cardioid 75 Hz cut",
    "X414 Omni 150 Hz cut",
    "X414 Cardioid 150 Hz cut",
};
const int kMicrophoneCount = sizeof kMicrophones / sizeof kMicrophones[0];

}  // namespace

namespace {

// Shows an editor bound to the module's dialog guard.
template <class D>
qelCabinetTweakOutcome showBound(D& dialog, Zed_miscCoreAccess* module)
{
    // Binding comes before the modal loop because the handlers that run inside it write through
    // the guard. The dialog's return code is ignored; the guard alone decides the outcome.
    dialog.guard.bind(module);
    dialog.guard.showModal();
    return dialog.guard.isDetached() ? qelCabinetTweakOutcome::ModuleRemoved : qelCabinetTweakOutcome::Closed;
}

// A record change, through the guard while the editor is bound to a module.
void store(qelModuleDialogGuard& guard, const std::function<void()>& change)
{
    // The direct path is for an editor opened without a module. Testing isDetached as well keeps
    // an editor whose module has gone from taking that path and touching the record directly.
    if (guard.boundModule() == nullptr && !guard.isDetached())
        change();
    else
        guard.write(change);
}

}  // namespace

// The kind alone decides what the untyped record pointers are cast to, so the caller must pair
// them correctly. Each dialog lives on the stack and is gone when its case returns.
qelCabinetTweakOutcome qelOpenCabinetTweak(wxWindow* parent, Zed_miscCoreAccess* module, const qelTweakEntry& entry)
{
    if (entry.record == nullptr) return qelCabinetTweakOutcome::NotShown;
    switch (entry.kind) {
    case QEL_TWEAK_CABINETBOX: {
        TweakModuleCabinetBox dialog(parent, wxID_ANY, wxGetTranslation("Cabinet size"));
        dialog.setStruct(static_cast<CABINETBOX_SET*>(entry.record));
        return showBound(dialog, module);
    }
    case QEL_TWEAK_SPEAKERS: {
        // The speaker editor changes two records, so it needs the second one as well.
        if (entry.block == nullptr) return qelCabinetTweakOutcome::NotShown;
        TweakModuleSpeakers dialog(parent, wxID_ANY, wxGetTranslation("Speakers"));
        dialog.setStruct(static_cast<CABINETBOX_SET*>(entry.record), static_cast<SPEAKER_MODEL_SET*>(entry.block));
        return showBound(dialog, module);
    }
    case QEL_TWEAK_MIKING: {
        TweakModuleMiking dialog(parent, wxID_ANY, wxGetTranslation("Microphone"));
        dialog.setStruct(static_cast<MIKING_SET*>(entry.record));
        return showBound(dialog, module);
    }
    default:
        return qelCabinetTweakOutcome::NotShown;
    }
}

// ---------------------------------------------------------------------------
// Cabinet size

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleCabinetBox, wxDialog);

// The three scroll handlers have empty bodies; slider positions are read when Done is pressed.
wxBEGIN_EVENT_TABLE(TweakModuleCabinetBox, wxDialog)
    EVT_CLOSE(TweakModuleCabinetBox::OnCloseWindow)
    EVT_COMMAND_SCROLL(TweakModuleCabinetBox::ID_WIDTH, TweakModuleCabinetBox::OnQelslider1Scroll)
    EVT_COMMAND_SCROLL(TweakModuleCabinetBox::ID_HEIGHT, TweakModuleCabinetBox::OnQelsliderScroll)
    EVT_COMMAND_SCROLL(TweakModuleCabinetBox::ID_DEPTH, TweakModuleCabinetBox::OnQelslider2Scroll)
    EVT_BUTTON(TweakModuleCabinetBox::ID_DONE, TweakModuleCabinetBox::OnSDoneClick)
wxEND_EVENT_TABLE()

TweakModuleCabinetBox::TweakModuleCabinetBox() = default;

// Member initialisers, the guard's included, have run before this body, so Create may rely on
// them.
TweakModuleCabinetBox::TweakModuleCabinetBox(wxWindow* parent, wxWindowID id, const wxString& caption,
                                             const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool TweakModuleCabinetBox::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                   const wxSize& size, long style)
{
    // Cleared before createEditor, which fills these pointers through CreateControls; clearing
    // them afterwards would lose the sliders.
    widthSlider = heightSlider = depthSlider = nullptr;
    return createEditor(this, parent, id, caption, pos, size, style);
}

void TweakModuleCabinetBox::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    // The limits are inches. The largest width, 40, is stored as 40 / 39.0625 = 1.024.
    widthSlider = qelCreateDialogSlider(this, ID_WIDTH, 200, "Width", 8, 40, 1, "%.2f\"");
    heightSlider = qelCreateDialogSlider(this, ID_HEIGHT, 200, "Height", 8, 40, 1, "%.2f\"");
    depthSlider = qelCreateDialogSlider(this, ID_DEPTH, 200, "Depth", 4, 20, 1, "%.2f\"");
    for (qelSlider* slider : {widthSlider, heightSlider, depthSlider})
        column->Add(slider, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* done = new wxButton(this, ID_DONE, wxGetTranslation("Done"));
    done->SetDefault();
    column->Add(done, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

// A null record leaves the controls as they are, and OnSDoneClick then writes nothing.
void TweakModuleCabinetBox::setStruct(CABINETBOX_SET* r)
{
    QSCOPE("setStruct");
    record = r;
    if (record == nullptr) return;
    // Stored units to inches: 0.512 * 39.0625 = 20 inches.
    depth = static_cast<float>(record->depth.getNative() * kCabinetInchesPerUnit);
    height = static_cast<float>(record->height.getNative() * kCabinetInchesPerUnit);
    width = static_cast<float>(record->width.getNative() * kCabinetInchesPerUnit);
    QLOG(QLS_VERBOSE, "Cabinet before editing: D %.1f x H %.1f x W %.1f", depth, height, width);
    // Each slider clamps its size into range and writes it back into its bound float.
    widthSlider->boundFloat = &width;
    heightSlider->boundFloat = &height;
    depthSlider->boundFloat = &depth;
    // The bindings have to be in place by now, or the clamped sizes would not reach the three
    // floats.
    widthSlider->setValue(width);
    heightSlider->setValue(height);
    depthSlider->setValue(depth);
}

void TweakModuleCabinetBox::OnSDoneClick(wxCommandEvent&)
{
    QSCOPE("OnSDoneClick");
    if (record != nullptr) {
        // The inverse of the conversion in setStruct, taken from the sliders. A size that was out
        // of range on opening is stored clamped: a width of 1.536 (60 inches) shows as 40 and goes
        // back as 1.024.
        store(guard, [this] {
            record->depth = static_cast<float>(depthSlider->getValue() / kCabinetInchesPerUnit);
            record->width = static_cast<float>(widthSlider->getValue() / kCabinetInchesPerUnit);
            record->height = static_cast<float>(heightSlider->getValue() / kCabinetInchesPerUnit);
        });
        // Logs the slider values, not the record's contents.
        QLOG(QLS_VERBOSE, "Cabinet after editing: D %.1f x H %.1f x W %.1f", depthSlider->getValue(),
             heightSlider->getValue(), widthSlider->getValue());
    }
    finish(this, 0);
}

void TweakModuleCabinetBox::OnCloseWindow(wxCloseEvent& event)
{
    QSCOPE("OnCloseWindow");
    // Skipping passes the event to the default handling, which closes the dialog. No write happens
    // on this path.
    event.Skip();
}

wxBitmap TweakModuleCabinetBox::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon TweakModuleCabinetBox::GetIconResource(const wxString&) { return wxNullIcon; }

// ---------------------------------------------------------------------------
// Speakers

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleSpeakers, wxDialog);

// The two lists need no handlers, since their selections are read on leaving.
wxBEGIN_EVENT_TABLE(TweakModuleSpeakers, wxDialog)
    EVT_CLOSE(TweakModuleSpeakers::OnCloseWindow)
    EVT_BUTTON(TweakModuleSpeakers::ID_DONE, TweakModuleSpeakers::OnSDoneClick)
wxEND_EVENT_TABLE()

TweakModuleSpeakers::TweakModuleSpeakers() = default;

TweakModuleSpeakers::TweakModuleSpeakers(wxWindow* parent, wxWindowID id, const wxString& caption,
                                         const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool TweakModuleSpeakers::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                 const wxSize& size, long style)
{
    // Must precede createEditor, which sets both pointers.
    typeList = countList = nullptr;
    return createEditor(this, parent, id, caption, pos, size, style);
}

void TweakModuleSpeakers::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // The grid has two columns, so items are added in pairs: label, then control.
    grid->Add(rightLabel(this, "Speaker type"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxArrayString types;
    // Filled in table order and without sorting, so that the row number can serve directly as
    // speakerType.
    for (const char* text : kSpeakerTypes) types.Add(text);
    typeList = new wxChoice(this, ID_TYPE, wxDefaultPosition, wxDefaultSize, types);
    grid->Add(typeList, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    grid->Add(rightLabel(this, "Speakers in cabinet"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    countList = new wxChoice(this, ID_COUNT, wxDefaultPosition, wxSize(128, -1));
    // Row i must match kSpeakerCounts[i], because loading and saving both go by row. The number
    // travels inside the client data pointer itself, so there is nothing to free.
    for (const SpeakerCount& c : kSpeakerCounts)
        countList->Append(c.text, reinterpret_cast<void*>(static_cast<intptr_t>(c.count)));
    grid->Add(countList, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // An empty cell under the labels, which puts the button in the control column.
    grid->Add(5, 5, 0, wxALL, 5);
    auto* done = new wxButton(this, ID_DONE, wxGetTranslation("Done"));
    done->SetDefault();
    grid->Add(done, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void TweakModuleSpeakers::setStruct(CABINETBOX_SET* c, SPEAKER_MODEL_SET* s)
{
    cabinet = c;
    speaker = s;
    if (cabinet != nullptr) {
        // A number not in the table, such as 3, matches no row and leaves the selection unchanged.
        for (int i = 0; i < 3; ++i)
            if (kSpeakerCounts[i].count == cabinet->speakers) countList->SetSelection(i);
    }
    // A type outside the list leaves it without a selection; leaving then keeps it.
    if (speaker != nullptr) {
        // With nine entries, 0 to 8 select a row and 9 or a negative type selects none.
        const int type = speaker->speakerType;
        typeList->SetSelection(type >= 0 && type < kSpeakerTypeCount ? type : wxNOT_FOUND);
    }
}

// Each record is optional and a list without a selection leaves its field alone. The result is
// true in every case.
bool TweakModuleSpeakers::assimilateStruct()
{
    const int count = countList->GetSelection();
    const int type = typeList->GetSelection();
    // The lambda refers to the locals above, so it is valid only until this method returns.
    store(guard, [&] {
        if (cabinet != nullptr && count >= 0 && count < 3) cabinet->speakers = kSpeakerCounts[count].count;
        if (speaker != nullptr && type != wxNOT_FOUND) speaker->speakerType = type;
    });
    return true;
}

void TweakModuleSpeakers::OnSDoneClick(wxCommandEvent&)
{
    assimilateStruct();
    finish(this, 0);
}

void TweakModuleSpeakers::OnCloseWindow(wxCloseEvent& event)
{
    // Writes before the event is passed on, while the dialog and its lists still exist.
    assimilateStruct();
    event.Skip();
}

wxBitmap TweakModuleSpeakers::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon TweakModuleSpeakers::GetIconResource(const wxString&) { return wxNullIcon; }

// ---------------------------------------------------------------------------
// Microphone

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleMiking, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleMiking, wxDialog)
    EVT_CLOSE(TweakModuleMiking::OnCloseWindow)
    EVT_BUTTON(TweakModuleMiking::ID_DONE, TweakModuleMiking::OnSDoneClick)
wxEND_EVENT_TABLE()

TweakModuleMiking::TweakModuleMiking() = default;

TweakModuleMiking::TweakModuleMiking(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                     const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool TweakModuleMiking::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                               const wxSize& size, long style)
{
    // Must precede createEditor, which sets the list and slider pointers.
    modelList = nullptr;
    distanceSlider = positionSlider = angleSlider = nullptr;
    return createEditor(this, parent, id, caption, pos, size, style);
}

void TweakModuleMiking::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* box = new wxStaticBox(this, wxID_ANY, wxGetTranslation("Microphone setup"));
    auto* boxSizer = new wxStaticBoxSizer(box, wxHORIZONTAL);
    column->Add(boxSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    boxSizer->Add(grid, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Adds one label and control pair to the two-column grid; the control has already been created
    // with the dialog as its parent.
    auto row = [this, grid](const char* text, wxWindow* control) {
        grid->Add(rightLabel(this, text), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        grid->Add(control, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    };
    wxArrayString models;
    // Unlike the speaker types, these names go through translation. Only the row number is used
    // later, so the language does not affect the record.
    for (const char* text : kMicrophones) models.Add(wxGetTranslation(text));
    modelList = new wxChoice(this, ID_MODEL, wxDefaultPosition, wxSize(128, -1), models);
    row("Microphone model", modelList);

    distanceSlider = qelCreateDialogSlider(this, ID_DISTANCE, 128, "Distance:", 0.05f, 25, 1, "%.02f\"", 3.0f);
    distanceSlider->SetToolTip(wxGetTranslation("The distance from speaker out to the mike."));
    row("Distance from speaker", distanceSlider);
    // Works in percent from cone to edge, while the record holds a fraction.
    positionSlider = qelCreateDialogSlider(this, ID_POSITION, 128, "Cone", 0, 100, 1, "Edge");
    positionSlider->SetToolTip(wxGetTranslation(
        "The mike position between the cone and speaker edge.\nWhen run in stereo, a second virtual mike is used "
        "for stereo effect."));
    row("Distance from cone", positionSlider);
    // The upper end lies just below a full turn, 2 pi or about 6.2832 radians.
    angleSlider = qelCreateDialogSlider(this, ID_ANGLE, 128, "Radians:", 0, 6.28f, 1, "%.02f radians");
    angleSlider->SetToolTip(
        wxGetTranslation("When run in stereo, this parameter represents the angle between two virtual mikes."));
    row("Angle", angleSlider);
    grid->Add(5, 5, 0, wxALL, 5);

    // Despite its label this button has the Done id, so pressing it also closes the dialog.
    auto* apply = new wxButton(this, ID_DONE, wxGetTranslation("Apply"));
    apply->SetDefault();
    column->Add(apply, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void TweakModuleMiking::setStruct(MIKING_SET* r)
{
    record = r;
    if (record == nullptr) return;
    // A model outside the list leaves it without a selection; leaving then keeps it.
    const int model = record->model;
    // The present flag wins over the model number: when it is 0, row 0 is shown whatever model is
    // stored. Otherwise model 19 selects row 20, and model 20 selects nothing.
    if (record->present == 0)
        modelList->SetSelection(0);
    else
        modelList->SetSelection(model >= 0 && model + 1 < kMicrophoneCount ? model + 1 : wxNOT_FOUND);
    // Raw values pass through the cleaning call before they are scaled and reach a slider. A
    // stored distance of 0.6 becomes 0.6 * 5 = 3 inches.
    distanceSlider->setValue(static_cast<float>(qelCleanFloatLogged(record->distance.raw()) * kMikeInchesPerUnit));
    positionSlider->setValue(qelCleanFloatLogged(record->position.raw()) * 100.0f);
    angleSlider->setValue(qelCleanFloatLogged(record->angle.raw()));
}

bool TweakModuleMiking::assimilateStruct()
{
    if (record == nullptr) return true;
    const int selection = modelList->GetSelection();
    store(guard, [&] {
        // Choosing "None" clears only the flag; the model number stays in the record.
        if (selection == 0) {
            record->present = 0;
        } else if (selection != wxNOT_FOUND) {
            // Undoes the row offset from setStruct: row 1 stores model 0.
            record->model = selection - 1;
            record->present = 1;
        }
        // The slider values are written whatever the list selection is, "None" included. 3 inches
        // goes back as 0.6 and 25 percent as 0.25; the angle needs no scaling.
        record->distance = static_cast<float>(distanceSlider->getValue() / kMikeInchesPerUnit);
        record->position = positionSlider->getValue() / 100.0f;
        record->angle = angleSlider->getValue();
    });
    return true;
}

void TweakModuleMiking::OnSDoneClick(wxCommandEvent&)
{
    // Saves before finish, so the record is up to date when the modal loop ends and showBound
    // returns.
    assimilateStruct();
    finish(this, 0);
}

void TweakModuleMiking::OnCloseWindow(wxCloseEvent& event)
{
    assimilateStruct();
    event.Skip();
}

wxBitmap TweakModuleMiking::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon TweakModuleMiking::GetIconResource(const wxString&) { return wxNullIcon; }
