#pragma once

namespace qvtest {

// On a fatal signal, prints the running test's name and the stack to stderr, then
// dies of the same signal: a crash on a machine nobody can debug still says where.
// Under a sanitizer it installs nothing, leaving the sanitizer's report.
void installCrashReport();

}  // namespace qvtest
