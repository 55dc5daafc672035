// Effect panel tests: a recording module, the hand-written tables the panels
// are checked against, and a fixture that builds panels as the rack does.
#pragma once

#include "qvPanelTestSupport.h"

#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelControl.h"
#include "product/panels/frame/qvAmpPanel.h"
#include "product/panels/frame/qvGenfilterEditor.h"

#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qvpanels {

// One write the module received: id, value type ('f', 'i', 'b') and value.
struct Write {
    int id;
    char type;
    float value;
    bool operator==(const Write& o) const { return id == o.id && type == o.type && value == o.value; }
};

inline std::ostream& operator<<(std::ostream& out, const Write& w)
{
    return out << "(" << w.id << ", " << w.type << ", " << w.value << ")";
}

// A module that logs every write with its type, keeps it, and answers reads
// from its maps; an id in neither map is not answered.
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
    bool paramFromCore(int id, int& v) override
    {
        reads.push_back(id);
        const auto it = floats.find(id);
        if (it == floats.end()) return false;
        v = static_cast<int>(it->second);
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
        if (type == 'b')
            bools[id] = v != 0.0f;
        else
            floats[id] = v;
        return true;
    }
};

// The panels' controls, written out by hand to check the code's own tables against.
enum class Kind {
    Knob,
    Radio,
    Toggle,
    Meter,
    Type,
    Command,
    Reset,
    Momentary,
    Selector,  // a button of a selector group sending its index as an int
    Whole,     // a knob sending whole numbers
    Display,   // a picture or text the panel draws or writes
    Stepper,   // a button moving a stored index by one
};
struct Row {
    const char* id;
    Kind kind;
    int param;
    bool radioValue;
    bool notify = true;  // whether the host hears of it
};
struct Transcribed {
    const char* module;
    const char* resource;
    const char* background;
    std::vector<Row> rows;
};

const wxEventType kScrollTypes[] = {wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,       wxEVT_SCROLL_LINEUP,
                                    wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,       wxEVT_SCROLL_PAGEDOWN,
                                    wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};

class FxPanelTest : public PanelTest {
protected:
    explicit FxPanelTest(const char* title) : PanelTest(title) {}

    RecordingModule* module(const char* name) { return engine->append(new RecordingModule(engine.get(), name)); }

    // The panel the module's registered factory makes, set up as the rack does.
    qvAmpPanel* panelFor(qelcModuleCore<float, 0>* core, int y = 0)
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
        auto* button = dynamic_cast<qelPushButton*>(panel->FindWindow(XRCID(id)));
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
        return dynamic_cast<qelControl*>(panel->FindWindow(XRCID(id)));
    }
    static qelPushButton* button(wxWindow* panel, const char* id)
    {
        return dynamic_cast<qelPushButton*>(panel->FindWindow(XRCID(id)));
    }
};


// Acts on the filter editor once its modal loop runs, then closes it with
// "Done" (or with the window's close box).
class EditorCloser : public wxTimer {
public:
    explicit EditorCloser(std::function<void(qvGenfilterEditor&)> action, bool closeBox = false)
        : action(std::move(action)), closeBox(closeBox)
    {
        Start(20);
    }
    void Notify() override
    {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* editor = dynamic_cast<qvGenfilterEditor*>(w);
            if (editor == nullptr || !editor->IsModal()) continue;
            Stop();
            ++runs;
            action(*editor);
            if (closeBox) {
                editor->Close();
            } else {
                wxCommandEvent done(wxEVT_BUTTON, qvGenfilterEditor::kIdDone);
                editor->GetEventHandler()->ProcessEvent(done);
            }
            return;
        }
    }
    std::function<void(qvGenfilterEditor&)> action;
    bool closeBox;
    int runs = 0;
};

// The drive, wah, delay, reverb, tuner and level panels' tables (test_stompPanels.cpp).
const std::vector<Transcribed>& stompAndToolTranscription();
// Gives a tuner or level panel readings to show and lets its timer tick (for pictures).
void showReadings(RecordingModule* core, qvAmpPanel* panel);

}  // namespace qvpanels
