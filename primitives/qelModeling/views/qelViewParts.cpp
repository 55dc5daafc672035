/*
 * Builds and feeds the graphs of the analysis views, along with the sliders and choices around
 * them. A view opens through qelOpenChoiceView, fills its choices from the tables here, and is
 * fitted once its contents are known. Chosen settings come back as integers from the choices'
 * client data. Measured data then goes to the graph in one of two forms, magnitude with phase, or
 * output over input. One process-wide curvature links the slider to the frequency axes, so a
 * change made in one view is found by the next.
 */
#include "primitives/qelModeling/views/qelViewParts.h"

#include "primitives/qelBase/qelFloatModes.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelTube/qelTube.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>

// Starts inside the slider's 1 .. 12 range. qelTakeCurvature overwrites it and qelPlotResponseAxes
// reads it.
float g_TweakFanalyzerAlinearity = 4.5f;

const qelChoiceEntry kQelToneFrequencies[9] = {
    {"50 Hz", 50},     {"100 Hz", 100},   {"150 Hz", 150},   {"300 Hz", 300},   {"600 Hz", 600},
    {"1000 Hz", 1000}, {"1500 Hz", 1500}, {"2000 Hz", 2000}, {"5000 Hz", 5000},
};

const qelChoiceEntry kQelScopeLevels[19] = {
    {"-24 dB", -24}, {"-12 dB", -12}, {"-9 dB", -9}, {"-6 dB", -6}, {"-3 dB", -3}, {"0 dB", 0}, {"3 dB", 3},
    {"6 dB", 6},     {"9 dB", 9},     {"12 dB", 12}, {"15 dB", 15}, {"18 dB", 18}, {"21 dB", 21}, {"24 dB", 24},
    {"32 dB", 32},   {"35 dB", 35},   {"38 dB", 38}, {"44 dB", 44}, {"50 dB", 50},
};

qelGraph* qelMakeViewGraph(wxWindow* parent, const wxSize& size, float curvatureX)
{
    auto* graph = new qelGraph(parent, 10032, wxDefaultPosition, size, wxNO_BORDER);
    graph->linearityX[0] = curvatureX;
    graph->linearityY[0] = -1.0f;
    // Set after a change to ranges or curvature throughout these functions, so that the graph does
    // not keep a background drawn for the old axes.
    graph->templateStale = true;
    graph->setType(0);
    graph->setBitmapPath("skins");
    return graph;
}

qelSlider* qelMakeCurvatureSlider(wxWindow* parent)
{
    auto* slider = new qelSlider(parent, 10000, wxDefaultPosition, wxSize(500, 16), wxNO_BORDER);
    slider->logTaper = -1.0f;
    slider->setType(1);
    slider->setBitmapPath("skins");
    slider->setValue(1.0f);
    slider->setVertical(false);
    slider->setLabel(wxString());
    slider->setMax(12.0f);
    slider->setMin(1.0f);
    slider->setValuePrintf("%.02f");
    return slider;
}

void qelTakeCurvature(qelSlider* slider, qelGraph* graph)
{
    g_TweakFanalyzerAlinearity = slider->getValue();
    // Both x axes get the same curvature, because magnitude on axis 0 and phase on axis 1 must
    // line up at each frequency.
    graph->linearityX[0] = graph->linearityX[1] = g_TweakFanalyzerAlinearity;
    graph->templateStale = true;
    graph->refresh(REFRESH_LATER);
}

// Entries are appended without clearing, so the choice should be empty on entry. The cast drops
// the fraction toward zero: a setting of 100.7 selects "100 Hz", while 120 matches no tone entry
// and leaves the selection as it was.
void qelFillChoice(wxChoice* choice, const qelChoiceEntry* entries, int count, float setting)
{
    const int wanted = static_cast<int>(setting);
    int selection = wxNOT_FOUND;
    for (int i = 0; i < count; ++i) {
        // The number itself travels in the client data pointer. Nothing is allocated, and the
        // pointer must not be followed.
        choice->Append(entries[i].text, reinterpret_cast<void*>(static_cast<intptr_t>(entries[i].value)));
        if (selection == wxNOT_FOUND && entries[i].value == wanted) selection = i;
    }
    if (selection != wxNOT_FOUND) choice->SetSelection(selection);
}

// Reverses the cast made by qelFillChoice, so it suits choices filled there. The 0 for no
// selection equals the value of the "0 dB" entry.
int qelChosenValue(wxChoice* choice)
{
    const int selection = choice->GetSelection();
    if (selection == wxNOT_FOUND) return 0;
    return static_cast<int>(reinterpret_cast<intptr_t>(choice->GetClientData(static_cast<unsigned>(selection))));
}

void qelAddChoiceRow(wxWindow* dialog, wxSizer* sizer, wxChoice* choices[3])
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(row, 0, 0, 0);
    // The order ties choices[0], [1] and [2] to the handlers that qelCreateChoiceView binds by
    // these same ids.
    const int ids[3] = {10035, 10036, 10038};
    for (int k = 0; k < 3; ++k) {
        choices[k] = new wxChoice(dialog, ids[k]);
        row->Add(choices[k], 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }
    row->Add(20, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxButton(dialog, 10033, wxGetTranslation("Refresh")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* done = new wxButton(dialog, wxID_CANCEL, wxGetTranslation("Done"));
    done->SetDefault();
    row->Add(done, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

qelGraph* qelOpenChoiceView(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption,
                            const wxPoint& pos, const wxSize& size, long style, wxChoice* choices[3],
                            float curvatureX)
{
    // Cleared before the dialog exists, so that the view holds null and not stray pointers until
    // the row is built.
    std::fill(choices, choices + 3, nullptr);
    dialog->SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    dialog->wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    auto* column = new wxBoxSizer(wxVERTICAL);
    dialog->SetSizer(column);
    qelAddChoiceRow(dialog, column, choices);
    // The width is left open at -1, since wxEXPAND stretches the graph to the width of the column.
    qelGraph* graph = qelMakeViewGraph(dialog, wxSize(-1, 400), curvatureX);
    column->Add(graph, 0, wxEXPAND | wxALL, 5);
    return graph;
}

// Centring comes second because it depends on the final size. Call this after the choices are
// filled, as their texts decide how wide the row must be.
void qelFitChoiceView(wxDialog* dialog)
{
    if (dialog->GetSizer() != nullptr) dialog->GetSizer()->SetSizeHints(dialog);
    dialog->Centre(wxBOTH);
}

void qelPlotResponseAxes(qelGraph* graph, float rate, float levelLow, float levelHigh)
{
    graph->setUnitX("Hz", 0);
    graph->setUnitY("dB", 0);
    graph->setUnitY("Phase", 1);
    graph->minX[0] = 0.0f;
    // Half the sample rate is the highest frequency a sampled signal can hold: 44100 gives an axis
    // up to 22050 Hz.
    graph->maxX[0] = 0.5f * rate;
    graph->minY[0] = levelLow;
    graph->maxY[0] = levelHigh;
    // A starting range for the phase, replaced by qelPlotResponse when it brings the real bounds.
    graph->minY[1] = -10.0f;
    graph->maxY[1] = 10.0f;
    graph->linearityX[0] = graph->linearityX[1] = g_TweakFanalyzerAlinearity;
    graph->templateStale = true;
    graph->setColor(wxColour(155, 0, 0), 1);
}

// Expects the axes from qelPlotResponseAxes. Both arrays must hold kQelSpectrumBins values, as no
// count is passed in.
void qelPlotResponse(qelGraph* graph, float* levels, float* phases, float phaseLow, float phaseHigh)
{
    graph->minY[1] = phaseLow;
    graph->maxY[1] = phaseHigh;
    graph->templateStale = true;
    graph->setData(levels, kQelSpectrumBins, REFRESH_NOW, 0, wxColour(0, 0, 0), 0);
    graph->setData(phases, kQelSpectrumBins, REFRESH_NOW, 1, wxColour(170, 50, 50), 1);
    // Takes effect at the next recomposition.
    graph->setColor(wxColour(160, 80, 80), 1);
}

void qelPlotTwoTraces(qelGraph* graph, float* output, float* input, int count, wxColour outputAxis,
                      wxColour inputAxis, wxColour outputTrace, wxColour inputTrace)
{
    const float peaks[2] = {qelPeak(output, count), qelPeak(input, count)};
    for (int axis = 0; axis < 2; ++axis) {
        // A silent trace would leave an empty range.
        const float half = peaks[axis] > 0.0f ? 1.5f * peaks[axis] : 1.0f;
        // The range is symmetric, so zero stays in the middle. A peak of 0.8 gives -1.2 .. 1.2,
        // which leaves a third of the height free. Each axis has its own scale, so trace heights
        // cannot be compared between the two.
        graph->minY[axis] = -half;
        graph->maxY[axis] = half;
    }
    graph->templateStale = true;
    // Without this the legend lines would pile up with each run.
    graph->clearAnnotations();
    graph->annotate(0.0f, 0.0f, "Output (Red)", false, -1);
    graph->annotate(0.0f, 0.0f, "Input (Blue)", false, -1);
    graph->setColor(outputAxis, 0);
    graph->setColor(inputAxis, 1);
    // The first trace asks for no refresh and the second for an immediate one, so the plot is
    // redrawn once both are in place.
    graph->setData(output, count, REFRESH_NONE, 0, outputTrace, 0);
    graph->setData(input, count, REFRESH_NOW, 1, inputTrace, 1);
}

bool qelRunScopeTraces(qelMeasurementRun& run, qelcTube3<float, 0>* stage, qelGraph* graph,
                       std::vector<float>& signal, float rate, wxColour outputAxis, wxColour inputAxis)
{
    const int frames = static_cast<int>(signal.size());
    graph->setUnitX("ms", 0);
    graph->setUnitY("V", 0);
    graph->setUnitY("V", 1);
    graph->minX[0] = 0.0f;
    // 4410 frames at 44100 give 100 ms. The axis is set before the run, so it has already changed
    // when the function returns false.
    graph->maxX[0] = 1000.0f * static_cast<float>(frames) / rate;
    graph->templateStale = true;
    // Copied before the run because both paths below write their result back into signal.
    std::vector<float> input = signal;
    const qelAudioFloatModes floatModes;  // the stage runs as it plays
    if (stage == nullptr) {
        float* channels[1] = {signal.data()};
        if (!run.process(channels, 1, frames, 0)) return false;
    } else {
        // Runs without input first, so that the stage's start-up transient has passed and does not
        // show in the trace.
        stage->processSamples(nullptr, 44100);
        stage->processSamples(signal.data(), frames);
    }
    qelPlotTwoTraces(graph, signal.data(), input.data(), frames, outputAxis, inputAxis, wxColour(128, 33, 33),
                     wxColour(66, 66, 192));
    return true;
}
