// The host-visible parameters as docs/PARAMETERS.md documents them. Hosts'
// saved automation and projects refer to parameters by host index, so the
// plug-in in every format shows exactly the documented ones, in their order.
#pragma once

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

namespace qvtest {

// Rows of the documentation file with a host index (its last cell); -1 when
// the file cannot be read or has no table.
inline int documentedHostParameterCount(const char* path)
{
    std::ifstream in(path);
    if (!in) return -1;
    int rows = 0, hosted = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line.compare(0, 2, "| ") != 0 || !std::isdigit(static_cast<unsigned char>(line[2])))
            continue;
        ++rows;
        const size_t end = line.find_last_not_of(" |");
        const size_t start = line.find_last_of('|', end);
        if (end == std::string::npos || start == std::string::npos) continue;
        std::istringstream cell(line.substr(start + 1, end - start));
        int index = -1;
        if (cell >> index && index >= 0) ++hosted;
    }
    return rows > 0 ? hosted : -1;
}

// What a failure of the count or of an index past it tells the reader.
inline const char* hostParameterAdvice()
{
    return "hosts' saved automation refers to parameters by host index, so the plug-in shows the host indices "
           "docs/PARAMETERS.md documents: a new host-visible parameter takes the next free index in its facts "
           "(never one in use; none is renumbered or dropped) and its line goes into docs/PARAMETERS.md as "
           "test_product_engine's DocumentedTableIsWhatTheRowsDeclare prints it";
}

}  // namespace qvtest
