// The single tone-stack and tube-stage tools' panels on the real modules: the
// knobs, the editors they open straight on the module's record, the re-prepare
// after each closing, and the tube panel's tint.
#include "qvPanelTestSupport.h"

#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelControl.h"
#include "product/modules/utility/utl_tonestack.h"
#include "product/modules/utility/utl_tube.h"
#include "product/panels/tweak/qvTubeStageEditor.h"
#include "product/panels/tweak/qvTweakEditors.h"
#include "product/panels/utl/qvCircuitToolPanels.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace qvpanels;

namespace {

// Opens the tone-stack and tube tools' panels on real modules and follows a change from knob or
// editor to the module's record, its host calls and its sound. Counting wraps a module to count
// how often it is prepared, which shows whether closing an editor rebuilt it. The editors are
// modal and block the press that opens them, so an EditorDriver must be created first; its timer
// fires inside the dialog's event loop, runs the test's action and closes the dialog. Results are
// carried out of the action in local variables and checked once the press has returned.
template <class M>
class Counting : public M {
public:
    using M::M;
    void OnPrepare() override
    {
        ++prepares;
        M::OnPrepare();
    }
    int prepares = 0;
};

// Runs an action on the first modal dialog of class D, then presses its button id.
template <class D>
class EditorDriver : public wxTimer {
public:
    // The timer repeats every 20 ms, because the dialog does not exist yet when the driver is
    // made. An empty action is allowed and means that the dialog is just closed. The driver must
    // outlive the press that opens the editor.
    EditorDriver(std::function<void(D&)> action, int closeId) : action(std::move(action)), closeId(closeId)
    {
        Start(20);
    }
    void Notify() override
    {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<D*>(w);
            // A dialog that exists but is not yet modal is passed over, and a later tick tries
            // again. Closing it before its modal loop runs would not end that loop.
            if (d == nullptr || !d->IsModal()) continue;
            // Stopped before the action, because the action or the closing may process events. A
            // further tick would then run the action a second time on the same dialog.
            Stop();
            ++runs;
            if (action) action(*d);
            wxCommandEvent done(wxEVT_BUTTON, closeId);
            d->GetEventHandler()->ProcessEvent(done);
            // Leaves at once, since the closed dialog may change the window list that the loop is
            // walking through.
            return;
        }
    }
    std::function<void(D&)> action;
    int closeId;
    int runs = 0;
};

// The module's output level for a 100 Hz sine (dB), run through its processing.
float levelOf(qelcModuleCore<float, 0>* core, float hz)
{
    // The buffers are processed in place, so after the call they hold the module's output. An
    // unchanged sine of amplitude 0.1 has a mean square of 0.005 and reads about -23 dB.
    std::vector<float> left(8192), right(8192);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = 0.1f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * i / 44100.0));
    float* channels[2] = {left.data(), right.data()};
    // The processing is enclosed by the module's GUI section, which has to be left again on the
    // way out, so no early return belongs between the two calls.
    core->enterGUISection();
    core->processSamples32bit(channels, 8192, 2);
    core->leaveGUISection();
    double sum = 0.0;
    // The first 4096 samples are left out so that the filters' start-up does not count. The tiny
    // addend below keeps the logarithm finite: pure silence reads -300 dB.
    for (size_t i = 4096; i < left.size(); ++i) sum += static_cast<double>(left[i]) * left[i];
    return static_cast<float>(10.0 * std::log10(sum / 4096.0 + 1e-30));
}

class CircuitToolPanels : public PanelTest {
protected:
    CircuitToolPanels() : PanelTest("circuit tool panels") {}

    // The panel class is chosen by the module's own name. The answer is null if the factory makes
    // something other than a qvAmpPanel, so callers check it. A y position lets two panels stand
    // below each other in one editor.
    qvAmpPanel* panelFor(qelcModuleCore<float, 0>* core, int y = 0)
    {
        auto* panel = dynamic_cast<qvAmpPanel*>(
            qelFindPanelFactory(core->getName())(editor, core, engine.get(), qelPanelPosition{0, y}));
        if (panel == nullptr) return nullptr;
        panel->setUpPanel();
        pump();
        return panel;
    }
    static qelControl* control(wxWindow* panel, const char* id)
    {
        return dynamic_cast<qelControl*>(panel->FindWindow(XRCID(id)));
    }
    // Sends the button's event straight to the panel. For a button that opens an editor this does
    // not return until the dialog is closed, so the driver has to be waiting already.
    static void press(wxWindow* panel, const char* id)
    {
        wxCommandEvent event(wxEVT_BUTTON, XRCID(id));
        panel->GetEventHandler()->ProcessEvent(event);
        pump();
    }
};

}  // namespace

TEST_F(CircuitToolPanels, ToneStackKnobsAndTheChooserHeardOnlyAfterDone)
{
    // The pointer keeps the wrapper's type, because the test reads both the prepare count and the
    // module's record through it.
    auto* core = engine->append(new Counting<utl_tonestack<float, 0>>(engine.get()));
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(63, panel->getButtonsMask());
    save(picture(panel), "utl_tonestack_panel.png");
    const std::pair<const char*, int> knobs[] = {{"IDS_BASS", 1}, {"IDS_MID", 2}, {"IDS_TREBLE", 3}};
    for (const auto& [id, param] : knobs) {
        SCOPED_TRACE(id);
        qelControl* knob = control(panel, id);
        ASSERT_NE(nullptr, knob);
        EXPECT_EQ(5.0f, knob->getValue()) << "the module's factory position";
        knob->setValue(7.0f);
        // Cleared after the value is set, so just the calls caused by the scroll event are judged.
        engine->hostCalls.clear();
        wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, XRCID(id));
        panel->GetEventHandler()->ProcessEvent(scroll);
        float stored = 0.0f;
        EXPECT_TRUE(core->paramFromCore(param, stored));
        EXPECT_EQ(7.0f, stored);
        EXPECT_TRUE(engine->hostCalls.empty()) << "the tone ids have no host automation index";
    }

    // Done without a change still re-prepares once.
    int prepares = core->prepares;
    EditorDriver<qvTonestackEditor> unchanged(nullptr, qvTonestackEditor::kIdDone);
    press(panel, "IDS_TONESTACK");
    EXPECT_EQ(1, unchanged.runs);
    EXPECT_EQ(prepares + 1, core->prepares);
    // The stored choice is still 1, so the re-prepare counted above comes from closing with Done
    // and not from a changed record.
    EXPECT_EQ(1, int(core->record.tonestack.tonestackId));

    // Measured with the three knobs at 7, where they stay until the end. A later difference in
    // level is thus due to the chosen tone stack alone.
    const float before = levelOf(core, 100.0f);
    float whileOpen = 0.0f;
    wxString title;
    prepares = core->prepares;
    EditorDriver<qvTonestackEditor> chooser(
        [&](qvTonestackEditor& e) {
            title = e.GetTitle();
            e.tonestackChoice()->SetStringSelection("Fox");
            e.Close();  // the close box stores the choice but the block keeps its copy
            // Measured inside the action, when the record holds the new choice but the module has
            // not been prepared again. After the press it would be too late to see this state.
            whileOpen = levelOf(core, 100.0f);
        },
        qvTonestackEditor::kIdDone);
    press(panel, "IDS_TONESTACK");
    EXPECT_EQ("Tonestack", title);
    EXPECT_EQ(8, int(core->record.tonestack.tonestackId));
    EXPECT_NEAR(before, whileOpen, 0.01) << "not heard while the editor is open";
    // The dialog gets both the close and the driver's Done, yet the module may be prepared just
    // once.
    EXPECT_EQ(prepares + 1, core->prepares);
    EXPECT_GT(std::fabs(levelOf(core, 100.0f) - before), 0.5f) << "heard after Done";
}

TEST_F(CircuitToolPanels, TubeKnobsSendLevelsAndTheEditorKeepsTheFeedbackSlider)
{
    auto* core = engine->append(new Counting<utl_tube<float, 0>>(engine.get()));
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    save(picture(panel), "utl_tube_panel.png");
    EXPECT_EQ(0.0f, control(panel, "IDS_INPUT_ADJUST")->getValue());
    EXPECT_EQ(-16.0f, control(panel, "IDS_OUTPUT_ADJUST")->getValue());
    // Levels in dB; the host hears the output level, which has an automation index.
    for (const char* id : {"IDS_INPUT_ADJUST", "IDS_OUTPUT_ADJUST"}) {
        control(panel, id)->setValue(6.0f);
        wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, XRCID(id));
        engine->hostCalls.clear();
        panel->GetEventHandler()->ProcessEvent(scroll);
        const bool output = std::string(id) == "IDS_OUTPUT_ADJUST";
        float stored = 0.0f;
        EXPECT_TRUE(core->paramFromCore(output ? qvTubeStageId::OutputLevel : qvTubeStageId::InputLevel, stored));
        EXPECT_EQ(6.0f, stored);
        // Vectors are compared whole, so the input level must cause no host call at all and the
        // output level exactly one, with the right id and value.
        const std::vector<HostCall> expected =
            output ? std::vector<HostCall>{{qvTubeStageId::OutputLevel, 6.0f}} : std::vector<HostCall>{};
        EXPECT_EQ(expected, engine->hostCalls);
    }

    const int prepares = core->prepares;
    bool feedbackSlider = false;
    bool applyEnabled = false;
    wxString title;
    EditorDriver<qvTubeStageEditor> driver(
        [&](qvTubeStageEditor& e) {
            title = e.GetTitle();
            feedbackSlider = e.slider(qvTubeStageEditor::kFeedback) != nullptr;
            // Asks for the button's own state, without regard to whether a parent window is
            // disabled at that moment.
            applyEnabled = e.applyButton()->IsThisEnabled();
        },
        qvTubeStageEditor::kIdDone);
    press(panel, "IDS_TUBE");
    EXPECT_EQ(1, driver.runs);
    EXPECT_EQ("Tube", title);
    EXPECT_TRUE(feedbackSlider);
    EXPECT_TRUE(applyEnabled);
    EXPECT_EQ(prepares + 1, core->prepares);
}

TEST_F(CircuitToolPanels, TwoTubePanelsGetDifferentTints)
{
    auto* first = engine->append(new utl_tube<float, 0>(engine.get()));
    auto* second = engine->append(new utl_tube<float, 0>(engine.get()));
    auto* a = dynamic_cast<utl_tube_gui*>(panelFor(first, 0));
    auto* b = dynamic_cast<utl_tube_gui*>(panelFor(second, 130));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    for (utl_tube_gui* p : {a, b}) {
        // Together the limits allow a hue from -0.077 to 0.05 and a brightness from 0.902 to 1.1.
        // The 1e-6 absorbs float rounding at the computed ends.
        EXPECT_LE(p->tintHue, 0.05f);
        EXPECT_GE(p->tintHue, 0.05f - 0.127f - 1e-6f);
        EXPECT_GE(p->tintBrightness, 0.902f - 1e-6f);
        EXPECT_LE(p->tintBrightness, 1.1f + 1e-6f);
    }
    // One of the two values may be equal by coincidence; the tints count as different as soon as
    // either of them differs.
    EXPECT_TRUE(a->tintHue != b->tintHue || a->tintBrightness != b->tintBrightness);
    const wxImage pa = picture(a);
    const wxImage pb = picture(b);
    ASSERT_TRUE(pa.IsOk() && pb.IsOk());
    // Two tints can be as close as one brightness step (0.2 %), which leaves
    // most dark pixels alike: look at every pixel and colour.
    ASSERT_EQ(pa.GetSize(), pb.GetSize());
    const unsigned char* da = pa.GetData();
    const unsigned char* db = pb.GetData();
    int differing = 0;
    // Each pixel has three bytes, and each differing byte adds one. The equal sizes asserted above
    // keep the index inside both pictures.
    for (int i = 0; i < pa.GetWidth() * pa.GetHeight() * 3; ++i) differing += da[i] != db[i];
    EXPECT_GT(differing, 0) << "the tints show on the backgrounds";
}
