// The limiter, pedal, wah, stereo delay and algorithmic reverb tables. Rows
// stand in the order the panel finds its controls and the refresh reads them.
#include "product/panels/fx/qvStompPanels.h"

#include "product/panels/frame/qvPanelRows.h"
#include "product/engine/QvKxParameterTable.h"
#include "product/panels/fx/qvFxPanels.h"
#include "product/modules/delay/reverb_2.h"
#include "product/modules/drive/qvDriveIds.h"
#include "product/modules/dynamics/qvDynamicsIds.h"
#include "product/modules/delay/stereo_delay.h"
#include "product/modules/modulation/wah.h"

#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelControl.h"

#include <cstring>

namespace {

using namespace qvrows;

// The meter row carries no parameter id. limiterTick finds it by its "IDS_PROGRESS_COMPRESSION"
// string, so the two spellings must stay the same.
constexpr Rows<4> kLimiter = {
    knob("IDS_THRESHOLD", kQvIdThreshold),
    knob("IDS_ATTACK_MS", kQvIdAttackSpeed),
    knob("IDS_VOLUME", kQvIdOutputLevel2),
    meter("IDS_PROGRESS_COMPRESSION"),
};
// This table has no hooks: the rows alone tell the shared frame which control belongs to which
// parameter.
constexpr Rows<6> kGuvnor = {
    knob("IDS_GAIN", kQvIdPedalGain),     knob("IDS_BASS", kQvIdPedalBass),    knob("IDS_MID", kQvIdPedalMid),
    knob("IDS_TREBLE", kQvIdPedalTreble), knob("IDS_LEVEL", kQvIdPedalVolume), knob("IDS_MIX", kQvIdPedalMix),
};
// The germanium switch goes to the module only.
constexpr Rows<7> kScreamer = {
    knob("IDS_DRIVE", kQvIdPedalGain), knob("IDS_TONE", kQvIdPedalTone), knob("IDS_VOLUME", kQvIdPedalVolume),
    toggle("IDS_GERMANIUM", kQvIdGermanium, false), knob("IDS_BASS", kQvIdPedalBass), knob("IDS_MID", kQvIdPedalMid),
    knob("IDS_MIX", kQvIdPedalMix),
};

// Wah: tags 0 to 3 are the sweep modes (185), 10 to 12 the filter types (14).
using Wah = qvWahId;
constexpr int kWahMode = Wah::Mode;
constexpr int kWahType = Wah::FilterType;
constexpr int kWahAmount = Wah::PedalAmount;
// Keeps the filter types apart from the sweep modes, so that one tag tells both the group and the
// value: 2 is mode 2, 11 is type 1. A mode tag of 10 or more would be taken for a filter type.
constexpr int kTypeTag = 10;
// Positions in kWah below, kept in step by hand: the four modes fill rows 7 to 10 and the three
// types rows 11 to 13. Adding or moving a row there means changing these numbers too, and the
// literal rows 0 to 3 in wahRefresh.
enum : int { kWahAmountRow = 4, kWahMixRow = 5, kWahOvertonesRow = 6, kWahModeRow = 7, kWahTypeRow = 11 };
// The last argument of a selector row is the tag that wahCommand reads back as stateId. Within
// each group the tags must rise by one from row to row, because showSelection matches a value to a
// button by its offset from the group's first row.
constexpr Rows<14> kWah = {
    knob("IDS_MIN_FREQ", Wah::MinFrequency),
    knob("IDS_MIN_Q", Wah::MinQ),
    knob("IDS_MAX_FREQ", Wah::MaxFrequency),
    knob("IDS_MAX_Q", Wah::MaxQ),
    knob("IDS_AMOUNT", kWahAmount),
    knob("IDS_MIX", Wah::PedalMix),
    knob("IDS_OVERTONES", Wah::Overtones),
    command("IDS_TYPE_BPM", kWahMode, 0),
    command("IDS_TYPE_MIDI", kWahMode, 1),
    command("IDS_TYPE_SMART", kWahMode, 2),
    command("IDS_TYPE_AUTO", kWahMode, 3),
    command("IDS_LP", kWahType, kTypeTag + 0),
    command("IDS_BP", kWahType, kTypeTag + 1),
    command("IDS_HP", kWahType, kTypeTag + 2),
};

using StereoDelay = qvStereoDelayId;
constexpr Rows<5> kStereoDelay = {
    knob("IDS_DELAY_LEFT", StereoDelay::DelayLeft),   knob("IDS_DELAY_RIGHT", StereoDelay::DelayRight),
    knob("IDS_LEVEL_LEFT", StereoDelay::LevelLeft),   knob("IDS_LEVEL_RIGHT", StereoDelay::LevelRight),
    toggle("IDS_AMBIANCE", StereoDelay::Ambiance, true),
};
using Reverb = qvReverbId;
// The three character buttons have no parameter id, only their number 0 to 2; their clicks go to
// qvCharacterCommand through kReverbHooks.
constexpr Rows<8> kReverb2 = {
    knob("IDS_LENGTH", Reverb::Length),         knob("IDS_WET", Reverb::Amount),
    knob("IDS_PREDELAY", Reverb::PreDelay),     knob("IDS_MODULATION", Reverb::Modulation),
    knob("IDS_DAMPING", Reverb::Damping),       command("IDS_CHAR1", kNone, 0),
    command("IDS_CHAR2", kNone, 1), command("IDS_CHAR3", kNone, 2),
};
static_assert(complete(kLimiter) && complete(kGuvnor) && complete(kScreamer) && complete(kWah) &&
              complete(kStereoDelay) && complete(kReverb2));

// The cast is unchecked, so row must be one whose window is a qelControl; the callers here pass
// knob rows. A missing window stays null, which they test for.
qelControl* controlAt(qvAmpPanel& panel, int row) { return static_cast<qelControl*>(panel.rowWindow(row)); }

// A selector button: the clicked one stays lit (the skin's group darkens the
// others); a mode change brings back that mode's own amount.
void wahCommand(qvAmpPanel& panel, int row)
{
    if (auto* button = dynamic_cast<qelPushButton*>(panel.rowWindow(row))) button->press(true, false);
    const int tag = panel.getSpec().rows[row].stateId;
    if (tag >= kTypeTag) {
        // The band-pass button has tag 11 and sends 11 - 10 = 1. The return skips the amount knob,
        // which is reread only after a mode change.
        panel.paramToCore(kWahType, tag - kTypeTag, qvIsAutomatable(kWahType));
        return;
    }
    // The mode must reach the module before the amount is read back, or the knob would show the
    // amount of the mode just left.
    panel.paramToCore(kWahMode, tag, false);
    float amount = 0.0f;
    panel.paramFromCore(kWahAmount, amount);
    if (qelControl* knob = controlAt(panel, kWahAmountRow)) knob->setValue(amount);
}

// Lights button i of a group of n rows from first when i equals the value.
void showSelection(qvAmpPanel& panel, int first, int n, int value)
{
    // With first 11, n 3 and value 1, row 12 is lit and rows 11 and 13 go dark. A value outside 0
    // to n - 1 darkens the whole group.
    for (int i = 0; i < n; ++i)
        if (auto* button = dynamic_cast<qelPushButton*>(panel.rowWindow(first + i))) button->press(value == i, false);
}

void wahRefresh(qvAmpPanel& panel)
{
    // Shared by all the knobs through the lambda's reference, so a parameter that gets no answer
    // shows the number of the knob read before it. The order of the show calls therefore decides
    // that fallback.
    float value = 0.0f;
    const auto show = [&](int row) {
        panel.paramFromCore(panel.getSpec().rows[row].paramId, value);
        if (qelControl* knob = controlAt(panel, row)) knob->setValue(value);
    };
    // Amount and mix, rows 4 and 5, are left out here and read after the two button groups.
    for (int row : {0, 1, 2, 3, static_cast<int>(kWahOvertonesRow)}) show(row);
    // One int for both groups: an unanswered type shows the mode's number.
    int selected = 0;
    // If the mode gets no answer, the starting 0 lights the first mode button.
    panel.paramFromCore(kWahMode, selected);
    showSelection(panel, kWahModeRow, 4, selected);
    panel.paramFromCore(kWahType, selected);
    showSelection(panel, kWahTypeRow, 3, selected);
    show(kWahAmountRow);
    show(kWahMixRow);
}

void limiterTick(qvAmpPanel& panel) { qvShowGainReduction(panel, "IDS_PROGRESS_COMPRESSION", -24.0f); }

// The slots go by position: after a knob, on a command, on adjusting the panel, on refresh. The
// wah fills the second and fourth.
const qvPanelHooks kWahHooks{nullptr, &wahCommand, nullptr, &wahRefresh};
const qvPanelHooks kReverbHooks{nullptr, &qvCharacterCommand, nullptr, nullptr};

// The entries must stand in the order of the kQvStomp enumerators, since each panel class picks
// its table by that index; swapping two would give a module another's controls. The first string
// of an entry is the module name that qvFindStompPanelSpec compares.
const qvAmpPanelSpec kSpecs[kQvStompPanelCount] = {
    // The limiter's meter: first tick 50 ms after construction, then every 100 ms.
    effect("limiter", "IDS_LIMITER_GUI", "limiter_background.jpg", kLimiter)
        .firstTickMs(50)
        .tickMs(100)
        .tick(&limiterTick),
    effect("ped_guvnor", "IDS_PED_GUVNOR_GUI", "ped_guvnor_background.jpg", kGuvnor),
    effect("ped_screamer", "IDS_PED_SCREAMER_GUI", "ped_screamer_background.jpg", kScreamer),
    effect("wah", "IDS_WAH_GUI", "wah_background.jpg", kWah).hooks(&kWahHooks),
    // An unanswered ambience reads as on.
    effect("stereo_delay", "IDS_STEREO_DELAY_GUI", "stereo_delay_background.jpg", kStereoDelay).boolStart(true),
    effect("reverb_2", "IDS_REVERB_2_GUI", "reverb_2_background.jpg", kReverb2).hooks(&kReverbHooks),
};

}  // namespace

// The index is not checked here, so callers keep to the range. The reference points into a static
// table and can be kept.
const qvAmpPanelSpec& qvStompPanelSpecAt(int index) { return kSpecs[index]; }

const qvAmpPanelSpec* qvFindStompPanelSpec(const char* module)
{
    // strcmp must not be given null, so a null name is answered here like an unknown one.
    if (module == nullptr) return nullptr;
    // The match is exact, including case: "wah" finds its table, "Wah" gives null.
    for (const qvAmpPanelSpec& spec : kSpecs)
        if (std::strcmp(spec.module, module) == 0) return &spec;
    return nullptr;
}

void qvRegisterStompPanels()
{
    // The sequence runs from 0 to kQvStompPanelCount - 1, so a new enumerator placed before the
    // count is registered without a change here, but it needs its entry in kSpecs.
    qvRegisterTablePanels<qvStompPanelSpecAt>(std::make_integer_sequence<int, kQvStompPanelCount>());
}
