/*
 * Support code that records messages and puts the test process under deliberately scarce
 * conditions. installSeams points the message layer at recordMessage, which appends to the list
 * behind messages() and replies with the value last given to setMessageAnswer. TempDir and
 * FileSizeLimit undo in their destructors what their constructors set up, whereas
 * limitAddressSpaceGrowth has no counterpart and lasts until the process ends.
 */
#include "tests/support/qvTest.h"

#include "primitives/qelMessage/qelMessage.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace qvtest {

namespace {
std::mutex g_lock;
int g_answer = QEL_MB_OK;

int recordMessage(int style, const std::string& text, const std::string&)
{
    std::lock_guard<std::mutex> guard(g_lock);
    messages().push_back({style, text});
    return g_answer;
}
}  // namespace

std::vector<RecordedMessage>& messages()
{
    // A local static is built on first use, so the list is ready even for a message recorded while
    // other globals are still being constructed.
    static std::vector<RecordedMessage> recorded;
    return recorded;
}

void clearMessages()
{
    std::lock_guard<std::mutex> guard(g_lock);
    messages().clear();
}

void setMessageAnswer(int answer) { g_answer = answer; }

TempDir::TempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "quovane-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, hence the writable data(); without a folder no test
    // could go on.
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
}

TempDir::~TempDir()
{
    // The error_code overload reports instead of throwing, since an exception leaving a destructor
    // would end the process.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void installSeams()
{
    qelSetMessageHandler(&recordMessage);
    qelSetNoticeHandler(nullptr);
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    savedCurrent = limit.rlim_cur;
    // Writing past the limit raises SIGXFSZ, whose default action kills the process; ignored, it
    // lets the write return an error.
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit moves. The hard one stays, so the destructor may raise the soft one
    // again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedCurrent;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler);
}

void limitAddressSpaceGrowth(size_t growth)
{
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    struct rlimit limit;
    ::getrlimit(RLIMIT_AS, &limit);
    // The first statm field is the total size in pages: 50000 pages of 4096 bytes make 204800000
    // bytes, to which growth is added.
    const rlim_t wanted = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + growth;
    if (limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max) limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_AS, &limit);
}

bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool returnsWithoutBlocking(const std::function<void()>& call, const std::string& fifoPath)
{
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    // The verdict is fixed before the release below, so a call that ends only because the FIFO was
    // opened still counts as blocked.
    const bool quick = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!quick) {
        // Both ends at once: releases a reader or a writer waiting in open().
        const int fd = ::open(fifoPath.c_str(), O_RDWR | O_NONBLOCK);
        runner.join();
        if (fd >= 0) ::close(fd);
    } else {
        runner.join();
    }
    return quick;
}

}  // namespace qvtest
