/*
 * Collects the engine core's log lines for tests: the constructor registers the object as
 * observer, observe appends each line under the mutex, and the counts run over a copy taken under
 * that mutex. The destructor unregisters, so no later line reaches a dead object.
 */
#include "qelAudioPluginTestSupport.h"

namespace qeltest {

LogCapture::LogCapture() { qelcSetLogObserver(&LogCapture::observe, this); }
LogCapture::~LogCapture() { qelcSetLogObserver(nullptr, nullptr); }

void LogCapture::observe(void* user, int level, const char* text)
{
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> guard(self->lock);
    self->captured.push_back(Line{level, text});
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard<std::mutex> guard(lock);
    return captured;
}

int LogCapture::count(int level) const
{
    int n = 0;
    // Lets lines() do the locking; holding the mutex here as well would deadlock, since std::mutex
    // is not recursive.
    for (const auto& line : lines()) n += line.level == level ? 1 : 0;
    return n;
}

int LogCapture::countContaining(const std::string& part) const
{
    int n = 0;
    for (const auto& line : lines()) n += line.text.find(part) != std::string::npos ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    captured.clear();
}

}  // namespace qeltest
