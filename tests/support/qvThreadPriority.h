// The kernel's priority of a thread, as /proc shows it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The 18th field of a thread's stat file: for a real-time thread, its
// priority lent or its own, minus one less the priority (FIFO 50: -51); for a
// time-shared one 0 and up. A thread that is gone answers kQvNoThread.
constexpr int kQvNoThread = 1000;

inline int qvShownPriority(const std::string& statFile)
{
    std::ifstream file(statFile);
    std::string line;
    if (!std::getline(file, line)) return kQvNoThread;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return kQvNoThread;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 18; ++i)
        if (!(fields >> field)) return kQvNoThread;
    return std::atoi(field.c_str());
}
