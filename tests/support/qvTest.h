// Test support: recording seams and temporary folders.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qvtest {

struct RecordedMessage {
    int style;
    std::string text;
};

// Every qelMessage shown during a test lands here (the recorder answers `answer`).
std::vector<RecordedMessage>& messages();
void clearMessages();
void setMessageAnswer(int answer);

// A fresh empty folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// Reads and writes whole files as bytes.
std::vector<unsigned char> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes);

// While alive, writes past the given file size fail (EFBIG), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long savedCurrent;
    void (*savedHandler)(int);
};

// Lets this process's address space grow by at most growth bytes from now on
// (RLIMIT_AS): a larger allocation fails. Does not work with AddressSanitizer.
void limitAddressSpaceGrowth(size_t growth);

// Makes a FIFO (named pipe) at path; false when it cannot.
bool makeFifo(const std::string& path);
// Runs call on its own thread and answers whether it returned within a few seconds.
// When it did not, the FIFO at fifoPath is opened from the other side, which
// releases a call blocked in opening it, and the thread is joined.
bool returnsWithoutBlocking(const std::function<void()>& call, const std::string& fifoPath);

// Installs the recording seams (called by the test mains).
void installSeams();

}  // namespace qvtest
