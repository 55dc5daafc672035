// The MIDI-map dialog: the engine's MIDI-mappable parameters with their mappings,
// learning a new mapping from the next MIDI message. Whole-list mode stays open for
// the next row; single-parameter mode closes on its first message.
#pragma once

#include "primitives/qelAudioPlugin/qelCoreSeams.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <vector>

class wxListCtrl;
class wxListEvent;
class wxStaticText;
class wxButton;

class autoParamMidiMap : public wxDialog, public qelMidiMapDialogHandle {
public:
    autoParamMidiMap();
    autoParamMidiMap(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                     const wxSize& size, long style);
    ~autoParamMidiMap() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                const wxSize& size, long style);
    void CreateControls();

    void setPlugin(Zed_miscNativeAccess* engine, int module, int parameter);
    // The MIDI side: 1 when the message became the learned one, 0 when not waiting.
    // Only atomics are touched; the GUI thread's timer applies the mapping.
    int processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2);
    static wxString sayMidiMap(int status, int data1);
    // Whether MIDI can arrive at all (a plug-in's host always may; the application
    // says so when it opens or closes its input device): without it the dialog
    // says that there is no input device instead of waiting for an event.
    static void setMidiInputPresent(bool present);
    static bool midiInputPresent();
    // The parameter-list entry behind a list row (-1 for none).
    int entryOfRow(int row) const;

    void OnListctrlSelected(wxListEvent& event);
    void OnButton1Click(wxCommandEvent& event);
    void OnButtonCancel(wxCommandEvent& event);
    void OnApplyMidiMap(wxCommandEvent& event);
    void OnLearnTimer(wxTimerEvent& event);

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    // qelMidiMapDialogHandle.
    bool learnMidiMessage(unsigned char status, unsigned char data1, unsigned char data2) override;
    int runModal() override { return ShowModal(); }
    void destroyDialog() override { Destroy(); }

    // State, for tests.
    bool isWaiting() const { return waiting.load(); }
    int getSelectedRow() const { return selectedRow; }
    wxListCtrl* list = nullptr;
    wxStaticText* statusText = nullptr;
    wxButton* clearButton = nullptr;
    wxButton* cancelButton = nullptr;

private:
    void startLearning(int row);
    void resetLearning();
    void fitColumns();

    Zed_miscNativeAccess* engine = nullptr;
    std::atomic<int> learnedStatus{-1};
    std::atomic<int> learnedData{-1};
    std::atomic<bool> waiting{false};
    std::atomic<bool> learned{false};  // a message waits for the GUI thread
    int selectedRow = -1;
    std::vector<int> rowEntries;  // list row -> parameter-list entry
    int module = -1;
    int parameter = -1;
    wxTimer learnTimer;

    wxDECLARE_DYNAMIC_CLASS(autoParamMidiMap);
    wxDECLARE_EVENT_TABLE();
};

// Installs the dialog behind the engine's dialogMidiMap (the GUI library's start-up).
void qelInstallMidiMapDialog();
