/*
 * Plots a module's swept response and, on request, renders its answer to a unit impulse and writes
 * that to a wave file. Create builds the controls, and set binds the module, measures it and
 * labels the format. Saving is a separate path: OnSaveClick gets a name, saveImpulseResponse calls
 * getIR, and only a finished render opens the file. Both paths use the module pointer that set
 * stored, and both stop when the guard is detached.
 */
#include "primitives/qelModeling/views/TweakModuleIR.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFileSelector/qelFileSelector.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelModeling/views/qelViewParts.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
// These ids tie the buttons made in CreateControls to their Bind calls, so both places have to use
// the same constant.
constexpr int kIdSave = 10004;
constexpr int kIdRefresh = 10001;
constexpr int kMessageStyle = 0x804;  // OK with the information icon
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleIR, wxDialog);

TweakModuleIR::TweakModuleIR() = default;

TweakModuleIR::TweakModuleIR(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool TweakModuleIR::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                           const wxSize& size, long style)
{
    m_properties = nullptr;
    m_graph = nullptr;
    m_slider = nullptr;
    // With this style, command events that the dialog leaves unhandled do not travel on to the
    // parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void TweakModuleIR::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    column->Add(top, 0, wxALIGN_RIGHT, 0);
    m_properties = new wxStaticText(this, wxID_STATIC, wxGetTranslation("Audio properties"));
    top->Add(m_properties, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* save = new wxButton(this, kIdSave, wxGetTranslation("Save!"));
    // Enter starts a save here, whereas in the frequency-response view the default button closes
    // the dialog.
    save->SetDefault();
    top->Add(save, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_graph = qelMakeViewGraph(this, wxSize(400, 300), 5.0f);
    column->Add(m_graph, 0, wxEXPAND | wxALL, 5);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    column->Add(bottom, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    bottom->Add(new wxButton(this, kIdRefresh, wxGetTranslation("Refresh")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_slider = qelMakeCurvatureSlider(this);
    bottom->Add(m_slider, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    Bind(wxEVT_BUTTON, &TweakModuleIR::OnSaveClick, this, kIdSave);
    Bind(wxEVT_BUTTON, &TweakModuleIR::OnSRefreshClick, this, kIdRefresh);
    qelBindAllScrolls(this, this, &TweakModuleIR::OnSAlinearityScroll, 10000);
    Layout();
}

int TweakModuleIR::set(Zed_miscCoreAccess* module)
{
    QSCOPE("set");
    // The pointer is stored before the checks, so Refresh repeats this call with the same module.
    // After set(nullptr), Refresh and saving find null and do nothing to a module.
    m_module = module;
    if (guard.boundModule() != module && !guard.isDetached()) guard.bind(module);
    if (module == nullptr || guard.isDetached()) return 0;
    {
        // The braces end the run before the label and layout work below. An early return also
        // destroys it, but without the call to finish().
        qelMeasurementRun run(module, &guard);
        const float rate = module->getSampleRate();
        qelPlotResponseAxes(m_graph, rate, -64.0f, 6.0f);
        m_slider->setValue(g_TweakFanalyzerAlinearity);

        std::vector<float> response(kQelSpectrumLength);
        std::vector<float> levels(kQelSpectrumBins), phases(kQelSpectrumBins);
        bool ran = false;
        {
            QSCOPE("set");
            ran = qelSweptResponse(run, rate, response.data());
        }
        if (!ran) return 0;
        // The loop below subtracts the highest level from every bin and leaves the phases alone.
        // With a highest level of +6 dB, a bin at +6 reads 0 and one at -20 reads -26. The
        // response has to be analysed first, since the shift comes from its result.
        const qelResponseExtremes e = qelFrequencyResponse(response.data(), levels.data(), phases.data());
        // A response that boosts somewhere is shifted until its peak reads 0 dB.
        for (float& level : levels) level -= e.highestLevel;
        qelPlotResponse(m_graph, levels.data(), phases.data(), e.lowestPhase - 1.0f, e.highestPhase + 1.0f);
        run.finish();
    }
    // The label changes only after a successful measurement. The cast is needed because %d takes
    // an int and the rate is used as a float elsewhere.
    m_properties->SetLabel(
        wxString::Format("%d Hz, Stereo, 32 bit float.", static_cast<int>(module->getSampleRate())));
    // The new label can be wider than the placeholder, so the controls are laid out again and the
    // dialog is then fitted around them.
    Layout();
    if (GetSizer() != nullptr) GetSizer()->Fit(this);
    return 0;
}

float* TweakModuleIR::getIR(int& frames, int& channels)
{
    // Both outputs are set before the first return, so a caller that gets null still reads 2
    // channels and 0 frames.
    channels = 2;
    frames = 0;
    if (m_module == nullptr || guard.isDetached()) return nullptr;
    const int length = qelExportBlocks(m_module->getSampleRate()) * kQelMeasureBlock;
    // The array is held by a unique_ptr until the end, so the early returns free it. The length is
    // widened to size_t before it is doubled for two channels, which keeps the doubling out of
    // int.
    std::unique_ptr<float[]> result(new float[2 * static_cast<size_t>(length)]);
    std::vector<float> left(static_cast<size_t>(length)), right(static_cast<size_t>(length));
    {
        qelMeasurementRun run(m_module, &guard);
        // The callback clears both channels before it places the impulse, so it produces the same
        // input however often it is called. The impulse sits at index 100, behind 100 silent
        // samples, which is about 2.1 ms at 48 kHz.
        const bool ran = run.processExport(left.data(), right.data(), length, [&] {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            left[100] = right[100] = 1.0f;
        });
        if (!ran) return nullptr;
    }
    // Left samples go to even places and right ones to odd places: frame 3 lands at 6 and 7.
    // Trimming comes afterwards because it works on the interleaved array.
    for (int i = 0; i < length; ++i) {
        result[2 * static_cast<size_t>(i)] = left[static_cast<size_t>(i)];
        result[2 * static_cast<size_t>(i) + 1] = right[static_cast<size_t>(i)];
    }
    frames = qelTrimImpulseResponse(result.get(), length);
    if (frames == 0) return nullptr;
    // Ownership passes to the caller here; a plain get() would hand out memory that the unique_ptr
    // then frees.
    return result.release();
}

bool TweakModuleIR::saveImpulseResponse(const wxString& chosen)
{
    wxFileName name(chosen);
    // SetExt replaces an extension that is already there: "room.aiff" becomes "room.wav", and
    // "take.1" becomes "take.wav".
    name.SetExt("wav");
    const wxString path = name.GetFullPath();
    int frames = 0;
    int channels = 2;
    // The response is rendered before the file is opened, so a render that yields nothing leaves
    // the chosen path untouched.
    std::unique_ptr<float[]> ir(getIR(frames, channels));
    if (!ir) {
        // An empty file would count as a saved response.
        qelMessage(kMessageStyle, "The impulse response never reaches -48 dB. Nothing was saved.");
        return false;
    }
    // m_module cannot be null at this point, because getIR returns null for a null module and that
    // case has already left.
    const int rate = static_cast<int>(m_module->getSampleRate());
    qelmmFileHandling file(path, QEL_MM_RIFF, true);
    if (!file.IsOpened()) {
        qelMessage(kMessageStyle, "Please provide a filename.");
        return false;
    }
    if (!file.saveWaveData(ir.get(), frames, channels, rate)) {
        qelMessage(kMessageStyle, "Could not save file.");
        return false;
    }
    return true;
}

void TweakModuleIR::OnSaveClick(wxCommandEvent&)
{
    qelFileSelector selector(this, 10000, wxGetTranslation("File Selector"), wxDefaultPosition, wxDefaultSize,
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    wxArrayString suffixes;
    suffixes.Add("wav");
    selector.SetupSave(wxGetHomeDir(), wxString(), suffixes, "Save Impulse Response");
    selector.ShowModal();
    const wxString chosen = selector.GetResult();
    if (chosen.empty()) return;
    // A failed save or an empty choice keeps the dialog open for another try. EndModal is valid
    // only while a modal loop runs, hence the IsModal test; a dialog shown in another way stays
    // open after saving.
    if (saveImpulseResponse(chosen) && IsModal()) EndModal(1);
}

void TweakModuleIR::OnSRefreshClick(wxCommandEvent&) { set(m_module); }

// Only the slider and graph are handed on; set is not called, so moving the slider does not start
// another measurement.
void TweakModuleIR::OnSAlinearityScroll(wxScrollEvent&) { qelTakeCurvature(m_slider, m_graph); }

wxBitmap TweakModuleIR::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon TweakModuleIR::GetIconResource(const wxString&) { return wxNullIcon; }
