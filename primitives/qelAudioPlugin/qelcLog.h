// Logging of the engine core: formats once and hands the text to the session
// log, and to an observer when one is installed (tests read the lines from it).
#pragma once

#include "primitives/qelBase/qelLog.h"

using qelcLogObserver = void (*)(void* user, int level, const char* text);
// Installs (or, with null, removes) the observer of the engine core's log lines.
void qelcSetLogObserver(qelcLogObserver observer, void* user);

// Never allocates: the text is formatted into a fixed buffer (longer text is cut).
// On the audio path (qlsAudioPathScope) the line goes to the ring; the observer
// sees it when the ring is drained.
void qelcLogf(const char* sourceFile, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define QELC_LOG(level, ...) qelcLogf(__FILE__, __LINE__, (level), __VA_ARGS__)
