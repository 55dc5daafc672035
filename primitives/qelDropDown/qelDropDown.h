// Skinned drop-down list: a one-line field with "All items...", "Previous" and
// "Next" buttons, its popup list, and the editor in which the user renames the
// selected entry.
#pragma once

#include "primitives/qelControl/qelControl.h"
#include "primitives/qelControl/qelControlXmlHandler.h"
#include "primitives/qelDropDown/qelDropDownList.h"

#include <wx/popupwin.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <memory>

class qelDropDownEditable;
class qelDropDownExpanded2;

class qelDropDown : public qelControl, public qelDropDownList {
public:
    qelDropDown();
    qelDropDown(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                const wxString& name = "control");
    ~qelDropDown() override;

    int AppendWithPath(const wxString& text, const wxString& path, int extra, bool select);
    int AppendRegular(const wxString& text, int extra, bool select);
    bool Clear();
    bool SelectByIndex(int index);
    bool SelectByString(const wxString& text);
    bool SelectByExtra(int extra);
    bool SelectByPath(const wxString& path);
    bool UnselectWithString(const wxString& text);
    wxString GetSelectionByPath() const { return selectedPath(); }
    wxString GetSelectionByString() const { return selectedText(); }
    int GetSelectionByExtra() const { return selectedExtra(); }
    void dropdownCorrespondsToDirectory(const wxString& folder) { correspondsToDirectory(folder); }
    wxString GetFilePickedFromPath(bool relative) const { return filePickedFromPath(pickedFile, relative); }
    // The file the picker just gave that has no entry (a path typed into it), once:
    // the owner's handler of the new-item event takes it; empty otherwise.
    wxString takePickedOutsideList();
    void setEditable(bool on);
    void setDisplayExtra(bool on);
    bool isEditable() const { return editable; }
    bool isDisplayExtra() const { return displayExtra; }
    // Back to the construction state; entries and texts stay (hides qelControl::reset).
    void reset();
    // Opens the name editor over the selected entry (returns at once; nothing
    // happens for a list that is not editable or has no selection).
    void startUserEdit();
    // Ends an open name editor: a kept, changed text goes into the entry and the
    // parent gets the edited event before this returns. False when none was open.
    bool finishUserEdit(bool keep);
    bool isUserEditing() const { return nameEditor != nullptr; }
    qelDropDownEditable* getNameEditor() const { return nameEditor; }
    void doSelectArrayIndex(int position, bool clearTip);
    void postEventNewItem();
    void sendEventItemEdited();
    void OnSelectedItem(wxCommandEvent& event);
    void OnTimerSelectedItem(wxTimerEvent& event);
    void PrintText(qelBitmap* bitmap, const wxString& text);
    void PrintExtra(qelBitmap* bitmap);

    void OnLDownControl(wxMouseEvent& event) override;
    void OnLUpControl(wxMouseEvent& event) override;
    void OnMouseMoveControl(wxMouseEvent& event) override;
    void OnDoubleClickControl(wxMouseEvent& event) override;
    void OnApplyHSLOnBitmaps() override;
    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

    std::unique_ptr<qelBitmap> overlayImage;
    std::unique_ptr<qelBitmap> allItemsIcon;
    std::unique_ptr<qelBitmap> previousIcon;
    std::unique_ptr<qelBitmap> nextIcon;
    qelDropDownExpanded2* popup = nullptr;
    int textHeight = 0;
    int boxWidth = 0;
    int textWidth = 0;
    int textLeft = 0;
    wxTimer selectTimer;
    bool allItemsPressed = false;
    bool previousPressed = false;
    bool nextPressed = false;
    wxString pickerFolder;
    wxString pickedFile;

private:
    void initFields();
    void stepTo(int position);
    friend class qelDropDownEditable;

    wxString pickedOutsideList;

    bool editable = false;
    bool displayExtra = false;
    qelDropDownEditable* nameEditor = nullptr;
    int editPosition = -1;
    dd_content editOriginal;

    wxDECLARE_DYNAMIC_CLASS(qelDropDown);
    wxDECLARE_EVENT_TABLE();
};

// The popup list a drop-down opens: at most 15 rows, a scroll bar beyond that.
class qelDropDownExpanded2 : public wxPopupWindow {
public:
    qelDropDownExpanded2();
    ~qelDropDownExpanded2() override;

    void Setup(qelDropDown* owner);
    int copyArrayItems();
    bool Destroy() override;

    // Event handlers, public so tests drive them with their own events.
    void OnMouseLeaving(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnMouseClick(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnVisualControlEraseBackground(wxEraseEvent&) {}
    void OnLostFocus(wxFocusEvent&) {}
    void OnActivate(wxActivateEvent&) {}

    // Builds the list image when it is missing (the paint handler's first step).
    const qelBitmap* composeList();

    qelDropDown* owner = nullptr;
    wxTimer closeTimer;
    std::unique_ptr<qelBitmap> listImage;
    std::unique_ptr<qelBitmap> glossImage;
    std::unique_ptr<qelBitmap> thumbImage;
    std::unique_ptr<qelBitmap> thumbActiveImage;
    qelDropDownPopupLayout layout;
    bool dragging = false;
    bool thumbHovered = false;
    int dragFromY = 0;
    int dragFromRow = 0;

private:
    void buildDecorations();
    void moveTo(int row);

    wxDECLARE_EVENT_TABLE();
};

// The name editor a drop-down lays over its own text field while the user renames
// the selected entry: a text entry of the window holding the drop-down, with the
// keyboard, a caret and the old name selected. Return keeps the text, Escape drops
// it, and the keyboard going elsewhere keeps it.
class qelDropDownEditable : public wxTextCtrl {
public:
    qelDropDownEditable(qelDropDown* owner, const wxString& text);
    ~qelDropDownEditable() override;

    // Event handlers, public so tests drive them with their own events.
    void OnChar(wxKeyEvent& event);
    void OnEnter(wxCommandEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnTyped(wxCommandEvent& event);

    qelDropDown* owner = nullptr;

private:
    wxDECLARE_EVENT_TABLE();
};

class qelDropDownXmlHandler : public qelControlXmlHandler {
public:
    qelDropDownXmlHandler();
    wxObject* DoCreateResource() override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelDropDownXmlHandler);
};
