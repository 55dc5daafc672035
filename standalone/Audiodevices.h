// The modal dialog in which the user chooses technology, devices, channels,
// sample rate and block length. Every choice is written into the caller's
// values at once; there is no cancel.
#pragma once

#include <portaudio.h>

#include <wx/dialog.h>

class wxStaticText;
class wxChoice;
class wxButton;
class wxScrollEvent;
class qelSlider;

class Audiodevices : public wxDialog {
public:
    Audiodevices() = default;
    Audiodevices(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    void CreateControls();

    void setup(int* technology, int* input, int* output, int* sampleRate, int* bufferMultiplier,
               const wxString& message);
    // Fills the device lists for the chosen technology and says in the message
    // line what they lack.
    void setupDevices();
    void setupDevices(bool input);
    void enumerateSampleRates();
    // A line under the rate saying why it is not the stored one (empty: none);
    // it goes once the user picks a rate.
    void showRateNote(const wxString& note);

    void OnSTechnologiesSelected(wxCommandEvent& event);
    void OnQelsliderScroll(wxScrollEvent& event);
    void OnSInputDevicesSelected(wxCommandEvent& event);
    void OnSOutputDevicesSelected(wxCommandEvent& event);
    void OnSampleRateSelected(wxCommandEvent& event);
    void OnSControlPanelClick(wxCommandEvent& event);
    void OnSDoneClick(wxCommandEvent& event);

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

    // The controls (for tests).
    wxStaticText* message = nullptr;
    wxChoice* technologies = nullptr;
    wxStaticText* latencyLabel = nullptr;
    qelSlider* latency = nullptr;
    wxStaticText* latencyReadout = nullptr;
    wxChoice* inputDevices = nullptr;
    wxChoice* outputDevices = nullptr;
    wxChoice* sampleRates = nullptr;
    wxStaticText* rateNote = nullptr;
    wxButton* controlPanel = nullptr;

private:
    int selectedTechnology() const;
    void updateMessage();

    wxString callerText;  // what setup() was told to say

    int* technology = nullptr;
    int* inputChoice = nullptr;
    int* outputChoice = nullptr;
    int* sampleRate = nullptr;
    int* bufferMultiplier = nullptr;

    wxDECLARE_DYNAMIC_CLASS(Audiodevices);
    wxDECLARE_EVENT_TABLE();
};
