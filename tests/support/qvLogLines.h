// Records every line the engine logs while alive, for tests that count messages.
#pragma once

#include "primitives/qelAudioPlugin/qelcLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace qvtest {

class LogLines {
public:
    LogLines() { qelcSetLogObserver(&LogLines::observe, this); }
    ~LogLines() { qelcSetLogObserver(nullptr, nullptr); }
    // The log holds this object's address, so a copy would never receive a line.
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    int count(const std::string& part) const
    {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        // Counts lines, not occurrences: a line containing part twice adds 1, and an empty part
        // matches every line.
        for (const auto& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static void observe(void* user, int, const char* text)
    {
        auto* self = static_cast<LogLines*>(user);
        // Lines may arrive from another thread while a test is counting.
        std::lock_guard<std::mutex> guard(self->lock);
        self->lines.emplace_back(text);
    }
    mutable std::mutex lock;
    std::vector<std::string> lines;
};

} // namespace qvtest
