// Dragging a module panel by its edges: a ghost follows the mouse over a picture
// of the rack shown in the editor's overlay window; the release moves the module,
// deletes it (pulled sideways past the panel) or does nothing.
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelRackImage.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelFile/qelFolders.h"

#include <wx/cursor.h>

#include <algorithm>

namespace {
// Pixels the pointer must be past the panel's side before a release deletes. On a panel 600 wide,
// x = 610 does not delete yet and x = 611 does; on the left the first such value is -11.
constexpr int kDeleteReach = 10;
const wxColour kRed(255, 0, 0);
}  // namespace

// Both limits are exclusive. With an edge of 20 and a width of 600, say, x = 19 and x = 581 are on
// the edge while 20 and 580 are not.
bool qelModulePanel::isEdge(int x) const
{
    return x < QEL_PANEL_EDGE || x > QEL_PANEL_WIDTH - QEL_PANEL_EDGE;
}

void qelModulePanel::OnMouseClick(wxMouseEvent& event)
{
    const wxPoint p = event.GetPosition();
    QELC_LOG(QLS_VERBOSE, "Mouse click on client position  %dx%d, module %s", p.x, p.y,
             m_pCore != nullptr ? m_pCore->getName() : "Unknown");
    if (m_pCore == nullptr || m_bDragging) return;
    // A splitter cannot be dragged, so a click on its edge opens the menu like a click in the
    // middle of another panel.
    if (!isEdge(p.x) || m_pCore->isSplitterModule() != 0) {
        openPopupMenu();
        return;
    }
    startDrag(p.y);
}

void qelModulePanel::startDrag(int y)
{
    if (m_pGUI == nullptr) return;
    m_bDragging = true;
    m_nDragStartY = y;
    // With the mouse captured, moves and the release reach this panel even when the pointer is
    // outside it, which pulling sideways to delete depends on.
    if (!HasCapture()) CaptureMouse();
    freeDragImages();
    // The rack's picture is composed from the panels' own images (GTK cannot read
    // child windows back) and shown in the overlay while the drag lasts.
    m_pDragSnapshot = qelComposeRackImage(m_pGUI).release();
    // Two copies are kept: the snapshot stays unchanged and the canvas is drawn on, so each step
    // can wipe the last ghost by copying from the snapshot. Both belong to the panel until
    // freeDragImages.
    m_pDragCanvas = new qelBitmap(m_pDragSnapshot);
    // The band holds the rows changed by the previous step. It starts as the full height, so the
    // first move restores and repaints the entire picture.
    m_nBandTop = 0;
    m_nBandBottom = m_pDragCanvas->GetHeight();
    m_pMoveMarker = new qelBitmap(wxString::FromUTF8(g_resourceDirectory.c_str()) + "/skins/move_here.png",
                                  wxBITMAP_TYPE_ANY);
    m_pDropPanel = nullptr;
    m_pGUI->dragOverlay()->showCanvas(m_pDragCanvas);
}

void qelModulePanel::OnMouseMove(wxMouseEvent& event)
{
    const wxPoint p = event.GetPosition();
    wxStockCursor cursor = wxCURSOR_ARROW;
    // Decided anew at each move, so the release acts on the last position: pulling the panel out
    // and back in cancels the delete.
    m_bDeletePending = false;
    if (!m_bDragging) {
        // The same condition that lets OnMouseClick start a drag, so the sizing cursor appears
        // exactly where one can begin.
        if (m_pCore != nullptr && isEdge(p.x) && m_pCore->isSplitterModule() == 0) cursor = wxCURSOR_SIZING;
        showCursor(cursor);
        return;
    }
    cursor = wxCURSOR_SIZING;
    // The panel itself stays put during a drag, so client coordinates can be compared with the
    // start. Pressed at y = 30 and now at 75 gives 45; a panel at 200 then has its ghost at 245.
    const int dy = p.y - m_nDragStartY;
    m_pDropPanel = nullptr;
    const wxSize size = GetSize();
    const wxPoint origin = GetPosition();  // the panel is a direct child of the editor
    const int gx = origin.x;
    const int gy = origin.y + dy;
    // Only the height of the pointer picks the slot. The x is pinned just inside the panel's left
    // side, so a slot is still found while the pointer is pulled out sideways.
    const wxPoint probe(origin.x + 1, origin.y + p.y);
    QELC_LOG(QLS_VERBOSE, "Dragging mouse over main window. Parent coordinates, y = %d", probe.y);
    QELC_LOG(QLS_VERBOSE, "Dragging mouse over main window. Our coordinates %dx%d", p.x, p.y);
    for (qelModulePanel* slot : m_pGUI->rackSlots()) {
        if (slot->GetRect().Contains(probe)) {
            m_pDropPanel = slot;
            break;
        }
    }
    qelBitmap* canvas = m_pDragCanvas;
    canvas->fastBlit(m_pDragSnapshot, 0, m_nBandTop, canvas->GetWidth(), m_nBandBottom - m_nBandTop, 0, m_nBandTop);
    const qelBitmap* ghost = m_pBackground;
    // Without a background no ghost is drawn, but the panel's size still serves to centre the
    // markers.
    const int gw = ghost != nullptr ? ghost->GetWidth() : size.x;
    const int gh = ghost != nullptr ? ghost->GetHeight() : size.y;
    auto drawGhost = [&](float opacity) {
        if (ghost != nullptr) canvas->normal(ghost, gx, gy, opacity);
    };
    auto drawMarker = [&](const qelBitmap* marker) {
        if (marker != nullptr && marker->Ok())
            canvas->normal(marker, gx + gw / 2 - marker->GetWidth() / 2, gy + gh / 2 - marker->GetHeight() / 2, 1.0f);
    };
    // Tested first, so a sideways pull means delete even over the panel's own slot. Level with no
    // slot, nothing is deleted.
    if (m_pDropPanel != nullptr && (p.x < -kDeleteReach || p.x > size.x + kDeleteReach)) {
        drawGhost(0.66f);
        canvas->DrawEtchedRectangle(wxRect(0, gy, QEL_PANEL_WIDTH, size.y), kRed, true);
        canvas->drawLine(0, gy, QEL_PANEL_WIDTH - 1, gy + size.y - 1, kRed, 1.0f);
        canvas->drawLine(QEL_PANEL_WIDTH - 1, gy, 0, gy + size.y - 1, kRed, 1.0f);
        drawMarker(m_pDeleteMarker);
        m_bDeletePending = true;
    } else if (m_pDropPanel == this) {
        // The paler ghost without a marker stands for a release that changes nothing, as in the
        // last branch, where there is no slot under the pointer.
        drawGhost(0.25f);
    } else if (m_pDropPanel != nullptr) {
        drawGhost(0.66f);
        drawMarker(m_pMoveMarker);
        canvas->DrawEtchedRectangle(wxRect(0, gy, QEL_PANEL_WIDTH - 1, size.y), kRed, true);
    } else {
        drawGhost(0.25f);
    }
    // Covers the old and the new place in one repaint: after rows 200 to 300, a ghost at 245 to
    // 345 repaints 200 to 345. The band is then stored clamped, so the next restore stays within
    // the picture.
    m_pGUI->dragOverlay()->showRows(std::min(gy, m_nBandTop), std::max(gy + size.y, m_nBandBottom));
    m_nBandTop = std::clamp(gy, 0, canvas->GetHeight());
    m_nBandBottom = std::clamp(gy + size.y, 0, canvas->GetHeight());
    showCursor(cursor);
}

void qelModulePanel::showCursor(wxStockCursor cursor)
{
    if (cursor != m_nCursor) SetCursor(wxCursor(cursor));
    m_nCursor = cursor;
}

void qelModulePanel::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Losing the capture ends the drag without moving or deleting anything.
    if (m_bDragging) endDrag();
}

void qelModulePanel::endDrag()
{
    m_bDragging = false;
    // When the capture was lost it is already gone, and releasing it again would be an error in
    // wxWidgets.
    if (HasCapture()) ReleaseMouse();
    if (m_pGUI != nullptr) {
        // The overlay only borrows the canvas, so it has to let go of it before freeDragImages
        // deletes it.
        m_pGUI->dragOverlay()->hideCanvas();
        m_pGUI->Refresh(false);
    }
    freeDragImages();
}

void qelModulePanel::freeDragImages()
{
    delete m_pDragCanvas;
    delete m_pDragSnapshot;
    delete m_pMoveMarker;
    // Cleared so that a further call, such as the one at the start of the next drag, deletes
    // nothing twice.
    m_pDragCanvas = m_pDragSnapshot = m_pMoveMarker = nullptr;
}

void qelModulePanel::OnMouseUp(wxMouseEvent&)
{
    if (!m_bDragging) return;
    // Leaves m_bDeletePending and m_pDropPanel as the last move set them, and the rest of this
    // method reads its decision from those two.
    endDrag();
    if (m_bDeletePending) {
        m_bDeletePending = false;
        wxCommandEvent none;
        OnDeleteModule(none);
        return;
    }
    qelModulePanel* target = m_pDropPanel;
    m_pDropPanel = nullptr;
    if (target == nullptr || target == this) return;
    const int from = m_pZedPlugin->indexOfModuleCore(m_pCore);
    int to;
    if (target->m_pCore != nullptr) {
        to = m_pZedPlugin->indexOfModuleCore(target->m_pCore);
        const int kind = target->m_pCore->isSplitterModule();
        // A module coming from further down lands behind a splitter of kind 1 or 2 instead of
        // taking its place: from 5 onto a splitter at 2 gives 3. Coming from above, from 1 onto
        // one at 4, the index stays 4.
        if ((kind == 1 || kind == 2) && from > to) ++to;
    } else if (target->m_pBorrowedBackground != nullptr &&
               (target->m_pBorrowedBackground == m_pGUI->m_pEmptyAbove ||
                target->m_pBorrowedBackground == m_pGUI->m_pEmptyBelow)) {
        // Dropped on one of these two empty panels, the module goes to the end of the chain, index
        // 5 in a chain of 6. Another slot without a module sends it to the front.
        to = m_pZedPlugin->getCurrentModuleNumber() - 1;
    } else {
        to = 0;
    }
    m_pZedPlugin->moveModule(from, to);
}
