// Skinned control base: painting, composing, input routing, tip and MIDI-learn menu.
#include "primitives/qelControl/qelControl.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelControl/qelTipWindow.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelPopupMenu/qelPopupMenu.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {
// Implements a wxWidgets control that paints itself from an off-screen picture. Changes of value,
// size, position or enabled state set composeNeeded, and the next paint rebuilds the picture in
// composeNow before copying it to the screen. Mouse handlers keep the press state (leftDown,
// lastMouse, the capture) and pass the event on to the On...Control hooks. The tip window, the
// clock and the control that opened the MIDI menu are shared between all controls, the tip under
// qelTipLock. Nothing is composed until both a type and a bitmap path are set and the bitmaps have
// loaded.
const char* const kSource = "primitives/qelControl/qelControl";
// Links the timer made in simulateButtonUp to its event table entry; with different ids
// OnTimerLButUp would not be called.
constexpr int kButtonUpTimerId = 436;

// Not owned. It is cleared when read and when the control it points to is destroyed.
qelControl* gs_InvokingQelControl = nullptr;

// A function-local static is built on first use, so it is ready even for a call made during static
// initialisation. An empty function means the steady clock.
std::function<long long()>& clockSource()
{
    static std::function<long long()> clock;
    return clock;
}
}  // namespace

wxString qelSkinRoot() { return wxString::FromUTF8(g_resourceDirectory); }

// Lets wx create the control by class name, which takes the default constructor followed by a
// separate Create.
wxIMPLEMENT_DYNAMIC_CLASS(qelControl, wxControl);

// The capture-lost entry is required: wx asserts when a window that captures the mouse does not
// handle that event.
wxBEGIN_EVENT_TABLE(qelControl, wxControl)
    EVT_PAINT(qelControl::OnPaint)
    EVT_ERASE_BACKGROUND(qelControl::OnVisualControlEraseBackground)
    EVT_ENTER_WINDOW(qelControl::OnMouseEnter)
    EVT_MOTION(qelControl::OnMouseMove)
    EVT_LEAVE_WINDOW(qelControl::OnMouseLeave)
    EVT_LEFT_DOWN(qelControl::OnLDown)
    EVT_LEFT_UP(qelControl::OnLUp)
    EVT_LEFT_DCLICK(qelControl::OnDoubleClick)
    EVT_KILL_FOCUS(qelControl::OnLostFocus)
    EVT_TIMER(kButtonUpTimerId, qelControl::OnTimerLButUp)
    EVT_RIGHT_DOWN(qelControl::OnRDown)
    EVT_MOUSEWHEEL(qelControl::OnScrollWheel)
    EVT_SIZE(qelControl::OnSize)
    EVT_MOVE(qelControl::OnMoveControl)
    EVT_MOUSE_CAPTURE_LOST(qelControl::OnCaptureLost)
wxEND_EVENT_TABLE()

qelControl::qelControl() { reset(); }

// reset comes before Create because creation can already send size and move events, whose handlers
// write to these fields.
qelControl::qelControl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                       const wxValidator& validator, const wxString& name)
{
    reset();
    Create(parent, id, pos, size, style | wxNO_BORDER, validator, name);
    // Tells wx that OnPaint draws the background itself, so no erase precedes it and the control
    // does not flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

qelControl::~qelControl()
{
    // wx asserts if a window is destroyed while it still holds the capture.
    if (HasCapture()) ReleaseMouse();
    buttonUpTimer.reset();
    removeTip();
    // Otherwise whichControlInvokedMidiLearnMenu could hand out a destroyed control.
    if (gs_InvokingQelControl == this) gs_InvokingQelControl = nullptr;
}

// Runs from the constructors before the window exists, so code added here must not need a handle.
// With type -1 and an empty path, loadBitmaps does nothing until both setters have been called.
void qelControl::reset()
{
    ossinScopeLog scope(kSource, __LINE__, "reset");
    resetValueModel();
    bitmapPath.clear();
    fontBunch = std::make_unique<qelFontBunch>(wxEmptyString);
    controlCallbacks = nullptr;
    cachedWidth = cachedHeight = 0;
    drawingOpacity = 1.0f;
    composeNeeded = true;
    composed.reset();
    backgroundCharacteristic.reset();
    parentBackground = nullptr;
    unit.clear();
    valuePrintf = "%.02f %s";
    centrePercent = 50.0f;
    useBackgroundCharacteristic = false;
    transferSaturation = 0.0f;
    transferContrast = 0.5f;
    type = -1;
    buttonUpTimer.reset();
    // -1 means that no simulated release is pending.
    buttonUpDueMs = -1;
    previousMouse = lastMouse = wxPoint(0, 0);
    leftDown = false;
    movedSinceCompose = true;
    buttonUpDelay = 500;
    captureOnPress = true;
    hueModifier = saturationModifier = lightnessModifier = 0.0f;
    bitmapsLoaded = false;
    toolTip.clear();
    midiAwareGlobally = false;
    midiAware = false;
    movementWeight = 0.0f;
}

// The steady clock does not jump when the system time is set. Its values have no fixed origin, so
// only differences between them mean something.
long long qelControl::nowMs()
{
    if (clockSource()) return clockSource()();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Replaces the clock for all controls; an empty function brings the steady clock back. The wxTimer
// in simulateButtonUp still runs in real time, and only the due check follows this clock.
void qelControl::setClock(std::function<long long()> clock) { clockSource() = std::move(clock); }

void qelControl::setValue(float v)
{
    // applyValue stands first so that it also runs on a disabled control. Only the repaint and the
    // tip update are skipped then, and Enable later marks the picture for composing.
    const bool changed = applyValue(v) && IsEnabled();
    if (!changed) return;
    composeNeeded = true;
    if (GetHandle()) Refresh();
    std::lock_guard<std::recursive_mutex> guard(qelTipLock());
    // The tip is refreshed only if it belongs to this control. splashTip takes the same lock
    // again, which works because the mutex is recursive.
    if (g_qelTipWindow && g_qelTipWindow->getControl() == this) splashTip();
}

void qelControl::setToolTip(const wxString& format, bool show)
{
    toolTip = format;
    if (show) splashTip();
}

void qelControl::loadBitmaps()
{
    // Both setters call this, so type and path may arrive in either order; the first call finds
    // one missing and does nothing.
    if (type >= 0 && !bitmapPath.empty() && OnLoadBitmaps()) bitmapsLoaded = true;
}

void qelControl::setType(int t)
{
    type = t;
    OnUnloadBitmaps();
    loadBitmaps();
}

void qelControl::setBitmapPath(const wxString& path)
{
    bitmapPath = path;
    // Removes a single trailing separator: "skin/" becomes "skin", and a lone "/" becomes empty
    // and loads nothing.
    if (!bitmapPath.empty() && (bitmapPath.Last() == '/' || bitmapPath.Last() == '\\')) bitmapPath.RemoveLast();
    loadBitmaps();
}

void qelControl::setHSLModifiers(const wxString& text)
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    // Numbers that are missing or unreadable keep their 0, so "0.1 0.2" leaves lightness at 0.
    std::sscanf(text.utf8_str(), "%f %f %f", &values[0], &values[1], &values[2]);
    setHSLModifiers(values[0], values[1], values[2]);
}

void qelControl::setHSLModifiers(float hue, float saturation, float lightness)
{
    hueModifier = qelCleanFloat(hue);
    saturationModifier = qelCleanFloat(saturation);
    lightnessModifier = qelCleanFloat(lightness);
    OnApplyHSLOnBitmaps();
}

// The mark is set even without a window, so the first paint composes. With update the paint
// happens before this returns, otherwise when the event loop gets to it.
void qelControl::refreshControl(bool update)
{
    composeNeeded = true;
    if (!GetHandle()) return;
    Refresh(true);
    if (update) Update();
}

bool qelControl::Enable(bool enable)
{
    composeNeeded = true;
    // Refresh only queues a paint, so the picture is composed after the state below has changed
    // and gets the matching opacity.
    if (GetHandle()) Refresh();
    return wxControl::Enable(enable);
}

wxSize qelControl::DoGetBestSize() const
{
    if (cachedWidth != 0 && cachedHeight != 0) return wxSize(cachedWidth, cachedHeight);
    return GetSize();
}

bool qelControl::composeNow()
{
    if (useBackgroundCharacteristic && !backgroundCharacteristic && parentBackground && *parentBackground &&
        (*parentBackground)->Ok())
        composeBackgroundChar();
    if (!composed || composeNeeded) {
        // Zero means not measured yet; once set, the size is not read again here.
        if (cachedWidth == 0 || cachedHeight == 0) {
            ossinScopeLog scope(kSource, __LINE__, "OnPaint");
            const wxSize size = GetSize();
            cachedWidth = size.x;
            cachedHeight = size.y;
        }
        if (cachedWidth > 0 && cachedHeight > 0 && bitmapsLoaded) {
            drawingOpacity = IsEnabled() ? 1.0f : 0.33f;
            loadBitmaps();
            if (!composed) composed = std::make_shared<qelBitmap>(cachedWidth, cachedHeight);
            // The order matters: the background fills the whole picture, the control is drawn over
            // it, and the transfer then works on the result of both.
            OnDoComposeBitmapBackground();
            OnDoComposeBitmap();
            applyTransferChar();
            composeNeeded = false;
            movedSinceCompose = false;
        } else {
            // The mark stays set while size or bitmaps are missing, so each paint tries again.
            composeNeeded = true;
        }
    }
    return composed && composed->Ok();
}

void qelControl::OnPaint(wxPaintEvent&)
{
    // The paint DC is needed even when nothing is drawn: on Windows the area would otherwise stay
    // invalid and paint events would keep coming.
    wxPaintDC dc(this);
    if (composeNow()) {
        dc.DrawBitmap(composed->toWxBitmap(), 0, 0, false);
        OnAfterBlit(&dc);
    }
}

bool qelControl::OnDoComposeBitmapBackground()
{
    if (!composed) return true;
    if (parentBackground && *parentBackground && (*parentBackground)->Ok()) {
        const wxPoint at = GetPosition();
        // A control at (40, 10) copies the parent's picture from (40, 10) on, which makes it look
        // transparent. This is why a move requires composing again.
        composed->fastBlit2(*parentBackground, 0, 0, composed->GetWidth(), composed->GetHeight(), at.x, at.y);
    } else {
        composed->set(GetBackgroundColour(), true);
    }
    return true;
}

void qelControl::composeBackgroundChar()
{
    backgroundCharacteristic = std::make_shared<qelBitmap>(cachedWidth, cachedHeight);
    if (parentBackground && *parentBackground) {
        const wxPoint at = GetPosition();
        backgroundCharacteristic->fastBlit2(*parentBackground, 0, 0, cachedWidth, cachedHeight, at.x, at.y);
    }
    backgroundCharacteristic->composeTransferChar(transferSaturation, transferContrast);
}

void qelControl::applyTransferChar()
{
    if (backgroundCharacteristic && composed) composed->transferChar(backgroundCharacteristic.get());
}

// Mixes a and b by mix (1 is all a, 0 all b) and lays the result over background at (x, y). a and
// b are read from their own top left corner, so the offset applies to background alone.
void qelControl::drawLayeredBitmaps(qelBitmap* background, qelBitmap* a, qelBitmap* b, int x, int y, int w, int h,
                                    float mix, float op)
{
    if (!background || !background->Ok()) {
        qlsLogAllFields(kSource, __LINE__, QLS_ERROR, "Could not access raw data of bitmap pBackground");
        return;
    }
    if (!a || !a->Ok()) {
        qlsLogAllFields(kSource, __LINE__, QLS_ERROR, "Could not access raw data of bitmap pA");
        return;
    }
    if (!b || !b->Ok()) {
        qlsLogAllFields(kSource, __LINE__, QLS_ERROR, "Could not access raw data of bitmap pB");
        return;
    }
    // Kept inside all three bitmaps whatever the caller passes.
    for (int r = 0; r < h; ++r) {
        const int gy = y + r;
        if (gy < 0 || gy >= background->GetHeight() || r >= a->GetHeight() || r >= b->GetHeight()) continue;
        for (int k = 0; k < w; ++k) {
            const int gx = x + k;
            if (gx < 0 || gx >= background->GetWidth() || k >= a->GetWidth() || k >= b->GetWidth()) continue;
            unsigned char ar, ag, ab, aa, br, bg, bb, ba, gr, gg, gb, ga;
            a->getPixel(k, r, ar, ag, ab, aa);
            b->getPixel(k, r, br, bg, bb, ba);
            background->getPixel(gx, gy, gr, gg, gb, ga);
            // The mixed alpha as a share of 1: alphas 255 and 0 with mix 0.5 give 0.5.
            const float d = std::max(0.0f, (aa * mix + ba * (1.0f - mix)) / 255.0f);
            const float A[3] = {static_cast<float>(ar), static_cast<float>(ag), static_cast<float>(ab)};
            const float B[3] = {static_cast<float>(br), static_cast<float>(bg), static_cast<float>(bb)};
            const float G[3] = {static_cast<float>(gr), static_cast<float>(gg), static_cast<float>(gb)};
            unsigned char out[3];
            for (int c = 0; c < 3; ++c) {
                // With A 200, B 100, mix 0.5, d 0.5 and G 50 this gives 150 x 0.5 + 50 x 0.5 =
                // 100. An op of 0.5 then pulls it halfway back to the background, to 75.
                float t = (A[c] * mix + B[c] * (1.0f - mix)) * d + (1.0f - d) * G[c];
                if (op != 1.0f) t = t * op + G[c] * (1.0f - op);
                // Limited before the conversion, since a float outside the target's range has no
                // defined result. Fractions are cut off, not rounded.
                out[c] = t <= 0.0f ? 0 : (t >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(t)));
            }
            background->setPixel(gx, gy, out[0], out[1], out[2], ga);
        }
    }
}

void qelControl::drawLayeredBitmaps(const std::shared_ptr<qelBitmap>& background, const std::shared_ptr<qelBitmap>& a,
                                    const std::shared_ptr<qelBitmap>& b, int x, int y, int w, int h, float mix,
                                    float op)
{
    drawLayeredBitmaps(background.get(), a.get(), b.get(), x, y, w, h, mix, op);
}

// The caller sets the line spacing, not the font: "a\nb" with lineStep 12 puts b 12 pixels below
// a.
void qelControl::DrawMultiLineText(wxDC* dc, const wxString& text, int x, int y, int lineStep)
{
    if (!dc) return;
    wxString rest = text;
    int line = 0;
    for (;;) {
        const int feed = rest.Find('\n');
        if (feed == wxNOT_FOUND) break;
        dc->DrawText(rest.Left(feed), x, y + line * lineStep);
        rest = rest.Mid(feed + 1);
        ++line;
    }
    dc->DrawText(rest, x, y + line * lineStep);
}

// Stops at the nearest enclosing notebook, even if its theme gives no valid colour. The colour
// shows where OnDoComposeBitmapBackground has no parent picture to copy.
void qelControl::solidifyBackgroundColor()
{
    for (wxWindow* w = GetParent(); w; w = w->GetParent()) {
        if (!dynamic_cast<wxNotebook*>(w)) continue;
        qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "Slider (...)parent is a notebook.");
        const wxColour colour = static_cast<wxNotebook*>(w)->GetThemeBackgroundColour();
        if (colour.IsOk()) {
            qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "Adjusting background color");
            SetBackgroundColour(colour);
        }
        return;
    }
}

void qelControl::letParentProcessMouseEvent(wxMouseEvent& event)
{
    wxWindow* parent = GetParent();
    if (!parent) return;
    const wxPoint screen = ClientToScreen(event.GetPosition());
    const wxPoint inParent = parent->ScreenToClient(screen);
    // The event itself is changed, so a caller that goes on using it sees the parent's
    // coordinates.
    event.SetPosition(inParent);
    parent->GetEventHandler()->ProcessEvent(event);
}

// Replaces a pending release; a negative delay only cancels it. At time 1000 a delay of 500 makes
// the release due at 1500.
void qelControl::simulateButtonUp(int delayMs)
{
    buttonUpTimer.reset();
    buttonUpDueMs = -1;
    if (delayMs < 0) return;
    buttonUpDueMs = nowMs() + delayMs;
    buttonUpTimer = std::make_unique<wxTimer>(this, kButtonUpTimerId);
    if (!buttonUpTimer->StartOnce(std::max(delayMs, 1)))
        qlsLogAllFields(kSource, __LINE__, QLS_ERROR, "Could not start timer");
}

void qelControl::checkSimulatedRelease()
{
    if (buttonUpDueMs < 0 || nowMs() < buttonUpDueMs) return;
    ossinScopeLog scope(kSource, __LINE__, "OnTimerLButUp");
    buttonUpTimer.reset();
    // Cleared before OnLUp so that a hook called from there can schedule a new release without
    // losing it.
    buttonUpDueMs = -1;
    wxMouseEvent empty;
    OnLUp(empty);
}

void qelControl::OnTimerLButUp(wxTimerEvent&) { checkSimulatedRelease(); }

void qelControl::OnMouseEnter(wxMouseEvent& event) { lastMouse = event.GetPosition(); }

void qelControl::OnMouseMove(wxMouseEvent& event)
{
    // The button was released without an up event reaching this control. The release is made up
    // here so that the press does not stay open.
    if (leftDown && !event.LeftIsDown()) {
        qlsLogAllFields(kSource, __LINE__, QLS_BUG, "Missing a mouse up event. Forcing...");
        wxMouseEvent empty;
        OnLUp(empty);
    }
    lastMouse = event.GetPosition();
    if (controlCallbacks) controlCallbacks->OncbOnMouseMove();
    OnMouseMoveControl(event);
    // Updated after the hook, so the hook can take lastMouse - previousMouse as the step: from
    // (10, 5) to (14, 5) it is 4 across.
    previousMouse = lastMouse;
    splashTip();
}

void qelControl::OnMouseLeave(wxMouseEvent& event)
{
    lastMouse = event.GetPosition();
    // During a press the tip stays up even outside the control; OnLUp then decides whether to
    // remove it.
    if (!leftDown) removeTip();
    OnMouseLeaveControl(event);
}

void qelControl::OnLDown(wxMouseEvent& event)
{
    ossinScopeLog scope(kSource, __LINE__, "OnLDown");
    // A second press without a release first ends the old gesture the way a loss of focus would.
    if (leftDown) {
        wxFocusEvent empty;
        OnLostFocus(empty);
    }
    if (GetHandle()) SetFocus();
    leftDown = true;
    if (controlCallbacks) controlCallbacks->OncbOnMouseLeftClickDown();
    OnLDownControl(event);
    // The check prevents a second capture in case the hook has already taken the mouse.
    if (captureOnPress && GetHandle() && !HasCapture()) CaptureMouse();
}

void qelControl::OnLUp(wxMouseEvent& event)
{
    ossinScopeLog scope(kSource, __LINE__, "OnLUp");
    // Real, simulated, forced and capture-lost releases all come here; this test lets only the
    // first one end the gesture.
    if (!leftDown) {
        qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "Mouse was not clicked");
        return;
    }
    OnLUpControl(event);
    if (controlCallbacks) controlCallbacks->OncbOnMouseLeftClickUp();
    // After a lost capture there is nothing left to release, hence the HasCapture test.
    if (captureOnPress && GetHandle() && HasCapture()) ReleaseMouse();
    leftDown = false;
    // Uses lastMouse because made-up releases carry an empty event with no real position.
    if (lastMouse.x < 0 || lastMouse.y < 0 || lastMouse.x > cachedWidth || lastMouse.y > cachedHeight) removeTip();
}

void qelControl::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The toolkit took the mouse away: the gesture ends as a release.
    wxMouseEvent empty;
    OnLUp(empty);
}

void qelControl::OnDoubleClick(wxMouseEvent& event)
{
    ossinScopeLog scope(kSource, __LINE__, "OnDoubleClick");
    OnDoubleClickControl(event);
}

void qelControl::OnLostFocus(wxFocusEvent& event)
{
    ossinScopeLog scope(kSource, __LINE__, "OnLostFocus");
    OnLostFocusControl(event);
    removeTip();
    // Skip lets wx carry on with its own focus handling.
    event.Skip();
}

void qelControl::OnRDown(wxMouseEvent& event)
{
    removeTip();
    if (!OnSubclassHandlesMouseClicks()) {
        if (midiAwareGlobally && midiAware) {
            wxMenu* menu = new wxMenu();
            menu->Append(XRCID("IDS_QEL_CONTROL_MIDI_LEARN"), wxGetTranslation("Midi learn..."));
            menu->Append(XRCID("IDS_QEL_CONTROL_MIDI_CLEAR"), wxGetTranslation("Midi clear"));
            // The menu ids are the same for all controls, so the command handler needs this to
            // learn which control was meant. It must be set before the menu opens.
            gs_InvokingQelControl = this;
            PopupMenuWrapper(this, menu);
        } else {
            letParentProcessMouseEvent(event);
        }
    }
    OnRDownControl(event);
}

void qelControl::OnScrollWheel(wxMouseEvent& event)
{
    // A wheel turn the control does not use goes to the parent, which may scroll with it.
    if (!OnScrollWheelControl(event) && GetParent()) GetParent()->GetEventHandler()->ProcessEvent(event);
}

void qelControl::OnSize(wxSizeEvent& event)
{
    composeNeeded = true;
    event.Skip();
}

void qelControl::OnMoveControl(wxMoveEvent& event)
{
    composeNeeded = true;
    movedSinceCompose = true;
    const wxWindow* parent = GetParent();
    const int parentWidth = parent ? parent->GetSize().x : 0;
    if (parentWidth > 0) {
        // The control's centre as a percentage of the parent's width: width 50 at x 100 in a
        // parent of 500 gives (25 + 100) x 100 / 500 = 25. Without a parent width the old value
        // stays.
        const float percent = (GetSize().x / 2 + event.GetPosition().x) * 100.0f / parentWidth;
        centrePercent = std::clamp(percent, 0.0f, 100.0f);
    }
    event.Skip();
}

// Reading also clears the record, so a second call returns null until another menu is opened.
qelControl* qelControl::whichControlInvokedMidiLearnMenu()
{
    qelControl* control = gs_InvokingQelControl;
    gs_InvokingQelControl = nullptr;
    return control;
}

qelControl* qelControl::weInvokedMidiLearnMenu(qelControl* control)
{
    gs_InvokingQelControl = control;
    return control;
}

void qelControl::removeTip(bool)
{
    std::lock_guard<std::recursive_mutex> guard(qelTipLock());
    if (!g_qelTipWindow) return;
    qelTipWindow* tip = g_qelTipWindow;
    // Cleared before CloseTip, so that any code reached from there finds no tip and does not close
    // it twice.
    g_qelTipWindow = nullptr;
    tip->CloseTip();
}

void qelControl::splashTip()
{
    std::lock_guard<std::recursive_mutex> guard(qelTipLock());
    if (toolTip.empty()) {
        removeTip();
        return;
    }
    if (!GetHandle()) return;
    const wxString text = qelFormatTip(toolTip, getValue());
    // A memory DC needs a bitmap selected into it before it can measure text.
    wxBitmap scratch(1, 1);
    wxMemoryDC measure(scratch);
    measure.SetFont(*fontBunch->getFont(12, false));
    wxCoord w = 0, h = 0;
    measure.GetMultiLineTextExtent(text, &w, &h);
    // Placed 25 pixels to the right so that the tip does not lie under the pointer.
    const wxPoint position = ClientToScreen(lastMouse) + wxPoint(25, 0);
    // Leaves a margin of 4 pixels on each side, matching the text origin (4, 4) below: text of 60
    // x 24 gives a picture of 68 x 32.
    qelBitmap* picture = new qelBitmap(w + 8, h + 8);
    picture->set(wxColour(255, 255, 255), 0, 0, picture->GetWidth(), picture->GetHeight(), 1.0f);
    picture->drawFrame(wxColour(0, 0, 0));
    {
        // The inner scope ends the drawing before the picture goes to the tip window.
        qelBitmapDrawing drawing(*picture);
        drawing.dc().SetFont(*fontBunch->getFont(12, false));
        drawing.dc().SetTextForeground(*wxBLACK);
        DrawMultiLineText(&drawing.dc(), text, 4, 4, 12);
    }
    if (g_qelTipWindow) {
        // An open tip is reused, even if another control opened it, and is told that this control
        // is now the one it serves.
        g_qelTipWindow->Move(picture, position, true, this);
    } else {
        g_qelTipWindow = new qelTipWindow(this, picture, position, this);
        g_qelTipWindow->postCtor();
    }
}

// Only builds the event; sending it is up to the caller. The position is an integer, so a receiver
// that needs the fraction must ask the control for its value.
wxScrollEvent qelControl::makeScrollEvent(float v)
{
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, GetId(), qelTruncToInt(v), 0);
    event.SetEventObject(this);
    return event;
}
