/*
 * Checks the session log by writing real sessions to an HTML file and reading them back. Most
 * tests log inside a start and stop pair, then cut the page into entries with a regular expression
 * and compare level, depth, slot, colour and text. All sessions use one path, and the log and the
 * scope slots belong to the whole process, so a page must be read before the next session starts.
 * The last tests cover lines held back on the audio path and messages that come from wxWidgets.
 */
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBase/qelPBlog.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/thread.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string sessionPath()
{
    // The folder can be set from the environment; /tmp serves when it is not.
    const char* shared = std::getenv("QUOVANE_SHARED_DIR");
    return std::string(shared ? shared : "/tmp") + "/Session.htm";
}

std::string readText(const std::string& path)
{
    const auto bytes = qvtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Writes a session log with whatever body() logs and returns the whole file.
template <typename Body>
std::string logSession(Body body)
{
    EXPECT_TRUE(qlsStartSessionLog("Test", sessionPath().c_str()));
    body();
    // The stop has to come before the read, because it writes the closing part of the page.
    qlsStopSessionLog();
    return readText(sessionPath());
}

// Every tag closes in order (br is void), every '<' opens a tag and every '&' an entity.
::testing::AssertionResult wellFormedHtml(const std::string& html)
{
    // Names of the tags still open, innermost last; a closing tag has to match the last one.
    std::vector<std::string> open;
    for (size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '&') {
            // Eight characters are enough to look at, as the longest entity accepted here has six.
            static const std::regex entity("^&(amp|lt|gt|quot|#39);");
            if (!std::regex_search(html.substr(i, 8), entity))
                return ::testing::AssertionFailure() << "bare '&' at " << i;
        }
        if (html[i] != '<') continue;
        const size_t end = html.find('>', i);
        if (end == std::string::npos) return ::testing::AssertionFailure() << "unterminated tag at " << i;
        std::string tag = html.substr(i + 1, end - i - 1);
        const bool closing = !tag.empty() && tag[0] == '/';
        if (closing) tag.erase(0, 1);
        // The name ends at the first character that is not a letter, which cuts off attributes. In
        // "a < b" a space follows the '<', so the name is empty and the sign counts as stray.
        size_t nameEnd = 0;
        while (nameEnd < tag.size() && std::isalpha(static_cast<unsigned char>(tag[nameEnd]))) ++nameEnd;
        const std::string name = tag.substr(0, nameEnd);
        if (name.empty()) return ::testing::AssertionFailure() << "stray '<' at " << i;
        // A second '<' before the '>' means that the first one was never closed.
        if (tag.find('<') != std::string::npos) return ::testing::AssertionFailure() << "'<' inside tag at " << i;
        if (name == "br") {
        } else if (!closing) {
            open.push_back(name);
        } else {
            if (open.empty() || open.back() != name)
                return ::testing::AssertionFailure() << "</" << name << "> does not close "
                                                     << (open.empty() ? "anything" : open.back()) << " at " << i;
            open.pop_back();
        }
        // Jumps to the '>' so that attribute text is not taken for content; an '&' inside a tag is
        // therefore not examined.
        i = end;
    }
    if (!open.empty()) return ::testing::AssertionFailure() << "<" << open.back() << "> never closed";
    return ::testing::AssertionSuccess();
}

// The message cells of all entries: {cell colour, tooltip, message}.
struct Entry {
    // The order of the fields matters: entriesOf fills them by position.
    std::string cell, tooltip, message, level;
    int slot;
    std::string slotColour;
};

std::vector<Entry> entriesOf(const std::string& html)
{
    // Matches one table row of the log. The text groups stop at the next '<' or quote, so they
    // rely on the log escaping both in messages and tooltips. The slot may be negative, because
    // threads without a slot show -1.
    static const std::regex pattern(
        "<td width=\"70\" [^>]*>([^<]*)</td><td width=\"\\d+\" bgcolor=\"#([0-9a-f ]+)\">(-?\\d+)</td>"
        "<td bgcolor=\"#([0-9a-f]{6})\"><a title=\"([^\"]*)\">([^<]*)</a></td>");
    // The groups come in page order (level, slot colour, slot, cell colour, tooltip, message) and
    // are rearranged here into the order of Entry.
    std::vector<Entry> out;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[4], (*it)[5], (*it)[6], (*it)[1], std::stoi((*it)[3]), (*it)[2]});
    return out;
}

TEST(SessionLog, IsWellFormedShowsScopesAndEscapesMessages)
{
    const std::string html = logSession([] {
        QSCOPE("outer");
        {
            QSCOPE("inner");
            QLOG(QLS_WARNING, "payload %s & %d", "<script>alert('x')</script>", 5);
        }
    });
    EXPECT_TRUE(wellFormedHtml(html));
    // The next two lines test the checker itself: it has to refuse an unclosed tag and bare signs,
    // or its approval above would mean nothing.
    EXPECT_FALSE(wellFormedHtml("<td><script></td>"));
    EXPECT_FALSE(wellFormedHtml("<td>a < b & c</td>"));
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("payload &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; 5"), std::string::npos);
    EXPECT_NE(html.find("<title>Test session log</title>"), std::string::npos);
    EXPECT_NE(html.find("The log file was closed properly"), std::string::npos);

    const auto entries = entriesOf(html);
    // Two scopes opened, one warning, two scopes closed.
    ASSERT_EQ(entries.size(), 5u);
    const char* expected[] = {"-&gt; Entering scope &quot;outer&quot;", "-&gt; Entering scope &quot;inner&quot;",
                              "", "&lt;- Leaving scope &quot;inner&quot;", "&lt;- Leaving scope &quot;outer&quot;"};
    // Entering is logged after the depth has risen and leaving before it falls, so both lines of a
    // scope carry the same number.
    const int depths[] = {1, 2, 2, 2, 1};
    for (size_t i = 0; i < entries.size(); ++i) {
        // The empty text marks the warning, whose message was already looked for above.
        if (expected[i][0]) {
            EXPECT_EQ(entries[i].message, expected[i]);
        }
        EXPECT_NE(entries[i].tooltip.find("{" + std::to_string(depths[i]) + "}"), std::string::npos)
            << entries[i].tooltip;
    }
    EXPECT_EQ(entries[2].level, "Warning");
    EXPECT_EQ(entries[0].level, "verbose");
}

TEST(SessionLog, MessageCellsAlternateAndTextDumpResets)
{
    const auto entries = entriesOf(logSession([] {
        QLOG(QLS_INFO, "one");
        QLOG(QLS_INFO, "two");
        QLOG(QLS_INFO, "three");
        QLOG(QLS_NOSOUND, "silent");
        QLOG(QLS_TEXTDUMP, "dump");
        QLOG(QLS_INFO, "after dump");
    }));
    // Six calls but five entries, as the QLS_NOSOUND line leaves no row.
    ASSERT_EQ(entries.size(), 5u);
    const char* messages[] = {"one", "two", "three", "dump", "after dump"};
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].message, messages[i]);
    // "silent" wrote nothing but still flipped the background.
    EXPECT_EQ(entries[3].cell, "ffffff");
    EXPECT_EQ(entries[4].cell, "eeeeee");
    EXPECT_NE(entries[1].cell, entries[2].cell);
    EXPECT_NE(entries[0].cell, entries[1].cell);
}

TEST(SessionLog, LevelsAreNamedAndTooltipsNameTheTarget)
{
    struct Case {
        int level;
        const char* name;
    };
    // Besides the named levels, 0 and 8 stand for values without a name, which must still give a
    // row.
    const Case cases[] = {{QLS_VERBOSE, "verbose"}, {QLS_INFO, "Info"},       {QLS_STATUS, "Status"},
                          {QLS_WARNING, "Warning"}, {QLS_ERROR, "Error"},     {QLS_BUG, "BUG"},
                          {QLS_IMPLEMENT, "IMPLEMENT!"}, {0, "Eh?"},          {8, "Eh?"}};
    const auto entries = entriesOf(logSession([&] {
        // Calls the function behind the macros directly, so that file and line are known. The
        // folders have to vanish from the tooltip, and the depth is 0 because no scope is open.
        for (const Case& c : cases) qlsLogAllFields("a/b/source.cpp", 42, c.level, "level %d", c.level);
    }));
    ASSERT_EQ(entries.size(), std::size(cases));
    static const std::regex tooltip("^source\\.cpp \\(Line 42\\) \\{0\\} Thrd: 0x[0-9a-f]{8} PBLog this: 0x[0-9a-f]{8}$");
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].level, cases[i].name);
        EXPECT_TRUE(std::regex_match(entries[i].tooltip, tooltip)) << entries[i].tooltip;
    }
}

TEST(SessionLog, ToolkitMessagesLandAsUnknownSource)
{
    const auto entries = entriesOf(logSession([] { wxLogError("disk <full>"); }));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, "wxError");
    EXPECT_EQ(entries[0].message, "disk &lt;full&gt;");
    // A message from the toolkit carries no source position here, so the tooltip starts with a
    // fixed text; rfind from position 0 tests only that start.
    EXPECT_EQ(entries[0].tooltip.rfind("Unknown (Line 0)", 0), 0u);
}

TEST(SessionLog, LongMessagesAreCutAndFormatTextIsNeverInterpreted)
{
    // Longer than a message may be: of the 5000 characters, 4095 are kept.
    const std::string longText(5000, 'y');
    // Handed over as an argument, so its percent signs must come out unchanged. Formatting the
    // finished text a second time would act on them.
    const std::string outside = "%s%n%x";
    const auto entries = entriesOf(logSession([&] {
        QLOG(QLS_INFO, "%s", longText.c_str());
        QLOG(QLS_INFO, "%s", outside.c_str());
    }));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, std::string(4095, 'y'));
    EXPECT_EQ(entries[1].message, outside);
}

TEST(SessionLog, NothingIsWrittenWhileLoggingIsOff)
{
    // An empty session leaves a finished file to compare with; the line logged afterwards must not
    // change a byte of it.
    logSession([] {});
    const std::string before = readText(sessionPath());
    EXPECT_FALSE(IsQlsLoggingEnabled());
    QLOG(QLS_ERROR, "lost");
    EXPECT_EQ(readText(sessionPath()), before);
    EXPECT_TRUE(isPBLogRunning());
}

TEST(SessionLog, AnUncreatableFileIsReported)
{
    // The folder does not exist, so the start fails, returns false and leaves logging off.
    EXPECT_FALSE(qlsStartSessionLog("Test", "/nonexistent-folder/for/sure/Session.htm"));
    EXPECT_FALSE(IsQlsLoggingEnabled());
}

TEST(ScopeLog, DepthRisesInsideAScopeOnly)
{
    const int slot = qlsLogGetThreadScopeLevelIndex();
    // The main thread needs a real slot here, as depth is only counted for threads that have one.
    ASSERT_GE(slot, 0);
    const int before = qlsLogGetScopeLevel(slot, 0);
    {
        // A scope without a name still counts as a level.
        QSCOPE(nullptr);
        EXPECT_EQ(qlsLogGetScopeLevel(slot, 0), before + 1);
    }
    EXPECT_EQ(qlsLogGetScopeLevel(slot, 0), before);
    EXPECT_EQ(qlsLogGetScopeColor(slot), qlsLogGetScopeColor(slot));
    // All threads without a slot share this one colour, and their depth is 0 whatever the second
    // argument says.
    EXPECT_EQ(qlsLogGetScopeColor(-1), 0xdeffdeu);
    EXPECT_EQ(qlsLogGetScopeLevel(-1, 5), 0);
}

TEST(ScopeLog, ThreadsBeyondTheEighthShareTheNoSlot)
{
    qlsLogGetThreadScopeLevelIndex();  // the main thread holds a slot already
    std::vector<int> slots;
    const std::string html = logSession([&] {
        // Each worker is joined before the next one starts, so the vector needs no lock. With the
        // main thread this makes nine threads for eight slots. The last worker gets -1 although
        // the earlier ones have ended, so a slot is not handed back when its thread finishes.
        for (int i = 0; i < 8; ++i) {
            std::thread worker([&] {
                QSCOPE("worker");
                slots.push_back(qlsLogGetThreadScopeLevelIndex());
            });
            worker.join();
        }
    });
    ASSERT_EQ(slots.size(), 8u);
    EXPECT_EQ(slots.back(), -1);
    for (size_t i = 1; i < slots.size(); ++i) {
        // Earlier tests may have used up slots, so -1 can appear before the last worker; only real
        // slots are compared, and those must rise.
        if (slots[i] >= 0) {
            EXPECT_GT(slots[i], slots[i - 1]);
            const unsigned int colour = qlsLogGetScopeColor(slots[i]);
            // Goes through the three colour bytes. Each stays between 150 and 249, which keeps the
            // backgrounds light.
            for (int shift : {0, 8, 16}) {
                EXPECT_GE((colour >> shift) & 0xff, 150u);
                EXPECT_LE((colour >> shift) & 0xff, 249u);
            }
        }
    }
    const auto entries = entriesOf(html);
    ASSERT_FALSE(entries.empty());
    // The last row is the last worker leaving its scope. Having no slot, it shows the shared
    // colour and depth 0 even inside a scope.
    EXPECT_EQ(entries.back().slot, -1);
    EXPECT_EQ(entries.back().slotColour, "deffde");
    EXPECT_NE(entries.back().tooltip.find("{0}"), std::string::npos);
}

TEST(ScopeLog, FilePartTakesTheNameAfterTheLastSeparator)
{
    struct Case {
        const char* path;
        const char* part;
    };
    // Both kinds of slash separate. A slash at the very start does not count, so "/file.cpp" stays
    // whole, while "dir/" leaves an empty name.
    const Case cases[] = {{"a/b/file.cpp", "file.cpp"}, {"a\\b\\file.cpp", "file.cpp"},
                          {"file.cpp", "file.cpp"},     {"/file.cpp", "/file.cpp"},
                          {"dir/", ""}};
    for (const Case& c : cases) EXPECT_STREQ(qlsLogGetFilePart(c.path), c.part) << c.path;
}

}  // namespace

namespace {

// Lines written on the audio path are not in the log until a drain writes them,
// in the order written, under the writing thread's name and with its numbers
// formatted; a ring that fills drops what does not fit and the drain says how
// many lines went.
TEST(AudioPathLog, LinesWaitInTheRingAndTheDrainWritesThemInOrder)
{
    struct Case {
        int lines;
        int dropped;
    };
    // The ring holds 512 lines, and the scope adds an entering and a leaving line. Three lines
    // make 5 and fit; 600 make 602, so 90 are lost.
    for (const Case c : {Case{3, 0}, Case{600, 600 + 2 - 512}}) {
        SCOPED_TRACE(c.lines);
        ASSERT_TRUE(qlsStartSessionLog("Test", sessionPath().c_str()));
        unsigned long writer = 0;
        std::string beforeDrain;
        std::thread audio([&] {
            writer = static_cast<unsigned long>(wxThread::GetCurrentId());
            // Declared before the scope and so destroyed after it, which sends the leaving line
            // through the ring too.
            const qlsAudioPathScope audioPath;
            QSCOPE("block");
            for (int i = 0; i < c.lines; ++i) QLOG(QLS_STATUS, "line %d of %.2f", i, 0.5);
        });
        // The join comes first, so that the writer's id and all its lines are in place before they
        // are read.
        audio.join();
        beforeDrain = readText(sessionPath());
        // The return value counts the lines taken from the ring: 5 in the first case, 512 in the
        // second.
        EXPECT_EQ(qlsDrainAudioPathLog(), std::min(c.lines + 2, 512));
        qlsStopSessionLog();
        const std::string html = readText(sessionPath());
        EXPECT_EQ(beforeDrain.find("line 0 of 0.50"), std::string::npos);
        char thread[32];
        // The log shows the thread id as 32 bits in hex, so the id is narrowed in the same way.
        std::snprintf(thread, sizeof thread, "Thrd: 0x%08x", static_cast<unsigned int>(writer));
        size_t at = html.find("Entering scope &quot;block&quot;");
        ASSERT_NE(at, std::string::npos);
        const int kept = std::min(c.lines, 512 - 1);
        for (int i = 0; i < kept; ++i) {
            // Each search starts where the last one ended, so lines out of order would not be
            // found. The '<' fixes the end of the message.
            const size_t next = html.find("line " + std::to_string(i) + " of 0.50<", at);
            ASSERT_NE(next, std::string::npos) << i;
            // Steps back to the start of this row's tooltip, so that the thread id is the one of
            // this very line.
            EXPECT_NE(html.substr(html.rfind("<a title=", next), 120).find(thread), std::string::npos) << i;
            at = next;
        }
        EXPECT_EQ(html.find("line " + std::to_string(kept) + " of"), std::string::npos);
        const std::string said = std::to_string(c.dropped) + " log lines of the audio path were dropped";
        // The notice must appear when lines were lost and must be absent when none were.
        EXPECT_EQ(html.find(said) != std::string::npos, c.dropped > 0);
    }
}

}  // namespace

namespace {

// Puts back the toolkit's log target and assertion handler a test changed.
class ToolkitRoutes {
public:
    // The toolkit only hands out the current handler when a new one is set, so it is swapped for
    // null and put straight back.
    ToolkitRoutes() : handler(wxSetAssertHandler(nullptr)) { wxSetAssertHandler(handler); }
    ~ToolkitRoutes()
    {
        wxSetAssertHandler(handler);
        // SetActiveTarget returns the previous target, which then belongs to the caller and has to
        // be deleted.
        delete wxLog::SetActiveTarget(new wxLogStderr);
    }

private:
    wxAssertHandler_t handler;
};

}  // namespace

// Routed, the toolkit's errors and warnings are said on standard error and kept in
// the session log, its chatter only logged, and a failed assertion is said and
// passed by: nothing is left for a window to show.
TEST(QelLog, TheToolkitsRoutedMessagesGoToStandardErrorAndTheSessionLog)
{
    // Created before the route is set, so that the toolkit gets its handler and a standard error
    // target back even if a check fails.
    ToolkitRoutes restore;
    qlsRouteToolkitLog("Routed");
    testing::internal::CaptureStderr();
    const std::string html = logSession([] {
        wxLogError("XRC resource %s not found", "IDS_EMPTYPANEL");
        wxLogWarning("a warning of the toolkit");
        wxLogMessage("chatter of the toolkit");
        // The routed handler has to return, or the rest of the body would not run. The macro does
        // nothing where the toolkit's assertions are compiled out.
        wxFAIL_MSG("an assertion of the toolkit");
        // The toolkit may hold messages back, so they are flushed while the capture and the
        // session are still on.
        wxLog::FlushActive();
    });
    // Reading the captured text also ends the capture, which is why a new one is started further
    // down.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Routed: XRC resource IDS_EMPTYPANEL not found\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Routed: a warning of the toolkit\n"), std::string::npos) << said;
    EXPECT_NE(said.find("an assertion of the toolkit"), std::string::npos) << said;
    // Plain messages stay off standard error and are found in the session log alone.
    EXPECT_EQ(said.find("chatter"), std::string::npos) << said;
    EXPECT_NE(html.find("XRC resource IDS_EMPTYPANEL not found"), std::string::npos);
    EXPECT_NE(html.find("chatter of the toolkit"), std::string::npos);
    // Once the session log has stopped, the route is the toolkit's target again.
    testing::internal::CaptureStderr();
    wxLogError("after the session");
    wxLog::FlushActive();
    // The whole output is compared: one line with the route's name in front, and nothing left over
    // from the session.
    EXPECT_EQ("Routed: after the session\n", testing::internal::GetCapturedStderr());
}
