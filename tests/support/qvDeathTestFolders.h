// For test mains: called after InitGoogleTest, before the main makes its folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qvtest {

// A death test's re-run child ends with _Exit, which runs no destructor: in one,
// TMPDIR becomes a new folder inside the parent's shared folder, so whatever the
// child makes goes when the parent removes its own.
inline void keepDeathTestChildFoldersInParents()
{
    const char* parent = std::getenv("QUOVANE_SHARED_DIR");
    if (GTEST_FLAG_GET(internal_run_death_test).empty() || parent == nullptr) return;
    std::string pattern = std::string(parent) + "/death-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("TMPDIR", pattern.c_str(), 1);
}

}  // namespace qvtest
