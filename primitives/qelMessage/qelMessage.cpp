/*
 * Formats and logs a message, hands it to an installed handler and turns the handler's reply into
 * the caller's answer. qelMessage builds the text and passes it to qelShowMessageBox, which counts
 * the box as open while its handler runs; qelShowNotice takes a similar path but has no answer to
 * give. Both first take the registered window out of the shared state, under the lock, and have it
 * destroyed once the lock is released. Per-thread depth counters, moved by the scope classes, let
 * a handler find out whether its thread may wait in a box.
 */
#include "primitives/qelMessage/qelMessage.h"

#include "primitives/qelBase/qelLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
// Atomic, so a handler can be installed while another thread shows a message. Callers load it once
// into a local, and the pointer they test is the one they call.
std::atomic<qelMessageHandler> g_handler{nullptr};
std::atomic<qelNoticeHandler> g_noticeHandler{nullptr};
std::atomic<qelAllergyHandler> g_allergyHandler{nullptr};

// Guards the title, the allergic window and the open-box count.
std::mutex& messageLock()
{
    // Built on first use, so code that runs during static initialisation can already lock it.
    static std::mutex lock;
    return lock;
}
std::string g_qelMessageTitle = "No Title";
wxWindow* g_allergicWindow = nullptr;
int g_openBoxes = 0;

int logAnswer(int answer)
{
    switch (answer) {
    case QEL_MB_OK: QLOG(QLS_STATUS, "(User clicks OK)"); return answer;
    case QEL_MB_CANCEL: QLOG(QLS_STATUS, "(User clicks CANCEL)"); return answer;
    case QEL_MB_YES: QLOG(QLS_STATUS, "(User clicks YES)"); return answer;
    case QEL_MB_NO: QLOG(QLS_STATUS, "(User clicks NO)"); return answer;
    case QEL_MB_POSTED: QLOG(QLS_STATUS, "(Box posted to the GUI thread, returning zero)"); return 0;
    // An answer of 0, which is also what a missing handler yields, ends up here.
    default: QLOG(QLS_ERROR, "(Return zero. Not possible)"); return 0;
    }
}
}  // namespace

namespace {
// Depths rather than flags, so scopes can nest: with two open, closing the inner one leaves 1 and
// the thread still defers. Being thread-local, they must be lowered on the thread that raised
// them.
thread_local int t_deferDepth = 0;
thread_local int t_hostCallDepth = 0;
thread_local int t_editorPumpDepth = 0;
thread_local int t_userInputDepth = 0;
}

qelHostCallScope::qelHostCallScope() noexcept { ++t_hostCallDepth; }
qelHostCallScope::~qelHostCallScope() { --t_hostCallDepth; }
bool qelInsideHostCall() noexcept { return t_hostCallDepth > 0; }
qelEditorPumpScope::qelEditorPumpScope() noexcept { ++t_editorPumpDepth; }
qelEditorPumpScope::~qelEditorPumpScope() { --t_editorPumpDepth; }
bool qelInsideEditorPump() noexcept { return t_editorPumpDepth > 0; }
qelUserInputScope::qelUserInputScope() noexcept { ++t_userInputDepth; }
qelUserInputScope::~qelUserInputScope() { --t_userInputDepth; }
bool qelAnsweringPostedUserInput() noexcept { return t_userInputDepth > 0; }

void qelMessageDeferEnter() noexcept { ++t_deferDepth; }
void qelMessageDeferLeave() noexcept { --t_deferDepth; }
bool qelMessageMustDefer() noexcept { return t_deferDepth > 0; }
qelMessageDeferScope::qelMessageDeferScope() noexcept { qelMessageDeferEnter(); }
qelMessageDeferScope::~qelMessageDeferScope() { qelMessageDeferLeave(); }

void qelSetMessageHandler(qelMessageHandler handler) { g_handler.store(handler); }
void qelSetNoticeHandler(qelNoticeHandler handler) { g_noticeHandler.store(handler); }
void qelSetAllergyHandler(qelAllergyHandler handler) { g_allergyHandler.store(handler); }

void qelSetMessageTitle(const std::string& title)
{
    std::lock_guard<std::mutex> guard(messageLock());
    g_qelMessageTitle = title;
}

// Building a std::string from a null pointer is undefined, so null is replaced first.
void qelSetMessageTitle(const char* title) { qelSetMessageTitle(std::string(title ? title : "")); }

std::string qelGetMessageTitle()
{
    std::lock_guard<std::mutex> guard(messageLock());
    // The copy is made under the lock, so a title set later does not change the one returned.
    return g_qelMessageTitle;
}

void qelMessageBoxAllergy(wxWindow* window)
{
    std::lock_guard<std::mutex> guard(messageLock());
    g_allergicWindow = window;
}

void qelForgetAllergicWindow(const wxWindow* window)
{
    std::lock_guard<std::mutex> guard(messageLock());
    // The address is compared and not followed, so a window can call this from its own destructor.
    // A window other than the registered one changes nothing.
    if (window != nullptr && g_allergicWindow == window) g_allergicWindow = nullptr;
}

bool isAnyQelMessageBoxOpened()
{
    std::lock_guard<std::mutex> guard(messageLock());
    return g_openBoxes > 0;
}

namespace {
// Takes the allergic window (destroyed through its handler) and answers the title.
std::string clearAllergicWindow(bool countOpen)
{
    wxWindow* allergic = nullptr;
    std::string title;
    {
        // The lock covers only the exchange of state. The mutex is not recursive, and a window
        // destroyed below may call qelForgetAllergicWindow from its destructor, which would
        // deadlock if the lock were still held.
        std::lock_guard<std::mutex> guard(messageLock());
        if (countOpen) ++g_openBoxes;
        allergic = g_allergicWindow;
        // Emptied as it is taken, so of several boxes opening together only one gets the window to
        // destroy.
        g_allergicWindow = nullptr;
        title = g_qelMessageTitle;
    }
    if (allergic != nullptr) {
        const qelAllergyHandler destroy = g_allergyHandler.load();
        if (destroy != nullptr)
            destroy(allergic);
        else
            QLOG(QLS_STATUS, "Allergic window not found. Already removed?");
    }
    return title;
}
}  // namespace

void qelShowNotice(int style, const std::string& text)
{
    // A notice waits for nobody, so it is left out of the open-box count.
    const std::string title = clearAllergicWindow(false);
    const qelNoticeHandler handler = g_noticeHandler.load();
    if (handler != nullptr) {
        handler(style, text, title);
        QLOG(QLS_STATUS, "(Shown as a notice)");
    } else {
        QLOG(QLS_STATUS, "(No notice window: only logged)");
    }
}

int qelShowMessageBox(int style, const std::string& text)
{
    const std::string title = clearAllergicWindow(true);
    const qelMessageHandler handler = g_handler.load();
    // Runs without the lock, as a modal handler may take as long as the user does and other
    // threads still need the title and the count. With a posted box the count drops as soon as the
    // handler returns, before the notice appears.
    const int answer = handler != nullptr ? handler(style, text, title) : 0;
    {
        std::lock_guard<std::mutex> guard(messageLock());
        --g_openBoxes;
    }
    return logAnswer(answer);
}

int qelMessage(int style, const char* format, ...)
{
    QSCOPE("qelMessage");
    char buffer[1024] = {0};
    // A null format leaves the buffer empty, and the box is still shown, without text.
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
    }
    buffer[sizeof buffer - 1] = 0;
    // The information icon is added only when no other icon is asked for: a bare OK, 4, becomes
    // 2052, while OK with the error icon stays 516.
    if ((style & (QEL_MB_ICON_EXCLAMATION | QEL_MB_ICON_ERROR | QEL_MB_ICON_QUESTION)) == 0)
        style |= QEL_MB_ICON_INFORMATION;
    // The finished text goes in as an argument, so percent signs in it are not read as format
    // codes a second time.
    QLOG(QLS_STATUS, "%s", buffer);
    return qelShowMessageBox(style, buffer);
}
