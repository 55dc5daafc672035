// The level meter panels, the polling timer the utility panels share, and
// their registration.
#include "product/panels/utl/qvUtilityPanels.h"

#include "product/panels/frame/qvPanelRows.h"
#include "product/modules/utility/utl_levels.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelControl.h"

#include <wx/timer.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using namespace qvrows;

constexpr int kLevel = qvLevelsId::OutputLevel;
constexpr int kLevelRight = qvLevelsId::RightLevel;
constexpr int kMeterLeft = qvLevelsId::PeakLeft;
constexpr int kMeterRight = qvLevelsId::PeakRight;
constexpr int kResetPeaks = qvLevelsId::ResetLearned;
constexpr int kPeakLeft = qvLevelsId::LearnedLeft;
constexpr int kPeakRight = qvLevelsId::LearnedRight;
// Learnt levels stay within the parameter's range.
constexpr float kLevelLimit = 32.0f;

// The level knob comes first in both tables, and the stereo table puts the right knob directly
// after it; OnPoll counts on this when it passes kLevelRow + 1.
enum : int { kLevelRow = 0 };
constexpr Rows<4> kMono = {
    knob("IDS_LEVEL_ADJUST", kLevel),
    meter("IDS_LEFT"),
    meter("IDS_RIGHT"),
    command("IDS_LEARN", kResetPeaks, 0),
};
constexpr Rows<5> kStereo = {
    knob("IDS_LEVEL_ADJUST", kLevel),
    knob("IDS_LEVEL_ADJUST2", kLevelRight),
    meter("IDS_LEFT"),
    meter("IDS_RIGHT"),
    command("IDS_LEARN", kResetPeaks, 0),
};
static_assert(complete(kMono) && complete(kStereo));

// Both casts hold because kLevelHooks is attached by levelsSpec alone, and the panels built on
// those specs derive from qvLevelsPanel.
void levelKnobTurned(qvAmpPanel& panel, int) { static_cast<qvLevelsPanel&>(panel).stopLearning(); }
void learnCommand(qvAmpPanel& panel, int) { static_cast<qvLevelsPanel&>(panel).learnClicked(); }

const qvPanelHooks kLevelHooks{&levelKnobTurned, &learnCommand, nullptr, nullptr};

// The bypass button alone; the refresh reads the level knobs in row order.
template <size_t N>
qvAmpPanelSpec levelsSpec(const char* module, const char* resource, const char* background, const Rows<N>& rows)
{
    return effect(module, resource, background, rows)
        .hooks(&kLevelHooks)
        .buttonsMask(QEL_BUTTON_BYPASS | QEL_BUTTON_SPARE);
}

const qvAmpPanelSpec kLevelsSpec =
    levelsSpec("utl_levels", "IDS_UTL_LEVELS_GUI", "utl_levels_background.jpg", kMono);
const qvAmpPanelSpec kStereoLevelsSpec =
    levelsSpec("utl_stereo_levels", "IDS_UTL_STEREO_LEVELS_GUI", "utl_stereo_levels_background.jpg", kStereo);

}  // namespace

const qvAmpPanelSpec* qvFindUtilityPanelSpec(const char* module)
{
    if (module == nullptr) return nullptr;
    // The specs are compared by name text, not by pointer. The result points at the long-lived
    // spec itself, so the caller must not free it.
    for (const qvAmpPanelSpec* spec : {&qvTunerPanelSpec(), &qvMultiTunerPanelSpec(), &kLevelsSpec, &kStereoLevelsSpec})
        if (std::strcmp(spec->module, module) == 0) return spec;
    return nullptr;
}

qvPollingPanel::qvPollingPanel(const qvAmpPanelSpec& spec, qelGenericGUI* editor, Zed_miscCoreAccess* module,
                               Zed_miscNativeAccess* engine, const wxPoint& position)
    : qvAmpPanel(spec, editor, module, engine, position)
{
}

qvPollingPanel::~qvPollingPanel()
{
    // No tick may reach a half-destroyed panel.
    delete poll;
    poll = nullptr;
}

bool qvPollingPanel::startPolling(int id, int intervalMs, bool oneShot)
{
    // The timer is created and bound once; a later call just restarts it with the new interval,
    // and its id argument is then ignored. Binding again would make OnPoll run twice per tick. The
    // bound member is virtual, so ticks reach the derived panel's override.
    if (poll == nullptr) {
        poll = new wxTimer(this, id);
        Bind(wxEVT_TIMER, &qvPollingPanel::OnPoll, this, id);
    }
    return poll->Start(intervalMs, oneShot);
}

qvLevelsPanel::qvLevelsPanel(const qvAmpPanelSpec& spec, qelGenericGUI* editor, Zed_miscCoreAccess* module,
                             Zed_miscNativeAccess* engine, const wxPoint& position)
    : qvPollingPanel(spec, editor, module, engine, position)
{
}

bool qvLevelsPanel::OnCreatePanelAndControls()
{
    // The frame builds the controls before the timer starts, so ticks find them in place. The
    // return value reports the frame's loading alone; a timer that fails to start is logged and
    // the panel stays usable.
    const bool loaded = qvAmpPanel::OnCreatePanelAndControls();
    // Without the timer the meters stand still and Learn only resets the peaks.
    if (!startPolling(kQvLevelsTimerId, 100, false)) QELC_LOG(QLS_ERROR, "Could not start timer");
    return loaded;
}

qelPushButton* qvLevelsPanel::learnButton() const
{
    return dynamic_cast<qelPushButton*>(controlOf("IDS_LEARN"));
}

// Stereo is recognised by the row count alone, 5 against 4 for mono. A row added to the mono table
// would make that panel pass as stereo.
bool qvLevelsPanel::stereo() const { return getSpec().rowCount == static_cast<int>(kStereo.size()); }

void qvLevelsPanel::learnClicked()
{
    const qelPushButton* learn = learnButton();
    if (learn == nullptr) return;
    // The button's state is read after the click: up means the user ended learning early, and the
    // levels learnt so far stay as they are.
    if (!learn->isPressed()) {
        countdown = -1;
        return;
    }
    countdown = kLearnTicks;
    // The held peaks are reset at the start so that the level is learnt from the signal after the
    // press, not from an older maximum.
    paramToCore(kResetPeaks, true, false);
}

void qvLevelsPanel::stopLearning()
{
    // A countdown of -1 means idle; OnPoll then still moves the meters but leaves the level
    // parameters alone.
    countdown = -1;
    if (qelPushButton* learn = learnButton()) learn->press(false, false);
}

void qvLevelsPanel::learnFrom(int peakId, int row, int levelId)
{
    float peak = 0.0f;
    paramFromCore(peakId, peak);
    // The held peak of silence is the lowest float: nothing to learn from yet.
    if (peak <= std::numeric_limits<float>::lowest()) return;
    // The level is the peak with its sign turned, which would bring that peak to zero: a peak of
    // -12 gives 12. The clamp turns a peak of -50 into 32 and one of 40 into -32.
    const float level = std::min(kLevelLimit, std::max(-kLevelLimit, -peak));
    // The knob and the parameter are set separately, so the level reaches the module even when the
    // row has no window.
    if (auto* knob = static_cast<qelControl*>(rowWindow(row))) knob->setValue(level);
    paramToCore(levelId, level, false);
}

void qvLevelsPanel::OnPoll(wxTimerEvent&)
{
    // Without the level knob's window the controls are not there, and the whole tick is skipped,
    // countdown included.
    if (rowWindow(kLevelRow) == nullptr) return;
    float value = 0.0f;
    for (const auto& [id, meterId] : {std::pair<int, const char*>{kMeterLeft, "IDS_LEFT"}, {kMeterRight, "IDS_RIGHT"}}) {
        paramFromCore(id, value);
        if (auto* meter = static_cast<qelControl*>(controlOf(meterId))) {
            meter->setValue(value);
            // The meter is repainted at once rather than with the next pending paint, which keeps
            // its movement in step with the timer.
            meter->Update();
        }
    }
    // Zero lasts for one tick after learning has run out; here it becomes the idle value, so the
    // decrement below never starts from zero.
    if (countdown == 0) countdown = -1;
    if (countdown < 0) return;
    // Counting down comes before learning, so of the 50 ticks after a press the first 49 set the
    // level and the last one just releases the button.
    if (--countdown == 0) {
        if (qelPushButton* learn = learnButton()) learn->press(false, false);
        return;
    }
    learnFrom(kPeakLeft, kLevelRow, kLevel);
    // The right channel has its own held peak, knob and parameter, so the two sides may settle on
    // different levels.
    if (stereo()) learnFrom(kPeakRight, kLevelRow + 1, kLevelRight);
}

utl_levels_gui::utl_levels_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                               const wxPoint& position)
    : qvLevelsPanel(kLevelsSpec, editor, module, engine, position)
{
}

utl_stereo_levels_gui::utl_stereo_levels_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module,
                                             Zed_miscNativeAccess* engine, const wxPoint& position)
    : qvLevelsPanel(kStereoLevelsSpec, editor, module, engine, position)
{
}

// Each name must equal the module name in the matching spec, because qvFindUtilityPanelSpec looks
// panels up by that text. The tuner classes are registered here too, next to the level meters.
void qvRegisterUtilityPanels()
{
    qelRegisterModulePanel<utl_tuner_gui>("utl_tuner");
    qelRegisterModulePanel<utl_multi_tuner_gui>("utl_multi_tuner");
    qelRegisterModulePanel<utl_levels_gui>("utl_levels");
    qelRegisterModulePanel<utl_stereo_levels_gui>("utl_stereo_levels");
}
