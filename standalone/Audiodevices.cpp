/*
 * Fills a dialog from PortAudio's device table and writes each selection through pointers that
 * setup receives from the caller. Technology decides which devices are listed, the input choice
 * decides which output entries are offered, and rate and latency follow from these. A change
 * therefore reruns the steps that depend on it: a new technology rebuilds everything, a new input
 * only the output list. List entries carry their numbers as client data, so handlers never parse
 * the visible text. PortAudio must be initialised and setup called before the user can operate the
 * controls.
 */
#include "standalone/Audiodevices.h"

#include "primitives/qelSlider/qelSlider.h"
#include "standalone/liveAudio.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdint>

wxIMPLEMENT_DYNAMIC_CLASS(Audiodevices, wxDialog);

namespace {
enum : int {
    ID_TECHNOLOGY = 10001,
    ID_INPUT = 10002,
    ID_OUTPUT = 10003,
    ID_DONE = 10004,
    ID_CONTROL_PANEL = 10005,
    ID_MESSAGE = 10006,
    ID_RATE = 10007,
    ID_LATENCY = 10008,
};

// Reverses asClient. The number itself sits in the pointer's bits, so nothing is allocated and the
// pointer must never be dereferenced or deleted.
int clientInt(wxChoice* choice, int item)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(choice->GetClientData(static_cast<unsigned>(item))));
}

void* asClient(int value)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}
}  // namespace

wxBEGIN_EVENT_TABLE(Audiodevices, wxDialog)
    EVT_CHOICE(ID_TECHNOLOGY, Audiodevices::OnSTechnologiesSelected)
    EVT_COMMAND_SCROLL(ID_LATENCY, Audiodevices::OnQelsliderScroll)
    EVT_CHOICE(ID_INPUT, Audiodevices::OnSInputDevicesSelected)
    EVT_CHOICE(ID_OUTPUT, Audiodevices::OnSOutputDevicesSelected)
    EVT_CHOICE(ID_RATE, Audiodevices::OnSampleRateSelected)
    EVT_BUTTON(ID_CONTROL_PANEL, Audiodevices::OnSControlPanelClick)
    EVT_BUTTON(ID_DONE, Audiodevices::OnSDoneClick)
wxEND_EVENT_TABLE()

Audiodevices::Audiodevices(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                           const wxSize& size, long style)
{
    Create(parent, id, title, position, size, style);
}

bool Audiodevices::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                          const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, title, position, size, style, wxT("dialog"));
    CreateControls();
    // Needs the sizer that CreateControls installs; it also fits the window to the controls.
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void Audiodevices::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    message = new wxStaticText(this, ID_MESSAGE, wxT("Please select your devices."));
    message->Wrap(280);
    column->Add(message, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    column->Add(new wxStaticText(this, wxID_STATIC, wxT("Driver technology")), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP,
                5);
    technologies = new wxChoice(this, ID_TECHNOLOGY, wxDefaultPosition, wxSize(250, -1));
    column->Add(technologies, 0, wxEXPAND | wxALL, 5);

    auto* grid = new wxFlexGridSizer(2, 2, 0, 0);
    latencyLabel = new wxStaticText(this, wxID_STATIC, wxT("Latency"));
    grid->Add(latencyLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // An empty cell beside the label, so that the slider and its readout share the grid's second
    // row.
    grid->Add(5, 5, 0, wxALL, 5);
    latency = new qelSlider(this, ID_LATENCY, wxDefaultPosition, wxSize(125, 16), wxNO_BORDER);
    latency->logTaper = -1.0f;
    latency->setType(1);
    latency->setBitmapPath(wxT("skins"));
    latency->setValue(1.0f);
    latency->setVertical(false);
    latency->setLabel(wxString());
    // With blocks of 64 frames per step, the range of 1 to 20 covers 64 to 1280 frames.
    latency->setMax(20.0f);
    latency->setMin(1.0f);
    latency->setValuePrintf(wxString());
    grid->Add(latency, 0, wxEXPAND | wxALL, 5);
    latencyReadout = new wxStaticText(this, wxID_STATIC, wxT("Optimum"), wxDefaultPosition, wxSize(120, -1));
    grid->Add(latencyReadout, 0, wxLEFT, 5);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    column->Add(new wxStaticText(this, wxID_STATIC, wxT("Input device")), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    inputDevices = new wxChoice(this, ID_INPUT);
    column->Add(inputDevices, 0, wxEXPAND | wxALL, 5);
    column->Add(new wxStaticText(this, wxID_STATIC, wxT("Output device")), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    outputDevices = new wxChoice(this, ID_OUTPUT);
    column->Add(outputDevices, 0, wxEXPAND | wxALL, 5);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* rateRow = new wxBoxSizer(wxHORIZONTAL);
    rateRow->Add(new wxStaticText(this, wxID_STATIC, wxT("Samplerate")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sampleRates = new wxChoice(this, ID_RATE);
    sampleRates->SetHelpText(wxT("Please select one of the standard sample rates."));
    sampleRates->SetToolTip(wxT("Please select one of the standard sample rates."));
    rateRow->Add(sampleRates, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    column->Add(rateRow, 0, wxALIGN_RIGHT | wxALL, 5);
    rateNote = new wxStaticText(this, wxID_STATIC, wxString());
    rateNote->Hide();
    column->Add(rateNote, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    controlPanel = new wxButton(this, ID_CONTROL_PANEL, wxT("Control panel..."));
    buttons->Add(controlPanel, 0, wxALL, 5);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, ID_DONE, wxT("Done")), 0, wxALL, 5);
    column->Add(buttons, 0, wxEXPAND | wxALL, 5);
}

// Keeps the five pointers rather than copies, so the caller's ints must outlive the dialog's use.
// The handlers dereference them without a check, which is why this call has to come before the
// dialog is shown.
void Audiodevices::setup(int* technologyChoice, int* input, int* output, int* rate, int* multiplier,
                         const wxString& text)
{
    technology = technologyChoice;
    inputChoice = input;
    outputChoice = output;
    sampleRate = rate;
    bufferMultiplier = multiplier;
    technologies->Clear();
    // Type ids are tried upwards from 1 until qelTechnologyName gives an empty name. Those without
    // a host API in this PortAudio build are left out, so an item's position is not its type id.
    for (int type = 1; qelTechnologyName(type)[0] != '\0'; ++type) {
        if (Pa_HostApiTypeIdToHostApiIndex(static_cast<PaHostApiTypeId>(type)) == paHostApiNotFound) continue;
        technologies->Append(wxString::FromUTF8(qelTechnologyName(type)), asClient(type));
    }
    // If the stored technology is not listed, nothing is selected. The device lists then stay
    // empty and the caller's technology and device choices keep their values.
    technologies->SetStringSelection(wxString::FromUTF8(qelTechnologyName(*technology)));
    callerText = text;
    setupDevices();
}

// The message line always says something: what is missing for the chosen
// technology, else the caller's text, else the request.
void Audiodevices::updateMessage()
{
    wxString line = callerText;
    // PortAudio reports errors as negative counts, so these get the same text as no devices at
    // all.
    if (Pa_GetDeviceCount() <= 0)
        line = wxT("No audio device was found: no JACK server is running and no sound card is present. "
                   "Start the JACK server or connect a sound card, then open this dialog again.");
    else if (inputDevices->IsEmpty() && outputDevices->IsEmpty())
        line = wxT("This driver technology has no device. Please choose another one.");
    else if (line.empty())
        line = wxT("Please select your devices.");
    if (message->GetLabel() == line) return;
    message->SetLabel(line);
    // Wrapping can add lines, so the layout and the dialog's size are worked out again afterwards.
    message->Wrap(280);
    Layout();
    GetSizer()->SetSizeHints(this);
}

// Gives the PortAudio type id of the selected item, or -1 without a selection. PortAudio's own ids
// are not negative, so callers can test for a value below zero.
int Audiodevices::selectedTechnology() const
{
    const int item = technologies->GetSelection();
    return item == wxNOT_FOUND ? -1 : clientInt(technologies, item);
}

void Audiodevices::setupDevices()
{
    // Inputs go first, because the output list reads the input choice that this call may just have
    // replaced.
    setupDevices(true);
    setupDevices(false);
    const int type = selectedTechnology();
    controlPanel->Enable(type == paASIO);
    const bool hasLatency = type == paCoreAudio || type == paOSS || type == paALSA;
    latencyLabel->Enable(hasLatency);
    latency->Enable(hasLatency);
    latencyReadout->Enable(hasLatency);
    latency->setValue(static_cast<float>(*bufferMultiplier));
    wxScrollEvent none;
    // The readout is refreshed by calling the handler directly with a blank event, whose contents
    // it ignores.
    OnQelsliderScroll(none);
    // Comes after the device lists, since under JACK the rate is taken from the chosen input
    // device.
    enumerateSampleRates();
    updateMessage();
}

// Rebuilds one list and settles the caller's choice for it. A choice packs a PortAudio device
// index and a channel selector into one int, where selector 0 stands for the entry without channel
// numbers. The stored choice is selected again if it is still offered; otherwise the first entry
// replaces it, so merely filling the list can change the caller's value.
void Audiodevices::setupDevices(bool input)
{
    wxChoice* list = input ? inputDevices : outputDevices;
    int* choice = input ? inputChoice : outputChoice;
    list->Clear();
    const int type = selectedTechnology();
    if (type < 0) return;
    const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(static_cast<PaHostApiTypeId>(type));
    const bool selectors = qelTechnologyUsesSelectors(type) || type == paASIO;
    const bool inputStereo = qelSelectorIsStereo(qelChoiceSelector(*inputChoice));
    // The input list offers both widths. The output list offers only the width of the chosen
    // input: a stereo input hides the single output channels, a mono input hides the pairs.
    const bool stereoEntries = input || inputStereo;
    const bool monoEntries = input || !inputStereo;
    int selected = wxNOT_FOUND;
    const auto add = [&](const wxString& text, int word) {
        const int item = list->Append(text, asClient(word));
        if (word == *choice && selected == wxNOT_FOUND) selected = item;
    };
    const int count = Pa_GetDeviceCount();
    for (int d = 0; d < count; ++d) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        // The loop runs over the devices of all host APIs, so d stays PortAudio's global index,
        // the one stored in the choice.
        if (info == nullptr || info->hostApi != api) continue;
        const wxString name = wxString::FromUTF8(info->name != nullptr ? info->name : "");
        const int maximum = input ? info->maxInputChannels : info->maxOutputChannels;
        if (!selectors) {
            if (maximum > 0) add(name, qelMakeChoice(d, 0));
            continue;
        }
        const int c = qelOfferedChannels(maximum);
        if (c == 0) continue;
        if (stereoEntries) add(wxString::Format(wxT("%s"), name), qelMakeChoice(d, 0));
        if (type == paASIO) continue;
        const int pairs = c / 2;
        // Each channel pair takes three selectors: left, right and both. With four channels, pair
        // 0 uses 1, 2 and 3 for Ch 1, Ch 2 and Ch 1 + 2, and pair 1 uses 4, 5 and 6 for Ch 3, Ch 4
        // and Ch 3 + 4.
        for (int j = 0; j < pairs; ++j) {
            if (monoEntries) {
                add(wxString::Format(wxT("%s (Ch %d)"), name, 2 * j + 1), qelMakeChoice(d, 3 * j + 1));
                add(wxString::Format(wxT("%s (Ch %d)"), name, 2 * j + 2), qelMakeChoice(d, 3 * j + 2));
            }
            if (stereoEntries)
                add(wxString::Format(wxT("%s (Ch %d + %d)"), name, 2 * j + 1, 2 * j + 2), qelMakeChoice(d, 3 * j + 3));
        }
        // An odd last channel takes the next free selector: 4 for three channels, 1 for a single
        // one.
        if (c % 2 == 1 && monoEntries) add(wxString::Format(wxT("%s (Mono)"), name), qelMakeChoice(d, 3 * pairs + 1));
    }
    if (list->IsEmpty()) {
        // Nothing to choose: no device rather than device 0.
        *choice = -1;
        return;
    }
    if (selected == wxNOT_FOUND) selected = 0;
    // Selecting from code sends no choice event, so the caller's value has to be written here as
    // well.
    list->SetSelection(selected);
    *choice = clientInt(list, selected);
}

void Audiodevices::enumerateSampleRates()
{
    sampleRates->Clear();
    if (selectedTechnology() == paJACK) {
        // A JACK stream runs at the server's rate only.
        const PaDeviceInfo* info = *inputChoice >= 0 ? Pa_GetDeviceInfo(qelChoiceDevice(*inputChoice)) : nullptr;
        // Without a usable input device the list stays empty and the caller's rate is left alone.
        if (info != nullptr) {
            const int rate = static_cast<int>(info->defaultSampleRate);
            // Shows the rate in kHz with three decimals: 44100 becomes 44.100. The zero padding
            // keeps 48000 from reading 48.0.
            sampleRates->Append(wxString::Format(wxT("%d.%03d"), rate / 1000, rate % 1000), asClient(rate));
            sampleRates->SetSelection(0);
            *sampleRate = rate;
        }
        return;
    }
    // A fixed list; the device is not asked whether it supports these rates.
    static const int rates[] = {32000, 44100, 48000, 88200, 96000};
    for (int rate : rates) {
        const int item = sampleRates->Append(wxString::Format(wxT("%d.%03d"), rate / 1000, rate % 1000), asClient(rate));
        if (rate == *sampleRate) sampleRates->SetSelection(item);
    }
    // A device's own default rate outside that list (the rate a stream fell back to).
    if (sampleRates->GetSelection() == wxNOT_FOUND && *sampleRate > 0)
        sampleRates->SetSelection(sampleRates->Append(
            wxString::Format(wxT("%d.%03d"), *sampleRate / 1000, *sampleRate % 1000), asClient(*sampleRate)));
}

void Audiodevices::showRateNote(const wxString& note)
{
    rateNote->SetLabel(note);
    rateNote->Wrap(280);
    rateNote->Show(!note.empty());
    Layout();
    GetSizer()->SetSizeHints(this);
}

void Audiodevices::OnSTechnologiesSelected(wxCommandEvent&)
{
    *technology = selectedTechnology();
    // The device choices belong to the former technology, so they are matched afresh or replaced
    // by the first entries.
    setupDevices();
}

// Turns the slider position into the block multiplier and its readout. Other technologies return
// early and keep the stored multiplier.
void Audiodevices::OnQelsliderScroll(wxScrollEvent&)
{
    const int type = selectedTechnology();
    if (type != paCoreAudio && type != paALSA) return;
    int multiplier = static_cast<int>(latency->getValue());
    if (multiplier < 1) multiplier = 1;
    *bufferMultiplier = multiplier;
    // A multiplier of 4 gives 256 frames, which at 44100 Hz is 256 / 44100 * 1000, shown as 5.8
    // ms.
    const int frames = 64 * multiplier;
    const float ms = static_cast<float>(frames) / static_cast<float>(*sampleRate) * 1000.0f;
    latencyReadout->SetLabel(wxString::Format(wxT("%d smp / %.1f ms"), frames, static_cast<double>(ms)));
}

void Audiodevices::OnSInputDevicesSelected(wxCommandEvent&)
{
    const int item = inputDevices->GetSelection();
    if (item == wxNOT_FOUND) return;
    *inputChoice = clientInt(inputDevices, item);
    // The new input may be of the other width, which changes the outputs on offer. The output
    // choice survives only if its entry is still listed.
    setupDevices(false);
}

void Audiodevices::OnSOutputDevicesSelected(wxCommandEvent&)
{
    // No other list depends on the output, so nothing needs rebuilding.
    const int item = outputDevices->GetSelection();
    if (item != wxNOT_FOUND) *outputChoice = clientInt(outputDevices, item);
}

void Audiodevices::OnSampleRateSelected(wxCommandEvent&)
{
    const int item = sampleRates->GetSelection();
    if (item == wxNOT_FOUND) return;
    *sampleRate = clientInt(sampleRates, item);
    if (rateNote->IsShown()) showRateNote(wxString());
    wxScrollEvent none;
    // The same block lasts a different time at the new rate: 256 frames take 5.8 ms at 44100 Hz
    // but 2.7 ms at 96000 Hz.
    OnQelsliderScroll(none);
}

void Audiodevices::OnSControlPanelClick(wxCommandEvent&) {}

void Audiodevices::OnSDoneClick(wxCommandEvent&)
{
    // The selections are already in the caller's ints, so the return code carries no information.
    EndModal(0);
}

wxBitmap Audiodevices::GetBitmapResource(const wxString&)
{
    return wxNullBitmap;
}

wxIcon Audiodevices::GetIconResource(const wxString&)
{
    return wxNullIcon;
}
