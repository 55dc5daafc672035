// Skinned progress bar: the high image up to the value, the low image beyond it,
// with a soft one-pixel edge; square images cross-fade into a lamp.
#pragma once

#include "primitives/qelControl/qelControl.h"
#include "primitives/qelControl/qelControlXmlHandler.h"
#include "primitives/qelSimpleProgress/qelSimpleProgressSplit.h"

#include <memory>

class qelSimpleProgress : public qelControl {
public:
    qelSimpleProgress();
    qelSimpleProgress(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0,
                      const wxValidator& validator = wxDefaultValidator, const wxString& name = "control");
    ~qelSimpleProgress() override;

    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

    bool isVertical() const { return vertical; }
    bool isSquare() const { return square; }
    int getBarLength() const { return barLength; }
    const qelBitmap* minImage() const { return minBitmap.get(); }
    const qelBitmap* maxImage() const { return maxBitmap.get(); }

private:
    std::unique_ptr<qelBitmap> minBitmap;
    std::unique_ptr<qelBitmap> maxBitmap;
    int imageWidth = 0;
    int imageHeight = 0;
    int barLength = 1;
    bool vertical = false;
    bool square = false;

    wxDECLARE_DYNAMIC_CLASS(qelSimpleProgress);
    wxDECLARE_EVENT_TABLE();
};

class qelSimpleProgressXmlHandler : public qelControlXmlHandler {
public:
    qelSimpleProgressXmlHandler();
    wxObject* DoCreateResource() override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelSimpleProgressXmlHandler);
};
