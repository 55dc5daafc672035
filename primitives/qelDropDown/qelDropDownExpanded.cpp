/*
 * Runs the open list and the rename field of a drop-down as windows. Setup sizes the popup from a
 * copy of the owner's entries, and painting shows an image that composeList builds once and keeps
 * in listImage. Mouse handlers change the shared layout and drop that image when its look is out
 * of date, so the next paint rebuilds it. A click leaves the chosen position in the owner's
 * pendingSelection, posts an event and closes the popup. The name editor decides nothing itself:
 * Return, Escape and loss of focus lead to the owner's finishUserEdit.
 */
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelDropDown/qelDropDown.h"

#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/button.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {
const char* const kSource = "primitives/qelDropDown/qelDropDown";
}

wxBEGIN_EVENT_TABLE(qelDropDownExpanded2, wxPopupWindow)
    EVT_LEAVE_WINDOW(qelDropDownExpanded2::OnMouseLeaving)
    EVT_MOTION(qelDropDownExpanded2::OnMouseMove)
    EVT_LEFT_UP(qelDropDownExpanded2::OnMouseUp)
    EVT_RIGHT_UP(qelDropDownExpanded2::OnMouseUp)
    EVT_CLOSE(qelDropDownExpanded2::OnClose)
    EVT_TIMER(501, qelDropDownExpanded2::OnTimer)
    EVT_PAINT(qelDropDownExpanded2::OnPaint)
    EVT_ERASE_BACKGROUND(qelDropDownExpanded2::OnVisualControlEraseBackground)
    EVT_RIGHT_DOWN(qelDropDownExpanded2::OnMouseClick)
    EVT_LEFT_DOWN(qelDropDownExpanded2::OnMouseClick)
    EVT_KILL_FOCUS(qelDropDownExpanded2::OnLostFocus)
    EVT_ACTIVATE(qelDropDownExpanded2::OnActivate)
    EVT_MOUSEWHEEL(qelDropDownExpanded2::OnMouseWheel)
wxEND_EVENT_TABLE()

qelDropDownExpanded2::qelDropDownExpanded2() { ossinScopeLog scope(kSource, __LINE__, "qelDropDownExpanded2"); }

// The owner's pointer is cleared only while it still names this popup, so a newer popup stays
// registered.
qelDropDownExpanded2::~qelDropDownExpanded2()
{
    ossinScopeLog scope(kSource, __LINE__, "~qelDropDownExpanded2");
    closeTimer.Stop();
    if (owner && owner->popup == this) owner->popup = nullptr;
}

// The layout works on a copy: entries added or removed while the popup is open do not appear until
// this runs again.
int qelDropDownExpanded2::copyArrayItems()
{
    layout.setup(owner->entries, owner->selection, owner->isDisplayExtra());
    return layout.rowCount();
}

// Second half of a two-step construction: Create makes the real window, so it comes before
// SetSize. The owner must be set before copyArrayItems, which reads the entries through it.
void qelDropDownExpanded2::Setup(qelDropDown* dropDown)
{
    Create(dropDown, wxBORDER_NONE);
    dragging = thumbHovered = false;
    owner = dropDown;
    const int rows = copyArrayItems();
    qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "qelDropDown has %d items in the list", rows);
    // GetPosition is relative to the parent, while a popup is placed in screen coordinates, hence
    // the conversion through the parent.
    wxPoint at = dropDown->GetPosition();
    if (dropDown->GetParent()) at = dropDown->GetParent()->ClientToScreen(at);
    SetSize(at.x, at.y, layout.width(), layout.height());
    // The id must equal the one in the EVT_TIMER entry of the event table, or OnTimer is not
    // called.
    closeTimer.SetOwner(this, 501);
}

// Unlinks popup and owner from each other before the base class takes over. With the owner null,
// the destructor has nothing left to clear, and a handler that still runs falls back to its branch
// without an owner.
bool qelDropDownExpanded2::Destroy()
{
    closeTimer.Stop();
    if (owner && owner->popup == this) owner->popup = nullptr;
    owner = nullptr;
    Hide();
    return wxPopupWindow::Destroy();
}

// These images do not depend on the entries or the scroll position, so they survive every reset of
// listImage.
void qelDropDownExpanded2::buildDecorations()
{
    if (!glossImage) {
        glossImage = std::make_unique<qelBitmap>(300, 96);
        glossImage->fillAsHighlight(wxColour(255, 255, 255));
    }
    if (!thumbImage) {
        thumbImage = std::make_unique<qelBitmap>(24, 24);
        thumbImage->fillAsHighlight(wxColour(128, 128, 128));
    }
    if (!thumbActiveImage) {
        thumbActiveImage = std::make_unique<qelBitmap>(32, 32);
        thumbActiveImage->fillAsHighlight(wxColour(96, 96, 96));
    }
}

// Returns null when the layout has no area. The image stays owned by listImage, so the pointer is
// good only until the next reset; a handler that changes the page or the thumb's look must reset
// it, or the old picture is shown again.
const qelBitmap* qelDropDownExpanded2::composeList()
{
    buildDecorations();
    if (listImage) return listImage.get();
    const int W = layout.width();
    const int H = layout.height();
    if (W <= 0 || H <= 0) return nullptr;
    const wxColour F = owner ? owner->GetForegroundColour() : *wxBLACK;
    const wxColour K = owner ? owner->GetBackgroundColour() : *wxWHITE;
    const bool byExtra = owner && owner->isDisplayExtra();
    // Left edge of the text: 32 leaves a column for the number drawn at 4, otherwise the text
    // itself starts at 4.
    const int T = byExtra ? 32 : 4;
    const wxColour stripe = qelBitmap::getBlendedColor(F, K, 0.1f);
    const wxColour thumb = qelBitmap::getBlendedColor(F, K, 0.33f);
    const wxColour thumbActive = qelBitmap::modulateSat(qelBitmap::getBlendedColor(F, K, 0.4f), 0.05f);

    listImage = std::make_unique<qelBitmap>(W, H);
    qelBitmap& L = *listImage;
    L.set(K, 0, 0, 10000, 10000, 1.0f);
    L.DrawEtchedRectangle(wxRect(0, 0, W, H), -96);
    L.fontSize = 12;
    L.fontBold = false;
    L.textColour = F;
    // Gives the rows of the current page and the thumb their rectangles. The mouse handlers test
    // against these too, so after scrolling they match the new page once the image has been
    // rebuilt.
    layout.layoutPage();
    for (int r = 0; r < layout.rowsPerPage; ++r) {
        const int i = layout.firstRow + r;
        if (i >= layout.rowCount()) break;
        const dd_content_expanded& row = layout.rows[static_cast<size_t>(i)];
        const qelDropDownRect& rect = row.rowRect;
        // Striping follows the row's place in the whole list, not on the page, so a row keeps its
        // stripe while scrolling: with firstRow 3 the top row is plain and the next one striped.
        if (i % 2 == 0) L.fillBox(stripe, rect.x + 1, rect.y, rect.x + rect.width - 2, rect.y + 16, -1, -1, -1, -1);
        if (byExtra) {
            L.fontBold = true;
            L.DrawText(wxString::Format("%d", row.extra), rect.x + 4, rect.y + 2, 1.0f);
            L.fontBold = false;
        }
        L.DrawText(row.text, rect.x + T, rect.y + 2, 1.0f);
    }
    if (layout.paged) {
        const int trackTop = layout.margin;
        const int trackHeight = layout.rowsPerPage * 16;
        L.fillBox(stripe, W - 12, trackTop, W - 1, trackTop + trackHeight, -1, -1, -1, -1);
        L.DrawEtchedRectangle(wxRect(W - 12, trackTop, 12, trackHeight), 96);
        const qelDropDownRect& t = layout.thumbRect;
        const bool active = dragging || thumbHovered;
        L.fillBox(active ? thumbActive : thumb, t.x, t.y, t.x + t.width - 1, t.y + t.height - 1, -1, -1, -1, -1);
        L.DrawEtchedRectangle(wxRect(t.x, t.y, t.width, t.height), active ? -128 : -64);
        L.add2(active ? thumbActiveImage.get() : thumbImage.get(), t.x, t.y, t.width - 2, t.height - 2, 0, 0, 1.0f);
    }
    L.normal(glossImage.get(), 0, 0, 0.25f);
    return listImage.get();
}

// Selection and hover mark are drawn over the stored image instead of into it, so moving the
// pointer from row to row needs a repaint but no new image.
void qelDropDownExpanded2::OnPaint(wxPaintEvent&)
{
    // The paint DC has to exist even if nothing is drawn, because it is what tells the system that
    // the damaged area was handled.
    wxPaintDC dc(this);
    const qelBitmap* list = composeList();
    if (!list) return;
    const int W = layout.width();
    const bool byExtra = owner && owner->isDisplayExtra();
    // Gives 28 with the number column and 2 without, so the selection and hover marks leave the
    // numbers uncovered.
    const int X = std::max(2, (byExtra ? 32 : 4) - 4);
    dc.DrawBitmap(list->toWxBitmap(), 0, 0, false);
    // Also rejects -1 (no row), since firstRow is never below 0, and so guards the indexing into
    // rows below.
    const auto onPage = [this](int row) {
        return row >= layout.firstRow && row < layout.firstRow + layout.rowsPerPage && row < layout.rowCount();
    };
    if (onPage(layout.selectedRow)) {
        const qelDropDownRect& rect = layout.rows[static_cast<size_t>(layout.selectedRow)].rowRect;
        // The selected row is copied out of the finished image and inverted, which keeps its text
        // and stripe without drawing them again. The scroll bar is left out of the width.
        qelBitmap inverted(W - X - layout.scrollBarWidth - 1, rect.height);
        inverted.fastBlit2(list, 0, 0, inverted.GetWidth(), inverted.GetHeight(), X, rect.y);
        inverted.invert();
        dc.DrawBitmap(inverted.toWxBitmap(), X, rect.y, false);
    }
    if (onPage(layout.hoverRow) && !dragging && !thumbHovered) {
        const qelDropDownRect& rect = layout.rows[static_cast<size_t>(layout.hoverRow)].rowRect;
        const wxColour F = owner ? owner->GetForegroundColour() : *wxBLACK;
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(F, 1, wxPENSTYLE_DOT));
        // A plain dotted pen: GTK 3 device contexts draw nothing with an inverting function.
        dc.DrawRectangle(X, rect.y, W - X - layout.scrollBarWidth - 1, rect.height);
    }
}

void qelDropDownExpanded2::moveTo(int row)
{
    layout.setFirstRow(row);
    listImage.reset();
    Refresh(false);
}

void qelDropDownExpanded2::OnMouseMove(wxMouseEvent& event)
{
    const int x = event.GetX();
    const int y = event.GetY();
    const bool onThumb = layout.thumbRect.contains(x, y);
    // The thumb's active look is part of the image, so entering or leaving it costs a rebuild.
    if (onThumb != thumbHovered) {
        thumbHovered = onThumb;
        listImage.reset();
        Refresh(false);
    }
    if (dragging) {
        layout.dragTo(y, dragFromY, dragFromRow);
        listImage.reset();
        Refresh(false);
        return;
    }
    const int row = layout.rowAt(x, y);
    // Off the rows, rowAt gives -1 and the last hovered row stays current.
    if (row >= 0 && row != layout.hoverRow) {
        layout.hoverRow = row;
        Refresh(false);
    }
}

void qelDropDownExpanded2::OnMouseClick(wxMouseEvent& event)
{
    // The row chosen below is the hovered one, not one looked up from the click, so without a
    // hovered row there is nothing to index.
    if (layout.hoverRow < 0) return;
    const int x = event.GetX();
    const int y = event.GetY();
    if (layout.thumbRect.contains(x, y)) {
        dragging = true;
        dragFromY = y;
        dragFromRow = layout.firstRow;
        // Capture keeps motion and button-up events coming while the pointer is outside the popup.
        // Both buttons lead here, so a second press must not capture again.
        if (!HasCapture()) CaptureMouse();
        return;
    }
    const wxSize size = GetClientSize();
    if (x < 0 || y < 0 || x > size.x || y > size.y) {
        closeTimer.StartOnce(100);
        return;
    }
    Hide();
    // Rows may be sorted by extra, so the row number is translated back: extras 30, 10, 20 are
    // shown as 10, 20, 30, and row 0 stands for entry position 1.
    const int position = layout.rows[static_cast<size_t>(layout.hoverRow)].entryPosition;
    qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "User selected item %d (%d) from the list", layout.hoverRow,
                    position);
    if (owner) {
        // Must be stored before the event is posted, as the event carries only its id. Being
        // queued, it is handled after this click handler has returned.
        owner->pendingSelection = position;
        if (owner->GetParent()) {
            wxCommandEvent pick(wxEVT_COMMAND_MENU_SELECTED, XRCID("IDS_SELECTED_ITEM"));
            owner->GetEventHandler()->AddPendingEvent(pick);
        }
    }
    // Goes through OnClose to Destroy, which cuts the link to the owner; the owner is therefore
    // used before this point.
    Close(true);
}

void qelDropDownExpanded2::OnMouseUp(wxMouseEvent&)
{
    // Releases of either button arrive here, also those that end no drag.
    if (!dragging) return;
    dragging = false;
    if (HasCapture()) ReleaseMouse();
}

void qelDropDownExpanded2::OnMouseWheel(wxMouseEvent& event)
{
    layout.wheel(event.GetWheelRotation(), event.GetWheelDelta());
    listImage.reset();
    Refresh(false);
}

void qelDropDownExpanded2::OnMouseLeaving(wxMouseEvent&)
{
    if (thumbHovered) {
        listImage.reset();
        Refresh(false);
    }
    thumbHovered = false;
    // During a drag the pointer may leave the window freely. Otherwise the popup gets half a
    // second before OnTimer decides.
    if (!dragging) closeTimer.StartOnce(500);
}

// Looks at where the pointer is now, so a pointer that came back in time keeps the popup open. The
// timer fires once per start; the next leave starts it again.
void qelDropDownExpanded2::OnTimer(wxTimerEvent&)
{
    ossinScopeLog scope(kSource, __LINE__, "OnTimer");
    const wxPoint at = ScreenToClient(wxGetMousePosition());
    const wxSize size = GetClientSize();
    if (at.x < 0 || at.y < 0 || at.x > size.x || at.y > size.y) Close(true);
}

void qelDropDownExpanded2::OnClose(wxCloseEvent&)
{
    ossinScopeLog scope(kSource, __LINE__, "OnClose");
    // The close request is not vetoed: whatever calls Close ends up destroying the popup.
    Destroy();
}

wxBEGIN_EVENT_TABLE(qelDropDownEditable, wxTextCtrl)
    EVT_CHAR(qelDropDownEditable::OnChar)
    EVT_TEXT_ENTER(wxID_ANY, qelDropDownEditable::OnEnter)
    EVT_KILL_FOCUS(qelDropDownEditable::OnKillFocus)
    EVT_TEXT(wxID_ANY, qelDropDownEditable::OnTyped)
wxEND_EVENT_TABLE()

qelDropDownEditable::qelDropDownEditable(qelDropDown* dropDown, const wxString& text)
    : wxTextCtrl(dropDown->GetParent(), XRCID("IDS_TEXTEDIT"), text, wxDefaultPosition, wxDefaultSize,
                 wxTE_PROCESS_ENTER, wxDefaultValidator, "text"),
      owner(dropDown)
{
    // Over the drop-down's text field, centred on it, on top of its siblings.
    const wxRect field = dropDown->GetRect();
    // A control taller than the field sticks out evenly: best height 26 over a field of 20 puts
    // the top 3 pixels higher. The width leaves out boxWidth but does not drop below 40.
    const int height = std::max(GetBestSize().y, field.height);
    SetSize(field.x, field.y + (field.height - height) / 2, std::max(field.width - dropDown->boxWidth, 40), height);
    Raise();
    Show();
    SetFocus();
    SelectAll();
}

qelDropDownEditable::~qelDropDownEditable()
{
    if (owner != nullptr && owner->nameEditor == this) owner->nameEditor = nullptr;
}

void qelDropDownEditable::OnChar(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_ESCAPE) {
        // Without Skip the text control would not get the key, and typing would have no effect.
        event.Skip();
        return;
    }
    ossinScopeLog scope(kSource, __LINE__, "OnEscape");
    if (owner != nullptr) owner->finishUserEdit(false);
}

// Each key typed changes the text: the window around sees the edit only when it ends.
void qelDropDownEditable::OnTyped(wxCommandEvent&) {}

void qelDropDownEditable::OnEnter(wxCommandEvent&)
{
    ossinScopeLog scope(kSource, __LINE__, "OnEnter");
    if (owner != nullptr) owner->finishUserEdit(true);
}

// A click elsewhere keeps what was typed. The drop-down ends the edit after the
// focus change is done (the click's own action may have ended it already).
void qelDropDownEditable::OnKillFocus(wxFocusEvent& event)
{
    // The native control needs the focus event for its own work, such as the caret.
    event.Skip();
    if (owner == nullptr) return;
    qelDropDown* dropDown = owner;
    // Only this edit: by then the click's action may have opened another one.
    dropDown->CallAfter([dropDown, editor = this] {
        // The editor may be gone by now, so its pointer is only compared, not followed. The call
        // is queued on the drop-down, which is why the lambda holds that pointer and not the
        // editor's owner field.
        if (dropDown->getNameEditor() == editor) dropDown->finishUserEdit(true);
    });
}
