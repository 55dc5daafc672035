/*
 * Turns a slider spec into a borderless horizontal slider owned by its parent window, applying the
 * values in a fixed order and attaching a translated tooltip when the spec carries a tip.
 */
#include "product/panels/tweak/qvTweakSlider.h"

#include "primitives/qelSlider/qelSlider.h"

#include <wx/intl.h>

qelSlider* qvMakeSlider(wxWindow* parent, const qvSliderSpec& s)
{
    auto* slider = new qelSlider(parent, s.id, wxDefaultPosition, wxSize(s.width, s.height), wxNO_BORDER,
                                 wxDefaultValidator, "control");
    slider->logTaper = s.taper;
    slider->setType(s.variant);
    slider->setBitmapPath("skins");
    slider->setValue(s.initial);
    slider->setVertical(false);
    slider->setLabel(s.label);
    slider->setMax(s.maximum);
    slider->setMin(s.minimum);
    slider->setValuePrintf(s.format);
    if (s.tip != nullptr) slider->SetToolTip(wxGetTranslation(s.tip));
    return slider;
}
