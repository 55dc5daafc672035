#include "primitives/qelAudioPlugin/gui/qelMessageDialog.h"

#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelControl/qelControl.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelMessageGui/qelMessageGui.h"
#include "primitives/qelStatic/qelStatic.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/arrstr.h>
#include <wx/dcmemory.h>
#include <wx/xrc/xmlres.h>

namespace {

constexpr int kTextFontSize = 28;  // of the double-size canvas
constexpr int kLineStep = 28;

wxString iconNameFor(int style)
{
    if (style & QEL_MB_ICON_ERROR) return "mb_error";
    if (style & QEL_MB_ICON_QUESTION) return "mb_question";
    return "mb_exclamation";
}

}  // namespace

qelMessageLayout qelMessageDialogLayout(int style, int iconWidth, int textWidth, int textHeight)
{
    qelMessageLayout layout;
    layout.iconName = iconNameFor(style);
    layout.width = iconWidth + textWidth / 2 + 80;
    layout.height = textHeight / 2 + 70;
    layout.textX = iconWidth + 40;
    layout.textY = 20;

    qelMessageLayout::Button first, second;
    if (style & QEL_MB_YES) first = {"Yes", "IDS_WXYES", QEL_MB_YES};
    else if (style & QEL_MB_OK) first = {"Ok", "IDS_WXOK", QEL_MB_OK};
    if (style & QEL_MB_NO) second = {"No", "IDS_WXNO", QEL_MB_NO};
    else if (style & QEL_MB_CANCEL) second = {"Cancel", "IDS_WXCANCEL", QEL_MB_CANCEL};
    if (first.label.empty() && second.label.empty()) first = {"Ok", "IDS_WXOK", QEL_MB_OK};
    if (!first.label.empty()) layout.buttons.push_back(first);
    if (!second.label.empty()) layout.buttons.push_back(second);
    layout.escapeAnswer = (style & QEL_MB_CANCEL) ? QEL_MB_CANCEL : layout.buttons.back().answer;

    const int y = layout.height - 32;
    if (layout.buttons.size() == 1) {
        layout.buttons[0].x = layout.width / 2 - 40;
        layout.buttons[0].y = y;
    } else {
        layout.buttons[0].x = layout.width / 2 - 90;
        layout.buttons[1].x = layout.width / 2 + 10;
        layout.buttons[0].y = layout.buttons[1].y = y;
    }
    return layout;
}

namespace {

// Splits a word wider than a line: after the last '/' of the longest fitting start,
// or at that start's end; the rest is what remains.
wxString fittingStart(const wxString& word, int maxWidth, const std::function<int(const wxString&)>& widthOf)
{
    size_t fits = 1;
    while (fits < word.length() && widthOf(word.Left(fits + 1)) <= maxWidth) ++fits;
    const size_t slash = word.Left(fits).find_last_of('/');
    if (slash != wxString::npos && slash > 0) fits = slash + 1;
    return word.Left(fits);
}

}  // namespace

wxString qelWrapMessageText(const wxString& text, int maxWidth, const std::function<int(const wxString&)>& widthOf)
{
    wxString wrapped;
    const wxArrayString lines = wxSplit(text, '\n', '\0');
    for (size_t l = 0; l < lines.size(); ++l) {
        if (l > 0) wrapped += '\n';
        if (widthOf(lines[l]) <= maxWidth) {
            wrapped += lines[l];
            continue;
        }
        wxString current;
        bool first = true;
        const auto emit = [&](const wxString& line) {
            if (!first) wrapped += '\n';
            wrapped += line;
            first = false;
        };
        for (wxString word : wxSplit(lines[l], ' ', '\0')) {
            const wxString joined = current.empty() ? word : current + ' ' + word;
            if (widthOf(joined) <= maxWidth) {
                current = joined;
                continue;
            }
            if (!current.empty()) emit(current);
            current.clear();
            while (widthOf(word) > maxWidth) {
                const wxString start = fittingStart(word, maxWidth, widthOf);
                emit(start);
                word = word.Mid(start.length());
            }
            current = word;
        }
        emit(current);
    }
    return wrapped;
}

wxBEGIN_EVENT_TABLE(qelMessageDialog, wxDialog)
    EVT_PAINT(qelMessageDialog::OnPaint)
    EVT_LEFT_DOWN(qelMessageDialog::OnLDown)
    EVT_SIZE(qelMessageDialog::OnSize)
    EVT_SHOW(qelMessageDialog::OnShow)
    EVT_CHAR_HOOK(qelMessageDialog::OnCharHook)
    EVT_CLOSE(qelMessageDialog::OnClose)
    EVT_BUTTON(XRCID("IDS_WXOK"), qelMessageDialog::OnButtonOk)
    EVT_BUTTON(XRCID("IDS_WXCANCEL"), qelMessageDialog::OnButtonCancel)
    EVT_BUTTON(XRCID("IDS_WXYES"), qelMessageDialog::OnButtonYes)
    EVT_BUTTON(XRCID("IDS_WXNO"), qelMessageDialog::OnButtonNo)
wxEND_EVENT_TABLE()

qelMessageDialog::qelMessageDialog(qelModalHost* editor, int style, const wxString& text)
    : m_pEditor(editor), m_iStyle(style), m_sText(text)
{
    m_modalGuard.set(this, editor);

    const wxString skins = qelSkinRoot() + "/skins/";
    const qelBitmap icon(skins + iconNameFor(style) + ".png", wxBITMAP_TYPE_ANY);
    const qelBitmap background(skins + "mb_background.jpg", wxBITMAP_TYPE_ANY);
    const int iconWidth = icon.Ok() ? icon.GetWidth() : 0;

    qelFontBunch fonts(wxEmptyString);
    wxFont* font = fonts.getFont(kTextFontSize, false);
    wxCoord textWidth = 0, textHeight = 0;
    wxString lines;
    {
        wxBitmap one(1, 1);
        wxMemoryDC dc(one);
        dc.SetFont(*font);
        // Measured on the double-size canvas, where the column is twice as wide.
        lines = qelWrapMessageText(m_sText, 2 * qelMessageLayout::kMaxTextWidth,
                                   [&dc](const wxString& line) { return dc.GetTextExtent(line).x; });
        dc.GetMultiLineTextExtent(lines, &textWidth, &textHeight);
    }
    m_layout = qelMessageDialogLayout(style, iconWidth, textWidth, textHeight);
    const int w = m_layout.width;
    const int h = m_layout.height;

    qelBitmap canvas(2 * w, 2 * h);
    if (background.Ok())
        canvas.normal(&background, canvas.GetWidth() / 2 - background.GetWidth() / 2,
                      canvas.GetHeight() - background.GetHeight(), 1.0f);
    else
        canvas.set(wxColour(255, 255, 255), 0, 0, 10000, 10000, 1.0f);
    {
        qelBitmapDrawing drawing(canvas);
        wxMemoryDC& dc = drawing.dc();
        dc.SetFont(*font);
        dc.SetTextForeground(wxColour(0, 0, 0));
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        DrawMultiLineText(&dc, lines, 2 * iconWidth + 80, 40, kLineStep);
    }

    m_face = std::make_shared<qelBitmap>(w, h);
    m_face->replicateFromLarger(&canvas);
    m_face->DrawEtchedRectangle(wxRect(0, 0, w, h), -128);
    m_face->DrawEtchedRectangle(wxRect(1, 1, w - 2, h - 2), -64);
    m_face->DrawEtchedRectangle(wxRect(2, 2, w - 4, h - 4), -32);
    if (icon.Ok()) m_face->normal(&icon, 20, 20, 1.0f);
    m_pFace = m_face.get();

    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // The editor may be a child panel: the dialog belongs to (and centres on) its top-level window.
    wxWindow* editorWindow = dynamic_cast<wxWindow*>(editor);
    // Without an editor (a box of the application's own frame) the box still centres
    // on the application's window rather than in the screen's corner.
    if (editorWindow == nullptr && wxTheApp != nullptr) editorWindow = wxTheApp->GetTopWindow();
    wxWindow* parent = editorWindow != nullptr ? wxGetTopLevelParent(editorWindow) : nullptr;
    if (parent != nullptr && !parent->IsShown()) parent = nullptr;
    // The frame's caption, the window list and the task bar show the title. The
    // window manager's frame lets the box be moved and keeps it apart from a face
    // of the same colours behind it.
    wxString title = editor != nullptr ? editor->OnGetMessageTitle() : wxString();
    if (title.empty() && wxTheApp != nullptr) title = wxTheApp->GetAppDisplayName();
    Create(parent, wxID_ANY, title, wxDefaultPosition, wxSize(w, h), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog");
    // No SetClientSize here: before the window is mapped GTK guesses decoration sizes
    // and would shrink the window to 1 x 1.

    for (const qelMessageLayout::Button& b : m_layout.buttons) {
        auto* button = new qelStaticText(this, wxXmlResource::GetXRCID(b.id), wxPoint(b.x, b.y),
                                         wxSize(qelMessageLayout::kButtonWidth, qelMessageLayout::kButtonHeight),
                                         wxNO_BORDER, wxDefaultValidator, "control");
        button->setAdditionalID(b.id);
        button->setLabel(b.label);
        button->parentBackground = &m_pFace;
        button->hoverFrame = true;
        button->setHSLModifiers(0.0f, 0.0f, 0.1f);
        button->textXOffset = 0;
        button->textTop = 4;
        button->SetForegroundColour(wxColour(255, 255, 255));
        button->OnSetParentWindowBitmap();
        button->refreshControl(false);
    }

    CentreOnParent(wxBOTH);
    Refresh();
    Update();
}

// The buttons draw on the face this dialog owns: they go before it does.
qelMessageDialog::~qelMessageDialog() { DestroyChildren(); }

void qelMessageDialog::DrawMultiLineText(wxDC* dc, const wxString& text, int x, int y, int lineStep)
{
    qelControl::DrawMultiLineText(dc, text, x, y, lineStep);
}

void qelMessageDialog::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (m_pFace && m_pFace->Ok()) dc.DrawBitmap(m_pFace->toWxBitmap(), 0, 0, false);
}

void qelMessageDialog::OnLDown(wxMouseEvent&) {}

// Not skipped: the toolkit would stretch a lone button over the whole dialog.
// Under a window manager the toolkit learns the frame's borders only once the box is
// mapped, and then takes them out of the size it was given, cutting the face (the
// button row first); the face's own size is asked for again as the client size.
void qelMessageDialog::OnSize(wxSizeEvent&)
{
    const wxSize face(m_layout.width, m_layout.height);
    if (IsShown() && GetClientSize() != face) CallAfter([this, face] { SetClientSize(face); });
}

// A window manager may place the box by its own rule once it is mapped (the
// screen's corner); it is centred on its parent again then, and takes the
// keyboard focus into itself so that the keys reach its hook.
void qelMessageDialog::OnShow(wxShowEvent& event)
{
    event.Skip();
    if (!event.IsShown()) return;
    CallAfter([this] {
        CentreOnParent(wxBOTH);
        if (IsShown()) SetFocus();
    });
}

// Return, keypad Enter and Space press the default button, Escape the cancelling
// one; every other key goes its usual way.
void qelMessageDialog::OnCharHook(wxKeyEvent& event)
{
    if (m_layout.buttons.empty() || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_SPACE: finish(m_layout.defaultButton().answer); return;
    case WXK_ESCAPE: finish(m_layout.escapeAnswer); return;
    default: event.Skip(); return;
    }
}

// The frame's close box (or the window manager's close) is Escape.
void qelMessageDialog::OnClose(wxCloseEvent& event)
{
    if (m_layout.buttons.empty()) {
        event.Skip();
        return;
    }
    finish(m_layout.escapeAnswer);
}

void qelMessageDialog::finish(int answer)
{
    // A key held down repeats: the first press answers.
    if (m_bFinished) return;
    m_bFinished = true;
    // Shown as a notice, the dialog owns itself.
    if (IsModal())
        EndModal(answer);
    else
        Destroy();
}

void qelMessageDialog::OnButtonOk(wxCommandEvent&) { finish(QEL_MB_OK); }
void qelMessageDialog::OnButtonCancel(wxCommandEvent&) { finish(QEL_MB_CANCEL); }
void qelMessageDialog::OnButtonYes(wxCommandEvent&) { finish(QEL_MB_YES); }
void qelMessageDialog::OnButtonNo(wxCommandEvent&) { finish(QEL_MB_NO); }

namespace {

int showSkinned(int style, const std::string& text, const std::string&)
{
    qelModalHost* editor = wxTheApp ? dynamic_cast<qelModalHost*>(wxTheApp->GetTopWindow()) : nullptr;
    qelMessageDialog dialog(editor, style, wxString::FromUTF8(text.c_str(), text.size()));
    return dialog.ShowModal();
}

// Over the editor, but on no modal stack: the editor's panels stay usable.
wxWindow* showSkinnedNotice(int style, const std::string& text, const std::string&)
{
    auto* notice = new qelMessageDialog(nullptr, style, wxString::FromUTF8(text.c_str(), text.size()));
    notice->Show();
    return notice;
}

}  // namespace

void qelInstallSkinnedMessages() { qelInstallMessageGui(&showSkinned, &showSkinnedNotice); }
