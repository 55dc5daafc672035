#include "primitives/qelMessage/qelMessage.h"

#include "primitives/qelBase/qelLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::atomic<qelMessageHandler> g_handler{nullptr};
std::mutex g_lock;
std::string g_title = "No Title";
int g_openBoxes = 0;
}

void qelSetMessageHandler(qelMessageHandler handler) { g_handler.store(handler); }

void qelSetMessageTitle(const std::string& title)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_title = title;
}

const std::string& qelGetMessageTitle() { return g_title; }

void qelMessageBoxAllergy(wxWindow*) {}

bool isAnyQelMessageBoxOpened()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_openBoxes > 0;
}

int qelMessage(int style, const char* format, ...)
{
    char buffer[1024] = {0};
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[sizeof buffer - 1] = 0;
    if ((style & (QEL_MB_ICON_EXCLAMATION | QEL_MB_ICON_ERROR | QEL_MB_ICON_QUESTION)) == 0)
        style |= QEL_MB_ICON_INFORMATION;
    QLOG(QLS_STATUS, "%s", buffer);
    qelMessageHandler handler = g_handler.load();
    if (handler == nullptr) return 0;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ++g_openBoxes;
    }
    const int answer = handler(style, buffer, g_title);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        --g_openBoxes;
    }
    return answer;
}
