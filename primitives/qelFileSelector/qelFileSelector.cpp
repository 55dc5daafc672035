/*
 * Shows a modal dialog for choosing a file to load or save, while a qelFileSelectorLogic named
 * walker does the folder walking, filtering and path checks. Create builds the controls and must
 * run before SetupLoad or SetupSave, which hand the folders and suffixes to the walker and fill
 * the list. A change of folder goes to the walker first and is then copied into the list and the
 * folder label. A choice goes through walker.resultFor into result and then validateResult, which
 * decides whether the dialog may close. Accepting and cancelling both end the dialog with code 0,
 * so a caller tells them apart by GetResult, which is empty after a cancel.
 */
#include "primitives/qelFileSelector/qelFileSelector.h"

#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelFile/qelFolders.h"

#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(qelFileSelector, wxDialog);

// These ids must match the ones CreateControls gives its controls. Id 10002 appears twice because
// selecting a row only fills the entry, while activating it enters the folder or takes the file.
wxBEGIN_EVENT_TABLE(qelFileSelector, wxDialog)
    EVT_TEXT(10001, qelFileSelector::OnTextctrlTextUpdated)
    EVT_BUTTON(10003, qelFileSelector::OnOkButtonClick)
    EVT_BUTTON(10005, qelFileSelector::OnUpClicked)
    EVT_BUTTON(10006, qelFileSelector::OnRootClicked)
    EVT_BUTTON(10004, qelFileSelector::OnCancelButtonClick)
    EVT_LIST_ITEM_SELECTED(10002, qelFileSelector::OnListctrlSelected)
    EVT_LIST_ITEM_ACTIVATED(10002, qelFileSelector::OnListctrlItemActivated)
wxEND_EVENT_TABLE()

qelFileSelector::qelFileSelector() { Init(); }

qelFileSelector::qelFileSelector(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                 const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, pos, size, style);
}

qelFileSelector::~qelFileSelector() = default;

void qelFileSelector::Init()
{
    fileNameEntry = nullptr;
    okButton = nullptr;
    statusLabel = nullptr;
    folderLabel = nullptr;
    reasonLabel = nullptr;
    cancelButton = nullptr;
    fileList = nullptr;
}

bool qelFileSelector::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
{
    // Command events that the dialog does not handle stop here instead of travelling on to the
    // parent window's handlers.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    // Escape and the window's close box press Cancel, so they leave no result.
    SetEscapeId(10004);
    suppressTextUpdate = false;
    // The sizer can give a minimum size only once CreateControls has filled it, and centring comes
    // after that because it depends on the final size.
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

namespace {

// A skinned push button; a plain button with the same id when the skin has no
// face for it, so the walk up stays possible.
wxWindow* makeFolderButton(wxWindow* parent, int id, int type, const wxString& label, const wxString& tip)
{
    auto* button = new qelPushButton(parent, id, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
    button->setBitmapPath("skins");
    button->setHSLModifiers(wxString());
    button->group = 0;
    button->sticky = true;
    button->hoverFrame = true;
    button->midiAware = false;
    button->setType(type);
    button->setToolTip(tip, false);
    // A cached size of one pixel or less in either direction counts as having no face.
    if (button->cachedWidth > 1 && button->cachedHeight > 1) return button;
    // The skinned button goes before its replacement is made, so the parent never holds two
    // children with this id.
    button->Destroy();
    auto* plain = new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    plain->SetToolTip(tip);
    return plain;
}

// Stand-in list icons for a skin without them: a folder, a page, a marked page.
wxBitmap fallbackIcon(int kind)
{
    // The size matches the 18 by 18 image list in CreateControls.
    wxBitmap bitmap(18, 18, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(90, 90, 90)));
    if (kind == 0) {
        dc.SetBrush(wxBrush(wxColour(230, 190, 90)));
        dc.DrawRectangle(2, 4, 14, 11);
        dc.DrawRectangle(2, 3, 6, 2);
    } else {
        dc.SetBrush(wxBrush(kind == 2 ? wxColour(190, 215, 245) : wxColour(250, 250, 250)));
        dc.DrawRectangle(4, 2, 11, 14);
        dc.DrawLine(6, 6, 13, 6);
        dc.DrawLine(6, 9, 13, 9);
        dc.DrawLine(6, 12, 11, 12);
    }
    // The bitmap is taken out of the drawing context before it is handed back, so that nothing
    // still holds it for drawing.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace

void qelFileSelector::CreateControls()
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    SetSizer(outer);
    auto* middle = new wxBoxSizer(wxVERTICAL);
    outer->Add(middle, 1, wxEXPAND | wxALL, 0);
    auto* column = new wxBoxSizer(wxVERTICAL);
    middle->Add(column, 0, wxEXPAND | wxALL, 0);

    // Three columns are filled in the order of the Add calls: label, entry and Ok in the first
    // row, then the folder buttons, status and Cancel in the second. Moving an Add call moves the
    // controls after it.
    auto* grid = new wxFlexGridSizer(3, 0, 0);
    column->Add(grid, 0, wxEXPAND | wxALL, 0);
    grid->Add(new wxStaticText(this, wxID_STATIC, _("File name:")), 0, wxALIGN_CENTER | wxALL, 5);
    fileNameEntry = new wxTextCtrl(this, 10001, wxString(), wxDefaultPosition, wxSize(300, -1), 0);
    grid->Add(fileNameEntry, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    okButton = new wxButton(this, 10003, _("Ok"));
    okButton->SetDefault();
    grid->Add(okButton, 0, wxALIGN_CENTER | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    grid->Add(buttons, 0, wxALIGN_CENTER | wxALL, 0);
    buttons->Add(makeFolderButton(this, 10005, 300, "Up", "Up one level"), 0, wxALL, 5);
    buttons->Add(makeFolderButton(this, 10006, 301, "Root", "Go to allowed root level of this file selector"), 0,
                 wxALL, 5);
    statusLabel = new wxStaticText(this, wxID_STATIC, _("Wildcard"));
    grid->Add(statusLabel, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    cancelButton = new wxButton(this, 10004, _("Cancel"));
    grid->Add(cancelButton, 0, wxALIGN_CENTER | wxALL, 5);

    // A long path is shortened at its start, so the innermost folder stays readable, and a new
    // label does not resize the control.
    folderLabel = new wxStaticText(this, wxID_STATIC, wxString(), wxDefaultPosition, wxDefaultSize,
                                   wxST_ELLIPSIZE_START | wxST_NO_AUTORESIZE);
    column->Add(folderLabel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    // A blank keeps the line's height while there is no reason to show.
    reasonLabel = new wxStaticText(this, wxID_STATIC, " ", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    reasonLabel->SetForegroundColour(wxColour(176, 0, 0));
    column->Add(reasonLabel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    fileList = new wxListCtrl(this, 10002, wxDefaultPosition, wxSize(-1, 200), wxLC_LIST | wxLC_SINGLE_SEL);
    column->Add(fileList, 0, wxEXPAND | wxALL, 5);

    // The order must follow qelFileSelectorLogic::Image (folder 0, file 1, filtered file 2), since
    // items() hands out those values as indexes into this image list.
    const char* names[3] = {"generic_folder.png", "generic_file.png", "filtered_file.png"};
    images = std::make_unique<wxImageList>(18, 18, false);
    for (int i = 0; i < 3; ++i) {
        icons[i] = std::make_unique<qelBitmap>(wxString::FromUTF8(g_resourceDirectory) + "/skins/" + names[i],
                                               wxBITMAP_TYPE_ANY);
        // An icon that fails to load still adds a picture, otherwise the later ones would move
        // down one index.
        if (!icons[i]->Ok()) {
            images->Add(fallbackIcon(i));
            continue;
        }
        wxImage image = icons[i]->cloneToImage();
        if (image.GetWidth() != 18 || image.GetHeight() != 18) image.Rescale(18, 18);
        images->Add(wxBitmap(image));
    }
    // SetImageList does not take ownership, so the list is kept in the images member for as long
    // as the control shows it.
    fileList->SetImageList(images.get(), wxIMAGE_LIST_SMALL);
    // A caller that wants suffixes hidden has to set this field after Create and before SetupLoad
    // or SetupSave.
    hideSuffix = false;
}

void qelFileSelector::SetupLoad(const wxString& root, const wxString& start, const wxArrayString& suffixes,
                                const wxString& title)
{
    SetupInternal(root, start, suffixes, title, true);
}

void qelFileSelector::SetupSave(const wxString& root, const wxString& start, const wxArrayString& suffixes,
                                const wxString& title)
{
    SetupInternal(root, start, suffixes, title, false);
}

void qelFileSelector::SetupInternal(const wxString& root, const wxString& start, const wxArrayString& suffixes,
                                    const wxString& title, bool load)
{
    // The walker reads this flag inside setup to work out its fixed suffix, so it has to be copied
    // first.
    walker.hideSuffix = hideSuffix;
    const wxString status = walker.setup(root, start, suffixes, load);
    dialogTitle = title;
    SetTitle(title);
    statusLabel->SetLabel(status);
    resetToCurrentDirectory();
}

// The walker has listed the folder already; this refills the list from it.
void qelFileSelector::resetToCurrentDirectory()
{
    // The empty filter lists the whole folder, whatever text is still in the entry.
    AddItemsToListControl(wxString());
    lastFolder = walker.lastFolder;
    folderLabel->SetLabel(_("Folder: ") + walker.currentFolder);
    folderLabel->SetToolTip(walker.currentFolder);
}

void qelFileSelector::AddItemsToListControl(const wxString& filter)
{
    fileList->DeleteAllItems();
    long row = 0;
    // Rows keep the walker's order, folders first and never filtered out. With 2 folders and 3
    // files, rows 0 and 1 are folders and rows 2 to 4 are files; the selection handlers rely on
    // this to tell them apart.
    for (const qelFileSelectorLogic::Item& item : walker.items(filter)) fileList->InsertItem(row++, item.text, item.image);
}

// SetValue raises a text event, which would refilter the list by the picked name and so rebuild it
// under the user's selection. The flag makes OnTextctrlTextUpdated ignore that event.
void qelFileSelector::setEntryQuietly(const wxString& text)
{
    suppressTextUpdate = true;
    fileNameEntry->SetValue(text);
    suppressTextUpdate = false;
}

long qelFileSelector::firstSelected() const
{
    // Starting at -1 includes row 0 in the search, and -1 also comes back when no row is selected.
    return fileList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

void qelFileSelector::OnTextctrlTextUpdated(wxCommandEvent&)
{
    if (!suppressTextUpdate) {
        AddItemsToListControl(fileNameEntry->GetValue());
        showReason(wxString());
    }
    suppressTextUpdate = false;
}

void qelFileSelector::showReason(const wxString& reason)
{
    const wxString shown = reason.empty() ? wxString(" ") : reason;
    // This handler path runs on each edit of the entry, so an unchanged label is left alone.
    if (reasonLabel->GetLabel() == shown) return;
    reasonLabel->SetLabel(shown);
    reasonLabel->SetToolTip(reason);
}

void qelFileSelector::OnListctrlSelected(wxListEvent&)
{
    const long item = firstSelected();
    if (item < 0) return;
    const bool folder = item < static_cast<long>(walker.folderNames.size());
    // A folder empties the entry, so that Ok cannot take a file name picked earlier. A file's text
    // goes in as shown, and resultFor turns a hidden suffix back into the real one.
    setEntryQuietly(folder ? wxString() : fileList->GetItemText(item));
}

void qelFileSelector::OnListctrlItemActivated(wxListEvent&) { ActionOneItem(); }

void qelFileSelector::ActionOneItem()
{
    const long item = firstSelected();
    if (item < 0) return;
    const wxString text = fileList->GetItemText(item);
    if (item < static_cast<long>(walker.folderNames.size())) {
        // When the walker refuses the folder its state is unchanged, so the list can stay as it
        // is.
        if (walker.enterFolder(text)) resetToCurrentDirectory();
        return;
    }
    result = walker.resultFor(text);
    if (validateResult()) EndModal(0);
}

void qelFileSelector::OnOkButtonClick(wxCommandEvent&)
{
    // Ok goes by the entry alone; a selected file counts because selecting it has put its name
    // there.
    result = walker.resultFor(fileNameEntry->GetValue());
    if (validateResult()) EndModal(0);
}

// Answers whether the dialog may close with the current result. Load mode needs an empty refusal
// from the walker; save mode needs a file name and, if the file exists, the user's consent.
bool qelFileSelector::validateResult()
{
    // A refused name stays in the entry, to be mended, with the reason beside it.
    if (walker.loadMode) {
        const wxString refusal = walker.loadRefusal(result);
        showReason(refusal);
        if (refusal.empty()) return true;
        fileNameEntry->SetFocus();
        fileNameEntry->SelectAll();
        return false;
    }
    // With no name typed the result is the folder itself: saved as a file, the suffix
    // alone would name it, hidden from every list.
    if (result.empty() || wxFileName(result).GetFullName().empty()) {
        // This does not use setEntryQuietly, so a change of text raises the event that lists all
        // files again and clears the reason.
        fileNameEntry->SetValue(wxString());
        return false;
    }
    if (!wxFileExists(result)) return true;
    return wxMessageBox("Overwrite file?", "File exists", wxYES_NO | wxICON_QUESTION, nullptr) != wxNO;
}

void qelFileSelector::OnUpClicked(wxCommandEvent&)
{
    walker.up();
    resetToCurrentDirectory();
}

void qelFileSelector::OnRootClicked(wxCommandEvent&)
{
    walker.goToRoot();
    resetToCurrentDirectory();
}

void qelFileSelector::OnCancelButtonClick(wxCommandEvent&)
{
    // An earlier attempt that was turned down may have left a path in result, which a caller would
    // otherwise read as the choice.
    result.clear();
    EndModal(0);
}
