// The effect panel tables. Rows stand in the order the panel finds its
// controls and the refresh reads them.
#include "product/panels/fx/qvFxPanels.h"

#include "product/modules/delay/delay.h"
#include "product/modules/delay/fx_02.h"
#include "product/modules/dynamics/qvDynamicsIds.h"
#include "product/modules/modulation/chorus.h"
#include "product/modules/modulation/flanger.h"
#include "product/modules/modulation/fx_03.h"
#include "product/modules/modulation/fx_volume.h"

#include "product/panels/frame/qvGenfilterEditor.h"
#include "product/panels/frame/qvPanelRows.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelControl.h"
#include "primitives/qelStatic/qelStatic.h"

#include <wx/xrc/xmlres.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

using C = qvAmpControl;
using S = qvAmpSend;
using E = qvAmpEnable;

using qvrows::command;
using qvrows::complete;
using qvrows::effect;
using qvrows::kNone;
using qvrows::knob;
using qvrows::meter;
using qvrows::momentary;
using qvrows::Rows;
using qvrows::toggle;
using qvrows::wholeKnob;

// A button of a radio pair sending a fixed value (S::True or S::False), the host notified.
constexpr qvAmpPanelRow radio(const char* id, int param, S value)
{
    return qvRowBuilder(id, C::Radio, param).send(value);
}

using Chorus = qvChorusId;
// The size must match the rows: too many rows do not compile, and too few leave an empty row that
// the static_assert on complete() below rejects.
constexpr Rows<7> kChorus = {
    knob("IDS_DELAY", Chorus::Delay), knob("IDS_MIX", Chorus::Mix),     knob("IDS_FEEDBACK", Chorus::Feedback),
    knob("IDS_SPEED", Chorus::Speed), knob("IDS_DEPTH", Chorus::Depth), knob("IDS_WIDTH", Chorus::Width),
    knob("IDS_COLORING", Chorus::Coloring),
};
using Flanger = qvFlangerId;
constexpr Rows<7> kFlanger = {
    knob("IDS_DELAY", Flanger::Delay), knob("IDS_FEEDBACK", Flanger::Feedback), knob("IDS_SPEED", Flanger::Speed),
    knob("IDS_DEPTH", Flanger::Depth), knob("IDS_MIX", Flanger::Mix),           knob("IDS_MIX2", Flanger::Mix2),
    knob("IDS_OUTPUT", Flanger::Output),
};
// The waveform switch: true is the sine sweep.
using Phaser = qvPhaserId;
// The last two rows share one parameter: IDS_SINE sends true to it and IDS_RAMP sends false.
constexpr Rows<9> kPhaser = {
    knob("IDS_FROM_FREQ", Phaser::FromHz),   knob("IDS_TO_FREQ", Phaser::ToHz), knob("IDS_RATE", Phaser::LfoRate),
    knob("IDS_FEEDBACK", Phaser::Feedback),  knob("IDS_DEPTH", Phaser::Depth),
    knob("IDS_COLORING_AMOUNT", Phaser::FilterDb), knob("IDS_STEREO", Phaser::Width),
    radio("IDS_SINE", Phaser::Sine, S::True), radio("IDS_RAMP", Phaser::Sine, S::False),
};
using Spatialiser = qvSpatialiserId;
constexpr Rows<9> kVolume = {
    knob("IDS_DEPTH1", Spatialiser::Depth),           knob("IDS_COLORING_AMOUNT1", Spatialiser::FilterDb),
    knob("IDS_DEPTH2", Spatialiser::Depth2),          knob("IDS_COLORING_AMOUNT2", Spatialiser::Filter2Db),
    knob("IDS_ENHANCER_FREQ", Spatialiser::EnhancerFreq), knob("IDS_ENHANCER_DELAY", Spatialiser::EnhancerDelay),
    knob("IDS_MIX", Spatialiser::Mix),                knob("IDS_REVERB_LENGTH", Spatialiser::ReverbLength),
    knob("IDS_REVERB_AMOUNT", Spatialiser::ReverbAmount),
};

// The meter row has no parameter. compressorTick finds it by its id, so the id here and the one in
// that function must stay the same in all three compressor tables.
constexpr Rows<5> kCompressorSimple = {
    knob("IDS_COMPRESSION", kQvIdCompression), knob("IDS_THRESHOLD", kQvIdThreshold),
    knob("IDS_ATTACK_MS", kQvIdAttackSpeed),   knob("IDS_VOLUME", kQvIdOutputLevel),
    meter("IDS_PROGRESS_COMPRESSION"),
};
constexpr Rows<8> kCompressorTube = {
    knob("IDS_COMPRESSION", kQvIdCompression), knob("IDS_THRESHOLD", kQvIdThreshold),
    knob("IDS_ATTACK", kQvIdAttack),           knob("IDS_RELEASE", kQvIdRelease),
    knob("IDS_VOLUME", kQvIdOutputLevel),      knob("IDS_SATURATION", kQvIdSaturation),
    toggle("IDS_BASSCUT", kQvIdBassCut, true), meter("IDS_PROGRESS_COMPRESSION"),
};
constexpr Rows<6> kCompressor2 = {
    knob("IDS_COMPRESSION", kQvIdCompression), knob("IDS_THRESHOLD", kQvIdThreshold),
    knob("IDS_ATTACK", kQvIdAttack),           knob("IDS_RELEASE", kQvIdRelease),
    knob("IDS_VOLUME", kQvIdOutputLevel),      meter("IDS_PROGRESS_COMPRESSION"),
};
// The learned thresholds and range come back through the refresh.
constexpr Rows<14> kNoisegate = {
    knob("IDS_RANGE", kQvIdGateRange),            toggle("IDS_LEARN", kQvIdGateLearn, false),
    knob("IDS_THRESHOLD1", kQvIdGateThreshold1), knob("IDS_THRESHOLD2", kQvIdGateThreshold2),
    knob("IDS_THRESHOLD3", kQvIdGateThreshold3), knob("IDS_THRESHOLD4", kQvIdGateThreshold4),
    knob("IDS_FREQ", kQvIdGateFrequency, false), knob("IDS_DB2", kQvIdGateDepth2),
    knob("IDS_DB3", kQvIdGateDepth3),             knob("IDS_DB4", kQvIdGateDepth4),
    meter("IDS_LEVEL1"),                          meter("IDS_LEVEL2"),
    meter("IDS_LEVEL3"),         meter("IDS_LEVEL4"),
};

// Parametric equaliser bands: band switch, frequency, gain, Q, type, order.
struct EqBand {
    // Both arrays use the same column index, and eqRow derives the kind of control from it, so the
    // column order is fixed.
    const char* ids[6];
    int params[6];
};
// The ids follow no single formula: band 1 runs 61, 11 to 14, 73, while band 4 runs 76 to 81. They
// have to be listed. The fx_01 panel uses the first three entries, eq8 all eight.
constexpr EqBand kEqBands[8] = {
    {{"IDS_EQ1_ENABLE", "IDS_EQ1_FREQ", "IDS_EQ1_DB", "IDS_EQ1_Q", "IDS_EQ1_TYPE", "IDS_EQ1_ORDER"},
     {61, 11, 12, 13, 14, 73}},
    {{"IDS_EQ2_ENABLE", "IDS_EQ2_FREQ", "IDS_EQ2_DB", "IDS_EQ2_Q", "IDS_EQ2_TYPE", "IDS_EQ2_ORDER"},
     {62, 15, 16, 17, 18, 74}},
    {{"IDS_EQ3_ENABLE", "IDS_EQ3_FREQ", "IDS_EQ3_DB", "IDS_EQ3_Q", "IDS_EQ3_TYPE", "IDS_EQ3_ORDER"},
     {63, 64, 65, 66, 67, 75}},
    {{"IDS_EQ4_ENABLE", "IDS_EQ4_FREQ", "IDS_EQ4_DB", "IDS_EQ4_Q", "IDS_EQ4_TYPE", "IDS_EQ4_ORDER"},
     {76, 77, 78, 79, 80, 81}},
    {{"IDS_EQ5_ENABLE", "IDS_EQ5_FREQ", "IDS_EQ5_DB", "IDS_EQ5_Q", "IDS_EQ5_TYPE", "IDS_EQ5_ORDER"},
     {82, 83, 84, 85, 86, 87}},
    {{"IDS_EQ6_ENABLE", "IDS_EQ6_FREQ", "IDS_EQ6_DB", "IDS_EQ6_Q", "IDS_EQ6_TYPE", "IDS_EQ6_ORDER"},
     {88, 89, 90, 91, 92, 93}},
    {{"IDS_EQ7_ENABLE", "IDS_EQ7_FREQ", "IDS_EQ7_DB", "IDS_EQ7_Q", "IDS_EQ7_TYPE", "IDS_EQ7_ORDER"},
     {94, 95, 96, 97, 98, 99}},
    {{"IDS_EQ8_ENABLE", "IDS_EQ8_FREQ", "IDS_EQ8_DB", "IDS_EQ8_Q", "IDS_EQ8_TYPE", "IDS_EQ8_ORDER"},
     {100, 101, 102, 103, 104, 105}},
};

// One band's controls, enabled with the module and (but the band switch) the band.
constexpr qvAmpPanelRow eqRow(const EqBand& band, int c)
{
    // Each row of a band carries the parameter of its band switch as stateId, 61 for all six rows
    // of band 1, which ties the row to the switch it depends on.
    const int on = band.params[0];
    // The switch itself depends on the module alone. If it also depended on the band, switching a
    // band off would disable the very control that turns it on again.
    const E enable = c == 0 ? E::Module : E::ModuleAndOn;
    // Columns 0 and 5 become switches, 4 the filter type control, and 1 to 3 knobs.
    const C kind = c == 0 || c == 5 ? C::Switch : c == 4 ? C::FilterType : C::Knob;
    // Only the band switch asks for a refresh after a change, since it decides whether the band's
    // other controls are usable.
    return qvRowBuilder(band.ids[c], kind, band.params[c]).refreshAfter(c == 0).enable(enable).stateId(on);
}

// eq8: band after band, each read switch first.
constexpr Rows<48> eq8Rows()
{
    // Six rows to a band: band index 2, column 3 lands in row 2 * 6 + 3 = 15.
    Rows<48> rows{};
    for (int b = 0; b < 8; ++b)
        for (int c = 0; c < 6; ++c) rows[static_cast<size_t>(b * 6 + c)] = eqRow(kEqBands[b], c);
    return rows;
}
// fx_01: the three band switches first, then the other controls band after band.
constexpr Rows<18> eq3Rows()
{
    // Rows 0 to 2 hold the switches, then five rows follow for each band: 3 to 7, 8 to 12 and 13
    // to 17, which fills the 18.
    Rows<18> rows{};
    size_t n = 0;
    for (int b = 0; b < 3; ++b) rows[n++] = eqRow(kEqBands[b], 0);
    for (int b = 0; b < 3; ++b)
        for (int c = 1; c < 6; ++c) rows[n++] = eqRow(kEqBands[b], c);
    return rows;
}
// Built at compile time, so complete() can check the generated tables in the same way as the
// written ones.
constexpr Rows<48> kEq8 = eq8Rows();
constexpr Rows<18> kEq3 = eq3Rows();

// A knob whose row carries a tag for the panel's hooks.
constexpr qvAmpPanelRow taggedKnob(const char* id, int param, int tag) { return knob(id, param).stateId(tag); }

// Graphic equaliser bands: gain and frequency ids.
constexpr int kGr8Gain[8] = {kQvEqBandParams[0].gain, kQvEqBandParams[1].gain, kQvEqBandParams[2].gain,
                             kQvEqBandParams[3].gain, kQvEqBandParams[4].gain, kQvEqBandParams[5].gain,
                             kQvEqBandParams[6].gain, kQvEqBandParams[7].gain};
// The frequencies have no rows in this panel; these ids serve only to read the value for the tip.
constexpr int kGr8Frequency[8] = {kQvEqBandParams[0].frequency, kQvEqBandParams[1].frequency,
                                  kQvEqBandParams[2].frequency, kQvEqBandParams[3].frequency,
                                  kQvEqBandParams[4].frequency, kQvEqBandParams[5].frequency,
                                  kQvEqBandParams[6].frequency, kQvEqBandParams[7].frequency};
// gr8Command takes any tag from kGr8Tweak upwards as a tweak and the rest as a reset, so the reset
// tags must stay below 200.
constexpr int kGr8Reset = 100;  // tags of the reset rows: 100 + band index
constexpr int kGr8Tweak = 200;  // tags of the tweak rows: 200 + band index
// The eight band knobs must stay first and in band order, because gr8Refresh and showBandTip use
// the band index as the row number. The tags written as numbers below must agree with kGr8Reset
// and kGr8Tweak: 100 to 107 reset, 200 to 207 tweak.
constexpr Rows<24> kGr8 = {
    taggedKnob("IDS_DB1", kGr8Gain[0], 0), taggedKnob("IDS_DB2", kGr8Gain[1], 1), taggedKnob("IDS_DB3", kGr8Gain[2], 2),
    taggedKnob("IDS_DB4", kGr8Gain[3], 3), taggedKnob("IDS_DB5", kGr8Gain[4], 4), taggedKnob("IDS_DB6", kGr8Gain[5], 5),
    taggedKnob("IDS_DB7", kGr8Gain[6], 6), taggedKnob("IDS_DB8", kGr8Gain[7], 7),
    command("IDS_RESET1", kGr8Gain[0], 100), command("IDS_RESET2", kGr8Gain[1], 101),
    command("IDS_RESET3", kGr8Gain[2], 102), command("IDS_RESET4", kGr8Gain[3], 103),
    command("IDS_RESET5", kGr8Gain[4], 104), command("IDS_RESET6", kGr8Gain[5], 105),
    command("IDS_RESET7", kGr8Gain[6], 106), command("IDS_RESET8", kGr8Gain[7], 107),
    command("IDS_TWEAK1", kNone, 200), command("IDS_TWEAK2", kNone, 201), command("IDS_TWEAK3", kNone, 202),
    command("IDS_TWEAK4", kNone, 203), command("IDS_TWEAK5", kNone, 204), command("IDS_TWEAK6", kNone, 205),
    command("IDS_TWEAK7", kNone, 206), command("IDS_TWEAK8", kNone, 207),
};

using Echo = qvEchoReverbId;
// The tags 0 to 2 of the character buttons are the filter item numbers that qvCharacterCommand
// hands to the module.
constexpr Rows<9> kEcho = {
    knob("IDS_LENGTH", Echo::Length),       knob("IDS_WET", Echo::Amount),
    knob("IDS_PREDELAY", Echo::PreDelay),   knob("IDS_ECHO_MS", Echo::EchoTime),
    knob("IDS_ECHO_FEEDBACK", Echo::Feedback), knob("IDS_ECHO_AMOUNT", Echo::EchoAmount),
    command("IDS_CHAR1", kNone, 0), command("IDS_CHAR2", kNone, 1), command("IDS_CHAR3", kNone, 2),
};

// Delay rows; the refresh reads them in its own order.
enum : int { kDelayKnob, kDirect, kTap1, kTap2, kTap3, kFeedback, kDepth, kMix, kTapButton };
using Delay = qvDelayId;
// Rows must stand in the order of the enum above, whose values are used as row numbers by the
// delay hooks. The delay and delay2 panels both use this table.
constexpr Rows<9> kDelay = {
    knob("IDS_DELAY", Delay::Time),      knob("IDS_TAP_DIRECT", Delay::DirectTap), knob("IDS_TAP1", Delay::Tap1),
    knob("IDS_TAP2", Delay::Tap2),       knob("IDS_TAP3", Delay::Tap3),            knob("IDS_FEEDBACK", Delay::Feedback),
    knob("IDS_DEPTH", Delay::Depth),     knob("IDS_MIX", Delay::Mix),              momentary("IDS_TAP", Delay::TapTempo),
};

// A table declared too long fails to compile here instead of giving the panel rows with a null id.
// A new table has to be added to this list to be covered.
static_assert(complete(kChorus) && complete(kFlanger) && complete(kPhaser) && complete(kVolume) &&
              complete(kCompressorSimple) && complete(kCompressorTube) && complete(kCompressor2) &&
              complete(kNoisegate) && complete(kEq8) && complete(kEq3) && complete(kGr8) && complete(kEcho) &&
              complete(kDelay));

// The filter editor on a module's filter item: the module binds record and
// live blocks, the editor runs modally and is gone when this returns.
void openFilterEditor(qvAmpPanel& panel, const wxString& caption, int item)
{
    qvGenfilterEditor editor(&panel, wxID_ANY, caption, wxDefaultPosition, wxSize(400, 300),
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    // The binding has to come before showModal, which does not return until the user has finished.
    // Without a core nothing is bound here, and the editor opens all the same.
    if (panel.m_pCore != nullptr) panel.m_pCore->setupTweakableItem(&editor, item);
    editor.guard.showModal();
}

// A band slider's tip: its gain and the band's frequency.
void showBandTip(qvAmpPanel& panel, int band, float gain, bool now)
{
    // The band index doubles as the row number, which holds because the band knobs are the first
    // eight rows of kGr8.
    auto* slider = static_cast<qelControl*>(panel.rowWindow(band));
    if (slider == nullptr) return;
    float frequency = 0.0f;
    panel.paramFromCore(kGr8Frequency[band], frequency);
    // A gain of -3.5 at 1000 Hz reads "-3.5 dB (1000 Hz)".
    slider->setToolTip(wxString::Format("%.1f dB (%.0f Hz)", static_cast<double>(gain), static_cast<double>(frequency)),
                       now);
}

// Turns the row into its band through the row's tag and takes the gain from the slider just moved,
// so the tip follows the control without reading the gain back from the module.
void gr8AfterKnob(qvAmpPanel& panel, int row)
{
    const auto* slider = static_cast<qelControl*>(panel.rowWindow(row));
    if (slider != nullptr) showBandTip(panel, panel.getSpec().rows[row].stateId, slider->getValue(), true);
}

// Replaces the row-order refresh. It reads just the eight gains, as the reset and tweak rows have
// no value to show.
void gr8Refresh(qvAmpPanel& panel)
{
    float gain = 0.0f;
    for (int band = 0; band < 8; ++band) {
        panel.paramFromCore(kGr8Gain[band], gain);
        auto* slider = static_cast<qelControl*>(panel.rowWindow(band));
        if (slider == nullptr) continue;
        slider->setValue(gain);
        // Every tip is shown, so the tip window ends beside the last band.
        showBandTip(panel, band, gain, true);
    }
}

void gr8Command(qvAmpPanel& panel, int row)
{
    const int tag = panel.getSpec().rows[row].stateId;
    // Tag 203 opens the editor on filter item 3, and tag 105 sets the gain of band index 5 to 0
    // dB.
    if (tag >= kGr8Tweak) {
        openFilterEditor(panel, "Tweak", tag - kGr8Tweak);
    } else {
        panel.paramToCore(kGr8Gain[tag - kGr8Reset], 0.0f, false);
    }
    // Needed on both paths: a reset changes only the module's value, so the slider moves here, and
    // after the editor closes the gains and tips are read afresh.
    panel.OnReflectPresetOnGUI();
}


// The delay knob's tip: milliseconds and the tempo they make.
void delayTip(qvAmpPanel& panel, bool now)
{
    auto* knob = static_cast<qelControl*>(panel.rowWindow(kDelayKnob));
    if (knob == nullptr) return;
    const float ms = knob->getValue();
    // A minute has 60000 ms, so a delay of 500 ms gives 120 BPM.
    const float bpm = 60000.0f / ms;
    knob->setToolTip(wxString::Format("Delay: %.0f ms (%.0f BPM)\n(Press and hold SHIFT for greater precision.)",
                                      static_cast<double>(ms), static_cast<double>(bpm)),
                     now);
}

void delayAfterKnob(qvAmpPanel& panel, int row)
{
    // The other knobs of this panel have no tip that depends on their value.
    if (row == kDelayKnob) delayTip(panel, true);
}

// The tap button stays lit until the next refresh; the two-tap unit loses taps 2 and 3.
void delayAdjust(qvAmpPanel& panel)
{
    if (auto* tap = dynamic_cast<qelPushButton*>(panel.rowWindow(kTapButton))) tap->buttonUpDelay = -1;
    // Both delay panels share rows and hooks, so the module's name is what tells them apart.
    // Without a core the panel keeps all its taps.
    const bool twoTaps = panel.m_pCore != nullptr && wxString(panel.m_pCore->getName()) == "delay2";
    if (!twoTaps) return;
    const std::pair<int, const char*> removed[] = {{kTap3, "ID_QELSTATICTEXT4"}, {kTap2, "ID_QELSTATICTEXT3"}};
    for (const auto& [row, label] : removed) {
        if (wxWindow* knob = panel.rowWindow(row)) {
            // Destroying the knob leaves the panel's row pointing at a dead window, so the row
            // must be forgotten straight away. From then on the delay hooks rely on rowWindow
            // giving null for it.
            knob->Destroy();
            panel.forgetRow(row);
        }
        // The caption belongs to no row, so it is looked up by its resource id and needs no
        // forgetting.
        if (wxWindow* text = panel.FindWindow(XRCID(label))) text->Destroy();
    }
}

void delayRefresh(qvAmpPanel& panel)
{
    float value = 0.0f;
    // Same controls as the table, but mix is read before depth. The tap button is left out because
    // it only sends; it is released after the loop.
    const std::pair<int, int> order[] = {{kDelayKnob, Delay::Time}, {kDirect, Delay::DirectTap},
                                         {kTap1, Delay::Tap1},      {kTap2, Delay::Tap2},
                                         {kTap3, Delay::Tap3},      {kFeedback, Delay::Feedback},
                                         {kMix, Delay::Mix},        {kDepth, Delay::Depth}};
    for (const auto& [row, id] : order) {
        auto* knob = static_cast<qelControl*>(panel.rowWindow(row));
        // On the two-tap panel the rows for taps 2 and 3 have been forgotten by delayAdjust and
        // are skipped here.
        if (knob == nullptr) continue;
        panel.paramFromCore(id, value);
        knob->setValue(value);
    }
    // Ends the lit state that delayAdjust arranged for the tap button.
    if (auto* tap = dynamic_cast<qelPushButton*>(panel.rowWindow(kTapButton))) tap->press(false, false);
    // Comes after the loop because delayTip computes from the value the knob shows, which has just
    // been set.
    delayTip(panel, false);
}

// The places are, in order: after a knob moved, command button, adjustment of the controls,
// refresh. With a null refresh the panel keeps its row-order walk.
const qvPanelHooks kGr8Hooks{&gr8AfterKnob, &gr8Command, nullptr, &gr8Refresh};
const qvPanelHooks kEchoHooks{nullptr, &qvCharacterCommand, nullptr, nullptr};
const qvPanelHooks kDelayHooks{&delayAfterKnob, nullptr, &delayAdjust, &delayRefresh};

// Gain-reduction meters: a full meter is 24 dB on the simple compressor, a
// read-out of 48 on the tube compressor and 24 on the RMS compressor.
static_assert(static_cast<int>(kQvIdMeter) == static_cast<int>(kQvParamMeter),
              "the frame's meter reads the dynamics modules' read-out");
// The scale is a template argument, so each compressor gets a plain function of its own that fits
// the tick pointer in kSpecs and needs no stored state.
template <int Scale>
void compressorTick(qvAmpPanel& panel)
{
    qvShowGainReduction(panel, "IDS_PROGRESS_COMPRESSION", static_cast<float>(Scale));
}

// Noise-gate tick: how far each band is gated, the learned values once the
// learn button shows pressed, and the controls locked while the module
// recomputes its filters (the frequency knob stays usable).
void noisegateTick(qvAmpPanel& panel)
{
    static const char* const kLevels[4] = {"IDS_LEVEL1", "IDS_LEVEL2", "IDS_LEVEL3", "IDS_LEVEL4"};
    // With no first level display there is nothing to feed, and the whole tick is skipped, the
    // locking included.
    if (panel.controlOf(kLevels[0]) == nullptr) return;
    const bool enabled = panel.moduleEnabled();
    for (int k = 0; k < 4; ++k) {
        float v = 0.0f;
        // The four read-outs are reached by counting up from the first, so their ids must stay
        // consecutive.
        panel.paramFromCore(kQvIdGateMeter1 + k, v);
        // Overrides the value just read, so a disabled module shows 1 - 1 = 0, an empty display,
        // rather than its last reading.
        if (!enabled) v = 1.0f;
        auto* level = static_cast<qelControl*>(panel.controlOf(kLevels[k]));
        if (level == nullptr) continue;
        // The display shows the opposite of the read-out: 0.25 gives a level of 0.75, and 1 gives
        // 0.
        level->setValue(1.0f - v);
        // Repaints at once instead of waiting for the next paint event.
        if (level->IsEnabled()) level->Update();
    }
    const auto* learn = dynamic_cast<qelPushButton*>(panel.controlOf("IDS_LEARN"));
    // Repeats on every tick for as long as the button is down, so thresholds and range follow the
    // learning.
    if (learn != nullptr && learn->isPressed()) panel.OnReflectPresetOnGUI();
    // Stops before the locking, because Enable(true) below would otherwise wake the controls of a
    // disabled module.
    if (!enabled) return;
    bool busy = false;
    panel.paramFromCore(kQvIdGateAudition, busy);
    static const char* const kLocked[] = {"IDS_RANGE",      "IDS_LEARN",      "IDS_LEVEL1",     "IDS_LEVEL2",
                                          "IDS_LEVEL3",     "IDS_LEVEL4",     "IDS_THRESHOLD1", "IDS_THRESHOLD2",
                                          "IDS_THRESHOLD3", "IDS_THRESHOLD4", "IDS_DB2",        "IDS_DB3",
                                          "IDS_DB4"};
    // Runs on every tick with the current state, so the controls come back on the first tick that
    // finds the module no longer busy. IDS_FREQ is deliberately absent from the list.
    for (const char* id : kLocked)
        if (wxWindow* control = panel.controlOf(id)) control->Enable(!busy);
}

// The equalisers enable their band controls in the refresh and leave the small buttons alone.
template <size_t N>
constexpr qvSpecBuilder equaliser(const char* module, const char* resource, const char* background,
                                  const Rows<N>& rows)
{
    return effect(module, resource, background, rows).enableStep(true).enableByRefresh(true);
}

// The position of an entry is the index that the panel types in the header are built on, so named
// panels keep their places and others go after them. The two delay entries share resource, rows
// and hooks and differ in module name and background. The tick times are in milliseconds: the
// noise gate runs every 300, the compressors every 100 after a first 50.
constexpr qvAmpPanelSpec kSpecs[] = {
    effect("chorus", "IDS_CHORUS_GUI", "chorus_background.jpg", kChorus),
    effect("flanger", "IDS_FLANGER_GUI", "flanger_background.jpg", kFlanger),
    effect("fx_03", "IDS_FX_03_GUI", "fx_03_background.jpg", kPhaser).boolStart(true),
    effect("fx_volume", "IDS_FX_VOLUME_GUI", "fx_volume_background.jpg", kVolume),
    effect("compressor_simple", "IDS_COMPRESSOR_SIMPLE_GUI", "comp_simple_background.jpg", kCompressorSimple)
        .boolStart(true)
        .firstTickMs(50)
        .tickMs(100)
        .tick(&compressorTick<-24>),
    effect("compressor_tube", "IDS_COMPRESSOR_TUBE_GUI", "compressor_tube_background.jpg", kCompressorTube)
        .boolStart(true)
        .firstTickMs(50)
        .tickMs(100)
        .tick(&compressorTick<48>),
    effect("compressor2", "IDS_COMPRESSOR2_GUI", "compressor2_background.jpg", kCompressor2)
        .boolStart(true)
        .firstTickMs(50)
        .tickMs(100)
        .tick(&compressorTick<24>),
    effect("fx_noisegate", "IDS_FX_NOISEGATE_GUI", "fx_noisegate_background.jpg", kNoisegate)
        .boolStart(true)
        .firstTickMs(300)
        .tickMs(300)
        .tick(&noisegateTick),
    equaliser("eq8", "IDS_EQ8_GUI", "eq8_background.jpg", kEq8),
    equaliser("fx_01", "IDS_FX_01_GUI", "fx_01_background.jpg", kEq3),
    effect("fx_gr8", "IDS_FX_GR8_GUI", "fx_gr8_background.jpg", kGr8).hooks(&kGr8Hooks),
    effect("fx_02", "IDS_FX_02_GUI", "fx_02_background.jpg", kEcho).hooks(&kEchoHooks),
    effect("delay", "IDS_DELAY_GUI", "delay_background.jpg", kDelay).hooks(&kDelayHooks),
    effect("delay2", "IDS_DELAY_GUI", "delay2_background.jpg", kDelay).hooks(&kDelayHooks),
};

constexpr int kPanelCount = static_cast<int>(sizeof kSpecs / sizeof kSpecs[0]);

// Usable at compile time, which std::strcmp is not, so the static_assert below can compare names.
constexpr bool sameName(const char* a, const char* b)
{
    while (*a != 0 && *a == *b) ++a, ++b;
    // The loop stops at the first difference or at the end of the first name, so the names match
    // only if both have ended. For "delay" and "delay2" it compares the terminator with '2' and
    // gives false.
    return *a == *b;
}
// The named panels stand at their places.
constexpr bool namedPanelsInPlace()
{
    constexpr std::pair<int, const char*> named[] = {
        {kQvFxChorus, "chorus"},
        {kQvFxFlanger, "flanger"},
        {kQvFxPhaser, "fx_03"},
        {kQvFxVolume, "fx_volume"},
        {kQvFxCompressorSimple, "compressor_simple"},
        {kQvFxCompressorTube, "compressor_tube"},
        {kQvFxCompressor2, "compressor2"},
        {kQvFxNoisegate, "fx_noisegate"},
        {kQvFxEq8, "eq8"},
        {kQvFxEq3, "fx_01"},
        {kQvFxGr8, "fx_gr8"},
        {kQvFxEcho, "fx_02"},
        {kQvFxDelay, "delay"},
        {kQvFxDelay2, "delay2"},
    };
    // The first test catches an enumerator added to the header without a line here; the second
    // keeps the loop from indexing past the end of kSpecs.
    if (static_cast<int>(sizeof named / sizeof named[0]) != kQvFxNamedPanels || kPanelCount < kQvFxNamedPanels)
        return false;
    for (const auto& [index, module] : named)
        if (!sameName(kSpecs[index].module, module)) return false;
    return true;
}
static_assert(namedPanelsInPlace(), "the effect panels named in qvFxPanels.h stand at their places in kSpecs");

}  // namespace

void qvCharacterCommand(qvAmpPanel& panel, int row)
{
    // The tag counts from 0 and the caption from 1: tag 0 opens "Character 1" on item 0.
    const int item = panel.getSpec().rows[row].stateId;
    openFilterEditor(panel, wxString::Format("Character %d", item + 1), item);
}

int qvFxPanelCount() { return kPanelCount; }

// The index is not checked; the caller must keep it between 0 and kPanelCount - 1.
const qvAmpPanelSpec& qvFxPanelSpecAt(int index) { return kSpecs[index]; }

// Compares whole names, case included, so "delay" does not find "delay2". The pointer refers to
// the constant table and stays valid for the whole run; a null or unknown name gives null.
const qvAmpPanelSpec* qvFindFxPanelSpec(const char* module)
{
    if (module == nullptr) return nullptr;
    for (const qvAmpPanelSpec& spec : kSpecs)
        if (std::strcmp(spec.module, module) == 0) return &spec;
    return nullptr;
}

void qvRegisterFxPanels()
{
    // The sequence 0 to kPanelCount - 1 covers the table at compile time, so a panel added to
    // kSpecs is registered with no change here.
    qvRegisterTablePanels<qvFxPanelSpecAt>(std::make_integer_sequence<int, kPanelCount>());
}
