// What the analysis views share: the plot and curvature slider as they set them
// up, choices filled from a table, and the two plots they draw.
#pragma once

#include "primitives/qelModeling/qelMeasurement.h"

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <vector>

template <typename T, int P>
class qelcTube3;
class qelGraph;
class qelSlider;
class wxChoice;
class wxDialog;
class wxSizer;
class wxWindow;
class wxEvtHandler;
class wxScrollEvent;

// The frequency-axis curvature shared by the frequency-response and
// impulse-response views for the life of the process (never stored).
extern float g_TweakFanalyzerAlinearity;

// Plot with skin variant 0 from "skins", x curvature of axis 0 as given, y linear.
qelGraph* qelMakeViewGraph(wxWindow* parent, const wxSize& size, float curvatureX);
// Curvature slider 1 .. 12 (id 10000), horizontal, linear travel, skin variant 1.
qelSlider* qelMakeCurvatureSlider(wxWindow* parent);
// The slider's value becomes the shared curvature and the plot's, redrawn later.
void qelTakeCurvature(qelSlider* slider, qelGraph* graph);
// Sends the nine scroll event kinds of id to handler.
template <typename Class>
void qelBindAllScrolls(wxEvtHandler* source, Class* target, void (Class::*handler)(wxScrollEvent&), int id)
{
    const wxEventType kinds[] = {wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,       wxEVT_SCROLL_LINEUP,
                                 wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,       wxEVT_SCROLL_PAGEDOWN,
                                 wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};
    for (wxEventType kind : kinds) source->Bind(wxEventTypeTag<wxScrollEvent>(kind), handler, target, id);
}

// One entry of a settings choice: its text and its value (the client data).
struct qelChoiceEntry {
    const char* text;
    int value;
};
// Test-tone frequencies (distortion, oscilloscope and transient views) and the
// levels of the oscilloscope and transient views.
extern const qelChoiceEntry kQelToneFrequencies[9];
extern const qelChoiceEntry kQelScopeLevels[19];
// Fills the choice and selects the first entry whose value is the setting truncated.
void qelFillChoice(wxChoice* choice, const qelChoiceEntry* entries, int count, float setting);
// The chosen entry's value (0 without a selection).
int qelChosenValue(wxChoice* choice);

// Magnitude on axis 0 (black) and phase on axis 1 of a frequency response, the
// x axes from 0 to half the rate with the shared curvature.
void qelPlotResponseAxes(qelGraph* graph, float rate, float levelLow, float levelHigh);
void qelPlotResponse(qelGraph* graph, float* levels, float* phases, float phaseLow, float phaseHigh);
// The choice row of the distortion and oscilloscope views: three choices (ids
// 10035, 10036, 10038), a spacer, "Refresh" (10033)
// and "Done" (the cancel id), added to sizer.
void qelAddChoiceRow(wxWindow* dialog, wxSizer* sizer, wxChoice* choices[3]);
// The first part of qelCreateChoiceView: the dialog created (its events
// blocked), the choice row over a plot 400 pixels high of x curvature
// curvatureX. Answers the plot.
qelGraph* qelOpenChoiceView(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption,
                            const wxPoint& pos, const wxSize& size, long style, wxChoice* choices[3],
                            float curvatureX);
// The dialog fitted to its contents and centred.
void qelFitChoiceView(wxDialog* dialog);
// What the distortion and oscilloscope views' Create does: qelOpenChoiceView,
// then fill() fills the three choices, the row's events go to the view's
// handlers and the dialog is fitted and centred. Answers the plot.
template <typename View, typename Fill>
qelGraph* qelCreateChoiceView(View* view, wxWindow* parent, wxWindowID id, const wxString& caption,
                              const wxPoint& pos, const wxSize& size, long style, wxChoice* choices[3],
                              float curvatureX, Fill&& fill)
{
    qelGraph* graph = qelOpenChoiceView(view, parent, id, caption, pos, size, style, choices, curvatureX);
    fill();
    view->Bind(wxEVT_CHOICE, &View::OnSChoiceFrequencySelected, view, 10035);
    view->Bind(wxEVT_CHOICE, &View::OnSChoiceDbSelected, view, 10036);
    view->Bind(wxEVT_CHOICE, &View::OnChoice1Selected, view, 10038);
    view->Bind(wxEVT_BUTTON, &View::OnSRefreshClick, view, 10033);
    qelFitChoiceView(view);
    return graph;
}
// Output on axis 0 and input on axis 1 over durationMs, each scaled to 1.5 x its
// peak (a silent trace gets -1 .. 1), with the two legend lines.
void qelPlotTwoTraces(qelGraph* graph, float* output, float* input, int count, wxColour outputAxis,
                      wxColour inputAxis, wxColour outputTrace, wxColour inputTrace);

// The oscilloscope and transient views' run: the time axis in milliseconds
// over the signal's frames at rate, the signal run through the module (run) or,
// given one, through a private tube stage that first settles on a second of
// silence, and the result plotted over the untouched signal. False, with
// nothing plotted, when the module's run failed.
bool qelRunScopeTraces(qelMeasurementRun& run, qelcTube3<float, 0>* stage, qelGraph* graph,
                       std::vector<float>& signal, float rate, wxColour outputAxis, wxColour inputAxis);

