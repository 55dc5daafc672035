// The editor's skinned message box: a normal dialog frame around one face composed
// from the skin (background, etched frames, an icon chosen by the style, the text
// drawn at double size and halved) and up to two label buttons, which the keyboard
// presses too.
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModalHost.h"

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <vector>

class qelBitmap;

// Where everything of a message dialog goes, from its style, the icon's width and
// the text's extent at the double-size font.
struct qelMessageLayout {
    struct Button {
        wxString label;
        wxString id;  // resource id name
        int answer = 0;  // the style bit the box answers when it is pressed
        int x = 0;
        int y = 0;
    };
    wxString iconName;  // "mb_error", "mb_question" or "mb_exclamation"
    int width = 0;
    int height = 0;
    int textX = 0;  // where the text starts on the face
    int textY = 0;
    std::vector<Button> buttons;  // left to right, each kButtonWidth x kButtonHeight
    // What Escape and the close box answer: Cancel in a style that has it (a
    // Yes/No/Cancel question shows Yes and No, and Escape ends the whole action),
    // else the last button's answer.
    int escapeAnswer = 0;

    // Return presses the first button (Yes or Ok); the last is No or Cancel (the
    // only one where there is one).
    const Button& defaultButton() const { return buttons.front(); }
    const Button& cancellingButton() const { return buttons.back(); }

    static constexpr int kButtonWidth = 80;
    // The text column's widest line on the face, in pixels: a box fits any screen.
    static constexpr int kMaxTextWidth = 560;
    static constexpr int kButtonHeight = 22;
};

// A style with no button bit gets "Ok"; one with only No or Cancel shows that button
// alone, so every dialog can be closed.
qelMessageLayout qelMessageDialogLayout(int style, int iconWidth, int textWidth, int textHeight);

// The text broken into lines no wider than maxWidth as widthOf measures them: at
// blanks, and a word longer than a line (a path) after its last fitting '/' or else
// where it stops fitting. Line breaks of the text stay; a line that fits stays whole.
wxString qelWrapMessageText(const wxString& text, int maxWidth, const std::function<int(const wxString&)>& widthOf);

class qelMessageDialog : public wxDialog {
public:
    // The editor may be null (a box of the core's seam with no editor open): the
    // dialog then has no parent and is on no stack.
    qelMessageDialog(qelModalHost* editor, int style, const wxString& text);
    ~qelMessageDialog() override;

    // Lines separated by '\n' at a fixed step; an empty line takes its step.
    static void DrawMultiLineText(wxDC* dc, const wxString& text, int x, int y, int lineStep);

    const qelBitmap* face() const { return m_pFace; }
    const qelMessageLayout& layout() const { return m_layout; }
    const wxString& text() const { return m_sText; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLDown(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnShow(wxShowEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    // Ends the modal loop with the answer, or destroys a dialog shown as a notice.
    void finish(int answer);
    void OnButtonOk(wxCommandEvent& event);
    void OnButtonCancel(wxCommandEvent& event);
    void OnButtonYes(wxCommandEvent& event);
    void OnButtonNo(wxCommandEvent& event);

    qelModalHost* m_pEditor;
    int m_iStyle;
    wxString m_sText;
    std::shared_ptr<qelBitmap> m_face;
    qelBitmap* m_pFace = nullptr;
    qelMessageLayout m_layout;
    bool m_bFinished = false;
    // Last, so it is destroyed first: the dialog leaves the stack before anything else goes.
    autoModalWindow m_modalGuard;

    wxDECLARE_EVENT_TABLE();
};

// Fills the core's message-box seam with the skinned dialog: a box the rule allows to
// be modal becomes a qelMessageDialog over the editor that is the application's top
// window (if any); any other box is posted to the GUI thread and shown there as the
// same dialog, not modal.
void qelInstallSkinnedMessages();
