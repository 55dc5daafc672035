#include "primitives/qelBase/qelLog.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<bool> g_loggingOn{false};
}

bool IsQlsLoggingEnabled() { return g_loggingOn.load(std::memory_order_relaxed); }
void qlsEnableLogging(bool on) { g_loggingOn.store(on); }
bool isPBLogRunning() { return false; }

void qlsLogAllFieldsV(const char*, int, int, const char*, va_list) {}

void qlsLogAllFields(const char* sourceFile, int line, int level, const char* format, ...)
{
    if (!IsQlsLoggingEnabled()) return;
    va_list args;
    va_start(args, format);
    qlsLogAllFieldsV(sourceFile, line, level, format, args);
    va_end(args);
}

void qlsInitScopeThreadStruct() {}
int qlsLogGetThreadScopeLevelIndex() { return -1; }
int qlsLogGetScopeLevel(int, int) { return 0; }
unsigned int qlsLogGetScopeColor(int) { return 0xdeffde; }

const char* qlsLogGetFilePart(const char* path)
{
    if (path == nullptr || path[0] == 0) return path;
    const char* last = nullptr;
    for (const char* p = path + 1; *p; ++p)
        if (*p == '/' || *p == '\\') last = p;
    return last ? last + 1 : path;
}

ossinScopeLog::ossinScopeLog(const char* file, int l, const char* name)
    : sourceFile(file), line(l), scopeName(name), slot(qlsLogGetThreadScopeLevelIndex())
{
    qlsLogGetScopeLevel(slot, 1);
}

ossinScopeLog::~ossinScopeLog() { qlsLogGetScopeLevel(slot, -1); }
