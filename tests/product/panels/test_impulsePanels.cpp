// The convolver and convolution reverb panels: their impulse lists on
// temporary folders, the Load button through a stand-in dialog, the sends and
// the refresh against a recording module, and both panels on their real modules.
#include "qvPanelTestSupport.h"

#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelConvolver/qelFftConv.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelFileSelector/qelFileSelector.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "product/modules/cabinet/convolver.h"
#include "product/modules/delay/reverb_3.h"
#include "product/panels/fx/qvImpulseList.h"
#include "product/panels/fx/qvImpulsePanels.h"
#include "tests/support/qvTest.h"

#include <wx/filedlg.h>
#include <wx/filename.h>

#include <limits>
#include <string>
#include <vector>

using namespace qvpanels;

namespace {

// One write the module received: id, type ('f', 'b', 's') and value.
struct Write {
    int id;
    // An int write is logged with a fourth tag, 'i', its number converted to float. It goes into
    // none of the module's maps, so a later read does not see it.
    char type;
    float value;
    std::string text;
    bool operator==(const Write& o) const
    {
        // The float is compared exactly. That works because the expected value is either a literal
        // such as 0 or 1 or the very float read back from the knob.
        return id == o.id && type == o.type && value == o.value && text == o.text;
    }
};

// GoogleTest finds this operator by argument lookup and uses it to print a failed comparison, so
// it has to stay in the same namespace as Write.
std::ostream& operator<<(std::ostream& out, const Write& w)
{
    return out << "(" << w.id << ", " << w.type << ", " << w.value << ", \"" << w.text << "\")";
}

// Logs every write and answers reads from what it holds; unknown ids are not answered.
class RecordingModule : public qelcModuleCore<float, 0> {
public:
    // In the initializer, name(std::move(name)) moves the parameter into the member of the same
    // name. The base class receives the engine alone.
    RecordingModule(qelcGenericNative<float, 0>* engine, std::string name)
        : qelcModuleCore<float, 0>(engine), name(std::move(name))
    {
    }
    // The pointer looks into the name member and holds until that string changes or the module
    // goes. panelFor looks up the panel factory by this name, so the name passed in decides which
    // panel the recorder gets.
    const char* getName() override { return name.c_str(); }
    int getCategory() override { return 5; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return 4; }
    // Four zeroed bytes, the length OnGetPresetSize reports; the two have to change together.
    char* OnGetPreset() override { return new char[4](); }
    bool OnParamToCore(int, float, int, bool) override { return true; }
    bool OnParamFromCore(int, float&, int&, bool&) override { return false; }

    bool paramToCore(int id, float v) override { return log({id, 'f', v, ""}); }
    bool paramToCore(int id, int v) override { return log({id, 'i', static_cast<float>(v), ""}); }
    bool paramToCore(int id, bool v) override { return log({id, 'b', v ? 1.0f : 0.0f, ""}); }
    // The text is kept as UTF-8, so a test can compare it with a plain std::string path.
    bool paramToCore(int id, const wxString& v) override { return log({id, 's', 0.0f, v.utf8_string()}); }
    bool paramFromCore(int id, float& v) override { return answer(id, floats, v); }
    bool paramFromCore(int id, bool& v) override { return answer(id, bools, v); }
    bool paramFromCore(int id, wxString& v) override { return answer(id, texts, v); }

    std::string name;
    std::vector<Write> writes;
    // The ids asked for, in the order of asking, including those that got no answer. The tests of
    // the refresh order compare this whole vector.
    std::vector<int> reads;
    // The values are kept apart by type: a float written under an id does not answer a bool read
    // of the same id. Tests fill these maps directly to set what a panel will find.
    std::map<int, float> floats;
    std::map<int, bool> bools;
    std::map<int, wxString> texts;

private:
    // Besides logging, mirrors the value into the map of its type, so a later refresh reads back
    // what the panel sent. After Load writes {116, 's', path}, for instance, texts[116] holds that
    // path and OnReflectPresetOnGUI gets it.
    bool log(const Write& w)
    {
        writes.push_back(w);
        if (w.type == 'b') bools[w.id] = w.value != 0.0f;
        if (w.type == 'f') floats[w.id] = w.value;
        if (w.type == 's') texts[w.id] = wxString::FromUTF8(w.text.c_str());
        return true;
    }
    template <typename Map, typename V>
    bool answer(int id, const Map& map, V& v)
    {
        // Recorded before the lookup, so a read that fails still counts in the order.
        reads.push_back(id);
        const auto it = map.find(id);
        // The caller's variable keeps its old value when the id is unknown.
        if (it == map.end()) return false;
        v = it->second;
        return true;
    }
};

// The engine of the panel tests, counting fade restarts.
class FadeEngine : public PanelEngine {
public:
    using PanelEngine::PanelEngine;
    // Writes the two flags out as words, so fast = false with fromZero = true becomes "skip slow
    // from zero". The call is then passed on, which keeps the skip count of PanelEngine real for
    // the test that checks it returns to 0.
    void doSkipProcessing(bool fast, bool fromZero) override
    {
        calls.push_back(std::string("skip ") + (fast ? "fast " : "slow ") + (fromZero ? "from zero" : "held"));
        PanelEngine::doSkipProcessing(fast, fromZero);
    }
    void dontSkipProcessing() override
    {
        calls.push_back("resume");
        PanelEngine::dontSkipProcessing();
    }
    std::vector<std::string> calls;
};

// The Load dialog's stand-in: records what the dialog was opened with and
// answers with the next path (an empty one cancels).
struct DialogScript {
    // Used from the front, one for each dialog opened. Both an empty string and an empty vector
    // cancel the dialog.
    std::vector<wxString> answers;
    std::vector<wxString> folders;
    std::vector<wxString> messages;
    std::vector<wxString> wildcards;
};
// scriptedDialog is a plain function with no object of its own, so it reaches the running test's
// script through this pointer. SetUp points it at the fixture's member and TearDown clears it.
DialogScript* g_script = nullptr;

// Stands where the modal dialog would be shown. It notes the folder, message and wildcard before
// it looks for an answer, so a cancelled dialog is counted in the script too.
bool scriptedDialog(wxFileDialog& dialog, wxString& path)
{
    g_script->folders.push_back(dialog.GetDirectory());
    g_script->messages.push_back(dialog.GetMessage());
    g_script->wildcards.push_back(dialog.GetWildcard());
    // With no answers left the path is not touched; with an empty answer it is overwritten by the
    // empty string. Both return false.
    if (g_script->answers.empty()) return false;
    path = g_script->answers.front();
    g_script->answers.erase(g_script->answers.begin());
    return !path.empty();
}

// Makes a one-byte file, creating the folders above it as needed. That is enough for the list
// tests, whose recording modules log a name without opening the file. ASSERT_TRUE returns from
// this helper alone, not from the test that called it.
void touch(const std::string& path)
{
    wxFileName::Mkdir(wxFileName(path).GetPath(), 0700, wxPATH_MKDIR_FULL);
    ASSERT_TRUE(qvtest::writeFile(path, {0}));
}

// A short stereo impulse the real modules load.
void writeImpulse(const std::string& path)
{
    wxFileName::Mkdir(wxFileName(path).GetPath(), 0700, wxPATH_MKDIR_FULL);
    // 64 frames of two interleaved channels, 128 floats in all. Samples 0 and 1 are the left and
    // right values of the first frame, so the impulse is a single unit click on both sides.
    std::vector<float> samples(2 * 64, 0.0f);
    samples[0] = samples[1] = 1.0f;
    ASSERT_TRUE(qelWriteFloatWave(path, samples.data(), 64, 2, 44100));
}

std::vector<std::string> captions(qelDropDown& list)
{
    std::vector<std::string> out;
    for (const auto& e : list.entries) out.push_back(e.text.utf8_string());
    return out;
}
std::vector<std::string> paths(qelDropDown& list)
{
    std::vector<std::string> out;
    for (const auto& e : list.entries) out.push_back(e.path.utf8_string());
    return out;
}

// The nine scroll events of wxWidgets. The controls test sends each in turn and expects nine
// writes, so a change of this list must be matched by the 9 and 9u there.
const wxEventType kScrollTypes[] = {wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,       wxEVT_SCROLL_LINEUP,
                                    wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,       wxEVT_SCROLL_PAGEDOWN,
                                    wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};

class ImpulsePanels : public PanelTest {
protected:
    ImpulsePanels() : PanelTest("impulse panels") {}

    // Builds the frame, engine and editor here rather than through the base class's SetUp, because
    // the engine has to be a FadeEngine. The globals redirected here are put back in TearDown.
    void SetUp() override
    {
        qvengine::setUpFolders();
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        // The lists are read from below the shared folder. Pointing it at the temporary one makes
        // a test see just the files it created itself.
        savedShared = g_sharedDirectory;
        g_sharedDirectory = shared.path();
        setAutomationFeatureAvailable(true);
        frame = new wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(780, 700));
        auto fading = std::make_unique<FadeEngine>(&wrapper);
        // Taken before the move, since fading is empty afterwards. The engine owns the object, so
        // fades is valid as long as the engine lives.
        fades = fading.get();
        engine = std::move(fading);
        engine->LoadModuleCoreList();
        editor = new TestEditor(engine.get(), frame);
        editor->createPanel();
        frame->Show();
        g_script = &script;
        qvSetImpulseDialogRunner(&scriptedDialog);
        // These folders are static and outlast a panel, so one left by an earlier test would
        // change where the first dialog opens. Empty means no file has been loaded yet, and the
        // dialog then starts in the impulses folder.
        convolver_gui::g_importIrDirectory.clear();
        reverb_3_gui::g_importIrDirectory.clear();
        qvtest::clearMessages();
    }
    void TearDown() override
    {
        PanelTest::TearDown();
        // The runner is removed before the script pointer is cleared, because scriptedDialog
        // dereferences that pointer without a check.
        qvSetImpulseDialogRunner(nullptr);
        g_script = nullptr;
        g_sharedDirectory = savedShared;
    }

    RecordingModule* module(const char* name) { return engine->append(new RecordingModule(engine.get(), name)); }

    // A real module at the end of the chain and its panel, the panel's list filled.
    struct RealFace {
        qelcModuleCore<float, 0>* core = nullptr;
        qvAmpPanel* panel = nullptr;
        qelDropDown* files = nullptr;
    };
    // The function returns a value, so it cannot use the ASSERT macros. It reports with EXPECT and
    // leaves the remaining members null. Since files is set last, a caller that asserts files is
    // not null has checked the core and the panel as well.
    RealFace realFace(const char* name)
    {
        RealFace face;
        face.core = engine->appendReal(name);
        EXPECT_NE(nullptr, face.core) << name;
        if (face.core == nullptr) return face;
        face.panel = panelFor(face.core);
        if (face.panel != nullptr) face.files = list(face.panel);
        EXPECT_NE(nullptr, face.files) << name;
        return face;
    }

    // Finds the factory by the module's name, creates the panel at the editor's origin and runs
    // setUpPanel, which already reads the module. Values a test wants shown at first must
    // therefore be in the module before this call. Returns null after a reported failure.
    qvAmpPanel* panelFor(qelcModuleCore<float, 0>* core)
    {
        const qelPanelFactory factory = qelFindPanelFactory(core->getName());
        EXPECT_NE(nullptr, factory) << core->getName();
        if (factory == nullptr) return nullptr;
        auto* panel = dynamic_cast<qvAmpPanel*>(factory(editor, core, engine.get(), qelPanelPosition{0, 0}));
        EXPECT_NE(nullptr, panel) << core->getName();
        if (panel == nullptr) return nullptr;
        panel->setUpPanel();
        pump();
        return panel;
    }
    // Gives null both when the panel has no such child and when the child is of another class.
    static qelDropDown* list(wxWindow* panel)
    {
        return dynamic_cast<qelDropDown*>(panel->FindWindow(XRCID("IDS_DROPDOWN_FILES")));
    }
    // A sticky button is toggled through press, since its state is part of what is sent: two
    // clicks give pressed, then released. Other buttons, such as Load, get a made-up button event
    // sent to the panel.
    static void click(wxWindow* panel, const char* id)
    {
        auto* button = dynamic_cast<qelPushButton*>(panel->FindWindow(XRCID(id)));
        if (button != nullptr && button->sticky) {
            button->press(!button->isPressed(), true);
        } else {
            wxCommandEvent event(wxEVT_BUTTON, XRCID(id));
            panel->GetEventHandler()->ProcessEvent(event);
        }
        pump();
    }
    static void choose(wxWindow* panel, int entry)
    {
        // The event made below carries no entry number, so the selection has to be moved first for
        // the panel's handler to find the chosen entry in the list.
        list(panel)->SelectByIndex(entry);
        wxCommandEvent event(wxEVT_COMBOBOX, XRCID("IDS_DROPDOWN_FILES"));
        panel->GetEventHandler()->ProcessEvent(event);
    }
    // The event carries no position. The value the panel sends comes from the knob, so a test that
    // cares about it sets the knob beforehand.
    static void scroll(wxWindow* panel, const char* id, wxEventType type = wxEVT_SCROLL_THUMBTRACK)
    {
        wxScrollEvent event(type, XRCID(id));
        panel->GetEventHandler()->ProcessEvent(event);
    }
    std::string impulses() const { return shared.path() + "/impulses"; }
    std::string reverbs() const { return shared.path() + "/reverbs"; }

    qvtest::TempDir shared;
    std::string savedShared;
    FadeEngine* fades = nullptr;
    DialogScript script;
};

// The two panels' controls written out by hand: id, class, parameter, host
// told, and whether the parameter table gives the id a host automation index
// (ids without one go to the module only).
struct Row {
    const char* id;
    const char* cls;
    // -1 marks a control with no parameter of its own. The Load button and the list have it, and
    // the loop then checks their presence, class and place but sends nothing.
    int param;
    bool notify;
    // The host is expected to hear of a change when both this and notify are true. Of the rows
    // below that holds for IDS_WET_MIX; the convolver's knobs have notify set but no index, so no
    // host call is expected from them.
    bool hostIndex = false;
};

// Compares the hand-written rows with the panel's own table, then moves each knob and switch and
// checks the exact writes and host calls that follow.
TEST_F(ImpulsePanels, ControlsAndSendsFollowTheTables)
{
    struct Panel {
        const char* module;
        const char* resource;
        const char* background;
        std::vector<Row> rows;
    };
    const Panel panels[] = {
        {"convolver", "IDS_CONVOLVER_GUI", "convolver_background.jpg",
         {{"IDS_FORCE_DOWNSAMPLING", "qelPushButton", 117, false},
          {"IDS_HIRES", "qelPushButton", 119, false},
          {"IDS_LOAD", "qelPushButton", -1, false},
          {"IDS_DROPDOWN_FILES", "qelDropDown", -1, false},
          {"IDS_BASS", "qelControl", 150, true},
          {"IDS_TREBLE", "qelControl", 152, true},
          {"IDS_TYPE_A", "qelControl", 173, true},
          {"IDS_TYPE_B", "qelControl", 174, true}}},
        {"reverb_3", "IDS_REVERB_3_GUI", "reverb_3_background.jpg",
         {{"IDS_LOAD", "qelPushButton", -1, false},
          {"IDS_DROPDOWN_FILES", "qelDropDown", -1, false},
          {"IDS_WET_MIX", "qelControl", 162, true, true}}},
    };
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.module);
        RecordingModule* core = module(p.module);
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        EXPECT_EQ(p.resource, std::string(panel->getSpec().resource));
        EXPECT_EQ(p.background, panel->OnGetBackgroundBitmap());
        EXPECT_EQ(63, panel->getButtonsMask());
        // An assertion, not an expectation: the loop below indexes the panel's rows with the same
        // counter and would run past their end if the panel had fewer.
        ASSERT_EQ(static_cast<int>(p.rows.size()), panel->getSpec().rowCount);
        for (size_t i = 0; i < p.rows.size(); ++i) {
            const Row& r = p.rows[i];
            SCOPED_TRACE(r.id);
            EXPECT_EQ(r.id, std::string(panel->getSpec().rows[i].xrcId)) << "the order of the lookups";
            wxWindow* w = panel->FindWindow(XRCID(r.id));
            ASSERT_NE(nullptr, w);
            EXPECT_TRUE(w->IsKindOf(wxClassInfo::FindClass(r.cls))) << r.cls;
            EXPECT_EQ(w, panel->rowWindow(static_cast<int>(i)));
            // Setting up the panel and the rows before this one may have left entries in both
            // logs.
            core->writes.clear();
            engine->hostCalls.clear();
            if (std::string(r.cls) == "qelControl") {
                auto* knob = static_cast<qelControl*>(w);
                // A quarter of the way up, so that the value is neither end of the range: a knob
                // from 0 to 100 is put at 25. It is read back afterwards, so that any rounding by
                // the control is part of the expected value.
                knob->setValue(knob->minimum + 0.25f * (knob->maximum - knob->minimum));
                const float v = knob->getValue();
                for (wxEventType type : kScrollTypes) scroll(panel, r.id, type);
                // Nine equal writes prove that each kind of scroll event sends, and that a value
                // which did not change is sent again and not dropped.
                EXPECT_EQ(std::vector<Write>(9, Write{r.param, 'f', v, ""}), core->writes);
                EXPECT_EQ(r.notify && r.hostIndex ? 9u : 0u, engine->hostCalls.size());
            } else if (r.param >= 0) {
                // Reached by the two switches with parameters 117 and 119. The recorder had no
                // value for them, so they start released: the first click must send 1 and the
                // second 0.
                for (bool pressed : {true, false}) {
                    click(panel, r.id);
                    EXPECT_EQ((Write{r.param, 'b', pressed ? 1.0f : 0.0f, ""}), core->writes.back());
                }
                EXPECT_EQ(2u, core->writes.size()) << "no refresh and nothing else";
                EXPECT_TRUE(engine->hostCalls.empty());
            }
        }
        panel->Destroy();
        pump();
    }
}

// The five files cover one case each: an encoded file, a plain one in a subfolder, a doubled
// extension, a second file of the same name in another folder, and a file type that must not be
// listed.
TEST_F(ImpulsePanels, ConvolverListsEncodedImpulsesFirstAndShowsTheStoredOne)
{
    touch(impulses() + "/A.ewav");
    touch(impulses() + "/Sub/B.wav");
    touch(impulses() + "/x.ewav.ewav");
    touch(impulses() + "/Other/B.wav");
    touch(impulses() + "/notes.txt");
    RecordingModule* core = module("convolver");
    // 118 says that the name in 116 is relative to the impulse folder. Both are set before
    // panelFor, because the first selection is made while the panel is set up.
    core->bools[118] = true;
    core->texts[116] = "sub\\b.WAV";
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    qelDropDown* files = list(panel);
    ASSERT_NE(nullptr, files);

    const std::vector<std::string> shown = captions(*files);
    // Four of the five files: notes.txt is left out. The assertion also guards the begin() + 2
    // below.
    ASSERT_EQ(4u, shown.size());
    // Encoded files first, in the walk's order; every ".ewav" removed, ".wav" kept.
    const std::set<std::string> encoded(shown.begin(), shown.begin() + 2);
    // Compared as sets, because the order inside each group comes from walking the folder and the
    // file system decides it. What is fixed is that the first two entries are the encoded ones.
    EXPECT_EQ((std::set<std::string>{"A", "x"}), encoded);
    const std::set<std::string> plain(shown.begin() + 2, shown.end());
    // The folder is part of the caption, joined with " | ", which is what tells the two B.wav
    // files apart.
    EXPECT_EQ((std::set<std::string>{"Sub | B.wav", "Other | B.wav"}), plain);
    const std::vector<std::string> relative = paths(*files);
    // The path behind an entry keeps the extensions its caption drops: "x" stands for x.ewav.ewav.
    // The module has to be given the real file name.
    EXPECT_EQ((std::set<std::string>{"A.ewav", "x.ewav.ewav"}), std::set<std::string>(relative.begin(), relative.begin() + 2));

    // A stored name differing in case and separator selects its entry.
    EXPECT_EQ("Sub/B.wav", files->GetSelectionByPath());

    // A name without entry selects nothing and shows nothing.
    core->texts[116] = "Gone.wav";
    panel->OnReflectPresetOnGUI();
    // With the relative flag still set, a missing name leaves the field blank. The full path below
    // has no entry either, but is displayed.
    EXPECT_EQ("", files->GetSelectionByPath());
    EXPECT_EQ("", files->displayText);
    // A full path is shown as it stands with no entry selected.
    core->bools[118] = false;
    core->texts[116] = "/elsewhere/Mine.wav";
    panel->OnReflectPresetOnGUI();
    EXPECT_EQ(-1, files->selection);
    EXPECT_EQ("/elsewhere/Mine.wav", files->displayText);

    // Reading order: 119, 117, 118, 116, then the knobs.
    core->reads.clear();
    panel->OnReflectPresetOnGUI();
    EXPECT_EQ((std::vector<int>{119, 117, 118, 116, 150, 152, 173, 174}), core->reads);
    panel->Destroy();
}

TEST_F(ImpulsePanels, ConvolverSendsTheRelativeFlagBeforeTheNameAndNeverTellsTheHost)
{
    touch(impulses() + "/A.ewav");
    touch(impulses() + "/Sub/B.wav");
    RecordingModule* core = module("convolver");
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    core->writes.clear();
    engine->hostCalls.clear();

    // Entry 1 is certain here: with one encoded and one plain file, A.ewav is entry 0 and
    // Sub/B.wav follows.
    choose(panel, 1);
    EXPECT_EQ((std::vector<Write>{{kQvIdRelativeName, 'b', 1.0f, ""}, {116, 's', 0.0f, "Sub/B.wav"}}), core->writes);

    // Load: the first dialog opens in the impulses folder, the next in the chosen file's folder.
    core->writes.clear();
    const std::string external = shared.path() + "/outside/Room.wav";
    // The first click gets the path and the second gets the empty answer, which cancels. The file
    // is not created, as the recorder accepts the name without opening it.
    script.answers = {wxString::FromUTF8(external.c_str()), ""};
    click(panel, "IDS_LOAD");
    EXPECT_EQ((std::vector<Write>{{kQvIdRelativeName, 'b', 0.0f, ""}, {116, 's', 0.0f, external}}), core->writes);
    // A file from outside the folder has no entry, so the list drops its selection and displays
    // the path.
    EXPECT_EQ(-1, list(panel)->selection);
    EXPECT_EQ(wxString::FromUTF8(external.c_str()), list(panel)->displayText);
    click(panel, "IDS_LOAD");  // cancelled
    // Two folders noted means that the cancelled dialog was opened as well. It also guards the two
    // index reads below.
    ASSERT_EQ(2u, script.folders.size());
    EXPECT_EQ(wxString::FromUTF8(impulses().c_str()), script.folders[0]);
    EXPECT_EQ(wxString::FromUTF8((shared.path() + "/outside").c_str()), script.folders[1]);
    EXPECT_EQ("Load impulse files", script.messages[0]);
    EXPECT_EQ("Impulse files (*.wav)|*.wav", script.wildcards[0]);
    EXPECT_EQ(2u, core->writes.size()) << "a cancelled dialog sends nothing";
    EXPECT_EQ(wxString::FromUTF8((shared.path() + "/outside").c_str()), convolver_gui::g_importIrDirectory)
        << "nor moves the folder";
    EXPECT_TRUE(engine->hostCalls.empty());
    panel->Destroy();
}

// Tries paths at and just over the limit of 255, which the convolver counts in characters and the
// reverb in bytes. A refusal must send nothing, tell the user once and leave the remembered folder
// alone.
TEST_F(ImpulsePanels, LoadRefusesAPathLongerThanTheModuleStores)
{
    struct Case {
        const char* module;
        std::string path;
        bool fits;
    };
    // 201 characters with both slashes. Adding 50 letters and ".wav" gives 255, adding 51 gives
    // 256. The text is plain ASCII, so bytes and characters agree in these two cases.
    const std::string folder = "/" + std::string(199, 'd') + "/";
    const std::string e2 = "\xc3\xa9";  // two UTF-8 bytes, one character
    std::string accented = "/";
    for (int i = 0; i < 120; ++i) accented += e2;
    accented += ".wav";  // 125 characters, 245 bytes
    // Lies between the two ways of counting: within the limit as 131 characters, over it as 257
    // bytes. The same path must therefore pass on the convolver and fail on the reverb.
    std::string longer = "/";
    for (int i = 0; i < 126; ++i) longer += e2;
    longer += ".wav";  // 131 characters, 257 bytes
    const Case cases[] = {
        {"convolver", folder + std::string(50, 'f') + ".wav", true},   // 255 characters
        {"convolver", folder + std::string(51, 'f') + ".wav", false},  // 256
        {"convolver", longer, true},                                   // characters are what the convolver stores
        {"reverb_3", accented, true},
        {"reverb_3", longer, false},  // the reverb stores bytes: 257 would be cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.path.size()));
        RecordingModule* core = module(c.module);
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        core->writes.clear();
        qvtest::clearMessages();
        // A known starting folder, so that a refused Load can be seen to have left it as it was.
        convolver_gui::g_importIrDirectory = "/start";
        reverb_3_gui::g_importIrDirectory = "/start";
        script.answers = {wxString::FromUTF8(c.path.c_str())};
        click(panel, "IDS_LOAD");
        if (c.fits) {
            // The relative flag and the name.
            EXPECT_EQ(2u, core->writes.size());
            EXPECT_TRUE(qvtest::messages().empty());
        } else {
            EXPECT_TRUE(core->writes.empty()) << "nothing is sent";
            ASSERT_EQ(1u, qvtest::messages().size());
            EXPECT_NE(std::string::npos, qvtest::messages()[0].text.find("longer than the 255 characters"));
            EXPECT_NE(std::string::npos, qvtest::messages()[0].text.find(c.path));
            EXPECT_EQ("/start", (std::string(c.module) == "convolver" ? convolver_gui::g_importIrDirectory
                                                                        : reverb_3_gui::g_importIrDirectory));
        }
        panel->Destroy();
        pump();
    }
}

// Checks which knobs make the engine fade in again: the two shelves must leave it alone, while
// IDS_TYPE_A and IDS_TYPE_B restart it on each scroll.
TEST_F(ImpulsePanels, StressKnobsRestartTheFadeInAndTheShelvesDoNot)
{
    RecordingModule* core = module("convolver");
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    for (const char* id : {"IDS_BASS", "IDS_TREBLE"}) {
        fades->calls.clear();
        scroll(panel, id);
        EXPECT_TRUE(fades->calls.empty()) << id;
    }
    for (const char* id : {"IDS_TYPE_A", "IDS_TYPE_B"}) {
        fades->calls.clear();
        core->writes.clear();
        scroll(panel, id);
        scroll(panel, id, wxEVT_SCROLL_LINEUP);
        // Two scrolls give two full pairs. A skip without its resume would leave the count checked
        // below above 0, and the engine would go on skipping.
        EXPECT_EQ((std::vector<std::string>{"skip slow from zero", "resume", "skip slow from zero", "resume"}),
                  fades->calls)
            << id;
        EXPECT_EQ(2u, core->writes.size()) << "the value goes first";
        EXPECT_EQ(0, engine->getSkipCount());
    }
    panel->Destroy();
}

TEST_F(ImpulsePanels, ReverbListsItsFolderAndMatchesNamesLoosely)
{
    touch(reverbs() + "/A/B.ewav");
    touch(reverbs() + "/D.wav");
    // Lies in the other panel's folder and must not turn up in the reverb's list.
    touch(impulses() + "/Cab.ewav");
    RecordingModule* core = module("reverb_3");
    // Differs from A/B.ewav in case and in the separator, and still has to select it.
    core->texts[116] = "a\\b.EWAV";
    core->bools[118] = false;  // not read: the name alone picks the entry
    core->floats[162] = 40.0f;
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    qelDropDown* files = list(panel);
    ASSERT_NE(nullptr, files);
    // One encoded and one plain file, so the order is fixed and the vectors can be compared as
    // they are.
    EXPECT_EQ((std::vector<std::string>{"A | B", "D.wav"}), captions(*files));
    EXPECT_EQ((std::vector<std::string>{"A/B.ewav", "D.wav"}), paths(*files));
    EXPECT_EQ("A/B.ewav", files->GetSelectionByPath());
    EXPECT_FLOAT_EQ(40.0f, static_cast<qelControl*>(panel->FindWindow(XRCID("IDS_WET_MIX")))->getValue());
    core->reads.clear();
    panel->OnReflectPresetOnGUI();
    // 118 is missing from the reads: unlike the convolver, this panel does not ask whether the
    // name is relative.
    EXPECT_EQ((std::vector<int>{116, 162}), core->reads);

    core->writes.clear();
    choose(panel, 1);
    EXPECT_EQ((std::vector<Write>{{kQvIdRelativeName, 'b', 1.0f, ""}, {116, 's', 0.0f, "D.wav"}}), core->writes);

    // Load opens in the impulses folder first; after it the list shows the path,
    // and the next refresh, finding no entry for it, shows it again.
    core->writes.clear();
    const std::string external = shared.path() + "/mine/Hall.wav";
    script.answers = {wxString::FromUTF8(external.c_str())};
    click(panel, "IDS_LOAD");
    EXPECT_EQ(wxString::FromUTF8(impulses().c_str()), script.folders.at(0));
    EXPECT_EQ((std::vector<Write>{{kQvIdRelativeName, 'b', 0.0f, ""}, {116, 's', 0.0f, external}}), core->writes);
    EXPECT_EQ(wxString::FromUTF8(external.c_str()), files->displayText);
    // The refresh reads 116 back from the recorder, which kept the path that Load has just written
    // there.
    panel->OnReflectPresetOnGUI();
    EXPECT_EQ(-1, files->selection);
    EXPECT_EQ(wxString::FromUTF8(external.c_str()), files->displayText);
    EXPECT_TRUE(engine->hostCalls.empty());
    EXPECT_TRUE(convolver_gui::g_importIrDirectory.empty()) << "each panel class keeps its own folder";
    panel->Destroy();
}

// The tooltip of Load is made of the spec's own text, the resource folder, a slash and the name of
// the list's folder. It names the resource folder, not the shared one the fixture redirects.
TEST_F(ImpulsePanels, LoadButtonNoticeNamesTheFolderToCopyInto)
{
    const struct {
        int spec;
        const char* head;
        const char* folder;
    } cases[] = {{0, "Load external *.wav IR file.", "impulses"}, {1, "Load external *.wav file.", "reverbs"}};
    const std::string tail = " (Only the file name will be stored in preset.)\nPlease consider copying the file(s) or "
                             "directory directly into\n\n";
    for (const auto& c : cases) {
        // Built without a module, which is enough here: the controls are created directly and
        // setUpPanel, which would read a module, is not called.
        auto* panel = new qvAmpPanel(qvImpulsePanelSpecAt(c.spec), editor, nullptr, engine.get(), wxPoint(0, 0));
        ASSERT_TRUE(panel->OnCreatePanelAndControls());
        auto* load = static_cast<qelControl*>(panel->FindWindow(XRCID("IDS_LOAD")));
        ASSERT_NE(nullptr, load);
        EXPECT_EQ(std::string(c.head) + tail + g_resourceDirectory + "/" + c.folder + "\n\ninstead of using \"Load\".",
                  load->toolTip.utf8_string())
            << c.folder;
        panel->Destroy();
    }
    // The folder path is shown as it stands, never taken as a format.
    const std::string saved = g_resourceDirectory;
    // Used as a printf format, %s and %n would look for arguments that are not there. The text has
    // to come out unchanged, percent signs included.
    g_resourceDirectory = "/res %s %n";
    const qvImpulseListSpec spec{"reverbs", "Head ", 255, true, "test"};
    EXPECT_EQ("Head /res %s %n/reverbs\n\ninstead of using \"Load\".", qvImpulseLoadNotice(spec).utf8_string());
    g_resourceDirectory = saved;
}

// Global because the sink is a plain function. The notices stay from one test to the next, so a
// test that counts them clears the vector first.
std::vector<std::string> g_notices;
void recordNotice(const std::string& text) { g_notices.push_back(text); }

// Both panels on their real modules: a list choice plays the file, a refresh shows it.
TEST_F(ImpulsePanels, PanelsDriveTheirRealModules)
{
    // The factory impulses are not in this shared folder: their notices are only recorded.
    qelSetConvolverNoticeSink(&recordNotice);
    // Playable files, not the one-byte ones of the list tests, because the real modules open and
    // load them.
    writeImpulse(impulses() + "/Cabs/Small.wav");
    writeImpulse(impulses() + "/Big.wav");
    writeImpulse(reverbs() + "/Rooms/Plate.wav");
    writeImpulse(reverbs() + "/Hall.wav");
    const struct {
        const char* module;
        const char* chosen;
    } cases[] = {{"convolver", "Cabs/Small.wav"}, {"reverb_3", "Rooms/Plate.wav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        const RealFace face = realFace(c.module);
        ASSERT_NE(nullptr, face.files);
        qelcModuleCore<float, 0>* core = face.core;
        qvAmpPanel* panel = face.panel;
        qelDropDown* files = face.files;
        // The entry is looked up by path, since with two plain files in the folder their order is
        // up to the file system. -1 survives if the file is not listed, and the assertion below
        // stops the test.
        int entry = -1;
        for (size_t i = 0; i < files->entries.size(); ++i)
            if (files->entries[i].path == c.chosen) entry = static_cast<int>(i);
        ASSERT_GE(entry, 0);
        choose(panel, entry);
        wxString stored;
        bool relative = false;
        // The result is ignored on purpose: the reverb fills in the text and still returns false,
        // so the test judges by the value.
        core->paramFromCore(kQvIdImpulseName, stored);  // the reverb answers false, as its text ids do
        core->paramFromCore(kQvIdRelativeName, relative);
        EXPECT_EQ(c.chosen, stored);
        EXPECT_TRUE(relative);
        // Another panel on the same module shows the stored file.
        panel->Destroy();
        pump();
        // A new panel knows nothing of the choice made in the old one. What it selects can come
        // only from the module.
        panel = panelFor(core);
        ASSERT_NE(nullptr, panel);
        EXPECT_EQ(c.chosen, list(panel)->GetSelectionByPath());

        // A full path through Load.
        const std::string external = reverbs() + "/Hall.wav";
        // Hall.wav does lie in the reverbs folder, yet a file picked through Load is sent with its
        // full path and the relative flag off. The checks below hold that for both modules.
        script.answers = {wxString::FromUTF8(external.c_str())};
        click(panel, "IDS_LOAD");
        core->paramFromCore(kQvIdImpulseName, stored);  // the reverb answers false, as its text ids do
        core->paramFromCore(kQvIdRelativeName, relative);
        EXPECT_EQ(wxString::FromUTF8(external.c_str()), stored);
        EXPECT_FALSE(relative);
        panel->Destroy();
        pump();
    }
    qvInstallEditorGui();  // the editor's notice sink again,
    qvtest::installSeams();  // and the message recorder over the editor's box
}

// Whether the real module has an impulse to play.
bool playsAnImpulse(qelcModuleCore<float, 0>* core)
{
    // Each module keeps its impulse in its own place: the convolver in a block that must exist and
    // not be empty, the reverb in a convolver object that must exist and hold an impulse. Another
    // kind of module gives false.
    if (auto* cabinet = dynamic_cast<convolver<float, 0>*>(core))
        return cabinet->impulseBlock() != nullptr && !cabinet->impulseBlock()->isEmpty();
    auto* reverb = dynamic_cast<reverb_3<float, 0>*>(core);
    return reverb != nullptr && reverb->fftConvolver && reverb->fftConvolver->hasImpulse();
}

// A refused file leaves the panel naming the impulse that plays on, and a
// restored state shows the full path of the file it plays.
TEST_F(ImpulsePanels, PanelsShowTheFileThatPlaysAfterARefusedLoadAndAfterARestore)
{
    qelSetConvolverNoticeSink(&recordNotice);
    writeImpulse(impulses() + "/Good.wav");
    writeImpulse(reverbs() + "/Good.wav");
    const std::string user = shared.path() + "/mine/User Room.wav";
    writeImpulse(user);
    // Readable float files whose samples are refused.
    const std::string bad = shared.path() + "/mine/Bad.wav";
    // One channel of 64 samples with a single infinity at index 10. The header is in order, so the
    // file opens and is refused for its samples, after the reading has begun.
    std::vector<float> damaged(64, 0.25f);
    damaged[10] = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(qelWriteFloatWave(bad, damaged.data(), 64, 1, 44100));
    for (const std::string module : {"convolver", "reverb_3"}) {
        SCOPED_TRACE(module);
        const RealFace face = realFace(module.c_str());
        ASSERT_NE(nullptr, face.files);
        qelcModuleCore<float, 0>* core = face.core;
        qvAmpPanel* panel = face.panel;
        qelDropDown* files = face.files;
        // The only entry, so index 0 below is certain to be Good.wav.
        ASSERT_EQ(std::vector<std::string>{"Good.wav"}, paths(*files));
        choose(panel, 0);
        ASSERT_TRUE(playsAnImpulse(core));
        ASSERT_EQ("Good.wav", files->GetSelectionByPath());

        qvtest::clearMessages();
        g_notices.clear();
        script.answers = {wxString::FromUTF8(bad.c_str())};
        click(panel, "IDS_LOAD");
        // A refusal may arrive as a message box or through the notice sink. Adding the two counts
        // checks that it arrives once, whichever way the module takes.
        EXPECT_EQ(1u, qvtest::messages().size() + g_notices.size()) << "the refusal is told once";
        wxString stored;
        bool relative = false;
        core->paramFromCore(kQvIdImpulseName, stored);
        core->paramFromCore(kQvIdRelativeName, relative);
        EXPECT_EQ("Good.wav", stored) << "the module names the impulse that plays on";
        EXPECT_TRUE(relative);
        EXPECT_TRUE(playsAnImpulse(core));
        // Checked twice: straight after the click, which shows that Load itself put the list
        // right, and again after a refresh from the module.
        EXPECT_EQ("Good.wav", files->GetSelectionByPath());
        panel->OnReflectPresetOnGUI();
        EXPECT_EQ("Good.wav", files->GetSelectionByPath());
        save(picture(panel), module + "_after_refused_load.png");

        // The user's file through Load, its state saved and restored into a new module.
        script.answers = {wxString::FromUTF8(user.c_str())};
        click(panel, "IDS_LOAD");
        // The size and the bytes are taken from the same module in the same state, and setPreset
        // below needs both. The array is owned here, so it outlives the panel destroyed next.
        const int size = core->getPresetSize(QEL_PRESET_VERSION);
        std::unique_ptr<char[]> state(core->getPreset(QEL_PRESET_VERSION));
        panel->Destroy();
        pump();
        qelcModuleCore<float, 0>* restored = engine->createNewModule(module.c_str());
        ASSERT_NE(nullptr, restored);
        // The state goes in before the module joins the chain. The panel made afterwards therefore
        // finds the restored path when it is set up.
        ASSERT_TRUE(restored->setPreset(state.get(), size, QEL_PRESET_VERSION));
        engine->append(restored);
        EXPECT_TRUE(playsAnImpulse(restored));
        panel = panelFor(restored);
        ASSERT_NE(nullptr, panel);
        // The file lies outside the list's folder, so no entry matches and the full path is
        // displayed instead.
        EXPECT_EQ(-1, list(panel)->selection);
        EXPECT_EQ(wxString::FromUTF8(user.c_str()), list(panel)->displayText);
        save(picture(panel), module + "_restored_full_path.png");
        panel->Destroy();
        pump();
    }
    qvInstallEditorGui();
    qvtest::installSeams();
}

// The list button beside the impulse list opens the picker; a path typed into it
// and confirmed with Ok plays that file, or is refused with the file's own reason
// while the impulse that played plays on.
TEST_F(ImpulsePanels, APathTypedIntoThePickerLoadsOrIsRefusedWithItsReason)
{
    qelSetConvolverNoticeSink(&recordNotice);
    writeImpulse(impulses() + "/Good.wav");
    writeImpulse(reverbs() + "/Good.wav");
    const std::string mine = shared.path() + "/mine/My Cab.wav";
    writeImpulse(mine);
    // A wave file whose format declares no channels.
    const std::string broken = shared.path() + "/mine/No Channels.wav";
    writeImpulse(broken);
    {
        // In a plain wave header, bytes 22 and 23 hold the channel count, low byte first. Zeroing
        // both leaves an otherwise good file that declares 0 channels. The size check makes sure
        // that there is data beyond a 44-byte header.
        std::vector<unsigned char> bytes = qvtest::readFile(broken);
        ASSERT_GT(bytes.size(), 44u);
        bytes[22] = bytes[23] = 0;
        ASSERT_TRUE(qvtest::writeFile(broken, bytes));
    }
    // Opens the picker with the list button, types the path and presses Ok.
    const auto typeIntoPicker = [](qelDropDown* files, const std::string& path) {
        bool typed = false;
        wxString title;
        // The picker is modal, so the click that opens it does not return until it closes. The
        // typing is queued beforehand and runs from the picker's own event loop. Capturing by
        // reference works because the queue is pumped before this function returns.
        files->CallAfter([&] {
            qelFileSelector* selector = nullptr;
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* s = dynamic_cast<qelFileSelector*>(window); s && s->IsModal()) selector = s;
            // Returns from the queued function alone. typed then stays false, and the check after
            // the click reports that the picker did not open.
            ASSERT_NE(nullptr, selector);
            title = selector->GetTitle();
            selector->fileNameEntry->SetValue(wxString::FromUTF8(path.c_str()));
            wxCommandEvent ok(wxEVT_BUTTON, 10003);
            selector->OnOkButtonClick(ok);
            typed = true;
            // A picker left open would keep its modal loop running and the test would hang.
            if (selector->IsModal()) selector->EndModal(0);  // refused: not expected here
        });
        // The click position is worked out from the cached size, so the control is composed first.
        ASSERT_TRUE(files->composeNow());
        // 24 pixels in from the right edge, at half height: in a control 300 wide and 30 high this
        // is the point (276, 15).
        const int x = files->cachedWidth - 24, y = files->cachedHeight / 2;  // the list button
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.m_x = x;
        down.m_y = y;
        files->OnLDown(down);
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.m_x = x;
        up.m_y = y;
        files->OnLUp(up);
        pump();
        EXPECT_TRUE(typed);
        EXPECT_EQ("Please pick Impulse Response", title);
    };
    for (const std::string module : {"convolver", "reverb_3"}) {
        SCOPED_TRACE(module);
        const RealFace face = realFace(module.c_str());
        ASSERT_NE(nullptr, face.files);
        qelcModuleCore<float, 0>* core = face.core;
        choose(face.panel, 0);
        ASSERT_TRUE(playsAnImpulse(core));

        qvtest::clearMessages();
        g_notices.clear();
        typeIntoPicker(face.files, mine);
        wxString stored;
        // Starts as the opposite of what is expected, so the check fails if the module leaves it
        // unwritten.
        bool relative = true;
        core->paramFromCore(kQvIdImpulseName, stored);
        core->paramFromCore(kQvIdRelativeName, relative);
        EXPECT_EQ(wxString::FromUTF8(mine.c_str()), stored) << "the typed file plays";
        EXPECT_FALSE(relative);
        EXPECT_TRUE(playsAnImpulse(core));
        EXPECT_EQ(-1, face.files->selection);
        EXPECT_EQ(wxString::FromUTF8(mine.c_str()), face.files->displayText);
        // A file that loads is not commented on, neither in a message box nor through the sink.
        // Both logs are thus known to be empty before the broken file is typed.
        EXPECT_EQ(0u, qvtest::messages().size() + g_notices.size());

        typeIntoPicker(face.files, broken);
        // Joins both ways of telling the user, so the checks below do not depend on which one a
        // module uses.
        std::vector<std::string> told = g_notices;
        for (const auto& m : qvtest::messages()) told.push_back(m.text);
        // The reason is told once; the reverb adds its own notice that the file did not load.
        const auto reasons = std::count_if(told.begin(), told.end(), [&](const std::string& t) {
            return t.find("is damaged: it declares 0 channels.") != std::string::npos &&
                   t.find(broken) != std::string::npos;
        });
        EXPECT_EQ(1, reasons) << ::testing::PrintToString(told);
        for (const std::string& t : told)
            if (t.find("is damaged") == std::string::npos) {
                // Whatever is not the reason itself must be exactly this notice, so no further
                // text can slip in unnoticed.
                EXPECT_EQ("Could not load file " + broken, t);
            }
        // One text for the convolver, the reason. Two for the reverb, the reason and its own
        // notice.
        EXPECT_EQ(module == "convolver" ? 1u : 2u, told.size()) << ::testing::PrintToString(told);
        core->paramFromCore(kQvIdImpulseName, stored);
        EXPECT_EQ(wxString::FromUTF8(mine.c_str()), stored) << "the impulse that played plays on";
        EXPECT_TRUE(playsAnImpulse(core));
        EXPECT_EQ(wxString::FromUTF8(mine.c_str()), face.files->displayText);
        save(picture(face.panel), module + "_after_typed_broken_path.png");
        face.panel->Destroy();
        pump();
    }
    qvInstallEditorGui();
    qvtest::installSeams();
}

}  // namespace

namespace {

// The effect panels of the rack, one under the other, each over a module that
// answers 5 for every float and true for every switch.
TEST_F(ImpulsePanels, ContactSheetOfTheFifteenEffectPanels)
{
    touch(impulses() + "/Default 4x12.ewav");
    touch(impulses() + "/Vintage/Green 2x12.wav");
    const char* const modules[] = {"chorus",       "flanger",    "fx_03",     "fx_volume", "compressor_simple",
                                   "compressor_tube", "compressor2", "fx_noisegate", "eq8",   "fx_01",
                                   "fx_gr8",       "fx_02",      "convolver", "delay",     "delay2"};
    frame->SetClientSize(766, 2600);
    editor->SetSize(0, 0, 766, 2600);
    std::vector<qvAmpPanel*> faces;
    int y = 0;
    for (const char* name : modules) {
        RecordingModule* core = module(name);
        // Fills a whole block of ids, 0 to 299, so the test need not know which ones each panel
        // reads.
        for (int id = 0; id < 300; ++id) {
            core->floats[id] = 5.0f;
            core->bools[id] = true;
        }
        // The loop above has also set 118, so the convolver takes this as a relative name and
        // selects its entry. The other modules hold the text too.
        core->texts[116] = "Vintage/Green 2x12.wav";
        qvAmpPanel* panel = panelFor(core);
        ASSERT_NE(nullptr, panel) << name;
        // The panels are created at the origin and then moved below one another. With heights of
        // 100 and 150, the second would start at 100 and the third at 250.
        panel->Move(0, y);
        y += panel->GetSize().y;
        faces.push_back(panel);
    }
    EXPECT_EQ(15u, faces.size());
    // Index 12 is the convolver's place in the list of modules above; a change to that order must
    // be followed here. The encoded file comes first in the list, so a match is not just the first
    // entry.
    EXPECT_EQ("Vintage/Green 2x12.wav", list(faces[12])->GetSelectionByPath());
    // Made after the loop, when y has grown to the height of all the panels together.
    qelBitmap composed(750, y);
    for (qvAmpPanel* panel : faces) ASSERT_TRUE(qelComposeWindowImage(panel, composed, 0, panel->GetPosition().y));
    save(composed.cloneToImage(), "fx_panels_15.png");
}

}  // namespace
