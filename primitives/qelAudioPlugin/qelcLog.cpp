#include "primitives/qelAudioPlugin/qelcLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<qelcLogObserver> g_observer{nullptr};
std::atomic<void*> g_observerUser{nullptr};
}  // namespace

void qelcSetLogObserver(qelcLogObserver observer, void* user)
{
    g_observerUser.store(user);
    g_observer.store(observer);
}

void qelcLogf(const char* sourceFile, int line, int level, const char* format, ...)
{
    const qelcLogObserver observer = g_observer.load();
    if (observer == nullptr && !IsQlsLoggingEnabled()) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (IsQlsLoggingEnabled()) qlsLogAllFields(sourceFile, line, level, "%s", text);
    if (observer != nullptr) observer(g_observerUser.load(), level, text);
}
