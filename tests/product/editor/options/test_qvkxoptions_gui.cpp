// The options dialog with the real engine's options file: defaults, "Done", the
// slider's clamping, the close box and the one-time log notice.
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelTextFile/qelTextFile.h"
#include "product/editor/qvkxoptions.h"
#include "tests/standalone/qvLiveSupport.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Each test runs the dialog against a live engine, which is built with the fixture object before
// SetUp runs, and against one options.ini, deleted on both sides of the test. So a test sees the
// options it stored itself or none at all.
class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = g_resourceDirectory + "/options.ini";
        std::remove(path.c_str());
        // The recorder is emptied as well, because the log test expects exactly one message and
        // the defaults test none.
        qvtest::clearMessages();
    }
    void TearDown() override { std::remove(path.c_str()); }
    Zed_miscNativeAccess& core() { return *engine.wrapper.getCurrentEngine(); }
    // Runs the dialog modally; act runs inside the modal loop and must end it.
    void runModal(QvKxoptions& dialog, const std::function<void()>& act)
    {
        // Queued before ShowModal, since that call blocks until the dialog ends; the modal loop
        // then picks the call up.
        wxTheApp->CallAfter(act);
        dialog.ShowModal();
    }
    void pressDone(QvKxoptions& dialog)
    {
        // Hands the button event straight to the dialog's handlers, which run before this call
        // returns; no real button or mouse is involved.
        wxCommandEvent done(wxEVT_BUTTON, 10134);
        done.SetEventObject(&dialog);
        dialog.ProcessWindowEvent(done);
    }
    static void storeUnitHeight(int units)
    {
        // Stores the height before a dialog exists, and closes the file so that the dialog later
        // opens it for itself.
        qelTextFile* file = openOptionsFile(true);
        setPrefNumber(file, wxT("unit_height"), units);
        closeOptionsFile(file);
    }
    wxString read(const char* key)
    {
        qelTextFile* file = openOptionsFile(false);
        // The fallback text differs from every value the tests expect, so a key that was not
        // written fails the comparison and shows up as absent.
        const wxString value = getPref(file, key, wxT("<absent>"));
        closeOptionsFile(file);
        return value;
    }
    qvtest::LiveEngine engine;
    std::string path;
};

}  // namespace

TEST_F(OptionsDialog, OpensWithTheDefaultsAndDoneWritesThem)
{
    QvKxoptions dialog(nullptr, 10133, wxT("Options..."), wxDefaultPosition, wxSize(400, 300),
                       wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // The controls are checked only after this call, which gives the dialog its engine.
    dialog.setPlugin(&core());
    EXPECT_TRUE(dialog.autoStretch->GetValue());
    // Auto stretch is on, so the slider is disabled, yet it still shows a height of 8.
    EXPECT_EQ(dialog.moduleHeight->getValue(), 8.0f);
    EXPECT_FALSE(dialog.moduleHeight->IsEnabled());
    EXPECT_TRUE(dialog.automation->GetValue());
    EXPECT_FALSE(dialog.logFile->GetValue());
    EXPECT_TRUE(dialog.defaultCabinet->GetValue());
    EXPECT_TRUE(dialog.realTime->GetValue());
    EXPECT_FALSE(dialog.expertPanel->IsShown());
    for (wxCheckBox* box : {dialog.auOverrideBox, dialog.vstOverrideBox}) EXPECT_FALSE(box->GetValue());
    // The style controls are disabled while their override boxes are off, but they keep their
    // values, and "Done" writes those too.
    for (wxRadioButton* standard : {dialog.auStandard, dialog.vstStandard}) {
        EXPECT_TRUE(standard->GetValue());
        EXPECT_FALSE(standard->IsEnabled());
    }
    for (wxCheckBox* onTop : {dialog.auOnTop, dialog.vstOnTop}) {
        EXPECT_TRUE(onTop->GetValue());
        EXPECT_FALSE(onTop->IsEnabled());
    }
    EXPECT_FALSE(dialog.auSync->IsEnabled());
    EXPECT_FALSE(dialog.vstLegacy->IsEnabled());
    runModal(dialog, [&] {
        qvtest::saveScreenshot(&dialog, "options_dialog.png");
        pressDone(dialog);
    });
    // The stored height is 0, not the 8 on the disabled slider, because auto stretch is on. A
    // height above 0 in the file turns it off, as the next test shows.
    EXPECT_EQ(read("unit_height"), "0");
    EXPECT_EQ(read("enable automation"), "1");
    // These keys hold the words true and false, unlike the two above, which hold numbers.
    const struct {
        const char* key;
        const char* value;
    } booleans[] = {{"auto select cabs", "true"},      {"qualitymode", "false"},         {"log once", "false"},
                    {"vst_override_style_2", "false"}, {"vst_standard_style", "true"},   {"vst_stayontop_style", "true"},
                    {"vst_em_move_style", "false"},    {"au_override_style_2", "false"}, {"au_standard_style", "true"},
                    {"au_stayontop_style", "true"},    {"au_em_move_style", "false"},    {"vst_host_old_style", "false"}};
    for (const auto& b : booleans) EXPECT_EQ(read(b.key), b.value) << b.key;
    EXPECT_TRUE(qvtest::messages().empty());
}

TEST_F(OptionsDialog, SliderClampsAStoredHeightAndDoneKeepsIt)
{
    // 40 lies above the slider's top, so the dialog shows 16, and "Done" then replaces the stored
    // 40 with 16.
    storeUnitHeight(40);
    QvKxoptions dialog(nullptr, 10133, wxT("Options..."), wxDefaultPosition, wxSize(400, 300),
                       wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.setPlugin(&core());
    EXPECT_FALSE(dialog.autoStretch->GetValue());
    EXPECT_EQ(dialog.moduleHeight->getValue(), 16.0f);
    EXPECT_TRUE(dialog.moduleHeight->IsEnabled());
    runModal(dialog, [&] { pressDone(dialog); });
    EXPECT_EQ(read("unit_height"), "16");
}

TEST_F(OptionsDialog, CloseBoxLeavesTheFileUntouched)
{
    qelTextFile* file = openOptionsFile(true);
    setPrefNumber(file, wxT("unit_height"), 12);
    setPrefBool(file, wxT("qualitymode"), true);
    closeOptionsFile(file);
    // Read after the file is closed, so the snapshot holds both options.
    const std::vector<unsigned char> before = qvtest::readFile(path);
    QvKxoptions dialog(nullptr, 10133, wxT("Options..."), wxDefaultPosition, wxSize(400, 300),
                       wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.setPlugin(&core());
    // With qualitymode true the mix-down button is the selected one; without a stored value it is
    // the real-time one.
    EXPECT_TRUE(dialog.mixDown->GetValue());
    runModal(dialog, [&] {
        // SetValue sends no event in wxWidgets, so the handler is called by hand to stand for the
        // click.
        dialog.autoStretch->SetValue(true);
        wxCommandEvent click(wxEVT_CHECKBOX, 10136);
        dialog.OnSAutoStretchClick(click);
        dialog.Close();
    });
    // Comparing bytes, not keys, also catches a rewrite that stores the same values in another
    // layout.
    EXPECT_EQ(qvtest::readFile(path), before);
}

TEST_F(OptionsDialog, LogOnceNamesTheSessionLog)
{
    QvKxoptions dialog(nullptr, 10133, wxT("Options..."), wxDefaultPosition, wxSize(400, 300),
                       wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.setPlugin(&core());
    runModal(dialog, [&] {
        dialog.logFile->SetValue(true);
        wxCommandEvent click(wxEVT_CHECKBOX, 10010);
        dialog.OnCheckboxLogfile(click);
        pressDone(dialog);
    });
    // Ticking the box and pressing "Done" together give a single message.
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].style, 2048);
    EXPECT_NE(qvtest::messages()[0].text.find(g_resourceDirectory + "/Session.htm"), std::string::npos);
    EXPECT_EQ(read("log once"), "true");
}

// The slider dragged as a user drags it (press, moves, release) keeps its height
// through later clicks of other options, and "Done" writes the height it shows.
TEST_F(OptionsDialog, ADraggedHeightSurvivesOtherClicksAndIsSaved)
{
    storeUnitHeight(6);
    QvKxoptions dialog(nullptr, 10133, wxT("Options..."), wxDefaultPosition, wxSize(400, 300),
                       wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.setPlugin(&core());
    // 6 is within the slider's range, so the drag starts from an unclamped height.
    ASSERT_EQ(dialog.moduleHeight->getValue(), 6.0f);
    float shown = 0.0f;
    runModal(dialog, [&] {
        qelSlider* slider = dialog.moduleHeight;
        // The middle of the handle; the whole drag keeps this y and changes only x.
        const wxPoint handle = slider->getHandleRect().GetPosition() + slider->getHandleRect().GetSize() / 2;
        const auto mouse = [&](wxEventType type, int x) {
            wxMouseEvent event(type);
            event.SetPosition(wxPoint(x, handle.y));
            // The button counts as held for the press and the moves and as up for the release, so
            // the moves read as a drag.
            event.SetLeftDown(type != wxEVT_LEFT_UP);
            event.SetEventObject(slider);
            slider->GetEventHandler()->ProcessEvent(event);
        };
        // Pressed on the handle and moved towards the low end until the text reads 3.
        int x = handle.x;
        mouse(wxEVT_LEFT_DOWN, x);
        // Each move is sent before x steps on, so the release lands one pixel left of the last
        // move; the check after it confirms that the text still reads 3. The bound on x ends the
        // loop if 3 is never reached.
        for (; x >= 0 && std::lround(slider->getValue()) != 3; --x) mouse(wxEVT_MOTION, x);
        mouse(wxEVT_LEFT_UP, x);
        EXPECT_EQ(std::lround(slider->getValue()), 3);

        dialog.realTime->SetValue(true);
        wxCommandEvent realTime(wxEVT_RADIOBUTTON, 10008);
        dialog.OnRadiobuttonRealtime(realTime);
        dialog.logFile->SetValue(false);
        wxCommandEvent log(wxEVT_CHECKBOX, 10010);
        dialog.OnCheckboxLogfile(log);
        // Read after both other handlers have run and before "Done", so it shows whether they
        // moved the slider.
        shown = slider->getValue();
        qvtest::saveScreenshot(&dialog, "options_height_kept.png");
        pressDone(dialog);
    });
    // The dragged value can be fractional, so it is rounded here, while the file must hold the
    // whole number.
    EXPECT_EQ(std::lround(shown), 3) << "the slider snapped back after another click";
    EXPECT_EQ(read("unit_height"), "3");
}
