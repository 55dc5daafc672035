// Rotary knob: six skin layers, a timer-polled vertical drag with inertia and
// detents, a glide to the default value, and its resource handler.
#include "primitives/qelKnob/qelKnob.h"

#include "primitives/qelMessage/qelMessage.h"

#include <wx/filefn.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>

namespace {
// The id ties the timer to this knob's EVT_TIMER entry: reset() gives it to SetOwner, and the two
// have to match for OnTimerUpdate to run.
constexpr int kDragTimerId = 100;
constexpr int g_iTimerUpdateMs = 10;

// One source shared by all knobs, built on first use. While it holds an empty function,
// pointerPosition() asks the toolkit for the real mouse.
std::function<wxPoint()>& pointerSource()
{
    static std::function<wxPoint()> source;
    return source;
}

std::shared_ptr<qelBitmap> loadLayer(const wxString& path)
{
    if (!wxFileExists(path)) return nullptr;
    auto layer = std::make_shared<qelBitmap>(path, wxBITMAP_TYPE_ANY);
    // A file that is there but does not load gives null like a missing one, so callers need to
    // test only the pointer.
    return layer->Ok() ? layer : nullptr;
}
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(qelKnob, qelControl);

wxBEGIN_EVENT_TABLE(qelKnob, qelControl)
    EVT_TIMER(kDragTimerId, qelKnob::OnTimerUpdate)
wxEND_EVENT_TABLE()

qelKnob::qelKnob() { reset(); }

qelKnob::qelKnob(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                 const wxValidator& validator, const wxString& name)
    : qelControl(parent, id, pos, size, style | wxNO_BORDER, validator, name)
{
    reset();
}

qelKnob::~qelKnob() { dragTimer.Stop(); }

void qelKnob::reset()
{
    valuePrintf = "%.02f %s";
    motion.reset();
    dragTimer.SetOwner(this, kDragTimerId);
}

void qelKnob::setPointerSource(std::function<wxPoint()> source) { pointerSource() = std::move(source); }

wxPoint qelKnob::pointerPosition() { return pointerSource() ? pointerSource()() : wxGetMousePosition(); }

void qelKnob::startTimer()
{
    // Starting a running wxTimer would begin its interval again and put off the tick that is due,
    // so a press during a coast leaves it alone.
    if (!dragTimer.IsRunning()) dragTimer.Start(g_iTimerUpdateMs);
}

void qelKnob::OnLDownControl(wxMouseEvent&)
{
    // The press position becomes the base of the first tick's difference. Without it the knob
    // would jump by the distance the pointer travelled since the last drag.
    motion.press(pointerPosition().y);
    startTimer();
}

void qelKnob::setValue(float v)
{
    // The values that motion sets come through here too; ownMove() raises moving around them so
    // that they pass while posted changes still wait.
    if (unread > 0 && !moving) return;
    qelControl::setValue(v);
}

void qelKnob::OnLUpControl(wxMouseEvent&)
{
    // A free knob does nothing on release: the timer runs on, and the ticks that find the button
    // up let the velocity die away.
    if (!integerLocked) return;
    ownMove([&] { motion.releaseIntegerLocked(); });
    composeNeeded = true;
    // A knob made by the default constructor has no window until it is created, so it is only
    // marked for composing.
    if (GetHandle()) Refresh();
}

void qelKnob::OnDoubleClickControl(wxMouseEvent&)
{
    if (motion.animateToDefault()) startTimer();
}

void qelKnob::OnTimerUpdate(wxTimerEvent&) { dragTick(); }

void qelKnob::OnPseudoMouseMoveControl(int screenY)
{
    qelKnobMotion::Tick tick;
    ownMove([&] { tick = motion.tick(screenY, leftDown, movementWeight); });
    composeNeeded = true;
    if (GetHandle()) Refresh(true, nullptr);
    // The value is already stored when the event is posted, so the parent reads the new one. The
    // timer stops last, and the final tick still reports its change.
    if (tick.postEvent) postScroll(tick.value);
    if (tick.stopTimer) dragTimer.Stop();
}

void qelKnob::postScroll(float v)
{
    // Leaves before the count goes up: with no parent, nothing would ever lower unread again and
    // outside values would stay shut out.
    if (!GetParent()) return;
    wxEvtHandler* parent = GetParent()->GetEventHandler();
    // The parent's queue is run in order: a refresh queued there before this change
    // runs before the mark, and finds the change unread.
    ++unread;
    // The knob may be destroyed before the parent's queue runs; the weak reference then turns null
    // and the mark does nothing.
    wxWeakRef<qelKnob> self(this);
    parent->CallAfter([self] {
        if (self && self->unread > 0) --self->unread;
    });
    // The mark is queued ahead of its event, so the count drops just before the parent handles the
    // change. Two quick ticks queue mark, event, mark, event with unread at 2: a value set while
    // the first event is handled finds 1 and is dropped, while one set during the second finds 0
    // and lands.
    wxScrollEvent event = makeScrollEvent(v);
    parent->AddPendingEvent(event);
    ++eventsPosted;
}

void qelKnob::OnFireDefaultEvent()
{
    if (!GetParent()) return;
    wxScrollEvent event = makeScrollEvent(value);
    // Handled at once rather than queued, so the parent has read the value on return and unread
    // needs no mark.
    GetParent()->GetEventHandler()->ProcessEvent(event);
}

bool qelKnob::OnLoadBitmaps()
{
    // Any one of these four layers counts as a loaded skin. If none of them could be loaded, the
    // next call tries the files again.
    if (layerBack || layerRotate || layerOverlay || layerRotateShadow) return false;
    const wxString root = qelSkinRoot();
    layerHandleMin = loadLayer(wxString::Format("%s/%s/knob_handle_min_%d.png", root, bitmapPath, type));
    layerHandleMax = loadLayer(wxString::Format("%s/%s/knob_handle_max_%d.png", root, bitmapPath, type));
    layerBack = loadLayer(wxString::Format("%s/%s/knob_back_%d.png", root, bitmapPath, type));
    layerRotate = loadLayer(wxString::Format("%s/%s/knob_rotate_%d.png", root, bitmapPath, type));
    layerOverlay = loadLayer(wxString::Format("%s/%s/knob_overlay_%d.png", root, bitmapPath, type));
    layerRotateShadow = loadLayer(wxString::Format("%s/%s/knob_rotateshadow_%d.png", root, bitmapPath, type));
    // The shadow and the two handle layers are optional and go unreported. After the message
    // loading still carries on with whatever was found.
    if (!layerBack || !layerRotate || !layerOverlay)
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "Missing knob bitmaps for id %d", type);
    if (layerRotate) {
        // The knob's size is half the rotating layer's: a layer 128 pixels wide gives a width of
        // 64.
        cachedWidth = layerRotate->GetWidth() / 2;
        cachedHeight = layerRotate->GetHeight() / 2;
    }
    return true;
}

void qelKnob::OnApplyHSLOnBitmaps()
{
    if (!layerRotate || !layerOverlay) return;
    // The lightness modifier goes to the rotating layer alone; the overlay gets a fixed 1.0 in its
    // place.
    layerRotate->modulateHSL(hueModifier, saturationModifier, 0.0f, 1.0f + lightnessModifier);
    layerOverlay->modulateHSL(hueModifier, saturationModifier, 0.0f, 1.0f);
}

bool qelKnob::OnDoComposeBitmap()
{
    if (!composed) return true;
    const int W = cachedWidth;
    const int H = cachedHeight;
    const float op = drawingOpacity;
    if (layerBack && op == 1.0f) composed->normal(layerBack, 0, 0, 1.0f);
    // An integer-locked knob is drawn on whole values. The ceiling sends halves down, so 3.5,
    // where a release leaves step 3, is drawn at 3, while 3.6 is drawn at 4.
    const float c = integerLocked ? getValueCoeff(std::ceil(value - 0.5f)) : getValueCoeff();
    const float theta = getRadianFromCoeff(c);
    if (layerRotate && layerOverlay)
        composed->BlitRotatedOverlayBackground(layerRotate, layerOverlay, layerRotateShadow, 3.926875f - theta, op);
    if (layerHandleMin && layerHandleMax) {
        const float p = qelTaperPosition(c, logTaper);
        // The handle's centre runs on a circle at 65 percent of the half width: W = 64 gives a
        // radius of 20.8 around x = 32. Screen y grows downward, hence the sine is subtracted.
        // Half the handle's size is then taken off to get its top left corner.
        const float r = 0.65f * W * 0.5f;
        const float cx = 0.5f * W + r * std::cos(theta);
        const float cy = 0.5f * W - r * std::sin(theta);
        const int w = layerHandleMin->GetWidth();
        const int h = layerHandleMin->GetHeight();
        drawLayeredBitmaps(composed.get(), layerHandleMax.get(), layerHandleMin.get(), qelTruncToInt(cx - w / 2),
                           qelTruncToInt(cy - h / 2), w, h, p, op);
    }
    // The value text sits below the image; it shows only on a face taller than it.
    if (!valuePrintf.empty() && composed->GetHeight() > H + 2) {
        composed->textColour = qelBitmap::getBlendedColor(GetForegroundColour(), GetBackgroundColour(), op);
        composed->fontSize = 12;
        composed->fontBold = false;
        const wxString text = qelFormatValue(valuePrintf, value, unit);
        int textWidth = 0;
        composed->GetTextExtent(text, &textWidth, nullptr);
        composed->DrawText(text, W / 2 - textWidth / 2, H + 2, 1.0f);
    }
    return true;
}

wxIMPLEMENT_DYNAMIC_CLASS(qelKnobXmlHandler, wxXmlResourceHandler);

wxObject* qelKnobXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(control, qelKnob)
    createWindow(control);
    readRange(control);
    readSkin(control);
    wxString t;
    bool b;
    float f;
    // An option whose reader answers false keeps the value it has, such as the format set by
    // reset().
    if (text("ValuePrintf", t)) control->valuePrintf = t;
    if (text("Unit", t)) control->setUnit(t);
    if (boolean("INTEGER_LOCKED", b)) control->integerLocked = b;
    if (text("HSL_MODIFIERS", t)) control->setHSLModifiers(t);
    if (text("qelToolTip", t)) control->setToolTip(t, false);
    if (boolean("midiAware", b)) control->midiAware = b;
    // The cap keeps the factor 1.1 - weight in the motion's tick at 0.05 or more and its
    // carry-over 0.9 * weight below 1, so a drag still moves the knob and a coast dies out. A
    // resource value of 0.5 gives 0.6; 1.0 would give 1.2 and is cut to 1.05.
    if (number("MOVEMENT_WEIGHT", f)) control->movementWeight = std::min(1.2f * f, 1.05f);
    finish(control);
    return control;
}

void qelAddKnobXmlHandlers()
{
    // The resource loader takes ownership of its handlers and deletes them.
    wxXmlResource::Get()->AddHandler(new qelKnobXmlHandler());
    wxXmlResource::Get()->AddHandler(new qelFilmStripControlXmlHandler());
    wxXmlResource::Get()->AddHandler(new qelFilmStripControl2XmlHandler());
}
