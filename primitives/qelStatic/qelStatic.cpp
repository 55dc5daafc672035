/*
 * Draws two static controls, an image and a line of text, into the composed bitmap of their base
 * class, and creates both from XML resources. The image control loads a file below the skin root,
 * takes its size from it and blends it in. The text control enlarges the composed face, writes the
 * label on it and shrinks the result back, recording the font size and text width it used. Mouse
 * and focus events only ask it for a repaint, and the hover frame is decided after the blit; a
 * left click is passed to the parent as a button event if an additional id is set.
 */
#include "primitives/qelStatic/qelStatic.h"

#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/utils.h>

wxIMPLEMENT_DYNAMIC_CLASS(qelStaticBitmap, qelControl);
wxIMPLEMENT_DYNAMIC_CLASS(qelStaticText, qelControl);
wxIMPLEMENT_DYNAMIC_CLASS(qelStaticBitmapXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(qelStaticTextXmlHandler, wxXmlResourceHandler);

wxBEGIN_EVENT_TABLE(qelStaticBitmap, qelControl)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(qelStaticText, qelControl)
wxEND_EVENT_TABLE()

qelStaticBitmap::qelStaticBitmap() = default;

qelStaticBitmap::qelStaticBitmap(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                                 const wxValidator& validator, const wxString& name)
    : qelControl(parent, id, pos, size, style | wxNO_BORDER, validator, name)
{
}

qelStaticBitmap::~qelStaticBitmap() = default;

bool qelStaticBitmap::setBitmapFile(const wxString& file)
{
    // The path has to be stored before loading, since OnLoadBitmaps() reads it. The result reports
    // only whether the file exists, not whether it could be decoded.
    bitmapPath = file;
    type = 1;
    loadBitmaps();
    return wxFileExists(qelSkinRoot() + "/" + file);
}

void qelStaticBitmap::deleteBitmap() { bitmap.reset(); }

void qelStaticBitmap::OnApplyHSLOnBitmaps()
{
    if (bitmap) bitmap->modulateHSL(hueModifier, saturationModifier, lightnessModifier, 1.0f);
}

bool qelStaticBitmap::OnLoadBitmaps()
{
    if (bitmap) return false;
    const wxString path = qelSkinRoot() + "/" + bitmapPath;
    if (wxFileExists(path)) bitmap = std::make_unique<qelBitmap>(path, wxBITMAP_TYPE_ANY);
    // A missing or undecodable file is replaced by a 1 x 1 bitmap, so the size below can still be
    // read.
    if (!bitmap || !bitmap->Ok()) bitmap = std::make_unique<qelBitmap>(1, 1);
    cachedWidth = bitmap->GetWidth();
    cachedHeight = bitmap->GetHeight();
    return true;
}

bool qelStaticBitmap::OnUnloadBitmaps()
{
    bitmap.reset();
    return true;
}

bool qelStaticBitmap::OnDoComposeBitmap()
{
    if (bitmap && composed) composed->normal(bitmap.get(), 0, 0, drawingOpacity);
    return true;
}

qelStaticText::qelStaticText() = default;

qelStaticText::qelStaticText(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxValidator& validator, const wxString& name)
    : qelControl(parent, id, pos, size, style | wxNO_BORDER, validator, name)
{
}

qelStaticText::~qelStaticText() = default;

void qelStaticText::setLabel(const wxString& text)
{
    label = text;
    // A text has no image files and no OnLoadBitmaps() of its own, so the flag is set by hand
    // before the refresh.
    bitmapsLoaded = true;
    refreshControl(false);
}

void qelStaticText::setAdditionalID(const wxString& name)
{
    // The resource system gives the same number for the same name, so a parent's handler bound
    // through that name receives the click.
    if (!name.empty()) additionalId = wxXmlResource::GetXRCID(name);
}

void qelStaticText::setAdditionalID_int(int id)
{
    // A number is taken only while the present id is negative: after 7, a later 9 is ignored.
    // Values below 1 become -1, which means not clickable.
    if (additionalId < 0) additionalId = id >= 1 ? id : -1;
}

void qelStaticText::OnLDownControl(wxMouseEvent&)
{
    wxWindow* parent = GetParent();
    if (!parent || additionalId == -1) return;
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, additionalId);
    click.SetEventObject(this);
    // Queued rather than handled at once, so the parent's handler runs after this mouse handler
    // has returned.
    parent->GetEventHandler()->AddPendingEvent(click);
}

void qelStaticText::OnMouseMoveControl(wxMouseEvent&)
{
    if (hoverFrame) Refresh(true, nullptr);
}

void qelStaticText::OnMouseLeaveControl(wxMouseEvent& event) { OnMouseMoveControl(event); }

void qelStaticText::OnLostFocusControl(wxFocusEvent&)
{
    if (!hoverFrame) return;
    // The pointer may still be over the control when focus goes, so the next blit is told to omit
    // the frame. OnAfterBlit() clears the flag again, which makes it last for one blit.
    skipHoverFrameOnce = true;
    Refresh(true, nullptr);
}

void qelStaticText::OnAfterBlit(wxDC* dc)
{
    if (hoverFrame && !skipHoverFrameOnce && IsEnabled() && dc) {
        // A blit brings no mouse position, so the pointer is asked for and converted to client
        // coordinates.
        const wxPoint mouse = ScreenToClient(wxGetMousePosition());
        if (mouse.x >= 0 && mouse.y >= 0 && mouse.x < cachedWidth && mouse.y < cachedHeight) {
            dc->SetBrush(*wxTRANSPARENT_BRUSH);
            dc->SetPen(wxPen(wxColour(127, 100, 90), 1, wxPENSTYLE_DOT));
            // A plain dotted pen: GTK 3 device contexts draw nothing with an inverting function.
            dc->DrawRectangle(0, 0, leftAligned ? textWidth + 8 : cachedWidth, cachedHeight);
        }
    }
    skipHoverFrameOnce = false;
}

bool qelStaticText::OnDoComposeBitmap()
{
    if (!composed) return false;
    const int W = cachedWidth;
    const int H = cachedHeight;
    std::unique_ptr<qelBitmap> background;
    // Keeps the face as it was before the text. Blending it back at the end with 1 - opacity fades
    // the text: at 0.7 the old face returns with weight 0.3.
    if (drawingOpacity != 1.0f) background = std::make_unique<qelBitmap>(composed);

    qelBitmap doubled(2 * W, 2 * H);
    doubled.replicateFromSmaller(composed.get());
    {
        qelBitmapDrawing drawing(doubled);
        wxDC& dc = drawing.dc();
        // Sizes are in double-size pixels. With H = 20 and textTop = 2 the search starts at 34 and
        // goes down to 26, or stays at 34 when resizing is off. The first size that fits is used,
        // and the smallest is used even if the text does not fit.
        const int start = 2 * H - 2 * textTop - 2;
        const int smallest = fontResize ? 2 * H - 2 * textTop - 10 : start;
        int w = 0, h = 0;
        int size = start;
        for (size = start;; --size) {
            // On a very low control the computed size can be zero or negative, so the font request
            // is held at 1 or more.
            if (wxFont* font = fontBunch->getFont(std::max(size, 1), false)) dc.SetFont(*font);
            dc.GetTextExtent(label, &w, &h);
            if ((h <= 2 * H && w <= 2 * W) || size <= smallest) break;
        }
        fontSizeUsed = size;
        textWidth = w / 2;
        dc.SetBackgroundMode(wxTRANSPARENT);
        dc.SetTextForeground(GetForegroundColour());
        // W is the centre of the doubled bitmap: with W = 100 and a text 60 wide, x is 70 plus the
        // offset.
        dc.DrawText(label, leftAligned ? 5 : W + textXOffset - w / 2, textTop + 1);
    }
    composed->replicateFromLarger(&doubled);
    if (background) composed->normal(background.get(), 0, 0, 1.0f - drawingOpacity);
    composed->modulateHSL(hueModifier, saturationModifier, lightnessModifier, 1.0f);
    return true;
}

qelStaticBitmapXmlHandler::qelStaticBitmapXmlHandler() : qelControlXmlHandler("qelStaticBitmap") {}

wxObject* qelStaticBitmapXmlHandler::DoCreateResource()
{
    // An instance supplied by the loader is filled in; otherwise a new one is made. The window is
    // created before the parameters are applied to it.
    qelStaticBitmap* control = dynamic_cast<qelStaticBitmap*>(m_instance);
    if (!control) control = new qelStaticBitmap();
    createWindow(control);
    wxString t;
    if (text("qelToolTip", t)) control->setToolTip(t, false);
    if (text("BitmapFile", t)) control->setBitmapFile(t);
    if (text("HSL_MODIFIERS", t)) control->setHSLModifiers(t);
    SetupWindow(control);
    return control;
}

qelStaticTextXmlHandler::qelStaticTextXmlHandler() : qelControlXmlHandler("qelStaticText") {}

wxObject* qelStaticTextXmlHandler::DoCreateResource()
{
    qelStaticText* control = dynamic_cast<qelStaticText*>(m_instance);
    if (!control) control = new qelStaticText();
    createWindow(control);
    wxString t;
    int n;
    if (text("SETLABEL", t)) control->setLabel(t);
    if (text("setAdditionalID", t)) control->setAdditionalID(t);
    // Applied after the named id, so the number counts only if that left the id negative.
    if (integer("SetAdditionalID_int", n)) control->setAdditionalID_int(n);
    if (text("qelToolTip", t)) control->setToolTip(t, false);
    finish(control);
    return control;
}
