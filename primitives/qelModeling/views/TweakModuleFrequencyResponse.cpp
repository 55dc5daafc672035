/*
 * Draws the level and phase curves of a module from a sweep made when set runs, whether the caller
 * or the Refresh button starts it. Create has to come before set, because it builds the graph and
 * slider that set uses without a null check. In set the response goes through
 * qelFrequencyResponse, which fills both curves and gives the extremes that scale the plot. The
 * slider starts from a global value that the impulse-response view reads as well.
 */
#include "primitives/qelModeling/views/TweakModuleFrequencyResponse.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelModeling/views/qelViewParts.h"
#include "primitives/qelSlider/qelSlider.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <vector>

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleFrequencyResponse, wxDialog);

TweakModuleFrequencyResponse::TweakModuleFrequencyResponse() = default;

TweakModuleFrequencyResponse::TweakModuleFrequencyResponse(wxWindow* parent, wxWindowID id, const wxString& caption,
                                                           const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool TweakModuleFrequencyResponse::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                          const wxPoint& pos, const wxSize& size, long style)
{
    m_module = nullptr;
    m_graph = nullptr;
    m_slider = nullptr;
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    // SetSizeHints fits the dialog to its controls, so the size passed in gives way to the
    // sizer's. Centring comes after it because it needs the final size.
    if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void TweakModuleFrequencyResponse::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    row->Add(new wxButton(this, 10001, wxGetTranslation("Refresh")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // wxDialog itself closes on wxID_CANCEL, so this button needs no Bind. As the default button
    // it also answers Enter.
    auto* done = new wxButton(this, wxID_CANCEL, wxGetTranslation("Done"));
    done->SetDefault();
    row->Add(done, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_graph = qelMakeViewGraph(this, wxSize(500, 400), 5.0f);
    column->Add(m_graph, 0, wxEXPAND | wxALL, 5);
    m_slider = qelMakeCurvatureSlider(this);
    column->Add(m_slider, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    Bind(wxEVT_BUTTON, &TweakModuleFrequencyResponse::OnSRefreshClick, this, 10001);
    qelBindAllScrolls(this, this, &TweakModuleFrequencyResponse::OnSAlinearityScroll, 10000);
}

int TweakModuleFrequencyResponse::set(Zed_miscCoreAccess* module)
{
    m_module = module;
    // A detached guard is not bound again, so a later Refresh ends at the check below.
    if (guard.boundModule() != module && !guard.isDetached()) guard.bind(module);
    // A detached view's module may be gone.
    if (module == nullptr || guard.isDetached()) return 0;
    qelMeasurementRun run(module, &guard);
    const float rate = module->getSampleRate();
    qelPlotResponseAxes(m_graph, rate, -32.0f, 32.0f);
    m_slider->setValue(g_TweakFanalyzerAlinearity);

    std::vector<float> response(kQelSpectrumLength);
    std::vector<float> levels(kQelSpectrumBins), phases(kQelSpectrumBins);
    if (!qelSweptResponse(run, rate, response.data())) return 0;

    const qelResponseExtremes e = qelFrequencyResponse(response.data(), levels.data(), phases.data());
    // The level axis spans 65 dB and follows the measured peak: a peak of +12 dB gives -52 to 13.
    m_graph->minY[0] = e.highestLevel - 64.0f;
    m_graph->maxY[0] = e.highestLevel + 1.0f;
    // The margin of 1 on both sides keeps the phase range at least 2 wide, even when the phase is
    // constant.
    qelPlotResponse(m_graph, levels.data(), phases.data(), e.lowestPhase - 1.0f, e.highestPhase + 1.0f);
    run.finish();
    return 0;
}

void TweakModuleFrequencyResponse::OnSRefreshClick(wxCommandEvent&) { set(m_module); }

void TweakModuleFrequencyResponse::OnSAlinearityScroll(wxScrollEvent&) { qelTakeCurvature(m_slider, m_graph); }

wxBitmap TweakModuleFrequencyResponse::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon TweakModuleFrequencyResponse::GetIconResource(const wxString&) { return wxNullIcon; }
