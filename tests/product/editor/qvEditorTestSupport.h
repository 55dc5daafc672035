// The editor under Xvfb: the real engine with the shipped modules, test panels through the factory seam, the
// generated skin copied into the test's shared folder, and screenshots.
#pragma once

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelAudioPlugin/gui/qelRackImage.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelKnob/qelKnob.h"
#include "product/editor/QvKxGUI.h"
#include "product/modules/frame/qvSharedParams.h"
#include "tests/product/engine/qvEngineTestSupport.h"
#include "tests/support/qvTest.h"
#include "tests/support/qvWxAsserts.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include <memory>
#include <string>
#include <vector>

namespace qveditor {

// The shipped engine.
class EditorEngine : public qvengine::TestLux<float, 0> {
public:
    // Appends a catalogue module by name (prepared, panel made on request).
    Zed_miscCoreAccess* add(const char* name)
    {
        const int index = findFirstFromStock(name);
        insertModuleLast(index);
        return getModules().back();
    }
};

// A module panel as every module's panel class is written: its own background,
// its skin panel with one knob bound to the bass of every amplifier.
class TestPanel : public qelModulePanel {
public:
    TestPanel(qelGenericGUI* gui, Zed_miscCoreAccess* core, Zed_miscNativeAccess* engine, const wxPoint& position)
        : qelModulePanel(gui, core, engine, position)
    {
    }
    int OnGetButtonsMask() override { return mask; }
    wxString OnGetBackgroundBitmap() override { return "test_rack_background.jpg"; }
    bool OnCreatePanelAndControls() override
    {
        const bool ok = loadSkinPanel(resource);
        knob = dynamic_cast<qelControl*>(FindWindow(XRCID("IDS_TEST_GAIN")));
        Layout();
        return ok;
    }
    void OnReflectPresetOnGUI() override
    {
        float v = 0.0f;
        if (knob != nullptr && paramFromCore(kQvParamToneBass, v)) knob->setValue(v);
    }
    void OnKnob(wxScrollEvent&)
    {
        if (knob != nullptr) paramToCore(kQvParamToneBass, knob->getValue(), true);
    }
    void showPopupMenu(wxMenu* menu) override
    {
        ++popups;
        delete menu;
    }
    wxString chooseModuleParamFile(bool forSaving, const wxString&) override
    {
        return forSaving ? saveAnswer : loadAnswer;
    }

    static inline int mask = 63;
    static inline wxString resource = "IDS_TEST_RACK_GUI";
    static inline wxString saveAnswer;
    static inline wxString loadAnswer;
    qelControl* knob = nullptr;
    int popups = 0;

private:
    wxDECLARE_EVENT_TABLE();
};

// Every test: a fresh shared folder holding the generated skin, the real engine,
// a frame with the editor in it.
class EditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Builds the engine and the editor for a unit height ("unit_height" option);
    // amplifiers bring their cabinet only when asked.
    void makeEditor(int unitHeight, bool autoCabinets = false);
    void destroyEditor();
    // Lets the toolkit run posted commands and paint.
    static void pump();
    // Saves the editor's screen area and the composed rack picture (or the given
    // picture, such as a drag canvas) under the test output folder as
    // <name>_screen.png and <name>_rack.png.
    void screenshot(const std::string& name, const qelBitmap* picture = nullptr);
    TestPanel* panelOf(int index);

    std::unique_ptr<EditorEngine> engine;
    wxFrame* frame = nullptr;
    qelGenericGUI* editor = nullptr;
};

std::string outputFolder();
// Writes what the X server shows in a window (its children included) as a PNG.
bool grabWindow(wxWindow* window, const std::string& path);
wxMouseEvent mouseAt(wxEventType type, int x, int y);

}  // namespace qveditor
