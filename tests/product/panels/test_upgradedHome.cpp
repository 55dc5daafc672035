// A newer build started on a shared folder an earlier build filled: the panels
// of modules the earlier build lacked show their controls, and what the user
// made or changed is where they left it, or kept where the README says.
#include "qvPanelTestSupport.h"

#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"

#include <wx/frame.h>

#include <dirent.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace qvpanels;

namespace {

using Bytes = std::vector<unsigned char>;

std::string textOf(const std::string& path)
{
    const Bytes b = qvtest::readFile(path);
    return std::string(b.begin(), b.end());
}

bool writeText(const std::string& path, const std::string& text)
{
    return qvtest::writeFile(path, Bytes(text.begin(), text.end()));
}

// The XRC text without the top-level object named resource (the panels of a
// build that did not have its module).
std::string withoutResource(const std::string& xrc, const std::string& resource)
{
    const size_t start = xrc.find("  <object class=\"wxPanel\" name=\"" + resource + "\">");
    if (start == std::string::npos) return xrc;
    const size_t end = xrc.find("\n  </object>\n", start);
    if (end == std::string::npos) return xrc;
    return xrc.substr(0, start) + xrc.substr(end + std::string("\n  </object>\n").size());
}

// The one folder below path/kept, "" when there is not exactly one.
std::string onlyKeptFolder(const std::string& shared)
{
    std::vector<std::string> found;
    if (DIR* dir = opendir((shared + "/kept").c_str())) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') found.push_back(e->d_name);
        closedir(dir);
    }
    return found.size() == 1 ? shared + "/kept/" + found[0] : std::string();
}

TEST(UpgradedHome, PanelsTheEarlierBuildLackedShowTheirControlsAndTheUsersFilesStay)
{
    static const bool skin = loadSkin();
    ASSERT_TRUE(skin);
    const std::string factory = QUOVANE_SHARE_DIR;
    struct NewModule {
        std::string module, resource;
        const char* control;  // one of its panel's controls
    };
    const std::vector<NewModule> newModules = {{"compressor2", "IDS_COMPRESSOR2_GUI", "IDS_COMPRESSION"},
                                               {"fx_03", "IDS_FX_03_GUI", "IDS_FROM_FREQ"}};

    // The earlier build's folder: every factory file as it copied them (with no
    // list of them), its skin without the two panels, and the user's own work.
    qvtest::TempDir home;
    ASSERT_EQ(std::system(("cp -r '" + factory + "/.' '" + home.path() + "'").c_str()), 0);
    std::string oldXrc = textOf(home.file("skins/QuovaneKx.xrc"));
    for (const auto& [module, resource, control] : newModules) {
        oldXrc = withoutResource(oldXrc, resource);
        ASSERT_EQ(std::string::npos, oldXrc.find("\"" + resource + "\"")) << "the fixture's skin lacks " << resource;
    }
    ASSERT_TRUE(writeText(home.file("skins/QuovaneKx.xrc"), oldXrc));
    Bytes bank = qvtest::readFile(home.file("banks/0.bank"));
    ASSERT_GT(bank.size(), 600u);
    bank[bank.size() - 1] ^= 0x5a;  // programs saved into the factory bank
    ASSERT_TRUE(qvtest::writeFile(home.file("banks/0.bank"), bank));
    ASSERT_TRUE(writeText(home.file("banks/3.bank"), "a bank of the user's"));
    ASSERT_TRUE(writeText(home.file("options.ini"), "auto select cabs = false\n"));
    ASSERT_EQ(std::system(("mkdir -p '" + home.path() + "/impulses/Mine'").c_str()), 0);
    ASSERT_TRUE(writeText(home.file("impulses/Mine/room.ewav"), "the user's room"));
    Bytes face = qvtest::readFile(home.file("skins/mb_background.jpg"));
    ASSERT_FALSE(face.empty());
    face.push_back(0);  // a skin picture the user edited
    ASSERT_TRUE(qvtest::writeFile(home.file("skins/mb_background.jpg"), face));

    // This build starts on it, as the deliverables do: its factory folder is the build's.
    const std::string saveBinary = g_binaryDirectory, saveShared = g_sharedDirectory,
                      saveResource = g_resourceDirectory;
    std::optional<std::string> saveEnv;
    if (const char* old = std::getenv("QUOVANE_SHARED_DIR")) saveEnv = old;
    g_binaryDirectory = factory.substr(0, factory.size() - std::string("/share/quovane").size());
    ::setenv("QUOVANE_SHARED_DIR", home.path().c_str(), 1);
    qelSetupSharedRoot("Quovane LUX", "Harlund Electronics");
    qelSetupResourceRootShared("");
    EXPECT_EQ(g_resourceDirectory, home.path());

    // The user's files as they were, a new factory file beside the changed bank.
    EXPECT_EQ(qvtest::readFile(home.file("banks/0.bank")), bank);
    EXPECT_EQ(qvtest::readFile(home.file("banks/0 (new factory).bank")), qvtest::readFile(factory + "/banks/0.bank"));
    EXPECT_EQ(textOf(home.file("banks/3.bank")), "a bank of the user's");
    EXPECT_EQ(textOf(home.file("options.ini")), "auto select cabs = false\n");
    EXPECT_EQ(textOf(home.file("impulses/Mine/room.ewav")), "the user's room");
    // The skin is this build's; the user's edited picture and the older skin are kept.
    EXPECT_EQ(qvtest::readFile(home.file("skins/QuovaneKx.xrc")), qvtest::readFile(factory + "/skins/QuovaneKx.xrc"));
    EXPECT_EQ(qvtest::readFile(home.file("skins/mb_background.jpg")),
              qvtest::readFile(factory + "/skins/mb_background.jpg"));
    const std::string kept = onlyKeptFolder(home.path());
    EXPECT_FALSE(kept.empty()) << "one folder below kept/";
    if (!kept.empty()) {
        EXPECT_EQ(qvtest::readFile(kept + "/skins/mb_background.jpg"), face);
        EXPECT_EQ(textOf(kept + "/skins/QuovaneKx.xrc"), oldXrc);
    }

    // The editor on the upgraded folder: only its own skin is loaded.
    const wxString factoryXrc = wxString::FromUTF8((factory + "/skins/QuovaneKx.xrc").c_str());
    const bool factoryWasLoaded = wxXmlResource::Get()->Unload(factoryXrc);
    qvtest::clearMessages();
    qvtest::setMessageAnswer(QEL_MB_OK);
    RealEditor real("upgraded home", wxSize(800, 700));
    auto& engine = real.engine;
    qelGenericGUI* editor = real.editor;
    ASSERT_NE(nullptr, editor);
    pump();
    for (const auto& [module, resource, control] : newModules) {
        SCOPED_TRACE(module);
        int index = -1;
        const auto& stock = engine->getStock();
        for (size_t i = 0; i < stock.size(); ++i)
            if (module == stock[i].name) index = static_cast<int>(i);
        ASSERT_GE(index, 0);
        engine->insertModuleLast(index);
        pump();
        auto* panel = dynamic_cast<qelModulePanel*>(engine->getModuleGUI(engine->getCurrentModuleNumber() - 1, editor));
        ASSERT_NE(nullptr, panel);
        EXPECT_TRUE(panel->m_bSetUp);
        EXPECT_NE(nullptr, panel->FindWindow(XRCID(control)))
            << "the panel shows its controls: the resource " << resource << " was found";
    }
    for (const auto& m : qvtest::messages()) EXPECT_EQ(std::string::npos, m.text.find("resource")) << m.text;

    editor->Destroy();
    pump();
    engine.reset();
    real.frame->Destroy();
    pump();
    wxXmlResource::Get()->Unload(wxString::FromUTF8(home.file("skins/QuovaneKx.xrc").c_str()));
    if (factoryWasLoaded) wxXmlResource::Get()->Load(factoryXrc);
    if (saveEnv)
        ::setenv("QUOVANE_SHARED_DIR", saveEnv->c_str(), 1);
    else
        ::unsetenv("QUOVANE_SHARED_DIR");
    g_binaryDirectory = saveBinary;
    g_sharedDirectory = saveShared;
    g_resourceDirectory = saveResource;
}

}  // namespace
