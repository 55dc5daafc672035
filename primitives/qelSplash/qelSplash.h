// A borderless stay-on-top window showing a picture with a column of short status
// lines over its lower part, right-aligned, newest at the bottom. The start-up
// splash and the about window are both this class.
#pragma once

#include <wx/colour.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include <deque>
#include <memory>
#include <vector>

class qelBitmap;
class qelFontBunch;

class qelSplash : public wxFrame {
public:
    // parentDelayMs: when the parent is shown (-1: never); maxDisplayMs: when the window closes.
    qelSplash(wxWindow* parent, const wxString& picturePath, int parentDelayMs, int maxDisplayMs);
    ~qelSplash() override;

    // Adds the text, wrapped at blanks to the picture's width, and repaints at once.
    void saySomething(const wxString& text);
    // Replaces the newest line with the text, unwrapped, and repaints at once.
    void replaceSomething(const wxString& text);

    static constexpr int kMaxLines = 32;

    // Text colour that stands out against the picture's lower right part.
    static wxColour textColourFor(const qelBitmap& picture);
    // Removes the markers "(BOLD)", "(+1)", "(+2)", "(-1)", "(-2)" and answers the
    // point size (12 changed by every size marker) and weight they ask for.
    static wxString parseMarkup(const wxString& line, int* pointSize, bool* bold);

    // One line as the last paint drew it.
    struct DrawnLine {
        wxString text;
        int pointSize;
        bool bold;
        int x;
        int y;
    };
    const std::deque<wxString>& lines() const { return m_lines; }
    const wxColour& textColour() const { return m_textColour; }
    const std::vector<DrawnLine>& lastPaint() const { return m_lastPaint; }
    const qelBitmap* backBuffer() const { return m_backBuffer.get(); }
    int lineLimit() const;
    // One timer step (the 100 ms tick), at the stopwatch's current time.
    void tick();

private:
    void compose();
    void paintNow();
    void forgetIfCurrent();

    void OnPaint(wxPaintEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnClick(wxMouseEvent& event);

    wxWindow* m_pParent;
    int m_iParentDelay;
    std::unique_ptr<qelBitmap> m_picture;
    std::unique_ptr<qelBitmap> m_backBuffer;
    std::unique_ptr<wxTimer> m_timer;
    wxStopWatch m_stopWatch;
    std::unique_ptr<qelFontBunch> m_fonts;
    std::deque<wxString> m_lines;
    wxColour m_textColour{0, 0, 0};
    int m_iMaxDisplayTime;
    bool m_bClose = false;
    int m_iWidth = 0;
    int m_iHeight = 0;
    float m_fMeanCharWidth = 0.0f;
    std::vector<DrawnLine> m_lastPaint;

    wxDECLARE_EVENT_TABLE();
};

// The current splash window (the newest), or null. Callers add lines only while it is set.
extern qelSplash* g_pQelSplash;

// Fills the engine's about-window seam with a qelSplash.
void qelInstallAboutWindow();
