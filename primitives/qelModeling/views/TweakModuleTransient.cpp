/*
 * Sends a sine burst through a module or a single tube stage and plots it over an analysis time
 * chosen separately from the burst length. Init clears the control pointers, Create builds the
 * window through CreateControls, and set then generates and measures the burst. The four choices
 * write to file-level settings that set reads later, so a change shows after Refresh. The
 * positions in m_choices link the labels, lists and handlers and have to stay in step.
 */
#include "primitives/qelModeling/views/TweakModuleTransient.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelModeling/views/qelViewParts.h"
#include "primitives/qelTube/qelTube.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

namespace {

// Settings of every transient view for the life of the process; the
// oscilloscope keeps its own.
float g_oscFrequency = 300.0f;
// The unnamed namespace gives this file its own copies, so the equal names in the oscilloscope
// source neither clash at link time nor share a value.
float g_oscDb = 0.0f;
float g_oscTransLength = 100.0f;
float g_oscTotalLength = 1000.0f;

// Values in this table and the next are milliseconds, so "1 sec" is stored as 1000. Their entry
// counts, 9 and 4, are written out again in CreateControls.
const qelChoiceEntry kTransientLengths[] = {
    {"1 ms", 1},   {"2 ms", 2},     {"5 ms", 5},     {"10 ms", 10},     {"25 ms", 25},
    {"50 ms", 50}, {"100 ms", 100}, {"500 ms", 500}, {"1000 ms", 1000},
};
const qelChoiceEntry kAnalysisLengths[] = {{"10 ms", 10}, {"100 ms", 100}, {"1 sec", 1000}, {"5 sec", 5000}};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleTransient, wxDialog);

TweakModuleTransient::TweakModuleTransient() { Init(); }

TweakModuleTransient::TweakModuleTransient(wxWindow* parent, wxWindowID id, const wxString& caption,
                                           const wxPoint& pos, const wxSize& size, long style)
{
    // Init has to come first: it nulls the pointers that Create goes on to fill, and called
    // afterwards it would lose them.
    Init();
    Create(parent, id, caption, pos, size, style);
}

void TweakModuleTransient::Init()
{
    std::fill(std::begin(m_choices), std::end(m_choices), nullptr);
    m_graph = nullptr;
}

bool TweakModuleTransient::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                  const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void TweakModuleTransient::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, 0, 5);
    // The grid has two rows of five and fills row by row, so the order of the Add calls is the
    // layout. Four labels and Done make the upper row, four lists and Refresh the lower one, which
    // puts each label above its list.
    auto* grid = new wxFlexGridSizer(2, 5, 0, 0);
    row->Add(grid, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    for (const char* label : {"Burst frequency", "Peak volume", "Transient length", "Analysis length"})
        grid->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation(label)), 0,
                  wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 0);
    auto* done = new wxButton(this, wxID_CANCEL, wxGetTranslation("Done"));
    done->SetDefault();
    grid->Add(done, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    // The ids follow the order of m_choices: frequency, level, burst length, analysis length. The
    // Bind calls below repeat the numbers, so a change here has to be made there too.
    const int ids[4] = {10035, 10036, 10038, 10081};
    for (int k = 0; k < 4; ++k) {
        m_choices[k] = new wxChoice(this, ids[k], wxDefaultPosition, wxSize(128, -1));
        grid->Add(m_choices[k], 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }
    grid->Add(new wxButton(this, 10033, wxGetTranslation("Refresh")), 0,
              wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    m_graph = qelMakeViewGraph(this, wxSize(-1, 400), -1.0f);
    column->Add(m_graph, 0, wxEXPAND | wxALL, 5);

    // The lists are filled from the stored settings, so a new dialog opens with the choices last
    // made in this process.
    qelFillChoice(m_choices[0], kQelToneFrequencies, 9, g_oscFrequency);
    qelFillChoice(m_choices[1], kQelScopeLevels, 19, g_oscDb);
    qelFillChoice(m_choices[2], kTransientLengths, 9, g_oscTransLength);
    qelFillChoice(m_choices[3], kAnalysisLengths, 4, g_oscTotalLength);
    // Until set supplies a stage, Refresh takes the whole-module path.
    m_stage = nullptr;

    Bind(wxEVT_CHOICE, &TweakModuleTransient::OnSChoiceFrequencySelected, this, 10035);
    Bind(wxEVT_CHOICE, &TweakModuleTransient::OnSChoiceDbSelected, this, 10036);
    Bind(wxEVT_CHOICE, &TweakModuleTransient::OnChoice1Selected, this, 10038);
    Bind(wxEVT_CHOICE, &TweakModuleTransient::OnChoiceSelected, this, 10081);
    Bind(wxEVT_BUTTON, &TweakModuleTransient::OnSRefreshClick, this, 10033);
}

int TweakModuleTransient::set(Zed_miscCoreAccess* module, qelcTube3<float, 0>* stage)
{
    m_module = module;
    // The stage is not owned and is used again by Refresh, so it has to outlive its use here; the
    // guard is bound to the module alone.
    m_stage = stage;
    if (guard.boundModule() != module && !guard.isDetached()) guard.bind(module);
    if (module == nullptr || guard.isDetached()) return 0;
    // With a stage the run gets a null module and the stage is passed to the trace helper instead.
    // The module is still needed for the sample rate below.
    qelMeasurementRun run(stage == nullptr ? module : nullptr, &guard);
    const float rate = module->getSampleRate();
    // Real time throughout: every choice means what its label says.
    const int frames = qelTransientFrames(g_oscTotalLength, rate);
    // The buffer grows with the analysis time: 5 seconds at 48 kHz are 240000 samples, nearly 1 MB
    // of floats, so it lives on the heap.
    std::vector<float> signal(static_cast<size_t>(frames));
    // Burst and analysis lengths are independent, so a 1000 ms burst can meet a 10 ms analysis.
    // The frame count goes along as the limit of the buffer, and the burst must not be written
    // past it.
    qelTransientBurst(signal.data(), frames, rate, g_oscFrequency, g_oscDb, g_oscTransLength);
    // A failed run returns 0 just as a complete one does, so the caller cannot tell them apart by
    // the result.
    if (!qelRunScopeTraces(run, stage, m_graph, signal, rate, wxColour(128, 33, 33), wxColour(66, 66, 192))) return 0;
    run.finish();
    return 0;
}

void TweakModuleTransient::OnSChoiceFrequencySelected(wxCommandEvent&)
{
    g_oscFrequency = static_cast<float>(qelChosenValue(m_choices[0]));
}
void TweakModuleTransient::OnSChoiceDbSelected(wxCommandEvent&)
{
    g_oscDb = static_cast<float>(qelChosenValue(m_choices[1]));
}
void TweakModuleTransient::OnChoice1Selected(wxCommandEvent&)
{
    g_oscTransLength = static_cast<float>(qelChosenValue(m_choices[2]));
}
// This handler sets the analysis time, while OnChoice1Selected sets the burst length; swapping
// their ids or indices would exchange the two.
void TweakModuleTransient::OnChoiceSelected(wxCommandEvent&)
{
    g_oscTotalLength = static_cast<float>(qelChosenValue(m_choices[3]));
}
// The stored stage is passed along with the module, so a refresh measures the same target as the
// call before it.
void TweakModuleTransient::OnSRefreshClick(wxCommandEvent&) { set(m_module, m_stage); }

wxBitmap TweakModuleTransient::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon TweakModuleTransient::GetIconResource(const wxString&) { return wxNullIcon; }
