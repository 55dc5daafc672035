/*
 * Queries plug-ins in a child process and collects the answers over a pipe. The runner starts a
 * helper with the paths still to do, reads its lines under a deadline and fills one result per
 * path. When a helper ends early, hangs or writes too much, the file it was busy with is marked as
 * crashed and a new helper starts behind it. vstScanHelperMain is the child's side of the same
 * exchange. The child counts files from its own first argument, so the runner adds the position at
 * which that helper started.
 */
#include "primitives/qelVSThost/vstscanhelper.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFile/qelFolders.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

// One protocol line; control characters of a name become blanks.
void writeLine(int fd, std::string line)
{
    // A line feed inside a name would split one record into two, so names are cleaned before the
    // real terminator is added.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    line += '\n';
    qelWriteAll(fd, line.data(), line.size());
}

// A running child and the read end of its output pipe; -1 stands for none, which stopHelper tests
// for and restores.
struct Helper {
    pid_t pid = -1;
    int out = -1;
};

bool startHelper(const std::string& program, const std::vector<wxString>& paths, size_t from, Helper& h)
{
    int fds[2];
    // The flag keeps both pipe ends out of the child. The copy that dup2 makes on descriptor 1
    // does not inherit it, so the child's output stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args{program};
    for (size_t i = from; i < paths.size(); ++i) args.push_back(utf8(paths[i]));
    // These pointers lead into the strings of args, so args has to be complete first; a later
    // push_back could move the strings.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
    const int rc = posix_spawn(&h.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent then gives up its own write end, whether the start worked or not. While it held
    // one, read would not see the end of the output after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        QLOG(QLS_ERROR, "Could not start the plug-in scanner %s: %s", program.c_str(), std::strerror(rc));
        return false;
    }
    h.out = fds[0];
    return true;
}

// Waits for the child so that no zombie is left. Without kill the wait lasts until the child ends
// by itself. The parameter hides the function of the same name, hence ::kill.
void stopHelper(Helper& h, bool kill)
{
    if (h.pid > 0) {
        if (kill) ::kill(h.pid, SIGKILL);
        int status = 0;
        while (::waitpid(h.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (h.out >= 0) ::close(h.out);
    h = Helper{};
}

// Reads "R <i> <ok> <id> <name>"; false for anything else.
bool parseResult(const std::string& line, size_t& index, VSTQueryResult& r)
{
    unsigned long i = 0;
    int ok = 0;
    long long id = 0;
    int consumed = 0;
    // %n does not count as a conversion, so 3 means all numbers were read. For "R 0 1 42 Echo"
    // consumed is 9, the offset of the name.
    if (std::sscanf(line.c_str(), "R %lu %d %lld %n", &i, &ok, &id, &consumed) < 3 || consumed == 0) return false;
    index = i;
    r.ok = ok != 0;
    r.id = static_cast<int32_t>(id);
    r.name = wxString::FromUTF8(line.c_str() + consumed);
    return true;
}

}  // namespace

wxString vstNameFromPath(const wxString& path)
{
    wxString name = path.AfterLast('/');
    if (name.EndsWith(".so")) name.RemoveLast(3);
    return name;
}

// The S line goes out before the query, so a crash inside query leaves a file that was announced
// but has no R line.
int vstScanHelperMain(int argc, char** argv, VSTHelperQuery query)
{
    // The protocol keeps the real output; whatever plug-ins print goes to the error output.
    const int protocol = ::dup(1);
    if (protocol < 0 || ::dup2(2, 1) < 0) return 2;
    for (int i = 1; i < argc; ++i) {
        writeLine(protocol, "S " + std::to_string(i - 1));
        const VSTQueryResult r = query(wxString::FromUTF8(argv[i]));
        writeLine(protocol, "R " + std::to_string(i - 1) + " " + (r.ok ? "1" : "0") + " " + std::to_string(r.id) + " " +
                                utf8(r.name));
    }
    ::close(protocol);
    return 0;
}

// Beside the binary; an installed plug-in in <prefix>/lib/vst finds it in <prefix>/bin.
VSTScanRunner::VSTScanRunner() : helper(qelFindNearBinaryRoot(kVstScanHelperName, {"", "../../bin"})) {}

VSTScanRunner::VSTScanRunner(std::string helperPath) : helper(std::move(helperPath)) {}

// Results below next are final, and every round either returns or moves next forward, so the loop
// ends even if each file crashes its helper. An empty list gives an empty vector without starting
// anything.
std::vector<VSTQueryResult> VSTScanRunner::operator()(const std::vector<wxString>& paths) const
{
    QSCOPE("VSTScanRunner");
    using Clock = std::chrono::steady_clock;
    helpersStarted = 0;
    std::vector<VSTQueryResult> results(paths.size());
    size_t next = 0;
    while (next < paths.size()) {
        Helper h;
        if (!startHelper(helper, paths, next, h)) return {};
        ++helpersStarted;
        size_t current = next;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string pending;
        size_t total = 0;
        bool killed = false;
        bool heardAnything = false;
        for (;;) {
            // The cast drops fractions, so less than a millisecond counts as expired. poll thus
            // gets at least 1; a negative timeout would make it wait without limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                QLOG(QLS_WARNING, "Plug-in scan timed out on %s", utf8(paths[current]).c_str());
                killed = true;
                break;
            }
            pollfd p{h.out, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) continue;
            char buffer[4096];
            // poll also reports a hang-up as ready; read then returns 0 and the loop ends.
            const ssize_t n = ::read(h.out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the helper ended
            heardAnything = true;
            total += static_cast<size_t>(n);
            if (total > kMaxOutputBytes) {
                QLOG(QLS_WARNING, "Plug-in scanner output too long at %s", utf8(paths[current]).c_str());
                killed = true;
                break;
            }
            for (ssize_t k = 0; k < n; ++k) {
                if (buffer[k] != '\n') {
                    if (pending.size() < kMaxLineBytes) pending += buffer[k];
                    continue;
                }
                size_t index = 0;
                VSTQueryResult r;
                if (pending.size() > 2 && pending[0] == 'S' && pending[1] == ' ') {
                    // A new file starts: its own timeout.
                    deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
                } else if (parseResult(pending, index, r) && next + index == current && current < paths.size()) {
                    // Answers are taken in order, and a repeated or early R line is dropped. If
                    // this helper started at path 3, "R 0" fills results[3] and "R 1" fills
                    // results[4].
                    results[current] = r;
                    ++current;
                    deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
                }
                pending.clear();
            }
        }
        stopHelper(h, killed);
        // Without this case a helper that cannot run would be started again for each file, and
        // every plug-in would be reported as crashed.
        if (!heardAnything && current == next && !killed) {
            // Not one line: the helper itself does not run.
            QLOG(QLS_ERROR, "The plug-in scanner %s gave no answer", helper.c_str());
            return {};
        }
        // Files are left over, so current is the one without an answer. If R lines came for paths
        // 0 and 1 of 5, path 2 is marked and the next helper starts at 3.
        if (current < paths.size()) {
            QLOG(QLS_WARNING, "Plug-in %s crashed or hung while it was queried", utf8(paths[current]).c_str());
            results[current] = {false, VST_METAINFO::kCrashed, vstNameFromPath(paths[current])};
            ++current;
        }
        next = current;
    }
    return results;
}
