// The effect panels on the generated skin, bound to a recording module in the
// real engine with a recorder on the automation path.
#include "qvPanelTestSupport.h"

#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelKnob/qelKnob.h"
#include "product/QvKxParameterTable.h"
#include "product/qvFxPanels.h"

#include <wx/frame.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace qvpanels;

namespace {

// One write the module received: id, value type ('f', 'i', 'b') and value.
struct Write {
    int id;
    char type;
    float value;
    bool operator==(const Write& o) const { return id == o.id && type == o.type && value == o.value; }
};

std::ostream& operator<<(std::ostream& out, const Write& w)
{
    return out << "(" << w.id << ", " << w.type << ", " << w.value << ")";
}

// A module that logs every write with its type and answers reads from maps;
// an id in neither map is not answered.
class RecordingModule : public qelcModuleCore<float, 0> {
public:
    RecordingModule(qelcGenericNative<float, 0>* engine, std::string name)
        : qelcModuleCore<float, 0>(engine), name(std::move(name))
    {
    }
    const char* getName() override { return name.c_str(); }
    int getCategory() override { return 5; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return 4; }
    char* OnGetPreset() override { return new char[4](); }
    bool OnParamToCore(int, float, int, bool) override { return true; }
    bool OnParamFromCore(int, float&, int&, bool&) override { return false; }

    bool paramToCore(int id, float v) override { return log(id, 'f', v); }
    bool paramToCore(int id, int v) override { return log(id, 'i', static_cast<float>(v)); }
    bool paramToCore(int id, bool v) override { return log(id, 'b', v ? 1.0f : 0.0f); }
    bool paramFromCore(int id, float& v) override
    {
        reads.push_back(id);
        const auto it = floats.find(id);
        if (it == floats.end()) return false;
        v = it->second;
        return true;
    }
    bool paramFromCore(int id, bool& v) override
    {
        reads.push_back(id);
        const auto it = bools.find(id);
        if (it == bools.end()) return false;
        v = it->second;
        return true;
    }

    std::string name;
    std::vector<Write> writes;
    std::vector<int> reads;
    std::map<int, float> floats;
    std::map<int, bool> bools;

private:
    bool log(int id, char type, float v)
    {
        writes.push_back({id, type, v});
        return true;
    }
};

// The panels' tables as their specification gives them.
enum class Kind { Knob, Radio };
struct Row {
    const char* id;
    Kind kind;
    int param;
    bool radioValue;
};
struct Transcribed {
    const char* module;
    const char* resource;
    const char* background;
    std::vector<Row> rows;
};

const std::vector<Transcribed>& transcription()
{
    static const std::vector<Transcribed> panels = {
        {"chorus", "IDS_CHORUS_GUI", "chorus_background.jpg",
         {{"IDS_DELAY", Kind::Knob, 140, false},
          {"IDS_MIX", Kind::Knob, 141, false},
          {"IDS_FEEDBACK", Kind::Knob, 142, false},
          {"IDS_SPEED", Kind::Knob, 143, false},
          {"IDS_DEPTH", Kind::Knob, 144, false},
          {"IDS_WIDTH", Kind::Knob, 145, false},
          {"IDS_COLORING", Kind::Knob, 146, false}}},
        {"flanger", "IDS_FLANGER_GUI", "flanger_background.jpg",
         {{"IDS_DELAY", Kind::Knob, 140, false},
          {"IDS_FEEDBACK", Kind::Knob, 142, false},
          {"IDS_SPEED", Kind::Knob, 143, false},
          {"IDS_DEPTH", Kind::Knob, 144, false},
          {"IDS_MIX", Kind::Knob, 141, false},
          {"IDS_MIX2", Kind::Knob, 203, false},
          {"IDS_OUTPUT", Kind::Knob, 113, false}}},
        {"fx_03", "IDS_FX_03_GUI", "fx_03_background.jpg",
         {{"IDS_FROM_FREQ", Kind::Knob, 29, false},
          {"IDS_TO_FREQ", Kind::Knob, 30, false},
          {"IDS_RATE", Kind::Knob, 31, false},
          {"IDS_FEEDBACK", Kind::Knob, 142, false},
          {"IDS_DEPTH", Kind::Knob, 144, false},
          {"IDS_COLORING_AMOUNT", Kind::Knob, 163, false},
          {"IDS_STEREO", Kind::Knob, 145, false},
          {"IDS_SINE", Kind::Radio, 185, true},
          {"IDS_RAMP", Kind::Radio, 185, false}}},
        {"fx_volume", "IDS_FX_VOLUME_GUI", "fx_volume_background.jpg",
         {{"IDS_DEPTH1", Kind::Knob, 144, false},
          {"IDS_COLORING_AMOUNT1", Kind::Knob, 163, false},
          {"IDS_DEPTH2", Kind::Knob, 165, false},
          {"IDS_COLORING_AMOUNT2", Kind::Knob, 164, false},
          {"IDS_ENHANCER_FREQ", Kind::Knob, 127, false},
          {"IDS_ENHANCER_DELAY", Kind::Knob, 128, false},
          {"IDS_MIX", Kind::Knob, 141, false},
          {"IDS_REVERB_LENGTH", Kind::Knob, 24, false},
          {"IDS_REVERB_AMOUNT", Kind::Knob, 162, false}}},
    };
    return panels;
}

const wxEventType kScrollTypes[] = {wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,       wxEVT_SCROLL_LINEUP,
                                    wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,       wxEVT_SCROLL_PAGEDOWN,
                                    wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};

class FxPanels : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        ASSERT_TRUE(loadSkin());
    }
    void SetUp() override
    {
        qvengine::setUpFolders();
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        setAutomationFeatureAvailable(true);
        frame = new wxFrame(nullptr, wxID_ANY, "effect panels", wxDefaultPosition, wxSize(780, 700));
        engine = std::make_unique<PanelEngine>(&wrapper);
        engine->LoadModuleCoreList();
        editor = new TestEditor(engine.get(), frame);
        editor->createPanel();
        frame->Show();
    }
    void TearDown() override
    {
        frame->Destroy();
        pump();
        engine.reset();
    }

    RecordingModule* module(const char* name) { return engine->append(new RecordingModule(engine.get(), name)); }

    // The panel the module's registered factory makes, set up as the rack does.
    qvAmpPanel* panelFor(RecordingModule* core, int y = 0)
    {
        const qelPanelFactory factory = qelFindPanelFactory(core->getName());
        EXPECT_NE(nullptr, factory) << core->getName();
        if (factory == nullptr) return nullptr;
        qelPanelHandle* handle = factory(editor, core, engine.get(), qelPanelPosition{0, y});
        auto* panel = dynamic_cast<qvAmpPanel*>(handle);
        EXPECT_NE(nullptr, panel) << core->getName();
        if (panel == nullptr) return nullptr;
        panel->setUpPanel();
        pump();
        return panel;
    }

    static void scroll(wxWindow* panel, const char* id, wxEventType type = wxEVT_SCROLL_THUMBTRACK)
    {
        wxScrollEvent event(type, XRCID(id));
        event.SetEventObject(panel->FindWindow(XRCID(id)));
        panel->GetEventHandler()->ProcessEvent(event);
    }
    static void click(wxWindow* panel, const char* id)
    {
        auto* button = wxDynamicCast(panel->FindWindow(XRCID(id)), qelPushButton);
        if (button != nullptr && button->sticky) {
            button->press(!button->isPressed(), true);
        } else {
            wxCommandEvent event(wxEVT_BUTTON, XRCID(id));
            panel->GetEventHandler()->ProcessEvent(event);
        }
        pump();
    }
    static qelControl* knob(wxWindow* panel, const char* id)
    {
        return wxDynamicCast(panel->FindWindow(XRCID(id)), qelControl);
    }
    static qelPushButton* button(wxWindow* panel, const char* id)
    {
        return wxDynamicCast(panel->FindWindow(XRCID(id)), qelPushButton);
    }

    qvengine::RecordingWrapper wrapper{"VST"};
    std::unique_ptr<PanelEngine> engine;
    wxFrame* frame = nullptr;
    TestEditor* editor = nullptr;
};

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
            core->writes.clear();
            engine->hostCalls.clear();
            const bool toHost = qvIsAutomatable(row.param);
            if (row.kind == Kind::Knob) {
                qelControl* control = knob(panel, row.id);
                ASSERT_NE(nullptr, control);
                ASSERT_NE(nullptr, panel->controlOf(row.id));
                control->setValue(control->minimum + (control->maximum - control->minimum) * 0.25f);
                const float v = control->getValue();
                for (wxEventType type : kScrollTypes) scroll(panel, row.id, type);
                ASSERT_EQ(9u, core->writes.size());
                for (const Write& w : core->writes) EXPECT_EQ((Write{row.param, 'f', v}), w);
                EXPECT_EQ(toHost ? 9u : 0u, engine->hostCalls.size());
            } else {
                ASSERT_NE(nullptr, button(panel, row.id));
                click(panel, row.id);
                ASSERT_EQ(1u, core->writes.size());
                EXPECT_EQ((Write{row.param, 'b', row.radioValue ? 1.0f : 0.0f}), core->writes[0]);
                EXPECT_TRUE(button(panel, row.id)->isPressed());
                EXPECT_EQ(toHost ? 1u : 0u, engine->hostCalls.size());
            }
        }
        panel->Destroy();
        pump();
    }
}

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

TEST_F(FxPanels, RefreshReadsInTableOrderWithSharedHolders)
{
    RecordingModule* core = module("fx_03");
    core->floats = {{29, 150.0f}, {30, 900.0f}, {31, 4.0f}, {142, 6.0f}, {163, -8.0f}, {145, 2.0f}};
    // 144 unanswered: it shows the value read before it (142).
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    core->reads.clear();
    core->writes.clear();
    panel->OnReflectPresetOnGUI();
    EXPECT_EQ((std::vector<int>{29, 30, 31, 142, 144, 163, 145, 185}), core->reads);
    EXPECT_TRUE(core->writes.empty());
    EXPECT_EQ(150.0f, knob(panel, "IDS_FROM_FREQ")->getValue());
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
    EXPECT_EQ((std::vector<Write>{{185, 'b', 1.0f}, {185, 'b', 0.0f}}), core->writes);
}

TEST_F(FxPanels, KnobRulesOfIntegerLockAndInversion)
{
    RecordingModule* core = module("chorus");
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    qelControl* control = knob(panel, "IDS_DELAY");
    ASSERT_NE(nullptr, control);
    const auto sent = [&](float stored) {
        control->value = stored;
        core->writes.clear();
        scroll(panel, "IDS_DELAY");
        return core->writes.empty() ? -99.0f : core->writes.back().value;
    };

    control->resetValueModel();
    control->integerLocked = true;
    control->setMin(0);
    control->setMax(3);
    EXPECT_EQ(3.0f, sent(4.0f)) << "top of the travel";
    EXPECT_EQ(0.0f, sent(0.0f));
    EXPECT_EQ(1.0f, sent(1.99f));

    control->resetValueModel();
    control->integerLocked = true;
    control->setMin(0.5f);
    control->setMax(3.7f);
    std::set<float> values;
    for (float c = 0.0f; c <= 1.0f; c += 0.01f) values.insert(sent(control->getValueFromCoeff(c)));
    EXPECT_EQ((std::set<float>{1.0f, 2.0f, 3.0f}), values);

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

TEST_F(FxPanels, BypassDisablesEveryControlButTheBypassButton)
{
    RecordingModule* core = module("fx_03");
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    core->enable(false);
    panel->OnEnableDisableControls();
    for (const char* id : {"IDS_FROM_FREQ", "IDS_STEREO", "IDS_SINE", "IDS_RAMP"})
        EXPECT_FALSE(panel->FindWindow(XRCID(id))->IsThisEnabled()) << id;
    EXPECT_TRUE(panel->FindWindow(XRCID("IDS_ENABLE_MODULE"))->IsThisEnabled());
    core->enable(true);
    panel->OnEnableDisableControls();
    EXPECT_TRUE(panel->FindWindow(XRCID("IDS_SINE"))->IsThisEnabled());
}

TEST_F(FxPanels, ContactSheetOfTheEffectPanels)
{
    frame->SetClientSize(766, 700);
    editor->SetSize(0, 0, 766, 700);
    std::vector<qvAmpPanel*> faces;
    int y = 0;
    for (const Transcribed& t : transcription()) {
        RecordingModule* core = module(t.module);
        for (const Row& row : t.rows) core->floats[row.param] = 7.0f;
        qvAmpPanel* panel = panelFor(core, y);
        ASSERT_NE(nullptr, panel);
        panel->Move(0, y);
        y += panel->GetSize().y;
        faces.push_back(panel);
    }
    qelBitmap composed(750, y);
    for (qvAmpPanel* panel : faces) ASSERT_TRUE(qelComposeWindowImage(panel, composed, 0, panel->GetPosition().y));
    save(composed.cloneToImage(), "fx_panels_modulation.png");
}

}  // namespace
