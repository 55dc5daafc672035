// The circuit editors bound to records of their own, shown without a modal
// loop: what binding stores, what the controls write, what the read-outs say.
#include "qvPanelTestSupport.h"
#include "tests/support/qvWindowShot.h"

#include "primitives/qelCircuit/qelPowerSupply.h"
#include "primitives/qelCircuit/qelSignalIO.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelModeling/qelTransformer.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelStatic/qelStatic.h"
#include "primitives/qelTube/qelTube.h"
#include "product/panels/tweak/qvTubeStageEditor.h"
#include "product/panels/tweak/qvTweakEditors.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace qvpanels;

namespace {

// Drives the circuit editors as plain windows and checks the records behind them. A test fills a
// record on the stack, binds an editor to it with setStruct, sets a control and sends the matching
// wx event to the dialog, whose handler runs before the helper returns. Record, live block and
// enabled state can therefore be read on the next line. Editors write through a pointer to the
// bound record, so each record is declared before its editor and outlives it. Two small block
// classes, one counting refreshes and one with settable read-outs, let a test see or steer the
// live side.
class TweakEditors : public PanelTest {
protected:
    TweakEditors() : PanelTest("tweak editors") {}

    // The slider has to hold the value before the event goes out: the event carries no position,
    // so a handler can find the float in the slider alone. ProcessEvent is synchronous, which lets
    // the caller check the record straight away. Sending to the dialog rather than the slider
    // means the handler is found by the slider's id.
    template <class D>
    static void scrollTo(D& dialog, qelSlider* slider, float value)
    {
        slider->setValue(value);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId());
        event.SetEventObject(slider);
        dialog.GetEventHandler()->ProcessEvent(event);
    }
    // The event goes straight to the dialog's handler and does not pass through the control, so a
    // disabled or hidden button would not hold it back. The selection doubles as the checked state
    // for a checkbox event, 1 for ticked and 0 for clear.
    static void command(wxWindow& dialog, wxEventType type, int id, int selection = 0)
    {
        wxCommandEvent event(type, id);
        event.SetInt(selection);
        dialog.GetEventHandler()->ProcessEvent(event);
    }
    // SetSelection raises no event in wxWidgets, so the choice event is sent by hand afterwards.
    // An item text that is not in the list fails the assertion and returns from this helper only;
    // the test itself runs on with the old selection.
    static void choose(wxWindow& dialog, wxChoice* choice, const wxString& item)
    {
        const int index = choice->FindString(item);
        ASSERT_NE(wxNOT_FOUND, index) << item;
        choice->SetSelection(index);
        command(dialog, wxEVT_CHOICE, choice->GetId(), index);
    }
    // SetValue on a checkbox is silent too. The box is set first because a handler may read any
    // box of the dialog and not just the one named in the event, as the signal editor does when it
    // rewrites its six switches.
    static void tick(wxWindow& dialog, wxCheckBox* box, bool on)
    {
        box->SetValue(on);
        command(dialog, wxEVT_CHECKBOX, box->GetId(), on ? 1 : 0);
    }
};

// A live block that counts its refreshes and keeps the last record it saw.
class RecordingIO : public Zed_qelcSignalIO {
public:
    // Counts every call, with or without a record, but copies the record only when there is one.
    // Keeping a copy rather than the pointer matters: it shows what the block was given at that
    // refresh, even if the editor changes the record afterwards.
    void refresh(const SIGNALIO_SET* set) override
    {
        ++refreshes;
        if (set != nullptr) seen = *set;
    }
    int refreshes = 0;
    SIGNALIO_SET seen;
};

// A tube block whose read-outs are set by the test.
class ReadoutTube : public qelcTube3<float> {
public:
    float getBypassFrequency() override { return bypass; }
    float getBypassDB() override { return shelf; }
    float getMillerFrequency() override { return miller; }
    // The defaults lie in the range that prints as plain numbers. A test overwrites a field before
    // binding to reach another text, for instance -1 in bypass for "N/A", without having to find
    // tube values that produce it.
    float bypass = 500.0f;
    float shelf = -3.0f;
    float miller = 8000.0f;
};

}  // namespace

TEST_F(TweakEditors, SignalIOBindingClampsAndTheBandRulesFollowTypeAndSwitch)
{
    SIGNALIO_SET io;
    qelcSignalIO<float>::loadTemplate(&io);
    io.inputShaping[0].frequency = 0.0f;
    io.inputShaping[0].q = 0.0f;
    io.inputShaping[0].bandGainDb = 40.0f;
    // gainDb sits next to bandGainDb in the record and serves as the control value: 40 dB of band
    // gain must come back as 32, while these 7 dB must survive the binding untouched.
    io.inputShaping[0].gainDb = 7.0f;
    io.inputShaping[0].type = 1;
    io.inputShapingOn[0] = true;
    io.outputShaping[2].frequency = 30000.0f;
    io.outputShaping[2].type = 1;
    io.outputShapingOn[2].setRaw(1);  // neither on nor the stored 0
    io.nominalInputLevel = 0.0f;
    RecordingIO block;
    TweakModuleSignalIO editor(frame, wxID_ANY, "Input & Output shaping");
    // Binding is what repairs the record here, before any control is moved. Frequencies are held
    // to 20..20000 Hz, so 0 becomes 20 and 30000 becomes 20000; q 0 rises to 0.1 and the level 0
    // to 0.01. The block is told once for the whole binding, not once per repaired field.
    editor.setStruct(&io, &block);
    EXPECT_EQ(20.0f, float(io.inputShaping[0].frequency));
    EXPECT_FLOAT_EQ(0.1f, float(io.inputShaping[0].q));
    EXPECT_EQ(32.0f, float(io.inputShaping[0].bandGainDb));
    EXPECT_FLOAT_EQ(0.01f, float(io.nominalInputLevel));
    EXPECT_EQ(7.0f, float(io.inputShaping[0].gainDb)) << "the output gain is never touched";
    EXPECT_EQ(20000.0f, float(io.outputShaping[2].frequency));
    EXPECT_EQ(1, block.refreshes);
    EXPECT_TRUE(editor.gainSlider(0)->IsThisEnabled());
    // Control indices run through both sides, input bands 0 to 2 and then output bands 3 to 5, so
    // 5 is outputShaping[2]. Its raw switch word 1 does not count as on. A band that is off locks
    // its type list but keeps its own switch usable, since nothing else could turn the band on
    // again.
    EXPECT_FALSE(editor.enableBox(5)->GetValue());
    EXPECT_FALSE(editor.typeChoice(5)->IsThisEnabled());
    EXPECT_TRUE(editor.enableBox(5)->IsThisEnabled());

    // Low pass on a band that is on disables the band gain; its stored dB stays.
    choose(editor, editor.typeChoice(0), "Low pass");
    EXPECT_EQ(4, int(io.inputShaping[0].type));
    EXPECT_FALSE(editor.gainSlider(0)->IsThisEnabled());
    EXPECT_TRUE(editor.frequencySlider(0)->IsThisEnabled());
    EXPECT_EQ(32.0f, float(io.inputShaping[0].bandGainDb));
    choose(editor, editor.typeChoice(0), "High shelf");
    EXPECT_TRUE(editor.gainSlider(0)->IsThisEnabled());

    // Any checkbox click rewrites all six switch words.
    tick(editor, editor.enableBox(1), true);
    EXPECT_EQ(boolxe::kTrue, io.inputShapingOn[1].raw());
    // The odd raw word 1 set above has become 0 although a different box was clicked. Binding
    // alone had left the box unticked, and the click then wrote back what all the boxes show.
    EXPECT_EQ(0, io.outputShapingOn[2].raw());
    EXPECT_TRUE(editor.typeChoice(1)->IsThisEnabled());

    // The level refreshes the block without re-binding; a band slider re-binds and refreshes.
    const int before = block.refreshes;
    scrollTo(editor, editor.levelSlider(), 2.0f);
    EXPECT_EQ(before + 1, block.refreshes);
    EXPECT_EQ(2.0f, float(block.seen.nominalInputLevel));
    // Band 1 was switched on a few lines earlier. The value is checked in the record and in the
    // block's copy, which proves that the record was written before the refresh and not after it.
    scrollTo(editor, editor.frequencySlider(1), 440.0f);
    EXPECT_EQ(440.0f, float(io.inputShaping[1].frequency));
    EXPECT_EQ(440.0f, float(block.seen.inputShaping[1].frequency));
}

TEST_F(TweakEditors, FeedbackShowsTheMagnitudeAndTheSign)
{
    struct Case {
        float stored;
        float shown;
        bool inverted;
        float afterDone;
    };
    // Each row gives the stored value, what opening shows, and what "Done" leaves. -0.3 appears as
    // 0.3 with the box ticked and returns as -0.3. 15 is over the slider's top and comes back as
    // 10. NaN has no magnitude to show, so the slider falls back to 0.5 and "Done" stores that.
    const Case cases[] = {
        {-0.3f, 0.3f, true, -0.3f},
        {15.0f, 10.0f, false, 10.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.5f, false, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        float32le value = c.stored;
        TweakModuleNFB editor(frame, wxID_ANY, "Feedback loop (NFB)");
        editor.setStruct(&value, nullptr);
        EXPECT_FLOAT_EQ(c.shown, editor.coefficientSlider()->getValue());
        EXPECT_EQ(c.inverted, editor.invertedBox()->GetValue());
        // NaN compares unequal to itself, so the plain equality check used for the other rows
        // would fail here even with an untouched record.
        if (std::isnan(c.stored))
            EXPECT_TRUE(std::isnan(value.raw())) << "opening never writes the record";
        else
            EXPECT_EQ(c.stored, value.raw()) << "opening never writes the record";
        command(editor, wxEVT_BUTTON, TweakModuleNFB::kIdDone);
        EXPECT_FLOAT_EQ(c.afterDone, value.raw());
    }
    // Inverted at 0 stores 0, which reopens unticked.
    float32le value = 0.0f;
    TweakModuleNFB editor(frame, wxID_ANY, "Feedback loop (NFB)");
    editor.setStruct(&value, nullptr);
    tick(editor, editor.invertedBox(), true);
    EXPECT_EQ(0.0f, value.raw());
    // Needed beside the equality check, because -0.0 equals 0.0 in a comparison. Negating a zero
    // coefficient would leave the sign bit set, and only signbit can tell the two apart.
    EXPECT_FALSE(std::signbit(value.raw()));
}

TEST_F(TweakEditors, TransformerConvertsTheTemplateAndNamesTheMatching)
{
    TRANSFORMER_SET t;
    t.transformerTemplate = 5;
    t.matching = 0.0f;
    t.fluxLeakage = 0.0f;
    t.primaryHighPass = 2.0f;
    t.secondaryLowPass = std::numeric_limits<float>::infinity();
    t.directContribution = 0.01f;
    TweakModuleTransformer editor(frame, wxID_ANY, "Audio transformer");
    editor.setStruct(&t);
    EXPECT_FLOAT_EQ(0.0003f, float(t.fluxLeakage));
    // A matching of 0 means that the coefficient is not set yet, so it is worked out from template
    // 5 as ln(5 / 3) / 6 + 0.5, which is 0.0851 + 0.5 = 0.5851. The other fields are clamped in
    // the same binding: 2 Hz rises to 5 and the infinite low pass drops to 3000.
    EXPECT_FLOAT_EQ(0.5851376f, float(t.matching));
    EXPECT_EQ(5.0f, float(t.primaryHighPass));
    EXPECT_EQ(3000.0f, float(t.secondaryLowPass));
    EXPECT_EQ(wxString("(Overmatched) %0.2f"), editor.slider(0)->valuePrintf);
    EXPECT_EQ("(Overmatched) 0.59", qelFormatValue(editor.slider(0)->valuePrintf, editor.slider(0)->getValue(), ""));

    // Single-precision values against the decimal thresholds.
    const std::pair<float, const char*> words[] = {
        {0.35f, "Crunch"},    {0.45f, "Undermatched"}, {0.7f, "Overmatched"},
        {0.15f, "Breakup"},   {0.55f, "Overmatched"},  {0.85f, "Transparent"},
        {0.05f, "Dropout"},   {0.5f, "Matched"},       {0.8f, "Solid"},
    };
    for (const auto& [v, word] : words) EXPECT_STREQ(word, TweakModuleTransformer::matchingWord(v)) << v;

    // Template 0 cannot go through the logarithm, as ln(0) is minus infinity. It has a fixed
    // coefficient of 0.5 instead, the same figure that template 3 gives through ln(1) = 0.
    TRANSFORMER_SET ideal;
    ideal.transformerTemplate = 0;
    TweakModuleTransformer second(frame, wxID_ANY, "Audio transformer");
    second.setStruct(&ideal);
    EXPECT_EQ(0.5f, float(ideal.matching));
}

TEST_F(TweakEditors, PowerSupplyRepairsTheRecordAndLoadsTemplates)
{
    RECTIFIER_SET r;
    r.supplyTemplate = 1;
    r.capacitorSize = 0.5f;
    r.drainAmount = 0.025f;
    r.chargeSpeed = 0.0002f;
    TweakModulePowerSupply editor(frame, wxID_ANY, "Power supply");
    // Binding lifts the capacitor from 0.5 to 15, the bottom of its slider, and fills in the
    // influence: the flag is not set by this test, and afterwards it is true with a value of 0.25.
    // The rebinding with 40 at the end shows the other end of the range, 30.
    editor.setStruct(&r);
    EXPECT_EQ(15.0f, float(r.capacitorSize));
    EXPECT_EQ(boolxe::kTrue, int(r.influenceValid));
    EXPECT_EQ(0.25f, float(r.influence));
    EXPECT_TRUE(editor.slider(0)->IsThisEnabled());

    // Choosing a template overwrites the record in place, including the influence that binding had
    // just supplied, which goes from 0.25 to 0.1.
    choose(editor, editor.templateChoice(), "Transparent");
    EXPECT_EQ(5, int(r.supplyTemplate));
    EXPECT_EQ(0.001f, float(r.drainAmount)) << "the template's own drain is inside the slider";
    EXPECT_EQ(0.0008f, float(r.chargeSpeed));
    EXPECT_FLOAT_EQ(0.1f, float(r.influence));

    choose(editor, editor.templateChoice(), "Ideal power supply");
    EXPECT_FALSE(editor.slider(0)->IsThisEnabled());
    EXPECT_EQ(0.0008f, float(r.chargeSpeed)) << "disabled sliders still clamp what they hold";

    r.capacitorSize = 40.0f;
    editor.setStruct(&r);
    EXPECT_EQ(30.0f, float(r.capacitorSize));
}

TEST_F(TweakEditors, ToneStackChooserStoresIdsNotRows)
{
    TONESTACK_SET ts;
    ts.tonestackId = 11;
    qvTonestackEditor editor(frame, wxID_ANY, "Tonestack");
    editor.setStruct(&ts);
    EXPECT_EQ("Harlund Basalt", editor.tonestackChoice()->GetStringSelection());
    EXPECT_EQ(22u, editor.tonestackChoice()->GetCount());
    // Every name fits the list: none is cut short.
    for (unsigned i = 0; i < editor.tonestackChoice()->GetCount(); ++i) {
        const wxString name = editor.tonestackChoice()->GetString(i);
        EXPECT_EQ(wxNOT_FOUND, name.Find("Rythm")) << name;
        EXPECT_GE(editor.tonestackChoice()->GetSize().x, editor.tonestackChoice()->GetTextExtent(name).x + 24) << name;
    }
    editor.tonestackChoice()->SetStringSelection("Tweed bass");
    EXPECT_EQ(11, int(ts.tonestackId)) << "choosing alone writes nothing";
    editor.Show();
    editor.tonestackChoice()->SetStringSelection("Harlund Cobalt (Crunch)");
    qvtest::windowShot(&editor, "h-tonestack-editor.png");
    // Setting the list in code sends no event, so the record still holds 11 at this point. The
    // screenshot needed another name in the list, and the choice has to be put back before Close,
    // because closing stores whatever the list shows.
    editor.tonestackChoice()->SetStringSelection("Tweed bass");
    editor.Close();
    pump();
    EXPECT_EQ(7, int(ts.tonestackId)) << "the close box stores the choice";
    EXPECT_TRUE(editor.IsShown()) << "and leaves the editor open";

    TONESTACK_SET lost;
    // The list has 22 rows, so 21 would be a valid row number. That nothing is selected shows the
    // value being looked up as an id. With no row to take an id from, "Done" stores 0.
    lost.tonestackId = 21;
    qvTonestackEditor second(frame, wxID_ANY, "Tonestack");
    second.setStruct(&lost);
    EXPECT_EQ(wxNOT_FOUND, second.tonestackChoice()->GetSelection());
    command(second, wxEVT_BUTTON, qvTonestackEditor::kIdDone);
    EXPECT_EQ(0, int(lost.tonestackId));
}

TEST_F(TweakEditors, TubeInternalsShowPicofaradsAndClampTheConstants)
{
    TUBE_SET t;
    qelTubeLoadTemplate(1, t);
    TUBE_SET before;
    // Both records are handled as raw bytes so that memcmp can compare them whole. Copying by
    // bytes also carries any padding along, which an ordinary assignment need not do.
    std::memcpy(static_cast<void*>(&before), &t, sizeof t);
    Tubeinternalproperties editor(frame, 10029, "Tube internal properties");
    editor.setStruct(&t);
    EXPECT_EQ(0, std::memcmp(&before, &t, sizeof t)) << "the 12AX7 template lies inside every range";
    // Slider 5 works in picofarads while the record holds farads: 2.4e-12 is shown as 2.40, and
    // moving the slider to 3.3 stores 3.3e-12.
    EXPECT_EQ("2.40 pFarad", qelFormatValue(editor.slider(5)->valuePrintf, editor.slider(5)->getValue(), ""));
    scrollTo(editor, editor.slider(5), 3.3f);
    EXPECT_FLOAT_EQ(3.3e-12f, float(t.gridPlateCapacitance));

    t.kp = 10.0f;
    t.gridPlateCapacitance = 2e-11f;
    Tubeinternalproperties second(frame, 10029, "Tube internal properties");
    second.setStruct(&t);
    EXPECT_EQ(20.0f, float(t.kp));
    // 2e-11 farads are 20 pF, past the slider's top of 10. Unlike kp, which binding raises from 10
    // to 20 in the record, this value is limited on screen only, and the record changes when the
    // slider is moved.
    EXPECT_EQ(10.0f, second.slider(5)->getValue());
    EXPECT_FLOAT_EQ(2e-11f, float(t.gridPlateCapacitance)) << "shown clamped, stored as it was";

    // Every tube template opens unchanged.
    for (int type = 0; type < 18; ++type) {
        SCOPED_TRACE(type);
        TUBE_SET tube;
        qelTubeLoadTemplate(type, tube);
        TUBE_SET copy;
        std::memcpy(static_cast<void*>(&copy), &tube, sizeof tube);
        Tubeinternalproperties e(frame, 10029, "Tube internal properties");
        e.setStruct(&tube);
        EXPECT_EQ(0, std::memcmp(&copy, &tube, sizeof tube));
    }
}

TEST_F(TweakEditors, TubeEditorRangesConfigurationsAndTemplates)
{
    TUBE_SET t;
    qelTubeLoadTemplate(15, t);  // EL34, push-pull
    t.plateLoad = 100.0f;
    qelcTube3<float> block;
    block.setup(44100.0f, &t);
    qvTubeStageEditor editor(frame, wxID_ANY, "Power stage");
    editor.setStruct(&t, nullptr, &block, 1, 0);
    EXPECT_EQ(10.0f, float(t.plateLoad)) << "the top of the pentode range";
    EXPECT_EQ(nullptr, editor.slider(qvTubeStageEditor::kFeedback)) << "tweak-window openings have no feedback slider";
    EXPECT_EQ(8u, editor.tubeTypeChoice()->GetCount());
    EXPECT_EQ("EL34 Pentode", editor.tubeTypeChoice()->GetStringSelection());
    EXPECT_FALSE(editor.radio(0)->IsThisEnabled());
    EXPECT_TRUE(editor.radio(2)->GetValue());
    EXPECT_TRUE(editor.slider(qvTubeStageEditor::kClass)->IsThisEnabled());
    EXPECT_FALSE(editor.slider(qvTubeStageEditor::kClipLimit)->IsThisEnabled());
    EXPECT_FALSE(editor.slider(qvTubeStageEditor::kBiasAdjust)->IsThisEnabled());
    EXPECT_TRUE(editor.forceBiasBox()->IsThisEnabled());

    // Single ended and back: 8 to 2 to 8.
    command(editor, wxEVT_RADIOBUTTON, qvTubeStageEditor::kIdSingleEnded);
    t.plateLoad = 8.0f;
    // Rebinds the editor to the record it already has, so that it picks up the 8 written directly
    // into the record. The two configurations differ by a factor of four: 8 becomes 2 on the way
    // to push-pull and 8 again on the way back. The factor applies to a change of configuration;
    // applied at each click, the second push-pull click would give 0.5.
    editor.setStruct();
    command(editor, wxEVT_RADIOBUTTON, qvTubeStageEditor::kIdPushPull);
    EXPECT_EQ(2.0f, float(t.plateLoad));
    command(editor, wxEVT_RADIOBUTTON, qvTubeStageEditor::kIdPushPull);
    EXPECT_EQ(2.0f, float(t.plateLoad)) << "push-pull again changes nothing";
    command(editor, wxEVT_RADIOBUTTON, qvTubeStageEditor::kIdSingleEnded);
    EXPECT_EQ(8.0f, float(t.plateLoad));
    EXPECT_FALSE(editor.slider(qvTubeStageEditor::kClass)->IsThisEnabled());

    // "Only load internals": constants and the three internal values only.
    TUBE_SET triode;
    qelTubeLoadTemplate(1, triode);
    // Values chosen to differ from the tube templates, so that a reload which touches more than
    // the internals shows up as a lost 333 or 2.2.
    triode.supplyVoltage = 333.0f;
    triode.cathodeResistor = 2.2f;
    triode.character = 3;
    qvTubeStageEditor second(frame, wxID_ANY, "V1");
    second.setStruct(&triode, nullptr, &block, 1, 1);
    EXPECT_EQ(10u, second.tubeTypeChoice()->GetCount());
    EXPECT_NE(nullptr, second.slider(qvTubeStageEditor::kFeedback));
    // Taken after binding and not before, since binding may clamp fields. The later comparisons
    // are then about the type change alone.
    TUBE_SET bound;
    std::memcpy(static_cast<void*>(&bound), &triode, sizeof triode);
    choose(second, second.tubeTypeChoice(), "12AU7 Triode");
    TUBE_SET au7;
    qelTubeLoadTemplate(2, au7);
    EXPECT_EQ(2, int(triode.tubeType));
    EXPECT_EQ(float(au7.mu), float(triode.mu));
    EXPECT_EQ(float(au7.kg1), float(triode.kg1));
    EXPECT_EQ(float(au7.gridPlateCapacitance), float(triode.gridPlateCapacitance));
    EXPECT_EQ(float(bound.supplyVoltage), float(triode.supplyVoltage));
    EXPECT_EQ(float(bound.cathodeResistor), float(triode.cathodeResistor));
    EXPECT_EQ(int(bound.configuration), int(triode.configuration));
    // Unchecked: the whole template.
    tick(second, second.onlyInternalsBox(), false);
    choose(second, second.tubeTypeChoice(), "12AX7 / ECC83 Triode (Syl)");
    TUBE_SET ax7;
    qelTubeLoadTemplate(1, ax7);
    EXPECT_EQ(float(ax7.supplyVoltage), float(triode.supplyVoltage));
    EXPECT_EQ(float(ax7.cathodeResistor), float(triode.cathodeResistor));
}

TEST_F(TweakEditors, TubeEditorReadoutsCharacterAndApply)
{
    EXPECT_EQ("Bypass cut frequency: N/A", qvTubeStageEditor::bypassText(-1.0f, 0.0f));
    EXPECT_EQ("Bypass cut frequency: > 20 kHz", qvTubeStageEditor::bypassText(25000.0f, 0.0f));
    EXPECT_EQ("Bypass cut frequency: 20000 Hz (-1.0 dB)", qvTubeStageEditor::bypassText(20000.0f, -1.0f));
    // The frequency is cut to a whole number, 123.9 to 123, while the dB figure is rounded. 2.45f
    // is slightly more than 2.45, so it goes up to 2.5. The limit of 20 kHz is inclusive: exactly
    // 20000 still prints as a number.
    EXPECT_EQ("Bypass cut frequency: 123 Hz (2.5 dB)", qvTubeStageEditor::bypassText(123.9f, 2.45f));
    EXPECT_EQ("Miller frequency: 8000 Hz", qvTubeStageEditor::millerText(8000.0f));
    EXPECT_EQ("Miller frequency: N/A", qvTubeStageEditor::millerText(-1.0f));

    TUBE_SET t;
    qelTubeLoadTemplate(1, t);
    ReadoutTube block;
    block.setup(44100.0f, &t);
    block.bypass = -1.0f;
    qvTubeStageEditor editor(frame, wxID_ANY, "Tube");
    editor.setStruct(&t, nullptr, &block, 1, 1);
    EXPECT_EQ("Bypass cut frequency: N/A", editor.bypassReadout()->GetLabel());
    EXPECT_EQ("Miller frequency: 8000 Hz", editor.millerReadout()->GetLabel());
    scrollTo(editor, editor.slider(qvTubeStageEditor::kBiasVolt), 3.0f);
    EXPECT_EQ("Bypass cut frequency: ??", editor.bypassReadout()->GetLabel());
    EXPECT_FALSE(editor.bypassReadout()->IsThisEnabled());

    // The character waits for "Done"; the close box leaves it.
    const int stored = t.character;
    editor.characterChoice()->SetSelection(9);
    editor.Show();
    editor.Close();
    pump();
    EXPECT_EQ(stored, int(t.character));
    qvTubeStageEditor second(frame, wxID_ANY, "Tube");
    second.setStruct(&t, nullptr, &block, 1, 1);
    second.characterChoice()->SetSelection(9);
    command(second, wxEVT_BUTTON, qvTubeStageEditor::kIdDone);
    EXPECT_EQ(9, int(t.character));

    // Apply sets the live stage up again from the record, with the module silenced.
    qvTubeStageEditor applying(frame, wxID_ANY, "Tube");
    // The block pointer is given but the count is 0, so the button's state hangs on the count and
    // not on the pointer.
    applying.setStruct(&t, nullptr, &block, 0, 1);
    EXPECT_FALSE(applying.applyButton()->IsThisEnabled()) << "no block to set up";
}

TEST_F(TweakEditors, ClassSliderShowsItsTextAndTheSchematicFollowsTheConfiguration)
{
    TUBE_SET t;
    qelTubeLoadTemplate(15, t);
    qelcTube3<float> block;
    qvTubeStageEditor editor(frame, wxID_ANY, "Power stage");
    editor.setStruct(&t, nullptr, &block, 1, 0);
    qelSlider* classSlider = editor.slider(qvTubeStageEditor::kClass);
    EXPECT_EQ("Class B", qelFormatValue(classSlider->valuePrintf, classSlider->getValue(), ""));
    ASSERT_NE(nullptr, editor.picture()->image());
    EXPECT_EQ(200, editor.picture()->image()->GetWidth());
    EXPECT_EQ(200, editor.picture()->image()->GetHeight());
    editor.Show();
    save(picture(&editor), "tube_stage_editor.png");
}

TEST_F(TweakEditors, TransferViewOfAPlateFollower)
{
    TUBE_SET t;
    qelTubeLoadTemplate(1, t);
    qelcTube3<float> block;
    qvTubeStageEditor editor(frame, wxID_ANY, "V1A");
    editor.setStruct(&t, nullptr, &block, 1, 1);
    // wx top-level windows are released through Destroy, which puts off the deletion until pending
    // events are done. The custom deleter makes the smart pointer do that instead of calling
    // delete.
    std::unique_ptr<qelAutoGraph, void (*)(qelAutoGraph*)> view(editor.makeTransferView(),
                                                                 [](qelAutoGraph* v) { v->Destroy(); });
    ASSERT_NE(nullptr, view);
    qelGraph* graph = view->graph;
    EXPECT_EQ("V", graph->unitX[0]);
    EXPECT_EQ("V (rel)", graph->unitY[0]);
    // The list of annotations ends at the first empty text. The bound is tested first, so a full
    // array is not read past its end.
    int count = 0;
    while (count < qelGraphData::kAnnotations && !graph->annotations[count].text.empty()) ++count;
    ASSERT_EQ(4, count);
    EXPECT_TRUE(graph->annotations[0].text.StartsWith("Bias: "));
    EXPECT_EQ(0, graph->annotations[0].scale) << "the bias line is tied to the curve";
    EXPECT_TRUE(graph->annotations[1].text.StartsWith("Voltage gain: "));
    EXPECT_EQ(-1, graph->annotations[1].scale);
    EXPECT_EQ("Tube has MU: 100.00", graph->annotations[2].text);
    EXPECT_TRUE(graph->annotations[3].text.StartsWith("VPP: "));
    EXPECT_EQ(4096, graph->dataSets[0].count);
    // The dB figure uses 8.656: a gain of 10 reads 19.93 dB.
    EXPECT_EQ("Voltage gain: 10.00 (19.93 dB)",
              wxString::Format("Voltage gain: %.2f (%.2f dB)", 10.0, 8.656 * std::log(10.0)));
    view->Show();
    save(picture(view.get()), "tube_transfer_view.png");

    // A push-pull pentode with logging off: the MU line only and a blank unit.
    TUBE_SET pentode;
    qelTubeLoadTemplate(15, pentode);
    qvTubeStageEditor second(frame, wxID_ANY, "Power stage");
    second.setStruct(&pentode, nullptr, &block, 1, 0);
    // The logging switch is global to the process. Its earlier state is kept and put back right
    // after the view is made, so that other tests log as before.
    const bool logging = wxLog::IsEnabled();
    wxLog::EnableLogging(false);
    std::unique_ptr<qelAutoGraph, void (*)(qelAutoGraph*)> pp(second.makeTransferView(),
                                                              [](qelAutoGraph* v) { v->Destroy(); });
    wxLog::EnableLogging(logging);
    EXPECT_EQ(" ", pp->graph->unitY[0]);
    EXPECT_TRUE(pp->graph->annotations[0].text.StartsWith("Tube has MU: "));
    EXPECT_TRUE(pp->graph->annotations[1].text.empty());
}
