// Tried as a new user would: every module of the catalogue inserted one after
// the other into one chain under the real editor, each with its own panel in
// the rack, and the whole chain playing.
#include "qvPanelTestSupport.h"

#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"

#include <wx/frame.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace qvpanels;

namespace {

TEST(NewUserChain, EveryModuleOfTheCatalogueInOneChain)
{
    static const bool skin = loadSkin();
    ASSERT_TRUE(skin);
    qvengine::setUpFolders();
    g_resourceDirectory = QUOVANE_SHARE_DIR;
    qelCopyFactoryContent(QUOVANE_SHARE_DIR, g_sharedDirectory);
    qvengine::writeOptions("auto select cabs = false\n");
    qvtest::clearMessages();
    qvtest::setMessageAnswer(QEL_MB_OK);

    RealEditor real("new user", wxSize(800, 1000));
    auto& engine = real.engine;
    qelGenericGUI* editor = real.editor;
    ASSERT_NE(nullptr, editor);
    pump();

    std::vector<std::string> inserted;
    const int stock = static_cast<int>(engine->getStock().size());
    for (int i = 0; i < stock; ++i) {
        engine->insertModuleLast(i);
        pump();
        inserted.push_back(engine->getStock()[static_cast<size_t>(i)].name);
    }
    ASSERT_EQ(stock, engine->getCurrentModuleNumber()) << "one module per catalogue entry";

    // Every module shows its own face: the panel built from its skin panel and
    // background. The single tone-stack and tube-stage modules have no panel yet.
    const std::set<std::string> withoutPanel = {"utl_tube", "utl_tonestack"};
    for (int i = 0; i < stock; ++i) {
        const std::string& name = inserted[static_cast<size_t>(i)];
        SCOPED_TRACE(name);
        EXPECT_EQ(name, engine->getModules()[static_cast<size_t>(i)]->getName());
        auto* panel = dynamic_cast<qelModulePanel*>(engine->getModuleGUI(i, editor));
        if (panel == nullptr) {
            EXPECT_EQ(1u, withoutPanel.count(name)) << "no panel";
            continue;
        }
        EXPECT_TRUE(panel->m_bSetUp);
        EXPECT_NE(nullptr, panel->m_pBackground) << "its background image loaded";
        EXPECT_NE(nullptr, panel->m_pBypassButton);
        EXPECT_GT(panel->GetChildren().size(), 2u) << "controls on the face";
    }
    // The two impulse lists show the factory files the modules play.
    for (const auto& [module, file] : {std::pair<const char*, const char*>{"convolver", "Default 4x12.ewav"},
                                       std::pair<const char*, const char*>{"reverb_3", "Default.ewav"}}) {
        const int i = static_cast<int>(std::find(inserted.begin(), inserted.end(), module) - inserted.begin());
        ASSERT_LT(i, stock) << module;
        auto* panel = dynamic_cast<qelModulePanel*>(engine->getModuleGUI(i, editor));
        ASSERT_NE(nullptr, panel);
        auto* list = dynamic_cast<qelDropDown*>(panel->FindWindow(XRCID("IDS_DROPDOWN_FILES")));
        ASSERT_NE(nullptr, list) << module;
        EXPECT_GT(list->entries.size(), 1u) << module;
        EXPECT_EQ(file, list->GetSelectionByPath()) << module;
    }
    for (const auto& m : qvtest::messages())
        EXPECT_EQ(std::string::npos, m.text.find("Could not load file")) << m.text;

    // The chain's panels one under the other, as the rack stacks them.
    std::vector<qelModulePanel*> faces;
    int height = 0;
    for (int i = 0; i < stock; ++i)
        if (auto* panel = dynamic_cast<qelModulePanel*>(engine->getModuleGUI(i, editor))) {
            faces.push_back(panel);
            height += panel->GetSize().y;
        }
    pump();
    // In columns, as one column would pass the largest bitmap side.
    const int columns = 4;
    const int columnHeight = height / columns + 400;
    qelBitmap sheet(766 * columns, columnHeight);
    int x = 0;
    int y = 0;
    for (qelModulePanel* panel : faces) {
        if (y + panel->GetSize().y > columnHeight) {
            x += 766;
            y = 0;
        }
        EXPECT_TRUE(qelComposeWindowImage(panel, sheet, x, y));
        y += panel->GetSize().y;
    }
    EXPECT_LT(x, 766 * columns);
    save(sheet.cloneToImage(), "new_user_chain.png");

    // The chain plays: a chord through every module, every sample finite, sound at the end.
    engine->prepareProcessing();
    std::vector<float> left(256), right(256);
    float* channels[2] = {left.data(), right.data()};
    bool finite = true;
    double energy = 0.0;
    for (int b = 0; b < 400; ++b) {
        for (int i = 0; i < 256; ++i) {
            const double t = (b * 256 + i) / 44100.0;
            left[i] = right[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 110 * t) + 0.1 * std::sin(2 * M_PI * 165 * t));
        }
        engine->processReplacing32bit(channels, channels, 256);
        for (int i = 0; i < 256; ++i) {
            finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            if (b >= 300) energy += double(left[i]) * left[i];
        }
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 0.0) << "the chain is not silent";


    editor->Destroy();
    pump();
    engine.reset();
    real.frame->Destroy();
    pump();
    qvengine::writeOptions("");
}

}  // namespace
