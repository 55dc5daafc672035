/*
 * Runs vstScanHelperMain with a query that loads nothing and picks a crash, a hang, noise or an
 * answer from the start of the file name.
 */
#include "primitives/qelVSThost/vstscanhelper.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

VSTQueryResult fakeQuery(const wxString& path)
{
    const wxString name = vstNameFromPath(path);
    if (name.StartsWith("crash")) std::abort();
    if (name.StartsWith("hang"))
        for (;;) pause();
    // Falls through after the noise, so a proper answer still follows.
    if (name.StartsWith("noisy"))
        for (int i = 0; i < 100000; ++i) std::printf("R 0 1 666 junk\n");
    if (name.StartsWith("long")) return {true, 7, wxString('n', 100000)};
    if (name.StartsWith("notplugin")) return {false, -2, {}};
    return {true, static_cast<int32_t>(name.length()), name};
}

}  // namespace

int main(int argc, char** argv) { return vstScanHelperMain(argc, argv, fakeQuery); }
