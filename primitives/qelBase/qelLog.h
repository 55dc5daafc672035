// Logging: one call for every message, scope tracing, the HTML session log.
#pragma once

#include <cstdarg>

// Levels of the system's own messages (the toolkit's levels 1..7 are accepted too).
enum : int {
    QLS_NOSOUND = 0x10000001,
    QLS_VERBOSE = 0x10000002,
    QLS_INFO = 0x10000004,
    QLS_STATUS = 0x10000008,
    QLS_WARNING = 0x10000010,
    QLS_ERROR = 0x10000020,
    QLS_BUG = 0x10000040,
    QLS_TEXTDUMP = 0x10010001,
    QLS_IMPLEMENT = 0x10010002,
};

// Logs one printf-style message. Costs one flag test while logging is off.
void qlsLogAllFields(const char* sourceFile, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void qlsLogAllFieldsV(const char* sourceFile, int line, int level, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));

#define QLOG(level, ...) qlsLogAllFields(__FILE__, __LINE__, (level), __VA_ARGS__)

// True when logging is switched on and a session log target is installed.
bool IsQlsLoggingEnabled();
// Switches logging on or off (our own flag; the session log target must be installed too).
void qlsEnableLogging(bool on);
// Messages whose level is above maxLevel are dropped (every level passes by default).
void qlsSetLogLevel(unsigned int maxLevel);
// True once a session log target has been constructed (never cleared).
bool isPBLogRunning();

// Switches logging on and writes a fresh session log (header) at path; the file is
// completed entry by entry. Returns false when the file cannot be created.
bool qlsStartSessionLog(const char* title, const char* path);
// Writes the footer, uninstalls the session log and switches logging off.
void qlsStopSessionLog();
// A process that joins a session another process logs already (a plug-in's
// helper beside its first) adds to the session log file instead of starting it anew.
void qlsSetSessionLogJoins(bool joins);
// In a process whose every call comes from a host (a plug-in's helper) nobody
// may be asked to close the toolkit's own boxes: from this call on, the
// toolkit's log messages (wxLogError and the like) go to the session log while
// one runs, and its errors and warnings to standard error too, each line
// starting with prefix; a failed toolkit assertion is said there too and the
// program goes on. Once per process, before the toolkit has logged.
void qlsRouteToolkitLog(const char* prefix);
// Path of the running session log ("" when none).
const char* qlsSessionLogPath();

void qlsInitScopeThreadStruct();
int qlsLogGetThreadScopeLevelIndex();
int qlsLogGetScopeLevel(int slot, int delta);
unsigned int qlsLogGetScopeColor(int slot);
const char* qlsLogGetFilePart(const char* path);
// Name of the strongest processor class the running processor supports.
const char* logIntelProcessor();

// --- Lines written on the audio path ---
// Marks the calling thread as on the audio path for a scope (nestable; on: false
// marks nothing). Log lines written meanwhile take no lock and allocate nothing:
// they are formatted into a fixed ring and reach the log (and the engine core's
// observer) when qlsDrainAudioPathLog runs on another thread.
class qlsAudioPathScope {
public:
    explicit qlsAudioPathScope(bool on = true) noexcept;
    ~qlsAudioPathScope();
    qlsAudioPathScope(const qlsAudioPathScope&) = delete;
    qlsAudioPathScope& operator=(const qlsAudioPathScope&) = delete;

private:
    bool on;
};
bool qlsOnAudioPath() noexcept;

// One line of the ring, as the audio thread left it.
struct qlsRingLine {
    static constexpr int kTextSize = 224;
    const char* sourceFile;
    int line;
    int level;
    unsigned long thread;
    long long time;  // seconds since the epoch
    int slot;        // the writer's scope slot (-1: none) and its depth then
    int depth;
    // Writes the line where it belongs (on the draining thread).
    void (*deliver)(const qlsRingLine&);
    char text[kTextSize];  // cut to fit
};
// Formats a line into the ring; false when the ring is full (the line is counted
// as dropped and the drain says how many were). Audio path: no lock, no allocation.
bool qlsRingLogV(void (*deliver)(const qlsRingLine&), const char* sourceFile, int line, int level,
                 const char* format, va_list args) noexcept __attribute__((format(printf, 5, 0)));
// Writes a ring line to the session log as its own thread wrote it.
void qlsWriteRingLine(const qlsRingLine& line);
// Delivers every line the ring holds, in order, and answers how many; never on
// the audio path. Lines written before the call have been delivered when it returns.
int qlsDrainAudioPathLog();

// Scope logger: "-> Entering scope" on construction, "<- Leaving scope" on destruction.
class ossinScopeLog {
public:
    ossinScopeLog(const char* sourceFile, int line, const char* scopeName = nullptr);
    ~ossinScopeLog();
    ossinScopeLog(const ossinScopeLog&) = delete;
    ossinScopeLog& operator=(const ossinScopeLog&) = delete;

private:
    const char* sourceFile;
    int line;
    const char* scopeName;
    int slot;
};

#define QSCOPE(name) ossinScopeLog qelScopeLogger_(__FILE__, __LINE__, (name))
