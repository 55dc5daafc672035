// The one modal message box, reached through a handler seam so the core never
// depends on GUI code: the GUI library installs the real dialog, tests a recorder.
#pragma once

#include <string>

class wxWindow;

// Style bits (the toolkit's message-box flags) and answers.
enum : int {
    QEL_MB_YES = 2,
    QEL_MB_OK = 4,
    QEL_MB_NO = 8,
    QEL_MB_CANCEL = 16,
    QEL_MB_ICON_EXCLAMATION = 256,
    QEL_MB_ICON_ERROR = 512,
    QEL_MB_ICON_QUESTION = 1024,
    QEL_MB_ICON_INFORMATION = 2048,
};

// Shows the text with the given style and returns the answer (4 OK, 2 Yes, 8 No,
// 16 Cancel, 0 otherwise). Runs on the GUI thread.
using qelMessageHandler = int (*)(int style, const std::string& text, const std::string& title);

// Installs the handler (null restores the default, which logs and answers 0).
void qelSetMessageHandler(qelMessageHandler handler);

// Formats (printf conventions, at most 1023 characters), logs and shows one box.
int qelMessage(int style, const char* format, ...) __attribute__((format(printf, 2, 3)));

void qelSetMessageTitle(const std::string& title);
const std::string& qelGetMessageTitle();
void qelMessageBoxAllergy(wxWindow* window);
bool isAnyQelMessageBoxOpened();
