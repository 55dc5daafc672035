// The skinned sliders the circuit editors build themselves: horizontal, no
// border, skin folder "skins", set up in the order the skin control expects.
#pragma once

#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class qelSlider;
class wxWindow;

struct qvSliderSpec {
    int id;
    const char* label;
    int width;   // -1: the default width
    int height;
    float minimum, maximum;
    float taper;  // fLog curvature; negative: linear
    int variant;  // skin variant
    const char* format;
    const char* tip = nullptr;  // translated; null: none
    float initial = 1.0f;
};

qelSlider* qvMakeSlider(wxWindow* parent, const qvSliderSpec& spec);

// The toolkit's nine scroll events of one control id, to one handler.
template <class W, class H>
void qvBindScrolls(W* window, H handler, int id)
{
    const wxEventType kinds[] = {wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,       wxEVT_SCROLL_LINEUP,
                                 wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,       wxEVT_SCROLL_PAGEDOWN,
                                 wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};
    for (wxEventType kind : kinds) window->Bind(wxEventTypeTag<wxScrollEvent>(kind), handler, window, id);
}
