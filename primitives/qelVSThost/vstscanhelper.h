// Plug-in files are queried in a helper process, so that a plug-in that crashes or
// hangs while it is loaded costs the scan one file, never the program.
//
// The helper gets the files as arguments (no shell) and answers on its standard
// output, one line per event: "S <i>" when it starts file i, "R <i> <ok> <id> <name>"
// when file i is done. Anything a plug-in prints goes to the helper's error output.
#pragma once

#include "primitives/qelVSThost/vstpluginlist.h"

#include <string>
#include <vector>

// The helper program's file name, beside the running binary or in the prefix's bin.
constexpr const char* kVstScanHelperName = "quovane-vstscan";

// The query of one file inside the helper.
using VSTHelperQuery = VSTQueryResult (*)(const wxString& path);

// The helper program's main: queries argv[1..] in order with query.
int vstScanHelperMain(int argc, char** argv, VSTHelperQuery query);

// Runs the helper over a list of files. A file whose query crashes the helper, or
// takes longer than the timeout, is marked crashed (id -1, named after its file)
// and a fresh helper goes on with the next file.
class VSTScanRunner {
public:
    // Default helper: kVstScanHelperName in the binary root, or in ../../bin of it.
    VSTScanRunner();
    explicit VSTScanRunner(std::string helperPath);

    void setTimeoutMs(int ms) { timeoutMs = ms; }
    // One result per path; empty when the helper cannot be started at all.
    std::vector<VSTQueryResult> operator()(const std::vector<wxString>& paths) const;

    // Number of helper processes started by the last run.
    mutable int helpersStarted = 0;

    static constexpr size_t kMaxLineBytes = 2048;
    static constexpr size_t kMaxOutputBytes = 1u << 20;

private:
    std::string helper;
    int timeoutMs = 10000;
};

// The name of a crashed entry: the file name without its directory and ".so".
wxString vstNameFromPath(const wxString& path);
