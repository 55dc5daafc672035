// Main of the headless bitmap tests: the GUI library without a display, so every
// pixel operation is shown to need none.
#include "primitives/qelBitmap/qelImageFile.h"
#include "tests/support/qvDeathTestFolders.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qvtest::keepDeathTestChildFoldersInParents();
    qvtest::TempDir shared;
    setenv("QUOVANE_SHARED_DIR", shared.path().c_str(), 1);
    wxInitializer wx;
    if (!wx.IsOk()) return 2;
    qelRegisterImageHandlers();
    qvtest::installSeams();
    return RUN_ALL_TESTS();
}
