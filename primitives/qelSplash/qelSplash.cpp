/*
 * Shows a borderless picture window with status text and closes it when its time is up. The
 * constructor loads the picture, works out text colour and line width, then starts a 100 ms timer
 * and paints. Texts added afterwards collect in m_lines, and every paint redraws picture and lines
 * into the back buffer before copying that to the screen. The timer step shows the parent once its
 * delay has passed and destroys the window after the maximum time; a click does so earlier. The
 * global pointer names the newest splash without owning it, so the paths that end a window clear
 * it first.
 */
#include "primitives/qelSplash/qelSplash.h"

#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelMessage/qelMessage.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <algorithm>

qelSplash* g_pQelSplash = nullptr;

namespace {
constexpr int kTimerId = 100;
constexpr int kBasePointSize = 12;
// Exactly 16 characters: the constructor multiplies the measured width by 0.0625 (1/16) to get the
// mean, so a sample of another length needs another factor.
const wxString kMeanWidthSample = "abcdABCD,.Pp+-Ii";
}  // namespace

wxBEGIN_EVENT_TABLE(qelSplash, wxFrame)
    EVT_PAINT(qelSplash::OnPaint)
    EVT_CLOSE(qelSplash::OnClose)
    EVT_TIMER(kTimerId, qelSplash::OnTimer)
    EVT_ERASE_BACKGROUND(qelSplash::OnEraseBackground)
    EVT_ACTIVATE(qelSplash::OnActivate)
    EVT_LEFT_DOWN(qelSplash::OnClick)
wxEND_EVENT_TABLE()

qelSplash::qelSplash(wxWindow* parent, const wxString& picturePath, int parentDelayMs, int maxDisplayMs)
    : wxFrame(parent, wxID_ANY, "Splash", wxDefaultPosition, wxDefaultSize,
              wxNO_BORDER | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR),
      m_pParent(parent),
      m_iParentDelay(parentDelayMs),
      m_iMaxDisplayTime(maxDisplayMs)
{
    g_pQelSplash = this;
    m_fonts = std::make_unique<qelFontBunch>(wxEmptyString);
    m_picture = std::make_unique<qelBitmap>(picturePath, wxBITMAP_TYPE_ANY);
    // The global pointer is already set here, so it has to be withdrawn before leaving. Destroy()
    // on a frame is deferred, so the caller can still call saySomething() on this object; m_iWidth
    // is still 0, which makes paintNow() return at once.
    if (!m_picture->Ok()) {
        QLOG(QLS_ERROR, "Could not load splash picture %s", static_cast<const char*>(picturePath.utf8_str()));
        forgetIfCurrent();
        Destroy();
        return;
    }
    m_textColour = textColourFor(*m_picture);
    m_iWidth = m_picture->GetWidth();
    m_iHeight = m_picture->GetHeight();
    m_backBuffer = std::make_unique<qelBitmap>(m_iWidth, m_iHeight);
    {
        // A memory DC needs a selected bitmap before it can measure text; its size does not
        // matter.
        wxBitmap one(1, 1);
        wxMemoryDC dc(one);
        dc.SetFont(*m_fonts->getFont(kBasePointSize, false));
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(kMeanWidthSample, &w, &h);
        m_fMeanCharWidth = static_cast<float>(w) * 0.0625f;
    }
    SetClientSize(m_iWidth, m_iHeight);
    CentreOnScreen(wxBOTH);

    m_stopWatch.Start();
    m_timer = std::make_unique<wxTimer>(this, kTimerId);
    if (m_timer->Start(100)) {
        QLOG(QLS_STATUS, "Started timer");
    } else {
        QLOG(QLS_ERROR, "Could not start timer");
        forgetIfCurrent();
        Destroy();
        return;
    }
    Show();
    paintNow();
}

qelSplash::~qelSplash()
{
    // A delay that is still zero or more means tick() has not shown the parent yet, so a splash
    // closed early does it here. A parent that is itself being deleted is left alone.
    if (m_iParentDelay >= 0 && m_pParent && !m_pParent->IsBeingDeleted()) m_pParent->Show();
    forgetIfCurrent();
    // Closed by its time, a click or its parent: no box may destroy it afterwards.
    qelForgetAllergicWindow(this);
    if (m_timer) m_timer->Stop();
    QLOG(QLS_STATUS, "Splash dtor");
}

// Another splash may have become current meanwhile: only clear the pointer when it names this one.
void qelSplash::forgetIfCurrent()
{
    if (g_pQelSplash == this) g_pQelSplash = nullptr;
}

// Averages eight pixels on a diagonal that starts 50 right of and below the centre, then moves the
// average brightness m to a contrasting target t while keeping the channel differences. An average
// of (200, 180, 160) has m = 180, v = 75 and t = 37, giving (57, 37, 17). Dark (20, 30, 40) has t
// = 240 and gives (230, 240, 250). For m from 106 to 154 the target is 0, as a mid-tone has no
// useful opposite.
wxColour qelSplash::textColourFor(const qelBitmap& picture)
{
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    int sum[3] = {0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const int x = std::clamp(w / 2 + 10 * i + 50, 0, std::max(0, w - 1));
        const int y = std::clamp(h / 2 + 10 * i + 50, 0, std::max(0, h - 1));
        const wxColour c = picture.getPixel(x, y, 0);
        sum[0] += c.Red();
        sum[1] += c.Green();
        sum[2] += c.Blue();
    }
    const int r = sum[0] / 8, g = sum[1] / 8, b = sum[2] / 8;
    const int m = (r + g + b) / 3;
    const int v = 255 - m;
    const int t = v < 101 ? v / 2 : v <= 149 ? 0 : 255 - m / 2;
    const auto channel = [&](int c) { return static_cast<unsigned char>(std::clamp(c - m + t, 0, 255)); };
    return wxColour(channel(r), channel(g), channel(b));
}

wxString qelSplash::parseMarkup(const wxString& line, int* pointSize, bool* bold)
{
    // Different markers add up, but one that is repeated counts once: "(+1)(+2)" gives 15,
    // "(+1)(+1)" gives 13.
    int size = kBasePointSize;
    if (line.Contains("(+1)")) size += 1;
    if (line.Contains("(+2)")) size += 2;
    if (line.Contains("(-1)")) size -= 1;
    if (line.Contains("(-2)")) size -= 2;
    if (pointSize) *pointSize = size;
    if (bold) *bold = line.Contains("(BOLD)");
    wxString text = line;
    for (const char* marker : {"(BOLD)", "(+1)", "(+2)", "(-1)", "(-2)"}) text.Replace(marker, wxEmptyString);
    return text;
}

// Characters that fit in 85 % of the width less a 10 pixel margin. A 400 pixel picture with a mean
// of 7 gives 330 / 7, so 47. The answer 0 means the width is unknown and tells saySomething() not
// to wrap.
int qelSplash::lineLimit() const
{
    if (m_iWidth <= 0 || m_fMeanCharWidth <= 0.0f) return 0;
    return static_cast<int>((m_iWidth * 0.85f - 10.0f) / m_fMeanCharWidth);
}

void qelSplash::saySomething(const wxString& text)
{
    if (m_lines.size() >= static_cast<size_t>(kMaxLines)) m_lines.pop_front();
    const int limit = lineLimit();
    if (limit < 1) {
        m_lines.push_back(text);
    } else {
        wxString rest = text;
        do {
            // Ten characters of slack avoid a tiny last line: with a limit of 47, a rest of 56
            // characters stays whole and one of 57 is cut.
            wxString piece = rest.length() < static_cast<size_t>(limit + 10) ? rest : rest.Left(limit);
            if (piece.length() < rest.length()) {
                // Cuts before the last blank, which then leads the next piece. A blank at position
                // 0 is ignored, because an empty piece would never shorten the rest and the loop
                // would not end.
                const int blank = piece.Find(' ', true);
                if (blank > 0) piece = piece.Left(blank);
            }
            m_lines.push_back(piece);
            rest = rest.Mid(piece.length());
        } while (!rest.empty());
    }
    paintNow();
}

void qelSplash::replaceSomething(const wxString& text)
{
    if (!m_lines.empty()) m_lines.pop_back();
    m_lines.push_back(text);
    paintNow();
}

void qelSplash::paintNow()
{
    if (m_iWidth <= 0) return;
    Raise();
    Refresh(false);
    // Paints now instead of waiting for the event loop, so a line appears even while the caller is
    // busy.
    Update();
}

void qelSplash::compose()
{
    m_lastPaint.clear();
    if (!m_backBuffer || !m_backBuffer->Ok()) return;
    m_backBuffer->fastBlit(m_picture.get(), 0, 0, m_iWidth, m_iHeight, 0, 0);
    qelBitmapDrawing drawing(*m_backBuffer);
    wxMemoryDC& dc = drawing.dc();
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(m_textColour);
    // Works upwards from the newest line, each taking its own text height. With a height of 300
    // and 20 pixel lines they start at 275, 255 and so on; older lines that would reach the top
    // edge are left out.
    int y = m_iHeight - 5;
    for (auto line = m_lines.rbegin(); line != m_lines.rend(); ++line) {
        int size = kBasePointSize;
        bool bold = false;
        const wxString text = parseMarkup(*line, &size, &bold);
        dc.SetFont(*m_fonts->getFont(std::clamp(size, 1, 127), bold));
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(text, &w, &h);
        y -= h;
        if (y <= 0) break;
        const int x = m_iWidth - w - 10;
        dc.DrawText(text, x, y);
        m_lastPaint.push_back({text, size, bold, x, y});
    }
}

void qelSplash::OnPaint(wxPaintEvent&)
{
    // The paint DC has to be created in a paint handler even when there is nothing to draw.
    wxPaintDC dc(this);
    compose();
    if (m_backBuffer && m_backBuffer->Ok()) dc.DrawBitmap(m_backBuffer->toWxBitmap(), 0, 0, false);
}

// Skipping hands the event to the default handler, which destroys the frame.
void qelSplash::OnClose(wxCloseEvent& event) { event.Skip(); }

void qelSplash::OnTimer(wxTimerEvent&) { tick(); }

// Each splash works on itself: another window being current (an about box over the
// start-up splash) must not keep this one from showing its parent or closing.
void qelSplash::tick()
{
    if (!isAnyQelMessageBoxOpened()) Raise();
    const long elapsed = m_stopWatch.Time();
    if (elapsed > m_iMaxDisplayTime) m_bClose = true;
    if (m_iParentDelay >= 0 && elapsed >= m_iParentDelay) {
        if (m_pParent) m_pParent->Show();
        // Marks the parent as shown, so that neither a later tick nor the destructor shows it
        // again.
        m_iParentDelay = -1;
    }
    if (m_bClose) {
        // Destruction is deferred, so a running timer could tick once more before it happens.
        if (m_timer) m_timer->Stop();
        forgetIfCurrent();
        Destroy();
    }
}

// Left empty because the paint covers the whole picture area; erasing first would flicker.
void qelSplash::OnEraseBackground(wxEraseEvent&) {}

// Only the current splash takes the top back: two splashes raising themselves on
// every lost activation would hand it to each other for ever.
void qelSplash::OnActivate(wxActivateEvent& event)
{
    if (!event.GetActive() && g_pQelSplash == this) Raise();
    event.Skip();
}

void qelSplash::OnClick(wxMouseEvent&)
{
    forgetIfCurrent();
    Hide();
    Destroy();
}

namespace {
void openAbout(wxWindow* parent, const wxString& picturePath, const wxArrayString& lines)
{
    // The -1 leaves the parent's visibility alone, and the window closes after a minute. Nobody
    // keeps the pointer: the window destroys itself.
    auto* about = new qelSplash(parent, picturePath, -1, 60000);
    for (const wxString& line : lines) about->saySomething(line);
}
}  // namespace

void qelInstallAboutWindow() { qelSetAboutOpener(&openAbout); }
