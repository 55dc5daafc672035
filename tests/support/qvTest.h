// Test support: recording seams and temporary folders.
#pragma once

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

// Installs the recording seams (called by the test mains).
void installSeams();

}  // namespace qvtest
