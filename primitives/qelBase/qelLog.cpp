/*
 * Turns log calls into rows of an HTML table appended to a session file. Off the audio path a
 * message is formatted, escaped and laid out in shared buffers and then written, all under
 * logLock. On the audio path the text goes into a bounded ring without that lock, and a later
 * drain sends it through the same entry builder. Scope objects raise and lower a per-thread depth
 * that indents the rows. Starting a session makes its log the place entries go to, and wxWidgets
 * messages join them directly or through a route.
 */
#include "primitives/qelBase/qelLog.h"

#include "primitives/qelBase/qelPBlog.h"

#include <wx/debug.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/thread.h>
#include <wx/utils.h>
#include <wx/version.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <time.h>

namespace {

constexpr int kBufferSize = 4096;
constexpr int kSlotCount = 8;
constexpr unsigned int kNoSlotColour = 0xdeffde;
// Stands in each entry's title until writeEntry puts the log object's address in its place.
constexpr const char* kThisMarker = "THIS_OF_PBLOG";

std::atomic<bool> g_loggingOn{false};
std::atomic<unsigned int> g_maxLevel{UINT_MAX};
std::atomic<bool> g_pbLogStarted{false};
std::atomic<bool> g_sessionJoins{false};
// The log that receives the entries. The qelPBlog constructor and destructor change it by
// compare-exchange, so a second object neither displaces nor clears the first.
std::atomic<qelPBlog*> g_target{nullptr};
// The toolkit target found active when the session began, put back when it stops; null when there
// is nothing to restore.
wxLog* g_previousTarget = nullptr;
// Set once the toolkit's log is routed (qlsRouteToolkitLog): the route, and what its lines start with.
wxLog* g_toolkitRoute = nullptr;
std::string g_toolkitPrefix;

// Recursive: the message call, the entry builder and the target nest it.
std::recursive_mutex& logLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Guarded by logLock.
char g_message[kBufferSize];
// A message may grow six-fold when escaped; the entry adds its markup.
char g_escaped[kBufferSize * 6 + 1];
char g_entry[kBufferSize * 6 + 2048];
bool g_whiteCell = true;

// A slot is free while its depth is negative. Claiming it sets the depth to 0, and each scope adds
// 1 and takes it back, so an unbalanced decrement would make a slot in use look free.
struct ThreadSlot {
    std::atomic<unsigned long> threadId{0};
    std::atomic<int> depth{-1};
    unsigned int colour = 0;
};
ThreadSlot g_slots[kSlotCount];
// Set once, under logLock; read without it (every scope on every thread, the audio thread's included).
std::atomic<bool> g_slotsInitialised{false};
// The calling thread's scope slot once it has asked for one (-2: not yet; -1: none free).
thread_local int t_scopeSlot = -2;
// Depth of the audio-path scopes the calling thread is in.
thread_local int t_audioPath = 0;

// The audio path's lines: a bounded queue of many writers and one reader (the
// drain, under logLock). A cell's turn counts from its index, so that the
// zero-initialised array is ready before any constructor runs: a writer at
// position p takes the cell whose turn + index is p, a reader the one whose
// turn + index is p + 1.
constexpr size_t kRingLines = 512;
static_assert((kRingLines & (kRingLines - 1)) == 0, "the ring's size is a power of two");
struct RingCell {
    std::atomic<size_t> turn;
    qlsRingLine line;
};
RingCell g_ring[kRingLines];
// Head and tail count positions without wrapping at the ring's size; the mask picks the cell.
// Writers claim the head by compare-exchange, while the tail moves only under logLock.
std::atomic<size_t> g_ringHead{0};
std::atomic<size_t> g_ringTail{0};
std::atomic<long> g_ringDropped{0};

// Where an entry comes from: the writing thread, its scope, the time.
struct EntryOrigin {
    int slot;
    int depth;
    unsigned long thread;
    std::string when;
};

struct LevelLook {
    const char* name;
    unsigned int colour;
    bool whiteText;
};

// Levels 1 to 7 are wxWidgets' own numbers, which DoLogRecord and ToolkitLogRoute pass on
// unchanged. An unknown level still gets a look, so its message is not lost.
LevelLook lookOf(int level)
{
    switch (level) {
    case 1: return {"wxError", 0xaa7777, true};
    case 2: return {"wxWarning", 0xaa7777, true};
    case 3: return {"wxMessage", 0xaa7777, true};
    case 4: return {"wxStatus", 0xaa7777, true};
    case 5: return {"wxInfo", 0xaa7777, true};
    case 6: return {"wxDebug", 0x555555, true};
    case 7: return {"wxTrace", 0xaa7777, true};
    case QLS_NOSOUND: return {"Nosound", 0xffffff, false};
    case QLS_VERBOSE: return {"verbose", 0xffffff, false};
    case QLS_INFO: return {"Info", 0xfafffa, false};
    case QLS_STATUS: return {"Status", 0xeeeeff, false};
    case QLS_WARNING: return {"Warning", 0xffeeee, false};
    case QLS_ERROR: return {"Error", 0xffaaaa, false};
    case QLS_BUG: return {"BUG", 0xaa1111, true};
    case QLS_TEXTDUMP: return {"Text dump", 0x0055aa, true};
    case QLS_IMPLEMENT: return {"IMPLEMENT!", 0xaa1111, true};
    default: return {"Eh?", 0xffffff, false};
    }
}

unsigned int slotColour(int slot)
{
    if (slot == 0) return 0xffffffffu;
    // A private generator: seeding the process-wide one would disturb other users.
    std::minstd_rand generator(static_cast<unsigned int>(slot));
    unsigned int colour = 0;
    // The slot number is the seed, so a slot has the same colour in every run. Draws of 0 to 99
    // land in 150 to 249, a light tint: slot 1 draws 71, 94 and 86, which become 221, 244 and 236,
    // or 0xddf4ec.
    for (int i = 0; i < 3; ++i) {
        const int draw = static_cast<int>(generator() % 100);
        colour = (colour << 8) | static_cast<unsigned int>((draw - 106 + 256) % 256);
    }
    return colour;
}

unsigned long currentThreadId() { return static_cast<unsigned long>(wxThread::GetCurrentId()); }

// The calling thread as the origin of an entry (under logLock).
EntryOrigin thisThread()
{
    const int slot = qlsLogGetThreadScopeLevelIndex();
    // A thread without a slot (-1) reports depth 0, since -1 must not index g_slots.
    return {slot, slot < 0 ? 0 : g_slots[slot].depth.load(), currentThreadId(), std::string(wxNow().utf8_str().data())};
}

// The time as wxNow writes it.
std::string timeText(long long seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    char text[32] = {};
    if (ctime_r(&t, text) == nullptr) return std::string();
    // ctime_r writes 24 characters and then a newline; the cut at 24 drops the newline.
    text[24] = 0;
    return text;
}

// Escapes text into out (never past outSize, always terminated).
void escapeHtml(char* out, size_t outSize, const char* text)
{
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        const char* replacement = nullptr;
        switch (*p) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"': replacement = "&quot;"; break;
        case '\'': replacement = "&#39;"; break;
        default: break;
        }
        const size_t len = replacement ? std::strlen(replacement) : 1;
        // Stops before a replacement that does not fit whole, so no half entity is left, and keeps
        // one byte for the terminator. With outSize 8 and n at 3, "&amp;" needs 5: 8 >= 8 ends the
        // copy.
        if (n + len >= outSize) break;
        if (replacement)
            std::memcpy(out + n, replacement, len);
        else
            out[n] = *p;
        n += len;
    }
    out[n] = 0;
}

// Drops a UTF-8 sequence cut short at the end of a truncated message.
void trimBrokenUtf8Tail(char* text)
{
    size_t n = std::strlen(text);
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    // Empty text, or nothing but continuation bytes: there is no lead byte to judge.
    if (start == 0) return;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    // Stays 0 for plain ASCII and stray bytes, which are left as they are. For a tail of E2 82 the
    // lead E2 needs 3 bytes and only 2 are there, so the text is cut at E2.
    size_t need = 0;
    if ((lead & 0xE0) == 0xC0) need = 2;
    else if ((lead & 0xF0) == 0xE0) need = 3;
    else if ((lead & 0xF8) == 0xF0) need = 4;
    if (need != 0 && n - (start - 1) < need) text[start - 1] = 0;
}

// Copies a message into the message buffer, cut to what it holds.
void setMessage(const char* text)
{
    std::strncpy(g_message, text, kBufferSize - 1);
    g_message[kBufferSize - 1] = 0;
    // Measures the source, not the copy: only a message that was really cut can have lost part of
    // a sequence.
    if (std::strlen(text) >= static_cast<size_t>(kBufferSize)) trimBrokenUtf8Tail(g_message);
}

// The comparison is unsigned: a level of -1 becomes 4294967295 and passes only while the limit is
// UINT_MAX.
bool levelPasses(int level) { return static_cast<unsigned int>(level) <= g_maxLevel.load(std::memory_order_relaxed); }

// Builds the entry for the message buffer into g_entry; false for levels that write nothing.
bool buildEntry(const char* sourceFile, int line, int level, const EntryOrigin& origin)
{
    // The caller already holds the lock and must keep it until g_entry is written out, because the
    // next entry overwrites both g_message and g_entry.
    std::lock_guard<std::recursive_mutex> guard(logLock());
    const int slot = origin.slot;
    const int depth = origin.depth;
    const unsigned int colour = qlsLogGetScopeColor(slot);

    // Writes no row but still flips the shade, so the rows around it may share one.
    if (level == QLS_NOSOUND) {
        g_whiteCell = !g_whiteCell;
        return false;
    }
    const LevelLook look = lookOf(level);
    const char* attribute = look.whiteText ? " class=\"small_white\"" : "";
    unsigned int cell;
    // A text dump has a white cell whatever came before, and the row after it is grey.
    if (level == QLS_TEXTDUMP) {
        cell = 0xffffff;
        g_whiteCell = false;
    } else {
        cell = g_whiteCell ? 0xffffff : 0xeeeeee;
        g_whiteCell = !g_whiteCell;
    }

    char file[512];
    escapeHtml(file, sizeof file, qlsLogGetFilePart(sourceFile ? sourceFile : "Unknown"));
    // The longest message, 4095 characters, grows to at most 24570 when every one becomes a
    // six-character entity; g_escaped holds 24577, so nothing is cut here.
    escapeHtml(g_escaped, sizeof g_escaped, g_message);

    // The empty cell of width 20 * depth + 1 is the indent: 1 at depth 0, 61 at depth 3. The
    // thread id in the title is reduced to 32 bits.
    std::snprintf(g_entry, sizeof g_entry,
                  "<table border=\"0\" cellpadding=\"4\" cellspacing=\"0\" width = \"100%%\" "
                  "bordercolor=\"#ffffff\" bgcolor = \"#%06x\"><tr>\n"
                  "<td width=\"160\" %s>%s</td>"
                  "<td width=\"70\" %s>%s</td>"
                  "<td width=\"%d\" bgcolor=\"#%6x\">%d</td>"
                  "<td bgcolor=\"#%6x\"><a title=\"%s (Line %d) {%d} Thrd: 0x%08x %s\">%s</a></td>\n"
                  "</tr></table>\n\n",
                  look.colour, attribute, origin.when.c_str(), attribute, look.name, 20 * depth + 1, colour, slot, cell, file,
                  line, depth, static_cast<unsigned int>(origin.thread), kThisMarker, g_escaped);
    return true;
}

}  // namespace

bool IsQlsLoggingEnabled()
{
    // A cheap first test without the lock: the switch must be on and a log registered. Since a
    // session can end right after it, writers look at the target again under logLock.
    return g_loggingOn.load(std::memory_order_relaxed) && g_target.load(std::memory_order_relaxed) != nullptr;
}

void qlsEnableLogging(bool on) { g_loggingOn.store(on); }

// Read when a qelPBlog is built, so it must be set before the session starts; a running session is
// not affected.
void qlsSetSessionLogJoins(bool joins) { g_sessionJoins.store(joins); }
// Building a qelPBlog puts the limit back to UINT_MAX once its file is open, so a limit for a
// session has to be set after the start.
void qlsSetLogLevel(unsigned int maxLevel) { g_maxLevel.store(maxLevel); }
bool isPBLogRunning() { return g_pbLogStarted.load(); }

void qlsLogAllFieldsV(const char* sourceFile, int line, int level, const char* format, va_list args)
{
    if (!IsQlsLoggingEnabled()) return;
    // Decided before the lock is taken, because that lock is held during file writes and an audio
    // thread would wait for them. The level limit is applied when the line is drained.
    if (qlsOnAudioPath()) {
        qlsRingLogV(&qlsWriteRingLine, sourceFile, line, level, format, args);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(logLock());
    g_message[0] = 0;
    const int written = format ? std::vsnprintf(g_message, kBufferSize, format, args) : 0;
    // A failed format that left no text is replaced by a fixed message and raised to an error, so
    // that the call still leaves a trace.
    if (written < 0 && g_message[0] == 0) {
        setMessage("This is not a log message -- You see this message because 'wxVsnprintf' failed.");
        level = QLS_ERROR;
    }
    g_message[kBufferSize - 1] = 0;
    // vsnprintf answers the length the whole text would have had, so a value of kBufferSize or
    // more means it was cut.
    if (written >= kBufferSize) trimBrokenUtf8Tail(g_message);
    if (!buildEntry(sourceFile, line, level, thisThread())) return;
    qelPBlog* target = g_target.load();
    // The entry is built before the level is tested, so a filtered message also flips the row
    // shade. The target loaded under the lock cannot be deleted during the write, as
    // qlsStopSessionLog takes the same lock.
    if (IsQlsLoggingEnabled() && levelPasses(level) && target != nullptr) target->writeEntry(g_entry);
}

void qlsLogAllFields(const char* sourceFile, int line, int level, const char* format, ...)
{
    if (!IsQlsLoggingEnabled()) return;
    va_list args;
    va_start(args, format);
    qlsLogAllFieldsV(sourceFile, line, level, format, args);
    va_end(args);
}

void qlsInitScopeThreadStruct()
{
    if (g_slotsInitialised.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> guard(logLock());
    // Another thread may have finished the setup while this one waited for the lock. Resetting
    // again would free slots already claimed.
    if (g_slotsInitialised.load(std::memory_order_relaxed)) return;
    for (ThreadSlot& s : g_slots) {
        s.threadId = 0;
        s.depth = -1;
    }
    g_slotsInitialised.store(true, std::memory_order_release);
}

int qlsLogGetThreadScopeLevelIndex()
{
    // Slots are never given back, so a thread's answer never changes.
    int& cached = t_scopeSlot;
    // The answer -1 is kept as well: a thread that found all eight slots taken does not search
    // again.
    if (cached != -2) return cached;
    std::lock_guard<std::recursive_mutex> guard(logLock());
    qlsInitScopeThreadStruct();
    const unsigned long me = currentThreadId();
    for (int i = 0; i < kSlotCount; ++i) {
        if (g_slots[i].depth.load() < 0) {
            g_slots[i].threadId = me;
            g_slots[i].colour = slotColour(i);
            g_slots[i].depth = 0;
            cached = i;
            return i;
        }
    }
    cached = -1;
    return -1;
}

// Answers the depth after the change; a delta of 0 only reads it. A slot out of range answers 0
// and changes nothing, so scopes of threads without a slot need no special case.
int qlsLogGetScopeLevel(int slot, int delta)
{
    if (slot < 0 || slot >= kSlotCount) return 0;
    return g_slots[slot].depth.fetch_add(delta) + delta;
}

unsigned int qlsLogGetScopeColor(int slot)
{
    if (slot < 0 || slot >= kSlotCount) return kNoSlotColour;
    std::lock_guard<std::recursive_mutex> guard(logLock());
    return g_slots[slot].colour;
}

const char* qlsLogGetFilePart(const char* path)
{
    if (path == nullptr || path[0] == 0) return path;
    const char* last = nullptr;
    // The scan starts at the second character, so a lone leading separator does not count:
    // "/a.cpp" comes back whole, "src/a.cpp" gives "a.cpp". The result points into path and lives
    // as long as it does.
    for (const char* p = path + 1; *p; ++p)
        if (*p == '/' || *p == '\\') last = p;
    return last ? last + 1 : path;
}

const char* logIntelProcessor()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    // Tested from the newest set to the oldest, as a processor with a newer set has the older ones
    // too. On x86-64 the answer is at the latest the one for sse2.
    if (__builtin_cpu_supports("sse3")) return "pentium_4_sse3";
    if (__builtin_cpu_supports("sse2")) return "pentium_4";
    if (__builtin_cpu_supports("sse")) return "pentium_iii";
    if (__builtin_cpu_supports("mmx")) return "pentium_MMX";
#endif
    return "generic";
}

// ---------------------------------------------------------------------------
// The audio path's ring

qlsAudioPathScope::qlsAudioPathScope(bool mark) noexcept : on(mark)
{
    // A count and not a flag, so that leaving an inner scope does not end the outer one. It
    // belongs to the thread, so the scope must end on the thread it began on.
    if (on) ++t_audioPath;
}

qlsAudioPathScope::~qlsAudioPathScope()
{
    if (on) --t_audioPath;
}

bool qlsOnAudioPath() noexcept { return t_audioPath > 0; }

// Claims a position, fills its cell and then publishes it. It never waits for the reader: with the
// ring full the line is counted as dropped and the answer is false.
bool qlsRingLogV(void (*deliver)(const qlsRingLine&), const char* sourceFile, int line, int level,
                 const char* format, va_list args) noexcept
{
    constexpr size_t mask = kRingLines - 1;
    size_t position = g_ringHead.load(std::memory_order_relaxed);
    RingCell* cell = nullptr;
    for (;;) {
        cell = &g_ring[position & mask];
        // Example for position 515, cell 3: while the line of position 3 is unread its turn is 1,
        // the sum 4 and the difference -511, so the ring is full. Once it is read the turn is 512,
        // the sum 515, and the cell is free.
        const size_t turn = cell->turn.load(std::memory_order_acquire) + (position & mask);
        const auto ahead = static_cast<std::ptrdiff_t>(turn - position);
        if (ahead == 0) {
            if (g_ringHead.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
        } else if (ahead < 0) {
            g_ringDropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            // Another writer took this position first; try again from the current head.
            position = g_ringHead.load(std::memory_order_relaxed);
        }
    }
    qlsRingLine& out = cell->line;
    // Only the pointer is stored, so the name must outlive the drain, as a __FILE__ literal does.
    out.sourceFile = sourceFile;
    out.line = line;
    out.level = level;
    out.thread = currentThreadId();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    out.time = static_cast<long long>(now.tv_sec);
    // A slot is only read here: asking for one takes the log's lock.
    out.slot = t_scopeSlot >= 0 ? t_scopeSlot : -1;
    out.depth = out.slot < 0 ? 0 : g_slots[out.slot].depth.load(std::memory_order_relaxed);
    out.deliver = deliver;
    out.text[0] = 0;
    if (format != nullptr) std::vsnprintf(out.text, sizeof out.text, format, args);
    // Run on every line, as the length vsnprintf answers is not kept; a text ending in a whole
    // sequence stays as it is.
    trimBrokenUtf8Tail(out.text);
    // Publishes the line: the sum of turn and index becomes position + 1, which the drain waits
    // for. The release order makes the fields above visible to it first.
    cell->turn.store(position + 1 - (position & mask), std::memory_order_release);
    return true;
}

// Writes the row with the time, thread and depth recorded when the line was queued, not those of
// the draining thread.
void qlsWriteRingLine(const qlsRingLine& line)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    // Logging may have been switched off since the line was queued; the line is then discarded.
    if (!IsQlsLoggingEnabled()) return;
    setMessage(line.text);
    const EntryOrigin origin{line.slot, line.depth, line.thread, timeText(line.time)};
    if (!buildEntry(line.sourceFile, line.line, line.level, origin)) return;
    qelPBlog* target = g_target.load();
    if (levelPasses(line.level) && target != nullptr) target->writeEntry(g_entry);
}

// The lock makes the caller the ring's single reader. Answers how many lines were taken out,
// including those that a level limit or a closed log kept from the file.
int qlsDrainAudioPathLog()
{
    constexpr size_t mask = kRingLines - 1;
    std::lock_guard<std::recursive_mutex> guard(logLock());
    int delivered = 0;
    for (;;) {
        const size_t position = g_ringTail.load(std::memory_order_relaxed);
        RingCell& cell = g_ring[position & mask];
        // Stops at the first unpublished cell, also when a writer has claimed it and is still
        // filling it. Later lines wait for the next drain, which keeps the order of positions.
        if (cell.turn.load(std::memory_order_acquire) + (position & mask) != position + 1) break;
        // Copied before the cell is given back: once the turn is stored, a writer may fill it
        // again.
        const qlsRingLine line = cell.line;
        cell.turn.store(position + kRingLines - (position & mask), std::memory_order_release);
        // Moved on before delivery, so that a deliver function that drains again, which the
        // recursive lock permits, starts at the next line.
        g_ringTail.store(position + 1, std::memory_order_relaxed);
        if (line.deliver != nullptr) line.deliver(line);
        ++delivered;
    }
    // Read and cleared in one step, so drops counted meanwhile go into the next report.
    const long dropped = g_ringDropped.exchange(0);
    if (dropped > 0)
        qlsLogAllFields(__FILE__, __LINE__, QLS_WARNING, "%ld log lines of the audio path were dropped (the ring was full)",
                        dropped);
    return delivered;
}

ossinScopeLog::ossinScopeLog(const char* file, int l, const char* name)
    : sourceFile(file), line(l), scopeName(name), slot(-1)
{
    if (qlsOnAudioPath()) {
        // No slot is asked for on the audio path: that takes the log's lock the first time.
        slot = t_scopeSlot >= 0 ? t_scopeSlot : -1;
    } else {
        qlsInitScopeThreadStruct();
        slot = qlsLogGetThreadScopeLevelIndex();
    }
    // The depth rises before the entering line and falls after the leaving line, so both have the
    // indent of the scope's contents. It is counted with logging off too, which keeps it right for
    // a session that starts inside the scope.
    qlsLogGetScopeLevel(slot, 1);
    if (scopeName)
        qlsLogAllFields(sourceFile, line, QLS_VERBOSE, "-> Entering scope \"%s\"", scopeName);
    else
        qlsLogAllFields(sourceFile, line, QLS_VERBOSE, "-> Entering scope");
}

ossinScopeLog::~ossinScopeLog()
{
    if (scopeName)
        qlsLogAllFields(sourceFile, line, QLS_VERBOSE, "<- Leaving scope \"%s\"", scopeName);
    else
        qlsLogAllFields(sourceFile, line, QLS_VERBOSE, "<- Leaving scope");
    // Uses the slot stored at entry: a scope that began without one lowers nothing, even if the
    // thread has gained a slot since.
    qlsLogGetScopeLevel(slot, -1);
}

// ---------------------------------------------------------------------------
// Session log target

namespace {

// For short header lines: text beyond 1023 characters is cut. The attribute lets the compiler
// check the arguments against the format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The replacements of escapeHtml, into a string that grows, so nothing is cut.
std::string escaped(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += *p; break;
        }
    }
    return out;
}

std::string sessionHeader(const char* title)
{
    std::string h;
    h += "<html>\n<head>\n";
    h += "<title>" + escaped(title ? title : "") + " session log</title>\n";
    h += "<style type=\"text/css\">";
    h += "td { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt }\n";
    h += "pre { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt }\n";
    h += ".small_white { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt; color: #ffffff }\n";
    h += ".small_black { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt; color: #000000 }\n";
    h += "</style>\n</head>\n<body>\n";
    h += format("Sizeof wxLongLong = %d<br>", static_cast<int>(sizeof(wxLongLong)));
    h += format("Sizeof wxLongLong_t = %d<br>", static_cast<int>(sizeof(wxLongLong_t)));
    h += format("wxLongLongFmtSpec in = %s<br>", wxString(wxLongLongFmtSpec).utf8_str().data());
    h += format("Sizeof long = %d<br>", static_cast<int>(sizeof(long)));
    h += format("Sizeof wxChar = %d<br>", static_cast<int>(sizeof(wxChar)));
    h += format("Sizeof wchar_t = %d<br>", static_cast<int>(sizeof(wchar_t)));
    h += "Architecture is Little Endian.<br>";
    int major = 0, minor = 0;
    const int platform = static_cast<int>(wxGetOsVersion(&major, &minor));
    h += "Os is: " + escaped(wxGetOsDescription().utf8_str().data()) + "<br>";
    h += format("Platform is: #%d (%x.%x)<br>", platform, static_cast<unsigned int>(major),
                static_cast<unsigned int>(minor));
    h += escaped(wxString(wxVERSION_STRING).utf8_str().data());
    h += "<br>";
    h += "Processor: ";
    h += logIntelProcessor();
    h += "<br><br>";
    // This table, its row and its cell stay open: the entries land inside them, and the
    // destructor's footer closes them.
    h += "<table border=\"1\" style=\"border-collapse: collapse\" cellpadding=\"0\" cellspacing=\"0\" "
         "bordercolor=\"#111111\" width=\"1150\">";
    h += "<tr><td>";
    return h;
}

bool writeAll(int fd, const char* bytes, size_t n)
{
    while (n > 0) {
        // write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
        // from what was taken. Other errors end it, with part of the text possibly written.
        const ssize_t w = ::write(fd, bytes, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

qelPBlog::qelPBlog(const char* title, const char* logPath)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    g_pbLogStarted = true;
    wxFileName name(wxString::FromUTF8(logPath ? logPath : ""));
    name.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                   wxPATH_NORM_LONG);
    path = name.GetFullPath().utf8_str().data();
    const bool joins = g_sessionJoins.load();
    // Unless sessions join, the old file goes even when logging is off and no new one is created.
    if (!joins) ::unlink(path.c_str());
    if (!g_loggingOn.load()) return;
    // The log is written with plain descriptors: a failure here must never log again.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | (joins ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string header = sessionHeader(title);
    usable = writeAll(fd, header.data(), header.size());
    ::close(fd);
    g_maxLevel = UINT_MAX;
    wxLog::SetLogLevel(wxLOG_Max);
    wxLog::SetVerbose(true);
    qelPBlog* none = nullptr;
    // Registers this log only if no other is registered, and also when the header could not be
    // written; qlsStartSessionLog therefore checks both g_target and isUsable.
    g_target.compare_exchange_strong(none, this);
}

qelPBlog::~qelPBlog()
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    qelPBlog* self = this;
    // Gives up the place only if this object holds it.
    g_target.compare_exchange_strong(self, nullptr);
    if (!usable) return;
    const char footer[] =
        "</td></tr></table>"
        "<br>The log file was closed properly because this very line was written in the destructor.<br><br>"
        "</body>\n"
        "</html>\n";
    appendBytes(footer, sizeof footer - 1);
}

bool qelPBlog::appendBytes(const char* bytes, size_t n)
{
    // The file is opened for each write, without O_CREAT: if it was removed during the session,
    // the write fails instead of starting a file without a header.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, bytes, n);
    ::close(fd);
    return ok;
}

void qelPBlog::writeEntry(const std::string& entry)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    if (!usable) return;
    char self[64];
    std::snprintf(self, sizeof self, "PBLog this: 0x%08x",
                  static_cast<unsigned int>(reinterpret_cast<uintptr_t>(this)));
    std::string text = entry;
    const size_t markerLength = std::strlen(kThisMarker);
    // The search resumes at the replacement, which does not contain the marker, so the loop ends.
    for (size_t at = text.find(kThisMarker); at != std::string::npos; at = text.find(kThisMarker, at))
        text.replace(at, markerLength, self);
    appendBytes(text.data(), text.size());
}

// Takes toolkit messages while this log is wxWidgets' active target; the record's own file and
// line are not used.
void qelPBlog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    if (!usable || !g_loggingOn.load()) return;
    const int ourLevel = static_cast<int>(level);
    setMessage(msg.utf8_str().data());
    if (!buildEntry("Unknown", 0, ourLevel, thisThread())) return;
    if (levelPasses(ourLevel)) writeEntry(g_entry);
}

size_t qelFWrite(wxFile& file, const char* text)
{
    if (text == nullptr) return 0;
    return file.Write(text, std::strlen(text));
}

bool qlsStartSessionLog(const char* title, const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    // A running session must end first, or the new log would find g_target taken and be refused.
    qlsStopSessionLog();
    // Must come before the constructor, which opens no file while logging is off.
    g_loggingOn = true;
    auto* target = new qelPBlog(title, path);
    // The log did not register itself, as happens when its file cannot be opened. It is not yet
    // the toolkit's target, so it can simply be deleted.
    if (g_target.load() != target) {
        delete target;
        g_loggingOn = false;
        return false;
    }
    wxLog* previous = wxLog::SetActiveTarget(target);
    // A routed toolkit's log reaches the session log through its route already.
    if (previous != nullptr && previous == g_toolkitRoute)
        wxLog::SetActiveTarget(previous);
    else
        g_previousTarget = previous;
    // The file opened but its header failed. By now the log is registered, so the full stop is
    // needed to restore the toolkit's target.
    if (!target->isUsable()) {
        qlsStopSessionLog();
        return false;
    }
    return true;
}

void qlsStopSessionLog()
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    // Drained while the log can still write, so queued lines reach this session's file. Without a
    // session the drain discards them.
    qlsDrainAudioPathLog();
    qelPBlog* target = g_target.load();
    if (target == nullptr) return;
    // Restored only if the session log is still active; a route installed meanwhile stays in
    // place.
    if (wxLog::GetActiveTarget() == target) wxLog::SetActiveTarget(g_previousTarget);
    g_previousTarget = nullptr;
    g_loggingOn = false;
    // The destructor writes the footer and clears g_target.
    delete target;
}

namespace {

class ToolkitLogRoute : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        const wxScopedCharBuffer text = msg.utf8_str();
        // In wxWidgets a lower number is more severe, so warnings and errors also go to stderr,
        // with or without a session.
        if (level <= wxLOG_Warning) std::fprintf(stderr, "%s: %s\n", g_toolkitPrefix.c_str(), text.data());
        // The text goes in as an argument of "%s", so percent signs in it are not read as a
        // format.
        qlsLogAllFields(info.filename != nullptr ? info.filename : "toolkit", info.line, static_cast<int>(level), "%s",
                        text.data());
    }
};

// A failed toolkit assertion would open its own box: it is said and logged, and the call goes on.
void reportAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message)
{
    const wxString text = wxString::Format("toolkit assertion \"%s\" failed in %s at %s:%d: %s", condition, function,
                                           file, line, message);
    std::fprintf(stderr, "%s: %s\n", g_toolkitPrefix.c_str(), text.utf8_str().data());
    qlsLogAllFields(__FILE__, __LINE__, QLS_BUG, "%s", text.utf8_str().data());
}

}  // namespace

void qlsRouteToolkitLog(const char* prefix)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    // Set before the handler and the route are installed, as both print it.
    g_toolkitPrefix = prefix != nullptr ? prefix : "";
    wxSetAssertHandler(&reportAssertion);
    g_toolkitRoute = new ToolkitLogRoute;
    // A running session's log stops being the active target here but still gets toolkit messages,
    // as the route passes them to qlsLogAllFields. A second call deletes the earlier route.
    wxLog* old = wxLog::SetActiveTarget(g_toolkitRoute);
    // The session log's target belongs to it; a target the toolkit made itself goes.
    if (old != nullptr && old != g_target.load() && old != g_previousTarget) delete old;
}

// Answers an empty string, not null, when no log is registered. The pointer must not be kept
// beyond the session.
const char* qlsSessionLogPath()
{
    qelPBlog* target = g_target.load();
    return target ? target->getPath().c_str() : "";
}
