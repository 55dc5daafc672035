// The filter editor window.
#include "product/panels/frame/qvGenfilterEditor.h"

#include "primitives/qelSlider/qelSlider.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// The choice's items stand for the type codes 1 to 7.
const char* const kTypeNames[] = {"Eq", "Low shelf", "High shelf", "Low pass", "High pass", "Notch", "Band pass"};
// Must equal the number of names above. CreateControls adds every name, but onBound selects only
// codes up to this count, so a longer list with the old count would offer types that onBound shows
// as no selection.
constexpr int kTypeCount = 7;

const wxColour kDrivenColour(150, 0, 0);

struct SliderSpec {
    int id;
    const char* label;
    int height;
    float minimum, maximum;
    float taper;
    int variant;
    float initial;
    const char* format;
};
// The position in this table is the slider's index throughout the window: 0 frequency, 1 band
// gain, 2 Q, 3 overall gain. onBound's field and flag arrays, OnSlider and the header's slider
// accessors rely on that order.
const SliderSpec kSliders[4] = {
    {qvGenfilterEditor::kIdFrequency, "Frequency", 24, 1.0f, 20000.0f, 6.0f, 0, 1.0f, "%.02f Hz"},
    {qvGenfilterEditor::kIdBandGain, "Band gain", 24, -32.0f, 32.0f, -1.0f, 0, 0.0f, "%.02f dB"},
    {qvGenfilterEditor::kIdQ, "Q (bandwidth)", 24, 0.1f, 10.0f, 4.0f, 0, 0.7f, "%.02f"},
    {qvGenfilterEditor::kIdOutputGain, "Overall gain", 16, -32.0f, 32.0f, -1.0f, 1, 0.0f, "%.02f dB"},
};

// OnSlider is bound to each of these kinds, so the record follows the slider during a drag as well
// as at its end. One gesture can therefore write the same value more than once.
const wxEventType kScrollKinds[] = {wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,       wxEVT_SCROLL_LINEUP,
                                    wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,       wxEVT_SCROLL_PAGEDOWN,
                                    wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};

// The parent window owns the text and deletes it. The label starts as one space, to which
// sayThroughController appends its star.
wxStaticText* blankText(wxWindow* parent) { return new wxStaticText(parent, wxID_STATIC, " "); }

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(qvGenfilterEditor, wxDialog);

// Needed by the dynamic class macro. A window made this way has no controls until Create runs.
qvGenfilterEditor::qvGenfilterEditor() { clearControls(); }

qvGenfilterEditor::qvGenfilterEditor(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                     const wxSize& size, long style)
{
    clearControls();
    Create(parent, id, caption, pos, size, style);
}

// Null pointers mean that CreateControls has not run yet; onBound tests sliders[0] for this before
// it touches a control.
void qvGenfilterEditor::clearControls()
{
    choice = nullptr;
    choiceMarker = nullptr;
    note = nullptr;
    for (int k = 0; k < 4; ++k) {
        sliders[k] = nullptr;
        markers[k] = nullptr;
    }
}

bool qvGenfilterEditor::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                               const wxSize& size, long style)
{
    clearControls();
    // Set before the window exists. It keeps command events of the controls from travelling on to
    // the parent panel, where the same ids could mean something else.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    // Fits the window to its contents and makes that the smallest size, so the size passed in
    // gives way to the fitted one. Centring comes afterwards because it needs the final size.
    if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void qvGenfilterEditor::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    // Two columns, filled left to right in the order of the Add calls: a control, then its marker.
    // Every row must add two items or all later cells shift.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    wxArrayString items;
    for (const char* name : kTypeNames) items.Add(wxGetTranslation(name));
    choice = new wxChoice(this, kIdType, wxDefaultPosition, wxSize(200, -1), items);
    grid->Add(choice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    choiceMarker = blankText(this);
    grid->Add(choiceMarker, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    for (int k = 0; k < 4; ++k) {
        const SliderSpec& s = kSliders[k];
        auto* slider = new qelSlider(this, s.id, wxDefaultPosition, wxSize(200, s.height), wxNO_BORDER,
                                     wxDefaultValidator, "control");
        slider->logTaper = s.taper;
        slider->setType(s.variant);
        slider->setBitmapPath("skins");
        slider->setValue(s.initial);
        slider->setVertical(false);
        slider->setLabel(s.label);
        slider->setMax(s.maximum);
        slider->setMin(s.minimum);
        slider->setValuePrintf(s.format);
        sliders[k] = slider;
        grid->Add(slider, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
        markers[k] = blankText(this);
        const int centred = k >= 2 ? wxALIGN_CENTER_HORIZONTAL : 0;
        grid->Add(markers[k], 0, centred | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // The dialog handles the slider's events, so the id given here is what lets OnSlider tell
        // the four apart.
        for (wxEventType kind : kScrollKinds)
            Bind(wxEventTypeTag<wxScrollEvent>(kind), &qvGenfilterEditor::OnSlider, this, s.id);
    }

    note = blankText(this);
    grid->Add(note, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Fills the cell beside the note, so the Done button starts a row of its own.
    grid->Add(blankText(this), 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* done = new wxButton(this, kIdDone, wxGetTranslation("Done"));
    done->SetDefault();
    grid->Add(done, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    Bind(wxEVT_CLOSE_WINDOW, &qvGenfilterEditor::OnCloseWindow, this);
    Bind(wxEVT_CHOICE, &qvGenfilterEditor::OnTypeSelected, this, kIdType);
    Bind(wxEVT_BUTTON, &qvGenfilterEditor::OnDone, this, kIdDone);
}

// The base path serves only while no module was ever bound. After the module has gone, the
// isDetached test keeps changes on the guard's path instead of letting them fall back to the base.
bool qvGenfilterEditor::applyChange(const std::function<void()>& change)
{
    if (guard.boundModule() == nullptr && !guard.isDetached()) return TweakModuleGenfilter::applyChange(change);
    return guard.write(change);
}

// Brings the whole window in line with the bound record: values first, then which controls are
// usable, then the marks for controller-driven ones.
void qvGenfilterEditor::onBound()
{
    if (getLock() != nullptr && guard.boundModule() != getLock()) guard.bind(getLock());
    GENFILTER_SET* r = getRecord();
    // The guard is already bound at this point, even when there is no record or the controls do
    // not exist yet.
    if (r == nullptr || sliders[0] == nullptr) return;
    // Each slider clamps the record's value into its range; the clamped values go back into the record.
    const float fields[4] = {r->frequency.getNative(), r->bandGainDb.getNative(), r->q.getNative(),
                             r->gainDb.getNative()};
    float shown[4];
    for (int k = 0; k < 4; ++k) {
        // Writing and reading back does the clamping: a band gain of 40 dB is shown as 32, and 32
        // is what storeValues receives.
        sliders[k]->setValue(fields[k]);
        shown[k] = sliders[k]->getValue();
    }
    storeValues(shown[0], shown[1], shown[2], shown[3]);

    const int flags = getFlags();
    sliders[0]->Enable((flags & kNoFrequency) == 0);
    // Asked through a method rather than a flag test because the answer can change with the filter
    // type; OnTypeSelected asks again.
    sliders[1]->Enable(!isBandGainDisabled());
    sliders[2]->Enable((flags & kNoQ) == 0);
    sliders[3]->Enable((flags & kNoOutputGain) == 0);
    const int driven[4] = {kDrivenFrequency, kDrivenBandGain, kDrivenQ, kDrivenOutputGain};
    for (int k = 0; k < 4; ++k)
        if ((flags & driven[k]) != 0) sayThroughController(markers[k]);

    // Codes outside 1 to 7 (none, the one-pole variants) select nothing.
    const int code = r->type;
    // Code 1 selects item 0 and code 7 item 6, while code 8 clears the selection.
    choice->SetSelection(code >= 1 && code <= kTypeCount ? code - 1 : wxNOT_FOUND);
    choice->Enable((flags & kNoType) == 0);
    if ((flags & kDrivenType) != 0) sayThroughController(choiceMarker);
    Layout();
}

// Stars one control and fills the note that all controls share. With a null marker only the note
// changes.
void qvGenfilterEditor::sayThroughController(wxStaticText* marker)
{
    if (note != nullptr) {
        note->SetLabel("* Through controller");
        note->SetForegroundColour(kDrivenColour);
    }
    if (marker == nullptr) return;
    marker->SetLabel(marker->GetLabel() + "*");
    marker->SetForegroundColour(kDrivenColour);
}

void qvGenfilterEditor::OnCloseWindow(wxCloseEvent& event)
{
    // The dialog's own close handling ends the modal loop with the cancel result.
    event.Skip();
}

void qvGenfilterEditor::OnDone(wxCommandEvent&)
{
    // EndModal is valid only while a modal loop runs. Otherwise the window is just hidden and
    // still exists.
    if (IsModal())
        EndModal(0);
    else
        Hide();
}

void qvGenfilterEditor::OnTypeSelected(wxCommandEvent&)
{
    if (getRecord() == nullptr) return;
    const int selection = choice->GetSelection();
    if (selection == wxNOT_FOUND) return;
    // The reverse of the mapping in onBound: item 0 is type code 1.
    setType(selection + 1);
    sliders[1]->Enable(!isBandGainDisabled());
}

void qvGenfilterEditor::OnSlider(wxScrollEvent& event)
{
    if (getRecord() == nullptr) return;
    // The value is read from the slider, not from the event, so the setters get the float in the
    // slider's own range.
    switch (event.GetId()) {
    case kIdFrequency: setFrequency(sliders[0]->getValue()); break;
    case kIdBandGain: setBandGain(sliders[1]->getValue()); break;
    case kIdQ: setQ(sliders[2]->getValue()); break;
    case kIdOutputGain: setOutputGain(sliders[3]->getValue()); break;
    default: break;
    }
}
