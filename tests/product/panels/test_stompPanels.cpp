// The limiter, pedal, wah, stereo delay, algorithmic reverb, tuner and level
// meter panels: checked against hand-written tables, against a recording
// module, and end to end with their real modules.
#include "qvFxPanelTestSupport.h"
#include "tests/support/qvWindowShot.h"

#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelStatic/qelStatic.h"
#include "product/engine/QvKxParameterTable.h"
#include "product/modules/delay/reverb_2.h"
#include "product/modules/delay/stereo_delay.h"
#include "product/modules/drive/qvDriveIds.h"
#include "product/modules/dynamics/qvDynamicsIds.h"
#include "product/modules/modulation/wah.h"
#include "product/modules/utility/utl_levels.h"
#include "product/modules/utility/utl_multi_tuner.h"
#include "product/modules/utility/utl_tuner.h"
#include "product/panels/fx/qvStompPanels.h"
#include "product/panels/utl/qvUtilityPanels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <wx/time.h>
#include <wx/utils.h>

namespace qvpanels {

namespace {

// Knob rows expect a report to the host unless the caller passes false. The fourth field,
// radioValue, stays false because only stepper rows read it.
Row knobRow(const char* id, int param, bool notify = true) { return {id, Kind::Knob, param, false, notify}; }
Row toggleRow(const char* id, int param, bool notify) { return {id, Kind::Toggle, param, false, notify}; }
// The index is dropped, so the click test recounts it: it starts at 0 whenever the parameter
// changes from one selector row to the next. The rows of one group must therefore stand together
// and in value order, or the expected values shift.
Row selectorRow(const char* id, int param, int index, bool notify)
{
    // radioValue is unused here; the index rides in the row list's order.
    (void)index;
    return {id, Kind::Selector, param, false, notify};
}

// Rows are compared with the panel's table position by position, so the order built here is part
// of the expectation: strobes, reference, silence, cents, noise, up and down pairs, then note
// labels, 33 rows in all.
std::vector<Row> multiTunerRows()
{
    static const char* const strobes[6] = {"IDS_STROBE_BITMAP_1", "IDS_STROBE_BITMAP_2", "IDS_STROBE_BITMAP_3",
                                           "IDS_STROBE_BITMAP_4", "IDS_STROBE_BITMAP_5", "IDS_STROBE_BITMAP_6"};
    static const char* const cents[6] = {"IDS_SAY_CENTS_1", "IDS_SAY_CENTS_2", "IDS_SAY_CENTS_3",
                                         "IDS_SAY_CENTS_4", "IDS_SAY_CENTS_5", "IDS_SAY_CENTS_6"};
    static const char* const ups[6] = {"IDS_UP_1", "IDS_UP_2", "IDS_UP_3", "IDS_UP_4", "IDS_UP_5", "IDS_UP_6"};
    static const char* const downs[6] = {"IDS_DOWN_1", "IDS_DOWN_2", "IDS_DOWN_3",
                                         "IDS_DOWN_4", "IDS_DOWN_5", "IDS_DOWN_6"};
    static const char* const says[6] = {"IDS_SAY_1", "IDS_SAY_2", "IDS_SAY_3", "IDS_SAY_4", "IDS_SAY_5", "IDS_SAY_6"};
    std::vector<Row> rows;
    for (const char* id : strobes) rows.push_back({id, Kind::Display, -1, false, false});
    rows.push_back({"IDS_A", Kind::Whole, qvTunerId::Reference, false, false});
    rows.push_back(toggleRow("IDS_SILENCE", qvTunerId::Silence, false));
    for (const char* id : cents) rows.push_back({id, Kind::Display, -1, false, false});
    rows.push_back({"IDS_NOISE", Kind::Momentary, qvTunerId::Noise, false, false});
    // The targets of the six strings lie two ids apart, and both buttons of a string share one.
    // For k = 2, IDS_UP_3 and IDS_DOWN_3 both step FirstNote + 4. The fourth field tells them
    // apart: true steps up, false steps down.
    for (int k = 0; k < 6; ++k) {
        const int target = qvMultiTunerId::FirstNote + 2 * k;
        rows.push_back({ups[k], Kind::Stepper, target, true, false});
        rows.push_back({downs[k], Kind::Stepper, target, false, false});
    }
    for (const char* id : says) rows.push_back({id, Kind::Display, -1, false, false});
    return rows;
}

// Button masks and timer ids of the panels.
struct Extra {
    const char* module;
    // Compared with the table's buttonsMask and with what the built panel returns from
    // getButtonsMask().
    int mask;
    // For polling panels this is the id of the poll timer, for the others that of the timer from
    // getTimer(). With -1 the test requires that the panel has no timer at all.
    int timerId;  // -1: none
};
// Entry p belongs to entry p of stompAndToolTranscription(), so both lists must grow together and
// in the same order; the table test checks the sizes and each name. The click test also derives
// buttons from the mask: a tweak button is expected with 63 only, a load button with anything but
// 40.
const Extra kExtras[] = {{"limiter", 63, 100},        {"ped_guvnor", 63, -1},       {"ped_screamer", 63, -1},
                         {"wah", 63, -1},             {"stereo_delay", 63, -1},     {"reverb_2", 63, -1},
                         {"utl_tuner", 43, 99},       {"utl_multi_tuner", 43, 99},  {"utl_levels", 40, 100},
                         {"utl_stereo_levels", 40, 100}};

// Looks in the stomp table first and falls back to the utility table, where the tuners and level
// meters are looked up. Callers check the result for null before using it.
const qvAmpPanelSpec* specOf(const char* module)
{
    const qvAmpPanelSpec* spec = qvFindStompPanelSpec(module);
    return spec != nullptr ? spec : qvFindUtilityPanelSpec(module);
}

// The frame kinds a written kind may be built as.
bool kindFits(Kind kind, qvAmpControl control)
{
    // Several written kinds share one frame control, so this check alone cannot separate them.
    // Knob and Whole differ by the wholeNumber flag, which differences() compares; Selector,
    // Command and Stepper are all built as Command and are told apart by what a click sends. A
    // kind without a case here fits nothing and is reported.
    switch (kind) {
    case Kind::Knob: return control == qvAmpControl::Knob;
    case Kind::Whole: return control == qvAmpControl::Knob;
    case Kind::Toggle: return control == qvAmpControl::Switch;
    case Kind::Momentary: return control == qvAmpControl::SelectButton;
    case Kind::Meter: return control == qvAmpControl::Meter;
    case Kind::Display: return control == qvAmpControl::Meter || control == qvAmpControl::Label;
    case Kind::Selector:
    case Kind::Command:
    case Kind::Stepper: return control == qvAmpControl::Command;
    default: return false;
    }
}

// Every difference between a panel's table and its written form.
std::vector<std::string> differences(const qvAmpPanelSpec& spec, const Transcribed& t, const Extra& extra)
{
    // An empty result means the table agrees with its written form. Each entry starts with the
    // module's name, so a failed comparison prints what is wrong and where.
    std::vector<std::string> found;
    const auto differ = [&](const std::string& what) { found.push_back(std::string(t.module) + ": " + what); };
    if (std::string(spec.resource) != t.resource) differ("resource");
    if (std::string(spec.background) != t.background) differ("background");
    if (spec.buttonsMask != extra.mask) differ("button mask");
    // Stops at a different row count, because the loop below indexes spec.rows by the written
    // count and would read past the end of a shorter table.
    if (spec.rowCount != static_cast<int>(t.rows.size())) {
        differ("row count");
        return found;
    }
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const qvAmpPanelRow& r = spec.rows[i];
        const Row& w = t.rows[i];
        const std::string at = std::string(w.id) + " ";
        if (std::string(r.xrcId) != w.id) differ(at + "id " + r.xrcId);
        if (!kindFits(w.kind, r.kind)) differ(at + "kind");
        // Displays and meters are written with parameter -1 and send nothing, so their ids are not
        // compared. Commands are skipped as well: the id that IDS_LEARN sends is checked by the
        // level meter test instead.
        const bool sends = w.kind != Kind::Display && w.kind != Kind::Meter && w.kind != Kind::Command;
        if (sends && r.paramId != w.param) differ(at + "parameter");
        // The flag of selectors and steppers is left out here. The click test covers both by
        // counting the host calls that a click causes.
        if (sends && r.notifyHost != w.notify && w.kind != Kind::Selector && w.kind != Kind::Stepper)
            differ(at + "host flag");
        // Checked for every row, so the flag is an error on any control not written as Whole, not
        // just missing from one that is.
        if (r.wholeNumber != (w.kind == Kind::Whole)) differ(at + "whole numbers");
    }
    return found;
}

// Fixture for panels over a recording module or a real one. Timer handlers are called directly by
// poll() and frameTick(), which lets a test count ticks exactly instead of waiting for them.
class StompPanels : public FxPanelTest {
protected:
    StompPanels() : FxPanelTest("drive, delay and tool panels") {}

    // A polling panel whose ticks the test delivers itself: its own timer is
    // stopped, so no tick arrives while the test pumps events.
    template <typename P>
    P* panelOf(qelcModuleCore<float, 0>* core)
    {
        // A panel of another class gives null here, and the expectation only records the failure.
        // The calling test has to assert on the result before it goes on.
        auto* panel = dynamic_cast<P*>(panelFor(core));
        EXPECT_NE(nullptr, panel);
        if (panel != nullptr && panel->pollTimer() != nullptr) {
            // The timer has to be running when the panel is handed over, which shows that set-up
            // armed it. Once stopped, it cannot add reads or writes to the recording module
            // between two calls of poll().
            EXPECT_TRUE(panel->pollTimer()->IsRunning());
            panel->pollTimer()->Stop();
        }
        return panel;
    }
    // One tick; the interval the panel armed stays readable.
    static void poll(qvPollingPanel* panel)
    {
        wxTimerEvent event(*panel->pollTimer());
        // The handler runs first because it may arm the timer again with another interval, 100 ms
        // when active or 1000 ms when bypassed on a tuner. Stopping comes after that, so the new
        // interval can be read but does not fire.
        panel->OnPoll(event);
        panel->pollTimer()->Stop();
    }
    // Drives the frame's own timer, as the limiter uses it. Unlike poll() it leaves the timer as
    // the handler left it, so tests can check that it is still running.
    static void frameTick(qvAmpPanel* panel)
    {
        wxTimerEvent event(*panel->getTimer());
        panel->OnTimer(event);
    }
    // Plays a sine into a real module in blocks of 512 at 44.1 kHz.
    static void play(qelcModuleCore<float, 0>* core, double amplitude, double hz, int frames, int channels = 1)
    {
        std::vector<float> x(512);
        std::vector<float> y(512);
        qelSafeStorage<float> ch[2];
        // Whole blocks only, so the length is rounded up: 22050 frames become 44 blocks, or 22528
        // frames. The sine is computed from done + i, which keeps its phase continuous across
        // block borders.
        for (int done = 0; done < frames; done += 512) {
            for (int i = 0; i < 512; ++i)
                x[i] = y[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * (done + i) / 44100.0));
            // Both storages are attached and filled alike whatever the channel count is; channels
            // only tells the module how many of them to process.
            ch[0].attach(x.data(), 512);
            ch[1].attach(y.data(), 512);
            core->processSamples(ch, 512, channels);
        }
        // The vectors own the samples, so the storages are left without a pointer into them before
        // everything goes out of scope.
        ch[0].attach(nullptr, 0);
        ch[1].attach(nullptr, 0);
    }
};

// Alpha is read but dropped, so colours compare by red, green and blue alone.
wxColour pixel(const qelBitmap& bitmap, int x, int y)
{
    unsigned char r = 0, g = 0, b = 0, a = 0;
    bitmap.getPixel(x, y, r, g, b, a);
    return wxColour(r, g, b);
}

// Returns the picture as the control has composed it, or null when the panel has no qelControl
// under that id. The pointer is borrowed; a test that needs an earlier state for comparison has to
// copy it with pixelsOf().
const qelBitmap* displayOf(wxWindow* panel, const char* id)
{
    auto* control = dynamic_cast<qelControl*>(panel->FindWindow(XRCID(id)));
    return control != nullptr ? control->getComposed().get() : nullptr;
}

// Takes a copy of the bytes, stride times height, so that a picture from before a tick can be
// compared with the one after it. A null picture gives an empty vector.
std::vector<unsigned char> pixelsOf(const qelBitmap* bitmap)
{
    if (bitmap == nullptr) return {};
    return std::vector<unsigned char>(bitmap->pixels(), bitmap->pixels() + bitmap->stride() * bitmap->GetHeight());
}

}  // namespace

using StereoDelay = qvStereoDelayId;
using Wah = qvWahId;

// The expected panels, built once on first use. Modules follow the order of kExtras and rows
// follow the order of the panel tables, since both are matched by position. Names, ids, kinds and
// host flags are written out here rather than taken from the tables, otherwise the comparison
// would prove nothing.
const std::vector<Transcribed>& stompAndToolTranscription()
{
    static const std::vector<Transcribed> panels = {
        {"limiter", "IDS_LIMITER_GUI", "limiter_background.jpg",
         {knobRow("IDS_THRESHOLD", kQvIdThreshold), knobRow("IDS_ATTACK_MS", kQvIdAttackSpeed),
          knobRow("IDS_VOLUME", kQvIdOutputLevel2),
          {"IDS_PROGRESS_COMPRESSION", Kind::Meter, -1, false, false}}},
        {"ped_guvnor", "IDS_PED_GUVNOR_GUI", "ped_guvnor_background.jpg",
         {knobRow("IDS_GAIN", kQvIdPedalGain), knobRow("IDS_BASS", kQvIdPedalBass), knobRow("IDS_MID", kQvIdPedalMid),
          knobRow("IDS_TREBLE", kQvIdPedalTreble), knobRow("IDS_LEVEL", kQvIdPedalVolume),
          knobRow("IDS_MIX", kQvIdPedalMix)}},
        {"ped_screamer", "IDS_PED_SCREAMER_GUI", "ped_screamer_background.jpg",
         {knobRow("IDS_DRIVE", kQvIdPedalGain), knobRow("IDS_TONE", kQvIdPedalTone),
          knobRow("IDS_VOLUME", kQvIdPedalVolume), toggleRow("IDS_GERMANIUM", kQvIdGermanium, false),
          knobRow("IDS_BASS", kQvIdPedalBass), knobRow("IDS_MID", kQvIdPedalMid), knobRow("IDS_MIX", kQvIdPedalMix)}},
        {"wah", "IDS_WAH_GUI", "wah_background.jpg",
         {knobRow("IDS_MIN_FREQ", Wah::MinFrequency), knobRow("IDS_MIN_Q", Wah::MinQ),
          knobRow("IDS_MAX_FREQ", Wah::MaxFrequency), knobRow("IDS_MAX_Q", Wah::MaxQ),
          knobRow("IDS_AMOUNT", Wah::PedalAmount), knobRow("IDS_MIX", Wah::PedalMix),
          knobRow("IDS_OVERTONES", Wah::Overtones), selectorRow("IDS_TYPE_BPM", Wah::Mode, 0, false),
          selectorRow("IDS_TYPE_MIDI", Wah::Mode, 1, false), selectorRow("IDS_TYPE_SMART", Wah::Mode, 2, false),
          selectorRow("IDS_TYPE_AUTO", Wah::Mode, 3, false), selectorRow("IDS_LP", Wah::FilterType, 0, true),
          selectorRow("IDS_BP", Wah::FilterType, 1, true), selectorRow("IDS_HP", Wah::FilterType, 2, true)}},
        {"stereo_delay", "IDS_STEREO_DELAY_GUI", "stereo_delay_background.jpg",
         {knobRow("IDS_DELAY_LEFT", StereoDelay::DelayLeft), knobRow("IDS_DELAY_RIGHT", StereoDelay::DelayRight),
          knobRow("IDS_LEVEL_LEFT", StereoDelay::LevelLeft), knobRow("IDS_LEVEL_RIGHT", StereoDelay::LevelRight),
          toggleRow("IDS_AMBIANCE", StereoDelay::Ambiance, true)}},
        {"reverb_2", "IDS_REVERB_2_GUI", "reverb_2_background.jpg",
         {knobRow("IDS_LENGTH", qvReverbId::Length), knobRow("IDS_WET", qvReverbId::Amount),
          knobRow("IDS_PREDELAY", qvReverbId::PreDelay), knobRow("IDS_MODULATION", qvReverbId::Modulation),
          knobRow("IDS_DAMPING", qvReverbId::Damping),
          {"IDS_CHAR1", Kind::Command, -1, false, false},
          {"IDS_CHAR2", Kind::Command, -1, false, false},
          {"IDS_CHAR3", Kind::Command, -1, false, false}}},
        {"utl_tuner", "IDS_UTL_TUNER_GUI", "utl_tuner_background.jpg",
         {{"IDS_GRAPH_BITMAP", Kind::Display, -1, false, false},
          {"IDS_STROBE_BITMAP", Kind::Display, -1, false, false},
          {"IDS_A", Kind::Whole, qvTunerId::Reference, false, false},
          toggleRow("IDS_SILENCE", qvTunerId::Silence, false),
          {"IDS_NOISE", Kind::Momentary, qvTunerId::Noise, false, false}}},
        {"utl_multi_tuner", "IDS_UTL_MULTI_TUNER_GUI", "utl_multi_tuner_background.jpg", multiTunerRows()},
        {"utl_levels", "IDS_UTL_LEVELS_GUI", "utl_levels_background.jpg",
         {knobRow("IDS_LEVEL_ADJUST", qvLevelsId::OutputLevel), {"IDS_LEFT", Kind::Meter, -1, false, false},
          {"IDS_RIGHT", Kind::Meter, -1, false, false},
          {"IDS_LEARN", Kind::Command, qvLevelsId::ResetLearned, false, false}}},
        {"utl_stereo_levels", "IDS_UTL_STEREO_LEVELS_GUI", "utl_stereo_levels_background.jpg",
         {knobRow("IDS_LEVEL_ADJUST", qvLevelsId::OutputLevel), knobRow("IDS_LEVEL_ADJUST2", qvLevelsId::RightLevel),
          {"IDS_LEFT", Kind::Meter, -1, false, false}, {"IDS_RIGHT", Kind::Meter, -1, false, false},
          {"IDS_LEARN", Kind::Command, qvLevelsId::ResetLearned, false, false}}},
    };
    return panels;
}

// Gives a recording module fixed readings and advances its panel a few ticks, so that a picture of
// it shows something. Panels that do not poll are left untouched.
void showReadings(RecordingModule* core, qvAmpPanel* panel)
{
    auto* polling = dynamic_cast<qvPollingPanel*>(panel);
    if (polling == nullptr || polling->pollTimer() == nullptr) return;
    // A steady A a little sharp on the tuners; meters at -12 and -6 dB.
    core->floats[qvTunerId::Note] = 48.0f;
    core->floats[qvTunerId::Deviation] = 6.0f;
    core->floats[qvTunerId::Clarity] = 3.0f;
    core->floats[qvLevelsId::PeakLeft] = -12.0f;
    core->floats[qvLevelsId::PeakRight] = -6.0f;
    // Per-string readings of the six-string tuner: the deviation of string k is at 209 + 2k and
    // its strength at 222 + k. String 1 gets -5 at 211 and strength 10 at 223; string 6 gets 5 at
    // 221 and strength 60 at 228.
    for (int k = 1; k <= 6; ++k) {
        core->floats[209 + 2 * k] = static_cast<float>(2 * k - 7);
        core->floats[222 + k] = 10.0f * static_cast<float>(k);
    }
    // One tick would not do: a tuner's strobe needs a previous reading before it moves.
    for (int i = 0; i < 4; ++i) {
        wxTimerEvent event(*polling->pollTimer());
        polling->OnPoll(event);
    }
}

namespace {

// Checks the tables, then checks the checker: a comparison that overlooked a kind of difference
// would also pass on a wrong table, so one slip of each sort is planted and has to be reported.
TEST_F(StompPanels, TablesMatchTheWrittenTablesAndPlantedSlipsAreCaught)
{
    const auto& written = stompAndToolTranscription();
    // Has to hold before the loop, which indexes kExtras with positions in the written list.
    ASSERT_EQ(std::size(kExtras), written.size());
    for (size_t p = 0; p < written.size(); ++p) {
        const Transcribed& t = written[p];
        ASSERT_STREQ(kExtras[p].module, t.module);
        const qvAmpPanelSpec* spec = specOf(t.module);
        ASSERT_NE(nullptr, spec) << t.module;
        // Compared with an empty vector rather than tested with empty(), so a failure lists the
        // differences found.
        EXPECT_EQ(std::vector<std::string>{}, differences(*spec, t, kExtras[p]));

        // Slips planted in a copy of the table: each one is reported.
        std::vector<qvAmpPanelRow> rows(spec->rows, spec->rows + spec->rowCount);
        // The copied spec still points at the real rows; redirecting it to the vector keeps the
        // planted slips out of the panel's own table.
        qvAmpPanelSpec copy = *spec;
        copy.rows = rows.data();
        // Expects at least one difference, then restores both the rows and the spec, so that every
        // slip is tested alone and cannot be hidden by the one before it.
        const auto caught = [&](const char* what) {
            EXPECT_FALSE(differences(copy, t, kExtras[p]).empty()) << t.module << ": " << what;
            rows.assign(spec->rows, spec->rows + spec->rowCount);
            copy = *spec;
            copy.rows = rows.data();
        };
        const size_t last = rows.size() - 1;
        rows[last].xrcId = "IDS_SOMETHING_ELSE";
        caught("id");
        // The parameter and host flag slips need a row for which differences() compares both. On a
        // selector, for example, a flipped host flag would go unreported and the check would fail.
        const auto sending = std::find_if(t.rows.begin(), t.rows.end(), [](const Row& r) {
            return r.kind == Kind::Knob || r.kind == Kind::Whole || r.kind == Kind::Toggle;
        });
        ASSERT_NE(t.rows.end(), sending);
        const size_t s = static_cast<size_t>(sending - t.rows.begin());
        rows[s].paramId += 1;
        caught("parameter");
        rows[s].notifyHost = !rows[s].notifyHost;
        caught("host flag");
        // Command fits none of the three kinds searched for above, so this is a mismatch whichever
        // row was found.
        rows[s].kind = qvAmpControl::Command;
        caught("kind");
        // Flipping the bit changes the mask whether or not the panel had it set.
        copy.buttonsMask ^= QEL_BUTTON_LOAD;
        caught("mask");
        // Only the count shrinks, the rows stay whole; this takes the early return in
        // differences().
        copy.rowCount -= 1;
        caught("row count");
        copy.background = "other_background.jpg";
        caught("background");
    }
}

// Builds each panel over a recording module and works every written row by its kind, comparing
// what reaches the module and the host. This covers what the tables cannot show, such as the value
// a selector or stepper sends.
TEST_F(StompPanels, EveryControlIsFoundAndSendsAsWritten)
{
    for (size_t p = 0; p < stompAndToolTranscription().size(); ++p) {
        const Transcribed& t = stompAndToolTranscription()[p];
        SCOPED_TRACE(t.module);
        RecordingModule* core = module(t.module);
        // The six string targets are in place before the panel is built, as valid notes for it to
        // show. They are set for every module, though only the six-string tuner has such targets.
        for (int k = 1; k <= 6; ++k) core->floats[qvMultiTunerId::FirstNote + 2 * (k - 1)] = 30.0f;
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        EXPECT_EQ(kExtras[p].mask, panel->getButtonsMask());
        EXPECT_EQ(kExtras[p].mask == 63, panel->m_pTweakButton != nullptr);
        EXPECT_EQ(kExtras[p].mask != 40, panel->m_pLoadButton != nullptr);
        // A polling panel has a timer of its own beside the frame's, and that is the one whose id
        // is written in kExtras.
        wxTimer* timer = panel->getTimer();
        if (auto* polling = dynamic_cast<qvPollingPanel*>(panel)) timer = polling->pollTimer();
        if (kExtras[p].timerId < 0) {
            EXPECT_EQ(nullptr, timer);
        } else {
            ASSERT_NE(nullptr, timer);
            EXPECT_EQ(kExtras[p].timerId, timer->GetId());
            EXPECT_TRUE(timer->IsRunning());
        }
        // Rebuilds the value each selector should send from its place in its group. In the wah,
        // IDS_TYPE_AUTO is the fourth mode and must send 3; IDS_LP follows with another parameter,
        // so the count returns to 0.
        int selectorIndex = 0;
        int lastSelectorParam = -1;
        for (const Row& row : t.rows) {
            SCOPED_TRACE(row.id);
            wxWindow* window = panel->FindWindow(XRCID(row.id));
            ASSERT_NE(nullptr, window);
            // Cleared for each row, so that values sent by the set-up or by earlier rows cannot
            // satisfy or spoil the checks.
            core->writes.clear();
            engine->hostCalls.clear();
            // Only ids with a host index are reported, selectors' too.
            const bool toHost = row.notify && qvIsAutomatable(row.param);
            switch (row.kind) {
            case Kind::Knob:
            case Kind::Whole: {
                qelControl* control = knob(panel, row.id);
                ASSERT_NE(nullptr, control);
                // An uneven fraction of the range, so a whole-number knob lands between two
                // integers. The assertion below makes sure of that; on an integer the floor would
                // change nothing and the check would pass without testing it.
                control->setValue(control->minimum + (control->maximum - control->minimum) * 0.2537f);
                const float v = row.kind == Kind::Whole ? std::floor(control->getValue()) : control->getValue();
                if (row.kind == Kind::Whole) {
                    ASSERT_NE(v, control->getValue()) << "a fraction to drop";
                }
                // Every kind of scroll event has to send the current value once, giving nine
                // writes. The host gets as many calls if the row is marked for it and its id is
                // automatable, otherwise none.
                for (wxEventType type : kScrollTypes) scroll(panel, row.id, type);
                ASSERT_EQ(9u, core->writes.size());
                for (const Write& w : core->writes) EXPECT_EQ((Write{row.param, 'f', v}), w);
                EXPECT_EQ(toHost ? 9u : 0u, engine->hostCalls.size());
                break;
            }
            case Kind::Toggle: {
                qelPushButton* toggle = button(panel, row.id);
                ASSERT_NE(nullptr, toggle);
                ASSERT_TRUE(toggle->sticky);
                const bool before = toggle->isPressed();
                // Two clicks bring the switch back to where it started and show both directions. A
                // switch that starts released must write 1 and then 0.
                click(panel, row.id);
                click(panel, row.id);
                EXPECT_EQ((std::vector<Write>{{row.param, 'b', before ? 0.0f : 1.0f},
                                              {row.param, 'b', before ? 1.0f : 0.0f}}),
                          core->writes);
                EXPECT_EQ(toHost ? 2u : 0u, engine->hostCalls.size());
                break;
            }
            case Kind::Momentary:
                click(panel, row.id);
                // One click writes true once. No false follows on release, although the button is
                // not meant to stay down.
                EXPECT_EQ((std::vector<Write>{{row.param, 'b', 1.0f}}), core->writes);
                EXPECT_TRUE(engine->hostCalls.empty());
                break;
            case Kind::Selector: {
                if (row.param != lastSelectorParam) selectorIndex = 0;
                lastSelectorParam = row.param;
                qelPushButton* selector = button(panel, row.id);
                ASSERT_NE(nullptr, selector);
                EXPECT_TRUE(selector->sticky);
                click(panel, row.id);
                ASSERT_FALSE(core->writes.empty());
                // Only the first write is pinned, so a selector may send more after its own value.
                // The number of host calls is still exact.
                EXPECT_EQ((Write{row.param, 'i', static_cast<float>(selectorIndex)}), core->writes[0]);
                EXPECT_TRUE(selector->isPressed());
                EXPECT_EQ(toHost ? 1u : 0u, engine->hostCalls.size());
                ++selectorIndex;
                break;
            }
            case Kind::Stepper:
                // Set again before each click, so the result does not depend on the button before
                // it: from 30 the up button writes 31 and the down button 29, both as integers.
                core->floats[row.param] = 30.0f;
                click(panel, row.id);
                EXPECT_EQ((std::vector<Write>{{row.param, 'i', row.radioValue ? 31.0f : 29.0f}}), core->writes);
                EXPECT_TRUE(engine->hostCalls.empty());
                break;
            case Kind::Meter:
            case Kind::Display:
                // Scroll events are sent to displays too, since a meter is a control like a knob
                // and could be wired to a parameter by mistake.
                for (wxEventType type : kScrollTypes) scroll(panel, row.id, type);
                EXPECT_TRUE(core->writes.empty()) << "a display sends nothing";
                break;
            // Commands are only looked up here. A click may open a modal editor, as IDS_CHAR2
            // does, and the tests made for them handle that.
            default: ASSERT_NE(nullptr, button(panel, row.id)); break;
            }
        }
        // The panel goes before the next module gets one, so its running timer does not tick
        // during the following rounds.
        panel->Destroy();
        pump();
    }
}

TEST_F(StompPanels, LimiterMeterShowsReductionOverTwentyFourDecibels)
{
    RecordingModule* core = module("limiter");
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    auto* meter = knob(panel, "IDS_PROGRESS_COMPRESSION");
    ASSERT_NE(nullptr, meter);
    // The meter shows the negated reading divided by 24: -6 dB gives 0.25, -24 dB fills it and 0
    // dB leaves it empty.
    for (const auto& [reading, shown] : {std::pair<float, float>{-6.0f, 0.25f}, {-24.0f, 1.0f}, {0.0f, 0.0f}}) {
        core->floats[kQvIdMeter] = reading;
        frameTick(panel);
        EXPECT_FLOAT_EQ(shown, meter->getValue()) << reading;
        EXPECT_EQ(100, panel->getTimer()->GetInterval());
        EXPECT_TRUE(panel->getTimer()->IsRunning());
    }
    // This reading would show as 0.5 on an active limiter, so the 0 expected below can only come
    // from the bypass.
    core->floats[kQvIdMeter] = -12.0f;
    core->enable(false);
    panel->OnEnableDisableControls();
    frameTick(panel);
    EXPECT_EQ(0.0f, meter->getValue()) << "bypassed";
    EXPECT_TRUE(panel->getTimer()->IsRunning()) << "still ticking";
    EXPECT_EQ(100, panel->getTimer()->GetInterval());
    EXPECT_FALSE(panel->FindWindow(XRCID("IDS_THRESHOLD"))->IsThisEnabled());
}

// The limiter and the two pedals on their real modules: the refresh shows the
// module's values, knobs and the switch change it, the meter shows reduction.
TEST_F(StompPanels, LimiterAndPedalsDriveTheirRealModules)
{
    qelcModuleCore<float, 0>* limiter = engine->appendReal("limiter");
    qelcModuleCore<float, 0>* guvnor = engine->appendReal("ped_guvnor");
    qelcModuleCore<float, 0>* screamer = engine->appendReal("ped_screamer");
    ASSERT_TRUE(limiter != nullptr && guvnor != nullptr && screamer != nullptr);
    qvAmpPanel* limiterPanel = panelFor(limiter);
    qvAmpPanel* guvnorPanel = panelFor(guvnor, 130);
    qvAmpPanel* screamerPanel = panelFor(screamer, 260);
    ASSERT_TRUE(limiterPanel != nullptr && guvnorPanel != nullptr && screamerPanel != nullptr);
    EXPECT_EQ(-16.0f, knob(limiterPanel, "IDS_THRESHOLD")->getValue());
    EXPECT_EQ(50.0f, knob(limiterPanel, "IDS_ATTACK_MS")->getValue());
    EXPECT_EQ(3.0f, knob(guvnorPanel, "IDS_GAIN")->getValue());
    EXPECT_EQ(2.0f, knob(screamerPanel, "IDS_DRIVE")->getValue());

    frameTick(limiterPanel);
    EXPECT_EQ(0.0f, knob(limiterPanel, "IDS_PROGRESS_COMPRESSION")->getValue()) << "nothing played yet";
    // Full scale is 16 dB above the default threshold of -16, which leaves plenty to reduce. The
    // sound lasts about half a second at 44.1 kHz.
    play(limiter, 1.0, 441.0, 22050);
    frameTick(limiterPanel);
    float reduction = 0.0f;
    // The expected meter value is computed from the module's own reading, so the test does not
    // depend on the exact behaviour of the limiter. The assertion that follows rules out a reading
    // near 0, with which a dead meter would pass as well.
    limiter->paramFromCore(kQvIdMeter, reduction);
    ASSERT_LT(reduction, -1.0f) << "a full-scale sine is limited";
    EXPECT_FLOAT_EQ(-reduction / 24.0f, knob(limiterPanel, "IDS_PROGRESS_COMPRESSION")->getValue());

    // The parameter ids stand here as plain numbers and not as the named constants, so a constant
    // that changes its number shows up as a failure.
    const struct {
        qvAmpPanel* panel;
        qelcModuleCore<float, 0>* module;
        const char* id;
        int param;
        float value;
    } knobs[] = {{limiterPanel, limiter, "IDS_THRESHOLD", 111, -30.0f}, {limiterPanel, limiter, "IDS_VOLUME", 229, -6.0f},
                 {guvnorPanel, guvnor, "IDS_TREBLE", 239, 8.0f},       {guvnorPanel, guvnor, "IDS_MIX", 241, 40.0f},
                 {screamerPanel, screamer, "IDS_TONE", 240, 7.0f},     {screamerPanel, screamer, "IDS_BASS", 237, 6.0f}};
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.id);
        knob(k.panel, k.id)->setValue(k.value);
        scroll(k.panel, k.id);
        float stored = 0.0f;
        k.module->paramFromCore(k.param, stored);
        EXPECT_NEAR(k.value, stored, 1e-5f);
    }
    click(screamerPanel, "IDS_GERMANIUM");
    bool germanium = false;
    screamer->paramFromCore(kQvIdGermanium, germanium);
    EXPECT_TRUE(germanium);
    // Changes the module behind the panel's back. The button follows only once the panel is told
    // to reflect the module again.
    screamer->paramToCore(kQvIdGermanium, false);
    screamerPanel->OnReflectPresetOnGUI();
    EXPECT_FALSE(button(screamerPanel, "IDS_GERMANIUM")->isPressed());
}

TEST_F(StompPanels, ScreamerGermaniumGoesToTheModuleOnlyAndIsShownWithoutAClick)
{
    RecordingModule* core = module("ped_screamer");
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    qelPushButton* germanium = button(panel, "IDS_GERMANIUM");
    ASSERT_NE(nullptr, germanium);
    // The recording module has no entry for this id yet, so what shows is the panel's fallback.
    // The stereo delay's ambience falls back to on in the same situation.
    EXPECT_FALSE(germanium->isPressed()) << "an unanswered germanium reads as off";
    core->writes.clear();
    engine->hostCalls.clear();
    click(panel, "IDS_GERMANIUM");
    EXPECT_EQ((std::vector<Write>{{kQvIdGermanium, 'b', 1.0f}}), core->writes);
    EXPECT_TRUE(engine->hostCalls.empty());

    core->bools[kQvIdGermanium] = false;
    panel->OnReflectPresetOnGUI();
    EXPECT_FALSE(germanium->isPressed());
    core->bools[kQvIdGermanium] = true;
    // Both records are emptied just before the refresh, so what they hold afterwards comes from
    // the refresh alone.
    core->writes.clear();
    core->reads.clear();
    panel->OnReflectPresetOnGUI();
    pump();
    EXPECT_TRUE(germanium->isPressed());
    EXPECT_TRUE(core->writes.empty()) << "reflection fires no click";
    // One read per control in row order: drive 234, tone 240, volume 236, germanium 60, bass 237,
    // mid 238, mix 241. A control read twice, or one left out, fails here.
    EXPECT_EQ((std::vector<int>{234, 240, 236, 60, 237, 238, 241}), core->reads);

    // MIDI learn takes the id the handler sends.
    panel->m_nLastParamId = -1;
    germanium->OnFireDefaultEvent();
    pump();
    EXPECT_EQ(60, panel->m_nLastParamId);
}

TEST_F(StompPanels, WahModesBringBackTheirAmountAndOnlyTheFilterTypeReachesTheHost)
{
    qelcModuleCore<float, 0>* core = engine->appendReal("wah");
    ASSERT_NE(nullptr, core);
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    qelControl* amount = knob(panel, "IDS_AMOUNT");
    ASSERT_NE(nullptr, amount);
    EXPECT_TRUE(button(panel, "IDS_TYPE_BPM")->isPressed());
    EXPECT_TRUE(button(panel, "IDS_LP")->isPressed());
    // Stores 4.0 as the amount of the tempo mode, the one lit at the start. Each mode keeps its
    // own amount: the MIDI mode brings another value to the knob, and going back has to restore
    // 4.0.
    amount->setValue(4.0f);
    scroll(panel, "IDS_AMOUNT");  // the tempo mode's amount
    engine->hostCalls.clear();
    click(panel, "IDS_TYPE_MIDI");
    EXPECT_TRUE(button(panel, "IDS_TYPE_MIDI")->isPressed());
    EXPECT_FALSE(button(panel, "IDS_TYPE_BPM")->isPressed());
    const float midiAmount = amount->getValue();
    // Read back from the module to show that the knob displays the amount the module now uses, not
    // just some changed number.
    float stored = -1.0f;
    core->paramFromCore(Wah::PedalAmount, stored);
    EXPECT_EQ(stored, midiAmount);
    EXPECT_NE(4.0f, midiAmount);
    click(panel, "IDS_TYPE_BPM");
    EXPECT_EQ(4.0f, amount->getValue());
    click(panel, "IDS_TYPE_BPM");  // the lit button stays lit
    EXPECT_TRUE(button(panel, "IDS_TYPE_BPM")->isPressed());
    EXPECT_TRUE(engine->hostCalls.empty()) << "mode changes stay with the module";

    // The host calls are not cleared before this click, so the last check covers mode and filter
    // clicks together. The filter rows are written as reporting to the host, but a report also
    // needs an automatable id, so none is expected.
    click(panel, "IDS_HP");
    int type = -1;
    core->paramFromCore(Wah::FilterType, type);
    EXPECT_EQ(2, type);
    EXPECT_TRUE(button(panel, "IDS_HP")->isPressed());
    EXPECT_FALSE(button(panel, "IDS_LP")->isPressed());
    EXPECT_TRUE(engine->hostCalls.empty()) << "the filter type (14) has no host index: the module only";
}

TEST_F(StompPanels, WahShowsNoSelectionForStoredValuesOutsideItsGroups)
{
    RecordingModule* core = module("wah");
    // Mode (185) is 7, outside the four values 0 to 3, so no mode button may light. Filter type
    // (14) is 1 and lights the second button of its group.
    core->floats = {{11, 300.0f}, {13, 2.0f}, {15, 1200.0f}, {17, 3.0f}, {178, 4.0f},
                    {185, 7.0f},  {14, 1.0f}, {242, 6.0f},   {243, 50.0f}};
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    for (const char* id : {"IDS_TYPE_BPM", "IDS_TYPE_MIDI", "IDS_TYPE_SMART", "IDS_TYPE_AUTO"})
        EXPECT_FALSE(button(panel, id)->isPressed()) << id;
    EXPECT_TRUE(button(panel, "IDS_BP")->isPressed());
    EXPECT_EQ(6.0f, knob(panel, "IDS_AMOUNT")->getValue());
    core->reads.clear();
    // The other way round: 5 lies outside the filter group's 0 to 2 and clears it, including the
    // button lit before, while mode 2 lights the third mode button.
    core->floats[Wah::FilterType] = 5.0f;
    core->floats[Wah::Mode] = 2.0f;
    panel->OnReflectPresetOnGUI();
    // Each id is read once, also those shared by a group of buttons. The amount, 242, comes after
    // the mode, 185, although its row stands earlier in the table.
    EXPECT_EQ((std::vector<int>{11, 13, 15, 17, 178, 185, 14, 242, 243}), core->reads);
    EXPECT_TRUE(button(panel, "IDS_TYPE_SMART")->isPressed());
    for (const char* id : {"IDS_LP", "IDS_BP", "IDS_HP"}) EXPECT_FALSE(button(panel, id)->isPressed()) << id;
    EXPECT_TRUE(core->writes.empty());

    // MIDI learn maps the group's id.
    for (const auto& [id, param] : {std::pair<const char*, int>{"IDS_TYPE_AUTO", 185}, {"IDS_HP", 14}}) {
        panel->m_nLastParamId = -1;
        button(panel, id)->OnFireDefaultEvent();
        pump();
        EXPECT_EQ(param, panel->m_nLastParamId) << id;
    }
}

TEST_F(StompPanels, StereoDelayAndReverbOnTheirRealModules)
{
    qelcModuleCore<float, 0>* delay = engine->appendReal("stereo_delay");
    qelcModuleCore<float, 0>* reverb = engine->appendReal("reverb_2");
    ASSERT_TRUE(delay != nullptr && reverb != nullptr);
    qvAmpPanel* delayPanel = panelFor(delay);
    qvAmpPanel* reverbPanel = panelFor(reverb, 200);
    ASSERT_TRUE(delayPanel != nullptr && reverbPanel != nullptr);
    EXPECT_TRUE(button(delayPanel, "IDS_AMBIANCE")->isPressed()) << "the module's default";
    click(delayPanel, "IDS_AMBIANCE");
    bool ambience = true;
    delay->paramFromCore(StereoDelay::Ambiance, ambience);
    EXPECT_FALSE(ambience);
    // The two modules run side by side and get different values, 40 and 25, so a value sent to the
    // wrong module would show in one of the reads below.
    knob(delayPanel, "IDS_DELAY_LEFT")->setValue(40.0f);
    scroll(delayPanel, "IDS_DELAY_LEFT");
    knob(reverbPanel, "IDS_PREDELAY")->setValue(25.0f);
    scroll(reverbPanel, "IDS_PREDELAY");
    float left = 0.0f, predelay = 0.0f;
    delay->paramFromCore(StereoDelay::DelayLeft, left);
    reverb->paramFromCore(qvReverbId::PreDelay, predelay);
    EXPECT_EQ(40.0f, left) << "the reverb's pre-delay stays with the reverb";
    EXPECT_EQ(25.0f, predelay);
    EXPECT_EQ(25.0f, knob(reverbPanel, "IDS_PREDELAY")->getValue());

    // Character 2: the filter editor over the reverb's second colouring filter.
    wxString caption;
    long style = 0;
    float frequency = 0.0f;
    // The click on IDS_CHAR2 does not return until the editor it opens has closed. The closer gets
    // hold of the editor in between, and this callback copies what the test needs while it still
    // exists.
    EditorCloser closer([&](qvGenfilterEditor& e) {
        caption = e.GetTitle();
        style = e.GetWindowStyleFlag();
        frequency = e.frequencySlider()->getValue();
    });
    click(reverbPanel, "IDS_CHAR2");
    EXPECT_EQ(1, closer.runs);
    EXPECT_EQ("Character 2", caption);
    // Requires these style bits to be set and leaves any others open.
    EXPECT_EQ(0x20001840L, style & 0x20001840L);
    EXPECT_NEAR(350.0f, frequency, 1.0f) << "the second filter's factory frequency";
}

TEST_F(StompPanels, StereoDelayAmbienceReadsOnWhenUnanswered)
{
    RecordingModule* core = module("stereo_delay");
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    EXPECT_TRUE(button(panel, "IDS_AMBIANCE")->isPressed());
    panel->m_nLastParamId = -1;
    button(panel, "IDS_AMBIANCE")->OnFireDefaultEvent();
    pump();
    EXPECT_EQ(19, panel->m_nLastParamId);
}

TEST_F(StompPanels, LevelsLearnFromTheHeldPeakAndStopOnTheirOwn)
{
    RecordingModule* core = module("utl_levels");
    auto* panel = panelOf<qvLevelsPanel>(core);
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(100, panel->pollTimer()->GetInterval());
    // The level panel's timer repeats by itself, while the tuner's is a one-shot that each tick
    // arms again.
    EXPECT_FALSE(panel->pollTimer()->IsOneShot());
    core->floats[qvLevelsId::PeakLeft] = -6.0f;
    // Below the meter's range on purpose: the control has to stop at -60.
    core->floats[qvLevelsId::PeakRight] = -70.0f;
    poll(panel);
    EXPECT_EQ(-6.0f, knob(panel, "IDS_LEFT")->getValue());
    EXPECT_EQ(-60.0f, knob(panel, "IDS_RIGHT")->getValue()) << "clamped by the meter";

    // Learning sets the level to the negated peak, which brings the loudest sample to 0 dB: a held
    // peak of -6 gives a level of 6.
    core->floats[qvLevelsId::LearnedLeft] = -6.0f;
    core->writes.clear();
    engine->hostCalls.clear();
    click(panel, "IDS_LEARN");
    EXPECT_EQ((std::vector<Write>{{131, 'b', 1.0f}}), core->writes);
    EXPECT_EQ(qvLevelsPanel::kLearnTicks, panel->learnCountdown());
    poll(panel);
    EXPECT_EQ(6.0f, knob(panel, "IDS_LEVEL_ADJUST")->getValue());
    EXPECT_EQ((Write{qvLevelsId::OutputLevel, 'f', 6.0f}), core->writes.back());
    // A peak of 40 would ask for -40, which is outside the knob's range and has to end at -32.
    core->floats[qvLevelsId::LearnedLeft] = 40.0f;
    poll(panel);
    EXPECT_EQ(-32.0f, knob(panel, "IDS_LEVEL_ADJUST")->getValue()) << "held within -32 to 32";
    EXPECT_TRUE(engine->hostCalls.empty()) << "learnt levels stay with the module";

    // The button pops up on the 50th tick without a button event.
    for (int t = 2; t < qvLevelsPanel::kLearnTicks - 1; ++t) poll(panel);
    EXPECT_TRUE(button(panel, "IDS_LEARN")->isPressed());
    core->writes.clear();
    poll(panel);
    // Pumping gives a click event posted by the released button the chance to arrive, which would
    // show as a write.
    pump();
    EXPECT_FALSE(button(panel, "IDS_LEARN")->isPressed());
    EXPECT_TRUE(core->writes.empty()) << "no level and no click after the last tick";
    poll(panel);
    EXPECT_TRUE(core->writes.empty());
}

TEST_F(StompPanels, LevelsKnobEndsLearningAndSilenceLeavesTheLevel)
{
    RecordingModule* core = module("utl_levels");
    core->floats[qvLevelsId::OutputLevel] = 3.0f;
    auto* panel = panelOf<qvLevelsPanel>(core);
    ASSERT_NE(nullptr, panel);
    // The lowest float stands for no peak heard so far. Negated, it would be an enormous level, so
    // ticks must leave the knob alone until a real peak arrives, without ending the learning.
    core->floats[qvLevelsId::LearnedLeft] = std::numeric_limits<float>::lowest();
    click(panel, "IDS_LEARN");
    core->writes.clear();
    poll(panel);
    poll(panel);
    EXPECT_TRUE(core->writes.empty()) << "silence: nothing learnt yet";
    EXPECT_EQ(3.0f, knob(panel, "IDS_LEVEL_ADJUST")->getValue());
    core->floats[qvLevelsId::LearnedLeft] = -10.0f;
    poll(panel);
    EXPECT_EQ(10.0f, knob(panel, "IDS_LEVEL_ADJUST")->getValue()) << "the first real peak";

    engine->hostCalls.clear();
    core->writes.clear();
    // Moving the knob by hand takes over from learning. Exactly one write and one host call are
    // expected, so the learn button has to pop up without sending anything itself.
    knob(panel, "IDS_LEVEL_ADJUST")->setValue(-4.0f);
    scroll(panel, "IDS_LEVEL_ADJUST");
    EXPECT_FALSE(button(panel, "IDS_LEARN")->isPressed());
    // A negative countdown means that no learning is in progress.
    EXPECT_GT(0, panel->learnCountdown());
    EXPECT_EQ((std::vector<Write>{{qvLevelsId::OutputLevel, 'f', -4.0f}}), core->writes);
    EXPECT_EQ((std::vector<HostCall>{{qvLevelsId::OutputLevel, -4.0f}}), engine->hostCalls);
    // A new peak would now ask for 20; the hand-set -4 has to survive the tick.
    core->floats[qvLevelsId::LearnedLeft] = -20.0f;
    poll(panel);
    EXPECT_EQ(-4.0f, knob(panel, "IDS_LEVEL_ADJUST")->getValue());

    // Released by hand: learning stops where it was.
    click(panel, "IDS_LEARN");
    poll(panel);
    EXPECT_EQ(20.0f, knob(panel, "IDS_LEVEL_ADJUST")->getValue());
    // The second click releases the button. The peak of -1 set afterwards would give a level of 1,
    // so the 20 that remains shows that learning has ended.
    click(panel, "IDS_LEARN");
    EXPECT_GT(0, panel->learnCountdown());
    core->floats[qvLevelsId::LearnedLeft] = -1.0f;
    poll(panel);
    EXPECT_EQ(20.0f, knob(panel, "IDS_LEVEL_ADJUST")->getValue());
}

TEST_F(StompPanels, StereoLevelsLearnEachChannelFromItsOwnPeak)
{
    RecordingModule* core = module("utl_stereo_levels");
    auto* panel = panelOf<qvLevelsPanel>(core);
    ASSERT_NE(nullptr, panel);
    core->floats[qvLevelsId::LearnedLeft] = -3.0f;
    // The right channel's learned peak. It differs from the left one, so a panel that used one
    // peak for both knobs would be caught.
    core->floats[134] = -12.0f;
    click(panel, "IDS_LEARN");
    core->writes.clear();
    poll(panel);
    EXPECT_EQ((std::vector<Write>{{qvLevelsId::OutputLevel, 'f', 3.0f}, {qvLevelsId::RightLevel, 'f', 12.0f}}), core->writes);
    EXPECT_EQ(3.0f, knob(panel, "IDS_LEVEL_ADJUST")->getValue());
    EXPECT_EQ(12.0f, knob(panel, "IDS_LEVEL_ADJUST2")->getValue());
    // There is one learn button for both channels, and moving the right knob alone is enough to
    // end learning.
    knob(panel, "IDS_LEVEL_ADJUST2")->setValue(1.0f);
    scroll(panel, "IDS_LEVEL_ADJUST2");
    EXPECT_FALSE(button(panel, "IDS_LEARN")->isPressed());
}

TEST_F(StompPanels, LevelsLearnOnTheRealModule)
{
    qelcModuleCore<float, 0>* core = engine->appendReal("utl_stereo_levels");
    ASSERT_NE(nullptr, core);
    auto* panel = panelOf<qvLevelsPanel>(core);
    ASSERT_NE(nullptr, panel);
    click(panel, "IDS_LEARN");
    // An amplitude of 0.5 is 20 log10(0.5), about -6.02 dB, hence a learned level near 6.02. At
    // 441 Hz a period is exactly 100 samples, so sample 25 falls on the crest and the peak is not
    // underestimated.
    play(core, 0.5, 441.0, 8192, 2);  // peaks of -6 dB in both channels
    poll(panel);
    float left = 0.0f, right = 0.0f;
    core->paramFromCore(qvLevelsId::OutputLevel, left);
    core->paramFromCore(qvLevelsId::RightLevel, right);
    EXPECT_NEAR(6.0f, left, 0.05f);
    EXPECT_NEAR(6.0f, right, 0.05f);
    EXPECT_NEAR(6.0f, knob(panel, "IDS_LEVEL_ADJUST")->getValue(), 0.05f);
}

TEST_F(StompPanels, TunerStrobeNeedleAndBypass)
{
    RecordingModule* core = module("utl_tuner");
    auto* panel = panelOf<utl_tuner_gui>(core);
    ASSERT_NE(nullptr, panel);
    // One-shot, because every tick chooses the next interval: 100 ms while active and 1000 ms
    // while bypassed.
    EXPECT_TRUE(panel->pollTimer()->IsOneShot());
    core->floats[qvTunerId::Note] = 48.0f;
    core->floats[qvTunerId::Deviation] = 10.0f;
    core->floats[qvTunerId::Clarity] = 3.0f;
    poll(panel);
    EXPECT_EQ(0.0f, panel->strobePhase()) << "the first tick has no previous reading";
    EXPECT_TRUE(panel->drawnName().empty());
    EXPECT_EQ(100, panel->pollTimer()->GetInterval());
    // A steady +10 cents: 5 px per tick, the pattern repeating every 60 px.
    float before = panel->strobePhase();
    for (int t = 0; t < 24; ++t) {
        poll(panel);
        // The phase stays between -120 and 0 and jumps back by whole patterns, so the difference
        // is taken modulo 60. Going from -2 to -57 gives 65 after adding 120, which is again a
        // step of 5. Adding 120 keeps the argument of fmod from going negative.
        const float step = std::fmod(panel->strobePhase() - before + 120.0f, 60.0f);
        EXPECT_NEAR(5.0f, step, 1e-4f) << t;
        EXPECT_LE(panel->strobePhase(), 0.0f);
        EXPECT_GE(panel->strobePhase(), -120.0f);
        before = panel->strobePhase();
    }
    // The needle moves a quarter of the way to the reading on each tick. A gap of 10 shrinks by
    // 0.75 each time, so 24 ticks leave about 0.01, within the tolerance.
    EXPECT_NEAR(10.0f, panel->needlePosition(), 0.02f) << "settled on the reading";
    const float settled = panel->needlePosition();
    // The boxes stand where the phase puts them, in the lit colour.
    const qelBitmap* strobe = displayOf(panel, "IDS_STROBE_BITMAP");
    ASSERT_NE(nullptr, strobe);
    // A point 7 px into the third repeat of the 60 px pattern, shifted by the phase. As the phase
    // lies between -120 and 0, x stays between 7 and 127; a phase of -5 gives 122.
    const int x = 60 * 2 + static_cast<int>(panel->strobePhase()) + 7;
    EXPECT_EQ(wxColour(255, 66, 66), pixel(*strobe, x, 55));
    EXPECT_EQ(0.5f, panel->needleOpacity());

    // A jump of 50/3 cents or more: no needle this tick; the position still moves.
    core->floats[qvTunerId::Deviation] = 10.0f + 16.7f;
    poll(panel);
    EXPECT_EQ(0.0f, panel->needleOpacity());
    EXPECT_NEAR(0.25f * 26.7f + 0.75f * settled, panel->needlePosition(), 1e-4f);
    // A change of 10 since the last reading. The opacities checked here fit a straight line: 0.5
    // with no change, 0.2 at 10 cents and 0 from 50/3 cents on.
    core->floats[qvTunerId::Deviation] = 26.7f + 10.0f;
    poll(panel);
    EXPECT_NEAR(0.2f, panel->needleOpacity(), 1e-5f);

    // Bypassed: a tick a second and frozen pictures.
    const std::vector<unsigned char> needleBefore = pixelsOf(displayOf(panel, "IDS_GRAPH_BITMAP"));
    const std::vector<unsigned char> strobeBefore = pixelsOf(strobe);
    const float phase = panel->strobePhase();
    core->enable(false);
    // Cleared so that the next tick shows whether a bypassed panel still asks the module for
    // anything; it must not.
    core->reads.clear();
    poll(panel);
    EXPECT_EQ(1000, panel->pollTimer()->GetInterval());
    EXPECT_TRUE(core->reads.empty());
    EXPECT_EQ(needleBefore, pixelsOf(displayOf(panel, "IDS_GRAPH_BITMAP")));
    EXPECT_EQ(strobeBefore, pixelsOf(displayOf(panel, "IDS_STROBE_BITMAP")));
    EXPECT_EQ(phase, panel->strobePhase());
    core->enable(true);
    // The first tick after the bypass ends already returns to the short interval.
    poll(panel);
    EXPECT_EQ(100, panel->pollTimer()->GetInterval());
}

TEST_F(StompPanels, TunerSendsWholeHertzAndShowsNoiseReleased)
{
    RecordingModule* core = module("utl_tuner");
    core->floats[177] = 442.0f;
    auto* panel = panelOf<utl_tuner_gui>(core);
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(442.0f, knob(panel, "IDS_A")->getValue());
    EXPECT_TRUE(button(panel, "IDS_SILENCE")->isPressed()) << "an unanswered mute reads as on";
    EXPECT_FALSE(button(panel, "IDS_NOISE")->isPressed());
    // Tells dropping the fraction from rounding: 441.7 has to be sent as 441, not 442.
    knob(panel, "IDS_A")->setValue(441.7f);
    core->writes.clear();
    scroll(panel, "IDS_A");
    EXPECT_EQ((std::vector<Write>{{177, 'f', 441.0f}}), core->writes);
}

TEST_F(StompPanels, TunerOnTheRealModuleFindsA4WithinASecond)
{
    qelcModuleCore<float, 0>* core = engine->appendReal("utl_tuner");
    ASSERT_NE(nullptr, core);
    auto* panel = panelOf<utl_tuner_gui>(core);
    ASSERT_NE(nullptr, panel);
    core->setPanel(panel);  // the module measures only while its panel is up
    // Ten ticks of 100 ms of a 440 Hz sine.
    int frames = 0;
    // Ten ticks of 4410 frames make one second of sound. The running frame count keeps the sine
    // continuous across blocks and ticks; a phase jump at each block would disturb the pitch
    // reading.
    for (int t = 0; t < 10; ++t) {
        std::vector<float> x(4410);
        qelSafeStorage<float> channel;
        for (int block = 0; block < 4410; block += 441) {
            for (int i = 0; i < 441; ++i)
                x[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * (frames + i) / 44100.0));
            channel.attach(x.data(), 441);
            core->processSamples(&channel, 441, 1);
            frames += 441;
        }
        channel.attach(nullptr, 0);
        poll(panel);
    }
    EXPECT_LT(std::fabs(panel->needlePosition()), 5.0f);
    EXPECT_EQ("A 4", panel->drawnName());
    EXPECT_EQ("A 4", panel->drawnStrobeName());
    save(picture(panel), "utl_tuner_a4.png");
    qvtest::windowShot(frame, "h-tuner.png");
}

TEST_F(StompPanels, SixStringStrobesLabelsAndBrightness)
{
    RecordingModule* core = module("utl_multi_tuner");
    auto* panel = panelOf<utl_multi_tuner_gui>(core);
    ASSERT_NE(nullptr, panel);
    const auto say = [&](int k) {
        auto* text = dynamic_cast<qelStaticText*>(panel->FindWindow(XRCID(wxString::Format("IDS_SAY_CENTS_%d", k))));
        return text != nullptr ? text->getLabel() : wxString("?");
    };
    // String k takes its deviation from id 209 + 2k and its strength from 222 + k, so 211 and 223
    // belong to string 1. Strings 1 to 4 cover a plain value, a fraction, a weak signal and a
    // negative deviation.
    core->floats[211] = 3.0f;
    core->floats[223] = 40.0f;
    core->floats[213] = 12.7f;
    core->floats[224] = 10.0f;
    core->floats[215] = -0.6f;
    core->floats[225] = 5.0f;
    core->floats[217] = -3.0f;
    core->floats[226] = 40.0f;
    poll(panel);
    EXPECT_EQ("(3)", say(1));
    // The label drops the fraction and does not round: 12.7 shows as 12, and -0.6 shows as 0 once
    // the signal is strong enough. Strength 5 hides the label, 10 shows it.
    EXPECT_EQ("(12)", say(2));
    EXPECT_EQ("", say(3)) << "too weak to show";
    core->floats[225] = 10.0f;
    poll(panel);
    EXPECT_EQ("(0)", say(3));
    for (int t = 0; t < 25; ++t) {
        const float up = panel->strobePhase(1);
        const float down = panel->strobePhase(4);
        poll(panel);
        // These strobes repeat every 30 px and move one pixel per cent and tick. String 4 at -3
        // runs backwards, which modulo 30 reads as -3 + 60 = 57, that is 27.
        EXPECT_NEAR(3.0f, std::fmod(panel->strobePhase(1) - up + 60.0f, 30.0f), 1e-4f);
        EXPECT_NEAR(27.0f, std::fmod(panel->strobePhase(4) - down + 60.0f, 30.0f), 1e-4f);
    }
    // Box colours by strength: level 5, 10 and 40.
    core->floats[225] = 5.0f;
    poll(panel);
    // The colours are the lit colour (255, 66, 66) scaled by strength and cut to whole numbers:
    // 0.15 at 5, 0.3 at 10 and full at 40. For strength 10, 255 x 0.3 is 76.5 and becomes 76.
    const struct {
        int string;
        wxColour colour;
    } boxes[] = {{3, wxColour(38, 9, 9)}, {2, wxColour(76, 19, 19)}, {1, wxColour(255, 66, 66)}};
    for (const auto& b : boxes) {
        const qelBitmap* strobe = displayOf(panel, wxString::Format("IDS_STROBE_BITMAP_%d", b.string).c_str());
        ASSERT_NE(nullptr, strobe);
        // The same probe as on the single tuner, 7 px into a repeat, here the fourth of a 30 px
        // pattern.
        const int x = 30 * 3 + static_cast<int>(panel->strobePhase(b.string)) + 7;
        EXPECT_EQ(b.colour, pixel(*strobe, x, 13)) << b.string;
    }
    EXPECT_EQ("", say(3));
    EXPECT_EQ("(12)", say(2));

    core->enable(false);
    const float frozen = panel->strobePhase(1);
    poll(panel);
    EXPECT_EQ(1000, panel->pollTimer()->GetInterval());
    EXPECT_EQ(frozen, panel->strobePhase(1));
}

TEST_F(StompPanels, SixStringTargetsStepWithinTheNoteTableOfTheRealModule)
{
    qelcModuleCore<float, 0>* core = engine->appendReal("utl_multi_tuner");
    ASSERT_NE(nullptr, core);
    auto* panel = panelOf<utl_multi_tuner_gui>(core);
    ASSERT_NE(nullptr, panel);
    const auto label = [&](int k) {
        auto* text = dynamic_cast<qelStaticText*>(panel->FindWindow(XRCID(wxString::Format("IDS_SAY_%d", k))));
        return text != nullptr ? text->getLabel() : wxString("?");
    };
    // Asks the module and not the label, so a step that changed only the display would be noticed.
    const auto target = [&](int k) {
        int v = -1;
        core->paramFromCore(qvMultiTunerId::FirstNote + 2 * (k - 1), v);
        return v;
    };
    EXPECT_EQ("E 1", label(1));
    EXPECT_EQ("E 3", label(6));
    // Another string's target changed behind the panel shows after the click.
    core->paramToCore(qvMultiTunerId::FirstNote + 10, 44);
    click(panel, "IDS_UP_1");
    EXPECT_EQ(20, target(1));
    EXPECT_EQ("F 1", label(1));
    EXPECT_EQ("F 3", label(6));
    click(panel, "IDS_DOWN_1");
    EXPECT_EQ(19, target(1));

    // 96 is the highest target and 0 the lowest. A step beyond either end leaves the value where
    // it is instead of wrapping round, and the last click shows that string 3 can still step up
    // from 0.
    core->paramToCore(qvMultiTunerId::FirstNote + 2, 96);
    click(panel, "IDS_UP_2");
    EXPECT_EQ(96, target(2)) << "the last entry stays the last";
    core->paramToCore(qvMultiTunerId::FirstNote + 4, 0);
    click(panel, "IDS_DOWN_3");
    EXPECT_EQ(0, target(3));
    click(panel, "IDS_UP_3");
    EXPECT_EQ(1, target(3));
}

// Deleting a panel whose timer is armed ends its ticks: nothing reads the
// module afterwards.
TEST_F(StompPanels, NoTickReachesADeletedTunerOrLevelPanel)
{
    // One module for each of the three polling panel classes used in these tests. The timers are
    // left running here, unlike in panelOf(), because real ticks are what this test is about.
    for (const char* name : {"utl_tuner", "utl_multi_tuner", "utl_stereo_levels"}) {
        SCOPED_TRACE(name);
        RecordingModule* core = module(name);
        auto* panel = dynamic_cast<qvPollingPanel*>(panelFor(core));
        ASSERT_NE(nullptr, panel);
        ASSERT_TRUE(panel->pollTimer()->IsRunning());
        panel->Destroy();
        pump();
        // Reads made while the panel was alive or being destroyed do not count; only what arrives
        // from here on does.
        core->reads.clear();
        // 350 ms leaves room for three ticks of a 100 ms timer. The loop keeps pumping, since
        // without event handling no timer would fire and the test would pass without showing
        // anything.
        const wxLongLong until = wxGetLocalTimeMillis() + 350;
        while (wxGetLocalTimeMillis() < until) {
            wxMilliSleep(5);
            pump();
        }
        EXPECT_TRUE(core->reads.empty());
    }
}

}  // namespace

}  // namespace qvpanels
