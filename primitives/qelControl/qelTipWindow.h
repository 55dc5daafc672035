// The one value tip window of the process: a borderless popup that shows a picture
// and never takes the focus.
#pragma once

#include "primitives/qelBitmap/qelBitmap.h"

#include <wx/popupwin.h>

#include <memory>
#include <mutex>

class qelControl;

class qelTipWindow : public wxPopupWindow {
public:
    qelTipWindow(wxWindow* parent, qelBitmap* bitmap, const wxPoint& position, qelControl* control);
    ~qelTipWindow() override;

    void postCtor();
    void Move(qelBitmap* bitmap, const wxPoint& position, bool refresh, qelControl* control);
    void CloseTip();
    virtual void OnDismiss() {}
    qelControl* getControl() const { return tipControl; }
    const qelBitmap* getBitmap() const { return tipBitmap.get(); }
    wxPoint getTipPosition() const { return tipPosition; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnErase(wxEraseEvent&) {}

    std::unique_ptr<qelBitmap> tipBitmap;
    std::unique_ptr<qelBitmap> pendingBitmap;
    qelControl* tipControl;
    wxPoint tipPosition;
    wxWindow* tipParent;

    wxDECLARE_EVENT_TABLE();
};

// The shared tip and its re-entrant lock.
extern qelTipWindow* g_qelTipWindow;
std::recursive_mutex& qelTipLock();
