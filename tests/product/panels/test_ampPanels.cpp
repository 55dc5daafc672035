// The amplifier, preamp and power-amp panels on the generated skin, bound to
// the real Basalt, Basalt Plus and Cobalt modules, the Basalt and Cobalt preamps
// and the Basalt and generic power amps in the real engine and to
// doubles of the modules not built yet, with a recorder on the automation path.
#include "qvPanelTestSupport.h"
#include "tests/support/qvWindowShot.h"

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelRackImage.h"
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelKnob/qelKnob.h"
#include "primitives/qelStatic/qelStatic.h"
#include "product/engine/QvKxParameterTable.h"
#include "product/modules/amps/amp_harlundDiruzeruvu.h"
#include "product/modules/amps/amp_harlundHeron.h"
#include "product/modules/amps/amp_harlundQuarry.h"
#include "product/modules/poweramps/power_01.h"
#include "product/modules/poweramps/power_harlundBasalt.h"
#include "product/modules/poweramps/power_harlundHeron.h"
#include "product/modules/poweramps/power_harlundMeridian.h"
#include "product/modules/preamps/pre_harlundBasalt.h"
#include "product/modules/preamps/pre_harlundCobalt.h"
#include "product/modules/preamps/pre_harlundHeron.h"
#include "product/modules/preamps/pre_harlundMeridian.h"
#include "product/panels/frame/qvAmpPanel.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>

using namespace qvpanels;

namespace {

// Exercises the amplifier panels by sending them wx events and checking three ends: the value held
// by the module, the calls recorded in engine->hostCalls, and what the control shows. A test
// places a module in the engine's chain, builds its panel over it, clears the recorded calls,
// acts, and compares. Writes made straight to a module reach the controls only through a refresh,
// so tests call reflectPresetOnGUI after them. The helpers pump the event loop before returning,
// which lets queued work finish ahead of the checks. The last test builds its own engine and
// editor to check the same panels in a rack.
class AmpPanels : public PanelTest {
protected:
    AmpPanels() : PanelTest("amplifier panels") {}
    // The Meridian modules read their reverb from the shared folder at prepare.
    void SetUp() override
    {
        // The base runs first because it sets up the test folders and creates the frame, engine
        // and editor that module() and panelFor() use.
        PanelTest::SetUp();
        qelCopyFactoryContent(QUOVANE_SHARE_DIR, g_sharedDirectory);
    }

    // A module of the chain: the real one where it exists, else its double.
    Zed_miscCoreAccess* module(const std::string& name)
    {
        // A name in this list gets the engine's own module. The three Heron names are absent, so
        // they fall through to a ModuleDouble, and the Heron tests that static_cast the result to
        // ModuleDouble depend on that. Adding a Heron name here would make those casts invalid.
        for (const char* real : {"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundCobalt", "amp_harlundQuarry",
                                 "pre_harlundBasalt", "pre_harlundCobalt", "power_harlundBasalt", "power_01",
                                 "amp_harlundMeridian", "pre_harlundMeridian", "power_harlundMeridian"})
            if (name == real) return engine->appendReal(name.c_str());
        // The double looks up its id sets by name; a name without an entry gets an empty set and
        // then refuses each read and write. append also prepares the module before it joins the
        // chain.
        return engine->append(new ModuleDouble(engine.get(), name.c_str()));
    }

    // The panel of a module, set up as the rack does it.
    qvAmpPanel* panelFor(Zed_miscCoreAccess* core, int y = 0)
    {
        // The spec is found by the module's name and the panel is built directly from it,
        // bypassing the registered factory, which EveryPanelLoadsItsControlsFromTheGeneratedSkin
        // checks separately.
        const qvAmpPanelSpec* spec = qvFindAmpPanelSpec(core->getName());
        EXPECT_NE(nullptr, spec) << core->getName();
        auto* panel = new qvAmpPanel(*spec, editor, core, engine.get(), wxPoint(0, y));
        panel->setUpPanel();
        pump();
        return panel;
    }
    // For tests that need no handle on the module; it is still the last one in the engine's chain.
    qvAmpPanel* panelFor(const std::string& name) { return panelFor(module(name)); }

    template <class W>
    static W* find(qvAmpPanel* panel, const char* id)
    {
        // The cast gives null both for a missing window and for one of another class, so either
        // case fails with the id in the message. The failure does not end the test, and the caller
        // gets null.
        W* window = dynamic_cast<W*>(panel->FindWindow(XRCID(id)));
        EXPECT_NE(nullptr, window) << id;
        return window;
    }
    // A click as the button posts it: the state changes first, then the event.
    static void click(qvAmpPanel* panel, const char* id)
    {
        // A sticky button is toggled through press, so its own state changes along with the click.
        // A plain button, and also an id with no window at all, takes the other branch, where the
        // event goes straight to the panel. AMissingControlOrPanelIsSkippedWithOneWarning uses
        // that to click a control that was never created.
        auto* button = dynamic_cast<qelPushButton*>(panel->FindWindow(XRCID(id)));
        if (button && button->sticky) {
            button->press(!button->isPressed(), true);
        } else {
            wxCommandEvent event(wxEVT_BUTTON, XRCID(id));
            panel->GetEventHandler()->ProcessEvent(event);
        }
        // Runs whatever the click left queued, so the caller can check module, host calls and
        // controls right away.
        pump();
    }
    // The knob set to v, then one scroll event of kind as the knob posts it.
    static void turn(qvAmpPanel* panel, const char* id, float v, wxEventType kind = wxEVT_SCROLL_THUMBTRACK)
    {
        // The event built here carries no position, so the value must be on the control before the
        // event is sent. A handler that runs first would see the old value.
        qelControl* control = find<qelControl>(panel, id);
        if (!control) return;
        control->setValue(v);
        wxScrollEvent event(kind, XRCID(id));
        event.SetEventObject(control);
        panel->GetEventHandler()->ProcessEvent(event);
        pump();
    }
    static float floatOf(Zed_miscCoreAccess* core, int id)
    {
        // The return value of the read is ignored: an id the module does not answer leaves v at
        // -99, a value that shows up clearly in a failed comparison.
        float v = -99.0f;
        core->paramFromCore(id, v);
        return v;
    }
    static bool boolOf(Zed_miscCoreAccess* core, int id)
    {
        // An unanswered id reads as false here, the same as a switch that is off, unlike floatOf
        // with its marker value.
        bool b = false;
        core->paramFromCore(id, b);
        return b;
    }
    bool hostHeard(int id) const
    {
        // Looks at everything recorded since hostCalls was last cleared, so a test clears the list
        // just before the action it wants to judge.
        for (const HostCall& call : engine->hostCalls)
            if (call.id == id) return true;
        return false;
    }
    float lastHost(int id) const
    {
        // Searches from the newest call back, so the latest value sent for the id wins. Switches
        // are recorded as 1.0 and 0.0; -99 means that nothing was sent for this id since the last
        // clear.
        for (auto it = engine->hostCalls.rbegin(); it != engine->hostCalls.rend(); ++it)
            if (it->id == id) return it->value;
        return -99.0f;
    }
    static bool enabled(qvAmpPanel* panel, const char* id)
    {
        // IsThisEnabled reads the window's own flag and ignores its parents, so a disabled frame
        // or panel cannot pass for a disabled control. A missing window fails the test and counts
        // as disabled.
        wxWindow* w = panel->FindWindow(XRCID(id));
        EXPECT_NE(nullptr, w) << id;
        return w && w->IsThisEnabled();
    }
    static float shown(qvAmpPanel* panel, const char* id)
    {
        // This is the value on the knob's own scale. On the Heron panels it differs from the
        // module's value, so it must not be compared with floatOf there.
        qelControl* c = find<qelControl>(panel, id);
        return c ? c->value : -99.0f;
    }

};

// Each panel class: its module, skin panel and small-button row.
struct Expected {
    const char* module;
    const char* resource;
    // Vertical position of the bypass button; the horizontal one is 674 on each panel. The generic
    // power amp has it at 5, the others at 58.
    int buttonY;
};
// The order matters: entry k is compared with qvAmpPanelSpecAt(k). The size comes from the panel
// count, so too many entries do not compile, while too few would leave null names at the end.
const Expected kExpected[kQvAmpPanelCount] = {
    {"amp_harlundBasalt", "IDS_AMP_HARLUNDBASALT_GUI", 58},
    {"amp_harlundDiruzeruvu", "IDS_AMP_HARLUNDDIRUZERUVU_GUI", 58},
    {"pre_harlundBasalt", "IDS_PRE_HARLUNDBASALT_GUI", 58},
    {"amp_harlundCobalt", "IDS_AMP_HARLUNDCOBALT_GUI", 58},
    {"pre_harlundCobalt", "IDS_PRE_HARLUNDCOBALT_GUI", 58},
    {"amp_harlundQuarry", "IDS_AMP_HARLUNDQRY_GUI", 58},
    {"amp_harlundHeron", "IDS_AMP_HARLUNDHERON_GUI", 58},
    {"pre_harlundHeron", "IDS_PRE_HARLUNDHERON_GUI", 58},
    {"amp_harlundMeridian", "IDS_AMP_HARLUNDMERIDIAN_GUI", 58},
    {"pre_harlundMeridian", "IDS_PRE_HARLUNDMERIDIAN_GUI", 58},
    {"power_01", "IDS_POWER_01_GUI", 5},
    {"power_harlundBasalt", "IDS_POWER_HARLUNDBASALT_GUI", 58},
    {"power_harlundHeron", "IDS_POWER_HARLUNDHERON_GUI", 58},
    {"power_harlundMeridian", "IDS_POWER_HARLUNDMERIDIAN_GUI", 58},
};

// Gives the wx class name a row's control must have. Several kinds share a class: a knob, a
// selector and a meter are each a qelControl. There is no default label, so a compiler that checks
// switches can point out a kind added later.
const char* className(qvAmpControl kind)
{
    switch (kind) {
    case qvAmpControl::Knob:
    case qvAmpControl::Selector:
    case qvAmpControl::FatSwitch:
    case qvAmpControl::Meter:
    case qvAmpControl::FilterType: return "qelControl";
    case qvAmpControl::GainStrip: return "qelFilmStripControl";
    case qvAmpControl::Switch: return "qelPushButton";
    case qvAmpControl::Lamp: return "qelStaticBitmap";
    case qvAmpControl::Display: return "qelStaticText";
    case qvAmpControl::SelectButton:
    case qvAmpControl::Radio:
    case qvAmpControl::Command: return "qelPushButton";
    case qvAmpControl::Label: return "qelStaticText";
    case qvAmpControl::DropDown: return "qelDropDown";
    }
    return "";
}

TEST_F(AmpPanels, EveryPanelLoadsItsControlsFromTheGeneratedSkin)
{
    int y = 0;
    // The modules of all passes stay in one chain, and their panels are moved below one another by
    // the height of the previous ones.
    for (int k = 0; k < kQvAmpPanelCount; ++k) {
        const Expected& e = kExpected[k];
        const qvAmpPanelSpec& spec = qvAmpPanelSpecAt(k);
        SCOPED_TRACE(e.module);
        EXPECT_STREQ(e.module, spec.module);
        EXPECT_STREQ(e.resource, spec.resource);
        EXPECT_EQ(std::string(e.module) + "_background.jpg", spec.background);
        // Compares addresses: the lookup by name must return the very entry of the table, not an
        // equal copy.
        EXPECT_EQ(&spec, qvFindAmpPanelSpec(e.module));
        EXPECT_NE(nullptr, qelFindPanelFactory(e.module)) << "registered through the panel factory seam";

        qvAmpPanel* panel = panelFor(module(e.module));
        panel->Move(0, y);
        for (int i = 0; i < spec.rowCount; ++i) {
            const qvAmpPanelRow& r = spec.rows[i];
            wxWindow* window = panel->FindWindow(XRCID(r.xrcId));
            // Rows marked as left out of the skin must have no window; the remaining checks apply
            // to the rows that do have one.
            if (!r.inOurSkin) {
                EXPECT_EQ(nullptr, window) << r.xrcId << " is left out of our skin";
                continue;
            }
            ASSERT_NE(nullptr, window) << r.xrcId;
            // IsKindOf also accepts a class derived from the expected one, so a more specialised
            // control still passes.
            EXPECT_TRUE(window->GetClassInfo()->IsKindOf(wxClassInfo::FindClass(className(r.kind))))
                << r.xrcId << " is a " << window->GetClassInfo()->GetClassName();
            EXPECT_EQ(window, panel->controlOf(r.xrcId));
        }
        const wxImage background(wxString(QUOVANE_SHARE_DIR) + "/skins/" + spec.background);
        ASSERT_TRUE(background.IsOk());
        // The panel takes its size from its background picture, so a picture of another size would
        // also shift the panels stacked below it.
        EXPECT_EQ(background.GetSize(), panel->GetSize());
        ASSERT_NE(nullptr, panel->m_pBypassButton);
        EXPECT_EQ(wxPoint(674, e.buttonY), panel->m_pBypassButton->GetPosition());
        EXPECT_EQ(wxPoint(674, e.buttonY), panel->getPreferredButtonPosition());
        y += panel->GetSize().y;
    }
}

TEST_F(AmpPanels, BasaltLeadChannelSwitchLampsAndConditionalEnabling)
{
    Zed_miscCoreAccess* basalt = module("amp_harlundBasalt");
    qvAmpPanel* panel = panelFor(basalt);
    // Start in the rhythm channel.
    basalt->paramToCore(qvBasaltId::RhythmChannel, true);
    // The write above went to the module alone; the refresh brings the button in line with it.
    // This matters because click() toggles from the state the button has at that moment.
    panel->reflectPresetOnGUI(true);
    // The button stands for the lead channel while the parameter stands for rhythm, so the two are
    // opposites: rhythm true shows a released button.
    EXPECT_FALSE(find<qelPushButton>(panel, "IDS_LEAD_CHANNEL")->isPressed());
    EXPECT_TRUE(enabled(panel, "IDS_BRIGHT"));

    engine->hostCalls.clear();
    click(panel, "IDS_LEAD_CHANNEL");
    EXPECT_FALSE(boolOf(basalt, qvBasaltId::RhythmChannel));
    // 0.0 is the recorded form of false. Had nothing been sent, lastHost would answer -99 and the
    // check would fail.
    EXPECT_EQ(0.0f, lastHost(qvBasaltId::RhythmChannel)) << "sent with host notification";
    EXPECT_EQ("skins/Basalt_red_on.png", find<qelStaticBitmap>(panel, "IDS_LED_LEAD")->bitmapPath);
    EXPECT_EQ("skins/Basalt_green_off.png", find<qelStaticBitmap>(panel, "IDS_LED_RYTHM")->bitmapPath);
    // Bright and crunch belong to the rhythm channel, so choosing lead must disable them at once,
    // without a separate refresh.
    EXPECT_FALSE(enabled(panel, "IDS_BRIGHT"));
    EXPECT_FALSE(enabled(panel, "IDS_CRUNCH"));

    // Back to rhythm: bright and crunch send without telling the host.
    click(panel, "IDS_LEAD_CHANNEL");
    EXPECT_TRUE(boolOf(basalt, qvBasaltId::RhythmChannel));
    EXPECT_EQ("skins/Basalt_green_on.png", find<qelStaticBitmap>(panel, "IDS_LED_RYTHM")->bitmapPath);
    engine->hostCalls.clear();
    click(panel, "IDS_BRIGHT");
    click(panel, "IDS_CRUNCH");
    EXPECT_TRUE(boolOf(basalt, qvBasaltId::Bright));
    EXPECT_TRUE(boolOf(basalt, qvBasaltId::Crunch));
    EXPECT_TRUE(engine->hostCalls.empty());

    // Bypass disables everything, lamps included; switching on restores the channel rule.
    click(panel, "IDS_LEAD_CHANNEL");
    // Releasing this button bypasses the module; pressing it switches the module on again.
    panel->m_pBypassButton->press(false, true);
    pump();
    EXPECT_FALSE(basalt->isEnabled());
    // enabled() also fails for a window that is not there, so this loop needs a control in the
    // skin for each row of the spec, lamps included.
    for (int i = 0; i < panel->getSpec().rowCount; ++i)
        EXPECT_FALSE(enabled(panel, panel->getSpec().rows[i].xrcId)) << panel->getSpec().rows[i].xrcId;
    panel->m_pBypassButton->press(true, true);
    pump();
    EXPECT_TRUE(basalt->isEnabled());
    EXPECT_TRUE(enabled(panel, "IDS_LEAD_GAIN"));
    EXPECT_TRUE(enabled(panel, "IDS_LED_LEAD"));
    // The lead channel was chosen before the bypass, so switching on must apply the channel rule
    // again and not simply enable everything.
    EXPECT_FALSE(enabled(panel, "IDS_BRIGHT")) << "lead channel active";
    EXPECT_FALSE(enabled(panel, "IDS_CRUNCH"));

    // An integer-locked knob sends whole numbers.
    find<qelControl>(panel, "IDS_LEAD_GAIN")->integerLocked = true;
    // 3.7 becomes 3, not 4: the locked knob drops the fraction instead of rounding. Module and
    // host must receive the same whole number.
    turn(panel, "IDS_LEAD_GAIN", 3.7f);
    EXPECT_EQ(3.0f, floatOf(basalt, qvBasaltId::LeadGain));
    EXPECT_EQ(3.0f, lastHost(qvBasaltId::LeadGain));
}

TEST_F(AmpPanels, BasaltMidKnobAndRefreshRunInsideScopeLogEntries)
{
    qvtest::TempDir folder;
    const std::string path = folder.file("Session.htm");
    qvAmpPanel* basalt = panelFor("amp_harlundBasalt");
    qvAmpPanel* plus = panelFor("amp_harlundDiruzeruvu");
    // Both panels are built before the log starts, so entries written during their set-up cannot
    // disturb the count of one per scope below.
    ASSERT_TRUE(qlsStartSessionLog("Panels", path.c_str()));
    turn(basalt, "IDS_MID", 4.0f);
    basalt->reflectPresetOnGUI(true);
    // The Basalt Plus goes through the same two actions as the Basalt. If it logged these scopes
    // too, the counts at the end would be two.
    turn(plus, "IDS_MID", 4.0f);
    plus->reflectPresetOnGUI(true);
    // The log is closed before the file is read back, so that the text is complete.
    qlsStopSessionLog();
    const std::vector<unsigned char> bytes = qvtest::readFile(path);
    const std::string html(bytes.begin(), bytes.end());
    for (const char* scope : {"OnKnobMid", "OnReflectPresetOnGUI"}) {
        const std::string name = std::string("scope &quot;") + scope + "&quot;";
        EXPECT_NE(std::string::npos, html.find("Entering " + name)) << scope;
        EXPECT_NE(std::string::npos, html.find("Leaving " + name)) << scope;
    }
    EXPECT_NE(std::string::npos, html.find("amp_harlundBasalt_gui"));
    // Only the Basalt logs them: one entry each.
    for (const char* scope : {"OnKnobMid", "OnReflectPresetOnGUI"}) {
        const std::string entry = std::string("Entering scope &quot;") + scope + "&quot;";
        size_t count = 0;
        // Searching again from at + 1 steps past the entry just found; searching from at would
        // find it forever.
        for (size_t at = html.find(entry); at != std::string::npos; at = html.find(entry, at + 1)) ++count;
        EXPECT_EQ(1u, count) << scope;
    }
}

TEST_F(AmpPanels, BasaltPlusKnobsFollowTheActiveChannelOfTheRealModule)
{
    Zed_miscCoreAccess* plus = module("amp_harlundDiruzeruvu");
    qvAmpPanel* panel = panelFor(plus);
    // Starting in rhythm and refreshing makes the first click below land in the lead channel
    // whatever state the module came with.
    plus->paramToCore(qvDiruzeruvuId::RhythmChannel, true);
    panel->reflectPresetOnGUI(true);
    click(panel, "IDS_LEAD_CHANNEL");
    ASSERT_FALSE(boolOf(plus, qvDiruzeruvuId::RhythmChannel)) << "lead channel";
    EXPECT_EQ("LEAD", find<qelStaticText>(panel, "IDS_SAY_CHANNEL")->getLabel());
    EXPECT_FALSE(enabled(panel, "IDS_LABEL_BRIGHT"));
    EXPECT_FALSE(enabled(panel, "IDS_LABEL_CRUNCH"));
    // Two marks are set while lead is active: 8.25 on a value kept per channel and -6 on one
    // shared by both. After the switch the first must disappear and the second must stay.
    turn(panel, "IDS_PRE", 8.25f);
    turn(panel, "IDS_OUTPUT_ADJUST", -6.0f);

    engine->hostCalls.clear();
    click(panel, "IDS_LEAD_CHANNEL");
    ASSERT_TRUE(boolOf(plus, qvDiruzeruvuId::RhythmChannel)) << "rhythm channel";
    // The switch makes the knobs show another set of values, and showing them must not send them.
    // The channel itself is the one call allowed.
    ASSERT_EQ(1u, engine->hostCalls.size()) << "only the channel is sent";
    EXPECT_EQ(qvDiruzeruvuId::RhythmChannel, engine->hostCalls[0].id);
    EXPECT_EQ("RHYTHM", find<qelStaticText>(panel, "IDS_SAY_CHANNEL")->getLabel());
    EXPECT_EQ("skins/Basalt_green_on.png", find<qelStaticBitmap>(panel, "IDS_LED_CHANNEL")->bitmapPath);
    EXPECT_TRUE(enabled(panel, "IDS_LABEL_BRIGHT"));
    EXPECT_TRUE(enabled(panel, "IDS_LABEL_CRUNCH"));
    const float rhythmPre = floatOf(plus, qvDiruzeruvuId::PreGain);
    EXPECT_NE(8.25f, rhythmPre) << "the lead set alone took the turn";
    using Id = qvDiruzeruvuId;
    const struct {
        const char* knob;
        int id;
    } perChannel[] = {{"IDS_PRE", Id::PreGain},          {"IDS_POST", Id::PostGain},
                      {"IDS_BASS", Id::BassAlias},       {"IDS_MID", Id::MidAlias},
                      {"IDS_TREBLE", Id::TrebleAlias},   {"IDS_RESONANCE", Id::Resonance},
                      {"IDS_PRESENCE", Id::Presence}};
    // Each knob is compared with what the module answers now that rhythm is active. A knob still
    // holding its lead value would differ wherever the two sets differ.
    for (const auto& row : perChannel)
        EXPECT_EQ(floatOf(plus, row.id), shown(panel, row.knob)) << row.knob << " shows the rhythm set";
    EXPECT_EQ(-6.0f, shown(panel, "IDS_OUTPUT_ADJUST")) << "shared by both channels";

    click(panel, "IDS_LEAD_CHANNEL");
    EXPECT_EQ(8.25f, shown(panel, "IDS_PRE")) << "the lead value comes back";
    EXPECT_EQ(8.25f, floatOf(plus, qvDiruzeruvuId::PreGain));
}

TEST_F(AmpPanels, CobaltSelectorFatSwitchAndCleanChannel)
{
    Zed_miscCoreAccess* cobalt = module("amp_harlundCobalt");
    qvAmpPanel* panel = panelFor(cobalt);
    qelControl* selector = find<qelControl>(panel, "IDS_CHANNEL");
    // Runs the same turn with the selector free and with it locked to whole numbers. Ultra is set
    // again in each pass, so the turn to crunch is a real change both times.
    for (bool locked : {false, true}) {
        selector->integerLocked = locked;
        cobalt->paramToCore(qvCobaltId::Ultra, true);
        engine->hostCalls.clear();
        turn(panel, "IDS_CHANNEL", 1.7f);
        EXPECT_TRUE(boolOf(cobalt, qvCobaltId::Crunch)) << "crunch";
        EXPECT_FALSE(boolOf(cobalt, qvCobaltId::Ultra));
        EXPECT_EQ(1.0f, lastHost(qvCobaltId::Crunch)) << "with host notification";
        // 1.7 means channel 1, since the fraction is dropped. The refresh then rests the selector
        // at 1.5 when locked or 1.00001 when free; both still give 1 when the fraction is dropped,
        // so reading the position again yields the same channel.
        EXPECT_FLOAT_EQ(locked ? 1.5f : 1.00001f, selector->value);
    }

    // A position beyond the channels sends nothing, yet the refresh moves the selector back.
    selector->setMax(3.0f);
    engine->hostCalls.clear();
    turn(panel, "IDS_CHANNEL", 3.2f);
    EXPECT_TRUE(engine->hostCalls.empty());
    EXPECT_TRUE(boolOf(cobalt, qvCobaltId::Crunch));
    EXPECT_FLOAT_EQ(1.5f, selector->value);
    selector->setMax(2.0f);

    // The fat switch sends only a change, without telling the host.
    qelControl* fat = find<qelControl>(panel, "IDS_FAT_SWITCH");
    // Starts from fat off. Position 0 of this switch means on, so 0.2 is a change and gets sent,
    // after which the refresh moves the control to its resting place.
    cobalt->paramToCore(qvCobaltId::Fat, false);
    engine->hostCalls.clear();
    turn(panel, "IDS_FAT_SWITCH", 0.2f);
    EXPECT_TRUE(boolOf(cobalt, qvCobaltId::Fat));
    EXPECT_FALSE(hostHeard(183));
    EXPECT_FLOAT_EQ(fat->integerLocked ? 0.5f : 0.00001f, fat->value) << "refreshed after the send";
    turn(panel, "IDS_FAT_SWITCH", 0.2f);
    // The module is already on, so the second turn does nothing: the control stays at 0.2 instead
    // of being moved to the resting place.
    EXPECT_FLOAT_EQ(0.2f, fat->value) << "no send and no refresh when the module agrees";

    // The clean channel disables second gain, gate and fat; second gain shows 0.
    cobalt->paramToCore(qvCobaltId::Volume, 6.0f);
    click(panel, "IDC_SELECT_CLEAN");
    EXPECT_TRUE(boolOf(cobalt, qvCobaltId::Clean));
    EXPECT_EQ(1.0f, lastHost(qvCobaltId::Clean));
    EXPECT_FALSE(enabled(panel, "IDS_SECOND_GAIN"));
    EXPECT_FALSE(enabled(panel, "IDS_NOISE_GATE"));
    EXPECT_FALSE(enabled(panel, "IDS_FAT_SWITCH"));
    EXPECT_TRUE(enabled(panel, "IDS_FIRST_GAIN"));
    EXPECT_EQ(0.0f, shown(panel, "IDS_SECOND_GAIN"));
    EXPECT_FLOAT_EQ(selector->integerLocked ? 0.5f : 0.00001f, selector->value);
}

TEST_F(AmpPanels, HeronKnobsConvertBetweenTheirScaleAndTheModules)
{
    auto* heron = static_cast<ModuleDouble*>(module("amp_harlundHeron"));
    qvAmpPanel* panel = panelFor(heron);
    const struct {
        const char* id;
        int param;
        float knob;
        float sent;
    } sends[] = {{"IDS_NORMAL", 106, 1.0f, 0.0f},   {"IDS_PRE", 107, 12.0f, 10.0f},
                 {"IDS_REVERB", 162, 12.0f, 100.0f}, {"IDS_REVERB", 162, 6.5f, 50.4167f},
                 {"IDS_BASS", 244, 0.5f, 0.0f},     {"IDS_OUTPUT_ADJUST", 248, -6.0f, -6.0f}};
    // The expected values follow (knob - 1) * 11 / 12, held to 0..10, and ten times that for the
    // reverb. Knob 6.5 gives 5.5 * 11 / 12 = 5.04167, sent as 50.4167; knob 12 gives 10.08, held
    // at 10; knob 0.5 would be negative and becomes 0. The output level passes unchanged.
    for (const auto& c : sends) {
        turn(panel, c.id, c.knob);
        EXPECT_NEAR(c.sent, lastHost(c.param), 1e-4) << c.id << " at " << c.knob;
        EXPECT_NEAR(c.sent, floatOf(heron, c.param), 1e-4) << c.id << " at " << c.knob;
    }
    const struct {
        int param;
        float value;
        const char* id;
        float knob;
    } shows[] = {{106, 10.0f, "IDS_NORMAL", 11.9091f}, {250, 5.0f, "IDS_POST", 6.4545f},
                 {245, 0.0f, "IDS_MID", 1.0f},        {162, 100.0f, "IDS_REVERB", 11.9091f},
                 {248, 12.0f, "IDS_OUTPUT_ADJUST", 12.0f}};
    // The way back is 1 + value * 12 / 11, so 5 shows as 6.4545 and 10 as 11.9091. A knob turned
    // to 12 therefore comes back slightly lower after a refresh, because its value was held at 10
    // on the way in.
    for (const auto& c : shows) heron->paramToCore(c.param, c.value);
    panel->reflectPresetOnGUI(true);
    for (const auto& c : shows) EXPECT_NEAR(c.knob, shown(panel, c.id), 1e-4) << c.id;

    find<qelControl>(panel, "IDS_TREBLE")->integerLocked = true;
    // The lock acts on the knob's scale before the conversion: 7.6 becomes 7, and (7 - 1) * 11 /
    // 12 is 5.5. Converting first and dropping the fraction afterwards would give 6.
    turn(panel, "IDS_TREBLE", 7.6f);
    EXPECT_FLOAT_EQ(5.5f, floatOf(heron, qvHeronId::Treble));

    // The gain-channel switch sends its negation; nothing is enabled by channel.
    click(panel, "IDS_GAIN_CHANNEL");
    // Checks the relation instead of a fixed state, so it holds whichever channel the double
    // started in.
    EXPECT_EQ(find<qelPushButton>(panel, "IDS_GAIN_CHANNEL")->isPressed(), !boolOf(heron, qvHeronId::Clean));
    EXPECT_TRUE(enabled(panel, "IDS_PRE"));
}

TEST_F(AmpPanels, EachScrollKindReachesItsKnobOnce)
{
    auto* heron = static_cast<ModuleDouble*>(module("pre_harlundHeron"));
    qvAmpPanel* panel = panelFor(heron);
    const wxEventType kinds[] = {wxEVT_SCROLL_TOP,      wxEVT_SCROLL_BOTTOM,     wxEVT_SCROLL_LINEUP,
                                 wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,     wxEVT_SCROLL_PAGEDOWN,
                                 wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};
    // Drops the writes offered so far, so the count below covers the nine turns alone.
    heron->attempted.clear();
    for (wxEventType kind : kinds) turn(panel, "IDS_BASS", 4.0f, kind);
    // Nine kinds must give nine writes: a kind without a handler would give fewer, a kind handled
    // twice more. The double records the id as it arrives, before mapping short forms, so 244 also
    // shows that the panel sends the long form and not 1.
    ASSERT_EQ(9u, heron->attempted.size());
    for (const auto& write : heron->attempted) EXPECT_EQ(244, write.first);
    // A scroll event of an id without a knob reaches no handler.
    heron->attempted.clear();
    // This knob belongs to other panels, so the Heron preamp panel has no row for it and must
    // offer the module nothing.
    wxScrollEvent stray(wxEVT_SCROLL_THUMBTRACK, XRCID("IDS_FIRST_GAIN"));
    panel->GetEventHandler()->ProcessEvent(stray);
    EXPECT_TRUE(heron->attempted.empty());
}

TEST_F(AmpPanels, QuarryLabelsAndMeridianSwitches)
{
    Zed_miscCoreAccess* quarry = module("amp_harlundQuarry");
    qvAmpPanel* panel = panelFor(quarry);
    auto* first = find<qelFilmStripControl>(panel, "IDS_FIRST_GAIN");
    auto* second = find<qelFilmStripControl>(panel, "IDS_SECOND_GAIN");
    // Gives the crunch channel a gain of its own, so the 7 set later in clean cannot be confused
    // with it.
    turn(panel, "IDS_FIRST_GAIN", 3.0f);  // crunch channel
    click(panel, "IDC_SELECT_CLEAN");
    EXPECT_TRUE(boolOf(quarry, qvQuarryId::Clean));
    EXPECT_EQ("VOLUME", first->labelText);
    EXPECT_EQ("", second->labelText);
    EXPECT_FALSE(second->IsThisEnabled());
    turn(panel, "IDS_FIRST_GAIN", 7.0f);
    panel->reflectPresetOnGUI(true);
    EXPECT_EQ(7.0f, second->value) << "the disabled second gain shows the first gain in clean";
    // The channel buttons light for the channel playing, whichever control chose it.
    const auto lit = [&] {
        // Builds one digit per button in the order clean, crunch, ultra, so a single comparison
        // shows both that the right button is lit and that the other two are dark.
        std::string on;
        for (const char* id : {"IDC_SELECT_CLEAN", "IDC_SELECT_CRUNCH", "IDC_SELECT_ULTRA"})
            on += find<qelPushButton>(panel, id)->isPressed() ? "1" : "0";
        return on;
    };
    EXPECT_EQ("100", lit());
    click(panel, "IDC_SELECT_CRUNCH");
    EXPECT_EQ("010", lit());
    click(panel, "IDC_SELECT_CRUNCH");
    EXPECT_EQ("010", lit()) << "a second click leaves it lit";
    // Chooses ultra through the selector instead of its button; the buttons must follow the
    // module's channel and not only their own clicks.
    turn(panel, "IDS_CHANNEL", 2.0f);
    EXPECT_EQ("001", lit());
    qvtest::windowShot(frame, "h-quarry-ultra.png");
    EXPECT_TRUE(boolOf(quarry, qvQuarryId::Lead));
    EXPECT_EQ("GAIN", first->labelText);
    EXPECT_EQ("VOLUME", second->labelText);
    EXPECT_TRUE(second->IsThisEnabled());

    Zed_miscCoreAccess* meridian = module("amp_harlundMeridian");
    qvAmpPanel* face = panelFor(meridian);
    meridian->paramToCore(qvMeridianId::Clean, true);
    face->reflectPresetOnGUI(true);
    EXPECT_FALSE(find<qelPushButton>(face, "IDS_CHANNEL")->isPressed()) << "clean shows released";
    EXPECT_TRUE(enabled(face, "IDS_BRIGHT"));
    EXPECT_FALSE(enabled(face, "IDS_SECOND_GAIN"));
    engine->hostCalls.clear();
    // The channel comes last because switching to lead disables the bright switch. In this order
    // bright and the volume boost are clicked while clean is active.
    for (const char* id : {"IDS_BRIGHT", "IDS_VOLUME_BOOST", "IDS_GAIN_BOOST", "IDS_CHANNEL"}) click(face, id);
    EXPECT_TRUE(engine->hostCalls.empty()) << "Meridian switches never notify the host";
    EXPECT_FALSE(boolOf(meridian, qvMeridianId::Clean)) << "lead";
    EXPECT_FALSE(enabled(face, "IDS_BRIGHT"));
    EXPECT_TRUE(enabled(face, "IDS_SECOND_GAIN"));
    EXPECT_TRUE(enabled(face, "IDS_GAIN_BOOST"));
    turn(face, "IDS_REVERB", 55.0f);
    EXPECT_EQ(55.0f, lastHost(qvMeridianId::ReverbAmount));
    face->reflectPresetOnGUI(true);
    EXPECT_FLOAT_EQ(55.0f, shown(face, "IDS_REVERB"));
}

TEST_F(AmpPanels, QuarryPanelDrivesTheRealModule)
{
    // The cast is valid because module() returns the engine's own Quarry module for this name. It
    // opens the record and the chain to the test, so stored values and the numbers used for the
    // sound can be checked separately.
    auto* m = static_cast<amp_harlundQuarry<float, 0>*>(module("amp_harlundQuarry"));
    qvAmpPanel* panel = panelFor(m);
    auto& chain = m->chain;
    // One second of a quiet sine through the module; answers its output level.
    auto level = [m] {
        std::vector<float> x(44100);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.05f * std::sin(0.1425f * float(i));
        qelSafeStorage<float> buffer[2];
        buffer[0].attach(x.data(), static_cast<int>(x.size()));
        m->processSamples(buffer, static_cast<int>(x.size()), 1);
        buffer[0].attach(nullptr, 0);
        double energy = 0;
        for (size_t i = x.size() / 2; i < x.size(); ++i) energy += double(x[i]) * x[i];
        return std::sqrt(energy / double(x.size() / 2));
    };
    EXPECT_TRUE(chain.crunchActive);
    // Taken before any control is touched; the level at full output is compared with it further
    // down.
    const double factory = level();
    EXPECT_GT(factory, 1e-4);

    // Channel buttons and the selector reach the select words and the chain's flags.
    click(panel, "IDC_SELECT_ULTRA");
    EXPECT_TRUE(boolOf(m, qvQuarryId::Lead));
    EXPECT_TRUE(chain.leadActive);
    EXPECT_EQ(0, m->record.crunchSelect.raw());
    turn(panel, "IDS_FIRST_GAIN", 0.0f);
    EXPECT_EQ(0.0f, m->record.leadGain.raw());
    // Gain 0 is not silence: the record holds 0 while the chain uses a factor of 0.09.
    EXPECT_NEAR(chain.firstGainFactor, 0.09f, 1e-6f);
    turn(panel, "IDS_SECOND_GAIN", 0.0f);
    EXPECT_EQ(0.0f, m->record.leadVolume.raw());
    EXPECT_NEAR(chain.secondGainFactor, 0.09f, 1e-6f);
    turn(panel, "IDS_BASS", 1.5f);
    // The bass goes to the tone stack of the active lead channel. The crunch stack must keep its
    // 5.0, so a write that reached all channels would be caught here.
    EXPECT_EQ(1.5f, m->record.tonestacks[kQuarryLead].bass.raw());
    EXPECT_EQ(1.5f, float(chain.tonestackLead.settings.bass));
    EXPECT_EQ(5.0f, m->record.tonestacks[kQuarryCrunch].bass.raw());
    click(panel, "IDC_SELECT_CLEAN");
    EXPECT_TRUE(chain.cleanActive);
    turn(panel, "IDS_FIRST_GAIN", 0.0f);
    EXPECT_EQ(0.0f, m->record.cleanGain.raw());
    // Checks that the turn made in clean did not disturb the lead channel's stored gain.
    EXPECT_EQ(0.0f, m->record.leadGain.raw());
    turn(panel, "IDS_CHANNEL", 1.0f);
    EXPECT_TRUE(chain.crunchActive);
    EXPECT_TRUE(boolOf(m, qvQuarryId::Crunch));

    // Master and output level: the record takes the value, the chain the law.
    turn(panel, "IDS_MASTER", 2.0f);
    EXPECT_EQ(2.0f, m->record.master.raw());
    // The chain takes a tenth of the knob, so 2 becomes 0.2.
    EXPECT_NEAR(chain.masterFactor, 0.2f, 1e-7f);
    turn(panel, "IDS_OUTPUT_ADJUST", 32.0f);
    EXPECT_EQ(32.0f, m->record.outputLevel.raw());
    EXPECT_EQ(1.0f, chain.outputGain);
    EXPECT_EQ(32.0f, lastHost(qvQuarryId::OutputLevelAlias));
    // The sound follows: unity output instead of the factory's -32 dB, less master.
    const double louder = level();
    EXPECT_GT(louder, factory * 4.0);
    turn(panel, "IDS_OUTPUT_ADJUST", 0.0f);
    // The output law is exponential with 32 as unity: exp(-32 / 8.656) is about 0.0248. The sound
    // should fall about forty times, so asking for a quarter leaves a wide margin.
    EXPECT_NEAR(chain.outputGain, 0.0248f, 5e-5f);
    EXPECT_LT(level(), louder / 4.0);

    // A program reflected moves the knobs to the module's values.
    m->paramToCore(qvQuarryId::TrebleAlias, 8.5f);
    m->paramToCore(qvQuarryId::Master, 6.0f);
    panel->reflectPresetOnGUI(true);
    EXPECT_EQ(8.5f, shown(panel, "IDS_TREBLE"));
    EXPECT_EQ(6.0f, shown(panel, "IDS_MASTER"));
    panel->Destroy();
    pump();
}

TEST_F(AmpPanels, PowerAmpKnobsFollowTheBypassAndPrograms)
{
    const struct {
        const char* module;
        const char* knob;
        int param;
        // Whether the panel reads the module's values again when the module is bypassed or
        // switched on. The other panels keep what their knobs showed and change only their enabled
        // state.
        bool reshowsOnEnable;
    } cases[] = {{"power_01", "IDS_DRIVE", qvPower01Id::Drive, false},
                 {"power_harlundBasalt", "IDS_PRESENCE", qvBasaltId::Presence, true},
                 {"power_harlundHeron", "IDS_OUTPUT_ADJUST", qvHeronId::OutputLevel, false},
                 {"power_harlundMeridian", "IDS_RESONANCE", qvMeridianId::Resonance, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        Zed_miscCoreAccess* core = module(c.module);
        qvAmpPanel* panel = panelFor(core);
        // Cleared for each case, so a value sent by an earlier panel with the same id cannot
        // satisfy the check.
        engine->hostCalls.clear();
        turn(panel, c.knob, 3.0f);
        EXPECT_EQ(3.0f, floatOf(core, c.param));
        // Knobs tell the host of ids it automates; the resonance has no host index and goes to the module only.
        EXPECT_EQ(c.param == qvMeridianId::Resonance ? -99.0f : 3.0f, lastHost(c.param)) << "knobs tell the host";
        turn(panel, "IDS_OUTPUT_ADJUST", -6.0f);
        EXPECT_EQ(-6.0f, floatOf(core, kQvParamPowerOutputLevel));  // every power amp's output level

        // Bypassed: every knob disabled; the model panels show the module's values again.
        const float before = shown(panel, c.knob);
        // Written to the module without a refresh, so a 7 on the knob after the bypass can come
        // only from the panel reading the module again.
        core->paramToCore(c.param, 7.0f);
        panel->m_pBypassButton->press(false, true);
        pump();
        EXPECT_FALSE(enabled(panel, c.knob));
        EXPECT_FALSE(enabled(panel, "IDS_OUTPUT_ADJUST"));
        EXPECT_EQ(c.reshowsOnEnable ? 7.0f : before, shown(panel, c.knob));
        // A program for the bypassed module moves the knobs and enables nothing.
        core->paramToCore(c.param, 8.0f);
        panel->reflectPresetOnGUI(true);
        EXPECT_EQ(8.0f, shown(panel, c.knob));
        EXPECT_FALSE(enabled(panel, c.knob));
        panel->m_pBypassButton->press(true, true);
        pump();
        EXPECT_TRUE(enabled(panel, c.knob));
        panel->Destroy();
        pump();
    }
}

TEST_F(AmpPanels, PreampAndPowerAmpPanelsDriveTheRealModules)
{
    // Each knob reaches the real module: the record takes the value and the
    // chain the law the module gives it; a program reflected moves the knob.
    {
        SCOPED_TRACE("pre_harlundBasalt");
        auto* m = static_cast<pre_harlundBasalt<float, 0>*>(module("pre_harlundBasalt"));
        qvAmpPanel* panel = panelFor(m);
        turn(panel, "IDS_LEAD_POST", 0.0f);
        EXPECT_EQ(0.0f, floatOf(m, qvBasaltId::LeadPostGain));
        // Record and chain are checked apart: the module answers 0, but the chain's factor is
        // still 0.0223. The knob at 5 gives 0.1418 below, so the law is not a straight line.
        EXPECT_NEAR(m->chain.leadPost.value(), 0.0223f, 5e-5f);
        turn(panel, "IDS_RYTHM_POST", 5.0f);
        EXPECT_NEAR(m->chain.rhythmPost.value(), 0.1418f, 5e-5f);
        turn(panel, "IDS_LEAD_GAIN", 0.0f);
        EXPECT_NEAR(m->chain.leadShelf.bandGainDb, -23.95f, 1e-4f);
        turn(panel, "IDS_OUTPUT_ADJUST", 0.0f);
        EXPECT_NEAR(m->chain.outputGain.value(), 0.0124f, 5e-5f);
        // The module starts in its lead channel, so the click on the lead button releases it and
        // chooses rhythm.
        EXPECT_FALSE(m->chain.rhythm);
        click(panel, "IDS_LEAD_CHANNEL");
        EXPECT_TRUE(boolOf(m, qvBasaltId::RhythmChannel));
        EXPECT_TRUE(m->chain.rhythm);
        m->paramToCore(qvBasaltId::TrebleAlias, 2.0f);
        panel->reflectPresetOnGUI(true);
        EXPECT_EQ(2.0f, shown(panel, "IDS_TREBLE"));
        panel->Destroy();
        pump();
    }
    {
        SCOPED_TRACE("pre_harlundCobalt");
        auto* m = static_cast<pre_harlundCobalt<float, 0>*>(module("pre_harlundCobalt"));
        qvAmpPanel* panel = panelFor(m);
        turn(panel, "IDS_MASTER", 0.0f);
        EXPECT_NEAR(m->chain.masterGain, 0.09f, 1e-6f);
        turn(panel, "IDS_OUTPUT_ADJUST", 0.0f);
        EXPECT_NEAR(m->chain.outputGain, 0.00174f, 5e-6f);
        click(panel, "IDC_SELECT_CRUNCH");
        EXPECT_TRUE(boolOf(m, qvCobaltId::Crunch));
        EXPECT_TRUE(m->chain.crunchOn);
        turn(panel, "IDS_FIRST_GAIN", 10.0f);
        EXPECT_EQ(10.0f, m->record.crunchGain.raw());
        // At full gain the chain uses 50000 / 270000, about 0.185, and not 1.
        EXPECT_NEAR(m->chain.d[4].overallGain, 50000.0f / 270000.0f, 1e-6f);
        panel->Destroy();
        pump();
    }
    {
        SCOPED_TRACE("power_harlundBasalt");
        auto* m = static_cast<power_harlundBasalt<float, 0>*>(module("power_harlundBasalt"));
        qvAmpPanel* panel = panelFor(m);
        turn(panel, "IDS_PRESENCE", 10.0f);
        EXPECT_EQ(10.0f, m->chain.presence.presence);
        turn(panel, "IDS_RESONANCE", 2.0f);
        EXPECT_EQ(2.0f, m->chain.presence.resonance);
        turn(panel, "IDS_OUTPUT_ADJUST", 30.0f);
        EXPECT_EQ(1.0f, m->chain.outputGain);
        panel->Destroy();
        pump();
    }
    {
        SCOPED_TRACE("power_01");
        auto* m = static_cast<power_01<float, 0>*>(module("power_01"));
        qvAmpPanel* panel = panelFor(m);
        turn(panel, "IDS_DRIVE", 10.0f);
        EXPECT_EQ(1.0f, m->chain.drivingFactor);
        turn(panel, "IDS_OUTPUT_ADJUST", 32.0f);
        // With the output at 32 the gain still depends on the drive: exp(-drive / 8.656) is about
        // 0.315 at drive 10 and exactly 1 at drive 0. The output knob is not touched between the
        // two checks, so the second shows that turning the drive recalculates the output.
        EXPECT_NEAR(m->chain.outputGain, std::exp(-10.0 / 8.656), 1e-7);
        turn(panel, "IDS_DRIVE", 0.0f);
        EXPECT_EQ(0.0f, m->chain.drivingFactor);
        EXPECT_EQ(1.0f, m->chain.outputGain) << "the output follows the drive";
        panel->Destroy();
        pump();
    }
    // Sound through the panel-driven modules: finite and not silent.
    for (Zed_miscCoreAccess* core : engine->getModules()) {
        auto* m = static_cast<qelcModuleCore<float, 0>*>(core);
        std::vector<float> x(2048);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(0.05f * float(i));
        qelSafeStorage<float> buffer[2];
        buffer[0].attach(x.data(), static_cast<int>(x.size()));
        m->processSamples(buffer, static_cast<int>(x.size()), 1);
        buffer[0].attach(nullptr, 0);
        double energy = 0;
        for (float v : x) {
            ASSERT_TRUE(std::isfinite(v)) << m->getName();
            energy += double(v) * v;
        }
        EXPECT_GT(energy, 0.0) << m->getName();
    }
}

TEST_F(AmpPanels, MeridianPanelsDriveTheRealModules)
{
    // Output level of a module over a short sine, dB.
    auto level = [](qelcModuleCore<float, 0>* m) {
        std::vector<float> x(4096);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.2f * std::sin(0.07f * float(i));
        qelSafeStorage<float> buffer[2];
        buffer[0].attach(x.data(), static_cast<int>(x.size()));
        m->processSamples(buffer, static_cast<int>(x.size()), 1);
        buffer[0].attach(nullptr, 0);
        double energy = 0;
        for (size_t i = 2048; i < x.size(); ++i) energy += double(x[i]) * x[i];
        // The tiny addend keeps the logarithm finite for a silent output, which then reads as -300
        // dB instead of minus infinity.
        return 10.0 * std::log10(energy / 2048.0 + 1e-30);
    };
    {
        SCOPED_TRACE("amp_harlundMeridian");
        auto* m = static_cast<amp_harlundMeridian<float, 0>*>(module("amp_harlundMeridian"));
        m->prepare();
        qvAmpPanel* panel = panelFor(m);
        // The module starts in the clean channel, so one click presses the button and chooses
        // lead.
        click(panel, "IDS_CHANNEL");
        EXPECT_EQ(0, m->record.cleanSelected.raw()) << "pressed shows the lead channel";
        EXPECT_FALSE(m->chain.cleanOn);
        turn(panel, "IDS_FIRST_GAIN", 10.0f);
        EXPECT_EQ(10.0f, m->record.leadGain.raw());
        EXPECT_FLOAT_EQ(1.0f, m->chain.leadPreGain);
        turn(panel, "IDS_SECOND_GAIN", 0.0f);
        // The expected ratio comes from the chain's own law at 0. This checks that the knob
        // reaches the right place, while the law itself is taken as given.
        EXPECT_FLOAT_EQ(decltype(m->chain)::leadVolume(0.0f, false).ratio, m->chain.leadPostRatio);
        click(panel, "IDS_GAIN_BOOST");
        EXPECT_TRUE(m->chain.capOn);
        turn(panel, "IDS_PRESENCE", 3.0f);
        EXPECT_EQ(3.0f, m->chain.presence.presence);
        turn(panel, "IDS_REVERB", 50.0f);
        // The knob runs to 100 and the record keeps a tenth of it, so 50 is stored as 5. Turning
        // it to 0 below must also switch the reverb off.
        EXPECT_EQ(5.0f, m->record.reverb.wet.raw());
        EXPECT_TRUE(m->reverb.isActive());
        turn(panel, "IDS_REVERB", 0.0f);
        EXPECT_FALSE(m->reverb.isActive());
        turn(panel, "IDS_OUTPUT_ADJUST", 16.0f);
        EXPECT_EQ(1.0f, m->chain.outputGain);
        const double loud = level(m);
        turn(panel, "IDS_OUTPUT_ADJUST", -16.0f);
        const double quiet = level(m);
        // From 16 to -16 is 32 steps of the level law, and exp(32 / 8.656) comes to about 32.1 dB.
        // The law's steps are slightly larger than true decibels, so the expected value is
        // calculated and not written as 32.
        EXPECT_NEAR(loud - quiet, 20.0 * std::log10(std::exp(32.0 / 8.656)), 0.5) << "the output knob moves the sound";
        m->paramToCore(qvMeridianId::MidAlias, 2.0f);
        panel->reflectPresetOnGUI(true);
        EXPECT_EQ(2.0f, shown(panel, "IDS_MID"));
        panel->Destroy();
        pump();
    }
    {
        SCOPED_TRACE("pre_harlundMeridian");
        auto* m = static_cast<pre_harlundMeridian<float, 0>*>(module("pre_harlundMeridian"));
        m->prepare();
        qvAmpPanel* panel = panelFor(m);
        turn(panel, "IDS_OUTPUT_ADJUST", 5.0f);
        EXPECT_NEAR(m->chain.outputGain, 1.0f, 1e-6f);
        turn(panel, "IDS_OUTPUT_ADJUST", 0.0f);
        // On this preamp unity lies at 5, so 0 gives exp(-5 / 8.656), about 0.561.
        EXPECT_NEAR(m->chain.outputGain, 0.561f, 5e-4f);
        turn(panel, "IDS_FIRST_GAIN", 0.0f);
        EXPECT_EQ(0.0f, m->record.cleanGain.raw());
        EXPECT_NEAR(m->chain.cleanVolume, 0.0225f, 1e-6f);
        // Measured just before the switch is clicked, so the bright switch is the one setting that
        // differs between the two levels.
        const double bright = level(m);
        click(panel, "IDS_BRIGHT");
        EXPECT_FALSE(m->chain.brightOn);
        EXPECT_NE(bright, level(m)) << "the bright switch moves the sound";
        turn(panel, "IDS_REVERB", 30.0f);
        EXPECT_EQ(3.0f, m->record.reverb.wet.raw());
        EXPECT_TRUE(m->reverb.isActive());
        panel->Destroy();
        pump();
    }
    {
        SCOPED_TRACE("power_harlundMeridian");
        auto* m = static_cast<power_harlundMeridian<float, 0>*>(module("power_harlundMeridian"));
        m->prepare();
        qvAmpPanel* panel = panelFor(m);
        turn(panel, "IDS_PRESENCE", 10.0f);
        EXPECT_EQ(10.0f, m->chain.presence.presence);
        turn(panel, "IDS_RESONANCE", 2.0f);
        EXPECT_EQ(2.0f, m->chain.presence.resonance);
        turn(panel, "IDS_OUTPUT_ADJUST", 16.0f);
        EXPECT_EQ(1.0f, m->chain.outputGain);
        const double loud = level(m);
        turn(panel, "IDS_OUTPUT_ADJUST", 0.0f);
        // From 16 down to 0 the law takes off about 16 dB; asking for 10 leaves room for the rest
        // of the chain.
        EXPECT_LT(level(m), loud - 10.0);
        panel->Destroy();
        pump();
    }
}

TEST_F(AmpPanels, HeronPanelsDriveTheRealModules)
{
    // The Heron amplifier, preamp and power amp, prepared as the rack has them
    // (the reverb reads the generated factory spring): every control reaches
    // the record and the chain, and the sound follows.
    const std::string savedShared = g_sharedDirectory;
    // Redirects a global folder and restores it at the end of the test. The checks in between are
    // EXPECTs, which do not return early; an ASSERT added in this body could leave the folder
    // redirected.
    g_sharedDirectory = QUOVANE_SHARE_DIR;
    auto render = [](qelcModuleCore<float, 0>* m) {
        std::vector<float> x(22050);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.05f * std::sin(2.0f * float(M_PI) * 220.0f * float(i) / 44100.0f);
        qelSafeStorage<float> buffer[2];
        // Feeds the sound in blocks of 512, the attached memory moving along the vector. 22050
        // samples make 43 full blocks and one of 34, which is why the length is limited on each
        // pass.
        for (size_t start = 0; start < x.size(); start += 512) {
            const int n = static_cast<int>(std::min<size_t>(512, x.size() - start));
            buffer[0].attach(x.data() + start, n);
            m->processSamples(buffer, n, 1);
        }
        buffer[0].attach(nullptr, 0);
        double energy = 0;
        for (size_t i = x.size() / 2; i < x.size(); ++i) {
            EXPECT_TRUE(std::isfinite(x[i]));
            energy += double(x[i]) * x[i];
        }
        // This is a plain sum of squares over the second half. Results can be compared with one
        // another because each run uses the same length and input.
        return energy;
    };
    auto drive = [&](auto* m) {
        SCOPED_TRACE(m->getName());
        m->prepare();
        auto& chain = m->chain;
        qvAmpPanel* panel = panelFor(m);
        const double factory = render(m);
        EXPECT_GT(factory, 0.0);
        turn(panel, "IDS_NORMAL", 12.0f);
        // Knob 12 converts to 11 * 11 / 12 = 10.08 and is held at 10, so the chain gets its full
        // factor of 1.
        EXPECT_EQ(10.0f, floatOf(m, qvHeronId::NormalVolume));
        EXPECT_NEAR(chain.normalFactor, 1.0f, 1e-6f);
        using Chain = qvHeronChain<float, 0>;
        EXPECT_NEAR(chain.filter[Chain::C3].frequency, 970.0f, 0.05f);
        turn(panel, "IDS_PRE", 12.0f);
        EXPECT_EQ(1.0f, chain.preRatio);
        turn(panel, "IDS_POST", 1.0f);
        EXPECT_NEAR(chain.postFactor, 0.09f, 1e-6f);
        turn(panel, "IDS_BASS", 1.0f);
        EXPECT_EQ(0.0f, chain.tonestack.settings.bass.raw());
        turn(panel, "IDS_REVERB", 12.0f);
        EXPECT_NEAR(100.0f, floatOf(m, qvHeronId::ReverbAmount), 1e-4f);
        EXPECT_TRUE(chain.reverb.isActive());
        // Level 20: unity in the amplifier; the preamp's law sits 44 dB down.
        turn(panel, "IDS_OUTPUT_ADJUST", 20.0f);
        // Comparing with a std::string compares the text; two plain C strings would compare their
        // addresses.
        const bool preamp = m->getName() == std::string("pre_harlundHeron");
        EXPECT_EQ(preamp ? qelDbToGain(-24.0f) : 1.0f, chain.outputGain);
        const double clean = render(m);
        // Louder at unity output and full volume; the reverb is in the sound.
        EXPECT_GT(clean, factory * 10.0);
        click(panel, "IDS_GAIN_CHANNEL");
        EXPECT_FALSE(boolOf(m, qvHeronId::Clean));
        EXPECT_FALSE(chain.cleanActive);
        EXPECT_EQ(0.0425f, chain.reverbSend);
        click(panel, "IDS_BOOST");
        EXPECT_EQ(boolOf(m, qvHeronId::Boost), chain.tonestack.boostSwitch);
        const double lead = render(m);
        // The energies are squares of the amplitude, so this figure is twice the change in level:
        // 1 here stands for about half a decibel, in either direction.
        EXPECT_GT(std::abs(8.656 * std::log(lead / clean)), 1.0) << "the channel switch changes the sound";
        // A program reflected moves the knobs.
        m->paramToCore(qvHeronId::Treble, 10.0f);
        panel->reflectPresetOnGUI(true);
        EXPECT_NEAR(11.9091f, shown(panel, "IDS_TREBLE"), 1e-3f);
        panel->Destroy();
        pump();
    };
    // Uses appendReal because module() would return a double for the Heron names, and these casts
    // need the engine's own modules.
    drive(static_cast<amp_harlundHeron<float, 0>*>(engine->appendReal("amp_harlundHeron")));
    drive(static_cast<pre_harlundHeron<float, 0>*>(engine->appendReal("pre_harlundHeron")));
    {
        SCOPED_TRACE("power_harlundHeron");
        auto* m = static_cast<power_harlundHeron<float, 0>*>(engine->appendReal("power_harlundHeron"));
        m->prepare();
        qvAmpPanel* panel = panelFor(m);
        const double before = render(m);
        turn(panel, "IDS_OUTPUT_ADJUST", 20.0f);
        EXPECT_EQ(20.0f, floatOf(m, qvHeronId::OutputLevel));
        EXPECT_EQ(1.0f, m->chain.outputGain);
        // Energy doubles the exponent of the level law. Going from level 0 to 20 multiplies the
        // amplitude by exp(20 / 8.656) and the energy by exp(40 / 8.656), hence 2 * 20.
        EXPECT_NEAR(8.656 * std::log(render(m) / before), 2.0 * 20.0, 0.5) << "20 dB more on the level law";
        EXPECT_FALSE(m->chain.reverb.exists());
        panel->Destroy();
        pump();
    }
    g_sharedDirectory = savedShared;
}

TEST_F(AmpPanels, DebugButtonSends260WithoutTheHostOnEveryPanel)
{
    for (int k = 0; k < kQvAmpPanelCount; ++k) {
        SCOPED_TRACE(kExpected[k].module);
        Zed_miscCoreAccess* core = module(kExpected[k].module);
        qvAmpPanel* panel = panelFor(core);
        engine->hostCalls.clear();
        // Overwrites whatever set-up left here, so the 260 below must come from this click.
        panel->m_nLastParamId = -1;
        wxCommandEvent event(wxEVT_BUTTON, XRCID("IDS_DEBUG_TOGGLE"));
        panel->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(260, panel->m_nLastParamId);
        EXPECT_TRUE(engine->hostCalls.empty());
        // The doubles record writes even for ids they do not own, which makes the unowned 260
        // visible. For the engine's own modules the panel's last id and the empty host list have
        // to suffice.
        if (auto* d = dynamic_cast<ModuleDouble*>(core)) {
            ASSERT_FALSE(d->attempted.empty());
            EXPECT_EQ(260, d->attempted.back().first);
            EXPECT_TRUE(d->attempted.back().second);
        }
        panel->Destroy();
        pump();
    }
}

TEST_F(AmpPanels, ARefreshWritesNothingAndAnotherThreadOnlyPosts)
{
    for (int k = 0; k < kQvAmpPanelCount; ++k) {
        SCOPED_TRACE(kExpected[k].module);
        Zed_miscCoreAccess* core = module(kExpected[k].module);
        qvAmpPanel* panel = panelFor(core);
        std::vector<int> clicks;
        // Notes each button's click count in the order of the panel's children. The loop after the
        // refresh walks the same order, so the numbers pair up as long as the refresh neither adds
        // nor removes children.
        for (wxWindow* child : panel->GetChildren())
            if (auto* b = dynamic_cast<qelPushButton*>(child)) clicks.push_back(b->clicksPosted);
        auto* d = dynamic_cast<ModuleDouble*>(core);
        const size_t writes = d ? d->attempted.size() : 0;
        engine->hostCalls.clear();
        // A refresh that set its buttons by clicking them would send the program's values back to
        // the module and the host. Unchanged click counts and write lists show that this does not
        // happen.
        panel->reflectPresetOnGUI(true);
        panel->OnEnableDisableControls();
        pump();
        EXPECT_TRUE(engine->hostCalls.empty());
        if (d) {
            EXPECT_EQ(writes, d->attempted.size());
        }
        size_t i = 0;
        for (wxWindow* child : panel->GetChildren()) {
            if (auto* b = dynamic_cast<qelPushButton*>(child)) {
                EXPECT_EQ(clicks[i++], b->clicksPosted);
            }
        }
        panel->Destroy();
        pump();
    }
}

TEST_F(AmpPanels, HostAutomationOnAnotherThreadOnlyPostsTheRefresh)
{
    Zed_miscCoreAccess* basalt = module("amp_harlundBasalt");
    qvAmpPanel* panel = panelFor(basalt);
    static_cast<qelcModuleCore<float, 0>*>(engine->getModules().back())->setPanel(panel);
    const float before = shown(panel, "IDS_PRESENCE");
    int count = 0;
    const int* ids = qvAutomatableIds(count);
    int hostIndex = -1;
    // The engine's automation call takes a position in the list of automatable ids, not the id, so
    // the position of 247 is looked up first.
    for (int h = 0; h < count; ++h)
        if (ids[h] == 247) hostIndex = h;
    ASSERT_GE(hostIndex, 0);
    // The new value is chosen to differ from the one shown, 2 if the knob is at 9 and otherwise 9;
    // with an equal value the last check could not tell a refresh from none.
    std::thread host([&] { engine->setPluginAutomationFloat(hostIndex, before == 9.0f ? 2.0f : 9.0f); });
    host.join();
    // The other thread has finished but the event loop has not run yet, so the knob must still
    // show the old value. The pump that follows is what delivers the refresh.
    EXPECT_EQ(before, shown(panel, "IDS_PRESENCE")) << "nothing happens off the GUI thread";
    pump();
    EXPECT_EQ(floatOf(basalt, qvBasaltId::Presence), shown(panel, "IDS_PRESENCE"));
    EXPECT_NE(before, shown(panel, "IDS_PRESENCE"));
}

TEST_F(AmpPanels, AMissingControlOrPanelIsSkippedWithOneWarning)
{
    qvengine::LogLines log;
    // A skin panel without two of its controls and a panel with no skin panel at all.
    static const qvAmpPanelRow rows[] = {
        qvRowBuilder("IDS_TREBLE", qvAmpControl::Knob, 246).enable(qvAmpEnable::Module),
        qvRowBuilder("IDS_NOT_IN_SKIN", qvAmpControl::Switch, 180)
            .refreshAfter(true)
            .enable(qvAmpEnable::ModuleAndOn)
            .stateId(180),
        qvRowBuilder("IDS_BASS", qvAmpControl::Lamp, -1)
            .notifyHost(false)
            .enable(qvAmpEnable::Module)
            .stateId(180)
            .whenOn("a.png")
            .whenOff("b.png"),
    };
    // Works on a copy, so the shared table stays as it is for other tests. The count has to match
    // the rows array above, since the panel has just a pointer and this number to go by.
    qvAmpPanelSpec spec = qvAmpPanelSpecAt(0);
    spec.rows = rows;
    spec.rowCount = 3;
    Zed_miscCoreAccess* basalt = module("amp_harlundBasalt");
    auto* panel = new qvAmpPanel(spec, editor, basalt, engine.get(), wxPoint(0, 0));
    panel->setUpPanel();
    pump();
    EXPECT_EQ(1, log.count("IDS_NOT_IN_SKIN"));
    EXPECT_EQ(1, log.count("IDS_BASS")) << "a knob where a lamp is wanted counts as missing";
    EXPECT_EQ(nullptr, panel->controlOf("IDS_BASS"));
    // A click for a control that was never created, then a refresh and an enabling pass: none of
    // them may fail or add a second warning, and the one remaining knob must still work.
    click(panel, "IDS_NOT_IN_SKIN");
    panel->reflectPresetOnGUI(true);
    panel->OnEnableDisableControls();
    turn(panel, "IDS_TREBLE", 4.0f);
    EXPECT_EQ(4.0f, floatOf(basalt, qvBasaltId::TrebleAlias));
    EXPECT_EQ(1, log.count("IDS_NOT_IN_SKIN")) << "warned once";

    spec.resource = "IDS_NO_SUCH_PANEL";
    auto* bare = new qvAmpPanel(spec, editor, basalt, engine.get(), wxPoint(0, 200));
    bare->setUpPanel();
    pump();
    bare->reflectPresetOnGUI(true);
    bare->OnEnableDisableControls();
    EXPECT_EQ(1, log.count("IDS_NO_SUCH_PANEL"));
    // Without a skin panel there is no background to take the size from, so the panel falls back
    // to 750 by 192 and still fills a place in the rack.
    EXPECT_EQ(wxSize(750, 192), bare->GetSize());
}

TEST_F(AmpPanels, ScreenshotsOfEveryFaceAndOfARackOfThreeAmplifiers)
{
    frame->SetClientSize(766, 700);
    editor->SetSize(0, 0, 766, 700);
    for (int k = 0; k < kQvAmpPanelCount; ++k) {
        Zed_miscCoreAccess* core = module(kExpected[k].module);
        qvAmpPanel* panel = panelFor(core);
        const wxImage face = picture(panel);
        ASSERT_TRUE(face.IsOk());
        EXPECT_EQ(panel->GetSize(), face.GetSize());
        save(face, std::string("amp_face_") + kExpected[k].module + ".png");
        panel->Destroy();
        pump();
    }

    // A rack: the Basalt in its lead channel, the Basalt Plus in rhythm, the
    // Cobalt in ultra, each with distinct stored knob values.
    Zed_miscCoreAccess* basalt = module("amp_harlundBasalt");
    Zed_miscCoreAccess* plus = module("amp_harlundDiruzeruvu");
    Zed_miscCoreAccess* cobalt = module("amp_harlundCobalt");
    basalt->paramToCore(qvBasaltId::RhythmChannel, false);
    const int basaltIds[] = {106, 23, 107, 250, 244, 245, 246, 261, 247};
    // The ids get 1 to 9 in list order, so 106 holds 1 and 247 holds 9. With all values different,
    // a knob bound to the wrong id would show the wrong number below.
    for (int i = 0; i < 9; ++i) basalt->paramToCore(basaltIds[i], static_cast<float>(i + 1));
    basalt->paramToCore(qvBasaltId::OutputLevelAlias, 16.0f);
    plus->paramToCore(qvBasaltId::RhythmChannel, true);
    plus->paramToCore(qvBasaltId::LeadGain, 10.0f);
    plus->paramToCore(qvBasaltId::LeadPostGain, 0.0f);
    cobalt->paramToCore(qvCobaltId::Ultra, true);
    cobalt->paramToCore(qvCobaltId::Gain, 9.0f);
    cobalt->paramToCore(qvCobaltId::Volume, 1.0f);
    // The panels are built after the writes, so they take the values up during set-up and need no
    // separate refresh.
    qvAmpPanel* faces[] = {panelFor(basalt, 0), panelFor(plus, 192), panelFor(cobalt, 384)};
    int y = 0;
    for (qvAmpPanel* panel : faces) {
        panel->Move(0, y);
        y += panel->GetSize().y;
    }
    EXPECT_EQ(1.0f, shown(faces[0], "IDS_LEAD_GAIN"));
    EXPECT_EQ(9.0f, shown(faces[0], "IDS_PRESENCE"));
    EXPECT_EQ(10.0f, shown(faces[1], "IDS_PRE"));
    EXPECT_EQ(9.0f, shown(faces[2], "IDS_FIRST_GAIN"));
    qelBitmap composed(750, y);
    // Each panel is drawn into the shared picture at its own vertical position, so the moves above
    // decide where it appears.
    for (qvAmpPanel* panel : faces) ASSERT_TRUE(qelComposeWindowImage(panel, composed, 0, panel->GetPosition().y));
    const wxImage rack = composed.cloneToImage();
    save(rack, "amp_rack.png");
    // The lit lead lamp of the Basalt is red, its rhythm lamp dark.
    const wxPoint lead = find<qelStaticBitmap>(faces[0], "IDS_LED_LEAD")->GetPosition() + wxPoint(8, 8);
    const wxPoint rhythm = find<qelStaticBitmap>(faces[0], "IDS_LED_RYTHM")->GetPosition() + wxPoint(8, 8);
    EXPECT_GT(rack.GetRed(lead.x, lead.y), 200);
    EXPECT_LT(rack.GetGreen(rhythm.x, rhythm.y), 120);
}

}  // namespace

namespace {

// The product's own editor with its chain header and rack, on a shared folder
// holding the factory content, as the deliverables show it.
TEST(AmpPanelsInTheEditor, ARackWithBasaltBasaltPlusAndCobalt)
{
    // The folders are set up first because the copy below writes into the shared folder.
    qvengine::setUpFolders();
    qelCopyFactoryContent(QUOVANE_SHARE_DIR, g_sharedDirectory);
    setAutomationFeatureAvailable(true);
    ASSERT_TRUE(loadSkin());
    // Written before the engine and the editor exist, so that both start with these options. The
    // test empties them again at the end to keep them out of later tests.
    qvengine::writeOptions("unit_height = 12\nauto select cabs = false\n");
    auto* frame = new wxFrame(nullptr, wxID_ANY, "rack", wxDefaultPosition, wxSize(800, 860));
    frame->Show();
    {
        // The wrapper is declared before the engine that uses it, so it is destroyed after it. The
        // block ends both before the frame is destroyed.
        qvengine::RecordingWrapper wrapper("VST");
        PanelEngine engine(&wrapper);
        engine.postCtor(-1, -1);
        engine.setNullPreset();
        for (const char* name : {"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundCobalt"})
            engine.insertModuleLast(engine.findFirstFromStock(name));
        ASSERT_EQ(3u, engine.getModules().size());
        Zed_miscCoreAccess* basalt = engine.getModules()[0];
        Zed_miscCoreAccess* plus = engine.getModules()[1];
        Zed_miscCoreAccess* cobalt = engine.getModules()[2];
        // The values are set before the editor is created, so the rack's panels have to pick them
        // up while they are being built.
        basalt->paramToCore(qvBasaltId::RhythmChannel, false);
        basalt->paramToCore(qvBasaltId::LeadGain, 2.0f);
        basalt->paramToCore(qvBasaltId::Presence, 9.0f);
        plus->paramToCore(qvBasaltId::RhythmChannel, true);
        plus->paramToCore(qvBasaltId::LeadGain, 10.0f);
        cobalt->paramToCore(qvCobaltId::Ultra, true);
        cobalt->paramToCore(qvCobaltId::Gain, 8.0f);

        qelGenericGUI* editor = qelEditorOf(engine.createGUI(frame));
        ASSERT_NE(nullptr, editor);
        pump();
        std::vector<qvAmpPanel*> faces;
        // The cast skips slots that hold another kind of panel, so the count below is of amplifier
        // panels alone.
        for (qelModulePanel* slot : editor->rackSlots())
            if (auto* face = dynamic_cast<qvAmpPanel*>(slot)) faces.push_back(face);
        ASSERT_EQ(3u, faces.size()) << "the rack shows the three amplifier panels";
        EXPECT_STREQ("amp_harlundBasalt", faces[0]->getSpec().module);
        EXPECT_STREQ("amp_harlundCobalt", faces[2]->getSpec().module);
        const auto value = [](qvAmpPanel* face, const char* id) {
            return dynamic_cast<qelControl*>(face->FindWindow(XRCID(id)))->value;
        };
        EXPECT_EQ(2.0f, value(faces[0], "IDS_LEAD_GAIN"));
        EXPECT_EQ(9.0f, value(faces[0], "IDS_PRESENCE"));
        EXPECT_EQ(10.0f, value(faces[1], "IDS_PRE"));
        EXPECT_EQ(8.0f, value(faces[2], "IDS_FIRST_GAIN"));

        const std::unique_ptr<qelBitmap> rack = qelComposeRackImage(editor);
        ASSERT_TRUE(rack && rack->Ok());
        save(rack->cloneToImage(), "amp_rack_editor.png");
        // The editor goes while its engine is still alive; the engine is destroyed when this block
        // ends.
        editor->Destroy();
        pump();
    }
    frame->Destroy();
    pump();
    qvengine::writeOptions("");
}

}  // namespace
