// Test main for GUI tests (run under Xvfb): a real wxApp with a private shared folder.
#include "primitives/qelBitmap/qelImageFile.h"
#include "tests/support/qvCrashReport.h"
#include "tests/support/qvDeathTestFolders.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qvtest::installCrashReport();
    qvtest::keepDeathTestChildFoldersInParents();
    qvtest::TempDir shared;
    setenv("QUOVANE_SHARED_DIR", shared.path().c_str(), 1);
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) return 2;
    wxTheApp->CallOnInit();
    // Toolkit errors go to stderr: wxLogGui would show them in a modal box at exit,
    // which nobody closes under Xvfb.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    qelRegisterImageHandlers();
    qvtest::installSeams();
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
