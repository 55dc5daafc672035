// Pictures of panels and of the rack composed from the windows' own images (the
// painted background plus every skinned control's composed face), never read back
// from the screen; and the overlay window that shows such a picture over the rack.
#pragma once

#include "primitives/qelBitmap/qelBitmap.h"

#include <wx/window.h>

#include <memory>

class qelGenericGUI;

// Draws the picture of window (a panel and its skinned controls) into target with
// its top-left corner at (x, y). Answers false when the window has nothing to draw.
bool qelComposeWindowImage(wxWindow* window, qelBitmap& target, int x, int y);
// The picture of one window at its own size.
std::unique_ptr<qelBitmap> qelComposeWindowImage(wxWindow* window);
// The editor's picture at its client size: black, every rack slot at its place.
std::unique_ptr<qelBitmap> qelComposeRackImage(qelGenericGUI* editor);

// A child window of the editor covering its client area, painting rows of a canvas
// that its user owns and keeps alive while it is shown.
class qelDragOverlay : public wxWindow {
public:
    explicit qelDragOverlay(wxWindow* editor);

    // Shows the whole canvas over the editor.
    void showCanvas(const qelBitmap* canvas);
    // Repaints the rows top..bottom from the canvas now.
    void showRows(int top, int bottom);
    void hideCanvas();
    const qelBitmap* canvas() const { return shown; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnErase(wxEraseEvent&) {}

    const qelBitmap* shown = nullptr;
    wxDECLARE_EVENT_TABLE();
};
