// Film-strip knobs: pre-rendered frames cross-faded by the knob position, a shaded
// decoration and antialiased labels rendered on the panel's own background.
#include "primitives/qelBitmap/qelSharedBitmap.h"
#include "primitives/qelKnob/qelKnob.h"

#include <wx/filefn.h>

#include <algorithm>
#include <cmath>

namespace {

// Tries the .png first and falls back to the .zkg when the .png is absent or fails to load, so one
// broken file does not leave the knob without frames. Null means that neither gave a strip. The
// pointer is a plain one that the controls hand to qelUnloadBitmap in their destructors.
qelBitmap* loadStrip(const wxString& root, const wxString& folder, int type)
{
    const wxString png = wxString::Format("%s/%s/filmstrip_%d.png", root, folder, type);
    qelBitmap* strip = wxFileExists(png) ? qelLoadBitmap(png) : nullptr;
    if (!strip) {
        const wxString zkg = wxString::Format("%s/%s/filmstrip_%d.zkg", root, folder, type);
        if (wxFileExists(zkg)) strip = qelLoadBitmap(zkg);
    }
    return strip;
}

// Takes the first candidate that both exists and decodes; a file that exists but cannot be read
// does not end the search. Unlike the strip, the result is owned through a shared_ptr.
std::shared_ptr<qelBitmap> loadDecoration(const wxString& root, const wxString& folder, int type, int alternative)
{
    for (const wxString& path : qelDecorationCandidates(root, folder, type, alternative)) {
        if (!wxFileExists(path)) continue;
        auto decoration = std::make_shared<qelBitmap>(path, wxBITMAP_TYPE_ANY);
        if (decoration->Ok()) return decoration;
    }
    return nullptr;
}

// Loads the strip from the skin and, unless a usable decoration is in place, the decoration's original.
qelBitmap* loadSkinBitmaps(const wxString& folder, int type, int alternative,
                           const std::shared_ptr<qelBitmap>& decoration, std::shared_ptr<qelBitmap>& decorationOriginal)
{
    const wxString root = qelSkinRoot();
    qelBitmap* strip = loadStrip(root, folder, type);
    // With a usable decoration in place decorationOriginal keeps its value; otherwise it is
    // overwritten, with null when no candidate loads.
    if (!decoration || !decoration->Ok()) decorationOriginal = loadDecoration(root, folder, type, alternative);
    return strip;
}

// Renders a label at twice its size on the background under it, then halves it.
std::shared_ptr<qelBitmap> renderLabel(const wxString& text, int width, int labelSize, qelBitmap* composed,
                                       int sourceRow, const wxColour& colour, qelFontBunch& fonts)
{
    // Null stands for "no label"; the compose methods test for it before drawing.
    if (text.empty() || width <= 0 || labelSize <= 0) return nullptr;
    auto label = std::make_shared<qelBitmap>(width, labelSize);
    if (!label->Ok()) return nullptr;
    // The text is blended against a copy of the rows it will cover, so its soft edges match the
    // panel. The caller must therefore pass the row at which it later draws the label.
    label->normal2(composed, 0, 0, width, labelSize, 0, sourceRow, 1.0f);
    qelBitmap twice(2 * width, 2 * labelSize);
    twice.replicateFromSmaller(label.get());
    {
        qelBitmapDrawing drawing(twice);
        wxMemoryDC& dc = drawing.dc();
        wxCoord w = 0, h = 0;
        // Tries up to nine font sizes, largest first, and keeps the first whose text fits the
        // doubled bitmap: labelSize 10 tries 20 down to 12. When none fits, the smallest size
        // tried stays selected and the text is cut off at the edges.
        for (int s = 2 * labelSize; s >= std::max(1, 2 * labelSize - 8); --s) {
            dc.SetFont(*fonts.getFont(s, false));
            dc.GetTextExtent(text, &w, &h);
            if (h <= 2 * labelSize && w <= 2 * width) break;
        }
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetTextForeground(colour);
        // The doubled bitmap is 2 * width wide, so width is its middle. A text 30 wide on a label
        // of width 40 starts at 25 and ends at 55 of 80.
        dc.DrawText(text, width - w / 2, 1);
    }
    label->replicateFromLarger(&twice);
    label->setAlpha(1.0f);
    return label;
}

// Darkens the label colour by the same factor as the decoration, so both follow the knob's
// position together. The clamp keeps each channel within a byte before the cast.
wxColour shadedForeground(const wxColour& colour, float g)
{
    return wxColour(static_cast<unsigned char>(std::clamp(qelTruncToInt(colour.Red() * g), 0, 255)),
                    static_cast<unsigned char>(std::clamp(qelTruncToInt(colour.Green() * g), 0, 255)),
                    static_cast<unsigned char>(std::clamp(qelTruncToInt(colour.Blue() * g), 0, 255)));
}

// The decoration shaded from its unshaded original, so that shading never compounds.
void shade(std::shared_ptr<qelBitmap>& decoration, const std::shared_ptr<qelBitmap>& original, float g)
{
    // Without an original the current decoration stays as it is.
    if (!original) return;
    decoration = std::make_shared<qelBitmap>(original.get());
    decoration->multiply(g, g, g, 1.0f);
}

}  // namespace

// Turns the knob position into two neighbouring frames and the weight of the lower one. With 5
// frames and position 0.6, x is 2.4: frames 2 and 3, lower weight 0.6. At position 1, x is 4 and
// both indices are 4, so the last frame is drawn alone. A strip without frames returns the default
// struct.
qelFilmStripFrames qelSelectFilmStripFrames(const qelValueModel& model, int frameCount)
{
    qelFilmStripFrames frames;
    if (frameCount <= 0) return frames;
    float c = model.getValueCoeff();
    if (model.integerLocked) {
        const float e = c;
        const float v = model.inverted ? model.getValueFromCoeff(1.0f - model.getValueCoeff()) : model.value;
        const int n = model.displayedInteger(v);
        const float span = model.maximum - model.minimum;
        // An integer-locked knob is drawn one third at its true position and two thirds at that of
        // the displayed integer, so it leans towards whole steps yet still moves between them. On
        // a range of 0 to 10 with e = 0.34 and n = 3 this gives (0.34 + 0.6) / 3, about 0.313. An
        // empty range keeps e and avoids dividing by zero.
        c = span != 0.0f ? (e + 2.0f * (n - model.minimum) / span) / 3.0f : e;
    }
    const float p = qelTaperPosition(c, model.logTaper);
    // A position that is not finite selects frame 0; converting it to an index would be undefined.
    const float x = (frameCount - 1) * (std::isfinite(p) ? p : 0.0f);
    const float t = std::floor(x);
    frames.lowerWeight = 1.0f + t - x;
    frames.lower = std::clamp(qelTruncToInt(t), 0, frameCount - 1);
    frames.upper = std::min(frames.lower + 1, frameCount - 1);
    return frames;
}

// Lists the paths in order of preference: the decoration made for this exact type, then one shared
// by a family, each as .png before .zkg. The alternative type changes only the family entries, and
// a negative one means the control's own type.
std::vector<wxString> qelDecorationCandidates(const wxString& root, const wxString& folder, int type,
                                              int alternativeDecorationType)
{
    wxString family = wxString::Format("%d", alternativeDecorationType < 0 ? type : alternativeDecorationType);
    // The last digit becomes an x: type 12 belongs to family "1x", type 5 to plain "x".
    family.RemoveLast();
    family += "x";
    return {wxString::Format("%s/%s/filmstrip_%d_b.png", root, folder, type),
            wxString::Format("%s/%s/filmstrip_%d_b.zkg", root, folder, type),
            wxString::Format("%s/%s/filmstrip_%s_b.png", root, folder, family),
            wxString::Format("%s/%s/filmstrip_%s_b.zkg", root, folder, family)};
}

// Brightness factor for a knob centred at centrePercent: 1 at 50, falling linearly to 1 -
// colorDepthEffect at 0 and 100. An effect of 0.4 at 75 gives 1 - 0.4 * 25 / 50 = 0.8. An effect
// of 0 gives 1 everywhere.
float qelDepthShading(float colorDepthEffect, float centrePercent)
{
    return static_cast<float>(1.0 - colorDepthEffect * std::fabs(centrePercent - 50.0) / 50.0);
}

wxIMPLEMENT_DYNAMIC_CLASS(qelFilmStripControl, qelKnob);
wxBEGIN_EVENT_TABLE(qelFilmStripControl, qelKnob)
wxEND_EVENT_TABLE()

qelFilmStripControl::qelFilmStripControl() { reset(); }

qelFilmStripControl::qelFilmStripControl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         long style, const wxValidator& validator, const wxString& name)
    : qelKnob(parent, id, pos, size, style | wxNO_BORDER, validator, name)
{
    reset();
}

// The strip came from qelLoadBitmap as a plain pointer and has to go back through qelUnloadBitmap;
// the shared_ptr members would release themselves anyway.
qelFilmStripControl::~qelFilmStripControl()
{
    labelBitmap.reset();
    decoration.reset();
    qelUnloadBitmap(strip);
}

// Puts the drawing settings at their defaults for both constructors. It leaves the label text and
// the loaded bitmaps alone.
void qelFilmStripControl::reset()
{
    labelSize = 10;
    alternativeDecorationType = -1;
    labelDirty = true;
    labelAtBottom = true;
    colorDepthEffect = 0.0f;
    internalYOffset = 0;
}

// Only marks the label; the rendering waits for the next compose, because it needs the background
// in composed.
void qelFilmStripControl::setLabelText(const wxString& text)
{
    labelText = text;
    labelDirty = true;
    refreshControl(false);
}

// The clamp keeps the shading factor from going negative. The new strength shows once the bitmaps
// load or a compose follows a move; nothing is redrawn from here.
void qelFilmStripControl::setColorDepthEffect(float strength)
{
    colorDepthEffect = std::clamp(qelCleanFloat(strength), 0.0f, 1.0f);
}

// Returns true only for the call that actually loads the strip; a repeated call, or a missing
// strip, gives false.
bool qelFilmStripControl::OnLoadBitmaps()
{
    if (strip) return false;
    strip = loadSkinBitmaps(bitmapPath, type, alternativeDecorationType, decoration, decorationOriginal);
    if (!strip) return false;
    // Frames are square and stacked downwards, so the strip's width gives the frame size: 64 by
    // 6464 pixels hold 101 frames. Rows left over after the last whole frame are ignored.
    const int W = strip->GetWidth();
    cachedWidth = cachedHeight = W;
    frameCount = W > 0 ? strip->GetHeight() / W : 0;
    shade(decoration, decorationOriginal, qelDepthShading(colorDepthEffect, centrePercent));
    return true;
}

// Paints back to front: label, decoration, then the blended knob frames on top. The label has to
// be rendered before anything is painted into composed, or it would take the knob into its
// background. Without a strip nothing is drawn, the label included.
bool qelFilmStripControl::OnDoComposeBitmap()
{
    if (!composed || !strip) return true;
    const int W = cachedWidth;
    const int H = W;
    const float op = drawingOpacity;
    const float g = qelDepthShading(colorDepthEffect, centrePercent);
    // A move changes the shading factor, and also the background under the label, so both are made
    // again.
    if (movedSinceCompose) shade(decoration, decorationOriginal, g);
    if (labelDirty || movedSinceCompose) {
        labelDirty = false;
        const int row = labelAtBottom ? composed->GetHeight() - labelSize : 0;
        labelBitmap = renderLabel(labelText, W, labelSize, composed.get(), row,
                                  shadedForeground(GetForegroundColour(), g), *fontBunch);
    }
    if (labelBitmap) {
        const int y = labelAtBottom ? composed->GetHeight() - labelBitmap->GetHeight() : 0;
        composed->normal2(labelBitmap.get(), 0, y, labelBitmap->GetWidth(), labelBitmap->GetHeight(), 0, 0, op);
    }
    if (decoration && decoration->Ok()) composed->normal(decoration.get(), 0, internalYOffset, op);
    const qelFilmStripFrames f = qelSelectFilmStripFrames(*this, frameCount);
    // A frame's index times H is its top row in the strip: with H = 64, frames 2 and 3 start at
    // rows 128 and 192.
    composed->normal3(strip, strip, f.lowerWeight, 0, internalYOffset, W, H, 0, f.lower * H, 0, f.upper * H, op);
    return true;
}

wxIMPLEMENT_DYNAMIC_CLASS(qelFilmStripControl2, qelKnob);
wxBEGIN_EVENT_TABLE(qelFilmStripControl2, qelKnob)
wxEND_EVENT_TABLE()

qelFilmStripControl2::qelFilmStripControl2() { reset(); }

qelFilmStripControl2::qelFilmStripControl2(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                           long style, const wxValidator& validator, const wxString& name)
    : qelKnob(parent, id, pos, size, style | wxNO_BORDER, validator, name)
{
    reset();
}

qelFilmStripControl2::~qelFilmStripControl2()
{
    decoration.reset();
    bottomLabelBitmap.reset();
    topLabelBitmap.reset();
    qelUnloadBitmap(strip);
}

// One labelDirty flag serves both labels, so changing either text renders both again. Offsets of 0
// put the labels flush with the top and bottom edges.
void qelFilmStripControl2::reset()
{
    labelDirty = true;
    colorDepthEffect = 0.0f;
    labelSize = 10;
    alternativeDecorationType = -1;
    internalYOffset = topLabelOffsetY = bottomLabelOffsetY = 0;
}

void qelFilmStripControl2::setTopLabelText(const wxString& text)
{
    topLabelText = text;
    labelDirty = true;
    refreshControl(false);
}

void qelFilmStripControl2::setBottomLabelText(const wxString& text)
{
    bottomLabelText = text;
    labelDirty = true;
    refreshControl(false);
}

void qelFilmStripControl2::setColorDepthEffect(float strength)
{
    colorDepthEffect = std::clamp(qelCleanFloat(strength), 0.0f, 1.0f);
}

bool qelFilmStripControl2::OnLoadBitmaps()
{
    if (strip) return false;
    strip = loadSkinBitmaps(bitmapPath, type, alternativeDecorationType, decoration, decorationOriginal);
    if (!strip) return false;
    // The decoration's size, when there is one, sets the frame size, which allows frames that are
    // not square: a 40 by 60 decoration with a strip 6060 high gives 101 frames. Without one,
    // frames are square as in the other control. The original is asked because shade has yet to
    // make the drawn copy.
    if (decorationOriginal && decorationOriginal->Ok()) {
        cachedWidth = decorationOriginal->GetWidth();
        cachedHeight = decorationOriginal->GetHeight();
    } else {
        cachedWidth = cachedHeight = strip->GetWidth();
    }
    frameHeight = cachedHeight;
    frameCount = frameHeight > 0 ? strip->GetHeight() / frameHeight : 0;
    shade(decoration, decorationOriginal, qelDepthShading(colorDepthEffect, centrePercent));
    return true;
}

// Same painting order as the single-label control, with frames of frameHeight rows instead of
// square ones.
bool qelFilmStripControl2::OnDoComposeBitmap()
{
    if (!composed || !strip) return true;
    const int W = cachedWidth;
    const int H = frameHeight;
    const float op = drawingOpacity;
    const float g = qelDepthShading(colorDepthEffect, centrePercent);
    if (movedSinceCompose) shade(decoration, decorationOriginal, g);
    if (labelDirty || movedSinceCompose) {
        labelDirty = false;
        const wxColour colour = shadedForeground(GetForegroundColour(), g);
        // Both labels are rendered before either is painted, so where they overlap neither picks
        // up the other's text.
        topLabelBitmap = renderLabel(topLabelText, W, labelSize, composed.get(), topLabelOffsetY, colour, *fontBunch);
        // A negative offset moves the label up: height 80, offset -3 and size 10 give row 67. The
        // drawing below must arrive at the same row, or the copied background would be visibly
        // shifted.
        bottomLabelBitmap = renderLabel(bottomLabelText, W, labelSize, composed.get(),
                                        composed->GetHeight() + bottomLabelOffsetY - labelSize, colour, *fontBunch);
    }
    if (topLabelBitmap)
        composed->normal2(topLabelBitmap.get(), 0, topLabelOffsetY, topLabelBitmap->GetWidth(),
                          topLabelBitmap->GetHeight(), 0, 0, op);
    if (bottomLabelBitmap)
        composed->normal2(bottomLabelBitmap.get(), 0,
                          composed->GetHeight() + bottomLabelOffsetY - bottomLabelBitmap->GetHeight(),
                          bottomLabelBitmap->GetWidth(), bottomLabelBitmap->GetHeight(), 0, 0, op);
    if (decoration && decoration->Ok()) composed->normal(decoration.get(), 0, internalYOffset, op);
    const qelFilmStripFrames f = qelSelectFilmStripFrames(*this, frameCount);
    composed->normal3(strip, strip, f.lowerWeight, 0, internalYOffset, W, H, 0, f.lower * H, 0, f.upper * H, op);
    return true;
}

namespace {
// The properties both film-strip knobs read first, in this order.
template <class Control>
void readFilmStripHead(Control* control, std::function<bool(const wxString&, wxString&)> text,
                       std::function<bool(const wxString&, int&)> integer,
                       std::function<bool(const wxString&, float&)> number,
                       std::function<bool(const wxString&, bool&)> boolean)
{
    // These stay uninitialised until a reader returns true, so each is used only inside its own
    // if. A property that is absent leaves the control's default untouched.
    wxString t;
    int n;
    float f;
    bool b;
    if (text("BITMAP_PATH", t)) control->setBitmapPath(t);
    if (integer("AlternativeDecorationType", n)) control->alternativeDecorationType = n;
    if (number("ColorDepthEffect", f)) control->setColorDepthEffect(f);
    if (integer("Type", n)) control->setType(n);
    if (boolean("INTEGER_LOCKED", b)) control->integerLocked = b;
    if (text("HSL_MODIFIERS", t)) control->setHSLModifiers(t);
    if (text("qelToolTip", t)) control->setToolTip(t, false);
    if (boolean("midiAware", b)) control->midiAware = b;
}
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(qelFilmStripControlXmlHandler, wxXmlResourceHandler);

wxObject* qelFilmStripControlXmlHandler::DoCreateResource()
{
    // The macro uses the instance the caller supplied or makes one with the default constructor,
    // so reset has already run and the properties below override its defaults.
    XRC_MAKE_INSTANCE(control, qelFilmStripControl)
    createWindow(control);
    readRange(control);
    readFilmStripHead(
        control, [this](const wxString& k, wxString& v) { return text(k, v); },
        [this](const wxString& k, int& v) { return integer(k, v); },
        [this](const wxString& k, float& v) { return number(k, v); },
        [this](const wxString& k, bool& v) { return boolean(k, v); });
    wxString t;
    bool b;
    int n;
    float f;
    if (text("Label", t)) control->setLabelText(t);
    if (integer("LabelSize", n)) control->labelSize = n;
    // The resource states the opposite of the field; without the property the label stays at the
    // bottom.
    if (boolean("LabelAtTop", b)) control->labelAtBottom = !b;
    // Scaled by 1.2 and capped at 1.05: 0.5 becomes 0.6, while 0.9 would give 1.08 and is held at
    // 1.05.
    if (number("MOVEMENT_WEIGHT", f)) control->movementWeight = std::min(1.2f * f, 1.05f);
    if (integer("INTERNAL_Y_OFFSET", n)) control->internalYOffset = n;
    finish(control);
    return control;
}

wxIMPLEMENT_DYNAMIC_CLASS(qelFilmStripControl2XmlHandler, wxXmlResourceHandler);

// Follows the same sequence as the other handler: window, range, shared properties, its own
// properties, then finish once everything is set.
wxObject* qelFilmStripControl2XmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(control, qelFilmStripControl2)
    createWindow(control);
    readRange(control);
    readFilmStripHead(
        control, [this](const wxString& k, wxString& v) { return text(k, v); },
        [this](const wxString& k, int& v) { return integer(k, v); },
        [this](const wxString& k, float& v) { return number(k, v); },
        [this](const wxString& k, bool& v) { return boolean(k, v); });
    wxString t;
    int n;
    float f;
    if (text("TopLabel", t)) control->setTopLabelText(t);
    if (text("BottomLabel", t)) control->setBottomLabelText(t);
    if (integer("LabelSize", n)) control->labelSize = n;
    if (number("MOVEMENT_WEIGHT", f)) control->movementWeight = std::min(1.2f * f, 1.05f);
    if (integer("INTERNAL_Y_OFFSET", n)) control->internalYOffset = n;
    if (integer("toplabeloffsety", n)) control->topLabelOffsetY = n;
    if (integer("bottomlabeloffsety", n)) control->bottomLabelOffsetY = n;
    finish(control);
    return control;
}
