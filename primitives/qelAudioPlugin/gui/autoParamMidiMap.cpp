/*
 * Shows the parameters that MIDI can control and gives one of them a new mapping from the next
 * incoming message. Selecting a row arms the waiting flag. The MIDI side then claims one message
 * through processMidiMessage and leaves it in atomics, and a GUI timer picks it up and calls the
 * engine in OnApplyMidiMap. Clear takes the same last step with -1 values. Opened for a single
 * parameter, the dialog drops its list and two buttons, starts waiting at once and ends after the
 * first message.
 */
#include "primitives/qelAudioPlugin/gui/autoParamMidiMap.h"

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(autoParamMidiMap, wxDialog);

namespace {
// ID_CANCEL stops the learning and is separate from wxID_CANCEL, which the Done button uses to
// close the dialog.
enum : int { ID_LIST = 10001, ID_CANCEL = 10002, ID_CLEAR = 10003, ID_LEARN_TIMER = 10004 };
// How often the GUI thread looks for a learned message.
constexpr int kLearnPollMs = 20;
const char* const kSelectText = "Please select parameter from list...";
const char* const kWaitText = "Waiting for MIDI event...";
const char* const kNoInputText = "No MIDI input device: choose one in File > MIDI devices";
// Starts true, so the waiting text is shown unless setMidiInputPresent(false) was called.
std::atomic<bool> g_midiInputPresent{true};
}  // namespace

// The flag is read when learning starts, so a change made while a row waits shows in the status
// text from the next selection on.
void autoParamMidiMap::setMidiInputPresent(bool present) { g_midiInputPresent = present; }
bool autoParamMidiMap::midiInputPresent() { return g_midiInputPresent; }

// Rows and entries differ as soon as one entry is skipped. With entries 0 and 2 shown, rowEntries
// is {0, 2} and row 1 stands for entry 2. Row -1, meaning no selection, gives -1.
int autoParamMidiMap::entryOfRow(int row) const
{
    return row >= 0 && row < static_cast<int>(rowEntries.size()) ? rowEntries[static_cast<size_t>(row)] : -1;
}

wxBEGIN_EVENT_TABLE(autoParamMidiMap, wxDialog)
    EVT_LIST_ITEM_SELECTED(ID_LIST, autoParamMidiMap::OnListctrlSelected)
    EVT_BUTTON(ID_CLEAR, autoParamMidiMap::OnButton1Click)
    EVT_BUTTON(ID_CANCEL, autoParamMidiMap::OnButtonCancel)
    EVT_TIMER(ID_LEARN_TIMER, autoParamMidiMap::OnLearnTimer)
wxEND_EVENT_TABLE()

autoParamMidiMap::autoParamMidiMap() : learnTimer(this, ID_LEARN_TIMER) {}

autoParamMidiMap::autoParamMidiMap(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                                   const wxSize& size, long style)
    : learnTimer(this, ID_LEARN_TIMER)
{
    Create(parent, id, caption, position, size, style);
}

autoParamMidiMap::~autoParamMidiMap()
{
    // The timer sends its events to this dialog, so it must not fire once destruction has begun.
    learnTimer.Stop();
}

bool autoParamMidiMap::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                              const wxSize& size, long style)
{
    // Keeps command events of the child controls from travelling on to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, position, size, style, wxT("dialog"));
    CreateControls();
    // The sizer exists only after CreateControls, so fitting and centring have to follow it.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // Polling runs from here until destruction. A tick with nothing learned returns at once.
    learnTimer.Start(kLearnPollMs);
    return true;
}

void autoParamMidiMap::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    list = new wxListCtrl(this, ID_LIST, wxDefaultPosition, wxSize(512, 300), wxLC_REPORT | wxLC_SINGLE_SEL);
    column->Add(list, 1, wxEXPAND | wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    statusText = new wxStaticText(this, wxID_STATIC, _(kSelectText), wxDefaultPosition, wxSize(200, -1));
    // Wide enough for either status text, so neither is cut.
    int widest = 200;
    for (const char* text : {kSelectText, kWaitText, kNoInputText}) widest = std::max(widest, statusText->GetTextExtent(text).x + 8);
    statusText->SetMinSize(wxSize(widest, -1));
    row->Add(statusText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    clearButton = new wxButton(this, ID_CLEAR, _("Clear"));
    row->Add(clearButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    cancelButton = new wxButton(this, ID_CANCEL, _("Cancel"));
    row->Add(cancelButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(5, 5, 0, wxALL, 5);
    // No entry in the event table handles this id; wxDialog itself closes on wxID_CANCEL.
    row->Add(new wxButton(this, wxID_CANCEL, _("Done")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Expects a status without its channel, as processMidiMessage stores it. Controller 7 on the third
// channel arrives as 178, is kept as 176 and reads "CC (7)". A note off, 128, falls to the default
// text. Status -1 means no mapping and gives an empty cell.
wxString autoParamMidiMap::sayMidiMap(int status, int data1)
{
    switch (status) {
    case -1: return wxString();
    case 144: return wxString::Format(wxT("Note On (%d)"), data1);
    case 176: return wxString::Format(wxT("CC (%d)"), data1);
    case 192: return wxString::Format(wxT("Program Change (%d)"), data1);
    case 224: return wxString::Format(wxT("Pitch Bend (%d)"), data1);
    default: return wxString::Format(wxT("Status=%d (ByteA=%d)"), status, data1);
    }
}

void autoParamMidiMap::resetLearning()
{
    waiting = false;
    // In single-parameter mode the buttons are destroyed and their pointers null, so both are
    // tested here and in startLearning.
    if (cancelButton != nullptr) cancelButton->Enable(false);
    if (clearButton != nullptr) clearButton->Enable(false);
    selectedRow = -1;
    statusText->SetLabel(kSelectText);
}

void autoParamMidiMap::startLearning(int row)
{
    selectedRow = row;
    if (cancelButton != nullptr) cancelButton->Enable(true);
    if (clearButton != nullptr) clearButton->Enable(true);
    // Armed even when the text reports no input device, so a message that arrives after all is
    // still learned.
    waiting = true;
    statusText->SetLabel(g_midiInputPresent ? kWaitText : kNoInputText);
}

// Needs the controls made by Create. Module and parameter both -1 select whole-list mode; any
// other pair selects the single-parameter mode. That mode leaves list null, so this must not be
// called again on the same dialog afterwards.
void autoParamMidiMap::setPlugin(Zed_miscNativeAccess* owner, int moduleIndex, int parameterId)
{
    selectedRow = -1;
    engine = owner;
    module = moduleIndex;
    parameter = parameterId;
    resetLearning();
    const bool withModules = engine->hasSubModules();
    // Removes the columns as well as the rows, so a repeated call does not add a second set.
    list->ClearAll();
    int column = 0;
    if (withModules) {
        list->InsertColumn(column++, _("#"), wxLIST_FORMAT_LEFT, 32);
        list->InsertColumn(column++, _("Module name"), wxLIST_FORMAT_LEFT, 120);
    }
    list->InsertColumn(column++, _("Parameter name"), wxLIST_FORMAT_LEFT, 200);
    list->InsertColumn(column, _("MIDI mapping"), wxLIST_FORMAT_LEFT, 120);
    list->DeleteAllItems();
    const std::vector<AUTO_PARAMETER_MAP> entries = engine->getAutoParamList();
    rowEntries.clear();
    if (module == -1 && parameter == -1) {
        for (int e = 0; e < static_cast<int>(entries.size()); ++e) {
            int status = -1;
            int data = -1;
            engine->getAutoParamMidiMap(e, status, data);
            // An id without a name is another id's synonym in its module (the row of
            // that id drives the same control); it shows only when it carries a mapping.
            wxString name = engine->getAutoParameterName(e);
            if (name.empty()) {
                if (status == -1) continue;
                name = wxString::Format(_("Parameter %d"), entries[static_cast<size_t>(e)].paramId);
            }
            // The new row's index is the count of rows so far, not e, because skipped entries
            // leave no gap in the list.
            const int i = static_cast<int>(rowEntries.size());
            rowEntries.push_back(e);
            list->InsertItem(i, wxT(" "));
            int c = 0;
            if (withModules) {
                list->SetItem(i, c++, wxString::Format(wxT("%d"), engine->getAutoParamSubModuleNumber(e)));
                list->SetItem(i, c++, engine->getAutoParamSubModuleName(e));
            }
            list->SetItem(i, c++, name);
            list->SetItem(i, c, sayMidiMap(status, data));
            list->SetItemBackgroundColour(i, i % 2 == 0 ? wxColour(248, 248, 248) : wxColour(255, 255, 255));
        }
        fitColumns();
        return;
    }
    // One parameter needs no list. The pointers are cleared because later code tests them, and the
    // dialog is fitted again to the controls that remain.
    list->Destroy();
    list = nullptr;
    clearButton->Destroy();
    clearButton = nullptr;
    cancelButton->Destroy();
    cancelButton = nullptr;
    GetSizer()->Fit(this);
    Layout();
    // Row 0 is a placeholder here: OnApplyMidiMap takes its target from module and parameter in
    // this mode.
    startLearning(0);
}

// Every column at least as wide as its widest cell (and its first width); the list,
// and the dialog with it, grow to show them all.
void autoParamMidiMap::fitColumns()
{
    const int columns = list->GetColumnCount();
    int total = 0;
    for (int c = 0; c < columns; ++c) {
        wxListItem header;
        header.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, header);
        int width = std::max(list->GetColumnWidth(c), list->GetTextExtent(header.GetText()).x + 16);
        for (long i = 0; i < list->GetItemCount(); ++i)
            width = std::max(width, list->GetTextExtent(list->GetItemText(i, c)).x + 16);
        list->SetColumnWidth(c, width);
        total += width;
    }
    const int needed = total + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X) + 8;
    // The minimum width is only ever raised, so the dialog does not shrink when a mapping text
    // gets shorter.
    if (needed > list->GetMinSize().x) {
        list->SetMinSize(wxSize(needed, 300));
        GetSizer()->Fit(this);
        GetSizer()->SetSizeHints(this);
    }
}

void autoParamMidiMap::OnListctrlSelected(wxListEvent& event)
{
    startLearning(static_cast<int>(event.GetIndex()));
}

int autoParamMidiMap::processMidiMessage(unsigned char status, unsigned char data1, unsigned char)
{
    bool expected = true;
    // The exchange lets exactly one message through for each arming, even if several arrive
    // together; later ones return 0.
    if (!waiting.compare_exchange_strong(expected, false)) return 0;
    // The low four bits hold the channel and are dropped, so a mapping does not record the channel
    // it was learned on.
    learnedStatus = status & 0xF0;
    learnedData = data1;
    // Set last, so that the timer finds status and data complete when it sees the flag.
    learned = true;
    return 1;
}

bool autoParamMidiMap::learnMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    return processMidiMessage(status, data1, data2) == 1;
}

void autoParamMidiMap::OnLearnTimer(wxTimerEvent&)
{
    // Reading and clearing in one step applies each learned message once.
    if (!learned.exchange(false)) return;
    wxCommandEvent none;
    OnApplyMidiMap(none);
}

void autoParamMidiMap::OnApplyMidiMap(wxCommandEvent&)
{
    int targetModule = module;
    int targetParameter = parameter;
    const bool wholeList = module == -1 && parameter == -1;
    if (wholeList) {
        const int entry = entryOfRow(selectedRow);
        const std::vector<AUTO_PARAMETER_MAP> entries = engine->getAutoParamList();
        // The engine's list is fetched afresh, so the stored entry is checked against its current
        // size before use.
        if (entry < 0 || entry >= static_cast<int>(entries.size())) return;
        targetModule = entries[static_cast<size_t>(entry)].moduleIndex;
        targetParameter = entries[static_cast<size_t>(entry)].paramId;
    }
    // A single-parameter opening without a parameter maps nothing.
    if (targetParameter >= 0) engine->createNewMidiMap(targetModule, targetParameter, learnedStatus, learnedData);
    if (wholeList) {
        // Index of the mapping column as setPlugin built it: two module columns and the name
        // precede it, or the name alone.
        const int column = engine->hasSubModules() ? 3 : 1;
        list->SetItem(selectedRow, column, sayMidiMap(learnedStatus, learnedData));
        fitColumns();
        resetLearning();
    } else if (IsModal()) {
        EndModal(1);
    }
}

// The pair -1, -1 goes the same way as a learned message. sayMidiMap turns it into an empty cell,
// and resetLearning ends the wait.
void autoParamMidiMap::OnButton1Click(wxCommandEvent& event)
{
    learnedStatus = -1;
    learnedData = -1;
    OnApplyMidiMap(event);
}

void autoParamMidiMap::OnButtonCancel(wxCommandEvent&)
{
    resetLearning();
    if (module != -1 || parameter != -1) {
        if (IsModal()) EndModal(1);
    }
}

wxBitmap autoParamMidiMap::GetBitmapResource(const wxString&)
{
    return wxNullBitmap;
}

wxIcon autoParamMidiMap::GetIconResource(const wxString&)
{
    return wxNullIcon;
}

namespace {
// The dialog lives on the heap and is released through destroyDialog. setPlugin follows the
// constructor because it fills controls created there.
qelMidiMapDialogHandle* makeMidiMapDialog(wxWindow* parent, Zed_miscNativeAccess* engine, int module, int parameter)
{
    auto* dialog = new autoParamMidiMap(parent, 10000, _("MIDI map"), wxDefaultPosition, wxSize(512, 300),
                                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog->setPlugin(engine, module, parameter);
    return dialog;
}
}  // namespace

void qelInstallMidiMapDialog()
{
    qelSetMidiMapDialogFactory(&makeMidiMapDialog);
}
