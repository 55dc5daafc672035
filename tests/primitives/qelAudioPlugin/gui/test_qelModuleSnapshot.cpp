// The module snapshot's files: picture, logo, descriptor page with escaped texts,
// registration skeletons; nothing without the documentation folder.
#include "primitives/qelAudioPlugin/gui/qelModuleSnapshot.h"
#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <string>

namespace {

// Builds the string from the full byte range, so an embedded zero would not cut the comparison
// short.
std::string text(const std::string& path)
{
    const std::vector<unsigned char> bytes = qvtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Points both global folders into a temporary directory. The documentation folder is only named
// here, never created, so each test decides which of its subfolders exist before saving.
class ModuleSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder globals outlive the test. Without this copy and the restore in TearDown,
        // later tests would inherit paths into this test's temporary directory.
        savedShared = g_sharedDirectory;
        savedResource = g_resourceDirectory;
        g_sharedDirectory = root.file("Harlund Electronics/Quovane LUX");
        g_resourceDirectory = g_sharedDirectory;
        wxFileName::Mkdir(g_resourceDirectory + "/skins", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        wxImage logo(10, 10);
        logo.SaveFile(g_resourceDirectory + "/skins/amp_harlundBasalt_logo.jpg", wxBITMAP_TYPE_JPEG);
        // The title carries a double quote, a dollar sign and a single backslash, the characters
        // PHP treats specially inside a double-quoted string.
        qvtest::writeFile(g_resourceDirectory + "/skins/amp_harlundBasalt.ini",
                          bytes("[card]\nModule name = The \"Basalt\" $5 C:\\amp\nDescription = Loud\n"));
        face.Create(750, 128);
        face.SetRGB(wxRect(0, 0, 750, 128), 40, 80, 120);
    }
    void TearDown() override
    {
        g_sharedDirectory = savedShared;
        g_resourceDirectory = savedResource;
    }
    static std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }
    // Lies beside the product folder, under the same parent, not inside it.
    std::string docs() const { return root.file("Harlund Electronics/docs"); }

    qvtest::TempDir root;
    std::string savedShared, savedResource;
    wxImage face;
    const qelModuleSnapshotInfo basalt{"amp_harlundBasalt", "amp_harlundBasalt_background.jpg", 4, 4};
};

}  // namespace

TEST_F(ModuleSnapshot, WithoutTheDocumentationFolderNothingIsWritten)
{
    EXPECT_FALSE(qelSaveModuleSnapshot(face, basalt));
    EXPECT_FALSE(wxDirExists(docs()));
    wxArrayString all;
    // GetAllFiles descends into subfolders, so the count of 2 rules out a stray file anywhere
    // below the root.
    EXPECT_EQ(wxDir::GetAllFiles(root.path(), &all), 2u);  // the logo and the card only
}

TEST_F(ModuleSnapshot, WritesPictureLogoPageAndSkeletons)
{
    ASSERT_TRUE(wxFileName::Mkdir(docs() + "/skins", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxFileName::Mkdir(docs() + "/registerfiles", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(qelSaveModuleSnapshot(face, basalt));
    wxImage picture(docs() + "/skins/full_amp_harlundBasalt_background.jpg");
    ASSERT_TRUE(picture.IsOk());
    // Checks the size and not the pixels, since JPEG does not keep colours exactly.
    EXPECT_EQ(picture.GetWidth(), 750);
    EXPECT_TRUE(wxFileExists(docs() + "/skins/logo_amp_harlundBasalt_background.jpg"));
    // Compares the whole page. On disk $5 must become \$5 and C:\amp must become C:\\amp, or PHP
    // would expand or unescape them. The last assignment needs no semicolon because the closing
    // tag ends the statement.
    EXPECT_EQ(text(docs() + "/skins/module_4_amp_harlundBasalt.php"),
              "<?PHP\n$module_title = \"The \\\"Basalt\\\" \\$5 C:\\\\amp\";\n$module_desc = \"Loud\";\n"
              "$module_small_image = \"logo_amp_harlundBasalt_background.jpg\";\n"
              "$module_large_image = \"full_amp_harlundBasalt_background.jpg\";\n$module_category = 4;\n"
              "$module_internal_name = \"amp_harlundBasalt\"\n?>");
    const std::string source = text(docs() + "/registerfiles/amp_harlundBasalt_register.cpp");
    EXPECT_NE(source.find("void amp_harlundBasalt_register("), std::string::npos);
    EXPECT_NE(source.find("amp_harlundBasalt, 4);"), std::string::npos);
    EXPECT_NE(text(docs() + "/registerfiles/amp_harlundBasalt_register.h").find("__amp_harlundBasalt_register_H_"),
              std::string::npos);
}

TEST_F(ModuleSnapshot, MissingCardAndLogoGiveDefaults)
{
    // The registerfiles folder is left out on purpose: the save must still succeed with only skins
    // present.
    ASSERT_TRUE(wxFileName::Mkdir(docs() + "/skins", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    // SetUp writes no card or logo for this name, so the title and description must fall back to
    // fixed texts.
    const qelModuleSnapshotInfo eq8{"eq8", "eq8_background.jpg", 1, 1};
    ASSERT_TRUE(qelSaveModuleSnapshot(face, eq8));
    const std::string page = text(docs() + "/skins/module_1_eq8.php");
    EXPECT_NE(page.find("$module_title = \"Cool!\";"), std::string::npos);
    EXPECT_NE(page.find("$module_desc = \"No description available\";"), std::string::npos);
    EXPECT_TRUE(wxFileExists(docs() + "/skins/full_eq8_background.jpg"));
    // A missing logo is skipped without failing the save, and no empty file is left in its place.
    EXPECT_FALSE(wxFileExists(docs() + "/skins/logo_eq8_background.jpg"));
}
