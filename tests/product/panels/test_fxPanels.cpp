// The effect panels on the generated skin, bound to a recording module in the
// real engine with a recorder on the automation path.
#include "qvFxPanelTestSupport.h"

#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelKnob/qelKnob.h"
#include "primitives/qelSimpleProgress/qelSimpleProgress.h"
#include "product/engine/QvKxParameterTable.h"
#include "product/modules/delay/delay.h"
#include "product/modules/delay/fx_02.h"
#include "product/modules/dynamics/qvDynamicsIds.h"
#include "product/modules/modulation/chorus.h"
#include "product/modules/modulation/flanger.h"
#include "product/modules/modulation/fx_03.h"
#include "product/modules/modulation/fx_volume.h"
#include "product/panels/frame/qvGenfilterEditor.h"
#include "product/panels/fx/qvFxPanels.h"
#include "primitives/qelSlider/qelSlider.h"

#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>

#include <wx/frame.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <string>
#include <vector>

using namespace qvpanels;

namespace {

// Equaliser bands: band switch, frequency, gain, Q, type, order ids.
int bandParam(int band, int control)
{
    // The index into ids is the same control number that kBandControls uses, so the two arrays
    // must keep one order: control 2 is the gain here and "DB" there. Neither index is checked, so
    // band must lie within kQvEqBandParams and control must be 0 to 5.
    const qvEqBandParams& facts = kQvEqBandParams[band];
    const int ids[6] = {facts.on, facts.frequency, facts.gain, facts.q, facts.type, facts.secondOrder};
    return ids[control];
}
// Kept in step with the ids array in bandParam: bandId takes the name and bandParam the parameter
// from the same index, and swapping two entries in just one of them would pair a control with
// another control's parameter.
const char* const kBandControls[6] = {"ENABLE", "FREQ", "DB", "Q", "TYPE", "ORDER"};

// Bands count from 0 in the code but from 1 in the skin's names, so bandId(2, 0) gives
// "IDS_EQ3_ENABLE". The string is returned by value; a caller that keeps the c_str() pointer has
// to keep the string too.
std::string bandId(int band, int control)
{
    return "IDS_EQ" + std::to_string(band + 1) + "_" + kBandControls[control];
}

// The rows of an equaliser of n bands, in the order its refresh reads them.
std::vector<Row> equaliserRows(int bands, bool switchesFirst)
{
    // Row holds a bare character pointer, so the built names need an owner that outlives the rows.
    // A deque does not move its elements on push_back, whereas a growing vector would relocate
    // short strings and leave earlier pointers dangling. Being static, it lasts for the whole run
    // and keeps the names of each call.
    static std::deque<std::string> names;
    std::vector<Row> rows;
    const auto add = [&](int b, int c) {
        names.push_back(bandId(b, c));
        // Controls 0 and 5 (ENABLE, ORDER) are two-state buttons, 4 (TYPE) sends an integer code,
        // and 1 to 3 (FREQ, DB, Q) are plain knobs.
        const Kind kind = c == 0 || c == 5 ? Kind::Toggle : c == 4 ? Kind::Type : Kind::Knob;
        rows.push_back({names.back().c_str(), kind, bandParam(b, c), false});
    };
    for (int b = 0; b < bands; ++b) {
        // With switchesFirst this loop adds just the band switches, and the loop below adds
        // controls 1 to 5 of each band. Three bands then give 3 + 15 = 18 rows that start with
        // three switches; eight bands without the flag give 48 rows, six in a row for each band.
        if (switchesFirst) {
            add(b, 0);
        } else {
            for (int c = 0; c < 6; ++c) add(b, c);
        }
    }
    if (switchesFirst)
        for (int b = 0; b < bands; ++b)
            for (int c = 1; c < 6; ++c) add(b, c);
    return rows;
}

// The expected contents of each panel, written out by hand so the tests can compare them with the
// panel's own spec. Row order matters for the equalisers, whose refresh test takes its expected
// reads straight from these rows. The fourth value of a row is the state a radio button sends; a
// fifth value of false marks a row that must not notify the host. Meters and window-opening
// buttons carry -1 because they send no parameter.
const std::vector<Transcribed>& transcription()
{
    // Built on the first call and shared afterwards. equaliserRows creates its static name store
    // while this initialiser runs, so that store is destroyed after the panels that point into it.
    static const std::vector<Transcribed> panels = {
        {"chorus", "IDS_CHORUS_GUI", "chorus_background.jpg",
         {{"IDS_DELAY", Kind::Knob, qvChorusId::Delay, false},
          {"IDS_MIX", Kind::Knob, qvChorusId::Mix, false},
          {"IDS_FEEDBACK", Kind::Knob, qvChorusId::Feedback, false},
          {"IDS_SPEED", Kind::Knob, qvChorusId::Speed, false},
          {"IDS_DEPTH", Kind::Knob, qvChorusId::Depth, false},
          {"IDS_WIDTH", Kind::Knob, qvChorusId::Width, false},
          {"IDS_COLORING", Kind::Knob, qvChorusId::Coloring, false}}},
        {"flanger", "IDS_FLANGER_GUI", "flanger_background.jpg",
         {{"IDS_DELAY", Kind::Knob, qvFlangerId::Delay, false},
          {"IDS_FEEDBACK", Kind::Knob, qvFlangerId::Feedback, false},
          {"IDS_SPEED", Kind::Knob, qvFlangerId::Speed, false},
          {"IDS_DEPTH", Kind::Knob, qvFlangerId::Depth, false},
          {"IDS_MIX", Kind::Knob, qvFlangerId::Mix, false},
          {"IDS_MIX2", Kind::Knob, qvFlangerId::Mix2, false},
          {"IDS_OUTPUT", Kind::Knob, qvFlangerId::Output, false}}},
        {"fx_03", "IDS_FX_03_GUI", "fx_03_background.jpg",
         {{"IDS_FROM_FREQ", Kind::Knob, qvPhaserId::FromHz, false},
          {"IDS_TO_FREQ", Kind::Knob, qvPhaserId::ToHz, false},
          {"IDS_RATE", Kind::Knob, qvPhaserId::LfoRate, false},
          {"IDS_FEEDBACK", Kind::Knob, qvPhaserId::Feedback, false},
          {"IDS_DEPTH", Kind::Knob, qvPhaserId::Depth, false},
          {"IDS_COLORING_AMOUNT", Kind::Knob, qvPhaserId::FilterDb, false},
          {"IDS_STEREO", Kind::Knob, qvPhaserId::Width, false},
          {"IDS_SINE", Kind::Radio, qvPhaserId::Sine, true},
          {"IDS_RAMP", Kind::Radio, qvPhaserId::Sine, false}}},
        {"fx_volume", "IDS_FX_VOLUME_GUI", "fx_volume_background.jpg",
         {{"IDS_DEPTH1", Kind::Knob, qvSpatialiserId::Depth, false},
          {"IDS_COLORING_AMOUNT1", Kind::Knob, qvSpatialiserId::FilterDb, false},
          {"IDS_DEPTH2", Kind::Knob, qvSpatialiserId::Depth2, false},
          {"IDS_COLORING_AMOUNT2", Kind::Knob, qvSpatialiserId::Filter2Db, false},
          {"IDS_ENHANCER_FREQ", Kind::Knob, qvSpatialiserId::EnhancerFreq, false},
          {"IDS_ENHANCER_DELAY", Kind::Knob, qvSpatialiserId::EnhancerDelay, false},
          {"IDS_MIX", Kind::Knob, qvSpatialiserId::Mix, false},
          {"IDS_REVERB_LENGTH", Kind::Knob, qvSpatialiserId::ReverbLength, false},
          {"IDS_REVERB_AMOUNT", Kind::Knob, qvSpatialiserId::ReverbAmount, false}}},
        {"compressor_simple", "IDS_COMPRESSOR_SIMPLE_GUI", "comp_simple_background.jpg",
         {{"IDS_COMPRESSION", Kind::Knob, kQvIdCompression, false},
          {"IDS_THRESHOLD", Kind::Knob, kQvIdThreshold, false},
          {"IDS_ATTACK_MS", Kind::Knob, kQvIdAttackSpeed, false},
          {"IDS_VOLUME", Kind::Knob, kQvIdOutputLevel, false},
          {"IDS_PROGRESS_COMPRESSION", Kind::Meter, -1, false}}},
        {"compressor_tube", "IDS_COMPRESSOR_TUBE_GUI", "compressor_tube_background.jpg",
         {{"IDS_COMPRESSION", Kind::Knob, kQvIdCompression, false},
          {"IDS_THRESHOLD", Kind::Knob, kQvIdThreshold, false},
          {"IDS_ATTACK", Kind::Knob, kQvIdAttack, false},
          {"IDS_RELEASE", Kind::Knob, kQvIdRelease, false},
          {"IDS_VOLUME", Kind::Knob, kQvIdOutputLevel, false},
          {"IDS_SATURATION", Kind::Knob, kQvIdSaturation, false},
          {"IDS_BASSCUT", Kind::Toggle, kQvIdBassCut, false},
          {"IDS_PROGRESS_COMPRESSION", Kind::Meter, -1, false}}},
        {"compressor2", "IDS_COMPRESSOR2_GUI", "compressor2_background.jpg",
         {{"IDS_COMPRESSION", Kind::Knob, kQvIdCompression, false},
          {"IDS_THRESHOLD", Kind::Knob, kQvIdThreshold, false},
          {"IDS_ATTACK", Kind::Knob, kQvIdAttack, false},
          {"IDS_RELEASE", Kind::Knob, kQvIdRelease, false},
          {"IDS_VOLUME", Kind::Knob, kQvIdOutputLevel, false},
          {"IDS_PROGRESS_COMPRESSION", Kind::Meter, -1, false}}},
        {"fx_noisegate", "IDS_FX_NOISEGATE_GUI", "fx_noisegate_background.jpg",
         {{"IDS_RANGE", Kind::Knob, kQvIdGateRange, false},
          {"IDS_LEARN", Kind::Toggle, kQvIdGateLearn, false, false},
          {"IDS_THRESHOLD1", Kind::Knob, kQvIdGateThreshold1, false},
          {"IDS_THRESHOLD2", Kind::Knob, kQvIdGateThreshold2, false},
          {"IDS_THRESHOLD3", Kind::Knob, kQvIdGateThreshold3, false},
          {"IDS_THRESHOLD4", Kind::Knob, kQvIdGateThreshold4, false},
          {"IDS_FREQ", Kind::Knob, kQvIdGateFrequency, false, false},
          {"IDS_DB2", Kind::Knob, kQvIdGateDepth2, false},
          {"IDS_DB3", Kind::Knob, kQvIdGateDepth3, false},
          {"IDS_DB4", Kind::Knob, kQvIdGateDepth4, false},
          {"IDS_LEVEL1", Kind::Meter, -1, false},
          {"IDS_LEVEL2", Kind::Meter, -1, false},
          {"IDS_LEVEL3", Kind::Meter, -1, false},
          {"IDS_LEVEL4", Kind::Meter, -1, false}}},
        {"eq8", "IDS_EQ8_GUI", "eq8_background.jpg", equaliserRows(8, false)},
        {"fx_01", "IDS_FX_01_GUI", "fx_01_background.jpg", equaliserRows(3, true)},
        {"fx_gr8", "IDS_FX_GR8_GUI", "fx_gr8_background.jpg",
         {{"IDS_DB1", Kind::Knob, kQvEqBandParams[0].gain, false},
          {"IDS_DB2", Kind::Knob, kQvEqBandParams[1].gain, false},
          {"IDS_DB3", Kind::Knob, kQvEqBandParams[2].gain, false},
          {"IDS_DB4", Kind::Knob, kQvEqBandParams[3].gain, false},
          {"IDS_DB5", Kind::Knob, kQvEqBandParams[4].gain, false},
          {"IDS_DB6", Kind::Knob, kQvEqBandParams[5].gain, false},
          {"IDS_DB7", Kind::Knob, kQvEqBandParams[6].gain, false},
          {"IDS_DB8", Kind::Knob, kQvEqBandParams[7].gain, false},
          {"IDS_RESET1", Kind::Reset, kQvEqBandParams[0].gain, false},
          {"IDS_RESET2", Kind::Reset, kQvEqBandParams[1].gain, false},
          {"IDS_RESET3", Kind::Reset, kQvEqBandParams[2].gain, false},
          {"IDS_RESET4", Kind::Reset, kQvEqBandParams[3].gain, false},
          {"IDS_RESET5", Kind::Reset, kQvEqBandParams[4].gain, false},
          {"IDS_RESET6", Kind::Reset, kQvEqBandParams[5].gain, false},
          {"IDS_RESET7", Kind::Reset, kQvEqBandParams[6].gain, false},
          {"IDS_RESET8", Kind::Reset, kQvEqBandParams[7].gain, false},
          {"IDS_TWEAK1", Kind::Command, -1, false},  {"IDS_TWEAK2", Kind::Command, -1, false},
          {"IDS_TWEAK3", Kind::Command, -1, false},  {"IDS_TWEAK4", Kind::Command, -1, false},
          {"IDS_TWEAK5", Kind::Command, -1, false},  {"IDS_TWEAK6", Kind::Command, -1, false},
          {"IDS_TWEAK7", Kind::Command, -1, false},  {"IDS_TWEAK8", Kind::Command, -1, false}}},
        {"fx_02", "IDS_FX_02_GUI", "fx_02_background.jpg",
         {{"IDS_LENGTH", Kind::Knob, qvEchoReverbId::Length, false},
          {"IDS_WET", Kind::Knob, qvEchoReverbId::Amount, false},
          {"IDS_PREDELAY", Kind::Knob, qvEchoReverbId::PreDelay, false},
          {"IDS_ECHO_MS", Kind::Knob, qvEchoReverbId::EchoTime, false},
          {"IDS_ECHO_FEEDBACK", Kind::Knob, qvEchoReverbId::Feedback, false},
          {"IDS_ECHO_AMOUNT", Kind::Knob, qvEchoReverbId::EchoAmount, false},
          {"IDS_CHAR1", Kind::Command, -1, false},
          {"IDS_CHAR2", Kind::Command, -1, false},
          {"IDS_CHAR3", Kind::Command, -1, false}}},
        {"delay", "IDS_DELAY_GUI", "delay_background.jpg",
         {{"IDS_DELAY", Kind::Knob, qvDelayId::Time, false},
          {"IDS_TAP_DIRECT", Kind::Knob, qvDelayId::DirectTap, false},
          {"IDS_TAP1", Kind::Knob, qvDelayId::Tap1, false},
          {"IDS_TAP2", Kind::Knob, qvDelayId::Tap2, false},
          {"IDS_TAP3", Kind::Knob, qvDelayId::Tap3, false},
          {"IDS_FEEDBACK", Kind::Knob, qvDelayId::Feedback, false},
          {"IDS_DEPTH", Kind::Knob, qvDelayId::Depth, false},
          {"IDS_MIX", Kind::Knob, qvDelayId::Mix, false},
          {"IDS_TAP", Kind::Momentary, qvDelayId::TapTempo, false, false}}},
    };
    return panels;
}

// True when the parameter table says id is stepped (its facts are qvIntFacts).
bool steppedParameter(int id)
{
    // qvParameterRows fills count through the reference and returns the first row, so the array is
    // walked by that count. An id without a row falls through to false and is treated as not
    // stepped.
    int count = 0;
    const qvParameterRow* rows = qvParameterRows(count);
    for (int i = 0; i < count; ++i)
        if (rows[i].id == id) return rows[i].type == QEL_PARAM_TYPE_INT;
    return false;
}

// Fixture of all tests below. The engine, frame, editor and the module, panelFor, knob, button,
// click and scroll helpers they use come from the support header; this class adds just the name it
// hands to its base.
class FxPanels : public FxPanelTest {
protected:
    FxPanels() : FxPanelTest("effect panels") {}
};

// Walks each transcribed panel row by row and drives the control the way a user would, then
// compares what reached the module and the host with what the row's kind calls for. A row that
// exists in the spec but not in the transcription, or the reverse, is caught by the count check
// before the loop.
TEST_F(FxPanels, EveryRowIsFoundWithItsKindAndSendsAsTheTableSays)
{
    for (const Transcribed& t : transcription()) {
        SCOPED_TRACE(t.module);
        const qvAmpPanelSpec* spec = qvFindFxPanelSpec(t.module);
        ASSERT_NE(nullptr, spec);
        EXPECT_STREQ(t.resource, spec->resource);
        EXPECT_STREQ(t.background, spec->background);
        RecordingModule* core = module(t.module);
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        // The small buttons of mask 63: tweak shown (the engine can tweak), no normalise.
        EXPECT_EQ(63, panel->getButtonsMask());
        EXPECT_NE(nullptr, panel->m_pTweakButton);
        ASSERT_EQ(t.rows.size(), static_cast<size_t>(spec->rowCount));
        for (const Row& row : t.rows) {
            SCOPED_TRACE(row.id);
            // Both logs are emptied for each row so that the counts below, such as 9 writes or 1
            // host call, belong to this control alone.
            core->writes.clear();
            engine->hostCalls.clear();
            // A host call needs both conditions: the row notifies, and the parameter table gives
            // the id a place in the host's list. A row that fails either one is expected to reach
            // the module with no host calls.
            const bool toHost = row.notify && qvIsAutomatable(row.param);
            if (row.kind == Kind::Command) {
                // Opens a window: clicked in the panel's own tests.
                ASSERT_NE(nullptr, button(panel, row.id));
            } else if (row.kind == Kind::Reset || row.kind == Kind::Momentary) {
                ASSERT_NE(nullptr, button(panel, row.id));
                click(panel, row.id);
                ASSERT_FALSE(core->writes.empty());
                // In a Write the letter gives the type the value was sent as: 'f' float, 'b'
                // boolean, 'i' integer. Booleans are kept as 1.0 or 0.0, so a momentary button's
                // true appears as 1.0f, while a reset sends its gain as a float of 0 dB.
                const Write w = row.kind == Kind::Reset ? Write{row.param, 'f', 0.0f} : Write{row.param, 'b', 1.0f};
                EXPECT_EQ(w, core->writes[0]);
                EXPECT_EQ(1u, core->writes.size());
                EXPECT_TRUE(engine->hostCalls.empty()) << "never told to the host";
            } else if (row.kind == Kind::Meter) {
                ASSERT_NE(nullptr, dynamic_cast<qelSimpleProgress*>(panel->FindWindow(XRCID(row.id))));
                ASSERT_NE(nullptr, panel->controlOf(row.id));
                // Meters share the control base class with knobs, so they could answer scroll
                // events as a knob does. Each scroll type is tried to show that a display does not
                // write its value back.
                for (wxEventType type : kScrollTypes) scroll(panel, row.id, type);
                EXPECT_TRUE(core->writes.empty()) << "a meter sends nothing";
            } else if (row.kind == Kind::Type) {
                qelControl* control = knob(panel, row.id);
                ASSERT_NE(nullptr, control);
                // Code 4 is the one the panel names "Low pass", which the tip check below relies
                // on.
                control->setValue(4.0f);
                for (wxEventType type : kScrollTypes) scroll(panel, row.id, type);
                // kScrollTypes holds nine event types and each one sends the value once, hence
                // nine equal writes, typed as integers although the knob stores a float.
                ASSERT_EQ(9u, core->writes.size());
                for (const Write& w : core->writes) EXPECT_EQ((Write{row.param, 'i', 4.0f}), w);
                EXPECT_EQ("Low pass", control->toolTip);
            } else if (row.kind == Kind::Knob || row.kind == Kind::Whole) {
                qelControl* control = knob(panel, row.id);
                ASSERT_NE(nullptr, control);
                ASSERT_NE(nullptr, panel->controlOf(row.id));
                const qvAmpPanelRow* declared = nullptr;
                // Finds the panel's own declaration of this control. The ids are compared as
                // strings because the two tables hold separate character pointers. The loop does
                // not stop at a match, so the last of two equal ids would be used.
                for (int k = 0; k < spec->rowCount; ++k)
                    if (std::string(spec->rows[k].xrcId) == row.id) declared = &spec->rows[k];
                ASSERT_NE(nullptr, declared);
                // A stepped parameter (qvIntFacts) has a whole-number knob: a wholeKnob
                // row, transcribed Kind::Whole, whose skin knob turns in steps.
                const bool stepped = steppedParameter(row.param);
                // The stepped property is held in four places that have to agree: the parameter
                // table, the panel's row, this transcription and the skin's knob. These checks
                // compare them pairwise, and the messages say which one to change when a parameter
                // becomes stepped or stops being so.
                EXPECT_EQ(stepped, declared->wholeNumber)
                    << "parameter " << row.param << (stepped ? " is stepped (qvIntFacts): its panel row is wholeKnob"
                                                             : " is not stepped: its panel row is knob");
                ASSERT_EQ(declared->wholeNumber, row.kind == Kind::Whole)
                    << "the panel's row is " << (declared->wholeNumber ? "wholeKnob: transcribe it as Kind::Whole"
                                                                       : "knob: transcribe it as Kind::Knob");
                EXPECT_EQ(declared->wholeNumber, control->integerLocked)
                    << "the skin's knob (tools/skingen, from the panel's row) "
                    << (declared->wholeNumber ? "must turn in steps: INTEGER_LOCKED 1" : "turns smoothly: INTEGER_LOCKED 0");
                if (declared->wholeNumber) {
                    // 8.0 is formatted through the knob's tip pattern; a decimal point in the
                    // result means the pattern still prints fractions.
                    EXPECT_EQ(wxString::npos, qelFormatTip(control->toolTip, 8.0).find('.'))
                        << "a stepped knob's tip shows whole numbers (\"8\"), not \"" << control->toolTip << "\"";
                }
                // A quarter of the way up the range, for example 25 on a knob from 0 to 100, works
                // for any knob whatever its limits and is distinct from both ends.
                control->setValue(control->minimum + (control->maximum - control->minimum) * 0.25f);
                // What the panel's row says it sends: a whole-number knob its whole number.
                const float v = declared->wholeNumber ? static_cast<float>(control->displayedInteger(control->getValue()))
                                                      : qvAmpKnobToModule(control->getValue(), declared->convert);
                for (wxEventType type : kScrollTypes) scroll(panel, row.id, type);
                ASSERT_EQ(9u, core->writes.size());
                for (const Write& w : core->writes) EXPECT_EQ((Write{row.param, 'f', v}), w);
                // The host hears of each scroll event, not just the last, so an automatable knob
                // gives nine calls for nine events.
                EXPECT_EQ(toHost ? 9u : 0u, engine->hostCalls.size());
            } else if (row.kind == Kind::Radio) {
                ASSERT_NE(nullptr, button(panel, row.id));
                click(panel, row.id);
                // A single write shows that releasing the partner button sends nothing of its own.
                // Both buttons of the pair write the same parameter: IDS_SINE sends true and
                // IDS_RAMP sends false.
                ASSERT_EQ(1u, core->writes.size());
                EXPECT_EQ((Write{row.param, 'b', row.radioValue ? 1.0f : 0.0f}), core->writes[0]);
                EXPECT_TRUE(button(panel, row.id)->isPressed());
                EXPECT_EQ(toHost ? 1u : 0u, engine->hostCalls.size());
            } else {
                // This branch takes whatever the others left over, so a kind added to the enum
                // without a check of its own stops here instead of being tested as a toggle.
                ASSERT_EQ(Kind::Toggle, row.kind) << "a kind this test does not check";
                // A toggle sends the state the click left it in, each way.
                qelPushButton* toggle = button(panel, row.id);
                ASSERT_NE(nullptr, toggle);
                ASSERT_TRUE(toggle->sticky);
                // The starting state is read, not assumed, because a refresh may already have
                // pressed the button. If it starts released, the two clicks must send 1 and then
                // 0; if it starts pressed, 0 and then 1.
                const bool before = toggle->isPressed();
                click(panel, row.id);
                click(panel, row.id);
                EXPECT_EQ((std::vector<Write>{{row.param, 'b', before ? 0.0f : 1.0f}, {row.param, 'b', before ? 1.0f : 0.0f}}),
                          core->writes);
                EXPECT_EQ(toHost ? 2u : 0u, engine->hostCalls.size());
            }
        }
        // Deletes this panel and runs the pending events before the next module's panel is built,
        // so panels do not pile up in the editor during the loop.
        panel->Destroy();
        pump();
    }
}

// Two knobs of one panel are moved. Both reach the module, which gives two writes, but just the
// reverb length produces a host call.
TEST_F(FxPanels, OnlyIdsWithAHostIndexNotifyTheHost)
{
    RecordingModule* core = module("fx_volume");
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    engine->hostCalls.clear();
    knob(panel, "IDS_REVERB_LENGTH")->setValue(1500.0f);
    scroll(panel, "IDS_REVERB_LENGTH");
    scroll(panel, "IDS_ENHANCER_FREQ");
    ASSERT_EQ(1u, engine->hostCalls.size()) << "145-style ids reach the module only";
    EXPECT_EQ((HostCall{24, 1500.0f}), engine->hostCalls[0]);
    EXPECT_EQ(2u, core->writes.size());
}

// A refresh asks for the parameters in row order and keeps the last answer in one holder per value
// type. A read that gets no answer therefore shows whatever the previous read of that type left
// behind.
TEST_F(FxPanels, RefreshReadsInTableOrderWithSharedHolders)
{
    RecordingModule* core = module("fx_03");
    // Answers are keyed by parameter id. In row order the fx_03 knobs read 29, 30, 31, 142, 144,
    // 163 and 145, so the missing 144 belongs to IDS_DEPTH and follows the feedback's 142.
    core->floats = {{29, 150.0f}, {30, 900.0f}, {31, 4.0f}, {142, 6.0f}, {163, -8.0f}, {145, 2.0f}};
    // 144 unanswered: it shows the value read before it (142).
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    // Building the panel already refreshes it once, so the logs are emptied to leave just the
    // reads of the explicit refresh below.
    core->reads.clear();
    core->writes.clear();
    panel->OnReflectPresetOnGUI();
    // Unanswered ids are logged as well, which is why 144 and 185 appear. The radio pair is two
    // rows on one parameter, yet 185 is read once.
    EXPECT_EQ((std::vector<int>{29, 30, 31, 142, 144, 163, 145, 185}), core->reads);
    EXPECT_TRUE(core->writes.empty());
    EXPECT_EQ(150.0f, knob(panel, "IDS_FROM_FREQ")->getValue());
    // IDS_DEPTH shows 6.0, the feedback value read just before it. IDS_COLORING_AMOUNT then gets
    // its own answer of -8.0, so the carried value goes no further.
    EXPECT_EQ(6.0f, knob(panel, "IDS_DEPTH")->getValue());
    EXPECT_EQ(-8.0f, knob(panel, "IDS_COLORING_AMOUNT")->getValue());
    // 185 unanswered: the boolean holder starts true, the sine shown.
    EXPECT_TRUE(button(panel, "IDS_SINE")->isPressed());
    EXPECT_FALSE(button(panel, "IDS_RAMP")->isPressed());
    core->bools[185] = false;
    panel->OnReflectPresetOnGUI();
    EXPECT_FALSE(button(panel, "IDS_SINE")->isPressed());
    EXPECT_TRUE(button(panel, "IDS_RAMP")->isPressed());
}

// Exactly one of the two buttons stays pressed whichever is clicked. Clicking the one already
// chosen sends its value again, so the log holds true and then false, with no extra write for the
// partner's release.
TEST_F(FxPanels, RadioPairStaysPressedAndReleasesItsPartner)
{
    RecordingModule* core = module("fx_03");
    core->bools[185] = true;
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(button(panel, "IDS_SINE")->isPressed());
    core->writes.clear();
    click(panel, "IDS_SINE");  // the click releases it; the handler presses it again
    EXPECT_TRUE(button(panel, "IDS_SINE")->isPressed());
    click(panel, "IDS_RAMP");
    EXPECT_TRUE(button(panel, "IDS_RAMP")->isPressed());
    EXPECT_FALSE(button(panel, "IDS_SINE")->isPressed());
    EXPECT_EQ((std::vector<Write>{{qvPhaserId::Sine, 'b', 1.0f}, {qvPhaserId::Sine, 'b', 0.0f}}), core->writes);
}

// Three value models are put on one knob in turn: a whole-number range, a whole-number range with
// fractional ends, and a range whose minimum is above its maximum.
TEST_F(FxPanels, KnobRulesOfIntegerLockAndInversion)
{
    RecordingModule* core = module("chorus");
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    qelControl* control = knob(panel, "IDS_DELAY");
    ASSERT_NE(nullptr, control);
    // Sets the stored value directly, bypassing setValue, so that a value such as 4.0 on a range
    // of 0 to 3 reaches the sending code untouched. Returns what the module received, or -99 when
    // nothing was sent, which matches none of the expected values.
    const auto sent = [&](float stored) {
        control->value = stored;
        core->writes.clear();
        scroll(panel, "IDS_DELAY");
        return core->writes.empty() ? -99.0f : core->writes.back().value;
    };

    // Each case starts from a reset model; otherwise limits and flags of the previous case would
    // carry over into this one.
    control->resetValueModel();
    control->integerLocked = true;
    control->setMin(0);
    control->setMax(3);
    // A stored 4.0 lies above the maximum of 3 and still sends 3. Below that the fraction is
    // dropped, not rounded, so 1.99 sends 1.
    EXPECT_EQ(3.0f, sent(4.0f)) << "top of the travel";
    EXPECT_EQ(0.0f, sent(0.0f));
    EXPECT_EQ(1.0f, sent(1.99f));

    control->resetValueModel();
    control->integerLocked = true;
    control->setMin(0.5f);
    control->setMax(3.7f);
    std::set<float> values;
    // Sweeps the whole travel in steps of one hundredth. Between 0.5 and 3.7 the whole numbers are
    // 1, 2 and 3, so 0 and 4 must not turn up at the ends, and none of the three may be
    // unreachable.
    for (float c = 0.0f; c <= 1.0f; c += 0.01f) values.insert(sent(control->getValueFromCoeff(c)));
    EXPECT_EQ((std::set<float>{1.0f, 2.0f, 3.0f}), values);

    // With minimum 10 and maximum 0 the knob runs backwards. A module value of 7 sits at (10 - 7)
    // / 10 = 0.3 of the travel, and sending from that position has to give 7 again, not 3.
    control->resetValueModel();
    control->setMin(10);
    control->setMax(0);
    ASSERT_TRUE(control->inverted);
    core->floats[140] = 7.0f;
    panel->OnReflectPresetOnGUI();
    EXPECT_NEAR(0.3f, control->getValueCoeff(), 1e-5f);
    core->writes.clear();
    scroll(panel, "IDS_DELAY");
    ASSERT_EQ(1u, core->writes.size());
    EXPECT_NEAR(7.0f, core->writes[0].value, 1e-4f);
}

// Switching the module off does not touch the panel by itself; OnEnableDisableControls applies the
// state. The bypass button has to stay usable, or the user could not switch the module on again.
TEST_F(FxPanels, BypassDisablesEveryControlButTheBypassButton)
{
    RecordingModule* core = module("fx_03");
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    core->enable(false);
    panel->OnEnableDisableControls();
    // IsThisEnabled reports the window's own flag and ignores its parents, so a disabled or hidden
    // ancestor cannot make this check pass.
    for (const char* id : {"IDS_FROM_FREQ", "IDS_STEREO", "IDS_SINE", "IDS_RAMP"})
        EXPECT_FALSE(panel->FindWindow(XRCID(id))->IsThisEnabled()) << id;
    EXPECT_TRUE(panel->FindWindow(XRCID("IDS_ENABLE_MODULE"))->IsThisEnabled());
    core->enable(true);
    panel->OnEnableDisableControls();
    EXPECT_TRUE(panel->FindWindow(XRCID("IDS_SINE"))->IsThisEnabled());
}

// Compares the ids a refresh asks for with a fixed list per module. The lists hold one id for each
// row that is not a meter, so the gate's fourteen rows give ten reads, and neither the compressor
// reading 120 nor the gate levels 251 to 254 are among them.
TEST_F(FxPanels, RefreshOrderOfTheDynamicsPanelsLeavesMetersAlone)
{
    const struct {
        const char* module;
        std::vector<int> reads;
    } cases[] = {{"compressor_simple", {110, 111, 262, 113}},
                 {"compressor_tube", {110, 111, 206, 207, 113, 208, 19}},
                 {"compressor2", {110, 111, 206, 207, 113}},
                 {"fx_noisegate", {45, 48, 168, 169, 170, 171, 172, 16, 65, 78}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        RecordingModule* core = module(c.module);
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        core->reads.clear();
        panel->OnReflectPresetOnGUI();
        EXPECT_EQ(c.reads, core->reads);
        panel->Destroy();
        pump();
    }
}

// One tick as the timer delivers it.
void tick(qvAmpPanel* panel)
{
    // Calls the handler directly, so the tests need not wait for the timer. A failed assertion
    // here leaves just this helper and not the calling test, so tests whose panel must have a
    // timer may check that themselves first.
    ASSERT_NE(nullptr, panel->getTimer());
    wxTimerEvent event(*panel->getTimer());
    panel->OnTimer(event);
}

float level(wxWindow* panel, const char* id)
{
    // Returns -99 when the control is missing. Meter values lie between 0 and 1, so the caller's
    // comparison fails with a readable number and no null pointer is followed.
    auto* control = dynamic_cast<qelControl*>(panel->FindWindow(XRCID(id)));
    return control != nullptr ? control->getValue() : -99.0f;
}

// Each compressor reports its gain reduction on its own scale, and the sign differs too. The
// readings are chosen to land in the middle of the meter: -12 / -24, 24 / 48 and 12 / 24 all give
// 0.5.
TEST_F(FxPanels, GainReductionMetersOfTheThreeCompressors)
{
    const struct {
        const char* module;
        float readOut;
    } cases[] = {{"compressor_simple", -12.0f}, {"compressor_tube", 24.0f}, {"compressor2", 12.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        RecordingModule* core = module(c.module);
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        ASSERT_NE(nullptr, panel->getTimer());
        core->floats[120] = c.readOut;
        tick(panel);
        EXPECT_FLOAT_EQ(0.5f, level(panel, "IDS_PROGRESS_COMPRESSION"));
        // The ticking flag has to be clear again when the handler returns. The timer fires once
        // per start, so each tick must start it anew or the meter would freeze after one update.
        EXPECT_FALSE(panel->isTicking());
        EXPECT_TRUE(panel->getTimer()->IsRunning()) << "re-armed";
        EXPECT_TRUE(panel->getTimer()->IsOneShot());
        // The module still answers 120 with the same reading, so the 0 comes from the bypass and
        // not from a missing value.
        core->enable(false);
        tick(panel);
        EXPECT_EQ(0.0f, level(panel, "IDS_PROGRESS_COMPRESSION")) << "bypassed";
        // A refresh leaves the meter alone.
        core->enable(true);
        // Brings the meter back to 0.5 first, so that the refresh has something to disturb.
        tick(panel);
        panel->OnReflectPresetOnGUI();
        EXPECT_FLOAT_EQ(0.5f, level(panel, "IDS_PROGRESS_COMPRESSION"));
        panel->Destroy();
        pump();
    }
}

TEST_F(FxPanels, NoiseGateLevelsBusyLockAndLearn)
{
    RecordingModule* core = module("fx_noisegate");
    core->bools[48] = false;  // the module reads learn back as false
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    EXPECT_FALSE(button(panel, "IDS_LEARN")->isPressed());
    // The displays show 1 minus the module's level: 1 gives 0, 0.25 gives 0.75, 0 gives 1 and 0.5
    // gives 0.5. Assigning the whole map also drops any earlier float answers.
    core->floats = {{251, 1.0f}, {252, 0.25f}, {253, 0.0f}, {254, 0.5f}};
    tick(panel);
    EXPECT_EQ(0.0f, level(panel, "IDS_LEVEL1"));
    EXPECT_EQ(0.75f, level(panel, "IDS_LEVEL2"));
    EXPECT_EQ(1.0f, level(panel, "IDS_LEVEL3"));
    EXPECT_EQ(0.5f, level(panel, "IDS_LEVEL4"));

    // The controls that lock while the gate is busy. IDS_FREQ is left out on purpose, because it
    // stays usable during that time, as does the load button checked below.
    static const char* const locked[] = {"IDS_RANGE",      "IDS_LEARN",      "IDS_LEVEL1",     "IDS_LEVEL2",
                                         "IDS_LEVEL3",     "IDS_LEVEL4",     "IDS_THRESHOLD1", "IDS_THRESHOLD2",
                                         "IDS_THRESHOLD3", "IDS_THRESHOLD4", "IDS_DB2",        "IDS_DB3",
                                         "IDS_DB4"};
    // Parameter 255 is the gate's busy flag. It is polled by the tick, so the controls change on
    // the next tick and not when the flag itself changes.
    core->bools[255] = true;
    tick(panel);
    for (const char* id : locked) EXPECT_FALSE(panel->FindWindow(XRCID(id))->IsThisEnabled()) << id;
    EXPECT_TRUE(panel->FindWindow(XRCID("IDS_FREQ"))->IsThisEnabled());
    EXPECT_TRUE(panel->m_pLoadButton->IsThisEnabled());
    core->bools[255] = false;
    tick(panel);
    for (const char* id : locked) EXPECT_TRUE(panel->FindWindow(XRCID(id))->IsThisEnabled()) << id;

    // Learn: the click tells the module only; the next tick shows what it learned.
    engine->hostCalls.clear();
    core->writes.clear();
    click(panel, "IDS_LEARN");
    EXPECT_EQ((std::vector<Write>{{kQvIdGateLearn, 'b', 1.0f}}), core->writes);
    EXPECT_TRUE(engine->hostCalls.empty());
    // These two answers differ from what the knobs show, and no refresh is called here, so seeing
    // them on the knobs proves that the tick after a learn reads the values back.
    core->floats[45] = 10.0f;
    core->floats[168] = 3.5f;
    core->bools[48] = false;  // learning done, read back as false
    tick(panel);
    EXPECT_EQ(10.0f, knob(panel, "IDS_RANGE")->getValue());
    EXPECT_EQ(3.5f, knob(panel, "IDS_THRESHOLD1")->getValue());
    EXPECT_FALSE(button(panel, "IDS_LEARN")->isPressed());

    // Bypassed: every display at 0, the busy read skipped.
    core->enable(false);
    // Emptied just before the bypassed tick, so the count of reads of 255 at the end covers that
    // tick alone.
    core->reads.clear();
    tick(panel);
    for (const char* id : {"IDS_LEVEL1", "IDS_LEVEL2", "IDS_LEVEL3", "IDS_LEVEL4"}) EXPECT_EQ(0.0f, level(panel, id)) << id;
    EXPECT_EQ(0, std::count(core->reads.begin(), core->reads.end(), 255));
}

// Runs frames of a mono sine through a real module.
void playSine(qelcModuleCore<float, 0>* core, double amplitude, double hz, int frames)
{
    std::vector<float> x(512);
    qelSafeStorage<float> channel;
    for (int done = 0; done < frames; done += 512) {
        for (int i = 0; i < 512; ++i) x[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * (done + i) / 44100.0));
        // The buffer is processed in place and refilled for each block, so it is attached anew
        // every time. The final attach of null lets go of x before it goes out of scope.
        channel.attach(x.data(), 512);
        core->processSamples(&channel, 512, 1);
    }
    channel.attach(nullptr, 0);
}

// The compressor panels on the real modules: the refresh shows the module's
// values, a knob changes the module, and the meter shows what it measured.
TEST_F(FxPanels, CompressorPanelsDriveTheRealModules)
{
    // The scale carries the sign of the module's reading, so dividing by it gives a positive meter
    // value for all three.
    const struct {
        const char* module;
        float scale;  // meter = reading / scale
    } cases[] = {{"compressor_simple", -24.0f}, {"compressor_tube", 48.0f}, {"compressor2", 24.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        qelcModuleCore<float, 0>* core = engine->appendReal(c.module);
        ASSERT_NE(nullptr, core);
        core->prepare();
        // Set before the panel exists, so the first two checks show that building the panel picks
        // up the module's current values.
        core->paramToCore(kQvIdThreshold, -30.0f);
        core->paramToCore(kQvIdCompression, 2.0f);
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        EXPECT_EQ(-30.0f, knob(panel, "IDS_THRESHOLD")->getValue());
        EXPECT_EQ(2.0f, knob(panel, "IDS_COMPRESSION")->getValue());

        knob(panel, "IDS_THRESHOLD")->setValue(-20.0f);
        scroll(panel, "IDS_THRESHOLD");
        float threshold = 0;
        EXPECT_TRUE(core->paramFromCore(kQvIdThreshold, threshold));
        EXPECT_EQ(-20.0f, threshold);

        // Half a second at amplitude 0.5, about -6 dB, is well above the threshold of -20 dB, so
        // the compressor has something to reduce.
        playSine(core, 0.5, 1000, 22050);
        float reading = 0;
        // The meter read fills in the value but returns false, so the reading has to be judged by
        // its value and not by the return.
        EXPECT_FALSE(core->paramFromCore(kQvIdMeter, reading));
        EXPECT_NE(0.0f, reading);
        tick(panel);
        // Limited to 0 to 1 like the display. The check that it is above 0 matters: a reading of
        // the wrong sign would be limited to 0 and agree with a meter that shows nothing.
        const float shown = std::min(1.0f, std::max(0.0f, reading / c.scale));
        EXPECT_GT(shown, 0.0f);
        EXPECT_NEAR(shown, level(panel, "IDS_PROGRESS_COMPRESSION"), 1e-4);
        panel->Destroy();
        pump();
    }
}

// Runs the real gate through its three states: bands opened by sound, the audition after a
// frequency change, and learning from silence. The steps build on each other, so their order
// matters.
TEST_F(FxPanels, NoiseGatePanelOnTheRealModuleAuditionsAndLearns)
{
    qelcModuleCore<float, 0>* core = engine->appendReal("fx_noisegate");
    ASSERT_NE(nullptr, core);
    core->prepare();
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(3500.0f, knob(panel, "IDS_FREQ")->getValue());

    // Loud audio opens every band: the level displays show 1 - meter = 0.
    playSine(core, 0.5, 3000, 22050);
    tick(panel);
    for (const char* id : {"IDS_LEVEL1", "IDS_LEVEL2", "IDS_LEVEL3", "IDS_LEVEL4"}) EXPECT_EQ(0.0f, level(panel, id)) << id;

    // A new band-4 frequency: two seconds of audition lock every control but the frequency.
    knob(panel, "IDS_FREQ")->setValue(2000.0f);
    scroll(panel, "IDS_FREQ");
    bool busy = false;
    // The return value is not looked at; busy starts as false, so a true afterwards must have come
    // from the module.
    core->paramFromCore(kQvIdGateAudition, busy);
    EXPECT_TRUE(busy);
    tick(panel);
    EXPECT_FALSE(panel->FindWindow(XRCID("IDS_RANGE"))->IsThisEnabled());
    EXPECT_TRUE(panel->FindWindow(XRCID("IDS_FREQ"))->IsThisEnabled());
    // Two seconds are 88200 frames, and the extra 512 carry the run past the end of the audition.
    // The module counts the audio it processes, so the audition ends through playing and not
    // through waiting.
    playSine(core, 0.1, 2000, 88200 + 512);
    tick(panel);
    EXPECT_TRUE(panel->FindWindow(XRCID("IDS_RANGE"))->IsThisEnabled());

    // Learning on silence (a prepare clears the envelopes): the thresholds the
    // module learned appear on the knobs.
    core->unprepare();
    core->prepare();
    click(panel, "IDS_LEARN");
    tick(panel);
    EXPECT_EQ(0.25f, knob(panel, "IDS_THRESHOLD1")->getValue());
    EXPECT_EQ(0.25f, knob(panel, "IDS_THRESHOLD3")->getValue());
    EXPECT_EQ(0.5f, knob(panel, "IDS_THRESHOLD4")->getValue());
    EXPECT_EQ(10.0f, knob(panel, "IDS_RANGE")->getValue());
    EXPECT_FALSE(button(panel, "IDS_LEARN")->isPressed());
    panel->Destroy();
    pump();
}

// The one test that lets the timer run by itself, to show that it keeps going while the panel
// lives and stops with it.
TEST_F(FxPanels, TheTimerTicksUntilThePanelIsDeleted)
{
    RecordingModule* core = module("compressor2");
    core->floats[120] = 6.0f;
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    // Parameter 120 is read by the tick and not by a refresh, so counting its reads counts ticks.
    const auto ticks = [core] { return std::count(core->reads.begin(), core->reads.end(), 120); };
    // Ten seconds is just an upper limit for a slow machine; the loop ends as soon as two ticks
    // were seen. Two are needed because the second one proves the first one started the timer
    // again.
    const wxLongLong deadline = wxGetLocalTimeMillis() + 10000;
    while (ticks() < 2 && wxGetLocalTimeMillis() < deadline) {
        wxMilliSleep(5);
        pump();
    }
    ASSERT_GE(ticks(), 2) << "ticks keep coming";
    // 6 / 24 = 0.25 on this compressor's scale.
    EXPECT_FLOAT_EQ(0.25f, level(panel, "IDS_PROGRESS_COMPRESSION"));
    panel->Destroy();
    pump();
    // The recorder still exists after its panel is gone, so its log can show a late read. Events
    // are pumped for 400 ms to give a leftover timer the chance to fire.
    const auto after = ticks();
    const wxLongLong quiet = wxGetLocalTimeMillis() + 400;
    while (wxGetLocalTimeMillis() < quiet) {
        wxMilliSleep(5);
        pump();
    }
    EXPECT_EQ(after, ticks()) << "no tick after deletion";
}

// The transcribed rows double as the expected reads: 48 ids band by band for eq8, and 18 ids for
// fx_01 with its three switches first. A refresh must write nothing, or loading a preset would
// change the module.
TEST_F(FxPanels, EqualiserRefreshReadsEveryBandInOrder)
{
    for (const Transcribed& t : transcription()) {
        if (std::string(t.module) != "eq8" && std::string(t.module) != "fx_01") continue;
        SCOPED_TRACE(t.module);
        RecordingModule* core = module(t.module);
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        core->reads.clear();
        panel->OnReflectPresetOnGUI();
        std::vector<int> expected;
        for (const Row& row : t.rows) expected.push_back(row.param);
        EXPECT_EQ(expected, core->reads);
        EXPECT_TRUE(core->writes.empty());
        panel->Destroy();
        pump();
    }
}

// The type knob moves smoothly but sends whole codes with the fraction dropped, so 6.7 sends 6 and
// 7.99 sends 7. The tip must name the code that was sent, not the nearest one.
TEST_F(FxPanels, Eq8TypeKnobSendsAnIntegerAndNamesIt)
{
    RecordingModule* core = module("eq8");
    // Parameter 14 is the type of band 1. Zero is no valid code, and the panel answers it with the
    // tip "Error".
    core->floats[14] = 0.0f;
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    qelControl* type = knob(panel, "IDS_EQ1_TYPE");
    ASSERT_NE(nullptr, type);
    EXPECT_EQ("Error", type->toolTip) << "code 0 after a refresh";
    // The range is set here so that the cases do not depend on the skin's limits. Codes 9 and 11
    // share the name "High shelf".
    type->resetValueModel();
    type->setMin(1);
    type->setMax(11);
    ASSERT_FALSE(type->integerLocked);
    const struct {
        float stored;
        int sent;
        const char* name;
    } cases[] = {{6.7f, 6, "Notch"}, {8.0f, 8, "Low shelf"}, {9.2f, 9, "High shelf"}, {11.0f, 11, "High shelf"},
                 {1.0f, 1, "Equalizer"}, {7.99f, 7, "Band pass"}};
    for (const auto& c : cases) {
        // Written straight to the stored value, so the fraction is still there when the scroll
        // handler reads it.
        type->value = c.stored;
        core->writes.clear();
        scroll(panel, "IDS_EQ1_TYPE");
        EXPECT_EQ((std::vector<Write>{{kQvEqBandParams[0].type, 'i', static_cast<float>(c.sent)}}), core->writes) << c.stored;
        EXPECT_EQ(c.name, type->toolTip) << c.stored;
    }
    // Toggling the order leaves the tip.
    click(panel, "IDS_EQ1_ORDER");
    EXPECT_EQ("Band pass", type->toolTip);
}

// A band's controls depend on two things, its own switch and the bypass of the module. The test
// changes one after the other and then checks that lifting the bypass does not free a band that is
// switched off.
TEST_F(FxPanels, EqualiserBandsFollowTheirSwitchAndTheBypass)
{
    RecordingModule* core = module("eq8");
    // All bands are switched on before the panel is built, so its first refresh finds every
    // control enabled.
    for (int b = 0; b < 8; ++b) core->bools[bandParam(b, 0)] = true;
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    const auto enabled = [&](int band, int control) {
        return panel->FindWindow(XRCID(bandId(band, control).c_str()))->IsThisEnabled();
    };
    for (int c = 0; c < 6; ++c) EXPECT_TRUE(enabled(2, c)) << kBandControls[c];

    // Band 3 off: the click flips the switch; the module takes it and the panel refreshes.
    click(panel, "IDS_EQ3_ENABLE");
    // The recorder keeps what it is sent, so the refresh that follows the click reads the new
    // state of false and greys out the band.
    EXPECT_EQ((Write{kQvEqBandParams[2].on, 'b', 0.0f}), core->writes.back());
    EXPECT_TRUE(enabled(2, 0)) << "the band switch stays enabled";
    for (int c = 1; c < 6; ++c) EXPECT_FALSE(enabled(2, c)) << kBandControls[c];
    // The neighbouring band is checked to show that the switch acts on its own band alone.
    EXPECT_TRUE(enabled(1, 1));

    // Bypassed: every band control off, the small buttons on.
    core->enable(false);
    panel->OnEnableDisableControls();
    // In bypass even the band switches are disabled, unlike the case above where the switch of a
    // band that is off stays usable.
    for (int b = 0; b < 8; ++b)
        for (int c = 0; c < 6; ++c) EXPECT_FALSE(enabled(b, c)) << bandId(b, c);
    // The buttons are cast to the common window type because a braced list needs one element type
    // for the loop.
    for (wxWindow* w : {static_cast<wxWindow*>(panel->m_pLoadButton), static_cast<wxWindow*>(panel->m_pSaveButton),
                        static_cast<wxWindow*>(panel->m_pMonoStereoButton),
                        static_cast<wxWindow*>(panel->m_pTweakButton)}) {
        ASSERT_NE(nullptr, w);
        EXPECT_TRUE(w->IsThisEnabled());
    }
    core->enable(true);
    panel->OnEnableDisableControls();
    EXPECT_TRUE(enabled(1, 1));
    EXPECT_FALSE(enabled(2, 1)) << "band 3 is still off";
}

// Draws all panels below one another into one picture for looking at. Apart from the checks that
// each panel is built and composed, the result is judged by eye.
TEST_F(FxPanels, ContactSheetOfTheEffectPanels)
{
    frame->SetClientSize(766, 4800);
    editor->SetSize(0, 0, 766, 4800);
    std::vector<qvAmpPanel*> faces;
    int y = 0;
    std::vector<Transcribed> sheet = transcription();
    const std::vector<Transcribed>& more = stompAndToolTranscription();
    sheet.insert(sheet.end(), more.begin(), more.end());
    for (const Transcribed& t : sheet) {
        RecordingModule* core = module(t.module);
        for (const Row& row : t.rows) {
            if (row.kind == Kind::Toggle) {
                core->bools[row.param] = row.param != 48;  // learn reads back released
            } else {
                // A type knob gets code 6, which is shown as "Notch"; the other rows get 7, which
                // gives the knobs a value to display.
                core->floats[row.param] = row.kind == Kind::Type ? 6.0f : 7.0f;
            }
        }
        // Set after the rows so that no row's value replaces them. On the simple compressor -6 /
        // -24 puts the meter at 0.25, and 0.5 puts the gate's second level at half.
        core->floats[120] = -6.0f;
        core->floats[252] = 0.5f;
        qvAmpPanel* panel = panelFor(core, y);
        ASSERT_NE(nullptr, panel);
        // Panels without a meter have no timer, and tick would fail on them.
        if (panel->getTimer() != nullptr) tick(panel);
        showReadings(core, panel);
        panel->Move(0, y);
        // y grows by the real height of each panel, so the next one starts where this one ends and
        // the final y is the height of the picture. The panels are kept alive until all are drawn.
        y += panel->GetSize().y;
        faces.push_back(panel);
    }
    qelBitmap composed(750, y);
    for (qvAmpPanel* panel : faces) ASSERT_TRUE(qelComposeWindowImage(panel, composed, 0, panel->GetPosition().y));
    save(composed.cloneToImage(), "fx_panels.png");
}

// The modulation panels on their real modules: a knob moved reaches the
// module's record, and a value set in the module shows on the knob.
TEST_F(FxPanels, ModulationPanelsDriveAndShowTheirRealModules)
{
    for (const char* name : {"chorus", "flanger", "fx_03", "fx_volume"}) {
        SCOPED_TRACE(name);
        // Takes the rows from the shared transcription, so a knob added there is tested here
        // without further work. The check below keeps a misspelled module name from being read
        // through the end iterator.
        const auto rows = std::find_if(transcription().begin(), transcription().end(),
                                       [&](const Transcribed& t) { return std::string(t.module) == name; });
        ASSERT_NE(transcription().end(), rows);
        qelcModuleCore<float, 0>* core = engine->appendReal(name);
        ASSERT_NE(nullptr, core);
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        for (const Row& row : rows->rows) {
            if (row.kind != Kind::Knob) continue;
            SCOPED_TRACE(row.id);
            qelControl* control = knob(panel, row.id);
            ASSERT_NE(nullptr, control);
            // 0.3 on the way in and 0.7 on the way back: as the two differ, a refresh that did
            // nothing would leave the knob at 0.3 and fail.
            const float sent = control->getValueFromCoeff(0.3f);
            control->value = sent;
            scroll(panel, row.id);
            float stored = -1.0f;
            ASSERT_TRUE(core->paramFromCore(row.param, stored));
            // The tolerance grows with the value because a float keeps a fixed number of digits:
            // it is 0.0001 up to 1, and 0.15 at 1500.
            EXPECT_NEAR(sent, stored, 1e-4f * std::max(1.0f, std::fabs(sent)));

            const float shown = control->getValueFromCoeff(0.7f);
            ASSERT_TRUE(core->paramToCore(row.param, shown));
            panel->OnReflectPresetOnGUI();
            EXPECT_NEAR(0.7f, control->getValueCoeff(), 1e-3f);
        }
    }
    // Index 2 is fx_03, the third of the four modules appended by the loop above. Changing the
    // order of the names there would pick another module.
    qelcModuleCore<float, 0>* phaser = engine->getModules()[2];
    qvAmpPanel* panel = panelFor(phaser);
    ASSERT_NE(nullptr, panel);
    click(panel, "IDS_RAMP");
    bool sine = true;
    ASSERT_TRUE(phaser->paramFromCore(qvPhaserId::Sine, sine));
    EXPECT_FALSE(sine);
    phaser->paramToCore(qvPhaserId::Sine, true);
    panel->OnReflectPresetOnGUI();
    EXPECT_TRUE(button(panel, "IDS_SINE")->isPressed());
    EXPECT_FALSE(button(panel, "IDS_RAMP")->isPressed());
}

// A recording module with filter items the editor binds: eight band records
// at the graphic equaliser's default frequencies, each with its live block;
// the band frequencies are answered from the records.
class FilterRecorder : public RecordingModule {
public:
    // Each block is bound to the record of the same index, so an editor given item k changes one
    // frequency, Q and type and leaves the other seven alone.
    FilterRecorder(qelcGenericNative<float, 0>* engine, std::string name, int flags)
        : RecordingModule(engine, std::move(name)), flags(flags)
    {
        const float defaults[8] = {115, 250, 500, 700, 1000, 1400, 2800, 6200};
        for (int k = 0; k < 8; ++k) {
            records[k].frequency = defaults[k];
            records[k].q = 1.0f;
            records[k].type = 1;
            blocks[k].set(&records[k]);
        }
    }
    void setupTweakableItem(TweakModuleGenfilter* editor, int item) override
    {
        // Logged before the checks, so a request without an editor or with a number out of range
        // still shows in the list although nothing is bound.
        items.push_back(item);
        if (editor == nullptr || item < 0 || item >= 8) return;
        // The editor gets this module as its lock and one live block for the chosen record. The
        // flags come from the constructor, so a test can choose which controls the editor
        // restricts.
        editor->setLock(this);
        editor->setStruct(&records[item], &blocks[item], 1, flags);
    }
    bool paramFromCore(int id, float& v) override
    {
        // The frequency ids of bands 1 to 8 in order, so the index found is also the index of the
        // record. They are answered from the records because the editor changes those, and a tip
        // must show the edited frequency.
        static const int frequencies[8] = {11, 15, 64, 77, 83, 89, 95, 101};
        for (int k = 0; k < 8; ++k)
            if (id == frequencies[k]) {
                // This path does not reach the base class, which does the logging for the other
                // ids, so the read is logged here. Without it the read order checked in the reset
                // test would have gaps.
                reads.push_back(id);
                v = records[k].frequency;
                return true;
            }
        return RecordingModule::paramFromCore(id, v);
    }
    int flags;
    GENFILTER_SET records[8];
    qelcGenfilter<float, 0> blocks[8];
    std::vector<int> items;
};

void moveSlider(qvGenfilterEditor& editor, qelSlider* slider, float value)
{
    // The value is set first and then the event a drag would raise is sent. ProcessEvent runs the
    // handler before it returns, so callers can check the record straight away.
    slider->setValue(value);
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId());
    event.SetEventObject(slider);
    editor.GetEventHandler()->ProcessEvent(event);
}

TEST_F(FxPanels, GraphicEqualiserTipsResetAndTweak)
{
    // With these flags the editor locks and marks the band gain, as checked further down. The
    // fx_02 tests pass 0 and find every control enabled.
    auto* core = engine->append(new FilterRecorder(engine.get(), "fx_gr8", 0x20002));
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    qelControl* band3 = knob(panel, "IDS_DB3");
    ASSERT_NE(nullptr, band3);
    core->writes.clear();
    engine->hostCalls.clear();
    band3->setValue(6.0f);
    scroll(panel, "IDS_DB3");
    EXPECT_EQ((std::vector<Write>{{kQvEqBandParams[2].gain, 'f', 6.0f}}), core->writes);
    // Sent with notification; the host hears only of ids it can automate.
    EXPECT_EQ(qvIsAutomatable(kQvEqBandParams[2].gain) ? 1u : 0u, engine->hostCalls.size());
    // The tip joins the slider's gain with the band's frequency from the module; the third record
    // starts at 500 Hz.
    EXPECT_EQ("6.0 dB (500 Hz)", band3->toolTip);
    knob(panel, "IDS_DB1")->setValue(-24.0f);
    scroll(panel, "IDS_DB1");
    EXPECT_EQ("-24.0 dB (115 Hz)", knob(panel, "IDS_DB1")->toolTip);

    // Reset 4: back to 0 dB without the host, every slider and tip read again.
    core->floats[78] = 9.0f;
    core->writes.clear();
    core->reads.clear();
    engine->hostCalls.clear();
    click(panel, "IDS_RESET4");
    EXPECT_EQ((std::vector<Write>{{kQvEqBandParams[3].gain, 'f', 0.0f}}), core->writes);
    EXPECT_TRUE(engine->hostCalls.empty());
    // Eight pairs, the gain and then the frequency of each band from 1 to 8. All sliders are read
    // although one band was reset.
    EXPECT_EQ((std::vector<int>{12, 11, 16, 15, 65, 64, 78, 77, 84, 83, 90, 89, 96, 95, 102, 101}), core->reads);
    EXPECT_EQ("0.0 dB (700 Hz)", knob(panel, "IDS_DB4")->toolTip);

    // Tweak 2: the band gain locked and marked; a frequency set in the editor shows in the tip.
    core->floats[16] = 3.0f;
    panel->OnReflectPresetOnGUI();
    wxString caption, note, marker;
    // The flags start out opposite to what is expected, so the checks fail if the callback does
    // not run.
    bool bandGainEnabled = true, frequencyEnabled = false;
    // The callback runs while the editor is open, so what it sees is copied into locals and
    // checked after the click. It has to exist before the click, because the editor opens and ends
    // within it.
    EditorCloser closer([&](qvGenfilterEditor& e) {
        caption = e.GetTitle();
        note = e.noteText()->GetLabel();
        marker = e.markerOf(1)->GetLabel();
        bandGainEnabled = e.bandGainSlider()->IsThisEnabled();
        frequencyEnabled = e.frequencySlider()->IsThisEnabled();
        moveSlider(e, e.frequencySlider(), 300.0f);
    });
    core->writes.clear();
    click(panel, "IDS_TWEAK2");
    EXPECT_EQ(1, closer.runs);
    // Button 2 opens item 1: the skin counts from 1 and the module from 0.
    EXPECT_EQ((std::vector<int>{1}), core->items);
    EXPECT_EQ("Tweak", caption);
    EXPECT_EQ("* Through controller", note);
    EXPECT_EQ(" *", marker);
    EXPECT_FALSE(bandGainEnabled);
    EXPECT_TRUE(frequencyEnabled);
    EXPECT_EQ(300.0f, float(core->records[1].frequency));
    EXPECT_TRUE(knob(panel, "IDS_DB2")->toolTip.EndsWith("(300 Hz)")) << knob(panel, "IDS_DB2")->toolTip;
    EXPECT_EQ(3.0f, knob(panel, "IDS_DB2")->getValue()) << "the slider keeps its gain";
    EXPECT_TRUE(core->writes.empty()) << "the editor writes the record, not parameters";

    // The close box ends the editor like "Done": the panel reflects afterwards.
    EditorCloser boxed([&](qvGenfilterEditor& e) { moveSlider(e, e.frequencySlider(), 420.0f); }, true);
    click(panel, "IDS_TWEAK2");
    EXPECT_EQ(1, boxed.runs);
    EXPECT_TRUE(knob(panel, "IDS_DB2")->toolTip.EndsWith("(420 Hz)"));

    // Bypassed: sliders, resets and tweaks follow the module.
    core->enable(false);
    panel->OnEnableDisableControls();
    for (const char* id : {"IDS_DB5", "IDS_RESET5", "IDS_TWEAK5"})
        EXPECT_FALSE(panel->FindWindow(XRCID(id))->IsThisEnabled()) << id;
}

// Binding a record first brings its values into range: 0 Hz becomes 1, a band gain of 40 dB
// becomes 32, a Q of 0.05 becomes 0.1 and an output gain of -50 dB becomes -32.
TEST_F(FxPanels, FilterEditorBindsClampsAndTypes)
{
    GENFILTER_SET record;
    record.frequency = 0.0f;
    record.bandGainDb = 40.0f;
    record.q = 0.05f;
    record.gainDb = -50.0f;
    record.type = 0;
    // Just the first block is bound beforehand, so the later check on the second one shows that
    // choosing a type in the editor reaches blocks that had no record yet.
    qelcGenfilter<float, 0> blocks[2];
    blocks[0].set(&record);
    const float before = blocks[0].frequency;
    {
        qvGenfilterEditor editor(frame, wxID_ANY, "Tweak");
        editor.setStruct(&record, blocks, 2, 0);
        EXPECT_EQ(1.0f, float(record.frequency));
        EXPECT_EQ(32.0f, float(record.bandGainDb));
        EXPECT_FLOAT_EQ(0.1f, float(record.q));
        EXPECT_EQ(-32.0f, float(record.gainDb));
        EXPECT_EQ(before, blocks[0].frequency) << "binding leaves the live filters alone";
        EXPECT_EQ(wxNOT_FOUND, editor.typeChoice()->GetSelection()) << "code 0 selects nothing";
        EXPECT_EQ(" ", editor.noteText()->GetLabel());

        // Mid travel of the frequency slider.
        qelSlider* f = editor.frequencySlider();
        // The slider is not linear. Half of its travel goes through getLinearity first and comes
        // out near 949 Hz, which leaves room for the low frequencies.
        EXPECT_NEAR(949.0f, f->getValueFromCoeff(f->getLinearity(0.5f)), 1.0f);

        // Pass types lock the band gain; the others free it again.
        const std::pair<int, bool> types[] = {{3, false}, {4, false}, {0, true}, {5, true}, {6, true}};
        for (const auto& [selection, enabled] : types) {
            editor.typeChoice()->SetSelection(selection);
            // SetSelection on a wxChoice raises no event, so the one a user's choice would cause
            // is sent by hand.
            wxCommandEvent chosen(wxEVT_CHOICE, qvGenfilterEditor::kIdType);
            editor.GetEventHandler()->ProcessEvent(chosen);
            EXPECT_EQ(selection + 1, int(record.type));
            EXPECT_EQ(selection + 1, blocks[1].filterType) << "both blocks take the type";
            EXPECT_EQ(enabled, editor.bandGainSlider()->IsThisEnabled()) << selection;
        }
        EXPECT_EQ(32.0f, float(record.bandGainDb)) << "the stored gain stays";
    }
    // Codes past the seven items select nothing either.
    record.type = 9;
    qvGenfilterEditor editor(frame, wxID_ANY, "Tweak");
    editor.setStruct(&record, blocks, 2, 0);
    EXPECT_EQ(wxNOT_FOUND, editor.typeChoice()->GetSelection());
    record.frequency = std::numeric_limits<float>::quiet_NaN();
    editor.setStruct(&record, blocks, 2, 0);
    EXPECT_EQ(1.0f, float(record.frequency)) << "NaN reads 0.5, clamped to 1 Hz";
}

// Gain of a block at a frequency, in dB, from a steady sine.
double gainAt(qelcGenfilter<float, 0>& block, double hz)
{
    // One second of sound, of which the second half is measured so that the filter's start-up does
    // not count. The result is the ratio of output to input power in dB: doubling the amplitude
    // gives a ratio of 4, or about 6 dB.
    constexpr int n = 44100;
    std::vector<float> in(n), out(n);
    for (int i = 0; i < n; ++i) in[i] = static_cast<float>(std::sin(2.0 * M_PI * hz * i / 44100.0));
    block.process2nd(in.data(), out.data(), n, 0);
    double a = 0, b = 0;
    for (int i = n / 2; i < n; ++i) {
        a += double(in[i]) * in[i];
        b += double(out[i]) * out[i];
    }
    return 10.0 * std::log10(b / a);
}

// Checks the sound and not just the record: after the slider moves from 1000 to 2000 Hz, both
// blocks must have their 12 dB peak at the new place and be at least 1 dB lower at the frequencies
// around it, the old one included.
TEST_F(FxPanels, FilterEditorMovesTheLivePeakOfEveryBoundBlock)
{
    GENFILTER_SET record;
    record.frequency = 1000.0f;
    record.bandGainDb = 12.0f;
    record.q = 1.0f;
    record.type = 1;
    qelcGenfilter<float, 0> blocks[2];
    for (auto& b : blocks) b.set(&record);
    qvGenfilterEditor editor(frame, wxID_ANY, "Tweak");
    editor.setStruct(&record, blocks, 2, 0);
    moveSlider(editor, editor.frequencySlider(), 2000.0f);
    EXPECT_EQ(2000.0f, float(record.frequency));
    for (auto& block : blocks) {
        EXPECT_NEAR(12.0, gainAt(block, 2000.0), 0.3);
        for (double hz : {1000.0, 1500.0, 2600.0}) EXPECT_LT(gainAt(block, hz), gainAt(block, 2000.0) - 1.0) << hz;
    }
    // With no blocks the record still changes.
    editor.setStruct(&record, static_cast<qelcGenfilter<float, 0>*>(nullptr), 0, 0);
    moveSlider(editor, editor.qSlider(), 2.0f);
    EXPECT_EQ(2.0f, float(record.q));
}

// The character buttons use the same editor as the graphic equaliser, but with flags of 0 no
// control is locked. Nothing on the panel displays filter values, so it does not read the module
// again after closing.
TEST_F(FxPanels, EchoReverbCharacterButtonsOpenTheirFilters)
{
    auto* core = engine->append(new FilterRecorder(engine.get(), "fx_02", 0));
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    wxString caption;
    bool allEnabled = false;
    EditorCloser closer([&](qvGenfilterEditor& e) {
        caption = e.GetTitle();
        allEnabled = e.frequencySlider()->IsThisEnabled() && e.bandGainSlider()->IsThisEnabled() &&
                     e.qSlider()->IsThisEnabled() && e.outputGainSlider()->IsThisEnabled() &&
                     e.typeChoice()->IsThisEnabled();
        moveSlider(e, e.qSlider(), 3.0f);
    });
    core->reads.clear();
    click(panel, "IDS_CHAR2");
    EXPECT_EQ(1, closer.runs);
    EXPECT_EQ("Character 2", caption);
    EXPECT_TRUE(allEnabled);
    EXPECT_EQ((std::vector<int>{1}), core->items);
    EXPECT_EQ(3.0f, float(core->records[1].q));
    EXPECT_TRUE(core->reads.empty()) << "no knob is read again";

    // A knob value of -30 has to arrive at the module as -24.
    knob(panel, "IDS_ECHO_AMOUNT")->setValue(-30.0f);
    core->writes.clear();
    scroll(panel, "IDS_ECHO_AMOUNT");
    EXPECT_EQ((std::vector<Write>{{qvEchoReverbId::EchoAmount, 'f', -24.0f}}), core->writes);
}

TEST_F(FxPanels, MidiLearnMapsKnobsAndRefusesEditorButtons)
{
    auto* core = engine->append(new FilterRecorder(engine.get(), "fx_02", 0));
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    // The menu event carries just the id of the command, so the control it is meant for has to be
    // named beforehand.
    qelControl::weInvokedMidiLearnMenu(knob(panel, "IDS_WET"));
    wxCommandEvent clear(wxEVT_MENU, XRCID("IDS_QEL_CONTROL_MIDI_CLEAR"));
    engine->hostCalls.clear();
    panel->OnMidiClearControl(clear);
    bool mapped = false;
    // 162 is the parameter of the wet knob. Clearing its controller still leaves an entry for it
    // in the engine's map, and sends the knob's value once more.
    for (const AUTO_PARAMETER_MAP& entry : engine->getAutoParamList()) mapped = mapped || entry.paramId == 162;
    EXPECT_TRUE(mapped);
    EXPECT_EQ(1u, engine->hostCalls.size()) << "the knob's value re-sent with its notification";

    // The message list is shared by the whole program, so the test compares with the count from
    // before and not with a fixed number.
    const size_t before = qvtest::messages().size();
    EditorCloser closer([](qvGenfilterEditor&) {});
    // Learning works by operating the control, which for this button opens its editor. As the
    // button sends no parameter there is nothing to map, and the user gets one message.
    qelControl::weInvokedMidiLearnMenu(button(panel, "IDS_CHAR1"));
    wxCommandEvent learn(wxEVT_MENU, XRCID("IDS_QEL_CONTROL_MIDI_LEARN"));
    panel->OnMidiLearnControl(learn);
    EXPECT_EQ(1, closer.runs) << "the editor opened during the learn";
    ASSERT_EQ(before + 1, qvtest::messages().size());
    EXPECT_EQ("This control cannot be mapped to a midi event.", qvtest::messages().back().text);
}

TEST_F(FxPanels, TwoTapDelayPanelTipAndLatchedTap)
{
    RecordingModule* core = module("delay2");
    core->floats[190] = 500.0f;
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    EXPECT_NE(nullptr, dynamic_cast<delay2_gui*>(panel));
    EXPECT_STREQ("delay2_background.jpg", panel->getSpec().background);
    // The two-tap panel is a reduced form of the four-tap one: the controls of the missing taps
    // and their labels are gone from the window, and controlOf answers null for them.
    for (const char* gone : {"IDS_TAP2", "IDS_TAP3", "ID_QELSTATICTEXT3", "ID_QELSTATICTEXT4"})
        EXPECT_EQ(nullptr, panel->FindWindow(XRCID(gone))) << gone;
    for (const char* kept : {"IDS_DELAY", "IDS_TAP_DIRECT", "IDS_TAP1", "IDS_FEEDBACK", "IDS_DEPTH", "IDS_MIX"})
        EXPECT_NE(nullptr, knob(panel, kept)) << kept;
    EXPECT_EQ(nullptr, panel->controlOf("IDS_TAP2"));
    // The tempo in the tip is 60000 divided by the delay: 500 ms gives 120 BPM, and 333 ms further
    // down gives 180.18, shown as 180.
    EXPECT_EQ("Delay: 500 ms (120 BPM)\n(Press and hold SHIFT for greater precision.)", knob(panel, "IDS_DELAY")->toolTip);
    core->reads.clear();
    panel->OnReflectPresetOnGUI();
    // Six reads for the six knobs. The tap button has no state to read, but the refresh releases
    // it, as the end of the test shows.
    EXPECT_EQ((std::vector<int>{190, 191, 192, 142, 141, 144}), core->reads);

    knob(panel, "IDS_DELAY")->setValue(333.0f);
    scroll(panel, "IDS_DELAY");
    EXPECT_TRUE(knob(panel, "IDS_DELAY")->toolTip.StartsWith("Delay: 333 ms (180 BPM)\n"));

    // The tap button stays lit after the mouse lets go, until a refresh.
    qelPushButton* tap = button(panel, "IDS_TAP");
    ASSERT_NE(nullptr, tap);
    // The mouse handlers are called directly so that press and release are separate steps, which
    // shows that the release leaves the button lit.
    wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
    tap->OnLDownControl(down);
    tap->OnLUpControl(up);
    pump();
    EXPECT_TRUE(tap->isPressed());
    EXPECT_EQ((Write{qvDelayId::TapTempo, 'b', 1.0f}), core->writes.back());
    panel->OnReflectPresetOnGUI();
    EXPECT_FALSE(tap->isPressed());
}

// The module takes its clock as a plain function pointer, which cannot capture anything, so the
// time it returns has to be global.
int64_t g_tapNow = 0;
int64_t tapClock() { return g_tapNow; }

// A measured tap sets the delay to the mean of the old time and the gap between the taps: (300 +
// 400) / 2 = 350, then (350 + 400) / 2 = 375. The third gap is 1900 - 800 = 1100 ms, too long to
// count, so the time stays at 375.
TEST_F(FxPanels, TapTempoOnTheRealTwoTapDelay)
{
    auto* module = dynamic_cast<delay2<float, 0>*>(engine->appendReal("delay2"));
    ASSERT_NE(nullptr, module);
    module->clock = &tapClock;
    module->paramToCore(qvDelayId::Time, 300.0f);
    qvAmpPanel* panel = panelFor(module);
    ASSERT_NE(nullptr, panel);
    // Without the panel the module has nobody to ask for a refresh after a measured tap, and the
    // button would stay lit.
    module->setPanel(panel);  // as the chain does when it asks for the panel
    qelPushButton* tap = button(panel, "IDS_TAP");
    ASSERT_NE(nullptr, tap);
    // Moves the clock to the given time in milliseconds, taps once and returns the delay the
    // module then holds. Pending events run before the value is read.
    const auto press = [&](int64_t at) {
        g_tapNow = 1000000 + at;
        wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
        tap->OnLDownControl(down);
        tap->OnLUpControl(up);
        pump();
        float ms = 0.0f;
        module->paramFromCore(qvDelayId::Time, ms);
        return ms;
    };
    EXPECT_EQ(300.0f, press(0));
    EXPECT_TRUE(tap->isPressed()) << "a first tap only starts the measurement";
    // A measured tap asks for a refresh, which the engine's worker thread posts.
    const auto refreshed = [&] {
        // Waits for at most 400 rounds of 5 ms, about two seconds. The refresh releases the tap
        // button, so the button going dark is the sign that it arrived.
        for (int i = 0; i < 400 && tap->isPressed(); ++i) {
            wxMilliSleep(5);
            pump();
        }
        return !tap->isPressed();
    };
    EXPECT_EQ(350.0f, press(400));
    EXPECT_TRUE(refreshed());
    EXPECT_EQ(350.0f, knob(panel, "IDS_DELAY")->getValue());
    EXPECT_EQ(375.0f, press(800));
    EXPECT_TRUE(refreshed());
    EXPECT_EQ(375.0f, press(1900)) << "a second or more apart changes nothing";
    // No refresh was asked for, so the button is still lit, as after the very first tap.
    EXPECT_TRUE(tap->isPressed());
}

}  // namespace

namespace {

// Gain in dB of a 0.25 sine at hz through a real module (one second settles, one is measured).
double gainThrough(qelcModuleCore<float, 0>* core, double hz)
{
    // Two seconds at 44100 Hz. The length is no multiple of 512, so the last block is cut to the
    // remaining 136 samples.
    const size_t n = 88200;
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 44100.0));
    qelSafeStorage<float> channel;
    for (size_t done = 0; done < n; done += 512) {
        channel.attach(x.data() + done, static_cast<int>(std::min<size_t>(512, n - done)));
        core->processSamples(&channel, static_cast<int>(std::min<size_t>(512, n - done)), 1);
    }
    channel.attach(nullptr, 0);
    double re = 0, im = 0;
    // Compares the second half with a sine and a cosine of the same frequency. That half lasts one
    // second, so a whole-number frequency fits a whole number of cycles and other frequencies
    // cancel out. Combining both parts makes the result independent of the module's phase shift:
    // an output amplitude of 0.5 against the input's 0.25 gives about 6 dB.
    for (size_t i = n / 2; i < n; ++i) {
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / 44100.0;
        re += x[i] * std::sin(phase);
        im += x[i] * std::cos(phase);
    }
    return 20 * std::log10(2 * std::hypot(re, im) / static_cast<double>(n / 2) / 0.25);
}

// The parametric equaliser panels on their real modules: every band's knobs,
// type and switches reach the module's record, the band sounds as set, and a
// value set in the module shows on the panel.
TEST_F(FxPanels, EqualiserPanelsDriveAndShowTheirRealModules)
{
    for (const char* name : {"eq8", "fx_01"}) {
        SCOPED_TRACE(name);
        const int bands = std::string(name) == "eq8" ? 8 : 3;
        qelcModuleCore<float, 0>* core = engine->appendReal(name);
        ASSERT_NE(nullptr, core);
        core->prepare();
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        for (int b = 0; b < bands; ++b) {
            SCOPED_TRACE(b + 1);
            // Frequency, gain and Q knobs: what the knob sends is what the module keeps.
            for (int c : {1, 2, 3}) {
                qelControl* control = knob(panel, bandId(b, c).c_str());
                ASSERT_NE(nullptr, control);
                // The knob is set by its position, so the test fits each knob's own range. As the
                // stored value equals the sent one, the module neither limits nor rounds within
                // that range.
                const float sent = control->getValueFromCoeff(0.6f);
                control->value = sent;
                scroll(panel, bandId(b, c).c_str());
                float stored = -1.0f;
                ASSERT_TRUE(core->paramFromCore(bandParam(b, c), stored));
                EXPECT_NEAR(sent, stored, 1e-4f * std::max(1.0f, std::fabs(sent)));
            }
            // The type knob sends an integer code, kept as sent.
            qelControl* type = knob(panel, bandId(b, 4).c_str());
            ASSERT_NE(nullptr, type);
            type->value = 3.0f;
            scroll(panel, bandId(b, 4).c_str());
            int code = 0;
            ASSERT_TRUE(core->paramFromCore(bandParam(b, 4), code));
            EXPECT_EQ(3, code);
            // Both switches, each way.
            for (int c : {0, 5}) {
                bool before = false;
                // The module's own state is read first, so the check holds whichever way the
                // switch stands by default.
                core->paramFromCore(bandParam(b, c), before);
                click(panel, bandId(b, c).c_str());
                bool after = before;
                ASSERT_TRUE(core->paramFromCore(bandParam(b, c), after));
                EXPECT_NE(before, after) << kBandControls[c];
            }
        }

        // Band 1 as a +6 dB peak at 1 kHz, set through the panel, measured through the module.
        core->paramToCore(bandParam(0, 0), false);
        for (int b = 1; b < bands; ++b) core->paramToCore(bandParam(b, 0), false);
        panel->OnReflectPresetOnGUI();
        knob(panel, "IDS_EQ1_FREQ")->value = 1000.0f;
        scroll(panel, "IDS_EQ1_FREQ");
        knob(panel, "IDS_EQ1_DB")->value = 6.0f;
        scroll(panel, "IDS_EQ1_DB");
        knob(panel, "IDS_EQ1_Q")->value = 0.7f;
        scroll(panel, "IDS_EQ1_Q");
        knob(panel, "IDS_EQ1_TYPE")->value = 1.0f;
        scroll(panel, "IDS_EQ1_TYPE");
        // The switch may stand either way after the loop above, so it is clicked just when it is
        // released, to reach a known state.
        if (!button(panel, "IDS_EQ1_ORDER")->isPressed()) click(panel, "IDS_EQ1_ORDER");
        click(panel, "IDS_EQ1_ENABLE");
        bool on = false;
        ASSERT_TRUE(core->paramFromCore(kQvEqBandParams[0].on, on));
        ASSERT_TRUE(on);
        EXPECT_NEAR(6.0, gainThrough(core, 1000), 0.05);

        // The module's values show on the panel.
        core->paramToCore(kQvEqBandParams[0].gain, -4.5f);
        core->paramToCore(kQvEqBandParams[0].type, 5);
        panel->OnReflectPresetOnGUI();
        EXPECT_EQ(-4.5f, knob(panel, "IDS_EQ1_DB")->getValue());
        EXPECT_EQ("High pass", knob(panel, "IDS_EQ1_TYPE")->toolTip);
        panel->Destroy();
        pump();
    }
}

// The graphic equaliser panel on the real module: a slider reaches the band
// gain and the tip shows the module's band frequency.
TEST_F(FxPanels, GraphicEqualiserPanelDrivesTheRealModule)
{
    qelcModuleCore<float, 0>* core = engine->appendReal("fx_gr8");
    ASSERT_NE(nullptr, core);
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    qelControl* band3 = knob(panel, "IDS_DB3");
    ASSERT_NE(nullptr, band3);
    band3->setValue(6.0f);
    scroll(panel, "IDS_DB3");
    float gain = 0.0f, frequency = 0.0f;
    ASSERT_TRUE(core->paramFromCore(kQvEqBandParams[2].gain, gain));
    ASSERT_TRUE(core->paramFromCore(kQvEqBandParams[2].frequency, frequency));
    EXPECT_EQ(6.0f, gain);
    // The expected tip is built from the frequency the module reports, so the test holds whatever
    // frequency the module starts with.
    EXPECT_EQ(wxString::Format("6.0 dB (%.0f Hz)", double(frequency)), band3->toolTip);
    click(panel, "IDS_RESET3");
    ASSERT_TRUE(core->paramFromCore(kQvEqBandParams[2].gain, gain));
    EXPECT_EQ(0.0f, gain);
    // The slider itself has to go back to 0 as well, which shows that the reset reads the module
    // again after writing to it.
    EXPECT_EQ(0.0f, band3->getValue());
}

}  // namespace
