// Module-bound dialogs under Xvfb: the filter editor of a graphic equaliser
// while its module leaves the chain from inside the editor's modal loop.
#include "qvPanelTestSupport.h"

#include "primitives/qelAudioPlugin/qelModuleDialogs.h"
#include "primitives/qelSlider/qelSlider.h"
#include "product/panels/frame/qvAmpPanel.h"
#include "product/panels/frame/qvGenfilterEditor.h"

#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace qvpanels;


void moveSlider(qvGenfilterEditor& editor, qelSlider* slider, float value)
{
    slider->setValue(value);
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId());
    event.SetEventObject(slider);
    editor.GetEventHandler()->ProcessEvent(event);
}

// A module whose filter record and block live outside it, so that what a
// dialog writes after the module is gone can be seen.
class OutsideFilterModule : public qelcModuleCore<float, 0> {
public:
    OutsideFilterModule(qelcGenericNative<float, 0>* engine, GENFILTER_SET* record, qelcGenfilter<float, 0>* block)
        : qelcModuleCore<float, 0>(engine), record(record), block(block)
    {
    }
    const char* getName() override { return "outside_filter"; }
    int getCategory() override { return 5; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return 4; }
    char* OnGetPreset() override { return new char[4](); }
    bool OnParamToCore(int, float, int, bool) override { return false; }
    bool OnParamFromCore(int, float&, int&, bool&) override { return false; }
    void setupTweakableItem(TweakModuleGenfilter* editor, int) override
    {
        editor->setLock(this);
        editor->setStruct(record, block, 1, 0);
    }
    GENFILTER_SET* record;
    qelcGenfilter<float, 0>* block;
};

class ModuleDialogGuard : public PanelTest {
protected:
    ModuleDialogGuard() : PanelTest("module dialogs") {}

    // The graphic equaliser at the end of the chain with its panel, as the rack makes it.
    qvAmpPanel* addEqualiser()
    {
        equaliser = engine->appendReal("fx_gr8");
        auto* panel = dynamic_cast<qvAmpPanel*>(engine->getModuleGUI(engine->getCurrentModuleNumber() - 1, editor));
        EXPECT_NE(nullptr, panel);
        if (panel != nullptr) panel->setUpPanel();
        pump();
        return panel;
    }
    // Presses a tweak button; returns when the editor it opens has closed (no pump).
    static void pressTweak(qvAmpPanel* panel, const char* id)
    {
        wxCommandEvent event(wxEVT_BUTTON, XRCID(id));
        panel->GetEventHandler()->ProcessEvent(event);
    }
    bool isChild(wxWindow* window) const { return editor->GetChildren().Find(window) != nullptr; }
    // A thread that becomes target's audio thread by running one block, then receives a
    // MIDI program change there (which target posts to the GUI thread).
    static void programChangeOnAnAudioThread(Zed_miscNativeAccess* target, int program)
    {
        std::thread audio([target, program] {
            std::vector<float> left(256), right(256), outLeft(256), outRight(256);
            float* in[2] = {left.data(), right.data()};
            float* out[2] = {outLeft.data(), outRight.data()};
            target->processReplacing32bit(in, out, 256);
            target->processMidiMessage(0xC0, static_cast<unsigned char>(program), 0);
        });
        audio.join();
    }

    qelcModuleCore<float, 0>* equaliser = nullptr;
};

TEST_F(ModuleDialogGuard, AChainEditInsideTheModalLoopClosesTheEditorAndDefersThePanel)
{
    qvAmpPanel* panel = addEqualiser();
    ASSERT_NE(nullptr, panel);
    int bound = -1;
    bool stackEmpty = true, panelEnabled = true;
    InsideModal<qvGenfilterEditor> inside([&](qvGenfilterEditor&) {
        bound = qelModuleDialogCount(equaliser);
        stackEmpty = editor->isModalStackEmpty();
        panelEnabled = panel->IsThisEnabled();
        // As the rack's delete command does, handled by the editor's modal loop.
        auto* command = new wxCommandEvent(wxEVT_MENU, XRCID("IDS_DELETE_MODULE_BY_MODULECORE"));
        command->SetClientData(static_cast<Zed_miscCoreAccess*>(equaliser));
        wxQueueEvent(editor, command);
    });
    pressTweak(panel, "IDS_TWEAK3");
    EXPECT_TRUE(inside.acted);
    EXPECT_FALSE(inside.forced) << "the removal did not end the editor's modal loop";
    EXPECT_EQ(1, bound);
    EXPECT_FALSE(stackEmpty);
    EXPECT_FALSE(panelEnabled);
    EXPECT_EQ(0, engine->getCurrentModuleNumber());
    // The handler that opened the editor has returned into the panel: it is still there, hidden.
    ASSERT_TRUE(isChild(panel));
    EXPECT_FALSE(panel->IsShown());
    EXPECT_EQ(nullptr, panel->m_pCore);
    EXPECT_TRUE(editor->isModalStackEmpty());
    pump();
    EXPECT_FALSE(isChild(panel)) << "the parked panel is destroyed once the stack is empty";
    EXPECT_FALSE(editor->isRebuildPending());
}

TEST_F(ModuleDialogGuard, AProgramChangeFromTheAudioThreadLoadsInsideTheModalLoopAndClosesTheEditor)
{
    storeChainAsProgram(0);
    qvAmpPanel* panel = addEqualiser();
    ASSERT_NE(nullptr, panel);
    InsideModal<qvGenfilterEditor> inside([&](qvGenfilterEditor&) {
        programChangeOnAnAudioThread(engine.get(), 0);
    });
    pressTweak(panel, "IDS_TWEAK1");
    EXPECT_TRUE(inside.acted);
    EXPECT_FALSE(inside.forced) << "the program load did not end the editor's modal loop";
    for (Zed_miscCoreAccess* m : engine->getModules()) EXPECT_NE(static_cast<Zed_miscCoreAccess*>(equaliser), m);
    pump();
    EXPECT_FALSE(isChild(panel));
    EXPECT_TRUE(editor->isModalStackEmpty());
}

TEST_F(ModuleDialogGuard, AProgramLoadOnAHostThreadClosesTheEditorThroughTheGuiThread)
{
    storeChainAsProgram(0);
    qvAmpPanel* panel = addEqualiser();
    ASSERT_NE(nullptr, panel);
    bool stillChild = false;
    InsideModal<qvGenfilterEditor> inside([&](qvGenfilterEditor&) {
        std::thread host([&] { engine->loadProgram(0); });
        host.join();
        // Nothing of the window was touched off the GUI thread: the panel is still there.
        stillChild = isChild(panel);
    });
    pressTweak(panel, "IDS_TWEAK2");
    EXPECT_TRUE(inside.acted);
    EXPECT_FALSE(inside.forced) << "the host's program load did not end the editor's modal loop";
    EXPECT_TRUE(stillChild);
    pump();
    EXPECT_FALSE(isChild(panel));
    EXPECT_TRUE(editor->isModalStackEmpty());
    EXPECT_FALSE(editor->isRebuildPending());
}

TEST_F(ModuleDialogGuard, ADetachedEditorWritesNothingAndARebuildWaitsForTheLastModal)
{
    GENFILTER_SET record{};
    record.frequency = 1000.0f;
    record.q = 1.0f;
    record.type = 1;
    qelcGenfilter<float, 0> block;
    block.set(&record);
    auto* module = engine->append(new OutsideFilterModule(engine.get(), &record, &block));

    qvGenfilterEditor dialog(editor, wxID_ANY, "Tweak");
    module->setupTweakableItem(&dialog, 0);
    float whileBound = 0.0f, afterRemoval = 0.0f;
    bool rebuildWaited = false;
    InsideModal<qvGenfilterEditor> inside([&](qvGenfilterEditor& e) {
        moveSlider(e, e.frequencySlider(), 300.0f);
        whileBound = record.frequency.getNative();
        editor->refreshModuleConfiguration(true);
        rebuildWaited = editor->isRebuildPending();
        engine->deleteModule(module);
        EXPECT_TRUE(dialog.guard.isDetached());
        moveSlider(e, e.frequencySlider(), 2000.0f);
        afterRemoval = record.frequency.getNative();
    });
    EXPECT_EQ(wxID_CANCEL, dialog.guard.showModal());
    EXPECT_FALSE(inside.forced);
    EXPECT_EQ(300.0f, whileBound);
    EXPECT_EQ(300.0f, afterRemoval) << "a detached editor wrote into the record";
    EXPECT_TRUE(rebuildWaited);
    pump();
    EXPECT_FALSE(editor->isRebuildPending());
    // Shown again after detaching, it does not even open.
    EXPECT_EQ(wxID_CANCEL, dialog.guard.showModal());
}

}  // namespace

// A host may close an engine between a block's program change and the GUI thread's
// next idle: the posted load then finds the engine gone and does nothing.
TEST_F(ModuleDialogGuard, AProgramChangePostedForAClosedEngineIsDropped)
{
    qvengine::RecordingWrapper owner{"VST"};
    auto closing = std::make_unique<PanelEngine>(&owner);
    programChangeOnAnAudioThread(closing.get(), 1);
    closing.reset();
    pump();
    // The fixture's engine, alive, still gets its posted program change.
    storeChainAsProgram(0);
    addEqualiser();
    programChangeOnAnAudioThread(engine.get(), 0);
    pump();
    for (Zed_miscCoreAccess* m : engine->getModules()) EXPECT_NE(static_cast<Zed_miscCoreAccess*>(equaliser), m);
}
