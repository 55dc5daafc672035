#include "primitives/qelAudioPlugin/qelcLog.h"

#include "primitives/qelBase/qelScopedCount.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace {
std::atomic<qelcLogObserver> g_observer{nullptr};
std::atomic<void*> g_observerUser{nullptr};
// Lines being handed to an observer: a replaced observer is never called again
// once qelcSetLogObserver has returned (a worker thread may be logging meanwhile).
std::atomic<int> g_observerCalls{0};
}  // namespace

void qelcSetLogObserver(qelcLogObserver observer, void* user)
{
    // Lines the audio path left go to the observer of their time.
    qlsDrainAudioPathLog();
    g_observer.store(nullptr);
    while (g_observerCalls.load() != 0) std::this_thread::yield();
    g_observerUser.store(user);
    g_observer.store(observer);
}

namespace {
// A line the audio path left in the ring, on the draining thread.
void deliverRingLine(const qlsRingLine& line)
{
    const qelScopedCount call(g_observerCalls);
    if (IsQlsLoggingEnabled()) qlsWriteRingLine(line);
    const qelcLogObserver observer = g_observer.load();
    if (observer != nullptr) observer(g_observerUser.load(), line.level, line.text);
}
}  // namespace

void qelcLogf(const char* sourceFile, int line, int level, const char* format, ...)
{
    const qelScopedCount call(g_observerCalls);
    const qelcLogObserver observer = g_observer.load();
    if (observer == nullptr && !IsQlsLoggingEnabled()) return;
    va_list args;
    va_start(args, format);
    if (qlsOnAudioPath()) {
        qlsRingLogV(&deliverRingLine, sourceFile, line, level, format, args);
        va_end(args);
        return;
    }
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (IsQlsLoggingEnabled()) qlsLogAllFields(sourceFile, line, level, "%s", text);
    if (observer != nullptr) observer(g_observerUser.load(), level, text);
}
