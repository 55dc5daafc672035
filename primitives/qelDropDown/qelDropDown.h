// Skinned drop-down list: a one-line field with "All items...", "Previous" and
// "Next" buttons, its popup list, and the small dialog in which the user renames
// the selected entry.
#pragma once

#include "primitives/qelControl/qelControl.h"
#include "primitives/qelControl/qelControlXmlHandler.h"
#include "primitives/qelDropDown/qelDropDownList.h"

#include <wx/dialog.h>
#include <wx/popupwin.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <memory>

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
    void setEditable(bool on);
    void setDisplayExtra(bool on);
    bool isEditable() const { return editable; }
    bool isDisplayExtra() const { return displayExtra; }
    // Back to the construction state; entries and texts stay (hides qelControl::reset).
    void reset();
    void startUserEdit();
    void doSelectArrayIndex(int position, bool clearTip);
    void postEventNewItem();
    void postEventItemEdited();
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

    bool editable = false;
    bool displayExtra = false;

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

// The entry of the rename dialog: Escape becomes a cancelling text-enter event.
class qelDropDownTextCtrl : public wxTextCtrl {
public:
    qelDropDownTextCtrl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                        const wxSize& size, long style);
    ~qelDropDownTextCtrl() override;
    void OnChar(wxKeyEvent& event);
    bool escaped = false;

private:
    wxDECLARE_EVENT_TABLE();
};

// Modal rename dialog laid over the drop-down. It writes into the string it was
// given (the drop-down hands it a copy of the entry's text).
class qelDropDownEditable : public wxDialog {
public:
    qelDropDownEditable(wxWindow* parent, wxString* target);
    ~qelDropDownEditable() override;

    void assimilate();
    void OnEnter(wxCommandEvent& event);
    void OnButtonOk(wxCommandEvent& event);
    void OnButtonCancel(wxCommandEvent& event);
    void OnMouseClick(wxMouseEvent& event);
    void OnInitDialog(wxInitDialogEvent& event);
    void OnActivate(wxActivateEvent& event);
    void takeFocus();

    wxString* target = nullptr;
    qelDropDownTextCtrl* textEntry = nullptr;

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
