// Amplifier panel tests: the real engine with a recorder on its automation
// path, and test doubles of the preamp, power-amp and second-group amplifier
// modules that answer their parameter ids as those modules will.
#pragma once

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelAudioPlugin/gui/qelRackImage.h"
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "product/editor/QvKxGUI.h"
#include "product/engine/QvKxNative.h"
#include "product/modules/amps/amp_harlundCobalt.h"
#include "tests/product/engine/qvEngineTestSupport.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/xrc/xmlres.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qvpanels {

// One value the panel sent towards the host.
struct HostCall {
    int id;
    float value;
    bool operator==(const HostCall& o) const { return id == o.id && value == o.value; }
};

// The shipped engine; every automationToHost call is recorded before the
// engine passes it on to its wrapper.
class PanelEngine : public QvKxNative_lux<float, 0> {
public:
    using Base = QvKxNative_lux<float, 0>;
    explicit PanelEngine(qelFormatWrapper* owner) : Base(owner) {}
    int automationToHost(int id, float value) override
    {
        hostCalls.push_back({id, value});
        return Base::automationToHost(id, value);
    }
    int automationToHost(int id, bool value) override
    {
        hostCalls.push_back({id, value ? 1.0f : 0.0f});
        return Base::automationToHost(id, value);
    }
    int automationToHost(int id, int value) override
    {
        hostCalls.push_back({id, static_cast<float>(value)});
        return Base::automationToHost(id, value);
    }
    // Places a module at the end of the chain, prepared, as a chain edit does.
    template <typename M>
    M* append(M* module)
    {
        std::lock_guard<qelEngineLock> guard(this->getCriticalSectionGUI());
        module->postCtor();
        module->prepare();
        this->getModules().push_back(module);
        this->verifyParamMap(this->getParamMap(), this->getModules());
        return module;
    }
    qelcModuleCore<float, 0>* appendReal(const char* name) { return append(this->createNewModule(name)); }

    std::vector<HostCall> hostCalls;
};

// How a double keeps its per-channel values.
enum class Channels {
    None,
    Three,     // clean, crunch, ultra flags on 182, 181, 180 (Quarry)
    CleanLead, // id 4 true: the clean set, false: the lead set (Meridian)
};

struct DoubleSpec {
    const char* name;
    std::set<int> ids;       // ids answered (aliases included)
    std::set<int> booleans;  // stored as 2006 or 0
    std::set<int> perChannel;
    std::set<int> tenth;     // stored as a tenth, answered times ten
    Channels channels = Channels::None;
};

// The Part-given id sets of the modules not built yet.
inline const DoubleSpec& doubleSpec(const std::string& name)
{
    static const std::vector<DoubleSpec> specs = {
        {"amp_harlundQuarry", {1, 2, 3, 23, 28, 106, 107, 180, 181, 182, 244, 245, 246, 248}, {180, 181, 182},
         {106, 107, 244, 245, 246}, {}, Channels::Three},
        {"amp_harlundHeron", {4, 106, 107, 162, 180, 244, 245, 246, 248, 250}, {4, 180}, {}, {162}, Channels::None},
        {"pre_harlundHeron", {4, 106, 107, 162, 180, 244, 245, 246, 248, 250}, {4, 180}, {}, {162}, Channels::None},
        {"amp_harlundMeridian", {1, 2, 3, 4, 19, 20, 21, 28, 106, 107, 162, 244, 245, 246, 247, 248, 261},
         {4, 19, 20, 21}, {106, 244, 245, 246}, {162}, Channels::CleanLead},
        {"pre_harlundMeridian", {1, 2, 3, 4, 19, 20, 21, 28, 106, 107, 162, 244, 245, 246, 248},
         {4, 19, 20, 21}, {106, 244, 245, 246}, {162}, Channels::CleanLead},
        {"pre_harlundBasalt", {1, 2, 3, 4, 23, 28, 106, 107, 180, 181, 182, 244, 245, 246, 248, 250},
         {4, 180, 181, 182}, {}, {}, Channels::None},
        {"power_01", {23, 28, 248}, {}, {}, {}, Channels::None},
        {"power_harlundBasalt", {28, 247, 248, 261}, {}, {}, {}, Channels::None},
        {"power_harlundHeron", {248}, {}, {}, {}, Channels::None},
        {"power_harlundMeridian", {28, 247, 248, 261}, {}, {}, {}, Channels::None},
    };
    for (const DoubleSpec& s : specs)
        if (name == s.name) return s;
    static const DoubleSpec none{"", {}, {}, {}, {}, Channels::None};
    return none;
}

// 1, 2, 3 and 28 are the short forms of 244, 245, 246 and 248.
inline int canonical(int id)
{
    switch (id) {
    case 1: return 244;
    case 2: return 245;
    case 3: return 246;
    case 28: return 248;
    default: return id;
    }
}

#pragma pack(push, 1)
struct PRESET_PANEL_DOUBLE {
    int32le words[4];
};
#pragma pack(pop)

// A module double: stores the ids its module owns and answers them back.
class ModuleDouble : public qelcModuleCore<float, 0> {
public:
    ModuleDouble(qelcGenericNative<float, 0>* engine, const char* name)
        : qelcModuleCore<float, 0>(engine), spec(doubleSpec(name)), name(name)
    {
        // Factory state: the crunch channel on, the lead channel on.
        channelOn[1] = true;
        stored[248] = 0.0f;
    }
    const char* getName() override { return name.c_str(); }
    int getCategory() override { return 4; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return sizeof(PRESET_PANEL_DOUBLE); }
    char* OnGetPreset() override { return new char[sizeof(PRESET_PANEL_DOUBLE)](); }

    // Index of the per-channel set a write goes to, -1 for none.
    int channelSet(int id) const
    {
        if (spec.channels == Channels::CleanLead) return flag(4) ? 0 : 1;
        // Three channels: 107 lives in crunch and ultra only.
        for (int c = 2; c >= 0; --c)
            if (channelOn[c] && !(id == 107 && c == 0)) return c;
        return -1;
    }
    bool flag(int id) const
    {
        const auto it = stored.find(id);
        return it != stored.end() && it->second == 2006.0f;
    }
    bool OnParamToCore(int id, float f, int, bool b) override
    {
        attempted.emplace_back(id, b);
        if (!spec.ids.count(id)) return false;
        id = canonical(id);
        if (spec.channels == Channels::Three && id >= 180 && id <= 182) {
            const int c = 182 - id;  // 0 clean, 1 crunch, 2 ultra
            for (bool& on : channelOn) on = false;
            channelOn[c] = b;
            return true;
        }
        if (spec.booleans.count(id)) {
            stored[id] = b ? 2006.0f : 0.0f;
            return true;
        }
        if (spec.tenth.count(id)) f = f / 10.0f;
        if (spec.perChannel.count(id)) {
            const int set = channelSet(id);
            if (set >= 0) perChannel[set][id] = f;
            return true;
        }
        stored[id] = f;
        return true;
    }
    bool OnParamFromCore(int id, float& f, int&, bool& b) override
    {
        if (!spec.ids.count(id)) return false;
        id = canonical(id);
        if (spec.channels == Channels::Three && id >= 180 && id <= 182) {
            b = channelOn[182 - id];
            return true;
        }
        if (spec.booleans.count(id)) {
            b = flag(id);
            return true;
        }
        if (spec.perChannel.count(id)) {
            const int set = channelSet(id);
            if (set < 0) return true;  // 107 in the clean channel: left as it was
            const auto it = perChannel[set].find(id);
            f = it != perChannel[set].end() ? it->second : 5.0f;
        } else {
            const auto it = stored.find(id);
            f = it != stored.end() ? it->second : 5.0f;
        }
        if (spec.tenth.count(id)) f = f * 10.0f;
        return true;
    }

    const DoubleSpec& spec;
    std::string name;
    std::map<int, float> stored;
    std::map<int, float> perChannel[3];
    bool channelOn[3] = {};
    std::vector<std::pair<int, bool>> attempted;  // every write offered, owned or not
};

// The GUI library's start-up (skin handlers, panel factories) and the
// generated skin's resource file.
inline bool loadSkin()
{
    qvInstallEditorGui();
    qvtest::installSeams();  // the message recorder in place of the real box
    return wxXmlResource::Get()->Load(wxString(QUOVANE_SHARE_DIR) + "/skins/QuovaneKx.xrc");
}

// The editor window the panels load under; the rack itself is not needed here.
class TestEditor : public qelGenericGUI {
public:
    TestEditor(Zed_miscNativeAccess* engine, wxWindow* parent) : qelGenericGUI(engine, parent) {}
    bool OnCreatePanel() override
    {
        return Create(m_pParentWindow, wxID_ANY, wxPoint(0, 0), wxSize(766, 700), wxTAB_TRAVERSAL | wxNO_BORDER);
    }
    void OnRefreshGUI() override {}
};

inline void pump()
{
    for (int i = 0; i < 3; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

// A shown frame holding the real editor of a fresh engine with an empty chain;
// the editor is null when it could not be made.
struct RealEditor {
    RealEditor(const char* title, wxSize size)
        : frame(new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), size)),
          engine(std::make_unique<qvengine::TestLux<float, 0>>())
    {
        frame->Show();
        engine->postCtor(-1, -1);
        engine->setNullPreset();
        editor = qelEditorOf(engine->createGUI(frame));
    }
    wxFrame* frame;
    std::unique_ptr<qvengine::TestLux<float, 0>> engine;
    qelGenericGUI* editor = nullptr;
};

// A frame with the test editor over the recording engine and the generated skin.
class PanelTest : public ::testing::Test {
protected:
    explicit PanelTest(const char* title) : title(title) {}
    static void SetUpTestSuite()
    {
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        ASSERT_TRUE(loadSkin());
    }
    void SetUp() override
    {
        // The factory content in the test's own shared folder: what a panel or a
        // module writes (options, banks) stays out of the build's factory folder.
        qvengine::setUpFolders();
        qelCopyFactoryContent(QUOVANE_SHARE_DIR, g_sharedDirectory);
        g_resourceDirectory = g_sharedDirectory;
        setAutomationFeatureAvailable(true);
        frame = new wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(780, 700));
        engine = std::make_unique<PanelEngine>(&wrapper);
        engine->LoadModuleCoreList();
        editor = new TestEditor(engine.get(), frame);
        editor->createPanel();
        frame->Show();
    }
    // Stores the chain as it stands as program `program` of the current bank, so
    // that a program change to it has a program to load (a missing one is refused).
    void storeChainAsProgram(int program)
    {
        const int bank = engine->newBank();
        ASSERT_GE(bank, 0);
        ASSERT_TRUE(engine->selectBank(bank));
        ASSERT_EQ(program, engine->savePresetToBank(wxT("Test bank"), bank, wxT("Stored chain"), program));
    }
    void TearDown() override
    {
        frame->Destroy();
        pump();
        engine.reset();
    }

    const char* title;
    qvengine::RecordingWrapper wrapper{"VST"};
    std::unique_ptr<PanelEngine> engine;
    wxFrame* frame = nullptr;
    TestEditor* editor = nullptr;
};

// The panel's picture as it paints: its background and every control's face.
inline wxImage picture(wxWindow* window)
{
    pump();
    const std::unique_ptr<qelBitmap> image = qelComposeWindowImage(window);
    return image ? image->cloneToImage() : wxImage();
}

inline void save(const wxImage& image, const std::string& name)
{
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    EXPECT_TRUE(image.SaveFile(wxString(QUOVANE_TEST_OUTPUT_DIR) + "/" + name, wxBITMAP_TYPE_PNG)) << name;
}

// Acts once on the first modal window of class D; a window still open long
// after that is closed by force, so a missing release fails instead of hanging.
template <class D>
class InsideModal : public wxTimer {
public:
    explicit InsideModal(std::function<void(D&)> action) : action(std::move(action)) { Start(20); }
    void Notify() override
    {
        ++ticks;
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<D*>(w);
            if (dialog == nullptr || !dialog->IsModal()) continue;
            if (!acted) {
                acted = true;
                ticks = 0;
                action(*dialog);
            } else if (ticks > 250) {
                forced = true;
                dialog->EndModal(wxID_CANCEL);
            }
            return;
        }
        if (acted) Stop();
    }
    std::function<void(D&)> action;
    bool acted = false;
    bool forced = false;
    int ticks = 0;
};

}  // namespace qvpanels
