// Test main for headless tests: a private shared folder and recording seams.
#include "tests/support/qvCrashReport.h"
#include "tests/support/qvDeathTestFolders.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qvtest::installCrashReport();
    qvtest::keepDeathTestChildFoldersInParents();
    qvtest::TempDir shared;
    setenv("QUOVANE_SHARED_DIR", shared.path().c_str(), 1);
    wxInitializer wx;
    qvtest::installSeams();
    return RUN_ALL_TESTS();
}
