/*
 * Builds pictures of panels from the bitmaps they paint with, and shows such a picture over the
 * editor during a drag. One recursive function draws a window and its children into a target; two
 * wrappers create that target for a single window or for the rack. The overlay keeps only a
 * pointer to the canvas it shows, so the canvas must live until hideCanvas. During a drag the
 * owner changes the canvas and then calls showRows, which paints the changed rows at once.
 */
#include "primitives/qelAudioPlugin/gui/qelRackImage.h"

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelControl/qelControl.h"

#include <wx/dcclient.h>

#include <algorithm>

// Draws a window with its top left at x, y in the target and tells whether anything was drawn. A
// hidden window is left out together with its children.
bool qelComposeWindowImage(wxWindow* window, qelBitmap& target, int x, int y)
{
    if (window == nullptr || !window->IsShown()) return false;
    bool drawn = false;
    if (auto* panel = dynamic_cast<qelModulePanel*>(window)) {
        // The background goes in before the children are visited, so that they end up on top of
        // it.
        if (const qelBitmap* background = panel->paintedBackground()) {
            target.fastBlit2(background, x, y, background->GetWidth(), background->GetHeight(), 0, 0);
            drawn = true;
        }
    }
    // A control supplies its finished face itself, so its child windows are not visited.
    if (auto* control = dynamic_cast<qelControl*>(window)) {
        if (control->composeNow() && control->getComposed()) {
            const qelBitmap* face = control->getComposed().get();
            target.normal(face, x, y, 1.0f);
            drawn = true;
        }
        return drawn;
    }
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel()) continue;
        const wxPoint at = child->GetPosition();
        // Child positions are relative to the parent: a child at 30, 40 in a panel at 10, 200 is
        // drawn at 40, 240. The call stands before the "or", so an earlier success does not skip a
        // later child.
        drawn = qelComposeWindowImage(child, target, x + at.x, y + at.y) || drawn;
    }
    return drawn;
}

std::unique_ptr<qelBitmap> qelComposeWindowImage(wxWindow* window)
{
    if (window == nullptr) return nullptr;
    const wxSize size = window->GetSize();
    // At least one pixel each way, so a window without a size still gives a valid bitmap. Where
    // nothing is drawn the picture stays black.
    auto image = std::make_unique<qelBitmap>(std::max(size.x, 1), std::max(size.y, 1));
    image->set(*wxBLACK, true);
    qelComposeWindowImage(window, *image, 0, 0);
    return image;
}

std::unique_ptr<qelBitmap> qelComposeRackImage(qelGenericGUI* editor)
{
    if (editor == nullptr) return nullptr;
    const wxSize size = editor->GetClientSize();
    auto image = std::make_unique<qelBitmap>(std::max(size.x, 1), std::max(size.y, 1));
    image->set(*wxBLACK, true);
    for (qelModulePanel* slot : editor->rackSlots()) {
        const wxPoint at = slot->GetPosition();
        // Leaves out slots entirely above or below the visible area. With a height of 600, a slot
        // at 600 is skipped, and so is one 100 high at -100.
        if (at.y >= size.y || at.y + slot->GetSize().y <= 0) continue;
        qelComposeWindowImage(slot, *image, at.x, at.y);
    }
    return image;
}

wxBEGIN_EVENT_TABLE(qelDragOverlay, wxWindow)
    EVT_PAINT(qelDragOverlay::OnPaint)
    EVT_ERASE_BACKGROUND(qelDragOverlay::OnErase)
wxEND_EVENT_TABLE()

qelDragOverlay::qelDragOverlay(wxWindow* editor)
    : wxWindow(editor, wxID_ANY, wxPoint(0, 0), wxSize(1, 1), wxNO_BORDER, "dragOverlay")
{
    // Tells wxWidgets that the paint handler covers the window, so the background is not erased
    // first and the drag does not flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Hide();
}

void qelDragOverlay::showCanvas(const qelBitmap* canvas)
{
    shown = canvas;
    if (canvas == nullptr) return;
    SetSize(0, 0, canvas->GetWidth(), canvas->GetHeight());
    Show();
    Raise();
    Refresh(false);
    // Paints now instead of at the next idle moment, so the overlay is up before the caller goes
    // on.
    Update();
}

void qelDragOverlay::showRows(int top, int bottom)
{
    if (shown == nullptr) return;
    // Callers may pass rows outside the picture: -20 to 80 becomes 0 to 80, and a range wholly
    // outside paints nothing.
    top = std::max(top, 0);
    bottom = std::min(bottom, shown->GetHeight());
    if (bottom <= top) return;
    RefreshRect(wxRect(0, top, shown->GetWidth(), bottom - top), false);
    Update();
}

void qelDragOverlay::hideCanvas()
{
    // Forgets the canvas without deleting it; a paint that still arrives then finds null and draws
    // nothing.
    shown = nullptr;
    Hide();
}

void qelDragOverlay::OnPaint(wxPaintEvent&)
{
    // Created before the early returns, because wxWidgets requires a paint DC in each paint
    // handler, even when nothing is drawn.
    wxPaintDC dc(this);
    if (shown == nullptr || !shown->Ok()) return;
    // Only the rows asked for are converted: a drag step costs a band, not the rack.
    wxRect box = GetUpdateRegion().GetBox();
    box.Intersect(wxRect(0, 0, shown->GetWidth(), shown->GetHeight()));
    if (box.IsEmpty()) return;
    qelBitmap band(box.width, box.height);
    band.fastBlit2(shown, 0, 0, box.width, box.height, box.x, box.y);
    dc.DrawBitmap(band.toWxBitmap(), box.x, box.y, false);
}
