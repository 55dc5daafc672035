// The toolkit, the generated skin and an editor window on the real engine, for
// benchmarks of panels. Needs a display: run them under xvfb-run.
#pragma once

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelFile/qelFolders.h"
#include "product/editor/QvKxGUI.h"
#include "product/engine/QvKxNative.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class qvBenchEditor : public qelGenericGUI {
public:
    qvBenchEditor(Zed_miscNativeAccess* engine, wxWindow* parent) : qelGenericGUI(engine, parent) {}
    bool OnCreatePanel() override
    {
        return Create(m_pParentWindow, wxID_ANY, wxPoint(0, 0), wxSize(766, 700), wxTAB_TRAVERSAL | wxNO_BORDER);
    }
    void OnRefreshGUI() override {}
};

// Starts the toolkit and loads the skin, then makes the 32-bit engine with the
// catalogue and an editor in a shown frame frameHeight pixels high. editor
// stays null when there is no display or no skin.
struct qvBenchEditorHost {
    std::unique_ptr<QvKxNative_lux<float, 0>> engine;
    qelGenericGUI* editor = nullptr;

    explicit qvBenchEditorHost(int frameHeight)
    {
        static int argc = 1;
        static char name[] = "bench_product";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp());
        if (!wxEntryStart(argc, argv)) return;
        wxTheApp->CallOnInit();
        wxInitAllImageHandlers();
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        qvInstallEditorGui();
        if (!wxXmlResource::Get()->Load(wxString(QUOVANE_SHARE_DIR) + "/skins/QuovaneKx.xrc")) return;
        engine = std::make_unique<QvKxNative_lux<float, 0>>(nullptr);
        engine->LoadModuleCoreList();
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(780, frameHeight));
        auto* window = new qvBenchEditor(engine.get(), frame);
        window->createPanel();
        frame->Show();
        editor = window;
    }
};

// Plays a second of a mono sum of sines ({Hz, amplitude}) into a module, in
// 512-sample blocks at 44.1 kHz.
inline void qvBenchPlaySines(qelcModuleCore<float, 0>* module, const std::vector<std::pair<double, double>>& tones)
{
    std::vector<float> x(512);
    qelSafeStorage<float> channel;
    for (int done = 0; done < 44100; done += 512) {
        for (int i = 0; i < 512; ++i) {
            double v = 0.0;
            for (const auto& tone : tones) v += tone.second * std::sin(2 * M_PI * tone.first * (done + i) / 44100.0);
            x[static_cast<size_t>(i)] = static_cast<float>(v);
        }
        channel.attach(x.data(), 512);
        module->processSamples(&channel, 512, 1);
    }
    channel.attach(nullptr, 0);
}
