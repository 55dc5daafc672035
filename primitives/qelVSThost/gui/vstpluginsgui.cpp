/*
 * Building the dialog only creates controls; nothing is read from disk until the first activation
 * or the modal start arms a one-shot timer, which runs startUp(). From there searchPaths and
 * plugins, held by the list base class, are the data, and the two list boxes are views that get
 * refilled after a change. Folder edits stay in memory until savePaths() runs on closing or on an
 * accepted choice. A clicked row leads through the index stored with it to chosenPlugin, which
 * choosePlugin() reads once the modal loop has ended.
 */
#include "primitives/qelVSThost/gui/vstpluginsgui.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelMessage/qelMessage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

wxIMPLEMENT_CLASS(VSTpluginsgui, wxDialog);

wxBEGIN_EVENT_TABLE(VSTpluginsgui, wxDialog)
    EVT_CLOSE(VSTpluginsgui::OnCloseWindow)
    EVT_CHECKBOX(ID_SALWAYSQUICKSCAN, VSTpluginsgui::OnSAlwaysQuickscanClick)
    EVT_BUTTON(ID_SQUICKRESCAN, VSTpluginsgui::OnSQuickRescanClick)
    EVT_BUTTON(ID_SRESCAN, VSTpluginsgui::OnSRescanClick)
    EVT_BUTTON(ID_SADD, VSTpluginsgui::OnSAddClick)
    EVT_BUTTON(ID_SDELETE, VSTpluginsgui::OnSDeleteClick)
    EVT_LISTBOX_DCLICK(ID_SPATHSBOX, VSTpluginsgui::OnListboxDoubleClicked)
    EVT_TEXT(ID_TEXTCTRL, VSTpluginsgui::OnTextctrlTextUpdated)
    EVT_BUTTON(ID_BUTTON, VSTpluginsgui::OnButtonClick)
    EVT_BUTTON(ID_DELETE, VSTpluginsgui::OnDeleteClick)
    EVT_LISTBOX(ID_SPLUGINSBOX, VSTpluginsgui::OnSPluginsboxSelected)
    EVT_LISTBOX_DCLICK(ID_SPLUGINSBOX, VSTpluginsgui::OnSPluginsboxDoubleClicked)
    EVT_ACTIVATE(VSTpluginsgui::OnActivate)
    EVT_INIT_DIALOG(VSTpluginsgui::OnInitDialog)
    EVT_TIMER(wxID_ANY, VSTpluginsgui::OnTimer)
    EVT_BUTTON(wxID_CANCEL, VSTpluginsgui::OnCloseClick)
wxEND_EVENT_TABLE()

VSTpluginsgui::VSTpluginsgui(wxWindow* parent, bool* autoScan, int id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
    : m_pbAutoScan(autoScan)
{
    // Set before Create so that it holds from the start: command events of the controls stop at
    // this dialog instead of travelling up to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    // Fits the dialog to its controls and makes that the minimum, so the size passed in does not
    // survive.
    if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // The headless list has no window, so a text it passes to this hook is put in the label. The
    // lambda holds this and must not be called once the dialog is gone.
    setChangeLabelHook([this](const wxString& text) {
        if (m_pChangeLabel != nullptr) m_pChangeLabel->SetLabel(text);
    });
}

VSTpluginsgui::~VSTpluginsgui() = default;

// The result of ShowModal() is not needed: choose() resets chosenPlugin whenever a choice fails or
// is refused, so without an accepted plug-in the path is that of a default VST_METAINFO. autoScan
// may be null; otherwise it must outlive the call, as the check box writes through it.
wxString VSTpluginsgui::choosePlugin(wxWindow* parent, bool* autoScan)
{
    VSTpluginsgui dialog(parent, autoScan, ID_DIALOG, wxGetTranslation("VST plug-ins"));
    dialog.ShowModal();
    return dialog.chosenPlugin.path;
}

// The controls are children of the dialog and the sizers hang under its main sizer, so wxWidgets
// deletes them and the member pointers own nothing.
void VSTpluginsgui::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* pathsBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Search paths")), wxVERTICAL);
    top->Add(pathsBox, 0, wxGROW | wxALL, 5);
    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    pathsBox->Add(row1, 0, wxALIGN_RIGHT | wxALL, 5);
    m_pAlwaysScan = new wxCheckBox(this, ID_SALWAYSQUICKSCAN, _("Always refresh on open"));
    row1->Add(m_pAlwaysScan, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pRefresh = new wxButton(this, ID_SQUICKRESCAN, _("Refresh now"));
    m_pRefresh->SetDefault();
    if (ShowToolTips()) m_pRefresh->SetToolTip(_("Scan disk for new or removed VST plug-ins."));
    row1->Add(m_pRefresh, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* rescan = new wxButton(this, ID_SRESCAN, _("Rescan"));
    if (ShowToolTips()) rescan->SetToolTip(_("Deep scan. Asks plug-in for name and features."));
    // A hidden control gets no room from the sizer, so the row closes up around it.
    rescan->Show(false);
    row1->Add(rescan, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row1->Add(new wxButton(this, ID_SADD, _("Add path")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row1->Add(new wxButton(this, ID_SDELETE, _("Delete path")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pPathsBox = new wxListBox(this, ID_SPATHSBOX, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    // Tall enough for the default folders: the toolkit sizes an empty list for three
    // rows, and its estimate of a row is below the real one (two rows more make up for it).
    for (int i = 0; i < kShownPathRows + 2; ++i) m_pPathsBox->Append(wxString());
    // With kShownPathRows at 6, eight blank rows are measured here. The height stays as the
    // minimum after Clear() removes them, and -1 leaves the width to the sizer.
    m_pPathsBox->SetMinSize(wxSize(-1, m_pPathsBox->GetBestSize().y));
    m_pPathsBox->Clear();
    pathsBox->Add(m_pPathsBox, 1, wxGROW | wxALL, 5);

    auto* pluginsBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Available VST plug-ins")), wxVERTICAL);
    top->Add(pluginsBox, 1, wxGROW, 0);
    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    pluginsBox->Add(row2, 0, wxGROW | wxALL, 5);
    row2->Add(new wxStaticText(this, wxID_STATIC, _("Type to search list:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pSearch = new wxTextCtrl(this, ID_TEXTCTRL, wxEmptyString, wxDefaultPosition, wxSize(200, -1));
    row2->Add(m_pSearch, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* clear = new wxButton(this, ID_BUTTON, _("Clear search"));
    if (ShowToolTips()) clear->SetToolTip(_("Clear search text field."));
    row2->Add(clear, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* forget = new wxButton(this, ID_DELETE, _("Delete!"));
    if (ShowToolTips()) forget->SetToolTip(_("Deletes and forgets the entire plug-in list."));
    row2->Add(forget, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pPluginsBox = new wxListBox(this, ID_SPLUGINSBOX, wxDefaultPosition, wxSize(-1, 200), 0, nullptr, wxLB_SINGLE);
    pluginsBox->Add(m_pPluginsBox, 1, wxGROW | wxALL, 5);
    auto* row3 = new wxBoxSizer(wxHORIZONTAL);
    pluginsBox->Add(row3, 0, wxGROW | wxALL, 5);
    // The trailing spaces reserve width for the later text, because the code that changes the
    // labels does no new layout.
    m_pCountLabel = new wxStaticText(this, wxID_STATIC, _("Counting...") + wxString(' ', 37));
    row3->Add(m_pCountLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pChangeLabel = new wxStaticText(this, wxID_STATIC, wxString(' ', 54));
    row3->Add(m_pChangeLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The cancel id makes Escape close the dialog as the button does.
    m_pClose = new wxButton(this, wxID_CANCEL, _("Close"));
    top->Add(m_pClose, 0, wxALIGN_RIGHT | wxALL, 10);

    if (m_pbAutoScan != nullptr) m_pAlwaysScan->SetValue(*m_pbAutoScan);
    // Set last: until now startTimer() returns at once, so an activation that arrives during
    // construction cannot start the timer.
    m_bFirstActivation = true;
}

wxBitmap VSTpluginsgui::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon VSTpluginsgui::GetIconResource(const wxString&) { return wxNullIcon; }

// Row i of the box is searchPaths[i]. Deleting and editing use the row number as the index, so the
// box must stay unsorted and be refilled after each change.
void VSTpluginsgui::fillPaths()
{
    m_pPathsBox->Clear();
    for (const wxString& folder : searchPaths) m_pPathsBox->Append(folder);
}

// Shows the plug-ins whose name contains the search text, ignoring case. Rows and list indices
// drift apart as entries are skipped, so each row carries its index: if entry 1 of 0, 1, 2 is
// filtered out, row 1 carries 2.
void VSTpluginsgui::fillPluginsListBox()
{
    const wxString filter = m_pSearch->GetValue().Upper();
    m_pPluginsBox->Clear();
    for (size_t i = 0; i < plugins.size(); ++i) {
        const VST_METAINFO& r = plugins[i];
        if (!filter.empty() && r.name.Upper().Find(filter) == wxNOT_FOUND) continue;
        if (r.id == VST_METAINFO::kNotAPlugin) continue;
        wxString label;
        // The prefixes exist only in the label and can both appear, as in "DISABLED - CRASHED -
        // Name". The search looks at the bare name, so typing "crashed" does not find such rows by
        // their prefix.
        if (!r.enabled) label << "DISABLED - ";
        if (r.id == VST_METAINFO::kCrashed) label << "CRASHED - ";
        label << r.name;
        m_pPluginsBox->Append(label, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    }
    m_pCountLabel->SetLabel(wxString::Format("Number of items in list: %d", static_cast<int>(m_pPluginsBox->GetCount())));
}

wxString VSTpluginsgui::getOnePath(const wxString& start)
{
    wxDirDialog chooser(this, "Choose VST path", start);
    return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
}

void VSTpluginsgui::OnOutdatedList()
{
    if (GetParent() == nullptr) return;
    qelMessage(QEL_MB_OK | QEL_MB_ICON_INFORMATION,
               "The stored plug-in list is outdated and some plug-ins may be marked\nas \"disabled\". The plug-ins can "
               "be used anyway but it is recommended you delete & refresh the list.");
}

void VSTpluginsgui::startTimer()
{
    // Clearing the flag before the timer starts lets only the first of the two triggers through. A
    // second start-up would load the folders again over the user's unsaved edits.
    if (!m_bFirstActivation) return;
    m_bFirstActivation = false;
    m_timer.SetOwner(this);
    m_timer.StartOnce(kStartupDelayMs);
}

void VSTpluginsgui::OnActivate(wxActivateEvent& event)
{
    if (m_bFirstActivation && event.GetActive()) {
        startTimer();
        return;
    }
    event.Skip();
}

// Without a window manager a dialog may never be activated: the modal start
// starts the timer as well (only once either way).
void VSTpluginsgui::OnInitDialog(wxInitDialogEvent& event)
{
    startTimer();
    event.Skip();
}

void VSTpluginsgui::OnTimer(wxTimerEvent&)
{
    m_timer.Stop();
    startUp();
}

void VSTpluginsgui::startUp()
{
    loadPaths();
    // The default folders step in whenever no folder was loaded.
    if (searchPaths.empty()) searchPaths = defaultVstFolders();
    fillPaths();
    loadPluginListFromDisk();
    if (m_pbAutoScan != nullptr && *m_pbAutoScan) {
        // Stays disabled until OnSQuickRescanClick() has finished. Posting the click instead of
        // calling the handler lets this timer event return first, and the plug-in list is filled
        // only after that scan.
        m_pRefresh->Enable(false);
        wxCommandEvent click(wxEVT_BUTTON, ID_SQUICKRESCAN);
        click.SetEventObject(m_pRefresh);
        wxPostEvent(this, click);
    } else {
        fillPluginsListBox();
    }
}

void VSTpluginsgui::OnCloseWindow(wxCloseEvent& event)
{
    savePaths();
    // Skip() hands over to wxDialog's own close handling, which acts like the cancel button.
    // OnCloseClick() therefore follows and ends the modal loop.
    event.Skip();
}

void VSTpluginsgui::OnCloseClick(wxCommandEvent&)
{
    savePaths();
    if (IsModal()) EndModal(wxID_CANCEL);
    else Hide();
}

void VSTpluginsgui::OnSAlwaysQuickscanClick(wxCommandEvent&)
{
    if (m_pbAutoScan != nullptr) *m_pbAutoScan = m_pAlwaysScan->GetValue();
}

void VSTpluginsgui::OnSQuickRescanClick(wxCommandEvent&)
{
    {
        // The inner block ends the busy cursor before the list is refilled.
        wxBusyCursor busy;
        scanForPlugins(true);
    }
    fillPluginsListBox();
    m_pRefresh->Enable(true);
}

void VSTpluginsgui::OnSRescanClick(wxCommandEvent&)
{
    {
        wxBusyCursor busy;
        scanForPlugins(false);
    }
    fillPluginsListBox();
}

void VSTpluginsgui::OnSAddClick(wxCommandEvent&)
{
    const wxString folder = getOnePath(wxString());
    if (folder.empty()) return;
    searchPaths.push_back(folder);
    fillPaths();
}

void VSTpluginsgui::OnSDeleteClick(wxCommandEvent&)
{
    const int selected = m_pPathsBox->GetSelection();
    // The selection is checked against searchPaths as well, since it is used directly as an index
    // into it.
    if (selected == wxNOT_FOUND || selected >= static_cast<int>(searchPaths.size())) return;
    searchPaths.erase(searchPaths.begin() + selected);
    fillPaths();
}

void VSTpluginsgui::OnListboxDoubleClicked(wxCommandEvent&)
{
    const int selected = m_pPathsBox->GetSelection();
    if (selected == wxNOT_FOUND || selected >= static_cast<int>(searchPaths.size())) return;
    const wxString folder = getOnePath(searchPaths[static_cast<size_t>(selected)]);
    if (folder.empty()) return;
    // Replaced in place, so the folder keeps its position in the search order; a cancelled chooser
    // has already returned above.
    searchPaths[static_cast<size_t>(selected)] = folder;
    fillPaths();
}

void VSTpluginsgui::OnTextctrlTextUpdated(wxCommandEvent&) { fillPluginsListBox(); }

// SetValue() sends a text event, so OnTextctrlTextUpdated() refills the list without a call here.
void VSTpluginsgui::OnButtonClick(wxCommandEvent&) { m_pSearch->SetValue(wxEmptyString); }

void VSTpluginsgui::OnDeleteClick(wxCommandEvent&)
{
    if (qelMessage(QEL_MB_YES | QEL_MB_NO,
                   "Are you sure you wish to delete the entire list of plug-ins?\nYou must refresh the list manually.") !=
        QEL_MB_YES)
        return;
    deletePluginList();
    fillPluginsListBox();
}

// A single click is already a choice and can close the dialog.
void VSTpluginsgui::OnSPluginsboxSelected(wxCommandEvent&) { choose(); }

void VSTpluginsgui::OnSPluginsboxDoubleClicked(wxCommandEvent&) { choose(); }

// Takes the selected row's stored index, not its row number, to look up the plug-in. The dialog
// ends only if the lookup succeeds and a disabled plug-in is confirmed.
void VSTpluginsgui::choose()
{
    const int row = m_pPluginsBox->GetSelection();
    if (row == wxNOT_FOUND) return;
    const auto r = reinterpret_cast<intptr_t>(m_pPluginsBox->GetClientData(static_cast<unsigned>(row)));
    if (!getMetaInfoFromListIndex(static_cast<int>(r), chosenPlugin)) {
        chosenPlugin = VST_METAINFO();
        return;
    }
    if (!chosenPlugin.enabled) {
        const std::string name(chosenPlugin.name.utf8_str());
        if (qelMessage(QEL_MB_YES | QEL_MB_NO,
                       "The plug-in \"%s\" is marked as disabled.\nDo you wish to override and use it anyway?",
                       name.c_str()) != QEL_MB_YES) {
            chosenPlugin = VST_METAINFO();
            // Without a selection, a click on the same row counts as a new one and asks again.
            m_pPluginsBox->SetSelection(wxNOT_FOUND);
            return;
        }
    }
    // EndModal() bypasses both close handlers, so the folders have to be saved here.
    savePaths();
    EndModal(1);
}
