// Value tip window.
#include "primitives/qelControl/qelTipWindow.h"

#include "primitives/qelBase/qelLog.h"

#include <wx/dcclient.h>

namespace {
// Shows a picture in a popup built in two steps: the constructor just stores its arguments, and
// postCtor creates, sizes and shows the window. Move then swaps picture, owner and place without a
// new window. The tip owns the bitmaps handed to it.
const char* const kSource = "primitives/qelControl/qelTipWindow";
}

qelTipWindow* g_qelTipWindow = nullptr;

std::recursive_mutex& qelTipLock()
{
    static std::recursive_mutex lock;
    return lock;
}

wxBEGIN_EVENT_TABLE(qelTipWindow, wxPopupWindow)
    EVT_PAINT(qelTipWindow::OnPaint)
    EVT_ERASE_BACKGROUND(qelTipWindow::OnErase)
wxEND_EVENT_TABLE()

qelTipWindow::qelTipWindow(wxWindow* parent, qelBitmap* bitmap, const wxPoint& position, qelControl* control)
    : pendingBitmap(bitmap), tipControl(control), tipPosition(position), tipParent(parent)
{
    ossinScopeLog scope(kSource, __LINE__, "qelTipWindow");
}

qelTipWindow::~qelTipWindow() { ossinScopeLog scope(kSource, __LINE__, "~qelTipWindow"); }

void qelTipWindow::postCtor()
{
    Create(tipParent, wxBORDER_NONE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    tipBitmap = std::move(pendingBitmap);
    // Without a picture the window still gets a valid size of one pixel.
    const wxSize size = tipBitmap ? wxSize(tipBitmap->GetWidth(), tipBitmap->GetHeight()) : wxSize(1, 1);
    SetSize(tipPosition.x, tipPosition.y, size.x, size.y);
    Show();
}

void qelTipWindow::Move(qelBitmap* bitmap, const wxPoint& position, bool refresh, qelControl* control)
{
    // Frees the previous picture, so bitmap must not be the one already shown.
    tipBitmap.reset(bitmap);
    tipControl = control;
    tipPosition = position;
    const wxSize size = tipBitmap ? wxSize(tipBitmap->GetWidth(), tipBitmap->GetHeight()) : wxSize(1, 1);
    SetSize(position.x, position.y, size.x, size.y);
    if (refresh) Refresh(false);
}

void qelTipWindow::CloseTip()
{
    ossinScopeLog scope(kSource, __LINE__, "Close");
    Hide();
    // Destroy deletes the object, so it must come from new and its pointer is dead to callers
    // afterwards.
    Destroy();
}

void qelTipWindow::OnPaint(wxPaintEvent&)
{
    // The paint DC is needed even with nothing to draw, since it validates the damaged region.
    wxPaintDC dc(this);
    if (tipBitmap && tipBitmap->Ok()) dc.DrawBitmap(tipBitmap->toWxBitmap(), 0, 0, false);
}
