/*
 * Paints rows of text between a background image and a highlight image. The finished picture is
 * cached in face: a new text or a resize drops it, and the next paint composes it again from the
 * images, the rows and the client size. The images are found through bitmapPath and the type
 * number, so the path must be set before setType() is called, as the XML handler does.
 */
#include "primitives/qelTextDisplay/qelTextDisplay.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelFile/qelFolders.h"

#include <wx/dcclient.h>
#include <wx/filefn.h>

wxIMPLEMENT_DYNAMIC_CLASS(qelTextDisplay, wxControl);
wxIMPLEMENT_DYNAMIC_CLASS(qelTextDisplayXmlHandler, wxXmlResourceHandler);

wxBEGIN_EVENT_TABLE(qelTextDisplay, wxControl)
    EVT_PAINT(qelTextDisplay::OnPaint)
    EVT_ERASE_BACKGROUND(qelTextDisplay::OnVisualControlEraseBackground)
    EVT_SIZE(qelTextDisplay::OnSize)
wxEND_EVENT_TABLE()

qelTextDisplay::qelTextDisplay() { reset(); }

qelTextDisplay::qelTextDisplay(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                               const wxValidator& validator, const wxString& name)
{
    wxControl::Create(parent, id, pos, size, style | wxNO_BORDER, validator, name);
    reset();
}

qelTextDisplay::~qelTextDisplay() = default;

void qelTextDisplay::reset()
{
    // The font set must exist before the first paint, because composeFace() uses it unchecked;
    // both constructors get it from here.
    fontBunch = std::make_unique<qelFontBunch>(wxString());
    clientWidth = clientHeight = 0;
    face.reset();
    background.reset();
    highlight.reset();
    for (wxString& row : rows) row.clear();
    rows[0] = "Welcome...";
    parentBackground = nullptr;
    bitmapPath.clear();
    type = -1;
    rowCount = 1;
}

const wxString& qelTextDisplay::getText(int row) const
{
    // The function returns a reference, so an invalid row needs an empty string that outlives the
    // call.
    static const wxString none;
    return qelTextDisplayValidRow(row) ? rows[row] : none;
}

wxString qelTextDisplay::imagePath(const char* kind) const
{
    wxString folder = bitmapPath.empty() ? wxString("resources/images") : bitmapPath;
    // Removes one trailing separator, since one is added below. Folder "skins/" with type 2 and
    // kind "highlight" ends in "/skins/textdisplay_highlight_2.png".
    if (folder.EndsWith("/") || folder.EndsWith("\\")) folder.RemoveLast();
    return wxString::FromUTF8(g_resourceDirectory) + "/" + folder + "/textdisplay_" + kind + "_" +
           wxString::Format("%d", type) + ".png";
}

void qelTextDisplay::setType(int newType)
{
    QSCOPE("setType");
    type = newType;
    const wxString highlightFile = imagePath("highlight");
    // If the file does not exist, the image already held stays in use.
    if (wxFileExists(highlightFile)) highlight = std::make_unique<qelBitmap>(highlightFile, wxBITMAP_TYPE_ANY);
    const wxString backgroundFile = imagePath("background");
    if (wxFileExists(backgroundFile)) background = std::make_unique<qelBitmap>(backgroundFile, wxBITMAP_TYPE_ANY);
}

void qelTextDisplay::setText(const wxString& text, int row)
{
    if (!qelTextDisplayValidRow(row)) {
        QLOG(QLS_WARNING, "Text display row %d is outside 0..7", row);
        return;
    }
    rows[row] = text;
    // OnPaint() composes only when there is no face, so without this the old text would stay on
    // screen.
    face.reset();
    Refresh(true, nullptr);
}

wxSize qelTextDisplay::DoGetBestSize() const
{
    // With a background image the control asks for exactly its size; otherwise it keeps the size
    // it has.
    if (background && background->Ok()) return wxSize(background->GetWidth(), background->GetHeight());
    return GetSize();
}

void qelTextDisplay::composeFace()
{
    // Without a background image the face takes the window's size, filled with
    // the window's background colour.
    int width = background && background->Ok() ? background->GetWidth() : clientWidth;
    int height = background && background->Ok() ? background->GetHeight() : clientHeight;
    // A window without area gets no face, and the next paint tries again.
    if (width <= 0 || height <= 0) return;
    face = std::make_unique<qelBitmap>(width, height);
    if (background && background->Ok())
        face->fastBlit(background.get(), 0, 0, width, height, 0, 0);
    else
        face->set(GetBackgroundColour(), true);
    {
        // The block ends the drawing before the highlight is blended into the same bitmap.
        qelBitmapDrawing drawing(*face);
        wxDC& dc = drawing.dc();
        if (wxFont* font = fontBunch->getFont(11, false)) dc.SetFont(*font);
        dc.SetTextForeground(*wxBLACK);
        dc.SetBackgroundMode(wxTRANSPARENT);
        // Rows are 11 pixels apart: row 0 starts at y = 5 and row 3 at 38.
        for (int i = 0; i < rowCount; ++i) dc.DrawText(rows[i], 5, 5 + 11 * i);
    }
    // Blended last, so that it lies over the text as well as the background.
    if (highlight && highlight->Ok()) face->normal(highlight.get(), 0, 0, 1.0f);
}

void qelTextDisplay::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // Read before composing, because the face takes this size when there is no background image.
    GetClientSize(&clientWidth, &clientHeight);
    if (!face) composeFace();
    if (face && face->Ok()) dc.DrawBitmap(face->toWxBitmap(), 0, 0, false);
}

// Does nothing, so the old face is not wiped before each paint, which would flicker.
void qelTextDisplay::OnVisualControlEraseBackground(wxEraseEvent&) {}

void qelTextDisplay::OnSize(wxSizeEvent&)
{
    GetClientSize(&clientWidth, &clientHeight);
    // Without a background image the face has the window's size, so it must be built anew.
    face.reset();
}

// Registers the common window style names, so that GetStyle() can resolve them in the resource.
qelTextDisplayXmlHandler::qelTextDisplayXmlHandler() { AddWindowStyles(); }

bool qelTextDisplayXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "qelTextDisplay"); }

wxObject* qelTextDisplayXmlHandler::DoCreateResource()
{
    qelTextDisplay* display = dynamic_cast<qelTextDisplay*>(m_instance);
    if (!display) display = new qelTextDisplay();
    // The default constructor makes no window, so it is created here before the parameters are
    // read.
    display->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle("style", 0), wxDefaultValidator,
                    "control");
    if (HasParam("BITMAP_PATH")) display->bitmapPath = GetText("BITMAP_PATH");
    if (HasParam("TYPE")) display->setType(static_cast<int>(GetLong("TYPE", 0)));
    // Without this parameter the count stays at the 1 set by reset(), and only the first row is
    // drawn.
    if (HasParam("ROWS")) display->setRowCount(static_cast<int>(GetLong("ROWS", 0)));
    SetupWindow(display);
    return display;
}
