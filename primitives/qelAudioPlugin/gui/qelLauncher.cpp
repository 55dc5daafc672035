/*
 * Opens documents and web pages through one replaceable function pointer, and finds out why a
 * document did not open. By default the pointer leads to launchOnDesktop, which gives pages to the
 * toolkit's default browser and documents to xdg-open as an asynchronous child. A failure to start
 * comes back as false, and qelOpenHelpDocument reports it; a failing exit comes later, and
 * OpenerRun reports that itself. Both take their text from qelDocumentOpenerProblem, which runs
 * xdg-mime and waits for its answers.
 */
#include "primitives/qelAudioPlugin/gui/qelLauncher.h"

#include "primitives/qelMessage/qelMessage.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace {

const char* const kOpener = "xdg-open";

// Empty both when PATH is unset and when no directory in it holds the program.
wxString onPath(const wxString& program)
{
    wxString path, found;
    if (wxGetEnv("PATH", &path) && wxFindFileInPath(&found, path, program)) return found;
    return wxString();
}

// A query longer than this is given up (and its program killed).
constexpr int kQueryBoundMs = 3000;

// The first line a program writes, empty when it cannot run, fails or is still
// running after kQueryBoundMs.
std::string firstLineOf(const std::vector<std::string>& argv)
{
    int ends[2];
    // Close-on-exec keeps the pipe's own ends out of the child; the stdout made by dup2 below does
    // not inherit the flag.
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so args[0] must already be a path. It returns its error
    // instead of setting errno.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Reading reaches end of file only when no writer is left, so this copy has to go first.
    close(ends[1]);
    // One deadline covers both reading and exiting: output that takes 2900 ms leaves 100 ms for
    // the exit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQueryBoundMs);
    auto msLeft = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    };
    std::string out;
    bool ended = false;
    while (spawned == 0 && msLeft() > 0) {
        pollfd in{ends[0], POLLIN, 0};
        const int ready = poll(&in, 1, msLeft());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[512];
        const ssize_t got = read(ends[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Only a zero-byte read is end of file; after a timeout or error, ended stays false
            // and the child is killed below.
            ended = got == 0;
            break;
        }
        out.append(chunk, static_cast<size_t>(got));
    }
    close(ends[0]);
    if (spawned != 0) return {};
    // Closing stdout is not yet exiting, so the status is polled about every millisecond until the
    // deadline.
    int status = 0;
    pid_t reaped = 0;
    while (ended && (reaped = waitpid(pid, &status, WNOHANG)) == 0 && msLeft() > 0) poll(nullptr, 0, 1);
    if (reaped != pid) {
        kill(pid, SIGKILL);
        // After the kill this wait may block; it collects the child so that no zombie remains.
        waitpid(pid, &status, 0);
        return {};
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    // Without a newline find gives npos, and substr then keeps the whole output.
    return out.substr(0, out.find('\n'));
}

// The first line `xdg-mime query <what> <subject>` writes (empty when it cannot run).
wxString mimeQuery(const wxString& what, const wxString& subject)
{
    const wxString found = onPath("xdg-mime");
    if (found.empty()) return wxString();
    const std::string line = firstLineOf({std::string(found.fn_str()), "query", std::string(what.utf8_str()),
                                          std::string(subject.fn_str())});
    return wxString::FromUTF8(line.c_str()).Strip(wxString::both);
}

// The opener's own verdict arrives when it exits: a failure is told then.
class OpenerRun : public wxProcess {
public:
    explicit OpenerRun(const wxString& target) : target(target) {}
    // Called while the toolkit handles the opener's exit: the problem, which
    // runs programs of its own, is looked for afterwards from the event loop.
    void OnTerminate(int, int status) override
    {
        if (status != 0 && wxTheApp != nullptr) {
            // The lambda captures this copy, not the object, which is deleted before the event
            // loop runs it.
            const wxString path = target;
            wxTheApp->CallAfter([path] {
                const std::string text(qelDocumentOpenerProblem(path).utf8_str());
                qelMessage(QEL_MB_OK, "%s", text.c_str());
            });
        }
        // This override replaces the base handler, which would otherwise delete the object.
        delete this;
    }

private:
    wxString target;
};

// For a document, true means that xdg-open was started, not that the document is showing.
bool launchOnDesktop(const wxString& target, bool webPage)
{
    if (webPage) return wxLaunchDefaultBrowser(target);
    const wxString opener = onPath(kOpener);
    if (opener.empty()) return false;
    // Passed as an array, a path with blanks stays one argument.
    const wchar_t* argv[] = {opener.wc_str(), target.wc_str(), nullptr};
    auto* run = new OpenerRun(target);
    if (wxExecute(const_cast<wchar_t**>(argv), wxEXEC_ASYNC, run) > 0) return true;
    // A run that never started gets no OnTerminate, so it is deleted here.
    delete run;
    return false;
}
std::atomic<qelDocumentLauncher> g_launcher{&launchOnDesktop};
}  // namespace

// Null is replaced here, so the two open functions can call the pointer unchecked.
void qelSetLauncher(qelDocumentLauncher launcher) { g_launcher.store(launcher ? launcher : &launchOnDesktop); }

bool qelOpenDocument(const wxString& path) { return g_launcher.load()(path, false); }

bool qelOpenWebPage(const wxString& url) { return g_launcher.load()(url, true); }

// Blocks the caller for up to about 6 seconds: two queries of at most 3000 ms each.
wxString qelDocumentOpenerProblem(const wxString& path)
{
    const wxString name = wxFileName(path).GetFullName();
    if (onPath(kOpener).empty())
        return wxString::Format("Could not open %s: no program to open documents is installed.\n\n"
                                "The desktop's opener xdg-open is missing: install the package xdg-utils.",
                                name);
    const wxString type = mimeQuery("filetype", path);
    const wxString extension = wxFileName(path).GetExt().Upper();
    // "report.pdf" gives "PDF files"; a name without an extension gets the general wording.
    const wxString kind = extension.empty() ? wxString("files of this kind") : extension + " files";
    if (!type.empty() && mimeQuery("default", type).empty())
        return wxString::Format("Could not open %s: no program for %s (%s) is installed.\n\n"
                                "Install a program that reads them, then try again.",
                                name, kind, type);
    return wxString::Format("Could not open %s: the desktop's opener xdg-open could not open it with the program set for %s.", name, kind);
}

bool qelOpenHelpDocument(const wxString& path)
{
    const std::string name(path.utf8_str());
    if (!wxFileExists(path)) {
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "The help file is missing: %s", name.c_str());
        return false;
    }
    if (qelOpenDocument(path)) return true;
    const std::string why(qelDocumentOpenerProblem(path).utf8_str());
    qelMessage(QEL_MB_OK, "%s", why.c_str());
    return false;
}

namespace {
// Built on first use, so it is ready even for a call made during static initialisation.
wxString& makerWebSite()
{
    static wxString site;
    return site;
}
}  // namespace

void qelSetMakerWebSite(const wxString& url) { makerWebSite() = url; }

wxString qelMakerWebSite() { return makerWebSite(); }

// The slash is added here, so the site is expected without one at its end.
wxString qelHelpPage(const wxString& topic)
{
    return makerWebSite().empty() ? wxString() : makerWebSite() + "/help/" + topic;
}
