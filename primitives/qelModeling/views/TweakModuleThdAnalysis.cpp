/*
 * Feeds a steady sine to a module, analyses the left output and shows its spectrum with the
 * harmonics labelled. The handlers store the tone, level and harmonic count in file-level settings
 * that set reads on its next call, and later views start from them. In set the axes are prepared
 * first, then the buffers are processed in place, and the analysis supplies both the labels and
 * the curve. Create has to run before set, which uses the graph unchecked.
 */
#include "primitives/qelModeling/views/TweakModuleThdAnalysis.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelModeling/views/qelViewParts.h"

#include <wx/choice.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Settings of every distortion view for the life of the process.
float g_thdFrequency = 150.0f;
float g_thdDb = 0.0f;
int g_thdHarmonics = 6;

// Create passes the lengths of this table and the next as the literals 11 and 12, so these have to
// change together with the entries.
const qelChoiceEntry kLevels[] = {
    {"-64 dB", -64}, {"-48 dB", -48}, {"-16 dB", -16}, {"-8 dB", -8}, {"-3 dB", -3}, {"0 dB", 0},
    {"3 dB", 3},     {"8 dB", 8},     {"16 dB", 16},   {"48 dB", 48}, {"64 dB", 64},
};
const qelChoiceEntry kHarmonics[] = {
    {"1 harmonic", 1},   {"2 harmonics", 2},   {"3 harmonics", 3},   {"4 harmonics", 4},
    {"5 harmonics", 5},  {"6 harmonics", 6},   {"7 harmonics", 7},   {"8 harmonics", 8},
    {"9 harmonics", 9},  {"10 harmonics", 10}, {"11 harmonics", 11}, {"12 harmonics", 12},
};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleThdAnalysis, wxDialog);

TweakModuleThdAnalysis::TweakModuleThdAnalysis() = default;

TweakModuleThdAnalysis::TweakModuleThdAnalysis(wxWindow* parent, wxWindowID id, const wxString& caption,
                                               const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool TweakModuleThdAnalysis::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                    const wxSize& size, long style)
{
    m_graph = qelCreateChoiceView(this, parent, id, caption, pos, size, style, m_choices, 5.0f, [this] {
        qelFillChoice(m_choices[0], kQelToneFrequencies, 9, g_thdFrequency);
        qelFillChoice(m_choices[1], kLevels, 11, g_thdDb);
        // The harmonic count is the one setting kept as an int, so it is converted for the helper
        // that takes the other settings as floats.
        qelFillChoice(m_choices[2], kHarmonics, 12, static_cast<float>(g_thdHarmonics));
    });
    return true;
}

int TweakModuleThdAnalysis::set(Zed_miscCoreAccess* core)
{
    m_module = core;
    if (guard.boundModule() != core && !guard.isDetached()) guard.bind(core);
    if (core == nullptr || guard.isDetached()) return 0;
    qelMeasurementRun run(core, &guard);
    const float rate = core->getSampleRate();
    m_graph->setUnitX("Hz", 0);
    m_graph->setUnitY("dB", 0);
    m_graph->minX[0] = 0.0f;
    m_graph->maxX[0] = 0.5f * rate;
    m_graph->minY[0] = -124.0f;
    m_graph->maxY[0] = 0.0f;
    // The difference of logarithms is ln((rate / 2) / frequency). At 48 kHz and 150 Hz that is
    // ln(160), about 5.08. The floor of 2 applies once half the rate is less than about 7.39 times
    // the tone, which at 48 kHz means tones above roughly 3248 Hz.
    const float curvature = static_cast<float>(std::log(static_cast<double>(0.5f * rate)) -
                                               std::log(g_thdFrequency));
    m_graph->linearityX[0] = std::max(curvature, 2.0f);
    m_graph->templateStale = true;
    // Labels are added one at a time below, so the previous set is removed first or a refresh
    // would add to it. If processing then fails, the labels are gone and no new curve is set.
    m_graph->clearAnnotations();

    std::vector<float> left(kQelSpectrumLength), right(kQelSpectrumLength), levels(kQelSpectrumBins);
    qelSineTest(left.data(), kQelSpectrumLength, g_thdFrequency, g_thdDb, rate);
    // Both channels carry the same sine, but only the left one is analysed afterwards; the right
    // output is dropped.
    right = left;
    float* channels[2] = {left.data(), right.data()};
    if (!run.process(channels, 2, kQelSpectrumLength, 0)) return 0;

    // The call in the loop header runs once and also fills levels, so the curve can be handed to
    // the graph only after it. Its immediate refresh then comes when the labels are already in
    // place.
    for (const qelHarmonic& h : qelHarmonicAnalysis(left.data(), levels.data(), g_thdFrequency, rate,
                                                    g_thdHarmonics))
        m_graph->annotate(h.frequency, h.level, wxString::FromUTF8(h.text.c_str()), false, 0);
    m_graph->setData(levels.data(), kQelSpectrumBins, REFRESH_NOW, 0, wxColour(0, 0, 0), 0);
    run.finish();
    return 0;
}

void TweakModuleThdAnalysis::OnSChoiceFrequencySelected(wxCommandEvent&)
{
    g_thdFrequency = static_cast<float>(qelChosenValue(m_choices[0]));
}
void TweakModuleThdAnalysis::OnSChoiceDbSelected(wxCommandEvent&)
{
    g_thdDb = static_cast<float>(qelChosenValue(m_choices[1]));
}
void TweakModuleThdAnalysis::OnChoice1Selected(wxCommandEvent&) { g_thdHarmonics = qelChosenValue(m_choices[2]); }
void TweakModuleThdAnalysis::OnSRefreshClick(wxCommandEvent&) { set(m_module); }

wxBitmap TweakModuleThdAnalysis::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon TweakModuleThdAnalysis::GetIconResource(const wxString&) { return wxNullIcon; }
