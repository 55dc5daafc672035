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

// A handler answers this when it could not show the box at once and posted it to
// the GUI thread instead; the caller then gets 0.
constexpr int QEL_MB_POSTED = -1;

// Shows the text with the given style and returns the answer (4 OK, 2 Yes, 8 No,
// 16 Cancel, 0 otherwise, or QEL_MB_POSTED).
using qelMessageHandler = int (*)(int style, const std::string& text, const std::string& title);
// Shows the text without waiting for anyone (a window that stays until it is closed).
using qelNoticeHandler = void (*)(int style, const std::string& text, const std::string& title);
// Destroys the registered allergic window (see qelMessageBoxAllergy) if it still exists.
using qelAllergyHandler = void (*)(wxWindow* window);

// Installs the handler (null restores the default, which logs and answers 0).
void qelSetMessageHandler(qelMessageHandler handler);
void qelSetNoticeHandler(qelNoticeHandler handler);
void qelSetAllergyHandler(qelAllergyHandler handler);

// Formats (printf conventions, at most 1023 characters), logs and shows one box.
int qelMessage(int style, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Shows an already formatted text (the style is taken as it is): counts the box as
// open, clears the allergic window, asks the handler and logs the answer.
int qelShowMessageBox(int style, const std::string& text);

// Shows an already formatted text as a notice: clears the allergic window and asks
// the notice handler (none installed: the text is only logged). Never waits.
void qelShowNotice(int style, const std::string& text);

// Title of every box: "No Title" until the product sets it; null gives an empty title.
void qelSetMessageTitle(const std::string& title);
void qelSetMessageTitle(const char* title);
std::string qelGetMessageTitle();

// While a thread holds the engine's lock it must never sit in a modal box (audio
// and every other thread would wait on it): a box asked for meanwhile is logged
// and posted to the GUI thread, and the caller gets 0. The engine's lock opens
// one of these scopes for as long as it is held.
class qelMessageDeferScope {
public:
    qelMessageDeferScope() noexcept;
    ~qelMessageDeferScope();
    qelMessageDeferScope(const qelMessageDeferScope&) = delete;
    qelMessageDeferScope& operator=(const qelMessageDeferScope&) = delete;
};
void qelMessageDeferEnter() noexcept;
void qelMessageDeferLeave() noexcept;
// True while the calling thread is inside a deferring scope.
bool qelMessageMustDefer() noexcept;

// A host's call into a plug-in entry: while the calling thread is inside one, a
// modal box would keep the host waiting for a person, so a box asked for is posted
// and shown as a notice once the call has returned.
class qelHostCallScope {
public:
    qelHostCallScope() noexcept;
    ~qelHostCallScope();
    qelHostCallScope(const qelHostCallScope&) = delete;
    qelHostCallScope& operator=(const qelHostCallScope&) = delete;
};
bool qelInsideHostCall() noexcept;

// The editor's own event pump run from inside a host call (the host's idle call):
// a box that answers the user's own click there may be modal again.
class qelEditorPumpScope {
public:
    qelEditorPumpScope() noexcept;
    ~qelEditorPumpScope();
    qelEditorPumpScope(const qelEditorPumpScope&) = delete;
    qelEditorPumpScope& operator=(const qelEditorPumpScope&) = delete;
};
bool qelInsideEditorPump() noexcept;

// Work that answers the user's own input event after the event itself (a push
// button's posted click): a box it asks for is the user's to answer.
class qelUserInputScope {
public:
    qelUserInputScope() noexcept;
    ~qelUserInputScope();
    qelUserInputScope(const qelUserInputScope&) = delete;
    qelUserInputScope& operator=(const qelUserInputScope&) = delete;
};
bool qelAnsweringPostedUserInput() noexcept;

// Registers the window that the next box destroys first (the splash window).
void qelMessageBoxAllergy(wxWindow* window);
// Ends the registration when it names window: a window that goes any other way calls
// this from its destructor, or the next box would destroy whatever window then has
// its address.
void qelForgetAllergicWindow(const wxWindow* window);
// True while at least one box is open.
bool isAnyQelMessageBoxOpened();
