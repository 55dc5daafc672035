// Push button and perspective button.
#include "primitives/qelButton/qelPushButton.h"

#include "primitives/qelBitmap/qelSharedBitmap.h"
#include "primitives/qelMessage/qelMessage.h"

#include <wx/filefn.h>

#include <algorithm>
#include <cmath>

namespace {
// Null stands both for a missing file and for one that does not decode, so callers need a single
// test before they fall back to something else.
std::unique_ptr<qelBitmap> loadIfExists(const wxString& path)
{
    if (!wxFileExists(path)) return nullptr;
    auto image = std::make_unique<qelBitmap>(path, wxBITMAP_TYPE_ANY);
    return image->Ok() ? std::move(image) : nullptr;
}
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(qelPushButton, qelControl);
wxBEGIN_EVENT_TABLE(qelPushButton, qelControl)
wxEND_EVENT_TABLE()

qelPushButton::qelPushButton() { reset(); }

qelPushButton::qelPushButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxValidator& validator, const wxString& name)
    : qelControl(parent, id, pos, size, style | wxNO_BORDER, validator, name)
{
    reset();
}

qelPushButton::~qelPushButton() = default;

// Writes the fields directly instead of going through setState, so a reset neither changes a bound
// variable nor asks for a repaint.
void qelPushButton::reset()
{
    onImage.reset();
    offImage.reset();
    group = 0;
    pressed = false;
    sticky = true;
    hoverFrame = false;
    skipHoverFrameOnce = false;
    hovering = false;
    boundBool = nullptr;
}

// Keeps the bound variable in step with the button. It posts no click and leaves the group alone,
// so callers that press a button follow it with unpressGroup.
void qelPushButton::setState(bool state)
{
    pressed = state;
    if (boundBool) *boundBool = state;
    refreshControl(true);
}

// A momentary button cannot be pressed from here: its request is turned into a plain release,
// which is how a latched one is let go. The equality test also matters for the simulated click,
// because a click toggles a sticky button and so ends at wanted only when the state differs
// beforehand.
void qelPushButton::press(bool wanted, bool simulateClick)
{
    if (!sticky) {
        wanted = false;
        simulateClick = false;
    }
    if (pressed == wanted) return;
    if (simulateClick) {
        wxMouseEvent click(wxEVT_NULL);
        OnLDown(click);
        OnLUp(click);
        return;
    }
    setState(wanted);
    unpressGroup();
}

// On binding, the variable's value wins over the state of a sticky button, and no click is posted
// for the change. The pointer is kept and written by later state changes, so the variable must
// outlive the button or be unbound with null.
void qelPushButton::setAutoVariable(bool* variable)
{
    boundBool = variable;
    if (!variable) return;
    const bool wanted = sticky ? *variable : false;
    if (wanted == pressed) return;
    setState(wanted);
    unpressGroup();
}

// Group numbers below 1 mean no group, and only direct children of the same parent count as
// members. A button that is up clears nobody, so clicking the pressed member of a sticky group
// leaves the whole group up. For the same reason the call on a sibling returns at once: its state
// has just become false.
void qelPushButton::unpressGroup()
{
    if (group < 1 || !pressed || !GetParent()) return;
    const wxWindowList children = GetParent()->GetChildren();
    for (wxWindow* child : children) {
        if (!child) break;
        if (child == this) continue;
        qelPushButton* sibling = dynamic_cast<qelPushButton*>(child);
        if (!sibling || sibling->group != group || !sibling->pressed) continue;
        sibling->setState(false);
        sibling->unpressGroup();
    }
}

// Builds both faces from one picture. The shadow lies at (2, 2) in each, while the picture sits at
// (0, 0) when released and at (1, 1) when pressed, so the face seems to sink towards its shadow.
// The template is only read and stays the caller's.
void qelPushButton::loadPairFromTemplate(qelBitmap* templateImage)
{
    if (!templateImage || !templateImage->Ok()) return;
    const int W = templateImage->GetWidth();
    const int H = templateImage->GetHeight();
    qelBitmap shadow(W, H);
    shadow.replicateBlured(templateImage, 2);
    shadow.set(wxColour(0, 0, 0), false);
    shadow.opacity(0.25f);
    offImage = std::make_unique<qelBitmap>(W, H);
    offImage->zeroAndTransparent();
    offImage->normal(&shadow, 2, 2, 1.0f);
    offImage->normal(templateImage, 0, 0, 1.0f);
    onImage = std::make_unique<qelBitmap>(W, H);
    onImage->zeroAndTransparent();
    onImage->normal(&shadow, 2, 2, 1.0f);
    onImage->normal(templateImage, 1, 1, 1.0f);
}

// Returns false only when images are already held, so a reload needs OnUnloadBitmaps first.
// Falling back to placeholders still counts as a load.
bool qelPushButton::OnLoadBitmaps()
{
    if (onImage || offImage) return false;
    wxString sub = bitmapPath + "/";
    // A bitmapPath of "@" selects the skin root itself; any other value names a folder below it.
    if (sub == "@/") sub.clear();
    const wxString root = qelSkinRoot();
    onImage = loadIfExists(wxString::Format("%s/%spushbutton_on_%d.png", root, sub, type));
    offImage = loadIfExists(wxString::Format("%s/%spushbutton_off_%d.png", root, sub, type));
    if (offImage && !onImage) {
        // The template is moved out first because loadPairFromTemplate assigns a new offImage,
        // which would otherwise destroy the picture it is still reading.
        std::unique_ptr<qelBitmap> templateImage = std::move(offImage);
        loadPairFromTemplate(templateImage.get());
    }
    if (onImage && offImage) {
        cachedWidth = onImage->GetWidth();
        cachedHeight = onImage->GetHeight();
        return true;
    }
    // Placeholders of one pixel keep both pointers set, so composing and colour changes need no
    // special case for a skin without a complete pair.
    onImage = std::make_unique<qelBitmap>(1, 1);
    offImage = std::make_unique<qelBitmap>(1, 1);
    cachedWidth = cachedHeight = 1;
    return true;
}

bool qelPushButton::OnUnloadBitmaps()
{
    onImage.reset();
    offImage.reset();
    return true;
}

// Changes the loaded images in place, so it must run once per load; a second run on the same
// images would add the modifiers again.
void qelPushButton::OnApplyHSLOnBitmaps()
{
    if (!onImage || !offImage) return;
    onImage->modulateHSL(hueModifier, saturationModifier, lightnessModifier, 1.0f);
    offImage->modulateHSL(hueModifier, saturationModifier, lightnessModifier, 1.0f);
}

void qelPushButton::drawHoverFrame()
{
    if (!composed) return;
    const bool show = hoverFrame && hovering && !skipHoverFrameOnce && IsEnabled();
    // The skip flag is used up by this compose whether or not a frame was due, so it suppresses
    // one drawing only.
    skipHoverFrameOnce = false;
    if (!show) return;
    const wxColour colour(127, 100, 90);
    const int w = composed->GetWidth();
    const int h = composed->GetHeight();
    // Steps of two give a dotted line: a width of 5 sets x = 0, 2 and 4.
    for (int x = 0; x < w; x += 2) {
        composed->setPixel(x, 0, colour);
        composed->setPixel(x, h - 1, colour);
    }
    for (int y = 0; y < h; y += 2) {
        composed->setPixel(0, y, colour);
        composed->setPixel(w - 1, y, colour);
    }
}

bool qelPushButton::OnDoComposeBitmap()
{
    // Read again at every compose, so a changed skin file or modifier shows at once.
    OnUnloadBitmaps();
    OnLoadBitmaps();
    OnApplyHSLOnBitmaps();
    if (composed) composed->normal(pressed ? onImage.get() : offImage.get(), 0, 0, drawingOpacity);
    drawHoverFrame();
    return true;
}

// A sticky button toggles on the press, a momentary one goes down until its release. The click is
// queued, so the siblings are already up and the release is arranged before the parent's handler
// runs.
void qelPushButton::OnLDownControl(wxMouseEvent&)
{
    setState(sticky ? !pressed : true);
    if (GetParent()) {
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        // The click is handled after the release of a quick click has already let a
        // momentary button go: it carries the state the press gave the button.
        click.SetInt(pressed ? 1 : 0);
        // Handled as the answer to the user's press: a box it asks for waits for them.
        wxWindow* parent = GetParent();
        parent->GetEventHandler()->CallAfter([parent, click] {
            qelUserInputScope input;
            wxCommandEvent event(click);
            parent->GetEventHandler()->ProcessEvent(event);
        });
        ++clicksPosted;
    }
    unpressGroup();
    if (!sticky) simulateButtonUp(buttonUpDelay);
}

void qelPushButton::OnLUpControl(wxMouseEvent&)
{
    // A release delay below 0 latches a momentary button until press(false, ...).
    if (sticky || buttonUpDelay < 0) return;
    setState(false);
    unpressGroup();
}

// wxWidgets reports the second press of a fast pair as a double click, so passing it on as a press
// keeps two quick clicks from counting as one.
void qelPushButton::OnDoubleClickControl(wxMouseEvent& event) { OnLDown(event); }

void qelPushButton::OnMouseMoveControl(wxMouseEvent&)
{
    // The hit area is the cached bitmap size, not the window size; with a width of 40, x from 0 to
    // 39 is inside.
    hovering = lastMouse.x >= 0 && lastMouse.y >= 0 && lastMouse.x < cachedWidth && lastMouse.y < cachedHeight;
    if (hoverFrame) refreshControl(false);
}

void qelPushButton::OnMouseLeaveControl(wxMouseEvent& event)
{
    OnMouseMoveControl(event);
    // Set after the move handler, since the last known position may still lie inside the button
    // when the pointer leaves.
    hovering = false;
    if (hoverFrame) refreshControl(false);
}

void qelPushButton::OnLostFocusControl(wxFocusEvent&)
{
    if (!hoverFrame) return;
    skipHoverFrameOnce = true;
    refreshControl(false);
}

// Unlike a mouse press, this runs the parent's handler before returning, leaves the pressed state
// alone, carries no state in the event and is not counted in clicksPosted.
void qelPushButton::OnFireDefaultEvent()
{
    if (!GetParent()) return;
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    GetParent()->GetEventHandler()->ProcessEvent(click);
}

// Maps the button's x within its parent to two neighbouring frames and the weight of the first.
// With n = 5, x = 300 and a parent width of 1000, h is 1.2, giving frames 1 and 2 with weight 0.8;
// when pressed they become 6 and 7, as the pressed frames follow the n released ones.
qelPerspectiveFrames qelSelectPerspectiveFrames(int n, int x, int parentWidth, bool released)
{
    qelPerspectiveFrames frames;
    if (n < 1 || parentWidth <= 0) return frames;
    const float h = (n - 1) * (static_cast<float>(x) / parentWidth);
    const float l = std::floor(h);
    frames.first = std::clamp(qelTruncToInt(l), 0, n - 1);
    // At the right edge both indices are the last frame, so the blend never reaches into the other
    // state's half.
    frames.second = std::min(frames.first + 1, n - 1);
    frames.weight = 1.0f - (h - l);
    if (!released) {
        frames.first += n;
        frames.second += n;
    }
    frames.valid = true;
    return frames;
}

wxIMPLEMENT_DYNAMIC_CLASS(qelPerspectiveButton, qelPushButton);
wxBEGIN_EVENT_TABLE(qelPerspectiveButton, qelPushButton)
wxEND_EVENT_TABLE()

qelPerspectiveButton::qelPerspectiveButton() = default;

qelPerspectiveButton::qelPerspectiveButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                           long style, const wxValidator& validator, const wxString& name)
    : qelPushButton(parent, id, pos, size, style, validator, name)
{
}

qelPerspectiveButton::~qelPerspectiveButton() { qelUnloadBitmap(strip); }

// The strip is a column of square frames as wide as the image, half of them per state. A strip of
// 64 by 640 holds 10 frames, so n is 5 and frame 6 starts at y = 384.
void qelPerspectiveButton::computeFrame(qelBitmap* stripImage, qelBitmap* target, float op, bool released)
{
    if (!stripImage || !target || stripImage->GetWidth() <= 0) return;
    const int f = stripImage->GetWidth();
    const int n = (stripImage->GetHeight() / f) / 2;
    const int parentWidth = GetParent() ? GetParent()->GetSize().x : 0;
    const qelPerspectiveFrames frames = qelSelectPerspectiveFrames(n, GetPosition().x, parentWidth, released);
    if (!frames.valid) return;  // fewer than two frames: no body
    target->normal3(stripImage, stripImage, frames.weight, 0, 0, f, f, 0, f * frames.first, 0, f * frames.second, op);
}

bool qelPerspectiveButton::OnLoadBitmaps()
{
    if (onImage || offImage) return false;
    const wxString root = qelSkinRoot();
    const wxString onPath = wxString::Format("%s/%s/perspectivebutton_on_%d.png", root, bitmapPath, type);
    const wxString offPath = wxString::Format("%s/%s/perspectivebutton_off_%d.png", root, bitmapPath, type);
    onImage = loadIfExists(onPath);
    offImage = loadIfExists(offPath);
    // A single picture serves both states, loaded a second time because each pointer owns its
    // image.
    if (offImage && !onImage) onImage = loadIfExists(offPath);
    if (onImage && !offImage) offImage = loadIfExists(onPath);
    if (onImage && offImage) {
        // Skin pictures are four times the displayed size, so one 200 pixels wide gives a button
        // of 50.
        cachedWidth = onImage->GetWidth() / 4;
        cachedHeight = onImage->GetHeight() / 4;
        return true;
    }
    onImage = std::make_unique<qelBitmap>(1, 1);
    offImage = std::make_unique<qelBitmap>(1, 1);
    cachedWidth = cachedHeight = 1;
    return true;
}

// Shifts at full size and then halves twice, so a shift of 4 source pixels moves the result by
// one. The width check turns away the one-pixel placeholders.
std::shared_ptr<qelBitmap> qelPerspectiveButton::reduceFace(const qelBitmap* source, int shift)
{
    if (!source || source->GetWidth() <= 4) return nullptr;
    qelBitmap big(source->GetWidth(), source->GetHeight());
    big.zeroAndTransparent();
    big.normal(source, shift, 0, 1.0f);
    qelBitmap half(source->GetWidth() / 2, source->GetHeight() / 2);
    half.replicateFromLarger(&big);
    auto quarter = std::make_shared<qelBitmap>(source->GetWidth() / 4, source->GetHeight() / 4);
    quarter->replicateFromLarger(&half);
    return quarter;
}

bool qelPerspectiveButton::OnDoComposeBitmap()
{
    if (!composed) return true;
    // A shapeId of -1 means no strip. Without one computeFrame draws nothing and the face stands
    // alone.
    if (!strip && shapeId != -1) {
        const wxString path = wxString::Format("%s/%s/filmstrip_%d.png", qelSkinRoot(), bitmapPath, shapeId);
        if (wxFileExists(path)) strip = qelLoadBitmap(path);
    }
    const int parentWidth = GetParent() ? GetParent()->GetSize().x : 0;
    const float ratio = parentWidth > 0 ? static_cast<float>(GetPosition().x) / parentWidth : 0.0f;
    // The pressed face leans towards the parent's centre. With cachedWidth 50 and the button at a
    // quarter of the parent's width, the shift is 0.25 * 30, cut to 7 source pixels to the right;
    // past the middle it turns negative.
    if (!pressedFace && onImage && onImage->GetWidth() > 4)
        pressedFace = reduceFace(onImage.get(), qelTruncToInt((0.5f - ratio) * (cachedWidth * 6 / 10)));
    if (!releasedFace && offImage && offImage->GetWidth() > 4) releasedFace = reduceFace(offImage.get(), 0);
    const float op = drawingOpacity;
    // The body goes first, then the face, then the hover frame, each over the last.
    computeFrame(strip, composed.get(), op, !pressed);
    const std::shared_ptr<qelBitmap>& face = pressed ? pressedFace : releasedFace;
    if (face) composed->normal(face.get(), 0, 0, op);
    drawHoverFrame();
    return true;
}

wxIMPLEMENT_DYNAMIC_CLASS(qelPushButtonXmlHandler, wxXmlResourceHandler);

// Values the resource does not give keep what the constructor set. The callers run finish
// themselves, so that a derived handler can read its own values first.
void qelPushButtonXmlHandler::readButton(qelPushButton* control)
{
    createWindow(control);
    readSkin(control);
    wxString t;
    bool b;
    int n;
    if (text("HSL_MODIFIERS", t)) control->setHSLModifiers(t);
    if (integer("Group", n)) control->group = n;
    if (text("qelToolTip", t)) control->setToolTip(t, false);
    if (text("STICKY", t)) control->sticky = qelParseBoolean(t);
    if (boolean("HOVERING_SQUARE", b)) control->hoverFrame = b;
    if (boolean("midiAware", b)) control->midiAware = b;
}

wxObject* qelPushButtonXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(control, qelPushButton)
    readButton(control);
    finish(control);
    return control;
}

wxIMPLEMENT_DYNAMIC_CLASS(qelPerspectiveButtonXmlHandler, wxXmlResourceHandler);

wxObject* qelPerspectiveButtonXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(control, qelPerspectiveButton)
    readButton(control);
    int n;
    if (integer("ShapeID", n)) control->shapeId = n;
    finish(control);
    return control;
}

// wxXmlResource takes ownership of the handlers. Call this before loading resources that contain
// these buttons.
void qelAddButtonXmlHandlers()
{
    wxXmlResource::Get()->AddHandler(new qelPushButtonXmlHandler());
    wxXmlResource::Get()->AddHandler(new qelPerspectiveButtonXmlHandler());
}
