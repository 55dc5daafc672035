#include "tests/support/qvTest.h"

#include "primitives/qelMessage/qelMessage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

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
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
}

TempDir::~TempDir()
{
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
}

}  // namespace qvtest
