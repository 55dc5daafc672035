// "Save snapshots" with the real editor and panels: every catalogue module alone in
// the rack, its documentation files and benchmark lines, then the user's chain back.
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelPref/qelPref.h"
#include "primitives/qelTextFile/qelTextFile.h"
#include "product/editor/QvKxGUI.h"
#include "standalone/MyApp.h"
#include "standalone/mainFrame.h"
#include "tests/standalone/qvLiveSupport.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

// Saves twice through one frame, first with no documentation folder and then with one, so the two
// runs differ only in that folder. The checks between them read files from a temporary copy of the
// factory content, and the last ones look at the engine's chain.
TEST(LiveSnapshots, SaveSnapshotsWritesTheDocumentationAndKeepsTheChain)
{
    qvtest::TempDir root;
    const std::string savedShared = g_sharedDirectory;
    const std::string savedResource = g_resourceDirectory;
    // The nesting matters: the documentation folder is looked for beside this one, under the same
    // "Harlund Electronics" parent.
    const std::string shared = root.file("Harlund Electronics/Quovane LUX");
    wxFileName::Mkdir(shared, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    qelCopyFactoryContent(QUOVANE_SHARE_DIR, shared);
    qvInstallEditorGui();
    {
        qvtest::LiveEngine engine;
        g_sharedDirectory = shared;
        g_resourceDirectory = shared;
        Zed_miscNativeAccess& core = *engine.wrapper.getCurrentEngine();
        core.setNullPreset();
        // This single module stands for the user's chain; the checks at the end look for a count
        // of 1 and for this name.
        core.insertModuleLast(core.findFirstFromStock("amp_harlundCobalt"));
        qelPref store;
        mainFrame* frame = qelCreateMainFrame(engine.wrapper, store);
        frame->Show();
        qvtest::pumpFor(300);

        // Without the documentation folder only the benchmark file is written.
        wxCommandEvent save(wxEVT_MENU, XRCID("IDS_SAVE_SNAPSHOTS"));
        // The handler is called directly, with no menu involved, and the files are checked as soon
        // as it returns.
        frame->OnSaveSnapshots(save);
        EXPECT_FALSE(wxDirExists(root.file("Harlund Electronics/docs")));
        EXPECT_TRUE(wxFileExists(shared + "/performance.ini"));

        const std::string docs = root.file("Harlund Electronics/docs/skins");
        ASSERT_TRUE(wxFileName::Mkdir(docs, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        frame->OnSaveSnapshots(save);
        // The chain holds amp_harlundCobalt, so a picture of amp_harlundBasalt can only come from
        // walking the catalogue.
        wxImage full(docs + "/full_amp_harlundBasalt_background.jpg");
        ASSERT_TRUE(full.IsOk());
        EXPECT_EQ(full.GetWidth(), 750);
        // Written outside the temporary folder, as a copy to look at after the run.
        EXPECT_TRUE(full.SaveFile(wxString(QUOVANE_TEST_OUTPUT_DIR) + "/live_snapshot_basalt.png", wxBITMAP_TYPE_PNG));
        EXPECT_TRUE(wxFileExists(docs + "/logo_amp_harlundBasalt_background.jpg"));
        const std::vector<unsigned char> page = qvtest::readFile(docs + "/module_4_amp_harlundBasalt.php");
        const std::string text(page.begin(), page.end());
        EXPECT_NE(text.find("$module_internal_name = \"amp_harlundBasalt\""), std::string::npos);
        EXPECT_TRUE(wxFileExists(docs + "/credits.txt"));
        EXPECT_TRUE(wxFileExists(docs + "/copyrights.txt"));

        qelTextFile performance;
        ASSERT_TRUE(performance.Open(wxString::FromUTF8((shared + "/performance.ini").c_str())));
        for (const MODULE_CORE_INFO& entry : core.getAvailableCores()) {
            const wxString name = wxString::FromUTF8(entry.name.c_str());
            // "none" is the answer for a missing key, so this proves that a line exists for the
            // module, not that its figure is plausible.
            EXPECT_NE(performance.getFirstMatchingValue(name + " mono", "none"), "none") << entry.name;
            EXPECT_NE(performance.getFirstMatchingValue(name + " stereo", "none"), "none") << entry.name;
        }
        // The user's chain is back.
        ASSERT_EQ(core.getCurrentModuleNumber(), 1);
        // The count alone would also pass if the last catalogue module had been left in the rack.
        EXPECT_NE(core.findFirstModule("amp_harlundCobalt"), nullptr);
        // The frame was built on engine.wrapper and store, so it has to close before the end of
        // this block destroys both.
        qvtest::closeAndWait(frame);
        g_sharedDirectory = savedShared;
        g_resourceDirectory = savedResource;
    }
    qvtest::installSeams();
}
