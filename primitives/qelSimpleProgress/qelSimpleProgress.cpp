#include "primitives/qelSimpleProgress/qelSimpleProgress.h"

#include "primitives/qelBase/qelLog.h"

wxIMPLEMENT_DYNAMIC_CLASS(qelSimpleProgress, qelControl);
wxIMPLEMENT_DYNAMIC_CLASS(qelSimpleProgressXmlHandler, wxXmlResourceHandler);

wxBEGIN_EVENT_TABLE(qelSimpleProgress, qelControl)
wxEND_EVENT_TABLE()

namespace {
const char* const kSource = "primitives/qelSimpleProgress/qelSimpleProgress";
}

qelSimpleProgress::qelSimpleProgress() = default;

qelSimpleProgress::qelSimpleProgress(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style, const wxValidator& validator, const wxString& name)
    : qelControl(parent, id, pos, size, style | wxNO_BORDER, validator, name)
{
}

qelSimpleProgress::~qelSimpleProgress() = default;

bool qelSimpleProgress::OnLoadBitmaps()
{
    if (minBitmap || maxBitmap) return false;
    const wxString root = qelSkinRoot();
    minBitmap = std::make_unique<qelBitmap>(wxString::Format("%s/%s/progress_min_%d.png", root, bitmapPath, type),
                                            wxBITMAP_TYPE_ANY);
    maxBitmap = std::make_unique<qelBitmap>(wxString::Format("%s/%s/progress_max_%d.png", root, bitmapPath, type),
                                            wxBITMAP_TYPE_ANY);
    imageWidth = minBitmap->GetWidth();
    imageHeight = minBitmap->GetHeight();
    vertical = imageHeight > imageWidth;
    square = imageHeight == imageWidth;
    barLength = std::max(imageWidth, imageHeight);
    cachedWidth = imageWidth;
    cachedHeight = imageHeight;
    return true;
}

bool qelSimpleProgress::OnDoComposeBitmap()
{
    if (!minBitmap || !maxBitmap || !composed) return false;
    std::unique_ptr<qelBitmap> background;
    if (drawingOpacity != 1.0f) {
        ossinScopeLog scope(kSource, __LINE__, "copy background");
        background = std::make_unique<qelBitmap>(composed);
    }
    const bool rising = maximum > minimum;
    const qelBitmap* high = rising ? maxBitmap.get() : minBitmap.get();
    const qelBitmap* low = rising ? minBitmap.get() : maxBitmap.get();
    const float c = qelProgressTaper(getValueCoeff(), logTaper);
    qelBitmap& face = *composed;

    if (square) {
        face.normal(high, low, c, 0, 0, -1, -1, 0, 0, 1.0f);
    } else {
        const qelProgressSplit split = qelProgressSplitAt(c, barLength, vertical);
        if (!vertical) {
            face.normal(high, 0, 0, split.highLength, high->GetHeight(), 0, 0, 1.0f);
            if (split.edge >= 0)
                face.normal(low, high, split.lowWeight, split.edge, 0, 1, low->GetHeight(), split.edge, 0, 1.0f);
            face.normal(low, split.lowStart, 0, low->GetWidth() - split.lowStart, low->GetHeight(), split.lowStart, 0,
                        1.0f);
        } else {
            face.normal(high, 0, 0, high->GetWidth(), split.highLength, 0, 0, 1.0f);
            if (split.edge >= 0)
                face.normal(low, high, split.lowWeight, 0, split.edge, low->GetWidth(), 1, 0, split.edge, 1.0f);
            face.normal(low, 0, split.lowStart, low->GetWidth(), low->GetHeight() - split.lowStart, 0, split.lowStart,
                        1.0f);
        }
    }
    if (background) face.normal(background.get(), 0, 0, 1.0f - drawingOpacity);
    return true;
}

qelSimpleProgressXmlHandler::qelSimpleProgressXmlHandler() : qelControlXmlHandler("qelSimpleProgress") {}

wxObject* qelSimpleProgressXmlHandler::DoCreateResource()
{
    qelSimpleProgress* control = dynamic_cast<qelSimpleProgress*>(m_instance);
    if (!control) control = new qelSimpleProgress();
    createWindow(control);
    readRange(control);
    readSkin(control);
    wxString tip;
    if (text("qelToolTip", tip)) control->setToolTip(tip, false);
    finish(control);
    return control;
}
