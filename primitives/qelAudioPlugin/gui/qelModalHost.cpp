/*
 * Keeps the stack of open modal windows and shows the editor's message boxes. qelMessage formats
 * its text and passes it to showMessage, which runs a qelMessageDialog or, where no box may wait,
 * hands the text to the core's seam. An autoModalWindow puts its window on the stack in set() and
 * takes it off on destruction; the panels come back when the last one leaves.
 */
#include "primitives/qelAudioPlugin/gui/qelModalHost.h"

#include "primitives/qelAudioPlugin/gui/qelMessageDialog.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelMessageGui/qelMessageGui.h"

#include <wx/thread.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void qelModalHost::storeModalWindowOnStack(wxWindow* window)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_csModalStack);
        QLOG(QLS_STATUS, "A modal dialog is now opened.");
        m_modalStack.push_back(window);
    }
    enableModulePanels(false);
}

void qelModalHost::removeModalWindowOnStack(wxWindow* window)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_csModalStack);
        QLOG(QLS_STATUS, "A modal dialog is now closed.");
        // Searched for, not popped, since windows may close in any order: removing A from [A, B]
        // leaves [B], and the panels stay disabled.
        const auto found = std::find(m_modalStack.begin(), m_modalStack.end(), window);
        if (found == m_modalStack.end()) return;
        m_modalStack.erase(found);
        if (!m_modalStack.empty()) return;
    }
    enableModulePanels(true);
    onModalStackEmptied();
}

bool qelModalHost::isModalStackEmpty()
{
    std::lock_guard<std::recursive_mutex> lock(m_csModalStack);
    return m_modalStack.empty();
}

int qelModalHost::qelMessage(int style, const char* format, ...)
{
    char buffer[1024];
    std::memset(buffer, 0, sizeof buffer);
    va_list args;
    va_start(args, format);
    // The size passed is 1022, so at most 1021 bytes of text are kept and longer messages are cut.
    if (std::vsnprintf(buffer, sizeof buffer - 2, format, args) < 0) buffer[sizeof buffer - 1] = 0;
    va_end(args);
    return showMessage(style, wxString::FromUTF8(buffer));
}

int qelModalHost::showMessage(int style, const wxString& text)
{
    if ((style & (QEL_MB_ICON_EXCLAMATION | QEL_MB_ICON_ERROR | QEL_MB_ICON_QUESTION)) == 0)
        style |= QEL_MB_ICON_INFORMATION;
    QLOG(QLS_STATUS, "\"%s\"", static_cast<const char*>(text.utf8_str()));
    if (!qelMayShowModalBox()) {
        // Where no box may wait for a person, the core's seam posts it as a notice.
        qelShowMessageBox(style, std::string(text.utf8_str()));
        // No button answers 0, so a caller can tell that nobody was asked.
        return 0;
    }
    int answer = 0;
    {
        // The inner block destroys the dialog, and so takes it off the stack, before the answer is
        // returned.
        qelMessageDialog dialog(this, style, text);
        answer = dialog.ShowModal();
    }
    switch (answer) {
    case 0: QLOG(QLS_ERROR, "(Return zero. Not possible)"); break;
    case QEL_MB_YES: QLOG(QLS_STATUS, "(User clicks YES)"); break;
    case QEL_MB_OK: QLOG(QLS_STATUS, "(User clicks OK)"); break;
    case QEL_MB_NO: QLOG(QLS_STATUS, "(User clicks NO)"); break;
    case QEL_MB_CANCEL: QLOG(QLS_STATUS, "(User clicks CANCEL)"); break;
    default: break;
    }
    return answer;
}

autoModalWindow::autoModalWindow() { QSCOPE("autoModalWindow"); }

autoModalWindow::~autoModalWindow()
{
    QSCOPE("~autoModalWindow");
    if (m_pEditor) m_pEditor->removeModalWindowOnStack(m_pWindow);
}

// Call it once per guard: only the latest window and editor are remembered for removal. With a
// null editor nothing is stacked.
void autoModalWindow::set(wxWindow* window, qelModalHost* editor)
{
    QSCOPE("set");
    m_pWindow = window;
    m_pEditor = editor;
    if (m_pEditor) m_pEditor->storeModalWindowOnStack(window);
}
