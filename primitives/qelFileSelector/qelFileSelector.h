// The system's file dialog: lists the folders and files of one folder below a
// root folder, never above it, filtered by suffix and by the typed name. To load,
// a path may be typed too; a name that cannot be taken is refused with the reason.
#pragma once

#include "primitives/qelFileSelector/qelFileSelectorLogic.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

class qelBitmap;

class qelFileSelector : public wxDialog {
public:
    qelFileSelector();
    qelFileSelector(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize,
                    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    ~qelFileSelector() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    void SetupLoad(const wxString& root, const wxString& start, const wxArrayString& suffixes, const wxString& title);
    void SetupSave(const wxString& root, const wxString& start, const wxArrayString& suffixes, const wxString& title);
    wxString GetResult() const { return result; }

    // Event handlers (public so tests drive them).
    void OnTextctrlTextUpdated(wxCommandEvent& event);
    void OnOkButtonClick(wxCommandEvent& event);
    void OnUpClicked(wxCommandEvent& event);
    void OnRootClicked(wxCommandEvent& event);
    void OnCancelButtonClick(wxCommandEvent& event);
    void OnListctrlSelected(wxListEvent& event);
    void OnListctrlItemActivated(wxListEvent& event);

    wxString lastFolder;
    bool hideSuffix = false;
    wxString result;

    wxTextCtrl* fileNameEntry = nullptr;
    wxButton* okButton = nullptr;
    wxStaticText* statusLabel = nullptr;
    // The folder whose files the list shows, so a user knows where a file goes.
    wxStaticText* folderLabel = nullptr;
    // Why the last name could not be taken (empty while there is nothing to say).
    wxStaticText* reasonLabel = nullptr;
    wxButton* cancelButton = nullptr;
    wxListCtrl* fileList = nullptr;
    const qelFileSelectorLogic& logic() const { return walker; }

private:
    void Init();
    void SetupInternal(const wxString& root, const wxString& start, const wxArrayString& suffixes,
                       const wxString& title, bool load);
    void resetToCurrentDirectory();
    void AddItemsToListControl(const wxString& filter);
    void ActionOneItem();
    bool validateResult();
    void setEntryQuietly(const wxString& text);
    void showReason(const wxString& reason);
    long firstSelected() const;

    qelFileSelectorLogic walker;
    wxString dialogTitle;
    std::unique_ptr<wxImageList> images;
    std::unique_ptr<qelBitmap> icons[3];
    bool suppressTextUpdate = false;

    wxDECLARE_DYNAMIC_CLASS(qelFileSelector);
    wxDECLARE_EVENT_TABLE();
};
