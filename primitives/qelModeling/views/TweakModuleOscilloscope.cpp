/*
 * Makes a short sine from the chosen frequency, level and number of periods, and runs it through a
 * module or a single tube stage for display. The choice handlers only store their values in
 * file-level settings, and set reads them, so a new choice shows after the next set or Refresh.
 * These settings outlast the dialog, and a view opened later starts with them. Create comes before
 * set, as it supplies the graph.
 */
#include "primitives/qelModeling/views/TweakModuleOscilloscope.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelModeling/views/qelViewParts.h"
#include "primitives/qelTube/qelTube.h"

#include <wx/choice.h>
#include <wx/sizer.h>

#include <algorithm>
#include <vector>

namespace {

// Settings of every oscilloscope view for the life of the process.
float g_oscFrequency = 300.0f;
float g_oscDb = 0.0f;
float g_oscRevs = 4.0f;

// The label is what the user sees and the number is the value behind it. The count 10 is passed by
// hand in Create, so a new entry needs that changed too.
const qelChoiceEntry kPeriods[] = {
    {"1 period", 1},  {"2 periods", 2}, {"3 periods", 3}, {"4 periods", 4}, {"5 periods", 5},
    {"6 periods", 6}, {"7 periods", 7}, {"8 periods", 8}, {"9 periods", 9}, {"10 periods", 10},
};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleOscilloscope, wxDialog);

TweakModuleOscilloscope::TweakModuleOscilloscope() = default;

TweakModuleOscilloscope::TweakModuleOscilloscope(wxWindow* parent, wxWindowID id, const wxString& caption,
                                                 const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool TweakModuleOscilloscope::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                     const wxSize& size, long style)
{
    // The callback uses m_choices, so the three controls have to exist when it runs. m_graph is
    // assigned only when the helper returns, so the callback must not use it.
    m_graph = qelCreateChoiceView(this, parent, id, caption, pos, size, style, m_choices, -1.0f, [this] {
        qelFillChoice(m_choices[0], kQelToneFrequencies, 9, g_oscFrequency);
        qelFillChoice(m_choices[1], kQelScopeLevels, 19, g_oscDb);
        qelFillChoice(m_choices[2], kPeriods, 10, g_oscRevs);
    });
    m_tube = nullptr;
    return true;
}

int TweakModuleOscilloscope::set(Zed_miscCoreAccess* core, qelcTube3<float, 0>* tube)
{
    m_module = core;
    // The stage is kept as a plain pointer for Refresh, and the guard is bound to the module only.
    // The caller has to keep the stage alive as long as this view can measure.
    m_tube = tube;
    if (guard.boundModule() != core && !guard.isDetached()) guard.bind(core);
    if (core == nullptr || guard.isDetached()) return 0;
    // The stage path borrows nothing from the engine.
    qelMeasurementRun run(tube == nullptr ? core : nullptr, &guard);
    // The rate comes from the module even when a stage is measured, which is why a null module
    // ends the call in both cases.
    const float rate = core->getSampleRate();
    // Four periods at 300 Hz last 4/300 s, or 640 samples at 48 kHz.
    const int count = qelPeriodsFrames(g_oscRevs, g_oscFrequency, rate);
    std::vector<float> signal(static_cast<size_t>(count));
    qelSineTest(signal.data(), count, g_oscFrequency, g_oscDb, rate);
    if (!qelRunScopeTraces(run, tube, m_graph, signal, rate, wxColour(128, 66, 66), wxColour(92, 92, 192))) return 0;
    run.finish();
    return 0;
}

void TweakModuleOscilloscope::OnSChoiceFrequencySelected(wxCommandEvent&)
{
    g_oscFrequency = static_cast<float>(qelChosenValue(m_choices[0]));
}
void TweakModuleOscilloscope::OnSChoiceDbSelected(wxCommandEvent&)
{
    g_oscDb = static_cast<float>(qelChosenValue(m_choices[1]));
}
void TweakModuleOscilloscope::OnChoice1Selected(wxCommandEvent&)
{
    g_oscRevs = static_cast<float>(qelChosenValue(m_choices[2]));
}
void TweakModuleOscilloscope::OnSRefreshClick(wxCommandEvent&) { set(m_module, m_tube); }

wxBitmap TweakModuleOscilloscope::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon TweakModuleOscilloscope::GetIconResource(const wxString&) { return wxNullIcon; }
