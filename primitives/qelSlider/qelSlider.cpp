// Slider: taper, pixel geometry, handle drag, groove and texts.
#include "primitives/qelSlider/qelSlider.h"

#include "primitives/qelBase/qelLog.h"


#include <algorithm>
#include <cmath>

namespace {
const char* const kSource = "primitives/qelSlider/qelSlider";
}

wxIMPLEMENT_DYNAMIC_CLASS(qelSlider, qelControl);
wxBEGIN_EVENT_TABLE(qelSlider, qelControl)
wxEND_EVENT_TABLE()

qelSlider::qelSlider() { reset(); }

qelSlider::qelSlider(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                     const wxValidator& validator, const wxString& name)
    : qelControl(parent, id, pos, size, style | wxNO_BORDER, validator, name)
{
    reset();
}

qelSlider::~qelSlider() = default;

void qelSlider::reset()
{
    vertical = true;
    topImage.reset();
    bottomImage.reset();
    handleWidth = handleHeight = 0;
    grabOffset = 0;
    valuePrintf = "%.02f %s";
}

void qelSlider::setVertical(bool isVertical)
{
    vertical = isVertical;
    OnUnloadBitmaps();
    loadBitmaps();
}

float qelSlider::getInverseLinearity(float c) const { return qelTaperPosition(c, logTaper); }

float qelSlider::getLinearity(float p) const
{
    if (logTaper < 0.0f) return p;
    const float c = qelTaperCoeff(p, logTaper);
    return std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.0f;
}

int qelSlider::getPixelFromCoeff(float p) const
{
    if (vertical) {
        const int travel = trackHeight - handleHeight;
        return qelTruncToInt(handleHeight / 2 + (1.0f - p) * travel + trackTop);
    }
    const int travel = trackWidth - handleWidth;
    return qelTruncToInt(handleWidth / 2 + travel * p + trackLeft);
}

float qelSlider::getCoeffFromPixel(int pixel) const
{
    // A track no longer than the handle has no travel: the handle stays at the minimum.
    if (vertical) {
        const int travel = trackHeight - handleHeight;
        if (travel <= 0) return 0.0f;
        return 1.0f - static_cast<float>(pixel - handleHeight / 2 - trackTop) / travel;
    }
    const int travel = trackWidth - handleWidth;
    if (travel <= 0) return 0.0f;
    return static_cast<float>(pixel - handleWidth / 2 - trackLeft) / travel;
}

wxRect qelSlider::getHandleRect() const
{
    const float p = getInverseLinearity(getValueCoeff());
    const int centre = getPixelFromCoeff(p);
    if (vertical) return wxRect(wxPoint(0, centre - handleHeight / 2), wxPoint(handleWidth, centre + handleHeight / 2));
    return wxRect(wxPoint(centre - handleWidth / 2, trackTop), wxPoint(centre + handleWidth / 2, trackTop + handleHeight));
}

void qelSlider::solidifyAlpha(qelBitmap* image)
{
    if (!image) return;
    if (!image->Ok()) {
        qlsLogAllFields(kSource, __LINE__, QLS_ERROR, "Could not access raw data of bitmap");
        return;
    }
    unsigned char* p = image->pixels();
    const size_t count = static_cast<size_t>(image->GetWidth()) * image->GetHeight();
    for (size_t i = 0; i < count; ++i) {
        if (p[i * 4] != 0) {
            qlsLogAllFields(kSource, __LINE__, QLS_STATUS, "Bitmap has alpha, leaving alpha channel untouced");
            return;
        }
    }
    qlsLogAllFields(kSource, __LINE__, QLS_STATUS, "Bitmap has no alpha, solidifying alpha channel");
    image->setAlpha(1.0f);
}

wxSize qelSlider::DoGetBestSize() const
{
    const wxSize current = GetSize();
    if (vertical) return wxSize(handleWidth, current.y);
    return wxSize(current.x, hasTextBand() ? handleHeight + 12 : handleHeight);
}

void qelSlider::OnLDownControl(wxMouseEvent& event)
{
    const wxRect handle = getHandleRect();
    pressPosition = event.GetPosition();
    if (handle.Contains(pressPosition)) {
        const int centre = getPixelFromCoeff(getInverseLinearity(getValueCoeff()));
        grabOffset = (vertical ? pressPosition.y : pressPosition.x) - centre;
    }
}

void qelSlider::OnMouseMoveControl(wxMouseEvent& event)
{
    if (!leftDown) return;
    const int pixel = (vertical ? event.GetPosition().y : event.GetPosition().x) - grabOffset;
    const float p = getCoeffFromPixel(pixel);
    float c = logTaper >= 0.0f ? getLinearity(p) : p;
    if (inverted) c = 1.0f - c;
    const float newValue = getValueFromCoeff(c);
    setValue(newValue);
    wxScrollEvent scroll = makeScrollEvent(newValue);
    ProcessWindowEvent(scroll);
    composeNeeded = true;
    if (GetHandle()) Refresh(true, nullptr);
}

void qelSlider::OnFireDefaultEvent()
{
    if (!GetParent()) return;
    wxScrollEvent scroll = makeScrollEvent(value);
    GetParent()->GetEventHandler()->ProcessEvent(scroll);
}

bool qelSlider::OnLoadBitmaps()
{
    if (topImage && bottomImage) return false;
    const wxString root = qelSkinRoot();
    const wxString top = vertical ? wxString::Format("%s/%s/slider_%d_top.png", root, bitmapPath, type)
                                  : wxString::Format("%s/%s/slider_%d_h_top.png", root, bitmapPath, type);
    const wxString bottom = vertical ? wxString::Format("%s/%s/slider_%d_bottom.png", root, bitmapPath, type)
                                     : wxString::Format("%s/%s/slider_%d_h_bottom.png", root, bitmapPath, type);
    topImage = std::make_unique<qelBitmap>(top, wxBITMAP_TYPE_ANY);
    bottomImage = std::make_unique<qelBitmap>(bottom, wxBITMAP_TYPE_ANY);
    handleWidth = topImage->GetWidth();
    handleHeight = topImage->GetHeight();
    solidifyAlpha(topImage.get());
    solidifyAlpha(bottomImage.get());
    return true;
}

bool qelSlider::OnUnloadBitmaps()
{
    topImage.reset();
    bottomImage.reset();
    return true;
}

void qelSlider::OnApplyHSLOnBitmaps()
{
    if (!topImage || !bottomImage) return;
    topImage->modulateHSL(hueModifier, saturationModifier, lightnessModifier, 1.0f);
    bottomImage->modulateHSL(hueModifier, saturationModifier, lightnessModifier, 1.0f);
}

void qelSlider::layout()
{
    trackLeft = 0;
    trackTop = 0;
    if (vertical) {
        trackWidth = handleWidth;
        trackHeight = cachedHeight;
        if (hasTextBand()) {
            trackTop = 12;
            trackHeight = cachedHeight - 24;
        }
    } else {
        trackWidth = cachedWidth;
        trackHeight = handleHeight;
        if (hasTextBand()) trackTop = 12;
    }
}

bool qelSlider::OnDoComposeBitmap()
{
    if (!composed) return true;
    layout();
    if (trackWidth < handleWidth) return false;
    const float op = drawingOpacity;
    if (vertical)
        composed->DrawEtchedRectangle(wxRect(trackLeft + trackWidth / 2 - 1, trackTop + handleHeight / 2, 2,
                                             trackHeight - handleHeight),
                                      64);
    else
        composed->DrawEtchedRectangle(wxRect(trackLeft + handleWidth / 2, trackTop + trackHeight / 2 - 1,
                                             trackWidth - handleWidth, 3),
                                      64);
    composed->DrawEtchedRectangle(wxRect(trackLeft + 3, trackTop + 3, trackWidth - 5, trackHeight - 5), 64);
    const float p = getInverseLinearity(getValueCoeff());
    if (topImage && bottomImage) {
        if (vertical) {
            const int range = std::max(trackHeight - handleHeight, 0);
            const int offset = std::clamp(qelTruncToInt((trackHeight - handleHeight) * (1.0f - p)), 0, range);
            composed->normal(topImage.get(), trackLeft, trackTop + offset, op);
            composed->normal(bottomImage.get(), trackLeft, trackTop + offset, (1.0f - p) * op);
        } else {
            const int x = qelTruncToInt(p * (trackWidth - handleWidth)) + trackLeft;
            composed->normal(topImage.get(), bottomImage.get(), p, x, trackTop, -1, -1, 0, 0, op);
        }
    }
    composed->textColour = GetForegroundColour();
    composed->fontBold = false;
    if (hasTextBand()) {
        const wxString readout = qelFormatValue(valuePrintf, value, unit);
        int w = 0;
        if (vertical) {
            auto fit = [&](const wxString& t) {
                for (int size : {12, 11, 10}) {
                    composed->fontSize = size;
                    composed->GetTextExtent(t, &w, nullptr);
                    if (w <= handleWidth) return;
                }
            };
            fit(caption);
            composed->DrawText(caption, handleWidth / 2 - w / 2, trackTop + trackHeight - 1, 1.0f);
            fit(readout);
            composed->DrawText(readout, handleWidth / 2 - w / 2, trackTop - 12, 1.0f);
        } else {
            composed->fontSize = 12;
            composed->DrawText(caption, 3, trackTop - 12, 1.0f);
            composed->GetTextExtent(readout, &w, nullptr);
            composed->DrawText(readout, trackLeft + trackWidth - w - 4, trackTop - 12, 1.0f);
        }
    }
    composeNeeded = false;
    return true;
}

wxIMPLEMENT_DYNAMIC_CLASS(qelSliderXmlHandler, wxXmlResourceHandler);

wxObject* qelSliderXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(control, qelSlider)
    createWindow(control);
    wxString t;
    bool b;
    float f;
    int n;
    if (boolean("midiAware", b)) control->midiAware = b;
    if (number("fLog", f)) control->logTaper = f;
    if (boolean("IsVertical", b)) control->setVertical(b);
    if (number("fMin", f)) control->setMin(f);
    if (number("fMax", f)) control->setMax(f);
    if (number("fValue", f)) control->setValue(f);
    if (text("BITMAP_PATH", t)) control->setBitmapPath(t);
    if (integer("Type", n)) control->setType(n);
    if (text("Label", t)) control->setLabel(t);
    if (text("ValuePrintf", t)) control->setValuePrintf(t);
    SetupWindow(control);
    control->solidifyBackgroundColor();
    return control;
}

void qelAddSliderXmlHandler() { wxXmlResource::Get()->AddHandler(new qelSliderXmlHandler()); }

qelSlider* qelCreateDialogSlider(wxWindow* parent, wxWindowID id, int width, const wxString& label, float minimum,
                                 float maximum, float value, const wxString& format, float taper)
{
    auto* slider = new qelSlider(parent, id, wxDefaultPosition, wxSize(width, 16), wxNO_BORDER, wxDefaultValidator,
                                 "control");
    slider->logTaper = taper;
    slider->setType(1);
    slider->setBitmapPath("skins");
    slider->setVertical(false);
    slider->setLabel(label);
    slider->setMax(maximum);
    slider->setMin(minimum);
    slider->setValuePrintf(format);
    slider->setValue(value);
    return slider;
}
