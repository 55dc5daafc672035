// The tuner and six-string tuner panels: each tick fades the skin bitmaps
// towards their pictures and draws the module's latest reading over them.
#include "product/panels/utl/qvUtilityPanels.h"

#include "product/panels/frame/qvPanelRows.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelControl.h"
#include "primitives/qelStatic/qelStatic.h"

#include <wx/timer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using namespace qvrows;

const char* const kSource = "product/utl_tuner_gui";

constexpr int kPitchA = 177;
constexpr int kSilence = 19;
constexpr int kNoise = 20;
constexpr int kCents = 175;
constexpr int kNote = 176;
constexpr int kClarity = 204;
constexpr int kSelectNote = 251;
constexpr int kNoteName = 252;
constexpr int kTickMs = 100;
constexpr int kBypassedTickMs = 1000;
// Each tick moves a display three quarters of the way back to its picture.
constexpr float kFade = 0.75f;
const wxColour kLit(255, 66, 66);

constexpr Rows<5> kTuner = {
    meter("IDS_GRAPH_BITMAP"),
    meter("IDS_STROBE_BITMAP"),
    wholeKnob("IDS_A", kPitchA, false),
    toggle("IDS_SILENCE", kSilence, false),
    momentary("IDS_NOISE", kNoise),
};

// String k's ids: cents 209 + 2k, target 210 + 2k, level 222 + k.
constexpr int centsId(int k) { return 209 + 2 * k; }
// Strings count from 1. Cents and target ids alternate, 211 and 212 for string 1 up to 221 and 222
// for string 6.
constexpr int targetId(int k) { return 210 + 2 * k; }
// Levels run from 223 to 228, directly after the last target id, so string 0 would land on string
// 6's target.
constexpr int levelId(int k) { return 222 + k; }
// The string number is added to the tag: 101 to 106 step up, 201 to 206 step down.
constexpr int kUpTag = 100;
constexpr int kDownTag = 200;
// Positions of the first row of a group of six in kMultiTuner. Code adds the string's zero-based
// number to them, so each group must stay together and in string order.
enum : int { kStrobeRow = 0, kCentsRow = 8, kNoteRow = 27 };
constexpr Rows<33> kMultiTuner = {
    meter("IDS_STROBE_BITMAP_1"),
    meter("IDS_STROBE_BITMAP_2"),
    meter("IDS_STROBE_BITMAP_3"),
    meter("IDS_STROBE_BITMAP_4"),
    meter("IDS_STROBE_BITMAP_5"),
    meter("IDS_STROBE_BITMAP_6"),
    wholeKnob("IDS_A", kPitchA, false),
    toggle("IDS_SILENCE", kSilence, false),
    meter("IDS_SAY_CENTS_1"),
    meter("IDS_SAY_CENTS_2"),
    meter("IDS_SAY_CENTS_3"),
    meter("IDS_SAY_CENTS_4"),
    meter("IDS_SAY_CENTS_5"),
    meter("IDS_SAY_CENTS_6"),
    momentary("IDS_NOISE", kNoise),
    command("IDS_UP_1", targetId(1), kUpTag + 1),
    command("IDS_DOWN_1", targetId(1), kDownTag + 1),
    command("IDS_UP_2", targetId(2), kUpTag + 2),
    command("IDS_DOWN_2", targetId(2), kDownTag + 2),
    command("IDS_UP_3", targetId(3), kUpTag + 3),
    command("IDS_DOWN_3", targetId(3), kDownTag + 3),
    command("IDS_UP_4", targetId(4), kUpTag + 4),
    command("IDS_DOWN_4", targetId(4), kDownTag + 4),
    command("IDS_UP_5", targetId(5), kUpTag + 5),
    command("IDS_DOWN_5", targetId(5), kDownTag + 5),
    command("IDS_UP_6", targetId(6), kUpTag + 6),
    command("IDS_DOWN_6", targetId(6), kDownTag + 6),
    label("IDS_SAY_1"),
    label("IDS_SAY_2"),
    label("IDS_SAY_3"),
    label("IDS_SAY_4"),
    label("IDS_SAY_5"),
    label("IDS_SAY_6"),
};
static_assert(complete(kTuner) && complete(kMultiTuner));

// The reference pitch and the mute switch; an unanswered mute reads as on.
void showPitchAndSilence(qvAmpPanel& panel)
{
    float pitch = 0.0f;
    panel.paramFromCore(kPitchA, pitch);
    if (auto* knob = static_cast<qelControl*>(panel.controlOf("IDS_A"))) knob->setValue(pitch);
    bool silent = true;
    panel.paramFromCore(kSilence, silent);
    if (auto* button = dynamic_cast<qelPushButton*>(panel.controlOf("IDS_SILENCE"))) button->press(silent, false);
}

void tunerRefresh(qvAmpPanel& panel)
{
    showPitchAndSilence(panel);
    if (auto* noise = dynamic_cast<qelPushButton*>(panel.controlOf("IDS_NOISE"))) noise->press(false, false);
}

// The six target names, each label looked up as it is written.
void multiTunerRefresh(qvAmpPanel& panel)
{
    showPitchAndSilence(panel);
    wxString name;
    // Reading a target id into a string yields the note's name, while stepTarget() reads the same
    // id as an index.
    for (int k = 1; k <= utl_multi_tuner_gui::kStrings; ++k) {
        panel.paramFromCore(targetId(k), name);
        if (auto* say = dynamic_cast<qelStaticText*>(panel.FindWindow(XRCID(wxString::Format("IDS_SAY_%d", k)))))
            say->setLabel(name);
    }
}

// The down tags are tested first because they also exceed kUpTag. Tag 203 steps string 3 down, tag
// 105 steps string 5 up.
void multiTunerCommand(qvAmpPanel& panel, int row)
{
    const int tag = panel.getSpec().rows[row].stateId;
    auto& tuner = static_cast<utl_multi_tuner_gui&>(panel);
    if (tag >= kDownTag)
        tuner.stepTarget(tag - kDownTag, -1);
    else
        tuner.stepTarget(tag - kUpTag, +1);
}

const qvPanelHooks kTunerHooks{nullptr, nullptr, nullptr, &tunerRefresh};
const qvPanelHooks kMultiTunerHooks{nullptr, &multiTunerCommand, nullptr, &multiTunerRefresh};

// Bypass, load and save buttons.
template <size_t N>
qvAmpPanelSpec tunerSpec(const char* module, const char* resource, const char* background, const Rows<N>& rows,
                         const qvPanelHooks& hooks)
{
    return effect(module, resource, background, rows)
        .hooks(&hooks)
        .buttonsMask(QEL_BUTTON_BYPASS | QEL_BUTTON_SPARE | QEL_BUTTON_SAVE | QEL_BUTTON_LOAD);
}

const qvAmpPanelSpec kTunerSpec =
    tunerSpec("utl_tuner", "IDS_UTL_TUNER_GUI", "utl_tuner_background.jpg", kTuner, kTunerHooks);
const qvAmpPanelSpec kMultiTunerSpec = tunerSpec("utl_multi_tuner", "IDS_UTL_MULTI_TUNER_GUI",
                                                 "utl_multi_tuner_background.jpg", kMultiTuner, kMultiTunerHooks);

// A copy of a display's picture, or null when it has none.
std::unique_ptr<qelBitmap> pictureOf(wxWindow* window)
{
    // The copy is the source the fade returns to, so it must be separate from the display that
    // each tick draws over.
    auto* display = dynamic_cast<qelStaticBitmap*>(window);
    if (display == nullptr || display->image() == nullptr || !display->image()->Ok()) return nullptr;
    return std::make_unique<qelBitmap>(display->image());
}

// The display bitmap of a drawn control, composed if it is stale; null when it has none.
qelBitmap* displayOf(wxWindow* window)
{
    // The bitmap still belongs to the control. Drawing on it accumulates from tick to tick, which
    // is why each tick first fades it towards the picture.
    auto* control = dynamic_cast<qelControl*>(window);
    if (control == nullptr || !control->composeNow()) return nullptr;
    return control->getComposed().get();
}

// Readings are used as they come, but a broken one moves nothing.
float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Refresh(false) skips erasing the background, and Update() paints at once instead of waiting for
// the next paint event.
void repaint(wxWindow* window)
{
    window->Refresh(false);
    window->Update();
}

// Degrees to radians as the scale has always been drawn (3.1415).
float radians(float degrees) { return degrees * 3.1415f * 2.0f / 360.0f; }
// The needle ends short of the scale's figures (they stand 70 to 80 px from the pivot).
constexpr float kNeedleLength = 66.0f;
// 0 cents points straight up; +-50 cents lie 72.5 degrees to either side.
float centsAngle(float cents) { return radians(1.45f * cents - 90.0f); }

// A line along the ray at angle a from the pivot, between radii r1 and r2.
void ray(qelBitmap& bitmap, float a, float r1, float r2, const wxColour& colour, float opacity)
{
    // The pivot is at the middle, 5 px above the lower edge. As y grows downwards, -90 degrees
    // points up: on a 200 by 100 bitmap a ray to radius 66 ends at (100, 29).
    const float cx = static_cast<float>(bitmap.GetWidth() / 2);
    const float cy = static_cast<float>(bitmap.GetHeight() - 5);
    bitmap.drawLine(cx + r1 * std::cos(a), cy + r1 * std::sin(a), cx + r2 * std::cos(a), cy + r2 * std::sin(a),
                    colour, opacity);
}

// Ten boxes 15 wide, spaced pitch apart from the phase, inside the inner frame.
void strobeBoxes(qelBitmap& bitmap, const wxColour& colour, float phase, int pitch, int top, int bottom)
{
    // With pitch 60 and phase -30 the boxes start at -30, 30, 90 and so on up to 510. The last
    // four arguments of fillBox keep a margin of 3 px, so boxes may start outside the bitmap.
    const int w = bitmap.GetWidth();
    const int h = bitmap.GetHeight();
    for (int i = 0; i < 10; ++i) {
        const int x = pitch * i + static_cast<int>(phase);
        bitmap.fillBox(colour, x, top, x + 15, bottom, 3, 3, w - 3, h - 3);
    }
}

}  // namespace

const qvAmpPanelSpec& qvTunerPanelSpec() { return kTunerSpec; }
const qvAmpPanelSpec& qvMultiTunerPanelSpec() { return kMultiTunerSpec; }

utl_tuner_gui::utl_tuner_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                             const wxPoint& position)
    : qvPollingPanel(kTunerSpec, editor, module, engine, position), fonts(std::make_unique<qelFontBunch>(""))
{
}

utl_tuner_gui::~utl_tuner_gui() = default;

// Order matters here: the base creates the controls, the pictures are copied from them, and only
// then does the timer start.
bool utl_tuner_gui::OnCreatePanelAndControls()
{
    ossinScopeLog scope(kSource, __LINE__, "OnCreatePanelAndControls");
    const bool loaded = qvAmpPanel::OnCreatePanelAndControls();
    needleBackground = pictureOf(controlOf("IDS_GRAPH_BITMAP"));
    if (needleBackground) {
        // The scale marks go into the background copy and not the display, so every fade brings
        // them back. They lie between radii 84 and 91, beyond the needle's tip.
        for (float c : {-50.0f, -40.0f, -30.0f, -20.0f, -10.0f, 0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f})
            ray(*needleBackground, centsAngle(c), 84.0f, 91.0f, wxColour(64, 64, 64), 0.5f);
    }
    strobeBackground = pictureOf(controlOf("IDS_STROBE_BITMAP"));
    // A failed start leaves the displays still; there is nothing else to do about it.
    startPolling(kQvTunerTimerId, kTickMs, true);
    return loaded;
}

// A name takes two steps: the note index is written to the core, then the name of the selected
// note is read back. Nothing else may change the selection between them.
wxString utl_tuner_gui::noteName(int note)
{
    paramToCore(kSelectNote, note, false);
    wxString name;
    paramFromCore(kNoteName, name);
    return name;
}

// Opacity falls from 0.5 by 0.03 per cent of jump: a jump of 10 leaves 0.2, and from about 17
// cents on the needle is invisible. The name is drawn only for a clear reading.
void utl_tuner_gui::drawNeedle(qelBitmap& display, float cents, float jump, bool clear, int note)
{
    if (needleBackground) display.normal(needleBackground.get(), 0, 0, kFade);
    // A reading that jumped shows no needle; the position still follows it.
    opacity = std::max(0.0f, 0.5f - 0.03f * jump);
    // Smooths the needle by moving it a quarter of the way to each reading: from 0 towards a
    // steady 40 it goes to 10, then 17.5.
    needle = 0.25f * cents + 0.75f * needle;
    ray(display, centsAngle(needle), 16.0f, kNeedleLength, wxColour(0, 0, 0), opacity);
    nameOnNeedle.clear();
    if (!clear) return;
    nameOnNeedle = noteName(note);
    qelBitmapDrawing drawing(display);
    drawing.dc().SetFont(*fonts->getFont(14, false));
    drawing.dc().DrawText(nameOnNeedle, display.GetWidth() / 2 - 7, display.GetHeight() - 16);
}

// Draws the note name and the moving band. The band stands still at 0 cents and otherwise runs
// right for positive and left for negative cents, faster the further the note is off.
void utl_tuner_gui::drawStrobe(qelBitmap& display, float cents, float clarity, bool steady, int note)
{
    if (strobeBackground) display.normal(strobeBackground.get(), 0, 0, kFade);
    wxColour colour(150, 70, 70);
    nameOnStrobe.clear();
    if (steady) {
        nameOnStrobe = noteName(note);
        {
            qelBitmapDrawing drawing(display);
            wxDC& dc = drawing.dc();
            dc.SetTextForeground(kLit);
            dc.SetBackgroundMode(wxTRANSPARENT);
            dc.SetFont(*fonts->getFont(30, true));
            dc.DrawText(nameOnStrobe, 10, 10);
        }
        // Kept for the ticks without a steady note. At 20 cents and clarity 3 the band moves 10 px
        // per steady tick, then drifts on by 2.5 px per tick.
        steadyCents = cents;
        steadyClarity = clarity;
        phase += 0.5f * cents;
        colour = kLit;
    } else {
        // Without a steady note the band drifts on, slower, as the last steady one set it.
        phase += 0.125f * steadyCents * 0.5f * steadyClarity / 1.5f;
    }
    // Boxes are 60 px apart, so a shift by 60 leaves the visible pattern unchanged: -125 becomes
    // -65, and 3 becomes -57. Keeping the phase at or below 0 leaves no gap at the left edge.
    if (phase < -120.0f) phase += 60.0f;
    if (phase > 0.0f) phase -= 60.0f;
    strobeBoxes(display, colour, phase, 60, 50, 60);
}

// The timer is one-shot and each way out starts it again; a new return without StartOnce() would
// end the polling for good. The wait begins after the drawing, so slow drawing does not pile up
// ticks.
void utl_tuner_gui::OnPoll(wxTimerEvent&)
{
    if (!moduleEnabled()) {
        pollTimer()->StartOnce(kBypassedTickMs);
        return;
    }
    int note = 0;
    float cents = 0.0f;
    float clarity = 0.0f;
    paramFromCore(kNote, note);
    paramFromCore(kCents, cents);
    paramFromCore(kClarity, clarity);
    cents = finite(cents);
    clarity = finite(clarity);
    // Both readings are turned into absolute cents, 100 per note, so crossing a note boundary is
    // no jump: note 57 at +48 followed by note 58 at -49 differs by only 3.
    const float jump = std::fabs((100.0f * static_cast<float>(note) + cents) -
                                 (100.0f * static_cast<float>(previousNote) + previousCents));
    // Two readings in a row must be clear enough. The needle's name then tolerates a jump below 90
    // cents, the strobe only one below 50, so a jump of 60 names the note on the needle display
    // alone.
    const bool heard = clarity > 1.5f && previousClarity > 1.5f;
    const bool clear = heard && jump < 90.0f;
    const bool steady = heard && jump < 50.0f;

    wxWindow* needleControl = controlOf("IDS_GRAPH_BITMAP");
    if (qelBitmap* display = displayOf(needleControl)) {
        drawNeedle(*display, cents, jump, clear, note);
        repaint(needleControl);
    }
    wxWindow* strobeControl = controlOf("IDS_STROBE_BITMAP");
    if (qelBitmap* display = displayOf(strobeControl)) {
        drawStrobe(*display, cents, clarity, steady, note);
        repaint(strobeControl);
    }
    // Stored on every enabled tick, even for unclear readings, and only after the jump has been
    // worked out from the old values.
    previousNote = note;
    previousCents = cents;
    previousClarity = clarity;
    pollTimer()->StartOnce(kTickMs);
}

utl_multi_tuner_gui::utl_multi_tuner_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module,
                                         Zed_miscNativeAccess* engine, const wxPoint& position)
    : qvPollingPanel(kMultiTunerSpec, editor, module, engine, position)
{
}

utl_multi_tuner_gui::~utl_multi_tuner_gui() = default;

bool utl_multi_tuner_gui::OnCreatePanelAndControls()
{
    ossinScopeLog scope(kSource, __LINE__, "OnCreatePanelAndControls");
    const bool loaded = qvAmpPanel::OnCreatePanelAndControls();
    // Rows and backgrounds both count from 0 here, unlike the parameter ids. An entry stays null
    // when its display has no picture, and OnPoll() then skips the fade.
    for (int k = 0; k < kStrings; ++k) backgrounds[k] = pictureOf(rowWindow(kStrobeRow + k));
    startPolling(kQvTunerTimerId, kTickMs, true);
    return loaded;
}

// Takes a string number from 1. The new index is written to the core and the panel reloaded, which
// is how the changed note name reaches its label.
void utl_multi_tuner_gui::stepTarget(int string, int step)
{
    int target = 0;
    paramFromCore(targetId(string), target);
    // The module reads its table by the index, so the index stays within it.
    const int next = target + step;
    // A step past either end is dropped, not wrapped: stepping down from 0 leaves the target as it
    // was.
    if (next < 0 || next > kLastNote) return;
    paramToCore(targetId(string), next, false);
    OnReflectPresetOnGUI();
}

// Handles the six strings independently, each with its own phase, background and cents text. As in
// the single tuner, both ways out must restart the one-shot timer.
void utl_multi_tuner_gui::OnPoll(wxTimerEvent&)
{
    if (!moduleEnabled()) {
        pollTimer()->StartOnce(kBypassedTickMs);
        return;
    }
    for (int k = 1; k <= kStrings; ++k) {
        float cents = 0.0f;
        float level = 0.0f;
        paramFromCore(centsId(k), cents);
        paramFromCore(levelId(k), level);
        cents = finite(cents);
        wxWindow* control = rowWindow(kStrobeRow + k - 1);
        qelBitmap* display = displayOf(control);
        // A string without a display is passed over entirely, its cents text included; the others
        // go on.
        if (display == nullptr) continue;
        if (backgrounds[k - 1]) display->normal(backgrounds[k - 1].get(), 0, 0, kFade);
        float& phase = phases[k - 1];
        float p = phase + cents;
        // The phase stays near -60 to 0 and wraps by one box pitch of 30: -62 becomes -32, and 4
        // becomes -26. Here the band moves a whole pixel per cent.
        if (p < -60.0f) p += 30.0f;
        phase = p > 0.0f ? p - 30.0f : p;
        // Brightness follows the string's strength.
        const float b = std::max(0.0f, std::min(1.0f, 0.03f * finite(level)));
        // Scales the lit colour by b. A level of 34 or more gives full brightness, a level of 0 or
        // a broken one gives black boxes.
        const auto channel = [b](float full) { return static_cast<unsigned char>(std::min(255.0f, full * b)); };
        strobeBoxes(*display, wxColour(channel(255.0f), channel(66.0f), channel(66.0f)), phase, 30, 6, 20);
        // Below a quarter of full brightness, a level of about 8, the text is blanked. The cast
        // drops the fraction, so -7.8 is shown as "(-7)".
        if (auto* say = dynamic_cast<qelStaticText*>(rowWindow(kCentsRow + k - 1)))
            say->setLabel(b < 0.25f ? wxString() : wxString::Format("(%d)", static_cast<int>(cents)));
        repaint(control);
    }
    pollTimer()->StartOnce(kTickMs);
}
