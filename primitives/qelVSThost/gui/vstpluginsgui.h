// The plug-in manager: the user keeps the search folders, refreshes the list of
// installed plug-ins, searches it by name and chooses the plug-in to host. The
// list, its files and the scan are the headless VSTpluginList it is built on.
#pragma once

#include "primitives/qelVSThost/vstpluginlist.h"

#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;
class wxCheckBox;
class wxListBox;
class wxStaticText;
class wxTextCtrl;

class VSTpluginsgui : public wxDialog, public VSTpluginList {
public:
    enum : int {
        ID_DIALOG = 10000,
        ID_SPATHSBOX = 10001,
        ID_SADD = 10002,
        ID_SDELETE = 10003,
        ID_SPLUGINSBOX = 10004,
        ID_SRESCAN = 10005,
        ID_SQUICKRESCAN = 10006,
        ID_SALWAYSQUICKSCAN = 10007,
        ID_TEXTCTRL = 10008,
        ID_BUTTON = 10009,
        ID_DELETE = 10010,
    };
    static constexpr int kStartupDelayMs = 250;
    // Rows the search-path list shows without scrolling (the default folders fit).
    static constexpr int kShownPathRows = 6;

    VSTpluginsgui(wxWindow* parent, bool* autoScan, int id = ID_DIALOG, const wxString& caption = "VST plug-ins",
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                  long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~VSTpluginsgui() override;

    // Shows the manager modally over parent and answers the chosen plug-in's path.
    static wxString choosePlugin(wxWindow* parent, bool* autoScan);

    void CreateControls();
    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

    void fillPaths();
    void fillPluginsListBox();
    // Asks the user for a folder (empty: cancelled).
    virtual wxString getOnePath(const wxString& start);

    // Start-up: folders and list read, then a refresh or the list shown.
    void startUp();

    void OnCloseWindow(wxCloseEvent& event);
    void OnCloseClick(wxCommandEvent& event);
    void OnSAlwaysQuickscanClick(wxCommandEvent& event);
    void OnSQuickRescanClick(wxCommandEvent& event);
    void OnSRescanClick(wxCommandEvent& event);
    void OnSAddClick(wxCommandEvent& event);
    void OnSDeleteClick(wxCommandEvent& event);
    void OnListboxDoubleClicked(wxCommandEvent& event);
    void OnTextctrlTextUpdated(wxCommandEvent& event);
    void OnButtonClick(wxCommandEvent& event);
    void OnDeleteClick(wxCommandEvent& event);
    void OnSPluginsboxSelected(wxCommandEvent& event);
    void OnSPluginsboxDoubleClicked(wxCommandEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnInitDialog(wxInitDialogEvent& event);
    void OnTimer(wxTimerEvent& event);

    VST_METAINFO chosenPlugin;

    wxCheckBox* m_pAlwaysScan = nullptr;
    wxButton* m_pRefresh = nullptr;
    wxListBox* m_pPathsBox = nullptr;
    wxButton* m_pClose = nullptr;
    wxTextCtrl* m_pSearch = nullptr;
    wxListBox* m_pPluginsBox = nullptr;
    wxStaticText* m_pCountLabel = nullptr;
    wxStaticText* m_pChangeLabel = nullptr;

protected:
    void OnOutdatedList() override;

private:
    void choose();
    void startTimer();

    bool* m_pbAutoScan;
    bool m_bFirstActivation = false;
    wxTimer m_timer;

    wxDECLARE_CLASS(VSTpluginsgui);
    wxDECLARE_EVENT_TABLE();
};
