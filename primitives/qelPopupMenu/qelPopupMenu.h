// Owner-drawn popup menu: each level of a wxMenu drawn by us in a popup window;
// the chosen item comes back to the owner as a posted menu command.
#pragma once

#include "primitives/qelBitmap/qelBitmap.h"

#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

class qelPopupMenu : public wxPopupWindow {
public:
    qelPopupMenu();
    ~qelPopupMenu() override;

    void SetupInternal(wxWindow* parent, wxWindow* owner, qelPopupMenu* root, wxMenu* menu);
    void Setup(wxWindow* parent, wxWindow* owner, wxMenu* menu) { SetupInternal(parent, owner, nullptr, menu); }
    void openPopup(int index);
    void closeParentMenu();
    bool isCursorWithinAnyPopupWindow() const;

    // Row layout of a menu: one rectangle per item (normal and check items 26 pixels
    // high, separators 2, other kinds 0), each `width` wide.
    static std::vector<wxRect> layoutRows(wxMenu* menu, int width);
    // Widest label at the atlas font, plus the width of ">" when a submenu exists.
    static int labelWidth(wxMenu* menu);

    // Input, public so that tests can drive the menu without a pointer device.
    void hover(const wxPoint& position);
    void press();
    // Answers whether an item was chosen (and the menu closes).
    bool release();

    const std::vector<wxRect>& rows() const { return itemRects; }
    qelPopupMenu* child() const { return childPopup; }
    const qelBitmap* normalPicture() const { return normalImage.get(); }

private:
    int rowAt(const wxPoint& position) const;
    void closeChild();
    void OnMouseMove(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnMouseClick(wxMouseEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnErase(wxEraseEvent&) {}
    void OnLostFocus(wxFocusEvent& event);

    wxMenu* menu = nullptr;
    std::vector<wxRect> itemRects;
    wxTimer watchTimer;
    std::unique_ptr<qelBitmap> normalImage;
    std::unique_ptr<qelBitmap> highlightImage;
    wxWindow* owner = nullptr;
    wxPoint mousePosition{-1, -1};
    qelPopupMenu* childPopup = nullptr;
    int openSubmenuIndex = -1;
    qelPopupMenu* root = nullptr;
    int pressedIndex = -1;
    bool closing = false;

    wxDECLARE_EVENT_TABLE();
};

// Shows the menu at the mouse; its choice is posted to window. Takes the menu.
void PopupMenuWrapper(wxWindow* window, wxMenu* menu);
void PopupMenuNonNative(wxWindow* window, wxMenu* menu);
void PopupMenuNative(wxWindow* window, wxMenu* menu);
